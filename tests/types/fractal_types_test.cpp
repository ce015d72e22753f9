// The fractal type table against its own description: every row, the companion tables,
// the relations between rows, the hooks, and the look-ups that choose a type.
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "core/image_calc.h"
#include "core/messages.h"
#include "core/pixel_worker.h"
#include "types/fractal_types.h"
#include "types/type_hooks.h"

namespace kal {
namespace {

// The row table in its own notation: arithmetic (F, I, In), twin, Julia and Mandelbrot forms
// (-1 for none), symmetry, flag letters, number of functions, default bailout, pixel code.
struct WrittenRow {
  // The name is spelled as in the program's table, with a leading star on hidden rows. It serves
  // in failure messages and is itself compared.
  const char* name;
  const char* arith;
  // These are row numbers, that is positions in the array below, not names. For mandel at row 0,
  // twin 4 is *mandel and julia 1 is julia.
  int twin, julia, mandel;
  const char* symmetry;
  // One character per flag bit, decoded by written_flags; "-" stands for no letters. The function
  // count is kept apart in fn, although the program packs it into the same flag word.
  const char* flags;
  int fn, bailout;
  // A short code that written_pixel_routine turns into the function pointer expected in the row.
  const char* pixel;
};

// Position is meaning here: entry i is compared with fractal_types[i], and the twin, julia and
// mandel columns refer to these positions. A row inserted in the middle would shift all later
// numbers, so the references of other rows would have to be renumbered with it.
const WrittenRow WRITTEN_ROWS[] = {
    {"mandel", "I", 4, 1, -1, "XAXIS_NOPARM", "B", 0, 4, "S"},
    {"julia", "I", 6, -1, 0, "ORIGIN", "JB", 0, 4, "S"},
    {"*newtbasin", "F", 67, -1, -1, "NOSYM", "-", 0, 0, "S"},
    {"lambda", "I", 75, -1, 20, "NOSYM", "JB", 0, 4, "S"},
    {"*mandel", "F", 0, 6, -1, "XAXIS_NOPARM", "BA", 0, 4, "S"},
    {"*newton", "F", 66, -1, -1, "XAXIS", "-", 0, 0, "S"},
    {"*julia", "F", 1, -1, 4, "ORIGIN", "JBA", 0, 4, "S"},
    {"plasma", "I", -1, -1, -1, "NOSYM", "ZGTU", 0, 0, "PL"},
    {"*mandelfn", "F", 50, 49, -1, "XYAXIS_NOPARM", "-", 1, 64, "S"},
    {"*manowar", "F", 10, 108, -1, "XAXIS_NOPARM", "B", 0, 4, "S"},
    {"manowar", "I", 9, 109, -1, "XAXIS_NOPARM", "B", 0, 4, "S"},
    {"test", "F", -1, -1, -1, "NOSYM", "-", 0, 4, "TST"},
    {"sierpinski", "I", 74, -1, -1, "NOSYM", "-", 0, 127, "S"},
    {"barnsleym1", "I", 76, 14, -1, "XYAXIS_NOPARM", "B", 0, 4, "S"},
    {"barnsleyj1", "I", 77, -1, 13, "ORIGIN", "JB", 0, 4, "S"},
    {"barnsleym2", "I", 78, 16, -1, "YAXIS_NOPARM", "B", 0, 4, "S"},
    {"barnsleyj2", "I", 79, -1, 15, "ORIGIN", "JB", 0, 4, "S"},
    {"sqr(fn)", "I16", 18, -1, -1, "XAXIS", "B", 1, 64, "S"},
    {"*sqr(fn)", "F", 17, -1, -1, "XAXIS", "B", 1, 64, "S"},
    {"fn+fn", "I16", 33, -1, -1, "XAXIS", "B", 2, 64, "S"},
    {"mandellambda", "I", 82, 3, -1, "XAXIS_NOPARM", "B", 0, 4, "S"},
    {"veldsmandel", "I", 157, 22, -1, "NOSYM", "B", 0, 4, "S"},
    {"veldsjulia", "I", 158, -1, 21, "ORIGIN", "B", 0, 4, "S"},
    {"unity", "I", 92, -1, -1, "XYAXIS", "-", 0, 0, "S"},
    {"mandel4", "I", 155, 25, -1, "XAXIS_NOPARM", "B", 0, 4, "S"},
    {"julia4", "I", 156, -1, 24, "ORIGIN", "JB", 0, 4, "S"},
    {"ifs", "I16", -1, -1, -1, "NOSYM", "GTUC", 0, 0, "IFS"},
    {"*ifs3d", "I16", -1, -1, -1, "NOSYM", "GTUC3", 0, 0, "IFS"},
    {"barnsleym3", "I", 80, 29, -1, "XAXIS_NOPARM", "B", 0, 4, "S"},
    {"barnsleyj3", "I", 81, -1, 28, "NOSYM", "JB", 0, 4, "S"},
    {"fn(z*z)", "I16", 31, -1, -1, "XYAXIS", "B", 1, 4, "S"},
    {"*fn(z*z)", "F", 30, -1, -1, "XYAXIS", "B", 1, 4, "S"},
    {"*bifurcation", "F", 100, -1, -1, "NOSYM", "GTR", 1, 0, "BF"},
    {"*fn+fn", "F", 19, -1, -1, "XAXIS", "B", 2, 64, "S"},
    {"fn*fn", "I16", 35, -1, -1, "XAXIS", "B", 2, 64, "S"},
    {"*fn*fn", "F", 34, -1, -1, "XAXIS", "B", 2, 64, "S"},
    {"sqr(1/fn)", "I16", 37, -1, -1, "NOSYM", "B", 1, 64, "S"},
    {"*sqr(1/fn)", "F", 36, -1, -1, "NOSYM", "B", 1, 64, "S"},
    {"fn*z+z", "I", 39, -1, -1, "XAXIS", "B", 1, 64, "S"},
    {"*fn*z+z", "F", 38, -1, -1, "XAXIS", "B", 1, 64, "S"},
    {"*kamtorus", "F", 41, -1, -1, "NOSYM", "GT", 0, 0, "O2f"},
    {"kamtorus", "I16", 40, -1, -1, "NOSYM", "GT", 0, 0, "O2i"},
    {"*kamtorus3d", "F", 43, -1, -1, "NOSYM", "GTU3", 0, 0, "O3f"},
    {"kamtorus3d", "I16", 42, -1, -1, "NOSYM", "GTU3", 0, 0, "O3i"},
    {"lambdafn", "I16", 49, -1, 50, "PI_SYM", "J", 1, 64, "S"},
    {"manfn+zsqrd", "I16", 47, 46, -1, "XAXIS_NOPARM", "B", 1, 4, "S"},
    {"julfn+zsqrd", "I16", 48, -1, 45, "NOSYM", "JB", 1, 4, "S"},
    {"*manfn+zsqrd", "F", 45, 48, -1, "XAXIS_NOPARM", "B", 1, 4, "S"},
    {"*julfn+zsqrd", "F", 46, -1, 47, "NOSYM", "JB", 1, 4, "S"},
    {"*lambdafn", "F", 44, -1, 8, "PI_SYM", "J", 1, 64, "S"},
    {"mandelfn", "I16", 8, 44, -1, "XYAXIS_NOPARM", "-", 1, 64, "S"},
    {"manzpower", "I", 53, 52, -1, "XAXIS_NOIMAG", "B", 0, 4, "S"},
    {"julzpower", "I", 54, -1, 51, "ORIGIN", "JB", 0, 4, "S"},
    {"*manzpower", "F", 51, 54, -1, "XAXIS_NOIMAG", "BA", 0, 4, "S"},
    {"*julzpower", "F", 52, -1, 53, "ORIGIN", "JBA", 0, 4, "S"},
    {"manzzpwr", "F", -1, 56, -1, "XAXIS_NOPARM", "B", 0, 4, "S"},
    {"julzzpwr", "F", -1, -1, 55, "NOSYM", "JB", 0, 4, "S"},
    {"manfn+exp", "I16", 59, 58, -1, "XAXIS_NOPARM", "B", 1, 4, "S"},
    {"julfn+exp", "I16", 60, -1, 57, "NOSYM", "JB", 1, 4, "S"},
    {"*manfn+exp", "F", 57, 60, -1, "XAXIS_NOPARM", "B", 1, 4, "S"},
    {"*julfn+exp", "F", 58, -1, 59, "NOSYM", "JB", 1, 4, "S"},
    {"*popcorn", "F", 62, -1, -1, "NOPLOT", "GT", 4, 4, "PC"},
    {"popcorn", "I16", 61, -1, -1, "NOPLOT", "GT", 4, 4, "PC"},
    {"*lorenz", "F", 64, -1, -1, "NOSYM", "GTC", 0, 0, "O2f"},
    {"lorenz", "I16", 63, -1, -1, "NOSYM", "GTC", 0, 0, "O2i"},
    {"lorenz3d", "I16", 84, -1, -1, "NOSYM", "GTUC3", 0, 0, "O3i"},
    {"newton", "F", 5, -1, -1, "XAXIS", "-", 0, 0, "S"},
    {"newtbasin", "F", 2, -1, -1, "NOSYM", "-", 0, 0, "S"},
    {"complexnewton", "F", -1, -1, -1, "NOSYM", "-", 0, 0, "S"},
    {"complexbasin", "F", -1, -1, -1, "NOSYM", "-", 0, 0, "S"},
    {"cmplxveldsmand", "F", -1, 71, -1, "NOSYM", "B", 0, 4, "S"},
    {"cmplxveldsjul", "F", -1, -1, 70, "NOSYM", "B", 0, 4, "S"},
    {"formula", "I", 73, -1, -1, "(formula)", "M", 0, 0, "S"},
    {"*formula", "F", 72, -1, -1, "(formula)", "M", 0, 0, "S"},
    {"*sierpinski", "F", 12, -1, -1, "NOSYM", "-", 0, 127, "S"},
    {"*lambda", "F", 3, -1, 82, "NOSYM", "JB", 0, 4, "S"},
    {"*barnsleym1", "F", 13, 77, -1, "XYAXIS_NOPARM", "B", 0, 4, "S"},
    {"*barnsleyj1", "F", 14, -1, 76, "ORIGIN", "JB", 0, 4, "S"},
    {"*barnsleym2", "F", 15, 79, -1, "YAXIS_NOPARM", "B", 0, 4, "S"},
    {"*barnsleyj2", "F", 16, -1, 78, "ORIGIN", "JB", 0, 4, "S"},
    {"*barnsleym3", "F", 28, 81, -1, "XAXIS_NOPARM", "B", 0, 4, "S"},
    {"*barnsleyj3", "F", 29, -1, 80, "NOSYM", "JB", 0, 4, "S"},
    {"*mandellambda", "F", 20, 75, -1, "XAXIS_NOPARM", "B", 0, 4, "S"},
    {"julibrot", "I", 143, -1, -1, "NOSYM", "GTRU", 0, 4, "JBi"},
    {"*lorenz3d", "F", 65, -1, -1, "NOSYM", "GTUC3", 0, 0, "O3f"},
    {"rossler3d", "I16", 86, -1, -1, "NOSYM", "GTUC3", 0, 0, "O3i"},
    {"*rossler3d", "F", 85, -1, -1, "NOSYM", "GTUC3", 0, 0, "O3f"},
    {"henon", "I16", 88, -1, -1, "NOSYM", "GTC", 0, 0, "O2i"},
    {"*henon", "F", 87, -1, -1, "NOSYM", "GTC", 0, 0, "O2f"},
    {"pickover", "F", -1, -1, -1, "NOSYM", "GTU3", 0, 0, "O3f"},
    {"gingerbreadman", "F", -1, -1, -1, "NOSYM", "GTC", 0, 0, "O2f"},
    {"diffusion", "F", -1, -1, -1, "NOSYM", "ZGT", 0, 0, "DF"},
    {"*unity", "F", 23, -1, -1, "XYAXIS", "-", 0, 0, "S"},
    {"*spider", "F", 94, -1, -1, "XAXIS_NOPARM", "B", 0, 4, "S"},
    {"spider", "I", 93, -1, -1, "XAXIS_NOPARM", "B", 0, 4, "S"},
    {"tetrate", "F", -1, -1, -1, "XAXIS_NOIMAG", "B", 0, 4, "S"},
    {"magnet1m", "F", -1, 97, -1, "XAXIS_NOPARM", "-", 0, 100, "S"},
    {"magnet1j", "F", -1, -1, 96, "XAXIS_NOIMAG", "-", 0, 100, "S"},
    {"magnet2m", "F", -1, 99, -1, "XAXIS_NOPARM", "-", 0, 100, "S"},
    {"magnet2j", "F", -1, -1, 98, "XAXIS_NOIMAG", "-", 0, 100, "S"},
    {"bifurcation", "I", 32, -1, -1, "NOSYM", "GTR", 1, 0, "BF"},
    {"biflambda", "I", 102, -1, -1, "NOSYM", "GTR", 1, 0, "BF"},
    {"*biflambda", "F", 101, -1, -1, "NOSYM", "GTR", 1, 0, "BF"},
    {"*bif+sinpi", "F", 117, -1, -1, "NOSYM", "GTR", 1, 0, "BF"},
    {"*bif=sinpi", "F", 116, -1, -1, "NOSYM", "GTR", 1, 0, "BF"},
    {"*popcornjul", "F", 106, -1, -1, "NOSYM", "-", 4, 4, "S"},
    {"popcornjul", "I16", 105, -1, -1, "NOSYM", "-", 4, 4, "S"},
    {"lsystem", "I", -1, -1, -1, "NOSYM", "ZGTU", 0, 0, "L"},
    {"*manowarj", "F", 109, -1, 9, "NOSYM", "JB", 0, 4, "S"},
    {"manowarj", "I", 108, -1, 10, "NOSYM", "JB", 0, 4, "S"},
    {"*fn(z)+fn(pix)", "F", 111, -1, -1, "NOSYM", "B", 2, 64, "S"},
    {"fn(z)+fn(pix)", "I", 110, -1, -1, "NOSYM", "B", 2, 64, "S"},
    {"*veldsmandelpwr", "F", 113, -1, -1, "XAXIS_NOPARM", "B", 1, 4, "S"},
    {"veldsmandelpwr", "I", 112, -1, -1, "XAXIS_NOPARM", "B", 1, 4, "S"},
    {"*zub's_error", "F", 115, -1, -1, "XAXIS_NOPARM", "B", 1, 4, "S"},
    {"zub's_error", "I", 114, -1, -1, "XAXIS_NOPARM", "B", 1, 4, "S"},
    {"bif=sinpi", "I", 104, -1, -1, "NOSYM", "GTR", 1, 0, "BF"},
    {"bif+sinpi", "I", 103, -1, -1, "NOSYM", "GTR", 1, 0, "BF"},
    {"*bifstewart", "F", 119, -1, -1, "NOSYM", "GTR", 1, 0, "BF"},
    {"bifstewart", "I", 118, -1, -1, "NOSYM", "GTR", 1, 0, "BF"},
    {"hopalong", "F", -1, -1, -1, "NOSYM", "GTC", 0, 0, "O2f"},
    {"circle", "F", -1, -1, -1, "XYAXIS", "-", 0, 0, "S"},
    {"martin", "F", -1, -1, -1, "NOSYM", "GTC", 0, 0, "O2f"},
    {"lyapunov", "F", -1, -1, -1, "NOSYM", "-", 0, 0, "LY"},
    {"lorenz3d1", "F", -1, -1, -1, "NOSYM", "GTUC3", 0, 0, "O3f"},
    {"lorenz3d3", "F", -1, -1, -1, "NOSYM", "GTUC3", 0, 0, "O3f"},
    {"lorenz3d4", "F", -1, -1, -1, "NOSYM", "GTUC3", 0, 0, "O3f"},
    {"lambda(fn||fn)", "I16", 128, -1, 131, "ORIGIN", "B", 2, 64, "S"},
    {"*lambda(fn||fn)", "F", 127, -1, 132, "ORIGIN", "B", 2, 64, "S"},
    {"julia(fn||fn)", "I16", 130, -1, 133, "XAXIS", "B", 2, 64, "S"},
    {"*julia(fn||fn)", "F", 129, -1, 134, "XAXIS", "B", 2, 64, "S"},
    {"manlam(fn||fn)", "I16", 132, 127, -1, "XAXIS_NOPARM", "B", 2, 64, "S"},
    {"*manlam(fn||fn)", "F", 131, 128, -1, "XAXIS_NOPARM", "B", 2, 64, "S"},
    {"mandel(fn||fn)", "I16", 134, 129, -1, "XAXIS_NOPARM", "B", 2, 64, "S"},
    {"*mandel(fn||fn)", "F", 133, 130, -1, "XAXIS_NOPARM", "B", 2, 64, "S"},
    {"bifmay", "I16", 136, -1, -1, "NOSYM", "GTR", 0, 0, "BF"},
    {"*bifmay", "F", 135, -1, -1, "NOSYM", "GTR", 0, 0, "BF"},
    {"halley", "F", 138, -1, -1, "XYAXIS", "-", 0, 0, "S"},
    {"*halley", "F", 137, -1, -1, "XYAXIS", "-", 0, 0, "S"},
    {"dynamic", "F", -1, -1, -1, "NOSYM", "GT", 1, 0, "DY"},
    {"quat", "F", -1, 141, -1, "XAXIS", "J", 0, 64, "S"},
    {"quatjul", "F", -1, -1, 140, "ORIGIN", "JM", 0, 64, "S"},
    {"cellular", "F", -1, -1, -1, "NOSYM", "ZGT", 0, 0, "CA"},
    {"*julibrot", "F", 83, -1, -1, "NOSYM", "GTRU", 0, 4, "JBf"},
    {"julia_inverse", "I24", 145, -1, 0, "NOSYM", "GTUC", 0, 0, "IJ"},
    {"*julia_inverse", "F", 144, -1, 0, "NOSYM", "GTUC", 0, 0, "IJ"},
    {"mandelcloud", "F", -1, -1, -1, "NOSYM", "GT", 0, 0, "DY"},
    {"phoenix", "I", 148, -1, 149, "XAXIS", "B", 0, 4, "S"},
    {"*phoenix", "F", 147, -1, 150, "XAXIS", "B", 0, 4, "S"},
    {"mandphoenix", "I", 150, 147, -1, "NOSYM", "B", 0, 4, "S"},
    {"*mandphoenix", "F", 149, 148, -1, "NOSYM", "B", 0, 4, "S"},
    {"hypercomplex", "F", -1, 152, -1, "XAXIS", "J", 1, 64, "S"},
    {"hypercomplexj", "F", -1, -1, 151, "ORIGIN", "JM", 1, 64, "S"},
    {"frothybasin", "I28", 154, -1, -1, "NOSYM", "T", 0, 7, "FB"},
    {"*frothybasin", "F", 153, -1, -1, "NOSYM", "T", 0, 7, "FB"},
    {"*mandel4", "F", 24, 156, -1, "XAXIS_NOPARM", "B", 0, 4, "S"},
    {"*julia4", "F", 25, -1, 155, "ORIGIN", "JB", 0, 4, "S"},
    {"*veldsmandel", "F", 21, 158, -1, "NOSYM", "B", 0, 4, "S"},
    {"*veldsjulia", "F", 22, -1, 157, "ORIGIN", "B", 0, 4, "S"},
    {"icons", "F", -1, -1, -1, "NOSYM", "GTCM", 0, 0, "O2f"},
    {"icons3d", "F", -1, -1, -1, "NOSYM", "GTC3M", 0, 0, "O3f"},
    {"phoenixcplx", "I", 162, -1, 163, "ORIGIN", "MB", 0, 4, "S"},
    {"*phoenixcplx", "F", 161, -1, 164, "ORIGIN", "MB", 0, 4, "S"},
    {"mandphoenixclx", "I", 164, 161, -1, "XAXIS", "MB", 0, 4, "S"},
    {"*mandphoenixclx", "F", 163, 162, -1, "XAXIS", "MB", 0, 4, "S"},
    {"ant", "F", -1, -1, -1, "NOSYM", "ZGTUM", 0, 0, "ANT"},
    {"chip", "F", -1, -1, -1, "NOSYM", "GTC", 0, 0, "O2f"},
    {"quadruptwo", "F", -1, -1, -1, "NOSYM", "GTC", 0, 0, "O2f"},
    {"threeply", "F", -1, -1, -1, "NOSYM", "GTC", 0, 0, "O2f"},
    {"volterra-lotka", "F", -1, -1, -1, "NOSYM", "-", 0, 256, "S"},
    {"escher_julia", "F", -1, -1, -1, "ORIGIN", "-", 0, 4, "S"},
    {"latoocarfian", "F", -1, -1, -1, "NOSYM", "GTCM", 4, 0, "O2f"},
};
// The comparison loop indexes this array up to FRACTAL_TYPE_COUNT, so the two lengths have to
// agree. Fixing the length at compile time catches a row dropped or doubled while editing the long
// list.
static_assert(std::size(WRITTEN_ROWS) == 172);

// Turns a symmetry word into the number stored in the row. An unknown word records a failure and
// yields -999, which is none of the codes, so the comparison in the caller fails as well and does
// not pass by accident.
int16_t written_symmetry(std::string_view word) {
  // The codes are written as numbers and not through the program's constants, so a changed
  // constant shows as a mismatch. The _NOPARM forms are the negatives of the plain ones, but 6 and
  // -6 are a pair of their own: XAXIS_NOREAL and XAXIS_NOIMAG.
  static const std::map<std::string_view, int16_t> codes = {
      {"NOSYM", 0},          {"XAXIS", 1},   {"XAXIS_NOPARM", -1},  {"YAXIS", 2},
      {"YAXIS_NOPARM", -2},  {"XYAXIS", 3},  {"XYAXIS_NOPARM", -3}, {"ORIGIN", 4},
      {"ORIGIN_NOPARM", -4}, {"PI_SYM", 5},  {"PI_SYM_NOPARM", -5}, {"XAXIS_NOREAL", 6},
      {"XAXIS_NOIMAG", -6},  {"NOPLOT", 99}, {"(formula)", 100}};
  auto it = codes.find(word);
  EXPECT_NE(it, codes.end()) << word;
  return it == codes.end() ? -999 : it->second;
}

// Rebuilds the full flag word of a row from its letters, its function count and one implied bit.
// For latoocarfian, "GTCM" with fn 4 gives 0x0200 + 0x0002 + 0x0004 + 0x0020 + 0x1000 + 0x0100 =
// 0x1326.
uint16_t written_flags(const WrittenRow& w) {
  static const std::map<char, uint16_t> bits = {
      {'Z', 0x0001}, {'G', 0x0002}, {'T', 0x0004}, {'R', 0x0008}, {'U', 0x0010}, {'C', 0x0020},
      {'3', 0x0400}, {'J', 0x0800}, {'M', 0x1000}, {'B', 0x2000}, {'A', 0x4000}};
  uint16_t flags = 0;
  // Bit 0x0200 has no letter in the notation: it is expected in every row except test and ant, so
  // it is added by name.
  if (std::strcmp(w.name, "test") != 0 && std::strcmp(w.name, "ant") != 0) flags |= 0x0200;
  if (std::strcmp(w.flags, "-") != 0) {
    for (const char* c = w.flags; *c != '\0'; ++c) {
      EXPECT_EQ(bits.count(*c), 1u) << w.name << " flag " << *c;
      // The lookup is guarded because at() throws on a missing key, which would end the test in
      // place of reporting the bad letter and going on to the next.
      if (bits.count(*c)) flags |= bits.at(*c);
    }
  }
  // The count starts at bit 6. The bits from there up to 0x0200 are used by no letter, which
  // leaves room for counts up to 7; the largest written is 4.
  return static_cast<uint16_t>(flags | (w.fn << 6));
}

int16_t written_fixed_point(std::string_view arith) {
  if (arith == "F") return 0;
  if (arith == "I") return 1;
  return static_cast<int16_t>(std::stoi(std::string(arith.substr(1))));
}

// Gives the routine a row must point to. An unknown code fails here and returns null; HookPresence
// separately requires that no row has a null routine, so the null cannot hide a mismatch.
PixelRoutineFn written_pixel_routine(std::string_view code) {
  static const std::map<std::string_view, PixelRoutineFn> routines = {
      {"S", standard_pixel},        {"PC", popcorn_scan},   {"O2f", plot_orbit_2d},
      {"O2i", plot_orbit_2d_fixed}, {"O3f", plot_orbit_3d}, {"O3i", plot_orbit_3d_fixed},
      {"IJ", plot_inverse_julia},   {"DY", plot_dynamic},   {"IFS", draw_ifs},
      {"L", draw_lsystem},          {"PL", draw_plasma},    {"DF", draw_diffusion},
      {"BF", draw_bifurcation},     {"LY", lyapunov_pixel}, {"CA", draw_cellular},
      {"FB", froth_pixel},          {"ANT", draw_ant},      {"JBi", draw_julibrot_fixed},
      {"JBf", draw_julibrot},       {"TST", draw_test}};
  auto it = routines.find(code);
  EXPECT_NE(it, routines.end()) << code;
  return it == routines.end() ? nullptr : it->second;
}

// Names separated by spaces (no type name contains one).
std::vector<std::string> split_names(const char* names) {
  // Extraction with >> skips runs of blanks. The lists are built from adjacent string literals
  // that the compiler joins without a separator, so a literal followed by another must end in a
  // space; otherwise two names would merge into one that find_type does not know.
  std::istringstream in(names);
  std::vector<std::string> out;
  for (std::string name; in >> name;) out.push_back(name);
  return out;
}

// Look-up for names that ought to exist. A miss is recorded as a failure but still returned as a
// negative number, so a caller must test the result before using it as an index, as the loops
// below do with continue.
int type_of(const std::string& name) {
  const int type = find_type(name);
  EXPECT_GE(type, 0) << name;
  return type;
}

// Compares the program's table with the written one, field by field. Most checks are EXPECT, so
// one run reports all differing columns of all rows; the trace names the row that each belongs to.
TEST(FractalTypeTable, EveryRowMatchesTheWrittenTable) {
  for (int i = 0; i < FRACTAL_TYPE_COUNT; ++i) {
    const WrittenRow& w = WRITTEN_ROWS[i];
    const FractalTypeSpec& row = fractal_types[i];
    SCOPED_TRACE(testing::Message() << "row " << i << " " << w.name);
    // This one is an ASSERT: a null name would mean that the table ended early, and the
    // comparisons of the later rows would have nothing to stand on.
    ASSERT_NE(row.name, nullptr);
    EXPECT_STREQ(row.name, w.name);
    EXPECT_EQ(row.fixed_point, written_fixed_point(w.arith));
    EXPECT_EQ(row.arith_twin, w.twin);
    EXPECT_EQ(row.to_julia, w.julia);
    EXPECT_EQ(row.to_mandel, w.mandel);
    EXPECT_EQ(row.symmetry, written_symmetry(w.symmetry));
    EXPECT_EQ(row.flags, written_flags(w));
    // The whole word was already compared above. This line adds that the program's own mask
    // FLAG_FN_COUNT covers the bits where the count is stored, which code that reads the count
    // relies on.
    EXPECT_EQ((row.flags & FLAG_FN_COUNT) >> 6, w.fn);
    // The top bit belongs to no letter and must stay clear.
    EXPECT_EQ(row.flags & 0x8000, 0);
    EXPECT_EQ(row.default_bailout, w.bailout);
    EXPECT_EQ(row.pixel_routine, written_pixel_routine(w.pixel));
  }
}

TEST(FractalTypeTable, EndsWithOneEmptyRow) {
  // The index equal to the count is one past the last type, so the table needs one more element
  // than there are types. A null name there lets a scan stop without knowing the count.
  const FractalTypeSpec& end = fractal_types[FRACTAL_TYPE_COUNT];
  EXPECT_EQ(end.name, nullptr);
  EXPECT_EQ(end.orbit_step, nullptr);
  EXPECT_EQ(end.per_image_setup, nullptr);
  EXPECT_EQ(end.pixel_routine, nullptr);
}

struct CornerGroup {
  // In the order xmin, xmax, ymin, ymax, the same order in which the test below reads them.
  double corners[4];
  const char* types;
};

// Types are grouped by shared default corners. Each of the 172 names has to appear in exactly one
// group, and twins may stand in different groups: lambda starts at -1.5 .. 2.5 while *lambda
// starts at -2 .. 2.
const CornerGroup WRITTEN_CORNERS[] = {
    {{-2, 2, -1.5, 1.5},
     "julia *newtbasin *newton *julia plasma test barnsleym1 barnsleyj1 barnsleym2 barnsleyj2 "
     "veldsmandel veldsjulia unity mandel4 julia4 barnsleym3 barnsleyj3 julfn+zsqrd *julfn+zsqrd "
     "*lambdafn manzpower julzpower *julzpower julzzpwr newton newtbasin complexnewton "
     "complexbasin cmplxveldsmand cmplxveldsjul formula *formula *lambda *barnsleym1 *barnsleyj1 "
     "*barnsleym2 *barnsleyj2 *barnsleym3 *barnsleyj3 julibrot diffusion *unity tetrate circle "
     "halley *halley quat quatjul *julibrot julia_inverse *julia_inverse phoenix *phoenix "
     "hypercomplex hypercomplexj *mandel4 *julia4 *veldsmandel *veldsjulia icons icons3d "
     "phoenixcplx *phoenixcplx latoocarfian"},
    {{-4, 4, -3, 3},
     "sqr(fn) *sqr(fn) fn+fn fn(z*z) *fn(z*z) *fn+fn fn*fn *fn*fn sqr(1/fn) *sqr(1/fn) fn*z+z "
     "*fn*z+z lambdafn julfn+exp *julfn+exp magnet1m lambda(fn||fn) *lambda(fn||fn) julia(fn||fn) "
     "*julia(fn||fn) manlam(fn||fn) *manlam(fn||fn) mandel(fn||fn) *mandel(fn||fn)"},
    {{-2.5, 1.5, -1.5, 1.5},
     "mandel *mandel *manowar manowar manfn+zsqrd *manfn+zsqrd *manzpower manzzpwr *spider spider "
     "*manowarj manowarj *veldsmandelpwr veldsmandelpwr mandelcloud mandphoenix *mandphoenix "
     "mandphoenixclx *mandphoenixclx"},
    {{-8, 8, -6, 6}, "*mandelfn mandelfn manfn+exp *manfn+exp magnet1j magnet2j lyapunov"},
    {{-30, 30, -30, 30}, "lorenz3d *lorenz3d lorenz3d1 lorenz3d3 lorenz3d4"},
    {{-3, 3, -2.25, 2.25}, "*popcorn popcorn *popcornjul popcornjul"},
    {{-1, 1, -1, 1}, "lsystem cellular ant"},
    {{-1.3333334, 2.1333334, -0.9, 1.7}, "sierpinski *sierpinski"},
    {{-3, 5, -3, 3}, "mandellambda *mandellambda"},
    {{1.9, 3, 0, 1.34}, "*bifurcation bifurcation"},
    {{-1, 1, -0.75, 0.75}, "*kamtorus kamtorus"},
    {{-3, 3, -1, 3.5}, "*kamtorus3d kamtorus3d"},
    {{-15, 15, 0, 30}, "*lorenz lorenz"},
    {{-30, 30, -20, 40}, "rossler3d *rossler3d"},
    {{-1.4, 1.4, -0.5, 0.5}, "henon *henon"},
    {{-2, 4, -1, 2}, "biflambda *biflambda"},
    {{0.275, 1.45, 0, 2}, "*bif+sinpi bif+sinpi"},
    {{-2.5, 2.5, -3.5, 3.5}, "*bif=sinpi bif=sinpi"},
    {{-3.6, 3.6, -2.7, 2.7}, "*fn(z)+fn(pix) fn(z)+fn(pix)"},
    {{-2.9, 4.3, -2.7, 2.7}, "*zub's_error zub's_error"},
    {{0.7, 2, -1.1, 1.1}, "*bifstewart bifstewart"},
    {{-3.5, -0.9, -0.5, 3.2}, "bifmay *bifmay"},
    {{-2.8, 2.8, -2.355, 1.845}, "frothybasin *frothybasin"},
    {{-1.5, 2.5, -1.5, 1.5}, "lambda"},
    {{-8, 8, -1, 11}, "ifs"},
    {{-11, 11, -11, 11}, "*ifs3d"},
    {{-2.6666667, 2.6666667, -2, 2}, "pickover"},
    {{-4.5, 8.5, -4.5, 8.5}, "gingerbreadman"},
    {{-1.5, 3.7, -1.95, 1.95}, "magnet2m"},
    {{-2, 3, -1.625, 2.625}, "hopalong"},
    {{-32, 32, -24, 24}, "martin"},
    {{-20, 20, -20, 20}, "dynamic"},
    {{-760, 760, -570, 570}, "chip"},
    {{-82.93367, 112.2749, -55.76383, 90.64257}, "quadruptwo"},
    {{-8000, 8000, -6000, 6000}, "threeply"},
    {{0, 6, 0, 4.5}, "volterra-lotka"},
    {{-1.6, 1.6, -1.2, 1.2}, "escher_julia"},
};

TEST(FractalTypeTable, DefaultCornersAreTheWrittenOnes) {
  std::set<std::string> seen;
  for (const CornerGroup& group : WRITTEN_CORNERS) {
    for (const std::string& name : split_names(group.types)) {
      // The insertion tells whether the name is new. Together with the final size check this
      // proves full coverage: 172 different names, each resolved by type_of, leave no row
      // unlisted.
      SCOPED_TRACE(name);
      EXPECT_TRUE(seen.insert(name).second) << "listed twice";
      const int type = type_of(name);
      // A negative type has already been reported by type_of; going on would index before the
      // start of the table.
      if (type < 0) continue;
      const FractalTypeSpec& row = fractal_types[type];
      // The written corners are doubles and the table keeps single precision. A value such as
      // 2.1333334 differs between the two, so it has to be narrowed before an exact comparison can
      // hold.
      EXPECT_EQ(row.xmin, static_cast<float>(group.corners[0]));
      EXPECT_EQ(row.xmax, static_cast<float>(group.corners[1]));
      EXPECT_EQ(row.ymin, static_cast<float>(group.corners[2]));
      EXPECT_EQ(row.ymax, static_cast<float>(group.corners[3]));
    }
  }
  EXPECT_EQ(seen.size(), 172u);
}

// Types sharing parameter names and defaults. Both lists may be shorter than four: slots past the
// end of names must be empty strings, and slots past the end of defaults must be zero. The two
// lengths are independent.
struct ParamGroup {
  const char* types;
  std::vector<std::string_view> names;
  std::vector<double> defaults;
};

// The leading + or # is part of the stored name and selects how the value is entered; TypeParams
// below checks its meaning. Twins need not share a group: barnsleyj3 defaults to 0.1, 0.36 and
// *barnsleyj3 to 0.6, 1.1. The julia_inverse group has three names but four defaults, since its
// last value is set without being prompted.
const ParamGroup WRITTEN_PARAMS[] = {
    {"mandel *mandel *mandelfn *manowar manowar barnsleym1 barnsleym2 mandellambda mandel4 "
     "barnsleym3 manfn+zsqrd *manfn+zsqrd mandelfn manfn+exp *manfn+exp *barnsleym1 *barnsleym2 "
     "*barnsleym3 *mandellambda *spider spider tetrate magnet1m magnet2m *veldsmandelpwr "
     "veldsmandelpwr *zub's_error zub's_error *mandel4",
     {"Real Perturbation of Z(0)", "Imaginary Perturbation of Z(0)"},
     {0, 0}},
    {"julia *julia", {"Real Part of Parameter", "Imaginary Part of Parameter"}, {0.3, 0.6}},
    {"*newtbasin newtbasin",
     {"+Polynomial Degree (>= 2)", "Enter non-zero value for stripes"},
     {3, 0}},
    {"lambda *lambda", {"Real Part of Parameter", "Imaginary Part of Parameter"}, {0.85, 0.6}},
    {"*newton newton", {"+Polynomial Degree (>= 2)"}, {3}},
    {"plasma",
     {"Graininess Factor (.1 to 50, default is 2)", "+Algorithm (0 = original, 1 = new)",
      "+Random Seed Value (0 = Random, 1 = Reuse Last)",
      "+Save as Pot File? (0 = No,     1 = Yes)"},
     {2, 0, 0, 0}},
    {"test",
     {"(testpt Param #1)", "(testpt param #2)", "(testpt param #3)", "(testpt param #4)"},
     {0, 0, 0, 0}},
    {"sierpinski sqr(fn) *sqr(fn) unity fn(z*z) *fn(z*z) fn*fn *fn*fn sqr(1/fn) *sqr(1/fn) "
     "*sierpinski julibrot *unity *julibrot",
     {},
     {}},
    {"barnsleyj1 barnsleyj2 *barnsleyj1 *barnsleyj2 *barnsleyj3",
     {"Real Part of Parameter", "Imaginary Part of Parameter"},
     {0.6, 1.1}},
    {"fn+fn *fn+fn",
     {"Real Coefficient First Function", "Imag Coefficient First Function",
      "Real Coefficient Second Function", "Imag Coefficient Second Function"},
     {1, 0, 1, 0}},
    {"veldsmandel *veldsmandel",
     {"Real Perturbation of Z(0)", "Imaginary Perturbation of Z(0)", "Real part of Exponent"},
     {0, 0, 1}},
    {"veldsjulia *veldsjulia",
     {"Real Part of Parameter", "Imaginary Part of Parameter", "Real part of Exponent"},
     {0.1, 0.9, 1}},
    {"julia4 *julia4", {"Real Part of Parameter", "Imaginary Part of Parameter"}, {0.6, 0.55}},
    {"ifs *ifs3d", {"+Coloring method (0,1)"}, {0}},
    {"barnsleyj3", {"Real Part of Parameter", "Imaginary Part of Parameter"}, {0.1, 0.36}},
    {"*bifurcation bifurcation biflambda *biflambda *bif+sinpi *bif=sinpi bif=sinpi bif+sinpi "
     "*bifstewart bifstewart",
     {"+Filter Cycles", "Seed Population"},
     {1000, 0.66}},
    {"fn*z+z *fn*z+z",
     {"Real Coefficient First Function", "Imag Coefficient First Function",
      "Real Coefficient Second Term", "Imag Coefficient Second Term"},
     {1, 0, 1, 0}},
    {"*kamtorus kamtorus *kamtorus3d kamtorus3d",
     {"Angle (radians)", "Step size", "Stop value", "+Points per orbit"},
     {1.3, 0.05, 1.5, 150}},
    {"lambdafn *lambdafn", {"Real Part of Parameter", "Imaginary Part of Parameter"}, {1, 0.4}},
    {"julfn+zsqrd *julfn+zsqrd",
     {"Real Part of Parameter", "Imaginary Part of Parameter"},
     {-0.5, 0.5}},
    {"manzpower *manzpower",
     {"Real Perturbation of Z(0)", "Imaginary Perturbation of Z(0)", "Real part of Exponent",
      "Imag part of Exponent"},
     {0, 0, 2, 0}},
    {"julzpower *julzpower",
     {"Real Part of Parameter", "Imaginary Part of Parameter", "Real part of Exponent",
      "Imag part of Exponent"},
     {0.3, 0.6, 2, 0}},
    {"manzzpwr",
     {"Real Perturbation of Z(0)", "Imaginary Perturbation of Z(0)", "Real part of Exponent"},
     {0, 0, 2}},
    {"julzzpwr",
     {"Real Part of Parameter", "Imaginary Part of Parameter", "Real part of Exponent"},
     {-0.3, 0.3, 2}},
    {"julfn+exp *julfn+exp magnet1j magnet2j *manowarj manowarj",
     {"Real Part of Parameter", "Imaginary Part of Parameter"},
     {0, 0}},
    {"*popcorn popcorn *popcornjul popcornjul",
     {"Step size (real)", "Step size (imaginary)", "Constant C (real)", "Constant C (imaginary)"},
     {0.05, 0, 3, 0}},
    {"*lorenz lorenz lorenz3d *lorenz3d lorenz3d1", {"Time Step", "a", "b", "c"}, {0.02, 5, 15, 1}},
    {"complexnewton complexbasin",
     {"Real part of Degree", "Imag part of Degree", "Real part of Root", "Imag part of Root"},
     {3, 0, 1, 0}},
    {"cmplxveldsmand",
     {"Real Perturbation of Z(0)", "Imaginary Perturbation of Z(0)", "Real part of Exponent",
      "Imag part of Exponent"},
     {0, 0, 1, 0}},
    {"cmplxveldsjul",
     {"Real Part of Parameter", "Imaginary Part of Parameter", "Real part of Exponent",
      "Imag part of Exponent"},
     {0.3, 0.6, 1, 0}},
    {"formula *formula",
     {"Real portion of p1", "Imaginary portion of p1", "Real portion of p2",
      "Imaginary portion of p2"},
     {0, 0, 0, 0}},
    {"rossler3d *rossler3d", {"Time Step", "a", "b", "c"}, {0.04, 0.2, 0.2, 5.7}},
    {"henon *henon", {"a", "b"}, {1.4, 0.3}},
    {"pickover", {"a", "b", "c", "d"}, {2.24, 0.43, -0.65, -2.43}},
    {"gingerbreadman", {"Initial x", "Initial y"}, {-0.1, 0}},
    {"diffusion",
     {"+Border size", "+Type (0=Central,1=Falling,2=Square Cavity)",
      "+Color change rate (0=Random)"},
     {10, 0, 0}},
    {"lsystem", {"+Order"}, {2}},
    {"*fn(z)+fn(pix) fn(z)+fn(pix)",
     {"Real Perturbation of Z(0)", "Imaginary Perturbation of Z(0)",
      "Real Coefficient Second Function", "Imag Coefficient Second Function"},
     {0, 0, 1, 0}},
    {"hopalong", {"a", "b", "c"}, {0.4, 1, 0}},
    {"circle", {"magnification"}, {200000}},
    {"martin", {"a"}, {3.14}},
    {"lyapunov", {"+Order (integer)", "Population Seed", "+Filter Cycles"}, {0, 0.5, 0}},
    {"lorenz3d3 lorenz3d4", {"Time Step", "a", "b", "c"}, {0.02, 10, 28, 2.66}},
    {"lambda(fn||fn) *lambda(fn||fn)",
     {"Real Part of Parameter", "Imaginary Part of Parameter", "Function Shift Value"},
     {1, 0.1, 1}},
    {"julia(fn||fn) *julia(fn||fn)",
     {"Real Part of Parameter", "Imaginary Part of Parameter", "Function Shift Value"},
     {0, 0, 8}},
    {"manlam(fn||fn) *manlam(fn||fn)",
     {"Real Perturbation of Z(0)", "Imaginary Perturbation of Z(0)", "Function Shift Value"},
     {0, 0, 10}},
    {"mandel(fn||fn) *mandel(fn||fn)",
     {"Real Perturbation of Z(0)", "Imaginary Perturbation of Z(0)", "Function Shift Value"},
     {0, 0, 0.5}},
    {"bifmay *bifmay", {"+Filter Cycles", "Seed Population", "Beta >= 2"}, {300, 0.9, 5}},
    {"halley *halley",
     {"+Order (integer > 1)", "Real Relaxation coefficient", "Epsilon",
      "Imag Relaxation coefficient"},
     {6, 1, 0.0001, 0}},
    {"dynamic",
     {"+# of intervals (<0 = connect)", "time step (<0 = Euler", "a", "b"},
     {50, 0.1, 1, 3}},
    {"quat hypercomplex", {"notused", "notused", "cj", "ck"}, {0, 0, 0, 0}},
    {"quatjul hypercomplexj", {"c1", "ci", "cj", "ck"}, {-0.745, 0, 0.113, 0.05}},
    {"cellular",
     {"#Initial String | 0 = Random | -1 = Reuse Last Random",
      "#Rule = # of digits (see below) | 0 = Random", "+Type (see below)", "+Starting Row Number"},
     {11, 3311100320, 41, 0}},
    {"julia_inverse *julia_inverse",
     {"Real Part of Parameter", "Imaginary Part of Parameter", "Max Hits per Pixel"},
     {-0.11, 0.6557, 4, 1024}},
    {"mandelcloud", {"+# of intervals (<0 = connect)"}, {50}},
    {"phoenix *phoenix",
     {"Real portion of p1", "Real portion of p2", "Degree = 0 | >= 2 | <= -3"},
     {0.56667, -0.5, 0}},
    {"mandphoenix *mandphoenix",
     {"Real Perturbation of Z(0)", "Imaginary Perturbation of Z(0)", "Degree = 0 | >= 2 | <= -3"},
     {0, 0, 0}},
    {"frothybasin *frothybasin",
     {"+Apply mapping once (1) or twice (2)", "+Enter non-zero value for alternate color shading",
      "A (imaginary part of C)"},
     {1, 0, 1.028713768218725}},
    {"icons icons3d", {"Lambda", "Alpha", "Beta", "Gamma"}, {-2.34, 2, 0.2, 0.1}},
    {"phoenixcplx *phoenixcplx",
     {"Real portion of p1", "Imaginary portion of p1", "Real portion of p2",
      "Imaginary portion of p2"},
     {0.2, 0, 0.3, 0}},
    {"mandphoenixclx *mandphoenixclx",
     {"Real Perturbation of Z(0)", "Imaginary Perturbation of Z(0)", "Real portion of p2",
      "Imaginary portion of p2"},
     {0, 0, 0.5, 0}},
    {"ant",
     {"#Rule String (1's and non-1's, 0 rand)", "#Maxpts", "+Numants (max 256)",
      "+Ant type (1 or 2)"},
     {1100, 1000000000, 1, 1}},
    {"chip", {"a", "b", "c"}, {-15, -19, 1}},
    {"quadruptwo", {"a", "b", "c"}, {34, 1, 5}},
    {"threeply", {"a", "b", "c"}, {-55, -1, -42}},
    {"volterra-lotka", {"h", "p"}, {0.739, 0.739}},
    {"escher_julia", {"Real Part of Parameter", "Imaginary Part of Parameter"}, {0.32, 0.043}},
    {"latoocarfian", {"a", "b", "c", "d"}, {-0.966918, 2.879879, 0.765145, 0.744728}},
};

TEST(FractalTypeTable, ParameterNamesAndDefaultsAreTheWrittenOnes) {
  std::set<std::string> seen;
  for (const ParamGroup& group : WRITTEN_PARAMS) {
    for (const std::string& name : split_names(group.types)) {
      SCOPED_TRACE(name);
      EXPECT_TRUE(seen.insert(name).second) << "listed twice";
      const int type = type_of(name);
      if (type < 0) continue;
      const FractalTypeSpec& row = fractal_types[type];
      // Four slots are held in the main row; parameters from the fifth on come from the extra
      // rows, which have a test of their own.
      for (size_t i = 0; i < 4; ++i) {
        // Comparing as string_view compares the characters and not the pointers. It needs a
        // non-null pointer, so unused slots in the table have to be empty strings.
        EXPECT_EQ(std::string_view(row.param_names[i]),
                  i < group.names.size() ? group.names[i] : std::string_view())
            << "name " << i;
        EXPECT_EQ(row.param_defaults[i], i < group.defaults.size() ? group.defaults[i] : 0.0)
            << "default " << i;
      }
    }
  }
  EXPECT_EQ(seen.size(), 172u);
}

// The round trip name to number gives i back only if no earlier row has the same name. The set
// reports a duplicate by its name, which is easier to read than a wrong number from find_type.
TEST(FractalTypeTable, NamesAreUniqueAndFoundByThemselves) {
  std::set<std::string_view> names;
  for (int i = 0; i < FRACTAL_TYPE_COUNT; ++i) {
    EXPECT_TRUE(names.insert(fractal_types[i].name).second) << fractal_types[i].name;
    EXPECT_EQ(find_type(fractal_types[i].name), i);
  }
}

// Twins are the two rows that compute one fractal in different arithmetic. Names, symmetry,
// bailout and flags must agree so that a switch between them keeps the behaviour. Corners and
// parameter defaults are not compared, because some pairs differ in them, lambda and barnsleyj3
// among them.
TEST(FractalTypeTable, TwinsPointBackAndDifferOnlyInArithmetic) {
  for (int i = 0; i < FRACTAL_TYPE_COUNT; ++i) {
    const FractalTypeSpec& row = fractal_types[i];
    if (row.arith_twin < 0) continue;
    SCOPED_TRACE(row.name);
    // Checked before the number is used as an index, and fatal, since a number past the table
    // would make the next line read outside it.
    ASSERT_LT(row.arith_twin, FRACTAL_TYPE_COUNT);
    const FractalTypeSpec& twin = fractal_types[row.arith_twin];
    // The relation must be its own inverse: mandel (0) points to 4, and *mandel (4) points to 0. A
    // one-sided link would let a change of arithmetic lead to a row from which there is no way
    // back.
    EXPECT_EQ(twin.arith_twin, i);
    // visible_name drops the star, so *mandel and mandel compare equal.
    EXPECT_EQ(visible_name(twin.name), visible_name(row.name)) << "twins are namesakes";
    EXPECT_EQ(twin.symmetry, row.symmetry);
    EXPECT_EQ(twin.default_bailout, row.default_bailout);
    // Only the floating-point rows can go to arbitrary precision.
    EXPECT_EQ(twin.flags & ~FLAG_ARB_PRECISION, row.flags & ~FLAG_ARB_PRECISION);
    // The flag was masked out of the comparison above because it may differ within a pair; here it
    // is tied to the side that computes in floating point.
    if (row.flags & FLAG_ARB_PRECISION) {
      EXPECT_EQ(row.fixed_point, 0);
    }
  }
}

TEST(FractalTypeTable, HiddenRowsAreTheFloatingPointTwinsOfTheirNamesakes) {
  // In these three pairs the row with the plain name also computes in floating point. In all other
  // hidden pairs the plain name is the fixed-point row.
  const std::set<std::string_view> both_floating = {"*newton", "*newtbasin", "*halley"};
  int hidden = 0;
  for (int i = 0; i < FRACTAL_TYPE_COUNT; ++i) {
    const FractalTypeSpec& row = fractal_types[i];
    if (row.name[0] != '*') continue;
    ++hidden;
    SCOPED_TRACE(row.name);
    EXPECT_TRUE(is_hidden_type(i));
    // Adding 1 to the pointer steps over the star, so *mandel is looked up as mandel.
    const int namesake = find_type(row.name + 1);
    // The only hidden row without a visible namesake: "ifs3d" is not a type name of its own, and
    // the row works in 16-bit fixed point. It must leave the loop here, because the ASSERT below
    // would stop the whole test on its namesake of -1.
    if (std::string_view(row.name) == "*ifs3d") {
      EXPECT_EQ(namesake, -1);
      EXPECT_EQ(row.arith_twin, -1);
      EXPECT_EQ(row.fixed_point, 16);
      continue;
    }
    ASSERT_GE(namesake, 0);
    EXPECT_EQ(row.arith_twin, namesake);
    EXPECT_EQ(row.fixed_point, 0);
    const bool floating_namesake = fractal_types[namesake].fixed_point == 0;
    // An equality of two conditions checks both directions: a listed pair must have a floating
    // namesake, and an unlisted one must not.
    EXPECT_EQ(floating_namesake, both_floating.count(row.name) == 1);
  }
  // The loop skips rows without a star, so it would pass on a table where the stars had been lost.
  // The count rules that out.
  EXPECT_EQ(hidden, 66);
}

// Checks the links by which a Mandelbrot-type row and its Julia-type row lead to each other.
// mandel (0) names julia (1) as its Julia form, and julia names 0 as its Mandelbrot form. The
// inverse rows are the one place where the way back ends elsewhere.
TEST(FractalTypeTable, JuliaAndMandelbrotFormsAgree) {
  for (int i = 0; i < FRACTAL_TYPE_COUNT; ++i) {
    const FractalTypeSpec& row = fractal_types[i];
    SCOPED_TRACE(row.name);
    if (row.to_julia >= 0) {
      EXPECT_EQ(fractal_types[row.to_julia].to_mandel, i);
    }
    if (row.to_mandel >= 0) {
      // The inverse-Julia rows lead back to mandel, which leads on to julia.
      if (i == TYPE_JULIA_INVERSE || i == TYPE_JULIA_INVERSE_FP) {
        // Two kinds of Julia row share mandel as their origin, but mandel has room for one Julia
        // form and names julia. The round trip from an inverse row therefore cannot return to it.
        EXPECT_EQ(row.to_mandel, TYPE_MANDEL);
      } else {
        EXPECT_EQ(fractal_types[row.to_mandel].to_julia, i);
      }
    }
    // A row with both links would make the toggle ambiguous, as it goes to whichever form the row
    // names.
    EXPECT_FALSE(row.to_julia >= 0 && row.to_mandel >= 0) << "a row is one form or the other";
    // The forms of a twin are the twins of the forms (the hidden rows keep to floating point).
    if (row.arith_twin >= 0 && row.to_julia >= 0) {
      // Going to the twin and then to the Julia form must end where the other order ends. For
      // mandelfn (50): its twin 8 has the Julia form 49, and its own Julia form 44 has the twin
      // 49.
      EXPECT_EQ(fractal_types[row.arith_twin].to_julia, fractal_types[row.to_julia].arith_twin);
    }
  }
}

// Records which hooks a row may leave null, as the code that calls them depends on it. Setup and
// pixel routine are required everywhere. A per-pixel initialiser may be missing, but not where
// standard_pixel runs, and a row without an orbit step has no initialiser either.
TEST(FractalTypeTable, HookPresence) {
  const std::set<std::string_view> without_orbit_step = {
      "plasma", "test", "ifs", "*ifs3d", "diffusion", "lsystem", "cellular", "ant"};
  int no_init = 0, no_step = 0, standard = 0;
  for (int i = 0; i < FRACTAL_TYPE_COUNT; ++i) {
    const FractalTypeSpec& row = fractal_types[i];
    SCOPED_TRACE(row.name);
    EXPECT_NE(row.per_image_setup, nullptr);
    EXPECT_NE(row.pixel_routine, nullptr);
    // A comparison yields 0 or 1, so these lines count the rows that satisfy it.
    no_init += row.per_pixel_init == nullptr;
    no_step += row.orbit_step == nullptr;
    standard += row.pixel_routine == standard_pixel;
    // Equality in both directions: a listed type that gains a step fails here, just like an
    // unlisted type that loses one.
    EXPECT_EQ(row.orbit_step == nullptr, without_orbit_step.count(row.name) == 1);
    if (row.orbit_step == nullptr) {
      EXPECT_EQ(row.per_pixel_init, nullptr);
    }
    // The escape-time rows need all four hooks.
    if (row.pixel_routine == standard_pixel) {
      EXPECT_NE(row.per_pixel_init, nullptr);
    }
    // Bailout tests are offered only where the standard routine runs.
    if (row.flags & FLAG_BAILOUT_TEST) {
      EXPECT_EQ(row.pixel_routine, standard_pixel);
    }
  }
  // The totals catch what the implications above let through, such as a row that lost its
  // initialiser together with standard_pixel. A change to the hooks of a row usually has to be
  // reflected in these numbers.
  EXPECT_EQ(no_init, 50);
  EXPECT_EQ(no_step, 8);
  EXPECT_EQ(standard, 116);
}

TEST(FractalTypeTable, HelpTopics) {
  // A topic number may belong to one row only. -1 is exempt, being the value of rows without a
  // topic, and may repeat.
  std::set<int> topics;
  for (int i = 0; i < FRACTAL_TYPE_COUNT; ++i) {
    const FractalTypeSpec& row = fractal_types[i];
    SCOPED_TRACE(row.name);
    if (row.help_topic != -1) {
      EXPECT_TRUE(topics.insert(row.help_topic).second);
    }
    const std::string_view name = row.name;
    // -1 is the value for the great majority; the five named rows carry one of three negative
    // codes instead, shared by the types that read the same kind of definition.
    int formula_topic = -1;
    if (name == "formula" || name == "*formula") formula_topic = -2;
    if (name == "lsystem") formula_topic = -3;
    if (name == "ifs" || name == "*ifs3d") formula_topic = -4;
    EXPECT_EQ(row.formula_help_topic, formula_topic);
  }
}

// Checks the extra rows from both sides: first that each listed type has its row with the right
// contents, then that the program's table holds no others.
TEST(ExtraParams, RowsAreThoseOfTheTypesWithMoreParameters) {
  struct Expected {
    const char* types;
    std::vector<std::string_view> names;
    std::vector<double> defaults;
  };
  const Expected expected[] = {
      {"icons icons3d", {"Omega", "+Degree of symmetry"}, {0, 3}},
      {"hypercomplexj quatjul", {"zj", "zk"}, {0, 0}},
      {"phoenixcplx *phoenixcplx mandphoenixclx *mandphoenixclx",
       {"Degree = 0 | >= 2 | <= -3"},
       {0}},
      {"formula *formula", {"Real portion of p3", "Imaginary portion of p3"}, {0, 0}},
      {"ant", {"+Wrap?", "+Random Seed Value (0 = Random, 1 = Reuse Last)"}, {1, 0}},
  };
  // Collects the types found, to be used afterwards as the full list of types allowed to have an
  // extra row.
  std::set<int> with_rows;
  for (const Expected& e : expected) {
    for (const std::string& name : split_names(e.types)) {
      SCOPED_TRACE(name);
      const int type = type_of(name);
      if (type < 0) continue;
      with_rows.insert(type);
      const ExtraParamSpec* extra = extra_param_row(type);
      // Fatal on null because the following lines read through the pointer.
      ASSERT_NE(extra, nullptr);
      EXPECT_EQ(extra->type, type);
      // An extra row describes six parameters, numbered from 4 to 9 after the four of the main
      // row. Short lists stand for empty names and zero defaults in the rest.
      for (size_t i = 0; i < 6; ++i) {
        const std::string_view want = i < e.names.size() ? e.names[i] : std::string_view();
        EXPECT_EQ(std::string_view(extra->param_names[i]), want);
        // The same name has to come through the general accessor, which must choose between the
        // main and the extra row by index: 4 + i with i = 0 is the fifth parameter.
        EXPECT_EQ(param_name(type, static_cast<int>(4 + i)), want);
        EXPECT_EQ(extra->param_defaults[i], i < e.defaults.size() ? e.defaults[i] : 0.0);
      }
    }
  }
  int rows = 0;
  // The table has no length of its own here; a row with type -1 ends it.
  for (const ExtraParamSpec* row = extra_params; row->type != -1; ++row) {
    ++rows;
    EXPECT_EQ(with_rows.count(row->type), 1u) << row->type;
    EXPECT_TRUE(fractal_types[row->type].flags & FLAG_MORE_PARAMS);
  }
  // Two rows for icons, two for the quaternion and hypercomplex Julia types, four for phoenixcplx
  // and its relatives, two for formula and one for ant make 11.
  EXPECT_EQ(rows, 11);
  for (int i = 0; i < FRACTAL_TYPE_COUNT; ++i) {
    if (!with_rows.count(i)) {
      EXPECT_EQ(extra_param_row(i), nullptr) << fractal_types[i].name;
    }
  }
}

TEST(ExtraParams, LatoocarfianHasTheFlagButExactlyFourParameters) {
  const int type = find_type("latoocarfian");
  ASSERT_EQ(type, 171);
  // The flag alone does not prove that an extra row exists, so code that follows it must cope with
  // a null from extra_param_row.
  EXPECT_TRUE(fractal_types[type].flags & FLAG_MORE_PARAMS);
  EXPECT_EQ(extra_param_row(type), nullptr);
  EXPECT_EQ(param_name(type, 3), "d");
  // Without an extra row the accessor has to answer with an empty name for the fifth parameter
  // onward, not read through a null pointer.
  for (int i = 4; i < MAX_PARAMS; ++i) EXPECT_EQ(param_name(type, i), "");
}

// An override replaces three hooks of a row for arbitrary precision. The first two rows share the
// bn_ step and setup and the last two the bf_ ones; within each pair only the per-pixel start
// differs between the Mandelbrot and the Julia form.
TEST(ArbPrecisionOverrides, FourRowsWithTheirKinds) {
  struct Expected {
    const char* name;
    int16_t kind;
    OrbitStepFn step;
    PerPixelInitFn init;
    PerImageSetupFn setup;
  };
  const Expected expected[] = {
      {"*mandel", 1, bn_quadratic_orbit, bn_mandel_start, bn_setup},
      {"*julia", 1, bn_quadratic_orbit, bn_julia_start, bn_setup},
      {"*manzpower", 2, bf_zpower_orbit, bf_mandel_start, bf_setup},
      {"*julzpower", 2, bf_zpower_orbit, bf_julia_start, bf_setup},
  };
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.name);
    const ArbPrecisionOverride* row = arb_precision_override(find_type(e.name));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->kind, e.kind);
    EXPECT_EQ(row->orbit_step, e.step);
    EXPECT_EQ(row->per_pixel_init, e.init);
    EXPECT_EQ(row->per_image_setup, e.setup);
  }
  // The entry after the four overrides carries type -1 and ends the table.
  EXPECT_EQ(arb_precision_overrides[4].type, -1);
  // Exactly the rows flagged for arbitrary precision have an override.
  for (int i = 0; i < FRACTAL_TYPE_COUNT; ++i) {
    // Flag and override must appear together: a flag without a row would leave nothing to switch
    // to, and a row without the flag would not be offered.
    EXPECT_EQ(arb_precision_override(i) != nullptr,
              (fractal_types[i].flags & FLAG_ARB_PRECISION) != 0)
        << fractal_types[i].name;
  }
}

TEST(FindType, ExactCaseSensitiveNames) {
  // The misses matter as much as the hits. "Mandel" shows that case counts, "mandel " that blanks
  // are not trimmed, and "ifs3d" that a hidden row is not found without its star. The empty string
  // must not match the empty row that ends the table.
  const struct {
    const char* name;
    int type;
  } cases[] = {
      {"mandel", 0},
      {"*mandel", 4},
      {"julia", 1},
      {"latoocarfian", 171},
      {"*ifs3d", 27},
      {"ifs", 26},
      {"Mandel", -1},
      {"mandel*", -1},
      {"ifs3d", -1},
      {"", -1},
      {"mandel ", -1},
      {"*", -1},
      {"lambda(fn||fn)", 127},
      {"zub's_error", 115},
      {"volterra-lotka", 169},
  };
  for (const auto& c : cases) EXPECT_EQ(find_type(c.name), c.type) << '"' << c.name << '"';
  // The view covers only the first six characters of "mandelfn", which spell "mandel", and no
  // terminator follows them. A look-up that read on to the terminator would find mandelfn instead
  // of row 0.
  EXPECT_EQ(find_type(std::string_view("mandelfn", 6)), 0) << "the view's length counts";
}

TEST(TypeNames, VisibleNameSkipsOneLeadingStar) {
  EXPECT_EQ(visible_name("*mandel"), "mandel");
  EXPECT_EQ(visible_name("mandel"), "mandel");
  EXPECT_EQ(visible_name(""), "");
  // One star is a mark and is removed; a second one is treated as part of the name.
  EXPECT_EQ(visible_name("**x"), "*x");
  EXPECT_EQ(visible_type_name(TYPE_IFS3D), "ifs3d");
  EXPECT_EQ(visible_type_name(TYPE_LAMBDA_FN_FN_FP), "lambda(fn||fn)");
  EXPECT_FALSE(is_hidden_type(TYPE_MANDEL));
}

// Only the first character decides the kind, and only that one is removed from the prompt. In "+#
// of intervals" the + makes it an integer, and the # behind it is ordinary text that must stay
// visible.
TEST(TypeParams, KindFollowsThePrefix) {
  EXPECT_EQ(param_kind("+Order"), ParamKind::INTEGER);
  EXPECT_EQ(param_kind("#Maxpts"), ParamKind::WHOLE_NUMBER);
  EXPECT_EQ(param_kind("Time Step"), ParamKind::REAL);
  EXPECT_EQ(param_kind("+# of intervals (<0 = connect)"), ParamKind::INTEGER);
  EXPECT_EQ(param_kind(""), ParamKind::REAL);
  EXPECT_EQ(param_prompt("+Order"), "Order");
  EXPECT_EQ(param_prompt("#Rule String (1's and non-1's, 0 rand)"),
            "Rule String (1's and non-1's, 0 rand)");
  EXPECT_EQ(param_prompt("+# of intervals (<0 = connect)"), "# of intervals (<0 = connect)");
  EXPECT_EQ(param_prompt("Time Step"), "Time Step");
  // An index outside 0 .. MAX_PARAMS - 1 gives an empty name, so a caller may probe past the end
  // without a check of its own.
  EXPECT_EQ(param_name(TYPE_MANDEL, -1), "");
  EXPECT_EQ(param_name(TYPE_MANDEL, MAX_PARAMS), "");
}

// The count comes from bits 6 and up of the flag word. Both formula rows report 0.
TEST(TypeParams, FunctionCounts) {
  const struct {
    const char* name;
    int count;
  } cases[] = {{"mandel", 0},       {"*mandelfn", 1},     {"fn+fn", 2},   {"*popcorn", 4},
               {"latoocarfian", 4}, {"hypercomplexj", 1}, {"formula", 0}, {"*formula", 0}};
  for (const auto& c : cases) EXPECT_EQ(function_count(find_type(c.name)), c.count) << c.name;
}

// Setting the defaults copies them from the row, rounded to seven significant digits except for
// the two types checked at the end. The sweep shows that the rounding leaves all other written
// defaults exactly as they are, apart from the one constant singled out below.
TEST(SetDefaultParams, DefaultsRoundedToSevenDigitsButCellularAndAntExact) {
  for (int i = 0; i < FRACTAL_TYPE_COUNT; ++i) {
    const FractalTypeSpec& row = fractal_types[i];
    SCOPED_TRACE(row.name);
    // Left uninitialised: the call has to fill the first four elements, the only ones the loop
    // reads.
    double params[MAX_PARAMS];
    ASSERT_EQ(set_default_params(i, params), 0);
    for (int p = 0; p < 4; ++p) {
      // Only the frothy-basin constant has more than 7 significant digits to lose.
      if (visible_name(row.name) == "frothybasin" && p == 2) {
        // The written default is 1.028713768218725; seven significant digits of it are 1.028714.
        EXPECT_EQ(params[p], 1.028714);
      } else
        EXPECT_EQ(params[p], row.param_defaults[p]) << "parameter " << p + 1;
    }
  }
  double params[MAX_PARAMS];
  set_default_params(TYPE_CELLULAR, params);
  EXPECT_EQ(params[0], 11.0);
  // This default has nine significant digits before its final zero. Rounded to seven it would
  // become 3311100000 and give a different rule, which is why the type is exempt.
  EXPECT_EQ(params[1], 3311100320.0) << "not 3311100000";
  EXPECT_EQ(params[2], 41.0);
  set_default_params(TYPE_ANT, params);
  EXPECT_EQ(params[0], 1100.0);
  EXPECT_EQ(params[1], 1000000000.0);
  // The fifth and sixth values come from the extra row of ant, so one call has to fill from both
  // tables.
  EXPECT_EQ(params[4], 1.0) << "+Wrap?";
  EXPECT_EQ(params[5], 0.0);
}

TEST(SetDefaultParams, ExtraParametersOnlyFromAnExtraRow) {
  // A value that none of the defaults below uses. Any element still holding it after the call was
  // not written.
  const double junk = 7.25;
  // Fills all elements with the marker, applies the defaults and returns the whole array, so that
  // touched and untouched elements are compared together.
  auto fresh = [&](int type) {
    std::vector<double> out;
    double params[MAX_PARAMS];
    for (double& p : params) p = junk;
    EXPECT_EQ(set_default_params(type, params), 0);
    out.assign(params, params + MAX_PARAMS);
    return out;
  };
  // With an extra row all ten elements are written: four from the main row, then 0 and 3, then
  // zeros for its unused slots. Without one, as for mandel below, the last six keep what the
  // caller had there.
  EXPECT_EQ(fresh(TYPE_ICONS), (std::vector<double>{-2.34, 2, 0.2, 0.1, 0, 3, 0, 0, 0, 0}));
  EXPECT_EQ(fresh(TYPE_MANDEL),
            (std::vector<double>{0, 0, 0, 0, junk, junk, junk, junk, junk, junk}));
  EXPECT_EQ(fresh(TYPE_LATOOCARFIAN), (std::vector<double>{-0.966918, 2.879879, 0.765145, 0.744728,
                                                           junk, junk, junk, junk, junk, junk}));
  double params[MAX_PARAMS] = {1, 2, 3};
  // Both ends of the valid range are tried, -1 and the first number past the last type. The call
  // has to refuse before it writes, since the caller's array must come through unchanged.
  EXPECT_EQ(set_default_params(-1, params), -1);
  EXPECT_EQ(set_default_params(FRACTAL_TYPE_COUNT, params), -1);
  EXPECT_EQ(params[2], 3.0) << "a bad type number changes nothing";
}

// A default can exist for a parameter that has no name. Code that resets only the named parameters
// would miss the 1024 that these types expect in the fourth place.
TEST(SetDefaultParams, JuliaInverseHasAFourthDefaultWithoutAName) {
  for (int type : {TYPE_JULIA_INVERSE, TYPE_JULIA_INVERSE_FP}) {
    double params[MAX_PARAMS];
    set_default_params(type, params);
    EXPECT_EQ(params[3], 1024.0);
    EXPECT_EQ(param_name(type, 3), "") << "set but not prompted";
    EXPECT_EQ(param_name(type, 2), "Max Hits per Pixel");
  }
}

// The steps share one target, so each block depends on what the one before left in it. sierpinski
// is chosen first because its corners differ from those of julia, which makes kept corners
// distinguishable from newly loaded ones.
TEST(SelectType, TakesCornersAndDefaultsUnlessGiven) {
  SelectTarget target;
  ASSERT_EQ(select_type(TYPE_SIERPINSKI, target), 0);
  EXPECT_EQ(target.fractal_type, TYPE_SIERPINSKI);
  // Selecting a type also moves the row pointer, so number and row stay in step.
  EXPECT_EQ(target.current_row, &fractal_types[TYPE_SIERPINSKI]);
  // The corners are the single-precision values, widened.
  EXPECT_EQ(target.xmin, static_cast<double>(-1.3333334f));
  // The third corner takes the values of xmin and ymin, which describes an image area that is
  // neither rotated nor skewed.
  EXPECT_EQ(target.x3rd, static_cast<double>(-1.3333334f));
  EXPECT_EQ(target.xmax, static_cast<double>(2.1333334f));
  EXPECT_EQ(target.ymin, static_cast<double>(-0.9f));
  EXPECT_EQ(target.y3rd, static_cast<double>(-0.9f));
  EXPECT_EQ(target.ymax, static_cast<double>(1.7f));

  // The two marks act separately: one protects the corners and the other the parameters from the
  // defaults of the new type.
  target.corners_given = true;
  target.params_given = true;
  target.params[0] = 0.25;
  ASSERT_EQ(select_type(TYPE_JULIA, target), 0);
  EXPECT_EQ(target.fractal_type, TYPE_JULIA);
  EXPECT_EQ(target.xmin, static_cast<double>(-1.3333334f)) << "given corners are kept";
  EXPECT_EQ(target.params[0], 0.25) << "given parameters are kept";

  // Only the parameter mark is cleared. Selecting the same type again now loads 0.3 and 0.6, so
  // the defaults are applied even without a change of type.
  target.params_given = false;
  ASSERT_EQ(select_type(TYPE_JULIA, target), 0);
  EXPECT_EQ(target.params[0], 0.3);
  EXPECT_EQ(target.params[1], 0.6);

  EXPECT_EQ(select_type(FRACTAL_TYPE_COUNT, target), -1);
  EXPECT_EQ(select_type(-5, target), -1);
  // A refused number leaves the target on the last good selection, here julia.
  EXPECT_EQ(target.fractal_type, TYPE_JULIA) << "a bad type number changes nothing";
}

// Each row brings its own defaults, so choosing a type by name and switching its arithmetic are
// different operations. After the second selection the target holds 0.6 and 1.1, replacing the
// values of the first.
TEST(SelectType, BarnsleyJ3TwinsHaveTheirOwnDefaults) {
  SelectTarget target;
  select_type(find_type("barnsleyj3"), target);
  EXPECT_EQ(target.params[0], 0.1);
  EXPECT_EQ(target.params[1], 0.36);
  select_type(find_type("*barnsleyj3"), target);
  EXPECT_EQ(target.params[0], 0.6);
  EXPECT_EQ(target.params[1], 1.1);
  // Switching arithmetic picks the twin row without touching the parameters.
  EXPECT_EQ(row_for_arithmetic(find_type("*barnsleyj3"), false), find_type("barnsleyj3"));
}

TEST(Arithmetic, RowAndFractionBits) {
  // The expected rows are numbers from the written table. A row that is already right, or has no
  // twin, answers with itself: manzzpwr gives 55 both ways. Where both twins compute in floating
  // point, as with newton, the wish for fixed point still leads to the other row.
  const struct {
    const char* name;
    int floating_row, fixed_row, fixed_shift;
  } cases[] = {
      {"mandel", 4, 0, 24},
      {"*mandel", 4, 0, 24},
      {"sqr(fn)", 18, 17, 16},
      {"*sqr(fn)", 18, 17, 16},  // the twin's 16 bits
      {"julia_inverse", 145, 144, 24},
      {"frothybasin", 154, 153, 28},
      {"*frothybasin", 154, 153, 28},
      {"manzzpwr", 55, 55, 16},  // floating, no twin
      {"plasma", 7, 7, 24},
      {"*ifs3d", 27, 27, 16},
      {"*newton", 5, 66, 24},
      {"newton", 66, 5, 24},  // both floating point
      {"halley", 137, 138, 24},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int type = find_type(c.name);
    EXPECT_EQ(row_for_arithmetic(type, true), c.floating_row);
    EXPECT_EQ(row_for_arithmetic(type, false), c.fixed_row);
    EXPECT_EQ(row_fixed_shift(type), c.fixed_shift);
  }
}

// Covers the decision which type the toggle leads to. A Mandelbrot form goes to its Julia form
// only while both parameters are zero; a Julia form goes back whatever they are. The formula rows
// have no linked rows and stay on their own number, changing only the form.
TEST(JuliaMandelToggle, FollowsTheRelationsAndTheParameters) {
  const struct {
    const char* name;
    double p1, p2;
    // Decides the direction for the formula rows, whose row is the same in both forms. Other rows
    // follow their links: julia leads to mandel although the form given here is MANDELBROT.
    FormulaForm form;
    int type;
    bool to_julia;
  } cases[] = {
      {"mandel", 0, 0, FormulaForm::MANDELBROT, 1, true},
      {"mandel", 0.1, 0, FormulaForm::MANDELBROT, -1, false},  // perturbed: nothing to do
      {"mandel", 0, -0.1, FormulaForm::MANDELBROT, -1, false},
      {"julia", 0.3, 0.6, FormulaForm::MANDELBROT, 0, false},
      {"*mandelfn", 0, 0, FormulaForm::MANDELBROT, 49, true},
      {"lambda", 0, 0, FormulaForm::MANDELBROT, 20, false},
      {"julia_inverse", 0, 0, FormulaForm::MANDELBROT, 0, false},
      {"plasma", 0, 0, FormulaForm::MANDELBROT, -1, false},
      {"formula", 0, 0, FormulaForm::MANDELBROT, 72, true},
      {"formula", 1, 0, FormulaForm::MANDELBROT, -1, false},
      {"*formula", 1, 0, FormulaForm::JULIA, 73, false},
      {"*formula", 0, 0, FormulaForm::JULIA, 73, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.name << " " << c.p1 << " " << c.p2);
    const JuliaToggle result = julia_mandel_toggle(find_type(c.name), c.p1, c.p2, c.form);
    EXPECT_EQ(result.type, c.type);
    // With a type of -1 there is nothing to toggle to, so the direction is not compared.
    if (c.type >= 0) {
      EXPECT_EQ(result.to_julia, c.to_julia);
    }
  }
}

// A context and a worker apart from the program's, so that what a set-up or a per-pixel
// initialisation writes shows in the records it was handed and nowhere else.
struct OwnCalc {
  // The description is declared first because members are constructed in order of declaration and
  // ic is handed this object. It is also destroyed last, so it outlives the calculation that works
  // on it.
  ImageDescription desc;
  ImageCalc ic{desc};
};
// The same arrangement for a worker: the scan state comes first because wk is built on it. A test
// can set pixel positions and read orbits here without disturbing the worker of the current
// thread.
struct OwnWorker {
  ScanState scan;
  PixelWorker wk{scan};
};

// Runs a row's set-up on a context of its own, as the driver would: the row's hooks first.
int run_own_setup(OwnCalc& own, int type) {
  const FractalTypeSpec& row = fractal_types[type];
  own.desc.fractal_type = static_cast<int16_t>(type);
  // The hooks have to be in place before the setup runs, because a setup may replace some of them.
  // Loading them afterwards would undo its choice of step or symmetry, and a setup that changes
  // nothing has to leave the values of the row.
  own.ic.hooks = {row.orbit_step, row.per_pixel_init, row.per_image_setup, row.pixel_routine,
                  row.symmetry};
  return row.per_image_setup(own.ic);
}

TEST(SetUps, ChangeTheDescriptionAndHooksOfTheContextTheyAreHanded) {
  // The markers are values that no real case needs: type numbers start at 0, and -1000 is none of
  // the symmetry codes.
  constexpr int SAME = -1;        // the type stays
  constexpr int16_t ROW = -1000;  // the row's own symmetry stays
  struct Case {
    int type;
    uint8_t float_flag;
    // Five and not four, because the degree of the phoenixcplx rows is the fifth parameter, the
    // first one from the extra row.
    double params[5];
    int want_type;
    double want_params[5];
    int16_t want_symmetry;
  };
  // Inputs are picked so that each correction shows. An order of 5.9 becomes 5, so fractions are
  // cut and not rounded, while 1.7 is raised to the minimum of 2. A phoenix degree of 3.7 becomes
  // 3, but 1.5 and -2.5 lie between -3 and 2 and become 0.
  const Case cases[] = {
      // p1 becomes the whole order (at least 2); halley becomes the row of the image's arithmetic.
      {TYPE_HALLEY, 0, {1.7, 0, 1e-4, 0, 0}, TYPE_HALLEY, {2, 0, 1e-4, 0, 0}, XYAXIS},
      {TYPE_HALLEY, 1, {5.9, 1, 0.01, 0, 0}, TYPE_HALLEY_FP, {5, 1, 0.01, 0, 0}, XAXIS},
      {TYPE_HALLEY_FP, 0, {6, 0, 0.01, 0, 0}, TYPE_HALLEY, {6, 0, 0.01, 0, 0}, XYAXIS},
      // newton computes as *newton.
      {TYPE_NEWTON, 0, {4, 0, 0, 0, 0}, TYPE_NEWTON_FP, {4, 0, 0, 0, 0}, ROW},
      // p1 and p2 are kept between 0 and 1.
      {TYPE_VOLTERRA_LOTKA, 1, {1.5, -0.5, 0, 0, 0}, SAME, {1, 0, 0, 0, 0}, ROW},
      // The degree becomes whole, and 0 when it is between -3 and 2.
      {TYPE_PHOENIX_FP, 1, {0.5, 0, 3.7, 0, 0}, SAME, {0.5, 0, 3, 0, 0}, ROW},
      {TYPE_PHOENIX, 0, {0.5, 0, 1.5, 0, 0}, SAME, {0.5, 0, 0, 0, 0}, ROW},
      {TYPE_PHOENIXCPLX_FP, 1, {0.2, 0, 0.3, 0, -2.5}, SAME, {0.2, 0, 0.3, 0, 0}, XAXIS},
      // The velds exponent is at least 1; an odd one mirrors in the x axis only.
      {TYPE_VELDSMANDEL_FP, 1, {0, 0, 0.2, 0, 0}, SAME, {0, 0, 1, 0, 0}, XAXIS_NOPARM},
  };
  // A reference to the shared context of the program, not a copy. It is filled with recognisable
  // values before each setup, so that a write that went to it by mistake would show.
  ImageCalc& program = program_calc();
  for (const Case& c : cases) {
    SCOPED_TRACE(fractal_types[c.type].name);
    program.desc.fractal_type = TYPE_MANDEL;
    for (double& p : program.desc.params) p = 9;
    program.hooks.symmetry = NOSYM;
    // The chained assignment marks the constants and keeps a copy of what was stored, to compare
    // with after the setup.
    const ComplexD program_param1 = program.constants.param1 = {9, 9};
    // Made anew for each case, so a type, symmetry or parameter changed by one setup cannot
    // influence the next.
    auto own = std::make_unique<OwnCalc>();
    own->desc.float_flag = c.float_flag;
    for (int i = 0; i < 5; ++i) own->desc.params[i] = c.params[i];
    // Each of these cases is a valid image, so the setup has to report success even where it
    // corrected the input.
    EXPECT_NE(run_own_setup(*own, c.type), 0);
    EXPECT_EQ(own->desc.fractal_type, c.want_type == SAME ? c.type : c.want_type);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(own->desc.params[i], c.want_params[i]) << "p" << i + 1;
    // ROW stands for an unchanged symmetry and is resolved to the value in the table. This is the
    // value run_own_setup loaded before the call.
    EXPECT_EQ(own->ic.hooks.symmetry, c.want_symmetry == ROW
                                          ? static_cast<int16_t>(fractal_types[c.type].symmetry)
                                          : c.want_symmetry);
    // The program's context is untouched.
    EXPECT_EQ(program.desc.fractal_type, TYPE_MANDEL);
    for (double p : program.desc.params) EXPECT_EQ(p, 9);
    EXPECT_EQ(program.hooks.symmetry, NOSYM);
    EXPECT_EQ(program.constants.param1.x, program_param1.x);
    EXPECT_EQ(program.constants.param1.y, program_param1.y);
  }
}

// Some setups replace the general orbit step by a special one for the chosen functions. The
// replacement must land in the context handed in, leaving both the shared context and the constant
// table row as they were.
TEST(SetUps, ChooseTheirStepsInTheContextTheyAreHanded) {
  auto own = std::make_unique<OwnCalc>();
  own->desc.trig_index[0] = FN_SIN;
  own->desc.trig_index[1] = FN_SQR;
  // The shared step is set to null first. Any step a setup stored there by mistake would be
  // non-null and fail the comparison at the end.
  const OrbitStepFn program_step = program_calc().hooks.orbit_step = nullptr;
  ASSERT_NE(run_own_setup(*own, TYPE_FN_PLUS_FN_FP), 0);
  EXPECT_NE(own->ic.hooks.orbit_step, fractal_types[TYPE_FN_PLUS_FN_FP].orbit_step)
      << "fn+sqr has a step of its own";
  EXPECT_EQ(own->ic.hooks.symmetry, XAXIS);
  EXPECT_EQ(program_calc().hooks.orbit_step, program_step);
}

TEST(PixelInits, ReadTheContextAndWriteTheWorkerTheyAreHanded) {
  auto own = std::make_unique<OwnCalc>();
  own->desc.xmin = -2;
  own->desc.ymax = 1.5;
  own->desc.params[0] = 0.25;
  own->desc.params[1] = -0.5;
  // Without the grid the pixel position is computed from the corner and the step sizes set below.
  own->ic.state.use_grid = false;
  own->ic.state.del_xx = 0.5;
  own->ic.state.del_yy = 0.25;
  // The setup runs before any pixel initialiser, in the same order as for an image.
  ASSERT_NE(run_own_setup(*own, TYPE_MANDEL_FP), 0);
  auto worker = std::make_unique<OwnWorker>();
  // Column 2 gives x = -2 + 2 * 0.5 = -1, and row 4 gives y = 1.5 - 4 * 0.25 = 0.5, as rows count
  // downward from ymax. All values are exact in binary, so the results can be compared without a
  // tolerance.
  worker->wk.pixel.col = 2;
  worker->wk.pixel.row = 4;
  // Marks the orbit of this thread's own worker, to show at the end that the initialisers wrote to
  // the worker passed in and not to this one.
  const ComplexD program_pixel = thread_worker().orbit.pixel_value = {9, 9};

  // Mandelbrot form: c is the pixel, z(0) the pixel perturbed by P1.
  mandel_pixel_init(own->ic, worker->wk);
  EXPECT_EQ(worker->wk.orbit.pixel_value.x, -1.0);
  EXPECT_EQ(worker->wk.orbit.pixel_value.y, 0.5);
  EXPECT_EQ(worker->wk.orbit.c.x, -1.0);
  // Start value is pixel plus P1: -1 + 0.25 = -0.75 and 0.5 - 0.5 = 0.
  EXPECT_EQ(worker->wk.orbit.orbit_old.x, -0.75);
  EXPECT_EQ(worker->wk.orbit.orbit_old.y, 0.0);
  // The square of the start value is stored along with it, (-0.75)^2 = 0.5625, so the first
  // iteration finds it ready.
  EXPECT_EQ(worker->wk.orbit.temp_sqr_x, 0.5625);
  // Julia form: z(0) is the pixel, c is P1.
  julia_pixel_init(own->ic, worker->wk);
  // The same worker is used again without a reset, so the initialiser has to replace the start
  // value and c left by the Mandelbrot form.
  EXPECT_EQ(worker->wk.orbit.orbit_old.x, -1.0);
  EXPECT_EQ(worker->wk.orbit.orbit_old.y, 0.5);
  EXPECT_EQ(worker->wk.orbit.c.x, 0.25);
  EXPECT_EQ(worker->wk.orbit.c.y, -0.5);

  EXPECT_EQ(thread_worker().orbit.pixel_value.x, program_pixel.x);
  EXPECT_EQ(thread_worker().orbit.pixel_value.y, program_pixel.y);
}

// Messages in order of arrival. It has to live outside the test because the handler below is a
// plain function without captures.
std::vector<std::string> shown;
// Keeps a copy of the text, as a view is only valid as long as the characters it refers to.
int record_message(int, std::string_view text) {
  shown.emplace_back(text);
  return 0;
}

// Hooks still waiting for their computation: they must stop the image with a clear message.
TEST(PendingHooks, SetUpsTellTheUserAndDrawNothing) {
  // The previous handler is kept and put back before the first ASSERT. A failing ASSERT leaves the
  // test at once, and a restore placed after it would be skipped, leaving later tests with the
  // recording handler.
  const MessageHandler old = set_message_handler(record_message);
  shown.clear();
  // Zero from a setup means that no image follows, in contrast to the nonzero results required in
  // the tests above. The order of these four calls fixes the order in which the messages are
  // checked.
  EXPECT_EQ(fractal_types[TYPE_LYAPUNOV].per_image_setup(program_calc()), 0);
  EXPECT_EQ(fractal_types[TYPE_CELLULAR].per_image_setup(program_calc()), 0);
  EXPECT_EQ(fractal_types[TYPE_FROTHYBASIN].per_image_setup(program_calc()), 0);
  EXPECT_EQ(draw_plasma(program_calc(), thread_worker()), 0);
  set_message_handler(old);
  // Fatal on a wrong count, because the checks that follow index the vector up to 3.
  ASSERT_EQ(shown.size(), 4u);
  EXPECT_EQ(shown[0], "lyapunov is not available yet");
  EXPECT_EQ(shown[1], "cellular is not available yet");
  EXPECT_NE(shown[2].find("not available yet"), std::string::npos);
  EXPECT_EQ(shown[3], "plasma is not available yet");
  // The remaining hooks of these types have to be callable too. The orbit step answers 1 and the
  // initialiser 0, and neither is given a prepared image here.
  EXPECT_EQ(fractal_types[TYPE_LYAPUNOV].orbit_step(program_calc(), thread_worker()), 1);
  EXPECT_EQ(fractal_types[TYPE_FROTHYBASIN].per_pixel_init(program_calc(), thread_worker()), 0);
}

}  // namespace
}  // namespace kal
