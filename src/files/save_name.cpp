// The numbering of save names: the decimal tail of the file-name part grows by one.
#include <cctype>
#include <cstring>
#include <string>

#include "files/gif_writer.h"
#include "files/save_name_private.h"

namespace kal {

NameParts split_name(const std::string& path) {
  NameParts parts;
  size_t slash = path.find_last_of('/');
  size_t start = slash == std::string::npos ? 0 : slash + 1;
  parts.dir = path.substr(0, start);
  std::string rest = path.substr(start);
  size_t dot = rest.find_last_of('.');
  if (dot == std::string::npos) {
    parts.file = rest;
  } else {
    parts.file = rest.substr(0, dot);
    parts.ext = rest.substr(dot);
  }
  return parts;
}

namespace {

bool is_digit(char c) {
  return std::isdigit(static_cast<unsigned char>(c)) != 0;
}

// The decimal value of the digits plus one, without leading zeros (digits may be empty).
std::string plus_one(std::string digits) {
  size_t first = digits.find_first_not_of('0');
  digits = first == std::string::npos ? std::string() : digits.substr(first);
  for (size_t i = digits.size(); i-- > 0;) {
    if (digits[i] != '9') {
      ++digits[i];
      return digits;
    }
    digits[i] = '0';
  }
  return "1" + digits;
}

}  // namespace

bool next_save_name(FileName& name) {
  NameParts parts = split_name(name.data());
  std::string& f = parts.file;

  // The numeric tail: digits and blanks at the end, without its leading zeros.
  size_t j = f.size();
  while (j > 0 && (is_digit(f[j - 1]) || f[j - 1] == ' ')) --j;
  while (j < f.size() && f[j] == '0') ++j;

  bool all_nines = true;
  for (size_t i = j; i < f.size(); ++i)
    if (is_digit(f[i]) && f[i] != '9') all_nines = false;

  // Its value is read like a number: leading blanks skipped, up to the first non-digit.
  size_t k = j;
  while (k < f.size() && f[k] == ' ') ++k;
  size_t e = k;
  while (e < f.size() && is_digit(f[e])) ++e;

  // A number that gains a digit starts one character earlier.
  size_t at = all_nines && j > 0 ? j - 1 : j;
  std::string result = parts.dir + f.substr(0, at) + plus_one(f.substr(k, e - k)) + parts.ext;
  if (result.size() + 1 > name.size()) return false;
  name.fill('\0');
  std::memcpy(name.data(), result.data(), result.size());
  return true;
}

}  // namespace kal
