// The start-up sources of the parameters (defaults, "kltools.ini", the command line, command
// files and parameter entries), the token reader, one token's parse and the error reporters.
#include <algorithm>

#include "core/messages.h"
#include "params/params_private.h"
#include "platform/clock.h"
#include "platform/environment.h"
#include "platform/files.h"

namespace kal {

namespace {

constexpr size_t SHOWN_TOKEN_CHARS = 70;
constexpr size_t SHOWN_KEYWORD_CHARS = 29;
constexpr const char* PROBLEM_HEADING =
    "Kaleidon found the following problems when parsing commands: ";
constexpr const char* PROBLEM_PROMPT = "Press Escape to abort, any other key to continue";

bool is_line_end(uint8_t c) {
  return c == '\n' || c == '\r';
}

// The end of a file read as text: its last byte, or the first end-of-file mark (Ctrl-Z).
size_t text_end(const EntryFile& file) {
  const auto& b = file.bytes;
  auto mark = std::find(b.begin() + static_cast<std::ptrdiff_t>(std::min(file.position, b.size())),
                        b.end(), uint8_t{0x1A});
  return static_cast<size_t>(mark - b.begin());
}

// The keyword of a token as parse_argument splits it, lower-cased.
std::string token_keyword(std::string_view token) {
  size_t eq = token.size() > 1 ? token.find('=', 1) : std::string_view::npos;
  std::string_view keyword = token.substr(0, eq);
  if (eq != std::string_view::npos && !keyword.empty() && keyword.back() == ':')
    keyword.remove_suffix(1);
  return lower_case(keyword);
}

bool end_requested(const Settings& s) {
  return s.state.end.action != EndAction::NONE;
}

// Reads the tokens of a file as parse_command_file describes; `on_token` returns false to stop.
class TokenReader {
 public:
  TokenReader(Settings& settings, EntryFile& file, int mode)
      : settings_(settings), file_(file), mode_(mode), end_(text_end(file)) {}

  int run() {
    const bool entry = mode_ == PARSE_ENTRY || mode_ == PARSE_ENTRY_ARG;
    size_t& pos = file_.position;
    if (entry) {
      while (pos < end_ && file_.bytes[pos] != '{') ++pos;
      if (pos < end_) ++pos;
      for (EntryComment& c : settings_.state.entry_comments) c.fill('\0');
    }
    int changes = 0;
    bool use_lines = true;  // mode 1: inside the "[kaleidon]" section or before any header
    bool at_line_start = true;
    std::string token;
    while (true) {
      if (pos >= end_) break;
      uint8_t c = file_.bytes[pos];
      if (mode_ == PARSE_INI && at_line_start && c == '[') {
        std::string header;
        for (size_t i = pos + 1; i < end_ && i < pos + 10 && !is_line_end(file_.bytes[i]); ++i)
          header += static_cast<char>(file_.bytes[i]);
        use_lines = lower_case(header) == "kaleidon]";
        skip_line();
        continue;
      }
      at_line_start = false;
      if (mode_ == PARSE_INI && !use_lines) {
        skip_line();
        at_line_start = true;
        continue;
      }
      if (c == '\\' && continuation_at(pos)) {
        // The next line continues the token after its leading blanks.
        ++pos;
        if (pos < end_ && file_.bytes[pos] == '\r') ++pos;
        if (pos < end_ && file_.bytes[pos] == '\n') ++pos;
        while (pos < end_ && (file_.bytes[pos] == ' ' || file_.bytes[pos] == '\t')) ++pos;
        continue;
      }
      if (entry && c == '}') {
        // The entry ends at its first '}', as the entry scan sees it, even when the brace
        // is written against the last token.
        if (!token.empty()) take(token, changes);
        ++pos;
        return changes;
      }
      if (c > ' ' && c < 0x7F && c != ';') {
        if (token.size() >= TOKEN_BUFFER) {
          report_bad_argument(settings_, std::string_view(token).substr(0, SHOWN_TOKEN_CHARS));
          return changes;
        }
        token += static_cast<char>(c);
        ++pos;
        continue;
      }
      // A separator or a comment ends the token.
      if (!token.empty()) {
        if (!take(token, changes)) return changes;
        token.clear();
        if (end_requested(settings_)) return changes;
      }
      if (c == ';') {
        read_comment(entry);
        at_line_start = true;
        continue;
      }
      ++pos;
      if (c == '\n') at_line_start = true;
    }
    if (!token.empty()) take(token, changes);
    return changes;
  }

 private:
  // A backslash that is the last character of its line.
  bool continuation_at(size_t at) const {
    size_t next = at + 1;
    if (next >= end_) return false;
    if (file_.bytes[next] == '\n') return true;
    return file_.bytes[next] == '\r' && (next + 1 >= end_ || file_.bytes[next + 1] == '\n');
  }

  void skip_line() {
    size_t& pos = file_.position;
    while (pos < end_ && file_.bytes[pos] != '\n') ++pos;
    if (pos < end_) ++pos;
  }

  void read_comment(bool entry) {
    size_t& pos = file_.position;
    ++pos;
    while (pos < end_ && (file_.bytes[pos] == ' ' || file_.bytes[pos] == '\t')) ++pos;
    const size_t start = pos;
    while (pos < end_ && !is_line_end(file_.bytes[pos])) ++pos;
    if (!entry) return;
    std::string text(file_.bytes.begin() + static_cast<std::ptrdiff_t>(start),
                     file_.bytes.begin() + static_cast<std::ptrdiff_t>(pos));
    if (text.empty()) return;
    if (text.size() > COMMENT_CHARS) text.resize(COMMENT_CHARS);
    for (EntryComment& slot : settings_.state.entry_comments) {
      if (slot[0] != '\0') continue;
      set_text(slot, text);
      break;
    }
  }

  // Hands one token on; false when reading must stop.
  bool take(const std::string& token, int& changes) {
    const int code = parse_argument(settings_, token, mode_);
    if (code < 0) return false;
    changes |= code;
    return true;
  }

  Settings& settings_;
  EntryFile& file_;
  int mode_;
  size_t end_;
};

void apply_compatibility(const Settings& s, int changes, int mode) {
  if ((changes & CHANGE_RECALC) == 0) return;
  if (mode != PARSE_ENTRY && mode != PARSE_ENTRY_ARG) return;
  if (const auto adjust = s.services.apply_compatibility) adjust();
}

// "kltools.ini" in the current directory, then along PATH; empty when there is none.
std::string find_tools_ini() {
  const std::string name = "kltools.ini";
  if (file_exists(name)) return name;
  for (const std::string& dir : path_directories()) {
    std::string path = join_path(dir, name);
    if (file_exists(path)) return path;
  }
  return {};
}

// An argument without '=' that names a GIF file becomes the image to load.
bool take_image_argument(Settings& s, std::string_view arg) {
  std::string name(arg);
  if (!has_extension(name)) name += ".gif";
  if (name.size() > 79 || !file_exists(name)) return false;
  std::vector<uint8_t> head;
  if (!read_file_prefix(name, 6, head) || head.size() < 6) return false;
  const bool gif = head[0] == 'G' && head[1] == 'I' && head[2] == 'F' &&
                   (head[3] == '8' || head[3] == '9') && head[4] >= '0' && head[4] <= '9';
  if (!gif) return false;
  set_text(s.files.image_to_load, name);
  s.files.image_given = 1;
  set_text(s.browser.browse_name, name_part(name));
  return true;
}

// @file or @file/entry. The whole value naming an existing file is a command file; otherwise
// the value splits at its last '/' into parameter file and entry name, unless the part before
// that '/' is an existing directory.
void take_at_argument(Settings& s, std::string_view arg) {
  const std::string value(arg.substr(1));
  const size_t slash = value.rfind('/');
  const bool command_file =
      file_exists(value) || slash == std::string::npos || directory_exists(value.substr(0, slash));
  if (command_file) {
    EntryFile file;
    if (!open_entry_file(value, file)) {
      report_bad_argument(s, arg);
      return;
    }
    parse_command_file(s, file, PARSE_COMMAND_LINE);
    return;
  }
  const std::string file_part = value.substr(0, slash);
  std::string entry = value.substr(slash + 1);
  if (merge_path(s.files.parameter_file, file_part) < 0) {
    report_start_problem(s, "parmfile", file_part, PARSE_COMMAND_LINE);
    return;
  }
  if (entry.size() > ENTRY_NAME_CHARS) entry.resize(ENTRY_NAME_CHARS);
  set_text(s.files.entry_name, entry);
  EntryFile file;
  if (entry.empty() ||
      find_entry_file(s, s.files.parameter_file, entry, &file, ENTRY_PARAMETER) != 0) {
    report_bad_argument(s, arg);
    return;
  }
  const int changes = parse_command_file(s, file, PARSE_ENTRY_ARG);
  (void)changes;
}

// Batch mode from the whole command line, so that an argument rejected before "batch=yes"
// already ends the run as a batch run does. The arguments are read again in order below.
void decide_batch_mode(Settings& s, int argc, const char* const* argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i] != nullptr ? argv[i] : "";
    if (!arg.empty() && arg[0] == ';') break;
    if (token_keyword(arg) != "batch") continue;
    ParsedArgument parsed;
    if (split_argument(lower_case(arg), parsed) && parsed.yes_no_value() >= 0)
      s.run.batch = static_cast<int16_t>(parsed.yes_no_value());
  }
}

std::string problem_text(const ParamsState& state, bool with_prompt) {
  std::string text = PROBLEM_HEADING;
  for (const std::string& line : state.problems) text += "\n" + line;
  if (with_prompt) text += std::string("\n\n") + PROBLEM_PROMPT;
  return text;
}

}  // namespace

bool open_entry_file(const std::string& path, EntryFile& file) {
  file = EntryFile{};
  if (!file_exists(path) || !read_file(path, file.bytes)) return false;
  file.path = path;
  return true;
}

int parse_command_file(Settings& s, EntryFile& file, int mode) {
  const int changes = TokenReader(s, file, mode).run();
  apply_compatibility(s, changes, mode);
  file = EntryFile{};
  return changes;
}

int load_parameter_entry(Settings& s, EntryFile& file) {
  s.state.params_given = false;
  s.state.corners_given = false;
  return parse_command_file(s, file, PARSE_ENTRY);
}

int parse_argument(Settings& s, std::string_view token, int mode) {
  if (token.size() > TOKEN_BUFFER) return report_bad_argument(s, token);
  // Keywords are lower-cased; so are values, except those whose case matters (palette strings,
  // comments and, on this system, file names).
  const std::string keyword = token_keyword(token);
  const KeywordRow* row = find_keyword(keyword);
  std::string text;
  if (row != nullptr && (row->flags & KW_KEEPS_CASE) != 0) {
    const size_t eq = token.find('=', 1);
    text = lower_case(token.substr(0, eq));
    if (eq != std::string_view::npos) text += std::string(token.substr(eq));
  } else {
    text = lower_case(token);
  }
  ParsedArgument arg;
  if (!split_argument(text, arg)) return report_bad_argument(s, token);
  if (row == nullptr) return report_bad_argument(s, token);
  if (mode == PARSE_ENTRY && (row->flags & KW_STARTUP_ONLY) != 0 && s.run.debug_flag != 110)
    return report_bad_argument(s, token);
  const int code = row->handler(s, arg, mode);
  if (code == KEYWORD_BAD) return report_bad_argument(s, token);
  if (code < 0) return -1;
  return code;
}

int report_bad_argument(Settings& s, std::string_view token) {
  std::string text = "Oops. I couldn't understand the argument:\n  ";
  text += std::string(token.substr(0, SHOWN_TOKEN_CHARS));
  if (s.state.first_pass)
    text +=
        "\n\n(see the Startup Help screens or documentation for a complete\n"
        " argument list with descriptions)";
  stop_message(0, text);
  if (s.run.batch != 0) {
    s.run.batch = 4;
    s.state.end.action = EndAction::EXIT;
    s.state.end.exit_status = 1;
  }
  return -1;
}

void report_start_problem(Settings& s, std::string_view keyword, std::string_view file_name,
                          int mode) {
  std::string text = "Can't find ";
  text += std::string(keyword.substr(0, SHOWN_KEYWORD_CHARS));
  text += "=";
  text += std::string(file_name);
  text += ", please check ";
  text += source_name(mode);
  // A batch run cannot ask what to do: a file it cannot find at start-up rejects the run.
  if (s.run.batch != 0 && s.state.first_pass) {
    stop_message(0, text);
    s.run.batch = 4;
    s.state.end.action = EndAction::EXIT;
    s.state.end.exit_status = 1;
    return;
  }
  if (s.run.batch == 1) return;
  if (s.state.first_pass) {
    s.state.problems.push_back(text);
    ++s.state.problem_line;
    return;
  }
  stop_message(0, text);
}

int wait_after_start_problems(Settings& s, int kind) {
  if (kind != 0) {
    s.state.pending_wait = kind;
    return 0;
  }
  const int pending = s.state.pending_wait;
  s.state.pending_wait = 0;
  if (pending == 0) return 0;
  const int key = stop_message(0, problem_text(s.state, pending == 2));
  s.state.problems.clear();
  s.state.problem_line = 1;
  return pending == 2 && key < 0 ? -1 : 0;
}

int parse_command_files(Settings& s, int argc, const char* const* argv) {
  if (!s.state.startup_done) {
    reset_startup_settings(s.startup, wall_seconds(), temp_directory());
    // The temporary directory counts only when it exists; it is kept with a final '/'.
    std::string tmp(text_of(s.startup.temp_dir));
    if (!tmp.empty() && directory_exists(tmp)) {
      if (tmp.back() != '/') tmp += '/';
      if (!set_text(s.startup.temp_dir, tmp)) s.startup.temp_dir = FileName{};
    } else {
      s.startup.temp_dir = FileName{};
    }
  }
  s.state.end = EndRequest{};
  set_general_defaults(s);
  set_fractal_defaults(s);
  if (s.state.first_pass) decide_batch_mode(s, argc, argv);

  if (const std::string ini = find_tools_ini(); !ini.empty()) {
    EntryFile file;
    if (open_entry_file(ini, file)) parse_command_file(s, file, PARSE_INI);
  }

  for (int i = 1; i < argc && !end_requested(s); ++i) {
    const std::string_view arg = argv[i] != nullptr ? argv[i] : "";
    if (arg.empty()) continue;
    if (arg[0] == ';') break;
    if (arg[0] == '@') {
      take_at_argument(s, arg);
      continue;
    }
    if (arg.find('=') == std::string_view::npos && take_image_argument(s, arg)) continue;
    parse_argument(s, arg, PARSE_COMMAND_LINE);
  }

  if (s.state.startup_done) {
    s.run.initial_mode = -1;
    s.run.initial_mode_key = 0;
    s.files.image_to_load = ImageDescription::file_name("./");
    s.files.image_given = 0;
  }

  if (s.state.first_pass && !s.state.problems.empty() && s.run.batch != 1)
    wait_after_start_problems(s, 2);
  if (s.run.debug_flag != 110) s.state.first_pass = false;

  if (s.palette.preloaded != 0 && s.files.image_given != 0) s.palette.params_palette_wins = 1;
  s.files.search_default[ENTRY_PARAMETER] = s.files.parameter_file;
  s.files.search_default[ENTRY_FORMULA] = s.desc.formula_file;
  s.files.search_default[ENTRY_LSYSTEM] = s.desc.lsys_file;
  s.files.search_default[ENTRY_IFS] = s.desc.ifs_file;
  s.state.startup_done = true;
  return end_requested(s) ? -1 : 0;
}

}  // namespace kal
