// The escape-time engine on the built-in types: hand-worked pixels for the inside and outside
// colourings, the fixed-point rows against their floating-point twins, symmetry, the fast
// routines against the standard routine, overflow and NaN handling, the log and ranges
// mappings, attractors and the border minimum.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <complex>
#include <cstdio>
#include <string>

#include "core/image_calc.h"
#include "core/messages.h"
#include "core/orbit_constants.h"
#include "core/orbit_state.h"
#include "core/pixel_worker.h"
#include "engine/prepare_image.h"
#include "engine_fixture.h"
#include "formula/formula.h"
#include "types/bailout.h"
#include "types/escape_time.h"
#include "types/fractal_types.h"
#include "types/type_hooks.h"

namespace kal::test {
namespace {

std::string last_message;
int keep_message(int, std::string_view text) {
  last_message = text;
  return 0;
}

class EscapeTime : public EngineTest {
 public:
  void SetUp() override {
    EngineTest::SetUp();
    install_engine_types({});
    old_handler = set_message_handler(keep_message);
    last_message.clear();
  }
  void TearDown() override {
    set_message_handler(old_handler);
    EngineTest::TearDown();
  }

  // The type with its own corners, parameters and default functions.
  static void choose(const char* name) {
    reset_image_description();
    const int t = find_type(name);
    ASSERT_GE(t, 0) << name;
    image_desc.fractal_type = static_cast<int16_t>(t);
    const FractalTypeSpec& r = fractal_types[t];
    set_corners(r.xmin, r.xmax, r.ymin, r.ymax);
    set_default_params(t, image_desc.params);
    set_default_functions(image_desc.trig_index, r.name);
    if (name[0] == '*') image_desc.float_flag = 1;
  }

  // A 3 x 3 image whose middle pixel is exactly the plane point (x, y), with pixels so small
  // that periodicity checking only catches true cycles.
  static void centre_on(double x, double y) {
    use_screen(3, 3);
    const double h = std::ldexp(1.0, -20);
    set_corners(x - h, x + h, y - h, y + h);
  }
  static int middle(const std::vector<uint8_t>& frame) { return frame[4]; }

  MessageHandler old_handler = nullptr;
};

// The orbit of z^2 + c from z(0) = c as the engine's loop counts it: the iteration at which
// |z|^2 reaches 4 (max_iter when it never does) and the last value.
struct Escape {
  int count;
  std::complex<long double> z;
};
Escape mandel_orbit(std::complex<long double> c, int max_iter) {
  std::complex<long double> z = c;
  for (int n = 1; n < max_iter; ++n) {
    z = z * z + c;
    if (std::norm(z) >= 4) return {n, z};
  }
  return {max_iter, z};
}

// ---------------------------------------------------------------------------------------------
// Hand-worked pixels

TEST_F(EscapeTime, OutsideColouringsFollowTheLastOrbitValue) {
  struct Case {
    int16_t outside;
    double x, y;
    int16_t release;
    int expected;
  };
  // c = 0.5: 0.75, 1.0625, 1.62890625, 3.1533... escapes at iteration 4 on the real axis.
  // c = 3i: -9 + 3i escapes at iteration 1.  c = 1 + 1i: 1 + 3i at iteration 1.
  const Case cases[] = {
      {OUTSIDE_ITER, 0.5, 0, 2000, 4},
      {OUTSIDE_REAL, 0.5, 0, 2000, 4 + 3 + 7},
      {OUTSIDE_IMAG, 0, 3, 2000, 1 + 3 + 7},
      {OUTSIDE_REAL, 0, 3, 2000, 1},  // 1 - 9 + 7 <= 0
      {OUTSIDE_REAL, 0, 3, 1960, 0},  // older images kept 0
      {OUTSIDE_SUMM, 1, 1, 2000, 1 + 4},
      {OUTSIDE_MULT, 0.5, 0, 2000, 4},  // y = 0 leaves the count
      {OUTSIDE_MULT, 1, 1, 2000, 1},    // trunc(1 * 1 / 3) = 0 becomes 1
      {OUTSIDE_ATAN, 0, 3, 2000, 1},    // 161 degrees is above the limit of 150
      {37, 0.5, 0, 2000, 37},
  };
  for (const Case& c : cases) {
    choose("*mandel");
    centre_on(c.x, c.y);
    image_desc.outside = c.outside;
    image_desc.image_release = c.release;
    EXPECT_EQ(middle(compute()), c.expected)
        << "outside " << c.outside << " at " << c.x << "," << c.y;
  }
  choose("*mandel");
  centre_on(0, 3);
  image_desc.max_iter = 255;
  image_desc.outside = OUTSIDE_ATAN;
  EXPECT_EQ(middle(compute()), static_cast<int>(std::atan2(3.0, -9.0) * 57.29577951308232));
}

TEST_F(EscapeTime, InsideColouringsFollowTheOrbit) {
  // c = -0.5 settles on the fixed point z = (1 - sqrt 3) / 2; c = -1 on the cycle -1, 0.
  const double fixed_point_z = (1 - std::sqrt(3.0)) / 2;
  struct Case {
    int16_t inside;
    double x;
    double proximity;
    int expected;
  };
  const Case cases[] = {
      {INSIDE_MAXITER, -0.5, 0.01, 150},
      {5, -0.5, 0.01, 5},
      {INSIDE_ZMAG, -0.5, 0.01, static_cast<int>(fixed_point_z * fixed_point_z * 75 + 1)},
      {INSIDE_ATAN, -0.5, 0.01, 180},
      // bof: z(0) = P1 = 0 and the count starts at -1: -0.5, -0.25 (|z|^2 = 1/16, index 2).
      {INSIDE_BOF60, -0.5, 0.01, 18},
      {INSIDE_BOF61, -0.5, 0.01, 2},
      {INSIDE_FMOD, -0.5, 0.2, static_cast<int>(256 * fixed_point_z * fixed_point_z / 0.2)},
      {INSIDE_EPSCROSS, -0.5, 0.01, 6},  // y = 0 at once: near the real axis
      {INSIDE_PERIOD, -1.1, 0.01, 2},    // the attracting 2-cycle 0.0916, -1.0916
      {INSIDE_STARTRAIL, -0.5, 0.01, 1},
  };
  for (const Case& c : cases) {
    choose("*mandel");
    centre_on(c.x, 0);
    image_desc.inside = c.inside;
    image_desc.proximity = c.proximity;
    EXPECT_EQ(middle(compute()), c.expected) << "inside " << c.inside;
  }
}

TEST_F(EscapeTime, CaughtCycleWithShowPeriodicityIsColourSeven) {
  for (const char* name : {"*mandel", "mandel"}) {
    for (int debug : {0, 90}) {  // the fast routine and the standard one
      choose(name);
      centre_on(-1, 0);
      image_desc.periodicity = -1;
      image_desc.inside = 3;
      run_settings.debug_flag = static_cast<int16_t>(debug);
      EXPECT_EQ(middle(compute()), 7) << name << " debug " << debug;
    }
  }
}

TEST_F(EscapeTime, PeriodInsideWithoutACycleIsTheLimit) {
  choose("*mandel");
  centre_on(0.25, 0);  // the parabolic point: no cycle is ever close enough
  image_desc.inside = INSIDE_PERIOD;
  EXPECT_EQ(middle(compute()), 150);
}

TEST_F(EscapeTime, ColourWrapDependsOnTheNumberOfColours) {
  struct Case {
    int colors;
    int16_t inside;
    int expected;
  };
  const Case cases[] = {{256, 256, 1}, {16, 17, 2}, {4, 6, 2}, {256, 255, 255}};
  for (const Case& c : cases) {
    choose("*mandel");
    centre_on(-0.5, 0);
    image_state.num_colors = c.colors;
    image_desc.inside = c.inside;
    EXPECT_EQ(middle(compute()), c.expected) << c.colors << " colours";
  }
}

TEST_F(EscapeTime, JuliaEscapingAtOnceGetsColourOneAndSetsOldIter) {
  for (const char* name : {"*julia", "julia"}) {
    choose(name);
    image_desc.params[0] = 0;
    image_desc.params[1] = 0;
    image_desc.finite_attractor = 1;  // keeps the standard routine
    centre_on(1.75, 0);               // 1.75^2 = 3.06 + 0: below 4 ...
    centre_on(2.5, 0);                // ... 2.5^2 = 6.25 escapes on the first step
    EXPECT_EQ(middle(compute()), 1) << name;
    EXPECT_EQ(thread_worker().orbit.raw_iter, 0) << name;
  }
  // The standard routine itself, one pixel.
  choose("*julia");
  image_desc.finite_attractor = 1;
  centre_on(2.5, 0);
  compute();
  thread_worker().pixel.col = thread_worker().pixel.row = 1;
  EXPECT_EQ(standard_pixel(program_calc(), thread_worker()), 1);
  EXPECT_EQ(thread_worker().orbit.old_iter, 10);
}

TEST_F(EscapeTime, DecompositionAndBiomorph) {
  // decomp 2: the orbit of c = 0.5 - 0.1i ends below the axis; its mirror above it.
  struct Case {
    double y;
    int16_t release;
    int expected;
  };
  for (const Case& c : {Case{-0.1, 2000, 2}, Case{0.1, 2000, 1}}) {
    choose("*mandel");
    centre_on(0.5, c.y);
    image_desc.decomp[0] = 2;
    image_desc.image_release = c.release;
    const Escape e = mandel_orbit({0.5L, c.y}, 150);
    ASSERT_EQ(e.z.imag() < 0, c.y < 0);
    EXPECT_EQ(middle(compute()), c.expected);
  }
  // Biomorph: the escape limit becomes 100; c = 0.5 escapes on the axis, so y is small.
  choose("*mandel");
  centre_on(0.5, 0);
  image_desc.biomorph = 77;
  EXPECT_EQ(middle(compute()), 77);
  EXPECT_EQ(image_state.escape_limit, 100);
  // A fixed outside colour wins over biomorph.
  image_desc.outside = 9;
  EXPECT_EQ(middle(compute()), 9);
}

TEST_F(EscapeTime, FiniteAttractorColoursByTheCountAtArrival) {
  // Julia set of z^2: 0 attracts. From 0.5: 0.25, 0.0625, 0.0039 (within 2^-15 at count 2).
  for (int16_t mode : {1, -1}) {
    choose("*julia");
    image_desc.params[0] = image_desc.params[1] = 0;
    image_desc.finite_attractor = mode;
    image_desc.outside = 50;  // not applied to attracted pixels
    centre_on(0.5, 0);
    const int colour = middle(compute());
    EXPECT_EQ(escape_state.attractor_count, 1);
    EXPECT_EQ(colour, mode > 0 ? 2 : 1);  // with -1: (2 mod period 1) + 1
  }
}

TEST_F(EscapeTime, StarTrailsStopAtSixteenIterationsAndEverythingIsInside) {
  choose("*mandel");
  use_screen(20, 15);
  image_desc.inside = INSIDE_STARTRAIL;
  image_desc.outside = 200;
  for (uint8_t v : compute()) EXPECT_LT(v, 16);
}

TEST_F(EscapeTime, ContinuousPotentialGivesTheLevelOfTheEscape) {
  choose("*mandel");
  centre_on(0.5, 0);
  image_desc.pot_params[0] = 255;
  image_desc.pot_params[1] = 50;
  image_desc.pot_params[2] = 0;
  const Escape e = mandel_orbit({0.5L, 0}, 150);
  const float pot = std::ldexp(std::log(static_cast<float>(std::norm(e.z))), -(e.count + 2));
  const int expected = static_cast<int>(255 - std::sqrt(pot) * 50);
  EXPECT_EQ(middle(compute()), expected);
  EXPECT_TRUE(image_state.potential_active);
}

// ---------------------------------------------------------------------------------------------
// Fixed point against floating point, symmetry, fast against standard

struct TwinCase {
  const char* name;
  double min_agreement;  // percent of pixels with the same colour
  const char* why;
};

// Fixed point carries 24 (16 for the function types, 29 for mandel and julia) fraction bits
// against 53: pixels whose orbits run long near the boundary may end one iteration apart.
// Types whose inside is dust or chaotic (barnsleyj1, lambdafn, popcornjul) amplify that.
const TwinCase TWIN_CASES[] = {
    {"mandel", 99, "29 bits, fast routines in both"},
    {"julia", 99, "29 bits, fast routines in both"},
    {"lambda", 98, "24 bits"},
    {"manowar", 99, "24 bits"},
    {"sierpinski", 99, "24 bits, exact halving"},
    {"barnsleym1", 97, "24 bits, branch on the sign of x"},
    {"barnsleyj1", 88, "24 bits, a dust-like set: neighbouring orbits split at the branch"},
    {"barnsleym2", 98, "24 bits"},
    {"barnsleyj2", 97, "24 bits"},
    {"barnsleym3", 98, "24 bits"},
    {"barnsleyj3", 96, "24 bits"},
    {"sqr(fn)", 98, "16 bits and the 16.16 sine"},
    {"fn+fn", 98, "16 bits"},
    {"mandellambda", 99, "24 bits"},
    {"veldsmandel", 99, "24 bits"},
    {"veldsjulia", 99, "24 bits"},
    {"unity", 98, "24 bits; the unit-circle test is one fixed-point pixel wide"},
    {"mandel4", 99, "24 bits"},
    {"julia4", 95, "24 bits, a thin filament set"},
    {"fn(z*z)", 98, "16 bits"},
    {"fn*fn", 98, "16 bits"},
    {"sqr(1/fn)", 96, "16 bits, reciprocal near the poles"},
    {"fn*z+z", 98, "16 bits"},
    {"lambdafn", 94, "16 bits, sine of a chaotic orbit"},
    {"manfn+zsqrd", 98, "16 bits"},
    {"julfn+zsqrd", 94, "16 bits"},
    {"mandelfn", 98, "16 bits"},
    {"manzpower", 99, "24 bits"},
    {"julzpower", 99, "24 bits"},
    {"manfn+exp", 98, "16 bits, 16.16 exponential"},
    {"julfn+exp", 98, "16 bits, 16.16 exponential"},
    {"spider", 99, "24 bits"},
    {"popcornjul", 65,
     "16 bits: x - h sin(y + tan 3y) amplifies every difference near the poles "
     "of the tangent, so only the broad picture agrees"},
    {"manowarj", 99, "24 bits"},
    {"fn(z)+fn(pix)", 98, "24 bits"},
    {"veldsmandelpwr", 98, "24 bits, power through floating point"},
    {"zub's_error", 98, "24 bits, power through floating point"},
    {"lambda(fn||fn)", 98, "16 bits"},
    {"julia(fn||fn)", 98, "16 bits"},
    {"manlam(fn||fn)", 98, "16 bits"},
    {"mandel(fn||fn)", 98, "16 bits"},
    {"phoenix", 99, "24 bits"},
    {"mandphoenix", 99, "24 bits"},
    {"phoenixcplx", 99, "24 bits"},
    {"mandphoenixclx", 99, "24 bits"},
};

double agreement(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  size_t same = 0;
  for (size_t i = 0; i < a.size(); ++i) same += a[i] == b[i];
  return 100.0 * static_cast<double>(same) / static_cast<double>(a.size());
}

int distinct_colours(const std::vector<uint8_t>& frame) {
  bool seen[256] = {};
  int n = 0;
  for (uint8_t v : frame)
    if (!seen[v]) seen[v] = true, ++n;
  return n;
}

TEST_F(EscapeTime, FixedPointRowsAgreeWithTheirFloatingPointTwins) {
  for (const TwinCase& c : TWIN_CASES) {
    use_screen(80, 60);
    choose(c.name);
    const std::vector<uint8_t> fixed = compute();
    ASSERT_NE(image_state.integer_math, 0) << c.name;
    choose(c.name);
    image_desc.float_flag = 1;
    const std::vector<uint8_t> floating = compute();
    ASSERT_EQ(image_state.integer_math, 0) << c.name;
    EXPECT_GT(distinct_colours(fixed), 3) << c.name << ": the image is not trivial";
    EXPECT_GE(agreement(fixed, floating), c.min_agreement) << c.name << " (" << c.why << ")";
  }
}

TEST_F(EscapeTime, FixedAndFloatingPointAgreeOnAZoomedRegion) {
  for (const char* name : {"mandel", "lambda", "manowar", "julzpower"}) {
    use_screen(64, 48);
    choose(name);
    set_corners(-0.8, -0.7, 0.05, 0.125);
    image_desc.max_iter = 400;
    const std::vector<uint8_t> fixed = compute();
    choose(name);
    set_corners(-0.8, -0.7, 0.05, 0.125);
    image_desc.max_iter = 400;
    image_desc.float_flag = 1;
    EXPECT_GE(agreement(fixed, compute()), 97) << name;
  }
}

struct SymmetryCase {
  const char* name;
  double min_agreement;  // 100: identical
};
// Identical where the arithmetic is exactly symmetric. Fixed-point products round toward
// minus infinity, the library's sinh is not exactly odd and periodicity checking starts from
// the previous pixel's count, so some types agree only on nearly all pixels; pi symmetry
// repeats whole pixels although pi is not a whole number of them.
const SymmetryCase SYMMETRY_CASES[] = {
    {"mandel", 100},     {"*mandel", 100},        {"julia", 100},        {"*julia", 100},
    {"*manowar", 100},   {"*mandel4", 100},       {"*spider", 100},      {"*fn+fn", 100},
    {"*manfn+exp", 100}, {"*julia(fn||fn)", 100}, {"magnet1m", 100},     {"magnet2j", 100},
    {"quat", 100},       {"tetrate", 100},        {"*mandellambda", 99}, {"mandellambda", 99},
    {"*barnsleym1", 99}, {"*julia4", 99},         {"*phoenix", 99},      {"*manzpower", 99},
    {"*fn*z+z", 99},     {"*mandelfn", 97},       {"*lambdafn", 85},
};

TEST_F(EscapeTime, SymmetricImageEqualsTheImageWithoutSymmetry) {
  for (const SymmetryCase& c : SYMMETRY_CASES) {
    use_screen(65, 65);  // steps of 1/16: mirrored pixels are exact mirrors
    // The one-pass scan computes every pixel it does not mirror, so the comparison is about
    // the types' arithmetic, not about what a guessing scan decides near the axis.
    choose(c.name);
    image_desc.scan_mode = '1';
    set_corners(-2, 2, -2, 2);
    const std::vector<uint8_t> with = compute();
    const int16_t used = program_calc().hooks.symmetry;
    choose(c.name);
    image_desc.scan_mode = '1';
    set_corners(-2, 2, -2, 2);
    image_desc.symmetry_override = 0;
    const std::vector<uint8_t> without = compute();
    EXPECT_NE(used, NOSYM) << c.name;
    if (c.min_agreement >= 100)
      EXPECT_EQ(with, without) << c.name;
    else
      EXPECT_GE(agreement(with, without), c.min_agreement) << c.name;
  }
}

TEST_F(EscapeTime, FastRoutinesMatchTheStandardRoutine) {
  for (const char* name : {"mandel", "*mandel", "julia", "*julia"}) {
    use_screen(80, 60);
    choose(name);
    run_settings.debug_flag = 0;
    const std::vector<uint8_t> fast = compute();
    EXPECT_TRUE(program_calc().hooks.pixel_routine == fast_mandel_fixed_pixel ||
                program_calc().hooks.pixel_routine == fast_mandel_float_pixel)
        << name;
    choose(name);
    run_settings.debug_flag = 90;
    const std::vector<uint8_t> standard = compute();
    EXPECT_EQ(program_calc().hooks.pixel_routine, standard_pixel);
    EXPECT_GE(agreement(fast, standard), 99.5) << name;
  }
}

// A formula's images with the step list, whose own loop runs the steps between the things the
// standard loop does besides stepping (key checks, periodicity, the limit), against the same
// images with the operation list run step by step: the same bytes in every arithmetic, for
// views that cross the key interval, catch cycles, colour by the last orbit value or overflow.
TEST_F(EscapeTime, FormulaStepRunsGiveTheOperationListsImages) {
  const std::string frm =
      ::testing::TempDir() + "kaleidon_step_runs_" + std::to_string(getpid()) + ".frm";
  {
    std::FILE* out = std::fopen(frm.c_str(), "w");
    ASSERT_NE(out, nullptr);
    std::fputs(
        "Mandel { z = pixel: z = sqr(z) + pixel, |z| < 4 }\n"
        "Julia { z = pixel: z = sqr(z) + p1, |z| <= 4 }\n"
        "Minus { z = pixel: z = sqr(z) - pixel, |z| < 4 }\n"
        "Wide { z = pixel: z = sqr(z) + pixel, |z| < 1000 }\n"
        "AddsItself { z = pixel: z = sqr(z) + z, |z| < 4 }\n"
        "BoundIsLastSqr { z = pixel: z = sqr(z) + pixel, |z| < LastSqr }\n"
        "AddsLastSqr { z = pixel: z = sqr(z) + LastSqr, |z| < 4 }\n"
        "OwnVariable { w = pixel, z = 0: w = sqr(w) + pixel, |w| < 4 }\n"
        "Other { z = pixel: w = sqr(z) + pixel, z = w * 0.5 + z * 0.5, |w| < 4 }\n"
        "Branches { z = pixel: if (real(z) > 0)\n z = sqr(z) + pixel\n else\n"
        " z = sqr(z) - p1\n endif\n |z| < 4 }\n",
        out);
    std::fclose(out);
  }
  ASSERT_LT(frm.size(), image_desc.formula_file.size());
  install_formula_type_hooks(formula_type_hooks());
  struct View {
    const char* formula;
    int16_t inside = INSIDE_MAXITER;
    int16_t outside = OUTSIDE_ITER;
    int16_t periodicity = 1;
    int32_t max_iter = 150;
    double xmin = -2.5, xmax = 1.5, ymin = -1.5, ymax = 1.5;
  };
  const View views[] = {
      {"Mandel"},
      {"Mandel", INSIDE_MAXITER, OUTSIDE_ITER, 0},
      // Near the boundary: orbits of thousands of iterations, across the key interval.
      {"Mandel", INSIDE_MAXITER, OUTSIDE_ITER, 1, 5000, -0.76, -0.72, 0.08, 0.11},
      {"Mandel", INSIDE_MAXITER, OUTSIDE_ITER, 0, 5000, -0.76, -0.72, 0.08, 0.11},
      {"Mandel", INSIDE_ZMAG, OUTSIDE_REAL},
      {"Mandel", INSIDE_PERIOD, OUTSIDE_SUMM},
      {"Mandel", INSIDE_ATAN, OUTSIDE_ATAN},
      {"Mandel", INSIDE_BOF60, OUTSIDE_IMAG},
      {"Mandel", INSIDE_EPSCROSS, OUTSIDE_MULT},
      {"Julia", INSIDE_MAXITER, OUTSIDE_REAL, 1, 300, -2, 2, -1.5, 1.5},
      {"Minus"},
      // Beyond the fixed-point range: the orbits end in an overflow.
      {"Wide", INSIDE_MAXITER, OUTSIDE_REAL, 1, 150, -3, 3, -2, 2},
      {"AddsItself", INSIDE_ZMAG},
      {"BoundIsLastSqr"},
      {"AddsLastSqr", INSIDE_ZMAG},
      {"OwnVariable"},
      {"Other", INSIDE_ZMAG, OUTSIDE_REAL},
      {"Branches", INSIDE_MAXITER, OUTSIDE_SUMM},
  };
  struct Arithmetic {
    const char* name;
    int16_t float_flag;
    bool fpu_present;
  };
  const Arithmetic arithmetics[] = {{"fixed", 0, true}, {"float", 1, true}, {"soft", 1, false}};
  const int16_t codes[] = {90, 0, 322};  // the operation list, the steps, the steps uncombined
  for (const View& v : views) {
    for (const Arithmetic& a : arithmetics) {
      SCOPED_TRACE(std::string(v.formula) + " " + a.name + " inside " + std::to_string(v.inside) +
                   " max_iter " + std::to_string(v.max_iter));
      formula_settings.fpu_present = a.fpu_present;
      std::vector<uint8_t> reference;
      for (int16_t code : codes) {
        use_screen(24, 18);
        reset_image_description();
        image_desc.fractal_type = static_cast<int16_t>(find_type("formula"));
        image_desc.float_flag = a.float_flag;
        std::snprintf(image_desc.formula_file.data(), image_desc.formula_file.size(), "%s",
                      frm.c_str());
        std::snprintf(image_desc.formula_name.data(), image_desc.formula_name.size(), "%s",
                      v.formula);
        image_desc.params[0] = -0.12;
        image_desc.params[1] = 0.75;
        image_desc.inside = v.inside;
        image_desc.outside = v.outside;
        image_desc.periodicity = v.periodicity;
        image_desc.max_iter = v.max_iter;
        set_corners(v.xmin, v.xmax, v.ymin, v.ymax);
        run_settings.debug_flag = code;
        const std::vector<uint8_t> frame = compute();
        EXPECT_EQ(scan_state.calc_state, CALC_COMPLETED) << code;
        EXPECT_EQ(program_calc().hooks.orbit_run, code == 90 ? nullptr : formula_orbit_run) << code;
        if (code == 90)
          reference = frame;
        else
          EXPECT_EQ(frame, reference) << "debug value " << code;
      }
    }
  }
  run_settings.debug_flag = 0;
  formula_settings = FormulaSettings{};
  std::remove(frm.c_str());
}

TEST_F(EscapeTime, FastRoutineIsNotChosenWhenAnOptionNeedsTheStandardOne) {
  struct Case {
    const char* name;
    void (*change)();
  };
  const Case cases[] = {
      {"mandel", [] { image_desc.inside = INSIDE_ZMAG; }},
      {"mandel", [] { image_desc.decomp[0] = 4; }},
      {"mandel", [] { image_desc.bailout_test = BAILOUT_REAL; }},
      {"julia", [] { image_desc.finite_attractor = 1; }},
      {"*mandel", [] { image_desc.outside = OUTSIDE_REAL; }},
      {"*mandel", [] { image_desc.biomorph = 3; }},
      {"*julia", [] { image_desc.init_orbit_mode = 1; }},
  };
  for (const Case& c : cases) {
    use_screen(8, 6);
    choose(c.name);
    c.change();
    compute();
    EXPECT_EQ(program_calc().hooks.pixel_routine, standard_pixel) << c.name;
  }
}

// ---------------------------------------------------------------------------------------------
// Overflow, NaN and deep zooms

TEST_F(EscapeTime, FixedPointOverflowEndsTheOrbitAsAnEscape) {
  // sqr(1/fn) with fn1 = zero: the reciprocal overflows at the first step everywhere.
  use_screen(10, 8);
  choose("sqr(1/fn)");
  select_function(image_desc.trig_index, 0, "zero");
  bind_functions(function_slots, image_desc.trig_index, 0);
  for (uint8_t v : compute()) EXPECT_EQ(v, 1);
  EXPECT_NE(image_state.integer_math, 0);
}

namespace nan_type {
int nan_step(const ImageCalc& ic, PixelWorker& wk) {
  thread_worker().orbit.orbit_new = {std::nan(""), 0};
  return float_bailout_test(ic, wk);
}
int stuck_step(const ImageCalc&, PixelWorker&) {
  thread_worker().orbit.orbit_new = {std::nan(""), std::numeric_limits<double>::infinity()};
  thread_worker().orbit.orbit_old = thread_worker().orbit.orbit_new;
  return 0;
}
int init(const ImageCalc&, PixelWorker&) {
  thread_worker().orbit.orbit_old = {pixel_x(program_calc(), thread_worker()),
                                     pixel_y(program_calc(), thread_worker())};
  return 0;
}
int setup(ImageCalc&) {
  return 1;
}
FractalTypeSpec row(const char* name, OrbitStepFn step) {
  FractalTypeSpec r;
  r.name = name;
  r.orbit_step = step;
  r.per_pixel_init = init;
  r.per_image_setup = setup;
  r.pixel_routine = standard_pixel;
  r.default_bailout = 4;
  return r;
}
const FractalTypeSpec ROWS[] = {row("nan", nan_step), row("stuck", stuck_step)};
const PixelRoutineFn ROUTINES[] = {standard_pixel};
}  // namespace nan_type

TEST_F(EscapeTime, NanOrInfinityNeverHangsTheRoutine) {
  install_engine_types({nan_type::ROWS, nan_type::ROUTINES, {}});
  use_screen(16, 12);
  image_desc.fractal_type = 0;
  for (uint8_t v : compute()) EXPECT_EQ(v, 1);  // NaN counts as escaped at iteration 1
  image_desc.fractal_type = 1;                  // a step that never says "escaped"
  image_desc.max_iter = 1000;
  image_desc.inside = 9;
  const auto start = std::chrono::steady_clock::now();
  for (uint8_t v : compute()) EXPECT_EQ(v, 9);
  EXPECT_EQ(scan_state.calc_state, CALC_COMPLETED);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

TEST_F(EscapeTime, DeepZoomIsComputedInFloatingPoint) {
  use_screen(32, 24);
  choose("mandel");
  set_corners(-0.7435669, -0.7435669 + 1e-18, 0.1314023, 0.1314023 + 0.75e-18);
  image_desc.max_iter = 500;
  compute();
  EXPECT_EQ(image_state.integer_math, 0);
  EXPECT_FALSE(image_state.bf_math);
  EXPECT_EQ(scan_state.calc_state, CALC_COMPLETED);
}

// ---------------------------------------------------------------------------------------------
// Log and ranges mappings

TEST_F(EscapeTime, LogMapOneKeepsSmallCountsAndCompressesLargeOnes) {
  choose("*mandel");
  use_screen(4, 4);
  image_desc.max_iter = 1000;
  image_desc.log_map = 1;
  compute();
  const EscapeTimeState& e = escape_state;
  EXPECT_DOUBLE_EQ(e.log_factor, 255 / std::log(1000.0));
  ASSERT_EQ(e.log_table.size(), 1001u);
  EXPECT_EQ(log_lookup(program_calc(), 1), 1);
  for (int n = 2; n < 1000; ++n) {
    const int expected =
        n / std::log(n) <= e.log_factor
            ? n
            : static_cast<int>(e.log_factor * std::log(static_cast<double>(n))) + 1;
    ASSERT_EQ(log_lookup(program_calc(), n), expected) << n;
  }
}

TEST_F(EscapeTime, OldLogTableRisesByAtMostOnePerCount) {
  choose("*mandel");
  use_screen(4, 4);
  image_desc.max_iter = 2000;
  image_desc.log_map = 10;
  image_desc.image_release = 1920;
  compute();
  const std::vector<uint8_t>& t = escape_state.log_table;
  ASSERT_EQ(t.size(), 2001u);
  for (int i = 1; i <= 10; ++i) EXPECT_EQ(t[static_cast<size_t>(i)], 1);
  for (size_t i = 1; i + 1 < t.size(); ++i) {
    ASSERT_LE(t[i], t[i - 1] + 1) << i;
    ASSERT_GE(t[i], t[i - 1]) << i;
  }
  EXPECT_EQ(t.back(), 254);  // colour 254 already reaches the end of the table
}

TEST_F(EscapeTime, LogMapNeedsSixteenColours) {
  choose("*mandel");
  use_screen(4, 4);
  image_desc.log_map = -1;
  image_state.num_colors = 16;
  compute();
  EXPECT_EQ(image_desc.log_map, -1);
  EXPECT_FALSE(escape_state.log_table.empty());
  image_state.num_colors = 8;
  compute();
  EXPECT_EQ(image_desc.log_map, 0);
  EXPECT_EQ(last_message, "Need at least 16 colors to use logmap");
}

TEST_F(EscapeTime, RangesTableStripesAndRunsToTheEnd) {
  choose("*mandel");
  use_screen(4, 4);
  image_desc.max_iter = 100;
  image_desc.ranges = {10, -1, 2, 20, 30};  // 0..10, stripes of 2 up to 20, then to the end
  compute();
  const std::vector<uint8_t>& t = escape_state.log_table;
  ASSERT_EQ(t.size(), 101u);
  for (int i = 0; i <= 10; ++i) EXPECT_EQ(t[static_cast<size_t>(i)], 0) << i;
  const int stripes[] = {1, 1, 2, 2, 1, 1, 2, 2, 1, 1};  // counts 11 to 20
  for (int i = 0; i < 10; ++i) EXPECT_EQ(t[static_cast<size_t>(11 + i)], stripes[i]) << 11 + i;
  for (int i = 21; i <= 100; ++i) EXPECT_EQ(t[static_cast<size_t>(i)], 3) << i;
}

TEST_F(EscapeTime, BorderMinimumOfAnInsideBorderIsTheLimit) {
  choose("*mandel");
  use_screen(16, 12);
  set_corners(-0.2, 0.2, -0.15, 0.15);
  compute();
  EXPECT_EQ(border_minimum(program_calc(), thread_worker()), image_desc.max_iter);
  set_corners(-2, 1, -1.2, 1.2);
  compute();
  EXPECT_EQ(border_minimum(program_calc(), thread_worker()), 1);
  EXPECT_EQ(image_desc.max_iter, 150);
}

TEST_F(EscapeTime, AutomaticLogMapTakesTheBorderMinimum) {
  choose("*mandel");
  use_screen(16, 12);
  set_corners(-0.75, -0.74, 0.1, 0.11);
  image_desc.max_iter = 500;
  image_desc.log_map = -2;
  compute();
  EXPECT_LT(image_desc.log_map, -2);
  EXPECT_FALSE(escape_state.log_table.empty());
}

TEST_F(EscapeTime, FindAttractorKeepsAtMostEightAndIgnoresEscapes) {
  choose("*julia");
  use_screen(4, 4);
  image_desc.params[0] = image_desc.params[1] = 0;
  image_desc.finite_attractor = 1;
  compute();
  thread_worker().orbit.c = {0, 0};
  program_calc().hooks.orbit_step = quadratic_step;
  escape_state.attractor_count = 0;
  find_attractor(program_calc(), thread_worker(), {3, 0});  // escapes
  EXPECT_EQ(escape_state.attractor_count, 0);
  for (int i = 0; i < 10; ++i) find_attractor(program_calc(), thread_worker(), {0.1, 0});
  EXPECT_EQ(escape_state.attractor_count, MAX_ATTRACTORS);
  EXPECT_EQ(escape_state.attractors[0].period, 1);
}

TEST_F(EscapeTime, DistanceEstimatorMarksTheBoundaryAsInside) {
  choose("*mandel");
  use_screen(64, 48);
  set_corners(-2, 1, -1.125, 1.125);
  image_desc.dist_est = 1;
  image_desc.inside = 0;
  const std::vector<uint8_t> frame = compute();
  EXPECT_GT(escape_state.de_delta, 0);
  EXPECT_EQ(escape_state.escape_limit, 4);  // raised to 535.5 only for other factors
  int inside = 0;
  for (uint8_t v : frame) inside += v == 0;
  // More inside than the set itself (about 9% of this region), far less than everything.
  EXPECT_GT(inside, static_cast<int>(frame.size() / 10));
  EXPECT_LT(inside, static_cast<int>(frame.size() / 2));
  EXPECT_NE(frame[0], 0);  // the corner is far from the set
}

// ---------------------------------------------------------------------------------------------
// Every escape-time row draws an image

TEST_F(EscapeTime, EveryEscapeTimeRowComputesAnImage) {
  for (int t = 0; t < FRACTAL_TYPE_COUNT; ++t) {
    const FractalTypeSpec& r = fractal_types[t];
    if (r.pixel_routine != standard_pixel && r.pixel_routine != popcorn_scan) continue;
    if (type_named(t, "formula") || type_named(t, "*formula")) continue;
    use_screen(40, 30);
    choose(r.name);
    image_desc.max_iter = 60;
    const std::vector<uint8_t> frame = compute();
    EXPECT_EQ(scan_state.calc_state, CALC_COMPLETED) << r.name;
    EXPECT_GT(distinct_colours(frame), 1) << r.name;
  }
}

TEST_F(EscapeTime, PopcornPlotsItsOrbitsAndResumesByRow) {
  use_screen(40, 30);
  choose("*popcorn");
  image_desc.max_iter = 20;
  const std::vector<uint8_t> whole = compute();
  EXPECT_GT(distinct_colours(whole), 2);
  // Interrupted at the first pixel of a row and resumed: the same picture.
  choose("*popcorn");
  image_desc.max_iter = 20;
  scan_state.calc_state = CALC_PARAMS_CHANGED;
  display().clear();
  probe.keys.push_key('k');
  prepare_image();
  calculate_image();
  EXPECT_EQ(scan_state.calc_state, CALC_RESUMABLE);
  take_key();
  prepare_image();
  calculate_image();
  EXPECT_EQ(scan_state.calc_state, CALC_COMPLETED);
  EXPECT_EQ(display().frame(), whole);
}

}  // namespace
}  // namespace kal::test
