// Look-ups on the fractal type table: by name and number, names and parameters, the related
// rows, and choosing a type with its defaults.
#include "types/fractal_types.h"

#include <cassert>
#include <cstdio>
#include <cstdlib>

#include "types/type_hooks.h"

namespace kal {

namespace {

// What a default looks like once printed with "%-10.7g" and read back: 7 significant digits.
double round_to_7_digits(double value) {
  // The longest output, such as "-1.234567e-308", takes 14 characters, so 40 leaves ample room. As
  // an example, 0.123456789 prints as "0.1234568".
  char text[40];
  std::snprintf(text, sizeof text, "%-10.7g", value);
  // The left-justified format can pad with trailing blanks; strtod stops at the first of them.
  return std::strtod(text, nullptr);
}

bool is_formula_row(int type) {
  return type == TYPE_FORMULA || type == TYPE_FORMULA_FP;
}

}  // namespace

int find_type(std::string_view name) {
  // The loop stops before the terminating row, whose null name must not reach the comparison. The
  // star is part of a name: "mandel" finds 0 and "*mandel" finds 4.
  for (int type = 0; type < FRACTAL_TYPE_COUNT; ++type) {
    if (name == fractal_types[type].name) return type;
  }
  return -1;
}

bool valid_type(int type) {
  return type >= 0 && type < FRACTAL_TYPE_COUNT;
}

const FractalTypeSpec& type_row(int type) {
  assert(valid_type(type) && "type index out of range");
  return fractal_types[type];
}

// The result is a view into the caller's characters, so it lasts only as long as they do. At most
// one star is dropped.
std::string_view visible_name(std::string_view name) {
  if (!name.empty() && name.front() == '*') name.remove_prefix(1);
  return name;
}

std::string_view visible_type_name(int type) {
  return visible_name(type_row(type).name);
}

bool is_hidden_type(int type) {
  return type_row(type).name[0] == '*';
}

int row_for_arithmetic(int type, bool floating_point) {
  const FractalTypeSpec& row = type_row(type);
  if (row.arith_twin < 0) return type;
  const bool row_is_float = row.fixed_point == 0;
  return row_is_float == floating_point ? type : row.arith_twin;
}

int row_fixed_shift(int type) {
  const FractalTypeSpec& row = type_row(type);
  if (row.fixed_point > 1) return row.fixed_point;
  if (row.fixed_point == 0) {
    if (row.arith_twin < 0) return 16;
    // A twin whose own value is 1 falls through to 24, just as a fixed-point row holding 1 does.
    const int twin_bits = type_row(row.arith_twin).fixed_point;
    if (twin_bits > 1) return twin_bits;
  }
  return 24;
}

JuliaToggle julia_mandel_toggle(int type, double p1, double p2, FormulaForm form) {
  const FractalTypeSpec& row = type_row(type);
  int to_julia = row.to_julia;
  int to_mandel = row.to_mandel;
  if (is_formula_row(type)) {
    // A formula row names itself as the other form of the formula it holds.
    to_julia = form == FormulaForm::MANDELBROT ? type : -1;
    to_mandel = form == FormulaForm::JULIA ? type : -1;
  }
  // The Julia form is tried first, so a row with both links goes to the Mandelbrot form once p1 or
  // p2 is nonzero. A formula in Mandelbrot form with p1 = 0.5 matches neither test and gives type
  // -1.
  if (to_julia >= 0 && p1 == 0.0 && p2 == 0.0) return {to_julia, true};
  if (to_mandel >= 0) return {to_mandel, false};
  return {};
}

ParamKind param_kind(std::string_view name) {
  if (name.empty()) return ParamKind::REAL;
  if (name.front() == '+') return ParamKind::INTEGER;
  if (name.front() == '#') return ParamKind::WHOLE_NUMBER;
  return ParamKind::REAL;
}

std::string_view param_prompt(std::string_view name) {
  // Any kind other than REAL implies a nonempty name, so there is a character to remove.
  if (param_kind(name) != ParamKind::REAL) name.remove_prefix(1);
  return name;
}

std::string_view param_name(int type, int index) {
  if (index < 0 || index >= MAX_PARAMS) return {};
  if (index < 4) return type_row(type).param_names[index];
  const ExtraParamSpec* extra = extra_param_row(type);
  // Indexes 4 to 9 map to slots 0 to 5 of the extra row.
  return extra != nullptr ? extra->param_names[index - 4] : std::string_view{};
}

const ExtraParamSpec* extra_param_row(int type) {
  if ((type_row(type).flags & FLAG_MORE_PARAMS) == 0) return nullptr;
  for (const ExtraParamSpec* row = extra_params; row->type != -1; ++row) {
    if (row->type == type) return row;
  }
  return nullptr;
}

const ArbPrecisionOverride* arb_precision_override(int type) {
  for (const ArbPrecisionOverride* row = arb_precision_overrides; row->type != -1; ++row) {
    if (row->type == type) return row;
  }
  return nullptr;
}

int function_count(int type) {
  if (is_formula_row(type)) {
    // A negative count means no parsed formula is available, and the row's own flags decide.
    const int parsed = formula_row_function_count();
    if (parsed >= 0) return parsed;
  }
  // The count is stored from bit 6 upward: 2 functions appear as 128 in the flags.
  return (type_row(type).flags & FLAG_FN_COUNT) >> 6;
}

int set_default_params(int type, double (&params)[MAX_PARAMS]) {
  if (!valid_type(type)) return -1;
  const FractalTypeSpec& row = fractal_types[type];
  // The rule strings and seeds of cellular and ant are whole numbers of up to ten digits.
  const bool exact = type == TYPE_CELLULAR || type == TYPE_ANT;
  for (int i = 0; i < 4; ++i) {
    // Rounding would turn 1234567890 into 1234568000, hence the exact copy.
    params[i] = exact ? row.param_defaults[i] : round_to_7_digits(row.param_defaults[i]);
  }
  if (const ExtraParamSpec* extra = extra_param_row(type)) {
    for (int i = 0; i < 6; ++i) params[4 + i] = extra->param_defaults[i];
  }
  return 0;
}

int select_type(int type, SelectTarget& target) {
  if (!valid_type(type)) return -1;
  const FractalTypeSpec& row = fractal_types[type];
  target.fractal_type = static_cast<int16_t>(type);
  target.current_row = &row;
  if (!target.corners_given) {
    // The third corner starts at the (xmin, ymin) corner.
    target.xmin = target.x3rd = row.xmin;
    target.xmax = row.xmax;
    target.ymin = target.y3rd = row.ymin;
    target.ymax = row.ymax;
  }
  // The type was checked above, so this call cannot fail and its result is ignored.
  if (!target.params_given) set_default_params(type, target.params);
  return 0;
}

}  // namespace kal
