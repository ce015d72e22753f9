// The lane loops of the fast Mandelbrot and Julia routines, written once over a set of vector
// operations T (a width, double and 64-bit integer vectors, their masks). Each form's file
// includes this with its own operations and compiler flags; everything here has internal
// linkage, so no code built for one processor is shared with another file.
//
// K vectors of lanes iterate side by side. Every lane carries its own pixel's count and
// periodicity schedule, so each pixel is computed exactly as it would be alone; when a lane's
// orbit escapes, is caught in a cycle or reaches the limit, its results are written and the
// lane takes the next pixel of the run, so no lane waits for the slowest of its neighbours.
#pragma once
#include "types/fast_lanes.h"

namespace kal {
namespace {

constexpr uint32_t STOP_CHECK_MASK = 0x7FFF;

// The loops over the K vectors are unrolled and the helpers inlined, so that the vectors stay
// in registers.
#define KAL_UNROLL _Pragma("GCC unroll 8")
#define KAL_INLINE __attribute__((always_inline))

// The per-lane periodicity schedule of the scalar core: after check_start, an iteration whose
// remaining count (max_iter - n) has no bit of the mask saves the orbit value, and the mask
// doubles (2m + 1) every saved_interval saves; any other iteration compares with the saved
// value. `sv` gets the lanes that save, and the lanes' masks and countdowns move on.
template <class T>
struct Schedule {
  using I = typename T::I;
  using MI = typename T::MI;
  I max_iter, check_start, interval, one, zero;
  explicit Schedule(const FastLaneParams& p)
      : max_iter(T::set1i(p.max_iter)),
        check_start(T::set1i(p.check_start)),
        interval(T::set1i(p.saved_interval)),
        one(T::set1i(1)),
        zero(T::set1i(0)) {}
  // The lanes past check_start; of those, `saves` those that save at this iteration.
  KAL_INLINE MI checking(I n, MI active) const { return T::iand(T::gti(n, check_start), active); }
  KAL_INLINE MI saves(I n, I mask, MI checking) const {
    return T::iand(checking, T::cmpeqi(T::andi(T::subi(max_iter, n), mask), zero));
  }
  KAL_INLINE void advance(MI sv, I& mask, I& countdown) const {
    countdown = T::blendi(sv, T::subi(countdown, one), countdown);
    const MI doubled = T::iand(sv, T::cmpeqi(countdown, zero));
    mask = T::blendi(doubled, T::addi(T::addi(mask, mask), one), mask);
    countdown = T::blendi(doubled, interval, countdown);
  }
};

template <class T, int K>
bool float_lanes_impl(const FastLaneParams& p, const FloatLanes& l) {
  using D = typename T::D;
  using I = typename T::I;
  using MI = typename T::MI;
  constexpr int W = T::WIDTH, G = W * K;
  const D limit = T::set1(p.limit), close = T::set1(p.close), two = T::set1(2.0);
  const I one = T::set1i(1), near_limit = T::set1i(int64_t{p.max_iter} - 2);
  const Schedule<T> schedule(p);

  // The lanes' state, spilled to memory when lanes change pixels.
  enum { CX, CY, X, Y, X2, Y2, SX, SY, DOUBLES };
  enum { N, MASK, COUNTDOWN, INTS };
  alignas(64) double a[DOUBLES][G];
  alignas(64) int64_t b[INTS][G];
  int slot[G];
  int next = 0;
  D cx[K], cy[K], x[K], y[K], x2[K], y2[K], sx[K], sy[K];
  I n[K], mask[K], countdown[K];
  MI active[K];

  auto finish = [&](int i, int32_t count, bool caught) KAL_INLINE {
    const int j = slot[i];
    l.iter[j] = count;
    l.caught[j] = caught ? 1 : 0;
    l.x_out[j] = a[X][i];
    l.y_out[j] = a[Y][i];
    l.magnitude[j] = a[X2][i] + a[Y2][i];
  };
  // Puts the next pixel into lane i (a pixel whose limit leaves no iteration is finished at
  // once); an empty lane when the run has none left.
  auto start_lane = [&](int i) KAL_INLINE {
    while (next < l.count) {
      const int j = next++;
      slot[i] = j;
      a[CX][i] = l.cx[j], a[CY][i] = l.cy[j], a[X][i] = l.x[j], a[Y][i] = l.y[j];
      a[X2][i] = l.x[j] * l.x[j], a[Y2][i] = l.y[j] * l.y[j];
      a[SX][i] = a[SY][i] = 0;
      b[N][i] = p.start, b[MASK][i] = p.first_mask, b[COUNTDOWN][i] = 1;
      if (p.start + 1 < p.max_iter) return;
      finish(i, p.start + 1, false);
    }
    slot[i] = -1;
    a[CX][i] = a[CY][i] = a[X][i] = a[Y][i] = a[X2][i] = a[Y2][i] = a[SX][i] = a[SY][i] = 0;
    b[N][i] = p.start, b[MASK][i] = 0, b[COUNTDOWN][i] = 1;
  };
  auto load = [&](int k) KAL_INLINE {
    const int o = k * W;
    cx[k] = T::load(a[CX] + o), cy[k] = T::load(a[CY] + o);
    x[k] = T::load(a[X] + o), y[k] = T::load(a[Y] + o);
    x2[k] = T::load(a[X2] + o), y2[k] = T::load(a[Y2] + o);
    sx[k] = T::load(a[SX] + o), sy[k] = T::load(a[SY] + o);
    n[k] = T::loadi(b[N] + o), mask[k] = T::loadi(b[MASK] + o);
    countdown[k] = T::loadi(b[COUNTDOWN] + o);
    int bits = 0;
    for (int w = 0; w < W; ++w) bits |= (slot[o + w] >= 0 ? 1 : 0) << w;
    active[k] = T::imask(bits);
  };
  auto spill = [&](int k) KAL_INLINE {
    const int o = k * W;
    T::store(a[CX] + o, cx[k]), T::store(a[CY] + o, cy[k]);
    T::store(a[X] + o, x[k]), T::store(a[Y] + o, y[k]);
    T::store(a[X2] + o, x2[k]), T::store(a[Y2] + o, y2[k]);
    T::store(a[SX] + o, sx[k]), T::store(a[SY] + o, sy[k]);
    T::storei(b[N] + o, n[k]), T::storei(b[MASK] + o, mask[k]);
    T::storei(b[COUNTDOWN] + o, countdown[k]);
  };
  // The lanes `bits` of vector k end with the count n + offset.
  auto leave = [&](int k, int bits, int offset, bool caught) KAL_INLINE {
    spill(k);
    for (int w = 0; w < W; ++w) {
      if (((bits >> w) & 1) == 0) continue;
      const int i = k * W + w;
      finish(i, static_cast<int32_t>(b[N][i]) + offset, caught);
      start_lane(i);
    }
    load(k);
  };
  auto any_left = [&]() KAL_INLINE {
    int bits = 0;
    KAL_UNROLL for (int k = 0; k < K; ++k) bits |= T::ibits(active[k]);
    return bits != 0;
  };

  for (int i = 0; i < G; ++i) start_lane(i);
  KAL_UNROLL for (int k = 0; k < K; ++k) load(k);
  for (uint32_t steps = 1; any_left(); ++steps) {
    if ((steps & STOP_CHECK_MASK) == 0 && p.stop != nullptr && p.stop(p.stop_context)) return false;
    KAL_UNROLL for (int k = 0; k < K; ++k) {
      n[k] = T::addi(n[k], one);
      const D t = T::mul(T::mul(two, x[k]), y[k]);
      y[k] = T::add(t, cy[k]);
      x[k] = T::add(T::sub(x2[k], y2[k]), cx[k]);
      x2[k] = T::mul(x[k], x[k]);
      y2[k] = T::mul(y[k], y[k]);
      const MI e = T::iand(T::d2i(T::not_less(T::add(x2[k], y2[k]), limit)), active[k]);
      if (T::ibits(e) != 0) leave(k, T::ibits(e), 0, false);
    }
    if (p.periodicity) {
      KAL_UNROLL for (int k = 0; k < K; ++k) {
        const MI checking = schedule.checking(n[k], active[k]);
        if (T::ibits(checking) == 0) continue;
        const MI sv = schedule.saves(n[k], mask[k], checking);
        if (T::ibits(sv) != 0) {
          sx[k] = T::blend(T::i2d(sv), x[k], sx[k]);
          sy[k] = T::blend(T::i2d(sv), y[k], sy[k]);
          schedule.advance(sv, mask[k], countdown[k]);
        }
        const MI near = T::d2i(T::dand(T::less_equal(T::abs(T::sub(sx[k], x[k])), close),
                                       T::less_equal(T::abs(T::sub(sy[k], y[k])), close)));
        const MI c = T::iand(T::iandnot(checking, sv), near);
        if (T::ibits(c) != 0) leave(k, T::ibits(c), 0, true);
      }
    }
    // Lanes whose next iteration would reach the limit end with it as their count.
    KAL_UNROLL for (int k = 0; k < K; ++k) {
      const MI done = T::iand(T::gti(n[k], near_limit), active[k]);
      if (T::ibits(done) != 0) leave(k, T::ibits(done), 1, false);
    }
  }
  return true;
}

template <class T, int K>
bool fixed_lanes_impl(const FastLaneParams& p, const FixedLanes& l) {
  using I = typename T::I;
  using MI = typename T::MI;
  constexpr int W = T::WIDTH, G = W * K;
  constexpr int SHIFT = 29;
  // |x| >= 2 or |y| >= 2 escapes whatever the other part is; so does x^2 + y^2 >= 4, where
  // 4.0 at 29 bits is the saturated 0x7FFFFFFF.
  const I below_two = T::set1i((int64_t{1} << 30) - 1), minus_two = T::set1i(-(int64_t{1} << 30));
  const I below_limit = T::set1i(0x7FFFFFFE);
  const I close = T::set1i(p.close_fixed), low_word = T::set1i(0xFFFFFFFF);
  const I one = T::set1i(1), near_limit = T::set1i(int64_t{p.max_iter} - 2);
  const Schedule<T> schedule(p);

  enum { CX, CY, X, Y, X2, Y2, SX, SY, N, MASK, COUNTDOWN, INTS };
  alignas(64) int64_t b[INTS][G];
  int slot[G];
  int next = 0;
  I cx[K], cy[K], x[K], y[K], x2[K], y2[K], sx[K], sy[K], n[K], mask[K], countdown[K];
  MI active[K];

  auto finish = [&](int i, int32_t count, bool caught) KAL_INLINE {
    const int j = slot[i];
    l.iter[j] = count;
    l.caught[j] = caught ? 1 : 0;
    l.x_out[j] = b[X][i];
    l.y_out[j] = b[Y][i];
  };
  // The next pixel still running after its first iteration into lane i, else an empty lane.
  auto start_lane = [&](int i) KAL_INLINE {
    while (next < l.count) {
      const int j = next++;
      if (l.active[j] == 0) continue;
      slot[i] = j;
      b[CX][i] = l.cx[j], b[CY][i] = l.cy[j], b[X][i] = l.x[j], b[Y][i] = l.y[j];
      b[X2][i] = l.x2[j], b[Y2][i] = l.y2[j];
      b[SX][i] = b[SY][i] = 0;
      b[N][i] = p.start, b[MASK][i] = p.first_mask, b[COUNTDOWN][i] = 1;
      if (p.start + 1 < p.max_iter) return;
      finish(i, p.start + 1, false);
    }
    slot[i] = -1;
    for (int v = 0; v < INTS; ++v) b[v][i] = 0;
    b[N][i] = p.start, b[COUNTDOWN][i] = 1;
  };
  auto load = [&](int k) KAL_INLINE {
    const int o = k * W;
    cx[k] = T::loadi(b[CX] + o), cy[k] = T::loadi(b[CY] + o);
    x[k] = T::loadi(b[X] + o), y[k] = T::loadi(b[Y] + o);
    x2[k] = T::loadi(b[X2] + o), y2[k] = T::loadi(b[Y2] + o);
    sx[k] = T::loadi(b[SX] + o), sy[k] = T::loadi(b[SY] + o);
    n[k] = T::loadi(b[N] + o), mask[k] = T::loadi(b[MASK] + o);
    countdown[k] = T::loadi(b[COUNTDOWN] + o);
    int bits = 0;
    for (int w = 0; w < W; ++w) bits |= (slot[o + w] >= 0 ? 1 : 0) << w;
    active[k] = T::imask(bits);
  };
  auto spill = [&](int k) KAL_INLINE {
    const int o = k * W;
    T::storei(b[CX] + o, cx[k]), T::storei(b[CY] + o, cy[k]);
    T::storei(b[X] + o, x[k]), T::storei(b[Y] + o, y[k]);
    T::storei(b[X2] + o, x2[k]), T::storei(b[Y2] + o, y2[k]);
    T::storei(b[SX] + o, sx[k]), T::storei(b[SY] + o, sy[k]);
    T::storei(b[N] + o, n[k]), T::storei(b[MASK] + o, mask[k]);
    T::storei(b[COUNTDOWN] + o, countdown[k]);
  };
  auto leave = [&](int k, int bits, int offset, bool caught) KAL_INLINE {
    spill(k);
    for (int w = 0; w < W; ++w) {
      if (((bits >> w) & 1) == 0) continue;
      const int i = k * W + w;
      finish(i, static_cast<int32_t>(b[N][i]) + offset, caught);
      start_lane(i);
    }
    load(k);
  };
  auto any_left = [&]() KAL_INLINE {
    int bits = 0;
    KAL_UNROLL for (int k = 0; k < K; ++k) bits |= T::ibits(active[k]);
    return bits != 0;
  };

  for (int i = 0; i < G; ++i) start_lane(i);
  KAL_UNROLL for (int k = 0; k < K; ++k) load(k);
  for (uint32_t steps = 1; any_left(); ++steps) {
    if ((steps & STOP_CHECK_MASK) == 0 && p.stop != nullptr && p.stop(p.stop_context)) return false;
    KAL_UNROLL for (int k = 0; k < K; ++k) {
      n[k] = T::addi(n[k], one);
      // The lanes still running hold parts within +-2, so their 32 x 32 -> 64-bit products
      // are exact.
      const I xy = T::template srai<SHIFT - 1>(T::mul32(x[k], y[k]));
      x[k] = T::addi(T::subi(x2[k], y2[k]), cx[k]);
      y[k] = T::addi(xy, cy[k]);
      const MI out = T::ior(T::ior(T::gti(x[k], below_two), T::gti(minus_two, x[k])),
                            T::ior(T::gti(y[k], below_two), T::gti(minus_two, y[k])));
      x2[k] = T::template srli<SHIFT>(T::mul32(x[k], x[k]));
      y2[k] = T::template srli<SHIFT>(T::mul32(y[k], y[k]));
      const MI e = T::iand(T::ior(out, T::gti(T::addi(x2[k], y2[k]), below_limit)), active[k]);
      if (T::ibits(e) != 0) leave(k, T::ibits(e), 0, false);
    }
    if (p.periodicity) {
      KAL_UNROLL for (int k = 0; k < K; ++k) {
        const MI checking = schedule.checking(n[k], active[k]);
        if (T::ibits(checking) == 0) continue;
        const MI sv = schedule.saves(n[k], mask[k], checking);
        if (T::ibits(sv) != 0) {
          sx[k] = T::blendi(sv, x[k], sx[k]);
          sy[k] = T::blendi(sv, y[k], sy[k]);
          schedule.advance(sv, mask[k], countdown[k]);
        }
        const MI apart = T::ior(T::gti(T::andi(T::xori(sx[k], x[k]), low_word), close),
                                T::gti(T::andi(T::xori(sy[k], y[k]), low_word), close));
        const MI c = T::iandnot(T::iandnot(checking, sv), apart);
        if (T::ibits(c) != 0) leave(k, T::ibits(c), 0, true);
      }
    }
    KAL_UNROLL for (int k = 0; k < K; ++k) {
      const MI done = T::iand(T::gti(n[k], near_limit), active[k]);
      if (T::ibits(done) != 0) leave(k, T::ibits(done), 1, false);
    }
  }
  return true;
}

}  // namespace
}  // namespace kal

#undef KAL_UNROLL
#undef KAL_INLINE
