// modescan with recorded controller and mode records: the commands, the filters, the file it
// writes (which Kaleidon's loader reads back), the backup rule and the failures.
#include "modescan.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/temp_dir.h"
#include "platform/environment.h"
#include "video/video_table.h"

namespace kal::modescan {
namespace {

namespace fs = std::filesystem;

// Tests modescan's run() from command line to written file, with Recorded standing in for the
// display hardware. Each test builds a mode list with palette_mode and rgb_mode, passes it through
// run_with, and then checks the exit status, the text collected in out_ and the files in the
// working directory. Files stay from one run to the next within a test, so the order of the runs
// matters wherever the backup rule applies. The last test calls parse_commands directly and needs
// no mode source.
ModeInfo palette_mode(int w, int h, int bpp = 8) {
  ModeInfo m;
  m.width = static_cast<uint16_t>(w);
  m.height = static_cast<uint16_t>(h);
  m.bits_per_pixel = static_cast<uint8_t>(bpp);
  return m;
}

// Packs the colour fields without gaps from bit 0 up: blue, green, red, then the reserved bits. 5,
// 6, 5 puts green at bit 5 and red at bit 11; 8, 8, 8, 8 puts them at 8 and 16, with the reserved
// bits at 24.
ModeInfo rgb_mode(int w, int h, int bpp, int r, int g, int b, int x = 0) {
  ModeInfo m = palette_mode(w, h, bpp);
  m.red_size = static_cast<uint8_t>(r);
  m.green_size = static_cast<uint8_t>(g);
  m.blue_size = static_cast<uint8_t>(b);
  m.blue_position = 0;
  m.green_position = static_cast<uint8_t>(b);
  m.red_position = static_cast<uint8_t>(b + g);
  // With x = 0 the reserved fields keep ModeInfo's defaults, which is how the 565 mode is
  // described.
  if (x) {
    m.reserved_size = static_cast<uint8_t>(x);
    m.reserved_position = static_cast<uint8_t>(r + g + b);
  }
  return m;
}

// A recorded controller: modes numbered from 100h in the order given.
class Recorded : public ModeSource {
 public:
  std::vector<ModeInfo> modes;
  int controller_status = 0x004F;
  std::string signature = "VESA";
  // Index into modes of the one whose query fails. The numbers handed out start at 100h, so -1
  // matches none of them.
  int failing_mode = -1;
  int controller(ControllerInfo& info) override {
    info.signature = signature;
    info.oem = "Test Card";
    for (size_t i = 0; i < modes.size(); ++i)
      info.modes.push_back(static_cast<uint16_t>(0x100 + i));
    // FFFFh ends the mode list. It is an end mark, not a mode, and must not be passed to mode().
    info.modes.push_back(0xFFFF);
    return controller_status;
  }
  // The number must be one that controller() listed, because it indexes modes without a range
  // check.
  int mode(uint16_t number, ModeInfo& info) override {
    if (number - 0x100 == failing_mode) return 0x014F;
    info = modes[static_cast<size_t>(number - 0x100)];
    return 0x004F;
  }
};

class Modescan : public test::InTempDir {
 protected:
  // args holds only the commands; the program name is put in front as argv[0]. Clearing out_ first
  // means that later checks see the output of this run alone.
  int run_with(Recorded& source, std::vector<const char*> args) {
    args.insert(args.begin(), "modescan");
    out_.clear();
    return run(static_cast<int>(args.size()), args.data(), source, out_);
  }
  // A file that can't be opened reads as an empty string, so tests that need to know whether a
  // file is there use fs::exists.
  static std::string read(const char* name) {
    std::ifstream in(name);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::string out_;
};

TEST_F(Modescan, WritesTheConfigurationFileThatKaleidonReads) {
  Recorded source;
  // The position fixes the number: 800x600 is 100h and 640x400 is 105h. The list is deliberately
  // out of order, so the expected file shows 105, 102, 100 after sorting.
  source.modes = {
      palette_mode(800, 600),    rgb_mode(640, 480, 16, 5, 6, 5),     palette_mode(640, 480),
      palette_mode(640, 480, 4), rgb_mode(1024, 768, 32, 8, 8, 8, 8), palette_mode(640, 400)};
  ASSERT_EQ(run_with(source, {}), 0) << out_;
  // Only the 8-bit modes without options, sorted by depth, width, height.
  EXPECT_EQ(read("kaleidon.cfg"),
            "; KALEIDON.CFG File\n"
            ";key  name of adapter/mode\t| AX | BX | CX | DX |mode|  x |  y |clr| comments\n"
            ";================================================================================="
            "\n"
            "F2  ,VESA Color Palette Mode    ,4f02,105,   0,   0,  28, 640, 400, 256,VESA mode "
            "from OEM Test Card\n"
            "F3  ,VESA Color Palette Mode    ,4f02,102,   0,   0,  28, 640, 480, 256,VESA mode "
            "from OEM Test Card\n"
            "F4  ,VESA Color Palette Mode    ,4f02,100,   0,   0,  28, 800, 600, 256,VESA mode "
            "from OEM Test Card\n");
  // With all depths: 16 colours first, the true-colour ones last with their descriptions.
  fs::remove("kaleidon.cfg");
  // sf1 moves the first key, so the list starts at SF1 and F2 must not appear.
  ASSERT_EQ(run_with(source, {"16", "true", "sf1"}), 0);
  std::string text = read("kaleidon.cfg");
  EXPECT_NE(text.find("SF1 ,VESA Color Palette Mode    ,4f02,103,   0,   0,  28, 640, 480,  16,"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("VESA RGB 565               ,4f02,101,   0,   0,  28, 640, 480, 64k,"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("VESA xRGB 8888             ,4f02,104,   0,   0,  28,1024, 768, 16m,"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("F2  ,"), std::string::npos);
  // Kaleidon's loader reads the file back without complaint.
  std::vector<LoadedVideoMode> loaded;
  ASSERT_TRUE(parse_video_config(text, loaded));
  // All six modes come back; the three header lines starting with a semicolon yield no entries.
  ASSERT_EQ(loaded.size(), 6u);
  EXPECT_EQ(loaded[0].entry.key, 1084);  // SF1
  EXPECT_EQ(loaded[0].entry.colors, 16);
  // Entries load in file order: 103, 105, 102, 100, 101, 104. Index 4 is thus the 16-bit mode and
  // index 5 the 32-bit one.
  EXPECT_EQ(loaded[4].entry.true_color_kind(), 2);
  EXPECT_EQ(loaded[5].entry.true_color_kind(), 3);
  EXPECT_EQ(loaded[5].entry.bx, 0x104);
  EXPECT_EQ(loaded[5].entry.driver_number(), 28);
}

TEST_F(Modescan, KeysRunOutAfterAF8AndOddDepthsAreUnknown) {
  Recorded source;
  for (int i = 0; i < 37; ++i) source.modes.push_back(palette_mode(320 + i * 8, 200));
  // The 12-bit mode needs "true" to be listed at all, and sorts after the 8-bit ones, which makes
  // it loaded.back() below.
  source.modes.push_back(palette_mode(2000, 1000, 12));  // neither palette nor true colour
  ASSERT_EQ(run_with(source, {"true"}), 0);
  std::string text = read("kaleidon.cfg");
  EXPECT_NE(text.find("AF8 ,VESA Color Palette Mode"), std::string::npos);
  // The leading line feed ties the match to the key column, which is blank once the keys are used
  // up.
  EXPECT_NE(text.find("\n    ,VESA Color Palette Mode"), std::string::npos);  // the 36th
  EXPECT_NE(text.find(",2000,1000,unknown,"), std::string::npos) << text;
  std::vector<LoadedVideoMode> loaded;
  ASSERT_TRUE(parse_video_config(text, loaded));
  EXPECT_EQ(loaded.back().entry.colors, 0);  // "unknown" reads as 0 colours
}

TEST_F(Modescan, BackupOfAnExistingFile) {
  Recorded source;
  source.modes = {palette_mode(640, 480)};
  // kaleidon.cfg alone: it becomes kaleicfg.old.
  std::ofstream("kaleidon.cfg") << "old config\n";
  ASSERT_EQ(run_with(source, {}), 0);
  EXPECT_NE(out_.find("kaleidon.cfg exists - renaming to kaleicfg.old\n"), std::string::npos);
  EXPECT_EQ(read("kaleicfg.old"), "old config\n");
  EXPECT_NE(read("kaleidon.cfg").find("640, 480"), std::string::npos);
  // Both exist: nothing is written.
  std::ofstream("kaleidon.cfg") << "second config\n";
  // Refusing to write still returns 0, so the message and the untouched files are what tell this
  // run from a successful one.
  ASSERT_EQ(run_with(source, {}), 0);
  EXPECT_NE(
      out_.find("Both kaleidon.cfg and kaleicfg.old exist\nPlease delete or rename one of them\n"),
      std::string::npos);
  EXPECT_EQ(read("kaleidon.cfg"), "second config\n");
  EXPECT_EQ(read("kaleicfg.old"), "old config\n");
  // Both exist with "overwrite": the old backup gives way.
  ASSERT_EQ(run_with(source, {"overwrite"}), 0);
  EXPECT_EQ(read("kaleicfg.old"), "second config\n");
  EXPECT_NE(read("kaleidon.cfg").find("640, 480"), std::string::npos);
}

TEST_F(Modescan, UsageAndFailures) {
  Recorded source;
  source.modes = {palette_mode(640, 480)};
  EXPECT_EQ(run_with(source, {"-h"}), 1);
  EXPECT_NE(out_.find("Syntax: modescan [commands ...]"), std::string::npos);
  EXPECT_FALSE(fs::exists("kaleidon.cfg"));
  source.controller_status = 0x014F;
  EXPECT_EQ(run_with(source, {}), 255);
  EXPECT_NE(out_.find("Int 0x10, ax=0x4F00 failed! ax=0x14F"), std::string::npos) << out_;
  // Each fault is undone before the next is set, so that every run fails for one reason only.
  source.controller_status = 0x004F;
  source.signature = "VBE2";
  EXPECT_EQ(run_with(source, {}), 255);
  EXPECT_NE(out_.find("Bad VESA signature! (VBE2)"), std::string::npos);
  source.signature = "VESA";
  // Index 0 is mode 100h, the only one here. A failed mode query ends with 1, a failed controller
  // query with 255.
  source.failing_mode = 0;
  EXPECT_EQ(run_with(source, {}), 1);
  EXPECT_NE(out_.find("Int 0x10, ax=0x4F01 failed!"), std::string::npos);
  EXPECT_FALSE(fs::exists("kaleidon.cfg"));
}

// --help and --version answer with status 0 before the display is asked anything (a failing
// controller would end with 255) and write no file.
TEST_F(Modescan, HelpAndVersionEndWithStatusZero) {
  Recorded source;
  source.controller_status = 0x014F;
  EXPECT_EQ(run_with(source, {"--help"}), 0);
  EXPECT_NE(out_.find("Syntax: modescan [commands ...]"), std::string::npos) << out_;
  // --version takes effect even after another command.
  EXPECT_EQ(run_with(source, {"16", "--version"}), 0);
  EXPECT_NE(out_.find(std::string("Kaleidon ") + program_version()), std::string::npos) << out_;
  EXPECT_EQ(out_.find("Reading your VESA"), std::string::npos);
  EXPECT_FALSE(fs::exists("kaleidon.cfg"));
}

TEST(ModescanOptions, CommandsAreCaseInsensitive) {
  Options o;
  std::string out;
  const char* args[] = {"modescan", "Sf3", "TRUECOLOR", "Over", "16"};
  // The count includes the program name. "Over" and "TRUECOLOR" show that a shortened and a longer
  // spelling are accepted beside "overwrite" and "true".
  ASSERT_TRUE(parse_commands(5, args, o, out));
  // start_key is an index into FKEYS, not a key code, so the check goes through the table.
  EXPECT_EQ(std::string(FKEYS[o.start_key]), "SF3");
  EXPECT_TRUE(o.show_true_color);
  EXPECT_TRUE(o.overwrite);
  EXPECT_TRUE(o.show_16_color);
}

}  // namespace
}  // namespace kal::modescan
