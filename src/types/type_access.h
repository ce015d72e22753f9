// The type table as the engine sees it: the built-in table, or one a test installs in its
// place, so that the driver can be exercised with types of the test's own.
#pragma once
#include <span>
#include <string_view>

#include "core/fractal_type.h"

namespace kal {

// The rows, and the pixel routines the driver treats specially: the standard escape-time
// routines (continuous potential and the quick recalculation apply to them) and the other
// routines that run through the work list (all others draw the whole image themselves).
struct EngineTypes {
  std::span<const FractalTypeSpec> rows;
  std::span<const PixelRoutineFn> escape_time_routines;
  std::span<const PixelRoutineFn> work_list_routines;
};

std::span<const FractalTypeSpec> engine_types();
// Installs a table (rows without a terminating row); an empty one restores the built-in table.
void install_engine_types(const EngineTypes& types);

bool is_escape_time_routine(PixelRoutineFn routine);
bool uses_work_list(PixelRoutineFn routine);

const FractalTypeSpec& engine_type(int number);
bool type_named(int number, std::string_view name);

}  // namespace kal
