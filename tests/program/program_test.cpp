// The program as a user meets it: batch runs of the real executable with their files and exit
// statuses (the GIF read back by giflib), and interactive runs driven by injected keys.
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/main_loop.h"
#include "common/temp_dir.h"
#include "core/image_state.h"
#include "engine/calc.h"
#include "engine/prepare_image.h"
#include "files/info_blocks.h"
#include "platform/clock.h"
#include "platform/key_codes.h"
#include "video/display.h"

namespace kal {
namespace {

namespace fs = std::filesystem;

// Each test in a directory of its own, with a way to run the real program there.
class InTempDir : public test::InTempDir {
 protected:
  // Runs the real program with the arguments; returns its exit status.
  static int run(const std::string& args) {
    std::string command = std::string(KALEIDON_BIN) + " " + args + " >out.txt 2>err.txt </dev/null";
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  static std::string read_text(const std::string& name) {
    std::ifstream in(name);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
};

struct Decoded {
  int width = 0, height = 0, colors = 0;
  std::vector<uint8_t> pixels;
  std::vector<uint8_t> palette;  // 8-bit components
};

bool decode_gif(const std::string& path, Decoded& out) {
  int error = 0;
  GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
  if (gif == nullptr) return false;
  bool ok = DGifSlurp(gif) == GIF_OK && gif->ImageCount >= 1 && gif->SColorMap != nullptr;
  if (ok) {
    out.width = gif->SWidth;
    out.height = gif->SHeight;
    out.colors = gif->SColorMap->ColorCount;
    const SavedImage& image = gif->SavedImages[0];
    out.pixels.assign(image.RasterBits,
                      image.RasterBits + image.ImageDesc.Width * image.ImageDesc.Height);
    for (int i = 0; i < out.colors; ++i) {
      const GifColorType& c = gif->SColorMap->Colors[i];
      out.palette.insert(out.palette.end(), {c.Red, c.Green, c.Blue});
    }
  }
  DGifCloseFile(gif, &error);
  return ok;
}

const char* const MANDEL_ARGS[] = {"kaleidon", "type=mandel", "corners=-2/1/-1.2/1.2",
                                   "video=F3", "batch=yes",   "savename=inproc"};

using Batch = InTempDir;

TEST_F(Batch, RendersTheImageDescribedOnTheCommandLine) {
  ASSERT_EQ(run("type=mandel corners=-2/1/-1.2/1.2 video=F3 batch=yes savename=m"), 0)
      << read_text("err.txt");
  Decoded gif;
  ASSERT_TRUE(decode_gif("m.gif", gif));
  EXPECT_EQ(gif.width, 320);
  EXPECT_EQ(gif.height, 200);
  EXPECT_EQ(gif.colors, 256);
  EXPECT_FALSE(fs::exists("stopmsg.txt"));
  EXPECT_NE(read_text("out.txt").find("Thank You for using KALEIDON"), std::string::npos);

  // The same run in this process: the file holds exactly the frame buffer and its palette.
  ASSERT_EQ(run_kaleidon(6, MANDEL_ARGS, ProgramIo{}), 0);
  EXPECT_EQ(scan_state.calc_state, CALC_COMPLETED);
  EXPECT_TRUE(gif.pixels == display().frame());
  const Palette& p = display().palette();
  for (size_t i = 0; i < 768; ++i) ASSERT_EQ(gif.palette[i], p[i] * 4 + p[i] / 16) << i;
  // The picture is the Mandelbrot set: the inside colour at the centre of the main cardioid,
  // escape bands at the corners.
  int cx = static_cast<int>((-0.25 + 2) / 3 * 319), cy = 100;
  EXPECT_EQ(gif.pixels[static_cast<size_t>(cy * 320 + cx)], image_desc.inside);
  std::vector<bool> used(256);
  for (uint8_t v : gif.pixels) used[v] = true;
  EXPECT_GT(std::count(used.begin(), used.end(), true), 20);
}

TEST_F(Batch, ExitStatuses) {
  // No video mode: nothing to draw on.
  EXPECT_EQ(run("type=mandel batch=yes savename=m"), 1);
  EXPECT_FALSE(fs::exists("m.gif"));
  // An argument the program cannot understand: logged, status 1.
  EXPECT_EQ(run("type=mandel video=F3 batch=yes frobnicate=7"), 1);
  std::string log = read_text("stopmsg.txt");
  EXPECT_NE(log.find("Oops. I couldn't understand the argument:"), std::string::npos) << log;
  EXPECT_NE(log.find("frobnicate=7"), std::string::npos) << log;
  // A save that cannot be made (a directory stands where the file must go): status 2.
  fs::create_directory("blocked.gif");
  EXPECT_EQ(run("type=mandel video=F3 batch=yes overwrite=yes savename=blocked"), 2);
  // An image that could not be completed (a type not built yet): status 2, the reason logged.
  fs::remove("stopmsg.txt");
  EXPECT_EQ(run("type=lyapunov video=F3 batch=yes savename=l"), 2);
  EXPECT_NE(read_text("stopmsg.txt").find("not available yet"), std::string::npos);
}

// Hostile values on the command line: each run ends with a defined status and no sanitizer
// report, its work bounded by the small view and the type's limits.
TEST_F(Batch, HostileValuesEndWithADefinedStatus) {
  struct Case {
    const char* args;
    int status;
  } cases[] = {
      {"type=phoenix params=0.56667/-0.5/32767 maxiter=20 viewwindows=8", 0},
      {"type=phoenix params=0.56667/-0.5/-32768 maxiter=20 viewwindows=8", 0},
      {"type=mandphoenix params=0/0/1e300 maxiter=20 viewwindows=8", 0},
      {"type=newton params=1e300 maxiter=20 viewwindows=8", 0},
      {"type=halley params=-1e300 maxiter=20 viewwindows=8", 0},
      {"type=mandel corners=-1e300/1e300/-1e300/1e300 maxiter=20 viewwindows=8", 0},
      {"type=mandel maxiter=20 viewwindows=1e300/1e300/yes", 0},
      {"type=mandel maxiter=20 viewwindows=2/1e300/yes/100", 0},
      {"type=mandel maxiter=20 viewwindows=1e-300", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    fs::remove("h.gif");
    EXPECT_EQ(run(std::string(c.args) + " video=F3 batch=yes savename=h"), c.status)
        << read_text("err.txt");
    EXPECT_TRUE(fs::exists("h.gif"));
  }
}

TEST_F(Batch, ViewWindowMakesASmallerImage) {
  ASSERT_EQ(run("type=mandel video=SF5 viewwindows=2 maxiter=30 batch=yes savename=small"), 0);
  Decoded gif;
  ASSERT_TRUE(decode_gif("small.gif", gif));
  EXPECT_EQ(gif.width, 320);
  EXPECT_EQ(gif.height, 240);
  // Too large for the screen: the full screen is used, and the message says why.
  EXPECT_EQ(run("type=mandel video=SF5 viewwindows=0.5 maxiter=30 batch=yes savename=large"), 0);
  ASSERT_TRUE(decode_gif("large.gif", gif));
  EXPECT_EQ(gif.width, 640);
  EXPECT_NE(read_text("stopmsg.txt").find("View window too large; using full screen."),
            std::string::npos);
}

TEST_F(Batch, DebugValue450SkipsAnImageThatExists) {
  std::ofstream("made.gif").put('x');
  EXPECT_EQ(run("type=mandel video=F3 batch=yes savename=made debugflag=450"), 0);
  EXPECT_EQ(fs::file_size("made.gif"), 1u);
  EXPECT_FALSE(fs::exists("made002.gif"));
}

TEST_F(Batch, ExistingFileIsNotReplacedButNumbered) {
  ASSERT_EQ(run("type=mandel video=F3 batch=yes savename=pic001 maxiter=20"), 0);
  ASSERT_EQ(run("type=julia video=F3 batch=yes savename=pic001 maxiter=20"), 0);
  EXPECT_TRUE(fs::exists("pic001.gif"));
  EXPECT_TRUE(fs::exists("pic002.gif"));
}

// Keys that arrive only after the program has looked at the keyboard a number of times since
// the key before, so that they fall in the middle of a calculation. Waiting for a key lets the
// time pass at once.
class TimedKeys : public InputSource {
 public:
  struct Timed {
    long after_polls;
    int key;
  };
  explicit TimedKeys(std::vector<Timed> keys) : keys_(std::move(keys)) {}
  bool poll(InputEvent& event) override {
    if (next_ >= keys_.size()) return false;
    if (++polls_ < keys_[next_].after_polls) return false;
    event = InputEvent{InputEvent::Kind::Key, keys_[next_++].key};
    polls_ = 0;
    return true;
  }
  bool wait(InputEvent& event, int) override {
    if (next_ >= keys_.size()) return false;
    polls_ = keys_[next_].after_polls;
    return poll(event);
  }

 private:
  std::vector<Timed> keys_;
  size_t next_ = 0;
  long polls_ = 0;
};

const char* const INTERACTIVE_ARGS[] = {"kaleidon", "type=mandel", "video=F3", "passes=1",
                                        "maxiter=60"};

std::vector<uint8_t> reference_image() {
  const char* const args[] = {"kaleidon",   "type=mandel", "video=F3",          "passes=1",
                              "maxiter=60", "batch=yes",   "savename=reference"};
  EXPECT_EQ(run_kaleidon(7, args, ProgramIo{}), 0);
  return display().frame();
}

using Interactive = InTempDir;

TEST_F(Interactive, InterruptedByAKeyAndResumedGivesTheSameImage) {
  auto reference = reference_image();
  // 'x' interrupts the calculation; the loop resumes by itself after the command; Escape,
  // Escape at the menu and 'y' end the program.
  TimedKeys keys({{30, 'q'}, {100000, KEY_ESC}, {1, KEY_ESC}, {1, 'y'}});
  ProgramIo io;
  io.keys = &keys;
  EXPECT_EQ(run_kaleidon(5, INTERACTIVE_ARGS, io), 0);
  EXPECT_EQ(loop_state.calculations, 2);  // the interrupted one and the resumed one
  EXPECT_TRUE(display().frame() == reference);
}

TEST_F(Interactive, TabShowsTheStatusWithoutInterrupting) {
  auto reference = reference_image();
  TimedKeys keys({{30, KEY_TAB}, {1, KEY_ENTER}, {100000, KEY_ESC}, {1, KEY_ESC}, {1, 'y'}});
  ProgramIo io;
  io.keys = &keys;
  EXPECT_EQ(run_kaleidon(5, INTERACTIVE_ARGS, io), 0);
  EXPECT_EQ(loop_state.calculations, 1);
  EXPECT_TRUE(display().frame() == reference);
}

TEST_F(Interactive, RaisingMaxiterRecomputesOnlyThePixelsAtTheOldLimit) {
  // Without symmetry, so that every pixel at the limit is computed, none mirrored.
  const char* const batch[] = {"kaleidon", "type=mandel", "video=F3",
                               "passes=1", "maxiter=60",  "symmetry=none",
                               "inside=0", "batch=yes",   "savename=first"};
  ASSERT_EQ(run_kaleidon(9, batch, ProgramIo{}), 0);
  const auto first = display().frame();
  const long at_limit = std::count(first.begin(), first.end(), 0);
  ASSERT_GT(at_limit, 1000);

  // The command string "maxiter=120" once the first image is done, then the end.
  std::vector<TimedKeys::Timed> script = {{1000000, 'g'}};
  for (char c : std::string("maxiter=120")) script.push_back({1, c});
  script.push_back({1, KEY_ENTER});
  script.push_back({1000000, KEY_ESC});
  script.push_back({1, KEY_ESC});
  script.push_back({1, 'y'});
  TimedKeys keys(script);
  ProgramIo io;
  io.keys = &keys;
  EXPECT_EQ(run_kaleidon(7, batch, io), 0);  // the same without batch and savename
  EXPECT_EQ(loop_state.calculations, 2);
  EXPECT_EQ(image_desc.max_iter, 120);
  EXPECT_EQ(scan_state.pixels_computed, at_limit);
}

}  // namespace
}  // namespace kal

namespace kal {
namespace {

// A formula that restates the Mandelbrot set gives the built-in floating-point type's image
// (without periodicity checking, whose schedule differs between the fast routine and the
// general one).
TEST(FormulaAgainstBuiltin, MandelbrotFormulaDrawsTheMandelType) {
  const std::string frm = std::string(KALEIDON_DATA) + "/kaleidon.frm";
  const std::string file_arg = "formulafile=" + frm;
  const char* const builtin[] = {"kaleidon",
                                 "type=mandel",
                                 "float=yes",
                                 "video=F3",
                                 "passes=1",
                                 "maxiter=200",
                                 "corners=-2.5/1.5/-1.5/1.5",
                                 "periodicity=no",
                                 "batch=yes",
                                 "savename=/dev/null/x"};
  const char* const formula[] = {"kaleidon",
                                 "type=formula",
                                 "float=yes",
                                 file_arg.c_str(),
                                 "formulaname=Mandelbrot",
                                 "video=F3",
                                 "passes=1",
                                 "maxiter=200",
                                 "corners=-2.5/1.5/-1.5/1.5",
                                 "periodicity=no",
                                 "batch=yes",
                                 "savename=/dev/null/x"};
  run_kaleidon(10, builtin, ProgramIo{});
  ASSERT_EQ(scan_state.calc_state, CALC_COMPLETED);
  const auto expected = display().frame();
  run_kaleidon(12, formula, ProgramIo{});
  ASSERT_EQ(scan_state.calc_state, CALC_COMPLETED);
  long differ = 0;
  for (size_t i = 0; i < expected.size(); ++i) differ += display().frame()[i] != expected[i];
  EXPECT_EQ(differ, 0);
}

}  // namespace
}  // namespace kal

namespace kal {
namespace {

using Restore = InTempDir;

std::vector<uint8_t> pixels_of(const std::string& path) {
  int error = 0;
  GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
  if (gif == nullptr) return {};
  std::vector<uint8_t> out;
  if (DGifSlurp(gif) == GIF_OK && gif->ImageCount > 0) {
    const SavedImage& im = gif->SavedImages[0];
    out.assign(im.RasterBits, im.RasterBits + im.ImageDesc.Width * im.ImageDesc.Height);
  }
  DGifCloseFile(gif, &error);
  return out;
}

TEST_F(Restore, ASavedImageLoadsAndSavesAgainUnchanged) {
  ASSERT_EQ(run("type=julia params=-0.8/0.156 maxiter=100 video=F3 batch=yes savename=first"), 0);
  ASSERT_EQ(run("first.gif batch=yes savename=second"), 0);
  auto first = pixels_of("first.gif"), second = pixels_of("second.gif");
  ASSERT_EQ(first.size(), 64000u);
  EXPECT_TRUE(first == second);
}

// An image interrupted and saved with its resume data, loaded and finished in batch mode,
// equals the image computed without interruption. (Solid guessing resumed from a file refines
// every block, as its busy map is not stored, so the one- and two-pass scans are the ones that
// finish exactly as an uninterrupted run.)
TEST_F(Restore, AnInterruptedImageIsFinishedWhenLoaded) {
  ASSERT_EQ(run("type=mandel maxiter=300 passes=2 video=F3 batch=yes savename=whole"), 0);
  // A key in the calculation, 's' at once, and the end long after (a key during the save
  // would interrupt it).
  TimedKeys keys({{20, 'q'}, {1, 's'}, {10000000, KEY_ESC}, {1, KEY_ESC}, {1, 'y'}});
  ProgramIo io;
  io.keys = &keys;
  const char* const args[] = {"kaleidon", "type=mandel", "maxiter=300",
                              "passes=2", "video=F3",    "savename=part"};
  ASSERT_EQ(run_kaleidon(6, args, io), 0);
  ASSERT_TRUE(fs::exists("part.gif"));
  EXPECT_FALSE(pixels_of("part.gif") == pixels_of("whole.gif"));  // it really was unfinished
  ASSERT_EQ(run("part.gif batch=yes savename=done"), 0);
  EXPECT_TRUE(pixels_of("done.gif") == pixels_of("whole.gif"));
}

}  // namespace
}  // namespace kal

namespace kal {
namespace {

// Saved images carry everything that defines them: their description, loaded back and
// calculated again, draws the same pixels. (A formula image stores its formula's name; the
// formula file is found as for any image, here in the current directory.)
TEST_F(Restore, TheDescriptionOfASavedImageRecomputesItsPixels) {
  fs::copy_file(std::string(KALEIDON_DATA) + "/kaleidon.frm", "kaleidon.frm");
  const std::string frm = "kaleidon.frm";
  const std::string images[] = {
      "type=mandel inside=maxiter outside=real maxiter=120 bailoutest=or",
      "type=julia params=0.285/0.01 float=yes logmap=yes periodicity=show",
      "type=formula formulafile=" + frm + " formulaname=Mandelbrot float=yes passes=2",
      "type=newtbasin params=4 decomp=0 symmetry=none passes=t",
      "type=lambda params=0.85/0.6 ranges=10/2/30/4/60/8 passes=b maxiter=80"};
  for (size_t i = 0; i < std::size(images); ++i) {
    const std::string name = "image" + std::to_string(i);
    ASSERT_EQ(run(images[i] + " video=F3 batch=yes savename=" + name), 0) << images[i];
    LoadedImage loaded;
    ASSERT_EQ(load_fractal_info(name + ".gif", loaded), 0) << images[i];
    install_loaded_image(loaded);
    VideoModeEntry mode;
    mode.width = 320, mode.height = 200, mode.colors = 256, mode.driver = 3;
    display().set_mode(mode);
    image_state.x_dots = 320, image_state.y_dots = 200, image_state.num_colors = 256;
    scan_state.calc_state = CALC_PARAMS_CHANGED;
    prepare_image();
    calculate_image();
    EXPECT_TRUE(display().frame() == pixels_of(name + ".gif")) << images[i];
  }
}

}  // namespace
}  // namespace kal

namespace kal {
namespace {

uint32_t fake_ticks = 0;
// A clock that runs fast: every look at it is 40 ticks (about two seconds) later.
uint32_t fast_ticks() {
  return fake_ticks += 40;
}

// savetime=1: a minute of ticks later the image is saved between rows while it is still being
// calculated, and the calculation goes on to the same image as without the saves.
TEST_F(Interactive, TimedSaveBetweenRowsDoesNotChangeTheImage) {
  auto reference = reference_image();
  set_tick_source(fast_ticks);
  TimedKeys keys({{10000000, KEY_ESC}, {1, KEY_ESC}, {1, 'y'}});
  ProgramIo io;
  io.keys = &keys;
  const char* const args[] = {"kaleidon",   "type=mandel", "video=F3",      "passes=1",
                              "maxiter=60", "savetime=1",  "savename=timed"};
  EXPECT_EQ(run_kaleidon(7, args, io), 0);
  set_tick_source(nullptr);
  EXPECT_TRUE(fs::exists("timed.gif"));
  EXPECT_GE(loop_state.calculations, 2);  // the saves interrupted and resumed it
  EXPECT_TRUE(display().frame() == reference);
}

}  // namespace
}  // namespace kal
