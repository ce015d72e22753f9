// The key source, the pending-key slot and the engine's interrupt check.
#include "core/keyboard.h"

#include "core/scan_state.h"

namespace kal {

namespace {
InputSource* key_source = nullptr;
KeyboardHooks hooks;
int pending_key = 0;
bool disk_video_active = false;

int key_of(const InputEvent& event) {
  if (event.kind == InputEvent::Kind::Key) return event.key;
  if (event.kind == InputEvent::Kind::Quit) return KEY_QUIT;
  if (hooks.mouse != nullptr) return hooks.mouse(event);
  return 0;
}
}  // namespace

void set_key_source(InputSource* source) {
  key_source = source;
  pending_key = 0;
}

void set_keyboard_hooks(const KeyboardHooks& h) {
  hooks = h;
}

int key_waiting() {
  if (pending_key != 0) return pending_key;
  if (hooks.poll != nullptr) {
    if (int pseudo = hooks.poll(); pseudo != 0) return pending_key = pseudo;
  }
  if (key_source == nullptr) return 0;
  InputEvent event;
  while (pending_key == 0 && key_source->poll(event)) pending_key = key_of(event);
  return pending_key;
}

int take_key() {
  int key = key_waiting();
  pending_key = 0;
  return key;
}

int wait_for_key() {
  if (int key = take_key(); key != 0) return key;
  if (key_source == nullptr) return 0;
  InputEvent event;
  while (key_source->wait(event, -1)) {
    if (int key = key_of(event); key != 0) return key;
  }
  return 0;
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
