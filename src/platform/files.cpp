// File services on std::filesystem and the C++ streams.
#include "platform/files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace kal {

// Follows symbolic links, so a link to a regular file counts. A directory, a dangling link or a
// failed lookup gives false, as the error goes to ec instead of being thrown.
bool file_exists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

bool path_exists(const std::string& path) {
  std::error_code ec;
  // symlink_status does not follow a final link, so a dangling link still counts as a taken name,
  // unlike in file_exists().
  return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

bool file_writable(const std::string& path) {
  return file_exists(path) && ::access(path.c_str(), W_OK) == 0;
}

bool directory_exists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_directory(path, ec);
}

bool read_file_prefix(const std::string& path, size_t count, std::vector<uint8_t>& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(count, 0);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(count));
  // The buffer is sized to count first and then cut to what arrived: a 10-byte file read with
  // count 16 leaves 10 bytes. Reaching the end sets failbit but not badbit, so a short file is
  // still a success.
  bytes.resize(static_cast<size_t>(in.gcount()));
  return !in.bad();
}

std::vector<std::string> list_directory_files(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  std::filesystem::directory_iterator it(dir.empty() ? "." : dir, ec);
  if (ec) return names;
  for (const auto& entry : it) {
    std::error_code type_ec;
    // An entry whose type cannot be read is skipped and the listing goes on. Links are followed,
    // so a link to a regular file is listed.
    if (!entry.is_regular_file(type_ec)) continue;
    names.push_back(entry.path().filename().string());
  }
  return names;
}

std::vector<std::string> list_subdirectories(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  std::filesystem::directory_iterator it(dir.empty() ? "." : dir, ec);
  if (ec) return names;
  for (const auto& entry : it) {
    std::error_code type_ec;
    if (entry.is_directory(type_ec)) names.push_back(entry.path().filename().string());
  }
  return names;
}

bool read_file(const std::string& path, std::vector<uint8_t>& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

bool write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  // Closing empties the stream's buffer, so a full disk may show up only here. That is why fail()
  // is tested after it.
  out.close();
  return !out.fail();
}

bool append_text(const std::string& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary | std::ios::app);
  if (!out) return false;
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  out.close();
  return !out.fail();
}

bool remove_file(const std::string& path) {
  std::error_code ec;
  return std::filesystem::remove(path, ec);
}

bool make_executable(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  // Execute permission wherever read permission is given.
  const mode_t x = ((st.st_mode & S_IRUSR) ? S_IXUSR : 0) | ((st.st_mode & S_IRGRP) ? S_IXGRP : 0) |
                   ((st.st_mode & S_IROTH) ? S_IXOTH : 0);
  // Mode 0640 becomes 0750: owner and group can read and so gain execute, the others gain nothing.
  return ::chmod(path.c_str(), st.st_mode | x) == 0;
}

bool rename_file(const std::string& from, const std::string& to) {
  std::error_code ec;
  // A rename across file systems ends in an error, not in a copy.
  std::filesystem::rename(from, to, ec);
  return !ec;
}

std::string find_in_current_or_path(const std::string& name) {
  if (file_exists(name)) return name;
  const char* path = std::getenv("PATH");
  if (path == nullptr) return {};
  std::string_view rest(path);
  while (!rest.empty()) {
    size_t colon = rest.find(':');
    std::string dir(rest.substr(0, colon));
    // Without a further colon the rest becomes empty, which ends the loop after this last
    // directory.
    rest = colon == std::string_view::npos ? std::string_view{} : rest.substr(colon + 1);
    if (dir.empty()) continue;
    std::string candidate = join_path(dir, name);
    if (file_exists(candidate)) return candidate;
  }
  return {};
}

OutputFile::~OutputFile() {
  close();
}

bool OutputFile::create(const std::string& path) {
  // A file still open from an earlier create() is closed first and the result of that close is
  // dropped here.
  close();
  file_ = std::fopen(path.c_str(), "wb");
  return file_ != nullptr;
}

bool OutputFile::write(const void* data, size_t size) {
  if (file_ == nullptr) return false;
  // With an item size of 1, fwrite returns the number of bytes it took. They may stay in the
  // buffer until flush() or close().
  return std::fwrite(data, 1, size, file_) == size;
}

bool OutputFile::flush() {
  return file_ != nullptr && std::fflush(file_) == 0;
}

bool OutputFile::close() {
  if (file_ == nullptr) return true;
  // Read before fclose, which ends the life of the stream. It recalls an earlier failed write even
  // if that caller ignored it.
  bool ok = std::ferror(file_) == 0;
  if (std::fclose(file_) != 0) ok = false;
  file_ = nullptr;
  return ok;
}

WorkFile::~WorkFile() {
  remove();
}

std::string create_unique_file(const std::string& dir, const std::string& prefix,
                               const std::string& suffix) {
  std::string pattern = join_path(dir, prefix + "XXXXXX" + suffix);
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  // mkstemps replaces the six X in place, so it needs a writable buffer ending in a null, and the
  // suffix length tells it where the X end.
  const int fd = ::mkstemps(name.data(), static_cast<int>(suffix.size()));
  if (fd < 0) return {};
  // The permissions of any new file, so that the file it becomes is like one written directly.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  // mkstemps creates the file with mode 0600. With a umask of 022 it becomes 0644 here.
  const bool ok = ::fchmod(fd, 0666 & ~mask) == 0;
  ::close(fd);
  if (!ok) {
    ::unlink(name.data());
    return {};
  }
  return name.data();
}

bool WorkFile::create_unique(const std::string& dir, const std::string& prefix,
                             const std::string& suffix) {
  // Closes and deletes an earlier work file, so one object owns at most one.
  remove();
  std::string pattern = join_path(dir, prefix + "XXXXXX" + suffix);
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  fd_ = ::mkstemps(name.data(), static_cast<int>(suffix.size()));
  if (fd_ < 0) return false;
  path_ = name.data();
  return true;
}

bool WorkFile::write_at(uint64_t offset, const void* data, size_t size) {
  if (fd_ < 0) return false;
  const char* p = static_cast<const char*>(data);
  // pwrite may take fewer bytes than asked, so pointer, size and offset move on together until
  // nothing is left. A size of 0 succeeds without a call.
  while (size > 0) {
    ssize_t n = ::pwrite(fd_, p, size, static_cast<off_t>(offset));
    if (n <= 0) return false;
    p += n, size -= static_cast<size_t>(n), offset += static_cast<uint64_t>(n);
  }
  return true;
}

bool WorkFile::read_at(uint64_t offset, void* data, size_t size) {
  if (fd_ < 0) return false;
  char* p = static_cast<char*>(data);
  while (size > 0) {
    ssize_t n = ::pread(fd_, p, size, static_cast<off_t>(offset));
    // Zero means the end of the file: asking for 8 bytes where 5 remain copies the 5, then fails.
    if (n <= 0) return false;
    p += n, size -= static_cast<size_t>(n), offset += static_cast<uint64_t>(n);
  }
  return true;
}

void WorkFile::remove() {
  // A negative fd_ means nothing is owned, so the destructor deletes nothing after a keep_as() and
  // a second remove() does nothing.
  if (fd_ < 0) return;
  ::close(fd_);
  ::unlink(path_.c_str());
  fd_ = -1;
  path_.clear();
}

bool WorkFile::keep_as(const std::string& path) {
  if (fd_ < 0) return false;
  // The mask can only be read by setting it, so the second call puts it back at once.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  bool ok = ::fchmod(fd_, 0666 & ~mask) == 0;
  // close() stands left of the && so that it runs even when fchmod failed.
  ok = ::close(fd_) == 0 && ok;
  fd_ = -1;
  // rename replaces an existing target in one step, and needs both names on the same file system.
  ok = ok && ::rename(path_.c_str(), path.c_str()) == 0;
  if (!ok) ::unlink(path_.c_str());
  path_.clear();
  return ok;
}

std::string join_path(const std::string& dir, const std::string& name) {
  // "/a" or "/a/" with "b" gives "/a/b", while "/a" with "/b" gives "/b".
  if (dir.empty() || (!name.empty() && name.front() == '/')) return name;
  if (dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

}  // namespace kal
