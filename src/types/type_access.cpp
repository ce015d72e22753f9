// The type table in use by the engine.
#include "types/type_access.h"

#include "core/messages.h"

#include <cassert>
#include <cstring>
#include <iterator>

#include "types/escape_time.h"

#include "types/fractal_types.h"
#include "types/type_hooks.h"

namespace kal {

namespace {
// The standard escape-time routine and the fast Mandelbrot routines, and the per-pixel
// routines of the generators that are scanned like escape-time images.
constexpr PixelRoutineFn BUILTIN_ESCAPE_TIME[] = {standard_pixel, fast_mandel_fixed_pixel,
                                                  fast_mandel_float_pixel};
constexpr PixelRoutineFn BUILTIN_WORK_LIST[] = {lyapunov_pixel, froth_pixel};

// Only pointers and lengths are copied here, from tables with static storage. The threaded list
// keeps its empty default, so with the built-in table lyapunov_pixel and froth_pixel go through
// the work list, but runs_on_threads() is false for them.
EngineTypes builtin_types() {
  return {{fractal_types, FRACTAL_TYPE_COUNT},
          BUILTIN_ESCAPE_TIME,
          BUILTIN_WORK_LIST,
          {arb_precision_overrides, ARB_OVERRIDE_ROWS}};
}
// Holds spans, not elements, so whatever they point into must outlive the installation.
EngineTypes installed;
const EngineTypes& current() {
  static const EngineTypes builtin = builtin_types();
  // The rows alone decide. A table with routine lists but no rows is passed over whole, and the
  // lists of the two tables are never mixed.
  return installed.rows.empty() ? builtin : installed;
}
bool listed(std::span<const PixelRoutineFn> list, PixelRoutineFn routine) {
  for (PixelRoutineFn f : list)
    if (f == routine) return true;
  return false;
}
}  // namespace

std::span<const FractalTypeSpec> engine_types() {
  return current().rows;
}

// A span or reference obtained earlier still points into the previous table, so fetch it again
// after this call. The assignment takes no lock and must not overlap with lookups on other
// threads.
void install_engine_types(const EngineTypes& types) {
  installed = types;
}

bool is_escape_time_routine(PixelRoutineFn routine) {
  return routine != nullptr && listed(current().escape_time_routines, routine);
}

bool runs_on_threads(PixelRoutineFn routine) {
  return is_escape_time_routine(routine) ||
         (routine != nullptr && listed(current().threaded_routines, routine));
}

bool uses_work_list(PixelRoutineFn routine) {
  return is_escape_time_routine(routine) ||
         (routine != nullptr && listed(current().work_list_routines, routine));
}

// The range check is an assert and vanishes under NDEBUG, so the caller must pass a valid number.
const FractalTypeSpec& engine_type(int number) {
  auto table = engine_types();
  assert(number >= 0 && static_cast<size_t>(number) < table.size() && "type index out of range");
  return table[static_cast<size_t>(number)];
}

// With duplicate rows for a type the first one wins.
const ArbPrecisionOverride* engine_arb_override(int type) {
  for (const ArbPrecisionOverride& row : current().arb_overrides)
    if (row.type == type) return &row;
  return nullptr;
}

// The rows are copied, so changes made through row() leave the built-in table as it was.
TypeTable::TypeTable()
    : rows(fractal_types, fractal_types + FRACTAL_TYPE_COUNT),
      escape_time_routines(std::begin(BUILTIN_ESCAPE_TIME), std::end(BUILTIN_ESCAPE_TIME)),
      work_list_routines(std::begin(BUILTIN_WORK_LIST), std::end(BUILTIN_WORK_LIST)),
      arb_overrides(arb_precision_overrides, arb_precision_overrides + ARB_OVERRIDE_ROWS) {}

FractalTypeSpec& TypeTable::row(int type) {
  assert(type >= 0 && static_cast<size_t>(type) < rows.size() && "type index out of range");
  return rows[static_cast<size_t>(type)];
}

// A repeated call adds nothing. A push may reallocate the vector and leave spans from an earlier
// view() dangling, so take the view after the last addition.
void TypeTable::add_work_list_routine(PixelRoutineFn routine) {
  if (!listed(work_list_routines, routine)) work_list_routines.push_back(routine);
}

void TypeTable::add_threaded_routine(PixelRoutineFn routine) {
  if (!listed(threaded_routines, routine)) threaded_routines.push_back(routine);
}

// The values are matched to the EngineTypes fields by position. Three of the lists have the same
// element type, so swapping them would still compile.
EngineTypes TypeTable::view() const {
  return {rows, escape_time_routines, work_list_routines, arb_overrides, threaded_routines};
}

// Unlike engine_type(), this accepts any number: one out of range, or a row without a name, gives
// false.
bool type_named(int number, std::string_view name) {
  auto table = engine_types();
  if (number < 0 || static_cast<size_t>(number) >= table.size()) return false;
  const char* n = table[static_cast<size_t>(number)].name;
  return n != nullptr && name == n;
}

namespace {
FormulaTypeHooks formula_hooks;
}  // namespace

void install_formula_type_hooks(const FormulaTypeHooks& hooks) {
  formula_hooks = hooks;
}

namespace {
// A missing hook shows the message and yields 0, whereas test_setup() returns 1.
int installed_setup(ImageCalc& ic, PerImageSetupFn setup) {
  if (setup != nullptr) return setup(ic);
  stop_message(0, "The formula language is not available in this program");
  return 0;
}
}  // namespace

int formula_row_setup(ImageCalc& ic) {
  return installed_setup(ic, formula_hooks.setup);
}

int formula_row_setup_fixed(ImageCalc& ic) {
  return installed_setup(ic, formula_hooks.setup_fixed);
}

// Without a hook the result is 1 and the worker is left untouched.
int formula_row_orbit(const ImageCalc& ic, PixelWorker& wk) {
  return formula_hooks.orbit_step != nullptr ? formula_hooks.orbit_step(ic, wk) : 1;
}

int formula_row_pixel_init(const ImageCalc& ic, PixelWorker& wk) {
  return formula_hooks.per_pixel_init != nullptr ? formula_hooks.per_pixel_init(ic, wk) : 1;
}

// -1 cannot be a real count, so it tells a missing hook from a formula with zero functions.
int formula_row_function_count() {
  return formula_hooks.function_count != nullptr ? formula_hooks.function_count() : -1;
}

}  // namespace kal
