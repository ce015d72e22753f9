// Kaleidon: the fractal generator's entry point. Batch runs need no display; an interactive
// run opens the SDL window from the window library, which only it loads. --help and --version
// answer before anything else is read.
#include <cstdio>
#include <cstring>

#include "app/main_loop.h"
#include "core/image_description.h"
#include "platform/end_signals.h"
#include "platform/environment.h"
#include "platform/window_loader.h"

namespace {

// The adjacent literals join into one string that main prints unchanged, so each line of the text
// carries its own newline.
constexpr const char* USAGE =
    "usage: kaleidon [keyword=value ...] [@file] [@file/entry] [image.gif]\n"
    "\n"
    "Computes a fractal in a window, or with batch=yes renders one image, saves it and exits\n"
    "(0 saved, 1 a bad argument or no video mode, 2 not completed or not saved).\n"
    "\n"
    "Common keywords:\n"
    "  type=NAME              the fractal type (mandel, julia, newton, lambda, formula, ...)\n"
    "  corners=X0/X1/Y0/Y1    the region of the plane\n"
    "  params=P1/P2/...       the type's parameters\n"
    "  maxiter=N              iteration limit (default 150)\n"
    "  video=KEY              the video mode: F3 320x200, SF5 640x480, SF7 1024x768\n"
    "  passes=1|2|3|g|b|t|d   scan order (default g, solid guessing)\n"
    "  inside=, outside=      colouring\n"
    "  formulafile=, formulaname=  the formula of type=formula\n"
    "  savename=NAME          the GIF file to write\n"
    "  batch=yes              batch mode\n"
    "  threads=N              threads computing the image (default: KALEIDON_THREADS, else\n"
    "                         every core)\n"
    "\n"
    "Example: kaleidon type=mandel video=F3 batch=yes savename=m\n"
    "Data files are read from KALEIDIR, else the current directory, then the installed data.\n"
    "  -h, -?, --help         this text\n"
    "  --version              the version and the release saved images carry\n";

// Compares whole arguments, case included: "-h" matches, "-help" and "--HELP" do not.
bool is_help(const char* arg) {
  return std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0 ||
         std::strcmp(arg, "-?") == 0;
}

// Gives the module loader the signature that ProgramIo::open_window expects and fixes the window
// title. The caller owns the returned window.
std::unique_ptr<kal::Window> open_window(int width, int height, std::string& error) {
  return kal::open_window_module(width, height, "Kaleidon", error);
}

}  // namespace

int main(int argc, char** argv) {
  // Answers --help and --version before any set-up, so neither needs a display. The scan ends at
  // the first argument that begins with ';', so in "kaleidon ; --help" the option is not seen
  // here. With both options present, the earlier one answers.
  for (int i = 1; i < argc && argv[i][0] != ';'; ++i) {
    if (is_help(argv[i])) {
      std::fputs(USAGE, stdout);
      return 0;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("kaleidon %s\nSaved images carry release %d.\n", kal::program_version(),
                  kal::CURRENT_RELEASE);
      return 0;
    }
  }
  kal::install_end_signal_handlers();
  kal::ProgramIo io;
  // Only hands over the function; no window is opened by this assignment.
  io.open_window = open_window;
  // What the run returns becomes the exit status of the process, which batch callers read.
  return kal::run_kaleidon(argc, argv, io);
}
