// What the generators share among themselves and show to their tests: the C-library style
// random generator, the search for L-system and IFS entries, line drawing, and the readers,
// turtles and drawing routines of the L-systems, IFS, plasma clouds and DLA.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/settings.h"

namespace kal {

struct ImageCalc;
struct PixelWorker;
struct ScanState;

// The random generator of the C library's reference form: seeded with a 16-bit seed, values
// 0 to 32767. Each drawing has its own.
struct RandomGenerator {
  uint32_t next = 1;
  void seed(int16_t s) { next = static_cast<uint16_t>(s); }
  int draw() { return step(next); }
  // One draw from a state kept elsewhere (a worker's record).
  static int step(uint32_t& state) {
    state = state * 1103515245u + 12345u;
    return static_cast<int>((state / 65536u) % 32768u);
  }
};

// The seed a drawing uses: the description's rseed, which its set-up has already moved one
// ahead when the seed was not given explicitly.
int16_t drawing_seed(const ImageCalc& ic);
// The set-up's part of the seeding of plasma and diffusion: "reuse the last" steps back, an
// explicit parameter seed replaces rseed, and a seed not given moves one ahead.
void advance_seed(ImageCalc& ic, bool reuse_last, bool seed_from_param, int16_t param_seed);

// An entry found in an L-system or IFS file: the file's text, where the entry's name starts
// and where its body starts (just after the opening brace).
struct GeneratorEntry {
  std::string text;
  size_t name_start = 0;
  size_t body_start = 0;
  std::string path;
};
// Looks for the entry in the named file (the kind's extension added when it has none; with
// "curdir" also its name in the current directory), then under its prefix ("lsys:", "ifs:")
// in the current parameter file, then in the directory of the kind's file at start-up (the
// file of that name, then every file of the kind's extension), then in a file of the same name
// in the data directory. The name is compared without regard to case, on its first 18
// characters; the prefixed form also matches in the entry's own file.
bool find_generator_entry(std::string_view file_name, std::string_view entry_name, EntryKind kind,
                          GeneratorEntry& out);
// The message of an entry that cannot be found.
std::string entry_not_found_text(std::string_view entry_name);

// Bresenham's line between two pixels, both ends included, walked along its longer axis from
// the end with the smaller coordinate on that axis; points off the image are not written.
// Lines reaching far off the image are first cut to it.
void draw_line(const ImageCalc& ic, ScanState& ss, double x1, double y1, double x2, double y2,
               int colour);

// ---- L-systems ----

// A loaded L-system: the axiom and the rules in file order, each rule held as its symbol
// followed by the replacement; and the number of discrete directions.
struct LsysDefinition {
  std::string axiom;
  std::vector<std::string> rules;
  int angle = 0;
};
// Reads an entry's body (the text after its opening brace). On failure `errors` holds the
// collected messages (at most six).
bool parse_lsystem(std::string_view body, LsysDefinition& out, std::vector<std::string>& errors);

// What the floating turtle did in a walk of the system at an order, in turtle units (steps of
// size 1, no aspect correction): the moves that draw, the moves that do not, where it ended
// and the extents it reached.
struct LsysTrace {
  int64_t drawn = 0, moved = 0;
  double x = 0, y = 0;
  double x_min = 0, x_max = 0, y_min = 0, y_max = 0;
  bool complete = false;  // not cut short by the depth or work limits
};
LsysTrace trace_lsystem(const LsysDefinition& def, int order);

int lsystem_setup(ImageCalc& ic);
int draw_lsystem_image(const ImageCalc& ic, PixelWorker& wk);

// ---- Iterated function systems ----

struct IfsDefinition {
  bool three_d = false;
  std::vector<float> numbers;  // rows of 7 (2D) or 13 (3D) numbers
  int rows() const { return static_cast<int>(numbers.size() / (three_d ? 13 : 7)); }
};
// Reads an entry from its name line on; an empty string when it loaded, else the message.
std::string parse_ifs(std::string_view entry_from_name, IfsDefinition& out);
// The transform chosen for a random value r (fixed point, 1.0 = one) with the weights given.
int choose_transform(const std::vector<int32_t>& weights, int32_t r);

int ifs_setup(ImageCalc& ic);
int draw_ifs_image(const ImageCalc& ic, PixelWorker& wk);

// ---- Plasma clouds and diffusion-limited aggregation ----

int plasma_setup(ImageCalc& ic);
int draw_plasma_image(const ImageCalc& ic, PixelWorker& wk);
// The palette plasma loads with 256 colours.
Palette plasma_palette();

int diffusion_setup(ImageCalc& ic);
int draw_diffusion_image(const ImageCalc& ic, PixelWorker& wk);

}  // namespace kal
