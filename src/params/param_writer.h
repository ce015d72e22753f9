// The parameter-set writer: the current image as a named entry of a parameter file, in the
// keyword language the reader reads, with only the keywords that differ from their defaults;
// the palette string with its runs; comment variables; replacing an entry in a file; and the
// tiling of an image into entries of one video mode each, with the joining of the tiles.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/settings.h"

namespace kal {

inline constexpr int DEFAULT_LINE_LENGTH = 72;
inline constexpr int MIN_LINE_LENGTH = 40;
inline constexpr int MAX_LINE_LENGTH = 128;

// Lines of an entry's keyword text: values are appended, lines taken from the front, each
// line indented by two blanks and broken with a backslash where it breaks inside a value.
class ParamLineWriter {
 public:
  explicit ParamLineWriter(int line_length) : line_length_(line_length) {}
  // Appends text; a text that begins with a blank loses it when the buffer is empty.
  void append(std::string_view text);
  // Writes one line from the buffer.
  void flush_line();
  // Writes every line still in the buffer.
  void finish();
  // Writes a line of its own, after the buffer's lines.
  void raw_line(std::string_view text);
  const std::string& text() const { return out_; }

 private:
  int line_length_;
  std::string buffer_;
  std::string out_;
};

// A number with n significant digits as the writer formats it: lower case, trailing zeros of
// the fraction removed (one digit after the point kept), the exponent moved up behind them.
std::string format_significant(long double value, int digits);

// The names "inside=" and "outside=" take for their special colourings; nullptr for a colour
// number (or outside's default, "iter").
const char* inside_keyword_value(int inside);
const char* outside_keyword_value(int outside);

// The palette string of colours 0 to count - 1: three characters a colour, runs of colours on
// a straight line as "<n>". Debug value 920 writes every colour, 910 drops the curvature test.
std::string palette_text(const Palette& palette, int count, int debug_flag = 0);

// The variables a comment may hold between '$' signs.
struct CommentVariables {
  std::string date_text;  // the 24-character text form of the current date and time
  int32_t calc_time = 0;  // hundredths of a second; negative when it overflowed
  int release = CURRENT_RELEASE;
  int patch_level = 0;
  int x_dots = 0, y_dots = 0;
  std::string video_key;
};
// Expands one comment (at most 56 characters). Unknown names are added to `unknown`.
std::string substitute_variables(std::string_view source, const CommentVariables& vars,
                                 std::vector<std::string>* unknown = nullptr);

// The 24-character date text of a time ("Sun Dec 20 18:06:52 2026").
std::string date_text_of(int64_t seconds_since_epoch);

// What the writer needs besides the settings.
struct ParamWriterInput {
  const Settings* settings = nullptr;  // the image description and the records keywords set
  Palette palette{};                   // the palette to record
  std::string video_key;               // key name of the current video mode
  int x_dots = 0, y_dots = 0;
  int function_count = 0;                   // selectable functions the image uses
  int highest_param = -1;                   // the highest parameter index the type names; -1 none
  bool uses_ismand = false;                 // the formula uses ismand
  int16_t reset_release = CURRENT_RELEASE;  // the value of "reset="
  int patch_level = 0;
  int three_d_mode = 0;        // 1 a 3D transform of a file, 2 overlaid; 0 none
  bool three_d_image = false;  // the loaded image says it is a 3D image
  std::string three_d_file;    // the 3D source file
  bool arb_precision = false;  // write the corners with every digit of the texts below
  std::vector<std::string> precise_corners;  // xmin, xmax, ymin, ymax[, x3rd, y3rd] as text
  std::string precise_centre[2];             // centre x and y as text, with the magnification
  int16_t min_delta_fixed = 0;               // above 1000: centre written with "%g"
};

// How the colours are recorded.
struct ColourRecord {
  std::string choice = "y";  // "n", "y" or "@mapname"
  bool colours_only = false;
  int count = 256;
};

// The keyword text of the entry: every keyword that differs from its default. `messages`
// receives what the writer tells the user (the symmetry note of a tiled entry).
std::string write_parameter_text(const ParamWriterInput& in, const ColourRecord& colours,
                                 int line_length, int column = 0, int row = 0,
                                 std::vector<std::string>* messages = nullptr);

// The defaults before the dialog: what the colours are recorded as, and how many.
ColourRecord default_colour_record(const ParamWriterInput& in, int mode_colours,
                                   bool palette_readable);

// The whole entry: header, comments, version line, keyword text, the tile's lines, closing.
std::string entry_text(std::string_view name, const EntryComment (&comments)[MAX_COMMENTS],
                       bool comments_given, std::string_view keywords, int patch_level,
                       bool colours_only, std::string_view tile_lines = {});

// A parameter file with one entry replaced, or the entry appended at the end.
struct EntryReplacement {
  std::string text;
  bool replaced = false;  // an entry of that name was there
};
EntryReplacement replace_entry(std::string_view file_text, std::string_view name,
                               std::string_view entry);

// ---- Tiling ----

inline constexpr int MAX_TILES = 36;  // per direction

struct TileCorners {
  double xmin, xmax, ymin, ymax, x3rd, y3rd;
};
// The corners of tile (i, j) of an X x Y grid of W x H tiles.
TileCorners tile_corners(const ImageDescription& d, int x, int y, int w, int h, int i, int j);
// '0'..'9', 'a'..'z'.
char tile_char(int index);
// The check of the tiling values: empty when they are good, else the message.
std::string check_tiling(int x, int y, int tile_width, int tile_height);

// Joins the tiles "kamig_<i><j>.gif" of `dir` into "kaleimig.gif", printing to `log` as the
// joining does; deletes the tiles only after a complete join. Returns the exit status.
int combine_tiles(int x, int y, const std::string& dir, std::string& log);

}  // namespace kal

namespace kal {

// One save of the parameter writer: what the dialog (or makepar) chose.
struct ParamSaveRequest {
  std::string file;  // the parameter file (".par" added when it has no extension)
  std::string name;  // the entry name
  EntryComment comments[MAX_COMMENTS] = {};
  bool comments_given = false;  // some "comment=" comment is not empty
  ColourRecord colours;
  int line_length = DEFAULT_LINE_LENGTH;
  int tiles_x = 1, tiles_y = 1;
  std::string tile_video_key;  // the video mode of the tiles
  int tile_width = 0, tile_height = 0;
  bool makepar_mode = false;         // no questions: an entry of the same name is replaced
  std::string work_dir;              // where the tiling script and job list go (empty: current)
  std::string program = "kaleidon";  // the command the tiling script runs
};

// What saving did.
enum class ParamSaveStatus {
  SAVED,
  CANCELLED,  // the user kept the existing entry
  FAILED,     // a message says why; nothing was changed
};

// Writes the entry (or the tiles' entries and their script) into the parameter file, replacing
// an entry of the same name in place and keeping every other entry. The file is replaced only
// once the new text is complete. `confirm` is asked before an entry is replaced (not in makepar
// mode); `messages` receives what the user is told.
ParamSaveStatus save_parameter_file(const ParamSaveRequest& request, ParamWriterInput input,
                                    bool (*confirm)(const std::string& question),
                                    std::vector<std::string>& messages);

}  // namespace kal
