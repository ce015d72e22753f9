// Opens the interactive window through the window library, loaded at run time: a program that
// never asks for a window never loads it, nor SDL.
#pragma once
#include <memory>
#include <string>

#include "platform/window.h"

namespace kal {

// The window of open_sdl_window from the window library. On failure (the library missing or
// unloadable, or no display) returns nothing and puts one line saying why into `error`.
std::unique_ptr<Window> open_window_module(int width, int height, const std::string& title,
                                           std::string& error);

}  // namespace kal
