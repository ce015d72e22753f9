// Loaded images computed by the driver: the compatibility flags of a saved image reach the
// engine, and resume data that lies about itself is not resumed.
#include <gtest/gtest.h>

#include <vector>

#include "core/complex_math.h"
#include "core/image_calc.h"
#include "engine/calc.h"
#include "engine/prepare_image.h"
#include "files/info_blocks_fixture.h"
#include "types/escape_time.h"

namespace kal {
namespace {

using test::InfoBlocksTest;

// The flags reach the engine when the calculation starts.
TEST_F(InfoBlocksTest, DriverHandsTheFlagsToTheEngine) {
  image_desc.compat.old_bof = true;
  image_desc.compat.old_bof_periodicity = true;
  image_desc.compat.old_formula = true;
  prepare_image();
  calculate_image();
  EXPECT_TRUE(escape_state.old_bof);
  EXPECT_TRUE(image_state.old_bof_periodicity);
  EXPECT_TRUE(program_calc().compat.old_formula);
  EXPECT_EQ(image_state.saved_interval, 1) << "the old periodicity schedule";
  image_desc.compat = ReleaseCompatibility{};
  prepare_image();
  calculate_image();
  EXPECT_FALSE(escape_state.old_bof);
  EXPECT_FALSE(program_calc().compat.old_formula);
  EXPECT_GE(image_state.saved_interval, 4);
}

// A resume block whose work list lies about itself loads, and the driver then computes the
// whole image instead of resuming.
TEST_F(InfoBlocksTest, ResumeDataThatLiesIsNotResumed) {
  prepare_image();
  calculate_image();
  ASSERT_EQ(scan_state.calc_state, CALC_COMPLETED);
  const std::vector<uint8_t> whole = image_pixels();

  struct Case {
    const char* name;
    int16_t count;
    int16_t xx_stop;
  } cases[] = {{"40 items", 40, 39}, {"no items", 0, 39}, {"a region off the image", 1, 400}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset_image();
    WorkItem items[MAX_WORK] = {};
    items[0] = {0, c.xx_stop, 0, 11, 5, 0, 0, 0};
    ASSERT_EQ(reserve_resume_block(scan_state, 202, 2), 0);
    int16_t count = c.count;
    append_resume_data(scan_state, {{2, &count}, {sizeof items, items}});
    const std::vector<uint8_t> gif = encode();

    reset_image();
    display().clear(0);
    LoadedImage loaded;
    ASSERT_EQ(decode(gif, loaded), 0);
    ASSERT_TRUE(loaded.located.has_resume);
    ASSERT_EQ(loaded.calc_state, CALC_RESUMABLE);
    install_loaded_image(loaded);
    prepare_image();
    calculate_image();
    EXPECT_EQ(scan_state.calc_state, CALC_COMPLETED);
    EXPECT_EQ(image_pixels(), whole);
  }
}

}  // namespace
}  // namespace kal
