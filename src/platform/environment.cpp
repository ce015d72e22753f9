// Environment variables read through the C library.
#include "platform/environment.h"

#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <system_error>

// Set by the build: the version, the installed data directory and the same directory relative to
// the installed programs' directory.
#ifndef KALEIDON_VERSION
#define KALEIDON_VERSION "0.0.0"
#endif
#ifndef KALEIDON_INSTALL_DATADIR
#define KALEIDON_INSTALL_DATADIR ""
#endif
#ifndef KALEIDON_DATADIR_FROM_BINDIR
#define KALEIDON_DATADIR_FROM_BINDIR ""
#endif

namespace kal {

std::optional<std::string> env_value(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr) return std::nullopt;
  // Copied, because a later setenv or putenv may change the buffer getenv returns.
  return std::string(v);
}

std::string data_directory() {
  auto dir = env_value("KALEIDIR");
  // A KALEIDIR set to nothing counts as unset. A set one is returned without a check that it
  // exists.
  if (dir && !dir->empty()) return *dir;
  std::string installed = installed_data_directory();
  return installed.empty() ? std::string(".") : installed;
}

std::string installed_data_directory() {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (const std::string_view relative = KALEIDON_DATADIR_FROM_BINDIR; !relative.empty()) {
    // On Linux this link names the running binary. Where it cannot be read, ec is set and the
    // compiled-in directory is tried next.
    const fs::path program = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) {
      // With the program in /opt/k/bin and a relative part ../share/kaleidon, this gives
      // /opt/k/share/kaleidon by text alone, without a disk access.
      const fs::path beside = (program.parent_path() / relative).lexically_normal();
      if (fs::is_directory(beside, ec)) return beside.string();
    }
  }
  const std::string_view compiled = KALEIDON_INSTALL_DATADIR;
  if (!compiled.empty() && fs::is_directory(fs::path(compiled), ec)) return std::string(compiled);
  return {};
}

const char* program_version() {
  return KALEIDON_VERSION;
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
  // For "/bin::/usr/bin" the ends are 4, 5 and 14. The middle piece has no length and is dropped,
  // and start 15 passes the size 14, which stops the loop.
  while (start <= path->size()) {
    size_t end = path->find(':', start);
    if (end == std::string::npos) end = path->size();
    if (end > start) dirs.push_back(path->substr(start, end - start));
    start = end + 1;
  }
  return dirs;
}

}  // namespace kal
