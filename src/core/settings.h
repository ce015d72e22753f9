// Settings the keywords store for subsystems of their own (3D, printing, sound, adapter,
// palettes, parameter writer, browser, key scripts), one record per concern, the named files,
// the reader's own state, and the one record that holds them all.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/image_description.h"
#include "core/palette_bytes.h"

namespace kal {

// The 3D transform of an image, its light-source and ray-trace outputs and stereo viewing.
struct ThreeDSettings {
  uint8_t display_3d = 0;  // 3D transform on
  uint8_t overlay_3d = 0;  // overlay the transform on the current image
  uint8_t preview = 0, show_box = 0;
  int16_t preview_factor = 20;  // "coarse"
  uint8_t sphere = 0;
  // Shared by the planar and the spherical projection: x, y and z rotation are also the
  // first and second longitude and the first latitude; x scale and y scale are also the
  // second latitude and the radius.
  int16_t x_rot = 60, y_rot = 30, z_rot = 0;
  int16_t x_scale = 90, y_scale = 90;
  int16_t roughness = 30;
  int16_t water_line = 0;
  int16_t fill_type = 0;
  int16_t viewer_distance = 0;  // "perspective", 0 = none
  int16_t x_shift = 0, y_shift = 0;
  int16_t x_adjust = 0, y_adjust = 0;
  int16_t light_source[3] = {1, -1, 1};
  int16_t light_avg = 0;  // "smoothing"
  int16_t transparent[2] = {0, 0};
  int16_t randomize = 0;
  int16_t ambient = 20;
  int16_t haze = 0;
  uint8_t background[3] = {51, 153, 200};
  uint8_t full_color = 0, use_grayscale = 0, targa_overlay = 0;
  float monitor_width = 0;
  FileName light_name = ImageDescription::file_name("kalei001");
  int16_t ray = 0;  // ray-trace output format, 0 none
  uint8_t brief = 0;
  // Stereo viewing.
  int16_t glasses_type = 0;  // "stereo" 0..4
  int16_t eye_separation = 0;
  int16_t x_trans = 0;  // "converge"
  int16_t red_crop_left = 4, red_crop_right = 0, blue_crop_left = 0, blue_crop_right = 4;
  int16_t red_bright = 80, blue_bright = 100;
};

// Printers and plotters, the print file and the serial port.
struct PrintSettings {
  int16_t printer_type = 2;
  int16_t resolution = 60;
  int16_t port = 1;
  uint8_t print_to_file = 0;
  FileName print_name = ImageDescription::file_name("kalei001.prn");
  uint8_t run_length_eps = 0;  // "rleps"
  uint8_t color_ps = 0;
  int16_t epsf = 0;
  uint8_t title = 0;
  int16_t translate = 0;
  uint8_t halftone_on = 0;
  // Halftone screens; the third value is the plotter style.
  int16_t halftone[12] = {45, 45, 1, 45, 75, 1, 45, 15, 1, 45, 0, 1};
  int16_t line_feed = 0;   // 0 cr+lf, 1 cr, 2 lf
  int16_t com_port = 0;    // serial port set by "comport" (1 to 4), 0 none
  uint8_t com_params = 0;  // its line-control byte: speed code, parity, stop and data bits
};

// The speaker and FM synthesis.
struct SoundSettings {
  int16_t flags = 9;  // low 3 bits: 0 off, 1 beep, 2..4 x, y, z; 8 speaker, 16 FM, 32, 64
  int16_t base_hertz = 440;
  int16_t volume = 63;
  int16_t attenuate = 0;
  int16_t polyphony = 0;
  int16_t wave_type = 0;
  int16_t attack = 5, decay = 10, sustain = 13, release = 5;
  int16_t scale_map[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
};

// Adapter classes of "adapter".
enum AdapterClass : int16_t {
  ADAPTER_DETECT = 0,
  ADAPTER_HERCULES = 1,
  ADAPTER_CGA = 2,
  ADAPTER_EGA = 3,
  ADAPTER_MCGA = 4,
  ADAPTER_VGA = 5,
};

inline constexpr int TEXT_COLOR_SLOTS = 31;

// The display adapter, the text screens and the machine overrides given at start-up.
struct AdapterSettings {
  AdapterClass adapter_class = ADAPTER_DETECT;
  uint8_t monochrome = 0;
  int16_t chipset = 0;  // 1..18: a forced SuperVGA chipset; 0 detect
  uint8_t chipset_forced = 0;
  uint8_t ai_8514 = 0;      // use the 8514/A adapter interface
  int16_t text_safe = 0;    // 1 yes, 2 no, 3 bios, 4 save; 0 not given
  uint8_t vesa_detect = 1;  // use VESA detection
  uint8_t bios_palette = 0;
  int16_t forced_fpu = 0;  // 387 when "fpu=387" was given
  uint8_t tplus = 1;
  uint8_t non_interlaced = 0;
  int16_t pixel_zoom = 0;
  uint16_t exit_mode = 3;  // BIOS video mode set at the end of the run
  // Text-screen attributes: background in bits 4 to 6, foreground in bits 0 to 3.
  std::array<uint8_t, TEXT_COLOR_SLOTS> text_colors = [] {
    std::array<uint8_t, TEXT_COLOR_SLOTS> a{};
    a.fill(7);
    return a;
  }();
};

// Palette source of PaletteSettings::source.
enum PaletteSource : int16_t {
  PALETTE_DEFAULT = 0,
  PALETTE_CHANGED = 1,  // from an image or a palette string
  PALETTE_MAP = 2,      // from a map file
};

// The palette given by "colors=" or "map=", and the colour-cycling limit.
struct PaletteSettings {
  Palette palette{};
  uint8_t preloaded = 0;  // the palette above is to be used
  PaletteSource source = PALETTE_DEFAULT;
  FileName map_name{};    // the map file of "map=" and "colors=@"
  uint8_t map_given = 0;  // a map is to be loaded with the video mode (and for the 3D output)
  // The parameters' palette takes precedence over the palette of the image to load.
  uint8_t params_palette_wins = 0;
  int16_t cycle_limit = 55;
};

// The parameter-set writer.
struct ParamWriterSettings {
  char record_colors = 'a';  // 'y' yes, 'c' compressed, 'a' automatic
  int16_t max_line_length = 72;
};

// The image browser.
struct BrowserSettings {
  FileName file_mask = ImageDescription::file_name("*.gif");
  FileName browse_name{};
};

// Key recording and playback.
struct KeyScriptSettings {
  int16_t mode = 0;  // 1 play back, 2 record
  FileName key_file = ImageDescription::file_name("auto.key");
};

// The formula evaluator.
// Entry kinds of find_entry_file and list_entries.
enum EntryKind : int {
  ENTRY_PARAMETER = 0,
  ENTRY_FORMULA = 1,
  ENTRY_LSYSTEM = 2,
  ENTRY_IFS = 3,
};
inline constexpr int ENTRY_KINDS = 4;

// The files and directories named by the parameters.
struct ParamFiles {
  FileName parameter_file = ImageDescription::file_name("kaleidon.par");
  EntryName entry_name{};
  FileName image_to_load = ImageDescription::file_name("./");
  uint8_t image_given = 0;  // an image file is to be loaded
  FileName work_dir{};
  FileName orgfrm_dir{};  // the formula collection, searched last for formulas
  // Copies of the parameter, formula, L-system and IFS file names taken at the end of start-up:
  // the entry search looks in their directories.
  FileName search_default[ENTRY_KINDS] = {};
};

inline constexpr int MAX_COMMENTS = 4;
inline constexpr size_t COMMENT_CHARS = 56;

// The entry comments read from ';' comments of an entry, and set by "comment=".
using EntryComment = std::array<char, COMMENT_CHARS + 1>;

// Asked of the caller when the program must end after parsing (a bad argument in batch
// mode, "makedoc", "makepar", "makemig"). The main program carries the action out.
enum class EndAction { NONE, EXIT, MAKEDOC, MAKEPAR, MAKEMIG };
struct EndRequest {
  EndAction action = EndAction::NONE;
  int exit_status = 0;
  FileName file{};       // makedoc: the documentation file; makepar: the parameter file
  EntryName entry{};     // makepar: the entry name
  int16_t x = 0, y = 0;  // makemig: the tile counts
};

// The state of the parameter reader between tokens.
struct ParamsState {
  bool first_pass = true;     // until the first command-line pass has completed
  bool startup_done = false;  // parse_command_files has completed once
  bool params_given = false;
  bool corners_given = false;
  bool functions_given = false;
  // The comments of the last parameter entry read, and those of "comment=" (which may hold
  // variables, expanded when an entry is written).
  EntryComment entry_comments[MAX_COMMENTS] = {};
  EntryComment comments[MAX_COMMENTS] = {};
  // Start-up problems: the texts collected during the first pass, the line counter and the
  // pending-wait flag (1 wait for a key, 2 wait and end the program on Escape).
  std::vector<std::string> problems;
  int problem_line = 1;
  int pending_wait = 0;
  EndRequest end;
  // The corner and centre texts of the last "corners=" or "center-mag=" that asked for
  // arbitrary precision, for the conversion of their full digits.
  std::vector<std::string> precision_texts;
};

// Services of other subsystems that some keywords use. Those not installed are absent: the
// keyword still checks and stores its value (see each entry).
struct ParamServices {
  // The start video mode of a function-key code: the first of the first 40 video-table entries
  // with that key, -1 when none. Absent: the key is stored and the mode left unchosen.
  int (*video_mode_of_key)(int key) = nullptr;
  // Loads a palette map file; 0 on success (after its own message on failure). Absent: the
  // map file must exist and is remembered but not read.
  int (*load_map_file)(const char* name, Palette& palette) = nullptr;
  // Releases the loaded IFS data (a new IFS file or name was given).
  void (*free_ifs_data)() = nullptr;
  // The compatibility adjustments of saved images, after an entry that needs recalculation.
  void (*apply_compatibility)() = nullptr;
  bool (*fm_hardware_present)() = nullptr;  // absent: no FM hardware
  void (*init_serial_port)(int port, int line_control) = nullptr;
  // A temporary one-line message over the image, and its removal.
  void (*show_temp_message)(std::string_view text) = nullptr;
  void (*clear_temp_message)() = nullptr;
};

// Everything the parameter reader writes: the image description and the run and start-up
// settings it describes, the records above, the reader's state between tokens and the services
// it calls. The reader works on the record it is handed, so two records parse independently
// of each other.
struct Settings {
  ImageDescription desc;
  RunSettings run;
  StartupSettings startup;
  ThreeDSettings three_d;
  PrintSettings print;
  SoundSettings sound;
  AdapterSettings adapter;
  PaletteSettings palette;
  ParamWriterSettings writer;
  BrowserSettings browser;
  KeyScriptSettings key_script;
  ParamFiles files;
  ParamsState state;
  ParamServices services;
};

// The program's one record, defined outside the parameter reader (beside the image
// description), and the names the rest of the program knows its parts by. The reader itself
// uses none of them.
Settings& program_settings();
extern ThreeDSettings& three_d_settings;
extern PrintSettings& print_settings;
extern SoundSettings& sound_settings;
extern AdapterSettings& adapter_settings;
extern PaletteSettings& palette_settings;
extern ParamWriterSettings& param_writer_settings;
extern BrowserSettings& browser_settings;
extern KeyScriptSettings& key_script_settings;
extern ParamFiles& param_files;
extern ParamsState& params_state;

}  // namespace kal
