// The type table as the engine sees it: the built-in table, or one a test installs in its
// place, so that the driver can be exercised with types of the test's own.
#pragma once
#include <span>
#include <string_view>
#include <vector>

#include "core/fractal_type.h"

namespace kal {

// The rows, and the pixel routines the driver treats specially: the standard escape-time
// routines (continuous potential and the quick recalculation apply to them) and the other
// routines that run through the work list (all others draw the whole image themselves).
struct EngineTypes {
  std::span<const FractalTypeSpec> rows;
  std::span<const PixelRoutineFn> escape_time_routines;
  std::span<const PixelRoutineFn> work_list_routines;
  // The hooks used in place of a row's own in arbitrary precision (empty: none).
  std::span<const ArbPrecisionOverride> arb_overrides = {};
  // The other routines whose pixels depend on their position only, so that the calculation may
  // run them on several threads: per-pixel routines the scans hand out in pieces, and routines
  // that draw the whole image in pieces of work of their own (run_work_pieces).
  std::span<const PixelRoutineFn> threaded_routines = {};
};

// A copy of the built-in table that the folders above this one complete: the generators and
// the arbitrary-precision types put their hooks in place of the placeholders of their rows
// (types/ cannot call up to them), then the program installs it. The pointers in `view()`
// point into this record, which must outlive its installation.
struct TypeTable {
  std::vector<FractalTypeSpec> rows;  // in type-number order, without the terminating row
  std::vector<PixelRoutineFn> escape_time_routines;
  std::vector<PixelRoutineFn> work_list_routines;
  std::vector<ArbPrecisionOverride> arb_overrides;  // without the terminating row
  std::vector<PixelRoutineFn> threaded_routines;

  TypeTable();  // the built-in rows and routine lists
  FractalTypeSpec& row(int type);
  // Adds a per-pixel routine that the scans drive through the work list.
  void add_work_list_routine(PixelRoutineFn routine);
  // Adds a routine whose pixels depend on their position only (see EngineTypes).
  void add_threaded_routine(PixelRoutineFn routine);
  EngineTypes view() const;
};

std::span<const FractalTypeSpec> engine_types();
// Installs a table (rows without a terminating row); an empty one restores the built-in table.
void install_engine_types(const EngineTypes& types);

bool is_escape_time_routine(PixelRoutineFn routine);
bool uses_work_list(PixelRoutineFn routine);
// The escape-time routines and the other routines that may run on several threads.
bool runs_on_threads(PixelRoutineFn routine);

const FractalTypeSpec& engine_type(int number);
// The arbitrary-precision hooks of a type in the installed table, or nullptr.
const ArbPrecisionOverride* engine_arb_override(int type);
bool type_named(int number, std::string_view name);

}  // namespace kal
