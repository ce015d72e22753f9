// The command parameters: the start-up sources, the token reader, one token's parse, the
// error reporters, and the entry files of the four kinds.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "bignum/bignum.h"
#include "core/image_description.h"
#include "core/settings.h"

namespace kal {

// Where a token comes from: selects the source name of messages and some keyword rules.
enum ParseMode : int {
  PARSE_COMMAND_LINE = 0,  // the command line or a command file named by @file
  PARSE_INI = 1,           // "kltools.ini"
  PARSE_ENTRY = 2,         // a parameter entry loaded from within the program
  PARSE_ENTRY_ARG = 3,     // a parameter entry named on the command line (@file/entry)
};

// Change codes returned by parse_argument; callers OR them.
inline constexpr int CHANGE_NONE = 0;
inline constexpr int CHANGE_RECALC = 1;  // the fractal must be recalculated
inline constexpr int CHANGE_3D = 2;      // a 3D setting changed
inline constexpr int CHANGE_SETUP = 3;   // image and display must be set up again
inline constexpr int CHANGE_3D_ON = 6;   // 3D was switched on (bit 4 with the 3D code)
inline constexpr int CHANGE_RESET = 9;   // the fractal defaults were restored

inline constexpr size_t MAX_KEYWORD = 20;      // characters of a keyword
inline constexpr size_t TOKEN_BUFFER = 10000;  // longest token a file may hold
inline constexpr int MAX_ENTRY_LIST = 2000;
inline constexpr int16_t NOT_A_NUMBER = -32767;  // "the number" when the first item is not one

// One token split into keyword, value and items.
struct ParsedArgument {
  static constexpr int FLAG_ITEMS = 16;     // items with first character, yes/no, double, text
  static constexpr int INTEGER_ITEMS = 64;  // items with a 16-bit integer
  std::string keyword;
  std::string value;
  std::vector<std::string> items;  // every item's text
  int item_count = 0;
  int number_count = 0;   // items read as numbers, integers included
  int integer_count = 0;  // items read as integers
  char first_char[FLAG_ITEMS] = {};
  int8_t yes_no[FLAG_ITEMS] = {};     // 1 'y', 0 'n', -1 otherwise
  int16_t ints[INTEGER_ITEMS] = {};   // clamped to 16 bits; 0 when not an integer
  int32_t longs[INTEGER_ITEMS] = {};  // the same, clamped to 32 bits
  bool is_integer[INTEGER_ITEMS] = {};
  bool is_number[FLAG_ITEMS] = {};
  double floats[FLAG_ITEMS] = {};

  int16_t number() const { return item_count > 0 && is_integer[0] ? ints[0] : NOT_A_NUMBER; }
  int yes_no_value() const { return item_count > 0 ? yes_no[0] : -1; }
  char first_character() const { return value.empty() ? '\0' : value[0]; }
};

// Splits a token (already lower-cased as parse_argument does) into its record. False when the
// keyword is longer than MAX_KEYWORD characters.
bool split_argument(std::string_view token, ParsedArgument& out);

// An entry file held in memory with a read position (the "open file" of the entry search).
struct EntryFile {
  std::string path;
  std::vector<uint8_t> bytes;
  size_t position = 0;
};
// Reads a whole file; false when it cannot be opened.
bool open_entry_file(const std::string& path, EntryFile& file);

struct EntryListItem {
  EntryName name{};
  int32_t offset = 0;  // of the name's first character in the file
};

// Every entry point below stores what it reads in the settings record it is handed.

// The start-up (and restart) entry: defaults, "kltools.ini", then the arguments from
// argv[1] on. Returns 0, or -1 when the program must end now (settings.state.end says how).
int parse_command_files(Settings& settings, int argc, const char* const* argv);

// Reads tokens from the file's position to its end (modes 0 and 1) or to the token "}"
// (modes 2 and 3). Returns the OR of the change codes of the accepted tokens; the file is
// released.
int parse_command_file(Settings& settings, EntryFile& file, int mode);

// Reads an already positioned parameter entry in mode 2.
int load_parameter_entry(Settings& settings, EntryFile& file);

// Applies one token: a change code, or -1 after the error was reported.
int parse_argument(Settings& settings, std::string_view token, int mode);

// The two error reporters. report_bad_argument returns -1.
int report_bad_argument(Settings& settings, std::string_view token);
void report_start_problem(Settings& settings, std::string_view keyword, std::string_view file_name,
                          int mode);

// Kind 0, called by the main program after start-up: waits for a key as the pending-wait flag
// says; returns -1 when the program must end (Escape after start-up problems), else 0.
// Kinds 1 and 2 set the flag.
int wait_after_start_problems(Settings& settings, int kind);

// Locates the named entry of a kind. On success returns 0, replaces file_name by the path
// where the entry was found and, when `out` is given, hands the file back positioned at the
// entry's name (after any prefix). On failure shows the message and returns -1.
int find_entry_file(const Settings& settings, FileName& file_name, std::string_view entry_name,
                    EntryFile* out, EntryKind kind);

// Scans an entry file from its position. With an entry name: -1 when it is found (the file
// then positioned at the name), else 0. With a list: fills it, returns the number of entries.
int list_entries(EntryFile& file, std::vector<EntryListItem>* list, std::string_view entry_name);

// Merges a path given by the user into a stored file name: -1 when the path is invalid (its
// directory does not exist, or the result is too long), 1 when it named only a directory (the
// stored directory changes), 0 when it named a file (a name without extension keeps the stored
// extension).
int merge_path(FileName& stored, std::string_view user_path);

// The restart defaults and the fractal defaults (the latter also for "reset"), and the 3D
// defaults that are part of them.
void set_general_defaults(Settings& settings);
void set_fractal_defaults(Settings& settings);
void set_3d_defaults(Settings& settings);

// The help text that makedoc writes: every keyword of the table with what it does.
std::string keyword_help_text();

// The 31 selectable function names in the order of the function table; -1 when unknown.
int function_index(std::string_view name);

// The centre-magnification form of a region: its centre, 2 / its height, the ratio of its
// vertical to its horizontal scale against a 4:3 view, its rotation and skew in degrees.
struct CenterMagView {
  long double centre_x = 0, centre_y = 0;
  long double magnification = 1;
  double x_mag_factor = 1, rotation = 0, skew = 0;
};
// The same with the centre in arbitrary precision.
struct ArbCenterMagView {
  BigFloat centre_x, centre_y;
  long double magnification = 1;
  double x_mag_factor = 1, rotation = 0, skew = 0;
};
// Corners to view, checked by converting back ("cvtcentermag problem" when the corners do not
// come back); the description is not changed. Debug value 4010 turns the mirror test off.
CenterMagView corners_to_center_mag(const ImageDescription& d, int debug_flag);
void center_mag_to_corners(ImageDescription& d, const CenterMagView& view);
// The same on the arbitrary-precision view of the description.
ArbCenterMagView arb_corners_to_center_mag(const ImageDescription& d, int debug_flag);
void arb_center_mag_to_corners(ImageDescription& d, const ArbCenterMagView& view);

}  // namespace kal
