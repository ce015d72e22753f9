// Plasma clouds and diffusion-limited aggregation: reproduction from a seed, the corners and
// border of the plasma, and the connectivity and mass-radius dimension of the cluster.
#include <cmath>
#include <deque>

#include "generators_fixture.h"

namespace kal {
namespace {

using test::GeneratorTest;
using test::shown_messages;

// The C library's reference generator from seed 1 gives these first values.
constexpr int REFERENCE_VALUES[] = {16838, 5758, 10113, 17515, 31051, 5627, 23010, 7419};

TEST(RandomGenerator, GivesTheReferenceSequence) {
  RandomGenerator r;
  r.seed(1);
  for (int v : REFERENCE_VALUES) EXPECT_EQ(r.draw(), v);
}

class PlasmaTest : public GeneratorTest {
 protected:
  void SetUp() override {
    GeneratorTest::SetUp();
    use_type(TYPE_PLASMA);
  }
  static std::vector<uint8_t> with_seed(int seed, int algorithm) {
    image_desc.rseed = static_cast<int16_t>(seed);
    image_desc.rseed_given = 1;
    image_desc.params[1] = algorithm;
    return draw();
  }
};

TEST_F(PlasmaTest, CornersComeFromTheFirstFourRandomValues) {
  for (int algorithm : {0, 1}) {
    const auto frame = with_seed(1, algorithm);
    // 256 colours and graininess 2: ((r / 256) * 255) >> 7, plus 1; within 1 to 254.
    const int corners[4][2] = {{0, 0}, {319, 0}, {319, 199}, {0, 199}};
    for (int k = 0; k < 4; ++k) {
      const int expected = ((REFERENCE_VALUES[k] / 256) * 255 >> 7) + 1;
      EXPECT_EQ(pixel(frame, corners[k][0], corners[k][1]), expected) << k;
      EXPECT_GE(expected, 1);
      EXPECT_LE(expected, 254);
    }
  }
}

TEST_F(PlasmaTest, TheSeedDecidesTheImageAndEveryPixelIsComputed) {
  struct Size {
    int w, h;
  };
  for (const Size size : {Size{320, 200}, Size{257, 129}, Size{17, 5}})
    for (int algorithm : {0, 1}) {
      use_screen(size.w, size.h);
      const auto a = with_seed(1234, algorithm);
      const auto b = with_seed(1234, algorithm);
      const auto c = with_seed(1235, algorithm);
      EXPECT_EQ(scan_state.calc_state, CALC_COMPLETED);
      EXPECT_TRUE(a == b) << size.w << " algorithm " << algorithm;
      EXPECT_FALSE(a == c) << size.w << " algorithm " << algorithm;
      EXPECT_EQ(std::count(a.begin(), a.end(), 0), 0) << size.w << " algorithm " << algorithm;
    }
  // The two algorithms draw different clouds from the same corners.
  EXPECT_FALSE(with_seed(99, 0) == with_seed(99, 1));
}

TEST_F(PlasmaTest, ReuseTheLastSeedAndASeedParameter) {
  image_desc.rseed_given = 0;
  image_desc.rseed = 500;
  const auto first = draw();
  EXPECT_EQ(image_desc.rseed, 501);  // one ahead of the seed just used
  image_desc.params[2] = 1;          // reuse the last
  EXPECT_TRUE(draw() == first);
  image_desc.params[2] = 0;
  EXPECT_FALSE(draw() == first);
  image_desc.params[2] = 500;  // the seed itself
  EXPECT_TRUE(draw() == first);
}

TEST_F(PlasmaTest, AFixedOutsideColourFillsTheBorder) {
  image_desc.outside = 5;
  const auto frame = with_seed(7, 0);
  int inner_fives = 0;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) {
      const bool border = x == 0 || y == 0 || x == 319 || y == 199;
      if (border)
        ASSERT_EQ(pixel(frame, x, y), 5) << x << "," << y;
      else
        inner_fives += pixel(frame, x, y) == 5;
    }
  EXPECT_LT(inner_fives, 2000);
}

TEST_F(PlasmaTest, PaletteSixteenBitsAndTooFewColours) {
  const auto eight = with_seed(3, 0);
  const Palette& p = display().palette();
  const int expected[][4] = {{0, 0, 0, 0},    {1, 0, 0, 63},   {85, 0, 63, 0},
                             {170, 63, 0, 0}, {255, 0, 0, 63}, {43, 0, 31, 31}};
  for (const auto& e : expected)
    for (int k = 0; k < 3; ++k) EXPECT_EQ(p[static_cast<size_t>(3 * e[0] + k)], e[k + 1]) << e[0];
  // Without the potential store the 16-bit form is drawn in 8 bits and parameter 4 cleared.
  image_desc.params[3] = 1;
  EXPECT_TRUE(with_seed(3, 0) == eight);
  EXPECT_EQ(image_desc.params[3], 0);

  use_screen(320, 200, 2);
  shown_messages.clear();
  with_seed(3, 0);
  EXPECT_EQ(scan_state.calc_state, CALC_NOT_RESUMABLE);
  ASSERT_EQ(shown_messages.size(), 1u);
  EXPECT_EQ(
      shown_messages[0].rfind("Plasma Clouds can currently only be run in a 4-or-more-color", 0),
      0u);
}

// ---------------------------------------------------------------------------------------------

class DiffusionTest : public GeneratorTest {
 protected:
  void SetUp() override {
    GeneratorTest::SetUp();
    use_type(TYPE_DIFFUSION);
    image_desc.rseed = 11;
    image_desc.rseed_given = 1;
  }
  // Whether every cluster pixel is joined to the seed through neighbouring cluster pixels.
  static bool connected_to(const std::vector<uint8_t>& frame, int w, int h,
                           const std::vector<std::pair<int, int>>& seeds) {
    std::vector<bool> seen(frame.size());
    std::deque<std::pair<int, int>> queue;
    for (auto s : seeds) {
      const size_t i = static_cast<size_t>(s.second * w + s.first);
      if (frame[i] != 0 && !seen[i]) seen[i] = true, queue.push_back(s);
    }
    while (!queue.empty()) {
      const auto [x, y] = queue.front();
      queue.pop_front();
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          const int nx = x + dx, ny = y + dy;
          if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
          const size_t i = static_cast<size_t>(ny * w + nx);
          if (frame[i] != 0 && !seen[i]) seen[i] = true, queue.emplace_back(nx, ny);
        }
    }
    for (size_t i = 0; i < frame.size(); ++i)
      if (frame[i] != 0 && !seen[i]) return false;
    return true;
  }
};

TEST_F(DiffusionTest, EachArrangementIsReproducedAndConnected) {
  const int w = 160, h = 100;
  use_screen(w, h);
  std::vector<std::pair<int, int>> centre{{w / 2, h / 2}}, bottom, walls;
  for (int x = 0; x < w; ++x) bottom.emplace_back(x, h - 1);
  for (int k = 0; k < h; ++k) {
    walls.emplace_back(w / 2 - h / 2, k), walls.emplace_back(w / 2 + h / 2, k);
    walls.emplace_back(w / 2 - h / 2 + k, 0), walls.emplace_back(w / 2 - h / 2 + k, h - 1);
  }
  struct Case {
    int mode;
    const std::vector<std::pair<int, int>>& seed;
  };
  for (const Case& c : {Case{0, centre}, Case{1, bottom}, Case{2, walls}}) {
    image_desc.params[1] = c.mode;
    const auto a = draw();
    ASSERT_EQ(scan_state.calc_state, CALC_COMPLETED) << c.mode;
    EXPECT_TRUE(draw() == a) << c.mode;
    EXPECT_TRUE(connected_to(a, w, h, c.seed)) << c.mode;
    const size_t stuck = a.size() - static_cast<size_t>(std::count(a.begin(), a.end(), 0));
    EXPECT_GT(stuck, c.seed.size() + 100) << c.mode;
  }
  // The central cluster grows until its release box, kept a border of 10 beyond the cluster,
  // reaches the top edge: the cluster then reaches within 10 and a step of the box's half
  // size (50, the distance from the centre to the top).
  image_desc.params[1] = 0;
  const auto frame = draw();
  int reach = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (pixel(frame, x, y) != 0)
        reach = std::max({reach, std::abs(x - w / 2), std::abs(y - h / 2)});
  EXPECT_GE(reach, h / 2 - 10 - 1);
  EXPECT_LT(reach, h / 2);
  image_desc.rseed = 12;
  EXPECT_FALSE(draw() == frame);
}

TEST_F(DiffusionTest, TheCentralClusterHasTheMassRadiusDimensionOfDla) {
  // The number of cluster pixels within radius r grows as r^D with D near 1.71 for DLA in the
  // plane. One cluster of a few thousand particles on a lattice with eight-neighbour sticking
  // measures it only roughly: small radii are lattice-bound, large ones still growing, and one
  // cluster's fluctuation is about 0.1; 1.45 to 1.95 separates it from a line (1) and a disc (2).
  const int w = 301, h = 301;
  use_screen(w, h);
  image_desc.params[0] = 5;
  const auto frame = draw();
  ASSERT_EQ(scan_state.calc_state, CALC_COMPLETED);
  double sx = 0, sy = 0, sxx = 0, sxy = 0;
  int n = 0;
  for (int r = 4; r <= 60; r += 4) {
    long mass = 0;
    for (int y = h / 2 - r; y <= h / 2 + r; ++y)
      for (int x = w / 2 - r; x <= w / 2 + r; ++x)
        if ((x - w / 2) * (x - w / 2) + (y - h / 2) * (y - h / 2) <= r * r && pixel(frame, x, y))
          ++mass;
    const double lx = std::log(r), ly = std::log(static_cast<double>(mass));
    sx += lx, sy += ly, sxx += lx * lx, sxy += lx * ly, ++n;
  }
  const double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
  EXPECT_GT(slope, 1.45);
  EXPECT_LT(slope, 1.95);
}

TEST_F(DiffusionTest, AnInterruptedClusterResumesAndAColourRateMakesRuns) {
  use_screen(120, 80);
  keys_.push_key('k');
  draw();
  EXPECT_EQ(scan_state.calc_state, CALC_RESUMABLE);
  take_key();
  const auto resumed = draw(false);
  EXPECT_EQ(scan_state.calc_state, CALC_COMPLETED);
  EXPECT_NE(pixel(resumed, 60, 40), 0);

  // A colour rate of 3: colour 1 holds the seed and three particles a round, every other
  // colour three particles a round, except the colour the last run ended in.
  image_desc.params[2] = 3;
  const auto frame = draw();
  std::vector<long> count(256);
  for (uint8_t v : frame) ++count[v];
  --count[1];
  int unfinished = 0;
  for (int c = 1; c < 256; ++c) unfinished += count[static_cast<size_t>(c)] % 3 != 0;
  EXPECT_LE(unfinished, 1);
  EXPECT_GT(count[1], 0);
  EXPECT_GT(count[2], 0);
}

}  // namespace
}  // namespace kal
