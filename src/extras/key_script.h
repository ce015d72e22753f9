// Key scripts: every key the user types recorded into a text file, and such a file played
// back later as if its keys were typed (a slideshow). The script language has keys by name,
// number or quoted text, pauses, messages, labels and jumps.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "core/input.h"

namespace kal {

// Values of slides_mode.
enum SlidesMode : int16_t {
  SLIDES_OFF = 0,
  SLIDES_PLAY = 1,
  SLIDES_RECORD = 2,
};

// What a script needs from the rest of the program; each one left empty has the plain
// behaviour stated.
struct KeyScriptServices {
  // The millisecond clock of the pauses and of the recorded waits (empty: the process clock).
  int64_t (*clock_ms)() = nullptr;
  // A calculation is in progress, for CALCWAIT (empty: never).
  bool (*calculating)() = nullptr;
  // Shows the text of MESSAGE on the top line; an empty text puts back what was there
  // (empty: the message is not shown, its pause still is kept).
  void (*show_message)(std::string_view text) = nullptr;
};

// The key name and code table of scripts: 20 rows, names in upper case.
struct SlideshowKeyName {
  int code;
  const char* name;
};
inline constexpr int SLIDESHOW_KEY_NAMES = 20;
extern const SlideshowKeyName slideshow_key_names[SLIDESHOW_KEY_NAMES];

// One script in play or being recorded: the mode, the file and the state between keys.
class KeyScript {
 public:
  KeyScript() = default;
  explicit KeyScript(const KeyScriptServices& services) : services_(services) {}

  // Starts playing back (SLIDES_PLAY) or recording (SLIDES_RECORD) the file; the file is
  // opened with the first key. Any script in progress ends first.
  void start(SlidesMode mode, std::string file);
  SlidesMode mode() const { return mode_; }

  // Playback: the next key of the script, or 0 when none is due yet, when the script ended
  // or when no script plays.
  int slideshow_next_key();
  // Recording: writes the key into the script (nothing when no script records).
  void record_key(int key);
  // Ends the script: closes it (an open quoted text of a recording is closed first) and sets
  // the mode to SLIDES_OFF.
  void stop_slideshow();

  // Playback from a text held in memory instead of the file (tests and fuzzing).
  void play_text(std::string text);
  // The text written so far by a recording.
  const std::string& recorded() const { return written_; }

  // A key typed on the keyboard while a script plays: thrown away, and Escape ends the
  // playback. A pause that shows a MESSAGE ends early.
  void typed_during_playback(int key);

 private:
  int64_t now() const;
  bool calculating() const;
  void show(std::string_view text) const;
  // Reading the script.
  int get_char();
  void skip_blanks();
  bool read_word(std::string& word);
  bool read_int(int& value);
  bool read_number(double& value);
  std::string read_rest_of_line();
  // The key of the next token; 0 after a command, a skipped token or an error.
  int next_token_key();
  int error(const std::string& text);
  bool open_for_playback();
  void write(std::string_view text);

  KeyScriptServices services_{};
  SlidesMode mode_ = SLIDES_OFF;
  std::string file_;
  bool open_ = false;
  // Playback.
  std::string text_;
  size_t pos_ = 0;
  int last_key_ = 0;
  int repeat_count_ = 0;
  bool in_quotes_ = false;
  bool calc_wait_ = false;
  int64_t pause_start_ = 0;
  int64_t pause_length_ = 0;  // 0: no pause pending
  bool message_shown_ = false;
  int keys_since_wait_ = 0;
  // Recording.
  int64_t last_key_time_ = 0;
  bool record_quote_ = false;
  bool write_failed_ = false;
  std::string written_;
};

// A key source that plays a script text: tests (and demonstrations) type a session through
// it as if from the keyboard. Waiting for a key lets the script's pauses pass (on a clock of
// the services, at once).
class ScriptInput : public InputSource {
 public:
  explicit ScriptInput(std::string text, const KeyScriptServices& services = {});
  bool poll(InputEvent& event) override;
  bool wait(InputEvent& event, int timeout_ms) override;
  // The script has no more keys to give.
  bool ended() const { return script_.mode() != SLIDES_PLAY; }

 private:
  KeyScript script_;
  bool real_clock_;
};

}  // namespace kal
