// SDL key presses as key codes: ASCII for characters, 1000 + the PC scan code for extended keys.
#include "platform/sdl_keys.h"

#include <SDL.h>

#include <iterator>

#include "platform/key_codes.h"

namespace kal {
namespace {

constexpr int EXTENDED = 1000;

// The character a shifted key gives on a US keyboard.
struct ShiftedSymbol {
  char plain;
  char shifted;
};
constexpr ShiftedSymbol SHIFTED_SYMBOLS[] = {
    {'`', '~'}, {'1', '!'},  {'2', '@'}, {'3', '#'},  {'4', '$'}, {'5', '%'}, {'6', '^'},
    {'7', '&'}, {'8', '*'},  {'9', '('}, {'0', ')'},  {'-', '_'}, {'=', '+'}, {'[', '{'},
    {']', '}'}, {'\\', '|'}, {';', ':'}, {'\'', '"'}, {',', '<'}, {'.', '>'}, {'/', '?'},
};
static_assert(std::size(SHIFTED_SYMBOLS) == 21);

// PC scan codes of the letters a to z (Alt-letter is 1000 + the scan code).
constexpr int LETTER_SCAN_CODES[] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                     49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};
static_assert(std::size(LETTER_SCAN_CODES) == 26);

// The cursor keys and their Ctrl forms; keypad digits without NumLock act as these keys.
struct NavigationKey {
  SDL_Keycode key;
  SDL_Keycode keypad;
  int plain;
  int ctrl;
};
constexpr NavigationKey NAVIGATION_KEYS[] = {
    {SDLK_HOME, SDLK_KP_7, KEY_HOME, KEY_CTRL_HOME},
    {SDLK_UP, SDLK_KP_8, KEY_UP, KEY_CTRL_UP},
    {SDLK_PAGEUP, SDLK_KP_9, KEY_PAGE_UP, KEY_CTRL_PAGE_UP},
    {SDLK_LEFT, SDLK_KP_4, KEY_LEFT, KEY_CTRL_LEFT},
    {SDLK_RIGHT, SDLK_KP_6, KEY_RIGHT, KEY_CTRL_RIGHT},
    {SDLK_END, SDLK_KP_1, KEY_END, KEY_CTRL_END},
    {SDLK_DOWN, SDLK_KP_2, KEY_DOWN, KEY_CTRL_DOWN},
    {SDLK_PAGEDOWN, SDLK_KP_3, KEY_PAGE_DOWN, KEY_CTRL_PAGE_DOWN},
    {SDLK_INSERT, SDLK_KP_0, KEY_INSERT, KEY_CTRL_INSERT},
    {SDLK_DELETE, SDLK_KP_PERIOD, KEY_DELETE, KEY_CTRL_DELETE},
};
static_assert(std::size(NAVIGATION_KEYS) == 10);

// Function keys: F1 to F10 have consecutive codes in each modifier group; F11 and F12 follow
// their own PC numbering.
int function_key(int n, bool shift, bool ctrl, bool alt) {
  if (n <= 10) {
    int first = alt ? KEY_ALT_F1 : ctrl ? KEY_CTRL_F1 : shift ? KEY_SHIFT_F1 : KEY_F1;
    return first + n - 1;
  }
  int offset = alt ? 6 : ctrl ? 4 : shift ? 2 : 0;
  return KEY_F11 + offset + (n - 11);
}

// Keypad digits with NumLock on type their character.
int keypad_character(SDL_Keycode key) {
  if (key == SDLK_KP_0) return '0';
  if (key >= SDLK_KP_1 && key <= SDLK_KP_9) return '1' + static_cast<int>(key - SDLK_KP_1);
  return '.';
}

// Ctrl with a character key: the control characters of a PC keyboard, else no code.
int ctrl_character(int ch) {
  if (ch >= 'a' && ch <= 'z') return ctrl_key(static_cast<char>(ch));
  switch (ch) {
    case '[':
      return 27;
    case '\\':
      return 28;
    case ']':
      return 29;
    case '6':
      return 30;
    case '-':
      return 31;
    case ' ':
      return KEY_SPACE;
    default:
      return 0;
  }
}

// Alt with a character key: letters and the digit row give extended codes, others nothing.
int alt_character(int ch) {
  if (ch >= 'a' && ch <= 'z') return EXTENDED + LETTER_SCAN_CODES[ch - 'a'];
  if (ch >= '1' && ch <= '9') return KEY_ALT_1 + (ch - '1');
  if (ch == '0') return KEY_ALT_1 + 9;
  if (ch == '-') return KEY_ALT_1 + 10;
  if (ch == '=') return KEY_ALT_1 + 11;
  return 0;
}

int plain_character(int ch, bool shift, bool caps) {
  if (ch >= 'a' && ch <= 'z') return shift != caps ? ch - 'a' + 'A' : ch;
  if (!shift) return ch;
  for (const ShiftedSymbol& s : SHIFTED_SYMBOLS) {
    if (s.plain == ch) return s.shifted;
  }
  return ch;
}

}  // namespace

int key_code_from_sdl(int sdl_keycode, unsigned modifiers) {
  const SDL_Keycode key = sdl_keycode;
  const bool shift = modifiers & KMOD_SHIFT;
  const bool ctrl = modifiers & KMOD_CTRL;
  const bool alt = modifiers & KMOD_ALT;
  const bool num_lock = modifiers & KMOD_NUM;

  if (key >= SDLK_F1 && key <= SDLK_F12) {
    return function_key(static_cast<int>(key - SDLK_F1) + 1, shift, ctrl, alt);
  }
  for (const NavigationKey& nav : NAVIGATION_KEYS) {
    if (key == nav.keypad && num_lock) return keypad_character(key);
    if (key == nav.key || key == nav.keypad) return ctrl ? nav.ctrl : nav.plain;
  }
  switch (key) {
    case SDLK_RETURN:
      return ctrl ? KEY_CTRL_ENTER : KEY_ENTER;
    case SDLK_KP_ENTER:
      return ctrl ? KEY_CTRL_KEYPAD_ENTER : KEY_KEYPAD_ENTER;
    case SDLK_TAB:
      return ctrl ? KEY_CTRL_TAB : shift ? KEY_SHIFT_TAB : KEY_TAB;
    case SDLK_ESCAPE:
      return KEY_ESC;
    case SDLK_BACKSPACE:
      return KEY_BACKSPACE;
    case SDLK_KP_PLUS:
      return ctrl ? KEY_CTRL_KEYPAD_PLUS : '+';
    case SDLK_KP_MINUS:
      return ctrl ? KEY_CTRL_KEYPAD_MINUS : '-';
    case SDLK_KP_MULTIPLY:
      return '*';
    case SDLK_KP_DIVIDE:
      return '/';
    case SDLK_KP_5:
      return num_lock ? '5' : 0;
    default:
      break;
  }
  // What remains are the character keys; SDL names them by their unshifted ASCII character.
  if (key < ' ' || key > '~') return 0;
  const int ch = static_cast<int>(key);
  if (alt) return alt_character(ch);
  if (ctrl) return ctrl_character(ch);
  return plain_character(ch, shift, modifiers & KMOD_CAPS);
}

}  // namespace kal
