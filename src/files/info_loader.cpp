// Loading the information blocks: finding them in a GIF, reading the main block of every
// format version into an image description, the compatibility passes of older releases and
// the installation of a loaded image.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "bignum/arb_precision.h"
#include "core/function_table.h"
#include "core/image_calc.h"
#include "core/messages.h"
#include "core/scan_state.h"
#include "core/settings.h"
#include "files/info_blocks.h"
#include "files/save_name_private.h"
#include "formula/formula.h"
#include "platform/files.h"
#include "types/fractal_types.h"
#include "types/type_hooks.h"

namespace kal {

// Replaced as a whole by install_loaded_image, also when the new image has neither block, so
// nothing of an earlier image lingers here.
KeptInfoBlocks kept_info_blocks;

namespace {

// Six signature bytes and the seven-byte screen descriptor; a global palette starts right after
// them.
constexpr size_t GIF_HEADER_SIZE = 13;
// The data begin after the first length byte. From there to the end of the file come 504 data
// bytes, the length byte of the second sub-block, the terminator and the GIF trailer: 504 + 1 + 1
// + 1 = 507.
constexpr size_t MAIN_BLOCK_FROM_END = 507;  // the main block's data of a file ending with it
// With this debug flag run_compatibility_passes sets compat.old_formula whatever the type and
// release.
constexpr int16_t DEBUG_OLD_FORMULA = 94;
constexpr float MAX_FILE_ASPECT = 100.0f;

// Releases at which older behaviour ends.
constexpr int16_t R_FIRST = 1100;
// Releases up to R_VERSION_4 are assigned by format version, because the main block holds a
// release number only from version 5 on. R_VERSION_5_BAD replaces a version 5 release outside 1 to
// 3999.
constexpr int16_t R_VERSION_2 = 1200;
constexpr int16_t R_VERSION_3 = 1300;
constexpr int16_t R_VERSION_4 = 1400;
constexpr int16_t R_VERSION_5_BAD = 1410;
// The limits from here on are compared with image_release. An image of exactly this release
// already has the new behaviour, except at R_OUTSIDE.
constexpr int16_t R_OLD_BIF = 1725;
constexpr int16_t R_FN_BAILOUT = 1800;
constexpr int16_t R_FORMULA_INVERSION = 1824;
constexpr int16_t R_VELDS = 1825;
constexpr int16_t R_BOF = 1826;
constexpr int16_t R_DISTEST = 1827;
constexpr int16_t R_FORMULA_POWER = 1900;
// Compared with <=, unlike its neighbours: release 1960 itself still gets the old outside
// behaviour.
constexpr int16_t R_OUTSIDE = 1960;
constexpr int16_t R_EPSCROSS = 1961;

// The length test comes first, so a position near the end gives false instead of reading past the
// bytes. The NUL of `text` is not compared.
bool has_text(std::span<const uint8_t> b, size_t at, const char* text) {
  const size_t n = std::strlen(text);
  return at + n <= b.size() && std::memcmp(b.data() + at, text, n) == 0;
}

bool is_formula_type(int t) {
  return t == TYPE_FORMULA || t == TYPE_FORMULA_FP;
}
bool is_ifs_type(int t) {
  return t == TYPE_IFS || t == TYPE_IFS3D;
}

// One framed block read from the bytes.
struct RawBlock {
  int number = 0;
  std::vector<uint8_t> data;
  size_t end = 0;  // just after its terminator
};

// An introducer with our identifier.
bool is_block_start(std::span<const uint8_t> b, size_t pos) {
  // The name sits at bytes 3 to 10 and the number at 11 to 13. The label and the size byte between
  // introducer and name are not looked at. The length test must stay first, since b[pos] and the
  // digits read by read_raw_block rely on it.
  return pos + INFO_BLOCK_HEADER_SIZE <= b.size() && b[pos] == 0x21 &&
         has_text(b, pos + 3, INFO_BLOCK_APP_NAME);
}

// The block whose introducer is at `pos`: false when there is none or it runs past the end.
bool read_raw_block(std::span<const uint8_t> b, size_t pos, RawBlock& out) {
  // Joins the sub-blocks into plain data without their length bytes: 504 bytes arrive as
  // sub-blocks of 255 and 249, then a zero length. On false `out` may be partly filled and must
  // not be used.
  if (!is_block_start(b, pos)) return false;
  out.number = 0;
  // The number is three decimal digits, so "003" gives 3; any other character means this is not
  // one of our blocks.
  for (size_t i = pos + 11; i < pos + 14; ++i) {
    if (b[i] < '0' || b[i] > '9') return false;
    out.number = out.number * 10 + (b[i] - '0');
  }
  out.data.clear();
  size_t p = pos + INFO_BLOCK_HEADER_SIZE;
  for (;;) {
    if (p >= b.size()) return false;
    const size_t n = b[p++];
    if (n == 0) break;
    // Compared with what is left rather than by adding to p, so a sub-block cut off by the end of
    // the file rejects the whole block.
    if (n > b.size() - p) return false;
    out.data.insert(out.data.end(), b.begin() + static_cast<std::ptrdiff_t>(p),
                    b.begin() + static_cast<std::ptrdiff_t>(p + n));
    p += n;
  }
  out.end = p;
  return true;
}

// Where the main block's data begins: read directly at the end of the file, else searched
// for backwards over the last kilobyte.
bool find_main_block(std::span<const uint8_t> b, size_t& at) {
  const size_t n = b.size();
  // The usual case, a file whose last block is the main block, needs no search.
  if (n >= MAIN_BLOCK_FROM_END && has_text(b, n - MAIN_BLOCK_FROM_END, FRACTAL_INFO_ID)) {
    at = n - MAIN_BLOCK_FROM_END;
    return true;
  }
  // Windows of 100 bytes step back from the end: the first covers n-180 to n-81, the last n-1080
  // to n-981. The window nearest the end wins, and within a window the earliest match.
  for (size_t d = 180; d <= 1080; d += 100) {
    if (d > n) break;
    for (size_t i = 0; i < 100; ++i)
      if (has_text(b, n - d + i, FRACTAL_INFO_ID)) {
        at = n - d + i;
        return true;
      }
  }
  return false;
}

// The block of a file without fractal information.
FractalInfoBlock plain_image_block(const LocatedImageInfo& file) {
  FractalInfoBlock info;
  // The identifier is 7 characters and its NUL, which fills info_id exactly.
  std::memcpy(info.info_id, PLAIN_GIF_ID, sizeof PLAIN_GIF_ID);
  info.iterations_old = 150;
  info.fractal_type = TYPE_PLASMA;
  info.xmin = info.ymin = -1;
  info.xmax = info.ymax = 1;
  // The third corner coincides with (xmin, ymin), which describes an upright, unskewed rectangle.
  info.x3rd = info.y3rd = -1;
  for (int16_t& r : info.video_regs) r = 255;
  info.x_dots = file.file_x_dots;
  info.y_dots = file.file_y_dots;
  info.colors = file.file_colors;
  // Version 0 makes decode_fractal_info skip the steps for later versions, so the rest of the
  // description comes from its base.
  info.version = 0;
  info.dot_mode = 0;
  return info;
}

// Reads the extension blocks in sequence from the main block's framing: the main block, then
// back by the total extension length for everything from the first block on. A block before
// the main block that does not end where another block begins, at the latest where the main
// block begins, has a false length and is not taken.
void scan_extension_blocks(std::span<const uint8_t> b, size_t main_at, LocatedImageInfo& out) {
  // The 14 header bytes and the first length byte must fit before the data; otherwise the
  // subtraction below would wrap around.
  if (main_at < INFO_BLOCK_HEADER_SIZE + 1) return;
  size_t pos = main_at - (INFO_BLOCK_HEADER_SIZE + 1);
  size_t main_start = pos;  // where the main block's framing begins
  bool second_pass = false;
  RawBlock block;
  while (read_raw_block(b, pos, block)) {
    // The main block is exempt because it ends beyond main_start by nature; reaching it again is
    // how the second pass ends.
    if (second_pass && block.number != INFO_MAIN &&
        (block.end > main_start || !is_block_start(b, block.end)))
      return;
    const size_t start = pos;
    pos = block.end;
    switch (block.number) {
      case INFO_MAIN: {
        // A second main block means the sequence is complete. One shorter than 504 bytes leaves
        // the block that locate_image_info read directly.
        if (second_pass || block.data.size() < static_cast<size_t>(FRACTAL_INFO_SIZE)) return;
        main_start = start;
        out.info = unpack_info_block(block.data);
        // The total counts back from the end of the main block and includes that block. A main
        // block alone takes 504 + 2 + 15 = 521 bytes, so a total of 521 leads back to its own
        // introducer and the second pass stops at once. A total that is not positive or reaches
        // before the file's start is ignored, and no other blocks are read.
        const int32_t total = out.info.total_extension_length;
        if (total <= 0 || static_cast<size_t>(total) > block.end) return;
        pos = block.end - static_cast<size_t>(total);
        second_pass = true;
        break;
      }
      case INFO_RESUME:
        // If a number occurs twice, the later block replaces the earlier one; the same holds for
        // the blocks below.
        out.has_resume = true;
        out.resume = block.data;
        break;
      case INFO_NAMES:
        out.has_names = true;
        out.names = unpack_name_block(block.data);
        break;
      case INFO_RANGES:
        out.has_ranges = true;
        // Values are 16-bit, low byte first: 0x2C 0x01 gives 300. An odd last byte is dropped.
        out.ranges.resize(block.data.size() / 2);
        for (size_t i = 0; i < out.ranges.size(); ++i)
          out.ranges[i] = static_cast<int16_t>(block.data[2 * i] | (block.data[2 * i + 1] << 8));
        break;
      case INFO_PRECISION:
        out.has_precision = true;
        out.precision = block.data;
        break;
      case INFO_EVOLVER:
        out.has_evolver = true;
        out.evolver = unpack_evolver_block(block.data);
        break;
      // A block with an unknown number is stepped over and the scan goes on behind it.
      default:
        break;
    }
  }
}

void copy_entry_name(EntryName& to, const char* from) {
  // Clearing first and stopping one short of the size keeps the name NUL-terminated; a longer name
  // is cut.
  to.fill('\0');
  for (size_t i = 0; i + 1 < to.size() && from[i] != '\0'; ++i) to[i] = from[i];
}

// The 3D settings of the main block.
void read_3d_settings(const FractalInfoBlock& info, ThreeDSettings& t) {
  t.sphere = static_cast<uint8_t>(info.init_3d[0]);
  // The order must follow init_3d in the main block. Sphere is element 0 and was handled above, so
  // entry i here takes element i + 1: x_rot from element 1, light_avg from element 15.
  int16_t* const fields[] = {
      &t.x_rot,     &t.y_rot,           &t.z_rot,           &t.x_scale,         &t.y_scale,
      &t.roughness, &t.water_line,      &t.fill_type,       &t.viewer_distance, &t.x_shift,
      &t.y_shift,   &t.light_source[0], &t.light_source[1], &t.light_source[2], &t.light_avg};
  static_assert(std::size(fields) == 15);
  for (size_t i = 0; i < std::size(fields); ++i) *fields[i] = info.init_3d[i + 1];
  t.preview_factor = info.preview_factor;
  t.x_adjust = info.xy_adjust[0], t.y_adjust = info.xy_adjust[1];
  t.red_crop_left = info.crop[0], t.red_crop_right = info.crop[1];
  t.blue_crop_left = info.crop[2], t.blue_crop_right = info.crop[3];
  t.red_bright = info.bright[0], t.blue_bright = info.bright[1];
  t.x_trans = info.converge;
  t.eye_separation = info.interocular;
  t.glasses_type = info.stereo;
}

// Type numbers of versions 1 to 3 that changed, with the first function they stand for.
struct OldType {
  int16_t old_number;
  int16_t type;
  int8_t function;      // -1: keep the function
  bool pixel_orbit;     // the initial orbit starts at the pixel
  bool dist_estimator;  // the distance estimator follows from the stored mode height
};
// Consulted for versions 1 to 3 only. The row for 20 keeps its number and just changes where the
// orbit starts.
constexpr OldType OLD_TYPES[] = {
    {8, TYPE_LAMBDAFN_FP, FN_SIN, false, false},
    {9, TYPE_LAMBDAFN_FP, FN_COSXX, false, false},
    {10, TYPE_LAMBDAFN_FP, FN_EXP, false, false},
    {17, TYPE_MANDELFN_FP, FN_SIN, false, false},
    {18, TYPE_MANDELFN_FP, FN_COSXX, false, false},
    {19, TYPE_MANDELFN_FP, FN_EXP, false, false},
    {20, 20, -1, true, false},
    {30, TYPE_MANDEL_FP, -1, false, true},
    {31, TYPE_JULIA_FP, -1, false, true},
    {33, TYPE_MANDELFN_FP, FN_SINH, false, false},
    {34, TYPE_LAMBDAFN_FP, FN_SINH, false, false},
    {35, TYPE_MANDELFN_FP, FN_COSH, false, false},
    {36, TYPE_LAMBDAFN_FP, FN_COSH, false, false},
    {37, TYPE_MANDELFN, FN_SIN, false, false},
    {38, TYPE_LAMBDAFN, FN_SIN, false, false},
    {39, TYPE_MANDELFN, FN_COSXX, false, false},
    {40, TYPE_LAMBDAFN, FN_COSXX, false, false},
    {41, TYPE_MANDELFN, FN_SINH, false, false},
    {42, TYPE_LAMBDAFN, FN_SINH, false, false},
    {43, TYPE_MANDELFN, FN_COSH, false, false},
    {44, TYPE_LAMBDAFN, FN_COSH, false, false},
    {49, TYPE_MANDELFN, FN_EXP, false, false},
    {50, TYPE_LAMBDAFN, FN_EXP, false, false},
};
static_assert(std::size(OLD_TYPES) == 23, "the changed type numbers of versions 1 to 3");

void translate_old_type(ImageDescription& d, const FractalInfoBlock& info) {
  // Stops at the first match, so a translated number is not looked up a second time as if it were
  // an old one.
  for (const OldType& o : OLD_TYPES) {
    if (o.old_number != d.fractal_type) continue;
    d.fractal_type = o.type;
    if (o.function >= 0) d.trig_index[0] = static_cast<uint8_t>(o.function);
    if (o.pixel_orbit) d.init_orbit_mode = 2;
    // Derived from the height stored in the file: 200 rows give (200 - 1) * 2 = 398.
    if (o.dist_estimator) d.dist_est = (info.y_dots - 1) * 2;
    return;
  }
}

bool is_bifurcation_ident(int t) {
  return t == TYPE_BIFURCATION || t == TYPE_BIFURCATION_FP || t == TYPE_BIFLAMBDA ||
         t == TYPE_BIFLAMBDA_FP || t == TYPE_BIFSTEWART || t == TYPE_BIFSTEWART_FP;
}
bool is_bifurcation_sin(int t) {
  return t == TYPE_BIF_PLUS_SINPI || t == TYPE_BIF_PLUS_SINPI_FP || t == TYPE_BIF_EQ_SINPI ||
         t == TYPE_BIF_EQ_SINPI_FP;
}
bool is_popcorn(int t) {
  return t == TYPE_POPCORN || t == TYPE_POPCORN_FP || t == TYPE_POPCORNJUL ||
         t == TYPE_POPCORNJUL_FP;
}

// Bifurcation images of old releases: fn1 was fixed. True when it applied.
bool old_bifurcation_function(ImageDescription& d) {
  // Needs the final image_release. The result lets decode_fractal_info mark the functions as
  // given.
  if (d.image_release >= R_OLD_BIF) return false;
  if (is_bifurcation_ident(d.fractal_type)) {
    d.trig_index[0] = FN_IDENT;
    return true;
  }
  if (is_bifurcation_sin(d.fractal_type)) {
    d.trig_index[0] = FN_SIN;
    return true;
  }
  return false;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

LoadContext current_load_context() {
  LoadContext ctx;
  ctx.display_3d = three_d_settings.display_3d != 0;
  ctx.making_parameter_file = params_state.end.action == EndAction::MAKEPAR;
  ctx.debug_flag = run_settings.debug_flag;
  return ctx;
}

int locate_image_info(std::span<const uint8_t> gif, const LoadContext& ctx, LocatedImageInfo& out) {
  // Starting from an empty result means a reused `out` carries no blocks over from another file.
  out = LocatedImageInfo{};
  if (gif.size() < GIF_HEADER_SIZE || !has_text(gif, 0, "GIF")) return -1;
  const int w = gif[6] | (gif[7] << 8);
  const int h = gif[8] | (gif[9] << 8);
  // Image sizes are 16-bit signed: a screen of 32768 or more, or of nothing, is no image.
  if (w <= 0 || h <= 0 || w > INT16_MAX || h > INT16_MAX) return -1;
  const int flags = gif[10];
  const int aspect = gif[12];
  out.file_x_dots = static_cast<int16_t>(w);
  out.file_y_dots = static_cast<int16_t>(h);
  // The low three bits give the palette size: 0 means 2 colors, 7 means 256.
  out.file_colors = static_cast<int16_t>(2 << (flags & 7));
  if (aspect != 0) {
    // The aspect byte gives the shape of a pixel as (aspect + 15) / 64, width to height; this
    // turns it into the height to width ratio of the whole screen. Byte 49 means square pixels, so
    // 640 by 480 gives 0.75. Results within 0.03 of 0.75 are snapped to it.
    double r = w > 0 ? 64.0 / (aspect + 15) * h / w : 0;
    if (r > 0.75 - 0.03 && r < 0.75 + 0.03) r = 0.75;
    out.file_aspect = static_cast<float>(r);
  } else {
    // Without an aspect byte a 4:3 pixel count such as 640 by 480 is taken as the standard shape;
    // other sizes stay unknown.
    out.file_aspect = 4 * h == 3 * w ? 0.75f : 0.0f;
  }
  if (!ctx.making_parameter_file && (flags & 0x80) != 0) {
    out.has_palette = true;
    // The components are cut from 8 to 6 bits, so 255 becomes 63. If the file ends inside the
    // palette, the remaining entries stay zero.
    const size_t entries = std::min<size_t>(static_cast<size_t>(out.file_colors), 256);
    for (size_t i = 0; i < entries * 3 && GIF_HEADER_SIZE + i < gif.size(); ++i)
      out.palette[i] = static_cast<uint8_t>(gif[GIF_HEADER_SIZE + i] >> 2);
  }

  size_t at = 0;
  if (!find_main_block(gif, at)) {
    out.fractal = false;
    out.info = plain_image_block(out);
    return 0;
  }
  out.fractal = true;
  // A provisional read that does not remove length bytes. Where the data are split into 255-byte
  // sub-blocks, fields up to offset 254 are right, which covers the version at 76 and what
  // versions 1 to 3 use. From version 4 on scan_extension_blocks replaces it with the joined data.
  out.info = unpack_info_block(gif.subspan(at));
  if (out.info.version >= 4) scan_extension_blocks(gif, at, out);
  // Replaces the ratio from the GIF header; decode_fractal_info overrides it again for versions
  // above 4, which store their own.
  out.file_aspect = 0.75f;
  return 0;
}

int decode_fractal_info(std::span<const uint8_t> gif, const std::string& file_name,
                        const LoadContext& ctx, const ImageDescription& base,
                        const ThreeDSettings& base_3d, LoadedImage& out) {
  out = LoadedImage{};
  if (locate_image_info(gif, ctx, out.located) != 0) {
    stop_message(0, "Sorry, " + file_name + " isn't a file I can decode.");
    return -1;
  }
  LocatedImageInfo& file = out.located;
  const FractalInfoBlock& info = file.info;
  ImageDescription& d = out.desc;
  ThreeDSettings& t = out.three_d;
  // Whatever the file's version does not hold keeps the caller's value. The steps below then run
  // in rising version order, later ones overwriting what older, narrower fields gave, so their
  // order matters.
  d = base;
  t = base_3d;
  const int v = info.version;
  out.version = info.version;

  // The fields every version has.
  d.max_iter = info.iterations_old;
  d.fractal_type = info.fractal_type;
  // Must come before type_row is asked about the type further down.
  if (!valid_type(d.fractal_type)) {
    stop_message(0, "Warning: " + file_name + " has a bad fractal type; using 0");
    d.fractal_type = 0;
  }
  d.xmin = info.xmin, d.xmax = info.xmax, d.ymin = info.ymin, d.ymax = info.ymax;
  d.params[0] = info.creal, d.params[1] = info.cimag;
  // Stays in force for versions 0 and 1, which have no later step that sets a release.
  d.image_release = R_FIRST;
  d.invert = 0;

  if (v > 0) {
    d.params[2] = info.parm3_old, d.params[3] = info.parm4_old;
    for (int i = 0; i < 3; ++i) d.pot_params[i] = info.potential[i];
    if (!ctx.making_parameter_file) file.file_colors = info.colors;
    d.rseed = info.rseed;
    d.rseed_given = info.rflag != 0;
    d.inside = info.inside;
    d.log_map = info.log_map_old;
    // The first value switches inversion on; with 0 the other two are ignored and invert stays 0.
    if (info.invert_old[0] != 0) {
      for (int i = 0; i < 3; ++i) d.inversion[i] = info.invert_old[i];
      d.invert = 3;
    }
    d.decomp[0] = info.decomp[0], d.decomp[1] = info.decomp[1];
    d.biomorph = info.biomorph;
    d.symmetry_override = info.symmetry;
  }
  if (v > 1) {
    d.image_release = R_VERSION_2;
    const bool three_d_type = (type_row(d.fractal_type).flags & FLAG_3D_PARAMS) != 0;
    // Files up to version 4 have no 3D flag, so their 3D settings are always taken. Later ones
    // count only if the image came from a 3D transform or its type uses 3D parameters. When
    // loading for a transform the caller's settings stand.
    if (!ctx.display_3d && (v <= 4 || info.flag_3d > 0 || three_d_type)) read_3d_settings(info, t);
  }
  if (v > 2) {
    d.image_release = R_VERSION_3;
    d.outside = info.outside;
  }
  if (v <= 3) {
    // These formats store no state, third corner, distance estimator or time. The estimator is
    // cleared here, before translate_old_type may set it again.
    out.calc_state = CALC_PARAMS_CHANGED;
    d.x3rd = d.xmin, d.y3rd = d.ymin;
    d.dist_est = 0;
    out.calc_time = 0;
  }
  if (v > 3) {
    d.image_release = R_VERSION_4;
    d.x3rd = info.x3rd, d.y3rd = info.y3rd;
    out.calc_state = info.calc_state;
    d.three_pass = info.calc_mode == 127;
    d.scan_mode = d.three_pass ? '3' : static_cast<char>(info.calc_mode);
    d.dist_est = info.dist_est_old;
    d.float_flag = info.float_flag != 0;
    d.bailout = info.bailout_old;
    out.calc_time = info.calc_time;
    std::copy(std::begin(info.trig_index), std::end(info.trig_index), d.trig_index);
    d.finite_attractor = info.finite_attractor;
    d.init_orbit = {info.init_orbit[0], info.init_orbit[1]};
    d.init_orbit_mode = info.init_orbit_mode;
    d.periodicity = info.periodicity;
  }
  if (v > 4) {
    d.pot_16bit = info.pot_16bit != 0;
    // Images with 16-bit potential are stored at twice their width: a file 640 wide holds an image
    // of 320.
    if (d.pot_16bit) file.file_x_dots = static_cast<int16_t>(file.file_x_dots >> 1);
    // An aspect the view fitting cannot scale by (NaN, infinite, absurd) is the standard one.
    const bool usable_aspect = info.final_aspect >= 0.01f && info.final_aspect <= MAX_FILE_ASPECT;
    file.file_aspect = usable_aspect ? info.final_aspect : 0.75f;
    out.system = info.system;
    d.image_release = info.release;
    // The release in version 5 files is believed only between 1 and 3999; otherwise the system
    // number beside it is dropped too.
    if (v == 5 && (info.release <= 0 || info.release >= 4000)) {
      d.image_release = R_VERSION_5_BAD;
      out.system = 0;
    }
    if (!ctx.display_3d && info.flag_3d > 0) {
      out.loaded_3d = true;
      t.ambient = info.ambient;
      t.randomize = info.randomize;
      t.haze = info.haze;
      t.transparent[0] = info.transparent[0], t.transparent[1] = info.transparent[1];
    }
  }
  // Defaults for versions up to 5, set so that the caller's cycling range and width do not leak
  // into an older image.
  d.cycle_low = 1, d.cycle_high = 255;
  d.dist_est_width = 71;
  if (v > 5) {
    d.cycle_low = info.cycle_range[0], d.cycle_high = info.cycle_range[1];
    d.dist_est_width = info.dist_est_width;
  }
  // The doubles replace the float copies taken from parm3_old and parm4_old above.
  if (v > 6) d.params[2] = info.params_3_4[0], d.params[3] = info.params_3_4[1];
  if (v > 7) d.fill_color = info.fill_color;
  if (v > 8) {
    d.julibrot_mx_max = info.julibrot_range[0], d.julibrot_mx_min = info.julibrot_range[1];
    d.julibrot_my_max = info.julibrot_range[2], d.julibrot_my_min = info.julibrot_range[3];
    d.julibrot_z_dots = info.julibrot_z_dots;
    d.julibrot_origin = info.julibrot_view[0], d.julibrot_depth = info.julibrot_view[1];
    d.julibrot_height = info.julibrot_view[2], d.julibrot_width = info.julibrot_view[3];
    d.julibrot_dist = info.julibrot_view[4], d.julibrot_eyes = info.julibrot_view[5];
    d.julibrot_orbit_type = info.julibrot_orbit_type;
    // valid_type is tested first so that type_row is asked only about an existing type.
    if (!valid_type(d.julibrot_orbit_type) ||
        (type_row(d.julibrot_orbit_type).flags & FLAG_JULIBROT_OK) == 0) {
      stop_message(0, "Warning: " + file_name + " has a bad julibrot orbit type; using julia");
      d.julibrot_orbit_type = TYPE_JULIA;
    }
    d.julibrot_mode = info.julibrot_mode;
    out.max_fn = info.max_fn;
    d.miim_method = info.miim_method;
    d.miim_side = info.miim_side;
    for (int i = 0; i < 6; ++i) d.params[4 + i] = info.params_5_10[i];
  }

  // Older meanings.
  if (v >= 1 && v <= 3) {
    translate_old_type(d, info);
    // Together with the step for versions up to 4 below, any nonzero value of versions 1 to 3 ends
    // as -1, while in version 4 only the value 2 does.
    if (d.log_map != 0) d.log_map = 2;
    // Must follow the translation, since it asks about the new type: floating point is set where
    // the type row names no fixed-point counterpart.
    d.float_flag = type_row(d.fractal_type).fixed_point == 0;
  }
  if (v >= 1 && v <= 4) {
    if (d.log_map == 2) d.log_map = -1;
    // Here the second decomposition value served as the bailout, and it replaces the one read from
    // the file.
    if (d.decomp[0] > 0 && d.decomp[1] > 0) d.bailout = d.decomp[1];
  }
  if (d.pot_params[0] != 0 && (v == 6 || v == 7)) d.log_map = 0;
  const bool odd_outside = d.outside <= OUTSIDE_REAL && d.outside >= OUTSIDE_ATAN;
  if (v >= 1 && v <= 8 && odd_outside && d.symmetry_override == NO_SYMMETRY_OVERRIDE)
    d.symmetry_override = 1000;
  // Depends on the release settled above. Setting the flag keeps run_compatibility_passes from
  // choosing the functions again.
  if (v != 0 && old_bifurcation_function(d)) out.functions_given = true;
  // The test for versions up to 9, which do not store one.
  d.bailout_test = BAILOUT_MOD;
  if (v > 9) {
    d.bailout = info.bailout;
    d.bailout_test = static_cast<BailoutTest>(info.bailout_test);
    // The full 32-bit limit; iterations_old is clamped to 16 bits and would cut a deep limit
    // short.
    d.max_iter = info.iterations;
    d.old_dem_colors = info.old_dem_colors != 0;
  }
  if (v > 10) {
    // Placed after the older meanings, so the 32-bit values of version 11 on are taken as stored.
    d.log_map = info.log_map;
    d.dist_est = info.dist_est;
  }
  if (v > 11) {
    // Only the precision improves here; whether inversion is on was decided from the old float
    // fields.
    for (int i = 0; i < 3; ++i) d.inversion[i] = info.inversion[i];
    d.log_mode = info.log_mode;
    d.stop_pass = info.stop_pass;
  }
  if (v > 12) {
    out.quick_calc = info.quick_calc != 0;
    d.proximity = info.proximity;
    // From version 13 on the stored functions of these types are meant, so the passes must not
    // overwrite them with the old fixed ones.
    if (is_popcorn(d.fractal_type) || d.fractal_type == TYPE_LATOOCARFIAN)
      out.functions_given = true;
  }

  // Runs while the type is still the file's own; below, a 3D load turns it into plasma, and the
  // flags would then be worked out for the wrong type.
  run_compatibility_passes(d, out.functions_given, ctx.debug_flag);

  if (ctx.display_3d) {
    // The image becomes the surface of a 3D transform.
    d.float_flag = base.float_flag;
    out.calc_state = CALC_PARAMS_CHANGED;
    d.fractal_type = TYPE_PLASMA;
    d.params[0] = 0;
  }

  // The other blocks.
  if (file.has_names) {
    char name[ENTRY_NAME_CHARS + 1] = {};
    // The buffer is one byte longer and zeroed, so the name ends in NUL even when it uses its full
    // length.
    std::memcpy(name, file.names.name, ENTRY_NAME_CHARS);
    if (is_ifs_type(d.fractal_type)) {
      copy_entry_name(d.ifs_name, name);
    } else if (d.fractal_type == TYPE_LSYSTEM) {
      copy_entry_name(d.lsys_name, name);
    } else {
      copy_entry_name(d.formula_name, name);
      d.ismand = file.names.ismand != 0;
    }
  }
  if (file.has_ranges) d.ranges = file.ranges;
  d.arb_precision = file.has_precision;
  // Clamped because the number comes straight from the file.
  if (file.has_precision) d.bf_digits = std::clamp<int16_t>(info.bf_digits, 0, ARB_MAX_DIGITS);
  // The view in full precision; a block that holds no such view leaves it to be made from the
  // double corners.
  d.arb_view.clear();
  if (file.has_precision && arb_view_valid(file.precision)) d.arb_view = file.precision;
  // A deep view comes back on the path it was computed on: perturbation only where the main
  // block says so.
  if (file.has_precision) d.perturbation = info.bf_math == 2 ? 1 : 0;
  // A generation is complete at grid_size squared: with a grid of 5, 24 finished sub-images can be
  // resumed and 25 cannot.
  if (file.has_evolver &&
      file.evolver.completed != int32_t{file.evolver.grid_size} * file.evolver.grid_size) {
    out.calc_state = CALC_RESUMABLE;
    out.evolver_resume = true;
  }
  // Corners that are no numbers name no region of the plane: the file cannot be shown.
  for (double corner : {d.xmin, d.xmax, d.ymin, d.ymax, d.x3rd, d.y3rd}) {
    // Done last, when the corners are final. `out` is already filled at this point, so callers
    // must go by the return value.
    if (std::isfinite(corner)) continue;
    stop_message(0, "Sorry, " + file_name + " isn't a file I can decode.");
    return -1;
  }
  return 0;
}

int load_fractal_info(const std::string& name, LoadedImage& out) {
  std::string path = name;
  if (split_name(path).ext.empty()) path += ".gif";
  std::vector<uint8_t> bytes;
  if (!read_file(path, bytes)) {
    out = LoadedImage{};
    stop_message(0, "Sorry, " + path + " isn't a file I can decode.");
    return -1;
  }
  // The current image only serves as the base; nothing in the program changes until
  // install_loaded_image is called.
  return decode_fractal_info(bytes, path, current_load_context(), image_desc, three_d_settings,
                             out);
}

void install_loaded_image(const LoadedImage& image) {
  const LocatedImageInfo& file = image.located;
  // Must precede bind_functions below, which reads the functions from image_desc.
  image_desc = image.desc;
  three_d_settings = image.three_d;
  scan_state.calc_state = static_cast<CalcState>(image.calc_state);
  scan_state.calc_time = image.calc_time;
  scan_state.quick_recalc = image.quick_calc;
  // A loaded image never continues the calculation of the image before it.
  install_resume_block(scan_state, file.has_resume ? file.resume : std::vector<uint8_t>{});
  // apply_release_compatibility reads this later, so functions settled during loading survive
  // another run of the passes.
  params_state.functions_given = image.functions_given;
  const int t = image.desc.fractal_type;
  // The same choice as in decode_fractal_info: for IFS and L-system types the block names
  // something other than a formula, and its usage flags do not apply.
  if (file.has_names && !is_ifs_type(t) && t != TYPE_LSYSTEM) {
    formula_usage.p1_used = file.names.uses_p1 != 0;
    formula_usage.p2_used = file.names.uses_p2 != 0;
    formula_usage.p3_used = file.names.uses_p3 != 0;
    formula_usage.uses_ismand = file.names.uses_ismand != 0;
  }
  // Older versions do not store the number, so the value from elsewhere stays. The clamp matches
  // the four entries of trig_index.
  if (is_formula_type(t) && image.version > 8)
    formula_usage.highest_fn = static_cast<int16_t>(std::clamp<int>(image.max_fn, 0, 4));
  bind_functions(program_calc().functions, image_desc.trig_index, -1);
  kept_info_blocks.has_precision = file.has_precision;
  kept_info_blocks.precision = file.precision;
  kept_info_blocks.has_evolver = file.has_evolver;
  kept_info_blocks.evolver = file.evolver;
  kept_info_blocks.evolver_resume = image.evolver_resume;
}

// ---------------------------------------------------------------------------------------------
// Compatibility

void run_compatibility_passes(ImageDescription& d, bool functions_given, int16_t debug_flag) {
  const int r = d.image_release;
  const int t = d.fractal_type;
  const bool formula = is_formula_type(t);

  // First pass: old defaults of the function types.
  if (!functions_given) old_bifurcation_function(d);
  const bool fn_type =
      t == TYPE_MANDELFN || t == TYPE_LAMBDAFN || t == TYPE_MANDELFN_FP || t == TYPE_LAMBDAFN_FP;
  // Floating point by choice, or because the type row names no fixed-point counterpart; valid_type
  // guards the lookup.
  const bool floating = d.float_flag != 0 || (valid_type(t) && type_row(t).fixed_point == 0);
  // A bailout already set, anything but 0, is kept.
  if (fn_type && floating && r < R_FN_BAILOUT && d.bailout == 0) d.bailout = 2500;

  // Second pass: old parameters, and the flags of the escape-time routine.
  if ((t == TYPE_VELDSJULIA || t == TYPE_VELDSJULIA_FP) && r < R_VELDS)
    d.params[2] = d.params[2] == 0 ? 2.0 : d.params[2] + 1;
  // Formulas of these releases ran without inversion, so a stored one is switched off.
  if (formula && r < R_FORMULA_INVERSION) d.invert = 0;
  const bool bof = d.inside == INSIDE_BOF60 || d.inside == INSIDE_BOF61;
  const bool standard = valid_type(t) && type_row(t).pixel_routine == standard_pixel &&
                        (type_row(t).flags & FLAG_BAILOUT_TEST) != 0;
  // Limited to formulas and to types that use the standard pixel routine with a bailout test; the
  // periodicity flag below applies to any type.
  d.compat.old_bof = bof && r < R_BOF && (standard || formula);
  d.compat.old_bof_periodicity = bof && r < R_BOF;
  d.compat.old_distest_mode = r < R_DISTEST && d.dist_est != 0;

  // Third pass.
  const bool mandel_julia =
      t == TYPE_MANDEL || t == TYPE_JULIA || t == TYPE_MANDEL_FP || t == TYPE_JULIA_FP;
  // The outside constants are negative-going codes in one run, so the two comparisons select
  // everything from OUTSIDE_SUMM up to OUTSIDE_REAL.
  const bool old_outside = d.outside <= OUTSIDE_REAL && d.outside >= OUTSIDE_SUMM;
  d.compat.old_outside = mandel_julia && old_outside && r <= R_OUTSIDE;
  d.compat.old_formula = (formula && r < R_FORMULA_POWER) || debug_flag == DEBUG_OLD_FORMULA;
  if (d.inside == INSIDE_EPSCROSS && r < R_EPSCROSS) d.proximity = 0.01;
  // Older images of these types had fixed functions: sin, tan, sin, tan for popcorn and sin
  // throughout for the other. Functions known to be chosen are left alone.
  if (!functions_given) {
    if (is_popcorn(t)) {
      const uint8_t fns[4] = {FN_SIN, FN_TAN, FN_SIN, FN_TAN};
      std::copy(std::begin(fns), std::end(fns), d.trig_index);
    } else if (t == TYPE_LATOOCARFIAN) {
      std::fill(std::begin(d.trig_index), std::end(d.trig_index), uint8_t{FN_SIN});
    }
  }
}

void apply_release_compatibility() {
  run_compatibility_passes(image_desc, params_state.functions_given, run_settings.debug_flag);
}

}  // namespace kal
