// Key codes seen by the engine: ASCII for plain keys, 1000 + the PC scan code for extended keys.
#pragma once

namespace kal {

inline constexpr int KEY_ENTER = 13;
inline constexpr int KEY_CTRL_ENTER = 10;
inline constexpr int KEY_TAB = 9;
inline constexpr int KEY_ESC = 27;
inline constexpr int KEY_SPACE = 32;
inline constexpr int KEY_BACKSPACE = 8;

inline constexpr int KEY_F1 = 1059;  // F1 to F10 are 1059 to 1068
inline constexpr int KEY_F10 = 1068;
inline constexpr int KEY_SHIFT_F1 = 1084;  // shift-F1 to shift-F10: 1084 to 1093
inline constexpr int KEY_CTRL_F1 = 1094;   // control-F1 to control-F10: 1094 to 1103
inline constexpr int KEY_ALT_F1 = 1104;    // alt-F1 to alt-F10: 1104 to 1113
inline constexpr int KEY_F11 = 1133;  // F11, F12, then the shift, control and alt pairs: to 1140
inline constexpr int KEY_F12 = 1134;

inline constexpr int KEY_HOME = 1071;
inline constexpr int KEY_UP = 1072;
inline constexpr int KEY_PAGE_UP = 1073;
inline constexpr int KEY_LEFT = 1075;
inline constexpr int KEY_RIGHT = 1077;
inline constexpr int KEY_END = 1079;
inline constexpr int KEY_DOWN = 1080;
inline constexpr int KEY_PAGE_DOWN = 1081;
inline constexpr int KEY_INSERT = 1082;
inline constexpr int KEY_DELETE = 1083;
inline constexpr int KEY_CTRL_LEFT = 1115;
inline constexpr int KEY_CTRL_RIGHT = 1116;
inline constexpr int KEY_CTRL_END = 1117;
inline constexpr int KEY_CTRL_PAGE_DOWN = 1118;
inline constexpr int KEY_CTRL_HOME = 1119;
inline constexpr int KEY_ALT_1 = 1120;  // Alt-1 to Alt-9, Alt-0, Alt--, Alt-=: 1120 to 1131
inline constexpr int KEY_CTRL_PAGE_UP = 1132;
inline constexpr int KEY_CTRL_UP = 1141;
inline constexpr int KEY_CTRL_KEYPAD_MINUS = 1142;
inline constexpr int KEY_CTRL_KEYPAD_PLUS = 1144;
inline constexpr int KEY_CTRL_DOWN = 1145;
inline constexpr int KEY_CTRL_INSERT = 1146;
inline constexpr int KEY_CTRL_DELETE = 1147;
inline constexpr int KEY_KEYPAD_ENTER = 1013;
inline constexpr int KEY_CTRL_KEYPAD_ENTER = 1010;
inline constexpr int KEY_CTRL_TAB = 1148;
inline constexpr int KEY_SHIFT_TAB = 1015;

// A pseudo key returned by the keyboard poll when a timed save is due.
inline constexpr int AUTOSAVE_KEY = 9999;

// Ctrl-letter: 1 for Ctrl-A to 26 for Ctrl-Z.
constexpr int ctrl_key(char letter) {
  return letter - 'a' + 1;
}

}  // namespace kal
