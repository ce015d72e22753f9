// The text screens of the interactive program: message boxes, the credits screen, the main
// menu, a one-line text prompt and the status screen. They draw on the display's text screen
// and read keys through the engine's keyboard.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kal {

// Shows a message box and waits for a key; -1 when it was Escape, else 0.
int message_box(int flags, std::string_view text);

// The credits screen; false when the user pressed Escape (end the program).
bool credits_screen();

// The main menu: returns the key chosen (an entry's key, or a key typed at the menu). Escape
// at the menu asks "Exit from Kaleidon (y/n)? y" and returns ESCAPE_CONFIRMED on yes.
inline constexpr int ESCAPE_CONFIRMED = -27;
int main_menu(bool image_shown);
// The menu's entries in the order the cursor walks them.
struct MainMenuItem {
  std::string text;
  int key;
  bool available;  // false: greyed (a command of a subsystem the program does not have)
};
std::vector<MainMenuItem> main_menu_items(bool image_shown);

// The help screens (F1): the keys of the screen it is asked from, then the command-line
// keywords in short. PageUp and PageDown turn the pages, Escape returns.
enum class HelpTopic { IMAGE, MAIN_MENU, FORM, TYPE_LIST, CHOOSER };
void help_screen(HelpTopic topic);

// Asks for one line of text; false when the user pressed Escape.
bool prompt_line(std::string_view heading, std::string& text, size_t max_length);

// A form of fields edited in place: Up, Down and Tab move between the fields, typing edits the
// current one (Backspace deletes), Enter accepts, Escape cancels. Notes are lines of text.
struct FormField {
  enum Kind { TEXT, INTEGER, NOTE } kind = TEXT;
  std::string label;
  std::string value;
  size_t max_length = 56;
  size_t label_width = 22;  // the widest field's width places the values of the whole form
};
// False when the user pressed Escape; the fields keep what was typed either way.
bool form_dialog(std::string_view heading, std::vector<FormField>& fields);
// The same, also left by any of `exit_keys`: false with that key in `exit_key` (0 otherwise).
bool form_dialog(std::string_view heading, std::vector<FormField>& fields,
                 std::span<const int> exit_keys, int& exit_key);

// Asks a yes/no question as a message box with Continue and Cancel; true for Continue.
bool confirm_box(std::string_view text);

// The options screens 'x' (basic), 'y' (extended), 'z' (the type's parameters) and 'v' (view
// window): forms of keywords, applied to the settings as the command line applies them. The
// number of keywords that changed, or -1 when the user left with Escape.
struct Settings;
int options_screen(int which, Settings& settings);
// The type's parameters and functions; false when the user left with Escape.
bool type_parameter_screen(Settings& settings);

// The type list: every visible type with what it takes, found by its first letters. The type
// chosen, or -1.
struct TypeListItem {
  int type;
  std::string name;
  std::string about;
};
std::vector<TypeListItem> type_list_items();
int type_list(int current_type);

// Ctrl-E: the evolver's "Evolution Mode Options" and its gene screen. True when the user
// accepted.
bool evolver_options_screen();

// The status screen of the current image; waits for a key.
void status_screen();

// A list screen: a heading, lines to choose from, a footer. The cursor keys and a click on a
// line move the cursor (a click also chooses); with `typed`, printable keys and Backspace edit
// that text and the cursor goes to the first line it begins. Returns the key that ended it:
// Enter (for the line at `current`), Escape, KEY_QUIT, or any key it does not handle itself.
struct ListScreen {
  std::string heading, subheading, columns, footer;
  std::string typed_label;
  std::vector<std::string> lines;
};
int list_screen(const ListScreen& screen, int& current, std::string* typed, HelpTopic help);

// File names against a mask: '*' any run of characters, '?' any one, letters in either case.
bool mask_matches(std::string_view mask, std::string_view name);

// The file chooser: the subdirectories (and "..") of a directory and its files that match the
// mask. Enter on a directory opens it; a typed name is taken as it stands (a directory opens,
// a mask such as *.gif replaces the mask). `path` gives the start (a file or a directory) and
// receives the file chosen; false when the user backed out.
bool file_chooser(std::string_view heading, std::string_view mask, std::string& path);

// The entries of an entry file with their comments (what follows ';' on the line of the
// opening brace, else the comment lines that open the entry), and the chooser that lists them:
// the index chosen, or -1.
struct EntryListItem;
struct EntryChoice {
  std::string name;
  std::string comment;
  int32_t offset = 0;
};
std::vector<EntryChoice> entry_choices(const std::vector<uint8_t>& bytes,
                                       const std::vector<EntryListItem>& entries);
int entry_chooser(std::string_view heading, const std::vector<EntryChoice>& entries);

// The video-mode list: every entry of the loaded table with its key, size, colours and
// comment. Enter chooses the entry under the cursor; on an entry without a key or with a
// shifted one, a shifted function key gives it that key (taking it from any other) and '-'
// removes it; leaving after such a change asks whether to save them into the configuration
// file. Returns the video-mode key of the mode chosen (the scratch slot's for an entry without
// a key), or 0.
int video_mode_list();

}  // namespace kal
