// The zoom-box keys and the mouse gestures.
#include "interactive/explore.h"

#include <algorithm>
#include <cstdlib>

#include "core/keyboard.h"
#include "platform/key_codes.h"

namespace kal {

// Turns mouse events into key codes and applies zoom-box keys to the box. The gesture code
// remembers buttons, position and drag starts between events, and returns 0 while there is nothing
// to report. Drags and clicks become boxes through two helpers that work in fractions of the
// image, 0 at the first pixel and 1 at the last. The key handler gathers waiting repeats into one
// change, so a held key costs one update instead of many, and its result tells the caller whether
// to zoom or to treat the key as its own.
int MouseGestures::event(const InputEvent& e) {
  switch (e.kind) {
    case InputEvent::Kind::MouseButton: {
      // Compares with the previous mask, so the member is updated afterwards. Going from 1 to 3
      // gives pressed = 2 and released = 0.
      const int pressed = e.buttons & ~buttons_, released = buttons_ & ~e.buttons;
      buttons_ = e.buttons;
      x_ = e.x, y_ = e.y;
      if (pressed & 1) {
        start_x_ = e.x, start_y_ = e.y;
        left_dragging_ = false;
      }
      if (pressed & 2) {
        right_start_x_ = e.x, right_start_y_ = e.y;
        right_dragging_ = false;
        move_dx_ = move_dy_ = 0;
      }
      if (released & 1) {
        if (left_dragging_) {
          // The release reports the box once more, with the final position already stored. A
          // release with no drag counts as a click.
          left_dragging_ = false;
          return MOUSE_BOX_KEY;
        }
        return MOUSE_CLICK_KEY;
      }
      if (released & 2) {
        if (right_dragging_) {
          right_dragging_ = false;
          // Reports a last move if the accumulated distance is not zero; the distance itself is
          // left in place.
          return move_dx_ != 0 || move_dy_ != 0 ? MOUSE_MOVE_BOX_KEY : 0;
        }
        return MOUSE_RIGHT_CLICK_KEY;
      }
      return 0;
    }
    case InputEvent::Kind::MouseMove: {
      // The old position is needed below for the distance of this one event.
      const int old_x = x_, old_y = y_;
      x_ = e.x, y_ = e.y;
      buttons_ = e.buttons;
      if (buttons_ & 1) {
        // Either axis can pass the threshold. Once set, the drag lasts until release, even if the
        // pointer comes back to its start.
        if (!left_dragging_ && (std::abs(e.x - start_x_) >= DRAG_THRESHOLD ||
                                std::abs(e.y - start_y_) >= DRAG_THRESHOLD))
          left_dragging_ = true;
        return left_dragging_ ? MOUSE_BOX_KEY : 0;
      }
      if (buttons_ & 2) {
        if (!right_dragging_ && (std::abs(e.x - right_start_x_) >= DRAG_THRESHOLD ||
                                 std::abs(e.y - right_start_y_) >= DRAG_THRESHOLD)) {
          right_dragging_ = true;
          // Counts from the press point, so the distance covered below the threshold is not lost.
          move_dx_ += e.x - right_start_x_, move_dy_ += e.y - right_start_y_;
          return MOUSE_MOVE_BOX_KEY;
        }
        if (right_dragging_) {
          move_dx_ += e.x - old_x, move_dy_ += e.y - old_y;
          // Movements that cancel out leave nothing to report.
          return move_dx_ != 0 || move_dy_ != 0 ? MOUSE_MOVE_BOX_KEY : 0;
        }
      }
      return 0;
    }
    case InputEvent::Kind::Wheel:
      x_ = e.x, y_ = e.y;
      // Turns add up, and opposite turns cancel to 0 and report nothing.
      wheel_ += e.dy;
      return wheel_ != 0 ? MOUSE_WHEEL_KEY : 0;
    default:
      return 0;
  }
}

namespace {

// The last pixel maps to exactly 1: 640 dots give 639. The minimum of 1 avoids a division by zero
// for a single dot, and the double result keeps the callers' divisions fractional.
double extent(int dots) {
  return std::max(dots - 1, 1);
}

}  // namespace

void box_from_drag(ZoomBox& box, const BoxImage& img, int x0, int y0, int x1, int y1) {
  const double fx0 = x0 / extent(img.x_dots), fy0 = y0 / extent(img.y_dots);
  const double fx1 = x1 / extent(img.x_dots), fy1 = y1 / extent(img.y_dots);
  // The larger of the two fractions sets both sides, so the box keeps the proportions of the
  // image.
  const double size =
      std::clamp(std::max(std::abs(fx1 - fx0), std::abs(fy1 - fy0)), BOX_MIN_SIZE, 1.0);
  box.width = box.depth = size;
  // The press point stays a corner and the box grows towards the pointer. With 641 dots, a drag
  // from 320 to 160 gives 0.5 and 0.25; if that is the larger side, the box starts at 0.25 with
  // width 0.25.
  box.x = fx1 >= fx0 ? fx0 : fx0 - size;
  box.y = fy1 >= fy0 ? fy0 : fy0 - size;
  box.skew = 0;
  box.rotation = 0;
  // The alignment is cleared in a copy, so the caller's image keeps its own.
  BoxImage free = img;
  free.alignment = 0;
  move_zoom_box(box, free, 0, 0);
}

// The point keeps the same relative place in the box as in the image, so the box stays inside
// without a further limit. At fraction 0.8 with size 0.25 the box runs from 0.6 to 0.85, and 0.6 +
// 0.8 * 0.25 is 0.8 again.
void box_around_point(ZoomBox& box, const BoxImage& img, int x, int y, double size) {
  const double fx = std::clamp(x / extent(img.x_dots), 0.0, 1.0);
  const double fy = std::clamp(y / extent(img.y_dots), 0.0, 1.0);
  box.width = box.depth = std::clamp(size, BOX_MIN_SIZE, 1.0);
  box.x = fx * (1 - box.width);
  box.y = fy * (1 - box.depth);
  box.skew = 0;
  box.rotation = 0;
}

namespace {

bool is_move_key(int key) {
  switch (key) {
    case KEY_LEFT:
    case KEY_RIGHT:
    case KEY_UP:
    case KEY_DOWN:
    case KEY_CTRL_LEFT:
    case KEY_CTRL_RIGHT:
    case KEY_CTRL_UP:
    case KEY_CTRL_DOWN:
      return true;
    default:
      return false;
  }
}

// Adds to the running totals in pixels, 1 for an arrow and 5 with Ctrl, so opposite keys cancel.
void add_move(int key, int& dx, int& dy) {
  switch (key) {
    case KEY_LEFT:
      dx -= 1;
      break;
    case KEY_RIGHT:
      dx += 1;
      break;
    case KEY_UP:
      dy -= 1;
      break;
    case KEY_DOWN:
      dy += 1;
      break;
    case KEY_CTRL_LEFT:
      dx -= 5;
      break;
    case KEY_CTRL_RIGHT:
      dx += 5;
      break;
    case KEY_CTRL_UP:
      dy -= 5;
      break;
    case KEY_CTRL_DOWN:
      dy += 5;
      break;
    default:
      break;
  }
}

// 1 plus the further presses of the same key waiting, which are taken.
int count_of(int key) {
  int count = 1;
  // Stops at the first different key, which stays waiting for the next call.
  while (key_waiting() == key) {
    take_key();
    ++count;
  }
  return count;
}

}  // namespace

BoxKeyResult zoom_box_key(ZoomBox& box, const BoxImage& img, const BoxKeyContext& ctx, int key) {
  const bool box_key =
      is_move_key(key) || key == KEY_PAGE_UP || key == KEY_PAGE_DOWN || key == KEY_CTRL_PAGE_UP ||
      key == KEY_CTRL_PAGE_DOWN || key == KEY_CTRL_END || key == KEY_CTRL_HOME ||
      key == KEY_CTRL_KEYPAD_MINUS || key == KEY_CTRL_KEYPAD_PLUS || key == KEY_CTRL_INSERT ||
      key == KEY_CTRL_DELETE || key == KEY_ENTER || key == KEY_KEYPAD_ENTER ||
      key == KEY_CTRL_ENTER || key == KEY_CTRL_KEYPAD_ENTER;
  if (!box_key) return BoxKeyResult::NotBoxKey;
  if (key == KEY_PAGE_UP && !box.active()) {
    if (ctx.zoom_allowed) create_zoom_box(box, ctx.new_box_colour);
    return BoxKeyResult::Handled;
  }
  // Box keys are taken even when there is no box, so the caller does not give them another
  // meaning.
  if (!box.active()) return BoxKeyResult::Handled;
  if (is_move_key(key)) {
    int dx = 0, dy = 0;
    add_move(key, dx, dy);
    while (is_move_key(key_waiting())) add_move(take_key(), dx, dy);
    // Pixels become fractions of the image: 5 pixels on 641 dots is 5 / 640 = 0.0078125.
    if (dx != 0) move_zoom_box(box, img, dx / extent(img.x_dots), 0);
    if (dy != 0) move_zoom_box(box, img, 0, dy / extent(img.y_dots));
    return BoxKeyResult::Handled;
  }
  switch (key) {
    case KEY_ENTER:
    case KEY_KEYPAD_ENTER:
      return BoxKeyResult::ZoomIn;
    case KEY_CTRL_ENTER:
    case KEY_CTRL_KEYPAD_ENTER:
      return BoxKeyResult::ZoomOut;
    case KEY_PAGE_UP:
      resize_zoom_box(box, img, -count_of(key));
      break;
    case KEY_PAGE_DOWN: {
      const int count = count_of(key);
      // The margin lets a size just short of 1 through rounding count as full. At full size on
      // both axes the width is set to 0 instead of growing the box.
      if (box.width < 0.999 || box.depth < 0.999)
        resize_zoom_box(box, img, count);
      else
        box.width = 0;
      break;
    }
    case KEY_CTRL_PAGE_DOWN:
      stretch_zoom_box(box, img, 0, 2 * count_of(key));
      break;
    case KEY_CTRL_PAGE_UP:
      stretch_zoom_box(box, img, 0, -2 * count_of(key));
      break;
    case KEY_CTRL_END:
    case KEY_CTRL_HOME: {
      // Repeats are taken before the permission check, so they do not stay queued when rotation is
      // not allowed.
      const int count = count_of(key);
      if (!ctx.rotate_allowed) break;
      const double step = key == KEY_CTRL_END ? 0.02 : -0.02;
      // Three presses waiting together change the skew by 0.06, held within the limit on both
      // sides.
      box.skew = std::clamp(box.skew + step * count, -BOX_SKEW_LIMIT, BOX_SKEW_LIMIT);
      break;
    }
    case KEY_CTRL_KEYPAD_MINUS:
    case KEY_CTRL_KEYPAD_PLUS: {
      const int count = count_of(key);
      if (!ctx.rotate_allowed) break;
      // Keypad minus raises the angle and plus lowers it, one unit per press, with no limit
      // applied here.
      box.rotation += key == KEY_CTRL_KEYPAD_MINUS ? count : -count;
      break;
    }
    case KEY_CTRL_INSERT:
      box.colour += count_of(key);
      break;
    case KEY_CTRL_DELETE:
      box.colour -= count_of(key);
      break;
    default:
      break;
  }
  return BoxKeyResult::Handled;
}

}  // namespace kal
