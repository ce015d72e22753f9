// The keyword table: every keyword parse_argument recognises, in the order they are compared
// (the first match wins), with the handler that checks, stores and returns the change code.
#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>

#include "core/fixed_point.h"
#include "formula/formula.h"
#include "params/keyword_handlers.h"
#include "platform/files.h"
#include "types/fractal_types.h"

namespace kal {

namespace {

// An FM-synthesis setting: the low four bits of an integer.
int low_nibble(const ParsedArgument& a, int16_t& field) {
  // The test for NOT_A_NUMBER has to come before the mask, because masking that marker would turn
  // it into an ordinary setting between 0 and 15.
  if (a.number() == NOT_A_NUMBER) return KEYWORD_BAD;
  // Larger numbers are not refused but wrap: 18 (0x12) stores 2, and -1 stores 15.
  field = static_cast<int16_t>(a.number() & 0x0F);
  return CHANGE_NONE;
}

using A = const ParsedArgument&;
using S = Settings&;

// Stores the keyword's number as it is, with no range check, and hands back the change code chosen
// by the row. On a value that is no number the field keeps what it had. Use int_field_in when the
// field has limits.
int int_field(A a, int16_t& field, int code) {
  if (a.number() == NOT_A_NUMBER) return KEYWORD_BAD;
  field = a.number();
  return code;
}

// Like int_field, but number_in must accept the number for the limits lo and hi first. A refused
// number leaves the field untouched, so the earlier setting stays in force.
int int_field_in(A a, int lo, int hi, int16_t& field, int code) {
  if (!number_in(a, lo, hi)) return KEYWORD_BAD;
  field = a.number();
  return code;
}

// Takes exactly two integers, since neither half has a default. The check covers both before the
// first is stored, so a bad second item cannot leave the pair half changed.
int int_pair(A a, int16_t& first, int16_t& second, int code) {
  if (!integers_exactly(a, 2)) return KEYWORD_BAD;
  first = a.ints[0];
  second = a.ints[1];
  return code;
}

// A keyword's number to 32 bits; a NaN gives INT32_MIN, as the processor's conversion does.
int32_t truncate_32(double v) {
  // The second argument is what a NaN turns into. The keywords maxiter, bailout and logmap come
  // through here because their fields hold more than 16 bits.
  return saturate_to_int32(v, INT32_MIN);
}

// The first character of the value among `letters`; its position gives the value stored.
int letter_choice(A a, std::string_view letters) {
  // Only the first character is looked at, so "y", "yes" and "yellow" all choose the same letter.
  // A caller that needs the whole word must use name_choice instead.
  const char c = a.first_character();
  if (c == '\0') return -1;
  // The order of the letters is part of the meaning: among "nlmh", the value "medium" gives 2.
  // Reordering a list changes the stored numbers.
  size_t at = letters.find(c);
  return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

// A name from a list, its position in the list; -1 when the value is none of them.
template <size_t N>
int name_choice(A a, const char* const (&names)[N]) {
  // The whole value must equal a name; abbreviations do not match. Callers store the position, or
  // the position plus one, so a new name belongs at the end of its list.
  for (size_t i = 0; i < N; ++i)
    if (a.value == names[i]) return static_cast<int>(i);
  return -1;
}

// True while the first pass over the arguments runs, or when the value comes from a parameter
// entry. The handlers of savename and lightname use it to accept a name in other situations
// without storing it.
bool first_pass_or_entry(const Settings& s, int mode) {
  return s.state.first_pass || mode == PARSE_ENTRY;
}

// Asks the program to drop its IFS data after a new IFS file or entry name has been set. The
// service is optional: when it is not set, nothing happens.
void free_ifs(const Settings& s) {
  if (const auto free_data = s.services.free_ifs_data) free_data();
}

// "debugflag" and its short form "debug": bit 0 is the timer, the rest the debug flag.
int debug_flags(Settings& s, A a, int) {
  // Both fields are written from the same number, so it is checked once, before either changes.
  if (a.number() == NOT_A_NUMBER) return KEYWORD_BAD;
  // The number is split: 13 gives timer flag 1 and debug flag 12, while 12 gives timer flag 0 and
  // the same debug flag. The debug flag is therefore even whatever number was given.
  s.run.timer_flag = static_cast<uint8_t>(a.number() & 1);
  s.run.debug_flag = static_cast<int16_t>(a.number() & ~1);
  return CHANGE_NONE;
}

// Each row holds a name, a handler and flags. The handler gets the settings, the parsed value and
// the parse mode, and returns either a CHANGE_ code or a failure code such as KEYWORD_BAD. The
// lambdas capture nothing, so they can sit in a constant table next to the named kw_ handlers, and
// the checks further down can read the table at compile time. A new row also needs a line at the
// same place in KEYWORD_HELP and a higher KEYWORD_COUNT.
constexpr KeywordRow KEYWORDS[] = {
    // Start-up only.
    {"batch",
     [](S s, A a, int) {
       // A negative yes_no_value means that the value is neither yes nor no. It has to be caught
       // before the cast, or it would be stored as a setting.
       if (a.yes_no_value() < 0) return KEYWORD_BAD;
       s.run.batch = static_cast<int16_t>(a.yes_no_value());
       return CHANGE_SETUP;
     },
     KW_STARTUP_ONLY},
    {"maxhistory",
     [](S s, A a, int) {
       // The lower limit of 0 keeps negative counts out; the upper one is the largest number the
       // field can hold.
       return int_field_in(a, 0, INT16_MAX, s.startup.max_history, CHANGE_SETUP);
     },
     KW_STARTUP_ONLY},
    {"adapter", kw_adapter, KW_STARTUP_ONLY},
    {"afi",
     [](S s, A a, int) {
       // Only the first four characters are compared, so "8514" and "8514a" both match, and a
       // shorter value simply compares unequal. Any other value is accepted and leaves the flag as
       // it was.
       if (a.value.compare(0, 4, "8514") == 0 || a.first_character() == 'y')
         s.adapter.ai_8514 = 1;
       return CHANGE_SETUP;
     },
     KW_STARTUP_ONLY},
    {"textsafe",
     [](S s, A a, int) {
       // Outside the first pass the keyword returns before its value is examined, so the setting
       // made at start-up stays and even an unknown letter raises no error.
       if (!s.state.first_pass) return CHANGE_SETUP;
       // The stored number differs from the letter's position in "nybs": n gives 2, y gives 1, b
       // gives 3 and s gives 4. The two lists must stay the same length and in step.
       static constexpr int16_t METHODS[] = {2, 1, 3, 4};
       const int choice = letter_choice(a, "nybs");
       if (choice < 0) return KEYWORD_BAD;
       s.adapter.text_safe = METHODS[choice];
       return CHANGE_SETUP;
     },
     KW_STARTUP_ONLY},
    {"vesadetect", [](S s, A a, int) { return yes_no(a, s.adapter.vesa_detect, CHANGE_SETUP); },
     KW_STARTUP_ONLY},
    {"biospalette", [](S s, A a, int) { return yes_no(a, s.adapter.bios_palette, CHANGE_SETUP); },
     KW_STARTUP_ONLY},
    {"fpu",
     [](S s, A a, int) {
       // The value is compared as text, so nothing but exactly "387" passes.
       if (a.value != "387") return KEYWORD_BAD;
       s.adapter.forced_fpu = 387;
       return CHANGE_NONE;
     },
     KW_STARTUP_ONLY},
    {"exitnoask", [](S s, A a, int) { return yes_no(a, s.run.exit_no_ask, CHANGE_SETUP); },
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
     [](S s, A a, int) {
       // The position serves only as a test of membership here. What is stored is the letter
       // itself, unlike in the other keywords that use letter_choice.
       const int choice = letter_choice(a, "yca");
       if (choice < 0) return KEYWORD_BAD;
       s.writer.record_colors = a.first_character();
       return CHANGE_NONE;
     },
     0},
    {"maxlinelength",
     [](S s, A a, int) {
       return int_field_in(a, 40, 128, s.writer.max_line_length, CHANGE_NONE);
     },
     0},
    {"comment", kw_comment, KW_KEEPS_CASE},
    {"type", kw_type, 0},
    {"inside", kw_inside, 0},
    {"proximity",
     [](S s, A a, int) {
       // Only the first item is examined; further items are ignored. It is read from the
       // floating-point items, so a fraction is kept.
       if (a.item_count == 0 || !a.is_number[0]) return KEYWORD_BAD;
       s.desc.proximity = a.floats[0];
       return CHANGE_RECALC;
     },
     0},
    {"fillcolor",
     [](S s, A a, int) {
       // The word has to be tested before int_field, which would refuse it as no number. It is
       // stored as -1.
       if (a.value == "normal") {
         s.desc.fill_color = -1;
         return CHANGE_RECALC;
       }
       return int_field(a, s.desc.fill_color, CHANGE_RECALC);
     },
     0},
    {"finattract",
     [](S s, A a, int) {
       if (a.yes_no_value() < 0) return KEYWORD_BAD;
       s.desc.finite_attractor = static_cast<int16_t>(a.yes_no_value());
       return CHANGE_RECALC;
     },
     0},
    {"function", kw_function, 0},
    {"outside", kw_outside, 0},
    {"bfdigits",
     [](S s, A a, int) { return int_field_in(a, 0, 2000, s.desc.bf_digits, CHANGE_RECALC); }, 0},
    {"perturbation", [](S s, A a, int) { return yes_no(a, s.desc.perturbation, CHANGE_RECALC); },
     0},
    {"maxiter",
     [](S s, A a, int) {
       // The limit is tested on the floating-point item, before any conversion, so 1.9 is refused.
       // Reading that item instead of the 16-bit number lets the limit be far above 32767.
       if (a.item_count == 0 || !a.is_number[0] || a.floats[0] < 2) return KEYWORD_BAD;
       s.desc.max_iter = truncate_32(a.floats[0]);
       return CHANGE_RECALC;
     },
     0},
    {"iterincr", [](S, A, int) { return CHANGE_NONE; }, 0},
    {"passes", kw_passes, 0},
    {"ismand", [](S s, A a, int) { return yes_no(a, s.desc.ismand, CHANGE_RECALC); }, 0},
    {"cyclelimit",
     [](S s, A a, int) { return int_field_in(a, 2, 256, s.palette.cycle_limit, CHANGE_NONE); },
     0},
    {"makemig", kw_makemig, 0},
    {"cyclerange",
     [](S s, A a, int) {
       // At most two items may be given, and a missing one takes its default below. A single 16
       // therefore means the range 16 to 255.
       if (a.item_count > 2 || !all_integers(a)) return KEYWORD_BAD;
       const int lo = a.item_count > 0 ? a.ints[0] : 1;
       const int hi = a.item_count > 1 ? a.ints[1] : 255;
       // Together the three tests demand 0 <= lo <= hi <= 255. They run on the defaults too, so
       // whatever mix of given and missing items there is, the stored range is in order.
       if (lo < 0 || lo > hi || hi > 255) return KEYWORD_BAD;
       s.desc.cycle_low = static_cast<int16_t>(lo);
       s.desc.cycle_high = static_cast<int16_t>(hi);
       return CHANGE_NONE;
     },
     0},
    {"ranges", kw_ranges, 0},
    {"savename",
     [](S s, A a, int mode) {
       // A later command outside a parameter entry does not change the name. It returns
       // CHANGE_NONE without looking at the value, so the caller sees no error.
       if (!first_pass_or_entry(s, mode)) return CHANGE_NONE;
       int result = 0;
       // merged_file returns whether the value was acceptable and puts a further outcome into
       // result. This row needs only the first; ifsfile and printfile look at the second as well.
       return merged_file(s, a, mode, s.run.save_name, result) ? CHANGE_NONE : KEYWORD_BAD;
     },
     KW_KEEPS_CASE},
    {"tweaklzw",
     [](S s, A a, int) {
       // The limit of two items is also what bounds the index of the loop below.
       if (a.item_count > 2 || !all_integers(a)) return KEYWORD_BAD;
       // An omitted second item keeps its earlier value, as the loop writes only what was given.
       for (int i = 0; i < a.item_count; ++i) s.run.tweak_lzw[i] = a.ints[i];
       return CHANGE_NONE;
     },
     0},
    {"minstack",
     [](S, A a, int) {
       if (!integers_exactly(a, 1)) return KEYWORD_BAD;
       // The number goes to the formula code's own global settings, not to the Settings object
       // passed in, which is why that parameter has no name here.
       formula_settings.min_stack = a.ints[0];
       return CHANGE_NONE;
     },
     0},
    {"mathtolerance",
     [](S s, A a, int) {
       // At least one item is required and at most two are allowed. With one item only the first
       // tolerance changes; the second stays as it was.
       if (a.item_count == 0 || a.item_count > 2 || !all_numbers(a)) return KEYWORD_BAD;
       for (int i = 0; i < a.item_count; ++i) s.desc.math_tolerance[i] = a.floats[i];
       return CHANGE_NONE;
     },
     0},
    {"tempdir",
     [](S s, A a, int mode) { return directory_keyword(s, a, mode, s.startup.temp_dir); },
     KW_KEEPS_CASE},
    {"workdir", [](S s, A a, int mode) { return directory_keyword(s, a, mode, s.files.work_dir); },
     KW_KEEPS_CASE},
    {"exitmode",
     [](S s, A a, int) {
       const std::string& v = a.value;
       // Four hexadecimal digits are the most that fit the 16-bit field, so the length limit also
       // rules out overflow in the loop.
       if (v.empty() || v.size() > 4) return KEYWORD_BAD;
       unsigned mode = 0;
       for (char c : v) {
         // The digit's position in this string is its value. Only lower-case letters are listed.
         const size_t d = std::string_view("0123456789abcdef").find(c);
         if (d == std::string_view::npos) return KEYWORD_BAD;
         // Each step shifts the earlier digits up by one place: "1f" gives 1, then 1 * 16 + 15 =
         // 31.
         mode = mode * 16 + static_cast<unsigned>(d);
       }
       s.adapter.exit_mode = static_cast<uint16_t>(mode);
       return CHANGE_NONE;
     },
     0},
    {"textcolors", kw_textcolors, 0},
    {"potential", kw_potential, 0},
    {"params", kw_params, 0},
    {"miim", kw_miim, 0},
    {"initorbit",
     [](S s, A a, int) {
       // The word selects mode 2 and leaves the stored point alone. The word is tested first
       // because the test below would refuse it for not being two numbers.
       if (a.value == "pixel") {
         s.desc.init_orbit_mode = 2;
         return CHANGE_RECALC;
       }
       if (a.item_count != 2 || !all_numbers(a)) return KEYWORD_BAD;
       // The point is stored together with mode 1, which marks it as the one to use. A later
       // "pixel" overrides the mode without erasing the point.
       s.desc.init_orbit = {a.floats[0], a.floats[1]};
       s.desc.init_orbit_mode = 1;
       return CHANGE_RECALC;
     },
     0},
    {"orbitname",
     [](S s, A a, int) {
       // The value is a fractal type's name, looked up by find_type. What is stored is the number
       // it returned, and a negative one means an unknown name.
       const int type = find_type(a.value);
       if (type < 0) return KEYWORD_BAD;
       s.desc.julibrot_orbit_type = static_cast<int16_t>(type);
       return CHANGE_RECALC;
     },
     0},
    {"3dmode",
     [](S s, A a, int) {
       // The position in this list is the stored mode, from 0 for "monocular" to 3 for "red-blue".
       static constexpr const char* MODES[] = {"monocular", "lefteye", "righteye", "red-blue"};
       const int m = name_choice(a, MODES);
       if (m < 0) return KEYWORD_BAD;
       s.desc.julibrot_mode = static_cast<int16_t>(m);
       return CHANGE_RECALC;
     },
     0},
    {"julibrot3d",
     [](S s, A a, int) {
       // The limit of six leaves one item for the z dots and five for the pointers below, so the
       // index i - 1 never passes 4.
       if (a.item_count > 6 || !all_numbers(a)) return KEYWORD_BAD;
       ImageDescription& d = s.desc;
       // The pointers stand in the order in which the items are written after the first. Given
       // "128/8", the z dots become 128 and julibrot_origin becomes 8, and the other four fields
       // keep their values.
       float* const values[] = {&d.julibrot_origin, &d.julibrot_depth, &d.julibrot_height,
                                &d.julibrot_width, &d.julibrot_dist};
       // The first item goes to an integer field. It is clamped before the cast because converting
       // a floating-point number that does not fit is undefined in C++; 40000 becomes 32767.
       if (a.item_count > 0)
         d.julibrot_z_dots = static_cast<int16_t>(std::clamp(a.floats[0], -32768.0, 32767.0));
       for (int i = 1; i < a.item_count; ++i) *values[i - 1] = static_cast<float>(a.floats[i]);
       return CHANGE_RECALC;
     },
     0},
    {"julibroteyes",
     [](S s, A a, int) {
       if (a.item_count != 1 || !all_numbers(a)) return KEYWORD_BAD;
       s.desc.julibrot_eyes = static_cast<float>(a.floats[0]);
       return CHANGE_RECALC;
     },
     0},
    {"julibrotfromto",
     [](S s, A a, int) {
       if (a.item_count != 4 || !all_numbers(a)) return KEYWORD_BAD;
       ImageDescription& d = s.desc;
       // The items come with each maximum ahead of its minimum, so the assignments must keep this
       // order for existing values to mean the same.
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
     [](S s, A a, int) {
       // Zero is accepted and only negative numbers are refused.
       if (a.item_count != 1 || !all_numbers(a) || a.floats[0] < 0) return KEYWORD_BAD;
       s.run.aspect_drift = static_cast<float>(a.floats[0]);
       return CHANGE_RECALC;
     },
     0},
    {"invert",
     [](S s, A a, int) {
       // Either the radius alone or the radius with both centre coordinates is accepted. Two items
       // are refused, since half a centre has no meaning.
       if ((a.item_count != 1 && a.item_count != 3) || !all_numbers(a)) return KEYWORD_BAD;
       ImageDescription& d = s.desc;
       d.inversion[0] = a.floats[0];
       // With the radius alone, both centre items are set to zero, so no centre from an earlier
       // keyword lives on.
       d.inversion[1] = a.item_count == 3 ? a.floats[1] : 0.0;
       d.inversion[2] = a.item_count == 3 ? a.floats[2] : 0.0;
       // The field doubles as switch and item count: 0 when the radius is zero, otherwise 1 or 3.
       // "0/1/2" therefore switches inversion off, although its centre is stored.
       d.invert = static_cast<int16_t>(d.inversion[0] == 0.0 ? 0 : a.item_count);
       return CHANGE_RECALC;
     },
     0},
    {"olddemmcolors", [](S s, A a, int) { return yes_no(a, s.desc.old_dem_colors, CHANGE_NONE); },
     0},
    {"askvideo", [](S s, A a, int) { return yes_no(a, s.run.ask_video, CHANGE_NONE); }, 0},
    {"ramvideo", [](S, A, int) { return CHANGE_NONE; }, 0},
    {"float", [](S s, A a, int) { return yes_no(a, s.desc.float_flag, CHANGE_SETUP); }, 0},
    {"fastrestore", [](S s, A a, int) { return yes_no(a, s.run.fast_restore, CHANGE_NONE); }, 0},
    {"orgfrmdir",
     [](S s, A a, int mode) {
       int result = directory_keyword(s, a, mode, s.files.orgfrm_dir);
       // The formula code has its own setting for this directory, so it is set again after
       // directory_keyword has run. This happens whatever the result, and the result is passed on
       // unchanged.
       formula_settings.collection_directory = s.files.orgfrm_dir.data();
       return result;
     },
     KW_KEEPS_CASE},
    {"biomorph", [](S s, A a, int) { return int_field(a, s.desc.biomorph, CHANGE_RECALC); }, 0},
    {"orbitsave",
     [](S s, A a, int) {
       // Sound and yes set separate bits with |=, so they add up: "yes" followed by "sound" leaves
       // 3. The letter s is tested first, because "sound" is no yes or no and would be refused by
       // the last branch.
       if (a.first_character() == 's')
         s.run.orbit_save |= 2;
       else if (a.yes_no_value() == 1)
         s.run.orbit_save |= 1;
       else if (a.yes_no_value() != 0)
         return KEYWORD_BAD;
       return CHANGE_RECALC;
     },
     0},
    {"bailout",
     [](S s, A a, int) {
       if (a.item_count == 0 || !a.is_number[0]) return KEYWORD_BAD;
       // The range is tested on the floating-point item. Its upper end lies below INT32_MAX
       // (2147483647), so the conversion on the next line never has to saturate.
       if (a.floats[0] < 1 || a.floats[0] > 2100000000.0) return KEYWORD_BAD;
       s.desc.bailout = truncate_32(a.floats[0]);
       return CHANGE_RECALC;
     },
     0},
    {"bailoutest",
     [](S s, A a, int) {
       // The position is cast straight to BailoutTest, so these names must stay in the order of
       // that enumeration's values.
       static constexpr const char* TESTS[] = {"mod", "real", "imag", "or", "and", "manh", "manr"};
       const int t = name_choice(a, TESTS);
       if (t < 0) return KEYWORD_BAD;
       s.desc.bailout_test = static_cast<BailoutTest>(t);
       return CHANGE_RECALC;
     },
     0},
    {"symmetry",
     [](S s, A a, int) {
       // The position is the stored override, from 0 for "none" to 5 for "pi". Code that reads
       // symmetry_override depends on this order.
       static constexpr const char* NAMES[] = {"none", "xaxis", "yaxis", "xyaxis", "origin", "pi"};
       const int symmetry = name_choice(a, NAMES);
       if (symmetry < 0) return KEYWORD_BAD;
       s.desc.symmetry_override = static_cast<int16_t>(symmetry);
       return CHANGE_RECALC;
     },
     0},
    {"periodicity",
     [](S s, A a, int) {
       // The letters are tried before the number, and only the first character counts. A value
       // starting with any other character falls through to int_field.
       const char c = a.first_character();
       if (c == 'n' || c == 'y' || c == 's') {
         // This gives 0 for no, 1 for yes and -1 for show, the same results as typing those
         // numbers.
         s.desc.periodicity = c == 'n' ? 0 : c == 'y' ? 1 : -1;
         return CHANGE_RECALC;
       }
       return int_field(a, s.desc.periodicity, CHANGE_RECALC);
     },
     0},
    {"logmap",
     [](S s, A a, int) {
       // As with periodicity, the first character decides: y gives 1, n gives 0 and o gives -1.
       // Anything else must be a number.
       const char c = a.first_character();
       if (c == 'y' || c == 'n' || c == 'o') {
         s.desc.log_map = c == 'y' ? 1 : c == 'n' ? 0 : -1;
         return CHANGE_RECALC;
       }
       if (a.item_count == 0 || !a.is_number[0]) return KEYWORD_BAD;
       // The number is taken as 32 bits, because the field also has to hold values beyond the
       // 16-bit range.
       s.desc.log_map = truncate_32(a.floats[0]);
       return CHANGE_RECALC;
     },
     0},
    {"logmode",
     [](S s, A a, int) {
       const int m = letter_choice(a, "ft");
       if (m < 0) return KEYWORD_BAD;
       // Positions are moved up by one, so "fly" is 1 and "table" is 2, and 0 is never stored by
       // this keyword.
       s.desc.log_mode = static_cast<int16_t>(m + 1);
       return CHANGE_RECALC;
     },
     0},
    {"debugflag", debug_flags, 0},
    {"debug", debug_flags, 0},
    {"rseed",
     [](S s, A a, int) {
       if (a.number() == NOT_A_NUMBER) return KEYWORD_BAD;
       s.desc.rseed = a.number();
       // A separate flag records that a seed was given, because every number, 0 included, is a
       // possible seed and none could stand for "not given".
       s.desc.rseed_given = 1;
       return CHANGE_RECALC;
     },
     0},
    {"orbitdelay", [](S s, A a, int) { return int_field(a, s.run.orbit_delay, CHANGE_NONE); }, 0},
    {"threads", [](S s, A a, int) { return int_field_in(a, 1, 256, s.run.threads, CHANGE_NONE); },
     0},
    {"showdot", kw_showdot, 0},
    {"showorbit", [](S s, A a, int) { return yes_no(a, s.run.show_orbit, CHANGE_NONE); }, 0},
    {"decomp",
     [](S s, A a, int) {
       // The first item is required and the second is optional. Both must be integers before
       // anything is stored.
       if (a.item_count == 0 || a.item_count > 2 || !all_integers(a)) return KEYWORD_BAD;
       s.desc.decomp[0] = a.ints[0];
       // Without a second item this is reset to 0, while the bailout below is left alone.
       s.desc.decomp[1] = a.item_count > 1 ? a.ints[1] : int16_t{0};
       // The second item is also the bailout. It is taken from the long items here, so a value too
       // large for the 16-bit decomp field reaches the bailout whole. "4/100" sets decomp to 4 and
       // 100, and the bailout to 100.
       if (a.item_count > 1) s.desc.bailout = a.longs[1];
       return CHANGE_RECALC;
     },
     0},
    {"distest",
     [](S s, A a, int) {
       if (a.item_count == 0 || a.item_count > 4 || !all_integers(a)) return KEYWORD_BAD;
       ImageDescription& d = s.desc;
       // The first item is read as a long, since the distance setting may go beyond 16 bits.
       d.dist_est = a.longs[0];
       // Omitting the width does not keep the earlier one; it goes back to 71.
       d.dist_est_width = a.item_count > 1 ? a.ints[1] : int16_t{71};
       // The resolution counts only as a pair of positive numbers. "1/71/640" and "1/71/640/0"
       // both leave pseudo_x and pseudo_y at 0, whereas "1/71/640/480" sets both.
       const bool resolution = a.item_count > 3 && a.ints[2] > 0 && a.ints[3] > 0;
       d.pseudo_x = resolution ? a.ints[2] : int16_t{0};
       d.pseudo_y = resolution ? a.ints[3] : int16_t{0};
       return CHANGE_RECALC;
     },
     0},
    {"formulafile",
     [](S s, A a, int mode) {
       int result = 0;
       // Accepting a file name asks for recalculation, because the image may depend on the formula
       // found in it.
       return merged_file(s, a, mode, s.desc.formula_file, result) ? CHANGE_RECALC : KEYWORD_BAD;
     },
     KW_KEEPS_CASE},
    {"formulaname",
     [](S s, A a, int) { return entry_name_keyword(a, s.desc.formula_name, CHANGE_RECALC); }, 0},
    {"lfile",
     [](S s, A a, int mode) {
       int result = 0;
       return merged_file(s, a, mode, s.desc.lsys_file, result) ? CHANGE_RECALC : KEYWORD_BAD;
     },
     KW_KEEPS_CASE},
    {"lname", [](S s, A a, int) { return entry_name_keyword(a, s.desc.lsys_name, CHANGE_RECALC); },
     0},
    {"ifsfile",
     [](S s, A a, int mode) {
       int result = 0;
       if (!merged_file(s, a, mode, s.desc.ifs_file, result)) return KEYWORD_BAD;
       // The IFS data is dropped only when merged_file reports 0 in result; any other outcome
       // leaves it loaded.
       if (result == 0) free_ifs(s);
       return CHANGE_RECALC;
     },
     KW_KEEPS_CASE},
    {"ifs",
     [](S s, A a, int) {
       const int code = entry_name_keyword(a, s.desc.ifs_name, CHANGE_RECALC);
       // A refused name gives a negative code and keeps the IFS data. Only after a name has been
       // stored is the data dropped, so that it cannot be used under the new name.
       if (code >= 0) free_ifs(s);
       return code;
     },
     0},
    {"ifs3d",
     [](S s, A a, int) {
       // This writes the same field as "ifs", so of the two keywords the later one counts. The
       // handlers do the same work and should be changed together.
       const int code = entry_name_keyword(a, s.desc.ifs_name, CHANGE_RECALC);
       if (code >= 0) free_ifs(s);
       return code;
     },
     0},
    {"parmfile",
     [](S s, A a, int mode) {
       int result = 0;
       return merged_file(s, a, mode, s.files.parameter_file, result) ? CHANGE_RECALC
                                                                       : KEYWORD_BAD;
     },
     KW_KEEPS_CASE},

    // Display output, 3D and printing.
    {"tplus", [](S s, A a, int) { return yes_no(a, s.adapter.tplus, CHANGE_NONE); }, 0},
    {"noninterlaced",
     [](S s, A a, int) { return yes_no(a, s.adapter.non_interlaced, CHANGE_NONE); }, 0},
    {"maxcolorres",
     [](S s, A a, int) {
       const int16_t n = a.number();
       if (n != 1 && n != 4 && n != 8 && n != 16 && n != 24) return KEYWORD_BAD;
       s.run.max_color_res = n;
       return CHANGE_NONE;
     },
     0},
    {"pixelzoom",
     [](S s, A a, int) {
       if (a.number() == NOT_A_NUMBER) return KEYWORD_BAD;
       // A number of 5 or more is accepted but leaves the zoom as it was, so the caller sees no
       // error.
       if (a.number() < 5) s.adapter.pixel_zoom = a.number();
       return CHANGE_NONE;
     },
     0},
    {"warn",
     [](S s, A a, int) {
       if (a.yes_no_value() < 0) return KEYWORD_BAD;
       // This is the reverse of "overwrite" and writes the same field: "warn=yes" stores 0 and
       // "warn=no" stores 1. When both keywords are given, the later one decides. The negative
       // check above is needed because the exclusive or would turn -1 into -2 and the cast would
       // keep it.
       s.run.overwrite = static_cast<uint8_t>(a.yes_no_value() ^ 1);
       return CHANGE_NONE;
     },
     0},
    {"overwrite", [](S s, A a, int) { return yes_no(a, s.run.overwrite, CHANGE_NONE); }, 0},
    {"gif87a", [](S s, A a, int) { return yes_no(a, s.run.gif87a, CHANGE_NONE); }, 0},
    {"dither", [](S s, A a, int) { return yes_no(a, s.run.dither, CHANGE_NONE); }, 0},
    {"savetime", [](S s, A a, int) { return int_field(a, s.run.save_time, CHANGE_NONE); }, 0},
    {"autokey",
     [](S s, A a, int) {
       static constexpr const char* MODES[] = {"play", "record"};
       const int m = name_choice(a, MODES);
       if (m < 0) return KEYWORD_BAD;
       // Moved up by one: "play" is 1 and "record" is 2, so 0 is never stored from here.
       s.key_script.mode = static_cast<int16_t>(m + 1);
       return CHANGE_NONE;
     },
     0},
    {"autokeyname",
     [](S s, A a, int mode) {
       int result = 0;
       return merged_file(s, a, mode, s.key_script.key_file, result) ? CHANGE_NONE
                                                                         : KEYWORD_BAD;
     },
     KW_KEEPS_CASE},
    {"stereo",
     [](S s, A a, int) { return int_field_in(a, 0, 4, s.three_d.glasses_type, CHANGE_SETUP); },
     0},
    {"rotation",
     [](S s, A a, int) {
       if (!integers_exactly(a, 3)) return KEYWORD_BAD;
       // These three fields are shared with the sphere: longitude writes x_rot and y_rot, and
       // latitude writes z_rot. The keywords overwrite one another, so the last one given wins.
       s.three_d.x_rot = a.ints[0];
       s.three_d.y_rot = a.ints[1];
       s.three_d.z_rot = a.ints[2];
       return CHANGE_SETUP;
     },
     0},
    {"perspective",
     [](S s, A a, int) { return int_field(a, s.three_d.viewer_distance, CHANGE_SETUP); }, 0},
    {"xyshift",
     [](S s, A a, int) {
       return int_pair(a, s.three_d.x_shift, s.three_d.y_shift, CHANGE_SETUP);
     },
     0},
    {"interocular",
     [](S s, A a, int) { return int_field(a, s.three_d.eye_separation, CHANGE_SETUP); }, 0},
    {"converge", [](S s, A a, int) { return int_field(a, s.three_d.x_trans, CHANGE_SETUP); }, 0},
    {"crop",
     [](S s, A a, int) {
       if (!integers_exactly(a, 4)) return KEYWORD_BAD;
       // All four numbers are tested before any is stored, so one outside 0 to 100 leaves the
       // earlier crop complete.
       for (int i = 0; i < 4; ++i)
         if (a.ints[i] < 0 || a.ints[i] > 100) return KEYWORD_BAD;
       ThreeDSettings& t = s.three_d;
       t.red_crop_left = a.ints[0];
       t.red_crop_right = a.ints[1];
       t.blue_crop_left = a.ints[2];
       t.blue_crop_right = a.ints[3];
       return CHANGE_SETUP;
     },
     0},
    {"bright",
     [](S s, A a, int) {
       return int_pair(a, s.three_d.red_bright, s.three_d.blue_bright, CHANGE_SETUP);
     },
     0},
    {"xyadjust",
     [](S s, A a, int) {
       return int_pair(a, s.three_d.x_adjust, s.three_d.y_adjust, CHANGE_SETUP);
     },
     0},
    {"3d", kw_3d, 0},
    {"sphere", [](S s, A a, int) { return yes_no(a, s.three_d.sphere, CHANGE_3D); }, 0},
    {"scalexyz",
     [](S s, A a, int) {
       // The first two items are required. The third is optional and is not a scale field of its
       // own.
       if ((a.item_count != 2 && a.item_count != 3) || !all_integers(a)) return KEYWORD_BAD;
       s.three_d.x_scale = a.ints[0];
       s.three_d.y_scale = a.ints[1];
       // The third item sets the same field as the keyword "roughness". When it is missing, the
       // roughness stays as it was.
       if (a.item_count == 3) s.three_d.roughness = a.ints[2];
       return CHANGE_3D;
     },
     0},
    {"roughness", [](S s, A a, int) { return int_field(a, s.three_d.roughness, CHANGE_3D); }, 0},
    {"waterline",
     [](S s, A a, int) { return int_field_in(a, 0, INT16_MAX, s.three_d.water_line, CHANGE_3D); },
     0},
    {"filltype",
     [](S s, A a, int) { return int_field_in(a, -1, 6, s.three_d.fill_type, CHANGE_3D); }, 0},
    {"lightsource",
     [](S s, A a, int) {
       if (!integers_exactly(a, 3)) return KEYWORD_BAD;
       for (int i = 0; i < 3; ++i) s.three_d.light_source[i] = a.ints[i];
       return CHANGE_3D;
     },
     0},
    {"smoothing",
     [](S s, A a, int) { return int_field_in(a, 0, INT16_MAX, s.three_d.light_avg, CHANGE_3D); },
     0},
    {"latitude",
     [](S s, A a, int) {
       // A sphere has no fields of its own for its latitudes: the start goes to z_rot and the stop
       // to x_scale. A later "rotation" or "scalexyz" therefore overwrites them, and the reverse
       // is true too.
       return int_pair(a, s.three_d.z_rot, s.three_d.x_scale, CHANGE_3D);
     },
     0},
    {"longitude",
     [](S s, A a, int) {
       // The start and stop longitudes share x_rot and y_rot with "rotation". Likewise the radius
       // below uses y_scale.
       return int_pair(a, s.three_d.x_rot, s.three_d.y_rot, CHANGE_3D);
     },
     0},
    {"radius",
     [](S s, A a, int) { return int_field_in(a, 0, INT16_MAX, s.three_d.y_scale, CHANGE_3D); },
     0},
    {"transparent",
     [](S s, A a, int) {
       if ((a.item_count != 1 && a.item_count != 2) || !all_integers(a)) return KEYWORD_BAD;
       s.three_d.transparent[0] = a.ints[0];
       // A single number makes a range of one colour: "5" stores 5 and 5. The upper end is written
       // in either case, so none is left from an earlier range.
       s.three_d.transparent[1] = a.item_count == 2 ? a.ints[1] : a.ints[0];
       return CHANGE_3D;
     },
     0},
    {"preview", [](S s, A a, int) { return yes_no(a, s.three_d.preview, CHANGE_3D); }, 0},
    {"showbox", [](S s, A a, int) { return yes_no(a, s.three_d.show_box, CHANGE_3D); }, 0},
    {"coarse",
     [](S s, A a, int) { return int_field_in(a, 3, 2000, s.three_d.preview_factor, CHANGE_3D); },
     0},
    {"randomize",
     [](S s, A a, int) { return int_field_in(a, 0, 7, s.three_d.randomize, CHANGE_3D); }, 0},
    {"ambient",
     [](S s, A a, int) { return int_field_in(a, 0, 100, s.three_d.ambient, CHANGE_3D); }, 0},
    {"haze", [](S s, A a, int) { return int_field_in(a, 0, 100, s.three_d.haze, CHANGE_3D); }, 0},
    {"fullcolor", [](S s, A a, int) { return yes_no(a, s.three_d.full_color, CHANGE_3D); }, 0},
    {"truecolor", [](S s, A a, int) { return yes_no(a, s.run.true_color, CHANGE_3D); }, 0},
    {"usegrayscale", [](S s, A a, int) { return yes_no(a, s.three_d.use_grayscale, CHANGE_3D); },
     0},
    {"monitorwidth",
     [](S s, A a, int) {
       if (a.item_count != 1 || !all_numbers(a)) return KEYWORD_BAD;
       s.three_d.monitor_width = static_cast<float>(a.floats[0]);
       return CHANGE_3D;
     },
     0},
    {"targa_overlay", [](S s, A a, int) { return yes_no(a, s.three_d.targa_overlay, CHANGE_3D); },
     0},
    {"background",
     [](S s, A a, int) {
       if (!integers_exactly(a, 3)) return KEYWORD_BAD;
       // The first loop checks and the second stores. Joining them would leave a half-changed
       // colour when, say, the third number is bad. The check also means that the cast to 8 bits
       // loses nothing.
       for (int i = 0; i < 3; ++i)
         if (a.ints[i] < 0 || a.ints[i] > 255) return KEYWORD_BAD;
       for (int i = 0; i < 3; ++i) s.three_d.background[i] = static_cast<uint8_t>(a.ints[i]);
       return CHANGE_3D;
     },
     0},
    {"lightname",
     [](S s, A a, int mode) {
       // Overlong names are refused before the directory is looked up on disk.
       if (a.value.size() > 79) return KEYWORD_BAD;
       const std::string dir(directory_part(a.value));
       // Only the directory must exist, since the file named here is one to be written. A bare
       // file name has no directory part and skips the check.
       if (!dir.empty() && !directory_exists(dir)) {
         report_start_problem(s, a.keyword, a.value, mode);
         // The problem has been reported just above, so the result is KEYWORD_FAILED and not
         // KEYWORD_BAD.
         return KEYWORD_FAILED;
       }
       // The checks above run in every mode, but the name is stored only in the first pass or from
       // an entry. In other modes a good name is accepted without effect.
       if (first_pass_or_entry(s, mode)) set_text(s.three_d.light_name, a.value);
       return CHANGE_NONE;
     },
     KW_KEEPS_CASE},
    {"ray", [](S s, A a, int) { return int_field_in(a, 0, 6, s.three_d.ray, CHANGE_3D); }, 0},
    {"brief", [](S s, A a, int) { return yes_no(a, s.three_d.brief, CHANGE_3D); }, 0},
    {"release",
     [](S s, A a, int) { return int_field_in(a, 0, INT16_MAX, s.desc.image_release, CHANGE_3D); },
     0},
    {"curdir", [](S s, A a, int) { return yes_no(a, s.run.cur_dir, CHANGE_NONE); }, 0},
    {"printer", kw_printer, 0},
    {"printfile",
     [](S s, A a, int mode) {
       int result = 0;
       if (!merged_file(s, a, mode, s.print.print_name, result)) return KEYWORD_BAD;
       // Naming a print file also switches printing to it, but only when merged_file reports 0.
       // Other outcomes accept the value and leave the switch as it was.
       if (result == 0) s.print.print_to_file = 1;
       return CHANGE_NONE;
     },
     KW_KEEPS_CASE},
    {"rleps", [](S s, A a, int) { return yes_no(a, s.print.run_length_eps, CHANGE_NONE); }, 0},
    {"colorps", [](S s, A a, int) { return yes_no(a, s.print.color_ps, CHANGE_NONE); }, 0},
    {"epsf",
     [](S s, A a, int) {
       if (a.number() == NOT_A_NUMBER) return KEYWORD_BAD;
       PrintSettings& p = s.print;
       p.epsf = a.number();
       // Any number, 0 included, also turns on printing to a file and selects printer type 5, so
       // an earlier "printer" or print target is overridden.
       p.print_to_file = 1;
       p.printer_type = 5;
       // The extension changes only while the name is still the default one. A name already set by
       // "printfile" is kept, and a "printfile" that comes later replaces this one as usual.
       if (text_of(p.print_name) == "kalei001.prn") set_text(p.print_name, "kalei001.eps");
       return CHANGE_NONE;
     },
     0},
    {"title", [](S s, A a, int) { return yes_no(a, s.print.title, CHANGE_NONE); }, 0},
    {"translate",
     [](S s, A a, int) {
       const int16_t n = a.number();
       // No value is refused. One starting with y stores 1, a number beyond 1 in either direction
       // is stored as it is, and all others store 0: "4" gives 4, "-3" gives -3 and "no" gives 0.
       // The test for NOT_A_NUMBER keeps that marker from being stored as a number.
       if (a.first_character() == 'y')
         s.print.translate = 1;
       else if (n != NOT_A_NUMBER && (n > 1 || n < -1))
         s.print.translate = n;
       else
         s.print.translate = 0;
       return CHANGE_NONE;
     },
     0},
    {"plotstyle", [](S s, A a, int) { return int_field(a, s.print.halftone[2], CHANGE_NONE); },
     0},
    {"halftone",
     [](S s, A a, int) {
       // The limit of 12 items bounds the index of the loop below.
       if (a.item_count > 12 || !all_integers(a)) return KEYWORD_BAD;
       s.print.halftone_on = 1;
       // A negative item skips its place: "10/-1/20" sets places 0 and 2 and leaves place 1 alone.
       // Omitted items at the end are kept as well. Place 2 is also what "plotstyle" writes.
       for (int i = 0; i < a.item_count; ++i)
         if (a.ints[i] >= 0) s.print.halftone[i] = a.ints[i];
       return CHANGE_NONE;
     },
     0},
    {"linefeed",
     [](S s, A a, int) {
       // The stored number is the position: 0 for crlf, 1 for cr and 2 for lf.
       static constexpr const char* NAMES[] = {"crlf", "cr", "lf"};
       const int n = name_choice(a, NAMES);
       if (n < 0) return KEYWORD_BAD;
       s.print.line_feed = static_cast<int16_t>(n);
       return CHANGE_NONE;
     },
     0},
    {"comport", kw_comport, 0},
    {"sound", kw_sound, 0},
    {"hertz", [](S s, A a, int) { return int_field(a, s.sound.base_hertz, CHANGE_NONE); }, 0},
    {"volume",
     [](S s, A a, int) {
       if (a.number() == NOT_A_NUMBER) return KEYWORD_BAD;
       // Only the low six bits are kept, so numbers above 63 wrap and are not held at the maximum:
       // 70 stores 6.
       s.sound.volume = static_cast<int16_t>(a.number() & 63);
       return CHANGE_NONE;
     },
     0},
    {"attenuate",
     [](S s, A a, int) {
       // The letters stand in rising order, so n, l, m and h store 0, 1, 2 and 3.
       const int n = letter_choice(a, "nlmh");
       if (n < 0) return KEYWORD_BAD;
       s.sound.attenuate = static_cast<int16_t>(n);
       return CHANGE_NONE;
     },
     0},
    {"polyphony",
     [](S s, A a, int) {
       const int16_t n = a.number();
       if (n == NOT_A_NUMBER || n > 9) return KEYWORD_BAD;
       // The field holds the voices less one: 1 is stored as 0 and 9 as 8. Code that reads it has
       // to add the one back.
       s.sound.polyphony = static_cast<int16_t>(std::abs(n - 1));
       return CHANGE_NONE;
     },
     0},
    {"wavetype", [](S s, A a, int) { return low_nibble(a, s.sound.wave_type); }, 0},
    {"attack", [](S s, A a, int) { return low_nibble(a, s.sound.attack); }, 0},
    {"decay", [](S s, A a, int) { return low_nibble(a, s.sound.decay); }, 0},
    {"sustain", [](S s, A a, int) { return low_nibble(a, s.sound.sustain); }, 0},
    {"srelease", [](S s, A a, int) { return low_nibble(a, s.sound.release); }, 0},
    {"scalemap",
     [](S s, A a, int) {
       // Only the number of items can make this keyword fail; it also bounds the index into
       // scale_map.
       if (a.item_count > 12) return KEYWORD_BAD;
       // Items that are not integers from 1 to 12 are passed over, but they still take up their
       // place. "1/x/5" sets entries 0 and 2 and leaves entry 1 as it was.
       for (int i = 0; i < a.item_count; ++i)
         if (a.is_integer[i] && a.ints[i] >= 1 && a.ints[i] <= 12)
           s.sound.scale_map[i] = a.ints[i];
       return CHANGE_NONE;
     },
     0},
};

// This number is kept by hand, so adding or removing a keyword takes a deliberate second edit here
// before the program builds again.
inline constexpr size_t KEYWORD_COUNT = 160;
static_assert(std::size(KEYWORDS) == KEYWORD_COUNT, "a keyword row was added or lost");

// One entry of the help. Both pointers refer to string literals, which last as long as the
// program, so nothing has to be freed.
struct KeywordHelp {
  const char* name;
  const char* text;
};

// One line of help for each keyword, in the order of the table (the makedoc text).
constexpr KeywordHelp KEYWORD_HELP[] = {
    {"batch", "yes: compute one image, save it and exit without a window"},
    {"maxhistory", "the number of images the history ring keeps"},
    {"adapter", "the display adapter or chipset of the start-up (kept for old parameter files)"},
    {"afi", "yes or 8514: the 8514/A interface (kept for old parameter files)"},
    {"textsafe", "how the text screens are kept: n, y, b or s"},
    {"vesadetect", "yes or no: look for VESA modes (kept for old parameter files)"},
    {"biospalette", "yes or no: set the palette through the BIOS (kept for old parameter files)"},
    {"fpu", "387: assume that coprocessor"},
    {"exitnoask", "yes: Escape at the main menu ends the program without asking"},
    {"makedoc", "[=file]: write this keyword help to the file (default kaleidon.doc) and exit"},
    {"makepar", "=file[/entry]: write the parameter entry of the image file (or map) and exit"},
    {"reset", "[=release]: the fractal defaults again, optionally of an older release"},
    {"filename", "=file: the image to load, or =.ext the file mask of the image browser"},
    {"video", "=key: the video mode by its key (F3, SF5, ...)"},
    {"map", "=file: the palette map file"},
    {"colors", "=@file or a palette string: the colours of the image"},
    {"recordcolors", "y, c or a: how parameter files record the colours"},
    {"maxlinelength", "40 to 128: the longest line of a written parameter file"},
    {"comment", "=text/text/...: comments written with the parameter entry"},
    {"type", "=name: the fractal type"},
    {"inside", "a colour, maxiter, zmag, bof60, bof61, epscross, startrail, period, atan or fmod"},
    {"proximity", "=value: the distance of epscross and fmod colouring"},
    {"fillcolor", "=colour or normal: the fill colour of boundary tracing"},
    {"finattract", "yes or no: look for a finite attractor"},
    {"function", "=fn1/fn2/fn3/fn4: the selectable functions (sin, cos, sqr, ...)"},
    {"outside", "a colour, iter, real, imag, mult, summ or atan"},
    {"bfdigits", "0 to 2000: digits of arbitrary precision (0 chooses)"},
    {"perturbation",
     "yes or no: deep Mandelbrot, Julia and z-power views from one reference orbit (yes) or "
     "every pixel in big numbers"},
    {"maxiter", "=n: the iteration limit (at least 2)"},
    {"iterincr", "accepted and ignored (old parameter files)"},
    {"passes", "1, 2, 3, g (guessing), b (boundary tracing), t (tesseral) or d (diffusion)"},
    {"ismand", "yes or no: the Mandelbrot form of a formula"},
    {"cyclelimit", "2 to 256: the speed limit of colour cycling"},
    {"makemig", "=x/y: join the tiles kamig_XY.gif into kaleimig.gif and exit"},
    {"cyclerange", "=low/high: the colours that cycle"},
    {"ranges", "=limit/colour/...: colours by ranges of iteration counts"},
    {"savename", "=file: the name of the saved GIF, numbered on when it exists"},
    {"tweaklzw", "=n/n: adjustments of the GIF compressor"},
    {"minstack", "=n: the formula stack's reserve"},
    {"mathtolerance", "=a/b: tolerances of the precision switches"},
    {"tempdir", "=directory: where temporary files go"},
    {"workdir", "=directory: where written files go"},
    {"exitmode", "=hex: the video mode at the end (kept for old parameter files)"},
    {"textcolors", "=mono or colours: the colours of the text screens"},
    {"potential", "=max/slope/bailout[/16bit]: continuous potential colouring"},
    {"params", "=p1/p2/...: the type's parameters"},
    {"miim", "the inverse Julia method: depth or breadth, and its search options"},
    {"initorbit", "=re/im or pixel: the start of the orbit"},
    {"orbitname", "=type: the orbit type of julibrot"},
    {"3dmode", "monocular, lefteye, righteye or red-blue: the julibrot view"},
    {"julibrot3d", "=zdots/origin/depth/height/width/distance: the julibrot volume"},
    {"julibroteyes", "=distance: the julibrot eye separation"},
    {"julibrotfromto", "=mxmax/mxmin/mymax/mymin: the julibrot parameter range"},
    {"corners", "=xmin/xmax/ymin/ymax[/x3rd/y3rd]: the region of the plane"},
    {"viewwindows", "=reduction/aspect/crop/width/height: a smaller view of the image"},
    {"center-mag", "=x/y/magnification[/xmag/rotation/skew]: the region by its centre"},
    {"aspectdrift", "=fraction: how far the aspect may drift before the image is stretched"},
    {"invert", "=radius[/x/y]: inversion about a circle"},
    {"olddemmcolors", "yes or no: the distance estimator's old colouring"},
    {"askvideo", "yes or no: ask for the video mode when a file is loaded"},
    {"ramvideo", "accepted and ignored (old parameter files)"},
    {"float", "yes or no: floating point even where fixed point is possible"},
    {"fastrestore", "yes: load files without the view window"},
    {"orgfrmdir", "=directory: the directory of the formula collection"},
    {"biomorph", "=colour: biomorph colouring"},
    {"orbitsave", "yes or sound: record the orbits"},
    {"bailout", "=n: the escape radius"},
    {"bailoutest", "mod, real, imag, or, and, manh or manr: the escape test"},
    {"symmetry", "none, xaxis, yaxis, xyaxis, origin or pi: the symmetry to use"},
    {"periodicity", "no, yes, show or n: periodicity checking"},
    {"logmap", "yes, no, old or n: logarithmic colour map"},
    {"logmode", "fly or table: how the logarithmic map is made"},
    {"debugflag", "=n: test and compatibility switches"},
    {"debug", "=n: the short form of debugflag"},
    {"rseed", "=n: the seed of random numbers"},
    {"orbitdelay", "=n: the delay between orbit points"},
    {"threads", "=n: the threads computing the image (default: KALEIDON_THREADS, else every core)"},
    {"showdot", "=colour[/size]: show the pixel being computed"},
    {"showorbit", "yes or no: show the orbits while computing"},
    {"decomp", "=n[/bailout]: binary decomposition colouring"},
    {"distest", "=n[/width/xres/yres]: distance estimator"},
    {"formulafile", "=file: the formula file"},
    {"formulaname", "=name: the formula of type=formula"},
    {"lfile", "=file: the L-system file"},
    {"lname", "=name: the L-system entry"},
    {"ifsfile", "=file: the IFS file"},
    {"ifs", "=name: the IFS entry"},
    {"ifs3d", "=name: the three-dimensional IFS entry"},
    {"parmfile", "=file: the parameter file"},
    {"tplus", "yes or no: the TARGA+ adapter (kept for old parameter files)"},
    {"noninterlaced", "yes or no: non-interlaced modes (kept for old parameter files)"},
    {"maxcolorres", "1, 4, 8, 16 or 24: the colour resolution of printing"},
    {"pixelzoom", "=n: the pixel zoom of 3D output"},
    {"warn", "yes or no: keep existing files (numbering the new one on)"},
    {"overwrite", "yes or no: replace existing files"},
    {"gif87a", "yes: write plain GIF87a"},
    {"dither", "yes or no: dither loaded GIFs with fewer colours"},
    {"savetime", "=minutes: save the image every so many minutes while it is computed"},
    {"autokey", "play or record: key scripts"},
    {"autokeyname", "=file: the key script file"},
    {"stereo", "0 to 4: the kind of 3D glasses"},
    {"rotation", "=x/y/z: the 3D rotation in degrees"},
    {"perspective", "=n: the 3D viewer distance"},
    {"xyshift", "=x/y: the 3D shift"},
    {"interocular", "=n: the 3D eye separation"},
    {"converge", "=n: the 3D convergence"},
    {"crop", "=rl/rr/bl/br: the 3D crop of the red and blue images"},
    {"bright", "=red/blue: the brightness of the 3D images"},
    {"xyadjust", "=x/y: the 3D adjustment"},
    {"3d", "yes, no or overlay: 3D transform of a loaded image"},
    {"sphere", "yes or no: 3D on a sphere"},
    {"scalexyz", "=x/y[/z]: the 3D scale"},
    {"roughness", "=n: the 3D surface roughness"},
    {"waterline", "=n: the 3D water line"},
    {"filltype", "-1 to 6: the 3D fill"},
    {"lightsource", "=x/y/z: the 3D light direction"},
    {"smoothing", "=n: the 3D light smoothing"},
    {"latitude", "=start/stop: the sphere's latitudes"},
    {"longitude", "=start/stop: the sphere's longitudes"},
    {"radius", "=n: the sphere's radius"},
    {"transparent", "=low[/high]: the transparent colours of 3D"},
    {"preview", "yes or no: a 3D preview first"},
    {"showbox", "yes or no: show the box of the 3D preview"},
    {"coarse", "3 to 2000: the coarseness of the 3D preview"},
    {"randomize", "0 to 7: randomize 3D colours"},
    {"ambient", "0 to 100: the 3D ambient light"},
    {"haze", "0 to 100: the 3D haze"},
    {"fullcolor", "yes or no: full-colour 3D light output"},
    {"truecolor", "yes or no: true-colour output"},
    {"usegrayscale", "yes or no: grey 3D light output"},
    {"monitorwidth", "=n: the monitor width for stereograms"},
    {"targa_overlay", "yes or no: overlay 3D light output"},
    {"background", "=r/g/b: the 3D background colour"},
    {"lightname", "=file: the 3D light output file"},
    {"ray", "0 to 6: the ray-tracing output format"},
    {"brief", "yes or no: brief ray-tracing output"},
    {"release", "=n: the release the image imitates"},
    {"curdir", "yes or no: look in the current directory first"},
    {"printer", "=type[/resolution/port]: the printer"},
    {"printfile", "=file: print to this file"},
    {"rleps", "yes or no: run-length PostScript"},
    {"colorps", "yes or no: colour PostScript"},
    {"epsf", "=n: encapsulated PostScript"},
    {"title", "yes or no: print the title"},
    {"translate", "yes or n: printing in reverse"},
    {"plotstyle", "=n: the plotter's style"},
    {"halftone", "=values: the halftone screens of printing"},
    {"linefeed", "crlf, cr or lf: printer line ends"},
    {"comport", "=port/baud/options: the serial port of printing"},
    {"sound", "off, beep, x, y or z: sound of orbits"},
    {"hertz", "=n: the base frequency of sound"},
    {"volume", "0 to 63: the sound volume"},
    {"attenuate", "n, l, m or h: sound attenuation"},
    {"polyphony", "1 to 9: voices of sound"},
    {"wavetype", "=n: the FM wave type"},
    {"attack", "=n: the FM attack"},
    {"decay", "=n: the FM decay"},
    {"sustain", "=n: the FM sustain"},
    {"srelease", "=n: the FM release"},
    {"scalemap", "=n/n/...: the musical scale of sound"},
};

// Runs at compile time. It compares the lengths first, so the loop's index is valid in both
// tables, then the names place by place. Going through string_view makes this a comparison of the
// characters and not of pointers.
constexpr bool help_follows_the_table() {
  if (std::size(KEYWORD_HELP) != std::size(KEYWORDS)) return false;
  for (size_t i = 0; i < std::size(KEYWORDS); ++i)
    if (std::string_view(KEYWORD_HELP[i].name) != KEYWORDS[i].name) return false;
  return true;
}
// Moving, renaming or adding a row in only one of the tables stops the build here, so the written
// help can neither miss a keyword nor describe one that does not exist.
static_assert(help_follows_the_table(), "each keyword row has its line of help, in order");

}  // namespace

// Builds the whole help as one string: a fixed introduction, then one line per keyword in table
// order. It reads no settings, so the result is the same at any time.
std::string keyword_help_text() {
  std::string text =
      "Kaleidon keywords\n"
      "\n"
      "Give them as keyword=value on the command line, in kltools.ini, in a command file\n"
      "(@file) or in a parameter entry (@file/entry). Values are split into items at '/'.\n"
      "\n";
  for (const KeywordHelp& row : KEYWORD_HELP) {
    std::string name = row.name;
    // Names are padded to 16 characters so that the texts line up: "map" gets 13 spaces. The test
    // matters because resize would cut a longer name short.
    if (name.size() < 16) name.resize(16, ' ');
    text += name + row.text + "\n";
  }
  return text;
}

// Searches the rows from the top and compares whole names, case included, so "debug" cannot be
// taken for "debugflag". An unknown keyword gives nullptr, which the caller must test for. The
// pointer leads into the constant table, so it stays valid for the whole run and must not be
// freed.
const KeywordRow* find_keyword(std::string_view keyword) {
  for (const KeywordRow& row : KEYWORDS)
    if (keyword == row.name) return &row;
  return nullptr;
}

}  // namespace kal
