// The AVX2 form of the lane loops: four doubles or four 64-bit integers a vector. Built with
// -mavx2 and without contraction into fused multiply-adds, so every operation rounds as the
// scalar core's does; called only when the processor has AVX2.
#include <immintrin.h>

#include "types/fast_lanes_kernel.h"

namespace kal {
namespace {

struct Avx2 {
  static constexpr int WIDTH = 4;
  using D = __m256d;
  using MD = __m256d;
  using I = __m256i;
  using MI = __m256i;

  static D load(const double* p) { return _mm256_load_pd(p); }
  static void store(double* p, D v) { _mm256_store_pd(p, v); }
  static D set1(double v) { return _mm256_set1_pd(v); }
  static D add(D a, D b) { return _mm256_add_pd(a, b); }
  static D sub(D a, D b) { return _mm256_sub_pd(a, b); }
  static D mul(D a, D b) { return _mm256_mul_pd(a, b); }
  static D max(D a, D b) { return _mm256_max_pd(a, b); }
  static D abs(D a) { return _mm256_andnot_pd(_mm256_set1_pd(-0.0), a); }
  static MD not_less(D a, D b) { return _mm256_cmp_pd(a, b, _CMP_NLT_UQ); }
  static MD less_equal(D a, D b) { return _mm256_cmp_pd(a, b, _CMP_LE_OQ); }
  static D blend(MD m, D t, D f) { return _mm256_blendv_pd(f, t, m); }
  static MD dand(MD a, MD b) { return _mm256_and_pd(a, b); }
  static MD dor(MD a, MD b) { return _mm256_or_pd(a, b); }
  static MD dandnot(MD a, MD b) { return _mm256_andnot_pd(b, a); }
  static int dbits(MD m) { return _mm256_movemask_pd(m); }
  static MD dmask(int bits) { return _mm256_castsi256_pd(imask(bits)); }

  static I loadi(const int64_t* p) { return _mm256_load_si256(reinterpret_cast<const I*>(p)); }
  static void storei(int64_t* p, I v) { _mm256_store_si256(reinterpret_cast<I*>(p), v); }
  static I set1i(int64_t v) { return _mm256_set1_epi64x(v); }
  static I addi(I a, I b) { return _mm256_add_epi64(a, b); }
  static I subi(I a, I b) { return _mm256_sub_epi64(a, b); }
  static I xori(I a, I b) { return _mm256_xor_si256(a, b); }
  static I andi(I a, I b) { return _mm256_and_si256(a, b); }
  static I ori(I a, I b) { return _mm256_or_si256(a, b); }
  static I mul32(I a, I b) { return _mm256_mul_epi32(a, b); }
  // AVX2 has no arithmetic 64-bit shift: shift logically and extend the sign bit.
  template <int S>
  static I srai(I a) {
    const I sign = _mm256_set1_epi64x(int64_t{1} << (63 - S));
    return _mm256_sub_epi64(_mm256_xor_si256(_mm256_srli_epi64(a, S), sign), sign);
  }
  template <int S>
  static I srli(I a) {
    return _mm256_srli_epi64(a, S);
  }
  static MI gti(I a, I b) { return _mm256_cmpgt_epi64(a, b); }
  static MI cmpeqi(I a, I b) { return _mm256_cmpeq_epi64(a, b); }
  static MI d2i(MD m) { return _mm256_castpd_si256(m); }
  static MD i2d(MI m) { return _mm256_castsi256_pd(m); }
  static I blendi(MI m, I t, I f) { return _mm256_blendv_epi8(f, t, m); }
  static MI iand(MI a, MI b) { return _mm256_and_si256(a, b); }
  static MI ior(MI a, MI b) { return _mm256_or_si256(a, b); }
  static MI iandnot(MI a, MI b) { return _mm256_andnot_si256(b, a); }
  static int ibits(MI m) { return _mm256_movemask_pd(_mm256_castsi256_pd(m)); }
  // The lanes of a with a bit of b; one test when there are none.
  static int any_bits(I a, I b) {
    if (_mm256_testz_si256(a, b)) return 0;
    return ~ibits(_mm256_cmpeq_epi64(_mm256_and_si256(a, b), _mm256_setzero_si256())) & 0xF;
  }
  static MI imask(int bits) {
    const I lane = _mm256_setr_epi64x(1, 2, 4, 8);
    return _mm256_cmpeq_epi64(_mm256_and_si256(_mm256_set1_epi64x(bits), lane), lane);
  }
};

// Vectors a group iterates side by side: enough to hide the latency of the floating-point
// chain, few enough that their values stay in registers; with periodicity checking, which
// holds more values a vector, two.
constexpr int FLOAT_VECTORS = 3;
constexpr int FIXED_VECTORS = 3;
constexpr int CHECKING_VECTORS = 2;

}  // namespace

bool float_lanes_avx2(const FastLaneParams& p, const FloatLanes& l) {
  return float_lanes_impl<Avx2, FLOAT_VECTORS, CHECKING_VECTORS>(p, l);
}
bool fixed_lanes_avx2(const FastLaneParams& p, const FixedLanes& l) {
  return fixed_lanes_impl<Avx2, FIXED_VECTORS, CHECKING_VECTORS>(p, l);
}

}  // namespace kal
