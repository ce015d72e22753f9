// The scan orders of the work list besides the one- and two-pass scan: each scans the current
// region of the driver and returns 0 when done, -1 when a key interrupted it (after putting
// the rest of the region back on the work list).
#pragma once
#include "core/fractal_type.h"

namespace kal {

int solid_guess(const ImageCalc& ic, PixelWorker& wk);
// The first-pass block size of solid guessing for the current image size.
int block_size(const ImageCalc& ic);
int boundary_trace(const ImageCalc& ic, PixelWorker& wk);
int tesseral_scan(const ImageCalc& ic, PixelWorker& wk);
int diffusion_scan(const ImageCalc& ic, PixelWorker& wk);

}  // namespace kal
