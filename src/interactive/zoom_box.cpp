// The zoom box: corner arithmetic, moving and sizing, the dotted outline with the colours under
// it, zooming in and out, and the pan that reuses the computed pixels.
#include "interactive/zoom_box.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "engine/calc.h"
#include "video/display.h"

namespace kal {

namespace {
// Keeps a box in fractions of the displayed image and turns it into new corners, a dotted outline
// on the screen or a pan. Moving and sizing change only the fractions; update_zoom_box then
// derives the corners from the box and redraws the outline. The outline remembers the colours it
// covers, so it must be erased before the image under it is read, shifted or recalculated. A box
// of full size that was only moved can be answered by shifting the pixels and queuing the
// uncovered strips as work; otherwise the image is calculated again.
PreciseCornerOps precise_ops;
}

void set_precise_corner_ops(const PreciseCornerOps& ops) {
  precise_ops = ops;
}

const PreciseCornerOps& precise_corner_ops() {
  return precise_ops;
}

Corners corners_of(const ImageDescription& d) {
  return Corners{d.xmin, d.xmax, d.ymin, d.ymax, d.x3rd, d.y3rd};
}

void set_corners(ImageDescription& d, const Corners& c) {
  d.xmin = c.xmin, d.xmax = c.xmax, d.ymin = c.ymin, d.ymax = c.ymax;
  d.x3rd = c.x3rd, d.y3rd = c.y3rd;
}

// P = TL + fx (BR - BL) + fy (BL - TL), with TL = (xmin, ymax), BR = (xmax, ymin),
// BL = (x3rd, y3rd).
void world_point(const Corners& c, Fraction f, double& x, double& y) {
  // Three corners define a parallelogram, so the bottom edge also serves as the direction of the
  // top one. The fraction (0, 0) gives the top left corner, and at (1, 1) the x3rd terms cancel
  // and leave xmax.
  x = c.xmin + f.x * (c.xmax - c.x3rd) + f.y * (c.x3rd - c.xmin);
  y = c.ymax + f.x * (c.ymin - c.y3rd) + f.y * (c.y3rd - c.ymax);
}

BoxShape box_shape(const ZoomBox& box, float final_aspect) {
  const double theta = box.rotation * BOX_ROTATION_STEP;
  const double c = std::cos(theta), s = std::sin(theta);
  const double a = final_aspect, w = box.width, d = box.depth, k = w * box.skew;
  // Corners are taken relative to the box's centre with y pointing up, and depth is multiplied by
  // the aspect so that both axes have the same unit and the rotation does not distort. Only the
  // two left corners are rotated; the right ones are their mirror images through the centre. Skew
  // moves the top edge right by k and the bottom edge left by k.
  const double a1 = -w / 2 + k, b1 = a * d / 2;
  const double dx1 = a1 * c - b1 * s - a1;
  const double dy1 = b1 - (b1 * c + a1 * s);
  const double a2 = -w / 2 - k, b2 = -b1;
  const double dx2 = a2 * c - b2 * s - a2;
  const double dy2 = b2 - (b2 * c + a2 * s);
  BoxShape shape;
  // The offsets in y are divided by the aspect to become fractions of the height again. Without
  // rotation they are zero, leaving only the skewed box.
  shape.top_left = {box.x + dx1 + k, box.y + dy1 / a};
  shape.bottom_right = {box.x + w - k - dx1, box.y + d - dy1 / a};
  shape.bottom_left = {box.x + dx2 - k, box.y + d + dy2 / a};
  shape.top_right = {box.x + w + k - dx2, box.y - dy2 / a};
  return shape;
}

Corners box_corners(const ZoomBox& box, float final_aspect) {
  const BoxShape shape = box_shape(box, final_aspect);
  Corners c;
  // Measured against the corners of the displayed image, not the description being edited, so
  // repeated updates do not compound.
  world_point(box.displayed, shape.top_left, c.xmin, c.ymax);
  world_point(box.displayed, shape.bottom_right, c.xmax, c.ymin);
  world_point(box.displayed, shape.bottom_left, c.x3rd, c.y3rd);
  return c;
}

Corners zoom_out_corners(const Corners& b, const Corners& s) {
  const double t1 = b.x3rd - b.xmin, t2 = b.y3rd - b.ymax;
  const double t3 = b.ymin - b.y3rd, t4 = b.xmax - b.x3rd;
  const double det = t3 * t1 - t2 * t4;
  // A box without area has no inverse mapping, so the screen's corners are returned unchanged.
  if (det == 0 || !std::isfinite(det)) return s;
  auto map = [&](double sx, double sy, double& nx, double& ny) {
    const double dx = sx - b.xmin, dy = sy - b.ymax;
    // p / det and q / det are the point's fractions down and across the box b, and the next lines
    // apply them to s. If b is the middle half of s = 0..1, the left edge lies at -0.5 box widths
    // and the new x range is -0.5 to 1.5.
    const double p = dx * t3 - dy * t4, q = dy * t1 - dx * t2;
    nx = s.xmin + (q * (s.xmax - s.x3rd) + p * (s.x3rd - s.xmin)) / det;
    ny = s.ymax + (p * (s.y3rd - s.ymax) + q * (s.ymin - s.y3rd)) / det;
  };
  Corners out;
  map(s.xmin, s.ymax, out.xmin, out.ymax);
  map(s.xmax, s.ymin, out.xmax, out.ymin);
  map(s.x3rd, s.y3rd, out.x3rd, out.y3rd);
  return out;
}

void create_zoom_box(ZoomBox& box, int colour) {
  // Only the shape and colour are reset; the saved outline points stay, so an outline still on the
  // screen can be erased later.
  box.x = box.y = 0;
  box.width = box.depth = 1;
  box.skew = 0;
  box.rotation = 0;
  box.colour = colour;
}

int brightest_colour(const Palette& p, int colors, bool programmable) {
  if (colors == 2) return 1;
  if (colors < 16) return 3;
  if (!programmable) return 15;
  int best = 0, best_sum = -1;
  for (int i = 0; i < std::min(colors, 256); ++i) {
    const int sum = p[3 * i] + p[3 * i + 1] + p[3 * i + 2];
    // The strict comparison lets the lowest entry win among equally bright ones.
    if (sum > best_sum) best = i, best_sum = sum;
  }
  return best;
}

namespace {

double pixel_extent(int dots) {
  // Pixels 0 to dots - 1 span the fractions 0 to 1. The minimum of 1 avoids dividing by zero for a
  // single pixel, and the double result keeps the callers' divisions from truncating.
  return std::max(dots - 1, 1);
}

int screen_pos(int dots, double f) {
  // The small excess makes up for rounding: a fraction made from pixel 100 could otherwise
  // multiply back to 99.999 and truncate to 99.
  const double v = (dots - 1 + 0.00001) * f;
  // Written as a negation so that NaN is caught as well. The limit keeps the conversion to int
  // defined and the result within 16 bits.
  if (!(v > -30000.0 && v < 30000.0)) return v > 0 ? 30000 : -30000;
  return static_cast<int>(v);
}

// Rounds a pixel position to the next multiple of the grid in the direction of movement.
int align_to_grid(int pos, int grid, bool upward) {
  // Makes the remainder non-negative for positions left of or above the image: -5 on a grid of 8
  // gives 3, hence -8 downward and 0 upward.
  const int rem = ((pos % grid) + grid) % grid;
  if (rem == 0) return pos;
  return upward ? pos + (grid - rem) : pos - rem;
}

}  // namespace

void move_zoom_box(ZoomBox& box, const BoxImage& img, double dx, double dy) {
  box.x += dx;
  // The centre of the box stays within the image, so up to half of the box may hang over an edge.
  if (box.x + box.width / 2 < 0) box.x = -box.width / 2;
  if (box.x + box.width / 2 > 1) box.x = 1 - box.width / 2;
  box.y += dy;
  if (box.y + box.depth / 2 < 0) box.y = -box.depth / 2;
  if (box.y + box.depth / 2 > 1) box.y = 1 - box.depth / 2;
  const int g = img.alignment;
  if (g <= 0) return;
  if (dx != 0) {
    const int col = screen_pos(img.x_dots, box.x);
    // Snaps in the direction of travel, so that a small step is not pulled back to where it began:
    // with a grid of 8, column 13 becomes 16 going right and 8 going left. An axis that did not
    // move is not snapped.
    if (col % g != 0) box.x = align_to_grid(col, g, dx > 0) / pixel_extent(img.x_dots);
  }
  if (dy != 0) {
    const int row = screen_pos(img.y_dots, box.y);
    if (row % g != 0) box.y = align_to_grid(row, g, dy > 0) / pixel_extent(img.y_dots);
  }
}

void change_zoom_box(ZoomBox& box, const BoxImage& img, double dw, double dd) {
  // The change itself is trimmed, not just the size, because the move below uses half of it to
  // keep the centre in place. A width of 0.95 grown by 0.1 grows by 0.05 and shifts by 0.025.
  if (box.width + dw > 1) dw = 1 - box.width;
  if (box.width + dw < BOX_MIN_SIZE) dw = BOX_MIN_SIZE - box.width;
  box.width += dw;
  if (box.depth + dd > 1) dd = 1 - box.depth;
  if (box.depth + dd < BOX_MIN_SIZE) dd = BOX_MIN_SIZE - box.depth;
  box.depth += dd;
  move_zoom_box(box, img, -dw / 2, -dd / 2);
}

void resize_zoom_box(ZoomBox& box, const BoxImage& img, int steps) {
  double dw, dd;
  // The side that is larger on a 0.75 scale sets the step and the other follows in proportion. A
  // box 0.3 wide and 0.8 deep grows by 0.048 in depth and 0.018 in width per step.
  if (0.75 * box.depth > box.width) {
    dd = steps / 0.75 * 0.036;
    dw = dd / box.depth * box.width;
  } else {
    dw = steps * 0.036;
    dd = dw / box.width * box.depth;
  }
  change_zoom_box(box, img, dw, dd);
}

void stretch_zoom_box(ZoomBox& box, const BoxImage& img, int dw_pixels, int dd_pixels) {
  change_zoom_box(box, img, dw_pixels / pixel_extent(img.x_dots),
                  dd_pixels / pixel_extent(img.y_dots));
}

// ---------------------------------------------------------------------------------------------
// The outline

namespace {

struct Pixel {
  int x, y;
};

void add_point(std::vector<Pixel>& out, Pixel p) {
  // Points beyond the limit are dropped; the corners are added first and so take precedence over
  // the sides.
  if (static_cast<int>(out.size()) < MAX_BOX_POINTS) out.push_back(p);
}

// Every `spacing`-th pixel of a line from a to b, by Bresenham's walk (end points excluded,
// the corners are in the list already).
void dotted_side(std::vector<Pixel>& out, Pixel a, Pixel b, int screen_w, int screen_h) {
  const int ex = std::abs(b.x - a.x), ey = std::abs(b.y - a.y);
  // Longer sides get sparser dots: on a screen 640 wide, a side of 639 pixels shows every fourth
  // pixel and one of 100 shows each pixel.
  const int spacing =
      ex >= ey ? (4 * ex) / std::max(screen_w, 1) + 1 : (4 * ey) / std::max(screen_h, 1) + 1;
  const int sx = b.x >= a.x ? 1 : -1, sy = b.y >= a.y ? 1 : -1;
  const int steps = std::max(ex, ey);
  int err = 0, x = a.x, y = a.y;
  for (int i = 1; i < steps; ++i) {
    if (ex >= ey) {
      x += sx;
      err += ey;
      if (2 * err >= ex) y += sy, err -= ex;
    } else {
      y += sy;
      err += ex;
      if (2 * err >= ey) x += sx, err -= ey;
    }
    if (i % spacing == 0) add_point(out, {x, y});
  }
}

}  // namespace

void draw_zoom_box(ZoomBox& box, const BoxImage& img, DisplayDriver& screen) {
  // The old outline must go first, or its dots would be read below as image colours.
  erase_zoom_box(box, screen);
  if (!box.active()) return;
  const BoxShape shape = box_shape(box, img.final_aspect);
  auto at = [&](Fraction f) {
    return Pixel{screen_pos(img.x_dots, f.x), screen_pos(img.y_dots, f.y)};
  };
  const Pixel tl = at(shape.top_left), tr = at(shape.top_right), br = at(shape.bottom_right),
              bl = at(shape.bottom_left);
  std::vector<Pixel> outline;
  for (Pixel p : {tl, tr, br, bl}) add_point(outline, p);
  const int sw = screen.screen_width(), sh = screen.screen_height();
  dotted_side(outline, tl, tr, sw, sh);
  dotted_side(outline, bl, br, sw, sh);
  dotted_side(outline, tl, bl, sw, sh);
  dotted_side(outline, tr, br, sw, sh);
  // The colours under the outline are all read before any is covered, so that a pixel on two
  // sides is restored to the colour of the image.
  box.points.clear();
  const int ox = screen.image_x_offset(), oy = screen.image_y_offset();
  for (Pixel p : outline) {
    // A box may hang over the edge, so points outside the screen or the image are skipped, both
    // when saving and when drawing.
    if (p.x + ox < 0 || p.x + ox >= sw || p.y + oy < 0 || p.y + oy >= sh) continue;
    if (p.x < 0 || p.x >= img.x_dots || p.y < 0 || p.y >= img.y_dots) continue;
    box.points.push_back(BoxPoint{static_cast<int16_t>(p.x), static_cast<int16_t>(p.y),
                                  static_cast<uint8_t>(screen.read_pixel(p.x, p.y))});
  }
  // For a power of two the mask keeps the colour in range: 15 becomes 3 in a mode of 4 colours.
  const int colour = box.colour & (screen.colors() - 1);
  for (const BoxPoint& p : box.points) screen.write_pixel(p.x, p.y, colour);
}

void erase_zoom_box(ZoomBox& box, DisplayDriver& screen) {
  for (const BoxPoint& p : box.points) screen.write_pixel(p.x, p.y, p.under);
  box.points.clear();
}

void update_zoom_box(ZoomBox& box, const BoxImage& img, ImageDescription& d,
                     DisplayDriver* screen) {
  if (!box.active()) {
    if (screen != nullptr) erase_zoom_box(box, *screen);
    set_corners(d, box.displayed);
    return;
  }
  // The corners are updated even without a screen; only the drawing depends on it.
  set_corners(d, box_corners(box, img.final_aspect));
  if (screen != nullptr) draw_zoom_box(box, img, *screen);
}

void remove_zoom_box(ZoomBox& box, ImageDescription& d, DisplayDriver& screen) {
  box.width = 0;
  erase_zoom_box(box, screen);
  set_corners(d, box.displayed);
}

// ---------------------------------------------------------------------------------------------
// Zoom and pan

int pan_alignment(const ZoomBox& box, const PanFacts& f) {
  // The result is the grid a pan must keep to, in pixels, and 0 means that no pan is possible.
  // Pixels can be reused only if they keep their scale and direction, so a resized, skewed or
  // rotated box is refused.
  if (f.calc_state != CALC_RESUMABLE && f.calc_state != CALC_COMPLETED) return 0;
  if (!f.pannable_routine) return 0;
  if (box.width != 1.0 || box.depth != 1.0 || box.skew != 0 || box.rotation != 0) return 0;
  if (f.calc_state == CALC_COMPLETED || f.pot_16bit) return 1;
  switch (f.scan_mode) {
    case 't':
    case 'd':
      return 0;
    case '2':
    case '3':
      return 2;
    case 'g':
      // Each pending pass halves the block: 16 with pass 2 gives a grid of 4. The clamp keeps the
      // shift count valid.
      if (f.guess_allowed) return f.guess_block >> std::clamp(f.lowest_pending_pass, 0, 30);
      return 1;
    default:
      return 1;
  }
}

bool pan_work_list(std::vector<WorkItem>& list, int x_dots, int y_dots, int column, int row) {
  // The new list is built apart, so the caller's list is untouched when the result is false.
  std::vector<WorkItem> out;
  for (WorkItem w : list) {
    auto shift = [](int16_t& v, int by) { v = static_cast<int16_t>(v - by); };
    shift(w.xx_start, column), shift(w.xx_stop, column), shift(w.xx_begin, column);
    shift(w.yy_start, row), shift(w.yy_stop, row), shift(w.yy_begin, row);
    w.xx_start = static_cast<int16_t>(std::max<int>(w.xx_start, 0));
    w.yy_start = static_cast<int16_t>(std::max<int>(w.yy_start, 0));
    w.xx_stop = static_cast<int16_t>(std::min<int>(w.xx_stop, x_dots - 1));
    w.yy_stop = static_cast<int16_t>(std::min<int>(w.yy_stop, y_dots - 1));
    // A region that has moved wholly out of view is dropped. The others are cut to the image, and
    // their starting point is pulled inside the part that remains.
    if (w.xx_start > w.xx_stop || w.yy_start > w.yy_stop) continue;
    w.xx_begin = std::clamp(w.xx_begin, w.xx_start, w.xx_stop);
    w.yy_begin = std::clamp(w.yy_begin, w.yy_start, w.yy_stop);
    out.push_back(w);
  }
  auto strip = [&](int x0, int x1, int y0, int y1) {
    // Empty strips are ignored, which also covers a shift larger than the image, where no rows are
    // left for the column strip.
    if (x0 > x1 || y0 > y1) return;
    auto w16 = [](int v) { return static_cast<int16_t>(v); };
    out.push_back(WorkItem{w16(x0), w16(x1), w16(y0), w16(y1), w16(y0), 0, 0, w16(x0)});
  };
  // Rows that come into view over the full width, then columns over the remaining rows.
  int rows_first = 0, rows_last = y_dots - 1;
  if (row > 0) {
    // With 480 rows and a shift of 10, rows 470 to 479 are new and the column strip is limited to
    // 0..469, so the corner is not queued twice.
    strip(0, x_dots - 1, std::max(y_dots - row, 0), y_dots - 1);
    rows_last = y_dots - row - 1;
  } else if (row < 0) {
    strip(0, x_dots - 1, 0, std::min(-row, y_dots) - 1);
    rows_first = -row;
  }
  if (column > 0)
    strip(std::max(x_dots - column, 0), x_dots - 1, rows_first, rows_last);
  else if (column < 0)
    strip(0, std::min(-column, x_dots) - 1, rows_first, rows_last);
  if (static_cast<int>(out.size()) > MAX_WORK) return false;
  list = std::move(out);
  return true;
}

void shift_screen(DisplayDriver& screen, int x_dots, int y_dots, int column, int row) {
  std::vector<uint8_t> from(static_cast<size_t>(x_dots)), to(static_cast<size_t>(x_dots));
  auto move_row = [&](int y) {
    // The source row is read into a buffer before anything is written, so a sideways shift cannot
    // overwrite its own input. Pixels with no source become colour 0.
    const int source = y + row;
    std::fill(to.begin(), to.end(), 0);
    if (source >= 0 && source < y_dots) {
      screen.read_row(source, 0, x_dots - 1, from.data());
      for (int x = 0; x < x_dots; ++x) {
        const int sx = x + column;
        if (sx >= 0 && sx < x_dots) to[static_cast<size_t>(x)] = from[static_cast<size_t>(sx)];
      }
    }
    screen.write_row(y, 0, x_dots - 1, to.data());
  };
  // Moving up, rows are taken from below: top to bottom; moving down the reverse.
  if (row >= 0)
    for (int y = 0; y < y_dots; ++y) move_row(y);
  else
    for (int y = y_dots - 1; y >= 0; --y) move_row(y);
}

ZoomOutcome zoom_in_or_pan(ZoomBox& box, const BoxImage& img, const PanFacts& facts, bool zoom_out,
                           ImageDescription& d, ScanState& ss, DisplayDriver& screen,
                           bool (*confirm_full)()) {
  if (!box.active()) return ZoomOutcome::Nothing;
  auto recalculate = [&] {
    erase_zoom_box(box, screen);
    ss.calc_state = CALC_PARAMS_CHANGED;
    return ZoomOutcome::Recalculate;
  };
  const int g = pan_alignment(box, facts);
  if (g <= 0) return recalculate();
  // A full-size box that has not moved shows the same image, so nothing is calculated.
  if (box.x == 0 && box.y == 0) {
    erase_zoom_box(box, screen);
    return ZoomOutcome::Unchanged;
  }
  int column = screen_pos(img.x_dots, box.x), row = screen_pos(img.y_dots, box.y);
  // Zooming out moves the view the opposite way, so the same box pans in reverse.
  if (zoom_out) column = -column, row = -row;
  if (column % g != 0 || row % g != 0) return recalculate();
  std::vector<WorkItem> list;
  // A completed image has no pending work and starts from an empty list, to which only the
  // uncovered strips are added.
  if (ss.calc_state == CALC_RESUMABLE) {
    WorkItem kept[MAX_WORK];
    int count = 0;
    if (!resume_work_list(ss, kept, count)) return recalculate();
    for (int i = 0; i < count; ++i) {
      // A region computed with a mirror has drawn pixels outside itself that a shift
      // separates from it: such an image is calculated anew.
      if (kept[i].sym & (SYM_X_USED | SYM_Y_USED)) return recalculate();
      list.push_back(kept[i]);
    }
  }
  if (!pan_work_list(list, img.x_dots, img.y_dots, column, row)) {
    // Too many regions to keep means a full calculation, which needs consent; without a callback
    // the answer is no and the displayed corners are restored.
    if (confirm_full == nullptr || !confirm_full()) {
      remove_zoom_box(box, d, screen);
      return ZoomOutcome::Cancelled;
    }
    return recalculate();
  }
  // The outline must be erased before the shift, or its dots would travel with the image and then
  // be restored in the wrong place.
  erase_zoom_box(box, screen);
  // No work is left when, for instance, the box on a completed image moved by less than a pixel:
  // both shifts truncate to 0 and no strip is added.
  if (list.empty()) return recalculate();
  shift_screen(screen, img.x_dots, img.y_dots, column, row);
  // The pixels have already been shifted here, so if the work cannot be stored the whole image is
  // calculated again.
  if (!store_resume_work_list(ss, list.data(), static_cast<int>(list.size()))) return recalculate();
  return ZoomOutcome::Panned;
}

void crop_to_aspect(Corners& c, double old_aspect, double new_aspect) {
  if (new_aspect > old_aspect) {
    // Cuts the same share from both ends along the bottom edge's direction, which keeps the centre
    // and any rotation. Going from 0.75 to 1 gives f = 0.125, so three quarters of the width
    // remain. The edge is measured before any corner moves.
    const double f = (1 - old_aspect / new_aspect) / 2;
    const double ex = c.xmax - c.x3rd, ey = c.ymin - c.y3rd;
    c.xmin += f * ex, c.ymax += f * ey;
    c.x3rd += f * ex, c.y3rd += f * ey;
    c.xmax -= f * ex, c.ymin -= f * ey;
  } else {
    // The same along the left edge, trimming the height; equal aspects come here too, with f = 0
    // and no change.
    const double f = (1 - new_aspect / old_aspect) / 2;
    const double ex = c.x3rd - c.xmin, ey = c.y3rd - c.ymax;
    c.xmin += f * ex, c.ymax += f * ey;
    c.x3rd -= f * ex, c.y3rd -= f * ey;
    c.xmax -= f * ex, c.ymin -= f * ey;
  }
}

}  // namespace kal
