// SDL key presses with their modifiers against the key codes the engine expects.
#include "platform/sdl_keys.h"

#include <SDL.h>
#include <gtest/gtest.h>

namespace kal {
namespace {

// One key press as SDL reports it, with the code it must turn into.
struct KeyCase {
  // Used only to name the row when its check fails.
  const char* name;
  // SDL names the key by its unshifted symbol. Shift with the 1 key arrives as SDLK_1, so the '!'
  // has to come from the modifiers.
  SDL_Keycode key;
  // Modifier bits joined with OR, including the lock states. Caps Lock and Shift cancel each other
  // on a letter, and Caps Lock leaves digits alone.
  unsigned mod;
  // Characters and control characters keep their own value, for example 1 for Ctrl-A. Other keys
  // are 1000 plus a PC key code: F1 has scan code 59 and so gives 1059. A press without a code
  // gives 0.
  int code;
};

// These stand for the left-hand keys only. Rows that spell out KMOD_RSHIFT, KMOD_RCTRL or
// KMOD_RALT check that the right-hand ones count the same.
constexpr unsigned SHIFT = KMOD_LSHIFT, CTRL = KMOD_LCTRL, ALT = KMOD_LALT, NUM = KMOD_NUM,
                   CAPS = KMOD_CAPS;

// The rows also fix which modifier wins. Alt goes before Ctrl: Ctrl-Alt-F2 gives 1105, one above
// Alt-F1 at 1104. Alt goes before Shift too, as Alt-Shift-X gives the 1045 of Alt-X. F1 to F10 are
// numbered in sequence from 1059, with Shift from 1084, with Ctrl from 1094 and with Alt from
// 1104, while F11 and F12 have numbers of their own from 1133. Shift does not change the Up key,
// and NumLock matters only on the keypad, where it turns 1071 into '7'.
constexpr KeyCase KEY_CASES[] = {
    // Characters, with the shifted symbols of a US layout.
    {"a", SDLK_a, 0, 'a'},
    {"shift-a", SDLK_a, SHIFT, 'A'},
    {"right-shift-z", SDLK_z, KMOD_RSHIFT, 'Z'},
    {"capslock-a", SDLK_a, CAPS, 'A'},
    {"capslock-shift-a", SDLK_a, CAPS | SHIFT, 'a'},
    {"capslock-1", SDLK_1, CAPS, '1'},
    {"5", SDLK_5, 0, '5'},
    {"space", SDLK_SPACE, 0, 32},
    {"shift-space", SDLK_SPACE, SHIFT, 32},
    {"numlock-b", SDLK_b, NUM, 'b'},
    {"shift-`", SDLK_BACKQUOTE, SHIFT, '~'},
    {"shift-1", SDLK_1, SHIFT, '!'},
    {"shift-2", SDLK_2, SHIFT, '@'},
    {"shift-3", SDLK_3, SHIFT, '#'},
    {"shift-4", SDLK_4, SHIFT, '$'},
    {"shift-5", SDLK_5, SHIFT, '%'},
    {"shift-6", SDLK_6, SHIFT, '^'},
    {"shift-7", SDLK_7, SHIFT, '&'},
    {"shift-8", SDLK_8, SHIFT, '*'},
    {"shift-9", SDLK_9, SHIFT, '('},
    {"shift-0", SDLK_0, SHIFT, ')'},
    {"shift-minus", SDLK_MINUS, SHIFT, '_'},
    {"shift-equals", SDLK_EQUALS, SHIFT, '+'},
    {"shift-[", SDLK_LEFTBRACKET, SHIFT, '{'},
    {"shift-]", SDLK_RIGHTBRACKET, SHIFT, '}'},
    {"shift-backslash", SDLK_BACKSLASH, SHIFT, '|'},
    {"shift-;", SDLK_SEMICOLON, SHIFT, ':'},
    {"shift-quote", SDLK_QUOTE, SHIFT, '"'},
    {"shift-comma", SDLK_COMMA, SHIFT, '<'},
    {"shift-period", SDLK_PERIOD, SHIFT, '>'},
    {"shift-slash", SDLK_SLASH, SHIFT, '?'},
    {"backslash", SDLK_BACKSLASH, 0, '\\'},
    {"equals", SDLK_EQUALS, 0, '='},
    // Control characters.
    {"ctrl-a", SDLK_a, CTRL, 1},
    {"right-ctrl-z", SDLK_z, KMOD_RCTRL, 26},
    {"ctrl-shift-b", SDLK_b, CTRL | SHIFT, 2},
    {"ctrl-capslock-c", SDLK_c, CTRL | CAPS, 3},
    {"ctrl-h", SDLK_h, CTRL, 8},
    {"ctrl-[", SDLK_LEFTBRACKET, CTRL, 27},
    {"ctrl-backslash", SDLK_BACKSLASH, CTRL, 28},
    {"ctrl-]", SDLK_RIGHTBRACKET, CTRL, 29},
    {"ctrl-1", SDLK_1, CTRL, 0},
    {"enter", SDLK_RETURN, 0, 13},
    {"shift-enter", SDLK_RETURN, SHIFT, 13},
    {"ctrl-enter", SDLK_RETURN, CTRL, 10},
    {"tab", SDLK_TAB, 0, 9},
    {"shift-tab", SDLK_TAB, SHIFT, 1015},
    {"ctrl-tab", SDLK_TAB, CTRL, 1148},
    {"escape", SDLK_ESCAPE, 0, 27},
    {"backspace", SDLK_BACKSPACE, 0, 8},
    // Function keys.
    {"F1", SDLK_F1, 0, 1059},
    {"F3", SDLK_F3, 0, 1061},
    {"F10", SDLK_F10, 0, 1068},
    {"shift-F1", SDLK_F1, SHIFT, 1084},
    {"shift-F10", SDLK_F10, SHIFT, 1093},
    {"ctrl-F1", SDLK_F1, CTRL, 1094},
    {"ctrl-F10", SDLK_F10, CTRL, 1103},
    {"alt-F1", SDLK_F1, ALT, 1104},
    {"alt-F10", SDLK_F10, ALT, 1113},
    {"ctrl-alt-F2", SDLK_F2, CTRL | ALT, 1105},
    {"numlock-F5", SDLK_F5, NUM, 1063},
    {"F11", SDLK_F11, 0, 1133},
    {"F12", SDLK_F12, 0, 1134},
    {"shift-F11", SDLK_F11, SHIFT, 1135},
    {"ctrl-F12", SDLK_F12, CTRL, 1138},
    {"alt-F12", SDLK_F12, KMOD_RALT, 1140},
    // Cursor keys and their Ctrl forms.
    {"home", SDLK_HOME, 0, 1071},
    {"up", SDLK_UP, 0, 1072},
    {"page-up", SDLK_PAGEUP, 0, 1073},
    {"left", SDLK_LEFT, 0, 1075},
    {"right", SDLK_RIGHT, 0, 1077},
    {"end", SDLK_END, 0, 1079},
    {"down", SDLK_DOWN, 0, 1080},
    {"page-down", SDLK_PAGEDOWN, 0, 1081},
    {"insert", SDLK_INSERT, 0, 1082},
    {"delete", SDLK_DELETE, 0, 1083},
    {"shift-up", SDLK_UP, SHIFT, 1072},
    {"numlock-left", SDLK_LEFT, NUM, 1075},
    {"ctrl-left", SDLK_LEFT, CTRL, 1115},
    {"ctrl-right", SDLK_RIGHT, CTRL, 1116},
    {"ctrl-end", SDLK_END, CTRL, 1117},
    {"ctrl-page-down", SDLK_PAGEDOWN, CTRL, 1118},
    {"ctrl-home", SDLK_HOME, CTRL, 1119},
    {"ctrl-page-up", SDLK_PAGEUP, CTRL, 1132},
    {"ctrl-up", SDLK_UP, CTRL, 1141},
    {"ctrl-down", SDLK_DOWN, CTRL, 1145},
    {"ctrl-insert", SDLK_INSERT, CTRL, 1146},
    {"ctrl-delete", SDLK_DELETE, KMOD_RCTRL, 1147},
    // The keypad: navigation without NumLock, digits with it.
    {"keypad-7", SDLK_KP_7, 0, 1071},
    {"keypad-8", SDLK_KP_8, 0, 1072},
    {"keypad-9", SDLK_KP_9, 0, 1073},
    {"keypad-4", SDLK_KP_4, 0, 1075},
    {"keypad-5", SDLK_KP_5, 0, 0},
    {"keypad-6", SDLK_KP_6, 0, 1077},
    {"keypad-1", SDLK_KP_1, 0, 1079},
    {"keypad-2", SDLK_KP_2, 0, 1080},
    {"keypad-3", SDLK_KP_3, 0, 1081},
    {"keypad-0", SDLK_KP_0, 0, 1082},
    {"keypad-period", SDLK_KP_PERIOD, 0, 1083},
    {"ctrl-keypad-8", SDLK_KP_8, CTRL, 1141},
    {"ctrl-keypad-3", SDLK_KP_3, CTRL, 1118},
    {"ctrl-keypad-period", SDLK_KP_PERIOD, CTRL, 1147},
    {"numlock-keypad-7", SDLK_KP_7, NUM, '7'},
    {"numlock-keypad-5", SDLK_KP_5, NUM, '5'},
    {"numlock-keypad-0", SDLK_KP_0, NUM, '0'},
    {"numlock-keypad-9", SDLK_KP_9, NUM, '9'},
    {"numlock-keypad-period", SDLK_KP_PERIOD, NUM, '.'},
    {"keypad-plus", SDLK_KP_PLUS, 0, '+'},
    {"keypad-minus", SDLK_KP_MINUS, NUM, '-'},
    {"ctrl-keypad-plus", SDLK_KP_PLUS, CTRL, 1144},
    {"ctrl-keypad-minus", SDLK_KP_MINUS, CTRL, 1142},
    {"keypad-multiply", SDLK_KP_MULTIPLY, 0, '*'},
    {"keypad-divide", SDLK_KP_DIVIDE, 0, '/'},
    {"keypad-enter", SDLK_KP_ENTER, 0, 1013},
    {"ctrl-keypad-enter", SDLK_KP_ENTER, CTRL, 1010},
    // Alt with the digit row and letters.
    {"alt-1", SDLK_1, ALT, 1120},
    {"alt-2", SDLK_2, ALT, 1121},
    {"alt-3", SDLK_3, ALT, 1122},
    {"alt-4", SDLK_4, ALT, 1123},
    {"alt-5", SDLK_5, ALT, 1124},
    {"alt-6", SDLK_6, ALT, 1125},
    {"alt-7", SDLK_7, KMOD_RALT, 1126},
    {"alt-8", SDLK_8, ALT, 1127},
    {"alt-0", SDLK_0, ALT, 1129},
    {"alt-equals", SDLK_EQUALS, ALT, 1131},
    {"alt-q", SDLK_q, ALT, 1016},
    {"alt-a", SDLK_a, ALT, 1030},
    {"alt-x", SDLK_x, ALT, 1045},
    {"alt-m", SDLK_m, ALT, 1050},
    {"alt-shift-x", SDLK_x, ALT | SHIFT, 1045},
    {"alt-comma", SDLK_COMMA, ALT, 0},
    // Keys that give no code.
    {"left-shift", SDLK_LSHIFT, SHIFT, 0},
    {"right-ctrl", SDLK_RCTRL, KMOD_RCTRL, 0},
    {"left-alt", SDLK_LALT, ALT, 0},
    {"left-gui", SDLK_LGUI, KMOD_LGUI, 0},
    {"capslock", SDLK_CAPSLOCK, CAPS, 0},
    {"numlock", SDLK_NUMLOCKCLEAR, NUM, 0},
    {"print-screen", SDLK_PRINTSCREEN, 0, 0},
    {"e-acute", 0xE9, 0, 0},
    {"unknown", SDLK_UNKNOWN, 0, 0},
};

// The translation depends on nothing but the key and its modifiers, so no window has to be open
// and SDL need not be started.
TEST(SdlKeys, EveryKeyGivesItsCode) {
  for (const KeyCase& c : KEY_CASES) {
    // EXPECT and not ASSERT, so that one run lists every row that is wrong.
    EXPECT_EQ(key_code_from_sdl(c.key, c.mod), c.code) << c.name;
  }
}

}  // namespace
}  // namespace kal
