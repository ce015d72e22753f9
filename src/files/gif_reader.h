// The GIF reader: walks the blocks of a GIF, takes over its colour tables as the palette and
// draws every image through the line-output routine in use (the display, dithered to two
// colours, 16-bit potential, sound, or the caller's own routine).
#pragma once
#include <cstdint>
#include <span>
#include <string>

namespace kal {

// The line-output routine the caller chooses before a read. With Plain, the reader itself
// dithers to two colours when asked to.
enum class GifLineOutput : int16_t {
  Plain,      // the display
  Potential,  // a 16-bit potential file: the first byte of each value on the display, both
              // bytes into the memory-backed frame buffer
  Sound,      // the display, with a tone per pixel
  Custom,     // the routine in GifReaderState::custom_output (the 3D line transform)
};

// A line-output routine: draws a line of pixels at GifReaderState::line_row, from column
// line_col; 0 to go on, a negative value to stop the read with it.
using LineOutputFn = int (*)(const uint8_t* pixels, int length);

// The reader's state: one instance, not re-entrant.
struct GifReaderState {
  // Set by the caller before a read.
  GifLineOutput line_output = GifLineOutput::Plain;
  LineOutputFn custom_output = nullptr;
  // Keep only every (skip + 1)-th column and row of the file (0: every pixel).
  int16_t skip_x = 0, skip_y = 0;

  // The file: its logical screen and the entries of its global colour table.
  int screen_width = 0, screen_height = 0;
  int file_colors = 0;
  // The image being read: its descriptor, and where its first kept pixel goes.
  int image_left = 0, image_top = 0, image_width = 0, image_height = 0;
  bool interlaced = false;
  int row_offset = 0, col_offset = 0;
  // Rows placed so far, and where the line being drawn goes (rows and columns of the
  // display, offsets included). line_half is 1 for the second byte of a potential value.
  int rows_done = 0;
  int line_row = 0, line_col = 0, line_half = 0;
  // Codes larger than the next free table entry in the last image.
  int bad_code_count = 0;
};
extern GifReaderState gif_reader;

// Services of other subsystems the reader calls; each one left empty does nothing.
struct ReaderHooks {
  // Writes the disk-video status line; an empty text clears it.
  void (*disk_video_status)(const std::string& text) = nullptr;
  // Prepares the memory-backed frame buffer for 16-bit potential values; 0 when ready.
  int (*start_potential_store)() = nullptr;
  // A byte of the memory-backed frame buffer by absolute column and row.
  void (*write_disk_pixel)(int col, int row, int color) = nullptr;
  // Plays a tone of `hertz` for `delay` (the orbit delay) before the next pixel.
  void (*play_tone)(int hertz, int delay) = nullptr;
};
extern ReaderHooks reader_hooks;

// Reads the GIF file `name` into the display: a name without an extension gets ".gif" when
// such a file exists, else ".fra". 0 when every image was read; -1 when the file cannot be
// opened or is not a usable GIF (after its message; what was decoded stays drawn), or when a
// key interrupted the decoding; another negative value from the line-output routine.
int read_gif_image(const std::string& name);

// The same for a GIF held in memory; `name` is the file name used in messages.
int read_gif_bytes(std::span<const uint8_t> bytes, const std::string& name);

}  // namespace kal
