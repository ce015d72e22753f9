// The main loop: start-up, restart, restore and new image, key_loop, dispatch_command, batch
// mode, timed autosave, the history ring, the Julia toggle and the end of the program.
#include "app/main_loop.h"
#include "engine/prepare_image.h"
#include "engine/program_types.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <utility>

#include "app/explore_commands.h"
#include "app/param_save.h"
#include "app/restore.h"
#include "core/image_calc.h"
#include "core/image_state.h"
#include "core/keyboard.h"
#include "core/messages.h"
#include "core/pixel_worker.h"
#include "engine/calc.h"
#include "extras/evolver_run.h"
#include "extras/key_script.h"
#include "files/gif_reader.h"
#include "files/gif_writer.h"
#include "files/info_blocks.h"
#include "files/save_snapshot.h"
#include "formula/formula.h"
#include "memory/disk_store.h"
#include "params/params.h"
#include "platform/clock.h"
#include "platform/end_signals.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/key_codes.h"
#include "platform/shell.h"
#include "platform/terminal.h"
#include "types/fractal_types.h"
#include "types/type_access.h"
#include "types/type_hooks.h"
#include "ui/screens.h"
#include "video/display.h"
#include "video/frame_store.h"
#include "video/video_table.h"

namespace kal {

LoopState loop_state;

namespace {

constexpr const char* STOPMSG_FILE = "stopmsg.txt";

bool batch_mode() {
  return run_settings.batch != BATCH_OFF;
}

// What a batch run needs to tell how it ended: the messages shown so far, whether the image
// loaded is a plain GIF (a picture without the program's information) and whether it was saved.
struct BatchRecord {
  int messages = 0;
  bool plain_picture = false;
  bool picture_saved = false;
};
BatchRecord batch_record;

// ---------------------------------------------------------------------------------------------
// Messages

// In batch and debug runs every message also goes to "stopmsg.txt", created anew by the first
// message of the run. Batch runs never wait: the message marks the run as failed.
int loop_message(int flags, std::string_view text) {
  ++batch_record.messages;
  if (batch_mode() || run_settings.debug_flag != 0) {
    std::string line(text);
    line += '\n';
    if (!loop_state.stopmsg_started) {
      write_file(STOPMSG_FILE, {});
      loop_state.stopmsg_started = true;
    }
    append_text(STOPMSG_FILE, line);
  }
  if (batch_mode()) {
    if (run_settings.batch == BATCH_RUN || run_settings.batch == BATCH_FINISH_LOADED)
      run_settings.batch = BATCH_ERROR;
    return -1;
  }
  // Before the window is up (the command line of an interactive start): standard error.
  // They are shown again in the window once it is open.
  if (!loop_state.video_started) {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
    loop_state.early_messages.emplace_back(text);
    return 0;
  }
  return message_box(flags, text);
}

// A feature that a later version builds: says so on the one-line message.
int not_available(const char* what) {
  display().show_message(std::string(what) + " is not available yet");
  display().present();
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Keyboard poll: window presentation, batch progress, timed autosave

int64_t last_present_ms = 0;
int64_t last_progress_ms = 0;
bool progress_shown = false;

void show_progress() {
  if (!stderr_is_terminal()) return;
  std::fprintf(stderr, "\rkaleidon: calculating row %d of %d ", scan_state.cur_row + 1,
               image_state.y_dots);
  std::fflush(stderr);
  progress_shown = true;
}

void end_progress() {
  if (!progress_shown) return;
  std::fprintf(stderr, "\r%*s\r", 50, "");
  std::fflush(stderr);
  progress_shown = false;
}

// Timed autosave: due when the interval has elapsed; during a row-by-row scan only once the
// current row differs from the row at which it became due, so that saves fall between rows.
int autosave_due() {
  if (loop_state.autosave_interval == 0 || loop_state.timed_save != 0) return 0;
  uint32_t now = bios_ticks();
  if (now == loop_state.last_tick && loop_state.autosave_row < 0) return 0;
  loop_state.last_tick = now;
  int64_t elapsed = static_cast<int64_t>(now) - loop_state.autosave_start;
  if (elapsed < 0) elapsed += TICKS_PER_DAY;
  if (elapsed < loop_state.autosave_interval) return 0;
  bool by_rows = scan_state.calc_state == CALC_IN_PROGRESS &&
                 (scan_state.scan_kind == SCAN_PASSES || scan_state.scan_kind == SCAN_GUESSING);
  if (by_rows && loop_state.autosave_row < 0) {
    loop_state.autosave_row = scan_state.cur_row;
    return 0;
  }
  if (by_rows && scan_state.cur_row == loop_state.autosave_row) return 0;
  loop_state.timed_save = 1;
  return AUTOSAVE_KEY;
}

int poll_hook() {
  // SIGTERM, SIGINT or SIGHUP: the program ends as if the window were closed.
  if (end_signal_received()) return KEY_QUIT;
  int64_t now = clock_ms();
  if (batch_mode()) {
    if (now - last_progress_ms >= 250) {
      last_progress_ms = now;
      if (scan_state.calc_state == CALC_IN_PROGRESS) show_progress();
    }
  } else if (now - last_present_ms >= 40) {
    last_present_ms = now;
    display().present();
  }
  return autosave_due();
}

bool service_key(int key) {
  if (key == KEY_TAB || key == KEY_CTRL_TAB) {
    if (!batch_mode()) status_screen();
    return true;
  }
  if (key == KEY_F1) {
    if (!batch_mode()) help_screen(HelpTopic::IMAGE);
    return true;
  }
  return false;
}

// ---------------------------------------------------------------------------------------------
// Key scripts: played back in place of the keyboard, or recorded from it (autokey=)

bool calculation_in_progress() {
  return scan_state.calc_state == CALC_IN_PROGRESS;
}

// MESSAGE of a script: on the text screen its top line, put back afterwards; over the image
// the one-line message.
TextScreen::value_type script_saved_line{};
bool script_line_saved = false;

void show_script_message(std::string_view text) {
  DisplayDriver& screen = display();
  if (screen.in_text_mode() || script_line_saved) {
    TextScreen& t = screen.text_screen();
    if (!script_line_saved) {
      script_saved_line = t[0];
      script_line_saved = true;
    }
    t[0] = script_saved_line;
    if (text.empty()) {
      script_line_saved = false;
    } else {
      screen.put_text(0, 0, std::string(text));
    }
  } else {
    screen.show_message(std::string(text));
  }
  screen.present();
}

KeyScript key_script;
bool key_script_started = false;

int script_next_key() {
  if (key_script.mode() != SLIDES_PLAY) return KEY_SCRIPT_IDLE;
  return key_script.slideshow_next_key();
}

int script_typed(int key) {
  switch (key_script.mode()) {
    case SLIDES_PLAY:
      key_script.typed_during_playback(key);
      return 0;
    case SLIDES_RECORD:
      key_script.record_key(key);
      return key;
    default:
      return key;
  }
}

// autokey= starts the script once in a run; autokeyname= names its file. A batch run presses
// its own keys: a script would only interrupt its calculation.
void start_key_script() {
  const KeyScriptSettings& k = key_script_settings;
  if (key_script_started || batch_mode() || (k.mode != SLIDES_PLAY && k.mode != SLIDES_RECORD))
    return;
  key_script_started = true;
  key_script.start(static_cast<SlidesMode>(k.mode),
                   std::string(k.key_file.data(), strnlen(k.key_file.data(), k.key_file.size())));
}

// The memory-backed frame buffer of 16-bit potential values, as the writer and the reader
// reach it.
bool pot16_active() {
  return frame_store().potential_active();
}
int read_store_pixel(int col, int row) {
  return frame_store().read_pixel(col, row);
}
void write_store_pixel(int col, int row, int color) {
  frame_store().write_pixel(col, row, color);
}
int start_program_potential_store() {
  return start_potential_store(frame_store(), display());
}

// The status line of the disk-video screen, while the display draws into the disk-video store.
void show_disk_video_status(const std::string& text) {
  if (auto* store = dynamic_cast<DiskStore*>(display().drawing_store()))
    store->disk_status(0, text);
}

// The program's display: its disk-video modes draw into a disk-video store.
void install_program_display(std::unique_ptr<DisplayDriver> driver) {
  driver->use_disk_video_store(std::make_unique<DiskStore>());
  install_display(std::move(driver));
}

void start_autosave_interval() {
  loop_state.autosave_interval = 0;
  if (run_settings.save_time == 0) return;
  if (engine_type(image_desc.fractal_type).flags & FLAG_ENDLESS) return;
  uint32_t ticks = static_cast<uint32_t>(std::abs(run_settings.save_time)) * 1092u;
  if ((ticks & 0xFFFF) == 0) ++ticks;
  loop_state.autosave_interval = ticks;
  loop_state.autosave_start = bios_ticks();
  loop_state.autosave_row = -1;
}

// ---------------------------------------------------------------------------------------------
// History

void history_from_description(HistoryRecord& h) {
  const FractalTypeSpec& row = engine_type(image_desc.fractal_type);
  const char* file = nullptr;
  const char* entry = nullptr;
  if (row.formula_help_topic == -2)
    file = image_desc.formula_file.data(), entry = image_desc.formula_name.data();
  if (row.formula_help_topic == -3)
    file = image_desc.lsys_file.data(), entry = image_desc.lsys_name.data();
  if (row.formula_help_topic == -4)
    file = image_desc.ifs_file.data(), entry = image_desc.ifs_name.data();
  h = make_history_record(image_desc, image_state.periodicity_active, display().palette(), file,
                          entry);
}

void description_from_history(const HistoryRecord& h) {
  ImageDescription& d = image_desc;
  d.fractal_type = h.fractal_type;
  d.xmin = h.xmin, d.xmax = h.xmax, d.ymin = h.ymin, d.ymax = h.ymax, d.x3rd = h.x3rd,
  d.y3rd = h.y3rd;
  std::memcpy(d.params, h.params, sizeof d.params);
  std::memcpy(d.pot_params, h.pot_params, sizeof d.pot_params);
  d.rseed = h.rseed, d.rseed_given = h.rseed_given;
  d.biomorph = h.biomorph, d.inside = h.inside, d.outside = h.outside;
  d.log_map = h.log_map, d.log_mode = h.log_mode;
  std::memcpy(d.inversion, h.inversion, sizeof d.inversion);
  d.invert = h.invert;
  d.decomp[0] = h.decomp[0], d.decomp[1] = h.decomp[1];
  d.symmetry_override = h.symmetry_override;
  d.scan_mode = h.scan_mode, d.stop_pass = h.stop_pass, d.three_pass = h.three_pass;
  d.dist_est = h.dist_est, d.dist_est_width = h.dist_est_width;
  d.pseudo_x = h.pseudo_x, d.pseudo_y = h.pseudo_y;
  std::memcpy(d.trig_index, h.trig_index, sizeof d.trig_index);
  d.finite_attractor = h.finite_attractor;
  d.init_orbit = h.init_orbit, d.init_orbit_mode = h.init_orbit_mode;
  d.periodicity = h.periodicity_active;
  d.pot_16bit = h.pot_16bit;
  d.release = h.release, d.image_release = h.image_release;
  d.bailout = h.bailout, d.bailout_test = static_cast<BailoutTest>(h.bailout_test);
  d.max_iter = h.max_iter;
  d.old_dem_colors = h.old_dem_colors, d.ismand = h.ismand;
  d.cycle_low = h.cycle_low, d.cycle_high = h.cycle_high;
  Palette p;
  std::memcpy(p.data(), h.palette, p.size());
  display().load_palette(p);
  const FractalTypeSpec& row = engine_type(d.fractal_type);
  auto put = [&](FileName& f, EntryName& e) {
    std::memcpy(f.data(), h.file.data(), f.size());
    std::memcpy(e.data(), h.entry.data(), e.size());
  };
  if (row.formula_help_topic == -2) put(d.formula_file, d.formula_name);
  if (row.formula_help_topic == -3) put(d.lsys_file, d.lsys_name);
  if (row.formula_help_topic == -4) put(d.ifs_file, d.ifs_name);
}

// A new image in the video mode on the screen (the window and the mode stay).
int new_image_in_this_mode() {
  if (video_tables.current_mode >= 0) run_settings.initial_mode = video_tables.current_mode;
  return CMD_NEW_IMAGE;
}

int step_history(int direction) {
  if (loop_state.history.empty()) return CMD_HANDLED;
  int n = static_cast<int>(loop_state.history.size());
  loop_state.history_current = (loop_state.history_current + direction + n) % n;
  description_from_history(loop_state.history[static_cast<size_t>(loop_state.history_current)]);
  loop_state.palette_saved = true;
  loop_state.saved_palette = display().palette();
  scan_state.calc_state = CALC_PARAMS_CHANGED;
  return new_image_in_this_mode();
}

// ---------------------------------------------------------------------------------------------
// Commands

void params_changed() {
  scan_state.calc_state = CALC_PARAMS_CHANGED;
  loop_state.more_keys = false;
}

// The description as the history compares it, to tell what a prompt changed.
HistoryRecord description_record() {
  return make_history_record(image_desc, image_state.periodicity_active, display().palette(),
                             nullptr, nullptr);
}

// A prompt that changed the description: only the pixels at the old iteration limit are
// recomputed when a higher limit is all that changed, else the image is recalculated.
void after_prompt(const HistoryRecord& before) {
  const int32_t old_max_iter = before.max_iter;
  HistoryRecord only_limit = before;
  only_limit.max_iter = image_desc.max_iter;
  const bool only_the_limit_changed = same_image(only_limit, description_record());
  const FractalTypeSpec& row = engine_type(image_desc.fractal_type);
  if (only_the_limit_changed && image_desc.max_iter > old_max_iter && image_desc.inside >= 0 &&
      scan_state.calc_state == CALC_COMPLETED && is_escape_time_routine(row.pixel_routine) &&
      image_desc.log_map == 0 && image_desc.outside != OUTSIDE_ATAN) {
    loop_state.saved_scan_mode = image_desc.scan_mode;
    loop_state.quick_recalc_pending = true;
    image_desc.scan_mode = '1';
    scan_state.calc_state = CALC_RESUMABLE;
    scan_state.quick_recalc = true;
    scan_state.inside_color_for_quick = image_desc.inside;
    loop_state.more_keys = false;
    return;
  }
  params_changed();
}

void restore_quick_recalc_mode() {
  if (!loop_state.quick_recalc_pending) return;
  image_desc.scan_mode = loop_state.saved_scan_mode;
  loop_state.quick_recalc_pending = false;
}

int command_string() {
  std::string line;
  if (!prompt_line("Enter command string to use.", line, 78)) return CMD_HANDLED;
  const HistoryRecord before = description_record();
  int changes = 0;
  size_t start = 0;
  while (start < line.size()) {
    size_t end = line.find(' ', start);
    if (end == std::string::npos) end = line.size();
    if (end > start) {
      int code =
          parse_argument(program_settings(), std::string_view(line).substr(start, end - start),
                         PARSE_COMMAND_LINE);
      if (code > 0) changes |= code;
    }
    start = end + 1;
  }
  if (changes != 0) after_prompt(before);
  return CMD_HANDLED;
}

// 'x', 'y', 'z', 'v': an options form; a change recalculates as after a command string.
int options_command(int which) {
  const HistoryRecord before = description_record();
  const int changed = options_screen(which, program_settings());
  if (changed > 0) after_prompt(before);
  return CMD_HANDLED;
}

// 't': the type list, then the chosen type's parameters; the new type starts from its own
// region, parameters and functions.
// The types that read their entry from a file (formula, L-system, IFS): the file chooser, then
// the entry chooser of that file. False when the user backed out of either.
bool choose_type_entry(int type) {
  ImageDescription& d = image_desc;
  FileName* file = nullptr;
  EntryName* entry = nullptr;
  const char* mask = "";
  const char* what = "";
  switch (engine_type(type).formula_help_topic) {
    case -2:
      file = &d.formula_file, entry = &d.formula_name, mask = "*.frm", what = "Formula";
      break;
    case -3:
      file = &d.lsys_file, entry = &d.lsys_name, mask = "*.l", what = "L-System";
      break;
    case -4:
      file = &d.ifs_file, entry = &d.ifs_name, mask = "*.ifs", what = "IFS";
      break;
    default:
      return true;
  }
  // The chooser starts where the file is: as named, else in the data directory.
  std::string path = file->data();
  if (!file_exists(path)) {
    const std::string in_data = join_path(data_directory(), path);
    if (file_exists(in_data)) path = in_data;
  }
  if (!file_chooser(std::string("Select ") + what + " File", mask, path)) return false;
  EntryFile entries;
  if (!open_entry_file(path, entries)) {
    stop_message(0, "Can't open " + path);
    return false;
  }
  std::vector<EntryListItem> list;
  list_entries(entries, &list, "");
  if (list.empty()) {
    stop_message(0, "No entries found in " + path);
    return false;
  }
  const std::vector<EntryChoice> choices = entry_choices(entries.bytes, list);
  const int pick = entry_chooser(std::string("Select ") + what + " from " + path, choices);
  if (pick < 0) return false;
  const std::string& name = choices[static_cast<size_t>(pick)].name;
  if (path.size() + 1 > file->size()) {
    stop_message(0, "The path is too long: " + path);
    return false;
  }
  *file = ImageDescription::file_name(path.c_str());
  *entry = EntryName{};
  std::copy_n(name.begin(), std::min(name.size(), entry->size() - 1), entry->begin());
  return true;
}

int type_command() {
  const int type = type_list(image_desc.fractal_type);
  if (type < 0) return CMD_HANDLED;
  if (!choose_type_entry(type)) return CMD_HANDLED;
  ImageDescription& d = image_desc;
  SelectTarget target;
  select_type(type, target);
  d.fractal_type = target.fractal_type;
  d.xmin = target.xmin, d.xmax = target.xmax, d.ymin = target.ymin, d.ymax = target.ymax;
  d.x3rd = target.x3rd, d.y3rd = target.y3rd;
  std::copy(std::begin(target.params), std::end(target.params), d.params);
  reset_evolver_offsets();
  const char* name = engine_type(type).name;
  std::copy(std::begin(DEFAULT_TRIG_INDEX), std::end(DEFAULT_TRIG_INDEX), d.trig_index);
  set_bifurcation_function(d.trig_index, name);
  set_default_functions(d.trig_index, name);
  if (param_name(type, 0).size() > 0 || function_count(type) > 0)
    type_parameter_screen(program_settings());
  scan_state.calc_state = CALC_PARAMS_CHANGED;
  return new_image_in_this_mode();
}

// Space: between a Mandelbrot-form type and its Julia form.
int julia_toggle() {
  if (image_state.bf_math) return CMD_HANDLED;
  ImageDescription& d = image_desc;
  const FractalTypeSpec& row = engine_type(d.fractal_type);
  if (row.to_julia >= 0 && d.params[0] == 0 && d.params[1] == 0) {
    loop_state.mandel_corners_saved = true;
    loop_state.mandel_type = d.fractal_type;
    double corners[6] = {d.xmin, d.xmax, d.ymin, d.ymax, d.x3rd, d.y3rd};
    std::memcpy(loop_state.mandel_corners, corners, sizeof corners);
    d.params[0] = (d.xmin + d.xmax) / 2;
    d.params[1] = (d.ymin + d.ymax) / 2;
    d.fractal_type = row.to_julia;
    const FractalTypeSpec& julia = engine_type(d.fractal_type);
    d.xmin = d.x3rd = julia.xmin;
    d.xmax = julia.xmax;
    d.ymin = d.y3rd = julia.ymin;
    d.ymax = julia.ymax;
    if (image_state.dist_est_active == 0 && d.biomorph != -1 &&
        program_calc().fixed.fixed_shift != 29)
      for (double* v : {&d.xmin, &d.xmax, &d.ymin, &d.ymax, &d.x3rd, &d.y3rd}) *v *= 3.0;
  } else if (row.to_mandel >= 0) {
    loop_state.julia_params_saved = true;
    loop_state.julia_params[0] = d.params[0];
    loop_state.julia_params[1] = d.params[1];
    int16_t from = d.fractal_type;
    d.fractal_type = row.to_mandel;
    const FractalTypeSpec& mandel = engine_type(d.fractal_type);
    if (loop_state.mandel_corners_saved && engine_type(loop_state.mandel_type).to_julia == from) {
      d.xmin = loop_state.mandel_corners[0], d.xmax = loop_state.mandel_corners[1],
      d.ymin = loop_state.mandel_corners[2];
      d.ymax = loop_state.mandel_corners[3], d.x3rd = loop_state.mandel_corners[4],
      d.y3rd = loop_state.mandel_corners[5];
    } else {
      d.xmin = d.x3rd = mandel.xmin;
      d.xmax = mandel.xmax;
      d.ymin = d.y3rd = mandel.ymin;
      d.ymax = mandel.ymax;
    }
    d.params[0] = d.params[1] = 0;
  } else {
    return CMD_HANDLED;
  }
  params_changed();
  return CMD_HANDLED;
}

// Ctrl-A: the ant automaton walks over the current image with its default parameters; the
// image's type and parameters are restored afterwards.
int ant_over_image() {
  ImageDescription& d = image_desc;
  const int16_t old_type = d.fractal_type;
  double old_params[NUM_PARAMS];
  std::memcpy(old_params, d.params, sizeof old_params);
  d.fractal_type = TYPE_ANT;
  set_default_params(TYPE_ANT, d.params);
  scan_state.screen = &display();
  scan_state.poll = check_interrupt;
  scan_state.plot_pixel = plot_plain;
  scan_state.stop.clear();
  engine_type(TYPE_ANT).pixel_routine(program_calc(), thread_worker());
  scan_state.stop.clear();
  d.fractal_type = old_type;
  std::memcpy(d.params, old_params, sizeof old_params);
  display().present();
  return CMD_HANDLED;
}

// 'j': between the Julia types and the inverse-iteration Julia type.
int inverse_julia_toggle() {
  ImageDescription& d = image_desc;
  int inverse = find_type("julia_inverse");
  if (d.fractal_type == TYPE_JULIA || d.fractal_type == TYPE_JULIA_FP) {
    loop_state.inverse_from_type = d.fractal_type;
    d.fractal_type = static_cast<int16_t>(inverse);
  } else if (d.fractal_type == inverse || type_named(d.fractal_type, "*julia_inverse")) {
    d.fractal_type = loop_state.inverse_from_type >= 0 ? loop_state.inverse_from_type
                                                       : static_cast<int16_t>(TYPE_JULIA);
  } else {
    return CMD_HANDLED;
  }
  params_changed();
  return CMD_HANDLED;
}

// Ctrl-X, Ctrl-Y, Ctrl-Z: mirror the image and its corners left-right, top-bottom or both.
int mirror_image(bool left_right, bool top_bottom) {
  int state = scan_state.calc_state;
  if (state == CALC_IN_PROGRESS || state == CALC_RESUMABLE) return CMD_HANDLED;
  if (engine_type(image_desc.fractal_type).flags & FLAG_NO_ROTATE) return CMD_HANDLED;
  DisplayDriver& screen = display();
  const int w = image_state.x_dots, h = image_state.y_dots;
  std::vector<uint8_t> row(static_cast<size_t>(w)), other(static_cast<size_t>(w));
  ImageDescription& d = image_desc;
  if (left_right) {
    for (int y = 0; y < h; ++y) {
      screen.read_row(y, 0, w - 1, row.data());
      std::reverse(row.begin(), row.end());
      screen.write_row(y, 0, w - 1, row.data());
    }
    // The right edge becomes the left: the plane point of the image's corners moves across.
    double xmin = d.xmax - d.x3rd + d.xmin, ymin_top = d.ymax - d.y3rd + d.ymin;
    double x3rd = d.xmax, y3rd = d.ymin;
    d.xmax = d.x3rd, d.ymin = d.y3rd;
    d.xmin = xmin, d.ymax = ymin_top;
    d.x3rd = x3rd, d.y3rd = y3rd;
  }
  if (top_bottom) {
    for (int y = 0; y < h / 2; ++y) {
      screen.read_row(y, 0, w - 1, row.data());
      screen.read_row(h - 1 - y, 0, w - 1, other.data());
      screen.write_row(y, 0, w - 1, other.data());
      screen.write_row(h - 1 - y, 0, w - 1, row.data());
    }
    double xmin = d.x3rd, ymax = d.y3rd;
    double x3rd = d.xmin, y3rd = d.ymax;
    double xmax = d.xmax - d.x3rd + d.xmin, ymin = d.ymax - d.y3rd + d.ymin;
    d.xmin = xmin, d.ymax = ymax, d.x3rd = x3rd, d.y3rd = y3rd, d.xmax = xmax, d.ymin = ymin;
  }
  screen.present();
  return CMD_HANDLED;
}

int save_command() {
  end_progress();
  // The box's outline is no part of the image.
  hide_zoom_box_outline();
  hide_evolver_box();
  // A batch run whose save failed has failed, whatever its image.
  const bool saved = save_current_image(run_settings.save_name) == 0;
  show_evolver_box();
  show_zoom_box_outline();
  if (!batch_mode()) return CMD_HANDLED_NO_BOX;
  if (!saved) {
    run_settings.batch = BATCH_FAILED;
    return CMD_HANDLED_NO_BOX;
  }
  if (batch_record.plain_picture) {
    // A plain GIF has no image to complete: the run succeeded once its picture was saved.
    batch_record.picture_saved = true;
    stop_message(STOPMSG_INFO, param_files.image_to_load.data() +
                                   std::string(" holds no fractal information: the picture was "
                                               "loaded and saved as it is"));
  }
  return CMD_HANDLED_NO_BOX;
}

// '@' and '2': a parameter file and one of its entries, read as the command line reads an
// entry; a video mode it names becomes the mode in use, a palette it gives is used.
int run_command_set() {
  Settings& settings = program_settings();
  std::string path = settings.files.parameter_file.data();
  if (!file_chooser("Select Parameter File", "*.par", path)) return CMD_HANDLED;
  EntryFile file;
  if (!open_entry_file(path, file)) {
    stop_message(0, "Can't open " + path);
    return CMD_HANDLED;
  }
  std::vector<EntryListItem> list;
  list_entries(file, &list, "");
  if (list.empty()) {
    stop_message(0, "No entries found in " + path);
    return CMD_HANDLED;
  }
  const std::vector<EntryChoice> choices = entry_choices(file.bytes, list);
  const int pick = entry_chooser("Select the entry to run from " + path, choices);
  if (pick < 0) return CMD_HANDLED;
  FileName file_name = ImageDescription::file_name(path.c_str());
  const std::string entry = choices[static_cast<size_t>(pick)].name;
  EntryFile positioned;
  if (find_entry_file(settings, file_name, entry, &positioned, ENTRY_PARAMETER) != 0)
    return CMD_HANDLED;
  settings.files.parameter_file = file_name;
  settings.files.entry_name = EntryName{};
  std::copy_n(entry.begin(), std::min(entry.size(), settings.files.entry_name.size() - 1),
              settings.files.entry_name.begin());
  const HistoryRecord before = description_record();
  run_settings.initial_mode = -1;
  settings.palette.preloaded = 0;
  int changes = load_parameter_entry(settings, positioned);
  if (run_settings.initial_mode >= 0) {
    const int mode = run_settings.initial_mode;
    run_settings.initial_mode = -1;
    if (video_tables.current_mode < 0 ||
        video_tables.builtin[video_tables.current_mode].colors != video_tables.builtin[mode].colors)
      loop_state.palette_saved = false;
    video_tables.current_mode = static_cast<int16_t>(mode);
    changes |= CHANGE_RECALC;
  }
  if (settings.palette.preloaded != 0) {
    display().load_palette(settings.palette.palette);
    loop_state.palette_saved = true;
    loop_state.saved_palette = settings.palette.palette;
  }
  if (changes > 0 || !same_image(before, description_record())) params_changed();
  return CMD_HANDLED;
}

// Ctrl-E: the evolver's options; accepted, they start a new generation (or the full-screen
// image when the evolver was switched off), with the orbit display off.
int evolver_options_command() {
  if (!evolver_options_screen()) return CMD_HANDLED;
  run_settings.show_orbit = 0;
  run_settings.orbit_save = static_cast<uint8_t>(run_settings.orbit_save & ~2);
  params_changed();
  return CMD_HANDLED;
}

// While the evolver is on its own keys come first; the others are the main loop's.
int evolver_or_dispatch(int key) {
  if (!evolver_active()) return dispatch_command(key);
  switch (evolver_key_command(key, zoom_box_shown())) {
    case EVOLVER_KEY_NEW_GENERATION:
      params_changed();
      return CMD_HANDLED;
    case EVOLVER_KEY_HANDLED:
      return CMD_HANDLED;
    default:
      return dispatch_command(key);
  }
}

int select_video_mode(int index) {
  const VideoModeEntry& entry = video_tables.builtin[index];
  if (video_tables.current_mode >= 0 &&
      video_tables.builtin[video_tables.current_mode].colors != entry.colors)
    loop_state.palette_saved = false;
  video_tables.current_mode = static_cast<int16_t>(index);
  params_changed();
  return CMD_HANDLED_NO_BOX;
}

}  // namespace

void save_history() {
  if (startup_settings.max_history <= 0) return;
  HistoryRecord h;
  history_from_description(h);
  if (loop_state.history_current >= 0 &&
      same_image(loop_state.history[static_cast<size_t>(loop_state.history_current)], h))
    return;
  if (static_cast<int>(loop_state.history.size()) < startup_settings.max_history) {
    loop_state.history.insert(loop_state.history.begin() + (loop_state.history_current + 1), h);
    ++loop_state.history_current;
  } else {
    loop_state.history_current = (loop_state.history_current + 1) % startup_settings.max_history;
    loop_state.history[static_cast<size_t>(loop_state.history_current)] = h;
  }
}

int dispatch_command(int key) {
  if (key == AUTOSAVE_KEY) {
    // A timed save: the calculation goes on after it.
    save_state.resave_mode = scan_state.calc_state == CALC_COMPLETED ? RESAVE_FINAL : RESAVE_TIMED;
    hide_zoom_box_outline();
    hide_evolver_box();
    save_current_image(run_settings.save_name);
    show_evolver_box();
    show_zoom_box_outline();
    save_state.resave_mode = RESAVE_NONE;
    loop_state.timed_save = 0;
    start_autosave_interval();
    if (scan_state.calc_state == CALC_RESUMABLE) loop_state.more_keys = false;
    return CMD_HANDLED_NO_BOX;
  }
  if (int mode = find_video_key(0, key); mode >= 0 && video_tables.builtin[mode].width != 0)
    return select_video_mode(mode);
  if (int result = explore_key_command(key); result >= 0) return result;
  switch (key) {
    case KEY_DELETE: {
      const int chosen = video_mode_list();
      display().graphics_mode();
      display().present();
      if (int mode = find_video_key(0, chosen); chosen != 0 && mode >= 0)
        return select_video_mode(mode);
      return CMD_HANDLED;
    }
    case KEY_INSERT:
      display().text_mode();
      return CMD_RESTART;
    case KEY_ENTER:
    case KEY_KEYPAD_ENTER:
      if (scan_state.calc_state != CALC_COMPLETED) loop_state.more_keys = false;
      return CMD_HANDLED;
    case KEY_CTRL_ENTER:
    case KEY_CTRL_KEYPAD_ENTER:
      return CMD_HANDLED;
    case 't':
      return type_command();
    case 'x':
    case 'y':
    case 'z':
    case 'v':
      return options_command(key);
    case KEY_TAB:
    case KEY_CTRL_TAB:
      status_screen();
      return CMD_HANDLED;
    case KEY_F1:
      help_screen(HelpTopic::IMAGE);
      return CMD_HANDLED;
    case 'g':
      return command_string();
    case 'i':
      return not_available("3D");
    case 'f':
      image_desc.float_flag = image_desc.float_flag ? 0 : 1;
      scan_state.calc_state = CALC_PARAMS_CHANGED;
      return new_image_in_this_mode();
    case KEY_SPACE:
      if (image_desc.fractal_type == TYPE_CELLULAR) {
        // The cellular automaton runs on from screen to screen, or stops at the bottom.
        scan_state.ca_continue = !scan_state.ca_continue;
        scan_state.calc_state = CALC_RESUMABLE;
        loop_state.more_keys = false;
        return CMD_HANDLED;
      }
      return julia_toggle();
    case 'j':
      return inverse_julia_toggle();
    case 'r':
    case '3':
    case '#':
      loop_state.file_state = -1;
      return CMD_RESTORE;
    case 's':
      return save_command();
    case 'b':
      save_parameter_set();
      return CMD_HANDLED;
    case '@':
    case '2':
      return run_command_set();
    case 'p':
      not_available("Printing");
      return CMD_HANDLED_NO_BOX;
    case 'h':
    case '\\':
      return step_history(-1);
    case 8:   // Ctrl-H
    case 28:  // Ctrl-\ //
      return step_history(+1);
    case 'c':
    case '+':
    case '-':
    case 'e':
      return colour_command(key);
    case 'a':
      return not_available("The starfield");
    case 'd':
      display().text_mode();
      display().present();
      if (run_user_shell() < 0) message_box(0, "Cannot start the shell.");
      display().graphics_mode();
      display().present();
      return CMD_HANDLED;
    case 'l':
    case 'L':
      return not_available("The image browser");
    case 'o':
    case 15:  // Ctrl-O
      return not_available("The orbit window");
    case 'k':
    case 19:  // Ctrl-S
      return not_available("The stereogram");
    case 1:  // Ctrl-A
      return ant_over_image();
    case 24:  // Ctrl-X
      return mirror_image(true, false);
    case 25:  // Ctrl-Y
      return mirror_image(false, true);
    case 26:  // Ctrl-Z
      return mirror_image(true, true);
    case 5:  // Ctrl-E
      return evolver_options_command();
    case 2:  // Ctrl-B
    case 6:  // Ctrl-F
      not_available("This options screen");
      return CMD_HANDLED;
    default:
      if (key >= KEY_ALT_1 && key <= KEY_ALT_1 + 6) {
        start_evolver(key - KEY_ALT_1 + 1);
        params_changed();
      }
      return CMD_HANDLED;
  }
}

namespace {

// The file of the image to load, and where to look for it.
std::string image_file_name() {
  return param_files.image_to_load.data();
}

// Reads the description of the image file and chooses the video mode to show it in; true
// when the image is ready to be drawn (file_state 0 and the mode chosen).
bool restore_file() {
  std::string name = image_file_name();
  if (loop_state.file_state < 0) {
    if (batch_mode()) return false;
    if (!file_chooser("Select File to Restore", "*.gif", name)) {
      loop_state.file_state = 1;
      run_settings.initial_mode = -1;
      return false;
    }
    param_files.image_to_load = ImageDescription::file_name(name.c_str());
  }
  loop_state.file_state = 0;
  // The start video mode is forgotten; with fastrestore the view window is switched off.
  run_settings.initial_mode = -1;
  if (run_settings.fast_restore) image_desc.view_window = 0;
  LoadedImage image;
  batch_record.plain_picture = false;
  if (load_fractal_info(name, image) != 0) {
    loop_state.file_state = batch_mode() ? 1 : -1;
    if (batch_mode()) loop_state.exit_requested = true;
    return false;
  }
  RestoreInfo info;
  const FractalInfoBlock& block = image.located.info;
  info.fractal = image.located.fractal;
  info.width = image.located.file_x_dots;
  info.height = image.located.file_y_dots;
  info.colors = image.located.file_colors > 0 ? image.located.file_colors : 256;
  info.aspect = image.located.file_aspect;
  info.file_name = name;
  if (info.fractal) {
    info.ax = static_cast<uint16_t>(block.video_regs[0]);
    info.bx = static_cast<uint16_t>(block.video_regs[1]);
    info.cx = static_cast<uint16_t>(block.video_regs[2]);
    info.dx = static_cast<uint16_t>(block.video_regs[3]);
    info.driver = block.dot_mode;
    info.saved_width = block.x_dots;
    info.saved_height = block.y_dots;
    info.release = block.release;
    info.other_edition = image.system != 0;
    info.completed = image.calc_state == CALC_COMPLETED;
    const char* type_name = engine_type(image.desc.fractal_type).name;
    if (type_name != nullptr && type_name[0] == '*') ++type_name;
    info.type_line = std::string("Type: ") + (type_name != nullptr ? type_name : "");
  }
  RestoreFit fit;
  if (choose_video_mode(info, fit) != 0) {
    loop_state.file_state = batch_mode() ? 1 : -1;
    return false;
  }
  install_loaded_image(image);
  evolver_after_load();
  batch_record.plain_picture = !info.fractal;
  run_settings.initial_mode = static_cast<int16_t>(fit.mode);
  image_desc.final_aspect = fit.final_aspect;
  image_desc.view_window = fit.view_window ? 1 : 0;
  image_desc.view_reduction = fit.view_reduction;
  image_desc.view_x_dots = static_cast<int16_t>(fit.view_x_dots);
  image_desc.view_y_dots = static_cast<int16_t>(fit.view_y_dots);
  gif_reader.skip_x = static_cast<int16_t>(fit.skip_x);
  gif_reader.skip_y = static_cast<int16_t>(fit.skip_y);
  if (fit.params_changed && scan_state.calc_state != CALC_COMPLETED)
    scan_state.calc_state = CALC_PARAMS_CHANGED;
  if (image.located.has_palette) {
    loop_state.palette_saved = true;
    loop_state.saved_palette = image.located.palette;
  }
  return true;
}

// Draws the file's picture; a resumable image loaded in batch mode is finished first.
void load_image() {
  // A potential file's second bytes go to the memory-backed frame buffer.
  gif_reader.line_output = image_desc.pot_16bit ? GifLineOutput::Potential : GifLineOutput::Plain;
  if (read_gif_image(image_file_name()) != 0) {
    scan_state.calc_state = CALC_NO_IMAGE;
    while (key_waiting() != 0 && key_waiting() != KEY_QUIT) take_key();
    display().show_message("*** load incomplete ***");
    // A batch run does not save a picture it could not read.
    if (batch_mode()) {
      stop_message(0, image_file_name() + ": the picture could not be read; nothing was saved");
      run_settings.batch = BATCH_FAILED;
    }
  }
  loop_state.file_state = 1;
  if (batch_mode() && scan_state.calc_state == CALC_RESUMABLE)
    run_settings.batch = BATCH_FINISH_LOADED;
  display().present();
}

// A view window: the image is smaller than the screen, of the final aspect's shape, centred
// horizontally and at a third from the top.
void apply_view_window() {
  ImageDescription& d = image_desc;
  DisplayDriver& screen = display();
  if (!d.view_window) return;
  const int sw = screen.screen_width(), sh = screen.screen_height();
  const double shape = d.final_aspect * sh / sw / 0.75;
  int xd = d.view_x_dots, yd = d.view_y_dots;
  const double reduction = d.view_reduction > 0 ? d.view_reduction : 1.0;
  if (xd != 0) {
    if (yd == 0) yd = static_cast<int>(xd * shape + 0.5);
  } else if (d.final_aspect <= 0.75) {
    xd = static_cast<int>(sw / reduction + 0.5);
    yd = static_cast<int>(xd * shape + 0.5);
  } else {
    yd = static_cast<int>(sh / reduction + 0.5);
    xd = static_cast<int>(yd / shape + 0.5);
  }
  if (xd > sw || yd > sh) {
    stop_message(0, "View window too large; using full screen.");
    d.view_window = 0;
    return;
  }
  if (xd <= 1 || yd <= 1) {
    stop_message(0, "View window too small; using full screen.");
    d.view_window = 0;
    return;
  }
  screen.set_image_offset((sw - xd) / 2, (sh - yd) / 3);
  image_state.x_dots = static_cast<int16_t>(xd);
  image_state.y_dots = static_cast<int16_t>(yd);
}

// The size and colours of the image from the video mode in use.
bool set_video_mode() {
  const VideoModeEntry& entry = video_tables.builtin[video_tables.current_mode];
  DisplayDriver& screen = display();
  // The potential values belong to the screen of the mode before.
  end_potential_store(frame_store());
  if (!screen.set_mode(entry)) {
    if (entry.driver_number() != DISK_VIDEO_DRIVER)
      stop_message(0, "That video mode is not available with your adapter.");
    run_settings.initial_mode = -1;
    screen.text_mode();
    return false;
  }
  if (image_desc.cycle_high >= screen.colors())
    image_desc.cycle_high = static_cast<int16_t>(screen.colors() - 1);
  apply_mode_palette(screen, entry.driver_number() == DISK_VIDEO_DRIVER);
  image_state.x_dots = static_cast<int16_t>(screen.screen_width());
  image_state.y_dots = static_cast<int16_t>(screen.screen_height());
  image_state.num_colors = screen.colors();
  if (!evolver_takes_screen()) apply_view_window();
  set_disk_video_active(entry.driver_number() == DISK_VIDEO_DRIVER);
  return true;
}

// A batch calculation that stopped with a message and drew nothing has failed: there is no
// image to save.
void calculate() {
  const bool resuming = scan_state.calc_state == CALC_RESUMABLE;
  ++loop_state.calculations;
  drop_zoom_box();
  prepare_image();
  keep_displayed_corners();
  save_history();
  start_autosave_interval();
  const int messages_before = batch_record.messages;
  std::vector<uint8_t> frame_before;
  uint64_t store_changes_before = 0;
  if (batch_mode()) {
    frame_before = display().frame();
    store_changes_before = display().store_changes();
  }
  if (evolver_active())
    calculate_generation(resuming);
  else
    calculate_image();
  if (batch_mode() && batch_record.messages != messages_before &&
      display().frame() == frame_before && display().store_changes() == store_changes_before)
    run_settings.batch = BATCH_FAILED;
  if (scan_state.calc_state == CALC_COMPLETED) show_disk_video_status("Image has been completed");
  end_progress();
  restore_quick_recalc_mode();
  display().present();
}

// The key for the next command: in batch mode the loop presses it itself.
int next_key() {
  if (batch_mode()) {
    // Told to end: nothing more is saved, and the run counts as not completed.
    if (quit_requested() || end_signal_received()) {
      run_settings.batch = BATCH_FAILED;
      loop_state.exit_requested = true;
      return 0;
    }
    switch (run_settings.batch) {
      case BATCH_FINISH_LOADED:
        run_settings.batch = BATCH_RUN;
        return KEY_ENTER;
      case BATCH_RUN:
        run_settings.batch = BATCH_SAVED;
        return 's';
      case BATCH_ERROR:
        run_settings.batch = BATCH_SAVED_AFTER_ERROR;
        return 's';
      default:
        if (scan_state.calc_state != CALC_COMPLETED && !batch_record.picture_saved)
          run_settings.batch = BATCH_FAILED;
        loop_state.exit_requested = true;
        return 0;
    }
  }
  if (scan_state.calc_state == CALC_RESUMABLE && !zoom_box_shown() && key_waiting() == 0)
    return KEY_ENTER;
  display().present();
  return wait_for_key();
}

}  // namespace

int key_loop(bool resume) {
  for (;;) {
    if (!resume) {
      // The calculation cycle.
      if (!(scan_state.calc_state == CALC_RESUMABLE && loop_state.file_state != 0)) {
        if (!set_video_mode()) return CMD_RESTORE;
      }
      display().graphics_mode();
      display().show_message("");
      if (loop_state.file_state == 0) {
        load_image();
      } else {
        calculate();
      }
    }
    resume = false;
    loop_state.more_keys = true;
    while (loop_state.more_keys) {
      int key = next_key();
      if (loop_state.exit_requested) return CMD_RESTART;
      if (key == KEY_QUIT || key == 0) {
        loop_state.exit_requested = true;
        return CMD_RESTART;
      }
      if (key == KEY_ESC || key == 'm' || key == 'M') {
        if (key == KEY_ESC && run_settings.exit_no_ask) {
          loop_state.exit_requested = true;
          return CMD_RESTART;
        }
        key = main_menu(true);
        display().graphics_mode();
        display().present();
        if (key == ESCAPE_CONFIRMED || key == KEY_QUIT || key == 0) {
          loop_state.exit_requested = true;
          return CMD_RESTART;
        }
      }
      if (key >= 'A' && key <= 'Z') key = std::tolower(key);
      int result = evolver_or_dispatch(key);
      if (result == CMD_RESTART || result == CMD_NEW_IMAGE || result == CMD_RESTORE) {
        restore_quick_recalc_mode();
        return result;
      }
      if (result == CMD_HANDLED) redraw_zoom_box();
    }
  }
}

int exit_status_for_batch() {
  if (run_settings.batch == BATCH_FAILED) return 2;
  if (run_settings.batch == BATCH_ERROR) return 1;
  return 0;
}

namespace {

int end_program() {
  end_progress();
  display().text_mode();
  if (!loop_state.param_writing_run) std::printf("\n\n\n%s\n", "   Thank You for using KALEIDON");
  std::fflush(stdout);
  return exit_status_for_batch();
}

// The end keywords: makedoc writes the keyword help, makepar a parameter entry, makemig joins
// the tiles of an image made in pieces.
int end_request_status(const EndRequest& end) {
  switch (end.action) {
    case EndAction::MAKEDOC: {
      const std::string file = end.file.data();
      const std::string text = keyword_help_text();
      if (write_file(file, std::vector<uint8_t>(text.begin(), text.end()))) return 0;
      stop_message(0, "Cannot write the keyword help to " + file);
      return 2;
    }
    case EndAction::MAKEPAR:
      loop_state.param_writing_run = true;
      return make_parameter_file(end);
    case EndAction::MAKEMIG:
      return make_multi_image(end);
    default:
      return end.exit_status;
  }
}

int video_mode_of_key(int key) {
  int index = find_video_key(0, key);
  return (index >= 0 && video_tables.builtin[index].width != 0) ? index : -1;
}

}  // namespace

int run_kaleidon(int argc, const char* const* argv, const ProgramIo& io) {
  // A new run of the program: nothing of an earlier run in this process carries over.
  loop_state = LoopState{};
  batch_record = BatchRecord{};
  params_state = ParamsState{};
  scan_state = ScanState{};
  video_tables = VideoTables{};
  set_key_source(nullptr);
  install_program_display(std::make_unique<DisplayDriver>());
  // The disk-video store of this run, and its temporary file, end with the run.
  struct DiskVideoRun {
    ~DiskVideoRun() { display().use_disk_video_store(nullptr); }
  } disk_video_run;
  MessageHandler old_handler = set_message_handler(loop_message);
  set_keyboard_hooks({poll_hook, service_key, mouse_as_key});
  // The key script of this run ends with the run, however it ends.
  struct KeyScriptRun {
    explicit KeyScriptRun(const ProgramIo& io) {
      key_script = KeyScript({io.script_clock, calculation_in_progress, show_script_message});
      key_script_started = false;
      set_key_script_hook({script_next_key, script_typed});
    }
    ~KeyScriptRun() {
      key_script.stop_slideshow();
      set_key_script_hook({});
    }
  } key_script_run(io);
  install_formula_type_hooks(formula_type_hooks());
  // The potential values are kept in a disk-video store of their own as well.
  install_frame_store(std::make_unique<DiskStore>());
  save_hooks.pot16_active = pot16_active;
  save_hooks.read_disk_pixel = read_store_pixel;
  reader_hooks.start_potential_store = start_program_potential_store;
  reader_hooks.write_disk_pixel = write_store_pixel;
  save_hooks.disk_video_status = show_disk_video_status;
  reader_hooks.disk_video_status = show_disk_video_status;
  install_program_types();
  ParamServices services;
  services.video_mode_of_key = video_mode_of_key;
  services.apply_compatibility = apply_release_compatibility;
  program_settings().services = services;
  install_explore_services();
  install_evolver_hooks();
  load_video_config(1);

  bool window_open = false;
  int status = 0;
  for (bool restart = true; restart;) {
    restart = false;
    // Restart: defaults, the tools ini file, the command line.
    reset_evolver(program_evolver());
    scan_state.calc_state = CALC_NO_IMAGE;
    if (parse_command_files(program_settings(), argc, argv) != 0) {
      status = end_request_status(params_state.end);
      set_message_handler(old_handler);
      return status;
    }
    // The bifurcation types take their own first function unless one was given.
    if (!params_state.functions_given)
      set_bifurcation_function(image_desc.trig_index, engine_type(image_desc.fractal_type).name);
    loop_state.file_state = param_files.image_given ? 0 : 1;
    start_key_script();
    // Debug value 450 in batch mode: an image that exists already is not made again.
    if (batch_mode() && run_settings.debug_flag == 450 &&
        std::strcmp(run_settings.save_name.data(), "kalei001") != 0 &&
        file_exists(std::string(run_settings.save_name.data()) + ".gif")) {
      set_message_handler(old_handler);
      return 0;
    }
    // Without a coprocessor (NO87 in the environment, or debug value 70) formulas run in the
    // software floating point.
    formula_settings.fpu_present = !(env_value("NO87") || run_settings.debug_flag == 70);
    if (!batch_mode()) {
      if (!window_open && io.open_window != nullptr) {
        std::string error;
        std::unique_ptr<Window> window = io.open_window(640, 480, error);
        if (!window) {
          std::fprintf(stderr, "%s\n", error.c_str());
          set_message_handler(old_handler);
          return 1;
        }
        auto shown = std::make_unique<WindowDisplay>(std::move(window));
        InputSource* window_keys = &shown->window();
        install_program_display(std::move(shown));
        set_key_source(io.keys != nullptr ? io.keys : window_keys);
        window_open = true;
      } else if (!window_open && io.keys != nullptr) {
        set_key_source(io.keys);
      }
      loop_state.video_started = true;
      for (const std::string& text : std::exchange(loop_state.early_messages, {}))
        message_box(0, text);
      report_bad_video_config();
      if (wait_after_start_problems(program_settings(), 0) != 0) break;
      if (loop_state.file_state != 0 && run_settings.initial_mode < 0 && !credits_screen()) break;
    }
    loop_state.palette_saved = false;
    scan_state.palette_saved = &loop_state.palette_saved;
    loop_state.default_palette = display().palette();

    int next = loop_state.file_state == 0 ? CMD_RESTORE : CMD_NEW_IMAGE;
    while (!loop_state.exit_requested && !restart) {
      if (next == CMD_RESTORE) {
        // Restore: the file's description and the video mode to show it in.
        next = CMD_NEW_IMAGE;
        if (!restore_file() && loop_state.file_state != 0 &&
            scan_state.calc_state > CALC_PARAMS_CHANGED && video_tables.current_mode >= 0) {
          // Backed out with an image on the screen: back to it.
          run_settings.initial_mode = -1;
          next = key_loop(true);
          continue;
        }
        if (loop_state.exit_requested) break;
      }
      // New image.
      video_tables.current_mode = run_settings.initial_mode;
      run_settings.initial_mode = -1;
      bool restore_now = false;
      while (video_tables.current_mode < 0 && !restore_now) {
        if (batch_mode()) {
          run_settings.batch = BATCH_ERROR;
          loop_state.exit_requested = true;
          break;
        }
        int key = main_menu(false);
        if (key == ESCAPE_CONFIRMED || key == KEY_QUIT || key == 0) {
          loop_state.exit_requested = true;
          break;
        }
        if (key >= 'A' && key <= 'Z') key = std::tolower(key);
        if (int mode = video_mode_of_key(key); mode >= 0)
          video_tables.current_mode = static_cast<int16_t>(mode);
        else if (key == KEY_INSERT)
          restart = true;
        else if (key == 'f')
          image_desc.float_flag = image_desc.float_flag ? 0 : 1;
        else if (key != KEY_ENTER)
          // 'r' (and '3', '#') go on to the file chooser of the restore.
          restore_now = dispatch_command(key) == CMD_RESTORE;
        if (restart) break;
      }
      if (loop_state.exit_requested || restart) break;
      if (restore_now) {
        next = CMD_RESTORE;
        continue;
      }
      next = key_loop(false);
      if (next == CMD_RESTART && !loop_state.exit_requested) restart = true;
    }
  }
  status = end_program();
  set_key_source(nullptr);
  set_message_handler(old_handler);
  return status;
}

}  // namespace kal
