// Key scripts: the keys a script text plays (names, codes, quoted texts, repeats, labels and
// jumps), their pacing and pauses, the messages of bad scripts, and recording as the script
// text that plays the same keys back.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/temp_dir.h"
#include "core/messages.h"
#include "extras/key_script.h"
#include "platform/key_codes.h"
#include "video/video_table.h"

namespace kal {
namespace {

// A clock the test moves, and what the script showed and said.
int64_t fake_now = 0;
int64_t fake_clock() {
  return fake_now;
}
bool fake_calculating = false;
bool is_calculating() {
  return fake_calculating;
}
std::vector<std::string> shown;
void record_shown(std::string_view text) {
  shown.emplace_back(text);
}
std::vector<std::string> messages;
int record_message(int, std::string_view text) {
  messages.emplace_back(text);
  return 0;
}

constexpr KeyScriptServices SERVICES{fake_clock, is_calculating, record_shown};

class KeyScriptTest : public test::InTempDir {
 protected:
  void SetUp() override {
    test::InTempDir::SetUp();
    fake_now = 1000;
    fake_calculating = false;
    shown.clear();
    messages.clear();
    old_handler_ = set_message_handler(record_message);
    load_video_config(1);
  }
  void TearDown() override {
    set_message_handler(old_handler_);
    test::InTempDir::TearDown();
  }

  // Plays the text to its end, a millisecond per look, and returns the keys with the time at
  // which each came. Stops after `limit` keys.
  struct Played {
    std::vector<int> keys;
    std::vector<int64_t> times;
  };
  static Played play(KeyScript& script, size_t limit = 1000) {
    Played p;
    for (int looks = 0; looks < 2000000 && script.mode() == SLIDES_PLAY; ++looks) {
      if (int key = script.slideshow_next_key(); key != 0) {
        p.keys.push_back(key);
        p.times.push_back(fake_now);
        if (p.keys.size() >= limit) break;
      }
      ++fake_now;
    }
    return p;
  }
  static std::vector<int> keys_of(const std::string& text) {
    KeyScript script(SERVICES);
    script.play_text(text);
    return play(script).keys;
  }

  MessageHandler old_handler_ = nullptr;
};

std::vector<int> chars(const std::string& s) {
  return std::vector<int>(s.begin(), s.end());
}

TEST_F(KeyScriptTest, TokensPlayTheirKeys) {
  struct Case {
    const char* text;
    std::vector<int> keys;
  } cases[] = {
      {"\"x\" * 3", {'x', 'x', 'x'}},
      {"\"ab\"*2 \"c\"", {'a', 'b', 'b', 'c'}},
      {"ENTER ESC TAB F1 CTRL_HOME", {KEY_ENTER, KEY_ESC, KEY_TAB, KEY_F1, KEY_CTRL_HOME}},
      {"PAGEUP PAGEDOWN HOME END DELETE INSERT",
       {KEY_PAGE_UP, KEY_PAGE_DOWN, KEY_HOME, KEY_END, KEY_DELETE, KEY_INSERT}},
      // Video-mode key names, and decimal codes.
      {"F2 SF1 CF3 AF10", {1060, 1084, 1096, 1113}},
      {"65 1072\n  9", {'A', KEY_UP, KEY_TAB}},
      // Comments, labels in sequence and blanks inside quotes.
      {"; a comment \"z\"\nstart: \"a b\" ; more\n\"c\"", {'a', ' ', 'b', 'c'}},
      {"\"line\nend\"", {'l', 'i', 'n', 'e', '\n', 'e', 'n', 'd'}},
      // A quoted text that is not closed runs to the end of the file.
      {"\"open to the end", chars("open to the end")},
      // A jump skips what lies between.
      {"GOTO there \"skipped\" there: \"k\"", {'k'}},
      {"", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(keys_of(c.text), c.keys) << c.text;
    EXPECT_TRUE(messages.empty()) << c.text << ": " << (messages.empty() ? "" : messages[0]);
    messages.clear();
  }
  // 255 is the largest repeat: the previous key 255 times in all.
  std::vector<int> keys = keys_of("\"q\" * 255");
  EXPECT_EQ(keys, std::vector<int>(255, 'q'));
}

TEST_F(KeyScriptTest, BadScriptsStopWithTheirMessage) {
  struct Case {
    const char* text;
    std::vector<int> keys;  // played before the error
    const char* message;
  } cases[] = {
      {"\"a\" * 1 \"b\"", {'a'}, "error in * argument"},
      {"\"a\" * 256 \"b\"", {'a'}, "error in * argument"},
      {"\"a\" * \"b\"", {'a'}, "error in * argument"},
      {"\"a\" *", {'a'}, "error in * argument"},
      {"MESSAGE", {}, "MESSAGE needs argument"},
      {"\"a\" GOTO", {'a'}, "GOTO needs target"},
      {"GOTO nowhere \"b\"", {}, "GOTO target not found"},
      {"WAIT \"b\"", {}, "WAIT needs argument"},
      {"\"a\" BOGUS \"b\"", {'a'}, "Can't understand BOGUS"},
      {"enter", {}, "Can't understand enter"},
  };
  for (const Case& c : cases) {
    messages.clear();
    KeyScript script(SERVICES);
    script.play_text(c.text);
    EXPECT_EQ(play(script).keys, c.keys) << c.text;
    EXPECT_EQ(script.mode(), SLIDES_OFF) << c.text;
    ASSERT_EQ(messages.size(), 1u) << c.text;
    EXPECT_EQ(messages[0], std::string("Slideshow error:\n") + c.message);
    // Playback has stopped for good.
    EXPECT_EQ(script.slideshow_next_key(), 0);
  }
}

TEST_F(KeyScriptTest, KeysAfterAWaitArePaced) {
  KeyScript script(SERVICES);
  script.play_text("WAIT 1.5 \"" + std::string(25, 'k') + "\"");
  const int64_t start = fake_now;
  Played p = play(script);
  ASSERT_EQ(p.keys.size(), 25u);
  // The wait (the WAIT token itself took a look), then 200 ms between the first ten keys,
  // 100 ms up to the eighteenth, none after it.
  EXPECT_GE(p.times[0] - start, 1500);
  EXPECT_LE(p.times[0] - start, 1510);
  for (size_t k = 0; k + 1 < p.keys.size(); ++k) {
    const int64_t gap = p.times[k + 1] - p.times[k];
    // The k-th key after the WAIT is the (k + 1)-th since it: the WAIT reset the count.
    const int64_t expected = k + 1 <= 10 ? 200 : (k + 1 <= 18 ? 100 : 1);
    EXPECT_EQ(gap, expected) << "after key " << k + 1;
  }
}

TEST_F(KeyScriptTest, CalcwaitHoldsKeysWhileACalculationRuns) {
  KeyScript script(SERVICES);
  script.play_text("CALCWAIT \"a\"");
  fake_calculating = true;
  for (int i = 0; i < 2000; ++i, ++fake_now) EXPECT_EQ(script.slideshow_next_key(), 0);
  fake_calculating = false;
  EXPECT_EQ(play(script).keys, std::vector<int>{'a'});
}

TEST_F(KeyScriptTest, MessageIsShownForItsSecondsOrUntilAKey) {
  KeyScript script(SERVICES);
  script.play_text("MESSAGE 2 Slides of the day\n\"a\" MESSAGE 9 second\n\"b\"");
  Played p = play(script, 1);
  ASSERT_EQ(p.keys, std::vector<int>{'a'});
  EXPECT_GE(p.times[0] - 1000, 2000);
  ASSERT_GE(shown.size(), 2u);
  EXPECT_EQ(shown[0], "Slides of the day");
  EXPECT_EQ(shown[1], "");
  // A key typed during the second message ends it early, and is not played.
  for (int i = 0; i < 300; ++i, ++fake_now) EXPECT_EQ(script.slideshow_next_key(), 0);
  EXPECT_EQ(shown.back(), "second");
  script.typed_during_playback('z');
  EXPECT_EQ(script.slideshow_next_key(), 'b');
  EXPECT_EQ(shown.back(), "");
}

TEST_F(KeyScriptTest, EscapeEndsAScriptThatLoopsForEver) {
  KeyScript script(SERVICES);
  script.play_text("start: \"ab\" GOTO start");
  Played p = play(script, 50);
  ASSERT_EQ(p.keys.size(), 50u);
  for (size_t i = 0; i < p.keys.size(); ++i) EXPECT_EQ(p.keys[i], i % 2 == 0 ? 'a' : 'b');
  script.typed_during_playback(KEY_ESC);
  EXPECT_EQ(script.mode(), SLIDES_OFF);
  EXPECT_EQ(script.slideshow_next_key(), 0);
  EXPECT_TRUE(messages.empty());
}

TEST_F(KeyScriptTest, AMissingScriptEndsPlaybackSilently) {
  KeyScript script(SERVICES);
  script.start(SLIDES_PLAY, "no-such.key");
  EXPECT_EQ(script.slideshow_next_key(), 0);
  EXPECT_EQ(script.mode(), SLIDES_OFF);
  EXPECT_TRUE(messages.empty());
}

std::string file_text(const std::string& name) {
  std::ifstream in(name);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST_F(KeyScriptTest, RecordingWritesQuotesNamesCodesAndWaits) {
  KeyScript script(SERVICES);
  script.start(SLIDES_RECORD, "auto.key");
  fake_now += 100;
  script.record_key('a');
  fake_now += 100;
  script.record_key('b');
  fake_now += 700;
  script.record_key(KEY_ENTER);
  EXPECT_EQ(script.recorded(), "\"ab\"\nWAIT  0.7\nENTER\n");
  // Video-mode keys by their names, other keys by their codes, a quote closed by a wait.
  fake_now += 10;
  script.record_key(1060);
  script.record_key(1148);
  script.record_key('x');
  fake_now += 12345;
  script.record_key('"');
  script.record_key('y');
  script.stop_slideshow();
  const std::string expected =
      "\"ab\"\nWAIT  0.7\nENTER\nF2\n1148\n\"x\"\nWAIT 12.3\n  34\n\"y\"\n";
  EXPECT_EQ(script.recorded(), expected);
  EXPECT_EQ(file_text("auto.key"), expected);
}

TEST_F(KeyScriptTest, ARecordingPlaysBackTheSameKeys) {
  const std::vector<int> typed = {'g',    'm',       'a',     'x',         ' ',  '=',
                                  '"',    KEY_ENTER, KEY_TAB, 'q',         1060, 5,
                                  KEY_F1, 2000,      127,     KEY_CTRL_UP, 's'};
  KeyScript recorder(SERVICES);
  recorder.start(SLIDES_RECORD, "session.key");
  for (size_t i = 0; i < typed.size(); ++i) {
    fake_now += i % 3 == 0 ? 900 : 40;
    recorder.record_key(typed[i]);
  }
  recorder.stop_slideshow();

  KeyScript player(SERVICES);
  player.start(SLIDES_PLAY, "session.key");
  EXPECT_EQ(play(player).keys, typed) << file_text("session.key");
  EXPECT_TRUE(messages.empty());
}

TEST_F(KeyScriptTest, ARecordingThatCannotBeCreatedRecordsNothing) {
  KeyScript script(SERVICES);
  script.start(SLIDES_RECORD, "no-such-dir/auto.key");
  script.record_key('a');
  script.stop_slideshow();
  EXPECT_FALSE(std::filesystem::exists("no-such-dir/auto.key"));
  EXPECT_EQ(script.recorded(), "");
}

}  // namespace
}  // namespace kal
