// The context of the program's current image and the workers of the threads computing it.
#include "core/image_calc.h"

#include "core/pixel_worker.h"
#include "core/scan_state.h"

namespace kal {

namespace {
ImageCalc the_calc{image_desc};
}  // namespace

ImageCalc& program_calc() {
  return the_calc;
}

ImageState& image_state = the_calc.state;
OrbitConstants& orbit_constants = the_calc.constants;
EscapeTimeState& escape_state = the_calc.escape;
FunctionSlots& function_slots = the_calc.functions;
CompiledFormula& compiled_formula = the_calc.formula;

PixelWorker& thread_worker() {
  thread_local PixelWorker worker{scan_state};
  return worker;
}

}  // namespace kal
