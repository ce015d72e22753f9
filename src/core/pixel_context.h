// The pixel being calculated, part of the worker: the scans set it; pixel routines, orbit steps
// and colouring read it.
#pragma once

namespace kal {

struct PixelContext {
  int col = 0;
  int row = 0;
  // Set by a scan when the next pixel starts a new row or segment, so that the pixel routine
  // starts its periodicity check afresh; the routine clears it after the first pixel.
  bool periodicity_reset = false;
};

}  // namespace kal
