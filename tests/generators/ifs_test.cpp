// Iterated function systems: the reader's forms and messages, the choice of transform by
// weight, and the drawn fern against its known extent and a plot the test makes itself.
#include <cmath>
#include <fstream>
#include <random>
#include <set>
#include <sstream>

#include "generators_fixture.h"

namespace kal {
namespace {

using test::GeneratorTest;
using test::shown_messages;

std::string numbers(int count) {
  std::ostringstream s;
  for (int i = 0; i < count; ++i) s << (i % 7 == 6 ? "0.5" : "0.1") << (i % 3 == 0 ? "," : " ");
  return s.str();
}

TEST(IfsReader, FormsAndMessages) {
  struct Case {
    std::string entry;
    std::string message;
    bool three_d;
    int rows;
  };
  const Case cases[] = {
      {"two {\n" + numbers(14) + "\n}", "", false, 2},
      {"two {\n" + numbers(15) + "\n}", "invalid IFS definition", false, 0},
      {"open {\n" + numbers(14) + "\n", "invalid IFS definition", false, 0},
      {"word {\n" + numbers(7) + " x }", "invalid IFS definition", false, 0},
      {"empty {\n}", "Empty IFS definition", false, 0},
      {"many {\n" + numbers(63 * 7) + "\n}", "", false, 63},
      {"toomany {\n" + numbers(64 * 7) + "\n}", "IFS definition has too many lines", false, 0},
      {"solid (3D) {\n" + numbers(13) + "\n}", "", true, 1},
      {"solid (3d) {\n" + numbers(14) + "\n}", "invalid IFS definition", true, 0},
      {"quoted { 1'0'0'1'0'0'1 ; apostrophes and commas separate too\n}", "", false, 1},
      {"brace { 1 0 0 1 0 0 1 }", "", false, 1},
      // The brace must begin an item of its own: "1}" is a number, and no brace follows.
      {"brace { 1 0 0 1 0 0 1}", "invalid IFS definition", false, 0},
  };
  for (const Case& c : cases) {
    IfsDefinition def;
    EXPECT_EQ(parse_ifs(c.entry, def), c.message) << c.entry.substr(0, 20);
    if (!c.message.empty()) continue;
    EXPECT_EQ(def.three_d, c.three_d) << c.entry.substr(0, 20);
    EXPECT_EQ(def.rows(), c.rows) << c.entry.substr(0, 20);
  }
}

TEST(IfsWeights, TheRunningSumChoosesAndTheLastTakesTheRest) {
  const int32_t one = 65536;
  auto w = [&](std::initializer_list<double> list) {
    std::vector<int32_t> out;
    for (double v : list) out.push_back(static_cast<int32_t>(v * one));
    return out;
  };
  struct Case {
    std::vector<int32_t> weights;
    double r;
    int chosen;
  };
  const Case cases[] = {
      {w({0.25, 0.25, 0.25}), 0.1, 0},
      {w({0.25, 0.25, 0.25}), 0.25, 0},
      {w({0.25, 0.25, 0.25}), 0.3, 1},
      {w({0.25, 0.25, 0.25}), 0.9, 2},  // past the sum of all: the last
      {w({0.25, 0.25, 0.25}), 1.0, 2},
      {w({0.0, 0.5, 0.5}), 0.0, 0},  // a zero weight first is taken when r is 0
      {w({0.0, 0.5, 0.5}), 0.01, 1},
      {w({0.5, 0.0, 0.5}), 0.5, 0},
      {w({0.5, 0.0, 0.5}), 0.6, 2},  // a zero weight between is never taken
      {w({0.5, 0.0, 0.0}), 0.9, 2},  // unless it is last and the sums stay below r
  };
  for (const Case& c : cases)
    EXPECT_EQ(choose_transform(c.weights, static_cast<int32_t>(c.r * one)), c.chosen) << c.r;
}

class IfsDrawing : public GeneratorTest {
 protected:
  void use_entry(const std::string& file, const std::string& name) {
    use_type(TYPE_IFS);
    set_name(image_desc.ifs_file, file);
    set_name(image_desc.ifs_name, name);
  }
};

// The Barnsley fern's maps, as the shipped file gives them.
constexpr double FERN[4][7] = {{0.00, 0.00, 0.00, 0.16, 0.00, 0.00, 0.01},
                               {0.85, 0.04, -0.04, 0.85, 0.00, 1.60, 0.85},
                               {0.20, -0.26, 0.23, 0.22, 0.00, 1.60, 0.07},
                               {-0.15, 0.28, 0.26, 0.24, 0.00, 0.44, 0.07}};

TEST_F(IfsDrawing, TheFernLiesInItsKnownBoxAndHasTheReferenceShape) {
  constexpr int W = 400, H = 400;
  use_screen(W, H);
  use_entry(std::string(KALEIDON_SHIPPED_DATA) + "/kaleidon.ifs", "fern");
  const double xmin = -3, xmax = 3.5, ymin = -0.5, ymax = 10.5;
  image_desc.xmin = image_desc.x3rd = xmin;
  image_desc.xmax = xmax;
  image_desc.ymin = image_desc.y3rd = ymin;
  image_desc.ymax = ymax;
  const auto frame = draw();
  ASSERT_EQ(scan_state.calc_state, CALC_COMPLETED);
  auto col_of = [&](double x) { return (x - xmin) / (xmax - xmin) * (W - 1); };
  auto row_of = [&](double y) { return (ymax - y) / (ymax - ymin) * (H - 1); };

  // The attractor's extent: x from -2.1820 to 2.6558, y from 0 to 9.9983.
  int lit = 0;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      if (pixel(frame, x, y) == 0) continue;
      ++lit;
      ASSERT_GE(x, col_of(-2.1820) - 2) << y;
      ASSERT_LE(x, col_of(2.6558) + 2) << y;
      ASSERT_GE(y, row_of(9.9983) - 2) << x;
      ASSERT_LE(y, row_of(0.0) + 2) << x;
    }
  EXPECT_GT(lit, 8000);

  // The reference: the same maps iterated in doubles with a random source of the test's own,
  // compared by the 8 x 8 pixel cells that either plot reaches.
  std::mt19937 random(12345);
  std::uniform_real_distribution<double> uniform(0, 1);
  std::set<int> reference, drawn;
  double x = 0, y = 0;
  for (int n = 0; n < 400000; ++n) {
    double r = uniform(random);
    int k = 0;
    while (k < 3 && r > FERN[k][6]) r -= FERN[k++][6];
    const double* m = FERN[k];
    const double nx = m[0] * x + m[1] * y + m[4], ny = m[2] * x + m[3] * y + m[5];
    x = nx, y = ny;
    if (n < 20) continue;
    reference.insert(static_cast<int>(row_of(y) / 8) * 1000 + static_cast<int>(col_of(x) / 8));
  }
  for (int py = 0; py < H; ++py)
    for (int px = 0; px < W; ++px)
      if (pixel(frame, px, py) != 0) drawn.insert(py / 8 * 1000 + px / 8);
  size_t common = 0;
  for (int cell : drawn) common += reference.count(cell);
  const double jaccard =
      static_cast<double>(common) / static_cast<double>(drawn.size() + reference.size() - common);
  EXPECT_GT(jaccard, 0.9) << drawn.size() << " cells drawn, " << reference.size() << " expected";

  // The same entry drawn again gives the same image: the iteration always starts from seed 1.
  EXPECT_TRUE(draw() == frame);
}

TEST_F(IfsDrawing, WeightsThatDoNotSumToOneLeaveTheRestToTheLast) {
  // Two halvings towards the left and the right end of one row, weighted 0.3 and 0.3: the
  // right one is chosen whenever the random value passes 0.3, 70 times in 100.
  std::ofstream("test.ifs") << "halves {\n 0.5 0 0 0.5 -4 5 0.3\n 0.5 0 0 0.5 4 5 0.3\n}\n";
  use_entry("test.ifs", "halves");
  image_desc.max_iter = 1;  // 1024 points: densities stay far below the colour count
  const auto frame = draw();
  ASSERT_EQ(scan_state.calc_state, CALC_COMPLETED);
  long left = 0, right = 0;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) (x < 160 ? left : right) += pixel(frame, x, y);
  ASSERT_GT(left, 0);
  EXPECT_NEAR(static_cast<double>(right) / static_cast<double>(left), 0.7 / 0.3, 0.45);
}

TEST_F(IfsDrawing, BadEntriesAndCornersAreRefused) {
  std::ofstream("test.ifs") << "short {\n 1 2 3 \n}\n";
  struct Case {
    const char* entry;
    const char* message;
  };
  for (const Case c : {Case{"short", "invalid IFS definition"},
                       Case{"absent", "'absent' file entry item not found"}}) {
    shown_messages.clear();
    use_entry("test.ifs", c.entry);
    draw();
    EXPECT_EQ(scan_state.calc_state, CALC_NOT_RESUMABLE) << c.entry;
    ASSERT_EQ(shown_messages.size(), 1u) << c.entry;
    EXPECT_EQ(shown_messages[0], c.message);
  }
  shown_messages.clear();
  use_entry(std::string(KALEIDON_SHIPPED_DATA) + "/kaleidon.ifs", "fern");
  image_desc.xmin = image_desc.xmax = image_desc.x3rd = 0;
  image_desc.ymin = image_desc.ymax = image_desc.y3rd = 0;
  const auto frame = draw();
  EXPECT_EQ(scan_state.calc_state, CALC_NOT_RESUMABLE);
  EXPECT_EQ(std::count(frame.begin(), frame.end(), 0), 320 * 200);
  // The preparation says first that it opened the empty region to the smallest one it can draw.
  ASSERT_FALSE(shown_messages.empty());
  EXPECT_EQ(shown_messages.back(), "The corners enclose no area: the IFS cannot be drawn");
}

TEST_F(IfsDrawing, EveryShippedSystemDraws) {
  for (const char* entry : {"fern", "triangle", "maple", "spiral", "tree", "fern3d"}) {
    use_entry(std::string(KALEIDON_SHIPPED_DATA) + "/kaleidon.ifs", entry);
    if (std::string(entry) == "fern3d") use_type(TYPE_IFS3D);
    const auto frame = draw();
    EXPECT_EQ(scan_state.calc_state, CALC_COMPLETED) << entry;
    EXPECT_GT(frame.size() - static_cast<size_t>(std::count(frame.begin(), frame.end(), 0)), 800u)
        << entry;
  }
}

}  // namespace
}  // namespace kal
