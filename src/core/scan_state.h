// The record of one calculation: its work list and regions, its resume data and state, the
// frame buffer it draws into, its stop flag and the scans' buffers. One calculation owns one;
// its workers refer to it.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "core/fractal_type.h"
#include "core/scan_buffers.h"
#include "core/work_pieces.h"

namespace kal {

class DisplayDriver;
class ThreadPool;
class FrameStore;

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
// Writes colours 0..255 of columns first..last of a row as the plot operation would, when a row
// write can stand for it; false (nothing written) when the plot operation is not one of those.
// An empty segment (last < first) only asks.
using RowPlotFn = bool (*)(const ImageCalc& ic, ScanState& ss, int row, int first, int last,
                           const uint8_t* pixels);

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

// Colours computed ahead by helper threads: a region's cells, row after row, -1 where nothing
// was computed (engine/calc.h reads and writes them).
struct PlotRecord {
  int16_t* cells = nullptr;
  int x0 = 0, y0 = 0, width = 0, height = 0;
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
  // The helper threads of the calculation while it runs (none: one thread).
  ThreadPool* pool = nullptr;
  // Runs the pieces of work of the types that draw by themselves on those threads (none: they
  // run on the calling thread).
  PieceRunnerFn piece_runner = nullptr;
  PlotRecord record;  // the colours computed ahead for the scan (none: no cells)
  // The pixel routine the show-dot marker wraps while it is on.
  PixelRoutineFn dotted_routine = nullptr;
  bool scan_refused = false;  // a scan refused the image (after its message)
  // The main loop's palette-saved flag: the palette on the screen is one it keeps for the image
  // (a set-up that loads a palette of its own leaves it alone). None: nothing is kept.
  bool* palette_saved = nullptr;
  int16_t inside_color_for_quick = 0;
  // The cellular automaton: runs on from screen to screen (toggled by the space key), and is
  // computing the generations before its start row.
  bool ca_continue = false;
  bool ca_thinking = false;
  // The plot operation in use and the π-periodic step in pixels.
  PlotFn plot_pixel = nullptr;
  RowPlotFn plot_row = nullptr;  // the row form of plot_pixel (none: plot pixel by pixel)
  bool plots_nothing = false;  // the plot operation draws nothing (the types that draw themselves)
  // The memory-backed frame buffer the calculation may use (none: no 16-bit potential
  // output), and the one the 16-bit potential values go to while that output is on.
  FrameStore* store = nullptr;
  FrameStore* potential_output = nullptr;
  int pixel_pi = 0;
  // The pixels the image needed computed (each counted once, whether it was computed where it
  // was needed or ahead of need on another thread), summed from the workers; and the pixels
  // that were computed ahead of need and then not needed.
  int32_t pixels_computed = 0;
  int32_t pixels_spare = 0;
  std::vector<uint8_t> resume_block;
  // Counts the images calculated from the start (or resumed from outside data), so that a scan
  // can tell whether what it kept in memory from an interruption belongs to this image.
  uint32_t image_serial = 0;
  size_t resume_pos = 0;
  bool resume_open = false;
};

// The program's own calculation.
extern ScanState scan_state;

// Between pixels and pieces of work: runs the poll; true when the calculation must stop.
inline bool poll_stop(ScanState& ss) {
  if (!ss.stop.is_set() && ss.poll != nullptr && ss.poll() != 0) ss.stop.set();
  return ss.stop.is_set();
}
// Inside a pixel: only the flag.
inline bool stop_requested(const ScanState& ss) {
  return ss.stop.is_set();
}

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

}  // namespace kal
