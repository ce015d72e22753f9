// The image description: everything that defines the current image (type, region, parameters,
// iteration limit, colouring and scanning options), the run settings that surround it, the
// history record built from it, and the routines that reset them to their defaults.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/function_table.h"
#include "core/palette_bytes.h"

namespace kal {

// A palette: 256 colours of three 6-bit components.
using Palette = PaletteBytes;

inline constexpr int16_t CURRENT_RELEASE = 2000;
inline constexpr int NUM_PARAMS = 10;
inline constexpr double AUTO_INVERSION = -123456.789;  // "auto" value of an inversion setting
inline constexpr int16_t NO_SYMMETRY_OVERRIDE = 999;

// Special inside and outside colourings.
enum InsideColoring : int16_t {
  INSIDE_MAXITER = -1,
  INSIDE_ZMAG = -59,
  INSIDE_BOF60 = -60,
  INSIDE_BOF61 = -61,
  INSIDE_EPSCROSS = -100,
  INSIDE_STARTRAIL = -101,
  INSIDE_PERIOD = -102,
  INSIDE_FMOD = -103,
  INSIDE_ATAN = -104,
};
enum OutsideColoring : int16_t {
  OUTSIDE_ITER = -1,
  OUTSIDE_REAL = -2,
  OUTSIDE_IMAG = -3,
  OUTSIDE_MULT = -4,
  OUTSIDE_SUMM = -5,
  OUTSIDE_ATAN = -6,
};
enum BailoutTest : int16_t {
  BAILOUT_MOD = 0,
  BAILOUT_REAL = 1,
  BAILOUT_IMAG = 2,
  BAILOUT_OR = 3,
  BAILOUT_AND = 4,
  BAILOUT_MANH = 5,
  BAILOUT_MANR = 6,
};

// Text fields are fixed buffers of the sizes stored in files: 80 for file names, 19 for
// entry names (18 significant characters and the terminator).
using FileName = std::array<char, 80>;
inline constexpr size_t ENTRY_NAME_CHARS = 18;  // significant characters of an entry name
using EntryName = std::array<char, ENTRY_NAME_CHARS + 1>;

struct ComplexValue {
  double re = 0, im = 0;
};

// Older behaviour a loaded image needs, derived from the release that made it when an image
// is loaded and after a parameter file; the driver hands the flags to the engine.
struct ReleaseCompatibility {
  bool old_bof = false;              // old bof60/bof61 magnitude handling
  bool old_bof_periodicity = false;  // old periodicity schedule with bof60/bof61
  bool old_distest_mode = false;     // old distance estimator
  bool old_outside = false;          // old outside handling of the mandel and julia types
  bool old_formula = false;          // formula types of old releases: 0^b is 1
};

struct ImageDescription {
  int16_t fractal_type = 0;
  double xmin = -2.5, xmax = 1.5, ymin = -1.5, ymax = 1.5;
  double x3rd = -2.5, y3rd = -1.5;
  double params[NUM_PARAMS] = {};
  int32_t max_iter = 150;
  int16_t inside = 1;
  int16_t outside = OUTSIDE_ITER;
  int16_t fill_color = -1;
  int32_t bailout = 0;
  BailoutTest bailout_test = BAILOUT_MOD;
  int16_t periodicity = 1;
  char scan_mode = 'g';
  int16_t stop_pass = 0;
  int16_t symmetry_override = NO_SYMMETRY_OVERRIDE;
  uint8_t float_flag = 0;
  int16_t biomorph = -1;
  int16_t decomp[2] = {0, 0};
  double pot_params[3] = {0, 0, 0};
  uint8_t pot_16bit = 0;
  int32_t dist_est = 0;
  int16_t dist_est_width = 71;
  int16_t pseudo_x = 0, pseudo_y = 0;
  int16_t finite_attractor = 0;
  int32_t log_map = 0;
  int16_t log_mode = 0;
  std::vector<int16_t> ranges;  // explicit iteration-to-colour ranges; empty = none
  int16_t rseed = 0;
  uint8_t rseed_given = 0;
  double inversion[3] = {0, 0, 0};
  int16_t invert = 0;
  uint8_t init_orbit_mode = 0;  // 0 none, 1 use init_orbit, 2 start at the pixel
  ComplexValue init_orbit;
  uint8_t trig_index[4] = {DEFAULT_TRIG_INDEX[0], DEFAULT_TRIG_INDEX[1], DEFAULT_TRIG_INDEX[2],
                           DEFAULT_TRIG_INDEX[3]};
  double proximity = 0.01;
  uint8_t ismand = 1;
  double math_tolerance[2] = {0.05, 0.05};
  uint8_t old_dem_colors = 0;
  FileName formula_file = file_name("kaleidon.frm");
  EntryName formula_name{};
  FileName lsys_file = file_name("kaleidon.l");
  EntryName lsys_name{};
  FileName ifs_file = file_name("kaleidon.ifs");
  EntryName ifs_name{};
  int16_t release = CURRENT_RELEASE;
  int16_t image_release = CURRENT_RELEASE;
  int16_t cycle_low = 1, cycle_high = 255;
  uint8_t view_window = 0;
  float view_reduction = 4.2f;
  float final_aspect = 0.75f;
  uint8_t view_crop = 1;  // crop the view window to the screen
  int16_t view_x_dots = 0, view_y_dots = 0;
  // The region is shown and written as centre and magnification (1) or as corners (0).
  uint8_t use_center_mag = 1;
  // Arbitrary precision requested, and its decimal digits (0 = automatic).
  uint8_t arb_precision = 0;
  int16_t bf_digits = 0;
  // Deep Mandelbrot, Julia and z-power views computed by perturbation from one reference orbit
  // (1) or every pixel in BigNum (0).
  uint8_t perturbation = 1;
  // While arbitrary precision is on, the view as it is saved: 22 numbers of (mantissa bytes +
  // 2) bytes each, the authoritative corners, the ten parameters and the displayed corners.
  std::vector<uint8_t> arb_view;
  // Inverse Julia: method 0 breadth first, 1 depth first, 2 random walk; side 0 left, 1 right.
  int16_t miim_method = 0, miim_side = 0;
  // Julibrot: depth steps, origin, depth, window height and width, eye distance, eye
  // separation, the c-rectangle, display mode (0 monocular, 1 left eye, 2 right eye,
  // 3 red-blue) and the type whose orbit is iterated.
  int16_t julibrot_z_dots = 128;
  float julibrot_origin = 8.0f, julibrot_depth = 8.0f;
  float julibrot_height = 7.0f, julibrot_width = 10.0f, julibrot_dist = 24.0f;
  float julibrot_eyes = 2.5f;
  double julibrot_mx_max = -0.83, julibrot_mx_min = -0.83;
  double julibrot_my_max = 0.25, julibrot_my_min = -0.25;
  int16_t julibrot_mode = 0;
  int16_t julibrot_orbit_type = 1;
  // Three-pass mode of the driver (scan mode '3' runs guessing's first pass, then one or two).
  uint8_t three_pass = 0;
  ReleaseCompatibility compat;

  static constexpr FileName file_name(const char* text) {
    FileName f{};
    for (size_t i = 0; text[i] != '\0' && i + 1 < f.size(); ++i) f[i] = text[i];
    return f;
  }
};

// Settings of the run that are not part of an image: reset by a restart.
struct RunSettings {
  int16_t debug_flag = 0;  // the debugging value ("debugflag")
  uint8_t timer_flag = 0;  // timing to the "bench" file
  // Batch state: 0 interactive, 1 "batch=yes", 2 saved, 3 failed, 4 an error was reported,
  // 5 saved after an error, -1 a resumable image must first be finished.
  int16_t batch = 0;
  int16_t save_time = 0;  // autosave interval in minutes
  FileName save_name = ImageDescription::file_name("kalei001");
  int16_t initial_mode = -1;      // video mode requested on the command line
  uint16_t initial_mode_key = 0;  // its function-key code ("video="), 0 = none
  // Show-dot marker: colour (-1 off), or one of 'a', 'b', 'd', 'm' for the automatic colours;
  // its size and the delay between its drawing and the pixel's calculation.
  int16_t show_dot = -1;
  char show_dot_auto = 0;
  int16_t show_dot_size = 0;
  int16_t orbit_delay = 0;
  uint8_t show_orbit = 0;
  uint8_t orbit_save = 0;  // 1 write orbit points to "orbits.raw", 2 sound them
  uint8_t ask_video = 1;   // ask for a video mode when an image is loaded
  uint8_t fast_restore = 0;
  uint8_t overwrite = 0;  // replace an existing file of the save name ("overwrite", "warn")
  uint8_t gif87a = 0;     // plain GIF87a files without information blocks
  uint8_t dither = 0;     // dither images with more colours than the mode
  uint8_t cur_dir = 0;    // also search the current directory
  uint8_t exit_no_ask = 0;
  int16_t max_color_res = 8;  // colour resolution of output files, in bits
  int16_t tweak_lzw[2] = {0, 0};
  uint8_t true_color = 0;      // true-colour iteration output
  float aspect_drift = 0.01f;  // tolerated drift of the aspect ratio
  // Threads computing an image ("threads"); 0 leaves it to KALEIDON_THREADS or the cores.
  int16_t threads = 0;
};

// Once-per-run settings.
struct StartupSettings {
  int16_t default_rseed = 0;
  FileName temp_dir{};
  int16_t max_history = 10;  // images kept in the history ring
};

// The parts of the program's one settings record (params/param_settings.h) that describe the
// image and the run, defined with it.
extern ImageDescription& image_desc;
extern RunSettings& run_settings;
extern StartupSettings& startup_settings;

// The three resets of the command-line reader: once-per-run settings (the random seed from the
// clock's seconds, the temporary directory, both handed in by the caller), the settings a
// restart resets, and the image description (its random seed the start-up default). Without
// arguments they reset the program's record.
void reset_startup_settings(StartupSettings& startup, int64_t clock_seconds,
                            const std::string& temp_dir);
void reset_run_settings(RunSettings& run);
void reset_image_description(ImageDescription& desc, const StartupSettings& startup);
void reset_run_settings();
void reset_image_description();

// An entry of the history ring: a byte-comparable copy of what describes an image.
struct HistoryRecord {
  int16_t fractal_type;
  double xmin, xmax, ymin, ymax, x3rd, y3rd;
  double params[NUM_PARAMS];
  double pot_params[3];
  int16_t rseed;
  uint8_t rseed_given;
  int16_t biomorph, inside, outside;
  int32_t log_map;
  int16_t log_mode;
  double inversion[3];
  int16_t invert;
  int16_t decomp[2];
  int16_t symmetry_override;
  char scan_mode;
  int16_t stop_pass;
  uint8_t three_pass;
  int32_t dist_est;
  int16_t dist_est_width, pseudo_x, pseudo_y;
  uint8_t trig_index[4];
  int16_t finite_attractor;
  ComplexValue init_orbit;
  uint8_t init_orbit_mode;
  int16_t periodicity_active;
  uint8_t pot_16bit;
  int16_t release, image_release;
  int32_t bailout;
  int16_t bailout_test;
  int32_t max_iter;
  uint8_t old_dem_colors;
  uint8_t ismand;
  int16_t cycle_low, cycle_high;
  uint8_t palette[768];
  FileName file;
  EntryName entry;
};

// Builds a history record from a zeroed record, so that two records of the same image are
// byte-identical; `file` and `entry` name the formula, L-system or IFS source when the type
// has one (else both stay empty).
HistoryRecord make_history_record(const ImageDescription& d, int16_t periodicity_active,
                                  const Palette& palette, const char* file, const char* entry);
bool same_image(const HistoryRecord& a, const HistoryRecord& b);

}  // namespace kal
