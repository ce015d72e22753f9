// The video-mode list (Delete), driven by injected keys: choosing a mode, and reassigning the
// shifted function keys, written back into kaleidon.cfg when the user says so.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/main_loop.h"
#include "core/keyboard.h"
#include "platform/key_codes.h"
#include "program_fixture.h"
#include "video/display.h"

namespace kal {
namespace {

// Keys given only to a wait for a key, so that no calculation is interrupted.
class KeysAtWaits : public ScriptedInput {
 public:
  bool poll(InputEvent&) override { return false; }
  bool wait(InputEvent& event, int) override { return ScriptedInput::poll(event); }
};

const std::string CONFIG =
    "; test modes\n"
    "F3  ,Small mode,13,0,0,0,3,320,200,256,quick\n"
    ",Medium mode,0,0,0,0,27,640,480,256,no key yet\n"
    "SF4,Large mode,0,0,0,0,27,800,600,256,shifted\n";

const char* const START[] = {"kaleidon", "type=mandel", "video=F3", "passes=1", "maxiter=30"};
constexpr int SF4 = KEY_SHIFT_F1 + 3, SF6 = KEY_SHIFT_F1 + 5;

using VideoList = InTempDir;

TEST_F(VideoList, ChoosesAModeAndReassignsKeys) {
  struct Case {
    const char* what;
    std::vector<int> keys;  // after Delete; then Escape, Escape, 'y' end the program
    std::string config;     // kaleidon.cfg afterwards (a save writes every entry's line anew)
    int width;              // of the mode in use at the end
  };
  const Case cases[] = {
      {"Enter on an entry without a key chooses it", {KEY_DOWN, KEY_ENTER}, CONFIG, 640},
      {"a shifted key given, the change saved",
       {KEY_DOWN, SF6, KEY_ENTER, 'y'},
       "; test modes\n"
       "F3  ,Small mode\t\t\t,  13,   0,   0,   0,   3, 320, 200,256,quick\n"
       "SF6 ,Medium mode\t\t,   0,   0,   0,   0,  27, 640, 480,256,no key yet\n"
       "SF4 ,Large mode\t\t\t,   0,   0,   0,   0,  27, 800, 600,256,shifted\n",
       640},
      {"a key taken from the entry that had it",
       {KEY_DOWN, SF4, KEY_ESC, 'y'},
       "; test modes\n"
       "F3  ,Small mode\t\t\t,  13,   0,   0,   0,   3, 320, 200,256,quick\n"
       "SF4 ,Medium mode\t\t,   0,   0,   0,   0,  27, 640, 480,256,no key yet\n"
       "    ,Large mode\t\t\t,   0,   0,   0,   0,  27, 800, 600,256,shifted\n",
       320},
      {"a key removed, the change cancelled", {KEY_END, '-', KEY_ESC, KEY_ESC}, CONFIG, 320},
      {"F3 stays with its entry", {SF6, KEY_ESC}, CONFIG, 320},
      {"a mode's key chooses it", {SF4}, CONFIG, 800},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    {
      std::ofstream out("kaleidon.cfg");
      out << CONFIG;
    }
    KeysAtWaits keys;
    keys.push_key(KEY_DELETE);
    for (int key : c.keys) keys.push_key(key);
    for (int key : {KEY_ESC, KEY_ESC, static_cast<int>('y')}) keys.push_key(key);
    ProgramIo io;
    io.keys = &keys;
    EXPECT_EQ(run_kaleidon(5, START, io), 0);
    EXPECT_TRUE(keys.empty());
    EXPECT_EQ(read_text("kaleidon.cfg"), c.config);
    EXPECT_EQ(display().screen_width(), c.width);
  }
}

// Without a usable configuration file the keys cannot be reassigned, and the list says so
// (a debug value logs the messages to stopmsg.txt).
TEST_F(VideoList, BadConfigurationFileRefusesReassignment) {
  {
    std::ofstream out("kaleidon.cfg");
    out << "F3,only nine commas,13,0,0,0,3,320,200,256\n";
  }
  KeysAtWaits keys;
  keys.push_key(KEY_ENTER);  // the message about the bad file at start-up
  keys.push_key(KEY_DELETE);
  keys.push_key(KEY_END);  // the last built-in entry, AF6
  keys.push_key('-');
  keys.push_key(KEY_ENTER);  // the message
  keys.push_key(KEY_ESC);    // nothing changed: no question
  for (int key : {KEY_ESC, KEY_ESC, static_cast<int>('y')}) keys.push_key(key);
  const char* const args[] = {"kaleidon", "type=mandel", "video=F3", "maxiter=30", "debugflag=2"};
  ProgramIo io;
  io.keys = &keys;
  EXPECT_EQ(run_kaleidon(5, args, io), 0);
  EXPECT_TRUE(keys.empty());
  const std::string log = read_text("stopmsg.txt");
  EXPECT_NE(log.find("Missing or bad KALEIDON.CFG file. Can't reassign keys.\n"), std::string::npos)
      << log;
  EXPECT_EQ(read_text("kaleidon.cfg"), "F3,only nine commas,13,0,0,0,3,320,200,256\n");
}

}  // namespace
}  // namespace kal
