// The ant automaton: the classic single ant against a two-colour walk done here, its highway,
// the rule string, the number of ants, wrapping at the edges and reproducibility from the seed.
#include <algorithm>
#include <vector>

#include "dynamics_fixture.h"
#include "generators/dynamics.h"

namespace kal::test {
namespace {

using AntTest = DynamicsTest;

int W = 320, H = 200;

// Two colours, right on 0 and left on 1 (in the screen's directions: down, left, up, right
// turning by +1), starting in the middle facing left: the cells visited an odd number of times.
// Without wrapping the walk ends when a step would leave the board.
struct Langton {
  std::vector<int> cells = std::vector<int>(static_cast<size_t>(W * H), 0);
  int x = W / 2, y = H / 2, dir = 1;
  void run(long steps, bool wrap = true) {
    static const int DX[4] = {0, -1, 0, 1}, DY[4] = {1, 0, -1, 0};
    for (long i = 0; i < steps; ++i) {
      int& c = cells[static_cast<size_t>(y * W + x)];
      dir = (dir + (c == 0 ? 1 : 3)) % 4;
      c ^= 1;
      const int nx = x + DX[dir], ny = y + DY[dir];
      if (!wrap && (nx < 0 || nx >= W || ny < 0 || ny >= H)) return;
      x = (nx + W) % W;
      y = (ny + H) % H;
    }
  }
};

void expect_parities(const std::vector<uint8_t>& frame, const Langton& oracle) {
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x)
      ASSERT_EQ(DynamicsTest::pixel(frame, x, y) % 2, oracle.cells[static_cast<size_t>(y * W + x)])
          << x << "," << y;
}

struct Box {
  int x0 = W, y0 = H, x1 = -1, y1 = -1;
};
Box drawn_box(const std::vector<uint8_t>& frame) {
  Box b;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x)
      if (DynamicsTest::pixel(frame, x, y) != 0) {
        b.x0 = std::min(b.x0, x), b.x1 = std::max(b.x1, x);
        b.y0 = std::min(b.y0, y), b.y1 = std::max(b.y1, y);
      }
  return b;
}

std::vector<uint8_t> draw_classic_ant(double steps, double wrap = 1) {
  DynamicsTest::fresh_image();
  DynamicsTest::use_screen(W, H, 256);
  DynamicsTest::select(TYPE_ANT);
  image_desc.params[0] = 10;
  image_desc.params[1] = steps;
  image_desc.params[4] = wrap;
  return DynamicsTest::compute();
}

// Rule 10 turns one way on colour 0 and the other on colour 1; as every visit raises the colour
// by one, the colour's parity is the two-colour ant's cell.
TEST_F(AntTest, ClassicAntBuildsItsHighway) {
  W = 480, H = 480;  // large enough that the highway stays clear of the edges
  const auto frame = draw_classic_ant(11000);
  Langton oracle;
  oracle.run(11000);
  expect_parities(frame, oracle);
  // From about 10000 steps on the ant builds its highway, two cells diagonally every 104
  // steps: past the first stretch of it the drawing grows by about 38 (width plus height) for every
  // thousand steps.
  auto extent = [](const std::vector<uint8_t>& f) {
    const Box b = drawn_box(f);
    return (b.x1 - b.x0) + (b.y1 - b.y0);
  };
  int last = extent(draw_classic_ant(12000));
  EXPECT_GT(last, extent(frame));
  for (double steps : {13000.0, 14000.0, 15000.0}) {
    const int now = extent(draw_classic_ant(steps));
    EXPECT_NEAR(now - last, 38, 2) << steps;
    last = now;
  }
}

// On a small board the ant reaches the edges: with wrap it goes on from the opposite edge,
// without it the walk ends there.
TEST_F(AntTest, EdgesWrapOrEndTheWalk) {
  W = 40, H = 30;
  std::vector<uint8_t> frames[2];
  for (bool wrap : {true, false}) {
    SCOPED_TRACE(wrap);
    frames[wrap] = draw_classic_ant(11000, wrap ? 1 : 0);
    Langton oracle;
    oracle.run(11000, wrap);
    expect_parities(frames[wrap], oracle);
  }
  EXPECT_FALSE(frames[0] == frames[1]);
  W = 320, H = 200;
}

TEST_F(AntTest, ParametersOfTheRun) {
  W = 320, H = 200;
  // Fewer than 100 steps: no step at all.
  const auto none = draw_classic_ant(99);
  EXPECT_TRUE(std::all_of(none.begin(), none.end(), [](uint8_t v) { return v == 0; }));
  // More than 256 ants run as 256, written back.
  draw_classic_ant(1000);
  image_desc.params[2] = 300;
  compute();
  EXPECT_EQ(image_desc.params[2], 256);
}

// A random rule (0), random ants and a random kind come from the seed: the same seed gives the
// same image; seed 1 reuses the previous run's seed.
TEST_F(AntTest, SameSeedSameImage) {
  W = 320, H = 200;
  auto draw = [](double seed) {
    select(TYPE_ANT);
    image_desc.params[0] = 0;
    image_desc.params[1] = 20000;
    image_desc.params[2] = 0;
    image_desc.params[3] = 0;
    image_desc.params[5] = seed;
    return compute();
  };
  const auto a = draw(77);
  EXPECT_GT(std::count_if(a.begin(), a.end(), [](uint8_t v) { return v != 0; }), 500);
  EXPECT_TRUE(draw(77) == a);
  EXPECT_FALSE(draw(78) == a);
  image_desc.rseed = 500;
  const auto b = draw(0);
  EXPECT_EQ(image_desc.rseed, 501);
  EXPECT_TRUE(draw(1) == b);
  EXPECT_FALSE(draw(0) == b);
}

}  // namespace
}  // namespace kal::test
