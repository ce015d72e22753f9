// The step list against the operation list it replaces: for the shipped formulas and formulas
// that stress what the step list leaves out (loads, stores and stack moves), every iteration's
// result and orbit and every variable at the end of each pixel come out the same, bit for bit,
// in every arithmetic.

#include "core/image_calc.h"
#include "core/pixel_worker.h"
#include "formula_fixture.h"

namespace kal::test {
namespace {

using StepListTest = FormulaTest;

std::string shipped_formulas() {
  std::vector<uint8_t> bytes;
  EXPECT_TRUE(read_file(std::string(KALEIDON_TEST_DATA) + "/../../data/kaleidon.frm", bytes));
  return std::string(bytes.begin(), bytes.end());
}

std::string hex(const void* p, size_t n) {
  static constexpr char DIGITS[] = "0123456789abcdef";
  std::string out(2 * n, '0');
  for (size_t i = 0; i < n; ++i) {
    const unsigned char b = static_cast<const unsigned char*>(p)[i];
    out[2 * i] = DIGITS[b >> 4];
    out[2 * i + 1] = DIGITS[b & 15];
  }
  return out;
}

// The bits of a value cell that its arithmetic uses.
std::string value_bits(MathMode mode, const FormulaValue& v) {
  switch (mode) {
    case MATH_FIXED:
      return hex(&v.l.x, 4) + hex(&v.l.y, 4);
    case MATH_SOFTFLOAT:
      return hex(&v.m.x.exp, sizeof v.m.x.exp) + hex(&v.m.x.mant, 4) +
             hex(&v.m.y.exp, sizeof v.m.y.exp) + hex(&v.m.y.mant, 4);
    case MATH_FLOAT:
      break;
  }
  return hex(&v.d.x, 8) + hex(&v.d.y, 8);
}

// One line per iteration (the step's result, the overflow indication and the orbit) and per
// pixel (its variables and the top of the stack).
std::vector<std::string> trace_image(MathMode mode, int width, int height, int max_iter) {
  const ImageCalc& ic = program_calc();
  PixelWorker wk{thread_worker().scan};
  wk.math = thread_worker().math;
  std::vector<std::string> lines;
  for (int row = 0; row < height; ++row) {
    for (int col = 0; col < width; ++col) {
      wk.pixel.col = col;
      wk.pixel.row = row;
      wk.math.clear_overflow();
      const int init = formula_pixel_init(ic, wk);
      lines.push_back("pixel " + std::to_string(col) + "," + std::to_string(row) + " init " +
                      std::to_string(init) + " " + hex(&wk.orbit.orbit_old, 16) +
                      hex(&wk.orbit.orbit_old_fixed, 8));
      for (int n = 1; n < max_iter; ++n) {
        const int escaped = formula_orbit(ic, wk);
        lines.push_back(std::to_string(n) + ": " + std::to_string(escaped) + " " +
                        std::to_string(wk.math.overflow) + " " + hex(&wk.orbit.orbit_new, 16) +
                        hex(&wk.orbit.orbit_new_fixed, 8) + " " +
                        value_bits(mode, *wk.formula.arg_top));
        if (escaped != 0 || wk.math.overflowed()) break;
      }
      std::string values = "values";
      for (size_t i = 0; i < wk.formula.value_count; ++i)
        values += " " + value_bits(mode, wk.formula.values[i]);
      lines.push_back(values);
    }
  }
  return lines;
}

// One line per piece of iterations (up to the counts of PIECE_ENDS, or the end of the orbit):
// what the piece returned, the count, the overflow indication, the orbit and, when it ran an
// iteration, the top of the stack; and one line per pixel with its variables. The pieces run
// through the formula's own loop, or an iteration at a time through the orbit step as the standard
// loop runs it.
enum class Pieces { RUNS, ONE_AT_A_TIME };
constexpr int32_t PIECE_ENDS[] = {1, 2, 5, 6, 13, 40};

std::vector<std::string> trace_pieces(MathMode mode, int width, int height, Pieces pieces) {
  const ImageCalc& ic = program_calc();
  PixelWorker wk{thread_worker().scan};
  wk.math = thread_worker().math;
  OrbitState& o = wk.orbit;
  std::vector<std::string> lines;
  for (int row = 0; row < height; ++row) {
    for (int col = 0; col < width; ++col) {
      wk.pixel.col = col;
      wk.pixel.row = row;
      wk.math.clear_overflow();
      formula_pixel_init(ic, wk);
      o.color_iter = 0;
      for (const int32_t end : PIECE_ENDS) {
        const int32_t before = o.color_iter;
        int ended = 0;
        if (pieces == Pieces::RUNS) {
          ended = formula_orbit_run(ic, wk, end);
        } else {
          while (ended == 0 && o.color_iter + 1 < end) {
            ++o.color_iter;
            ended = formula_orbit(ic, wk) != 0 || wk.math.overflowed() ? 1 : 0;
          }
        }
        lines.push_back(std::to_string(end) + ": " + std::to_string(ended) + " " +
                        std::to_string(o.color_iter) + " " + std::to_string(wk.math.overflow) +
                        " " + hex(&o.orbit_new, 16) + hex(&o.orbit_old, 16) +
                        hex(&o.orbit_new_fixed, 8) + hex(&o.orbit_old_fixed, 8) + " " +
                        (o.color_iter != before ? value_bits(mode, *wk.formula.arg_top) : ""));
        if (ended != 0) break;
      }
      std::string values = "values";
      for (size_t i = 0; i < wk.formula.value_count; ++i)
        values += " " + value_bits(mode, wk.formula.values[i]);
      lines.push_back(values);
    }
  }
  return lines;
}

// The first line where two traces part, or "" when they agree.
std::string first_difference(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  for (size_t i = 0; i < a.size() && i < b.size(); ++i)
    if (a[i] != b[i]) return "line " + std::to_string(i) + ":\n  " + a[i] + "\n  " + b[i];
  if (a.size() != b.size())
    return "lengths " + std::to_string(a.size()) + " and " + std::to_string(b.size());
  return "";
}

struct Case {
  const char* name;  // a shipped entry, or a label for `body`
  const char* body;  // nullptr: the shipped entry
  int16_t release = 2000;
  uint8_t functions[4] = {FN_SIN, FN_SQR, FN_SINH, FN_COSH};  // fn1 to fn4
  MultiplyRounding rounding = MultiplyRounding::ARITHMETIC_SHIFT;
};

const Case CASES[] = {
    {"Mandelbrot", nullptr},
    {"Julia", nullptr},
    {"MandelLastSqr", nullptr},
    {"Cubic", nullptr},
    {"NewtonCube", nullptr},
    {"FnMandel", nullptr},
    {"FnProduct", nullptr},
    {"FourFunctions", nullptr},
    {"Lambda3", nullptr},
    {"Branches", nullptr},
    {"MandelJulia", nullptr},
    {"ScreenCheck", nullptr},
    {"IterationLimit", nullptr},
    {"SinePi", nullptr},
    {"RandomDust", nullptr},
    {"SeededDust", nullptr},
    {"RoundedOrbit", nullptr},
    // LastSqr loaded below a sqr that rewrites it, and sqr of LastSqr itself.
    {"LastSqrBelowSqr", "z = pixel:\n w = LastSqr + sqr(z)\n z = sqr(z) + pixel\n |w| < 16"},
    {"SqrOfLastSqr", "z = pixel:\n z = sqr(z) + pixel\n z = z - sqr(LastSqr) * 0.01\n LastSqr < 4"},
    {"SqrThenLastSqr",
     "z = pixel:\n w = sqr(z) - LastSqr\n z = sqr(z) + pixel + w * 0.1\n |z| < 4"},
    {"StoreIntoLastSqr", "z = pixel:\n LastSqr = sqr(z)\n z = LastSqr + pixel\n |z| < 4"},
    // Stores in a chain, of a value the expression read.
    {"StoreChainReadsTarget", "z = pixel, t = 0:\n t = z = sqr(z) + pixel - t * 0.1\n |z| < 4"},
    {"ChainedStores", "x = y = pixel:\n x = y * x + pixel\n y = x\n |y| < 4"},
    {"StoreToItself", "z = pixel:\n z = z\n z = z * z + pixel\n |z| < 4"},
    {"ReservedStores",
     "z = pixel:\n pixel = pixel * 0.999\n p1 = p1 + 0.001\n"
     " z = sqr(z) + pixel + p1 * 0.01\n |z| < 4"},
    // The last statement an assignment: the orbit goes on while its real part is nonzero.
    {"EndsInAssignment", "z = pixel:\n z = z * z + pixel"},
    // Without ':' the whole formula runs each iteration and z carries over between pixels.
    {"NoInitialisation", "z = sqr(z) + pixel\n |z| < 4"},
    {"NestedIfs",
     "z = pixel:\n if (real(z) > 0)\n if (imag(z) > 0)\n z = sqr(z) + p1\n else\n"
     " z = sqr(z) - p1\n endif\n elseif (imag(z) < -0.5)\n z = z * z * z + pixel\n"
     " else\n z = sqr(z) + pixel\n endif\n |z| < 16"},
    {"IfWithoutElse",
     "z = pixel, n = 0:\n if (|z| > 1)\n n = n + 1\n endif\n"
     " z = sqr(z) + pixel\n |z| < 4 && n < 5"},
    // The result is a variable the last computing step did not write, and a result that both
    // branches of an if leave, one of them jumping to the end.
    {"EndsInVariable", "z = pixel:\n z = sqr(z) + pixel\n t = |z| < 4\n z"},
    {"BranchesGiveTheResult",
     "z = pixel:\n z = sqr(z) + pixel\n if (real(z) > 0)\n |z| < 4\n"
     " else\n |z| < 9\n endif"},
    {"EndsAtEndif",
     "z = pixel:\n z = sqr(z) + pixel\n if (|z| > 4)\n z = 0\n else\n"
     " z = z + 0\n endif"},
    {"DivideAndPower", "z = pixel:\n z = (z ^ 2.5 + pixel) / (z - 0.5)\n |z| < 100"},
    {"TangentFamily",
     "z = pixel:\n z = tan(z) * cotanh(z) + cotan(z) - tanh(z) + pixel\n"
     " |z| < 100"},
    {"Comparisons",
     "z = pixel:\n a = real(z) >= imag(z) || |z| == 1\n"
     " b = (z != pixel) && (real(z) <= 2)\n c = (imag(z) < 0) + (real(z) > 1)\n"
     " z = sqr(z) + pixel - a * 0.01 + b * (0, 0.01) + c * 0.001\n |z| < 4"},
    {"UnaryFunctions",
     "z = pixel:\n z = -conj(flip(z)) + abs(imag(z)) * real(z) - cabs(z) * 0.1"
     " + sqr(z)\n |z| < 10"},
    {"InverseFunctions",
     "z = pixel:\n z = asin(z) * 0.5 + acosh(z) * 0.25 - atan(z) + atanh(z)"
     " * 0.1 + sqrt(z) + log(z) * exp(-z) + pixel\n |z| < 50"},
    {"DeepExpression",
     "z = pixel:\n z = ((((z + 1) * (z - 1)) / ((z + 2) * (z - 2) + 1)) -"
     " (1 - (z * (1 + (z * (2 - z)))))) + pixel\n |z| < 8"},
    {"BoundFunctions",
     "z = pixel:\n z = fn1(z) * fn2(z) + fn3(z) - fn4(z) + pixel\n |z| < 50",
     2000,
     {FN_IDENT, FN_EXP, FN_RECIP, FN_CABS}},
    {"SqrAsUserFunction",
     "z = pixel:\n z = fn1(z) + pixel\n LastSqr < 4",
     2000,
     {FN_SQR, FN_SQR, FN_SINH, FN_COSH}},
    // Fixed-point images of release 1826 and before take the older modulus.
    {"OlderModulus", "z = pixel:\n z = sqr(z) + pixel\n w = (1, 2) + |z|\n |z| < 4", 1826},
    // The older processors' multiply, which rounds toward zero.
    {"RoundingTowardZero",
     "z = pixel:\n z = z * z * pixel - sqr(z) / (z + 3) + |z| * 0.25\n |z| < 4",
     2000,
     {FN_SIN, FN_SQR, FN_SINH, FN_COSH},
     MultiplyRounding::TOWARD_ZERO},
    {"NewtonCube",
     nullptr,
     2000,
     {FN_SIN, FN_SQR, FN_SINH, FN_COSH},
     MultiplyRounding::TOWARD_ZERO},
};

// Compiles a case in an arithmetic with its release, rounding and functions.
void compile_case(const Case& c, MathMode mode, const std::string& file) {
  program_calc().compat.image_release = c.release;
  image_desc.image_release = c.release;
  thread_worker().math.compat = program_calc().compat;
  program_calc().fixed.rounding = c.rounding;
  thread_worker().math.fixed.rounding = c.rounding;
  for (int k = 0; k < 4; ++k) image_desc.trig_index[k] = c.functions[k];
  bind_functions(function_slots, image_desc.trig_index, -1);
  message_log.clear();
  if (c.body == nullptr) {
    const long at = find_formula_entry(file, c.name);
    ASSERT_GE(at, 0);
    ASSERT_EQ(use_formula(program_calc(), load_formula_text(file, static_cast<size_t>(at), mode,
                                                            program_calc(), BadSymmetry::REPORTED)),
              0)
        << message_log;
  } else {
    const std::string entry = std::string("test {\n") + c.body + "\n}\n";
    ASSERT_EQ(use_formula(program_calc(),
                          load_formula_text(entry, 0, mode, program_calc(), BadSymmetry::REPORTED)),
              0)
        << message_log;
  }
}

TEST_F(StepListTest, EveryArithmeticGivesTheOperationListsResults) {
  const std::string file = shipped_formulas();
  for (const Case& c : CASES) {
    for (MathMode mode : ALL_MODES) {
      SCOPED_TRACE(std::string(c.name) + " " + mode_name(mode));
      compile_case(c, mode, file);
      if (HasFatalFailure()) return;
      CompiledFormula& f = program_calc().formula;
      set_plane(-2.0, 1.25, 0.1875, 20, 14);
      EXPECT_FALSE(set_formula_code(f, FormulaCode::PLAIN, c.rounding));
      const std::vector<std::string> plain = trace_image(mode, 20, 14, 40);
      for (FormulaCode code : {FormulaCode::FAST, FormulaCode::UNFUSED}) {
        EXPECT_TRUE(set_formula_code(f, code, c.rounding)) << "no step list";
        EXPECT_EQ(first_difference(plain, trace_image(mode, 20, 14, 40)), "")
            << (code == FormulaCode::FAST ? "combined" : "not combined");
      }
    }
  }
}

// The step list's own loop, run in pieces of several iterations, against the operation list
// run an iteration at a time: after every piece the same count, result, overflow indication,
// orbit and top of the stack, and at the end of each pixel the same variables.
TEST_F(StepListTest, RunsOfSeveralIterationsGiveTheOperationListsResults) {
  const std::string file = shipped_formulas();
  for (const Case& c : CASES) {
    for (MathMode mode : ALL_MODES) {
      SCOPED_TRACE(std::string(c.name) + " " + mode_name(mode));
      compile_case(c, mode, file);
      if (HasFatalFailure()) return;
      CompiledFormula& f = program_calc().formula;
      set_plane(-2.0, 1.25, 0.1875, 20, 14);
      set_formula_code(f, FormulaCode::PLAIN, c.rounding);
      const std::vector<std::string> plain = trace_pieces(mode, 20, 14, Pieces::ONE_AT_A_TIME);
      for (FormulaCode code : {FormulaCode::FAST, FormulaCode::UNFUSED}) {
        EXPECT_TRUE(set_formula_code(f, code, c.rounding)) << "no step list";
        EXPECT_EQ(first_difference(plain, trace_pieces(mode, 20, 14, Pieces::RUNS)), "")
            << (code == FormulaCode::FAST ? "combined" : "not combined");
      }
    }
  }
}

// The debugging values 90 and 322 choose the operation list and the step list without its
// combined steps.
TEST_F(StepListTest, DebuggingValuesChooseTheReference) {
  struct Row {
    int16_t debug_flag;
    bool has_steps;
  };
  const Row rows[] = {{0, true}, {90, false}, {322, true}};
  const int16_t saved = run_settings.debug_flag;
  int combined = 0;
  for (const Row& r : rows) {
    run_settings.debug_flag = r.debug_flag;
    ASSERT_EQ(compile_body("z = pixel:\n z = sqr(z) + pixel\n |z| < 4", MATH_FLOAT), 0);
    const int steps = formula_counts(program_formula()).steps;
    EXPECT_EQ(steps >= 0, r.has_steps) << r.debug_flag;
    if (r.debug_flag == 0) combined = steps;
    if (r.debug_flag == 322) {
      EXPECT_GT(steps, combined);
    }
  }
  run_settings.debug_flag = saved;
}

}  // namespace
}  // namespace kal::test
