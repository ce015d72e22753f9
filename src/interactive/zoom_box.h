// The zoom box: its state (position, size, skew, rotation, colour, the outline and the colours
// under it), the corner arithmetic for moved, rotated and skewed boxes, zooming in and out, and
// the pan that keeps the computed pixels and calculates only the newly exposed strips.
#pragma once
#include <cstdint>
#include <vector>

#include "core/image_description.h"
#include "core/scan_state.h"

namespace kal {

class DisplayDriver;

// The three corners that define an image: top-left (xmin, ymax), bottom-right (xmax, ymin)
// and bottom-left (x3rd, y3rd).
struct Corners {
  double xmin = 0, xmax = 0, ymin = 0, ymax = 0, x3rd = 0, y3rd = 0;
};
Corners corners_of(const ImageDescription& d);
void set_corners(ImageDescription& d, const Corners& c);

// A point as fractions of the image (0 left or top, 1 right or bottom).
struct Fraction {
  double x = 0, y = 0;
};
// The world coordinates of a point of the image whose corners are `c`.
void world_point(const Corners& c, Fraction f, double& x, double& y);

struct BoxPoint {
  int16_t x, y;
  uint8_t under;  // the colour the outline covers
};

inline constexpr int MAX_BOX_POINTS = 2048;
inline constexpr double BOX_MIN_SIZE = 0.05;
inline constexpr double BOX_SKEW_LIMIT = 0.48;
inline constexpr double BOX_ROTATION_STEP = 0.04363323129985824;  // 2.5 degrees

struct ZoomBox {
  double x = 0, y = 0;           // top-left before skew and rotation
  double width = 0, depth = 0;   // width 0: no box
  double skew = 0;               // horizontal shear
  int rotation = 0;              // steps of 2.5 degrees, counter-clockwise
  int colour = 15;               // masked with colours - 1 when drawn
  std::vector<BoxPoint> points;  // the outline on the screen
  Corners displayed;             // the corners of the image on the screen
  // Arbitrary precision: the displayed corners in the deep-zoom arithmetic's own form, kept
  // and used through PreciseCornerOps when that arithmetic is in use.
  bool precise_valid = false;
  std::vector<uint8_t> precise_displayed;

  bool active() const { return width != 0; }
};

// The arbitrary-precision forms of the corner arithmetic, installed by the program when a
// deep-zoom arithmetic provides them: `keep` copies the description's corners into `displayed`,
// `form` writes into the description the corners at the box's fractions (zoom out: the corners
// whose image shrinks into the box), `restore` writes `displayed` back. Without them the
// corners are formed in double precision only.
struct BoxShape;
struct PreciseCornerOps {
  bool (*keep)(const ImageDescription& d, std::vector<uint8_t>& displayed) = nullptr;
  void (*form)(const std::vector<uint8_t>& displayed, const BoxShape& shape, bool zoom_out,
               ImageDescription& d) = nullptr;
  void (*restore)(const std::vector<uint8_t>& displayed, ImageDescription& d) = nullptr;
};
void set_precise_corner_ops(const PreciseCornerOps& ops);
const PreciseCornerOps& precise_corner_ops();

// What the box operations need to know of the image on the screen.
struct BoxImage {
  int x_dots = 0, y_dots = 0;  // image size in pixels
  float final_aspect = 0.75f;
  int alignment = 1;  // pan_alignment(): 0 when the pixels cannot be reused
};

// The box's corners as image fractions.
struct BoxShape {
  Fraction top_left, bottom_right, bottom_left, top_right;
};
BoxShape box_shape(const ZoomBox& box, float final_aspect);
// The corners of the region under the box.
Corners box_corners(const ZoomBox& box, float final_aspect);

// The corners after a zoom out: the whole image on the screen shrinks into the box.
Corners zoom_out_corners(const Corners& box, const Corners& displayed);

// A new box over the whole image in the given colour.
void create_zoom_box(ZoomBox& box, int colour);
// The brightest palette entry (largest sum of components, the first on ties); 1 with two
// colours, 3 with fewer than 16, 15 when the palette cannot be read.
int brightest_colour(const Palette& p, int colors, bool programmable);

void move_zoom_box(ZoomBox& box, const BoxImage& img, double dx, double dy);
void change_zoom_box(ZoomBox& box, const BoxImage& img, double dw, double dd);
void resize_zoom_box(ZoomBox& box, const BoxImage& img, int steps);
void stretch_zoom_box(ZoomBox& box, const BoxImage& img, int dw_pixels, int dd_pixels);

// Writes the box's corners into the description (with no box: the displayed corners) and, if
// `screen` is given, erases the old outline and draws the new one.
void update_zoom_box(ZoomBox& box, const BoxImage& img, ImageDescription& d, DisplayDriver* screen);
void draw_zoom_box(ZoomBox& box, const BoxImage& img, DisplayDriver& screen);
void erase_zoom_box(ZoomBox& box, DisplayDriver& screen);
// Removes the box: the outline is erased and the displayed corners return.
void remove_zoom_box(ZoomBox& box, ImageDescription& d, DisplayDriver& screen);

// The pixel grid a pan must respect, 0 when the pixels on the screen cannot be reused.
struct PanFacts {
  CalcState calc_state = CALC_NO_IMAGE;
  bool pannable_routine = false;  // the standard, Lyapunov or frothy-basin pixel routine
  bool pot_16bit = false;
  char scan_mode = 'g';
  bool guess_allowed = true;
  int guess_block = 4;
  int lowest_pending_pass = 9;  // of the interrupted image's work list
};
int pan_alignment(const ZoomBox& box, const PanFacts& facts);

// The outcome of zoom_in_or_pan.
enum class ZoomOutcome {
  Nothing,      // no box
  Recalculate,  // calc_state is parameters changed
  Unchanged,    // the box covered the image exactly: erased, nothing else
  Panned,       // the pixels moved, the work list holds the exposed strips: resume
  Cancelled,    // the work list was full and the user kept the old image
};
// Enter (zoom_out false) and Ctrl-Enter (true). `confirm_full` asks the user, after the message
// that the work list is full, whether to calculate a new image (true) or keep the old (false).
ZoomOutcome zoom_in_or_pan(ZoomBox& box, const BoxImage& img, const PanFacts& facts, bool zoom_out,
                           ImageDescription& d, ScanState& ss, DisplayDriver& screen,
                           bool (*confirm_full)());

// The work list of a pan: `list` (the interrupted image's regions, or none) shifted by
// (-column, -row), clipped to the image, and the newly exposed strips added. False when more
// than MAX_WORK regions would be needed.
bool pan_work_list(std::vector<WorkItem>& list, int x_dots, int y_dots, int column, int row);
// Moves the pixels of the screen by (-column, -row); what comes into view is colour 0.
void shift_screen(DisplayDriver& screen, int x_dots, int y_dots, int column, int row);

// Crops the corners symmetrically when the aspect changes from `old_aspect` to `new_aspect`.
void crop_to_aspect(Corners& c, double old_aspect, double new_aspect);

}  // namespace kal
