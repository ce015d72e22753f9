// Loads the window library (the SDL window, built as a module of its own) when an interactive
// run asks for a window: beside the program first, then where it is installed.
#include "platform/window_loader.h"

#include <dlfcn.h>

#include <filesystem>
#include <system_error>
#include <vector>

#ifndef KALEIDON_WINDOW_MODULE
#define KALEIDON_WINDOW_MODULE "kaleidon-window.so"
#endif
#ifndef KALEIDON_WINDOW_MODULE_FROM_BINDIR
#define KALEIDON_WINDOW_MODULE_FROM_BINDIR ""
#endif
#ifndef KALEIDON_INSTALL_WINDOW_MODULE
#define KALEIDON_INSTALL_WINDOW_MODULE ""
#endif

namespace kal {

namespace {

using OpenFn = Window* (*)(int, int, const char*, std::string*);

std::vector<std::string> module_candidates() {
  namespace fs = std::filesystem;
  std::vector<std::string> paths;
  std::error_code ec;
  const fs::path program = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    paths.push_back((program.parent_path() / KALEIDON_WINDOW_MODULE).string());
    if (const std::string relative = KALEIDON_WINDOW_MODULE_FROM_BINDIR; !relative.empty())
      paths.push_back((program.parent_path() / relative).lexically_normal().string());
  }
  if (const std::string installed = KALEIDON_INSTALL_WINDOW_MODULE; !installed.empty())
    paths.push_back(installed);
  return paths;
}

}  // namespace

std::unique_ptr<Window> open_window_module(int width, int height, const std::string& title,
                                           std::string& error) {
  namespace fs = std::filesystem;
  std::string tried;
  for (const std::string& path : module_candidates()) {
    std::error_code ec;
    if (!fs::exists(path, ec)) continue;
    // The library stays loaded for the rest of the run: the window's code lives in it.
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
      const char* why = dlerror();
      error = "Cannot load the window library " + path + ": " + (why != nullptr ? why : "");
      return nullptr;
    }
    auto open = reinterpret_cast<OpenFn>(dlsym(module, "kaleidon_open_window"));
    if (open == nullptr) {
      error = "The window library " + path + " has no window";
      return nullptr;
    }
    return std::unique_ptr<Window>(open(width, height, title.c_str(), &error));
  }
  error = "Cannot find the window library " KALEIDON_WINDOW_MODULE
          " beside the program or where it is installed";
  return nullptr;
}

}  // namespace kal
