// Environment of the run: the data directory, the temporary directory and other variables.
#pragma once
#include <optional>
#include <string>
#include <vector>

namespace kal {

// The value of an environment variable, or nothing when it is not set.
std::optional<std::string> env_value(const char* name);

// The directory of the data files: KALEIDIR, else the current directory ".".
std::string data_directory();

// The directory for temporary files: TMP, else TEMP, else empty (the current directory).
std::string temp_directory();

// The directories named by PATH, in order (empty entries dropped).
std::vector<std::string> path_directories();

}  // namespace kal
