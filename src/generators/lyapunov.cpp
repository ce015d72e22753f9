// Lyapunov images: each pixel is coloured by the Lyapunov exponent of the logistic map whose
// rate alternates between the pixel's y and x coordinates in the pattern of the order.
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/image_calc.h"
#include "core/messages.h"
#include "core/pixel_worker.h"
#include "generators/dynamics.h"
#include "types/fractal_types.h"
#include "types/type_access.h"

namespace kal {

namespace {

constexpr double OVERFLOW_LIMIT = 100000.0;
constexpr double E_10 = 22026.4657948;
constexpr double E_MINUS_10 = 4.53999297625e-5;
constexpr int16_t R_PATTERN_INVERTED = 1732;      // older images: inverted pattern, 16-bit order
constexpr int16_t R_ONE_PASS = 1731;              // older images: one pass, inside 1 drawn as 0
constexpr int32_t STOP_CHECK_INTERVAL = 1 << 16;  // passes between two looks at the stop flag
constexpr int INTERRUPTED = -1;

// The start population of a pixel that draws one at random: from a generator seeded by the
// image's seed and the pixel's own position, so that the image does not depend on the order in
// which its pixels are computed.
double random_population(const ImageDescription& d, const PixelContext& p) {
  uint64_t z = (static_cast<uint64_t>(static_cast<uint16_t>(d.rseed)) << 32) ^
               (static_cast<uint64_t>(static_cast<uint32_t>(p.row)) << 16) ^
               static_cast<uint32_t>(p.col);
  z += 0x9E3779B97F4A7C15ull;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  z ^= z >> 31;
  const uint32_t value = static_cast<uint32_t>(z >> 17) & 32767u;
  return (value + 1.0) / 32769.0;
}

ComplexD inverted(const ImageDescription& d, ComplexD p) {
  const double dx = p.x - d.inversion[1], dy = p.y - d.inversion[2];
  const double t = std::fmax(dx * dx + dy * dy, static_cast<double>(FLT_MIN));
  const double f = d.inversion[0] * d.inversion[0] / t;
  return {dx * f + d.inversion[1], dy * f + d.inversion[2]};
}

int32_t filter_cycles(const ImageDescription& d) {
  const int32_t cycles = saturate_to_int32(d.params[2]);
  return cycles != 0 ? cycles : d.max_iter / 2;
}

bool overflowing(double p) {
  return !(std::fabs(p) <= OVERFLOW_LIMIT);
}

// The colour for the rates a (flag 1) and b (flag 0) from the population p, 0 for chaotic or
// overflowing orbits, INTERRUPTED when the calculation was asked to stop.
int lyapunov_cycles(const ImageCalc& ic, const ScanState& ss, const std::vector<bool>& pattern,
                    double a, double b, double p) {
  const ImageDescription& d = ic.desc;
  int64_t steps = 0;
  const int32_t filter = filter_cycles(d);
  for (int32_t i = 0; i < filter; ++i) {
    if (i % STOP_CHECK_INTERVAL == STOP_CHECK_INTERVAL - 1 && stop_requested(ss))
      return INTERRUPTED;
    for (bool use_a : pattern) {
      const double r = use_a ? a : b;
      p = r * (p - p * p);
      if ((++steps % 5 == 0 || steps == 1) && overflowing(p)) return 0;
    }
  }
  double product = 1, exponent = 0;
  const int32_t measured = d.max_iter / 2;
  for (int32_t i = 0; i < measured; ++i) {
    if (i % STOP_CHECK_INTERVAL == STOP_CHECK_INTERVAL - 1 && stop_requested(ss))
      return INTERRUPTED;
    for (bool use_a : pattern) {
      const double r = use_a ? a : b;
      p = r * (p - p * p);
      if ((++steps % 5 == 0 || steps == 1) && overflowing(p)) return 0;
      product *= std::fabs(r - 2 * r * p);
      if (product == 0) return 0;
    }
    while (product > E_10) {
      product *= E_MINUS_10;
      exponent += 10;
    }
    while (product < E_MINUS_10) {
      product *= E_10;
      exponent -= 10;
    }
  }
  if (!(product > 0) || measured <= 0) return 0;
  const double lambda =
      (std::log(product) + exponent) / (static_cast<double>(pattern.size()) * measured);
  if (!(lambda <= 0)) return 0;
  const double v = d.log_map != 0 ? -lambda : 1 - std::exp(lambda);
  const double scaled = v * (ic.state.num_colors - 1) - 0.5;
  return saturate_to_int32(std::round(scaled), INT32_MAX - 1) + 1;
}

int lyapunov_pixel(const ImageCalc& ic, PixelWorker& wk) {
  ScanState& ss = wk.scan;
  if (poll_stop(ss)) return -1;
  wk.math.clear_overflow();
  const ImageDescription& d = ic.desc;
  const double seed = d.params[1];
  // A seed of 0 carries the population from pixel to pixel in a single-threaded order; here
  // every pixel draws its own start, as a seed of 1 does, so any order gives the same image.
  const double start = seed == 0 || seed == 1 ? random_population(d, wk.pixel) : seed;
  ss.plot_pixel(ic, ss, wk.pixel.col, wk.pixel.row, 1);
  ComplexD point{pixel_x(ic, wk), pixel_y(ic, wk)};
  if (d.invert != 0) point = inverted(d, point);
  int color = lyapunov_cycles(ic, ss, lyapunov_rate_pattern(d.params[0], d.image_release), point.y,
                              point.x, start);
  if (color == INTERRUPTED) return -1;
  if (d.inside > 0 && color == 0)
    color = d.inside;
  else if (color > ic.state.num_colors - 1)
    color = ic.state.num_colors - 1;
  ss.plot_pixel(ic, ss, wk.pixel.col, wk.pixel.row, color);
  return color;
}

int lyapunov_setup(ImageCalc& ic) {
  ImageDescription& d = ic.desc;
  if (d.image_release < R_ONE_PASS) {
    ic.state.scan_mode_active = '1';
    if (d.inside == 1) d.inside = 0;
  }
  if (d.inside < 0) {
    stop_message(0,
                 "Sorry, inside options other than inside=nnn are not supported by the lyapunov");
    d.inside = 1;
  }
  return 1;
}

// The logistic map with the rate of the orbit constant, for the orbit display.
int lyapunov_step(const ImageCalc&, PixelWorker& wk) {
  double& p = wk.orbit.orbit_old.x;
  p = wk.orbit.c.x * (p - p * p);
  return overflowing(p);
}

}  // namespace

std::vector<bool> lyapunov_rate_pattern(double order, int16_t image_release) {
  std::vector<bool> pattern{true};
  uint32_t bits = static_cast<uint32_t>(saturate_to_int32(order));
  if (image_release < R_PATTERN_INVERTED) bits &= 0xFFFFu;
  if (bits != 0) {
    int high = 31;
    while ((bits >> high & 1u) == 0) --high;
    for (int i = high; i >= 0; --i) pattern.push_back((bits >> i & 1u) != 0);
  }
  pattern.push_back(false);
  if (image_release < R_PATTERN_INVERTED) pattern.flip();
  return pattern;
}

void install_lyapunov_hooks(TypeTable& table) {
  FractalTypeSpec& row = table.row(TYPE_LYAPUNOV);
  row.orbit_step = lyapunov_step;
  row.per_image_setup = lyapunov_setup;
  row.pixel_routine = lyapunov_pixel;
  table.add_work_list_routine(lyapunov_pixel);
  table.add_threaded_routine(lyapunov_pixel);
}

}  // namespace kal
