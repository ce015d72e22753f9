// Internals shared by the parameter reader's files: the keyword table, text helpers and the
// conversion of a centre-magnification view to corners.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "params/params.h"

namespace kal {

// A keyword handler: stores the value in the record, returns the change code, KEYWORD_BAD for a
// value that fails its checks, or KEYWORD_FAILED when the handler has already shown its own
// message.
using KeywordFn = int (*)(Settings& settings, const ParsedArgument& arg, int mode);
inline constexpr int KEYWORD_BAD = -1;
inline constexpr int KEYWORD_FAILED = -2;

// Row flags of the keyword table.
inline constexpr uint8_t KW_STARTUP_ONLY = 1;  // not accepted in mode 2
inline constexpr uint8_t KW_KEEPS_CASE = 2;    // the value is not lower-cased

struct KeywordRow {
  const char* name;
  KeywordFn handler;
  uint8_t flags;
};

// The first row with this keyword, or nullptr.
const KeywordRow* find_keyword(std::string_view keyword);

// [+-]digits as a 32-bit long reads them (saturated); false when the item is not one.
bool read_integer_item(std::string_view item, int32_t& value);

// The source name of a mode in messages.
const char* source_name(int mode);

std::string lower_case(std::string_view text);
bool equal_ignoring_case(std::string_view a, std::string_view b);

// Copies text into a fixed buffer; false (buffer unchanged) when it does not fit.
template <size_t N>
bool set_text(std::array<char, N>& to, std::string_view from) {
  if (from.size() >= N) return false;
  to.fill('\0');
  for (size_t i = 0; i < from.size(); ++i) to[i] = from[i];
  return true;
}
template <size_t N>
std::string_view text_of(const std::array<char, N>& buffer) {
  size_t n = 0;
  while (n < N && buffer[n] != '\0') ++n;
  return std::string_view(buffer.data(), n);
}

// Path pieces: the directory part with its final '/', the name after it, and whether the name
// has an extension.
std::string_view directory_part(std::string_view path);
std::string_view name_part(std::string_view path);
bool has_extension(std::string_view path);

// Sets the corners of the description from a centre-magnification view.
void view_to_corners(ImageDescription& desc, long double centre_x, long double centre_y,
                     long double magnification, double x_mag_factor, double rotation, double skew);
// The same with the centre from its full decimal texts (centre x, centre y, magnification, x
// magnification factor, rotation, skew), into the arbitrary-precision view.
void arb_center_mag_to_corners(Settings& s, const std::vector<std::string>& texts);

}  // namespace kal
