// The standard escape-time routine: the iteration loop with periodicity checking, the inside
// and outside colourings, decomposition, biomorphs, potential, the distance estimator, finite
// attractors, the orbit display and the log and ranges mappings.
#include "types/escape_time.h"
#include "core/image_calc.h"
#include "core/pixel_worker.h"

#include <algorithm>
#include <cassert>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <new>
#include <optional>

#include "core/fixed_point.h"
#include "core/image_state.h"
#include "core/keyboard.h"
#include "core/messages.h"
#include "core/orbit_state.h"
#include "core/scan_state.h"
#include "platform/clock.h"
#include "types/fast_lanes.h"
#include "types/type_access.h"
#include "types/type_hooks.h"
#include "video/display.h"
#include "video/frame_store.h"

namespace kal {

namespace {

// The colour value moved by an orbit value's part: a sum past 32 bits stays at the limit, which
// the outside colourings then treat as any value beyond the iteration limit.
int32_t add_saturated(int32_t color, int32_t offset) {
  // The sum is made in 64 bits, where two 32-bit values cannot overflow, and cut back afterwards:
  // INT32_MAX plus 7 stays INT32_MAX.
  return static_cast<int32_t>(std::clamp<int64_t>(int64_t{color} + offset, INT32_MIN, INT32_MAX));
}

constexpr double DEG_PER_RAD = 57.29577951308232;
// The least escape limit the distance estimator works with. dist_est_setup raises the image's
// limit to it in most settings, and the old estimator raises it during the orbit in
// distance_step_ends.
constexpr double DE_ESCAPE = 535.5;
// The loop looks for a key at counts that are multiples of this. run_steps ends its batches at the
// same multiples, so both paths poll equally often.
constexpr int KEY_INTERVAL = 2048;
constexpr int DEBUG_NO_BOUNDARY_FIX = 470;

// Releases at which behaviour changed.
constexpr int16_t R_STARTRAIL_16 = 1824;
constexpr int16_t R_DE_OVERFLOW = 1826;
constexpr int16_t R_NEW_DE = 1827;
constexpr int16_t R_LOG_TABLE = 1920;
constexpr int16_t R_WRAP_32 = 1950;
constexpr int16_t R_OUTSIDE_CLAMP = 1961;

// Gives the last orbit point in floating point whichever arithmetic made it, so that the
// colourings need one form. The fixed parts are scaled by the reciprocal of the fixed-point one.
ComplexD new_as_double(PixelWorker& wk, bool fixed) {
  const OrbitState& o = wk.orbit;
  if (!fixed) return o.orbit_new;
  const double recip = wk.math.fixed.fixed_one_recip;
  return {o.orbit_new_fixed.x * recip, o.orbit_new_fixed.y * recip};
}

// The difference is taken in 64 bits because two int32 values can lie 4294967295 apart, which just
// fits the unsigned result. The periodicity tests compare it with an unsigned tolerance.
uint32_t abs_diff(int32_t a, int32_t b) {
  const int64_t d = int64_t{a} - b;
  return static_cast<uint32_t>(std::min<int64_t>(d < 0 ? -d : d, 0xFFFFFFFF));
}

// The colour wrap of a value at or above the number of colours.
int32_t wrap_color(const ImageCalc& ic, int32_t color) {
  const int colors = ic.state.num_colors;
  if (color < colors) return color;
  // With 256 colours this is 255, and the remainder plus 1 below yields 1 to 255: colour 256
  // becomes 1 and 300 becomes 45, so wrapping does not produce colour 0. Under 16 colours the
  // value is masked instead, and 0 can come out: 6 with 4 colours gives 2, and 4 gives 0.
  const int32_t and_color = std::max(colors - 1, 1);
  if (colors < 16) return color & and_color;
  if (ic.desc.image_release > R_WRAP_32) return (color - 1) % and_color + 1;
  // Images up to release 1950 wrap through a signed 16-bit value, which can turn negative: 40000
  // becomes -25536 and the wrap gives -36. finish_pixel then masks that to 220.
  const int32_t low = static_cast<int16_t>(static_cast<uint32_t>(std::abs(color)) & 0xFFFF);
  return (low - 1) % and_color + 1;
}

// True while boundary tracing is the active scan, unless the debugging value turns the fix off.
// The callers then replace colour 0 by 1, so that no computed pixel carries 0 in that scan.
bool boundary_fix(const ImageCalc& ic) {
  return ic.state.scan_mode_active == 'b' && run_settings.debug_flag != DEBUG_NO_BOUNDARY_FIX;
}

// Plots the finished pixel and runs the between-pixel key countdown.
int finish_pixel(const ImageCalc& ic, PixelWorker& wk, int32_t color) {
  // This comes before the mask below, so under boundary tracing a negative colour becomes 1 rather
  // than a masked value.
  if (color <= 0 && boundary_fix(ic)) color = 1;
  // Only the old 16-bit wrap can make a colour negative; keep it off -1, which means a key.
  if (color < 0) color &= 0xFF;
  wk.scan.plot_pixel(ic, wk.scan, wk.pixel.col, wk.pixel.row, color);
  OrbitState& o = wk.orbit;
  // The countdown is charged by iterations, not by pixels, so that costly pixels bring the next
  // poll sooner. Just the low 16 bits count, read as signed: 70000 charges 4464 and 40000 charges
  // 25536.
  const int charge = std::abs(static_cast<int>(static_cast<int16_t>(o.raw_iter & 0xFFFF)));
  int count = o.kbd_count - charge;
  if (count <= 0) {
    // The poll follows the plot, so when -1 is returned this pixel has already been drawn. The
    // countdown is then left as it was, and the next finished pixel starts from the same value.
    if (poll_stop(wk.scan)) return -1;
    count = ic.escape.kbd_reset;
  }
  o.kbd_count = static_cast<int16_t>(count);
  return color;
}

// ---------------------------------------------------------------------------------------------
// Decomposition

// The twelve constants: cos 45, cos 22.5, sin 22.5, cos 11.25, sin 11.25, cos 5.625,
// sin 5.625, tan 22.5, tan 11.25, tan 5.625, tan 2.8125, tan 1.40625.
constexpr double DECOMP_CONSTANTS[12] = {
    0.7071067811865475, 0.9238795325112867,  0.3826834323650898,  0.9807852804032304,
    0.1950903220161282, 0.9951847266721969,  0.0980171403295606,  0.414213562373095,
    0.198912367379658,  0.09849140335716425, 0.04912684976946725, 0.02454862210892544};
static_assert(sizeof DECOMP_CONSTANTS / sizeof DECOMP_CONSTANTS[0] == 12);

// The arithmetic that decompose works in, given to it as a type so that one template serves both
// number kinds. This one is plain floating point and holds no state.
struct FloatDecomp {
  using V = double;
  V k(int i) const { return DECOMP_CONSTANTS[i]; }
  V mul(V a, V b) const { return a * b; }
  static V add(V a, V b) { return a + b; }
  static V sub(V a, V b) { return a - b; }
  static V neg(V a) { return -a; }
};
// The fixed-point arithmetic for decompose. It refers to the worker's Arith, so it must not
// outlive the worker, and its products go through the same overflow-tracking multiplier as the
// orbit.
struct FixedDecomp {
  using V = int32_t;
  Arith& m;
  // The constant is scaled on each use because the scale belongs to the worker and is not known
  // when the table is compiled.
  V k(int i) const { return static_cast<int32_t>(DECOMP_CONSTANTS[i] * m.fixed.fixed_one_double); }
  V mul(V a, V b) const { return m.mul(a, b); }
  static V add(V a, V b) { return fixed_add(a, b); }
  static V sub(V a, V b) { return fixed_sub(a, b); }
  static V neg(V a) { return fixed_negate(a); }
};

// Turns the angle of the point x, y into a sector number in color_iter. Each comparison appends
// one bit while the point is folded towards the first octant, and the bits are decoded at the end.
// x and y are references and are changed on the way, so the caller's orbit point is not preserved.
template <class A>
void decompose(const ImageCalc& ic, PixelWorker& wk, const A& a, typename A::V& x,
               typename A::V& y) {
  using V = typename A::V;
  OrbitState& o = wk.orbit;
  const int16_t decomp = ic.desc.decomp[0];
  int32_t bits = 0;
  o.color_iter = 0;
  if (y < 0) {
    bits = 2;
    y = A::neg(y);
  }
  if (x < 0) {
    ++bits;
    x = A::neg(x);
  }
  // The sign bits number the quadrants 0, 1, 3, 2 going round from the first; this puts them in
  // the order 0, 1, 2, 3. The two-way decomposition below uses it.
  int32_t q = bits == 2 ? 3 : (bits == 3 ? 2 : bits);
  if (decomp >= 8) {
    bits <<= 1;
    if (y > x) {
      ++bits;
      std::swap(x, y);
    }
  }
  if (decomp >= 16) {
    bits <<= 1;
    if (a.mul(a.k(7), x) < y) ++bits;
    const V t = x;
    x = a.mul(A::add(t, y), a.k(0));
    y = a.mul(A::sub(t, y), a.k(0));
  }
  // Halving rotations: (tangent index, cosine index, sine index) for 32, 64 and 128.
  constexpr int ROTATIONS[3][3] = {{8, 1, 2}, {9, 3, 4}, {10, 5, 6}};
  for (int r = 0; r < 3; ++r) {
    if (decomp < (32 << r)) break;
    bits <<= 1;
    if (a.mul(a.k(ROTATIONS[r][0]), x) < y) ++bits;
    const V t = x;
    const V c = a.k(ROTATIONS[r][1]), s = a.k(ROTATIONS[r][2]);
    x = A::add(a.mul(t, c), a.mul(y, s));
    y = A::sub(a.mul(t, s), a.mul(y, c));
  }
  if (decomp >= 256) {
    bits <<= 1;
    if (a.mul(a.k(11), x) < y) ++bits;
  }
  // Folding mirrors the point, so the bits form a reflected code, and this loop turns it into a
  // plain count from the lowest bit up. For 8 sectors the point (1, -2) gives the bits 101: 1
  // after the first, then 7 - 1 = 6, the sector from 270 to 315 degrees.
  for (int i = 1; bits > 0; ++i, bits >>= 1)
    if (bits & 1) o.color_iter = ((int32_t{1} << i) - 1) - o.color_iter;
  if (decomp == 2) {
    // From release 1827 on, the two halves are y >= 0 and y < 0, moved up by one in a two-colour
    // image. Earlier images take the lowest bit of the quadrant number, which alternates from
    // quadrant to quadrant.
    if (ic.desc.image_release >= R_NEW_DE)
      o.color_iter = ((q & 2) ? 1 : 0) + (ic.state.num_colors == 2 ? 1 : 0);
    else
      o.color_iter &= 1;
  }
  // With colours to spare the sectors are numbered from 1, which leaves colour 0 out.
  if (decomp < ic.state.num_colors) ++o.color_iter;
}

// ---------------------------------------------------------------------------------------------
// The log table

void clear_log_state(ImageCalc& ic) {
  // An empty table together with log_calc false is what mapped_color takes as no mapping, so this
  // state must be set before a new choice is made. Shrinking asks for the old table's memory back,
  // which may be large.
  EscapeTimeState& e = ic.escape;
  e.log_table.clear();
  e.log_table.shrink_to_fit();
  e.log_calc = false;
  e.log_min = 0;
  e.log_factor = 0;
}

}  // namespace

// Chooses between no mapping, a table and the formula evaluated for each pixel. It can change the
// description's log_mode when memory runs out, and it must run again when max_iter, the log
// setting or the ranges change, since the table is sized by them.
void prepare_log_tables(ImageCalc& ic) {
  EscapeTimeState& e = ic.escape;
  ImageDescription& d = ic.desc;
  clear_log_state(ic);
  const int32_t m = d.max_iter;
  const bool ranges = !d.ranges.empty();
  e.log_table_size = m;
  if (d.log_map != 0 && ((m > 32767 && d.image_release > R_LOG_TABLE) || d.log_mode == 1)) {
    e.log_calc = true;
    // The table is still empty here, so setup_log_table just works out log_min and log_factor for
    // log_lookup and returns before filling anything.
    setup_log_table(ic);
  } else if (d.log_map != 0 && ((m > 32767 && d.image_release <= R_LOG_TABLE) || d.log_mode == 2)) {
    // The table then ends at 32767, and log_lookup sends higher counts to its last entry.
    e.log_table_size = 32767;
  } else if (ranges && m >= 32767) {
    // One less than for the log table: build_ranges_table keeps the next free entry in 16 bits,
    // and 32766 + 1 still fits there.
    e.log_table_size = 32766;
  }
  if ((d.log_map == 0 && !ranges) || e.log_calc) return;
  // A negative size, from a negative iteration limit, takes the same way out as a failed
  // allocation.
  bool have = e.log_table_size >= 0;
  if (have) {
    try {
      // One entry more than the size, because the count max_iter itself is looked up as well.
      e.log_table.assign(static_cast<size_t>(e.log_table_size) + 1, 0);
    } catch (const std::bad_alloc&) {
      have = false;
    }
  }
  if (have) {
    if (ranges)
      build_ranges_table(ic);
    else
      setup_log_table(ic);
    return;
  }
  e.log_table.clear();
  // Ranges have no formula to fall back on, and log_mode 2 asks for a table, so these images go on
  // with no mapping table at all.
  if (ranges || d.log_mode == 2) {
    stop_message(0, "Insufficient memory for logmap/ranges with this maxiter");
    return;
  }
  stop_message(0, "Insufficient memory for logTable, using on-the-fly routine");
  // The mode is written to the description because setup_log_table computes the factors of an
  // image up to release 1920 just when log_mode is 1.
  d.log_mode = 1;
  e.log_calc = true;
  setup_log_table(ic);
}

namespace {

// The table of images up to release 1920, built in single precision.
void build_old_log_table(ImageCalc& ic) {
  EscapeTimeState& e = ic.escape;
  const ImageDescription& d = ic.desc;
  const int32_t size = e.log_table_size;
  const int colors = ic.state.num_colors;
  std::vector<uint8_t>& t = e.log_table;
  const bool square_root = d.log_map <= -2;
  int64_t lm = 0;
  if (square_root)
    lm = -int64_t{d.log_map};
  else if (d.log_map > 1)
    lm = d.log_map;
  // Keeping the start below the size leaves a span of at least 1 for the logarithm or the square
  // root, provided that the size is positive.
  lm = std::max<int64_t>(std::min<int64_t>(lm, size - 1), 0);
  e.log_min = static_cast<uint32_t>(lm);
  // The first colour that the curve hands out. Colour 1 is already taken when the counts up to lm
  // share it, so the curve then begins at 2.
  const int k = square_root ? 2 : (lm != 0 ? 2 : 1);
  const float span = static_cast<float>(size - lm);
  const float step = square_root ? std::sqrt(span) / static_cast<float>(colors - 2)
                                 : std::log(span) / static_cast<float>(colors - k);
  int64_t p = 1;
  auto fill = [&](int64_t from, int64_t to, int value) {
    for (int64_t i = from; i <= to && i <= size; ++i)
      t[static_cast<size_t>(i)] = static_cast<uint8_t>(value);
  };
  if (lm >= 1) {
    fill(1, lm, 1);
    p = lm + 1;
  }
  for (int i = k; i < colors; ++i) {
    const float g = static_cast<float>(i) * step;
    const float f = square_root ? g * g : std::exp(g);
    // Beyond about 4e18 the conversion to a 64-bit integer would be undefined, so such a value is
    // replaced by 2^62, which lies past any table size and is cut to it below.
    int64_t limit =
        lm + (std::isfinite(f) && f < 4.0e18f ? static_cast<int64_t>(f) : int64_t{1} << 62);
    // The last colour takes the rest of the table, so rounding in single precision cannot leave
    // entries at the end unfilled.
    if (limit > size || i == colors - 1) limit = size;
    // A colour whose limit does not reach past the last filled entry is passed over. With size
    // 150, 16 colours and log_map 1, colours 1 and 2 both end at entry 1, so entry 2 gets colour
    // 3.
    if (limit >= p) {
      fill(p, limit, i);
      p = limit + 1;
    }
  }
  t[0] = 0;
  if (d.log_map == -1) return;
  // Closes the gaps left by passed-over colours, letting each entry exceed its neighbour by at
  // most 1: in that example entry 2 falls from 3 to 2, and entry 3 from 4 to 3. It works upwards
  // on values already lowered. A log_map of -1 keeps the gaps.
  for (int64_t i = 1; i < size; ++i)
    if (t[static_cast<size_t>(i)] > t[static_cast<size_t>(i - 1)])
      t[static_cast<size_t>(i)] = static_cast<uint8_t>(t[static_cast<size_t>(i - 1)] + 1);
}

// ---------------------------------------------------------------------------------------------
// The standard routine

// One pixel of the standard routine: the start, the iteration loop and the colourings that
// follow it. The members are what the loop tracks for the colourings; the per-iteration steps
// are inline so the loop stays one tight body.
template <bool FIXED>
class StandardPixel {
 public:
  // The initialisers run in the order of the member declarations below. proximity_fixed reads d
  // and one, and dist_est reads s, so those members must stay declared before them.
  StandardPixel(const ImageCalc& calc, PixelWorker& worker)
      : ic(calc),
        wk(worker),
        o(worker.orbit),
        d(calc.desc),
        s(calc.state),
        e(calc.escape),
        m(worker.math),
        inside(calc.desc.inside),
        release(calc.desc.image_release),
        one(worker.math.fixed.fixed_one),
        proximity_fixed(saturate_to_int32(one * d.proximity)),
        max_iter(d.max_iter),
        dist_est(s.dist_est_active != 0),
        step(calc.hooks.orbit_step),
        run(calc.hooks.orbit_run) {}

  // Sets the orbit and the tracking up for a new pixel.
  void start() {
    // Images after release 1824 need no more than the trail's points, so the limit is lowered for
    // this pixel. The member is changed, not the description.
    if (inside == INSIDE_STARTRAIL && release > R_STARTRAIL_16) max_iter = 16;
    o.max_iter = max_iter;
    // old_iter is the count after which periodicity checking begins, and INT32_MAX turns it off.
    // When none of these branches applies, the value color() left for the pixel before is used:
    // its count plus 10 after an escape, or 0 after an inside point.
    if (s.periodicity_active == 0 || inside == INSIDE_ZMAG || inside == INSIDE_STARTRAIL)
      o.old_iter = INT32_MAX;
    else if (inside == INSIDE_PERIOD)
      o.old_iter = (max_iter / 5) * 4;
    else if (wk.pixel.periodicity_reset)
      o.old_iter = 255;
    o.old_iter = std::max(o.old_iter, s.first_saved_mask);
    wk.pixel.periodicity_reset = false;
    if (d.init_orbit_mode == 1) {
      saved = {d.init_orbit.re, d.init_orbit.im};
      saved_fixed = {s.init_orbit_fixed[0], s.init_orbit_fixed[1]};
    }
    // Set again for each pixel, because the old distance estimator raises the worker's copy while
    // it runs.
    o.escape_limit = e.escape_limit;
    if (dist_est) {
      deriv = {1, 0};
      o.magnitude = 0;
    }
    wk.orbit_points.count = 0;
    o.color_iter = e.color_iter_start;
    saved_mask = inside == INSIDE_PERIOD ? 16 : s.first_saved_mask;
    if (inside == INSIDE_BOF60 || inside == INSIDE_BOF61) {
      o.magnitude = 0;
      o.magnitude_fixed = 0;
      min_orbit = 100000.0;
    }
    // Cleared before the pixel's own setup runs, so that an overflow raised by that setup is not
    // wiped out here.
    m.clear_overflow();
    ic.hooks.per_pixel_init(ic, wk);
  }

  // Iterates until the orbit escapes, is caught or runs out; false when a key interrupted.
  bool iterate() {
    // The count goes up before the step, so an orbit that ends carries the number of its last
    // step. Starting from 0 with a limit of 150, the steps are 1 to 149 and an orbit that runs out
    // is left at 150, which color() takes as inside.
    for (;;) {
      if (run != nullptr && o.color_iter < o.old_iter && plain_loop() && run_steps()) return true;
      if (++o.color_iter >= max_iter) return true;
      // A stop here leaves the pixel unfinished: standard_pixel_impl returns -1 without plotting
      // it, so the scan must compute it again.
      if (o.color_iter % KEY_INTERVAL == 0 && stop_requested(wk.scan)) return false;
      if (dist_est) {
        if (distance_step_ends()) return true;
      } else {
        // The star trail ignores the bailout, since it needs its points even after the orbit has
        // left; overflow and the iteration limit still end it.
        if (step(ic, wk) != 0 && inside != INSIDE_STARTRAIL) return true;
        if (m.overflowed()) return true;
      }
      if (wk.scan.orbit_display) show_orbit_point();
      // These colourings must see each point in turn, which is why plain_loop keeps the ones that
      // record something out of the batched steps.
      if (inside < INSIDE_MAXITER && inside_tracking_ends()) return true;
      if (e.attractor_count > 0 && reached_attractor()) return true;
      if (o.color_iter > o.old_iter) check_periodicity();
    }
  }

  // The colour of the finished orbit, before the colour wrap. Each colouring has one call, so
  // the whole pixel stays one function and its record never leaves the registers' reach.
  int32_t color() {
    // An orbit caught by the epsilon cross goes straight to the inside colouring, although its
    // count is below the limit. raw_iter and old_iter then keep their earlier values.
    if (!epscross_hit) {
      if (wk.scan.orbit_display) erase_orbit_points(wk);
      o.raw_iter = o.color_iter;
      if (o.color_iter < max_iter) {
        // Neighbouring pixels tend to escape after similar counts, so the next pixel starts
        // checking a little beyond this one. After an inside point it starts as early as start()
        // allows.
        o.old_iter = o.color_iter + 10;
        // An orbit counted from -1 can escape at count 0; it is moved to 1 so that it is not
        // coloured 0.
        if (o.color_iter == 0) o.color_iter = 1;
      } else {
        o.old_iter = 0;
      }
      if (s.potential_active) {
        const ComplexD z = new_as_double(wk, FIXED);
        // The bailout test may have left the magnitude in fixed point, so it is worked out afresh
        // for the potential.
        o.magnitude = z.x * z.x + z.y * z.y;
        o.color_iter = continuous_potential(ic, wk, o.magnitude, o.color_iter);
        return mapped_color();
      }
      if (o.color_iter < max_iter) {
        // An empty result comes from the distance estimator for a point close to the set, and
        // control then falls through to the inside colouring.
        if (const std::optional<int32_t> color = outside_color()) return *color;
      }
    }
    return inside_color();
  }

 private:
  // One step with the derivative of the distance estimator; true when the loop ends.
  bool distance_step_ends() {
    const ComplexD z = o.orbit_old;
    // The derivative of z^2 is 2 z z', and it needs z as it was before the step, so this must come
    // before step(). The Mandelbrot form adds 1 because c itself varies from pixel to pixel.
    deriv = {2 * (deriv.x * z.x - deriv.y * z.y), 2 * (deriv.x * z.y + deriv.y * z.x)};
    if (e.de_mandel_form) deriv.x += 1;
    if (e.old_distest_mode) {
      // The old mode compares the squared length and later images the larger part. dist_est_setup
      // prepares de_too_big on the matching scale, so the two must be changed together.
      if (deriv.x * deriv.x + deriv.y * deriv.y > e.de_too_big) return true;
    } else if (release > R_WRAP_32) {
      if (std::max(std::fabs(deriv.x), std::fabs(deriv.y)) > e.de_too_big) return true;
    }
    int escaped = step(ic, wk);
    if (escaped == 0 && m.overflowed() && release > R_DE_OVERFLOW) escaped = 1;
    if (escaped) {
      if (!e.old_distest_mode) return true;
      // The old mode notes where the orbit first escaped, then raises the limit and goes on, so
      // that the distance comes from a point further out. outside_color later returns to the noted
      // count and point.
      if (de_iter < 0) {
        de_iter = o.color_iter;
        de_new = o.orbit_new;
      }
      if (o.escape_limit >= DE_ESCAPE) return true;
      o.escape_limit = DE_ESCAPE;
      if (o.magnitude >= DE_ESCAPE || o.magnitude == 0) return true;
    }
    // A bailout test that reports an escape does not move orbit_old on, so the orbit could not
    // continue past its first escape without this copy.
    o.orbit_old = o.orbit_new;
    return false;
  }

  // Whether the loop does nothing between steps but count them, look for a key now and then
  // and check periodicity from old_iter on; the step's own loop may then run them.
  bool plain_loop() const {
    return !dist_est && !wk.scan.orbit_display && e.attractor_count == 0 &&
           inside != INSIDE_STARTRAIL && inside != INSIDE_EPSCROSS && inside != INSIDE_FMOD &&
           inside != INSIDE_BOF60 && inside != INSIDE_BOF61;
  }

  // The steps before the next thing the loop does besides stepping (the last iteration, a key
  // check, the first periodicity check, so none once checking has begun) through the step's
  // own loop; true when one ended the orbit. The loop then goes on with the iteration it
  // stopped before.
  bool run_steps() {
    // end is the iteration that the batch stops before. From count 0 with old_iter 255 and a limit
    // of 1000, the next key check is at 2048, so end is 256, where the loop resumes and begins
    // checking.
    const int64_t n = o.color_iter;
    // A count of -1 has a negative remainder, which makes the next key check 0; the test below
    // then leaves that iteration to the loop.
    const int64_t next_key = n - n % KEY_INTERVAL + (n % KEY_INTERVAL < 0 ? 0 : KEY_INTERVAL);
    const int64_t end = std::min({int64_t{max_iter}, next_key, int64_t{o.old_iter} + 1});
    if (end <= n + 1) return false;
    return run(ic, wk, static_cast<int32_t>(end)) != 0;
  }

  void show_orbit_point() {
    if (FIXED)
      plot_orbit_fixed(ic, wk, o.orbit_new_fixed.x, o.orbit_new_fixed.y, -1);
    else
      draw_orbit_point(ic, wk, o.orbit_new.x, o.orbit_new.y, -1);
  }

  // What the inside colourings record along the orbit; true when the loop ends.
  bool inside_tracking_ends() {
    if (inside == INSIDE_STARTRAIL) {
      if (o.color_iter > 0 && o.color_iter < 16) record_star_trail();
      return false;
    }
    if (inside == INSIDE_EPSCROSS) return crossed_axis();
    if (inside == INSIDE_FMOD || inside == INSIDE_BOF60 || inside == INSIDE_BOF61)
      track_magnitude();
    return false;
  }

  void record_star_trail() {
    if (FIXED) o.orbit_new = new_as_double(wk, true);
    if (release > R_STARTRAIL_16) {
      // Parts cut to the single-precision limit have squares near 1e77, well inside double range,
      // so an orbit that has escaped can go on without turning infinite.
      constexpr double LIMIT = 3.4028234663852886e38;
      o.orbit_new.x = std::clamp(o.orbit_new.x, -LIMIT, LIMIT);
      o.orbit_new.y = std::clamp(o.orbit_new.y, -LIMIT, LIMIT);
      o.temp_sqr_x = o.orbit_new.x * o.orbit_new.x;
      o.temp_sqr_y = o.orbit_new.y * o.orbit_new.y;
      o.magnitude = o.temp_sqr_x + o.temp_sqr_y;
      // The bailout test does not move orbit_old on after an escape; this keeps the trail going
      // from the clamped point.
      o.orbit_old = o.orbit_new;
    }
    const int and_color = std::max(s.num_colors - 1, 1);
    // Count 1 goes to slot 0 and count 15 to slot 14 when there are at least 16 colours; fewer
    // colours make the slots repeat. The small addend keeps an x of exactly 0 from dividing by
    // zero.
    star_trail[(o.color_iter - 1) % and_color % 16] = o.orbit_new.y / (o.orbit_new.x + 1e-06);
  }

  // The epsilon cross: true when the orbit came within the proximity of an axis.
  bool crossed_axis() {
    const double p = std::fabs(d.proximity);
    // A negative proximity uses its size for the test but makes hooper negative. inside_color has
    // no case for that, so the point keeps its iteration count as colour.
    const int sign = d.proximity > 0 ? 1 : -1;
    bool near_y_axis, near_x_axis;
    if (FIXED) {
      const uint32_t pf = fixed_magnitude(proximity_fixed);
      near_y_axis = fixed_magnitude(o.orbit_new_fixed.x) < pf;
      near_x_axis = fixed_magnitude(o.orbit_new_fixed.y) < pf;
    } else {
      near_y_axis = std::fabs(o.orbit_new.x) < p;
      near_x_axis = std::fabs(o.orbit_new.y) < p;
    }
    if (near_y_axis)
      hooper = sign;
    else if (near_x_axis)
      hooper = 2 * sign;
    else
      return false;
    epscross_hit = true;
    return true;
  }

  // The closest approach (fmod) and the smallest magnitude (bof60, bof61).
  void track_magnitude() {
    double mag;
    if (FIXED) {
      // With old_bof, a magnitude that the bailout test left behind is used as it stands and
      // computed just when it is zero. Otherwise it is computed at every step, since another
      // bailout test may not leave this value.
      if (o.magnitude_fixed == 0 || !e.old_bof)
        o.magnitude_fixed = fixed_add(m.mul(o.orbit_new_fixed.x, o.orbit_new_fixed.x),
                                      m.mul(o.orbit_new_fixed.y, o.orbit_new_fixed.y));
      mag = o.magnitude_fixed * m.fixed.fixed_one_recip;
    } else {
      if (o.magnitude == 0 || !e.old_bof)
        o.magnitude = o.orbit_new.x * o.orbit_new.x + o.orbit_new.y * o.orbit_new.y;
      mag = o.magnitude;
    }
    if (inside == INSIDE_FMOD) {
      if (FIXED) {
        // Each later magnitude within the proximity replaces the earlier one, even when it is
        // larger.
        if (o.magnitude_fixed < proximity_fixed) closest_fixed = o.magnitude_fixed;
      } else if (mag < d.proximity) {
        closest = mag;
      }
    } else if (mag < min_orbit) {
      min_orbit = mag;
      min_index = o.color_iter + 1;
    }
  }

  // True when the orbit came within the radius of a finite attractor.
  bool reached_attractor() {
    for (int i = 0; i < e.attractor_count; ++i) {
      const Attractor& a = e.attractors[i];
      bool hit;
      if (FIXED) {
        const int32_t dx = fixed_sub(o.orbit_new_fixed.x, a.value_fixed.x);
        const int32_t dy = fixed_sub(o.orbit_new_fixed.y, a.value_fixed.y);
        const int32_t dx2 = m.mul(dx, dx), dy2 = m.mul(dy, dy);
        const int32_t r = e.attractor_radius_fixed;
        // Each square is tested before the sum, and the sum is made in 64 bits, so two large
        // squares cannot wrap round to a small total.
        hit = dx2 < r && dy2 < r && int64_t{dx2} + dy2 < r;
      } else {
        const double dx = o.orbit_new.x - a.value.x, dy = o.orbit_new.y - a.value.y;
        const double r = e.attractor_radius;
        hit = dx * dx < r && dy * dy < r && dx * dx + dy * dy < r;
      }
      if (hit) {
        attracted = true;
        // A negative setting colours by the phase in which the orbit arrived: count 100 with
        // period 3 gives 2. In either case the count stays below the limit, so the point goes
        // through outside_color.
        if (d.finite_attractor < 0) o.color_iter = o.color_iter % a.period + 1;
        return true;
      }
    }
    return false;
  }

  // Periodicity checking: saves the orbit now and then and ends the orbit when it comes back.
  void check_periodicity() {
    // The orbit is saved when the count has no bit in common with the mask. With mask 9, count 256
    // is a save, while 257 shares the lowest bit and is compared instead.
    if ((o.color_iter & saved_mask) == 0) {
      saved_iter = o.color_iter;
      if (ic.hooks.arb_save_orbit != nullptr)
        ic.hooks.arb_save_orbit(ic, wk);
      else if (FIXED)
        saved_fixed = o.orbit_new_fixed;
      else
        saved = o.orbit_new;
      // The countdown starts at 1, so the first save already widens the mask, say from 9 to 19,
      // and each later widening takes saved_interval saves. Saves thus grow rarer, which lets
      // longer cycles return before their reference point is replaced.
      if (--saved_countdown == 0) {
        saved_mask = 2 * saved_mask + 1;
        saved_countdown = s.saved_interval;
      }
      // The point just saved must not be compared with itself, or every orbit would look periodic
      // at once.
      return;
    }
    bool close;
    if (ic.hooks.arb_orbit_returned != nullptr)
      close = ic.hooks.arb_orbit_returned(ic, wk);
    else if (FIXED)
      close = abs_diff(saved_fixed.x, o.orbit_new_fixed.x) <
                  static_cast<uint32_t>(s.close_enough_fixed) &&
              abs_diff(saved_fixed.y, o.orbit_new_fixed.y) <
                  static_cast<uint32_t>(s.close_enough_fixed);
    else
      close = std::fabs(saved.x - o.orbit_new.x) < s.close_enough &&
              std::fabs(saved.y - o.orbit_new.y) < s.close_enough;
    if (close) {
      caught = true;
      // The distance from the save to the first return, which the period colouring shows.
      cycle_len = o.color_iter - saved_iter;
      // One below the limit, so that the loop's next increment reaches it and the orbit ends as an
      // inside point.
      o.color_iter = max_iter - 1;
    }
  }

  // The outside colourings, the distance estimator, decomposition and biomorphs; none when the
  // distance estimator sends the point to the inside colouring.
  std::optional<int32_t> outside_color() {
    ComplexD z = new_as_double(wk, FIXED);
    const int16_t outside = d.outside;
    if (outside < OUTSIDE_ITER) {
      switch (outside) {
        case OUTSIDE_REAL:
          // The inner sum saturates as well, because an escaped part can itself be at the 32-bit
          // limit before the 7 is added.
          o.color_iter = add_saturated(o.color_iter, add_saturated(saturate_to_int32(z.x), 7));
          break;
        case OUTSIDE_IMAG:
          o.color_iter = add_saturated(o.color_iter, add_saturated(saturate_to_int32(z.y), 7));
          break;
        case OUTSIDE_MULT:
          if (z.y != 0) o.color_iter = saturate_to_int32(o.color_iter * z.x / z.y);
          break;
        case OUTSIDE_SUMM:
          o.color_iter = add_saturated(o.color_iter, saturate_to_int32(z.x + z.y));
          break;
        case OUTSIDE_ATAN:
          o.color_iter = saturate_to_int32(std::fabs(std::atan2(z.y, z.x) * DEG_PER_RAD));
          break;
        default:
          break;
      }
      // These colourings can leave the range of counts. What falls outside 1 to max_iter becomes 1
      // from release 1961 on, and 0 in earlier images.
      if (o.color_iter <= 0 || o.color_iter > max_iter)
        o.color_iter = release >= R_OUTSIDE_CLAMP ? 1 : 0;
    }
    if (dist_est) {
      const double t = z.x * z.x + z.y * z.y;
      double dist = 0;
      if (t != 0 && !m.overflowed()) {
        const double l = std::log(t);
        // This has the scale of a squared distance, as de_delta does, so no square root is needed
        // for the comparison. It stays 0 for a point at the origin or after an overflow, which
        // makes the point count as close.
        dist = t * l * l / (deriv.x * deriv.x + deriv.y * deriv.y);
      }
      if (dist < e.de_delta) {
        // For a point close to the set, a positive setting asks for the inside colouring, while a
        // negative one names the colour itself: -14 gives colour 14.
        if (s.dist_est_active > 0) return std::nullopt;
        // A value read from a file may be INT32_MIN; its negation saturates.
        return saturate_to_int32(-static_cast<int64_t>(s.dist_est_active));
      }
      if (s.num_colors == 2) return inside == 0 ? 1 : 0;
      if (s.dist_est_active > 1) return distance_color(dist);
      if (e.old_distest_mode) {
        // Back to the first escape, so that the colourings below see the count and point that the
        // orbit had before it was carried on for the distance.
        o.color_iter = de_iter;
        o.orbit_new = de_new;
        z = de_new;
      }
    }
    if (d.decomp[0] > 0) {
      decompose_angle(ic, wk);
    } else if (s.biomorph_active != -1) {
      const double limit = std::sqrt(e.escape_limit);
      bool small;
      if (FIXED) {
        const uint32_t lf = static_cast<uint32_t>(saturate_to_int32(limit * one));
        small =
            fixed_magnitude(o.orbit_new_fixed.x) < lf || fixed_magnitude(o.orbit_new_fixed.y) < lf;
      } else {
        // One small part is enough: with an escape limit of 4 the bound is 2, and an orbit that
        // left at 10 + i takes the biomorph colour.
        small = std::fabs(z.x) < limit || std::fabs(z.y) < limit;
      }
      if (small) o.color_iter = s.biomorph_active;
    }
    // A fixed outside colour comes last and so replaces the results of decomposition and
    // biomorphs. Points caught by an attractor are exempt and keep theirs.
    if (outside >= 0 && !attracted) return outside;
    return mapped_color();
  }

  // The distance estimator's colour by distance.
  int32_t distance_color(double dist) const {
    int32_t color;
    if (d.old_dem_colors)
      color = saturate_to_int32(std::sqrt(std::sqrt(dist) / e.de_width + 1));
    else if (e.old_distest_mode)
      color = saturate_to_int32(std::sqrt(dist / e.de_width + 1));
    else
      color = saturate_to_int32(dist / e.de_width + 1);
    // Clearing the sign bit keeps the colour from being negative, whatever the division by
    // de_width gave.
    return color & 0x7FFFFFFF;
  }

  // The inside colourings.
  int32_t inside_color() {
    const ComplexD z = new_as_double(wk, FIXED);
    // With a negative periodicity setting, caught orbits show as colour 7 ahead of any inside
    // colour, which makes the checking visible.
    if (s.periodicity_active < 0 && caught) return 7;
    if (inside >= 0) return inside;
    switch (inside) {
      case INSIDE_STARTRAIL: {
        o.color_iter = 0;
        for (int i = 1; i < 16; ++i)
          if (std::fabs(star_trail[0] - star_trail[i]) < 0.05) {
            o.color_iter = i;
            break;
          }
        break;
      }
      case INSIDE_PERIOD:
        o.color_iter = cycle_len > 0 ? cycle_len : max_iter;
        break;
      case INSIDE_EPSCROSS:
        // Hooper values of -1 and -2 match no branch and leave the iteration count in place.
        if (hooper == 1)
          o.color_iter = 2;
        else if (hooper == 2)
          o.color_iter = 6;
        else if (hooper == 0)
          o.color_iter = max_iter;
        if (wk.scan.orbit_display) erase_orbit_points(wk);
        break;
      case INSIDE_FMOD:
        // The last magnitude within the proximity is scaled to the number of colours: 0.005 of
        // 0.01 with 256 colours gives 128. The fixed form multiplies in 64 bits and must avoid
        // dividing by a proximity that scaled to 0.
        if (FIXED)
          o.color_iter =
              proximity_fixed == 0
                  ? 0
                  : static_cast<int32_t>(int64_t{s.num_colors} * closest_fixed / proximity_fixed);
        else
          o.color_iter = saturate_to_int32(s.num_colors * closest / d.proximity);
        break;
      case INSIDE_ATAN:
        o.color_iter = saturate_to_int32(std::fabs(std::atan2(z.y, z.x) * DEG_PER_RAD));
        break;
      case INSIDE_BOF60:
        o.color_iter = saturate_to_int32(std::sqrt(min_orbit) * 75);
        break;
      case INSIDE_BOF61:
        o.color_iter = min_index;
        break;
      case INSIDE_ZMAG:
        if (FIXED)
          o.color_iter =
              saturate_to_int32(o.magnitude_fixed * m.fixed.fixed_one_recip * (max_iter >> 1) + 1);
        else
          o.color_iter = saturate_to_int32((z.x * z.x + z.y * z.y) * (max_iter / 2) + 1);
        break;
      default:
        o.color_iter = max_iter;
        break;
    }
    return mapped_color();
  }

  // The iteration count through the log or ranges mapping.
  int32_t mapped_color() const {
    // log_calc is set when the mapping is computed for each value, in which case the table is
    // empty; either sign means that a mapping is in force.
    if (!e.log_table.empty() || e.log_calc) return log_lookup(ic, o.color_iter);
    return o.color_iter;
  }

  const ImageCalc& ic;
  PixelWorker& wk;
  OrbitState& o;
  const ImageDescription& d;
  const ImageState& s;
  const EscapeTimeState& e;
  Arith& m;
  const int16_t inside;
  const int16_t release;
  const int32_t one;
  const int32_t proximity_fixed;
  // Not constant like its neighbours, since start() lowers it for the star trail.
  int32_t max_iter;
  const bool dist_est;
  const OrbitStepFn step;
  const OrbitRunFn run;  // the step's own loop, if it has one

  int hooper = 0;      // the epsilon cross: 1 or -1 near the y axis, 2 or -2 near the x axis
  double closest = 0;  // fmod: the last magnitude within the proximity
  int32_t closest_fixed = 0;
  double min_orbit = 100000.0;  // bof60, bof61: the smallest magnitude and where it was
  int32_t min_index = 0;
  double star_trail[16] = {};
  ComplexD deriv{};      // the distance estimator's derivative
  int32_t de_iter = -1;  // the old distance estimator: where the orbit first escaped
  ComplexD de_new{};
  ComplexD saved{};  // periodicity checking: the saved orbit point, when and how often
  ComplexL saved_fixed{};
  int32_t saved_iter = 0;
  int32_t saved_mask = 0;
  int saved_countdown = 1;
  int32_t cycle_len = -1;
  bool caught = false;
  bool attracted = false;
  bool epscross_hit = false;
};

// A fresh object for each pixel resets the tracking members, while the worker's orbit carries
// old_iter and the key countdown from pixel to pixel.
template <bool FIXED>
int standard_pixel_impl(const ImageCalc& ic, PixelWorker& wk) {
  StandardPixel<FIXED> pixel(ic, wk);
  pixel.start();
  if (!pixel.iterate()) return -1;
  return finish_pixel(ic, wk, wrap_color(ic, pixel.color()));
}

}  // namespace

// ---------------------------------------------------------------------------------------------

int standard_pixel(const ImageCalc& ic, PixelWorker& wk) {
  if (ic.state.integer_math != 0) return standard_pixel_impl<true>(ic, wk);
  return standard_pixel_impl<false>(ic, wk);
}

// Puts the escape-time state back to its defaults for the image. It clears the distance
// estimator's fields and resets the escape limit, so dist_est_setup must come after it.
void prepare_escape_time(ImageCalc& ic) {
  EscapeTimeState& e = ic.escape;
  const ImageDescription& d = ic.desc;
  e.attractor_count = 0;
  e.attractor_radius_fixed = ic.fixed.fixed_one / 32768;
  e.escape_limit = ic.state.escape_limit;
  // The Julia types count from -1, so their first step is number 0.
  e.color_iter_start =
      (type_named(d.fractal_type, "julia") || type_named(d.fractal_type, "*julia")) ? -1 : 0;
  e.fast_julia_form = false;
  e.vector_unit = 0;
  e.de_delta = e.de_width = e.de_too_big = 0;
  e.de_mandel_form = e.old_distest_mode = false;
  prepare_log_tables(ic);
}

// Sets how often the orbit is saved. The mask comes from the number of digits in the limit, but
// from no less than 4: a limit of 150 gives interval 4 and mask 9, and 2000000 gives 6 and 13.
void set_periodicity_schedule(ImageCalc& ic) {
  ImageState& s = ic.state;
  if (s.old_bof_periodicity) {
    s.saved_interval = 1;
    s.first_saved_mask = 1;
    return;
  }
  int n = std::max(4, static_cast<int>(std::log10(std::max<int32_t>(ic.desc.max_iter, 1))));
  s.saved_interval = static_cast<int16_t>(n);
  s.first_saved_mask = 2 * n + 1;
}

// Works out the thresholds of the distance estimator from the size of a pixel in the plane. It
// returns at once when the estimator is off, which also protects the division by dist_est_active
// further down.
void dist_est_setup(ImageCalc& ic) {
  EscapeTimeState& e = ic.escape;
  ImageDescription& d = ic.desc;
  const ImageState& s = ic.state;
  if (s.dist_est_active == 0) return;
  double aspect, w, h;
  // A pseudo size stands in for the real one, so that the same image drawn at another resolution
  // keeps its line width.
  if (d.pseudo_x != 0 && d.pseudo_y != 0) {
    aspect = static_cast<double>(d.pseudo_y) / d.pseudo_x;
    w = d.pseudo_x - 1;
    h = d.pseudo_y - 1;
  } else {
    aspect = static_cast<double>(s.y_dots) / std::max<int>(s.x_dots, 1);
    w = s.x_dots - 1;
    h = s.y_dots - 1;
  }
  // An image one dot wide or high would otherwise divide by zero.
  w = std::max(w, 1.0);
  h = std::max(h, 1.0);
  const double dxx = (d.xmax - d.x3rd) / w, dyy = (d.ymax - d.y3rd) / h;
  const double dxx2 = (d.x3rd - d.xmin) / h, dyy2 = (d.y3rd - d.ymin) / w;
  e.old_distest_mode = d.image_release < R_NEW_DE;
  e.escape_limit = s.escape_limit;
  // With setting 1 and more than two colours the image's own limit is kept, because the outside is
  // then coloured by iteration count, which a higher limit would change.
  if (!(s.dist_est_active == 1 && s.num_colors != 2) && e.escape_limit < DE_ESCAPE)
    e.escape_limit = DE_ESCAPE;
  const FractalTypeSpec& row = engine_type(d.fractal_type);
  e.de_mandel_form = row.to_julia >= 0 || e.old_distest_mode ||
                     type_named(d.fractal_type, "formula") ||
                     type_named(d.fractal_type, "*formula");
  // The longer of the two pixel steps, squared; rotated and skewed images are covered by the terms
  // from the third corner.
  const double m = std::max(dxx * dxx + dyy2 * dyy2, dxx2 * dxx2 + dyy * dyy);
  if (d.dist_est_width == 0) d.dist_est_width = 1;
  const double width = d.dist_est_width;
  // A positive width is in hundredths of a pixel: 50 gives a quarter of m, half a pixel squared. A
  // negative one divides: -2 gives m / 40000, a two-hundredth of a pixel squared. The zero case
  // was replaced by 1 above.
  e.de_delta = width > 0 ? m * width * width * 0.0001 : m / (width * width * 10000.0);
  e.de_width =
      (aspect * std::sqrt((d.xmax - d.xmin) * (d.xmax - d.xmin) +
                          (d.x3rd - d.xmin) * (d.x3rd - d.xmin)) +
       std::sqrt((d.ymax - d.ymin) * (d.ymax - d.ymin) + (d.y3rd - d.ymin) * (d.y3rd - d.ymin))) /
      s.dist_est_active;
  const double t = std::max(e.escape_limit, DE_ESCAPE) + 3.0;
  const double l = std::log(t);
  // The old value is the square of the new one, since the old mode compares the squared length of
  // the derivative.
  e.de_too_big = e.old_distest_mode ? 4.0 * l * l * t * t / e.de_delta
                                    : 2.0 * std::fabs(t) * std::fabs(l) / std::sqrt(e.de_delta);
}

// Works out log_min and log_factor, then fills the table if one was allocated. The factor makes
// the curve reach the last colour at the table's size, so log_table_size must be set first, even
// when no table is used.
void setup_log_table(ImageCalc& ic) {
  EscapeTimeState& e = ic.escape;
  const ImageDescription& d = ic.desc;
  const int colors = ic.state.num_colors;
  const int64_t size = e.log_table_size;
  if (d.image_release > R_LOG_TABLE || d.log_mode == 1) {
    if (d.log_map > 0) {
      int64_t lm = d.log_map > 1 ? d.log_map : 0;
      lm = std::max<int64_t>(std::min<int64_t>(lm, size - 1), 0);
      e.log_min = static_cast<uint32_t>(lm);
      // Counts up to log_min share colour 1, which leaves one colour less for the curve.
      const int k = lm != 0 ? 2 : 1;
      e.log_factor = (colors - k) / std::log(static_cast<double>(size - lm));
    } else if (d.log_map == -1) {
      e.log_factor = (colors - 1) / std::log(static_cast<double>(size));
    } else if (d.log_map <= -2) {
      int64_t lm = -int64_t{d.log_map};
      lm = std::max<int64_t>(std::min<int64_t>(lm, size - 1), 0);
      e.log_min = static_cast<uint32_t>(lm);
      e.log_factor = (colors - 2) / std::sqrt(static_cast<double>(size - lm));
    }
  }
  if (e.log_calc || e.log_table.empty()) return;
  if (d.image_release > R_LOG_TABLE) {
    // While this is set log_lookup evaluates the formula; otherwise it would read back the table
    // that is being filled. It has to be cleared again afterwards, so that pixels use the table.
    e.log_calc = true;
    for (int64_t i = 0; i <= size; ++i)
      e.log_table[static_cast<size_t>(i)] =
          static_cast<uint8_t>(log_lookup(ic, static_cast<int32_t>(i)));
    e.log_calc = false;
    return;
  }
  build_old_log_table(ic);
}

// Fills the table from a list of upper bounds. With the list 10, 20, 150 and a size of 150, counts
// 0 to 10 get colour 0, 11 to 20 get 1, and the rest 2.
void build_ranges_table(ImageCalc& ic) {
  EscapeTimeState& e = ic.escape;
  const std::vector<int16_t>& list = ic.desc.ranges;
  std::vector<uint8_t>& t = e.log_table;
  const int16_t size = static_cast<int16_t>(std::min<int32_t>(e.log_table_size, 32767));
  if (t.empty()) return;
  int16_t c = 0;
  int16_t next = 0;
  size_t i = 0;
  while (i < list.size()) {
    int16_t stripe = 32767, flip = 0, count = 0;
    int16_t v = list[i++];
    // A negative entry announces a striped range, followed by the stripe width and the upper
    // bound: -1, 2, 50 alternates two colours every 2 counts up to 50.
    if (v < 0) {
      // A stripe pair needs its width and its threshold; a list cut short ends here.
      if (i + 1 >= list.size()) break;
      stripe = list[i];
      v = list[i + 1];
      i += 2;
    }
    // The last range runs to the end of the table whatever its bound says, so no entry beyond it
    // keeps the initial 0.
    if (v > size || i >= list.size()) v = size;
    if (next <= v) {
      for (int k = next; k <= v; ++k) {
        t[static_cast<size_t>(k)] = static_cast<uint8_t>(c + flip);
        if (++count >= stripe) {
          flip ^= 1;
          count = 0;
        }
      }
      next = static_cast<int16_t>(v + 1);
    }
    // The colour number advances even for a bound below the entries already filled. A striped
    // range has used two colours, so the number moves on twice.
    ++c;
    if (stripe != 32767) ++c;
  }
}

// Computes the level from the logarithm of the magnitude, halved once for each iteration, and
// scales it by the potential parameters. Besides returning the colour it stores colour and
// fraction when a potential output is present.
int16_t continuous_potential(const ImageCalc& ic, PixelWorker& wk, double magnitude,
                             int32_t iterations) {
  const ImageDescription& d = ic.desc;
  const int32_t max_iter = wk.orbit.max_iter;
  float pot;
  if (iterations < max_iter) {
    const int64_t n = int64_t{iterations} + 2;
    // The logarithm is positive just above magnitude 1, so smaller values are given a fixed level.
    if (n <= 0 || magnitude <= 1.0) {
      pot = 1.0f;
    } else {
      pot = std::log(static_cast<float>(magnitude));
      // A shift this long would leave nothing that single precision can hold, so the level goes
      // straight to 0, which is handled separately below.
      pot = n > 300 ? 0.0f : std::ldexp(pot, -static_cast<int>(n));
      if (pot < FLT_MIN) pot = 0;
    }
    if (pot > 0)
      pot = static_cast<float>(d.pot_params[0] - std::sqrt(pot) * d.pot_params[1]);
    else
      pot = static_cast<float>(d.pot_params[0] - 1);
    // Written as a negation so that a NaN also ends as 1.
    if (!(pot >= 1.0f)) pot = 1.0f;
  } else {
    pot = static_cast<float>(d.inside >= 0 ? d.inside : d.pot_params[0]);
  }
  // Eight bits of fraction are kept: a level of 100.5 becomes 25728, which splits into colour 100
  // and fraction 128.
  const int32_t v = saturate_to_int32(256.0 * pot);
  int32_t color = v >> 8;
  int32_t fraction = v & 255;
  if (color >= ic.state.num_colors) {
    // A level past the palette is held at the last colour with the fullest fraction, so the stored
    // 16-bit levels do not fall back there.
    color = ic.state.num_colors - 1;
    fraction = 255;
  }
  // 16-bit output: the colour and the fraction of the level go to the potential store.
  const ScanState& ss = wk.scan;
  if (ss.potential_output != nullptr && ss.screen != nullptr)
    write_potential(*ss.potential_output, *ss.screen, wk.pixel.col, wk.pixel.row, color, fraction);
  return static_cast<int16_t>(std::clamp<int32_t>(color, INT16_MIN, INT16_MAX));
}

void decompose_angle(const ImageCalc& ic, PixelWorker& wk) {
  OrbitState& o = wk.orbit;
  if (ic.state.integer_math != 0) {
    // The orbit point is passed by reference and comes back folded, so colourings that need the
    // real angle must read it beforehand.
    decompose(ic, wk, FixedDecomp{wk.math}, o.orbit_new_fixed.x, o.orbit_new_fixed.y);
    return;
  }
  decompose(ic, wk, FloatDecomp{}, o.orbit_new.x, o.orbit_new.y);
}

// Maps a count to a colour through the table, or by formula when there is none. setup_log_table
// calls it to fill the table, so both ways agree for images after release 1920.
int32_t log_lookup(const ImageCalc& ic, int32_t value) {
  const EscapeTimeState& e = ic.escape;
  const ImageDescription& d = ic.desc;
  if (d.log_map == 0 && d.ranges.empty()) return value;
  if (!e.log_table.empty() && !e.log_calc) {
    // Counts past the table's end, such as 40000 in a table that ends at 32767, take the last
    // entry, and negative ones the first.
    const int32_t i = std::clamp(value, 0, e.log_table_size);
    return e.log_table[static_cast<size_t>(i)];
  }
  const uint32_t u = static_cast<uint32_t>(value);
  if (d.log_map > 0) {
    if (u <= e.log_min) return 1;
    const double diff = static_cast<double>(u - e.log_min);
    // Near its start the logarithm climbs faster than one colour per count and would skip colours,
    // so counts map one to one until the curve falls below them. With 256 colours and size 10000,
    // count 100 stays 100, while 1000 gives 192. A diff of 1 divides by zero to infinity and goes
    // on to the formula, which gives 1.
    if (diff / std::log(diff) <= e.log_factor)
      return add_saturated(saturate_to_int32(diff), e.log_min != 0 ? 1 : 0);
    return saturate_to_int32(e.log_factor * std::log(diff)) + 1;
  }
  if (d.log_map == -1) {
    // The logarithm of 0 is avoided; count 0 shares colour 1 with count 1.
    if (value == 0) return 1;
    return saturate_to_int32(std::log(static_cast<double>(u)) * e.log_factor) + 1;
  }
  if (d.log_map <= -2) {
    if (u <= e.log_min) return 1;
    const double diff = static_cast<double>(u - e.log_min);
    // The same idea for the square root: diff is at most factor times its root as long as it is at
    // most the factor squared.
    if (std::trunc(e.log_factor * e.log_factor) >= diff)
      return add_saturated(saturate_to_int32(diff), 1);
    return saturate_to_int32(e.log_factor * std::sqrt(diff)) + 1;
  }
  return 0;
}

// ---------------------------------------------------------------------------------------------

namespace {

// Walks the border; false when a key stopped the walk.
bool walk_border(const ImageCalc& ic, PixelWorker& wk, int32_t& lowest) {
  ImageDescription& d = ic.desc;
  const ImageState& s = ic.state;
  ScanState& ss = wk.scan;
  const int w = s.x_dots, h = s.y_dots;
  struct Edge {
    int col0, row0, dcol, drow, length;
  };
  const Edge edges[4] = {
      {0, 0, 1, 0, w - 1}, {w - 1, 0, 0, 1, h - 1}, {0, 0, 0, 1, h - 1}, {0, h - 1, 1, 0, w - 1}};
  // Computed pixels are blanked again 32 pixels behind the current one, so a short trail runs
  // along the border.
  constexpr int TRAIL = 32;
  for (const Edge& edge : edges) {
    for (int t = 0; t < edge.length; ++t) {
      wk.pixel.col = edge.col0 + t * edge.dcol;
      wk.pixel.row = edge.row0 + t * edge.drow;
      if (ic.hooks.pixel_routine(ic, wk) == -1) return false;
      if (wk.orbit.raw_iter < lowest) {
        lowest = wk.orbit.raw_iter;
        // No later orbit needs to run beyond the lowest count found, so the limit shrinks as the
        // walk goes on. This changes the image's description; border_minimum puts the old limit
        // back.
        d.max_iter = std::max(lowest, 2);
      }
      if (t >= TRAIL)
        ss.plot_pixel(ic, ss, edge.col0 + (t - TRAIL) * edge.dcol,
                      edge.row0 + (t - TRAIL) * edge.drow, 0);
    }
    // Clears the end of the trail, which the loop above had not yet reached. An edge shorter than
    // the trail is cleared from its start.
    for (int t = std::max(edge.length - TRAIL, 0); t < edge.length; ++t)
      ss.plot_pixel(ic, ss, edge.col0 + t * edge.dcol, edge.row0 + t * edge.drow, 0);
  }
  return true;
}

}  // namespace

int32_t border_minimum(ImageCalc& ic, PixelWorker& wk) {
  int32_t lowest = INT32_MAX;
  const int32_t saved = ic.desc.max_iter;
  // The result is not used: after a key the lowest count so far is returned, or INT32_MAX when no
  // pixel was finished. The limit is restored in both cases.
  walk_border(ic, wk, lowest);
  ic.desc.max_iter = saved;
  return lowest;
}

// Iterates from the start point until the orbit has settled, then looks for its return within ten
// more steps and adds it to the list of attractors. It overwrites the worker's orbit, so it
// belongs before the scan.
void find_attractor(ImageCalc& ic, PixelWorker& wk, ComplexD start) {
  EscapeTimeState& e = ic.escape;
  ImageState& s = ic.state;
  const ImageDescription& d = ic.desc;
  if ((e.attractor_count == 0 && d.finite_attractor == 0) || e.attractor_count >= MAX_ATTRACTORS)
    return;
  const int16_t saved_periodicity = s.periodicity_active;
  // Switched off during the search, and put back at the end just when no attractor is known. Once
  // one is found, the pixels rely on the attractor test instead.
  s.periodicity_active = 0;
  const bool fixed = s.integer_math != 0;
  OrbitState& o = wk.orbit;
  Arith& m = wk.math;
  m.fixed = ic.fixed;  // the search runs before the scan hands the worker the image's scale
  o.orbit_old = start;
  // Steps take the squares of the old point as already computed, so they are prepared here as a
  // bailout test would leave them, in both arithmetics.
  o.temp_sqr_x = start.x * start.x;
  o.temp_sqr_y = start.y * start.y;
  o.orbit_old_fixed = {saturate_to_int32(start.x * m.fixed.fixed_one_double),
                       saturate_to_int32(start.y * m.fixed.fixed_one_double)};
  o.temp_sqr_x_fixed = m.mul(o.orbit_old_fixed.x, o.orbit_old_fixed.x);
  o.temp_sqr_y_fixed = m.mul(o.orbit_old_fixed.y, o.orbit_old_fixed.y);
  o.escape_limit = e.escape_limit;
  // Low iteration limits would stop the search before the orbit has settled, hence at least 500.
  const int32_t max_iter = std::max<int32_t>(d.max_iter, 500);
  o.max_iter = max_iter;
  const OrbitStepFn step = ic.hooks.orbit_step;
  o.color_iter = 0;
  m.clear_overflow();
  bool stopped = false;
  while (o.color_iter + 1 < max_iter) {
    ++o.color_iter;
    if (step(ic, wk) != 0 || m.overflowed()) {
      stopped = true;
      break;
    }
  }
  if (!stopped) {
    const ComplexD z = o.orbit_new;
    const ComplexL zf = o.orbit_new_fixed;
    // The number of steps until the orbit is back at the settled point is the period: a return
    // after the third step stores 3. Longer cycles than 10 are not recorded.
    for (int i = 1; i <= 10; ++i) {
      m.clear_overflow();
      if (step(ic, wk) != 0 || m.overflowed()) break;
      bool close;
      if (fixed)
        close = abs_diff(zf.x, o.orbit_new_fixed.x) < static_cast<uint32_t>(s.close_enough_fixed) &&
                abs_diff(zf.y, o.orbit_new_fixed.y) < static_cast<uint32_t>(s.close_enough_fixed);
      else
        close = std::fabs(z.x - o.orbit_new.x) < s.close_enough &&
                std::fabs(z.y - o.orbit_new.y) < s.close_enough;
      if (close) {
        Attractor& a = e.attractors[e.attractor_count++];
        a.value_fixed = o.orbit_new_fixed;
        a.value = fixed ? new_as_double(wk, true) : o.orbit_new;
        a.period = static_cast<int16_t>(i);
        break;
      }
    }
  }
  m.clear_overflow();
  if (e.attractor_count == 0) s.periodicity_active = saved_periodicity;
}

// ---------------------------------------------------------------------------------------------
// The fast Mandelbrot and Julia routines: the whole orbit of z^2 + c in one loop, with their
// own periodicity schedule (counted on the iterations still remaining) and key countdown.

namespace {

constexpr int16_t FAST_FIXED_KEY_RESET = 5000;
constexpr int16_t FAST_FLOAT_KEY_RESET = 3000;
constexpr int16_t FAST_ORBIT_KEY_RESET = 10;

// Before a pixel: the between-pixel countdown of the poll; false when the calculation stops.
bool fast_key_check(PixelWorker& wk, int16_t reset) {
  OrbitState& o = wk.orbit;
  // The fast routines poll before a pixel, not after it as finish_pixel does, so a stop leaves the
  // pixel uncomputed and the scan can resume there.
  if (o.kbd_count > 0) return true;
  if (poll_stop(wk.scan)) return false;
  o.kbd_count = wk.scan.orbit_display ? FAST_ORBIT_KEY_RESET : reset;
  return true;
}

// Where periodicity checking starts for this pixel (INT32_MAX: not at all).
int32_t fast_check_start(const ImageCalc& ic, PixelWorker& wk) {
  OrbitState& o = wk.orbit;
  if (wk.pixel.periodicity_reset) {
    o.old_iter = 250;
    wk.pixel.periodicity_reset = false;
  }
  // Otherwise the start depends on the pixel before: its count plus 10 after an escape, 0 after an
  // inside point.
  return ic.state.periodicity_active == 0 ? INT32_MAX : o.old_iter;
}

// The core's colour from its count; `caught` when a cycle stopped the orbit.
int32_t fast_core_color(const ImageCalc& ic, PixelWorker& wk, int32_t count, bool caught) {
  OrbitState& o = wk.orbit;
  const ImageDescription& d = ic.desc;
  const int32_t max_iter = d.max_iter;
  if (caught) count = max_iter;
  o.raw_iter = count;
  o.color_iter = count;
  // The extra 1 makes even a count of 0 use up some of the countdown, so the poll is reached in
  // any case.
  const int charge = std::abs(static_cast<int>(static_cast<int16_t>(count & 0xFFFF))) + 1;
  // Held at the 16-bit minimum because the countdown is stored in 16 bits and may already be low.
  o.kbd_count = static_cast<int16_t>(std::max(int{o.kbd_count} - charge, -32768));
  if (count >= max_iter) {
    o.old_iter = 0;
    if (caught && ic.state.periodicity_active < 0) return 7;
    return d.inside >= 0 ? d.inside : max_iter;
  }
  o.old_iter = count + 10;
  if (d.outside >= 0) return d.outside;
  return std::max(count, 1);
}

// The wrapper's mapping, wrap and boundary-tracing fix of the core's colour.
int32_t fast_final_color(const ImageCalc& ic, PixelWorker& wk, int32_t color, bool fixed) {
  const ImageDescription& d = ic.desc;
  const EscapeTimeState& e = ic.escape;
  const OrbitState& o = wk.orbit;
  // The fixed-point routine does not leave a floating magnitude in the orbit, so the potential is
  // computed just for the other one.
  if (!fixed && ic.state.potential_active)
    color = continuous_potential(ic, wk, o.magnitude, o.raw_iter);
  if ((!e.log_table.empty() || e.log_calc) &&
      (o.raw_iter < d.max_iter || (d.inside < 0 && color == d.max_iter)))
    color = log_lookup(ic, color);
  color = wrap_color(ic, color);
  if ((fixed ? color <= 0 : color == 0) && boundary_fix(ic)) color = 1;
  if (color < 0) color &= 0xFF;
  return color;
}

// The final colour, then the plot.
int fast_finish(const ImageCalc& ic, PixelWorker& wk, int32_t color, bool fixed) {
  color = fast_final_color(ic, wk, color, fixed);
  wk.scan.plot_pixel(ic, wk.scan, wk.pixel.col, wk.pixel.row, color);
  return color;
}

// The common colouring of the fast routines' counts, where the count alone decides the colour
// (no potential, no log or ranges table): what fast_core_color and fast_final_color do then,
// with the image's part of it read once for a run of points.
struct CountColouring {
  bool applies = false;
  bool fixed = false;
  bool periodic_seven = false;  // a caught cycle shows as colour 7
  bool boundary = false;        // boundary tracing's fix of colour 0
  int32_t max_iter = 0, inside = 0, outside = 0, colors = 0;
};

CountColouring count_colouring(const ImageCalc& ic, bool fixed) {
  CountColouring c;
  const EscapeTimeState& e = ic.escape;
  // A potential or a mapping needs more than the count; callers must then go through
  // fast_core_color and fast_final_color.
  c.applies = (fixed || !ic.state.potential_active) && e.log_table.empty() && !e.log_calc;
  c.fixed = fixed;
  c.periodic_seven = ic.state.periodicity_active < 0;
  c.boundary = boundary_fix(ic);
  c.max_iter = ic.desc.max_iter;
  c.inside = ic.desc.inside;
  c.outside = ic.desc.outside;
  c.colors = ic.state.num_colors;
  return c;
}

// The colour of a count under a CountColouring that applies; sets the periodicity start of the
// next pixel and charges the key countdown as fast_core_color does. `count` becomes the count
// kept in the orbit.
inline int32_t count_color(const ImageCalc& ic, const CountColouring& c, int32_t& count,
                           bool caught, int32_t& old_iter, int& kbd_count) {
  if (caught) count = c.max_iter;
  const int charge = std::abs(static_cast<int>(static_cast<int16_t>(count & 0xFFFF))) + 1;
  kbd_count = std::max(kbd_count - charge, -32768);
  int32_t color;
  if (count >= c.max_iter) {
    old_iter = 0;
    color = caught && c.periodic_seven ? 7 : (c.inside >= 0 ? c.inside : c.max_iter);
  } else {
    old_iter = count + 10;
    color = c.outside >= 0 ? c.outside : std::max(count, 1);
  }
  // wrap_color would return smaller values unchanged; testing first just saves the call for each
  // point.
  if (color >= c.colors) color = wrap_color(ic, color);
  if ((c.fixed ? color <= 0 : color == 0) && c.boundary) color = 1;
  if (color < 0) color &= 0xFF;
  return color;
}

// floor(a * b / 2^n) for |a|, |b| < 2^32 without overflow.
int64_t wide_multiply_shift(int64_t a, int64_t b, int n) {
  const uint64_t p = static_cast<uint64_t>(a < 0 ? -a : a) * static_cast<uint64_t>(b < 0 ? -b : b);
  // Opposite signs need the size rounded up to reach the floor: -3 times 1 shifted by 1 gives -(3
  // + 1) / 2 = -2, the floor of -1.5. This matches the plain right shift that later iterations
  // use.
  if ((a < 0) != (b < 0)) return -static_cast<int64_t>((p + ((uint64_t{1} << n) - 1)) >> n);
  return static_cast<int64_t>(p >> n);
}

}  // namespace

// Runs z^2 + c with 29 fraction bits in 64-bit integers. The count n begins at color_iter_start
// and is raised before each step; the orbit result and the colour are handed on through
// fast_core_color and fast_finish.
int fast_mandel_fixed_pixel(const ImageCalc& ic, PixelWorker& wk) {
  if (!fast_key_check(wk, FAST_FIXED_KEY_RESET)) return -1;
  const ImageState& s = ic.state;
  const EscapeTimeState& e = ic.escape;
  OrbitState& o = wk.orbit;
  const int32_t max_iter = ic.desc.max_iter;
  o.max_iter = max_iter;
  const int32_t px = pixel_x_fixed(ic, wk), py = pixel_y_fixed(ic, wk);
  int64_t cx, cy, x, y;
  if (e.fast_julia_form) {
    cx = s.param_fixed[0], cy = s.param_fixed[1];
    x = px, y = py;
  } else {
    cx = px, cy = py;
    // The sums are made in 64 bits, as pixel and parameter together may pass the 32-bit range.
    x = int64_t{px} + s.param_fixed[0], y = int64_t{py} + s.param_fixed[1];
  }
  constexpr int SHIFT = 29;
  constexpr int64_t LIMIT = 0x7FFFFFFF;      // 4.0 at 29 bits, saturated as the test has it
  constexpr int64_t TWO = int64_t{1} << 30;  // |x| >= 2 escapes whatever y is
  int64_t x2 = wide_multiply_shift(x, x, SHIFT), y2 = wide_multiply_shift(y, y, SHIFT);
  const int32_t check_start = fast_check_start(ic, wk);
  const uint32_t close = static_cast<uint32_t>(s.close_enough_fixed);
  int32_t mask = s.first_saved_mask;
  int countdown = 1;
  int32_t saved_x = 0, saved_y = 0;
  int32_t n = e.color_iter_start;
  bool caught = false, escaped = false;
  // One iteration; true when it escaped. The first product may be wide: z(0) is not yet known
  // to lie within the circle of radius 2.
  auto step = [&](bool first) {
    // The shift is one less than for the squares, which doubles the product.
    const int64_t xy = first ? wide_multiply_shift(x, y, SHIFT - 1) : (x * y) >> (SHIFT - 1);
    x = x2 - y2 + cx;
    y = xy + cy;
    // One unsigned comparison covers both ends, since a value below -2 wraps to a huge number.
    // Exactly -2 passes it, but its square is 2^31 and fails the magnitude test below.
    if (static_cast<uint64_t>(x + TWO) >= static_cast<uint64_t>(2 * TWO) ||
        static_cast<uint64_t>(y + TWO) >= static_cast<uint64_t>(2 * TWO))
      return true;
    x2 = (x * x) >> SHIFT;
    y2 = (y * y) >> SHIFT;
    return x2 + y2 >= LIMIT;
  };
  // Without periodicity checking up to its start, then with it.
  const int32_t plain_end = check_start >= max_iter ? max_iter : check_start + 1;
  if (++n < max_iter) {
    if (step(true)) {
      escaped = true;
    } else {
      while (++n < plain_end) {
        if ((n & 0x7FFF) == 0 && stop_requested(wk.scan)) return -1;
        if (step(false)) {
          escaped = true;
          break;
        }
      }
    }
  }
  // Here n is the number of an iteration not yet done, so the loop steps first and counts
  // afterwards.
  if (!escaped && n < max_iter) {
    for (;;) {
      if ((n & 0x7FFF) == 0 && stop_requested(wk.scan)) return -1;
      if (step(false)) break;
      // The schedule runs on the iterations still to go, unlike check_periodicity, which uses
      // those already done.
      if (((max_iter - n) & mask) == 0) {
        saved_x = static_cast<int32_t>(x);
        saved_y = static_cast<int32_t>(y);
        if (--countdown == 0) {
          mask = 2 * mask + 1;
          countdown = s.saved_interval;
        }
      } else if ((static_cast<uint32_t>(saved_x) ^ static_cast<uint32_t>(x)) <= close &&
                 (static_cast<uint32_t>(saved_y) ^ static_cast<uint32_t>(y)) <= close) {
        caught = true;
        break;
      }
      if (++n >= max_iter) break;
    }
  }
  // The point that escaped can lie outside 32 bits, so it is clamped before it is stored.
  o.orbit_new_fixed = {static_cast<int32_t>(std::clamp<int64_t>(x, INT32_MIN, INT32_MAX)),
                       static_cast<int32_t>(std::clamp<int64_t>(y, INT32_MIN, INT32_MAX))};
  return fast_finish(ic, wk, fast_core_color(ic, wk, n, caught), true);
}

int fast_mandel_float_pixel(const ImageCalc& ic, PixelWorker& wk) {
  if (!fast_key_check(wk, FAST_FLOAT_KEY_RESET)) return -1;
  const ImageState& s = ic.state;
  const EscapeTimeState& e = ic.escape;
  OrbitState& o = wk.orbit;
  const int32_t max_iter = ic.desc.max_iter;
  o.max_iter = max_iter;
  const double px = pixel_x(ic, wk), py = pixel_y(ic, wk);
  const ComplexValue p1 = s.orbit_param;
  double cx, cy, x, y;
  if (e.fast_julia_form) {
    cx = p1.re, cy = p1.im;
    x = px, y = py;
  } else {
    cx = px, cy = py;
    x = px + p1.re, y = py + p1.im;
  }
  const double limit = e.escape_limit;
  double x2 = x * x, y2 = y * y;
  const int32_t check_start = fast_check_start(ic, wk);
  const double close = s.close_enough;
  int32_t mask = s.first_saved_mask;
  int countdown = 1;
  double saved_x = 0, saved_y = 0;
  int32_t n = e.color_iter_start;
  bool caught = false, escaped = false;
  // y must be computed before x, because it needs the old x; x itself uses the squares kept from
  // the step before. The negated comparison lets a NaN count as escaped.
  auto step = [&] {
    y = 2 * x * y + cy;
    x = x2 - y2 + cx;
    x2 = x * x;
    y2 = y * y;
    return !(x2 + y2 < limit);
  };
  // Without periodicity checking up to its start, then with it.
  const int32_t plain_end = check_start >= max_iter ? max_iter : check_start + 1;
  while (++n < plain_end) {
    if (step()) {
      escaped = true;
      break;
    }
  }
  if (!escaped && n < max_iter) {
    for (;;) {
      if (step()) break;
      if (((max_iter - n) & mask) == 0) {
        saved_x = x;
        saved_y = y;
        if (--countdown == 0) {
          mask = 2 * mask + 1;
          countdown = s.saved_interval;
        }
      } else if (std::fabs(saved_x - x) <= close && std::fabs(saved_y - y) <= close) {
        caught = true;
        break;
      }
      if (++n >= max_iter) break;
    }
  }
  o.orbit_new = {x, y};
  // Left for continuous_potential, which fast_final_color calls with this magnitude.
  o.magnitude = x2 + y2;
  return fast_finish(ic, wk, fast_core_color(ic, wk, n, caught), false);
}

// ---------------------------------------------------------------------------------------------
// Lanes: points computed side by side by the fast routines' lane forms, and spans of a row
// computed through them (per pixel for the other routines).

namespace {

// Points handed to the lanes at once.
constexpr int LANE_CHUNK = 256;

bool lanes_stop(const void* context) {
  return stop_requested(*static_cast<const ScanState*>(context));
}

FastLaneParams lane_params(const ImageCalc& ic, PixelWorker& wk) {
  const ImageState& s = ic.state;
  FastLaneParams p;
  p.max_iter = ic.desc.max_iter;
  p.start = ic.escape.color_iter_start;
  p.periodicity = s.periodicity_active != 0;
  p.check_start = 250;  // every lane checks as after a periodicity reset
  p.first_mask = s.first_saved_mask;
  p.saved_interval = s.saved_interval;
  p.limit = ic.escape.escape_limit;
  p.close = s.close_enough;
  p.close_fixed = static_cast<uint32_t>(s.close_enough_fixed);
  p.stop = lanes_stop;
  // The context points into the worker, so the parameters are valid just as long as the worker is.
  p.stop_context = &wk.scan;
  return p;
}

// The raw results of a run of lane points, as the lane forms write them.
struct LaneRun {
  int32_t iter[LANE_CHUNK];
  uint8_t caught[LANE_CHUNK];
  double x[LANE_CHUNK], y[LANE_CHUNK], magnitude[LANE_CHUNK];  // floating point
  int64_t x_fixed[LANE_CHUNK], y_fixed[LANE_CHUNK];            // fixed point
  LaneResult result(int i, bool fixed) const {
    LaneResult r;
    r.iter = iter[i];
    r.caught = caught[i] != 0;
    if (fixed) {
      r.z_fixed = {static_cast<int32_t>(std::clamp<int64_t>(x_fixed[i], INT32_MIN, INT32_MAX)),
                   static_cast<int32_t>(std::clamp<int64_t>(y_fixed[i], INT32_MIN, INT32_MAX))};
    } else {
      r.z = {x[i], y[i]};
      r.magnitude = magnitude[i];
    }
    return r;
  }
};

// The plane points of a run of pixels named one by one.
struct ListedPoints {
  const ImageCalc& ic;
  const int *cols, *rows;
  void at(int i, double& x, double& y) const {
    x = pixel_x_at(ic, cols[i], rows[i]), y = pixel_y_at(ic, cols[i], rows[i]);
  }
  void at(int i, int32_t& x, int32_t& y) const {
    x = pixel_x_fixed_at(ic, cols[i], rows[i]), y = pixel_y_fixed_at(ic, cols[i], rows[i]);
  }
};

// The plane points of the columns first, first + 1, ... of `row`: from the coordinate tables,
// the row's entries read once and the columns' through pointers to the first.
class RowPoints {
 public:
  RowPoints(const ImageCalc& ic, int row, int first) : ic_(ic), row_(row), first_(first) {
    const ImageState& s = ic.state;
    grid_ = s.use_grid;
    if (!grid_) return;
    const auto r = static_cast<size_t>(row), c = static_cast<size_t>(first);
    // A table may be empty when the image does not use that arithmetic, so each pair is looked at
    // before its pointers are taken. at() must then be called for the kind that was filled.
    if (!s.dx0.empty()) {
      dx0_ = s.dx0.data() + c, dy1_ = s.dy1.data() + c;
      dx1_ = s.dx1[r], dy0_ = s.dy0[r];
    }
    if (!s.lx0.empty()) {
      lx0_ = s.lx0.data() + c, ly1_ = s.ly1.data() + c;
      lx1_ = s.lx1[r], ly0_ = s.ly0[r];
    }
  }
  void at(int i, double& x, double& y) const {
    if (!grid_) {
      x = pixel_x_at(ic_, first_ + i, row_), y = pixel_y_at(ic_, first_ + i, row_);
      return;
    }
    // Each coordinate is a column part plus a row part, so rotated and skewed images need no
    // special case.
    x = dx0_[i] + dx1_, y = dy0_ + dy1_[i];
  }
  void at(int i, int32_t& x, int32_t& y) const {
    if (!grid_) {
      x = pixel_x_fixed_at(ic_, first_ + i, row_), y = pixel_y_fixed_at(ic_, first_ + i, row_);
      return;
    }
    // Added as unsigned values so that a sum past 32 bits wraps instead of being undefined.
    x = static_cast<int32_t>(static_cast<uint32_t>(lx0_[i]) + static_cast<uint32_t>(lx1_));
    y = static_cast<int32_t>(static_cast<uint32_t>(ly0_) + static_cast<uint32_t>(ly1_[i]));
  }

 private:
  const ImageCalc& ic_;
  int row_, first_;
  bool grid_ = false;
  const double *dx0_ = nullptr, *dy1_ = nullptr;
  double dx1_ = 0, dy0_ = 0;
  const int32_t *lx0_ = nullptr, *ly1_ = nullptr;
  int32_t lx1_ = 0, ly0_ = 0;
};

template <class Points>
bool float_lanes(const ImageCalc& ic, PixelWorker& wk, VectorUnit unit, const Points& points,
                 int count, LaneRun& out) {
  const ImageState& s = ic.state;
  const bool julia = ic.escape.fast_julia_form;
  const ComplexValue p1 = s.orbit_param;
  const FastLaneParams p = lane_params(ic, wk);
  // The buffers hold one chunk, so count must not be above LANE_CHUNK; the callers cut their runs
  // to that.
  double cx[LANE_CHUNK], cy[LANE_CHUNK], x[LANE_CHUNK], y[LANE_CHUNK];
  for (int i = 0; i < count; ++i) {
    double px, py;
    points.at(i, px, py);
    if (julia) {
      cx[i] = p1.re, cy[i] = p1.im, x[i] = px, y[i] = py;
    } else {
      cx[i] = px, cy[i] = py, x[i] = px + p1.re, y[i] = py + p1.im;
    }
  }
  const FloatLanes l{count, cx, cy, x, y, out.iter, out.caught, out.x, out.y, out.magnitude};
  return run_float_lanes(unit, p, l);
}

// floor(a * a / 2^n) for |a| < 2^32: wide_multiply_shift of a square, which is never negative.
int64_t wide_square_shift(int64_t a, int n) {
  const uint64_t m = static_cast<uint64_t>(a < 0 ? -a : a);
  return static_cast<int64_t>((m * m) >> n);
}

template <class Points>
bool fixed_lanes(const ImageCalc& ic, PixelWorker& wk, VectorUnit unit, const Points& points,
                 int count, LaneRun& out) {
  const ImageState& s = ic.state;
  const bool julia = ic.escape.fast_julia_form;
  FastLaneParams p = lane_params(ic, wk);
  const int32_t first = p.start + 1;
  // The lanes take over after the first iteration, whose products may be wide.
  p.start = first;
  // With a limit that leaves no iteration to do, the points keep active at 0 and report the first
  // count, which is already at the limit.
  const bool iterate = first < p.max_iter;
  int64_t cx[LANE_CHUNK], cy[LANE_CHUNK], x[LANE_CHUNK], y[LANE_CHUNK], x2[LANE_CHUNK],
      y2[LANE_CHUNK];
  int32_t* iter = out.iter;
  uint8_t* caught = out.caught;
  int64_t *xo = out.x_fixed, *yo = out.y_fixed;
  uint8_t active[LANE_CHUNK];
  constexpr int SHIFT = 29;
  constexpr int64_t LIMIT = 0x7FFFFFFF;
  constexpr int64_t TWO = int64_t{1} << 30;
  const int64_t p0 = s.param_fixed[0], p1 = s.param_fixed[1];
  // Along a row the imaginary part mostly stays the same: its square is kept.
  int64_t last_b = 0, last_b2 = 0;
  for (int i = 0; i < count; ++i) {
    int32_t px, py;
    points.at(i, px, py);
    int64_t a, b, c, d;
    if (julia) {
      c = p0, d = p1, a = px, b = py;
    } else {
      c = px, d = py, a = int64_t{px} + p0, b = int64_t{py} + p1;
    }
    cx[i] = c, cy[i] = d;
    int64_t a2 = wide_square_shift(a, SHIFT);
    // b is the imaginary part of the start; the first point has no predecessor and has to compute
    // its square.
    if (i == 0 || b != last_b) last_b = b, last_b2 = wide_square_shift(b, SHIFT);
    int64_t b2 = last_b2;
    caught[i] = 0;
    active[i] = 0;
    iter[i] = first;
    if (iterate) {
      const int64_t ab = wide_multiply_shift(a, b, SHIFT - 1);
      a = a2 - b2 + c;
      b = ab + d;
      bool escaped = static_cast<uint64_t>(a + TWO) >= static_cast<uint64_t>(2 * TWO) ||
                     static_cast<uint64_t>(b + TWO) >= static_cast<uint64_t>(2 * TWO);
      if (!escaped) {
        a2 = (a * a) >> SHIFT;
        b2 = (b * b) >> SHIFT;
        escaped = a2 + b2 >= LIMIT;
      }
      active[i] = escaped ? 0 : 1;
    }
    // The point goes to the output as well as to the lanes' input, so one that escaped in this
    // first iteration already has its result in place.
    x[i] = xo[i] = a, y[i] = yo[i] = b, x2[i] = a2, y2[i] = b2;
  }
  const FixedLanes l{count, cx, cy, x, y, x2, y2, active, iter, caught, xo, yo};
  return run_fixed_lanes(unit, p, l);
}

template <class Points>
bool lanes_of(const ImageCalc& ic, PixelWorker& wk, const Points& points, int count, LaneRun& out) {
  const auto unit = static_cast<VectorUnit>(ic.escape.vector_unit);
  // The pixel routine in the hooks decides the arithmetic; anything but the fixed routine is taken
  // as floating point, so lanes_in_use must hold before this is called.
  return ic.hooks.pixel_routine == fast_mandel_fixed_pixel
             ? fixed_lanes(ic, wk, unit, points, count, out)
             : float_lanes(ic, wk, unit, points, count, out);
}

// Places a lane point's orbit result in the worker, as the pixel routine leaves it.
void place_lane_result(const ImageCalc& ic, PixelWorker& wk, bool fixed, const LaneResult& r) {
  OrbitState& o = wk.orbit;
  o.max_iter = ic.desc.max_iter;
  if (fixed) {
    o.orbit_new_fixed = r.z_fixed;
  } else {
    o.orbit_new = r.z;
    o.magnitude = r.magnitude;
  }
}

}  // namespace

bool lanes_in_use(const ImageCalc& ic) {
  const PixelRoutineFn routine = ic.hooks.pixel_routine;
  return static_cast<VectorUnit>(ic.escape.vector_unit) != VectorUnit::None &&
         (routine == fast_mandel_float_pixel || routine == fast_mandel_fixed_pixel);
}

bool compute_lanes(const ImageCalc& ic, PixelWorker& wk, const int* cols, const int* rows,
                   int count, LaneResult* out) {
  assert(lanes_in_use(ic) && "the pixel routine has no lane form in use");
  const bool fixed = ic.hooks.pixel_routine == fast_mandel_fixed_pixel;
  LaneRun run;
  // Long lists go through in chunks: 600 points run as 256, 256 and 88. When a key stops a chunk,
  // the results of the chunks before it are already in out.
  for (int first = 0; first < count; first += LANE_CHUNK) {
    const int n = std::min(LANE_CHUNK, count - first);
    // The worker stands at the run's last point, as after computing it alone.
    wk.pixel.col = cols[first + n - 1];
    wk.pixel.row = rows[first + n - 1];
    if (!lanes_of(ic, wk, ListedPoints{ic, cols + first, rows + first}, n, run)) return false;
    for (int i = 0; i < n; ++i) out[first + i] = run.result(i, fixed);
  }
  return true;
}

int finish_lanes_point(const ImageCalc& ic, PixelWorker& wk, int col, int row,
                       const LaneResult& r) {
  const bool fixed = ic.hooks.pixel_routine == fast_mandel_fixed_pixel;
  wk.pixel.col = col;
  wk.pixel.row = row;
  // Checked before the result is placed, so after -1 the same point can be finished again later.
  if (!fast_key_check(wk, fixed ? FAST_FIXED_KEY_RESET : FAST_FLOAT_KEY_RESET)) return -1;
  place_lane_result(ic, wk, fixed, r);
  wk.pixel.periodicity_reset = false;
  const CountColouring c = count_colouring(ic, fixed);
  // With a potential or a mapping the point takes the same path as in the pixel routine; the
  // shorter path below gives the same colour from the count alone.
  if (!c.applies) return fast_finish(ic, wk, fast_core_color(ic, wk, r.iter, r.caught), fixed);
  OrbitState& o = wk.orbit;
  int32_t count = r.iter, old_iter = 0;
  int kbd = o.kbd_count;
  const int32_t color = count_color(ic, c, count, r.caught, old_iter, kbd);
  o.raw_iter = o.color_iter = count;
  o.old_iter = old_iter;
  o.kbd_count = static_cast<int16_t>(kbd);
  wk.scan.plot_pixel(ic, wk.scan, col, row, color);
  return color;
}

namespace {

// The run's state carried from point to point: the key countdown and what the last point
// coloured leaves in the orbit.
struct RunState {
  int kbd;
  int32_t count, old_iter;
};

// Colours the points from `i` into `line` while the key countdown lasts: stops at n, before a
// point whose countdown has run out, or after a point whose colour is not a byte (`wide` is
// then that colour, else -1). Returns where it stopped.
int colour_row_points(const ImageCalc& ic, const CountColouring& c, const LaneRun& run, int i,
                      int n, RunState& state, uint8_t* line, int* colours, int32_t& wide) {
  // The state is worked on in a local copy and stored once at the end, whichever way the loop
  // stops.
  RunState st = state;
  wide = -1;
  for (; i < n && st.kbd > 0; ++i) {
    int32_t count = run.iter[i];
    const int32_t color = count_color(ic, c, count, run.caught[i] != 0, st.old_iter, st.kbd);
    st.count = count;
    if (colours != nullptr) colours[i] = color;
    // Leaves before i moves on, so the index returned is that of the wide point, whose colour is
    // already recorded.
    if (color > 0xFF) [[unlikely]] {
      wide = color;
      break;
    }
    line[i] = static_cast<uint8_t>(color);
  }
  state = st;
  return i;
}

// Colours a run of lane points of one row under the count colouring and plots them, a row
// segment at a time where the plot operation has a row form (written before every poll, so that
// the poll finds every pixel before it drawn), else pixel by pixel. Returns -1 when the poll
// before a pixel stops the calculation (wk.pixel.col is then that pixel), else 0.
int plot_counted_run(const ImageCalc& ic, PixelWorker& wk, const CountColouring& c, int row,
                     int first, int n, const LaneRun& run, int* colours) {
  ScanState& ss = wk.scan;
  PixelContext& p = wk.pixel;
  OrbitState& o = wk.orbit;
  const int16_t reset = c.fixed ? FAST_FIXED_KEY_RESET : FAST_FLOAT_KEY_RESET;
  uint8_t line[LANE_CHUNK];
  RunState st{o.kbd_count, o.raw_iter, o.old_iter};
  int segment = 0;  // the first pixel of the row segment not yet written
  auto rows_allowed = [&] {
    // The call with the empty range 0 to -1 draws nothing and asks whether the row form may be
    // used at present. The orbit display rules it out.
    return ss.plot_row != nullptr && !ss.orbit_display && ss.plot_row(ic, ss, row, 0, -1, nullptr);
  };
  bool by_rows = rows_allowed();
  auto write_segment = [&](int end) {
    if (by_rows && end > segment)
      ss.plot_row(ic, ss, row, first + segment, first + end - 1, line + segment);
    // The segment moves on even when nothing was written, since points plotted one by one need no
    // row write.
    segment = end;
  };
  // The worker as the pixel before `next` left it.
  auto write_back = [&](int next) {
    if (next == 0) return;
    place_lane_result(ic, wk, c.fixed, run.result(next - 1, c.fixed));
    o.raw_iter = o.color_iter = st.count;
    o.old_iter = st.old_iter;
    o.kbd_count = static_cast<int16_t>(st.kbd);
    p.col = first + next - 1;
    p.row = row;
    p.periodicity_reset = false;
  };
  int i = 0;
  while (i < n) {
    if (st.kbd <= 0) {
      // Before the poll the finished pixels are written and the worker is brought up to date, so
      // whatever the poll does sees the state that pixel-by-pixel work would show.
      write_segment(i);
      write_back(i);
      p.col = first + i;
      p.row = row;
      if (poll_stop(ss)) {
        // The pixel at which the poll stopped is counted too, as compute_span counts a pixel
        // before it runs the routine.
        wk.pixels_computed += i + 1;
        return -1;
      }
      st.kbd = ss.orbit_display ? FAST_ORBIT_KEY_RESET : reset;
      // The poll may have changed what is displayed, so the row form is asked about again.
      by_rows = rows_allowed();
    }
    int32_t color;
    if (by_rows) {
      i = colour_row_points(ic, c, run, i, n, st, line, colours, color);
      // No wide colour: either the run is complete or the countdown ran out, and the loop's own
      // tests deal with both.
      if (color < 0) continue;
    } else {
      int32_t count = run.iter[i];
      color = count_color(ic, c, count, run.caught[i] != 0, st.old_iter, st.kbd);
      st.count = count;
      if (colours != nullptr) colours[i] = color;
    }
    // With a wide colour at 40 and nothing written yet, 0 to 39 go out as a row, 40 is plotted
    // alone, and the next segment starts at 41.
    write_segment(i);
    ss.plot_pixel(ic, ss, first + i, row, color);
    segment = ++i;
  }
  wk.pixels_computed += n;
  write_segment(n);
  write_back(n);
  return 0;
}

}  // namespace

// Computes the pixels x0 to x1 of a row, through the lanes when they are in use and otherwise one
// at a time. Returns -1 on a stop with the worker standing at the pixel to resume from; colours
// may be null and else receives one value per column from x0.
int compute_span(const ImageCalc& ic, PixelWorker& wk, int row, int x0, int x1, int* colours) {
  PixelContext& p = wk.pixel;
  if (lanes_in_use(ic)) {
    const bool fixed = ic.hooks.pixel_routine == fast_mandel_fixed_pixel;
    const CountColouring c = count_colouring(ic, fixed);
    LaneRun run;
    for (int first = x0; first <= x1; first += LANE_CHUNK) {
      const int n = std::min(LANE_CHUNK, x1 - first + 1);
      // Poll before the lanes start, as the pixel routine does before each pixel.
      p.col = first;
      p.row = row;
      if (!fast_key_check(wk, fixed ? FAST_FIXED_KEY_RESET : FAST_FLOAT_KEY_RESET) ||
          !lanes_of(ic, wk, RowPoints{ic, row, first}, n, run)) {
        // A stop inside the lanes discards the whole chunk, none of which has been plotted, so the
        // work resumes at its first pixel.
        p.col = first;
        return -1;
      }
      int* out = colours != nullptr ? colours + (first - x0) : nullptr;
      if (c.applies) {
        if (plot_counted_run(ic, wk, c, row, first, n, run, out) == -1) return -1;
        continue;
      }
      for (int i = 0; i < n; ++i) {
        ++wk.pixels_computed;
        const int color = finish_lanes_point(ic, wk, first + i, row, run.result(i, fixed));
        if (color == -1) return -1;
        if (out != nullptr) out[i] = color;
      }
    }
    p.periodicity_reset = false;
    return 0;
  }
  const PixelRoutineFn routine = ic.hooks.pixel_routine;
  for (int col = x0; col <= x1; ++col) {
    p.col = col;
    p.row = row;
    // Counted before the routine runs, so a pixel that a key interrupts is included.
    ++wk.pixels_computed;
    const int c = routine(ic, wk);
    if (c == -1) return -1;
    p.periodicity_reset = false;
    if (colours != nullptr) colours[col - x0] = c;
  }
  return 0;
}

// ---------------------------------------------------------------------------------------------
// The popcorn scan: every pixel once, row by row, through the standard routine while the
// driver's plot draws nothing (the orbit steps plot their points); resumable by row.

namespace {
constexpr int POPCORN_RESUME_VERSION = 1;
}

int popcorn_scan(const ImageCalc& ic, PixelWorker& wk) {
  ScanState& ss = wk.scan;
  const ImageState& s = ic.state;
  int first_row = 0;
  if (ss.resuming && open_resume_data(ss) >= 0) {
    int16_t row = 0;
    read_resume_data(ss, {{2, &row}});
    close_resume_data(ss);
    // The stored row is limited to the image, so that a value outside it starts at the top or ends
    // the scan at once.
    first_row = std::clamp<int>(row, 0, s.y_dots);
  }
  for (int row = first_row; row < s.y_dots; ++row) {
    ss.cur_row = row;
    // Each row starts its periodicity checking afresh, so a resumed row does not depend on the one
    // above it.
    wk.pixel.periodicity_reset = true;
    for (int col = 0; col < s.x_dots; ++col) {
      wk.pixel.col = col;
      wk.pixel.row = row;
      if (standard_pixel(ic, wk) != -1) continue;
      // Just the row is saved, so the interrupted row is computed again from its first column. If
      // no block can be reserved, the stop still goes through without resume data.
      if (reserve_resume_block(ss, 4, POPCORN_RESUME_VERSION) == 0) {
        const int16_t r = static_cast<int16_t>(row);
        append_resume_data(ss, {{2, &r}});
      }
      return -1;
    }
  }
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Orbit display

void draw_orbit_point(const ImageCalc& ic, PixelWorker& wk, double x, double y, int colour) {
  OrbitPoints& rec = wk.orbit_points;
  // Each point takes three words: column, row and former colour. Once they no longer fit, further
  // points are not drawn, so that everything on the screen can still be erased.
  if (rec.count + 3 > MAX_ORBIT_WORDS) return;
  const ImageState& s = ic.state;
  const ImageDescription& d = ic.desc;
  // Offsets are taken from the top left corner of the image, and the plot factors turn them into
  // dots, with cross terms for rotation. Saturation keeps a far-off point out of range instead of
  // wrapping it onto the screen.
  const double dx = x - d.xmin, dy = y - d.ymax;
  const int32_t i = saturate_to_int32(dx * s.plot_mx1 - dy * s.plot_mx2);
  const int32_t j = saturate_to_int32(dy * s.plot_my1 - dx * s.plot_my2);
  if (i < 0 || j < 0 || i >= s.x_dots || j >= s.y_dots) return;
  DisplayDriver& screen = *wk.scan.screen;
  // Colour -1 marks a temporary point: the old colour is recorded and the pixel inverted against
  // it. Any other colour is drawn for good, with no record for erase_orbit_points.
  if (colour == -1) {
    const int current = screen.read_pixel(i, j);
    rec.words[rec.count++] = static_cast<int16_t>(i);
    rec.words[rec.count++] = static_cast<int16_t>(j);
    rec.words[rec.count++] = static_cast<int16_t>(current);
    screen.write_pixel(i, j, current ^ s.orbit_point_colour);
  } else {
    screen.write_pixel(i, j, colour);
  }
  if (run_settings.orbit_delay > 0) sleep_ms(run_settings.orbit_delay);
}

void plot_orbit_fixed(const ImageCalc& ic, PixelWorker& wk, int32_t x, int32_t y, int colour) {
  const double recip = wk.math.fixed.fixed_one_recip;
  draw_orbit_point(ic, wk, x * recip, y * recip, colour);
}

void erase_orbit_points(PixelWorker& wk) {
  OrbitPoints& rec = wk.orbit_points;
  DisplayDriver& screen = *wk.scan.screen;
  // Works backwards, because a pixel hit twice has the altered colour in its later record and the
  // original in the earlier one, which must be written last.
  while (rec.count >= 3) {
    rec.count -= 3;
    screen.write_pixel(rec.words[rec.count], rec.words[rec.count + 1], rec.words[rec.count + 2]);
  }
  rec.count = 0;
}

}  // namespace kal
