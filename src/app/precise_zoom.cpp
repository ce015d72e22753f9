// The zoom box in arbitrary precision: the corners under the box, and those of a zoom out,
// formed in BigFloat from the view on the screen, so that a deep view zooms on past what
// doubles can hold.
#include "app/precise_zoom.h"

#include <array>

#include "bignum/arb_precision.h"
#include "interactive/zoom_box.h"

namespace kal {

namespace {

// The six corners of a view in the order of the description: xmin, xmax, ymin, ymax, x3rd,
// y3rd.
struct BigCorners {
  std::array<BigFloat, 6> v;
  BigFloat& xmin() { return v[0]; }
  BigFloat& xmax() { return v[1]; }
  BigFloat& ymin() { return v[2]; }
  BigFloat& ymax() { return v[3]; }
  BigFloat& x3rd() { return v[4]; }
  BigFloat& y3rd() { return v[5]; }
};

constexpr int CORNER_INDEX[6] = {ARB_XMIN, ARB_XMAX, ARB_YMIN, ARB_YMAX, ARB_X3RD, ARB_Y3RD};

BigCorners corners_of_view(const ImageDescription& view) {
  BigCorners c;
  for (int i = 0; i < 6; ++i) c.v[static_cast<size_t>(i)] = arb_value(view, CORNER_INDEX[i]);
  return c;
}

// Arithmetic at the lengths of one view.
struct Big {
  BigLengths l;
  BigFloat sub(const BigFloat& a, const BigFloat& b) const {
    BigFloat r = a;
    bf_sub(r, a, b);
    return r;
  }
  BigFloat add(const BigFloat& a, const BigFloat& b) const {
    BigFloat r = a;
    bf_add(r, a, b);
    return r;
  }
  BigFloat mul(const BigFloat& a, const BigFloat& b) const {
    BigFloat r = a;
    bf_mult(r, a, b, l);
    return r;
  }
  BigFloat div(const BigFloat& a, const BigFloat& b) const {
    BigFloat r = a;
    bf_divide(r, a, b, l);
    return r;
  }
  BigFloat of(double v, const BigFloat& like) const {
    BigFloat r = like;
    ld_to_bf(r, v);
    return r;
  }
};

// The point at image fractions (fx, fy) of the region c.
void world_point(const Big& b, BigCorners& c, Fraction f, BigFloat& x, BigFloat& y) {
  const BigFloat fx = b.of(f.x, c.xmin()), fy = b.of(f.y, c.xmin());
  x = b.add(c.xmin(),
            b.add(b.mul(fx, b.sub(c.xmax(), c.x3rd())), b.mul(fy, b.sub(c.x3rd(), c.xmin()))));
  y = b.add(c.ymax(),
            b.add(b.mul(fx, b.sub(c.ymin(), c.y3rd())), b.mul(fy, b.sub(c.y3rd(), c.ymax()))));
}

bool keep(const ImageDescription& d, std::vector<uint8_t>& displayed) {
  if (d.arb_view.empty()) return false;
  displayed = d.arb_view;
  return true;
}

void store(const BigCorners& c, ImageDescription& d) {
  for (int i = 0; i < 6; ++i) set_arb_value(d, CORNER_INDEX[i], c.v[static_cast<size_t>(i)]);
  double* corners[6] = {&d.xmin, &d.xmax, &d.ymin, &d.ymax, &d.x3rd, &d.y3rd};
  for (int i = 0; i < 6; ++i)
    *corners[i] = static_cast<double>(bf_to_ld(c.v[static_cast<size_t>(i)]));
}

void form(const std::vector<uint8_t>& displayed, const BoxShape& shape, bool zoom_out,
          ImageDescription& d) {
  ImageDescription view = d;
  view.arb_view = displayed;
  if (!arb_view_valid(view.arb_view) || d.arb_view.size() != displayed.size()) return;
  const Big b{arb_lengths(view)};
  BigCorners s = corners_of_view(view), box = s;
  world_point(b, s, shape.top_left, box.xmin(), box.ymax());
  world_point(b, s, shape.bottom_right, box.xmax(), box.ymin());
  world_point(b, s, shape.bottom_left, box.x3rd(), box.y3rd());
  if (!zoom_out) {
    store(box, d);
    return;
  }
  // The whole screen shrinks into the box: the inverse of the box's mapping applied to the
  // screen's corners.
  const BigFloat t1 = b.sub(box.x3rd(), box.xmin()), t2 = b.sub(box.y3rd(), box.ymax());
  const BigFloat t3 = b.sub(box.ymin(), box.y3rd()), t4 = b.sub(box.xmax(), box.x3rd());
  const BigFloat det = b.sub(b.mul(t3, t1), b.mul(t2, t4));
  if (bf_is_zero(det)) return;
  auto map = [&](const BigFloat& sx, const BigFloat& sy, BigFloat& nx, BigFloat& ny) {
    const BigFloat dx = b.sub(sx, box.xmin()), dy = b.sub(sy, box.ymax());
    const BigFloat p = b.sub(b.mul(dx, t3), b.mul(dy, t4));
    const BigFloat q = b.sub(b.mul(dy, t1), b.mul(dx, t2));
    nx =
        b.add(s.xmin(),
              b.div(b.add(b.mul(q, b.sub(s.xmax(), s.x3rd())), b.mul(p, b.sub(s.x3rd(), s.xmin()))),
                    det));
    ny =
        b.add(s.ymax(),
              b.div(b.add(b.mul(p, b.sub(s.y3rd(), s.ymax())), b.mul(q, b.sub(s.ymin(), s.y3rd()))),
                    det));
  };
  BigCorners out = s;
  map(s.xmin(), s.ymax(), out.xmin(), out.ymax());
  map(s.xmax(), s.ymin(), out.xmax(), out.ymin());
  map(s.x3rd(), s.y3rd(), out.x3rd(), out.y3rd());
  store(out, d);
}

void restore(const std::vector<uint8_t>& displayed, ImageDescription& d) {
  if (d.arb_view.size() != displayed.size()) return;
  ImageDescription view = d;
  view.arb_view = displayed;
  store(corners_of_view(view), d);
}

}  // namespace

void install_precise_zoom() {
  set_precise_corner_ops({keep, form, restore});
}

}  // namespace kal
