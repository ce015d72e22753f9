// The help screens: what the keys of each screen do, and the command-line keywords in short.
#include <string>
#include <vector>

#include "core/keyboard.h"
#include "params/params.h"
#include "platform/key_codes.h"
#include "ui/screens.h"
#include "video/display.h"

namespace kal {

namespace {

// Shows a scrollable text page that explains the keys of the screen it was called from, followed
// by the command-line keywords. The topic selects one of the fixed key texts, the keyword summary
// is added from keyword_help_text, and the result is split into lines. A loop then draws one
// window of those lines, waits for a key and moves the window or leaves. The display returns to
// graphics mode at the end if it was there at the start.
const char* const IMAGE_KEYS =
    "Keys while an image is shown\n"
    "\n"
    "  Escape, m      the main menu (Escape there asks whether to quit)\n"
    "  Tab            the status of the image, without interrupting it\n"
    "  Enter          go on with an interrupted calculation\n"
    "  t              choose a fractal type and its parameters\n"
    "  x  y  z  v     basic, extended, type and view-window options\n"
    "  f              floating point on or off\n"
    "  space  j       the Julia form of a Mandelbrot type and back; the inverse Julia type\n"
    "  h  Ctrl-H      back and forward through the images of this run\n"
    "  PageUp/Down    the zoom box: smaller and larger; arrows move it, Enter zooms\n"
    "  c  +  -  e     colour cycling, rotating the palette, the palette editor\n"
    "  s  b           save the image; save its parameters as an entry of a parameter file\n"
    "  r  @           load an image; run an entry of a parameter file\n"
    "  g              type keywords, as on the command line (maxiter=500 corners=...)\n"
    "  Ctrl-X/Y/Z     mirror the image left-right, top-bottom, both\n"
    "  Alt-1..Alt-7   the evolver: a grid of variants (arrows, Enter breeds); Ctrl-E options\n"
    "  F2..F10, shifted, Ctrl and Alt F-keys   the video modes; Delete lists them\n"
    "  d              your shell; Insert restarts; Ctrl-A the ant automaton\n";

// Each line break in these texts makes one screen row. Rows longer than TEXT_COLS are cut when
// drawn, not wrapped, so new text has to be broken by hand.
const char* const MENU_KEYS =
    "The main menu\n"
    "\n"
    "  Up, Down       move the highlight; Left, Right to the other column\n"
    "  Home, End      the first and the last entry\n"
    "  Enter          choose the highlighted entry\n"
    "  a key          the entry whose key is shown beside it (<t>, <x>, ...)\n"
    "  Escape         quit, after asking\n"
    "Greyed entries are commands this program does not have.\n";

const char* const FORM_KEYS =
    "Forms and prompts\n"
    "\n"
    "  Up, Down, Tab  move between the fields\n"
    "  typing         edits the field; Backspace deletes\n"
    "  Enter          accept every field\n"
    "  Escape         leave without changing anything\n";

// Also the text for any topic that help_screen does not name in its selection, such as TYPE_LIST,
// which the type list passes.
const char* const LIST_KEYS =
    "Lists and choosers\n"
    "\n"
    "  Up, Down, PageUp, PageDown, Home, End   move through the list\n"
    "  typing         jump to the first entry that starts with what was typed\n"
    "  Enter          choose; Escape goes back; a click on a line chooses it\n"
    "In the file chooser a name ending in / is a directory: Enter opens it. Type a file\n"
    "name, a directory, or a mask such as *.gif to list other files.\n"
    "In the video-mode list a shifted function key (SF1 to AF10) gives the mode under the\n"
    "cursor that key, and - takes it away (not for the keys F1 to F10); leaving the list\n"
    "then asks whether to save the new keys into kaleidon.cfg.\n";

// Splits at line breaks and keeps blank lines in the middle; a final break adds no empty line.
// "a\n\nb\n" gives "a", "" and "b", and an empty text gives nothing.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    // A last line without a break runs to the end of the text; start then passes the size and the
    // loop ends.
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

}  // namespace

// Blocks until a key that does not scroll is pressed.
void help_screen(HelpTopic topic) {
  const char* keys = topic == HelpTopic::IMAGE       ? IMAGE_KEYS
                     : topic == HelpTopic::MAIN_MENU ? MENU_KEYS
                     : topic == HelpTopic::FORM      ? FORM_KEYS
                                                     : LIST_KEYS;
  std::vector<std::string> lines = lines_of(keys);
  lines.push_back("");
  lines.push_back("Command-line keywords (kaleidon keyword=value ...)");
  lines.push_back("");
  for (const std::string& l : lines_of(keyword_help_text())) lines.push_back("  " + l);
  DisplayDriver& d = display();
  // Has to be asked before the loop switches to text mode, or the caller's mode would be lost.
  const bool was_text = d.in_text_mode();
  // Three rows are not available for text: the title, the footer and the blank row above the
  // footer. With 25 rows, a page is 22 lines.
  const int page = TEXT_ROWS - 3;
  int first = 0;
  for (;;) {
    d.clear_text_screen();
    d.put_text(0, 2, "Kaleidon help", 0x0F);
    // Line first + r goes to row r + 1, below the title. The second condition ends the loop early
    // when the text is shorter than a page.
    for (int r = 0; r < page && first + r < static_cast<int>(lines.size()); ++r)
      d.put_text(r + 1, 0, lines[static_cast<size_t>(first + r)].substr(0, TEXT_COLS), 0x07);
    d.put_text(TEXT_ROWS - 1, 2, "PageUp/PageDown for more, Escape to return", 0x70);
    d.text_mode();
    d.present();
    const int key = wait_for_key();
    // The highest permitted first line, which puts the end of the text on the bottom row: 50 lines
    // with a page of 22 give 28. Text that fits on one page gives 0, so scrolling has no effect.
    const int last = std::max(0, static_cast<int>(lines.size()) - page);
    // Down moves one line, Page Down and space a full page; min stops the window at last.
    if (key == KEY_PAGE_DOWN || key == KEY_DOWN || key == KEY_SPACE)
      first = std::min(last, first + (key == KEY_DOWN ? 1 : page));
    else if (key == KEY_PAGE_UP || key == KEY_UP)
      first = std::max(0, first - (key == KEY_UP ? 1 : page));
    else if (key == KEY_HOME)
      first = 0;
    else if (key == KEY_END)
      first = last;
    else
      break;
  }
  // A caller already in text mode gets no redraw here and has to paint its own screen again, as
  // the type list does at the top of its loop.
  if (!was_text) {
    d.graphics_mode();
    d.present();
  }
}

}  // namespace kal
