// Helpers of the parameter reader: text and path pieces, path merging, video key names,
// function names and the centre-magnification conversion.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "bignum/arb_precision.h"
#include "core/function_table.h"
#include "core/messages.h"
#include "params/params_private.h"
#include "platform/files.h"

namespace kal {

// Gives the source's name for a parse mode. Both entry modes share one name, and a mode not listed
// counts as the command line.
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

// Changes ASCII letters only, whatever the locale, so the bytes of UTF-8 characters pass through
// unchanged.
std::string lower_case(std::string_view text) {
  std::string s(text);
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// Comparing the sizes first avoids two string copies for texts that can't match.
bool equal_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && lower_case(a) == lower_case(b);
}

// The slash stays with the directory, so directory_part and name_part joined give the path again:
// "maps/a.par" splits into "maps/" and "a.par". Both are views into the caller's text and live no
// longer than it.
std::string_view directory_part(std::string_view path) {
  size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view{} : path.substr(0, slash + 1);
}

std::string_view name_part(std::string_view path) {
  return path.substr(directory_part(path).size());
}

// A dot in a directory name doesn't count, nor does one that starts the file name: ".par" has no
// extension, while "a." has an empty one.
bool has_extension(std::string_view path) {
  std::string_view name = name_part(path);
  size_t dot = name.rfind('.');
  return dot != std::string_view::npos && dot > 0;
}

// Returns 1 when the user gave a directory, 0 for a file name and -1 on failure. With
// "pics/old.gif" stored, an existing directory "maps" gives "maps/old.gif" and 1, while the file
// name "new" gives "new.gif" and 0. An empty path or a missing directory returns before stored is
// touched.
int merge_path(FileName& stored, std::string_view user_path) {
  if (user_path.empty()) return -1;
  const std::string_view old = text_of(stored);
  const std::string user(user_path);
  std::string merged;
  int result = 0;
  // A closing slash says that a directory is meant, so a missing one is an error here and not
  // taken for a file name.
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
    // Only the extension is inherited from the old name; the old directory is dropped, even if the
    // user gave none.
    if (!has_extension(user) && has_extension(old)) {
      std::string_view old_name = name_part(old);
      merged += std::string(old_name.substr(old_name.rfind('.')));
    }
  }
  if (!set_text(stored, merged)) return -1;
  return result;
}

// The comparison is case-sensitive, and an unknown name gives -1, which must not be used as an
// index.
int function_index(std::string_view name) {
  for (int i = 0; i < FUNCTION_COUNT; ++i)
    if (name == function_table[i].name) return i;
  return -1;
}

// Sets the six corner values from a view with angles in degrees. The magnification must not be
// zero, since it is divided by here without a test.
void view_to_corners(ImageDescription& d, long double centre_x, long double centre_y,
                     long double magnification, double x_mag_factor, double rotation, double skew) {
  if (x_mag_factor == 0) x_mag_factor = 1.0;
  // Half the height, then half the width at a 4:3 shape: magnification 0.5 with factor 1 gives h =
  // 2 and w = 2 / 0.75 = 2.667, so a view centred on 0 has ymax 2 and xmax 2.667.
  const long double h = 1 / magnification;
  const long double w = h / (0.75L * x_mag_factor);
  // Without rotation and skew, the third corner gets exactly the values of xmin and ymin.
  // corners_to_center_mag recognises an unrotated view by that equality.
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
  // Entry 0 is the top-left corner, 1 the bottom-right and 2 the bottom-left. A positive skew
  // moves the top edge right and the bottom edge left by s * h each.
  long double y[3] = {h, -h, -h};
  const long double r = rotation * 0.017453292519943295;
  const long double c = std::cos(r), sn = std::sin(r);
  // The pointers must follow the order of x and y above: top-left is (xmin, ymax), bottom-right
  // (xmax, ymin) and bottom-left (x3rd, y3rd). A positive rotation turns clockwise: at 90 degrees,
  // a point straight above the centre moves to its right.
  double* const out_x[3] = {&d.xmin, &d.xmax, &d.x3rd};
  double* const out_y[3] = {&d.ymax, &d.ymin, &d.y3rd};
  for (int i = 0; i < 3; ++i) {
    *out_x[i] = static_cast<double>(x[i] * c + y[i] * sn + centre_x);
    *out_y[i] = static_cast<double>(y[i] * c - x[i] * sn + centre_y);
  }
}

namespace {

constexpr double DEG_PER_RAD = 57.29577951308232;
// The debug_flag value with which shape_of leaves out its mirror test.
constexpr int DEBUG_NO_MIRROR_TEST = 4010;

// The shape of a region from its corner differences (all relative to the corners, so that the
// double and the BigFloat forms share them): magnification, x magnification factor, rotation
// and skew.
struct Shape {
  long double magnification = 1;
  double x_mag_factor = 1, rotation = 0, skew = 0;
};
// Inverts the view formulas by solving the triangle of the three corners: a is the bottom edge, b
// the left edge and c the diagonal. An unrotated region needs only its width and height. The
// magnification returned is never negative.
Shape shape_of(long double xmax_xmin, long double ymax_ymin, long double xmax_x3rd,
               long double ymin_y3rd, long double xmin_x3rd, long double ymax_y3rd, bool unrotated,
               int debug_flag) {
  Shape v;
  if (unrotated) {
    const long double width = xmax_xmin, height = ymax_ymin;
    v.magnification = 2.0L / height;
    v.x_mag_factor = static_cast<double>(height / (0.75L * width));
  } else {
    const long double c2 = xmax_xmin * xmax_xmin + ymax_ymin * ymax_ymin;
    const long double ax = xmax_x3rd, ay = ymin_y3rd;
    const long double a2 = ax * ax + ay * ay, a = std::sqrt(a2);
    // The angle is negated because atan2 counts anticlockwise and the view's rotation clockwise.
    v.rotation = static_cast<double>(-std::atan2(ay, ax) * DEG_PER_RAD);
    const long double bx = xmin_x3rd, by = ymax_y3rd;
    const long double b2 = bx * bx + by * by, b = std::sqrt(b2);
    // The law of cosines gives the angle between the bottom and left edges. Rounding can push the
    // quotient just past 1 or -1, where acos would give no number, hence the clamp.
    const long double t = std::acos(std::clamp((a2 + b2 - c2) / (2.0L * a * b), -1.0L, 1.0L));
    v.skew = static_cast<double>(90.0L - t * DEG_PER_RAD);
    // The height is measured at right angles to the bottom edge, so skew doesn't change it. With h
    // = 4 and a = 5.333, the magnification is 2 / 4 = 0.5 and the factor 4 / (0.75 * 5.333) = 1.
    const long double h = b * std::sin(t);
    v.magnification = 2.0L / h;
    v.x_mag_factor = static_cast<double>(h / (0.75L * a));
    // acos can't tell on which side of the bottom edge the left edge lies; this cross product can.
    // If it lies clockwise, the image is mirrored, which the signs express.
    if (ay * bx > by * ax && debug_flag != DEBUG_NO_MIRROR_TEST) {
      v.skew = -v.skew;
      v.x_mag_factor = -v.x_mag_factor;
      v.magnification = -v.magnification;
    }
  }
  // Negating the magnification turns every corner about the centre, the same as a half turn, so
  // 180 degrees make up for the sign. The rotation isn't wrapped and can reach 360.
  if (v.magnification < 0) {
    v.magnification = -v.magnification;
    v.rotation += 180.0;
  }
  return v;
}

// The corners relative to the centre of a view: top-left, bottom-right, bottom-left.
void relative_corners(long double magnification, double x_mag_factor, double rotation, double skew,
                      long double (&x)[3], long double (&y)[3]) {
  if (x_mag_factor == 0) x_mag_factor = 1.0;
  // The same formulas as in view_to_corners, but without the centre, so that the caller can add it
  // in big-number precision.
  const long double h = 1 / magnification;
  const long double w = h / (0.75L * x_mag_factor);
  const long double t = std::tan(skew * 0.017453292519943295);
  const long double rx[3] = {t * h - w, w - t * h, -(t * h + w)};
  const long double ry[3] = {h, -h, -h};
  const long double r = rotation * 0.017453292519943295;
  const long double c = std::cos(r), sn = std::sin(r);
  for (int i = 0; i < 3; ++i) {
    // Without rotation and skew, entries 0 and 2 have the same x, and 1 and 2 the same y;
    // arb_corners_to_center_mag tests for this.
    x[i] = rotation == 0 && skew == 0 ? rx[i] : rx[i] * c + ry[i] * sn;
    y[i] = rotation == 0 && skew == 0 ? ry[i] : ry[i] * c - rx[i] * sn;
  }
}

// The consistency check: the view converted back must give the corners again.
void check_round_trip(const double (&before)[6], const double (&after)[6]) {
  long double sum = 0;
  for (int i = 0; i < 6; ++i)
    sum += (static_cast<long double>(before[i]) - after[i]) * (before[i] - after[i]);
  // The limit is absolute, on the sum of squares: one corner value off by 0.03 adds 0.0009 and
  // passes, one off by 0.04 adds 0.0016 and is reported.
  if (sum <= 0.001L) return;  // a sum that is no number is reported too
  char text[400];
  std::snprintf(
      text, sizeof text,
      "cvtcentermag problem\nxmin=%.17g xmax=%.17g ymin=%.17g ymax=%.17g x3rd=%.17g "
      "y3rd=%.17g\nback: xmin=%.17g xmax=%.17g ymin=%.17g ymax=%.17g x3rd=%.17g y3rd=%.17g",
      before[0], before[1], before[2], before[3], before[4], before[5], after[0], after[1],
      after[2], after[3], after[4], after[5]);
  stop_message(0, text);
}

}  // namespace

// The differences are taken in long double, shape_of turns them into the view's shape, and the
// result is converted back as a check. A failed check is reported, but the view is still returned.
CenterMagView corners_to_center_mag(const ImageDescription& d, int debug_flag) {
  CenterMagView v;
  const Shape sh =
      shape_of(static_cast<long double>(d.xmax) - d.xmin, static_cast<long double>(d.ymax) - d.ymin,
               static_cast<long double>(d.xmax) - d.x3rd, static_cast<long double>(d.ymin) - d.y3rd,
               static_cast<long double>(d.xmin) - d.x3rd, static_cast<long double>(d.ymax) - d.y3rd,
               d.xmin == d.x3rd && d.ymin == d.y3rd, debug_flag);
  // (xmin, ymax) and (xmax, ymin) are opposite corners, so their midpoint is the centre even of a
  // rotated or skewed view.
  v.centre_x = (static_cast<long double>(d.xmin) + d.xmax) * 0.5L;
  v.centre_y = (static_cast<long double>(d.ymin) + d.ymax) * 0.5L;
  v.magnification = sh.magnification;
  v.x_mag_factor = sh.x_mag_factor;
  v.rotation = sh.rotation;
  v.skew = sh.skew;
  ImageDescription back = d;
  back.arb_view.clear();
  center_mag_to_corners(back, v);
  const double before[6] = {d.xmin, d.xmax, d.ymin, d.ymax, d.x3rd, d.y3rd};
  const double after[6] = {back.xmin, back.xmax, back.ymin, back.ymax, back.x3rd, back.y3rd};
  check_round_trip(before, after);
  return v;
}

void center_mag_to_corners(ImageDescription& d, const CenterMagView& v) {
  view_to_corners(d, v.centre_x, v.centre_y, v.magnification, v.x_mag_factor, v.rotation, v.skew);
}

ArbCenterMagView arb_corners_to_center_mag(const ImageDescription& d, int debug_flag) {
  const BigLengths l = arb_lengths(d);
  ArbCenterMagView v;
  v.centre_x = v.centre_y = BigFloat(l);
  // Without big-number lengths there is nothing to convert, and the otherwise default view is
  // returned.
  if (l.bnlength == 0) return v;
  const BigFloat xmin = arb_value(d, ARB_XMIN), xmax = arb_value(d, ARB_XMAX);
  const BigFloat ymin = arb_value(d, ARB_YMIN), ymax = arb_value(d, ARB_YMAX);
  const BigFloat x3rd = arb_value(d, ARB_X3RD), y3rd = arb_value(d, ARB_Y3RD);
  // Subtracts at full precision and rounds only the result. Rounding the corners first could make
  // the two sides of a deep view equal and its width zero.
  auto diff = [&](const BigFloat& a, const BigFloat& b) {
    BigFloat t(l);
    bf_sub(t, a, b);
    return bf_to_ld(t);
  };
  const Shape sh = shape_of(diff(xmax, xmin), diff(ymax, ymin), diff(xmax, x3rd), diff(ymin, y3rd),
                            diff(xmin, x3rd), diff(ymax, y3rd),
                            bf_cmp(xmin, x3rd) == 0 && bf_cmp(ymin, y3rd) == 0, debug_flag);
  bf_add(v.centre_x, xmin, xmax);
  bf_half(v.centre_x, v.centre_x);
  bf_add(v.centre_y, ymin, ymax);
  bf_half(v.centre_y, v.centre_y);
  v.magnification = sh.magnification;
  v.x_mag_factor = sh.x_mag_factor;
  v.rotation = sh.rotation;
  v.skew = sh.skew;
  // The check, on the differences scaled to the view (their doubles would hide a deep view).
  ImageDescription back = d;
  arb_center_mag_to_corners(back, v);
  const int order[6] = {ARB_XMIN, ARB_XMAX, ARB_YMIN, ARB_YMAX, ARB_X3RD, ARB_Y3RD};
  const BigFloat* given[6] = {&xmin, &xmax, &ymin, &ymax, &x3rd, &y3rd};
  // The target is zero and each deviation is multiplied by the magnification, so the limit applies
  // relative to the view's size: at magnification 1e30, an error of 1e-32 counts as 0.01.
  double before[6] = {}, after[6];
  for (int i = 0; i < 6; ++i)
    after[i] = static_cast<double>(diff(arb_value(back, order[i]), *given[i]) * v.magnification);
  check_round_trip(before, after);
  return v;
}

void arb_center_mag_to_corners(ImageDescription& d, const ArbCenterMagView& v) {
  const BigLengths l = arb_lengths(d);
  // A zero or non-finite magnification gives no usable size, so the description keeps its corners.
  if (l.bnlength == 0 || v.magnification == 0 || !std::isfinite(v.magnification)) return;
  long double x[3], y[3];
  relative_corners(v.magnification, v.x_mag_factor, v.rotation, v.skew, x, y);
  const int xs[3] = {ARB_XMIN, ARB_XMAX, ARB_X3RD}, ys[3] = {ARB_YMAX, ARB_YMIN, ARB_Y3RD};
  BigFloat offset(l), value(l);
  for (int i = 0; i < 3; ++i) {
    // Only the small offset passes through long double; the centre keeps all its digits in the
    // sum.
    ld_to_bf(offset, x[i]);
    bf_add(value, v.centre_x, offset);
    set_arb_value(d, xs[i], value);
    ld_to_bf(offset, y[i]);
    bf_add(value, v.centre_y, offset);
    set_arb_value(d, ys[i], value);
  }
  // Relies on the six ARB_SXMIN indices following the order of those from ARB_XMIN.
  for (int i = 0; i < 6; ++i) set_arb_value(d, ARB_SXMIN + i, arb_value(d, ARB_XMIN + i));
  bf_corners_to_doubles(d);
}

// Takes centre x, centre y and magnification, then optionally the x factor, rotation and skew.
// With fewer than three texts, an invalid big view or an unreadable centre, the settings stay as
// they are. The centre is read as big numbers because strtold would cut its digits.
void arb_center_mag_to_corners(Settings& s, const std::vector<std::string>& texts) {
  ImageDescription& d = s.desc;
  if (texts.size() < 3 || !arb_view_valid(d.arb_view)) return;
  const BigLengths l = arb_lengths(d);
  ArbCenterMagView v;
  v.centre_x = v.centre_y = BigFloat(l);
  if (!text_to_bf(v.centre_x, texts[0]) || !text_to_bf(v.centre_y, texts[1])) return;
  // A missing text gives the fallback, but one that is no number gives 0. As a factor, 0 is later
  // taken as 1; as a magnification, it leaves the corners unchanged.
  auto value = [&](size_t i, long double fallback) {
    return i < texts.size() ? std::strtold(texts[i].c_str(), nullptr) : fallback;
  };
  v.magnification = value(2, 1);
  v.x_mag_factor = static_cast<double>(value(3, 1));
  v.rotation = static_cast<double>(value(4, 0));
  v.skew = static_cast<double>(value(5, 0));
  arb_center_mag_to_corners(d, v);
}

}  // namespace kal
