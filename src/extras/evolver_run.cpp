// The evolver in the program: a generation computed one sub-image after another through the
// calculation driver into its cell of the screen, the evolver's keys, the parameter box, and
// block 6 on save and load.
#include "extras/evolver_run.h"

#include <algorithm>
#include <vector>

#include "core/image_state.h"
#include "core/messages.h"
#include "core/scan_state.h"
#include "core/settings.h"
#include "engine/calc.h"
#include "engine/prepare_image.h"
#include "platform/clock.h"
#include "platform/key_codes.h"
#include "types/type_access.h"
#include "video/display.h"

namespace kal {

namespace {

uint16_t clock_seed() {
  return static_cast<uint16_t>(bios_ticks());
}

bool evolver_state_for_save(EvolverInfo& out) {
  const EvolverSettings& ev = program_evolver();
  if (!evolver_grid_on(ev)) return false;
  out = evolver_block(ev);
  return true;
}

// The image is the whole screen again, the description the centre image's.
void back_to_whole_screen(EvolverSettings& ev) {
  put_gene_values(image_desc, ev.base);
  DisplayDriver& screen = display();
  screen.set_image_offset(0, 0);
  image_state.x_dots = static_cast<int16_t>(screen.screen_width());
  image_state.y_dots = static_cast<int16_t>(screen.screen_height());
}

// One sub-image: the base values with the cell's genes, calculated into the cell's place.
// A thread pool can run this for several cells at once, each with a context and a frame-buffer
// window of its own; the completed count must then stay the longest finished prefix of the
// grid's order.
int calculate_cell(EvolverSettings& ev, const GridLayout& layout, int n) {
  const GridCell cell = grid_cell(n, ev.grid_size);
  ev.sub_x_offset = static_cast<int16_t>(cell.x * layout.x_spacing);
  ev.sub_y_offset = static_cast<int16_t>(cell.y * layout.y_spacing);
  ev.sub_width = static_cast<int16_t>(layout.width);
  ev.sub_height = static_cast<int16_t>(layout.height);
  put_gene_values(image_desc, ev.base);
  mutate(ev, image_desc, cell.x, cell.y);
  display().set_image_offset(ev.sub_x_offset, ev.sub_y_offset);
  image_state.x_dots = ev.sub_width;
  image_state.y_dots = ev.sub_height;
  // Every cell starts afresh: an interrupted one is computed again from its start.
  scan_state.calc_state = CALC_PARAMS_CHANGED;
  scan_state.quick_recalc = false;
  prepare_image();
  return calculate_image();
}

// The parameter box: the outline around the selected cell and the pixels it covers.
struct ParamBox {
  bool shown = false;
  struct Dot {
    int x, y, color;
  };
  std::vector<Dot> under;
};
ParamBox param_box;

}  // namespace

void install_evolver_hooks() {
  info_block_hooks.evolver_state = evolver_state_for_save;
}

bool evolver_active() {
  return evolver_grid_on(program_evolver());
}

void start_evolver(int level) {
  EvolverSettings& ev = program_evolver();
  ev.evolving = static_cast<int16_t>(ev.evolving | EVOLVE_ON);
  set_mutation_level(ev, level);
  ev.grid_x = ev.grid_y = static_cast<int16_t>(grid_half(ev));
  ev.this_gen_seed = clock_seed();
  image_desc.view_window = 1;
}

bool evolver_takes_screen() {
  EvolverSettings& ev = program_evolver();
  if (!evolver_grid_on(ev)) return false;
  if (engine_type(image_desc.fractal_type).flags & FLAG_ENDLESS) {
    stop_message(0, "Fractal doesn't terminate! switching off evolution.");
    ev.evolving = static_cast<int16_t>(ev.evolving & ~EVOLVE_ON);
    return false;
  }
  display().set_image_offset(0, 0);
  return true;
}

int calculate_generation(bool resuming) {
  EvolverSettings& ev = program_evolver();
  hide_evolver_box();
  DisplayDriver& screen = display();
  fit_grid_to_screen(ev, screen.screen_width(), screen.screen_height());
  const int cells = ev.grid_size * ev.grid_size;
  if (!resuming || ev.completed >= cells) {
    begin_generation(ev, image_desc, clock_seed());
    screen.clear(0);
  }
  compute_steps(ev);
  const GridLayout layout = grid_layout(ev, screen.screen_width(), screen.screen_height());
  int32_t calc_time = 0;
  int result = 0;
  for (int n = ev.completed; n < cells; ++n) {
    const int r = calculate_cell(ev, layout, n);
    calc_time += scan_state.calc_time;
    if (r != 0 || scan_state.calc_state != CALC_COMPLETED) {
      result = -1;
      break;
    }
    ev.completed = n + 1;
  }
  back_to_whole_screen(ev);
  prepare_image();
  scan_state.calc_state = result == 0 ? CALC_COMPLETED : CALC_RESUMABLE;
  scan_state.calc_time = calc_time;
  show_evolver_box();
  screen.present();
  return result;
}

void hide_evolver_box() {
  if (!param_box.shown) return;
  DisplayDriver& screen = display();
  const int sx = screen.image_x_offset(), sy = screen.image_y_offset();
  screen.set_image_offset(0, 0);
  for (auto it = param_box.under.rbegin(); it != param_box.under.rend(); ++it)
    screen.write_pixel(it->x, it->y, it->color);
  screen.set_image_offset(sx, sy);
  param_box.under.clear();
  param_box.shown = false;
}

void show_evolver_box() {
  const EvolverSettings& ev = program_evolver();
  if (param_box.shown || !evolver_grid_on(ev) || !(ev.evolving & EVOLVE_PARAM_BOX)) return;
  DisplayDriver& screen = display();
  const GridLayout g = grid_layout(ev, screen.screen_width(), screen.screen_height());
  if (g.width <= 0 || g.height <= 0) return;
  const int b = (ev.box_cells - 1) / 2;
  const int left = (ev.grid_x - b) * g.x_spacing - 1, top = (ev.grid_y - b) * g.y_spacing - 1;
  const int right = (ev.grid_x + b) * g.x_spacing + g.width;
  const int bottom = (ev.grid_y + b) * g.y_spacing + g.height;
  const int sx = screen.image_x_offset(), sy = screen.image_y_offset();
  screen.set_image_offset(0, 0);
  const int color = screen.colors() > 15 ? 15 : screen.colors() - 1;
  auto dot = [&](int x, int y) {
    if (x < 0 || y < 0 || x >= screen.screen_width() || y >= screen.screen_height()) return;
    param_box.under.push_back({x, y, screen.read_pixel(x, y)});
    screen.write_pixel(x, y, color);
  };
  for (int x = left; x <= right; ++x) dot(x, top), dot(x, bottom);
  for (int y = top + 1; y < bottom; ++y) dot(left, y), dot(right, y);
  screen.set_image_offset(sx, sy);
  param_box.shown = true;
}

EvolverKeyResult evolver_key_command(int key, bool zoom_box_shown) {
  EvolverSettings& ev = program_evolver();
  if (evolver_settings_key(ev, key, display().screen_width(), clock_seed())) {
    hide_evolver_box();
    if (!evolver_grid_on(ev)) back_to_whole_screen(ev);
    return EVOLVER_KEY_NEW_GENERATION;
  }
  if (key == KEY_SPACE) return EVOLVER_KEY_HANDLED;
  const int last = ev.grid_size - 1;
  int dx = 0, dy = 0;
  if (!zoom_box_shown) {
    if (key == KEY_LEFT) dx = -1;
    if (key == KEY_RIGHT) dx = 1;
    if (key == KEY_UP) dy = -1;
    if (key == KEY_DOWN) dy = 1;
  }
  if (dx != 0 || dy != 0) {
    hide_evolver_box();
    ev.grid_x = static_cast<int16_t>(std::clamp(ev.grid_x + dx, 0, last));
    ev.grid_y = static_cast<int16_t>(std::clamp(ev.grid_y + dy, 0, last));
    show_evolver_box();
    display().present();
    return EVOLVER_KEY_HANDLED;
  }
  // PageUp and PageDown make the shown parameter box larger and smaller by a cell each side.
  const bool box_keys = (ev.evolving & EVOLVE_PARAM_BOX) && !zoom_box_shown;
  if (box_keys && (key == KEY_PAGE_UP || key == KEY_PAGE_DOWN)) {
    hide_evolver_box();
    const int grown = ev.box_cells + (key == KEY_PAGE_UP ? 2 : -2);
    ev.box_cells = static_cast<int16_t>(std::clamp(grown, 1, std::max(1, ev.grid_size - 2)));
    show_evolver_box();
    display().present();
    return EVOLVER_KEY_HANDLED;
  }
  const bool centre = ev.grid_x == grid_half(ev) && ev.grid_y == grid_half(ev);
  if ((key == KEY_ENTER || key == KEY_KEYPAD_ENTER) && !zoom_box_shown &&
      (!centre || ev.box_cells > 1) && scan_state.calc_state == CALC_COMPLETED) {
    // Breeding: the selected variant becomes the centre image of the next generation, over
    // the parameters of the box when it spans several cells.
    hide_evolver_box();
    put_gene_values(image_desc, ev.base);
    mutate(ev, image_desc, ev.grid_x, ev.grid_y);
    centre_on_selection(ev);
    zoom_to_parameter_box(ev);
    return EVOLVER_KEY_NEW_GENERATION;
  }
  return EVOLVER_KEY_NOT_MINE;
}

void evolver_after_load() {
  EvolverSettings& ev = program_evolver();
  param_box = ParamBox{};
  if (!kept_info_blocks.has_evolver) {
    ev.evolving = 0;
    return;
  }
  evolver_from_block(ev, kept_info_blocks.evolver);
  ev.base = gene_values(image_desc);
  if (!kept_info_blocks.evolver_resume) ev.completed = ev.grid_size * ev.grid_size;
}

void reset_evolver_offsets() {
  EvolverSettings& ev = program_evolver();
  const EvolverSettings defaults;
  ev.offset_x = ev.new_offset_x = defaults.offset_x;
  ev.offset_y = ev.new_offset_y = defaults.offset_y;
  ev.fiddle = 1.0;
}

}  // namespace kal
