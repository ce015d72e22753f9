// Restoring an image: the choice of the video mode to show a loaded file in (preselection, fit
// flags, the ordered list) and the fitting of the image to that mode (reading every n-th
// pixel of a larger image, or a view window for a smaller one).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "video/video_mode.h"

namespace kal {

// What the file says about itself.
struct RestoreInfo {
  bool fractal = false;  // the file carries fractal information (else a plain GIF)
  // The mode the image was saved in (fractal images).
  uint16_t ax = 0, bx = 0, cx = 0, dx = 0;
  int driver = 0;  // modulo 100
  int saved_width = 0, saved_height = 0;
  // The image itself.
  int width = 0, height = 0, colors = 256;
  float aspect = 0;  // 0 = unknown
  std::string file_name;
  std::string type_line;  // "Type: mandel", or "      Non-fractal GIF"
  int16_t release = 0;
  bool other_edition = false;
  bool completed = false;  // the saved calculation was complete
};

// The fit of one table entry; lower is better.
inline constexpr uint16_t FIT_NOT_CHOSEN = 0x8000;
inline constexpr uint16_t FIT_NO_KEY = 0x0200;
inline constexpr uint16_t FIT_DISK_NOT_EXACT = 0x0100;
inline constexpr uint16_t FIT_SMALLER_THAN_SAVED = 0x80;
inline constexpr uint16_t FIT_LARGER_THAN_SAVED = 0x40;
inline constexpr uint16_t FIT_SMALLER = 0x20;       // 'R'
inline constexpr uint16_t FIT_LARGER = 0x10;        // 'v'
inline constexpr uint16_t FIT_FEWER_COLORS = 0x08;  // 'C'
inline constexpr uint16_t FIT_MORE_COLORS = 0x04;   // 'c'
inline constexpr uint16_t FIT_DISK = 0x02;
inline constexpr uint16_t FIT_ASPECT = 0x01;  // 'A'

// How the chosen mode shows the image.
struct RestoreFit {
  int mode = -1;               // index into the built-in table (slot 39 for an entry copied there)
  int skip_x = 0, skip_y = 0;  // read every (skip + 1)-th pixel
  int width = 0, height = 0;   // the image as it appears (reduced when skipping)
  float final_aspect = 0.75f;
  bool view_window = false;
  float view_reduction = 4.2f;
  int view_x_dots = 0, view_y_dots = 0;
  bool params_changed = false;  // the image no longer matches its calculation
  bool nonstandard_view = false;
};

// The aspect of a w x h image shown on a W x H screen of 4:3 physical shape.
double screen_aspect(int w, int h, int screen_w, int screen_h);

uint16_t fit_flags(const VideoModeEntry& entry, const RestoreInfo& info, bool preselected);
// The error letters of an entry: '*' first when any of R, C, A applies, then R C A v c.
std::string fit_letters(uint16_t flags);

// The entries of the loaded table in the order of the list: by fit, then key, then position.
std::vector<int> ordered_modes(const std::vector<VideoModeEntry>& table, const RestoreInfo& info,
                               int preselected);
// The preselected entry of the loaded table: the exact saved mode, else the first of the
// saved size and the file's colours; -1 when none.
int preselect_mode(const std::vector<VideoModeEntry>& table, const RestoreInfo& info,
                   bool making_params);

// The text above the list, and one list line.
std::string restore_heading(const RestoreInfo& info, const std::vector<VideoModeEntry>& table,
                            int exact);
std::string mode_list_line(const VideoModeEntry& entry, uint16_t flags);

// Fits the image to a mode of width x height (disk video: no aspect adjustment).
RestoreFit fit_image(const RestoreInfo& info, int mode_width, int mode_height, bool disk_video,
                     bool view_active, float view_reduction, int view_x_dots, bool completed);

// The whole choice: preselects, shows the list where the settings ask for it, maps the choice
// to the built-in table and fits the image. 0 with `fit` filled, -1 when the user backed out
// (or no mode fits in batch mode).
int choose_video_mode(const RestoreInfo& info, RestoreFit& fit);

}  // namespace kal
