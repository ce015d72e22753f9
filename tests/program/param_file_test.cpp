// Parameter entries written by the program and read back by it: the same images; an image made
// in tiles, joined and flattened, is the image made in one piece; saves side by side in one
// directory each keep their file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/main_loop.h"
#include "core/input.h"
#include "platform/key_codes.h"
#include "program_fixture.h"
#include "types/fractal_types.h"

namespace kal {
namespace {

namespace fs = std::filesystem;

using ParamFile = InTempDir;

// Renders, writes the entry of the saved image with makepar, renders the entry: the two
// images hold the same pixels.
// Types whose drawing is not built yet say so and are passed over.
void expect_round_trip(const std::string& args, int (*run)(const std::string&),
                       std::string (*read_text)(const std::string&), double tolerance = 0) {
  SCOPED_TRACE(args);
  for (const char* name : {"a.gif", "b.gif", "r.par", "stopmsg.txt"}) fs::remove(name);
  const std::string common = " video=F3 batch=yes";
  const int status = run(args + common + " savename=a");
  if (status == 2 && read_text("stopmsg.txt").find("not available yet") != std::string::npos)
    return;
  ASSERT_EQ(status, 0) << read_text("stopmsg.txt");
  ASSERT_EQ(run("a.gif makepar=r.par/e"), 0) << read_text("out.txt");
  const std::string entry = read_text("r.par");
  ASSERT_EQ(run("@r.par/e" + common + " savename=b"), 0) << entry << read_text("stopmsg.txt");
  Decoded a, b;
  ASSERT_TRUE(decode_gif("a.gif", a));
  ASSERT_TRUE(decode_gif("b.gif", b)) << entry;
  EXPECT_EQ(a.width, b.width);
  EXPECT_EQ(a.height, b.height);
  size_t differ = 0;
  for (size_t i = 0; i < std::min(a.pixels.size(), b.pixels.size()); ++i)
    differ += a.pixels[i] != b.pixels[i];
  EXPECT_LE(static_cast<double>(differ), tolerance * static_cast<double>(a.pixels.size())) << entry;
  EXPECT_TRUE(a.palette == b.palette) << entry;
}

TEST_F(ParamFile, EveryTypeRoundTripsThroughItsEntry) {
  // The entries name their formula, L-system and IFS files without a directory.
  setenv("KALEIDIR", KALEIDON_DATA, 1);
  for (int t = 0; t < FRACTAL_TYPE_COUNT; ++t) {
    const std::string name(visible_type_name(t));
    if (is_hidden_type(t)) continue;
    std::string args = "\"type=" + name + "\" maxiter=64 rseed=7";
    if (t == TYPE_FORMULA) args += " formulaname=Cubic";
    if (t == TYPE_LSYSTEM) args += " lname=Dragon";
    if (t == TYPE_IFS) args += " ifs=fern";
    // The ant's default of a thousand million steps takes long under the sanitizers.
    if (t == TYPE_ANT) args += " params=1100/200000/1/1/1/0";
    // The fixed-point frothy basin reacts to the last bit of its corners, which the engine fits
    // to its fixed-point grid again when the image is prepared anew: nearly all pixels agree.
    expect_round_trip(args, run, read_text, t == TYPE_FROTHYBASIN ? 0.05 : 0);
  }
  unsetenv("KALEIDIR");
}

TEST_F(ParamFile, OptionsRoundTripThroughTheEntry) {
  const char* const cases[] = {
      "type=mandel corners=-0.75/-0.7/0.1/0.14 maxiter=300 inside=bof60 outside=summ",
      "type=mandel inside=epsiloncross proximity=0.05 outside=real periodicity=0 passes=1",
      "type=julia params=-0.8/0.156 decomp=16 biomorph=3 bailoutest=manh",
      "type=mandel potential=255/400/0 maxiter=200",
      "type=mandel distest=1/71 maxiter=200",
      "type=mandel logmap=yes ranges=0/-3/10/20/40 maxiter=100",
      "type=mandel invert=1/0/0 fillcolor=5 passes=b",
      "type=julia finattract=y symmetry=none initorbit=0.1/0.2 float=yes",
      "type=fn*fn function=cosxx/sin",
      "type=mandel 'colors=000<62>zzz' cyclerange=10/200 passes=t",
      "type=mandel corners=-2/1/-1.1/1.2 bailout=9 maxiter=1000 passes=2",
  };
  for (const char* c : cases) expect_round_trip(c, run, read_text);
}

// The julibrot's own keywords travel through the saved image and its entry; the drawing loads
// its palette maps from the data directory.
TEST_F(ParamFile, JulibrotKeywordsRoundTripThroughTheEntry) {
  setenv("KALEIDIR", KALEIDON_DATA, 1);
  const char* const cases[] = {
      "type=julibrot julibrot3d=64/6/5/7/9/20 julibroteyes=2 julibrotfromto=-0.7/-0.9/0.3/-0.2 "
      "orbitname=lambda params=0.85/0.6 3dmode=righteye",
      "type=julibrot float=yes orbitname=julzpower params=0.3/0.5/3 "
      "julibrotfromto=0.1/0.1/0.3/-0.3 "
      "3dmode=red-blue maxiter=60",
  };
  for (const char* c : cases) expect_round_trip(c, run, read_text);
  unsetenv("KALEIDIR");
}

// A rotated and skewed region: the engine fits such corners to its pixel grid again whenever
// it prepares the image, so a reloaded image may move by a part of a pixel; nearly all pixels
// agree.
TEST_F(ParamFile, RotatedRegionsRoundTripOnNearlyAllPixels) {
  ASSERT_EQ(run("type=mandel center-mag=-0.5/0.1/1.3/1.2/30/10 maxiter=80 video=F3 batch=yes "
                "savename=a"),
            0);
  ASSERT_EQ(run("a.gif makepar=r.par/e"), 0);
  ASSERT_EQ(run("@r.par/e video=F3 batch=yes savename=b"), 0);
  Decoded a, b;
  ASSERT_TRUE(decode_gif("a.gif", a));
  ASSERT_TRUE(decode_gif("b.gif", b));
  ASSERT_EQ(a.pixels.size(), b.pixels.size());
  size_t differ = 0;
  for (size_t i = 0; i < a.pixels.size(); ++i) differ += a.pixels[i] != b.pixels[i];
  EXPECT_LT(differ, a.pixels.size() / 200);
}

// A view too deep for doubles: the entry carries its corners with every digit it needs.
TEST_F(ParamFile, ADeepViewRoundTripsWithAllItsDigits) {
  const std::string view =
      "type=mandel corners=-2.00000000000000000001/-1.99999999999999999999/"
      "-0.0000000000000000000075/0.0000000000000000000075 maxiter=300";
  ASSERT_EQ(run(view + " video=F3 viewwindows=8 batch=yes savename=a"), 0);
  ASSERT_EQ(run("a.gif makepar=r.par/deep"), 0);
  const std::string entry = read_text("r.par");
  EXPECT_NE(entry.find("corners=-2.00000000000000000001/-1.99999999999999999999/"),
            std::string::npos)
      << entry;
  ASSERT_EQ(run("@r.par/deep video=F3 viewwindows=8 batch=yes savename=b"), 0);
  Decoded a, b;
  ASSERT_TRUE(decode_gif("a.gif", a));
  ASSERT_TRUE(decode_gif("b.gif", b));
  EXPECT_GT(std::set<uint8_t>(a.pixels.begin(), a.pixels.end()).size(), 2u);
  EXPECT_TRUE(a.pixels == b.pixels) << entry;
}

TEST_F(ParamFile, MakeparReplacesAnEntryAndKeepsTheOthers) {
  std::ofstream("r.par") << "; my views\nfirst {\n  type=julia\n  }\n\ne { ; old\n  type=newton\n  "
                            "}\n\n\nlast {\n  type=lambda\n  }\n";
  ASSERT_EQ(run("type=mandel maxiter=33 video=F3 batch=yes savename=a"), 0);
  ASSERT_EQ(run("a.gif makepar=r.par/e"), 0);
  const std::string text = read_text("r.par");
  EXPECT_EQ(text.substr(0, 38), "; my views\nfirst {\n  type=julia\n  }\n\ne");
  EXPECT_NE(text.find("maxiter=33"), std::string::npos) << text;
  EXPECT_EQ(text.find("newton"), std::string::npos) << text;
  EXPECT_NE(text.find("  }\n\nlast {\n  type=lambda\n  }\n"), std::string::npos) << text;
  EXPECT_NE(read_text("out.txt").find("File already has an entry named e... Replacing ..."),
            std::string::npos);
  EXPECT_NE(read_text("out.txt").find("copying fractal info in GIF a.gif to PAR r.par/e"),
            std::string::npos);
}

TEST_F(ParamFile, SavesSideBySideInOneDirectoryEachKeepTheirFile) {
  constexpr int RUNS = 10;
  for (int i = 0; i < RUNS; ++i) std::ofstream("p" + std::to_string(i) + ".gif") << "old";
  std::vector<std::thread> runs;
  std::vector<int> status(RUNS, -1);
  for (int i = 0; i < RUNS; ++i)
    runs.emplace_back([i, &status] {
      const std::string n = std::to_string(i);
      const std::string command = std::string(KALEIDON_BIN) + " type=julia params=-0." + n +
                                  "/0.6 maxiter=200 video=SF5 batch=yes overwrite=yes savename=p" +
                                  n + " >out" + n + ".txt 2>&1 </dev/null";
      const int s = std::system(command.c_str());
      status[static_cast<size_t>(i)] = WIFEXITED(s) ? WEXITSTATUS(s) : -1;
    });
  for (std::thread& t : runs) t.join();
  for (int i = 0; i < RUNS; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(status[static_cast<size_t>(i)], 0) << read_text("out" + std::to_string(i) + ".txt");
    Decoded d;
    EXPECT_TRUE(decode_gif("p" + std::to_string(i) + ".gif", d));
    EXPECT_EQ(d.width, 640);
  }
  for (const auto& e : fs::directory_iterator("."))
    EXPECT_NE(e.path().extension(), ".tmp") << "left behind: " << e.path();
}

void type_text(std::vector<int>& keys, std::string_view text) {
  for (char c : text) keys.push_back(c);
}

// A region whose pixel steps are exact binary fractions at 960 x 400: every tile computes
// exactly the coordinates of the whole image.
constexpr const char* REGION = "corners=-2/1.74609375/-0.779296875/0.779296875";

TEST_F(ParamFile, TilesJoinedAndFlattenedAreTheImageInOnePiece) {
  // A video mode of the whole image's size beside the tiles' own.
  std::ofstream("kaleidon.cfg") << "F3  ,Tiles,13,0,0,0,3,320,200,256,tiles\n"
                                   "SF7 ,Whole,0,0,0,0,27,960,400,256,whole\n";
  const std::string options = std::string(REGION) + " float=yes passes=1 periodicity=0 maxiter=80";
  ASSERT_EQ(run("type=mandel " + options + " video=SF7 batch=yes savename=whole"), 0)
      << read_text("stopmsg.txt");

  // The 'b' dialog in the running program: file, 3 x 2 tiles of the F3 mode.
  std::vector<int> keys = {'b'};
  for (int i = 0; i < 12; ++i) keys.push_back(KEY_BACKSPACE);
  type_text(keys, "tiles.par");
  keys.push_back(KEY_DOWN);  // Name
  for (int i = 0; i < 4; ++i) keys.push_back(KEY_BACKSPACE);
  type_text(keys, "big");
  for (int i = 0; i < 8; ++i) keys.push_back(KEY_DOWN);  // X Multiples
  keys.push_back(KEY_BACKSPACE);
  keys.push_back('3');
  keys.push_back(KEY_DOWN);  // Y Multiples
  keys.push_back(KEY_BACKSPACE);
  keys.push_back('2');
  keys.push_back(KEY_ENTER);
  for (int k : {KEY_ESC, KEY_ESC, static_cast<int>('y')}) keys.push_back(k);
  Typed typed(keys);
  ProgramIo io;
  io.keys = &typed;
  const std::string cfg_dir = fs::current_path().string();
  setenv("KALEIDIR", cfg_dir.c_str(), 1);
  const std::vector<std::string> words = {"kaleidon", "type=mandel",   REGION,       "float=yes",
                                          "passes=1", "periodicity=0", "maxiter=80", "video=F3"};
  std::vector<const char*> argv;
  for (const std::string& w : words) argv.push_back(w.c_str());
  EXPECT_EQ(run_kaleidon(static_cast<int>(argv.size()), argv.data(), io), 0);
  unsetenv("KALEIDIR");
  ASSERT_TRUE(fs::exists("tiles.par"));
  ASSERT_TRUE(fs::exists("makemig.sh"));
  const std::string entries = read_text("tiles.par");
  EXPECT_NE(entries.find("big_21 "), std::string::npos) << entries;
  EXPECT_NE(entries.find("video=F3 savename=kamig_21"), std::string::npos) << entries;

  Decoded whole;
  ASSERT_TRUE(decode_gif("whole.gif", whole));
  const std::string env = "KALEIDON=" + std::string(KALEIDON_BIN) + " KALEIDIR=" + cfg_dir + " ";
  struct Way {
    const char* name;
    std::string command;
  } ways[] = {
      {"the script", env + "sh makemig.sh >script.txt 2>&1"},
      {"GNU parallel", env + "parallel < makemig.jobs >parallel.txt 2>&1 && " + env +
                           std::string(KALEIDON_BIN) + " makemig=3/2 >>parallel.txt 2>&1"},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    if (std::string(way.name) == "GNU parallel" &&
        std::system("command -v parallel >/dev/null") != 0)
      GTEST_SKIP() << "GNU parallel is not installed";
    fs::remove("kaleimig.gif");
    ASSERT_EQ(std::system(way.command.c_str()), 0)
        << read_text("script.txt") << read_text("parallel.txt");
    ASSERT_TRUE(fs::exists("kaleimig.gif"));
    EXPECT_FALSE(fs::exists("kamig_00.gif"));
    const std::string flatten =
        std::string(KALEIDON_BUILD_DIR) + "/src/gifflat kaleimig.gif flat.gif >/dev/null";
    ASSERT_EQ(std::system(flatten.c_str()), 0);
    Decoded flat;
    ASSERT_TRUE(decode_gif("flat.gif", flat));
    EXPECT_EQ(flat.width, 960);
    EXPECT_EQ(flat.height, 400);
    EXPECT_TRUE(flat.pixels == whole.pixels);
  }
}

TEST_F(ParamFile, JoiningRefusesMissingOrMismatchedTilesAndDeletesNothing) {
  ASSERT_EQ(run("type=mandel maxiter=20 video=F3 batch=yes savename=kamig_00"), 0);
  EXPECT_EQ(run("makemig=2/1"), 1);
  EXPECT_NE(read_text("out.txt").find("Can't open file kamig_10.gif!"), std::string::npos);
  ASSERT_EQ(run("type=mandel maxiter=20 video=SF5 batch=yes savename=kamig_10"), 0);
  EXPECT_EQ(run("makemig=2/1"), 1);
  EXPECT_NE(read_text("out.txt").find(
                "File kamig_10.gif doesn't have the same resolution as its predecessors!"),
            std::string::npos);
  EXPECT_TRUE(fs::exists("kamig_00.gif"));
  EXPECT_TRUE(fs::exists("kamig_10.gif"));
  EXPECT_FALSE(fs::exists("kaleimig.gif"));
}

}  // namespace
}  // namespace kal
