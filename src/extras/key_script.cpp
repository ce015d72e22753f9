// Key scripts: the playback of a script token by token with its pauses, and the recording of
// typed keys as quoted texts, key names, codes and WAIT lines.
#include "extras/key_script.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include "core/messages.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/key_codes.h"
#include "video/video_table.h"

namespace kal {

// The table is read both ways, by code_of_name in playback and by name_of_code in recording, so a
// recorded name plays back as the same key. A name must hold no blank, since read_word ends a word
// there.
const SlideshowKeyName slideshow_key_names[SLIDESHOW_KEY_NAMES] = {
    {KEY_ENTER, "ENTER"},
    {KEY_INSERT, "INSERT"},
    {KEY_DELETE, "DELETE"},
    {KEY_ESC, "ESC"},
    {KEY_TAB, "TAB"},
    {KEY_PAGE_UP, "PAGEUP"},
    {KEY_PAGE_DOWN, "PAGEDOWN"},
    {KEY_HOME, "HOME"},
    {KEY_END, "END"},
    {KEY_CTRL_END, "CTRL_END"},
    {KEY_LEFT, "LEFT"},
    {KEY_RIGHT, "RIGHT"},
    {KEY_UP, "UP"},
    {KEY_DOWN, "DOWN"},
    {KEY_F1, "F1"},
    {KEY_CTRL_RIGHT, "CTRL_RIGHT"},
    {KEY_CTRL_LEFT, "CTRL_LEFT"},
    {KEY_CTRL_DOWN, "CTRL_DOWN"},
    {KEY_CTRL_UP, "CTRL_UP"},
    {KEY_CTRL_HOME, "CTRL_HOME"},
};

namespace {

// Negative, so that it differs from every byte get_char can return (0 to 255).
constexpr int END_OF_SCRIPT = -1;
constexpr size_t MAX_WORD = 80;
constexpr size_t MESSAGE_CHARS = 39;
// Keys played in a row after a WAIT: 200 ms apart, 100 ms from the eleventh, none after the
// eighteenth.
constexpr int PACED_KEYS = 18;
constexpr int SLOW_KEYS = 10;
constexpr int SLOW_PAUSE_MS = 200;
constexpr int FAST_PAUSE_MS = 100;
// A recorded key more than this long after the one before gets a WAIT line.
constexpr int64_t RECORDED_WAIT_MS = 500;

bool is_blank(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The match is case-sensitive. 0 means no such name, which lets next_token_key go on to the
// general key names.
int code_of_name(const std::string& word) {
  for (const SlideshowKeyName& k : slideshow_key_names)
    if (word == k.name) return k.code;
  return 0;
}

const char* name_of_code(int code) {
  for (const SlideshowKeyName& k : slideshow_key_names)
    if (k.code == code) return k.name;
  return nullptr;
}

}  // namespace

// Pauses and recorded gaps are all measured on this clock, so a clock supplied in the services
// drives both playback and recording.
int64_t KeyScript::now() const {
  return services_.clock_ms != nullptr ? services_.clock_ms() : clock_ms();
}

// Without the service nothing counts as calculating, and a CALCWAIT then ends at the next call.
bool KeyScript::calculating() const {
  return services_.calculating != nullptr && services_.calculating();
}

void KeyScript::show(std::string_view text) const {
  if (services_.show_message != nullptr) services_.show_message(text);
}

void KeyScript::start(SlidesMode mode, std::string file) {
  // Stopping comes first because closing an open quote still needs the old file name; the
  // assignment after it resets everything but the services. The new name arrives by value, so
  // play_text can pass file_ itself.
  stop_slideshow();
  *this = KeyScript(services_);
  mode_ = mode;
  file_ = std::move(file);
  last_key_time_ = now();
}

void KeyScript::play_text(std::string text) {
  start(SLIDES_PLAY, file_);
  // Set after start, which would wipe it. With open_ already true, open_for_playback never reads
  // the file.
  text_ = std::move(text);
  open_ = true;
}

void KeyScript::stop_slideshow() {
  // An unfinished quoted text gets its closing quote here, so a recording is complete only once it
  // has been stopped. Each step is guarded by its flag, which makes a second call harmless.
  if (mode_ == SLIDES_RECORD && open_ && record_quote_) {
    write("\"\n");
    record_quote_ = false;
  }
  if (message_shown_) {
    show("");
    message_shown_ = false;
  }
  open_ = false;
  mode_ = SLIDES_OFF;
}

// ---------------------------------------------------------------------------------------------
// Playback

bool KeyScript::open_for_playback() {
  if (open_) return true;
  std::vector<uint8_t> bytes;
  if (!read_file(file_, bytes)) return false;
  text_.assign(bytes.begin(), bytes.end());
  pos_ = 0;
  open_ = true;
  return true;
}

int KeyScript::get_char() {
  if (pos_ >= text_.size()) return END_OF_SCRIPT;
  // Without the cast a byte of 255 could turn into -1 and be taken for the end of the script.
  return static_cast<unsigned char>(text_[pos_++]);
}

void KeyScript::skip_blanks() {
  while (pos_ < text_.size() && is_blank(static_cast<unsigned char>(text_[pos_]))) ++pos_;
}

// A word: the characters up to the next blank, at most 80 of them (the rest of a longer word
// is the next word). False at the end of the script.
bool KeyScript::read_word(std::string& word) {
  skip_blanks();
  word.clear();
  while (pos_ < text_.size() && word.size() < MAX_WORD &&
         !is_blank(static_cast<unsigned char>(text_[pos_])))
    word += text_[pos_++];
  return !word.empty();
}

// A decimal integer after blanks, with an optional sign; false when there is none.
bool KeyScript::read_int(int& value) {
  skip_blanks();
  // Reading goes on in a local position; pos_ passes the sign and digits only once a number has
  // been found.
  size_t p = pos_;
  bool negative = false;
  if (p < text_.size() && (text_[p] == '-' || text_[p] == '+')) negative = text_[p++] == '-';
  if (p >= text_.size() || std::isdigit(static_cast<unsigned char>(text_[p])) == 0) return false;
  long v = 0;
  while (p < text_.size() && std::isdigit(static_cast<unsigned char>(text_[p])) != 0) {
    // v is below 100000000 before each step, so it reaches 999999999 at most and fits an int.
    // Further digits are consumed but ignored: 12345678901 gives 123456789.
    if (v < 100000000) v = v * 10 + (text_[p] - '0');
    ++p;
  }
  pos_ = p;
  value = static_cast<int>(negative ? -v : v);
  return true;
}

// A decimal number after blanks (digits with at most one point); false when there is none.
bool KeyScript::read_number(double& value) {
  skip_blanks();
  size_t p = pos_;
  std::string digits;
  if (p < text_.size() && (text_[p] == '-' || text_[p] == '+')) digits += text_[p++];
  bool any = false, point = false;
  while (p < text_.size()) {
    const char c = text_[p];
    if (std::isdigit(static_cast<unsigned char>(c)) != 0) {
      any = true;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      break;
    }
    digits += c;
    ++p;
  }
  // A lone sign or point is not a number; at least one digit is required.
  if (!any) return false;
  pos_ = p;
  value = std::strtod(digits.c_str(), nullptr);
  return true;
}

// The rest of the line without its line end, at most 39 characters of it shown.
std::string KeyScript::read_rest_of_line() {
  while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t')) ++pos_;
  std::string line;
  while (pos_ < text_.size() && text_[pos_] != '\n') {
    if (text_[pos_] != '\r' && line.size() < MESSAGE_CHARS) line += text_[pos_];
    ++pos_;
  }
  return line;
}

int KeyScript::error(const std::string& text) {
  // Playback is switched off before the message appears. The 0 returned lets the token reader hand
  // the failure on as "no key".
  stop_slideshow();
  last_key_ = 0;
  repeat_count_ = 0;
  stop_message(0, "Slideshow error:\n" + text);
  return 0;
}

// Returns the next key code, or 0 after a command, a label, the end or an error. Only quotes and
// comments keep the loop going; a command returns so that its pause takes effect before the next
// token is read.
int KeyScript::next_token_key() {
  for (;;) {
    // The flag outlives the call, so a quoted text comes out one character per call. The closing
    // quote yields no key itself: the same call goes on to the next token.
    if (in_quotes_) {
      const int c = get_char();
      if (c != '"' && c != END_OF_SCRIPT) return c;
      in_quotes_ = false;
    }
    skip_blanks();
    if (pos_ >= text_.size()) {
      stop_slideshow();
      return 0;
    }
    const char first = text_[pos_];
    if (first == '"') {
      ++pos_;
      in_quotes_ = true;
      continue;
    }
    if (first == '*') {
      ++pos_;
      int n = 0;
      if (!read_int(n) || n <= 1 || n >= 256) return error("error in * argument");
      // The count includes the key already played. For "a" *5 the a was played once, this call
      // returns the second and slideshow_next_key repeats the remaining 3; *2 leaves none.
      repeat_count_ = n - 2;
      return last_key_;
    }
    if (first == ';') {
      while (pos_ < text_.size() && text_[pos_] != '\n') ++pos_;
      continue;
    }
    std::string word;
    // The word cannot be empty, as a non-blank character is waiting at pos_; back() and word[0]
    // below rely on that. The label test precedes the digit test, so "5:" is a label and not key
    // 5.
    read_word(word);
    if (word.back() == ':') return 0;  // a label
    if (std::isdigit(static_cast<unsigned char>(word[0])) != 0)
      return static_cast<int>(std::strtol(word.c_str(), nullptr, 10) & 0xFFFF);
    if (word == "MESSAGE") {
      int seconds = 0;
      if (!read_int(seconds)) return error("MESSAGE needs argument");
      const std::string text = read_rest_of_line();
      show(text);
      message_shown_ = true;
      pause_start_ = now();
      // The message stays until slideshow_next_key finds this pause over. The product is 64-bit
      // because seconds may be as large as 999999999.
      pause_length_ = seconds > 0 ? int64_t{seconds} * 1000 : 0;
      if (pause_length_ == 0) {
        show("");
        message_shown_ = false;
      }
      return 0;
    }
    if (word == "GOTO") {
      std::string target;
      if (!read_word(target)) return error("GOTO needs target");
      const std::string label = target + ":";
      // Searching from the start allows jumps backwards, and so loops. The first matching word
      // wins, and this search does not treat quotes or comments specially, so a label's word
      // should not occur earlier in them.
      pos_ = 0;
      in_quotes_ = false;
      std::string w;
      while (read_word(w))
        if (w == label) return 0;
      return error("GOTO target not found");
    }
    if (word == "WAIT") {
      double seconds = 0;
      if (!read_number(seconds)) return error("WAIT needs argument");
      const double ms = seconds * 1000;
      // A pause longer than a day is a day: the script stays usable, the clock never wraps.
      pause_length_ = ms >= 1 ? static_cast<int64_t>(ms < 86400000.0 ? ms : 86400000.0) : 0;
      pause_start_ = now();
      keys_since_wait_ = 0;
      return 0;
    }
    if (word == "CALCWAIT") {
      calc_wait_ = true;
      keys_since_wait_ = 0;
      return 0;
    }
    // The script's own names take precedence over the general ones.
    if (const int code = code_of_name(word); code != 0) return code;
    if (const int code = key_code_of_name(word); code != 0) return code;
    return error("Can't understand " + word);
  }
}

// Never blocks: 0 means no key at this moment, and the caller has to poll again. A CALCWAIT is
// checked first, then the pause, then repeats, and only then is a new token read.
int KeyScript::slideshow_next_key() {
  if (mode_ != SLIDES_PLAY) return 0;
  if (calc_wait_) {
    if (calculating()) return 0;
    calc_wait_ = false;
  }
  if (!open_for_playback()) {
    mode_ = SLIDES_OFF;
    return 0;
  }
  if (pause_length_ != 0) {
    if (now() - pause_start_ < pause_length_) return 0;
    pause_length_ = 0;
    if (message_shown_) {
      show("");
      message_shown_ = false;
    }
  }
  // The pacing pause is set before the token is read, so that a WAIT or MESSAGE replaces it with
  // its own. Repeated keys are paced too, and calls that yield no key also count.
  if (++keys_since_wait_ <= PACED_KEYS) {
    pause_start_ = now();
    pause_length_ = keys_since_wait_ > SLOW_KEYS ? FAST_PAUSE_MS : SLOW_PAUSE_MS;
  }
  if (repeat_count_ > 0) {
    --repeat_count_;
    return last_key_;
  }
  const int key = next_token_key();
  // A script that ended or failed leaves no pause behind.
  if (mode_ != SLIDES_PLAY) pause_length_ = 0;
  last_key_ = key;
  return key;
}

void KeyScript::typed_during_playback(int key) {
  if (mode_ != SLIDES_PLAY) return;
  if (key == KEY_ESC) {
    stop_slideshow();
    return;
  }
  // With a message on screen, a key other than Esc cuts it and its pause short; a plain WAIT runs
  // on.
  if (!message_shown_) return;
  pause_length_ = 0;
  show("");
  message_shown_ = false;
}

// ---------------------------------------------------------------------------------------------
// Recording

void KeyScript::write(std::string_view text) {
  // The text is kept in memory even when the file fails; after one failed append the file is not
  // tried again.
  written_ += text;
  if (!write_failed_ && !append_text(file_, text)) write_failed_ = true;
}

void KeyScript::record_key(int key) {
  if (mode_ != SLIDES_RECORD) return;
  const int64_t t = now();
  const int64_t elapsed = t - last_key_time_;
  last_key_time_ = t;
  if (!open_) {
    if (!write_file(file_, {})) return;  // a file that cannot be created records nothing
    open_ = true;
  }
  char line[40];
  // A gap of exactly 500 ms writes nothing; 1200 ms writes a WAIT of 1.2. The quote is closed
  // first, or the WAIT would be played as typed text.
  if (elapsed > RECORDED_WAIT_MS) {
    if (record_quote_) write("\"\n");
    record_quote_ = false;
    std::snprintf(line, sizeof line, "WAIT %4.1f\n", static_cast<double>(elapsed) * 0.001);
    write(line);
  }
  // A double quote inside a quoted text would end it: it is written as its code.
  if (key >= 32 && key <= 127 && key != '"') {
    if (!record_quote_) write("\"");
    record_quote_ = true;
    const char c = static_cast<char>(key);
    write(std::string_view(&c, 1));
    return;
  }
  if (record_quote_) write("\"\n");
  record_quote_ = false;
  // A name is preferred, then a video mode key's name, then the decimal code, which playback
  // recognises by its leading digit.
  if (const char* name = name_of_code(key)) {
    write(name);
  } else if (find_video_key(0, key) >= 0) {
    write(key_name_of_code(key));
  } else {
    std::snprintf(line, sizeof line, "%4d", key);
    write(line);
  }
  write("\n");
}

// ---------------------------------------------------------------------------------------------
// The script as a key source

ScriptInput::ScriptInput(std::string text, const KeyScriptServices& services)
    : script_(services), real_clock_(services.clock_ms == nullptr) {
  script_.play_text(std::move(text));
}

bool ScriptInput::poll(InputEvent& event) {
  const int key = script_.slideshow_next_key();
  if (key == 0) return false;
  event = InputEvent{InputEvent::Kind::Key, key};
  return true;
}

bool ScriptInput::wait(InputEvent& event, int timeout_ms) {
  // The timeout runs on the platform clock even when the script has its own. A negative timeout
  // waits until the script ends, and 0 still polls once.
  const int64_t start = clock_ms();
  while (!ended()) {
    if (poll(event)) return true;
    if (timeout_ms >= 0 && clock_ms() - start >= timeout_ms) return false;
    // Sleeping spares the processor while real time passes; with a supplied clock the loop polls
    // on without delay.
    if (real_clock_) sleep_ms(1);
  }
  return false;
}

}  // namespace kal
