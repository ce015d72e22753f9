// The evolver's rules against values worked out here: the grid's calculation order, the
// mutations of a generation from its seed, breeding from a selected cell, the keys that change
// the settings, and block 6.
#include "extras/evolver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <utility>
#include <vector>

#include "platform/key_codes.h"

namespace kal {
namespace {

constexpr int KEY_F2 = KEY_F1 + 1, KEY_F3 = KEY_F1 + 2, KEY_F4 = KEY_F1 + 3, KEY_F5 = KEY_F1 + 4,
              KEY_F6 = KEY_F1 + 5;

// The C library's reference generator, written out as the standard gives it.
struct ReferenceRand {
  unsigned long next;
  int rand() {
    next = (next * 1103515245ul + 12345ul) & 0xFFFFFFFFul;
    return static_cast<int>((next / 65536ul) % 32768ul);
  }
};

// The 17 values cell (x, y) of a grid of `size` draws from `seed`: 17 per cell before it.
std::vector<int> cell_draws(unsigned seed, int size, int x, int y) {
  ReferenceRand r{seed};
  for (int i = 0; i < 17 * (y * size + x); ++i) r.rand();
  std::vector<int> out;
  for (int i = 0; i < 17; ++i) out.push_back(r.rand());
  return out;
}

ImageDescription parent() {
  ImageDescription d;
  d.params[0] = 0.25, d.params[1] = -0.5, d.params[2] = 3, d.params[3] = 4;
  d.inside = 7, d.outside = -1, d.decomp[0] = 0;
  d.trig_index[0] = 2;
  return d;
}

EvolverSettings generation(unsigned seed, int grid = 9) {
  EvolverSettings ev;
  reset_evolver(ev);
  ev.grid_size = static_cast<int16_t>(grid);
  ev.grid_x = ev.grid_y = static_cast<int16_t>((grid - 1) / 2);
  ev.this_gen_seed = static_cast<uint16_t>(seed);
  begin_generation(ev, parent(), 0);
  return ev;
}

TEST(EvolverGrid, CellsComeCentreFirstThenRingByRingClockwise) {
  const std::vector<std::pair<int, int>> three = {{1, 1}, {1, 0}, {2, 0}, {2, 1}, {2, 2},
                                                  {1, 2}, {0, 2}, {0, 1}, {0, 0}};
  for (int n = 0; n < 9; ++n) {
    const GridCell c = grid_cell(n, 3);
    EXPECT_EQ(std::make_pair(c.x, c.y), three[static_cast<size_t>(n)]) << "cell " << n;
  }
  for (int size : {5, 9, 15}) {
    const int half = (size - 1) / 2;
    std::set<std::pair<int, int>> seen;
    for (int n = 0; n < size * size; ++n) {
      const GridCell c = grid_cell(n, size);
      ASSERT_TRUE(c.x >= 0 && c.x < size && c.y >= 0 && c.y < size) << size << " " << n;
      seen.insert({c.x, c.y});
      // The cells of ring r are numbers (2r - 1)^2 to (2r + 1)^2 - 1: inner rings first.
      const int ring = std::max(std::abs(c.x - half), std::abs(c.y - half));
      const int inner = 2 * ring - 1;
      EXPECT_GE(n, ring == 0 ? 0 : inner * inner) << size << " " << n;
      EXPECT_LT(n, (2 * ring + 1) * (2 * ring + 1)) << size << " " << n;
      // Within a ring the first cell is just right of the top-left corner.
      if (ring > 0 && n == inner * inner) {
        EXPECT_EQ(std::make_pair(c.x, c.y), std::make_pair(half - ring + 1, half - ring));
      }
    }
    EXPECT_EQ(static_cast<int>(seen.size()), size * size);
  }
}

TEST(EvolverGeneration, EachCellTakesItsRandomDrawsFromTheSeedAndTheCentreIsTheParent) {
  for (unsigned seed : {0u, 1u, 12345u, 65535u}) {
    const EvolverSettings ev = generation(seed);
    for (int y = 0; y < 9; ++y) {
      for (int x = 0; x < 9; ++x) {
        ImageDescription d = parent();
        mutate(ev, d, x, y);
        const ImageDescription p = parent();
        if (x == 4 && y == 4) {
          EXPECT_EQ(d.params[0], p.params[0]);
          EXPECT_EQ(d.params[1], p.params[1]);
          continue;
        }
        const std::vector<int> r = cell_draws(seed, 9, x, y);
        const double want0 = 0.25 + 1.0 * (2.0 * r[0] / 32767 - 1);
        const double want1 = -0.5 + 1.0 * (2.0 * r[1] / 32767 - 1);
        EXPECT_DOUBLE_EQ(d.params[0], want0) << seed << " " << x << "," << y;
        EXPECT_DOUBLE_EQ(d.params[1], want1) << seed << " " << x << "," << y;
        EXPECT_LE(std::fabs(d.params[0] - 0.25), 1.0);
        EXPECT_LE(std::fabs(d.params[1] + 0.5), 1.0);
        // The genes that are off leave their variables alone.
        EXPECT_EQ(d.params[2], 3);
        EXPECT_EQ(d.inside, 7);
        EXPECT_EQ(d.trig_index[0], 2);
      }
    }
  }
}

TEST(EvolverGeneration, GenesOfEveryKindFollowTheirModes) {
  // A 5-cell grid, range 4 and offset -2: mode "x" gives -2, -1, 0, 1, 2 across the top row.
  EvolverSettings ev = generation(7, 5);
  ev.modes[0] = MUTATE_X;
  ev.modes[1] = MUTATE_Y;
  for (int x = 0; x < 5; ++x) {
    ImageDescription d = parent();
    mutate(ev, d, x, 0);
    EXPECT_DOUBLE_EQ(d.params[0], -2.0 + x) << x;
    // Row 0 is the top: y counted from the bottom is 4, so -1.5 + 4 x 0.75.
    EXPECT_DOUBLE_EQ(d.params[1], 1.5) << x;
  }

  struct Case {
    const char* what;
    int gene, mode, discrete_x, discrete_y, x, y;
    int16_t inside, outside, decomp;
    int trig, test;
  };
  // Grid 5: y from the bottom = 4 - row. Choices: inside -59 -60 -61 -100 -101 -102 -103 -104
  // -1; outside -1..-6; decomposition 0 2 4 ... 256.
  const Case cases[] = {
      {"inside x", 6, MUTATE_X, 0, 0, 3, 0, -100, -1, 0, 2, 0},
      {"inside x wraps a negative index", 6, MUTATE_X, -5, 0, 0, 0, -101, -1, 0, 2, 0},
      {"inside y", 6, MUTATE_Y, 0, 1, 0, 3, -61, -1, 0, 2, 0},           // 1 + 1
      {"outside x+y", 7, MUTATE_X_PLUS_Y, 2, 1, 1, 1, 7, -2, 0, 2, 0},   // 1+3+2+1 = 7
      {"outside x-y", 7, MUTATE_X_MINUS_Y, 0, 0, 0, 1, 7, -4, 0, 2, 0},  // 0-3 = -3
      {"decomposition x", 8, MUTATE_X, 0, 0, 4, 2, 7, -1, 16, 2, 0},
      {"function 1 x", 12, MUTATE_X, 29, 0, 3, 2, 7, -1, 0, 1, 0},   // 32 mod 31
      {"bailout test y", 16, MUTATE_Y, 0, 5, 0, 0, 7, -1, 0, 2, 2},  // 4+5 = 9 mod 7
  };
  for (const Case& c : cases) {
    EvolverSettings e = generation(7, 5);
    e.modes[0] = e.modes[1] = MUTATE_NONE;
    e.modes[c.gene] = static_cast<int16_t>(c.mode);
    e.discrete_x = static_cast<int8_t>(c.discrete_x);
    e.discrete_y = static_cast<int8_t>(c.discrete_y);
    ImageDescription d = parent();
    mutate(e, d, c.x, c.y);
    EXPECT_EQ(d.inside, c.inside) << c.what;
    EXPECT_EQ(d.outside, c.outside) << c.what;
    EXPECT_EQ(d.decomp[0], c.decomp) << c.what;
    EXPECT_EQ(d.trig_index[0], c.trig) << c.what;
    EXPECT_EQ(d.bailout_test, c.test) << c.what;
  }

  // Random choices stay among the list: the inside gene over a whole grid and many seeds.
  const int INSIDE_LIST[] = {-59, -60, -61, -100, -101, -102, -103, -104, -1};
  const std::set<int> inside_choices(std::begin(INSIDE_LIST), std::end(INSIDE_LIST));
  for (unsigned seed = 0; seed < 40; ++seed) {
    EvolverSettings e = generation(seed, 5);
    e.modes[6] = MUTATE_RANDOM;
    e.modes[9] = MUTATE_RANDOM;  // the inversion radius: invert follows it
    for (int n = 1; n < 25; ++n) {
      const GridCell c = grid_cell(n, 5);
      ImageDescription d = parent();
      mutate(e, d, c.x, c.y);
      const std::vector<int> r = cell_draws(seed, 5, c.x, c.y);
      EXPECT_EQ(d.inside, INSIDE_LIST[r[6] % 9]);
      EXPECT_TRUE(inside_choices.count(d.inside));
      EXPECT_EQ(d.invert, d.inversion[0] == 0 ? 0 : 3);
    }
  }
}

TEST(EvolverGeneration, CellsAreTheSameWhateverOrderTheyAreComputedIn) {
  const EvolverSettings ev = generation(4242);
  std::vector<ImageDescription> forward(81), backward(81);
  for (int n = 0; n < 81; ++n) {
    const GridCell c = grid_cell(n, 9);
    forward[static_cast<size_t>(n)] = parent();
    mutate(ev, forward[static_cast<size_t>(n)], c.x, c.y);
  }
  for (int n = 80; n >= 0; --n) {
    const GridCell c = grid_cell(n, 9);
    backward[static_cast<size_t>(n)] = parent();
    mutate(ev, backward[static_cast<size_t>(n)], c.x, c.y);
  }
  for (int n = 0; n < 81; ++n) {
    EXPECT_EQ(forward[static_cast<size_t>(n)].params[0],
              backward[static_cast<size_t>(n)].params[0]);
    EXPECT_EQ(forward[static_cast<size_t>(n)].params[1],
              backward[static_cast<size_t>(n)].params[1]);
  }
}

TEST(EvolverBreeding, TheSelectedCellBecomesTheCentreWithItsParameters) {
  // p1 across, p2 up, the inside colour across: the selected variant's values move to the
  // centre and its neighbours continue from there.
  EvolverSettings ev = generation(99, 5);
  ev.modes[0] = MUTATE_X;
  ev.modes[1] = MUTATE_Y;
  ev.modes[6] = MUTATE_X;
  ev.grid_x = 0, ev.grid_y = 1;  // column 0, row 1 from the top (3 from the bottom)
  ImageDescription chosen = parent();
  mutate(ev, chosen, ev.grid_x, ev.grid_y);
  EXPECT_DOUBLE_EQ(chosen.params[0], -2.0);
  EXPECT_DOUBLE_EQ(chosen.params[1], -1.5 + 3 * 0.75);
  centre_on_selection(ev);
  EXPECT_DOUBLE_EQ(ev.new_offset_x, -2.0 + (0 - 2) * 1.0);
  EXPECT_DOUBLE_EQ(ev.new_offset_y, -1.5 + (3 - 2) * 0.75);
  EXPECT_EQ(ev.new_discrete_x, -2);
  EXPECT_EQ(ev.new_discrete_y, 1);

  begin_generation(ev, chosen, 321);
  EXPECT_EQ(ev.this_gen_seed, 321);  // a cell other than the centre was chosen
  EXPECT_EQ(ev.grid_x, 2);
  EXPECT_EQ(ev.grid_y, 2);
  ImageDescription centre = parent();
  put_gene_values(centre, ev.base);
  mutate(ev, centre, 2, 2);
  EXPECT_EQ(centre.params[0], chosen.params[0]);
  EXPECT_EQ(centre.params[1], chosen.params[1]);
  EXPECT_EQ(centre.inside, chosen.inside);
  // The old column 1 is the new column 3; the old row 2 from the top is the new row 3.
  ImageDescription old_cell = parent(), new_cell = parent();
  EvolverSettings old_ev = generation(99, 5);
  old_ev.modes[0] = MUTATE_X, old_ev.modes[1] = MUTATE_Y, old_ev.modes[6] = MUTATE_X;
  mutate(old_ev, old_cell, 1, 2);
  put_gene_values(new_cell, ev.base);
  mutate(ev, new_cell, 3, 3);
  EXPECT_DOUBLE_EQ(new_cell.params[0], old_cell.params[0]);
  EXPECT_DOUBLE_EQ(new_cell.params[1], old_cell.params[1]);
  EXPECT_EQ(new_cell.inside, old_cell.inside);

  // Choosing the centre keeps the seed.
  EvolverSettings same = generation(99, 5);
  begin_generation(same, parent(), 555);
  EXPECT_EQ(same.this_gen_seed, 99);
}

TEST(EvolverBreeding, AParameterBoxOfSeveralCellsSpansTheNextGeneration) {
  // Grid 5, p1 across from -2 in steps of 1: a box of 3 cells about column 1 spans the old
  // columns 0 to 2, so the next generation runs from -2 to 0 in steps of 0.5.
  EvolverSettings ev = generation(5, 5);
  ev.modes[0] = MUTATE_X;
  ev.modes[1] = MUTATE_NONE;
  ev.grid_x = 1, ev.grid_y = 0;
  ev.box_cells = 3;
  ImageDescription chosen = parent();
  mutate(ev, chosen, ev.grid_x, ev.grid_y);
  centre_on_selection(ev);
  zoom_to_parameter_box(ev);
  EXPECT_DOUBLE_EQ(ev.range_x, 2);
  EXPECT_DOUBLE_EQ(ev.range_y, 1.5);
  begin_generation(ev, chosen, 9);
  const double want[5] = {-2, -1.5, -1, -0.5, 0};
  for (int x = 0; x < 5; ++x) {
    ImageDescription d = parent();
    put_gene_values(d, ev.base);
    mutate(ev, d, x, 2);
    EXPECT_DOUBLE_EQ(d.params[0], want[x]) << x;
  }
}

TEST(EvolverKeys, ChangeTheSettingsAsTheirRulesSay) {
  EvolverSettings ev = generation(1, 3);
  EXPECT_FALSE(evolver_settings_key(ev, KEY_F4, 640, 0));  // a 3 x 3 grid stays
  EXPECT_EQ(ev.grid_size, 3);
  EXPECT_TRUE(evolver_settings_key(ev, KEY_F5, 640, 0));
  EXPECT_EQ(ev.grid_size, 5);
  EXPECT_EQ(ev.grid_x, 2);
  EvolverSettings narrow = generation(1, 15);
  EXPECT_FALSE(evolver_settings_key(narrow, KEY_F5, 300, 0));  // 300 / 20 does not exceed 15
  EXPECT_TRUE(evolver_settings_key(narrow, KEY_F4, 300, 0));
  EXPECT_EQ(narrow.grid_size, 13);

  EvolverSettings r = generation(1, 9);
  ASSERT_TRUE(evolver_settings_key(r, KEY_F2, 640, 0));
  EXPECT_DOUBLE_EQ(r.fiddle, 0.5);
  EXPECT_DOUBLE_EQ(r.range_x, 2);
  EXPECT_DOUBLE_EQ(r.range_y, 1.5);
  EXPECT_DOUBLE_EQ(r.new_offset_x + r.range_x / 2, 0);  // the centre of -2..2 stays
  EXPECT_DOUBLE_EQ(r.new_offset_y + r.range_y / 2, 0);
  ASSERT_TRUE(evolver_settings_key(r, KEY_F3, 640, 0));
  EXPECT_DOUBLE_EQ(r.fiddle, 1);
  EXPECT_DOUBLE_EQ(r.range_x, 4);

  ev.modes[2] = MUTATE_SPREAD;
  ASSERT_TRUE(evolver_settings_key(ev, KEY_F6, 640, 0));
  EXPECT_EQ(ev.modes[0], MUTATE_SPREAD);
  EXPECT_EQ(ev.modes[2], MUTATE_RANDOM);
  EXPECT_EQ(ev.modes[3], MUTATE_NONE);

  ASSERT_TRUE(evolver_settings_key(ev, '3', 640, 77));
  for (int g = 0; g < GENE_COUNT; ++g)
    EXPECT_EQ(ev.modes[g], EVOLVER_GENES[g].level <= 3 ? MUTATE_RANDOM : MUTATE_NONE);
  EXPECT_EQ(ev.modes[7], MUTATE_RANDOM);  // outside colour, level 3
  EXPECT_EQ(ev.modes[8], MUTATE_NONE);    // decomposition, level 4

  ev.evolving = EVOLVE_ON | EVOLVE_PARAM_BOX;
  ASSERT_TRUE(evolver_settings_key(ev, 'b', 640, 0));
  EXPECT_FALSE(evolver_grid_on(ev));
  EXPECT_FALSE(evolver_settings_key(ev, 'q', 640, 0));
}

TEST(EvolverBlock, KeepsTheSettingsAndRefusesDamagedValues) {
  EvolverSettings ev = generation(4321, 7);
  ev.evolving = EVOLVE_ON | EVOLVE_NO_GROUT;
  ev.fiddle = 0.125;
  ev.discrete_x = -3, ev.discrete_y = 2;
  ev.grid_x = 1, ev.grid_y = 5;
  ev.modes[9] = MUTATE_X_MINUS_Y;
  ev.completed = 20;
  const auto bytes = pack_evolver_block(evolver_block(ev));
  EvolverSettings back;
  evolver_from_block(back, unpack_evolver_block(bytes));
  EXPECT_EQ(back.evolving, ev.evolving);
  EXPECT_EQ(back.grid_size, 7);
  EXPECT_EQ(back.this_gen_seed, 4321);
  EXPECT_EQ(back.fiddle, 0.125);
  EXPECT_EQ(back.offset_x, ev.offset_x);
  EXPECT_EQ(back.discrete_x, -3);
  EXPECT_EQ(back.discrete_y, 2);
  EXPECT_EQ(back.grid_x, 1);
  EXPECT_EQ(back.grid_y, 5);
  EXPECT_EQ(back.completed, 20);
  for (int g = 0; g < GENE_COUNT; ++g) EXPECT_EQ(back.modes[g], ev.modes[g]);

  EvolverInfo bad = evolver_block(ev);
  bad.grid_size = 10;
  bad.completed = 5000;
  bad.fiddle_factor = std::nan("");
  bad.grid_x = 300;
  bad.mutate[3] = 99;
  EvolverSettings safe;
  evolver_from_block(safe, bad);
  EXPECT_EQ(safe.grid_size, 9);
  EXPECT_EQ(safe.completed, 0);
  EXPECT_EQ(safe.fiddle, 1);
  EXPECT_EQ(safe.grid_x, 8);
  EXPECT_EQ(safe.modes[3], MUTATE_NONE);
}

TEST(EvolverLayout, SubImagesAreAMultipleOfFourWithOnePixelOfGrout) {
  EvolverSettings ev;
  reset_evolver(ev);
  GridLayout g = grid_layout(ev, 320, 200);
  EXPECT_EQ(g.width, 32);   // 320 / 9 = 35
  EXPECT_EQ(g.height, 20);  // 200 / 9 = 22
  EXPECT_EQ(g.x_spacing, 33);
  EXPECT_EQ(g.y_spacing, 21);
  ev.evolving = EVOLVE_NO_GROUT;
  g = grid_layout(ev, 320, 200);
  EXPECT_EQ(g.x_spacing, 32);

  // A grid from a file made for a larger screen shrinks until its cells are 4 pixels or more.
  struct Case {
    int grid, completed, width, height, want_grid, want_completed;
  };
  const Case cases[] = {
      {9, 30, 320, 200, 9, 30}, {127, 30, 320, 200, 49, 0}, {49, 5, 320, 200, 49, 5},
      {51, 5, 320, 200, 49, 0}, {9, 3, 8, 8, 1, 0},
  };
  for (const Case& c : cases) {
    EvolverSettings e;
    e.grid_size = static_cast<int16_t>(c.grid);
    e.completed = c.completed;
    fit_grid_to_screen(e, c.width, c.height);
    EXPECT_EQ(e.grid_size, c.want_grid) << c.grid;
    EXPECT_EQ(e.completed, c.want_completed) << c.grid;
  }
}

}  // namespace
}  // namespace kal
