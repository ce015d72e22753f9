// Kaleidon: the fractal generator's entry point. Batch runs need no display; an interactive
// run opens the SDL window.
#include "app/main_loop.h"

namespace {

std::unique_ptr<kal::Window> open_window(int width, int height, std::string& error) {
  return kal::open_sdl_window(width, height, "Kaleidon", error);
}

}  // namespace

int main(int argc, char** argv) {
  kal::ProgramIo io;
  io.open_window = open_window;
  return kal::run_kaleidon(argc, argv, io);
}
