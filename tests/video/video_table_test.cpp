// The video-mode table: built-in slots, key names, the configuration file and its rewrite.
#include "video/video_table.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/messages.h"

namespace kal {
namespace {

// Mode names are stored padded with blanks, so they are stripped at the end before being compared
// with plain text. Leading and inner blanks stay.
std::string trimmed(const char* s) {
  std::string t(s);
  while (!t.empty() && t.back() == ' ') t.pop_back();
  return t;
}

TEST(VideoTable, BuiltinSlots) {
  const auto& modes = builtin_video_modes();
  EXPECT_EQ(trimmed(modes[1].name), "IBM 256-Color VGA/MCGA");
  // The text has 22 characters, so three blanks follow it.
  EXPECT_EQ(std::strlen(modes[1].name), 25u);  // padded with blanks
  EXPECT_EQ(modes[1].key, 1061);               // F3
  EXPECT_EQ(modes[1].width, 320);
  EXPECT_EQ(modes[1].height, 200);
  EXPECT_EQ(modes[1].colors, 256);
  EXPECT_EQ(modes[1].driver, 3);
  EXPECT_EQ(modes[17].bx, 0x107);
  EXPECT_EQ(modes[17].key, 1092);  // SF9
  EXPECT_EQ(modes[34].width, 2048);
  EXPECT_EQ(modes[34].driver, DISK_VIDEO_DRIVER);
  EXPECT_EQ(modes[34].key, 1109);  // AF6
  // Width 0 marks an unused slot. These seven are the ones subtracted from BUILTIN_MODE_SLOTS in
  // the fallback test below.
  for (int empty : {27, 28, 35, 36, 37, 38, 39}) EXPECT_EQ(modes[empty].width, 0) << empty;
}

TEST(VideoTable, KeyNames) {
  // Each group of ten keys has consecutive codes: F from 1059, SF from 1084, CF from 1094 and AF
  // from 1104, so SF10 is 1084 + 9 = 1093. Letter case and a trailing blank don't matter, and a
  // name that is not a key gives 0.
  struct Case {
    const char* name;
    int code;
  } cases[] = {{"F1", 1059},   {"f10", 1068}, {"SF1", 1084},  {"sf10", 1093}, {"SF10 ", 1093},
               {"Sf10", 1093}, {"CF1", 1094}, {"CF10", 1103}, {"AF1", 1104},  {"AF10", 1113},
               {"F0", 0},      {"F11", 0},    {"xyz", 0},     {"", 0},        {"F", 0},
               {"BF2", 0},     {"F1x", 0}};
  for (const Case& c : cases) EXPECT_EQ(key_code_of_name(c.name), c.code) << c.name;
  // The two loops leave out 1069 to 1083, the gap between F10 and SF1.
  for (int code = 1059; code <= 1068; ++code)
    EXPECT_EQ(key_code_of_name(key_name_of_code(code)), code);
  for (int code = 1084; code <= 1113; ++code)
    EXPECT_EQ(key_code_of_name(key_name_of_code(code)), code);
  EXPECT_EQ(key_name_of_code(0), "");
  EXPECT_EQ(key_name_of_code(1093), "SF10");
  EXPECT_EQ(key_name_of_code(1104), "AF1");
}

TEST(VideoTable, ConfigLinesAndTrueColourForms) {
  std::vector<LoadedVideoMode> modes;
  ASSERT_TRUE(
      parse_video_config("; KALEIDON.CFG File\n"
                         "F2  ,VESA RGB 565\t\t,4f02, 111,   0,   0,  28, 640, 480, 64k,a comment\n"
                         "xyz ,Keyless mode,13,0,0,0,3,320,200,256,no key\n"
                         "SF3,True colour,4f02,112,0,0,128,800,600,16M,variant 1\n"
                         "CF1,Fifteen bit,4f02,110,0,0,28,640,480,32k,\r\n",
                         modes));
  ASSERT_EQ(modes.size(), 4u);
  EXPECT_EQ(modes[0].entry.key, 1060);
  // A true-colour count is folded into the driver number as thousands: 64k adds 2000 to driver 28,
  // and the colour count itself becomes 256.
  EXPECT_EQ(modes[0].entry.driver, 2028);
  EXPECT_EQ(modes[0].entry.colors, 256);
  EXPECT_EQ(modes[0].entry.true_color_kind(), 2);
  EXPECT_EQ(modes[0].entry.bx, 0x111);
  EXPECT_EQ(trimmed(modes[0].entry.name), "VESA RGB 565");
  EXPECT_EQ(modes[0].line, 2);
  // An unknown key name does not make the line invalid; the entry is loaded without a key.
  EXPECT_EQ(modes[1].entry.key, 0);
  // 16M adds 3000 to the 128 in the file, whose hundreds digit is the variant: 3128 is variant 1
  // of driver 28.
  EXPECT_EQ(modes[2].entry.driver, 3128);
  EXPECT_EQ(modes[2].entry.driver_variant(), 1);
  EXPECT_EQ(modes[3].entry.true_color_kind(), 1);
  // The written line reads back as the same entry.
  std::vector<LoadedVideoMode> again;
  ASSERT_TRUE(parse_video_config(video_config_line(modes[0].entry), again));
  // Comparing all bytes also covers the name's padding, not just the visible text.
  EXPECT_EQ(0, std::memcmp(&again[0].entry, &modes[0].entry, sizeof(VideoModeEntry)));
  EXPECT_EQ(video_config_line(modes[1].entry).substr(0, 5), "    ,");
}

TEST(VideoTable, InvalidFiles) {
  // A valid line has eleven fields and so ten commas. Each text breaks one rule, and one bad line
  // refuses the whole text: in the second case the entries around the empty line are fine. In 502
  // the variant is 5 and the driver 2.
  const char* bad[] = {
      "F2,nine commas,10,0,0,0,2,640,350,16\n",                           // nine commas
      "F2,x,10,0,0,0,2,640,350,16,c\n\nF3,y,13,0,0,0,3,320,200,256,c\n",  // an empty line
      "F2,x,10,0,0,0,31,640,350,16,c\n",                                  // driver out of range
      "F2,x,10,0,0,0,502,640,350,16,c\n",                                 // variant out of range
      "F2,x,10,0,0,0,2,9,350,16,c\n",                                     // too narrow
      "F2,x,10,0,0,0,2,640,32768,16,c\n",                                 // too tall
      "F2,x,10,0,0,0,2,640,350,8,c\n",                                    // colour count
      "F2,x,10,0,0,0,2,640,350,64K,c\n",  // "64k" wants a lower-case k
      "F2,x,zz,0,0,0,2,640,350,16,c\n",   // not hexadecimal
  };
  for (const char* text : bad) {
    std::vector<LoadedVideoMode> modes;
    EXPECT_FALSE(parse_video_config(text, modes)) << text;
  }
}

// The configuration file is found by its bare name in the current directory, so each test runs
// inside a temporary directory named after the process id. The global tables and the message count
// are reset as well, since both would otherwise carry over between tests.
class VideoConfigFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("kaleidon-cfg-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
    // The old directory must be saved before the change, as TearDown returns to it.
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
    video_tables = VideoTables{};
    old_handler_ = set_message_handler(count_message);
    messages = 0;
  }
  void TearDown() override {
    set_message_handler(old_handler_);
    // Leave the temporary directory before deleting it, so that the process is not left in a
    // directory that no longer exists.
    std::filesystem::current_path(old_);
    std::filesystem::remove_all(dir_);
  }
  // The temporary stream is closed at the end of the statement, so the file is complete before a
  // test loads it. An earlier file is replaced.
  static void write(const std::string& text) { std::ofstream("kaleidon.cfg") << text; }
  static std::string read() {
    std::ifstream in("kaleidon.cfg");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // The handler is a plain function without access to the fixture object, so the count is static.
  static inline int messages = 0;
  static int count_message(int, std::string_view) {
    ++messages;
    return 0;
  }
  std::filesystem::path dir_, old_;
  MessageHandler old_handler_ = nullptr;
};

TEST_F(VideoConfigFile, LoadedEntriesWithKeysFillTheBuiltinSlots) {
  write(
      ";comment\nF3,Big,13,0,0,0,3,800,600,256,mine\nxyz,Hidden,13,0,0,0,3,640,480,256,x\n"
      "SF1,Other,12,0,0,0,2,640,480,16,y\n");
  // All three entries count as loaded, but just the two with keys go into the built-in slots,
  // without a gap: SF1 is entry 2 in the loaded list and slot 1 here.
  EXPECT_EQ(load_video_config(1), 3);
  EXPECT_FALSE(video_tables.file_bad);
  EXPECT_EQ(trimmed(video_tables.builtin[0].name), "Big");
  EXPECT_EQ(trimmed(video_tables.builtin[1].name), "Other");
  EXPECT_EQ(video_tables.builtin[2].width, 0);
  // The first argument selects the table: 0 searches the built-in slots, 1 the loaded entries. The
  // same SF1 entry therefore has a different index in each.
  EXPECT_EQ(find_video_key(0, 1061), 0);
  EXPECT_EQ(find_video_key(0, 1060), -1);
  EXPECT_EQ(find_video_key(1, 1084), 2);
  // Code 1400 yields slot 39 even though the file filled just slots 0 and 1.
  EXPECT_EQ(find_video_key(0, 1400), 39);
  // 0 stands for no key, so it must not match anything.
  EXPECT_EQ(find_video_key(0, 0), -1);
  EXPECT_EQ(messages, 0);
}

TEST_F(VideoConfigFile, MissingOrBadFileFallsBackToTheBuiltinModesAndSaysSoOnce) {
  EXPECT_EQ(load_video_config(1), BUILTIN_MODE_SLOTS - 7);  // the filled built-in slots
  EXPECT_TRUE(video_tables.file_bad);
  EXPECT_EQ(messages, 0);  // the start-up load leaves the message to the main program
  // F3 is back in slot 1, its place in the built-in table.
  EXPECT_EQ(find_video_key(0, 1061), 1);
  // A missing file is the normal case here: nothing to report.
  report_bad_video_config();
  EXPECT_EQ(messages, 0);

  // An invalid file is reported, once.
  video_tables = VideoTables{};
  write("F2,bad,10,0,0,0,2,640,350,16\n");
  // Two loads and the explicit report give three chances for a message, yet a single one may
  // appear.
  load_video_table(0);
  load_video_table(0);
  report_bad_video_config();
  EXPECT_TRUE(video_tables.file_bad);
  EXPECT_EQ(messages, 1);
}

TEST_F(VideoConfigFile, RewriteReplacesOnlyTheEntryLines) {
  write(
      "; heading\nF2,One,10,0,0,0,2,640,350,16,first\n; "
      "between\nSF2,Two,13,0,0,0,3,320,200,256,second\n");
  ASSERT_EQ(load_video_table(1), 2);
  // The edit is made in memory; update_video_config carries it into the file.
  video_tables.loaded[1].entry.key = 1086;  // SF2 becomes SF3
  ASSERT_EQ(update_video_config(), 0);
  std::string text = read();
  EXPECT_EQ(text.substr(0, 10), "; heading\n");
  EXPECT_NE(text.find("; between\n"), std::string::npos);
  EXPECT_NE(text.find("SF3 ,Two"), std::string::npos) << text;
  // The unchanged entry is rewritten too, in the padded column layout: its values and comment
  // stay, but its spacing differs from the text written above.
  EXPECT_NE(text.find("F2  ,One\t\t\t,  10,   0,   0,   0,   2, 640, 350, 16,first\n"),
            std::string::npos)
      << text;
  // Nothing but the file itself is left in the directory.
  for (const auto& e : std::filesystem::directory_iterator("."))
    EXPECT_EQ(e.path().filename().string().find("kaleidon-"), std::string::npos) << e.path();
  // Clearing the tables makes the checks below see what the file holds, not the edit still in
  // memory.
  video_tables = VideoTables{};
  ASSERT_EQ(load_video_table(1), 2);
  EXPECT_EQ(video_tables.loaded[1].entry.key, 1086);
  EXPECT_EQ(video_tables.loaded[0].entry.key, 1060);
}

}  // namespace
}  // namespace kal
