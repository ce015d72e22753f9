// The LZW decoder on code streams written code by code: strings not yet in the table, codes
// beyond it, repeated clear codes, a full table that goes on without a clear, data that end
// early; lines, skipped pixels and stops; the row order of interlaced images.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "code_stream.h"
#include "files/lzw/decoder.h"
#include "gif_oracle.h"

namespace kal {
namespace {

using test::CodeWriter;
using test::sub_blocks;

// Collects the lines; returns `answer` for the line numbered `answer_at` (from 0).
class Lines : public LineSink {
 public:
  int out_line(const uint8_t* pixels, int length) override {
    lines.emplace_back(pixels, pixels + length);
    return static_cast<int>(lines.size()) - 1 == answer_at ? answer : 0;
  }
  std::vector<uint8_t> joined() const {
    std::vector<uint8_t> all;
    for (const auto& l : lines) all.insert(all.end(), l.begin(), l.end());
    return all;
  }
  std::vector<std::vector<uint8_t>> lines;
  int answer_at = -1, answer = 0;
};

struct Decoded {
  int result;
  Lines lines;
  int bad_codes;
  bool terminator;
  size_t bytes_read;
};

// Decodes the image data: the code size byte, then the given bytes.
Decoded decode(int code_size, const std::vector<uint8_t>& blocks, int pixels_per_line,
               int skip_x = 0, KeyCheck keys = nullptr, int answer_at = -1, int answer = 0) {
  std::vector<uint8_t> data = {static_cast<uint8_t>(code_size)};
  data.insert(data.end(), blocks.begin(), blocks.end());
  MemorySource src(data);
  auto decoder = std::make_unique<LzwDecoder>();
  Decoded d;
  d.lines.answer_at = answer_at;
  d.lines.answer = answer;
  d.result = decoder->decode_lzw(src, pixels_per_line, d.lines, keys, skip_x);
  d.bad_codes = decoder->bad_code_count();
  d.terminator = decoder->terminator_seen();
  d.bytes_read = src.position();
  return d;
}

struct HandCase {
  const char* name;
  int code_size;
  std::vector<int> codes;  // -1 clear, -2 end, else the code
  int pixels_per_line;
  std::vector<std::vector<uint8_t>> lines;
  int bad_codes;
};

std::vector<uint8_t> stream_of(int code_size, const std::vector<int>& codes) {
  CodeWriter w(code_size);
  for (int c : codes) {
    if (c == -1) {
      w.clear();
    } else if (c == -2) {
      w.end();
    } else {
      w.code(c);
    }
  }
  return sub_blocks(w.bytes());
}

TEST(LzwDecoder, HandWorkedStreams) {
  // Code size 2: roots 0 to 3, clear 4, end 5, first free entry 6.
  const HandCase cases[] = {
      {"roots only", 2, {-1, 3, 0, 2, 1, -2}, 4, {{3, 0, 2, 1}}, 0},
      {"entries 6 = 01, 7 = 10, and 8 used before it is complete (KwKwK)",
       2,
       {-1, 0, 1, 6, 8, -2},
       7,
       {{0, 1, 0, 1, 0, 1, 0}},
       0},
      {"the same in lines of 3: strings cross the line ends, the rest is a short line",
       2,
       {-1, 0, 1, 6, 8, -2},
       3,
       {{0, 1, 0}, {1, 0, 1}, {0}},
       0},
      {"a code beyond the next free entry counts as bad and stands for that entry",
       2,
       {-1, 1, 7, 2, -2},
       4,
       {{1, 1, 1, 2}},
       1},
      {"clear codes in a row", 2, {-1, -1, -1, 3, 3, -2}, 2, {{3, 3}}, 0},
      {"a first code beyond the table after a clear becomes 0", 2, {-1, 7, 2, -2}, 2, {{0, 2}}, 0},
      {"a clear forgets the entries: 6 is (1, 2) before it and undefined after it",
       2,
       {-1, 1, 2, 6, -1, 3, 6, -2},
       7,
       {{1, 2, 1, 2, 3, 3, 3}},
       0},
      {"the data end without an end code (16 bits, no padding)",
       2,
       {-1, 2, 2, 3, 1},
       4,
       {{2, 2, 3, 1}},
       0},
      {"code size 8", 8, {-1, 200, 17, 258, -2}, 4, {{200, 17, 200, 17}}, 0},
  };
  for (const HandCase& c : cases) {
    SCOPED_TRACE(c.name);
    Decoded d = decode(c.code_size, stream_of(c.code_size, c.codes), c.pixels_per_line);
    EXPECT_EQ(d.result, DECODE_DONE);
    EXPECT_EQ(d.lines.lines, c.lines);
    EXPECT_EQ(d.bad_codes, c.bad_codes);
  }
}

// Roots fill the table to 4096 entries; the codes stay 12 bits wide without a clear, the last
// entries are still usable, and a clear then starts again at 3 bits.
TEST(LzwDecoder, FullTableGoesOnWithTwelveBitCodesUntilAClear) {
  CodeWriter w(2);
  std::vector<uint8_t> expect;
  std::vector<int> roots;
  w.clear();
  const int fill = 4096 - 6 + 1;  // the first root adds no entry
  for (int k = 0; k < fill + 40; ++k) {
    const int r = (k * 7 + k / 5) % 4;
    roots.push_back(r);
    w.code(r);
    expect.push_back(static_cast<uint8_t>(r));
  }
  EXPECT_EQ(w.width(), 12);
  // Entry 6 + k holds roots k and k + 1; 4095 is the last one.
  w.code(4095);
  expect.push_back(static_cast<uint8_t>(roots[4095 - 6]));
  expect.push_back(static_cast<uint8_t>(roots[4095 - 6 + 1]));
  w.code(6);
  expect.push_back(static_cast<uint8_t>(roots[0]));
  expect.push_back(static_cast<uint8_t>(roots[1]));
  w.clear();
  w.code(3);
  w.code(2);
  w.code(6);
  w.end();
  expect.insert(expect.end(), {3, 2, 3, 2});
  EXPECT_EQ(w.max_width(), 12);

  const std::vector<uint8_t> blocks = sub_blocks(w.bytes());
  Decoded d = decode(2, blocks, static_cast<int>(expect.size()));
  EXPECT_EQ(d.result, DECODE_DONE);
  ASSERT_EQ(d.lines.lines.size(), 1u);
  EXPECT_EQ(d.lines.lines[0], expect);
  EXPECT_EQ(d.bad_codes, 0);

  // giflib reads the same stream to the same pixels.
  test::DecodedGif g =
      test::giflib_decode(test::raw_gif(static_cast<int>(expect.size()), 1, 2, 2, blocks));
  ASSERT_TRUE(g.ok) << g.error;
  EXPECT_EQ(g.pixels, expect);
}

// Real data from giflib: skipping keeps every (skip + 1)-th pixel of each line, strings that
// straddle the kept pixels included.
TEST(LzwDecoder, SkipKeepsEveryNthPixelOfEachLine) {
  const int w = 61, h = 13;
  test::GiflibFile f;
  f.width = w;
  f.height = h;
  for (int i = 0; i < 16; ++i) f.global_table.insert(f.global_table.end(), 3, uint8_t(i * 16));
  test::GiflibImage im;
  im.width = w;
  im.height = h;
  uint32_t s = 5;
  for (int i = 0; i < w * h; ++i) {
    s = s * 1664525u + 1013904223u;
    im.pixels.push_back(static_cast<uint8_t>((s >> 28) & (i % 3 == 0 ? 15 : 1)));
  }
  f.images.push_back(im);
  const std::vector<uint8_t> gif = test::giflib_encode(f);
  const test::ImageData data = test::image_data(gif);
  ASSERT_TRUE(data.ok);
  const std::vector<uint8_t> blocks(
      gif.begin() + static_cast<ptrdiff_t>(data.end) -
          static_cast<ptrdiff_t>(data.data.size() + data.block_lengths.size() + 1),
      gif.begin() + static_cast<ptrdiff_t>(data.end));
  for (int skip : {0, 1, 2, 5}) {
    SCOPED_TRACE("skip " + std::to_string(skip));
    Decoded d = decode(data.min_code_size, blocks, w, skip);
    EXPECT_EQ(d.result, DECODE_DONE);
    ASSERT_EQ(d.lines.lines.size(), static_cast<size_t>(h));
    for (int y = 0; y < h; ++y) {
      std::vector<uint8_t> want;
      for (int x = 0; x < w; x += skip + 1) want.push_back(im.pixels[size_t(y * w + x)]);
      EXPECT_EQ(d.lines.lines[static_cast<size_t>(y)], want) << "row " << y;
    }
  }
}

int key_polls = 0;
bool key_at_third_poll() {
  return ++key_polls >= 3;
}

TEST(LzwDecoder, StopsOnAKeyOrANegativeLineResult) {
  const std::vector<uint8_t> blocks = stream_of(2, {-1, 0, 1, 2, 3, 0, 1, 2, 3, -2});
  key_polls = 0;
  Decoded keyed = decode(2, blocks, 2, 0, key_at_third_poll);
  EXPECT_EQ(keyed.result, DECODE_INTERRUPTED);
  EXPECT_EQ(keyed.lines.lines.size(), 3u);

  Decoded stopped = decode(2, blocks, 2, 0, nullptr, 1, -7);
  EXPECT_EQ(stopped.result, -7);
  EXPECT_EQ(stopped.lines.lines.size(), 2u);
}

// Valid streams that encoders seldom write, worked by hand and read alike by giflib: data
// without a leading clear code, and the code sizes 0 and 1, whose first free entry lies past
// the first code width.
TEST(LzwDecoder, StreamsOtherDecodersReadComeOutTheSame) {
  const HandCase cases[] = {
      {"no clear code at the start", 2, {0, 1, 6, 8, -2}, 7, {{0, 1, 0, 1, 0, 1, 0}}, 0},
      {"no clear code at the start, one later",
       2,
       {3, 3, 6, -1, 1, 6, -2},
       7,
       {{3, 3, 3, 3, 1, 1, 1}},
       0},
      {"no codes at all before the end code", 2, {-2}, 0, {}, 0},
      {"code size 1: roots 0 and 1, clear 2, end 3, first entry 4",
       1,
       {-1, 1, 0, 4, 6, 0, 5, -2},
       10,
       {{1, 0, 1, 0, 1, 0, 1, 0, 0, 1}},
       0},
      {"code size 1 without a clear code", 1, {1, 0, 4, 5, -2}, 6, {{1, 0, 1, 0, 0, 1}}, 0},
      {"code size 0: root 0, clear 1, end 2, first entry 3",
       0,
       {-1, 0, 0, 3, 4, 3, -2},
       8,
       {{0, 0, 0, 0, 0, 0, 0, 0}},
       0},
  };
  for (const HandCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> blocks = stream_of(c.code_size, c.codes);
    Decoded d = decode(c.code_size, blocks, std::max(c.pixels_per_line, 1));
    EXPECT_EQ(d.result, DECODE_DONE);
    EXPECT_EQ(d.lines.lines, c.lines);
    EXPECT_EQ(d.bad_codes, c.bad_codes);
    if (c.lines.empty()) continue;
    test::DecodedGif g = test::giflib_decode(
        test::raw_gif(c.pixels_per_line, 1, std::max(c.code_size, 1), c.code_size, blocks));
    ASSERT_TRUE(g.ok) << g.error;
    EXPECT_EQ(g.pixels, c.lines[0]);
  }
}

// Code sizes past the 8 bits of a pixel are refused, as other decoders refuse them.
TEST(LzwDecoder, BadCodeSizesAreRefusedBeforeAnyData) {
  const std::vector<uint8_t> roots = stream_of(2, {-1, 1, 2, -2});
  for (int size : {9, 10, 11, 12}) {
    test::DecodedGif g = test::giflib_decode(test::raw_gif(2, 1, 2, size, roots));
    EXPECT_FALSE(g.ok) << size;
  }
  for (int size : {9, 10, 11, 12, 255}) {
    SCOPED_TRACE(size);
    Decoded d = decode(size, stream_of(2, {-1, 1, 2, -2}), 2);
    EXPECT_EQ(d.result, DECODE_BAD_CODE_SIZE);
    EXPECT_TRUE(d.lines.lines.empty());
    EXPECT_EQ(d.bytes_read, 1u);
  }
  // No code size byte at all: nothing decoded, nothing to report.
  MemorySource empty(std::span<const uint8_t>{});
  Lines lines;
  EXPECT_EQ(std::make_unique<LzwDecoder>()->decode_lzw(empty, 4, lines, nullptr), DECODE_DONE);
  EXPECT_TRUE(lines.lines.empty());
}

TEST(LzwDecoder, ZeroLengthSubBlockEndsTheData) {
  CodeWriter w(2);
  w.clear();
  for (int i = 0; i < 40; ++i) w.code(i % 4);
  w.end();
  std::vector<uint8_t> bytes = w.bytes();
  // Two bytes of data, an empty sub-block, then the rest, which must not be read.
  std::vector<uint8_t> blocks = {2, bytes[0], bytes[1], 0};
  std::vector<uint8_t> rest = sub_blocks(std::vector<uint8_t>(bytes.begin() + 2, bytes.end()));
  blocks.insert(blocks.end(), rest.begin(), rest.end());
  Decoded d = decode(2, blocks, 40);
  EXPECT_EQ(d.result, DECODE_DONE);
  EXPECT_TRUE(d.terminator);
  EXPECT_EQ(d.bytes_read, 1u + 4u);
  // 16 bits of 3-bit codes: the clear and four roots.
  EXPECT_EQ(d.lines.joined(), (std::vector<uint8_t>{0, 1, 2, 3}));

  // A sub-block longer than the data left: what is there is decoded.
  std::vector<uint8_t> cut = {200, bytes[0], bytes[1], bytes[2]};
  Decoded c = decode(2, cut, 40);
  EXPECT_EQ(c.result, DECODE_DONE);
  EXPECT_FALSE(c.terminator);
  // 24 bits: the clear, three 3-bit roots, three 4-bit roots.
  EXPECT_EQ(c.lines.joined(), (std::vector<uint8_t>{0, 1, 2, 3, 0, 1}));
}

TEST(InterlacedRow, FollowsTheFourPasses) {
  for (int h = 1; h <= 33; ++h) {
    const std::vector<int> order = test::interlace_order(h);
    ASSERT_EQ(order.size(), static_cast<size_t>(h));
    for (int n = 0; n < h; ++n) EXPECT_EQ(interlaced_row(n, h), order[size_t(n)]) << h << " " << n;
    EXPECT_EQ(interlaced_row(h, h), -1);
  }
}

}  // namespace
}  // namespace kal
