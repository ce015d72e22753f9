// The evolver's rules: the gene table and its mutators, the grid's calculation order, the
// generations and their breeding, its keys and block 6.
#include "extras/evolver.h"

#include <algorithm>
#include <cmath>

#include "core/function_table.h"
#include "platform/key_codes.h"

namespace kal {

const char* const MUTATION_MODE_NAMES[MUTATION_MODE_COUNT] = {"no",  "x",      "y",     "x+y",
                                                              "x-y", "random", "spread"};

// The row number is the gene's index in modes, and mutate relies on this order: 0 to 5 parameters,
// 6 inside, 7 outside, 8 decomposition, 9 to 11 inversion, 12 to 15 functions, 16 bailout test.
// The number in each row is the level compared in set_mutation_level.
const EvolverGeneRow EVOLVER_GENES[GENE_COUNT] = {
    {"Param 1 real", 1},    {"Param 1 imag", 1},  {"Param 2 real", 1},    {"Param 2 imag", 1},
    {"Param 3 real", 1},    {"Param 3 imag", 1},  {"inside colour", 2},   {"outside colour", 3},
    {"decomposition", 4},   {"invert radius", 7}, {"invert center x", 7}, {"invert center y", 7},
    {"trig function 1", 5}, {"trig fn 2", 5},     {"trig fn 3", 5},       {"trig fn 4", 5},
    {"bailout test", 6},
};

namespace {

// The lengths of these three tables, 9, 6 and 9, are repeated as literals in mutate. They must
// change together, because pick does not check the upper end of an index.
constexpr int16_t INSIDE_CHOICES[] = {-59, -60, -61, -100, -101, -102, -103, -104, -1};
constexpr int16_t OUTSIDE_CHOICES[] = {-1, -2, -3, -4, -5, -6};
constexpr int16_t DECOMP_CHOICES[] = {0, 2, 4, 8, 16, 32, 64, 128, 256};
constexpr int TRIG_CHOICES = 31;
constexpr int BAILOUT_TEST_CHOICES = 7;
static_assert(FUNCTION_COUNT == TRIG_CHOICES, "the function genes choose among the 31 functions");

// The random generator of the C library's reference form: a 16-bit seed, values 0 to 32767.
struct Random {
  uint32_t next = 1;
  explicit Random(uint16_t seed) : next(seed) {}
  int draw() {
    // Unsigned arithmetic wraps modulo 2^32, which the sequence depends on. Seed 1 gives
    // 1103527590, whose upper part makes the first draw 16838.
    next = next * 1103515245u + 12345u;
    return static_cast<int>((next / 65536u) % 32768u);
  }
};

// A remainder made non-negative.
int wrap(int i, int k) {
  // The built-in remainder takes the sign of the dividend, so -1 among 9 choices gives -1 here and
  // becomes 8, a usable index.
  i %= k;
  return i < 0 ? i + k : i;
}

struct CellPlace {
  int x, y;  // column, and row counted from the bottom
  int half;
  double distance;  // from the centre, in cells
};

double real_gene(const EvolverSettings& ev, int mode, double value, const CellPlace& c, int r) {
  // Maps the draw 0 to 32767 onto -1 to 1. Only the random and spread modes use it and start from
  // the current value; the x and y modes replace the value by one computed from the cell's
  // position.
  const double random = 2.0 * r / 32767.0 - 1.0;
  switch (mode) {
    case MUTATE_X:
      // With a step of 0.5 and an offset of -2, columns 0 to 8 give -2 to 2.
      return c.x * ev.step_x + ev.offset_x;
    case MUTATE_Y:
      return c.y * ev.step_y + ev.offset_y;
    case MUTATE_X_PLUS_Y:
      return c.x * ev.step_x + ev.offset_x + c.y * ev.step_y + ev.offset_y;
    case MUTATE_X_MINUS_Y:
      return (c.x * ev.step_x + ev.offset_x) - (c.y * ev.step_y + ev.offset_y);
    case MUTATE_RANDOM:
      return value + ev.fiddle * random;
    case MUTATE_SPREAD:
      return value + ev.fiddle * random * c.distance;
    default:
      return value;
  }
}

// The index of a choice among k; -1 when the gene leaves the value alone.
int choice_gene(const EvolverSettings& ev, int mode, int k, const CellPlace& c, int r) {
  const int dx = ev.discrete_x, dy = ev.discrete_y;
  switch (mode) {
    case MUTATE_X:
      return wrap(c.x + dx, k);
    case MUTATE_Y:
      return wrap(c.y + dy, k);
    case MUTATE_X_PLUS_Y:
      return wrap(c.x + c.y + dx + dy, k);
    case MUTATE_X_MINUS_Y:
      // The difference can be negative and is wrapped again: column 1 and row 4 with no offsets
      // give -3, which among 9 choices becomes 6.
      return wrap(dx + c.x - ((c.y + dy) % k), k);
    case MUTATE_RANDOM:
      return r % k;
    case MUTATE_SPREAD: {
      // A value far out of range (a huge fiddle) saturates instead of overflowing.
      const double v = std::trunc(ev.fiddle * (2.0 * r / 32767.0 - 1.0) * c.distance);
      const double bounded = std::clamp(v, -1e9, 1e9);
      return wrap(static_cast<int>(bounded), k);
    }
    default:
      return -1;
  }
}

template <typename T, size_t K>
void pick(T& value, const int16_t (&choices)[K], int index) {
  // An index of -1, from a gene that is not mutated, keeps the value.
  if (index >= 0) value = static_cast<T>(choices[index]);
}

}  // namespace

GeneValues gene_values(const ImageDescription& d) {
  GeneValues v;
  std::copy_n(d.params, 6, v.params);
  v.inside = d.inside;
  v.outside = d.outside;
  v.decomp = d.decomp[0];
  std::copy_n(d.inversion, 3, v.inversion);
  std::copy_n(d.trig_index, 4, v.trig_index);
  v.bailout_test = d.bailout_test;
  return v;
}

void put_gene_values(ImageDescription& d, const GeneValues& v) {
  // Read before the copy below overwrites it. The invert field is not among the gene values, so it
  // is derived again when the radius changes and otherwise left as it is.
  const double old_radius = d.inversion[0];
  std::copy_n(v.params, 6, d.params);
  d.inside = v.inside;
  d.outside = v.outside;
  d.decomp[0] = v.decomp;
  std::copy_n(v.inversion, 3, d.inversion);
  if (d.inversion[0] != old_radius) d.invert = d.inversion[0] == 0 ? 0 : 3;
  std::copy_n(v.trig_index, 4, d.trig_index);
  d.bailout_test = static_cast<BailoutTest>(std::clamp<int>(v.bailout_test, 0, 6));
}

EvolverSettings& program_evolver() {
  static EvolverSettings evolver;
  return evolver;
}

void reset_evolver(EvolverSettings& ev) {
  ev = EvolverSettings{};
  // Modes 0 and 1 are the real and imaginary parts of the first parameter; the other genes keep
  // their default modes.
  ev.modes[0] = ev.modes[1] = MUTATE_RANDOM;
}

// Cells are numbered in a spiral from the centre outwards, with rows counted from the top. Ring i
// has 8 * i cells, and count is the number of its first one. In a grid of 9, cell 0 is (4, 4),
// cell 1 is just above it at (4, 3), cell 3 is to its right at (5, 4), and cell 8 closes the first
// ring at (3, 3). A number past the last ring gives the centre.
GridCell grid_cell(int n, int grid_size) {
  const int half = (grid_size - 1) / 2;
  if (n <= 0) return {half, half};
  int count = 1;
  for (int i = 1; i <= half; ++i) {
    const int side = 2 * i;  // cells on each side of ring i
    if (n < count + 4 * side) {
      const int k = n - count;
      const int leg = k / side, along = k % side;
      switch (leg) {
        case 0:  // top row, left to right
          return {half - i + 1 + along, half - i};
        case 1:  // right column, downwards
          return {half + i, half - i + 1 + along};
        case 2:  // bottom row, right to left
          return {half + i - 1 - along, half + i};
        default:  // left column, upwards
          return {half - i, half + i - 1 - along};
      }
    }
    count += 4 * side;
  }
  return {half, half};
}

void mutate(const EvolverSettings& ev, ImageDescription& d, int grid_x, int grid_y) {
  const int half = grid_half(ev);
  // The centre cell shows the parent image itself, so nothing is changed there.
  if (grid_x == half && grid_y == half) return;
  CellPlace c;
  c.x = grid_x;
  c.y = ev.grid_size - grid_y - 1;
  c.half = half;
  c.distance = std::sqrt(double(c.x - half) * (c.x - half) + double(c.y - half) * (c.y - half));
  Random random(ev.this_gen_seed);
  const long cell = static_cast<long>(grid_y) * ev.grid_size + grid_x;
  // Each cell starts from the generation's seed and skips the draws of the cells before it in row
  // order. Its genes thus depend only on the seed, the grid size and its place, not on the order
  // in which the grid is calculated. In a grid of 9, column 2 of row 1 skips 11 * GENE_COUNT
  // draws.
  for (long i = 0; i < GENE_COUNT * cell; ++i) random.draw();
  int r[GENE_COUNT];
  // Every gene gets a draw whether or not its mode uses one, so changing the mode of one gene
  // leaves the random values of the others alone.
  for (int& v : r) v = random.draw();

  bool inversion_changed = false;
  for (int g = 0; g < 6; ++g) d.params[g] = real_gene(ev, ev.modes[g], d.params[g], c, r[g]);
  pick(d.inside, INSIDE_CHOICES, choice_gene(ev, ev.modes[6], 9, c, r[6]));
  pick(d.outside, OUTSIDE_CHOICES, choice_gene(ev, ev.modes[7], 6, c, r[7]));
  pick(d.decomp[0], DECOMP_CHOICES, choice_gene(ev, ev.modes[8], 9, c, r[8]));
  for (int g = 9; g < 12; ++g) {
    // Skipping keeps inversion_changed false when no inversion gene is active, and the image then
    // keeps its own invert setting.
    if (ev.modes[g] == MUTATE_NONE) continue;
    d.inversion[g - 9] = real_gene(ev, ev.modes[g], d.inversion[g - 9], c, r[g]);
    inversion_changed = true;
  }
  if (inversion_changed) d.invert = d.inversion[0] == 0 ? 0 : 3;
  for (int g = 12; g < 16; ++g) {
    const int i = choice_gene(ev, ev.modes[g], TRIG_CHOICES, c, r[g]);
    if (i >= 0) d.trig_index[g - 12] = static_cast<uint8_t>(i);
  }
  const int test = choice_gene(ev, ev.modes[16], BAILOUT_TEST_CHOICES, c, r[16]);
  if (test >= 0) d.bailout_test = static_cast<BailoutTest>(test);
}

void set_mutation_level(EvolverSettings& ev, int n) {
  // Levels are cumulative and replace any mode set before: level 1 mutates the six parameter
  // parts, level 2 adds the inside colour, and level 7 takes in the whole table.
  for (int g = 0; g < GENE_COUNT; ++g)
    ev.modes[g] = EVOLVER_GENES[g].level <= n ? MUTATE_RANDOM : MUTATE_NONE;
}

// Shifts the offsets so that the selected cell's values fall on the centre of the next grid. In a
// grid of 9 with step 0.5 and offset -2, column 6 holds 1; the new offset is -1, and column 4 then
// holds 1. Only the new_ fields are written, and begin_generation puts them into use.
void centre_on_selection(EvolverSettings& ev) {
  const int half = grid_half(ev);
  const int y = ev.grid_size - ev.grid_y - 1;
  ev.new_offset_x = (ev.grid_x - half) * ev.step_x + ev.offset_x;
  ev.new_offset_y = (y - half) * ev.step_y + ev.offset_y;
  ev.new_discrete_x = static_cast<int8_t>(ev.grid_x - half + ev.discrete_x);
  ev.new_discrete_y = static_cast<int8_t>(y - half + ev.discrete_y);
}

void zoom_to_parameter_box(EvolverSettings& ev) {
  if (ev.box_cells <= 1) return;
  const int b = (ev.box_cells - 1) / 2;
  const int y = ev.grid_size - ev.grid_y - 1;
  // A box of n cells spans n - 1 steps. With step 0.5, offset -2 and 5 cells around column 6, the
  // range becomes 2 and the new offset 0, covering 0 to 2. The old steps are needed for all of
  // this, so they are recomputed only in begin_generation.
  ev.range_x = (ev.box_cells - 1) * ev.step_x;
  ev.range_y = (ev.box_cells - 1) * ev.step_y;
  ev.new_offset_x = (ev.grid_x - b) * ev.step_x + ev.offset_x;
  ev.new_offset_y = (y - b) * ev.step_y + ev.offset_y;
  ev.box_cells = 1;
}

void compute_steps(EvolverSettings& ev) {
  // The range is divided by the gaps between cells, so the first column lies on the offset and the
  // last on offset plus range. A grid of one cell would otherwise divide by zero.
  const int cells = std::max(1, ev.grid_size - 1);
  ev.step_x = ev.range_x / cells;
  ev.step_y = ev.range_y / cells;
}

void begin_generation(EvolverSettings& ev, const ImageDescription& d, uint16_t clock) {
  const int half = grid_half(ev);
  // A parent picked away from the centre gets a new seed, while keeping the centre keeps the
  // random pattern. This must be tested before the selection is put back to the centre below, and
  // centre_on_selection or zoom_to_parameter_box must run earlier for the same reason.
  if (ev.grid_x != half || ev.grid_y != half) ev.this_gen_seed = clock;
  ev.base = gene_values(d);
  ev.fiddle *= ev.fiddle_reduction;
  ev.offset_x = ev.new_offset_x;
  ev.offset_y = ev.new_offset_y;
  ev.discrete_x = ev.new_discrete_x;
  ev.discrete_y = ev.new_discrete_y;
  ev.completed = 0;
  ev.grid_x = ev.grid_y = static_cast<int16_t>(half);
  compute_steps(ev);
}

GridLayout grid_layout(const EvolverSettings& ev, int screen_width, int screen_height) {
  GridLayout g;
  const int n = std::max<int>(1, ev.grid_size);
  // Rounds down to a multiple of 4: 640 pixels over 9 cells give 71, so each image is 68 wide.
  g.width = (screen_width / n) & ~3;
  g.height = (screen_height / n) & ~3;
  const int grout = (ev.evolving & EVOLVE_NO_GROUT) ? 0 : 1;
  g.x_spacing = g.width + grout;
  g.y_spacing = g.height + grout;
  return g;
}

void fit_grid_to_screen(EvolverSettings& ev, int screen_width, int screen_height) {
  const int16_t before = ev.grid_size;
  while (ev.grid_size > 1) {
    const GridLayout g = grid_layout(ev, screen_width, screen_height);
    if (g.width >= 4 && g.height >= 4) break;
    // Going down by two keeps an odd grid odd, so it still has a centre cell. The loop ends at one
    // cell even if that is smaller than 4 by 4.
    ev.grid_size = static_cast<int16_t>(ev.grid_size - 2);
  }
  // An unchanged grid keeps its progress and selection. In a resized one the same cell numbers
  // stand for other places, so the generation starts over.
  if (ev.grid_size == before) return;
  ev.completed = 0;
  ev.grid_x = ev.grid_y = static_cast<int16_t>(grid_half(ev));
  compute_steps(ev);
}

namespace {

// F2 and F3: the fiddle and both ranges scaled, each range about its centre.
void scale_ranges(EvolverSettings& ev, double factor) {
  ev.fiddle *= factor;
  const double new_x = ev.range_x * factor, new_y = ev.range_y * factor;
  // Range 4 at offset -2, halved, becomes range 2 at offset -1: both are centred on 0. The offset
  // waits in new_offset_x for begin_generation, while the range changes at once.
  ev.new_offset_x = ev.offset_x + ev.range_x * 0.5 - new_x * 0.5;
  ev.new_offset_y = ev.offset_y + ev.range_y * 0.5 - new_y * 0.5;
  ev.range_x = new_x;
  ev.range_y = new_y;
}

void centre_selection(EvolverSettings& ev) {
  ev.grid_x = ev.grid_y = static_cast<int16_t>(grid_half(ev));
  ev.box_cells = 1;
}

}  // namespace

// Returns true when the key changed or accepted a setting, and false for an unknown key or a grid
// size already at its limit.
bool evolver_settings_key(EvolverSettings& ev, int key, int screen_width, uint16_t clock) {
  switch (key) {
    case KEY_F1 + 1:  // F2
      scale_ranges(ev, 0.5);
      return true;
    case KEY_F1 + 2:  // F3
      scale_ranges(ev, 2.0);
      return true;
    case KEY_F1 + 3:  // F4
      if (ev.grid_size <= 3) return false;
      ev.grid_size = static_cast<int16_t>(ev.grid_size - 2);
      centre_selection(ev);
      return true;
    case KEY_F1 + 4:  // F5
      if (screen_width / 20 <= ev.grid_size) return false;
      ev.grid_size = static_cast<int16_t>(ev.grid_size + 2);
      centre_selection(ev);
      return true;
    case KEY_F1 + 5:  // F6
      for (int16_t& m : ev.modes) {
        if (m == MUTATE_RANDOM)
          m = MUTATE_SPREAD;
        else if (m == MUTATE_SPREAD)
          m = MUTATE_RANDOM;
      }
      return true;
    case 'b':
      // Clears this one flag and keeps the others, such as EVOLVE_NO_GROUT.
      ev.evolving = static_cast<int16_t>(ev.evolving & ~EVOLVE_ON);
      return true;
    default:
      if (key >= '1' && key <= '7') {
        set_mutation_level(ev, key - '0');
        ev.this_gen_seed = clock;
        return true;
      }
      return false;
  }
}

EvolverInfo evolver_block(const EvolverSettings& ev) {
  EvolverInfo e;
  e.evolving = ev.evolving;
  e.grid_size = ev.grid_size;
  // A seed above 32767 is stored as a negative number, 40000 as -25536, and evolver_from_block
  // converts it back to the same seed. The base values and the pending new_ fields are not stored.
  e.this_generation_seed = static_cast<int16_t>(ev.this_gen_seed);
  e.fiddle_factor = ev.fiddle;
  e.param_range_x = ev.range_x;
  e.param_range_y = ev.range_y;
  e.param_origin_x = ev.offset_x;
  e.param_origin_y = ev.offset_y;
  e.grid_offset_x = ev.discrete_x;
  e.grid_offset_y = ev.discrete_y;
  e.grid_x = ev.grid_x;
  e.grid_y = ev.grid_y;
  e.sub_x_offset = ev.sub_x_offset;
  e.sub_y_offset = ev.sub_y_offset;
  e.sub_width = ev.sub_width;
  e.sub_height = ev.sub_height;
  std::copy_n(ev.modes, GENE_COUNT, e.mutate);
  e.completed = static_cast<int16_t>(ev.completed);
  return e;
}

void evolver_from_block(EvolverSettings& ev, const EvolverInfo& e) {
  ev.evolving = e.evolving;
  // Even sizes are refused because they have no centre cell. The largest accepted grid has 127 *
  // 127 = 16129 cells, which the 16-bit completed count can still hold.
  const bool good_grid = e.grid_size >= 1 && e.grid_size <= 127 && (e.grid_size & 1) != 0;
  ev.grid_size = good_grid ? e.grid_size : 9;
  ev.this_gen_seed = static_cast<uint16_t>(e.this_generation_seed);
  // Infinite or NaN values would spread through the steps into every gene, so each is replaced by
  // its own fallback.
  auto finite = [](double v, double fallback) { return std::isfinite(v) ? v : fallback; };
  ev.fiddle = finite(e.fiddle_factor, 1);
  ev.range_x = finite(e.param_range_x, 4);
  ev.range_y = finite(e.param_range_y, 3);
  ev.offset_x = ev.new_offset_x = finite(e.param_origin_x, -2);
  ev.offset_y = ev.new_offset_y = finite(e.param_origin_y, -1.5);
  ev.discrete_x = ev.new_discrete_x = static_cast<int8_t>(e.grid_offset_x);
  ev.discrete_y = ev.new_discrete_y = static_cast<int8_t>(e.grid_offset_y);
  // Taken from the accepted grid size, not the stored one, so the selection lies inside the grid
  // even after the fallback to 9.
  const int last = ev.grid_size - 1;
  ev.grid_x = static_cast<int16_t>(std::clamp<int>(e.grid_x, 0, last));
  ev.grid_y = static_cast<int16_t>(std::clamp<int>(e.grid_y, 0, last));
  ev.sub_x_offset = e.sub_x_offset;
  ev.sub_y_offset = e.sub_y_offset;
  ev.sub_width = e.sub_width;
  ev.sub_height = e.sub_height;
  // A mode outside the known range becomes 0 rather than being carried along.
  for (int g = 0; g < GENE_COUNT; ++g)
    ev.modes[g] = e.mutate[g] >= 0 && e.mutate[g] < MUTATION_MODE_COUNT ? e.mutate[g] : 0;
  const int cells = ev.grid_size * ev.grid_size;
  ev.completed = e.completed >= 0 && e.completed <= cells ? e.completed : 0;
  // The steps are not in the block; they follow from the ranges and grid size, so this comes after
  // both are settled.
  compute_steps(ev);
}

}  // namespace kal
