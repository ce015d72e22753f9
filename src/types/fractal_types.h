// The table of built-in fractal types, its two companion tables and the look-ups on them.
// A row's position is the type number that images store, so the order of rows is fixed.
#pragma once
#include <cstdint>
#include <string_view>

#include "core/fractal_type.h"

namespace kal {

// Type numbers: the position of each row in fractal_types. Hidden rows (names with a leading
// '*', the floating-point forms) carry the suffix _FP.
enum FractalTypeId : int16_t {
  TYPE_MANDEL = 0,                 // mandel
  TYPE_JULIA = 1,                  // julia
  TYPE_NEWTBASIN_FP = 2,           // *newtbasin
  TYPE_LAMBDA = 3,                 // lambda
  TYPE_MANDEL_FP = 4,              // *mandel
  TYPE_NEWTON_FP = 5,              // *newton
  TYPE_JULIA_FP = 6,               // *julia
  TYPE_PLASMA = 7,                 // plasma
  TYPE_MANDELFN_FP = 8,            // *mandelfn
  TYPE_MANOWAR_FP = 9,             // *manowar
  TYPE_MANOWAR = 10,               // manowar
  TYPE_TEST = 11,                  // test
  TYPE_SIERPINSKI = 12,            // sierpinski
  TYPE_BARNSLEYM1 = 13,            // barnsleym1
  TYPE_BARNSLEYJ1 = 14,            // barnsleyj1
  TYPE_BARNSLEYM2 = 15,            // barnsleym2
  TYPE_BARNSLEYJ2 = 16,            // barnsleyj2
  TYPE_SQR_FN = 17,                // sqr(fn)
  TYPE_SQR_FN_FP = 18,             // *sqr(fn)
  TYPE_FN_PLUS_FN = 19,            // fn+fn
  TYPE_MANDELLAMBDA = 20,          // mandellambda
  TYPE_VELDSMANDEL = 21,           // veldsmandel
  TYPE_VELDSJULIA = 22,            // veldsjulia
  TYPE_UNITY = 23,                 // unity
  TYPE_MANDEL4 = 24,               // mandel4
  TYPE_JULIA4 = 25,                // julia4
  TYPE_IFS = 26,                   // ifs
  TYPE_IFS3D = 27,                 // *ifs3d
  TYPE_BARNSLEYM3 = 28,            // barnsleym3
  TYPE_BARNSLEYJ3 = 29,            // barnsleyj3
  TYPE_FN_ZSQR = 30,               // fn(z*z)
  TYPE_FN_ZSQR_FP = 31,            // *fn(z*z)
  TYPE_BIFURCATION_FP = 32,        // *bifurcation
  TYPE_FN_PLUS_FN_FP = 33,         // *fn+fn
  TYPE_FN_TIMES_FN = 34,           // fn*fn
  TYPE_FN_TIMES_FN_FP = 35,        // *fn*fn
  TYPE_SQR_INV_FN = 36,            // sqr(1/fn)
  TYPE_SQR_INV_FN_FP = 37,         // *sqr(1/fn)
  TYPE_FN_Z_PLUS_Z = 38,           // fn*z+z
  TYPE_FN_Z_PLUS_Z_FP = 39,        // *fn*z+z
  TYPE_KAMTORUS_FP = 40,           // *kamtorus
  TYPE_KAMTORUS = 41,              // kamtorus
  TYPE_KAMTORUS3D_FP = 42,         // *kamtorus3d
  TYPE_KAMTORUS3D = 43,            // kamtorus3d
  TYPE_LAMBDAFN = 44,              // lambdafn
  TYPE_MANFN_ZSQRD = 45,           // manfn+zsqrd
  TYPE_JULFN_ZSQRD = 46,           // julfn+zsqrd
  TYPE_MANFN_ZSQRD_FP = 47,        // *manfn+zsqrd
  TYPE_JULFN_ZSQRD_FP = 48,        // *julfn+zsqrd
  TYPE_LAMBDAFN_FP = 49,           // *lambdafn
  TYPE_MANDELFN = 50,              // mandelfn
  TYPE_MANZPOWER = 51,             // manzpower
  TYPE_JULZPOWER = 52,             // julzpower
  TYPE_MANZPOWER_FP = 53,          // *manzpower
  TYPE_JULZPOWER_FP = 54,          // *julzpower
  TYPE_MANZZPWR = 55,              // manzzpwr
  TYPE_JULZZPWR = 56,              // julzzpwr
  TYPE_MANFN_EXP = 57,             // manfn+exp
  TYPE_JULFN_EXP = 58,             // julfn+exp
  TYPE_MANFN_EXP_FP = 59,          // *manfn+exp
  TYPE_JULFN_EXP_FP = 60,          // *julfn+exp
  TYPE_POPCORN_FP = 61,            // *popcorn
  TYPE_POPCORN = 62,               // popcorn
  TYPE_LORENZ_FP = 63,             // *lorenz
  TYPE_LORENZ = 64,                // lorenz
  TYPE_LORENZ3D = 65,              // lorenz3d
  TYPE_NEWTON = 66,                // newton
  TYPE_NEWTBASIN = 67,             // newtbasin
  TYPE_COMPLEXNEWTON = 68,         // complexnewton
  TYPE_COMPLEXBASIN = 69,          // complexbasin
  TYPE_CMPLXVELDSMAND = 70,        // cmplxveldsmand
  TYPE_CMPLXVELDSJUL = 71,         // cmplxveldsjul
  TYPE_FORMULA = 72,               // formula
  TYPE_FORMULA_FP = 73,            // *formula
  TYPE_SIERPINSKI_FP = 74,         // *sierpinski
  TYPE_LAMBDA_FP = 75,             // *lambda
  TYPE_BARNSLEYM1_FP = 76,         // *barnsleym1
  TYPE_BARNSLEYJ1_FP = 77,         // *barnsleyj1
  TYPE_BARNSLEYM2_FP = 78,         // *barnsleym2
  TYPE_BARNSLEYJ2_FP = 79,         // *barnsleyj2
  TYPE_BARNSLEYM3_FP = 80,         // *barnsleym3
  TYPE_BARNSLEYJ3_FP = 81,         // *barnsleyj3
  TYPE_MANDELLAMBDA_FP = 82,       // *mandellambda
  TYPE_JULIBROT = 83,              // julibrot
  TYPE_LORENZ3D_FP = 84,           // *lorenz3d
  TYPE_ROSSLER3D = 85,             // rossler3d
  TYPE_ROSSLER3D_FP = 86,          // *rossler3d
  TYPE_HENON = 87,                 // henon
  TYPE_HENON_FP = 88,              // *henon
  TYPE_PICKOVER = 89,              // pickover
  TYPE_GINGERBREADMAN = 90,        // gingerbreadman
  TYPE_DIFFUSION = 91,             // diffusion
  TYPE_UNITY_FP = 92,              // *unity
  TYPE_SPIDER_FP = 93,             // *spider
  TYPE_SPIDER = 94,                // spider
  TYPE_TETRATE = 95,               // tetrate
  TYPE_MAGNET1M = 96,              // magnet1m
  TYPE_MAGNET1J = 97,              // magnet1j
  TYPE_MAGNET2M = 98,              // magnet2m
  TYPE_MAGNET2J = 99,              // magnet2j
  TYPE_BIFURCATION = 100,          // bifurcation
  TYPE_BIFLAMBDA = 101,            // biflambda
  TYPE_BIFLAMBDA_FP = 102,         // *biflambda
  TYPE_BIF_PLUS_SINPI_FP = 103,    // *bif+sinpi
  TYPE_BIF_EQ_SINPI_FP = 104,      // *bif=sinpi
  TYPE_POPCORNJUL_FP = 105,        // *popcornjul
  TYPE_POPCORNJUL = 106,           // popcornjul
  TYPE_LSYSTEM = 107,              // lsystem
  TYPE_MANOWARJ_FP = 108,          // *manowarj
  TYPE_MANOWARJ = 109,             // manowarj
  TYPE_FN_Z_PLUS_FN_PIX_FP = 110,  // *fn(z)+fn(pix)
  TYPE_FN_Z_PLUS_FN_PIX = 111,     // fn(z)+fn(pix)
  TYPE_VELDSMANDELPWR_FP = 112,    // *veldsmandelpwr
  TYPE_VELDSMANDELPWR = 113,       // veldsmandelpwr
  TYPE_ZUBS_ERROR_FP = 114,        // *zub's_error
  TYPE_ZUBS_ERROR = 115,           // zub's_error
  TYPE_BIF_EQ_SINPI = 116,         // bif=sinpi
  TYPE_BIF_PLUS_SINPI = 117,       // bif+sinpi
  TYPE_BIFSTEWART_FP = 118,        // *bifstewart
  TYPE_BIFSTEWART = 119,           // bifstewart
  TYPE_HOPALONG = 120,             // hopalong
  TYPE_CIRCLE = 121,               // circle
  TYPE_MARTIN = 122,               // martin
  TYPE_LYAPUNOV = 123,             // lyapunov
  TYPE_LORENZ3D1 = 124,            // lorenz3d1
  TYPE_LORENZ3D3 = 125,            // lorenz3d3
  TYPE_LORENZ3D4 = 126,            // lorenz3d4
  TYPE_LAMBDA_FN_FN = 127,         // lambda(fn||fn)
  TYPE_LAMBDA_FN_FN_FP = 128,      // *lambda(fn||fn)
  TYPE_JULIA_FN_FN = 129,          // julia(fn||fn)
  TYPE_JULIA_FN_FN_FP = 130,       // *julia(fn||fn)
  TYPE_MANLAM_FN_FN = 131,         // manlam(fn||fn)
  TYPE_MANLAM_FN_FN_FP = 132,      // *manlam(fn||fn)
  TYPE_MANDEL_FN_FN = 133,         // mandel(fn||fn)
  TYPE_MANDEL_FN_FN_FP = 134,      // *mandel(fn||fn)
  TYPE_BIFMAY = 135,               // bifmay
  TYPE_BIFMAY_FP = 136,            // *bifmay
  TYPE_HALLEY = 137,               // halley
  TYPE_HALLEY_FP = 138,            // *halley
  TYPE_DYNAMIC = 139,              // dynamic
  TYPE_QUAT = 140,                 // quat
  TYPE_QUATJUL = 141,              // quatjul
  TYPE_CELLULAR = 142,             // cellular
  TYPE_JULIBROT_FP = 143,          // *julibrot
  TYPE_JULIA_INVERSE = 144,        // julia_inverse
  TYPE_JULIA_INVERSE_FP = 145,     // *julia_inverse
  TYPE_MANDELCLOUD = 146,          // mandelcloud
  TYPE_PHOENIX = 147,              // phoenix
  TYPE_PHOENIX_FP = 148,           // *phoenix
  TYPE_MANDPHOENIX = 149,          // mandphoenix
  TYPE_MANDPHOENIX_FP = 150,       // *mandphoenix
  TYPE_HYPERCOMPLEX = 151,         // hypercomplex
  TYPE_HYPERCOMPLEXJ = 152,        // hypercomplexj
  TYPE_FROTHYBASIN = 153,          // frothybasin
  TYPE_FROTHYBASIN_FP = 154,       // *frothybasin
  TYPE_MANDEL4_FP = 155,           // *mandel4
  TYPE_JULIA4_FP = 156,            // *julia4
  TYPE_VELDSMANDEL_FP = 157,       // *veldsmandel
  TYPE_VELDSJULIA_FP = 158,        // *veldsjulia
  TYPE_ICONS = 159,                // icons
  TYPE_ICONS3D = 160,              // icons3d
  TYPE_PHOENIXCPLX = 161,          // phoenixcplx
  TYPE_PHOENIXCPLX_FP = 162,       // *phoenixcplx
  TYPE_MANDPHOENIXCLX = 163,       // mandphoenixclx
  TYPE_MANDPHOENIXCLX_FP = 164,    // *mandphoenixclx
  TYPE_ANT = 165,                  // ant
  TYPE_CHIP = 166,                 // chip
  TYPE_QUADRUPTWO = 167,           // quadruptwo
  TYPE_THREEPLY = 168,             // threeply
  TYPE_VOLTERRA_LOTKA = 169,       // volterra-lotka
  TYPE_ESCHER_JULIA = 170,         // escher_julia
  TYPE_LATOOCARFIAN = 171,         // latoocarfian
};

inline constexpr int FRACTAL_TYPE_COUNT = 172;
static_assert(TYPE_LATOOCARFIAN + 1 == FRACTAL_TYPE_COUNT,
              "type numbers out of step with the count");

inline constexpr int MAX_PARAMS = 10;        // parameters 1 to 10 of an image
inline constexpr int EXTRA_PARAM_ROWS = 11;  // rows of extra_params before its terminator
inline constexpr int ARB_OVERRIDE_ROWS = 4;  // rows of arb_precision_overrides, likewise

// The rows in type-number order, then a terminating row whose name is nullptr.
extern const FractalTypeSpec fractal_types[FRACTAL_TYPE_COUNT + 1];
// Parameters 5 to 10 of the types that have them; ends with type -1.
extern const ExtraParamSpec extra_params[EXTRA_PARAM_ROWS + 1];
// Hooks used instead of the row's own in arbitrary precision; ends with type -1.
extern const ArbPrecisionOverride arb_precision_overrides[ARB_OVERRIDE_ROWS + 1];

// Row number of the type with exactly this name (case-sensitive), or -1.
int find_type(std::string_view name);
bool valid_type(int type);
// The row of a valid type number (asserts on a bad one: check with valid_type first).
const FractalTypeSpec& type_row(int type);

// The name as displayed: without the leading '*' of a hidden row.
std::string_view visible_name(std::string_view name);
std::string_view visible_type_name(int type);
bool is_hidden_type(int type);

// The row that computes this type in the chosen arithmetic: a fixed-point row gives way to
// its twin in floating point, a floating-point row to its twin otherwise; a row without a
// twin stays.
int row_for_arithmetic(int type, bool floating_point);
// Fraction bits of the fixed-point form of a row: its own fixed_point when above 1, for a
// floating-point row its twin's when above 1 (16 when it has no twin), else 24.
int row_fixed_shift(int type);

// Which form a formula is written in: decides the Mandelbrot/Julia toggle of formula rows.
enum class FormulaForm { MANDELBROT, JULIA };
struct JuliaToggle {
  int type = -1;          // the type to switch to; -1 when the toggle does nothing
  bool to_julia = false;  // true: to the Julia form (a new parameter is picked from a point)
};
// The Mandelbrot/Julia toggle: to_julia when the row has one and p1 and p2 are both zero,
// else to_mandel when it has one. Formula rows stay themselves and flip the formula's form.
JuliaToggle julia_mandel_toggle(int type, double p1, double p2,
                                FormulaForm form = FormulaForm::MANDELBROT);

// How a parameter is prompted and shown, from the prefix of its name.
enum class ParamKind {
  REAL,          // "%-12.9f"
  INTEGER,       // '+' prefix: "%-12d"
  WHOLE_NUMBER,  // '#' prefix: a large whole number, "%-12lu"
};
ParamKind param_kind(std::string_view name);
// The name without its '+' or '#' prefix, as prompted.
std::string_view param_prompt(std::string_view name);
// Name of parameter index 0 to 9 of a type; empty when the type does not use it.
std::string_view param_name(int type, int index);

// The extra-parameter row of a type with FLAG_MORE_PARAMS, or nullptr.
const ExtraParamSpec* extra_param_row(int type);
// The arbitrary-precision override row of a type, or nullptr.
const ArbPrecisionOverride* arb_precision_override(int type);

// Number of selectable functions of a type (0 to 4); for the formula rows the parsed
// formula's count once one is loaded.
int function_count(int type);

// Parameters 1 to 4 from the row's defaults, rounded to 7 significant digits (copied exactly
// for cellular and ant); parameters 5 to 10 from the extra-parameter row when there is one,
// else left as they are. Returns 0, or -1 (nothing changed) for a bad type number.
int set_default_params(int type, double (&params)[MAX_PARAMS]);

// The part of the image description that choosing a type writes.
struct SelectTarget {
  int16_t fractal_type = 0;
  const FractalTypeSpec* current_row = nullptr;
  bool corners_given = false;  // the corners were given explicitly: keep them
  bool params_given = false;   // the parameters were given explicitly: keep them
  double xmin = 0, xmax = 0, ymin = 0, ymax = 0, x3rd = 0, y3rd = 0;
  double params[MAX_PARAMS] = {};
};
// Makes the type current; takes the row's corners and default parameters unless they were
// given. Returns 0, or -1 (nothing changed) for a bad type number.
int select_type(int type, SelectTarget& target);

}  // namespace kal
