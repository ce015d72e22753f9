// The type table in use by the engine.
#include "types/type_access.h"

#include <cassert>
#include <cstring>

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

EngineTypes builtin_types() {
  return {{fractal_types, FRACTAL_TYPE_COUNT}, BUILTIN_ESCAPE_TIME, BUILTIN_WORK_LIST};
}
EngineTypes installed;
const EngineTypes& current() {
  static const EngineTypes builtin = builtin_types();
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

void install_engine_types(const EngineTypes& types) {
  installed = types;
}

bool is_escape_time_routine(PixelRoutineFn routine) {
  return routine != nullptr && listed(current().escape_time_routines, routine);
}

bool uses_work_list(PixelRoutineFn routine) {
  return is_escape_time_routine(routine) ||
         (routine != nullptr && listed(current().work_list_routines, routine));
}

const FractalTypeSpec& engine_type(int number) {
  auto table = engine_types();
  assert(number >= 0 && static_cast<size_t>(number) < table.size() && "type index out of range");
  return table[static_cast<size_t>(number)];
}

bool type_named(int number, std::string_view name) {
  auto table = engine_types();
  if (number < 0 || static_cast<size_t>(number) >= table.size()) return false;
  const char* n = table[static_cast<size_t>(number)].name;
  return n != nullptr && name == n;
}

}  // namespace kal
