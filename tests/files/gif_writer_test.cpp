// The GIF stream of the current image: header, screen descriptor with its aspect byte,
// colour tables, image descriptor and code size for GIF87a and GIF89a; the image decoded by
// giflib; the progress stripes; the keyboard during compression; the potential file layout.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "files_fixture.h"
#include "gif_oracle.h"
#include "platform/timer.h"
#include "types/type_access.h"

namespace kal {
namespace {

using test::FilesTest;
using test::giflib_decode;

// Draws pictures on the fixture's screen, encodes them, and checks the bytes against values worked
// by hand and against what giflib decodes. Each test sets up the screen, palette, settings and
// hooks first, because encode() and save_current_image() take the image from that shared state.
// Encoding also writes progress stripes into the screen, so the expected pixels are copied
// beforehand. Interrupted saves are driven by a key source that delivers a key at a chosen poll,
// and the screen is then read from the frame recorded with the dialog.
class GifWriterTest : public FilesTest {};

// Reads two bytes with the low byte first, as GIF stores its words: 0x80, 0x02 gives 640. There is
// no bounds check, so i + 1 must lie inside b.
uint16_t word_at(const std::vector<uint8_t>& b, size_t i) {
  return static_cast<uint16_t>(b[i] | (b[i + 1] << 8));
}

// 6-bit components as they appear in the file, worked by hand: c * 4 + c / 16.
constexpr uint8_t C0 = 0, C21 = 85, C42 = 170, C63 = 255;
// Sixteen entries of red, green and blue. Entry 6 is 170, 85, 0: its green is half of what the
// other dark colours use, so a table built from one level per colour bit would not match.
const std::vector<uint8_t> BUILTIN_16 = {
    C0,  C0,  C0,  C0,  C0,  C42, C0,  C42, C0,  C0,  C42, C42, C42, C0,  C0,  C42,
    C0,  C42, C42, C21, C0,  C42, C42, C42, C21, C21, C21, C21, C21, C63, C21, C63,
    C21, C21, C63, C63, C63, C21, C21, C63, C21, C63, C63, C63, C21, C63, C63, C63};
const std::vector<uint8_t> BUILTIN_4 = {C0, C0, C0, C21, C63, C63, C63, C21, C63, C63, C63, C63};
const std::vector<uint8_t> BUILTIN_2 = {C0, C0, C0, C63, C63, C63};

// Every component stays in the 6-bit range 0 to 63. Since 7 and 64 have no common factor, 64
// consecutive bytes all differ, so a shifted or swapped component shows up. Byte 10, for example,
// is 70 % 64 = 6.
Palette ramp_palette() {
  Palette p{};
  for (size_t i = 0; i < p.size(); ++i) p[i] = static_cast<uint8_t>((i * 7) % 64);
  return p;
}

// Spreads 0..63 over 0..255 so that both ends are reached: 63 gives 252 + 3 = 255 and 21 gives 84
// + 1 = 85. The palette must hold at least entries * 3 bytes.
std::vector<uint8_t> scaled(const Palette& p, size_t entries) {
  std::vector<uint8_t> v;
  for (size_t i = 0; i < entries * 3; ++i) v.push_back(static_cast<uint8_t>(p[i] * 4 + p[i] / 16));
  return v;
}

TEST_F(GifWriterTest, HeaderDescriptorsAndColourTables) {
  struct Case {
    const char* name;
    int colors;
    bool gif87a, readable;
    int flags, code_size;
    enum { Palette256, Palette16, Builtin16x16, Builtin16, Builtin4, Builtin2 } table;
  } cases[] = {
      {"256, GIF89a", 256, false, true, 0xD7, 8, Case::Palette256},
      {"256, GIF87a", 256, true, true, 0xD7, 8, Case::Palette256},
      {"256, palette unreadable", 256, false, false, 0xD7, 8, Case::Builtin16x16},
      {"16", 16, false, true, 0xD3, 4, Case::Palette16},
      {"16, palette unreadable", 16, true, false, 0xD3, 4, Case::Builtin16},
      {"4", 4, false, true, 0xD1, 2, Case::Builtin4},
      {"2", 2, true, true, 0xD0, 2, Case::Builtin2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    use_screen(640, 480, c.colors);
    display().load_palette(ramp_palette());
    display().set_palette_readable(c.readable);
    run_settings.gif87a = c.gif87a;
    draw_noise(1, 5);
    // Taken before encode(), which draws its stripes into the same screen; read afterwards, the
    // pixels could differ from those in the file.
    const std::vector<uint8_t> image = image_pixels();
    std::vector<uint8_t> gif = encode();

    ASSERT_GT(gif.size(), 13u);
    EXPECT_EQ(std::string(gif.begin(), gif.begin() + 6), c.gif87a ? "GIF87a" : "GIF89a");
    EXPECT_EQ(word_at(gif, 6), 640);
    EXPECT_EQ(word_at(gif, 8), 480);
    // The low three bits n of this byte give a table of 2^(n+1) entries: 7 in 0xD7 means 256, 3 in
    // 0xD3 means 16, and 0 in 0xD0 means 2.
    EXPECT_EQ(gif[10], c.flags);
    EXPECT_EQ(gif[11], 0);
    EXPECT_EQ(gif[12], c.gif87a ? 0 : 49);  // 480/640 over 0.75 is 1: 64 - 14.5 -> 49

    std::vector<uint8_t> want;
    switch (c.table) {
      case Case::Palette256:
        want = scaled(ramp_palette(), 256);
        break;
      case Case::Palette16:
        want = scaled(ramp_palette(), 16);
        break;
      case Case::Builtin16x16:
        for (int k = 0; k < 16; ++k) want.insert(want.end(), BUILTIN_16.begin(), BUILTIN_16.end());
        break;
      case Case::Builtin16:
        want = BUILTIN_16;
        break;
      case Case::Builtin4:
        want = BUILTIN_4;
        break;
      case Case::Builtin2:
        want = BUILTIN_2;
        break;
    }
    // The signature and the screen descriptor take 6 + 7 = 13 bytes, and the table follows at
    // once. With 256 colours that puts the image descriptor at 13 + 768 = 781.
    const size_t table_end = 13 + want.size();
    ASSERT_GT(gif.size(), table_end + 11);
    EXPECT_EQ(std::vector<uint8_t>(gif.begin() + 13, gif.begin() + table_end), want);
    // Ten bytes of image descriptor and then the code size. The words are 0x0280 = 640 and 0x01E0
    // = 480. The code size is the number of bits per pixel, except that two colours use 2, the
    // smallest value GIF permits.
    EXPECT_EQ(std::vector<uint8_t>(gif.begin() + table_end, gif.begin() + table_end + 11),
              (std::vector<uint8_t>{',', 0, 0, 0, 0, 0x80, 0x02, 0xE0, 0x01, 0,
                                    static_cast<uint8_t>(c.code_size)}));
    // GIF87a ends with the terminator and the trailer; GIF89a has the information blocks
    // between them.
    test::ImageData data = test::image_data(gif);
    // data.end is the offset just past the image data. In GIF87a the trailer is the single byte
    // left there, while in GIF89a an extension introducer, 0x21, stands at that place.
    ASSERT_TRUE(data.ok);
    if (c.gif87a) {
      EXPECT_EQ(data.end + 1, gif.size());
    } else {
      ASSERT_LT(data.end, gif.size());
      EXPECT_EQ(gif[data.end], 0x21);
    }
    EXPECT_EQ(gif.back(), ';');

    test::DecodedGif d = giflib_decode(gif);
    ASSERT_TRUE(d.ok) << d.error;
    EXPECT_EQ(d.pixels, image);
    EXPECT_EQ(d.colormap, want);
  }
}

TEST_F(GifWriterTest, AspectByte) {
  struct Case {
    const char* name;
    int screen_w, screen_h, xdots, ydots;
    uint8_t view_window;
    int16_t view_x, view_y;
    float final_aspect;
    int aspect;
  } cases[] = {
      // (200 / 320) / 0.75 = 0.8333: 53.33 - 14.5 = 38.83
      {"320x200", 320, 200, 320, 200, 0, 0, 0, 0.75f, 38},
      // A view window of automatic size uses the screen: (350 / 640) / 0.75 = 0.7292 -> 32.17
      {"view window, automatic width", 640, 350, 160, 100, 1, 0, 100, 0.75f, 32},
      // With both sizes given the image and the final aspect count: (100 / 160) / 0.5 -> 65.5
      {"view window, explicit size", 640, 350, 160, 100, 1, 160, 100, 0.5f, 65},
      {"clamped to 255", 640, 480, 640, 480, 0, 0, 0, 0.01f, 255},
      {"clamped to 1", 640, 480, 640, 480, 0, 0, 0, 100.0f, 1},
      {"final aspect 0", 640, 480, 640, 480, 0, 0, 0, 0.0f, 255},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    use_screen(c.screen_w, c.screen_h, 256);
    // Set after use_screen() so that the image and screen sizes can differ. The header words must
    // follow the image, while the aspect byte follows the screen unless both view sizes are given:
    // the second case writes 160 x 100 but computes its aspect from 640 x 350.
    image_state.x_dots = static_cast<int16_t>(c.xdots);
    image_state.y_dots = static_cast<int16_t>(c.ydots);
    image_desc.view_window = c.view_window;
    image_desc.view_x_dots = c.view_x;
    image_desc.view_y_dots = c.view_y;
    image_desc.final_aspect = c.final_aspect;
    std::vector<uint8_t> gif = encode();
    EXPECT_EQ(gif[12], c.aspect);
    EXPECT_EQ(word_at(gif, 6), c.xdots);
    EXPECT_EQ(word_at(gif, 8), c.ydots);
  }
}

TEST_F(GifWriterTest, ImageSmallerThanTheScreenAtAnOffset) {
  use_screen(64, 48, 16);
  draw_noise(4, 3);
  // Copied while the image still fills the screen, so its rows are 64 pixels long. File pixel (0,
  // 0) is later compared with whole[4 * 64 + 8], the pixel at the offset (8, 4).
  std::vector<uint8_t> whole = image_pixels();
  display().set_image_offset(8, 4);
  image_state.x_dots = 40;
  image_state.y_dots = 30;
  test::DecodedGif d = giflib_decode(encode());
  ASSERT_TRUE(d.ok) << d.error;
  ASSERT_EQ(d.width, 40);
  ASSERT_EQ(d.height, 30);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x)
      ASSERT_EQ(d.pixels[static_cast<size_t>(y) * 40 + x], whole[(y + 4) * 64 + x + 8]);
}

TEST_F(GifWriterTest, SnapshotSavesWhatItHeldAfterTheProgramMovesOn) {
  use_screen(64, 20, 256);
  display().load_palette(ramp_palette());
  draw_noise(31, 3);
  image_desc.max_iter = 1234;
  scan_state.calc_state = CALC_COMPLETED;
  const std::vector<uint8_t> held = image_pixels();
  const SaveSnapshot snap = take_save_snapshot();

  // Another picture, palette, description and calculation state before the encode.
  draw_noise(32, 1);
  display().load_palette(Palette{});
  image_desc.max_iter = 99;
  scan_state.calc_state = CALC_IN_PROGRESS;
  // Guards the test itself: if the second picture equalled the first, a snapshot that merely
  // pointed at the live screen would pass as well.
  ASSERT_NE(image_pixels(), held);
  const std::vector<uint8_t> gif = encode(snap);
  // An encode made directly from a snapshot leaves its stripes on the screen, and the same
  // snapshot is needed to take them off.
  remove_progress_stripes(snap);

  test::DecodedGif d = giflib_decode(gif);
  ASSERT_TRUE(d.ok) << d.error;
  EXPECT_EQ(d.pixels, held);
  EXPECT_EQ(d.colormap, scaled(ramp_palette(), 256));
  LoadedImage loaded;
  ASSERT_EQ(decode_fractal_info(gif, "held.gif", LoadContext{}, ImageDescription{},
                                ThreeDSettings{}, loaded),
            0);
  EXPECT_EQ(loaded.desc.max_iter, 1234);
  EXPECT_EQ(loaded.calc_state, CALC_COMPLETED);
}

// What the image looks like while a save is on: the dialog of an interrupted save shows it.
std::vector<uint8_t> frame_at_dialog() {
  // Returns the frame of the first cancel dialog recorded, so messages from an earlier save must
  // be cleared first. Without such a dialog the result is empty, which is why callers check its
  // size before indexing.
  for (const test::Message& m : test::messages)
    if (m.flags == STOPMSG_CANCEL) return m.frame;
  return {};
}

TEST_F(GifWriterTest, ProgressStripesAreDrawnRowByRowAndTakenOffExactly) {
  // 256 colours, first save: colours (2, 3), both advanced on rows whose bit 2 is clear, so
  // rows 0..3 use (3, 4) (4, 5) (5, 6) (6, 7), rows 4..7 keep (6, 7), row 8 (7, 8).
  // 640 pixels wide: columns 0..2 and 637..639 (250 k < 640 for k = 0, 1, 2).
  use_screen(640, 20, 256);
  draw_noise(8, 4);
  const std::vector<uint8_t> before = display().frame();
  test::KeyAtPoll key;
  key.press('x', 10);  // after row 9
  set_key_source(&key);
  test::message_answer = 0;
  EXPECT_EQ(save_current_image(run_settings.save_name), -1);

  std::vector<uint8_t> during = frame_at_dialog();
  ASSERT_EQ(during.size(), before.size());
  const int want[10][2] = {{3, 4}, {4, 5}, {5, 6}, {6, 7}, {6, 7},
                           {6, 7}, {6, 7}, {6, 7}, {7, 8}, {8, 9}};
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 640; ++x) {
      const size_t i = static_cast<size_t>(y) * 640 + x;
      int mask = 0;
      if (y < 10 && x < 3) mask = want[y][0];
      if (y < 10 && x >= 637) mask = want[y][1];
      // A stripe is the exclusive or of the pixel and the stripe colour, so applying the same
      // colour a second time restores any picture. Pixel 5 under colour 3 shows as 6, and 6 ^ 3 is
      // 5 again.
      ASSERT_EQ(during[i], before[i] ^ mask) << "row " << y << " column " << x;
    }
  EXPECT_EQ(display().frame(), before);
}

TEST_F(GifWriterTest, StripeColoursAlternateBetweenSaves) {
  use_screen(100, 8, 16);
  for (int save = 1; save <= 2; ++save) {
    SCOPED_TRACE(save);
    // On a screen of zeros the exclusive or leaves the stripe colour itself in the pixel, so the
    // colours can be read directly. The messages are cleared too, because frame_at_dialog() takes
    // the first match.
    display().clear(0);
    test::messages.clear();
    test::KeyAtPoll key;
    key.press('x', 1);  // after row 0
    set_key_source(&key);
    save_current_image(run_settings.save_name);
    std::vector<uint8_t> during = frame_at_dialog();
    ASSERT_EQ(during.size(), 800u);
    // First save (2, 3) advanced to (3, 4); second save swapped (3, 2) advanced to (4, 3).
    EXPECT_EQ(during[0], save == 1 ? 3 : 4);
    EXPECT_EQ(during[99], save == 1 ? 4 : 3);
    EXPECT_EQ(during[1], 0);
    EXPECT_EQ(during[100], 0);  // row 1 not reached
  }
}

TEST_F(GifWriterTest, StripesLeaveTheImageAsItWas) {
  // The widths sit at the limits of the rule 250 k < width: 250 has one stripe column on each side
  // and 251 has two. At width 1 the left and right columns are the same pixel.
  struct Case {
    int width, height, colors;
  } cases[] = {{1, 9, 256}, {2, 17, 2}, {250, 9, 16}, {251, 13, 4}, {640, 33, 256}, {3, 40, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " " << c.colors);
    use_screen(c.width, c.height, c.colors);
    draw_noise(static_cast<uint32_t>(c.width), 2);
    const std::vector<uint8_t> before = display().frame();
    const SaveSnapshot snap = take_save_snapshot();
    std::vector<uint8_t> gif = encode(snap);
    EXPECT_NE(display().frame(), before) << "stripes are drawn while encoding";
    remove_progress_stripes(snap);
    EXPECT_EQ(display().frame(), before);
    remove_progress_stripes(snap);  // nothing left to take off
    EXPECT_EQ(display().frame(), before);
    test::DecodedGif d = giflib_decode(gif);
    ASSERT_TRUE(d.ok) << d.error;
    EXPECT_EQ(d.pixels, before) << "the file has the image without stripes";
  }
}

TEST_F(GifWriterTest, StripesDoNotReachTheFileAndAreRemovedBySave) {
  use_screen(300, 40, 256);
  draw_noise(2, 6);
  const std::vector<uint8_t> before = display().frame();
  // Unlike a bare encode(snap), the complete save takes its own stripes off, so no call to
  // remove_progress_stripes() is needed before comparing the frame.
  ASSERT_EQ(save_current_image(run_settings.save_name), 0);
  EXPECT_EQ(display().frame(), before);
  test::DecodedGif d = giflib_decode(test::file_bytes("kalei001.gif"));
  ASSERT_TRUE(d.ok) << d.error;
  EXPECT_EQ(d.pixels, before);
}

TEST_F(GifWriterTest, SKeyDoesNotInterruptAnyOtherKeyDoes) {
  use_screen(120, 30, 256);
  draw_noise(5, 3);
  const std::vector<uint8_t> image = image_pixels();

  test::KeyAtPoll key;
  key.press('s', 5);
  set_key_source(&key);
  ASSERT_EQ(save_current_image(run_settings.save_name), 0);
  EXPECT_EQ(key.polls(), 30) << "one key test after each row";
  EXPECT_EQ(key_waiting(), 0) << "'s' is read";
  test::DecodedGif d = giflib_decode(test::file_bytes("kalei001.gif"));
  ASSERT_TRUE(d.ok) << d.error;
  EXPECT_EQ(d.pixels, image);

  // Arming the key again restarts the poll count, which is why polls() is expected to be 5 after
  // the second save and not 35.
  key.press('x', 5);
  test::message_answer = 0;  // continue: keep the partial file
  EXPECT_EQ(save_current_image(run_settings.save_name), -1);
  EXPECT_EQ(key_waiting(), 'x') << "the key stays for the main loop";
  EXPECT_EQ(key.polls(), 5);
  EXPECT_EQ(display().message(), " *interrupted* save ");
  EXPECT_TRUE(saw_message(
      "Save of kalei002.gif interrupted.\nCancel to delete the file,\ncontinue to keep the "
      "partial image."));
  // The partial file is a complete stream of the first five rows.
  std::vector<uint8_t> partial = test::file_bytes("kalei002.gif");
  ASSERT_FALSE(partial.empty());
  EXPECT_EQ(partial.back(), ';');
  // The partial file still states 30 rows in two places, and giflib would ask for all of them.
  // Both heights are changed to 5: bytes 8 and 9 of the screen descriptor, and bytes 7 and 8 of
  // the image descriptor, which starts after 13 + 768 bytes.
  partial[8] = 5, partial[9] = 0;
  partial[13 + 768 + 7] = 5, partial[13 + 768 + 8] = 0;
  d = giflib_decode(partial);
  ASSERT_TRUE(d.ok) << d.error;
  EXPECT_EQ(d.pixels, std::vector<uint8_t>(image.begin(), image.begin() + 5 * 120));
}

TEST_F(GifWriterTest, BatchModeDiscardsWaitingKeysBeforeEncoding) {
  use_screen(50, 10, 256);
  run_settings.batch = 1;
  // Two keys are queued, so discarding a single one is not enough: the other would be found at a
  // row's key test and interrupt the save.
  keys.push_key('x');
  keys.push_key('y');
  EXPECT_EQ(save_current_image(run_settings.save_name), 0);
  EXPECT_EQ(key_waiting(), 0);
  EXPECT_TRUE(giflib_decode(test::file_bytes("kalei001.gif")).ok);
  EXPECT_EQ(display().message(), "") << "no saved message in batch mode";
}

// A potential store of rows y_dots.. 2 y_dots - 1 holding the second byte of each value.
bool potential_on() {
  return true;
}
int disk_pixel(int col, int row) {
  // Column and row have different weights, so swapped arguments or a missing row offset change the
  // value: column 0 of row 12 gives 84, column 12 of row 0 gives 36.
  return (col * 3 + row * 7) & 0xFF;
}

TEST_F(GifWriterTest, PotentialFileHasDoubledWidthWithTheSecondBytesAfterEachRow) {
  use_screen(40, 12, 256);
  display().set_image_offset(0, 0);
  draw_noise(9, 2);
  const std::vector<uint8_t> image = image_pixels();
  save_hooks.pot16_active = potential_on;
  save_hooks.read_disk_pixel = disk_pixel;
  ASSERT_EQ(save_current_image(run_settings.save_name), 0);
  EXPECT_FALSE(file_exists("kalei001.gif"));
  test::DecodedGif d = giflib_decode(test::file_bytes("kalei001.pot"));
  ASSERT_TRUE(d.ok) << d.error;
  ASSERT_EQ(d.width, 80);
  ASSERT_EQ(d.height, 12);
  EXPECT_EQ(d.screen_width, 80);
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 40; ++x) {
      ASSERT_EQ(d.pixels[static_cast<size_t>(y) * 80 + x], image[static_cast<size_t>(y) * 40 + x]);
      // The right half of file row y comes from store row y + 12, as the store's second bytes lie
      // below the 12 image rows. File pixel (40, 0) is therefore disk_pixel(0, 12) = 84.
      ASSERT_EQ(d.pixels[static_cast<size_t>(y) * 80 + 40 + x], disk_pixel(x, y + 12));
    }

  // GIF87a ignores the potential store: a plain image of normal width named .gif.
  run_settings.gif87a = 1;
  ASSERT_EQ(save_current_image(run_settings.save_name), 0);
  d = giflib_decode(test::file_bytes("kalei002.gif"));
  ASSERT_TRUE(d.ok) << d.error;
  EXPECT_EQ(d.width, 40);
  EXPECT_EQ(d.pixels, image);
}

std::vector<std::string> status_lines;
void record_status(const std::string& text) {
  status_lines.push_back(text);
}

TEST_F(GifWriterTest, DiskVideoShowsTheStatusLineInsteadOfStripes) {
  use_screen(300, 16, 256);
  draw_noise(3, 2);
  const std::vector<uint8_t> before = display().frame();
  set_disk_video_active(true);
  status_lines.clear();
  save_hooks.disk_video_status = record_status;
  test::KeyAtPoll key;
  key.press('x', 8);
  set_key_source(&key);
  EXPECT_EQ(save_current_image(run_settings.save_name), -1);
  EXPECT_EQ(frame_at_dialog(), before) << "no stripes in disk video";
  // The empty second line clears the status text, and it is expected although the save was
  // interrupted.
  EXPECT_EQ(status_lines, (std::vector<std::string>{"Saving kalei001.gif", ""}));
  EXPECT_EQ(display().frame(), before);
  // The flag is global and is put back for later tests. The checks above are all EXPECT, which do
  // not return early, so this line is reached.
  set_disk_video_active(false);
}

TEST_F(GifWriterTest, TimedEncodeWritesTheBenchLog) {
  // The log line names the type: a one-row table stands in for the built-in one.
  static const FractalTypeSpec rows[] = {[] {
    FractalTypeSpec r;
    r.name = "mandel";
    return r;
  }()};
  // Type 0 now means the single row above, which is where the "mandel" in the expected log line
  // comes from. The empty install at the end takes the row out again.
  install_engine_types({rows, {}, {}});
  image_desc.fractal_type = 0;
  use_screen(32, 8, 256);
  run_settings.debug_flag = DEBUG_TIME_ENCODER;
  ASSERT_EQ(save_current_image(run_settings.save_name), 0);
  std::vector<uint8_t> log = test::file_bytes("bench");
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(std::string(log.begin(), log.begin() + 7), "encode ");
  EXPECT_NE(std::string(log.begin(), log.end()).find("type=mandel resolution = 32x8"),
            std::string::npos);
  EXPECT_TRUE(giflib_decode(test::file_bytes("kalei001.gif")).ok);
  install_engine_types({});
}

}  // namespace
}  // namespace kal
