// The program's spine: start-up, the restart, restore and new-image entry points, key_loop
// with its calculation cycle, dispatch_command, batch mode and the orderly end.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/image_description.h"
#include "interactive/colour_cycle.h"
#include "interactive/explore.h"
#include "interactive/zoom_box.h"
#include "platform/window.h"

namespace kal {

// Results of dispatch_command.
enum CommandResult : int16_t {
  CMD_HANDLED = 0,  // redraw the zoom box if one is active
  CMD_RESTART = 1,
  CMD_NEW_IMAGE = 2,
  CMD_RESTORE = 3,
  CMD_HANDLED_NO_BOX = 4,
};

// Batch states (run_settings.batch).
enum BatchState : int16_t {
  BATCH_OFF = 0,
  BATCH_RUN = 1,
  BATCH_SAVED = 2,
  BATCH_FAILED = 3,
  BATCH_ERROR = 4,
  BATCH_SAVED_AFTER_ERROR = 5,
  BATCH_FINISH_LOADED = -1,
};

struct LoopState {
  int16_t file_state = 1;  // <0 ask for a file, 0 load the named file, >0 none
  bool more_keys = false;
  bool screen_stacked = false;
  int16_t box_width = 0;  // the zoom box: 0 when none is shown
  ZoomBox zoom_box;
  MouseGestures mouse;
  PaletteKeep palette_keep;  // the palette Home restores in colour cycling
  // Timed autosave.
  int16_t timed_save = 0;  // 0 idle, 1 save now, 2 resume after the save
  uint32_t autosave_interval = 0;
  uint32_t autosave_start = 0;
  uint32_t last_tick = 0;
  int autosave_row = -1;
  // The history ring.
  std::vector<HistoryRecord> history;
  int history_current = -1;
  // The palette of the start-up, and a palette kept across mode changes.
  Palette default_palette{};
  bool palette_saved = false;
  Palette saved_palette{};
  // The quick recalculation's saved scan mode.
  bool quick_recalc_pending = false;
  char saved_scan_mode = 'g';
  // The Julia toggle: the corners of the last Mandelbrot-form image and the Julia parameters.
  bool mandel_corners_saved = false;
  double mandel_corners[6] = {};
  int16_t mandel_type = -1;
  bool julia_params_saved = false;
  double julia_params[2] = {};
  int16_t inverse_from_type = -1;
  // Messages.
  bool video_started = false;
  // Messages of an interactive start given before the window was open: shown in it once open.
  std::vector<std::string> early_messages;
  bool stopmsg_started = false;
  int calculations = 0;  // calculation cycles of this run (statistics)
  // The end of the program.
  bool exit_requested = false;
  bool param_writing_run = false;
};
extern LoopState loop_state;

// What the program needs from its surroundings: a way to open the window for an interactive
// run (absent in tests and when there is no display library).
struct ProgramIo {
  std::unique_ptr<Window> (*open_window)(int width, int height, std::string& error) = nullptr;
  InputSource* keys = nullptr;  // a key source to use instead of the window's (tests)
  // The millisecond clock of key scripts (absent: the process clock; tests pass their own).
  int64_t (*script_clock)() = nullptr;
};

// Runs the program with its arguments; returns the exit status.
int run_kaleidon(int argc, const char* const* argv, const ProgramIo& io);

// One pass of the calculation cycle and key wait; returns 1 (restart), 2 (new image) or
// 3 (restore).
int key_loop(bool resume);
int dispatch_command(int key);

// Adds the current image to the history ring when it differs from the current entry.
void save_history();

// The exit status the program ends with for the current batch state.
int exit_status_for_batch();

}  // namespace kal
