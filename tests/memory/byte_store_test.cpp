// The byte store: copies inside one block, refusals across blocks and outside the store, the
// packed sizes, and a request beyond the budget.
#include "memory/byte_store.h"

#include <gtest/gtest.h>

#include <cstring>

#include "core/messages.h"

namespace kal {
namespace {

int quiet(int, std::string_view) {
  return 0;
}

TEST(ByteStore, SizesFollowThePacking) {
  struct Case {
    int32_t width, height;
    int colours;
    size_t bytes;
  };
  // 1600 x 1200 rounds up to 938 blocks; two colours pack eight pixels a byte.
  const Case cases[] = {
      {1600, 1200, 256, 938u * 2048}, {1600, 1200, 2, 938u * 2048 / 8},
      {1600, 1200, 16, 938u * 1024},  {1600, 1200, 4, 938u * 512},
      {32768 * 8, 1, 256, 262144},
  };
  for (const Case& c : cases) {
    ByteStore store;
    ASSERT_EQ(store.start_store(c.width, c.height, c.colours), STORE_STARTED);
    EXPECT_EQ(store.size(), c.bytes) << c.width << "x" << c.height << " " << c.colours;
  }
}

TEST(ByteStore, CopiesStayInsideOneBlock) {
  ByteStore store;
  ASSERT_EQ(store.start_store(4096, 1, 256), STORE_STARTED);
  const uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  uint8_t back[8] = {};
  // A fresh store reads as zeros.
  ASSERT_EQ(store.read_disk_bytes(2040, 8, back), 1);
  EXPECT_EQ(std::memcmp(back, "\0\0\0\0\0\0\0\0", 8), 0);
  ASSERT_EQ(store.write_disk_bytes(2040, 8, bytes), 1);
  ASSERT_EQ(store.read_disk_bytes(2040, 8, back), 1);
  EXPECT_EQ(std::memcmp(back, bytes, 8), 0);
  struct Refused {
    int64_t offset;
    int size;
  };
  // Across the block boundary at 2048, past the end, before the start, empty.
  for (const Refused& r : {Refused{2044, 8}, {4092, 8}, {-8, 8}, {0, 0}, {4096, 1}}) {
    uint8_t keep[8] = {9, 9, 9, 9, 9, 9, 9, 9};
    EXPECT_EQ(store.read_disk_bytes(r.offset, r.size, keep), 0) << r.offset;
    EXPECT_EQ(keep[0], 9);
    EXPECT_EQ(store.write_disk_bytes(r.offset, r.size, bytes), 0) << r.offset;
  }
  store.end_store();
  EXPECT_EQ(store.read_disk_bytes(0, 8, back), 0);
}

TEST(ByteStore, RequestsBeyondTheBudgetLackRoom) {
  MessageHandler old = set_message_handler(quiet);
  ByteStore store(1 << 20);
  EXPECT_EQ(store.start_store(2048, 513, 256), STORE_NO_ROOM);
  EXPECT_FALSE(store.active());
  EXPECT_EQ(store.start_store(0, 10, 256), STORE_NO_ROOM);
  EXPECT_EQ(store.start_store(2048, 512, 256), STORE_STARTED);
  set_message_handler(old);
}

}  // namespace
}  // namespace kal
