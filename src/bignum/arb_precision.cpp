// The arbitrary-precision view of an image: its storage beside the description, its lengths,
// the digits a view needs, and the switches into and out of the mode.
#include "bignum/arb_precision.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/messages.h"
#include "types/type_access.h"

namespace kal {

namespace {

// Keeps the corners and parameters of an image as BigFloats packed into the byte vector arb_view,
// and converts them to and from doubles and text. The precision is not stored apart: arb_lengths
// derives it from the size of the vector, and arb_value and set_arb_value find their offsets from
// it. Hence set_arb_precision_digits must size the vector before anything is stored. The
// digits_needed functions tell how many digits a view calls for, from the distance between
// neighbouring pixels.
constexpr int SEGMENT_BYTES = 65536;
constexpr int TEMPORARIES = 30;

// The work values of the orbits and the temporaries, as the 64 KB work area holds them below
// the 22 view numbers: 13 BigNum constants, 7 product-sized orbit values, 6 BigFloat constants,
// 5 BigFloat products, pi, the decimal buffer, and room for 30 BigFloat temporaries.
bool layout_fits(const BigLengths& l) {
  const long named = 13L * l.bnlength + 7L * l.rlength + 6L * (l.bflength + 2) +
                     5L * (l.rbflength + 2) + (l.bflength + 2) + (l.bfdecimals + 4);
  // Each of the view numbers takes its mantissa and two exponent bytes: at a bflength of 100 they
  // use 22 * 102 = 2244 bytes, and the rest must end below 63292.
  const long top = SEGMENT_BYTES - 22L * (l.bflength + 2);
  return named + TEMPORARIES * (l.bflength + 2L) < top;
}

int value_bytes(const BigLengths& l) {
  return l.bflength + 2;
}

long double ld_of(const ImageDescription& d, int index) {
  return bf_to_ld(arb_value(d, index));
}

}  // namespace

// This feeds every length calculation, so the fractal type and the bailout test must be set before
// the view is sized or read.
int arb_intlength(const ImageDescription& d) {
  const ArbPrecisionOverride* row = engine_arb_override(d.fractal_type);
  if (row != nullptr && row->kind == ARB_FLOAT) return 2;
  if (d.bailout_test == BAILOUT_REAL || d.bailout_test == BAILOUT_IMAG ||
      d.bailout_test == BAILOUT_AND)
    return 2;
  return 1;
}

// Guards all reads of the vector. With 14 bytes per value the mantissa has 12 and passes; with 12
// bytes it has 10, not a multiple of four, and is refused.
bool arb_view_valid(const std::vector<uint8_t>& bytes) {
  if (bytes.empty() || bytes.size() % ARB_VALUES != 0) return false;
  const size_t each = bytes.size() / ARB_VALUES;
  const size_t bflength = each - 2;
  return each >= 2 + 8 && bflength % 4 == 0 && bflength / 4 <= static_cast<size_t>(BIG_MAX_WORDS);
}

BigLengths arb_lengths(const ImageDescription& d) {
  if (!arb_view_valid(d.arb_view)) return BigLengths{};
  const int bflength = static_cast<int>(d.arb_view.size() / ARB_VALUES) - 2;
  // The function expects the BigNum length, four bytes less than the mantissa. The offsets in
  // arb_value hold only if the bflength it returns equals the one found here.
  return lengths_for_bytes(bflength - 4, arb_intlength(d));
}

BigFloat arb_value(const ImageDescription& d, int index) {
  const BigLengths l = arb_lengths(d);
  BigFloat v(l);
  // A bnlength of zero is the sign for no valid view, used throughout this code; nothing is read
  // from the vector then.
  if (l.bnlength == 0) return v;
  const size_t at = static_cast<size_t>(index) * static_cast<size_t>(value_bytes(l));
  for (int k = 0; k < l.bflength; ++k)
    bn_set_byte(v.m.data(), k, d.arb_view[at + static_cast<size_t>(k)]);
  const size_t e = at + static_cast<size_t>(l.bflength);
  // The exponent is stored low byte first, and the cast brings back its sign: the bytes 0xFE 0xFF
  // give -2.
  v.e = static_cast<int16_t>(d.arb_view[e] | (d.arb_view[e + 1] << 8));
  return v;
}

// Accepts a value of any length and fits it to the view's own, which is what carries old values
// over to a new precision. Without a valid view nothing is stored.
void set_arb_value(ImageDescription& d, int index, const BigFloat& value) {
  const BigLengths l = arb_lengths(d);
  if (l.bnlength == 0) return;
  BigFloat v = value;
  bf_resize(v, l.bflength);
  const size_t at = static_cast<size_t>(index) * static_cast<size_t>(value_bytes(l));
  for (int k = 0; k < l.bflength; ++k)
    d.arb_view[at + static_cast<size_t>(k)] = bn_byte(v.m.data(), k);
  const size_t e = at + static_cast<size_t>(l.bflength);
  const uint16_t ue = static_cast<uint16_t>(v.e);
  d.arb_view[e] = static_cast<uint8_t>(ue);
  d.arb_view[e + 1] = static_cast<uint8_t>(ue >> 8);
}

bool set_arb_precision_digits(ImageDescription& d, int digits) {
  // A request below the digits set in the description is raised to them, and the result is held
  // between 1 and ARB_MAX_DIGITS.
  digits = std::clamp<int>(std::max<int>(digits, d.bf_digits), 1, ARB_MAX_DIGITS);
  BigLengths l = lengths_for_digits(digits, arb_intlength(d));
  bool fits = true;
  if (!layout_fits(l)) {
    char text[80];
    std::snprintf(text, sizeof text, "Requested precision of %d too high, aborting", l.decimals);
    stop_message(0, text);
    // False reports that the request was cut down, not that nothing happened: the digits are
    // lowered until the layout fits, and the mode is still entered with that precision.
    fits = false;
    while (!layout_fits(l) && digits > 1) l = lengths_for_digits(--digits, arb_intlength(d));
  }
  // The old values, aligned at the top in the new length.
  std::vector<BigFloat> old;
  // The old values must be read out before the vector is resized, because its size is what tells
  // how to decode them.
  const bool had = arb_view_valid(d.arb_view);
  if (had)
    for (int i = 0; i < ARB_VALUES; ++i) old.push_back(arb_value(d, i));
  // The new size sets the precision for the set_arb_value calls that follow. Without an old view
  // the values stay all zero bytes.
  d.arb_view.assign(static_cast<size_t>(ARB_VALUES) * static_cast<size_t>(value_bytes(l)), 0);
  if (had)
    for (int i = 0; i < ARB_VALUES; ++i) set_arb_value(d, i, old[static_cast<size_t>(i)]);
  d.arb_precision = 1;
  return fits;
}

void enter_arbitrary_precision(ImageDescription& d, int x_dots, int y_dots) {
  // A view without size makes digits_needed_double return -1, which the lower bound turns into 3.
  arb_view_from_doubles(d, std::max(digits_needed_double(d, x_dots, y_dots, 1), 3));
}

void arb_view_from_doubles(ImageDescription& d, int digits) {
  // Emptied first, so that no values of an earlier view are carried over.
  d.arb_view.clear();
  set_arb_precision_digits(d, digits);
  const BigLengths l = arb_lengths(d);
  // The order must be that of the consecutive indices from ARB_XMIN and from ARB_SXMIN, since the
  // loop adds i to both.
  const double corners[6] = {d.xmin, d.xmax, d.ymin, d.ymax, d.x3rd, d.y3rd};
  BigFloat v(l);
  for (int i = 0; i < 6; ++i) {
    ld_to_bf(v, corners[i]);
    set_arb_value(d, ARB_XMIN + i, v);
    set_arb_value(d, ARB_SXMIN + i, v);
  }
  for (int i = 0; i < NUM_PARAMS && i < 10; ++i) {
    ld_to_bf(v, d.params[i]);
    set_arb_value(d, ARB_PARAM0 + i, v);
  }
}

// Call this before leave_arbitrary_precision if the doubles are to follow the precise view,
// because leaving discards the big values without converting them.
void bf_corners_to_doubles(ImageDescription& d) {
  if (!arb_view_valid(d.arb_view)) return;
  // A value beyond the doubles (from a damaged file) leaves the double it would replace.
  auto set = [](double& target, long double v) {
    const double x = static_cast<double>(v);
    if (std::isfinite(x)) target = x;
  };
  double* corners[6] = {&d.xmin, &d.xmax, &d.ymin, &d.ymax, &d.x3rd, &d.y3rd};
  for (int i = 0; i < 6; ++i) set(*corners[i], ld_of(d, ARB_XMIN + i));
  for (int i = 0; i < NUM_PARAMS && i < 10; ++i) set(d.params[i], ld_of(d, ARB_PARAM0 + i));
}

void leave_arbitrary_precision(ImageDescription& d) {
  d.arb_precision = 0;
  d.arb_view.clear();
}

namespace {

// digits = 1 + the times delta must be multiplied by 10 to reach 1; at least 3.
int digits_for(long double delta) {
  int digits = 1;
  for (int guard = 0; delta < 1 && guard < 6000; ++guard) {
    ++digits;
    delta *= 10;
  }
  return std::max(digits, 3);
}

}  // namespace

// A rez_flag of 0 assumes 2047 steps on both axes, 1 uses the real dots of each axis, and other
// values use x_dots for both.
int digits_needed_double(const ImageDescription& d, int x_dots, int y_dots, int rez_flag) {
  double rez = rez_flag == 0 ? 2047 : x_dots - 1;
  if (rez <= 0) rez = 1;
  const double d1x = (d.xmax - d.x3rd) / rez, d2y = (d.y3rd - d.ymin) / rez;
  if (rez_flag == 1) rez = std::max(y_dots - 1, 1);
  const double d1y = (d.ymax - d.y3rd) / rez, d2x = (d.x3rd - d.xmin) / rez;
  const double dx = std::fabs(d1x) + std::fabs(d2x), dy = std::fabs(d1y) + std::fabs(d2y);
  // The finer axis decides. An unrotated view of 4 by 3 at 800 x 600 has steps of about 0.00501 on
  // both axes, which needs 4 digits.
  const double delta = std::min(dx, dy);
  if (!(delta > 0)) {
    char text[200];
    std::snprintf(text, sizeof text, "getprecdbl: the view has no size\n%.17g %.17g %.17g %.17g",
                  d.xmin, d.xmax, d.ymin, d.ymax);
    stop_message(0, text);
    return -1;
  }
  return digits_for(delta);
}

int digits_needed_bf(const ImageDescription& d, int x_dots, int y_dots, int rez_flag) {
  const BigLengths l = arb_lengths(d);
  if (l.bnlength == 0) return digits_needed_double(d, x_dots, y_dots, rez_flag);
  int rez = rez_flag == 0 ? 2047 : x_dots - 1;
  // The divisor is passed as a 16-bit number, so it is limited to what that can hold.
  rez = std::clamp(rez, 1, 65535);
  BigFloat t(l), d1x(l), d2y(l), d1y(l), d2x(l);
  const BigFloat xmin = arb_value(d, ARB_XMIN), xmax = arb_value(d, ARB_XMAX);
  const BigFloat ymin = arb_value(d, ARB_YMIN), ymax = arb_value(d, ARB_YMAX);
  const BigFloat x3rd = arb_value(d, ARB_X3RD), y3rd = arb_value(d, ARB_Y3RD);
  bf_sub(t, xmax, x3rd);
  bf_div_int(d1x, t, static_cast<uint16_t>(rez));
  bf_sub(t, y3rd, ymin);
  bf_div_int(d2y, t, static_cast<uint16_t>(rez));
  if (rez_flag == 1) rez = std::clamp(y_dots - 1, 1, 65535);
  bf_sub(t, ymax, y3rd);
  bf_div_int(d1y, t, static_cast<uint16_t>(rez));
  bf_sub(t, x3rd, xmin);
  bf_div_int(d2x, t, static_cast<uint16_t>(rez));
  BigFloat dx(l), dy(l);
  bf_add(dx, d1x, d2x);
  bf_abs(dx, dx);
  bf_add(dy, d1y, d2y);
  bf_abs(dy, dy);
  const long double delta = std::min(bf_to_ld(dx), bf_to_ld(dy));
  // Unlike the double version this fails without a message, so the caller has to check for -1.
  if (!(delta > 0)) return -1;
  int digits = digits_for(delta);
  // The magnification's decimal exponent + 4: 2 over the height of the view.
  BigFloat hx(l), hy(l);
  bf_sub(hx, xmin, x3rd);
  bf_sub(hy, ymax, y3rd);
  const long double height = std::hypot(bf_to_ld(hx), bf_to_ld(hy));
  if (height > 0) {
    // A height of 1e-20 gives a magnification of 2e20, whose exponent 20 asks for 24 digits; the
    // larger of the two estimates is returned.
    const long double mag = 2 / height;
    if (std::isfinite(mag) && mag > 0)
      digits = std::max(digits, static_cast<int>(std::floor(std::log10(mag))) + 4);
  }
  return digits;
}

bool arb_corners_from_text(ImageDescription& d, const std::vector<std::string>& texts) {
  if (texts.size() != 4 && texts.size() != 6) return false;
  const BigLengths l = arb_lengths(d);
  if (l.bnlength == 0) return false;
  // All texts are converted before the first is stored, so a bad one leaves the view unchanged.
  // The view must already exist, as its precision is used for the conversion.
  std::vector<BigFloat> v(texts.size(), BigFloat(l));
  for (size_t i = 0; i < texts.size(); ++i)
    if (!text_to_bf(v[i], texts[i])) return false;
  // The texts are xmin, xmax, ymin, ymax and optionally x3rd, y3rd.
  set_arb_value(d, ARB_XMIN, v[0]);
  set_arb_value(d, ARB_XMAX, v[1]);
  set_arb_value(d, ARB_YMIN, v[2]);
  set_arb_value(d, ARB_YMAX, v[3]);
  // With four texts the third corner is the lower left one, xmin and ymin, which means a view
  // without rotation or skew.
  set_arb_value(d, ARB_X3RD, texts.size() == 6 ? v[4] : v[0]);
  set_arb_value(d, ARB_Y3RD, texts.size() == 6 ? v[5] : v[2]);
  for (int i = 0; i < 6; ++i) set_arb_value(d, ARB_SXMIN + i, arb_value(d, ARB_XMIN + i));
  return true;
}

std::string arb_value_text(const ImageDescription& d, int index, int digits) {
  const BigLengths l = arb_lengths(d);
  if (l.bnlength == 0) return "0.0";
  return bf_to_text(arb_value(d, index), digits, l);
}

}  // namespace kal
