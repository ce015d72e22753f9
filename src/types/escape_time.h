// The standard escape-time routine and what surrounds it: the per-image preparation of the
// colouring options (periodicity schedule, distance estimator, log and ranges tables), the
// finite attractors, the automatic log start value, the orbit display and the fast
// Mandelbrot and Julia pixel routines.
#pragma once
#include <cstdint>
#include <vector>
#include "core/complex.h"
#include "core/fractal_type.h"

#include "core/escape_state.h"

namespace kal {

// Per-image preparation run by calculate_image before the scan: the attractors are emptied,
// the escape limit and counter start are set and the log or ranges table is built.
void prepare_escape_time(ImageCalc& ic);

void set_periodicity_schedule(ImageCalc& ic);
// Sizes and builds the log or ranges table for the current log_map (the driver runs it again
// after the automatic logmap start has been found).
void prepare_log_tables(ImageCalc& ic);
void dist_est_setup(ImageCalc& ic);
void setup_log_table(ImageCalc& ic);
void build_ranges_table(ImageCalc& ic);

// The colour of a potential value; the angle decomposition of orbit_new into color_iter;
// the log or ranges mapping of an iteration count.
int16_t continuous_potential(const ImageCalc& ic, PixelWorker& wk, double magnitude,
                             int32_t iterations);
void decompose_angle(const ImageCalc& ic, PixelWorker& wk);
int32_t log_lookup(const ImageCalc& ic, int32_t value);

// Lowest iteration count on the image border (the automatic logmap start).
int32_t border_minimum(ImageCalc& ic, PixelWorker& wk);
// Runs the orbit from `start` and adds the attractor it settles on, if any. The caller has
// prepared the orbit's constant (orbit.c and its fixed form).
void find_attractor(ImageCalc& ic, PixelWorker& wk, ComplexD start);

// Orbit display: a plane point to the screen (XOR with the orbit colour when colour is -1).
void draw_orbit_point(const ImageCalc& ic, PixelWorker& wk, double x, double y, int colour);
void plot_orbit_fixed(const ImageCalc& ic, PixelWorker& wk, int32_t x, int32_t y, int colour);
void erase_orbit_points(PixelWorker& wk);

// The fast Mandelbrot and Julia pixel routines in fixed point (29 fraction bits) and in
// floating point; the set-ups install them in place of standard_pixel. With fast_julia_form
// they take z(0) = the pixel and c = parameter 1.
int fast_mandel_fixed_pixel(const ImageCalc&, PixelWorker&);
int fast_mandel_float_pixel(const ImageCalc&, PixelWorker&);

// The raw result of a point computed in lanes, before its colouring.
struct LaneResult {
  int32_t iter = 0;
  bool caught = false;
  ComplexD z{};
  double magnitude = 0;
  ComplexL z_fixed{};
};

// True when the image's pixel routine is a fast routine whose lane form is in use. Its pixels
// are then computed as after a periodicity reset, so a pixel's colour does not depend on where
// or in what order it is computed: the scans may compute points ahead of need. The routine
// itself, called with the worker's periodicity reset set, gives the same colour.
bool lanes_in_use(const ImageCalc& ic);
// Computes the points (cols[i], rows[i]) in lanes without plotting them; false when the
// calculation stopped (the results are then incomplete).
bool compute_lanes(const ImageCalc& ic, PixelWorker& wk, const int* cols, const int* rows,
                   int count, LaneResult* out);
// Colours and plots a point that compute_lanes computed, as the pixel routine does, and returns
// its colour; -1 when the keyboard poll before it stops the calculation (nothing plotted).
int finish_lanes_point(const ImageCalc& ic, PixelWorker& wk, int col, int row, const LaneResult& r);

// Computes the pixels x0..x1 of `row` with the image's pixel routine, plots them and, when
// `colours` is given, stores their colours there (colours[0] for x0): in lanes when
// lanes_in_use, else pixel by pixel with the worker's periodicity reset for the first.
// Returns 0, or -1 when the calculation stopped: wk.pixel.col is then the first pixel not
// computed, and those before it are plotted.
int compute_span(const ImageCalc& ic, PixelWorker& wk, int row, int x0, int x1, int* colours);

}  // namespace kal
