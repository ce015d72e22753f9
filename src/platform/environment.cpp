// Environment variables read through the C library.
#include "platform/environment.h"

#include <cstdlib>

namespace kal {

std::optional<std::string> env_value(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

std::string data_directory() {
  auto dir = env_value("KALEIDIR");
  return dir && !dir->empty() ? *dir : std::string(".");
}

std::string temp_directory() {
  if (auto tmp = env_value("TMP"); tmp && !tmp->empty()) return *tmp;
  if (auto temp = env_value("TEMP"); temp && !temp->empty()) return *temp;
  return {};
}

std::vector<std::string> path_directories() {
  std::vector<std::string> dirs;
  auto path = env_value("PATH");
  if (!path) return dirs;
  size_t start = 0;
  while (start <= path->size()) {
    size_t end = path->find(':', start);
    if (end == std::string::npos) end = path->size();
    if (end > start) dirs.push_back(path->substr(start, end - start));
    start = end + 1;
  }
  return dirs;
}

}  // namespace kal
