// Iterated function systems: the entry reader and the random iteration that draws the
// attractor, in two dimensions (fixed point) and in three (with a rotated, centred view).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/image_calc.h"
#include "core/keyboard.h"
#include "core/messages.h"
#include "core/pixel_worker.h"
#include "core/settings.h"
#include "generators/generators_private.h"
#include "platform/files.h"
#include "video/display.h"

namespace kal {

namespace {

// Reads an IFS entry as rows of affine transforms and draws its attractor by applying one randomly
// chosen transform after another to a single point. Set-up loads the entry and checks the corner
// mapping so that a refusal is reported before drawing; the drawing loads the entry again, because
// nothing parsed is kept between the two. The row length found by the reader selects the
// fixed-point plane loop or the floating-point space loop. Both loops pick a transform by weight,
// move the point, log it if wanted, map it to a pixel and plot it, until the point count, a stop
// or a runaway point ends them.
constexpr int MAX_ROWS = 64;  // a definition reaching this many rows is refused
constexpr int CHECK_EVERY = 64;
constexpr const char* ORBIT_FILE = "orbits.raw";
constexpr size_t ORBIT_CHUNK = 1 << 20;

// The comma and the apostrophe separate numbers just as blanks do, so "0.5,0.2" gives two items.
bool separator(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ',' || c == '\'';
}

}  // namespace

// Fills `out` as it reads, so after a non-empty message it may hold a partial definition and must
// not be drawn. The text must start at the name line, since the form is decided there, before the
// brace.
std::string parse_ifs(std::string_view text, IfsDefinition& out) {
  out = IfsDefinition{};
  // The name line decides the form: "(3d)" anywhere on it makes a three-dimensional system.
  std::string line(text.substr(0, std::min(text.find('\n'), size_t{200})));
  // A comment on the name line is cut off first, so a "(3d)" inside it does not change the form.
  if (const size_t semi = line.find(';'); semi != std::string::npos) line.resize(semi);
  for (char& c : line) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  out.three_d = line.find("(3d)") != std::string::npos;
  const size_t per_row = out.three_d ? 13 : 7;
  size_t pos = text.find('{');
  pos = pos == std::string_view::npos ? text.size() : pos + 1;
  bool closed = false;
  while (pos < text.size()) {
    const char c = text[pos];
    if (separator(c)) {
      ++pos;
      continue;
    }
    // Stops on the newline rather than after it; the separator test then consumes it.
    if (c == ';') {
      while (pos < text.size() && text[pos] != '\n') ++pos;
      continue;
    }
    if (c == '}') {
      closed = true;
      break;
    }
    size_t end = pos;
    while (end < text.size() && !separator(text[end]) && text[end] != ';') ++end;
    const std::string item(text.substr(pos, end - pos));
    char* stop = nullptr;
    const float v = std::strtof(item.c_str(), &stop);
    // An item that starts with no number, or is infinite or NaN, ends the reading with `closed`
    // still false, so it is reported as an invalid definition.
    if (stop == item.c_str() || !std::isfinite(v)) break;
    out.numbers.push_back(v);
    // With 7 numbers a row the limit is 448 numbers, so 63 complete rows are the most that load.
    if (out.numbers.size() >= per_row * MAX_ROWS) return "IFS definition has too many lines";
    pos = end;
  }
  // This test comes before the one for emptiness: a missing closing brace is "invalid" even
  // without numbers, and "Empty" is left for a closed body that holds none.
  if (out.numbers.size() % per_row != 0 || !closed) return "invalid IFS definition";
  if (out.numbers.empty()) return "Empty IFS definition";
  return "";
}

// Adds up weights until the sum reaches r. With weights 32768 and 32768, r = 32768 gives transform
// 0 and r = 40000 gives 1. If the weights add up to less than r, the last transform is taken.
// `weights` must not be empty, which the reader ensures by refusing empty definitions.
int choose_transform(const std::vector<int32_t>& weights, int32_t r) {
  const int count = static_cast<int>(weights.size());
  int k = 0;
  int64_t sum = weights[0];
  while (sum < r && k < count - 1) sum += weights[static_cast<size_t>(++k)];
  return k;
}

namespace {

bool load_ifs(const ImageDescription& d, IfsDefinition& def, std::string& message) {
  // The name may fill its array without a terminating zero, hence the bounded length.
  const std::string name(d.ifs_name.data(), strnlen(d.ifs_name.data(), d.ifs_name.size()));
  GeneratorEntry entry;
  if (!find_generator_entry(std::string_view(d.ifs_file.data(), d.ifs_file.size()), name, ENTRY_IFS,
                            entry)) {
    message = entry_not_found_text(name);
    return false;
  }
  message = parse_ifs(std::string_view(entry.text).substr(entry.name_start), def);
  return message.empty();
}

// Whether the corners enclose an area, so that plane points map back to pixels (the
// determinant of the corner mapping, as the image preparation forms it before it inverts it).
bool mapping_exists(const ImageCalc& ic) {
  const ImageState& s = ic.state;
  const ImageDescription& d = ic.desc;
  const double dxx2 = static_cast<double>(s.del_xx2), dyy2 = static_cast<double>(s.del_yy2);
  const double t = -dyy2 * s.dy_size * s.dx_size * dxx2 - (d.y3rd - d.ymax) * (d.xmax - d.x3rd);
  const double m[4] = {s.plot_mx1, s.plot_mx2, s.plot_my1, s.plot_my2};
  // The comparison with zero alone would let a NaN through, so finiteness is tested as well, for
  // the determinant and for the four factors used by the mapping.
  return t != 0 && std::isfinite(t) &&
         std::all_of(m, m + 4, [](double v) { return std::isfinite(v); });
}

// Where a plane point lands on the image (the inverse of the corner mapping).
struct ScreenMapping {
  // Column = a*x + b*y + e and row = c*x + d*y + f. The offsets e and f are chosen so that the
  // corner (xmin, ymax) lands on column 0, row 0.
  double a, b, c, d, e, f;
  explicit ScreenMapping(const ImageCalc& ic) {
    const ImageState& s = ic.state;
    const ImageDescription& dd = ic.desc;
    a = s.plot_mx1, b = -s.plot_mx2, e = -dd.xmin * s.plot_mx1 + dd.ymax * s.plot_mx2;
    c = -s.plot_my2, d = s.plot_my1, f = -dd.ymax * s.plot_my1 + dd.xmin * s.plot_my2;
  }
  // Saturation keeps a point that has run far away from overflowing the integer conversion;
  // callers still have to test the result against the image.
  void apply(double x, double y, int64_t& col, int64_t& row) const {
    col = saturate_to_int64(a * x + b * y + e);
    row = saturate_to_int64(c * x + d * y + f);
  }
};

// The orbit-save file, written in chunks.
class OrbitFile {
 public:
  // The header line is written at once. If that or a later write fails, `open_` turns false and
  // further points are dropped silently while the drawing goes on.
  explicit OrbitFile(bool wanted) : open_(wanted) {
    if (open_)
      open_ = write_file(ORBIT_FILE, {}) && append_text(ORBIT_FILE, "pointlist x y z color\n");
  }
  // Writes out the last partial chunk, also when a drawing loop returns early.
  ~OrbitFile() { flush(); }
  void add(double x, double y, double z) {
    if (!open_) return;
    char text[100];
    std::snprintf(text, sizeof text, "%g %g %g 15\n", x, y, z);
    buffer_ += text;
    if (buffer_.size() >= ORBIT_CHUNK) flush();
  }

 private:
  void flush() {
    if (open_ && !buffer_.empty()) open_ = append_text(ORBIT_FILE, buffer_);
    buffer_.clear();
  }
  bool open_;
  std::string buffer_;
};

// Gives 1024 points per iteration, so 150 iterations make 153600. From 2097152 on the product
// would reach 2^31, one more than INT32_MAX, so it is capped there.
int64_t point_count(const ImageDescription& d) {
  if (d.max_iter <= 0) return 0;
  if (d.max_iter >= 2097152) return INT32_MAX;
  return int64_t{d.max_iter} * 1024;
}

// Plots a point that landed on the image with the colour method; true when it is on it.
void plot_point(const ImageCalc& ic, ScanState& ss, int method, int k, int64_t col, int64_t row) {
  const int colours = ic.state.num_colors;
  const int x = static_cast<int>(col), y = static_cast<int>(row);
  // Method 0 counts visits by raising the pixel's colour; any other method colours by transform
  // number, starting at 1. A result equal to the number of colours is not plotted, so with 16
  // colours a counted pixel stays at 15.
  const int colour = method == 0 ? ss.screen->read_pixel(x, y) + 1 : k % colours + 1;
  if (colour < colours) ss.plot_pixel(ic, ss, x, y, colour);
}

bool on_image(const ImageState& s, int64_t col, int64_t row) {
  return col >= 0 && row >= 0 && col < s.x_dots && row < s.y_dots;
}

// The distance is the sum of both offsets in pixels: 6000 and 4001 exceed it, 6000 and 4000 do
// not. Nearer points off the image are merely not drawn, as the orbit may come back.
bool far_off(int64_t col, int64_t row) {
  return std::llabs(col) + std::llabs(row) > 10000;
}

// Returns -1 when stopped by the user, and 0 when the points are used up or the orbit has run
// away. The fixed seed makes repeated drawings of one description follow the same orbit.
int draw_2d(const ImageCalc& ic, PixelWorker& wk, const IfsDefinition& def) {
  ScanState& ss = wk.scan;
  const ScreenMapping map(ic);
  const int fs = ic.fixed.fixed_shift;
  const double one = std::ldexp(1.0, fs);
  RandomGenerator random;
  random.seed(1);
  const int method = saturate_to_int32(ic.desc.params[0]);
  const int rows = def.rows();
  std::vector<int32_t> t(def.numbers.size());
  for (size_t i = 0; i < t.size(); ++i) t[i] = saturate_to_int32(def.numbers[i] * one);
  std::vector<int32_t> weights(static_cast<size_t>(rows));
  for (int k = 0; k < rows; ++k)
    weights[static_cast<size_t>(k)] = t[static_cast<size_t>(k) * 7 + 6];
  // Scales a draw of 0 to 32767 to the weights' fixed point. With 16 fraction bits the factor is
  // 2, so r runs from 0 to 65534 and stays below one.
  const int32_t random_scale = static_cast<int32_t>((int64_t{1} << fs) / 32767);
  // A copy, so that clearing the overflow mark in the loop leaves the worker's own arithmetic
  // state alone.
  Arith m = wk.math;
  OrbitFile orbits((run_settings.orbit_save & 1) != 0);
  int32_t x = 0, y = 0;
  const int64_t points = point_count(ic.desc);
  for (int64_t n = 0; n < points; ++n) {
    if (n % CHECK_EVERY == 0 && poll_stop(ss)) return -1;
    const int32_t r = random.draw() * random_scale;
    const int k = choose_transform(weights, r);
    const int32_t* row = &t[static_cast<size_t>(k) * 7];
    const int32_t nx = fixed_add(fixed_add(m.mul(row[0], x), m.mul(row[1], y)), row[4]);
    const int32_t ny = fixed_add(fixed_add(m.mul(row[2], x), m.mul(row[3], y)), row[5]);
    // Both coordinates change together, since each new one is computed from the old pair.
    x = nx, y = ny;
    // An overflow does not end the orbit; the mark is dropped and the point is used as it came
    // out.
    m.clear_overflow();
    orbits.add(x / one, y / one, 0);
    int64_t col = 0, line = 0;
    map.apply(x / one, y / one, col, line);
    if (on_image(ic.state, col, line))
      plot_point(ic, ss, method, k, col, line);
    else if (far_off(col, line))
      return 0;
  }
  return 0;
}

// The three-dimensional view: rotated by the 3-D rotation angles, measured over the first
// points, then centred on the measured box, with the viewer distance's perspective.
struct View3d {
  double m[3][3];
  double shift[3] = {0, 0, 0};
  double lo[3] = {1e5, 1e5, 1e5}, hi[3] = {-1e5, -1e5, -1e5};
  double perspective = 0;
  // The number of leading points used for measuring. They are not drawn, but they count towards
  // the point total and go to the orbit file.
  int waste = 100;
  int count = 0;

  View3d() {
    // Degrees to radians.
    const double k = 0.01745329541779437;
    const ThreeDSettings& t = three_d_settings;
    const double ax = t.x_rot * k, ay = t.y_rot * k, az = t.z_rot * k;
    const double rx[3][3] = {
        {1, 0, 0}, {0, std::cos(ax), std::sin(ax)}, {0, -std::sin(ax), std::cos(ax)}};
    const double ry[3][3] = {
        {std::cos(ay), 0, -std::sin(ay)}, {0, 1, 0}, {std::sin(ay), 0, std::cos(ay)}};
    const double rz[3][3] = {
        {std::cos(az), std::sin(az), 0}, {-std::sin(az), std::cos(az), 0}, {0, 0, 1}};
    double a[3][3];
    multiply(rx, ry, a);
    multiply(a, rz, m);
  }
  static void multiply(const double (&p)[3][3], const double (&q)[3][3], double (&out)[3][3]) {
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) {
        out[i][j] = 0;
        for (int k = 0; k < 3; ++k) out[i][j] += p[i][k] * q[k][j];
      }
  }
  // The viewed point; false while the points are only measured.
  bool view(const double (&p)[3], double& vx, double& vy) {
    double v[3];
    // The point is a row vector multiplied from the left, so the x rotation acts first, then y,
    // then z.
    for (int j = 0; j < 3; ++j) v[j] = p[0] * m[0][j] + p[1] * m[1][j] + p[2] * m[2][j];
    ++count;
    if (count <= waste) {
      for (int j = 0; j < 3; ++j) lo[j] = std::min(lo[j], v[j]), hi[j] = std::max(hi[j], v[j]);
      if (count == waste) {
        // Never positive, because `lo` does not exceed `hi`. It is zero for a flat box or a viewer
        // distance of 0, and the view is then parallel.
        perspective = (lo[2] - hi[2]) * three_d_settings.viewer_distance * 0.01;
        // Centres x and y on 0 and moves the largest measured z to 0, so the measured points have
        // z of 0 or less, the same sign as `perspective`.
        shift[0] = -(lo[0] + hi[0]) / 2, shift[1] = -(lo[1] + hi[1]) / 2, shift[2] = -hi[2];
      }
      return false;
    }
    for (int j = 0; j < 3; ++j) v[j] += shift[j];
    if (perspective != 0 && perspective + v[2] != 0) {
      // For a measured z range of -1 to 1 and a distance of 100, `perspective` is -2: the nearest
      // point keeps factor 1 and the farthest, shifted to -2, gets 0.5.
      const double f = perspective / (perspective + v[2]);
      v[0] *= f, v[1] *= f;
    }
    vx = v[0], vy = v[1];
    return true;
  }
};

int draw_3d(const ImageCalc& ic, PixelWorker& wk, const IfsDefinition& def) {
  ScanState& ss = wk.scan;
  const ScreenMapping map(ic);
  RandomGenerator random;
  random.seed(1);
  const int method = saturate_to_int32(ic.desc.params[0]);
  const int rows = def.rows();
  std::vector<int32_t> weights(static_cast<size_t>(rows));
  const double one = std::ldexp(1.0, 16);
  for (int k = 0; k < rows; ++k)
    weights[static_cast<size_t>(k)] =
        saturate_to_int32(def.numbers[static_cast<size_t>(k) * 13 + 12] * one);
  OrbitFile orbits((run_settings.orbit_save & 1) != 0);
  View3d view;
  double p[3] = {0, 0, 0};
  const int64_t points = point_count(ic.desc);
  for (int64_t n = 0; n < points; ++n) {
    if (n % CHECK_EVERY == 0 && poll_stop(ss)) return -1;
    // The integer quotient is 2, which matches weights with 16 fraction bits.
    const int32_t r = random.draw() * static_cast<int32_t>(65536 / 32767);
    const int k = choose_transform(weights, r);
    const float* t = &def.numbers[static_cast<size_t>(k) * 13];
    double q[3];
    for (int i = 0; i < 3; ++i)
      q[i] = t[3 * i] * p[0] + t[3 * i + 1] * p[1] + t[3 * i + 2] * p[2] + t[9 + i];
    // The old point must stay intact until all three new coordinates exist, hence the separate
    // array.
    std::copy(q, q + 3, p);
    // The point is saved before rotation and perspective, so the file does not depend on the view.
    orbits.add(p[0], p[1], p[2]);
    double vx = 0, vy = 0;
    if (!view.view(p, vx, vy)) continue;
    int64_t col = 0, line = 0;
    map.apply(vx, vy, col, line);
    if (on_image(ic.state, col, line))
      plot_point(ic, ss, method, k, col, line);
    else if (far_off(col, line))
      return 0;
  }
  return 0;
}

}  // namespace

// Returns 1 when the image can be drawn, and 0 after showing the reason for refusing it.
int ifs_setup(ImageCalc& ic) {
  IfsDefinition def;
  std::string message;
  if (!load_ifs(ic.desc, def, message)) {
    stop_message(0, message);
    return 0;
  }
  // Corners that enclose no area have no mapping back to the image.
  if (mapping_exists(ic)) return 1;
  stop_message(0, "The corners enclose no area: the IFS cannot be drawn");
  return 0;
}

int draw_ifs_image(const ImageCalc& ic, PixelWorker& wk) {
  IfsDefinition def;
  std::string message;
  // Fails without a message, as set-up reports the same conditions; the file could have changed
  // since then.
  if (!load_ifs(ic.desc, def, message) || !mapping_exists(ic)) return -1;
  if (is_disk_video_active())
    stop_message(0,
                 "This type may be slow using a real-disk based 'video' mode, but may not \nbe "
                 "too bad if you have enough expanded or extended memory. Press <Esc> to \nabort "
                 "if it appears that your disk drive is working too hard.");
  return def.three_d ? draw_3d(ic, wk, def) : draw_2d(ic, wk, def);
}

}  // namespace kal
