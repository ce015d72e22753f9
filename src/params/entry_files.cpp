// Entry files: scanning a file for its entries (a name, then a body in braces), listing them,
// and the search that locates a named entry of one of the four kinds.
#include <cstdio>

#include "core/messages.h"
#include "params/params_private.h"
#include "platform/environment.h"
#include "platform/files.h"

namespace kal {

namespace {

constexpr size_t CANDIDATE_CHARS = 40;
constexpr size_t SEARCH_NAME_CHARS = 23;

struct KindInfo {
  const char* prefix;
  const char* extension;
};
constexpr KindInfo KINDS[ENTRY_KINDS] = {
    {"", ".par"}, {"frm:", ".frm"}, {"lsys:", ".l"}, {"ifs:", ".ifs"}};

bool is_line_end(int c) {
  return c == '\n' || c == '\r';
}

// Reads an entry file byte by byte; the end of the bytes and Ctrl-Z both end it.
class EntryScanner {
 public:
  explicit EntryScanner(EntryFile& file) : file_(file) {}
  static constexpr int END = -1;

  int get() {
    if (file_.position >= file_.bytes.size()) return END;
    const uint8_t c = file_.bytes[file_.position];
    if (c == 0x1A) return END;
    ++file_.position;
    return c;
  }
  size_t position() const { return file_.position; }
  void seek(size_t pos) { file_.position = pos; }

  // Skips to the end of the line; returns the line-end character read, or END.
  int skip_comment() {
    int c;
    do c = get();
    while (c != END && !is_line_end(c));
    return c;
  }

 private:
  EntryFile& file_;
};

size_t prefix_length(std::string_view name) {
  const std::string lower = lower_case(name.substr(0, 5));
  if (lower.compare(0, 4, "frm:") == 0 || lower.compare(0, 4, "ifs:") == 0 ||
      lower.compare(0, 4, "par:") == 0)
    return 4;
  if (lower.compare(0, 5, "lsys:") == 0) return 5;
  return 0;
}

// Scans `file` for the entry `search` (a search name, prefix included); true when found, the
// file then positioned at the name after its prefix.
bool scan_for(EntryFile& file, std::string_view search) {
  return list_entries(file, nullptr, search) == -1;
}

bool file_holds(const std::string& path, std::string_view search, EntryFile* out) {
  EntryFile file;
  if (!open_entry_file(path, file)) return false;
  if (!scan_for(file, search)) return false;
  if (out != nullptr) *out = std::move(file);
  return true;
}

// The file of the collection directory that holds formulas of this name's first characters.
std::string collection_file(std::string_view entry) {
  std::string part;
  const char c = entry.empty() ? '\0' : entry[0];
  const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  if (letter && equal_ignoring_case(entry.substr(0, 4), "carr")) {
    part = "rc";
    if (entry.size() > 4 && entry[4] >= '0' && entry[4] <= '9') part += entry[4];
  } else if (letter) {
    part = lower_case(entry.substr(0, 1));
  } else if (c >= '0' && c <= '9') {
    part = "num";
  } else {
    part = "chr";
  }
  return "_" + part + ".frm";
}

}  // namespace

int list_entries(EntryFile& file, std::vector<EntryListItem>* list, std::string_view entry_name) {
  EntryScanner in(file);
  const bool by_name = list == nullptr && !entry_name.empty();
  int count = 0;
  int c = in.get();
  while (true) {
    // 1. Blanks, line ends and comments before a name.
    while (c == ' ' || c == '\t' || is_line_end(c)) c = in.get();
    if (c == EntryScanner::END) break;
    if (c == ';') {
      if (in.skip_comment() == EntryScanner::END) break;
      c = in.get();
      continue;
    }
    // 2. The candidate name.
    const size_t name_pos = in.position() - 1;
    std::string name;
    while (c != EntryScanner::END && c != ' ' && c != '\t' && c != '(' && c != ';' && c != '{' &&
           !is_line_end(c)) {
      if (name.size() < CANDIDATE_CHARS) name += static_cast<char>(c);
      c = in.get();
    }
    if (c == EntryScanner::END) break;
    if (is_line_end(c)) continue;
    // 3. The opening brace, on the name's line (or after a comment that ends it).
    bool dropped = false, ended = false;
    while (c != '{') {
      if (c == EntryScanner::END) {
        ended = true;
        break;
      }
      if (c == ';') {
        if (in.skip_comment() == EntryScanner::END) {
          ended = true;
          break;
        }
      } else if (is_line_end(c)) {
        dropped = true;
        break;
      }
      c = in.get();
    }
    if (ended) break;
    if (dropped) continue;
    // 4. The body, up to the first '}'.
    size_t last_line_end = 0;
    bool line_end_seen = false, complete = false;
    c = in.get();
    while (true) {
      if (c == EntryScanner::END) break;
      if (c == '}') {
        complete = true;
        break;
      }
      if (c == ';') {
        c = in.skip_comment();
        if (c == EntryScanner::END) break;
      }
      if (is_line_end(c)) {
        last_line_end = in.position() - 1;
        line_end_seen = true;
      } else if (c == '{') {
        // An unterminated entry: read again from the last line end (the line holding this
        // brace may be the next entry's header), or from the next line.
        if (line_end_seen) {
          in.seek(last_line_end);
        } else {
          c = in.skip_comment();
          if (c == EntryScanner::END) break;
        }
        break;
      }
      c = in.get();
    }
    if (!complete) {
      if (c == EntryScanner::END) break;
      c = in.get();
      continue;
    }
    // 5. A complete entry.
    const size_t prefix = prefix_length(name);
    std::string cut = name.substr(0, prefix + ENTRY_NAME_CHARS);
    if (by_name) {
      if (equal_ignoring_case(cut, entry_name)) {
        in.seek(name_pos + prefix);
        return -1;
      }
    } else if (list != nullptr && prefix == 0 && !cut.empty() &&
               !equal_ignoring_case(cut, "comment")) {
      if (count == MAX_ENTRY_LIST) {
        char text[80];
        std::snprintf(text, sizeof text, "Too many entries in file, first %ld used",
                      static_cast<long>(MAX_ENTRY_LIST));
        stop_message(0, text);
        return MAX_ENTRY_LIST;
      }
      EntryListItem item;
      set_text(item.name, cut);
      item.offset = static_cast<int32_t>(name_pos);
      list->push_back(item);
      ++count;
    }
    c = in.get();
  }
  return by_name ? 0 : count;
}

int find_entry_file(const Settings& s, FileName& file_name, std::string_view entry_name,
                    EntryFile* out, EntryKind kind) {
  const std::string named(text_of(file_name));
  const std::string current(text_of(s.files.parameter_file));
  std::string entry(entry_name.substr(0, ENTRY_NAME_CHARS));
  const KindInfo& info = KINDS[kind];
  auto found = [&](const std::string& path) {
    set_text(file_name, path);
    return 0;
  };

  if (!entry.empty()) {
    // 1. The file as named, then (with "curdir") its name in the current directory.
    if (named != current) {
      if (file_holds(named, entry, out)) return found(named);
      if (s.run.cur_dir != 0) {
        const std::string here = "./" + std::string(name_part(named));
        if (file_holds(here, entry, out)) return found(here);
      }
    }
    // 2. The search name, and the directory of the kind's search default.
    std::string search = std::string(info.prefix) + entry;
    if (search.size() > SEARCH_NAME_CHARS) search.resize(SEARCH_NAME_CHARS);
    const std::string dir(directory_part(text_of(s.files.search_default[kind])));
    // 3. The current parameter file, where the other kinds stand under their prefix.
    if (file_holds(current, search, out)) return found(current);
    // 4. The file's name in that directory.
    const std::string in_dir = dir + std::string(name_part(named));
    if (file_holds(in_dir, entry, out)) return found(in_dir);
    // 5. Every file of the kind's extension in that directory.
    const std::string extension = info.extension;
    const ParamServices& services = s.services;
    for (const std::string& name : list_directory_files(dir.empty() ? "." : dir)) {
      if (name.size() <= extension.size() ||
          !equal_ignoring_case(name.substr(name.size() - extension.size()), extension))
        continue;
      if (services.show_temp_message != nullptr) {
        char text[160];
        std::snprintf(text, sizeof text, "Searching %13s for %s      ", name.c_str(),
                      entry.c_str());
        services.show_temp_message(text);
      }
      const std::string path = dir + name;
      if (file_holds(path, entry, out)) {
        if (services.clear_temp_message != nullptr) services.clear_temp_message();
        return found(path);
      }
    }
    if (services.clear_temp_message != nullptr) services.clear_temp_message();
    // 6. Formulas: the collection file for the name's first characters.
    const std::string collection(text_of(s.files.orgfrm_dir));
    if (kind == ENTRY_FORMULA && !collection.empty()) {
      const std::string path = collection + collection_file(entry);
      if (file_holds(path, entry, out)) return found(path);
    }
    // 7. The file's name in the data directory (KALEIDIR, else the installed data), where the
    // shipped formulas, parameter entries, L-systems and IFS files are.
    const std::string in_data = join_path(data_directory(), std::string(name_part(named)));
    if (in_data != named && file_holds(in_data, entry, out)) return found(in_data);
  }
  std::string text = "'" + entry + "' file entry item not found";
  stop_message(0, text);
  return -1;
}

}  // namespace kal
