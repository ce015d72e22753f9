// The pixel being calculated. The scans set it; pixel routines, orbit steps and colouring read
// it. It is per thread, so that parts of one image may one day be computed side by side.
#pragma once

namespace kal {

struct PixelContext {
  int col = 0;
  int row = 0;
  // Set by a scan when the next pixel starts a new row or segment, so that the pixel routine
  // starts its periodicity check afresh; the routine clears it after the first pixel.
  bool periodicity_reset = false;
};

extern thread_local constinit PixelContext pixel_ctx;

}  // namespace kal
