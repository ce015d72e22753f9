// The real program run in a directory of its own, and its GIFs read back by giflib.
#pragma once
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/temp_dir.h"
#include "core/input.h"
#include "platform/key_codes.h"

namespace kal {

// Each test in a directory of its own, with a way to run the real program there.
class InTempDir : public test::InTempDir {
 protected:
  // Runs the real program with the arguments; returns its exit status.
  static int run(const std::string& args) {
    std::string command = std::string(KALEIDON_BIN) + " " + args + " >out.txt 2>err.txt </dev/null";
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  static std::string read_text(const std::string& name) {
    std::ifstream in(name);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
};

struct Decoded {
  int width = 0, height = 0, colors = 0;
  std::vector<uint8_t> pixels;
  std::vector<uint8_t> palette;  // 8-bit components
};

inline bool decode_gif(const std::string& path, Decoded& out) {
  int error = 0;
  GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
  if (gif == nullptr) return false;
  bool ok = DGifSlurp(gif) == GIF_OK && gif->ImageCount >= 1 && gif->SColorMap != nullptr;
  if (ok) {
    out.width = gif->SWidth;
    out.height = gif->SHeight;
    out.colors = gif->SColorMap->ColorCount;
    const SavedImage& image = gif->SavedImages[0];
    out.pixels.assign(image.RasterBits,
                      image.RasterBits + image.ImageDesc.Width * image.ImageDesc.Height);
    for (int i = 0; i < out.colors; ++i) {
      const GifColorType& c = gif->SColorMap->Colors[i];
      out.palette.insert(out.palette.end(), {c.Red, c.Green, c.Blue});
    }
  }
  DGifCloseFile(gif, &error);
  return ok;
}

// The pixels of the first image of a GIF; empty when it cannot be read.
inline std::vector<uint8_t> gif_pixels(const std::string& path) {
  Decoded d;
  return decode_gif(path, d) ? d.pixels : std::vector<uint8_t>{};
}

// Keys typed into the program one after the other, each once the program asks for a key.
class Typed : public InputSource {
 public:
  explicit Typed(std::vector<int> keys) : keys_(std::move(keys)) {}
  bool poll(InputEvent&) override { return false; }
  bool wait(InputEvent& event, int) override {
    if (next_ >= keys_.size()) return false;
    event = InputEvent{InputEvent::Kind::Key, keys_[next_++]};
    return true;
  }

 private:
  std::vector<int> keys_;
  size_t next_ = 0;
};

// A long wait: the events after it come once the calculation is done.
inline constexpr long AFTER_IMAGE = 100000000;

// Events that arrive only after the program has looked at its input a number of times since
// the one before, so that a long wait lets a calculation finish first. Waiting lets the time
// pass at once.
class TimedEvents : public InputSource {
 public:
  struct Timed {
    long after_polls;
    InputEvent event;
  };
  void key(int code, long after = 1) {
    events_.push_back({after, InputEvent{InputEvent::Kind::Key, code}});
  }
  void after_image(int code) { key(code, AFTER_IMAGE); }
  void raw(const InputEvent& e, long after = 1) { events_.push_back({after, e}); }
  void mouse(InputEvent::Kind kind, int x, int y, int buttons, long after = 1) {
    InputEvent e{kind};
    e.x = x, e.y = y, e.buttons = buttons;
    raw(e, after);
  }
  void end_program() {
    after_image(KEY_ESC);
    key(KEY_ESC);
    key('y');
  }
  bool poll(InputEvent& event) override {
    if (next_ >= events_.size()) return false;
    if (++polls_ < events_[next_].after_polls) return false;
    event = events_[next_++].event;
    polls_ = 0;
    return true;
  }
  bool wait(InputEvent& event, int) override {
    if (next_ >= events_.size()) return false;
    polls_ = events_[next_].after_polls;
    return poll(event);
  }
  bool exhausted() const override { return next_ >= events_.size(); }

 private:
  std::vector<Timed> events_;
  size_t next_ = 0;
  long polls_ = 0;
};

// The pixels of the first image of a GIF with its size; empty when it cannot be read.
inline std::vector<uint8_t> gif_pixels(const std::string& path, int& width, int& height) {
  Decoded d;
  if (!decode_gif(path, d)) return {};
  width = d.width, height = d.height;
  return d.pixels;
}

}  // namespace kal
