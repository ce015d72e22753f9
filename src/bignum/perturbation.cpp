// Perturbation: with the reference orbit Z of the point C, a pixel's point c = C + dc has the
// orbit z = Z + dz where dz' = 2 Z dz + dz^2 + dc. The difference is small where the pixel
// stays near the reference, so doubles hold it at any depth double steps can express. When
// the pixel's value comes closer to zero than its difference (the reference no longer
// describes it well) or the reference orbit ends, the difference is rebased to the
// reference's start: dz = z, continuing from Z[0] = 0.
#include "bignum/perturbation.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

#include "core/image_calc.h"
#include "core/pixel_worker.h"

namespace kal {

namespace {

struct PerturbationImage : ArbImageValues {
  ReferenceOrbit orbit;
  PerturbationView view;
};

struct PerturbationWorker : ArbWorkerValues {
  const PerturbationImage* image = nullptr;
  int m = 0;  // the reference index the difference refers to
  double dzx = 0, dzy = 0, dcx = 0, dcy = 0;
  bool scaled = false;  // dz and dc are held times 2^scale_bits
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
bool escaped(const PerturbationView& v, const OrbitState& o, double margin) {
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

int perturbation_start(const ImageCalc& ic, PixelWorker& wk) {
  const PerturbationImage& im = image_of(ic);
  PerturbationWorker& w = worker_of(ic, wk);
  const PerturbationView& v = im.view;
  const double dcol = wk.pixel.col - v.ref_col, drow = wk.pixel.row - v.ref_row;
  w.dcx = dcol * v.del_xx + drow * v.del_xx2;
  w.dcy = -(drow * v.del_yy + dcol * v.del_yy2);
  // z = c = Z[1] + dc.
  w.m = 1;
  w.dzx = w.dcx;
  w.dzy = w.dcy;
  w.scaled = v.scale_bits != 0;
  const double x = im.orbit.x[1] + std::ldexp(w.dzx, -v.scale_bits),
               y = im.orbit.y[1] + std::ldexp(w.dzy, -v.scale_bits);
  wk.orbit.orbit_old = {x, y};
  publish(wk, x, y);
  return 1;
}

int perturbation_step(const ImageCalc& ic, PixelWorker& wk) {
  const PerturbationImage& im = image_of(ic);
  auto& w = *static_cast<PerturbationWorker*>(wk.arb.get());
  const ReferenceOrbit& r = im.orbit;
  const double zx = r.x[static_cast<size_t>(w.m)], zy = r.y[static_cast<size_t>(w.m)];
  const double dx = w.dzx, dy = w.dzy;
  if (w.scaled) {
    // w' = 2 Z w + w^2 / 2^scale_bits + dc 2^scale_bits, for dz = w / 2^scale_bits.
    const int bits = im.view.scale_bits;
    w.dzx = 2 * (zx * dx - zy * dy) + std::ldexp(dx * dx - dy * dy, -bits) + w.dcx;
    w.dzy = 2 * (zx * dy + zy * dx) + std::ldexp(2 * dx * dy, -bits) + w.dcy;
    // Grown into the range of doubles: the difference goes on unscaled; dc, far below its
    // last digit now, is dropped.
    if (std::fabs(w.dzx) + std::fabs(w.dzy) > std::ldexp(1.0, bits - 960)) {
      w.dzx = std::ldexp(w.dzx, -bits);
      w.dzy = std::ldexp(w.dzy, -bits);
      w.dcx = w.dcy = 0;
      w.scaled = false;
    }
  } else {
    w.dzx = 2 * (zx * dx - zy * dy) + (dx * dx - dy * dy) + w.dcx;
    w.dzy = 2 * (zx * dy + zy * dx) + 2 * dx * dy + w.dcy;
  }
  ++w.m;
  if (w.scaled) {
    // |dz| is below 2^-960: z is the reference's value, and a pixel that outlives the
    // reference goes on from it unscaled.
    const double x = r.x[static_cast<size_t>(w.m)], y = r.y[static_cast<size_t>(w.m)];
    publish(wk, x, y);
    if (escaped(im.view, wk.orbit, r.margin[static_cast<size_t>(w.m)])) return 1;
    if (w.m + 1 >= r.length()) {
      w.dzx = x;
      w.dzy = y;
      w.dcx = w.dcy = 0;
      w.scaled = false;
      w.m = 0;
    }
    return 0;
  }
  const double x = r.x[static_cast<size_t>(w.m)] + w.dzx, y = r.y[static_cast<size_t>(w.m)] + w.dzy;
  publish(wk, x, y);
  // |Z + dz|^2 - limit = (|Z|^2 - limit) + 2 Z.dz + |dz|^2.
  const double zx1 = r.x[static_cast<size_t>(w.m)], zy1 = r.y[static_cast<size_t>(w.m)];
  const double margin = r.margin[static_cast<size_t>(w.m)] + 2 * (zx1 * w.dzx + zy1 * w.dzy) +
                        (w.dzx * w.dzx + w.dzy * w.dzy);
  if (escaped(im.view, wk.orbit, margin)) return 1;
  if (w.m + 1 >= r.length() || wk.orbit.magnitude < w.dzx * w.dzx + w.dzy * w.dzy) {
    w.dzx = x;
    w.dzy = y;
    w.m = 0;
  }
  return 0;
}

// The orbit's doubles are too coarse to tell a cycle from a slow escape at these depths, so
// the perturbation orbit never ends by periodicity: the pixel runs to its escape or to the
// iteration limit, which colours inside points as a caught cycle does.
void no_save(const ImageCalc&, PixelWorker&) {}
bool never_returned(const ImageCalc&, PixelWorker&) {
  return false;
}

}  // namespace

ReferenceOrbit reference_orbit(const Limb* cx, const Limb* cy, const BigLengths& l,
                               int32_t max_iter, int32_t limit) {
  const int n = l.bn_words();
  std::vector<Limb> zx(static_cast<size_t>(n), 0u), zy = zx, sqx = zx, sqy = zx, t = zx;
  std::vector<Limb> lim = zx, four = zx;
  int_to_bn(lim.data(), std::clamp<int32_t>(limit, 0, 127), l);
  int_to_bn(four.data(), 4, l);
  std::vector<Limb> prod(static_cast<size_t>(l.r_words()), 0u);
  auto square = [&](Limb* out, const Limb* a) {
    bn_square(prod.data(), a, n, l.r_words());
    bn_product_view(out, prod.data(), l.shiftfactor, n);
  };
  ReferenceOrbit r;
  const int32_t steps = std::max<int32_t>(max_iter, 1);
  r.x.reserve(static_cast<size_t>(std::min<int32_t>(steps, 1 << 20)) + 1);
  r.y.reserve(r.x.capacity());
  r.x.push_back(0);
  r.y.push_back(0);
  r.margin.push_back(-static_cast<double>(limit));
  for (int32_t k = 0; k < steps; ++k) {
    // Z' = (x^2 - y^2 + C.x, 2xy + C.y) with the squares of the last value.
    bn_mult(prod.data(), zx.data(), zy.data(), n, l.r_words());
    bn_product_view(t.data(), prod.data(), l.shiftfactor, n);
    bn_double(t.data(), t.data(), n);
    bn_add(zy.data(), t.data(), cy, n);
    bn_sub(zx.data(), sqx.data(), sqy.data(), n);
    bn_add(zx.data(), zx.data(), cx, n);
    r.x.push_back(static_cast<double>(bn_to_ld(zx.data(), l)));
    r.y.push_back(static_cast<double>(bn_to_ld(zy.data(), l)));
    square(sqx.data(), zx.data());
    square(sqy.data(), zy.data());
    bn_add(t.data(), sqx.data(), sqy.data(), n);
    const bool beyond = bn_cmp(t.data(), four.data(), n) > 0;
    bn_sub(t.data(), t.data(), lim.data(), n);
    r.margin.push_back(static_cast<double>(bn_to_ld(t.data(), l)));
    if (beyond) {
      r.escaped = true;
      break;
    }
  }
  return r;
}

void install_perturbation(ImageCalc& ic, ReferenceOrbit orbit, const PerturbationView& view) {
  auto im = std::make_unique<PerturbationImage>();
  im->orbit = std::move(orbit);
  im->view = view;
  ic.arb = std::move(im);
  ic.hooks.per_pixel_init = perturbation_start;
  ic.hooks.orbit_step = perturbation_step;
  ic.hooks.arb_save_orbit = no_save;
  ic.hooks.arb_orbit_returned = never_returned;
}

}  // namespace kal
