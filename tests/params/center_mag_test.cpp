// The centre-magnification form of the corners: both conversions, the mirrored case and the
// consistency check, in double and in arbitrary precision.
#include <cmath>
#include <string>

#include "bignum/arb_precision.h"
#include "params_fixture.h"

namespace kal::test {
namespace {

class CenterMag : public ParamsTest {};

struct ViewCase {
  const char* name;
  double cx, cy, magnification, x_mag_factor, rotation, skew;
};
// Unrotated, stretched, rotated, skewed, both, and a mirrored view (a negative x magnification
// factor: the mirror test finds it, and the magnification stays positive). Each comes back as
// it was given.
const ViewCase VIEWS[] = {
    {"plain", -0.5, 0, 0.5, 1, 0, 0},
    {"stretched", 0.25, -0.3, 4, 1.6, 0, 0},
    {"rotated", -0.75, 0.1, 20, 1, 30, 0},
    {"skewed", 0, 1, 3, 1, 0, 12.5},
    {"rotated and skewed", 0.3, 0.02, 150, 0.8, -75, -20},
    {"mirrored", -1.25, 0.05, 8, -1.3, 40, 10},
};

void expect_same_corners(const ImageDescription& a, const ImageDescription& b, double scale) {
  const double pa[6] = {a.xmin, a.xmax, a.ymin, a.ymax, a.x3rd, a.y3rd};
  const double pb[6] = {b.xmin, b.xmax, b.ymin, b.ymax, b.x3rd, b.y3rd};
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(pa[i], pb[i], 1e-12 * scale) << i;
}

TEST_F(CenterMag, WorkedValues) {
  ImageDescription d;  // -2.5 .. 1.5 x -1.5 .. 1.5
  const CenterMagView v = corners_to_center_mag(d, 0);
  EXPECT_DOUBLE_EQ(static_cast<double>(v.centre_x), -0.5);
  EXPECT_DOUBLE_EQ(static_cast<double>(v.centre_y), 0.0);
  EXPECT_DOUBLE_EQ(static_cast<double>(v.magnification), 2.0 / 3.0);
  EXPECT_DOUBLE_EQ(v.x_mag_factor, 1.0);
  EXPECT_EQ(v.rotation, 0);
  EXPECT_EQ(v.skew, 0);
  // An x magnification factor of 0 is read as 1.
  ImageDescription zero, one;
  center_mag_to_corners(zero, {0, 0, 1, 0, 0, 0});
  center_mag_to_corners(one, {0, 0, 1, 1, 0, 0});
  expect_same_corners(zero, one, 1);
  EXPECT_TRUE(messages.empty());
}

TEST_F(CenterMag, RoundTripsInDouble) {
  for (const ViewCase& c : VIEWS) {
    SCOPED_TRACE(c.name);
    ImageDescription d;
    center_mag_to_corners(d, {c.cx, c.cy, c.magnification, c.x_mag_factor, c.rotation, c.skew});
    const CenterMagView v = corners_to_center_mag(d, 0);
    EXPECT_TRUE(messages.empty()) << messages.front();
    EXPECT_NEAR(static_cast<double>(v.centre_x), c.cx, 1e-14);
    EXPECT_NEAR(static_cast<double>(v.centre_y), c.cy, 1e-14);
    EXPECT_NEAR(static_cast<double>(v.magnification), c.magnification, 1e-12 * c.magnification);
    EXPECT_NEAR(v.x_mag_factor, c.x_mag_factor, 1e-12);
    EXPECT_NEAR(std::remainder(v.rotation - c.rotation, 360.0), 0.0, 1e-9);
    EXPECT_NEAR(v.skew, c.skew, 1e-9);
    // The view gives the corners back.
    ImageDescription back;
    center_mag_to_corners(back, v);
    expect_same_corners(back, d, 1 / c.magnification);
    // Without the mirror test (debug value 4010) a mirrored view loses its mirror.
    if (c.x_mag_factor < 0) {
      EXPECT_GT(corners_to_center_mag(d, 4010).x_mag_factor, 0);
    }
  }
}

// Deep views: the centre in BigFloat with all its digits; the shape values in extended
// precision. Corners to view to corners comes back to within a tiny part of the view.
TEST_F(CenterMag, RoundTripsInArbitraryPrecision) {
  const char* cx = "-0.7436438870371587047521915061147745";
  const char* cy = "0.1318259042053119704931320563851393";
  for (const ViewCase& c : VIEWS) {
    SCOPED_TRACE(c.name);
    ImageDescription d;
    d.fractal_type = 0;
    arb_view_from_doubles(d, 45);
    const BigLengths l = arb_lengths(d);
    ArbCenterMagView view;
    view.centre_x = view.centre_y = BigFloat(l);
    ASSERT_TRUE(text_to_bf(view.centre_x, cx));
    ASSERT_TRUE(text_to_bf(view.centre_y, cy));
    view.magnification = c.magnification * 1e30L;
    view.x_mag_factor = c.x_mag_factor;
    view.rotation = c.rotation;
    view.skew = c.skew;
    arb_center_mag_to_corners(d, view);
    const ArbCenterMagView v = arb_corners_to_center_mag(d, 0);
    EXPECT_TRUE(messages.empty()) << messages.front();
    // The centre to 1e-12 of the view's height (1e-30 / magnification).
    BigFloat t(l);
    bf_sub(t, v.centre_x, view.centre_x);
    EXPECT_LT(std::fabs(static_cast<double>(bf_to_ld(t) * view.magnification)), 1e-12);
    bf_sub(t, v.centre_y, view.centre_y);
    EXPECT_LT(std::fabs(static_cast<double>(bf_to_ld(t) * view.magnification)), 1e-12);
    EXPECT_NEAR(static_cast<double>(v.magnification / view.magnification), 1.0, 1e-12);
    EXPECT_NEAR(v.x_mag_factor, c.x_mag_factor, 1e-12);
    EXPECT_NEAR(std::remainder(v.rotation - c.rotation, 360.0), 0.0, 1e-9);
    EXPECT_NEAR(v.skew, c.skew, 1e-9);
    ImageDescription back = d;
    arb_center_mag_to_corners(back, v);
    for (int i = ARB_XMIN; i <= ARB_Y3RD; ++i) {
      bf_sub(t, arb_value(back, i), arb_value(d, i));
      EXPECT_LT(std::fabs(static_cast<double>(bf_to_ld(t) * view.magnification)), 1e-12) << i;
    }
  }
}

// Corners that no view reproduces (a parallelogram collapsed to a line) are reported, and the
// description stays as it was.
TEST_F(CenterMag, InconsistentCornersAreReported) {
  ImageDescription d;
  d.xmin = -1, d.xmax = 1, d.ymin = -1, d.ymax = 1;
  d.x3rd = 1, d.y3rd = -1;  // the bottom-left corner on the bottom-right one
  const ImageDescription before = d;
  corners_to_center_mag(d, 0);
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.front().rfind("cvtcentermag problem", 0), 0u);
  expect_same_corners(d, before, 1);
}

// The center-mag keyword with more digits than a double holds sets the view in arbitrary
// precision from its text.
TEST_F(CenterMag, KeywordWithManyDigitsSetsTheDeepView) {
  ASSERT_EQ(parse_argument(settings,
                           "center-mag=-0.7436438870371587047521915061147745/"
                           "0.1318259042053119704931320563851393/1e30",
                           0) &
                CHANGE_RECALC,
            CHANGE_RECALC);
  ASSERT_TRUE(settings.desc.arb_precision);
  const ArbCenterMagView v = arb_corners_to_center_mag(settings.desc, 0);
  EXPECT_EQ(bf_to_text(v.centre_x, 34, arb_lengths(settings.desc)),
            "-0.7436438870371587047521915061147745");
  EXPECT_NEAR(static_cast<double>(v.magnification), 1e30, 1e18);
}

// A short centre with a magnification beyond the doubles' reach is a deep view too (past
// 1e308 the magnification is only a text to the argument reader): its corners are kept in
// arbitrary precision, apart by the height the magnification gives.
TEST_F(CenterMag, ShortCentreWithHugeMagnificationSetsTheDeepView) {
  struct Case {
    const char* argument;
    bool deep;
    long double magnification;
  } cases[] = {
      {"center-mag=0/1/1e20", true, 1e20L},
      {"center-mag=-1.25/0/4e150", true, 4e150L},
      {"center-mag=0/1/2e400", true, 2e400L},
      {"center-mag=0/1/1e9", false, 1e9L},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argument);
    Settings fresh;
    ASSERT_EQ(parse_argument(fresh, c.argument, 0) & CHANGE_RECALC, CHANGE_RECALC);
    ASSERT_EQ(fresh.desc.arb_precision != 0, c.deep);
    const long double magnification = c.deep
                                          ? arb_corners_to_center_mag(fresh.desc, 0).magnification
                                          : 2 / (fresh.desc.ymax - fresh.desc.ymin);
    EXPECT_NEAR(static_cast<double>(magnification / c.magnification), 1.0, 1e-6);
  }
}

// A type chosen after a deep view keeps it when the corners were given, and ends it when the
// type's own corners replace them.
TEST_F(CenterMag, ChoosingATypeKeepsOrEndsTheDeepView) {
  const char* deep =
      "corners=-0.74364388703715870475219150611/-0.74364388703715870475219150601/"
      "0.13182590420531197049313205638/0.13182590420531197049313205646";
  ASSERT_EQ(parse_argument(settings, deep, 0) & CHANGE_RECALC, CHANGE_RECALC);
  ASSERT_TRUE(settings.desc.arb_precision);
  parse_argument(settings, "type=julia", 0);
  EXPECT_TRUE(settings.desc.arb_precision);
  EXPECT_EQ(arb_value_text(settings.desc, ARB_XMIN, 29), "-0.74364388703715870475219150611");
  // The description of a loaded deep image: corners not given on this command line.
  settings.state.corners_given = false;
  parse_argument(settings, "type=mandel", 0);
  EXPECT_FALSE(settings.desc.arb_precision);
  EXPECT_TRUE(settings.desc.arb_view.empty());
  EXPECT_EQ(settings.desc.xmin, -2.5);
}

}  // namespace
}  // namespace kal::test
