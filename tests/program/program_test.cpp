// The program as a user meets it: batch runs of the real executable with their files and exit
// statuses (the GIF read back by giflib), and interactive runs driven by injected keys.
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/main_loop.h"
#include "bignum/arb_precision.h"
#include "core/image_state.h"
#include "engine/calc.h"
#include "engine/prepare_image.h"
#include "engine/program_types.h"
#include "extras/key_script.h"
#include "files/info_blocks.h"
#include "formula/formula.h"
#include "platform/clock.h"
#include "platform/key_codes.h"
#include "program_fixture.h"
#include "types/fractal_types.h"
#include "types/type_hooks.h"
#include "video/display.h"
#include "video/frame_store.h"

namespace kal {
namespace {

namespace fs = std::filesystem;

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
  // An image that could not be completed (a set-up that refuses its parameters): status 2,
  // the reason logged.
  fs::remove("stopmsg.txt");
  EXPECT_EQ(run("type=cellular params=2/12345 video=F3 batch=yes savename=l"), 2);
  EXPECT_NE(read_text("stopmsg.txt").find("Type must be"), std::string::npos);
}

// A deep view given by a short centre and a huge magnification is computed in arbitrary
// precision, by perturbation or every pixel in big numbers alike, and past 1e-308 too: each
// picture has the view's structure, where doubles would draw a few flat blocks.
TEST_F(Batch, DeepViewsFromCenterMagHaveTheirStructure) {
  auto structure = [](const Decoded& g) {
    int changes = 0;
    bool seen[256] = {};
    int distinct = 0;
    for (int y = 0; y < g.height; ++y)
      for (int x = 0; x < g.width; ++x) {
        const uint8_t p = g.pixels[static_cast<size_t>(y * g.width + x)];
        distinct += !seen[p], seen[p] = true;
        changes += x > 0 && p != g.pixels[static_cast<size_t>(y * g.width + x - 1)];
      }
    return std::pair{distinct, changes};
  };
  const std::string view = "type=mandel maxiter=1000 video=F3 batch=yes center-mag=0/1/";
  Decoded perturbed, exact, deeper;
  ASSERT_EQ(run(view + "2e50 savename=p"), 0) << read_text("stopmsg.txt");
  ASSERT_EQ(run(view + "2e50 perturbation=no savename=e"), 0) << read_text("stopmsg.txt");
  ASSERT_EQ(run(view + "2e400 maxiter=3000 savename=d"), 0) << read_text("stopmsg.txt");
  ASSERT_TRUE(decode_gif("p.gif", perturbed));
  ASSERT_TRUE(decode_gif("e.gif", exact));
  ASSERT_TRUE(decode_gif("d.gif", deeper));
  for (const Decoded* g : {&perturbed, &deeper}) {
    const auto [distinct, changes] = structure(*g);
    EXPECT_GT(distinct, 8);
    EXPECT_GT(changes, 2000);
  }
  size_t same = 0;
  for (size_t i = 0; i < exact.pixels.size(); ++i) same += exact.pixels[i] == perturbed.pixels[i];
  EXPECT_GE(100.0 * static_cast<double>(same) / static_cast<double>(exact.pixels.size()), 98.0);
}

// A plain GIF written by giflib: a picture without the program's information blocks.
bool write_plain_gif(const std::string& path) {
  int error = 0;
  GifFileType* gif = EGifOpenFileName(path.c_str(), false, &error);
  if (gif == nullptr) return false;
  GifColorType colours[4] = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
  ColorMapObject* map = GifMakeMapObject(4, colours);
  bool ok = EGifPutScreenDesc(gif, 32, 16, 2, 0, map) == GIF_OK &&
            EGifPutImageDesc(gif, 0, 0, 32, 16, false, nullptr) == GIF_OK;
  for (int y = 0; ok && y < 16; ++y) {
    GifPixelType row[32];
    for (int x = 0; x < 32; ++x) row[x] = static_cast<GifPixelType>((x / 4 + y / 4) % 4);
    ok = EGifPutLine(gif, row, 32) == GIF_OK;
  }
  GifFreeMapObject(map);
  return EGifCloseFile(gif, &error) == GIF_OK && ok;
}

// A batch run's exit status tells how it ended, and stopmsg.txt says why; nothing is saved
// in place of a file that could not be written, and nothing when there was no image.
struct BatchCase {
  const char* what;
  const char* args;
  int status;
  const char* message;  // a part of stopmsg.txt; "" when there must be none
  const char* made;     // a file the run writes, or ""
};

const BatchCase BATCH_CASES[] = {
    {"bad argument before batch=yes", "frobnicate=7 type=mandel video=F3 batch=yes savename=m", 1,
     "frobnicate=7", ""},
    {"bad value before batch=yes", "maxiter=x video=F3 batch=yes savename=m", 1, "maxiter=x", ""},
    {"savename in a missing directory", "video=F3 batch=yes savename=/no/such/dir/x", 1,
     "Can't find savename=/no/such/dir/x, please check command line", ""},
    {"formulafile", "video=F3 formulafile=/no/such/dir/f.frm batch=yes savename=m", 1,
     "Can't find formulafile=/no/such/dir/f.frm", ""},
    {"lfile", "video=F3 lfile=/no/such/dir/f.l batch=yes savename=m", 1,
     "Can't find lfile=/no/such/dir/f.l", ""},
    {"ifsfile", "video=F3 ifsfile=/no/such/dir/f.ifs batch=yes savename=m", 1,
     "Can't find ifsfile=/no/such/dir/f.ifs", ""},
    {"parmfile", "video=F3 parmfile=/no/such/dir/f.par batch=yes savename=m", 1,
     "Can't find parmfile=/no/such/dir/f.par", ""},
    {"parameter entry", "video=F3 @/no/such/dir/f.par/entry batch=yes savename=m", 1,
     "Can't find parmfile=/no/such/dir/f.par", ""},
    {"map", "video=F3 map=/no/such/dir/f.map batch=yes savename=m", 1,
     "Can't find map=/no/such/dir/f.map", ""},
    {"filename", "video=F3 filename=/no/such/dir/f.gif batch=yes savename=m", 1,
     "Can't find filename=/no/such/dir/f.gif", ""},
    {"autokeyname", "video=F3 autokeyname=/no/such/dir/f.key batch=yes savename=m", 1,
     "Can't find autokeyname=/no/such/dir/f.key", ""},
    {"printfile", "video=F3 printfile=/no/such/dir/f.prn batch=yes savename=m", 1,
     "Can't find printfile=/no/such/dir/f.prn", ""},
    {"lightname", "video=F3 lightname=/no/such/dir/light batch=yes savename=m", 1,
     "Can't find lightname=/no/such/dir/light", ""},
    {"tempdir", "video=F3 tempdir=/no/such/dir batch=yes savename=m", 1,
     "Can't find tempdir=/no/such/dir", ""},
    {"workdir", "video=F3 workdir=/no/such/dir batch=yes savename=m", 1,
     "Can't find workdir=/no/such/dir", ""},
    {"orgfrmdir", "video=F3 orgfrmdir=/no/such/dir batch=yes savename=m", 1,
     "Can't find orgfrmdir=/no/such/dir", ""},
    {"makedoc in a missing directory", "makedoc=/no/such/dir/k.txt batch=yes", 1,
     "Can't find makedoc=/no/such/dir/k.txt", ""},
    {"makepar in a missing directory", "makepar=/no/such/dir/p.par/e batch=yes", 1,
     "Can't find makepar=/no/such/dir/p.par", ""},
    {"save that fails", "type=mandel video=F3 batch=yes overwrite=yes savename=blocked", 2,
     "Can't write blocked.gif", ""},
    {"set-up that draws nothing", "type=cellular params=2/12345 video=F3 batch=yes savename=p", 2,
     "Type must be 21, 31, 41", ""},
    {"orbit set-up that draws nothing", "type=lorenz corners=1/1/1/1 video=F3 batch=yes savename=p",
     2, "The corners of the image enclose no area", ""},
    {"set-up that needs more colours", "type=julibrot video=F2 batch=yes savename=p", 2,
     "Sorry, but Julibrots require a 256-color video mode", ""},
    {"makedoc", "makedoc batch=yes", 0, "", "kaleidon.doc"},
    {"makepar", "makepar=p.par/entry batch=yes", 0, "", ""},
    {"makemig without its tiles", "makemig=2/2 batch=yes", 1, "", ""},
    {"plain GIF", "plain.gif batch=yes savename=q", 0,
     "plain.gif holds no fractal information: the picture was loaded and saved as it is", "q.gif"},
    {"plain GIF whose save fails", "plain.gif batch=yes overwrite=yes savename=blocked", 2,
     "Can't write blocked.gif", ""},
    {"damaged GIF", "damaged.gif batch=yes savename=q", 2,
     "damaged.gif: the picture could not be read; nothing was saved", ""},
};

TEST_F(Batch, ExitStatusAndMessageOfEachEnd) {
  fs::create_directory("blocked.gif");
  ASSERT_TRUE(write_plain_gif("plain.gif"));
  {
    std::ifstream in("plain.gif", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::ofstream("damaged.gif", std::ios::binary) << bytes.substr(0, bytes.size() - 12);
  }
  for (const BatchCase& c : BATCH_CASES) {
    for (const char* name : {"stopmsg.txt", "m.gif", "p.gif", "q.gif", "kalei001.gif"})
      fs::remove(name);
    EXPECT_EQ(run(c.args), c.status) << c.what;
    const std::string log = read_text("stopmsg.txt");
    if (c.message[0] == '\0') {
      EXPECT_FALSE(fs::exists("stopmsg.txt")) << c.what << ": " << log;
    } else {
      EXPECT_NE(log.find(c.message), std::string::npos) << c.what << ": " << log;
    }
    // No image is saved by a run that failed, neither as named nor under the default name.
    for (const char* name : {"m.gif", "p.gif", "q.gif", "kalei001.gif"})
      EXPECT_EQ(fs::exists(name), c.made == std::string(name)) << c.what << ": " << name;
    if (c.made[0] != '\0') {
      EXPECT_TRUE(fs::exists(c.made)) << c.what;
    }
  }
  // The plain picture is saved as it was; the help names every keyword with what it does.
  ASSERT_EQ(run("plain.gif batch=yes savename=q"), 0);
  Decoded plain, saved;
  ASSERT_TRUE(decode_gif("plain.gif", plain));
  ASSERT_TRUE(decode_gif("q.gif", saved));
  EXPECT_EQ(saved.width, 32);
  EXPECT_TRUE(std::equal(plain.pixels.begin(), plain.pixels.end(), saved.pixels.begin()));
  const std::string help = read_text("kaleidon.doc");
  EXPECT_NE(help.find("savename        =file: the name of the saved GIF"), std::string::npos);
  EXPECT_NE(help.find("scalemap"), std::string::npos);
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
      {"type=mandel distest=-2147483648 maxiter=20 viewwindows=8", 0},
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
// The keys of these scripts come after a number of polls, which one thread makes at a fixed
// pace; the reference image is computed with every thread.
const char* const ONE_THREAD_ARGS[] = {"kaleidon", "type=mandel", "video=F3",
                                       "passes=1", "maxiter=60",  "threads=1"};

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
  EXPECT_EQ(run_kaleidon(6, ONE_THREAD_ARGS, io), 0);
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
using FormulaAgainstBuiltin = InTempDir;

TEST_F(FormulaAgainstBuiltin, MandelbrotFormulaDrawsTheMandelType) {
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
                                 "savename=builtin"};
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
                                 "savename=formula"};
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

TEST_F(Restore, ASavedImageLoadsAndSavesAgainUnchanged) {
  ASSERT_EQ(run("type=julia params=-0.8/0.156 maxiter=100 video=F3 batch=yes savename=first"), 0);
  ASSERT_EQ(run("first.gif batch=yes savename=second"), 0);
  auto first = gif_pixels("first.gif"), second = gif_pixels("second.gif");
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
  // The key comes after a number of polls, which one thread makes at a fixed pace; the image
  // is finished with every thread.
  const char* const args[] = {"kaleidon", "type=mandel",   "maxiter=300", "passes=2",
                              "video=F3", "savename=part", "threads=1"};
  ASSERT_EQ(run_kaleidon(7, args, io), 0);
  ASSERT_TRUE(fs::exists("part.gif"));
  EXPECT_FALSE(gif_pixels("part.gif") == gif_pixels("whole.gif"));  // it really was unfinished
  ASSERT_EQ(run("part.gif batch=yes savename=done"), 0);
  EXPECT_TRUE(gif_pixels("done.gif") == gif_pixels("whole.gif"));
}

// 'j' turns a Julia image into the inverse-iteration image of the same constant, which draws
// as the batch run of that type does.
TEST_F(Restore, TheInverseJuliaToggleDrawsTheInverseImage) {
  ASSERT_EQ(run("type=julia_inverse params=-0.11/0.6557/0/0 rseed=5 video=F3 batch=yes "
                "savename=inverse"),
            0);
  TimedKeys keys({{20, 'j'}, {10000000, 's'}, {10000000, KEY_ESC}, {1, KEY_ESC}, {1, 'y'}});
  ProgramIo io;
  io.keys = &keys;
  const char* const args[] = {"kaleidon", "type=julia", "params=-0.11/0.6557",
                              "rseed=5",  "video=F3",   "savename=toggled"};
  ASSERT_EQ(run_kaleidon(6, args, io), 0);
  ASSERT_TRUE(fs::exists("toggled.gif"));
  const std::vector<uint8_t> inverse = gif_pixels("inverse.gif");
  EXPECT_GT(std::count(inverse.begin(), inverse.end(), 1), 1000);
  EXPECT_TRUE(gif_pixels("toggled.gif") == inverse);
}

// The 2-D orbit and dynamic plotters resume an interrupted image from its saved resume data to
// the image of one run through.
TEST_F(Restore, AnInterruptedOrbitImageIsFinishedWhenLoaded) {
  const char* types[] = {"type=lorenz", "type=*henon", "type=dynamic"};
  for (const char* type : types) {
    SCOPED_TRACE(type);
    ASSERT_EQ(run(std::string(type) + " float=yes video=F3 batch=yes savename=whole"), 0);
    TimedKeys keys({{3000, 'q'}, {1, 's'}, {10000000, KEY_ESC}, {1, KEY_ESC}, {1, 'y'}});
    ProgramIo io;
    io.keys = &keys;
    const char* const args[] = {"kaleidon", type, "float=yes", "video=F3", "savename=part"};
    ASSERT_EQ(run_kaleidon(5, args, io), 0);
    ASSERT_TRUE(fs::exists("part.gif"));
    EXPECT_FALSE(gif_pixels("part.gif") == gif_pixels("whole.gif"));
    ASSERT_EQ(run("part.gif batch=yes savename=done"), 0);
    EXPECT_TRUE(gif_pixels("done.gif") == gif_pixels("whole.gif"));
    for (const char* name : {"whole.gif", "part.gif", "done.gif"}) fs::remove(name);
  }
}

// A view 1e-13 wide at 320 x 200 around i is too deep for doubles (its rows lie closer than
// two units of a double near 1): it is drawn in arbitrary precision as given, without a
// message, and its rows are told apart (in double precision some repeat their neighbour).
TEST_F(Restore, AViewTooDeepForDoublesIsDrawnAsGiven) {
  const std::string view =
      " corners=-0.00000000000005/0.00000000000005/0.9999999999999625/1.0000000000000375";
  auto repeated_rows = [](const std::vector<uint8_t>& pixels) {
    int repeated = 0;
    for (int y = 1; y < 200; ++y)
      repeated += std::equal(&pixels[y * 320], &pixels[y * 320 + 320], &pixels[y * 320 - 320]);
    return repeated;
  };
  ASSERT_EQ(run("type=mandel maxiter=300 video=F3 batch=yes savename=deep" + view), 0);
  EXPECT_FALSE(fs::exists("stopmsg.txt"));
  const std::vector<uint8_t> pixels = gif_pixels("deep.gif");
  ASSERT_EQ(pixels.size(), 64000u);
  EXPECT_EQ(repeated_rows(pixels), 0);
  LoadedImage loaded;
  ASSERT_EQ(load_fractal_info("deep.gif", loaded), 0);
  EXPECT_DOUBLE_EQ(loaded.desc.ymin, 0.9999999999999625);
  EXPECT_DOUBLE_EQ(loaded.desc.ymax, 1.0000000000000375);
  EXPECT_TRUE(loaded.desc.arb_precision);
  // Kept in double precision (a floating-point tolerance of 1 accepts any view), rows repeat.
  ASSERT_EQ(run("type=mandel maxiter=300 video=F3 batch=yes savename=double "
                "mathtolerance=0.05/1" +
                view),
            0);
  EXPECT_GT(repeated_rows(gif_pixels("double.gif")), 0);
}

// The same for a view far below double precision: the image file keeps its corners with every
// digit, and the resumed image equals the uninterrupted one.
TEST_F(Restore, ADeepImageKeepsItsDigitsAndResumesExactly) {
  const std::string xmin = "-0.743643887037158704752191506114",
                    xmax = "-0.743643887037158704752191506104";
  const std::string ymin = "0.131825904205311970493132056385",
                    ymax = "0.131825904205311970493132056392";
  const std::string corners = "corners=" + xmin + "/" + xmax + "/" + ymin + "/" + ymax;
  ASSERT_EQ(run("type=mandel maxiter=100 passes=2 video=F3 batch=yes savename=whole " + corners),
            0);
  TimedKeys keys({{20, 'q'}, {1, 's'}, {10000000, KEY_ESC}, {1, KEY_ESC}, {1, 'y'}});
  ProgramIo io;
  io.keys = &keys;
  const std::string corner_arg = corners;
  const char* const args[] = {"kaleidon", "type=mandel",   "maxiter=100",     "passes=2",
                              "video=F3", "savename=part", corner_arg.c_str()};
  ASSERT_EQ(run_kaleidon(7, args, io), 0);
  ASSERT_TRUE(fs::exists("part.gif"));
  EXPECT_FALSE(gif_pixels("part.gif") == gif_pixels("whole.gif"));  // it really was unfinished
  LoadedImage loaded;
  ASSERT_EQ(load_fractal_info("part.gif", loaded), 0);
  EXPECT_EQ(loaded.calc_state, CALC_RESUMABLE);
  ASSERT_TRUE(arb_view_valid(loaded.desc.arb_view));
  const BigLengths l = arb_lengths(loaded.desc);
  const std::string texts[] = {xmin, xmax, ymin, ymax};
  const int index[] = {ARB_XMIN, ARB_XMAX, ARB_YMIN, ARB_YMAX};
  for (int i = 0; i < 4; ++i) {
    BigFloat given(l);
    ASSERT_TRUE(text_to_bf(given, texts[i]));
    EXPECT_EQ(bf_cmp(arb_value(loaded.desc, index[i]), given), 0) << texts[i];
    EXPECT_EQ(arb_value_text(loaded.desc, index[i], 30), texts[i]);
  }
  ASSERT_EQ(run("part.gif batch=yes savename=done"), 0);
  EXPECT_TRUE(gif_pixels("done.gif") == gif_pixels("whole.gif"));
}

}  // namespace
}  // namespace kal

namespace kal {
namespace {

// Saved images carry everything that defines them: their description, loaded back and
// calculated again, draws the same pixels. (A formula image stores its formula's name; the
// formula file is found as for any image, here in the current directory.)
TEST_F(Restore, TheDescriptionOfASavedImageRecomputesItsPixels) {
  install_formula_type_hooks(formula_type_hooks());  // as the program does at its start
  fs::copy_file(std::string(KALEIDON_DATA) + "/kaleidon.frm", "kaleidon.frm");
  const std::string frm = "kaleidon.frm";
  const std::string images[] = {
      "type=mandel inside=maxiter outside=real maxiter=120 bailoutest=or",
      "type=julia params=0.285/0.01 float=yes logmap=yes periodicity=show",
      "type=formula formulafile=" + frm + " formulaname=Mandelbrot float=yes passes=2",
      "type=newtbasin params=4 decomp=0 symmetry=none passes=t",
      "type=lambda params=0.85/0.6 ranges=10/-2/30/-4/60 passes=b maxiter=80"};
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
    EXPECT_TRUE(display().frame() == gif_pixels(name + ".gif")) << images[i];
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
  const char* const args[] = {"kaleidon",   "type=mandel", "video=F3",       "passes=1",
                              "maxiter=60", "savetime=1",  "savename=timed", "threads=1"};
  EXPECT_EQ(run_kaleidon(8, args, io), 0);
  set_tick_source(nullptr);
  EXPECT_TRUE(fs::exists("timed.gif"));
  EXPECT_GE(loop_state.calculations, 2);  // the saves interrupted and resumed it
  EXPECT_TRUE(display().frame() == reference);
}

}  // namespace
}  // namespace kal

namespace kal {
namespace {

// The three programs of the build directory, and a command's exit status.
std::string program_path(const char* name) {
  return (fs::path(KALEIDON_BIN).parent_path() / name).string();
}

int exit_status(const std::string& command) {
  int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

using CommandLine = InTempDir;

// --help and --version answer with status 0 and their text on standard output, before any
// other argument is looked at (gifflat and modescan otherwise answer unknown words with 1).
TEST_F(CommandLine, HelpAndVersionOfEachProgram) {
  const std::string version = std::string("Kaleidon ") + KALEIDON_VERSION;
  struct Case {
    const char* program;
    const char* args;
    std::string shown;
  };
  const Case cases[] = {
      {"kaleidon", "--help", "usage: kaleidon [keyword=value ...]"},
      {"kaleidon", "-h", "savename=NAME"},
      {"kaleidon", "'-?'", "batch=yes"},
      {"kaleidon", "type=mandel batch=yes --help", "usage: kaleidon"},
      {"kaleidon", "--version", std::string("kaleidon ") + KALEIDON_VERSION},
      {"kaleidon", "--version", "Saved images carry release 2000."},
      {"gifflat", "--help", "GIFFLAT needs two filename arguments"},
      {"gifflat", "--version", "gifflat (" + version + ")"},
      {"modescan", "--help", "Syntax: modescan [commands ...]"},
      {"modescan", "true --version", "modescan 1.0 (" + version + ")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.program) + " " + c.args);
    EXPECT_EQ(exit_status(program_path(c.program) + " " + c.args + " >out.txt 2>err.txt"), 0);
    EXPECT_NE(read_text("out.txt").find(c.shown), std::string::npos) << read_text("out.txt");
    EXPECT_EQ(read_text("err.txt"), "");
    EXPECT_FALSE(fs::exists("kaleidon.cfg"));
    EXPECT_FALSE(fs::exists("stopmsg.txt"));
  }
  // modescan's own -h keeps its usage with status 1.
  EXPECT_EQ(exit_status(program_path("modescan") + " -h >out.txt 2>err.txt"), 1);
  EXPECT_NE(read_text("out.txt").find("Syntax: modescan"), std::string::npos);
}

// An interactive start reports a bad argument on standard error, ahead of the window (here
// there is no display, so the start ends there).
TEST_F(CommandLine, InteractiveStartReportsBadArgumentsOnStandardError) {
  EXPECT_EQ(exit_status("env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=none " +
                        std::string(KALEIDON_BIN) + " frobnicate=7 >out.txt 2>err.txt </dev/null"),
            1);
  EXPECT_NE(read_text("err.txt").find("Oops. I couldn't understand the argument:\n  frobnicate=7"),
            std::string::npos)
      << read_text("err.txt");
  EXPECT_EQ(read_text("out.txt").find("Oops"), std::string::npos);
}

// A batch run never loads the window library or SDL: the dynamic loader's log of the libraries
// it loaded names neither, while an interactive start (here without a display) loads both.
TEST_F(CommandLine, BatchRunsLoadNoWindowLibrary) {
  ASSERT_EQ(exit_status("LD_DEBUG=libs " + std::string(KALEIDON_BIN) +
                        " type=mandel video=F3 batch=yes savename=m >out.txt 2>libs.txt"),
            0);
  EXPECT_TRUE(fs::exists("m.gif"));
  const std::string batch = read_text("libs.txt");
  EXPECT_NE(batch.find("calling init"), std::string::npos) << "no loader log";
  EXPECT_EQ(batch.find("libSDL2"), std::string::npos);
  EXPECT_EQ(batch.find("kaleidon-window"), std::string::npos);

  EXPECT_EQ(exit_status("env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=none LD_DEBUG=libs " +
                        std::string(KALEIDON_BIN) +
                        " type=mandel video=F3 >out.txt 2>libs.txt </dev/null"),
            1);
  const std::string interactive = read_text("libs.txt");
  EXPECT_NE(interactive.find("kaleidon-window"), std::string::npos);
  EXPECT_NE(interactive.find("libSDL2"), std::string::npos);
}

using Installed = InTempDir;

// cmake --install into a scratch prefix: the programs, the data, the manual pages and the
// desktop entry land where GNUInstallDirs puts them, and the installed program, run from
// another directory without KALEIDIR, finds the installed formula file: its image is the one
// the build's program makes from the source tree's data.
TEST_F(Installed, FindsItsDataFromAnyDirectory) {
  ASSERT_EQ(exit_status(
                std::string("'" KALEIDON_CMAKE "' --install '" KALEIDON_BUILD_DIR "' --prefix '") +
                (dir_ / "prefix").string() + "' >install.txt 2>&1"),
            0)
      << read_text("install.txt");
  for (const char* file :
       {"bin/kaleidon", "bin/gifflat", "bin/modescan", "share/kaleidon/kaleidon.frm",
        "share/kaleidon/kaleidon.par", "share/man/man1/kaleidon.1", "share/man/man1/gifflat.1",
        "share/man/man1/modescan.1", "share/applications/kaleidon.desktop",
        "share/icons/hicolor/scalable/apps/kaleidon.svg"})
    EXPECT_TRUE(fs::exists(dir_ / "prefix" / file)) << file;

  const std::string args = " type=formula formulaname=Cubic video=F3 batch=yes savename=f";
  fs::create_directory("elsewhere");
  ASSERT_EQ(exit_status("cd elsewhere && env -u KALEIDIR ../prefix/bin/kaleidon" + args +
                        " >out.txt 2>err.txt </dev/null"),
            0)
      << read_text("elsewhere/stopmsg.txt");
  EXPECT_FALSE(fs::exists("elsewhere/stopmsg.txt"));
  ASSERT_EQ(exit_status("KALEIDIR='" KALEIDON_DATA "' " + std::string(KALEIDON_BIN) + args +
                        " >out.txt 2>err.txt </dev/null"),
            0);
  Decoded installed, built;
  ASSERT_TRUE(decode_gif("elsewhere/f.gif", installed));
  ASSERT_TRUE(decode_gif("f.gif", built));
  EXPECT_EQ(installed.width, 320);
  EXPECT_TRUE(installed.pixels == built.pixels);
  EXPECT_TRUE(installed.palette == built.palette);

  // A parameter entry of the installed kaleidon.par, named from another directory.
  ASSERT_EQ(exit_status("cd elsewhere && env -u KALEIDIR ../prefix/bin/kaleidon "
                        "@kaleidon.par/golden_lambda video=F3 batch=yes savename=p"
                        " >out.txt 2>err.txt </dev/null"),
            0)
      << read_text("elsewhere/stopmsg.txt");
  Decoded entry;
  ASSERT_TRUE(decode_gif("elsewhere/p.gif", entry));
  EXPECT_EQ(entry.width, 320);
}

}  // namespace
}  // namespace kal

namespace kal {
namespace {

void copy_generator_files() {
  for (const char* name : {"kaleidon.l", "kaleidon.ifs"})
    fs::copy_file(std::string(KALEIDON_DATA) + "/" + name, name);
}

int colours_used(const std::vector<uint8_t>& pixels) {
  std::vector<bool> used(256);
  for (uint8_t v : pixels) used[v] = true;
  return static_cast<int>(std::count(used.begin(), used.end(), true));
}

// The types that draw by rules of their own: each draws, saves, loads back as it was, and its
// saved description (the entry names, the seed given) draws the same pixels again.
TEST_F(Restore, GeneratorImagesSaveLoadAndRecompute) {
  copy_generator_files();
  install_program_types();  // as the program does at its start
  const std::string images[] = {
      "type=lsystem lname=dragon params=7",
      "type=lsystem lname=bush float=yes",
      "type=ifs ifs=fern",
      "'type=*ifs3d' ifs=fern3d",
      "type=plasma rseed=33",
      "type=plasma rseed=34 params=3/1",
      "type=diffusion rseed=5",
      "type=diffusion rseed=6 params=10/1/4",
  };
  for (size_t i = 0; i < std::size(images); ++i) {
    const std::string name = "gen" + std::to_string(i);
    ASSERT_EQ(run(images[i] + " video=F3 batch=yes savename=" + name), 0)
        << images[i] << ": " << read_text("stopmsg.txt");
    EXPECT_FALSE(fs::exists("stopmsg.txt")) << images[i] << ": " << read_text("stopmsg.txt");
    const auto saved = gif_pixels(name + ".gif");
    ASSERT_EQ(saved.size(), 64000u) << images[i];
    EXPECT_GE(colours_used(saved), 2) << images[i];
    ASSERT_EQ(run(name + ".gif batch=yes savename=again" + std::to_string(i)), 0) << images[i];
    EXPECT_TRUE(gif_pixels("again" + std::to_string(i) + ".gif") == saved) << images[i];

    LoadedImage loaded;
    ASSERT_EQ(load_fractal_info(name + ".gif", loaded), 0) << images[i];
    install_loaded_image(loaded);
    VideoModeEntry mode;
    mode.width = 320, mode.height = 200, mode.colors = 256, mode.driver = 3;
    display().set_mode(mode);
    image_state.x_dots = 320, image_state.y_dots = 200, image_state.num_colors = 256;
    scan_state.calc_state = CALC_PARAMS_CHANGED;
    display().clear();
    prepare_image();
    calculate_image();
    EXPECT_TRUE(display().frame() == saved) << images[i];
  }
}

// A growing cluster interrupted and saved keeps its release area in the file: loaded, it grows
// on from the particles already there to a complete image.
TEST_F(Restore, AnInterruptedClusterGrowsOnWhenLoaded) {
  TimedKeys keys({{40, 'q'}, {1, 's'}, {10000000, KEY_ESC}, {1, KEY_ESC}, {1, 'y'}});
  ProgramIo io;
  io.keys = &keys;
  const char* const args[] = {"kaleidon", "type=diffusion", "rseed=9", "video=F3", "savename=part"};
  ASSERT_EQ(run_kaleidon(5, args, io), 0);
  ASSERT_TRUE(fs::exists("part.gif"));
  ASSERT_EQ(run("part.gif batch=yes savename=done"), 0) << read_text("stopmsg.txt");
  const auto part = gif_pixels("part.gif"), done = gif_pixels("done.gif");
  ASSERT_EQ(part.size(), done.size());
  size_t before = 0, after = 0, kept = 0;
  for (size_t i = 0; i < part.size(); ++i) {
    before += part[i] != 0;
    after += done[i] != 0;
    kept += part[i] != 0 && done[i] == part[i];
  }
  EXPECT_EQ(kept, before);
  EXPECT_GT(after, before + 100);
}

// An L-system file entry that cannot be read ends the batch run with its message.
TEST_F(Batch, MalformedLsystemEntryIsReportedAndNothingSaved) {
  std::ofstream("my.l") << "broken {\n axiom F\n angle 2\n + F\n}\n";
  EXPECT_EQ(run("type=lsystem lfile=my.l lname=broken video=F3 batch=yes savename=m"), 2);
  const std::string log = read_text("stopmsg.txt");
  EXPECT_NE(log.find("Syntax error line 4: Redefined reserved symbol +"), std::string::npos) << log;
  EXPECT_NE(log.find("Error:  illegal or missing angle"), std::string::npos) << log;
  EXPECT_FALSE(fs::exists("m.gif"));
}

// The generators of one-dimensional dynamics at their defaults, in both arithmetics where
// there are two: each draws a picture, and its saved image loads and saves again unchanged.
TEST_F(Restore, DynamicsTypesDrawSaveAndReload) {
  const char* const types[] = {
      "type=bifurcation", "type=*bifurcation", "type=biflambda", "type=*biflambda",
      "type=bif+sinpi", "type=*bif+sinpi", "type=bif=sinpi", "type=*bif=sinpi", "type=bifstewart",
      "type=*bifstewart", "type=bifmay", "type=*bifmay", "type=lyapunov", "type=cellular",
      "type=frothybasin", "type=*frothybasin",
      // The ant's default of a thousand million steps takes seconds: fewer steps here.
      "type=ant params=1100/200000/1/1/1/0"};
  for (const char* type : types) {
    SCOPED_TRACE(type);
    ASSERT_EQ(run(std::string(type) + " video=F3 batch=yes savename=first"), 0)
        << read_text("stopmsg.txt");
    ASSERT_EQ(run("first.gif batch=yes savename=second"), 0) << read_text("stopmsg.txt");
    const auto first = gif_pixels("first.gif");
    ASSERT_EQ(first.size(), 64000u);
    std::vector<bool> used(256);
    for (uint8_t v : first) used[v] = true;
    EXPECT_GE(std::count(used.begin(), used.end(), true), 2);
    EXPECT_TRUE(gif_pixels("second.gif") == first);
    fs::remove("first.gif");
    fs::remove("second.gif");
  }
}

// The julibrot at its defaults in both arithmetics, and as a red-blue pair: each draws a
// picture with its palette map, and its saved image loads and saves again unchanged.
TEST_F(Restore, JulibrotDrawsSavesAndReloads) {
  setenv("KALEIDIR", KALEIDON_DATA, 1);
  const char* const cases[] = {"type=julibrot", "type=julibrot float=yes",
                               "type=julibrot 3dmode=red-blue"};
  for (const char* args : cases) {
    SCOPED_TRACE(args);
    ASSERT_EQ(run(std::string(args) + " video=F3 batch=yes savename=first"), 0)
        << read_text("stopmsg.txt");
    EXPECT_FALSE(fs::exists("stopmsg.txt")) << read_text("stopmsg.txt");
    ASSERT_EQ(run("first.gif batch=yes savename=second"), 0) << read_text("stopmsg.txt");
    const auto first = gif_pixels("first.gif");
    ASSERT_EQ(first.size(), 64000u);
    std::vector<bool> used(256);
    for (uint8_t v : first) used[v] = true;
    EXPECT_GE(std::count(used.begin(), used.end(), true), 20);
    EXPECT_TRUE(gif_pixels("second.gif") == first);
    fs::remove("first.gif");
    fs::remove("second.gif");
  }
  unsetenv("KALEIDIR");
}

// Interrupted, saved with its resume data and finished from the file, each gives the image
// computed without interruption.
TEST_F(Restore, InterruptedDynamicsImagesAreFinishedWhenLoaded) {
  // The key comes after a number of polls, which one thread reaches before the image is done.
  struct OneThread {
    OneThread() { setenv("KALEIDON_THREADS", "1", 1); }
    ~OneThread() { unsetenv("KALEIDON_THREADS"); }
  } one_thread;
  const std::vector<std::string> cases[] = {
      {"type=biflambda", "maxiter=3000"},
      {"type=lyapunov", "passes=1"},
      {"type=cellular", "params=1/1010/21"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(args[0]);
    ASSERT_EQ(run(args[0] + " " + args[1] + " video=F3 batch=yes savename=whole"), 0);
    TimedKeys keys({{20, 'q'}, {1, 's'}, {10000000, KEY_ESC}, {1, KEY_ESC}, {1, 'y'}});
    ProgramIo io;
    io.keys = &keys;
    const char* const argv[] = {"kaleidon", args[0].c_str(), args[1].c_str(), "video=F3",
                                "savename=part"};
    ASSERT_EQ(run_kaleidon(5, argv, io), 0);
    ASSERT_TRUE(fs::exists("part.gif"));
    EXPECT_FALSE(gif_pixels("part.gif") == gif_pixels("whole.gif"));
    ASSERT_EQ(run("part.gif batch=yes savename=done"), 0);
    EXPECT_TRUE(gif_pixels("done.gif") == gif_pixels("whole.gif"));
    for (const char* f : {"whole.gif", "part.gif", "done.gif"}) fs::remove(f);
  }
}

// Space on a finished cellular image runs the automaton on, screen after screen, until a key
// stops it; space again lets it finish the screen it is on.
TEST_F(Interactive, SpaceContinuesACellularImage) {
  TimedKeys keys(
      {{100000, KEY_SPACE}, {450, 'q'}, {1, KEY_SPACE}, {100000, KEY_ESC}, {1, KEY_ESC}, {1, 'y'}});
  ProgramIo io;
  io.keys = &keys;
  const char* const argv[] = {"kaleidon", "type=cellular", "params=1/1010/21", "video=F3"};
  ASSERT_EQ(run_kaleidon(4, argv, io), 0);
  EXPECT_GE(image_desc.params[3], 400);
  EXPECT_EQ(static_cast<int>(image_desc.params[3]) % 200, 0);
  EXPECT_FALSE(scan_state.ca_continue);
  EXPECT_EQ(scan_state.calc_state, CALC_COMPLETED);
}

// Ctrl-A lets the ant walk over the current image until a key stops it; the image's type and
// parameters stay as they were.
TEST_F(Interactive, CtrlARunsTheAntOverTheImage) {
  auto reference = reference_image();
  TimedKeys keys({{100000, 1}, {50, 'x'}, {100000, KEY_ESC}, {1, KEY_ESC}, {1, 'y'}});
  ProgramIo io;
  io.keys = &keys;
  ASSERT_EQ(run_kaleidon(5, INTERACTIVE_ARGS, io), 0);
  EXPECT_EQ(image_desc.fractal_type, TYPE_MANDEL);
  EXPECT_EQ(image_desc.params[0], 0);
  EXPECT_EQ(image_desc.params[1], 0);
  const auto& frame = display().frame();
  size_t changed = 0;
  for (size_t i = 0; i < frame.size(); ++i) changed += frame[i] != reference[i];
  EXPECT_GT(changed, 100u);
  EXPECT_LT(changed, 6000u);  // 50 rounds of 100 steps
}

// Keys that come after a number of looks at the keyboard, as TimedKeys, and a clock that
// runs with those looks: a millisecond a look, so that a recording has the pauses of the
// session.
class LookClockKeys : public InputSource {
 public:
  struct Timed {
    long after_polls;
    int key;
  };
  explicit LookClockKeys(std::vector<Timed> keys) : keys_(std::move(keys)) {}
  bool poll(InputEvent& event) override {
    ++looks;
    if (next_ >= keys_.size()) return false;
    if (++polls_ < keys_[next_].after_polls) return false;
    event = InputEvent{InputEvent::Kind::Key, keys_[next_++].key};
    polls_ = 0;
    return true;
  }
  bool wait(InputEvent& event, int) override {
    if (next_ >= keys_.size()) return false;
    looks += keys_[next_].after_polls - polls_;
    polls_ = keys_[next_].after_polls;
    return poll(event);
  }
  static inline long looks = 0;
  static int64_t clock() { return looks; }

 private:
  std::vector<Timed> keys_;
  size_t next_ = 0;
  long polls_ = 0;
};

// Playback: a millisecond every eighth time the script is asked for a key, so that a pause
// lasts longer in looks at the keyboard than it did when it was recorded.
int64_t replay_calls = 0;
int64_t replay_clock() {
  return ++replay_calls / 8;
}

using KeyScripts = InTempDir;

// A session typed with autokey=record (a save, a new iteration limit through the command
// string, a second save, the end) played back with autokey=play gives the same images and
// saved files, with no key typed.
TEST_F(KeyScripts, ARecordedSessionReplaysIntoTheSameImagesAndFiles) {
  // A save is not interrupted by the key after it: that key comes a while later.
  std::vector<LookClockKeys::Timed> session = {{300000, 's'}, {5000, 'g'}};
  for (char c : std::string("maxiter=30")) session.push_back({1, c});
  session.push_back({1, KEY_ENTER});
  session.push_back({300000, 's'});
  session.push_back({300000, KEY_ESC});
  session.push_back({1, KEY_ESC});
  session.push_back({1, 'y'});
  LookClockKeys::looks = 0;
  LookClockKeys typed(session);
  ProgramIo io;
  io.keys = &typed;
  io.script_clock = LookClockKeys::clock;
  const char* const record[] = {
      "kaleidon",   "type=mandel",     "video=F3",       "passes=1",
      "maxiter=60", "savename=rec001", "autokey=record", "autokeyname=session.key"};
  ASSERT_EQ(run_kaleidon(8, record, io), 0);
  const int calculations = loop_state.calculations;
  const std::vector<uint8_t> recorded_frame = display().frame();
  const std::string script = read_text("session.key");
  EXPECT_NE(script.find("\"gmaxiter=30\"\nENTER\n"), std::string::npos) << script;
  EXPECT_NE(script.find("WAIT"), std::string::npos) << script;

  ScriptedInput nothing_typed;
  ProgramIo replay;
  replay.keys = &nothing_typed;
  replay.script_clock = replay_clock;
  const char* const play[] = {
      "kaleidon",   "type=mandel",     "video=F3",     "passes=1",
      "maxiter=60", "savename=rep001", "autokey=play", "autokeyname=session.key"};
  ASSERT_EQ(run_kaleidon(8, play, replay), 0);
  EXPECT_EQ(loop_state.calculations, calculations);
  EXPECT_EQ(image_desc.max_iter, 30);
  EXPECT_TRUE(display().frame() == recorded_frame);
  for (const char* n : {"001", "002"}) {
    Decoded original, replayed;
    ASSERT_TRUE(decode_gif(std::string("rec") + n + ".gif", original)) << n;
    ASSERT_TRUE(decode_gif(std::string("rep") + n + ".gif", replayed)) << n;
    EXPECT_TRUE(original.pixels == replayed.pixels) << n;
    EXPECT_TRUE(original.palette == replayed.palette) << n;
  }
  // The two saves hold different images: the iteration limit changed between them.
  Decoded first, second;
  ASSERT_TRUE(decode_gif("rep001.gif", first));
  ASSERT_TRUE(decode_gif("rep002.gif", second));
  EXPECT_FALSE(first.pixels == second.pixels);
}

// During playback a typed key is thrown away, and Escape ends the playback; neither reaches
// the calculation or the commands.
TEST_F(KeyScripts, TypedKeysAreIgnoredAndEscapeEndsPlayback) {
  std::ofstream("later.key") << "WAIT 5 \"s\"\n";
  TimedKeys typed({{10, 'q'}, {20, KEY_ESC}, {1000000, KEY_ESC}, {1, KEY_ESC}, {1, 'y'}});
  ProgramIo io;
  io.keys = &typed;
  io.script_clock = replay_clock;
  const char* const args[] = {"kaleidon",     "type=mandel",          "video=F3",
                              "passes=1",     "maxiter=60",           "savename=later001",
                              "autokey=play", "autokeyname=later.key"};
  ASSERT_EQ(run_kaleidon(8, args, io), 0);
  EXPECT_EQ(loop_state.calculations, 1);  // not interrupted by either key
  EXPECT_FALSE(fs::exists("later001.gif"));
}

// A batch run presses its own keys: a key script does not interrupt its calculation.
TEST_F(KeyScripts, BatchRunsLeaveScriptsAlone) {
  std::ofstream("keys.key") << "\"zzzz\" * 200 ESC ESC \"y\"\n";
  ASSERT_EQ(run("type=mandel video=F3 autokey=play autokeyname=keys.key batch=yes savename=b"), 0)
      << read_text("stopmsg.txt");
  ASSERT_EQ(run("type=mandel video=F3 autokey=record autokeyname=rec.key batch=yes savename=c"), 0);
  EXPECT_TRUE(gif_pixels("b.gif") == gif_pixels("c.gif"));
  EXPECT_FALSE(fs::exists("rec.key"));
}

// A script as the key source of an interactive run: its first key interrupts the calculation,
// which resumes by itself to the image computed at once.
int64_t source_calls = 0;
int64_t source_clock() {
  return ++source_calls;
}

TEST_F(KeyScripts, AScriptTypesTheKeysOfAnInteractiveRun) {
  // An image that takes long enough on one thread for the key to fall in its calculation.
  const char* const batch[] = {"kaleidon",     "type=mandel", "video=SF7", "passes=1",
                               "maxiter=4000", "threads=1",   "batch=yes", "savename=reference"};
  ASSERT_EQ(run_kaleidon(8, batch, ProgramIo{}), 0);
  const auto reference = display().frame();
  ScriptInput typed("WAIT 0.03 \"q\" WAIT 100 ESC ESC \"y\"", {source_clock, nullptr, nullptr});
  ProgramIo io;
  io.keys = &typed;
  EXPECT_EQ(run_kaleidon(6, batch, io), 0);
  EXPECT_EQ(loop_state.calculations, 2);  // the interrupted one and the resumed one
  EXPECT_TRUE(display().frame() == reference);
}

// A slideshow written by hand: command strings, waits for the calculation, messages and saves.
TEST_F(KeyScripts, AWrittenSlideshowMakesItsImages) {
  std::ofstream("slides.key") << "; two images, each saved\n"
                                 "MESSAGE 3 The whole set\n"
                                 "\"gtype=mandel corners=-2/1/-1.2/1.2\" ENTER CALCWAIT WAIT 10\n"
                                 "\"s\" MESSAGE 3 A Julia set\n"
                                 "\"gtype=julia params=-0.8/0.156\" ENTER CALCWAIT WAIT 10\n"
                                 "\"s\" ESC ESC \"y\"\n";
  ScriptedInput nothing_typed;
  ProgramIo io;
  io.keys = &nothing_typed;
  io.script_clock = replay_clock;
  const char* const args[] = {"kaleidon", "video=F3", "autokey=play", "autokeyname=slides.key",
                              "savename=slide001"};
  ASSERT_EQ(run_kaleidon(5, args, io), 0);
  EXPECT_EQ(loop_state.calculations, 3);  // the start image and the two of the commands
  Decoded mandel, julia;
  ASSERT_TRUE(decode_gif("slide001.gif", mandel));
  ASSERT_TRUE(decode_gif("slide002.gif", julia));
  EXPECT_FALSE(mandel.pixels == julia.pixels);
  EXPECT_EQ(image_desc.params[0], -0.8);
}

}  // namespace
}  // namespace kal

namespace kal {
namespace {

// The continuous potential of the Mandelbrot set worked in the test: the orbit of c from
// z = c, escaping when |z|^2 reaches the potential's bailout, and its level as a 16-bit value
// (colour x 256 + fraction) for potential=maxcolor/slope/bailout.
int potential_value(double cx, double cy, int max_iter, double max_color, double slope,
                    double bailout, int inside) {
  double x = cx, y = cy, x2 = x * x, y2 = y * y;
  int n = 0;
  bool escaped = false;
  while (++n < max_iter) {
    y = 2 * x * y + cy;
    x = x2 - y2 + cx;
    x2 = x * x;
    y2 = y * y;
    if (!(x2 + y2 < bailout)) {
      escaped = true;
      break;
    }
  }
  float pot;
  if (escaped) {
    const double magnitude = x2 + y2;
    pot = magnitude <= 1.0 ? 1.0f : std::ldexp(std::log(static_cast<float>(magnitude)), -(n + 2));
    if (pot < 1.1754943508222875e-38f) pot = 0;
    pot = pot > 0 ? static_cast<float>(max_color - std::sqrt(pot) * slope)
                  : static_cast<float>(max_color - 1);
    if (pot < 1.0f) pot = 1.0f;
  } else {
    pot = static_cast<float>(inside >= 0 ? inside : max_color);
  }
  const int v = static_cast<int>(256.0 * pot);
  return (v >> 8) >= 256 ? 0xFFFF : v;
}

using PotentialFiles = InTempDir;

// potential=.../16bit saves a ".pot" file twice as wide as the image: each row holds the
// colours of its pixels, then the fractions of their levels. The corners step by 1/128, so
// the test's coordinates are exactly the program's.
TEST_F(PotentialFiles, HoldTheContinuousPotentialOfEachPixelAndLoadBack) {
  ASSERT_EQ(run("type=mandel float=yes corners=-2/0.4921875/-0.77734375/0.77734375 maxiter=100 "
                "periodicity=0 potential=200/40/300/16bit video=F3 batch=yes savename=pot001"),
            0)
      << read_text("err.txt") << read_text("stopmsg.txt");
  EXPECT_FALSE(fs::exists("pot001.gif"));
  Decoded file;
  ASSERT_TRUE(decode_gif("pot001.pot", file));
  ASSERT_EQ(file.width, 640);
  ASSERT_EQ(file.height, 200);
  int fractions = 0;
  for (int row = 0; row < 200; ++row)
    for (int col = 0; col < 320; ++col) {
      const int expected =
          potential_value(-2 + col / 128.0, 0.77734375 - row / 128.0, 100, 200, 40, 300, 1);
      const size_t at = static_cast<size_t>(row) * 640 + static_cast<size_t>(col);
      const int value = file.pixels[at] * 256 + file.pixels[at + 320];
      ASSERT_EQ(value, expected) << "pixel " << col << ", " << row;
      if ((value & 255) != 0) ++fractions;
    }
  EXPECT_GT(fractions, 10000);  // the second bytes are the fractions, not a copy of nothing

  // Loaded, the picture shows the colours and the frame buffer holds both bytes; saved again,
  // the file holds the same values.
  const char* const load[] = {"kaleidon", "pot001.pot", "batch=yes", "savename=again001"};
  ASSERT_EQ(run_kaleidon(4, load, ProgramIo{}), 0);
  ASSERT_TRUE(frame_store().potential_active());
  for (int row = 0; row < 200; ++row)
    for (int col = 0; col < 320; ++col) {
      const size_t at = static_cast<size_t>(row) * 640 + static_cast<size_t>(col);
      ASSERT_EQ(display().read_pixel(col, row), file.pixels[at]);
      ASSERT_EQ(read_potential(frame_store(), display(), col, row),
                file.pixels[at] * 256 + file.pixels[at + 320]);
    }
  Decoded again;
  ASSERT_TRUE(decode_gif("again001.pot", again));
  EXPECT_TRUE(again.pixels == file.pixels);

  // Without 16bit the same image (in the one-pass scan that the 16-bit output forces) is a
  // plain GIF of the colours.
  ASSERT_EQ(run("type=mandel float=yes corners=-2/0.4921875/-0.77734375/0.77734375 maxiter=100 "
                "periodicity=0 potential=200/40/300 passes=1 video=F3 batch=yes "
                "savename=plain001"),
            0);
  Decoded plain;
  ASSERT_TRUE(decode_gif("plain001.gif", plain));
  ASSERT_EQ(plain.width, 320);
  for (int row = 0; row < 200; ++row)
    for (int col = 0; col < 320; ++col)
      ASSERT_EQ(plain.pixels[static_cast<size_t>(row) * 320 + col],
                file.pixels[static_cast<size_t>(row) * 640 + col]);
}

// The second bytes lie a screen height below the first ones in the frame buffer also when the
// image is a view window placed inside the screen: the file holds the potential of each pixel.
TEST_F(PotentialFiles, AViewWindowHoldsThePotentialOfItsPixels) {
  ASSERT_EQ(run("type=mandel float=yes corners=-2/0.4921875/-0.93359375/0.93359375 maxiter=100 "
                "periodicity=0 potential=200/40/300/16bit video=SF5 viewwindows=2 batch=yes "
                "savename=window"),
            0)
      << read_text("stopmsg.txt");
  Decoded file;
  ASSERT_TRUE(decode_gif("window.pot", file));
  ASSERT_EQ(file.width, 640);
  ASSERT_EQ(file.height, 240);
  for (int row = 0; row < 240; ++row)
    for (int col = 0; col < 320; ++col) {
      const size_t at = static_cast<size_t>(row) * 640 + static_cast<size_t>(col);
      ASSERT_EQ(file.pixels[at] * 256 + file.pixels[at + 320],
                potential_value(-2 + col / 128.0, 0.93359375 - row / 128.0, 100, 200, 40, 300, 1))
          << "pixel " << col << ", " << row;
    }
}

// An interrupted 16-bit image resumes with the values it had: its file equals the one of the
// image computed at once.
TEST_F(PotentialFiles, AnInterruptedImageResumesWithItsValues) {
  ASSERT_EQ(run("type=mandel float=yes maxiter=100 periodicity=0 potential=200/40/300/16bit "
                "video=F3 batch=yes savename=whole"),
            0);
  TimedKeys keys({{30, 'q'}, {1000000, 's'}, {1000000, KEY_ESC}, {1, KEY_ESC}, {1, 'y'}});
  ProgramIo io;
  io.keys = &keys;
  const char* const args[] = {"kaleidon",    "type=mandel",    "float=yes",
                              "maxiter=100", "periodicity=0",  "potential=200/40/300/16bit",
                              "video=F3",    "savename=parts", "threads=1"};
  ASSERT_EQ(run_kaleidon(9, args, io), 0);
  EXPECT_EQ(loop_state.calculations, 2);
  Decoded whole, parts;
  ASSERT_TRUE(decode_gif("whole.pot", whole));
  ASSERT_TRUE(decode_gif("parts.pot", parts));
  EXPECT_EQ(parts.width, 640);
  EXPECT_TRUE(whole.pixels == parts.pixels);
}

}  // namespace
}  // namespace kal
