// The platform services: the tick clock, the environment, files and the key queue.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "core/input.h"
#include "platform/clock.h"
#include "platform/environment.h"
#include "platform/files.h"

namespace kal {
namespace {

TEST(Clock, TicksStayWithinOneDayAndAdvance) {
  uint32_t first = bios_ticks();
  EXPECT_LT(first, TICKS_PER_DAY);
  int64_t start = clock_ms();
  sleep_ms(120);  // a little over two ticks
  EXPECT_GE(clock_ms() - start, 120);
  uint32_t second = bios_ticks();
  // The tick count starts again at 0 after a day. Adding a full day before the remainder keeps the
  // unsigned difference right across that point: from TICKS_PER_DAY - 1 to 1 gives 2.
  uint32_t elapsed = (second + TICKS_PER_DAY - first) % TICKS_PER_DAY;
  EXPECT_GE(elapsed, 1u);
  // The upper limit is generous, since a sleep may last longer than asked on a busy machine.
  EXPECT_LE(elapsed, 40u);
}

TEST(Environment, DirectoriesAndTheirDefaults) {
  unsetenv("KALEIDIR");
  EXPECT_EQ(data_directory(), ".");
  setenv("KALEIDIR", "/opt/kaleidon", 1);
  EXPECT_EQ(data_directory(), "/opt/kaleidon");
  unsetenv("KALEIDIR");

  // Both are removed first, as the environment the tests run in may define them.
  unsetenv("TMP");
  unsetenv("TEMP");
  EXPECT_EQ(temp_directory(), "");
  setenv("TEMP", "/var/tmp", 1);
  EXPECT_EQ(temp_directory(), "/var/tmp");
  setenv("TMP", "/tmp/k", 1);
  EXPECT_EQ(temp_directory(), "/tmp/k");  // TMP comes first
  unsetenv("TMP");
  unsetenv("TEMP");
}

TEST(Files, WriteReadAppendRenameRemove) {
  // The process id keeps test runs at the same time out of each other's files.
  auto dir =
      std::filesystem::temp_directory_path() / ("kaleidon-files-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  // A slash at the end of the directory is not doubled, and an absolute second path, as below,
  // replaces the directory.
  std::string a = join_path(dir.string(), "a.bin"), b = join_path(dir.string() + "/", "b.bin");
  EXPECT_EQ(b, dir.string() + "/b.bin");
  EXPECT_EQ(join_path("", "x.gif"), "x.gif");
  EXPECT_EQ(join_path("/d", "/abs/x.gif"), "/abs/x.gif");

  EXPECT_FALSE(file_exists(a));
  std::vector<uint8_t> bytes{0, 1, 2, 255}, back;
  ASSERT_TRUE(write_file(a, bytes));
  ASSERT_TRUE(read_file(a, back));
  EXPECT_EQ(back, bytes);
  ASSERT_TRUE(append_text(a, "xy"));
  ASSERT_TRUE(read_file(a, back));
  // The 4 bytes written and the 2 appended.
  EXPECT_EQ(back.size(), 6u);
  ASSERT_TRUE(rename_file(a, b));
  EXPECT_FALSE(file_exists(a));
  EXPECT_TRUE(file_exists(b));
  EXPECT_TRUE(remove_file(b));
  EXPECT_FALSE(remove_file(b));
  EXPECT_FALSE(read_file(b, back));
  EXPECT_FALSE(write_file(join_path(dir.string(), "missing/dir/c.bin"), bytes));
  std::filesystem::remove_all(dir);
}

TEST(ScriptedInput, DeliversEventsInOrderAndNeverBlocks) {
  ScriptedInput in;
  InputEvent e;
  // With nothing queued, even a wait of -1 returns false at once.
  EXPECT_FALSE(in.wait(e, -1));
  in.push_key('a');
  // The last value is the button state, checked below.
  in.push({InputEvent::Kind::MouseMove, 0, 3, 4, 1, 0, 1});
  ASSERT_TRUE(in.poll(e));
  EXPECT_EQ(e.key, 'a');
  ASSERT_TRUE(in.wait(e, 100));
  EXPECT_EQ(e.kind, InputEvent::Kind::MouseMove);
  EXPECT_EQ(e.buttons, 1);
  EXPECT_FALSE(in.poll(e));
}

}  // namespace
}  // namespace kal
