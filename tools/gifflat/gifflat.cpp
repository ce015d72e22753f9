// gifflat: the block walk of the input, composition of its images in the work file through a
// one-row cache, and the GIF87a output through our LZW compressor.
#include "gifflat.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "files/lzw/decoder.h"
#include "files/lzw/gifcompr.h"
#include "files/lzw/gifencod.h"
#include "platform/environment.h"
#include "platform/files.h"

namespace kal::gifflat {

namespace {

constexpr const char* USAGE =
    "\n GIFFLAT is a basic GIF decoder/re-encoder program that takes\n"
    "     what may be a tricky GIF file with interlaced images,\n"
    "     multiple images, GIF89a extension blocks, etc, and converts\n"
    "     it into a simple, single-image, non-interlaced GIF87a file\n"
    "     with no extension blocks.  Note that while it is doing this,\n"
    "     GIFFLAT uses as workaspace a temporary file (GIFFLAT.TMP)\n"
    "     based on the size of the overall image.  Processing a     \n"
    "     1024x768 image involves a 786K temporary file.\n\n"
    " GIFFLAT needs two filename arguments - the names\n"
    "     of the input and output files\n"
    "         ie, GIFFLAT OLDGIF NEWGIF\n";

std::string with_extension(std::string name) {
  if (name.find('.') == std::string::npos) name += ".GIF";
  return name;
}

template <typename... Args>
std::string format(const char* f, Args... args) {
  char buffer[256];
  std::snprintf(buffer, sizeof buffer, f, args...);
  return buffer;
}

// The largest logical screen composed: 2^28 pixels, a work file of 256 MiB.
constexpr uint64_t MAX_SCREEN_PIXELS = uint64_t{1} << 28;

// Where the screen is composed: the work file, or memory for a conversion in memory.
class WorkArea {
 public:
  virtual ~WorkArea() = default;
  virtual bool create() = 0;
  virtual bool write_at(uint64_t offset, const uint8_t* data, size_t size) = 0;
  virtual bool read_at(uint64_t offset, uint8_t* data, size_t size) = 0;
};

class FileArea : public WorkArea {
 public:
  bool create() override { return file_.create_unique("", "GIFFLAT-", ".TMP"); }
  bool write_at(uint64_t offset, const uint8_t* data, size_t size) override {
    return file_.write_at(offset, data, size);
  }
  bool read_at(uint64_t offset, uint8_t* data, size_t size) override {
    return file_.read_at(offset, data, size);
  }

 private:
  WorkFile file_;  // deleted with the area
};

class MemoryArea : public WorkArea {
 public:
  bool create() override { return true; }
  bool write_at(uint64_t offset, const uint8_t* data, size_t size) override {
    if (bytes_.size() < offset + size) bytes_.resize(offset + size);
    std::memcpy(bytes_.data() + offset, data, size);
    return true;
  }
  bool read_at(uint64_t offset, uint8_t* data, size_t size) override {
    if (offset + size > bytes_.size()) return false;
    std::memcpy(data, bytes_.data() + offset, size);
    return true;
  }

 private:
  std::vector<uint8_t> bytes_;
};

// Where the output goes: made by open(), made final by commit(); an output never committed
// leaves nothing behind.
class OutputTarget {
 public:
  virtual ~OutputTarget() = default;
  virtual ByteSink* open() = 0;
  virtual bool commit() = 0;
};

// The output file, written under a temporary name beside it and renamed when complete, so that
// an interrupted run leaves no partial output.
class FileTarget : public OutputTarget, private ByteSink {
 public:
  explicit FileTarget(std::string path) : path_(std::move(path)) {}
  ByteSink* open() override {
    const size_t slash = path_.find_last_of('/');
    const std::string dir = slash == std::string::npos ? "" : path_.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? path_ : path_.substr(slash + 1);
    if (!file_.create_unique(dir, "." + base + "-", ".part")) return nullptr;
    return this;
  }
  bool commit() override { return file_.keep_as(path_); }

 private:
  bool write(const uint8_t* data, size_t size) override {
    if (!file_.write_at(offset_, data, size)) return false;
    offset_ += size;
    return true;
  }
  std::string path_;
  WorkFile file_;  // the temporary output, deleted unless committed
  uint64_t offset_ = 0;
};

class MemoryTarget : public OutputTarget {
 public:
  explicit MemoryTarget(std::vector<uint8_t>& bytes) : bytes_(bytes) {}
  ByteSink* open() override { return &sink_; }
  bool commit() override {
    bytes_ = sink_.bytes();
    return true;
  }

 private:
  std::vector<uint8_t>& bytes_;
  MemorySink sink_;
};

// The logical screen in the work area, with the row cache through which images are composed.
// Images reaching past the screen are clipped to it, and data past an image's last row are
// dropped.
class Screen : public LineSink {
 public:
  Screen(WorkArea& file, int width, int height) : file_(file), width_(width), height_(height) {
    row_.assign(static_cast<size_t>(width), 0);
  }

  void start_image(int left, int top, int width, int height, bool interlaced) {
    left_ = left, top_ = top, image_width_ = width, image_height_ = height;
    interlaced_ = interlaced;
    pass_ = 0;
    image_row_ = 0;
    column_ = 0;
    rows_left_ = width > 0 ? height : 0;
  }

  // The decoder's line output: the row (which may come in pieces) goes to its place on the
  // screen.
  int out_line(const uint8_t* pixels, int length) override {
    if (rows_left_ <= 0) return 0;
    const int y = image_row_ + top_;
    const int x = left_ + column_;
    if (y >= 0 && y < height_ && x < width_) {
      load_row(y);
      const int count = std::min(length, width_ - x);
      if (count > 0) std::memcpy(row_.data() + x, pixels, static_cast<size_t>(count));
      changed_ = true;
    }
    column_ += length;
    if (column_ >= image_width_) {
      column_ = 0;
      advance_row();
    }
    return 0;
  }

  // Writes the cached row back when it changed; false on a write error.
  bool flush() {
    if (valid_ && changed_) {
      if (!file_.write_at(static_cast<uint64_t>(row_number_) * width_, row_.data(), row_.size()))
        return false;
    }
    changed_ = false;
    valid_ = false;
    return true;
  }

 private:
  void load_row(int y) {
    if (valid_ && row_number_ == y) return;
    flush();
    row_number_ = y;
    if (!file_.read_at(static_cast<uint64_t>(y) * width_, row_.data(), row_.size()))
      std::fill(row_.begin(), row_.end(), 0);
    valid_ = true;
  }

  void advance_row() {
    --rows_left_;
    if (!interlaced_) {
      ++image_row_;
      return;
    }
    static constexpr int STEP[4] = {8, 8, 4, 2};
    static constexpr int START[4] = {0, 4, 2, 1};
    image_row_ += STEP[pass_];
    while (image_row_ >= image_height_ && pass_ < 3) image_row_ = START[++pass_];
  }

  WorkArea& file_;
  int width_, height_;
  std::vector<uint8_t> row_;
  int row_number_ = -1;
  bool valid_ = false, changed_ = false;
  int left_ = 0, top_ = 0, image_width_ = 0, image_height_ = 0;
  bool interlaced_ = false;
  int pass_ = 0, image_row_ = 0, column_ = 0;
  int rows_left_ = 0;
};

// The encoder's pixels: the work file row by row, in interlaced order when asked for.
class WorkFilePixels : public PixelSource {
 public:
  WorkFilePixels(WorkArea& file, int width, int height, bool interlaced)
      : file_(file), width_(width), height_(height) {
    for (int pass = 0; pass < (interlaced ? 4 : 1); ++pass) {
      static constexpr int STEP[4] = {8, 8, 4, 2};
      static constexpr int START[4] = {0, 4, 2, 1};
      for (int y = interlaced ? START[pass] : 0; y < height; y += interlaced ? STEP[pass] : 1)
        order_.push_back(y);
    }
    row_.assign(static_cast<size_t>(width), 0);
  }
  int width() const override { return width_; }
  int rows() const override { return static_cast<int>(order_.size()); }
  int pixel(int x, int n) override {
    const int y = order_[static_cast<size_t>(n)];
    if (y != row_number_) {
      if (!file_.read_at(static_cast<uint64_t>(y) * width_, row_.data(), row_.size())) return -1;
      row_number_ = y;
    }
    return row_[static_cast<size_t>(x)];
  }

 private:
  WorkArea& file_;
  int width_, height_;
  std::vector<int> order_;
  std::vector<uint8_t> row_;
  int row_number_ = -1;
};

bool read_exact(MemorySource& in, uint8_t* data, size_t size) {
  return in.get_bytes(data, size) == size;
}

// Skips data sub-blocks up to and with the zero-length one; false when the input ends first.
bool skip_sub_blocks(MemorySource& in) {
  for (;;) {
    const int length = in.get_byte();
    if (length < 0) return false;
    if (length == 0) return true;
    uint8_t skip[255];
    if (!read_exact(in, skip, static_cast<size_t>(length))) return false;
  }
}

// Writes the picture; false after the message.
bool encode(OutputTarget& target, int width, int height, bool interlaced,
            const std::array<uint8_t, 768>& colormap, WorkArea& work, std::string& out) {
  ByteSink* sink = target.open();
  if (sink == nullptr) {
    out += "error: could not open output file\n";
    return false;
  }
  GifStream gif(*sink);
  write_gif_header(gif, GifVersion::Gif87a);
  const int bits = 8;
  write_screen_descriptor(gif, width, height, 0x80 | ((bits - 1) << 4) | (bits - 1), 0, 0);
  write_color_table(gif, colormap.data(), 256);
  write_image_descriptor(gif, 0, 0, width, height, interlaced ? GIF_INTERLACED : 0);
  gif.put_byte(std::max(bits, 2));
  WorkFilePixels pixels(work, width, height, interlaced);
  auto compressor = std::make_unique<LzwCompressor>();
  compressor->compress(gif, std::max(bits, 2) + 1, pixels, nullptr);
  gif.put_byte(0);
  gif.put_byte(';');
  gif.flush();
  if (gif.failed() || !sink->close() || !target.commit()) {
    out += "error writing output file\n";
    return false;
  }
  return true;
}

// Composes the images of the input on its logical screen; false after the message when the
// input is damaged.
bool compose(MemorySource& in, Screen& screen, std::array<uint8_t, 768>& colormap,
             std::string& out) {
  auto decoder = std::make_unique<LzwDecoder>();
  for (;;) {
    const int c = in.get_byte();
    if (c == ';') return true;
    if (c < 0) {
      out += " Oops - the input ends before its GIF trailer\n";
      return false;
    }
    if (c == '!') {
      if (in.get_byte() < 0 || !skip_sub_blocks(in)) {
        out += " Oops - the input ends inside an extension block\n";
        return false;
      }
      continue;
    }
    if (c != ',') {
      out += format(" Oops - unexpected byte %d between GIF blocks\n", c);
      return false;
    }
    uint8_t d[9];
    if (!read_exact(in, d, sizeof d)) {
      out += " Oops - error reading input file\n";
      return false;
    }
    const int left = d[0] | d[1] << 8, top = d[2] | d[3] << 8;
    const int w = d[4] | d[5] << 8, h = d[6] | d[7] << 8;
    if (d[8] & 0x80) {
      const size_t entries = size_t{1} << ((d[8] & 7) + 1);
      if (!read_exact(in, colormap.data(), 3 * entries)) {
        out += " Oops - error reading local color map\n";
        return false;
      }
    }
    screen.start_image(left, top, w, h, (d[8] & 0x40) != 0);
    out += format(" processing input image at offset %d,%d\n", left, top);
    // An image without pixels has its code size and data all the same; they are skipped.
    const int result = decoder->decode_lzw(in, std::max(w, 1), screen, nullptr);
    if (!screen.flush()) {
      out += "\a***  Cannot write the temporary file (disk full?) ***\n";
      return false;
    }
    if (result == DECODE_BAD_CODE_SIZE) {
      out += " Oops - bad LZW code size in an image\n";
      return false;
    }
    if (!decoder->terminator_seen() && !skip_sub_blocks(in)) {
      out += " Oops - the image data are cut short\n";
      return false;
    }
  }
}

// The conversion of the input's bytes; the exit code.
int flatten(std::span<const uint8_t> bytes, bool interlaced_output, WorkArea& work,
            OutputTarget& target, std::string& out) {
  MemorySource in(bytes);
  uint8_t header[13];
  if (!read_exact(in, header, sizeof header)) {
    out += " Oops - I cannot read screen descriptor\n";
    return 1;
  }
  auto digit = [](uint8_t c) { return c >= '0' && c <= '9'; };
  if (std::memcmp(header, "GIF", 3) != 0 || !digit(header[3]) || !digit(header[4]) ||
      header[5] < 'A' || header[5] > 'z') {
    out += " Oops - I cannot find a valid GIF header\n";
    return 1;
  }
  const int width = header[6] | header[7] << 8, height = header[8] | header[9] << 8;
  if (width == 0 || height == 0) {
    out += format(" Oops - the logical screen is %dx%d: there is nothing to draw\n", width, height);
    return 1;
  }
  if (static_cast<uint64_t>(width) * static_cast<uint64_t>(height) > MAX_SCREEN_PIXELS) {
    out += format(
        " Oops - the logical screen of %dx%d is more than the %llu pixels GIFFLAT works with\n",
        width, height, static_cast<unsigned long long>(MAX_SCREEN_PIXELS));
    return 1;
  }
  std::array<uint8_t, 768> colormap{};
  if (header[10] & 0x80) {
    const size_t entries = size_t{1} << ((header[10] & 7) + 1);
    if (!read_exact(in, colormap.data(), 3 * entries)) {
      out += " Oops - error reading global color map\n";
      return 1;
    }
  }

  if (!work.create()) {
    out += "\a***  Cannot Open the temporary file! ***\n";
    return 1;
  }
  out += format(" creating a temporary disk file %dx%d bytes long\n", width, height);
  const long megabytes = (static_cast<long>(width) * height + 1000000) >> 20;
  if (megabytes > 1)
    out += format(" (note that we're talking about a %ld+MB file here)\n", megabytes);
  std::vector<uint8_t> zeros(static_cast<size_t>(width), 0);
  for (int y = 0; y < height; ++y) {
    if (!work.write_at(static_cast<uint64_t>(y) * width, zeros.data(), zeros.size())) {
      out += "\a***  Cannot write the temporary file (disk full?) ***\n";
      return 1;
    }
  }
  out += std::string(38, ' ') + "\r";

  Screen screen(work, width, height);
  if (!compose(in, screen, colormap, out)) return 1;
  out += format(" generating output image of size %dx%d", width, height);
  out += " using compress compression\n";
  if (!encode(target, width, height, interlaced_output, colormap, work, out)) return 1;
  out += std::string(39, ' ') + "\r";
  out += " done. \n";
  return 0;
}

}  // namespace

int flatten_bytes(std::span<const uint8_t> input, bool interlaced_output,
                  std::vector<uint8_t>& output, std::string& out) {
  MemoryArea work;
  MemoryTarget target(output);
  return flatten(input, interlaced_output, work, target, out);
}

int run(int argc, const char* const* argv, std::string& out) {
  // --help and --version answer with status 0, ahead of the usage rule for other arguments.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0) {
      out += USAGE;
      out += "\n Syntax: gifflat [-i] input output   (-i: interlaced output)\n";
      return 0;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      out += std::string("gifflat (Kaleidon ") + program_version() + ")\n";
      return 0;
    }
  }
  int first = 1;
  bool interlaced_output = false;
  if (argc > 1 && std::strcmp(argv[1], "-i") == 0) interlaced_output = true, first = 2;
  if (argc - first < 2) {
    out += USAGE;
    return 1;
  }
  std::string input = with_extension(argv[first]);
  // File names are case-sensitive here: "name" finds name.gif as well as name.GIF.
  if (std::strchr(argv[first], '.') == nullptr && !file_exists(input) &&
      file_exists(std::string(argv[first]) + ".gif"))
    input = std::string(argv[first]) + ".gif";
  const std::string output = with_extension(argv[first + 1]);

  std::vector<uint8_t> bytes;
  if (!read_file(input, bytes)) {
    out += format(" Oops - I cannot open %s as a GIF file\n", input.c_str());
    return 1;
  }
  FileArea work;
  FileTarget target(output);
  return flatten(bytes, interlaced_output, work, target, out);
}

}  // namespace kal::gifflat
