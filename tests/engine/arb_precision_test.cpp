// Deep views in arbitrary precision, against a per-pixel reference computed with MPFR from the
// decimal corners, and the switch between double and arbitrary precision.
#include <gtest/gtest.h>
#include <mpfr.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bignum/arb_precision.h"
#include "bignum/bignum_types.h"
#include "bignum/perturbation.h"
#include "core/image_calc.h"
#include "core/messages.h"
#include "engine/calc.h"
#include "engine/prepare_image.h"
#include "engine_fixture.h"
#include "generators/generators.h"
#include "types/fractal_types.h"
#include "types/type_access.h"

namespace kal::test {
namespace {

std::vector<std::string> messages;
int keep_message(int, std::string_view text) {
  messages.emplace_back(text);
  return 0;
}

class ArbPrecision : public EngineTest {
 public:
  void SetUp() override {
    EngineTest::SetUp();
    install_bignum_hooks(table);
    install_generator_hooks(table);
    install_engine_types(table.view());
    old_handler = set_message_handler(keep_message);
    messages.clear();
  }
  void TearDown() override {
    set_message_handler(old_handler);
    EngineTest::TearDown();
  }

  static void choose(const char* name) {
    reset_image_description();
    const int t = find_type(name);
    ASSERT_GE(t, 0) << name;
    image_desc.fractal_type = static_cast<int16_t>(t);
    set_default_params(t, image_desc.params);
  }

  TypeTable table;
  MessageHandler old_handler = nullptr;
};

// The view (cx - w/2 .. cx + w/2) x (cy - h/2 .. cy + h/2) as decimal texts, formed with MPFR.
struct View {
  std::string xmin, xmax, ymin, ymax;
};
View view_around(const char* cx, const char* cy, const char* width, double aspect, int digits) {
  mpfr_t c, w, t;
  mpfr_inits2(4 * digits + 64, c, w, t, static_cast<mpfr_ptr>(nullptr));
  auto text = [&](mpfr_t v) {
    std::vector<char> buf(static_cast<size_t>(digits) + 32);
    mpfr_snprintf(buf.data(), buf.size(), "%.*Rf", digits, v);
    return std::string(buf.data());
  };
  View v;
  mpfr_set_str(w, width, 10, MPFR_RNDN);
  mpfr_div_ui(w, w, 2, MPFR_RNDN);
  mpfr_set_str(c, cx, 10, MPFR_RNDN);
  mpfr_sub(t, c, w, MPFR_RNDN);
  v.xmin = text(t);
  mpfr_add(t, c, w, MPFR_RNDN);
  v.xmax = text(t);
  mpfr_mul_d(w, w, aspect, MPFR_RNDN);
  mpfr_set_str(c, cy, 10, MPFR_RNDN);
  mpfr_sub(t, c, w, MPFR_RNDN);
  v.ymin = text(t);
  mpfr_add(t, c, w, MPFR_RNDN);
  v.ymax = text(t);
  mpfr_clears(c, w, t, static_cast<mpfr_ptr>(nullptr));
  return v;
}

// Escape counts of z^2 + c (Mandelbrot: z starts at c; Julia: z at the pixel, c the parameter)
// for each pixel, in MPFR at `bits`: the count at which |z|^2 first reaches 4, or 0 for an orbit
// that does not escape within max_iter - 1 steps (the inside colour of the test images).
std::vector<int> mpfr_counts(const View& v, int w, int h, int max_iter, mpfr_prec_t bits,
                             bool julia, const char* jx = "0", const char* jy = "0") {
  mpfr_t xmin, ymax, dx, dy, x, y, zx, zy, sx, sy, t, px, py;
  mpfr_inits2(bits, xmin, ymax, dx, dy, x, y, zx, zy, sx, sy, t, px, py,
              static_cast<mpfr_ptr>(nullptr));
  mpfr_set_str(xmin, v.xmin.c_str(), 10, MPFR_RNDN);
  mpfr_set_str(dx, v.xmax.c_str(), 10, MPFR_RNDN);
  mpfr_sub(dx, dx, xmin, MPFR_RNDN);
  mpfr_div_ui(dx, dx, static_cast<unsigned long>(w - 1), MPFR_RNDN);
  mpfr_set_str(ymax, v.ymax.c_str(), 10, MPFR_RNDN);
  mpfr_set_str(dy, v.ymin.c_str(), 10, MPFR_RNDN);
  mpfr_sub(dy, ymax, dy, MPFR_RNDN);
  mpfr_div_ui(dy, dy, static_cast<unsigned long>(h - 1), MPFR_RNDN);
  mpfr_set_str(px, jx, 10, MPFR_RNDN);
  mpfr_set_str(py, jy, 10, MPFR_RNDN);
  std::vector<int> out(static_cast<size_t>(w * h), 0);
  for (int row = 0; row < h; ++row) {
    for (int col = 0; col < w; ++col) {
      mpfr_mul_ui(x, dx, static_cast<unsigned long>(col), MPFR_RNDN);
      mpfr_add(x, x, xmin, MPFR_RNDN);
      mpfr_mul_ui(y, dy, static_cast<unsigned long>(row), MPFR_RNDN);
      mpfr_sub(y, ymax, y, MPFR_RNDN);
      mpfr_set(zx, x, MPFR_RNDN);
      mpfr_set(zy, y, MPFR_RNDN);
      mpfr_ptr cx = julia ? px : x;
      mpfr_ptr cy = julia ? py : y;
      int count = 0;
      for (int n = 1; n < max_iter; ++n) {
        mpfr_sqr(sx, zx, MPFR_RNDN);
        mpfr_sqr(sy, zy, MPFR_RNDN);
        mpfr_mul(t, zx, zy, MPFR_RNDN);
        mpfr_mul_2ui(t, t, 1, MPFR_RNDN);
        mpfr_add(zy, t, cy, MPFR_RNDN);
        mpfr_sub(zx, sx, sy, MPFR_RNDN);
        mpfr_add(zx, zx, cx, MPFR_RNDN);
        mpfr_sqr(sx, zx, MPFR_RNDN);
        mpfr_sqr(sy, zy, MPFR_RNDN);
        mpfr_add(t, sx, sy, MPFR_RNDN);
        if (mpfr_cmp_ui(t, 4) >= 0) {
          count = n;
          break;
        }
      }
      // The Julia types count from -1 (their first value is the pixel itself); a count of 0
      // becomes colour 1.
      if (julia && count > 0) count = std::max(count - 1, 1);
      out[static_cast<size_t>(row * w + col)] = count;
    }
  }
  mpfr_clears(xmin, ymax, dx, dy, x, y, zx, zy, sx, sy, t, px, py, static_cast<mpfr_ptr>(nullptr));
  return out;
}

// The counts as the test images hold them, a byte each.
std::vector<uint8_t> mpfr_reference(const View& v, int w, int h, int max_iter, mpfr_prec_t bits,
                                    bool julia, const char* jx = "0", const char* jy = "0") {
  const std::vector<int> counts = mpfr_counts(v, w, h, max_iter, bits, julia, jx, jy);
  std::vector<uint8_t> out(counts.size());
  // Counts of 256 and more wrap as the image's 256 colours do: 1 + (count - 1) mod 255.
  for (size_t i = 0; i < counts.size(); ++i)
    out[i] = static_cast<uint8_t>(counts[i] < 256 ? counts[i] : (counts[i] - 1) % 255 + 1);
  return out;
}

double agreement(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  size_t same = 0;
  for (size_t i = 0; i < a.size(); ++i) same += a[i] == b[i];
  return 100.0 * static_cast<double>(same) / static_cast<double>(a.size());
}

// Adjacent columns that the reference tells apart and the image does not.
int merged_columns(const std::vector<uint8_t>& image, const std::vector<uint8_t>& ref, int w,
                   int h) {
  int merged = 0;
  for (int x = 1; x < w; ++x) {
    bool ref_differs = false, image_differs = false;
    for (int y = 0; y < h; ++y) {
      const size_t i = static_cast<size_t>(y * w + x);
      ref_differs |= ref[i] != ref[i - 1];
      image_differs |= image[i] != image[i - 1];
    }
    merged += ref_differs && !image_differs;
  }
  return merged;
}

struct DeepCase {
  const char* type;
  const char* cx;
  const char* cy;
  const char* width;
  int digits;  // of the corner texts
  int max_iter;
  const char* jx = "0";
  const char* jy = "0";
};

// Views far below double precision around the point i: it lies on the boundary of the
// Mandelbrot set and on the Julia set of c = i (its orbit is preperiodic), so the views show
// structure at every depth.
const DeepCase DEEP_CASES[] = {
    {"mandel", "0.000000000000000000003", "1", "1e-20", 30, 250},
    {"mandel", "0", "1", "1e-60", 75, 250},
    {"julia", "0", "1", "1e-25", 35, 250, "0", "1"},
};

// The image agrees with the reference on nearly all pixels. The digits a view gets resolve its
// pixels with about three digits to spare; an orbit that runs close to the boundary for a
// hundred and more iterations multiplies the truncation error of every product by up to 2.8
// per step, so the longest orbits of a view (here up to 2.5 % of its pixels) may end a few
// iterations apart from the exact one. Ten digits more (bfdigits) leave no pixel apart. In
// both, the columns the reference tells apart stay apart.
TEST_F(ArbPrecision, DeepViewsAgreeWithAnMpfrReference) {
  constexpr int W = 48, H = 36;
  for (const DeepCase& c : DEEP_CASES)
    for (int extra : {0, 10}) {
      SCOPED_TRACE(std::string(c.type) + " " + c.width + " extra " + std::to_string(extra));
      use_screen(W, H);
      choose(c.type);
      image_desc.max_iter = c.max_iter;
      image_desc.inside = 0;
      image_desc.periodicity = 0;
      image_desc.scan_mode = '1';
      const bool julia = std::string(c.type) == "julia";
      image_desc.bf_digits = static_cast<int16_t>(extra == 0 ? 0 : c.digits + extra);
      if (julia) {
        image_desc.params[0] = std::stod(c.jx);
        image_desc.params[1] = std::stod(c.jy);
      }
      const View v = view_around(c.cx, c.cy, c.width, 0.75, c.digits);
      set_corners(std::stod(v.xmin), std::stod(v.xmax), std::stod(v.ymin), std::stod(v.ymax));
      arb_view_from_doubles(image_desc, c.digits);
      ASSERT_TRUE(arb_corners_from_text(image_desc, {v.xmin, v.xmax, v.ymin, v.ymax}));
      if (julia) {
        BigFloat p(arb_lengths(image_desc));
        ASSERT_TRUE(text_to_bf(p, c.jx));
        set_arb_value(image_desc, ARB_PARAM0, p);
        ASSERT_TRUE(text_to_bf(p, c.jy));
        set_arb_value(image_desc, ARB_PARAM0 + 1, p);
      }
      const std::vector<uint8_t> image = compute();
      EXPECT_TRUE(image_state.bf_math);
      const std::vector<uint8_t> ref =
          mpfr_reference(v, W, H, c.max_iter, 4 * c.digits + 128, julia, c.jx, c.jy);
      int distinct = 0;
      bool seen[256] = {};
      for (uint8_t p : ref) distinct += !seen[p], seen[p] = true;
      EXPECT_GT(distinct, 8) << "the reference image is not trivial";
      EXPECT_GE(agreement(image, ref), extra == 0 ? 97.5 : 99.9);
      EXPECT_EQ(merged_columns(image, ref, W, H), 0);
    }
}

// Points whose orbit lands within a few units of the last BigNum byte of the bailout circle:
// c = 1 + k units gives z1 = c^2 + c = 2 + 3k units, |z1|^2 = 4 + 12k units. The escape counts
// agree with MPFR's exact orbit of the same points. (The point is the top-left pixel of a view
// whose pixels are far apart, so that the view needs no more digits than bfdigits gives; debug
// value 3200 keeps such a view in arbitrary precision.)
TEST_F(ArbPrecision, EscapeCountsNearTheBailoutAgreeWithMpfr) {
  for (int k : {-5, -2, -1, 0, 1, 2, 5}) {
    SCOPED_TRACE(k);
    use_screen(2, 2);
    choose("mandel");
    image_desc.max_iter = 20;
    image_desc.inside = 0;
    image_desc.periodicity = 0;
    image_desc.scan_mode = '1';
    image_desc.bf_digits = 30;
    // The last BigNum byte of the orbit is what is tested: the per-pixel path.
    image_desc.perturbation = 0;
    run_settings.debug_flag = 3200;
    set_corners(1, 1.001, -0.001, 0);
    arb_view_from_doubles(image_desc, 30);
    const BigLengths l = arb_lengths(image_desc);
    // k units of the BigNum the orbit runs in (256^-(bnlength - intlength) each).
    BigFloat one(l), units(l), step(l), t(l);
    int_to_bf(one, 1);
    int_to_bf(units, k);
    units.e = static_cast<int16_t>(units.e - (l.bnlength - l.intlength));
    int_to_bf(step, 1);
    step.e = static_cast<int16_t>(step.e - 2);  // 2^-16: pixels far apart
    bf_add(t, one, units);
    set_arb_value(image_desc, ARB_XMIN, t);
    set_arb_value(image_desc, ARB_X3RD, t);
    bf_add(t, t, step);
    set_arb_value(image_desc, ARB_XMAX, t);
    set_arb_value(image_desc, ARB_YMAX, BigFloat(l));
    bf_neg(t, step);
    set_arb_value(image_desc, ARB_YMIN, t);
    set_arb_value(image_desc, ARB_Y3RD, t);
    const std::vector<uint8_t> image = compute();
    ASSERT_TRUE(image_state.bf_math);
    ASSERT_EQ(arb_lengths(image_desc).bnlength, l.bnlength);
    mpfr_t c, z, m;
    mpfr_inits2(1024, c, z, m, static_cast<mpfr_ptr>(nullptr));
    mpfr_set_si(c, k, MPFR_RNDN);
    mpfr_mul_2si(c, c, -8L * (l.bnlength - l.intlength), MPFR_RNDN);
    mpfr_add_ui(c, c, 1, MPFR_RNDN);
    mpfr_set(z, c, MPFR_RNDN);
    int count = 0;
    for (int n = 1; n < 20 && count == 0; ++n) {
      mpfr_sqr(z, z, MPFR_RNDN);
      mpfr_add(z, z, c, MPFR_RNDN);
      mpfr_sqr(m, z, MPFR_RNDN);
      if (mpfr_cmp_ui(m, 4) >= 0) count = n;
    }
    mpfr_clears(c, z, m, static_cast<mpfr_ptr>(nullptr));
    EXPECT_EQ(count, k < 0 ? 2 : 1);  // the case is the one described
    EXPECT_EQ(image[0], count);
  }
}

// A view 1e-14 wide is beyond double precision for this image size: the type goes on in
// arbitrary precision, without a message and without widening the view.
TEST_F(ArbPrecision, ViewsTooDeepForDoublesSwitchAndComeBack) {
  constexpr int W = 64, H = 48;
  use_screen(W, H);
  choose("mandel");
  image_desc.max_iter = 250;
  image_desc.inside = 0;
  image_desc.periodicity = 0;
  image_desc.scan_mode = '1';
  const View v = view_around("-0.743643887037151", "0.131825904205330", "1e-14", 0.75, 30);
  set_corners(std::stod(v.xmin), std::stod(v.xmax), std::stod(v.ymin), std::stod(v.ymax));
  const double width = image_desc.xmax - image_desc.xmin;
  const std::vector<uint8_t> image = compute();
  EXPECT_TRUE(image_state.bf_math);
  EXPECT_TRUE(messages.empty()) << messages.front();
  EXPECT_DOUBLE_EQ(image_desc.xmax - image_desc.xmin, width);
  const std::vector<uint8_t> ref = mpfr_reference(v, W, H, 250, 200, false);
  EXPECT_GE(agreement(image, ref), 99.0);
  EXPECT_EQ(merged_columns(image, ref, W, H), 0);
  // Zoomed back out, the view leaves arbitrary precision again.
  set_corners(-2.5, 1.5, -1.5, 1.5);
  image_desc.arb_view.clear();
  image_desc.arb_precision = 0;
  compute();
  EXPECT_FALSE(image_state.bf_math);
  // A view that needs no more than 16 digits leaves the mode at preparation.
  arb_view_from_doubles(image_desc, 30);
  compute();
  EXPECT_FALSE(image_state.bf_math);
  EXPECT_EQ(image_desc.arb_precision, 0);
}

// The deep view stays as it is from one preparation to the next, though its doubles cannot tell
// its corners apart.
TEST_F(ArbPrecision, TheViewSurvivesPreparation) {
  use_screen(16, 12);
  choose("mandel");
  image_desc.max_iter = 50;
  const View v = view_around("0", "1", "1e-40", 0.75, 55);
  set_corners(std::stod(v.xmin), std::stod(v.xmax), std::stod(v.ymin), std::stod(v.ymax));
  arb_view_from_doubles(image_desc, 55);
  ASSERT_TRUE(arb_corners_from_text(image_desc, {v.xmin, v.xmax, v.ymin, v.ymax}));
  const std::vector<uint8_t> first = compute();
  ASSERT_TRUE(image_state.bf_math);
  const std::vector<uint8_t> view = image_desc.arb_view;
  EXPECT_EQ(compute(), first);
  EXPECT_EQ(image_desc.arb_view, view);
  // The corners keep the digits of their texts, as far as the view's length holds them.
  ASSERT_EQ(v.ymax.substr(0, 45), "1.0000000000000000000000000000000000000000375");
  EXPECT_EQ(arb_value_text(image_desc, ARB_YMAX, 44), v.ymax.substr(0, 45));
}

// The z-power types in BigFloat: their symmetry follows the exponent, z = 0 gives c, and with
// the exponent 2 + 0i the image is the Mandelbrot image of the BigNum form.
TEST_F(ArbPrecision, ZPowerSetUpsAndOrbits) {
  struct SymCase {
    const char* type;
    double p3, p4;
    bool keeps;  // the row's own symmetry stays
    SymmetryCode becomes = NOSYM;
  };
  const SymCase cases[] = {{"manzpower", 3, 0, false, XYAXIS_NOPARM},
                           {"manzpower", 3, 0.5, false, NOSYM},
                           {"julzpower", 2, 0, true},
                           {"julzpower", 2.5, 0, false, NOSYM}};
  for (const SymCase& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + std::to_string(c.p3) + " " + std::to_string(c.p4));
    use_screen(8, 6);
    choose(c.type);
    const int fp = engine_type(image_desc.fractal_type).arith_twin;
    image_desc.fractal_type = static_cast<int16_t>(fp);
    image_desc.params[2] = c.p3;
    image_desc.params[3] = c.p4;
    arb_view_from_doubles(image_desc, 30);
    ImageCalc& ic = program_calc();
    ic.state.x_dots = 8, ic.state.y_dots = 6;
    ic.hooks.symmetry = engine_type(fp).symmetry;
    const ArbPrecisionOverride* row = engine_arb_override(fp);
    ASSERT_NE(row, nullptr);
    ASSERT_EQ(row->per_image_setup(ic), 1);
    EXPECT_EQ(ic.hooks.symmetry, c.keeps ? engine_type(fp).symmetry : c.becomes);
  }
  // z = 0: the first step gives c. A Julia image at z = 0 with c = (0.25, -0.5), computed by
  // the type's own hooks (not by perturbation).
  use_screen(3, 3);
  choose("julzpower");
  image_desc.perturbation = 0;
  image_desc.fractal_type = static_cast<int16_t>(engine_type(image_desc.fractal_type).arith_twin);
  image_desc.params[0] = 0.25, image_desc.params[1] = -0.5, image_desc.params[2] = 3;
  set_corners(-1e-20, 1e-20, -1e-20, 1e-20);
  arb_view_from_doubles(image_desc, 30);
  ImageCalc& ic = program_calc();
  ic.state.x_dots = 3, ic.state.y_dots = 3;
  ic.state.escape_limit = 4;
  const ArbPrecisionOverride* row = engine_arb_override(image_desc.fractal_type);
  ASSERT_EQ(row->per_image_setup(ic), 1);
  PixelWorker& wk = thread_worker();
  wk.pixel.col = 1, wk.pixel.row = 1;  // the middle pixel: z = 0 exactly
  row->per_pixel_init(ic, wk);
  EXPECT_EQ(row->orbit_step(ic, wk), 0);
  EXPECT_EQ(wk.orbit.orbit_new.x, 0.25);
  EXPECT_EQ(wk.orbit.orbit_new.y, -0.5);
}

TEST_F(ArbPrecision, ZPowerTwoDrawsTheMandelbrotImage) {
  constexpr int W = 24, H = 18;
  std::vector<uint8_t> images[2];
  for (int k = 0; k < 2; ++k) {
    use_screen(W, H);
    choose(k == 0 ? "mandel" : "manzpower");
    image_desc.max_iter = 120;
    image_desc.inside = 0;
    image_desc.periodicity = 0;
    image_desc.scan_mode = '1';
    const View v = view_around("0", "1", "1e-22", 0.75, 32);
    set_corners(std::stod(v.xmin), std::stod(v.xmax), std::stod(v.ymin), std::stod(v.ymax));
    arb_view_from_doubles(image_desc, 32);
    ASSERT_TRUE(arb_corners_from_text(image_desc, {v.xmin, v.xmax, v.ymin, v.ymax}));
    images[k] = compute();
    EXPECT_TRUE(image_state.bf_math);
  }
  // z^2 through e^(2 log z) loses a little to the functions' rounding: the longest orbits may
  // end one iteration apart.
  EXPECT_GE(agreement(images[0], images[1]), 95.0);
}

// A type without an arbitrary-precision form is still widened, but says so.
TEST_F(ArbPrecision, WideningIsReported) {
  use_screen(64, 48);
  choose("lambda");
  image_desc.float_flag = 1;
  const View v = view_around("0.5", "0.5", "1e-14", 0.75, 30);
  set_corners(std::stod(v.xmin), std::stod(v.xmax), std::stod(v.ymin), std::stod(v.ymax));
  compute();
  EXPECT_FALSE(image_state.bf_math);
  ASSERT_FALSE(messages.empty());
  EXPECT_NE(messages.back().find("double precision"), std::string::npos) << messages.back();
}

// Every scan mode draws the same deep image.
TEST_F(ArbPrecision, ScanModesAgreeInArbitraryPrecision) {
  constexpr int W = 40, H = 30;
  std::vector<uint8_t> one_pass;
  for (char mode : {'1', '2', 'g', 'b', 't'}) {
    SCOPED_TRACE(mode);
    use_screen(W, H);
    choose("mandel");
    image_desc.max_iter = 250;
    image_desc.inside = 255;  // boundary tracing needs a colour of its own for the inside
    image_desc.scan_mode = mode;
    const View v = view_around("0", "1", "1e-30", 0.75, 45);
    set_corners(std::stod(v.xmin), std::stod(v.xmax), std::stod(v.ymin), std::stod(v.ymax));
    arb_view_from_doubles(image_desc, 45);
    ASSERT_TRUE(arb_corners_from_text(image_desc, {v.xmin, v.xmax, v.ymin, v.ymax}));
    const std::vector<uint8_t> image = compute();
    EXPECT_TRUE(image_state.bf_math);
    if (one_pass.empty())
      one_pass = image;
    else
      EXPECT_GE(agreement(image, one_pass), 98.0);
  }
}

// The perturbation image against the per-pixel BigNum image of the same view. Both
// approximate the exact orbit; they may part only where an orbit runs long along the boundary
// (the per-pixel path's truncation errors grow there, as the MPFR comparison above describes),
// so at most 2 % of the pixels of a view differ, and the columns the per-pixel image tells
// apart stay apart. The views: the boundary point i at 1e-20 and 1e-60, the tip -2 with the
// centre, the reference, just outside the set (its orbit escapes within some 35 steps while
// the real axis of the view never does), and i at 1e-310, where the steps and the pixels'
// differences are held scaled until they grow into the range of doubles.
TEST_F(ArbPrecision, PerturbationAgreesWithThePerPixelPath) {
  struct Case {
    const char* cx;
    const char* cy;
    const char* width;
    int digits;
    int max_iter;
  };
  const Case cases[] = {
      {"0.000000000000000000003", "1", "1e-20", 30, 400},
      {"0", "1", "1e-60", 75, 400},
      {"-2.000000000000000000003", "0", "1e-20", 30, 300},
      {"0", "1", "1e-310", 320, 1200},
  };
  constexpr int W = 48, H = 36;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.cx) + " " + c.width);
    std::vector<uint8_t> images[2];
    OrbitStepFn steps[2] = {};
    for (int on : {0, 1}) {
      use_screen(W, H);
      choose("mandel");
      image_desc.max_iter = c.max_iter;
      image_desc.inside = 0;
      image_desc.scan_mode = '1';
      image_desc.perturbation = static_cast<uint8_t>(on);
      const View v = view_around(c.cx, c.cy, c.width, 0.75, c.digits);
      // The double corners only start the mode; the texts then give the view.
      set_corners(std::strtod(v.xmin.c_str(), nullptr), std::strtod(v.xmax.c_str(), nullptr),
                  std::strtod(v.ymin.c_str(), nullptr), std::strtod(v.ymax.c_str(), nullptr));
      arb_view_from_doubles(image_desc, c.digits);
      ASSERT_TRUE(arb_corners_from_text(image_desc, {v.xmin, v.xmax, v.ymin, v.ymax}));
      images[on] = compute();
      EXPECT_TRUE(image_state.bf_math);
      steps[on] = program_calc().hooks.orbit_step;
    }
    EXPECT_NE(steps[0], steps[1]) << "both images on one path";
    int distinct = 0;
    bool seen[256] = {};
    for (uint8_t p : images[0]) distinct += !seen[p], seen[p] = true;
    EXPECT_GT(distinct, 4) << "the per-pixel image is not trivial";
    EXPECT_GE(agreement(images[1], images[0]), 98.0);
    EXPECT_EQ(merged_columns(images[1], images[0], W, H), 0);
  }
}

// Perturbation computes the deep Mandelbrot and Julia views, below the range of doubles too;
// not with perturbation=no, not with a start parameter.
TEST_F(ArbPrecision, PerturbationTakesTheViewsItCan) {
  struct Case {
    const char* type;
    const char* width;
    int digits;
    uint8_t perturbation;
    double param;
    bool expected;
  };
  const Case cases[] = {
      {"mandel", "1e-20", 30, 1, 0, true},     {"mandel", "1e-20", 30, 0, 0, false},
      {"julia", "1e-20", 30, 1, 0, true},      {"mandel", "1e-310", 320, 1, 0, true},
      {"mandel", "1e-20", 30, 1, 1e-3, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + c.width + " " + std::to_string(c.perturbation));
    use_screen(4, 3);
    choose(c.type);
    image_desc.max_iter = 20;
    image_desc.scan_mode = '1';
    image_desc.perturbation = c.perturbation;
    if (std::string(c.type) == "mandel") image_desc.params[0] = c.param;
    const View v = view_around("0", "1", c.width, 0.75, c.digits);
    set_corners(-1e-10, 1e-10, 1 - 1e-10, 1 + 1e-10);
    arb_view_from_doubles(image_desc, c.digits);
    ASSERT_TRUE(arb_corners_from_text(image_desc, {v.xmin, v.xmax, v.ymin, v.ymax}));
    compute();
    ASSERT_TRUE(image_state.bf_math);
    const OrbitStepFn step = program_calc().hooks.orbit_step;
    if (c.expected)
      EXPECT_NE(step, engine_arb_override(image_desc.fractal_type)->orbit_step);
    else
      EXPECT_EQ(step, engine_arb_override(image_desc.fractal_type)->orbit_step);
  }
}

}  // namespace
}  // namespace kal::test

namespace kal::test {
namespace {

// A view for the perturbation tests: the corner texts formed around (cx, cy), computed with
// or without perturbation and with or without merged steps.
struct PerturbedView {
  std::string cx, cy;
  const char* width;
  int digits;
  int max_iter;
  const char* julia_x = nullptr;  // a Julia image of this parameter
  const char* julia_y = "0";
  int power = 2;  // other than 2: the z-power types with this exponent
};

class Perturbation : public ArbPrecision {
 public:
  enum Path { EXACT, PERTURBATION, NO_MERGED_STEPS };

  std::vector<uint8_t> render(const PerturbedView& c, int w, int h, Path path, int16_t debug = 0,
                              char scan_mode = '1') {
    use_screen(w, h);
    if (c.power == 2) {
      choose(c.julia_x != nullptr ? "julia" : "mandel");
    } else {
      choose(c.julia_x != nullptr ? "julzpower" : "manzpower");
      image_desc.fractal_type =
          static_cast<int16_t>(engine_type(image_desc.fractal_type).arith_twin);
      image_desc.params[2] = c.power;
    }
    if (c.julia_x != nullptr) {
      image_desc.params[0] = std::stod(c.julia_x);
      image_desc.params[1] = std::stod(c.julia_y);
    }
    image_desc.max_iter = c.max_iter;
    image_desc.inside = 0;
    image_desc.scan_mode = scan_mode;
    image_desc.perturbation = path == EXACT ? 0 : 1;
    run_settings.debug_flag = path == NO_MERGED_STEPS ? int16_t{3300} : debug;
    const View v = view_around(c.cx.c_str(), c.cy.c_str(), c.width, 0.75, c.digits);
    set_corners(std::strtod(v.xmin.c_str(), nullptr), std::strtod(v.xmax.c_str(), nullptr),
                std::strtod(v.ymin.c_str(), nullptr), std::strtod(v.ymax.c_str(), nullptr));
    arb_view_from_doubles(image_desc, c.digits);
    EXPECT_TRUE(arb_corners_from_text(image_desc, {v.xmin, v.xmax, v.ymin, v.ymax}));
    if (c.julia_x != nullptr) {
      BigFloat p(arb_lengths(image_desc));
      EXPECT_TRUE(text_to_bf(p, c.julia_x));
      set_arb_value(image_desc, ARB_PARAM0, p);
      EXPECT_TRUE(text_to_bf(p, c.julia_y));
      set_arb_value(image_desc, ARB_PARAM0 + 1, p);
    }
    std::vector<uint8_t> image = compute();
    EXPECT_TRUE(image_state.bf_math);
    const bool perturbed =
        program_calc().hooks.orbit_step != engine_arb_override(image_desc.fractal_type)->orbit_step;
    EXPECT_EQ(perturbed, path != EXACT);
    run_settings.debug_flag = 0;
    return image;
  }
};

// At 1e-30 and 1e-60 the perturbation image (with its merged steps) agrees with an MPFR image
// at twice the digits of the view on at least the share of pixels the per-pixel path reaches,
// and tells apart the columns MPFR tells apart. The pixels a path gets wrong are orbits that
// linger near the boundary long after they leave the reference, where a pixel's position off
// by a small part of a pixel grows to a whole iteration: both paths place their pixels (and
// the perturbation path its reference) by the view's steps in BigFloat, to the view's last
// place; by the BigNum steps, which keep only the digits above it, either falls behind.
TEST_F(Perturbation, AgreesWithMpfrAsTheExactPathDoes) {
  const PerturbedView cases[] = {
      {"0.0000000000000000000000000000003", "1", "1e-30", 45, 600},
      {"0", "1", "1e-60", 75, 600},
  };
  constexpr int W = 80, H = 60;
  for (const PerturbedView& c : cases) {
    SCOPED_TRACE(c.width);
    const std::vector<uint8_t> exact = render(c, W, H, EXACT);
    const std::vector<uint8_t> perturbed = render(c, W, H, PERTURBATION);
    const View v = view_around(c.cx.c_str(), c.cy.c_str(), c.width, 0.75, c.digits);
    const std::vector<uint8_t> ref = mpfr_reference(
        v, W, H, c.max_iter, static_cast<mpfr_prec_t>(2 * 3.33 * c.digits) + 64, false);
    int distinct = 0;
    bool seen[256] = {};
    for (uint8_t p : ref) distinct += !seen[p], seen[p] = true;
    EXPECT_GT(distinct, 8) << "the reference image is not trivial";
    EXPECT_GE(agreement(perturbed, ref), agreement(exact, ref));
    EXPECT_EQ(merged_columns(perturbed, ref, W, H), 0);
  }
}

// Pixels that the reference no longer describes go on from the reference's start: no flat
// blobs where they would have followed it. Two views (kept in arbitrary precision by debug
// value 3200) around the period-3 minibrot: in the first it lies in the lower left, a few
// pixels wide and between the pixels of the reference search, so the reference escapes within
// a few dozen steps and the minibrot's pixels outlive it; in the second the reference is the
// centre, inside the minibrot, and never escapes.
TEST_F(Perturbation, PixelsTheReferenceNoLongerDescribesAreNotGlitched) {
  struct Case {
    PerturbedView view;
    bool early;  // the reference escapes early
  };
  const Case cases[] = {
      {{"-1.6348776662466927600495088963585286918946", "-0.0893", "0.4", 40, 500}, true},
      {{"-1.7548776662466927600495088963585286918946", "0.0007", "0.4", 40, 500}, false},
  };
  constexpr int W = 48, H = 36;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.view.cx);
    const std::vector<uint8_t> exact = render(c.view, W, H, EXACT, 3200);
    const std::vector<uint8_t> perturbed = render(c.view, W, H, PERTURBATION, 3200);
    const ReferenceOrbit* r = installed_reference(program_calc());
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->escaped, c.early);
    if (c.early) {
      EXPECT_LT(r->length(), 100) << "the reference does not escape early";
    }
    int inside = 0;
    for (uint8_t p : exact) inside += p == 0;
    EXPECT_GT(inside, 4) << "no minibrot in the view";
    EXPECT_GE(agreement(perturbed, exact), 99.0);
    EXPECT_EQ(merged_columns(perturbed, exact, W, H), 0);
  }
}

// Far below the range of doubles the pixels hold their differences with a scale of their own:
// at 1e-700 the steps are 2^-2330 and smaller, past what one scale and the doubles can hold
// at once. The image agrees with the per-pixel path on nearly all pixels.
TEST_F(Perturbation, ScaledDifferencesAgreeWithTheExactPathFarBelowDoubles) {
  const PerturbedView c = {"0", "1", "1e-700", 710, 2600};
  constexpr int W = 12, H = 9;
  const std::vector<uint8_t> exact = render(c, W, H, EXACT);
  const std::vector<uint8_t> perturbed = render(c, W, H, PERTURBATION);
  int distinct = 0;
  bool seen[256] = {};
  for (uint8_t p : exact) distinct += !seen[p], seen[p] = true;
  EXPECT_GT(distinct, 4) << "the per-pixel image is not trivial";
  EXPECT_GE(agreement(perturbed, exact), 98.0);
  EXPECT_EQ(merged_columns(perturbed, exact, W, H), 0);
}

// Merged steps against every step computed: the counts agree on nearly all pixels (their
// dropped terms are below the last digit of the steps' own), and where most of an orbit runs
// close to the reference (deep views), a pixel reaches its count in far fewer steps.
TEST_F(Perturbation, MergedStepsKeepTheCounts) {
  struct Case {
    PerturbedView view;
    bool deep;
  };
  const Case cases[] = {
      {{"0.0000000000000000000000000000003", "1", "1e-30", 45, 600}, false},
      {{"0", "1", "1e-60", 75, 600}, false},
      {{"-2.000000000000000000003", "0", "1e-20", 30, 300}, false},
      {{"0", "1", "1e-310", 320, 1200}, true},
  };
  constexpr int W = 40, H = 30;
  // A pixel away from the reference, step by step as the escape-time routine counts: its count
  // and the calls of the step that reached it.
  auto count_pixel = [&](int32_t max_iter, int& calls) {
    ImageCalc& ic = program_calc();
    PixelWorker& wk = thread_worker();
    wk.pixel.col = W / 4, wk.pixel.row = H / 4;
    wk.orbit.max_iter = max_iter;
    wk.orbit.color_iter = 0;
    ic.hooks.per_pixel_init(ic, wk);
    calls = 0;
    while (++wk.orbit.color_iter < max_iter && ic.hooks.orbit_step(ic, wk) == 0) ++calls;
    return wk.orbit.color_iter;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.view.width);
    const std::vector<uint8_t> every_step = render(c.view, W, H, NO_MERGED_STEPS);
    EXPECT_TRUE(installed_bla_table(program_calc())->levels.empty());
    int every_calls = 0, merged_calls = 0;
    const int32_t count = count_pixel(c.view.max_iter, every_calls);
    const std::vector<uint8_t> merged = render(c.view, W, H, PERTURBATION);
    EXPECT_GE(agreement(merged, every_step), 99.5);
    EXPECT_EQ(merged_columns(merged, every_step, W, H), 0);
    EXPECT_EQ(count_pixel(c.view.max_iter, merged_calls), count);
    if (c.deep) {
      EXPECT_LT(merged_calls, count / 3);
    }
  }
}

// A request to stop reaches the reference orbit: the set-up ends early, keeps nothing of it,
// and the resumed calculation draws the image an uninterrupted one draws.
TEST_F(Perturbation, AStopRequestInterruptsTheReference) {
  const PerturbedView c = {"-0.1", "0.1", "1e-20", 30, 400000};
  constexpr int W = 8, H = 6;
  probe.keys.push_key('k');
  render(c, W, H, PERTURBATION);
  EXPECT_NE(scan_state.calc_state, CALC_COMPLETED);
  const ReferenceOrbit* r = installed_reference(program_calc());
  ASSERT_NE(r, nullptr);
  EXPECT_TRUE(r->stopped);
  EXPECT_LT(r->length(), 1000);
  resume_after_key();
  EXPECT_EQ(scan_state.calc_state, CALC_COMPLETED);
  EXPECT_FALSE(installed_reference(program_calc())->stopped);
  const std::vector<uint8_t> resumed = display().frame();
  EXPECT_EQ(render(c, W, H, PERTURBATION), resumed);
}

// Julia sets by perturbation against the per-pixel path, with merged steps and without: the
// point i on the Julia set of c = i (a dendrite: every pixel escapes), at 1e-30 and at 1e-310
// (scaled differences); and the repelling fixed point (1 + sqrt 5) / 2 on the Julia set of
// c = -1, whose bounded components hold pixels that never escape and whose orbit of 0 (0, -1,
// 0, ...) passes through zero, where the pixels are rebased onto it.
TEST_F(Perturbation, JuliaSetsAgreeWithTheExactPath) {
  mpfr_t phi;
  mpfr_init2(phi, 400);
  mpfr_sqrt_ui(phi, 5, MPFR_RNDN);
  mpfr_add_ui(phi, phi, 1, MPFR_RNDN);
  mpfr_div_ui(phi, phi, 2, MPFR_RNDN);
  std::vector<char> text(120);
  mpfr_snprintf(text.data(), text.size(), "%.100Rf", phi);
  mpfr_clear(phi);
  const PerturbedView cases[] = {
      {"0.0000000000000000000000000000003", "1", "1e-30", 45, 600, "0", "1"},
      {"0", "1", "1e-310", 320, 1500, "0", "1"},
      {text.data(), "0.0000000000000000000000000000003", "1e-30", 45, 600, "-1", "0"},
  };
  constexpr int W = 32, H = 24;
  for (const PerturbedView& c : cases) {
    SCOPED_TRACE(c.cx + " " + c.width);
    const std::vector<uint8_t> exact = render(c, W, H, EXACT);
    for (Path path : {PERTURBATION, NO_MERGED_STEPS}) {
      const std::vector<uint8_t> perturbed = render(c, W, H, path);
      int distinct = 0;
      bool seen[256] = {};
      for (uint8_t p : exact) distinct += !seen[p], seen[p] = true;
      EXPECT_GT(distinct, 4) << "the per-pixel image is not trivial";
      EXPECT_GE(agreement(perturbed, exact), 98.0) << path;
      EXPECT_EQ(merged_columns(perturbed, exact, W, H), 0) << path;
    }
  }
}

// Helper threads draw the image one thread draws, in every scan:
// each thread's pixels keep their differences in a worker of their own.
TEST_F(Perturbation, ThreadsDrawTheImageOneThreadDraws) {
  const PerturbedView cases[] = {
      {"0", "1", "1e-60", 75, 600},
      {"0.0000000000000000000000000000003", "1", "1e-30", 45, 600, "0", "1"},
  };
  constexpr int W = 40, H = 30;
  for (const PerturbedView& c : cases) {
    SCOPED_TRACE(c.width);
    for (char mode : {'1', '2', '3', 'g', 'b', 't', 'd'}) {
      SCOPED_TRACE(mode);
      std::vector<uint8_t> images[2];
      for (int k = 0; k < 2; ++k) {
        run_settings.threads = static_cast<int16_t>(k == 0 ? 1 : 4);
        images[k] = render(c, W, H, PERTURBATION, 0, mode);
      }
      run_settings.threads = 1;
      EXPECT_EQ(images[1], images[0]);
    }
  }
}

// A minibrot near the point i: the period at which the orbit of c0 comes closest to zero
// before it escapes, and the nucleus of that period found by Newton's method from c0, in MPFR
// at `bits`; with the minibrot's approximate size 1 / |lambda z_p'| (lambda the product of
// 2 z_k along the cycle). Texts of the nucleus with `digits` digits.
struct Minibrot {
  std::string cx, cy;
  int period = 0;
  double size = 0;
};
Minibrot find_minibrot(const char* c0x, const char* c0y, int digits, mpfr_prec_t bits) {
  mpfr_t cx, cy, zx, zy, dx, dy, t, u, m, best;
  mpfr_inits2(bits, cx, cy, zx, zy, dx, dy, t, u, m, best, static_cast<mpfr_ptr>(nullptr));
  mpfr_set_str(cx, c0x, 10, MPFR_RNDN);
  mpfr_set_str(cy, c0y, 10, MPFR_RNDN);
  Minibrot b;
  // z' = z^2 + c.
  auto step = [&] {
    mpfr_mul(t, zx, zy, MPFR_RNDN);
    mpfr_mul_2ui(t, t, 1, MPFR_RNDN);
    mpfr_sqr(u, zx, MPFR_RNDN);
    mpfr_sqr(m, zy, MPFR_RNDN);
    mpfr_sub(zx, u, m, MPFR_RNDN);
    mpfr_add(zx, zx, cx, MPFR_RNDN);
    mpfr_add(zy, t, cy, MPFR_RNDN);
  };
  mpfr_set_zero(zx, 1);
  mpfr_set_zero(zy, 1);
  mpfr_set_inf(best, 1);
  for (int n = 1; n < 5000; ++n) {
    step();
    mpfr_hypot(m, zx, zy, MPFR_RNDN);
    if (mpfr_cmp_ui(m, 2) > 0) break;
    if (mpfr_cmp(m, best) < 0) {
      mpfr_set(best, m, MPFR_RNDN);
      b.period = n;
    }
  }
  double lambda = 1, derivative = 1;
  for (int round = 0; round < 200; ++round) {
    // z_p and dz_p / dc.
    mpfr_set_zero(zx, 1), mpfr_set_zero(zy, 1), mpfr_set_zero(dx, 1), mpfr_set_zero(dy, 1);
    lambda = 1;
    for (int n = 0; n < b.period; ++n) {
      // dz' = 2 z dz + 1.
      mpfr_mul(t, zx, dx, MPFR_RNDN);
      mpfr_mul(u, zy, dy, MPFR_RNDN);
      mpfr_sub(t, t, u, MPFR_RNDN);
      mpfr_mul(u, zx, dy, MPFR_RNDN);
      mpfr_mul(m, zy, dx, MPFR_RNDN);
      mpfr_add(u, u, m, MPFR_RNDN);
      mpfr_mul_2ui(dx, t, 1, MPFR_RNDN);
      mpfr_add_ui(dx, dx, 1, MPFR_RNDN);
      mpfr_mul_2ui(dy, u, 1, MPFR_RNDN);
      if (n > 0) lambda *= 2 * std::hypot(mpfr_get_d(zx, MPFR_RNDN), mpfr_get_d(zy, MPFR_RNDN));
      step();
    }
    derivative = std::hypot(mpfr_get_d(dx, MPFR_RNDN), mpfr_get_d(dy, MPFR_RNDN));
    // c -= z / dz.
    mpfr_sqr(m, dx, MPFR_RNDN);
    mpfr_sqr(t, dy, MPFR_RNDN);
    mpfr_add(m, m, t, MPFR_RNDN);
    mpfr_mul(t, zx, dx, MPFR_RNDN);
    mpfr_mul(u, zy, dy, MPFR_RNDN);
    mpfr_add(t, t, u, MPFR_RNDN);
    mpfr_div(t, t, m, MPFR_RNDN);
    mpfr_mul(u, zy, dx, MPFR_RNDN);
    mpfr_mul(best, zx, dy, MPFR_RNDN);
    mpfr_sub(u, u, best, MPFR_RNDN);
    mpfr_div(u, u, m, MPFR_RNDN);
    mpfr_sub(cx, cx, t, MPFR_RNDN);
    mpfr_sub(cy, cy, u, MPFR_RNDN);
    mpfr_hypot(m, t, u, MPFR_RNDN);
    if (mpfr_zero_p(m) || mpfr_get_exp(m) < -static_cast<long>(bits) + 16) break;
  }
  b.size = 1 / (lambda * derivative);
  std::vector<char> text(static_cast<size_t>(digits) + 32);
  mpfr_snprintf(text.data(), text.size(), "%.*Rf", digits, cx);
  b.cx = text.data();
  mpfr_snprintf(text.data(), text.size(), "%.*Rf", digits, cy);
  b.cy = text.data();
  mpfr_clears(cx, cy, zx, zy, dx, dy, t, u, m, best, static_cast<mpfr_ptr>(nullptr));
  return b;
}

// A deep minibrot's neighbourhood: the period-58 minibrot some 1e-21 from the point i, about
// 1.7e-43 across, in views 1000 and 300 times as wide. With an even image width the centre
// pixel misses the minibrot, the reference escapes within a few hundred steps and the
// pixels that outlive it are rebased; with an odd one the reference is the nucleus and never
// escapes. Both images agree with an MPFR image at twice the digits on nearly all pixels (the
// bands of escape counts that crowd towards the minibrot leave no room for pixels placed a
// little off; the few left are those whose counts change within the view's last place), and
// the perturbation image has no flat blobs where either of them has structure.
TEST_F(Perturbation, DeepMinibrotNeighbourhoodsAreNotGlitched) {
  const Minibrot b =
      find_minibrot("0.0000000000000000000007", "1.0000000000000000000003", 120, 600);
  ASSERT_EQ(b.period, 58);
  ASSERT_GT(b.size, 1e-44);
  ASSERT_LT(b.size, 1e-42);
  struct Case {
    int width;
    double times;
    bool escapes;
  };
  const Case cases[] = {{48, 1e3, true}, {48, 3e2, true}, {49, 1e3, false}, {49, 3e2, false}};
  for (const Case& k : cases) {
    char width[40];
    std::snprintf(width, sizeof width, "%.3g", b.size * k.times);
    SCOPED_TRACE(std::to_string(k.width) + " " + width);
    const PerturbedView c = {b.cx, b.cy, width, 100, 20 * b.period};
    const int W = k.width, H = 37;
    const std::vector<uint8_t> exact = render(c, W, H, EXACT);
    const std::vector<uint8_t> perturbed = render(c, W, H, PERTURBATION);
    const ReferenceOrbit* r = installed_reference(program_calc());
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->escaped, k.escapes);
    if (k.escapes) {
      EXPECT_LT(r->length(), c.max_iter / 2);
    }
    const View v = view_around(c.cx.c_str(), c.cy.c_str(), c.width, 0.75, c.digits);
    const std::vector<uint8_t> ref = mpfr_reference(
        v, W, H, c.max_iter, static_cast<mpfr_prec_t>(2 * 3.33 * c.digits) + 64, false);
    EXPECT_GE(agreement(exact, ref), 99.0);
    EXPECT_GE(agreement(perturbed, ref), 99.0);
    EXPECT_EQ(merged_columns(perturbed, ref, W, H), 0);
    EXPECT_EQ(merged_columns(perturbed, exact, W, H), 0);
  }
}

// z^3 + c by perturbation against the z-power types' own BigFloat path: c0 = sqrt(w - 1), w a
// cube root of unity, is a boundary point of the set (0 -> c0 -> q -> q with q = c0^3 + c0 a
// repelling fixed point), and q lies on the Julia set of c0; views 1e-25 wide around them.
TEST_F(Perturbation, CubicTypesAgreeWithTheirOwnPath) {
  mpfr_t r, a, b;
  mpfr_inits2(300, r, a, b, static_cast<mpfr_ptr>(nullptr));
  // c0^2 = -3/2 + i sqrt(3)/2, |c0^2| = sqrt 3: c0 = (sqrt((sqrt 3 - 3/2) / 2),
  // sqrt((sqrt 3 + 3/2) / 2)).
  mpfr_sqrt_ui(r, 3, MPFR_RNDN);
  mpfr_sub_d(a, r, 1.5, MPFR_RNDN);
  mpfr_div_2ui(a, a, 1, MPFR_RNDN);
  mpfr_sqrt(a, a, MPFR_RNDN);
  mpfr_add_d(b, r, 1.5, MPFR_RNDN);
  mpfr_div_2ui(b, b, 1, MPFR_RNDN);
  mpfr_sqrt(b, b, MPFR_RNDN);
  auto text = [](mpfr_t v) {
    std::vector<char> t(80);
    mpfr_snprintf(t.data(), t.size(), "%.60Rf", v);
    return std::string(t.data());
  };
  const std::string cx = text(a), cy = text(b);
  // q = c0^3 + c0 = c0 (c0^2 + 1) = c0 (-1/2 + i sqrt(3)/2).
  mpfr_t qx, qy, h;
  mpfr_inits2(300, qx, qy, h, static_cast<mpfr_ptr>(nullptr));
  mpfr_div_2ui(h, r, 1, MPFR_RNDN);  // sqrt(3) / 2
  // qx = -a/2 - b sqrt(3)/2, qy = a sqrt(3)/2 - b/2.
  mpfr_mul(qx, b, h, MPFR_RNDN);
  mpfr_div_2ui(r, a, 1, MPFR_RNDN);
  mpfr_add(qx, qx, r, MPFR_RNDN);
  mpfr_neg(qx, qx, MPFR_RNDN);
  mpfr_mul(qy, a, h, MPFR_RNDN);
  mpfr_div_2ui(r, b, 1, MPFR_RNDN);
  mpfr_sub(qy, qy, r, MPFR_RNDN);
  const std::string zx = text(qx), zy = text(qy);
  mpfr_clears(r, a, b, qx, qy, h, static_cast<mpfr_ptr>(nullptr));
  const PerturbedView cases[] = {
      {cx, cy, "1e-25", 40, 200, nullptr, "0", 3},
      {zx, zy, "1e-25", 40, 200, cx.c_str(), cy.c_str(), 3},
  };
  constexpr int W = 20, H = 15;
  for (const PerturbedView& c : cases) {
    SCOPED_TRACE(c.julia_x != nullptr ? "julzpower" : "manzpower");
    const std::vector<uint8_t> exact = render(c, W, H, EXACT);
    int distinct = 0;
    bool seen[256] = {};
    for (uint8_t p : exact) distinct += !seen[p], seen[p] = true;
    EXPECT_GT(distinct, 4) << "the per-pixel image is not trivial";
    for (Path path : {PERTURBATION, NO_MERGED_STEPS}) {
      const std::vector<uint8_t> perturbed = render(c, W, H, path);
      EXPECT_GE(agreement(perturbed, exact), 97.0) << path;
      EXPECT_EQ(merged_columns(perturbed, exact, W, H), 0) << path;
    }
  }
}

}  // namespace
}  // namespace kal::test
