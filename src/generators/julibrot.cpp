// The julibrot: a perspective view of the four-dimensional set of (z, c) whose orbits under
// another type's formula never escape. Each pixel's line of sight from the eye moves z across
// the plane and c along a segment of the c-plane; the pixel gets the depth of its first inside
// point. Drawn in floating point and in fixed point, for one eye, either eye, or both eyes
// interleaved for red-blue glasses.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "core/image_calc.h"
#include "core/messages.h"
#include "core/pixel_worker.h"
#include "core/settings.h"
#include "core/work_pieces.h"
#include "generators/dynamics.h"
#include "types/fractal_types.h"
#include "types/orbit_steps.h"
#include "types/type_access.h"
#include "types/type_hooks.h"
#include "video/display.h"

namespace kal {

namespace {

constexpr int MODE_GLASSES = 3;
constexpr int DEBUG_COMPLEX_ZPOWER = 6000;
constexpr double WINDOW_ONE = 65536.0;  // viewing-window values carry 16 fraction bits
constexpr int32_t BRIGHTNESS_OFFSET = 128;

// The geometry in floating point: the centre of the view, the steps of c along a line of sight,
// the scales from the viewing window to the plane, the window's pixel steps, the plane of the
// first depth step and the eyes.
struct View {
  int n = 1;
  double cx = 0, cy = 0, c_start_x = 0, c_start_y = 0, dmx = 0, dmy = 0;
  double scale_x = 0, scale_y = 0, dx = 0, dy = 0;
  double width = 0, depth = 0, plane = 0, dist = 1;
  double left_eye = 0, right_eye = 0;
};

// The same with the window values in 16.16 and the plane values in the image's fixed_shift.
struct ViewFixed {
  int n = 1;
  int32_t cx = 0, cy = 0, c_start_x = 0, c_start_y = 0, dmx = 0, dmy = 0;
  int32_t scale_x = 0, scale_y = 0, dx = 0, dy = 0;
  int32_t width = 0, depth = 0, plane = 0, dist = 1;
  int32_t left_eye = 0, right_eye = 0;
};

View float_view(const ImageCalc& ic) {
  const ImageDescription& d = ic.desc;
  const ImageState& s = ic.state;
  View v;
  v.n = std::max<int>(d.julibrot_z_dots, 1);
  v.cx = (d.xmin + d.xmax) / 2;
  v.cy = (d.ymin + d.ymax) / 2;
  v.c_start_x = d.julibrot_mx_min;
  v.c_start_y = d.julibrot_my_min;
  v.dmx = (d.julibrot_mx_max - d.julibrot_mx_min) / v.n;
  v.dmy = (d.julibrot_my_max - d.julibrot_my_min) / v.n;
  const double width = d.julibrot_width, height = d.julibrot_height;
  v.scale_x = (d.xmin - d.xmax) / width;
  v.scale_y = (d.ymax - d.ymin) / height;
  v.dx = width / std::max<int>(s.x_dots, 1);
  v.dy = height / std::max<int>(s.y_dots, 1);
  v.width = width;
  v.depth = d.julibrot_depth;
  v.plane = static_cast<double>(d.julibrot_origin) - v.depth / 2;
  v.dist = d.julibrot_dist;
  if (d.julibrot_mode != 0) {
    v.left_eye = -static_cast<double>(d.julibrot_eyes) / 2;
    v.right_eye = static_cast<double>(d.julibrot_eyes) / 2;
  }
  return v;
}

int32_t window_fixed(double v) {
  return saturate_to_int32(v * WINDOW_ONE);
}
int32_t plane_fixed(double v, const FixedPointState& fp) {
  return saturate_to_int32(v * fp.fixed_one_double);
}
int32_t narrowed(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

ViewFixed fixed_view(const ImageCalc& ic) {
  const ImageDescription& d = ic.desc;
  const ImageState& s = ic.state;
  const FixedPointState& fp = ic.fixed;
  ViewFixed v;
  v.n = std::max<int>(d.julibrot_z_dots, 1);
  v.cx = narrowed((int64_t{plane_fixed(d.xmax, fp)} + plane_fixed(d.xmin, fp)) / 2);
  v.cy = narrowed((int64_t{plane_fixed(d.ymax, fp)} + plane_fixed(d.ymin, fp)) / 2);
  v.c_start_x = plane_fixed(d.julibrot_mx_min, fp);
  v.c_start_y = plane_fixed(d.julibrot_my_min, fp);
  v.dmx = narrowed((int64_t{plane_fixed(d.julibrot_mx_max, fp)} - v.c_start_x) / v.n);
  v.dmy = narrowed((int64_t{plane_fixed(d.julibrot_my_max, fp)} - v.c_start_y) / v.n);
  const double width = d.julibrot_width, height = d.julibrot_height;
  v.scale_x = saturate_to_int32((d.xmin - d.xmax) * fp.fixed_one_double / width);
  v.scale_y = saturate_to_int32((d.ymax - d.ymin) * fp.fixed_one_double / height);
  v.dx = window_fixed(width / std::max<int>(s.x_dots, 1));
  v.dy = window_fixed(height / std::max<int>(s.y_dots, 1));
  v.width = window_fixed(width);
  v.depth = window_fixed(d.julibrot_depth);
  v.plane = narrowed(int64_t{window_fixed(d.julibrot_origin)} - v.depth / 2);
  v.dist = window_fixed(d.julibrot_dist);
  if (d.julibrot_mode != 0) {
    const int32_t eyes = window_fixed(d.julibrot_eyes);
    v.left_eye = -(eyes / 2);
    v.right_eye = eyes / 2;
  }
  return v;
}

// A 16.16 window value moved to the image's fraction bits (wrapping as the shift does).
int32_t to_plane_bits(int32_t v, const FixedPointState& fp) {
  const int shift = fp.fixed_shift - 16;
  if (shift >= 0) return static_cast<int32_t>(static_cast<uint32_t>(v) << shift);
  return v >> -shift;
}

// A ray: z at the first depth step and its step per depth step.
template <typename T>
struct Ray {
  T jx, jy, djx, djy;
};

Ray<double> float_ray(const View& v, double ex, double ey, double x, double y) {
  Ray<double> r;
  r.jx = v.cx + ((ex - x) * v.plane / v.dist - x) * v.scale_x;
  r.djx = (v.depth / v.dist) * (ex - x) / v.n * v.scale_x;
  r.jy = v.cy + ((ey - y) * v.plane / v.dist - y) * v.scale_y;
  r.djy = (v.depth / v.dist) * (ey - y) / v.n * v.scale_y;
  return r;
}

Ray<int32_t> fixed_ray(const ViewFixed& v, int32_t ex, int32_t ey, int32_t x, int32_t y, Arith& m) {
  const FixedPointState& fp = m.fixed;
  const int shift = fp.fixed_shift;
  const int32_t depth_ratio = m.div(v.depth, v.dist, 16);
  auto axis = [&](int32_t e, int32_t w, int32_t centre, int32_t scale, int32_t& j, int32_t& dj) {
    const int32_t ew = fixed_sub(e, w);
    const int32_t a = fixed_sub(m.div(m.mul(ew, v.plane, 16), v.dist, 16), w);
    j = fixed_add(centre, m.mul(to_plane_bits(a, fp), scale, shift));
    dj = m.mul(to_plane_bits(m.mul(depth_ratio, ew, 16), fp), scale, shift) / v.n;
  };
  Ray<int32_t> r;
  axis(ex, x, v.cx, v.scale_x, r.jx, r.djx);
  axis(ey, y, v.cy, v.scale_y, r.jy, r.djy);
  return r;
}

// The eye of a pixel: the left one in modes 0 and 1, the right one in mode 2, and in the
// glasses mode the left one where row + column is odd and the right one where it is even.
bool uses_left_eye(int mode, int col, int row) {
  if (mode == MODE_GLASSES) return ((row + col) & 1) != 0;
  return mode != 2;
}

int hit_colour(int mode, int col, int row, int depth_step, int n) {
  if (mode != MODE_GLASSES) return 254 * depth_step / n + 1;
  const int v = 128 * depth_step / n;
  if (((row + col) & 1) != 0) return 127 - v;
  return BRIGHTNESS_OFFSET - std::clamp(v, 1, 127) + 127;
}

// The orbit values of one depth step for the orbit type's step: z, the constant, and the
// four-component types' constant and further components (the current c stands for the latter,
// the constant is p1 to p4).
void start_orbit_float(const ImageCalc& ic, OrbitState& o, double jx, double jy, ComplexD c) {
  o.orbit_old = {jx, jy};
  o.c = c;
  o.temp_z = o.orbit_old;
  o.hyper_zw = c;
  for (int i = 0; i < 4; ++i) o.hyper_c[i] = ic.desc.params[i];
  o.temp_sqr_x = jx * jx;
  o.temp_sqr_y = jy * jy;
}

// Iterates the orbit type's step: true when the orbit never escaped.
bool stays_inside(const ImageCalc& ic, PixelWorker& wk) {
  const OrbitStepFn step = ic.hooks.orbit_step;
  for (int32_t i = 0; i < ic.desc.max_iter; ++i) {
    if (step(ic, wk) != 0 || wk.math.overflowed()) return false;
  }
  return true;
}

// Traces one pixel; -1 when the calculation must stop, else whether a line of sight met an
// inside point (1, with its colour in `colour`) or not (0).
int trace_float(const ImageCalc& ic, PixelWorker& wk, const View& v, int col, int row, double x,
                double y, int16_t& colour) {
  ScanState& ss = wk.scan;
  if (poll_stop(ss)) return -1;
  const int mode = ic.desc.julibrot_mode;
  const double ex = uses_left_eye(mode, col, row) ? v.left_eye : v.right_eye;
  Ray<double> r = float_ray(v, ex, 0, x, y);
  ComplexD c{v.c_start_x, v.c_start_y};
  OrbitState& o = wk.orbit;
  o.escape_limit = ic.state.escape_limit;
  o.max_iter = ic.desc.max_iter;
  for (int n = 0; n < v.n; ++n) {
    if (stop_requested(ss)) return -1;
    start_orbit_float(ic, o, r.jx, r.jy, c);
    wk.math.clear_overflow();
    if (stays_inside(ic, wk)) {
      colour = static_cast<int16_t>(hit_colour(mode, col, row, n, v.n));
      return 1;
    }
    c = {c.x + v.dmx, c.y + v.dmy};
    r.jx += r.djx;
    r.jy += r.djy;
  }
  return 0;
}

int trace_fixed(const ImageCalc& ic, PixelWorker& wk, const ViewFixed& v, int col, int row,
                int32_t x, int32_t y, int16_t& colour) {
  ScanState& ss = wk.scan;
  if (poll_stop(ss)) return -1;
  const int mode = ic.desc.julibrot_mode;
  Arith& m = wk.math;
  const int32_t ex = uses_left_eye(mode, col, row) ? v.left_eye : v.right_eye;
  Ray<int32_t> r = fixed_ray(v, ex, 0, x, y, m);
  ComplexL c{v.c_start_x, v.c_start_y};
  OrbitState& o = wk.orbit;
  o.max_iter = ic.desc.max_iter;
  for (int n = 0; n < v.n; ++n) {
    if (stop_requested(ss)) return -1;
    o.orbit_old_fixed = {r.jx, r.jy};
    o.c_fixed = c;
    o.temp_z_fixed = o.orbit_old_fixed;
    m.clear_overflow();
    o.temp_sqr_x_fixed = m.mul(r.jx, r.jx);
    o.temp_sqr_y_fixed = m.mul(r.jy, r.jy);
    if (!m.overflowed() && stays_inside(ic, wk)) {
      colour = static_cast<int16_t>(hit_colour(mode, col, row, n, v.n));
      return 1;
    }
    c = {fixed_add(c.x, v.dmx), fixed_add(c.y, v.dmy)};
    r.jx = fixed_add(r.jx, r.djx);
    r.jy = fixed_add(r.jy, r.djy);
  }
  return 0;
}

// A pair of rows as traced: the colours met along the row from the middle of the image (column k
// of the upper row and its partner, column x_dots - 1 - k of the lower row), NOT_MET where the
// line of sight met nothing; whether any met; the pixels traced.
constexpr int16_t NOT_MET = -1;
struct TracedPair {
  std::vector<int16_t> upper, lower;
  bool hit = false;
  int32_t traced = 0;
};

// Rows are drawn in pairs from the middle outwards, each pixel with its point-symmetric
// partner traced from the opposite window point. After the first pair, a pair without any
// inside point ends the image. The pairs are independent, so they are traced as pieces of work
// on the calculation's threads, each into a record of its own, and drawn on the calling thread
// in order as they become ready, up to the pair that ends the image: what is drawn and counted
// does not depend on the thread count. Pairs found to lie past the end are not traced.
template <typename T, typename Trace>
int draw_pairs(const ImageCalc& ic, PixelWorker& wk, T start_x, T step_x, T step_y, Trace trace) {
  ScanState& ss = wk.scan;
  const int x_dots = ic.state.x_dots, y_dots = ic.state.y_dots;
  const int pairs = std::max(y_dots / 2, 0);
  const size_t width = static_cast<size_t>(std::max(x_dots, 0));
  // The window y of each pair, summed step by step from the middle.
  std::vector<T> ys(static_cast<size_t>(pairs));
  T y{};
  for (T& v : ys) {
    v = y;
    y = y - step_y;
  }
  std::vector<TracedPair> traced(static_cast<size_t>(pairs));
  std::vector<std::atomic<bool>> finished(static_cast<size_t>(pairs));
  std::atomic<int> last{pairs - 1};  // the last pair to draw
  int drawn = 0;                     // the pairs drawn so far

  const PieceJob job = [&](int piece, PixelWorker& w) {
    if (piece > last.load()) return false;  // past the end: nothing to trace
    const size_t i = static_cast<size_t>(piece);
    TracedPair& p = traced[i];
    const int r = y_dots / 2 - 1 - piece;
    p.upper.assign(width, NOT_MET);
    p.lower.assign(width, NOT_MET);
    T x = start_x;
    for (int k = 0; k < x_dots; ++k) {
      const size_t ks = static_cast<size_t>(k);
      const int a = trace(w, k, r, x, ys[i], p.upper[ks]);
      const int b = trace(w, x_dots - 1 - k, y_dots - 1 - r, T{} - x, T{} - ys[i], p.lower[ks]);
      if (a < 0 || b < 0) return false;
      p.traced += 2;
      p.hit = p.hit || a > 0 || b > 0;
      x = x + step_x;
    }
    if (!p.hit && ys[i] != T{}) {
      int end = last.load();
      while (piece < end && !last.compare_exchange_weak(end, piece)) {
      }
    }
    finished[i].store(true);
    return true;
  };
  // Draws the pairs that are ready, in order.
  auto draw_ready = [&] {
    while (drawn < pairs && drawn <= last.load() && finished[static_cast<size_t>(drawn)].load()) {
      TracedPair& p = traced[static_cast<size_t>(drawn)];
      const int r = y_dots / 2 - 1 - drawn;
      for (int k = 0; k < x_dots; ++k) {
        const size_t ks = static_cast<size_t>(k);
        if (p.upper[ks] != NOT_MET) ss.plot_pixel(ic, ss, k, r, p.upper[ks]);
        if (p.lower[ks] != NOT_MET)
          ss.plot_pixel(ic, ss, x_dots - 1 - k, y_dots - 1 - r, p.lower[ks]);
      }
      wk.pixels_computed += p.traced;
      p = TracedPair{};
      ++drawn;
    }
  };
  run_work_pieces(wk, pairs, job, [&](int) { draw_ready(); });
  draw_ready();
  // Every pair up to the last was drawn, or a stop cut one short.
  return drawn > last.load() ? 0 : -1;
}

// Wrapping sums for the fixed-point window coordinates.
struct Wrapped {
  int32_t v = 0;
  Wrapped operator+(Wrapped o) const { return {fixed_add(v, o.v)}; }
  Wrapped operator-(Wrapped o) const { return {fixed_sub(v, o.v)}; }
  bool operator!=(Wrapped o) const { return v != o.v; }
};

// The map files the set-up loads: the red-blue one for the glasses, else the alternative one
// unless the image's own palette is being kept. A map that cannot be loaded refuses the image.
bool prepare_palette(const ImageCalc& ic, ScanState& ss) {
  const bool glasses = ic.desc.julibrot_mode == MODE_GLASSES;
  const bool kept = ss.palette_saved != nullptr && *ss.palette_saved;
  if (glasses && ss.palette_saved != nullptr) *ss.palette_saved = false;
  if (!glasses && kept) return true;
  const auto load = program_settings().services.load_map_file;
  if (load == nullptr || ss.screen == nullptr) return true;
  Palette p = ss.screen->palette();
  if (load(glasses ? "glasses1" : "altern", p) != 0) return false;
  ss.screen->load_palette(p);
  return true;
}

int draw_julibrot_image(const ImageCalc& ic, PixelWorker& wk) {
  ScanState& ss = wk.scan;
  if (!prepare_palette(ic, ss)) {
    ss.scan_refused = true;
    return 0;
  }
  wk.math.fixed = ic.fixed;
  const bool fixed =
      ic.state.integer_math != 0 && engine_type(ic.desc.julibrot_orbit_type).fixed_point != 0;
  if (!fixed) {
    const View v = float_view(ic);
    return draw_pairs<double>(
        ic, wk, -v.width / 2, v.dx, v.dy,
        [&](PixelWorker& w, int col, int row, double x, double y, int16_t& colour) {
          return trace_float(ic, w, v, col, row, x, y, colour);
        });
  }
  const ViewFixed v = fixed_view(ic);
  return draw_pairs<Wrapped>(
      ic, wk, Wrapped{-(v.width / 2)}, Wrapped{v.dx}, Wrapped{v.dy},
      [&](PixelWorker& w, int col, int row, Wrapped x, Wrapped y, int16_t& colour) {
        return trace_fixed(ic, w, v, col, row, x.v, y.v, colour);
      });
}

// The window point of a pixel as the drawing reaches it: the upper half directly, the lower
// half as the partner of its point-symmetric pixel.
void window_point(const ImageCalc& ic, int col, int row, int& k, int& r, bool& mirrored) {
  const int x_dots = ic.state.x_dots, y_dots = ic.state.y_dots;
  mirrored = row > y_dots / 2 - 1;
  k = mirrored ? x_dots - 1 - col : col;
  r = mirrored ? y_dots - 1 - row : row;
}

// The ray set-up of the worker's pixel: z and c of its first depth step.
int julibrot_ray_start(const ImageCalc& ic, PixelWorker& wk) {
  int k, r;
  bool mirrored;
  const int col = wk.pixel.col, row = wk.pixel.row;
  window_point(ic, col, row, k, r, mirrored);
  const int half = ic.state.y_dots / 2 - 1;
  const bool left = uses_left_eye(ic.desc.julibrot_mode, col, row);
  const View v = float_view(ic);
  double x = -v.width / 2 + k * v.dx, y = -(half - r) * v.dy;
  if (mirrored) x = -x, y = -y;
  const Ray<double> ray = float_ray(v, left ? v.left_eye : v.right_eye, 0, x, y);
  start_orbit_float(ic, wk.orbit, ray.jx, ray.jy, {v.c_start_x, v.c_start_y});
  return 0;
}

int julibrot_ray_start_fixed(const ImageCalc& ic, PixelWorker& wk) {
  int k, r;
  bool mirrored;
  const int col = wk.pixel.col, row = wk.pixel.row;
  window_point(ic, col, row, k, r, mirrored);
  const int half = ic.state.y_dots / 2 - 1;
  const bool left = uses_left_eye(ic.desc.julibrot_mode, col, row);
  const ViewFixed v = fixed_view(ic);
  Arith& m = wk.math;
  int32_t x = narrowed(-(int64_t{v.width} / 2) + int64_t{k} * v.dx);
  int32_t y = narrowed(-int64_t{half - r} * v.dy);
  if (mirrored) x = fixed_negate(x), y = fixed_negate(y);
  const Ray<int32_t> ray = fixed_ray(v, left ? v.left_eye : v.right_eye, 0, x, y, m);
  OrbitState& o = wk.orbit;
  o.orbit_old_fixed = {ray.jx, ray.jy};
  o.c_fixed = {v.c_start_x, v.c_start_y};
  o.temp_z_fixed = o.orbit_old_fixed;
  o.temp_sqr_x_fixed = m.mul(ray.jx, ray.jx);
  o.temp_sqr_y_fixed = m.mul(ray.jy, ray.jy);
  return 0;
}

bool julibrot_orbit_ok(int type) {
  return valid_type(type) && (engine_type(type).flags & FLAG_JULIBROT_OK) != 0;
}

// The fixed-point escape limit of the scale in use; a limit that is not positive is none.
int32_t escape_limit_fixed(double limit, const FixedPointState& fp) {
  const double scaled = limit * fp.fixed_one_double;
  if (!(scaled > 0)) return INT32_MAX;
  return saturate_to_int32(scaled);
}

// The orbit type's own constants (parameters, limits, functions), taken from its set-up with
// the hooks it would choose put back afterwards; then the step the drawing iterates.
void prepare_orbit_type(ImageCalc& ic, int orbit_type) {
  const FractalTypeSpec& inner = engine_type(orbit_type);
  const TypeHooks kept = ic.hooks;
  ic.hooks.orbit_step = inner.orbit_step;
  if (inner.per_image_setup != nullptr) inner.per_image_setup(ic);
  ic.hooks = kept;
  ic.hooks.orbit_step = inner.orbit_step;
  const ImageDescription& d = ic.desc;
  OrbitConstants& k = ic.constants;
  const bool fixed_power = orbit_type == TYPE_JULZPOWER;
  if (!fixed_power && orbit_type != TYPE_JULZPOWER_FP) return;
  k.int_exponent = saturate_to_int16(d.params[2]);
  if (fixed_power && k.int_exponent < 1) k.int_exponent = 1;
  const bool integer_step = d.params[3] == 0 && run_settings.debug_flag != DEBUG_COMPLEX_ZPOWER &&
                            d.params[2] == k.int_exponent;
  if (integer_step)
    ic.hooks.orbit_step = fixed_power ? zpower_step_fixed : zpower_step;
  else
    ic.hooks.orbit_step = fixed_power ? complex_zpower_step_fixed : complex_zpower_step;
}

int julibrot_image_setup(ImageCalc& ic) {
  ImageDescription& d = ic.desc;
  if (ic.state.num_colors < 256) {
    stop_message(0, "Sorry, but Julibrots require a 256-color video mode");
    return 0;
  }
  if (d.julibrot_z_dots < 1) {
    stop_message(0, "The julibrot needs at least one depth step (julibrot3d=" +
                        std::to_string(d.julibrot_z_dots) + ")");
    return 0;
  }
  const bool fixed_row = ic.state.integer_math != 0;
  if (!julibrot_orbit_ok(d.julibrot_orbit_type)) {
    const std::string name = valid_type(d.julibrot_orbit_type)
                                 ? std::string(engine_type(d.julibrot_orbit_type).name)
                                 : std::to_string(d.julibrot_orbit_type);
    stop_message(
        0, "The julibrot orbit type " + name + " is not one of the julibrot types; using julia");
    d.julibrot_orbit_type = fixed_row ? TYPE_JULIA : TYPE_JULIA_FP;
  }
  const FractalTypeSpec& inner = engine_type(d.julibrot_orbit_type);
  if (fixed_row) {
    if (inner.fixed_point == 0) stop_message(0, "Julibrot orbit type isinteger mismatch");
    if (inner.fixed_point > 1) {
      set_fixed_point_constants(ic.fixed, inner.fixed_point);
      ic.state.escape_limit_fixed = escape_limit_fixed(ic.state.escape_limit, ic.fixed);
    }
  }
  prepare_orbit_type(ic, d.julibrot_orbit_type);
  return 1;
}

}  // namespace

void install_julibrot_hooks(TypeTable& table) {
  for (int type : {TYPE_JULIBROT, TYPE_JULIBROT_FP}) {
    FractalTypeSpec& row = table.row(type);
    const bool fixed = type == TYPE_JULIBROT;
    row.per_pixel_init = fixed ? julibrot_ray_start_fixed : julibrot_ray_start;
    row.per_image_setup = julibrot_image_setup;
    row.pixel_routine = draw_julibrot_image;
  }
  table.add_threaded_routine(draw_julibrot_image);
}

}  // namespace kal
