// File services: whole-file reads and writes, appends, existence and removal.
// Parsers and codecs work on bytes in memory; this is the thin layer that reaches the disk.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace kal {

bool file_exists(const std::string& path);

// True when anything (a file, a directory, ...) has that name.
bool path_exists(const std::string& path);

// True when the path is a regular file this process may write to.
bool file_writable(const std::string& path);

// Reads the whole file; false when it cannot be opened or read.
bool read_file(const std::string& path, std::vector<uint8_t>& bytes);

// Writes the whole file, replacing it; false on any failure.
bool write_file(const std::string& path, const std::vector<uint8_t>& bytes);

// Appends text to a file, creating it when missing; false on failure.
bool append_text(const std::string& path, std::string_view text);

// Removes a file; false when it did not exist or could not be removed.
bool remove_file(const std::string& path);

// Lets the owner, and whoever may read the file, run it (a script we wrote); false on failure.
bool make_executable(const std::string& path);

// Renames a file, replacing the target; false on failure.
bool rename_file(const std::string& from, const std::string& to);

// The path of a file found in the current directory, else in one of the directories of PATH;
// empty when it is in neither.
std::string find_in_current_or_path(const std::string& name);

// A file being written in binary, created or truncated by create(). Every operation reports
// failure; close() also reports data that could not be written when buffers were emptied.
class OutputFile {
 public:
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();

  bool create(const std::string& path);
  bool write(const void* data, size_t size);
  bool flush();
  bool close();
  bool is_open() const { return file_ != nullptr; }

 private:
  std::FILE* file_ = nullptr;
};
bool directory_exists(const std::string& path);

// Reads at most `count` bytes from the start of a file; false when it cannot be opened.
bool read_file_prefix(const std::string& path, size_t count, std::vector<uint8_t>& bytes);

// Names of the regular files in a directory, in the order the directory lists them (no
// directories, no "." or ".."); empty when the directory cannot be read.
std::vector<std::string> list_directory_files(const std::string& dir);
// Names of the subdirectories of a directory, in the same way (no "." or "..").
std::vector<std::string> list_subdirectories(const std::string& dir);

// A file read and written at given offsets (a work file). Every operation reports failure.
class WorkFile {
 public:
  WorkFile() = default;
  WorkFile(const WorkFile&) = delete;
  WorkFile& operator=(const WorkFile&) = delete;
  ~WorkFile();
  // Creates a new file of a unique name "<prefix>XXXXXX<suffix>" in `dir` (empty: the current
  // directory), so that two programs at work in one directory never share it.
  bool create_unique(const std::string& dir, const std::string& prefix, const std::string& suffix);
  bool write_at(uint64_t offset, const void* data, size_t size);
  // Reads exactly `size` bytes; false on a short read.
  bool read_at(uint64_t offset, void* data, size_t size);
  // Closes and deletes the file.
  void remove();
  // Closes the file and gives it the name `path` (replacing a file of that name) with the
  // permissions a newly created file gets; false, with the file deleted, on failure.
  bool keep_as(const std::string& path);
  const std::string& path() const { return path_; }

 private:
  int fd_ = -1;
  std::string path_;
};

// Creates an empty file of a unique name "<prefix>XXXXXX<suffix>" in `dir` (empty: the current
// directory) and returns its path; empty on failure. Two programs at work in one directory
// never get the same name.
std::string create_unique_file(const std::string& dir, const std::string& prefix,
                               const std::string& suffix);

// Joins a directory and a file name with '/', leaving the name alone when the directory is
// empty or the name is already absolute.
std::string join_path(const std::string& dir, const std::string& name);

}  // namespace kal
