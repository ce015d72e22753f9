// Splitting one token into keyword, value and items, and reading each item as an integer, a
// floating value, a long decimal or text.
#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "params/params.h"
#include "params/params_private.h"

namespace kal {

namespace {

constexpr size_t LONG_DECIMAL_REST = 513;  // the rest of a value beyond which items stay text
constexpr int LONG_DECIMAL_ITEMS = 6;

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// [+-]digits[.digits][(e|E)[+-]digits] with at least one mantissa digit, within the range of
// a double. Hexadecimal forms, "inf" and "nan" are not numbers here.
bool read_floating(std::string_view item, double& value) {
  size_t i = 0, mantissa_digits = 0;
  if (i < item.size() && (item[i] == '+' || item[i] == '-')) ++i;
  while (i < item.size() && is_digit(item[i])) ++i, ++mantissa_digits;
  if (i < item.size() && item[i] == '.') {
    ++i;
    while (i < item.size() && is_digit(item[i])) ++i, ++mantissa_digits;
  }
  if (mantissa_digits == 0) return false;
  if (i < item.size() && (item[i] == 'e' || item[i] == 'E')) {
    ++i;
    if (i < item.size() && (item[i] == '+' || item[i] == '-')) ++i;
    size_t exponent_digits = 0;
    while (i < item.size() && is_digit(item[i])) ++i, ++exponent_digits;
    if (exponent_digits == 0) return false;
  }
  if (i != item.size()) return false;
  std::string text(item);
  errno = 0;
  double v = std::strtod(text.c_str(), nullptr);
  if (!std::isfinite(v)) return false;
  value = v;
  return true;
}

// Made only of the characters of decimal numbers (a long decimal that the reader above refused).
bool number_characters(std::string_view item) {
  if (item.empty()) return false;
  for (char c : item)
    if (!is_digit(c) && c != '+' && c != '-' && c != '.' && c != 'e' && c != 'E') return false;
  return true;
}

}  // namespace

bool read_integer_item(std::string_view item, int32_t& value) {
  size_t i = 0;
  bool negative = false;
  if (i < item.size() && (item[i] == '+' || item[i] == '-')) negative = item[i++] == '-';
  if (i == item.size()) return false;
  int64_t v = 0;
  for (; i < item.size(); ++i) {
    if (!is_digit(item[i])) return false;
    if (v <= INT32_MAX) v = v * 10 + (item[i] - '0');
  }
  if (negative) v = -v;
  value = static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
  return true;
}

bool split_argument(std::string_view token, ParsedArgument& out) {
  out = ParsedArgument{};
  // The '=' is searched from the second character, so a token may begin with one.
  size_t eq = token.size() > 1 ? token.find('=', 1) : std::string_view::npos;
  std::string_view keyword = token.substr(0, eq);
  if (eq != std::string_view::npos) {
    out.value = std::string(token.substr(eq + 1));
    if (!keyword.empty() && keyword.back() == ':') keyword.remove_suffix(1);
  }
  if (keyword.size() > MAX_KEYWORD) return false;
  out.keyword = std::string(keyword);

  if (out.value.empty()) return true;
  std::string_view rest = out.value;
  bool previous_long = false;
  while (true) {
    size_t slash = rest.find('/');
    std::string_view item = rest.substr(0, slash);
    const int n = out.item_count;
    out.items.emplace_back(item);
    if (n < ParsedArgument::FLAG_ITEMS) {
      out.first_char[n] = item.empty() ? '\0' : item[0];
      out.yes_no[n] = item.empty() ? -1 : item[0] == 'y' ? 1 : item[0] == 'n' ? 0 : -1;
    }
    int32_t integer = 0;
    double floating = 0;
    bool this_long = false;
    if (read_integer_item(item, integer)) {
      ++out.number_count, ++out.integer_count;
      if (n < ParsedArgument::INTEGER_ITEMS) {
        out.is_integer[n] = true;
        out.longs[n] = integer;
        out.ints[n] = static_cast<int16_t>(std::clamp<int32_t>(integer, INT16_MIN, INT16_MAX));
      }
      if (n < ParsedArgument::FLAG_ITEMS) out.is_number[n] = true, out.floats[n] = integer;
    } else if (read_floating(item, floating)) {
      ++out.number_count;
      if (n < ParsedArgument::FLAG_ITEMS) out.is_number[n] = true, out.floats[n] = floating;
    } else if (number_characters(item) &&
               (rest.size() > LONG_DECIMAL_REST || (previous_long && n < LONG_DECIMAL_ITEMS))) {
      // A decimal too long to read: only its text is used (arbitrary-precision corners).
      ++out.number_count;
      this_long = true;
      if (n < ParsedArgument::FLAG_ITEMS) out.is_number[n] = true, out.floats[n] = FLT_MAX;
    }
    previous_long = this_long;
    ++out.item_count;
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  return true;
}

}  // namespace kal
