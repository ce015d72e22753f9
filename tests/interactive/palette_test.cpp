// Palettes: map files read and written, the ramps, the rotation of the cycle range, the
// colour-cycling mode's keys and random colours, colors= palette strings, the palette editor.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/temp_dir.h"
#include "core/messages.h"
#include "core/settings.h"
#include "interactive/colour_cycle.h"
#include "interactive/palette_editor.h"
#include "interactive/palette_maps.h"
#include "params/params.h"
#include "platform/key_codes.h"

namespace kal {
namespace {

std::vector<uint8_t> bytes_of(const std::string& s) {
  return std::vector<uint8_t>(s.begin(), s.end());
}

Palette numbered() {
  Palette p{};
  for (int i = 0; i < 768; ++i) p[static_cast<size_t>(i)] = static_cast<uint8_t>((i * 7) % 64);
  return p;
}

void entry_is(const Palette& p, int i, int r, int g, int b) {
  EXPECT_EQ(p[3 * i], r) << "entry " << i;
  EXPECT_EQ(p[3 * i + 1], g) << "entry " << i;
  EXPECT_EQ(p[3 * i + 2], b) << "entry " << i;
}

TEST(MapText, ReadingShiftsAndFillsShortFiles) {
  // Components shift right by two bits; text after the third number is ignored; entries after
  // the last line are grey (40, 40, 40).
  const Palette p = parse_map_text(bytes_of("255 0 4\n  8 12 252 a comment\n3 7 11\n"));
  entry_is(p, 0, 63, 0, 1);
  entry_is(p, 1, 2, 3, 63);
  entry_is(p, 2, 0, 1, 2);
  entry_is(p, 3, 40, 40, 40);
  entry_is(p, 255, 40, 40, 40);
}

TEST(MapText, MoreThan256LinesReadUpToLine256) {
  std::string text;
  for (int i = 0; i < 300; ++i) text += std::to_string(i < 256 ? i : 252) + " 0 0\n";
  const Palette p = parse_map_text(bytes_of(text));
  entry_is(p, 255, 63, 0, 0);
  entry_is(p, 100, 25, 0, 0);
}

TEST(MapText, WritingThenReadingGivesThePaletteBack) {
  const Palette p = numbered();
  const std::string text = format_map_text(p, 256);
  EXPECT_EQ(parse_map_text(bytes_of(text)), p);
  // Each line "%3d %3d %3d": 63 is written as 252.
  Palette white{};
  white.fill(63);
  EXPECT_EQ(format_map_text(white, 1), "252 252 252\n");
  EXPECT_EQ(format_map_text(p, 2), "  0  28  56\n 84 112 140\n");
  // A 16-colour mode writes 16 lines.
  const std::string sixteen = format_map_text(p, 16);
  EXPECT_EQ(std::count(sixteen.begin(), sixteen.end(), '\n'), 16);
}

class MapFiles : public test::InTempDir {};

std::vector<std::string> messages;
int record_message(int, std::string_view text) {
  messages.emplace_back(text);
  return 0;
}

TEST_F(MapFiles, WrittenReadAndMissing) {
  const Palette p = numbered();
  ASSERT_TRUE(write_map_file("mine", p, 256));  // ".map" is added
  Palette back{};
  ASSERT_EQ(load_map_file("mine", back), 0);
  EXPECT_EQ(back, p);
  ASSERT_EQ(load_map_file("mine.map", back), 0);
  EXPECT_EQ(back, p);

  messages.clear();
  MessageHandler old = set_message_handler(record_message);
  Palette kept = numbered();
  EXPECT_EQ(load_map_file("nosuchmap", kept), 1);
  set_message_handler(old);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], "Could not load color map nosuchmap.map");
  EXPECT_EQ(kept, numbered());
}

TEST(Ramps, EndsAndMiddlesAsTheirFormulasGive) {
  Palette p = numbered();
  two_colour_ramp(p, RAMP_WHITE, RAMP_BLACK);  // Shift-F1's pair reversed: black to white
  entry_is(p, 0, 0, 0, 0);
  entry_is(p, 1, 0, 0, 0);       // 63 * 1 / 255
  entry_is(p, 128, 31, 31, 31);  // 63 * 128 / 255
  entry_is(p, 255, 63, 63, 63);
  ASSERT_TRUE(function_key_ramp(p, KEY_SHIFT_F1));  // (black, white): white at 1, black at 255
  entry_is(p, 1, 63, 63, 63);
  entry_is(p, 255, 0, 0, 0);
  ASSERT_TRUE(function_key_ramp(p, KEY_CTRL_F1 + 1));  // red, yellow and back
  entry_is(p, 1, 63, 0, 0);
  entry_is(p, 128, 63, 63, 0);
  entry_is(p, 255, 63, 0, 0);
  ASSERT_TRUE(function_key_ramp(p, KEY_ALT_F1));  // blue, green, red
  entry_is(p, 1, 0, 0, 63);
  entry_is(p, 85, 0, 63, 0);
  entry_is(p, 170, 63, 0, 0);
  entry_is(p, 255, 0, 0, 63);
  EXPECT_FALSE(function_key_ramp(p, KEY_F1));
}

TEST(Rotation, ForwardThenBackIsTheStartAndOnlyTheRangeMoves) {
  const Palette start = numbered();
  struct Case {
    int low, high, colors, steps;
  };
  for (Case c : {Case{1, 255, 256, 1}, Case{1, 255, 256, 37}, Case{10, 20, 256, 3},
                 Case{1, 255, 16, 5}, Case{50, 50, 256, 4}}) {
    SCOPED_TRACE(testing::Message() << c.low << ".." << c.high << " of " << c.colors);
    const CycleRange range = cycle_range_for(c.low, c.high, c.colors);
    Palette p = start;
    for (int i = 0; i < 9; ++i) rotate_range(p, range, +1, c.steps);
    for (int i = 0; i < 9; ++i) rotate_range(p, range, -1, c.steps);
    EXPECT_EQ(p, start);
    rotate_range(p, range, +1, 1);
    for (int e = 0; e < 256; ++e) {
      const bool inside = e >= range.low && e <= range.high;
      const int from = !inside ? e : e == range.high ? range.low : e + 1;
      for (int k = 0; k < 3; ++k) EXPECT_EQ(p[3 * e + k], start[3 * from + k]) << "entry " << e;
    }
  }
  // The range is clipped to the mode's colours.
  EXPECT_EQ(cycle_range_for(1, 255, 16).high, 15);
}

TEST(CycleModeKeys, StepsPauseAndDirection) {
  const Palette start = numbered();
  Palette p = start;
  PaletteKeep keep;
  CycleMode mode(256, CycleRange{1, 255}, 1234);
  // n ticks forward and n back give the start palette.
  for (int i = 0; i < 40; ++i) mode.tick(p);
  mode.key('-', p, keep, true);
  EXPECT_EQ(mode.direction(), -1);
  for (int i = 0; i < 40; ++i) mode.tick(p);
  EXPECT_EQ(p, start);
  // The step is at most the range length.
  CycleMode narrow(256, CycleRange{5, 8}, 1);
  narrow.key('7', p, keep, true);
  EXPECT_EQ(narrow.step(), 4);
  narrow.key('3', p, keep, true);
  EXPECT_EQ(narrow.step(), 3);
  // '<' steps once and pauses; an unlisted key pauses; Escape leaves.
  EXPECT_EQ(mode.key('<', p, keep, true), CycleMode::Request::Pause);
  EXPECT_EQ(mode.key('z', p, keep, true), CycleMode::Request::Pause);
  EXPECT_EQ(mode.key(KEY_ESC, p, keep, true), CycleMode::Request::Leave);
  // F-keys set the random level, halved and rounded up with 16 colours.
  mode.key(KEY_F1 + 6, p, keep, true);
  EXPECT_EQ(mode.random_level(), 7);
  CycleMode few(16, cycle_range_for(1, 255, 16), 1);
  few.key(KEY_F1 + 6, p, keep, true);
  EXPECT_EQ(few.random_level(), 4);
  // Component keys raise and lower entries 1 to 255 within 0..63.
  Palette q = start;
  mode.key('R', q, keep, true);
  EXPECT_EQ(q[0], start[0]);
  EXPECT_EQ(q[3], std::min(start[3] + 1, 63));
  mode.key('b', q, keep, true);
  EXPECT_EQ(q[5], std::max(start[5] - 1, 0));
}

TEST(CycleModeRandom, RandomColoursStayWithinTheRange) {
  const Palette start = numbered();
  for (int direction : {1, -1}) {
    Palette p = start;
    PaletteKeep keep;
    CycleMode mode(256, CycleRange{40, 80}, 99);
    mode.key(direction > 0 ? '+' : '-', p, keep, true);
    mode.key(KEY_F10, p, keep, true);
    mode.key('5', p, keep, true);
    for (int i = 0; i < 500; ++i) mode.tick(p);
    bool changed = false;
    for (int e = 0; e < 256; ++e)
      for (int k = 0; k < 3; ++k) {
        if (e < 40 || e > 80) {
          EXPECT_EQ(p[3 * e + k], start[3 * e + k]) << "entry " << e;
        }
        EXPECT_LE(p[3 * e + k], 63);
        changed |= p[3 * e + k] != start[3 * e + k];
      }
    EXPECT_TRUE(changed);
  }
}

TEST(CycleModeRandom, EnterReplacesTheWholeRangeInOneTick) {
  Palette p{};
  PaletteKeep keep;
  CycleMode mode(256, CycleRange{1, 255}, 7);
  mode.key('2', p, keep, true);
  mode.key(KEY_ENTER, p, keep, true);
  EXPECT_GE(mode.random_level(), 1);
  EXPECT_LE(mode.random_level(), 10);
  mode.tick(p);
  EXPECT_EQ(mode.step(), 2);  // the old step resumes
  int untouched = 0;
  for (int e = 1; e < 256; ++e)
    untouched += p[3 * e] == 0 && p[3 * e + 1] == 0 && p[3 * e + 2] == 0;
  EXPECT_LT(untouched, 20);
}

TEST(PaletteStrings, DecodeAsTheKeywordTableDescribes) {
  Settings s;
  ASSERT_EQ(parse_argument(s, "colors=000<3>zzz", PARSE_COMMAND_LINE), 0);
  const Palette& p = s.palette.palette;
  entry_is(p, 0, 0, 0, 0);
  entry_is(p, 1, 16, 16, 16);
  entry_is(p, 2, 32, 32, 32);
  entry_is(p, 3, 47, 47, 47);
  entry_is(p, 4, 63, 63, 63);
  entry_is(p, 5, 40, 40, 40);
  entry_is(p, 255, 40, 40, 40);
  EXPECT_EQ(s.palette.preloaded, 1);
  // Digits, capitals and '_' to 'z' are three ranges of the 6-bit values.
  ASSERT_EQ(parse_argument(s, "colors=09AZ_z", PARSE_COMMAND_LINE), 0);
  entry_is(s.palette.palette, 0, 0, 9, 10);
  entry_is(s.palette.palette, 1, 35, 36, 63);
  // Equal ends copy the component.
  ASSERT_EQ(parse_argument(s, "colors=a0z<2>a9z", PARSE_COMMAND_LINE), 0);
  entry_is(s.palette.palette, 1, 38, 3, 63);
  for (const char* bad :
       {"colors=<3>000", "colors=000<3>", "colors=000<2><2>111", "colors=00", "colors=0!0"}) {
    SCOPED_TRACE(bad);
    EXPECT_LT(parse_argument(s, bad, PARSE_COMMAND_LINE), 0);
  }
}

TEST_F(MapFiles, ColorsAtFileLoadsTheMap) {
  ASSERT_TRUE(write_map_file("blues", numbered(), 256));
  Settings s;
  s.services.load_map_file = load_map_file_service;
  ASSERT_EQ(parse_argument(s, "colors=@blues", PARSE_COMMAND_LINE), 0);
  EXPECT_EQ(s.palette.palette, numbered());
  EXPECT_EQ(s.palette.source, PALETTE_MAP);
  MessageHandler old = set_message_handler(record_message);
  EXPECT_LT(parse_argument(s, "colors=@missing", PARSE_COMMAND_LINE), 0);
  set_message_handler(old);
}

TEST(PaletteEditorModel, SetCopyRampAndUndo) {
  Palette start{};
  PaletteEditor ed(start, 256);
  ed.set_current(10);
  for (int i = 0; i < 70; ++i) ed.key('R');  // capped at 63
  ed.key('G');
  EXPECT_EQ(ed.palette()[30], 63);
  EXPECT_EQ(ed.palette()[31], 1);
  ed.key('m');
  for (int i = 0; i < 10; ++i) ed.key(KEY_RIGHT);
  ed.key('c');  // entry 20 = entry 10
  EXPECT_EQ(ed.palette()[60], 63);
  EXPECT_EQ(ed.palette()[61], 1);
  ed.key('u');
  EXPECT_EQ(ed.palette()[60], 0);
  // A ramp from the marked entry (63, 1, 0) down to this one (0, 0, 0): evenly spaced.
  ed.key('=');
  EXPECT_EQ(ed.palette()[3 * 15], 32);  // halfway, rounded
  EXPECT_EQ(ed.palette()[3 * 11], 57);
  ed.key('u');
  for (int e = 11; e < 20; ++e) EXPECT_EQ(ed.palette()[3 * e], 0);
  EXPECT_EQ(ed.key('s'), PaletteEditor::Result::Save);
  EXPECT_EQ(ed.key(KEY_ESC), PaletteEditor::Result::Leave);
}

}  // namespace
}  // namespace kal
