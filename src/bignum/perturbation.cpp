// Perturbation: with the reference orbit Z of the point C, a pixel's point c = C + dc has the
// orbit z = Z + dz where dz' = 2 Z dz + dz^2 + dc. The difference is small where the pixel
// stays near the reference, so doubles hold it at any depth double steps can express. When
// the pixel's value comes closer to zero than its difference (the reference no longer
// describes it well) or the reference orbit ends, the difference is rebased to the
// reference's start: dz = z, continuing from Z[0] = 0. A Julia image's reference starts at a
// pixel (dc = 0); its pixels are rebased onto the orbit of 0 instead. For z^n + c the step is
// dz' = (Z + dz)^n - Z^n + dc.
//
// While |dz| is far below |Z| the dz^2 term is below the last digit of 2 Z dz, and a run of
// steps is a linear map dz -> A dz + B dc: the table of merged steps holds these maps for runs
// of 2^k steps, and a pixel takes the longest run its difference allows.
//
// Below the range of doubles a pixel holds dz and dc times 2^scale with a scale of its own,
// lowered as dz grows, until dz reaches the range of doubles.
#include "bignum/perturbation.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <memory>
#include <utility>

#include "core/image_calc.h"
#include "core/pixel_worker.h"
#include "core/scan_state.h"

namespace kal {

namespace {

// A scaled difference at most SCALED_TOP in magnitude, and at least 2^LEAVE_SCALED below 1
// while it stays scaled: z is then the reference's value to the last digit of a double.
constexpr double SCALED_TOP = 0x1p256;
constexpr int LEAVE_SCALED = 1000;
// Merged steps whose coefficients outgrow this are not kept: A dz stays within the doubles
// for every scaled difference.
constexpr double BLA_COEFFICIENT_LIMIT = 0x1p512;
// Reference steps between two polls of the calculation.
constexpr int32_t POLL_STEPS = 256;

// The reference orbit and its table; for a Julia image also the orbit of 0 (the critical
// point), which the pixels are rebased onto. For the Mandelbrot set that orbit is the
// reference itself.
struct PerturbationImage : ArbImageValues {
  ReferenceOrbit orbit, critical;
  PerturbationView view;
  PerturbationKey key;
  BlaTable bla, critical_bla;
  const ReferenceOrbit& rebase_orbit() const { return view.julia ? critical : orbit; }
  const BlaTable& rebase_table() const { return view.julia ? critical_bla : bla; }
};

struct PerturbationWorker : ArbWorkerValues {
  const PerturbationImage* image = nullptr;
  // The orbit the difference refers to, at index m, and its table.
  const ReferenceOrbit* ref = nullptr;
  const BlaTable* table = nullptr;
  int m = 0;
  // dz and dc times 2^scale (scale 0: unscaled); dc0 is dc times 2^scale_bits of the view.
  double dzx = 0, dzy = 0, dcx = 0, dcy = 0, dc0x = 0, dc0y = 0;
  int scale = 0;
};

const PerturbationImage& image_of(const ImageCalc& ic) {
  return static_cast<const PerturbationImage&>(*ic.arb);
}

PerturbationWorker& worker_of(const ImageCalc& ic, PixelWorker& wk) {
  const PerturbationImage& im = image_of(ic);
  auto* w = dynamic_cast<PerturbationWorker*>(wk.arb.get());
  if (w == nullptr || w->image != &im) {
    auto made = std::make_unique<PerturbationWorker>();
    made->image = &im;
    w = made.get();
    wk.arb = std::move(made);
  }
  return *w;
}

void publish(PixelWorker& wk, double x, double y) {
  OrbitState& o = wk.orbit;
  o.orbit_new = {x, y};
  o.temp_sqr_x = x * x;
  o.temp_sqr_y = y * y;
  o.magnitude = o.temp_sqr_x + o.temp_sqr_y;
}

// The bailout tests of the BigNum path, on doubles.
bool other_test_escaped(const PerturbationView& v, const OrbitState& o, double margin) {
  const double x = o.orbit_new.x, y = o.orbit_new.y;
  switch (v.test) {
    case BAILOUT_MOD:
      return margin >= 0;
    case BAILOUT_REAL:
      return o.temp_sqr_x >= v.limit;
    case BAILOUT_IMAG:
      return o.temp_sqr_y >= v.limit;
    case BAILOUT_OR:
      return o.temp_sqr_x >= v.limit || o.temp_sqr_y >= v.limit;
    case BAILOUT_AND:
      return o.temp_sqr_x >= v.limit && o.temp_sqr_y >= v.limit;
    case BAILOUT_MANH: {
      const double s = std::fabs(x) + std::fabs(y);
      return s * s >= v.limit;
    }
    case BAILOUT_MANR: {
      const double s = x + y;
      return s * s >= v.limit;
    }
  }
  return o.magnitude >= v.limit;
}

inline bool escaped(const PerturbationView& v, const OrbitState& o, double margin) {
  return v.test == BAILOUT_MOD ? margin >= 0 : other_test_escaped(v, o, margin);
}

// The radius inside which no bailout test reports an escape: |z|^2 < limit keeps x^2, y^2
// and |z|^2 below it, |z|^2 < limit / 2 also (|x| + |y|)^2 and (x + y)^2.
double escape_radius(const PerturbationView& v) {
  const double limit = std::max(v.limit, 0.0);
  return v.test == BAILOUT_MANH || v.test == BAILOUT_MANR ? std::sqrt(limit / 2) : std::sqrt(limit);
}

// Keeps a scaled difference within the doubles: past SCALED_TOP it is brought back near 1
// and its scale lowered by as much; once the scale would leave it less than 2^LEAVE_SCALED
// below 1, it goes on unscaled, and so does dc.
void rescale(PerturbationWorker& w, int view_bits) {
  const double mag = std::max(std::fabs(w.dzx), std::fabs(w.dzy));
  if (!std::isfinite(mag)) {
    // Cannot happen with the table's limits; an unscaled infinity escapes at the next test.
    w.scale = 0;
    return;
  }
  if (mag <= SCALED_TOP && (mag == 0 || std::ilogb(mag) < w.scale - LEAVE_SCALED)) return;
  const int t = std::ilogb(mag);
  if (w.scale - t <= LEAVE_SCALED) {
    w.dzx = std::ldexp(w.dzx, -w.scale);
    w.dzy = std::ldexp(w.dzy, -w.scale);
    w.scale = 0;
  } else {
    w.dzx = std::ldexp(w.dzx, -t);
    w.dzy = std::ldexp(w.dzy, -t);
    w.scale -= t;
  }
  w.dcx = std::ldexp(w.dc0x, w.scale - view_bits);
  w.dcy = std::ldexp(w.dc0y, w.scale - view_bits);
}

// Goes on from the start of the orbit of 0 with dz = z, unscaled.
void rebase(const PerturbationImage& im, PerturbationWorker& w, double x, double y) {
  w.dzx = x;
  w.dzy = y;
  if (w.scale != 0) {
    w.scale = 0;
    w.dcx = std::ldexp(w.dc0x, -im.view.scale_bits);
    w.dcy = std::ldexp(w.dc0y, -im.view.scale_bits);
  }
  w.m = 0;
  w.ref = &im.rebase_orbit();
  w.table = &im.rebase_table();
}

int perturbation_start(const ImageCalc& ic, PixelWorker& wk) {
  const PerturbationImage& im = image_of(ic);
  PerturbationWorker& w = worker_of(ic, wk);
  const PerturbationView& v = im.view;
  const double dcol = wk.pixel.col - v.ref_col, drow = wk.pixel.row - v.ref_row;
  const double offset_x = dcol * v.del_xx + drow * v.del_xx2;
  const double offset_y = -(drow * v.del_yy + dcol * v.del_yy2);
  w.ref = &im.orbit;
  w.table = &im.bla;
  if (v.julia) {
    // z = the pixel = Z[0] + its offset from the reference pixel; dc = 0.
    w.m = 0;
    w.dc0x = w.dc0y = 0;
  } else {
    // z = c = Z[1] + dc.
    w.m = 1;
    w.dc0x = offset_x;
    w.dc0y = offset_y;
  }
  w.dcx = w.dc0x;
  w.dcy = w.dc0y;
  w.dzx = offset_x;
  w.dzy = offset_y;
  w.scale = v.scale_bits;
  if (w.scale != 0) rescale(w, v.scale_bits);
  const size_t m = static_cast<size_t>(w.m);
  const double x = im.orbit.x[m] + std::ldexp(w.dzx, -w.scale),
               y = im.orbit.y[m] + std::ldexp(w.dzy, -w.scale);
  wk.orbit.orbit_old = {x, y};
  publish(wk, x, y);
  // No cycle is ever caught (below): the routine need not look for one.
  wk.orbit.old_iter = INT32_MAX;
  // A reference that ends where it starts leaves the pixel to the orbit of 0 at once.
  if (w.m + 1 >= im.orbit.length()) rebase(im, w, x, y);
  return 1;
}

// dz' = 2 Z dz + dz^2 + dc, unscaled: the step of z^2 + c that the step hook and the run
// loop share.
inline void square_step(double zx, double zy, double& dzx, double& dzy, double dcx, double dcy) {
  const double dx = dzx, dy = dzy;
  dzx = 2 * (zx * dx - zy * dy) + (dx * dx - dy * dy) + dcx;
  dzy = 2 * (zx * dy + zy * dx) + 2 * dx * dy + dcy;
}

// |Z + dz|^2 - limit = (|Z|^2 - limit) + 2 Z.dz + |dz|^2, from the reference's margin and
// |dz|^2.
inline double escape_margin(double margin, double zx, double zy, double dzx, double dzy,
                            double squared) {
  return margin + 2 * (zx * dzx + zy * dzy) + squared;
}

// One step of the difference from Z[m] to Z[m + 1].
void plain_step(const PerturbationImage& im, PerturbationWorker& w) {
  const ReferenceOrbit& r = *w.ref;
  const double zx = r.x[static_cast<size_t>(w.m)], zy = r.y[static_cast<size_t>(w.m)];
  const double dx = w.dzx, dy = w.dzy;
  if (w.scale != 0) {
    // w' = 2 Z w + w^2 / 2^scale + dc 2^scale, for dz = w / 2^scale.
    w.dzx = 2 * (zx * dx - zy * dy) + std::ldexp(dx * dx - dy * dy, -w.scale) + w.dcx;
    w.dzy = 2 * (zx * dy + zy * dx) + std::ldexp(2 * dx * dy, -w.scale) + w.dcy;
    ++w.m;
    rescale(w, im.view.scale_bits);
    return;
  }
  square_step(zx, zy, w.dzx, w.dzy, w.dcx, w.dcy);
  ++w.m;
}

// The same for z^n + c: (Z + dz)^n - Z^n = dz T with T the sum of z^j Z^(n-1-j), z = Z + dz,
// by T_k = T_(k-1) Z + z^k: no term cancels. Scaled, z is Z to the last digit.
void power_step(const PerturbationImage& im, PerturbationWorker& w) {
  const ReferenceOrbit& r = *w.ref;
  const double zx = r.x[static_cast<size_t>(w.m)], zy = r.y[static_cast<size_t>(w.m)];
  const double dx = w.dzx, dy = w.dzy;
  const double px = w.scale != 0 ? zx : zx + dx, py = w.scale != 0 ? zy : zy + dy;
  double tx = 1, ty = 0, kx = 1, ky = 0;
  for (int k = 1; k < im.view.power; ++k) {
    const double x = kx * px - ky * py;
    ky = kx * py + ky * px;
    kx = x;
    const double t = tx * zx - ty * zy + kx;
    ty = tx * zy + ty * zx + ky;
    tx = t;
  }
  w.dzx = dx * tx - dy * ty + w.dcx;
  w.dzy = dx * ty + dy * tx + w.dcy;
  ++w.m;
  if (w.scale != 0) rescale(w, im.view.scale_bits);
}

// The longest run of merged steps a difference of squared magnitude `squared` (scaled by
// 2^scale) allows from Z[m], if one of two steps or more fits in `left` iterations: the entry,
// with its length in `steps`; nullptr otherwise. An entry's radius is at most that of the first
// half it merges, the entry one level below at the same index, so the search goes up the
// levels and ends at the first that does not fit.
inline const BlaStep* longest_run(const BlaTable& t, int m, double squared, int scale, int64_t left,
                                  int64_t& steps) {
  const int j = m - t.first;
  if (j < 0 || static_cast<size_t>(j) >= t.levels[1].size() * 2) return nullptr;
  const BlaStep& first = t.levels[0][static_cast<size_t>(j)];
  if (scale == 0 && squared >= first.reject) return nullptr;
  double mag = std::sqrt(squared);
  if (scale != 0) mag = std::ldexp(mag, -scale);
  if (!(mag < first.radius)) return nullptr;
  const int top = static_cast<int>(t.levels.size()) - 1;
  const int highest = j == 0 ? top : std::min(top, std::countr_zero(static_cast<unsigned>(j)));
  const BlaStep* best = nullptr;
  for (int k = 1; k <= highest; ++k) {
    const int64_t n = int64_t{1} << k;
    const size_t index = static_cast<size_t>(j) >> k;
    const std::vector<BlaStep>& level = t.levels[static_cast<size_t>(k)];
    if (n > left || index >= level.size() || !(mag < level[index].radius)) break;
    best = &level[index];
    steps = n;
  }
  return best;
}

// dz' = A dz + B dc.
inline void apply_run(const BlaStep& s, double& dzx, double& dzy, double dcx, double dcy) {
  const double dx = dzx, dy = dzy;
  dzx = s.ax * dx - s.ay * dy + s.bx * dcx - s.by * dcy;
  dzy = s.ax * dy + s.ay * dx + s.bx * dcy + s.by * dcx;
}

// The longest run of merged steps the difference allows, taken; the iteration count moves on
// by its steps but one (the routine counts the last). Not while the orbit is shown point by
// point, nor once the calculation is asked to stop (the routine's own check then comes at its
// next interval).
bool merged_step(const PerturbationImage& im, PerturbationWorker& w, PixelWorker& wk) {
  const BlaTable& t = *w.table;
  if (t.levels.size() < 2 || wk.scan.orbit_display) return false;
  int64_t steps = 0;
  const BlaStep* s = longest_run(t, w.m, w.dzx * w.dzx + w.dzy * w.dzy, w.scale,
                                 int64_t{wk.orbit.max_iter} - wk.orbit.color_iter, steps);
  if (s == nullptr || stop_requested(wk.scan)) return false;
  apply_run(*s, w.dzx, w.dzy, w.dcx, w.dcy);
  w.m += static_cast<int>(steps);
  wk.orbit.color_iter += static_cast<int32_t>(steps - 1);
  if (w.scale != 0) rescale(w, im.view.scale_bits);
  return true;
}

int perturbation_step(const ImageCalc& ic, PixelWorker& wk) {
  const PerturbationImage& im = image_of(ic);
  auto& w = *static_cast<PerturbationWorker*>(wk.arb.get());
  const ReferenceOrbit& r = *w.ref;
  if (!merged_step(im, w, wk)) {
    if (im.view.power == 2)
      plain_step(im, w);
    else
      power_step(im, w);
  }
  const size_t m = static_cast<size_t>(w.m);
  if (w.scale != 0) {
    // |dz| is below 2^-LEAVE_SCALED: z is the reference's value, and a pixel that outlives the
    // reference goes on from it unscaled.
    const double x = r.x[m], y = r.y[m];
    publish(wk, x, y);
    if (escaped(im.view, wk.orbit, r.margin[m])) return 1;
    if (w.m + 1 >= r.length()) rebase(im, w, x, y);
    return 0;
  }
  const double zx1 = r.x[m], zy1 = r.y[m];
  const double x = zx1 + w.dzx, y = zy1 + w.dzy;
  publish(wk, x, y);
  const double squared = w.dzx * w.dzx + w.dzy * w.dzy;
  if (escaped(im.view, wk.orbit, escape_margin(r.margin[m], zx1, zy1, w.dzx, w.dzy, squared)))
    return 1;
  if (w.m + 1 >= r.length() || wk.orbit.magnitude < squared) rebase(im, w, x, y);
  return 0;
}

// The standard routine's runs of steps, for the common case (z^2 + c, unscaled differences,
// the modulus bailout) in a loop that keeps the pixel's values in registers; the same steps
// and tests as perturbation_step, in the same order, so the values are the same. Merged steps
// may carry the count past end - 1, never past the iteration limit.
int perturbation_run(const ImageCalc& ic, PixelWorker& wk, int32_t end) {
  const PerturbationImage& im = image_of(ic);
  auto& w = *static_cast<PerturbationWorker*>(wk.arb.get());
  OrbitState& o = wk.orbit;
  if (w.scale != 0 || im.view.power != 2 || im.view.test != BAILOUT_MOD) {
    while (o.color_iter + 1 < end) {
      ++o.color_iter;
      if (perturbation_step(ic, wk) != 0) return 1;
    }
    return 0;
  }
  const ReferenceOrbit* ref = nullptr;
  const BlaTable* table = nullptr;
  const double *rx = nullptr, *ry = nullptr, *rm = nullptr;
  int length = 0;
  bool merging = false;
  auto follow = [&](const ReferenceOrbit* r, const BlaTable* t) {
    ref = r;
    table = t;
    rx = r->x.data();
    ry = r->y.data();
    rm = r->margin.data();
    length = r->length();
    merging = t->levels.size() >= 2;
  };
  follow(w.ref, w.table);
  const double dcx = w.dcx, dcy = w.dcy;
  double dzx = w.dzx, dzy = w.dzy, x = 0, y = 0;
  int m = w.m;
  const int32_t first = o.color_iter, max_iter = o.max_iter;
  int32_t iter = first;
  int result = 0;
  while (iter + 1 < end) {
    ++iter;
    int64_t steps = 0;
    const BlaStep* s =
        merging ? longest_run(*table, m, dzx * dzx + dzy * dzy, 0, int64_t{max_iter} - iter, steps)
                : nullptr;
    if (s != nullptr && !stop_requested(wk.scan)) {
      apply_run(*s, dzx, dzy, dcx, dcy);
      m += static_cast<int>(steps);
      iter += static_cast<int32_t>(steps - 1);
    } else {
      square_step(rx[m], ry[m], dzx, dzy, dcx, dcy);
      ++m;
    }
    const double zx = rx[m], zy = ry[m];
    x = zx + dzx;
    y = zy + dzy;
    const double squared = dzx * dzx + dzy * dzy;
    if (escape_margin(rm[m], zx, zy, dzx, dzy, squared) >= 0) {
      result = 1;
      break;
    }
    if (m + 1 >= length || x * x + y * y < squared) {
      // The rebase of an unscaled difference.
      dzx = x;
      dzy = y;
      m = 0;
      follow(&im.rebase_orbit(), &im.rebase_table());
    }
  }
  w.dzx = dzx;
  w.dzy = dzy;
  w.m = m;
  w.ref = ref;
  w.table = table;
  o.color_iter = iter;
  if (iter != first) publish(wk, x, y);
  return result;
}

// The orbit's doubles are too coarse to tell a cycle from a slow escape at these depths, so
// the perturbation orbit never ends by periodicity: the pixel runs to its escape or to the
// iteration limit, which colours inside points as a caught cycle does.
void no_save(const ImageCalc&, PixelWorker&) {}
bool never_returned(const ImageCalc&, PixelWorker&) {
  return false;
}

void install_hooks(ImageCalc& ic) {
  ic.hooks.per_pixel_init = perturbation_start;
  ic.hooks.orbit_step = perturbation_step;
  ic.hooks.arb_save_orbit = no_save;
  ic.hooks.arb_orbit_returned = never_returned;
  ic.hooks.orbit_run = perturbation_run;
}

double magnitude(double x, double y) {
  return std::sqrt(x * x + y * y);
}

}  // namespace

ReferenceOrbit reference_orbit_from(const Limb* z0x, const Limb* z0y, const Limb* cx,
                                    const Limb* cy, const BigLengths& l, int32_t max_iter,
                                    int32_t limit, ScanState* ss, int power) {
  power = std::clamp(power, 2, MAX_POWER);
  const int n = l.bn_words();
  std::vector<Limb> zx(static_cast<size_t>(n), 0u), zy = zx, sqx = zx, sqy = zx, t = zx;
  std::vector<Limb> lim = zx, four = zx, px = zx, py = zx, qx = zx, qy = zx;
  if (z0x != nullptr) std::copy(z0x, z0x + n, zx.begin());
  if (z0y != nullptr) std::copy(z0y, z0y + n, zy.begin());
  int_to_bn(lim.data(), std::clamp<int32_t>(limit, 0, 127), l);
  int_to_bn(four.data(), 4, l);
  std::vector<Limb> prod(static_cast<size_t>(l.r_words()), 0u);
  auto square = [&](Limb* out, const Limb* a) {
    bn_square(prod.data(), a, n, l.r_words());
    bn_product_view(out, prod.data(), l.shiftfactor, n);
  };
  ReferenceOrbit r;
  const int32_t steps = std::clamp<int32_t>(max_iter, 1, MAX_REFERENCE_STEPS);
  r.x.reserve(static_cast<size_t>(std::min<int32_t>(steps, 1 << 20)) + 1);
  r.y.reserve(r.x.capacity());
  r.margin.reserve(r.x.capacity());
  // The start and its margin.
  auto keep = [&] {
    r.x.push_back(static_cast<double>(bn_to_ld(zx.data(), l)));
    r.y.push_back(static_cast<double>(bn_to_ld(zy.data(), l)));
    square(sqx.data(), zx.data());
    square(sqy.data(), zy.data());
    bn_add(t.data(), sqx.data(), sqy.data(), n);
    const bool beyond = bn_cmp(t.data(), four.data(), n) > 0;
    bn_sub(t.data(), t.data(), lim.data(), n);
    r.margin.push_back(static_cast<double>(bn_to_ld(t.data(), l)));
    return beyond;
  };
  if (z0x == nullptr && z0y == nullptr) {
    r.x.push_back(0);
    r.y.push_back(0);
    r.margin.push_back(-static_cast<double>(limit));
  } else if (keep()) {
    r.escaped = true;
    return r;
  }
  for (int32_t k = 0; k < steps; ++k) {
    if (ss != nullptr && k % POLL_STEPS == POLL_STEPS - 1 && poll_stop(*ss)) {
      r.stopped = true;
      break;
    }
    if (power == 2) {
      // Z' = (x^2 - y^2 + C.x, 2xy + C.y) with the squares of the last value.
      bn_mult(prod.data(), zx.data(), zy.data(), n, l.r_words());
      bn_product_view(t.data(), prod.data(), l.shiftfactor, n);
      bn_double(t.data(), t.data(), n);
      bn_add(zy.data(), t.data(), cy, n);
      bn_sub(zx.data(), sqx.data(), sqy.data(), n);
      bn_add(zx.data(), zx.data(), cx, n);
    } else {
      // Z' = Z^power + C, the power by repeated products (|Z| <= 2 keeps them within the
      // integer part of the BigNum).
      auto product = [&](Limb* out, const Limb* a, const Limb* b) {
        bn_mult(prod.data(), a, b, n, l.r_words());
        bn_product_view(out, prod.data(), l.shiftfactor, n);
      };
      px = zx;
      py = zy;
      for (int k = 1; k < power; ++k) {
        product(qx.data(), px.data(), zx.data());
        product(t.data(), py.data(), zy.data());
        bn_sub(qx.data(), qx.data(), t.data(), n);
        product(qy.data(), px.data(), zy.data());
        product(t.data(), py.data(), zx.data());
        bn_add(qy.data(), qy.data(), t.data(), n);
        px.swap(qx);
        py.swap(qy);
      }
      bn_add(zx.data(), px.data(), cx, n);
      bn_add(zy.data(), py.data(), cy, n);
    }
    if (keep()) {
      r.escaped = true;
      break;
    }
  }
  return r;
}

ReferenceOrbit reference_orbit(const Limb* cx, const Limb* cy, const BigLengths& l,
                               int32_t max_iter, int32_t limit, ScanState* ss) {
  return reference_orbit_from(nullptr, nullptr, cx, cy, l, max_iter, limit, ss);
}

BlaTable bla_table(const ReferenceOrbit& r, int first, double dc_max, double radius, int power) {
  power = std::clamp(power, 2, MAX_POWER);
  BlaTable t;
  t.first = std::max(first, 0);
  const int count = r.length() - 2 - t.first;
  if (count <= 0) return t;
  const double dc = std::isfinite(dc_max) ? std::fabs(dc_max) : 0;
  // One step from Z[m]: A = 2 Z[m] (power Z[m]^(power-1)), B = 1. Its radius keeps the dropped
  // terms below BLA_EPSILON |A dz| (|dz|^2 for the square; for higher powers the next term,
  // (power - 1) / 2 |dz| / |Z| of the linear one, dominates), and the new difference, at most
  // |A| |dz| + dc, within half of what separates Z[m + 1] from the bailout circle and from
  // zero.
  std::vector<BlaStep> level(static_cast<size_t>(count));
  for (int j = 0; j < count; ++j) {
    const size_t m = static_cast<size_t>(t.first + j);
    BlaStep& s = level[static_cast<size_t>(j)];
    double ax = r.x[m], ay = r.y[m];
    for (int k = 2; k < power; ++k) {
      const double x = ax * r.x[m] - ay * r.y[m];
      ay = ax * r.y[m] + ay * r.x[m];
      ax = x;
    }
    s.ax = power * ax;
    s.ay = power * ay;
    s.bx = 1;
    const double a = magnitude(s.ax, s.ay);
    const double next = magnitude(r.x[m + 1], r.y[m + 1]);
    const double room = 0.5 * std::min(radius - next, next) - dc;
    const double reach = a > 0 ? room / a : 0;
    const double truncation =
        power == 2 ? BLA_EPSILON * a : 2 * BLA_EPSILON * magnitude(r.x[m], r.y[m]) / (power - 1);
    const double r0 = std::min(truncation, reach);
    s.radius = std::isfinite(r0) && r0 > 0 ? r0 : 0;
    // Beyond r^2 (1 + 2^-40), even with the roundings of r^2 and of the bound, the rounded
    // square root of |dz|^2 is at least r.
    if (s.radius > 0x1p-400 && s.radius < 0x1p400) s.reject = s.radius * s.radius * (1 + 0x1p-40);
  }
  t.levels.push_back(std::move(level));
  // Runs of 2^k steps from two of 2^(k-1): x then y is A = Ay Ax, B = Ay Bx + By, usable while
  // dz is within x's radius and x's result A_x dz + B_x dc within y's.
  while (t.levels.back().size() >= 2) {
    const std::vector<BlaStep>& below = t.levels.back();
    std::vector<BlaStep> merged(below.size() / 2);
    for (size_t j = 0; j < merged.size(); ++j) {
      const BlaStep& x = below[2 * j];
      const BlaStep& y = below[2 * j + 1];
      BlaStep& s = merged[j];
      s.ax = y.ax * x.ax - y.ay * x.ay;
      s.ay = y.ax * x.ay + y.ay * x.ax;
      s.bx = y.ax * x.bx - y.ay * x.by + y.bx;
      s.by = y.ax * x.by + y.ay * x.bx + y.by;
      if (!(x.radius > 0) || !(y.radius > 0) || !(magnitude(s.ax, s.ay) <= BLA_COEFFICIENT_LIMIT) ||
          !(magnitude(s.bx, s.by) <= BLA_COEFFICIENT_LIMIT)) {
        s.radius = 0;
        continue;
      }
      const double ax = magnitude(x.ax, x.ay);
      const double room = y.radius - magnitude(x.bx, x.by) * dc;
      const double reach = ax > 0 ? room / ax : (room > 0 ? x.radius : 0);
      const double r1 = std::min(x.radius, reach);
      s.radius = std::isfinite(r1) && r1 > 0 ? r1 : 0;
    }
    t.levels.push_back(std::move(merged));
  }
  return t;
}

void install_perturbation(ImageCalc& ic, ReferenceOrbit orbit, const PerturbationView& view,
                          const PerturbationKey& key, ReferenceOrbit critical) {
  auto im = std::make_unique<PerturbationImage>();
  im->orbit = std::move(orbit);
  im->view = view;
  im->key = key;
  if (view.julia) {
    im->critical = std::move(critical);
    if (im->critical.length() < 2) {
      // The orbit of 0 is the start of every rebase: at least one step of it.
      im->critical.x.assign(2, 0.0);
      im->critical.y.assign(2, 0.0);
      im->critical.margin.assign(2, -view.limit);
    }
  }
  const double radius = escape_radius(view);
  if (view.bla) {
    im->bla = bla_table(im->orbit, view.julia ? 0 : 1, view.dc_max, radius, view.power);
    if (view.julia) im->critical_bla = bla_table(im->critical, 1, 0, radius, view.power);
  }
  ic.arb = std::move(im);
  install_hooks(ic);
}

bool reinstall_perturbation(ImageCalc& ic, const PerturbationKey& key) {
  const auto* im = dynamic_cast<const PerturbationImage*>(ic.arb.get());
  if (im == nullptr || im->orbit.stopped || im->critical.stopped || im->orbit.length() < 1 ||
      !(im->key == key))
    return false;
  install_hooks(ic);
  return true;
}

const ReferenceOrbit* installed_reference(const ImageCalc& ic) {
  const auto* im = dynamic_cast<const PerturbationImage*>(ic.arb.get());
  return im == nullptr ? nullptr : &im->orbit;
}

const BlaTable* installed_bla_table(const ImageCalc& ic) {
  const auto* im = dynamic_cast<const PerturbationImage*>(ic.arb.get());
  return im == nullptr ? nullptr : &im->bla;
}

}  // namespace kal
