// Splitting a file path into directory, file name and extension (files/ internal).
#pragma once
#include <string>

namespace kal {

struct NameParts {
  std::string dir;   // up to and including the last '/', or empty
  std::string file;  // the file name without its extension
  std::string ext;   // from the last '.' of the file name on, or empty
};

NameParts split_name(const std::string& path);

}  // namespace kal
