// Fuzz target of the formula language: the bytes as a formula file whose first entry starts at
// its first byte. The scanner reads every token, the checks assemble the canonical text, and
// the compiler builds the entry in each of the three arithmetics; a program that compiles runs
// a few iterations of one pixel, so that what the compiler produced is executed too, once through
// its step list and once through its operation list, and once more as one piece through the
// step list's own loop: they must give the same bits.
#include <cstring>
#include <string_view>
#include <vector>

#include "core/fixed_point.h"
#include "core/function_table.h"
#include "core/image_calc.h"
#include "core/image_description.h"
#include "core/image_state.h"
#include "core/keyboard.h"
#include "core/pixel_worker.h"
#include "formula/formula.h"
#include "fuzz_support.h"
#include "types/type_hooks.h"

namespace {

using namespace kal;

// A plane of 16 x 16 pixels from (-1, 1) in steps of 1/8, with parameters of every sign.
void reset_image() {
  FixedPointState& fp = program_calc().fixed;
  set_fixed_point_constants(fp, 24);
  program_calc().compat = MathCompatibility{};
  thread_worker().math = Arith{fp, program_calc().compat};
  image_desc = ImageDescription{};
  const double params[6] = {0.5, -0.25, 2, 0, -1, 3};
  for (int i = 0; i < 6; ++i) image_desc.params[i] = params[i];
  image_desc.max_iter = 16;
  image_desc.ismand = 1;
  const double step = 0.125;
  ImageState& s = image_state;
  image_desc.xmin = image_desc.x3rd = -1;
  image_desc.ymax = 1;
  image_desc.xmax = -1 + step * 15;
  image_desc.ymin = image_desc.y3rd = 1 - step * 15;
  s.x_dots = s.y_dots = 16;
  s.use_grid = false;
  s.del_xx = s.del_yy = step;
  s.del_xx2 = s.del_yy2 = 0;
  s.xmin_fixed = to_fixed(-1, fp);
  s.ymax_fixed = to_fixed(1, fp);
  s.ldel_xx = s.ldel_yy = to_fixed(step, fp);
  s.ldel_xx2 = s.ldel_yy2 = 0;
  bind_functions(function_slots, image_desc.trig_index, -1);
  formula_settings = FormulaSettings{};
  thread_worker().pixel.col = 4;
  thread_worker().pixel.row = 2;
}

// The results and orbits of a few iterations of the current pixel run as `code` says, as bytes.
std::vector<unsigned char> run_pixel(FormulaCode code) {
  CompiledFormula& f = program_calc().formula;
  set_formula_code(f, code, program_calc().fixed.rounding);
  PixelWorker wk{thread_worker().scan};
  wk.math = thread_worker().math;
  wk.pixel = thread_worker().pixel;
  std::vector<unsigned char> out;
  auto keep = [&out](const void* p, size_t n) {
    const auto* b = static_cast<const unsigned char*>(p);
    out.insert(out.end(), b, b + n);
  };
  const int init = formula_pixel_init(program_calc(), wk);
  keep(&init, sizeof init);
  for (int i = 0; i < 4; ++i) {
    const int escaped = formula_orbit(program_calc(), wk);
    keep(&escaped, sizeof escaped);
    keep(&wk.math.overflow, sizeof wk.math.overflow);
    keep(&wk.orbit.orbit_new, sizeof wk.orbit.orbit_new);
    keep(&wk.orbit.orbit_new_fixed, sizeof wk.orbit.orbit_new_fixed);
    if (escaped != 0) break;
  }
  return out;
}

// The state after up to four iterations of the current pixel run as `code` says, as one piece
// through the formula's own loop or an iteration at a time through the orbit step, as bytes.
std::vector<unsigned char> run_piece(FormulaCode code, bool own_loop) {
  CompiledFormula& f = program_calc().formula;
  set_formula_code(f, code, program_calc().fixed.rounding);
  PixelWorker wk{thread_worker().scan};
  wk.math = thread_worker().math;
  wk.pixel = thread_worker().pixel;
  formula_pixel_init(program_calc(), wk);
  wk.orbit.color_iter = 0;
  int ended = 0;
  if (own_loop) {
    ended = formula_orbit_run(program_calc(), wk, 5);
  } else {
    while (ended == 0 && wk.orbit.color_iter < 4) {
      ++wk.orbit.color_iter;
      ended = formula_orbit(program_calc(), wk) != 0 || wk.math.overflowed() ? 1 : 0;
    }
  }
  std::vector<unsigned char> out;
  auto keep = [&out](const void* p, size_t n) {
    const auto* b = static_cast<const unsigned char*>(p);
    out.insert(out.end(), b, b + n);
  };
  keep(&ended, sizeof ended);
  keep(&wk.orbit.color_iter, sizeof wk.orbit.color_iter);
  keep(&wk.math.overflow, sizeof wk.math.overflow);
  keep(&wk.orbit.orbit_new, sizeof wk.orbit.orbit_new);
  keep(&wk.orbit.orbit_new_fixed, sizeof wk.orbit.orbit_new_fixed);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::quiet_messages();
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  FormulaToken token;
  size_t pos = 0;
  for (size_t n = 0; n <= size + 1; ++n) {
    const size_t before = pos;
    next_formula_token(text, pos, token);
    if (token.token_type == TK_END || (token.token_type == TK_ERROR && token.token_id == TE_EOF))
      break;
    if (pos <= before && pos >= size) break;
  }
  prepare_formula(text, 0, BadSymmetry::REPORTED);
  formula_param_usage_text(text, 0);

  reset_image();
  for (MathMode mode : {MATH_FLOAT, MATH_SOFTFLOAT, MATH_FIXED}) {
    if (use_formula(program_calc(),
                    load_formula_text(text, 0, mode, program_calc(), BadSymmetry::REPORTED)) != 0)
      continue;
    formula_pixel_init(program_calc(), thread_worker());
    for (int i = 0; i < 4; ++i)
      if (formula_orbit(program_calc(), thread_worker()) != 0) break;
    if (run_pixel(FormulaCode::FAST) != run_pixel(FormulaCode::PLAIN)) __builtin_trap();
    if (run_piece(FormulaCode::FAST, true) != run_piece(FormulaCode::PLAIN, false))
      __builtin_trap();
  }
  formula_release(program_calc().formula);
  while (take_key() != 0) {
  }
  return 0;
}
