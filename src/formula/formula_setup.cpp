// The per-image set-up of the formula types: the entry found through the image's formula file,
// the parameter file, the data directory and the collection, compiled for the context, its
// messages shown, and its hooks installed. The type table reaches it through the hooks the
// program hands down (formula_type_hooks).
#include <cstring>
#include <string>

#include "core/image_calc.h"
#include "core/image_description.h"
#include "core/keyboard.h"
#include "core/messages.h"
#include "core/pixel_worker.h"
#include "core/settings.h"
#include "formula/formula.h"
#include "platform/environment.h"
#include "types/type_hooks.h"

namespace kal {

namespace {

// Debugging values that choose how the iteration part runs: the operation list itself, or the
// step list without its combined steps.
constexpr int16_t DEBUG_PLAIN_FORMULA = 90;
constexpr int16_t DEBUG_UNFUSED_FORMULA = 322;

FormulaCode formula_code() {
  if (run_settings.debug_flag == DEBUG_PLAIN_FORMULA) return FormulaCode::PLAIN;
  if (run_settings.debug_flag == DEBUG_UNFUSED_FORMULA &&
      formula_settings.code == FormulaCode::FAST)
    return FormulaCode::UNFUSED;
  return formula_settings.code;
}

// The hooks a failed formula set-up leaves behind: every orbit stops at once.
int formula_stop(const ImageCalc&, PixelWorker&) {
  return 1;
}

// The formula file of the image, then the parameter file, the data directory and the
// collection.
FormulaSearch formula_search(const ImageDescription& d) {
  FormulaSearch s;
  s.formula_file = d.formula_file.data();
  s.parameter_file = param_files.parameter_file.data();
  s.data_directory = data_directory();
  s.collection_directory = formula_settings.collection_directory;
  return s;
}

int formula_setup_in(ImageCalc& ic, MathMode mode) {
  const EntryName& n = ic.desc.formula_name;
  const std::string name(n.data(), strnlen(n.data(), n.size()));
  if (use_formula(ic,
                  load_formula(formula_search(ic.desc), name, mode, ic, BadSymmetry::IGNORED)) != 0)
    return 0;
  ic.hooks.symmetry = static_cast<SymmetryCode>(formula_usage.symmetry);
  return 1;
}

}  // namespace

int use_formula(ImageCalc& ic, FormulaResult&& result) {
  ic.hooks.orbit_step = formula_stop;
  ic.hooks.per_pixel_init = formula_stop;
  ic.hooks.orbit_run = nullptr;
  store_compiled_formula(ic.formula, result);
  for (const FormulaDiagnostic& m : result.diagnostics)
    stop_message(m.fixed_font ? STOPMSG_FIXED_FONT : 0, m.text);
  if (!result.ok) return 1;
  if (result.needs_float) push_key_back('f');
  formula_usage = result.usage;
  const bool steps = set_formula_code(ic.formula, formula_code(), ic.fixed.rounding);
  ic.hooks.orbit_step = formula_orbit;
  ic.hooks.per_pixel_init = formula_pixel_init;
  // The operation list, the reference, runs one iteration a call.
  ic.hooks.orbit_run = steps ? formula_orbit_run : nullptr;
  return 0;
}

int formula_image_setup(ImageCalc& ic) {
  return formula_setup_in(ic, formula_settings.fpu_present ? MATH_FLOAT : MATH_SOFTFLOAT);
}

int formula_image_setup_fixed(ImageCalc& ic) {
  return formula_setup_in(ic, MATH_FIXED);
}

FormulaTypeHooks formula_type_hooks() {
  FormulaTypeHooks h;
  h.orbit_step = formula_orbit;
  h.per_pixel_init = formula_pixel_init;
  h.setup = formula_image_setup;
  h.setup_fixed = formula_image_setup_fixed;
  h.function_count = formula_function_count;
  return h;
}

}  // namespace kal
