// The lane loops of the fast Mandelbrot and Julia routines, written once over a set of vector
// operations T (a width, double and 64-bit integer vectors, their masks). Each form's file
// includes this with its own operations and compiler flags; everything here has internal
// linkage, so no code built for one processor is shared with another file.
//
// The lanes of a group iterate in step: they share the iteration count n and so the
// periodicity saving schedule, which depends on n only; each lane leaves the group when its
// orbit escapes or a cycle is caught, and the group ends when no lane is left.
#pragma once
#include "types/fast_lanes.h"

namespace kal {
namespace {

constexpr int32_t STOP_CHECK_MASK = 0x7FFF;

// The loops over the K vectors of a group are unrolled and the helpers inlined, so that the
// group's vectors stay in registers.
#define KAL_UNROLL _Pragma("GCC unroll 8")
#define KAL_INLINE __attribute__((always_inline))

template <class T, int K>
bool float_lanes_impl(const FastLaneParams& p, const FloatLanes& l) {
  using D = typename T::D;
  using MD = typename T::MD;
  constexpr int W = T::WIDTH, G = W * K;
  const D limit = T::set1(p.limit), close = T::set1(p.close), two = T::set1(2.0);
  for (int base = 0; base < l.count; base += G) {
    const int valid = l.count - base < G ? l.count - base : G;
    alignas(64) double in[4][G];
    for (int i = 0; i < G; ++i) {
      const int j = base + (i < valid ? i : 0);
      in[0][i] = l.cx[j];
      in[1][i] = l.cy[j];
      in[2][i] = l.x[j];
      in[3][i] = l.y[j];
    }
    D cx[K], cy[K], x[K], y[K], x2[K], y2[K], sx[K], sy[K], cnt[K], xo[K], yo[K], mo[K];
    MD active[K], caught[K];
    KAL_UNROLL for (int k = 0; k < K; ++k) {
      cx[k] = T::load(in[0] + k * W);
      cy[k] = T::load(in[1] + k * W);
      x[k] = T::load(in[2] + k * W);
      y[k] = T::load(in[3] + k * W);
      x2[k] = T::mul(x[k], x[k]);
      y2[k] = T::mul(y[k], y[k]);
      sx[k] = sy[k] = cnt[k] = xo[k] = yo[k] = mo[k] = T::set1(0.0);
      const int lanes = valid - k * W;
      const int bits = lanes >= W ? (1 << W) - 1 : lanes > 0 ? (1 << lanes) - 1 : 0;
      active[k] = T::dmask(bits);
      caught[k] = T::dmask(0);
    }
    auto leave = [&](int k, MD m, int32_t n) KAL_INLINE {
      const D nv = T::set1(static_cast<double>(n));
      cnt[k] = T::blend(m, nv, cnt[k]);
      xo[k] = T::blend(m, x[k], xo[k]);
      yo[k] = T::blend(m, y[k], yo[k]);
      mo[k] = T::blend(m, T::add(x2[k], y2[k]), mo[k]);
      active[k] = T::dandnot(active[k], m);
    };
    auto none_left = [&]() KAL_INLINE {
      int bits = 0;
      KAL_UNROLL for (int k = 0; k < K; ++k) bits |= T::dbits(active[k]);
      return bits == 0;
    };
    int32_t n = p.start;
    int32_t mask = p.first_mask;
    int32_t countdown = 1;
    if (!none_left()) {
      while (++n < p.max_iter) {
        if ((n & STOP_CHECK_MASK) == 0 && p.stop != nullptr && p.stop(p.stop_context)) return false;
        bool left = false;
        KAL_UNROLL for (int k = 0; k < K; ++k) {
          const D t = T::mul(T::mul(two, x[k]), y[k]);
          y[k] = T::add(t, cy[k]);
          x[k] = T::add(T::sub(x2[k], y2[k]), cx[k]);
          x2[k] = T::mul(x[k], x[k]);
          y2[k] = T::mul(y[k], y[k]);
          const MD e = T::dand(T::not_less(T::add(x2[k], y2[k]), limit), active[k]);
          if (T::dbits(e) != 0) {
            leave(k, e, n);
            left = true;
          }
        }
        if (!p.periodicity || n <= p.check_start) {
          if (left && none_left()) break;
          continue;
        }
        if (((p.max_iter - n) & mask) == 0) {
          KAL_UNROLL for (int k = 0; k < K; ++k) {
            sx[k] = x[k];
            sy[k] = y[k];
          }
          if (--countdown == 0) {
            mask = 2 * mask + 1;
            countdown = p.saved_interval;
          }
        } else {
          KAL_UNROLL for (int k = 0; k < K; ++k) {
            const MD c = T::dand(T::dand(T::less_equal(T::abs(T::sub(sx[k], x[k])), close),
                                         T::less_equal(T::abs(T::sub(sy[k], y[k])), close)),
                                 active[k]);
            if (T::dbits(c) != 0) {
              caught[k] = T::dor(caught[k], c);
              leave(k, c, n);
              left = true;
            }
          }
        }
        if (left && none_left()) break;
      }
      KAL_UNROLL for (int k = 0; k < K; ++k) if (T::dbits(active[k]) != 0) leave(k, active[k], n);
    }
    alignas(64) double out[4][G];
    int caught_bits[K];
    KAL_UNROLL for (int k = 0; k < K; ++k) {
      T::store(out[0] + k * W, cnt[k]);
      T::store(out[1] + k * W, xo[k]);
      T::store(out[2] + k * W, yo[k]);
      T::store(out[3] + k * W, mo[k]);
      caught_bits[k] = T::dbits(caught[k]);
    }
    for (int i = 0; i < valid; ++i) {
      const int j = base + i;
      l.iter[j] = static_cast<int32_t>(out[0][i]);
      l.x_out[j] = out[1][i];
      l.y_out[j] = out[2][i];
      l.magnitude[j] = out[3][i];
      l.caught[j] = static_cast<uint8_t>((caught_bits[i / W] >> (i % W)) & 1);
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
  for (int base = 0; base < l.count; base += G) {
    const int valid = l.count - base < G ? l.count - base : G;
    alignas(64) int64_t in[6][G];
    int start_bits[K] = {};
    for (int i = 0; i < G; ++i) {
      const int j = base + (i < valid ? i : 0);
      in[0][i] = l.cx[j];
      in[1][i] = l.cy[j];
      in[2][i] = l.x[j];
      in[3][i] = l.y[j];
      in[4][i] = l.x2[j];
      in[5][i] = l.y2[j];
      if (i < valid && l.active[j] != 0) start_bits[i / W] |= 1 << (i % W);
    }
    I cx[K], cy[K], x[K], y[K], x2[K], y2[K], sx[K], sy[K], cnt[K], xo[K], yo[K];
    MI active[K], caught[K];
    KAL_UNROLL for (int k = 0; k < K; ++k) {
      cx[k] = T::loadi(in[0] + k * W);
      cy[k] = T::loadi(in[1] + k * W);
      x[k] = T::loadi(in[2] + k * W);
      y[k] = T::loadi(in[3] + k * W);
      x2[k] = T::loadi(in[4] + k * W);
      y2[k] = T::loadi(in[5] + k * W);
      sx[k] = sy[k] = cnt[k] = xo[k] = yo[k] = T::set1i(0);
      active[k] = T::imask(start_bits[k]);
      caught[k] = T::imask(0);
    }
    auto leave = [&](int k, MI m, int32_t n) KAL_INLINE {
      cnt[k] = T::blendi(m, T::set1i(n), cnt[k]);
      xo[k] = T::blendi(m, x[k], xo[k]);
      yo[k] = T::blendi(m, y[k], yo[k]);
      active[k] = T::iandnot(active[k], m);
    };
    auto none_left = [&]() KAL_INLINE {
      int bits = 0;
      KAL_UNROLL for (int k = 0; k < K; ++k) bits |= T::ibits(active[k]);
      return bits == 0;
    };
    int32_t n = p.start;
    int32_t mask = p.first_mask;
    int32_t countdown = 1;
    if (!none_left()) {
      while (++n < p.max_iter) {
        if ((n & STOP_CHECK_MASK) == 0 && p.stop != nullptr && p.stop(p.stop_context)) return false;
        bool left = false;
        KAL_UNROLL for (int k = 0; k < K; ++k) {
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
          if (T::ibits(e) != 0) {
            leave(k, e, n);
            left = true;
          }
        }
        if (!p.periodicity || n <= p.check_start) {
          if (left && none_left()) break;
          continue;
        }
        if (((p.max_iter - n) & mask) == 0) {
          KAL_UNROLL for (int k = 0; k < K; ++k) {
            sx[k] = x[k];
            sy[k] = y[k];
          }
          if (--countdown == 0) {
            mask = 2 * mask + 1;
            countdown = p.saved_interval;
          }
        } else {
          KAL_UNROLL for (int k = 0; k < K; ++k) {
            const MI apart = T::ior(T::gti(T::andi(T::xori(sx[k], x[k]), low_word), close),
                                    T::gti(T::andi(T::xori(sy[k], y[k]), low_word), close));
            const MI c = T::iandnot(active[k], apart);
            if (T::ibits(c) != 0) {
              caught[k] = T::ior(caught[k], c);
              leave(k, c, n);
              left = true;
            }
          }
        }
        if (left && none_left()) break;
      }
      KAL_UNROLL for (int k = 0; k < K; ++k) if (T::ibits(active[k]) != 0) leave(k, active[k], n);
    }
    alignas(64) int64_t out[3][G];
    int caught_bits[K];
    KAL_UNROLL for (int k = 0; k < K; ++k) {
      T::storei(out[0] + k * W, cnt[k]);
      T::storei(out[1] + k * W, xo[k]);
      T::storei(out[2] + k * W, yo[k]);
      caught_bits[k] = T::ibits(caught[k]);
    }
    for (int i = 0; i < valid; ++i) {
      if (((start_bits[i / W] >> (i % W)) & 1) == 0) continue;
      const int j = base + i;
      l.iter[j] = static_cast<int32_t>(out[0][i]);
      l.x_out[j] = out[1][i];
      l.y_out[j] = out[2][i];
      l.caught[j] = static_cast<uint8_t>((caught_bits[i / W] >> (i % W)) & 1);
    }
  }
  return true;
}

}  // namespace
}  // namespace kal
