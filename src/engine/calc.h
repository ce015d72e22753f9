// The calculation driver: runs the current image through the work list of rectangular
// regions in the chosen scan order, applies the image symmetry, stops on a key and keeps the
// resume data of an interrupted image.
#pragma once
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

// Colours computed ahead: helper threads compute pixels whose colour depends on their position
// only, keeping them in cells over the current region; the scan then draws them in its own
// order instead of computing them. While it lives, an AheadCells is the calculation's record.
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
// The colour computed ahead for (x, y), or -1.
inline int computed_ahead(const ScanState& ss, int x, int y) {
  const PlotRecord& r = ss.record;
  const int i = x - r.x0, j = y - r.y0;
  if (r.cells == nullptr || i < 0 || j < 0 || i >= r.width || j >= r.height) return -1;
  return r.cells[static_cast<size_t>(j) * static_cast<size_t>(r.width) + static_cast<size_t>(i)];
}
// Computes (x, y) into the cells of the worker's calculation record, the worker placed there by
// `start`; false when the stop flag cut it short.
bool compute_ahead(const ImageCalc& ic, PixelWorker& wk, void (*start)(PixelWorker&, int, int),
                   int x, int y);

// Plot operations (the symmetry set-up installs one of them as plot_pixel).
void plot_plain(const ImageCalc& ic, ScanState& ss, int x, int y, int color);
void plot_nothing(const ImageCalc& ic, ScanState& ss, int x, int y, int color);
void plot_x_mirror(const ImageCalc& ic, ScanState& ss, int x, int y, int color);
void plot_origin(const ImageCalc& ic, ScanState& ss, int x, int y, int color);

}  // namespace kal
