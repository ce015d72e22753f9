// The file and entry choosers, driven by injected keys: a saved image found through a
// subdirectory and loaded, a parameter entry chosen and run (the same image as the command line
// gives), and the masks and entry comments they show.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/main_loop.h"
#include "core/image_state.h"
#include "core/keyboard.h"
#include "core/scan_state.h"
#include "engine/calc.h"
#include "params/params.h"
#include "platform/files.h"
#include "platform/key_codes.h"
#include "program_fixture.h"
#include "ui/screens.h"
#include "video/display.h"

namespace kal {
namespace {

namespace fs = std::filesystem;

// Keys that are given only to a wait for a key, never to the look at the keyboard between
// pixels: each screen gets its keys and no calculation is interrupted.
class KeysAtWaits : public ScriptedInput {
 public:
  bool poll(InputEvent&) override { return false; }
  bool wait(InputEvent& event, int) override { return ScriptedInput::poll(event); }
};

void push_text(ScriptedInput& keys, const std::string& text) {
  for (char c : text) keys.push_key(c);
}

void push_end(ScriptedInput& keys) {
  keys.push_key(KEY_ESC);
  keys.push_key(KEY_ESC);
  keys.push_key('y');
}

TEST(MaskMatches, StarsQuestionMarksAndCase) {
  struct Case {
    const char* mask;
    const char* name;
    bool matches;
  };
  constexpr Case CASES[] = {
      {"*.gif", "m.gif", true},
      {"*.gif", "M.GIF", true},
      {"*.gif", "m.gif.txt", false},
      {"*.gif", ".gif", true},
      {"*", "anything", true},
      {"a?c", "abc", true},
      {"a?c", "ac", false},
      {"*a*b", "xxaxxb", true},
      {"*a*b", "xxaxxbx", false},
      {"kal*.par", "kaleidon.par", true},
      {"", "", true},
      {"", "x", false},
  };
  for (const Case& c : CASES)
    EXPECT_EQ(mask_matches(c.mask, c.name), c.matches) << c.mask << " " << c.name;
}

TEST(EntryChoices, NamesWithTheirComments) {
  const std::string text =
      "; a file comment\n"
      "first {   ; On the brace line  \n  type=mandel\n}\n"
      "second (mandel) {\n  ; On the next line\n  ; and another\n  maxiter=60\n}\n"
      "third { type=julia }  ; after the entry, not its comment\n"
      "fourth {\n  type=julia\n  ; too late to count\n}\n";
  EntryFile file;
  file.bytes.assign(text.begin(), text.end());
  std::vector<EntryListItem> list;
  ASSERT_EQ(list_entries(file, &list, ""), 4);
  const auto choices = entry_choices(file.bytes, list);
  ASSERT_EQ(choices.size(), 4u);
  const char* const expected[][2] = {{"first", "On the brace line"},
                                     {"second", "On the next line"},
                                     {"third", ""},
                                     {"fourth", ""}};
  for (size_t i = 0; i < choices.size(); ++i) {
    EXPECT_EQ(choices[i].name, expected[i][0]);
    EXPECT_EQ(choices[i].comment, expected[i][1]) << choices[i].name;
  }
}

const char* const START[] = {"kaleidon", "type=mandel", "video=F3", "passes=1", "maxiter=60"};

using Choosers = InTempDir;

// 'r': the chooser opens a subdirectory typed by name, the cursor starts on its first GIF
// (the text file beside it is not listed), Enter loads it in the mode the restore offers
// first: the picture of the saved image.
TEST_F(Choosers, FileChooserOpensADirectoryAndLoadsTheImage) {
  const char* const batch[] = {"kaleidon", "type=julia", "params=0.3/0.6", "video=F3",
                               "passes=1", "maxiter=60", "batch=yes",      "savename=sub/pic"};
  fs::create_directory("sub");
  ASSERT_EQ(run_kaleidon(8, batch, ProgramIo{}), 0);
  const std::vector<uint8_t> saved = display().frame();
  std::ofstream("sub/notes.txt") << "not an image\n";

  // From an image on the screen, and from the main menu of a start without one (after the
  // credits screen).
  const char* const bare[] = {"kaleidon"};
  for (const bool with_image : {true, false}) {
    SCOPED_TRACE(with_image ? "from an image" : "from the first menu");
    KeysAtWaits keys;
    if (!with_image) keys.push_key(KEY_ENTER);
    keys.push_key('r');
    push_text(keys, "sub");
    keys.push_key(KEY_ENTER);
    keys.push_key(KEY_ENTER);  // the mode the image was saved in, at the top of the mode list
    keys.push_key(KEY_ENTER);
    push_end(keys);
    ProgramIo io;
    io.keys = &keys;
    EXPECT_EQ(with_image ? run_kaleidon(5, START, io) : run_kaleidon(1, bare, io), 0);
    EXPECT_TRUE(keys.empty());
    EXPECT_EQ(std::string(param_files.image_to_load.data()), "./sub/pic.gif");
    EXPECT_EQ(image_desc.fractal_type, 1);  // julia
    EXPECT_TRUE(display().frame() == saved);
  }
}

// '@': a parameter file typed in the file chooser, its second entry chosen: the image is the
// one the command line's @file/entry gives.
TEST_F(Choosers, EntryChooserRunsTheChosenEntry) {
  std::ofstream("test.par") << "first { ; the whole set\n  type=mandel maxiter=30\n}\n"
                               "second {\n  ; a Julia set\n  type=julia params=0.3/0.6\n"
                               "  corners=-1.5/1.5/-1/1 maxiter=70 passes=1\n}\n";
  const char* const batch[] = {"kaleidon", "@test.par/second", "video=F3", "batch=yes",
                               "savename=reference"};
  ASSERT_EQ(run_kaleidon(5, batch, ProgramIo{}), 0);
  const std::vector<uint8_t> reference = display().frame();

  // The entry is chosen with the cursor and Enter, or with a click on its line (the list's
  // second line is the sixth row of the text screen).
  InputEvent click{InputEvent::Kind::MouseButton};
  click.buttons = 1;
  click.text_row = 5;
  click.text_col = 10;
  for (const bool by_click : {false, true}) {
    SCOPED_TRACE(by_click ? "click" : "arrow and Enter");
    KeysAtWaits keys;
    keys.push_key('@');
    push_text(keys, "test.par");
    keys.push_key(KEY_ENTER);
    if (by_click) {
      keys.push(click);
    } else {
      keys.push_key(KEY_DOWN);
      keys.push_key(KEY_ENTER);
    }
    push_end(keys);
    ProgramIo io;
    io.keys = &keys;
    EXPECT_EQ(run_kaleidon(5, START, io), 0);
    EXPECT_TRUE(keys.empty());
    EXPECT_EQ(image_desc.max_iter, 70);
    EXPECT_EQ(scan_state.calc_state, CALC_COMPLETED);
    EXPECT_TRUE(display().frame() == reference);
  }
}

}  // namespace
}  // namespace kal

namespace kal {
namespace {

InputEvent click_at(int row, int col) {
  InputEvent click{InputEvent::Kind::MouseButton};
  click.buttons = 1;
  click.text_row = row;
  click.text_col = col;
  return click;
}

// 't' with the formula type: the file chooser, then the entry chooser of the formula file; the
// image is the one the command line's formulafile= and formulaname= give.
TEST_F(Choosers, FormulaTypeChoosesItsFileAndEntry) {
  const std::string frm = std::string(KALEIDON_DATA) + "/kaleidon.frm";
  const std::string file_arg = "formulafile=" + frm;
  const char* const batch[] = {"kaleidon",          "type=formula", file_arg.c_str(),
                               "formulaname=Cubic", "video=F3",     "passes=1",
                               "maxiter=60",        "batch=yes",    "savename=reference"};
  ASSERT_EQ(run_kaleidon(9, batch, ProgramIo{}), 0);
  const std::vector<uint8_t> reference = display().frame();

  KeysAtWaits keys;
  keys.push_key('t');
  push_text(keys, "formula");
  keys.push_key(KEY_ENTER);
  push_text(keys, frm);
  keys.push_key(KEY_ENTER);
  push_text(keys, "cub");  // the entry chooser finds "Cubic" by its first letters
  keys.push_key(KEY_ENTER);
  push_end(keys);
  ProgramIo io;
  io.keys = &keys;
  EXPECT_EQ(run_kaleidon(5, START, io), 0);
  EXPECT_TRUE(keys.empty());
  EXPECT_EQ(std::string(image_desc.formula_name.data()), "Cubic");
  EXPECT_EQ(std::string(image_desc.formula_file.data()), frm);
  EXPECT_TRUE(display().frame() == reference);
}

// Clicks in the main menu and a form: a click on "basic options" opens the form, a click on its
// iteration field makes it current; a click on a heading or a blank does nothing.
TEST_F(Choosers, ClicksChooseMenuEntriesAndFormFields) {
  KeysAtWaits keys;
  keys.push_key(KEY_ESC);
  keys.push(click_at(2, 5));    // the heading "CURRENT IMAGE"
  keys.push(click_at(17, 60));  // beside the entries of the left column, under the right one's
  keys.push(click_at(17, 5));   // "basic options...       <x>"
  keys.push(click_at(5, 30));   // the third field, "Maximum iterations"
  keys.push_key(KEY_BACKSPACE);
  keys.push_key(KEY_BACKSPACE);
  push_text(keys, "90");
  keys.push_key(KEY_ENTER);
  push_end(keys);
  ProgramIo io;
  io.keys = &keys;
  EXPECT_EQ(run_kaleidon(5, START, io), 0);
  EXPECT_TRUE(keys.empty());
  EXPECT_EQ(image_desc.max_iter, 90);
}

}  // namespace
}  // namespace kal
