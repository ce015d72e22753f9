// The reference orbit of the perturbation mode against MPFR's orbit of the same point.
#include <gtest/gtest.h>
#include <mpfr.h>

#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "bignum/bignum.h"
#include "bignum/perturbation.h"

namespace kal {
namespace {

// Steps until MPFR's orbit of c leaves |z|^2 <= 4, 0 when it stays for max_iter steps; and the
// orbit's values as doubles.
int mpfr_escape(const char* cx, const char* cy, int max_iter, std::vector<double>* xs) {
  mpfr_t x, y, a, b, zx, zy, t;
  mpfr_inits2(1200, x, y, a, b, zx, zy, t, static_cast<mpfr_ptr>(nullptr));
  mpfr_set_str(a, cx, 10, MPFR_RNDN);
  mpfr_set_str(b, cy, 10, MPFR_RNDN);
  mpfr_set_zero(zx, 1);
  mpfr_set_zero(zy, 1);
  int escaped = 0;
  for (int k = 1; k <= max_iter && escaped == 0; ++k) {
    mpfr_sqr(x, zx, MPFR_RNDN);
    mpfr_sqr(y, zy, MPFR_RNDN);
    mpfr_mul(t, zx, zy, MPFR_RNDN);
    mpfr_mul_2ui(t, t, 1, MPFR_RNDN);
    mpfr_add(zy, t, b, MPFR_RNDN);
    mpfr_sub(zx, x, y, MPFR_RNDN);
    mpfr_add(zx, zx, a, MPFR_RNDN);
    xs->push_back(mpfr_get_d(zx, MPFR_RNDN));
    mpfr_sqr(x, zx, MPFR_RNDN);
    mpfr_sqr(y, zy, MPFR_RNDN);
    mpfr_add(t, x, y, MPFR_RNDN);
    if (mpfr_cmp_ui(t, 4) > 0) escaped = k;
  }
  mpfr_clears(x, y, a, b, zx, zy, t, static_cast<mpfr_ptr>(nullptr));
  return escaped;
}

struct OrbitCase {
  const char* cx;
  const char* cy;
  int digits;
};

// Points near the boundary, whose orbits stay long and depend on digits far past double.
const OrbitCase ORBIT_CASES[] = {
    {"-0.75", "0.00000000000000000000000000123", 60},
    {"0.25000000000000000000000000000001", "0", 60},
    {"-1.7548776662466927600495088963585286918946066177", "0.0000000000000000000000000001", 80},
    {"0", "1.000000000000000000000000000000000000000000000000000000001", 100},
    {"-2.00000000000000000000000000000000000001", "0", 60},
    {"0.3", "0.5", 30},
};

TEST(ReferenceOrbit, EscapeCountsAndValuesAgreeWithMpfr) {
  for (const OrbitCase& c : ORBIT_CASES) {
    SCOPED_TRACE(std::string(c.cx) + " " + c.cy);
    const BigLengths l = lengths_for_digits(c.digits, 1);
    BigFloat f(l);
    std::vector<Limb> x(static_cast<size_t>(l.bn_words())), y(x);
    ASSERT_TRUE(text_to_bf(f, c.cx));
    bf_to_bn(x.data(), f, l);
    ASSERT_TRUE(text_to_bf(f, c.cy));
    bf_to_bn(y.data(), f, l);
    constexpr int MAX_ITER = 5000;
    const ReferenceOrbit r = reference_orbit(x.data(), y.data(), l, MAX_ITER);
    std::vector<double> xs;
    const int count = mpfr_escape(c.cx, c.cy, MAX_ITER, &xs);
    EXPECT_EQ(r.escaped, count != 0);
    ASSERT_EQ(r.length(), count != 0 ? count + 1 : MAX_ITER + 1);
    EXPECT_EQ(r.x[0], 0.0);
    for (size_t k = 1; k < static_cast<size_t>(r.length()); ++k)
      ASSERT_NEAR(r.x[k], xs[k - 1], 1e-12) << k;
  }
}

// Every usable entry of the table of merged steps from the start of the orbit of i (which
// stays bounded: i, -1 + i, -i, -1 + i, ...) maps a difference within its radius as the steps
// themselves do, to less than BLA_EPSILON of the difference (as if the pixel were that share of
// its distance from the reference away from where it is); and a pixel 1e-40 away (1e-20) may
// skip its first 32 (8) steps at once.
TEST(MergedSteps, EntriesMapDifferencesAsTheStepsDo) {
  const BigLengths l = lengths_for_digits(60, 1);
  std::vector<Limb> x(static_cast<size_t>(l.bn_words()), 0u), y(x);
  BigFloat f(l);
  ASSERT_TRUE(text_to_bf(f, "1"));
  bf_to_bn(y.data(), f, l);
  const ReferenceOrbit r = reference_orbit(x.data(), y.data(), l, 2000);
  ASSERT_FALSE(r.escaped);
  using C = std::complex<long double>;
  for (const double size : {1e-40, 1e-20}) {
    SCOPED_TRACE(size);
    const C dc(0.6L * size, -0.8L * size);
    const BlaTable t = bla_table(r, 1, static_cast<double>(std::abs(dc)), 2);
    ASSERT_GE(t.levels.size(), 2u);
    int longest = 0;
    for (size_t k = 1; k < t.levels.size(); ++k) {
      const BlaStep& s = t.levels[k][0];
      if (!(s.radius > 0)) continue;
      // dz = dc at index 1, the start of a pixel.
      ASSERT_LT(std::abs(dc), s.radius) << k;
      C dz = dc;
      for (int m = 1; m < 1 + (1 << k); ++m) {
        const C z(r.x[static_cast<size_t>(m)], r.y[static_cast<size_t>(m)]);
        dz = 2.0L * z * dz + dz * dz + dc;
      }
      const C merged = C(s.ax, s.ay) * dc + C(s.bx, s.by) * dc;
      EXPECT_LT(std::abs(merged - dz), BLA_EPSILON * std::abs(dz)) << k;
      longest = 1 << k;
    }
    EXPECT_GE(longest, size < 1e-30 ? 32 : 8);
  }
}

// The iteration limit may be far beyond what memory holds of a reference: the orbit of a point
// that never escapes stops at MAX_REFERENCE_STEPS.
TEST(ReferenceOrbit, StopsAtItsLongestLength) {
  const BigLengths l = lengths_for_digits(20, 1);
  const std::vector<Limb> zero(static_cast<size_t>(l.bn_words()), 0u);
  const ReferenceOrbit r = reference_orbit(zero.data(), zero.data(), l, INT32_MAX);
  EXPECT_FALSE(r.escaped);
  EXPECT_EQ(r.length(), MAX_REFERENCE_STEPS + 1);
}

}  // namespace
}  // namespace kal
