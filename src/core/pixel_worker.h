// The per-thread worker: everything computing a pixel writes. Each thread that computes
// pixels of an image has its own; the hooks take it beside the image's context.
#pragma once
#include <memory>
#include "core/attractor_state.h"
#include "core/formula_program.h"
#include "core/image_calc.h"
#include "core/orbit_state.h"
#include "core/pixel_context.h"
#include "core/scan_state.h"

namespace kal {

// The orbit display's record of the points it drew: (column, row, previous colour).
inline constexpr int MAX_ORBIT_WORDS = 1500;
struct OrbitPoints {
  int16_t words[MAX_ORBIT_WORDS];
  int count;
};

// The arbitrary-precision work values of one thread, kept by the folder that computes them.
struct ArbWorkerValues {
  virtual ~ArbWorkerValues() = default;
};

struct PixelWorker {
  explicit PixelWorker(ScanState& calculation) : scan(calculation) {}
  PixelWorker(const PixelWorker&) = delete;
  PixelWorker& operator=(const PixelWorker&) = delete;

  ScanState& scan;             // the calculation it works for: regions, plot operation, resume data
  OrbitState orbit;            // the orbit of the pixel being computed
  PixelContext pixel;          // its position and the periodicity restart
  FormulaRun formula;          // the formula interpreter's stack and variables
  Arith math{};                // the image's fixed-point scale and this thread's overflow
  OrbitPoints orbit_points{};  // what the orbit display drew over this pixel
  int32_t pixels_computed = 0;           // pixels needed and computed, summed into the calculation
  AttractorOrbit attractor;              // the orbit point of the orbit plotters
  std::unique_ptr<ArbWorkerValues> arb;  // big-number orbit values, made by their first pixel
};

// Plane coordinates of the pixel (col, row), and of the worker's pixel.
inline double pixel_x_at(const ImageCalc& ic, int col, int row) {
  const ImageState& s = ic.state;
  if (s.use_grid) return s.dx0[static_cast<size_t>(col)] + s.dx1[static_cast<size_t>(row)];
  return static_cast<double>(ic.desc.xmin + col * s.del_xx + row * s.del_xx2);
}
inline double pixel_y_at(const ImageCalc& ic, int col, int row) {
  const ImageState& s = ic.state;
  if (s.use_grid) return s.dy0[static_cast<size_t>(row)] + s.dy1[static_cast<size_t>(col)];
  return static_cast<double>(ic.desc.ymax - row * s.del_yy - col * s.del_yy2);
}
inline int32_t pixel_x_fixed_at(const ImageCalc& ic, int col, int row) {
  const ImageState& s = ic.state;
  if (s.use_grid) return s.lx0[static_cast<size_t>(col)] + s.lx1[static_cast<size_t>(row)];
  return static_cast<int32_t>(static_cast<uint32_t>(s.xmin_fixed) +
                              static_cast<uint32_t>(col * int64_t{s.ldel_xx}) +
                              static_cast<uint32_t>(row * int64_t{s.ldel_xx2}));
}
inline int32_t pixel_y_fixed_at(const ImageCalc& ic, int col, int row) {
  const ImageState& s = ic.state;
  if (s.use_grid) return s.ly0[static_cast<size_t>(row)] + s.ly1[static_cast<size_t>(col)];
  return static_cast<int32_t>(static_cast<uint32_t>(s.ymax_fixed) -
                              static_cast<uint32_t>(row * int64_t{s.ldel_yy}) -
                              static_cast<uint32_t>(col * int64_t{s.ldel_yy2}));
}
inline double pixel_x(const ImageCalc& ic, const PixelWorker& wk) {
  return pixel_x_at(ic, wk.pixel.col, wk.pixel.row);
}
inline double pixel_y(const ImageCalc& ic, const PixelWorker& wk) {
  return pixel_y_at(ic, wk.pixel.col, wk.pixel.row);
}
inline int32_t pixel_x_fixed(const ImageCalc& ic, const PixelWorker& wk) {
  return pixel_x_fixed_at(ic, wk.pixel.col, wk.pixel.row);
}
inline int32_t pixel_y_fixed(const ImageCalc& ic, const PixelWorker& wk) {
  return pixel_y_fixed_at(ic, wk.pixel.col, wk.pixel.row);
}

// The worker of the calling thread for the program's own calculation (scan_state): the
// program's image and the tests compute with it. The pixel path never asks for it; it is
// handed its worker.
PixelWorker& thread_worker();

}  // namespace kal
