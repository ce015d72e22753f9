// The disk-video store against a plain array, in memory and in its temporary file, with small
// caches; its file's life; its refusals; and a disk-video mode of the display drawn into it.
#include "memory/disk_store.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "common/temp_dir.h"
#include "core/messages.h"
#include "video/display.h"

namespace kal {
namespace {

std::string last_message;
int record_message(int, std::string_view text) {
  last_message = std::string(text);
  return 0;
}

class DiskStoreTest : public test::InTempDir {
 protected:
  void SetUp() override {
    test::InTempDir::SetUp();
    old_handler_ = set_message_handler(record_message);
    last_message.clear();
  }
  void TearDown() override {
    set_message_handler(old_handler_);
    test::InTempDir::TearDown();
  }
  StoreOptions options(size_t budget, size_t cache_bytes) const {
    StoreOptions o;
    o.memory_budget = budget;
    o.temp_dir = dir_.string();
    o.cache_bytes = cache_bytes;
    return o;
  }
  size_t files_in_dir() const {
    size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir_)) ++n;
    return n;
  }
  MessageHandler old_handler_ = nullptr;
};

// Random writes and reads, mostly along rows with jumps between them, checked against a plain
// array; then the store read back in column order (against the cache's row order), every
// seventh column, so that every block is written back and read again many times.
TEST_F(DiskStoreTest, HoldsWhatAPlainArrayHolds) {
  struct Case {
    int32_t width, height;
    int colors;
    size_t cache_bytes;
    size_t budget;
    StoreBacking backing;
  };
  const Case cases[] = {
      {640, 480, 256, 65535, size_t{1} << 30, StoreBacking::MEMORY},
      {640, 480, 256, 3 * 1024, 0, StoreBacking::DISK},
      {1600, 1200, 2, 8 * 1024, 0, StoreBacking::DISK},
      {1000, 333, 4, 5 * 1024, 0, StoreBacking::DISK},
      {777, 555, 16, 20 * 1024, 0, StoreBacking::DISK},
      {777, 555, 16, 20 * 1024, size_t{1} << 30, StoreBacking::MEMORY},
      {3, 5000, 256, 4 * 1024, 0, StoreBacking::DISK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " colours " +
                 std::to_string(c.colors) + " cache " + std::to_string(c.cache_bytes));
    DiskStore store(options(c.budget, c.cache_bytes));
    ASSERT_EQ(store.start_store(c.width, c.height, c.colors), FRAME_STORE_STARTED);
    EXPECT_EQ(store.backing(), c.backing);
    std::vector<uint8_t> plain(static_cast<size_t>(c.width) * static_cast<size_t>(c.height), 0);
    std::mt19937 random(static_cast<uint32_t>(c.width * 31 + c.colors));
    int32_t x = 0, y = 0;
    for (int i = 0; i < 200000; ++i) {
      const uint32_t r = random();
      if (r % 64 == 0) {
        x = static_cast<int32_t>(random() % static_cast<uint32_t>(c.width));
        y = static_cast<int32_t>(random() % static_cast<uint32_t>(c.height));
      } else {
        x = (x + 1) % c.width;
      }
      const size_t at = static_cast<size_t>(y) * static_cast<size_t>(c.width) + x;
      if (r % 3 == 0) {
        ASSERT_EQ(store.read_pixel(x, y), plain[at]) << x << "," << y;
      } else {
        const int color = static_cast<int>((r >> 8) % static_cast<uint32_t>(c.colors));
        store.write_pixel(x, y, color);
        plain[at] = static_cast<uint8_t>(color);
      }
    }
    for (int32_t col = 0; col < c.width; col += 7)
      for (int32_t row = 0; row < c.height; ++row)
        ASSERT_EQ(store.read_pixel(col, row),
                  plain[static_cast<size_t>(row) * static_cast<size_t>(c.width) + col])
            << col << "," << row;
    EXPECT_FALSE(store.failed());
  }
}

TEST_F(DiskStoreTest, TheTemporaryFileLivesAsLongAsTheStore) {
  std::string path;
  {
    DiskStore store(options(0, 4096));
    ASSERT_EQ(store.start_store(800, 600, 256), FRAME_STORE_STARTED);
    path = store.file_path();
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(std::filesystem::path(path).parent_path(), dir_);
    // The whole packed image has its place on the disk from the start.
    EXPECT_EQ(std::filesystem::file_size(path), 235u * 2048);
    store.write_pixel(799, 599, 7);
    // A second start is a new store: the old file goes.
    ASSERT_EQ(store.start_store(100, 100, 256), FRAME_STORE_STARTED);
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(store.read_pixel(99, 99), 0);
    path = store.file_path();
    EXPECT_TRUE(std::filesystem::exists(path));
    store.end_store();
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_FALSE(store.active());
    ASSERT_EQ(store.start_store(100, 100, 256), FRAME_STORE_STARTED);
    path = store.file_path();
  }
  // Released with the store itself.
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_EQ(files_in_dir(), 0u);
}

TEST_F(DiskStoreTest, ATemporaryFileThatCannotBeMadeLacksRoom) {
  StoreOptions o = options(0, 4096);
  o.temp_dir = (dir_ / "missing").string();
  DiskStore store(o);
  EXPECT_EQ(store.start_store(800, 600, 256), FRAME_STORE_NO_ROOM);
  EXPECT_EQ(last_message, "*** insufficient free memory/disk space ***");
  EXPECT_FALSE(store.active());
  EXPECT_EQ(store.read_pixel(0, 0), 0);
  store.write_pixel(0, 0, 5);
  // Within the budget the same store needs no file.
  StoreOptions roomy = o;
  roomy.memory_budget = size_t{1} << 20;
  DiskStore in_memory(roomy);
  EXPECT_EQ(in_memory.start_store(800, 600, 256), FRAME_STORE_STARTED);
  EXPECT_EQ(in_memory.backing(), StoreBacking::MEMORY);
}

TEST_F(DiskStoreTest, EdgesOfTheStore) {
  DiskStore store(options(0, 3 * 1024));
  // A cache of 3 KB holds one block; 64 KB holds 31.
  ASSERT_EQ(store.start_store(1600, 1200, 2), FRAME_STORE_STARTED);
  EXPECT_EQ(store.cache_blocks(), 1);
  EXPECT_EQ(store.backing_size(), 240128u);
  DiskStore big(options(0, 65535));
  ASSERT_EQ(big.start_store(1600, 1200, 256), FRAME_STORE_STARTED);
  EXPECT_EQ(big.cache_blocks(), 31);
  EXPECT_EQ(big.backing_size(), 938u * 2048);
  // Outside the store: reads give 0, writes change nothing.
  struct Outside {
    int32_t col, row;
  };
  for (const Outside& o : {Outside{1600, 0}, {0, 1200}, {-1, 0}, {0, -1}}) {
    big.write_pixel(o.col, o.row, 9);
    EXPECT_EQ(big.read_pixel(o.col, o.row), 0) << o.col << "," << o.row;
  }
  EXPECT_EQ(big.changes(), 0u);
  // Writing the colour a pixel has changes nothing.
  big.write_pixel(5, 5, 0);
  EXPECT_EQ(big.changes(), 0u);
  big.write_pixel(5, 5, 3);
  EXPECT_EQ(big.changes(), 1u);
  // Byte copies stay inside one block.
  const uint8_t bytes[4] = {1, 2, 3, 4};
  uint8_t back[4] = {};
  EXPECT_EQ(big.write_disk_bytes(2046, 4, bytes), 0);
  EXPECT_EQ(big.write_disk_bytes(2044, 4, bytes), 1);
  EXPECT_EQ(big.read_disk_bytes(2044, 4, back), 1);
  EXPECT_EQ(std::vector<uint8_t>(back, back + 4), std::vector<uint8_t>(bytes, bytes + 4));
  EXPECT_EQ(big.read_pixel(444, 1), 1);  // byte 2044 is column 444 of row 1
  uint8_t triplet[3] = {};
  big.write_disk_triplet(10, 7, 11, 12, 13);
  big.read_disk_triplet(10, 7, triplet);
  EXPECT_EQ(std::vector<uint8_t>(triplet, triplet + 3), (std::vector<uint8_t>{11, 12, 13}));
  EXPECT_EQ(big.read_pixel(31, 7), 12);
}

TEST(MemoryBudget, ReadsSizesWithTheirUnits) {
  struct Case {
    const char* text;
    bool ok;
    size_t bytes;
  };
  const Case cases[] = {
      {"300000", true, 300000},
      {"512K", true, 512u << 10},
      {"64m", true, size_t{64} << 20},
      {"2G", true, size_t{2} << 30},
      {"0", true, 0},
      {"", false, 0},
      {"-5", false, 0},
      {"12Q", false, 0},
      {"1KB", false, 0},
      {"99999999999999999999", false, 0},
      {"2000000G", false, 0},
  };
  for (const Case& c : cases) {
    size_t bytes = 12345;
    EXPECT_EQ(parse_memory_budget(c.text, bytes), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(bytes, c.bytes) << c.text;
    }
  }
}

// A disk-video mode draws into the store: the same drawing gives the same pixels as a memory
// mode of that size, the file lives while the mode does, and the disk-video screen says so.
TEST_F(DiskStoreTest, ADiskVideoModeDrawsIntoTheStore) {
  VideoModeEntry disk, memory;
  disk.driver = DISK_VIDEO_DRIVER;
  memory.driver = 27;
  for (VideoModeEntry* e : {&disk, &memory}) e->width = 800, e->height = 600, e->colors = 256;
  DisplayDriver shown, plain;
  shown.use_disk_video_store(std::make_unique<DiskStore>(options(0, 8 * 1024)));
  ASSERT_TRUE(shown.set_mode(disk));
  ASSERT_TRUE(plain.set_mode(memory));
  ASSERT_NE(shown.drawing_store(), nullptr);
  EXPECT_TRUE(shown.frame().empty());
  EXPECT_EQ(files_in_dir(), 1u);
  std::string kind;
  for (const TextCell& cell : shown.text_screen()[8]) kind += cell.ch;
  EXPECT_NE(kind.find("'Disk-Video' mode"), std::string::npos) << kind;
  EXPECT_NE(kind.find("Using your Disk Drive"), std::string::npos) << kind;

  for (DisplayDriver* d : {&shown, &plain}) {
    d->set_image_offset(3, 2);
    for (int y = 0; y < 590; y += 7)
      for (int x = 0; x < 790; ++x) d->write_pixel(x, y, (x * y) & 255);
    std::vector<uint8_t> row(300);
    for (int i = 0; i < 300; ++i) row[static_cast<size_t>(i)] = static_cast<uint8_t>(i * 3);
    d->write_row(100, -20, 279, row.data());
  }
  std::vector<uint8_t> a(820), b(820);
  for (int y = -2; y < 600; ++y) {
    shown.read_row(y, -3, 816, a.data());
    plain.read_row(y, -3, 816, b.data());
    ASSERT_EQ(a, b) << "row " << y;
  }
  EXPECT_EQ(shown.read_pixel(500, 500), plain.read_pixel(500, 500));
  EXPECT_GT(shown.store_changes(), 0u);
  // The status line counts the accesses: the last were reads.
  std::string status;
  for (const TextCell& cell : shown.text_screen()[14]) status += cell.ch;
  EXPECT_NE(status.find("Status:  reading line"), std::string::npos) << status;

  // Back to a memory mode: the store and its file are gone.
  ASSERT_TRUE(shown.set_mode(memory));
  EXPECT_EQ(shown.drawing_store(), nullptr);
  EXPECT_EQ(shown.frame().size(), 800u * 600u);
  EXPECT_EQ(files_in_dir(), 0u);
}

}  // namespace
}  // namespace kal
