// Helpers of the parameter reader: text and path pieces, path merging, video key names,
// function names and the centre-magnification conversion.
#include <cmath>
#include <cstdlib>

#include "bignum/arb_precision.h"
#include "core/function_table.h"
#include "params/params_private.h"
#include "platform/files.h"

namespace kal {

const char* source_name(int mode) {
  switch (mode) {
    case PARSE_INI:
      return "kltools.ini";
    case PARSE_ENTRY:
    case PARSE_ENTRY_ARG:
      return "PAR file";
    default:
      return "command line";
  }
}

std::string lower_case(std::string_view text) {
  std::string s(text);
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && lower_case(a) == lower_case(b);
}

std::string_view directory_part(std::string_view path) {
  size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view{} : path.substr(0, slash + 1);
}

std::string_view name_part(std::string_view path) {
  return path.substr(directory_part(path).size());
}

bool has_extension(std::string_view path) {
  std::string_view name = name_part(path);
  size_t dot = name.rfind('.');
  return dot != std::string_view::npos && dot > 0;
}

int merge_path(FileName& stored, std::string_view user_path) {
  if (user_path.empty()) return -1;
  const std::string_view old = text_of(stored);
  const std::string user(user_path);
  std::string merged;
  int result = 0;
  if (user.back() == '/' || directory_exists(user)) {
    // A directory: it replaces the stored directory, the stored file name stays.
    if (!directory_exists(user)) return -1;
    merged = user;
    if (merged.back() != '/') merged += '/';
    merged += std::string(name_part(old));
    result = 1;
  } else {
    const std::string dir(directory_part(user));
    if (!dir.empty() && !directory_exists(dir)) return -1;
    merged = user;
    if (!has_extension(user) && has_extension(old)) {
      std::string_view old_name = name_part(old);
      merged += std::string(old_name.substr(old_name.rfind('.')));
    }
  }
  if (!set_text(stored, merged)) return -1;
  return result;
}

int function_index(std::string_view name) {
  for (int i = 0; i < FUNCTION_COUNT; ++i)
    if (name == function_table[i].name) return i;
  return -1;
}

void view_to_corners(ImageDescription& d, long double centre_x, long double centre_y,
                     long double magnification, double x_mag_factor, double rotation, double skew) {
  if (x_mag_factor == 0) x_mag_factor = 1.0;
  const long double h = 1 / magnification;
  const long double w = h / (0.75L * x_mag_factor);
  if (rotation == 0 && skew == 0) {
    d.xmin = d.x3rd = static_cast<double>(centre_x - w);
    d.xmax = static_cast<double>(centre_x + w);
    d.ymin = d.y3rd = static_cast<double>(centre_y - h);
    d.ymax = static_cast<double>(centre_y + h);
    return;
  }
  const long double s = std::tan(skew * 0.017453292519943295);
  // The three corners relative to the centre, then rotated about it.
  long double x[3] = {s * h - w, w - s * h, -(s * h + w)};
  long double y[3] = {h, -h, -h};
  const long double r = rotation * 0.017453292519943295;
  const long double c = std::cos(r), sn = std::sin(r);
  double* const out_x[3] = {&d.xmin, &d.xmax, &d.x3rd};
  double* const out_y[3] = {&d.ymax, &d.ymin, &d.y3rd};
  for (int i = 0; i < 3; ++i) {
    *out_x[i] = static_cast<double>(x[i] * c + y[i] * sn + centre_x);
    *out_y[i] = static_cast<double>(y[i] * c - x[i] * sn + centre_y);
  }
}

void arb_center_mag_to_corners(Settings& s, const std::vector<std::string>& texts) {
  ImageDescription& d = s.desc;
  if (texts.size() < 3 || !arb_view_valid(d.arb_view)) return;
  const BigLengths l = arb_lengths(d);
  BigFloat cx(l), cy(l);
  if (!text_to_bf(cx, texts[0]) || !text_to_bf(cy, texts[1])) return;
  auto value = [&](size_t i, long double fallback) {
    return i < texts.size() ? std::strtold(texts[i].c_str(), nullptr) : fallback;
  };
  const long double magnification = value(2, 1);
  if (magnification == 0 || !std::isfinite(magnification)) return;
  double x_mag_factor = static_cast<double>(value(3, 1));
  const double rotation = static_cast<double>(value(4, 0)), skew = static_cast<double>(value(5, 0));
  if (x_mag_factor == 0) x_mag_factor = 1.0;
  // The corners relative to the centre in extended precision, as the double form has them,
  // then added to the centre in BigFloat.
  const long double h = 1 / magnification;
  const long double w = h / (0.75L * x_mag_factor);
  long double x[3] = {-w, w, -w};
  long double y[3] = {h, -h, -h};
  if (rotation != 0 || skew != 0) {
    const long double t = std::tan(skew * 0.017453292519943295);
    const long double rx[3] = {t * h - w, w - t * h, -(t * h + w)};
    const long double r = rotation * 0.017453292519943295;
    const long double c = std::cos(r), sn = std::sin(r);
    for (int i = 0; i < 3; ++i) {
      x[i] = rx[i] * c + y[i] * sn;
      y[i] = y[i] * c - rx[i] * sn;
    }
  }
  const int xs[3] = {ARB_XMIN, ARB_XMAX, ARB_X3RD}, ys[3] = {ARB_YMAX, ARB_YMIN, ARB_Y3RD};
  BigFloat offset(l), v(l);
  for (int i = 0; i < 3; ++i) {
    ld_to_bf(offset, x[i]);
    bf_add(v, cx, offset);
    set_arb_value(d, xs[i], v);
    ld_to_bf(offset, y[i]);
    bf_add(v, cy, offset);
    set_arb_value(d, ys[i], v);
  }
  for (int i = 0; i < 6; ++i) set_arb_value(d, ARB_SXMIN + i, arb_value(d, ARB_XMIN + i));
  bf_corners_to_doubles(d);
}

}  // namespace kal
