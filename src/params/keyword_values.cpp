// Keyword handlers whose values have a form of their own: end-of-run keywords, names, palette
// strings, ranges, corners and views, text colours, printer, serial port and sound.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "bignum/arb_precision.h"
#include "core/messages.h"
#include "core/scan_state.h"
#include "params/keyword_handlers.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "types/fractal_types.h"
#include "video/video_table.h"

namespace kal {

// ---------------------------------------------------------------------------------------------
// Shared checks

int yes_no(const ParsedArgument& a, uint8_t& field, int code) {
  int v = a.yes_no_value();
  // A negative result means the text is neither a yes nor a no. The field is written only after
  // this test, so a refused value leaves the setting as it was.
  if (v < 0) return KEYWORD_BAD;
  field = static_cast<uint8_t>(v);
  return code;
}

// An empty list passes, since 0 equals 0. A handler that needs at least one item must test
// item_count itself, as kw_ranges does for its last check.
bool all_integers(const ParsedArgument& a) {
  return a.integer_count == a.item_count;
}

bool all_numbers(const ParsedArgument& a) {
  return a.number_count == a.item_count;
}

bool number_in(const ParsedArgument& a, int lo, int hi) {
  int16_t n = a.number();
  // NOT_A_NUMBER is itself an int16_t value, so it is tested apart from the range; otherwise
  // bounds wide enough to include it would let a non-number through.
  return n != NOT_A_NUMBER && n >= lo && n <= hi;
}

bool integers_exactly(const ParsedArgument& a, int n) {
  return a.item_count == n && a.integer_count == n;
}

bool merged_file(Settings& s, const ParsedArgument& a, int mode, FileName& target, int& result,
                 size_t max_chars) {
  // The return value speaks only of the length. A merge that failed still returns true with a
  // negative result, so callers must look at result before they mark the name as given.
  if (a.value.size() > max_chars) return false;
  result = merge_path(target, a.value);
  if (result < 0) report_start_problem(s, a.keyword, a.value, mode);
  return true;
}

int directory_keyword(Settings& s, const ParsedArgument& a, int mode, FileName& target) {
  // The limit applies to the text as typed. The '/' added below can bring the stored name to 80
  // characters, and set_text has the last word on whether that fits.
  if (a.value.size() > 79) return KEYWORD_BAD;
  if (a.value.empty() || !directory_exists(a.value)) {
    // A missing directory is reported but is not a bad keyword: the target keeps its old value and
    // the caller goes on as after a success.
    report_start_problem(s, a.keyword, a.value, mode);
    return CHANGE_NONE;
  }
  std::string dir = a.value;
  if (dir.back() != '/') dir += '/';
  if (!set_text(target, dir)) report_start_problem(s, a.keyword, a.value, mode);
  return CHANGE_NONE;
}

int entry_name_keyword(const ParsedArgument& a, EntryName& target, int code) {
  // The length limit is the capacity of EntryName, which set_text enforces by returning false.
  if (!set_text(target, a.value)) return KEYWORD_BAD;
  return code;
}

namespace {

// The value of a number item: its double, or for a long decimal the nearest double of its text.
long double number_value(const ParsedArgument& a, int i) {
  // FLT_MAX in floats marks an item whose stored double can't be relied on, so the value is read
  // again from the text. Code that needs the exact value of an item should come through here
  // rather than use floats directly.
  if (a.floats[i] == FLT_MAX) return std::strtold(a.items[i].c_str(), nullptr);
  return a.floats[i];
}

// Significant digits of a decimal text: the mantissa's digits after its leading zeros.
int significant_digits(std::string_view text) {
  // Signs and the point are skipped and the exponent ends the count, but trailing zeros do count:
  // "-0.00120e5" gives 3, for the digits 1, 2 and 0. A text of zeros gives 0.
  int digits = 0;
  bool leading = true;
  for (char c : text) {
    if (c == 'e' || c == 'E') break;
    if (c < '0' || c > '9') continue;
    if (leading && c == '0') continue;
    leading = false;
    ++digits;
  }
  return digits;
}

std::string file_stem(std::string_view path) {
  std::string_view name = name_part(path);
  // Only the last extension goes, so "a.b.gif" becomes "a.b". A dot in first place is part of the
  // name, which keeps ".gif" from becoming an empty stem.
  size_t dot = name.rfind('.');
  if (dot != std::string_view::npos && dot > 0) name = name.substr(0, dot);
  return std::string(name);
}

// Given values need more digits than a double holds: switch arbitrary precision on with
// enough digits and convert the parameters and the values from their full texts.
void request_precision(Settings& s, int digits, const ParsedArgument& a, bool center_mag) {
  ImageDescription& d = s.desc;
  // The request is capped at ARB_MAX_DIGITS, and bf_digits is only ever raised here, so an earlier
  // demand for more digits survives a shorter value.
  digits = std::min(digits, ARB_MAX_DIGITS);
  if (s.desc.bf_digits < digits) s.desc.bf_digits = static_cast<int16_t>(digits);
  // The texts are copied into the settings because the doubles have already lost the extra digits.
  // Callers must have set the double corners first, since the view below may be built from them.
  s.state.precision_texts.assign(a.items.begin(), a.items.end());
  // The doubles (just set from the values) give the parameters and a first view.
  if (d.arb_precision == 0 || !arb_view_valid(d.arb_view) || arb_lengths(d).decimals < digits)
    arb_view_from_doubles(d, digits);
  const std::vector<std::string>& texts = s.state.precision_texts;
  // Centre and magnification texts are not corners, so they take their own conversion and skip the
  // second pass below.
  if (center_mag) {
    arb_center_mag_to_corners(s, texts);
    return;
  }
  if (!arb_corners_from_text(d, texts)) return;
  // The digits needed depend on the corners themselves, which are known only after a first
  // conversion. If that shows too few decimals, the precision is raised and the same texts are
  // converted again, because the first result was already rounded to the shorter length.
  const int needed = digits_needed_bf(d, 0, 0, 0);
  if (needed > arb_lengths(d).decimals) {
    set_arb_precision_digits(d, std::min(needed, ARB_MAX_DIGITS));
    arb_corners_from_text(d, texts);
  }
}

bool precision_wanted(const RunSettings& run, int digits) {
  // Debug value 3400 vetoes and 3200 forces, whatever the digits. Otherwise 17 digits turn
  // precision on and 16 do not.
  const int16_t debug = run.debug_flag;
  return (digits > 16 || debug == 3200) && debug != 3400;
}

// A palette-string character as a 6-bit value, -1 when it is not one.
int palette_digit(char c) {
  // The three character ranges join without a gap: '0' to '9' give 0 to 9, 'A' to 'Z' give 10 to
  // 35, and '_' to 'z' give 36 to 63. So '_' is 36, 'a' is 38 and 'z' is 63.
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  if (c >= '_' && c <= 'z') return c - '_' + 36;
  return -1;
}

bool map_file_present(const std::string& name) {
  if (file_exists(name)) return true;
  // A name that carries a directory is meant literally, so the search path is tried only for bare
  // names.
  if (name.find('/') != std::string::npos) return false;
  for (const std::string& dir : path_directories())
    if (file_exists(join_path(dir, name))) return true;
  return false;
}

int parse_hex(std::string_view text, size_t max_digits) {
  // The digit limit also keeps v from overflowing. Callers pass a small one, such as 2, which
  // bounds the result to 0 to 255 and leaves -1 free as the error value.
  if (text.empty() || text.size() > max_digits) return -1;
  int v = 0;
  for (char c : text) {
    int d = (c >= '0' && c <= '9')   ? c - '0'
            : (c >= 'a' && c <= 'f') ? c - 'a' + 10
            : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                     : -1;
    if (d < 0) return -1;
    v = v * 16 + d;
  }
  return v;
}

// Splits a file[/entry] value: at its last '/' unless there is none or the part before it is
// an existing directory (then the whole value is the file).
void split_file_entry(std::string_view value, std::string& file, std::string& entry) {
  // With "pars/new", a directory "pars" makes the whole text the file and leaves the entry empty;
  // without such a directory the file is "pars" and the entry "new". Callers must therefore handle
  // an empty entry.
  size_t slash = value.rfind('/');
  if (slash == std::string_view::npos || directory_exists(std::string(value.substr(0, slash)))) {
    file = std::string(value);
    entry.clear();
    return;
  }
  file = std::string(value.substr(0, slash));
  entry = std::string(value.substr(slash + 1));
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Start-up-only keywords

int kw_adapter(Settings& s, const ParsedArgument& a, int) {
  // The order is the numbering: the stored chipset is the index plus 1, so "aheada" is 1 and "ati"
  // is 2. Inserting a name in the middle would renumber those after it.
  static constexpr const char* CHIPSETS[] = {"aheada", "ati",  "chi",    "eve",    "gen",    "ncr",
                                             "oak",    "par",  "tri",    "tseng3", "tseng4", "vid",
                                             "aheadb", "vesa", "cirrus", "t8900",  "compaq", "xga"};
  static_assert(std::size(CHIPSETS) == 18, "chipsets are numbered 1 to 18");
  for (size_t i = 0; i < std::size(CHIPSETS); ++i) {
    // Only the beginning of the value is compared, so extra characters after a chipset name are
    // accepted. Chipsets are tried before the classes and set the VGA class themselves; the class
    // names below must match in full.
    if (a.value.compare(0, std::strlen(CHIPSETS[i]), CHIPSETS[i]) == 0) {
      s.adapter.chipset = static_cast<int16_t>(i + 1);
      s.adapter.chipset_forced = 1;
      s.adapter.adapter_class = ADAPTER_VGA;
      return CHANGE_SETUP;
    }
  }
  struct Class {
    const char* name;
    AdapterClass adapter;
    uint8_t mono;
  };
  static constexpr Class CLASSES[] = {{"egamono", ADAPTER_EGA, 1}, {"hgc", ADAPTER_HERCULES, 1},
                                      {"ega", ADAPTER_EGA, 0},     {"cga", ADAPTER_CGA, 0},
                                      {"mcga", ADAPTER_MCGA, 0},   {"vga", ADAPTER_VGA, 0}};
  for (const Class& c : CLASSES) {
    if (a.value == c.name) {
      s.adapter.adapter_class = c.adapter;
      s.adapter.monochrome = c.mono;
      return CHANGE_SETUP;
    }
  }
  return KEYWORD_BAD;
}

namespace {

// The file of an end keyword must go to a directory that exists.
bool directory_of_file_exists(Settings& s, const ParsedArgument& a, std::string_view file,
                              int mode) {
  const std::string dir(directory_part(file));
  // A file without a directory part needs no check.
  if (dir.empty() || directory_exists(dir)) return true;
  report_start_problem(s, a.keyword, file, mode);
  return false;
}

}  // namespace

int kw_makedoc(Settings& s, const ParsedArgument& a, int mode) {
  // The directory is checked now, before any work is done, so a wrong path stops the run at once
  // instead of when the file is to be written.
  if (!directory_of_file_exists(s, a, a.value, mode)) return KEYWORD_FAILED;
  EndRequest end;
  end.action = EndAction::MAKEDOC;
  if (!set_text(end.file, a.value.empty() ? std::string_view("kaleidon.doc") : a.value))
    return KEYWORD_BAD;
  // The three end keywords share this one request, so the last accepted one replaces the others.
  // It is filled in a local first, which keeps a refused value from disturbing an earlier request.
  s.state.end = end;
  return CHANGE_NONE;
}

int kw_makepar(Settings& s, const ParsedArgument& a, int mode) {
  if (a.value.empty()) return KEYWORD_BAD;
  std::string file, entry;
  split_file_entry(a.value, file, entry);
  if (!directory_of_file_exists(s, a, file, mode)) return KEYWORD_FAILED;
  if (!has_extension(file)) file += ".par";
  const std::string_view image = text_of(s.files.image_to_load);
  // A stored name of "./" does not count as an image, even with image_given set.
  const bool have_image = s.files.image_given != 0 && image != "./";
  // Without an entry name, the stem of the image is used, then that of the colour map. Both are
  // read as they stand now, so the keywords that set them must come before this one.
  if (entry.empty()) {
    if (have_image)
      entry = file_stem(image);
    else if (s.palette.map_given != 0 && !text_of(s.palette.map_name).empty())
      entry = file_stem(text_of(s.palette.map_name));
    else
      return KEYWORD_BAD;
  }
  // Longer names are cut rather than refused, so that a long image name can still serve as an
  // entry name.
  if (entry.size() > ENTRY_NAME_CHARS) entry.resize(ENTRY_NAME_CHARS);
  EndRequest end;
  end.action = EndAction::MAKEPAR;
  if (!set_text(end.file, file) || !set_text(end.entry, entry)) return KEYWORD_BAD;
  s.state.end = end;
  return CHANGE_NONE;
}

int kw_makemig(Settings& s, const ParsedArgument& a, int) {
  // The first two items must be integers. Further items are ignored, not refused.
  if (a.item_count < 2 || !a.is_integer[0] || !a.is_integer[1]) return KEYWORD_BAD;
  EndRequest end;
  end.action = EndAction::MAKEMIG;
  end.x = a.ints[0];
  end.y = a.ints[1];
  s.state.end = end;
  return CHANGE_NONE;
}

// ---------------------------------------------------------------------------------------------
// Image and fractal keywords

int kw_reset(Settings& s, const ParsedArgument& a, int) {
  int16_t release = 0;
  if (a.item_count > 0) {
    if (a.number() == NOT_A_NUMBER || a.number() < 0) return KEYWORD_BAD;
    release = a.number();
  }
  // The value is checked before this call, so a bad one leaves the settings untouched. The release
  // is stored after it, so that the defaults can't overwrite it.
  set_fractal_defaults(s);
  s.desc.image_release = release == 0 ? 1730 : release;
  return CHANGE_RESET;
}

int kw_filename(Settings& s, const ParsedArgument& a, int mode) {
  const std::string& v = a.value;
  // An extension such as ".gif" is the browser's mask; ".", ".." and "./x" are paths.
  if (v.size() >= 2 && v.size() <= 4 && v[0] == '.' && v[1] != '/' && v[1] != '.') {
    // The mask gets a leading star, so ".gif" is stored as "*.gif", and no image is named.
    set_text(s.browser.file_mask, "*" + v);
    return CHANGE_NONE;
  }
  // Inside a parameter entry a file name is accepted only with 3D display already on, so the 3d
  // keyword must come before this one there.
  if (mode == PARSE_ENTRY && s.three_d.display_3d == 0) return KEYWORD_BAD;
  int result = 0;
  if (!merged_file(s, a, mode, s.files.image_to_load, result)) return KEYWORD_BAD;
  // Only a merge result of 0 counts as an image given; with another result the flag and the
  // browser's name stay as they were.
  if (result == 0) {
    s.files.image_given = 1;
    set_text(s.browser.browse_name, name_part(text_of(s.files.image_to_load)));
  }
  return CHANGE_SETUP;
}

int kw_video(Settings& s, const ParsedArgument& a, int) {
  const int key = key_code_of_name(a.value);
  if (key == 0) return KEYWORD_BAD;
  int mode = -1;
  // The lookup is optional. Without it the mode is stored as -1 and the key alone records the
  // choice; with it, a key that has no mode is refused before anything is stored.
  if (const auto lookup = s.services.video_mode_of_key) {
    mode = lookup(key);
    if (mode < 0) return KEYWORD_BAD;
  }
  s.run.initial_mode_key = static_cast<uint16_t>(key);
  s.run.initial_mode = static_cast<int16_t>(mode);
  return CHANGE_SETUP;
}

int kw_map(Settings& s, const ParsedArgument& a, int mode) {
  int result = 0;
  if (!merged_file(s, a, mode, s.palette.map_name, result)) return KEYWORD_BAD;
  if (result == 0) s.palette.map_given = 1;
  return CHANGE_NONE;
}

int kw_colors(Settings& s, const ParsedArgument& a, int) {
  const std::string& v = a.value;
  if (v.empty()) return KEYWORD_BAD;
  if (v[0] == '@') {
    // The name is merged into a copy, so a file that is missing or fails to load leaves the
    // current map name in place.
    FileName name = s.palette.map_name;
    if (merge_path(name, std::string_view(v).substr(1)) != 0) return KEYWORD_BAD;
    const std::string path(text_of(name));
    // In 3D the file is only recorded as the map, after a check that it exists; the palette itself
    // is not changed here.
    if (s.three_d.display_3d != 0) {
      if (!map_file_present(path)) return KEYWORD_BAD;
      s.palette.map_name = name;
      s.palette.map_given = 1;
      return CHANGE_NONE;
    }
    if (const auto load = s.services.load_map_file) {
      // The loader works on a copy, because a failure part of the way through would otherwise
      // leave a half-replaced palette. Without a loader, the file's presence is checked and
      // preloaded is not set.
      Palette loaded = s.palette.palette;
      if (load(path.c_str(), loaded) != 0) return KEYWORD_BAD;
      s.palette.palette = loaded;
      s.palette.preloaded = 1;
    } else if (!map_file_present(path)) {
      return KEYWORD_BAD;
    }
    s.palette.map_name = name;
    s.palette.source = PALETTE_MAP;
    return CHANGE_NONE;
  }

  // Colours of three characters each; "<n>" between two colours interpolates n entries.
  Palette pal{};
  // count is the number of entries finished, and smooth the length of a gap still waiting for its
  // end colour. after_smooth refuses two gaps in a row, and a gap at the end of the string.
  int count = 0, smooth = 0;
  bool after_smooth = false;
  for (size_t i = 0; i < v.size();) {
    if (v[i] == '<') {
      if (count == 0 || after_smooth) return KEYWORD_BAD;
      size_t close = v.find('>', i);
      if (close == std::string::npos) return KEYWORD_BAD;
      int32_t n = 0;
      if (!read_integer_item(std::string_view(v).substr(i + 1, close - i - 1), n) || n < 2 ||
          n > 256)
        return KEYWORD_BAD;
      smooth = n;
      after_smooth = true;
      i = close + 1;
      continue;
    }
    if (i + 3 > v.size()) return KEYWORD_BAD;
    int rgb[3];
    for (int c = 0; c < 3; ++c) {
      rgb[c] = palette_digit(v[i + c]);
      if (rgb[c] < 0) return KEYWORD_BAD;
    }
    i += 3;
    // The end colour goes to entry count + smooth, which must be at most 255. This is the real
    // bound on a gap: after one colour, 254 is the longest that fits.
    if (count + smooth >= 256) return KEYWORD_BAD;
    if (smooth > 0) {
      // The gap is cut into smooth + 1 steps, with half a step added for rounding. From 0 to 12
      // with "<3>" there are 4 steps, and the entries between are (12+2)/4 = 3, (24+2)/4 = 6 and
      // (36+2)/4 = 9. count must not move until the loops end, as it locates the start colour.
      const int s = smooth + 1;
      for (int k = 1; k <= smooth; ++k)
        for (int c = 0; c < 3; ++c) {
          const int p = pal[3 * (count - 1) + c], q = rgb[c];
          pal[3 * (count + k - 1) + c] =
              static_cast<uint8_t>(p == q ? p : (q * k + p * (s - k) + s / 2) / s);
        }
      count += smooth;
      smooth = 0;
    }
    for (int c = 0; c < 3; ++c) pal[3 * count + c] = static_cast<uint8_t>(rgb[c]);
    ++count;
    after_smooth = false;
  }
  if (after_smooth) return KEYWORD_BAD;
  // Entries the string does not reach become a uniform grey, so a short string still defines the
  // whole palette.
  for (int e = count; e < 256; ++e) pal[3 * e] = pal[3 * e + 1] = pal[3 * e + 2] = 40;
  s.palette.palette = pal;
  s.palette.preloaded = 1;
  s.palette.source = PALETTE_CHANGED;
  return CHANGE_NONE;
}

int kw_comment(Settings& s, const ParsedArgument& a, int) {
  for (int i = 0; i < a.item_count && i < MAX_COMMENTS; ++i) {
    std::string_view text = a.items[i];
    // An empty item keeps the comment already in that place, so a later one can be changed alone.
    // Items beyond MAX_COMMENTS are dropped and long texts are cut.
    if (text.empty()) continue;
    if (text.size() > COMMENT_CHARS) text = text.substr(0, COMMENT_CHARS);
    set_text(s.state.comments[i], text);
  }
  return CHANGE_NONE;
}

int kw_type(Settings& s, const ParsedArgument& a, int) {
  std::string name = a.value;
  if (!name.empty() && name.back() == '*') name.pop_back();
  if (name == "ifs3d") name = "ifs";
  const int type = find_type(name);
  if (type < 0) return KEYWORD_BAD;
  // select_type works on a copy of the view, with the flags that tell which values were given by
  // keywords. What it leaves in the copy is then taken over whole, changed or not.
  SelectTarget target;
  target.corners_given = s.state.corners_given;
  target.params_given = s.state.params_given;
  ImageDescription& d = s.desc;
  target.xmin = d.xmin, target.xmax = d.xmax, target.ymin = d.ymin, target.ymax = d.ymax;
  target.x3rd = d.x3rd, target.y3rd = d.y3rd;
  std::copy(std::begin(d.params), std::end(d.params), target.params);
  select_type(type, target);
  d.fractal_type = target.fractal_type;
  d.xmin = target.xmin, d.xmax = target.xmax, d.ymin = target.ymin, d.ymax = target.ymax;
  d.x3rd = target.x3rd, d.y3rd = target.y3rd;
  std::copy(std::begin(target.params), std::end(target.params), d.params);
  // The type's own corners end a deep view; its own parameters replace the view's.
  if (d.arb_precision != 0 && !target.corners_given) {
    leave_arbitrary_precision(d);
  } else if (d.arb_precision != 0 && !target.params_given && arb_view_valid(d.arb_view)) {
    // The deep view holds its own copies of the first parameters, so they must be rewritten from
    // the new doubles or the view would go on using the old type's values.
    BigFloat v(arb_lengths(d));
    for (int i = 0; i < NUM_PARAMS && i < 10; ++i) {
      ld_to_bf(v, d.params[i]);
      set_arb_value(d, ARB_PARAM0 + i, v);
    }
  }
  return CHANGE_RECALC;
}

int kw_inside(Settings& s, const ParsedArgument& a, int) {
  struct Name {
    const char* text;
    size_t compared;  // characters compared; 0 = the whole value
    int16_t value;
  };
  static constexpr Name NAMES[] = {
      {"zmag", 0, INSIDE_ZMAG},    {"bof60", 0, INSIDE_BOF60},    {"bof61", 0, INSIDE_BOF61},
      {"eps", 3, INSIDE_EPSCROSS}, {"star", 4, INSIDE_STARTRAIL}, {"per", 3, INSIDE_PERIOD},
      {"fmo", 3, INSIDE_FMOD},     {"ata", 3, INSIDE_ATAN},       {"maxiter", 0, INSIDE_MAXITER},
  };
  const std::string_view v = a.value;
  for (const Name& n : NAMES) {
    // "per" compares three characters, so "period" matches too, while "zmag" must be the whole
    // value. Names are tried first; what matches none of them must be a number.
    const bool match = n.compared == 0 ? v == n.text : v.substr(0, n.compared) == n.text;
    if (match) {
      s.desc.inside = n.value;
      return CHANGE_RECALC;
    }
  }
  if (a.number() == NOT_A_NUMBER) return KEYWORD_BAD;
  s.desc.inside = a.number();
  return CHANGE_RECALC;
}

int kw_outside(Settings& s, const ParsedArgument& a, int) {
  static constexpr const char* NAMES[] = {"iter", "real", "imag", "mult", "summ", "atan"};
  for (size_t i = 0; i < std::size(NAMES); ++i) {
    if (a.value == NAMES[i]) {
      // The position gives the value: "iter" is -1 and "atan" is -6. That is why the numeric form
      // below starts at -6, and why either form can select the same method.
      s.desc.outside = static_cast<int16_t>(-1 - static_cast<int>(i));
      return CHANGE_RECALC;
    }
  }
  if (!number_in(a, -6, 255)) return KEYWORD_BAD;
  s.desc.outside = a.number();
  return CHANGE_RECALC;
}

int kw_function(Settings& s, const ParsedArgument& a, int) {
  if (a.item_count == 0) return KEYWORD_BAD;
  uint8_t chosen[4];
  // Starting from the current choices lets a short list change only the first functions. An
  // unknown name returns before the copy back, so a list is applied in full or not at all.
  std::copy(std::begin(s.desc.trig_index), std::end(s.desc.trig_index), chosen);
  for (int i = 0; i < a.item_count && i < 4; ++i) {
    const int f = function_index(a.items[i]);
    if (f < 0) return KEYWORD_BAD;
    chosen[i] = static_cast<uint8_t>(f);
  }
  std::copy(std::begin(chosen), std::end(chosen), s.desc.trig_index);
  s.state.functions_given = true;
  return CHANGE_RECALC;
}

int kw_passes(Settings& s, const ParsedArgument& a, int) {
  const char c = a.first_character();
  if (c == '\0' || std::string_view("123gbtsd").find(c) == std::string_view::npos)
    return KEYWORD_BAD;
  s.desc.scan_mode = c;
  if (c == 'g') {
    // A digit after 'g' sets the stop pass: "g3" gives 3, while "g" alone or "g9" gives 0. The
    // other modes leave stop_pass alone.
    const int digit = a.value.size() > 1 ? a.value[1] - '0' : 0;
    s.desc.stop_pass = static_cast<int16_t>(digit >= 0 && digit <= 6 ? digit : 0);
  }
  return CHANGE_RECALC;
}

int kw_ranges(Settings& s, const ParsedArgument& a, int) {
  if (!all_integers(a)) return KEYWORD_BAD;
  // The table is built aside and moved in at the end, so a refused list keeps the old ranges. An
  // empty list passes and clears them.
  std::vector<int16_t> table;
  try {
    int32_t previous = INT32_MIN, last_threshold = -1;
    for (int i = 0; i < a.item_count; ++i) {
      int32_t v = 0;
      read_integer_item(a.items[i], v);
      if (v < 0) {
        // A negative item is stored as the pair -1 and its absolute value, and needs a threshold
        // after it, so it can't be last: 10, -3, 20 becomes 10, -1, 3, 20. It does not take part
        // in the ascending order check.
        if (v <= -16384 || i + 1 == a.item_count) return KEYWORD_BAD;
        table.push_back(-1);
        table.push_back(static_cast<int16_t>(-v));
        continue;
      }
      if (v < previous || v > INT16_MAX) return KEYWORD_BAD;
      table.push_back(static_cast<int16_t>(v));
      previous = last_threshold = v;
    }
    // Thresholds never descend, so a last one of 0 means that there is no other value than 0 among
    // them.
    if (a.item_count > 0 && last_threshold == 0) return KEYWORD_BAD;
    s.desc.ranges = std::move(table);
  } catch (const std::bad_alloc&) {
    stop_message(0, "Insufficient memory for ranges=");
    return KEYWORD_FAILED;
  }
  return CHANGE_RECALC;
}

int kw_textcolors(Settings& s, const ParsedArgument& a, int) {
  std::array<uint8_t, TEXT_COLOR_SLOTS>& slots = s.adapter.text_colors;
  if (a.value == "mono") {
    slots.fill(7);
    // A slot holds the background in bits 4 to 6 and the foreground in the low four bits, as
    // packed below, so 112 is foreground 0 on background 7.
    for (int i : {6, 12, 13, 14, 20, 27, 28}) slots[i] = 112;
    for (int i : {0, 2, 5, 11, 16, 17, 22, 24, 25}) slots[i] = 15;
    return CHANGE_NONE;
  }
  if (a.item_count > TEXT_COLOR_SLOTS) return KEYWORD_BAD;
  std::array<uint8_t, TEXT_COLOR_SLOTS> result = slots;
  for (int i = 0; i < a.item_count; ++i) {
    if (a.items[i].empty()) continue;
    const int k = parse_hex(a.items[i], 2);
    if (k < 0) return KEYWORD_BAD;
    int fg = k & 15;
    const int bg = (k >> 4) & 7;
    // Equal colours would make the text invisible, so the foreground becomes 15, as it does for 8
    // on 0: "44" is stored as 0x4F and "08" as 0x0F. The top bit of the value is dropped.
    if (fg == bg || (bg == 0 && fg == 8)) fg = 15;
    result[i] = static_cast<uint8_t>((bg << 4) | fg);
  }
  slots = result;
  return CHANGE_NONE;
}

int kw_potential(Settings& s, const ParsedArgument& a, int) {
  if (a.item_count == 0 || a.item_count > 4) return KEYWORD_BAD;
  if (!a.is_integer[0]) return KEYWORD_BAD;
  if (a.item_count > 1 && !a.is_number[1]) return KEYWORD_BAD;
  if (a.item_count > 2 && !a.is_integer[2]) return KEYWORD_BAD;
  if (a.item_count > 3 && a.items[3] != "16bit") return KEYWORD_BAD;
  // Items left out keep their earlier values, but the 16-bit flag is cleared unless the fourth
  // item is there.
  for (int i = 0; i < a.item_count && i < 3; ++i) s.desc.pot_params[i] = a.floats[i];
  s.desc.pot_16bit = a.item_count > 3 ? 1 : 0;
  return CHANGE_RECALC;
}

int kw_params(Settings& s, const ParsedArgument& a, int) {
  if (a.item_count > NUM_PARAMS || !all_numbers(a)) return KEYWORD_BAD;
  for (int i = 0; i < NUM_PARAMS; ++i)
    s.desc.params[i] = i < a.item_count ? static_cast<double>(number_value(a, i)) : 0.0;
  s.state.params_given = true;
  // A deep view keeps parameters of its own, converted from the item texts so that digits beyond a
  // double survive. The double serves where there is no item or its text can't be converted.
  if (s.desc.arb_precision != 0 && arb_view_valid(s.desc.arb_view)) {
    BigFloat v(arb_lengths(s.desc));
    for (int i = 0; i < NUM_PARAMS && i < 10; ++i) {
      const bool text = i < a.item_count && text_to_bf(v, a.items[static_cast<size_t>(i)]);
      if (!text) ld_to_bf(v, s.desc.params[i]);
      set_arb_value(s.desc, ARB_PARAM0 + i, v);
    }
  }
  return CHANGE_RECALC;
}

int kw_miim(Settings& s, const ParsedArgument& a, int) {
  if (a.item_count < 2 || a.item_count > 6) return KEYWORD_BAD;
  const size_t method = std::string_view("bdw").find(a.first_char[0]);
  const size_t side = std::string_view("lr").find(a.first_char[1]);
  if (a.first_char[0] == '\0' || method == std::string_view::npos) return KEYWORD_BAD;
  if (a.first_char[1] == '\0' || side == std::string_view::npos) return KEYWORD_BAD;
  for (int i = 2; i < a.item_count; ++i)
    if (!a.is_number[i]) return KEYWORD_BAD;
  // The stored numbers are positions in the letter lists: b, d, w give 0, 1, 2 and l, r give 0, 1.
  // Changing the order of the letters would change their meaning.
  s.desc.miim_method = static_cast<int16_t>(method);
  s.desc.miim_side = static_cast<int16_t>(side);
  for (int i = 0; i < 4; ++i) s.desc.params[i] = i + 2 < a.item_count ? a.floats[i + 2] : 0.0;
  return CHANGE_RECALC;
}

int kw_corners(Settings& s, const ParsedArgument& a, int) {
  if (s.desc.fractal_type == TYPE_CELLULAR) return CHANGE_RECALC;
  if (a.item_count != 0 && a.item_count != 4 && a.item_count != 6) return KEYWORD_BAD;
  if (!all_numbers(a)) return KEYWORD_BAD;
  s.desc.use_center_mag = 0;
  // Without values the keyword only selects the corners form over centre and magnification; the
  // view stays as it is.
  if (a.item_count == 0) return CHANGE_NONE;
  s.state.corners_given = true;
  int digits = 0;
  for (int i = 0; i < a.item_count; ++i) digits = std::max(digits, significant_digits(a.items[i]));
  ImageDescription& d = s.desc;
  // With four values the third corner falls on xmin and ymin, which gives an upright rectangle.
  // The last two of six values replace it for a rotated or skewed view.
  d.xmin = d.x3rd = static_cast<double>(number_value(a, 0));
  d.xmax = static_cast<double>(number_value(a, 1));
  d.ymin = d.y3rd = static_cast<double>(number_value(a, 2));
  d.ymax = static_cast<double>(number_value(a, 3));
  if (a.item_count == 6) {
    d.x3rd = static_cast<double>(number_value(a, 4));
    d.y3rd = static_cast<double>(number_value(a, 5));
  }
  // This must follow the assignments above, since the first deep view is made from the doubles.
  // Values that no longer need the extra digits end a deep view left by earlier keywords.
  if (precision_wanted(s.run, digits))
    request_precision(s, digits, a, false);
  else if (d.arb_precision != 0)
    leave_arbitrary_precision(d);
  return CHANGE_RECALC;
}

// A magnification past the range of doubles (a view deeper than about 1e-308), which the
// argument reader leaves as text: its long double, or 0 when the third item is not one.
long double deep_magnification(const ParsedArgument& a) {
  if (a.item_count < 3 || a.is_number[2]) return 0;
  const std::string& text = a.items[2];
  // strtold would also accept "inf", "nan" and hexadecimal forms; the character test keeps them
  // out. A value that fits a double returns 0 as well, because only larger ones are this
  // function's concern.
  if (text.empty() || text.find_first_not_of("0123456789.eE+-") != std::string::npos) return 0;
  char* end = nullptr;
  const long double v = std::strtold(text.c_str(), &end);
  return end == text.c_str() + text.size() && std::isfinite(v) && v > DBL_MAX ? v : 0;
}

int kw_center_mag(Settings& s, const ParsedArgument& a, int) {
  if (s.desc.fractal_type == TYPE_CELLULAR) return CHANGE_RECALC;
  if ((a.item_count != 0 && a.item_count < 3) || a.item_count > 6) return KEYWORD_BAD;
  const long double deep = deep_magnification(a);
  // The one item allowed not to count as a number is the deep magnification itself, so the other
  // items must still all be numbers.
  if (!all_numbers(a) && !(deep > 0 && a.number_count == a.item_count - 1)) return KEYWORD_BAD;
  if (a.item_count == 0) {
    s.desc.use_center_mag = 1;
    return CHANGE_NONE;
  }
  const long double magnification = deep > 0 ? deep : number_value(a, 2);
  // A view of magnification zero has no finite size. The test comes before the settings are
  // changed.
  if (magnification == 0) return KEYWORD_BAD;
  s.desc.use_center_mag = 1;
  s.state.corners_given = true;
  // The digits of the centre's texts, and those that tell apart the pixels of a view this
  // deep (the magnification's exponent + 4, as the view's own rule counts them): a short
  // centre with a huge magnification needs as many as a long one.
  const long double centre =
      std::max({1.0L, std::fabs(number_value(a, 0)), std::fabs(number_value(a, 1))});
  // A centre of -1.5 with magnification 200 gives log10(300), about 2.5, and so 2 + 4 = 6 digits.
  // A centre of 0.5 with 1e20 gives 24, which passes the 16 that doubles are trusted with. The cap
  // is applied before the cast to int, and a depth of zero or less adds no demand.
  const long double depth = std::log10(std::fabs(magnification) * centre);
  const int view_digits =
      std::isfinite(depth) && depth > 0
          ? static_cast<int>(std::min<long double>(std::floor(depth), ARB_MAX_DIGITS)) + 4
          : 0;
  // The added 4 means a centre of 13 significant digits already asks for 17 and switches precision
  // on, even at a small magnification.
  const int digits = std::max(
      {significant_digits(a.items[0]) + 4, significant_digits(a.items[1]) + 4, view_digits});
  const double x_mag_factor = a.item_count > 3 ? a.floats[3] : 1.0;
  const double rotation = a.item_count > 4 ? a.floats[4] : 0.0;
  const double skew = a.item_count > 5 ? a.floats[5] : 0.0;
  // The doubles' view of a deeper one is the deepest they hold; the corners in arbitrary
  // precision come from the texts.
  view_to_corners(s.desc, number_value(a, 0), number_value(a, 1),
                  std::min<long double>(magnification, DBL_MAX / 4), x_mag_factor, rotation, skew);
  if (precision_wanted(s.run, digits))
    request_precision(s, digits, a, true);
  else if (s.desc.arb_precision != 0)
    leave_arbitrary_precision(s.desc);
  return CHANGE_RECALC;
}

int kw_viewwindows(Settings& s, const ParsedArgument& a, int) {
  // Integers count as numbers too, so the difference is the number of items with a fraction; only
  // the reduction and the aspect may have one.
  if (a.item_count > 5 || a.number_count - a.integer_count > 2 || a.integer_count > 4)
    return KEYWORD_BAD;
  ImageDescription& d = s.desc;
  // Everything is set to defaults first, so an item left out returns to its default instead of
  // keeping an earlier value. An unusable item does the same: a reduction of 0 gives 4.2, while
  // 40000 is held to 32767.
  d.view_window = 1;
  d.view_reduction = 4.2f;
  d.final_aspect = 0.75f;
  d.view_crop = 1;
  d.view_x_dots = d.view_y_dots = 0;
  // Larger values than these make a window of less than a pixel, or a taller one than any
  // screen, as the limits themselves do; held to them, the view sizes stay integers.
  constexpr double MAX_VIEW_REDUCTION = 32767, MAX_VIEW_ASPECT = 100;
  if (a.item_count > 0 && a.is_number[0] && a.floats[0] > 0.001)
    d.view_reduction = static_cast<float>(std::min(a.floats[0], MAX_VIEW_REDUCTION));
  if (a.item_count > 1 && a.is_number[1] && a.floats[1] > 0.001)
    d.final_aspect = static_cast<float>(std::min(a.floats[1], MAX_VIEW_ASPECT));
  if (a.item_count > 2 && a.first_char[2] == 'n') d.view_crop = 0;
  if (a.item_count > 3 && a.is_integer[3] && a.ints[3] > 0) d.view_x_dots = a.ints[3];
  if (a.item_count > 4 && a.is_integer[4] && a.ints[4] > 0) d.view_y_dots = a.ints[4];
  return CHANGE_RECALC;
}

int kw_showdot(Settings& s, const ParsedArgument& a, int) {
  // A letter sets the automatic mode and leaves the colour at 15; a number sets the colour, with
  // negative ones stored as -1. The size keeps its old value unless a second integer is given, and
  // is never below 0.
  int16_t dot = 15, size = s.run.show_dot_size;
  char automatic = 0;
  if (a.item_count > 0) {
    const char c = a.first_char[0];
    if (c >= 'a' && c <= 'z') {
      if (std::string_view("abdm").find(c) == std::string_view::npos) return KEYWORD_BAD;
      automatic = c;
    } else if (a.is_integer[0]) {
      dot = a.ints[0] < 0 ? int16_t{-1} : a.ints[0];
    } else {
      return KEYWORD_BAD;
    }
    if (a.item_count > 1 && a.is_integer[1]) size = std::max<int16_t>(a.ints[1], 0);
  }
  s.run.show_dot = dot;
  s.run.show_dot_auto = automatic;
  s.run.show_dot_size = size;
  return CHANGE_NONE;
}

// ---------------------------------------------------------------------------------------------
// Display-output, 3D and printing keywords

int kw_3d(Settings& s, const ParsedArgument& a, int) {
  uint8_t on = 0, overlay = 0;
  if (a.value == "overlay") {
    on = 1;
    // Overlay needs an image to draw on; without one the keyword still turns 3D on, but as a plain
    // display.
    overlay = scan_state.calc_state > CALC_NO_IMAGE ? 1 : 0;
  } else if (a.yes_no_value() >= 0) {
    on = static_cast<uint8_t>(a.yes_no_value());
  } else {
    return KEYWORD_BAD;
  }
  // The defaults come before the two flags so that they can't undo them, and after the value check
  // so that a bad value resets nothing.
  set_3d_defaults(s);
  s.three_d.display_3d = on;
  s.three_d.overlay_3d = overlay;
  return on != 0 ? CHANGE_3D_ON : CHANGE_3D;
}

int kw_printer(Settings& s, const ParsedArgument& a, int) {
  if (a.item_count == 0 || a.item_count > 3) return KEYWORD_BAD;
  for (int i = 1; i < a.item_count; ++i)
    if (!a.is_integer[i]) return KEYWORD_BAD;
  PrintSettings& p = s.print;
  const std::string_view t = a.items[0];
  const std::string_view two = t.substr(0, 2);
  // Two letters decide the type, and a third, 'h' or 'l', tells 6 from 5: "ps" is 5 and "psl" is
  // 6. An unknown name keeps the current type.
  if (two == "hp")
    p.printer_type = 1;
  else if (two == "ib" || two == "ep")
    p.printer_type = 2;
  else if (two == "co")
    p.printer_type = 3;
  else if (two == "pa")
    p.printer_type = 4;
  else if (two == "po" || two == "ps")
    p.printer_type = (t.size() > 2 && (t[2] == 'h' || t[2] == 'l')) ? 6 : 5;
  else if (two == "pl")
    p.printer_type = 7;
  // The epsf setting overrides the named printer, and must do so before the default resolution is
  // picked from the type.
  if (p.epsf != 0) p.printer_type = 5;
  p.resolution = p.printer_type == 1 ? 75 : (p.printer_type == 5 || p.printer_type == 6) ? 150 : 60;
  if (a.item_count > 1 && a.ints[1] >= 0) p.resolution = a.ints[1];
  if (a.item_count > 2) {
    // A positive number selects the port, a negative one selects printing to a file, and 0 changes
    // neither.
    if (a.ints[2] > 0) p.port = a.ints[2];
    if (a.ints[2] < 0) p.print_to_file = 1, p.port = 1;
  }
  return CHANGE_NONE;
}

int kw_comport(Settings& s, const ParsedArgument& a, int) {
  if (a.item_count == 0 || a.item_count > 3) return KEYWORD_BAD;
  if (!number_in(a, 1, 4)) return KEYWORD_BAD;
  if (a.item_count > 1 && !a.is_integer[1]) return KEYWORD_BAD;
  static constexpr int BAUDS[] = {110, 150, 300, 600, 1200, 2400, 4800};
  // The speed fills the top three bits as index times 0x20, so 1200, index 4, is 0x80. With no
  // speed or one not in the table, 0xE0 stays.
  int speed = 0xE0;
  if (a.item_count > 1)
    for (int i = 0; i < 7; ++i)
      if (a.longs[1] == BAUDS[i]) speed = i * 0x20;
  // Data, stop and parity use separate bits below the speed, so the parts can be joined with OR:
  // 1200 with "o7" is 0x80 | 0x08 | 0x02 = 0x8A. Where letters contradict each other, the last one
  // counts.
  int data = 0x03, stop = 0, parity = 0;
  if (a.item_count > 2) {
    for (char c : a.items[2]) {
      switch (c) {
        case '7':
          data = 0x02;
          break;
        case '8':
          data = 0x03;
          break;
        case '2':
          stop = 0x04;
          break;
        case 'o':
          parity = 0x08;
          break;
        case 'e':
          parity = 0x18;
          break;
        default:
          return KEYWORD_BAD;
      }
    }
  }
  s.print.com_port = a.number();
  s.print.com_params = static_cast<uint8_t>(speed | parity | stop | data);
  if (const auto init = s.services.init_serial_port) init(a.number(), s.print.com_params);
  return CHANGE_NONE;
}

int kw_sound(Settings& s, const ParsedArgument& a, int) {
  if (a.item_count == 0) return KEYWORD_BAD;
  // A single item gets flag 8 by itself; with more items it must be asked for with 'p'. So "x"
  // alone gives 2 + 8 = 10, and "x" followed by "q" gives 2 + 64 = 66.
  int flags = a.item_count == 1 ? 8 : 0;
  const std::string_view first = a.items[0];
  const char c = first.empty() ? '\0' : first[0];
  int low = -1;
  if (c == 'n' || c == 'o')
    low = 0;
  else if (first.substr(0, 2) == "ye" || c == 'b')
    low = 1;
  else if (c == 'x')
    low = 2;
  else if (c == 'y')
    low = 3;
  else if (c == 'z')
    low = 4;
  if (low < 0) return KEYWORD_BAD;
  flags = (flags & ~7) | low;
  if (a.item_count > 1) {
    flags &= 7;
    const auto fm = s.services.fm_hardware_present;
    for (int i = 1; i < a.item_count; ++i) {
      switch (a.items[i].empty() ? '\0' : a.items[i][0]) {
        case 'f':
          // Asking for 'f' where the service is absent or finds no hardware is not an error; flag
          // 16 is left off and the other items still apply.
          if (fm != nullptr && fm())
            flags |= 16;
          else
            flags &= ~16;
          break;
        case 'p':
          flags |= 8;
          break;
        case 'm':
          flags |= 32;
          break;
        case 'q':
          flags |= 64;
          break;
        default:
          return KEYWORD_BAD;
      }
    }
  }
  // The flags are stored only after the last item has passed, so a bad one leaves the old sound
  // settings whole.
  s.sound.flags = static_cast<int16_t>(flags);
  return CHANGE_NONE;
}

}  // namespace kal
