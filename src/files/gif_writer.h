// The GIF writer: choosing the name of a save, writing through a temporary file when a file
// is replaced, the GIF stream (header, screen descriptor, colour table, compressed image) and
// the progress stripes drawn while the image is compressed. The information blocks that
// follow the image data are in files/info_blocks.h.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "engine/image_description.h"
#include "files/lzw/gifencod.h"

namespace kal {

// Values of resave_mode.
enum ResaveMode : int16_t {
  RESAVE_NONE = 0,   // an ordinary save
  RESAVE_TIMED = 1,  // a timed save taken while the calculation continues
  RESAVE_FINAL = 2,  // the last timed save, taken when the image completes
};

// Save bookkeeping.
struct SaveState {
  int16_t resave_mode = RESAVE_NONE;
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

// Services of other subsystems the writer calls; each one left empty does nothing.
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
inline constexpr const char* SAVE_TEMP_NAME = "kaleidon.tmp";

// Saves the current image under the name in `name` (the save_name buffer), which it
// advances to name the next file. 0 when saved; -1 when the file could not be written or
// created, the disk was full or the save was interrupted (the message has been shown).
int save_image(FileName& name);

// Advances the number at the end of the file-name part: kalei001 -> kalei002,
// kalei009 -> kalei010, kalei999 -> kale1000, kalei -> kale1. False (name unchanged) when
// the result would not fit the buffer.
bool next_save_name(FileName& name);

// Writes the whole GIF stream of the current image. 0 on success; 1 after a write error
// (shown with its message) or when a key interrupted the compression.
int encode_gif(GifStream& out);

// Compresses rows 0 to rows - 1 of the current image (rows from y_dots on come from the
// second byte of the potential store), drawing the progress stripes. 1 when a key
// interrupted it, else 0.
int lzw_compress(GifStream& out, int rows);

// Takes the progress stripes of the last encode off the image again.
void remove_progress_stripes();

}  // namespace kal
