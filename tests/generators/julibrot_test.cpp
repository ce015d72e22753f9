// The julibrot: the depth of a pixel on lines of sight worked by hand for each eye mode, the
// default view in both arithmetics, and the set-up's refusals.
#include <algorithm>
#include <cstdlib>

#include "generators_fixture.h"

namespace kal::test {
namespace {

using Julibrot = GeneratorTest;

// A view whose lines of sight are easy to follow by hand: corners -10..10 by -1.5..1.5 on a
// 320 x 200 screen, a window 10 wide, the plane of the first depth step at the eye's distance
// from the window (origin 48, depth 96, so P = 48 - 96/2 = 0), eye distance 24 and 8 depth
// steps; c stays at -0.1 (julibrotfromto -0.1/-0.1/0/0).
//
// Then scale_x = (-10 - 10) / 10 = -2 and P = 0, so a window point x with eye ex gives
//   jx = -x * scale_x = 2x,   djx = (96/24) (ex - x) / 8 * (-2) = x - ex,
// z_n = 2x + n (x - ex) on the real axis (rows 99 and 100 lie at window y = 0). Column k is at
// x = -5 + k/32; row 100 is traced as the partner of row 99 with -x. For c = -0.1 the filled
// Julia set meets the real axis in |z| <= (1 + sqrt(1.4)) / 2 = 1.09; every z_n below is at
// least 0.09 away from that edge.
void hand_view(int type, int mode) {
  GeneratorTest::use_type(type);
  ImageDescription& d = image_desc;
  d.float_flag = type == TYPE_JULIBROT_FP;
  d.xmin = d.x3rd = -10, d.xmax = 10, d.ymin = d.y3rd = -1.5, d.ymax = 1.5;
  d.julibrot_z_dots = 8;
  d.julibrot_origin = 48, d.julibrot_depth = 96, d.julibrot_height = 7, d.julibrot_width = 10;
  d.julibrot_dist = 24, d.julibrot_eyes = 2.5f;
  d.julibrot_mx_max = d.julibrot_mx_min = -0.1;
  d.julibrot_my_max = d.julibrot_my_min = 0;
  d.julibrot_mode = static_cast<int16_t>(mode);
  d.julibrot_orbit_type = TYPE_JULIA;
}

TEST_F(Julibrot, DepthOfHandWorkedLinesOfSight) {
  struct Case {
    const char* what;
    int mode, col, row, colour;
  } cases[] = {
      // Mode 0, eye at 0: column 152 is x = -0.25, z_0 = -0.5 is inside at once: colour 1.
      {"monocular, inside at the first step", 0, 152, 99, 1},
      // Left eye ex = -1.25, column 128 (x = -1): z_n = -2 + 0.25n, inside first at n = 4
      // (z = -1; n = 3 gives -1.25): 254 * 4 / 8 + 1 = 128.
      {"left eye", 1, 128, 99, 128},
      // Its partner (191, 100) at x = 1: z_n = 2 + 2.25n never enters.
      {"left eye, partner pixel", 1, 191, 100, 0},
      // Right eye ex = 1.25: (128, 99) has z_n = -2 - 2.25n, never inside; (191, 100) has
      // z_n = 2 - 0.25n, inside at n = 4.
      {"right eye", 2, 128, 99, 0},
      {"right eye, partner pixel", 2, 191, 100, 128},
      // Glasses: (128, 99) has row + column odd, the left eye: n = 4, v = 128 * 4 / 8 = 64,
      // colour 127 - 64 = 63. (192, 100) is even, the right eye, traced at x = 1.03125:
      // z_n = 2.0625 - 0.21875n, inside first at n = 5 (0.96875), v = 80, colour 255 - 80.
      {"glasses, left-eye pixel", 3, 128, 99, 63},
      {"glasses, right-eye pixel", 3, 192, 100, 175},
  };
  for (int type : {TYPE_JULIBROT, TYPE_JULIBROT_FP}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (type == TYPE_JULIBROT ? " (fixed)" : " (float)"));
      hand_view(type, c.mode);
      const std::vector<uint8_t> frame = draw();
      EXPECT_EQ(image_desc.fractal_type, type);
      EXPECT_EQ(pixel(frame, c.col, c.row), c.colour);
    }
  }
}

// The default view (julia as the orbit type, c from -0.83 - 0.25i to -0.83 + 0.25i) in both
// arithmetics. The fixed-point row takes the viewing-window values with 16 fraction bits, so z
// of a depth step lies within about 1e-5 of its floating-point value. Whether a line of sight
// meets the object at all is decided far from that, so that agrees on at least 99% of the
// pixels. Where a line of sight grazes the object's fractal surface, 1e-5 can move the first
// point that survives 150 iterations by several depth steps either way: the depths agree within
// one step (two colours) on at least three quarters of the object, and on average (no bias)
// within half a step.
TEST_F(Julibrot, DefaultViewAgreesInBothArithmetics) {
  std::vector<uint8_t> frames[2];
  for (int i = 0; i < 2; ++i) {
    use_type(i == 0 ? TYPE_JULIBROT : TYPE_JULIBROT_FP);
    image_desc.float_flag = i == 1;
    frames[i] = draw();
    EXPECT_EQ(image_desc.julibrot_orbit_type, i == 0 ? TYPE_JULIA : TYPE_JULIA_FP);
    EXPECT_TRUE(shown_messages.empty());
    EXPECT_EQ(scan_state.calc_state, CALC_COMPLETED);
  }
  size_t met_differs = 0, both = 0, close = 0;
  long sum = 0;
  for (size_t i = 0; i < frames[0].size(); ++i) {
    const int a = frames[0][i], b = frames[1][i];
    if ((a == 0) != (b == 0)) ++met_differs;
    if (a == 0 || b == 0) continue;
    ++both;
    sum += a - b;
    if (std::abs(a - b) <= 2) ++close;
  }
  EXPECT_GT(both, frames[0].size() / 20);
  EXPECT_LE(met_differs, frames[0].size() / 100);
  EXPECT_GE(close * 4, both * 3);
  EXPECT_LT(std::abs(static_cast<double>(sum) / static_cast<double>(both)), 1.0);
  // The centre pair of rows is always drawn, and the object lies about the centre.
  EXPECT_NE(pixel(frames[1], 160, 99), 0);
  EXPECT_NE(pixel(frames[0], 160, 100), 0);
}

TEST_F(Julibrot, OrbitTypeFollowsTheArithmetic) {
  struct Case {
    int orbit, float_flag, type, orbit_after;
  } cases[] = {
      {TYPE_JULIA, 1, TYPE_JULIBROT_FP, TYPE_JULIA_FP},
      {TYPE_JULIA_FP, 0, TYPE_JULIBROT, TYPE_JULIA},
      // quat has no fixed-point form: the julibrot is drawn in floating point.
      {TYPE_QUAT, 0, TYPE_JULIBROT_FP, TYPE_QUAT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.orbit);
    use_type(TYPE_JULIBROT);
    image_desc.julibrot_orbit_type = static_cast<int16_t>(c.orbit);
    image_desc.float_flag = c.float_flag != 0;
    draw();
    EXPECT_EQ(image_desc.fractal_type, c.type);
    EXPECT_EQ(image_desc.julibrot_orbit_type, c.orbit_after);
  }
}

TEST_F(Julibrot, RefusedImages) {
  struct Case {
    const char* what;
    int colours, z_dots, orbit;
    const char* message;
    bool draws;
  } cases[] = {
      {"16 colours", 16, 128, TYPE_JULIA, "Sorry, but Julibrots require a 256-color video mode",
       false},
      {"no depth steps", 256, 0, TYPE_JULIA, "at least one depth step", false},
      {"negative depth steps", 256, -5, TYPE_JULIA, "at least one depth step", false},
      {"orbit type not for julibrot", 256, 128, TYPE_MANDEL, "using julia", true},
      {"orbit type out of range", 256, 128, 30000, "using julia", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    shown_messages.clear();
    use_screen(320, 200, c.colours);
    use_type(TYPE_JULIBROT);
    image_desc.julibrot_z_dots = static_cast<int16_t>(c.z_dots);
    image_desc.julibrot_orbit_type = static_cast<int16_t>(c.orbit);
    const std::vector<uint8_t> frame = draw();
    ASSERT_FALSE(shown_messages.empty());
    EXPECT_NE(shown_messages.front().find(c.message), std::string::npos) << shown_messages.front();
    EXPECT_EQ(scan_state.calc_state == CALC_COMPLETED, c.draws);
    EXPECT_EQ(std::any_of(frame.begin(), frame.end(), [](uint8_t v) { return v != 0; }), c.draws);
    if (c.draws) {
      EXPECT_EQ(image_desc.julibrot_orbit_type, TYPE_JULIA);
    }
  }
}

}  // namespace
}  // namespace kal::test
