// Solid guessing: a region is drawn coarse to fine on a grid of square blocks; a point is
// computed only where the colours around it disagree, and uniform blocks are filled.
#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <vector>

#include "core/image_calc.h"
#include "core/image_description.h"
#include "core/image_state.h"
#include "core/keyboard.h"
#include "core/pixel_worker.h"
#include "engine/calc.h"
#include "engine/scans.h"
#include "types/escape_time.h"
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

// Places the worker at (x, y) with the periodicity check starting at once.
void start_pixel(PixelWorker& wk, int x, int y) {
  wk.pixel.col = x;
  wk.pixel.row = y;
  wk.pixel.periodicity_reset = false;
  wk.orbit.old_iter = 0;
}

// Computes the pixel at (x, y), or draws the colour computed ahead for it; -1 when a key
// interrupted it. Every pixel starts its periodicity check at once, as after a neighbour inside
// the set, so that its colour does not depend on the pixel computed before it: it can be
// computed ahead, on any thread, and the colour found is drawn.
int compute(const ImageCalc& ic, PixelWorker& wk, int x, int y) {
  ++wk.pixels_computed;
  const int ahead = take_ahead(wk.scan, x, y);
  if (ahead >= 0) {
    wk.scan.plot_pixel(ic, wk.scan, x, y, ahead);
    return ahead;
  }
  start_pixel(wk, x, y);
  return ic.hooks.pixel_routine(ic, wk);
}

// The corners of one block row: every max_block-th column of row y.
int compute_corner_row(const ImageCalc& ic, PixelWorker& wk, int y) {
  ScanState& ss = wk.scan;
  GuessState& gs = ss.buffers.guess;
  for (int x = ss.ix_start; x <= ss.ix_stop; x += gs.max_block)
    if (compute(ic, wk, x, y) == -1) return -1;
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

// One row of blocks of size `block` whose top edge is row y, worked from left to right. The
// colours around the block at column x are named cXY on the grid of half-block steps: column
// X = 1, 2, 3, 4 is x - h, x, x + h, x + block, and row Y likewise from y - h to y + block.
// The block's own corner is c22; c32, c23 and c33 are the three points a block adds; columns 1
// and 2 are carried over from the block before.
class BlockRow {
 public:
  BlockRow(const ImageCalc& ic, PixelWorker& wk, bool first_pass, int y, int block)
      : ic_(ic),
        wk_(wk),
        ss_(wk.scan),
        gs_(ss_.buffers.guess),
        first_pass_(first_pass),
        y_(y),
        block_(block),
        h_(gs_.half_block = block / 2),
        mb_(gs_.max_block),
        above_(y == 0 ? 0 : y - h_),
        map_(gs_.block_map[first_pass ? 1 : 0]),
        map_row_((y / mb_) / 16 + 1),
        bit_(static_cast<uint16_t>(1u << ((y / mb_) % 16))),
        map_col_(ss_.ix_start / mb_) {
    c22_ = read(ss_, ss_.ix_start, y);
    c12_ = c13_ = c22_;
    c24_ = y + block <= ss_.iy_stop ? read(ss_, ss_.ix_start, y + block)
                                    : (gs_.below_edge ? c22_ : -1);
    c21_ = c31_ = read(ss_, ss_.ix_start, above_);
  }

  // -1 when interrupted.
  int run() {
    for (int x = ss_.ix_start; x <= ss_.ix_stop; x += block_) {
      if (x % mb_ == 0) {
        ++map_col_;
        if (!refines_block()) {
          assume_quiet_block();
          x += mb_ - block_;
          continue;
        }
      }
      if (first_pass_) fill_block(ic_, ss_, 0, x, y_, c22_);
      read_known_corners(x);
      if (guess_block(x) == -1) return -1;
      fill_guessed_block(x);
      if (correct_row_above(x) == -1 || correct_points_left(x) == -1) return -1;
      next_block();
    }
    if (first_pass_ && !gs_.guess_plot) return write_block_row(ic_, ss_, y_);
    return 0;
  }

 private:
  // The refine decision, made once for each max_block column: the first pass does every
  // block; a later pass only those of the blocks that were busy or beside a busy one.
  bool refines_block() const { return first_pass_ || (map_[map_row_][map_col_] & bit_) != 0; }

  // A block that is not refined counts as one colour, the corner's, on every side.
  void assume_quiet_block() {
    c12_ = c24_ = c21_ = c31_ = c11_ = c13_ = c22_;
    guess12_ = guess13_ = false;
  }

  // Gathers the colours already drawn at the block's right and lower corners and above it.
  void read_known_corners(int x) {
    if (x + h_ > ss_.ix_stop) {
      if (!gs_.right_edge) c31_ = -1;
    } else if (y_ > 0) {
      c31_ = read(ss_, x + h_, y_ - h_);
    }
    if (x + block_ <= ss_.ix_stop) {
      if (y_ + block_ <= ss_.iy_stop) c44_ = read(ss_, x + block_, y_ + block_);
      c41_ = read(ss_, x + block_, above_);
      c42_ = read(ss_, x + block_, y_);
    } else if (!gs_.right_edge) {
      c44_ = c42_ = c41_ = -1;
    }
    if (y_ + block_ > ss_.iy_stop) c44_ = gs_.below_edge ? c42_ : -1;
  }

  // Guesses the three new points as the corner's colour, then computes those whose neighbours
  // disagree until the guesses stand; a block that needed any is marked busy in the first pass.
  int guess_block(int x) {
    c32_ = c23_ = c33_ = c22_;
    s32_ = s23_ = s33_ = Point::Guessed;
    bool unknown = false;
    if (y_ + h_ > ss_.iy_stop) {
      if (!gs_.below_edge) c23_ = -1, unknown = true;
      s23_ = s33_ = Point::OffEdge;
      guess13_ = false;
    }
    if (x + h_ > ss_.ix_stop) {
      if (!gs_.right_edge) c32_ = -1, unknown = true;
      s32_ = s33_ = Point::OffEdge;
    }
    if (unknown) c33_ = -1;

    bool computed_any = false;
    for (;;) {
      if (s33_ == Point::Guessed &&
          !(c44_ == c33_ && c42_ == c33_ && c24_ == c33_ && c32_ == c33_ && c23_ == c33_)) {
        if ((c33_ = point(x + h_, y_ + h_)) == -1) return -1;
        s33_ = Point::Computed;
      } else if (s32_ == Point::Guessed && !(c33_ == c32_ && c42_ == c32_ && c31_ == c32_ &&
                                             c21_ == c32_ && c41_ == c32_ && c23_ == c32_)) {
        if ((c32_ = point(x + h_, y_)) == -1) return -1;
        s32_ = Point::Computed;
      } else if (s23_ == Point::Guessed &&
                 !(c33_ == c23_ && c24_ == c23_ && c13_ == c23_ && c12_ == c23_ && c32_ == c23_)) {
        if ((c23_ = point(x, y_ + h_)) == -1) return -1;
        s23_ = Point::Computed;
      } else {
        break;
      }
      computed_any = true;
    }
    if (first_pass_ && computed_any) map_[map_row_][map_col_] |= bit_;
    return 0;
  }

  // Fills the three half-block squares of the new points. The first pass fills all of them
  // (into the row buffers unless the plot operation guesses); a later pass only those that
  // differ from the corner, whose colour the squares have already.
  void fill_guessed_block(int x) {
    if (h_ <= 1) return;
    if (!first_pass_) {
      if (c23_ != c22_) fill_block(ic_, ss_, -1, x, y_ + h_, c23_);
      if (c32_ != c22_) fill_block(ic_, ss_, -1, x + h_, y_, c32_);
      if (c33_ != c22_) fill_block(ic_, ss_, -1, x + h_, y_ + h_, c33_);
      return;
    }
    if (gs_.guess_plot) {
      if (s23_ == Point::Guessed) ss_.plot_pixel(ic_, ss_, x, y_ + h_, c23_);
      if (s32_ == Point::Guessed) ss_.plot_pixel(ic_, ss_, x + h_, y_, c32_);
      if (s33_ == Point::Guessed) ss_.plot_pixel(ic_, ss_, x + h_, y_ + h_, c33_);
    }
    fill_block(ic_, ss_, 1, x, y_ + h_, c23_);
    fill_block(ic_, ss_, 0, x + h_, y_, c32_);
    fill_block(ic_, ss_, 1, x + h_, y_ + h_, c33_);
  }

  // The guesses of the block row above, at (x, y - h) and (x + h, y - h), are computed after
  // all when the points below them turned out different from the uniform colour around them.
  int correct_row_above(int x) {
    if (y_ == 0) return 0;
    if ((c12_ != c22_ || c32_ != c22_) && c21_ == c22_ && c31_ == c21_ && c11_ == c21_ &&
        (x == ss_.ix_start || reads(x - h_, y_ - block_, c21_)) &&
        (x + h_ > ss_.ix_stop || reads(x + h_, y_ - block_, c21_)) && reads(x, y_ - block_, c21_)) {
      if (recompute(x, y_ - h_, -1) == -1) return -1;
    }
    if (c32_ != c22_ && c31_ == c22_ && c42_ == c31_ && c21_ == c31_ && c41_ == c31_ &&
        x + h_ <= ss_.ix_stop && reads(x + h_, y_ - block_, c31_) &&
        (x + block_ > ss_.ix_stop || reads(x + block_, y_ - block_, c31_)) &&
        reads(x, y_ - block_, c31_)) {
      if (recompute(x + h_, y_ - h_, -1) == -1) return -1;
    }
    return 0;
  }

  // The guesses of the block before, at (x - h, y) and (x - h, y + h), are computed after all
  // when the point below the corner turned out different. They lie in this block row: in the
  // first pass their squares are still in the row buffers, which must learn the computed
  // colour, else the row write would put the guess back.
  int correct_points_left(int x) {
    if (c23_ == c22_) return 0;
    const bool buffered = first_pass_ && !gs_.guess_plot;
    if (guess12_ && recompute(x - h_, y_, buffered ? 0 : -1) == -1) return -1;
    if (guess13_ && recompute(x - h_, y_ + h_, buffered ? 1 : -1) == -1) return -1;
    return 0;
  }

  // Computes a guessed point and fills its square: into row buffer `buffer_row` when it is
  // not negative, else on the screen when the colour differs from the corner's.
  int recompute(int px, int py, int buffer_row) {
    const int c = point(px, py);
    if (c == -1) return -1;
    if (buffer_row >= 0)
      fill_block(ic_, ss_, buffer_row, px, py, c);
    else if (c != c22_ && h_ > 1)
      fill_block(ic_, ss_, -1, px, py, c);
    return 0;
  }

  bool reads(int px, int py, int color) const { return read(ss_, px, py) == color; }

  int point(int px, int py) { return compute(ic_, wk_, px, py); }

  // Moves the window one block to the right.
  void next_block() {
    c11_ = c31_;
    c22_ = c42_;
    c24_ = c44_;
    c13_ = c33_;
    c12_ = c32_;
    c21_ = c31_ = c41_;
    guess12_ = s32_ != Point::Computed;
    guess13_ = s33_ != Point::Computed;
  }

  const ImageCalc& ic_;
  PixelWorker& wk_;
  ScanState& ss_;
  GuessState& gs_;
  const bool first_pass_;
  const int y_, block_, h_, mb_;
  const int above_;  // the row above the block row (row 0 for the top row)
  // The busy map of the first pass, or the refine map of a later one, and this row's place.
  uint16_t (*const map_)[GUESS_MAP_COLS];
  const int map_row_;
  const uint16_t bit_;
  int map_col_;

  int c11_ = -1, c12_ = 0, c13_ = 0;
  int c21_ = 0, c22_ = 0, c23_ = 0, c24_ = 0;
  int c31_ = 0, c32_ = 0, c33_ = 0;
  int c41_ = 0, c42_ = 0, c44_ = 0;
  Point s23_ = Point::Guessed, s32_ = Point::Guessed, s33_ = Point::Guessed;
  // The block before guessed its right-hand points (c32 and c33, now c12 and c13).
  bool guess12_ = false, guess13_ = false;
};

// The rows a block row may change: its own and, through its corrections, the half-block rows
// above it. They are kept before the row is worked and put back when it is interrupted.
struct ChangedRows {
  ChangedRows(const ScanState& ss, int y, int block)
      : first(std::max(y - block / 2, 0)),
        last(std::min(y + block - 1, ss.iy_stop)),
        width(ss.ix_stop - ss.ix_start + 1) {}

  uint8_t* row_in(std::vector<uint8_t>& saved, int r) const {
    return saved.data() + static_cast<size_t>((r - first) * width);
  }

  void save(ScanState& ss) const {
    std::vector<uint8_t>& saved = ss.buffers.guess.saved_rows;
    saved.resize(static_cast<size_t>(std::max(last - first + 1, 0) * width));
    for (int r = first; r <= last; ++r)
      ss.screen->read_row(r, ss.ix_start, ss.ix_stop, row_in(saved, r));
  }

  void restore(ScanState& ss) const {
    std::vector<uint8_t>& saved = ss.buffers.guess.saved_rows;
    for (int r = first; r <= last; ++r)
      ss.screen->write_row(r, ss.ix_start, ss.ix_stop, row_in(saved, r));
  }

  const int first, last, width;
};

// One block row, undone when it is interrupted (after `before_undo`); -1 then.
template <typename BeforeUndo>
int guess_row_or_undo(const ImageCalc& ic, PixelWorker& wk, bool first_pass, int y, int block,
                      BeforeUndo before_undo) {
  ScanState& ss = wk.scan;
  const ChangedRows rows(ss, y, block);
  rows.save(ss);
  if (BlockRow(ic, wk, first_pass, y, block).run() == 0) return 0;
  before_undo();
  rows.restore(ss);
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

// ---------------------------------------------------------------------------------------------
// Computing ahead. A pass decides from left to right and from top to bottom which points it
// computes, each decision resting on the ones before, but the grid of block corners it starts
// from is known before it starts: the corner rows of the first pass, and the points of the
// passes before a later one (a pass changes none of its block corners). The points a pass will
// surely compute (those of blocks whose corners disagree; in lanes when the fast routine has
// them in use, as a single thread computes them) and, with helper threads, those it will
// probably compute (of blocks whose grid neighbourhood is not of one colour; one by one, as the
// pass would) are computed ahead, in pieces of a block row segment, on the helper threads, each
// once. The pass draws a block row as soon as its pieces are done, while the helpers go on with
// the rows below; what it needs and was not computed ahead it computes itself, so the image is
// the one a single thread draws. The corner rows are all computed before the first pass starts.

// The colour known at a grid point: computed ahead, else on the screen.
int known_color(const ScanState& ss, int x, int y) {
  const int ahead = computed_ahead(ss, x, y);
  return ahead >= 0 ? ahead : ss.screen->read_pixel(x, y);
}

// Whether the corners of the block of size `block` at (x, y) and of the blocks above and left of
// it (whose guesses it may correct) show more than one colour.
bool busy_neighbourhood(const ScanState& ss, int x, int y, int block) {
  int first = -1;
  for (int j = -1; j <= 1; ++j) {
    const int py = y + j * block;
    if (py < ss.iy_start || py > ss.iy_stop) continue;
    for (int i = -1; i <= 1; ++i) {
      const int px = x + i * block;
      if (px < ss.ix_start || px > ss.ix_stop) continue;
      const int c = known_color(ss, px, py);
      if (first < 0) first = c;
      if (c != first) return true;
    }
  }
  return false;
}

// The thread count from which the points a pass will probably need are computed ahead too.
// With fewer threads the calling thread, computing what was not computed ahead while the others
// compute the points surely needed, is not the one that holds the others up, and the likely
// points computed in vain would only add work.
constexpr int LIKELY_POINTS_FROM_THREADS = 4;

// The columns of a piece of work computed ahead: rows are cut into segments so that the threads
// share the work evenly (the cut is the image's, whatever the thread count).
constexpr int SEGMENT_WIDTH = 512;

// The points of one piece of work, gathered before they are computed: those computed as the
// pass would compute them in lanes, and those it would compute alone.
struct PiecePoints {
  std::vector<int> lane_cols, lane_rows, cols, rows;
  void add_lane_point(int x, int y) { lane_cols.push_back(x), lane_rows.push_back(y); }
  void add(int x, int y) { cols.push_back(x), rows.push_back(y); }
};

class LookAhead {
 public:
  // `likely`: also the points a pass will probably need, not only those it surely needs.
  LookAhead(const ImageCalc& ic, PixelWorker& wk, ThreadPool& pool, bool likely)
      : ic_(ic),
        wk_(wk),
        pool_(pool),
        ss_(wk.scan),
        likely_(likely),
        pipelined_(ss_.screen->drawing_store() == nullptr) {}
  LookAhead(const LookAhead&) = delete;
  LookAhead& operator=(const LookAhead&) = delete;

  // The corner rows of the first pass from first_row on: every point of them is computed. False
  // when the calculation stopped.
  bool corners(int first_row, int mb) {
    cut_rows(first_row, mb);
    run_.emplace(pool_, wk_, pieces(), job([this, mb](int y, int x0, int x1, PiecePoints& points) {
                   for (int x = x0; x <= x1; x += mb) points.add(x, y);
                 }),
                 plot_nothing);
    for (int i = 0; i < pieces(); ++i) {
      if (poll_stop(ss_) || !run_->wait(i)) {
        end_pass(true);
        return false;
      }
    }
    end_pass(false);
    return true;
  }

  // Starts computing the points the blocks of size `block` add, for the block rows from
  // first_row on, while the pass draws: it waits for each block row with row_ready. `refined`
  // tells which blocks the pass works at all. On a frame kept in a store, which is not to be
  // read while it is drawn on, the points are all computed first.
  template <typename Refined>
  void start_pass(int first_row, int block, Refined refined) {
    cut_rows(first_row, block);
    run_.emplace(pool_, wk_, pieces(),
                 job([this, block, refined](int y, int x0, int x1, PiecePoints& points) {
                   gather_block_points(y, x0, x1, block, refined, points);
                 }),
                 plot_nothing);
    if (pipelined_) return;
    for (int i = 0; i < pieces(); ++i)
      if (poll_stop(ss_) || !run_->wait(i)) break;
  }

  // Waits until the points of block row y are computed, polling first; false when the
  // calculation stopped.
  bool row_ready(int y) {
    if (poll_stop(ss_) || !run_) return false;
    const int first = (y - first_row_) / step_ * segments_;
    for (int i = first; i < first + segments_; ++i)
      if (!run_->wait(i)) return false;
    return true;
  }

  // Ends the computing ahead of a pass; `stop` stops the pieces still under way.
  void end_pass(bool stop) {
    if (!run_) return;
    run_->finish(stop);
    run_.reset();
  }

 private:
  template <typename Refined>
  void gather_block_points(int y, int x0, int x1, int block, const Refined& refined,
                           PiecePoints& points) const {
    const int h = block / 2;
    for (int x = x0; x <= x1; x += block) {
      if (!refined(x, y)) continue;
      // The points the block surely computes (its corners, all inside, disagree) go to the
      // lanes, as the pass has always computed them.
      if (x + block <= ss_.ix_stop && y + block <= ss_.iy_stop) {
        const int c22 = known_color(ss_, x, y), c42 = known_color(ss_, x + block, y);
        const int c24 = known_color(ss_, x, y + block);
        const int c44 = known_color(ss_, x + block, y + block);
        if (c42 != c22) points.add_lane_point(x + h, y);
        if (c24 != c22) points.add_lane_point(x, y + h);
        if (c42 != c22 || c24 != c22 || c44 != c22) points.add_lane_point(x + h, y + h);
      }
      if (!likely_ || !busy_neighbourhood(ss_, x, y, block)) continue;
      const bool right = x + h <= ss_.ix_stop, below = y + h <= ss_.iy_stop;
      if (right) points.add(x + h, y);
      if (below) points.add(x, y + h);
      if (right && below) points.add(x + h, y + h);
    }
  }

  // The pieces of work: each segment of the rows first_row, first_row + step, ... of the region.
  // A segment is SEGMENT_WIDTH columns wide, or one largest block where that is wider.
  void cut_rows(int first_row, int step) {
    first_row_ = first_row;
    step_ = step;
    rows_ = first_row <= ss_.iy_stop ? (ss_.iy_stop - first_row) / step + 1 : 0;
    const int mb = ss_.buffers.guess.max_block;
    width_ = std::max(SEGMENT_WIDTH / mb, 1) * mb;
    segments_ = (ss_.ix_stop - ss_.ix_start) / width_ + 1;
  }
  int pieces() const { return rows_ * segments_; }

  // The job of a piece: the points `gather` lists for its row and columns x0..x1, each
  // computed once.
  template <typename Gather>
  PieceJob job(Gather gather) {
    return [this, gather](int piece, PixelWorker& w) {
      PiecePoints p;
      const int x0 = ss_.ix_start + (piece % segments_) * width_;
      gather(first_row_ + (piece / segments_) * step_, x0, std::min(x0 + width_ - 1, ss_.ix_stop),
             p);
      if (!compute_ahead_points(ic_, w, start_pixel, p.lane_cols.data(), p.lane_rows.data(),
                                static_cast<int>(p.lane_cols.size())))
        return false;
      for (size_t i = 0; i < p.cols.size(); ++i)
        if (!compute_ahead(ic_, w, start_pixel, p.cols[i], p.rows[i])) return false;
      return true;
    };
  }

  const ImageCalc& ic_;
  PixelWorker& wk_;
  ThreadPool& pool_;
  ScanState& ss_;
  const bool likely_;
  // The helpers compute a pass's points while it draws: they read the frame where the pass
  // does not draw (the block corners, which a pass never changes).
  const bool pipelined_;
  int first_row_ = 0, step_ = 1, rows_ = 0, width_ = 1, segments_ = 1;
  std::optional<PieceRun> run_;
};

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
  // The colours computed ahead serve every pass of the region: a pixel's colour depends on its
  // position only. They are computed on the helper threads; without them, for the lanes, on the
  // calling thread alone.
  ThreadPool* pool = scan_pool(ic, ss);
  std::optional<ThreadPool> calling_thread_only;
  if (pool == nullptr && lanes_in_use(ic)) pool = &calling_thread_only.emplace(1);
  std::optional<AheadCells> cells;
  std::optional<LookAhead> ahead;
  if (pool != nullptr) {
    cells.emplace(ss, ss.ix_start, round_down(ss.yy_start, mb), ss.ix_stop, ss.iy_stop);
    ahead.emplace(ic, wk, *pool, pool->threads() >= LIKELY_POINTS_FROM_THREADS);
  }

  // An interrupted block row is undone on the screen once the helpers have stopped.
  const auto end_look_ahead = [&ahead] {
    if (ahead) ahead->end_pass(true);
  };

  const bool resuming_later_pass = ss.work_pass != 0 && ss.yy_begin > ss.yy_start;
  const bool own_maps = maps_belong_to_this_region(ss);
  if (!own_maps) gs.map_valid[0] = gs.map_valid[1] = false;
  claim_maps(ss);
  if (ss.work_pass == 0) {
    // The first pass.
    ss.cur_pass = 1;
    const bool resumed_inside = ss.yy_start < ss.iy_start;
    // The corner rows first (the first too when it is drawn already: the helpers then need not
    // read the screen that the pass draws on), then the points of the pass while it draws.
    if (ahead && !ahead->corners(ss.iy_start, mb)) {
      add_work_item(ss, ss.xx_start, ss.xx_stop, ss.xx_begin, ss.yy_start, ss.yy_stop, ss.yy_begin,
                    0, ss.work_sym);
      return 0;
    }
    if (ahead) ahead->start_pass(ss.iy_start, mb, [](int, int) { return true; });
    if (resumed_inside) {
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
      if ((ahead && !ahead->row_ready(y)) ||
          (y + mb <= ss.iy_stop && compute_corner_row(ic, wk, y + mb) == -1) ||
          guess_row_or_undo(ic, wk, true, y, mb, end_look_ahead) == -1) {
        put_region_back(ss, std::max(y, ss.yy_start), 0);
        return 0;
      }
    }
    if (ahead) ahead->end_pass(false);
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
    const auto& refine = gs.block_map[0];
    if (ahead) {
      ahead->start_pass(first_row, block, [&refine, mb](int x, int y) {
        return (refine[(y / mb) / 16 + 1][x / mb + 1] & (1u << ((y / mb) % 16))) != 0;
      });
    }
    for (int y = first_row; y <= ss.iy_stop; y += block) {
      ss.cur_row = y;
      if ((ahead && !ahead->row_ready(y)) ||
          guess_row_or_undo(ic, wk, false, y, block, end_look_ahead) == -1) {
        put_region_back(ss, std::max(y, ss.yy_start), ss.work_pass);
        return 0;
      }
    }
    if (ahead) ahead->end_pass(false);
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
