// Exploring with keys and the mouse: the zoom-box keys (counted and collected as they wait in
// the keyboard), and the mouse gestures a user of a modern explorer expects, each turned into
// a pseudo key for the main loop and each with a key of its own.
#pragma once
#include "core/input.h"
#include "interactive/zoom_box.h"

namespace kal {

// Pseudo keys made from the mouse.
inline constexpr int MOUSE_BOX_KEY = 9990;          // left drag: a box from corner to corner
inline constexpr int MOUSE_CLICK_KEY = 9991;        // left click: zoom in (on the box, or here)
inline constexpr int MOUSE_WHEEL_KEY = 9992;        // wheel: zoom in or out around the pointer
inline constexpr int MOUSE_MOVE_BOX_KEY = 9993;     // right drag: move the box
inline constexpr int MOUSE_RIGHT_CLICK_KEY = 9994;  // right click: zoom out

// A click that moves less than this many pixels is no drag.
inline constexpr int DRAG_THRESHOLD = 3;
// One wheel notch zooms by this factor.
inline constexpr double WHEEL_FACTOR = 0.8;

class MouseGestures {
 public:
  // Turns an event into a pseudo key (0 when the event makes none).
  int event(const InputEvent& e);

  // Where the gesture happened, in image pixels.
  int start_x() const { return start_x_; }
  int start_y() const { return start_y_; }
  int x() const { return x_; }
  int y() const { return y_; }
  // The wheel's notches (positive: zoom in), taken once.
  int take_wheel() {
    const int n = wheel_;
    wheel_ = 0;
    return n;
  }
  // The right drag's movement since it was last taken, in pixels.
  void take_move(int& dx, int& dy) {
    dx = move_dx_, dy = move_dy_;
    move_dx_ = move_dy_ = 0;
  }

 private:
  int buttons_ = 0;
  int start_x_ = 0, start_y_ = 0, x_ = 0, y_ = 0;
  bool left_dragging_ = false, right_dragging_ = false;
  int right_start_x_ = 0, right_start_y_ = 0;
  int move_dx_ = 0, move_dy_ = 0;
  int wheel_ = 0;
};

// A box drawn from the pixel (x0, y0) to (x1, y1), square in image fractions (the image's own
// aspect), anchored at the first corner.
void box_from_drag(ZoomBox& box, const BoxImage& img, int x0, int y0, int x1, int y1);
// A box of `size` (fractions) placed so that the pixel (x, y) stays where it is on the screen
// when the box is zoomed into or out of.
void box_around_point(ZoomBox& box, const BoxImage& img, int x, int y, double size);

// What a zoom-box key asks of the main loop after the box has been changed.
enum class BoxKeyResult { NotBoxKey, Handled, ZoomIn, ZoomOut };
struct BoxKeyContext {
  bool zoom_allowed = true;    // the type and the video mode allow zooming
  bool rotate_allowed = true;  // the type allows skew and rotation
  int new_box_colour = 15;     // the colour of a new box
};
// Acts on one of the zoom-box keys; further presses of the same key (movement keys: of any
// movement key) waiting in the keyboard are taken and counted.
BoxKeyResult zoom_box_key(ZoomBox& box, const BoxImage& img, const BoxKeyContext& ctx, int key);

}  // namespace kal
