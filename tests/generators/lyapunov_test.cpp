// Lyapunov images: the colour of points whose exponent is known in closed form, the rate
// pattern of the order, random start populations that do not depend on the scan order, the
// inside rule and resumption.
#include <algorithm>
#include <cmath>
#include <vector>

#include "dynamics_fixture.h"
#include "generators/dynamics.h"

namespace kal::test {
namespace {

using Lyapunov = DynamicsTest;

constexpr int N = 21;  // pixels on a side; x and y both run from 1 to 3 in steps of 0.1

// With the same rate r in every step the logistic map settles on p* = 1 - 1/r for 1 < r < 3,
// where its derivative is r (1 - 2 p*) = 2 - r: the exponent is ln |2 - r|. On the diagonal
// x = y of the image the rate is constant. (Rates whose colour falls near a rounding step are
// left out; 2.3 with logmap is beyond the last colour.)
TEST_F(Lyapunov, ColourOfAConstantRateIsGivenByItsExponent) {
  struct Case {
    int log_map;
    std::vector<double> rates;
  } const cases[] = {{0, {1.5, 2.5, 1.3, 2.7, 2.9, 1.1}}, {1, {1.5, 2.9, 1.3, 2.6, 2.3}}};
  for (const Case& c : cases) {
    fresh_image();
    use_screen(N, N, 256);
    select(TYPE_LYAPUNOV);
    set_corners(1, 3, 1, 3);
    image_desc.max_iter = 1000;
    image_desc.log_map = c.log_map;
    image_desc.scan_mode = '1';
    const auto frame = compute();
    for (double r : c.rates) {
      SCOPED_TRACE(testing::Message() << "r " << r << " logmap " << c.log_map);
      const double lambda = std::log(std::fabs(2 - r));
      const double v = c.log_map != 0 ? -lambda : 1 - std::exp(lambda);
      const int expected = std::min(static_cast<int>(std::lround(v * 255 - 0.5)) + 1, 255);
      const int col = static_cast<int>(std::lround((r - 1) * 10));
      EXPECT_EQ(pixel(frame, col, N - 1 - col), expected);
    }
  }
}

TEST_F(Lyapunov, RatePatternOfTheOrder) {
  using P = std::vector<bool>;
  struct Case {
    double order;
    int16_t release;
    P pattern;
  } const cases[] = {
      {0, 2000, {1, 0}},
      {1, 2000, {1, 1, 0}},
      {2, 2000, {1, 1, 0, 0}},
      {5, 2000, {1, 1, 0, 1, 0}},
      {5.9, 2000, {1, 1, 0, 1, 0}},
      // Images of older releases: the pattern inverted, and only 16 bits of the order.
      {5, 1731, {0, 0, 1, 0, 1}},
      {65536 + 2, 1731, {0, 0, 1, 1}},
      {65536 + 2, 2000, {1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(lyapunov_rate_pattern(c.order, c.release), c.pattern) << c.order << " " << c.release;
  // Every order, even a hostile one, gives a pattern of at most 34 flags.
  for (double order : {-1.0, 1e300, -1e300, std::nan(""), 4294967295.0})
    EXPECT_LE(lyapunov_rate_pattern(order, 2000).size(), 34u) << order;
}

// Random start populations (seed 0 or 1) come from each pixel's own position: the one- and
// two-pass scans, which reach the pixels in different orders, and an interrupted and resumed
// calculation draw the same image.
TEST_F(Lyapunov, RandomStartsDoNotDependOnTheOrderOfThePixels) {
  run_settings.threads = 1;  // stopped at counted polls; several threads: GeneratorThreads
  for (double seed : {0.0, 1.0}) {
    SCOPED_TRACE(seed);
    use_screen(80, 60, 256);
    select(TYPE_LYAPUNOV);
    image_desc.params[1] = seed;
    image_desc.rseed = 321;
    image_desc.scan_mode = '1';
    const auto one_pass = compute();
    image_desc.scan_mode = '2';
    EXPECT_TRUE(compute() == one_pass);
    image_desc.scan_mode = 'g';
    compute(true, 500);
    ASSERT_EQ(scan_state.calc_state, CALC_RESUMABLE);
    image_desc.scan_mode = '1';
    compute(true, 1234);
    ASSERT_EQ(scan_state.calc_state, CALC_RESUMABLE);
    EXPECT_TRUE(compute(false) == one_pass);
    // A given seed differs from the random ones.
    image_desc.params[1] = 0.5;
    EXPECT_FALSE(compute() == one_pass);
  }
}

TEST_F(Lyapunov, InsideColoursTheChaoticPoints) {
  use_screen(80, 60, 256);
  select(TYPE_LYAPUNOV);
  image_desc.inside = 0;
  const auto plain = compute();
  ASSERT_GT(std::count(plain.begin(), plain.end(), 0), 100);
  image_desc.inside = 77;
  const auto inside = compute();
  for (size_t i = 0; i < plain.size(); ++i)
    ASSERT_EQ(inside[i], plain[i] == 0 ? 77 : plain[i]) << i;
  // A negative inside is refused with a message and becomes 1.
  image_desc.inside = INSIDE_MAXITER;
  compute();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0],
            "Sorry, inside options other than inside=nnn are not supported by the lyapunov");
  EXPECT_EQ(image_desc.inside, 1);
}

}  // namespace
}  // namespace kal::test
