// The selectable functions in all three arithmetics against std::complex<long double>, their
// singular cases, and choosing, binding and listing the functions of fn1 to fn4.
#include "core/function_table.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <numbers>

#include "core/complex_math.h"
#include "core/fixed_point.h"

namespace kal {
namespace {

using CL = std::complex<long double>;
constexpr long double PI = std::numbers::pi_v<long double>;

// Computes the reference value in long double with the standard library, so the table's three
// forms are compared with something outside the table. The index is a position in function_table,
// and a new entry there needs a case here too, because the loops below run over the whole table.
CL oracle(int index, CL z) {
  const CL i(0, 1);
  switch (index) {
    case FN_SIN:
      return std::sin(z);
    case FN_COSXX:
      // cos(x + iy) is cos x cosh y - i sin x sinh y. The conjugate turns the sign of the
      // imaginary part, which is all that separates this entry from FN_COS.
      return std::conj(std::cos(z));
    case FN_SINH:
      return std::sinh(z);
    case FN_COSH:
      return std::cosh(z);
    case FN_EXP:
      return std::exp(z);
    case FN_LOG:
      return std::log(z);
    case FN_SQR:
      return z * z;
    case FN_RECIP:
      return 1.0L / z;
    case FN_IDENT:
      return z;
    case FN_COS:
      return std::cos(z);
    case FN_TAN:
      return std::tan(z);
    case FN_TANH:
      return std::tanh(z);
    case FN_COTAN:
      return 1.0L / std::tan(z);
    case FN_COTANH:
      return 1.0L / std::tanh(z);
    case FN_FLIP:
      return {z.imag(), z.real()};
    case FN_CONJ:
      return std::conj(z);
    case FN_ZERO:
      return 0;
    case FN_ASIN:
      return std::asin(z);
    case FN_ASINH:
      return std::asinh(z);
    // The root of z^2 - 1 with a positive real part (see complex_acos, complex_acosh).
    case FN_ACOS:
      // Cosine is even, so acos(z) and its negative are both inverses, and the sign has to follow
      // the chosen root. At (-0.75, 0.5) the product is -0.375 and the value is negated; at (-0.3,
      // -1.1) it is 0.33 and std::acos stands.
      return z.real() * z.imag() >= 0 ? std::acos(z) : -std::acos(z);
    case FN_ACOSH:
      // Here the real part alone decides: (-0.3, -1.1) is negated, (0.2, 0.9) is not.
      return z.real() >= 0 ? std::acosh(z) : -std::acosh(z);
    case FN_ATAN:
      return std::atan(z);
    case FN_ATANH:
      return std::atanh(z);
    case FN_CABS:
      return std::abs(z);
    case FN_ABS:
      return {std::fabs(z.real()), std::fabs(z.imag())};
    case FN_SQRT:
      return std::sqrt(z);
    case FN_FLOOR:
      return {std::floor(z.real()), std::floor(z.imag())};
    case FN_CEIL:
      return {std::ceil(z.real()), std::ceil(z.imag())};
    case FN_TRUNC:
      return {std::trunc(z.real()), std::trunc(z.imag())};
    case FN_ROUND:
      // A half goes up, toward positive infinity: -2.5 gives floor(-2.0) = -2, where std::round
      // would give -3.
      return {std::floor(z.real() + 0.5L), std::floor(z.imag() + 0.5L)};
    case FN_ONE:
      return 1;
  }
  // ADD_FAILURE records the failure without leaving the function, so a value must still be
  // returned and the caller's loop goes on to the remaining entries.
  ADD_FAILURE() << "no oracle for " << index;
  return 0;
}

// Away from the poles of the tangent family and the cuts of the inverse functions.
constexpr ComplexD POINTS[] = {{0.5, 0.25}, {-0.75, 0.5},  {-0.3, -1.1}, {1.1, -0.4},
                               {0.2, 0.9},  {-1.2, -0.05}, {0.6, 0.0},   {2.25, 1.5}};

::testing::AssertionResult near(double gx, double gy, CL want, long double tolerance) {
  // The tolerance is absolute for results of modulus up to 1 and relative above. With 1e-12, each
  // part of a result of modulus 5 may be off by 5e-12, and each part of one of modulus 0.01 still
  // by 1e-12.
  const long double scale = std::max(1.0L, std::abs(want));
  // Both parts are scaled by the modulus of the whole, so a tiny part beside a large one is not
  // held to its own size. A NaN makes the comparison false and so counts as a mismatch.
  if (std::fabs(gx - want.real()) <= tolerance * scale &&
      std::fabs(gy - want.imag()) <= tolerance * scale)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "got (" << gx << ", " << gy << ") want (" << static_cast<double>(want.real()) << ", "
         << static_cast<double>(want.imag()) << ")";
}

// GoogleTest builds a new fixture for each test, so changes to arith and slots do not reach the
// next one. Within a test they last, which is why overflow is cleared by hand between checks.
class FunctionTable : public ::testing::Test {
 protected:
  Arith arith;                                     // the arithmetic the operations are handed
  FunctionSlots slots = default_function_slots();  // an image's fn1 to fn4
};

// A function is selected by its position in the table, so an entry inserted in the middle would
// shift the meaning of the indexes after it. The list pins that order.
TEST_F(FunctionTable, NamesInTheirStoredOrder) {
  constexpr const char* NAMES[] = {"sin",   "cosxx", "sinh", "cosh", "exp",   "log",   "sqr",
                                   "recip", "ident", "cos",  "tan",  "tanh",  "cotan", "cotanh",
                                   "flip",  "conj",  "zero", "asin", "asinh", "acos",  "acosh",
                                   "atan",  "atanh", "cabs", "abs",  "sqrt",  "floor", "ceil",
                                   "trunc", "round", "one"};
  // Keeps the loop below inside NAMES: a table that grows without a name added here stops the
  // build.
  static_assert(std::size(NAMES) == FUNCTION_COUNT);
  for (int i = 0; i < FUNCTION_COUNT; ++i) {
    EXPECT_STREQ(function_table[i].name, NAMES[i]) << i;
    EXPECT_NE(function_table[i].fixed_op, nullptr);
    EXPECT_NE(function_table[i].float_op, nullptr);
    EXPECT_NE(function_table[i].soft_op, nullptr);
  }
}

TEST_F(FunctionTable, FloatingPointForms) {
  for (int i = 0; i < FUNCTION_COUNT; ++i) {
    for (ComplexD z : POINTS) {
      const ComplexD r = function_table[i].float_op(z, arith);
      EXPECT_TRUE(near(r.x, r.y, oracle(i, CL(z.x, z.y)), 1e-12))
          << function_table[i].name << " at " << z.x << " " << z.y;
    }
  }
  // The loops do not clear the flag between calls, so it is checked once at the end.
  EXPECT_EQ(arith.overflow, 0);
}

TEST_F(FunctionTable, SoftwareFloatingPointForms) {
  for (int i = 0; i < FUNCTION_COUNT; ++i) {
    for (ComplexD z : POINTS) {
      const MPComplex m = mp_from_complex(z.x, z.y, arith.overflow);
      // A value such as -1.1 has no exact 32-bit mantissa. The oracle gets the operand read back
      // from its stored form, so the conversion error is not charged to the function.
      const CL exact(mp_to_double(m.x), mp_to_double(m.y));  // the operand as stored
      const MPComplex r = function_table[i].soft_op(m, arith);
      // 32-bit mantissas: a few units of 2^-31 per operation.
      EXPECT_TRUE(near(mp_to_double(r.x), mp_to_double(r.y), oracle(i, exact), 2e-9))
          << function_table[i].name << " at " << z.x << " " << z.y;
    }
  }
  EXPECT_EQ(arith.overflow, 0);
}

TEST_F(FunctionTable, FixedPointForms) {
  for (int16_t shift : {16, 24}) {
    // Must come before fixed_one_double is read and before any fixed_op call, since both depend on
    // the shift. One is 65536 at shift 16 and 16777216 at shift 24.
    set_fixed_point_constants(arith.fixed, shift);
    const double one = arith.fixed.fixed_one_double;
    for (int i = 0; i < FUNCTION_COUNT; ++i) {
      // floor, ceil, trunc and round are exact; the trigonometric forms work with 16.16 sines,
      // cosines and exponentials; the others lose the last unit when converted back.
      const bool sixteen_bit = i == FN_SIN || i == FN_COSXX || i == FN_SINH || i == FN_COSH ||
                               i == FN_COS || i == FN_TAN || i == FN_TANH || i == FN_COTAN ||
                               i == FN_COTANH || i == FN_SQRT;
      // 4 / one is four units of the last place: about 6.1e-5 at shift 16 and 2.4e-7 at shift 24.
      // The 4e-4 is about 26 units of 2^-16 and does not shrink at shift 24, because the 16.16
      // intermediate values limit the result there too.
      const long double tolerance = sixteen_bit ? 4e-4 : 4 / one;
      for (ComplexD z : POINTS) {
        // The cast cuts toward zero: -0.3 * 65536 = -19660.8 becomes -19660. The oracle below is
        // therefore given zl / one and not z.
        const ComplexL zl{static_cast<int32_t>(z.x * one), static_cast<int32_t>(z.y * one)};
        // A flag left over from an earlier call would fail the check below and can also make an
        // operation return its operand unchanged, as the FN_TAN case further down shows.
        arith.overflow = 0;
        const ComplexL r = function_table[i].fixed_op(zl, arith);
        EXPECT_EQ(arith.overflow, 0) << function_table[i].name;
        EXPECT_TRUE(near(r.x / one, r.y / one, oracle(i, CL(zl.x / one, zl.y / one)), tolerance))
            << function_table[i].name << " with fixed_shift " << shift << " at " << z.x << " "
            << z.y;
      }
    }
  }
}

TEST_F(FunctionTable, RoundingFunctionsInBothArithmetics) {
  set_fixed_point_constants(arith.fixed, 24);
  struct Case {
    int index;
    double in, out;
  };
  // Negative halves and exact integers tell the four functions apart: -1.5 goes to -2 only with
  // floor, -2.0 stays put with floor and ceil, and round takes -2.5 to -2 but 2.5 to 3.
  constexpr Case CASES[] = {{FN_TRUNC, -1.5, -1}, {FN_FLOOR, -1.5, -2}, {FN_CEIL, -1.5, -1},
                            {FN_ROUND, -1.5, -1}, {FN_ROUND, 1.5, 2},   {FN_ROUND, 2.49, 2},
                            {FN_TRUNC, 1.75, 1},  {FN_CEIL, 1.25, 2},   {FN_FLOOR, -2.0, -2},
                            {FN_CEIL, -2.0, -2},  {FN_TRUNC, -0.25, 0}, {FN_ROUND, -2.5, -2},
                            {FN_ROUND, 2.5, 3}};
  for (const Case& c : CASES) {
    const auto v = static_cast<int32_t>(c.in * arith.fixed.fixed_one_double);
    const ComplexL r = function_table[c.index].fixed_op({v, v}, arith);
    EXPECT_EQ(r.x, static_cast<int32_t>(c.out * arith.fixed.fixed_one_double))
        << function_table[c.index].name << " " << c.in;
    EXPECT_EQ(r.y, r.x);
    const ComplexD d = function_table[c.index].float_op({c.in, c.in}, arith);
    EXPECT_EQ(d.x, c.out) << function_table[c.index].name << " " << c.in;
    EXPECT_EQ(d.y, c.out);
  }
  // 40000 is beyond a signed 16-bit integer (at most 32767), so this fails if the floating-point
  // form truncates through one.
  EXPECT_EQ(function_table[FN_TRUNC].float_op({40000.7, -40000.7}, arith).x, 40000);
}

TEST_F(FunctionTable, FloatTangentPolesAndReciprocalOfZero) {
  struct Case {
    int index;
    ComplexD z;
    ComplexD left;  // what the operand becomes
  };
  const double half_pi = std::numbers::pi / 2;
  // The last row is not zero, but 1e-160 squared and added twice is 2e-320, below the smallest
  // normal double, and the reciprocal has to treat it like zero.
  const Case cases[] = {
      {FN_TAN, {half_pi, 0}, {2 * half_pi, 0}},  // cos 2x + cosh 2y = 0: z doubled
      {FN_TANH, {0, half_pi}, {0, 2 * half_pi}},
      {FN_COTAN, {0, 0}, {0, 0}},
      {FN_COTANH, {0, 0}, {0, 0}},
      {FN_RECIP, {0, 0}, {0, 0}},  // left unchanged
      {FN_RECIP, {1e-160, -1e-160}, {1e-160, -1e-160}},
  };
  // The two releases lie on either side of the rule: the value left behind is the same, but the
  // flag is raised only above 1920, so 1920 itself still counts as old.
  for (int16_t release : {2000, 1920}) {
    arith.compat.image_release = release;
    for (const Case& c : cases) {
      arith.overflow = 0;
      const ComplexD r = function_table[c.index].float_op(c.z, arith);
      EXPECT_EQ(r.x, c.left.x) << function_table[c.index].name << " " << release;
      EXPECT_EQ(r.y, c.left.y) << function_table[c.index].name << " " << release;
      EXPECT_EQ(arith.overflow, release > 1920 ? 1 : 0) << function_table[c.index].name;
    }
  }
}

TEST_F(FunctionTable, FixedTangentPolesAndReciprocalOfZero) {
  set_fixed_point_constants(arith.fixed, 24);
  for (int index : {FN_COTAN, FN_COTANH}) {
    arith.compat.image_release = 2000;  // left unchanged, flag set
    arith.overflow = 0;
    ComplexL r = function_table[index].fixed_op({0, 0}, arith);
    EXPECT_EQ(r.x, 0);
    EXPECT_EQ(r.y, 0);
    EXPECT_EQ(arith.overflow, 1);
    arith.compat.image_release = 1920;  // the division by zero itself overflows
    arith.overflow = 0;
    r = function_table[index].fixed_op({0, 0}, arith);
    EXPECT_EQ(r.x, FIXED_OVERFLOW);
    EXPECT_EQ(r.y, FIXED_OVERFLOW);
    EXPECT_EQ(arith.overflow, 1);
  }
  arith.compat.image_release = 2000;  // an overflow already set also leaves the value alone
  arith.overflow = 1;
  // This is 0.5 + 0.25i at shift 24, an ordinary point for the tangent, so only the flag set
  // beforehand can explain an unchanged result.
  const ComplexL before{1 << 23, 1 << 22};
  const ComplexL r = function_table[FN_TAN].fixed_op(before, arith);
  EXPECT_EQ(r.x, before.x);
  EXPECT_EQ(r.y, before.y);

  for (int16_t release : {2000, 1920}) {
    arith.compat.image_release = release;
    arith.overflow = 0;
    // Unlike the cotangents above, the reciprocal of zero gives zero for both releases, and only
    // the flag differs.
    const ComplexL z = function_table[FN_RECIP].fixed_op({0, 0}, arith);
    EXPECT_EQ(z.x, 0);
    EXPECT_EQ(z.y, 0);
    EXPECT_EQ(arith.overflow, release > 1920 ? 1 : 0);
  }
  arith.overflow = 0;
  // The loop leaves image_release at 1920, so the software form is expected to raise the flag even
  // for the older release.
  const MPComplex s = function_table[FN_RECIP].soft_op({}, arith);
  EXPECT_TRUE(mp_is_zero(s.x) && mp_is_zero(s.y));
  EXPECT_EQ(arith.overflow, 1);
}

TEST_F(FunctionTable, FixedFormsThroughFloatingPointCheckTheRange) {
  set_fixed_point_constants(arith.fixed, 24);
  const ComplexL before{5 << 24, 0};  // e^5 = 148.4 is beyond 127.99
  ComplexL r = function_table[FN_EXP].fixed_op(before, arith);
  EXPECT_EQ(arith.overflow, 1);
  EXPECT_EQ(r.x, before.x);
  EXPECT_EQ(r.y, before.y);
  arith.overflow = 0;
  r = function_table[FN_EXP].fixed_op({4 << 24, 0}, arith);
  EXPECT_EQ(arith.overflow, 0);
  // e^4 is about 54.6 and fits below 128. The exact comparison holds only if the operation also
  // cuts toward zero when it converts back to fixed point.
  EXPECT_EQ(r.x, static_cast<int32_t>(std::exp(4.0) * 16777216.0));  // truncated
  EXPECT_EQ(r.y, 0);
}

TEST_F(FunctionTable, FixedTrigonometryWithLargeArguments) {
  set_fixed_point_constants(arith.fixed, 16);
  // Doubling 20000 leaves 32 bits with 16 fraction bits: an overflow, the value unchanged.
  const ComplexL big{20000 << 16, 0};
  // 20000 << 16 is 1310720000, and twice that is 2621440000, above the 32-bit maximum of
  // 2147483647.
  const ComplexL r = function_table[FN_TAN].fixed_op(big, arith);
  EXPECT_EQ(arith.overflow, 1);
  EXPECT_EQ(r.x, big.x);
  arith.overflow = 0;
  // cosh 12 is about 81377, while 16.16 ends just below 32768. Only the flag matters here, so the
  // result is dropped.
  function_table[FN_SIN].fixed_op({0, 12 << 16}, arith);  // cosh 12 is beyond 16.16
  EXPECT_EQ(arith.overflow, 1);
}

TEST_F(FunctionTable, SelectFunctionMatchesSixCharactersInAnyCase) {
  uint8_t trig[4] = {FN_SIN, FN_SQR, FN_SINH, FN_COSH};
  struct Case {
    int slot;
    const char* text;
    int16_t result;
    int index;  // trig[slot] afterwards
  };
  // The rows run in order on the same trig array, so their order matters. Slot 3 still holds
  // FN_COSH after the two rejected texts and changes only with "cotanh/x"; "si" leaves the FN_SIN
  // that "sin/cos" put in slot 1. A slash ends a name, and a mere beginning of a name is no match.
  constexpr Case CASES[] = {
      {0, "COTANHXYZ", 0, FN_COTANH}, {1, "sin/cos", 0, FN_SIN}, {2, "Sqr", 0, FN_SQR},
      {3, "bogus", 1, FN_COSH},       {3, "", 1, FN_COSH},       {3, "cotanh/x", 0, FN_COTANH},
      {2, "abs", 0, FN_ABS},          {1, "si", 1, FN_SIN},
  };
  for (const Case& c : CASES) {
    // Only zero against nonzero is compared, so the exact error code is left open.
    EXPECT_EQ(select_function(trig, c.slot, c.text) == 0, c.result == 0) << c.text;
    EXPECT_EQ(trig[c.slot], c.index) << c.text;
    bind_functions(slots, trig, c.slot);  // the image preparation binds what was selected
    EXPECT_EQ(slots.floating[c.slot], function_table[c.index].float_op) << c.text;
    EXPECT_EQ(slots.fixed[c.slot], function_table[c.index].fixed_op) << c.text;
    EXPECT_EQ(slots.soft[c.slot], function_table[c.index].soft_op) << c.text;
  }
  EXPECT_NE(select_function(trig, 0, nullptr), 0);
}

TEST_F(FunctionTable, BindingFollowsTheIndexes) {
  EXPECT_EQ(slots.floating[0], function_table[FN_SIN].float_op);  // the defaults
  EXPECT_EQ(slots.floating[1], function_table[FN_SQR].float_op);
  EXPECT_EQ(slots.floating[2], function_table[FN_SINH].float_op);
  EXPECT_EQ(slots.floating[3], function_table[FN_COSH].float_op);

  uint8_t trig[4] = {FN_EXP, FN_LOG, FN_ONE, FN_ZERO};
  // trig[0] is already FN_EXP here, yet slot 0 must keep its default sine: binding one slot leaves
  // the others alone.
  EXPECT_TRUE(bind_functions(slots, trig, 2));  // one slot only
  EXPECT_EQ(slots.floating[2], function_table[FN_ONE].float_op);
  EXPECT_EQ(slots.floating[0], function_table[FN_SIN].float_op);
  EXPECT_TRUE(bind_functions(slots, trig, -1));  // all four
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(slots.fixed[k], function_table[trig[k]].fixed_op);
    EXPECT_EQ(slots.floating[k], function_table[trig[k]].float_op);
    EXPECT_EQ(slots.soft[k], function_table[trig[k]].soft_op);
  }
  trig[3] = 200;  // an index beyond the table (a damaged file) binds ident
  // A slot number of 4 binds the whole set, as -1 does. The false result reports the bad index,
  // but binding still completes and slot 3 gets a usable function.
  EXPECT_FALSE(bind_functions(slots, trig, 4));
  EXPECT_EQ(slots.floating[3], function_table[FN_IDENT].float_op);
  EXPECT_EQ(slots.floating[0], function_table[FN_EXP].float_op);
}

TEST_F(FunctionTable, FunctionListOfSavedParameters) {
  const uint8_t trig[4] = {FN_SIN, FN_SQR, FN_SINH, FN_COSH};
  EXPECT_EQ(function_list_text(trig, 2), " function=sin/sqr");
  EXPECT_EQ(function_list_text(trig, 1), " function=sin");
  EXPECT_EQ(function_list_text(trig, 4), " function=sin/sqr/sinh/cosh");
  // With no functions the whole text is empty, including the " function=" prefix.
  EXPECT_EQ(function_list_text(trig, 0), "");
  EXPECT_EQ(function_list(trig, 3), "sin/sqr/sinh");
}

TEST_F(FunctionTable, TypeDefaults) {
  struct Case {
    const char* type;
    bool bifurcation;  // else set_default_functions
    uint8_t want[4];
  };
  // Each row starts from exp, sqr, sinh, cosh, so an fn1 of FN_EXP means the type has no default
  // of its own. The bifurcation rows change fn1 alone, while popcorn and latoocarfian set all
  // four. A leading star makes no difference.
  constexpr Case CASES[] = {
      {"bifurcation", true, {FN_IDENT, FN_SQR, FN_SINH, FN_COSH}},
      {"*biflambda", true, {FN_IDENT, FN_SQR, FN_SINH, FN_COSH}},
      {"bifstewart", true, {FN_IDENT, FN_SQR, FN_SINH, FN_COSH}},
      {"*bif=sinpi", true, {FN_SIN, FN_SQR, FN_SINH, FN_COSH}},
      {"mandel", true, {FN_EXP, FN_SQR, FN_SINH, FN_COSH}},
      {"popcornjul", false, {FN_SIN, FN_TAN, FN_SIN, FN_TAN}},
      {"*popcorn", false, {FN_SIN, FN_TAN, FN_SIN, FN_TAN}},
      {"latoocarfian", false, {FN_SIN, FN_SIN, FN_SIN, FN_SIN}},
      {"julia", false, {FN_EXP, FN_SQR, FN_SINH, FN_COSH}},
  };
  for (const Case& c : CASES) {
    uint8_t trig[4] = {FN_EXP, FN_SQR, FN_SINH, FN_COSH};
    // Binds the starting functions first, so slots left over from the previous row cannot satisfy
    // the checks below.
    bind_functions(slots, trig, -1);
    if (c.bifurcation)
      set_bifurcation_function(trig, c.type);
    else
      set_default_functions(trig, c.type);
    // The calls above receive only trig, so the slots follow the new indexes only after this
    // second binding.
    bind_functions(slots, trig, -1);
    for (int k = 0; k < 4; ++k) {
      EXPECT_EQ(trig[k], c.want[k]) << c.type << " fn" << k + 1;
      EXPECT_EQ(slots.floating[k], function_table[c.want[k]].float_op) << c.type;
    }
  }
}

}  // namespace
}  // namespace kal
