// Test helpers: giflib as a second decoder of the GIFs we write and as the encoder of the GIFs
// we read, and a walk over the raw bytes of a GIF's image data (sub-block lengths, and the
// codes read with the widths the GIF format prescribes).
#pragma once
#include <gif_lib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace kal::test {

struct DecodedGif {
  bool ok = false;
  std::string error;
  int screen_width = 0, screen_height = 0;
  int color_resolution = 0;
  int aspect = 0;
  std::vector<uint8_t> colormap;  // 3 bytes per entry of the global table
  int images = 0;
  int width = 0, height = 0;  // of the first image
  bool interlaced = false;
  std::vector<uint8_t> pixels;  // of the first image
  int extension_blocks = 0;
};

// giflib's decoder over a GIF in memory: the whole file read at construction, closed with
// the object. gif() is null when giflib could not read it, and error() says why.
class GiflibSlurp {
 public:
  explicit GiflibSlurp(const std::vector<uint8_t>& bytes) : reader_{&bytes, 0} {
    int err = 0;
    gif_ = DGifOpen(&reader_, read, &err);
    if (gif_ == nullptr) {
      error_ = message(err);
    } else if (DGifSlurp(gif_) != GIF_OK) {
      error_ = message(gif_->Error);
    }
  }
  ~GiflibSlurp() {
    int err = 0;
    if (gif_ != nullptr) DGifCloseFile(gif_, &err);
  }
  GiflibSlurp(const GiflibSlurp&) = delete;
  GiflibSlurp& operator=(const GiflibSlurp&) = delete;

  const GifFileType* gif() const { return error_.empty() ? gif_ : nullptr; }
  const std::string& error() const { return error_; }

 private:
  struct Reader {
    const std::vector<uint8_t>* bytes;
    size_t pos;
  };
  static int read(GifFileType* gif, GifByteType* buf, int len) {
    auto* r = static_cast<Reader*>(gif->UserData);
    size_t n = std::min(static_cast<size_t>(len), r->bytes->size() - r->pos);
    std::memcpy(buf, r->bytes->data() + r->pos, n);
    r->pos += n;
    return static_cast<int>(n);
  }
  static std::string message(int code) {
    const char* m = GifErrorString(code);
    return m != nullptr ? m : "giflib error " + std::to_string(code);
  }
  Reader reader_;
  GifFileType* gif_ = nullptr;
  std::string error_;
};

inline DecodedGif giflib_decode(const std::vector<uint8_t>& bytes) {
  DecodedGif d;
  const GiflibSlurp slurp(bytes);
  const GifFileType* gif = slurp.gif();
  if (gif == nullptr) {
    d.error = slurp.error();
    return d;
  }
  d.ok = true;
  d.screen_width = gif->SWidth;
  d.screen_height = gif->SHeight;
  d.color_resolution = gif->SColorResolution;
  d.aspect = gif->AspectByte;
  if (gif->SColorMap != nullptr)
    for (int i = 0; i < gif->SColorMap->ColorCount; ++i) {
      const GifColorType& c = gif->SColorMap->Colors[i];
      d.colormap.insert(d.colormap.end(), {c.Red, c.Green, c.Blue});
    }
  d.images = gif->ImageCount;
  d.extension_blocks = gif->ExtensionBlockCount;
  if (gif->ImageCount > 0) {
    const SavedImage& im = gif->SavedImages[0];
    d.width = im.ImageDesc.Width;
    d.height = im.ImageDesc.Height;
    d.interlaced = im.ImageDesc.Interlace;
    d.extension_blocks += im.ExtensionBlockCount;
    d.pixels.assign(im.RasterBits, im.RasterBits + static_cast<size_t>(d.width) * d.height);
  }
  return d;
}

// A GIF for giflib to write: a logical screen with its global table, extensions before the
// images, and images with their own position, local table and interlacing.
struct GiflibExtension {
  int code;                                  // the label
  std::vector<std::vector<uint8_t>> blocks;  // its data sub-blocks (none is allowed)
};
struct GiflibImage {
  int left = 0, top = 0, width = 0, height = 0;
  bool interlaced = false;
  std::vector<uint8_t> local_table;  // 3 bytes per entry, a power of two entries; empty: none
  std::vector<uint8_t> pixels;       // row-major, in picture order
  std::vector<GiflibExtension> before;
};
struct GiflibFile {
  int width = 0, height = 0;
  std::vector<uint8_t> global_table;  // 3 bytes per entry, a power of two entries
  bool sort_flag = false;
  bool gif89 = false;
  std::vector<GiflibImage> images;
};

// The rows of an interlaced image in the order they are stored, from the GIF format's table
// of passes (start row, step).
inline std::vector<int> interlace_order(int height) {
  const int passes[4][2] = {{0, 8}, {4, 8}, {2, 4}, {1, 2}};
  std::vector<int> rows;
  for (const auto& p : passes)
    for (int y = p[0]; y < height; y += p[1]) rows.push_back(y);
  return rows;
}

inline ColorMapObject* giflib_map(const std::vector<uint8_t>& rgb) {
  const int n = static_cast<int>(rgb.size() / 3);
  std::vector<GifColorType> colors(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i)
    colors[static_cast<size_t>(i)] = {rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]};
  return GifMakeMapObject(n, colors.data());
}

inline std::vector<uint8_t> giflib_encode(const GiflibFile& f) {
  std::vector<uint8_t> out;
  auto write = [](GifFileType* gif, const GifByteType* buf, int len) -> int {
    auto* v = static_cast<std::vector<uint8_t>*>(gif->UserData);
    v->insert(v->end(), buf, buf + len);
    return len;
  };
  int err = 0;
  GifFileType* gif = EGifOpen(&out, write, &err);
  if (gif == nullptr) return {};
  EGifSetGifVersion(gif, f.gif89);
  ColorMapObject* global = giflib_map(f.global_table);
  global->SortFlag = f.sort_flag;
  bool ok = EGifPutScreenDesc(gif, f.width, f.height, 8, 0, global) == GIF_OK;
  GifFreeMapObject(global);
  for (const GiflibImage& im : f.images) {
    for (const GiflibExtension& e : im.before) {
      ok = ok && EGifPutExtensionLeader(gif, e.code) == GIF_OK;
      for (const auto& b : e.blocks)
        ok = ok && EGifPutExtensionBlock(gif, static_cast<int>(b.size()), b.data()) == GIF_OK;
      ok = ok && EGifPutExtensionTrailer(gif) == GIF_OK;
    }
    ColorMapObject* local = im.local_table.empty() ? nullptr : giflib_map(im.local_table);
    ok = ok && EGifPutImageDesc(gif, im.left, im.top, im.width, im.height, im.interlaced, local) ==
                   GIF_OK;
    if (local != nullptr) GifFreeMapObject(local);
    std::vector<int> rows;
    if (im.interlaced) {
      rows = interlace_order(im.height);
    } else {
      for (int y = 0; y < im.height; ++y) rows.push_back(y);
    }
    std::vector<GifPixelType> line(static_cast<size_t>(im.width));
    for (int y : rows) {
      std::copy_n(im.pixels.begin() + static_cast<ptrdiff_t>(y) * im.width, im.width, line.begin());
      ok = ok && EGifPutLine(gif, line.data(), im.width) == GIF_OK;
    }
  }
  ok = EGifCloseFile(gif, &err) == GIF_OK && ok;
  if (!ok) return {};
  return out;
}

// The image data of a GIF with a global table, one image and no extension before it.
struct ImageData {
  bool ok = false;
  int min_code_size = 0;
  std::vector<int> block_lengths;  // data sub-blocks, without the terminator
  std::vector<uint8_t> data;       // their bytes, joined
  size_t end = 0;                  // offset just after the block terminator
};

inline ImageData image_data(const std::vector<uint8_t>& gif) {
  ImageData r;
  if (gif.size() < 13) return r;
  size_t pos = 13;
  if (gif[10] & 0x80) pos += 3u << ((gif[10] & 7) + 1);
  if (pos + 11 > gif.size() || gif[pos] != ',') return r;
  pos += 10;
  r.min_code_size = gif[pos++];
  while (pos < gif.size()) {
    int n = gif[pos++];
    if (n == 0) {
      r.ok = true;
      r.end = pos;
      return r;
    }
    if (pos + n > gif.size()) return r;
    r.block_lengths.push_back(n);
    r.data.insert(r.data.end(), gif.begin() + pos, gif.begin() + pos + n);
    pos += n;
  }
  return r;
}

// One code of the data and the width it was read with.
struct Code {
  int code, width;
};

// Reads the codes LSB first. The encoder assigns one new table entry for every code it sends
// after the clear code (until 4096 entries exist) and widens the codes once the next entry
// would not fit: so after each code, when next > (1 << width) - 1 and width < 12, the width
// grows. A clear code resets the width and the next entry.
inline std::vector<Code> read_codes(const std::vector<uint8_t>& data, int min_code_size) {
  const int clear = 1 << min_code_size, eof = clear + 1;
  int width = min_code_size + 1, next = clear + 2;
  std::vector<Code> codes;
  uint64_t acc = 0;
  int bits = 0;
  size_t pos = 0;
  for (;;) {
    while (bits < width && pos < data.size()) {
      acc |= static_cast<uint64_t>(data[pos++]) << bits;
      bits += 8;
    }
    if (bits < width) break;
    int code = static_cast<int>(acc & ((1u << width) - 1));
    acc >>= width;
    bits -= width;
    codes.push_back({code, width});
    if (code == eof) break;
    if (code == clear) {
      width = min_code_size + 1;
      next = clear + 2;
      continue;
    }
    if (next > (1 << width) - 1 && width < 12) ++width;
    if (next < 4096) ++next;
  }
  return codes;
}

}  // namespace kal::test
