// The GIF reader: files written by giflib and by our own writer come back as exactly the
// pixels and palette written (interlaced, local tables, wide rows, extensions, several
// images); the view fitting's skipped rows and columns; the dither, potential and sound
// outputs; a key stops it; damaged, truncated and corrupt files end with a message and -1 or
// with the picture so far.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "code_stream.h"
#include "core/scan_state.h"
#include "files/gif_reader.h"
#include "files/lzw/decoder.h"
#include "files_fixture.h"
#include "gif89a_cases.h"
#include "gif_oracle.h"
#include "params/params.h"
#include "platform/timer.h"

namespace kal {
namespace {

using test::FilesTest;
using test::GiflibExtension;
using test::GiflibFile;
using test::GiflibImage;
using test::messages;

// A linear congruential generator modulo 2^32 that advances the caller's state in place, so a
// test's files follow entirely from its seed. The low bits of such a generator repeat quickly (the
// lowest just alternates), which is why the result is the upper 24 bits: callers take it modulo
// small numbers.
uint32_t next_random(uint32_t& s) {
  s = s * 1664525u + 1013904223u;
  return s >> 8;
}

// Pixels with runs of up to `runs` equal values, so that the compressor finds strings.
std::vector<uint8_t> noise(int n, int colors, uint32_t seed, int runs = 4) {
  std::vector<uint8_t> px;
  while (static_cast<int>(px.size()) < n) {
    const uint8_t c = static_cast<uint8_t>(next_random(seed) % static_cast<uint32_t>(colors));
    // With runs == 1 the length is always 1, though a number is still drawn for it. Neighbouring
    // runs may pick the same colour, so an equal stretch can be longer than `runs`.
    const int len = 1 + static_cast<int>(next_random(seed) % static_cast<uint32_t>(runs));
    // The last run is cut so that exactly n pixels come back, which the row arithmetic in
    // composed() and giflib_encode() relies on.
    for (int i = 0; i < len && static_cast<int>(px.size()) < n; ++i) px.push_back(c);
  }
  return px;
}

// A colour table whose components use all 8 bits, so that dropping the low two shows.
std::vector<uint8_t> color_table(int entries, uint32_t seed) {
  std::vector<uint8_t> t;
  for (int i = 0; i < 3 * entries; ++i) t.push_back(static_cast<uint8_t>(next_random(seed)));
  return t;
}

// Pixel values stay below `colors`, so they are valid for any table with at least that many
// entries. The image uses the file's global table unless the caller adds a local one.
GiflibImage image(int left, int top, int w, int h, int colors, uint32_t seed) {
  GiflibImage im;
  im.left = left;
  im.top = top;
  im.width = w;
  im.height = h;
  im.pixels = noise(w * h, colors, seed);
  return im;
}

// `colors` is also the number of entries in the global table, so it has to be a power of two for
// giflib to accept the map. Table and pixels are drawn from neighbouring seeds.
GiflibFile single(int w, int h, int colors, uint32_t seed) {
  GiflibFile f;
  f.width = w;
  f.height = h;
  f.global_table = color_table(colors, seed);
  f.images.push_back(image(0, 0, w, h, colors, seed + 1));
  return f;
}

// The screen after reading f onto a screen of f's size filled with `background`.
std::vector<uint8_t> composed(const GiflibFile& f, uint8_t background) {
  std::vector<uint8_t> s(static_cast<size_t>(f.width) * f.height, background);
  // Images are painted in file order, so a later one covers an earlier one. Interlacing needs no
  // care here: `pixels` is in picture order, and giflib_encode() reorders the rows only as it
  // stores them.
  for (const GiflibImage& im : f.images)
    for (int y = 0; y < im.height; ++y)
      for (int x = 0; x < im.width; ++x) {
        const int sx = im.left + x, sy = im.top + y;
        // Just the right and lower edges are clipped, which is enough as long as left and top are
        // not negative.
        if (sx < f.width && sy < f.height)
          s[static_cast<size_t>(sy) * f.width + sx] = im.pixels[size_t(y * im.width + x)];
      }
  return s;
}

// The palette after reading f over `before`: the tables in file order, 6 bits per component.
Palette palette_after(const GiflibFile& f, Palette before) {
  // A table overwrites only as many entries as it has: 16 colours change the first 48 components
  // and leave the other 720 as they were, and an empty local table changes nothing. A component of
  // 255 becomes 63.
  auto take = [&before](const std::vector<uint8_t>& t) {
    for (size_t i = 0; i < t.size() && i < 768; ++i) before[i] = static_cast<uint8_t>(t[i] >> 2);
  };
  take(f.global_table);
  for (const GiflibImage& im : f.images) take(im.local_table);
  return before;
}

// The reader takes its options from global state, so each test starts with these structures at
// their defaults; otherwise a skip factor or an output routine set by one test would carry over
// into the next.
class ReaderTest : public FilesTest {
 public:
  void SetUp() override {
    FilesTest::SetUp();
    gif_reader = GifReaderState{};
    reader_hooks = ReaderHooks{};
    palette_settings = PaletteSettings{};
    three_d_settings = ThreeDSettings{};
    sound_settings = SoundSettings{};
  }
  void TearDown() override {
    // The 3D map test installs its own map loader here; it is taken out again even when that test
    // fails halfway.
    program_settings().services = ParamServices{};
    FilesTest::TearDown();
  }

  static int read(const std::vector<uint8_t>& bytes) { return read_gif_bytes(bytes, "test.gif"); }

  // Reads f onto a 256-colour screen of its size and checks every pixel and the palette.
  void expect_exact(const GiflibFile& f) {
    const std::vector<uint8_t> bytes = test::giflib_encode(f);
    ASSERT_FALSE(bytes.empty()) << "giflib could not write the file";
    use_screen(f.width, f.height, 256);
    display().clear(0);
    // Taken before the read, because a table with fewer than 256 entries leaves the upper part of
    // the old palette in place and palette_after() needs those values.
    const Palette before = display().palette();
    messages.clear();
    EXPECT_EQ(read(bytes), 0);
    // The streamed text is evaluated only when the expectation fails, that is when there is at
    // least one message, so front() is never called on an empty list.
    EXPECT_TRUE(messages.empty()) << messages.front().text;
    EXPECT_EQ(display().frame(), composed(f, 0));
    EXPECT_EQ(display().palette(), palette_after(f, before));
  }
};

struct ExactCase {
  // A plain function pointer is enough because the lambdas capture nothing; each file is built
  // only when its case runs.
  const char* name;
  GiflibFile (*make)();
};

TEST_F(ReaderTest, GiflibFilesComeBackExactly) {
  const ExactCase cases[] = {
      {"2 colours", [] { return single(37, 23, 2, 1); }},
      {"16 colours", [] { return single(64, 48, 16, 2); }},
      {"256 colours", [] { return single(200, 160, 256, 3); }},
      {"interlaced",
       [] {
         GiflibFile f = single(45, 29, 16, 4);
         f.images[0].interlaced = true;
         return f;
       }},
      {"a local colour table over a grey global one",
       [] {
         GiflibFile f = single(40, 30, 16, 5);
         // Every global entry becomes the same grey, 128 or 32 in six bits. The pixels go up to
         // 255, past this table's 16 entries, so the expected palette can come only from the local
         // table.
         f.global_table.assign(16 * 3, 128);
         f.images[0] = image(0, 0, 40, 30, 256, 6);
         f.images[0].local_table = color_table(256, 7);
         return f;
       }},
      {"width 1", [] { return single(1, 40, 256, 8); }},
      {"width 2048", [] { return single(2048, 3, 256, 9); }},
      {"width 4096: rows arrive in 2048-pixel pieces", [] { return single(4096, 3, 256, 10); }},
      {"width 3000, interlaced: pieces that span two rows",
       [] {
         // With pieces of 2048 pixels, the second piece holds the last 952 pixels of the first row
         // and the first 1096 of the next stored row. Interlaced at height 5, the rows are stored
         // as 0, 4, 2, 1, 3, so that next row is picture row 4, not row 1.
         GiflibFile f = single(3000, 5, 16, 11);
         f.images[0].interlaced = true;
         return f;
       }},
      {"the sort flag set in the screen descriptor",
       [] {
         GiflibFile f = single(30, 20, 16, 12);
         // This flag is bit 3 of the screen descriptor's packed byte, directly above the three
         // bits for the table size, so a mask one bit too wide would give a wrong table length.
         f.sort_flag = true;
         return f;
       }},
      {"extensions of every kind in front of the image",
       [] {
         GiflibFile f = single(33, 21, 256, 13);
         f.gif89 = true;
         // The long block is 255 bytes, the largest a sub-block can be, and is filled with 0x2C,
         // the comma that opens an image descriptor. A reader that searched for the next comma
         // instead of following the lengths would start an image inside the extension.
         std::vector<uint8_t> text_header(12, 3), long_block(255, 0x2C), app = {'K', 'A', 'L'};
         // The first sub-block of an application extension has 11 bytes, so the three letters are
         // padded to that length.
         app.resize(11, '1');
         f.images[0].before = {
             {0xF9, {{0x05, 0x10, 0x00, 0x07}}},             // graphic control
             {0xFE, {{'h', 'i', '!'}, {';', ',', '!', 0}}},  // comment
             {0x01, {text_header, {'t', 'e', 'x', 't'}}},    // plain text
             {0xFF, {app, {0x01, 0x00, 0x00}, long_block}},  // application
             {0x42, {long_block, long_block, {0}}},          // an unknown label
             {0xFE, {}},                                     // no sub-blocks at all
         };
         return f;
       }},
      {"two images at offsets, an extension between them",
       [] {
         GiflibFile f;
         f.width = 50;
         f.height = 40;
         f.gif89 = true;
         f.global_table = color_table(16, 14);
         // This image covers columns 3 to 22 and rows 4 to 13, the second one columns 25 to 48 and
         // rows 20 to 37. They do not overlap, and the space around them has to keep the
         // background.
         f.images.push_back(image(3, 4, 20, 10, 16, 15));
         GiflibImage b = image(25, 20, 24, 18, 256, 16);
         b.interlaced = true;
         // This table replaces all 256 entries, so the final palette is this one even though the
         // first image was drawn with the global table.
         b.local_table = color_table(256, 17);
         b.before = {{0xF9, {{0x04, 0x00, 0x00, 0x00}}}};
         f.images.push_back(b);
         return f;
       }},
  };
  for (const ExactCase& c : cases) {
    SCOPED_TRACE(c.name);
    expect_exact(c.make());
  }
}

TEST_F(ReaderTest, InterlacedImagesOfEverySmallHeight) {
  // Small heights leave some passes without rows: height 1 has only row 0, and up to height 4 the
  // second pass, which starts at row 4, is empty. Height 17 is the first to give the first pass
  // three rows: 0, 8 and 16.
  for (int h = 1; h <= 17; ++h) {
    SCOPED_TRACE("height " + std::to_string(h));
    GiflibFile f = single(7, h, 16, 20 + static_cast<uint32_t>(h));
    f.images[0].interlaced = true;
    expect_exact(f);
  }
}

// 256-colour noise makes giflib widen the codes to 12 bits and clear the full table; the
// picture still comes back exactly.
TEST_F(ReaderTest, CodesGrowToTwelveBitsAndTheTableIsReset) {
  GiflibFile f = single(160, 120, 256, 30);
  // Single random pixels out of 256 values seldom repeat a pair, so there is almost one code per
  // pixel. The table has room for 3838 entries after the clear and end codes (258 to 4095), and
  // 19200 pixels fill it several times.
  f.images[0].pixels = noise(160 * 120, 256, 31, 1);
  const std::vector<uint8_t> bytes = test::giflib_encode(f);
  const test::ImageData data = test::image_data(bytes);
  ASSERT_TRUE(data.ok);
  const std::vector<test::Code> codes = test::read_codes(data.data, data.min_code_size);
  int widest = 0, clears = 0;
  for (const test::Code& c : codes) {
    widest = std::max(widest, c.width);
    // The clear code is 1 << 8 for a minimum code size of 8, the size used with 256 colours.
    if (c.code == 256) ++clears;
  }
  EXPECT_EQ(widest, 12);
  // One clear code opens the data, so a second one shows that the table was emptied along the way.
  EXPECT_GE(clears, 2);
  expect_exact(f);
}

TEST_F(ReaderTest, OurOwnSavesComeBackAsTheSameFrame) {
  for (int colors : {2, 4, 16, 256}) {
    SCOPED_TRACE(std::to_string(colors) + " colours");
    use_screen(97, 61, colors);
    Palette pal{};
    uint32_t s = 40 + static_cast<uint32_t>(colors);
    // Palette components have six bits, so they must stay below 64.
    for (auto& v : pal) v = static_cast<uint8_t>(next_random(s) % 64);
    display().load_palette(pal);
    draw_noise(static_cast<uint32_t>(colors), 6);
    const std::vector<uint8_t> frame = display().frame();
    const std::vector<uint8_t> bytes = encode();
    const test::DecodedGif written = test::giflib_decode(bytes);
    ASSERT_TRUE(written.ok) << written.error;

    use_screen(97, 61, colors);
    EXPECT_EQ(read(bytes), 0);
    EXPECT_EQ(display().frame(), frame);
    // The file's table is taken from giflib's decoding, so the check does not depend on the reader
    // agreeing with itself. Only the entries present in the file are compared, and the loop stops
    // at the first difference.
    for (size_t i = 0; i < written.colormap.size(); ++i)
      ASSERT_EQ(display().palette()[i], written.colormap[i] >> 2) << "component " << i;
  }
}

// The view fitting of a large image: only every second column and every third row are read,
// and the image's own position shrinks by the same factors.
TEST_F(ReaderTest, SkipFactorsKeepEveryNthColumnAndRow) {
  struct Case {
    const char* name;
    int left, top;
    bool interlaced;
  } cases[] = {
      {"at the top left", 0, 0, false},
      {"interlaced", 0, 0, true},
      {"placed at an offset", 10, 6, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GiflibFile f;
    f.width = 50;
    f.height = 36;
    f.global_table = color_table(256, 50);
    f.images.push_back(image(c.left, c.top, 40, 30, 256, 51));
    f.images[0].interlaced = c.interlaced;
    const std::vector<uint8_t> bytes = test::giflib_encode(f);

    use_screen(30, 16, 256);
    display().clear(0);
    // The factors count what is left out between two kept lines: 1 keeps every second column and 2
    // every third row. The 50 x 36 picture shrinks to 25 x 12, which fits the 30 x 16 screen.
    gif_reader.skip_x = 1;
    gif_reader.skip_y = 2;
    EXPECT_EQ(read(bytes), 0);
    std::vector<uint8_t> want(30 * 16, 0);
    const GiflibImage& im = f.images[0];
    // With the image at (10, 6), its pixel x = 4, y = 9 belongs at column 10 / 2 + 4 / 2 = 7 and
    // row 6 / 3 + 9 / 3 = 5. Skipping counts picture rows, so the interlaced case must give the
    // same screen.
    for (int y = 0; y < im.height; y += 3)
      for (int x = 0; x < im.width; x += 2)
        want[size_t((c.top / 3 + y / 3) * 30 + c.left / 2 + x / 2)] =
            im.pixels[size_t(y * im.width + x)];
    EXPECT_EQ(display().frame(), want);
  }
}

TEST_F(ReaderTest, DithersToTwoColoursWhenAsked) {
  GiflibFile f;
  f.width = 64;
  f.height = 6;
  f.global_table.assign(256 * 3, 0);
  for (int i = 3; i < 6; ++i) f.global_table[size_t(i)] = 255;  // 1 white
  for (int i = 6; i < 9; ++i) f.global_table[size_t(i)] = 128;  // 2 grey: 32 of 63
  GiflibImage im;
  im.width = 64;
  im.height = 6;
  // y / 2 makes three bands of two rows: index 0 black, index 1 white, index 2 grey.
  for (int y = 0; y < 6; ++y) im.pixels.insert(im.pixels.end(), 64, static_cast<uint8_t>(y / 2));
  f.images.push_back(im);
  const std::vector<uint8_t> bytes = test::giflib_encode(f);

  use_screen(64, 6, 2);
  run_settings.dither = 1;
  EXPECT_EQ(read(bytes), 0);
  for (int y = 0; y < 6; ++y) {
    int ones = 0;
    for (int x = 0; x < 64; ++x) ones += display().read_pixel(x, y);
    SCOPED_TRACE("row " + std::to_string(y));
    if (y < 2) {
      EXPECT_EQ(ones, 0);
    } else if (y < 4) {
      EXPECT_EQ(ones, 64);
    } else {
      // A grey of 32 out of 63 should light about 64 * 32 / 63 = 32.5 pixels of a row. The bounds
      // allow roughly six either way, since the dither need not hit the share exactly in each row.
      EXPECT_GE(ones, 26);
      EXPECT_LE(ones, 38);
    }
  }
}

// The memory-backed frame buffer of the potential tests: 8 x 8 bytes.
std::vector<int> store;
int store_starts = 0;
int start_store_ok() {
  ++store_starts;
  return 0;
}
int start_store_fails() {
  return -1;
}
// Writes outside the 8 x 8 area are dropped. The test must have given `store` its 64 entries
// before the reader runs.
void store_pixel(int col, int row, int color) {
  if (col >= 0 && col < 8 && row >= 0 && row < 8) store[size_t(row * 8 + col)] = color;
}

// A potential file is twice as wide as the image: each row holds the first bytes of the
// values, then the second bytes.
TEST_F(ReaderTest, PotentialFilesFillBothHalvesOfTheFrameBuffer) {
  GiflibFile f = single(16, 4, 256, 60);
  const std::vector<uint8_t>& px = f.images[0].pixels;
  const std::vector<uint8_t> bytes = test::giflib_encode(f);

  use_screen(8, 4, 256);
  // -1 is not a colour, so an entry the reader never wrote cannot pass for a pixel.
  store.assign(64, -1);
  store_starts = 0;
  reader_hooks.start_potential_store = start_store_ok;
  reader_hooks.write_disk_pixel = store_pixel;
  gif_reader.line_output = GifLineOutput::Potential;
  EXPECT_EQ(read(bytes), 0);
  EXPECT_EQ(store_starts, 1);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 8; ++x) {
      // For x = 2, y = 1 the first byte is px[18] and the second px[26]. They belong at store[10]
      // and store[42]: the second bytes start four rows down, at the image height. The screen
      // shows only the first bytes.
      const int first = px[size_t(y * 16 + x)], second = px[size_t(y * 16 + 8 + x)];
      EXPECT_EQ(display().read_pixel(x, y), first);
      EXPECT_EQ(store[size_t(y * 8 + x)], first);
      EXPECT_EQ(store[size_t((y + 4) * 8 + x)], second);
    }

  use_screen(8, 4, 256);
  // If the store cannot be started the read has to fail before it draws: the screen must still be
  // all zeros.
  reader_hooks.start_potential_store = start_store_fails;
  EXPECT_EQ(read(bytes), -1);
  EXPECT_EQ(display().frame(), std::vector<uint8_t>(32, 0));
}

// Our writer's potential files read back into the same frame buffer.
std::vector<int> saved_store;
bool potential_on() {
  return true;
}
// No bounds check: saved_store needs its 64 entries before encode() is called, and the coordinates
// must stay within 8 x 8.
int saved_store_pixel(int col, int row) {
  return saved_store[size_t(row * 8 + col)];
}

TEST_F(ReaderTest, PotentialRoundTripThroughOurWriter) {
  use_screen(8, 4, 256);
  draw_noise(61, 2);
  const std::vector<uint8_t> frame = display().frame();
  saved_store.assign(64, 0);
  // The upper four rows repeat the screen, as they do for a real potential image, and the lower
  // four hold the second bytes. Because 37 is odd, the 32 values there all differ (160 at i = 32,
  // 27 at i = 63), so a shifted or swapped row shows.
  for (int i = 0; i < 64; ++i) saved_store[size_t(i)] = i < 32 ? frame[size_t(i)] : (i * 37) % 256;
  save_hooks.pot16_active = potential_on;
  save_hooks.read_disk_pixel = saved_store_pixel;
  const std::vector<uint8_t> bytes = encode();

  use_screen(8, 4, 256);
  store.assign(64, -1);
  reader_hooks.start_potential_store = start_store_ok;
  reader_hooks.write_disk_pixel = store_pixel;
  gif_reader.line_output = GifLineOutput::Potential;
  EXPECT_EQ(read(bytes), 0);
  EXPECT_EQ(display().frame(), frame);
  EXPECT_EQ(store, saved_store);
}

std::vector<std::pair<int, int>> tones;
void record_tone(int hertz, int delay) {
  tones.emplace_back(hertz, delay);
}

TEST_F(ReaderTest, SoundPlaysEachPixelUntilAKey) {
  GiflibFile f = single(8, 2, 256, 70);
  const std::vector<uint8_t>& px = f.images[0].pixels;
  const std::vector<uint8_t> bytes = test::giflib_encode(f);
  reader_hooks.play_tone = record_tone;
  sound_settings.base_hertz = 440;
  run_settings.orbit_delay = 3;
  gif_reader.line_output = GifLineOutput::Sound;

  use_screen(8, 2, 256);
  tones.clear();
  EXPECT_EQ(read(bytes), 0);
  ASSERT_EQ(tones.size(), 16u);
  for (size_t i = 0; i < 16; ++i) {
    // Integer arithmetic, with the multiplication first: pixel 128 gives 3000 * 128 / 256 + 440 =
    // 1940 hertz.
    EXPECT_EQ(tones[i].first, 3000 * px[i] / 256 + 440);
    EXPECT_EQ(tones[i].second, 3);
  }
  EXPECT_EQ(display().frame(), px);

  use_screen(8, 2, 256);
  tones.clear();
  test::KeyAtPoll key;
  set_key_source(&key);
  // The key appears at the fifth look, and five tones and five pixels are expected: a pixel is
  // played and drawn before the keyboard is looked at.
  key.press('x', 5);  // one look at the keyboard per pixel
  EXPECT_EQ(read(bytes), -1);
  EXPECT_EQ(tones.size(), 5u);
  for (size_t i = 0; i < 8; ++i) EXPECT_EQ(display().frame()[i], i < 5 ? px[i] : 0) << i;
  // The reader only notices the key and leaves it waiting for its caller.
  EXPECT_EQ(key_waiting(), 'x');
  // `key` is a local object, so the fixture's key source has to be back in place before the test
  // returns.
  set_key_source(&keys);
}

TEST_F(ReaderTest, AKeyStopsTheDecodingAfterALine) {
  GiflibFile f = single(16, 20, 16, 80);
  const std::vector<uint8_t> bytes = test::giflib_encode(f);
  use_screen(16, 20, 256);
  // The image has only 16 colours, so 200 marks a pixel that was not drawn.
  display().clear(200);
  test::KeyAtPoll key;
  set_key_source(&key);
  key.press('x', 4);  // one look after each line
  EXPECT_EQ(read(bytes), -1);
  // A stop by key gives -1 like a damaged file, but without a message.
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(key_waiting(), 'x');
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 16; ++x)
      EXPECT_EQ(display().read_pixel(x, y), y < 4 ? f.images[0].pixels[size_t(y * 16 + x)] : 200);
  set_key_source(&keys);
}

// The caller's own routine (the 3D transform's) gets the lines in picture order with their
// place, and a calculation it starts counts as completed with the decoding time.
std::vector<std::pair<int, int>> custom_places;
int custom_line(const uint8_t*, int length) {
  custom_places.emplace_back(gif_reader.line_row, gif_reader.line_col);
  // The length is the image's width of 6, not the screen's 20.
  EXPECT_EQ(length, 6);
  // Set again on each line, as if the routine had started a calculation, so that the test can see
  // the reader turn it into a completed one at the end.
  scan_state.calc_state = CALC_IN_PROGRESS;
  return 0;
}

TEST_F(ReaderTest, CustomRoutineGetsPlacedLines) {
  GiflibFile f;
  f.width = 20;
  f.height = 12;
  f.global_table = color_table(16, 90);
  f.images.push_back(image(5, 3, 6, 9, 16, 91));
  f.images[0].interlaced = true;
  const std::vector<uint8_t> bytes = test::giflib_encode(f);
  use_screen(20, 12, 256);
  gif_reader.line_output = GifLineOutput::Custom;
  gif_reader.custom_output = custom_line;
  custom_places.clear();
  scan_state.calc_state = CALC_IN_PROGRESS;
  EXPECT_EQ(read(bytes), 0);
  std::vector<std::pair<int, int>> want;
  // Lines are expected in the order they are stored, each with its picture row. At height 9 that
  // is 0, 8, 4, 2, 6, 1, 3, 5, 7; with the image's top of 3 and left of 5 the places begin (3, 5),
  // (11, 5), (7, 5).
  for (int y : test::interlace_order(9)) want.emplace_back(3 + y, 5);
  EXPECT_EQ(custom_places, want);
  EXPECT_EQ(scan_state.calc_state, CALC_COMPLETED);
  EXPECT_EQ(scan_state.calc_time, last_timer_duration);
}

Palette map_palette;
int load_test_map(const char*, Palette& p) {
  p = map_palette;
  return 0;
}

TEST_F(ReaderTest, PaletteKeptForParametersAndStereoAndReplacedByA3DMap) {
  GiflibFile f = single(10, 10, 16, 100);
  const std::vector<uint8_t> bytes = test::giflib_encode(f);
  Palette params{};
  // The remainder by 61 keeps the components within six bits.
  for (size_t i = 0; i < params.size(); ++i) params[i] = static_cast<uint8_t>(i % 61);
  map_palette.fill(17);

  use_screen(10, 10, 256);
  palette_settings.params_palette_wins = 1;
  palette_settings.palette = params;
  EXPECT_EQ(read(bytes), 0);
  EXPECT_EQ(display().palette(), params);
  EXPECT_EQ(palette_settings.source, PALETTE_CHANGED);
  // Without this reset the parameter palette would still win and hide what the next two parts
  // check.
  palette_settings = PaletteSettings{};

  use_screen(10, 10, 256);
  const Palette startup = display().palette();
  three_d_settings.display_3d = 1;
  three_d_settings.glasses_type = 2;
  EXPECT_EQ(read(bytes), 0);
  // With this glasses type the file's table is ignored, so the palette from before the read stays.
  EXPECT_EQ(display().palette(), startup);

  ParamServices services;
  services.load_map_file = load_test_map;
  program_settings().services = services;
  // display_3d is still on from the part above; only the glasses type goes back, so that the map
  // is now used.
  three_d_settings.glasses_type = 0;
  palette_settings.map_given = 1;
  EXPECT_EQ(read(bytes), 0);
  EXPECT_EQ(display().palette(), map_palette);
  EXPECT_EQ(display().frame(), composed(f, 0));
}

std::vector<std::string> statuses;
void record_status(const std::string& text) {
  statuses.push_back(text);
}

TEST_F(ReaderTest, FileNamesGetTheirExtension) {
  // Different seeds give different pictures, so the frame tells which of the two files was opened.
  GiflibFile g = single(4, 4, 16, 110), r = single(4, 4, 16, 111);
  ASSERT_TRUE(write_file("pic.fra", test::giflib_encode(r)));
  use_screen(4, 4, 256);
  EXPECT_EQ(read_gif_image("pic"), 0);
  EXPECT_EQ(display().frame(), composed(r, 0));

  ASSERT_TRUE(write_file("pic.gif", test::giflib_encode(g)));
  set_disk_video_active(true);
  reader_hooks.disk_video_status = record_status;
  statuses.clear();
  // Both files exist now, and .gif is preferred to .fra.
  EXPECT_EQ(read_gif_image("pic"), 0);
  EXPECT_EQ(display().frame(), composed(g, 0));
  EXPECT_EQ(statuses, (std::vector<std::string>{"restoring pic.gif", "Restore completed", ""}));
  set_disk_video_active(false);

  // For a bare name the message carries the extension tried last, .fra. A name that has an
  // extension is reported as given.
  EXPECT_EQ(read_gif_image("missing"), -1);
  EXPECT_TRUE(saw_message("Can't open missing.fra"));
  EXPECT_EQ(read_gif_image("missing.gif"), -1);
  EXPECT_TRUE(saw_message("Can't open missing.gif"));
}

// Damage at a known place in a small file: the message and -1, with nothing drawn when the
// damage comes before the picture and the whole picture when it comes after it.
TEST_F(ReaderTest, DamagedFilesAreRefusedWithAMessage) {
  const GiflibFile f = single(12, 7, 16, 120);
  const std::vector<uint8_t> good = test::giflib_encode(f);
  const test::ImageData data = test::image_data(good);
  ASSERT_TRUE(data.ok);
  // 13 bytes of header and screen descriptor, 48 of colour table and 10 of image descriptor put
  // the code size byte at offset 71. The assertion below confirms that giflib wrote nothing else
  // in between.
  const size_t code_size_at = 13 + 16 * 3 + 10;
  ASSERT_EQ(good[code_size_at], data.min_code_size);

  struct Case {
    const char* name;
    void (*damage)(std::vector<uint8_t>& b, size_t code_size_at);
    bool drawn;
  } cases[] = {
      {"shorter than a header", [](auto& b, size_t) { b.resize(10); }, false},
      {"not GIF", [](auto& b, size_t) { b[0] = 'J'; }, false},
      {"a version that is not two digits", [](auto& b, size_t) { b[4] = 'x'; }, false},
      {"a version letter beyond z", [](auto& b, size_t) { b[5] = '{'; }, false},
      {"a version letter below A", [](auto& b, size_t) { b[5] = '@'; }, false},
      {"no global colour table", [](auto& b, size_t) { b[10] &= 0x7F; }, false},
      {"cut inside the global table", [](auto& b, size_t) { b.resize(13 + 20); }, false},
      {"code size 9", [](auto& b, size_t at) { b[at] = 9; }, false},
      {"code size 10", [](auto& b, size_t at) { b[at] = 10; }, false},
      {"code size 12", [](auto& b, size_t at) { b[at] = 12; }, false},
      {"code size 255", [](auto& b, size_t at) { b[at] = 255; }, false},
      {"an unknown block after the image", [](auto& b, size_t) { b.back() = 'x'; }, true},
      {"no trailer", [](auto& b, size_t) { b.pop_back(); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> b = good;
    c.damage(b, code_size_at);
    use_screen(12, 7, 256);
    display().clear(200);
    messages.clear();
    EXPECT_EQ(read(b), -1);
    EXPECT_EQ(messages.size(), 1u);
    EXPECT_EQ(display().frame(), c.drawn ? composed(f, 200) : std::vector<uint8_t>(12 * 7, 200));
  }

  // Other versions of the right form are accepted.
  std::vector<uint8_t> b = good;
  b[3] = '1', b[4] = '2', b[5] = 'Q';
  use_screen(12, 7, 256);
  EXPECT_EQ(read(b), 0);
  EXPECT_EQ(display().frame(), composed(f, 0));
}

// Streams written code by code, read as whole files.
TEST_F(ReaderTest, HandMadeStreams) {
  use_screen(4, 1, 256);
  test::CodeWriter bad(2);
  bad.clear();
  // With code size 2, the clear code is 4, the end code 5 and the first new entry 6. After the 1
  // only entry 6 can come next, so 7 is out of range. The reader draws it as it would 6, the last
  // string plus its first pixel (1, 1), counts it and goes on.
  for (int c : {1, 7, 2}) bad.code(c);
  bad.end();
  EXPECT_EQ(read(test::raw_gif(4, 1, 2, 2, test::sub_blocks(bad.bytes()))), 0);
  EXPECT_EQ(display().frame(), (std::vector<uint8_t>{1, 1, 1, 2}));
  EXPECT_EQ(gif_reader.bad_code_count, 1);

  // Data that end with their terminator but without an end code (16 bits, no padding).
  use_screen(4, 1, 256);
  test::CodeWriter no_end(2);
  no_end.clear();
  // The clear code and the first three codes take 3 bits each and the last one 4, since the codes
  // widen after the third: 16 bits, exactly two bytes, so no padding is left that could be read as
  // another code.
  for (int c : {2, 3, 1, 2}) no_end.code(c);
  EXPECT_EQ(read(test::raw_gif(4, 1, 2, 2, test::sub_blocks(no_end.bytes()))), 0);
  EXPECT_EQ(display().frame(), (std::vector<uint8_t>{2, 3, 1, 2}));
  EXPECT_TRUE(messages.empty());

  // A zero-length sub-block in the middle: the picture so far, then the rest of the data is
  // not a block.
  use_screen(40, 1, 256);
  display().clear(200);
  test::CodeWriter w(2);
  w.clear();
  for (int i = 0; i < 40; ++i) w.code(i % 4);
  w.end();
  const std::vector<uint8_t> bytes = w.bytes();
  // The first two bytes hold the clear code and the pixels 0, 1, 2 and 3. The 0 then ends the
  // image data, and the length byte of the next sub-block stands where a block label is expected.
  std::vector<uint8_t> blocks = {2, bytes[0], bytes[1], 0};
  const std::vector<uint8_t> rest =
      test::sub_blocks(std::vector<uint8_t>(bytes.begin() + 2, bytes.end()));
  blocks.insert(blocks.end(), rest.begin(), rest.end());
  EXPECT_EQ(read(test::raw_gif(40, 1, 2, 2, blocks)), -1);
  EXPECT_EQ(messages.size(), 1u);
  std::vector<uint8_t> want(40, 200);
  for (int i = 0; i < 4; ++i) want[size_t(i)] = static_cast<uint8_t>(i);
  EXPECT_EQ(display().frame(), want);
}

// What giflib reads, the reader reads to the same screen; what giflib refuses, the reader
// refuses with one message.
TEST_F(ReaderTest, ReadsWhatGiflibReadsAndRefusesWhatItRefuses) {
  for (const test::Gif89aCase& c : test::gif89a_cases()) {
    SCOPED_TRACE(c.name);
    const test::GiflibScreen want = test::giflib_screen(c.bytes, 200);
    // A refused file has no screen size to compare with, so any small screen will do.
    use_screen(want.ok ? want.width : 4, want.ok ? want.height : 4, 256);
    display().clear(200);
    messages.clear();
    if (want.ok) {
      EXPECT_EQ(read(c.bytes), 0);
      EXPECT_TRUE(messages.empty()) << messages.front().text;
      EXPECT_EQ(display().frame(), want.pixels);
    } else {
      EXPECT_EQ(read(c.bytes), -1);
      EXPECT_EQ(messages.size(), 1u);
    }
  }
}

// Every cut of a small file ends with -1 and one message; every pixel drawn is right, and
// for a plain image the pixels drawn are the first ones of the picture.
TEST_F(ReaderTest, TruncatedFilesKeepThePictureSoFar) {
  struct Source {
    const char* name;
    bool interlaced;
    bool ours;
  } sources[] = {
      {"giflib, 16 colours", false, false},
      {"giflib, interlaced", true, false},
      {"our writer", false, true},
  };
  const int w = 23, h = 17;
  for (const Source& s : sources) {
    SCOPED_TRACE(s.name);
    std::vector<uint8_t> bytes, picture;
    if (s.ours) {
      use_screen(w, h, 16);
      draw_noise(130, 3);
      picture = display().frame();
      bytes = encode();
    } else {
      GiflibFile f = single(w, h, 16, 131);
      f.images[0].interlaced = s.interlaced;
      bytes = test::giflib_encode(f);
      picture = composed(f, 0);
    }
    // The cut always removes at least the trailer, so no part is a whole file and -1 is right even
    // when the full picture was drawn.
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
      SCOPED_TRACE("cut at " + std::to_string(cut));
      const std::vector<uint8_t> part(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(cut));
      // Read onto 256 colours even for our 16-colour save, so that 200 is a valid background and
      // differs from every picture value.
      use_screen(w, h, 256);
      display().clear(200);
      messages.clear();
      ASSERT_EQ(read(part), -1);
      ASSERT_EQ(messages.size(), 1u);
      const std::vector<uint8_t>& got = display().frame();
      // drawn_end is one past the last pixel drawn, first_blank the first one not drawn. If
      // drawn_end <= first_blank, the drawn pixels have no gap; with nothing drawn both are 0,
      // with everything drawn both are 391.
      size_t drawn_end = 0, first_blank = got.size();
      for (size_t i = 0; i < got.size(); ++i) {
        if (got[i] == 200) {
          first_blank = std::min(first_blank, i);
          continue;
        }
        ASSERT_EQ(got[i], picture[i]) << "pixel " << i;
        drawn_end = i + 1;
      }
      // Interlaced rows arrive as 0, 8, 16, 4 and so on, so blank rows between drawn ones are
      // normal there.
      if (!s.interlaced) {
        ASSERT_LE(drawn_end, first_blank);
      }
    }
  }
}

// Random damage to the image data and random bytes after a good header: the reader ends
// with 0, or with -1 and a message, and never reads or writes out of bounds.
TEST_F(ReaderTest, CorruptDataNeverCrashes) {
  GiflibFile f = single(31, 19, 16, 140);
  f.images[0].interlaced = true;
  const std::vector<uint8_t> good = test::giflib_encode(f);
  // Damage starts at the code size byte, so header, table and image descriptor stay intact and the
  // reader always gets as far as the image data.
  const size_t data_start = 13 + 16 * 3 + 10;
  uint32_t s = 141;
  for (int round = 0; round < 1500; ++round) {
    std::vector<uint8_t> b = good;
    const int flips = 1 + static_cast<int>(next_random(s) % 4);
    for (int k = 0; k < flips; ++k)
      b[data_start + next_random(s) % (b.size() - data_start)] =
          static_cast<uint8_t>(next_random(s));
    // A third of the rounds are also cut short, possibly down to nothing after the image
    // descriptor.
    if (round % 3 == 0) b.resize(data_start + next_random(s) % (b.size() - data_start));
    // Every fifth round discards the damage above and puts 0 to 599 random bytes in place of the
    // image data.
    if (round % 5 == 0) {
      b.resize(data_start);
      const size_t n = next_random(s) % 600;
      for (size_t i = 0; i < n; ++i) b.push_back(static_cast<uint8_t>(next_random(s)));
    }
    use_screen(31, 19, 256);
    messages.clear();
    const int r = read(b);
    ASSERT_TRUE(r == 0 || (r == -1 && messages.size() == 1u)) << "round " << round;
  }
}

}  // namespace
}  // namespace kal
