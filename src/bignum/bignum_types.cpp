// The arbitrary-precision forms of the types that have them: *mandel and *julia iterate
// z^2 + c in BigNum, *manzpower and *julzpower z^w + c in BigFloat. The set-ups keep the
// image's constants in the context, each thread's orbit values live in its worker.
#include "bignum/bignum_types.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "bignum/arb_precision.h"
#include "bignum/bignum.h"
#include "bignum/perturbation.h"
#include "core/image_calc.h"
#include "core/pixel_worker.h"
#include "types/fractal_types.h"
#include "types/type_access.h"

namespace kal {

namespace {

using Words = std::vector<Limb>;

// The constants of one image.
struct ArbImage : ArbImageValues {
  BigLengths l;
  int16_t kind = ARB_FIXED;
  BailoutTest test = BAILOUT_MOD;
  int32_t limit = 4;
  bool exact_start = false;  // inside bof60/bof61: z starts at the parameter, counter at -1
  bool julia = false;
  int power = 2;  // the integer exponent of a z-power type that perturbation computes (else 0)
  // The colourings that follow the orbit read its doubles at every step; the others only read
  // the last value.
  bool publish_every_step = true;
  // BigNum forms.
  Words xmin, ymax, del_xx, del_yy, del_xx2, del_yy2, close_enough, cx, cy, p1, p2;
  // BigFloat forms.
  BigFloat fxmin, fymax, fdel_xx, fdel_yy, fdel_xx2, fdel_yy2, fclose, fcx, fcy, fp1, fp2;
  double exponent_re = 0, exponent_im = 0;
};

// The orbit of one thread's pixel.
struct ArbWorker : ArbWorkerValues {
  const ArbImage* image = nullptr;
  int bnlength = 0;
  Words zx, zy, nx, ny, sqx, sqy, cx, cy, prod, t, saved_x, saved_y, diff;
  BigFloat fzx, fzy, fnx, fny, fsqx, fsqy, fcx, fcy, fsaved_x, fsaved_y;

  explicit ArbWorker(const ArbImage& im) : image(&im), bnlength(im.l.bnlength) {
    const size_t n = static_cast<size_t>(im.l.bn_words());
    for (Words* w : {&zx, &zy, &nx, &ny, &sqx, &sqy, &cx, &cy, &t, &saved_x, &saved_y, &diff})
      w->assign(n, 0u);
    prod.assign(static_cast<size_t>(im.l.r_words()), 0u);
    for (BigFloat* f : {&fzx, &fzy, &fnx, &fny, &fsqx, &fsqy, &fcx, &fcy, &fsaved_x, &fsaved_y})
      *f = BigFloat(im.l);
  }
};

const ArbImage& image_of(const ImageCalc& ic) {
  return static_cast<const ArbImage&>(*ic.arb);
}

ArbWorker& worker_of(const ImageCalc& ic, PixelWorker& wk) {
  const ArbImage& im = image_of(ic);
  auto* w = dynamic_cast<ArbWorker*>(wk.arb.get());
  if (w == nullptr || w->image != &im || w->bnlength != im.l.bnlength) {
    wk.arb = std::make_unique<ArbWorker>(im);
    w = static_cast<ArbWorker*>(wk.arb.get());
  }
  return *w;
}

Words to_words(const BigFloat& f, const BigLengths& l) {
  Words w(static_cast<size_t>(l.bn_words()));
  bf_to_bn(w.data(), f, l);
  return w;
}

int32_t limit_of(double escape_limit) {
  if (!(escape_limit < 2147483647.0)) return INT32_MAX;
  if (!(escape_limit > -2147483648.0)) return INT32_MIN;
  return static_cast<int32_t>(escape_limit);
}

// The parts of the set-up both arithmetics share; false when the view is missing.
bool prepare_image_values(ImageCalc& ic, ArbImage& im) {
  ImageDescription& d = ic.desc;
  if (!arb_view_valid(d.arb_view)) enter_arbitrary_precision(d, ic.state.x_dots, ic.state.y_dots);
  im.l = arb_lengths(d);
  if (im.l.bnlength == 0) return false;
  im.test = d.bailout_test;
  im.limit = limit_of(ic.state.escape_limit);
  im.exact_start = d.inside == INSIDE_BOF60 || d.inside == INSIDE_BOF61;
  im.publish_every_step = d.inside < 0 || ic.state.potential_active || d.finite_attractor != 0 ||
                          ic.state.dist_est_active != 0;
  // The steps in BigFloat: (xmax - x3rd) / (x_dots - 1) and so on.
  const BigLengths& l = im.l;
  const BigFloat xmin = arb_value(d, ARB_XMIN), xmax = arb_value(d, ARB_XMAX);
  const BigFloat ymin = arb_value(d, ARB_YMIN), ymax = arb_value(d, ARB_YMAX);
  const BigFloat x3rd = arb_value(d, ARB_X3RD), y3rd = arb_value(d, ARB_Y3RD);
  const uint16_t wide = static_cast<uint16_t>(std::clamp(ic.state.x_dots - 1, 1, 65535));
  const uint16_t high = static_cast<uint16_t>(std::clamp(ic.state.y_dots - 1, 1, 65535));
  BigFloat t(l);
  im.fxmin = xmin;
  im.fymax = ymax;
  bf_sub(t, xmax, x3rd);
  im.fdel_xx = BigFloat(l);
  bf_div_int(im.fdel_xx, t, wide);
  bf_sub(t, ymax, y3rd);
  im.fdel_yy = BigFloat(l);
  bf_div_int(im.fdel_yy, t, high);
  bf_sub(t, x3rd, xmin);
  im.fdel_xx2 = BigFloat(l);
  bf_div_int(im.fdel_xx2, t, high);
  bf_sub(t, y3rd, ymin);
  im.fdel_yy2 = BigFloat(l);
  bf_div_int(im.fdel_yy2, t, wide);
  im.fp1 = arb_value(d, ARB_PARAM0);
  im.fp2 = arb_value(d, ARB_PARAM0 + 1);
  // The closeness of periodicity checking: the pixel size halved |periodicity| times.
  BigFloat a(l), b(l), mx(l), my(l);
  bf_abs(a, im.fdel_xx);
  bf_abs(b, im.fdel_xx2);
  mx = bf_cmp(a, b) >= 0 ? a : b;
  bf_abs(a, im.fdel_yy);
  bf_abs(b, im.fdel_yy2);
  my = bf_cmp(a, b) >= 0 ? a : b;
  im.fclose = bf_cmp(mx, my) <= 0 ? mx : my;
  const int halvings = std::min(std::abs(int{ic.state.periodicity_active}), 8 * l.bflength);
  for (int i = 0; i < halvings; ++i) bf_half(im.fclose, im.fclose);
  return true;
}

// A pixel's offsets from the top-left corner, col del_xx + row del_xx2 and row del_yy + col
// del_yy2, from the steps in BigFloat (t: scratch).
void plane_offsets(const ArbImage& im, uint16_t col, uint16_t row, BigFloat& ox, BigFloat& oy,
                   BigFloat& t) {
  bf_mul_int(ox, im.fdel_xx, col);
  bf_mul_int(t, im.fdel_xx2, row);
  bf_add(ox, ox, t);
  bf_mul_int(oy, im.fdel_yy, row);
  bf_mul_int(t, im.fdel_yy2, col);
  bf_add(oy, oy, t);
}

// The plane point of a pixel as BigNums: xmin + the x offset, ymax - the y offset, formed in
// BigFloat from the steps in BigFloat, whose digits follow the steps' size, and rounded to the
// BigNum once: the BigNum steps keep only the digits above the view's last place, and a
// multiple of one would carry its rounding that many times. (a, b, t: scratch)
void bn_plane_point(const ArbImage& im, uint16_t col, uint16_t row, Limb* x, Limb* y, BigFloat& a,
                    BigFloat& b, BigFloat& t) {
  plane_offsets(im, col, row, a, b, t);
  bf_add(a, a, im.fxmin);
  bf_sub(b, im.fymax, b);
  bf_to_bn(x, a, im.l);
  bf_to_bn(y, b, im.l);
}

// The plane point of the worker's pixel (the BigNum forms leave the worker's BigFloats unused,
// and the BigFloat forms set fnx after the start: both serve as scratch).
void bn_pixel_point(const ArbImage& im, ArbWorker& w, const PixelWorker& wk, Limb* x, Limb* y) {
  bn_plane_point(im, static_cast<uint16_t>(wk.pixel.col), static_cast<uint16_t>(wk.pixel.row), x, y,
                 w.fnx, w.fny, w.fsqx);
}

void bf_pixel_point(const ArbImage& im, ArbWorker& w, const PixelWorker& wk, BigFloat& x,
                    BigFloat& y) {
  plane_offsets(im, static_cast<uint16_t>(wk.pixel.col), static_cast<uint16_t>(wk.pixel.row), x, y,
                w.fnx);
  bf_add(x, x, im.fxmin);
  bf_sub(y, im.fymax, y);
}

// The BigNum square of a, as a BigNum (the product's view at shiftfactor).
void bn_square_view(const BigLengths& l, ArbWorker& w, Limb* r, const Limb* a) {
  bn_square(w.prod.data(), a, l.bn_words(), l.r_words());
  bn_product_view(r, w.prod.data(), l.shiftfactor, l.bn_words());
}

// The integer part of a BigNum measure, its integer bytes read unsigned.
int32_t measure_int(const Limb* a, const BigLengths& l) {
  const int ones = l.bnlength - l.intlength;
  uint32_t u = 0;
  for (int k = 0; k < l.intlength && k < 4; ++k) u |= uint32_t{bn_byte(a, ones + k)} << (8 * k);
  return static_cast<int32_t>(u);
}

// The orbit value as doubles for the colourings, the orbit display and the potential.
void publish_orbit(PixelWorker& wk, long double x, long double y) {
  OrbitState& o = wk.orbit;
  o.orbit_new = {static_cast<double>(x), static_cast<double>(y)};
  o.temp_sqr_x = o.orbit_new.x * o.orbit_new.x;
  o.temp_sqr_y = o.orbit_new.y * o.orbit_new.y;
  o.magnitude = o.temp_sqr_x + o.temp_sqr_y;
}

// The escape test on the new value; copies it into z when the orbit goes on.
int bn_escape_test(const ArbImage& im, ArbWorker& w, PixelWorker& wk) {
  const BigLengths& l = im.l;
  const int n = l.bn_words();
  bn_square_view(l, w, w.sqx.data(), w.nx.data());
  bn_square_view(l, w, w.sqy.data(), w.ny.data());
  const bool publish = im.publish_every_step || wk.scan.orbit_display;
  if (publish) publish_orbit(wk, bn_to_ld(w.nx.data(), l), bn_to_ld(w.ny.data(), l));
  bool escaped = false;
  const int32_t limit = im.limit;
  switch (im.test) {
    case BAILOUT_MOD:
      bn_add(w.t.data(), w.sqx.data(), w.sqy.data(), n);
      escaped = measure_int(w.t.data(), l) >= limit;
      break;
    case BAILOUT_REAL:
      escaped = measure_int(w.sqx.data(), l) >= limit;
      break;
    case BAILOUT_IMAG:
      escaped = measure_int(w.sqy.data(), l) >= limit;
      break;
    case BAILOUT_OR:
      escaped = measure_int(w.sqx.data(), l) >= limit || measure_int(w.sqy.data(), l) >= limit;
      break;
    case BAILOUT_AND:
      escaped = measure_int(w.sqx.data(), l) >= limit && measure_int(w.sqy.data(), l) >= limit;
      break;
    case BAILOUT_MANH:
    case BAILOUT_MANR:
      if (im.test == BAILOUT_MANH) {
        bn_abs(w.t.data(), w.nx.data(), n);
        bn_abs(w.diff.data(), w.ny.data(), n);
        bn_add(w.t.data(), w.t.data(), w.diff.data(), n);
      } else {
        bn_add(w.t.data(), w.nx.data(), w.ny.data(), n);
      }
      bn_square_view(l, w, w.diff.data(), w.t.data());
      escaped = measure_int(w.diff.data(), l) >= limit;
      break;
  }
  if (escaped) {
    if (!publish) publish_orbit(wk, bn_to_ld(w.nx.data(), l), bn_to_ld(w.ny.data(), l));
    return 1;
  }
  w.zx.swap(w.nx);
  w.zy.swap(w.ny);
  return 0;
}

int bf_escape_test(const ArbImage& im, ArbWorker& w, PixelWorker& wk) {
  const BigLengths& l = im.l;
  bf_square(w.fsqx, w.fnx, l);
  bf_square(w.fsqy, w.fny, l);
  publish_orbit(wk, bf_to_ld(w.fnx), bf_to_ld(w.fny));
  const int32_t limit = im.limit;
  BigFloat t(l);
  bool escaped = false;
  switch (im.test) {
    case BAILOUT_MOD:
      bf_add(t, w.fsqx, w.fsqy);
      escaped = bf_to_int(t) >= limit;
      break;
    case BAILOUT_REAL:
      escaped = bf_to_int(w.fsqx) >= limit;
      break;
    case BAILOUT_IMAG:
      escaped = bf_to_int(w.fsqy) >= limit;
      break;
    case BAILOUT_OR:
      escaped = bf_to_int(w.fsqx) >= limit || bf_to_int(w.fsqy) >= limit;
      break;
    case BAILOUT_AND:
      escaped = bf_to_int(w.fsqx) >= limit && bf_to_int(w.fsqy) >= limit;
      break;
    case BAILOUT_MANH:
    case BAILOUT_MANR: {
      if (im.test == BAILOUT_MANH) {
        BigFloat ay(l);
        bf_abs(t, w.fnx);
        bf_abs(ay, w.fny);
        bf_add(t, t, ay);
      } else {
        bf_add(t, w.fnx, w.fny);
      }
      bf_square(t, t, l);
      escaped = bf_to_int(t) >= limit;
      break;
    }
  }
  if (escaped) return 1;
  std::swap(w.fzx, w.fnx);
  std::swap(w.fzy, w.fny);
  return 0;
}

// Periodicity in the orbit's own arithmetic.
void bn_save_orbit(const ImageCalc& ic, PixelWorker& wk) {
  ArbWorker& w = worker_of(ic, wk);
  const ArbImage& im = image_of(ic);
  if (im.kind == ARB_FIXED) {
    // The orbit value the step left in z is the new one (the test copied it).
    w.saved_x = w.zx;
    w.saved_y = w.zy;
  } else {
    w.fsaved_x = w.fzx;
    w.fsaved_y = w.fzy;
  }
}

bool bn_orbit_returned(const ImageCalc& ic, PixelWorker& wk) {
  ArbWorker& w = worker_of(ic, wk);
  const ArbImage& im = image_of(ic);
  if (im.kind == ARB_FIXED) {
    const int n = im.l.bn_words();
    auto near = [&](const Words& a, const Words& b) {
      bn_sub(w.diff.data(), a.data(), b.data(), n);
      bn_abs(w.diff.data(), w.diff.data(), n);
      return bn_cmp(w.diff.data(), im.close_enough.data(), n) < 0;
    };
    return near(w.saved_x, w.zx) && near(w.saved_y, w.zy);
  }
  BigFloat t(im.l);
  auto near = [&](const BigFloat& a, const BigFloat& b) {
    bf_sub(t, a, b);
    bf_abs(t, t);
    return bf_cmp(t, im.fclose) < 0;
  };
  return near(w.fsaved_x, w.fzx) && near(w.fsaved_y, w.fzy);
}

void install_periodicity(ImageCalc& ic) {
  ic.hooks.arb_save_orbit = bn_save_orbit;
  ic.hooks.arb_orbit_returned = bn_orbit_returned;
}

// ---- the BigNum types ------------------------------------------------------------------------

// The Mandelbrot set by perturbation where the orbit is the plain z^2 + c from z = c, and the
// Julia sets of z^2 + c: the reference is a pixel of the image, computed like every pixel
// point.
bool use_perturbation(const ImageCalc& ic, const ArbImage& im) {
  // The bailout's margin is computed in the BigNum's integer range.
  return ic.desc.perturbation != 0 && !im.exact_start && im.limit >= 1 && im.limit <= 100 &&
         (im.julia || (!bn_is_nonzero(im.p1.data(), im.l.bn_words()) &&
                       !bn_is_nonzero(im.p2.data(), im.l.bn_words())));
}

// The debug value that turns the merged steps of perturbation off (every step computed).
constexpr int16_t DEBUG_NO_MERGED_STEPS = 3300;

// The reference is a pixel of the image: the centre, or where the centre's orbit escapes
// before the iteration limit, the pixel of a coarse grid whose orbit lasts longest. Pixels
// that outlive their reference are rebased onto the reference's start, which keeps their
// precision only while their values stay small; a reference inside the set (when the view
// has such a pixel) leaves nothing to outlive, and a longer reference leaves longer runs of
// merged steps. The reference of the last set-up is kept while the view is the same: the
// set-up runs for every piece of a calculation and again when it resumes. A long reference
// polls the calculation; one that was stopped is not kept.
void set_up_perturbation(ImageCalc& ic, const ArbImage& im) {
  const BigLengths& l = im.l;
  const int n = l.bn_words();
  const ImageDescription& d = ic.desc;
  const int cols = std::clamp<int>(ic.state.x_dots, 1, 65535);
  const int rows = std::clamp<int>(ic.state.y_dots, 1, 65535);
  PerturbationKey key;
  key.view = d.arb_view;
  key.max_iter = d.max_iter;
  key.limit = im.limit;
  key.length = l.bnlength;
  key.cols = cols;
  key.rows = rows;
  key.test = im.test;
  key.julia = im.julia;
  key.power = im.power;
  // Merged steps skip the orbit's values between them: not where a colouring or the distance
  // estimator follows every step.
  key.bla = run_settings.debug_flag != DEBUG_NO_MERGED_STEPS && d.inside >= INSIDE_MAXITER &&
            ic.state.dist_est_active == 0 && d.finite_attractor == 0;
  if (reinstall_perturbation(ic, key)) return;
  PerturbationView v;
  v.bla = key.bla;
  v.julia = im.julia;
  v.power = im.power;
  // Steps below 1e-290 are kept scaled by 2^(8 k), which brings the largest of them near 1.
  auto size_of = [](const BigFloat& a) { return bf_is_zero(a) ? INT16_MIN : int{a.e}; };
  const int top = std::max(
      {size_of(im.fdel_xx), size_of(im.fdel_yy), size_of(im.fdel_xx2), size_of(im.fdel_yy2)});
  const int k = top > INT16_MIN && top < -120 ? -top : 0;
  v.scale_bits = 8 * k;
  auto scaled = [&](const BigFloat& a) {
    BigFloat b = a;
    if (!bf_is_zero(b)) b.e = static_cast<int16_t>(b.e + k);
    return static_cast<double>(bf_to_ld(b));
  };
  v.del_xx = scaled(im.fdel_xx);
  v.del_yy = scaled(im.fdel_yy);
  v.del_xx2 = scaled(im.fdel_xx2);
  v.del_yy2 = scaled(im.fdel_yy2);
  v.test = im.test;
  v.limit = im.limit;
  // The reference runs at twice the view's precision: its rounding errors grow along the
  // orbit like a pixel's distance from it, and a reference that escaped before the pixels
  // around it would leave them nothing but their own doubles.
  const int wide = std::max(n, std::min(2 * n, BIG_MAX_WORDS / 2 - 2));
  const BigLengths lw = lengths_for_bytes(4 * wide, l.intlength);
  const int extra = lw.bn_words() - n;
  Words cx(static_cast<size_t>(n)), cy(cx);
  Words wx(static_cast<size_t>(lw.bn_words()), 0u), wy(wx), jx(wx), jy(wx);
  // The Julia parameter c, as wide.
  std::copy(im.cx.begin(), im.cx.end(), jx.begin() + extra);
  std::copy(im.cy.begin(), im.cy.end(), jy.begin() + extra);
  ScanState* ss = ic.calculation;
  // The reference point is placed as the per-pixel path places its pixel; the pixels'
  // differences from it are formed from the same BigFloat steps.
  BigFloat fx(l), fy(l), ft(l);
  // precise: at twice the view's words, the reference the pixels follow; otherwise at the
  // view's own, which tells well enough how long a candidate's orbit lasts at a fraction of
  // the cost.
  auto orbit_of = [&](int c, int r, bool precise) {
    bn_plane_point(im, static_cast<uint16_t>(c), static_cast<uint16_t>(r), cx.data(), cy.data(), fx,
                   fy, ft);
    if (!precise)
      return im.julia ? reference_orbit_from(cx.data(), cy.data(), im.cx.data(), im.cy.data(), l,
                                             d.max_iter, im.limit, ss, im.power)
                      : reference_orbit_from(nullptr, nullptr, cx.data(), cy.data(), l, d.max_iter,
                                             im.limit, ss, im.power);
    std::copy(cx.begin(), cx.end(), wx.begin() + extra);
    std::copy(cy.begin(), cy.end(), wy.begin() + extra);
    if (im.julia)
      return reference_orbit_from(wx.data(), wy.data(), jx.data(), jy.data(), lw, d.max_iter,
                                  im.limit, ss, im.power);
    return reference_orbit_from(nullptr, nullptr, wx.data(), wy.data(), lw, d.max_iter, im.limit,
                                ss, im.power);
  };
  v.ref_col = cols / 2;
  v.ref_row = rows / 2;
  ReferenceOrbit best = orbit_of(v.ref_col, v.ref_row, true);
  if (best.escaped && !best.stopped) {
    // The grid's candidates are ranked at the view's precision; the longest (the first that
    // does not escape) is computed again as the reference when it outlasts the centre.
    constexpr int GRID = 5;
    int longest = best.length(), best_col = -1, best_row = -1;
    bool found = false;
    for (int gy = 0; gy < GRID && !found && !best.stopped; ++gy)
      for (int gx = 0; gx < GRID && !found && !best.stopped; ++gx) {
        const int c = (2 * gx + 1) * cols / (2 * GRID), r = (2 * gy + 1) * rows / (2 * GRID);
        const ReferenceOrbit o = orbit_of(c, r, false);
        if (o.stopped) {
          best.stopped = true;
        } else if (o.length() > longest) {
          longest = o.length();
          best_col = c;
          best_row = r;
          found = !o.escaped;
        }
      }
    if (!best.stopped && best_col >= 0) {
      best = orbit_of(best_col, best_row, true);
      v.ref_col = best_col;
      v.ref_row = best_row;
    }
  }
  // The orbit of 0 that Julia pixels are rebased onto.
  ReferenceOrbit critical;
  if (im.julia && !best.stopped) {
    critical = reference_orbit_from(nullptr, nullptr, jx.data(), jy.data(), lw, d.max_iter,
                                    im.limit, ss, im.power);
    best.stopped = critical.stopped;
  }
  // The largest |dc|: that of the corner farthest from the reference (a Julia pixel has none).
  for (int c : {0, cols - 1})
    for (int r : {0, rows - 1}) {
      const double dcol = c - v.ref_col, drow = r - v.ref_row;
      const double x = dcol * v.del_xx + drow * v.del_xx2, y = drow * v.del_yy + dcol * v.del_yy2;
      v.dc_max = std::max(v.dc_max, std::ldexp(std::sqrt(x * x + y * y), -v.scale_bits));
    }
  if (im.julia) v.dc_max = 0;
  install_perturbation(ic, std::move(best), v, key, std::move(critical));
}

// The view's corners, steps and parameters as the BigNum words the fixed-point forms use; the
// start point is the first parameter.
void take_view_words(ArbImage& im) {
  const BigLengths& l = im.l;
  im.xmin = to_words(im.fxmin, l);
  im.ymax = to_words(im.fymax, l);
  im.del_xx = to_words(im.fdel_xx, l);
  im.del_yy = to_words(im.fdel_yy, l);
  im.del_xx2 = to_words(im.fdel_xx2, l);
  im.del_yy2 = to_words(im.fdel_yy2, l);
  im.p1 = to_words(im.fp1, l);
  im.p2 = to_words(im.fp2, l);
  im.cx = im.p1;
  im.cy = im.p2;
}

int bn_setup_hook(ImageCalc& ic) {
  auto im = std::make_unique<ArbImage>();
  if (!prepare_image_values(ic, *im)) return 0;
  im->kind = ARB_FIXED;
  im->julia = type_named(ic.desc.fractal_type, "*julia");
  take_view_words(*im);
  im->close_enough = to_words(im->fclose, im->l);
  ic.state.bf_math = true;
  if (use_perturbation(ic, *im)) {
    set_up_perturbation(ic, *im);
    return 1;
  }
  ic.arb = std::move(im);
  install_periodicity(ic);
  return 1;
}

// Both starts set the new value to z and the squares to its components squared.
void bn_finish_start(const ArbImage& im, ArbWorker& w, PixelWorker& wk) {
  const BigLengths& l = im.l;
  w.nx = w.zx;
  w.ny = w.zy;
  bn_square_view(l, w, w.sqx.data(), w.zx.data());
  bn_square_view(l, w, w.sqy.data(), w.zy.data());
  wk.orbit.orbit_old = {static_cast<double>(bn_to_ld(w.zx.data(), l)),
                        static_cast<double>(bn_to_ld(w.zy.data(), l))};
  publish_orbit(wk, bn_to_ld(w.zx.data(), l), bn_to_ld(w.zy.data(), l));
}

int bn_mandel_start_hook(const ImageCalc& ic, PixelWorker& wk) {
  const ArbImage& im = image_of(ic);
  ArbWorker& w = worker_of(ic, wk);
  const int n = im.l.bn_words();
  bn_pixel_point(im, w, wk, w.cx.data(), w.cy.data());
  if (im.exact_start) {
    w.zx = im.p1;
    w.zy = im.p2;
    wk.orbit.color_iter = -1;
  } else {
    bn_add(w.zx.data(), w.cx.data(), im.p1.data(), n);
    bn_add(w.zy.data(), w.cy.data(), im.p2.data(), n);
  }
  bn_finish_start(im, w, wk);
  return 1;
}

int bn_julia_start_hook(const ImageCalc& ic, PixelWorker& wk) {
  const ArbImage& im = image_of(ic);
  ArbWorker& w = worker_of(ic, wk);
  bn_pixel_point(im, w, wk, w.zx.data(), w.zy.data());
  w.cx = im.cx;
  w.cy = im.cy;
  bn_finish_start(im, w, wk);
  return 1;
}

int bn_quadratic_orbit_hook(const ImageCalc& ic, PixelWorker& wk) {
  const ArbImage& im = image_of(ic);
  ArbWorker& w = *static_cast<ArbWorker*>(wk.arb.get());
  const BigLengths& l = im.l;
  const int n = l.bn_words();
  // new.x = x^2 - y^2 + c.x with the squares of the last test; new.y = 2xy + c.y.
  bn_sub(w.nx.data(), w.sqx.data(), w.sqy.data(), n);
  bn_add(w.nx.data(), w.nx.data(), w.cx.data(), n);
  bn_mult(w.prod.data(), w.zx.data(), w.zy.data(), n, l.r_words());
  bn_product_view(w.t.data(), w.prod.data(), l.shiftfactor, n);
  bn_double(w.t.data(), w.t.data(), n);
  bn_add(w.ny.data(), w.t.data(), w.cy.data(), n);
  return bn_escape_test(im, w, wk);
}

// ---- the BigFloat types ----------------------------------------------------------------------

int bf_setup_hook(ImageCalc& ic) {
  auto im = std::make_unique<ArbImage>();
  if (!prepare_image_values(ic, *im)) return 0;
  im->kind = ARB_FLOAT;
  const ImageDescription& d = ic.desc;
  im->julia = type_named(d.fractal_type, "*julzpower");
  im->fcx = im->fp1;
  im->fcy = im->fp2;
  im->exponent_re = d.params[2];
  im->exponent_im = d.params[3];
  const double p3 = d.params[2], p4 = d.params[3];
  const long n = std::isfinite(p3) ? static_cast<long>(std::clamp(p3, -1e9, 1e9)) : 0;
  if (!im->julia) {
    if (p3 == static_cast<double>(n) && n % 2 != 0) ic.hooks.symmetry = XYAXIS_NOPARM;
    if (p4 != 0) ic.hooks.symmetry = NOSYM;
  } else if (n % 2 != 0 || p4 != 0 || p3 != static_cast<double>(n)) {
    ic.hooks.symmetry = NOSYM;
  }
  ic.state.bf_math = true;
  // A whole exponent from 2 to MAX_POWER: by perturbation where the view allows it, from the
  // BigNum forms of the view.
  im->power =
      p4 == 0 && p3 == static_cast<double>(n) && n >= 2 && n <= MAX_POWER ? static_cast<int>(n) : 0;
  if (im->power != 0) {
    take_view_words(*im);
    if (use_perturbation(ic, *im)) {
      set_up_perturbation(ic, *im);
      return 1;
    }
  }
  ic.arb = std::move(im);
  install_periodicity(ic);
  return 1;
}

void bf_finish_start(const ArbImage& im, ArbWorker& w, PixelWorker& wk) {
  w.fnx = w.fzx;
  w.fny = w.fzy;
  bf_square(w.fsqx, w.fzx, im.l);
  bf_square(w.fsqy, w.fzy, im.l);
  wk.orbit.orbit_old = {static_cast<double>(bf_to_ld(w.fzx)), static_cast<double>(bf_to_ld(w.fzy))};
  publish_orbit(wk, bf_to_ld(w.fzx), bf_to_ld(w.fzy));
}

int bf_mandel_start_hook(const ImageCalc& ic, PixelWorker& wk) {
  const ArbImage& im = image_of(ic);
  ArbWorker& w = worker_of(ic, wk);
  bf_pixel_point(im, w, wk, w.fcx, w.fcy);
  if (im.exact_start) {
    w.fzx = im.fp1;
    w.fzy = im.fp2;
    wk.orbit.color_iter = -1;
  } else {
    bf_add(w.fzx, w.fcx, im.fp1);
    bf_add(w.fzy, w.fcy, im.fp2);
  }
  bf_finish_start(im, w, wk);
  return 1;
}

int bf_julia_start_hook(const ImageCalc& ic, PixelWorker& wk) {
  const ArbImage& im = image_of(ic);
  ArbWorker& w = worker_of(ic, wk);
  bf_pixel_point(im, w, wk, w.fzx, w.fzy);
  w.fcx = im.fcx;
  w.fcy = im.fcy;
  bf_finish_start(im, w, wk);
  return 1;
}

int bf_zpower_orbit_hook(const ImageCalc& ic, PixelWorker& wk) {
  const ArbImage& im = image_of(ic);
  ArbWorker& w = *static_cast<ArbWorker*>(wk.arb.get());
  const BigLengths& l = im.l;
  BigFloat wx(l), wy(l);
  ld_to_bf(wx, im.exponent_re);
  ld_to_bf(wy, im.exponent_im);
  BigFloat rx(l), ry(l);
  bf_complex_power(rx, ry, w.fzx, w.fzy, wx, wy, l);
  bf_add(w.fnx, rx, w.fcx);
  bf_add(w.fny, ry, w.fcy);
  return bf_escape_test(im, w, wk);
}

}  // namespace

void bf_complex_power(BigFloat& rx, BigFloat& ry, const BigFloat& zx, const BigFloat& zy,
                      const BigFloat& wx, const BigFloat& wy, const BigLengths& l) {
  if (bf_is_zero(zx) && bf_is_zero(zy)) {
    rx = BigFloat(l);
    ry = BigFloat(l);
    return;
  }
  // log z = (ln(x^2 + y^2) / 2, atan2(y, x)).
  BigFloat a(l), b(l), lx(l), ly(l);
  bf_square(a, zx, l);
  bf_square(b, zy, l);
  bf_add(a, a, b);
  bf_ln(lx, a, l);
  bf_half(lx, lx);
  bf_atan2(ly, zy, zx, l);
  // t = log z * w.
  BigFloat tx(l), ty(l), t(l);
  bf_mult(tx, lx, wx, l);
  bf_mult(t, ly, wy, l);
  bf_sub(tx, tx, t);
  bf_mult(ty, lx, wy, l);
  bf_mult(t, ly, wx, l);
  bf_add(ty, ty, t);
  BigFloat m(l), s(l), c(l);
  bf_exp(m, tx, l);
  bf_sincos(s, c, ty, l);
  bf_mult(rx, m, c, l);
  bf_mult(ry, m, s, l);
}

void install_bignum_hooks(TypeTable& table) {
  for (ArbPrecisionOverride& row : table.arb_overrides) {
    if (row.kind == ARB_FIXED) {
      row.orbit_step = bn_quadratic_orbit_hook;
      row.per_image_setup = bn_setup_hook;
      row.per_pixel_init = row.type == TYPE_JULIA_FP ? bn_julia_start_hook : bn_mandel_start_hook;
    } else if (row.kind == ARB_FLOAT) {
      row.orbit_step = bf_zpower_orbit_hook;
      row.per_image_setup = bf_setup_hook;
      row.per_pixel_init =
          row.type == TYPE_JULZPOWER_FP ? bf_julia_start_hook : bf_mandel_start_hook;
    }
  }
}

}  // namespace kal
