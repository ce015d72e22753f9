// The lane loops of the fast Mandelbrot and Julia routines, written once over a set of vector
// operations T (a width, double and 64-bit integer vectors, their masks). Each form's file
// includes this with its own operations and compiler flags; everything here has internal
// linkage, so no code built for one processor is shared with another file.
//
// K vectors of lanes iterate side by side. Every lane carries its own pixel's count and
// periodicity schedule, so each pixel is computed exactly as it would be alone; when a lane's
// orbit escapes, is caught in a cycle or reaches the limit, its results are written and the
// lane takes the next pixel of the run, so no lane waits for the slowest of its neighbours.
//
// The step itself does only the iteration and one escape test a vector. A lane's count is
// not kept in a vector: it is its base plus the steps taken, so the near-limit test is one
// scalar comparison a vector with the first step at which one of its lanes gets there, and
// periodicity checking costs nothing before a vector's first lane is past check_start. The
// loop without periodicity keeps no schedule at all.
#pragma once
#include <algorithm>
#include <type_traits>

#include "types/fast_lanes.h"

namespace kal {
namespace {

constexpr uint32_t STOP_CHECK_MASK = 0x7FFF;

// The loops over the K vectors are unrolled and the helpers inlined. The vectors themselves
// are handed between the step and the helpers by value, never by reference, so that they stay
// in registers; what runs once a pixel (a lane taking its next pixel) is out of line, which
// keeps the step small.
#define KAL_UNROLL _Pragma("GCC unroll 8")
#define KAL_INLINE __attribute__((always_inline))

// True when `bits` holds exactly one lane.
KAL_INLINE inline bool one_lane(int bits) {
  return bits != 0 && (bits & (bits - 1)) == 0;
}

// The per-lane periodicity schedule of the scalar core: after check_start, an iteration whose
// remaining count (max_iter - n) has no bit of the mask saves the orbit value, and the mask
// doubles (2m + 1) every saved_interval saves; any other iteration compares with the saved
// value. `sv` gets the lanes that save, and the lanes' masks and countdowns move on.
//
// With a lane's count n = base + step, the step tests the bases alone: n > check_start when
// base > check_start - step, and max_iter - n is max_iter - step less the base. An empty lane's
// base is far below any step's, so it never checks.
template <class T>
struct Schedule {
  using I = typename T::I;
  using MI = typename T::MI;
  I interval, one, zero;
  explicit Schedule(const FastLaneParams& p)
      : interval(T::set1i(p.saved_interval)), one(T::set1i(1)), zero(T::set1i(0)) {}
  // The lanes past check_start at the step whose check_start - step is `past`; of those,
  // `saves` those that save at it, `left` being its max_iter - step.
  KAL_INLINE MI checking(I base, I past) const { return T::gti(base, past); }
  KAL_INLINE MI saves(I base, I left, I mask, MI checking) const {
    return T::iand(checking, T::cmpeqi(T::andi(T::subi(left, base), mask), zero));
  }
  KAL_INLINE void advance(MI sv, I& mask, I& countdown) const {
    countdown = T::blendi(sv, T::subi(countdown, one), countdown);
    const MI doubled = T::iand(sv, T::cmpeqi(countdown, zero));
    mask = T::blendi(doubled, T::addi(T::addi(mask, mask), one), mask);
    countdown = T::blendi(doubled, interval, countdown);
  }
};

// What the floating and the fixed-point loops share: the lanes' pixels, counts and schedules
// in memory, and for each vector the lanes in use and the steps at which its next lane reaches
// the limit or check_start. A lane's count n is base + steps, steps counting from 1 at the
// first step.
template <class T, int K>
struct LaneBook {
  static constexpr int W = T::WIDTH, G = W * K;
  enum { BASE, MASK, COUNTDOWN, INTS };
  alignas(64) int64_t b[INTS][G];
  int slot[G];
  int active[K];          // the lanes holding a pixel, a bit each
  int64_t limit_step[K];  // the first step at which a lane's next iteration reaches max_iter
  int64_t check_step[K];  // the first step at which a lane is past check_start
  int next = 0;
  int64_t steps = 0;

  // Lane i begins a pixel at the present step with the count `start`.
  KAL_INLINE void begin(int i, const FastLaneParams& p) {
    b[BASE][i] = p.start - steps, b[MASK][i] = p.first_mask, b[COUNTDOWN][i] = 1;
  }
  KAL_INLINE void empty(int i, const FastLaneParams&) {
    slot[i] = -1;
    b[BASE][i] = INT64_MIN / 4, b[MASK][i] = 0, b[COUNTDOWN][i] = 1;
  }
  KAL_INLINE int32_t count(int i) const { return static_cast<int32_t>(b[BASE][i] + steps); }
  // Vector k's lanes in use and the steps at which they next need attention.
  KAL_INLINE void survey(int k, const FastLaneParams& p) {
    int bits = 0;
    int64_t highest = INT64_MIN;
    for (int w = 0; w < W; ++w) {
      const int i = k * W + w;
      const bool in_use = slot[i] >= 0;
      bits |= (in_use ? 1 : 0) << w;
      highest = std::max(highest, in_use ? b[BASE][i] : INT64_MIN);
    }
    active[k] = bits;
    // n > max_iter - 2 at steps >= max_iter - 1 - base; n > check_start at check_start + 1 -
    // base. The lane started first has the highest base and gets there first.
    limit_step[k] = bits == 0 ? INT64_MAX : int64_t{p.max_iter} - 1 - highest;
    check_step[k] = bits == 0 ? INT64_MAX : int64_t{p.check_start} + 1 - highest;
  }
  KAL_INLINE bool any_left() const {
    int bits = 0;
    KAL_UNROLL for (int k = 0; k < K; ++k) bits |= active[k];
    return bits != 0;
  }
  // The lanes of vector k whose next iteration would reach the limit.
  KAL_INLINE int at_limit(int k, const FastLaneParams& p) const {
    int bits = 0;
    for (int w = 0; w < W; ++w) {
      const int i = k * W + w;
      if (((active[k] >> w) & 1) != 0 && b[BASE][i] + steps > int64_t{p.max_iter} - 2)
        bits |= 1 << w;
    }
    return bits;
  }
};

// One vector's values in registers; c does not change, and the squares are made again from
// the orbit value. The schedule's part is used only with periodicity checking.
template <class T>
struct FloatVector {
  typename T::D cx, cy, x, y, x2, y2, sx, sy;
  typename T::I base, mask, countdown;
};
template <class T>
struct FixedVector {
  typename T::I cx, cy, x, y, x2, y2, sx, sy;
  typename T::I base, mask, countdown;
};

// What the floating and the fixed-point runs share: the lanes' values in memory (Value: double
// or 64-bit fixed point), their book, and a lane ending its pixel and taking the next. The
// fixed-point lanes enter after their first iteration; those the caller finished already
// (active 0) are passed over.
template <class T, int K, class Value, class Lanes>
struct LaneRun {
  using Book = LaneBook<T, K>;
  static constexpr int W = T::WIDTH, G = W * K;
  static constexpr bool FLOATING = std::is_floating_point_v<Value>;
  enum { CX, CY, X, Y, SX, SY, VALUES };
  alignas(64) Value a[VALUES][G];
  Book book;
  const FastLaneParams& p;
  const Lanes l;

  LaneRun(const FastLaneParams& params, const Lanes& lanes) : p(params), l(lanes) {
    for (int i = 0; i < G; ++i) start_lane(i);
  }
  KAL_INLINE void finish(int i, int32_t count, bool caught) {
    const int j = book.slot[i];
    l.iter[j] = count;
    l.caught[j] = caught ? 1 : 0;
    l.x_out[j] = a[X][i];
    l.y_out[j] = a[Y][i];
    if constexpr (FLOATING) l.magnitude[j] = a[X][i] * a[X][i] + a[Y][i] * a[Y][i];
  }
  // Puts the next pixel into lane i (a pixel whose limit leaves no iteration is finished at
  // once); an empty lane when the run has none left. A fixed-point lane's squares are made
  // again from x and y: the caller's are the same, as both are within +-2.
  KAL_INLINE void start_lane(int i) {
    while (book.next < l.count) {
      const int j = book.next++;
      if constexpr (!FLOATING) {
        if (l.active[j] == 0) continue;
      }
      book.slot[i] = j;
      a[CX][i] = l.cx[j], a[CY][i] = l.cy[j], a[X][i] = l.x[j], a[Y][i] = l.y[j];
      a[SX][i] = a[SY][i] = 0;
      book.begin(i, p);
      if (p.start + 1 < p.max_iter) return;
      finish(i, p.start + 1, false);
    }
    book.empty(i, p);
    for (int v = 0; v < VALUES; ++v) a[v][i] = 0;
  }
  // The lanes `bits` of vector k end with the count n + offset and take new pixels. Out of
  // line: it runs once a pixel, and the loop stays small enough to unroll.
  __attribute__((noinline)) void refill(int k, int bits, int offset, bool caught) {
    for (unsigned left = static_cast<unsigned>(bits); left != 0; left &= left - 1) {
      const int i = k * W + __builtin_ctz(left);
      finish(i, book.count(i) + offset, caught);
      start_lane(i);
    }
    book.survey(k, p);
  }
  // The lanes of vector k whose next iteration would reach the limit end with it as their
  // count.
  __attribute__((noinline)) int refill_at_limit(int k) {
    const int bits = book.at_limit(k, p);
    refill(k, bits, 1, false);
    return bits;
  }
};

// The floating-point lanes' values in registers and back. The vectors are handed in and out by
// value, so that they never need an address and stay in registers.
template <class T, int K>
struct FloatRun : LaneRun<T, K, double, FloatLanes> {
  using Run = LaneRun<T, K, double, FloatLanes>;
  using Book = typename Run::Book;
  using V = FloatVector<T>;
  using Run::a, Run::book, Run::W, Run::CX, Run::CY, Run::X, Run::Y, Run::SX, Run::SY;
  using Run::Run;

  template <bool PERIODIC>
  KAL_INLINE V load(int k) const {
    const int o = k * W;
    V v;
    v.cx = T::load(a[CX] + o), v.cy = T::load(a[CY] + o);
    v.x = T::load(a[X] + o), v.y = T::load(a[Y] + o);
    v.x2 = T::mul(v.x, v.x), v.y2 = T::mul(v.y, v.y);
    if constexpr (PERIODIC) {
      v.sx = T::load(a[SX] + o), v.sy = T::load(a[SY] + o);
      v.base = T::loadi(book.b[Book::BASE] + o), v.mask = T::loadi(book.b[Book::MASK] + o);
      v.countdown = T::loadi(book.b[Book::COUNTDOWN] + o);
    }
    return v;
  }
  // Vector v (number k) after its one lane `bit` took its next pixel: the lane's values
  // are broadcast from memory and blended in, so that the loop does not wait to read the
  // whole vector back through the value just stored.
  template <bool PERIODIC>
  KAL_INLINE V reload_one(int k, V v, int bit) const {
    const int i = k * W + __builtin_ctz(static_cast<unsigned>(bit));
    const auto m = T::i2d(T::imask(bit));
    v.cx = T::blend(m, T::set1(a[CX][i]), v.cx), v.cy = T::blend(m, T::set1(a[CY][i]), v.cy);
    v.x = T::blend(m, T::set1(a[X][i]), v.x), v.y = T::blend(m, T::set1(a[Y][i]), v.y);
    v.x2 = T::mul(v.x, v.x), v.y2 = T::mul(v.y, v.y);
    if constexpr (PERIODIC) {
      const typename T::MI mi = T::imask(bit);
      v.sx = T::blend(m, T::set1(a[SX][i]), v.sx), v.sy = T::blend(m, T::set1(a[SY][i]), v.sy);
      v.base = T::blendi(mi, T::set1i(book.b[Book::BASE][i]), v.base);
      v.mask = T::blendi(mi, T::set1i(book.b[Book::MASK][i]), v.mask);
      v.countdown = T::blendi(mi, T::set1i(book.b[Book::COUNTDOWN][i]), v.countdown);
    }
    return v;
  }
  // Writes back what the loop changes.
  template <bool PERIODIC>
  KAL_INLINE void spill(int k, const V v) {
    const int o = k * W;
    T::store(a[X] + o, v.x), T::store(a[Y] + o, v.y);
    if constexpr (PERIODIC) {
      T::store(a[SX] + o, v.sx), T::store(a[SY] + o, v.sy);
      T::storei(book.b[Book::MASK] + o, v.mask);
      T::storei(book.b[Book::COUNTDOWN] + o, v.countdown);
    }
  }
};

template <class T, int K, bool PERIODIC>
bool float_lanes_loop(const FastLaneParams& p, const FloatLanes& l) {
  using D = typename T::D;
  using I = typename T::I;
  using MI = typename T::MI;
  const D limit = T::set1(p.limit), close = T::set1(p.close);
  [[maybe_unused]] const int64_t max_iter = p.max_iter, check_start = p.check_start;
  const Schedule<T> schedule(p);
  FloatRun<T, K> run(p, l);
  LaneBook<T, K>& book = run.book;
  using V = typename FloatRun<T, K>::V;
  V v[K];
  KAL_UNROLL for (int k = 0; k < K; ++k) {
    book.survey(k, p);
    v[k] = run.template load<PERIODIC>(k);
  }
  // The lanes `bits` of vector k leave with the count n + offset and take new pixels.
  auto leave = [&](int k, V vk, int bits, int offset, bool caught) KAL_INLINE {
    run.template spill<PERIODIC>(k, vk);
    run.refill(k, bits, offset, caught);
    return one_lane(bits) ? run.template reload_one<PERIODIC>(k, vk, bits)
                          : run.template load<PERIODIC>(k);
  };
  while (book.any_left()) {
    const int64_t step = ++book.steps;
    if ((step & STOP_CHECK_MASK) == 0 && p.stop != nullptr && p.stop(p.stop_context)) return false;
    [[maybe_unused]] const I left = T::set1i(max_iter - step), past = T::set1i(check_start - step);
    // One step of vector k, handed in and out by value.
    auto advance = [&](V vk, int k) KAL_INLINE {
      // 2xy: the doubling is exact, as the scalar core's 2 * x * y.
      const D t = T::mul(T::add(vk.x, vk.x), vk.y);
      vk.y = T::add(t, vk.cy);
      vk.x = T::add(T::sub(vk.x2, vk.y2), vk.cx);
      vk.x2 = T::mul(vk.x, vk.x);
      vk.y2 = T::mul(vk.y, vk.y);
      const int e = T::dbits(T::not_less(T::add(vk.x2, vk.y2), limit)) & book.active[k];
      if (e != 0) vk = leave(k, vk, e, 0, false);
      if constexpr (PERIODIC) {
        if (step >= book.check_step[k]) {
          const MI checking = schedule.checking(vk.base, past);
          const MI sv = schedule.saves(vk.base, left, vk.mask, checking);
          const int saves = T::ibits(sv);
          if (saves != 0) {
            vk.sx = T::blend(T::i2d(sv), vk.x, vk.sx);
            vk.sy = T::blend(T::i2d(sv), vk.y, vk.sy);
            schedule.advance(sv, vk.mask, vk.countdown);
          }
          // Both parts within `close` when the larger distance is, the values being finite.
          const D apart = T::max(T::abs(T::sub(vk.sx, vk.x)), T::abs(T::sub(vk.sy, vk.y)));
          const int c = T::dbits(T::dand(T::less_equal(apart, close), T::i2d(checking))) & ~saves &
                        book.active[k];
          if (c != 0) vk = leave(k, vk, c, 0, true);
        }
      }
      if (step >= book.limit_step[k]) {
        run.template spill<PERIODIC>(k, vk);
        const int bits = run.refill_at_limit(k);
        vk = one_lane(bits) ? run.template reload_one<PERIODIC>(k, vk, bits)
                            : run.template load<PERIODIC>(k);
      }
      return vk;
    };
    static_assert(K <= 4, "the steps below take up to four vectors");
    if constexpr (K > 0) v[0] = advance(v[0], 0);
    if constexpr (K > 1) v[1] = advance(v[1], 1);
    if constexpr (K > 2) v[2] = advance(v[2], 2);
    if constexpr (K > 3) v[3] = advance(v[3], 3);
  }
  return true;
}

// K vectors a group, KC when checking periodicity (whose values take more registers).
template <class T, int K, int KC = K>
bool float_lanes_impl(const FastLaneParams& p, const FloatLanes& l) {
  return p.periodicity ? float_lanes_loop<T, KC, true>(p, l) : float_lanes_loop<T, K, false>(p, l);
}

// The fixed-point lanes' values in registers and back, as FloatRun's.
template <class T, int K>
struct FixedRun : LaneRun<T, K, int64_t, FixedLanes> {
  using Run = LaneRun<T, K, int64_t, FixedLanes>;
  using Book = typename Run::Book;
  using V = FixedVector<T>;
  using Run::a, Run::book, Run::W, Run::CX, Run::CY, Run::X, Run::Y, Run::SX, Run::SY;
  using Run::Run;
  static constexpr int SHIFT = 29;

  // cy is held less the 2^34 that the loop's rounding of xy adds.
  template <bool PERIODIC>
  KAL_INLINE V load(int k) const {
    const int o = k * W;
    V v;
    v.cx = T::loadi(a[CX] + o);
    v.cy = T::subi(T::loadi(a[CY] + o), T::set1i(int64_t{1} << (62 - (SHIFT - 1))));
    v.x = T::loadi(a[X] + o), v.y = T::loadi(a[Y] + o);
    v.x2 = T::template srli<SHIFT>(T::mul32(v.x, v.x));
    v.y2 = T::template srli<SHIFT>(T::mul32(v.y, v.y));
    if constexpr (PERIODIC) {
      v.sx = T::loadi(a[SX] + o), v.sy = T::loadi(a[SY] + o);
      v.base = T::loadi(book.b[Book::BASE] + o), v.mask = T::loadi(book.b[Book::MASK] + o);
      v.countdown = T::loadi(book.b[Book::COUNTDOWN] + o);
    }
    return v;
  }
  template <bool PERIODIC>
  KAL_INLINE void spill(int k, const V v) {
    const int o = k * W;
    T::storei(a[X] + o, v.x), T::storei(a[Y] + o, v.y);
    if constexpr (PERIODIC) {
      T::storei(a[SX] + o, v.sx), T::storei(a[SY] + o, v.sy);
      T::storei(book.b[Book::MASK] + o, v.mask);
      T::storei(book.b[Book::COUNTDOWN] + o, v.countdown);
    }
  }
};

template <class T, int K, bool PERIODIC>
bool fixed_lanes_loop(const FastLaneParams& p, const FixedLanes& l) {
  using I = typename T::I;
  using MI = typename T::MI;
  constexpr int SHIFT = 29;
  constexpr int64_t TWO = int64_t{1} << 30;
  // An orbit escapes when |x| >= 2 or |y| >= 2, whatever the other part is, or when
  // x^2 + y^2 >= 4, where 4.0 at 29 bits is the saturated 0x7FFFFFFF. The parts are within
  // +-2 when x + 2 and y + 2 lie in [0, 2^31), and x^2 + y^2 (>= 0 then) is below the limit
  // when x^2 + y^2 + 1 is: one test of the bits from 31 up of the three ORed (on AVX2 a
  // single vptest while no lane escapes).
  const I two = T::set1i(TWO), one = T::set1i(1), high = T::set1i(~((int64_t{1} << 31) - 1));
  // xy / 2^28, rounded down, as a logical shift of xy + 2^62 (>= 0 for |x|, |y| <= 2^30);
  // the 2^34 that adds is taken from cy in advance.
  const I bias = T::set1i(int64_t{1} << 62);
  const I close = T::set1i(p.close_fixed), low_word = T::set1i(0xFFFFFFFF);
  [[maybe_unused]] const int64_t max_iter = p.max_iter, check_start = p.check_start;
  const Schedule<T> schedule(p);
  FixedRun<T, K> run(p, l);
  LaneBook<T, K>& book = run.book;
  using V = typename FixedRun<T, K>::V;
  V v[K];
  KAL_UNROLL for (int k = 0; k < K; ++k) {
    book.survey(k, p);
    v[k] = run.template load<PERIODIC>(k);
  }
  // The lanes `bits` of vector k leave with the count n + offset and take new pixels.
  auto leave = [&](int k, V vk, int bits, int offset, bool caught) KAL_INLINE {
    run.template spill<PERIODIC>(k, vk);
    run.refill(k, bits, offset, caught);
    return run.template load<PERIODIC>(k);
  };
  while (book.any_left()) {
    const int64_t step = ++book.steps;
    if ((step & STOP_CHECK_MASK) == 0 && p.stop != nullptr && p.stop(p.stop_context)) return false;
    [[maybe_unused]] const I left = T::set1i(max_iter - step), past = T::set1i(check_start - step);
    // One step of vector k, handed in and out by value.
    auto advance = [&](V vk, int k) KAL_INLINE {
      // The lanes still running hold parts within +-2, so their 32 x 32 -> 64-bit products
      // are exact.
      const I xy = T::template srli<SHIFT - 1>(T::addi(T::mul32(vk.x, vk.y), bias));
      vk.x = T::addi(T::subi(vk.x2, vk.y2), vk.cx);
      vk.y = T::addi(xy, vk.cy);
      vk.x2 = T::template srli<SHIFT>(T::mul32(vk.x, vk.x));
      vk.y2 = T::template srli<SHIFT>(T::mul32(vk.y, vk.y));
      const I parts = T::ori(T::addi(vk.x, two), T::addi(vk.y, two));
      const I squares = T::addi(T::addi(vk.x2, vk.y2), one);
      const int e = T::any_bits(T::ori(parts, squares), high) & book.active[k];
      if (e != 0) vk = leave(k, vk, e, 0, false);
      if constexpr (PERIODIC) {
        if (step >= book.check_step[k]) {
          const MI checking = schedule.checking(vk.base, past);
          const MI sv = schedule.saves(vk.base, left, vk.mask, checking);
          const int saves = T::ibits(sv);
          if (saves != 0) {
            vk.sx = T::blendi(sv, vk.x, vk.sx);
            vk.sy = T::blendi(sv, vk.y, vk.sy);
            schedule.advance(sv, vk.mask, vk.countdown);
          }
          const MI apart = T::ior(T::gti(T::andi(T::xori(vk.sx, vk.x), low_word), close),
                                  T::gti(T::andi(T::xori(vk.sy, vk.y), low_word), close));
          const int c = T::ibits(T::iandnot(checking, apart)) & ~saves & book.active[k];
          if (c != 0) vk = leave(k, vk, c, 0, true);
        }
      }
      if (step >= book.limit_step[k]) {
        run.template spill<PERIODIC>(k, vk);
        run.refill_at_limit(k);
        vk = run.template load<PERIODIC>(k);
      }
      return vk;
    };
    static_assert(K <= 4, "the steps below take up to four vectors");
    if constexpr (K > 0) v[0] = advance(v[0], 0);
    if constexpr (K > 1) v[1] = advance(v[1], 1);
    if constexpr (K > 2) v[2] = advance(v[2], 2);
    if constexpr (K > 3) v[3] = advance(v[3], 3);
  }
  return true;
}

template <class T, int K, int KC = K>
bool fixed_lanes_impl(const FastLaneParams& p, const FixedLanes& l) {
  return p.periodicity ? fixed_lanes_loop<T, KC, true>(p, l) : fixed_lanes_loop<T, K, false>(p, l);
}

}  // namespace
}  // namespace kal

#undef KAL_UNROLL
#undef KAL_INLINE
