// BigNum and BigFloat against oracles: GMP integers for the exact two's complement results and
// for a plain model of the truncated product, MPFR for the values within the guard bytes, and
// the worked values of the format for the rules of conversion and comparison.
#include <gmp.h>
#include <gtest/gtest.h>
#include <mpfr.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "bignum/bignum.h"

namespace kal {
namespace {

// ---- helpers: BigNum <-> GMP -----------------------------------------------------------------

struct Mpz {
  mpz_t v;
  Mpz() { mpz_init(v); }
  ~Mpz() { mpz_clear(v); }
  Mpz(const Mpz&) = delete;
  Mpz& operator=(const Mpz&) = delete;
};

// The words as an unsigned integer.
void to_mpz(mpz_t r, const Limb* a, int n) {
  mpz_import(r, static_cast<size_t>(n), -1, sizeof(Limb), 0, 0, a);
}

// The words as a signed (two's complement) integer.
void to_signed_mpz(mpz_t r, const Limb* a, int n) {
  to_mpz(r, a, n);
  if (bn_is_neg(a, n)) {
    Mpz m;
    mpz_ui_pow_ui(m.v, 2, static_cast<unsigned long>(32 * n));
    mpz_sub(r, r, m.v);
  }
}

// r mod 2^(32 n) as words.
std::vector<Limb> from_mpz(const mpz_t x, int n) {
  Mpz m, t;
  mpz_ui_pow_ui(m.v, 2, static_cast<unsigned long>(32 * n));
  mpz_mod(t.v, x, m.v);
  std::vector<Limb> w(static_cast<size_t>(n), 0u);
  size_t count = 0;
  mpz_export(w.data(), &count, -1, sizeof(Limb), 0, 0, t.v);
  return w;
}

// Values of interest at n words: signs, zero, extremes, carries across words, random.
std::vector<std::vector<Limb>> sample_values(int n, unsigned seed) {
  std::vector<std::vector<Limb>> out;
  auto add = [&](std::vector<Limb> w) { out.push_back(std::move(w)); };
  std::vector<Limb> w(static_cast<size_t>(n), 0u);
  add(w);  // zero
  w[0] = 1;
  add(w);  // one unit
  std::fill(w.begin(), w.end(), 0xFFFFFFFFu);
  add(w);  // minus one unit
  w.back() = 0x7FFFFFFFu;
  add(w);  // max
  std::fill(w.begin(), w.end(), 0u);
  w.back() = 0x80000000u;
  add(w);  // most negative
  std::fill(w.begin(), w.end(), 0xFFFFFFFFu);
  w.back() = 0x00FFFFFFu;
  add(w);  // a carry through every word
  std::fill(w.begin(), w.end(), 0u);
  w.back() = 0x01000000u;
  add(w);  // 1.0 with one integer byte
  std::mt19937 rng(seed);
  for (int i = 0; i < 12; ++i) {
    for (Limb& x : w) x = rng();
    if (i % 3 == 0) w.back() >>= 4 + i;  // smaller magnitudes too
    add(w);
  }
  return out;
}

struct LengthCase {
  int bnlength;
  int intlength;
};
// bnlength 4 has padding 4; the others 8. Lengths with intlength 2 take the z-power form.
const LengthCase LENGTHS[] = {{4, 1}, {8, 1}, {12, 2}, {16, 1}, {32, 1}, {64, 2}, {132, 1}};

// ---- the length rules ------------------------------------------------------------------------

TEST(BigLengths, FollowFromTheDigitsAndTheLength) {
  struct Case {
    int digits, intlength;
    int bnlength, padding, rlength, shiftfactor, bflength, bfdecimals;
  };
  // bnlength = digits x 0.41524 + intlength + 1, rounded up to whole words.
  const Case cases[] = {
      {5, 1, 4, 4, 8, 3, 8, 14},        // 2 + 1 + 1 = 4
      {20, 1, 12, 8, 20, 7, 16, 33},    // 8 + 2 = 10 -> 12
      {40, 2, 20, 8, 28, 6, 24, 52},    // 16 + 3 = 19 -> 20
      {100, 1, 44, 8, 52, 7, 48, 110},  // 41 + 2 = 43 -> 44
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.digits);
    const BigLengths l = lengths_for_digits(c.digits, c.intlength);
    EXPECT_EQ(l.decimals, c.digits);
    EXPECT_EQ(l.bnlength, c.bnlength);
    EXPECT_EQ(l.padding, c.padding);
    EXPECT_EQ(l.rlength, c.rlength);
    EXPECT_EQ(l.shiftfactor, c.shiftfactor);
    EXPECT_EQ(l.bflength, c.bflength);
    EXPECT_EQ(l.bfdecimals, c.bfdecimals);
  }
  // bfdigits, when set, takes the place of the digits asked for.
  EXPECT_EQ(lengths_for_digits(20, 1, 60).decimals, 60);
  // From a length: the digits the fraction bytes hold.
  EXPECT_EQ(lengths_for_bytes(16, 1).decimals, 36);  // 15 x 2.408
}

// ---- the integer-style primitives against GMP ------------------------------------------------

TEST(BigNum, PrimitivesAgreeWithTwosComplementIntegers) {
  for (const LengthCase& lc : LENGTHS) {
    const int n = lc.bnlength / 4;
    SCOPED_TRACE(lc.bnlength);
    const auto values = sample_values(n, static_cast<unsigned>(lc.bnlength));
    for (const auto& a : values) {
      Mpz ma;
      to_signed_mpz(ma.v, a.data(), n);
      std::vector<Limb> r(static_cast<size_t>(n));
      Mpz e;
      // negate, double, half (arithmetic shift), abs
      bn_neg(r.data(), a.data(), n);
      mpz_neg(e.v, ma.v);
      EXPECT_EQ(r, from_mpz(e.v, n));
      bn_double(r.data(), a.data(), n);
      mpz_mul_2exp(e.v, ma.v, 1);
      EXPECT_EQ(r, from_mpz(e.v, n));
      bn_half(r.data(), a.data(), n);
      mpz_fdiv_q_2exp(e.v, ma.v, 1);
      EXPECT_EQ(r, from_mpz(e.v, n));
      bn_abs(r.data(), a.data(), n);
      mpz_abs(e.v, ma.v);
      EXPECT_EQ(r, from_mpz(e.v, n));
      // multiply and divide by 16-bit integers; division truncates toward zero
      for (unsigned m : {1u, 2u, 10u, 255u, 256u, 65535u}) {
        bn_mul_int(r.data(), a.data(), static_cast<uint16_t>(m), n);
        mpz_mul_ui(e.v, ma.v, m);
        EXPECT_EQ(r, from_mpz(e.v, n)) << m;
        bn_div_int(r.data(), a.data(), static_cast<uint16_t>(m), n);
        mpz_tdiv_q_ui(e.v, ma.v, m);
        // The most negative value has no positive counterpart: its negation wraps to itself.
        const bool most_negative =
            a.back() == 0x80000000u &&
            std::all_of(a.begin(), a.end() - 1, [](Limb x) { return x == 0; });
        if (!most_negative) {
          EXPECT_EQ(r, from_mpz(e.v, n)) << m;
        }
      }
      for (const auto& b : values) {
        Mpz mb;
        to_signed_mpz(mb.v, b.data(), n);
        bn_add(r.data(), a.data(), b.data(), n);
        mpz_add(e.v, ma.v, mb.v);
        EXPECT_EQ(r, from_mpz(e.v, n));
        bn_sub(r.data(), a.data(), b.data(), n);
        mpz_sub(e.v, ma.v, mb.v);
        EXPECT_EQ(r, from_mpz(e.v, n));
        // The sign of compare follows the signed order; its size names the highest differing
        // byte.
        const int c = bn_cmp(a.data(), b.data(), n);
        EXPECT_EQ(c > 0, mpz_cmp(ma.v, mb.v) > 0);
        EXPECT_EQ(c == 0, mpz_cmp(ma.v, mb.v) == 0);
        if (c != 0) {
          const int byte = std::abs(c) - 1;
          EXPECT_NE(bn_byte(a.data(), byte), bn_byte(b.data(), byte));
          for (int k = byte + 1; k < 4 * n; ++k)
            EXPECT_EQ(bn_byte(a.data(), k), bn_byte(b.data(), k));
        }
      }
    }
  }
}

TEST(BigNum, InPlaceFormsGiveTheSameResults) {
  const int n = 4;
  for (const auto& a : sample_values(n, 7)) {
    std::vector<Limb> x = a, r(static_cast<size_t>(n));
    bn_add(r.data(), a.data(), a.data(), n);
    bn_add(x.data(), x.data(), x.data(), n);
    EXPECT_EQ(x, r);
    x = a;
    bn_neg(r.data(), a.data(), n);
    bn_neg(x.data(), x.data(), n);
    EXPECT_EQ(x, r);
    x = a;
    bn_div_int(r.data(), a.data(), 7, n);
    bn_div_int(x.data(), x.data(), 7, n);
    EXPECT_EQ(x, r);
  }
}

// ---- the truncated product against a model of the rule ---------------------------------------

// The rule spelled out with GMP: the partial products of the magnitudes' 32-bit words a[i] b[j]
// with i + j >= kept - 1 are summed exactly (those wholly below the kept words are never
// formed), the top rn words of the 2n-word sum kept, and negated when the signs differ.
std::vector<Limb> model_product(const std::vector<Limb>& a, const std::vector<Limb>& b, int rn) {
  const int n = static_cast<int>(a.size());
  std::vector<Limb> ma(a), mb(b);
  bn_abs(ma.data(), a.data(), n);
  bn_abs(mb.data(), b.data(), n);
  const int kept = 2 * n - rn;
  Mpz sum, term;
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      if (i + j < kept - 1) continue;
      mpz_set_ui(term.v, ma[static_cast<size_t>(i)]);
      mpz_mul_ui(term.v, term.v, mb[static_cast<size_t>(j)]);
      mpz_mul_2exp(term.v, term.v, static_cast<mp_bitcnt_t>(32 * (i + j)));
      mpz_add(sum.v, sum.v, term.v);
    }
  }
  mpz_fdiv_q_2exp(sum.v, sum.v, static_cast<mp_bitcnt_t>(32 * kept));
  if (bn_is_neg(a.data(), n) != bn_is_neg(b.data(), n)) mpz_neg(sum.v, sum.v);
  return from_mpz(sum.v, rn);
}

TEST(BigNum, TruncatedProductsFollowTheRule) {
  for (const LengthCase& lc : LENGTHS) {
    const BigLengths l = lengths_for_bytes(lc.bnlength, lc.intlength);
    const int n = l.bn_words(), rn = l.r_words();
    SCOPED_TRACE(lc.bnlength);
    const auto values = sample_values(n, 11u + static_cast<unsigned>(n));
    for (const auto& a : values) {
      for (const auto& b : values) {
        std::vector<Limb> r(static_cast<size_t>(rn));
        bn_mult(r.data(), a.data(), b.data(), n, rn);
        EXPECT_EQ(r, model_product(a, b, rn));
      }
      std::vector<Limb> r(static_cast<size_t>(rn));
      bn_square(r.data(), a.data(), n, rn);
      EXPECT_EQ(r, model_product(a, a, rn));
      // The full product is the exact product of the signed values.
      std::vector<Limb> full(static_cast<size_t>(2 * n));
      bn_full_square(full.data(), a.data(), n);
      Mpz ma, e;
      to_signed_mpz(ma.v, a.data(), n);
      mpz_mul(e.v, ma.v, ma.v);
      if (a.back() != 0x80000000u) {
        EXPECT_EQ(full, from_mpz(e.v, 2 * n));
      }
    }
  }
}

// The BigNum view of a truncated product lies within one unit of the exact product.
TEST(BigNum, ProductViewIsTheProductWithinTheGuardBytes) {
  for (const LengthCase& lc : LENGTHS) {
    const BigLengths l = lengths_for_bytes(lc.bnlength, lc.intlength);
    const int n = l.bn_words();
    SCOPED_TRACE(lc.bnlength);
    std::mt19937 rng(5);
    for (int k = 0; k < 40; ++k) {
      std::vector<Limb> a(static_cast<size_t>(n)), b(static_cast<size_t>(n));
      for (Limb& x : a) x = rng();
      for (Limb& x : b) x = rng();
      // Magnitudes below 2^(8 intlength - 2) so that the product fits.
      a.back() = (a.back() >> 3) | (k % 2 ? 0xF0000000u : 0);
      b.back() >>= 3;
      const int shift = 8 * (4 - lc.intlength) + 2;
      if (k % 2)
        a.back() = static_cast<Limb>(static_cast<int32_t>(a.back()) >> shift);
      else
        a.back() >>= shift;
      b.back() >>= shift;
      std::vector<Limb> p(static_cast<size_t>(l.r_words())), view(static_cast<size_t>(n));
      bn_mult(p.data(), a.data(), b.data(), n, l.r_words());
      bn_product_view(view.data(), p.data(), l.shiftfactor, n);
      Mpz ma, mb, e, got;
      to_signed_mpz(ma.v, a.data(), n);
      to_signed_mpz(mb.v, b.data(), n);
      mpz_mul(e.v, ma.v, mb.v);
      mpz_fdiv_q_2exp(e.v, e.v, static_cast<mp_bitcnt_t>(8 * (l.bnlength - l.intlength)));
      to_signed_mpz(got.v, view.data(), n);
      mpz_sub(e.v, e.v, got.v);
      EXPECT_LE(mpz_cmpabs_ui(e.v, 1), 0);
    }
  }
}

// ---- worked values ---------------------------------------------------------------------------

std::vector<Limb> bn_text(const char* text, const BigLengths& l) {
  std::vector<Limb> r(static_cast<size_t>(l.bn_words()));
  EXPECT_TRUE(text_to_bn(r.data(), text, l)) << text;
  return r;
}

TEST(BigNum, WorkedValuesOfTheFormat) {
  const BigLengths l = lengths_for_bytes(16, 1);
  const int n = l.bn_words();
  std::vector<Limb> one = bn_text("1", l), next = one, r(static_cast<size_t>(n));
  next[0] += 1;
  EXPECT_EQ(bn_cmp(one.data(), next.data(), n), -1);
  EXPECT_EQ(bn_cmp(next.data(), one.data(), n), 1);
  std::vector<Limb> two = bn_text("2", l);
  EXPECT_EQ(bn_cmp(two.data(), one.data(), n), l.bnlength);
  // -7 units: divided by 2 toward zero, halved toward minus infinity.
  std::vector<Limb> minus7(static_cast<size_t>(n), 0xFFFFFFFFu);
  minus7[0] = static_cast<Limb>(-7);
  bn_div_int(r.data(), minus7.data(), 2, n);
  EXPECT_EQ(static_cast<int32_t>(r[0]), -3);
  EXPECT_EQ(r[n - 1], 0xFFFFFFFFu);
  bn_half(r.data(), minus7.data(), n);
  EXPECT_EQ(static_cast<int32_t>(r[0]), -4);
  // -0.5: 0x80 negated in the top fraction byte, the integer byte all ones.
  std::vector<Limb> half = bn_text("-0.5", l);
  EXPECT_EQ(bn_byte(half.data(), 15), 0xFF);
  EXPECT_EQ(bn_byte(half.data(), 14), 0x80);
  for (int k = 0; k < 14; ++k) EXPECT_EQ(bn_byte(half.data(), k), 0);
  EXPECT_EQ(bn_to_text(bn_text("0.5", l).data(), 0, l), "0.5");
  EXPECT_EQ(bn_to_text(bn_text("0", l).data(), 0, l), "0.");
  EXPECT_EQ(bn_to_text(bn_text("-1.25", l).data(), 0, l), "-1.25");
  // Saturation instead of errors.
  std::vector<Limb> zero(static_cast<size_t>(n), 0u), max(static_cast<size_t>(n));
  bn_max(max.data(), n);
  bn_inverse(r.data(), zero.data(), l);
  EXPECT_EQ(r, max);
  bn_divide(r.data(), one.data(), zero.data(), l);
  EXPECT_EQ(r, max);
  bn_sqrt(r.data(), bn_text("-1", l).data(), l);
  EXPECT_EQ(r, zero);
  // Integers in the integer bytes; the all-ones pattern is minus one unit.
  int_to_bn(r.data(), -3, l);
  EXPECT_EQ(bn_to_ld(r.data(), l), -3.0L);
  EXPECT_EQ(bn_to_int(r.data(), l), 0xFD);  // one integer byte, zero-extended
  std::vector<Limb> ones(static_cast<size_t>(n), 0xFFFFFFFFu);
  EXPECT_EQ(bn_to_ld(ones.data(), l), -std::ldexp(1.0L, -8 * 15));
}

// Text to BigNum to text gives the digits back within one unit of the last digit; BigNum to
// text (with all its digits) to BigNum is exact.
TEST(BigNum, TextRoundTrips) {
  const BigLengths l = lengths_for_bytes(32, 1);
  const char* texts[] = {
      "0.1",    "-0.7436438870371587047521915061",  "1.9999999999999999999999999",
      "-127.5", "0.000000000000000000000000000001", "3.14159265358979323846264338"};
  for (const char* t : texts) {
    SCOPED_TRACE(t);
    std::vector<Limb> v = bn_text(t, l);
    const std::string back = bn_to_text(v.data(), static_cast<int>(std::string(t).size()), l);
    // Compared as numbers: the difference is below one unit of the text's last digit.
    mpfr_t a, b;
    mpfr_inits2(400, a, b, static_cast<mpfr_ptr>(nullptr));
    mpfr_set_str(a, t, 10, MPFR_RNDN);
    mpfr_set_str(b, back.c_str(), 10, MPFR_RNDN);
    mpfr_sub(a, a, b, MPFR_RNDN);
    const std::string s(t);
    const int last = static_cast<int>(s.size() - s.find('.') - 1);
    EXPECT_LE(std::fabs(mpfr_get_d(a, MPFR_RNDN)), std::pow(10.0, -last));
    mpfr_clears(a, b, static_cast<mpfr_ptr>(nullptr));
    // BigNum -> all digits -> BigNum.
    const std::string full = bn_to_text(v.data(), 8 * l.bnlength, l);
    EXPECT_EQ(bn_text(full.c_str(), l), v) << full;
  }
}

// The series and Newton forms against MPFR: each result within a few hundred units of the
// BigNum's last byte (the products are truncated at every step; a double would be off by many
// millions of units at these lengths).
TEST(BigNum, FunctionsAgreeWithMpfr) {
  struct Case {
    const char* fn;
    const char* x;
    const char* y = "0";
  };
  const Case cases[] = {{"exp", "0.5"},
                        {"exp", "-0.75"},
                        {"exp", "1.5"},
                        {"exp", "0.001"},
                        {"ln", "0.5"},
                        {"ln", "1.5"},
                        {"ln", "3"},
                        {"ln", "100"},
                        {"sin", "0.5"},
                        {"sin", "-1.0471975511965976"},
                        {"sin", "3"},
                        {"sin", "7.5"},
                        {"sin", "100"},
                        {"atan", "0.5"},
                        {"atan", "-2"},
                        {"atan", "10"},
                        {"atan", "0.001"},
                        {"atan2", "1", "-1"},
                        {"atan2", "-0.5", "2"},
                        {"atan2", "0", "-3"},
                        {"atan2", "2", "0"},
                        {"sqrt", "2"},
                        {"sqrt", "0.01"},
                        {"divide", "1", "3"},
                        {"divide", "-7.25", "0.125"}};
  for (const LengthCase& lc : {LengthCase{16, 1}, LengthCase{48, 1}, LengthCase{24, 2}}) {
    const BigLengths l = lengths_for_bytes(lc.bnlength, lc.intlength);
    const int n = l.bn_words();
    const int frac_bits = 8 * (l.bnlength - l.intlength);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.fn) + "(" + c.x + ", " + c.y + ") at " +
                   std::to_string(lc.bnlength));
      const std::vector<Limb> x = bn_text(c.x, l);
      std::vector<Limb> y(static_cast<size_t>(n));
      std::vector<Limb> r(static_cast<size_t>(n)), r2(static_cast<size_t>(n));
      ASSERT_TRUE(text_to_bn(y.data(), c.y, l));
      mpfr_t mx, my, want, want2, got;
      mpfr_inits2(frac_bits + 128, mx, my, want, want2, got, static_cast<mpfr_ptr>(nullptr));
      auto load = [&](mpfr_t v, const std::vector<Limb>& w) {
        Mpz z;
        to_signed_mpz(z.v, w.data(), n);
        mpfr_set_z(v, z.v, MPFR_RNDN);
        mpfr_div_2ui(v, v, static_cast<unsigned long>(frac_bits), MPFR_RNDN);
      };
      load(mx, x);
      load(my, y);
      const std::string fn = c.fn;
      bool two = false;
      if (fn == "exp") {
        bn_exp(r.data(), x.data(), l);
        mpfr_exp(want, mx, MPFR_RNDN);
      } else if (fn == "ln") {
        bn_ln(r.data(), x.data(), l);
        mpfr_log(want, mx, MPFR_RNDN);
      } else if (fn == "sin") {
        bn_sincos(r.data(), r2.data(), x.data(), l);
        mpfr_sin_cos(want, want2, mx, MPFR_RNDN);
        two = true;
      } else if (fn == "atan") {
        bn_atan(r.data(), x.data(), l);
        mpfr_atan(want, mx, MPFR_RNDN);
      } else if (fn == "atan2") {
        bn_atan2(r.data(), x.data(), y.data(), l);
        mpfr_atan2(want, mx, my, MPFR_RNDN);
      } else if (fn == "sqrt") {
        bn_sqrt(r.data(), x.data(), l);
        mpfr_sqrt(want, mx, MPFR_RNDN);
      } else {
        bn_divide(r.data(), x.data(), y.data(), l);
        mpfr_div(want, mx, my, MPFR_RNDN);
      }
      auto units_off = [&](const std::vector<Limb>& w, mpfr_t expected) {
        load(got, w);
        mpfr_sub(got, got, expected, MPFR_RNDN);
        mpfr_mul_2ui(got, got, static_cast<unsigned long>(frac_bits), MPFR_RNDN);
        return std::fabs(mpfr_get_d(got, MPFR_RNDN));
      };
      EXPECT_LT(units_off(r, want), 512);
      if (two) {
        EXPECT_LT(units_off(r2, want2), 512);
      }
      mpfr_clears(mx, my, want, want2, got, static_cast<mpfr_ptr>(nullptr));
      // The operands are kept.
      EXPECT_EQ(x, bn_text(c.x, l));
    }
  }
}

// ---- BigFloat ---------------------------------------------------------------------------------

BigFloat bf_of(const char* text, const BigLengths& l) {
  BigFloat r(l);
  EXPECT_TRUE(text_to_bf(r, text)) << text;
  return r;
}

TEST(BigFloat, WorkedValuesOfTheFormat) {
  const BigLengths l = lengths_for_bytes(16, 1);  // bflength 20
  BigFloat r(l);
  int_to_bf(r, 1);
  EXPECT_EQ(r.e, 0);
  EXPECT_EQ(bn_byte(r.m.data(), 19), 0x00);
  EXPECT_EQ(bn_byte(r.m.data(), 18), 0x01);
  for (int k = 0; k < 18; ++k) EXPECT_EQ(bn_byte(r.m.data(), k), 0);
  int_to_bf(r, -1);
  EXPECT_EQ(r.e, -1);
  EXPECT_EQ(bn_byte(r.m.data(), 19), 0xFF);
  for (int k = 0; k < 19; ++k) EXPECT_EQ(bn_byte(r.m.data(), k), 0);
  struct IntCase {
    const char* text;
    int32_t value;
  };
  const IntCase ints[] = {{"200", 200},
                          {"-200", -200},
                          {"-1.5", -2},
                          {"2147483648", 0x7FFFFFFF},
                          {"-2147483648", -0x7FFFFFFF},
                          {"0.999", 0}};
  for (const IntCase& c : ints) EXPECT_EQ(bf_to_int(bf_of(c.text, l)), c.value) << c.text;
  // A value 256^bflength smaller does not reach the larger one's lowest byte.
  BigFloat big = bf_of("1", l), tiny = big, sum(l);
  tiny.e = static_cast<int16_t>(tiny.e - l.bflength);
  bf_add(sum, big, tiny);
  EXPECT_EQ(bf_cmp(sum, big), 0);
  // Two values apart in the lowest byte only: the difference normalises to the ones byte.
  BigFloat a = bf_of("1", l), b = a, d(l);
  bn_set_byte(b.m.data(), 0, 1);
  bf_sub(d, b, a);
  EXPECT_EQ(d.e, a.e - (l.bflength - 2));
  EXPECT_EQ(bn_byte(d.m.data(), l.bflength - 2), 1);
  EXPECT_EQ(bf_cmp(bf_of("-1000", l), bf_of("-1", l)), -l.bflength);
  EXPECT_EQ(bf_cmp(bf_of("1", l), bf_of("1", l)), 0);
  // Texts.
  EXPECT_EQ(bf_to_ld(bf_of("1e5", l)), 100000.0L);
  EXPECT_EQ(bf_to_ld(bf_of(".5", l)), 0.5L);
  EXPECT_NEAR(static_cast<double>(bf_to_ld(bf_of("12.5e-1", l))), 1.25, 1e-30);
  EXPECT_TRUE(bf_is_zero(bf_of("-0", l)));
  BigFloat junk(l);
  EXPECT_FALSE(text_to_bf(junk, "1.2.3x"));
  EXPECT_FALSE(text_to_bf(junk, "e5"));
}

TEST(BigFloat, TextForms) {
  const BigLengths l = lengths_for_digits(20, 1);
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {{"0.5", "0.5"},           {"-1.5", "-1.5"},     {"123456", "123456.0"},
                        {"1234560", "1.23456e6"}, {"0.0001", "1.0e-4"}, {"0", "0.0"}};
  for (const Case& c : cases) EXPECT_EQ(bf_to_text(bf_of(c.in, l), 20, l), c.out) << c.in;
  BigFloat third(l);
  bf_div_int(third, bf_of("1", l), 3);
  EXPECT_EQ(bf_to_text(third, 20, l), "0." + std::string(20, '3'));
  // Nines at the rounding step carry into a new leading digit.
  EXPECT_EQ(bf_to_text(bf_of("9.99999999999999999999999", l), 20, l), "10.0");
}

// The arithmetic against MPFR at the mantissa's precision: each result within a few units of
// the lowest mantissa bytes (the guard bytes absorb the truncations).
class MpfrValue {
 public:
  explicit MpfrValue(mpfr_prec_t bits) { mpfr_init2(v, bits); }
  ~MpfrValue() { mpfr_clear(v); }
  MpfrValue(const MpfrValue&) = delete;
  MpfrValue& operator=(const MpfrValue&) = delete;
  mpfr_t v;
};

void set_from_bf(mpfr_t r, const BigFloat& a) {
  const int n = static_cast<int>(a.m.size());
  Mpz m;
  to_signed_mpz(m.v, a.m.data(), n);
  mpfr_set_z(r, m.v, MPFR_RNDN);
  mpfr_mul_2si(r, r, 8L * (a.e - (4 * n - 2)), MPFR_RNDN);
}

// |got - want| relative to |want|, in units of 256^-(bflength - 3).
double error_units(const BigFloat& got, const mpfr_t want, int bflength) {
  MpfrValue g(8 * bflength + 64), d(8 * bflength + 64);
  set_from_bf(g.v, got);
  mpfr_sub(d.v, g.v, want, MPFR_RNDN);
  if (mpfr_zero_p(want)) return mpfr_zero_p(d.v) ? 0 : 1e9;
  mpfr_div(d.v, d.v, want, MPFR_RNDN);
  mpfr_abs(d.v, d.v, MPFR_RNDN);
  mpfr_mul_2si(d.v, d.v, 8L * (bflength - 3), MPFR_RNDN);
  return mpfr_get_d(d.v, MPFR_RNDN);
}

TEST(BigFloat, ArithmeticAgreesWithMpfr) {
  const char* texts[] = {"1",
                         "-1",
                         "0.74364388703715870475219150611477",
                         "-2.5e-37",
                         "12345678901234567890.123",
                         "-0.000000001",
                         "3.9999999999999999999999999999",
                         "65535"};
  for (int digits : {20, 60, 300}) {
    const BigLengths l = lengths_for_digits(digits, 1);
    const mpfr_prec_t bits = 8 * l.bflength + 64;
    SCOPED_TRACE(digits);
    for (const char* ta : texts) {
      const BigFloat a = bf_of(ta, l);
      MpfrValue ma(bits), want(bits);
      set_from_bf(ma.v, a);
      BigFloat r(l);
      for (const char* tb : texts) {
        SCOPED_TRACE(std::string(ta) + " " + tb);
        const BigFloat b = bf_of(tb, l);
        MpfrValue mb(bits);
        set_from_bf(mb.v, b);
        bf_mult(r, a, b, l);
        mpfr_mul(want.v, ma.v, mb.v, MPFR_RNDN);
        EXPECT_LT(error_units(r, want.v, l.bflength), 4);
        bf_add(r, a, b);
        mpfr_add(want.v, ma.v, mb.v, MPFR_RNDN);
        // A sum is exact to the larger operand's lowest byte.
        if (!mpfr_zero_p(want.v) && mpfr_cmpabs(want.v, ma.v) >= 0 &&
            mpfr_cmpabs(want.v, mb.v) >= 0) {
          EXPECT_LT(error_units(r, want.v, l.bflength), 4);
        }
        bf_divide(r, a, b, l);
        mpfr_div(want.v, ma.v, mb.v, MPFR_RNDN);
        EXPECT_LT(error_units(r, want.v, l.bflength), 16);
      }
      bf_square(r, a, l);
      mpfr_sqr(want.v, ma.v, MPFR_RNDN);
      EXPECT_LT(error_units(r, want.v, l.bflength), 4);
      bf_mul_int(r, a, 1000);
      mpfr_mul_ui(want.v, ma.v, 1000, MPFR_RNDN);
      EXPECT_LT(error_units(r, want.v, l.bflength), 4);
      bf_div_int(r, a, 7);
      mpfr_div_ui(want.v, ma.v, 7, MPFR_RNDN);
      EXPECT_LT(error_units(r, want.v, l.bflength), 4);
      bf_inverse(r, a, l);
      mpfr_ui_div(want.v, 1, ma.v, MPFR_RNDN);
      EXPECT_LT(error_units(r, want.v, l.bflength), 16);
      if (mpfr_sgn(ma.v) > 0) {
        bf_sqrt(r, a, l);
        mpfr_sqrt(want.v, ma.v, MPFR_RNDN);
        EXPECT_LT(error_units(r, want.v, l.bflength), 16);
        bf_ln(r, a, l);
        mpfr_log(want.v, ma.v, MPFR_RNDN);
        if (!mpfr_zero_p(want.v)) {
          EXPECT_LT(error_units(r, want.v, l.bflength), 1024);
        }
      }
      // Conversions to and from extended values keep the 64-bit significand.
      EXPECT_NEAR(static_cast<double>(bf_to_ld(a) / mpfr_get_ld(ma.v, MPFR_RNDN)), 1.0, 1e-18);
      BigFloat back(l);
      ld_to_bf(back, mpfr_get_ld(ma.v, MPFR_RNDN));
      EXPECT_EQ(bf_to_ld(back), mpfr_get_ld(ma.v, MPFR_RNDN));
    }
  }
}

TEST(BigFloat, FunctionsAgreeWithMpfr) {
  const char* angles[] = {"0.5",      "-1.0471975511965976", "3", "7.5", "-100.25", "0.001",
                          "1.5707963"};
  for (int digits : {20, 80}) {
    const BigLengths l = lengths_for_digits(digits, 2);
    const mpfr_prec_t bits = 8 * l.bflength + 64;
    SCOPED_TRACE(digits);
    for (const char* t : angles) {
      SCOPED_TRACE(t);
      const BigFloat a = bf_of(t, l);
      MpfrValue ma(bits), ws(bits), wc(bits), want(bits);
      set_from_bf(ma.v, a);
      BigFloat s(l), c(l), r(l);
      bf_sincos(s, c, a, l);
      mpfr_sin_cos(ws.v, wc.v, ma.v, MPFR_RNDN);
      // Absolute error in units of the mantissa: sine and cosine are at most 1.
      MpfrValue g(bits);
      set_from_bf(g.v, s);
      mpfr_sub(g.v, g.v, ws.v, MPFR_RNDN);
      EXPECT_LT(std::fabs(mpfr_get_d(g.v, MPFR_RNDN)), std::ldexp(1.0, -8 * (l.bflength - 5)));
      set_from_bf(g.v, c);
      mpfr_sub(g.v, g.v, wc.v, MPFR_RNDN);
      EXPECT_LT(std::fabs(mpfr_get_d(g.v, MPFR_RNDN)), std::ldexp(1.0, -8 * (l.bflength - 5)));
      bf_atan(r, a, l);
      mpfr_atan(want.v, ma.v, MPFR_RNDN);
      EXPECT_LT(error_units(r, want.v, l.bflength), 1024);
      bf_exp(r, a, l);
      mpfr_exp(want.v, ma.v, MPFR_RNDN);
      EXPECT_LT(error_units(r, want.v, l.bflength), 1024);
      BigFloat x = bf_of("-0.75", l);
      bf_atan2(r, a, x, l);
      MpfrValue mx(bits);
      set_from_bf(mx.v, x);
      mpfr_atan2(want.v, ma.v, mx.v, MPFR_RNDN);
      EXPECT_LT(error_units(r, want.v, l.bflength), 1024);
    }
  }
  // pi itself: its binary fraction begins 0x24 0x3F 0x6A 0x88 0x85 0xA3 0x08.
  const BigLengths l = lengths_for_digits(30, 1);
  BigFloat pi(l);
  bf_pi(pi, l);
  EXPECT_EQ(pi.e, 0);
  const int bytes[] = {0x03, 0x24, 0x3F, 0x6A, 0x88, 0x85, 0xA3, 0x08};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(bn_byte(pi.m.data(), l.bflength - 2 - i), bytes[i]);
}

// BigNum and BigFloat convert into one another without loss where both hold the value.
TEST(BigFloat, ConvertsToAndFromBigNum) {
  for (const LengthCase& lc : LENGTHS) {
    const BigLengths l = lengths_for_bytes(lc.bnlength, lc.intlength);
    const int n = l.bn_words();
    SCOPED_TRACE(lc.bnlength);
    for (const auto& a : sample_values(n, 3)) {
      BigFloat f(l);
      bn_to_bf(f, a.data(), l);
      std::vector<Limb> back(static_cast<size_t>(n));
      bf_to_bn(back.data(), f, l);
      EXPECT_EQ(back, a);
    }
  }
}

}  // namespace
}  // namespace kal
