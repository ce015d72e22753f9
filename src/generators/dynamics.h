// The generators of simple dynamics: bifurcation diagrams of population maps, Lyapunov
// exponents of the logistic map, one-dimensional cellular automata, the ant automaton and the
// frothy basin.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/image_description.h"

namespace kal {

struct TypeTable;

// Put the hooks of the bifurcation rows, of lyapunov, cellular, ant and the frothy basin into
// the table.
void install_bifurcation_hooks(TypeTable& table);
void install_lyapunov_hooks(TypeTable& table);
void install_cellular_hooks(TypeTable& table);
void install_ant_hooks(TypeTable& table);
void install_froth_hooks(TypeTable& table);
void install_julibrot_hooks(TypeTable& table);

// The Lyapunov rate pattern of an order (parameter 1) for an image of `image_release`:
// true where the rate is the pixel's y coordinate, false where it is its x coordinate.
std::vector<bool> lyapunov_rate_pattern(double order, int16_t image_release);

// The rule of a cellular automaton as its parameters give it: the states count k, the radius,
// the table of next states by neighbourhood sum, the initial cells (16, the initial string
// centred) and whether that string is in use. `error` is the message for parameters that
// cannot be drawn (empty when they can). A rule of 0 is left for the drawing to choose.
struct CellularRule {
  int states = 0;
  int radius = 0;
  int rule_length = 0;
  std::vector<uint8_t> next_state;  // rule_length entries
  uint8_t init_cells[16] = {};
  bool random_rule = false;
  std::string error;
};
CellularRule read_cellular_rule(const double (&params)[NUM_PARAMS]);

}  // namespace kal
