// The attractor maps against loops of the maps written out here in long double, fixed point
// against floating point, known properties of the Henon and Lorenz attractors, the inverse-
// Julia plotter against an escape-time image of the same set, and the screen mapping.
#include "generators/attractors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "core/image_calc.h"
#include "core/messages.h"
#include "core/pixel_worker.h"
#include "types/fractal_types.h"
#include "types/type_access.h"
#include "video/display.h"

namespace kal {
namespace {

int quiet(int, std::string_view) {
  return 0;
}

void plain_plot(const ImageCalc&, ScanState& ss, int x, int y, int color) {
  ss.screen->write_pixel(x, y, color);
}

// One image of a type at its default parameters and region, with the hooks of this folder.
struct Rig {
  ImageDescription d;
  ImageCalc ic{d};
  ScanState ss;
  DisplayDriver screen;
  PixelWorker wk{ss};
  TypeTable table;
  int w, h;

  explicit Rig(int type, int width = 320, int height = 200) : w(width), h(height) {
    set_message_handler(quiet);
    install_attractor_hooks(table);
    const FractalTypeSpec& row = table.row(type);
    d.fractal_type = static_cast<int16_t>(type);
    for (int i = 0; i < 4; ++i) d.params[i] = row.param_defaults[i];
    if (type == TYPE_ICONS) d.params[4] = 0, d.params[5] = 3;
    d.xmin = d.x3rd = row.xmin, d.xmax = row.xmax;
    d.ymin = d.y3rd = row.ymin, d.ymax = row.ymax;
    ImageState& s = ic.state;
    s.x_dots = static_cast<int16_t>(w), s.y_dots = static_cast<int16_t>(h);
    s.dx_size = w - 1, s.dy_size = h - 1;
    s.del_xx = (d.xmax - d.xmin) / s.dx_size;
    s.del_yy = (d.ymax - d.ymin) / s.dy_size;
    s.num_colors = 256;
    s.integer_math = row.fixed_point;
    set_fixed_point_constants(ic.fixed, row.fixed_point > 1 ? row.fixed_point : 16);
    wk.math.fixed = ic.fixed;
    ic.hooks = {row.orbit_step, row.per_pixel_init, row.per_image_setup, row.pixel_routine,
                row.symmetry};
    VideoModeEntry mode;
    mode.width = static_cast<uint16_t>(w), mode.height = static_cast<uint16_t>(h);
    mode.colors = 256, mode.driver = 3;
    screen.set_mode(mode);
    ss.screen = &screen;
    ss.plot_pixel = plain_plot;
  }
  ~Rig() { set_message_handler(nullptr); }
  int setup() { return ic.hooks.per_image_setup(ic); }
  void start() {
    const AttractorConstants& k = ic.attractor;
    AttractorOrbit& o = wk.attractor;
    o.x = k.start[0], o.y = k.start[1], o.z = k.start[2];
    o.x_fixed = k.start_fixed[0], o.y_fixed = k.start_fixed[1], o.z_fixed = k.start_fixed[2];
    o.kam_count = static_cast<int16_t>(k.kam_length);
  }
  int step() { return ic.hooks.orbit_step(ic, wk); }
  int pixel(int x, int y) const { return screen.read_pixel(x, y); }
};

using L = long double;
struct P3 {
  L x, y, z;
};
int sgn(L v) {
  return v < 0 ? -1 : (v > 0 ? 1 : 0);
}

// The maps written out from their definitions, with the rows' default parameters p.
struct StepCase {
  int type;
  P3 start;
  std::function<P3(P3, const double*)> map;
};

TEST(AttractorSteps, MatchTheMapsFromTheirDefaultStarts) {
  const StepCase cases[] = {
      {TYPE_LORENZ_FP,
       {1, 1, 1},
       [](P3 v, const double* p) {
         L dt = p[0], a = p[1], b = p[2], c = p[3];
         return P3{v.x + a * (v.y - v.x) * dt, v.y + (b * v.x - v.x * v.z - v.y) * dt,
                   v.z + (v.x * v.y - c * v.z) * dt};
       }},
      {TYPE_ROSSLER3D_FP,
       {1, 1, 1},
       [](P3 v, const double* p) {
         L dt = p[0], a = p[1], b = p[2], c = p[3];
         return P3{v.x - (v.y + v.z) * dt, v.y + (v.x + a * v.y) * dt,
                   v.z + (b + v.z * (v.x - c)) * dt};
       }},
      {TYPE_HENON_FP,
       {1, 1, 1},
       [](P3 v, const double* p) {
         return P3{1 + v.y - p[0] * v.x * v.x, p[1] * v.x, v.x};
       }},
      {TYPE_PICKOVER,
       {1, 1, 1},
       [](P3 v, const double* p) {
         return P3{std::sin(p[0] * v.y) - v.z * std::cos(p[1] * v.x),
                   v.z * std::sin(p[2] * v.x) - std::cos(p[3] * v.y), std::sin(v.x)};
       }},
      {TYPE_GINGERBREADMAN,
       {-0.1, 0, 1},
       [](P3 v, const double*) {
         return P3{1 - v.y + std::fabs(v.x), v.x, v.x};
       }},
      {TYPE_HOPALONG,
       {0, 0, 0},
       [](P3 v, const double* p) {
         return P3{v.y - sgn(v.x) * std::sqrt(std::fabs(p[1] * v.x - p[2])), p[0] - v.x, v.x};
       }},
      {TYPE_MARTIN,
       {0, 0, 0},
       [](P3 v, const double* p) {
         return P3{v.y - std::sin(v.x), p[0] - v.x, v.x};
       }},
      {TYPE_THREEPLY,
       {0, 0, 0},
       [](P3 v, const double* p) {
         L s = std::sin(v.x) * std::cos(L(p[1])) + p[2] - v.x * std::sin(L(p[0] + p[1] + p[2]));
         return P3{v.y - sgn(v.x) * std::fabs(s), p[0] - v.x, v.x};
       }},
      {TYPE_LORENZ3D1,
       {1, 1, 1},
       [](P3 v, const double* p) {
         L dt = p[0], a = p[1], b = p[2], c = p[3], r = std::sqrt(v.x * v.x + v.y * v.y);
         return P3{v.x + dt * (-(a + 1) * v.x + (1 - a) * r + (a - b) * v.y + v.y * v.z),
                   v.y + dt * ((a + b - v.z) * r - v.x * v.z - (a + 1) * v.y + (b - a) * v.x),
                   v.z + dt * (v.y / 2 - c * v.z)};
       }},
      {TYPE_ICONS,
       {0.01, 0.003, 0},
       [](P3 v, const double* p) {
         // Degree 3: P = w^2.
         L px = v.x * v.x - v.y * v.y, py = 2 * v.x * v.y, zz = v.x * v.x + v.y * v.y;
         L q = p[0] + p[1] * zz + p[2] * (px * v.x - py * v.y);
         return P3{q * v.x + p[3] * px - 0 * v.y, q * v.y - p[3] * py + 0 * v.x, zz};
       }},
  };
  for (const StepCase& c : cases) {
    SCOPED_TRACE(c.type);
    Rig rig(c.type);
    if (c.type == TYPE_GINGERBREADMAN) rig.d.params[0] = -0.1, rig.d.params[1] = 0;
    ASSERT_EQ(rig.setup(), 1);
    rig.start();
    P3 v = c.start;
    for (int n = 0; n < 6; ++n) {
      ASSERT_EQ(rig.step(), 0);
      v = c.map(v, rig.d.params);
      const AttractorOrbit& o = rig.wk.attractor;
      EXPECT_NEAR(o.x, static_cast<double>(v.x), 1e-9) << n;
      EXPECT_NEAR(o.y, static_cast<double>(v.y), 1e-9) << n;
      if (c.type != TYPE_ICONS) {
        EXPECT_NEAR(o.z, static_cast<double>(v.z), 1e-9) << n;
      }
    }
  }
}

// The fixed-point rows follow their floating twins within the 16 fraction bits.
TEST(AttractorSteps, FixedPointFollowsFloatingPoint) {
  struct Case {
    int fixed, floating, steps;
    double tolerance;
  };
  const Case cases[] = {{TYPE_LORENZ, TYPE_LORENZ_FP, 20, 0.01},
                        {TYPE_ROSSLER3D, TYPE_ROSSLER3D_FP, 20, 0.01},
                        {TYPE_HENON, TYPE_HENON_FP, 8, 0.01},
                        {TYPE_KAMTORUS, TYPE_KAMTORUS_FP, 40, 0.01}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixed);
    Rig a(c.fixed), b(c.floating);
    ASSERT_EQ(a.setup(), 1);
    ASSERT_EQ(b.setup(), 1);
    a.start(), b.start();
    for (int n = 0; n < c.steps; ++n) {
      ASSERT_EQ(a.step(), 0);
      ASSERT_EQ(b.step(), 0);
      const double one = 65536.0;
      EXPECT_NEAR(a.wk.attractor.x_fixed / one, b.wk.attractor.x, c.tolerance) << n;
      EXPECT_NEAR(a.wk.attractor.y_fixed / one, b.wk.attractor.y, c.tolerance) << n;
    }
  }
}

// kamtorus at its defaults: 29 orbits of 151 steps, and the 30th start (0.05 added 30 times,
// just above 1.5) ends the image. A step of 0 runs as 0.01 and is shown so.
TEST(AttractorSteps, KamtorusOrbitsAndItsEnd) {
  for (int type : {TYPE_KAMTORUS_FP, TYPE_KAMTORUS}) {
    Rig rig(type);
    ASSERT_EQ(rig.setup(), 1);
    rig.start();
    long calls = 1;
    while (rig.step() == 0 && calls < 100000) ++calls;
    EXPECT_EQ(calls, 29 * 151 + 1) << type;
  }
  Rig zero(TYPE_KAMTORUS_FP);
  zero.d.params[1] = 0;
  ASSERT_EQ(zero.setup(), 1);
  EXPECT_EQ(zero.d.params[1], 0.01);
}

// The classic Lorenz system stays in its known box.
TEST(AttractorProperties, LorenzStaysWithinItsBounds) {
  Rig rig(TYPE_LORENZ3D_FP);
  rig.d.params[0] = 0.005, rig.d.params[1] = 10, rig.d.params[2] = 28, rig.d.params[3] = 8.0 / 3;
  ASSERT_EQ(rig.setup(), 1);
  rig.start();
  const AttractorOrbit& o = rig.wk.attractor;
  double top = 0;
  for (int n = 0; n < 200000; ++n) {
    ASSERT_EQ(rig.step(), 0);
    if (n < 1000) continue;
    ASSERT_LT(std::fabs(o.x), 22.0) << n;
    ASSERT_LT(std::fabs(o.y), 30.0) << n;
    ASSERT_GT(o.z, 0.0) << n;
    ASSERT_LT(o.z, 50.0) << n;
    top = std::max(top, o.z);
  }
  EXPECT_GT(top, 40.0);  // it does reach the upper lobes
}

// Pixel of a plane point in the image of the rig's corners (no rotation).
void pixel_of(const Rig& rig, L x, L y, int& col, int& row) {
  col = static_cast<int>((x - rig.d.xmin) / (rig.d.xmax - rig.d.xmin) * (rig.w - 1));
  row = static_cast<int>((rig.d.ymax - y) / (rig.d.ymax - rig.d.ymin) * (rig.h - 1));
}

bool near_marked(const std::vector<uint8_t>& marks, int w, int h, int x, int y, int reach) {
  for (int dy = -reach; dy <= reach; ++dy)
    for (int dx = -reach; dx <= reach; ++dx) {
      const int xx = x + dx, yy = y + dy;
      if (xx >= 0 && xx < w && yy >= 0 && yy < h && marks[yy * w + xx]) return true;
    }
  return false;
}

// The Henon plotter draws the strange attractor: every pixel within the attractor's box and
// within two pixels of a reference plot of a long-double orbit from another start, and the
// reference covered.
TEST(AttractorProperties, HenonDrawsItsAttractor) {
  Rig rig(TYPE_HENON_FP);
  ASSERT_EQ(rig.setup(), 1);
  ASSERT_EQ(rig.ic.hooks.pixel_routine(rig.ic, rig.wk), 0);
  std::vector<uint8_t> reference(static_cast<size_t>(rig.w * rig.h));
  L x = 0.1, y = 0.1;
  for (int n = 0; n < 400000; ++n) {
    const L nx = 1 + y - 1.4L * x * x, ny = 0.3L * x;
    x = nx, y = ny;
    if (n < 1000) continue;
    ASSERT_LT(std::fabs(x), 1.3L);
    ASSERT_LT(std::fabs(y), 0.4L);
    int col, row;
    pixel_of(rig, x, y, col, row);
    if (col >= 0 && col < rig.w && row >= 0 && row < rig.h) reference[row * rig.w + col] = 1;
  }
  std::vector<uint8_t> drawn(reference.size());
  long count = 0;
  int col_box, row_box, col_end, row_end;
  pixel_of(rig, -1.3L, 0.4L, col_box, row_box);
  pixel_of(rig, 1.3L, -0.4L, col_end, row_end);
  for (int yy = 0; yy < rig.h; ++yy)
    for (int xx = 0; xx < rig.w; ++xx) {
      if (rig.pixel(xx, yy) == 0) continue;
      drawn[yy * rig.w + xx] = 1;
      ++count;
      // The first points, before the orbit settles, may lie off the attractor.
      EXPECT_TRUE(xx >= col_box - 2 && xx <= col_end + 2 && yy >= row_box - 2 && yy <= row_end + 2)
          << xx << "," << yy;
    }
  long off = 0, covered = 0, marked = 0;
  for (int yy = 0; yy < rig.h; ++yy)
    for (int xx = 0; xx < rig.w; ++xx) {
      if (drawn[yy * rig.w + xx] && !near_marked(reference, rig.w, rig.h, xx, yy, 2)) ++off;
      if (!reference[yy * rig.w + xx]) continue;
      ++marked;
      covered += near_marked(drawn, rig.w, rig.h, xx, yy, 1);
    }
  EXPECT_GT(count, 1000);
  EXPECT_LE(off, 5);  // the few transient points of the start (1, 1)
  EXPECT_GT(covered * 10, marked * 9);
}

// The poll of the test: stops the plotter at its n-th call.
int poll_budget = 0;
int budget_poll() {
  return --poll_budget < 0 ? 1 : 0;
}

// After its first hundred points, the inverse-Julia plotter draws only within two pixels of
// the set's boundary in an escape-time image of the same Julia set, in every walk method.
TEST(InverseJulia, PointsLieOnTheBoundary) {
  for (int method : {WALK_BREADTH_FIRST, WALK_DEPTH_FIRST, WALK_RANDOM, WALK_RANDOM_RUN}) {
    SCOPED_TRACE(method);
    Rig early(TYPE_JULIA_INVERSE_FP), full(TYPE_JULIA_INVERSE_FP);
    for (Rig* r : {&early, &full}) {
      r->d.miim_method = static_cast<int16_t>(method);
      r->d.max_iter = 100;
      ASSERT_EQ(r->setup(), 1);
    }
    early.ss.poll = budget_poll;
    poll_budget = 100;
    EXPECT_EQ(early.ic.hooks.pixel_routine(early.ic, early.wk), -1);
    EXPECT_EQ(full.ic.hooks.pixel_routine(full.ic, full.wk), 0);
    // The escape-time image: inside (1) or escaped (0), and its boundary.
    const int w = full.w, h = full.h;
    std::vector<uint8_t> inside(static_cast<size_t>(w * h)), boundary(inside.size());
    const L cx = full.d.params[0], cy = full.d.params[1];
    for (int row = 0; row < h; ++row)
      for (int col = 0; col < w; ++col) {
        L x = full.d.xmin + col * (full.d.xmax - full.d.xmin) / (w - 1);
        L y = full.d.ymax - row * (full.d.ymax - full.d.ymin) / (h - 1);
        int n = 0;
        while (n < 2000 && x * x + y * y <= 4) {
          const L t = x * x - y * y + cx;
          y = 2 * x * y + cy, x = t, ++n;
        }
        inside[row * w + col] = n == 2000;
      }
    for (int row = 0; row < h; ++row)
      for (int col = 0; col < w; ++col)
        for (int d = 0; d < 4; ++d) {
          const int c2 = col + (d == 0) - (d == 1), r2 = row + (d == 2) - (d == 3);
          if (c2 >= 0 && c2 < w && r2 >= 0 && r2 < h &&
              inside[row * w + col] != inside[r2 * w + c2])
            boundary[row * w + col] = 1;
        }
    long drawn = 0, off = 0;
    for (int row = 0; row < h; ++row)
      for (int col = 0; col < w; ++col) {
        if (full.pixel(col, row) == 0 || early.pixel(col, row) != 0) continue;
        ++drawn;
        off += !near_marked(boundary, w, h, col, row, 2);
      }
    EXPECT_GT(drawn, 300);
    EXPECT_EQ(off, 0);
    // No pixel beyond the hit limit.
    for (int row = 0; row < h; ++row)
      for (int col = 0; col < w; ++col)
        if (method == WALK_BREADTH_FIRST || method == WALK_DEPTH_FIRST) {
          ASSERT_LE(full.pixel(col, row), 4);
        }
  }
}

// The point list: first in first out from the back, last in first out from the front, full
// one short of its size, refused at 1024 entries or less.
TEST(InverseJulia, PointListOrders) {
  MessageHandler old = set_message_handler(quiet);
  attractor::PointList list;
  EXPECT_EQ(list.list_init(1024), 0);
  ASSERT_EQ(list.list_init(2048), 1);
  for (uint32_t i = 0; i < 2047; ++i) ASSERT_EQ(list.list_push({i, i + 1}), 1);
  EXPECT_EQ(list.list_push({9, 9}), 0);
  EXPECT_EQ(list.list_dequeue().x, 0u);
  EXPECT_EQ(list.list_pop().y, 2047u);
  EXPECT_EQ(list.count(), 2045);
  EXPECT_EQ(list.peak(), 2047);
  // Without room for 32768 entries the size halves while it stays above 1024.
  attractor::PointList small;
  ASSERT_EQ(small.list_init(32768, 3000 * 8), 1);
  EXPECT_EQ(small.size(), 2048);
  set_message_handler(old);
}

// The mapping takes the three corners to their pixels, rotated and skewed regions included;
// corners that enclose no area are refused.
TEST(ScreenMappingTest, CornersGoToTheirPixels) {
  struct Case {
    double xmin, xmax, ymin, ymax, x3rd, y3rd;
    int result;
  };
  const Case cases[] = {
      {-2, 2, -1.5, 1.5, -2, -1.5, 0}, {-1, 3, 0, 1, 0, -1, 0}, {0, 1, 0, 1, 0.3, 0.2, 0},
      {1, 1, 1, 1, 1, 1, -1},          {0, 2, 0, 2, 1, 1, -1},
  };
  for (const Case& c : cases) {
    ImageDescription d;
    d.xmin = c.xmin, d.xmax = c.xmax, d.ymin = c.ymin, d.ymax = c.ymax;
    d.x3rd = c.x3rd, d.y3rd = c.y3rd;
    ScreenMapping m;
    ASSERT_EQ(make_screen_mapping(d, 101, 51, m), c.result) << c.xmin << " " << c.x3rd;
    if (c.result != 0) continue;
    auto col = [&](double x, double y) { return m.a * x + m.b * y + m.e; };
    auto row = [&](double x, double y) { return m.c * x + m.d * y + m.f; };
    EXPECT_NEAR(col(c.xmin, c.ymax), 0, 1e-9);
    EXPECT_NEAR(row(c.xmin, c.ymax), 0, 1e-9);
    EXPECT_NEAR(col(c.xmax, c.ymin), 100, 1e-9);
    EXPECT_NEAR(row(c.xmax, c.ymin), 50, 1e-9);
    EXPECT_NEAR(col(c.x3rd, c.y3rd), 0, 1e-9);
    EXPECT_NEAR(row(c.x3rd, c.y3rd), 50, 1e-9);
  }
}

// An interrupted 2-D plot resumes from its resume data to the same image as one run through.
TEST(OrbitPlot, InterruptedImageResumesToTheSameImage) {
  Rig whole(TYPE_LORENZ_FP), parts(TYPE_LORENZ_FP);
  ASSERT_EQ(whole.setup(), 1);
  ASSERT_EQ(whole.ic.hooks.pixel_routine(whole.ic, whole.wk), 0);
  ASSERT_EQ(parts.setup(), 1);
  parts.ss.poll = budget_poll;
  poll_budget = 5000;
  ASSERT_EQ(parts.ic.hooks.pixel_routine(parts.ic, parts.wk), -1);
  ASSERT_EQ(parts.ss.calc_state, CALC_RESUMABLE);
  parts.ss.poll = nullptr;
  parts.ss.stop.clear();
  parts.ss.resuming = true;
  ASSERT_EQ(parts.ic.hooks.pixel_routine(parts.ic, parts.wk), 0);
  EXPECT_TRUE(whole.screen.frame() == parts.screen.frame());
}

}  // namespace
}  // namespace kal

namespace kal {
namespace {

long step_calls = 0;
OrbitStepFn counted_step = nullptr;
int counting_step(const ImageCalc& ic, PixelWorker& wk) {
  ++step_calls;
  return counted_step(ic, wk);
}

// How often the plotters call the step: the point limit of the orbit plotters (compared
// before its increment), and the grid of the dynamic plotter (one row more than columns).
TEST(OrbitPlot, StepCallsOfThePlotters) {
  struct Case {
    int type;
    double p1;
    int32_t max_iter;
    long calls;
  };
  const Case cases[] = {
      {TYPE_LORENZ_FP, 0.02, 150, 153601}, {TYPE_LORENZ3D_FP, 0.02, 10, 10241},
      {TYPE_DYNAMIC, -10, 3, 110 * 3},     {TYPE_DYNAMIC, 0, 3, 2 * 3},
      {TYPE_DYNAMIC, 2, 5, 6 * 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    Rig rig(c.type);
    rig.d.params[0] = c.p1;
    rig.d.max_iter = c.max_iter;
    ASSERT_EQ(rig.setup(), 1);
    counted_step = rig.ic.hooks.orbit_step;
    rig.ic.hooks.orbit_step = counting_step;
    step_calls = 0;
    rig.ic.hooks.pixel_routine(rig.ic, rig.wk);
    EXPECT_EQ(step_calls, c.calls);
  }
}

// icons builds a density image: its colours saturate at the number of colours - 1.
TEST(OrbitPlot, IconsSaturatesBelowTheColourCount) {
  Rig rig(TYPE_ICONS);
  rig.d.max_iter = 2000;
  ASSERT_EQ(rig.setup(), 1);
  ASSERT_EQ(rig.ic.hooks.pixel_routine(rig.ic, rig.wk), 0);
  int top = 0;
  for (uint8_t p : rig.screen.frame()) top = std::max<int>(top, p);
  EXPECT_EQ(top, 255);
}

}  // namespace
}  // namespace kal

namespace kal {
namespace {

// lorenz draws the formula's x against its z, in both arithmetics: the pixels of the first
// points of the orbit, placed by (x, z), are drawn.
TEST(OrbitPlot, LorenzDrawsXAgainstZ) {
  for (int type : {TYPE_LORENZ_FP, TYPE_LORENZ}) {
    SCOPED_TRACE(type);
    Rig rig(type);
    rig.d.max_iter = 2;
    ASSERT_EQ(rig.setup(), 1);
    ASSERT_EQ(rig.ic.hooks.pixel_routine(rig.ic, rig.wk), 0);
    L x = 1, y = 1, z = 1;
    const L dt = 0.02, a = 5, b = 15, c = 1;
    long placed = 0, drawn = 0, drawn_by_y = 0;
    for (int n = 0; n < 300; ++n) {
      const L nx = x + a * (y - x) * dt, ny = y + (b * x - x * z - y) * dt;
      z = z + (x * y - c * z) * dt, x = nx, y = ny;
      const int col = static_cast<int>((x - rig.d.xmin) / (rig.d.xmax - rig.d.xmin) * 319);
      const int row = static_cast<int>((rig.d.ymax - z) / (rig.d.ymax - rig.d.ymin) * 199);
      const int row_y = static_cast<int>((rig.d.ymax - y) / (rig.d.ymax - rig.d.ymin) * 199);
      if (col < 1 || col > 318 || row < 1 || row > 198) continue;
      ++placed;
      bool near = false;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) near = near || rig.pixel(col + dx, row + dy) != 0;
      drawn += near;
      drawn_by_y += row_y >= 0 && row_y < 200 && rig.pixel(col, row_y) != 0;
    }
    EXPECT_GT(placed, 100);
    EXPECT_EQ(drawn, placed);
    EXPECT_LT(drawn_by_y * 2, placed);
  }
}

}  // namespace
}  // namespace kal

namespace kal {
namespace {

// The hit limit is parameter 3, at least 1 and at most the colours less one, and shown so.
TEST(InverseJulia, HitLimitIsHeldToTheColours) {
  struct Case {
    double p3;
    int colors;
    int hits;
  };
  const Case cases[] = {{4, 256, 4}, {0, 256, 1}, {-7, 256, 1}, {1000, 256, 255}, {300, 16, 15}};
  for (const Case& c : cases) {
    Rig rig(TYPE_JULIA_INVERSE_FP);
    rig.ic.state.num_colors = c.colors;
    rig.d.params[2] = c.p3;
    ASSERT_EQ(rig.setup(), 1);
    EXPECT_EQ(rig.ic.attractor.max_hits, c.hits) << c.p3;
    EXPECT_EQ(rig.d.params[2], c.hits) << c.p3;
  }
  // Breadth first drains its list once every pixel near the set is full: each one at most
  // once with a limit of 1.
  Rig once(TYPE_JULIA_INVERSE_FP);
  once.d.params[2] = 0;
  once.d.max_iter = 100000;
  ASSERT_EQ(once.setup(), 1);
  ASSERT_EQ(once.ic.hooks.pixel_routine(once.ic, once.wk), 0);
  long drawn = 0;
  for (uint8_t p : once.screen.frame()) {
    ASSERT_LE(p, 1);
    drawn += p;
  }
  EXPECT_GT(drawn, 500);
}

// An orbit that runs more than 10000 pixels off the image ends the drawing at once.
TEST(OrbitPlot, AnEscapingOrbitEndsTheImage) {
  Rig rig(TYPE_HENON_FP);
  rig.d.params[0] = 4;
  ASSERT_EQ(rig.setup(), 1);
  counted_step = rig.ic.hooks.orbit_step;
  rig.ic.hooks.orbit_step = counting_step;
  step_calls = 0;
  EXPECT_EQ(rig.ic.hooks.pixel_routine(rig.ic, rig.wk), 0);
  EXPECT_LT(step_calls, 10);
}

}  // namespace
}  // namespace kal
