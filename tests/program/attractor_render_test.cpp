// The attractor rows end to end: a batch run of each draws something and ends with status 0,
// "orbits.raw" holds the orbit's points, and impossible regions and degenerate parameters end
// with a defined status.
#include <gif_lib.h>
#include <gtest/gtest.h>

#include <sys/wait.h>
#include "program_fixture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/temp_dir.h"

namespace kal {
namespace {

namespace fs = std::filesystem;
using test::InTempDir;

int run_kaleidon(const std::string& args) {
  const std::string command = std::string("KALEIDIR=") + KALEIDON_DATA + " timeout 120 " +
                              KALEIDON_BIN + " " + args + " >out.txt 2>err.txt";
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

using AttractorRender = InTempDir;

// Every attractor row at its default parameters and region, in both arithmetics: status 0
// and an image with a fair number of drawn pixels.
TEST_F(AttractorRender, EveryRowDrawsItsImage) {
  const char* types[] = {
      "kamtorus", "kamtorus3d", "lorenz", "lorenz3d", "rossler3d", "henon", "pickover",
      "gingerbreadman", "hopalong", "martin", "lorenz3d1", "lorenz3d3", "lorenz3d4", "icons",
      "icons3d", "chip", "quadruptwo", "threeply",
      // The type prompt gives it sin four times; the command line does not.
      "latoocarfian function=sin/sin/sin/sin", "dynamic", "mandelcloud", "julia_inverse"};
  for (const char* type : types)
    for (const char* arith : {"no", "yes"}) {
      SCOPED_TRACE(std::string(type) + " float=" + arith);
      ASSERT_EQ(run_kaleidon(std::string("type=") + type + " float=" + arith +
                             " rseed=7 video=F3 batch=yes savename=out"),
                0)
          << read_file("err.txt") << read_file("stopmsg.txt");
      const std::vector<uint8_t> pixels = gif_pixels("out.gif");
      ASSERT_EQ(pixels.size(), 64000u);
      long drawn = 0;
      for (uint8_t p : pixels) drawn += p != 0;
      EXPECT_GT(drawn, 200);
      fs::remove("out.gif");
    }
}

// "orbitsave=yes": a header line, then one line of four numbers per point, the third 0 for
// the 2-D plotter and the last 15; the first point after the start (1, 1, 1) of the Henon map
// is (1 + 1 - 1.4, 0.3).
TEST_F(AttractorRender, OrbitSaveWritesThePoints) {
  ASSERT_EQ(
      run_kaleidon("type=henon float=yes orbitsave=yes maxiter=10 video=F3 batch=yes savename=h"),
      0);
  std::istringstream lines(read_file("orbits.raw"));
  std::string line;
  ASSERT_TRUE(std::getline(lines, line));
  EXPECT_EQ(line, "pointlist x y z color");
  double x = 1, y = 1;
  long count = 0;
  while (std::getline(lines, line)) {
    const double nx = 1 + y - 1.4 * x * x, ny = 0.3 * x;
    x = nx, y = ny;
    double fx = 0, fy = 0, fz = -1;
    int color = 0;
    ASSERT_EQ(std::sscanf(line.c_str(), "%lf %lf %lf %d", &fx, &fy, &fz, &color), 4) << line;
    // %g keeps six significant digits.
    EXPECT_NEAR(fx, x, 1e-5 * std::max(1.0, std::fabs(x))) << count;
    EXPECT_NEAR(fy, y, 1e-5 * std::max(1.0, std::fabs(y))) << count;
    EXPECT_EQ(fz, 0);
    EXPECT_EQ(color, 15);
    ++count;
  }
  // An iteration limit of 10 allows 10241 points.
  EXPECT_EQ(count, 10241);
}

// The 3-D plotter writes the orbit point itself, z included.
TEST_F(AttractorRender, OrbitSaveOfThe3dPlotterHasZ) {
  ASSERT_EQ(
      run_kaleidon("type=lorenz3d float=yes orbitsave=yes maxiter=2 video=F3 batch=yes savename=l"),
      0);
  std::istringstream lines(read_file("orbits.raw"));
  std::string line;
  std::getline(lines, line);
  ASSERT_TRUE(std::getline(lines, line));
  double fx = 0, fy = 0, fz = 0;
  ASSERT_EQ(std::sscanf(line.c_str(), "%lf %lf %lf", &fx, &fy, &fz), 3);
  // One Lorenz step from (1, 1, 1) with dt 0.02, a 5, b 15, c 1.
  EXPECT_NEAR(fx, 1.0, 1e-9);
  EXPECT_NEAR(fy, 1 + (15 - 1 - 1) * 0.02, 1e-6);
  EXPECT_NEAR(fz, 1 + (1 - 1) * 0.02, 1e-6);
}

// Degenerate input ends with a defined status and in good time: corners that enclose no area
// are refused with a message of ours; parameters that are no usable numbers draw what they can.
TEST_F(AttractorRender, DegenerateInputEnds) {
  struct Case {
    const char* args;
    int status;
  };
  const Case cases[] = {
      {"type=lorenz corners=1/1/1/1", 2},
      {"type=dynamic corners=2/2/2/2", 2},
      {"type=julia_inverse corners=3/3/3/3", 2},
      {"type=*kamtorus params=1.3/0/1.5/150", 0},
      {"type=kamtorus params=1.3/1e-9/1.5/150", 0},
      {"type=dynamic params=1e12/0.1/1/3 maxiter=2", 0},
      {"type=icons params=-2.34/2/0.2/0.1/0/1e9 maxiter=2", 0},
      {"type=*julia_inverse miim=w/l/-0.11/0.6557/0/-5 maxiter=2", 0},
      {"type=julia_inverse corners=0.5/0.6/0.5/0.6", 0},
      {"type=*lorenz params=1e300/1e300/1e300/1e300 maxiter=2", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    EXPECT_EQ(run_kaleidon(std::string(c.args) + " video=F3 batch=yes savename=d"), c.status);
  }
  EXPECT_NE(read_file("stopmsg.txt").find("enclose no area"), std::string::npos);
}

// In the disk-video mode the inverse-Julia list is refused with its message, and the image is
// drawn by random walk instead.
TEST_F(AttractorRender, InverseJuliaInDiskVideoWalksAtRandom) {
  ASSERT_EQ(run_kaleidon("type=*julia_inverse rseed=3 video=AF5 batch=yes savename=dv"), 0);
  const std::string log = read_file("stopmsg.txt");
  EXPECT_NE(log.find("Don't try this in disk video mode, kids..."), std::string::npos) << log;
  EXPECT_NE(log.find("Not enough memory: switching to random walk."), std::string::npos);
  const std::vector<uint8_t> pixels = gif_pixels("dv.gif");
  ASSERT_EQ(pixels.size(), 800u * 600u);
  // The random walk marks pixels up to the colour count less one, beyond the hit limit.
  int top = 0;
  for (uint8_t p : pixels) top = std::max<int>(top, p);
  EXPECT_GT(top, 4);
}

}  // namespace
}  // namespace kal
