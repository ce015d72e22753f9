// The frothy basin: the map's three attractors on their lines, found here by iterating the map
// in its complex form z^2 - (1 + ia) conj(z); the basin colours the image gives the points
// around them; and the fixed-point row against the floating-point one.
#include <cmath>
#include <complex>
#include <vector>

#include "dynamics_fixture.h"

namespace kal::test {
namespace {

using Froth = DynamicsTest;
using C = std::complex<double>;

double A = 1.028713768218725;
constexpr int W = 160, H = 120;

// The orbit of z under the map in its complex form, n steps on (or NaN when it escapes).
C orbit_point(C z, int n) {
  const C k(1, A);
  for (int i = 0; i < n; ++i) {
    if (std::norm(z) >= 7) return C(NAN, NAN);
    z = z * z - k * std::conj(z);
  }
  return z;
}

std::vector<uint8_t> draw(int type) {
  DynamicsTest::fresh_image();
  DynamicsTest::use_screen(W, H, 256);
  DynamicsTest::select(type);
  image_desc.float_flag = engine_type(type).fixed_point == 0;
  image_desc.scan_mode = '1';
  return DynamicsTest::compute();
}

// The colour the image gives the point z: the middle pixel of a tiny image around it.
int colour_at(C z, int type = TYPE_FROTHYBASIN_FP) {
  DynamicsTest::fresh_image();
  DynamicsTest::use_screen(3, 3, 256);
  DynamicsTest::select(type);
  image_desc.float_flag = type == TYPE_FROTHYBASIN_FP;
  image_desc.params[2] = A;
  DynamicsTest::set_corners(z.real() - 1e-9, z.real() + 1e-9, z.imag() - 1e-9, z.imag() + 1e-9);
  image_desc.scan_mode = '1';
  return DynamicsTest::pixel(DynamicsTest::compute(), 1, 1);
}

// Each attractor has its band of 85 colours (255 colours shared by three).
int band(int colour) {
  return colour == 0 ? 0 : (colour - 1) / 85 + 1;
}

// Orbits from points of the basin's triangle end on the attractors. Such an end point, a point
// next to it and the point after it get the colours of one attractor, and the ends found
// reach all three. (The starts themselves lie in the froth, where the rounding of one
// form of the map against another may decide the basin.)
TEST_F(Froth, PointsNextToEachAttractorTakeItsColour) {
  for (double a : {1.028713768218725, 1.0}) {
    SCOPED_TRACE(a);
    A = a;
    std::vector<int> seen(4, 0);
    int orbits = 0;
    for (double x = -0.6; x <= 0.61; x += 0.2)
      for (double y = -0.9; y <= 0.31; y += 0.2) {
        const C start(x, y);
        const C end = orbit_point(start, 3000);
        if (std::isnan(end.real())) continue;
        ++orbits;
        const int b = band(colour_at(end));
        ASSERT_NE(b, 0) << end;
        EXPECT_EQ(band(colour_at(end + C(1e-7, -1e-7))), b) << end;
        EXPECT_EQ(band(colour_at(orbit_point(end, 1))), b) << end;
        ++seen[static_cast<size_t>(b)];
      }
    EXPECT_GE(orbits, 20);
    for (int b = 1; b <= 3; ++b) EXPECT_GT(seen[static_cast<size_t>(b)], 0) << b;
  }
}

// The fixed-point row (28 fraction bits) draws the floating-point image: the same attractor at
// all but a few points. In the froth the basins interleave at the scale of single pixels, and
// there the rounding of the two arithmetics may send an orbit to another basin; more than one
// point in a hundred would be a fault of the arithmetic.
TEST_F(Froth, FixedPointAgreesWithFloatingPoint) {
  const auto fp = draw(TYPE_FROTHYBASIN_FP);
  ASSERT_EQ(image_state.integer_math, 0);
  const auto fixed = draw(TYPE_FROTHYBASIN);
  ASSERT_EQ(image_state.integer_math, 28);
  size_t same_band = 0, captured = 0;
  for (size_t i = 0; i < fp.size(); ++i) {
    same_band += band(fp[i]) == band(fixed[i]);
    captured += fp[i] != 0;
  }
  EXPECT_GT(captured, fp.size() / 10);
  EXPECT_GE(same_band * 100, fp.size() * 99);
}

// On a 16-colour display each of three attractors has five shades; with a beyond the limit
// there are two attractors, and the parameters are brought to their allowed values.
TEST_F(Froth, ColoursAndAttractorCounts) {
  const auto wide = draw(TYPE_FROTHYBASIN_FP);
  fresh_image();
  use_screen(W, H, 16);
  select(TYPE_FROTHYBASIN_FP);
  image_desc.float_flag = 1;
  image_desc.scan_mode = '1';
  const auto narrow = compute();
  for (size_t i = 0; i < wide.size(); ++i)
    ASSERT_EQ(narrow[i] == 0 ? 0 : (narrow[i] - 1) / 5 + 1, band(wide[i])) << i;

  fresh_image();
  use_screen(W, H, 256);
  select(TYPE_FROTHYBASIN_FP);
  image_desc.float_flag = 1;
  image_desc.params[0] = 5;
  image_desc.params[1] = 0.5;
  image_desc.params[2] = 1.03;
  const auto two = compute();
  EXPECT_EQ(image_desc.params[0], 1);
  EXPECT_EQ(image_desc.params[1], 1);
  std::vector<int> bands(4, 0);
  for (uint8_t v : two) ++bands[static_cast<size_t>(band(v))];
  EXPECT_GT(bands[1], 0);
  EXPECT_GT(bands[2], 0);
  EXPECT_EQ(bands[3], 0);
}

}  // namespace
}  // namespace kal::test
