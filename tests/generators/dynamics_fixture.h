// The program's type table with the generators' hooks, a memory display, and a calculation
// that can be stopped after a number of polls, as a key would stop it.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/image_calc.h"
#include "core/image_description.h"
#include "core/image_state.h"
#include "core/messages.h"
#include "core/pixel_worker.h"
#include "engine/calc.h"
#include "engine/prepare_image.h"
#include "generators/generators.h"
#include "types/fractal_types.h"
#include "types/type_access.h"
#include "video/display.h"

namespace kal::test {

class DynamicsTest : public ::testing::Test {
 public:
  // Messages shown while the test ran.
  static inline std::vector<std::string> messages;
  // The poll reports a key at this call (counted from 1), never when negative.
  static inline long stop_at_poll = -1;
  static inline long polls = 0;

  void SetUp() override {
    install_engine_types(table().view());
    reset_run_settings();
    reset_image_description();
    image_state = ImageState{};
    scan_state = ScanState{};
    messages.clear();
    old_handler_ = set_message_handler(record_message);
    use_screen(320, 200, 256);
  }
  void TearDown() override {
    set_message_handler(old_handler_);
    install_engine_types({});
  }

  // A new image: the description's defaults and no calculation.
  static void fresh_image() {
    reset_image_description();
    scan_state = ScanState{};
  }

  static void use_screen(int w, int h, int colors) {
    VideoModeEntry m;
    m.width = static_cast<uint16_t>(w);
    m.height = static_cast<uint16_t>(h);
    m.colors = static_cast<uint16_t>(colors);
    m.driver = 3;
    display().set_mode(m);
    image_state.x_dots = static_cast<int16_t>(w);
    image_state.y_dots = static_cast<int16_t>(h);
    image_state.num_colors = colors;
  }

  // Makes a type current with its default parameters, corners and first function.
  static void select(int type) {
    ImageDescription& d = image_desc;
    const FractalTypeSpec& row = engine_type(type);
    d.fractal_type = static_cast<int16_t>(type);
    set_default_params(type, d.params);
    set_corners(row.xmin, row.xmax, row.ymin, row.ymax);
    set_bifurcation_function(d.trig_index, row.name);
  }

  static void set_corners(double xmin, double xmax, double ymin, double ymax) {
    image_desc.xmin = image_desc.x3rd = xmin;
    image_desc.xmax = xmax;
    image_desc.ymin = image_desc.y3rd = ymin;
    image_desc.ymax = ymax;
  }

  // Computes the image from scratch, or resumes it; `stop_at` stops it at that poll.
  static std::vector<uint8_t> compute(bool fresh = true, long stop_at = -1) {
    if (fresh) {
      scan_state.calc_state = CALC_PARAMS_CHANGED;
      display().clear();
    }
    stop_at_poll = stop_at;
    polls = 0;
    prepare_image();
    scan_state.screen = &display();
    scan_state.poll = counted_poll;
    calculate_image(program_calc(), thread_worker());
    return display().frame();
  }

  static int pixel(const std::vector<uint8_t>& frame, int x, int y) {
    return frame[static_cast<size_t>(y * display().screen_width() + x)];
  }

 private:
  static TypeTable& table() {
    static TypeTable t = [] {
      TypeTable built;
      install_generator_hooks(built);
      return built;
    }();
    return t;
  }
  static int record_message(int, std::string_view text) {
    messages.emplace_back(text);
    return 0;
  }
  static int counted_poll() { return ++polls == stop_at_poll ? 1 : 0; }

  MessageHandler old_handler_ = nullptr;
};

}  // namespace kal::test
