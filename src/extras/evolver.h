// The evolver: a square grid of variants of the current image, each computed with some of its
// parameters ("genes") changed, the centre one the image itself; the user picks a variant and
// breeds the next generation from it. The settings travel in information block 6.
#pragma once
#include <cstdint>

#include "core/image_description.h"
#include "files/info_blocks.h"

namespace kal {

inline constexpr int GENE_COUNT = EVOLVER_PARAMS;

// Evolving flags.
inline constexpr int16_t EVOLVE_ON = 1;            // grid mode
inline constexpr int16_t EVOLVE_PARAM_RANGES = 6;  // bits 1, 2: ranges centred on p1, p2
inline constexpr int16_t EVOLVE_NO_GROUT = 8;      // sub-images touch
inline constexpr int16_t EVOLVE_PARAM_BOX = 128;   // show the parameter box

enum MutationMode : int16_t {
  MUTATE_NONE = 0,
  MUTATE_X = 1,
  MUTATE_Y = 2,
  MUTATE_X_PLUS_Y = 3,
  MUTATE_X_MINUS_Y = 4,
  MUTATE_RANDOM = 5,
  MUTATE_SPREAD = 6,
};
inline constexpr int MUTATION_MODE_COUNT = 7;
// "no", "x", "y", "x+y", "x-y", "random", "spread".
extern const char* const MUTATION_MODE_NAMES[MUTATION_MODE_COUNT];

// One row of the gene table: what it changes and from which mutation level it varies.
struct EvolverGeneRow {
  const char* name;
  int level;
};
extern const EvolverGeneRow EVOLVER_GENES[GENE_COUNT];

// The 17 variables the genes change, as the centre image holds them.
struct GeneValues {
  double params[6] = {};
  int16_t inside = 0, outside = 0, decomp = 0;
  double inversion[3] = {};
  uint8_t trig_index[4] = {};
  int16_t bailout_test = 0;
};
GeneValues gene_values(const ImageDescription& d);
// Puts the values back; `invert` follows the inversion radius when it changed.
void put_gene_values(ImageDescription& d, const GeneValues& v);

struct EvolverSettings {
  int16_t evolving = 0;  // flags
  int16_t grid_size = 9;
  uint16_t this_gen_seed = 0;
  double fiddle = 1, fiddle_reduction = 1;
  double range_x = 4, range_y = 3;
  double offset_x = -2, offset_y = -1.5;
  double new_offset_x = -2, new_offset_y = -1.5;
  double step_x = 0.5, step_y = 0.375;
  int8_t discrete_x = 0, discrete_y = 0;
  int8_t new_discrete_x = 0, new_discrete_y = 0;
  int16_t grid_x = 4, grid_y = 4;  // the selected cell (0 = left column, top row)
  int16_t box_cells = 1;           // the parameter box: cells across, odd, about the selection
  int16_t sub_x_offset = 0, sub_y_offset = 0, sub_width = 0, sub_height = 0;
  int completed = 0;  // sub-images done in this generation, a prefix of the grid's order
  int16_t modes[GENE_COUNT] = {};
  GeneValues base;  // the centre image's values, restored before each sub-image
};

// The program's evolver (reset by a restart).
EvolverSettings& program_evolver();

// Defaults: grid 9, ranges 4 and 3, offsets -2 and -1.5, fiddle and its reduction 1, off; the
// gene table with p1 and p2 random, the rest off.
void reset_evolver(EvolverSettings& ev);

inline int grid_half(const EvolverSettings& ev) {
  return (ev.grid_size - 1) / 2;
}
inline bool evolver_grid_on(const EvolverSettings& ev) {
  return (ev.evolving & EVOLVE_ON) != 0;
}

// The n-th sub-image in calculation order: the centre, then ring by ring clockwise from the
// top row.
struct GridCell {
  int x = 0, y = 0;
};
GridCell grid_cell(int n, int grid_size);

// Applies the genes to the description (holding the restored base values) for the cell; the
// centre cell is left unchanged. The random values come from the generation's seed, the cell's
// own share of them, so every cell is the same whatever order the cells are computed in.
void mutate(const EvolverSettings& ev, ImageDescription& d, int grid_x, int grid_y);

// Genes of level up to n random, the others off.
void set_mutation_level(EvolverSettings& ev, int n);

// The selected cell becomes the centre of the next generation: its offsets and discrete
// offsets.
void centre_on_selection(EvolverSettings& ev);
// With a parameter box wider than one cell, the next generation spans the box's parameters:
// ranges (box cells - 1) x step, offsets those of the box's left and bottom cells.
void zoom_to_parameter_box(EvolverSettings& ev);

// The start of a new generation from the description (not a resumed one): a new seed from
// `clock` when the selected cell is not the centre, the base values saved, the fiddle reduced,
// the next offsets taken, nothing completed, the selection back at the centre.
void begin_generation(EvolverSettings& ev, const ImageDescription& d, uint16_t clock);
// The steps of the smoothly varied genes: range / (grid size - 1).
void compute_steps(EvolverSettings& ev);

// Where the sub-images go on a screen: their size ((screen / grid) down to a multiple of 4)
// and their spacing (one pixel more when grouting).
struct GridLayout {
  int width = 0, height = 0, x_spacing = 0, y_spacing = 0;
};
GridLayout grid_layout(const EvolverSettings& ev, int screen_width, int screen_height);
// A grid too fine for the screen (sub-images under 4 pixels, as a file made on a larger
// screen may ask for) is made smaller by 2 until they fit; its completed count starts again
// when it changed.
void fit_grid_to_screen(EvolverSettings& ev, int screen_width, int screen_height);

// The keys of the evolver that change its settings: F2, F3 (halve, double the fiddle and the
// ranges about their centres), F4, F5 (grid smaller, larger), F6 (swap random and spread),
// 'b' (off), 1 to 7 (mutation level). True when the key was one of them and a new generation
// is to start; `screen_width` bounds the grid.
bool evolver_settings_key(EvolverSettings& ev, int key, int screen_width, uint16_t clock);

// Block 6 from the settings, and the settings from block 6 (grid sizes not odd or out of
// 1..127 become 9 and counts outside the grid 0, so that a damaged file cannot misplace
// the grid).
EvolverInfo evolver_block(const EvolverSettings& ev);
void evolver_from_block(EvolverSettings& ev, const EvolverInfo& info);

}  // namespace kal
