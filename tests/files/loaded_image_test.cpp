// Loaded images computed by the driver: the compatibility flags of a saved image reach the
// engine, resume data that lies about itself is not resumed, and hostile values in a file are
// refused or computed within the limits of the arithmetic.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "core/complex_math.h"
#include "core/image_calc.h"
#include "engine/calc.h"
#include "engine/prepare_image.h"
#include "engine/program_types.h"
#include "info_blocks_fixture.h"
#include "types/escape_time.h"
#include "types/fractal_types.h"
#include "types/type_access.h"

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

// A precision block of the right size whose numbers are damaged (random bytes, mantissas out of
// normal form, exponents at their limits) loads and computes to the end: the values that are
// no finite numbers leave the double corners of the main block in place.
TEST_F(InfoBlocksTest, DamagedPrecisionBlocksLoadAndCompute) {
  install_program_types();
  struct Case {
    const char* name;
    uint8_t fill;
    int16_t exponent;
  } cases[] = {{"random bytes", 0, 0},
               {"all ones", 0xFF, -1},
               {"huge", 0x7F, 32767},
               {"tiny", 0x01, -32768},
               {"zero", 0x00, 0}};
  uint32_t seed = 12345;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset_image();
    image_desc.fractal_type = TYPE_MANDEL_FP;
    image_desc.arb_precision = 1;
    image_desc.arb_view.assign(22 * (16 + 2), c.fill);
    for (size_t v = 0; v < 22; ++v) {
      uint8_t* at = &image_desc.arb_view[v * 18];
      if (c.fill == 0 && c.exponent == 0 && std::string(c.name) == "random bytes") {
        for (int k = 0; k < 18; ++k)
          at[k] = static_cast<uint8_t>((seed = seed * 1103515245 + 12345) >> 16);
      } else {
        at[16] = static_cast<uint8_t>(c.exponent);
        at[17] = static_cast<uint8_t>(static_cast<uint16_t>(c.exponent) >> 8);
      }
    }
    image_state.bf_math = true;
    const std::vector<uint8_t> gif = encode();
    reset_image();
    LoadedImage loaded;
    ASSERT_EQ(decode(gif, loaded), 0);
    install_loaded_image(loaded);
    prepare_image();
    calculate_image();
    EXPECT_EQ(scan_state.calc_state, CALC_COMPLETED);
    for (double v : {image_desc.xmin, image_desc.xmax, image_desc.ymin, image_desc.ymax})
      EXPECT_TRUE(std::isfinite(v));
  }
  install_engine_types({});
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

// ---- Hostile values ----

constexpr double NAN_D = std::numeric_limits<double>::quiet_NaN();
constexpr double INF_D = std::numeric_limits<double>::infinity();

// Writes `size` bytes of v little-endian at data offset `at` of the main block, the last block
// of `gif`: its data is framed in sub-blocks of 255 bytes, each after a length byte.
void put_main_field(std::vector<uint8_t>& gif, size_t at, uint64_t v, size_t size) {
  const size_t data = gif.size() - 507;  // the trailer, the terminator, 249 + 1 and 255 bytes
  for (size_t i = 0; i < size; ++i) {
    const size_t o = at + i;
    gif[data + o + o / 255] = static_cast<uint8_t>(v >> (8 * i));
  }
}
void put_main_double(std::vector<uint8_t>& gif, size_t at, double v) {
  uint64_t u;
  std::memcpy(&u, &v, 8);
  put_main_field(gif, at, u, 8);
}
void put_main_float(std::vector<uint8_t>& gif, size_t at, float v) {
  uint32_t u;
  std::memcpy(&u, &v, 4);
  put_main_field(gif, at, u, 4);
}

// The extreme values of a field's kind, as the bits written.
std::vector<uint64_t> extreme_values(InfoFieldKind kind) {
  auto as_bits = [](auto v) {
    uint64_t u = 0;
    std::memcpy(&u, &v, sizeof v);
    return u;
  };
  switch (kind) {
    case InfoFieldKind::BYTE:
      return {0x7F, 0x80, 0xFF};
    case InfoFieldKind::WORD:
      return {0x7FFF, 0x8000, 0xFFFF};
    case InfoFieldKind::LONG:
      return {0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};
    case InfoFieldKind::FLOAT: {
      std::vector<uint64_t> v;
      for (float f :
           {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
            -std::numeric_limits<float>::infinity(), 3e38f, -3e38f})
        v.push_back(as_bits(f));
      return v;
    }
    case InfoFieldKind::DOUBLE: {
      std::vector<uint64_t> v;
      for (double d : {NAN_D, INF_D, -INF_D, 1e300, -1e300, 1e-300}) v.push_back(as_bits(d));
      return v;
    }
    case InfoFieldKind::TEXT:
      break;
  }
  return {};
}

// Loads the GIF as the program does and computes the image on the small screen; a file that
// is refused must be refused with a message.
void load_and_compute(const std::vector<uint8_t>& gif, LoadedImage& loaded) {
  test::messages.clear();
  if (InfoBlocksTest::decode(gif, loaded) != 0) {
    EXPECT_FALSE(test::messages.empty()) << "a refused file is refused with a message";
    return;
  }
  install_loaded_image(loaded);
  InfoBlocksTest::use_screen(40, 12, 256);
  prepare_image();
  calculate_image();
}

// A saved image of 150 iterations. One whose every pixel escapes within a few iterations keeps
// a field holding an iteration limit from setting the work; otherwise the default corners
// show the inside, where a degree sets it.
enum class Corners { ESCAPING, DEFAULT };
std::vector<uint8_t> saved_image(int type, bool floating, Corners corners) {
  InfoBlocksTest::reset_image();
  image_desc.fractal_type = type;
  image_desc.float_flag = floating;
  if (corners == Corners::ESCAPING) {
    image_desc.xmin = image_desc.x3rd = 2, image_desc.xmax = 3;
    image_desc.ymin = image_desc.y3rd = 1, image_desc.ymax = 2;
  }
  image_desc.max_iter = 150;
  return InfoBlocksTest::encode();
}

// Every field of the main block at the ends of its range, one at a time, in fixed point and
// floating point: each file loads and computes, or is refused with a message (the sanitizer
// builds stop at any out-of-range conversion or overflow).
TEST_F(InfoBlocksTest, EveryMainBlockFieldAtItsLimitsLoadsAndComputes) {
  for (bool floating : {false, true}) {
    const std::vector<uint8_t> good = saved_image(TYPE_MANDEL, floating, Corners::ESCAPING);
    for (const InfoFieldLayout& f : INFO_BLOCK_LAYOUT) {
      const size_t size = info_kind_size(f.kind);
      for (size_t element = 0; element < f.count; ++element)
        for (uint64_t v : extreme_values(f.kind)) {
          SCOPED_TRACE(std::string(f.name) + "[" + std::to_string(element) + "] = bits " +
                       std::to_string(v) + (floating ? " floating" : " fixed"));
          reset_image();
          std::vector<uint8_t> gif = good;
          const size_t at = f.offset + element * size;
          put_main_field(gif, at, v, size);
          LoadedImage loaded;
          load_and_compute(gif, loaded);
          const InfoBytes read = pack_info_block(loaded.located.info);
          uint64_t was = 0;
          for (size_t i = 0; i < size; ++i) was |= uint64_t{read[at + i]} << (8 * i);
          if (f.since >= 0) {
            EXPECT_EQ(was, v) << "the case changes the field it names";
          }
        }
    }
  }
}

// Every type with hostile parameters from a file: NaN, infinities, huge values and degrees
// beyond what the type's prompts allow.
TEST_F(InfoBlocksTest, EveryTypeWithHostileParametersLoadsAndComputes) {
  const double values[] = {NAN_D, INF_D, -INF_D, 1e300, -1e300, 32767, -32768, 2147483648.0};
  for (int type = 0; type < FRACTAL_TYPE_COUNT; ++type) {
    const std::vector<uint8_t> good = saved_image(type, false, Corners::DEFAULT);
    for (double v : values) {
      SCOPED_TRACE(std::string(fractal_types[type].name) + " with parameters " + std::to_string(v));
      reset_image();
      std::vector<uint8_t> gif = good;
      put_main_double(gif, 44, v);
      put_main_double(gif, 52, v);
      put_main_float(gif, 78, static_cast<float>(v));
      put_main_float(gif, 82, static_cast<float>(v));
      for (size_t i = 0; i < 2; ++i) put_main_double(gif, 270 + 8 * i, v);
      for (size_t i = 0; i < 6; ++i) put_main_double(gif, 354 + 8 * i, v);
      LoadedImage loaded;
      load_and_compute(gif, loaded);
    }
  }
}

// Sizes in the GIF's own header: 0, and 32768 or more, which no 16-bit image size holds.
TEST_F(InfoBlocksTest, GifSizesBeyondAnImageAreRefused) {
  const std::vector<uint8_t> good = saved_image(TYPE_MANDEL, true, Corners::ESCAPING);
  struct Case {
    int width, height;
  } cases[] = {{0, 12}, {40, 0}, {32768, 12}, {40, 32768}, {65535, 65535}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    reset_image();
    std::vector<uint8_t> gif = good;
    gif[6] = static_cast<uint8_t>(c.width), gif[7] = static_cast<uint8_t>(c.width >> 8);
    gif[8] = static_cast<uint8_t>(c.height), gif[9] = static_cast<uint8_t>(c.height >> 8);
    test::messages.clear();
    LoadedImage loaded;
    EXPECT_EQ(decode(gif, loaded), -1);
    EXPECT_TRUE(saw_message("Sorry, test.gif isn't a file I can decode."));
  }
}

}  // namespace
}  // namespace kal
