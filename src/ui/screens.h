// The text screens of the interactive program: message boxes, the credits screen, the main
// menu, a one-line text prompt and the status screen. They draw on the display's text screen
// and read keys through the engine's keyboard.
#pragma once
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

// Asks for one line of text; false when the user pressed Escape.
bool prompt_line(std::string_view heading, std::string& text, size_t max_length);

// A form of fields edited in place: Up, Down and Tab move between the fields, typing edits the
// current one (Backspace deletes), Enter accepts, Escape cancels. Notes are lines of text.
struct FormField {
  enum Kind { TEXT, INTEGER, NOTE } kind = TEXT;
  std::string label;
  std::string value;
  size_t max_length = 56;
};
// False when the user pressed Escape; the fields keep what was typed either way.
bool form_dialog(std::string_view heading, std::vector<FormField>& fields);

// Asks a yes/no question as a message box with Continue and Cancel; true for Continue.
bool confirm_box(std::string_view text);

// The status screen of the current image; waits for a key.
void status_screen();

}  // namespace kal
