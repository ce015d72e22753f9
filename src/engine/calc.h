// The calculation driver: runs the current image through the work list of rectangular
// regions in the chosen scan order, applies the image symmetry, stops on a key and keeps the
// resume data of an interrupted image.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "core/scan_state.h"
#include "engine/thread_pool.h"
#include "video/display.h"

namespace kal {

// Calculates the image of the context with the worker of the calling thread; the form without
// arguments calculates the program's current image.
int calculate_image(ImageCalc& ic, PixelWorker& wk);
int calculate_image();
int perform_work_list(ImageCalc& ic, PixelWorker& wk);
int add_work_item(ScanState& ss, int xx_start, int xx_stop, int xx_begin, int yy_start, int yy_stop,
                  int yy_begin, int pass, int sym);
void set_symmetry(const ImageCalc& ic, ScanState& ss, int sym_code, bool per_item);

// The work list kept in the resume data of an interrupted image (which stays there); false when
// there is none.
bool resume_work_list(ScanState& ss, WorkItem (&list)[MAX_WORK], int& count);
// Stores a work list (regions on an image of x_dots x y_dots) as the resume data, for a
// calculation that resumes only there (a pan); calc_state becomes resumable. What the scans
// kept in memory from an earlier interruption no longer applies. False when it cannot be stored.
bool store_resume_work_list(ScanState& ss, const WorkItem* list, int count);

// Writes a row segment and, for the mirror variants of the plot operation, its mirror image.
void write_row_sym(const ImageCalc& ic, ScanState& ss, int row, int first, int last,
                   const uint8_t* pixels);
// The calculations' row plot (ScanState::plot_row): write_row_sym for the plain plot and the
// mirror in x, which it writes row by row, and false for the others.
bool plot_row_sym(const ImageCalc& ic, ScanState& ss, int row, int first, int last,
                  const uint8_t* pixels);

// The one- and two-pass scan of the current region ('1' and '2').
int one_or_two_pass(const ImageCalc& ic, PixelWorker& wk);
// Brings the row and column where the current region resumes within the region.
void keep_begin_in_region(ScanState& ss);

// The helper threads a scan of the current region may use; nullptr when it runs on one thread
// (one thread asked for, the orbit display or the show-dot marker on, or a type whose pixels
// depend on more than their own position, such as the formula types).
ThreadPool* scan_pool(const ImageCalc& ic, const ScanState& ss);
// Runs pieces of work on the pool. The workers compute for a copy of the calculation record that
// draws into the same frame buffer (with `plot` in place of its plot operation when given) and
// never polls; the calculation's own poll runs on the calling thread between pieces, after
// `progress` (when given) with the number of pieces started, for the status screen. Returns
// which pieces completed.
std::vector<uint8_t> run_pieces(ThreadPool& pool, PixelWorker& wk, int count, const PieceJob& job,
                                PlotFn plot = nullptr,
                                const std::function<void(int started)>& progress = {});

// Pieces of work run on the pool while the calling thread goes on with work of its own (drawing
// what they computed): as run_pieces, but the calling thread asks for each piece it needs with
// `wait`, computing the pieces not yet handed out meanwhile, and the run ends with `finish` (at
// the latest when the PieceRun ends), stopping the pieces under way when asked to. The
// calculation's poll is not run: the calling thread's own work polls.
class PieceRun {
 public:
  PieceRun(ThreadPool& pool, PixelWorker& wk, int count, PieceJob job, PlotFn plot);
  ~PieceRun();
  PieceRun(const PieceRun&) = delete;
  PieceRun& operator=(const PieceRun&) = delete;

  // True when the piece completed.
  bool wait(int piece) { return pool_.wait_for(piece); }
  void finish(bool stop);

 private:
  ThreadPool& pool_;
  ScanState& ss_;
  ScanState shared_;
  const PieceJob job_;
  bool running_ = true;
};

// Colours computed ahead: helper threads compute pixels whose colour depends on their position
// only, keeping them in cells over the current region; the scan then draws them in its own
// order instead of computing them. While it lives, an AheadCells is the calculation's record;
// when it ends, the colours it held and the scan never took count as the calculation's spare
// pixels.
class AheadCells {
 public:
  // Cells over the current region, or over columns x0..x1 and rows y0..y1.
  explicit AheadCells(ScanState& ss);
  AheadCells(ScanState& ss, int x0, int y0, int x1, int y1);
  ~AheadCells();
  AheadCells(const AheadCells&) = delete;
  AheadCells& operator=(const AheadCells&) = delete;

 private:
  ScanState& ss_;
  std::vector<int16_t> cells_;
};

// A cell holds -1 (nothing computed), a colour not yet taken, or -2 - colour once taken.
constexpr int AHEAD_MAX_COLOR = 32766;
inline int16_t* ahead_cell(const ScanState& ss, int x, int y) {
  const PlotRecord& r = ss.record;
  const int i = x - r.x0, j = y - r.y0;
  if (r.cells == nullptr || i < 0 || j < 0 || i >= r.width || j >= r.height) return nullptr;
  return r.cells + (static_cast<size_t>(j) * static_cast<size_t>(r.width) + static_cast<size_t>(i));
}
// Cells are read and written as atomics: a scan may take a colour (marking its cell) that
// helper threads read at the same time.
inline int16_t load_cell(int16_t* cell) {
  return std::atomic_ref<int16_t>(*cell).load(std::memory_order_relaxed);
}
inline void store_cell(int16_t* cell, int value) {
  std::atomic_ref<int16_t>(*cell).store(static_cast<int16_t>(value), std::memory_order_relaxed);
}
// The colour computed ahead for (x, y), or -1.
inline int computed_ahead(const ScanState& ss, int x, int y) {
  int16_t* cell = ahead_cell(ss, x, y);
  if (cell == nullptr) return -1;
  const int c = load_cell(cell);
  return c >= -1 ? c : -2 - c;
}
// The colour computed ahead for (x, y), which the scan now draws; -1 when there is none.
inline int take_ahead(const ScanState& ss, int x, int y) {
  int16_t* cell = ahead_cell(ss, x, y);
  if (cell == nullptr) return -1;
  const int c = load_cell(cell);
  if (c < -1) return -2 - c;
  if (c >= 0) store_cell(cell, -2 - c);
  return c;
}
// Computes (x, y) into the cells of the worker's calculation record, the worker placed there by
// `start`; false when the stop flag cut it short.
bool compute_ahead(const ImageCalc& ic, PixelWorker& wk, void (*start)(PixelWorker&, int, int),
                   int x, int y);
// Computes the points (cols[i], rows[i]) that hold nothing yet into the cells: side by side in
// lanes when the image's fast routine has them in use, else one by one placed by `start`. False
// when the stop flag cut it short. As with compute_ahead, the worker's plot operation draws
// nothing (run_pieces with plot_nothing).
bool compute_ahead_points(const ImageCalc& ic, PixelWorker& wk,
                          void (*start)(PixelWorker&, int, int), const int* cols, const int* rows,
                          int count);

// Plot operations (the symmetry set-up installs one of them as plot_pixel).
void plot_plain(const ImageCalc& ic, ScanState& ss, int x, int y, int color);
void plot_nothing(const ImageCalc& ic, ScanState& ss, int x, int y, int color);
void plot_x_mirror(const ImageCalc& ic, ScanState& ss, int x, int y, int color);
void plot_origin(const ImageCalc& ic, ScanState& ss, int x, int y, int color);

}  // namespace kal
