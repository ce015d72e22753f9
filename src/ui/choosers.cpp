// The choosers: a list screen that the cursor keys, typing and the mouse drive, the file
// chooser (a directory's files that match a mask, its subdirectories, a typed name), the entry
// chooser (the entries of an entry file with their comments) and the video-mode list.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "core/keyboard.h"
#include "core/messages.h"
#include "params/params.h"
#include "platform/files.h"
#include "platform/key_codes.h"
#include "ui/screens.h"
#include "video/display.h"
#include "video/video_table.h"

namespace kal {

namespace {

constexpr uint8_t NORMAL = 0x07, HEADING = 0x0F, HIGHLIGHT = 0x70, FIELD = 0x1F;
constexpr int FIRST_ROW = 4;                          // the first line of the list
// Of the seven rows taken off, four lie above the list and three below it: a blank row, the footer
// and the key help. A text screen of 25 rows would leave 18 list lines.
constexpr int LIST_ROWS = TEXT_ROWS - FIRST_ROW - 3;  // lines of the list on one screen

}  // namespace

// Redraws the whole screen, waits for one key and handles it, until a key comes that the caller
// must see. The result is that key, with current as the chosen line. Enter also comes back from an
// empty list with current at 0, so a caller must check for lines before it uses the index. With
// typed null there is no input field, and printable keys go back to the caller too.
int list_screen(const ListScreen& screen, int& current, std::string* typed, HelpTopic help) {
  DisplayDriver& d = display();
  const int count = static_cast<int>(screen.lines.size());
  for (;;) {
    current = count == 0 ? 0 : std::clamp(current, 0, count - 1);
    const int top = std::clamp(current - LIST_ROWS / 2, 0, std::max(0, count - LIST_ROWS));
    d.clear_text_screen();
    d.put_text(0, 2, screen.heading.substr(0, TEXT_COLS - 4), HEADING);
    if (!screen.subheading.empty())
      d.put_text(1, 2, screen.subheading.substr(0, TEXT_COLS - 4), NORMAL);
    if (typed != nullptr) d.put_text(2, 2, screen.typed_label + *typed + "_", FIELD);
    if (!screen.columns.empty()) d.put_text(FIRST_ROW - 1, 2, screen.columns, HEADING);
    for (int r = 0; r < LIST_ROWS && top + r < count; ++r) {
      const std::string& line = screen.lines[static_cast<size_t>(top + r)];
      d.put_text(FIRST_ROW + r, 2, line.substr(0, TEXT_COLS - 4),
                 top + r == current ? HIGHLIGHT : NORMAL);
    }
    if (count == 0) d.put_text(FIRST_ROW, 2, "(nothing to choose)", NORMAL);
    d.put_text(TEXT_ROWS - 2, 2, screen.footer.substr(0, TEXT_COLS - 4), NORMAL);
    d.put_text(TEXT_ROWS - 1, 2, "Arrows to move, Enter to choose, Escape to go back, F1 for help",
               NORMAL);
    d.text_mode();
    d.present();
    int text_row = -1, text_col = -1;
    const int key = wait_for_key_or_click(text_row, text_col);
    switch (key) {
      case 0:
      case KEY_QUIT:
      case KEY_ESC:
        // Key 0 is reported as Escape, so callers need no case for it. KEY_QUIT stays distinct
        // because video_mode_list treats it differently from Escape.
        return key == 0 ? KEY_ESC : key;
      case KEY_CLICK: {
        // A click on a line chooses it; the wheel turns up as the arrow keys.
        const int line = top + text_row - FIRST_ROW;
        // The row test keeps clicks on the headings and the footer from choosing anything, and
        // line < count does the same for blank rows under a short list.
        if (text_row >= FIRST_ROW && text_row < FIRST_ROW + LIST_ROWS && line < count) {
          current = line;
          return KEY_ENTER;
        }
        continue;
      }
      case KEY_UP:
        --current;
        continue;
      case KEY_DOWN:
        ++current;
        continue;
      case KEY_PAGE_UP:
        current -= LIST_ROWS;
        continue;
      case KEY_PAGE_DOWN:
        current += LIST_ROWS;
        continue;
      case KEY_HOME:
        current = 0;
        continue;
      case KEY_END:
        current = count - 1;
        continue;
      case KEY_F1:
        help_screen(help);
        continue;
      default:
        break;
    }
    // Backspace shortens the text but leaves the cursor where it is; the search runs only when a
    // character is typed.
    if (typed != nullptr && key == KEY_BACKSPACE) {
      if (!typed->empty()) typed->pop_back();
      continue;
    }
    // The range is printable ASCII, 32 to 126. At 79 characters further ones are dropped.
    if (typed != nullptr && key >= 32 && key < 127) {
      if (typed->size() < 79) typed->push_back(static_cast<char>(key));
      // The cursor goes to the first line that starts with what was typed.
      for (int i = 0; i < count; ++i) {
        const std::string& line = screen.lines[static_cast<size_t>(i)];
        // The size test must come first: std::equal reads as many characters from the line as were
        // typed. Without a match the cursor stays where it was.
        if (line.size() >= typed->size() &&
            std::equal(typed->begin(), typed->end(), line.begin(), [](char a, char b) {
              return std::tolower(static_cast<unsigned char>(a)) ==
                     std::tolower(static_cast<unsigned char>(b));
            })) {
          current = i;
          break;
        }
      }
      continue;
    }
    return key;
  }
}

// Walks both strings once and remembers only the last '*'. On a mismatch it goes back there and
// lets the star take one character more. The whole name must match, so an empty mask matches only
// an empty name.
bool mask_matches(std::string_view mask, std::string_view name) {
  // '*' any run of characters, '?' any one; letters in either case.
  size_t m = 0, n = 0, star = std::string_view::npos, resume = 0;
  auto same = [](char a, char b) {
    // The casts matter because tolower is undefined for negative values, which a plain char above
    // 127 can give.
    return std::tolower(static_cast<unsigned char>(a)) ==
           std::tolower(static_cast<unsigned char>(b));
  };
  while (n < name.size()) {
    if (m < mask.size() && (mask[m] == '?' || same(mask[m], name[n]))) {
      ++m, ++n;
    } else if (m < mask.size() && mask[m] == '*') {
      // The star first stands for nothing: the mask moves on, the name does not. resume marks
      // where the text after the star is being tried.
      star = m++;
      resume = n;
    } else if (star != std::string_view::npos) {
      // With mask *.gif and name a.b.gif, the dot at index 1 matches, then 'g' meets 'b'. The star
      // takes over that dot too, and matching starts again at index 2; it succeeds from the second
      // dot, at index 3.
      m = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (m < mask.size() && mask[m] == '*') ++m;
  // The name is used up here, so whatever remains of the mask after trailing stars would need
  // characters that are not there.
  return m == mask.size();
}

namespace {

// Works on the text alone, without asking the file system. Examples: a/b gives a, a gives ".", /a
// gives /, and / stays /.
std::string parent_of(const std::string& dir) {
  std::string d = dir;
  while (d.size() > 1 && d.back() == '/') d.pop_back();
  if (d == "." || d.empty()) return "..";
  const size_t slash = d.rfind('/');
  const std::string last = slash == std::string::npos ? d : d.substr(slash + 1);
  // Cutting off a last ".." would lead back down instead of up, so another one is appended: ".."
  // becomes "../..".
  if (last == "..") return d + "/..";
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : d.substr(0, slash);
}

bool has_wildcard(std::string_view s) {
  return s.find_first_of("*?") != std::string_view::npos;
}

}  // namespace

// The outer loop reads a directory and builds the list; the inner one shows it until a file is
// chosen or the directory or mask changes, which sets again. path is written only when the result
// is true, so cancelling leaves the caller's value as it was.
bool file_chooser(std::string_view heading, std::string_view mask, std::string& path) {
  // The start: the directory of the path given (or the path itself when it is a directory).
  std::string dir = ".", file_mask(mask);
  if (!path.empty()) {
    if (directory_exists(path)) {
      dir = path;
    } else {
      const size_t slash = path.rfind('/');
      if (slash != std::string::npos) dir = slash == 0 ? "/" : path.substr(0, slash);
    }
  }
  for (;;) {
    std::vector<std::string> dirs = list_subdirectories(dir), files = list_directory_files(dir);
    std::sort(dirs.begin(), dirs.end());
    std::sort(files.begin(), files.end());
    // The mask filters files only; subdirectories are all listed so that the user can still move
    // through them.
    files.erase(std::remove_if(files.begin(), files.end(),
                               [&](const std::string& f) { return !mask_matches(file_mask, f); }),
                files.end());
    ListScreen screen;
    screen.heading = std::string(heading);
    screen.subheading = "Directory: " + dir + "   Files: " + file_mask;
    screen.typed_label = "File name: ";
    screen.footer = "Type a name, a directory or a mask such as *.gif; Enter opens a directory";
    std::vector<std::pair<std::string, bool>> items;  // name, is a directory
    items.push_back({"..", true});
    for (const std::string& d : dirs) items.push_back({d, true});
    for (const std::string& f : files) items.push_back({f, false});
    // Lines and items are filled in the same order, so the index that list_screen leaves in
    // current is valid for both. The slash is for display only and is not part of the item's name.
    for (const auto& [name, is_dir] : items) screen.lines.push_back(is_dir ? name + "/" : name);
    std::string typed;
    // Starts on the first file, after ".." and the directories: two directories and three files
    // give index 3. With two directories and no file, 3 equals the item count and the next line
    // falls back to "..".
    int current = items.size() > 1 ? 1 + static_cast<int>(dirs.size()) : 0;
    if (current >= static_cast<int>(items.size())) current = 0;
    bool again = false;
    while (!again) {
      const int key = list_screen(screen, current, &typed, HelpTopic::CHOOSER);
      if (key == KEY_ESC || key == KEY_QUIT) return false;
      if (key != KEY_ENTER && key != KEY_KEYPAD_ENTER) continue;
      std::string chosen;
      bool chosen_dir = false;
      // Typed text takes precedence over the highlighted line and is used exactly as typed, not
      // completed from the list.
      if (!typed.empty()) {
        if (has_wildcard(typed)) {
          // A mask, perhaps with a directory in front.
          const size_t slash = typed.rfind('/');
          if (slash != std::string::npos) {
            const std::string part = typed.substr(0, slash);
            dir = part.empty() ? "/" : part[0] == '/' ? part : join_path(dir, part);
          }
          file_mask = slash == std::string::npos ? typed : typed.substr(slash + 1);
          again = true;
          continue;
        }
        // A typed name that is not a directory is returned without checking that the file exists,
        // so the caller has to cope with a missing one.
        chosen = typed[0] == '/' ? typed : join_path(dir, typed);
        chosen_dir = directory_exists(chosen);
      } else if (!items.empty()) {
        const auto& [name, is_dir] = items[static_cast<size_t>(current)];
        chosen = name == ".." ? parent_of(dir) : join_path(dir, name);
        chosen_dir = is_dir;
      } else {
        continue;
      }
      if (chosen_dir) {
        dir = chosen;
        again = true;
        continue;
      }
      path = chosen;
      return true;
    }
  }
}

// Gives one choice per entry in the same order, so an index returned by entry_chooser also fits
// the entries passed here.
std::vector<EntryChoice> entry_choices(const std::vector<uint8_t>& bytes,
                                       const std::vector<EntryListItem>& entries) {
  std::vector<EntryChoice> choices;
  for (const EntryListItem& e : entries) {
    EntryChoice c;
    c.name = e.name.data();
    c.offset = e.offset;
    // The comment: what follows ';' on the line of the opening brace, else the first line of
    // the entry that is a comment.
    size_t at = static_cast<size_t>(std::max<int32_t>(e.offset, 0));
    // A negative offset counts as 0 and one past the end is cut to the size, so the search starts
    // inside the buffer. Without a brace the result is bytes.size(), the loop does not run and the
    // comment stays empty.
    const size_t brace =
        std::find(bytes.begin() + std::min(at, bytes.size()), bytes.end(), '{') - bytes.begin();
    for (size_t line_start = brace; line_start < bytes.size() && c.comment.empty();) {
      size_t line_end = line_start;
      // Stopping at a carriage return as well keeps it out of the comment; the trimming below
      // removes only blanks and tabs.
      while (line_end < bytes.size() && bytes[line_end] != '\n' && bytes[line_end] != '\r')
        ++line_end;
      const std::string line(bytes.begin() + line_start, bytes.begin() + line_end);
      const size_t semi = line.find(';');
      const size_t close = line.find('}');
      // A '}' after the ';' is part of the comment text, while one before it closes the entry. So
      // "{ ; a } b" gives "a } b", and "{ a } ; note" gives nothing.
      if (semi != std::string::npos && (close == std::string::npos || close > semi)) {
        const size_t text = line.find_first_not_of(" \t", semi + 1);
        if (text != std::string::npos) c.comment = line.substr(text);
      }
      if (close != std::string::npos && (semi == std::string::npos || close < semi)) break;
      // Only the brace's own line and the comment lines right after it count.
      if (line_start != brace) {
        const size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] != ';') break;
      }
      line_start = line_end + 1;
    }
    while (!c.comment.empty() && (c.comment.back() == ' ' || c.comment.back() == '\t'))
      c.comment.pop_back();
    choices.push_back(std::move(c));
  }
  return choices;
}

// Returns the index into entries, or -1 when cancelled. Enter on an empty list is ignored, so an
// index returned is always valid.
int entry_chooser(std::string_view heading, const std::vector<EntryChoice>& entries) {
  ListScreen screen;
  screen.heading = std::string(heading);
  screen.typed_label = "Entry: ";
  screen.footer = "Type the first letters of an entry to find it";
  for (const EntryChoice& e : entries) {
    char line[TEXT_COLS + 1];
    // The name comes first because list_screen compares typed letters with the start of the line.
    // snprintf cuts a long comment to fit the buffer.
    std::snprintf(line, sizeof line, "%-20s %s", e.name.c_str(), e.comment.c_str());
    screen.lines.push_back(line);
  }
  std::string typed;
  int current = 0;
  for (;;) {
    const int key = list_screen(screen, current, &typed, HelpTopic::CHOOSER);
    if (key == KEY_ESC || key == KEY_QUIT) return -1;
    if ((key == KEY_ENTER || key == KEY_KEYPAD_ENTER) && !entries.empty()) return current;
  }
}

namespace {

std::string trimmed_field(const char* text) {
  std::string s(text);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

std::string video_list_line(const VideoModeEntry& e) {
  char line[TEXT_COLS * 2];
  // The field widths must stay in step with the column heading in video_mode_list.
  std::snprintf(line, sizeof line, "%-5s %-25s %5d %5d %4d  %s", key_name_of_code(e.key).c_str(),
                trimmed_field(e.name).c_str(), e.width, e.height, e.colors,
                trimmed_field(e.comment).c_str());
  return line;
}

// Key and comment are left out of the comparison, so a mode is still recognised after its key was
// reassigned.
bool same_mode(const VideoModeEntry& a, const VideoModeEntry& b) {
  return std::strcmp(a.name, b.name) == 0 && a.ax == b.ax && a.bx == b.bx && a.cx == b.cx &&
         a.dx == b.dx && a.driver == b.driver && a.width == b.width && a.height == b.height &&
         a.colors == b.colors;
}

bool shifted_function_key(int key) {
  // One comparison covers the whole range, from KEY_SHIFT_F1 to the tenth code counted from
  // KEY_ALT_F1.
  return key >= KEY_SHIFT_F1 && key <= KEY_ALT_F1 + 9;
}

// After the file was rewritten the built-in slots are filled again from it: the mode in use
// is found again there (or kept in the scratch slot when it lost its key).
void reload_video_slots() {
  VideoTables& t = video_tables;
  const bool in_use = t.current_mode >= 0;
  // Taken by value before the reload, because load_video_config fills the slots again and the
  // index may then point to another mode.
  const VideoModeEntry current = in_use ? t.builtin[t.current_mode] : VideoModeEntry{};
  t.file_bad = false;
  load_video_config(0);
  if (!in_use) return;
  for (int slot = 0; slot < BUILTIN_MODE_SLOTS; ++slot) {
    // A width of 0 marks an unused slot.
    if (t.builtin[slot].width != 0 && same_mode(t.builtin[slot], current)) {
      t.current_mode = static_cast<int16_t>(slot);
      return;
    }
  }
  t.builtin[SCRATCH_MODE_SLOT] = current;
  t.current_mode = SCRATCH_MODE_SLOT;
}

// The key that selects an entry: its own, or the scratch slot's for an entry without one.
int key_of_entry(const VideoModeEntry& e) {
  // An entry whose key is not found is copied to the scratch slot, which overwrites what was
  // there. The caller then gets a key that leads to this copy.
  if (e.key != 0 && find_video_key(0, e.key) >= 0) return e.key;
  video_tables.builtin[SCRATCH_MODE_SLOT] = e;
  video_tables.builtin[SCRATCH_MODE_SLOT].key = 0;
  return SCRATCH_MODE_KEY;
}

}  // namespace

// Returns the key of the chosen mode, or 0 for none. Key changes are made directly in t.loaded,
// with before as the copy to go back to, and they reach the configuration file only after the
// question on leaving.
int video_mode_list() {
  VideoTables& t = video_tables;
  if (t.loaded.empty()) load_video_table(0);
  const std::vector<LoadedVideoMode> before = t.loaded;
  ListScreen screen;
  screen.heading = "Select Video Mode";
  screen.columns = "key   name                       xdot  ydot  clr  comment";
  screen.footer =
      "Enter or a mode's key chooses it; a shifted F-key assigns that key, '-' removes it";
  int current = 0;
  if (t.current_mode >= 0) {
    for (size_t i = 0; i < t.loaded.size(); ++i)
      if (same_mode(t.loaded[i].entry, t.builtin[t.current_mode])) current = static_cast<int>(i);
  }
  bool changed = false;
  for (;;) {
    // Rebuilt on each pass because an assignment can change the key shown on several lines.
    screen.lines.clear();
    for (const LoadedVideoMode& m : t.loaded) screen.lines.push_back(video_list_line(m.entry));
    const int key = list_screen(screen, current, nullptr, HelpTopic::CHOOSER);
    // Quitting drops the changes without asking; Enter and Escape ask first.
    if (key == KEY_QUIT) {
      t.loaded = before;
      return 0;
    }
    const bool enter = key == KEY_ENTER || key == KEY_KEYPAD_ENTER;
    if (enter || key == KEY_ESC) {
      if (changed) {
        if (confirm_box("Save new function key assignments or cancel changes?")) {
          // The slots are refilled only when the update returns 0, since they are read back from
          // the rewritten file.
          if (update_video_config() == 0) reload_video_slots();
        } else {
          t.loaded = before;
        }
      }
      if (!enter || t.loaded.empty()) return 0;
      // Read after the question was settled, so after a cancel this is the entry with its former
      // key.
      return key_of_entry(t.loaded[static_cast<size_t>(current)].entry);
    }
    // If the highlighted entry has a fixed key, a shifted function key is not assigned but falls
    // through to the test below, where it can choose the mode it already belongs to. That test is
    // off once something changed, because the slots are refilled only after saving.
    if ((key == '-' || shifted_function_key(key)) && !t.loaded.empty()) {
      LoadedVideoMode& m = t.loaded[static_cast<size_t>(current)];
      // The keys F1 to F10 stay with their entries.
      if (m.entry.key == 0 || shifted_function_key(m.entry.key)) {
        if (t.file_bad) {
          stop_message(0, "Missing or bad KALEIDON.CFG file. Can't reassign keys.");
          continue;
        }
        if (key != '-') {
          // Clearing the key everywhere first keeps it on one entry at most. It must come before
          // the assignment, or the loop would clear the new key as well.
          for (LoadedVideoMode& other : t.loaded)
            if (other.entry.key == key) other.entry.key = 0;
        }
        m.entry.key = static_cast<uint16_t>(key == '-' ? 0 : key);
        changed = true;
        continue;
      }
    }
    // Another video-mode key chooses its mode, as it does on the image.
    if (!changed && find_video_key(0, key) >= 0) return key;
  }
}

}  // namespace kal
