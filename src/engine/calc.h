// The calculation driver: runs the current image through the work list of rectangular
// regions in the chosen scan order, applies the image symmetry, stops on a key and keeps the
// resume data of an interrupted image.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/scan_state.h"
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

// The one- and two-pass scan of the current region ('1' and '2').
int one_or_two_pass(const ImageCalc& ic, PixelWorker& wk);
// Brings the row and column where the current region resumes within the region.
void keep_begin_in_region(ScanState& ss);

// Plot operations (the symmetry set-up installs one of them as plot_pixel).
void plot_plain(const ImageCalc& ic, ScanState& ss, int x, int y, int color);
void plot_nothing(const ImageCalc& ic, ScanState& ss, int x, int y, int color);
void plot_x_mirror(const ImageCalc& ic, ScanState& ss, int x, int y, int color);
void plot_origin(const ImageCalc& ic, ScanState& ss, int x, int y, int color);

}  // namespace kal
