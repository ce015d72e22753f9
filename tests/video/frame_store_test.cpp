// The memory-backed frame buffer as a plane of bytes, and the layout of 16-bit potential
// values in it.
#include "video/frame_store.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/messages.h"
#include "video/display.h"

namespace kal {
namespace {

std::vector<std::string> messages;
int record_message(int, std::string_view text) {
  messages.emplace_back(text);
  return 0;
}

class FrameStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    messages.clear();
    old_ = set_message_handler(record_message);
  }
  void TearDown() override { set_message_handler(old_); }
  MessageHandler old_ = nullptr;
};

TEST_F(FrameStoreTest, HoldsBytesInsideItsRowsOnly) {
  MemoryFrameStore store;
  EXPECT_EQ(store.read_pixel(0, 0), 0);  // no store yet
  store.write_pixel(0, 0, 5);
  ASSERT_EQ(store.start_store(7, 3, 256), FRAME_STORE_STARTED);
  EXPECT_EQ(store.read_pixel(0, 0), 0);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 7; ++c) store.write_pixel(c, r, r * 7 + c + 1);
  struct Case {
    int col, row, value;
  } cases[] = {{0, 0, 1},  {6, 0, 7}, {0, 2, 15}, {6, 2, 21},           {7, 0, 0},
               {-1, 0, 0}, {0, 3, 0}, {0, -1, 0}, {1 << 30, 1 << 30, 0}};
  for (const Case& c : cases) EXPECT_EQ(store.read_pixel(c.col, c.row), c.value);
  store.write_pixel(7, 0, 99);  // outside: ignored, the next row is untouched
  EXPECT_EQ(store.read_pixel(0, 1), 8);
  // A new start clears the store.
  ASSERT_EQ(store.start_store(7, 3, 256), FRAME_STORE_STARTED);
  EXPECT_EQ(store.read_pixel(3, 1), 0);
  EXPECT_TRUE(messages.empty());
}

TEST_F(FrameStoreTest, RefusesWhatItsBudgetDoesNotHold) {
  MemoryFrameStore store(1000);
  struct Case {
    int32_t row_size, row_count;
    int result;
  } cases[] = {{10, 100, FRAME_STORE_STARTED},      {10, 101, FRAME_STORE_NO_ROOM},
               {0, 5, FRAME_STORE_NO_ROOM},         {5, -1, FRAME_STORE_NO_ROOM},
               {65535, 65535, FRAME_STORE_NO_ROOM}, {INT32_MAX, INT32_MAX, FRAME_STORE_NO_ROOM}};
  for (const Case& c : cases) {
    messages.clear();
    EXPECT_EQ(store.start_store(c.row_size, c.row_count, 256), c.result);
    EXPECT_EQ(store.active(), c.result == FRAME_STORE_STARTED);
    if (c.result == FRAME_STORE_NO_ROOM) {
      ASSERT_EQ(messages.size(), 1u);
      EXPECT_EQ(messages[0], "*** insufficient free memory/disk space ***");
      EXPECT_EQ(store.read_pixel(0, 0), 0);
    }
  }
}

VideoModeEntry mode(int w, int h) {
  VideoModeEntry m;
  std::strcpy(m.name, "test");
  m.width = static_cast<uint16_t>(w);
  m.height = static_cast<uint16_t>(h);
  m.colors = 256;
  m.driver = 3;
  return m;
}

// The potential store is the screen's width by twice its height; a value's first byte lies at
// the image pixel's place on the screen, its second byte a screen height below, also when the
// image is a view window at an offset.
TEST_F(FrameStoreTest, PotentialValuesLieAScreenHeightApart) {
  DisplayDriver screen;
  ASSERT_TRUE(screen.set_mode(mode(12, 10)));
  screen.set_image_offset(3, 2);
  screen.show_message("before");
  MemoryFrameStore store;
  ASSERT_EQ(start_potential_store(store, screen), FRAME_STORE_STARTED);
  EXPECT_EQ(screen.message(), "before");
  EXPECT_TRUE(store.potential_active());
  EXPECT_EQ(store.row_size(), 12);
  EXPECT_EQ(store.row_count(), 20);
  write_potential(store, screen, 4, 5, 0x12, 0x34);
  EXPECT_EQ(store.read_pixel(7, 7), 0x12);
  EXPECT_EQ(store.read_pixel(7, 17), 0x34);
  EXPECT_EQ(read_potential(store, screen, 4, 5), 0x1234);
  EXPECT_EQ(read_potential(store, screen, 5, 5), 0);
  end_potential_store(store);
  EXPECT_FALSE(store.active());
  EXPECT_FALSE(store.potential_active());

  // A store started for something else is not ended as a potential store.
  ASSERT_EQ(store.start_store(4, 4, 16), FRAME_STORE_STARTED);
  end_potential_store(store);
  EXPECT_TRUE(store.active());
}

}  // namespace
}  // namespace kal
