// Running formulas as the escape-time routine does: the shipped formulas against the map they
// restate, per-pixel state, random numbers, overflow, the limits of the lists, threads, and
// formula text that must not crash the program.
#include <random>
#include <thread>

#include "core/image_calc.h"
#include "core/pixel_worker.h"
#include "formula_fixture.h"

namespace kal::test {
namespace {

using ExecutionTest = FormulaTest;

// EXPECT is used because the function returns a value, and gtest's ASSERT macros need a void
// function. A failed read is recorded and the caller goes on with the bytes it got.
std::string shipped_formulas() {
  std::vector<uint8_t> bytes;
  EXPECT_TRUE(read_file(std::string(KALEIDON_TEST_DATA) + "/../../data/kaleidon.frm", bytes));
  return std::string(bytes.begin(), bytes.end());
}

// Finds the entry, compiles it for the given arithmetic and hands the result to program_calc,
// where program_formula and the formula callbacks read it. Zero means success, so callers ASSERT
// on it before they run anything.
int compile_shipped(const std::string& file, const char* name, MathMode mode) {
  const long at = find_formula_entry(file, name);
  EXPECT_GE(at, 0) << name;
  // A missing entry is -1, which the cast below would turn into a huge offset, so this leaves
  // early with the code of a failed compile.
  if (at < 0) return 1;
  return use_formula(program_calc(), load_formula_text(file, static_cast<size_t>(at), mode,
                                                       program_calc(), BadSymmetry::REPORTED));
}

// The escape-time loop: the counter is raised before every step and ends the orbit at
// max_iter; a step's nonzero result (or the overflow flag) is an escape.
int iterations(PerPixelInitFn init, OrbitStepFn step, int max_iter) {
  // Returns the number of the step that escaped, or max_iter when none did. The result of init is
  // dropped; an overflow it raised ends the orbit if the flag is still up after the first step.
  const ImageCalc& ic = program_calc();
  PixelWorker& wk = thread_worker();
  // The worker is reused from pixel to pixel, so a flag left by the previous orbit would end this
  // one at its first step.
  wk.math.clear_overflow();
  thread_worker().orbit.color_iter = 0;
  init(ic, wk);
  for (;;) {
    // With max_iter 256 at most 255 steps run: the raise to 256 leaves the loop before another
    // step. A result equal to max_iter therefore means no escape.
    if (++thread_worker().orbit.color_iter >= max_iter) break;
    if (step(ic, wk) != 0 || wk.math.overflow) break;
    // The reference step reads orbit_old and writes orbit_new, so without this copy it would
    // compute the same step again and again.
    thread_worker().orbit.orbit_old = thread_worker().orbit.orbit_new;
  }
  return thread_worker().orbit.color_iter;
}

// Stands in for the built-in floating-point mandel step until it is merged; then these two
// are replaced by mandel_pixel_init and quadratic_step.
int reference_mandel_init(const ImageCalc&, PixelWorker&) {
  // The orbit starts at the pixel instead of zero, which skips the trivial step 0*0 + c. The same
  // value stays in pixel_value as the constant c.
  thread_worker().orbit.orbit_old = {pixel_x(program_calc(), thread_worker()),
                                     pixel_y(program_calc(), thread_worker())};
  thread_worker().orbit.pixel_value = thread_worker().orbit.orbit_old;
  return 1;
}
// Tests the squared modulus of the new value against 4, which is a radius of 2 without a square
// root. For c = (1, 0) the first step gives z = 2 and magnitude 4, so it escapes at once and
// iterations returns 1.
int reference_mandel_step(const ImageCalc&, PixelWorker&) {
  const ComplexD z = thread_worker().orbit.orbit_old;
  const ComplexD c = thread_worker().orbit.pixel_value;
  thread_worker().orbit.temp_sqr_x = z.x * z.x;
  thread_worker().orbit.temp_sqr_y = z.y * z.y;
  thread_worker().orbit.orbit_new = {
      thread_worker().orbit.temp_sqr_x - thread_worker().orbit.temp_sqr_y + c.x,
      2 * z.x * z.y + c.y};
  const ComplexD n = thread_worker().orbit.orbit_new;
  thread_worker().orbit.magnitude = n.x * n.x + n.y * n.y;
  return thread_worker().orbit.magnitude >= 4 ? 1 : 0;
}

TEST_F(ExecutionTest, MandelbrotFormulaCountsLikeTheBuiltInFloatingPointStep) {
  const std::string file = shipped_formulas();
  // The fixture sets the first two parameters to 0.5 and -0.25. The reference step has no
  // parameter term, so they must be zero for the counts to be comparable.
  image_desc.params[0] = image_desc.params[1] = 0;
  // Eighty columns of 3/79 span x from -2 to 1, and 64 rows run from y = 1.2 down to about -1.19.
  set_plane(-2.0, 1.2, 3.0 / 79, 80, 64);
  const int max_iter = 256;
  ASSERT_EQ(compile_shipped(file, "Mandelbrot", MATH_FLOAT), 0) << message_log;
  int inside = 0, differing = 0;
  for (int row = 0; row < 64; ++row) {
    for (int col = 0; col < 80; ++col) {
      thread_worker().pixel.col = col;
      thread_worker().pixel.row = row;
      const int by_formula = iterations(formula_pixel_init, formula_orbit, max_iter);
      const int by_step = iterations(reference_mandel_init, reference_mandel_step, max_iter);
      // Differences are counted over all 5120 pixels and checked once, so a broken formula gives
      // one failure instead of thousands.
      if (by_formula != by_step) ++differing;
      if (by_step >= max_iter) ++inside;
    }
  }
  EXPECT_EQ(differing, 0);
  EXPECT_GT(inside, 100);  // the grid reaches into the set
}

TEST_F(ExecutionTest, MandelbrotFormulaAgreesAcrossArithmetics) {
  const std::string file = shipped_formulas();
  image_desc.params[0] = image_desc.params[1] = 0;
  set_plane(-2.0, 1.2, 3.0 / 39, 40, 32);
  // One list per arithmetic, filled in the same row and column order, so equal indices mean the
  // same pixel. counts[0] is MATH_FLOAT, the baseline for the other two.
  std::vector<int> counts[3];
  for (int m = 0; m < 3; ++m) {
    ASSERT_EQ(compile_shipped(file, "Mandelbrot", ALL_MODES[m]), 0);
    for (int row = 0; row < 32; ++row)
      for (int col = 0; col < 40; ++col) {
        thread_worker().pixel.col = col;
        thread_worker().pixel.row = row;
        counts[m].push_back(iterations(formula_pixel_init, formula_orbit, 64));
      }
  }
  // Rounding differs near the boundary only.
  for (int m = 1; m < 3; ++m) {
    int same = 0;
    for (size_t i = 0; i < counts[0].size(); ++i) same += counts[m][i] == counts[0][i];
    // Of 40 * 32 = 1280 pixels more than 1216 must agree, so at most 63 may differ.
    EXPECT_GT(same, static_cast<int>(counts[0].size()) * 95 / 100) << mode_name(ALL_MODES[m]);
  }
}

TEST_F(ExecutionTest, EveryShippedFormulaCompilesAndRunsInEveryArithmetic) {
  const std::string file = shipped_formulas();
  const char* names[] = {"Mandelbrot",  "Julia",       "MandelLastSqr",  "Cubic",   "NewtonCube",
                         "FnMandel",    "FnProduct",   "FourFunctions",  "Lambda3", "Branches",
                         "MandelJulia", "ScreenCheck", "IterationLimit", "SinePi",  "RandomDust",
                         "SeededDust",  "RoundedOrbit"};
  for (const char* name : names) {
    for (MathMode m : ALL_MODES) {
      // Clears the messages of earlier formulas, so that a failure prints only what belongs to
      // this name and arithmetic.
      message_log.clear();
      ASSERT_EQ(compile_shipped(file, name, m), 0) << name << " " << message_log;
      for (int col = 0; col < 8; ++col) {
        thread_worker().pixel.col = col;
        // The count is not checked, because the formulas have no common expected result.
        // Compiling, and running up to 49 steps without crashing, is the test.
        iterations(formula_pixel_init, formula_orbit, 50);
      }
    }
  }
}

// The shipped formulas that the helper threads may compute: all but the two that draw random
// numbers, in every arithmetic.
TEST_F(ExecutionTest, ShippedFormulasWithoutRandomNumbersArePositionOnly) {
  const std::string file = shipped_formulas();
  struct Case {
    const char* name;
    bool position_only;
  };
  const Case cases[] = {
      {"Mandelbrot", true},     {"Julia", true},         {"MandelLastSqr", true},
      {"Cubic", true},          {"NewtonCube", true},    {"FnMandel", true},
      {"FnProduct", true},      {"FourFunctions", true}, {"Lambda3", true},
      {"Branches", true},       {"MandelJulia", true},   {"ScreenCheck", true},
      {"IterationLimit", true}, {"SinePi", true},        {"RandomDust", false},
      {"SeededDust", false},    {"RoundedOrbit", true},
  };
  for (const Case& c : cases) {
    for (MathMode m : ALL_MODES) {
      ASSERT_EQ(compile_shipped(file, c.name, m), 0) << c.name << " " << message_log;
      // The flag is read from the compiled formula, so it has to be checked after each compile,
      // before the next one replaces it.
      EXPECT_EQ(program_formula().position_only, c.position_only) << c.name << " " << mode_name(m);
    }
  }
}

TEST_F(ExecutionTest, NewtonFormulaFindsACubeRootOfOne) {
  const std::string file = shipped_formulas();
  for (MathMode m : ALL_MODES) {
    ASSERT_EQ(compile_shipped(file, "NewtonCube", m), 0);
    thread_worker().pixel.col = 16;  // (1, 0.75)
    // A count of 100 would mean that the formula's own convergence test never ended the orbit.
    const int n = iterations(formula_pixel_init, formula_orbit, 100);
    EXPECT_LT(n, 100) << mode_name(m);
    const ComplexD z = variable("z");
    // z^3 = 1
    const double r = std::hypot(z.x, z.y), a = std::atan2(z.y, z.x) * 3;
    // All three cube roots of one pass: each has modulus 1 and an angle that, times three, is a
    // multiple of a full turn, so its cosine is 1. Comparing the cosine avoids the jump of atan2
    // at half a turn.
    EXPECT_NEAR(r, 1, 1e-4) << mode_name(m);
    EXPECT_NEAR(std::cos(a), 1, 1e-4) << mode_name(m);
  }
}

TEST_F(ExecutionTest, IsmandChoosesTheMandelbrotOrJuliaForm) {
  const std::string file = shipped_formulas();
  for (uint8_t ismand : {1, 0}) {
    // Set before both the compile and the pixel initialisation, so either may depend on it.
    image_desc.ismand = ismand;
    ASSERT_EQ(compile_shipped(file, "MandelJulia", MATH_FLOAT), 0);
    formula_pixel_init(program_calc(), thread_worker());
    const ComplexD c = variable("c");
    // With ismand set, c is the fixture's pixel (4, 2), which is (-0.5, 0.75); without it, c is
    // the first parameter pair (0.5, -0.25).
    EXPECT_DOUBLE_EQ(c.x, ismand ? -0.5 : 0.5);
    EXPECT_DOUBLE_EQ(c.y, ismand ? 0.75 : -0.25);
  }
}

TEST_F(ExecutionTest, WithoutColonTheWholeFormulaRunsAndZCarriesOverBetweenPixels) {
  // Without a colon the initialisation runs no statements and leaves z alone. The three steps
  // below make z 1, 2 and 3; a reset between pixels would end at 1, and running the body in both
  // initialisations would end at 5.
  ASSERT_EQ(compile_body("z = z + 1, z < 100", MATH_FLOAT), 0);
  formula_pixel_init(program_calc(), thread_worker());
  formula_orbit(program_calc(), thread_worker());
  formula_orbit(program_calc(), thread_worker());
  formula_pixel_init(program_calc(), thread_worker());  // the next pixel starts with the last z
  formula_orbit(program_calc(), thread_worker());
  EXPECT_DOUBLE_EQ(variable("z").x, 3);
  // The step itself stores z in both orbit_new and orbit_old; no escape-time loop has copied one
  // to the other here.
  EXPECT_DOUBLE_EQ(thread_worker().orbit.orbit_new.x, 3);
  EXPECT_DOUBLE_EQ(thread_worker().orbit.orbit_old.x, 3);
}

TEST_F(ExecutionTest, OverflowInTheInitialisationIsReported) {
  // With 24 fraction bits a signed 32-bit number ends just below 128, so 100*100 = 10000 overflows
  // while the 10*10 = 100 further down fits.
  ASSERT_EQ(compile_body("z = 100*100: z", MATH_FIXED), 0);
  EXPECT_EQ(formula_pixel_init(program_calc(), thread_worker()), 0);
  // The initialisation reports the overflow by returning 0, and the step after it still returns 1,
  // so the pixel ends there.
  EXPECT_EQ(formula_orbit(program_calc(), thread_worker()), 1);
  ASSERT_EQ(compile_body("z = 10*10: z", MATH_FIXED), 0);
  // The test does not clear the flag between the two formulas, so this also shows that the earlier
  // overflow does not spill into the next one.
  EXPECT_EQ(formula_pixel_init(program_calc(), thread_worker()), 1);
  EXPECT_EQ(formula_orbit(program_calc(), thread_worker()), 0);
  EXPECT_EQ(thread_worker().orbit.orbit_new_fixed.x, 100 << 24);
}

TEST_F(ExecutionTest, TimedRandomNumbersChangeEveryIteration) {
  for (MathMode m : ALL_MODES) {
    // With no colon the assignment belongs to the iteration, so each step draws anew and the
    // initialisation draws nothing.
    ASSERT_EQ(compile_body("r = rand", m), 0);
    formula_pixel_init(program_calc(), thread_worker());
    formula_orbit(program_calc(), thread_worker());
    const ComplexD first = variable("r");
    formula_orbit(program_calc(), thread_worker());
    const ComplexD second = variable("r");
    // One differing component is enough, since a single part could repeat by chance.
    EXPECT_TRUE(first.x != second.x || first.y != second.y) << mode_name(m);
    for (const ComplexD& v : {first, second}) {
      EXPECT_GE(v.x, 0);
      EXPECT_LT(v.x, 1);
      EXPECT_GE(v.y, 0);
      EXPECT_LT(v.y, 1);
    }
  }
}

TEST_F(ExecutionTest, SrandSeedsOnceFromTheFirstPixel) {
  // Compiles afresh, then runs only the initialisation for each column and returns z of the last
  // one. The compile is what makes calls independent: it lets srand take effect again, which is
  // why a and b below agree.
  auto first_rand = [&](const std::vector<int>& columns) {
    EXPECT_EQ(compile_body("z = srand(pixel): z = rand", MATH_FLOAT), 0);
    ComplexD r{};
    for (int col : columns) {
      thread_worker().pixel.col = col;
      formula_pixel_init(program_calc(), thread_worker());
      r = variable("z");
    }
    return r;
  };
  const ComplexD a = first_rand({3});
  const ComplexD b = first_rand({3});
  EXPECT_EQ(a.x, b.x);  // the same seed gives the same numbers
  const ComplexD seeded_by_5 = first_rand({5});
  // Pixel 3 seeds and draws; at pixel 5 srand is passed over and rand gives the next number of the
  // running sequence. Reseeding would have made this equal to seeded_by_5.
  const ComplexD after_3 = first_rand({3, 5});
  // Pixel 5 after pixel 3 continues the running state instead of reseeding from pixel 5.
  EXPECT_NE(after_3.x, seeded_by_5.x);
}

TEST_F(ExecutionTest, EachThreadHasItsOwnStackAndVariables) {
  ASSERT_EQ(compile_body("z = pixel, n = 0: n = n + 1, z = sqr(z) + pixel, |z| < 4", MATH_FLOAT),
            0);
  // Captures nothing: thread_worker() yields the worker of whichever thread runs the lambda, so
  // row and column must be set in here and not by the creating thread.
  auto run_row = [](int row, std::vector<int>& out) {
    thread_worker().pixel.row = row;
    for (int col = 0; col < 16; ++col) {
      thread_worker().pixel.col = col;
      out.push_back(iterations(formula_pixel_init, formula_orbit, 200));
    }
  };
  std::vector<int> alone[4], together[4];
  for (int row = 0; row < 4; ++row) run_row(row * 3, alone[row]);
  std::vector<std::thread> threads;
  // The row is captured by value because the loop variable moves on while the thread runs. Each
  // thread appends to a vector of its own, so no lock is needed.
  for (int row = 0; row < 4; ++row)
    threads.emplace_back([&, row] { run_row(row * 3, together[row]); });
  // The results may be compared only after every thread has been joined, since until then the
  // vectors are still being written.
  for (std::thread& t : threads) t.join();
  for (int row = 0; row < 4; ++row) EXPECT_EQ(alone[row], together[row]) << row;
}

// Two workers on one thread, each with its own pixel, orbit and run: stepping them in turn
// gives each the values it reaches alone.
TEST_F(ExecutionTest, WorkersTakenInTurnKeepTheirOwnPixelsAndValues) {
  const ImageCalc& ic = program_calc();
  PixelWorker& first = thread_worker();
  PixelWorker second{first.scan};
  // Takes the worker as an argument, unlike the fixture's variable(), which reads the calling
  // thread's own. NAN makes a value that was not filled in fail the comparisons.
  auto z_of = [&](const PixelWorker& wk) {
    ComplexD z{NAN, NAN};
    EXPECT_TRUE(formula_variable(ic.formula, wk.formula, "z", z));
    return z;
  };
  // In fixed-point mode the orbit is published as scaled integers, so they are divided by the
  // worker's scale to compare with the doubles formula_variable gives.
  auto orbit_z = [](const PixelWorker& wk, MathMode m) {
    const OrbitState& o = wk.orbit;
    if (m != MATH_FIXED) return o.orbit_new;
    const double one = wk.math.fixed.fixed_one_double;
    return ComplexD{o.orbit_new_fixed.x / one, o.orbit_new_fixed.y / one};
  };
  for (MathMode m : ALL_MODES) {
    ASSERT_EQ(compile_body("z = pixel: z = sqr(z) + pixel", m), 0);
    // (-0.5, 0) and (-0.25, 0.25), five steps each, one after the other on one worker.
    ComplexD alone[2];
    // The first number is the column and the second the row: column 4, row 8 is x = -1 + 4/8 =
    // -0.5 and y = 1 - 8/8 = 0.
    const PixelContext pixels[2] = {{4, 8, false}, {6, 6, false}};
    for (int k = 0; k < 2; ++k) {
      first.pixel = pixels[k];
      formula_pixel_init(ic, first);
      for (int i = 0; i < 5; ++i) formula_orbit(ic, first);
      alone[k] = z_of(first);
    }
    first.pixel = pixels[0];
    second.pixel = pixels[1];
    // Both workers are initialised before either steps, so state shared between them would already
    // hold the second pixel when the first one goes on.
    formula_pixel_init(ic, first);
    formula_pixel_init(ic, second);
    for (int i = 0; i < 5; ++i) {
      formula_orbit(ic, first);
      formula_orbit(ic, second);
    }
    const PixelWorker* workers[2] = {&first, &second};
    for (int k = 0; k < 2; ++k) {
      const ComplexD z = z_of(*workers[k]);
      // Exact equality is right here: the same operations in the same order must give the same
      // bits, whatever the arithmetic.
      EXPECT_EQ(z.x, alone[k].x) << mode_name(m) << " worker " << k;
      EXPECT_EQ(z.y, alone[k].y) << mode_name(m) << " worker " << k;
      const ComplexD published = orbit_z(*workers[k], m);
      EXPECT_EQ(published.x, alone[k].x) << mode_name(m) << " worker " << k;
      EXPECT_EQ(published.y, alone[k].y) << mode_name(m) << " worker " << k;
    }
  }
}

// ---- Limits ----

TEST_F(ExecutionTest, OperationCapacityJustInsideAndJustPast) {
  // "z=sin(z)" and 1148 times "+z": 2300 list entries; one more function makes 2301.
  std::string sums;
  // Each "+z" costs two entries, a load and an addition, so the sums take 2296 and leave 4 for
  // "z=sin(z)".
  for (int i = 0; i < 1148; ++i) sums += "+z";
  for (MathMode m : ALL_MODES) {
    message_log.clear();
    EXPECT_EQ(compile_body("z=sin(z)" + sums, m), 0) << message_log;
    EXPECT_EQ(compile_body("z=sin(sin(z))" + sums, m), 1);
    EXPECT_NE(message_log.find("Formula is too large"), std::string::npos);
  }
}

TEST_F(ExecutionTest, ValueCapacityJustInsideAndJustPast) {
  // 14 reserved rows and 906 variables fill the 920 rows.
  auto body = [](int variables) {
    // z is among the reserved rows and takes none of its own. The 905 sums need some 1810 list
    // entries, below the 2300 allowed, so it is the value table that fills first.
    std::string b = "z=a0";
    for (int i = 1; i < variables; ++i) b += "+a" + std::to_string(i);
    return b;
  };
  EXPECT_EQ(compile_body(body(906), MATH_FLOAT), 0) << message_log;
  EXPECT_EQ(formula_counts(program_formula()).values, 920);
  message_log.clear();
  EXPECT_EQ(compile_body(body(907), MATH_FLOAT), 1);
  EXPECT_NE(message_log.find("Formula is too large"), std::string::npos);
}

TEST_F(ExecutionTest, TextLengthJustInsideAndJustPast) {
  // 233 statements "<32 letters>=1," and "<32 letters>=" with a number of 1 or 2 digits:
  // a canonical text of 8189 or 8190 characters, and the closing brace counts too.
  const std::string name(32, 'w');
  std::string statements;
  // A name of 32 letters with "=1," has 35 characters, and 233 of them make 8155. The last
  // statement adds 34 or 35. Long names reach the text limit with few operations and a single
  // variable.
  for (int i = 0; i < 233; ++i) statements += name + "=1,";
  for (MathMode m : ALL_MODES) {
    message_log.clear();
    EXPECT_EQ(compile_entry("t {" + statements + name + "=1}", m), 0) << message_log;
    EXPECT_EQ(compile_entry("t {" + statements + name + "=12}", m), 1);
    EXPECT_NE(message_log.find("Formula is too large"), std::string::npos);
  }
}

TEST_F(ExecutionTest, DeepestNestingFitsTheStack) {
  // 32 levels of parentheses each holding a pending product and sum.
  std::string open, close;
  for (int i = 0; i < 32; ++i) {
    open += "1+1*(";
    close += ")";
  }
  for (MathMode m : ALL_MODES) {
    ASSERT_EQ(compile_body("z=" + open + "1" + close, m), 0) << message_log;
    // This is only a lower bound, one for each level and one for the innermost number.
    EXPECT_GE(formula_counts(program_formula()).max_depth, 33);
    run_once();
    // Each level turns x into 1 + 1*x, so the innermost 1 grows by one per level: 1 + 32 = 33.
    EXPECT_NEAR(stack_top().x, 33, 1e-5) << mode_name(m);
  }
  // Moduli inside parentheses nest twice as deep in the compiler; the syntax check keeps one
  // modulus bit for each of 32 levels.
  std::string mod_open, mod_close;
  for (int i = 0; i < 31; ++i) {
    mod_open += "1+|(";
    mod_close += ")|";
  }
  ASSERT_EQ(compile_body("z=" + mod_open + "0" + mod_close, MATH_FLOAT), 0) << message_log;
  run_once();
  // From the inside the levels give 1 + |0| = 1 and then 1 + |1| = 2, so a value above 1 shows
  // that more than one level was evaluated. The exact result is not checked.
  EXPECT_GT(stack_top().x, 1);
}

// ---- Robustness ----

TEST_F(ExecutionTest, MangledEntriesNeverCrash) {
  const std::string file = shipped_formulas();
  // The fixed seed repeats the same 3000 texts in every run, so a crash can be reproduced.
  std::mt19937 random(1234);
  const std::string alphabet = "()|,:=+-*/^<>!&{}\\;\n z1.e_ifelsendsincabsfn1pixelp1(1,2)";
  for (int round = 0; round < 3000; ++round) {
    std::string text = file;
    // One to six edits on a fresh copy of the file: replace a character, delete up to three, or
    // insert one. The low number leaves much of the text intact, so the damage can get past the
    // first token.
    const int edits = 1 + static_cast<int>(random() % 6);
    for (int e = 0; e < edits; ++e) {
      const size_t at = random() % text.size();
      switch (random() % 3) {
        case 0:
          text[at] = alphabet[random() % alphabet.size()];
          break;
        case 1:
          text.erase(at, 1 + random() % 3);
          break;
        default:
          text.insert(at, 1, alphabet[random() % alphabet.size()]);
          break;
      }
    }
    const long at = find_formula_entry(text, round % 2 ? "Branches" : "NewtonCube");
    // When the edits have destroyed the entry's name or braces, loading starts at a random place,
    // so the loader also meets text that is no entry.
    const size_t start = at >= 0 ? static_cast<size_t>(at) : random() % text.size();
    const MathMode m = ALL_MODES[round % 3];
    if (use_formula(program_calc(),
                    load_formula_text(text, start, m, program_calc(), BadSymmetry::IGNORED)) == 0) {
      for (int col = 0; col < 3; ++col) {
        thread_worker().pixel.col = col;
        // The limit of 20 matters because a mangled formula may never escape.
        iterations(formula_pixel_init, formula_orbit, 20);
      }
    }
  }
  SUCCEED();
}

TEST_F(ExecutionTest, CompilerRejectsUncheckedTextSafely) {
  std::mt19937 random(99);
  const char* pieces[] = {"z",    "=",     "1",    "(",     ")",  "|",  ",",   ":",
                          "+",    "-",     "*",    "^",     "<",  "&&", "if(", "elseif(",
                          "else", "endif", "sin(", "(1,2)", "==", "x"};
  int compiled = 0;
  for (int round = 0; round < 5000; ++round) {
    std::string text;
    const int n = 1 + static_cast<int>(random() % 14);
    for (int i = 0; i < n; ++i) text += pieces[random() % std::size(pieces)];
    const MathMode m = ALL_MODES[round % 3];
    // The text goes straight to the compiler without prepare_formula's syntax check, so unbalanced
    // parentheses and stray jumps reach it.
    if (use_formula(program_calc(), compile_formula(text, m, program_calc())) == 0) {
      ++compiled;
      for (int i = 0; i < 3; ++i) run_once();
    }
  }
  // Guards against an empty test: if nothing compiled, the run above would never have been tried.
  EXPECT_GT(compiled, 0);
}

}  // namespace
}  // namespace kal::test
