// Tesseral: the border of the region is computed, then rectangles whose border is not of one
// colour are split in two, recursively; a rectangle whose border and middle line agree is
// filled.
#include <algorithm>
#include <array>
#include <vector>

#include "core/image_calc.h"
#include "core/image_description.h"
#include "core/image_state.h"
#include "core/keyboard.h"
#include "core/pixel_worker.h"
#include "engine/calc.h"
#include "engine/scans.h"
#include "video/display.h"

namespace kal {

namespace {

// Side colours: a colour, or one of these.
constexpr int MIXED = -1;    // the side is not of one colour
constexpr int UNKNOWN = -2;  // read it back from the display
constexpr int STOPPED = -3;  // a key interrupted the computation
constexpr int NOTHING = -4;  // an empty line: no pixel to agree or disagree

struct TessBox {
  int16_t x1, x2, y1, y2;
  int16_t top, bottom, left, right;
};

// The common colour of a list of colours, built up one at a time.
int merge(int common, int color) {
  if (common == NOTHING) return color;
  return common == color ? common : MIXED;
}

// Both sides agree when equal, or when either has no pixels.
bool agrees(int side, int k) {
  return side == k || side == NOTHING;
}

int compute_at(const ImageCalc& ic, PixelWorker& wk, int x, int y, bool first) {
  wk.pixel.col = x;
  wk.pixel.row = y;
  wk.pixel.periodicity_reset = first;
  ++wk.pixels_computed;
  int c = ic.hooks.pixel_routine(ic, wk);
  wk.pixel.periodicity_reset = false;
  return c;
}

int calc_line_row(const ImageCalc& ic, PixelWorker& wk, int x1, int x2, int y) {
  int common = NOTHING;
  for (int x = x1; x <= x2; ++x) {
    int c = compute_at(ic, wk, x, y, x == x1);
    if (c < 0) return STOPPED;
    common = merge(common, c);
  }
  return common;
}

int calc_line_col(const ImageCalc& ic, PixelWorker& wk, int x, int y1, int y2) {
  int common = NOTHING;
  for (int y = y1; y <= y2; ++y) {
    int c = compute_at(ic, wk, x, y, y == y1);
    if (c < 0) return STOPPED;
    common = merge(common, c);
  }
  return common;
}

int read_line_row(ScanState& ss, int x1, int x2, int y) {
  DisplayDriver& screen = *ss.screen;
  int common = screen.read_pixel(x1, y);
  for (int x = x2; x > x1; --x)
    if (screen.read_pixel(x, y) != common) return MIXED;
  return common;
}

// The column without its corners, which belong to the rows.
int read_line_col(ScanState& ss, int x, int y1, int y2) {
  DisplayDriver& screen = *ss.screen;
  int common = NOTHING;
  for (int y = y1 + 1; y < y2; ++y) {
    common = merge(common, screen.read_pixel(x, y));
    if (common == MIXED) return MIXED;
  }
  return common;
}

bool is_wide(const TessBox& b) {
  return b.y2 - b.y1 < b.x2 - b.x1;
}

// Fills the inside of a box of one colour, with `row` as the row buffer; false when a key
// interrupted it.
bool fill_box(const ImageCalc& ic, ScanState& ss, const TessBox& b, int k,
              std::vector<uint8_t>& row) {
  const int fill = ic.desc.fill_color;
  if (fill == 0) return true;  // the inside stays uncalculated, showing the subdivision
  const int color = fill > 0 ? fill % std::max(ic.state.num_colors, 1) : k;
  const int x1 = b.x1 + 1, x2 = b.x2 - 1;
  if (x2 < x1 || b.y2 - b.y1 < 2) return true;
  if (!ss.buffers.tesseral_guess_plot && x2 > x1) {
    if (row.size() < static_cast<size_t>(x2 - x1 + 1)) row.resize(static_cast<size_t>(x2 - x1 + 1));
    std::fill(row.begin(), row.begin() + (x2 - x1 + 1), static_cast<uint8_t>(color));
    int rows = 0;
    for (int y = b.y1 + 1; y < b.y2; ++y) {
      ss.screen->write_row(y, x1, x2, row.data());
      int mirror = ss.yy_start + ss.yy_stop - y;
      if (ss.plot_pixel == plot_x_mirror && mirror > ss.iy_stop && mirror < ic.state.y_dots)
        ss.screen->write_row(mirror, x1, x2, row.data());
      if (++rows % 26 == 0 && poll_stop(ss)) return false;
    }
    return true;
  }
  int count = 0;
  for (int x = x1; x <= x2; ++x)
    for (int y = b.y1 + 1; y < b.y2; ++y) {
      ss.plot_pixel(ic, ss, x, y, color);
      if (++count % 501 == 0 && poll_stop(ss)) return false;
    }
  return true;
}

// Rebuilds the stack of boxes still to do when the box at the resume position (encoded in
// yy_begin and pass) is on top, computing nothing.
void rebuild_stack(ScanState& ss, std::vector<TessBox>& stack) {
  const uint16_t by = static_cast<uint16_t>(ss.yy_begin), bx = static_cast<uint16_t>(ss.work_pass);
  const int ty = by & 0x0FFF, tx = bx & 0x0FFF;
  const int height_bound = 1 << (by >> 12), width_bound = 1 << (bx >> 12);
  // Each round halves the top box, so this bound is never reached for a valid position.
  for (int round = 0; round < 64; ++round) {
    TessBox& b = stack.back();
    if (b.x2 - b.x1 < 2 && b.y2 - b.y1 < 2) return;
    if (is_wide(b)) {
      if (b.x1 == tx && b.x2 - b.x1 - 2 < width_bound) return;
      int16_t mid = static_cast<int16_t>((b.x1 + b.x2) >> 1);
      if (mid > tx) {
        TessBox left = b;
        left.x2 = mid;
        b.x1 = mid;
        stack.push_back(left);
      } else {
        b.x1 = mid;
      }
    } else {
      if (b.y1 == ty && b.y2 - b.y1 - 2 < height_bound) return;
      int16_t mid = static_cast<int16_t>((b.y1 + b.y2) >> 1);
      if (mid > ty) {
        TessBox upper = b;
        upper.y2 = mid;
        b.y1 = mid;
        stack.push_back(upper);
      } else {
        b.y1 = mid;
      }
    }
  }
}

long area(const TessBox& b) {
  return static_cast<long>(b.x2 - b.x1 + 1) * (b.y2 - b.y1 + 1);
}

// Works the boxes of the stack until it is empty; false when a key interrupted it, the box it
// stopped at on top. With `pieces`, the boxes of at most `piece_area` pixels are not worked but
// put there, in the order the stack would have worked them; their borders are computed, so
// each can be worked later by itself.
bool work_boxes(const ImageCalc& ic, PixelWorker& wk, std::vector<TessBox>& stack,
                std::vector<uint8_t>& row, std::vector<TessBox>* pieces, long piece_area) {
  ScanState& ss = wk.scan;
  auto s16 = [](int v) { return static_cast<int16_t>(v); };
  bool interrupted = false;
  while (!stack.empty() && !interrupted) {
    TessBox& b = stack.back();
    if (pieces != nullptr) {
      ss.cur_row = b.y1;
      if (area(b) <= piece_area) {
        // Small enough to be a piece of work of its own: done later, on any thread.
        pieces->push_back(b);
        stack.pop_back();
        continue;
      }
    }
    if (b.top != MIXED && b.bottom != MIXED && b.left != MIXED && b.right != MIXED) {
      // Read the unknown sides, in order, stopping at the first that disagrees.
      if (b.top == UNKNOWN) b.top = s16(read_line_row(ss, b.x1, b.x2, b.y1));
      int k = b.top;
      if (k >= 0 && b.bottom == UNKNOWN) b.bottom = s16(read_line_row(ss, b.x1, b.x2, b.y2));
      if (k >= 0 && b.bottom == k && b.left == UNKNOWN)
        b.left = s16(read_line_col(ss, b.x1, b.y1, b.y2));
      if (k >= 0 && b.bottom == k && agrees(b.left, k) && b.right == UNKNOWN)
        b.right = s16(read_line_col(ss, b.x2, b.y1, b.y2));
      if (k >= 0 && b.bottom == k && agrees(b.left, k) && agrees(b.right, k)) {
        int middle = is_wide(b) ? calc_line_col(ic, wk, (b.x1 + b.x2) >> 1, b.y1 + 1, b.y2 - 1)
                                : calc_line_row(ic, wk, b.x1 + 1, b.x2 - 1, (b.y1 + b.y2) >> 1);
        if (middle == STOPPED) {
          interrupted = true;
          break;
        }
        if (agrees(middle, k)) {
          if (!fill_box(ic, ss, b, k, row)) {
            interrupted = true;
            break;
          }
          stack.pop_back();
          continue;
        }
      }
    }
    // Split the box at its middle line: a column for a wide box, a row otherwise. The first
    // half goes on top of the stack; mixed sides across the split must be read again.
    const bool wide = is_wide(b);
    int16_t& lo = wide ? b.x1 : b.y1;
    const int16_t hi = wide ? b.x2 : b.y2;
    const int16_t mid = s16((lo + hi) >> 1);
    const int m = wide ? calc_line_col(ic, wk, mid, b.y1 + 1, b.y2 - 1)
                       : calc_line_row(ic, wk, b.x1 + 1, b.x2 - 1, mid);
    if (m == STOPPED) {
      interrupted = true;
      break;
    }
    if (hi - mid <= 1) {
      stack.pop_back();
      continue;
    }
    int16_t& across1 = wide ? b.top : b.left;
    int16_t& across2 = wide ? b.bottom : b.right;
    if (across1 == MIXED) across1 = UNKNOWN;
    if (across2 == MIXED) across2 = UNKNOWN;
    TessBox first = b;
    (wide ? first.x2 : first.y2) = mid;
    (wide ? first.right : first.bottom) = s16(m);
    lo = mid;
    (wide ? b.left : b.top) = s16(m);
    if (mid - (wide ? first.x1 : first.y1) > 1) stack.push_back(first);
  }
  return !interrupted;
}

// The pieces of work are boxes of at most this share of the region, whatever the number of
// threads.
constexpr long PIECES_OF_REGION = 256;

int size_exponent(int extent) {
  int a = 1;
  if (extent - 2 >= 2)
    while ((1 << a) <= extent - 2) ++a;
  return a;
}

}  // namespace

int tesseral_scan(const ImageCalc& ic, PixelWorker& wk) {
  ScanState& ss = wk.scan;
  ss.buffers.tesseral_guess_plot = ss.plot_pixel != plot_plain && ss.plot_pixel != plot_x_mirror;
  auto s16 = [](int v) { return static_cast<int16_t>(v); };
  std::vector<TessBox> stack;
  stack.push_back(TessBox{s16(ss.ix_start), s16(ss.ix_stop), s16(ss.iy_start), s16(ss.iy_stop),
                          UNKNOWN, UNKNOWN, UNKNOWN, UNKNOWN});
  ss.scan_kind = SCAN_TESSERAL;
  if (ss.work_pass == 0) {
    TessBox& b = stack.back();
    b.top = s16(calc_line_row(ic, wk, ss.ix_start, ss.ix_stop, ss.iy_start));
    b.bottom = s16(calc_line_row(ic, wk, ss.ix_start, ss.ix_stop, ss.iy_stop));
    b.left = s16(calc_line_col(ic, wk, ss.ix_start, ss.iy_start + 1, ss.iy_stop - 1));
    b.right = s16(calc_line_col(ic, wk, ss.ix_stop, ss.iy_start + 1, ss.iy_stop - 1));
    if (poll_stop(ss)) {
      add_work_item(ss, ss.xx_start, ss.xx_stop, ss.xx_start, ss.yy_start, ss.yy_stop, ss.yy_start,
                    0, ss.work_sym);
      return -1;
    }
  } else {
    rebuild_stack(ss, stack);
  }

  std::vector<TessBox> pieces;
  ThreadPool* pool = scan_pool(ic, ss);
  const long piece_area = pool != nullptr ? area(stack.front()) / PIECES_OF_REGION : -1;
  bool interrupted = !work_boxes(ic, wk, stack, ss.buffers.fill_row, &pieces, piece_area);
  if (!interrupted && !pieces.empty()) {
    std::vector<std::vector<uint8_t>> rows(pieces.size());
    const std::vector<uint8_t> done = run_pieces(
        *pool, wk, static_cast<int>(pieces.size()),
        [&](int piece, PixelWorker& w) {
          const size_t i = static_cast<size_t>(piece);
          std::vector<TessBox> own{pieces[i]};
          return work_boxes(ic, w, own, rows[i], nullptr, 0);
        },
        nullptr,
        [&](int started) {
          ss.cur_row = pieces[static_cast<size_t>(std::max(started - 1, 0))].y1;
        });
    // The first piece not completed is where the region resumes; the boxes after it are worked
    // again from what the display shows.
    for (size_t i = 0; i < pieces.size() && !interrupted; ++i)
      if (!done[i]) {
        stack.assign(1, pieces[i]);
        interrupted = true;
      }
    if (!interrupted) stack.clear();
  } else if (interrupted && !pieces.empty()) {
    stack.assign(1, pieces.front());
  }
  if (stack.empty()) return 0;
  const TessBox& b = stack.back();
  int a = size_exponent(b.x2 - b.x1), e = size_exponent(b.y2 - b.y1);
  add_work_item(ss, ss.xx_start, ss.xx_stop, ss.xx_start, ss.yy_start, ss.yy_stop, b.y1 + e * 4096,
                b.x1 + a * 4096, ss.work_sym);
  return -1;
}

}  // namespace kal
