// Image symmetry: the plot operations that mirror each computed pixel, the splitting of a
// region at an axis, and the choice among them for a type's symmetry code.
#include <cmath>
#include <numbers>

#include "core/fixed_point.h"
#include "core/image_calc.h"
#include "core/image_state.h"
#include "engine/calc.h"
#include "types/type_access.h"
#include "video/display.h"

namespace kal {

namespace {

// Mirror partners of a pixel in the current region, or -1 when the partner is not drawn.
int mirror_row(const ImageCalc& ic, ScanState& ss, int y) {
  int r = ss.yy_start + ss.yy_stop - y;
  return (r > ss.iy_stop && r < ic.state.y_dots) ? r : -1;
}
int mirror_col(const ImageCalc& ic, ScanState& ss, int x) {
  int c = ss.xx_start + ss.xx_stop - x;
  return c < ic.state.x_dots ? c : -1;
}

void put(ScanState& ss, int x, int y, int color) {
  ss.screen->write_pixel(x, y, color);
}

void plot_y_mirror(const ImageCalc& ic, ScanState& ss, int x, int y, int color) {
  put(ss, x, y, color);
  if (int c = mirror_col(ic, ss, x); c >= 0) put(ss, c, y, color);
}

void plot_four_way(const ImageCalc& ic, ScanState& ss, int x, int y, int color) {
  put(ss, x, y, color);
  int r = mirror_row(ic, ss, y), c = mirror_col(ic, ss, x);
  if (r >= 0) put(ss, x, r, color);
  if (c >= 0) put(ss, c, y, color);
  if (r >= 0 && c >= 0) put(ss, c, r, color);
}

// Basin colours: the roots of the Newton types are numbered around the circle, so the mirror
// image of basin k is another basin; striped basins are offset by 8.
int basin_stripe(const ImageState& s, int color) {
  return (s.basin_striped && color > 8) ? 8 : 0;
}

int basin_x_mirror_color(const ImageState& st, int color) {
  int d = st.basin_count, s = basin_stripe(st, color);
  return (d + s - color + 1) % d + s + 1;
}

void plot_x_basin(const ImageCalc& ic, ScanState& ss, int x, int y, int color) {
  put(ss, x, y, color);
  if (int r = mirror_row(ic, ss, y); r >= 0) put(ss, x, r, basin_x_mirror_color(ic.state, color));
}

void plot_four_way_basin(const ImageCalc& ic, ScanState& ss, int x, int y, int color) {
  put(ss, x, y, color);
  int r = mirror_row(ic, ss, y), c = mirror_col(ic, ss, x);
  if (color == 0) {
    if (r >= 0) put(ss, x, r, 0);
    if (c >= 0) put(ss, c, y, 0);
    if (r >= 0 && c >= 0) put(ss, c, r, 0);
    return;
  }
  int d = ic.state.basin_count, s = basin_stripe(ic.state, color), k = color - s;
  int e = d / 2 - k;
  if (k >= d / 2 + 2) e += d;
  if (c >= 0) put(ss, c, y, s + e + 2);
  if (r >= 0) put(ss, x, r, s + (d - k + 1) % d + 1);
  if (r >= 0 && c >= 0) put(ss, c, r, s + (d - e - 1) % d + 1);
}

int pi_step(ScanState& ss) {
  return ss.pixel_pi > 0 ? ss.pixel_pi : 1;
}

void plot_pi(const ImageCalc&, ScanState& ss, int x, int y, int color) {
  for (int i = x; i <= ss.xx_stop; i += pi_step(ss)) put(ss, i, y, color);
}

void plot_pi_origin(const ImageCalc& ic, ScanState& ss, int x, int y, int color) {
  int r = mirror_row(ic, ss, y);
  for (int i = x; i <= ss.xx_stop; i += pi_step(ss)) {
    put(ss, i, y, color);
    int c = mirror_col(ic, ss, i);
    if (r >= 0 && c >= 0) put(ss, c, r, color);
  }
}

void plot_pi_four_way(const ImageCalc& ic, ScanState& ss, int x, int y, int color) {
  int r = mirror_row(ic, ss, y);
  int middle = (ss.xx_start + ss.xx_stop) / 2;
  for (int i = x; i <= middle; i += pi_step(ss)) {
    int c = mirror_col(ic, ss, i);
    put(ss, i, y, color);
    if (c >= 0) put(ss, c, y, color);
    if (r >= 0) put(ss, i, r, color);
    if (r >= 0 && c >= 0) put(ss, c, r, color);
  }
}

// An axis of the image: the row (or column) where it lies, and whether it lies between that
// row and the next; row -1 when the axis is not on the image or may not be used.
struct Axis {
  int at = -1;
  int between = 0;
};

int sign(double v) {
  return v < 0 ? -1 : (v > 0 ? 1 : 0);
}

// The axis lies where the plane value, running from `first` at index 0 to `last` at index
// size - 1, crosses 0.
Axis find_axis(double first, double last, int size, bool per_item) {
  Axis a;
  if (sign(first) == sign(last)) return a;
  double t = (-first / (last - first)) * (size - 1) + 0.25;
  a.at = saturate_to_int32(t);  // t lies on the image for finite corners; saturate anyway
  a.between = (t - a.at) >= 0.5 ? 1 : 0;
  if (!per_item && !(a.between && (a.at + 1) * 2 == size)) a.at = -1;
  return a;
}

enum class Along { Rows, Columns };

// Splits the current region at an axis (a row for x symmetry, a column for y symmetry); 0 when
// the symmetry is then in use. Rows or columns without a mirror partner become a region of
// their own, which gets its symmetry when it is worked on.
int split_at_axis(ScanState& ss, Axis axis, Along along) {
  const bool rows = along == Along::Rows;
  int& start = rows ? ss.yy_start : ss.xx_start;
  int& stop = rows ? ss.yy_stop : ss.xx_stop;
  int& scan_stop = rows ? ss.iy_stop : ss.ix_stop;
  const int used = rows ? SYM_X_USED : SYM_Y_USED;
  const int examined = rows ? SYM_X_EXAMINED : SYM_Y_EXAMINED;
  // The part from `first` to the end becomes a work item of its own.
  auto leave_for_later = [&](int first) {
    if (rows)
      add_work_item(ss, ss.xx_start, ss.xx_stop, ss.xx_start, first, ss.yy_stop, first,
                    ss.work_pass, 0);
    else
      add_work_item(ss, first, ss.xx_stop, first, ss.yy_start, ss.yy_stop, ss.yy_start,
                    ss.work_pass, 0);
  };

  if ((ss.work_sym & (examined | used)) == examined) return 1;
  if (ss.work_sym & used) {
    scan_stop = (start + stop) / 2;
    return 0;
  }
  ss.work_sym |= examined;
  const int a = axis.at;
  if (a <= start || a >= stop) return 1;
  const int m = 2 * a - start + axis.between;  // the mirror of the first row or column
  if (m <= stop) {
    if (m < stop) {
      if (ss.num_work_list >= MAX_WORK - 1) return 1;
      leave_for_later(m + 1);
      stop = m;
    }
    scan_stop = a;
    ss.work_sym |= used;
    return 0;
  }
  // The axis is past the middle: the first part has no partner; the strip around the axis
  // and its mirror image is left for later.
  if (ss.num_work_list >= MAX_WORK - 1) return 1;
  scan_stop = 2 * a - stop - (axis.between ? 0 : 1);
  leave_for_later(scan_stop + 1);
  stop = scan_stop;
  return 1;
}

int split_at_x_axis(ScanState& ss, Axis axis) {
  return split_at_axis(ss, axis, Along::Rows);
}
int split_at_y_axis(ScanState& ss, Axis axis) {
  return split_at_axis(ss, axis, Along::Columns);
}

// Types whose symmetry with zero parameters does not depend on p3 and p4.
bool p3_p4_exempt(int type) {
  static constexpr const char* EXEMPT[] = {
      "veldsmandel",     "veldsjulia",     "*veldsmandel",    "*veldsjulia",
      "manzpower",       "*manzpower",     "manzzpwr",        "manlam(fn||fn)",
      "*manlam(fn||fn)", "mandel(fn||fn)", "*mandel(fn||fn)",
  };
  for (const char* name : EXEMPT)
    if (type_named(type, name)) return true;
  return false;
}

bool params_zero(const ImageCalc& ic) {
  const ImageDescription& d = ic.desc;
  if (d.params[0] != 0 || d.params[1] != 0 || d.init_orbit_mode == 1) return false;
  return p3_p4_exempt(d.fractal_type) || (d.params[2] == 0 && d.params[3] == 0);
}

}  // namespace

void plot_x_mirror(const ImageCalc& ic, ScanState& ss, int x, int y, int color) {
  put(ss, x, y, color);
  if (int r = mirror_row(ic, ss, y); r >= 0) put(ss, x, r, color);
}

void plot_origin(const ImageCalc& ic, ScanState& ss, int x, int y, int color) {
  put(ss, x, y, color);
  int r = mirror_row(ic, ss, y), c = mirror_col(ic, ss, x);
  if (r >= 0 && c >= 0) put(ss, c, r, color);
}

void plot_plain(const ImageCalc&, ScanState& ss, int x, int y, int color) {
  put(ss, x, y, color);
}
void plot_nothing(const ImageCalc&, ScanState&, int, int, int) {}

void set_symmetry(const ImageCalc& ic, ScanState& ss, int sym_code, bool per_item) {
  ImageDescription& d = ic.desc;
  const ImageState& s = ic.state;
  ss.plot_pixel = plot_plain;
  ss.plots_nothing = false;
  if (s.scan_mode_active == 's') return;
  if (d.symmetry_override == 1000) d.symmetry_override = static_cast<int16_t>(sym_code);
  bool overridden = d.symmetry_override < NO_SYMMETRY_OVERRIDE;
  if (sym_code == NOPLOT && !overridden) {
    ss.plot_pixel = plot_nothing;
    ss.plots_nothing = true;
    return;
  }
  bool rotated = d.x3rd != d.xmin || d.y3rd != d.ymin;
  bool inverted = d.invert != 0;
  if ((s.bf_math && rotated) || d.pot_16bit || (inverted && d.inversion[2] != 0) ||
      d.decomp[0] != 0 || rotated ||
      (sym_code != XAXIS && sym_code != XAXIS_NOPARM && inverted && d.inversion[1] != 0 &&
       !overridden))
    return;
  if (overridden) {
    sym_code = d.symmetry_override;
  } else if ((d.outside <= OUTSIDE_REAL && d.outside >= OUTSIDE_ATAN) ||
             d.bailout_test == BAILOUT_MANR || d.inside == INSIDE_FMOD) {
    return;
  }
  bool zero = params_zero(ic);
  Axis x_axis = find_axis(d.ymax, d.ymin, s.y_dots, per_item);
  Axis y_axis = find_axis(d.xmin, d.xmax, s.x_dots, per_item);
  bool basin = ic.state.basin_count > 0;

  switch (sym_code) {
    case XAXIS_NOREAL:
      if (d.params[0] != 0) return;
      break;
    case XAXIS_NOIMAG:
      if (d.params[1] != 0) return;
      break;
    case XAXIS_NOPARM:
    case YAXIS_NOPARM:
    case XYAXIS_NOPARM:
    case ORIGIN_NOPARM:
    case PI_SYM_NOPARM:
      if (!zero) return;
      sym_code = -sym_code;
      break;
    default:
      break;
  }
  if (sym_code == XAXIS_NOREAL || sym_code == XAXIS_NOIMAG) sym_code = XAXIS;

  if (sym_code == PI_SYM) {
    if (std::fabs(d.xmax - d.xmin) < std::numbers::pi / 4) return;
    if (inverted && !overridden) sym_code = ORIGIN;
  }
  switch (sym_code) {
    case XAXIS:
      if (split_at_x_axis(ss, x_axis) == 0) ss.plot_pixel = basin ? plot_x_basin : plot_x_mirror;
      break;
    case YAXIS:
      if (split_at_y_axis(ss, y_axis) == 0) ss.plot_pixel = plot_y_mirror;
      break;
    case XYAXIS: {
      bool xs = split_at_x_axis(ss, x_axis) == 0;
      bool ys = split_at_y_axis(ss, y_axis) == 0;
      if (xs && ys)
        ss.plot_pixel = basin ? plot_four_way_basin : plot_four_way;
      else if (xs)
        ss.plot_pixel = basin ? plot_x_basin : plot_x_mirror;
      else if (ys && !basin)
        ss.plot_pixel = plot_y_mirror;
      break;
    }
    case ORIGIN: {
      bool xs = split_at_x_axis(ss, x_axis) == 0;
      bool ys = split_at_y_axis(ss, y_axis) == 0;
      if (xs && ys) {
        ss.plot_pixel = plot_origin;
        ss.ix_stop = ss.xx_stop;
      }
      break;
    }
    case PI_SYM: {
      ss.pixel_pi = static_cast<int>(std::numbers::pi / std::fabs(d.xmax - d.xmin) * s.x_dots);
      if (ss.pixel_pi < 1) return;
      ss.plot_pixel = plot_pi;
      bool xs = split_at_x_axis(ss, x_axis) == 0;
      bool ys = split_at_y_axis(ss, y_axis) == 0;
      if (xs && ys) ss.plot_pixel = d.params[1] != 0 ? plot_pi_origin : plot_pi_four_way;
      ss.ix_stop = std::min(ss.xx_start + ss.pixel_pi - 1, ss.xx_stop);
      break;
    }
    default:
      break;
  }
}

void write_row_sym(const ImageCalc& ic, ScanState& ss, int row, int first, int last,
                   const uint8_t* pixels) {
  PlotFn p = ss.plot_pixel;
  if (p == plot_nothing) return;
  if (p == plot_plain || p == plot_x_mirror) {
    ss.screen->write_row(row, first, last, pixels);
    if (int r = mirror_row(ic, ss, row); p == plot_x_mirror && r >= 0)
      ss.screen->write_row(r, first, last, pixels);
    return;
  }
  // The other variants mirror columns as well: pixel by pixel through the plot operation.
  for (int x = first; x <= last; ++x) p(ic, ss, x, row, pixels[x - first]);
}

bool plot_row_sym(const ImageCalc& ic, ScanState& ss, int row, int first, int last,
                  const uint8_t* pixels) {
  if (ss.plot_pixel != plot_plain && ss.plot_pixel != plot_x_mirror) return false;
  if (last >= first) write_row_sym(ic, ss, row, first, last, pixels);
  return true;
}

}  // namespace kal
