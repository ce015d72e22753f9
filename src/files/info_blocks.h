// The fractal information blocks of saved images: their framing as GIF application
// extensions, the 504-byte main block and the resume, name, ranges, precision and evolver
// blocks; writing them after the image data, finding them in a GIF, and turning the main
// block of any format version into an image description with its compatibility settings.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/image_description.h"
#include "core/settings.h"
#include "files/lzw/gifencod.h"
#include "video/palette.h"
#include "video/video_mode.h"

namespace kal {

// ---- Framing ----

inline constexpr char INFO_BLOCK_APP_NAME[] = "kaleidon";  // 8 characters, then "001".."006"
inline constexpr int INFO_BLOCK_HEADER_SIZE = 14;          // introducer, label, 11, name and number

enum InfoBlockNumber : int {
  INFO_MAIN = 1,
  INFO_RESUME = 2,
  INFO_NAMES = 3,
  INFO_RANGES = 4,
  INFO_PRECISION = 5,
  INFO_EVOLVER = 6,
};

// Size on disk of a block of `length` data bytes: the data, one length byte per sub-block of
// at most 255 bytes, the 14 header bytes and the terminator.
constexpr int32_t info_block_disk_size(int32_t length) {
  return length + (length + 254) / 255 + 15;
}

// Writes one framed block. False when a write failed.
bool write_info_block(GifStream& out, int number, const uint8_t* data, size_t length);

// ---- The main block ----

inline constexpr int FRACTAL_INFO_SIZE = 504;
inline constexpr int16_t FRACTAL_INFO_VERSION = 13;
inline constexpr char FRACTAL_INFO_ID[] = "Fractal";
inline constexpr char PLAIN_GIF_ID[] = "GIFFILE";

// The main block as numbers; pack_info_block and unpack_info_block move it to and from its
// little-endian layout (INFO_BLOCK_LAYOUT) field by field.
struct FractalInfoBlock {
  char info_id[8] = {};
  int16_t iterations_old = 0;  // the iteration limit clamped to 16 bits
  int16_t fractal_type = 0;
  double xmin = 0, xmax = 0, ymin = 0, ymax = 0;
  double creal = 0, cimag = 0;  // parameters 1 and 2
  int16_t video_regs[4] = {};   // AX, BX, CX, DX of the mode used
  int16_t dot_mode = 0;         // that mode's driver number modulo 100
  int16_t x_dots = 0, y_dots = 0, colors = 0;
  int16_t version = 0;
  float parm3_old = 0, parm4_old = 0;
  float potential[3] = {};
  int16_t rseed = 0, rflag = 0;
  int16_t biomorph = 0;
  int16_t inside = 0;
  int16_t log_map_old = 0;
  float invert_old[3] = {};
  int16_t decomp[2] = {};
  int16_t symmetry = 0;
  // sphere, x rotation, y rotation, z rotation, x scale, y scale, roughness, water level,
  // fill type, viewer distance, x shift, y shift, light x, light y, light z, smoothing.
  int16_t init_3d[16] = {};
  int16_t preview_factor = 0;
  int16_t xy_adjust[2] = {};
  int16_t crop[4] = {};
  int16_t bright[2] = {};
  int16_t converge = 0;
  int16_t interocular = 0;
  int16_t stereo = 0;
  int16_t outside = 0;
  double x3rd = 0, y3rd = 0;
  uint8_t calc_mode = 0;  // the scan mode; 127 is '3' with the three-pass flag
  uint8_t init_orbit_mode = 0;
  int16_t calc_state = 0;
  int32_t total_extension_length = 0;
  int16_t dist_est_old = 0;
  int16_t float_flag = 0;
  int16_t bailout_old = 0;
  int32_t calc_time = 0;
  uint8_t trig_index[4] = {};
  int16_t finite_attractor = 0;
  double init_orbit[2] = {};
  int16_t periodicity = 0;
  int16_t pot_16bit = 0;
  float final_aspect = 0;
  int16_t system = 0;  // 0 for this program
  int16_t release = 0;
  int16_t flag_3d = 0;
  int16_t transparent[2] = {};
  int16_t ambient = 0, haze = 0, randomize = 0;
  int16_t cycle_range[2] = {};
  int16_t dist_est_width = 0;
  double params_3_4[2] = {};
  int16_t fill_color = 0;
  double julibrot_range[4] = {};  // in the order of julibrotfromto
  int16_t julibrot_z_dots = 0;
  float julibrot_view[6] = {};  // origin, depth, height, width, distance, eye separation
  int16_t julibrot_orbit_type = 0;
  int16_t julibrot_mode = 0;
  int16_t max_fn = 0;  // functions the formula uses
  uint8_t miim_side = 0, miim_method = 0;
  double params_5_10[6] = {};
  int32_t bailout = 0;
  int16_t bailout_test = 0;
  int32_t iterations = 0;
  int16_t bf_math = 0;
  int16_t bf_digits = 0;
  int16_t converge_y = 0;  // written, never read back
  int16_t old_dem_colors = 0;
  int32_t log_map = 0;
  int32_t dist_est = 0;
  double inversion[3] = {};
  int16_t log_mode = 0;
  int16_t stop_pass = 0;
  int16_t quick_calc = 0;
  double proximity = 0;
};

// The layout of the main block: one row per field in the order of the block.
enum class InfoFieldKind : uint8_t { TEXT, BYTE, WORD, LONG, FLOAT, DOUBLE };

struct InfoFieldLayout {
  const char* name;
  uint16_t offset;
  InfoFieldKind kind;
  uint8_t count;  // elements of the kind (characters for TEXT)
  int8_t since;   // first format version that reads it; -1: never read back
};

enum InfoField : uint8_t {
  IF_INFO_ID,
  IF_ITERATIONS_OLD,
  IF_FRACTAL_TYPE,
  IF_XMIN,
  IF_XMAX,
  IF_YMIN,
  IF_YMAX,
  IF_CREAL,
  IF_CIMAG,
  IF_VIDEO_REGS,
  IF_DOT_MODE,
  IF_X_DOTS,
  IF_Y_DOTS,
  IF_COLORS,
  IF_VERSION,
  IF_PARM3_OLD,
  IF_PARM4_OLD,
  IF_POTENTIAL,
  IF_RSEED,
  IF_RFLAG,
  IF_BIOMORPH,
  IF_INSIDE,
  IF_LOG_MAP_OLD,
  IF_INVERT_OLD,
  IF_DECOMP,
  IF_SYMMETRY,
  IF_INIT_3D,
  IF_PREVIEW_FACTOR,
  IF_XY_ADJUST,
  IF_CROP,
  IF_BRIGHT,
  IF_CONVERGE,
  IF_INTEROCULAR,
  IF_STEREO,
  IF_OUTSIDE,
  IF_X3RD,
  IF_Y3RD,
  IF_CALC_MODE,
  IF_INIT_ORBIT_MODE,
  IF_CALC_STATE,
  IF_TOTAL_EXTENSION_LENGTH,
  IF_DIST_EST_OLD,
  IF_FLOAT_FLAG,
  IF_BAILOUT_OLD,
  IF_CALC_TIME,
  IF_TRIG_INDEX,
  IF_FINITE_ATTRACTOR,
  IF_INIT_ORBIT,
  IF_PERIODICITY,
  IF_POT_16BIT,
  IF_FINAL_ASPECT,
  IF_SYSTEM,
  IF_RELEASE,
  IF_FLAG_3D,
  IF_TRANSPARENT,
  IF_AMBIENT,
  IF_HAZE,
  IF_RANDOMIZE,
  IF_CYCLE_RANGE,
  IF_DIST_EST_WIDTH,
  IF_PARAMS_3_4,
  IF_FILL_COLOR,
  IF_JULIBROT_RANGE,
  IF_JULIBROT_Z_DOTS,
  IF_JULIBROT_VIEW,
  IF_JULIBROT_ORBIT_TYPE,
  IF_JULIBROT_MODE,
  IF_MAX_FN,
  IF_MIIM_SIDE,
  IF_MIIM_METHOD,
  IF_PARAMS_5_10,
  IF_BAILOUT,
  IF_BAILOUT_TEST,
  IF_ITERATIONS,
  IF_BF_MATH,
  IF_BF_DIGITS,
  IF_CONVERGE_Y,
  IF_OLD_DEM_COLORS,
  IF_LOG_MAP,
  IF_DIST_EST,
  IF_INVERSION,
  IF_LOG_MODE,
  IF_STOP_PASS,
  IF_QUICK_CALC,
  IF_PROXIMITY,
  IF_FUTURE,
  INFO_FIELD_COUNT
};

constexpr int info_kind_size(InfoFieldKind kind) {
  switch (kind) {
    case InfoFieldKind::TEXT:
    case InfoFieldKind::BYTE:
      return 1;
    case InfoFieldKind::WORD:
      return 2;
    case InfoFieldKind::LONG:
    case InfoFieldKind::FLOAT:
      return 4;
    case InfoFieldKind::DOUBLE:
      return 8;
  }
  return 0;
}

inline constexpr InfoFieldLayout INFO_BLOCK_LAYOUT[] = {
    {"info_id", 0, InfoFieldKind::TEXT, 8, 0},
    {"iterations_old", 8, InfoFieldKind::WORD, 1, 0},
    {"fractal_type", 10, InfoFieldKind::WORD, 1, 0},
    {"xmin", 12, InfoFieldKind::DOUBLE, 1, 0},
    {"xmax", 20, InfoFieldKind::DOUBLE, 1, 0},
    {"ymin", 28, InfoFieldKind::DOUBLE, 1, 0},
    {"ymax", 36, InfoFieldKind::DOUBLE, 1, 0},
    {"creal", 44, InfoFieldKind::DOUBLE, 1, 0},
    {"cimag", 52, InfoFieldKind::DOUBLE, 1, 0},
    {"video_regs", 60, InfoFieldKind::WORD, 4, 0},
    {"dot_mode", 68, InfoFieldKind::WORD, 1, 0},
    {"x_dots", 70, InfoFieldKind::WORD, 1, 0},
    {"y_dots", 72, InfoFieldKind::WORD, 1, 0},
    {"colors", 74, InfoFieldKind::WORD, 1, 1},
    {"version", 76, InfoFieldKind::WORD, 1, 0},
    {"parm3_old", 78, InfoFieldKind::FLOAT, 1, 1},
    {"parm4_old", 82, InfoFieldKind::FLOAT, 1, 1},
    {"potential", 86, InfoFieldKind::FLOAT, 3, 1},
    {"rseed", 98, InfoFieldKind::WORD, 1, 1},
    {"rflag", 100, InfoFieldKind::WORD, 1, 1},
    {"biomorph", 102, InfoFieldKind::WORD, 1, 1},
    {"inside", 104, InfoFieldKind::WORD, 1, 1},
    {"log_map_old", 106, InfoFieldKind::WORD, 1, 1},
    {"invert_old", 108, InfoFieldKind::FLOAT, 3, 1},
    {"decomp", 120, InfoFieldKind::WORD, 2, 1},
    {"symmetry", 124, InfoFieldKind::WORD, 1, 1},
    {"init_3d", 126, InfoFieldKind::WORD, 16, 2},
    {"preview_factor", 158, InfoFieldKind::WORD, 1, 2},
    {"xy_adjust", 160, InfoFieldKind::WORD, 2, 2},
    {"crop", 164, InfoFieldKind::WORD, 4, 2},
    {"bright", 172, InfoFieldKind::WORD, 2, 2},
    {"converge", 176, InfoFieldKind::WORD, 1, 2},
    {"interocular", 178, InfoFieldKind::WORD, 1, 2},
    {"stereo", 180, InfoFieldKind::WORD, 1, 2},
    {"outside", 182, InfoFieldKind::WORD, 1, 3},
    {"x3rd", 184, InfoFieldKind::DOUBLE, 1, 4},
    {"y3rd", 192, InfoFieldKind::DOUBLE, 1, 4},
    {"calc_mode", 200, InfoFieldKind::BYTE, 1, 4},
    {"init_orbit_mode", 201, InfoFieldKind::BYTE, 1, 4},
    {"calc_state", 202, InfoFieldKind::WORD, 1, 4},
    {"total_extension_length", 204, InfoFieldKind::LONG, 1, 4},
    {"dist_est_old", 208, InfoFieldKind::WORD, 1, 4},
    {"float_flag", 210, InfoFieldKind::WORD, 1, 4},
    {"bailout_old", 212, InfoFieldKind::WORD, 1, 4},
    {"calc_time", 214, InfoFieldKind::LONG, 1, 4},
    {"trig_index", 218, InfoFieldKind::BYTE, 4, 4},
    {"finite_attractor", 222, InfoFieldKind::WORD, 1, 4},
    {"init_orbit", 224, InfoFieldKind::DOUBLE, 2, 4},
    {"periodicity", 240, InfoFieldKind::WORD, 1, 4},
    {"pot_16bit", 242, InfoFieldKind::WORD, 1, 5},
    {"final_aspect", 244, InfoFieldKind::FLOAT, 1, 5},
    {"system", 248, InfoFieldKind::WORD, 1, 5},
    {"release", 250, InfoFieldKind::WORD, 1, 5},
    {"flag_3d", 252, InfoFieldKind::WORD, 1, 5},
    {"transparent", 254, InfoFieldKind::WORD, 2, 5},
    {"ambient", 258, InfoFieldKind::WORD, 1, 5},
    {"haze", 260, InfoFieldKind::WORD, 1, 5},
    {"randomize", 262, InfoFieldKind::WORD, 1, 5},
    {"cycle_range", 264, InfoFieldKind::WORD, 2, 6},
    {"dist_est_width", 268, InfoFieldKind::WORD, 1, 6},
    {"params_3_4", 270, InfoFieldKind::DOUBLE, 2, 7},
    {"fill_color", 286, InfoFieldKind::WORD, 1, 8},
    {"julibrot_range", 288, InfoFieldKind::DOUBLE, 4, 9},
    {"julibrot_z_dots", 320, InfoFieldKind::WORD, 1, 9},
    {"julibrot_view", 322, InfoFieldKind::FLOAT, 6, 9},
    {"julibrot_orbit_type", 346, InfoFieldKind::WORD, 1, 9},
    {"julibrot_mode", 348, InfoFieldKind::WORD, 1, 9},
    {"max_fn", 350, InfoFieldKind::WORD, 1, 9},
    {"miim_side", 352, InfoFieldKind::BYTE, 1, 9},
    {"miim_method", 353, InfoFieldKind::BYTE, 1, 9},
    {"params_5_10", 354, InfoFieldKind::DOUBLE, 6, 9},
    {"bailout", 402, InfoFieldKind::LONG, 1, 10},
    {"bailout_test", 406, InfoFieldKind::WORD, 1, 10},
    {"iterations", 408, InfoFieldKind::LONG, 1, 10},
    {"bf_math", 412, InfoFieldKind::WORD, 1, 10},
    {"bf_digits", 414, InfoFieldKind::WORD, 1, 10},
    {"converge_y", 416, InfoFieldKind::WORD, 1, -1},
    {"old_dem_colors", 418, InfoFieldKind::WORD, 1, 10},
    {"log_map", 420, InfoFieldKind::LONG, 1, 11},
    {"dist_est", 424, InfoFieldKind::LONG, 1, 11},
    {"inversion", 428, InfoFieldKind::DOUBLE, 3, 12},
    {"log_mode", 452, InfoFieldKind::WORD, 1, 12},
    {"stop_pass", 454, InfoFieldKind::WORD, 1, 12},
    {"quick_calc", 456, InfoFieldKind::WORD, 1, 13},
    {"proximity", 458, InfoFieldKind::DOUBLE, 1, 13},
    {"future", 466, InfoFieldKind::WORD, 19, -1},
};
static_assert(std::size(INFO_BLOCK_LAYOUT) == INFO_FIELD_COUNT,
              "one layout row for each field of the main block");

// Every field starts where the one before it ends, and the last one ends the block.
constexpr bool info_layout_is_packed() {
  int at = 0;
  for (const InfoFieldLayout& f : INFO_BLOCK_LAYOUT) {
    if (f.offset != at) return false;
    at += info_kind_size(f.kind) * f.count;
  }
  return at == FRACTAL_INFO_SIZE;
}
static_assert(info_layout_is_packed(), "the main block's fields leave no gaps and fill 504 bytes");

using InfoBytes = std::array<uint8_t, FRACTAL_INFO_SIZE>;
InfoBytes pack_info_block(const FractalInfoBlock& info);
// Reads the first FRACTAL_INFO_SIZE bytes of `bytes`; missing bytes read as zero.
FractalInfoBlock unpack_info_block(std::span<const uint8_t> bytes);

// ---- The other blocks ----

inline constexpr int NAME_BLOCK_SIZE = 66;
inline constexpr int NAME_BLOCK_NAME_SIZE = 40;

// Block 3: the formula, L-system or IFS name and what the formula uses.
struct NameBlock {
  char name[NAME_BLOCK_NAME_SIZE + 1] = {};  // NUL-terminated
  int16_t uses_p1 = 0, uses_p2 = 0, uses_p3 = 0;
  int16_t uses_ismand = 0, ismand = 0;
};
std::array<uint8_t, NAME_BLOCK_SIZE> pack_name_block(const NameBlock& names);
// A block shorter than 66 bytes (older files) gives uses 1, 1, 1, uses-flag 0 and flag 1.
NameBlock unpack_name_block(std::span<const uint8_t> bytes);

inline constexpr int EVOLVER_BLOCK_SIZE = 200;
inline constexpr int EVOLVER_PARAMS = 17;

// Block 6: the evolver's state.
struct EvolverInfo {
  int16_t evolving = 0;  // flags
  int16_t grid_size = 0;
  int16_t this_generation_seed = 0;
  double fiddle_factor = 0;
  double param_range_x = 0, param_range_y = 0;
  double param_origin_x = 0, param_origin_y = 0;
  int16_t grid_offset_x = 0, grid_offset_y = 0;  // signed bytes widened
  int16_t grid_x = 0, grid_y = 0;
  int16_t sub_x_offset = 0, sub_y_offset = 0;  // screen offset of the sub-image
  int16_t sub_width = 0, sub_height = 0;
  int16_t mutate[EVOLVER_PARAMS] = {};
  int16_t completed = 0;  // sub-images done; grid_size squared when the generation is complete
};
std::array<uint8_t, EVOLVER_BLOCK_SIZE> pack_evolver_block(const EvolverInfo& evolver);
// Missing bytes read as zero.
EvolverInfo unpack_evolver_block(std::span<const uint8_t> bytes);

// ---- Writing ----

// Sources of the blocks whose owners are not part of this version; each one left empty
// writes nothing. take_save_snapshot asks them.
struct InfoBlockHooks {
  // The arbitrary-precision work area of a view in arbitrary precision (22 numbers).
  bool (*precision_data)(std::vector<uint8_t>& out) = nullptr;
  // The evolver state while evolving is on.
  bool (*evolver_state)(EvolverInfo& out) = nullptr;
};
extern InfoBlockHooks info_block_hooks;

// The calculation states the writer acts on, as stored in the main block (the calculation
// driver's values; files/save_snapshot.cpp checks that they agree).
inline constexpr int16_t INFO_CALC_PARAMS_CHANGED = 0;  // written for an interrupted save
inline constexpr int16_t INFO_CALC_RESUMABLE = 2;       // the resume block is written

// What the information blocks of a save hold, taken from the program when the save starts
// (files/save_snapshot.h); the block writer reads nothing else.
struct InfoSnapshot {
  ImageDescription desc;
  ThreeDSettings three_d;
  VideoModeEntry mode;  // the video mode the image is shown in
  int16_t calc_state = 0;
  int32_t calc_time = 0;  // hundredths of a second
  bool quick_recalc = false;
  bool bf_math = false;    // the image is calculated in arbitrary precision
  bool pot_16bit = false;  // the frame buffer holds 16-bit potential values
  // What the formula of a formula type uses: its functions and parameters.
  int16_t formula_functions = 0;
  bool uses_p1 = false, uses_p2 = false, uses_p3 = false, uses_ismand = false;
  std::vector<uint8_t> resume;  // the calculation's resume data (empty: none)
  bool has_precision = false;
  std::vector<uint8_t> precision;
  bool has_evolver = false;
  EvolverInfo evolver;
};

// True when the current image depends on the behaviour of an older release, so that the
// release it came from is written instead of the current one.
bool needs_old_release(const ImageDescription& d);

// Fills the main block from the image, its calculation and its video mode; the total
// extension length is left 0 for the caller.
void fill_info_block(const InfoSnapshot& s, FractalInfoBlock& info);

// The blocks after the image data: resume data, names, ranges, precision and evolver when
// they apply, and last the main block with the total extension length. When the compressor
// was interrupted the resume data are left out and the main block says "no calculation".
// False when a write failed.
bool write_info_blocks(GifStream& out, const InfoSnapshot& s, bool compressor_interrupted);

// ---- Loading ----

// What the settings around a load say.
struct LoadContext {
  bool display_3d = false;  // the image is loaded for a 3D transform
  bool making_parameter_file = false;
  int16_t debug_flag = 0;
};
LoadContext current_load_context();

// What a GIF says about itself and the blocks found in it.
struct LocatedImageInfo {
  int16_t file_x_dots = 0, file_y_dots = 0, file_colors = 0;
  float file_aspect = 0;  // 0 = unknown
  bool has_palette = false;
  Palette palette{};     // 6-bit components
  bool fractal = false;  // a main block was found (else a plain image)
  FractalInfoBlock info;
  bool has_resume = false;
  std::vector<uint8_t> resume;
  bool has_names = false;
  NameBlock names;
  bool has_ranges = false;
  std::vector<int16_t> ranges;
  bool has_precision = false;
  std::vector<uint8_t> precision;
  bool has_evolver = false;
  EvolverInfo evolver;
};

// Reads the header and palette and finds the blocks. 0, or -1 when the bytes are not a GIF.
int locate_image_info(std::span<const uint8_t> gif, const LoadContext& ctx, LocatedImageInfo& out);

// A loaded image: the description and the settings that come with it, ready for the restore
// (video mode choice, then install_loaded_image).
struct LoadedImage {
  LocatedImageInfo located;
  int16_t version = 0;
  ImageDescription desc;
  ThreeDSettings three_d;
  bool loaded_3d = false;  // the file holds an image made by the 3D transform
  int16_t calc_state = 0;
  int32_t calc_time = 0;
  bool quick_calc = false;
  int16_t max_fn = 0;            // functions the formula uses (files of version 9 on)
  int16_t system = 0;            // nonzero for files of the other edition
  bool functions_given = false;  // the functions are set and the compatibility passes keep them
  bool evolver_resume = false;   // the evolver's generation is unfinished
};

// Loads the blocks of a GIF held in memory: `base` supplies what an older file does not
// hold, `file_name` names the file in messages. 0, or -1 after "Sorry, %s isn't a file I can
// decode.".
int decode_fractal_info(std::span<const uint8_t> gif, const std::string& file_name,
                        const LoadContext& ctx, const ImageDescription& base,
                        const ThreeDSettings& base_3d, LoadedImage& out);

// The same for a file (".gif" is added to a name without extension), from the current image
// description and settings.
int load_fractal_info(const std::string& name, LoadedImage& out);

// Makes a loaded image current: its description, 3D settings, calculation state and time,
// resume data (none when the file has none), formula usage and functions-given flag, and
// binds its functions; keeps the precision and evolver blocks in kept_info_blocks.
void install_loaded_image(const LoadedImage& image);

// The precision and evolver blocks of the last loaded image, kept for their owners.
struct KeptInfoBlocks {
  bool has_precision = false;
  std::vector<uint8_t> precision;
  bool has_evolver = false;
  EvolverInfo evolver;
  bool evolver_resume = false;
};
extern KeptInfoBlocks kept_info_blocks;

// ---- Compatibility with older releases ----

// The three passes run after an image is loaded and after a parameter file changed the
// fractal: old defaults of some types, and the flags of image_desc.compat.
void run_compatibility_passes(ImageDescription& d, bool functions_given, int16_t debug_flag);
// The passes on the current image (the parameter reader's apply_compatibility service).
void apply_release_compatibility();

}  // namespace kal
