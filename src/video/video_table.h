// The video-mode table: the 40 built-in slots, the table loaded from "kaleidon.cfg", the
// function-key names and the rewriting of the file when keys are reassigned.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "video/video_mode.h"

namespace kal {

inline constexpr int BUILTIN_MODE_SLOTS = 40;
inline constexpr int SCRATCH_MODE_SLOT = 39;
inline constexpr int MAX_LOADED_MODES = 300;
inline constexpr int SCRATCH_MODE_KEY = 1400;  // always names slot 39

struct LoadedVideoMode {
  VideoModeEntry entry;
  int line = 0;  // line of the configuration file it came from (0: a built-in entry)
};

struct VideoTables {
  VideoModeEntry builtin[BUILTIN_MODE_SLOTS];
  std::vector<LoadedVideoMode> loaded;
  bool file_bad = false;      // an earlier load found the file missing or invalid
  bool file_missing = false;  // no configuration file at all: the built-in modes, silently
  bool bad_reported = false;  // its message has been shown
  std::string file_path;      // where the configuration file was found
  int16_t current_mode = -1;  // the entry of builtin the display is in, -1 none
};

extern VideoTables video_tables;

// The built-in table as compiled into the program.
const VideoModeEntry (&builtin_video_modes())[BUILTIN_MODE_SLOTS];

// Reads the configuration file text into a table; false when the text is not a valid file.
bool parse_video_config(std::string_view text, std::vector<LoadedVideoMode>& modes);

// Reads "kaleidon.cfg" (current directory, then PATH) into the loaded table and returns the
// number of entries; without a usable file the loaded table is the built-in entries. With
// report 0 a bad file is reported at once.
int load_video_table(int report);
// The start-up form: loads the table and puts every loaded entry with a key into the built-in
// slots, in file order, at most 39.
int load_video_config(int report);
// Shows the bad-file message once, when a configuration file was found and is invalid. On this
// platform the file is optional (modescan writes it), so a missing file is not reported.
void report_bad_video_config();

// Key names: "F1".."F10", "SF1".."SF10", "CF1".."CF10", "AF1".."AF10" (any case, trailing
// blanks allowed). 0 when the text names no key.
int key_code_of_name(std::string_view text);
std::string key_name_of_code(int code);

// The index of the entry with that key: table 0 the built-in slots, 1 the loaded table.
int find_video_key(int table, int code);

// Writes the loaded entries' lines back into the configuration file through a temporary file beside
// it. Returns 0, or -1 after its message.
int update_video_config();
// The line that represents an entry in the configuration file.
std::string video_config_line(const VideoModeEntry& entry);

}  // namespace kal
