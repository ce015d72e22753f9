// The keyboard poll as the engine uses it: a waiting key is looked at without being taken, so
// that a key that interrupts a calculation is still there for the main loop to act on.
#pragma once

#include "platform/input.h"

namespace kal {

// The source of keys: the window, or a scripted queue. Nothing installed means no keys.
void set_key_source(InputSource* source);

// The waiting key (0 when none), left in place.
int key_waiting();
// Takes the waiting key (0 when none).
int take_key();
// Puts a key back in front of the others.
void push_key_back(int key);

// The engine's key check between pixels and rows: 0 to go on; 'o' and 'O' toggle the orbit
// display and are consumed (0); any other key is left waiting and stops the calculation (-1).
int check_interrupt();

// The orbit display toggle is refused in the memory-backed "disk video" mode.
void set_disk_video_active(bool active);
bool is_disk_video_active();

}  // namespace kal
