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

}  // namespace kal
