// A small image for formula tests: its pixel mapping without coordinate tables, known
// parameters, a captured message log, and helpers that compile and run formula text.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/complex_math.h"
#include "core/fixed_point.h"
#include "core/function_table.h"
#include "core/image_calc.h"
#include "core/image_description.h"
#include "core/image_state.h"
#include "core/messages.h"
#include "core/orbit_state.h"
#include "core/pixel_context.h"
#include "core/pixel_worker.h"
#include "formula/formula.h"
#include "platform/files.h"
#include "types/fractal_types.h"
#include "types/type_hooks.h"

namespace kal::test {

inline std::string message_log;
inline int capture_message(int /*flags*/, std::string_view text) {
  message_log += std::string(text);
  message_log += '\n';
  return 0;
}

// Messages of a result as the capture above would log them.
inline std::string texts(const FormulaDiagnostics& diagnostics) {
  std::string out;
  for (const FormulaDiagnostic& d : diagnostics) out += d.text + '\n';
  return out;
}

inline bool write_test_file(const std::string& path, const std::string& text) {
  return write_file(path, std::vector<uint8_t>(text.begin(), text.end()));
}

inline constexpr MathMode ALL_MODES[] = {MATH_FLOAT, MATH_SOFTFLOAT, MATH_FIXED};

inline const char* mode_name(MathMode m) {
  return m == MATH_FLOAT ? "float" : m == MATH_SOFTFLOAT ? "soft" : "fixed";
}

// The plane: x = -1 + col / 8, y = 1 - row / 8, so pixel (4, 2) is (-0.5, 0.75).
inline void set_plane(double xmin, double ymax, double step, int width, int height) {
  ImageDescription& d = image_desc;
  ImageState& s = image_state;
  d.xmin = d.x3rd = xmin;
  d.ymax = ymax;
  d.xmax = xmin + step * (width - 1);
  d.ymin = d.y3rd = ymax - step * (height - 1);
  s.x_dots = static_cast<int16_t>(width);
  s.y_dots = static_cast<int16_t>(height);
  s.use_grid = false;
  s.del_xx = step;
  s.del_yy = step;
  s.del_xx2 = s.del_yy2 = 0;
  s.xmin_fixed = to_fixed(xmin, program_calc().fixed);
  s.ymax_fixed = to_fixed(ymax, program_calc().fixed);
  s.ldel_xx = s.ldel_yy = to_fixed(step, program_calc().fixed);
  s.ldel_xx2 = s.ldel_yy2 = 0;
}

// The program's compiled formula, and the calling thread's top of the stack after its last run.
inline const CompiledFormula& program_formula() {
  return program_calc().formula;
}
inline ComplexD stack_top() {
  return formula_stack_top(program_calc().formula, thread_worker().formula);
}

class FormulaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    install_formula_type_hooks(formula_type_hooks());  // as the program does at its start
    previous_handler = set_message_handler(capture_message);
    message_log.clear();
    FixedPointState& fp = program_calc().fixed;
    set_fixed_point_constants(fp, 24);
    fp.rounding = MultiplyRounding::ARITHMETIC_SHIFT;
    program_calc().compat = MathCompatibility{};
    thread_worker().math = Arith{fp, program_calc().compat};  // as the driver hands them over
    image_desc = ImageDescription{};
    const double params[6] = {0.5, -0.25, 2, 0, -1, 3};
    for (int i = 0; i < 6; ++i) image_desc.params[i] = params[i];
    image_desc.max_iter = 150;
    image_desc.ismand = 1;
    set_plane(-1, 1, 0.125, 320, 200);
    bind_functions(function_slots, image_desc.trig_index, -1);
    formula_settings = FormulaSettings{};
    thread_worker().pixel.col = 4;
    thread_worker().pixel.row = 2;
  }
  void TearDown() override {
    formula_release(program_calc().formula);
    bind_functions(function_slots, ImageDescription{}.trig_index, -1);
    set_message_handler(previous_handler);
  }

  // Wraps a body in an entry and compiles it; the result goes where the formula types' set-up
  // puts it.
  static int compile_body(const std::string& body, MathMode mode) {
    return compile_entry("test {\n" + body + "\n}\n", mode);
  }
  static int compile_entry(const std::string& entry, MathMode mode) {
    return use_formula(program_calc(),
                       load_formula_text(entry, 0, mode, program_calc(), BadSymmetry::REPORTED));
  }
  // One pixel: the initialisation and one iteration; the orbit step's result.
  static int run_once() {
    formula_pixel_init(program_calc(), thread_worker());
    return formula_orbit(program_calc(), thread_worker());
  }
  static ComplexD variable(const char* name) {
    ComplexD v{NAN, NAN};
    EXPECT_TRUE(formula_variable(program_calc().formula, thread_worker().formula, name, v)) << name;
    return v;
  }

  MessageHandler previous_handler = nullptr;
};

}  // namespace kal::test
