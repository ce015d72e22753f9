// The LZW compressor: its streams decode with giflib for images that grow the code width and
// fill the table, the code sizes and clear codes are where the GIF format puts them, the
// data come in 254-byte sub-blocks, and a pixel source may end its stream early.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "files/lzw/gifcompr.h"
#include "files/lzw/gifencod.h"
#include "gif_oracle.h"

namespace kal {
namespace {

using test::Code;
using test::giflib_decode;
using test::image_data;
using test::read_codes;

// Pixels in a vector; it may claim more rows than it has, ending the stream where the data end.
class VectorSource : public PixelSource {
 public:
  VectorSource(int w, int h, std::vector<uint8_t> px, int rows = -1)
      : w_(w), h_(h), rows_(rows < 0 ? h : rows), px_(std::move(px)) {}
  int width() const override { return w_; }
  int rows() const override { return rows_; }
  int pixel(int x, int n) override { return n < h_ ? px_[static_cast<size_t>(n) * w_ + x] : -1; }
  void row_done(int n) override { rows_done.push_back(n); }
  std::vector<int> rows_done;

 private:
  int w_, h_, rows_;
  std::vector<uint8_t> px_;
};

std::vector<uint8_t> noise(size_t n, int colors, uint32_t seed) {
  std::vector<uint8_t> px(n);
  for (auto& p : px) {
    seed = seed * 1664525u + 1013904223u;
    p = static_cast<uint8_t>((seed >> 16) % static_cast<uint32_t>(colors));
  }
  return px;
}

// A whole GIF87a file around the compressor's output, with a grey colour table.
std::vector<uint8_t> gif_of(VectorSource& src, int w, int h, int bits, KeyCheck keys = nullptr,
                            int* interrupted = nullptr) {
  MemorySink sink;
  GifStream out(sink);
  write_gif_header(out, GifVersion::Gif87a);
  write_screen_descriptor(out, w, h, GIF_GLOBAL_TABLE | ((bits - 1) << 4) | (bits - 1), 0, 0);
  std::vector<uint8_t> table;
  for (int i = 0; i < (1 << bits); ++i)
    table.insert(table.end(), 3, static_cast<uint8_t>(i * 255 / ((1 << bits) - 1)));
  write_color_table(out, table.data(), 1 << bits);
  write_image_descriptor(out, 0, 0, w, h, 0);
  const int code_size = bits < 2 ? 2 : bits;
  out.put_byte(code_size);
  auto lzw = std::make_unique<LzwCompressor>();
  int r = lzw->compress(out, code_size + 1, src, keys);
  if (interrupted != nullptr) *interrupted = r;
  out.put_byte(0);
  out.put_byte(';');
  EXPECT_FALSE(out.failed());
  return sink.bytes();
}

struct RoundTrip {
  const char* name;
  int width, height, bits, colors;
  enum { Noise, Single, Bands } picture;
};

TEST(LzwCompressor, StreamsDecodeWithGiflib) {
  const RoundTrip cases[] = {
      {"256 colours of noise: many table resets", 320, 200, 8, 256, RoundTrip::Noise},
      {"16 colours of noise", 200, 150, 4, 16, RoundTrip::Noise},
      {"4 colours of noise", 160, 120, 2, 4, RoundTrip::Noise},
      {"2 colours of noise: min code size 2", 256, 256, 1, 2, RoundTrip::Noise},
      {"a single colour: long strings", 640, 480, 8, 256, RoundTrip::Single},
      {"a single colour in 2 colours", 300, 300, 1, 2, RoundTrip::Single},
      {"bands of 256 colours", 1024, 64, 8, 256, RoundTrip::Bands},
      {"width 1", 1, 700, 8, 256, RoundTrip::Noise},
      {"width 2048", 2048, 9, 8, 256, RoundTrip::Noise},
      {"one pixel", 1, 1, 8, 256, RoundTrip::Noise},
  };
  for (const RoundTrip& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t n = static_cast<size_t>(c.width) * c.height;
    std::vector<uint8_t> px;
    if (c.picture == RoundTrip::Noise) px = noise(n, c.colors, 12345);
    if (c.picture == RoundTrip::Single) px.assign(n, static_cast<uint8_t>(c.colors - 1));
    if (c.picture == RoundTrip::Bands)
      for (size_t i = 0; i < n; ++i) px.push_back(static_cast<uint8_t>((i % c.width) / 4));
    VectorSource src(c.width, c.height, px);
    std::vector<uint8_t> gif = gif_of(src, c.width, c.height, c.bits);
    test::DecodedGif d = giflib_decode(gif);
    ASSERT_TRUE(d.ok) << d.error;
    EXPECT_EQ(d.width, c.width);
    EXPECT_EQ(d.height, c.height);
    EXPECT_EQ(d.pixels, px);
  }
}

// Between two clear codes the table grows from clear + 2 to 4096 entries: 4096 - (clear + 2)
// codes assign entries and the next one finds the table full, so 4097 - (clear + 2) codes
// stand between two clears, the clear itself is 12 bits wide and the code after it is back
// at the first width.
// The same pixels handed over as whole rows: values above the code size are masked as they are
// pixel by pixel.
class RowSource : public VectorSource {
 public:
  RowSource(int w, int h, std::vector<uint8_t> px) : VectorSource(w, h, px), w_(w), px_(px) {}
  const uint8_t* row(int n) override { return px_.data() + static_cast<size_t>(n) * w_; }

 private:
  int w_;
  std::vector<uint8_t> px_;
};

// Rows read from memory give the very bytes that pixels asked for one by one give, through
// table clears, code-width changes and pixels wider than the code size.
TEST(LzwCompressor, RowsFromMemoryGiveTheBytesOfPixelByPixel) {
  struct Case {
    int width, height, bits, colors;
  };
  for (const Case& c :
       {Case{320, 200, 8, 256}, Case{97, 61, 4, 16}, Case{640, 400, 2, 256}, Case{1, 1, 1, 2}}) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    const std::vector<uint8_t> px =
        noise(static_cast<size_t>(c.width) * static_cast<size_t>(c.height), c.colors, 7);
    VectorSource by_pixel(c.width, c.height, px);
    RowSource by_row(c.width, c.height, px);
    EXPECT_EQ(gif_of(by_row, c.width, c.height, c.bits),
              gif_of(by_pixel, c.width, c.height, c.bits));
  }
}

TEST(LzwCompressor, FullTableSendsAClearCodeAtTwelveBits) {
  struct Case {
    int bits, colors, width, height;
  } cases[] = {{8, 256, 400, 300}, {1, 2, 800, 600}, {4, 16, 500, 400}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.colors);
    VectorSource src(c.width, c.height,
                     noise(static_cast<size_t>(c.width) * c.height, c.colors, 99));
    std::vector<uint8_t> gif = gif_of(src, c.width, c.height, c.bits);
    test::ImageData data = image_data(gif);
    ASSERT_TRUE(data.ok);
    const int clear = 1 << data.min_code_size;
    std::vector<Code> codes = read_codes(data.data, data.min_code_size);
    ASSERT_FALSE(codes.empty());
    EXPECT_EQ(codes.front().code, clear);
    EXPECT_EQ(codes.front().width, data.min_code_size + 1);
    EXPECT_EQ(codes.back().code, clear + 1);

    std::vector<size_t> clears;
    for (size_t i = 0; i < codes.size(); ++i)
      if (codes[i].code == clear) clears.push_back(i);
    ASSERT_GE(clears.size(), 3u) << "the picture must fill the table more than once";
    for (size_t k = 1; k < clears.size(); ++k) {
      EXPECT_EQ(clears[k] - clears[k - 1] - 1, static_cast<size_t>(4097 - (clear + 2)));
      EXPECT_EQ(codes[clears[k]].width, 12);
      EXPECT_EQ(codes[clears[k] + 1].width, data.min_code_size + 1);
    }
    EXPECT_TRUE(giflib_decode(gif).ok);
  }
}

TEST(LzwCompressor, TwoColourCodesStartAtThreeBitsWithClearFourAndEndFive) {
  VectorSource src(4, 1, {0, 1, 1, 0});
  std::vector<uint8_t> gif = gif_of(src, 4, 1, 1);
  test::ImageData data = image_data(gif);
  ASSERT_TRUE(data.ok);
  EXPECT_EQ(data.min_code_size, 2);
  // Clear 4, then 0, 1, 1 as single pixels while entries 6, 7 and 8 are assigned; entry 8
  // does not fit 3 bits, so the last prefix 0 and the end code 5 are 4 bits wide.
  std::vector<Code> codes = read_codes(data.data, 2);
  std::vector<int> values, widths;
  for (const Code& c : codes) values.push_back(c.code), widths.push_back(c.width);
  EXPECT_EQ(values, (std::vector<int>{4, 0, 1, 1, 0, 5}));
  EXPECT_EQ(widths, (std::vector<int>{3, 3, 3, 3, 4, 4}));
  // 20 bits, least significant first: 4 | 0 << 3 | 1 << 6 | 1 << 9 | 0 << 12 | 5 << 16.
  EXPECT_EQ(data.data, (std::vector<uint8_t>{0x44, 0x02, 0x05}));
}

TEST(LzwCompressor, CodeWidthGrowsWhenTheNextEntryNeedsAnotherBit) {
  // 256 colours, pixels 0, 1, ..., 255, 0, 1, ...: the 255 codes sent while entries 258 to
  // 511 are assigned are 9 bits wide; once entry 512 is next, codes are 10 bits wide.
  std::vector<uint8_t> px;
  for (int i = 0; i < 600; ++i) px.push_back(static_cast<uint8_t>(i % 256));
  VectorSource src(600, 1, px);
  test::ImageData data = image_data(gif_of(src, 600, 1, 8));
  std::vector<Code> codes = read_codes(data.data, 8);
  ASSERT_GT(codes.size(), 260u);
  EXPECT_EQ(codes[0].code, 256);
  for (size_t i = 1; i <= 255; ++i) EXPECT_EQ(codes[i].width, 9) << i;
  EXPECT_EQ(codes[256].width, 10);
}

TEST(LzwCompressor, DataComeIn254ByteSubBlocks) {
  const int w = 300, h = 200;
  VectorSource src(w, h, noise(static_cast<size_t>(w) * h, 256, 7));
  test::ImageData data = image_data(gif_of(src, w, h, 8));
  ASSERT_TRUE(data.ok);
  ASSERT_GT(data.block_lengths.size(), 10u);
  for (size_t i = 0; i + 1 < data.block_lengths.size(); ++i)
    ASSERT_EQ(data.block_lengths[i], 254) << "block " << i;
  EXPECT_GT(data.block_lengths.back(), 0);
  EXPECT_LE(data.block_lengths.back(), 254);
}

TEST(LzwCompressor, NegativePixelEndsTheStreamWithoutFurtherRows) {
  // The source claims 20 rows but holds 10: the stream is a complete 10-row image.
  const int w = 37, h = 10;
  std::vector<uint8_t> px = noise(static_cast<size_t>(w) * h, 16, 3);
  VectorSource src(w, h, px, 20);
  std::vector<uint8_t> gif = gif_of(src, w, h, 4);
  test::DecodedGif d = giflib_decode(gif);
  ASSERT_TRUE(d.ok) << d.error;
  EXPECT_EQ(d.pixels, px);
  EXPECT_EQ(src.rows_done.size(), 10u);
}

int key_checks = 0;
bool stop_at_third_row() {
  return ++key_checks == 3;
}

TEST(LzwCompressor, KeyCheckAfterEachRowStopsTheStream) {
  const int w = 50, h = 8;
  std::vector<uint8_t> px = noise(static_cast<size_t>(w) * h, 256, 5);
  VectorSource src(w, h, px);
  key_checks = 0;
  int interrupted = 0;
  std::vector<uint8_t> gif = gif_of(src, w, h, 8, stop_at_third_row, &interrupted);
  EXPECT_EQ(interrupted, 1);
  EXPECT_EQ(key_checks, 3);
  EXPECT_EQ(src.rows_done, (std::vector<int>{0, 1, 2}));
  // What was sent is a complete stream of the first three rows: as a 3-row image it decodes.
  std::vector<uint8_t> three(gif);
  three[6 + 2] = 3, three[6 + 3] = 0;        // screen height
  const size_t desc = 13 + 3 * 256;          // image descriptor
  three[desc + 7] = 3, three[desc + 8] = 0;  // image height
  test::DecodedGif d = giflib_decode(three);
  ASSERT_TRUE(d.ok) << d.error;
  EXPECT_EQ(d.pixels, std::vector<uint8_t>(px.begin(), px.begin() + 3 * w));
}

// A sink that accepts a number of bytes and then fails.
class FailingSink : public ByteSink {
 public:
  explicit FailingSink(size_t limit) : limit_(limit) {}
  bool write(const uint8_t*, size_t size) override {
    if (written_ + size > limit_) return false;
    written_ += size;
    return true;
  }
  size_t written() const { return written_; }

 private:
  size_t limit_, written_ = 0;
};

TEST(GifStream, RemembersAFailedWriteAndDropsLaterOutput) {
  FailingSink sink(3);
  GifStream out(sink);
  out.put_word(0x1234);
  EXPECT_FALSE(out.failed());
  out.put_word(0x5678);
  EXPECT_TRUE(out.failed());
  out.put_byte(1);  // would fit, but the stream has failed already
  EXPECT_TRUE(out.failed());
  EXPECT_EQ(sink.written(), 2u);
}

TEST(GifStream, DescriptorsAreLittleEndian) {
  MemorySink sink;
  GifStream out(sink);
  write_screen_descriptor(out, 0x0280, 0x01E0, 0xF7, 0, 49);
  write_image_descriptor(out, 0, 0, 0x0280, 0x01E0, GIF_INTERLACED);
  EXPECT_EQ(sink.bytes(), (std::vector<uint8_t>{0x80, 0x02, 0xE0, 0x01, 0xF7, 0, 49, ',', 0, 0, 0,
                                                0, 0x80, 0x02, 0xE0, 0x01, 0x40}));
}

}  // namespace
}  // namespace kal
