// The test type draws its pattern of rings (a quarter unit apart about the origin) crossed by a
// checkerboard of half-unit squares: colours worked by hand at three pixels.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/main_loop.h"
#include "program_fixture.h"
#include "video/display.h"

namespace kal {
namespace {

using TestType = InTempDir;

TEST_F(TestType, DrawsItsPattern) {
  const char* const args[] = {"kaleidon", "type=test", "corners=-4/4/-4/4",
                              "video=F3", "batch=yes", "savename=pattern"};
  ASSERT_EQ(run_kaleidon(6, args, ProgramIo{}), 0);
  EXPECT_FALSE(std::filesystem::exists("stopmsg.txt")) << read_text("stopmsg.txt");
  Decoded gif;
  ASSERT_TRUE(decode_gif("pattern.gif", gif));
  ASSERT_EQ(gif.width, 320);
  struct Case {
    int col, row, color;
  };
  // (-4, 4) and (4, -4): radius 5.657, ring 22, squares -8 + 8 even: 1 + 2 * 22.
  // (0.0125, -0.0201): ring 0, squares 0 + -1 odd: 1 + 1.
  constexpr Case CASES[] = {{0, 0, 45}, {319, 199, 45}, {160, 100, 2}};
  for (const Case& c : CASES)
    EXPECT_EQ(gif.pixels[static_cast<size_t>(c.row) * 320 + c.col], c.color)
        << c.col << "," << c.row;
}

}  // namespace
}  // namespace kal
