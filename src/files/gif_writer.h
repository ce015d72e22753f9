// The GIF writer: choosing the name of a save, writing through a temporary file when a file
// is replaced, the GIF stream (header, screen descriptor, colour table, compressed image) and
// the progress stripes drawn while the image is compressed. It writes a snapshot of the image
// (files/save_snapshot.h takes it from the program). The information blocks that follow the
// image data are in files/info_blocks.h.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/image_description.h"
#include "files/info_blocks.h"
#include "files/lzw/gifcompr.h"
#include "files/lzw/gifencod.h"
#include "video/palette.h"

namespace kal {

// Values of resave_mode.
enum ResaveMode : int16_t {
  RESAVE_NONE = 0,   // an ordinary save
  RESAVE_TIMED = 1,  // a timed save taken while the calculation continues
  RESAVE_FINAL = 2,  // the last timed save, taken when the image completes
};

// Save bookkeeping.
struct SaveState {
  ResaveMode resave_mode = RESAVE_NONE;
  // Set once the first timed save of the current image has created its file, so that later
  // timed saves of the same image replace it.
  bool resaves_started = false;
  uint16_t save_counter = 0;  // counts encodes; its lowest bit alternates the stripe colours
  // The progress stripes of the last encode: the last striped row (-1 none) and the two
  // colours at its start, so that the stripes can be taken off again.
  int last_striped_row = -1;
  int stripe_colors[2] = {0, 0};
};
extern SaveState save_state;

// Services of other subsystems a save calls; each one left empty does nothing. The
// potential store's two are asked when the snapshot is taken.
struct SaveHooks {
  // The completion sound after a save that was not a timed save.
  void (*completion_sound)() = nullptr;
  // Ends the program; called after a successful save when savetime is negative.
  void (*end_program)() = nullptr;
  // Writes the disk-video status line; an empty text clears it.
  void (*disk_video_status)(const std::string& text) = nullptr;
  // The memory-backed frame buffer holds 16-bit potential values (empty: it does not).
  bool (*pot16_active)() = nullptr;
  // A byte of the memory-backed frame buffer by absolute column and row.
  int (*read_disk_pixel)(int col, int row) = nullptr;
  // Creates the output file of a save (empty: a FileSink); nullptr when it cannot be created.
  std::unique_ptr<ByteSink> (*open_output)(const std::string& path) = nullptr;
};
extern SaveHooks save_hooks;

// The name of the temporary file a replacing save writes first, in the target's directory.
inline constexpr const char* SAVE_TEMP_PREFIX = "kaleidon-";
inline constexpr const char* SAVE_TEMP_SUFFIX = ".tmp";

class DisplayDriver;

// Runs an encode and measures it (the encoder timing of the debugging value 200).
using EncodeTimer = int (*)(int (*encode)());

// Everything a save writes, taken at its start: the writer reads no other state of the
// program, so the file holds exactly what the snapshot held.
struct SaveSnapshot {
  // The image: y_dots rows of x_dots pixels. A potential file (GIF89a of a frame buffer with
  // 16-bit values) also has the second byte of each value, in the same layout.
  int x_dots = 0, y_dots = 0;
  int num_colors = 256;
  std::vector<uint8_t> pixels;
  std::vector<uint8_t> potential;
  Palette palette{};  // 6-bit components
  bool palette_readable = true;
  int screen_width = 0, screen_height = 0;  // the screen the image is shown on
  // The settings of the save.
  bool gif87a = false;
  bool overwrite = false;
  bool batch = false;
  bool end_after_save = false;  // savetime is negative
  bool disk_video = false;      // the image is in the memory-backed frame buffer
  bool pixels_lost = false;     // the store the image was read from lost pixels
  // Where the progress stripes and the one-line messages go (nullptr: nowhere); it outlives
  // the save. The stripes are drawn outside disk video only.
  DisplayDriver* screen = nullptr;
  // Asked after each compressed row: true stops the save (nullptr: never).
  KeyCheck stop_requested = nullptr;
  // Times the encode when set.
  EncodeTimer encode_timer = nullptr;
  // The information blocks.
  InfoSnapshot info;

  // The file has the second bytes beside the first (it is named ".pot").
  bool potential_file() const { return !gif87a && info.pot_16bit; }
};

// What became of a save.
enum class SaveResult : int8_t {
  SAVED,
  NOT_SAVED,    // no file could be chosen, created or replaced (the message has been shown)
  INTERRUPTED,  // a key or a write error stopped the encode (the messages have been shown)
};

// Saves the snapshot under the name in `name` (the save_name buffer), which it advances to
// name the next file.
SaveResult save_image(FileName& name, const SaveSnapshot& snap);

// Advances the number at the end of the file-name part: kalei001 -> kalei002,
// kalei009 -> kalei010, kalei999 -> kale1000, kalei -> kale1. False (name unchanged) when
// the result would not fit the buffer.
bool next_save_name(FileName& name);

// Writes the whole GIF stream of the snapshot. 0 on success; 1 after a write error (shown
// with its message) or when the stop check interrupted the compression.
int encode_gif(GifStream& out, const SaveSnapshot& snap);

// Compresses rows 0 to rows - 1 of the snapshot (rows from y_dots on are its potential
// bytes), drawing the progress stripes. 1 when the stop check interrupted it, else 0.
int lzw_compress(GifStream& out, const SaveSnapshot& snap, int rows);

// Takes the progress stripes of the last encode of the snapshot off its screen again.
void remove_progress_stripes(const SaveSnapshot& snap);

}  // namespace kal
