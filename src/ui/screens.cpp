// Text screens drawn on the display's 80 x 25 text screen.
#include "ui/screens.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "bignum/arb_precision.h"
#include "bignum/bignum.h"
#include "core/image_description.h"
#include "core/image_state.h"
#include "core/keyboard.h"
#include "core/messages.h"
#include "engine/calc.h"
#include "platform/key_codes.h"
#include "types/type_access.h"
#include "video/display.h"

namespace kal {

namespace {

// Builds each text screen in the display's text buffer, then shows it and blocks until a key or
// click arrives. Screens share that one buffer, so each clears it first, and loops that open
// another screen must redraw everything when they get control back. The message box, prompt, form
// and status screen note whether text mode was already on and return to graphics only if it was
// not, which lets them nest inside the menu. The credits screen and the main menu leave text mode
// on. Menu drawing, cursor movement and click tests all work from one list of placed entries.
constexpr uint8_t NORMAL = 0x07, HEADING = 0x0F, BOX = 0x1F, INFO = 0x2F, HIGHLIGHT = 0x70,
                  GREYED = 0x08;

// The loop runs while start is at most the size, so empty text gives one empty line and a trailing
// newline gives an empty last line. "a\nb" moves start from 0 to 2 to 4 and yields two lines.
std::vector<std::string> split_lines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    lines.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// A 15-character title starts at column (80 - 15) / 2 = 32. Text wider than the screen starts at
// column 0 and put_text cuts its right end.
void centred(int row, std::string_view text, uint8_t attr) {
  int col = std::max(0, (TEXT_COLS - static_cast<int>(text.size())) / 2);
  display().put_text(row, col, std::string(text), attr);
}

// Shows the text screen and returns the next key.
int show_and_wait() {
  // Text mode has to be on before present(), which otherwise shows the image frame when the mode
  // draws in memory. Callers finish writing the buffer before they come here.
  display().text_mode();
  display().present();
  return wait_for_key();
}

// A deep view on the status screen, from row `row`: its centre to the view's digits, wrapped
// over a few lines (the corners' doubles all round to the centre's), and its magnification.
// Returns the next free row.
int show_deep_view(DisplayDriver& d, int row) {
  const ImageDescription& im = image_desc;
  const BigLengths l = arb_lengths(im);
  BigFloat cx(l), cy(l), t(l);
  bf_add(cx, arb_value(im, ARB_XMIN), arb_value(im, ARB_XMAX));
  bf_half(cx, cx);
  bf_add(cy, arb_value(im, ARB_YMIN), arb_value(im, ARB_YMAX));
  bf_half(cy, cy);
  // The height is the distance from (xmin, ymax) to (x3rd, y3rd), so it also holds for a rotated
  // or skewed view. Each difference is taken in full precision and only then narrowed, because the
  // corners of a deep view can agree in every digit a long double keeps.
  bf_sub(t, arb_value(im, ARB_XMIN), arb_value(im, ARB_X3RD));
  const long double hx = bf_to_ld(t);
  bf_sub(t, arb_value(im, ARB_YMAX), arb_value(im, ARB_Y3RD));
  const long double height = std::hypot(hx, bf_to_ld(t));
  // Each line has room for 80 - 4 - 12 = 64 characters of the number, so a value shows at most 256
  // characters.
  constexpr int LABEL = 12, WIDTH = TEXT_COLS - 4 - LABEL, LINES = 4;
  auto put_value = [&](const char* label, const BigFloat& v) {
    std::string text = bf_to_text(v, l.decimals, l, BfTextForm::FIXED);
    for (int k = 0; k < LINES && !text.empty(); ++k) {
      std::string part = text.substr(0, WIDTH);
      text.erase(0, part.size());
      // Text left over after the fourth line means this part is a full 64 characters, so its last
      // three can give way to the dots.
      if (k == LINES - 1 && !text.empty()) part.replace(WIDTH - 3, 3, "...");
      // Only the first line carries the label; the later ones are padded to the same 12 columns so
      // that the digits line up.
      std::string line = k == 0 ? label : "";
      line.resize(LABEL, ' ');
      d.put_text(row++, 2, line + part, NORMAL);
    }
  };
  put_value("Centre x:", cx);
  put_value("Centre y:", cy);
  char line[120];
  // A height of 2 counts as magnification 1, and a height of 1e-30 gives 2e+30. A zero height
  // prints 0 instead of dividing by it.
  std::snprintf(line, sizeof line, "Magnification: %.6Lg   Precision: %d digits",
                height > 0 ? 2 / height : 0.0L, l.decimals);
  d.put_text(row++, 2, line, NORMAL);
  return row;
}

}  // namespace

// The cancel flag changes only the prompt: the result is -1 for Escape or a closed window whether
// or not it is set. Lines are cut at 76 characters, not wrapped.
int message_box(int flags, std::string_view text) {
  DisplayDriver& d = display();
  // Read before show_and_wait, which turns text mode on and would hide the earlier state.
  bool was_text = d.in_text_mode();
  d.clear_text_screen();
  auto lines = split_lines(text);
  const uint8_t attr = (flags & STOPMSG_INFO) ? INFO : BOX;
  // One line of text gives (25 - 1 - 3) / 2 = 10, with the prompt two rows below it. The lower
  // bound of 1 keeps the first line of a long text on the screen.
  int row = std::max(1, (TEXT_ROWS - static_cast<int>(lines.size()) - 3) / 2);
  for (const std::string& line : lines) d.put_text(row++, 2, line.substr(0, TEXT_COLS - 4), attr);
  centred(row + 1,
          (flags & STOPMSG_CANCEL) ? "Escape to cancel, any other key to continue..."
                                   : "Any key to continue...",
          NORMAL);
  int key = show_and_wait();
  if (!was_text) {
    // graphics_mode only changes a flag, so present() is needed to bring the image back.
    d.graphics_mode();
    d.present();
  }
  // Closing the window cancels as Escape does.
  return key == KEY_ESC || key == KEY_QUIT ? -1 : 0;
}

bool credits_screen() {
  DisplayDriver& d = display();
  d.clear_text_screen();
  centred(6, "K A L E I D O N", HEADING);
  centred(8, "a fractal generator", NORMAL);
  centred(10, "Escape-time fractals, formulas, attractors and more,", NORMAL);
  centred(11, "computed, explored and saved with their full description.", NORMAL);
  centred(20, "Press ENTER for main menu, F1 for help.", HIGHLIGHT);
  const int key = show_and_wait();
  // A closed window and a key of 0 end the program as Escape does. Any other key goes on, and the
  // caller is not told which it was.
  return key != KEY_ESC && key != KEY_QUIT && key != 0;
}

namespace {

// The text points at string literals, so entries can be copied out of the temporary groups and
// stay valid. The key is what the main menu acts on or returns, and KEY_ENTER also marks the
// entries that need an image.
struct MenuEntry {
  const char* text;
  int key;
  bool available = true;
};
struct MenuGroup {
  const char* heading;
  std::vector<MenuEntry> entries;
};

// The main menu's two columns of headed entries. Commands whose subsystem the program does not
// have are shown greyed and cannot be chosen.
std::vector<MenuGroup> menu_column(int column) {
  // With an image shown this column fills rows 2 to 24, so one more entry here would fall off the
  // 25-row screen.
  if (column == 0)
    return {{"      CURRENT IMAGE         ",
             {{"continue calculation", KEY_ENTER},
              {"info about image      <tab>", KEY_TAB},
              {"orbits window          <o>", 'o', false},
              {"return to prior image  <h>", 'h'},
              {"reverse thru history <ctl-h>", ctrl_key('h')}}},
            {"      NEW IMAGE             ",
             {{"select video mode...  <del>", KEY_DELETE},
              {"select fractal type    <t>", 't'},
              {"toggle to/from julia <space>", KEY_SPACE},
              {"toggle to/from inverse <j>", 'j'},
              {"return to image", KEY_ENTER}}},
            {"      OPTIONS                ",
             {{"basic options...       <x>", 'x'},
              {"extended options...    <y>", 'y'},
              {"type-specific parms... <z>", 'z'},
              {"view window options... <v>", 'v'},
              {"fractal 3D parms...    <i>", 'i', false},
              {"browse parms...      <ctl-b>", ctrl_key('b')},
              {"evolver parms...     <ctl-e>", ctrl_key('e')},
              {"sound parms...       <ctl-f>", ctrl_key('f')}}}};
  // This column ends at row 21, which leaves the last two rows free for the menu's key hints.
  return {{"        FILE                  ",
           {{"run saved command set... <@>", '@'},
            {"save image to file       <s>", 's'},
            {"load image from file...  <r>", 'r'},
            {"3d transform from file...<3>", '3', false},
            {"3d overlay from file.....<#>", '#', false},
            {"save current parameters..<b>", 'b'},
            {"print image              <p>", 'p', false},
            {"give command string      <g>", 'g'},
            {"shell to dos             <d>", 'd'},
            {"make starfield           <a>", 'a', false},
            {"stereogram             <ctl-s>", ctrl_key('s'), false},
            {"ant automaton          <ctl-a>", ctrl_key('a')},
            {"restart Kaleidon        <ins> ", KEY_INSERT},
            {"quit Kaleidon           <esc>", KEY_ESC}}},
          {"       COLORS                 ",
           {{"color cycling mode       <c>", 'c'},
            {"rotate palette      <+>, <->", '+'},
            {"palette editing mode     <e>", 'e'}}}};
}

// Row and column are text cells, used alike for drawing, for jumping between columns and for
// finding the entry under a click.
struct PlacedEntry {
  MenuEntry entry;
  int row, col;
};

// Entries come out column by column from top to bottom, which is the order the cursor walks.
// Headings are appended only when a list is passed.
std::vector<PlacedEntry> place_menu(bool image_shown,
                                    std::vector<std::pair<int, std::string>>* headings) {
  std::vector<PlacedEntry> placed;
  for (int column = 0; column < 2; ++column) {
    const int col = column == 0 ? 2 : 42;
    int row = 2;
    for (const MenuGroup& g : menu_column(column)) {
      // Row and column are packed into one number: row 9, column 2 becomes 902, and the menu takes
      // it apart with / 100 and % 100. This works while columns stay below 100.
      if (headings != nullptr) headings->push_back({row * 100 + col, g.heading});
      ++row;
      for (const MenuEntry& e : g.entries) {
        // Without an image there is nothing to continue or return to.
        if (!image_shown && e.key == KEY_ENTER) continue;
        // The row advances only for an entry that is placed, so skipped ones leave no gap.
        placed.push_back({e, row++, col});
      }
      ++row;
    }
  }
  return placed;
}

}  // namespace

std::vector<MainMenuItem> main_menu_items(bool image_shown) {
  std::vector<MainMenuItem> items;
  for (const PlacedEntry& p : place_menu(image_shown, nullptr))
    items.push_back({p.entry.text, p.entry.key, p.entry.available});
  return items;
}

int main_menu(bool image_shown) {
  const std::vector<PlacedEntry> placed = place_menu(image_shown, nullptr);
  std::vector<std::pair<int, std::string>> headings;
  // The same image_shown must go to both passes, or the headings would not match the rows of the
  // entries.
  place_menu(image_shown, &headings);
  const int count = static_cast<int>(placed.size());
  // The cursor starts on the first entry that can be chosen ("continue calculation" with an
  // image, "select video mode" without).
  int current = 0;
  while (current < count && !placed[static_cast<size_t>(current)].entry.available) ++current;
  // The search begins one step beyond `from` and passes over greyed entries. Home can therefore
  // pass -1 and End can pass count, and at either end of the list the cursor stays where it is.
  auto move = [&](int from, int step) {
    for (int i = from + step; i >= 0 && i < count; i += step)
      if (placed[static_cast<size_t>(i)].entry.available) return i;
    return from;
  };
  // Picks the available entry of the other column on the nearest row; on a tie the strict
  // comparison keeps the upper one. With an image shown, going right from row 13 meets a greyed
  // entry there and lands on row 14.
  auto other_column = [&](int from) {
    const PlacedEntry& here = placed[static_cast<size_t>(from)];
    int best = from, best_distance = 1 << 30;
    for (int i = 0; i < count; ++i) {
      const PlacedEntry& p = placed[static_cast<size_t>(i)];
      if (p.col == here.col || !p.entry.available) continue;
      const int distance = std::abs(p.row - here.row);
      if (distance < best_distance) best = i, best_distance = distance;
    }
    return best;
  };
  for (;;) {
    DisplayDriver& d = display();
    // Redrawn on every pass, because the status screen and the exit question overwrite the same
    // buffer.
    d.clear_text_screen();
    centred(0, "KALEIDON main menu", HEADING);
    for (const auto& [at, text] : headings) d.put_text(at / 100, at % 100, text, HEADING);
    for (int i = 0; i < count; ++i) {
      const PlacedEntry& p = placed[static_cast<size_t>(i)];
      const uint8_t attr = !p.entry.available ? GREYED : i == current ? HIGHLIGHT : NORMAL;
      d.put_text(p.row, p.col, p.entry.text, attr);
    }
    // Below the right column, which is shorter: the left one reaches the last line.
    d.put_text(TEXT_ROWS - 2, 42, "Arrows and Enter, or an entry's key;", NORMAL);
    d.put_text(TEXT_ROWS - 1, 42, "F1 for help", NORMAL);
    d.text_mode();
    d.present();
    int text_row = -1, text_col = -1;
    int key = wait_for_key_or_click(text_row, text_col);
    if (key == KEY_CLICK) {
      // A click on an entry that can be chosen chooses it.
      key = 0;
      for (int i = 0; i < count; ++i) {
        const PlacedEntry& p = placed[static_cast<size_t>(i)];
        const int width = static_cast<int>(std::string_view(p.entry.text).size());
        if (p.entry.available && p.row == text_row && text_col >= p.col &&
            text_col < p.col + width) {
          // The click moves the cursor and then poses as Enter, so it takes the same path as a
          // choice from the keyboard.
          current = i;
          key = KEY_ENTER;
        }
      }
      if (key == 0) continue;
    }
    // In this switch, continue redraws the menu and waits again, while break goes on to the Tab
    // and Escape handling below.
    switch (key) {
      case KEY_UP:
        current = move(current, -1);
        continue;
      case KEY_DOWN:
        current = move(current, +1);
        continue;
      case KEY_LEFT:
      case KEY_RIGHT:
        current = other_column(current);
        continue;
      case KEY_HOME:
      case KEY_PAGE_UP:
        current = move(-1, +1);
        continue;
      case KEY_END:
      case KEY_PAGE_DOWN:
        current = move(count, -1);
        continue;
      case KEY_F1:
        help_screen(HelpTopic::MAIN_MENU);
        continue;
      case KEY_ENTER:
      case KEY_KEYPAD_ENTER:
        if (current < count) {
          // The entry's own key takes over, so choosing the info entry opens the status screen and
          // choosing quit asks the exit question, just as typing those keys does.
          key = placed[static_cast<size_t>(current)].entry.key;
          if (key == KEY_ENTER) return key;
        }
        break;
      default:
        break;
    }
    if (key == KEY_TAB) {
      status_screen();
      continue;
    }
    // Typed keys are not matched against the entries: the caller also receives keys that no entry
    // has, and 'o' although its entry is greyed.
    if (key != KEY_ESC) return key;
    if (run_settings.exit_no_ask) return ESCAPE_CONFIRMED;
    d.clear_text_screen();
    d.put_text(12, 20, "Exit from Kaleidon (y/n)? y", HEADING);
    int answer = show_and_wait();
    // Enter accepts the "y" already shown, and a closed window or a key of 0 counts as yes. Other
    // keys, Escape among them, return to the menu.
    if (answer == 'y' || answer == 'Y' || answer == KEY_ENTER || answer == 0 || answer == KEY_QUIT)
      return ESCAPE_CONFIRMED;
  }
}

// The text passed in is the starting value and is edited in place, so after a cancel it still
// holds what was typed. The maximum length limits typing only and does not shorten a longer
// starting text.
bool prompt_line(std::string_view heading, std::string& text, size_t max_length) {
  DisplayDriver& d = display();
  bool was_text = d.in_text_mode();
  for (;;) {
    d.clear_text_screen();
    d.put_text(10, 2, std::string(heading), HEADING);
    d.put_text(12, 2, text + "_", HIGHLIGHT);
    d.put_text(14, 2, "Enter to accept, Escape to cancel", NORMAL);
    int key = show_and_wait();
    if (key == KEY_ESC || key == 0 || key == KEY_QUIT) {
      if (!was_text) d.graphics_mode();
      return false;
    }
    if (key == KEY_ENTER || key == KEY_KEYPAD_ENTER) break;
    if (key == KEY_BACKSPACE) {
      if (!text.empty()) text.pop_back();
    } else if (key >= 32 && key < 127 && text.size() < max_length) {
      // Only printable ASCII, 32 to 126, gets here, so the narrowing to char loses nothing.
      text.push_back(static_cast<char>(key));
    }
  }
  if (!was_text) d.graphics_mode();
  return true;
}

// With no exit keys the full form can end only by accepting or cancelling, so the key it reports
// is dropped.
bool form_dialog(std::string_view heading, std::vector<FormField>& fields) {
  int exit_key = 0;
  return form_dialog(heading, fields, {}, exit_key);
}

bool form_dialog(std::string_view heading, std::vector<FormField>& fields,
                 std::span<const int> exit_keys, int& exit_key) {
  // Cleared first, so that on a false result the caller can tell Escape (0) from one of its exit
  // keys.
  exit_key = 0;
  DisplayDriver& d = display();
  const bool was_text = d.in_text_mode();
  auto editable = [&](size_t i) { return fields[i].kind != FormField::NOTE; };
  // Stays equal to fields.size() when there is nothing but notes; the editing code below checks
  // for that before it uses the index.
  size_t current = 0;
  while (current < fields.size() && !editable(current)) ++current;
  bool accepted = false;
  size_t label_width = 22;
  // The values start after the longest label, so that no label is cut.
  for (const FormField& f : fields) {
    // Any field may ask for a wider label column, notes included, but the label text of a note
    // does not count because it runs across the whole line.
    label_width = std::max(label_width, f.label_width);
    if (f.kind != FormField::NOTE) label_width = std::max(label_width, f.label.size() + 1);
  }
  // The cap of 50 puts the values at column 53 at the latest and leaves them 25 characters. At the
  // minimum of 22 they start at column 25 and have 53.
  label_width = std::min<size_t>(label_width, TEXT_COLS - 30);
  const int value_col = static_cast<int>(label_width) + 3;
  for (;;) {
    d.clear_text_screen();
    centred(1, heading, HEADING);
    int row = 3;
    // Field i is drawn on row 3 + i; the click handling below relies on this to turn a row back
    // into an index.
    for (size_t i = 0; i < fields.size() && row < TEXT_ROWS - 2; ++i, ++row) {
      const FormField& f = fields[i];
      if (f.kind == FormField::NOTE) {
        d.put_text(row, 2, f.label.substr(0, TEXT_COLS - 4), NORMAL);
        continue;
      }
      d.put_text(row, 2, f.label.substr(0, label_width), NORMAL);
      std::string shown = f.value + (i == current ? "_" : "");
      const size_t room = TEXT_COLS - 2 - static_cast<size_t>(value_col);
      // Keeps the tail, so the cursor and the last characters typed stay visible. With room for
      // 53, a 56-character value plus its cursor loses its first 4.
      if (shown.size() > room) shown = shown.substr(shown.size() - room);
      d.put_text(row, value_col, shown, i == current ? HIGHLIGHT : BOX);
    }
    d.put_text(TEXT_ROWS - 1, 2, "Up/Down to move, Enter to accept, Escape to cancel", NORMAL);
    d.text_mode();
    d.present();
    int text_row = -1, text_col = -1;
    const int key = wait_for_key_or_click(text_row, text_col);
    if (key == KEY_CLICK) {
      // A click on a field makes it the current one.
      const size_t clicked = static_cast<size_t>(text_row - 3);
      if (text_row >= 3 && clicked < fields.size() && editable(clicked)) current = clicked;
      continue;
    }
    if (key == KEY_ESC || key == 0 || key == KEY_QUIT) break;
    if (key == KEY_ENTER || key == KEY_KEYPAD_ENTER) {
      accepted = true;
      break;
    }
    // Tested after Escape and Enter, which therefore keep their own meaning even if listed, and
    // before editing, so that a printable exit key is not typed into the field.
    if (std::find(exit_keys.begin(), exit_keys.end(), key) != exit_keys.end()) {
      exit_key = key;
      break;
    }
    // Without an editable field there is nothing to edit or move to, and an empty form would make
    // the moves below take a remainder by zero.
    if (current >= fields.size()) continue;
    FormField& f = fields[current];
    if (key == KEY_DOWN || key == KEY_TAB) {
      size_t next = current;
      // Walks round the form past the notes and stops on returning to the start, so a lone
      // editable field keeps the cursor.
      do next = (next + 1) % fields.size();
      while (!editable(next) && next != current);
      current = next;
    } else if (key == KEY_UP) {
      size_t next = current;
      // Adding the size before subtracting 1 keeps the unsigned index from going below zero: from
      // field 0 of 3 it gives 2.
      do next = (next + fields.size() - 1) % fields.size();
      while (!editable(next) && next != current);
      current = next;
    } else if (key == KEY_BACKSPACE) {
      if (!f.value.empty()) f.value.pop_back();
    } else if (key >= 32 && key < 127 && f.value.size() < f.max_length) {
      const char c = static_cast<char>(key);
      // An integer field takes digits, and a minus only as its first character. It can still be
      // accepted empty or as a bare "-", and its range is not checked, so the caller has to handle
      // those.
      if (f.kind != FormField::INTEGER || (c >= '0' && c <= '9') || (c == '-' && f.value.empty()))
        f.value.push_back(c);
    }
  }
  if (!was_text) {
    d.graphics_mode();
    d.present();
  }
  return accepted;
}

// Any key other than Escape or closing the window counts as Continue.
bool confirm_box(std::string_view text) {
  return message_box(STOPMSG_CANCEL, text) == 0;
}

void status_screen() {
  // Indexed directly by calc_state, so the order of these texts must follow its values 0 to 4.
  static const char* const STATES[] = {"Parms chgd since generated", "Still being generated",
                                       "Interrupted, resumable", "Interrupted, non-resumable",
                                       "Image completed"};
  DisplayDriver& d = display();
  bool was_text = d.in_text_mode();
  d.clear_text_screen();
  const char* name = engine_type(image_desc.fractal_type).name;
  // A leading '*' in the stored name is not shown.
  if (name != nullptr && name[0] == '*') ++name;
  char line[160];
  std::snprintf(line, sizeof line, "Fractal type: %s", name != nullptr ? name : "");
  d.put_text(1, 2, line, HEADING);
  int state = scan_state.calc_state;
  // A state outside the table leaves the line blank instead of reading past its end.
  if (state >= 0 && state <= 4) d.put_text(2, 2, STATES[state], NORMAL);
  int row = 4;
  // In a deep view the corners can be equal as doubles, so its centre is printed from the big
  // numbers instead. That takes a varying number of lines, which is why the rows below count from
  // the returned one.
  if (image_desc.arb_precision != 0 && arb_view_valid(image_desc.arb_view)) {
    row = show_deep_view(d, row);
  } else {
    std::snprintf(line, sizeof line, "Corners:  %.16g  %.16g", image_desc.xmin, image_desc.ymax);
    d.put_text(row++, 2, line, NORMAL);
    std::snprintf(line, sizeof line, "          %.16g  %.16g", image_desc.xmax, image_desc.ymin);
    d.put_text(row++, 2, line, NORMAL);
  }
  // The time is kept in hundredths of a second: 12345 prints as 123.45, and the two-digit padding
  // makes 5 print as 0.05.
  std::snprintf(line, sizeof line, "Iteration maximum: %ld   Calculation time: %ld.%02ld s",
                static_cast<long>(image_desc.max_iter),
                static_cast<long>(scan_state.calc_time / 100),
                static_cast<long>(scan_state.calc_time % 100));
  d.put_text(row + 1, 2, line, NORMAL);
  std::snprintf(line, sizeof line, "Working on block (y,x) [%d,%d]...[%d,%d], row %d",
                scan_state.yy_start, scan_state.xx_start, scan_state.yy_stop, scan_state.xx_stop,
                scan_state.cur_row);
  d.put_text(row + 3, 2, line, NORMAL);
  show_and_wait();
  if (!was_text) {
    d.graphics_mode();
    d.present();
  }
}

}  // namespace kal
