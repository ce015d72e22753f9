// One-dimensional cellular automata: the generations of a rule against polynomial arithmetic
// done here, the first row from the initial string or at random, the rule's digits and their
// messages, the random rule, the start row, resumption and the continuation screen after screen.
#include <algorithm>
#include <vector>

#include "dynamics_fixture.h"
#include "generators/dynamics.h"

namespace kal::test {
namespace {

using Cellular = DynamicsTest;

constexpr int W = 320, H = 40;  // the widest generation shown stays clear of the edges
constexpr int CENTRE = (W - 1 - 16) / 2 + 7;  // where a one-digit initial string is placed

// The coefficients of (1 + x + x^2)^t mod 2, lowest power first.
std::vector<int> trinomial_power_mod2(int t) {
  std::vector<int> p{1};
  for (int k = 0; k < t; ++k) {
    std::vector<int> q(p.size() + 2, 0);
    for (size_t i = 0; i < p.size(); ++i)
      for (size_t j = 0; j < 3; ++j) q[i + j] ^= p[i];
    p = q;
  }
  return p;
}

// Two states, radius 1, the next state the neighbourhood sum mod 2 (sums 3 2 1 0 give 1 0 1 0):
// from one live cell, generation t is the row of (1 + x + x^2)^t mod 2 centred on that cell.
void expect_generation(const std::vector<uint8_t>& frame, int row, int t) {
  const std::vector<int> p = trinomial_power_mod2(t);
  for (int x = 0; x < W; ++x) {
    const int i = x - (CENTRE - t);
    const int expected = i >= 0 && i < static_cast<int>(p.size()) ? p[static_cast<size_t>(i)] : 0;
    ASSERT_EQ(DynamicsTest::pixel(frame, x, row), expected) << "row " << row << " column " << x;
  }
}

void select_mod2_rule() {
  DynamicsTest::use_screen(W, H, 256);
  DynamicsTest::select(TYPE_CELLULAR);
  image_desc.params[0] = 1;
  image_desc.params[1] = 1010;
  image_desc.params[2] = 21;
}

TEST_F(Cellular, SumModTwoFromOneCellGivesTheTrinomialPowers) {
  select_mod2_rule();
  const auto frame = compute();
  EXPECT_EQ(scan_state.calc_state, CALC_COMPLETED);
  for (int row = 0; row < H; ++row) expect_generation(frame, row, row);
}

TEST_F(Cellular, DefaultsStartFromTheInitialStringElevenInTheMiddle) {
  select(TYPE_CELLULAR);
  EXPECT_EQ(image_desc.params[1], 3311100320.0);  // copied exactly
  const CellularRule rule = read_cellular_rule(image_desc.params);
  EXPECT_EQ(rule.states, 4);
  EXPECT_EQ(rule.radius, 1);
  EXPECT_EQ(rule.rule_length, 10);
  EXPECT_EQ(rule.next_state, (std::vector<uint8_t>{0, 2, 3, 0, 0, 1, 1, 1, 3, 3}));
  for (int i = 0; i < 16; ++i) EXPECT_EQ(rule.init_cells[i], i == 7 || i == 8 ? 1 : 0) << i;
  const auto frame = compute();
  const int first = (W - 1 - 16) / 2;
  for (int x = 0; x < W; ++x)
    ASSERT_EQ(pixel(frame, x, 0), x == first + 7 || x == first + 8 ? 1 : 0) << x;
  // The image grows from there in the automaton's four colours.
  EXPECT_GT(std::count_if(frame.begin(), frame.end(), [](uint8_t v) { return v > 1; }), 100);
  // Its palette: black and the five colours of the automaton.
  const Palette& p = display().palette();
  EXPECT_EQ((std::vector<int>{p[0], p[1], p[2], p[3], p[4], p[5]}),
            (std::vector<int>{0, 0, 0, 42, 0, 0}));
}

TEST_F(Cellular, ParametersItCannotRunAreRefusedWithTheirMessage) {
  struct Case {
    double init, rule, type;
    const char* message;
  } const cases[] = {
      {1, 10101, 21, "Rule must be  4 digits long"},
      {1, 12345678901234567.0, 27, "Rule must be 16 digits long"},
      {1, 1020, 21, "Make Rule with 0's through 1's"},
      {1, -1, 41, "Make Rule with 0's through 3's"},
      {12, 1010, 21, "Make string of 0's through 1's"},
      {0.5, 1010, 21, "Make string of 0's through 1's"},
      {12345678901234567.0, 1010, 21, "String can be a maximum of 16 digits"},
      {1, 1010, 28, "Type must be 21, 31, 41, 51, 61, 22, 32, 42, 23, 33, 24, 25, 26, 27"},
      {1, 1010, 43, "Type must be 21, 31, 41, 51, 61, 22, 32, 42, 23, 33, 24, 25, 26, 27"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    fresh_image();
    messages.clear();
    use_screen(W, H, 256);
    select(TYPE_CELLULAR);
    image_desc.params[0] = c.init;
    image_desc.params[1] = c.rule;
    image_desc.params[2] = c.type;
    const auto frame = compute();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], c.message);
    EXPECT_NE(scan_state.calc_state, CALC_COMPLETED);
    EXPECT_TRUE(std::all_of(frame.begin(), frame.end(), [](uint8_t v) { return v == 0; }));
  }
  // The longest rules fit: 16 digits for two states of radius 7; shorter rules are padded.
  const double fitting[][2] = {{27, 1010101010101010.0}, {21, 10}};
  for (const auto& f : fitting) {
    fresh_image();
    messages.clear();
    select(TYPE_CELLULAR);
    image_desc.params[2] = f[0];
    image_desc.params[1] = f[1];
    compute();
    EXPECT_TRUE(messages.empty()) << f[0];
    EXPECT_EQ(scan_state.calc_state, CALC_COMPLETED);
  }
}

// A rule of 0 is chosen at random and stored: given back, it draws the same image.
TEST_F(Cellular, RandomRuleIsStored) {
  select(TYPE_CELLULAR);
  image_desc.params[1] = 0;
  image_desc.rseed = 4321;
  const auto chosen = compute();
  const double rule = image_desc.params[1];
  ASSERT_NE(rule, 0);
  EXPECT_LE(rule, 3333333333.0);
  image_desc.params[1] = rule;
  EXPECT_TRUE(compute() == chosen);
}

TEST_F(Cellular, RandomStarts) {
  select(TYPE_CELLULAR);
  image_desc.params[0] = 0;
  image_desc.rseed = 100;
  const auto random = compute();
  EXPECT_EQ(image_desc.rseed, 101);  // one ahead of the seed it used
  EXPECT_GT(std::count_if(random.begin(), random.begin() + W, [](uint8_t v) { return v != 0; }),
            W / 2);
  // -1 reuses the last random start.
  image_desc.params[0] = -1;
  EXPECT_TRUE(compute() == random);
  EXPECT_EQ(image_desc.rseed, 101);
  // An explicit seed makes the first row random even with an initial string.
  image_desc.params[0] = 11;
  image_desc.rseed = 100;
  image_desc.rseed_given = 1;
  const auto seeded = compute();
  EXPECT_EQ(image_desc.rseed, 100);
  EXPECT_TRUE(std::equal(seeded.begin(), seeded.begin() + W, random.begin()));
}

// Generations before the start row are computed but not shown: the first row shown is the
// one after it.
TEST_F(Cellular, StartRow) {
  select_mod2_rule();
  image_desc.params[3] = 10;
  const auto frame = compute();
  for (int row = 0; row < H; ++row) expect_generation(frame, row, row + 11);
  EXPECT_FALSE(scan_state.ca_thinking);
}

TEST_F(Cellular, InterruptedAndResumedGivesTheSameImage) {
  select_mod2_rule();
  const auto whole = compute();
  for (long stop : {1L, 17L, 30L}) {
    compute(true, stop);
    ASSERT_EQ(scan_state.calc_state, CALC_RESUMABLE) << stop;
    EXPECT_FALSE(display().frame() == whole);
    EXPECT_TRUE(compute(false) == whole) << stop;
  }
  // Stopped while thinking, it starts again.
  image_desc.params[3] = 10;
  compute(true, 3);
  const auto restarted = compute(false);
  for (int row = 0; row < H; ++row) expect_generation(restarted, row, row + 11);
}

// A row read back from the image to resume from may hold colours that are no states: they are
// taken modulo the number of states.
TEST_F(Cellular, ResumesFromARowOfForeignColours) {
  select_mod2_rule();
  compute(true, 5);
  ASSERT_EQ(scan_state.calc_state, CALC_RESUMABLE);
  const std::vector<uint8_t> threes(W, 3);  // state 1 everywhere
  display().write_row(5, 0, W - 1, threes.data());
  const auto frame = compute(false);
  for (int x = 0; x < W; ++x) ASSERT_EQ(pixel(frame, x, 6), x == 0 || x >= W - 2 ? 0 : 1) << x;
}

// With the continuation flag the automaton runs on from the last row of a finished screen,
// screen after screen, adding the image height to the start row each time, until stopped.
TEST_F(Cellular, ContinuesScreenAfterScreen) {
  select_mod2_rule();
  compute();
  ASSERT_EQ(scan_state.calc_state, CALC_COMPLETED);
  scan_state.ca_continue = true;
  scan_state.calc_state = CALC_RESUMABLE;
  const auto frame = compute(false, H + H / 2);  // stopped in its second screen
  EXPECT_EQ(image_desc.params[3], 2 * H);
  EXPECT_TRUE(scan_state.ca_continue);
  for (int row = 0; row < H / 2; ++row) expect_generation(frame, row, 2 * H + row);
  for (int row = H / 2 + 1; row < H; ++row) expect_generation(frame, row, H + row);
  // Switched off again, it finishes the screen and stops.
  scan_state.ca_continue = false;
  const auto last = compute(false);
  EXPECT_EQ(scan_state.calc_state, CALC_COMPLETED);
  for (int row = 0; row < H; ++row) expect_generation(last, row, 2 * H + row);
  // A new image starts without it.
  scan_state.ca_continue = true;
  compute();
  EXPECT_FALSE(scan_state.ca_continue);
}

}  // namespace
}  // namespace kal::test
