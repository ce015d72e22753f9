// The GIF writer: save names, the temporary file of a replacing save, the GIF stream of a
// snapshot and its progress stripes.
#include "files/gif_writer.h"

#include <cassert>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/messages.h"
#include "files/save_name_private.h"
#include "platform/files.h"
#include "video/display.h"

namespace kal {

// Saves a snapshot as a GIF, writing to a temporary file first when an existing file is to be
// replaced. save_image chooses the name, opens the output and runs encode_gif, directly or through
// the snapshot's timer. encode_gif writes the tables and headers around lzw_compress, whose
// compressor pulls rows from ImagePixels and reports each finished one, which draws progress
// stripes by XOR. save_state keeps the starting stripe colours and the last striped row, from
// which remove_progress_stripes later repeats the same XOR and so restores the screen.
SaveState save_state;
SaveHooks save_hooks;

namespace {

struct Rgb {
  uint8_t r, g, b;
};

// The palettes written when the display's own cannot be read (6-bit components).
constexpr Rgb BUILTIN_16[] = {
    {0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},  {42, 0, 0},   {42, 0, 42},
    {42, 21, 0},  {42, 42, 42}, {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
    {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63},
};
// color_table indexes these tables by colour number without a further check, so their sizes must
// match the bit depths.
static_assert(std::size(BUILTIN_16) == 16);
constexpr Rgb BUILTIN_4[] = {{0, 0, 0}, {21, 63, 63}, {63, 21, 63}, {63, 63, 63}};
static_assert(std::size(BUILTIN_4) == 4);
constexpr Rgb BUILTIN_2[] = {{0, 0, 0}, {63, 63, 63}};
static_assert(std::size(BUILTIN_2) == 2);

// A 6-bit component as 8 bits: 63 becomes 255.
uint8_t to_8bit(int c) {
  // The top bits refill the low ones: 21 gives 84 + 1 = 85 and 42 gives 168 + 2 = 170. Shifting
  // right by 2, as the reader does, returns the original component.
  return static_cast<uint8_t>(c * 4 + c / 16);
}

// Halvings of the colour count down to 1: 1 for 2 colours, 2 for 4, 4 for 16, 8 for 256.
int bits_per_pixel(int colors) {
  int b = 0;
  while (colors > 1 && b < 8) {
    colors >>= 1;
    ++b;
  }
  return b < 1 ? 1 : b;
}

// The first code width: one more than the bits per pixel, and 3 for 2 colours.
int first_code_width(int b) {
  return b == 1 ? 3 : b + 1;
}

int aspect_byte(const SaveSnapshot& snap) {
  // Zero means that no aspect ratio is given.
  if (snap.gif87a) return 0;
  const ImageDescription& d = snap.info.desc;
  double r;
  if (d.view_window != 0 && (d.view_x_dots == 0 || d.view_y_dots == 0)) {
    // A view window without a size of its own takes the screen's shape against 3:4: 320 x 200
    // gives 0.625 / 0.75 = 0.833, stored as 38.
    r = (static_cast<double>(snap.screen_height) / snap.screen_width) / 0.75;
  } else {
    r = (static_cast<double>(snap.y_dots) / snap.x_dots) / d.final_aspect;
  }
  // GIF defines the ratio as (byte + 15) / 64. Subtracting 14.5 instead of 15 makes the later
  // truncation round to nearest: a ratio of 1 gives 49.5, stored as 49.
  double v = r * 64 - 14.5;
  if (!(v >= 1)) return 1;  // also a ratio that is not a number
  if (v >= 255) return 255;
  return static_cast<int>(v);
}

// 2^b entries of 8-bit components.
std::vector<uint8_t> color_table(const SaveSnapshot& snap, int b) {
  const int entries = 1 << b;
  const bool readable = snap.palette_readable;
  const Palette& pal = snap.palette;
  std::vector<uint8_t> rgb;
  rgb.reserve(static_cast<size_t>(entries) * 3);
  for (int i = 0; i < entries; ++i) {
    Rgb c;
    // The display's palette is used only from 16 colours up; smaller tables come from the built-in
    // colours even when it is readable.
    if (b >= 4 && readable) {
      c = {pal[i * 3], pal[i * 3 + 1], pal[i * 3 + 2]};
    } else if (b >= 3) {
      // Repeats the 16 colours through a larger table, so all 256 entries are filled.
      c = BUILTIN_16[i % 16];
    } else if (b == 2) {
      c = BUILTIN_4[i];
    } else {
      c = BUILTIN_2[i];
    }
    rgb.push_back(to_8bit(c.r));
    rgb.push_back(to_8bit(c.g));
    rgb.push_back(to_8bit(c.b));
  }
  return rgb;
}

// XORs one row's stripes on the snapshot's screen: both colours advance on rows whose bit 2
// is clear.
void stripe_row(const SaveSnapshot& snap, int y, int colors[2]) {
  DisplayDriver& screen = *snap.screen;
  // A colour count of zero would make the remainders below divide by zero.
  const int n = snap.num_colors > 0 ? snap.num_colors : 256;
  const int xdots = snap.x_dots;
  // Rows 0 to 3 advance the colours, 4 to 7 keep them, 8 to 11 advance again. The colours thus
  // depend on the rows before, and undoing the stripes must start at row 0 with the same pair.
  if ((y & 4) == 0) {
    colors[0] = (colors[0] + 1) % n;
    colors[1] = (colors[1] + 1) % n;
  }
  // One column at each edge for every started 250 dots: 640 dots give k = 0, 1 and 2, three
  // columns on either side.
  for (int k = 0; 250 * k < xdots; ++k) {
    screen.write_pixel(k, y, screen.read_pixel(k, y) ^ colors[0]);
    const int x = xdots - 1 - k;
    screen.write_pixel(x, y, screen.read_pixel(x, y) ^ colors[1]);
  }
}

bool draws_stripes(const SaveSnapshot& snap) {
  return snap.screen != nullptr && !snap.disk_video;
}

// The snapshot's image as compressed by the writer: for each row its pass rows y,
// y + y_dots, ... below `rows`; rows from y_dots on are the potential bytes.
class ImagePixels : public PixelSource {
 public:
  ImagePixels(const SaveSnapshot& snap, int rows)
      : snap_(snap), xdots_(snap.x_dots), ydots_(snap.y_dots) {
    assert(snap.pixels.size() == static_cast<size_t>(xdots_) * ydots_ &&
           "the snapshot holds x_dots x y_dots pixels");
    assert((rows <= ydots_ || snap.potential.size() == snap.pixels.size()) &&
           "a potential file's snapshot holds the second bytes");
    // For 200 rows and a potential file this gives (0, 0), (0, 200), (1, 1), (1, 201) and so on:
    // the second bytes of a row directly follow its first bytes, as the reader expects.
    for (int y = 0; y < ydots_; ++y)
      for (int r = y; r < rows; r += ydots_) order_.emplace_back(y, r);
    // A copy, because the colours change from row to row while save_state must keep the starting
    // pair for the removal. lzw_compress therefore sets them before it builds this object.
    colors_[0] = save_state.stripe_colors[0];
    colors_[1] = save_state.stripe_colors[1];
    stripes_ = draws_stripes(snap);
  }
  int width() const override { return xdots_; }
  int rows() const override { return static_cast<int>(order_.size()); }
  int pixel(int x, int n) override {
    const auto [y, r] = order_[static_cast<size_t>(n)];
    const size_t at = static_cast<size_t>(y) * xdots_ + x;
    return r == y ? snap_.pixels[at] : snap_.potential[at];
  }
  const uint8_t* row(int n) override {
    const auto [y, r] = order_[static_cast<size_t>(n)];
    const size_t at = static_cast<size_t>(y) * xdots_;
    return (r == y ? snap_.pixels.data() : snap_.potential.data()) + at;
  }
  void row_done(int n) override {
    const auto [y, r] = order_[static_cast<size_t>(n)];
    // The second bytes of a row draw nothing: a second XOR on the same row would upset the
    // stripes.
    if (r != y || !stripes_) return;
    stripe_row(snap_, y, colors_);
    // Recorded after drawing, so an interrupted save removes exactly the rows that were striped.
    save_state.last_striped_row = y;
  }

 private:
  const SaveSnapshot& snap_;
  int xdots_, ydots_;
  std::vector<std::pair<int, int>> order_;
  int colors_[2];
  bool stripes_;
};

// Returns 1, which save_image treats like an interruption; it tells the two apart by the state of
// the stream.
int write_error() {
  stop_message(0, "Error Writing to disk (Disk full?)");
  return 1;
}

// The stream and snapshot of the save in progress, for the timed form of encode_gif.
GifStream* timed_output = nullptr;
const SaveSnapshot* timed_snapshot = nullptr;

int timed_encode() {
  return encode_gif(*timed_output, *timed_snapshot);
}

void show_message(const SaveSnapshot& snap, const std::string& text) {
  if (snap.screen != nullptr) snap.screen->show_message(text);
}

std::string text_of(const FileName& name) {
  return std::string(name.data(), strnlen(name.data(), name.size()));
}

std::string without_dir(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::unique_ptr<ByteSink> open_file_sink(const std::string& path) {
  auto sink = std::make_unique<FileSink>();
  if (!sink->open(path)) return nullptr;
  return sink;
}

}  // namespace

int lzw_compress(GifStream& out, const SaveSnapshot& snap, int rows) {
  // The stripe colours of this save, swapped on every second save.
  int c1 = 0, c2 = 1;
  if (snap.num_colors > 2) c1 = 2, c2 = 3;
  // Counted before the test, so a counter starting at 0 leaves the first save unswapped and swaps
  // the second.
  if ((++save_state.save_counter & 1) == 0) std::swap(c1, c2);
  save_state.stripe_colors[0] = c1;
  save_state.stripe_colors[1] = c2;
  save_state.last_striped_row = -1;

  ImagePixels source(snap, rows);
  auto compressor = std::make_unique<LzwCompressor>();
  return compressor->compress(out, first_code_width(bits_per_pixel(snap.num_colors)), source,
                              snap.stop_requested);
}

void remove_progress_stripes(const SaveSnapshot& snap) {
  // Works on a copy that starts from the same colours as the drawing did; XOR with equal values
  // restores each pixel.
  int colors[2] = {save_state.stripe_colors[0], save_state.stripe_colors[1]};
  if (snap.screen != nullptr)
    for (int y = 0; y <= save_state.last_striped_row; ++y) stripe_row(snap, y, colors);
  // Makes a second call harmless, since its loop then has no rows.
  save_state.last_striped_row = -1;
}

int encode_gif(GifStream& out, const SaveSnapshot& snap) {
  // Reset before anything can fail; otherwise an early write error would let the removal XOR rows
  // striped by a previous save.
  save_state.last_striped_row = -1;

  const bool gif87a = snap.gif87a;
  const bool potential = snap.potential_file();
  const int b = bits_per_pixel(snap.num_colors);
  const int init_bits = first_code_width(b);
  const int width = snap.x_dots * (potential ? 2 : 1);
  const int height = snap.y_dots;

  write_gif_header(out, gif87a ? GifVersion::Gif87a : GifVersion::Gif89a);
  // The low bits hold the table size as b - 1: 256 colours give 7, which a reader turns back into
  // 2^8 entries.
  write_screen_descriptor(out, width, height, GIF_GLOBAL_TABLE | 0x50 | (b - 1), 0,
                          aspect_byte(snap));
  std::vector<uint8_t> table = color_table(snap, b);
  write_color_table(out, table.data(), 1 << b);
  write_image_descriptor(out, 0, 0, width, height, 0);
  // The data start with the code size without the extra bit: 8 for 256 colours, and 2 for two
  // colours, the smallest that GIF allows.
  out.put_byte(init_bits - 1);
  if (out.failed()) return write_error();

  const int interrupted = lzw_compress(out, snap, potential ? 2 * height : height);
  if (out.failed()) return write_error();
  // The zero-length block that ends the image data, written after an interruption too, so that a
  // partial picture is still a complete GIF.
  out.put_byte(0);

  // Extension blocks came with GIF89a, so a GIF87a file goes without the information.
  if (!gif87a && !write_info_blocks(out, snap.info, interrupted != 0)) return write_error();
  out.put_byte(';');
  // Flushed before the last test, so that an error in writing the remaining buffered bytes is
  // still noticed.
  out.flush();
  if (out.failed()) return write_error();
  return interrupted;
}

SaveResult save_image(FileName& name, const SaveSnapshot& snap) {
  if (snap.pixels_lost) {
    // A picture with holes would pass for the image: nothing is written.
    stop_message(0,
                 "Image not saved: a read or write of the disk-video file failed, so some of "
                 "its pixels are lost");
    return SaveResult::NOT_SAVED;
  }
  // Kept from the start, because the saved mode may be cleared below while the end of the function
  // still depends on it.
  const int16_t mode = save_state.resave_mode;
  const std::string default_ext = snap.potential_file() ? ".pot" : ".gif";

  // Choose the file: a new name, or the existing file to replace.
  std::string target;
  bool replace = false;
  for (;;) {
    // Split before the name advances: the target is the current name, while `name` is left ready
    // for the next save.
    NameParts parts = split_name(text_of(name));
    const std::string ext = parts.ext.empty() ? default_ext : parts.ext;
    // A timed save does not advance the name, so the following one writes to the same file again.
    bool advanced = mode == RESAVE_TIMED || next_save_name(name);
    target = parts.dir + parts.file + ext;
    if (!path_exists(target)) break;
    if (snap.overwrite || (mode != RESAVE_NONE && save_state.resaves_started)) {
      replace = true;
      break;
    }
    // A timed save has not moved on yet; without this step the loop would test the same existing
    // file forever.
    if (mode != RESAVE_NONE) advanced = next_save_name(name);
    if (!advanced) {
      stop_message(0, "Can't find a free file name after " + target);
      return SaveResult::NOT_SAVED;
    }
  }

  std::string open_name = target;
  if (replace) {
    if (!file_writable(target)) {
      stop_message(0, "Can't write " + target);
      return SaveResult::NOT_SAVED;
    }
    // A unique name beside the target: saves running side by side in one directory never
    // write into each other's file.
    open_name = create_unique_file(split_name(target).dir, SAVE_TEMP_PREFIX, SAVE_TEMP_SUFFIX);
    if (open_name.empty()) {
      stop_message(0, "Can't create a temporary file beside " + target);
      return SaveResult::NOT_SAVED;
    }
  }

  // Only a timed save leaves this set, which lets the next one in the series replace the file
  // written before.
  save_state.resaves_started = mode == RESAVE_TIMED;
  if (mode == RESAVE_FINAL) save_state.resave_mode = RESAVE_NONE;

  std::unique_ptr<ByteSink> sink = save_hooks.open_output != nullptr
                                       ? save_hooks.open_output(open_name)
                                       : open_file_sink(open_name);
  if (sink == nullptr) {
    // The temporary file was already created to reserve its name, so it must not be left behind.
    if (replace) remove_file(open_name);
    stop_message(0, "Can't create " + open_name);
    return SaveResult::NOT_SAVED;
  }

  const bool disk_video = snap.disk_video;
  if (disk_video && save_hooks.disk_video_status != nullptr)
    save_hooks.disk_video_status("Saving " + without_dir(target));

  GifStream out(*sink);
  int result;
  if (snap.encode_timer != nullptr) {
    timed_output = &out;
    timed_snapshot = &snap;
    result = snap.encode_timer(timed_encode);
    timed_output = nullptr;
    timed_snapshot = nullptr;
  } else {
    result = encode_gif(out, snap);
  }
  // Closing can fail as well, when the last data reach the disk. It is skipped if the stream has
  // failed already.
  const bool write_failed = out.failed() || !sink->close();
  // encode_gif has reported its own write errors, so only a failed close needs a message here.
  if (write_failed && !out.failed()) result = write_error();
  // The sink is released before its file is removed or renamed.
  sink.reset();

  bool keep_output = true;
  if (result != 0) {
    if (write_failed && replace) {
      // A file cut short by a write error never replaces a good one.
      keep_output = false;
    } else {
      std::string text = "Save of " + target + " interrupted.\nCancel to ";
      text += replace ? "retain the original file,\ncontinue to replace original with new "
                        "partial image."
                      : "delete the file,\ncontinue to keep the partial image.";
      keep_output = stop_message(STOPMSG_CANCEL, text) >= 0;
    }
    // When replacing, this is the temporary file, so the original stays untouched.
    if (!keep_output) remove_file(open_name);
  }

  // The original is replaced only now, when the new file is complete or the user chose to keep the
  // partial one.
  if (replace && keep_output && !rename_file(open_name, target)) {
    remove_file(open_name);
    stop_message(0, "Can't write " + target);
    // The image did not reach its target, so the save must not be returned as SAVED.
    if (result == 0) result = 1;
  }

  if (disk_video) {
    if (save_hooks.disk_video_status != nullptr) save_hooks.disk_video_status("");
  } else {
    remove_progress_stripes(snap);
  }

  // Also reached when the user kept the partial image; the caller still learns that the save was
  // not complete.
  if (result != 0) {
    show_message(snap, " *interrupted* save ");
    return SaveResult::INTERRUPTED;
  }

  if (mode == RESAVE_NONE) {
    if (save_hooks.completion_sound != nullptr) save_hooks.completion_sound();
    if (!snap.batch) show_message(snap, " File saved as " + without_dir(target) + " ");
  }
  if (snap.end_after_save && save_hooks.end_program != nullptr) save_hooks.end_program();
  return SaveResult::SAVED;
}

}  // namespace kal
