// The keyboard poll as the engine uses it: a waiting key is looked at without being taken, so
// that a key that interrupts a calculation is still there for the main loop to act on.
#pragma once

#include "core/input.h"

namespace kal {

// A pseudo key for a window that was closed, Ctrl-C, or a request to end the program. Once it
// was seen, every later look at the keyboard gives it again, so that each screen and prompt
// leaves in turn and the program ends as after Escape and 'y'.
inline constexpr int KEY_QUIT = 9998;
inline constexpr int KEY_CTRL_C = 3;

// Whether the end of the program was asked for (the keyboard gives KEY_QUIT from then on).
bool quit_requested();

// The source of keys: the window, or a scripted queue. Nothing installed means no keys.
void set_key_source(InputSource* source);

// Hooks of the main loop: `poll` runs on every look at the keyboard (it may return a pseudo
// key such as the autosave key, else 0); `service` handles the keys that are served inside the
// key check without interrupting (the status screen, help) and returns true when it took one.
// `mouse` turns a mouse event into a key code (0: none), as "a key made from mouse movement".
struct KeyboardHooks {
  int (*poll)() = nullptr;
  bool (*service)(int key) = nullptr;
  int (*mouse)(const InputEvent& event) = nullptr;
};
void set_keyboard_hooks(const KeyboardHooks& hooks);

// The key script's hook point. While a script plays, `next_key` gives its next key when no
// real key is waiting (0: none due yet; KEY_SCRIPT_IDLE: no script plays, nothing will come
// from it); `typed` sees every key read from the key source and returns the key to pass on,
// or 0 when it is thrown away (a key typed during playback) — a recording writes it down.
// Pseudo keys (the autosave key, a closed window) never pass through it.
inline constexpr int KEY_SCRIPT_IDLE = -1;
struct KeyScriptHook {
  int (*next_key)() = nullptr;
  int (*typed)(int key) = nullptr;
};
void set_key_script_hook(const KeyScriptHook& hook);

// The waiting key (0 when none), left in place.
int key_waiting();
// Takes the waiting key (0 when none).
int take_key();
// Waits for a key and takes it; 0 when the source has no more keys to give.
int wait_for_key();
// Waits up to timeout_ms for a key and leaves it waiting (0 when none came).
int wait_for_key_waiting(int timeout_ms);
// True when the key source will never give another key (a script that has run out).
bool key_source_exhausted();
// A pseudo key for a click of the left mouse button on the text screen.
inline constexpr int KEY_CLICK = 9997;
// The codes of Up and Down (1072 and 1080): a wheel notch on a text screen moves as they do.
inline constexpr int KEY_WHEEL_UP = 1072, KEY_WHEEL_DOWN = 1080;
// As wait_for_key, for the text screens: a click of the left button gives KEY_CLICK with the
// text cell it was on (row and column; -1 outside the text screen).
int wait_for_key_or_click(int& text_row, int& text_col);
// Puts a key back in front of the others.
void push_key_back(int key);

// The engine's key check between pixels and rows: 0 to go on; 'o' and 'O' toggle the orbit
// display and are consumed (0); the status screen and help keys are served (0); any other key
// is left waiting and stops the calculation (-1).
int check_interrupt();

// The orbit display toggle is refused in the memory-backed "disk video" mode.
void set_disk_video_active(bool active);
bool is_disk_video_active();

}  // namespace kal
