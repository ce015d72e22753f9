// Palette map files, the colour ramps and the rotation of the cycle range.
#include "interactive/palette_maps.h"

#include <algorithm>
#include <cstdio>

#include "core/messages.h"
#include "platform/environment.h"
#include "platform/files.h"

namespace kal {

namespace {

// Converts palettes to and from map text, finds and reads or writes the files that hold it, and
// fills or rotates palettes in memory. A palette is a flat array of 256 triples with components 0
// to 63, so entry i starts at index 3 * i, while the text uses a scale four times as large.
// Loading goes from a name through the search to the bytes and the parser, and the caller's
// palette is replaced only once the bytes have been read. The function keys choose a row of
// colours and one of three ramp shapes, which share one integer mixing step.
constexpr size_t MAP_LINE_LIMIT = 100;

// Reads up to three unsigned decimal numbers from a line; the rest of the line is ignored.
void read_line_components(std::string_view line, int out[3]) {
  size_t i = 0;
  for (int c = 0; c < 3; ++c) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
    // Stops at the first thing that is not a digit and leaves the remaining components as the
    // caller set them: "12,34" gives 12 and then two zeros, and a minus sign ends the line too.
    if (i >= line.size() || line[i] < '0' || line[i] > '9') return;
    long v = 0;
    while (i < line.size() && line[i] >= '0' && line[i] <= '9') {
      // The cap keeps a long run of digits from overflowing the long.
      v = std::min(v * 10 + (line[i] - '0'), 1000000L);
      ++i;
    }
    out[c] = static_cast<int>(v);
  }
}

}  // namespace

Palette parse_map_text(std::span<const uint8_t> text) {
  Palette p{};
  p.fill(MAP_FILL_COMPONENT);
  size_t pos = 0;
  // A blank line still uses up an entry and makes it black. A newline at the very end of the text
  // adds none, because pos then equals the size.
  for (int entry = 0; entry < 256 && pos < text.size(); ++entry) {
    size_t end = pos;
    while (end < text.size() && text[end] != '\n') ++end;
    // Lines are read with a limit: what lies beyond it is not part of the entry.
    const size_t used = std::min(end - pos, MAP_LINE_LIMIT - 1);
    std::string_view line(reinterpret_cast<const char*>(text.data()) + pos, used);
    int rgb[3] = {0, 0, 0};
    read_line_components(line, rgb);
    // The mask wraps instead of clamping: 255 becomes 63, but 256 becomes 64 and then 0.
    for (int c = 0; c < 3; ++c) p[3 * entry + c] = static_cast<uint8_t>((rgb[c] >> 2) & 63);
    pos = end + 1;
  }
  return p;
}

std::string format_map_text(const Palette& palette, int colors) {
  std::string out;
  colors = std::clamp(colors, 0, 256);
  char line[32];
  for (int i = 0; i < colors; ++i) {
    // Multiplying by four undoes the parser's shift, so 63 is written as 252 and read back as 63.
    std::snprintf(line, sizeof line, "%3d %3d %3d\n", (palette[3 * i] & 63) << 2,
                  (palette[3 * i + 1] & 63) << 2, (palette[3 * i + 2] & 63) << 2);
    out += line;
  }
  return out;
}

std::string map_file_name(const std::string& name) {
  // Only the part after the last slash is searched for a dot, so "maps.d/fire" still becomes
  // "maps.d/fire.map".
  const size_t slash = name.rfind('/');
  const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
  return base.find('.') == std::string::npos ? name + ".map" : name;
}

std::string find_map_file(const std::string& name) {
  const std::string file = map_file_name(name);
  if (file.empty()) return {};
  if (file_exists(file)) return file;
  // A name with a directory in it is tried only as given; the search places apply to bare file
  // names.
  if (file.find('/') != std::string::npos) return {};
  if (std::string in_data = join_path(data_directory(), file); file_exists(in_data)) return in_data;
  if (std::string installed = installed_data_directory(); !installed.empty()) {
    if (std::string in_installed = join_path(installed, file); file_exists(in_installed))
      return in_installed;
  }
  return find_in_current_or_path(file);
}

int load_map_file(const std::string& name, Palette& palette) {
  const std::string path = find_map_file(name);
  std::vector<uint8_t> bytes;
  if (path.empty() || !read_file(path, bytes)) {
    stop_message(0, "Could not load color map " + map_file_name(name));
    return 1;
  }
  palette = parse_map_text(bytes);
  return 0;
}

int load_map_file_service(const char* name, Palette& palette) {
  // A null name becomes an empty one, since a std::string must not be built from a null pointer.
  return load_map_file(name != nullptr ? name : "", palette);
}

bool write_map_file(const std::string& name, const Palette& palette, int colors) {
  const std::string text = format_map_text(palette, colors);
  OutputFile out;
  if (!out.create(map_file_name(name))) return false;
  const bool written = out.write(text.data(), text.size());
  // close() comes first so that it runs even after a failed write; success needs both.
  return out.close() && written;
}

// ---------------------------------------------------------------------------------------------
// Ramps

namespace {

void set_entry(Palette& p, int i, int r, int g, int b) {
  p[3 * i] = static_cast<uint8_t>(std::clamp(r, 0, 63));
  p[3 * i + 1] = static_cast<uint8_t>(std::clamp(g, 0, 63));
  p[3 * i + 2] = static_cast<uint8_t>(std::clamp(b, 0, 63));
}

// (x * i + y * (n - i)) / d per component.
void mix_entry(Palette& p, int entry, Rgb x, int i, Rgb y, int n, int d) {
  set_entry(p, entry, (x.r * i + y.r * (n - i)) / d, (x.g * i + y.g * (n - i)) / d,
            (x.b * i + y.b * (n - i)) / d);
}

}  // namespace

void two_colour_ramp(Palette& p, Rgb a, Rgb b) {
  set_entry(p, 0, 0, 0, 0);
  // The colours run from b at entry 1 to a at entry 255. The weights add up to 256 but are divided
  // by 255; truncation keeps this in range, as 63 * 256 / 255 is 63.
  for (int i = 1; i <= 255; ++i) mix_entry(p, i, a, i, b, 256, 255);
}

void there_and_back_ramp(Palette& p, Rgb a, Rgb b) {
  set_entry(p, 0, 0, 0, 0);
  // Entry 128 is written twice: at i = 1 by the second line as a mix, and at i = 128 by the first
  // line as pure b, which stays. Entry 255 ends as pure a.
  for (int i = 1; i <= 128; ++i) {
    mix_entry(p, i, b, i, a, 128, 128);
    mix_entry(p, i + 127, a, i, b, 128, 128);
  }
}

void three_colour_ramp(Palette& p, Rgb a, Rgb b, Rgb c) {
  set_entry(p, 0, 0, 0, 0);
  // Three stretches of 85 entries fill 1 to 255, going from a to b, b to c and c back to a. The
  // weights add up to 86 over 85, so the colour leading into a stretch has full weight at its
  // first entry.
  for (int i = 1; i <= 85; ++i) {
    mix_entry(p, i, b, i, a, 86, 85);
    mix_entry(p, i + 85, c, i, b, 86, 85);
    mix_entry(p, i + 170, a, i, c, 86, 85);
  }
}

namespace {

struct RampRow {
  Rgb two_a, two_b;
  Rgb three_a, three_b, three_c;
};
// Indexed by the function key's number less one; the two-colour pair serves both the Shift and the
// Ctrl ramps. Key 1096, for example, is Ctrl row 2: blue and green, there and back.
constexpr RampRow RAMP_TABLE[10] = {
    {RAMP_BLACK, RAMP_WHITE, RAMP_BLUE, RAMP_GREEN, RAMP_RED},
    {RAMP_RED, RAMP_YELLOW, RAMP_BLUE, RAMP_YELLOW, RAMP_RED},
    {RAMP_BLUE, RAMP_GREEN, RAMP_RED, RAMP_WHITE, RAMP_BLUE},
    {RAMP_BLACK, RAMP_YELLOW, RAMP_RED, RAMP_YELLOW, RAMP_WHITE},
    {RAMP_BLACK, RAMP_RED, RAMP_BLACK, RAMP_OLIVE, RAMP_YELLOW},
    {RAMP_BLACK, RAMP_BLUE, RAMP_BLUE, RAMP_OLIVE, RAMP_GREEN},
    {RAMP_BLACK, RAMP_GREEN, RAMP_BLUE, RAMP_GREEN, RAMP_GREEN},
    {RAMP_BLUE, RAMP_YELLOW, RAMP_BLUE, RAMP_GREEN, RAMP_WHITE},
    {RAMP_RED, RAMP_GREEN, RAMP_GREEN, RAMP_GREEN, RAMP_WHITE},
    {RAMP_GREEN, RAMP_WHITE, RAMP_RED, RAMP_BLUE, RAMP_WHITE},
};

constexpr int SHIFT_F1 = 1084, CTRL_F1 = 1094, ALT_F1 = 1104;

}  // namespace

bool function_key_ramp(Palette& p, int key) {
  if (key >= SHIFT_F1 && key < SHIFT_F1 + 10) {
    const RampRow& r = RAMP_TABLE[key - SHIFT_F1];
    two_colour_ramp(p, r.two_a, r.two_b);
  } else if (key >= CTRL_F1 && key < CTRL_F1 + 10) {
    const RampRow& r = RAMP_TABLE[key - CTRL_F1];
    there_and_back_ramp(p, r.two_a, r.two_b);
  } else if (key >= ALT_F1 && key < ALT_F1 + 10) {
    const RampRow& r = RAMP_TABLE[key - ALT_F1];
    three_colour_ramp(p, r.three_a, r.three_b, r.three_c);
  } else {
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// Rotation

CycleRange cycle_range_for(int cycle_low, int cycle_high, int colors) {
  CycleRange r;
  r.low = std::clamp(cycle_low, 0, 255);
  // Only high is clipped to the colours. With 16 colours, low 20 and high 255 give 20..15, whose
  // length is 0, so rotate_range leaves the palette alone.
  r.high = std::min(std::clamp(cycle_high, 0, 255), std::max(colors - 1, 0));
  return r;
}

void rotate_range(Palette& p, CycleRange range, int direction, int steps) {
  const int n = range.length();
  if (n <= 1 || direction == 0) return;
  // Brings the steps into 0..n-1; the remainder of a negative number is negative in C++, so with n
  // = 255 a step of -1 becomes 254.
  steps %= n;
  if (steps < 0) steps += n;
  if (steps == 0) return;
  // The iterators count components, three to an entry, so the offsets are multiples of three and
  // triples stay whole.
  auto first = p.begin() + 3 * range.low;
  auto last = p.begin() + 3 * (range.high + 1);
  // +1: entry i takes the colour of entry i + 1, which is a left rotation of the triples.
  if (direction > 0)
    std::rotate(first, first + 3 * steps, last);
  else
    std::rotate(first, last - 3 * steps, last);
}

}  // namespace kal
