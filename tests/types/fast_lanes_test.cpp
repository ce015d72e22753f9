// The lane forms of the fast routines, run by run: every lane gives what a plain per-pixel
// loop of the same arithmetic and periodicity schedule gives. The runs are short and long,
// end at odd places within a group of lanes, and take limits, starts and checking schedules at
// their edges.
#include "types/fast_lanes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace kal {
namespace {

struct LaneRun {
  const char* name;
  double x0, y0, width;  // the row: x0 - width .. x0 + width at y0
  bool julia;
  double jx, jy;
  int count;
  int32_t max_iter, start;
  bool periodicity;
  int32_t check_start, first_mask, saved_interval;
};

constexpr LaneRun RUNS[] = {
    {"whole set", -0.5, 0.1, 2, false, 0, 0, 256, 1000, 0, false, 250, 1, 1},
    {"one pixel", -0.5, 0.1, 2, false, 0, 0, 1, 1000, 0, false, 250, 1, 1},
    {"a run ending within a group", -0.75, 0.12, 0.05, false, 0, 0, 13, 700, 0, false, 250, 1, 1},
    {"a limit of one iteration", -0.5, 0, 2, false, 0, 0, 37, 1, 0, false, 250, 1, 1},
    {"a limit of two iterations", -0.5, 0, 2, false, 0, 0, 37, 2, 0, false, 250, 1, 1},
    {"a limit of three iterations", -0.5, 0, 2, false, 0, 0, 37, 3, 0, false, 250, 1, 1},
    {"julia set", 0, 0.2, 1.6, true, -0.8, 0.156, 101, 600, -1, false, 250, 1, 1},
    {"overflowing fixed-point values", 0, -1.7, 3.5, false, 1.9, 0, 64, 200, 0, false, 250, 1, 1},
    {"periodicity", -0.5, 0.1, 2, false, 0, 0, 256, 1000, 0, true, 250, 1, 1},
    {"periodicity saving as it begins", -0.5, 0.3, 1, false, 0, 0, 200, 1001, 0, true, 250, 1, 1},
    {"periodicity from the start", -0.75, 0.1, 0.5, false, 0, 0, 97, 900, 0, true, 0, 1, 1},
    {"periodicity, mask 16, three saves a doubling", -0.3, 0.2, 0.6, false, 0, 0, 97, 1500, 0, true,
     3, 16, 3},
    {"periodicity in a julia set", 0, 0.1, 1.5, true, -0.12, 0.75, 150, 801, -1, true, 10, 1, 2},
};

struct Form {
  const char* name;
  VectorUnit unit;
};
constexpr Form FORMS[] = {{"avx2", VectorUnit::Avx2}, {"avx512", VectorUnit::Avx512}};

FastLaneParams params(const LaneRun& r) {
  FastLaneParams p;
  p.max_iter = r.max_iter;
  p.start = r.start;
  p.periodicity = r.periodicity;
  p.check_start = r.check_start;
  p.first_mask = r.first_mask;
  p.saved_interval = r.saved_interval;
  p.limit = 4;
  p.close = 1e-6;
  p.close_fixed = 1 << 9;
  return p;
}

struct FloatInput {
  std::vector<double> cx, cy, x, y;
};
struct FloatOutput {
  std::vector<int32_t> iter;
  std::vector<uint8_t> caught;
  std::vector<double> x, y, magnitude;
  bool operator==(const FloatOutput& o) const {
    const size_t bytes = x.size() * sizeof(double);
    return iter == o.iter && caught == o.caught && std::memcmp(x.data(), o.x.data(), bytes) == 0 &&
           std::memcmp(y.data(), o.y.data(), bytes) == 0 &&
           std::memcmp(magnitude.data(), o.magnitude.data(), bytes) == 0;
  }
};

double column(const LaneRun& r, int i) {
  return r.x0 - r.width + 2 * r.width * i / (r.count > 1 ? r.count - 1 : 1);
}

FloatInput float_input(const LaneRun& r) {
  FloatInput in;
  for (int i = 0; i < r.count; ++i) {
    const double px = column(r, i), py = r.y0;
    in.cx.push_back(r.julia ? r.jx : px);
    in.cy.push_back(r.julia ? r.jy : py);
    in.x.push_back(px);
    in.y.push_back(py);
  }
  return in;
}

FloatOutput run_float(VectorUnit unit, const FastLaneParams& p, const FloatInput& in) {
  const int n = static_cast<int>(in.cx.size());
  FloatOutput out{std::vector<int32_t>(n, -7), std::vector<uint8_t>(n, 9),
                  std::vector<double>(n, -7), std::vector<double>(n, -7),
                  std::vector<double>(n, -7)};
  const FloatLanes l{n,
                     in.cx.data(),
                     in.cy.data(),
                     in.x.data(),
                     in.y.data(),
                     out.iter.data(),
                     out.caught.data(),
                     out.x.data(),
                     out.y.data(),
                     out.magnitude.data()};
  EXPECT_TRUE(run_float_lanes(unit, p, l));
  return out;
}

// The periodicity schedule of one pixel, as after a reset: past check_start, an iteration
// whose remaining count has no bit of the mask saves the orbit value (the mask doubles, 2m + 1,
// at the first save and then every saved_interval saves); any other compares with it.
struct Periodicity {
  const FastLaneParams& p;
  int32_t mask = p.first_mask, countdown = 1;
  // True when iteration n catches a cycle; near(saved) tells whether z is close to saved.
  template <class Value, class Near>
  bool catches(int32_t n, Value& sx, Value& sy, Value x, Value y, Near near) {
    if (!p.periodicity || n <= p.check_start) return false;
    if (((p.max_iter - n) & mask) != 0) return near(sx, x) && near(sy, y);
    sx = x, sy = y;
    if (--countdown == 0) mask = 2 * mask + 1, countdown = p.saved_interval;
    return false;
  }
};

// Each pixel alone: the first iteration counted is start + 1; an orbit escapes when not
// x^2 + y^2 < limit, a cycle is caught by the schedule above, and an orbit whose next
// iteration would reach max_iter ends with it.
FloatOutput plain_float(const FastLaneParams& p, const FloatInput& in) {
  FloatOutput out;
  for (size_t i = 0; i < in.cx.size(); ++i) {
    double x = in.x[i], y = in.y[i], x2 = x * x, y2 = y * y, sx = 0, sy = 0;
    int32_t n = p.start, count = p.start + 1;
    uint8_t caught = 0;
    Periodicity schedule{p};
    auto near = [&](double saved, double z) { return std::fabs(saved - z) <= p.close; };
    while (p.start + 1 < p.max_iter) {
      ++n;
      const double t = 2 * x * y;
      y = t + in.cy[i];
      x = x2 - y2 + in.cx[i];
      x2 = x * x;
      y2 = y * y;
      if (!(x2 + y2 < p.limit)) {
        count = n;
        break;
      }
      if (schedule.catches(n, sx, sy, x, y, near)) {
        count = n, caught = 1;
        break;
      }
      if (n > p.max_iter - 2) {
        count = n + 1;
        break;
      }
    }
    out.iter.push_back(count);
    out.caught.push_back(caught);
    out.x.push_back(x);
    out.y.push_back(y);
    out.magnitude.push_back(x * x + y * y);
  }
  return out;
}

// Fixed point at 29 bits; the lanes take over after the first iteration, as the caller runs
// it with wide products.
constexpr int SHIFT = 29;
constexpr int64_t TWO = int64_t{1} << 30;

struct FixedInput {
  std::vector<int64_t> cx, cy, x, y, x2, y2;
  std::vector<uint8_t> active;
};
struct FixedOutput {
  std::vector<int32_t> iter;
  std::vector<uint8_t> caught;
  std::vector<int64_t> x, y;
  bool operator==(const FixedOutput&) const = default;
};

int64_t square(int64_t a) {
  return static_cast<int64_t>((static_cast<__int128>(a) * a) >> SHIFT);
}

FixedInput fixed_input(const LaneRun& r, const FastLaneParams& p) {
  FixedInput in;
  const double scale = double{1 << SHIFT};
  for (int i = 0; i < r.count; ++i) {
    const int64_t px = static_cast<int64_t>(column(r, i) * scale);
    const int64_t py = static_cast<int64_t>(r.y0 * scale);
    const int64_t c = r.julia ? static_cast<int64_t>(r.jx * scale) : px;
    const int64_t d = r.julia ? static_cast<int64_t>(r.jy * scale) : py;
    int64_t a = px, b = py, a2 = square(a), b2 = square(b);
    bool active = false;
    if (p.start + 1 < p.max_iter) {
      const int64_t ab = static_cast<int64_t>((static_cast<__int128>(a) * b) >> (SHIFT - 1));
      a = a2 - b2 + c;
      b = ab + d;
      active = a >= -TWO && a < TWO && b >= -TWO && b < TWO;
      if (active) {
        a2 = square(a), b2 = square(b);
        active = a2 + b2 < 0x7FFFFFFF;
      }
    }
    in.cx.push_back(c), in.cy.push_back(d), in.x.push_back(a), in.y.push_back(b);
    in.x2.push_back(a2), in.y2.push_back(b2), in.active.push_back(active ? 1 : 0);
  }
  return in;
}

FixedOutput run_fixed(VectorUnit unit, const FastLaneParams& p, const FixedInput& in) {
  const int n = static_cast<int>(in.cx.size());
  // Lanes finished at their first iteration keep what the caller put there.
  FixedOutput out{std::vector<int32_t>(n, p.start + 1), std::vector<uint8_t>(n, 0), in.x, in.y};
  FastLaneParams q = p;
  q.start = p.start + 1;
  const FixedLanes l{n,
                     in.cx.data(),
                     in.cy.data(),
                     in.x.data(),
                     in.y.data(),
                     in.x2.data(),
                     in.y2.data(),
                     in.active.data(),
                     out.iter.data(),
                     out.caught.data(),
                     out.x.data(),
                     out.y.data()};
  EXPECT_TRUE(run_fixed_lanes(unit, q, l));
  return out;
}

// Each pixel alone from its second iteration: an orbit escapes when a part leaves +-2 or
// x^2 + y^2 reaches the saturated 4.0; one whose next iteration would reach max_iter ends
// with it.
FixedOutput plain_fixed(const FastLaneParams& p, const FixedInput& in) {
  FixedOutput out;
  for (size_t i = 0; i < in.cx.size(); ++i) {
    int64_t x = in.x[i], y = in.y[i], x2 = in.x2[i], y2 = in.y2[i], sx = 0, sy = 0;
    int32_t n = p.start + 1, count = n;
    uint8_t caught = 0;
    Periodicity schedule{p};
    auto near = [&](int64_t saved, int64_t z) {
      return ((saved ^ z) & 0xFFFFFFFF) <= int64_t{p.close_fixed};
    };
    while (in.active[i] != 0) {
      if (n > p.max_iter - 2) {
        count = n + 1;
        break;
      }
      ++n;
      const int64_t xy = (x * y) >> (SHIFT - 1);
      x = x2 - y2 + in.cx[i];
      y = xy + in.cy[i];
      const bool out_of_range = x < -TWO || x >= TWO || y < -TWO || y >= TWO;
      if (!out_of_range) x2 = (x * x) >> SHIFT, y2 = (y * y) >> SHIFT;
      if (out_of_range || x2 + y2 >= 0x7FFFFFFF) {
        count = n;
        break;
      }
      if (schedule.catches(n, sx, sy, x, y, near)) {
        count = n, caught = 1;
        break;
      }
    }
    out.iter.push_back(count);
    out.caught.push_back(caught);
    out.x.push_back(x);
    out.y.push_back(y);
  }
  return out;
}

TEST(FastLanes, EveryFormGivesThePlainLoopLaneByLane) {
  for (const LaneRun& r : RUNS) {
    const FastLaneParams p = params(r);
    const FloatInput fin = float_input(r);
    const FixedInput xin = fixed_input(r, p);
    const FloatOutput float_oracle = plain_float(p, fin);
    const FixedOutput fixed_oracle = plain_fixed(p, xin);
    EXPECT_TRUE(run_float(VectorUnit::Generic, p, fin) == float_oracle) << r.name << " generic";
    EXPECT_TRUE(run_fixed(VectorUnit::Generic, p, xin) == fixed_oracle) << r.name << " generic";
    for (const Form& f : FORMS) {
      if (vector_unit_for(f.name) != f.unit) continue;
      EXPECT_TRUE(run_float(f.unit, p, fin) == float_oracle) << r.name << " " << f.name;
      EXPECT_TRUE(run_fixed(f.unit, p, xin) == fixed_oracle) << r.name << " " << f.name;
    }
  }
}

// The runs with periodicity are no vacuous comparison: cycles are caught in each of them.
TEST(FastLanes, ThePeriodicRunsCatchCycles) {
  for (const LaneRun& r : RUNS) {
    if (!r.periodicity) continue;
    const FastLaneParams p = params(r);
    const FloatOutput f = plain_float(p, float_input(r));
    const FixedOutput x = plain_fixed(p, fixed_input(r, p));
    int float_caught = 0, fixed_caught = 0;
    for (uint8_t c : f.caught) float_caught += c;
    for (uint8_t c : x.caught) fixed_caught += c;
    EXPECT_GT(float_caught, 0) << r.name;
    EXPECT_GT(fixed_caught, 0) << r.name;
  }
}

}  // namespace
}  // namespace kal
