// Bifurcation diagrams: where the logistic family doubles its period and turns chaotic, seen
// in the hits the diagram counts, in both arithmetics; two-colour drawing, the filter default,
// beta of bifmay, early ends by period detection and resumption.
#include <algorithm>
#include <cmath>
#include <vector>

#include "dynamics_fixture.h"

namespace kal::test {
namespace {

using Bifurcation = DynamicsTest;

constexpr int W = 400, H = 300;

// The rows of a column that hold hits, and the bands they form (runs of neighbouring rows).
struct ColumnHits {
  int rows = 0;
  int bands = 0;
};
ColumnHits column_hits(const std::vector<uint8_t>& frame, int col) {
  ColumnHits c;
  bool in_band = false;
  for (int y = 0; y < H; ++y) {
    const bool hit = DynamicsTest::pixel(frame, col, y) != 0;
    if (hit) ++c.rows;
    if (hit && !in_band) ++c.bands;
    in_band = hit;
  }
  return c;
}

double rate_of(int col) {
  return image_desc.xmin + col * (image_desc.xmax - image_desc.xmin) / (W - 1);
}

// The logistic map r P (1 - P) doubles its period at r = 3 and at 1 + sqrt(6) = 3.4495, and
// becomes chaotic at the accumulation point 3.5699; P + r P (1 - P) is the same map with rate
// r + 1.
struct LogisticCase {
  int type;
  double offset;
};
TEST_F(Bifurcation, PeriodDoublingsAndChaosOfTheLogisticFamily) {
  const LogisticCase cases[] = {
      {TYPE_BIFLAMBDA, 0},
      {TYPE_BIFLAMBDA_FP, 0},
      {TYPE_BIFURCATION, -1},
      {TYPE_BIFURCATION_FP, -1},
  };
  const double first_doubling = 3, second_doubling = 1 + std::sqrt(6.0), chaos = 3.5699456;
  for (const LogisticCase& c : cases) {
    SCOPED_TRACE(engine_type(c.type).name);
    fresh_image();
    use_screen(W, H, 256);
    select(c.type);
    image_desc.float_flag = engine_type(c.type).fixed_point == 0;
    image_desc.max_iter = 2000;
    image_desc.params[0] = 5000;
    set_corners(c.offset + 2.8, c.offset + 3.65, 0, 1.3);
    const auto frame = compute();
    const double step = (image_desc.xmax - image_desc.xmin) / (W - 1);
    int two_bands_first = -1, four_bands_first = -1, chaos_first = -1;
    for (int col = 0; col < W; ++col) {
      const double r = rate_of(col) - c.offset;
      const ColumnHits h = column_hits(frame, col);
      // Left of the first doubling the population settles on one value: one band (a single
      // pixel where it has converged); between the doublings two.
      if (r < first_doubling - step) {
        EXPECT_EQ(h.bands, 1) << r;
      }
      if (r < first_doubling - 0.1) {
        EXPECT_EQ(h.rows, 1) << r;
      }
      if (r > first_doubling + 2 * step && r < second_doubling - 2 * step) {
        EXPECT_EQ(h.bands, 2) << r;
      }
      if (h.bands == 2 && two_bands_first < 0) two_bands_first = col;
      if (h.bands == 4 && four_bands_first < 0) four_bands_first = col;
      if (h.rows > 40 && chaos_first < 0) chaos_first = col;
    }
    ASSERT_GE(two_bands_first, 0);
    ASSERT_GE(four_bands_first, 0);
    ASSERT_GE(chaos_first, 0);
    EXPECT_NEAR(rate_of(two_bands_first) - c.offset, first_doubling, 2 * step);
    EXPECT_NEAR(rate_of(four_bands_first) - c.offset, second_doubling, 2 * step);
    EXPECT_NEAR(rate_of(chaos_first) - c.offset, chaos, 3 * step);
  }
}

std::vector<uint8_t> draw_biflambda(int colors, int inside) {
  DynamicsTest::use_screen(W, H, colors);
  DynamicsTest::select(TYPE_BIFLAMBDA_FP);
  image_desc.float_flag = 1;
  image_desc.inside = static_cast<int16_t>(inside);
  return DynamicsTest::compute();
}

// With two colours the rows with hits take the inside colour (a nonzero inside becomes 1);
// inside = 0 draws the diagram inverted.
TEST_F(Bifurcation, TwoColourDiagrams) {
  const auto counted = draw_biflambda(256, 1);
  struct Case {
    int inside;
    int hit_colour, empty_colour;
  } const cases[] = {{0, 0, 1}, {1, 1, 0}, {5, 1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.inside);
    const auto mono = draw_biflambda(2, c.inside);
    for (size_t i = 0; i < mono.size(); ++i)
      ASSERT_EQ(mono[i], counted[i] != 0 ? c.hit_colour : c.empty_colour) << i;
    EXPECT_EQ(image_desc.inside, c.inside == 0 ? 0 : 1);
  }
}

TEST_F(Bifurcation, FilterCyclesOfZeroAreAThousand) {
  use_screen(W, H, 256);
  auto draw = [](double filter) {
    select(TYPE_BIFLAMBDA_FP);
    image_desc.float_flag = 1;
    image_desc.periodicity = 0;
    image_desc.params[0] = filter;
    return compute();
  };
  const auto thousand = draw(1000);
  EXPECT_TRUE(draw(0) == thousand);
  EXPECT_FALSE(draw(10) == thousand);
}

// beta below 2 runs as 2 and is shown as 2 afterwards, in both arithmetics.
TEST_F(Bifurcation, BifmayBetaIsAtLeastTwo) {
  for (int type : {TYPE_BIFMAY, TYPE_BIFMAY_FP}) {
    SCOPED_TRACE(type);
    select(type);
    image_desc.float_flag = engine_type(type).fixed_point == 0;
    image_desc.params[2] = 2;
    const auto two = compute();
    image_desc.params[2] = 1;
    EXPECT_TRUE(compute() == two);
    EXPECT_EQ(image_desc.params[2], 2);
    image_desc.params[2] = 5;
    EXPECT_FALSE(compute() == two);
    EXPECT_GT(std::count_if(two.begin(), two.end(), [](uint8_t v) { return v != 0; }), 1000);
  }
}

// Stopped between columns or inside a long column, the diagram resumes to the same image.
TEST_F(Bifurcation, InterruptedAndResumedGivesTheSameImage) {
  run_settings.threads = 1;  // stopped at counted polls; several threads: GeneratorThreads
  for (int type : {TYPE_BIFURCATION, TYPE_BIFSTEWART_FP, TYPE_BIF_PLUS_SINPI}) {
    SCOPED_TRACE(type);
    use_screen(60, 40, 256);
    select(type);
    image_desc.float_flag = engine_type(type).fixed_point == 0;
    image_desc.params[0] = 70000;  // long columns: polled inside them too
    const auto whole = compute();
    EXPECT_EQ(scan_state.calc_state, CALC_COMPLETED);
    for (long stop : {2L, 33L, 70L}) {
      compute(true, stop);
      ASSERT_EQ(scan_state.calc_state, CALC_RESUMABLE) << stop;
      EXPECT_FALSE(display().frame() == whole);
      EXPECT_TRUE(compute(false) == whole) << stop;
    }
  }
}

}  // namespace
}  // namespace kal::test
