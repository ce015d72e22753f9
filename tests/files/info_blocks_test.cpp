// The information blocks: the main block's byte layout against the documented offsets, the
// framing of each block (also read back by giflib), images saved through the GIF writer and
// loaded again, hand-made blocks of older format versions, the compatibility passes, and
// damaged files that must load as something defined.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/complex_math.h"
#include "core/function_table.h"
#include "core/image_calc.h"
#include "files/info_blocks.h"
#include "formula/formula.h"
#include "gif_oracle.h"
#include "info_blocks_fixture.h"
#include "params/params.h"
#include "types/escape_time.h"
#include "types/fractal_types.h"

namespace kal {
namespace {

using test::FilesTest;
using test::GiflibSlurp;
using test::InfoBlocksTest;

// ---- Little-endian bytes, written by the test itself ----

void w16(std::vector<uint8_t>& b, size_t at, int v) {
  // Keeps the low 16 bits of v, low byte first, so negative numbers come out in two's complement:
  // -2 is written as FE FF. The vector must already reach at + 1, as nothing is appended.
  b[at] = static_cast<uint8_t>(v & 0xFF);
  b[at + 1] = static_cast<uint8_t>((v >> 8) & 0xFF);
}
void w32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  // The narrowing cast keeps the lowest byte of each shifted value. The argument is unsigned, so
  // callers cast negative numbers first: -40000 becomes 0xFFFF63C0 and is written C0 63 FF FF.
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
void wf(std::vector<uint8_t>& b, size_t at, float v) {
  // Copies the bit pattern instead of converting the number, and then writes it low byte first
  // whatever order the host uses. 1.5f is 0x3FC00000 and becomes 00 00 C0 3F.
  uint32_t u;
  std::memcpy(&u, &v, 4);
  w32(b, at, u);
}
void wd(std::vector<uint8_t>& b, size_t at, double v) {
  // The same for eight bytes: 0.5 is 0x3FE0000000000000, so the file has six zero bytes followed
  // by E0 3F.
  uint64_t u;
  std::memcpy(&u, &v, 8);
  for (int i = 0; i < 8; ++i) b[at + i] = static_cast<uint8_t>(u >> (8 * i));
}
std::vector<uint8_t> le16(int v) {
  // The le helpers return a value as its own little byte string, so an expected field can be
  // compared with a slice of a packed block of the same length: le16(640) is 80 02.
  std::vector<uint8_t> b(2);
  w16(b, 0, v);
  return b;
}
std::vector<uint8_t> le32(int32_t v) {
  std::vector<uint8_t> b(4);
  w32(b, 0, static_cast<uint32_t>(v));
  return b;
}
std::vector<uint8_t> lef(float v) {
  std::vector<uint8_t> b(4);
  wf(b, 0, v);
  return b;
}
std::vector<uint8_t> led(double v) {
  std::vector<uint8_t> b(8);
  wd(b, 0, v);
  return b;
}

// A block framed by hand: introducer, label, 11, "kaleidon", three digits, full sub-blocks
// of 255 bytes and a short last one, terminator.
std::vector<uint8_t> frame(int number, const std::vector<uint8_t>& data) {
  // Built without the program's writer, so that write_info_block() can be checked against it and
  // damaged or old files can be made by hand. Three introducing bytes and eleven of name and
  // number put the first length byte at offset 14.
  std::vector<uint8_t> b = {0x21, 0xFF, 11};
  for (char c : std::string("kaleidon")) b.push_back(static_cast<uint8_t>(c));
  // Each digit is taken separately to keep leading zeros: 4 gives '0', '0', '4'. Numbers above 999
  // do not fit the three places.
  b.push_back(static_cast<uint8_t>('0' + number / 100));
  b.push_back(static_cast<uint8_t>('0' + number / 10 % 10));
  b.push_back(static_cast<uint8_t>('0' + number % 10));
  // Data of exactly 255 bytes makes one full sub-block and no empty one after it, 256 bytes make
  // 255 + 1, and empty data skips the loop and leaves just the terminator.
  for (size_t at = 0; at < data.size(); at += 255) {
    const size_t n = std::min<size_t>(255, data.size() - at);
    b.push_back(static_cast<uint8_t>(n));
    b.insert(b.end(), data.begin() + static_cast<long>(at),
             data.begin() + static_cast<long>(at + n));
  }
  b.push_back(0);
  return b;
}

// ---- The layout ----

TEST(InfoBlockLayout, FieldOffsetsAndSizes) {
  // Offset, size in bytes and first version of each field, in the order of the block.
  struct Row {
    // The rows leave no gaps: each offset plus its size is the next offset, up to 466 + 38 = 504,
    // the length of the whole block. Changing one size therefore moves everything behind it and
    // makes older files unreadable.
    InfoField field;
    int offset, size, since;
  } rows[] = {
      {IF_INFO_ID, 0, 8, 0},
      {IF_ITERATIONS_OLD, 8, 2, 0},
      {IF_FRACTAL_TYPE, 10, 2, 0},
      {IF_XMIN, 12, 8, 0},
      {IF_XMAX, 20, 8, 0},
      {IF_YMIN, 28, 8, 0},
      {IF_YMAX, 36, 8, 0},
      {IF_CREAL, 44, 8, 0},
      {IF_CIMAG, 52, 8, 0},
      {IF_VIDEO_REGS, 60, 8, 0},
      {IF_DOT_MODE, 68, 2, 0},
      {IF_X_DOTS, 70, 2, 0},
      {IF_Y_DOTS, 72, 2, 0},
      {IF_COLORS, 74, 2, 1},
      {IF_VERSION, 76, 2, 0},
      {IF_PARM3_OLD, 78, 4, 1},
      {IF_PARM4_OLD, 82, 4, 1},
      {IF_POTENTIAL, 86, 12, 1},
      {IF_RSEED, 98, 2, 1},
      {IF_RFLAG, 100, 2, 1},
      {IF_BIOMORPH, 102, 2, 1},
      {IF_INSIDE, 104, 2, 1},
      {IF_LOG_MAP_OLD, 106, 2, 1},
      {IF_INVERT_OLD, 108, 12, 1},
      {IF_DECOMP, 120, 4, 1},
      {IF_SYMMETRY, 124, 2, 1},
      {IF_INIT_3D, 126, 32, 2},
      {IF_PREVIEW_FACTOR, 158, 2, 2},
      {IF_XY_ADJUST, 160, 4, 2},
      {IF_CROP, 164, 8, 2},
      {IF_BRIGHT, 172, 4, 2},
      {IF_CONVERGE, 176, 2, 2},
      {IF_INTEROCULAR, 178, 2, 2},
      {IF_STEREO, 180, 2, 2},
      {IF_OUTSIDE, 182, 2, 3},
      {IF_X3RD, 184, 8, 4},
      {IF_Y3RD, 192, 8, 4},
      {IF_CALC_MODE, 200, 1, 4},
      {IF_INIT_ORBIT_MODE, 201, 1, 4},
      {IF_CALC_STATE, 202, 2, 4},
      {IF_TOTAL_EXTENSION_LENGTH, 204, 4, 4},
      {IF_DIST_EST_OLD, 208, 2, 4},
      {IF_FLOAT_FLAG, 210, 2, 4},
      {IF_BAILOUT_OLD, 212, 2, 4},
      {IF_CALC_TIME, 214, 4, 4},
      {IF_TRIG_INDEX, 218, 4, 4},
      {IF_FINITE_ATTRACTOR, 222, 2, 4},
      {IF_INIT_ORBIT, 224, 16, 4},
      {IF_PERIODICITY, 240, 2, 4},
      {IF_POT_16BIT, 242, 2, 5},
      {IF_FINAL_ASPECT, 244, 4, 5},
      {IF_SYSTEM, 248, 2, 5},
      {IF_RELEASE, 250, 2, 5},
      {IF_FLAG_3D, 252, 2, 5},
      {IF_TRANSPARENT, 254, 4, 5},
      {IF_AMBIENT, 258, 2, 5},
      {IF_HAZE, 260, 2, 5},
      {IF_RANDOMIZE, 262, 2, 5},
      {IF_CYCLE_RANGE, 264, 4, 6},
      {IF_DIST_EST_WIDTH, 268, 2, 6},
      {IF_PARAMS_3_4, 270, 16, 7},
      {IF_FILL_COLOR, 286, 2, 8},
      {IF_JULIBROT_RANGE, 288, 32, 9},
      {IF_JULIBROT_Z_DOTS, 320, 2, 9},
      {IF_JULIBROT_VIEW, 322, 24, 9},
      {IF_JULIBROT_ORBIT_TYPE, 346, 2, 9},
      {IF_JULIBROT_MODE, 348, 2, 9},
      {IF_MAX_FN, 350, 2, 9},
      {IF_MIIM_SIDE, 352, 1, 9},
      {IF_MIIM_METHOD, 353, 1, 9},
      {IF_PARAMS_5_10, 354, 48, 9},
      {IF_BAILOUT, 402, 4, 10},
      {IF_BAILOUT_TEST, 406, 2, 10},
      {IF_ITERATIONS, 408, 4, 10},
      {IF_BF_MATH, 412, 2, 10},
      {IF_BF_DIGITS, 414, 2, 10},
      {IF_CONVERGE_Y, 416, 2, -1},
      {IF_OLD_DEM_COLORS, 418, 2, 10},
      {IF_LOG_MAP, 420, 4, 11},
      {IF_DIST_EST, 424, 4, 11},
      {IF_INVERSION, 428, 24, 12},
      {IF_LOG_MODE, 452, 2, 12},
      {IF_STOP_PASS, 454, 2, 12},
      {IF_QUICK_CALC, 456, 2, 13},
      {IF_PROXIMITY, 458, 8, 13},
      {IF_FUTURE, 466, 38, -1},
  };
  // Ties this table to the enumeration: a field added to the layout without a row here fails at
  // once, before the single rows are compared.
  ASSERT_EQ(std::size(rows), static_cast<size_t>(INFO_FIELD_COUNT));
  for (const Row& r : rows) {
    const InfoFieldLayout& f = INFO_BLOCK_LAYOUT[r.field];
    EXPECT_EQ(f.offset, r.offset) << f.name;
    // An array field is stored as one kind and a count, so its size is their product: the four
    // 16-bit video registers make 4 * 2 = 8 bytes.
    EXPECT_EQ(info_kind_size(f.kind) * f.count, r.size) << f.name;
    EXPECT_EQ(f.since, r.since) << f.name;
  }
}

// Every field of a packed block, each with its own value, is found at its offset.
TEST(InfoBlockLayout, PackedFieldsSitAtTheirOffsets) {
  FractalInfoBlock info;
  // Copies eight bytes, the seven letters and the terminating zero, which fill the identifier
  // field exactly.
  std::memcpy(info.info_id, "Fractal", 8);
  info.iterations_old = 30001;
  info.fractal_type = 72;
  info.xmin = -2.25, info.xmax = 1.125, info.ymin = -1.0625, info.ymax = 1.03125;
  info.creal = 0.3, info.cimag = -0.7;
  // For arrays the last element is set, here register 3, which has to appear at 60 + 3 * 2 = 66.
  // That catches a wrong element size or count, which a test of element 0 alone would miss.
  info.video_regs[0] = 0x13, info.video_regs[3] = -2;
  info.dot_mode = 28, info.x_dots = 640, info.y_dots = 480, info.colors = 256;
  info.version = 13;
  info.parm3_old = 1.5f, info.parm4_old = -2.5f;
  info.potential[2] = 820.0f;
  info.rseed = -1234, info.rflag = 1, info.biomorph = 7, info.inside = -60;
  info.log_map_old = -5;
  info.invert_old[1] = 0.25f;
  info.decomp[1] = 1000;
  info.symmetry = 3;
  info.init_3d[15] = 42;
  info.preview_factor = 21;
  info.xy_adjust[1] = -3;
  info.crop[3] = 9;
  info.bright[1] = 101;
  info.converge = -4, info.interocular = 5, info.stereo = 2;
  info.outside = -3;
  info.x3rd = -2.5, info.y3rd = -1.75;
  info.calc_mode = 127, info.init_orbit_mode = 2;
  info.calc_state = 2;
  // Four different bytes make the byte order visible: the block must hold 4, 3, 2, 1 from offset
  // 204 on.
  info.total_extension_length = 0x01020304;
  info.dist_est_old = 32000, info.float_flag = 1, info.bailout_old = 400;
  info.calc_time = 987654;
  info.trig_index[3] = 30;
  info.finite_attractor = -1;
  info.init_orbit[1] = 0.125;
  info.periodicity = -2;
  info.pot_16bit = 1;
  info.final_aspect = 0.625f;
  info.system = 3, info.release = 1961, info.flag_3d = 1;
  info.transparent[1] = 200;
  info.ambient = 20, info.haze = 33, info.randomize = 4;
  info.cycle_range[0] = 16, info.cycle_range[1] = 239;
  info.dist_est_width = 55;
  info.params_3_4[1] = 4.75;
  info.fill_color = 12;
  info.julibrot_range[2] = 0.375;
  info.julibrot_z_dots = 77;
  info.julibrot_view[5] = 2.5f;
  info.julibrot_orbit_type = 6, info.julibrot_mode = 3, info.max_fn = 2;
  info.miim_side = 1, info.miim_method = 2;
  // The sixth of these doubles sits at 354 + 5 * 8 = 394 and ends at 402, where the 32-bit bailout
  // begins.
  info.params_5_10[5] = -9.5;
  info.bailout = 100000, info.bailout_test = 6, info.iterations = 70000;
  info.bf_math = 1, info.bf_digits = 40, info.converge_y = -7, info.old_dem_colors = 1;
  info.log_map = -40000, info.dist_est = 50000;
  info.inversion[2] = -0.0625;
  info.log_mode = 2, info.stop_pass = 4, info.quick_calc = 1;
  info.proximity = 0.015625;
  const InfoBytes b = pack_info_block(info);

  struct Expect {
    int offset;
    std::vector<uint8_t> bytes;
  } expect[] = {
      {0, {'F', 'r', 'a', 'c', 't', 'a', 'l', 0}},
      {8, le16(30001)},
      {10, le16(72)},
      {12, led(-2.25)},
      {20, led(1.125)},
      {28, led(-1.0625)},
      {36, led(1.03125)},
      {44, led(0.3)},
      {52, led(-0.7)},
      {60, le16(0x13)},
      {66, le16(-2)},
      {68, le16(28)},
      {70, le16(640)},
      {72, le16(480)},
      {74, le16(256)},
      {76, le16(13)},
      {78, lef(1.5f)},
      {82, lef(-2.5f)},
      {94, lef(820.0f)},
      {98, le16(-1234)},
      {100, le16(1)},
      {102, le16(7)},
      {104, le16(-60)},
      {106, le16(-5)},
      {112, lef(0.25f)},
      {122, le16(1000)},
      {124, le16(3)},
      {156, le16(42)},
      {158, le16(21)},
      {162, le16(-3)},
      {170, le16(9)},
      {174, le16(101)},
      {176, le16(-4)},
      {178, le16(5)},
      {180, le16(2)},
      {182, le16(-3)},
      {184, led(-2.5)},
      {192, led(-1.75)},
      {200, {127, 2}},
      {202, le16(2)},
      {204, {4, 3, 2, 1}},
      {208, le16(32000)},
      {210, le16(1)},
      {212, le16(400)},
      {214, le32(987654)},
      {221, {30}},
      {222, le16(-1)},
      {232, led(0.125)},
      {240, le16(-2)},
      {242, le16(1)},
      {244, lef(0.625f)},
      {248, le16(3)},
      {250, le16(1961)},
      {252, le16(1)},
      {256, le16(200)},
      {258, le16(20)},
      {260, le16(33)},
      {262, le16(4)},
      {264, le16(16)},
      {266, le16(239)},
      {268, le16(55)},
      {278, led(4.75)},
      {286, le16(12)},
      {304, led(0.375)},
      {320, le16(77)},
      {342, lef(2.5f)},
      {346, le16(6)},
      {348, le16(3)},
      {350, le16(2)},
      {352, {1, 2}},
      {394, led(-9.5)},
      {402, le32(100000)},
      {406, le16(6)},
      {408, le32(70000)},
      {412, le16(1)},
      {414, le16(40)},
      {416, le16(-7)},
      {418, le16(1)},
      {420, le32(-40000)},
      {424, le32(50000)},
      {444, led(-0.0625)},
      {452, le16(2)},
      {454, le16(4)},
      {456, le16(1)},
      {458, led(0.015625)},
      {466, std::vector<uint8_t>(38, 0)},
  };
  // Each expectation compares as many bytes as it lists, starting at its offset. The last one
  // covers the 38 reserved bytes at the end, which must be written as zeros.
  for (const Expect& e : expect)
    EXPECT_EQ(std::vector<uint8_t>(b.begin() + e.offset, b.begin() + e.offset + e.bytes.size()),
              e.bytes)
        << "at offset " << e.offset;

  // And back: every field.
  const FractalInfoBlock u = unpack_info_block(b);
  // The bytes in b have just been checked field by field, so packing the unpacked block again and
  // getting the same bytes shows that unpacking lost nothing. The two direct checks below then
  // confirm one integer and one double as values.
  EXPECT_EQ(pack_info_block(u), b);
  EXPECT_EQ(u.total_extension_length, 0x01020304);
  EXPECT_EQ(u.proximity, 0.015625);
}

TEST(InfoBlockLayout, NameAndEvolverBlocks) {
  NameBlock n;
  // The name has 22 characters, so bytes 22 to 39 of the 40-byte name field must be zero and not
  // leftovers of the buffer.
  std::strcpy(n.name, "A_Name_Of_Twenty_Chars");
  // These become five 16-bit words from offset 40 on. The second word was not set here and stays
  // 0, and the fifth holds the value of ismand itself, not whether it is used.
  n.uses_p1 = 1, n.uses_p3 = 1, n.uses_ismand = 1, n.ismand = 0;
  const auto nb = pack_name_block(n);
  ASSERT_EQ(nb.size(), 66u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(nb.data())), "A_Name_Of_Twenty_Chars");
  EXPECT_EQ(std::vector<uint8_t>(nb.begin() + 22, nb.begin() + 40), std::vector<uint8_t>(18, 0));
  EXPECT_EQ(std::vector<uint8_t>(nb.begin() + 40, nb.begin() + 50),
            (std::vector<uint8_t>{1, 0, 0, 0, 1, 0, 1, 0, 0, 0}));
  EXPECT_EQ(std::vector<uint8_t>(nb.begin() + 50, nb.end()), std::vector<uint8_t>(16, 0));

  EvolverInfo e;
  e.evolving = 5, e.grid_size = 9, e.this_generation_seed = -77;
  e.fiddle_factor = 0.5, e.param_range_x = 2, e.param_range_y = 3;
  e.param_origin_x = -1, e.param_origin_y = 0.25;
  e.grid_offset_x = -3, e.grid_offset_y = 4, e.grid_x = 2, e.grid_y = 6;
  e.sub_x_offset = 100, e.sub_y_offset = 50, e.sub_width = 64, e.sub_height = 48;
  // Gives the mutation values -8, -7 and so on, each different and with both signs. They start at
  // offset 62, and the 17th, of value 8, is at 62 + 16 * 2 = 94, directly before the completed
  // count at 96.
  for (int i = 0; i < EVOLVER_PARAMS; ++i) e.mutate[i] = static_cast<int16_t>(i - 8);
  e.completed = 40;
  const auto eb = pack_evolver_block(e);
  std::vector<uint8_t> v(eb.begin(), eb.end());
  ASSERT_EQ(v.size(), 200u);
  EXPECT_EQ(std::vector<uint8_t>(v.begin() + 4, v.begin() + 6), le16(-77));
  EXPECT_EQ(std::vector<uint8_t>(v.begin() + 6, v.begin() + 14), led(0.5));
  EXPECT_EQ(std::vector<uint8_t>(v.begin() + 38, v.begin() + 46), led(0.25));
  EXPECT_EQ(std::vector<uint8_t>(v.begin() + 46, v.begin() + 48), le16(-3));
  EXPECT_EQ(std::vector<uint8_t>(v.begin() + 58, v.begin() + 60), le16(64));
  EXPECT_EQ(std::vector<uint8_t>(v.begin() + 62, v.begin() + 64), le16(-8));
  EXPECT_EQ(std::vector<uint8_t>(v.begin() + 94, v.begin() + 96), le16(8));
  EXPECT_EQ(std::vector<uint8_t>(v.begin() + 96, v.begin() + 98), le16(40));
  // Bytes 98 to 199 are reserved and must be zero, which pads the block to its fixed 200 bytes.
  EXPECT_EQ(std::vector<uint8_t>(v.begin() + 98, v.end()), std::vector<uint8_t>(102, 0));
  const EvolverInfo back = unpack_evolver_block(v);
  EXPECT_EQ(back.param_origin_y, 0.25);
  EXPECT_EQ(back.mutate[16], 8);
  EXPECT_EQ(back.completed, 40);
}

// ---- Framing ----

TEST(InfoBlockFraming, SubBlocksAndDiskSize) {
  // The lengths lie around multiples of 255, where the number of length bytes changes, and include
  // real block sizes: 66 for the names and 504 for the main block. For 504 the sum is 504 + 2 + 15
  // = 521, a number the later tests rely on.
  struct Case {
    size_t length;
    int32_t disk_size;  // worked by hand: data, one length byte per 255, 14 + 1
    std::vector<int> sub_blocks;
  } cases[] = {
      {0, 15, {}},       {1, 17, {1}},         {66, 82, {66}},         {254, 270, {254}},
      {255, 271, {255}}, {256, 273, {255, 1}}, {504, 521, {255, 249}}, {765, 783, {255, 255, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    std::vector<uint8_t> data(c.length);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + 1);
    MemorySink sink;
    GifStream out(sink);
    ASSERT_TRUE(write_info_block(out, 4, data.data(), data.size()));
    const std::vector<uint8_t>& b = sink.bytes();
    // The size is checked twice, once as computed and once as written. The computed one goes into
    // the total extension length, so a difference would make the loader start its scan at the
    // wrong byte.
    EXPECT_EQ(info_block_disk_size(static_cast<int32_t>(c.length)), c.disk_size);
    EXPECT_EQ(static_cast<int32_t>(b.size()), c.disk_size);
    EXPECT_EQ(b, frame(4, data));
    ASSERT_GE(b.size(), 15u);
    EXPECT_EQ(std::string(b.begin() + 3, b.begin() + 14), "kaleidon004");
    // Walks from length byte to length byte. For 504 bytes it goes from 14 to 270, then to 520,
    // where the terminator must be, and 521 is the end of the block.
    size_t at = 14;
    for (int n : c.sub_blocks) {
      EXPECT_EQ(b[at], n);
      at += 1 + static_cast<size_t>(n);
    }
    EXPECT_EQ(b[at], 0);
    EXPECT_EQ(at + 1, b.size());
  }
}

// ---- Saving and loading ----

// Every field an image description has, compared one by one.
void expect_same_description(const ImageDescription& a, const ImageDescription& b) {
// Comparing by macro puts the member's name into the failure text. A member added to the
// description needs its own line below; otherwise its loss on the way through a file goes
// unnoticed here.
#define SAME(f) EXPECT_EQ(a.f, b.f) << #f
#define SAME_ARRAY(f) \
  for (size_t i = 0; i < std::size(a.f); ++i) EXPECT_EQ(a.f[i], b.f[i]) << #f << "[" << i << "]"
  SAME(fractal_type);
  SAME(xmin);
  SAME(xmax);
  SAME(ymin);
  SAME(ymax);
  SAME(x3rd);
  SAME(y3rd);
  SAME_ARRAY(params);
  SAME(max_iter);
  SAME(inside);
  SAME(outside);
  SAME(fill_color);
  SAME(bailout);
  SAME(bailout_test);
  SAME(periodicity);
  SAME(scan_mode);
  SAME(stop_pass);
  SAME(symmetry_override);
  SAME(float_flag);
  SAME(biomorph);
  SAME_ARRAY(decomp);
  SAME_ARRAY(pot_params);
  SAME(pot_16bit);
  SAME(dist_est);
  SAME(dist_est_width);
  SAME(pseudo_x);
  SAME(pseudo_y);
  SAME(finite_attractor);
  SAME(log_map);
  SAME(log_mode);
  SAME(ranges);
  SAME(rseed);
  SAME(rseed_given);
  SAME_ARRAY(inversion);
  SAME(invert);
  SAME(init_orbit_mode);
  SAME(init_orbit.re);
  SAME(init_orbit.im);
  SAME_ARRAY(trig_index);
  SAME(proximity);
  SAME(ismand);
  SAME_ARRAY(math_tolerance);
  SAME(old_dem_colors);
  SAME(formula_file);
  SAME(formula_name);
  SAME(lsys_file);
  SAME(lsys_name);
  SAME(ifs_file);
  SAME(ifs_name);
  SAME(release);
  SAME(image_release);
  SAME(cycle_low);
  SAME(cycle_high);
  SAME(view_window);
  SAME(view_reduction);
  SAME(final_aspect);
  SAME(view_crop);
  SAME(view_x_dots);
  SAME(view_y_dots);
  SAME(use_center_mag);
  SAME(arb_precision);
  SAME(bf_digits);
  SAME(miim_method);
  SAME(miim_side);
  SAME(julibrot_z_dots);
  SAME(julibrot_origin);
  SAME(julibrot_depth);
  SAME(julibrot_height);
  SAME(julibrot_width);
  SAME(julibrot_dist);
  SAME(julibrot_eyes);
  SAME(julibrot_mx_max);
  SAME(julibrot_mx_min);
  SAME(julibrot_my_max);
  SAME(julibrot_my_min);
  SAME(julibrot_mode);
  SAME(julibrot_orbit_type);
  SAME(three_pass);
  SAME(compat.old_bof);
  SAME(compat.old_bof_periodicity);
  SAME(compat.old_distest_mode);
  SAME(compat.old_outside);
  SAME(compat.old_formula);
#undef SAME
#undef SAME_ARRAY
}

void expect_same_3d(const ThreeDSettings& a, const ThreeDSettings& b) {
// display_3d is not in this list. The round-trip test checks that setting through loaded_3d, since
// it describes how the image was made and not how the next one is to be drawn.
#define SAME(f) EXPECT_EQ(a.f, b.f) << #f
  SAME(sphere);
  SAME(x_rot);
  SAME(y_rot);
  SAME(z_rot);
  SAME(x_scale);
  SAME(y_scale);
  SAME(roughness);
  SAME(water_line);
  SAME(fill_type);
  SAME(viewer_distance);
  SAME(x_shift);
  SAME(y_shift);
  SAME(light_source[0]);
  SAME(light_source[1]);
  SAME(light_source[2]);
  SAME(light_avg);
  SAME(preview_factor);
  SAME(x_adjust);
  SAME(y_adjust);
  SAME(red_crop_left);
  SAME(red_crop_right);
  SAME(blue_crop_left);
  SAME(blue_crop_right);
  SAME(red_bright);
  SAME(blue_bright);
  SAME(x_trans);
  SAME(eye_separation);
  SAME(glasses_type);
  SAME(transparent[0]);
  SAME(transparent[1]);
  SAME(ambient);
  SAME(haze);
  SAME(randomize);
#undef SAME
}

EntryName entry(const char* text) {
  // The array starts as zeros and the loop stops one short of its size, so the name ends with a
  // zero even when the text is too long and gets cut.
  EntryName e{};
  for (size_t i = 0; text[i] != '\0' && i + 1 < e.size(); ++i) e[i] = text[i];
  return e;
}

// The resume data of an interrupted work list, made by the driver's own routines.
void make_work_list_resume() {
  WorkItem items[MAX_WORK] = {};
  // The values mostly differ from each other, so an item read back with two members exchanged is
  // noticed. Third, fifth and eighth are yy_start, yy_begin and xx_begin, which the install test
  // looks for as 4, 6 and 3.
  items[0] = {0, 39, 4, 11, 6, 0, 1, 3};
  items[1] = {0, 39, 0, 3, 0, 0x10, 2, 0};
  int16_t count = 2;
  // 202 is the length reserved for the data, and the damaged-file tests use the same number to
  // find the next block. 2 is the version that open_resume_data() hands back later. The data must
  // be read in the sizes and the order in which it is appended here.
  ASSERT_EQ(reserve_resume_block(scan_state, 202, 2), 0);
  append_resume_data(scan_state, {{2, &count}, {sizeof items, items}});
}

// The application extensions after the image, as giflib reads them: identifier and data.
struct AppBlock {
  std::string id;
  std::vector<uint8_t> data;
};
std::vector<AppBlock> giflib_app_blocks(const std::vector<uint8_t>& bytes) {
  std::vector<AppBlock> blocks;
  // The slurped file belongs to this object, so the bytes are copied into the result before it
  // goes out of scope. A file giflib cannot read gives an empty list.
  const GiflibSlurp slurp(bytes);
  const GifFileType* gif = slurp.gif();
  if (gif == nullptr) return blocks;
  for (int i = 0; i < gif->ExtensionBlockCount; ++i) {
    const ExtensionBlock& e = gif->ExtensionBlocks[i];
    // giflib reports the eleven identifying bytes as one extension record and each following
    // sub-block as a continuation. Joining these restores the data: the main block arrives as 255
    // and 249 bytes and becomes 504.
    if (e.Function == APPLICATION_EXT_FUNC_CODE) {
      blocks.push_back({std::string(e.Bytes, e.Bytes + e.ByteCount), {}});
    } else if (e.Function == CONTINUE_EXT_FUNC_CODE && !blocks.empty()) {
      blocks.back().data.insert(blocks.back().data.end(), e.Bytes, e.Bytes + e.ByteCount);
    }
  }
  return blocks;
}

std::vector<std::string> ids_of(const std::vector<AppBlock>& blocks) {
  std::vector<std::string> ids;
  for (const AppBlock& b : blocks) ids.push_back(b.id);
  return ids;
}

struct RoundTrip {
  const char* name;
  std::function<void()> setup;
  std::vector<std::string> blocks;  // the blocks written, in their order
  bool reads_3d = false;            // the 3D settings come back from the file
  // The value expected in LoadedImage::loaded_3d. It differs from reads_3d: a type with 3D
  // parameters brings its settings back without being an image made by the 3D transform.
  bool loaded_3d = false;
  bool drops_ranges = false;  // a 3D image keeps no ranges
  // The flags expected after loading. They are worked out from the release and the image's options
  // at load time, so they are not taken from the saved description.
  ReleaseCompatibility compat{};
};

TEST_F(InfoBlocksTest, SavedImagesLoadBackFieldByField) {
  const RoundTrip cases[] = {
      {"the default mandel", [] {}, {"kaleidon001"}},
      {"julia with every colouring option",
       [] {
         ImageDescription& d = image_desc;
         d.fractal_type = TYPE_JULIA;
         d.xmin = -1.75, d.xmax = 1.5, d.ymin = -1.25, d.ymax = 1.0;
         d.x3rd = -1.5, d.y3rd = -1.125;
         // Gives -0.45, -0.35 and so on in steps of 0.1. No two are equal and none is zero, so a
         // parameter that was dropped or stored in another's place is seen.
         for (int i = 0; i < NUM_PARAMS; ++i) d.params[i] = 0.1 * (i + 1) - 0.55;
         d.max_iter = 30000, d.inside = INSIDE_EPSCROSS, d.outside = OUTSIDE_REAL;
         d.fill_color = 5, d.bailout = 100000, d.bailout_test = BAILOUT_MANH;
         d.periodicity = -3, d.scan_mode = 'b', d.symmetry_override = 2, d.float_flag = 1;
         d.biomorph = 3, d.decomp[0] = 8, d.decomp[1] = 300;
         d.pot_params[0] = 255, d.pot_params[1] = 0.5, d.pot_params[2] = 650;
         d.finite_attractor = -1, d.rseed = 99, d.rseed_given = 1;
         d.inversion[0] = 0.5, d.inversion[1] = -0.25, d.inversion[2] = 0.125, d.invert = 3;
         d.init_orbit_mode = 1, d.init_orbit = {0.25, -0.5};
         d.trig_index[0] = FN_COS, d.trig_index[1] = FN_TAN, d.trig_index[2] = FN_EXP;
         d.trig_index[3] = FN_ONE;
         d.proximity = 0.02, d.old_dem_colors = 1, d.cycle_low = 10, d.cycle_high = 200;
         d.dist_est_width = 33, d.miim_method = 2, d.miim_side = 1;
         d.julibrot_z_dots = 64, d.julibrot_origin = 6, d.julibrot_depth = 5;
         d.julibrot_height = 4, d.julibrot_width = 3.5f, d.julibrot_dist = 20;
         d.julibrot_eyes = 1.5f, d.julibrot_mx_max = -0.5, d.julibrot_mx_min = -1.25;
         d.julibrot_my_max = 0.75, d.julibrot_my_min = -0.125, d.julibrot_mode = 3;
         d.julibrot_orbit_type = TYPE_LAMBDA;  // the loader keeps only types for julibrot
         scan_state.calc_time = 4321;
       },
       {"kaleidon001"}},
      {"distance estimator, log map and limits beyond 16 bits",
       [] {
         ImageDescription& d = image_desc;
         d.fractal_type = TYPE_MANDEL_FP;
         // Neither 40000 nor -70000 fits a signed 16-bit field, so both can come back only through
         // the 32-bit fields at 424 and 420. The bailout of 3 is below the smallest value the old
         // short field takes, so it too depends on its newer field.
         d.dist_est = 40000, d.log_map = -70000, d.log_mode = 2;
         d.scan_mode = 'g', d.stop_pass = 3, d.max_iter = 100000, d.bailout = 3;
       },
       {"kaleidon001"}},
      {"three passes",
       [] { image_desc.scan_mode = '3', image_desc.three_pass = 1; },
       {"kaleidon001"}},
      {"a formula with its name",
       [] {
         // The name block comes before the main block in the file. The main block is written last
         // because it holds the length of all the blocks, and the loader finds the others by going
         // back from it.
         image_desc.fractal_type = TYPE_FORMULA;
         image_desc.formula_name = entry("Mandel_Plus_Twenty");
         image_desc.ismand = 0;
         // Marks ismand as used, so the 0 set above is meaningful and must survive the file.
         // Without the usage words the loader sets ismand to 1, as the test of an old name block
         // shows.
         formula_usage.p1_used = formula_usage.p3_used = formula_usage.uses_ismand = true;
       },
       {"kaleidon003", "kaleidon001"}},
      {"an L-system",
       [] {
         image_desc.fractal_type = TYPE_LSYSTEM;
         image_desc.lsys_name = entry("koch1");
       },
       {"kaleidon003", "kaleidon001"}},
      {"an IFS",
       [] {
         image_desc.fractal_type = TYPE_IFS;
         image_desc.ifs_name = entry("fern");
       },
       {"kaleidon003", "kaleidon001"}},
      {"colour ranges",
       [] { image_desc.ranges = {1, 5, -1, 10, 20, 7, 100}; },
       {"kaleidon004", "kaleidon001"}},
      {"a type with 3D parameters",
       [] {
         image_desc.fractal_type = TYPE_KAMTORUS3D;
         ThreeDSettings& t = three_d_settings;
         t.sphere = 1, t.x_rot = 45, t.y_rot = 15, t.z_rot = 5, t.x_scale = 80, t.y_scale = 70;
         t.roughness = 20, t.water_line = 3, t.fill_type = 2, t.viewer_distance = 150;
         t.x_shift = -4, t.y_shift = 6, t.light_source[0] = 2, t.light_source[1] = -3;
         t.light_source[2] = 4, t.light_avg = 1, t.preview_factor = 25;
         t.x_adjust = 7, t.y_adjust = -8, t.red_crop_left = 1, t.red_crop_right = 2;
         t.blue_crop_left = 3, t.blue_crop_right = 4, t.red_bright = 90, t.blue_bright = 95;
         t.x_trans = -5, t.eye_separation = 3, t.glasses_type = 2;
       },
       {"kaleidon001"},
       true},
      {"an image made by the 3D transform",
       [] {
         // Ranges are set on purpose although this image must not keep them: no block 4 is
         // expected in the file, and the loaded description has an empty list.
         image_desc.ranges = {2, 4};
         ThreeDSettings& t = three_d_settings;
         t.display_3d = 1, t.x_rot = 10, t.ambient = 30, t.haze = 40, t.randomize = 2;
         t.transparent[0] = 5, t.transparent[1] = 9;
       },
       {"kaleidon001"},
       true,
       true,
       true},
      {"an interrupted image with its resume data",
       [] {
         // Replaces the completed state of reset_image() with an interrupted calculation, so block
         // 2 is written and the resumable state, the time and the data have to come back together.
         make_work_list_resume();
         scan_state.calc_time = 12345;
       },
       {"kaleidon002", "kaleidon001"}},
      {"an older release the image depends on",
       [] {
         // Outside colouring by sum changed after release 1960, so the writer has to store 1960
         // and not the current release. From that number the loader then switches old_outside on.
         image_desc.outside = OUTSIDE_SUMM;
         image_desc.image_release = 1960;
       },
       {"kaleidon001"},
       false,
       false,
       false,
       {.old_outside = true}},
      {"popcorn keeps its stored functions",
       [] {
         // A file of the current format version keeps the functions it stores. Version 12 files of
         // this type get sine and tangent instead, which is tested separately.
         image_desc.fractal_type = TYPE_POPCORN;
         image_desc.trig_index[0] = FN_COS, image_desc.trig_index[1] = FN_SQR;
       },
       {"kaleidon001"}},
  };
  for (const RoundTrip& c : cases) {
    SCOPED_TRACE(c.name);
    // All the cases run in one fixture, so the shared state is put back first; ranges or formula
    // usage left from the case before would add blocks to this one.
    reset_image();
    c.setup();
    const ImageDescription source = image_desc;
    const ThreeDSettings source_3d = three_d_settings;
    const int16_t calc_state = scan_state.calc_state;
    const int32_t calc_time = scan_state.calc_time;
    const std::vector<uint8_t> resume = scan_state.resume_block;

    const std::vector<uint8_t> gif = encode();
    const std::vector<AppBlock> blocks = giflib_app_blocks(gif);
    EXPECT_EQ(ids_of(blocks), c.blocks);

    LoadedImage loaded;
    ASSERT_EQ(decode(gif, loaded), 0);
    EXPECT_TRUE(loaded.located.fractal);
    EXPECT_EQ(loaded.version, 13);
    ImageDescription expected = source;
    if (c.drops_ranges) expected.ranges.clear();
    // The source's own flags do not count here, because loading works them out again from the
    // stored release.
    expected.compat = c.compat;
    expect_same_description(loaded.desc, expected);
    // For an image that has nothing to do with 3D the loader leaves the settings it was given,
    // which decode() passes as defaults.
    expect_same_3d(loaded.three_d, c.reads_3d ? source_3d : ThreeDSettings{});
    EXPECT_EQ(loaded.loaded_3d, c.loaded_3d);
    EXPECT_EQ(loaded.calc_state, calc_state);
    EXPECT_EQ(loaded.calc_time, calc_time);
    EXPECT_EQ(loaded.located.has_resume, !resume.empty());
    EXPECT_EQ(loaded.located.resume, resume);
    EXPECT_EQ(loaded.located.file_x_dots, 40);
    EXPECT_EQ(loaded.located.file_y_dots, 12);
    EXPECT_EQ(loaded.located.file_colors, 256);
    EXPECT_EQ(loaded.located.file_aspect, 0.75f);
    EXPECT_EQ(loaded.located.palette, display().palette());

    // The total extension length is what the blocks take on disk, measured.
    const test::ImageData data = test::image_data(gif);
    ASSERT_TRUE(data.ok);
    // From the end of the image data to the trailer, so the trailer's one byte is taken off. An
    // image with the main block alone gives 521.
    EXPECT_EQ(loaded.located.info.total_extension_length,
              static_cast<int32_t>(gif.size() - 1 - data.end));
    ASSERT_FALSE(blocks.empty());
    EXPECT_EQ(blocks.back().data.size(), 504u);
    EXPECT_EQ(unpack_info_block(blocks.back().data).total_extension_length,
              loaded.located.info.total_extension_length);
  }
}

TEST_F(InfoBlocksTest, InstallMakesTheLoadedImageCurrent) {
  image_desc.fractal_type = TYPE_FORMULA;
  image_desc.formula_name = entry("Twin_Peaks");
  formula_usage.p2_used = formula_usage.uses_ismand = true;
  make_work_list_resume();
  scan_state.calc_time = 777;
  const ImageDescription source = image_desc;
  const std::vector<uint8_t> gif = encode();

  // Something else is current when the file is loaded.
  reset_image_description();
  // Drops the resume data and the calculation time as well, so the values found after the install
  // can have come only from the file.
  scan_state = ScanState{};
  formula_usage = FormulaUsage{};
  LoadedImage loaded;
  ASSERT_EQ(decode(gif, loaded), 0);
  install_loaded_image(loaded);
  expect_same_description(image_desc, source);
  EXPECT_EQ(scan_state.calc_state, CALC_RESUMABLE);
  EXPECT_EQ(scan_state.calc_time, 777);
  EXPECT_FALSE(formula_usage.p1_used);
  EXPECT_TRUE(formula_usage.p2_used);
  EXPECT_TRUE(formula_usage.uses_ismand);

  // The driver reads the work list back from the installed resume data.
  ASSERT_EQ(open_resume_data(scan_state), 2);
  int16_t count = 0;
  WorkItem items[MAX_WORK] = {};
  read_resume_data(scan_state, {{2, &count}, {sizeof items, items}});
  close_resume_data(scan_state);
  ASSERT_EQ(count, 2);
  EXPECT_EQ(items[0].yy_start, 4);
  EXPECT_EQ(items[0].yy_begin, 6);
  EXPECT_EQ(items[0].xx_begin, 3);
  EXPECT_EQ(items[1].sym, 0x10);
  EXPECT_EQ(items[1].pass, 2);

  // A file without resume data leaves none of the image before it.
  make_work_list_resume();
  // The work list is made again but the calculation is then marked completed, so the encoder
  // writes no resume block while old resume data still sits in scan_state. The install has to
  // remove it, and loaded, used a second time, must not hand over the data from its first load.
  reset_image_description();
  scan_state.calc_state = CALC_COMPLETED;
  ASSERT_EQ(decode(encode(), loaded), 0);
  install_loaded_image(loaded);
  EXPECT_EQ(open_resume_data(scan_state), -1);
}

TEST_F(InfoBlocksTest, InterruptedSaveWritesNoResumeDataAndNoCalculation) {
  make_work_list_resume();
  test::KeyAtPoll key;
  key.press('x', 3);
  set_key_source(&key);
  MemorySink sink;
  GifStream out(sink);
  // 1 is the result for an encode that a key interrupted. The stream is still finished with its
  // blocks and trailer, which lets the rest of the test read it.
  EXPECT_EQ(encode_gif(out, take_save_snapshot()), 1);
  set_key_source(&keys);
  const std::vector<uint8_t>& gif = sink.bytes();
  // Only the main block follows the (shortened) image data.
  const test::ImageData data = test::image_data(gif);
  ASSERT_TRUE(data.ok);
  // 521 bytes of framed main block and one of trailer are all that may follow the image. A resume
  // block would describe a calculation whose picture is not completely in this file.
  ASSERT_EQ(gif.size(), data.end + 521 + 1);
  EXPECT_EQ(std::string(gif.begin() + static_cast<long>(data.end) + 3,
                        gif.begin() + static_cast<long>(data.end) + 14),
            "kaleidon001");
  LoadedImage loaded;
  ASSERT_EQ(decode(gif, loaded), 0);
  EXPECT_FALSE(loaded.located.has_resume);
  // With an incomplete picture the stored state must not offer to continue, although the work list
  // in memory was resumable when the save began.
  EXPECT_EQ(loaded.calc_state, CALC_PARAMS_CHANGED);
  EXPECT_EQ(loaded.located.info.total_extension_length, 521);
}

TEST_F(InfoBlocksTest, PrecisionAndEvolverBlocksComeFromTheirOwners) {
  image_state.bf_math = true;
  info_block_hooks.precision_data = [](std::vector<uint8_t>& out) {
    // 264 bytes are more than one sub-block holds, so the loader has to join 255 and 9. The values
    // count up modulo 256, and the last one is 263 - 256 = 7.
    out.assign(22 * 12, 0);
    for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<uint8_t>(i);
    return true;
  };
  info_block_hooks.evolver_state = [](EvolverInfo& e) {
    e.evolving = 1, e.grid_size = 5, e.completed = 7, e.fiddle_factor = 0.75;
    return true;
  };
  image_desc.bf_digits = 30;
  const std::vector<uint8_t> gif = encode();
  const std::vector<AppBlock> blocks = giflib_app_blocks(gif);
  EXPECT_EQ(ids_of(blocks),
            (std::vector<std::string>{"kaleidon005", "kaleidon006", "kaleidon001"}));

  LoadedImage loaded;
  ASSERT_EQ(decode(gif, loaded), 0);
  ASSERT_TRUE(loaded.located.has_precision);
  EXPECT_EQ(loaded.located.precision.size(), 264u);
  EXPECT_EQ(loaded.located.precision[263], 7);
  EXPECT_TRUE(loaded.desc.arb_precision);
  EXPECT_EQ(loaded.desc.bf_digits, 30);
  ASSERT_TRUE(loaded.located.has_evolver);
  EXPECT_EQ(loaded.located.evolver.fiddle_factor, 0.75);
  // 7 of 25 sub-images: the generation is unfinished.
  EXPECT_TRUE(loaded.evolver_resume);
  // The fixture's image was completed, yet it loads as resumable, because the evolver state says
  // that part of the grid is still to be drawn.
  EXPECT_EQ(loaded.calc_state, CALC_RESUMABLE);
  install_loaded_image(loaded);
  EXPECT_TRUE(kept_info_blocks.has_precision);
  EXPECT_EQ(kept_info_blocks.precision, loaded.located.precision);
  EXPECT_TRUE(kept_info_blocks.evolver_resume);
}

// A deep view comes back on the path it was computed on: by perturbation only where the main
// block says so (its arbitrary-precision field 2); a file that says 1, as every image saved
// before the setting was stored does, recomputes every pixel in big numbers whatever the
// current setting. An image without arbitrary precision leaves the setting as it is.
TEST_F(InfoBlocksTest, DeepViewsComeBackOnThePathTheyWereComputedOn) {
  struct Case {
    bool deep;
    uint8_t saved, current;
    int16_t field;
    uint8_t loaded;
  } cases[] = {
      {true, 1, 0, 2, 1},
      {true, 0, 1, 1, 0},
      {false, 1, 0, 0, 0},
      {false, 0, 1, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.deep) + " " + std::to_string(c.saved));
    image_state.bf_math = c.deep;
    info_block_hooks.precision_data = [](std::vector<uint8_t>& out) {
      out.assign(22 * 12, 1);
      return true;
    };
    image_desc.perturbation = c.saved;
    const std::vector<uint8_t> gif = encode();
    // The description handed to the loader equals the saved one except for this setting, so the
    // result shows whether the value came from the file or was left alone. In the second case 0
    // was saved, 1 is current, and 0 must win.
    ImageDescription current = image_desc;
    current.perturbation = c.current;
    LoadedImage loaded;
    ASSERT_EQ(
        decode_fractal_info(gif, "test.gif", LoadContext{}, current, ThreeDSettings{}, loaded), 0);
    EXPECT_EQ(loaded.located.info.bf_math, c.field);
    EXPECT_EQ(loaded.desc.perturbation, c.loaded);
  }
}

TEST_F(InfoBlocksTest, ReleaseWrittenForImagesThatNeedOldBehaviour) {
  struct Case {
    const char* name;
    std::function<void(ImageDescription&)> set;
    // image_release goes in, and written is what the block must contain. An image that depends on
    // old behaviour keeps its release; any other gets 2000, the program's own. A stored release
    // above that is lowered: 2100 is written as 2000.
    int16_t image_release, written;
  } cases[] = {
      {"nothing old", [](ImageDescription&) {}, 1700, 2000},
      {"lyapunov", [](ImageDescription& d) { d.fractal_type = TYPE_LYAPUNOV; }, 1700, 1700},
      {"frothy basin", [](ImageDescription& d) { d.fractal_type = TYPE_FROTHYBASIN_FP; }, 1999,
       1999},
      {"a release above this program's",
       [](ImageDescription& d) { d.fractal_type = TYPE_LYAPUNOV; }, 2100, 2000},
      {"bof60 before 1826", [](ImageDescription& d) { d.inside = INSIDE_BOF60; }, 1825, 1825},
      {"bof61 from 1826", [](ImageDescription& d) { d.inside = INSIDE_BOF61; }, 1826, 2000},
      {"old distance-estimator colours", [](ImageDescription& d) { d.old_dem_colors = 1; }, 1990,
       1990},
      {"decomposition 2", [](ImageDescription& d) { d.decomp[0] = 2; }, 1990, 1990},
      {"decomposition 4", [](ImageDescription& d) { d.decomp[0] = 4; }, 1990, 2000},
      {"formula up to 1920", [](ImageDescription& d) { d.fractal_type = TYPE_FORMULA_FP; }, 1920,
       1920},
      {"formula after 1920", [](ImageDescription& d) { d.fractal_type = TYPE_FORMULA; }, 1921,
       2000},
      {"log map up to 1920", [](ImageDescription& d) { d.log_map = 1; }, 1920, 1920},
      {"fn(z*z) before 1900", [](ImageDescription& d) { d.fractal_type = TYPE_FN_ZSQR; }, 1899,
       1899},
      {"startrail before 1825", [](ImageDescription& d) { d.inside = INSIDE_STARTRAIL; }, 1824,
       1824},
      {"32768 iterations up to 1950", [](ImageDescription& d) { d.max_iter = 32768; }, 1950, 1950},
      {"32767 iterations", [](ImageDescription& d) { d.max_iter = 32767; }, 1950, 2000},
      {"distance estimator up to 1950", [](ImageDescription& d) { d.dist_est = 1; }, 1950, 1950},
      {"outside atan up to 1960", [](ImageDescription& d) { d.outside = OUTSIDE_ATAN; }, 1960,
       1960},
      {"outside iter", [](ImageDescription& d) { d.outside = OUTSIDE_ITER; }, 1960, 2000},
      {"popcornjul up to 1960", [](ImageDescription& d) { d.fractal_type = TYPE_POPCORNJUL_FP; },
       1960, 1960},
      {"popcorn after 1960", [](ImageDescription& d) { d.fractal_type = TYPE_POPCORN; }, 1961,
       2000},
  };
  // Many conditions come in pairs on either side of a limit. BOF60 at 1825 keeps 1825 while BOF61
  // at 1826 gets 2000, and 32768 iterations keep 1950 while 32767, the most a signed 16-bit field
  // holds, do not.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset_image();
    c.set(image_desc);
    image_desc.image_release = c.image_release;
    FractalInfoBlock info;
    // Fills the block directly from a snapshot, without a file, so a failure here points at the
    // writer's choice of release and not at the framing or the loader.
    fill_info_block(take_save_snapshot().info, info);
    EXPECT_EQ(info.release, c.written);
  }
}

TEST_F(InfoBlocksTest, WriterClampsTheOldShortFields) {
  image_desc.max_iter = 70000;
  image_desc.log_map = 40000;
  image_desc.dist_est = 33000;
  image_desc.bailout = 32001;
  FractalInfoBlock info;
  fill_info_block(take_save_snapshot().info, info);
  // The old fields have 16 bits. Iterations and log map stop at 32767 and the distance estimator
  // at 32000, while the full values go into the 32-bit fields, which newer readers use.
  EXPECT_EQ(info.iterations_old, 32767);
  EXPECT_EQ(info.iterations, 70000);
  EXPECT_EQ(info.log_map_old, 32767);
  EXPECT_EQ(info.dist_est_old, 32000);
  // An old bailout outside its usable range is stored as 0 and not cut to the nearest limit: 32001
  // and 3 both give 0, and 4 is the first small value kept.
  EXPECT_EQ(info.bailout_old, 0);
  EXPECT_EQ(info.bailout, 32001);
  image_desc.bailout = 3;
  fill_info_block(take_save_snapshot().info, info);
  EXPECT_EQ(info.bailout_old, 0);
  image_desc.bailout = 4;
  fill_info_block(take_save_snapshot().info, info);
  EXPECT_EQ(info.bailout_old, 4);
  EXPECT_EQ(info.max_fn, 0);
  EXPECT_EQ(info.version, 13);
  EXPECT_EQ(std::string(info.info_id), "Fractal");
}

// ---- Older format versions ----

// A main block of the given version, all other fields zero.
std::vector<uint8_t> old_block(int version) {
  // 504 bytes of zeros with the identifier at 0 and the version at 76. A test sets just the fields
  // it is about; the loader then sees real zeros in the others, not the description's defaults.
  std::vector<uint8_t> b(504, 0);
  std::memcpy(b.data(), "Fractal", 8);
  w16(b, 76, version);
  return b;
}

// A plain GIF with blocks added after its image data; the main block gets the total length.
std::vector<uint8_t> with_blocks(std::vector<uint8_t> gif,
                                 const std::vector<std::vector<uint8_t>>& blocks,
                                 std::vector<uint8_t> main) {
  // The GIF is taken by value, so a caller can use the same plain image again. It must end with
  // the trailer, which is removed here and put back after the blocks.
  gif.pop_back();  // the trailer
  // Starts with the framed main block itself, 504 + 2 + 15 bytes, and then adds each block as
  // framed. The loader goes back by this sum to reach the first block, so it must also count their
  // names and length bytes.
  int32_t total = 521;
  for (const auto& b : blocks) {
    gif.insert(gif.end(), b.begin(), b.end());
    total += static_cast<int32_t>(b.size());
  }
  // Written before framing, while offset 204 is still a plain index into the block.
  w32(main, 204, static_cast<uint32_t>(total));
  const std::vector<uint8_t> framed = frame(1, main);
  gif.insert(gif.end(), framed.begin(), framed.end());
  gif.push_back(';');
  return gif;
}

TEST_F(InfoBlocksTest, Version1BlockAtTheEndOfTheFile) {
  std::vector<uint8_t> b = old_block(1);
  w16(b, 8, 200);
  // Version 1 has its own type numbers, in which the function is part of the type. Number 18 must
  // turn into a type, a function and the floating-point flag.
  w16(b, 10, 18);  // the old number of floating mandelfn with cosxx
  wd(b, 12, -2), wd(b, 20, 2), wd(b, 28, -1.5), wd(b, 36, 1.5);
  wd(b, 44, 0.25), wd(b, 52, -0.5);
  w16(b, 70, 640), w16(b, 72, 480), w16(b, 74, 16);
  // The third and fourth parameters are single precision here. 1.5 and -0.75 have exact binary
  // forms, so widening them to double changes nothing and they can be compared for equality.
  wf(b, 78, 1.5f), wf(b, 82, -0.75f);
  wf(b, 86, 255), wf(b, 90, 2), wf(b, 94, 0);
  // Five 16-bit fields in a row from 98 on: seed, the flag that it was given, biomorph, inside and
  // log map. The flag is what makes rseed_given 1 in the expected description.
  w16(b, 98, 77), w16(b, 100, 1), w16(b, 102, 4), w16(b, 104, -1), w16(b, 106, 1);
  wf(b, 108, 0.5f);
  w16(b, 120, 16), w16(b, 122, 0), w16(b, 124, 999);
  // Fields of later versions, which a version 1 file does not have.
  w16(b, 128, 33);
  w16(b, 182, -2);
  wd(b, 184, 5.0);
  w16(b, 202, 2);
  w32(b, 214, 5000);
  w16(b, 264, 7);
  w16(b, 286, 9);
  wd(b, 354, 3.0);
  w32(b, 408, 99999);
  // Older files put the block after the trailer.
  std::vector<uint8_t> gif = plain_gif();
  // The block goes in without introducer or sub-blocks, so the loader has to look for it 504 bytes
  // before the end of the file.
  gif.insert(gif.end(), b.begin(), b.end());

  LoadedImage loaded;
  ASSERT_EQ(decode(gif, loaded), 0);
  EXPECT_TRUE(loaded.located.fractal);
  EXPECT_EQ(loaded.version, 1);
  ImageDescription want;
  want.fractal_type = TYPE_MANDELFN_FP;
  want.trig_index[0] = FN_COSXX;
  want.max_iter = 200;
  want.xmin = -2, want.xmax = 2, want.ymin = -1.5, want.ymax = 1.5;
  // This version has no third corner. It takes xmin and ymin, which makes the image an upright
  // rectangle, and the 5.0 stored at 184 is not looked at.
  want.x3rd = -2, want.y3rd = -1.5;
  want.params[0] = 0.25, want.params[1] = -0.5, want.params[2] = 1.5, want.params[3] = -0.75;
  want.pot_params[0] = 255, want.pot_params[1] = 2;
  want.rseed = 77, want.rseed_given = 1, want.biomorph = 4, want.inside = -1;
  want.log_map = -1;  // any old log map is the old logarithmic form
  want.inversion[0] = 0.5, want.invert = 3;
  want.decomp[0] = 16;
  want.symmetry_override = 999;
  want.float_flag = 1;
  // Version 1 has no release field either, so the release follows from the version. The
  // compatibility passes depend on it, as the bailout below shows.
  want.image_release = 1100;
  want.bailout = 2500;  // floating mandelfn before release 1800
  expect_same_description(loaded.desc, want);
  expect_same_3d(loaded.three_d, ThreeDSettings{});
  // The 2 stored at 202 must be ignored. Read as a calculation state it would claim something
  // about the image that this version could not record.
  EXPECT_EQ(loaded.calc_state, CALC_PARAMS_CHANGED);
  EXPECT_EQ(loaded.calc_time, 0);
  EXPECT_EQ(loaded.located.file_colors, 16);
  EXPECT_FALSE(loaded.functions_given);
}

// One block with every field set, read as each version: a field comes from the block from
// the version that has it on, and before that keeps its default.
TEST_F(InfoBlocksTest, EachVersionReadsItsFields) {
  // The version starts as 0 and is replaced on each turn of the loop. The block is otherwise the
  // same for all 13, so a difference in the result comes from the version or from the file form
  // that goes with it.
  std::vector<uint8_t> b = old_block(0);
  w16(b, 8, 1000);
  wd(b, 12, -2), wd(b, 20, 2), wd(b, 28, -1), wd(b, 36, 1);
  wf(b, 78, 1.5f);
  w16(b, 104, 9);
  w16(b, 106, 7);
  w16(b, 128, 33);  // x rotation
  w16(b, 182, OUTSIDE_IMAG);
  wd(b, 184, -1.75);
  w16(b, 208, 11);
  w16(b, 250, 1950);
  w16(b, 258, 45);  // ambient
  w16(b, 252, 1);   // a 3D image
  w16(b, 264, 3);
  w16(b, 268, 50);
  wd(b, 270, 0.125);
  w16(b, 286, 6);
  w16(b, 320, 64);
  wd(b, 354, 2.5);
  b[353] = 1;
  w16(b, 406, BAILOUT_AND);
  w32(b, 408, 70000);
  w16(b, 418, 1);
  w32(b, 420, 9000);
  w32(b, 424, 40000);
  w16(b, 452, 2);
  w16(b, 454, 3);
  w16(b, 456, 1);
  wd(b, 458, 0.25);
  const std::vector<uint8_t> plain = plain_gif();
  const ImageDescription def;
  const ThreeDSettings def_3d;
  for (int v = 1; v <= 13; ++v) {
    SCOPED_TRACE(v);
    w16(b, 76, v);
    std::vector<uint8_t> gif = plain;
    // From version 4 on the block is framed as an extension with a total length. Earlier versions
    // have it raw behind the trailer, and both forms must be found.
    if (v >= 4) {
      gif = with_blocks(plain, {}, b);
    } else {
      gif.insert(gif.end(), b.begin(), b.end());
    }
    LoadedImage loaded;
    ASSERT_EQ(decode(gif, loaded), 0);
    const ImageDescription& d = loaded.desc;
    // Two fields hold this parameter: the single-precision one at 78 counts up to version 6, and
    // the double at 270 replaces it from version 7 on. The different values show which was read.
    EXPECT_EQ(d.params[2], v >= 7 ? 0.125 : 1.5);
    EXPECT_EQ(d.inside, 9);
    // Three stages: up to version 3 a log map that is not zero means the old logarithmic form, -1;
    // versions 4 to 10 take the 16-bit value 7; from 11 on the 32-bit 9000 counts.
    EXPECT_EQ(d.log_map, v >= 11 ? 9000 : v <= 3 ? -1 : 7);
    // The rotation is read from version 2 on, but the mark for a 3D image exists only from version
    // 5 on. Versions 2 to 4 therefore give 33 degrees with loaded_3d false.
    EXPECT_EQ(loaded.three_d.x_rot, v >= 2 ? 33 : def_3d.x_rot);
    EXPECT_EQ(loaded.three_d.ambient, v >= 5 ? 45 : def_3d.ambient);
    EXPECT_EQ(loaded.loaded_3d, v >= 5);
    EXPECT_EQ(d.outside, v >= 3 ? int16_t{OUTSIDE_IMAG} : def.outside);
    EXPECT_EQ(d.x3rd, v >= 4 ? -1.75 : -2.0);
    // Version 4 brought the 16-bit field holding 11, and version 11 the 32-bit one holding 40000,
    // which the short field could not express. Before version 4 there is no estimator at all.
    EXPECT_EQ(d.dist_est, v >= 11 ? 40000 : v >= 4 ? 11 : 0);
    const int16_t releases[] = {1100, 1200, 1300, 1400};
    // Before version 5 the release is implied by the format: version v is release 1000 + 100 v, so
    // version 3 gives 1300. The condition is tested first, so the array is not indexed past its
    // four entries.
    EXPECT_EQ(d.image_release, v >= 5 ? 1950 : releases[v - 1]);
    EXPECT_EQ(d.cycle_low, v >= 6 ? 3 : 1);
    EXPECT_EQ(d.dist_est_width, v >= 6 ? 50 : 71);
    EXPECT_EQ(d.fill_color, v >= 8 ? 6 : def.fill_color);
    EXPECT_EQ(d.julibrot_z_dots, v >= 9 ? 64 : def.julibrot_z_dots);
    EXPECT_EQ(d.params[4], v >= 9 ? 2.5 : 0.0);
    EXPECT_EQ(d.miim_method, v >= 9 ? 1 : 0);
    EXPECT_EQ(d.bailout_test, v >= 10 ? BAILOUT_AND : BAILOUT_MOD);
    // From version 10 on the 32-bit count at 408 replaces the short one at 8, so 70000 is read
    // whole and not cut to 16 bits.
    EXPECT_EQ(d.max_iter, v >= 10 ? 70000 : 1000);
    EXPECT_EQ(d.old_dem_colors, v >= 10 ? 1 : 0);
    EXPECT_EQ(d.log_mode, v >= 12 ? 2 : 0);
    EXPECT_EQ(d.stop_pass, v >= 12 ? 3 : 0);
    EXPECT_EQ(d.proximity, v >= 13 ? 0.25 : def.proximity);
    EXPECT_EQ(loaded.quick_calc, v >= 13);
  }
}

TEST_F(InfoBlocksTest, Version3TypeNumbers) {
  struct Case {
    // The number as a version 3 file stores it. Several of these stood for a type together with a
    // function or an option, and the other columns say where that part goes: 36 becomes *lambdafn
    // with cosh, and 20 becomes mandellambda with orbit mode 2.
    int16_t old_number;
    int16_t type;
    uint8_t fn1;  // sin, the default, where the type keeps its function
    uint8_t float_flag;
    uint8_t init_orbit_mode;
    int32_t dist_est;
  } cases[] = {
      {17, TYPE_MANDELFN_FP, FN_SIN, 1, 0, 0},
      {9, TYPE_LAMBDAFN_FP, FN_COSXX, 1, 0, 0},
      {10, TYPE_LAMBDAFN_FP, FN_EXP, 1, 0, 0},
      {33, TYPE_MANDELFN_FP, FN_SINH, 1, 0, 0},
      {36, TYPE_LAMBDAFN_FP, FN_COSH, 1, 0, 0},
      {38, TYPE_LAMBDAFN, FN_SIN, 0, 0, 0},
      {43, TYPE_MANDELFN, FN_COSH, 0, 0, 0},
      {50, TYPE_LAMBDAFN, FN_EXP, 0, 0, 0},
      {30, TYPE_MANDEL_FP, FN_SIN, 1, 0, (480 - 1) * 2},
      {31, TYPE_JULIA_FP, FN_SIN, 1, 0, (480 - 1) * 2},
      {20, TYPE_MANDELLAMBDA, FN_SIN, 0, 2, 0},
      {12, TYPE_SIERPINSKI, FN_SIN, 0, 0, 0},
      {0, TYPE_MANDEL, FN_SIN, 0, 0, 0},
  };
  const std::vector<uint8_t> plain = plain_gif();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.old_number);
    std::vector<uint8_t> b = old_block(3);
    w16(b, 8, 150);
    w16(b, 10, c.old_number);
    // The height matters for numbers 30 and 31, the old distance-estimator types. They become the
    // normal floating types with an estimator of (480 - 1) * 2 = 958, worked out from the height
    // in the block and not from the 12 rows of the GIF.
    w16(b, 72, 480);
    w16(b, 182, -1);
    std::vector<uint8_t> gif = plain;
    gif.insert(gif.end(), b.begin(), b.end());
    gif.insert(gif.end(), {1, 2, 3});  // the block then starts 507 bytes before the end
    LoadedImage loaded;
    ASSERT_EQ(decode(gif, loaded), 0);
    EXPECT_EQ(loaded.desc.fractal_type, c.type);
    EXPECT_EQ(loaded.desc.trig_index[0], c.fn1);
    EXPECT_EQ(loaded.desc.float_flag, c.float_flag);
    EXPECT_EQ(loaded.desc.init_orbit_mode, c.init_orbit_mode);
    EXPECT_EQ(loaded.desc.dist_est, c.dist_est);
    EXPECT_EQ(loaded.desc.image_release, 1300);
  }
}

TEST_F(InfoBlocksTest, Version5ReleaseAndAspect) {
  struct Case {
    int version;
    // Version 5 did not fill its release reliably: 0, 4500 and -2 are all replaced by 1410 with
    // system 0, while 1500 is kept with its system. In version 6 even a 0 is taken as stored.
    int16_t release, system;
    float aspect;
    int16_t pot16;
    int16_t want_release, want_system;
    float want_aspect;
    int16_t want_width;
  } cases[] = {
      {5, 0, 3, 0.6f, 0, 1410, 0, 0.6f, 40},    {5, 4500, 3, 0.005f, 0, 1410, 0, 0.75f, 40},
      {5, -2, 0, 0.75f, 1, 1410, 0, 0.75f, 20}, {5, 1500, 3, 0.75f, 0, 1500, 3, 0.75f, 40},
      {6, 0, 3, 0.75f, 0, 0, 3, 0.75f, 40},     {13, 1961, 0, 1.25f, 0, 1961, 0, 1.25f, 40},
  };
  const std::vector<uint8_t> plain = plain_gif();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version * 10000 + c.release);
    std::vector<uint8_t> b = old_block(c.version);
    w16(b, 250, c.release);
    w16(b, 248, c.system);
    wf(b, 244, c.aspect);
    w16(b, 242, c.pot16);
    LoadedImage loaded;
    ASSERT_EQ(decode(with_blocks(plain, {}, b), loaded), 0);
    EXPECT_EQ(loaded.desc.image_release, c.want_release);
    EXPECT_EQ(loaded.system, c.want_system);
    EXPECT_EQ(loaded.located.file_aspect, c.want_aspect);
    // A file with 16-bit potential has rows of double width, the second half holding the low
    // bytes. The picture is therefore half as wide as the GIF says, 40 / 2 = 20.
    EXPECT_EQ(loaded.located.file_x_dots, c.want_width);
    EXPECT_EQ(loaded.desc.pot_16bit, c.pot16);
  }
}

TEST_F(InfoBlocksTest, Version8WithRangesBlock) {
  std::vector<uint8_t> b = old_block(8);
  w16(b, 8, 500);
  w16(b, 10, TYPE_MANDEL);
  wd(b, 12, -2), wd(b, 20, 1), wd(b, 28, -1), wd(b, 36, 1);
  // The old single-precision parameters hold 9, which must not appear in the result: version 8
  // reads the doubles at 270 and 278 instead.
  wf(b, 78, 9.0f), wf(b, 82, 9.0f);
  wf(b, 86, 128);
  w16(b, 104, INSIDE_BOF60);
  w16(b, 106, 12);
  // 999 is the stored symmetry, but 1000 is expected, because the outside colouring chosen two
  // lines further down overrides it.
  w16(b, 124, 999);
  w16(b, 128, 77);  // 3D settings: not for this type
  w16(b, 182, OUTSIDE_IMAG);
  wd(b, 184, -1.5), wd(b, 192, -0.5);
  b[200] = 't';
  b[201] = 1;
  // State 3 comes back as CALC_NOT_RESUMABLE, and the time of 2500 is kept, since both fields
  // exist from version 4 on.
  w16(b, 202, 3);
  w16(b, 208, 10);
  w16(b, 210, 0);
  w16(b, 212, 64);
  w32(b, 214, 2500);
  // One byte for each of the four functions. They differ from the defaults and from each other, so
  // their order is checked as well.
  b[218] = FN_TAN, b[219] = FN_LOG, b[220] = FN_EXP, b[221] = FN_COS;
  w16(b, 222, 1);
  wd(b, 224, 0.5), wd(b, 232, 0.25);
  w16(b, 240, 4);
  // Release 1730 lies before the limits 1826 and 1827 and below 1961. Together with BOF60, the
  // estimator of 10 and the outside colouring this switches four of the compatibility flags on;
  // the fifth needs a formula.
  w16(b, 250, 1730);
  w16(b, 264, 32), w16(b, 266, 64);
  w16(b, 268, 40);
  wd(b, 270, 0.125), wd(b, 278, 0.25);
  w16(b, 286, 6);
  // Fields of versions 9 and later.
  wd(b, 288, 7.0);
  w16(b, 320, 3);
  wd(b, 354, 8.0);
  w32(b, 402, 1000);
  w16(b, 406, 4);
  w32(b, 408, 99999);
  w32(b, 420, 5);
  std::vector<uint8_t> ranges;
  // The ranges are 16-bit words, low byte first, so -1 becomes FF FF. Six of them make twelve
  // bytes of block data.
  for (int v : {1, 2, -1, 30, 40, 5}) {
    ranges.push_back(static_cast<uint8_t>(v & 0xFF));
    ranges.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
  }
  const std::vector<uint8_t> gif = with_blocks(plain_gif(), {frame(4, ranges)}, b);

  LoadedImage loaded;
  ASSERT_EQ(decode(gif, loaded), 0);
  ImageDescription want;
  want.max_iter = 500;
  want.xmin = -2, want.xmax = 1, want.ymin = -1, want.ymax = 1;
  want.x3rd = -1.5, want.y3rd = -0.5;
  want.params[0] = want.params[1] = 0;
  want.params[2] = 0.125, want.params[3] = 0.25;
  want.pot_params[0] = 128;
  want.inside = INSIDE_BOF60;
  want.log_map = 12;
  want.symmetry_override = 1000;  // an outside colouring that breaks the symmetry
  want.outside = OUTSIDE_IMAG;
  want.scan_mode = 't';
  want.init_orbit_mode = 1;
  want.init_orbit = {0.5, 0.25};
  want.dist_est = 10;
  want.float_flag = 0;
  want.bailout = 64;
  want.trig_index[0] = FN_TAN, want.trig_index[1] = FN_LOG, want.trig_index[2] = FN_EXP;
  want.trig_index[3] = FN_COS;
  want.finite_attractor = 1;
  want.periodicity = 4;
  want.image_release = 1730;
  want.cycle_low = 32, want.cycle_high = 64;
  want.dist_est_width = 40;
  want.fill_color = 6;
  want.ranges = {1, 2, -1, 30, 40, 5};
  // These are zero because the block has zeros there. A field the version knows is taken as it
  // stands and does not fall back to the default.
  want.decomp[0] = want.decomp[1] = 0;
  want.biomorph = 0;
  want.rseed = 0;
  want.compat = {.old_bof = true,
                 .old_bof_periodicity = true,
                 .old_distest_mode = true,
                 .old_outside = true,
                 .old_formula = false};
  expect_same_description(loaded.desc, want);
  expect_same_3d(loaded.three_d, ThreeDSettings{});
  EXPECT_EQ(loaded.calc_state, CALC_NOT_RESUMABLE);
  EXPECT_EQ(loaded.calc_time, 2500);
}

TEST_F(InfoBlocksTest, Version12FormulaWithAnOldNameBlock) {
  std::vector<uint8_t> b = old_block(12);
  w16(b, 8, 1000);
  w16(b, 10, TYPE_FORMULA);
  wd(b, 20, 1), wd(b, 36, 1);
  w16(b, 104, INSIDE_BOF61);
  // An old log map of 7 next to the -3000 at 420: version 12 must read the 32-bit field and leave
  // this one alone.
  w16(b, 106, 7);
  wf(b, 108, 0.75f);  // the single-precision inversion switches inversion on
  w16(b, 124, 999);
  w16(b, 182, OUTSIDE_ITER);
  b[200] = 'g';
  w16(b, 202, 3);
  w32(b, 214, 999);
  b[218] = FN_SIN, b[219] = FN_SQR, b[220] = FN_SINH, b[221] = FN_COSH;
  w16(b, 250, 1820);
  w16(b, 264, 1), w16(b, 266, 255), w16(b, 268, 71);
  w16(b, 286, -1);
  w16(b, 350, 2);
  b[352] = 1, b[353] = 2;
  // The julibrot numbers written here equal the description's defaults, and so the expected
  // description below names only the orbit type, which differs.
  w16(b, 346, TYPE_JULIA), w16(b, 320, 128);
  wf(b, 322, 8), wf(b, 326, 8), wf(b, 330, 7), wf(b, 334, 10), wf(b, 338, 24), wf(b, 342, 2.5f);
  wd(b, 288, -0.83), wd(b, 296, -0.83), wd(b, 304, 0.25), wd(b, 312, -0.25);
  // Writes 0.5 to 5.5 at offsets 354 to 394, eight bytes apart. They are the fifth to tenth
  // parameters and come back as params[4] to params[9].
  for (int i = 0; i < 6; ++i) wd(b, 354 + 8 * static_cast<size_t>(i), i + 0.5);
  w32(b, 402, 1000000);
  w16(b, 406, BAILOUT_OR);
  w32(b, 408, 50000);
  w16(b, 418, 1);
  w32(b, 420, -3000);
  w32(b, 424, 0);
  // The double-precision inversion also has to replace the single-precision 0.75 above. 0.7501 was
  // chosen so that the two can be told apart.
  wd(b, 428, 0.7501), wd(b, 436, 0.1), wd(b, 444, -0.2);
  w16(b, 452, 1);
  w16(b, 454, 2);
  // Version 13 fields.
  w16(b, 456, 1);
  wd(b, 458, 0.5);
  // An old name block has 40 bytes and ends where the current 66-byte one starts its usage words,
  // so the loader must not read past the name.
  std::vector<uint8_t> names(40, 0);
  std::memcpy(names.data(), "TwentyTwoCharacterName", 22);
  const std::vector<uint8_t> gif = with_blocks(plain_gif(), {frame(3, names)}, b);

  ImageDescription base;
  // Set to 0, so the 1 expected after loading is known to come from the loader. The proximity gets
  // an unusual value for the opposite reason: version 12 has no such field, so 0.03 must stay.
  base.ismand = 0;
  base.proximity = 0.03;
  LoadedImage loaded;
  ASSERT_EQ(decode_fractal_info(gif, "old.gif", LoadContext{}, base, ThreeDSettings{}, loaded), 0);
  ImageDescription want = base;
  want.fractal_type = TYPE_FORMULA;
  want.max_iter = 50000;
  want.xmin = 0, want.xmax = 1, want.ymin = 0, want.ymax = 1, want.x3rd = 0, want.y3rd = 0;
  want.params[0] = want.params[1] = want.params[2] = want.params[3] = 0;
  for (int i = 0; i < 6; ++i) want.params[4 + i] = i + 0.5;
  want.pot_params[0] = 0;
  want.inside = INSIDE_BOF61;
  want.log_map = -3000;
  want.inversion[0] = 0.7501, want.inversion[1] = 0.1, want.inversion[2] = -0.2;
  want.invert = 0;  // formula images before release 1824 had no inversion
  want.symmetry_override = 999;
  want.outside = OUTSIDE_ITER;
  want.scan_mode = 'g';
  want.stop_pass = 2;
  want.log_mode = 1;
  want.bailout = 1000000;
  want.bailout_test = BAILOUT_OR;
  want.old_dem_colors = 1;
  want.image_release = 1820;
  want.biomorph = 0, want.rseed = 0;
  want.decomp[0] = want.decomp[1] = 0;
  want.periodicity = 0;
  want.float_flag = 0;
  want.finite_attractor = 0;
  want.miim_side = 1, want.miim_method = 2;
  want.julibrot_orbit_type = TYPE_JULIA;
  want.formula_name = entry("TwentyTwoCharacter");  // cut to 18 characters
  want.ismand = 1;                                  // a name block without the usage words
  want.compat = {.old_bof = true,
                 .old_bof_periodicity = true,
                 .old_distest_mode = false,
                 .old_outside = false,
                 .old_formula = true};
  expect_same_description(loaded.desc, want);
  EXPECT_FALSE(loaded.quick_calc);
  EXPECT_EQ(loaded.calc_state, CALC_NOT_RESUMABLE);
  EXPECT_EQ(loaded.calc_time, 999);
  EXPECT_EQ(loaded.max_fn, 2);
  install_loaded_image(loaded);
  // Nothing in an old name block says which parameters the formula uses, so all three count as
  // used, while ismand does not. The highest function comes from the main block, offset 350.
  EXPECT_TRUE(formula_usage.p1_used);
  EXPECT_TRUE(formula_usage.p2_used);
  EXPECT_TRUE(formula_usage.p3_used);
  EXPECT_FALSE(formula_usage.uses_ismand);
  EXPECT_EQ(formula_usage.highest_fn, 2);
}

TEST_F(InfoBlocksTest, FunctionsOfOldPopcornAndBifurcationFiles) {
  struct Case {
    const char* name;
    int version;
    int16_t type, release;
    std::array<uint8_t, 4> want;
    // The expected functions_given. It is true where the functions are to count as chosen, as in
    // the version 13 popcorn file or the bifurcations before 1725, whose first function has been
    // replaced to suit their type.
    bool given;
  } cases[] = {
      {"popcorn of version 12", 12, TYPE_POPCORN, 1990, {FN_SIN, FN_TAN, FN_SIN, FN_TAN}, false},
      {"popcorn of version 13", 13, TYPE_POPCORN_FP, 1990, {FN_COS, FN_SQR, FN_EXP, FN_LOG}, true},
      {"latoocarfian of version 10",
       10,
       TYPE_LATOOCARFIAN,
       1990,
       {FN_SIN, FN_SIN, FN_SIN, FN_SIN},
       false},
      {"bifurcation before 1725",
       10,
       TYPE_BIFURCATION,
       1724,
       {FN_IDENT, FN_SQR, FN_EXP, FN_LOG},
       true},
      {"bif=sinpi before 1725",
       10,
       TYPE_BIF_EQ_SINPI_FP,
       1600,
       {FN_SIN, FN_SQR, FN_EXP, FN_LOG},
       true},
      {"bifurcation from 1725", 10, TYPE_BIFSTEWART, 1725, {FN_COS, FN_SQR, FN_EXP, FN_LOG}, false},
  };
  const std::vector<uint8_t> plain = plain_gif();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> b = old_block(c.version);
    w16(b, 10, c.type);
    w16(b, 250, c.release);
    // The same four functions are stored in every case, none being the type's own choice in first
    // place. The bifurcation before 1725 changes just the first, to the identity, and keeps the
    // other three.
    b[218] = FN_COS, b[219] = FN_SQR, b[220] = FN_EXP, b[221] = FN_LOG;
    LoadedImage loaded;
    ASSERT_EQ(decode(with_blocks(plain, {}, b), loaded), 0);
    EXPECT_EQ(
        std::vector<uint8_t>(std::begin(loaded.desc.trig_index), std::end(loaded.desc.trig_index)),
        std::vector<uint8_t>(c.want.begin(), c.want.end()));
    EXPECT_EQ(loaded.functions_given, c.given);
    install_loaded_image(loaded);
    // The flag has to reach the parameter state on install, because apply_release_compatibility()
    // reads it there and would otherwise replace the functions later.
    EXPECT_EQ(params_state.functions_given, c.given);
  }
}

TEST_F(InfoBlocksTest, LoadingFor3DMakesTheImageASurface) {
  image_desc.fractal_type = TYPE_JULIA;
  image_desc.params[0] = 0.3;
  image_desc.float_flag = 0;
  three_d_settings.ambient = 44;
  three_d_settings.display_3d = 1;
  const std::vector<uint8_t> gif = encode();
  ImageDescription base;
  base.float_flag = 1;
  ThreeDSettings base_3d;
  // An unusual rotation in the settings passed in. It must remain, and the ambient value of 44 in
  // the file must not be taken over: the user's settings decide how the surface is drawn.
  base_3d.x_rot = 11;
  LoadContext ctx;
  ctx.display_3d = true;
  LoadedImage loaded;
  ASSERT_EQ(decode_fractal_info(gif, "t.gif", ctx, base, base_3d, loaded), 0);
  // When an image is loaded for the 3D transform its pixels are what matters. The fractal it came
  // from is dropped and type plasma stands in, with its first parameter at 0.
  EXPECT_EQ(loaded.desc.fractal_type, TYPE_PLASMA);
  EXPECT_EQ(loaded.desc.params[0], 0);
  EXPECT_EQ(loaded.desc.float_flag, 1) << "kept from before the load";
  EXPECT_EQ(loaded.calc_state, CALC_PARAMS_CHANGED);
  EXPECT_FALSE(loaded.loaded_3d);
  expect_same_3d(loaded.three_d, base_3d);
}

// ---- Plain images and the search for the main block ----

TEST_F(InfoBlocksTest, GifWithoutBlocksIsAPlainImage) {
  const std::vector<uint8_t> gif = plain_gif();
  LoadedImage loaded;
  ASSERT_EQ(decode(gif, loaded), 0);
  const LocatedImageInfo& f = loaded.located;
  EXPECT_FALSE(f.fractal);
  // Without a main block the loader fills one in itself: another identifier, version 0, and sizes
  // and colours from the GIF header, so the later steps can work as for a real block.
  EXPECT_EQ(std::string(f.info.info_id), "GIFFILE");
  EXPECT_EQ(f.info.version, 0);
  EXPECT_EQ(f.info.video_regs[0], 255);
  EXPECT_EQ(f.info.video_regs[3], 255);
  EXPECT_EQ(f.info.x_dots, 40);
  EXPECT_EQ(f.info.y_dots, 12);
  EXPECT_EQ(f.info.colors, 256);
  EXPECT_EQ(f.info.dot_mode, 0);
  EXPECT_TRUE(f.has_palette);
  EXPECT_EQ(f.palette, display().palette());
  EXPECT_EQ(f.file_aspect, 0.0f) << "40 x 12 is not 4:3";
  ImageDescription want;
  // A picture without parameters is described as plasma with 150 iterations and the corners -1 and
  // 1, as there is nothing to compute it again from.
  want.fractal_type = TYPE_PLASMA;
  want.max_iter = 150;
  want.xmin = want.ymin = want.x3rd = want.y3rd = -1;
  want.xmax = want.ymax = 1;
  want.params[0] = want.params[1] = 0;
  want.image_release = 1100;
  expect_same_description(loaded.desc, want);
  EXPECT_EQ(loaded.calc_state, CALC_PARAMS_CHANGED);

  LoadContext making_par;
  making_par.making_parameter_file = true;
  // The same result object is used again, so the load has to clear the palette flag set by the
  // first one. The palette is left out in this mode although the file contains it.
  ASSERT_EQ(decode(gif, loaded, making_par), 0);
  EXPECT_FALSE(loaded.located.has_palette);
}

TEST_F(InfoBlocksTest, FileAspectFromTheHeader) {
  struct Case {
    int width, height, aspect_byte;
    // A byte of 0 means that no aspect is given, and then only the shape counts: 40 x 30 is 4:3
    // and gives 0.75, 40 x 12 gives 0. With 49 the factor is 64 / 64 = 1, so 40 x 31 is 0.775 and
    // snaps to 0.75, while 40 x 28 stays 0.7.
    float want;
  } cases[] = {
      // Worked by hand: r = 64 / (a + 15) * height / width, and 0.75 within 0.03 of it.
      {40, 30, 0, 0.75f},  {40, 12, 0, 0.0f},   {40, 30, 49, 0.75f}, {40, 31, 49, 0.75f},
      {40, 29, 49, 0.75f}, {40, 28, 49, 0.7f},  {40, 36, 49, 0.9f},  {64, 48, 17, 1.5f},
      {64, 24, 17, 0.75f}, {64, 64, 113, 0.5f}, {100, 50, 1, 2.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width * 1000 + c.height * 10 + c.aspect_byte);
    // Just a header, a screen descriptor and the trailer. The flag byte 0 means no colour table,
    // and its low three bits still give 2^(0+1) = 2 colours.
    std::vector<uint8_t> gif = {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0, 0x00, 0, 0, ';'};
    w16(gif, 6, c.width);
    w16(gif, 8, c.height);
    gif[12] = static_cast<uint8_t>(c.aspect_byte);
    LoadedImage loaded;
    ASSERT_EQ(decode(gif, loaded), 0);
    EXPECT_FLOAT_EQ(loaded.located.file_aspect, c.want);
    EXPECT_EQ(loaded.located.file_colors, 2);
    EXPECT_FALSE(loaded.located.has_palette);
  }
}

TEST_F(InfoBlocksTest, MainBlockFoundAtTheEndOrBySearchingBack) {
  make_work_list_resume();
  image_desc.ranges = {3, 4};
  image_desc.max_iter = 321;
  const std::vector<uint8_t> saved = encode();
  struct Case {
    // Bytes added behind the trailer. The search backwards reaches the main block past up to 573
    // of them; with 574 the file counts as a plain image.
    size_t trailing;
    bool found;
  } cases[] = {{0, true}, {1, true}, {100, true}, {573, true}, {574, false}, {1200, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.trailing);
    std::vector<uint8_t> gif = saved;
    for (size_t i = 0; i < c.trailing; ++i) gif.push_back(static_cast<uint8_t>(i * 37));
    LoadedImage loaded;
    ASSERT_EQ(decode(gif, loaded), 0);
    EXPECT_EQ(loaded.located.fractal, c.found);
    if (!c.found) {
      EXPECT_EQ(loaded.desc.fractal_type, TYPE_PLASMA);
      continue;
    }
    EXPECT_EQ(loaded.desc.max_iter, 321);
    // The other blocks are found as well, because the scan goes back from where the main block was
    // found and not from the end of the file.
    EXPECT_TRUE(loaded.located.has_resume);
    EXPECT_EQ(loaded.located.resume, scan_state.resume_block);
    EXPECT_EQ(loaded.desc.ranges, (std::vector<int16_t>{3, 4}));
  }
}

TEST_F(InfoBlocksTest, FileForm) {
  image_desc.max_iter = 4444;
  ASSERT_EQ(save_current_image(run_settings.save_name), 0);
  LoadedImage loaded;
  // The name is given without an extension, and the file kalei001.gif is found. The message about
  // the missing file likewise names nothing.gif.
  ASSERT_EQ(load_fractal_info("kalei001", loaded), 0);
  EXPECT_EQ(loaded.desc.max_iter, 4444);
  EXPECT_EQ(load_fractal_info("nothing", loaded), -1);
  EXPECT_TRUE(saw_message("Sorry, nothing.gif isn't a file I can decode."));
}

// ---- The compatibility passes ----

TEST(CompatibilityPasses, OldDefaultsAndEngineFlags) {
  struct Case {
    const char* name;
    int16_t type, release;
    std::function<void(ImageDescription&)> set;
    bool functions_given;
    int16_t debug;
    // Starts from the description after set has been applied, so a case lists just what the passes
    // themselves change. none here means that they must leave every value as it is.
    std::function<void(ImageDescription&)> want;  // applied to the description before the passes
    ReleaseCompatibility compat;
  };
  using D = ImageDescription&;
  const auto none = [](D) {};
  const Case cases[] = {
      {"floating mandelfn before 1800",
       TYPE_MANDELFN,
       1799,
       [](D d) { d.float_flag = 1; },
       false,
       0,
       [](D d) { d.bailout = 2500; },
       {}},
      {"*lambdafn before 1800",
       TYPE_LAMBDAFN_FP,
       1700,
       none,
       false,
       0,
       [](D d) { d.bailout = 2500; },
       {}},
      {"*lambdafn from 1800", TYPE_LAMBDAFN_FP, 1800, none, false, 0, none, {}},
      {"fixed-point mandelfn", TYPE_MANDELFN, 1700, none, false, 0, none, {}},
      {"*mandelfn with a bailout",
       TYPE_MANDELFN_FP,
       1700,
       [](D d) { d.bailout = 10; },
       false,
       0,
       none,
       {}},
      {"veldsjulia before 1825, p3 0",
       TYPE_VELDSJULIA,
       1824,
       none,
       false,
       0,
       [](D d) { d.params[2] = 2.0; },
       {}},
      {"*veldsjulia before 1825, p3 1.5",
       TYPE_VELDSJULIA_FP,
       1824,
       [](D d) { d.params[2] = 1.5; },
       false,
       0,
       [](D d) { d.params[2] = 2.5; },
       {}},
      {"veldsjulia from 1825", TYPE_VELDSJULIA, 1825, none, false, 0, none, {}},
      {"formula before 1824 loses its inversion",
       TYPE_FORMULA,
       1823,
       [](D d) { d.invert = 3, d.inversion[0] = 1; },
       false,
       0,
       [](D d) { d.invert = 0; },
       {.old_formula = true}},
      {"formula from 1824 keeps it",
       TYPE_FORMULA_FP,
       1824,
       [](D d) { d.invert = 3, d.inversion[0] = 1; },
       false,
       0,
       none,
       {.old_formula = true}},
      {"formula from 1900", TYPE_FORMULA, 1900, none, false, 0, none, {}},
      {"debugging flag 94", TYPE_MANDEL, 2000, none, false, 94, none, {.old_formula = true}},
      {"bof60 before 1826",
       TYPE_MANDEL,
       1825,
       [](D d) { d.inside = INSIDE_BOF60; },
       false,
       0,
       none,
       {.old_bof = true, .old_bof_periodicity = true}},
      {"bof61 formula",
       TYPE_FORMULA,
       1700,
       [](D d) { d.inside = INSIDE_BOF61; },
       false,
       0,
       none,
       {.old_bof = true, .old_bof_periodicity = true, .old_formula = true}},
      {"bof60 on an orbit plotter",
       TYPE_LORENZ,
       1700,
       [](D d) { d.inside = INSIDE_BOF60; },
       false,
       0,
       none,
       {.old_bof_periodicity = true}},
      {"bof60 from 1826",
       TYPE_MANDEL,
       1826,
       [](D d) { d.inside = INSIDE_BOF60; },
       false,
       0,
       none,
       {}},
      {"distance estimator before 1827",
       TYPE_MANDEL,
       1826,
       [](D d) { d.dist_est = 5; },
       false,
       0,
       none,
       {.old_distest_mode = true}},
      {"distance estimator from 1827",
       TYPE_MANDEL,
       1827,
       [](D d) { d.dist_est = 5; },
       false,
       0,
       none,
       {}},
      {"julia outside mult up to 1960",
       TYPE_JULIA,
       1960,
       [](D d) { d.outside = OUTSIDE_MULT; },
       false,
       0,
       none,
       {.old_outside = true}},
      {"*mandel outside real",
       TYPE_MANDEL_FP,
       1900,
       [](D d) { d.outside = OUTSIDE_REAL; },
       false,
       0,
       none,
       {.old_outside = true}},
      {"outside atan",
       TYPE_MANDEL,
       1960,
       [](D d) { d.outside = OUTSIDE_ATAN; },
       false,
       0,
       none,
       {}},
      {"outside summ after 1960",
       TYPE_JULIA_FP,
       1961,
       [](D d) { d.outside = OUTSIDE_SUMM; },
       false,
       0,
       none,
       {}},
      {"lambda outside real",
       TYPE_LAMBDA,
       1900,
       [](D d) { d.outside = OUTSIDE_REAL; },
       false,
       0,
       none,
       {}},
      {"epscross before 1961",
       TYPE_MANDEL,
       1960,
       [](D d) { d.inside = INSIDE_EPSCROSS, d.proximity = 0.5; },
       false,
       0,
       [](D d) { d.proximity = 0.01; },
       {}},
      {"epscross from 1961",
       TYPE_MANDEL,
       1961,
       [](D d) { d.inside = INSIDE_EPSCROSS, d.proximity = 0.5; },
       false,
       0,
       none,
       {}},
      {"popcorn",
       TYPE_POPCORN,
       2000,
       none,
       false,
       0,
       [](D d) {
         // All four functions are replaced, as sine and tangent in alternation. The next case has
         // functions_given true and so keeps the four it started with.
         d.trig_index[0] = FN_SIN, d.trig_index[1] = FN_TAN;
         d.trig_index[2] = FN_SIN, d.trig_index[3] = FN_TAN;
       },
       {}},
      {"popcornjul with functions given", TYPE_POPCORNJUL_FP, 2000, none, true, 0, none, {}},
      {"latoocarfian",
       TYPE_LATOOCARFIAN,
       2000,
       none,
       false,
       0,
       [](D d) { std::fill(std::begin(d.trig_index), std::end(d.trig_index), FN_SIN); },
       {}},
      {"bifurcation before 1725",
       TYPE_BIFURCATION_FP,
       1724,
       none,
       false,
       0,
       [](D d) { d.trig_index[0] = FN_IDENT; },
       {}},
      {"bif+sinpi before 1725",
       TYPE_BIF_PLUS_SINPI,
       1600,
       [](D d) { d.trig_index[0] = FN_COS; },
       false,
       0,
       [](D d) { d.trig_index[0] = FN_SIN; },
       {}},
      {"biflambda from 1725", TYPE_BIFLAMBDA, 1725, none, false, 0, none, {}},
      {"bifstewart with functions given", TYPE_BIFSTEWART, 1700, none, true, 0, none, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImageDescription d;
    d.fractal_type = c.type;
    d.image_release = c.release;
    // Four different functions, none of them a sine, a tangent or the identity, so whatever a pass
    // puts in is distinguishable from what was there.
    d.trig_index[0] = FN_COS, d.trig_index[1] = FN_SQR, d.trig_index[2] = FN_EXP;
    d.trig_index[3] = FN_LOG;
    c.set(d);
    // Copied before the passes run on d, so want is built independently of them. The whole
    // description is compared, which also catches a pass that touches something unrelated.
    ImageDescription want = d;
    c.want(want);
    want.compat = c.compat;
    run_compatibility_passes(d, c.functions_given, c.debug);
    expect_same_description(d, want);
  }
}

TEST_F(InfoBlocksTest, CompatibilityOfTheCurrentImage) {
  image_desc.fractal_type = TYPE_POPCORN;
  image_desc.image_release = 1826;
  // An estimator at release 1826, one below the limit, so the flag has to be set even though the
  // type's functions are left alone.
  image_desc.dist_est = 3;
  params_state.functions_given = true;
  apply_release_compatibility();
  EXPECT_TRUE(image_desc.compat.old_distest_mode);
  EXPECT_EQ(image_desc.trig_index[1], DEFAULT_TRIG_INDEX[1]);
  params_state.functions_given = false;
  // A second pass over the same description, now with the functions not given: the default at
  // index 1 gives way to popcorn's tangent.
  apply_release_compatibility();
  EXPECT_EQ(image_desc.trig_index[1], FN_TAN);
}

// ---- Damaged files ----

class DamagedFilesTest : public InfoBlocksTest {
 public:
  void SetUp() override {
    InfoBlocksTest::SetUp();
    make_work_list_resume();
    image_desc.fractal_type = TYPE_FORMULA;
    image_desc.formula_name = entry("Damaged");
    image_desc.ranges = {1, 2, 3};
    image_desc.max_iter = 999;
    good = encode();
    const test::ImageData data = test::image_data(good);
    ASSERT_TRUE(data.ok);
    resume_at = data.end;  // block 2, then 3 (82 bytes), 4 (22 bytes) and 1
    // The blocks follow each other without gaps, so each offset is the one before plus a size on
    // disk: 202 + 1 + 15 = 218 for the resume data, 66 + 1 + 15 = 82 for the names, 6 + 1 + 15 =
    // 22 for three ranges.
    names_at = resume_at + info_block_disk_size(202);
    ranges_at = names_at + 82;
    main_at = ranges_at + 22;
    // Confirms the sums above with the real file length. If a block changes its size this fails in
    // the setup, and the tests do not go on to damage the wrong bytes.
    ASSERT_EQ(main_at + 521 + 1, good.size());
  }
  std::vector<uint8_t> good;
  // Offsets of the introducer byte of each block. The damage cases add 14 to reach the first
  // length byte and 15 to reach the first byte of data.
  size_t resume_at = 0, names_at = 0, ranges_at = 0, main_at = 0;
};

TEST_F(DamagedFilesTest, TheGoodFileHasEveryBlock) {
  LoadedImage loaded;
  ASSERT_EQ(decode(good, loaded), 0);
  // The starting point for the damage cases: as every block is found here, a block missing there
  // is missing because of the damage.
  EXPECT_TRUE(loaded.located.has_resume);
  EXPECT_TRUE(loaded.located.has_names);
  EXPECT_TRUE(loaded.located.has_ranges);
  EXPECT_EQ(loaded.desc.max_iter, 999);
}

TEST_F(DamagedFilesTest, NotAGif) {
  // Nothing at all, a cut signature, 12 bytes where 13 are needed, another format's signature, and
  // a good file shifted by one byte. None has a complete GIF header at offset 0.
  const std::vector<std::vector<uint8_t>> files = {
      {},
      {'G', 'I', 'F'},
      {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0},
      {'P', 'N', 'G'},
      std::vector<uint8_t>(good.begin() + 1, good.end())};
  for (const auto& f : files) {
    test::messages.clear();
    LoadedImage loaded;
    EXPECT_EQ(decode(f, loaded), -1);
    EXPECT_TRUE(saw_message("Sorry, test.gif isn't a file I can decode."));
  }
}

TEST_F(DamagedFilesTest, BadTypeBecomesType0) {
  for (int type : {-1, FRACTAL_TYPE_COUNT, 30000}) {
    SCOPED_TRACE(type);
    test::messages.clear();
    std::vector<uint8_t> gif = good;
    // 14 bytes of introduction and one length byte come before the data, and the type is at offset
    // 10 of the block. A plain 10 would land in the block's name.
    w16(gif, main_at + 15 + 10, type);
    LoadedImage loaded;
    ASSERT_EQ(decode(gif, loaded), 0);
    EXPECT_TRUE(saw_message("Warning: test.gif has a bad fractal type; using 0"));
    EXPECT_EQ(loaded.desc.fractal_type, 0);
    EXPECT_EQ(loaded.desc.max_iter, 999);
  }
}

TEST_F(DamagedFilesTest, BadJulibrotOrbitTypeBecomesJulia) {
  struct Case {
    int stored, loaded;
    bool warned;
  } cases[] = {
      // Types for julibrot are kept.
      {TYPE_JULIA_FP, TYPE_JULIA_FP, false},
      {TYPE_QUAT, TYPE_QUAT, false},
      // Numbers that are no type at all.
      {-1, TYPE_JULIA, true},
      {FRACTAL_TYPE_COUNT, TYPE_JULIA, true},
      {30000, TYPE_JULIA, true},
      // Types, but not ones for julibrot.
      {TYPE_MANDEL, TYPE_JULIA, true},
      {TYPE_JULIBROT, TYPE_JULIA, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    test::messages.clear();
    std::vector<uint8_t> gif = good;
    // The block's data runs in sub-blocks of 255 bytes: one length byte lies before offset 346.
    w16(gif, main_at + 15 + 1 + 346, c.stored);
    LoadedImage loaded;
    ASSERT_EQ(decode(gif, loaded), 0);
    EXPECT_EQ(saw_message("Warning: test.gif has a bad julibrot orbit type; using julia"),
              c.warned);
    EXPECT_EQ(loaded.desc.julibrot_orbit_type, c.loaded);
    EXPECT_EQ(loaded.desc.max_iter, 999);
  }
}

TEST_F(DamagedFilesTest, DamageEndsTheBlockScan) {
  struct Case {
    const char* name;
    std::function<void(DamagedFilesTest&, std::vector<uint8_t>&)> damage;
    // Which of the blocks must still be found. A block that cannot be understood ends the scan and
    // hides those behind it, whereas one with a correct frame and an unknown number is stepped
    // over, so the ranges after it are still read.
    bool resume, names, ranges;
    bool main_from_blocks;  // the main block was read from its sub-blocks, not directly
  } cases[] = {
      {"wrong name on the main block", [](auto& t, auto& g) { g[t.main_at + 10] = 'X'; }, false,
       false, false, false},
      {"no introducer before the main block", [](auto& t, auto& g) { g[t.main_at] = 0x2C; }, false,
       false, false, false},
      {"wrong name on the resume block", [](auto& t, auto& g) { g[t.resume_at + 3] = 'K'; }, false,
       false, false, true},
      {"block number that is not a number", [](auto& t, auto& g) { g[t.names_at + 13] = 'x'; },
       true, false, false, true},
      {"unknown block number", [](auto& t, auto& g) { g[t.names_at + 13] = '9'; }, true, false,
       true, true},
      {"total length 0", [](auto& t, auto& g) { w32(g, t.main_at + 15 + 204, 0); }, false, false,
       false, true},
      {"negative total length", [](auto& t, auto& g) { w32(g, t.main_at + 15 + 204, -600); }, false,
       false, false, true},
      {"total length beyond the file",
       [](auto& t, auto& g) { w32(g, t.main_at + 15 + 204, 0x7FFFFFFF); }, false, false, false,
       true},
      {"total length of the main block alone",
       [](auto& t, auto& g) { w32(g, t.main_at + 15 + 204, 521); }, false, false, false, true},
      {"total length one short",
       [](auto& t, auto& g) {
         // The exact total is g.size() - 1 - t.resume_at. One less makes the scan begin at the
         // second byte of the resume block, where there is no introducer, so it finds nothing
         // although the blocks themselves are intact.
         w32(g, t.main_at + 15 + 204, static_cast<uint32_t>(g.size() - 1 - t.resume_at - 1));
       },
       false, false, false, true},
      {"main block with a short sub-block", [](auto& t, auto& g) { g[t.main_at + 14] = 200; },
       false, false, false, false},
      {"resume length running into the next blocks",
       [](auto& t, auto& g) { g[t.resume_at + 14] = 255; }, false, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> gif = good;
    c.damage(*this, gif);
    LoadedImage loaded;
    ASSERT_EQ(decode(gif, loaded), 0);
    EXPECT_TRUE(loaded.located.fractal);
    EXPECT_EQ(loaded.located.has_resume, c.resume);
    // A block counts as found only with its data complete, so the contents are compared too and
    // not just the flag.
    if (c.resume) {
      EXPECT_EQ(loaded.located.resume, scan_state.resume_block);
    }
    EXPECT_EQ(loaded.located.has_names, c.names);
    EXPECT_EQ(loaded.located.has_ranges, c.ranges);
    // Read directly, the main block has the second sub-block's length byte at offset 255:
    // only the fields before it are right then.
    EXPECT_EQ(loaded.desc.fractal_type, TYPE_FORMULA);
    // The type is at offset 10 and the old iterations at 8, both inside the first 255 bytes, so
    // they are right in either way of reading. max_iter comes from offset 408 and is checked only
    // when the block was read from its sub-blocks.
    EXPECT_EQ(loaded.located.info.iterations_old, 999);
    if (c.main_from_blocks) {
      EXPECT_EQ(loaded.desc.max_iter, 999);
      EXPECT_EQ(loaded.version, 13);
    }
  }
}

// Whatever is cut off or changed, loading ends with a defined result and reads nothing
// outside the bytes it was given (the sanitizer build checks the reads).
TEST_F(DamagedFilesTest, EveryTruncationAndEveryFlippedByteLoads) {
  for (size_t n = 0; n <= good.size(); ++n) {
    std::vector<uint8_t> cut(good.begin(), good.begin() + static_cast<long>(n));
    // Gives back the spare capacity, so the allocation ends where the data does and a read one
    // byte too far falls outside it.
    cut.shrink_to_fit();
    LoadedImage loaded;
    // 13 bytes are the signature and the screen descriptor. With those present a file counts as a
    // GIF, however little follows, and loads at least as a plain image.
    EXPECT_EQ(decode(cut, loaded), n < 13 ? -1 : 0) << n;
    // The scan never takes a block that was cut.
    if (n < ranges_at + 22) {
      EXPECT_FALSE(loaded.located.has_ranges) << n;
    }
    if (n < names_at) {
      EXPECT_FALSE(loaded.located.has_resume) << n;
    }
  }
  // Starts behind the image data, so the blocks and the trailer are changed and not the picture.
  // 0xFF inverts the whole byte, giving a value far away, while 0x01 gives a neighbouring one,
  // such as a length that is off by one.
  for (size_t at = resume_at; at < good.size(); ++at) {
    for (uint8_t flip : {uint8_t{0xFF}, uint8_t{0x01}}) {
      std::vector<uint8_t> gif = good;
      gif[at] ^= flip;
      LoadedImage loaded;
      EXPECT_EQ(decode(gif, loaded), 0) << at;
      // Even with the type bytes themselves changed, the result must be a type that can be used as
      // an index into the type table.
      EXPECT_TRUE(valid_type(loaded.desc.fractal_type)) << at;
    }
  }
}

TEST_F(DamagedFilesTest, ShortNameAndOddRangesBlocks) {
  // Five letters without a terminating zero, shorter than any real name block. The loaded name
  // must still end after them.
  std::vector<uint8_t> names(5, 'a');
  // Five bytes make two words, 7 and 9, and a single byte over, which must be dropped and not
  // completed with whatever follows it.
  std::vector<uint8_t> ranges = {7, 0, 9, 0, 1};
  std::vector<uint8_t> b = old_block(13);
  // The type decides which name the block's text becomes; for an IFS it is ifs_name, the one
  // checked below.
  w16(b, 10, TYPE_IFS);
  const std::vector<uint8_t> gif = with_blocks(plain_gif(), {frame(3, names), frame(4, ranges)}, b);
  LoadedImage loaded;
  ASSERT_EQ(decode(gif, loaded), 0);
  EXPECT_EQ(std::string(loaded.desc.ifs_name.data()), "aaaaa");
  EXPECT_EQ(loaded.desc.ranges, (std::vector<int16_t>{7, 9}));
}

}  // namespace
}  // namespace kal
