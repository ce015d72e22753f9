// The calculation driver: the work list, the one- and two-pass scan, resume data, timing and
// the show-dot marker.
#include "engine/calc.h"
#include "core/image_calc.h"
#include "core/pixel_worker.h"
#include "platform/timer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <new>

#include "core/complex_math.h"
#include "core/function_table.h"
#include "core/image_state.h"
#include "core/keyboard.h"
#include "core/messages.h"
#include "engine/scans.h"
#include "formula/formula.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "types/escape_time.h"
#include "types/type_access.h"
#include "types/type_hooks.h"
#include "video/display.h"
#include "video/frame_store.h"

namespace kal {

namespace {

constexpr int16_t WORK_LIST_VERSION = 2;
constexpr size_t WORK_LIST_BLOCK_SIZE = 202;
constexpr int MAX_TESSERAL_SIDE = 4096;

// ---------------------------------------------------------------------------------------------
// Work items

bool not_started(const WorkItem& w) {
  return w.yy_start == w.yy_begin;
}

// Merges two waiting regions that together form a rectangle; true when one was absorbed.
bool try_merge(WorkItem& a, const WorkItem& b) {
  if (!not_started(a) || !not_started(b) || a.sym != b.sym || a.pass != b.pass) return false;
  if (a.xx_start == b.xx_start && a.xx_stop == b.xx_stop) {
    if (a.yy_stop + 1 == b.yy_start) {
      a.yy_stop = b.yy_stop;
      return true;
    }
    if (b.yy_stop + 1 == a.yy_start) {
      a.yy_start = b.yy_start;
      a.yy_begin = b.yy_begin;
      return true;
    }
  }
  if (a.yy_start == b.yy_start && a.yy_stop == b.yy_stop) {
    if (a.xx_stop + 1 == b.xx_start) {
      a.xx_stop = b.xx_stop;
      return true;
    }
    if (b.xx_stop + 1 == a.xx_start) {
      a.xx_start = b.xx_start;
      a.xx_begin = b.xx_begin;
      return true;
    }
  }
  return false;
}

void remove_item(ScanState& ss, int j) {
  for (int k = j; k + 1 < ss.num_work_list; ++k) ss.work_list[k] = ss.work_list[k + 1];
  --ss.num_work_list;
}

void tidy_work_list(ScanState& ss) {
  bool merged = true;
  while (merged) {
    merged = false;
    for (int i = 0; i < ss.num_work_list && !merged; ++i)
      for (int j = i + 1; j < ss.num_work_list && !merged; ++j)
        if (try_merge(ss.work_list[i], ss.work_list[j])) {
          remove_item(ss, j);
          merged = true;
        }
  }
  std::stable_sort(ss.work_list, ss.work_list + ss.num_work_list,
                   [](const WorkItem& a, const WorkItem& b) {
                     if (a.pass != b.pass) return a.pass < b.pass;
                     if (a.yy_start != b.yy_start) return a.yy_start < b.yy_start;
                     return a.xx_start < b.xx_start;
                   });
}

void take_first_item(ScanState& ss) {
  const WorkItem w = ss.work_list[0];
  remove_item(ss, 0);
  ss.xx_start = ss.ix_start = w.xx_start;
  ss.xx_stop = ss.ix_stop = w.xx_stop;
  ss.yy_start = ss.iy_start = w.yy_start;
  ss.yy_stop = ss.iy_stop = w.yy_stop;
  ss.xx_begin = w.xx_begin;
  ss.yy_begin = w.yy_begin;
  ss.work_pass = w.pass;
  ss.work_sym = w.sym;
}

// A saved work list may come from a file: every region must lie on the image. Where a region
// resumes is each scan's own encoding (a row and column, a box, a counter); each scan keeps
// those values within its region itself.
bool valid_item(const ImageCalc& ic, const WorkItem& w) {
  const ImageState& s = ic.state;
  return w.xx_start >= 0 && w.xx_start <= w.xx_stop && w.xx_stop < s.x_dots && w.yy_start >= 0 &&
         w.yy_start <= w.yy_stop && w.yy_stop < s.y_dots;
}

bool restore_work_list(ImageCalc& ic, ScanState& ss) {
  int version = open_resume_data(ss);
  if (version < 0) return false;
  int16_t count = 0;
  WorkItem list[MAX_WORK] = {};
  read_resume_data(ss, {{2, &count}, {sizeof list, list}});
  close_resume_data(ss);
  // A resumable image always has work left: an empty or overfull list is damage.
  if (count <= 0 || count > MAX_WORK) return false;
  if (version < WORK_LIST_VERSION && count > 0) list[0].xx_begin = list[0].xx_start;
  for (int i = 0; i < count; ++i)
    if (!valid_item(ic, list[i])) return false;
  std::memcpy(ss.work_list, list, sizeof list);
  ss.num_work_list = count;
  return true;
}

void whole_image_item(ImageCalc& ic, ScanState& ss) {
  ss.num_work_list = 1;
  ss.work_list[0] = WorkItem{0, static_cast<int16_t>(ic.state.x_dots - 1),
                             0, static_cast<int16_t>(ic.state.y_dots - 1),
                             0, 0,
                             0, 0};
}

// ---------------------------------------------------------------------------------------------
// Show-dot marker

int show_dot_color(const ImageCalc& ic, ScanState& ss) {
  const RunSettings& r = run_settings;
  int colors = std::max(ic.state.num_colors, 1);
  if (r.show_dot_auto == 0) return r.show_dot % colors;
  const Palette& p = ss.screen->palette();
  int darkest = 0, brightest = 0;
  auto level = [&p](int i) { return p[3 * i] + p[3 * i + 1] + p[3 * i + 2]; };
  int count = std::min(colors, 256);
  for (int i = 1; i < count; ++i) {
    if (level(i) < level(darkest)) darkest = i;
    if (level(i) > level(brightest)) brightest = i;
  }
  if (r.show_dot_auto == 'd') return darkest;
  if (r.show_dot_auto == 'b') return brightest;
  int middle = (level(darkest) + level(brightest)) / 2, medium = 0;
  for (int i = 1; i < count; ++i)
    if (std::abs(level(i) - middle) < std::abs(level(medium) - middle)) medium = i;
  return medium;
}

// The marker's side: the size setting, at most 150, and small enough that its saved pixels
// stay within (w + 5) x w + 4 <= 2048.
int show_dot_width() {
  int w = std::clamp<int>(run_settings.show_dot_size, 0, 150);
  while (w > 0 && (w + 5) * w + 4 > 2048) --w;
  return w;
}

int show_dot_pixel(const ImageCalc& ic, PixelWorker& wk) {
  ScanState& ss = wk.scan;
  const int col = wk.pixel.col, row = wk.pixel.row;
  const int w = show_dot_width();
  // The first corner beside the pixel where the whole square fits in the region.
  int x0 = col, y0 = row, size = 1;
  if (w > 0) {
    const int dx[4] = {1, -w, -w, 1}, dy[4] = {1, 1, -w, -w};
    for (int k = 0; k < 4; ++k) {
      int x = col + dx[k], y = row + dy[k];
      if (x >= ss.ix_start && x + w - 1 <= ss.ix_stop && y >= ss.iy_start &&
          y + w - 1 <= ss.iy_stop) {
        x0 = x, y0 = y, size = w;
        break;
      }
    }
  }
  bool beside = !(x0 == col && y0 == row);
  uint8_t saved[2048];
  DisplayDriver& screen = *ss.screen;
  int color = show_dot_color(ic, ss);
  for (int j = 0; j < size; ++j)
    for (int i = 0; i < size; ++i) {
      saved[j * size + i] = static_cast<uint8_t>(screen.read_pixel(x0 + i, y0 + j));
      screen.write_pixel(x0 + i, y0 + j, color);
    }
  screen.present();
  sleep_ms(run_settings.orbit_delay);
  int result = ss.dotted_routine(ic, wk);
  // The marker beside the pixel is taken away again; on the pixel itself, the pixel's own
  // colour has replaced it.
  if (beside)
    for (int j = 0; j < size; ++j)
      for (int i = 0; i < size; ++i) screen.write_pixel(x0 + i, y0 + j, saved[j * size + i]);
  return result;
}

// ---------------------------------------------------------------------------------------------
// Per-calculation preparation

void set_close_enough(ImageCalc& ic) {
  ImageState& s = ic.state;
  s.close_enough = s.min_delta * std::pow(2.0, -std::abs(static_cast<int>(s.periodicity_active)));
  s.close_enough_fixed = to_fixed(s.close_enough, ic.fixed);
}

double rounded_for_display(double v) {
  char text[40];
  std::snprintf(text, sizeof text, "%g", v);
  return std::strtod(text, nullptr);
}

void prepare_inversion(ImageCalc& ic) {
  ImageDescription& d = ic.desc;
  if (d.invert < 1) return;
  double width = std::fabs(d.xmax - d.xmin), height = std::fabs(d.ymax - d.ymin);
  if (d.inversion[0] == AUTO_INVERSION) d.inversion[0] = std::min(width, height) / 6.0;
  if (d.invert < 2 || d.inversion[1] == AUTO_INVERSION) {
    d.inversion[1] = (d.xmin + d.xmax) / 2.0;
    if (std::fabs(d.inversion[1]) < width / 100) d.inversion[1] = 0;
  }
  if (d.invert < 3 || d.inversion[2] == AUTO_INVERSION) {
    d.inversion[2] = (d.ymin + d.ymax) / 2.0;
    if (std::fabs(d.inversion[2]) < height / 100) d.inversion[2] = 0;
  }
  for (double& v : d.inversion) v = rounded_for_display(v);
  d.invert = 3;
}

// The fixed-point escape limit: a limit that is not positive means no limit at all.
int32_t saturated_fixed(double v, const FixedPointState& fp) {
  const double scaled = v * fp.fixed_one_double;
  if (!(scaled > 0)) return INT32_MAX;
  return saturate_to_int32(scaled);
}

void prepare_orbit_constants(ImageCalc& ic) {
  ImageState& s = ic.state;
  const ImageDescription& d = ic.desc;
  s.orbit_param = {d.params[0], d.params[1]};
  s.orbit_param2 = {d.params[2], d.params[3]};
  for (int i = 0; i < 4; ++i) s.orbit_param_fixed[i] = to_fixed(d.params[i], ic.fixed);
  s.init_orbit = d.init_orbit;
  s.init_orbit_fixed[0] = to_fixed(d.init_orbit.re, ic.fixed);
  s.init_orbit_fixed[1] = to_fixed(d.init_orbit.im, ic.fixed);
  set_close_enough(ic);
  s.escape_limit_fixed = saturated_fixed(s.escape_limit, ic.fixed);
}

void prepare_color_tables(ImageCalc& ic) {
  if (ic.desc.log_map != 0 && ic.state.num_colors < 16) {
    stop_message(0, "Need at least 16 colors to use logmap");
    ic.desc.log_map = 0;
  }
  prepare_escape_time(ic);
}

// The automatic logmap start: the lowest count on the border, with the sign of logmap. A
// border whose lowest count is 2 would be walked again for every region, so the walk is
// then not repeated in this calculation.
void apply_border_minimum(ImageCalc& ic, PixelWorker& wk, bool& border_done) {
  ScanState& ss = wk.scan;
  ImageDescription& d = ic.desc;
  if (border_done || ss.resuming || (d.log_map != 2 && d.log_map != -2)) return;
  const int32_t lowest = border_minimum(ic, wk);
  if (poll_stop(ss)) return;
  if (lowest == 2) border_done = true;
  d.log_map = d.log_map < 0 ? -lowest : lowest;
  prepare_log_tables(ic);
}

int run_scan(ImageCalc& ic, PixelWorker& wk) {
  switch (ic.state.scan_mode_active) {
    case 't':
      return tesseral_scan(ic, wk);
    case 'b':
      return boundary_trace(ic, wk);
    case 'd':
      return diffusion_scan(ic, wk);
    case 'g':
      return solid_guess(ic, wk);
    default:
      return one_or_two_pass(ic, wk);
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------

int add_work_item(ScanState& ss, int xx_start, int xx_stop, int xx_begin, int yy_start, int yy_stop,
                  int yy_begin, int pass, int sym) {
  if (ss.num_work_list >= MAX_WORK) return -1;
  auto w16 = [](int v) { return static_cast<int16_t>(v); };
  ss.work_list[ss.num_work_list++] =
      WorkItem{w16(xx_start), w16(xx_stop), w16(yy_start), w16(yy_stop),
               w16(yy_begin), w16(sym),     w16(pass),     w16(xx_begin)};
  tidy_work_list(ss);
  return 0;
}

bool resume_work_list(ScanState& ss, WorkItem (&list)[MAX_WORK], int& count) {
  count = 0;
  // Looking does not use the data up: the image can still resume from it.
  const std::vector<uint8_t> kept = ss.resume_block;
  int version = open_resume_data(ss);
  if (version < 0) return false;
  int16_t stored = 0;
  read_resume_data(ss, {{2, &stored}, {sizeof list, list}});
  close_resume_data(ss);
  ss.resume_block = kept;
  if (stored <= 0 || stored > MAX_WORK) return false;
  if (version < WORK_LIST_VERSION) list[0].xx_begin = list[0].xx_start;
  count = stored;
  return true;
}

bool store_resume_work_list(ScanState& ss, const WorkItem* list, int count) {
  if (count <= 0 || count > MAX_WORK) return false;
  WorkItem all[MAX_WORK] = {};
  std::copy(list, list + count, all);
  close_resume_data(ss);
  ss.resume_block.clear();
  if (reserve_resume_block(ss, WORK_LIST_BLOCK_SIZE, WORK_LIST_VERSION) != 0) return false;
  const int16_t stored = static_cast<int16_t>(count);
  append_resume_data(ss, {{2, &stored}, {sizeof all, all}});
  ss.calc_state = CALC_RESUMABLE;
  ++ss.image_serial;
  return true;
}

namespace {

// 16-bit potential output: the values of the continuous potential go to the memory-backed
// frame buffer, pixel after pixel in the one-pass scan. A new image starts the store afresh;
// when it cannot be started the output is off and the scan mode stays as it was.
void start_potential_output(ImageCalc& ic, ScanState& ss) {
  ImageState& s = ic.state;
  ss.potential_output = nullptr;
  if (!ic.desc.pot_16bit || !s.potential_active || ss.store == nullptr || ss.screen == nullptr)
    return;
  const char mode = s.scan_mode_active;
  s.scan_mode_active = '1';
  const bool keep = ss.store->potential_active() && (ss.resuming || ss.three_pass_first_done);
  if (!keep && start_potential_store(*ss.store, *ss.screen) != FRAME_STORE_STARTED) {
    ic.desc.pot_16bit = 0;
    s.scan_mode_active = mode;
    return;
  }
  ss.potential_output = ss.store;
}

// The piece runner the calculation offers the types that draw by themselves while it has helper
// threads.
std::vector<uint8_t> pieces_on_pool(PixelWorker& wk, int count, const PieceJob& job,
                                    const PieceProgress& progress) {
  // As on one thread, the calculation is polled before any piece starts: a key already waiting
  // stops it before the helpers take the pieces.
  if (poll_stop(wk.scan)) return std::vector<uint8_t>(static_cast<size_t>(std::max(count, 0)), 0);
  return run_pieces(*wk.scan.pool, wk, count, job, nullptr, progress);
}

}  // namespace

int perform_work_list(ImageCalc& ic, PixelWorker& wk) {
  ScanState& ss = wk.scan;
  ImageState& s = ic.state;
  const FractalTypeSpec& row = engine_type(ic.desc.fractal_type);
  start_potential_output(ic, ss);
  // Boundary tracing and guessing are refused by some types.
  if ((s.scan_mode_active == 'b' && (row.flags & FLAG_NO_TRACE)) ||
      (s.scan_mode_active == 'g' && (row.flags & FLAG_NO_GUESS)))
    s.scan_mode_active = '1';
  // Tesseral keeps where it resumes in 12-bit coordinates and diffusion visits at most 2^24
  // points a tile: larger images are scanned in one pass.
  if ((s.scan_mode_active == 't' || s.scan_mode_active == 'd') &&
      std::max(s.x_dots, s.y_dots) > MAX_TESSERAL_SIDE)
    s.scan_mode_active = '1';

  whole_image_item(ic, ss);
  if (ss.resuming && !restore_work_list(ic, ss)) whole_image_item(ic, ss);
  dist_est_setup(ic);

  bool refused = false;
  ss.scan_refused = false;
  bool border_done = false;
  while (ss.num_work_list > 0) {
    take_first_item(ss);
    ss.calc_state = CALC_IN_PROGRESS;
    ic.hooks.symmetry = row.symmetry;
    if (ic.hooks.per_image_setup != nullptr && ic.hooks.per_image_setup(ic) == 0) {
      refused = true;
      break;
    }
    if (run_settings.show_dot >= 0 || run_settings.show_dot_auto != 0) {
      ss.dotted_routine = ic.hooks.pixel_routine;
      ic.hooks.pixel_routine = show_dot_pixel;
    }
    set_close_enough(ic);
    set_symmetry(ic, ss, ic.hooks.symmetry, true);
    apply_border_minimum(ic, wk, border_done);
    int result = run_scan(ic, wk);
    if (ic.hooks.pixel_routine == show_dot_pixel) ic.hooks.pixel_routine = ss.dotted_routine;
    ss.resuming = false;
    if (result == -1 || poll_stop(ss)) {
      // A scan that refused the image (with its message) leaves nothing to resume.
      if (ss.scan_refused) refused = true;
      break;
    }
  }
  if (refused) {
    // The set-up found the image impossible (its message has been shown): nothing to resume.
    ss.num_work_list = 0;
    ss.calc_state = CALC_NOT_RESUMABLE;
  } else if (ss.num_work_list > 0) {
    if (reserve_resume_block(ss, WORK_LIST_BLOCK_SIZE, WORK_LIST_VERSION) == 0) {
      int16_t count = static_cast<int16_t>(ss.num_work_list);
      append_resume_data(ss, {{2, &count}, {sizeof ss.work_list, ss.work_list}});
    }
  } else {
    ss.calc_state = CALC_COMPLETED;
  }
  return 0;
}

int calculate_image(ImageCalc& ic, PixelWorker& wk) {
  ScanState& ss = wk.scan;
  ImageState& s = ic.state;
  ImageDescription& d = ic.desc;
  const FractalTypeSpec& row = engine_type(d.fractal_type);

  // 1. Counters and the plain plot. True-colour iteration output is not available.
  ss.pixels_computed = 0;
  ss.pixels_spare = 0;
  wk.pixels_computed = 0;
  ss.stop.clear();
  ss.plot_pixel = plot_plain;
  ss.plot_row = plot_row_sym;
  ic.calculation = &ss;
  ss.potential_output = nullptr;
  ic.hooks.orbit_step = row.orbit_step;
  ic.hooks.per_pixel_init = row.per_pixel_init;
  ic.hooks.per_image_setup = row.per_image_setup;
  ic.hooks.pixel_routine = row.pixel_routine;
  ic.hooks.symmetry = row.symmetry;
  ic.hooks.arb_save_orbit = nullptr;
  ic.hooks.arb_orbit_returned = nullptr;
  ic.hooks.orbit_run = nullptr;
  // In arbitrary precision the type's hooks of that arithmetic replace its own; a type without
  // them is computed in ordinary precision.
  if (s.bf_math) {
    if (const ArbPrecisionOverride* arb = engine_arb_override(d.fractal_type)) {
      ic.hooks.orbit_step = arb->orbit_step;
      ic.hooks.per_pixel_init = arb->per_pixel_init;
      ic.hooks.per_image_setup = arb->per_image_setup;
    } else {
      s.bf_math = false;
      d.arb_precision = 0;
    }
  }
  s.basin_count = 0;
  s.basin_striped = false;
  ss.buffers.size_rows(s.x_dots);
  // 2. Per-pixel coordinates allow only the one-pass scan.
  if (!s.use_grid) s.scan_mode_active = d.scan_mode = '1';
  // 3. The formula interpreter's per-image data, the selectable functions and the
  // compatibility switches of the image's release.
  formula_calc_reset(ic.formula, wk.formula);
  bind_functions(ic.functions, d.trig_index, -1);
  ic.compat = {d.image_release, d.compat.old_formula};
  // The worker computes in the image's fixed-point scale and with its release switches.
  wk.math.fixed = ic.fixed;
  wk.math.compat = ic.compat;
  ic.escape.old_bof = d.compat.old_bof;
  s.old_bof_periodicity = d.compat.old_bof_periodicity;
  // 4-7. Orbit parameters, colour tables, periodicity, orbit display.
  prepare_color_tables(ic);
  set_periodicity_schedule(ic);
  ss.orbit_display = run_settings.show_orbit != 0;
  s.orbit_point_colour = s.num_colors < 16 ? 1 : 15;
  // 8-9. Inversion, closeness and the fixed-point copies.
  prepare_inversion(ic);
  prepare_orbit_constants(ic);
  // 10. A new image starts afresh.
  ss.resuming = ss.calc_state == CALC_RESUMABLE;
  if (!ss.resuming) {
    // The potential values of an earlier image are not this image's.
    if (ss.store != nullptr) end_potential_store(*ss.store);
    close_resume_data(ss);
    ss.resume_block.clear();
    ss.calc_time = 0;
    ss.three_pass_first_done = false;
    ++ss.image_serial;
  }

  // The helper threads live as long as the calculation.
  std::unique_ptr<ThreadPool> pool;
  const int threads = requested_threads(run_settings.threads);
  if (threads > 1 && (uses_work_list(row.pixel_routine) || runs_on_threads(row.pixel_routine)))
    pool = std::make_unique<ThreadPool>(threads);
  ss.pool = pool.get();
  ss.piece_runner = pool != nullptr ? pieces_on_pool : nullptr;

  int32_t duration = 0;
  if (uses_work_list(row.pixel_routine)) {
    // 11. Scanned through the work list.
    if (s.scan_mode_active == '3') {
      char second = s.x_dots >= 640 ? '2' : '1';
      int completed = 1;
      if (!(ss.resuming && ss.three_pass_first_done)) {
        s.scan_mode_active = 'g';
        ss.three_pass = true;
        run_timer(
            TIMER_CALC, [&] { return perform_work_list(ic, wk); }, duration, row.name);
        ss.calc_time += duration;
        completed = ss.calc_state == CALC_COMPLETED;
        ss.three_pass = false;
        if (completed) ss.three_pass_first_done = true;
      }
      if (completed) {
        s.scan_mode_active = second;
        run_timer(
            TIMER_CALC, [&] { return perform_work_list(ic, wk); }, duration, row.name);
        ss.calc_time += duration;
      }
      s.scan_mode_active = '3';
    } else {
      run_timer(
          TIMER_CALC, [&] { return perform_work_list(ic, wk); }, duration, row.name);
      ss.calc_time += duration;
    }
  } else {
    // 12. A type that draws the whole image itself.
    ss.xx_start = ss.ix_start = ss.yy_start = ss.iy_start = 0;
    ss.xx_begin = ss.yy_begin = 0;
    ss.xx_stop = ss.ix_stop = s.x_dots - 1;
    ss.yy_stop = ss.iy_stop = s.y_dots - 1;
    ss.work_pass = ss.work_sym = 0;
    ss.calc_state = CALC_IN_PROGRESS;
    ss.scan_refused = false;
    bool refused = ic.hooks.per_image_setup != nullptr && ic.hooks.per_image_setup(ic) == 0;
    if (!refused) {
      set_symmetry(ic, ss, ic.hooks.symmetry, false);
      run_timer(
          TIMER_CALC, [&] { return ic.hooks.pixel_routine(ic, wk); }, duration, row.name);
      ss.calc_time += duration;
      // A routine that found the image impossible (after its message) drew nothing either.
      refused = ss.scan_refused;
    }
    if (refused) {
      // As in the work list: the set-up found the image impossible and drew nothing.
      ss.calc_state = CALC_NOT_RESUMABLE;
    } else if (poll_stop(ss)) {
      if (ss.calc_state == CALC_IN_PROGRESS) ss.calc_state = CALC_NOT_RESUMABLE;
    } else {
      ss.calc_state = CALC_COMPLETED;
    }
  }
  // 13. The worker's count joins the calculation's; the formula's work area is released; the
  // quick recalculation ends.
  ss.pool = nullptr;
  ss.piece_runner = nullptr;
  ss.pixels_computed += wk.pixels_computed;
  formula_release(ic.formula);
  ss.quick_recalc = false;
  ss.resuming = false;
  ic.calculation = nullptr;
  return ss.calc_state == CALC_COMPLETED ? 0 : -1;
}

int calculate_image() {
  clear_formula_usage();
  scan_state.poll = check_interrupt;
  scan_state.screen = &display();
  scan_state.store = &frame_store();
  return calculate_image(program_calc(), thread_worker());
}

// ---------------------------------------------------------------------------------------------
// The one- and two-pass scan

namespace {

// The rows of one pass from `first`: every row, or in the first of two passes every other row
// (each drawing the row below it too).
std::vector<int> pass_rows(const ScanState& ss, int first, int pass) {
  std::vector<int> rows;
  for (int row = first; row <= ss.iy_stop; row += (pass == 1 && (row & 1) == 0) ? 2 : 1)
    rows.push_back(row);
  return rows;
}

// One row of a pass from column `first`; false when a key interrupted it at column `stop_col`.
// Every row starts its periodicity check afresh, so a row gives the same pixels whichever
// thread computes it.
bool scan_row(const ImageCalc& ic, PixelWorker& wk, int pass, bool two_pass_mode, int row,
              int first, int& stop_col) {
  ScanState& ss = wk.scan;
  PixelContext& p = wk.pixel;
  DisplayDriver& screen = *ss.screen;
  p.periodicity_reset = true;
  if (pass == 2 && (!two_pass_mode || (row & 1) == 1) && !ss.quick_recalc) {
    // A row that skips no pixel: the fast routines compute it in lanes.
    p.col = first;
    p.row = row;
    if (compute_span(ic, wk, row, first, ss.ix_stop, nullptr) == -1) {
      stop_col = p.col;
      return false;
    }
    return true;
  }
  for (int col = first; col <= ss.ix_stop; ++col) {
    bool skip = (ss.quick_recalc && screen.read_pixel(col, row) != ic.desc.inside) ||
                (pass == 2 && two_pass_mode && (row & 1) == 0 && (col & 1) == 0);
    if (skip) continue;
    p.col = col;
    p.row = row;
    ++wk.pixels_computed;
    int color = ic.hooks.pixel_routine(ic, wk);
    if (color == -1) {
      stop_col = col;
      return false;
    }
    p.periodicity_reset = false;
    if (pass == 1) {
      // Pass 1 fills 2 x 2 blocks so the whole image shows after a quarter of the work.
      if ((row & 1) == 0 && row < ss.iy_stop) {
        ss.plot_pixel(ic, ss, col, row + 1, color);
        if ((col & 1) == 0 && col < ss.ix_stop) ss.plot_pixel(ic, ss, col + 1, row + 1, color);
      }
      if ((col & 1) == 0 && col < ss.ix_stop) ss.plot_pixel(ic, ss, ++col, row, color);
    }
  }
  return true;
}

// One pass over the current region; -1 when a key interrupted it, with the row and column where
// it goes on: the first row not completed, at the pixel where it stopped. Rows after it that
// other threads completed are done again.
int scan_pass(const ImageCalc& ic, PixelWorker& wk, int pass, bool two_pass_mode, int& stop_row,
              int& stop_col) {
  ScanState& ss = wk.scan;
  ss.scan_kind = SCAN_PASSES;
  ss.cur_pass = two_pass_mode ? pass : 1;
  const std::vector<int> rows = pass_rows(ss, ss.yy_begin, pass);
  const int first_col = ss.xx_begin;
  auto start_of = [&](size_t i) { return i == 0 ? first_col : ss.ix_start; };
  if (ThreadPool* pool = scan_pool(ic, ss)) {
    std::vector<int> stops(rows.size());
    for (size_t i = 0; i < rows.size(); ++i) stops[i] = start_of(i);
    const std::vector<uint8_t> done = run_pieces(
        *pool, wk, static_cast<int>(rows.size()),
        [&](int piece, PixelWorker& w) {
          const size_t i = static_cast<size_t>(piece);
          return scan_row(ic, w, pass, two_pass_mode, rows[i], start_of(i), stops[i]);
        },
        nullptr,
        [&](int started) { ss.cur_row = rows[static_cast<size_t>(std::max(started - 1, 0))]; });
    for (size_t i = 0; i < rows.size(); ++i) {
      if (done[i]) continue;
      stop_row = rows[i];
      stop_col = stops[i];
      return -1;
    }
    ss.cur_row = ss.iy_stop;
    return 0;
  }
  for (size_t i = 0; i < rows.size(); ++i) {
    ss.cur_row = rows[i];
    if (!scan_row(ic, wk, pass, two_pass_mode, rows[i], start_of(i), stop_col)) {
      stop_row = rows[i];
      return -1;
    }
  }
  return 0;
}

}  // namespace

void keep_begin_in_region(ScanState& ss) {
  ss.yy_begin = std::clamp(ss.yy_begin, ss.yy_start, ss.yy_stop + 1);
  ss.xx_begin = std::clamp(ss.xx_begin, ss.xx_start, ss.xx_stop + 1);
}

int one_or_two_pass(const ImageCalc& ic, PixelWorker& wk) {
  ScanState& ss = wk.scan;
  keep_begin_in_region(ss);
  bool two_pass = ic.state.scan_mode_active == '2';
  ss.total_passes = two_pass ? 2 : 1;
  int stop_row = 0, stop_col = 0;
  if (two_pass && ss.work_pass == 0) {
    if (scan_pass(ic, wk, 1, true, stop_row, stop_col) == -1) {
      add_work_item(ss, ss.xx_start, ss.xx_stop, stop_col, ss.yy_start, ss.yy_stop, stop_row, 0,
                    ss.work_sym);
      return -1;
    }
    if (ss.num_work_list > 0) {
      // The second pass of this region waits until every region has had its first.
      add_work_item(ss, ss.xx_start, ss.xx_stop, ss.xx_start, ss.yy_start, ss.yy_stop, ss.yy_start,
                    1, ss.work_sym);
      return 0;
    }
    ss.work_pass = 1;
    ss.xx_begin = ss.xx_start;
    ss.yy_begin = ss.yy_start;
  }
  if (scan_pass(ic, wk, 2, two_pass, stop_row, stop_col) == -1) {
    int row = stop_row;
    int stop = ss.yy_stop;
    // With x symmetry the region's end moves up with its start, so the rows still to be
    // computed keep their mirror partners.
    if (ss.iy_stop != ss.yy_stop) stop -= row - ss.iy_start;
    add_work_item(ss, ss.xx_start, ss.xx_stop, stop_col, row, stop, row, 1, ss.work_sym);
    return -1;
  }
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Pieces of work on several threads

ThreadPool* scan_pool(const ImageCalc& ic, const ScanState& ss) {
  if (ss.pool == nullptr || ss.pool->threads() < 2) return nullptr;
  if (ss.orbit_display || !runs_on_threads(ic.hooks.pixel_routine)) return nullptr;
  // A formula whose variables or random numbers run on from pixel to pixel keeps one thread (so
  // does a formula row whose set-up has not installed its hooks yet); the helpers' workers
  // attach to the formula as the calling thread's did at the image's start.
  const OrbitStepFn step = ic.hooks.orbit_step;
  const PerPixelInitFn init = ic.hooks.per_pixel_init;
  const bool formula = step == formula_orbit || init == formula_pixel_init ||
                       step == formula_row_orbit || init == formula_row_pixel_init;
  if (formula && !ic.formula.position_only) return nullptr;
  if (ic.state.bf_math) return nullptr;
  return ss.pool;
}

std::vector<uint8_t> run_pieces(ThreadPool& pool, PixelWorker& wk, int count, const PieceJob& job,
                                PlotFn plot, const std::function<void(int started)>& progress) {
  ScanState& ss = wk.scan;
  ScanState shared = ss;
  shared.poll = nullptr;
  shared.orbit_display = false;
  shared.piece_runner = nullptr;
  shared.stop.clear();
  if (plot != nullptr) shared.plot_pixel = plot;
  std::vector<uint8_t> done = pool.run(shared, wk, count, job, [&](int started) {
    if (progress) progress(started);
    return poll_stop(ss);
  });
  if (shared.stop.is_set()) ss.stop.set();
  return done;
}

PieceRun::PieceRun(ThreadPool& pool, PixelWorker& wk, int count, PieceJob job, PlotFn plot)
    : pool_(pool), ss_(wk.scan), shared_(wk.scan), job_(std::move(job)) {
  shared_.poll = nullptr;
  shared_.orbit_display = false;
  shared_.stop.clear();
  shared_.plot_pixel = plot;
  pool_.start(shared_, wk, count, job_);
}

PieceRun::~PieceRun() {
  finish(true);
}

void PieceRun::finish(bool stop) {
  if (!running_) return;
  running_ = false;
  pool_.finish(stop);
  if (shared_.stop.is_set() && !stop) ss_.stop.set();
}

AheadCells::AheadCells(ScanState& ss)
    : AheadCells(ss, ss.ix_start, ss.iy_start, ss.ix_stop, ss.iy_stop) {}

AheadCells::AheadCells(ScanState& ss, int x0, int y0, int x1, int y1) : ss_(ss) {
  const int width = std::max(x1 - x0 + 1, 0), height = std::max(y1 - y0 + 1, 0);
  cells_.assign(static_cast<size_t>(width) * static_cast<size_t>(height), int16_t{-1});
  ss.record = PlotRecord{cells_.data(), x0, y0, width, height};
}

AheadCells::~AheadCells() {
  ss_.record = PlotRecord{};
  ss_.pixels_spare += static_cast<int32_t>(
      std::count_if(cells_.begin(), cells_.end(), [](int16_t c) { return c >= 0; }));
}

bool compute_ahead(const ImageCalc& ic, PixelWorker& wk, void (*start)(PixelWorker&, int, int),
                   int x, int y) {
  int16_t* cell = ahead_cell(wk.scan, x, y);
  if (cell == nullptr || load_cell(cell) != -1) return true;
  start(wk, x, y);
  const int c = ic.hooks.pixel_routine(ic, wk);
  if (c < 0) return false;
  store_cell(cell, std::min(c, AHEAD_MAX_COLOR));
  return true;
}

bool compute_ahead_points(const ImageCalc& ic, PixelWorker& wk,
                          void (*start)(PixelWorker&, int, int), const int* cols, const int* rows,
                          int count) {
  if (!lanes_in_use(ic)) {
    for (int i = 0; i < count; ++i)
      if (!compute_ahead(ic, wk, start, cols[i], rows[i])) return false;
    return true;
  }
  std::vector<int> xs, ys;
  xs.reserve(static_cast<size_t>(std::max(count, 0)));
  ys.reserve(xs.capacity());
  for (int i = 0; i < count; ++i) {
    int16_t* cell = ahead_cell(wk.scan, cols[i], rows[i]);
    if (cell == nullptr || load_cell(cell) != -1) continue;
    xs.push_back(cols[i]);
    ys.push_back(rows[i]);
  }
  if (xs.empty()) return true;
  std::vector<LaneResult> results(xs.size());
  const int n = static_cast<int>(xs.size());
  if (!compute_lanes(ic, wk, xs.data(), ys.data(), n, results.data())) return false;
  for (size_t i = 0; i < xs.size(); ++i) {
    // Coloured as the pixel routine colours it; the workers' plot operation draws nothing.
    const int c = finish_lanes_point(ic, wk, xs[i], ys[i], results[i]);
    if (c < 0) return false;
    store_cell(ahead_cell(wk.scan, xs[i], ys[i]), std::min(c, AHEAD_MAX_COLOR));
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// Timing

}  // namespace kal
