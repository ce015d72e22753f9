// BigFloat: the normal form, the arithmetic on the BigNum primitives, the conversions to and
// from BigNum, integers, extended values and decimal text, and the iterative functions.
#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "bignum/bignum.h"

namespace kal {

namespace {

// The mantissa is a two's complement number with its lowest word first. Its top byte holds only
// the sign, 0x00 or 0xFF, and the byte below it is the ones byte, which has weight 256^e.
int words(const BigFloat& a) {
  return static_cast<int>(a.m.size());
}

uint8_t top_byte(const Limb* m, int n) {
  return static_cast<uint8_t>(m[n - 1] >> 24);
}

// Byte shifts of a mantissa, as word shifts with a remainder of whole bytes.
void shift_left_bytes(Limb* m, int n, int bytes) {
  if (bytes <= 0) return;
  if (bytes >= 4 * n) {
    bn_clear(m, n);
    return;
  }
  // Five bytes give q = 1 and s = 8, one whole word and eight bits. s == 0 is handled apart in
  // both shifts because shifting a 32-bit word by 32 is undefined.
  const int q = bytes / 4, s = 8 * (bytes % 4);
  // The shift works in place, so it runs from the top word down and reads each lower word before
  // overwriting it. The right shift runs the other way for the same reason.
  for (int i = n - 1; i >= 0; --i) {
    const Limb hi = i - q >= 0 ? m[i - q] : 0;
    const Limb lo = i - q - 1 >= 0 ? m[i - q - 1] : 0;
    m[i] = s == 0 ? hi : (hi << s) | (lo >> (32 - s));
  }
}

// The caller picks the fill: all ones keeps a negative value negative, while zero suits a value
// whose sign byte is written afterwards.
void shift_right_bytes(Limb* m, int n, int bytes, Limb fill) {
  if (bytes <= 0) return;
  if (bytes >= 4 * n) {
    std::fill(m, m + n, fill);
    return;
  }
  const int q = bytes / 4, s = 8 * (bytes % 4);
  for (int i = 0; i < n; ++i) {
    const Limb lo = i + q < n ? m[i + q] : fill;
    const Limb hi = i + q + 1 < n ? m[i + q + 1] : fill;
    m[i] = s == 0 ? lo : (lo >> s) | (hi << (32 - s));
  }
}

void set_top_byte(Limb* m, int n, uint8_t v) {
  m[n - 1] = (m[n - 1] & 0x00FFFFFFu) | (Limb{v} << 24);
}

}  // namespace

// Restores the normal form: a pure sign byte, then a byte that differs from it. So 1 is 00 01 with
// e = 0, while -1 is FF 00 with e = -1, since FF 00 stands for -256. Moving the mantissa by whole
// bytes changes e by the same count, so the value stays.
void bf_normalize(Limb* m, int n, int16_t& e) {
  const uint8_t t = top_byte(m, n);
  // The magnitude has run into the sign byte, so everything moves down one byte and the lowest
  // byte is lost. Bit 7 of the old top byte decides the sign.
  if (t != 0x00 && t != 0xFF) {
    shift_right_bytes(m, n, 1, 0);
    set_top_byte(m, n, (t & 0x80) ? 0xFF : 0x00);
    e = static_cast<int16_t>(e + 1);
    return;
  }
  int count = 0;
  for (int k = 4 * n - 2; k >= 0 && bn_byte(m, k) == t; --k) ++count;
  // Zero has one form only, with exponent 0, so two zeros compare as equal. An all-ones mantissa
  // is not zero but the smallest negative unit, and goes on to the shift.
  if (count == 4 * n - 1 && t == 0) {
    e = 0;
    return;
  }
  if (count == 0) return;
  shift_left_bytes(m, n, count);
  e = static_cast<int16_t>(e - count);
}

void bf_clear(BigFloat& r) {
  std::fill(r.m.begin(), r.m.end(), 0u);
  r.e = 0;
}

void bf_max(BigFloat& r) {
  bf_clear(r);
  bn_set_byte(r.m.data(), 4 * words(r) - 2, 1);
  r.e = BF_MAX_EXPONENT;
}

bool bf_is_zero(const BigFloat& a) {
  return !bn_is_nonzero(a.m.data(), words(a));
}

bool bf_is_neg(const BigFloat& a) {
  return bn_is_neg(a.m.data(), words(a));
}

int bf_sign(const BigFloat& a) {
  if (bf_is_neg(a)) return -1;
  return bf_is_zero(a) ? 0 : 1;
}

// The sign of the result gives the order, and its size tells how high the first difference lies:
// the byte index plus one. Numbers that differ only in byte 2 give 3 or -3, which the Newton loops
// use as a measure of closeness. Both operands must have the same length and be in normal form.
int bf_cmp(const BigFloat& a, const BigFloat& b) {
  const int n = words(a), bflength = 4 * n;
  const int sa = bf_sign(a), sb = bf_sign(b);
  if (sa != sb) return sa > sb ? bflength : -bflength;
  // With normal mantissas the larger exponent means the larger magnitude, which for two negative
  // numbers is the smaller value; hence the factor sa.
  if (a.e != b.e) return a.e > b.e ? bflength * sa : -bflength * sa;
  for (int k = bflength - 1; k >= 0; --k) {
    const uint8_t x = bn_byte(a.m.data(), k), y = bn_byte(b.m.data(), k);
    if (x != y) return x > y ? k + 1 : -(k + 1);
  }
  return 0;
}

void bf_neg(BigFloat& r, const BigFloat& a) {
  r.m.resize(a.m.size());
  bn_neg(r.m.data(), a.m.data(), words(a));
  r.e = a.e;
  // Negation can move a power of 256 across a byte boundary: 00 01 becomes FF FF and is normalised
  // to FF 00 with the exponent one lower. Callers that saved the exponent before negating would
  // hold a stale one.
  bf_normalize(r.m.data(), words(r), r.e);
}

void bf_abs(BigFloat& r, const BigFloat& a) {
  if (bf_is_neg(a)) {
    bf_neg(r, a);
  } else if (&r != &a) {
    r = a;
  }
}

void bf_double(BigFloat& r, const BigFloat& a) {
  r.m.resize(a.m.size());
  bn_double(r.m.data(), a.m.data(), words(a));
  r.e = a.e;
  bf_normalize(r.m.data(), words(r), r.e);
}

void bf_half(BigFloat& r, const BigFloat& a) {
  r.m.resize(a.m.size());
  bn_half(r.m.data(), a.m.data(), words(a));
  r.e = a.e;
  bf_normalize(r.m.data(), words(r), r.e);
}

namespace {

// r = a + b or a - b with the exponents aligned; the operand with the smaller exponent loses the
// bytes shifted out.
void add_aligned(BigFloat& r, const BigFloat& a, const BigFloat& b, bool subtract) {
  const int n = words(a);
  // Zero operands leave early because their exponent 0 says nothing about size. Aligning a tiny
  // number to it would shift away its digits for no reason.
  if (bf_is_zero(a)) {
    if (subtract)
      bf_neg(r, b);
    else
      r = b;
    return;
  }
  if (bf_is_zero(b)) {
    r = a;
    return;
  }
  // Working on copies leaves the operands intact and lets r be the same object as a or b.
  Limb x[BIG_MAX_WORDS], y[BIG_MAX_WORDS];
  bn_copy(x, a.m.data(), n);
  bn_copy(y, b.m.data(), n);
  int16_t e = a.e;
  if (a.e > b.e) {
    // Filling with the operand's sign keeps the shifted value correct in two's complement. An
    // exponent gap of the whole mantissa length leaves only the fill.
    shift_right_bytes(y, n, a.e - b.e, bn_is_neg(y, n) ? 0xFFFFFFFFu : 0u);
  } else if (b.e > a.e) {
    shift_right_bytes(x, n, b.e - a.e, bn_is_neg(x, n) ? 0xFFFFFFFFu : 0u);
    e = b.e;
  }
  r.m.resize(static_cast<size_t>(n));
  if (subtract)
    bn_sub(r.m.data(), x, y, n);
  else
    bn_add(r.m.data(), x, y, n);
  r.e = e;
  // The sum of two ones bytes can carry into the sign byte, and a difference can cancel leading
  // bytes. Normalising repairs both.
  bf_normalize(r.m.data(), n, r.e);
}

}  // namespace

void bf_add(BigFloat& r, const BigFloat& a, const BigFloat& b) {
  add_aligned(r, a, b, false);
}

void bf_sub(BigFloat& r, const BigFloat& a, const BigFloat& b) {
  add_aligned(r, a, b, true);
}

namespace {

// Turns the raw product of rn words into a result of n words. It is normalised while still at rn
// words, so that the extra low bytes move up into the part that is kept, and only then cut.
void finish_product(BigFloat& r, Limb* p, int rn, int n, int exponent, bool negative) {
  int16_t e = static_cast<int16_t>(exponent);
  bf_normalize(p, rn, e);
  // The sign is known from the factors, so it is written directly. A zero product is left alone,
  // because 0xFF above zero bytes would make it a negative number.
  if (bn_is_nonzero(p, rn)) set_top_byte(p, rn, negative ? 0xFF : 0x00);
  r.m.assign(p + (rn - n), p + rn);
  r.e = e;
}

}  // namespace

void bf_mult(BigFloat& r, const BigFloat& a, const BigFloat& b, const BigLengths& l) {
  if (bf_is_zero(a) || bf_is_zero(b)) {
    r.m.assign(a.m.size(), 0u);
    r.e = 0;
    return;
  }
  const int n = words(a), rn = n + l.padding / 4;
  // The two spare words hold the padding, so at the greatest length l.padding must not exceed 8
  // bytes. Building the product here also allows r to be one of the factors.
  Limb p[BIG_MAX_WORDS + 2];
  bn_mult(p, a.m.data(), b.m.data(), n, rn);
  // The factors' ones bytes meet two bytes below the product's own ones byte, hence + 2. For 1
  // times 1 the product starts 00 00 00 01 with e = 2, and normalising brings it to 00 01 with e =
  // 0.
  finish_product(r, p, rn, n, a.e + b.e + 2, bf_is_neg(a) != bf_is_neg(b));
}

void bf_square(BigFloat& r, const BigFloat& a, const BigLengths& l) {
  if (bf_is_zero(a)) {
    r.m.assign(a.m.size(), 0u);
    r.e = 0;
    return;
  }
  const int n = words(a), rn = n + l.padding / 4;
  Limb p[BIG_MAX_WORDS + 2];
  bn_square(p, a.m.data(), n, rn);
  finish_product(r, p, rn, n, 2 * a.e + 2, false);
}

void bf_mul_int(BigFloat& r, const BigFloat& a, uint16_t m) {
  const int n = words(a);
  const bool neg = bf_is_neg(a);
  Limb x[BIG_MAX_WORDS];
  bn_copy(x, a.m.data(), n);
  int16_t e = a.e;
  // A ones byte below 256 times a factor below 256 fits in two bytes, the sign byte included. A
  // larger factor needs a third, so one byte of headroom is made first at the cost of the lowest
  // byte.
  if (m >= 256) {
    shift_right_bytes(x, n, 1, neg ? 0xFFFFFFFFu : 0u);
    e = static_cast<int16_t>(e + 1);
  }
  r.m.resize(static_cast<size_t>(n));
  bn_mul_int(r.m.data(), x, m, n);
  r.e = e;
  bf_normalize(r.m.data(), n, r.e);
  // The product may use bit 7 of the top byte as magnitude. 255 times 255 is FE 01, which
  // normalising takes for a negative number and marks with FF; the sign read at the start puts 00
  // back.
  if (bn_is_nonzero(r.m.data(), n)) set_top_byte(r.m.data(), n, neg ? 0xFF : 0x00);
}

void bf_div_int(BigFloat& r, const BigFloat& a, uint16_t m) {
  const int n = words(a);
  r.m.resize(static_cast<size_t>(n));
  if (m == 0) {
    // The sign is read before bf_max overwrites r, which may be the same object as a. Division by
    // zero thus gives the largest value with the sign of the dividend.
    const bool neg = bf_is_neg(a);
    bf_max(r);
    if (neg) bf_neg(r, r);
    return;
  }
  bn_div_int(r.m.data(), a.m.data(), m, n);
  r.e = a.e;
  bf_normalize(r.m.data(), n, r.e);
}

// r must already have its length, because the integer goes into its top word. The lowest byte of
// that word has weight 1 when e = 2: 258 is 00 00 01 02, normalised to 00 01 02 with e = 1.
void int_to_bf(BigFloat& r, int32_t v) {
  bf_clear(r);
  r.m.back() = static_cast<Limb>(v);
  r.e = 2;
  bf_normalize(r.m.data(), words(r), r.e);
}

int32_t bf_to_int(const BigFloat& a) {
  const int n = words(a), bflength = 4 * n;
  const int sign = bf_sign(a);
  if (sign == 0) return 0;
  constexpr int32_t LARGEST = 0x7FFFFFFF;
  if (a.e >= 4) return sign * LARGEST;
  // The value is the mantissa shifted right by (bflength - 2 - e) bytes, rounded down.
  const int k = bflength - 2 - a.e;
  // Here e is -2 or less, so the magnitude is at most 1/256, and rounding down gives 0 or -1.
  if (k >= bflength) return sign < 0 ? -1 : 0;
  Limb x[BIG_MAX_WORDS];
  bn_copy(x, a.m.data(), n);
  // The sign fill makes the shift round towards minus infinity: -1.5 is FF FE 80 with e = 0, and
  // dropping the fraction leaves -2.
  shift_right_bytes(x, n, k, sign < 0 ? 0xFFFFFFFFu : 0u);
  const int64_t v = static_cast<int64_t>(uint64_t{x[0]} | (n > 1 ? uint64_t{x[1]} << 32 : 0));
  if (v >= int64_t{1} << 31) return LARGEST;
  // The range is kept symmetric, so -2147483648 comes back as -2147483647 and the result can
  // always be negated.
  if (v <= -(int64_t{1} << 31)) return -LARGEST;
  return static_cast<int32_t>(v);
}

void bn_to_bf(BigFloat& r, const Limb* a, const BigLengths& l) {
  r.m.assign(static_cast<size_t>(l.bf_words()), 0u);
  const int n = l.bn_words();
  // The BigNum's words sit one word up, below the sign byte; the gap below them is zero.
  Limb* m = r.m.data();
  for (int i = 0; i < n; ++i) m[i] = a[i];
  m[n] = bn_is_neg(a, n) ? 0xFFFFFFFFu : 0u;
  // Three bytes bring the BigNum's highest byte directly under the sign byte. That byte has weight
  // 256^(intlength - 1), which gives the exponent below; with intlength 4, the number 1 starts at
  // e = 3 and is normalised to e = 0.
  shift_left_bytes(m, l.bf_words(), 3);
  set_top_byte(m, l.bf_words(), bn_is_neg(a, n) ? 0xFF : 0x00);
  r.e = static_cast<int16_t>(l.intlength - 1);
  bf_normalize(m, l.bf_words(), r.e);
}

void bf_to_bn(Limb* r, const BigFloat& a, const BigLengths& l) {
  const int n = l.bn_words();
  const bool neg = bf_is_neg(a);
  // Too large for the integer part, so the result is held at the largest BigNum of the same sign.
  if (a.e >= l.intlength) {
    bn_max(r, n);
    if (neg) bn_neg(r, r, n);
    return;
  }
  // Below the lowest byte: zero. (One byte further down still holds the negative powers of
  // 256, whose normal form keeps only the sign byte: -1 unit stays -1 unit.)
  if (-a.e > l.bnlength - l.intlength + (neg ? 1 : 0)) {
    bn_clear(r, n);
    return;
  }
  // k is how many low bytes of the BigNum come from the mantissa; those above are filled with the
  // sign. With bnlength 20, intlength 4 and e = 0, k is 17: the ones byte lands in byte 16 and
  // bytes 17 to 19 repeat the sign.
  const int k = a.e + l.bnlength - l.intlength + 1;
  const int bflength = 4 * words(a);
  const int from = bflength - 1 - k;  // first mantissa byte copied
  Limb x[BIG_MAX_WORDS];
  bn_copy(x, a.m.data(), words(a));
  shift_right_bytes(x, words(a), from, 0);
  for (int i = 0; i < n; ++i) r[i] = x[i];
  for (int b = k; b < l.bnlength; ++b) bn_set_byte(r, b, neg ? 0xFF : 0x00);
}

long double bf_to_ld(const BigFloat& value) {
  // A negative value is negated as a BigFloat first (normalised, so its magnitude sits below
  // the sign byte again).
  const bool neg = bf_is_neg(value);
  BigFloat magnitude;
  if (neg) bf_neg(magnitude, value);
  const BigFloat& a = neg ? magnitude : value;
  const int n = words(a), bflength = 4 * n;
  Limb x[BIG_MAX_WORDS];
  bn_copy(x, a.m.data(), n);
  // hi holds the upper 64 bits of the 72-bit magnitude, lo its lowest byte.
  const int count = std::min(9, bflength - 1);
  uint64_t hi = 0;
  uint8_t lo = 0;
  for (int i = 0; i < 9; ++i) {
    const uint8_t b = i < count ? bn_byte(x, bflength - 2 - i) : 0;
    if (i < 8)
      hi = (hi << 8) | b;
    else
      lo = b;
  }
  // In normal form the ones byte of a nonzero magnitude is not zero, so this catches zero.
  if ((hi >> 56) == 0) return 0;
  // The top bit of the ones byte weighs 2^7 times 256^e, and 16383 + 7 is 16390. For the value 1
  // the loop shifts seven times and arrives at 16383, which ldexp turns into 2^63 times 2^-63.
  int exponent = 8 * a.e + 16390;
  while ((hi >> 63) == 0) {
    hi = (hi << 1) | (lo >> 7);
    lo = static_cast<uint8_t>(lo << 1);
    --exponent;
  }
  // Rounds to the nearest 64-bit mantissa by the first bit left over. If all bits were ones, the
  // increment wraps to zero and the value becomes the next power of two.
  if (lo >= 0x80) {
    ++hi;
    if (hi == 0) {
      hi = uint64_t{1} << 63;
      ++exponent;
    }
  }
  const long double v = std::ldexp(static_cast<long double>(hi), exponent - 16383 - 63);
  return neg ? -v : v;
}

// r must already have its length. NaN and values below the smallest biased exponent become zero,
// and an infinity becomes the largest value with its sign.
void ld_to_bf(BigFloat& r, long double v) {
  bf_clear(r);
  if (std::isnan(v)) return;
  if (std::isinf(v)) {
    bf_max(r);
    if (v < 0) bf_neg(r, r);
    return;
  }
  if (v == 0) return;
  int k = 0;
  const long double f = std::frexp(std::fabs(v), &k);
  const int biased = k + 16382;
  if (biased <= 0) return;
  uint64_t hi = static_cast<uint64_t>(std::ldexp(f, 64));
  uint8_t lo = 0;
  int e = biased - 16390;
  // BigFloat exponents count whole bytes, so the bits move right until the binary exponent is a
  // multiple of 8, and lo catches the ones that fall out. For 1 the exponent starts at -7, and
  // seven shifts leave hi with 01 as its top byte and e = 0.
  while (e % 8 != 0) {
    lo = static_cast<uint8_t>((lo >> 1) | ((hi & 1) << 7));
    hi >>= 1;
    ++e;
  }
  const int n = words(r), bflength = 4 * n;
  const int count = std::min(9, bflength - 1);
  for (int i = 0; i < count; ++i) {
    const uint8_t b = i < 8 ? static_cast<uint8_t>(hi >> (56 - 8 * i)) : lo;
    bn_set_byte(r.m.data(), bflength - 2 - i, b);
  }
  r.e = static_cast<int16_t>(e / 8);
  if (v < 0) bf_neg(r, r);
}

// ---- text ------------------------------------------------------------------------------------

bool text_to_bf(BigFloat& r, std::string_view text) {
  bf_clear(r);
  bool neg = false;
  if (!text.empty() && text[0] == '+') {
    text.remove_prefix(1);
  } else if (!text.empty() && text[0] == '-') {
    neg = true;
    text.remove_prefix(1);
  }
  size_t marker = text.find('e');
  if (marker == std::string_view::npos) marker = text.find('E');
  long power = 0;
  std::string_view mantissa = text;
  if (marker != std::string_view::npos) {
    std::string_view ex = text.substr(marker + 1);
    mantissa = text.substr(0, marker);
    bool ex_neg = false;
    if (!ex.empty() && (ex[0] == '+' || ex[0] == '-')) {
      ex_neg = ex[0] == '-';
      ex.remove_prefix(1);
    }
    if (ex.empty()) return false;
    for (char c : ex) {
      if (c < '0' || c > '9') return false;
      // Beyond the range of the exponent nothing changes; the bound keeps the loop short.
      power = std::min(power * 10 + (c - '0'), 100000L);
    }
    if (ex_neg) power = -power;
  }
  const size_t point = mantissa.find('.');
  std::string_view whole = mantissa.substr(0, point);
  std::string_view frac =
      point == std::string_view::npos ? std::string_view{} : mantissa.substr(point + 1);
  if (whole.empty() && frac.empty()) return false;
  for (char c : whole)
    if (c < '0' || c > '9') return false;
  for (char c : frac)
    if (c < '0' || c > '9') return false;
  BigFloat digit(r);
  // Digits go in from last to first, each added in the ones place and then divided down: for 0.25
  // the steps are 5, 0.5, 2.5 and 0.25.
  for (size_t i = frac.size(); i-- > 0;) {
    int_to_bf(digit, frac[i] - '0');
    bf_add(r, r, digit);
    bf_div_int(r, r, 10);
  }
  // The whole part is gathered behind its first digit, and power counts the places moved. "123"
  // becomes 1.23 with power raised by 2, which the multiplications below undo.
  for (size_t i = whole.size(); i-- > 0;) {
    int_to_bf(digit, whole[i] - '0');
    bf_add(r, r, digit);
    if (i > 0) {
      bf_div_int(r, r, 10);
      ++power;
    }
  }
  const long limit = 5000;  // 10^5000 is past the exponent's range either way
  for (long p = 0; p < std::min(power, limit); ++p) bf_mul_int(r, r, 10);
  for (long p = 0; p < std::min(-power, limit); ++p) bf_div_int(r, r, 10);
  if (neg) bf_neg(r, r);
  return true;
}

// Reads the mantissa as a fraction, turns that into decimal digits, then applies the factor 256^(e
// + 1) to the digits themselves. One position more than asked for is carried and used only for
// rounding.
DecimalForm bf_to_decimal(const BigFloat& a, int digits, const BigLengths& l) {
  if (digits <= 0) digits = l.decimals;
  digits = std::min(digits, std::max(l.bfdecimals, 1));
  DecimalForm out;
  const size_t positions = static_cast<size_t>(digits) + 1;
  out.digits.assign(positions, 0);
  if (bf_is_zero(a)) return out;
  const int n = words(a);
  Limb x[BIG_MAX_WORDS];
  BigFloat magnitude = a;
  if (bf_is_neg(a)) {
    bf_neg(magnitude, a);
    out.negative = true;
  }
  bn_copy(x, magnitude.m.data(), n);
  int exponent = -1;
  size_t got = 0;
  int guard = 0;
  while (got < positions) {
    // With the sign byte clear the rest is a fraction below 1, so multiplying by 10 pushes exactly
    // the next decimal digit into the top byte. Leading zeros only lower the exponent.
    bn_mul_int(x, x, 10, n);
    const uint8_t d = top_byte(x, n);
    set_top_byte(x, n, 0);
    if (got == 0 && d == 0 && guard++ < 4 * n) {
      --exponent;
      continue;
    }
    out.digits[got++] = d;
  }
  std::vector<uint8_t>& dg = out.digits;
  const int scale = magnitude.e + 1;
  // Multiplies the digit string by 256 per pass, and each carry digit left over is put in front,
  // pushing the last digit out. The number 1 starts as 1/256 = 0.00390625, digits 390625 with
  // exponent -3; one pass gives 1000... with exponent 0.
  for (int s = 0; s < scale; ++s) {
    unsigned carry = 0;
    for (size_t i = positions; i-- > 0;) {
      carry += 256u * dg[i];
      dg[i] = static_cast<uint8_t>(carry % 10);
      carry /= 10;
    }
    while (carry != 0) {
      for (size_t i = positions - 1; i > 0; --i) dg[i] = dg[i - 1];
      dg[0] = static_cast<uint8_t>(carry % 10);
      carry /= 10;
      ++exponent;
    }
  }
  // Long division by 256 for small values. Leading zeros of the quotient are dropped and lower the
  // exponent, so the full count of significant digits is kept; past the last digit, zeros are
  // brought down.
  for (int s = 0; s < -scale; ++s) {
    std::vector<uint8_t> q;
    q.reserve(positions);
    unsigned rem = 0;
    for (size_t i = 0; q.size() < positions; ++i) {
      rem = rem * 10 + (i < positions ? dg[i] : 0);
      const unsigned d = rem / 256;
      rem %= 256;
      if (q.empty() && d == 0) {
        --exponent;
        if (i > 4 * positions + 16) break;  // only zeros: cannot happen for a nonzero value
        continue;
      }
      q.push_back(static_cast<uint8_t>(d));
    }
    q.resize(positions, 0);
    dg = q;
  }
  if (dg[positions - 1] > 4) {
    size_t i = positions - 1;
    bool carry = true;
    while (carry && i-- > 0) {
      if (++dg[i] == 10) {
        dg[i] = 0;
      } else {
        carry = false;
      }
    }
    // Every kept digit was a 9, so 9.99 turns into 1.00 with the exponent one higher.
    if (carry) {
      std::fill(dg.begin(), dg.end(), 0);
      dg[0] = 1;
      ++exponent;
    }
  }
  dg[positions - 1] = 0;
  out.exponent = exponent;
  return out;
}

namespace {

// At least one digit stays after the point: "1.500" becomes "1.5" and "2.000" becomes "2.0". The
// exponent must be added afterwards, since zeros are taken from the end of the string.
void trim_zeros(std::string& s) {
  const size_t point = s.find('.');
  if (point == std::string::npos) return;
  size_t end = s.size();
  while (end > point + 2 && s[end - 1] == '0') --end;
  s.resize(end);
}

}  // namespace

std::string bf_to_text(const BigFloat& a, int digits, const BigLengths& l, BfTextForm form) {
  if (digits <= 0) digits = l.decimals;
  if (form == BfTextForm::AUTOMATIC && bf_to_ld(a) == 0) return "0.0";
  const DecimalForm dec = bf_to_decimal(a, digits, l);
  if (dec.digits[0] == 0) return "0.0";
  const int x = dec.exponent;
  int count = static_cast<int>(dec.digits.size());
  // Small numbers give up one digit per negative power of ten, but keep at least 8: 21 positions
  // at exponent -3 leave 18.
  if (x < 0 && count > 8) count = std::max(count + x, 8);
  auto digit = [&](int i) {  // 1-based, zero past the end
    return static_cast<char>('0' +
                             (i >= 1 && i <= count ? dec.digits[static_cast<size_t>(i - 1)] : 0));
  };
  if (form == BfTextForm::AUTOMATIC)
    form = (x > -4 && x < 6) ? BfTextForm::FIXED : BfTextForm::EXPONENT;
  std::string s = dec.negative ? "-" : "";
  if (form == BfTextForm::EXPONENT) {
    s += digit(1);
    s += '.';
    for (int i = 2; i <= count; ++i) s += digit(i);
    if (count < 2) s += '0';
    trim_zeros(s);
    s += 'e' + std::to_string(x);
    return s;
  }
  if (x < 0) {
    s += "0.";
    s.append(static_cast<size_t>(-x - 1), '0');
    for (int i = 1; i <= count; ++i) s += digit(i);
  } else {
    for (int i = 1; i <= x + 1; ++i) s += digit(i);
    s += '.';
    for (int i = x + 2; i <= count; ++i) s += digit(i);
    if (x + 2 > count) s += '0';
  }
  trim_zeros(s);
  return s;
}

// Words are matched from the top, because e refers to the ones byte near the top; it therefore
// stays valid. Growing adds zero words below, and shrinking cuts the lowest ones. The length must
// be a multiple of 4.
void bf_resize(BigFloat& r, int bflength) {
  const int old_n = words(r), n = bflength / 4;
  if (n == old_n) return;
  std::vector<Limb> m(static_cast<size_t>(n), 0u);
  for (int i = 0; i < std::min(n, old_n); ++i)
    m[static_cast<size_t>(n - 1 - i)] = r.m[static_cast<size_t>(old_n - 1 - i)];
  r.m = std::move(m);
}

// ---- iterative functions ---------------------------------------------------------------------

namespace {

constexpr int MAX_ROUNDS = 25;

BigLengths shorter(const BigLengths& full, int bnlength) {
  BigLengths l = full;
  l.bnlength = bnlength;
  derive_lengths(l);
  return l;
}

// The schedule of working lengths in BigNum bytes: intlength + 8, doubling up to the full one.
struct Schedule {
  const BigLengths& full;
  int len;
  explicit Schedule(const BigLengths& l)
      : full(l), len(std::min((l.intlength + 8 + 3) / 4 * 4, l.bnlength)) {}
  bool at_full() const { return len >= full.bnlength; }
  BigLengths lengths() const { return shorter(full, len); }
  void next() {
    // A Newton step roughly doubles the correct digits, so early rounds need not pay for full
    // length. With intlength 4 the lengths run 12, 24, 48 and so on up to bnlength, starting near
    // the 8 bytes that a long double estimate supplies.
    if (!at_full()) len = std::min((2 * len + 3) / 4 * 4, full.bnlength);
  }
};

BigFloat at(const BigFloat& a, const BigLengths& l) {
  BigFloat v = a;
  bf_resize(v, l.bflength);
  return v;
}

BigFloat from_int(int32_t v, const BigLengths& l) {
  BigFloat r(l);
  int_to_bf(r, v);
  return r;
}

// The stop rule of the Newton forms: |compare| below 4, or below 8 for the second time.
struct Settled {
  // Rounding can keep the last bytes moving for good, so waiting for exact equality might not end
  // the loop. The count belongs to one run, so each function creates its own object.
  int near = 0;
  bool operator()(int c) {
    c = std::abs(c);
    if (c < 4) return true;
    return c < 8 && ++near >= 2;
  }
};

constexpr int PI_BYTES = 1024;

// The first 698 bytes of pi's binary fraction, computed once by Machin's formula in BigNum
// arithmetic of our own: pi = 16 atan(1/5) - 4 atan(1/239).
const std::vector<Limb>& pi_words() {
  // The static is filled on the first call and shared afterwards. One integer byte is enough, as
  // the largest intermediate value, 16 atan(1/5), is about 3.16.
  static const std::vector<Limb> words = [] {
    const BigLengths l = lengths_for_bytes(PI_BYTES, 1);
    const int n = l.bn_words();
    // Sums 1/x - 1/(3x^3) + 1/(5x^5) and so on, until the power term has shrunk to zero. For 5 and
    // 239 the squares are 25 and 57121, so a single 16-bit division takes each power to the next.
    auto atan_inverse = [&](uint16_t x, std::vector<Limb>& sum) {
      std::vector<Limb> term(static_cast<size_t>(n)), t(static_cast<size_t>(n));
      sum.assign(static_cast<size_t>(n), 0u);
      int_to_bn(term.data(), 1, l);
      bn_div_int(term.data(), term.data(), x, n);
      const uint16_t x2 = static_cast<uint16_t>(x * x <= 65535 ? x * x : 0);
      for (uint32_t k = 0; bn_is_nonzero(term.data(), n); ++k) {
        bn_div_int(t.data(), term.data(), static_cast<uint16_t>(2 * k + 1), n);
        if (k % 2 == 0)
          bn_add(sum.data(), sum.data(), t.data(), n);
        else
          bn_sub(sum.data(), sum.data(), t.data(), n);
        if (x2 != 0) {
          bn_div_int(term.data(), term.data(), x2, n);
        } else {
          bn_div_int(term.data(), term.data(), x, n);
          bn_div_int(term.data(), term.data(), x, n);
        }
        // The next divisor would no longer fit in 16 bits.
        if (2 * k + 3 > 65535) break;
      }
    };
    std::vector<Limb> a, b;
    atan_inverse(5, a);
    atan_inverse(239, b);
    bn_mul_int(a.data(), a.data(), 16, n);
    bn_mul_int(b.data(), b.data(), 4, n);
    bn_sub(a.data(), a.data(), b.data(), n);
    return a;  // the ones byte is the top byte
  }();
  return words;
}

}  // namespace

void bf_pi(BigFloat& r, const BigLengths& l) {
  const std::vector<Limb>& pw = pi_words();
  const BigLengths src = lengths_for_bytes(PI_BYTES, 1);
  r.m.assign(static_cast<size_t>(l.bf_words()), 0u);
  // The held value as a BigFloat: its ones byte becomes the mantissa's ones byte.
  BigFloat big;
  big.m.assign(static_cast<size_t>(src.bf_words()), 0u);
  bn_to_bf(big, pw.data(), src);
  // Cutting or extending from the top keeps the leading bytes. A length beyond the held value only
  // gains zero bytes, not further digits of pi.
  bf_resize(big, l.bflength);
  r = big;
}

// Newton's iteration x = x(2 - nx), which needs no division. The inverse of zero is the largest
// positive value.
void bf_inverse(BigFloat& r, const BigFloat& a, const BigLengths& l) {
  BigFloat n = a;
  const bool neg = bf_is_neg(n);
  if (neg) bf_neg(n, n);
  // The exponent is set aside so that the long double estimate cannot overflow or underflow: n
  // then lies between 1 and 256. It is taken after the negation and subtracted from the result at
  // the end.
  const int16_t e2 = n.e;  // negation may renormalise by a byte
  n.e = 0;
  const long double f = bf_to_ld(n);
  if (f == 0) {
    r = BigFloat(l);
    bf_max(r);
    return;
  }
  Schedule sch(l);
  BigFloat x(sch.lengths());
  ld_to_bf(x, 1 / f);
  for (int round = 0; round < MAX_ROUNDS; ++round) {
    const BigLengths s = sch.lengths();
    bf_resize(x, s.bflength);
    const BigFloat ns = at(n, s);
    BigFloat t(s);
    bf_mult(t, ns, x, s);
    if (sch.at_full() && bf_cmp(t, from_int(1, s)) == 0) break;
    bf_sub(t, from_int(2, s), t);
    bf_mult(x, x, t, s);
    sch.next();
  }
  bf_resize(x, l.bflength);
  if (neg) bf_neg(x, x);
  x.e = static_cast<int16_t>(x.e - e2);
  r = x;
}

void bf_divide(BigFloat& r, const BigFloat& a, const BigFloat& b, const BigLengths& l) {
  BigFloat x = a, y = b;
  const int16_t ea = x.e, eb = y.e;
  x.e = 0;
  y.e = 0;
  // The dividend is tested first, so zero divided by zero gives zero. Any other value divided by
  // zero gives the largest positive one. With the exponents removed, these tests look at the
  // mantissas alone.
  if (bf_to_ld(x) == 0) {
    r = BigFloat(l);
    return;
  }
  if (bf_to_ld(y) == 0) {
    r = BigFloat(l);
    bf_max(r);
    return;
  }
  BigFloat inv(l);
  bf_inverse(inv, y, l);
  bf_mult(r, x, inv, l);
  r.e = static_cast<int16_t>(r.e + ea - eb);
}

// Takes the mean of x and a/x until the two agree apart from their lowest bytes. Zero and negative
// input give zero.
void bf_sqrt(BigFloat& r, const BigFloat& a, const BigLengths& l) {
  if (bf_sign(a) <= 0) {
    r = BigFloat(l);
    return;
  }
  Schedule sch(l);
  BigFloat x(sch.lengths());
  ld_to_bf(x, std::sqrt(bf_to_ld(a)));
  Settled settled;
  for (int round = 0; round < MAX_ROUNDS; ++round) {
    const BigLengths s = sch.lengths();
    bf_resize(x, s.bflength);
    BigFloat q(s);
    bf_divide(q, at(a, s), x, s);
    bf_add(x, x, q);
    bf_half(x, x);
    if (sch.at_full() && settled(bf_cmp(x, q))) break;
    sch.next();
  }
  bf_resize(x, l.bflength);
  r = x;
}

void bf_exp(BigFloat& r, const BigFloat& a, const BigLengths& l) {
  BigFloat sum(l);
  int_to_bf(sum, 1);
  if (bf_is_zero(a)) {
    r = sum;
    return;
  }
  // Below -1 the alternating series would cancel away its digits: e^a = 1 / e^-a.
  if (bf_cmp(a, BigFloat(l)) < 0 && bf_to_ld(a) < -1) {
    BigFloat positive(l), e(l);
    bf_neg(positive, a);
    bf_exp(e, positive, l);
    bf_inverse(r, e, l);
    return;
  }
  BigFloat term = sum;
  for (int c = 1; c < 65536; ++c) {
    bf_mult(term, term, a, l);
    bf_div_int(term, term, static_cast<uint16_t>(c));
    // Once a term starts this many bytes below the sum, aligning it would shift it out, so further
    // terms add nothing noticeable.
    if (bf_is_zero(term) || term.e < sum.e - (l.bflength - 2)) break;
    bf_add(sum, sum, term);
  }
  r = sum;
}

// Solves a e^s = 1 for s, which is -ln a, by s = s - (a e^s - 1); this form needs no division, and
// the sign is turned at the end. For input that is not positive the result is the most negative
// value.
void bf_ln(BigFloat& r, const BigFloat& a, const BigLengths& l) {
  if (bf_sign(a) <= 0) {
    r = BigFloat(l);
    bf_max(r);
    bf_neg(r, r);
    return;
  }
  Schedule sch(l);
  BigFloat s(sch.lengths());
  ld_to_bf(s, -std::log(bf_to_ld(a)));
  Settled settled;
  for (int round = 0; round < MAX_ROUNDS; ++round) {
    const BigLengths sl = sch.lengths();
    bf_resize(s, sl.bflength);
    const BigFloat previous = s;
    BigFloat t(sl);
    bf_exp(t, s, sl);
    bf_mult(t, at(a, sl), t, sl);
    bf_sub(t, t, from_int(1, sl));
    bf_sub(s, s, t);
    if (sch.at_full() && settled(bf_cmp(s, previous))) break;
    sch.next();
  }
  bf_resize(s, l.bflength);
  bf_neg(r, s);
}

// Folds the angle into 0 to pi/4, sums both series at half that angle and doubles it back. For 2,
// pi - 2 = 1.1416 sets cos_neg and pi/2 - 1.1416 = 0.4292 sets swap, so the sine is cos(0.4292) =
// 0.909 and the cosine -sin(0.4292) = -0.416.
void bf_sincos(BigFloat& sine, BigFloat& cosine, const BigFloat& a, const BigLengths& l) {
  BigFloat n = a;
  sine = BigFloat(l);
  cosine = BigFloat(l);
  if (bf_is_zero(n)) {
    int_to_bf(cosine, 1);
    return;
  }
  const bool neg = bf_is_neg(n);
  if (neg) bf_neg(n, n);
  BigFloat pi(l), two_pi(l), half_pi(l), quarter_pi(l);
  bf_pi(pi, l);
  bf_double(two_pi, pi);
  bf_half(half_pi, pi);
  bf_half(quarter_pi, half_pi);
  bool sin_neg = false, cos_neg = false, swap = false;
  // Large angles: take whole turns off in bulk first, so that the loop below stays short.
  if (bf_cmp(n, two_pi) >= 0) {
    BigFloat turns(l);
    bf_divide(turns, n, two_pi, l);
    const long double whole = std::floor(bf_to_ld(turns));
    if (whole > 1 && whole < 1e18L) {
      BigFloat w(l), t(l);
      // One turn fewer than computed is removed, so a rounding error in the quotient cannot make n
      // negative; the loop below takes the rest.
      ld_to_bf(w, whole - 1);
      bf_mult(t, w, two_pi, l);
      bf_sub(n, n, t);
    }
  }
  for (int guard = 0; bf_cmp(n, two_pi) >= 0 && guard < 64; ++guard) bf_sub(n, n, two_pi);
  // Half a turn changes the sign of both functions, while the mirror at pi/2 below changes only
  // the cosine.
  if (bf_cmp(n, pi) >= 0) {
    bf_sub(n, n, pi);
    sin_neg = !sin_neg;
    cos_neg = !cos_neg;
  }
  if (bf_cmp(n, half_pi) > 0) {
    bf_sub(n, pi, n);
    cos_neg = !cos_neg;
  }
  if (bf_cmp(n, quarter_pi) > 0) {
    bf_sub(n, half_pi, n);
    swap = true;
  }
  bf_half(n, n);
  BigFloat s = n, c(l), term = n;
  int_to_bf(c, 1);
  bool sin_done = false, cos_done = false;
  bool subtract = true;
  // One running term n^d/d! serves both series: even powers go to the cosine, odd ones to the
  // sine. The term must advance even when one series is done. The bound on d keeps d + 1 within 16
  // bits.
  for (uint32_t d = 2; !(sin_done && cos_done) && d < 65534; d += 2) {
    bf_mult(term, term, n, l);
    bf_div_int(term, term, static_cast<uint16_t>(d));
    if (!cos_done) {
      if (bf_is_zero(term) || term.e < c.e - (l.bflength - 2))
        cos_done = true;
      else if (subtract)
        bf_sub(c, c, term);
      else
        bf_add(c, c, term);
    }
    bf_mult(term, term, n, l);
    bf_div_int(term, term, static_cast<uint16_t>(d + 1));
    if (!sin_done) {
      if (bf_is_zero(term) || term.e < s.e - (l.bflength - 2))
        sin_done = true;
      else if (subtract)
        bf_sub(s, s, term);
      else
        bf_add(s, s, term);
    }
    subtract = !subtract;
    if (bf_is_zero(term)) break;
  }
  // Double the angle once.
  BigFloat s2(l), c2(l);
  // Uses sin 2x = 2 sin x cos x and cos 2x = 2 cos^2 x - 1.
  bf_mult(s2, s, c, l);
  bf_double(s2, s2);
  bf_square(c2, c, l);
  bf_double(c2, c2);
  bf_sub(c2, c2, from_int(1, l));
  // The exchange comes before the signs, because the sign flags describe the final sine and
  // cosine, not the two series.
  if (swap) std::swap(s2, c2);
  if (sin_neg != neg) bf_neg(s2, s2);
  if (cos_neg) bf_neg(c2, c2);
  sine = s2;
  cosine = c2;
}

void bf_atan(BigFloat& r, const BigFloat& a, const BigLengths& l) {
  BigFloat n = a;
  const bool neg = bf_is_neg(n);
  if (neg) bf_neg(n, n);
  const bool large = bf_cmp(n, from_int(1, l)) > 0;
  // Uses atan n = pi/2 - atan(1/n), so the iteration only sees values up to 1.
  if (large) bf_inverse(n, n, l);
  Schedule sch(l);
  BigFloat x(sch.lengths());
  ld_to_bf(x, std::atan(bf_to_ld(n)));
  Settled settled;
  for (int round = 0; round < MAX_ROUNDS; ++round) {
    const BigLengths s = sch.lengths();
    bf_resize(x, s.bflength);
    const BigFloat previous = x;
    BigFloat sn(s), cs(s), t(s);
    // The Newton step for tan x = n, with the division by the derivative multiplied out: x = x -
    // cos x (sin x - n cos x).
    bf_sincos(sn, cs, x, s);
    bf_mult(t, at(n, s), cs, s);
    bf_sub(t, sn, t);
    bf_mult(t, cs, t, s);
    bf_sub(x, x, t);
    if (sch.at_full() && settled(bf_cmp(x, previous))) break;
    sch.next();
  }
  bf_resize(x, l.bflength);
  if (large) {
    BigFloat half_pi(l);
    bf_pi(half_pi, l);
    bf_half(half_pi, half_pi);
    bf_sub(x, half_pi, x);
  }
  // The sign goes back last, as the step from pi/2 holds for the positive angle.
  if (neg) bf_neg(x, x);
  r = x;
}

void bf_atan2(BigFloat& r, const BigFloat& y, const BigFloat& x, const BigLengths& l) {
  BigFloat pi(l);
  bf_pi(pi, l);
  if (bf_is_zero(y)) {
    if (bf_is_neg(x))
      r = pi;
    else
      r = BigFloat(l);
    return;
  }
  if (bf_is_zero(x)) {
    bf_half(r, pi);
    return;
  }
  BigFloat ay(l), ax(l), q(l);
  bf_abs(ay, y);
  bf_abs(ax, x);
  bf_divide(q, ay, ax, l);
  // The signs of x and y are still read after this write, so r must be a separate object from
  // both.
  bf_atan(r, q, l);
  // The quotient of magnitudes gives an angle in the first quadrant. A negative x mirrors it to pi
  // - r and then a negative y negates it: for x = y = -1, pi/4 becomes 3pi/4 and then -3pi/4.
  if (bf_is_neg(x)) bf_sub(r, pi, r);
  if (bf_is_neg(y)) bf_neg(r, r);
}

}  // namespace kal
