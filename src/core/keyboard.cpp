// The key source, the pending-key slot and the engine's interrupt check.
#include "core/keyboard.h"

#include <chrono>
#include <thread>

#include "core/scan_state.h"

namespace kal {

namespace {
InputSource* key_source = nullptr;
KeyboardHooks hooks;
int pending_key = 0;
bool disk_video_active = false;
// Once the window was closed (or Ctrl-C pressed, or the program told to end) every look at the
// keyboard gives KEY_QUIT, so that each screen and prompt on the way out leaves in turn.
bool quit_latched = false;

// ---------------------------------------------------------------------------------------------
// The key script's hook point: the only place where playback and recording act.
KeyScriptHook script_hook;
bool script_playing = false;  // the last look at the script found one playing
// How long a wait for a key sleeps between looks at a playing script.
constexpr int SCRIPT_LOOK_MS = 10;

int script_key() {
  if (script_hook.next_key == nullptr) return 0;
  const int key = script_hook.next_key();
  script_playing = key != KEY_SCRIPT_IDLE;
  return key > 0 ? key : 0;
}

int through_script(int key) {
  if (key == 0 || script_hook.typed == nullptr) return key;
  return script_hook.typed(key);
}
// ---------------------------------------------------------------------------------------------

int key_of(const InputEvent& event) {
  if (event.kind == InputEvent::Kind::Quit ||
      (event.kind == InputEvent::Kind::Key && event.key == KEY_CTRL_C)) {
    quit_latched = true;
    return KEY_QUIT;
  }
  if (event.kind == InputEvent::Kind::Key) return through_script(event.key);
  if (hooks.mouse != nullptr) return hooks.mouse(event);
  return 0;
}
}  // namespace

void set_key_script_hook(const KeyScriptHook& hook) {
  script_hook = hook;
  script_playing = false;
}

void set_key_source(InputSource* source) {
  key_source = source;
  pending_key = 0;
  quit_latched = false;
}

bool quit_requested() {
  return quit_latched;
}

void set_keyboard_hooks(const KeyboardHooks& h) {
  hooks = h;
}

int key_waiting() {
  if (quit_latched) return KEY_QUIT;
  if (pending_key != 0) return pending_key;
  if (hooks.poll != nullptr) {
    if (int pseudo = hooks.poll(); pseudo != 0) {
      if (pseudo == KEY_QUIT) quit_latched = true;
      return pending_key = pseudo;
    }
  }
  InputEvent event;
  if (key_source != nullptr)
    while (pending_key == 0 && key_source->poll(event)) pending_key = key_of(event);
  if (quit_latched) return KEY_QUIT;
  if (pending_key == 0) pending_key = script_key();
  return pending_key;
}

int take_key() {
  int key = key_waiting();
  pending_key = 0;
  return key;
}

int wait_for_key() {
  for (;;) {
    if (int key = take_key(); key != 0) return key;
    InputEvent event;
    if (!script_playing) {
      if (key_source == nullptr) return 0;
      while (key_source->wait(event, -1)) {
        if (int key = key_of(event); key != 0) return key;
      }
      return 0;
    }
    // A playing script: the keyboard is looked at between looks at the script.
    if (key_source == nullptr || !key_source->wait(event, SCRIPT_LOOK_MS)) {
      if (key_source == nullptr) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      continue;
    }
    if (int key = key_of(event); key != 0) return key;
  }
}

int wait_for_key_waiting(int timeout_ms) {
  if (int key = key_waiting(); key != 0) return key;
  if (key_source == nullptr) return 0;
  InputEvent event;
  if (key_source->wait(event, timeout_ms)) pending_key = key_of(event);
  return pending_key;
}

bool key_source_exhausted() {
  return pending_key == 0 && (key_source == nullptr || key_source->exhausted());
}

int wait_for_key_or_click(int& text_row, int& text_col) {
  text_row = text_col = -1;
  if (int key = take_key(); key != 0) return key;
  if (key_source == nullptr) return 0;
  InputEvent event;
  while (key_source->wait(event, -1)) {
    if (event.kind == InputEvent::Kind::MouseButton && (event.buttons & 1) != 0) {
      text_row = event.text_row;
      text_col = event.text_col;
      return KEY_CLICK;
    }
    // The wheel scrolls the text screens' lists: a notch away from the user is Up.
    if (event.kind == InputEvent::Kind::Wheel && event.dy != 0)
      return event.dy > 0 ? KEY_WHEEL_UP : KEY_WHEEL_DOWN;
    if (event.kind != InputEvent::Kind::Key && event.kind != InputEvent::Kind::Quit) continue;
    if (int key = key_of(event); key != 0) return key;
  }
  return 0;
}

void push_key_back(int key) {
  pending_key = key;
}

void set_disk_video_active(bool active) {
  disk_video_active = active;
}
bool is_disk_video_active() {
  return disk_video_active;
}

int check_interrupt() {
  int key = key_waiting();
  if (key == 0) return 0;
  if (key == 'o' || key == 'O') {
    take_key();
    if (!disk_video_active) scan_state.orbit_display = !scan_state.orbit_display;
    return 0;
  }
  if (hooks.service != nullptr) {
    take_key();
    if (hooks.service(key)) return 0;
    push_key_back(key);
  }
  return -1;
}

}  // namespace kal
