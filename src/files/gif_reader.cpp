// The GIF reader: the block walk, the colour tables, the placement of decoded lines (pieces of
// wide rows, interlaced rows, skipped rows and columns, image offsets) and the line-output
// routines.
#include "files/gif_reader.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "core/image_description.h"
#include "core/keyboard.h"
#include "core/messages.h"
#include "core/scan_state.h"
#include "core/settings.h"
#include "files/lzw/decoder.h"
#include "files/lzw/gifencod.h"
#include "files/save_name_private.h"
#include "platform/files.h"
#include "platform/timer.h"
#include "types/type_access.h"
#include "video/display.h"

namespace kal {

// Walks a GIF held in memory and hands each decoded line to a drawing routine. read_gif_image
// loads the file for read_gif_bytes, which checks the header, settles the palette and publishes
// its ReadContext through `reading` before read_blocks steps from block to block. For an image,
// read_image picks the routine and runs the decoder under the timer; the decoder's lines pass
// through ImageLines, which leaves their position in gif_reader for the routine to pick up. The
// caller must set line_output, custom_output and the skips beforehand. A negative result from any
// stage ends the walk.
GifReaderState gif_reader;
ReaderHooks reader_hooks;

namespace {

constexpr int GIF_LOCAL_TABLE = 0x80;
constexpr int GIF_TABLE_BITS = 0x07;
constexpr int HEADER_SIZE = 13;
constexpr int IMAGE_DESCRIPTOR_SIZE = 9;

// What one read keeps besides the public state.
struct ReadContext {
  std::string name;
  Palette palette{};        // the working palette, 6-bit components
  bool take_tables = true;  // the file's colour tables become the palette
  bool dither = false;
  // Scratch row of out_dither, kept between lines so that it is allocated again only for a longer
  // line.
  std::vector<uint8_t> dither_line;
  // The seed is fixed and the context is new for each read, so the same file dithers to the same
  // picture every time.
  std::minstd_rand dither_random{1};
  // Belongs to the read and not to the image, so the frame buffer is prepared once even if the
  // file holds several images.
  bool potential_started = false;
  LineOutputFn routine = nullptr;
  // The decode in progress, for the timing wrapper.
  LzwDecoder* decoder = nullptr;
  ByteSource* source = nullptr;
  LineSink* sink = nullptr;
  int pixels_per_line = 0;
};
// Line-output routines and the timed function are plain function pointers without a context
// argument, so they find the read in progress here. It is null outside read_gif_bytes unless a
// read encloses it.
ReadContext* reading = nullptr;

// Low byte first: the bytes 0x40, 0x01 give 64 + 256 = 320.
int word_at(const uint8_t* p) {
  return p[0] | (p[1] << 8);
}

// The low three bits n stand for 2^(n+1) entries: 0 gives 2 and 7 gives 256, so a table cannot
// exceed 256 entries.
int table_entries(int flags) {
  return 1 << ((flags & GIF_TABLE_BITS) + 1);
}

// ----------------------------------------------------------------------------------------------
// Line-output routines

int out_display(const uint8_t* pixels, int length) {
  const GifReaderState& g = gif_reader;
  display().write_row(g.line_row, g.line_col, g.line_col + length - 1, pixels);
  return 0;
}

// Error diffusion along the line to colours 0 and 1, from a random start.
int out_dither(const uint8_t* pixels, int length) {
  ReadContext& ctx = *reading;
  const Palette& pal = ctx.palette;
  std::vector<uint8_t>& out = ctx.dither_line;
  if (out.size() < static_cast<size_t>(length) + 1) out.resize(static_cast<size_t>(length) + 1);
  std::fill(out.begin(), out.end(), uint8_t{0});
  // The start error lies between -16 and 15 and differs from line to line, which keeps equal rows
  // from lining up into vertical patterns.
  int carry = static_cast<int>(ctx.dither_random() % 32) - 16;
  for (int i = 0; i < length; ++i) {
    const size_t c = static_cast<size_t>(pixels[i]) * 3;
    // The weights add up to 16, so the brightness keeps the 0 to 63 range of the components before
    // the carried error is added.
    const int v = (5 * pal[c] + 9 * pal[c + 1] + 2 * pal[c + 2]) / 16 + carry;
    int error;
    // A third of the error moves on to the next pixel: v = 40 sets the pixel and carries (40 - 63)
    // / 3 = -7, while v = 20 leaves it at 0 and carries 6.
    if (v > 32) {
      out[static_cast<size_t>(i)] = 1;
      error = v - 63;
    } else {
      error = v;
    }
    carry = error / 3;
  }
  return out_display(out.data(), length);
}

// Even lines are the first bytes of the values (also drawn on the screen), odd lines the
// second bytes, kept in the frame buffer below the first ones.
int out_potential(const uint8_t* pixels, int length) {
  ReadContext& ctx = *reading;
  const GifReaderState& g = gif_reader;
  if (!ctx.potential_started) {
    // Done on the first line, not before the decode. A failure stops the read with -1.
    if (reader_hooks.start_potential_store != nullptr && reader_hooks.start_potential_store() != 0)
      return -1;
    ctx.potential_started = true;
  }
  if (g.line_half == 0 && !is_disk_video_active()) out_display(pixels, length);
  if (reader_hooks.write_disk_pixel == nullptr) return 0;
  const DisplayDriver& screen = display();
  // The second bytes lie a screen height below the first ones.
  const int row = g.line_row + g.line_half * screen.screen_height() + screen.image_y_offset();
  const int col = g.line_col + screen.image_x_offset();
  for (int i = 0; i < length; ++i) reader_hooks.write_disk_pixel(col + i, row, pixels[i]);
  return 0;
}

int out_sound(const uint8_t* pixels, int length) {
  const GifReaderState& g = gif_reader;
  DisplayDriver& screen = display();
  // At least 1, because the tone below divides by it.
  const int colors = std::max(screen.colors(), 1);
  for (int i = 0; i < length; ++i) {
    screen.write_pixel(g.line_col + i, g.line_row, pixels[i]);
    // The pitch rises with the colour: pixel 128 of 256 colours sounds 1500 above the base
    // frequency.
    if (reader_hooks.play_tone != nullptr)
      reader_hooks.play_tone(3000 * pixels[i] / colors + sound_settings.base_hertz,
                             run_settings.orbit_delay);
    // Tested after each pixel, since a line with its tones can last long; -1 then stops the whole
    // read.
    if (key_waiting() != 0) return -1;
  }
  return 0;
}

// ----------------------------------------------------------------------------------------------
// Placement of the decoded lines

// Turns the decoder's lines into rows of the picture: joins the pieces of rows wider than the
// decoder's line, splits each row of a potential file into its two halves, finds the true row
// of an interlaced image, drops the rows that are skipped and adds the image's offsets.
class ImageLines : public LineSink {
 public:
  ImageLines(int row_width, int line_width, bool potential)
      : row_width_(row_width), pieces_(line_width < row_width), potential_(potential) {}

  int out_line(const uint8_t* pixels, int length) override {
    // An empty image, or a potential one less than two pixels wide, has no columns to fill. Its
    // data are still decoded but dropped here.
    if (row_width_ <= 0) return 0;
    if (!pieces_) return place(stream_row_++, 0, pixels, length);
    // A decoder line may end one row and begin the next. With rows of 10 and lines of 4, the third
    // line gives 2 pixels to columns 8 and 9 and the other 2 to the start of the following row.
    while (length > 0) {
      const int n = std::min(length, row_width_ - col_);
      const int r = place(stream_row_, col_, pixels, n);
      if (r < 0) return r;
      pixels += n;
      length -= n;
      col_ += n;
      if (col_ == row_width_) {
        col_ = 0;
        ++stream_row_;
      }
    }
    return 0;
  }

 private:
  int place(int stream_row, int col, const uint8_t* pixels, int length) {
    GifReaderState& g = gif_reader;
    int half = 0, row = stream_row;
    // A potential row arrives as two stream rows, first bytes and then second bytes: stream rows 6
    // and 7 are both picture row 3, with halves 0 and 1.
    if (potential_) {
      half = stream_row & 1;
      row = stream_row >> 1;
    }
    if (row >= g.image_height) return 0;  // data beyond the image
    // Must come before the skipping, which selects by the true picture row and not by the order of
    // arrival.
    if (g.interlaced) row = interlaced_row(row, g.image_height);
    // With skip_y = 2, rows 0, 3 and 6 are kept and become 0, 1 and 2; the others count as
    // handled.
    if (g.skip_y > 0) {
      if (row % (g.skip_y + 1) != 0) return 0;
      row /= g.skip_y + 1;
    }
    g.line_row = g.row_offset + row;
    g.line_col = g.col_offset + col;
    g.line_half = half;
    const int r = reading->routine(pixels, length);
    if (r < 0) return r;
    ++g.rows_done;
    return 0;
  }

  int row_width_;
  bool pieces_, potential_;
  int stream_row_ = 0, col_ = 0;
};

// ----------------------------------------------------------------------------------------------
// The file

bool key_pressed() {
  return key_waiting() != 0;
}

// The timer is given a function without arguments, so the decoder and its parameters are taken
// from the context that read_image filled.
int timed_decode() {
  ReadContext& ctx = *reading;
  return ctx.decoder->decode_lzw(*ctx.source, ctx.pixels_per_line, *ctx.sink, key_pressed,
                                 gif_reader.skip_x);
}

// Returns -1 so that a caller can report and leave in one statement.
int fail(const std::string& text) {
  stop_message(0, text);
  return -1;
}

// Takes a colour table of the file as the palette, unless the palette is kept.
void take_table(ReadContext& ctx, const uint8_t* rgb, int entries) {
  if (!ctx.take_tables) return;
  // The shift turns 8 bits into 6, 255 into 63. A table shorter than 256 entries leaves the later
  // colours of the palette as they were.
  for (size_t i = 0; i < static_cast<size_t>(std::min(entries, 256)) * 3; ++i)
    ctx.palette[i] = static_cast<uint8_t>(rgb[i] >> 2);
}

void show_palette(const ReadContext& ctx) {
  // take_table produces at most 63, so 255 in the first component cannot come from a file's table;
  // such a palette is not loaded.
  if (ctx.palette[0] != 255) display().load_palette(ctx.palette);
}

// One image: its descriptor, local table and data up to the block terminator.
int read_image(ReadContext& ctx, MemorySource& src) {
  GifReaderState& g = gif_reader;
  uint8_t d[IMAGE_DESCRIPTOR_SIZE];
  if (src.get_bytes(d, sizeof d) != sizeof d) return fail(ctx.name + " ends inside an image");
  g.image_left = word_at(d);
  g.image_top = word_at(d + 2);
  g.image_width = word_at(d + 4);
  g.image_height = word_at(d + 6);
  const int flags = d[8];
  g.interlaced = (flags & GIF_INTERLACED) != 0;
  // The offsets shrink with the picture: an image at row 100 with skip_y = 1 starts at row 50.
  g.row_offset = g.skip_y > 0 ? g.image_top / (g.skip_y + 1) : g.image_top;
  g.col_offset = g.skip_x > 0 ? g.image_left / (g.skip_x + 1) : g.image_left;

  if ((flags & GIF_LOCAL_TABLE) != 0) {
    const int entries = table_entries(flags);
    std::vector<uint8_t> table(static_cast<size_t>(entries) * 3);
    // Read even when the palette is kept, because the image data begin only after the table.
    if (src.get_bytes(table.data(), table.size()) != table.size())
      return fail(ctx.name + " ends inside a local color table");
    if (ctx.take_tables) {
      take_table(ctx, table.data(), entries);
      show_palette(ctx);
    }
  }

  const bool potential = g.line_output == GifLineOutput::Potential;
  switch (g.line_output) {
    case GifLineOutput::Plain:
      ctx.routine = ctx.dither ? out_dither : out_display;
      break;
    case GifLineOutput::Potential:
      ctx.routine = out_potential;
      break;
    case GifLineOutput::Sound:
      ctx.routine = out_sound;
      break;
    case GifLineOutput::Custom:
      ctx.routine = g.custom_output != nullptr ? g.custom_output : out_display;
      break;
  }
  // A potential file is twice as wide as its picture, each file row holding the first bytes and
  // then the second bytes.
  const int row_width = potential ? g.image_width / 2 : g.image_width;
  // When columns are skipped the decoder delivers shortened lines, so counting their pixels could
  // not find the row ends; the line then spans the whole row and no pieces are joined.
  const int line_width = g.skip_x > 0 ? row_width : std::min(row_width, LZW_LINE_MAX);
  ImageLines lines(row_width, line_width, potential);

  g.rows_done = 0;
  // Cleared before the decode so that the test after it finds CALC_IN_PROGRESS only if the state
  // was set again while the lines were drawn.
  if (scan_state.calc_state == CALC_IN_PROGRESS) scan_state.calc_state = CALC_PARAMS_CHANGED;
  auto decoder = std::make_unique<LzwDecoder>();
  ctx.decoder = decoder.get();
  ctx.source = &src;
  ctx.sink = &lines;
  ctx.pixels_per_line = std::max(line_width, 1);
  const int result = run_timer(TIMER_DECODE, timed_decode, last_timer_duration,
                               engine_type(image_desc.fractal_type).name);
  g.bad_code_count = decoder->bad_code_count();
  if (scan_state.calc_state == CALC_IN_PROGRESS) {
    scan_state.calc_time = last_timer_duration;
    scan_state.calc_state = key_waiting() != 0 ? CALC_NOT_RESUMABLE : CALC_COMPLETED;
  }

  if (result == DECODE_BAD_CODE_SIZE) return fail(ctx.name + ": bad LZW code size in an image");
  // Returned without a message: a key or the line-output routine stopped the decoding.
  if (result < 0) return result;
  // If the decoder has not consumed the zero byte that closes the data, it must come next;
  // otherwise the block walk would resume in the middle of the data.
  if (!decoder->terminator_seen() && src.get_byte() != 0)
    return fail(ctx.name + ": the image data are cut short or damaged");
  return 0;
}

int read_blocks(ReadContext& ctx, MemorySource& src) {
  for (;;) {
    const int b = src.get_byte();
    if (b == ';') return 0;
    if (b == '!') {
      src.get_byte();  // the label: every kind of extension is skipped alike
      for (;;) {
        const int n = src.get_byte();
        // Zero is the block terminator and a negative value the end of the data. In the latter
        // case, as after a short sub-block, the outer loop meets the end and reports the absent
        // trailer.
        if (n <= 0) break;
        uint8_t skip[255];
        if (src.get_bytes(skip, static_cast<size_t>(n)) != static_cast<size_t>(n)) break;
      }
      continue;
    }
    if (b == ',') {
      const int r = read_image(ctx, src);
      if (r < 0) return r;
      continue;
    }
    if (b < 0) return fail(ctx.name + " ends before its GIF trailer");
    return fail(ctx.name + ": unexpected byte " + std::to_string(b) + " between GIF blocks");
  }
}

std::string without_dir(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

void disk_status(const std::string& text) {
  if (is_disk_video_active() && reader_hooks.disk_video_status != nullptr)
    reader_hooks.disk_video_status(text);
}

}  // namespace

int read_gif_bytes(std::span<const uint8_t> bytes, const std::string& name) {
  GifReaderState& g = gif_reader;
  ReadContext ctx;
  ctx.name = name;
  MemorySource src(bytes);

  uint8_t h[HEADER_SIZE];
  if (src.get_bytes(h, sizeof h) != sizeof h || h[0] != 'G' || h[1] != 'I' || h[2] != 'F' ||
      std::isdigit(h[3]) == 0 || std::isdigit(h[4]) == 0 || h[5] < 'A' || h[5] > 'z')
    return fail(name + " is not a GIF file");
  const int flags = h[10];
  // Required even if every image brings its own table, since file_colors and the starting palette
  // come from it.
  if ((flags & GIF_GLOBAL_TABLE) == 0) return fail(name + " has no global color table");
  g.screen_width = word_at(h + 6);
  g.screen_height = word_at(h + 8);
  g.file_colors = table_entries(flags);
  g.bad_code_count = 0;

  ctx.dither = run_settings.dither != 0 && g.file_colors > 2 && display().colors() == 2 &&
               g.line_output == GifLineOutput::Plain;

  std::vector<uint8_t> table(static_cast<size_t>(g.file_colors) * 3);
  if (src.get_bytes(table.data(), table.size()) != table.size())
    return fail(name + " ends inside its global color table");

  // The palette: the file's, unless a stereo 3D view or the parameters' palette keeps it.
  const ThreeDSettings& t = three_d_settings;
  const bool stereo = t.display_3d != 0 && (t.glasses_type == 1 || t.glasses_type == 2);
  const bool params_palette = palette_settings.params_palette_wins != 0;
  ctx.palette = params_palette ? palette_settings.palette : display().palette();
  ctx.take_tables = !stereo && !params_palette;
  take_table(ctx, table.data(), g.file_colors);
  palette_settings.source = PALETTE_CHANGED;
  // Runs after the file's table was taken, so a loaded map overwrites those colours; if loading
  // fails, take_tables stays set.
  if (t.display_3d != 0 && !stereo && palette_settings.map_given != 0 &&
      program_settings().services.load_map_file != nullptr) {
    const FileName& map = palette_settings.map_name;
    const std::string map_name(map.data(), strnlen(map.data(), map.size()));
    if (program_settings().services.load_map_file(map_name.c_str(), ctx.palette) == 0)
      ctx.take_tables = false;  // the map wins over local tables too
  }
  show_palette(ctx);

  disk_status("restoring " + without_dir(name));
  // The context lives on this stack frame, so the previous pointer is put back before returning.
  ReadContext* outer = reading;
  reading = &ctx;
  const int result = read_blocks(ctx, src);
  reading = outer;
  if (result == 0) disk_status("Restore completed");
  disk_status("");
  return result;
}

int read_gif_image(const std::string& name) {
  std::string path = name;
  // The fallback is not checked for existence, so with neither file present the message names the
  // ".fra" one.
  if (split_name(name).ext.empty())
    path = file_exists(name + ".gif") ? name + ".gif" : name + ".fra";
  std::vector<uint8_t> bytes;
  if (!read_file(path, bytes)) return fail("Can't open " + path);
  return read_gif_bytes(bytes, path);
}

}  // namespace kal
