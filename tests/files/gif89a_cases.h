// Test helpers: GIFs that other decoders read but encoders seldom write (data without a leading
// clear code, images of width or height 0, code sizes outside 2 to 8, data past an image's
// height), made from giflib's own files or by hand, and the screen giflib composes from them.
// The image reader and gifflat must read each one as giflib reads it, or refuse it as giflib
// refuses it.
#pragma once
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "code_stream.h"
#include "gif_oracle.h"

namespace kal::test {

// The logical screen giflib makes of a file: each image placed over `background` and clipped
// to the screen. ok is false when giflib refuses the file. giflib's whole-file reader refuses
// an image without pixels, so this walks the records with its line reader, which skips such
// an image's data as the GIF format has it.
struct GiflibScreen {
  bool ok = false;
  std::string error;
  int width = 0, height = 0;
  std::vector<uint8_t> pixels;
};

inline GiflibScreen giflib_screen(const std::vector<uint8_t>& bytes, uint8_t background) {
  struct Reader {
    const std::vector<uint8_t>* bytes;
    size_t pos;
  } reader{&bytes, 0};
  auto read = [](GifFileType* gif, GifByteType* buf, int len) -> int {
    auto* r = static_cast<Reader*>(gif->UserData);
    const size_t n = std::min(static_cast<size_t>(len), r->bytes->size() - r->pos);
    std::copy_n(r->bytes->data() + r->pos, n, buf);
    r->pos += n;
    return static_cast<int>(n);
  };
  GiflibScreen s;
  int err = 0;
  GifFileType* gif = DGifOpen(&reader, read, &err);
  if (gif == nullptr) {
    s.error = "giflib cannot open it";
    return s;
  }
  s.width = gif->SWidth;
  s.height = gif->SHeight;
  s.pixels.assign(static_cast<size_t>(s.width) * s.height, background);
  auto fail = [&s, gif](const char* what) {
    s.error = std::string(what) + ": giflib error " + std::to_string(gif->Error);
    return false;
  };
  auto walk = [&]() -> bool {
    for (;;) {
      GifRecordType type;
      if (DGifGetRecordType(gif, &type) != GIF_OK) return fail("record type");
      if (type == TERMINATE_RECORD_TYPE) return true;
      GifByteType* block = nullptr;
      if (type == EXTENSION_RECORD_TYPE) {
        int code = 0;
        if (DGifGetExtension(gif, &code, &block) != GIF_OK) return fail("extension");
        while (block != nullptr)
          if (DGifGetExtensionNext(gif, &block) != GIF_OK) return fail("extension");
        continue;
      }
      if (type != IMAGE_DESC_RECORD_TYPE) return fail("unknown record");
      if (DGifGetImageDesc(gif) != GIF_OK) return fail("image descriptor");
      const GifImageDesc d = gif->Image;
      if (d.Width == 0 || d.Height == 0) {
        int code_size = 0;
        if (DGifGetCode(gif, &code_size, &block) != GIF_OK) return fail("empty image");
        while (block != nullptr)
          if (DGifGetCodeNext(gif, &block) != GIF_OK) return fail("empty image");
        continue;
      }
      std::vector<int> rows;
      if (d.Interlace) {
        rows = interlace_order(d.Height);
      } else {
        for (int y = 0; y < d.Height; ++y) rows.push_back(y);
      }
      std::vector<GifPixelType> line(static_cast<size_t>(d.Width));
      for (int y : rows) {
        if (DGifGetLine(gif, line.data(), d.Width) != GIF_OK) return fail("image data");
        for (int x = 0; x < d.Width; ++x) {
          const int sx = d.Left + x, sy = d.Top + y;
          if (sx < s.width && sy < s.height)
            s.pixels[static_cast<size_t>(sy) * s.width + sx] = line[static_cast<size_t>(x)];
        }
      }
    }
  };
  s.ok = walk();
  DGifCloseFile(gif, &err);
  return s;
}

struct Gif89aCase {
  const char* name;
  std::vector<uint8_t> bytes;
};

// Pixels below `colors` with short runs, so that the compressor finds strings.
inline std::vector<uint8_t> runs_of(int n, int colors, uint32_t seed) {
  std::vector<uint8_t> px;
  while (static_cast<int>(px.size()) < n) {
    seed = seed * 1664525u + 1013904223u;
    const uint8_t c = static_cast<uint8_t>((seed >> 12) % static_cast<uint32_t>(colors));
    const int len = 1 + static_cast<int>((seed >> 24) % 4);
    for (int i = 0; i < len && static_cast<int>(px.size()) < n; ++i) px.push_back(c);
  }
  return px;
}

inline GiflibFile one_image(int w, int h, int colors, uint32_t seed, bool interlaced = false) {
  GiflibFile f;
  f.width = w;
  f.height = h;
  for (int i = 0; i < colors; ++i)
    f.global_table.insert(f.global_table.end(), {static_cast<uint8_t>(i * 255 / colors),
                                                 static_cast<uint8_t>(255 - i), 40});
  GiflibImage im;
  im.width = w;
  im.height = h;
  im.interlaced = interlaced;
  im.pixels = runs_of(w * h, colors, seed);
  f.images.push_back(im);
  return f;
}

// Where the image descriptor of a file from one_image starts (its ',').
inline size_t descriptor_at(const std::vector<uint8_t>& gif) {
  return 13 + (3u << ((gif[10] & 7) + 1));
}

// giflib's file with the clear code at the start of the data taken out; the other codes keep
// their widths.
inline std::vector<uint8_t> without_leading_clear(const GiflibFile& f) {
  const std::vector<uint8_t> gif = giflib_encode(f);
  const ImageData data = image_data(gif);
  const std::vector<Code> codes = read_codes(data.data, data.min_code_size);
  CodeWriter w(data.min_code_size);
  for (size_t i = 0; i < codes.size(); ++i) {
    const int c = codes[i].code;
    if (c == w.clear_code()) {
      if (i > 0) w.clear();
    } else if (c == w.end_code()) {
      w.end();
    } else {
      w.code(c);
    }
  }
  std::vector<uint8_t> out(gif.begin(),
                           gif.begin() + static_cast<ptrdiff_t>(descriptor_at(gif)) + 11);
  const std::vector<uint8_t> blocks = sub_blocks(w.bytes());
  out.insert(out.end(), blocks.begin(), blocks.end());
  out.push_back(';');
  return out;
}

// Two of giflib's images with, between them, an image of the given size whose data hold a
// few pixels all the same, which other decoders drop.
inline std::vector<uint8_t> empty_image_between(int w, int h) {
  GiflibFile first = one_image(30, 20, 16, 7), second = one_image(30, 20, 16, 8);
  second.images[0].left = 12;
  second.images[0].top = 9;
  second.images[0].width = 18;
  second.images[0].height = 11;
  second.images[0].pixels = runs_of(18 * 11, 16, 9);
  first.images[0].width = 20;
  first.images[0].height = 12;
  first.images[0].pixels = runs_of(20 * 12, 16, 10);
  const std::vector<uint8_t> a = giflib_encode(first), b = giflib_encode(second);
  std::vector<uint8_t> out(a.begin(), a.end() - 1);
  CodeWriter codes(4);
  codes.clear();
  for (int c : {3, 5, 9, 18, 2}) codes.code(c);
  codes.end();
  const std::vector<uint8_t> blocks = sub_blocks(codes.bytes());
  out.insert(out.end(),
             {',', 5, 0, 3, 0, static_cast<uint8_t>(w), 0, static_cast<uint8_t>(h), 0, 0, 4});
  out.insert(out.end(), blocks.begin(), blocks.end());
  out.insert(out.end(), b.begin() + static_cast<ptrdiff_t>(descriptor_at(b)), b.end());
  return out;
}

// A w x h image of roots only (a clear code every 40 codes) with the given code size and a
// table of 2^table_bits entries.
inline std::vector<uint8_t> roots_image(int w, int h, int table_bits, int code_size) {
  const int colors = 1 << std::min({code_size, table_bits, 8});
  const std::vector<uint8_t> px = runs_of(w * h, colors, 11);
  CodeWriter codes(code_size);
  for (size_t i = 0; i < px.size(); ++i) {
    if (i % 40 == 0) codes.clear();
    codes.code(px[i]);
  }
  codes.end();
  return raw_gif(w, h, table_bits, code_size, sub_blocks(codes.bytes()));
}

// giflib's image of `rows` rows with its descriptor saying `height`.
inline std::vector<uint8_t> data_past_height(int rows, int height, bool interlaced) {
  std::vector<uint8_t> gif = giflib_encode(one_image(17, rows, 16, 12, interlaced));
  gif[descriptor_at(gif) + 7] = static_cast<uint8_t>(height);
  return gif;
}

inline std::vector<Gif89aCase> gif89a_cases() {
  return {
      {"no clear code at the start of the data", without_leading_clear(one_image(23, 11, 16, 1))},
      {"no clear code at the start, 256 colours", without_leading_clear(one_image(61, 40, 256, 2))},
      {"an image of width 0 between two images", empty_image_between(0, 6)},
      {"an image of height 0 between two images", empty_image_between(7, 0)},
      {"code size 0", roots_image(21, 9, 1, 0)},
      {"code size 1", roots_image(21, 9, 1, 1)},
      {"code size 8 for two colours", roots_image(21, 9, 1, 8)},
      {"code size 9", roots_image(21, 9, 8, 9)},
      {"code size 12", roots_image(21, 9, 8, 12)},
      {"data past the declared height", data_past_height(12, 7, false)},
      {"data past the declared height, interlaced", data_past_height(12, 7, true)},
  };
}

}  // namespace kal::test
