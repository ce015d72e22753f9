// Bifurcation diagrams: for each column the long-run values of a population map whose rate is
// the column's x coordinate, counted as hits in the rows of their values.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <new>
#include <vector>

#include "core/image_calc.h"
#include "core/messages.h"
#include "core/pixel_worker.h"
#include "core/work_pieces.h"
#include "generators/dynamics.h"
#include "types/fractal_types.h"
#include "types/type_access.h"
#include "video/display.h"

namespace kal {

namespace {

constexpr double PI = 3.14159265358979323846;
constexpr double FLOAT_ESCAPE = 100000.0;
constexpr int RESUME_VERSION = 1;
constexpr int32_t DEFAULT_FILTER_CYCLES = 1000;
constexpr double DEFAULT_SEED = 0.66;
// Iterations between two polls inside a column, so that long filters stay interruptible.
constexpr int32_t POLL_INTERVAL = 1 << 16;

// The population lives in the worker's orbit: its real part (or the fixed-point form), and the
// rate in the real part of the orbit constant.
double& population(PixelWorker& wk) {
  return wk.orbit.orbit_old.x;
}
double rate(const PixelWorker& wk) {
  return wk.orbit.c.x;
}
int32_t& population_fixed(PixelWorker& wk) {
  return wk.orbit.orbit_old_fixed.x;
}
int32_t rate_fixed(const PixelWorker& wk) {
  return wk.orbit.c_fixed.x;
}

double fn1(const ImageCalc& ic, PixelWorker& wk, double v) {
  return ic.functions.floating[0](ComplexD{v, 0}, wk.math).x;
}
int32_t fn1_fixed(const ImageCalc& ic, PixelWorker& wk, int32_t v) {
  return ic.functions.fixed[0](ComplexL{v, 0}, wk.math).x;
}
int32_t pi_fixed(const ImageCalc& ic) {
  return to_fixed(PI, ic.fixed);
}

int escaped(double p) {
  return !(std::fabs(p) <= FLOAT_ESCAPE);
}

// ---- Population maps ----

int verhulst_step(const ImageCalc& ic, PixelWorker& wk) {
  double& p = population(wk);
  const double f = fn1(ic, wk, p);
  p = p + rate(wk) * f * (1 - f);
  return escaped(p);
}
int verhulst_step_fixed(const ImageCalc& ic, PixelWorker& wk) {
  int32_t& p = population_fixed(wk);
  Arith& m = wk.math;
  const int32_t f = fn1_fixed(ic, wk, p);
  p = fixed_add(p, m.mul(rate_fixed(wk), m.mul(f, fixed_sub(ic.fixed.fixed_one, f))));
  return m.overflowed();
}
int lambda_step(const ImageCalc& ic, PixelWorker& wk) {
  double& p = population(wk);
  const double f = fn1(ic, wk, p);
  p = rate(wk) * f * (1 - f);
  return escaped(p);
}
int lambda_step_fixed(const ImageCalc& ic, PixelWorker& wk) {
  int32_t& p = population_fixed(wk);
  Arith& m = wk.math;
  const int32_t f = fn1_fixed(ic, wk, p);
  p = m.mul(rate_fixed(wk), m.mul(f, fixed_sub(ic.fixed.fixed_one, f)));
  return m.overflowed();
}
int add_sinpi_step(const ImageCalc& ic, PixelWorker& wk) {
  double& p = population(wk);
  p = p + rate(wk) * fn1(ic, wk, PI * p);
  return escaped(p);
}
int add_sinpi_step_fixed(const ImageCalc& ic, PixelWorker& wk) {
  int32_t& p = population_fixed(wk);
  Arith& m = wk.math;
  const int32_t f = fn1_fixed(ic, wk, m.mul(pi_fixed(ic), p));
  p = fixed_add(p, m.mul(rate_fixed(wk), f));
  return m.overflowed();
}
int set_sinpi_step(const ImageCalc& ic, PixelWorker& wk) {
  double& p = population(wk);
  p = rate(wk) * fn1(ic, wk, PI * p);
  return escaped(p);
}
int set_sinpi_step_fixed(const ImageCalc& ic, PixelWorker& wk) {
  int32_t& p = population_fixed(wk);
  Arith& m = wk.math;
  const int32_t f = fn1_fixed(ic, wk, m.mul(pi_fixed(ic), p));
  p = m.mul(rate_fixed(wk), f);
  return m.overflowed();
}
int stewart_step(const ImageCalc& ic, PixelWorker& wk) {
  double& p = population(wk);
  const double f = fn1(ic, wk, p);
  p = rate(wk) * f * f - 1;
  return escaped(p);
}
int stewart_step_fixed(const ImageCalc& ic, PixelWorker& wk) {
  int32_t& p = population_fixed(wk);
  Arith& m = wk.math;
  const int32_t f = fn1_fixed(ic, wk, p);
  p = fixed_sub(m.mul(rate_fixed(wk), m.mul(f, f)), ic.fixed.fixed_one);
  return m.overflowed();
}

// beta of bifmay: parameter 3 truncated, at least 2 (its set-up writes that back).
int32_t may_beta(const ImageCalc& ic) {
  return std::max<int32_t>(saturate_to_int32(ic.desc.params[2]), 2);
}

int may_step(const ImageCalc& ic, PixelWorker& wk) {
  double& p = population(wk);
  p = rate(wk) * p * std::pow(1 + p, -static_cast<double>(may_beta(ic)));
  return escaped(p);
}
// (1 + P)^-beta as the beta-th power of the reciprocal, by repeated squaring: a large base
// makes the power small rather than overflowing, as in floating point.
int may_step_fixed(const ImageCalc& ic, PixelWorker& wk) {
  int32_t& p = population_fixed(wk);
  Arith& m = wk.math;
  const int32_t one = ic.fixed.fixed_one;
  int32_t base = m.div(one, fixed_add(one, p));
  int32_t power = one;
  for (uint32_t e = static_cast<uint32_t>(may_beta(ic)); e != 0 && !m.overflowed(); e >>= 1) {
    if (e & 1u) power = m.mul(power, base);
    if (e > 1) base = m.mul(base, base);
  }
  p = m.mul(m.mul(rate_fixed(wk), p), power);
  return m.overflowed();
}

// ---- The drawing ----

// Period detection over the population of one column.
struct PeriodCheck {
  double saved = -1;
  int32_t saved_fixed = -1;
  int32_t mask = 1;
  int16_t countdown = 1;

  void reset() { *this = PeriodCheck{}; }
  // True when the population at iteration n has come back to the one saved.
  template <typename T>
  bool found(int32_t n, T current, T& saved_value, T close_enough) {
    if ((n & mask) == 0) {
      saved_value = current;
      if (--countdown == 0) {
        mask = 2 * mask + 1;
        countdown = 4;
      }
      return false;
    }
    const T d = current > saved_value ? current - saved_value : saved_value - current;
    return d <= close_enough;
  }
};

struct Column {
  const ImageCalc& ic;
  PixelWorker& wk;
  std::vector<uint16_t>& hits;
  OrbitStepFn step;
  bool fixed;
  bool periodicity;
  bool half_time_check;
  int32_t filter_cycles;
  double bottom;
  int32_t bottom_fixed;
  int32_t polls = 0;

  int last_row() const { return ic.state.y_dots - 1; }

  // A poll now and then inside long columns; true when the drawing must stop.
  bool stop() {
    if (++polls < POLL_INTERVAL) return false;
    polls = 0;
    return poll_stop(wk.scan);
  }

  // The row of the population, or -1 when it lies off the image.
  int row_of_population() {
    const ImageState& s = ic.state;
    int64_t offset = 0;
    if (fixed) {
      const int64_t d = int64_t{population_fixed(wk)} - bottom_fixed;
      if (s.ldel_yy == 0) return -1;
      offset = d / s.ldel_yy;
    } else {
      offset = saturate_to_int32(static_cast<double>((population(wk) - bottom) / s.del_yy));
    }
    const int64_t row = last_row() - offset;
    return row >= 0 && row <= last_row() ? static_cast<int>(row) : -1;
  }

  bool period_found(PeriodCheck& check, int32_t n) {
    if (fixed) {
      const int32_t close = ic.state.ldel_yy / 8;
      return check.found(n, population_fixed(wk), check.saved_fixed, close);
    }
    return check.found(n, population(wk), check.saved, static_cast<double>(ic.state.del_yy / 8));
  }

  // Fills the hit counters for the current rate; false when interrupted.
  bool iterate() {
    const double seed = ic.desc.params[1] != 0 ? ic.desc.params[1] : DEFAULT_SEED;
    population(wk) = seed;
    population_fixed(wk) = to_fixed(seed, ic.fixed);
    wk.math.clear_overflow();
    for (int32_t i = 0; i < filter_cycles; ++i) {
      if (step(ic, wk)) return true;
      if (stop()) return false;
    }
    PeriodCheck check;
    const int32_t limit = ic.desc.max_iter;
    if (half_time_check) {
      bool period = false;
      for (int32_t i = 0; i < limit && !period; ++i) {
        if (step(ic, wk)) return true;
        if (stop()) return false;
        period = period_found(check, i);
      }
      if (!period)
        for (int32_t i = 0; i < filter_cycles; ++i) {
          if (step(ic, wk)) return true;
          if (stop()) return false;
        }
    }
    if (periodicity) check.reset();
    for (int32_t i = 0; i < limit; ++i) {
      if (step(ic, wk)) return true;
      if (stop()) return false;
      const int row = row_of_population();
      if (row >= 0 && hits[static_cast<size_t>(row)] < UINT16_MAX) ++hits[static_cast<size_t>(row)];
      if (periodicity && period_found(check, i)) {
        if (row >= 0) --hits[static_cast<size_t>(row)];
        return true;
      }
    }
    return true;
  }
};

// The columns are independent (each starts from the seed population), so the image is drawn in
// pieces of this many columns, on as many threads as the calculation has.
constexpr int COLUMNS_PER_PIECE = 8;

int draw_bifurcation(const ImageCalc& ic, PixelWorker& wk) {
  ScanState& ss = wk.scan;
  const ImageState& s = ic.state;
  const ImageDescription& d = ic.desc;
  int16_t first_column = 0;
  if (ss.resuming && open_resume_data(ss) == RESUME_VERSION) {
    read_resume_data(ss, {{2, &first_column}});
    close_resume_data(ss);
    first_column = std::clamp<int16_t>(first_column, 0, s.x_dots);
  }
  const size_t rows = static_cast<size_t>(std::max<int>(s.y_dots, 0));
  const bool mono = s.num_colors == 2;
  const int mono_empty = d.inside != 0 ? 0 : 1;
  const bool periodicity = s.periodicity_active != 0;
  int32_t filter_cycles = saturate_to_int32(d.params[0]);
  if (filter_cycles <= 0) filter_cycles = DEFAULT_FILTER_CYCLES;
  bool half_time_check = false;
  if (periodicity && d.max_iter < filter_cycles) {
    filter_cycles = static_cast<int32_t>((int64_t{filter_cycles} - d.max_iter + 1) / 2);
    half_time_check = true;
  }
  const double bottom = static_cast<double>(d.ymax - (s.y_dots - 1) * s.del_yy);
  const int32_t bottom_fixed =
      static_cast<int32_t>(static_cast<uint32_t>(s.ymax_fixed) -
                           static_cast<uint32_t>((s.y_dots - 1) * int64_t{s.ldel_yy}));

  // One piece: its columns with hit counters of its own; false when it was interrupted (it is
  // then drawn again from its first column).
  const int columns = s.x_dots - first_column;
  const int pieces = (columns + COLUMNS_PER_PIECE - 1) / COLUMNS_PER_PIECE;
  std::atomic<bool> out_of_memory{false};
  const PieceJob piece_job = [&](int piece, PixelWorker& w) {
    std::vector<uint16_t> counts;
    try {
      counts.assign(rows, 0);
    } catch (const std::bad_alloc&) {
      out_of_memory.store(true, std::memory_order_relaxed);
      w.scan.stop.set();
      return false;
    }
    Column column{ic,
                  w,
                  counts,
                  ic.hooks.orbit_step,
                  s.integer_math != 0,
                  periodicity,
                  half_time_check,
                  filter_cycles,
                  bottom,
                  bottom_fixed};
    const int first = first_column + piece * COLUMNS_PER_PIECE;
    const int stop = std::min(first + COLUMNS_PER_PIECE, static_cast<int>(s.x_dots));
    for (int col = first; col < stop; ++col) {
      // Between two columns the poll runs (on the calling thread; elsewhere only the flag).
      if (col > first && poll_stop(w.scan)) return false;
      w.orbit.c.x = static_cast<double>(d.xmin + col * s.del_xx);
      w.orbit.c_fixed.x = static_cast<int32_t>(static_cast<uint32_t>(s.xmin_fixed) +
                                               static_cast<uint32_t>(col * int64_t{s.ldel_xx}));
      if (!column.iterate()) return false;
      for (int row = s.y_dots - 1; row >= 0; --row) {
        uint16_t& h = counts[static_cast<size_t>(row)];
        int color = 0;
        if (mono)
          color = h != 0 ? d.inside : mono_empty;
        else
          color = std::min<int>(h, s.num_colors - 1);
        h = 0;
        w.scan.plot_pixel(ic, w.scan, col, row, color);
      }
    }
    return true;
  };
  const std::vector<uint8_t> done = run_work_pieces(wk, pieces, piece_job);
  const int incomplete = first_incomplete_piece(done);
  // A stop that came as the last pieces completed still leaves the image resumable (with
  // nothing left to draw), as a stop between two columns does.
  if (incomplete == pieces && !ss.stop.is_set()) return 0;
  if (out_of_memory.load(std::memory_order_relaxed)) {
    stop_message(0, "Insufficient free memory for calculation.");
    return -1;
  }
  // Interrupted: the calculation resumes at the first piece that did not complete.
  if (reserve_resume_block(ss, 10, RESUME_VERSION) == 0) {
    const int16_t next = static_cast<int16_t>(first_column + incomplete * COLUMNS_PER_PIECE);
    append_resume_data(ss, {{2, &next}});
  }
  return -1;
}

// The set-up of every bifurcation row: in a two-colour mode a nonzero inside becomes 1.
int bifurcation_setup(ImageCalc& ic) {
  if (ic.state.num_colors == 2 && ic.desc.inside != 0) ic.desc.inside = 1;
  return 1;
}

int bifmay_setup(ImageCalc& ic) {
  ic.desc.params[2] = may_beta(ic);
  return bifurcation_setup(ic);
}

struct MapRow {
  int type;
  OrbitStepFn step;
};
constexpr MapRow MAP_ROWS[] = {
    {TYPE_BIFURCATION, verhulst_step_fixed},
    {TYPE_BIFURCATION_FP, verhulst_step},
    {TYPE_BIFLAMBDA, lambda_step_fixed},
    {TYPE_BIFLAMBDA_FP, lambda_step},
    {TYPE_BIF_PLUS_SINPI, add_sinpi_step_fixed},
    {TYPE_BIF_PLUS_SINPI_FP, add_sinpi_step},
    {TYPE_BIF_EQ_SINPI, set_sinpi_step_fixed},
    {TYPE_BIF_EQ_SINPI_FP, set_sinpi_step},
    {TYPE_BIFSTEWART, stewart_step_fixed},
    {TYPE_BIFSTEWART_FP, stewart_step},
    {TYPE_BIFMAY, may_step_fixed},
    {TYPE_BIFMAY_FP, may_step},
};

}  // namespace

void install_bifurcation_hooks(TypeTable& table) {
  for (const MapRow& m : MAP_ROWS) {
    FractalTypeSpec& row = table.row(m.type);
    row.orbit_step = m.step;
    row.pixel_routine = draw_bifurcation;
    row.per_image_setup =
        m.type == TYPE_BIFMAY || m.type == TYPE_BIFMAY_FP ? bifmay_setup : bifurcation_setup;
  }
  table.add_threaded_routine(draw_bifurcation);
}

}  // namespace kal
