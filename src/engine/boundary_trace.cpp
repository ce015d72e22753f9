// Boundary tracing: the outline of each one-coloured area is followed and computed, then its
// inside is filled without being computed. Colour 0 on the display marks a pixel not yet done.
// The region is traced in bands of rows, each on its own, so the bands run on several threads.
#include <algorithm>
#include <cstdint>
#include <vector>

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

// The region is cut into bands on a fixed grid of image rows (rows 16k to 16k + 15), and a
// trace sees the rows from the one it starts on to the end of its band. An area with a hole
// has an outline that never meets the hole, and the fill would cover it; cut by the band's
// last row, the area's part in the band is traced along that row, through any hole the row
// crosses. Only an island that lies within a band clear of every traced outline is filled
// over. Each band costs its first and last rows within an area. The grid belongs to the
// image, so a region resumed at a band's first row is cut as before, and a band's pixels
// depend on nothing outside it: the bands are traced in any order, on any thread.
constexpr int TRACE_ROWS = 16;

struct Band {
  int top, bottom;
};

std::vector<Band> region_bands(const ScanState& ss) {
  std::vector<Band> bands;
  for (int top = ss.iy_start; top <= ss.iy_stop;) {
    const int bottom = std::min(ss.iy_stop, top - top % TRACE_ROWS + TRACE_ROWS - 1);
    bands.push_back(Band{top, bottom});
    top = bottom + 1;
  }
  return bands;
}

// A run of one colour that a band fills, kept between fills of the same colour.
struct TraceFill {
  std::vector<uint8_t> buffer;
  int color = -1;
  int length = 0;
};

// Fills the run of uncalculated pixels left of (x, y), up to the next calculated pixel.
void fill_left_of(const ImageCalc& ic, ScanState& ss, TraceFill& b, int x, int y, int k, int fill) {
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
int walk_outline(const ImageCalc& ic, PixelWorker& wk, TraceFill& buffer, int c, int r, int bottom,
                 int k, bool counting, int fill) {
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
        fill_left_of(ic, ss, buffer, px, py, k, fill);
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

// The band's rows across the region as they were before it was traced: an interrupted band is
// put back, so that tracing it again gives what tracing it once gives.
class SavedBand {
 public:
  SavedBand(ScanState& ss, const Band& band)
      : ss_(ss), band_(band), width_(static_cast<size_t>(ss.xx_stop - ss.xx_start + 1)) {
    pixels_.resize(width_ * static_cast<size_t>(band.bottom - band.top + 1));
    for (int y = band.top; y <= band.bottom; ++y)
      ss.screen->read_row(y, ss.xx_start, ss.xx_stop, row(y));
  }
  void put_back() {
    for (int y = band_.top; y <= band_.bottom; ++y)
      ss_.screen->write_row(y, ss_.xx_start, ss_.xx_stop, row(y));
  }

 private:
  uint8_t* row(int y) { return pixels_.data() + width_ * static_cast<size_t>(y - band_.top); }

  ScanState& ss_;
  Band band_;
  size_t width_;
  std::vector<uint8_t> pixels_;
};

// Traces one band with the worker; false when the stop flag cut it short (the band then shows
// what it showed before). `progress` (when given) follows the row being traced.
bool trace_band(const ImageCalc& ic, PixelWorker& wk, const Band& band, int* progress) {
  ScanState& ss = wk.scan;
  const ImageDescription& d = ic.desc;
  DisplayDriver& screen = *ss.screen;
  SavedBand saved(ss, band);
  TraceFill buffer;
  buffer.buffer.resize(static_cast<size_t>(std::max(ss.ix_stop - ss.ix_start + 1, 1)));
  for (int r = band.top; r <= band.bottom; ++r) {
    if (progress != nullptr) *progress = r;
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
        result = walk_outline(ic, wk, buffer, c, r, band.bottom, k, true, fill);
        if (result >= 4) result = walk_outline(ic, wk, buffer, c, r, band.bottom, k, false, fill);
        previous = 0;
        wk.pixel.periodicity_reset = true;
      }
      if (result == INTERRUPTED) {
        saved.put_back();
        return false;
      }
    }
  }
  return true;
}

// Puts the region from the band starting at row `top` back on the work list.
int resume_at(ScanState& ss, int top) {
  // With x symmetry the region's end moves up with its start, so the rows still to be traced
  // keep their mirror partners.
  if (ss.yy_stop != ss.iy_stop) ss.iy_stop = ss.yy_stop - (top - ss.yy_start);
  add_work_item(ss, ss.xx_start, ss.xx_stop, ss.xx_start, top, ss.iy_stop, top, 0, ss.work_sym);
  return -1;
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
  const std::vector<Band> bands = region_bands(ss);
  if (bands.empty()) return 0;
  if (ThreadPool* pool = scan_pool(ic, ss)) {
    // The threads poll only between bands: a stop that came before is taken before every
    // thread is given a band.
    if (poll_stop(ss)) return resume_at(ss, bands.front().top);
    const std::vector<uint8_t> done = run_pieces(
        *pool, wk, static_cast<int>(bands.size()),
        [&](int piece, PixelWorker& w) {
          return trace_band(ic, w, bands[static_cast<size_t>(piece)], nullptr);
        },
        nullptr,
        [&](int started) {
          ss.cur_row = bands[static_cast<size_t>(std::max(started - 1, 0))].top;
        });
    // The region resumes at the first band not completed; the completed bands after it are
    // done and are passed over.
    for (size_t i = 0; i < bands.size(); ++i)
      if (!done[i]) return resume_at(ss, bands[i].top);
    ss.cur_row = ss.iy_stop;
    return 0;
  }
  for (size_t i = 0; i < bands.size(); ++i) {
    if (!trace_band(ic, wk, bands[i], &ss.cur_row)) return resume_at(ss, bands[i].top);
    if (i + 1 < bands.size() && poll_stop(ss)) return resume_at(ss, bands[i + 1].top);
  }
  return 0;
}

}  // namespace kal
