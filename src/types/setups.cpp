// Per-pixel initialisations (the start value, the constant and the per-type temporaries) and
// per-image set-ups (constants, specialised steps, fast pixel routines, symmetry refinements)
// of the escape-time types.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <new>
#include <numbers>
#include <string>

#include "core/complex_math.h"
#include "core/function_table.h"
#include "core/image_calc.h"
#include "core/keyboard.h"
#include "core/messages.h"
#include "core/orbit_constants.h"
#include "core/pixel_worker.h"
#include "core/scan_state.h"
#include "core/settings.h"
#include "platform/environment.h"
#include "types/escape_time.h"
#include "types/fast_lanes.h"
#include "types/fractal_types.h"
#include "types/orbit_steps.h"
#include "types/type_access.h"
#include "types/type_hooks.h"

namespace kal {

namespace {

// Prepares escape-time types in two stages: a set-up runs once per image and fills the shared
// constants, hooks and escape state, then an initialisation runs per pixel and loads a worker's
// orbit state from them. begin_setup resets the constants, so it has to run before a set-up stores
// its own multipliers, attractors or steps. Where an attractor search is made it comes last,
// because it copies those constants into an orbit of its own. Pixel initialisations store the
// pixel value first, as the start value may be taken from it. Many floating-point and fixed-point
// hooks share one body.
constexpr int DEBUG_NO_FAST_MANDEL = 90;
constexpr int DEBUG_CLASSIC_POPCORN = 96;
constexpr int DEBUG_SOFT_NEWTON = 1010;
constexpr int DEBUG_COMPLEX_ZPOWER = 6000;
// The comparison in popcorn is inclusive: release 1960 still gets the old step, 1961 the newer
// ones.
constexpr int16_t R_OLD_POPCORN = 1960;
// Degree used by newton_setup when the root table for the requested degree cannot be allocated.
constexpr int MAX_ROOT_FALLBACK = 16;
constexpr int MAX_PHOENIX_DEGREE = 1024;

// ---- Pixel values ----

ComplexD invert_point(const ImageDescription& d, ComplexD p) {
  // The inversion array holds the circle's radius in element 0 and its centre in elements 1 and 2.
  // The offset from the centre is scaled and the centre added back at the end.
  const double dx = p.x - d.inversion[1], dy = p.y - d.inversion[2];
  // The floor keeps the division below from being by zero at the centre itself. There dx and dy
  // are 0, so the product stays 0 and the centre maps to itself.
  const double t = std::max(dx * dx + dy * dy, static_cast<double>(FLT_MIN));
  // Scales by radius squared over distance squared. With radius 2, centre 0 and the point (4, 0),
  // t is 16 and f is 0.25, which gives (1, 0); a point on the circle stays where it is.
  const double f = d.inversion[0] * d.inversion[0] / t;
  return {dx * f + d.inversion[1], dy * f + d.inversion[2]};
}

ComplexD pixel_point(const ImageCalc& ic, const PixelWorker& wk) {
  const ComplexD p{pixel_x(ic, wk), pixel_y(ic, wk)};
  return ic.desc.invert != 0 ? invert_point(ic.desc, p) : p;
}

// Without inversion the fixed-point coordinates are read directly. With it the work is done in
// doubles, because points near the centre are thrown far out, and the result is bounded before it
// is converted.
ComplexL pixel_point_fixed(const ImageCalc& ic, const PixelWorker& wk) {
  if (ic.desc.invert == 0) return {pixel_x_fixed(ic, wk), pixel_y_fixed(ic, wk)};
  ComplexD p = invert_point(ic.desc, {pixel_x(ic, wk), pixel_y(ic, wk)});
  const double m = p.x * p.x + p.y * p.y;
  const FixedPointState& fp = wk.math.fixed;
  // The limit depends on how many bits the fraction takes. The replacement points lie just past
  // their limits: (8, 8) has squared modulus 128 against 127, and (2, 2) has 8 against 4. Writing
  // the test as a negated less-than sends a NaN to the replacement as well.
  if (fp.fixed_shift <= 24 && !(m < 127))
    p = {8, 8};
  else if (fp.fixed_shift > 24 && !(m < 4))
    p = {2, 2};
  return {fixed_from_double(p.x, fp), fixed_from_double(p.y, fp)};
}

ComplexL to_fixed_pair(ComplexD v, const FixedPointState& fp) {
  return {to_fixed(v.x, fp), to_fixed(v.y, fp)};
}

// Keeps orbit_old and its two squares in step. Code that sets orbit_old by hand must refresh the
// squares too, or they describe another point; for (3, 4) they are 9 and 16.
void start_at(OrbitState& s, ComplexD z) {
  s.orbit_old = z;
  s.temp_sqr_x = z.x * z.x;
  s.temp_sqr_y = z.y * z.y;
}

void start_at_fixed(OrbitState& s, ComplexL z, Arith& m) {
  s.orbit_old_fixed = z;
  s.temp_sqr_x_fixed = m.mul(z.x, z.x);
  s.temp_sqr_y_fixed = m.mul(z.y, z.y);
}

bool bof_inside(const ImageDescription& d) {
  return d.inside == INSIDE_BOF60 || d.inside == INSIDE_BOF61;
}

// z(0) of a Mandelbrot-form row: its own start, or the initial orbit, or the pixel; then
// perturbed by P1 (with bof60/bof61 z(0) is P1 itself and the count starts at -1).
ComplexD mandel_start(const ImageCalc& ic, OrbitState& s, ComplexD own) {
  const ImageDescription& d = ic.desc;
  // The type's own start stands unless the description overrides it. Mode 1 takes one point for
  // the whole image, mode 2 takes the pixel, so the caller must have stored pixel_value before
  // this call.
  ComplexD z = own;
  if (d.init_orbit_mode == 1)
    z = {d.init_orbit.re, d.init_orbit.im};
  else if (d.init_orbit_mode == 2)
    z = s.pixel_value;
  // Checked after the modes because it overrides them: the start chosen above is dropped. Setting
  // color_iter here is a side effect that callers of a function returning only a start value
  // should know about.
  if (bof_inside(d)) {
    s.color_iter = -1;
    return ic.constants.param1;
  }
  // P1 is added to a start from the init orbit modes as well. An own start of (0.5, 0) with P1 at
  // (0.1, 0) begins at (0.6, 0).
  return complex_add(z, ic.constants.param1);
}

ComplexL mandel_start_fixed(const ImageCalc& ic, OrbitState& s, ComplexL own) {
  const ImageDescription& d = ic.desc;
  ComplexL z = own;
  // Reads the initial orbit already converted into the image state, so that conversion must be
  // done before the first pixel. The rest mirrors mandel_start.
  if (d.init_orbit_mode == 1)
    z = {ic.state.init_orbit_fixed[0], ic.state.init_orbit_fixed[1]};
  else if (d.init_orbit_mode == 2)
    z = s.pixel_value_fixed;
  if (bof_inside(d)) {
    s.color_iter = -1;
    return ic.constants.param1_fixed;
  }
  return fixed_complex_add(z, ic.constants.param1_fixed);
}

// The velds multiplier w^(n - 1) for the integer exponent n.
ComplexD velds_k(ComplexD w, int n) {
  // The small exponents are written out and larger ones go to the general power: n = 4 gives w
  // cubed, 3 gives w squared, 2 gives w. For 1 or less the multiplier is 1.
  if (n > 3) return complex_int_power(w, static_cast<int16_t>(n - 1));
  if (n == 3) return complex_multiply(w, w);
  if (n == 2) return w;
  return {1, 0};
}

ComplexL velds_k_fixed(ComplexL w, int n, Arith& m) {
  if (n > 3) {
    ComplexL r;
    fixed_int_power(w, static_cast<int16_t>(n - 1), r, m);
    // Drops an overflow raised while forming the power, so that the orbit does not begin with a
    // flag left over from its preparation.
    m.clear_overflow();
    return r;
  }
  if (n == 3) return fixed_complex_multiply(w, w, m);
  if (n == 2) return w;
  // The number 1 in fixed point is fixed_one; a literal 1 would be the smallest fraction instead.
  return {m.fixed.fixed_one, 0};
}

// Fills m with 3(c - 1), 3(c - 2) and (c - 1)(c - 2). For c = (3, 0) these are 6, 3 and 2. The
// array is passed by reference to exactly three elements, so an array of another size does not
// compile.
void magnet_constants(ComplexD c, ComplexD (&m)[3]) {
  const ComplexD c1{c.x - 1, c.y}, c2{c.x - 2, c.y};
  m[0] = {3 * c1.x, 3 * c1.y};
  m[1] = {3 * c2.x, 3 * c2.y};
  m[2] = complex_multiply(c1, c2);
}

ComplexD fixed_pair_to_double(ComplexL v, const FixedPointState& fp) {
  return {double_from_fixed(v.x, fp), double_from_fixed(v.y, fp)};
}

}  // namespace

// ---- Per-pixel initialisations, floating point ----

int mandel_pixel_init(const ImageCalc& ic, PixelWorker& wk) {
  OrbitState& s = wk.orbit;
  // Must come before mandel_start, which reads pixel_value when the init orbit mode is 2.
  s.pixel_value = pixel_point(ic, wk);
  s.c = s.pixel_value;
  start_at(s, mandel_start(ic, s, s.pixel_value));
  return 0;
}

// The roles are swapped against the Mandelbrot form: the constant is P1 for the whole image and
// the pixel is the start. Neither the init orbit modes nor the bof60/bof61 start applies here.
int julia_pixel_init(const ImageCalc& ic, PixelWorker& wk) {
  OrbitState& s = wk.orbit;
  s.pixel_value = pixel_point(ic, wk);
  s.c = ic.constants.param1;
  start_at(s, s.pixel_value);
  return 0;
}

int manowar_pixel_init(const ImageCalc& ic, PixelWorker& wk) {
  mandel_pixel_init(ic, wk);
  // temp_z begins as the plain pixel, not as the start, which may have been moved by P1 or an init
  // orbit.
  wk.orbit.temp_z = wk.orbit.pixel_value;
  return 0;
}

int manowarj_pixel_init(const ImageCalc& ic, PixelWorker& wk) {
  julia_pixel_init(ic, wk);
  wk.orbit.temp_z = wk.orbit.pixel_value;
  return 0;
}

int cmplxveldsmand_pixel_init(const ImageCalc& ic, PixelWorker& wk) {
  mandel_pixel_init(ic, wk);
  OrbitState& s = wk.orbit;
  // Raises the pixel itself to the exponent less one, once per pixel. The veldsmandel
  // initialisations work from orbit_old instead, so a perturbed start changes their multiplier but
  // not this one.
  s.temp_z = complex_power(s.pixel_value, ic.constants.power_minus_1, wk.math.compat);
  return 0;
}

int mandellambda_pixel_init(const ImageCalc& ic, PixelWorker& wk) {
  OrbitState& s = wk.orbit;
  s.pixel_value = pixel_point(ic, wk);
  s.c = s.pixel_value;
  // The own start is 0.5 and not the pixel; lambda_setup also searches for an attractor from that
  // point.
  start_at(s, mandel_start(ic, s, {0.5, 0}));
  return 0;
}

int magnet1m_pixel_init(const ImageCalc& ic, PixelWorker& wk) {
  OrbitState& s = wk.orbit;
  s.pixel_value = pixel_point(ic, wk);
  s.c = s.pixel_value;
  start_at(s, mandel_start(ic, s, {0, 0}));
  return 0;
}

int magnet2m_pixel_init(const ImageCalc& ic, PixelWorker& wk) {
  magnet1m_pixel_init(ic, wk);
  // The constant is the pixel here, so the three values have to be worked out again for each
  // pixel. The Julia counterpart gets them from the image constants.
  magnet_constants(wk.orbit.c, wk.orbit.magnet_c);
  return 0;
}

int fn_z_plus_fn_pix_pixel_init(const ImageCalc& ic, PixelWorker& wk) {
  mandel_pixel_init(ic, wk);
  OrbitState& s = wk.orbit;
  // The second function is applied to the pixel and scaled by P2. Neither changes during an orbit,
  // so the product is formed once and kept in temp_z.
  s.temp_z =
      complex_multiply(ic.constants.param2, ic.functions.floating[1](s.pixel_value, wk.math));
  return 0;
}

int veldsmandelpwr_pixel_init(const ImageCalc& ic, PixelWorker& wk) {
  mandel_pixel_init(ic, wk);
  OrbitState& s = wk.orbit;
  const ComplexD z = s.orbit_old;
  // Computes z to the power z - 1 from the start value, so it has to follow mandel_pixel_init,
  // which applies the init orbit and P1.
  s.temp_z = complex_power(z, {z.x - 1, z.y}, wk.math.compat);
  return 0;
}

int veldsmandel_pixel_init(const ImageCalc& ic, PixelWorker& wk) {
  mandel_pixel_init(ic, wk);
  OrbitState& s = wk.orbit;
  s.temp_z = velds_k(s.orbit_old, ic.constants.int_exponent);
  return 0;
}

int quat_pixel_init(const ImageCalc& ic, PixelWorker& wk) {
  OrbitState& s = wk.orbit;
  s.pixel_value = pixel_point(ic, wk);
  s.c = s.pixel_value;
  start_at(s, mandel_start(ic, s, {0, 0}));
  // The four-component start has its last two parts at zero, while the constant takes the pixel
  // for its first two and params[2] and params[3] for the rest.
  s.hyper_zw = {0, 0};
  s.hyper_c[0] = s.pixel_value.x;
  s.hyper_c[1] = s.pixel_value.y;
  s.hyper_c[2] = ic.desc.params[2];
  s.hyper_c[3] = ic.desc.params[3];
  return 0;
}

int quatjul_pixel_init(const ImageCalc& ic, PixelWorker& wk) {
  OrbitState& s = wk.orbit;
  s.pixel_value = pixel_point(ic, wk);
  start_at(s, s.pixel_value);
  // In the Julia form the pixel gives the first half of the start and params[4] and params[5] the
  // second half. The constant is read from hyper_c; s.c is not set here.
  s.hyper_zw = {ic.desc.params[4], ic.desc.params[5]};
  for (int i = 0; i < 4; ++i) s.hyper_c[i] = ic.desc.params[i];
  return 0;
}

int phoenix_pixel_init(const ImageCalc& ic, PixelWorker& wk) {
  julia_pixel_init(ic, wk);
  // The orbit needs a previous value before it has one. Without the reset it would begin with what
  // the worker's last orbit left behind.
  wk.orbit.prev_z = {0, 0};
  return 0;
}

int mandphoenix_pixel_init(const ImageCalc& ic, PixelWorker& wk) {
  mandel_pixel_init(ic, wk);
  wk.orbit.prev_z = {0, 0};
  return 0;
}

namespace {

// Julia forms whose multiplier or magnet constants are set once per image.
int julia_k_pixel_init(const ImageCalc& ic, PixelWorker& wk) {
  julia_pixel_init(ic, wk);
  // The multiplier must already be in the constants. The set-ups that compute it install this
  // initialisation themselves; begin_setup leaves it at 1 otherwise.
  wk.orbit.temp_z = ic.constants.k_image;
  return 0;
}

int julia_magnet_pixel_init(const ImageCalc& ic, PixelWorker& wk) {
  julia_pixel_init(ic, wk);
  // The values come from magnet2j_setup, which computes them from P1 and installs this function in
  // the same step.
  for (int i = 0; i < 3; ++i) wk.orbit.magnet_c[i] = ic.constants.magnet_c[i];
  return 0;
}

}  // namespace

// ---- Per-pixel initialisations, fixed point ----

int mandel_pixel_init_fixed(const ImageCalc& ic, PixelWorker& wk) {
  OrbitState& s = wk.orbit;
  s.pixel_value_fixed = pixel_point_fixed(ic, wk);
  s.c_fixed = s.pixel_value_fixed;
  // Squares are taken with the worker's own arithmetic, so the fixed-point format and overflow
  // state are those the orbit goes on with.
  start_at_fixed(s, mandel_start_fixed(ic, s, s.pixel_value_fixed), wk.math);
  return 0;
}

int julia_pixel_init_fixed(const ImageCalc& ic, PixelWorker& wk) {
  OrbitState& s = wk.orbit;
  s.pixel_value_fixed = pixel_point_fixed(ic, wk);
  s.c_fixed = ic.constants.param1_fixed;
  start_at_fixed(s, s.pixel_value_fixed, wk.math);
  return 0;
}

int manowar_pixel_init_fixed(const ImageCalc& ic, PixelWorker& wk) {
  mandel_pixel_init_fixed(ic, wk);
  wk.orbit.temp_z_fixed = wk.orbit.pixel_value_fixed;
  return 0;
}

int manowarj_pixel_init_fixed(const ImageCalc& ic, PixelWorker& wk) {
  julia_pixel_init_fixed(ic, wk);
  wk.orbit.temp_z_fixed = wk.orbit.pixel_value_fixed;
  return 0;
}

int mandellambda_pixel_init_fixed(const ImageCalc& ic, PixelWorker& wk) {
  OrbitState& s = wk.orbit;
  s.pixel_value_fixed = pixel_point_fixed(ic, wk);
  s.c_fixed = s.pixel_value_fixed;
  // Half of fixed_one is the 0.5 that the floating-point variant starts from.
  start_at_fixed(s, mandel_start_fixed(ic, s, {wk.math.fixed.fixed_one / 2, 0}), wk.math);
  return 0;
}

int veldsmandel_pixel_init_fixed(const ImageCalc& ic, PixelWorker& wk) {
  mandel_pixel_init_fixed(ic, wk);
  OrbitState& s = wk.orbit;
  s.temp_z_fixed = velds_k_fixed(s.orbit_old_fixed, ic.constants.int_exponent, wk.math);
  return 0;
}

int fn_z_plus_fn_pix_pixel_init_fixed(const ImageCalc& ic, PixelWorker& wk) {
  mandel_pixel_init_fixed(ic, wk);
  OrbitState& s = wk.orbit;
  Arith& m = wk.math;
  const ComplexL f = ic.functions.fixed[1](s.pixel_value_fixed, m);
  // Cleared between the function and the multiplication, so an overflow raised by the function
  // alone is not carried into the orbit.
  m.clear_overflow();
  s.temp_z_fixed = fixed_complex_multiply(ic.constants.param2_fixed, f, m);
  return 0;
}

int veldsmandelpwr_pixel_init_fixed(const ImageCalc& ic, PixelWorker& wk) {
  mandel_pixel_init_fixed(ic, wk);
  OrbitState& s = wk.orbit;
  const FixedPointState& fp = wk.math.fixed;
  // The complex power is taken in doubles: the start is converted out of fixed point, raised to z
  // - 1, and the result converted back.
  const ComplexD z = fixed_pair_to_double(s.orbit_old_fixed, fp);
  const ComplexD w = complex_power(z, {z.x - 1, z.y}, wk.math.compat);
  s.temp_z_fixed = {fixed_from_double(w.x, fp), fixed_from_double(w.y, fp)};
  return 0;
}

int phoenix_pixel_init_fixed(const ImageCalc& ic, PixelWorker& wk) {
  julia_pixel_init_fixed(ic, wk);
  wk.orbit.prev_z_fixed = {0, 0};
  return 0;
}

int mandphoenix_pixel_init_fixed(const ImageCalc& ic, PixelWorker& wk) {
  mandel_pixel_init_fixed(ic, wk);
  wk.orbit.prev_z_fixed = {0, 0};
  return 0;
}

namespace {

int julia_k_pixel_init_fixed(const ImageCalc& ic, PixelWorker& wk) {
  julia_pixel_init_fixed(ic, wk);
  wk.orbit.temp_z_fixed = ic.constants.k_image_fixed;
  return 0;
}

// ---- Set-up helpers ----

uint8_t fn_index(const ImageDescription& d, int slot) {
  return d.trig_index[slot];
}

// True when the function chosen for the slot is in the list. An empty list gives false.
bool fn_is(const ImageDescription& d, int slot, std::initializer_list<uint8_t> list) {
  for (uint8_t f : list)
    if (fn_index(d, slot) == f) return true;
  return false;
}

bool either_fn_is(const ImageDescription& d, uint8_t f) {
  return fn_index(d, 0) == f || fn_index(d, 1) == f;
}

// What every set-up of this family starts with: the parameters and limits the steps read,
// and no attractors yet.
void begin_setup(ImageCalc& ic) {
  OrbitConstants& c = ic.constants;
  const ImageDescription& d = ic.desc;
  const ImageState& s = ic.state;
  c.bailout_test = d.bailout_test;
  c.param1 = {d.params[0], d.params[1]};
  c.param2 = {d.params[2], d.params[3]};
  c.param1_fixed = to_fixed_pair(c.param1, ic.fixed);
  c.param2_fixed = to_fixed_pair(c.param2, ic.fixed);
  // The escape limit is compared with a squared modulus, whereas fn_limit is a plain magnitude: a
  // limit of 4 gives 2.
  c.fn_limit = std::sqrt(s.escape_limit);
  c.fn_limit_fixed = fixed_from_double(c.fn_limit, ic.fixed);
  // Saturates instead of wrapping, so an exponent of 40000 becomes 32767. whole_exponent relies on
  // the difference to notice it.
  c.int_exponent = saturate_to_int16(d.params[2]);
  c.power_minus_1 = {d.params[2] - 1, d.params[3]};
  // The neutral multiplier 1 replaces what an earlier image may have left. Set-ups with a
  // multiplier of their own must store it after this point.
  c.k_image = {1, 0};
  c.k_image_fixed = {ic.fixed.fixed_one, 0};
  c.fixed_one = ic.fixed.fixed_one;
  c.fixed_half = ic.fixed.fixed_one / 2;
  c.fixed_two = 2 * ic.fixed.fixed_one;
  // Forgets attractors of the previous image. A preset or search made before this call would be
  // lost.
  ic.escape.attractor_count = 0;
}

// The attractor search of the Julia forms: the orbit gets the image's constant first. The
// search runs before the scan, on a worker of its own.
void attractor_search(ImageCalc& ic, ComplexD start) {
  ScanState no_scan;
  const auto worker = std::make_unique<PixelWorker>(no_scan);
  PixelWorker& wk = *worker;
  OrbitState& s = wk.orbit;
  const OrbitConstants& c = ic.constants;
  // From here to the end the orbit is loaded by hand, since no pixel initialisation runs. A new
  // Julia form with further per-orbit state needs that state set here too.
  s.c = c.param1;
  s.c_fixed = c.param1_fixed;
  s.temp_z = c.k_image;
  s.temp_z_fixed = c.k_image_fixed;
  // For this type temp_z starts as the pixel, and the searched start point takes the pixel's
  // place. The type is recognised by its hook, so the hook must be set before the search.
  if (ic.hooks.per_pixel_init == manowarj_pixel_init ||
      ic.hooks.per_pixel_init == manowarj_pixel_init_fixed) {
    s.temp_z = start;
    s.temp_z_fixed = to_fixed_pair(start, ic.fixed);
  }
  s.prev_z = {};
  s.prev_z_fixed = {};
  // Copied for types without magnet constants as well. For magnet2j they must be computed before
  // the search, or the orbit would run on old values.
  for (int i = 0; i < 3; ++i) s.magnet_c[i] = c.magnet_c[i];
  find_attractor(ic, wk, start);
}

// Enters the point 1 as an attractor of period 1 in slot 0 and sets the count to 1. It therefore
// belongs after begin_setup and before the search; called later it would discard what the search
// had found.
void preset_magnet_attractor(EscapeTimeState& e, const FixedPointState& fp) {
  e.attractors[0].value = {1, 0};
  e.attractors[0].value_fixed = {fp.fixed_one, 0};
  e.attractors[0].period = 1;
  e.attractor_count = 1;
}

bool fast_fixed_allowed(const ImageCalc& ic, bool julia) {
  const ImageDescription& d = ic.desc;
  const ImageState& s = ic.state;
  // This debug value forces the standard routine, which lets its image be compared with that of
  // the fast core.
  if (run_settings.debug_flag == DEBUG_NO_FAST_MANDEL) return false;
  // One failing condition sends the image to standard_pixel. The fixed-point core is used only
  // with a squared limit of exactly 4 and 29 fraction bits. Init orbit mode 2 does not rule it out
  // for the Mandelbrot form, because the pixel is that form's own start anyway.
  return d.invert == 0 && d.decomp[0] == 0 && s.escape_limit == 4.0 && ic.fixed.fixed_shift == 29 &&
         !s.potential_active && s.biomorph_active == -1 && d.inside > INSIDE_ZMAG &&
         d.outside >= OUTSIDE_ITER && (julia ? d.finite_attractor == 0 : d.init_orbit_mode != 1) &&
         d.bailout_test == BAILOUT_MOD;
}

// The floating-point core also leaves inversion and the outside colourings that look at the
// last orbit value to the standard routine, which computes them.
bool fast_float_allowed(const ImageCalc& ic, bool julia) {
  const ImageDescription& d = ic.desc;
  const ImageState& s = ic.state;
  if (run_settings.debug_flag == DEBUG_NO_FAST_MANDEL) return false;
  // Differs from the fixed-point test: the escape limit is free, distance estimation must be off,
  // and init orbit mode 1 rules out the Julia form too. Options added to the standard routine
  // alone need a condition here as well.
  return s.dist_est_active == 0 && d.decomp[0] == 0 && s.biomorph_active == -1 &&
         d.inside >= INSIDE_MAXITER && d.init_orbit_mode != 1 &&
         (!julia || d.finite_attractor == 0) && d.bailout_test == BAILOUT_MOD && d.invert == 0 &&
         d.outside >= OUTSIDE_ITER;
}

int mandel_or_julia_setup(ImageCalc& ic, bool julia, bool fixed) {
  begin_setup(ic);
  const bool fast = fixed ? fast_fixed_allowed(ic, julia) : fast_float_allowed(ic, julia);
  // The fast path returns before the attractor search. That loses nothing for the Julia form,
  // since both tests demand finite_attractor to be 0.
  if (fast) {
    ic.hooks.pixel_routine = fixed ? fast_mandel_fixed_pixel : fast_mandel_float_pixel;
    // Both forms run through the same fast routine, which learns from this flag whether the pixel
    // is the start or the constant.
    ic.escape.fast_julia_form = julia;
    ic.escape.vector_unit = static_cast<int8_t>(configured_vector_unit());
    return 1;
  }
  ic.hooks.pixel_routine = standard_pixel;
  // Only the Julia form has one constant for the whole image, so one search can serve all its
  // pixels.
  if (julia) attractor_search(ic, {0, 0});
  return 1;
}

int mandel_family(ImageCalc& ic) {
  begin_setup(ic);
  return 1;
}

int julia_family(ImageCalc& ic) {
  begin_setup(ic);
  attractor_search(ic, {0, 0});
  return 1;
}

// fn+fn and fn*fn symmetries for the first seven functions (sin ... sqr), rows fn1.
constexpr SymmetryCode FN_PLUS_FN_SYMMETRY[7][7] = {
    {PI_SYM, XAXIS, XYAXIS, XAXIS, XAXIS, XAXIS, XAXIS},
    {XAXIS, PI_SYM, XAXIS, XYAXIS, XAXIS, XAXIS, XAXIS},
    {XYAXIS, XAXIS, XYAXIS, XAXIS, XAXIS, XAXIS, XAXIS},
    {XAXIS, XYAXIS, XAXIS, XYAXIS, XAXIS, XAXIS, XAXIS},
    {XAXIS, XYAXIS, XAXIS, XAXIS, XYAXIS, XAXIS, XAXIS},
    {XAXIS, XAXIS, XAXIS, XAXIS, XAXIS, XAXIS, XAXIS},
    {XAXIS, XAXIS, XAXIS, XAXIS, XAXIS, XAXIS, XYAXIS},
};
// A product does not depend on the order of its factors, so this table equals its own mirror
// image: sin with the second function and the reverse both give YAXIS. A changed entry needs its
// mirror changed too.
constexpr SymmetryCode FN_TIMES_FN_SYMMETRY[7][7] = {
    {PI_SYM, YAXIS, XYAXIS, XYAXIS, XAXIS, NOSYM, XYAXIS},
    {YAXIS, PI_SYM, XYAXIS, XYAXIS, XAXIS, NOSYM, XYAXIS},
    {XYAXIS, XYAXIS, XYAXIS, XYAXIS, XAXIS, NOSYM, XYAXIS},
    {XYAXIS, XYAXIS, XYAXIS, XYAXIS, XAXIS, NOSYM, XYAXIS},
    {XAXIS, XAXIS, XAXIS, XAXIS, XAXIS, NOSYM, XYAXIS},
    {NOSYM, NOSYM, NOSYM, NOSYM, NOSYM, XAXIS, NOSYM},
    {XYAXIS, XYAXIS, XYAXIS, XYAXIS, XYAXIS, NOSYM, XYAXIS},
};
// Rows and columns are indexed by function number, 0 to 6. If the numbering moved, the tables
// would be read at the wrong entries or past their end, and this stops the build first.
static_assert(FN_SQR == 6, "the symmetry tables cover the functions sin to sqr");

bool among_first_seven(const ImageDescription& d, int slot) {
  return fn_index(d, slot) <= FN_SQR;
}

int fn_plus_fn(ImageCalc& ic, bool fixed) {
  begin_setup(ic);
  const ImageDescription& d = ic.desc;
  SymmetryCode& symmetry = ic.hooks.symmetry;
  // The table holds for real parameters only; params[1] and params[3] are the imaginary parts.
  // With a function past sqr the symmetry from the type's row is kept.
  if (d.params[1] == 0 && d.params[3] == 0 && among_first_seven(d, 0) && among_first_seven(d, 1))
    symmetry = FN_PLUS_FN_SYMMETRY[fn_index(d, 0)][fn_index(d, 1)];
  if (d.params[1] != 0 || d.params[3] != 0 || either_fn_is(d, FN_FLIP)) symmetry = NOSYM;
  // A square as the second function has a step of its own, which saves the call through the
  // function table. The choice does not affect the symmetry set above.
  if (fn_index(d, 1) == FN_SQR)
    ic.hooks.orbit_step = fixed ? fn_plus_zsqr_step_fixed : fn_plus_zsqr_step;
  return 1;
}

int fn_times_fn(ImageCalc& ic) {
  begin_setup(ic);
  const ImageDescription& d = ic.desc;
  SymmetryCode& symmetry = ic.hooks.symmetry;
  if (among_first_seven(d, 0) && among_first_seven(d, 1)) {
    symmetry = FN_TIMES_FN_SYMMETRY[fn_index(d, 0)][fn_index(d, 1)];
  } else {
    // Reached when at least one function lies past sqr. If neither this test nor the cosine test
    // matches, the symmetry of the type's row stays.
    if (either_fn_is(d, FN_LOG)) symmetry = NOSYM;
    const bool cos1 = fn_index(d, 0) == FN_COS, cos2 = fn_index(d, 1) == FN_COS;
    if ((cos1 && fn_is(d, 1, {FN_SIN, FN_COSXX, FN_COS})) ||
        (cos2 && fn_is(d, 0, {FN_SIN, FN_COSXX, FN_COS})))
      symmetry = PI_SYM;
  }
  attractor_search(ic, {0, 0});
  return 1;
}

int fn_z_plus_z(ImageCalc& ic) {
  begin_setup(ic);
  const ImageDescription& d = ic.desc;
  SymmetryCode& symmetry = ic.hooks.symmetry;
  // These functions give the same value for z and -z. That adds a second axis when the parameters
  // are real and still leaves symmetry about the origin when they are not.
  const bool even = fn_is(d, 0, {FN_COSXX, FN_COSH, FN_SQR, FN_COS});
  if (d.params[1] == 0 && d.params[3] == 0) {
    if (even)
      symmetry = XYAXIS;
    else if (fn_index(d, 0) == FN_LOG)
      symmetry = NOSYM;
    else if (fn_index(d, 0) == FN_FLIP)
      symmetry = YAXIS;
    else
      symmetry = XAXIS;
  } else {
    symmetry = even ? ORIGIN : NOSYM;
  }
  return 1;
}

int sqr_fn(ImageCalc& ic) {
  begin_setup(ic);
  if (fn_is(ic.desc, 0, {FN_SIN, FN_COSXX, FN_COS})) ic.hooks.symmetry = PI_SYM;
  attractor_search(ic, {0, 0});
  return 1;
}

int lambdafn(ImageCalc& ic, bool fixed) {
  begin_setup(ic);
  const ImageDescription& d = ic.desc;
  TypeHooks& h = ic.hooks;
  // The general step is the default, and the branches replace it where a specialised one exists.
  // log keeps the general step and loses only its symmetry.
  h.orbit_step = fixed ? lambdafn_step_fixed : lambdafn_step;
  if (fn_is(d, 0, {FN_SIN, FN_COSXX, FN_COS})) {
    h.orbit_step = fixed ? lambdafn_sine_step_fixed : lambdafn_sine_step;
    h.symmetry = PI_SYM;
  } else if (fn_is(d, 0, {FN_SINH, FN_COSH})) {
    h.orbit_step = fixed ? lambdafn_hyper_step_fixed : lambdafn_hyper_step;
    h.symmetry = ORIGIN;
  } else if (fn_index(d, 0) == FN_EXP) {
    h.orbit_step = fixed ? lambdafn_exp_step_fixed : lambdafn_exp_step;
    h.symmetry = NOSYM;
  } else if (fn_index(d, 0) == FN_LOG) {
    h.symmetry = NOSYM;
  }
  // Comes after the step and symmetry are settled, because the search is handed the whole image
  // description with its hooks.
  attractor_search(ic, {0, 0});
  return 1;
}

int mandelfn(ImageCalc& ic, bool fixed) {
  begin_setup(ic);
  const ImageDescription& d = ic.desc;
  TypeHooks& h = ic.hooks;
  h.orbit_step = fixed ? lambdafn_step_fixed : lambdafn_step;
  // Set outright, not inherited from the type's row; exp and log below reduce it to the x axis.
  h.symmetry = XYAXIS_NOPARM;
  if (fn_is(d, 0, {FN_SIN, FN_COSXX})) {
    h.orbit_step = fixed ? lambdafn_sine_step_fixed : lambdafn_sine_step;
  } else if (fn_is(d, 0, {FN_SINH, FN_COSH})) {
    h.orbit_step = fixed ? lambdafn_hyper_step_fixed : lambdafn_hyper_step;
  } else if (fn_index(d, 0) == FN_EXP) {
    h.orbit_step = fixed ? lambdafn_exp_step_fixed : lambdafn_exp_step;
    h.symmetry = XAXIS_NOPARM;
  } else if (fn_index(d, 0) == FN_LOG) {
    h.symmetry = XAXIS_NOPARM;
  }
  return 1;
}

void fn_exp_symmetry(ImageCalc& ic) {
  const ImageDescription& d = ic.desc;
  // Symmetry about the x axis needs a real P1. log and flip lose it even then, so their test comes
  // second and overrides this line.
  ic.hooks.symmetry = d.params[1] == 0 ? XAXIS : NOSYM;
  if (fn_is(d, 0, {FN_LOG, FN_FLIP})) ic.hooks.symmetry = NOSYM;
}

int julfn_zsqrd(ImageCalc& ic) {
  begin_setup(ic);
  if (fn_is(ic.desc, 0, {FN_COSXX, FN_COSH, FN_SQR, FN_COS, FN_TAN, FN_TANH}))
    ic.hooks.symmetry = ORIGIN;
  attractor_search(ic, {0, 0});
  return 1;
}

// Whether p3 is a whole number equal to the integer exponent.
bool whole_exponent(const ImageCalc& ic) {
  // True for 3; false for 2.5, and false for 40000 because int_exponent stopped at 32767.
  return ic.desc.params[2] == ic.constants.int_exponent;
}

void choose_zpower_step(ImageCalc& ic, bool fixed) {
  // The integer step needs a real, whole exponent that fits 16 bits. So p3 = 3 with no imaginary
  // part takes zpower_step, while 2.5 takes the complex power; the debug value forces the complex
  // one for comparison.
  const bool integer_step = ic.desc.params[3] == 0 &&
                            run_settings.debug_flag != DEBUG_COMPLEX_ZPOWER && whole_exponent(ic);
  if (integer_step)
    ic.hooks.orbit_step = fixed ? zpower_step_fixed : zpower_step;
  else
    ic.hooks.orbit_step = fixed ? complex_zpower_step_fixed : complex_zpower_step;
}

int manzpower(ImageCalc& ic, bool fixed) {
  begin_setup(ic);
  choose_zpower_step(ic, fixed);
  SymmetryCode& symmetry = ic.hooks.symmetry;
  const bool odd = (ic.constants.int_exponent & 1) != 0;
  // An odd whole power such as 3 turns -z into minus the result, which adds the second axis. The
  // two tests below come later so that they can withdraw it.
  if (odd && whole_exponent(ic)) symmetry = XYAXIS_NOPARM;
  if (ic.desc.params[3] != 0) symmetry = NOSYM;
  // With a fractional exponent only the fixed-point variant gives up symmetry; the floating-point
  // one keeps that of its row.
  if (fixed && !whole_exponent(ic)) symmetry = NOSYM;
  return 1;
}

int julzpower(ImageCalc& ic, bool fixed) {
  begin_setup(ic);
  choose_zpower_step(ic, fixed);
  const bool odd = (ic.constants.int_exponent & 1) != 0;
  // An even whole power gives z and -z the same value, so the row's symmetry holds for 2 or 4 but
  // not for 3, 2.5 or a complex exponent.
  if (odd || ic.desc.params[3] != 0 || !whole_exponent(ic)) ic.hooks.symmetry = NOSYM;
  // Searches from P1 instead of zero, and only in floating point; the fixed-point variant goes
  // without an attractor.
  if (!fixed) attractor_search(ic, ic.constants.param1);
  return 1;
}

// Changes the description: an exponent below 1 becomes 1.
void clamp_velds_exponent(ImageDescription& d) {
  if (d.params[2] < 1) d.params[2] = 1;
}

int veldsmandel(ImageCalc& ic) {
  // Must precede begin_setup, which derives int_exponent from the parameter. With p3 = -3 the
  // order here yields exponent 1; reversed, the steps would still see -3.
  clamp_velds_exponent(ic.desc);
  begin_setup(ic);
  ic.hooks.symmetry = (ic.constants.int_exponent & 1) == 0 ? XYAXIS_NOPARM : XAXIS_NOPARM;
  return 1;
}

int veldsjulia(ImageCalc& ic, bool fixed) {
  clamp_velds_exponent(ic.desc);
  begin_setup(ic);
  OrbitConstants& c = ic.constants;
  if (fixed) {
    // No worker exists during set-up, so the power is taken with a temporary arithmetic object in
    // the image's fixed-point format.
    Arith m{ic.fixed, ic.compat};
    c.k_image_fixed = velds_k_fixed(c.param1_fixed, c.int_exponent, m);
    ic.hooks.per_pixel_init = julia_k_pixel_init_fixed;
  } else {
    c.k_image = velds_k(c.param1, c.int_exponent);
    ic.hooks.per_pixel_init = julia_k_pixel_init;
  }
  attractor_search(ic, {0, 0});
  return 1;
}

int popcorn(ImageCalc& ic, bool fixed) {
  begin_setup(ic);
  const ImageDescription& d = ic.desc;
  TypeHooks& h = ic.hooks;
  const bool default_fns = fn_index(d, 0) == FN_SIN && fn_index(d, 1) == FN_TAN &&
                           fn_index(d, 2) == FN_SIN && fn_index(d, 3) == FN_TAN;
  // params[2] may miss 3 by less than 0.0001, but the imaginary parts must be exactly zero.
  // params[0] is left free.
  const bool default_case =
      default_fns && std::fabs(d.params[2] - 3) < 0.0001 && d.params[1] == 0 && d.params[3] == 0;
  const int t = d.fractal_type;
  if (default_case && (type_named(t, "popcornjul") || type_named(t, "*popcornjul")))
    h.symmetry = ORIGIN;
  // The release is tested first, so an old image keeps its old step even with the debug value set.
  if (d.image_release <= R_OLD_POPCORN)
    h.orbit_step = fixed ? popcorn_old_step_fixed : popcorn_old_step;
  else if (default_case && run_settings.debug_flag == DEBUG_CLASSIC_POPCORN)
    h.orbit_step = fixed ? popcorn_classic_step_fixed : popcorn_classic_step;
  else
    h.orbit_step = fixed ? popcorn_step_fixed : popcorn_step;
  attractor_search(ic, {0, 0});
  return 1;
}

// Changes the description: the degree parameter becomes the whole degree in use.
int phoenix_degree_setup(ImageCalc& ic, int param_index) {
  begin_setup(ic);
  ImageDescription& d = ic.desc;
  OrbitConstants& c = ic.constants;
  // Each iteration takes a multiplication per degree: beyond the limit, z^degree overflows or
  // vanishes at once anyway.
  int degree = std::clamp<int>(saturate_to_int16(d.params[param_index]), -MAX_PHOENIX_DEGREE,
                               MAX_PHOENIX_DEGREE);
  // Degrees from -2 to 1 count as 0, so the positive range starts at 2 and the negative one at -3.
  if (degree > -3 && degree < 2) degree = 0;
  // Written back so that the description shows the degree really drawn: 5000 becomes 1024 and 1
  // becomes 0.
  d.params[param_index] = degree;
  c.phoenix_degree = static_cast<int16_t>(degree);
  // Number of extra multiplications for the power: degree 5 gives 4, degree -5 gives 3, and degree
  // 0 gives none. After the clamp the count stays below 1024, which fits the 16-bit field.
  c.phoenix_loops =
      static_cast<int16_t>(degree >= 2 ? degree - 1 : (degree <= -3 ? -degree - 2 : 0));
  return degree;
}

int phoenixcplx(ImageCalc& ic) {
  // The degree is in params[4] because the first four hold the complex P1 and P2; the plain
  // phoenix types use params[2].
  const int degree = phoenix_degree_setup(ic, 4);
  const ImageDescription& d = ic.desc;
  const bool real_params = d.params[1] == 0 && d.params[3] == 0;
  // Symmetry about the origin survives a complex P1 only when the degree is 0 and P2 is zero. With
  // another degree, complex parameters leave no symmetry.
  if (degree == 0)
    ic.hooks.symmetry =
        real_params ? XAXIS : ((d.params[2] == 0 && d.params[3] == 0) ? ORIGIN : NOSYM);
  else
    ic.hooks.symmetry = real_params ? XAXIS : NOSYM;
  return 1;
}

int mandphoenixclx(ImageCalc& ic) {
  phoenix_degree_setup(ic, 4);
  if (ic.desc.params[1] != 0 || ic.desc.params[3] != 0) ic.hooks.symmetry = NOSYM;
  return 1;
}

int quat_like(ImageCalc& ic, bool julia, bool hyper) {
  begin_setup(ic);
  const ImageDescription& d = ic.desc;
  SymmetryCode& symmetry = ic.hooks.symmetry;
  // Turns off periodicity checking for the four types that share this body, whichever branch
  // follows.
  ic.state.periodicity_active = 0;
  if (!julia) {
    if (hyper && fn_is(d, 0, {FN_LOG, FN_FLIP})) symmetry = NOSYM;
    return 1;
  }
  if (hyper && fn_index(d, 0) != FN_SQR) symmetry = NOSYM;
  // params[4] and params[5] are the last two components of the start. A value other than zero
  // there removes the symmetry, also for the non-hypercomplex Julia form.
  if (d.params[4] != 0 || d.params[5] != 0) symmetry = NOSYM;
  return 1;
}

// The Newton roots of unity; false when the table could not be had.
bool make_roots(OrbitConstants& c, int degree) {
  std::vector<ComplexD>& roots = c.roots;
  try {
    // Sizes the table to exactly one entry per root. Only a failed allocation is turned into
    // false; the caller then tries a smaller degree.
    roots.assign(static_cast<size_t>(degree), ComplexD{});
  } catch (const std::bad_alloc&) {
    return false;
  }
  for (int i = 0; i < degree; ++i) {
    // Root i lies at i parts in degree of the full circle, starting at 1. Degree 4 gives 1, i, -1
    // and -i in that order, so the index doubles as the root's number.
    const double a = 2 * std::numbers::pi * i / degree;
    roots[static_cast<size_t>(i)] = {std::cos(a), std::sin(a)};
  }
  return true;
}

// The basin variants of the symmetry plot number the roots around the circle.
void set_basins(ImageState& s, int count, bool striped) {
  s.basin_count = count;
  s.basin_striped = striped;
}

}  // namespace

// ---- Per-image set-ups ----

int mandel_setup(ImageCalc& ic) {
  // The flags are the Julia form first, then fixed-point arithmetic; the four set-ups here differ
  // in nothing else.
  return mandel_or_julia_setup(ic, false, false);
}
int julia_setup(ImageCalc& ic) {
  return mandel_or_julia_setup(ic, true, false);
}
int mandel_setup_fixed(ImageCalc& ic) {
  return mandel_or_julia_setup(ic, false, true);
}
int julia_setup_fixed(ImageCalc& ic) {
  return mandel_or_julia_setup(ic, true, true);
}

int mandel_family_setup(ImageCalc& ic) {
  return mandel_family(ic);
}
// The body can be shared because begin_setup fills the floating-point and the fixed-point
// constants alike.
int mandel_family_setup_fixed(ImageCalc& ic) {
  return mandel_family(ic);
}
int julia_family_setup(ImageCalc& ic) {
  return julia_family(ic);
}
int julia_family_setup_fixed(ImageCalc& ic) {
  return julia_family(ic);
}

int lambda_setup(ImageCalc& ic) {
  julia_family(ic);
  // A second search, from 0.5 after the one from 0. begin_setup must not run between them, as it
  // would clear the attractor count.
  attractor_search(ic, {0.5, 0});
  return 1;
}
int lambda_setup_fixed(ImageCalc& ic) {
  return lambda_setup(ic);
}

int sierpinski_setup(ImageCalc& ic) {
  begin_setup(ic);
  ic.state.periodicity_active = 0;
  return 1;
}
int sierpinski_setup_fixed(ImageCalc& ic) {
  return sierpinski_setup(ic);
}

int unity_setup(ImageCalc& ic) {
  begin_setup(ic);
  // escher_julia shares this set-up and keeps periodicity checking; the fixed-point variant makes
  // no such exception.
  if (!type_named(ic.desc.fractal_type, "escher_julia")) ic.state.periodicity_active = 0;
  return 1;
}
int unity_setup_fixed(ImageCalc& ic) {
  begin_setup(ic);
  ic.state.periodicity_active = 0;
  return 1;
}

int sqr_fn_setup(ImageCalc& ic) {
  return sqr_fn(ic);
}
int sqr_fn_setup_fixed(ImageCalc& ic) {
  return sqr_fn(ic);
}

int fn_plus_fn_setup(ImageCalc& ic) {
  return fn_plus_fn(ic, false);
}
int fn_plus_fn_setup_fixed(ImageCalc& ic) {
  return fn_plus_fn(ic, true);
}

int fn_times_fn_setup(ImageCalc& ic) {
  return fn_times_fn(ic);
}
int fn_times_fn_setup_fixed(ImageCalc& ic) {
  return fn_times_fn(ic);
}

int fn_z_plus_z_setup(ImageCalc& ic) {
  return fn_z_plus_z(ic);
}
int fn_z_plus_z_setup_fixed(ImageCalc& ic) {
  return fn_z_plus_z(ic);
}

int lambdafn_setup(ImageCalc& ic) {
  return lambdafn(ic, false);
}
int lambdafn_setup_fixed(ImageCalc& ic) {
  return lambdafn(ic, true);
}

int mandelfn_setup(ImageCalc& ic) {
  return mandelfn(ic, false);
}
int mandelfn_setup_fixed(ImageCalc& ic) {
  return mandelfn(ic, true);
}

int manfn_setup(ImageCalc& ic) {
  begin_setup(ic);
  fn_exp_symmetry(ic);
  return 1;
}
int manfn_setup_fixed(ImageCalc& ic) {
  return manfn_setup(ic);
}

int julfn_exp_setup(ImageCalc& ic) {
  begin_setup(ic);
  fn_exp_symmetry(ic);
  attractor_search(ic, {0, 0});
  return 1;
}
int julfn_exp_setup_fixed(ImageCalc& ic) {
  return julfn_exp_setup(ic);
}

int julfn_zsqrd_setup(ImageCalc& ic) {
  return julfn_zsqrd(ic);
}
int julfn_zsqrd_setup_fixed(ImageCalc& ic) {
  return julfn_zsqrd(ic);
}

int manzpower_setup(ImageCalc& ic) {
  return manzpower(ic, false);
}
int manzpower_setup_fixed(ImageCalc& ic) {
  return manzpower(ic, true);
}
int julzpower_setup(ImageCalc& ic) {
  return julzpower(ic, false);
}
int julzpower_setup_fixed(ImageCalc& ic) {
  return julzpower(ic, true);
}

int veldsmandel_setup(ImageCalc& ic) {
  return veldsmandel(ic);
}
int veldsmandel_setup_fixed(ImageCalc& ic) {
  return veldsmandel(ic);
}
int veldsjulia_setup(ImageCalc& ic) {
  return veldsjulia(ic, false);
}
int veldsjulia_setup_fixed(ImageCalc& ic) {
  return veldsjulia(ic, true);
}

int cmplxveldsjul_setup(ImageCalc& ic) {
  begin_setup(ic);
  OrbitConstants& c = ic.constants;
  // P1 to the complex exponent less one is the same for all pixels, so it is computed once and
  // handed out by the initialisation installed below. It must be stored before the search, which
  // copies it.
  c.k_image = complex_power(c.param1, c.power_minus_1, ic.compat);
  ic.hooks.per_pixel_init = julia_k_pixel_init;
  attractor_search(ic, {0, 0});
  return 1;
}

int spider_setup(ImageCalc& ic) {
  begin_setup(ic);
  // Only the value 1 is changed to 4. Checking that is off stays off, and another explicit setting
  // is kept.
  if (ic.state.periodicity_active == 1) ic.state.periodicity_active = 4;
  return 1;
}
int spider_setup_fixed(ImageCalc& ic) {
  return spider_setup(ic);
}

int magnet_mandel_setup(ImageCalc& ic) {
  begin_setup(ic);
  // The Mandelbrot forms rely on the preset point alone and run no search, since their constant
  // changes with the pixel.
  preset_magnet_attractor(ic.escape, ic.fixed);
  return 1;
}
int magnet1j_setup(ImageCalc& ic) {
  begin_setup(ic);
  preset_magnet_attractor(ic.escape, ic.fixed);
  attractor_search(ic, {0, 0});
  return 1;
}
int magnet2j_setup(ImageCalc& ic) {
  begin_setup(ic);
  // Must stand between begin_setup and the search: it needs param1 filled in, and the search
  // copies the three results.
  magnet_constants(ic.constants.param1, ic.constants.magnet_c);
  ic.hooks.per_pixel_init = julia_magnet_pixel_init;
  preset_magnet_attractor(ic.escape, ic.fixed);
  attractor_search(ic, {0, 0});
  return 1;
}

int veldsmandelpwr_setup(ImageCalc& ic) {
  begin_setup(ic);
  if (fn_is(ic.desc, 0, {FN_LOG, FN_FLIP})) ic.hooks.symmetry = NOSYM;
  return 1;
}
int veldsmandelpwr_setup_fixed(ImageCalc& ic) {
  begin_setup(ic);
  // Only flip removes the symmetry here, whereas the floating-point variant drops it for log as
  // well.
  if (fn_index(ic.desc, 0) == FN_FLIP) ic.hooks.symmetry = NOSYM;
  return 1;
}

int circle_setup(ImageCalc& ic) {
  return julia_family(ic);
}

int lambda_fnfn_setup(ImageCalc& ic) {
  begin_setup(ic);
  if (either_fn_is(ic.desc, FN_EXP)) ic.hooks.symmetry = NOSYM;
  // Tested after exp on purpose of order: with exp in one slot and log in the other, the result is
  // XAXIS and not NOSYM.
  if (either_fn_is(ic.desc, FN_LOG)) ic.hooks.symmetry = XAXIS;
  attractor_search(ic, {0, 0});
  return 1;
}
int lambda_fnfn_setup_fixed(ImageCalc& ic) {
  return lambda_fnfn_setup(ic);
}

int julia_fnfn_setup(ImageCalc& ic) {
  begin_setup(ic);
  if (ic.desc.params[1] != 0 || either_fn_is(ic.desc, FN_FLIP)) ic.hooks.symmetry = NOSYM;
  attractor_search(ic, {0, 0});
  return 1;
}
int julia_fnfn_setup_fixed(ImageCalc& ic) {
  return julia_fnfn_setup(ic);
}

int manlam_fnfn_setup(ImageCalc& ic) {
  begin_setup(ic);
  // sqr matters in the first slot only, while log removes the symmetry from either slot.
  if (fn_index(ic.desc, 0) == FN_SQR || either_fn_is(ic.desc, FN_LOG)) ic.hooks.symmetry = NOSYM;
  return 1;
}
int manlam_fnfn_setup_fixed(ImageCalc& ic) {
  return manlam_fnfn_setup(ic);
}

int mandel_fnfn_setup(ImageCalc& ic) {
  begin_setup(ic);
  if (either_fn_is(ic.desc, FN_FLIP)) ic.hooks.symmetry = NOSYM;
  return 1;
}
int mandel_fnfn_setup_fixed(ImageCalc& ic) {
  return mandel_fnfn_setup(ic);
}

int popcorn_setup(ImageCalc& ic) {
  return popcorn(ic, false);
}
int popcorn_setup_fixed(ImageCalc& ic) {
  return popcorn(ic, true);
}

// Changes the description: newton and newtbasin become their floating-point rows.
int newton_setup(ImageCalc& ic) {
  begin_setup(ic);
  ImageDescription& d = ic.desc;
  // The type is remembered before it is rewritten, so the basin decision and both name tests refer
  // to the row the user chose.
  const int t = d.fractal_type;
  const bool basin = type_named(t, "newtbasin") || type_named(t, "*newtbasin");
  if (run_settings.debug_flag != DEBUG_SOFT_NEWTON) {
    if (type_named(t, "newton")) d.fractal_type = TYPE_NEWTON_FP;
    if (type_named(t, "newtbasin")) d.fractal_type = TYPE_NEWTBASIN_FP;
  }
  OrbitConstants& c = ic.constants;
  int degree = saturate_to_int16(d.params[0]);
  // A degree below 2 becomes 3, so 0 and 1 both draw the cubic case. params[0] itself is not
  // rewritten.
  if (degree < 2) degree = 3;
  // The degree may shrink here, so the values below, which are derived from it, have to be
  // computed afterwards.
  if (!make_roots(c, degree)) {
    degree = MAX_ROOT_FALLBACK;
    make_roots(c, degree);
  }
  c.degree = static_cast<int16_t>(degree);
  // The threshold narrows as the roots crowd together: about 0.314 for degree 3 and 0.094 for
  // degree 10.
  c.newton_threshold = 0.3 * std::numbers::pi / degree;
  // The two factors of Newton's formula for z^n = 1, where the next z is (n - 1)/n times z plus
  // 1/n times z^(1 - n). Degree 3 gives 2/3 and 1/3.
  c.coef_d1 = (degree - 1.0) / degree;
  c.coef_1d = 1.0 / degree;
  // Mode 0 is plain newton, 1 colours by root, and 2, chosen by a params[1] other than zero, adds
  // stripes. The basin count is 0 outside the basin types.
  c.basin_mode = basin ? (d.params[1] != 0 ? 2 : 1) : 0;
  set_basins(ic.state, basin ? degree : 0, c.basin_mode == 2);
  return 1;
}

int complex_newton_setup(ImageCalc& ic) {
  begin_setup(ic);
  const ImageDescription& d = ic.desc;
  OrbitConstants& c = ic.constants;
  c.newton_threshold = 0.001;
  ic.state.periodicity_active = 0;
  // With all four parameters at zero, the degree and root keep the values already in the
  // constants.
  if (d.params[0] != 0 || d.params[1] != 0 || d.params[2] != 0 || d.params[3] != 0) {
    c.complex_degree = {d.params[0], d.params[1]};
    c.complex_root = {d.params[2], d.params[3]};
  }
  return 1;
}

// Changes the description: halley becomes the row of its arithmetic, and p1 the whole order.
int halley_setup(ImageCalc& ic) {
  begin_setup(ic);
  ImageDescription& d = ic.desc;
  ic.state.periodicity_active = 0;
  const int t = d.fractal_type;
  if (type_named(t, "halley") || type_named(t, "*halley"))
    d.fractal_type = d.float_flag != 0 ? TYPE_HALLEY_FP : TYPE_HALLEY;
  OrbitConstants& c = ic.constants;
  int a = saturate_to_int16(d.params[0]);
  // The smallest order is 2. The value in use goes back into params[0], so the description matches
  // the image.
  if (a < 2) a = 2;
  d.params[0] = a;
  c.halley_order = static_cast<int16_t>(a);
  // Products of the order that stay the same throughout the image: order 3 gives 4 and 12.
  c.halley_a1 = a + 1.0;
  c.halley_aa1 = a * (a + 1.0);
  // The relaxation takes params[1] and params[3] as its two parts; params[2] between them is the
  // separate epsilon.
  c.halley_relax = {d.params[1], d.params[3]};
  c.halley_epsilon = d.params[2];
  ic.hooks.symmetry = (a & 1) == 0 ? XYAXIS : XAXIS;
  return 1;
}

int phoenix_setup(ImageCalc& ic) {
  // Shared by the Julia and Mandelbrot forms in both arithmetics. The symmetry of the type's row
  // is left alone, unlike in the complex variants below.
  phoenix_degree_setup(ic, 2);
  return 1;
}
int phoenix_setup_fixed(ImageCalc& ic) {
  return phoenix_setup(ic);
}
int mandphoenix_setup(ImageCalc& ic) {
  return phoenix_setup(ic);
}
int mandphoenix_setup_fixed(ImageCalc& ic) {
  return phoenix_setup(ic);
}
int phoenixcplx_setup(ImageCalc& ic) {
  return phoenixcplx(ic);
}
int phoenixcplx_setup_fixed(ImageCalc& ic) {
  return phoenixcplx(ic);
}
int mandphoenixclx_setup(ImageCalc& ic) {
  return mandphoenixclx(ic);
}
int mandphoenixclx_setup_fixed(ImageCalc& ic) {
  return mandphoenixclx(ic);
}

int quat_setup(ImageCalc& ic) {
  // The flags are the Julia form, then the hypercomplex one, which alone takes the chosen function
  // into account for symmetry.
  return quat_like(ic, false, false);
}
int quatjul_setup(ImageCalc& ic) {
  return quat_like(ic, true, false);
}
int hypercomplex_setup(ImageCalc& ic) {
  return quat_like(ic, false, true);
}
int hypercomplexj_setup(ImageCalc& ic) {
  return quat_like(ic, true, true);
}

// Changes the description: p1 and p2 are kept between 0 and 1.
int volterra_lotka_setup(ImageCalc& ic) {
  ImageDescription& d = ic.desc;
  // Clamped before begin_setup, which copies both values into param1. An entry of 1.7 is thus used
  // as 1 in the description and in the constants alike.
  d.params[0] = std::clamp(d.params[0], 0.0, 1.0);
  d.params[1] = std::clamp(d.params[1], 0.0, 1.0);
  begin_setup(ic);
  return 1;
}

}  // namespace kal
