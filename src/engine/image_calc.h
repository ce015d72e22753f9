// The per-image calculation context: everything a pixel reads, built by the image preparation
// and the type's set-up, constant while a scan runs. A second render is a second context.
#pragma once
#include "engine/escape_time.h"
#include "engine/image_description.h"
#include "engine/image_state.h"
#include "formula/formula_private.h"
#include "types/fixed_point.h"
#include "types/function_table.h"
#include "types/orbit_constants.h"

namespace kal {

struct ImageCalc {
  ImageDescription& desc;     // the description being computed
  ImageState& state;          // derived per-image state and coordinate tables
  FixedPointState& fixed;     // the fixed-point scale of this image
  OrbitConstants& constants;  // constants of the orbit formulas and the bailout test
  EscapeTimeState& escape;    // colouring tables and attractors of the escape-time routine
  FunctionSlots& functions;   // fn1 to fn4 bound in three arithmetics
  CompiledFormula& formula;   // the formula of a formula type, compiled for this image
  TypeHooks& hooks;           // the hooks and symmetry the set-up chose
};

// The context of the program's current image.
ImageCalc& program_calc();

}  // namespace kal
