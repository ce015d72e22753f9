// The snapshot of the current image that a save writes, taken from the frame buffer, the
// image description, the calculation and the settings; and the program's save built on it.
#include "files/save_snapshot.h"

#include <vector>

#include "bignum/arb_precision.h"
#include "core/image_state.h"
#include "core/keyboard.h"
#include "core/scan_state.h"
#include "core/settings.h"
#include "formula/formula.h"
#include "platform/timer.h"
#include "types/fractal_types.h"
#include "types/type_access.h"
#include "video/display.h"
#include "video/video_table.h"

namespace kal {

static_assert(INFO_CALC_PARAMS_CHANGED == CALC_PARAMS_CHANGED &&
                  INFO_CALC_RESUMABLE == CALC_RESUMABLE,
              "the information blocks store the calculation driver's states");

namespace {

// The video mode the image is shown in; without one from the table, the display's size.
VideoModeEntry mode_in_use(const DisplayDriver& screen) {
  const int m = video_tables.current_mode;
  if (m >= 0 && m < BUILTIN_MODE_SLOTS) return video_tables.builtin[m];
  VideoModeEntry e;
  e.width = static_cast<uint16_t>(screen.screen_width());
  e.height = static_cast<uint16_t>(screen.screen_height());
  e.colors = static_cast<uint16_t>(screen.colors());
  return e;
}

bool pot16_active() {
  return save_hooks.pot16_active != nullptr && save_hooks.pot16_active();
}

// 's' is taken and ignored; any other key stays waiting and stops the save.
bool save_key_check() {
  int key = key_waiting();
  if (key == 0) return false;
  if (key == 's') {
    take_key();
    return false;
  }
  return true;
}

int time_encode(int (*encode)()) {
  int32_t duration = 0;
  return run_timer(TIMER_ENCODE, encode, duration, engine_type(image_desc.fractal_type).name);
}

InfoSnapshot take_info_snapshot(const DisplayDriver& screen) {
  InfoSnapshot s;
  s.desc = image_desc;
  s.three_d = three_d_settings;
  s.mode = mode_in_use(screen);
  s.calc_state = scan_state.calc_state;
  s.calc_time = scan_state.calc_time;
  s.quick_recalc = scan_state.quick_recalc;
  s.bf_math = image_state.bf_math;
  s.pot_16bit = pot16_active();
  const int type = image_desc.fractal_type;
  if (type == TYPE_FORMULA || type == TYPE_FORMULA_FP)
    s.formula_functions = static_cast<int16_t>(function_count(type));
  s.uses_p1 = formula_usage.p1_used;
  s.uses_p2 = formula_usage.p2_used;
  s.uses_p3 = formula_usage.p3_used;
  s.uses_ismand = formula_usage.uses_ismand;
  s.resume = scan_state.resume_block;
  // The arbitrary-precision view is the description's own, unless a source is installed.
  if (info_block_hooks.precision_data != nullptr) {
    s.has_precision = s.bf_math && info_block_hooks.precision_data(s.precision);
  } else {
    s.has_precision = s.bf_math && arb_view_valid(image_desc.arb_view);
    if (s.has_precision) s.precision = image_desc.arb_view;
  }
  s.has_evolver =
      info_block_hooks.evolver_state != nullptr && info_block_hooks.evolver_state(s.evolver);
  return s;
}

}  // namespace

SaveSnapshot take_save_snapshot() {
  DisplayDriver& screen = display();
  SaveSnapshot snap;
  snap.x_dots = image_state.x_dots;
  snap.y_dots = image_state.y_dots;
  snap.num_colors = image_state.num_colors;
  snap.gif87a = run_settings.gif87a != 0;
  snap.info = take_info_snapshot(screen);

  const int w = snap.x_dots > 0 ? snap.x_dots : 0;
  const int h = snap.y_dots > 0 ? snap.y_dots : 0;
  snap.pixels.resize(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y)
    screen.read_row(y, 0, w - 1, snap.pixels.data() + static_cast<size_t>(y) * w);
  if (snap.potential_file()) {
    // The second bytes, a screen height below the first ones in the memory-backed frame
    // buffer, by absolute position.
    snap.potential.assign(snap.pixels.size(), 0);
    const int below = screen.screen_height() + screen.image_y_offset();
    if (save_hooks.read_disk_pixel != nullptr)
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
          snap.potential[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(
              save_hooks.read_disk_pixel(x + screen.image_x_offset(), y + below));
  }

  snap.palette = screen.palette();
  snap.palette_readable = screen.palette_readable();
  snap.screen_width = screen.screen_width();
  snap.screen_height = screen.screen_height();
  snap.overwrite = run_settings.overwrite != 0;
  snap.batch = run_settings.batch != 0;
  snap.end_after_save = run_settings.save_time < 0;
  snap.disk_video = is_disk_video_active();
  snap.pixels_lost = screen.drawing_store() != nullptr && screen.drawing_store()->failed();
  snap.screen = &screen;
  snap.stop_requested = save_key_check;
  if (run_settings.debug_flag == DEBUG_TIME_ENCODER) snap.encode_timer = time_encode;
  return snap;
}

int save_current_image(FileName& name) {
  // Nothing typed ahead of a batch run interrupts its save.
  // An end request is kept: it stops the save, which leaves the old file as it was.
  if (run_settings.batch != 0)
    while (key_waiting() != 0 && key_waiting() != KEY_QUIT) take_key();
  const SaveResult result = save_image(name, take_save_snapshot());
  if (result == SaveResult::INTERRUPTED && run_settings.batch != 0) run_settings.batch = 3;
  return result == SaveResult::SAVED ? 0 : -1;
}

}  // namespace kal
