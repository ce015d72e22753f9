// The fixture of the information-block tests: a completed default image of 40 x 12 pixels,
// saved by the real writer and loaded again.
#pragma once
#include <vector>

#include "files/info_blocks.h"
#include "files_fixture.h"
#include "formula/formula.h"
#include "params/params.h"

namespace kal::test {

class InfoBlocksTest : public FilesTest {
 public:
  void SetUp() override {
    FilesTest::SetUp();
    reset_image();
  }
  // A completed default image of 40 x 12 pixels, with nothing left from an earlier case.
  static void reset_image() {
    reset_run_settings();
    reset_image_description();
    image_state = ImageState{};
    scan_state = ScanState{};
    save_state = SaveState{};
    three_d_settings = ThreeDSettings{};
    formula_usage = FormulaUsage{};
    params_state.functions_given = false;
    info_block_hooks = InfoBlockHooks{};
    kept_info_blocks = KeptInfoBlocks{};
    use_screen(40, 12, 256);
    draw_noise(5, 4);
    scan_state.calc_state = CALC_COMPLETED;
  }
  void TearDown() override {
    three_d_settings = ThreeDSettings{};
    formula_usage = FormulaUsage{};
    FilesTest::TearDown();
  }

  // Loads bytes as a file of that name would be, from the default description.
  static int decode(const std::vector<uint8_t>& gif, LoadedImage& out,
                    const LoadContext& ctx = LoadContext{}) {
    return decode_fractal_info(gif, "test.gif", ctx, ImageDescription{}, ThreeDSettings{}, out);
  }

  // The GIF the real writer makes of the current image, without information blocks.
  static std::vector<uint8_t> plain_gif() {
    run_settings.gif87a = 1;
    std::vector<uint8_t> gif = encode();
    run_settings.gif87a = 0;
    return gif;
  }
};

}  // namespace kal::test
