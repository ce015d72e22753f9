// One row of the fractal type table: names, parameters, default region, flags, arithmetic,
// related types, symmetry, default bailout and the four hooks that the driver runs.
#pragma once
#include <cstdint>

namespace kal {

struct ImageCalc;
struct PixelWorker;

// The pixel hooks read the image's context and write only the worker of their thread; the
// per-image set-up fills the context (its constants and hooks) before the scan.
using OrbitStepFn = int (*)(const ImageCalc&, PixelWorker&);     // nonzero: escaped or converged
using PerPixelInitFn = int (*)(const ImageCalc&, PixelWorker&);  // prepares one pixel's orbit
using PixelRoutineFn = int (*)(const ImageCalc&, PixelWorker&);  // colour, or -1: interrupted
using PerImageSetupFn = int (*)(ImageCalc&);  // nonzero to go on, 0: the image is not scanned
// Orbit steps in one call, as the standard loop runs them when it has nothing to do between
// them: while color_iter + 1 < end, counts the iteration and runs the orbit step. 1 as soon as
// a step ends the orbit (nonzero or an overflow), 0 when color_iter has reached end - 1 (a
// step that stands for several iterations may carry it further, never to the iteration limit).
// The orbit values may be written only once, when it returns.
using OrbitRunFn = int (*)(const ImageCalc&, PixelWorker&, int32_t end);

// Behaviour bits of FractalTypeSpec::flags.
inline constexpr uint16_t FLAG_NO_ZOOM = 0x0001;
inline constexpr uint16_t FLAG_NO_GUESS = 0x0002;
inline constexpr uint16_t FLAG_NO_TRACE = 0x0004;
inline constexpr uint16_t FLAG_NO_ROTATE = 0x0008;
inline constexpr uint16_t FLAG_NO_RESUME = 0x0010;
inline constexpr uint16_t FLAG_ENDLESS = 0x0020;
inline constexpr uint16_t FLAG_FN_COUNT = 0x01C0;  // bits 6 to 8: number of selectable functions
inline constexpr uint16_t FLAG_ALWAYS = 0x0200;    // set in nearly every row; no effect
inline constexpr uint16_t FLAG_3D_PARAMS = 0x0400;
inline constexpr uint16_t FLAG_JULIBROT_OK = 0x0800;
inline constexpr uint16_t FLAG_MORE_PARAMS = 0x1000;
inline constexpr uint16_t FLAG_BAILOUT_TEST = 0x2000;
inline constexpr uint16_t FLAG_ARB_PRECISION = 0x4000;

constexpr uint16_t fn_count_flag(int count) {
  return static_cast<uint16_t>(count << 6);
}

// Symmetry codes of the type table, the driver and the formula language.
enum SymmetryCode : int16_t {
  NOSYM = 0,
  XAXIS = 1,
  XAXIS_NOPARM = -1,
  YAXIS = 2,
  YAXIS_NOPARM = -2,
  XYAXIS = 3,
  XYAXIS_NOPARM = -3,
  ORIGIN = 4,
  ORIGIN_NOPARM = -4,
  PI_SYM = 5,
  PI_SYM_NOPARM = -5,
  XAXIS_NOREAL = 6,
  XAXIS_NOIMAG = -6,
  NOPLOT = 99,
  FORMULA_SYM = 100,
};

// The hooks and symmetry an image is computed with: the type row's, which the per-image set-up
// may replace.
struct TypeHooks {
  OrbitStepFn orbit_step = nullptr;
  PerPixelInitFn per_pixel_init = nullptr;
  PerImageSetupFn per_image_setup = nullptr;
  PixelRoutineFn pixel_routine = nullptr;
  SymmetryCode symmetry = NOSYM;
  // Periodicity checking of an orbit kept in arbitrary precision (both or neither): saves the
  // current orbit value, and tells whether the orbit came back close to the saved one.
  void (*arb_save_orbit)(const ImageCalc&, PixelWorker&) = nullptr;
  bool (*arb_orbit_returned)(const ImageCalc&, PixelWorker&) = nullptr;
  // The orbit step's own loop, where it has one (the set-up that installs the step sets it).
  OrbitRunFn orbit_run = nullptr;
};

struct FractalTypeSpec {
  const char* name = nullptr;  // nullptr only in the terminating row
  const char* param_names[4] = {"", "", "", ""};
  double param_defaults[4] = {0, 0, 0, 0};
  int16_t help_topic = -1;
  int16_t formula_help_topic = -1;
  uint16_t flags = 0;
  float xmin = 0, xmax = 0, ymin = 0, ymax = 0;
  int16_t fixed_point = 0;  // 0 floating point; 1 fixed point, default bits; n > 1: n bits
  int16_t to_julia = -1;
  int16_t to_mandel = -1;
  int16_t arith_twin = -1;
  SymmetryCode symmetry = NOSYM;
  OrbitStepFn orbit_step = nullptr;
  PerPixelInitFn per_pixel_init = nullptr;
  PerImageSetupFn per_image_setup = nullptr;
  PixelRoutineFn pixel_routine = nullptr;
  int16_t default_bailout = 0;
};

// Parameters 5 to 10 of a type with FLAG_MORE_PARAMS; the table ends with type -1.
struct ExtraParamSpec {
  int16_t type = -1;
  const char* param_names[6] = {"", "", "", "", "", ""};
  double param_defaults[6] = {0, 0, 0, 0, 0, 0};
};

// Arithmetic kinds of the arbitrary-precision override table.
inline constexpr int16_t ARB_FIXED = 1;  // fixed-point big numbers
inline constexpr int16_t ARB_FLOAT = 2;  // big floating numbers

// Hooks that replace a row's own while a calculation runs in arbitrary precision; the table
// ends with type -1.
struct ArbPrecisionOverride {
  int16_t type = -1;
  int16_t kind = 0;
  OrbitStepFn orbit_step = nullptr;
  PerPixelInitFn per_pixel_init = nullptr;
  PerImageSetupFn per_image_setup = nullptr;
};

}  // namespace kal
