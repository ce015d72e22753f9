// The per-image calculation context: everything a pixel reads, built by the image preparation
// and the type's set-up, constant while a scan runs. A second render is a second context.
#pragma once
#include <memory>
#include "core/attractor_state.h"
#include "core/escape_state.h"
#include "core/fixed_point.h"
#include "core/formula_program.h"
#include "core/function_table.h"
#include "core/image_description.h"
#include "core/image_state.h"
#include "core/orbit_constants.h"

namespace kal {

struct ScanState;

// The arbitrary-precision constants of one image (corners, steps, parameter), made by the
// set-up of a type computed in arbitrary precision.
struct ArbImageValues {
  virtual ~ArbImageValues() = default;
};

struct ImageCalc {
  explicit ImageCalc(ImageDescription& description) : desc(description) {}
  ImageCalc(const ImageCalc&) = delete;
  ImageCalc& operator=(const ImageCalc&) = delete;

  // The description being computed, owned by whoever asked for the image: what the
  // preparation and the set-ups settle (the arithmetic's row, clamped parameters, the
  // automatic logmap start) is written back to it.
  ImageDescription& desc;
  ImageState state;                                    // derived state and coordinate tables
  FixedPointState fixed;                               // the fixed-point scale of this image
  MathCompatibility compat;                            // the release switches of its arithmetic
  OrbitConstants constants;                            // constants of the orbit formulas
  EscapeTimeState escape;                              // colouring tables and attractors
  FunctionSlots functions = default_function_slots();  // fn1 to fn4 in three arithmetics
  CompiledFormula formula;                             // the formula of a formula type
  TypeHooks hooks;                                     // the hooks and symmetry the set-up chose
  AttractorConstants attractor;                        // constants of the orbit plotters
  std::unique_ptr<ArbImageValues> arb;                 // arbitrary-precision constants
  // The calculation whose set-ups run (none outside one): a long set-up polls it and ends
  // early when it is asked to stop.
  ScanState* calculation = nullptr;
};

// The context of the program's current image, computing the program's description.
ImageCalc& program_calc();

// Parts of the program's context under their names of old, for the program's own code that
// shows, saves and loads the current image.
extern FunctionSlots& function_slots;

}  // namespace kal
