// The services the generators share: the seeding of the random types, the search for
// L-system and IFS entries, and line drawing.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/image_calc.h"
#include "core/pixel_worker.h"
#include "generators/generators_private.h"
#include "platform/environment.h"
#include "platform/files.h"

namespace kal {

int16_t drawing_seed(const ImageCalc& ic) {
  const ImageDescription& d = ic.desc;
  return d.rseed_given ? d.rseed : static_cast<int16_t>(d.rseed - 1);
}

void advance_seed(ImageCalc& ic, bool reuse_last, bool seed_from_param, int16_t param_seed) {
  ImageDescription& d = ic.desc;
  if (!d.rseed_given && reuse_last) d.rseed = static_cast<int16_t>(d.rseed - 1);
  if (seed_from_param) d.rseed = param_seed;
  if (!d.rseed_given) d.rseed = static_cast<int16_t>(d.rseed + 1);
}

// ---------------------------------------------------------------------------------------------
// Entry search

namespace {

constexpr size_t SIGNIFICANT = ENTRY_NAME_CHARS;

std::string lowered(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool line_end(char c) {
  return c == '\n' || c == '\r';
}

const char* prefix_of(EntryKind kind) {
  return kind == ENTRY_LSYSTEM ? "lsys:" : "ifs:";
}

// Scans the text for an entry whose name (cut to its significant characters, after an
// optional prefix) is `wanted`; an entry is a name and an opening brace on the same line.
bool scan_entries(const std::string& text, const std::string& wanted, const std::string& prefix,
                  bool plain_allowed, GeneratorEntry& out) {
  size_t pos = 0;
  const size_t n = text.size();
  while (pos < n) {
    // Blanks, line ends and comment lines before a name.
    char c = text[pos];
    if (c == 0x1A) return false;
    if (c == ' ' || c == '\t' || line_end(c)) {
      ++pos;
      continue;
    }
    if (c == ';') {
      while (pos < n && !line_end(text[pos])) ++pos;
      continue;
    }
    const size_t name_start = pos;
    while (pos < n && text[pos] != ' ' && text[pos] != '\t' && text[pos] != '(' &&
           text[pos] != ';' && text[pos] != '{' && !line_end(text[pos]))
      ++pos;
    std::string name = lowered(std::string_view(text).substr(name_start, pos - name_start));
    // The brace on the name's line.
    while (pos < n && text[pos] != '{' && text[pos] != ';' && !line_end(text[pos])) ++pos;
    if (pos >= n || text[pos] != '{') {
      while (pos < n && !line_end(text[pos])) ++pos;
      continue;
    }
    const size_t body_start = pos + 1;
    size_t skip = 0;
    if (name.compare(0, prefix.size(), prefix) == 0) skip = prefix.size();
    std::string cut = name.substr(skip, SIGNIFICANT);
    if ((skip > 0 || plain_allowed) && cut == wanted) {
      out.name_start = name_start + skip;
      out.body_start = body_start;
      return true;
    }
    // Past the body: up to its closing brace.
    pos = body_start;
    while (pos < n && text[pos] != '}') {
      if (text[pos] == ';')
        while (pos < n && !line_end(text[pos])) ++pos;
      else
        ++pos;
    }
    if (pos < n) ++pos;
  }
  return false;
}

bool search_file(const std::string& path, const std::string& wanted, const std::string& prefix,
                 bool plain_allowed, GeneratorEntry& out) {
  if (path.empty()) return false;
  std::vector<uint8_t> bytes;
  if (!read_file(path, bytes)) return false;
  std::string text(bytes.begin(), bytes.end());
  if (!scan_entries(text, wanted, prefix, plain_allowed, out)) return false;
  out.text = std::move(text);
  out.path = path;
  return true;
}

bool has_extension(const std::string& file) {
  const size_t slash = file.rfind('/');
  const size_t dot = file.rfind('.');
  return dot != std::string::npos && (slash == std::string::npos || dot > slash);
}

}  // namespace

std::string entry_not_found_text(std::string_view entry_name) {
  return "'" + std::string(entry_name.substr(0, SIGNIFICANT)) + "' file entry item not found";
}

bool find_generator_entry(std::string_view file_name, std::string_view entry_name, EntryKind kind,
                          GeneratorEntry& out) {
  const std::string wanted = lowered(entry_name.substr(0, SIGNIFICANT));
  if (wanted.empty()) return false;
  const std::string prefix = prefix_of(kind);
  const char* extension = kind == ENTRY_LSYSTEM ? ".l" : ".ifs";
  std::string file(file_name.substr(0, file_name.find('\0')));
  if (!file.empty() && !has_extension(file)) file += extension;
  const size_t slash = file.rfind('/');
  const std::string base = slash == std::string::npos ? file : file.substr(slash + 1);
  // 1. The file as named, then (with "curdir") its name in the current directory.
  if (search_file(file, wanted, prefix, true, out)) return true;
  if (run_settings.cur_dir != 0 && search_file("./" + base, wanted, prefix, true, out)) return true;
  // 2. The current parameter file, where the entry stands under its prefix.
  const FileName& par = param_files.parameter_file;
  const std::string parameter_file(par.data(), strnlen(par.data(), par.size()));
  if (parameter_file != file && search_file(parameter_file, wanted, prefix, false, out))
    return true;
  // 3. The directory of the kind's file as it was at start-up: a file of the same name there,
  // then every file of the kind's extension.
  const FileName& start = param_files.search_default[kind];
  const std::string start_file(start.data(), strnlen(start.data(), start.size()));
  const size_t start_slash = start_file.rfind('/');
  const std::string dir =
      start_slash == std::string::npos ? std::string() : start_file.substr(0, start_slash + 1);
  if (!dir.empty() && search_file(dir + base, wanted, prefix, true, out)) return true;
  const std::string ext(extension);
  for (const std::string& name : list_directory_files(dir.empty() ? "." : dir)) {
    if (name.size() <= ext.size() || lowered(name.substr(name.size() - ext.size())) != ext)
      continue;
    if (search_file(dir + name, wanted, prefix, true, out)) return true;
  }
  // 4. The file's name in the data directory, where the shipped systems are.
  const std::string in_data = join_path(data_directory(), base);
  return in_data != file && search_file(in_data, wanted, prefix, true, out);
}

// ---------------------------------------------------------------------------------------------
// Lines

namespace {

// Cuts the segment to the rectangle [lo_x, hi_x] x [lo_y, hi_y] (Liang and Barsky); false
// when nothing of it is left.
bool clip_segment(double& x1, double& y1, double& x2, double& y2, double lo_x, double hi_x,
                  double lo_y, double hi_y) {
  double t0 = 0, t1 = 1;
  const double dx = x2 - x1, dy = y2 - y1;
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {x1 - lo_x, hi_x - x1, y1 - lo_y, hi_y - y1};
  for (int i = 0; i < 4; ++i) {
    if (p[i] == 0) {
      if (q[i] < 0) return false;
      continue;
    }
    const double t = q[i] / p[i];
    if (p[i] < 0)
      t0 = std::max(t0, t);
    else
      t1 = std::min(t1, t);
    if (t0 > t1) return false;
  }
  const double ax = x1 + t0 * dx, ay = y1 + t0 * dy;
  x2 = x1 + t1 * dx, y2 = y1 + t1 * dy;
  x1 = ax, y1 = ay;
  return true;
}

}  // namespace

void draw_line(const ImageCalc& ic, ScanState& ss, double fx1, double fy1, double fx2, double fy2,
               int colour) {
  const int w = ic.state.x_dots, h = ic.state.y_dots;
  if (!(std::isfinite(fx1) && std::isfinite(fy1) && std::isfinite(fx2) && std::isfinite(fy2)))
    return;
  // Lines that stay near the image are drawn as they are; longer ones are first cut to a
  // margin around it, so that a line never takes more steps than the image is wide.
  const double margin = 4096;
  auto near = [&](double x, double y) {
    return x > -margin && x < w + margin && y > -margin && y < h + margin;
  };
  if (!near(fx1, fy1) || !near(fx2, fy2)) {
    if (!clip_segment(fx1, fy1, fx2, fy2, -2, w + 1, -2, h + 1)) return;
  }
  int x1 = static_cast<int>(std::floor(fx1)), y1 = static_cast<int>(std::floor(fy1));
  int x2 = static_cast<int>(std::floor(fx2)), y2 = static_cast<int>(std::floor(fy2));
  auto plot = [&](int x, int y) {
    if (x >= 0 && y >= 0 && x < w && y < h) ss.plot_pixel(ic, ss, x, y, colour);
  };
  const int dx = std::abs(x2 - x1), dy = std::abs(y2 - y1);
  if (dx >= dy) {
    if (x1 > x2) std::swap(x1, x2), std::swap(y1, y2);
    const int step = y2 >= y1 ? 1 : -1;
    int error = 2 * dy - dx, y = y1;
    for (int x = x1; x <= x2; ++x) {
      plot(x, y);
      if (error > 0) {
        y += step;
        error -= 2 * dx;
      }
      error += 2 * dy;
    }
  } else {
    if (y1 > y2) std::swap(x1, x2), std::swap(y1, y2);
    const int step = x2 >= x1 ? 1 : -1;
    int error = 2 * dx - dy, x = x1;
    for (int y = y1; y <= y2; ++y) {
      plot(x, y);
      if (error > 0) {
        x += step;
        error -= 2 * dy;
      }
      error += 2 * dx;
    }
  }
}

}  // namespace kal
