// Per-pixel initialisations (the start value, the constant and the per-type temporaries) and
// per-image set-ups (constants, specialised steps, fast pixel routines, symmetry refinements)
// of the escape-time types.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <new>
#include <numbers>
#include <string>

#include "engine/calc.h"
#include "engine/escape_time.h"
#include "engine/keyboard.h"
#include "engine/messages.h"
#include "engine/pixel_worker.h"
#include "engine/type_access.h"
#include "formula/formula.h"
#include "params/param_settings.h"
#include "platform/environment.h"
#include "types/complex_math.h"
#include "types/fractal_types.h"
#include "types/function_table.h"
#include "types/orbit_constants.h"
#include "types/orbit_steps.h"
#include "types/type_hooks.h"

namespace kal {

namespace {

constexpr int DEBUG_NO_FAST_MANDEL = 90;
constexpr int DEBUG_CLASSIC_POPCORN = 96;
constexpr int DEBUG_SOFT_NEWTON = 1010;
constexpr int DEBUG_COMPLEX_ZPOWER = 6000;
constexpr int16_t R_OLD_POPCORN = 1960;
constexpr int MAX_ROOT_FALLBACK = 16;

ScanState& ss = scan_state;

OrbitState& o() {
  return orbit;
}
OrbitConstants& k() {
  return orbit_constants;
}

// ---- Pixel values ----

ComplexD invert_point(ComplexD p) {
  const ImageDescription& d = image_desc;
  const double dx = p.x - d.inversion[1], dy = p.y - d.inversion[2];
  const double t = std::max(dx * dx + dy * dy, static_cast<double>(FLT_MIN));
  const double f = d.inversion[0] * d.inversion[0] / t;
  return {dx * f + d.inversion[1], dy * f + d.inversion[2]};
}

ComplexD pixel_point() {
  const ComplexD p{pixel_x(), pixel_y()};
  return image_desc.invert != 0 ? invert_point(p) : p;
}

ComplexL pixel_point_fixed() {
  if (image_desc.invert == 0) return {pixel_x_fixed(), pixel_y_fixed()};
  ComplexD p = invert_point({pixel_x(), pixel_y()});
  const double m = p.x * p.x + p.y * p.y;
  if (fixed_point.fixed_shift <= 24 && !(m < 127))
    p = {8, 8};
  else if (fixed_point.fixed_shift > 24 && !(m < 4))
    p = {2, 2};
  return {fixed_from_double(p.x), fixed_from_double(p.y)};
}

ComplexL to_fixed_pair(ComplexD v) {
  return {to_fixed(v.x), to_fixed(v.y)};
}

void start_at(ComplexD z) {
  OrbitState& s = o();
  s.orbit_old = z;
  s.temp_sqr_x = z.x * z.x;
  s.temp_sqr_y = z.y * z.y;
}

void start_at_fixed(ComplexL z) {
  OrbitState& s = o();
  s.orbit_old_fixed = z;
  s.temp_sqr_x_fixed = fixed_multiply(z.x, z.x);
  s.temp_sqr_y_fixed = fixed_multiply(z.y, z.y);
}

bool bof_inside() {
  return image_desc.inside == INSIDE_BOF60 || image_desc.inside == INSIDE_BOF61;
}

// z(0) of a Mandelbrot-form row: its own start, or the initial orbit, or the pixel; then
// perturbed by P1 (with bof60/bof61 z(0) is P1 itself and the count starts at -1).
ComplexD mandel_start(ComplexD own) {
  const ImageDescription& d = image_desc;
  ComplexD z = own;
  if (d.init_orbit_mode == 1)
    z = {d.init_orbit.re, d.init_orbit.im};
  else if (d.init_orbit_mode == 2)
    z = o().pixel_value;
  if (bof_inside()) {
    o().color_iter = -1;
    return k().param1;
  }
  return complex_add(z, k().param1);
}

ComplexL mandel_start_fixed(ComplexL own) {
  const ImageDescription& d = image_desc;
  ComplexL z = own;
  if (d.init_orbit_mode == 1)
    z = {image_state.init_orbit_fixed[0], image_state.init_orbit_fixed[1]};
  else if (d.init_orbit_mode == 2)
    z = o().pixel_value_fixed;
  if (bof_inside()) {
    o().color_iter = -1;
    return k().param1_fixed;
  }
  return fixed_complex_add(z, k().param1_fixed);
}

// The velds multiplier w^(n - 1) for the integer exponent n.
ComplexD velds_k(ComplexD w, int n) {
  if (n > 3) return complex_int_power(w, static_cast<int16_t>(n - 1));
  if (n == 3) return complex_multiply(w, w);
  if (n == 2) return w;
  return {1, 0};
}

ComplexL velds_k_fixed(ComplexL w, int n) {
  if (n > 3) {
    ComplexL r;
    fixed_int_power(w, static_cast<int16_t>(n - 1), r);
    overflow_flag = 0;
    return r;
  }
  if (n == 3) return fixed_complex_multiply(w, w);
  if (n == 2) return w;
  return {fixed_point.fixed_one, 0};
}

void magnet_constants(ComplexD c, ComplexD (&m)[3]) {
  const ComplexD c1{c.x - 1, c.y}, c2{c.x - 2, c.y};
  m[0] = {3 * c1.x, 3 * c1.y};
  m[1] = {3 * c2.x, 3 * c2.y};
  m[2] = complex_multiply(c1, c2);
}

ComplexD fixed_pair_to_double(ComplexL v) {
  return {double_from_fixed(v.x), double_from_fixed(v.y)};
}

}  // namespace

// ---- Per-pixel initialisations, floating point ----

int mandel_pixel_init(const ImageCalc&, PixelWorker&) {
  OrbitState& s = o();
  s.pixel_value = pixel_point();
  s.c = s.pixel_value;
  start_at(mandel_start(s.pixel_value));
  return 0;
}

int julia_pixel_init(const ImageCalc&, PixelWorker&) {
  OrbitState& s = o();
  s.pixel_value = pixel_point();
  s.c = k().param1;
  start_at(s.pixel_value);
  return 0;
}

int manowar_pixel_init(const ImageCalc& ic, PixelWorker& wk) {
  mandel_pixel_init(ic, wk);
  o().temp_z = o().pixel_value;
  return 0;
}

int manowarj_pixel_init(const ImageCalc& ic, PixelWorker& wk) {
  julia_pixel_init(ic, wk);
  o().temp_z = o().pixel_value;
  return 0;
}

int cmplxveldsmand_pixel_init(const ImageCalc& ic, PixelWorker& wk) {
  mandel_pixel_init(ic, wk);
  o().temp_z = complex_power(o().pixel_value, k().power_minus_1);
  return 0;
}

int mandellambda_pixel_init(const ImageCalc&, PixelWorker&) {
  OrbitState& s = o();
  s.pixel_value = pixel_point();
  s.c = s.pixel_value;
  start_at(mandel_start({0.5, 0}));
  return 0;
}

int magnet1m_pixel_init(const ImageCalc&, PixelWorker&) {
  OrbitState& s = o();
  s.pixel_value = pixel_point();
  s.c = s.pixel_value;
  start_at(mandel_start({0, 0}));
  return 0;
}

int magnet2m_pixel_init(const ImageCalc& ic, PixelWorker& wk) {
  magnet1m_pixel_init(ic, wk);
  magnet_constants(o().c, o().magnet_c);
  return 0;
}

int fn_z_plus_fn_pix_pixel_init(const ImageCalc& ic, PixelWorker& wk) {
  mandel_pixel_init(ic, wk);
  o().temp_z = complex_multiply(k().param2, function_slots.floating[1](o().pixel_value));
  return 0;
}

int veldsmandelpwr_pixel_init(const ImageCalc& ic, PixelWorker& wk) {
  mandel_pixel_init(ic, wk);
  const ComplexD z = o().orbit_old;
  o().temp_z = complex_power(z, {z.x - 1, z.y});
  return 0;
}

int veldsmandel_pixel_init(const ImageCalc& ic, PixelWorker& wk) {
  mandel_pixel_init(ic, wk);
  o().temp_z = velds_k(o().orbit_old, k().int_exponent);
  return 0;
}

int quat_pixel_init(const ImageCalc&, PixelWorker&) {
  OrbitState& s = o();
  s.pixel_value = pixel_point();
  s.c = s.pixel_value;
  start_at(mandel_start({0, 0}));
  s.hyper_zw = {0, 0};
  s.hyper_c[0] = s.pixel_value.x;
  s.hyper_c[1] = s.pixel_value.y;
  s.hyper_c[2] = image_desc.params[2];
  s.hyper_c[3] = image_desc.params[3];
  return 0;
}

int quatjul_pixel_init(const ImageCalc&, PixelWorker&) {
  OrbitState& s = o();
  s.pixel_value = pixel_point();
  start_at(s.pixel_value);
  s.hyper_zw = {image_desc.params[4], image_desc.params[5]};
  for (int i = 0; i < 4; ++i) s.hyper_c[i] = image_desc.params[i];
  return 0;
}

int phoenix_pixel_init(const ImageCalc& ic, PixelWorker& wk) {
  julia_pixel_init(ic, wk);
  o().prev_z = {0, 0};
  return 0;
}

int mandphoenix_pixel_init(const ImageCalc& ic, PixelWorker& wk) {
  mandel_pixel_init(ic, wk);
  o().prev_z = {0, 0};
  return 0;
}

namespace {

// Julia forms whose multiplier or magnet constants are set once per image.
int julia_k_pixel_init(const ImageCalc& ic, PixelWorker& wk) {
  julia_pixel_init(ic, wk);
  o().temp_z = k().k_image;
  return 0;
}

int julia_magnet_pixel_init(const ImageCalc& ic, PixelWorker& wk) {
  julia_pixel_init(ic, wk);
  for (int i = 0; i < 3; ++i) o().magnet_c[i] = k().magnet_c[i];
  return 0;
}

}  // namespace

// ---- Per-pixel initialisations, fixed point ----

int mandel_pixel_init_fixed(const ImageCalc&, PixelWorker&) {
  OrbitState& s = o();
  s.pixel_value_fixed = pixel_point_fixed();
  s.c_fixed = s.pixel_value_fixed;
  start_at_fixed(mandel_start_fixed(s.pixel_value_fixed));
  return 0;
}

int julia_pixel_init_fixed(const ImageCalc&, PixelWorker&) {
  OrbitState& s = o();
  s.pixel_value_fixed = pixel_point_fixed();
  s.c_fixed = k().param1_fixed;
  start_at_fixed(s.pixel_value_fixed);
  return 0;
}

int manowar_pixel_init_fixed(const ImageCalc& ic, PixelWorker& wk) {
  mandel_pixel_init_fixed(ic, wk);
  o().temp_z_fixed = o().pixel_value_fixed;
  return 0;
}

int manowarj_pixel_init_fixed(const ImageCalc& ic, PixelWorker& wk) {
  julia_pixel_init_fixed(ic, wk);
  o().temp_z_fixed = o().pixel_value_fixed;
  return 0;
}

int mandellambda_pixel_init_fixed(const ImageCalc&, PixelWorker&) {
  OrbitState& s = o();
  s.pixel_value_fixed = pixel_point_fixed();
  s.c_fixed = s.pixel_value_fixed;
  start_at_fixed(mandel_start_fixed({fixed_point.fixed_one / 2, 0}));
  return 0;
}

int veldsmandel_pixel_init_fixed(const ImageCalc& ic, PixelWorker& wk) {
  mandel_pixel_init_fixed(ic, wk);
  o().temp_z_fixed = velds_k_fixed(o().orbit_old_fixed, k().int_exponent);
  return 0;
}

int fn_z_plus_fn_pix_pixel_init_fixed(const ImageCalc& ic, PixelWorker& wk) {
  mandel_pixel_init_fixed(ic, wk);
  const ComplexL f = function_slots.fixed[1](o().pixel_value_fixed);
  overflow_flag = 0;
  o().temp_z_fixed = fixed_complex_multiply(k().param2_fixed, f);
  return 0;
}

int veldsmandelpwr_pixel_init_fixed(const ImageCalc& ic, PixelWorker& wk) {
  mandel_pixel_init_fixed(ic, wk);
  const ComplexD z = fixed_pair_to_double(o().orbit_old_fixed);
  const ComplexD w = complex_power(z, {z.x - 1, z.y});
  o().temp_z_fixed = {fixed_from_double(w.x), fixed_from_double(w.y)};
  return 0;
}

int phoenix_pixel_init_fixed(const ImageCalc& ic, PixelWorker& wk) {
  julia_pixel_init_fixed(ic, wk);
  o().prev_z_fixed = {0, 0};
  return 0;
}

int mandphoenix_pixel_init_fixed(const ImageCalc& ic, PixelWorker& wk) {
  mandel_pixel_init_fixed(ic, wk);
  o().prev_z_fixed = {0, 0};
  return 0;
}

namespace {

int julia_k_pixel_init_fixed(const ImageCalc& ic, PixelWorker& wk) {
  julia_pixel_init_fixed(ic, wk);
  o().temp_z_fixed = k().k_image_fixed;
  return 0;
}

// ---- Set-up helpers ----

uint8_t fn_index(int slot) {
  return image_desc.trig_index[slot];
}

bool fn_is(int slot, std::initializer_list<uint8_t> list) {
  for (uint8_t f : list)
    if (fn_index(slot) == f) return true;
  return false;
}

bool either_fn_is(uint8_t f) {
  return fn_index(0) == f || fn_index(1) == f;
}

double param(int i) {
  return image_desc.params[i];
}

// What every set-up of this family starts with: the parameters and limits the steps read,
// and no attractors yet.
void begin_setup() {
  OrbitConstants& c = k();
  const ImageDescription& d = image_desc;
  const ImageState& s = image_state;
  c.bailout_test = d.bailout_test;
  c.param1 = {d.params[0], d.params[1]};
  c.param2 = {d.params[2], d.params[3]};
  c.param1_fixed = to_fixed_pair(c.param1);
  c.param2_fixed = to_fixed_pair(c.param2);
  c.fn_limit = std::sqrt(s.escape_limit);
  c.fn_limit_fixed = fixed_from_double(c.fn_limit);
  c.int_exponent = static_cast<int16_t>(std::clamp(std::trunc(d.params[2]), -32768.0, 32767.0));
  c.power_minus_1 = {d.params[2] - 1, d.params[3]};
  c.k_image = {1, 0};
  c.k_image_fixed = {fixed_point.fixed_one, 0};
  c.fixed_one = fixed_point.fixed_one;
  c.fixed_half = fixed_point.fixed_one / 2;
  c.fixed_two = 2 * fixed_point.fixed_one;
  escape_state.attractor_count = 0;
  o().escape_limit = escape_state.escape_limit;
}

// The attractor search of the Julia forms: the orbit gets the image's constant first.
void attractor_search(ComplexD start) {
  OrbitState& s = o();
  const OrbitConstants& c = k();
  s.c = c.param1;
  s.c_fixed = c.param1_fixed;
  s.temp_z = c.k_image;
  s.temp_z_fixed = c.k_image_fixed;
  if (ss.hooks.per_pixel_init == manowarj_pixel_init ||
      ss.hooks.per_pixel_init == manowarj_pixel_init_fixed) {
    s.temp_z = start;
    s.temp_z_fixed = to_fixed_pair(start);
  }
  s.prev_z = {};
  s.prev_z_fixed = {};
  for (int i = 0; i < 3; ++i) s.magnet_c[i] = c.magnet_c[i];
  find_attractor(program_calc(), thread_worker(), start);
}

void preset_magnet_attractor() {
  EscapeTimeState& e = escape_state;
  e.attractors[0].value = {1, 0};
  e.attractors[0].value_fixed = {fixed_point.fixed_one, 0};
  e.attractors[0].period = 1;
  e.attractor_count = 1;
}

bool fast_fixed_allowed(bool julia) {
  const ImageDescription& d = image_desc;
  const ImageState& s = image_state;
  if (run_settings.debug_flag == DEBUG_NO_FAST_MANDEL) return false;
  return d.invert == 0 && d.decomp[0] == 0 && s.escape_limit == 4.0 &&
         fixed_point.fixed_shift == 29 && !s.potential_active && s.biomorph_active == -1 &&
         d.inside > INSIDE_ZMAG && d.outside >= OUTSIDE_ITER &&
         (julia ? d.finite_attractor == 0 : d.init_orbit_mode != 1) &&
         d.bailout_test == BAILOUT_MOD;
}

// The floating-point core also leaves inversion and the outside colourings that look at the
// last orbit value to the standard routine, which computes them.
bool fast_float_allowed(bool julia) {
  const ImageDescription& d = image_desc;
  const ImageState& s = image_state;
  if (run_settings.debug_flag == DEBUG_NO_FAST_MANDEL) return false;
  return s.dist_est_active == 0 && d.decomp[0] == 0 && s.biomorph_active == -1 &&
         d.inside >= INSIDE_MAXITER && d.init_orbit_mode != 1 &&
         (!julia || d.finite_attractor == 0) && d.bailout_test == BAILOUT_MOD && d.invert == 0 &&
         d.outside >= OUTSIDE_ITER;
}

int mandel_or_julia_setup(bool julia, bool fixed) {
  begin_setup();
  const bool fast = fixed ? fast_fixed_allowed(julia) : fast_float_allowed(julia);
  if (fast) {
    ss.hooks.pixel_routine = fixed ? fast_mandel_fixed_pixel : fast_mandel_float_pixel;
    escape_state.fast_julia_form = julia;
    return 1;
  }
  ss.hooks.pixel_routine = standard_pixel;
  if (julia) attractor_search({0, 0});
  return 1;
}

int mandel_family() {
  begin_setup();
  return 1;
}

int julia_family() {
  begin_setup();
  attractor_search({0, 0});
  return 1;
}

int16_t& working_symmetry() {
  return ss.hooks.symmetry;
}

// fn+fn and fn*fn symmetries for the first seven functions (sin ... sqr), rows fn1.
constexpr int16_t FN_PLUS_FN_SYMMETRY[7][7] = {
    {PI_SYM, XAXIS, XYAXIS, XAXIS, XAXIS, XAXIS, XAXIS},
    {XAXIS, PI_SYM, XAXIS, XYAXIS, XAXIS, XAXIS, XAXIS},
    {XYAXIS, XAXIS, XYAXIS, XAXIS, XAXIS, XAXIS, XAXIS},
    {XAXIS, XYAXIS, XAXIS, XYAXIS, XAXIS, XAXIS, XAXIS},
    {XAXIS, XYAXIS, XAXIS, XAXIS, XYAXIS, XAXIS, XAXIS},
    {XAXIS, XAXIS, XAXIS, XAXIS, XAXIS, XAXIS, XAXIS},
    {XAXIS, XAXIS, XAXIS, XAXIS, XAXIS, XAXIS, XYAXIS},
};
constexpr int16_t FN_TIMES_FN_SYMMETRY[7][7] = {
    {PI_SYM, YAXIS, XYAXIS, XYAXIS, XAXIS, NOSYM, XYAXIS},
    {YAXIS, PI_SYM, XYAXIS, XYAXIS, XAXIS, NOSYM, XYAXIS},
    {XYAXIS, XYAXIS, XYAXIS, XYAXIS, XAXIS, NOSYM, XYAXIS},
    {XYAXIS, XYAXIS, XYAXIS, XYAXIS, XAXIS, NOSYM, XYAXIS},
    {XAXIS, XAXIS, XAXIS, XAXIS, XAXIS, NOSYM, XYAXIS},
    {NOSYM, NOSYM, NOSYM, NOSYM, NOSYM, XAXIS, NOSYM},
    {XYAXIS, XYAXIS, XYAXIS, XYAXIS, XYAXIS, NOSYM, XYAXIS},
};
static_assert(FN_SQR == 6, "the symmetry tables cover the functions sin to sqr");

bool among_first_seven(int slot) {
  return fn_index(slot) <= FN_SQR;
}

int fn_plus_fn(bool fixed) {
  begin_setup();
  if (param(1) == 0 && param(3) == 0 && among_first_seven(0) && among_first_seven(1))
    working_symmetry() = FN_PLUS_FN_SYMMETRY[fn_index(0)][fn_index(1)];
  if (param(1) != 0 || param(3) != 0 || either_fn_is(FN_FLIP)) working_symmetry() = NOSYM;
  if (fn_index(1) == FN_SQR)
    ss.hooks.orbit_step = fixed ? fn_plus_zsqr_step_fixed : fn_plus_zsqr_step;
  return 1;
}

int fn_times_fn() {
  begin_setup();
  if (among_first_seven(0) && among_first_seven(1)) {
    working_symmetry() = FN_TIMES_FN_SYMMETRY[fn_index(0)][fn_index(1)];
  } else {
    if (either_fn_is(FN_LOG)) working_symmetry() = NOSYM;
    const bool cos1 = fn_index(0) == FN_COS, cos2 = fn_index(1) == FN_COS;
    if ((cos1 && fn_is(1, {FN_SIN, FN_COSXX, FN_COS})) ||
        (cos2 && fn_is(0, {FN_SIN, FN_COSXX, FN_COS})))
      working_symmetry() = PI_SYM;
  }
  attractor_search({0, 0});
  return 1;
}

int fn_z_plus_z() {
  begin_setup();
  const bool even = fn_is(0, {FN_COSXX, FN_COSH, FN_SQR, FN_COS});
  if (param(1) == 0 && param(3) == 0) {
    if (even)
      working_symmetry() = XYAXIS;
    else if (fn_index(0) == FN_LOG)
      working_symmetry() = NOSYM;
    else if (fn_index(0) == FN_FLIP)
      working_symmetry() = YAXIS;
    else
      working_symmetry() = XAXIS;
  } else {
    working_symmetry() = even ? ORIGIN : NOSYM;
  }
  return 1;
}

int sqr_fn() {
  begin_setup();
  if (fn_is(0, {FN_SIN, FN_COSXX, FN_COS})) working_symmetry() = PI_SYM;
  attractor_search({0, 0});
  return 1;
}

int lambdafn(bool fixed) {
  begin_setup();
  ss.hooks.orbit_step = fixed ? lambdafn_step_fixed : lambdafn_step;
  if (fn_is(0, {FN_SIN, FN_COSXX, FN_COS})) {
    ss.hooks.orbit_step = fixed ? lambdafn_sine_step_fixed : lambdafn_sine_step;
    working_symmetry() = PI_SYM;
  } else if (fn_is(0, {FN_SINH, FN_COSH})) {
    ss.hooks.orbit_step = fixed ? lambdafn_hyper_step_fixed : lambdafn_hyper_step;
    working_symmetry() = ORIGIN;
  } else if (fn_index(0) == FN_EXP) {
    ss.hooks.orbit_step = fixed ? lambdafn_exp_step_fixed : lambdafn_exp_step;
    working_symmetry() = NOSYM;
  } else if (fn_index(0) == FN_LOG) {
    working_symmetry() = NOSYM;
  }
  attractor_search({0, 0});
  return 1;
}

int mandelfn(bool fixed) {
  begin_setup();
  ss.hooks.orbit_step = fixed ? lambdafn_step_fixed : lambdafn_step;
  working_symmetry() = XYAXIS_NOPARM;
  if (fn_is(0, {FN_SIN, FN_COSXX})) {
    ss.hooks.orbit_step = fixed ? lambdafn_sine_step_fixed : lambdafn_sine_step;
  } else if (fn_is(0, {FN_SINH, FN_COSH})) {
    ss.hooks.orbit_step = fixed ? lambdafn_hyper_step_fixed : lambdafn_hyper_step;
  } else if (fn_index(0) == FN_EXP) {
    ss.hooks.orbit_step = fixed ? lambdafn_exp_step_fixed : lambdafn_exp_step;
    working_symmetry() = XAXIS_NOPARM;
  } else if (fn_index(0) == FN_LOG) {
    working_symmetry() = XAXIS_NOPARM;
  }
  return 1;
}

void fn_exp_symmetry() {
  working_symmetry() = param(1) == 0 ? XAXIS : NOSYM;
  if (fn_is(0, {FN_LOG, FN_FLIP})) working_symmetry() = NOSYM;
}

int julfn_zsqrd() {
  begin_setup();
  if (fn_is(0, {FN_COSXX, FN_COSH, FN_SQR, FN_COS, FN_TAN, FN_TANH})) working_symmetry() = ORIGIN;
  attractor_search({0, 0});
  return 1;
}

// Whether p3 is a whole number equal to the integer exponent.
bool whole_exponent() {
  return param(2) == k().int_exponent;
}

void choose_zpower_step(bool fixed) {
  const bool integer_step =
      param(3) == 0 && run_settings.debug_flag != DEBUG_COMPLEX_ZPOWER && whole_exponent();
  if (integer_step)
    ss.hooks.orbit_step = fixed ? zpower_step_fixed : zpower_step;
  else
    ss.hooks.orbit_step = fixed ? complex_zpower_step_fixed : complex_zpower_step;
}

int manzpower(bool fixed) {
  begin_setup();
  choose_zpower_step(fixed);
  const bool odd = (k().int_exponent & 1) != 0;
  if (odd && whole_exponent()) working_symmetry() = XYAXIS_NOPARM;
  if (param(3) != 0) working_symmetry() = NOSYM;
  if (fixed && !whole_exponent()) working_symmetry() = NOSYM;
  return 1;
}

int julzpower(bool fixed) {
  begin_setup();
  choose_zpower_step(fixed);
  const bool odd = (k().int_exponent & 1) != 0;
  if (odd || param(3) != 0 || !whole_exponent()) working_symmetry() = NOSYM;
  if (!fixed) attractor_search(k().param1);
  return 1;
}

void clamp_velds_exponent() {
  if (image_desc.params[2] < 1) image_desc.params[2] = 1;
}

int veldsmandel() {
  clamp_velds_exponent();
  begin_setup();
  working_symmetry() = (k().int_exponent & 1) == 0 ? XYAXIS_NOPARM : XAXIS_NOPARM;
  return 1;
}

int veldsjulia(bool fixed) {
  clamp_velds_exponent();
  begin_setup();
  OrbitConstants& c = k();
  if (fixed) {
    c.k_image_fixed = velds_k_fixed(c.param1_fixed, c.int_exponent);
    ss.hooks.per_pixel_init = julia_k_pixel_init_fixed;
  } else {
    c.k_image = velds_k(c.param1, c.int_exponent);
    ss.hooks.per_pixel_init = julia_k_pixel_init;
  }
  attractor_search({0, 0});
  return 1;
}

int popcorn(bool fixed) {
  begin_setup();
  const bool default_fns = fn_index(0) == FN_SIN && fn_index(1) == FN_TAN &&
                           fn_index(2) == FN_SIN && fn_index(3) == FN_TAN;
  const bool default_case =
      default_fns && std::fabs(param(2) - 3) < 0.0001 && param(1) == 0 && param(3) == 0;
  const int t = image_desc.fractal_type;
  if (default_case && (type_named(t, "popcornjul") || type_named(t, "*popcornjul")))
    working_symmetry() = ORIGIN;
  if (image_desc.image_release <= R_OLD_POPCORN)
    ss.hooks.orbit_step = fixed ? popcorn_old_step_fixed : popcorn_old_step;
  else if (default_case && run_settings.debug_flag == DEBUG_CLASSIC_POPCORN)
    ss.hooks.orbit_step = fixed ? popcorn_classic_step_fixed : popcorn_classic_step;
  else
    ss.hooks.orbit_step = fixed ? popcorn_step_fixed : popcorn_step;
  attractor_search({0, 0});
  return 1;
}

int phoenix_degree_setup(int param_index) {
  begin_setup();
  OrbitConstants& c = k();
  int degree = static_cast<int>(std::clamp(std::trunc(param(param_index)), -32768.0, 32767.0));
  if (degree > -3 && degree < 2) degree = 0;
  image_desc.params[param_index] = degree;
  c.phoenix_degree = static_cast<int16_t>(degree);
  c.phoenix_loops =
      static_cast<int16_t>(degree >= 2 ? degree - 1 : (degree <= -3 ? -degree - 2 : 0));
  return degree;
}

int phoenixcplx() {
  const int degree = phoenix_degree_setup(4);
  const bool real_params = param(1) == 0 && param(3) == 0;
  if (degree == 0)
    working_symmetry() = real_params ? XAXIS : ((param(2) == 0 && param(3) == 0) ? ORIGIN : NOSYM);
  else
    working_symmetry() = real_params ? XAXIS : NOSYM;
  return 1;
}

int mandphoenixclx() {
  phoenix_degree_setup(4);
  if (param(1) != 0 || param(3) != 0) working_symmetry() = NOSYM;
  return 1;
}

int quat_like(bool julia, bool hyper) {
  begin_setup();
  image_state.periodicity_active = 0;
  if (!julia) {
    if (hyper && fn_is(0, {FN_LOG, FN_FLIP})) working_symmetry() = NOSYM;
    return 1;
  }
  if (hyper && fn_index(0) != FN_SQR) working_symmetry() = NOSYM;
  if (param(4) != 0 || param(5) != 0) working_symmetry() = NOSYM;
  return 1;
}

// The Newton roots of unity; false when the table could not be had.
bool make_roots(int degree) {
  std::vector<ComplexD>& roots = k().roots;
  try {
    roots.assign(static_cast<size_t>(degree), ComplexD{});
  } catch (const std::bad_alloc&) {
    return false;
  }
  for (int i = 0; i < degree; ++i) {
    const double a = 2 * std::numbers::pi * i / degree;
    roots[static_cast<size_t>(i)] = {std::cos(a), std::sin(a)};
  }
  return true;
}

}  // namespace

// ---- Per-image set-ups ----

int mandel_setup(ImageCalc&) {
  return mandel_or_julia_setup(false, false);
}
int julia_setup(ImageCalc&) {
  return mandel_or_julia_setup(true, false);
}
int mandel_setup_fixed(ImageCalc&) {
  return mandel_or_julia_setup(false, true);
}
int julia_setup_fixed(ImageCalc&) {
  return mandel_or_julia_setup(true, true);
}

int mandel_family_setup(ImageCalc&) {
  return mandel_family();
}
int mandel_family_setup_fixed(ImageCalc&) {
  return mandel_family();
}
int julia_family_setup(ImageCalc&) {
  return julia_family();
}
int julia_family_setup_fixed(ImageCalc&) {
  return julia_family();
}

int lambda_setup(ImageCalc&) {
  julia_family();
  attractor_search({0.5, 0});
  return 1;
}
int lambda_setup_fixed(ImageCalc& ic) {
  return lambda_setup(ic);
}

int sierpinski_setup(ImageCalc&) {
  begin_setup();
  image_state.periodicity_active = 0;
  return 1;
}
int sierpinski_setup_fixed(ImageCalc& ic) {
  return sierpinski_setup(ic);
}

int unity_setup(ImageCalc&) {
  begin_setup();
  const int t = image_desc.fractal_type;
  if (!type_named(t, "escher_julia")) image_state.periodicity_active = 0;
  return 1;
}
int unity_setup_fixed(ImageCalc&) {
  begin_setup();
  image_state.periodicity_active = 0;
  return 1;
}

int sqr_fn_setup(ImageCalc&) {
  return sqr_fn();
}
int sqr_fn_setup_fixed(ImageCalc&) {
  return sqr_fn();
}

int fn_plus_fn_setup(ImageCalc&) {
  return fn_plus_fn(false);
}
int fn_plus_fn_setup_fixed(ImageCalc&) {
  return fn_plus_fn(true);
}

int fn_times_fn_setup(ImageCalc&) {
  return fn_times_fn();
}
int fn_times_fn_setup_fixed(ImageCalc&) {
  return fn_times_fn();
}

int fn_z_plus_z_setup(ImageCalc&) {
  return fn_z_plus_z();
}
int fn_z_plus_z_setup_fixed(ImageCalc&) {
  return fn_z_plus_z();
}

int lambdafn_setup(ImageCalc&) {
  return lambdafn(false);
}
int lambdafn_setup_fixed(ImageCalc&) {
  return lambdafn(true);
}

int mandelfn_setup(ImageCalc&) {
  return mandelfn(false);
}
int mandelfn_setup_fixed(ImageCalc&) {
  return mandelfn(true);
}

int manfn_setup(ImageCalc&) {
  begin_setup();
  fn_exp_symmetry();
  return 1;
}
int manfn_setup_fixed(ImageCalc& ic) {
  return manfn_setup(ic);
}

int julfn_exp_setup(ImageCalc&) {
  begin_setup();
  fn_exp_symmetry();
  attractor_search({0, 0});
  return 1;
}
int julfn_exp_setup_fixed(ImageCalc& ic) {
  return julfn_exp_setup(ic);
}

int julfn_zsqrd_setup(ImageCalc&) {
  return julfn_zsqrd();
}
int julfn_zsqrd_setup_fixed(ImageCalc&) {
  return julfn_zsqrd();
}

int manzpower_setup(ImageCalc&) {
  return manzpower(false);
}
int manzpower_setup_fixed(ImageCalc&) {
  return manzpower(true);
}
int julzpower_setup(ImageCalc&) {
  return julzpower(false);
}
int julzpower_setup_fixed(ImageCalc&) {
  return julzpower(true);
}

int veldsmandel_setup(ImageCalc&) {
  return veldsmandel();
}
int veldsmandel_setup_fixed(ImageCalc&) {
  return veldsmandel();
}
int veldsjulia_setup(ImageCalc&) {
  return veldsjulia(false);
}
int veldsjulia_setup_fixed(ImageCalc&) {
  return veldsjulia(true);
}

int cmplxveldsjul_setup(ImageCalc&) {
  begin_setup();
  OrbitConstants& c = k();
  c.k_image = complex_power(c.param1, c.power_minus_1);
  ss.hooks.per_pixel_init = julia_k_pixel_init;
  attractor_search({0, 0});
  return 1;
}

int spider_setup(ImageCalc&) {
  begin_setup();
  if (image_state.periodicity_active == 1) image_state.periodicity_active = 4;
  return 1;
}
int spider_setup_fixed(ImageCalc& ic) {
  return spider_setup(ic);
}

int magnet_mandel_setup(ImageCalc&) {
  begin_setup();
  preset_magnet_attractor();
  return 1;
}
int magnet1j_setup(ImageCalc&) {
  begin_setup();
  preset_magnet_attractor();
  attractor_search({0, 0});
  return 1;
}
int magnet2j_setup(ImageCalc&) {
  begin_setup();
  magnet_constants(k().param1, k().magnet_c);
  ss.hooks.per_pixel_init = julia_magnet_pixel_init;
  preset_magnet_attractor();
  attractor_search({0, 0});
  return 1;
}

int veldsmandelpwr_setup(ImageCalc&) {
  begin_setup();
  if (fn_is(0, {FN_LOG, FN_FLIP})) working_symmetry() = NOSYM;
  return 1;
}
int veldsmandelpwr_setup_fixed(ImageCalc&) {
  begin_setup();
  if (fn_index(0) == FN_FLIP) working_symmetry() = NOSYM;
  return 1;
}

int circle_setup(ImageCalc&) {
  return julia_family();
}

int lambda_fnfn_setup(ImageCalc&) {
  begin_setup();
  if (either_fn_is(FN_EXP)) working_symmetry() = NOSYM;
  if (either_fn_is(FN_LOG)) working_symmetry() = XAXIS;
  attractor_search({0, 0});
  return 1;
}
int lambda_fnfn_setup_fixed(ImageCalc& ic) {
  return lambda_fnfn_setup(ic);
}

int julia_fnfn_setup(ImageCalc&) {
  begin_setup();
  if (param(1) != 0 || either_fn_is(FN_FLIP)) working_symmetry() = NOSYM;
  attractor_search({0, 0});
  return 1;
}
int julia_fnfn_setup_fixed(ImageCalc& ic) {
  return julia_fnfn_setup(ic);
}

int manlam_fnfn_setup(ImageCalc&) {
  begin_setup();
  if (fn_index(0) == FN_SQR || either_fn_is(FN_LOG)) working_symmetry() = NOSYM;
  return 1;
}
int manlam_fnfn_setup_fixed(ImageCalc& ic) {
  return manlam_fnfn_setup(ic);
}

int mandel_fnfn_setup(ImageCalc&) {
  begin_setup();
  if (either_fn_is(FN_FLIP)) working_symmetry() = NOSYM;
  return 1;
}
int mandel_fnfn_setup_fixed(ImageCalc& ic) {
  return mandel_fnfn_setup(ic);
}

int popcorn_setup(ImageCalc&) {
  return popcorn(false);
}
int popcorn_setup_fixed(ImageCalc&) {
  return popcorn(true);
}

int newton_setup(ImageCalc&) {
  begin_setup();
  ImageDescription& d = image_desc;
  const int t = d.fractal_type;
  const bool basin = type_named(t, "newtbasin") || type_named(t, "*newtbasin");
  if (run_settings.debug_flag != DEBUG_SOFT_NEWTON) {
    if (type_named(t, "newton")) d.fractal_type = TYPE_NEWTON_FP;
    if (type_named(t, "newtbasin")) d.fractal_type = TYPE_NEWTBASIN_FP;
  }
  OrbitConstants& c = k();
  int degree = static_cast<int>(std::clamp(std::trunc(d.params[0]), -32768.0, 32767.0));
  if (degree < 2) degree = 3;
  if (!make_roots(degree)) {
    degree = MAX_ROOT_FALLBACK;
    make_roots(degree);
  }
  c.degree = static_cast<int16_t>(degree);
  c.newton_threshold = 0.3 * std::numbers::pi / degree;
  c.coef_d1 = (degree - 1.0) / degree;
  c.coef_1d = 1.0 / degree;
  c.basin_mode = basin ? (d.params[1] != 0 ? 2 : 1) : 0;
  ss.basin_count = basin ? degree : 0;
  ss.basin_striped = c.basin_mode == 2;
  return 1;
}

int complex_newton_setup(ImageCalc&) {
  begin_setup();
  OrbitConstants& c = k();
  c.newton_threshold = 0.001;
  image_state.periodicity_active = 0;
  if (param(0) != 0 || param(1) != 0 || param(2) != 0 || param(3) != 0) {
    c.complex_degree = {param(0), param(1)};
    c.complex_root = {param(2), param(3)};
  }
  return 1;
}

int halley_setup(ImageCalc&) {
  begin_setup();
  ImageDescription& d = image_desc;
  image_state.periodicity_active = 0;
  const int t = d.fractal_type;
  if (type_named(t, "halley") || type_named(t, "*halley"))
    d.fractal_type = d.float_flag != 0 ? TYPE_HALLEY_FP : TYPE_HALLEY;
  OrbitConstants& c = k();
  int a = static_cast<int>(std::clamp(std::trunc(d.params[0]), -32768.0, 32767.0));
  if (a < 2) a = 2;
  d.params[0] = a;
  c.halley_order = static_cast<int16_t>(a);
  c.halley_a1 = a + 1.0;
  c.halley_aa1 = a * (a + 1.0);
  c.halley_relax = {d.params[1], d.params[3]};
  c.halley_epsilon = d.params[2];
  working_symmetry() = (a & 1) == 0 ? XYAXIS : XAXIS;
  return 1;
}

int phoenix_setup(ImageCalc&) {
  phoenix_degree_setup(2);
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
int phoenixcplx_setup(ImageCalc&) {
  return phoenixcplx();
}
int phoenixcplx_setup_fixed(ImageCalc&) {
  return phoenixcplx();
}
int mandphoenixclx_setup(ImageCalc&) {
  return mandphoenixclx();
}
int mandphoenixclx_setup_fixed(ImageCalc&) {
  return mandphoenixclx();
}

int quat_setup(ImageCalc&) {
  return quat_like(false, false);
}
int quatjul_setup(ImageCalc&) {
  return quat_like(true, false);
}
int hypercomplex_setup(ImageCalc&) {
  return quat_like(false, true);
}
int hypercomplexj_setup(ImageCalc&) {
  return quat_like(true, true);
}

int volterra_lotka_setup(ImageCalc&) {
  ImageDescription& d = image_desc;
  d.params[0] = std::clamp(d.params[0], 0.0, 1.0);
  d.params[1] = std::clamp(d.params[1], 0.0, 1.0);
  begin_setup();
  return 1;
}

// ---- The formula types ----

namespace {

// The hooks a failed formula set-up leaves behind: every orbit stops at once.
int formula_stop(const ImageCalc&, PixelWorker&) {
  return 1;
}

// The formula file of the image, then the parameter file, the data directory and the
// collection.
FormulaSearch formula_search() {
  FormulaSearch s;
  s.formula_file = image_desc.formula_file.data();
  s.parameter_file = param_files.parameter_file.data();
  s.data_directory = data_directory();
  s.collection_directory = formula_settings.collection_directory;
  return s;
}

int formula_setup_in(MathMode mode) {
  const EntryName& n = image_desc.formula_name;
  const std::string name(n.data(), strnlen(n.data(), n.size()));
  if (use_formula(load_formula(formula_search(), name, mode, BadSymmetry::IGNORED)) != 0) return 0;
  ss.hooks.symmetry = formula_usage.symmetry;
  return 1;
}

}  // namespace

int use_formula(FormulaResult&& result) {
  ss.hooks.orbit_step = formula_stop;
  ss.hooks.per_pixel_init = formula_stop;
  store_compiled_formula(result);
  for (const FormulaDiagnostic& m : result.diagnostics)
    stop_message(m.fixed_font ? STOPMSG_FIXED_FONT : 0, m.text);
  if (!result.ok) return 1;
  if (result.needs_float) push_key_back('f');
  formula_usage = result.usage;
  ss.hooks.orbit_step = formula_orbit;
  ss.hooks.per_pixel_init = formula_pixel_init;
  return 0;
}

int formula_image_setup(ImageCalc&) {
  return formula_setup_in(formula_settings.fpu_present ? MATH_FLOAT : MATH_SOFTFLOAT);
}

int formula_image_setup_fixed(ImageCalc&) {
  return formula_setup_in(MATH_FIXED);
}

}  // namespace kal
