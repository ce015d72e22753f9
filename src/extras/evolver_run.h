// The evolver in the program: the grid of sub-images computed through the calculation driver,
// its keys in the main loop, its options screens, and its block in saved images.
#pragma once
#include "extras/evolver.h"

namespace kal {

// Writes block 6 on save while the grid is on (the information blocks' hook).
void install_evolver_hooks();

// The evolver is on: the main loop hands its keys to evolver_key_command first.
bool evolver_active();

// Alt-1 to Alt-7: the evolver on with mutation level 1 to 7 (and the view window on).
void start_evolver(int level);

// The video mode was set: in grid mode the image takes the whole screen (the generation places
// each sub-image itself) and true is returned; a type that never finishes switches the
// evolver off with "Fractal doesn't terminate! switching off evolution.".
bool evolver_takes_screen();

// Calculates the current generation, cell after cell in the grid's order; `resuming` goes on
// from the completed count. Afterwards the description holds the centre image again and the
// image is the whole screen. 0 when the generation is complete, -1 when interrupted (the
// calculation state is then resumable).
int calculate_generation(bool resuming);

// Results of evolver_key_command.
enum EvolverKeyResult {
  EVOLVER_KEY_NOT_MINE = -1,  // the main loop's own dispatcher takes the key
  EVOLVER_KEY_HANDLED = 0,
  EVOLVER_KEY_NEW_GENERATION = 1,  // recalculate (calc_state 0)
};
// The evolver's own keys: its settings keys, the arrows that move the selected cell (when no
// zoom box is shown), PageUp and PageDown that size the parameter box while it is shown,
// Enter on a finished generation to breed from the selected cell (over the box's parameters
// when it spans several cells), and space (ignored). `zoom_box_shown` leaves the arrows,
// PageUp, PageDown and Enter to the zoom box.
EvolverKeyResult evolver_key_command(int key, bool zoom_box_shown);

// The parameter box (the outline of the selected cell, when shown) taken off the screen and
// put back: nothing of it is saved with the image.
void hide_evolver_box();
void show_evolver_box();

// A loaded image: the evolver from its block 6, or off without one.
void evolver_after_load();

// 't': a new type starts with the parameter offsets and the fiddle factor at their defaults.
void reset_evolver_offsets();

}  // namespace kal
