// The files tests' fixture: each test runs in its own temporary directory with a memory
// display of a chosen size and colour count, captured messages and a scripted keyboard.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/image_description.h"
#include "core/image_state.h"
#include "core/keyboard.h"
#include "core/messages.h"
#include "core/scan_state.h"
#include "files/gif_writer.h"
#include "files/save_snapshot.h"
#include "platform/files.h"
#include "video/display.h"

namespace kal::test {

struct Message {
  int flags;
  std::string text;
  std::vector<uint8_t> frame;  // the image while the message was up
};

// Messages shown, and the answer the next ones get (0 continue, -1 cancel).
inline std::vector<Message> messages;
inline int message_answer = 0;

inline int capture_message(int flags, std::string_view text) {
  messages.push_back({flags, std::string(text), display().frame()});
  return message_answer;
}

// A keyboard that delivers its key at the n-th poll (counted from 1), so that a key can be
// pressed in the middle of a save: the save polls once after each row.
class KeyAtPoll : public InputSource {
 public:
  void press(int key, int at_poll) {
    key_ = key;
    at_ = at_poll;
    polls_ = 0;
  }
  int polls() const { return polls_; }
  bool poll(InputEvent& event) override {
    ++polls_;
    if (key_ == 0 || polls_ < at_) return false;
    event = InputEvent{InputEvent::Kind::Key, key_};
    key_ = 0;
    return true;
  }
  bool wait(InputEvent& event, int) override { return poll(event); }

 private:
  int key_ = 0, at_ = 0, polls_ = 0;
};

inline std::vector<uint8_t> file_bytes(const std::string& path) {
  std::vector<uint8_t> bytes;
  read_file(path, bytes);
  return bytes;
}

class FilesTest : public ::testing::Test {
 public:
  void SetUp() override {
    reset_run_settings();
    reset_image_description();
    image_state = ImageState{};
    scan_state = ScanState{};
    save_state = SaveState{};
    save_hooks = SaveHooks{};
    messages.clear();
    message_answer = 0;
    old_handler_ = set_message_handler(capture_message);
    while (take_key() != 0) {
    }
    set_key_source(&keys);
    set_disk_video_active(false);

    old_dir_ = std::filesystem::current_path();
    dir_ = std::filesystem::temp_directory_path() /
           ("kaleidon-files-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    std::filesystem::current_path(dir_);
  }
  void TearDown() override {
    set_key_source(nullptr);
    set_message_handler(old_handler_);
    std::filesystem::current_path(old_dir_);
    std::error_code ec;
    std::filesystem::permissions(dir_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(dir_, ec);
  }

  // A memory display of w x h with the given colours; the image fills the screen.
  static void use_screen(int w, int h, int colors) {
    VideoModeEntry m;
    m.width = static_cast<uint16_t>(w);
    m.height = static_cast<uint16_t>(h);
    m.colors = static_cast<uint16_t>(colors);
    m.driver = 3;
    ASSERT_TRUE(display().set_mode(m));
    image_state.x_dots = static_cast<int16_t>(w);
    image_state.y_dots = static_cast<int16_t>(h);
    image_state.num_colors = colors;
  }

  // Draws a picture with runs, repeats and noise: pixel (x, y) from a fixed generator.
  static void draw_noise(uint32_t seed, int runs) {
    uint32_t s = seed;
    int c = 0, left = 0;
    for (int y = 0; y < image_state.y_dots; ++y)
      for (int x = 0; x < image_state.x_dots; ++x) {
        if (left-- <= 0) {
          s = s * 1664525u + 1013904223u;
          c = static_cast<int>(s >> 16);
          left = runs > 0 ? static_cast<int>((s >> 8) % static_cast<uint32_t>(runs)) : 0;
        }
        display().write_pixel(x, y, c % image_state.num_colors);
      }
  }

  // The image as a row-major vector of x_dots x y_dots pixels.
  static std::vector<uint8_t> image_pixels() {
    std::vector<uint8_t> px;
    for (int y = 0; y < image_state.y_dots; ++y)
      for (int x = 0; x < image_state.x_dots; ++x)
        px.push_back(static_cast<uint8_t>(display().read_pixel(x, y)));
    return px;
  }

  // The GIF stream of a snapshot, by default one of the current image.
  static std::vector<uint8_t> encode(const SaveSnapshot& snap = take_save_snapshot()) {
    MemorySink sink;
    GifStream out(sink);
    EXPECT_EQ(encode_gif(out, snap), 0);
    return sink.bytes();
  }

  static bool saw_message(const std::string& text) {
    for (const Message& m : messages)
      if (m.text == text) return true;
    return false;
  }

  ScriptedInput keys;
  std::filesystem::path dir_;

 private:
  std::filesystem::path old_dir_;
  MessageHandler old_handler_ = nullptr;
};

}  // namespace kal::test
