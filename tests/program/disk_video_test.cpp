// Batch renders in the disk-video modes: the same pixels as in memory, whether the store is
// held in memory or in its temporary file, the file gone afterwards, and a store that cannot be
// made refused with its message.
#include <filesystem>
#include <fstream>

#include "program_fixture.h"

namespace kal {
namespace {

using DiskVideo = InTempDir;

size_t entries_of(const std::string& dir) {
  size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir)) ++n;
  return n;
}

TEST_F(DiskVideo, DrawsWhatMemoryDraws) {
  std::filesystem::create_directory("tmp");
  struct Case {
    const char* args;   // the image
    const char* video;  // a disk-video mode
    const char* same;   // a memory mode of its size and colours, or none
  };
  const Case cases[] = {
      {"type=mandel maxiter=200", "AF5", "SF6"},
      {"type=julia params=-0.75/0.1 passes=b", "AF5", "SF6"},
      {"type=plasma params=2 rseed=5", "AF5", "SF6"},
      {"type=mandel maxiter=60", "AF1", nullptr},
      {"type=lorenz", "AF1", nullptr},
  };
  // A budget of 10 KB puts every store in a file in TMP.
  const std::string on_disk = "KALEIDON_MEMORY_BUDGET=10K TMP=tmp ";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const std::string image = std::string(c.args) + " batch=yes video=";
    ASSERT_EQ(run(image + c.video + " savename=memory"), 0);
    ASSERT_EQ(std::system((on_disk + KALEIDON_BIN + " " + image + c.video +
                           " savename=disk >out.txt 2>err.txt </dev/null")
                              .c_str()),
              0);
    const std::vector<uint8_t> disk = gif_pixels("disk.gif");
    ASSERT_FALSE(disk.empty());
    EXPECT_EQ(disk, gif_pixels("memory.gif"));
    if (c.same != nullptr) {
      ASSERT_EQ(run(image + c.same + " savename=screen"), 0);
      EXPECT_EQ(disk, gif_pixels("screen.gif"));
    }
    EXPECT_EQ(entries_of("tmp"), 0u) << "the temporary file is left behind";
    std::filesystem::remove("disk.gif");
    std::filesystem::remove("memory.gif");
    std::filesystem::remove("screen.gif");
  }
}

// A 4096 x 4096 image, beyond the built-in modes: through the store in its temporary file it is
// the image a memory mode of that size draws.
TEST_F(DiskVideo, ALargeImageThroughTheFileEqualsItInMemory) {
  std::filesystem::create_directory("tmp");
  std::ofstream("kaleidon.cfg") << "AF7 ,Big disk,3,0,0,0,11,4096,4096,256,disk video\n"
                                   "SF7 ,Big memory,0,0,0,0,27,4096,4096,256,memory\n";
  const std::string image = "type=mandel corners=-2/1/-1.5/1.5 maxiter=40 passes=1 batch=yes ";
  ASSERT_EQ(run(image + "video=SF7 savename=memory"), 0) << read_text("stopmsg.txt");
  ASSERT_EQ(std::system((std::string("KALEIDON_MEMORY_BUDGET=1M TMP=tmp ") + KALEIDON_BIN + " " +
                         image + "video=AF7 savename=disk >out.txt 2>err.txt </dev/null")
                            .c_str()),
            0);
  Decoded disk, memory;
  ASSERT_TRUE(decode_gif("disk.gif", disk));
  ASSERT_TRUE(decode_gif("memory.gif", memory));
  EXPECT_EQ(disk.width, 4096);
  EXPECT_EQ(disk.height, 4096);
  EXPECT_TRUE(disk.pixels == memory.pixels);
  EXPECT_EQ(entries_of("tmp"), 0u) << "the temporary file is left behind";
}

TEST_F(DiskVideo, AStoreThatCannotBeMadeIsRefused) {
  const std::string command = std::string("KALEIDON_MEMORY_BUDGET=0 TMP=missing ") + KALEIDON_BIN +
                              " type=mandel video=AF5 batch=yes savename=d >out.txt 2>err.txt "
                              "</dev/null";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_NE(read_text("stopmsg.txt").find("*** insufficient free memory/disk space ***"),
            std::string::npos);
  EXPECT_FALSE(std::filesystem::exists("d.gif"));
}

}  // namespace
}  // namespace kal
