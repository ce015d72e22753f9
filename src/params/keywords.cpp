// The keyword table: every keyword parse_argument recognises, in the order they are compared
// (the first match wins), with the handler that checks, stores and returns the change code.
#include <algorithm>
#include <cmath>

#include "formula/formula.h"
#include "params/keyword_handlers.h"
#include "platform/files.h"
#include "types/fractal_types.h"

namespace kal {

namespace {

// An FM-synthesis setting: the low four bits of an integer.
int low_nibble(const ParsedArgument& a, int16_t& field) {
  if (a.number() == NOT_A_NUMBER) return KEYWORD_BAD;
  field = static_cast<int16_t>(a.number() & 0x0F);
  return CHANGE_NONE;
}

using A = const ParsedArgument&;

int int_field(A a, int16_t& field, int code) {
  if (a.number() == NOT_A_NUMBER) return KEYWORD_BAD;
  field = a.number();
  return code;
}

int int_field_in(A a, int lo, int hi, int16_t& field, int code) {
  if (!number_in(a, lo, hi)) return KEYWORD_BAD;
  field = a.number();
  return code;
}

int int_pair(A a, int16_t& first, int16_t& second, int code) {
  if (!integers_exactly(a, 2)) return KEYWORD_BAD;
  first = a.ints[0];
  second = a.ints[1];
  return code;
}

int32_t truncate_32(double v) {
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(v);
}

// The first character of the value among `letters`; its position gives the value stored.
int letter_choice(A a, std::string_view letters) {
  const char c = a.first_character();
  if (c == '\0') return -1;
  size_t at = letters.find(c);
  return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

// A name from a list, its position in the list; -1 when the value is none of them.
template <size_t N>
int name_choice(A a, const char* const (&names)[N]) {
  for (size_t i = 0; i < N; ++i)
    if (a.value == names[i]) return static_cast<int>(i);
  return -1;
}

bool first_pass_or_entry(int mode) {
  return params_state.first_pass || mode == PARSE_ENTRY;
}

void free_ifs() {
  if (const auto free_data = param_services().free_ifs_data) free_data();
}

// "debugflag" and its short form "debug": bit 0 is the timer, the rest the debug flag.
int debug_flags(A a, int) {
  if (a.number() == NOT_A_NUMBER) return KEYWORD_BAD;
  run_settings.timer_flag = static_cast<uint8_t>(a.number() & 1);
  run_settings.debug_flag = static_cast<int16_t>(a.number() & ~1);
  return CHANGE_NONE;
}

constexpr KeywordRow KEYWORDS[] = {
    // Start-up only.
    {"batch",
     [](A a, int) {
       if (a.yes_no_value() < 0) return KEYWORD_BAD;
       run_settings.batch = static_cast<int16_t>(a.yes_no_value());
       return CHANGE_SETUP;
     },
     KW_STARTUP_ONLY},
    {"maxhistory",
     [](A a, int) {
       return int_field_in(a, 0, INT16_MAX, startup_settings.max_history, CHANGE_SETUP);
     },
     KW_STARTUP_ONLY},
    {"adapter", kw_adapter, KW_STARTUP_ONLY},
    {"afi",
     [](A a, int) {
       if (a.value.compare(0, 4, "8514") == 0 || a.first_character() == 'y')
         adapter_settings.ai_8514 = 1;
       return CHANGE_SETUP;
     },
     KW_STARTUP_ONLY},
    {"textsafe",
     [](A a, int) {
       if (!params_state.first_pass) return CHANGE_SETUP;
       static constexpr int16_t METHODS[] = {2, 1, 3, 4};
       const int choice = letter_choice(a, "nybs");
       if (choice < 0) return KEYWORD_BAD;
       adapter_settings.text_safe = METHODS[choice];
       return CHANGE_SETUP;
     },
     KW_STARTUP_ONLY},
    {"vesadetect", [](A a, int) { return yes_no(a, adapter_settings.vesa_detect, CHANGE_SETUP); },
     KW_STARTUP_ONLY},
    {"biospalette", [](A a, int) { return yes_no(a, adapter_settings.bios_palette, CHANGE_SETUP); },
     KW_STARTUP_ONLY},
    {"fpu",
     [](A a, int) {
       if (a.value != "387") return KEYWORD_BAD;
       adapter_settings.forced_fpu = 387;
       return CHANGE_NONE;
     },
     KW_STARTUP_ONLY},
    {"exitnoask", [](A a, int) { return yes_no(a, run_settings.exit_no_ask, CHANGE_SETUP); },
     KW_STARTUP_ONLY},
    {"makedoc", kw_makedoc, KW_STARTUP_ONLY | KW_KEEPS_CASE},
    {"makepar", kw_makepar, KW_STARTUP_ONLY | KW_KEEPS_CASE},

    // Image and fractal keywords.
    {"reset", kw_reset, 0},
    {"filename", kw_filename, KW_KEEPS_CASE},
    {"video", kw_video, 0},
    {"map", kw_map, KW_KEEPS_CASE},
    {"colors", kw_colors, KW_KEEPS_CASE},
    {"recordcolors",
     [](A a, int) {
       const int choice = letter_choice(a, "yca");
       if (choice < 0) return KEYWORD_BAD;
       param_writer_settings.record_colors = a.first_character();
       return CHANGE_NONE;
     },
     0},
    {"maxlinelength",
     [](A a, int) {
       return int_field_in(a, 40, 128, param_writer_settings.max_line_length, CHANGE_NONE);
     },
     0},
    {"comment", kw_comment, KW_KEEPS_CASE},
    {"type", kw_type, 0},
    {"inside", kw_inside, 0},
    {"proximity",
     [](A a, int) {
       if (a.item_count == 0 || !a.is_number[0]) return KEYWORD_BAD;
       image_desc.proximity = a.floats[0];
       return CHANGE_RECALC;
     },
     0},
    {"fillcolor",
     [](A a, int) {
       if (a.value == "normal") {
         image_desc.fill_color = -1;
         return CHANGE_RECALC;
       }
       return int_field(a, image_desc.fill_color, CHANGE_RECALC);
     },
     0},
    {"finattract",
     [](A a, int) {
       if (a.yes_no_value() < 0) return KEYWORD_BAD;
       image_desc.finite_attractor = static_cast<int16_t>(a.yes_no_value());
       return CHANGE_RECALC;
     },
     0},
    {"function", kw_function, 0},
    {"outside", kw_outside, 0},
    {"bfdigits",
     [](A a, int) { return int_field_in(a, 0, 2000, image_desc.bf_digits, CHANGE_RECALC); }, 0},
    {"maxiter",
     [](A a, int) {
       if (a.item_count == 0 || !a.is_number[0] || a.floats[0] < 2) return KEYWORD_BAD;
       image_desc.max_iter = truncate_32(a.floats[0]);
       return CHANGE_RECALC;
     },
     0},
    {"iterincr", [](A, int) { return CHANGE_NONE; }, 0},
    {"passes", kw_passes, 0},
    {"ismand", [](A a, int) { return yes_no(a, image_desc.ismand, CHANGE_RECALC); }, 0},
    {"cyclelimit",
     [](A a, int) { return int_field_in(a, 2, 256, palette_settings.cycle_limit, CHANGE_NONE); },
     0},
    {"makemig", kw_makemig, 0},
    {"cyclerange",
     [](A a, int) {
       if (a.item_count > 2 || !all_integers(a)) return KEYWORD_BAD;
       const int lo = a.item_count > 0 ? a.ints[0] : 1;
       const int hi = a.item_count > 1 ? a.ints[1] : 255;
       if (lo < 0 || lo > hi || hi > 255) return KEYWORD_BAD;
       image_desc.cycle_low = static_cast<int16_t>(lo);
       image_desc.cycle_high = static_cast<int16_t>(hi);
       return CHANGE_NONE;
     },
     0},
    {"ranges", kw_ranges, 0},
    {"savename",
     [](A a, int mode) {
       if (!first_pass_or_entry(mode)) return CHANGE_NONE;
       int result = 0;
       return merged_file(a, mode, run_settings.save_name, result) ? CHANGE_NONE : KEYWORD_BAD;
     },
     KW_KEEPS_CASE},
    {"tweaklzw",
     [](A a, int) {
       if (a.item_count > 2 || !all_integers(a)) return KEYWORD_BAD;
       for (int i = 0; i < a.item_count; ++i) run_settings.tweak_lzw[i] = a.ints[i];
       return CHANGE_NONE;
     },
     0},
    {"minstack",
     [](A a, int) {
       if (!integers_exactly(a, 1)) return KEYWORD_BAD;
       formula_settings.min_stack = a.ints[0];
       return CHANGE_NONE;
     },
     0},
    {"mathtolerance",
     [](A a, int) {
       if (a.item_count == 0 || a.item_count > 2 || !all_numbers(a)) return KEYWORD_BAD;
       for (int i = 0; i < a.item_count; ++i) image_desc.math_tolerance[i] = a.floats[i];
       return CHANGE_NONE;
     },
     0},
    {"tempdir", [](A a, int mode) { return directory_keyword(a, mode, startup_settings.temp_dir); },
     KW_KEEPS_CASE},
    {"workdir", [](A a, int mode) { return directory_keyword(a, mode, param_files.work_dir); },
     KW_KEEPS_CASE},
    {"exitmode",
     [](A a, int) {
       const std::string& v = a.value;
       if (v.empty() || v.size() > 4) return KEYWORD_BAD;
       unsigned mode = 0;
       for (char c : v) {
         const size_t d = std::string_view("0123456789abcdef").find(c);
         if (d == std::string_view::npos) return KEYWORD_BAD;
         mode = mode * 16 + static_cast<unsigned>(d);
       }
       adapter_settings.exit_mode = static_cast<uint16_t>(mode);
       return CHANGE_NONE;
     },
     0},
    {"textcolors", kw_textcolors, 0},
    {"potential", kw_potential, 0},
    {"params", kw_params, 0},
    {"miim", kw_miim, 0},
    {"initorbit",
     [](A a, int) {
       if (a.value == "pixel") {
         image_desc.init_orbit_mode = 2;
         return CHANGE_RECALC;
       }
       if (a.item_count != 2 || !all_numbers(a)) return KEYWORD_BAD;
       image_desc.init_orbit = {a.floats[0], a.floats[1]};
       image_desc.init_orbit_mode = 1;
       return CHANGE_RECALC;
     },
     0},
    {"orbitname",
     [](A a, int) {
       const int type = find_type(a.value);
       if (type < 0) return KEYWORD_BAD;
       image_desc.julibrot_orbit_type = static_cast<int16_t>(type);
       return CHANGE_RECALC;
     },
     0},
    {"3dmode",
     [](A a, int) {
       static constexpr const char* MODES[] = {"monocular", "lefteye", "righteye", "red-blue"};
       const int m = name_choice(a, MODES);
       if (m < 0) return KEYWORD_BAD;
       image_desc.julibrot_mode = static_cast<int16_t>(m);
       return CHANGE_RECALC;
     },
     0},
    {"julibrot3d",
     [](A a, int) {
       if (a.item_count > 6 || !all_numbers(a)) return KEYWORD_BAD;
       ImageDescription& d = image_desc;
       float* const values[] = {&d.julibrot_origin, &d.julibrot_depth, &d.julibrot_height,
                                &d.julibrot_width, &d.julibrot_dist};
       if (a.item_count > 0)
         d.julibrot_z_dots = static_cast<int16_t>(std::clamp(a.floats[0], -32768.0, 32767.0));
       for (int i = 1; i < a.item_count; ++i) *values[i - 1] = static_cast<float>(a.floats[i]);
       return CHANGE_RECALC;
     },
     0},
    {"julibroteyes",
     [](A a, int) {
       if (a.item_count != 1 || !all_numbers(a)) return KEYWORD_BAD;
       image_desc.julibrot_eyes = static_cast<float>(a.floats[0]);
       return CHANGE_RECALC;
     },
     0},
    {"julibrotfromto",
     [](A a, int) {
       if (a.item_count != 4 || !all_numbers(a)) return KEYWORD_BAD;
       ImageDescription& d = image_desc;
       d.julibrot_mx_max = a.floats[0];
       d.julibrot_mx_min = a.floats[1];
       d.julibrot_my_max = a.floats[2];
       d.julibrot_my_min = a.floats[3];
       return CHANGE_RECALC;
     },
     0},
    {"corners", kw_corners, 0},
    {"viewwindows", kw_viewwindows, 0},
    {"center-mag", kw_center_mag, 0},
    {"aspectdrift",
     [](A a, int) {
       if (a.item_count != 1 || !all_numbers(a) || a.floats[0] < 0) return KEYWORD_BAD;
       run_settings.aspect_drift = static_cast<float>(a.floats[0]);
       return CHANGE_RECALC;
     },
     0},
    {"invert",
     [](A a, int) {
       if ((a.item_count != 1 && a.item_count != 3) || !all_numbers(a)) return KEYWORD_BAD;
       ImageDescription& d = image_desc;
       d.inversion[0] = a.floats[0];
       d.inversion[1] = a.item_count == 3 ? a.floats[1] : 0.0;
       d.inversion[2] = a.item_count == 3 ? a.floats[2] : 0.0;
       d.invert = static_cast<int16_t>(d.inversion[0] == 0.0 ? 0 : a.item_count);
       return CHANGE_RECALC;
     },
     0},
    {"olddemmcolors", [](A a, int) { return yes_no(a, image_desc.old_dem_colors, CHANGE_NONE); },
     0},
    {"askvideo", [](A a, int) { return yes_no(a, run_settings.ask_video, CHANGE_NONE); }, 0},
    {"ramvideo", [](A, int) { return CHANGE_NONE; }, 0},
    {"float", [](A a, int) { return yes_no(a, image_desc.float_flag, CHANGE_SETUP); }, 0},
    {"fastrestore", [](A a, int) { return yes_no(a, run_settings.fast_restore, CHANGE_NONE); }, 0},
    {"orgfrmdir",
     [](A a, int mode) {
       int result = directory_keyword(a, mode, param_files.orgfrm_dir);
       formula_settings.collection_directory = param_files.orgfrm_dir.data();
       return result;
     },
     KW_KEEPS_CASE},
    {"biomorph", [](A a, int) { return int_field(a, image_desc.biomorph, CHANGE_RECALC); }, 0},
    {"orbitsave",
     [](A a, int) {
       if (a.first_character() == 's')
         run_settings.orbit_save |= 2;
       else if (a.yes_no_value() == 1)
         run_settings.orbit_save |= 1;
       else if (a.yes_no_value() != 0)
         return KEYWORD_BAD;
       return CHANGE_RECALC;
     },
     0},
    {"bailout",
     [](A a, int) {
       if (a.item_count == 0 || !a.is_number[0]) return KEYWORD_BAD;
       if (a.floats[0] < 1 || a.floats[0] > 2100000000.0) return KEYWORD_BAD;
       image_desc.bailout = truncate_32(a.floats[0]);
       return CHANGE_RECALC;
     },
     0},
    {"bailoutest",
     [](A a, int) {
       static constexpr const char* TESTS[] = {"mod", "real", "imag", "or", "and", "manh", "manr"};
       const int t = name_choice(a, TESTS);
       if (t < 0) return KEYWORD_BAD;
       image_desc.bailout_test = static_cast<int16_t>(t);
       return CHANGE_RECALC;
     },
     0},
    {"symmetry",
     [](A a, int) {
       static constexpr const char* NAMES[] = {"none", "xaxis", "yaxis", "xyaxis", "origin", "pi"};
       const int s = name_choice(a, NAMES);
       if (s < 0) return KEYWORD_BAD;
       image_desc.symmetry_override = static_cast<int16_t>(s);
       return CHANGE_RECALC;
     },
     0},
    {"periodicity",
     [](A a, int) {
       const char c = a.first_character();
       if (c == 'n' || c == 'y' || c == 's') {
         image_desc.periodicity = c == 'n' ? 0 : c == 'y' ? 1 : -1;
         return CHANGE_RECALC;
       }
       return int_field(a, image_desc.periodicity, CHANGE_RECALC);
     },
     0},
    {"logmap",
     [](A a, int) {
       const char c = a.first_character();
       if (c == 'y' || c == 'n' || c == 'o') {
         image_desc.log_map = c == 'y' ? 1 : c == 'n' ? 0 : -1;
         return CHANGE_RECALC;
       }
       if (a.item_count == 0 || !a.is_number[0]) return KEYWORD_BAD;
       image_desc.log_map = truncate_32(a.floats[0]);
       return CHANGE_RECALC;
     },
     0},
    {"logmode",
     [](A a, int) {
       const int m = letter_choice(a, "ft");
       if (m < 0) return KEYWORD_BAD;
       image_desc.log_mode = static_cast<int16_t>(m + 1);
       return CHANGE_RECALC;
     },
     0},
    {"debugflag", debug_flags, 0},
    {"debug", debug_flags, 0},
    {"rseed",
     [](A a, int) {
       if (a.number() == NOT_A_NUMBER) return KEYWORD_BAD;
       image_desc.rseed = a.number();
       image_desc.rseed_given = 1;
       return CHANGE_RECALC;
     },
     0},
    {"orbitdelay", [](A a, int) { return int_field(a, run_settings.orbit_delay, CHANGE_NONE); }, 0},
    {"showdot", kw_showdot, 0},
    {"showorbit", [](A a, int) { return yes_no(a, run_settings.show_orbit, CHANGE_NONE); }, 0},
    {"decomp",
     [](A a, int) {
       if (a.item_count == 0 || a.item_count > 2 || !all_integers(a)) return KEYWORD_BAD;
       image_desc.decomp[0] = a.ints[0];
       image_desc.decomp[1] = a.item_count > 1 ? a.ints[1] : int16_t{0};
       if (a.item_count > 1) image_desc.bailout = a.longs[1];
       return CHANGE_RECALC;
     },
     0},
    {"distest",
     [](A a, int) {
       if (a.item_count == 0 || a.item_count > 4 || !all_integers(a)) return KEYWORD_BAD;
       ImageDescription& d = image_desc;
       d.dist_est = a.longs[0];
       d.dist_est_width = a.item_count > 1 ? a.ints[1] : int16_t{71};
       const bool resolution = a.item_count > 3 && a.ints[2] > 0 && a.ints[3] > 0;
       d.pseudo_x = resolution ? a.ints[2] : int16_t{0};
       d.pseudo_y = resolution ? a.ints[3] : int16_t{0};
       return CHANGE_RECALC;
     },
     0},
    {"formulafile",
     [](A a, int mode) {
       int result = 0;
       return merged_file(a, mode, image_desc.formula_file, result) ? CHANGE_RECALC : KEYWORD_BAD;
     },
     KW_KEEPS_CASE},
    {"formulaname",
     [](A a, int) { return entry_name_keyword(a, image_desc.formula_name, CHANGE_RECALC); }, 0},
    {"lfile",
     [](A a, int mode) {
       int result = 0;
       return merged_file(a, mode, image_desc.lsys_file, result) ? CHANGE_RECALC : KEYWORD_BAD;
     },
     KW_KEEPS_CASE},
    {"lname", [](A a, int) { return entry_name_keyword(a, image_desc.lsys_name, CHANGE_RECALC); },
     0},
    {"ifsfile",
     [](A a, int mode) {
       int result = 0;
       if (!merged_file(a, mode, image_desc.ifs_file, result)) return KEYWORD_BAD;
       if (result == 0) free_ifs();
       return CHANGE_RECALC;
     },
     KW_KEEPS_CASE},
    {"ifs",
     [](A a, int) {
       const int code = entry_name_keyword(a, image_desc.ifs_name, CHANGE_RECALC);
       if (code >= 0) free_ifs();
       return code;
     },
     0},
    {"ifs3d",
     [](A a, int) {
       const int code = entry_name_keyword(a, image_desc.ifs_name, CHANGE_RECALC);
       if (code >= 0) free_ifs();
       return code;
     },
     0},
    {"parmfile",
     [](A a, int mode) {
       int result = 0;
       return merged_file(a, mode, param_files.parameter_file, result) ? CHANGE_RECALC
                                                                       : KEYWORD_BAD;
     },
     KW_KEEPS_CASE},

    // Display output, 3D and printing.
    {"tplus", [](A a, int) { return yes_no(a, adapter_settings.tplus, CHANGE_NONE); }, 0},
    {"noninterlaced",
     [](A a, int) { return yes_no(a, adapter_settings.non_interlaced, CHANGE_NONE); }, 0},
    {"maxcolorres",
     [](A a, int) {
       const int16_t n = a.number();
       if (n != 1 && n != 4 && n != 8 && n != 16 && n != 24) return KEYWORD_BAD;
       run_settings.max_color_res = n;
       return CHANGE_NONE;
     },
     0},
    {"pixelzoom",
     [](A a, int) {
       if (a.number() == NOT_A_NUMBER) return KEYWORD_BAD;
       if (a.number() < 5) adapter_settings.pixel_zoom = a.number();
       return CHANGE_NONE;
     },
     0},
    {"warn",
     [](A a, int) {
       if (a.yes_no_value() < 0) return KEYWORD_BAD;
       run_settings.overwrite = static_cast<uint8_t>(a.yes_no_value() ^ 1);
       return CHANGE_NONE;
     },
     0},
    {"overwrite", [](A a, int) { return yes_no(a, run_settings.overwrite, CHANGE_NONE); }, 0},
    {"gif87a", [](A a, int) { return yes_no(a, run_settings.gif87a, CHANGE_NONE); }, 0},
    {"dither", [](A a, int) { return yes_no(a, run_settings.dither, CHANGE_NONE); }, 0},
    {"savetime", [](A a, int) { return int_field(a, run_settings.save_time, CHANGE_NONE); }, 0},
    {"autokey",
     [](A a, int) {
       static constexpr const char* MODES[] = {"play", "record"};
       const int m = name_choice(a, MODES);
       if (m < 0) return KEYWORD_BAD;
       key_script_settings.mode = static_cast<int16_t>(m + 1);
       return CHANGE_NONE;
     },
     0},
    {"autokeyname",
     [](A a, int mode) {
       int result = 0;
       return merged_file(a, mode, key_script_settings.key_file, result) ? CHANGE_NONE
                                                                         : KEYWORD_BAD;
     },
     KW_KEEPS_CASE},
    {"stereo",
     [](A a, int) { return int_field_in(a, 0, 4, three_d_settings.glasses_type, CHANGE_SETUP); },
     0},
    {"rotation",
     [](A a, int) {
       if (!integers_exactly(a, 3)) return KEYWORD_BAD;
       three_d_settings.x_rot = a.ints[0];
       three_d_settings.y_rot = a.ints[1];
       three_d_settings.z_rot = a.ints[2];
       return CHANGE_SETUP;
     },
     0},
    {"perspective",
     [](A a, int) { return int_field(a, three_d_settings.viewer_distance, CHANGE_SETUP); }, 0},
    {"xyshift",
     [](A a, int) {
       return int_pair(a, three_d_settings.x_shift, three_d_settings.y_shift, CHANGE_SETUP);
     },
     0},
    {"interocular",
     [](A a, int) { return int_field(a, three_d_settings.eye_separation, CHANGE_SETUP); }, 0},
    {"converge", [](A a, int) { return int_field(a, three_d_settings.x_trans, CHANGE_SETUP); }, 0},
    {"crop",
     [](A a, int) {
       if (!integers_exactly(a, 4)) return KEYWORD_BAD;
       for (int i = 0; i < 4; ++i)
         if (a.ints[i] < 0 || a.ints[i] > 100) return KEYWORD_BAD;
       ThreeDSettings& t = three_d_settings;
       t.red_crop_left = a.ints[0];
       t.red_crop_right = a.ints[1];
       t.blue_crop_left = a.ints[2];
       t.blue_crop_right = a.ints[3];
       return CHANGE_SETUP;
     },
     0},
    {"bright",
     [](A a, int) {
       return int_pair(a, three_d_settings.red_bright, three_d_settings.blue_bright, CHANGE_SETUP);
     },
     0},
    {"xyadjust",
     [](A a, int) {
       return int_pair(a, three_d_settings.x_adjust, three_d_settings.y_adjust, CHANGE_SETUP);
     },
     0},
    {"3d", kw_3d, 0},
    {"sphere", [](A a, int) { return yes_no(a, three_d_settings.sphere, CHANGE_3D); }, 0},
    {"scalexyz",
     [](A a, int) {
       if ((a.item_count != 2 && a.item_count != 3) || !all_integers(a)) return KEYWORD_BAD;
       three_d_settings.x_scale = a.ints[0];
       three_d_settings.y_scale = a.ints[1];
       if (a.item_count == 3) three_d_settings.roughness = a.ints[2];
       return CHANGE_3D;
     },
     0},
    {"roughness", [](A a, int) { return int_field(a, three_d_settings.roughness, CHANGE_3D); }, 0},
    {"waterline",
     [](A a, int) { return int_field_in(a, 0, INT16_MAX, three_d_settings.water_line, CHANGE_3D); },
     0},
    {"filltype",
     [](A a, int) { return int_field_in(a, -1, 6, three_d_settings.fill_type, CHANGE_3D); }, 0},
    {"lightsource",
     [](A a, int) {
       if (!integers_exactly(a, 3)) return KEYWORD_BAD;
       for (int i = 0; i < 3; ++i) three_d_settings.light_source[i] = a.ints[i];
       return CHANGE_3D;
     },
     0},
    {"smoothing",
     [](A a, int) { return int_field_in(a, 0, INT16_MAX, three_d_settings.light_avg, CHANGE_3D); },
     0},
    {"latitude",
     [](A a, int) {
       return int_pair(a, three_d_settings.z_rot, three_d_settings.x_scale, CHANGE_3D);
     },
     0},
    {"longitude",
     [](A a, int) {
       return int_pair(a, three_d_settings.x_rot, three_d_settings.y_rot, CHANGE_3D);
     },
     0},
    {"radius",
     [](A a, int) { return int_field_in(a, 0, INT16_MAX, three_d_settings.y_scale, CHANGE_3D); },
     0},
    {"transparent",
     [](A a, int) {
       if ((a.item_count != 1 && a.item_count != 2) || !all_integers(a)) return KEYWORD_BAD;
       three_d_settings.transparent[0] = a.ints[0];
       three_d_settings.transparent[1] = a.item_count == 2 ? a.ints[1] : a.ints[0];
       return CHANGE_3D;
     },
     0},
    {"preview", [](A a, int) { return yes_no(a, three_d_settings.preview, CHANGE_3D); }, 0},
    {"showbox", [](A a, int) { return yes_no(a, three_d_settings.show_box, CHANGE_3D); }, 0},
    {"coarse",
     [](A a, int) { return int_field_in(a, 3, 2000, three_d_settings.preview_factor, CHANGE_3D); },
     0},
    {"randomize",
     [](A a, int) { return int_field_in(a, 0, 7, three_d_settings.randomize, CHANGE_3D); }, 0},
    {"ambient",
     [](A a, int) { return int_field_in(a, 0, 100, three_d_settings.ambient, CHANGE_3D); }, 0},
    {"haze", [](A a, int) { return int_field_in(a, 0, 100, three_d_settings.haze, CHANGE_3D); }, 0},
    {"fullcolor", [](A a, int) { return yes_no(a, three_d_settings.full_color, CHANGE_3D); }, 0},
    {"truecolor", [](A a, int) { return yes_no(a, run_settings.true_color, CHANGE_3D); }, 0},
    {"usegrayscale", [](A a, int) { return yes_no(a, three_d_settings.use_grayscale, CHANGE_3D); },
     0},
    {"monitorwidth",
     [](A a, int) {
       if (a.item_count != 1 || !all_numbers(a)) return KEYWORD_BAD;
       three_d_settings.monitor_width = static_cast<float>(a.floats[0]);
       return CHANGE_3D;
     },
     0},
    {"targa_overlay", [](A a, int) { return yes_no(a, three_d_settings.targa_overlay, CHANGE_3D); },
     0},
    {"background",
     [](A a, int) {
       if (!integers_exactly(a, 3)) return KEYWORD_BAD;
       for (int i = 0; i < 3; ++i)
         if (a.ints[i] < 0 || a.ints[i] > 255) return KEYWORD_BAD;
       for (int i = 0; i < 3; ++i) three_d_settings.background[i] = static_cast<uint8_t>(a.ints[i]);
       return CHANGE_3D;
     },
     0},
    {"lightname",
     [](A a, int mode) {
       if (a.value.size() > 79) return KEYWORD_BAD;
       if (first_pass_or_entry(mode)) set_text(three_d_settings.light_name, a.value);
       return CHANGE_NONE;
     },
     KW_KEEPS_CASE},
    {"ray", [](A a, int) { return int_field_in(a, 0, 6, three_d_settings.ray, CHANGE_3D); }, 0},
    {"brief", [](A a, int) { return yes_no(a, three_d_settings.brief, CHANGE_3D); }, 0},
    {"release",
     [](A a, int) { return int_field_in(a, 0, INT16_MAX, image_desc.image_release, CHANGE_3D); },
     0},
    {"curdir", [](A a, int) { return yes_no(a, run_settings.cur_dir, CHANGE_NONE); }, 0},
    {"printer", kw_printer, 0},
    {"printfile",
     [](A a, int mode) {
       int result = 0;
       if (!merged_file(a, mode, print_settings.print_name, result)) return KEYWORD_BAD;
       if (result == 0) print_settings.print_to_file = 1;
       return CHANGE_NONE;
     },
     KW_KEEPS_CASE},
    {"rleps", [](A a, int) { return yes_no(a, print_settings.run_length_eps, CHANGE_NONE); }, 0},
    {"colorps", [](A a, int) { return yes_no(a, print_settings.color_ps, CHANGE_NONE); }, 0},
    {"epsf",
     [](A a, int) {
       if (a.number() == NOT_A_NUMBER) return KEYWORD_BAD;
       PrintSettings& p = print_settings;
       p.epsf = a.number();
       p.print_to_file = 1;
       p.printer_type = 5;
       if (text_of(p.print_name) == "kalei001.prn") set_text(p.print_name, "kalei001.eps");
       return CHANGE_NONE;
     },
     0},
    {"title", [](A a, int) { return yes_no(a, print_settings.title, CHANGE_NONE); }, 0},
    {"translate",
     [](A a, int) {
       const int16_t n = a.number();
       if (a.first_character() == 'y')
         print_settings.translate = 1;
       else if (n != NOT_A_NUMBER && (n > 1 || n < -1))
         print_settings.translate = n;
       else
         print_settings.translate = 0;
       return CHANGE_NONE;
     },
     0},
    {"plotstyle", [](A a, int) { return int_field(a, print_settings.halftone[2], CHANGE_NONE); },
     0},
    {"halftone",
     [](A a, int) {
       if (a.item_count > 12 || !all_integers(a)) return KEYWORD_BAD;
       print_settings.halftone_on = 1;
       for (int i = 0; i < a.item_count; ++i)
         if (a.ints[i] >= 0) print_settings.halftone[i] = a.ints[i];
       return CHANGE_NONE;
     },
     0},
    {"linefeed",
     [](A a, int) {
       static constexpr const char* NAMES[] = {"crlf", "cr", "lf"};
       const int n = name_choice(a, NAMES);
       if (n < 0) return KEYWORD_BAD;
       print_settings.line_feed = static_cast<int16_t>(n);
       return CHANGE_NONE;
     },
     0},
    {"comport", kw_comport, 0},
    {"sound", kw_sound, 0},
    {"hertz", [](A a, int) { return int_field(a, sound_settings.base_hertz, CHANGE_NONE); }, 0},
    {"volume",
     [](A a, int) {
       if (a.number() == NOT_A_NUMBER) return KEYWORD_BAD;
       sound_settings.volume = static_cast<int16_t>(a.number() & 63);
       return CHANGE_NONE;
     },
     0},
    {"attenuate",
     [](A a, int) {
       const int n = letter_choice(a, "nlmh");
       if (n < 0) return KEYWORD_BAD;
       sound_settings.attenuate = static_cast<int16_t>(n);
       return CHANGE_NONE;
     },
     0},
    {"polyphony",
     [](A a, int) {
       const int16_t n = a.number();
       if (n == NOT_A_NUMBER || n > 9) return KEYWORD_BAD;
       sound_settings.polyphony = static_cast<int16_t>(std::abs(n - 1));
       return CHANGE_NONE;
     },
     0},
    {"wavetype", [](A a, int) { return low_nibble(a, sound_settings.wave_type); }, 0},
    {"attack", [](A a, int) { return low_nibble(a, sound_settings.attack); }, 0},
    {"decay", [](A a, int) { return low_nibble(a, sound_settings.decay); }, 0},
    {"sustain", [](A a, int) { return low_nibble(a, sound_settings.sustain); }, 0},
    {"srelease", [](A a, int) { return low_nibble(a, sound_settings.release); }, 0},
    {"scalemap",
     [](A a, int) {
       if (a.item_count > 12) return KEYWORD_BAD;
       for (int i = 0; i < a.item_count; ++i)
         if (a.is_integer[i] && a.ints[i] >= 1 && a.ints[i] <= 12)
           sound_settings.scale_map[i] = a.ints[i];
       return CHANGE_NONE;
     },
     0},
};

inline constexpr size_t KEYWORD_COUNT = 158;
static_assert(std::size(KEYWORDS) == KEYWORD_COUNT, "a keyword row was added or lost");

}  // namespace

const KeywordRow* find_keyword(std::string_view keyword) {
  for (const KeywordRow& row : KEYWORDS)
    if (keyword == row.name) return &row;
  return nullptr;
}

}  // namespace kal
