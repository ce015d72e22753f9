// The portable form of the lane loops: one pixel a lane, built for
// any x86-64. It gives the vector forms' results on processors without them.
#include "types/fast_lanes_kernel.h"

namespace kal {
namespace {

// The kernel's operations T on plain numbers, with a bool as the mask. A vector's lane bits are
// then 0 or 1, so the float loop takes every refill through reload_one.
struct Scalar {
  static constexpr int WIDTH = 1;
  using D = double;
  using MD = bool;
  using I = int64_t;
  using MI = bool;

  static D load(const double* p) { return *p; }
  static void store(double* p, D v) { *p = v; }
  static D set1(double v) { return v; }
  static D add(D a, D b) { return a + b; }
  static D sub(D a, D b) { return a - b; }
  static D mul(D a, D b) { return a * b; }
  // Gives b when either is NaN, as the vector max does.
  static D max(D a, D b) { return a > b ? a : b; }
  static D abs(D a) { return __builtin_fabs(a); }
  // Written as a negated less-than so that a NaN magnitude counts as escaped; a >= b would keep
  // that orbit running.
  static MD not_less(D a, D b) { return !(a < b); }
  static MD less_equal(D a, D b) { return a <= b; }
  static D blend(MD m, D t, D f) { return m ? t : f; }
  static MD dand(MD a, MD b) { return a && b; }
  static MD dor(MD a, MD b) { return a || b; }
  static MD dandnot(MD a, MD b) { return a && !b; }
  static int dbits(MD m) { return m ? 1 : 0; }
  static MD dmask(int bits) { return (bits & 1) != 0; }

  static I loadi(const int64_t* p) { return *p; }
  static void storei(int64_t* p, I v) { *p = v; }
  static I set1i(int64_t v) { return v; }
  static I addi(I a, I b) { return a + b; }
  static I subi(I a, I b) { return a - b; }
  static I xori(I a, I b) { return a ^ b; }
  static I andi(I a, I b) { return a & b; }
  static I ori(I a, I b) { return a | b; }
  // The low 32 bits of each, as signed numbers, multiplied exactly.
  static I mul32(I a, I b) {
    // A part too wide for 32 bits is cut and its square is wrong, but fixed_lanes_loop also tests
    // x + 2 and y + 2, so the lane still leaves.
    return int64_t{static_cast<int32_t>(a)} * int64_t{static_cast<int32_t>(b)};
  }
  template <int S>
  static I srai(I a) {
    return a >> S;
  }
  template <int S>
  static I srli(I a) {
    // Zeros must come in from the top, hence the unsigned shift. For xy = -3 the loop shifts 2^62
    // - 3 by 28 to 2^34 - 1; less the 2^34 held in cy, that is -1, rounded down.
    return static_cast<int64_t>(static_cast<uint64_t>(a) >> S);
  }
  static MI gti(I a, I b) { return a > b; }
  static MI cmpeqi(I a, I b) { return a == b; }
  static MI d2i(MD m) { return m; }
  static MD i2d(MI m) { return m; }
  static I blendi(MI m, I t, I f) { return m ? t : f; }
  static MI iand(MI a, MI b) { return a && b; }
  static MI ior(MI a, MI b) { return a || b; }
  static MI iandnot(MI a, MI b) { return a && !b; }
  static int ibits(MI m) { return m ? 1 : 0; }
  static int any_bits(I a, I b) { return (a & b) != 0 ? 1 : 0; }
  static MI imask(int bits) { return (bits & 1) != 0; }
};

// A few independent lanes hide the latency of the floating-point chain.
constexpr int FLOAT_LANES = 4;
constexpr int FIXED_LANES = 4;

}  // namespace

// KC is left to default to K, so four lanes run with periodicity checking too.
bool float_lanes_generic(const FastLaneParams& p, const FloatLanes& l) {
  return float_lanes_impl<Scalar, FLOAT_LANES>(p, l);
}
bool fixed_lanes_generic(const FastLaneParams& p, const FixedLanes& l) {
  return fixed_lanes_impl<Scalar, FIXED_LANES>(p, l);
}

}  // namespace kal
