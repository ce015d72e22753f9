// How an interactive run ends: the close button and Ctrl-C leave every screen and prompt as
// Escape and 'y' would, an interactive start without a display ends at once, and the messages
// of an interactive start's command line reach the window as well as standard error.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "app/main_loop.h"
#include "core/keyboard.h"
#include "platform/key_codes.h"
#include "program_fixture.h"
#include "video/display.h"

namespace kal {
namespace {

namespace fs = std::filesystem;

const char* const ARGS[] = {"kaleidon", "type=mandel", "video=F3", "passes=1", "maxiter=60"};

std::string text_screen_contents() {
  std::string all;
  for (const auto& row : display().text_screen()) {
    for (const TextCell& cell : row) all += cell.ch;
    all += '\n';
  }
  return all;
}

using Ending = InTempDir;

// After the close event or Ctrl-C, whatever screen is open, the program ends with status 0 and
// reads no further key: the keys queued behind it (a command string that would raise the
// iteration limit, then a save) are never acted on.
TEST_F(Ending, CloseButtonAndCtrlCLeaveEveryScreen) {
  struct Case {
    const char* screen;
    std::vector<int> before;
  };
  const Case cases[] = {
      {"the calculation", {}},
      {"the finished image", {KEY_ENTER}},
      {"the main menu", {KEY_ESC}},
      {"the exit question", {KEY_ESC, KEY_ESC}},
      {"a command string", {'g', 'm', 'a'}},
      {"the basic options form", {'x', '1'}},
      {"the type list", {'t', 'j'}},
      {"the help screen", {KEY_F1}},
      {"the status screen", {KEY_TAB}},
  };
  for (const bool close_button : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.screen) + (close_button ? ", close button" : ", Ctrl-C"));
      ScriptedInput keys;
      for (int key : c.before) keys.push_key(key);
      if (close_button)
        keys.push(InputEvent{InputEvent::Kind::Quit});
      else
        keys.push_key(KEY_CTRL_C);
      for (int key :
           std::vector<int>{'g', 'm', 'a', 'x', 'i', 't', 'e', 'r', '=', '9', '9', KEY_ENTER, 's'})
        keys.push_key(key);
      ProgramIo io;
      io.keys = &keys;
      EXPECT_EQ(run_kaleidon(5, ARGS, io), 0);
      EXPECT_FALSE(keys.empty());
      EXPECT_EQ(image_desc.max_iter, 60);
      EXPECT_FALSE(fs::exists("kalei001.gif"));
    }
  }
}

// SIGTERM during a batch run stops the calculation: nothing is saved and the run ends with the
// status of an image that was not completed.
TEST_F(Ending, SigtermStopsABatchRunWithoutSaving) {
  const std::string command =
      std::string("timeout 60 bash -c '") + KALEIDON_BIN +
      " type=mandel video=SF7 maxiter=60000 periodicity=no passes=1 threads=1 batch=yes"
      " savename=slow >out.txt 2>err.txt </dev/null & pid=$!;"
      " sleep 0.5; kill -TERM $pid; wait $pid'";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 2);
  EXPECT_FALSE(fs::exists("slow.gif"));
}

// An interactive start without a display says so in one line on standard error and ends with
// status 1 at once, also where SDL would fall back to a driver that shows nothing.
TEST_F(Ending, NoDisplayEndsAtOnceWithOneLine) {
  const char* const environments[] = {
      "env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER",
      "env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=offscreen",
      "env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=dummy",
  };
  for (const char* environment : environments) {
    SCOPED_TRACE(environment);
    // timeout ends a start that hangs, with a status of its own.
    const std::string command = std::string("timeout 30 ") + environment + " " + KALEIDON_BIN +
                                " type=mandel video=F3 >out.txt 2>err.txt </dev/null";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    const std::string err = read_text("err.txt");
    EXPECT_EQ(err.rfind("kaleidon: cannot open a window (no display available", 0), 0u) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  }
}

// A bad argument of an interactive start is written on standard error and shown in the window
// as a message box (the box the close event ends here).
TEST_F(Ending, BadArgumentOfAnInteractiveStartIsShownInTheWindowToo) {
  const char* const args[] = {"kaleidon", "frobnicate=7", "video=F3"};
  ScriptedInput keys;
  keys.push(InputEvent{InputEvent::Kind::Quit});
  ProgramIo io;
  io.keys = &keys;
  testing::internal::CaptureStderr();
  EXPECT_EQ(run_kaleidon(3, args, io), 0);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Oops. I couldn't understand the argument:\n  frobnicate=7"),
            std::string::npos)
      << err;
  const std::string shown = text_screen_contents();
  EXPECT_NE(shown.find("Oops. I couldn't understand the argument:"), std::string::npos) << shown;
  EXPECT_NE(shown.find("frobnicate=7"), std::string::npos) << shown;
}

}  // namespace
}  // namespace kal
