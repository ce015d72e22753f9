// The AVX-512 form of the lane loops: eight doubles or eight 64-bit integers a vector, with
// mask registers for the lanes. Built with -mavx512f -mavx512dq and without contraction into
// fused multiply-adds; called only when the processor has both.
#include <immintrin.h>

#include "types/fast_lanes_kernel.h"

namespace kal {
namespace {

struct Avx512 {
  static constexpr int WIDTH = 8;
  using D = __m512d;
  using MD = __mmask8;
  using I = __m512i;
  using MI = __mmask8;

  static D load(const double* p) { return _mm512_load_pd(p); }
  static void store(double* p, D v) { _mm512_store_pd(p, v); }
  static D set1(double v) { return _mm512_set1_pd(v); }
  static D add(D a, D b) { return _mm512_add_pd(a, b); }
  static D sub(D a, D b) { return _mm512_sub_pd(a, b); }
  static D mul(D a, D b) { return _mm512_mul_pd(a, b); }
  static D max(D a, D b) { return _mm512_maskz_max_pd(0xFF, a, b); }
  static D abs(D a) { return _mm512_abs_pd(a); }
  static MD not_less(D a, D b) { return _mm512_cmp_pd_mask(a, b, _CMP_NLT_UQ); }
  static MD less_equal(D a, D b) { return _mm512_cmp_pd_mask(a, b, _CMP_LE_OQ); }
  static D blend(MD m, D t, D f) { return _mm512_mask_blend_pd(m, f, t); }
  static MD dand(MD a, MD b) { return static_cast<MD>(a & b); }
  static MD dor(MD a, MD b) { return static_cast<MD>(a | b); }
  static MD dandnot(MD a, MD b) { return static_cast<MD>(a & ~b); }
  static int dbits(MD m) { return m; }
  static MD dmask(int bits) { return static_cast<MD>(bits); }

  static I loadi(const int64_t* p) { return _mm512_load_si512(p); }
  static void storei(int64_t* p, I v) { _mm512_store_si512(p, v); }
  static I set1i(int64_t v) { return _mm512_set1_epi64(v); }
  static I addi(I a, I b) { return _mm512_add_epi64(a, b); }
  static I subi(I a, I b) { return _mm512_sub_epi64(a, b); }
  static I xori(I a, I b) { return _mm512_xor_si512(a, b); }
  static I andi(I a, I b) { return _mm512_and_si512(a, b); }
  static I ori(I a, I b) { return _mm512_or_si512(a, b); }
  // The masked forms take every lane: the plain ones start from an undefined vector, which
  // the compiler takes for an uninitialised read.
  static I mul32(I a, I b) { return _mm512_maskz_mul_epi32(0xFF, a, b); }
  template <int S>
  static I srai(I a) {
    return _mm512_maskz_srai_epi64(0xFF, a, S);
  }
  template <int S>
  static I srli(I a) {
    return _mm512_maskz_srli_epi64(0xFF, a, S);
  }
  static MI gti(I a, I b) { return _mm512_cmpgt_epi64_mask(a, b); }
  static MI cmpeqi(I a, I b) { return _mm512_cmpeq_epi64_mask(a, b); }
  static MI d2i(MD m) { return m; }
  static MD i2d(MI m) { return m; }
  static I blendi(MI m, I t, I f) { return _mm512_mask_blend_epi64(m, f, t); }
  static MI iand(MI a, MI b) { return static_cast<MI>(a & b); }
  static MI ior(MI a, MI b) { return static_cast<MI>(a | b); }
  static MI iandnot(MI a, MI b) { return static_cast<MI>(a & ~b); }
  static int ibits(MI m) { return m; }
  static int any_bits(I a, I b) { return _mm512_test_epi64_mask(a, b); }
  static MI imask(int bits) { return static_cast<MI>(bits); }
};

// Vectors a group iterates side by side: enough to hide the latency of the floating-point
// chain, few enough that their values stay in registers; with periodicity checking, which
// holds more values a vector, two.
constexpr int FLOAT_VECTORS = 3;
constexpr int FIXED_VECTORS = 3;
constexpr int CHECKING_VECTORS = 2;

}  // namespace

bool float_lanes_avx512(const FastLaneParams& p, const FloatLanes& l) {
  return float_lanes_impl<Avx512, FLOAT_VECTORS, CHECKING_VECTORS>(p, l);
}
bool fixed_lanes_avx512(const FastLaneParams& p, const FixedLanes& l) {
  return fixed_lanes_impl<Avx512, FIXED_VECTORS, CHECKING_VECTORS>(p, l);
}

}  // namespace kal
