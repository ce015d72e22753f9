// BigNum: the length rules, the word-wise primitives, the truncated products, the conversions
// to and from integers, extended values and text, and the Newton forms of inverse, divide and
// square root.
#include "bignum/bignum.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>

namespace kal {

// The BigNum value inside a truncated product starts at padding - intlength, because the full
// product has 2 * (bnlength - intlength) fraction bytes and its lowest bnlength - padding bytes
// are dropped. With bnlength 20 and intlength 2, padding is 8, rlength 28, 12 of 40 bytes are
// dropped, and the value begins at byte 18 - 12 = 6.
void derive_lengths(BigLengths& l) {
  l.bnlength = (l.bnlength + 3) / 4 * 4;
  if (l.bnlength < 4) l.bnlength = 4;
  // A 4-byte number gets only 4 guard bytes, since rlength must not exceed the full product's 2 *
  // bnlength bytes.
  l.padding = l.bnlength == 4 ? 4 : 8;
  l.rlength = l.bnlength + l.padding;
  l.shiftfactor = l.padding - l.intlength;
  l.bflength = l.bnlength + 4;
  l.rbflength = l.bflength + l.padding;
  l.bfdecimals = static_cast<int>((l.bflength - 2) * LOG10_256);
}

BigLengths lengths_for_digits(int digits, int intlength, int bfdigits) {
  BigLengths l;
  l.decimals = bfdigits != 0 ? bfdigits : digits;
  l.intlength = intlength;
  // One byte more than the digits need covers the fraction cut off by the cast. For 30 digits and
  // intlength 1 this gives 12 + 1 + 1 = 14, which derive_lengths rounds to 16.
  l.bnlength = static_cast<int>(l.decimals * LOG256_10) + intlength + 1;
  derive_lengths(l);
  return l;
}

BigLengths lengths_for_bytes(int n, int intlength) {
  BigLengths l;
  l.bnlength = n;
  l.intlength = intlength;
  derive_lengths(l);
  // This must follow derive_lengths, which may have raised bnlength: n = 10 with intlength 2
  // becomes 12 bytes, so the digits come from 10 fraction bytes and not from 8.
  l.decimals = static_cast<int>((l.bnlength - intlength) * LOG10_256);
  return l;
}

// ---- primitives ------------------------------------------------------------------------------

void bn_clear(Limb* r, int n) {
  std::fill(r, r + n, 0u);
}

void bn_max(Limb* r, int n) {
  std::fill(r, r + n, 0xFFFFFFFFu);
  // The top word keeps its sign bit clear, so this is the largest positive value. The routines
  // below use it, negated where needed, as the result that stands for overflow.
  r[n - 1] = 0x7FFFFFFFu;
}

void bn_copy(Limb* r, const Limb* a, int n) {
  if (r != a) std::memmove(r, a, static_cast<size_t>(n) * sizeof(Limb));
}

// Byte 0 is the least significant. Shifting within the word makes the numbering independent of the
// byte order of the machine.
uint8_t bn_byte(const Limb* a, int index) {
  return static_cast<uint8_t>(a[index / 4] >> (8 * (index % 4)));
}

void bn_set_byte(Limb* a, int index, uint8_t v) {
  const int s = 8 * (index % 4);
  a[index / 4] = (a[index / 4] & ~(Limb{0xFF} << s)) | (Limb{v} << s);
}

// The result locates the difference: if byte 5 is the highest that differs, it is 6 or -6. The
// Newton loops use its magnitude as a measure of agreement, but it is no numeric distance:
// 0x01000000 and 0x00FFFFFF differ by one and still give 4.
int bn_cmp(const Limb* a, const Limb* b, int n) {
  int i = n - 1;
  // The top word compares signed, the others unsigned; within a word the highest byte decides.
  if (a[i] != b[i]) {
    const int32_t sa = static_cast<int32_t>(a[i]), sb = static_cast<int32_t>(b[i]);
    const Limb diff = a[i] ^ b[i];
    int byte = 3;
    while ((diff >> (8 * byte)) == 0) --byte;
    const int p = 4 * i + byte + 1;
    // Only the top byte carries the sign, so a difference there is decided by the signed words.
    // When a lower byte decides, both signs are equal and the unsigned byte order is right for
    // negative values too.
    if (byte == 3) return sa > sb ? p : -p;
    return bn_byte(a, 4 * i + byte) > bn_byte(b, 4 * i + byte) ? p : -p;
  }
  for (--i; i >= 0; --i) {
    if (a[i] == b[i]) continue;
    const Limb diff = a[i] ^ b[i];
    int byte = 3;
    while ((diff >> (8 * byte)) == 0) --byte;
    const int p = 4 * i + byte + 1;
    return bn_byte(a, 4 * i + byte) > bn_byte(b, 4 * i + byte) ? p : -p;
  }
  return 0;
}

bool bn_is_neg(const Limb* a, int n) {
  return (a[n - 1] & 0x80000000u) != 0;
}

bool bn_is_nonzero(const Limb* a, int n) {
  for (int i = 0; i < n; ++i)
    if (a[i] != 0) return true;
  return false;
}

int bn_sign(const Limb* a, int n) {
  if (bn_is_neg(a, n)) return -1;
  return bn_is_nonzero(a, n) ? 1 : 0;
}

// The carry out of the top word is dropped, so sums wrap in two's complement and overflow is not
// reported.
void bn_add(Limb* r, const Limb* a, const Limb* b, int n) {
  uint64_t carry = 0;
  for (int i = 0; i < n; ++i) {
    carry += uint64_t{a[i]} + b[i];
    r[i] = static_cast<Limb>(carry);
    carry >>= 32;
  }
}

void bn_sub(Limb* r, const Limb* a, const Limb* b, int n) {
  uint64_t borrow = 0;
  for (int i = 0; i < n; ++i) {
    const uint64_t t = uint64_t{a[i]} - b[i] - borrow;
    r[i] = static_cast<Limb>(t);
    // A negative difference wraps in 64 bits and sets bit 63. For 0 - 1 the stored word is
    // 0xFFFFFFFF and the borrow is 1.
    borrow = (t >> 63) & 1;
  }
}

// Complement plus one, with the one fed in as the first carry. The most negative value has no
// positive counterpart and comes back unchanged.
void bn_neg(Limb* r, const Limb* a, int n) {
  uint64_t carry = 1;
  for (int i = 0; i < n; ++i) {
    carry += static_cast<Limb>(~a[i]);
    r[i] = static_cast<Limb>(carry);
    carry >>= 32;
  }
}

void bn_double(Limb* r, const Limb* a, int n) {
  Limb in = 0;
  for (int i = 0; i < n; ++i) {
    // The bit leaving the word is taken before r[i] is written, because r may be a.
    const Limb out = a[i] >> 31;
    r[i] = (a[i] << 1) | in;
    in = out;
  }
}

void bn_half(Limb* r, const Limb* a, int n) {
  // Starting with the sign bit makes this an arithmetic shift, so halves of negative values round
  // downward: the pattern of all ones stays all ones.
  Limb in = bn_is_neg(a, n) ? 1u : 0u;
  for (int i = n - 1; i >= 0; --i) {
    const Limb out = a[i] & 1;
    r[i] = (a[i] >> 1) | (in << 31);
    in = out;
  }
}

void bn_abs(Limb* r, const Limb* a, int n) {
  if (bn_is_neg(a, n))
    bn_neg(r, a, n);
  else
    bn_copy(r, a, n);
}

// This also works for negative a without a sign test, because the low n words of a two's
// complement product are right whenever the result fits.
void bn_mul_int(Limb* r, const Limb* a, uint16_t m, int n) {
  uint64_t carry = 0;
  for (int i = 0; i < n; ++i) {
    carry += uint64_t{a[i]} * m;
    r[i] = static_cast<Limb>(carry);
    carry >>= 32;
  }
}

namespace {
// Unsigned division of n words by m, from the top.
void divide_magnitude(Limb* r, const Limb* a, uint16_t m, int n) {
  uint64_t rem = 0;
  for (int i = n - 1; i >= 0; --i) {
    // rem is below m, so cur / m always fits in 32 bits. Each word is read before its place in r
    // is written, which lets r be a.
    const uint64_t cur = (rem << 32) | a[i];
    r[i] = static_cast<Limb>(cur / m);
    rem = cur % m;
  }
}
}  // namespace

void bn_div_int(Limb* r, const Limb* a, uint16_t m, int n) {
  // Division by zero gives the largest value with the sign of a. The sign has to be read first,
  // since r may be a and bn_max overwrites it.
  if (m == 0) {
    const bool neg = bn_is_neg(a, n);
    bn_max(r, n);
    if (neg) bn_neg(r, r, n);
    return;
  }
  // Dividing the magnitude rounds toward zero, as -7 / 2 gives -3 in units of the lowest bit. The
  // series loops rely on this: a shrinking negative term reaches zero instead of staying at -1.
  if (bn_is_neg(a, n)) {
    bn_neg(r, a, n);
    divide_magnitude(r, r, m, n);
    bn_neg(r, r, n);
  } else {
    divide_magnitude(r, a, m, n);
  }
}

namespace {

// The schoolbook product of two n-word magnitudes into the words of the full product from
// `first` upward. The 32-bit partial products a[i] b[j] with i + j >= first - 1 are formed (the
// lowest of them reach the kept words by their carries); those wholly below are not.
#if defined(__SIZEOF_INT128__)
using Wide = unsigned __int128;

// The magnitude of n words as 64-bit limbs (a zero word on top when n is odd).
int pack_magnitude(uint64_t* out, const Limb* a, int n) {
  const int m = (n + 1) / 2;
  const bool neg = bn_is_neg(a, n);
  uint64_t carry = neg ? 1 : 0;
  for (int i = 0; i < m; ++i) {
    const uint64_t lo = a[2 * i];
    // For odd n the missing high word is filled with the sign, so that the complement below turns
    // it into zero.
    const uint64_t hi = 2 * i + 1 < n ? a[2 * i + 1] : (neg ? 0xFFFFFFFFu : 0u);
    uint64_t v = lo | (hi << 32);
    if (neg) {
      v = ~v + carry;
      // The one added for the negation moves on only while the limbs come out as zero; after the
      // first nonzero limb the rest are plain complements.
      carry = carry != 0 && v == 0 ? 1 : 0;
    }
    out[i] = v;
  }
  if (neg && n % 2 != 0) out[m - 1] &= 0xFFFFFFFFu;
  return m;
}

// The partial products of limbs i and j that are formed, as in product_from.
inline Wide formed_part(uint64_t x, uint64_t y, int s0, int k) {
  Wide p = static_cast<Wide>(x) * y;
  if (s0 >= k) return p;
  if (s0 + 1 >= k)
    return p - static_cast<Wide>(static_cast<uint32_t>(x)) * static_cast<uint32_t>(y);
  if (s0 + 2 >= k) return static_cast<Wide>((x >> 32) * (y >> 32)) << 64;
  return 0;
}

// The words of the full product from `first` upward, out of an accumulator whose first limb is
// limb `base` of the product.
void extract_words(Limb* r, const uint64_t* acc, int base, int first, int rn) {
  const uint64_t* from = acc + (first / 2 - base);
  int w = 0;
  // An odd first lies in the high half of its limb: word 5 is the upper half of limb 2. One half
  // is taken alone and the remaining words then pair up with whole limbs.
  if (first % 2 != 0) r[w++] = static_cast<Limb>(*from++ >> 32);
  for (; w + 1 < rn; w += 2, ++from) {
    r[w] = static_cast<Limb>(*from);
    r[w + 1] = static_cast<Limb>(*from >> 32);
  }
  if (w < rn) r[w] = static_cast<Limb>(*from);
}

// A 192-bit column sum.
struct Column {
  uint64_t w0 = 0, w1 = 0, w2 = 0;
  // The carries go from w0 to w1 and into w2. Each product is below 2^128, so w2 grows by at most
  // one per addition and cannot overflow for these lengths.
  void add(Wide p) {
    const Wide t = static_cast<Wide>(w0) + static_cast<uint64_t>(p);
    w0 = static_cast<uint64_t>(t);
    const Wide u =
        static_cast<Wide>(w1) + static_cast<uint64_t>(p >> 64) + static_cast<uint64_t>(t >> 64);
    w1 = static_cast<uint64_t>(u);
    w2 += static_cast<uint64_t>(u >> 64);
  }
  // Takes the lowest limb and moves the sum down by one limb.
  uint64_t shift() {
    const uint64_t low = w0;
    w0 = w1;
    w1 = w2;
    w2 = 0;
    return low;
  }
};

// Four 32-bit partial products at once in 64-bit limbs, summed column by column; the columns on
// the edge of the formed region leave out the partial products that lie below it, so the sum is
// the one of the 32-bit words exactly.
void product_from(Limb* r, const uint64_t* a, const uint64_t* b, int m, int first, int rn) {
  uint64_t acc[BIG_MAX_WORDS + 8];
  const int k = first - 1;  // the lowest index sum of 32-bit words formed
  // Column c reaches index sum 2c + 2, so columns below this one contribute nothing. The division
  // may round down to one column too early, which is harmless as formed_part returns 0 there. With
  // first = 0, k is -1 and every column is formed whole.
  const int base = k - 2 > 0 ? (k - 2) / 2 : 0;
  uint64_t w0 = 0, w1 = 0, w2 = 0;  // the column sum, 192 bits
  for (int c = base; c <= 2 * m - 2; ++c) {
    // These bounds keep both i and c - i within 0 to m - 1.
    const int i_lo = std::max(0, c - (m - 1)), i_hi = std::min(c, m - 1);
    // Only the few lowest columns contain partial products below k; the others take the whole limb
    // products without the tests in formed_part.
    if (2 * c < k) {
      for (int i = i_lo; i <= i_hi; ++i) {
        const Wide p = formed_part(a[i], b[c - i], 2 * c, k);
        const Wide t = static_cast<Wide>(w0) + static_cast<uint64_t>(p);
        w0 = static_cast<uint64_t>(t);
        const Wide u =
            static_cast<Wide>(w1) + static_cast<uint64_t>(p >> 64) + static_cast<uint64_t>(t >> 64);
        w1 = static_cast<uint64_t>(u);
        w2 += static_cast<uint64_t>(u >> 64);
      }
    } else {
      for (int i = i_lo; i <= i_hi; ++i) {
        const Wide p = static_cast<Wide>(a[i]) * b[c - i];
        const Wide t = static_cast<Wide>(w0) + static_cast<uint64_t>(p);
        w0 = static_cast<uint64_t>(t);
        const Wide u =
            static_cast<Wide>(w1) + static_cast<uint64_t>(p >> 64) + static_cast<uint64_t>(t >> 64);
        w1 = static_cast<uint64_t>(u);
        w2 += static_cast<uint64_t>(u >> 64);
      }
    }
    acc[c - base] = w0;
    w0 = w1;
    w1 = w2;
    w2 = 0;
  }
  // The last column leaves two limbs of carry in the running sum, which form the top of the
  // accumulator.
  acc[2 * m - 1 - base] = w0;
  acc[2 * m - base] = w1;
  extract_words(r, acc, base, first, rn);
}

// The same for a square: in each column the products of two different limbs once, doubled,
// and the square of the middle limb. The formed region is symmetric, so the sum is the same.
void square_from(Limb* r, const uint64_t* a, int m, int first, int rn) {
  uint64_t acc[BIG_MAX_WORDS + 8];
  const int k = first - 1;
  const int base = k - 2 > 0 ? (k - 2) / 2 : 0;
  Column sum;
  for (int c = base; c <= 2 * m - 2; ++c) {
    const int i_lo = std::max(0, c - (m - 1)), i_mid = (c - 1) / 2;
    const bool edge = 2 * c < k;
    Column pairs;
    // The test i < c - i is needed for c = 0, where (0 - 1) / 2 rounds to 0 in C++ and would
    // otherwise count the middle square as a pair.
    for (int i = i_lo; i <= i_mid && i < c - i; ++i)
      pairs.add(edge ? formed_part(a[i], a[c - i], 2 * c, k) : static_cast<Wide>(a[i]) * a[c - i]);
    // Twice the pairs, then the middle square.
    sum.add((static_cast<Wide>(pairs.w1) << 64 | pairs.w0) << 1);
    // Doubling the lower 128 bits pushes out the top bit of w1, so it is put back here, together
    // with the doubled w2.
    sum.w2 += (pairs.w2 << 1) | (pairs.w1 >> 63);
    if (c % 2 == 0) {
      const uint64_t mid = a[c / 2];
      sum.add(edge ? formed_part(mid, mid, 2 * c, k) : static_cast<Wide>(mid) * mid);
    }
    acc[c - base] = sum.shift();
  }
  acc[2 * m - 1 - base] = sum.shift();
  acc[2 * m - base] = sum.shift();
  extract_words(r, acc, base, first, rn);
}

// The magnitudes are multiplied and truncated first and the sign is applied to the kept words.
// Truncation is therefore symmetric: changing the sign of one operand gives exactly the negated
// result.
void product_signed(Limb* r, const Limb* a, const Limb* b, int n, int rn) {
  assert(n <= BIG_MAX_WORDS && rn <= 2 * n && "BigNum too long");
  uint64_t ma[BIG_MAX_WORDS / 2 + 1], mb[BIG_MAX_WORDS / 2 + 1];
  const int m = pack_magnitude(ma, a, n);
  // Short squares gain less from the symmetry than its two extra passes cost.
  constexpr int SHORTEST_SYMMETRIC_SQUARE = 3;
  // A square is recognised by the same pointer, not by equal contents. It needs no sign step,
  // since both signs agree, and so returns early.
  if (b == a && m >= SHORTEST_SYMMETRIC_SQUARE) {
    square_from(r, ma, m, 2 * n - rn, rn);
    return;
  }
  const uint64_t* pb = ma;
  if (b != a) {
    pack_magnitude(mb, b, n);
    pb = mb;
  }
  product_from(r, ma, pb, m, 2 * n - rn, rn);
  // The signs are read again after r has been written, one reason why r must not overlap a or b.
  if (bn_is_neg(a, n) != bn_is_neg(b, n)) bn_neg(r, r, rn);
}
#else
void product_from(Limb* r, const Limb* a, const Limb* b, int n, int first) {
  // acc holds the product's words from first - 1.
  Limb acc[2 * BIG_MAX_WORDS + 2];
  // One word below the kept ones is also summed, to catch the carries of the lowest partial
  // products formed. For first = 0 there is no such word.
  const int base = std::max(first - 1, 0);
  const int len = 2 * n - base;
  std::fill(acc, acc + len, 0u);
  for (int i = 0; i < n; ++i) {
    const Limb ai = a[i];
    if (ai == 0) continue;
    const int j0 = std::max(0, base - i);
    uint64_t carry = 0;
    for (int j = j0; j < n; ++j) {
      const int p = i + j - base;
      // The sum cannot overflow: (2^32 - 1)^2 + 2 * (2^32 - 1) is exactly 2^64 - 1.
      const uint64_t t = uint64_t{ai} * b[j] + acc[p] + carry;
      acc[p] = static_cast<Limb>(t);
      carry = t >> 32;
    }
    // The row's last carry runs upward until it is absorbed. If the row lay wholly below base,
    // carry is still 0 and the loop does not touch acc with its negative index.
    for (int p = i + n - base; carry != 0 && p < len; ++p) {
      const uint64_t t = uint64_t{acc[p]} + carry;
      acc[p] = static_cast<Limb>(t);
      carry = t >> 32;
    }
  }
  // The extra low word has served its carries and is left behind here.
  std::copy(acc + (first - base), acc + len, r);
}

void product_signed(Limb* r, const Limb* a, const Limb* b, int n, int rn) {
  assert(n <= BIG_MAX_WORDS && rn <= 2 * n && "BigNum too long");
  Limb ma[BIG_MAX_WORDS], mb[BIG_MAX_WORDS];
  const bool na = bn_is_neg(a, n), nb = bn_is_neg(b, n);
  bn_abs(ma, a, n);
  const Limb* pb = ma;
  if (b != a) {
    bn_abs(mb, b, n);
    pb = mb;
  }
  product_from(r, ma, pb, n, 2 * n - rn);
  if (na != nb) bn_neg(r, r, rn);
}
#endif

}  // namespace

void bn_full_mult(Limb* r, const Limb* a, const Limb* b, int n) {
  product_signed(r, a, b, n, 2 * n);
}

void bn_full_square(Limb* r, const Limb* a, int n) {
  // Handing over a twice is what lets product_signed see a square.
  product_signed(r, a, a, n, 2 * n);
}

void bn_mult(Limb* r, const Limb* a, const Limb* b, int n, int rn) {
  product_signed(r, a, b, n, rn);
}

void bn_square(Limb* r, const Limb* a, int n, int rn) {
  product_signed(r, a, a, n, rn);
}

// A shiftfactor of 6 gives q = 1 and s = 16, so each result word joins the upper half of one
// product word with the lower half of the next. The product's top bytes above the view are
// ignored, so an integer part too large for intlength is lost without notice.
void bn_product_view(Limb* r, const Limb* p, int shiftfactor, int n) {
  const int q = shiftfactor / 4, s = 8 * (shiftfactor % 4);
  // The whole-word case must be separate, because a shift by 32 - 0 is undefined for a 32-bit
  // word.
  if (s == 0) {
    std::copy(p + q, p + q + n, r);
    return;
  }
  for (int i = 0; i < n; ++i) r[i] = (p[q + i] >> s) | (p[q + i + 1] << (32 - s));
}

// ---- conversions -----------------------------------------------------------------------------

void int_to_bn(Limb* r, int32_t v, const BigLengths& l) {
  const int n = l.bn_words();
  bn_clear(r, n);
  const int ones = l.bnlength - l.intlength;
  const uint32_t u = static_cast<uint32_t>(v);
  // The integer part is the top intlength bytes, stored in two's complement. With intlength 1, -1
  // puts 0xFF in the top byte above a zero fraction; higher bytes of v are dropped.
  for (int k = 0; k < l.intlength; ++k)
    bn_set_byte(r, ones + k, static_cast<uint8_t>(u >> (8 * k)));
}

int32_t bn_to_int(const Limb* a, const BigLengths& l) {
  const int ones = l.bnlength - l.intlength;
  uint32_t u = 0;
  for (int k = 0; k < l.intlength && k < 4; ++k) u |= uint32_t{bn_byte(a, ones + k)} << (8 * k);
  return static_cast<int32_t>(u);
}

long double bn_to_ld(const Limb* a, const BigLengths& l) {
  const int n = l.bn_words();
  Limb m[BIG_MAX_WORDS];
  const bool neg = bn_is_neg(a, n);
  bn_abs(m, a, n);
  int top = l.bnlength - 1;
  while (top >= 0 && bn_byte(m, top) == 0) --top;
  if (top < 0) return 0;
  // At most 8 significant bytes from the highest nonzero one.
  long double v = 0;
  const int low = std::max(top - 7, 0);
  for (int k = top; k >= low; --k) v = v * 256 + bn_byte(m, k);
  // v was built with byte `low` as units, while the true units byte is bnlength - intlength. For 8
  // bytes and intlength 1, the value 1.5 is read down to byte 0 and scaled by 2^(8 * (0 - 7)).
  v = std::ldexp(v, 8 * (low - (l.bnlength - l.intlength)));
  return neg ? -v : v;
}

void ld_to_bn(Limb* r, long double v, const BigLengths& l) {
  BigFloat f(l);
  ld_to_bf(f, v);
  bf_to_bn(r, f, l);
}

// r is cleared before parsing and not written again until the text has been checked, so a false
// result leaves it zero.
bool text_to_bn(Limb* r, std::string_view text, const BigLengths& l) {
  const int n = l.bn_words();
  bn_clear(r, n);
  bool neg = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    neg = text[0] == '-';
    text.remove_prefix(1);
  }
  const size_t point = text.find('.');
  std::string_view whole = text.substr(0, point);
  std::string_view frac =
      point == std::string_view::npos ? std::string_view{} : text.substr(point + 1);
  // One side of the point may be empty, so "5." and ".5" are accepted, but an empty text, a lone
  // sign or a lone point is not.
  if (whole.empty() && frac.empty()) return false;
  for (char c : whole)
    if (c < '0' || c > '9') return false;
  for (char c : frac)
    if (c < '0' || c > '9') return false;
  const int ones = l.bnlength - l.intlength;
  // The fraction is built from its last digit: each digit goes into the units byte and the whole
  // is divided by ten. For ".25", 5 becomes 0.5, then 2.5 becomes 0.25. The units byte is zero
  // again after every division, so the next digit can simply be stored.
  for (size_t i = frac.size(); i-- > 0;) {
    bn_set_byte(r, ones, static_cast<uint8_t>(frac[i] - '0'));
    bn_div_int(r, r, 10, n);
  }
  uint32_t integer = 0;
  for (char c : whole) integer = integer * 10 + static_cast<uint32_t>(c - '0');
  for (int k = 0; k < l.intlength; ++k)
    bn_set_byte(r, ones + k, static_cast<uint8_t>(integer >> (8 * k)));
  if (neg) bn_neg(r, r, n);
  return true;
}

std::string bn_to_text(const Limb* a, int digits, const BigLengths& l) {
  const int n = l.bn_words();
  if (digits == 0) digits = l.decimals;
  Limb v[BIG_MAX_WORDS];
  std::string out;
  bn_copy(v, a, n);
  if (bn_is_neg(v, n)) {
    bn_neg(v, v, n);
    out += '-';
  }
  const int ones = l.bnlength - l.intlength;
  uint32_t integer = 0;
  for (int k = 0; k < l.intlength; ++k) integer |= uint32_t{bn_byte(v, ones + k)} << (8 * k);
  out += std::to_string(integer);
  out += '.';
  for (int k = 0; k < l.intlength; ++k) bn_set_byte(v, ones + k, 0);
  // Multiplying the fraction by ten moves the next digit into the units byte: 0.25 gives 2.5, then
  // 5.0, then zero, which ends the loop. Digits past the limit are cut off, not rounded, and a
  // whole number prints with a bare point, as in "3.".
  for (int i = 0; i < digits; ++i) {
    bn_set_byte(v, ones, 0);
    bn_mul_int(v, v, 10, n);
    if (!bn_is_nonzero(v, n)) break;
    out += static_cast<char>('0' + bn_byte(v, ones));
  }
  return out;
}

// ---- Newton forms ----------------------------------------------------------------------------

namespace {

// Upper bound on the Newton rounds. Loops that reach it keep their last approximation and report
// nothing.
constexpr int MAX_ROUNDS = 25;

// Lengths of a shorter view: the top `bytes` bytes of each value.
BigLengths shorter(const BigLengths& full, int bytes) {
  BigLengths l = full;
  l.bnlength = bytes;
  derive_lengths(l);
  return l;
}

// The schedule's first length, kept to whole words.
int first_length(const BigLengths& l) {
  // This leaves at least 8 fraction bytes for the start value, unless the number itself is
  // shorter: 12 bytes for intlength 1 or 2.
  return std::min((l.intlength + 8 + 3) / 4 * 4, l.bnlength);
}

double largest(const BigLengths& l) {
  // The largest whole number of the integer part, 127 for one byte and 32767 for two. Results
  // estimated beyond it are replaced by the extreme value.
  return std::ldexp(1.0, 8 * l.intlength - 1) - 1;
}

}  // namespace

// Newton's step r = r * (2 - a * r) needs no division. It runs on the magnitude, with the sign
// restored at the end, and roughly doubles the correct digits each round, so early rounds use
// short lengths. An operand of zero gives the largest value.
void bn_inverse(Limb* r, const Limb* a, const BigLengths& l) {
  const int n = l.bn_words();
  Limb na[BIG_MAX_WORDS], prod[BIG_MAX_WORDS + 2], t[BIG_MAX_WORDS], one[BIG_MAX_WORDS],
      two[BIG_MAX_WORDS];
  const bool neg = bn_is_neg(a, n);
  bn_abs(na, a, n);
  long double f = bn_to_ld(na, l);
  if (f == 0) {
    bn_max(r, n);
    return;
  }
  f = 1 / f;
  if (f > largest(l)) {
    bn_max(r, n);
    if (neg) bn_neg(r, r, n);
    return;
  }
  // The low words must be zero, because each longer round takes more of them into the
  // approximation.
  bn_clear(r, n);
  int len = first_length(l);
  {
    // Start value at the short length, placed in the top of r.
    const BigLengths s = shorter(l, len);
    ld_to_bn(r + (n - s.bn_words()), f, s);
  }
  for (int round = 0; round < MAX_ROUNDS; ++round) {
    const BigLengths s = shorter(l, len);
    const int sn = s.bn_words(), off = n - sn;
    int_to_bn(one, 1, s);
    int_to_bn(two, 2, s);
    bn_mult(prod, na + off, r + off, sn, s.r_words());
    bn_product_view(t, prod, s.shiftfactor, sn);
    // The exit requires the full length and a product of exactly one in every byte; short rounds
    // never end the loop.
    if (len == l.bnlength && bn_cmp(t, one, sn) == 0) break;
    bn_sub(t, two, t, sn);
    bn_mult(prod, r + off, t, sn, s.r_words());
    bn_product_view(r + off, prod, s.shiftfactor, sn);
    if (len < l.bnlength) {
      // For a bnlength of 40 the lengths run 12, 24, 40 and then stay there.
      len = std::min(2 * len, l.bnlength);
      len = (len + 3) / 4 * 4;
    }
  }
  if (neg) bn_neg(r, r, n);
}

namespace {

// Leading zero bytes from the top.
int leading_zero_bytes(const Limb* a, const BigLengths& l) {
  int count = 0;
  for (int k = l.bnlength - 1; k >= 0 && bn_byte(a, k) == 0; --k) ++count;
  return count;
}

void shift_bytes_left(Limb* a, int n, int bytes) {
  if (bytes <= 0) return;
  const int total = 4 * n;
  // Running from the top down reads each source byte before it is overwritten. shift_bytes_right
  // runs upward for the same reason.
  for (int k = total - 1; k >= 0; --k)
    bn_set_byte(a, k, k - bytes >= 0 ? bn_byte(a, k - bytes) : 0);
}

void shift_bytes_right(Limb* a, int n, int bytes, uint8_t fill) {
  if (bytes <= 0) return;
  const int total = 4 * n;
  for (int k = 0; k < total; ++k)
    bn_set_byte(a, k, k + bytes < total ? bn_byte(a, k + bytes) : fill);
}

}  // namespace

// The quotient is a times the inverse of b, on magnitudes shifted up to use the full length. A
// zero a is tested first, so 0 / 0 gives 0, while any other value over zero gives the largest
// value whatever its sign.
void bn_divide(Limb* r, const Limb* a, const Limb* b, const BigLengths& l) {
  const int n = l.bn_words();
  const long double fa = bn_to_ld(a, l), fb = bn_to_ld(b, l);
  if (fa == 0) {
    bn_clear(r, n);
    return;
  }
  if (fb == 0) {
    bn_max(r, n);
    return;
  }
  // The quick estimate catches quotients that do not fit before the full computation, whose
  // product view would drop the overflowing bytes.
  const long double q = fa / fb;
  if (q > largest(l) || q < -largest(l)) {
    bn_max(r, n);
    if (q < 0) bn_neg(r, r, n);
    return;
  }
  Limb ma[BIG_MAX_WORDS], mb[BIG_MAX_WORDS], inv[BIG_MAX_WORDS], prod[BIG_MAX_WORDS + 2];
  const bool neg = bn_is_neg(a, n) != bn_is_neg(b, n);
  bn_abs(ma, a, n);
  bn_abs(mb, b, n);
  // One zero byte is left on top, so a shifted magnitude cannot run into the sign bit.
  const int sa = std::max(leading_zero_bytes(ma, l) - 1, 0);
  const int sb = std::max(leading_zero_bytes(mb, l) - 1, 0);
  shift_bytes_left(ma, n, sa);
  shift_bytes_left(mb, n, sb);
  bn_inverse(inv, mb, l);
  bn_mult(prod, ma, inv, n, l.r_words());
  bn_product_view(r, prod, l.shiftfactor, n);
  // The shifts multiplied the quotient by 256^(sa - sb), which is undone here. With sa = 3 and sb
  // = 1 it is 256^2 too large and moves right by two bytes.
  if (sa > sb)
    shift_bytes_right(r, n, sa - sb, 0);
  else
    shift_bytes_left(r, n, sb - sa);
  if (neg) bn_neg(r, r, n);
}

// Each round replaces r by the mean of r and a / r, at lengths growing as in bn_inverse. Zero and
// negative operands give 0.
void bn_sqrt(Limb* r, const Limb* a, const BigLengths& l) {
  const int n = l.bn_words();
  if (bn_is_neg(a, n) || !bn_is_nonzero(a, n)) {
    bn_clear(r, n);
    return;
  }
  Limb q[BIG_MAX_WORDS];
  bn_clear(r, n);
  int len = first_length(l);
  {
    const BigLengths s = shorter(l, len);
    ld_to_bn(r + (n - s.bn_words()), std::sqrt(bn_to_ld(a, l)), s);
  }
  int near_hits = 0;
  for (int round = 0; round < MAX_ROUNDS; ++round) {
    const BigLengths s = shorter(l, len);
    const int sn = s.bn_words(), off = n - sn;
    bn_divide(q, a + off, r + off, s);
    bn_add(r + off, r + off, q, sn);
    bn_half(r + off, r + off, sn);
    if (len == l.bnlength) {
      const int c = std::abs(bn_cmp(r, q, n));
      // Agreement down to the lowest three bytes ends the loop at once. A difference whose highest
      // byte is among the next four must occur twice, so one more round gets the chance to improve
      // it.
      if (c < 4) break;
      if (c < 8 && ++near_hits >= 2) break;
    } else {
      len = std::min(2 * len, l.bnlength);
      len = (len + 3) / 4 * 4;
    }
  }
}

// ---- series forms ----------------------------------------------------------------------------

namespace {

using Words = std::vector<Limb>;

Words words_of(const BigLengths& l) {
  return Words(static_cast<size_t>(l.bn_words()), 0u);
}

// r = a x b as a BigNum (the truncated product's view); r may be a or b.
void mult_view(Limb* r, const Limb* a, const Limb* b, const BigLengths& l) {
  // The product needs its own buffer, since bn_mult does not allow its result to overlap an
  // operand; this is what lets r be a or b here.
  Limb p[BIG_MAX_WORDS + 2];
  bn_mult(p, a, b, l.bn_words(), l.r_words());
  bn_product_view(r, p, l.shiftfactor, l.bn_words());
}

// The Newton stop rule: |compare| below 4, or below 8 for the second time.
struct Settled {
  int near = 0;
  bool operator()(int c) {
    c = std::abs(c);
    if (c < 4) return true;
    return c < 8 && ++near >= 2;
  }
};

int next_length(int len, const BigLengths& l) {
  return std::min((2 * len + 3) / 4 * 4, l.bnlength);
}

}  // namespace

void bn_pi(Limb* r, const BigLengths& l) {
  BigFloat pi(l);
  bf_pi(pi, l);
  bf_to_bn(r, pi, l);
}

// Sums the power series with each term made from the last, term * a / c. For a = 1 the terms are
// 1, 1, 1/2, 1/6 and so on, until one vanishes at this length.
void bn_exp(Limb* r, const Limb* a, const BigLengths& l) {
  const int n = l.bn_words();
  // r is written before a is read, so r must not be a.
  int_to_bn(r, 1, l);
  if (!bn_is_nonzero(a, n)) return;
  Words term = words_of(l);
  int_to_bn(term.data(), 1, l);
  // The bound keeps the divisor within the 16 bits that bn_div_int takes.
  for (uint32_t c = 1; c < 65536; ++c) {
    mult_view(term.data(), term.data(), a, l);
    bn_div_int(term.data(), term.data(), static_cast<uint16_t>(c), n);
    if (!bn_is_nonzero(term.data(), n)) break;
    bn_add(r, r, term.data(), n);
  }
}

// The iteration finds s = -ln a with s = s - (a * exp(s) - 1), which is Newton's step for exp(-s)
// = a and needs no division. For a = 2, s settles near -0.693 and the final negation gives the
// logarithm. Zero and negative operands give the most negative result, -bn_max.
void bn_ln(Limb* r, const Limb* a, const BigLengths& l) {
  const int n = l.bn_words();
  if (bn_is_neg(a, n) || !bn_is_nonzero(a, n)) {
    bn_max(r, n);
    bn_neg(r, r, n);
    return;
  }
  const long double x = std::log(bn_to_ld(a, l));
  if (x > largest(l) || x < -largest(l)) {
    bn_max(r, n);
    if (x < 0) bn_neg(r, r, n);
    return;
  }
  Words s = words_of(l), previous = words_of(l), t = words_of(l), one = words_of(l);
  int len = first_length(l);
  {
    const BigLengths sl = shorter(l, len);
    ld_to_bn(s.data() + (n - sl.bn_words()), -x, sl);
  }
  Settled settled;
  for (int round = 0; round < MAX_ROUNDS; ++round) {
    const BigLengths sl = shorter(l, len);
    const int sn = sl.bn_words(), off = n - sn;
    // The old value is kept because the stop rule compares two successive approximations, and only
    // at full length.
    bn_copy(previous.data(), s.data() + off, sn);
    bn_exp(t.data(), s.data() + off, sl);
    mult_view(t.data(), a + off, t.data(), sl);
    int_to_bn(one.data(), 1, sl);
    bn_sub(t.data(), t.data(), one.data(), sn);
    bn_sub(s.data() + off, s.data() + off, t.data(), sn);
    if (len == l.bnlength && settled(bn_cmp(s.data() + off, previous.data(), sn))) break;
    len = next_length(len, l);
  }
  bn_neg(r, s.data(), n);
}

// The angle is folded into 0 to pi/4 while flags record what must be undone. For 4, subtracting pi
// gives 0.858 and flips both signs; that exceeds pi/4, so pi/2 - 0.858 = 0.712 is used and the
// results swap. The series then runs on 0.356.
void bn_sincos(Limb* sine, Limb* cosine, const Limb* a, const BigLengths& l) {
  const int n = l.bn_words();
  if (!bn_is_nonzero(a, n)) {
    bn_clear(sine, n);
    int_to_bn(cosine, 1, l);
    return;
  }
  Words x = words_of(l), pi = words_of(l), two_pi = words_of(l), half_pi = words_of(l),
        quarter_pi = words_of(l);
  const bool neg = bn_is_neg(a, n);
  bn_abs(x.data(), a, n);
  bn_pi(pi.data(), l);
  bn_double(two_pi.data(), pi.data(), n);
  bn_half(half_pi.data(), pi.data(), n);
  bn_half(quarter_pi.data(), half_pi.data(), n);
  bool sin_neg = false, cos_neg = false, swap = false;
  // The BigNum range holds at most a few hundred turns (2^15 with two integer bytes).
  for (int guard = 0; bn_cmp(x.data(), two_pi.data(), n) >= 0 && guard < 8192; ++guard)
    bn_sub(x.data(), x.data(), two_pi.data(), n);
  if (bn_cmp(x.data(), pi.data(), n) >= 0) {
    bn_sub(x.data(), x.data(), pi.data(), n);
    sin_neg = !sin_neg;
    cos_neg = !cos_neg;
  }
  if (bn_cmp(x.data(), half_pi.data(), n) > 0) {
    bn_sub(x.data(), pi.data(), x.data(), n);
    cos_neg = !cos_neg;
  }
  if (bn_cmp(x.data(), quarter_pi.data(), n) > 0) {
    bn_sub(x.data(), half_pi.data(), x.data(), n);
    swap = true;
  }
  // Halving makes the terms shrink faster; the double-angle formulas below make up for it.
  bn_half(x.data(), x.data(), n);
  Words s = x, c = words_of(l), term = x;
  int_to_bn(c.data(), 1, l);
  bool subtract = true;
  // One running term serves both series: x^2/2 goes to the cosine, x^3/6 to the sine, and the sign
  // changes after each such pair. The bound keeps d + 1 within 16 bits.
  for (uint32_t d = 2; d < 65534; d += 2) {
    mult_view(term.data(), term.data(), x.data(), l);
    bn_div_int(term.data(), term.data(), static_cast<uint16_t>(d), n);
    if (!bn_is_nonzero(term.data(), n)) break;
    if (subtract)
      bn_sub(c.data(), c.data(), term.data(), n);
    else
      bn_add(c.data(), c.data(), term.data(), n);
    mult_view(term.data(), term.data(), x.data(), l);
    bn_div_int(term.data(), term.data(), static_cast<uint16_t>(d + 1), n);
    if (!bn_is_nonzero(term.data(), n)) break;
    if (subtract)
      bn_sub(s.data(), s.data(), term.data(), n);
    else
      bn_add(s.data(), s.data(), term.data(), n);
    subtract = !subtract;
  }
  // The angle doubled once: sin 2x = 2 sin x cos x, cos 2x = 2 cos^2 x - 1.
  Words s2 = words_of(l), c2 = words_of(l), one = words_of(l);
  mult_view(s2.data(), s.data(), c.data(), l);
  bn_double(s2.data(), s2.data(), n);
  mult_view(c2.data(), c.data(), c.data(), l);
  bn_double(c2.data(), c2.data(), n);
  int_to_bn(one.data(), 1, l);
  bn_sub(c2.data(), c2.data(), one.data(), n);
  // The swap must come before the signs, because sin_neg and cos_neg describe the final sine and
  // cosine.
  if (swap) s2.swap(c2);
  // Sine is odd, so a negative angle flips it once more; cosine is even and ignores neg.
  if (sin_neg != neg) bn_neg(s2.data(), s2.data(), n);
  if (cos_neg) bn_neg(c2.data(), c2.data(), n);
  bn_copy(sine, s2.data(), n);
  bn_copy(cosine, c2.data(), n);
}

void bn_atan(Limb* r, const Limb* a, const BigLengths& l) {
  const int n = l.bn_words();
  Words x = words_of(l), one = words_of(l);
  const bool neg = bn_is_neg(a, n);
  bn_abs(x.data(), a, n);
  int_to_bn(one.data(), 1, l);
  // Above one, the angle is pi/2 - atan(1/x), which keeps the iterated angle at or below pi/4. For
  // x = 3, atan(1/3) = 0.322 leads to 1.249.
  const bool large = bn_cmp(x.data(), one.data(), n) > 0;
  if (large) {
    Words inv = words_of(l);
    bn_inverse(inv.data(), x.data(), l);
    x = inv;
  }
  Words y = words_of(l), previous = words_of(l), s = words_of(l), c = words_of(l), t = words_of(l);
  int len = first_length(l);
  {
    const BigLengths sl = shorter(l, len);
    ld_to_bn(y.data() + (n - sl.bn_words()), std::atan(bn_to_ld(x.data(), l)), sl);
  }
  Settled settled;
  for (int round = 0; round < MAX_ROUNDS; ++round) {
    const BigLengths sl = shorter(l, len);
    const int sn = sl.bn_words(), off = n - sn;
    bn_copy(previous.data(), y.data() + off, sn);
    bn_sincos(s.data(), c.data(), y.data() + off, sl);
    // Newton's step for tan y = x is cos^2 y * (tan y - x). It is computed as cos y * (sin y - x *
    // cos y), which avoids a division.
    mult_view(t.data(), x.data() + off, c.data(), sl);
    bn_sub(t.data(), s.data(), t.data(), sn);
    mult_view(t.data(), c.data(), t.data(), sl);
    bn_sub(y.data() + off, y.data() + off, t.data(), sn);
    if (len == l.bnlength && settled(bn_cmp(y.data() + off, previous.data(), sn))) break;
    len = next_length(len, l);
  }
  if (large) {
    Words half_pi = words_of(l);
    bn_pi(half_pi.data(), l);
    bn_half(half_pi.data(), half_pi.data(), n);
    bn_sub(y.data(), half_pi.data(), y.data(), n);
  }
  if (neg) bn_neg(y.data(), y.data(), n);
  bn_copy(r, y.data(), n);
}

void bn_atan2(Limb* r, const Limb* y, const Limb* x, const BigLengths& l) {
  const int n = l.bn_words();
  Words pi = words_of(l);
  bn_pi(pi.data(), l);
  if (!bn_is_nonzero(y, n)) {
    if (bn_is_neg(x, n))
      bn_copy(r, pi.data(), n);
    else
      bn_clear(r, n);
    return;
  }
  if (!bn_is_nonzero(x, n)) {
    bn_half(r, pi.data(), n);
    return;
  }
  Words ay = words_of(l), ax = words_of(l), q = words_of(l);
  bn_abs(ay.data(), y, n);
  bn_abs(ax.data(), x, n);
  bn_divide(q.data(), ay.data(), ax.data(), l);
  bn_atan(r, q.data(), l);
  // bn_atan gave the first-quadrant angle of |y| / |x|; a negative x mirrors it to pi - r and then
  // a negative y negates it. For (-1, -1), pi/4 becomes 3pi/4 and then -3pi/4. The signs of x and
  // y are read after r is written, so r must be neither of them.
  if (bn_is_neg(x, n)) bn_sub(r, pi.data(), r, n);
  if (bn_is_neg(y, n)) bn_neg(r, r, n);
}

}  // namespace kal
