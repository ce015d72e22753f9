// Boundary tracing: the outline of each one-coloured area is followed and computed, then its
// inside is filled without being computed. Colour 0 on the display marks a pixel not yet done.
#include <algorithm>
#include <array>

#include "core/image_calc.h"
#include "core/image_description.h"
#include "core/image_state.h"
#include "core/messages.h"
#include "core/pixel_worker.h"
#include "engine/calc.h"
#include "engine/scans.h"
#include "video/display.h"

namespace kal {

namespace {

enum Direction { NORTH = 0, EAST = 1, SOUTH = 2, WEST = 3 };
constexpr int DX[4] = {0, 1, 0, -1};
constexpr int DY[4] = {-1, 0, 1, 0};

int turn_left(int d) {
  return (d + 3) % 4;
}
int turn_right(int d) {
  return (d + 1) % 4;
}
int reverse(int d) {
  return (d + 2) % 4;
}

constexpr int INTERRUPTED = -1;

// A trace sees the rows from the one it starts on to this many below it. An area with a hole
// has an outline that never meets the hole, and the fill would cover it; cut by the window's
// last row, the area's part in the window is traced along that row, through any hole the row
// crosses. Only an island that lies within a window clear of every traced outline is filled
// over. Each window costs its last row within the area: a window of 16 rows adds a sixteenth.
constexpr int TRACE_ROWS = 16;

// Fills the run of uncalculated pixels left of (x, y), up to the next calculated pixel.
void fill_left_of(const ImageCalc& ic, ScanState& ss, int x, int y, int k, int fill) {
  DisplayDriver& screen = *ss.screen;
  int c = x - 1;
  while (c >= ss.ix_start && screen.read_pixel(c, y) == k) --c;
  if (c < ss.ix_start || screen.read_pixel(c, y) != 0) return;
  int last = c;
  while (c - 1 >= ss.ix_start && screen.read_pixel(c - 1, y) == 0) --c;
  int first = c;
  if (first == last) {
    ss.plot_pixel(ic, ss, first, y, fill);
    return;
  }
  int length = last - first + 1;
  TraceFill& b = ss.buffers.trace;
  if (b.color != fill || length > b.length) {
    std::fill(b.buffer.begin(), b.buffer.begin() + length, static_cast<uint8_t>(fill));
    b.color = fill;
    b.length = length;
  }
  write_row_sym(ic, ss, y, first, last, b.buffer.data());
}

// Walks the outline of the area of colour k that starts at (c, r) within rows r to bottom,
// keeping the area on the right. In the counting walk, uncalculated pixels met on the way are
// computed; the count of matching steps is returned (at most 4), or INTERRUPTED. In the filling
// walk colours are only read, and the inside is filled from the right-hand side of the outline.
int walk_outline(const ImageCalc& ic, PixelWorker& wk, int c, int r, int bottom, int k,
                 bool counting, int fill) {
  ScanState& ss = wk.scan;
  DisplayDriver& screen = *ss.screen;
  int x = c, y = r, dir = EAST, came_from = WEST, matches = 0;
  int last_move = -1;
  // The outline of any area on the region is shorter than this; it only guards the loop.
  const long max_steps = 4L * (ss.ix_stop - ss.ix_start + 2) * (bottom - r + 2) + 16;
  for (long step = 0; step < max_steps; ++step) {
    int px = x + DX[dir], py = y + DY[dir];
    if (px == c && py == r) break;
    bool counted = py >= r && px >= ss.ix_start && px <= ss.ix_stop && py <= bottom;
    int color = -2;
    if (counted) {
      color = screen.read_pixel(px, py);
      if (color == 0 && counting) {
        wk.pixel.col = px;
        wk.pixel.row = py;
        ++wk.pixels_computed;
        color = ic.hooks.pixel_routine(ic, wk);
        if (color == -1) return INTERRUPTED;
      }
    }
    if (counted && color == k) {
      matches = std::min(matches + 1, 4);
      if (!counting && (dir == SOUTH || (dir == WEST && last_move != WEST)))
        fill_left_of(ic, ss, px, py, k, fill);
      x = px, y = py;
      last_move = dir;
      came_from = reverse(dir);
      dir = turn_left(dir);
    } else {
      dir = turn_right(dir);
      if (dir == came_from && matches == 0) break;
    }
  }
  return matches;
}

}  // namespace

int boundary_trace(const ImageCalc& ic, PixelWorker& wk) {
  ScanState& ss = wk.scan;
  const ImageDescription& d = ic.desc;
  if (d.inside == 0 || d.outside == 0) {
    stop_message(0, "Boundary tracing cannot be used with inside=0 or outside=0");
    ss.scan_refused = true;
    return -1;
  }
  if (ic.state.num_colors < 16) {
    stop_message(0, "Boundary tracing cannot be used with < 16 colors");
    ss.scan_refused = true;
    return -1;
  }
  ss.scan_kind = SCAN_TRACING;
  DisplayDriver& screen = *ss.screen;
  for (int r = ss.iy_start; r <= ss.iy_stop; ++r) {
    ss.cur_row = r;
    wk.pixel.periodicity_reset = true;
    int previous = 0;
    for (int c = ss.ix_start; c <= ss.ix_stop; ++c) {
      if (screen.read_pixel(c, r) != 0) continue;
      wk.pixel.col = c;
      wk.pixel.row = r;
      ++wk.pixels_computed;
      int k = ic.hooks.pixel_routine(ic, wk);
      int result = k;
      if (k != -1) {
        wk.pixel.periodicity_reset = false;
        if (k != previous) {
          previous = k;
          continue;
        }
        int fill = d.fill_color > 0 ? d.fill_color : k;
        const int bottom = std::min(ss.iy_stop, r + TRACE_ROWS - 1);
        result = walk_outline(ic, wk, c, r, bottom, k, true, fill);
        if (result >= 4) result = walk_outline(ic, wk, c, r, bottom, k, false, fill);
        previous = 0;
        wk.pixel.periodicity_reset = true;
      }
      if (result == INTERRUPTED) {
        // The pixel being computed when the key came is not done.
        screen.write_pixel(wk.pixel.col, wk.pixel.row, 0);
        if (ss.yy_stop != ss.iy_stop) ss.iy_stop = ss.yy_stop - (r - ss.yy_start);
        add_work_item(ss, ss.xx_start, ss.xx_stop, c, r, ss.iy_stop, r, 0, ss.work_sym);
        return -1;
      }
    }
  }
  return 0;
}

}  // namespace kal
