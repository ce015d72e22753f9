// The parameter-set writer: keyword text, palette strings, comment variables, entry
// replacement and the centre-magnification form of the corners.
#include "params/param_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "params/params.h"
#include "params/params_private.h"
#include "types/fractal_types.h"

namespace kal {

namespace {

// Formats into a 512-byte buffer. snprintf returns the length the full text would have had, so the
// result is capped at 511 characters; longer text is cut, and a formatting error gives an empty
// string.
std::string printf_text(const char* format, auto... values) {
  char buffer[512];
  const int n = std::snprintf(buffer, sizeof buffer, format, values...);
  if (n < 0) return {};
  return std::string(buffer, static_cast<size_t>(std::min<int>(n, sizeof buffer - 1)));
}

template <size_t N>
std::string_view field(const std::array<char, N>& buffer) {
  return text_of(buffer);
}

// A file name without its directory; empty when nothing follows the last separator.
std::string bare_file_name(std::string_view path) {
  // Both slash kinds count as separators whatever the platform, so "maps/a.map" and "maps\a.map"
  // both give "a.map".
  const size_t cut = path.find_last_of("/\\");
  return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

bool is_type(int type, int a, int b) {
  return type == a || type == b;
}

}  // namespace

// ---- Lines ----

void ParamLineWriter::append(std::string_view text) {
  // Keywords arrive with a leading blank that parts them from the one before. On an empty buffer
  // nothing precedes them and flush_line adds the indent itself, so that blank is dropped.
  if (buffer_.empty() && !text.empty() && text[0] == ' ') text.remove_prefix(1);
  // Text stays pending until the buffer exceeds 200 characters, so up to 200 may still be
  // unwritten when the last append returns. finish() has to run before the output is complete.
  buffer_ += text;
  while (buffer_.size() > 200) flush_line();
}

void ParamLineWriter::flush_line() {
  // A line holds at most line_length characters with its indent (and the backslash of a
  // value that goes on in the next line): the break is the last blank in reach, else the
  // first blank or the end just past it, else the longest piece that fits.
  const int length = static_cast<int>(buffer_.size());
  // With a line_length_ of 72 the limit is 68: a buffer of up to 68 characters goes out whole, and
  // a longer one is searched for a blank from position 68 downwards.
  const int limit = line_length_ - 4;
  int cut = length;
  if (length > limit) {
    cut = -1;
    // The search stops at 1, since a cut at 0 would put out an indented line with nothing in it.
    for (int i = std::min(limit, length - 1); i >= 1; --i)
      if (buffer_[static_cast<size_t>(i)] == ' ') {
        cut = i;
        break;
      }
    if (cut < 0)
      for (int i = limit; i <= line_length_ - 3; ++i)
        if (i >= length || buffer_[static_cast<size_t>(i)] == ' ') {
          cut = i;
          break;
        }
    // No blank is in reach, so the value itself is split. The cut is never past the end of the
    // buffer.
    if (cut < 0) cut = std::min(line_length_ - 2, length);
  }
  out_ += "  ";
  out_.append(buffer_, 0, static_cast<size_t>(cut));
  // The backslash marks a break inside a value. A break at a blank needs none, because the blank
  // already ended the keyword.
  if (cut < length && buffer_[static_cast<size_t>(cut)] != ' ') out_ += '\\';
  out_ += '\n';
  buffer_.erase(0, static_cast<size_t>(cut));
  // The blank at which the line was broken is dropped here; the next line starts with the indent
  // instead.
  if (!buffer_.empty() && buffer_[0] == ' ') buffer_.erase(0, 1);
}

// Flushes whatever append left pending. Each flush removes at least part of the buffer, so the
// loop ends, and on an empty buffer nothing is written, not even a newline.
void ParamLineWriter::finish() {
  while (!buffer_.empty()) flush_line();
}

void ParamLineWriter::raw_line(std::string_view text) {
  // Pending keywords must go out first, or they would end up after this line. The raw text is
  // neither wrapped nor indented, so the caller supplies its own leading blanks.
  finish();
  out_ += text;
  out_ += '\n';
}

// ---- Numbers ----

std::string format_significant(long double value, int digits) {
  // Up to 15 digits the value is formatted as a double; above that the long double is formatted
  // directly, which keeps digits a double would lose.
  std::string text = digits > 15 ? printf_text("%1.*Lg", digits, value)
                                 : printf_text("%1.*g", digits, static_cast<double>(value));
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const size_t point = text.find('.');
  // Without a decimal point trailing zeros carry value, as in "100", so the text is returned
  // untouched.
  if (point == std::string::npos) return text;
  const size_t exponent = text.find('e');
  // The exponent is set aside while zeros are trimmed, since those in "e+10" must stay. At least
  // one digit is kept after the point: "2.500e+10" would become "2.5e+10", and "2.00" would become
  // "2.0".
  std::string mantissa = text.substr(0, exponent);
  const std::string tail = exponent == std::string::npos ? "" : text.substr(exponent);
  while (mantissa.size() > point + 2 && mantissa.back() == '0') mantissa.pop_back();
  return mantissa + tail;
}

namespace {

// Significant digits that separate the three values of one axis.
int axis_digits(double a, double b, double c, int debug_flag) {
  // Stays at 1e20 when all three values are equal, so the loop below does not run and the base
  // digit count is returned.
  double diff = 1e20;
  for (double d : {std::fabs(a - b), std::fabs(b - c), std::fabs(a - c)})
    if (d != 0 && d < diff) diff = d;
  // Debug flags 700 to 719 set the base count to 0 to 19 in place of 7.
  int digits = debug_flag >= 700 && debug_flag <= 719 ? debug_flag - 700 : 7;
  // One digit is added for each power of ten by which the smallest non-zero distance falls short
  // of 1. A distance of 0.003 takes three steps to reach 3, so 7 becomes 10.
  while (diff < 1 && digits <= 16) {
    diff *= 10;
    ++digits;
  }
  return digits;
}

}  // namespace

// ---- Palette ----

std::string palette_text(const Palette& pal, int count, int debug_flag) {
  // Keeps the colour indices used below within 0 to 255; even a count of zero or less still writes
  // colour 0.
  count = std::clamp(count, 1, 256);
  auto P = [&](int colour, int k) { return static_cast<int>(pal[3 * colour + k]); };
  // Maps six bits to one character: 0-9 to '0'-'9', 10-35 to 'A'-'Z', and 36-63 to the characters
  // from '_' to 'z'. Higher bits are masked off. A colour takes three such characters.
  auto digit = [](int v) {
    v &= 63;
    if (v < 10) return static_cast<char>('0' + v);
    if (v < 36) return static_cast<char>('A' + v - 10);
    return static_cast<char>('_' + v - 36);
  };
  std::string out;
  auto put = [&](int colour) {
    for (int k = 0; k < 3; ++k) out += digit(P(colour, k));
  };
  // direct counts the colours still to be written out before the next search for a run.
  // step_change is the latest deviation from a run's first step, and it carries over from one
  // search to the next.
  int direct = 0, step_change = -1;
  // The reader interpolates a run from the colour before it, so colour 0 is always explicit.
  put(0);
  for (int c = 1; c < count;) {
    // Debug flag 920 turns runs off, so each colour is written explicitly.
    if (debug_flag == 920 || direct > 0) {
      if (direct > 0) --direct;
      put(c++);
      continue;
    }
    // For each lag j, the differences between colour s and colour s-j-1. A rounded linear ramp
    // shows at most two neighbouring values per lag: from 0 to 10 in four steps the colours are 3,
    // 5, 8, 10 and the steps 3, 2, 3, 2. first holds the first value seen, last the second one
    // admitted.
    int first[4][3] = {}, last[4][3] = {};
    int s = c, end_lag = 0;
    for (; s < count; ++s) {
      bool ended = false;
      // The lag is limited to s - c, so the oldest colour compared is c - 1, the one the reader
      // would interpolate from.
      for (int j = 0; j <= std::min(s - c, 3) && !ended; ++j) {
        for (int k = 0; k < 3 && !ended; ++k) {
          // Catches a slow bend that steps of one unit hide, by comparing a colour with those five
          // places either side: 10, 15, 20 gives 0, while 10, 15, 22 gives 2 and ends the run. The
          // conditions on s keep both neighbours inside the run and the palette. Debug flag 910
          // skips this test.
          if (debug_flag != 910 && c + 4 < s && s < count - 5 &&
              std::abs(2 * P(s, k) - P(s + 5, k) - P(s - 5, k)) >= 2) {
            ended = true;
            end_lag = j;
            break;
          }
          const int d = P(s, k) - P(s - j - 1, k);
          if (s - c == j) {
            first[j][k] = last[j][k] = d;
          } else if (d != first[j][k] && d != last[j][k]) {
            step_change = std::abs(d - first[j][k]);
            // A second difference is accepted once per lag, and only one unit away from the first.
            // Anything else cannot be rounding of the same slope and ends the run.
            if (last[j][k] == first[j][k] && step_change == 1) {
              last[j][k] = d;
            } else {
              ended = true;
              end_lag = j;
            }
          }
        }
      }
      if (ended) break;
    }
    // A run marker such as "<2>" is as long as one colour, so very short runs gain little. Only
    // colour c is written, and the search starts again from the one after it.
    if (s - c <= 2) {
      put(c++);
      continue;
    }
    // The run stopped at a change of slope rather than at the end of the palette. It is pulled
    // back a little, and the colours around the change are queued in direct to be written out
    // before another run is sought.
    if (s != count) {
      if (step_change < 3) {
        direct = 2;
        --s;
      }
      if (end_lag > 0) {
        direct += end_lag;
        --s;
      }
    }
    // The last colour of a run is written out, so a run never reaches the end unfinished.
    --s;
    // The reader interpolates a run from the colour before it to the colour after it: the run
    // is shortened until that gives back every colour exactly.
    auto exact = [&](int end) {
      // Colours c to end - 1 are the n interpolated ones, lying between the explicit colours c - 1
      // and end; hence n + 1 steps.
      const int n = end - c, span = n + 1;
      for (int k = 1; k <= n; ++k)
        for (int comp = 0; comp < 3; ++comp) {
          const int p = P(c - 1, comp), q = P(end, comp);
          // Integer interpolation rounded to nearest by adding span / 2. For p = 0, q = 10 and
          // span = 4, k = 1 gives (10 + 0 + 2) / 4 = 3.
          const int v = p == q ? p : (q * k + p * (span - k) + span / 2) / span;
          if (v != P(c + k - 1, comp)) return false;
        }
      return true;
    };
    while (s - c > 1 && !exact(s)) --s;
    // The marker holds the number of colours left out, and the colour that ends the run follows
    // it. Five colours with components 0, 1, 2, 3, 4 become "000<3>444".
    if (s - c > 1) {
      out += "<" + std::to_string(s - c) + ">";
      put(s);
      c = s + 1;
    } else {
      // No usable run was left after shortening. The queue was meant for the colours behind that
      // run, so it is cleared and the search resumes at the next colour.
      direct = 0;
      put(c++);
    }
  }
  return out;
}

// ---- Comments ----

std::string date_text_of(int64_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buffer[32];
  // The layout has fixed columns, "Www Mmm dd hh:mm:ss yyyy", with %e padding the day by a blank
  // to two places. variable_text cuts its parts out by position, so a change here must be matched
  // there.
  std::strftime(buffer, sizeof buffer, "%a %b %e %H:%M:%S %Y", &tm);
  return buffer;
}

namespace {

std::string variable_text(std::string_view name, const CommentVariables& v, bool& known) {
  known = true;
  const std::string& d = v.date_text;
  // Gives an empty string when the date text is too short for the part asked for, so a missing
  // date does not make substr throw.
  auto part = [&](size_t at, size_t n) { return d.size() >= at + n ? d.substr(at, n) : ""; };
  if (name == "year") return part(20, 4);
  if (name == "month") return part(4, 3);
  if (name == "day") return part(8, 2);
  if (name == "hour") return part(11, 2);
  if (name == "min") return part(14, 2);
  if (name == "sec") return part(17, 2);
  if (name == "time") return part(11, 8);
  if (name == "date") return part(4, 3) + " " + part(8, 2) + ", " + part(20, 4);
  if (name == "calctime") {
    // A negative time takes this fixed text rather than being split into hours and minutes.
    if (v.calc_time < 0) return "A long time! (> 24.855 days)";
    const long t = v.calc_time;
    // calc_time counts hundredths of a second. 366105 is 1 hour, 1 minute, 1 second and 5
    // hundredths, written "  1:01:01.05".
    return printf_text("%3ld:%02ld:%02ld.%02ld", t / 360000, (t / 6000) % 60, (t / 100) % 60,
                       t % 100);
  }
  if (name == "version") return std::to_string(v.release);
  if (name == "patch") return std::to_string(v.patch_level);
  if (name == "xdots") return std::to_string(v.x_dots);
  if (name == "ydots") return std::to_string(v.y_dots);
  if (name == "vidkey") return v.video_key;
  // Lets the caller tell an unknown name from a known variable whose text happens to be empty.
  known = false;
  return {};
}

}  // namespace

std::string substitute_variables(std::string_view source, const CommentVariables& vars,
                                 std::vector<std::string>* unknown) {
  source = source.substr(0, COMMENT_CHARS + 1);
  std::string out, name;
  bool in_name = false;
  for (size_t i = 0; i < source.size(); ++i) {
    char c = source[i];
    bool literal = false;
    // A backslash makes the next character literal, so "\$" gives a dollar sign and "\_" an
    // underscore. A backslash at the very end has nothing to protect and is kept as it is.
    if (c == '\\' && i + 1 < source.size()) {
      c = source[++i];
      literal = true;
    }
    // Dollar signs open and close a name in turn: with 800 by 600 dots, "$xdots$_by_$ydots$"
    // becomes "800 by 600". A name left open at the end of the source is dropped without a report.
    if (!literal && c == '$') {
      if (in_name) {
        bool known;
        // Only the first 12 characters of a name are looked up, and the same shortened form is
        // reported as unknown. An unknown name adds nothing to the text.
        const std::string cut = name.substr(0, 12);
        const std::string text = variable_text(cut, vars, known);
        if (!known && unknown != nullptr) unknown->push_back(cut);
        out += text;
        name.clear();
      }
      in_name = !in_name;
      continue;
    }
    if (!literal && c == '_') c = ' ';
    if (in_name)
      name += c;
    else
      out += c;
  }
  // Checked again because a variable's text can be longer than its name.
  if (out.size() > COMMENT_CHARS) out.resize(COMMENT_CHARS);
  return out;
}

// ---- Keywords ----

const char* inside_keyword_value(int inside) {
  // A null result means that the value has no keyword, and write_parameter_text then writes the
  // number itself.
  switch (inside) {
    case INSIDE_MAXITER:
      return "maxiter";
    case INSIDE_ZMAG:
      return "zmag";
    case INSIDE_BOF60:
      return "bof60";
    case INSIDE_BOF61:
      return "bof61";
    case INSIDE_EPSCROSS:
      return "epsiloncross";
    case INSIDE_STARTRAIL:
      return "startrail";
    case INSIDE_PERIOD:
      return "period";
    case INSIDE_FMOD:
      return "fmod";
    case INSIDE_ATAN:
      return "atan";
    default:
      return nullptr;
  }
}

const char* outside_keyword_value(int outside) {
  switch (outside) {
    case OUTSIDE_REAL:
      return "real";
    case OUTSIDE_IMAG:
      return "imag";
    case OUTSIDE_MULT:
      return "mult";
    case OUTSIDE_SUMM:
      return "summ";
    case OUTSIDE_ATAN:
      return "atan";
    default:
      return nullptr;
  }
}

namespace {

// The text of a value with at least `digits` significant digits, and as many more as it takes
// to read back as the same double.
std::string exact_text(double value, int digits) {
  // Tries one more digit each time until strtod returns the same double: 0.1 is settled at one
  // digit. The fallback of 17 significant digits is enough to identify any finite double.
  for (int d = std::max(digits, 1); d < 17; ++d) {
    std::string text = format_significant(value, d);
    if (std::strtod(text.c_str(), nullptr) == value) return text;
  }
  return format_significant(value, 17);
}

// The centre-magnification text of the region, when reading it back gives the corners
// exactly; empty otherwise.
std::string center_mag_text(const ImageDescription& d, int debug_flag) {
  const CenterMagView v = corners_to_center_mag(d, debug_flag);
  double factor = v.x_mag_factor;
  // Rounding to four decimals turns a factor such as 1.00004, which is mere calculation noise,
  // into 1, so that the shape part can be left out. Small factors would lose too much this way and
  // keep their value.
  if (std::fabs(factor) > 0.5)
    factor = (factor < 0 ? -1 : 1) * std::floor(std::fabs(factor) * 10000 + 0.5) * 0.0001;
  // Rotation and skew are cut to three decimals toward zero, 12.3456 becoming 12.345. The check at
  // the end works with these shortened values, so a view that needs more decimals is rejected
  // there.
  const double rotation = static_cast<double>(static_cast<long>(v.rotation * 1000)) * 0.001;
  const double skew = static_cast<double>(static_cast<long>(v.skew * 1000)) * 0.001;
  // The reader takes more than 12 digits of a centre as a wish for arbitrary precision.
  const std::string cx = exact_text(static_cast<double>(v.centre_x), 1);
  const std::string cy = exact_text(static_cast<double>(v.centre_y), 1);
  const std::string mag = exact_text(static_cast<double>(v.magnification), 7);
  // Counts the digits before any exponent, leading zeros included: "0.25" counts as three.
  auto digits = [](const std::string& t) {
    int n = 0;
    for (char c : t) {
      if (c == 'e') break;
      n += c >= '0' && c <= '9';
    }
    return n;
  };
  if (digits(cx) > 12 || digits(cy) > 12) return {};
  std::string text = cx + "/" + cy + "/" + mag;
  std::string shape;
  // The fields are told apart by position, so a skew forces the rotation to be written even when
  // it is zero: factor 1, rotation 0 and skew 5 give "/1/0/5".
  if (factor != 1 || rotation != 0 || skew != 0) {
    shape = printf_text(std::fabs(factor) < 1 ? "/%.4g" : "/%.5g", factor);
    if (rotation != 0 || skew != 0) shape += printf_text("/%.6g", rotation);
    if (skew != 0) shape += printf_text("/%.6g", skew);
  }
  // Read back as the keyword reads it.
  ImageDescription back = d;
  auto number = [](const std::string& t) {
    return static_cast<long double>(std::strtod(t.c_str(), nullptr));
  };
  // Takes the factor from the printed text, past its slash, so that the check sees the digits that
  // were really written. strtod stops at the next slash.
  const double f = shape.empty() ? 1.0 : std::strtod(shape.c_str() + 1, nullptr);
  view_to_corners(back, number(cx), number(cy), number(mag), f == 0 ? 1.0 : f, rotation, skew);
  // Exact comparison is intended: one differing bit in any corner yields an empty string, and
  // write_region then falls back to corners.
  const bool exact = back.xmin == d.xmin && back.xmax == d.xmax && back.ymin == d.ymin &&
                     back.ymax == d.ymax && back.x3rd == d.x3rd && back.y3rd == d.y3rd;
  return exact ? text + shape : std::string();
}

void write_region(ParamLineWriter& w, const ParamWriterInput& in, const ImageDescription& d,
                  int debug_flag) {
  // With arbitrary precision this form needs the centre as ready-made text; if that is empty, the
  // corners are written even though centre-magnification was asked for.
  if (d.use_center_mag != 0 && !(in.arb_precision && in.precise_centre[0].empty())) {
    if (in.arb_precision) {
      const CenterMagView v = corners_to_center_mag(d, debug_flag);
      w.append(" center-mag=" + in.precise_centre[0] + "/" + in.precise_centre[1] +
               printf_text("/%.7Lg", v.magnification));
      return;
    }
    // Written so that the entry gives back the very corners; a view that the form cannot
    // carry exactly is written as corners.
    const std::string text = center_mag_text(d, debug_flag);
    if (!text.empty()) {
      w.append(" center-mag=" + text);
      return;
    }
  }
  w.append(" corners=");
  // These strings carry more digits than the doubles in d can hold, so they are copied as they
  // stand.
  if (in.arb_precision && in.precise_corners.size() >= 4) {
    for (size_t i = 0; i < in.precise_corners.size(); ++i)
      w.append((i == 0 ? "" : "/") + in.precise_corners[i]);
    return;
  }
  // The digit count is found per axis, since a deep zoom needs enough digits to keep its close
  // corners apart. exact_text may still add more.
  const int xd = axis_digits(d.xmin, d.xmax, d.x3rd, debug_flag);
  const int yd = axis_digits(d.ymin, d.ymax, d.y3rd, debug_flag);
  w.append(exact_text(d.xmin, xd) + "/" + exact_text(d.xmax, xd) + "/" + exact_text(d.ymin, yd) +
           "/" + exact_text(d.ymax, yd));
  // The third corner is written only for a rotated or skewed region; when it equals (xmin, ymin),
  // four values are enough.
  if (d.xmin != d.x3rd || d.ymin != d.y3rd)
    w.append("/" + exact_text(d.x3rd, xd) + "/" + exact_text(d.y3rd, yd));
}

void write_params(ParamLineWriter& w, const ParamWriterInput& in, const ImageDescription& d,
                  int debug_flag) {
  if (in.highest_param < 0) return;
  w.append(" params=");
  // These two types get one decimal, so 12 is written "12.0". The others get 17 significant
  // digits, enough to restore the double.
  const bool one_decimal = d.fractal_type == TYPE_CELLULAR || d.fractal_type == TYPE_ANT;
  for (int i = 0; i <= in.highest_param && i < NUM_PARAMS; ++i) {
    std::string v = one_decimal ? printf_text("%.1f", d.params[i])
                    : debug_flag == 750
                        ? printf_text("%.17Lg", static_cast<long double>(d.params[i]))
                        : printf_text("%.17g", d.params[i]);
    w.append((i == 0 ? "" : "/") + v);
  }
}

void write_3d(ParamLineWriter& w, const ParamWriterInput& in) {
  const ThreeDSettings& t = in.settings->three_d;
  // A positive mode writes the full set of 3D keywords, zero writes none, and a negative mode
  // writes only the part after the block, from rotation onwards.
  const int mode = in.three_d_mode;
  if (mode > 0) {
    w.append(mode == 2 ? " 3d=overlay" : " 3d=yes");
    if (!in.three_d_image) {
      const std::string name = bare_file_name(in.three_d_file);
      if (!name.empty()) w.append(" filename=" + name);
    }
    // A sphere reuses the rotation and scale fields: x_rot and y_rot hold the latitudes, z_rot and
    // x_scale the longitudes, and y_scale the radius. The same scale fields are written once more
    // as scalexyz.
    if (t.sphere != 0) {
      w.append(" sphere=y");
      w.append(printf_text(" latitude=%d/%d", t.x_rot, t.y_rot));
      w.append(printf_text(" longitude=%d/%d", t.z_rot, t.x_scale));
      w.append(printf_text(" radius=%d", t.y_scale));
    }
    w.append(printf_text(" scalexyz=%d/%d", t.x_scale, t.y_scale));
    w.append(printf_text(" roughness=%d", t.roughness));
    w.append(printf_text(" waterline=%d", t.water_line));
    if (t.fill_type != 0) w.append(printf_text(" filltype=%d", t.fill_type));
    if (t.transparent[0] != 0 || t.transparent[1] != 0)
      w.append(printf_text(" transparent=%d/%d", t.transparent[0], t.transparent[1]));
    if (t.preview != 0) {
      w.append(" preview=yes");
      if (t.show_box != 0) w.append(" showbox=yes");
      w.append(printf_text(" coarse=%d", t.preview_factor));
    }
    if (t.ray != 0) {
      w.append(printf_text(" ray=%d", t.ray));
      if (t.brief != 0) w.append(" brief=y");
    }
    // The light source, and the smoothing that goes with it, are written only for fill types above
    // 4.
    if (t.fill_type > 4) {
      w.append(printf_text(" lightsource=%d/%d/%d", t.light_source[0], t.light_source[1],
                           t.light_source[2]));
      if (t.light_avg != 0) w.append(printf_text(" smoothing=%d", t.light_avg));
    }
    if (t.randomize != 0) w.append(printf_text(" randomize=%d", t.randomize));
    if (t.full_color != 0) w.append(" fullcolor=y");
    if (t.use_grayscale != 0) w.append(" usegrayscale=y");
    if (t.ambient != 0) w.append(printf_text(" ambient=%d", t.ambient));
    if (t.haze != 0) w.append(printf_text(" haze=%d", t.haze));
  }
  if (mode == 0) return;
  // For a sphere in a positive mode the rotation fields have already gone out as latitude and
  // longitude, so they are not repeated as angles.
  if (!(t.sphere != 0 && mode > 0))
    w.append(printf_text(" rotation=%d/%d/%d", t.x_rot, t.y_rot, t.z_rot));
  w.append(printf_text(" perspective=%d", t.viewer_distance));
  w.append(printf_text(" xyshift=%d/%d", t.x_shift, t.y_shift));
  if (t.x_adjust != 0 || t.y_adjust != 0)
    w.append(printf_text(" xyadjust=%d/%d", t.x_adjust, t.y_adjust));
  if (t.glasses_type != 0) {
    w.append(printf_text(" stereo=%d", t.glasses_type));
    w.append(printf_text(" interocular=%d", t.eye_separation));
    w.append(printf_text(" converge=%d", t.x_trans));
    w.append(printf_text(" crop=%d/%d/%d/%d", t.red_crop_left, t.red_crop_right, t.blue_crop_left,
                         t.blue_crop_right));
    w.append(printf_text(" bright=%d/%d", t.red_bright, t.blue_bright));
  }
}

void write_sound(ParamLineWriter& w, const SoundSettings& s) {
  // The low three bits select the kind, and bits 8, 16, 32 and 64 add outputs: 26 = 2 + 8 + 16
  // gives "sound=x/pc/fm". The value 9, beep with pc, is left out, and kinds 5 to 7 write no
  // keyword.
  if (s.flags != 9) {
    static const char* const KINDS[] = {"off", "beep", "x", "y", "z"};
    const int kind = s.flags & 7;
    if (kind <= 4) {
      std::string text = std::string(" sound=") + KINDS[kind];
      if (kind >= 1) {
        if (s.flags & 8) text += "/pc";
        if (s.flags & 16) text += "/fm";
        if (s.flags & 32) text += "/midi";
        if (s.flags & 64) text += "/quant";
      }
      w.append(text);
    }
  }
  if (s.volume != 63) w.append(printf_text(" volume=%d", s.volume));
  if (s.attenuate != 0) {
    static const char* const LEVELS[] = {"none", "low", "mid", "high"};
    w.append(std::string(" attenuate=") +
             (s.attenuate >= 1 && s.attenuate <= 3 ? LEVELS[s.attenuate] : "none"));
  }
  // The stored value is one less than the written one: 3 is written as polyphony=4.
  if (s.polyphony != 0) w.append(printf_text(" polyphony=%d", s.polyphony + 1));
  if (s.wave_type != 0) w.append(printf_text(" wavetype=%d", s.wave_type));
  if (s.attack != 5) w.append(printf_text(" attack=%d", s.attack));
  if (s.decay != 10) w.append(printf_text(" decay=%d", s.decay));
  if (s.sustain != 13) w.append(printf_text(" sustain=%d", s.sustain));
  if (s.release != 5) w.append(printf_text(" srelease=%d", s.release));
  if (s.flags & 64) {
    // The scale map matters only with the quant bit, and it is left out when each of the 12 notes
    // maps to itself, 1 to 12.
    bool identity = true;
    for (int i = 0; i < 12; ++i) identity = identity && s.scale_map[i] == i + 1;
    if (!identity) {
      std::string text = " scalemap=";
      for (int i = 0; i < 12; ++i) text += (i ? "/" : "") + std::to_string(s.scale_map[i]);
      w.append(text);
    }
  }
}

void write_colours(ParamLineWriter& w, const ParamWriterInput& in, const ColourRecord& colours) {
  const Settings& s = *in.settings;
  const char mode = s.writer.record_colors;
  // A leading '@' marks a choice that names a map file. Modes 'a' and 'c' act on such a choice
  // only; otherwise the palette is written in full.
  const bool map = !colours.choice.empty() && colours.choice[0] == '@';
  if (!colours.colours_only && mode == 'c' && map) {
    // The map's name as a comment, then the palette itself.
    w.finish();
    w.raw_line("  ; colors=" + colours.choice);
  }
  w.append(" colors=");
  // The map's name stands in for the palette. A colours-only entry does not take this way and
  // always carries the colours themselves.
  if (!colours.colours_only && mode == 'a' && map) {
    w.append(colours.choice);
    return;
  }
  w.append(palette_text(in.palette, colours.count, s.run.debug_flag));
}

}  // namespace

ColourRecord default_colour_record(const ParamWriterInput& in, int mode_colours,
                                   bool palette_readable) {
  const Settings& s = *in.settings;
  const ImageDescription& d = s.desc;
  ColourRecord c;
  c.choice = "y";
  if (palette_readable) {
    // The directory is dropped and the name cut to 12 characters before the '@' is put in front.
    auto map_choice = [&](std::string_view name) {
      std::string file = bare_file_name(name);
      if (file.size() > 12) file.resize(12);
      return "@" + file;
    };
    if (s.palette.source == PALETTE_DEFAULT && s.palette.map_given != 0)
      c.choice = map_choice(field(s.palette.map_name));
    else if (s.palette.source == PALETTE_MAP)
      c.choice = map_choice(field(s.palette.map_name));
  }
  int count = mode_colours;
  if (palette_readable) {
    // From here count is the highest colour index in use, raised by each setting that refers to a
    // colour, and turned back into a number of colours at the end. With 16 mode colours and inside
    // = 200 it goes from 15 to 200, and 201 colours are written.
    count = mode_colours - 1;
    if (d.inside > 0 && d.inside > count) count = d.inside;
    if (d.outside > 0 && d.outside > count) count = d.outside;
    // Negated in 64 bits because the most negative int has no positive counterpart in its own
    // type.
    if (d.dist_est < 0 && -static_cast<int64_t>(d.dist_est) > count)
      count = static_cast<int>(std::min<int64_t>(-static_cast<int64_t>(d.dist_est), 256));
    if (d.decomp[0] - 1 > count) count = d.decomp[0] - 1;
    // Clamped while still a double, since converting an out-of-range double to int is undefined.
    if (d.pot_params[0] != 0 && d.pot_params[0] >= count)
      count = static_cast<int>(std::clamp(d.pot_params[0], 0.0, 256.0));
    count = std::min(count + 1, 256);
  }
  c.count = std::clamp(count, 1, 256);
  return c;
}

std::string write_parameter_text(const ParamWriterInput& in, const ColourRecord& colours,
                                 int line_length, int column, int row,
                                 std::vector<std::string>* messages) {
  const Settings& s = *in.settings;
  const ImageDescription& d = s.desc;
  const int debug_flag = s.run.debug_flag;
  ParamLineWriter w(line_length);
  // A colours-only entry skips the fractal, 3D and sound keywords, and ignores the choice "n" that
  // suppresses colours further down.
  if (colours.colours_only) {
    write_colours(w, in, colours);
    w.finish();
    return w.text();
  }
  const int type = d.fractal_type;
  // A positive 3D mode leaves out the whole fractal description, including region and parameters;
  // only the 3D, view, sound and colour keywords follow.
  if (in.three_d_mode <= 0) {
    w.append(printf_text(" reset=%d", in.reset_release));
    w.append(" type=" + std::string(visible_type_name(type)));
    if (is_type(type, TYPE_JULIBROT, TYPE_JULIBROT_FP)) {
      w.append(printf_text(" julibrotfromto=%.15g/%.15g/%.15g/%.15g", d.julibrot_mx_max,
                           d.julibrot_mx_min, d.julibrot_my_max, d.julibrot_my_min));
      // The six values are written together or not at all: one that differs from its default
      // brings the other five along, as they are told apart by position.
      if (!(d.julibrot_z_dots == 128 && d.julibrot_origin == 8 && d.julibrot_depth == 8 &&
            d.julibrot_height == 7 && d.julibrot_width == 10 && d.julibrot_dist == 24))
        w.append(printf_text(" julibrot3d=%d/%g/%g/%g/%g/%g", d.julibrot_z_dots, d.julibrot_origin,
                             d.julibrot_depth, d.julibrot_height, d.julibrot_width,
                             d.julibrot_dist));
      if (d.julibrot_eyes != 0) w.append(printf_text(" julibroteyes=%g", d.julibrot_eyes));
      if (d.julibrot_orbit_type != 1 && valid_type(d.julibrot_orbit_type))
        w.append(" orbitname=" + std::string(visible_type_name(d.julibrot_orbit_type)));
      if (d.julibrot_mode >= 1 && d.julibrot_mode <= 3) {
        static const char* const MODES[] = {"", "lefteye", "righteye", "red-blue"};
        w.append(std::string(" 3dmode=") + MODES[d.julibrot_mode]);
      }
    }
    // Only the bare name is written, so the entry does not depend on a local directory. An empty
    // name writes no keyword.
    auto file_keyword = [&](const char* keyword, std::string_view path) {
      const std::string name = bare_file_name(path);
      if (!name.empty()) w.append(std::string(" ") + keyword + "=" + name);
    };
    if (is_type(type, TYPE_FORMULA, TYPE_FORMULA_FP)) {
      file_keyword("formulafile", field(d.formula_file));
      w.append(" formulaname=" + std::string(field(d.formula_name)));
      if (in.uses_ismand) w.append(d.ismand != 0 ? " ismand=y" : " ismand=n");
    }
    if (type == TYPE_LSYSTEM) {
      file_keyword("lfile", field(d.lsys_file));
      w.append(" lname=" + std::string(field(d.lsys_name)));
    }
    if (is_type(type, TYPE_IFS, TYPE_IFS3D)) {
      file_keyword("ifsfile", field(d.ifs_file));
      w.append(" ifs=" + std::string(field(d.ifs_name)));
    }
    if (is_type(type, TYPE_JULIA_INVERSE, TYPE_JULIA_INVERSE_FP)) {
      static const char* const METHODS[] = {"breadth", "depth", "walk"};
      // Clamped because the value indexes the three-entry table.
      w.append(std::string(" miim=") + METHODS[std::clamp<int>(d.miim_method, 0, 2)] + "/" +
               (d.miim_side != 0 ? "right" : "left"));
    }
    if (in.function_count > 0) w.append(function_list_text(d.trig_index, in.function_count));
    if (d.scan_mode != 'g') w.append(std::string(" passes=") + d.scan_mode);
    // The last digit of the stop pass is joined to the mode letter: mode 'g' with stop pass 3
    // gives "passes=g3".
    if (d.stop_pass != 0)
      w.append(std::string(" passes=") + d.scan_mode + static_cast<char>('0' + d.stop_pass % 10));
    write_region(w, in, d, debug_flag);
    write_params(w, in, d, debug_flag);
    if (d.init_orbit_mode == 2) w.append(" initorbit=pixel");
    if (d.init_orbit_mode == 1)
      w.append(printf_text(" initorbit=%.15g/%.15g", d.init_orbit.re, d.init_orbit.im));
    if (d.float_flag != 0) w.append(" float=y");
    if (d.max_iter != 150) w.append(printf_text(" maxiter=%ld", static_cast<long>(d.max_iter)));
    if (d.perturbation == 0) w.append(" perturbation=no");
    // The bailout is left out when potential is on and its third value is non-zero.
    if (d.bailout != 0 && (d.pot_params[0] == 0 || d.pot_params[2] == 0))
      w.append(printf_text(" bailout=%ld", static_cast<long>(d.bailout)));
    if (d.bailout_test != BAILOUT_MOD) {
      static const char* const TESTS[] = {"mod", "real", "imag", "or", "and", "manh", "manr"};
      const int t = d.bailout_test;
      // A value outside the table writes no keyword rather than reading past its end.
      if (t >= 1 && t <= 6) w.append(std::string(" bailoutest=") + TESTS[t]);
    }
    if (d.fill_color != -1) w.append(printf_text(" fillcolor=%d", d.fill_color));
    if (d.inside != 1) {
      const char* name = inside_keyword_value(d.inside);
      w.append(name != nullptr ? std::string(" inside=") + name
                               : printf_text(" inside=%d", d.inside));
    }
    // The proximity is written only with the two inside modes named here, and only when it differs
    // from 0.01.
    if (d.proximity != 0.01 && (d.inside == INSIDE_EPSCROSS || d.inside == INSIDE_FMOD))
      w.append(printf_text(" proximity=%.15g", d.proximity));
    if (d.outside != -1) {
      const char* name = outside_keyword_value(d.outside);
      w.append(name != nullptr ? std::string(" outside=") + name
                               : printf_text(" outside=%d", d.outside));
    }
    if (d.log_map != 0) {
      w.append(d.log_map == -1  ? std::string(" logmap=old")
               : d.log_map == 1 ? std::string(" logmap=yes")
                                : printf_text(" logmap=%ld", static_cast<long>(d.log_map)));
      if (d.log_mode == 1 || d.log_mode == 2)
        w.append(d.log_mode == 1 ? " logmode=fly" : " logmode=table");
    }
    if (d.pot_params[0] != 0) {
      w.append(printf_text(" potential=%d/%g/%d", static_cast<int>(d.pot_params[0]),
                           d.pot_params[1], static_cast<int>(d.pot_params[2])));
      // Appended without a leading blank, so that it joins the potential value as a further field.
      if (d.pot_16bit != 0) w.append("/16bit");
    }
    if (d.invert != 0)
      w.append(printf_text(" invert=%-1.15lg/%-1.15lg/%-1.15lg", d.inversion[0], d.inversion[1],
                           d.inversion[2]));
    if (d.decomp[0] != 0) w.append(printf_text(" decomp=%d", d.decomp[0]));
    // The last two fields give the image size; where no pseudo size is set, the actual dots of
    // this image are used.
    if (d.dist_est != 0)
      w.append(printf_text(" distest=%ld/%d/%d/%d", static_cast<long>(d.dist_est), d.dist_est_width,
                           d.pseudo_x != 0 ? d.pseudo_x : in.x_dots,
                           d.pseudo_y != 0 ? d.pseudo_y : in.y_dots));
    if (d.old_dem_colors != 0) w.append(" olddemmcolors=y");
    if (d.biomorph != -1) w.append(printf_text(" biomorph=%d", d.biomorph));
    if (d.finite_attractor != 0) w.append(" finattract=y");
    if (d.symmetry_override != NO_SYMMETRY_OVERRIDE) {
      // The message is tied to column 1 and row 1, so a tiled picture reports it once and not for
      // each tile. The value 1000 has no name of its own and is written as "none".
      if (d.symmetry_override == 1000 && column == 1 && row == 1 && messages != nullptr)
        messages->push_back("Regenerate before <b> to get correct symmetry");
      static const char* const SYMMETRIES[] = {"none", "xaxis", "yaxis", "xyaxis", "origin", "pi"};
      const int v = d.symmetry_override;
      w.append(std::string(" symmetry=") + (v >= 1 && v <= 5 ? SYMMETRIES[v] : "none"));
    }
    if (d.periodicity != 1) w.append(printf_text(" periodicity=%d", d.periodicity));
    if (d.rseed_given != 0) w.append(printf_text(" rseed=%d", d.rseed));
    if (!d.ranges.empty()) {
      std::string text = " ranges=";
      for (size_t i = 0; i < d.ranges.size(); ++i) {
        if (i > 0) text += '/';
        // A -1 marks the following number, which is written with a minus sign: -1, 5, 10 becomes
        // "-5/10". A -1 in last place has nothing to mark and is written as it stands.
        if (d.ranges[i] == -1 && i + 1 < d.ranges.size()) {
          text += "-" + std::to_string(d.ranges[++i]);
        } else {
          text += std::to_string(d.ranges[i]);
        }
      }
      w.append(text);
    }
  }
  write_3d(w, in);
  if (d.view_window != 0)
    w.append(printf_text(" viewwindows=%g/%g/%s/%d/%d", d.view_reduction, d.final_aspect,
                         d.view_crop != 0 ? "yes" : "no", d.view_x_dots, d.view_y_dots));
  if (d.cycle_low != 1 || d.cycle_high != 255)
    w.append(printf_text(" cyclerange=%d/%d", d.cycle_low, d.cycle_high));
  const SoundSettings& snd = s.sound;
  if (snd.base_hertz != 440) w.append(printf_text(" hertz=%d", snd.base_hertz));
  write_sound(w, snd);
  if (s.run.orbit_delay > 0) w.append(printf_text(" orbitdelay=%d", s.run.orbit_delay));
  if (s.run.show_orbit != 0) w.append(" showorbit=yes");
  if (colours.choice != "n") write_colours(w, in, colours);
  // Without this the keywords still in the buffer would be absent from the returned text.
  w.finish();
  return w.text();
}

// ---- Entries ----

std::string entry_text(std::string_view name, const EntryComment (&comments)[MAX_COMMENTS],
                       bool comments_given, std::string_view keywords, int patch_level,
                       bool colours_only, std::string_view tile_lines) {
  // The name is padded to 19 characters before the brace, so short names line up with the 21-blank
  // indent of the comment lines below.
  std::string out = printf_text("%-19s{", std::string(name).c_str());
  const std::string lead = std::string(21, ' ') + "; ";
  std::string c[MAX_COMMENTS];
  int last = -1;
  for (int i = 0; i < MAX_COMMENTS; ++i) {
    c[i] = std::string(text_of(comments[i]));
    if (!c[i].empty()) last = i;
  }
  // Empty comments before the last used one become ";", otherwise they would be skipped and later
  // comments would move up. With only the second comment set, the first line ends in "; ;".
  if (comments_given)
    for (int i = 0; i < last; ++i)
      if (c[i].empty()) c[i] = ";";
  if (!c[0].empty()) out += " ; " + c[0];
  out += '\n';
  for (int i = 1; i < MAX_COMMENTS; ++i)
    if (!c[i].empty()) out += lead + c[i] + "\n";
  if (patch_level != 0 && !colours_only)
    out += printf_text("%s Version %d Patchlevel %d\n", lead.c_str(), CURRENT_RELEASE, patch_level);
  out += keywords;
  out += tile_lines;
  // replace_entry depends on this ending: it looks for the closing brace and treats the blank line
  // as part of the entry.
  out += "  }\n\n";
  return out;
}

namespace {

// The lines of a text as the writer reads them: at most 255 characters, carriage returns
// dropped, the end or 0x1A ending the last line.
std::vector<std::string> file_lines(std::string_view text) {
  const size_t end = text.find('\x1a');
  if (end != std::string_view::npos) text = text.substr(0, end);
  std::vector<std::string> lines;
  std::string line;
  for (char c : text) {
    if (c == '\r') continue;
    if (c == '\n') {
      lines.push_back(line);
      line.clear();
      continue;
    }
    // Characters past 255 are dropped rather than moved to a new line, so the line count stays the
    // same.
    if (line.size() < 255) line += c;
  }
  // Keeps a last line that has no newline; a text ending in a newline does not gain an empty line.
  if (!line.empty()) lines.push_back(line);
  return lines;
}

bool starts_entry(const std::string& line, std::string_view name) {
  // The brace must be on the same line as the name, so a mere mention of the name elsewhere does
  // not start an entry.
  if (line.find('{') == std::string::npos) return false;
  size_t i = 0;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  std::string word;
  // The name ends at a blank, a tab, '(' or '{', so "Name(XAXIS) {" is found as "Name". At most 40
  // characters are compared, without regard to case.
  while (i < line.size() && word.size() < 40 && line[i] != ' ' && line[i] != '\t' &&
         line[i] != '(' && line[i] != '{')
    word += line[i++];
  return equal_ignoring_case(word, name);
}

}  // namespace

EntryReplacement replace_entry(std::string_view file_text, std::string_view name,
                               std::string_view entry) {
  EntryReplacement r;
  // The result is rebuilt from these lines, so the copied parts come out with plain newlines, and
  // anything from a 0x1A on is left out.
  const std::vector<std::string> lines = file_lines(file_text);
  size_t i = 0;
  for (; i < lines.size(); ++i) {
    // Only the first entry of this name is replaced; a later one with the same name is copied
    // unchanged.
    if (starts_entry(lines[i], name)) break;
    r.text += lines[i] + "\n";
  }
  // The search for the closing brace begins on the entry's own first line, so an entry written on
  // one line is handled too. The line with the brace is skipped as well.
  if (i < lines.size()) {
    r.replaced = true;
    while (i < lines.size() && lines[i].find('}') == std::string::npos) ++i;
    if (i < lines.size()) ++i;
  }
  // When no entry matched, all lines have been copied already and the new entry lands at the end.
  r.text += entry;
  // Empty lines directly after the entry are the entry's own closing blank line.
  while (i < lines.size() && lines[i].empty()) ++i;
  for (; i < lines.size(); ++i) r.text += lines[i] + "\n";
  return r;
}

// ---- Tiling ----

char tile_char(int index) {
  // Indices 0 to 9 give digits and 10 to 35 give 'a' to 'z', one character for each of the 36
  // tiles allowed along a side.
  return index < 10 ? static_cast<char>('0' + index) : static_cast<char>('a' + index - 10);
}

std::string check_tiling(int x, int y, int tile_width, int tile_height) {
  // A tile width of 0 means there is no usable video mode. A single tile passes this test.
  if ((x > 1 || y > 1) && tile_width == 0) return "Invalid video mode entry!";
  if (x < 1 || x > MAX_TILES || y < 1 || y > MAX_TILES) return "X and Y components must be 1 to 36";
  // The tile counts are known to be in range here. 36 tiles of 1820 dots make 65520 and pass; 36
  // of 2048 make 73728 and are refused.
  if (static_cast<long>(x) * tile_width > 65535 || static_cast<long>(y) * tile_height > 65535)
    return "Total resolution (X or Y) cannot exceed 65535";
  return {};
}

TileCorners tile_corners(const ImageDescription& d, int x, int y, int w, int h, int i, int j) {
  // Steps between the first and last dot of the whole picture, one less than the number of dots.
  // The corners lie on dots, so the distances are divided by these.
  const double xw = static_cast<double>(x) * w - 1, yh = static_cast<double>(y) * h - 1;
  // px and py are the steps along the unrotated axes; px2 is the shift in x for each row and py2
  // the shift in y for each column. Both shifts are zero for an unrotated region.
  const double px = (d.xmax - d.x3rd) / xw, py = (d.ymax - d.y3rd) / yh;
  const double px2 = (d.x3rd - d.xmin) / yh, py2 = (d.y3rd - d.ymin) / xw;
  TileCorners t;
  t.xmin = d.xmin + i * w * px + j * h * px2;
  // Ends on the tile's own last dot, one step before the next tile begins. Two tiles of 100 dots
  // over 0 to 199 cover 0 to 99 and 100 to 199, so no dot is drawn twice.
  t.xmax = d.xmin + ((i + 1) * w - 1) * px + ((j + 1) * h - 1) * px2;
  t.ymin = d.ymax - ((j + 1) * h - 1) * py - ((i + 1) * w - 1) * py2;
  t.ymax = d.ymax - j * h * py - i * w * py2;
  // Copied rather than calculated, so the values are exactly equal; write_region leaves out the
  // third corner only on exact equality.
  if (d.x3rd == d.xmin && d.y3rd == d.ymin) {
    t.x3rd = t.xmin;
    t.y3rd = t.ymin;
  } else {
    // The third corner lies at the tile's first column and last row.
    t.x3rd = d.xmin + i * w * px + ((j + 1) * h - 1) * px2;
    t.y3rd = d.ymax - ((j + 1) * h - 1) * py - i * w * py2;
  }
  return t;
}

}  // namespace kal
