// The calculation driver: runs the current image through the work list of rectangular
// regions in the chosen scan order, applies the image symmetry, stops on a key and keeps the
// resume data of an interrupted image.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <vector>

#include "engine/scan_buffers.h"
#include "types/fractal_type.h"
#include "video/display.h"

namespace kal {

// Values of calc_state.
enum CalcState : int16_t {
  CALC_NO_IMAGE = -1,
  CALC_PARAMS_CHANGED = 0,
  CALC_IN_PROGRESS = 1,
  CALC_RESUMABLE = 2,
  CALC_NOT_RESUMABLE = 3,
  CALC_COMPLETED = 4,
};

// sym bits of a work item.
inline constexpr int16_t SYM_X_USED = 0x01;
inline constexpr int16_t SYM_Y_USED = 0x02;
inline constexpr int16_t SYM_X_EXAMINED = 0x10;
inline constexpr int16_t SYM_Y_EXAMINED = 0x20;

inline constexpr int MAX_WORK = 12;

struct WorkItem {
  int16_t xx_start, xx_stop;
  int16_t yy_start, yy_stop;
  int16_t yy_begin;
  int16_t sym;
  int16_t pass;
  int16_t xx_begin;
};
static_assert(sizeof(WorkItem) == 16, "a work item is stored as eight 16-bit fields");

// What the status screen says about the scan.
enum ScanKind : int16_t {
  SCAN_PASSES = 0,
  SCAN_GUESSING = 1,
  SCAN_TRACING = 2,
  SCAN_3D_FILE = 3,
  SCAN_TESSERAL = 4,
  SCAN_DIFFUSION = 5,
};

struct ScanState;
using PlotFn = void (*)(const ImageCalc& ic, ScanState& ss, int x, int y, int color);

// The request to stop a calculation: set by the poll between pixels and pieces of work (or by
// another thread), read by the pixel path. A copy starts unset.
class StopFlag {
 public:
  StopFlag() = default;
  StopFlag(const StopFlag&) {}
  StopFlag& operator=(const StopFlag&) {
    clear();
    return *this;
  }
  void set() { flag_.store(true, std::memory_order_relaxed); }
  void clear() { flag_.store(false, std::memory_order_relaxed); }
  bool is_set() const { return flag_.load(std::memory_order_relaxed); }

 private:
  std::atomic<bool> flag_{false};
};

struct ScanState {
  CalcState calc_state = CALC_NO_IMAGE;
  int32_t calc_time = 0;  // hundredths of a second
  WorkItem work_list[MAX_WORK] = {};
  int num_work_list = 0;
  // The region being worked on: the part actually scanned, where it resumes, and its limits.
  int ix_start = 0, ix_stop = 0, iy_start = 0, iy_stop = 0;
  int xx_begin = 0, yy_begin = 0;
  int work_pass = 0, work_sym = 0;
  int xx_start = 0, xx_stop = 0, yy_start = 0, yy_stop = 0;
  int cur_row = 0, cur_pass = 0, total_passes = 1;
  ScanKind scan_kind = SCAN_PASSES;
  bool resuming = false;    // the current calculation continues an interrupted one
  bool three_pass = false;  // guessing stops after its first pass
  bool three_pass_first_done = false;
  bool quick_recalc = false;  // only pixels at the old iteration limit are recomputed
  // Interruption: the main loop's poll (nonzero: stop), run between pixels and pieces of work
  // only, and the flag it sets, which the pixel path reads.
  int (*poll)() = nullptr;
  StopFlag stop;
  // The orbit display: switched on and off by the poll while the calculation runs.
  bool orbit_display = false;
  ScanBuffers buffers;
  // The frame buffer and palette the calculation draws into.
  DisplayDriver* screen = nullptr;
  // The pixel routine the show-dot marker wraps while it is on.
  PixelRoutineFn dotted_routine = nullptr;
  bool scan_refused = false;  // a scan refused the image (after its message)
  int16_t inside_color_for_quick = 0;
  // The plot operation in use and the π-periodic step in pixels.
  PlotFn plot_pixel = nullptr;
  bool plots_nothing = false;  // the plot operation draws nothing (the types that draw themselves)
  int pixel_pi = 0;
  int32_t pixels_computed = 0;  // pixel-routine calls of this image
  std::vector<uint8_t> resume_block;
  // Counts the images calculated from the start (or resumed from outside data), so that a scan
  // can tell whether what it kept in memory from an interruption belongs to this image.
  uint32_t image_serial = 0;
  size_t resume_pos = 0;
  bool resume_open = false;
};

extern ScanState scan_state;

// Calculates the image of the context with the worker of the calling thread; the form without
// arguments calculates the program's current image.
int calculate_image(ImageCalc& ic, PixelWorker& wk);
int calculate_image();
int perform_work_list(ImageCalc& ic, PixelWorker& wk);
int add_work_item(ScanState& ss, int xx_start, int xx_stop, int xx_begin, int yy_start, int yy_stop,
                  int yy_begin, int pass, int sym);
void set_symmetry(const ImageCalc& ic, ScanState& ss, int sym_code, bool per_item);

// Between pixels and pieces of work: runs the poll; true when the calculation must stop.
inline bool poll_stop(ScanState& ss) {
  if (!ss.stop.is_set() && ss.poll != nullptr && ss.poll() != 0) ss.stop.set();
  return ss.stop.is_set();
}
// Inside a pixel: only the flag.
inline bool stop_requested(const ScanState& ss) {
  return ss.stop.is_set();
}

// Writes a row segment and, for the mirror variants of the plot operation, its mirror image.
void write_row_sym(const ImageCalc& ic, ScanState& ss, int row, int first, int last,
                   const uint8_t* pixels);

// The one- and two-pass scan of the current region ('1' and '2').
int one_or_two_pass(const ImageCalc& ic, PixelWorker& wk);
// Brings the row and column where the current region resumes within the region.
void keep_begin_in_region(ScanState& ss);

// Plot operations (the symmetry set-up installs one of them as plot_pixel).
void plot_plain(const ImageCalc& ic, ScanState& ss, int x, int y, int color);
void plot_nothing(const ImageCalc& ic, ScanState& ss, int x, int y, int color);
void plot_x_mirror(const ImageCalc& ic, ScanState& ss, int x, int y, int color);
void plot_origin(const ImageCalc& ic, ScanState& ss, int x, int y, int color);

// Resume data: a sequential byte block whose first 16-bit word is its version.
struct ResumeSource {
  size_t length;
  const void* data;
};
struct ResumeTarget {
  size_t length;
  void* data;
};
// Reserves the block and sets calc_state to resumable (not resumable when it fails).
int reserve_resume_block(ScanState& ss, size_t size, int version);
void append_resume_data(ScanState& ss, std::initializer_list<ResumeSource> chunks);
// The stored version, or -1 when there is no resume block.
int open_resume_data(ScanState& ss);
void read_resume_data(ScanState& ss, std::initializer_list<ResumeTarget> chunks);
void close_resume_data(ScanState& ss);
// Installs resume data that comes from outside the driver (a saved image).
void install_resume_block(ScanState& ss, std::vector<uint8_t> block);

// Runs a routine and measures it; kind 0 calculation, 1 GIF decoder, 2 GIF encoder. The
// duration in hundredths of a second is left in `duration`.
enum TimerKind { TIMER_CALC = 0, TIMER_DECODE = 1, TIMER_ENCODE = 2 };
// The debugging value that times every GIF encode into the "bench" file.
inline constexpr int16_t DEBUG_TIME_ENCODER = 200;
int run_timer(TimerKind kind, const std::function<int()>& routine, int32_t& duration);
// The duration of the program's last timed GIF decode.
extern int32_t last_timer_duration;

}  // namespace kal
