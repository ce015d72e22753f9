// Inverse-iteration Julia sets: the list of pending points, the step that takes a point to one
// of its two preimages under z*z + c and marks the pixels it reaches, and the plotter.
#include <algorithm>
#include <bit>
#include <cmath>
#include <type_traits>

#include "core/complex_math.h"
#include "core/image_calc.h"
#include "core/messages.h"
#include "core/pixel_worker.h"
#include "generators/attractors.h"
#include "generators/generators_private.h"
#include "generators/orbit_plot_private.h"
#include "video/display.h"

namespace kal::attractor {

// ---- The point list ----

int PointList::list_init(int32_t size, size_t memory_limit) {
  // Drops an earlier store first. Every failing return below then leaves an inactive list, on
  // which pushes are refused.
  list_free();
  store_.set_limit(memory_limit);
  if (size <= 1024) return 0;
  while (true) {
    // One row of size x 8 bytes; without the room, half as many points while above 1024.
    const int result = store_.start_store(size * 8, 1, 256);
    if (result == STORE_STARTED) break;
    // Any failure other than lack of room ends the attempt at once. Starting from 32768 points,
    // the smallest size tried is 2048.
    if (result != STORE_NO_ROOM || size / 2 <= 1024) return 0;
    size /= 2;
  }
  size_ = size;
  front_ = back_ = count_ = peak_ = 0;
  return 1;
}

// A size of 1 rather than 0 keeps the modulo in the index arithmetic defined while there is no
// store.
void PointList::list_free() {
  store_.end_store();
  size_ = 1;
  front_ = back_ = count_ = peak_ = 0;
}

PointList::Entry PointList::read(int32_t k) const {
  uint32_t words[2] = {0, 0};
  store_.read_disk_bytes(int64_t{k} * 8, 8, words);
  return {words[0], words[1]};
}

// The list is a ring: `front_` is the next slot to write and `back_` the oldest entry. A full list
// refuses the point with 0 instead of overwriting the oldest. With 2048 slots, a write to slot
// 2047 moves `front_` on to 0.
int PointList::list_push(Entry e) {
  if (!store_.active() || list_full()) return 0;
  const uint32_t words[2] = {e.x, e.y};
  store_.write_disk_bytes(int64_t{front_} * 8, 8, words);
  front_ = (front_ + 1) % size_;
  if (++count_ > peak_) peak_ = count_;
  return 1;
}

// Takes the newest entry, which makes the list a stack for the depth-first walk. An empty list
// gives a default entry that looks like a point, so test for emptiness first.
PointList::Entry PointList::list_pop() {
  if (list_empty()) return {};
  front_ = front_ == 0 ? size_ - 1 : front_ - 1;
  --count_;
  return read(front_);
}

// Takes the oldest entry, which makes the same ring a queue for the breadth-first walk.
PointList::Entry PointList::list_dequeue() {
  if (list_empty()) return {};
  const Entry e = read(back_);
  back_ = (back_ + 1) % size_;
  --count_;
  return e;
}

// ---- The step ----

namespace {

// The generators' random generator, on the walk's own state.
int next_random(AttractorOrbit& o) {
  return RandomGenerator::step(o.random_state);
}

// The point in either arithmetic, with its list entry and its plane position.
struct FloatPoint {
  using Value = ComplexD;
  // Entries hold two 32-bit words, so a listed point is rounded to single precision; the random
  // walks keep full doubles.
  static PointList::Entry entry(ComplexD p) {
    return {std::bit_cast<uint32_t>(static_cast<float>(p.x)),
            std::bit_cast<uint32_t>(static_cast<float>(p.y))};
  }
  static ComplexD of(PointList::Entry e) {
    return {std::bit_cast<float>(e.x), std::bit_cast<float>(e.y)};
  }
  static ComplexD& current(AttractorOrbit& o) { return o.inverse_point; }
  static ComplexD plane(const ImageCalc&, ComplexD p) { return p; }
  // Solves z*z + c = p for z and returns one root; the other is its negation. With c = 0 and p = 4
  // the pair is 2 and -2.
  static ComplexD preimage(const ImageCalc& ic, PixelWorker&, ComplexD p) {
    return complex_sqrt({p.x - ic.attractor.julia_c.x, p.y - ic.attractor.julia_c.y});
  }
  static ComplexD negate(ComplexD p) { return {-p.x, -p.y}; }
};

// Fixed-point values already fit the 32-bit words of an entry, so they pass through the list
// unchanged.
struct FixedPoint {
  using Value = ComplexL;
  static PointList::Entry entry(ComplexL p) {
    return {static_cast<uint32_t>(p.x), static_cast<uint32_t>(p.y)};
  }
  static ComplexL of(PointList::Entry e) {
    return {static_cast<int32_t>(e.x), static_cast<int32_t>(e.y)};
  }
  static ComplexL& current(AttractorOrbit& o) { return o.inverse_point_fixed; }
  static ComplexD plane(const ImageCalc& ic, ComplexL p) {
    return {double_from_fixed(p.x, ic.fixed), double_from_fixed(p.y, ic.fixed)};
  }
  static ComplexL preimage(const ImageCalc& ic, PixelWorker& wk, ComplexL p) {
    const ComplexL c = ic.attractor.julia_c_fixed;
    return fixed_complex_sqrt({fixed_sub(p.x, c.x), fixed_sub(p.y, c.y)}, wk.math);
  }
  static ComplexL negate(ComplexL p) { return {fixed_negate(p.x), fixed_negate(p.y)}; }
};

// Advances the walk by one point and returns 1, or -1 once a list walk has nothing pending. P
// supplies the arithmetic, so both number forms share one logic. The list walks take their point
// from `list`; the random ones continue from the worker's current point.
template <class P>
int step(const ImageCalc& ic, PixelWorker& wk, PointList& list, WalkMethod method,
         const ScreenMapping& map) {
  const AttractorConstants& k = ic.attractor;
  AttractorOrbit& o = wk.attractor;
  typename P::Value& point = P::current(o);
  if (method == WALK_BREADTH_FIRST || method == WALK_DEPTH_FIRST) {
    if (list.list_empty()) return -1;
    point = P::of(method == WALK_BREADTH_FIRST ? list.list_dequeue() : list.list_pop());
  }
  // The pixel is worked out before the root is taken: the step marks the point itself, then moves
  // on to its preimages.
  const ComplexD at = P::plane(ic, point);
  const int col = screen_position(map.a * at.x + map.b * at.y + map.e);
  const int row = screen_position(map.c * at.x + map.d * at.y + map.f);
  point = P::preimage(ic, wk, point);
  // Drawn in each step, even where the sign is not used. Moving it into the cases would change the
  // random sequence and with it the picture.
  const bool negative = (next_random(o) & 1) == 0;
  const typename P::Value signed_point = negative ? P::negate(point) : point;
  // Column 0 and row 0 count as off the image.
  const bool on_image = col >= 1 && col < ic.state.x_dots && row >= 1 && row < ic.state.y_dots;
  DisplayDriver& screen = *wk.scan.screen;
  const int colors = ic.state.num_colors;
  // A pixel's colour doubles as its visit count.
  const int hits = on_image ? screen.read_pixel(col, row) : 0;
  switch (method) {
    case WALK_BREADTH_FIRST:
      if (!on_image) {
        // Off the image just one randomly chosen preimage is followed, so the list does not grow:
        // one point out, one in.
        list.list_push(P::entry(signed_point));
      } else if (hits < k.max_hits) {
        // A pixel below the limit passes on both preimages; at the limit it passes on none, and
        // that is how the list can run dry. With a limit of 1, a pixel's second visit ends its
        // branch.
        screen.write_pixel(col, row, hits + 1);
        list.list_push(P::entry(point));
        list.list_push(P::entry(P::negate(point)));
      }
      break;
    case WALK_DEPTH_FIRST:
      if (!on_image) {
        list.list_push(P::entry(signed_point));
      } else if (hits < k.max_hits) {
        screen.write_pixel(col, row, hits + 1);
        const typename P::Value first = k.walk_side == 0 ? point : P::negate(point);
        const typename P::Value second = k.walk_side == 0 ? P::negate(point) : point;
        // The second point is the one popped next, so it is followed first. When the list is
        // almost full the first is given up, keeping the room for the second.
        if (!list.list_almost_full()) list.list_push(P::entry(first));
        list.list_push(P::entry(second));
      }
      break;
    case WALK_RANDOM:
      // The count stops at the highest colour, but the walk goes on.
      if (on_image && hits < colors - 1) screen.write_pixel(col, row, hits + 1);
      point = signed_point;
      break;
    case WALK_RANDOM_RUN:
      if (o.run_remaining-- == 0) {
        // A run length of 0 or less draws a new direction at every step.
        const int length = k.run_length > 0 ? k.run_length : 1;
        // With a length of 4 the remainder is 0 to 3, so a direction lasts for 1 to 4 steps, this
        // one included.
        o.run_remaining = static_cast<int16_t>(next_random(o) % length);
        o.run_direction = static_cast<int16_t>(next_random(o) % 3);
      }
      // Direction 0 keeps the root as computed, 1 takes its negation, and 2 takes a random sign at
      // each step.
      if (o.run_direction == 1) point = P::negate(point);
      if (o.run_direction == 2) point = signed_point;
      if (on_image && hits < colors - 1) screen.write_pixel(col, row, hits + 1);
      break;
  }
  return 1;
}

// Runs steps until the list is empty or the point limit is passed (0), or the user stops it (-1).
template <class P>
int plot(const ImageCalc& ic, PixelWorker& wk) {
  const AttractorConstants& k = ic.attractor;
  AttractorOrbit& o = wk.attractor;
  ScanState& ss = wk.scan;
  ScreenMapping map;
  make_screen_mapping(ic.desc, ic.state.x_dots, ic.state.y_dots, map);
  // Reseeding makes each drawing repeat the same walk, and a zero run makes the first step of a
  // random run pick a direction.
  o.random_state = k.seed;
  o.run_remaining = o.run_direction = 0;
  WalkMethod method = k.walk_method;
  PointList list;
  const ComplexD r = k.root;
  // The two starting points always add up to 1, as the two solutions of z = z*z + c do.
  const ComplexD plus{(1 + r.x) / 2, r.y / 2}, minus{(1 - r.x) / 2, -r.y / 2};
  auto value = [&](ComplexD z) {
    if constexpr (std::is_same_v<P, FixedPoint>)
      return ComplexL{to_fixed(z.x, ic.fixed), to_fixed(z.y, ic.fixed)};
    else
      return z;
  };
  if (method == WALK_BREADTH_FIRST || method == WALK_DEPTH_FIRST) {
    // The disk-video store holds the image itself there: the list gets none of it.
    if (k.disk_video) stop_message(0, "Don't try this in disk video mode, kids...\n");
    // The disk-video test comes first so that no store is requested in that case. The switch to
    // the random walk changes the local `method` only, not the image's constants.
    if (k.disk_video || list.list_init(32768) == 0) {
      stop_message(0, "Not enough memory: switching to random walk.\n");
      method = WALK_RANDOM;
    } else if (method == WALK_DEPTH_FIRST && k.walk_side != 0) {
      // The push order sets which point is followed first: here the stack gives `plus` first,
      // while the order below gives `minus` first on the stack and `plus` first in the queue.
      list.list_push(P::entry(value(minus)));
      list.list_push(P::entry(value(plus)));
    } else {
      list.list_push(P::entry(value(plus)));
      list.list_push(P::entry(value(minus)));
    }
  }
  // Starts the random walks; a list walk replaces it in its first step.
  P::current(o) = value({k.start[0], k.start[1]});
  // The random walks never run dry, and the lists not while points off the image circle
  // through them: all stop at the point limit of the orbit plotters.
  const int32_t limit = point_limit(ic);
  o.orbit_count = 0;
  while (true) {
    if (poll_stop(ss)) return -1;
    // The count is compared before it is raised, so a limit of 10 allows 11 steps.
    if (o.orbit_count++ > limit) return 0;
    const int result = step<P>(ic, wk, list, method, map);
    const ComplexD now = P::plane(ic, P::current(o));
    wk.orbit.orbit_old = wk.orbit.orbit_new = now;
    if (result < 0) return 0;
  }
}

}  // namespace

// Makes a single floating-point step on the caller's list. Nothing is seeded here: the random
// state, the current point or the list must be ready beforehand. The mapping is rebuilt in each
// call.
int inverse_julia_step(const ImageCalc& ic, PixelWorker& wk, PointList& list) {
  ScreenMapping map;
  make_screen_mapping(ic.desc, ic.state.x_dots, ic.state.y_dots, map);
  return step<FloatPoint>(ic, wk, list, ic.attractor.walk_method, map);
}

int plot_inverse_julia(const ImageCalc& ic, PixelWorker& wk) {
  if (ic.state.integer_math != 0) return plot<FixedPoint>(ic, wk);
  return plot<FloatPoint>(ic, wk);
}

}  // namespace kal::attractor
