// The program's type table with the generators' hooks, a memory display, and a way to draw
// an image of a generator type from scratch as the program does.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/temp_dir.h"
#include "core/image_calc.h"
#include "core/image_description.h"
#include "core/image_state.h"
#include "core/keyboard.h"
#include "core/messages.h"
#include "core/pixel_worker.h"
#include "core/settings.h"
#include "engine/calc.h"
#include "engine/prepare_image.h"
#include "generators/generators.h"
#include "generators/generators_private.h"
#include "types/fractal_types.h"
#include "types/type_access.h"
#include "video/display.h"

namespace kal::test {

// Messages shown while a test runs, kept for the test to read.
inline std::vector<std::string> shown_messages;
inline int keep_message(int, std::string_view text) {
  shown_messages.emplace_back(text);
  return 0;
}

class GeneratorTest : public InTempDir {
 public:
  void SetUp() override {
    InTempDir::SetUp();
    install_generator_hooks(table_);
    install_engine_types(table_.view());
    reset_run_settings();
    reset_image_description();
    image_state = ImageState{};
    scan_state = ScanState{};
    while (take_key() != 0) {
    }
    set_key_source(&keys_);
    shown_messages.clear();
    old_handler_ = set_message_handler(keep_message);
    use_screen(320, 200);
  }
  void TearDown() override {
    set_message_handler(old_handler_);
    set_key_source(nullptr);
    install_engine_types({});
    InTempDir::TearDown();
  }

  static void use_screen(int w, int h, int colours = 256) {
    VideoModeEntry m;
    m.width = static_cast<uint16_t>(w);
    m.height = static_cast<uint16_t>(h);
    m.colors = static_cast<uint16_t>(colours);
    m.driver = 3;
    display().set_mode(m);
    image_state.x_dots = static_cast<int16_t>(w);
    image_state.y_dots = static_cast<int16_t>(h);
    image_state.num_colors = colours;
  }

  // The type with its default corners and parameters.
  static void use_type(int type) {
    const FractalTypeSpec& row = engine_type(type);
    ImageDescription& d = image_desc;
    d.fractal_type = static_cast<int16_t>(type);
    d.xmin = d.x3rd = row.xmin;
    d.xmax = row.xmax;
    d.ymin = d.y3rd = row.ymin;
    d.ymax = row.ymax;
    for (int i = 0; i < 4; ++i) d.params[i] = row.param_defaults[i];
  }

  template <size_t N>
  static void set_name(std::array<char, N>& field, const std::string& text) {
    field.fill('\0');
    std::memcpy(field.data(), text.data(), std::min(text.size(), N - 1));
  }

  // Draws the image from scratch and returns the frame.
  static std::vector<uint8_t> draw(bool fresh = true) {
    if (fresh) {
      scan_state.calc_state = CALC_PARAMS_CHANGED;
      display().clear();
    }
    prepare_image();
    calculate_image();
    return display().frame();
  }

  static int pixel(const std::vector<uint8_t>& frame, int x, int y) {
    return frame[static_cast<size_t>(y) * static_cast<size_t>(display().screen_width()) +
                 static_cast<size_t>(x)];
  }

  ScriptedInput keys_;

 private:
  TypeTable table_;
  MessageHandler old_handler_ = nullptr;
};

}  // namespace kal::test
