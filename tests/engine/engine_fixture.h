// A small type table of the tests' own and helpers to compute images with it: the pixel
// routine is a pure function of the plane point, counts its calls, and can press a key at a
// chosen call to interrupt the calculation.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "core/image_calc.h"
#include "core/image_description.h"
#include "core/image_state.h"
#include "core/keyboard.h"
#include "core/pixel_worker.h"
#include "engine/calc.h"
#include "engine/prepare_image.h"
#include "types/type_access.h"
#include "video/display.h"

namespace kal::test {

// Colour functions with the symmetries the driver may use.
enum class Shape { Plain, XMirror, YMirror, BothMirrors, Origin, Periodic, Mandel, Stripes, Tiles };

struct Probe {
  Shape shape = Shape::BothMirrors;
  double period = 1;       // for Shape::Periodic
  long calls = 0;          // pixel-routine calls
  long interrupt_at = -1;  // press a key at this call (counted from 1)
  ScriptedInput keys;
};
inline Probe probe;

// Iterations of z*z + c until |z|^2 > 4, at most 255: an image with real structure.
inline int mandel_count(double cx, double cy) {
  double zx = 0, zy = 0;
  int n = 0;
  while (n < 255 && zx * zx + zy * zy <= 4) {
    double t = zx * zx - zy * zy + cx;
    zy = 2 * zx * zy + cy;
    zx = t;
    ++n;
  }
  return n;
}

inline int color_of(double x, double y) {
  double v = 0;
  switch (probe.shape) {
    case Shape::Mandel:
      return mandel_count(x, y);
    // Bands that all reach the image's edges: every one-coloured area is simply connected.
    case Shape::Stripes:
      return static_cast<int>(std::floor((x + 2 * y) * 3)) % 12 + 12 + 1;
    // Rectangles that reach the edges, symmetric about both axes.
    case Shape::Tiles:
      return static_cast<int>(std::fabs(x) * 4) + (std::fabs(y) > 1.5 ? 20 : 1);
    case Shape::Plain:
      v = x * 7 + y * y * 3 + x * y * 5;
      break;
    case Shape::XMirror:
      v = x * x * 37 + y * y * 53 + x * 11;
      break;
    case Shape::YMirror:
      v = x * x * 37 + y * y * 53 + y * 11;
      break;
    case Shape::BothMirrors:
      v = x * x * 37 + y * y * 53;
      break;
    case Shape::Origin:
      v = x * x * 37 + y * y * 53 + x * y * 29;
      break;
    case Shape::Periodic:
      v = std::fmod(x - image_desc.xmin, probe.period) * 40 + y * 3;
      break;
  }
  return static_cast<int>(std::fabs(v) * 8) % 255 + 1;
}

inline int probe_pixel(const ImageCalc&, PixelWorker&) {
  ++probe.calls;
  if (probe.calls == probe.interrupt_at) probe.keys.push_key('k');
  if (check_interrupt() != 0) return -1;
  int c =
      color_of(pixel_x(program_calc(), thread_worker()), pixel_y(program_calc(), thread_worker()));
  scan_state.plot_pixel(program_calc(), scan_state, thread_worker().pixel.col,
                        thread_worker().pixel.row, c);
  return c;
}

inline int probe_setup(ImageCalc&) {
  return 1;
}
inline int refusing_setup(ImageCalc&) {
  return 0;
}

// A type that draws the whole image itself, row by row, and stops on a key.
inline int own_drawing(const ImageCalc&, PixelWorker&) {
  for (int y = 0; y < image_state.y_dots; ++y)
    for (int x = 0; x < image_state.x_dots; ++x) {
      ++probe.calls;
      if (probe.calls == probe.interrupt_at) probe.keys.push_key('k');
      if (check_interrupt() != 0) return -1;
      scan_state.plot_pixel(program_calc(), scan_state, x, y, (x + y) % 7 + 1);
    }
  return 0;
}

enum TestType : int16_t {
  T_MANDEL,
  T_MANDEL_FP,
  T_JULIA,
  T_JULIA_FP,
  T_FLOAT_ONLY,
  T_FIXED16,
  T_FIXED16_FP,
  T_NO_ROTATE,
  T_OWN_DRAWING,
  T_REFUSES,
  T_VELDS,
  T_COUNT
};

inline constexpr FractalTypeSpec row(const char* name, int16_t fixed, int16_t twin, int16_t sym,
                                     uint16_t flags = 0, PixelRoutineFn pixel = probe_pixel,
                                     PerImageSetupFn setup = probe_setup) {
  FractalTypeSpec r;
  r.name = name;
  r.fixed_point = fixed;
  r.arith_twin = twin;
  r.symmetry = static_cast<SymmetryCode>(sym);
  r.flags = flags;
  r.pixel_routine = pixel;
  r.per_image_setup = setup;
  r.default_bailout = 4;
  r.xmin = -2.5f, r.xmax = 1.5f, r.ymin = -1.5f, r.ymax = 1.5f;
  return r;
}

inline const FractalTypeSpec TEST_TYPES[T_COUNT] = {
    row("mandel", 1, T_MANDEL_FP, XAXIS_NOPARM),
    row("*mandel", 0, T_MANDEL, XAXIS_NOPARM),
    row("julia", 1, T_JULIA_FP, ORIGIN),
    row("*julia", 0, T_JULIA, ORIGIN),
    row("floatonly", 0, -1, XYAXIS),
    row("fixed16", 16, T_FIXED16_FP, NOSYM),
    row("*fixed16", 0, T_FIXED16, NOSYM),
    row("norotate", 0, -1, NOSYM, FLAG_NO_ROTATE),
    row("owndrawing", 0, -1, NOSYM, 0, own_drawing, probe_setup),
    row("refuses", 0, -1, NOSYM, 0, probe_pixel, refusing_setup),
    row("veldsmandel", 0, -1, XAXIS_NOPARM),
};
inline const PixelRoutineFn TEST_ESCAPE_ROUTINES[] = {probe_pixel};

// Resets every engine record, installs the test table and a memory display of w x h.
class EngineTest : public ::testing::Test {
 public:
  void SetUp() override {
    install_engine_types({TEST_TYPES, TEST_ESCAPE_ROUTINES, {}});
    reset_run_settings();
    // The probe counts its calls and presses keys through the program's records: one thread.
    run_settings.threads = 1;
    reset_image_description();
    image_state = ImageState{};
    scan_state = ScanState{};
    probe.shape = Shape::BothMirrors;
    probe.calls = 0;
    probe.interrupt_at = -1;
    while (take_key() != 0) {
    }
    set_key_source(&probe.keys);
    use_screen(257, 257);
  }
  void TearDown() override {
    set_key_source(nullptr);
    install_engine_types({});
  }

  static void use_screen(int w, int h) {
    VideoModeEntry m;
    m.width = static_cast<uint16_t>(w);
    m.height = static_cast<uint16_t>(h);
    m.colors = 256;
    m.driver = 3;
    display().set_mode(m);
    image_state.x_dots = static_cast<int16_t>(w);
    image_state.y_dots = static_cast<int16_t>(h);
    image_state.num_colors = 256;
  }

  static void set_corners(double xmin, double xmax, double ymin, double ymax) {
    image_desc.xmin = image_desc.x3rd = xmin;
    image_desc.xmax = xmax;
    image_desc.ymin = image_desc.y3rd = ymin;
    image_desc.ymax = ymax;
  }

  // Computes the image from scratch (or resumes it) and returns the frame.
  static std::vector<uint8_t> compute(bool fresh = true) {
    if (fresh) {
      scan_state.calc_state = CALC_PARAMS_CHANGED;
      display().clear();
    }
    prepare_image();
    calculate_image();
    return display().frame();
  }

  // Runs until the next interruption or the end; then takes the key, as the main loop would.
  static void resume_after_key() {
    take_key();
    compute(false);
  }
};

}  // namespace kal::test
