// Environment of the run: the data directory, the temporary directory and other variables.
#pragma once
#include <optional>
#include <string>
#include <vector>

namespace kal {

// The value of an environment variable, or nothing when it is not set.
std::optional<std::string> env_value(const char* name);

// The directory of the data files: KALEIDIR, else the installed data directory when it exists,
// else the current directory ".". A file named relative to the current directory is found there
// first, so the search runs KALEIDIR, else the current directory, then the installed data.
std::string data_directory();

// The installed data directory (share/kaleidon of the prefix), or empty when there is none:
// beside the running program's prefix first, so that an unpacked or relocated installation finds
// its own files, then the directory compiled in at configuration time.
std::string installed_data_directory();

// The program's version ("2.0.0").
const char* program_version();

// The directory for temporary files: TMP, else TEMP, else empty (the current directory).
std::string temp_directory();

// The directories named by PATH, in order (empty entries dropped).
std::vector<std::string> path_directories();

}  // namespace kal
