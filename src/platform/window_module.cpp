// The entry point of the window library: the program loads it at run time for an interactive
// run only, so that batch runs never load SDL.
#include <string>

#include "platform/window.h"

extern "C" __attribute__((visibility("default"))) kal::Window* kaleidon_open_window(
    int width, int height, const char* title, std::string* error) {
  return kal::open_display_window(width, height, title, *error).release();
}
