// The built-in video modes, the configuration file loader and writer, and the key names.
#include "video/video_table.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/messages.h"
#include "platform/files.h"
#include "platform/key_codes.h"

namespace kal {

// Turns the constant rows below and the text of the configuration file into VideoModeEntry records
// held in the shared video_tables. At start-up load_video_config copies the compiled rows, has
// load_video_table read and parse the file, and on success replaces the slots with the file's
// keyed entries. A failed load sets file_bad, which sends later loads straight to the built-in
// rows. Loaded entries remember their line number, and update_video_config uses it to put them
// back in place, so a load has to come before an update.
VideoTables video_tables;

namespace {

constexpr const char* CONFIG_NAME = "kaleidon.cfg";
constexpr const char* CREDIT = "Kaleidon tested mode";
constexpr size_t CONFIG_LINE_LIMIT = 119;

// There is no cx here, so built-in entries keep cx at 0. A row written as {} has a null name and
// stands for an empty slot.
struct Row {
  const char* name;
  const char* comment;
  const char* key;
  uint16_t ax, bx, dx, driver, width, height, colors;
};

// Slot order is fixed: images and the configuration file refer to it.
constexpr Row BUILTIN_ROWS[BUILTIN_MODE_SLOTS] = {
    {"IBM 16-Color EGA", "Standard EGA hi-res mode", "F2", 0x10, 0, 0, 2, 640, 350, 16},
    {"IBM 256-Color VGA/MCGA", "Quick and LOTS of colors", "F3", 0x13, 0, 0, 3, 320, 200, 256},
    {"IBM 16-Color VGA", "Nice high resolution", "F4", 0x12, 0, 0, 2, 640, 480, 16},
    {"IBM 4-Color CGA", "(Ugh - Yuck - Bleah)", "F5", 4, 0, 0, 13, 320, 200, 4},
    {"IBM Hi-Rez B&W CGA", "('Hi-Rez' Ugh - Yuck)", "F6", 6, 0, 0, 13, 640, 200, 2},
    {"IBM B&W EGA", "(Monochrome EGA)", "F7", 0x0F, 0, 0, 2, 640, 350, 2},
    {"IBM B&W VGA", "(Monochrome VGA)", "F8", 0x11, 0, 0, 2, 640, 480, 2},
    {"IBM Low-Rez EGA", "Quick but chunky", "F9", 0x0D, 0, 0, 2, 320, 200, 16},
    {"IBM VGA (non-std)", "Register Compatibles ONLY", "F10", 0, 0, 9, 7, 320, 400, 256},
    {"IBM VGA (non-std)", "Register Compatibles ONLY", "SF1", 0, 0, 8, 7, 360, 480, 256},
    {"SuperVGA/VESA Autodetect", "Works with most SuperVGA", "SF2", 0, 0, 0, 27, 800, 600, 16},
    {"SuperVGA/VESA Autodetect", "Works with most SuperVGA", "SF3", 0, 0, 0, 27, 1024, 768, 16},
    {"SuperVGA/VESA Autodetect", "Works with most SuperVGA", "SF4", 0, 0, 0, 27, 640, 400, 256},
    {"SuperVGA/VESA Autodetect", "Works with most SuperVGA", "SF5", 0, 0, 0, 27, 640, 480, 256},
    {"SuperVGA/VESA Autodetect", "Works with most SuperVGA", "SF6", 0, 0, 0, 27, 800, 600, 256},
    {"SuperVGA/VESA Autodetect", "Works with most SuperVGA", "SF7", 0, 0, 0, 27, 1024, 768, 256},
    {"VESA Standard interface", CREDIT, "SF8", 0x4F02, 0x106, 0, 28, 1280, 1024, 16},
    {"VESA Standard interface", CREDIT, "SF9", 0x4F02, 0x107, 0, 28, 1280, 1024, 256},
    {"8514/A Low  Res", "HW/AI (AI Reqs HDILOAD)", "SF10", 3, 0, 1, 12, 640, 480, 256},
    {"8514/A High Res", "HW/AI (AI Reqs HDILOAD)", "CF1", 3, 0, 1, 12, 1024, 768, 256},
    {"8514/A Low  W/Border", "HW/AI (AI Reqs HDILOAD)", "CF2", 3, 0, 1, 12, 632, 474, 256},
    {"8514/A High W/Border", "HW/AI (AI Reqs HDILOAD)", "CF3", 3, 0, 1, 12, 1016, 762, 256},
    {"IBM Med-Rez EGA", "(Silly but it's there!)", "CF4", 0x0E, 0, 0, 2, 640, 200, 16},
    {"IBM VGA (non-std)", "Register Compatibles ONLY", "CF5", 0, 0, 0x12, 7, 320, 480, 256},
    {"Hercules Graphics", CREDIT, "CF6", 8, 0, 0, 10, 720, 348, 2},
    {"Tandy 1000", CREDIT, "CF7", 9, 0, 0, 14, 320, 200, 16},
    {"Pdise/AST/COMPAQ VGA", CREDIT, "CF8", 0x59, 0, 0, 1, 800, 600, 2},
    {},
    {},
    {"Disk/RAM 'Video'", "Full-Page L-Jet @  75DPI", "AF1", 3, 0, 0, 11, 800, 600, 2},
    {"Disk/RAM 'Video'", "Full-Page L-Jet @ 150DPI", "AF2", 3, 0, 0, 11, 1600, 1200, 2},
    {"Disk/RAM 'Video'", "Full-Page Epson @ 120DPI", "AF3", 3, 0, 0, 11, 768, 960, 2},
    {"Disk/RAM 'Video'", "Full-Page Paintjet 90DPI", "AF4", 3, 0, 0, 11, 960, 720, 256},
    {"Disk/RAM 'Video'", "For Background Fractals", "AF5", 3, 0, 0, 11, 800, 600, 256},
    {"Disk/RAM 'Video'", "For Background Fractals", "AF6", 3, 0, 0, 11, 2048, 2048, 256},
    {},
    {},
    {},
    {},
    {},
};

// Names and comments are stored padded with blanks to 25 characters.
void put_padded(char (&field)[26], std::string_view text) {
  // Blanks go in first, so a short text is padded and a long one is cut at 25 characters, with the
  // terminator in the last byte either way.
  std::memset(field, ' ', 25);
  field[25] = '\0';
  std::memcpy(field, text.data(), std::min<size_t>(text.size(), 25));
}

VideoModeEntry entry_of(const Row& r) {
  VideoModeEntry e;
  if (r.name == nullptr) return e;
  put_padded(e.name, r.name);
  put_padded(e.comment, r.comment);
  e.key = static_cast<uint16_t>(key_code_of_name(r.key));
  e.ax = r.ax, e.bx = r.bx, e.dx = r.dx;
  e.driver = r.driver;
  e.width = r.width, e.height = r.height;
  e.colors = r.colors;
  return e;
}

// The constructor does the conversion, so the function-local static in builtin_video_modes
// converts the rows once, on its first call.
struct BuiltinTable {
  VideoModeEntry modes[BUILTIN_MODE_SLOTS];
  BuiltinTable() {
    for (int i = 0; i < BUILTIN_MODE_SLOTS; ++i) modes[i] = entry_of(BUILTIN_ROWS[i]);
  }
};

std::string_view trim(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// A whole field as a number of the given base; false when anything but blanks remains.
bool read_number(std::string_view field, int base, long& value) {
  // strtol needs a terminated string, which a view into the line is not. A number too large for
  // long comes back clamped, and the range checks in parse_line then refuse it.
  std::string text(trim(field));
  if (text.empty()) return false;
  char* end = nullptr;
  value = std::strtol(text.c_str(), &end, base);
  return end != nullptr && *end == '\0';
}

bool parse_line(std::string line, LoadedVideoMode& out) {
  // Tabs must become blanks before the fields are cut: trim strips blanks alone, and
  // video_config_line pads names with tabs. The views taken below point into this local copy, so
  // it must not change after this loop.
  for (char& c : line)
    if (static_cast<unsigned char>(c) < 32) c = ' ';
  std::vector<std::string_view> fields;
  std::string_view rest(line);
  while (true) {
    size_t comma = rest.find(',');
    fields.push_back(rest.substr(0, comma));
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  // Empty fields count too, and there is no quoting: a comma inside a name or comment makes a
  // twelfth field and the line is refused.
  if (fields.size() != 11) return false;
  VideoModeEntry& e = out.entry;
  // From here on a refusal can leave the entry partly filled, so the caller must discard it when
  // the result is false.
  e = VideoModeEntry{};
  e.key = static_cast<uint16_t>(key_code_of_name(fields[0]));
  put_padded(e.name, fields[1].substr(0, 25));
  long reg[4], driver, width, height, colors;
  for (int i = 0; i < 4; ++i)
    if (!read_number(fields[2 + i], 16, reg[i]) || reg[i] < 0 || reg[i] > 0xFFFF) return false;
  if (!read_number(fields[6], 10, driver) || !read_number(fields[7], 10, width) ||
      !read_number(fields[8], 10, height))
    return false;
  // The last two digits are the driver and the hundreds its variant: 211 is driver 11, variant 2.
  // 231 fails because 31 is above 30, and 511 because its variant is above 4.
  if (driver < 0 || driver % 100 > 30 || driver / 100 > 4) return false;
  if (width < 10 || width > 32767 || height < 10 || height > 32767) return false;
  // The colour field: a count, or one of the true-colour forms "16m", "64k", "32k".
  std::string_view color_field = fields[9];
  long kind = 0;
  // atol stops at the first character that is not a digit, so "64k" gives 64 and the letter is
  // looked for separately. A field without a number gives 0, which is an accepted count.
  colors = std::atol(std::string(trim(color_field)).c_str());
  auto has = [&](char c) { return color_field.find(c) != std::string_view::npos; };
  if (colors == 16 && (has('m') || has('M')))
    kind = 3;
  else if (colors == 64 && has('k'))
    kind = 2;
  else if (colors == 32 && has('k'))
    kind = 1;
  // The true-colour forms are stored as 256 colours, and the kind survives in the thousands of the
  // driver field.
  if (kind != 0) colors = 256;
  if (colors != 0 && colors != 2 && colors != 4 && colors != 16 && colors != 256) return false;
  e.ax = static_cast<uint16_t>(reg[0]), e.bx = static_cast<uint16_t>(reg[1]);
  e.cx = static_cast<uint16_t>(reg[2]), e.dx = static_cast<uint16_t>(reg[3]);
  // For "64k" with driver 128 this stores 2128, which the entry's accessors split into kind 2,
  // variant 1 and driver 28.
  e.driver = static_cast<uint16_t>(kind * 1000 + driver);
  e.width = static_cast<uint16_t>(width), e.height = static_cast<uint16_t>(height);
  e.colors = static_cast<uint16_t>(colors);
  put_padded(e.comment, fields[10].substr(0, 25));
  return true;
}

void use_builtin_entries() {
  video_tables.loaded.clear();
  for (const VideoModeEntry& e : builtin_video_modes())
    if (e.width != 0) video_tables.loaded.push_back({e, 0});
}

std::string without_trailing_blanks(const char* text) {
  std::string s(text);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

}  // namespace

const VideoModeEntry (&builtin_video_modes())[BUILTIN_MODE_SLOTS] {
  static const BuiltinTable table;
  return table.modes;
}

bool parse_video_config(std::string_view text, std::vector<LoadedVideoMode>& modes) {
  modes.clear();
  int line_number = 0;
  // Reading stops once the table is full, so lines after the 300th mode are not checked either. An
  // empty text is a valid file with no modes.
  while (!text.empty() && modes.size() < static_cast<size_t>(MAX_LOADED_MODES)) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    // Comment lines are counted as well, because update_video_config counts all lines when it
    // looks for an entry's place.
    ++line_number;
    if (line.size() > CONFIG_LINE_LIMIT) line = line.substr(0, CONFIG_LINE_LIMIT);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // A comment needs its semicolon in the first column. An empty line is not skipped: it reaches
    // parse_line as a single field and makes the whole file invalid.
    if (!line.empty() && line.front() == ';') continue;
    LoadedVideoMode mode;
    if (!parse_line(std::string(line), mode)) return false;
    mode.line = line_number;
    modes.push_back(mode);
  }
  return true;
}

int load_video_table(int report) {
  VideoTables& t = video_tables;
  if (!t.file_bad) {
    t.file_path = find_in_current_or_path(CONFIG_NAME);
    std::vector<uint8_t> bytes;
    // Parsing goes into a local table, so a file that fails halfway leaves none of its entries in
    // the loaded one.
    std::vector<LoadedVideoMode> modes;
    if (!t.file_path.empty() && read_file(t.file_path, bytes) &&
        parse_video_config(
            std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), modes)) {
      t.loaded = std::move(modes);
      return static_cast<int>(t.loaded.size());
    }
    t.file_bad = true;
    // Both flags must be set before the report, which reads them to tell an invalid file from an
    // absent one.
    t.file_missing = t.file_path.empty();
    if (report == 0) report_bad_video_config();
  }
  use_builtin_entries();
  return static_cast<int>(t.loaded.size());
}

void report_bad_video_config() {
  // A missing file stays silent, and a bad one is reported once however many loads follow.
  if (!video_tables.file_bad || video_tables.file_missing || video_tables.bad_reported) return;
  video_tables.bad_reported = true;
  stop_message(0,
               "File KALEIDON.CFG is missing or invalid.\n"
               "See Hardware Support and Video Modes in the full documentation for help.\n"
               "I will continue with only the built-in video modes available.");
}

int load_video_config(int report) {
  VideoTables& t = video_tables;
  // The compiled rows go in first, so they are already in place if the file turns out to be
  // unusable.
  std::copy(std::begin(builtin_video_modes()), std::end(builtin_video_modes()), t.builtin);
  int count = load_video_table(report);
  // The count cannot tell success from failure, since the fallback also returns a number of
  // entries.
  if (t.file_bad) return count;
  std::fill(std::begin(t.builtin), std::end(t.builtin), VideoModeEntry{});
  int slot = 0;
  for (const LoadedVideoMode& m : t.loaded) {
    // Filling stops at slot 39, which is kept free for the mode that SCRATCH_MODE_KEY selects.
    // Entries without a key take no slot and remain in the loaded table alone.
    if (slot >= SCRATCH_MODE_SLOT) break;
    if (m.entry.key != 0) t.builtin[slot++] = m.entry;
  }
  return count;
}

int key_code_of_name(std::string_view text) {
  std::string name;
  for (char c : trim(text)) name += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  int base = KEY_F1;
  std::string_view digits = name;
  // A prefix letter counts when F is the second character, so "SF3" loses two characters and "F3"
  // one, leaving "3" in both cases.
  if (name.size() > 1 && name[0] != 'F' && name[1] == 'F') {
    switch (name[0]) {
      case 'S':
        base = KEY_SHIFT_F1;
        break;
      case 'C':
        base = KEY_CTRL_F1;
        break;
      case 'A':
        base = KEY_ALT_F1;
        break;
      default:
        return 0;
    }
    digits.remove_prefix(2);
  } else if (!name.empty() && name[0] == 'F') {
    digits.remove_prefix(1);
  } else {
    return 0;
  }
  // Checking for one or two plain digits first refuses signs and trailing text, and keeps atoi
  // within range. "F0" and "F11" pass here and fail the range test below.
  if (digits.empty() || digits.size() > 2 ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return 0;
  int n = std::atoi(std::string(digits).c_str());
  if (n < 1 || n > 10) return 0;
  // "SF3" becomes KEY_SHIFT_F1 + 2.
  int code = base + n - 1;
  return code < 2 ? 0 : code;
}

// The groups are tested from the highest down, which relies on the Alt codes lying above Ctrl,
// Ctrl above Shift and Shift above the plain keys. Code 0 gives an empty name, which
// key_code_of_name turns back into 0.
std::string key_name_of_code(int code) {
  if (code <= 0) return {};
  if (code > KEY_CTRL_F1 + 9) return "AF" + std::to_string(code - KEY_ALT_F1 + 1);
  if (code > KEY_SHIFT_F1 + 9) return "CF" + std::to_string(code - KEY_CTRL_F1 + 1);
  if (code > KEY_F1 + 24) return "SF" + std::to_string(code - KEY_SHIFT_F1 + 1);
  return "F" + std::to_string(code - KEY_F1 + 1);
}

int find_video_key(int table, int code) {
  // Empty slots and keyless entries hold key 0, so a search for 0 would otherwise find one of
  // them.
  if (code == 0) return -1;
  // This is answered before the table is chosen, so the result is a built-in slot number even when
  // table is 1. For other codes the first entry with the key wins.
  if (code == SCRATCH_MODE_KEY) return SCRATCH_MODE_SLOT;
  if (table == 0) {
    for (int i = 0; i < BUILTIN_MODE_SLOTS; ++i)
      if (video_tables.builtin[i].key == code) return i;
    return -1;
  }
  for (size_t i = 0; i < video_tables.loaded.size(); ++i)
    if (video_tables.loaded[i].entry.key == code) return static_cast<int>(i);
  return -1;
}

std::string video_config_line(const VideoModeEntry& e) {
  std::string name = without_trailing_blanks(e.name);
  // Behind the four-character key and its comma, these tabs bring the next comma to column 32 at
  // stops of eight. A name of 18 characters ends at column 23 and gets (34 - 18) / 8 = 2 tabs.
  if (name.size() < 27) name.append((34 - name.size()) / 8, '\t');
  char colors[8];
  switch (e.true_color_kind()) {
    case 3:
      std::snprintf(colors, sizeof colors, "%3s", "16m");
      break;
    case 2:
      std::snprintf(colors, sizeof colors, "%3s", "64k");
      break;
    case 1:
      std::snprintf(colors, sizeof colors, "%3s", "32k");
      break;
    default:
      std::snprintf(colors, sizeof colors, "%3d", e.colors);
      break;
  }
  char line[200];
  // The driver is written without its thousands because the colour field carries the kind: 2128
  // goes out as 128 with "64k", and parse_line joins them again.
  std::snprintf(line, sizeof line, "%-4s,%s,%4x,%4x,%4x,%4x,%4d,%4d,%4d,%s,%s\n",
                key_name_of_code(e.key).c_str(), name.c_str(), e.ax, e.bx, e.cx, e.dx,
                e.driver % 1000, e.width, e.height, colors,
                without_trailing_blanks(e.comment).c_str());
  return line;
}

int update_video_config() {
  const VideoTables& t = video_tables;
  std::string path = find_in_current_or_path(CONFIG_NAME);
  if (path.empty()) path = CONFIG_NAME;
  if (!file_writable(path)) {
    stop_message(0, "Can't write " + path);
    return -1;
  }
  std::vector<uint8_t> bytes;
  if (!read_file(path, bytes)) {
    stop_message(0, "Can't write " + path);
    return -1;
  }
  std::string out;
  std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  size_t next = 0;
  int line_number = 0;
  while (!text.empty()) {
    size_t end = text.find('\n');
    // The line keeps its newline, so lines without a loaded entry are copied byte for byte.
    std::string_view line = text.substr(0, end == std::string_view::npos ? text.size() : end + 1);
    text.remove_prefix(line.size());
    ++line_number;
    while (next < t.loaded.size() && t.loaded[next].line != 0 && t.loaded[next].line < line_number)
      ++next;
    if (next < t.loaded.size() && t.loaded[next].line == line_number) {
      out += video_config_line(t.loaded[next].entry);
      ++next;
    } else {
      out += line;
    }
  }
  // Written whole under a unique name beside the file, then renamed over it.
  const size_t slash = path.rfind('/');
  // The temporary file shares the directory so that the rename stays within one file system. Until
  // that rename the old file is untouched, and a failed write costs no modes.
  const std::string tmp = create_unique_file(
      slash == std::string::npos ? "" : path.substr(0, slash), "kaleidon-", ".tmp");
  if (tmp.empty() || !write_file(tmp, std::vector<uint8_t>(out.begin(), out.end()))) {
    // An empty name means no file was created, so there is nothing to remove.
    if (!tmp.empty()) remove_file(tmp);
    stop_message(0, "Can't create a temporary file beside " + path);
    return -1;
  }
  if (!rename_file(tmp, path)) {
    remove_file(tmp);
    stop_message(0, "Can't write " + path);
    return -1;
  }
  return 0;
}

}  // namespace kal
