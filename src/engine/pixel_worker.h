// The per-thread worker: everything computing a pixel writes. Each thread that computes
// pixels of an image has its own; the hooks take it beside the image's context.
#pragma once
#include "engine/orbit_state.h"
#include "engine/pixel_context.h"
#include "formula/formula_private.h"

namespace kal {

struct PixelWorker {
  OrbitState& orbit;    // the orbit of the pixel being computed
  PixelContext& pixel;  // its position and the periodicity restart
  FormulaRun& formula;  // the formula interpreter's stack and variables
};

// The worker of the calling thread.
PixelWorker& thread_worker();

}  // namespace kal
