// The key source, the pending-key slot and the engine's interrupt check.
#include "engine/keyboard.h"

#include "engine/image_state.h"

namespace kal {

namespace {
// Polled events are reduced to one non-zero key in a single slot, which key_waiting fills,
// take_key empties and check_interrupt inspects.
InputSource* key_source = nullptr;
int pending_key = 0;
bool disk_video_active = false;
}  // namespace

void set_key_source(InputSource* source) {
  key_source = source;
  pending_key = 0;
}

int key_waiting() {
  // A key pushed back is returned even with no source installed.
  if (pending_key != 0 || key_source == nullptr) return pending_key;
  InputEvent event;
  while (pending_key == 0 && key_source->poll(event)) {
    // Other events are dropped here; polling stops at the first key, leaving later ones in the
    // source.
    if (event.kind == InputEvent::Kind::Key && event.key != 0) pending_key = event.key;
  }
  return pending_key;
}

int take_key() {
  int key = key_waiting();
  pending_key = 0;
  return key;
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
    // Taken even when disk video refuses the toggle, or every later check would find it again.
    take_key();
    if (!disk_video_active) image_state.orbit_display = !image_state.orbit_display;
    return 0;
  }
  return -1;
}

}  // namespace kal
