// The compiler's output: operation order by precedence, shared and separate constants, the
// jump table's routing, the bound functions and the declared symmetry.
#include "core/image_calc.h"
#include "core/keyboard.h"
#include "core/pixel_worker.h"
#include "engine/calc.h"
#include "formula_fixture.h"

namespace kal::test {
namespace {

using CompilerTest = FormulaTest;

// One formula body and the exact text formula_listing() must give for it: the operations in
// running order, joined by a comma and a space, so a change in the listing's wording breaks these
// rows as surely as a change in precedence.
struct Listing {
  const char* body;
  const char* ops;
};

TEST_F(CompilerTest, OperationsComeInPrecedenceOrder) {
  // Powers group from the left: a^b^c with 2, 3, 2 is (2^3)^2 = 64, not 2^9 = 512. A leading minus
  // binds tighter than the power, so -a^b with 2 and 2 is 4, not -4. A store leaves its value on
  // the stack, which lets x=y=3 load 3 once and store it twice. The comma becomes a clear and the
  // colon becomes end_init.
  const Listing cases[] = {
      {"z=z*z+c", "load z, load z, multiply, load c, add, store z"},
      {"a+b*c", "load a, load b, load c, multiply, add"},
      {"a*b+c", "load a, load b, multiply, load c, add"},
      {"a^b^c", "load a, load b, power, load c, power"},
      {"-a^b", "load a, negate, load b, power"},
      {"a*-b", "load a, load b, negate, multiply"},
      {"x=y=3", "load 3, store x, store y"},
      {"|a+b|", "load a, load b, add, modulus"},
      {"a<b&&c", "load a, load b, less, load c, and"},
      {"-2", "load -2"},
      {"2,-2", "load 2, clear, load -2"},
      {"a,,b", "load a, clear, load b"},
      {"sin(z)+fn2(z)", "load z, sin, load z, sqr, add"},
      {"z=pixel:z=sqr(z)+pixel",
       "load pixel, store z, end_init, load z, sqr, load pixel, add, store z"},
      {"if(a),b=1,endif", "load a, jump_if_false, clear, load 1, store b, clear, jump_label"},
  };
  for (const Listing& c : cases) {
    ASSERT_EQ(compile_body(c.body, MATH_FLOAT), 0) << c.body << message_log;
    EXPECT_EQ(formula_listing(), c.ops) << c.body;
  }
}

TEST_F(CompilerTest, EqualConstantsShareARowComplexOnesDoNot) {
  ASSERT_EQ(compile_body("a = 1.5 + 1.5, b = (1,2) + (1,2)", MATH_FLOAT), 0);
  // 14 reserved rows, a, 1.5 once, b, (1,2) twice.
  EXPECT_EQ(formula_counts(program_formula()).values, 14 + 5);
  // The minus sign is folded into the constant, so 2 and -2 are different values and take a row
  // each. Were it compiled as a negation of 2, the two would share one row and the count would be
  // 15.
  ASSERT_EQ(compile_body("2,-2", MATH_FLOAT), 0);
  EXPECT_EQ(formula_counts(program_formula()).values, 14 + 2);
}

TEST_F(CompilerTest, ElseifChainGivesFiveJumpRowsAndRoutesEachBranch) {
  // The four keywords of this chain must give five jump rows. The closing ",x" loads x again after
  // endif, so that stack_top() below reads the value the chosen branch stored.
  const char* body = "if(a<b),x=1,elseif(a<c),x=2,else,x=3,endif,x";
  // Each row leads to the branch of its index. 1<2 takes the if and gives x=1; 3<2 fails but 3<4
  // holds, so the elseif gives x=2; 3<2 and 3<1 both fail, so the else gives x=3. The expected
  // value is therefore branch + 1.
  const double abc[][3] = {{1, 2, 3}, {3, 2, 4}, {3, 2, 1}};
  for (int branch = 0; branch < 3; ++branch) {
    // The colon at the end makes these assignments the initialisation, which leaves the chain
    // alone in the iteration.
    const std::string init = "a=" + std::to_string(abc[branch][0]) +
                             ",b=" + std::to_string(abc[branch][1]) +
                             ",c=" + std::to_string(abc[branch][2]) + ":";
    for (MathMode m : ALL_MODES) {
      ASSERT_EQ(compile_body(init + body, m), 0) << message_log;
      EXPECT_EQ(formula_counts(program_formula()).jumps, 5);
      run_once();
      EXPECT_NEAR(stack_top().x, branch + 1, 1e-6) << mode_name(m);
      // A second iteration starts from the recorded positions and routes the same way.
      formula_orbit(program_calc(), thread_worker());
      EXPECT_NEAR(variable("x").x, branch + 1, 1e-6) << mode_name(m);
    }
  }
}

TEST_F(CompilerTest, UserFunctionsUseTheSlotsBoundAtCompileTime) {
  // Choosing a function by name sets slot 0 in image_desc, and bind_functions carries the choice
  // on to function_slots. Both steps must come before the compile, which fixes the function for
  // good. The cabs of (3,4) is 5.
  ASSERT_EQ(select_function(image_desc.trig_index, 0, "cabs"), 0);
  bind_functions(function_slots, image_desc.trig_index, 0);
  ASSERT_EQ(compile_body("fn1((3,4))", MATH_FLOAT), 0);
  run_once();
  EXPECT_DOUBLE_EQ(stack_top().x, 5);
  // Rebinding the slot afterwards does not change the compiled formula.
  ASSERT_EQ(select_function(image_desc.trig_index, 0, "conj"), 0);
  bind_functions(function_slots, image_desc.trig_index, 0);
  run_once();
  EXPECT_DOUBLE_EQ(stack_top().x, 5);
  // Compiling again picks up the conj bound above: (3,4) becomes (3,-4), so the imaginary part
  // tells it apart from cabs.
  for (MathMode m : ALL_MODES) {
    ASSERT_EQ(compile_body("fn1((3,4))", m), 0);
    run_once();
    EXPECT_NEAR(stack_top().y, -4, 1e-6) << mode_name(m);
  }
}

TEST_F(CompilerTest, HighestUserFunctionAndParametersAreNoted) {
  // The count is the highest slot number named, not the number of different functions: fn3 and fn1
  // give 3 although fn2 does not occur.
  ASSERT_EQ(compile_body("z = fn3(p2) + fn1(z) + ismand", MATH_FLOAT), 0);
  EXPECT_EQ(formula_function_count(), 3);
  EXPECT_EQ(function_count(TYPE_FORMULA), 3);
  EXPECT_FALSE(formula_usage.p1_used);
  EXPECT_TRUE(formula_usage.p2_used);
  EXPECT_TRUE(formula_usage.uses_ismand);
}

TEST_F(CompilerTest, DeclaredSymmetryBecomesTheImageSymmetry) {
  struct Row {
    const char* keyword;
    int16_t value;
  };
  // A _NOPARM keyword has the negative of the plain keyword's value. An unknown word still
  // compiles and gives 0; as its row follows NOPLOT with 99, it also shows that a symmetry left by
  // the formula before is not kept.
  const Row rows[] = {{"NOSYM", 0},          {"XAXIS_NOPARM", -1},  {"XAXIS", 1},
                      {"YAXIS_NOPARM", -2},  {"YAXIS", 2},          {"XYAXIS_NOPARM", -3},
                      {"XYAXIS", 3},         {"ORIGIN_NOPARM", -4}, {"ORIGIN", 4},
                      {"PI_SYM_NOPARM", -5}, {"PI_SYM", 5},         {"XAXIS_NOIMAG", -6},
                      {"XAXIS_NOREAL", 6},   {"NOPLOT", 99},        {"nonsense", 0}};
  for (const Row& r : rows) {
    ASSERT_EQ(compile_entry(std::string("sym (") + r.keyword + ") { z = 1 }", MATH_FLOAT), 0);
    EXPECT_EQ(formula_usage.symmetry, r.value) << r.keyword;
  }
  ASSERT_EQ(compile_entry("sym { z = 1 }", MATH_FLOAT), 0);
  EXPECT_EQ(formula_usage.symmetry, 0);
}

TEST_F(CompilerTest, FixedPointFormulaNamingScreenValuesAsksForFloatingPoint) {
  // Drops a key that may already be waiting, so that the 'f' read below can only come from this
  // compile.
  take_key();
  ASSERT_EQ(compile_body("z = scrnpix", MATH_FIXED), 0);
  EXPECT_EQ(take_key(), 'f');
  ASSERT_EQ(compile_body("z = scrnpix", MATH_FLOAT), 0);
  EXPECT_EQ(take_key(), 0);
}

TEST_F(CompilerTest, OldFixedPointImagesKeepTheOlderModulus) {
  // Release 1826 still gets the older modulus and 1827 the newer one, so the two halves of the
  // test pin the boundary. The assignment to a is there to put a known value, (3,4), in the entry
  // below the top.
  program_calc().compat.image_release = 1826;
  ASSERT_EQ(compile_body("a = (3,4), |(2,1)|", MATH_FIXED), 0);
  run_once();
  // 2*3 + 1*4 of the top and the entry below.
  EXPECT_NEAR(stack_top().x, 10, 1e-6);
  program_calc().compat.image_release = 1827;
  ASSERT_EQ(compile_body("a = (3,4), |(2,1)|", MATH_FIXED), 0);
  run_once();
  // The newer modulus uses the top entry alone and is the squared length: 2*2 + 1*1 = 5.
  EXPECT_NEAR(stack_top().x, 5, 1e-6);
}

TEST_F(CompilerTest, SetUpHooksInstallTheFormulaAndItsSymmetry) {
  const std::string dir = ::testing::TempDir();
  // The process number keeps test processes running at the same time from writing to the same
  // file.
  const std::string file = dir + "/hooks_test_" + std::to_string(getpid()) + ".frm";
  ASSERT_TRUE(write_test_file(file, "Mine (XYAXIS) { z = pixel: z = sqr(z) + pixel, |z| < 4 }\n"));
  image_desc.formula_file = ImageDescription::file_name(file.c_str());
  image_desc.formula_name = {};
  // The name was zeroed just above and at most size - 1 characters are copied, so it stays
  // terminated. The entry in the file is spelt "Mine", so the lookup must ignore case.
  std::strncpy(image_desc.formula_name.data(), "mine", image_desc.formula_name.size() - 1);
  // FORMULA_SYM must be in place before the set-up, which replaces it with the symmetry the entry
  // declares.
  program_calc().hooks.symmetry = FORMULA_SYM;
  // The set-up hooks return nonzero for success, the reverse of compile_body and use_formula,
  // where 0 is success.
  EXPECT_NE(formula_image_setup(program_calc()), 0) << message_log;
  EXPECT_EQ(program_calc().hooks.symmetry, XYAXIS);
  EXPECT_EQ(program_calc().hooks.orbit_step, &formula_orbit);
  EXPECT_EQ(formula_math_mode(program_formula()), MATH_FLOAT);
  // Without the floating-point unit the same hook must choose software floating point, while the
  // fixed-point hook chooses fixed point regardless.
  formula_settings.fpu_present = false;
  EXPECT_NE(formula_image_setup(program_calc()), 0);
  EXPECT_EQ(formula_math_mode(program_formula()), MATH_SOFTFLOAT);
  EXPECT_NE(formula_image_setup_fixed(program_calc()), 0);
  EXPECT_EQ(formula_math_mode(program_formula()), MATH_FIXED);
  // A missing entry: the message, and hooks that stop every thread_worker().orbit.
  std::strncpy(image_desc.formula_name.data(), "absent", image_desc.formula_name.size() - 1);
  message_log.clear();
  EXPECT_EQ(formula_image_setup(program_calc()), 0);
  EXPECT_NE(message_log.find("Could not open file where formula located"), std::string::npos);
  EXPECT_NE(program_calc().hooks.orbit_step, &formula_orbit);
  // A result of 1 ends the orbit. The formula's own functions must give it too when called
  // directly with no formula ready, as checked below.
  EXPECT_EQ(program_calc().hooks.orbit_step(program_calc(), thread_worker()), 1);
  EXPECT_FALSE(formula_ready(program_formula()));
  EXPECT_EQ(formula_pixel_init(program_calc(), thread_worker()), 1);
  EXPECT_EQ(formula_orbit(program_calc(), thread_worker()), 1);
  // No entry named: a silent failure.
  image_desc.formula_name = {};
  message_log.clear();
  EXPECT_EQ(formula_image_setup(program_calc()), 0);
  EXPECT_EQ(message_log, "");
}

TEST_F(CompilerTest, MessagesComeBackInTheResultAndNothingIsShown) {
  // Installs a formula whose listing is compared after the loads below, to show that they leave it
  // alone.
  ASSERT_EQ(compile_body("z = 5", MATH_FLOAT), 0);
  const std::string installed = formula_listing();
  message_log.clear();
  take_key();
  const FormulaSearch nowhere{"/nonexistent/none.frm", "", "/nonexistent", ""};
  struct Case {
    const char* what;
    FormulaResult result;
    bool ok;
    const char* text;
    bool fixed_font;
  };
  // All the loads run while this array is being filled, before the first check. It is not const
  // because the first result is moved out at the end. In the syntax error the blanks are dropped
  // from the quoted line, so "z = 1 2" shows as "z=12" with the caret under the 2. The bad
  // symmetry row has a diagnostic and still succeeds, so a message alone does not mean failure.
  Case cases[] = {
      {"syntax error",
       load_formula_text("M {\nz = 1 2\n}", 0, MATH_FLOAT, program_calc(), BadSymmetry::REPORTED),
       false, "\nError(1) at line 2:  Should be an Operator\n  z=12\n     ^\n", true},
      {"no brace",
       load_formula_text("M\n{ z = 1 }", 0, MATH_FLOAT, program_calc(), BadSymmetry::REPORTED),
       false, "No '{' found on first line", false},
      {"empty body",
       load_formula_text("M { }", 0, MATH_FIXED, program_calc(), BadSymmetry::REPORTED), false,
       "Formula has no executable instructions\n", true},
      {"compiler", compile_formula("=", MATH_SOFTFLOAT, program_calc()), false,
       "Only variables are allowed to left of assignment", false},
      {"missing entry",
       load_formula(nowhere, "absent", MATH_FLOAT, program_calc(), BadSymmetry::REPORTED), false,
       "Could not open file where formula located", false},
      {"bad symmetry",
       load_formula_text("M (SPIN) { z = 1 }", 0, MATH_FLOAT, program_calc(),
                         BadSymmetry::REPORTED),
       true, "Symmetry below is invalid, will use NOSYM:\n   SPIN", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.result.ok, c.ok) << c.what;
    EXPECT_EQ(c.result.program != nullptr, c.ok) << c.what;
    // This has to be an ASSERT: it leaves the test before diagnostics[0] is read from an empty
    // list.
    ASSERT_EQ(c.result.diagnostics.size(), 1u) << c.what << texts(c.result.diagnostics);
    EXPECT_EQ(c.result.diagnostics[0].text, c.text) << c.what;
    EXPECT_EQ(c.result.diagnostics[0].fixed_font, c.fixed_font) << c.what;
  }
  // Nothing was shown, no key queued, and the image's formula is the one installed before.
  EXPECT_EQ(message_log, "");
  EXPECT_EQ(key_waiting(), 0);
  EXPECT_TRUE(formula_ready(program_formula()));
  EXPECT_EQ(formula_listing(), installed);
  // The set-up shows them as it stores the result.
  EXPECT_EQ(use_formula(program_calc(), std::move(cases[0].result)), 1);
  EXPECT_EQ(message_log, std::string(cases[0].text) + "\n");
  EXPECT_FALSE(formula_ready(program_formula()));
}

// A formula is position-only when no value that may change from pixel to pixel is read before
// the pixel's run has written it on every path; random numbers never are.
TEST_F(CompilerTest, PositionOnlyWhenEveryChangingValueIsWrittenBeforeItIsRead) {
  struct Case {
    const char* what;
    const char* body;
    bool position_only;
  };
  // The false rows each have a path on which an old value survives. With c set only where
  // real(pixel) > 0, the pixel (-1,0) would use the c of an earlier pixel. A counter without a
  // reset ends one pixel at n = 10 and starts the next at 11, which stops at once. LastSqr counts
  // as changing only if the formula has a sqr to write it.
  const Case cases[] = {
      {"plain", "z = pixel: z = sqr(z) + pixel, |z| < 4", true},
      {"parameters and constants", "z = pixel + p2: z = p1 * z * (1 - z) + p3, |z| < 100", true},
      {"the pixel's own values", "z = scrnpix * whitesq: z = sqr(z) + pixel, |z| < 4", true},
      {"rand", "z = pixel: z = sqr(z) + pixel + rand, |z| < 4", false},
      {"srand", "z = srand(pixel): z = sqr(z) + pixel, |z| < 4", false},
      {"no initialisation: z of the pixel before", "z = sqr(z) + pixel, |z| < 4", false},
      {"counter carried from the pixel before",
       "z = pixel: n = n + 1, z = sqr(z) + pixel, |z| < 4 && n < 10", false},
      {"counter set by the initialisation",
       "z = pixel, n = 0: n = n + 1, z = sqr(z) + pixel, |z| < 4 && n < 10", true},
      {"set in one branch of the initialisation",
       "z = 0, if (real(pixel) > 0), c = pixel, endif: z = sqr(z) + c, |z| < 4", false},
      {"set in both branches of the initialisation",
       "z = 0, if (real(pixel) > 0), c = pixel, else, c = -pixel, endif: z = sqr(z) + c, |z| < 4",
       true},
      {"elseif without else",
       "z = 0, if (real(pixel) > 0), c = pixel, elseif (imag(pixel) > 0), c = -pixel, endif:"
       " z = sqr(z) + c, |z| < 4",
       false},
      {"elseif with else",
       "z = 0, if (real(pixel) > 0), c = pixel, elseif (imag(pixel) > 0), c = -pixel, else,"
       " c = 1, endif: z = sqr(z) + c, |z| < 4",
       true},
      {"set in one branch of the iteration",
       "z = pixel: if (real(z) > 0), w = z, endif, z = sqr(z) + pixel, |w| < 4", false},
      {"branches of the iteration",
       "z = pixel: if (|z| > 2), z = 0, else, z = sqr(z) + pixel, endif, |z| < 4", true},
      {"read in the iteration before it is written",
       "z = pixel: z = sqr(z) + w + pixel, w = z, |z| < 4", false},
      {"a parameter overwritten after it is read", "z = pixel: z = sqr(z) + p1, p1 = z, |z| < 4",
       false},
      {"a parameter overwritten before it is read", "p1 = pixel, z = 0: z = sqr(z) + p1, |z| < 4",
       true},
      {"LastSqr before sqr", "z = pixel: w = LastSqr, z = sqr(z) + pixel, |w| < 4", false},
      {"LastSqr after sqr", "z = pixel: z = sqr(z) + pixel, LastSqr <= 4", true},
      {"LastSqr of no sqr", "z = pixel: z = z * z + pixel, |z| < 4 + LastSqr", true},
  };
  for (const Case& c : cases) {
    // Each arithmetic compiles the body anew, and the answer must not depend on which one is used.
    for (MathMode m : ALL_MODES) {
      ASSERT_EQ(compile_body(c.body, m), 0) << c.what << message_log;
      EXPECT_EQ(program_formula().position_only, c.position_only)
          << c.what << ", " << mode_name(m) << ": " << formula_listing();
    }
  }
}

TEST_F(CompilerTest, UsageAndTheFloatRequestAreValuesUntilTheSetUpStoresThem) {
  // Clears what earlier compiles stored, so that the count of -1 checked below shows that loading
  // alone has not touched the global usage.
  formula_usage = FormulaUsage{};
  take_key();
  // Each part of this entry sets one thing to look for: scrnpix the request for floating point, p3
  // and fn2 the usage, and XAXIS the symmetry 1.
  const char* entry = "U (XAXIS) { z = scrnpix + p3 + fn2(z) }";
  FormulaResult fixed =
      load_formula_text(entry, 0, MATH_FIXED, program_calc(), BadSymmetry::REPORTED);
  ASSERT_TRUE(fixed.ok) << texts(fixed.diagnostics);
  EXPECT_TRUE(fixed.diagnostics.empty());
  EXPECT_TRUE(fixed.needs_float);
  EXPECT_FALSE(fixed.usage.p1_used);
  EXPECT_TRUE(fixed.usage.p3_used);
  EXPECT_EQ(fixed.usage.highest_fn, 2);
  EXPECT_EQ(fixed.usage.symmetry, 1);
  EXPECT_TRUE(fixed.usage.parsed);
  EXPECT_FALSE(
      load_formula_text(entry, 0, MATH_FLOAT, program_calc(), BadSymmetry::REPORTED).needs_float);
  EXPECT_EQ(key_waiting(), 0);
  EXPECT_EQ(formula_function_count(), -1);
  // Only here do the key, the usage and the formula take effect. The request for floating point is
  // no more than the queued 'f': the installed formula remains the fixed-point one.
  ASSERT_EQ(use_formula(program_calc(), std::move(fixed)), 0);
  EXPECT_EQ(take_key(), 'f');
  EXPECT_EQ(formula_function_count(), 2);
  EXPECT_EQ(formula_usage.symmetry, 1);
  EXPECT_EQ(formula_math_mode(program_formula()), MATH_FIXED);
}

}  // namespace
}  // namespace kal::test
