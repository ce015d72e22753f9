// Solid guessing: a region is drawn coarse to fine on a grid of square blocks; a point is
// computed only where the colours around it disagree, and uniform blocks are filled.
#include <algorithm>
#include <array>
#include <cstring>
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

constexpr int DEBUG_GUESS_PAST_EDGES = 472;

int round_down(int v, int step) {
  return v - v % step;
}

int read(ScanState& ss, int x, int y) {
  return ss.screen->read_pixel(x, y);
}

// Computes the pixel at (x, y); -1 when a key interrupted it.
int compute(const ImageCalc& ic, PixelWorker& wk, int x, int y) {
  ScanState& ss = wk.scan;
  wk.pixel.col = x;
  wk.pixel.row = y;
  ++ss.pixels_computed;
  return ic.hooks.pixel_routine(ic, wk);
}

// The corners of one block row: every max_block-th column of row y.
int compute_corner_row(const ImageCalc& ic, PixelWorker& wk, int y) {
  ScanState& ss = wk.scan;
  GuessState& gs = ss.buffers.guess;
  wk.pixel.periodicity_reset = true;
  for (int x = ss.ix_start; x <= ss.ix_stop; x += gs.max_block) {
    if (compute(ic, wk, x, y) == -1) return -1;
    wk.pixel.periodicity_reset = false;
  }
  return 0;
}

// Fills the half-block square whose top-left corner is (x, y) except that corner, which is
// drawn already. In the first pass the upper and lower half-block rows go to the row buffers,
// which are written whole when the block row is done.
void fill_block(const ImageCalc& ic, ScanState& ss, int buffer_row, int x, int y, int color) {
  GuessState& gs = ss.buffers.guess;
  if (y > ss.iy_stop) return;
  int x_end = std::min(x + gs.half_block, ss.ix_stop + 1);
  int y_end = std::min(y + gs.half_block, ss.iy_stop + 1);
  if (buffer_row >= 0 && !gs.guess_plot) {
    for (int i = std::max(x, 0); i < x_end; ++i)
      gs.row_buffer[static_cast<size_t>(buffer_row)][static_cast<size_t>(i)] =
          static_cast<uint8_t>(color);
    // Columns left of the region are not covered by the row write.
    if (x >= ss.xx_start) return;
  }
  for (int j = y; j < y_end; ++j)
    for (int i = x; i < x_end; ++i)
      if (i != x || j != y) ss.plot_pixel(ic, ss, i, j, color);
}

void write_buffered_row(ScanState& ss, int row, int buffer) {
  GuessState& gs = ss.buffers.guess;
  if (row > ss.iy_stop) return;
  ss.screen->write_row(row, ss.xx_start, ss.ix_stop,
                       gs.row_buffer[static_cast<size_t>(buffer)].data() + ss.xx_start);
}

void write_mirrored_row(const ImageCalc& ic, ScanState& ss, int row, int buffer) {
  GuessState& gs = ss.buffers.guess;
  int mirror = ss.yy_start + ss.yy_stop - row;
  if (row > ss.iy_stop || mirror <= ss.iy_stop || mirror >= ic.state.y_dots) return;
  ss.screen->write_row(mirror, ss.xx_start, ss.ix_stop,
                       gs.row_buffer[static_cast<size_t>(buffer)].data() + ss.xx_start);
}

// Writes the block row from the row buffers (and its mirror image); -1 when a key waits.
int write_block_row(const ImageCalc& ic, ScanState& ss, int y) {
  GuessState& gs = ss.buffers.guess;
  const int h = gs.half_block;
  for (int i = 0; i < h; ++i) {
    write_buffered_row(ss, y + i, 0);
    write_buffered_row(ss, y + h + i, 1);
    if (poll_stop(ss)) return -1;
  }
  if (ss.plot_pixel != plot_x_mirror && ss.plot_pixel != plot_origin) return 0;
  if (ss.plot_pixel == plot_origin)
    for (auto& buffer : gs.row_buffer)
      std::reverse(buffer.begin() + ss.xx_start, buffer.begin() + ss.ix_stop + 1);
  for (int i = 0; i < h; ++i) {
    write_mirrored_row(ic, ss, y + i, 0);
    write_mirrored_row(ic, ss, y + h + i, 1);
    if (poll_stop(ss)) return -1;
  }
  return 0;
}

enum class Point { Guessed, Computed, OffEdge };

// One row of blocks of size `block` whose top edge is row y; -1 when interrupted.
int guess_row(const ImageCalc& ic, PixelWorker& wk, bool first_pass, int y, int block) {
  ScanState& ss = wk.scan;
  GuessState& gs = ss.buffers.guess;
  const int h = gs.half_block = block / 2;
  const int mb = gs.max_block;
  uint16_t(*map)[GUESS_MAP_COLS] = gs.block_map[first_pass ? 1 : 0];
  const int map_row = (y / mb) / 16 + 1;
  const uint16_t bit = static_cast<uint16_t>(1u << ((y / mb) % 16));
  int map_col = ss.ix_start / mb;
  const int above = y == 0 ? 0 : y - h;

  int c22 = read(ss, ss.ix_start, y);
  int c12 = c22, c13 = c22;
  int c24 = y + block <= ss.iy_stop ? read(ss, ss.ix_start, y + block) : (gs.below_edge ? c22 : -1);
  int c21 = read(ss, ss.ix_start, above), c31 = c21;
  int c11 = -1;
  int c41 = 0, c42 = 0, c44 = 0;
  bool guess12 = false, guess13 = false;

  for (int x = ss.ix_start; x <= ss.ix_stop; x += block) {
    if (x % mb == 0) {
      ++map_col;
      if (!first_pass && (map[map_row][map_col] & bit) == 0) {
        // Neither this block nor a neighbour was busy in the first pass.
        x += mb - block;
        c12 = c24 = c21 = c31 = c11 = c13 = c22;
        guess12 = guess13 = false;
        continue;
      }
    }
    if (first_pass) fill_block(ic, ss, 0, x, y, c22);

    // Gather the known colours around the block.
    if (x + h > ss.ix_stop) {
      if (!gs.right_edge) c31 = -1;
    } else if (y > 0) {
      c31 = read(ss, x + h, y - h);
    }
    if (x + block <= ss.ix_stop) {
      if (y + block <= ss.iy_stop) c44 = read(ss, x + block, y + block);
      c41 = read(ss, x + block, above);
      c42 = read(ss, x + block, y);
    } else if (!gs.right_edge) {
      c44 = c42 = c41 = -1;
    }
    if (y + block > ss.iy_stop) c44 = gs.below_edge ? c42 : -1;

    // Guess the three new points, then compute those whose neighbours disagree.
    int c32 = c22, c23 = c22, c33 = c22;
    Point s32 = Point::Guessed, s23 = Point::Guessed, s33 = Point::Guessed;
    bool unknown = false;
    if (y + h > ss.iy_stop) {
      if (!gs.below_edge) c23 = -1, unknown = true;
      s23 = s33 = Point::OffEdge;
      guess13 = false;
    }
    if (x + h > ss.ix_stop) {
      if (!gs.right_edge) c32 = -1, unknown = true;
      s32 = s33 = Point::OffEdge;
    }
    if (unknown) c33 = -1;

    bool computed_any = false;
    for (;;) {
      if (s33 == Point::Guessed &&
          !(c44 == c33 && c42 == c33 && c24 == c33 && c32 == c33 && c23 == c33)) {
        if ((c33 = compute(ic, wk, x + h, y + h)) == -1) return -1;
        s33 = Point::Computed;
      } else if (s32 == Point::Guessed && !(c33 == c32 && c42 == c32 && c31 == c32 && c21 == c32 &&
                                            c41 == c32 && c23 == c32)) {
        if ((c32 = compute(ic, wk, x + h, y)) == -1) return -1;
        s32 = Point::Computed;
      } else if (s23 == Point::Guessed &&
                 !(c33 == c23 && c24 == c23 && c13 == c23 && c12 == c23 && c32 == c23)) {
        if ((c23 = compute(ic, wk, x, y + h)) == -1) return -1;
        s23 = Point::Computed;
      } else {
        break;
      }
      computed_any = true;
    }
    if (first_pass && computed_any) map[map_row][map_col] |= bit;

    if (h > 1) {
      if (first_pass) {
        if (gs.guess_plot) {
          if (s23 == Point::Guessed) ss.plot_pixel(ic, ss, x, y + h, c23);
          if (s32 == Point::Guessed) ss.plot_pixel(ic, ss, x + h, y, c32);
          if (s33 == Point::Guessed) ss.plot_pixel(ic, ss, x + h, y + h, c33);
        }
        fill_block(ic, ss, 1, x, y + h, c23);
        fill_block(ic, ss, 0, x + h, y, c32);
        fill_block(ic, ss, 1, x + h, y + h, c33);
      } else {
        if (c23 != c22) fill_block(ic, ss, -1, x, y + h, c23);
        if (c32 != c22) fill_block(ic, ss, -1, x + h, y, c32);
        if (c33 != c22) fill_block(ic, ss, -1, x + h, y + h, c33);
      }
    }

    // Correct earlier guesses whose lower or right neighbours turned out different.
    const int c31_before = c31;
    auto equal_at = [&](int px, int py, int color) { return read(ss, px, py) == color; };
    if ((c12 != c22 || c32 != c22) && c21 == c22 && c31 == c21 && c11 == c21 && y > 0 &&
        (x == ss.ix_start || equal_at(x - h, y - block, c21)) &&
        (x + h > ss.ix_stop || equal_at(x + h, y - block, c21)) && equal_at(x, y - block, c21)) {
      int c = compute(ic, wk, x, y - h);
      if (c == -1) return -1;
      if (c != c22 && h > 1) fill_block(ic, ss, -1, x, y - h, c);
    }
    if (c32 != c22 && c31 == c22 && c42 == c31 && c21 == c31 && c41 == c31 && y > 0 &&
        x + h <= ss.ix_stop && equal_at(x + h, y - block, c31) &&
        (x + block > ss.ix_stop || equal_at(x + block, y - block, c31)) &&
        equal_at(x, y - block, c31)) {
      int c = compute(ic, wk, x + h, y - h);
      if (c == -1) return -1;
      if (c != c22 && h > 1) fill_block(ic, ss, -1, x + h, y - h, c);
    }
    if (c23 != c22) {
      // The points to the left lie in this block row: in the first pass their squares are
      // still in the row buffers, which must learn the computed colour, else the row write
      // would put the guess back.
      const bool buffered = first_pass && !gs.guess_plot;
      if (guess12) {
        int c = compute(ic, wk, x - h, y);
        if (c == -1) return -1;
        if (buffered)
          fill_block(ic, ss, 0, x - h, y, c);
        else if (c != c22 && h > 1)
          fill_block(ic, ss, -1, x - h, y, c);
      }
      if (guess13) {
        int c = compute(ic, wk, x - h, y + h);
        if (c == -1) return -1;
        if (buffered)
          fill_block(ic, ss, 1, x - h, y + h, c);
        else if (c != c22 && h > 1)
          fill_block(ic, ss, -1, x - h, y + h, c);
      }
    }

    // Move on to the next block.
    c11 = c31_before;
    c22 = c42;
    c24 = c44;
    c13 = c33;
    c12 = c32;
    c21 = c31 = c41;
    guess12 = s32 != Point::Computed;
    guess13 = s33 != Point::Computed;
  }
  if (first_pass && !gs.guess_plot) return write_block_row(ic, ss, y);
  return 0;
}

// guess_row, undone when it is interrupted. A block row changes its own rows and, through its
// corrections, the half-block rows above it.
int guess_row_or_undo(const ImageCalc& ic, PixelWorker& wk, bool first_pass, int y, int block) {
  ScanState& ss = wk.scan;
  GuessState& gs = ss.buffers.guess;
  const int first_row = std::max(y - block / 2, 0);
  const int last_row = std::min(y + block - 1, ss.iy_stop);
  const int width = ss.ix_stop - ss.ix_start + 1;
  gs.saved_rows.resize(static_cast<size_t>(std::max(last_row - first_row + 1, 0) * width));
  for (int r = first_row; r <= last_row; ++r)
    ss.screen->read_row(r, ss.ix_start, ss.ix_stop,
                        gs.saved_rows.data() + static_cast<size_t>((r - first_row) * width));
  if (guess_row(ic, wk, first_pass, y, block) == 0) return 0;
  for (int r = first_row; r <= last_row; ++r)
    ss.screen->write_row(r, ss.ix_start, ss.ix_stop,
                         gs.saved_rows.data() + static_cast<size_t>((r - first_row) * width));
  return -1;
}

// After the first pass: a block is refined when it or one of its eight neighbours was busy.
void derive_refine_map(ScanState& ss) {
  GuessState& gs = ss.buffers.guess;
  const int mb = gs.max_block;
  auto& busy = gs.block_map[1];
  auto& refine = gs.block_map[0];
  const int nx = std::min((ss.ix_stop + mb) / mb + 1, GUESS_MAP_COLS - 1);
  const int ny = std::min(((ss.iy_stop + mb) / mb + 15) / 16 + 1, GUESS_MAP_ROWS - 1);
  if (!gs.right_edge)
    for (int r = 0; r <= ny; ++r) busy[r][nx] = 0xFFFF;
  if (!gs.below_edge) {
    const int r = (ss.iy_stop + mb) / mb + 1;
    const int word = std::min(r / 16 + 1, GUESS_MAP_ROWS - 1);
    for (int c = 0; c <= nx; ++c) busy[word][c] |= static_cast<uint16_t>(1u << (r % 16));
  }
  std::memset(refine, 0, sizeof refine);
  for (int r = 1; r < ny; ++r)
    for (int c = 1; c < nx; ++c) {
      unsigned v = 0;
      for (int dc = -1; dc <= 1; ++dc) {
        unsigned w = busy[r][c + dc];
        unsigned up = busy[r - 1][c + dc] >> 15;           // the row above bit 0
        unsigned down = (busy[r + 1][c + dc] & 1u) << 15;  // the row below bit 15
        v |= w | (w << 1) | up | (w >> 1) | down;
      }
      refine[r][c] = static_cast<uint16_t>(v);
    }
}

bool maps_belong_to_this_region(ScanState& ss) {
  GuessState& gs = ss.buffers.guess;
  return gs.map_serial == ss.image_serial && gs.map_region[0] == ss.xx_start &&
         gs.map_region[1] == ss.xx_stop && gs.map_region[2] == ss.yy_start &&
         gs.map_region[3] == ss.yy_stop;
}

void claim_maps(ScanState& ss) {
  GuessState& gs = ss.buffers.guess;
  gs.map_serial = ss.image_serial;
  gs.map_region[0] = ss.xx_start, gs.map_region[1] = ss.xx_stop;
  gs.map_region[2] = ss.yy_start, gs.map_region[3] = ss.yy_stop;
}

void put_region_back(ScanState& ss, int begin_row, int pass) {
  add_work_item(ss, ss.xx_start, ss.xx_stop, ss.xx_start, ss.yy_start, ss.yy_stop, begin_row, pass,
                ss.work_sym);
}

}  // namespace

int block_size(const ImageCalc& ic) {
  int b = 4;
  for (int t = 300; t <= ic.state.y_dots; t *= 2) b *= 2;
  while (200 * b < ic.state.x_dots || 80 * b < ic.state.y_dots) b *= 2;
  return b;
}

int solid_guess(const ImageCalc& ic, PixelWorker& wk) {
  ScanState& ss = wk.scan;
  GuessState& gs = ss.buffers.guess;
  keep_begin_in_region(ss);
  const PlotFn plot = ss.plot_pixel;
  gs.guess_plot = plot != plot_plain && plot != plot_x_mirror && plot != plot_origin;
  gs.below_edge = gs.right_edge = false;
  if (run_settings.debug_flag == DEBUG_GUESS_PAST_EDGES) {
    gs.below_edge =
        plot == plot_x_mirror || (plot == plot_plain && ss.iy_stop + 1 == ic.state.y_dots);
    gs.right_edge = plot == plot_origin || ((plot == plot_plain || plot == plot_x_mirror) &&
                                            ss.ix_stop + 1 == ic.state.x_dots);
  }
  const int mb = gs.max_block = block_size(ic);
  ss.total_passes = 0;
  for (int b = mb; b > 1; b /= 2) ++ss.total_passes;
  ss.total_passes = std::max(ss.total_passes, 1);
  ss.ix_start = round_down(ss.ix_start, mb);
  ss.iy_start = round_down(ss.yy_begin, mb);
  ss.scan_kind = SCAN_GUESSING;

  const bool resuming_later_pass = ss.work_pass != 0 && ss.yy_begin > ss.yy_start;
  const bool own_maps = maps_belong_to_this_region(ss);
  if (!own_maps) gs.map_valid[0] = gs.map_valid[1] = false;
  claim_maps(ss);
  if (ss.work_pass == 0) {
    // The first pass.
    ss.cur_pass = 1;
    if (ss.yy_start < ss.iy_start) {
      // Resumed inside the region: without its first-pass map every block is busy.
      if (!gs.map_valid[1]) std::memset(gs.block_map[1], 0xFF, sizeof gs.block_map[1]);
    } else {
      std::memset(gs.block_map[1], 0, sizeof gs.block_map[1]);
      gs.map_valid[1] = true;
      ss.cur_row = 0;
      wk.pixel.row = ss.iy_start;
      if (compute_corner_row(ic, wk, ss.iy_start) == -1) {
        add_work_item(ss, ss.xx_start, ss.xx_stop, ss.xx_begin, ss.yy_start, ss.yy_stop,
                      ss.yy_begin, 0, ss.work_sym);
        return 0;
      }
    }
    gs.half_block = mb / 2;
    for (int y = ss.iy_start; y <= ss.iy_stop; y += mb) {
      ss.cur_row = y;
      if ((y + mb <= ss.iy_stop && compute_corner_row(ic, wk, y + mb) == -1) ||
          guess_row_or_undo(ic, wk, true, y, mb) == -1) {
        put_region_back(ss, std::max(y, ss.yy_start), 0);
        return 0;
      }
    }
    if (ss.num_work_list > 0) {
      // Every region gets its first pass before any region is refined.
      put_region_back(ss, ss.yy_start, 1);
      return 0;
    }
    ss.work_pass = 1;
    ss.iy_start = round_down(ss.yy_start, mb);
    derive_refine_map(ss);
    gs.map_valid[0] = true;
  } else if (!gs.map_valid[0]) {
    std::memset(gs.block_map[0], 0xFF, sizeof gs.block_map[0]);
  }

  // The later passes, each with half the block size of the one before. A pass resumed inside
  // the region goes on at the block row where it stopped: the rows before it are done, and
  // doing them again (with their neighbours since refined) could decide differently.
  if (ss.three_pass) return 0;
  int block = mb >> (ss.work_pass - 1);
  int resume_row = resuming_later_pass ? ss.yy_begin : ss.iy_start;
  for (;;) {
    block /= 2;
    if (block < 2) return 0;
    if (ic.desc.stop_pass > 0 && ss.work_pass >= ic.desc.stop_pass) return 0;
    ss.cur_pass = ss.work_pass + 1;
    const int first_row = std::max(ss.iy_start, round_down(resume_row, block));
    resume_row = ss.iy_start;
    for (int y = first_row; y <= ss.iy_stop; y += block) {
      ss.cur_row = y;
      if (guess_row_or_undo(ic, wk, false, y, block) == -1) {
        put_region_back(ss, std::max(y, ss.yy_start), ss.work_pass);
        return 0;
      }
    }
    ++ss.work_pass;
    if (ss.num_work_list > 0 && block > 2) {
      put_region_back(ss, ss.yy_start, ss.work_pass);
      return 0;
    }
    ss.iy_start = round_down(ss.yy_start, mb);
    resume_row = ss.iy_start;
  }
}

}  // namespace kal
