// Arbitrary-precision numbers: BigNum, a fixed-point number of a run-time length, and BigFloat,
// a mantissa of the same kind with a 16-bit exponent in base 256.
//
// Lengths are counted in bytes, as stored in image files, and are multiples of 4; the words of
// the arithmetic are 32 bits, little-endian, two's complement. Every operation takes the
// lengths it works with, so that two images (or a test) can compute at different precisions.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kal {

using Limb = uint32_t;

// The longest BigNum or product the operations accept, in words.
inline constexpr int BIG_MAX_WORDS = 400;

// The length parameters, recomputed together whenever bnlength or intlength changes.
struct BigLengths {
  int bnlength = 0;     // bytes of a BigNum
  int intlength = 1;    // bytes of its integer part (1, or 2 for the z-power types)
  int padding = 0;      // guard bytes of a truncated product
  int rlength = 0;      // bytes of a truncated product
  int shiftfactor = 0;  // where the BigNum value starts inside a truncated product
  int bflength = 0;     // mantissa bytes of a BigFloat
  int rbflength = 0;    // mantissa bytes of a BigFloat product
  int bfdecimals = 0;   // decimal digits a BigFloat holds
  int decimals = 0;     // the digits asked for

  int bn_words() const { return bnlength / 4; }
  int r_words() const { return rlength / 4; }
  int bf_words() const { return bflength / 4; }
  int rbf_words() const { return rbflength / 4; }
};

inline constexpr double LOG10_256 = 2.4082399653118;
inline constexpr double LOG256_10 = 0.4152410118609289;

// Fills the lengths that follow from bnlength and intlength (bnlength rounded up to 4 bytes).
void derive_lengths(BigLengths& l);
// Lengths for `digits` decimal digits (bfdigits, when nonzero, in place of the digits).
BigLengths lengths_for_digits(int digits, int intlength, int bfdigits = 0);
// Lengths for a BigNum of n bytes.
BigLengths lengths_for_bytes(int n, int intlength);

// ---- BigNum: `n` words at `a` ----------------------------------------------------------------

void bn_clear(Limb* r, int n);
void bn_max(Limb* r, int n);
void bn_copy(Limb* r, const Limb* a, int n);
// 0 when equal, else +-(1 + the index of the highest differing byte), positive when a > b.
int bn_cmp(const Limb* a, const Limb* b, int n);
bool bn_is_neg(const Limb* a, int n);
bool bn_is_nonzero(const Limb* a, int n);
int bn_sign(const Limb* a, int n);
// r may be a or b in all of these.
void bn_add(Limb* r, const Limb* a, const Limb* b, int n);
void bn_sub(Limb* r, const Limb* a, const Limb* b, int n);
void bn_neg(Limb* r, const Limb* a, int n);
void bn_double(Limb* r, const Limb* a, int n);
void bn_half(Limb* r, const Limb* a, int n);
void bn_abs(Limb* r, const Limb* a, int n);
void bn_mul_int(Limb* r, const Limb* a, uint16_t m, int n);
void bn_div_int(Limb* r, const Limb* a, uint16_t m, int n);
// 2n-word product of the magnitudes, negated when the signs differ (r apart from a and b).
void bn_full_mult(Limb* r, const Limb* a, const Limb* b, int n);
void bn_full_square(Limb* r, const Limb* a, int n);
// The top rn words of the 2n-word product, without the partial products that lie wholly below
// them (r apart from a and b).
void bn_mult(Limb* r, const Limb* a, const Limb* b, int n, int rn);
void bn_square(Limb* r, const Limb* a, int n, int rn);
// The BigNum view of a truncated product: n words from byte `shiftfactor` of p.
void bn_product_view(Limb* r, const Limb* p, int shiftfactor, int n);

uint8_t bn_byte(const Limb* a, int index);
void bn_set_byte(Limb* a, int index, uint8_t v);

// ---- BigNum with its lengths -----------------------------------------------------------------

struct BigNum {
  std::vector<Limb> w;
  BigNum() = default;
  explicit BigNum(const BigLengths& l) : w(static_cast<size_t>(l.bn_words()), 0) {}
  Limb* data() { return w.data(); }
  const Limb* data() const { return w.data(); }
};

void int_to_bn(Limb* r, int32_t v, const BigLengths& l);
int32_t bn_to_int(const Limb* a, const BigLengths& l);
long double bn_to_ld(const Limb* a, const BigLengths& l);
void ld_to_bn(Limb* r, long double v, const BigLengths& l);
// Decimal text without exponent; false when the text is no number of that form.
bool text_to_bn(Limb* r, std::string_view text, const BigLengths& l);
// Up to `digits` fraction digits (decimals when 0), trailing zeros never written.
std::string bn_to_text(const Limb* a, int digits, const BigLengths& l);
// Newton forms; the operands are kept.
void bn_inverse(Limb* r, const Limb* a, const BigLengths& l);
void bn_divide(Limb* r, const Limb* a, const Limb* b, const BigLengths& l);
void bn_sqrt(Limb* r, const Limb* a, const BigLengths& l);
// The series and Newton forms; the operands are kept. exp has no argument reduction: the
// caller keeps |a| small. pi is the held constant at the BigNum's length.
void bn_exp(Limb* r, const Limb* a, const BigLengths& l);
void bn_ln(Limb* r, const Limb* a, const BigLengths& l);
void bn_sincos(Limb* s, Limb* c, const Limb* a, const BigLengths& l);
void bn_atan(Limb* r, const Limb* a, const BigLengths& l);
void bn_atan2(Limb* r, const Limb* y, const Limb* x, const BigLengths& l);
void bn_pi(Limb* r, const BigLengths& l);

// ---- BigFloat --------------------------------------------------------------------------------

struct BigFloat {
  std::vector<Limb> m;  // bflength bytes
  int16_t e = 0;        // exponent, base 256
  BigFloat() = default;
  explicit BigFloat(const BigLengths& l) : m(static_cast<size_t>(l.bf_words()), 0) {}
};

inline constexpr int16_t BF_MAX_EXPONENT = 2048;

void bf_clear(BigFloat& r);
void bf_max(BigFloat& r);
bool bf_is_zero(const BigFloat& a);
bool bf_is_neg(const BigFloat& a);
int bf_sign(const BigFloat& a);
int bf_cmp(const BigFloat& a, const BigFloat& b);
void bf_normalize(Limb* m, int n, int16_t& e);
// All of these allow r to be an operand.
void bf_neg(BigFloat& r, const BigFloat& a);
void bf_abs(BigFloat& r, const BigFloat& a);
void bf_double(BigFloat& r, const BigFloat& a);
void bf_half(BigFloat& r, const BigFloat& a);
void bf_add(BigFloat& r, const BigFloat& a, const BigFloat& b);
void bf_sub(BigFloat& r, const BigFloat& a, const BigFloat& b);
void bf_mult(BigFloat& r, const BigFloat& a, const BigFloat& b, const BigLengths& l);
void bf_square(BigFloat& r, const BigFloat& a, const BigLengths& l);
void bf_mul_int(BigFloat& r, const BigFloat& a, uint16_t m);
void bf_div_int(BigFloat& r, const BigFloat& a, uint16_t m);
void int_to_bf(BigFloat& r, int32_t v);
int32_t bf_to_int(const BigFloat& a);
void bn_to_bf(BigFloat& r, const Limb* a, const BigLengths& l);
void bf_to_bn(Limb* r, const BigFloat& a, const BigLengths& l);
long double bf_to_ld(const BigFloat& a);
void ld_to_bf(BigFloat& r, long double v);
// Decimal text with optional sign, point and exponent; false when it is no number.
bool text_to_bf(BigFloat& r, std::string_view text);
// The decimal form: sign, d + 1 digits (the last a rounding digit, cleared) and the exponent.
struct DecimalForm {
  bool negative = false;
  std::vector<uint8_t> digits;  // d + 1 entries; digits[0] == 0: the value is zero
  int exponent = 0;
};
DecimalForm bf_to_decimal(const BigFloat& a, int digits, const BigLengths& l);
enum class BfTextForm { AUTOMATIC, EXPONENT, FIXED };
std::string bf_to_text(const BigFloat& a, int digits, const BigLengths& l,
                       BfTextForm form = BfTextForm::AUTOMATIC);
// Newton and series forms; the operands are kept.
void bf_inverse(BigFloat& r, const BigFloat& a, const BigLengths& l);
void bf_divide(BigFloat& r, const BigFloat& a, const BigFloat& b, const BigLengths& l);
void bf_sqrt(BigFloat& r, const BigFloat& a, const BigLengths& l);
void bf_exp(BigFloat& r, const BigFloat& a, const BigLengths& l);
void bf_ln(BigFloat& r, const BigFloat& a, const BigLengths& l);
void bf_sincos(BigFloat& s, BigFloat& c, const BigFloat& a, const BigLengths& l);
void bf_atan(BigFloat& r, const BigFloat& a, const BigLengths& l);
void bf_atan2(BigFloat& r, const BigFloat& y, const BigFloat& x, const BigLengths& l);
// pi at the lengths' precision.
void bf_pi(BigFloat& r, const BigLengths& l);

// Resizes a BigFloat to other lengths, aligned at the top: low bytes dropped or zero-filled.
void bf_resize(BigFloat& r, int bflength);

}  // namespace kal
