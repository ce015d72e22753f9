// The SDL2 window: not built yet; reports that no window can be opened.
#include "platform/window.h"

namespace kal {

std::unique_ptr<Window> open_sdl_window(int, int, const std::string&, std::string& error) {
  error = "kaleidon: the window is not available yet";
  return nullptr;
}

}  // namespace kal
