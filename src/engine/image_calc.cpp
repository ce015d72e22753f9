// The context of the program's current image and the workers of the threads computing it.
#include "engine/image_calc.h"

#include "engine/calc.h"

#include "engine/pixel_worker.h"

namespace kal {

ImageCalc& program_calc() {
  static FixedPointState fixed;
  static ImageCalc calc{image_desc,       image_state,     fixed,
                        orbit_constants,  escape_state,    function_slots,
                        compiled_formula, scan_state.hooks};
  return calc;
}

PixelWorker& thread_worker() {
  thread_local PixelWorker worker{scan_state, orbit, pixel_ctx, formula_run};
  return worker;
}

}  // namespace kal
