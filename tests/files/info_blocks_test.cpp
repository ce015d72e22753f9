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

#include "engine/escape_time.h"
#include "files/info_blocks.h"
#include "files_fixture.h"
#include "formula/formula.h"
#include "gif_oracle.h"
#include "params/params.h"
#include "types/complex_math.h"
#include "types/fractal_types.h"
#include "types/function_table.h"

namespace kal {
namespace {

using test::FilesTest;

// ---- Little-endian bytes, written by the test itself ----

void w16(std::vector<uint8_t>& b, size_t at, int v) {
  b[at] = static_cast<uint8_t>(v & 0xFF);
  b[at + 1] = static_cast<uint8_t>((v >> 8) & 0xFF);
}
void w32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
void wf(std::vector<uint8_t>& b, size_t at, float v) {
  uint32_t u;
  std::memcpy(&u, &v, 4);
  w32(b, at, u);
}
void wd(std::vector<uint8_t>& b, size_t at, double v) {
  uint64_t u;
  std::memcpy(&u, &v, 8);
  for (int i = 0; i < 8; ++i) b[at + i] = static_cast<uint8_t>(u >> (8 * i));
}
std::vector<uint8_t> le16(int v) {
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
  std::vector<uint8_t> b = {0x21, 0xFF, 11};
  for (char c : std::string("kaleidon")) b.push_back(static_cast<uint8_t>(c));
  b.push_back(static_cast<uint8_t>('0' + number / 100));
  b.push_back(static_cast<uint8_t>('0' + number / 10 % 10));
  b.push_back(static_cast<uint8_t>('0' + number % 10));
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
  ASSERT_EQ(std::size(rows), static_cast<size_t>(INFO_FIELD_COUNT));
  for (const Row& r : rows) {
    const InfoFieldLayout& f = INFO_BLOCK_LAYOUT[r.field];
    EXPECT_EQ(f.offset, r.offset) << f.name;
    EXPECT_EQ(info_kind_size(f.kind) * f.count, r.size) << f.name;
    EXPECT_EQ(f.since, r.since) << f.name;
  }
}

// Every field of a packed block, each with its own value, is found at its offset.
TEST(InfoBlockLayout, PackedFieldsSitAtTheirOffsets) {
  FractalInfoBlock info;
  std::memcpy(info.info_id, "Fractal", 8);
  info.iterations_old = 30001;
  info.fractal_type = 72;
  info.xmin = -2.25, info.xmax = 1.125, info.ymin = -1.0625, info.ymax = 1.03125;
  info.creal = 0.3, info.cimag = -0.7;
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
  for (const Expect& e : expect)
    EXPECT_EQ(std::vector<uint8_t>(b.begin() + e.offset, b.begin() + e.offset + e.bytes.size()),
              e.bytes)
        << "at offset " << e.offset;

  // And back: every field.
  const FractalInfoBlock u = unpack_info_block(b);
  EXPECT_EQ(pack_info_block(u), b);
  EXPECT_EQ(u.total_extension_length, 0x01020304);
  EXPECT_EQ(u.proximity, 0.015625);
}

TEST(InfoBlockLayout, NameAndEvolverBlocks) {
  NameBlock n;
  std::strcpy(n.name, "A_Name_Of_Twenty_Chars");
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
  EXPECT_EQ(std::vector<uint8_t>(v.begin() + 98, v.end()), std::vector<uint8_t>(102, 0));
  const EvolverInfo back = unpack_evolver_block(v);
  EXPECT_EQ(back.param_origin_y, 0.25);
  EXPECT_EQ(back.mutate[16], 8);
  EXPECT_EQ(back.completed, 40);
}

// ---- Framing ----

TEST(InfoBlockFraming, SubBlocksAndDiskSize) {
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
    EXPECT_EQ(info_block_disk_size(static_cast<int32_t>(c.length)), c.disk_size);
    EXPECT_EQ(static_cast<int32_t>(b.size()), c.disk_size);
    EXPECT_EQ(b, frame(4, data));
    ASSERT_GE(b.size(), 15u);
    EXPECT_EQ(std::string(b.begin() + 3, b.begin() + 14), "kaleidon004");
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

// Every field an image description has, compared one by one.
void expect_same_description(const ImageDescription& a, const ImageDescription& b) {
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
  EntryName e{};
  for (size_t i = 0; text[i] != '\0' && i + 1 < e.size(); ++i) e[i] = text[i];
  return e;
}

// The resume data of an interrupted work list, made by the driver's own routines.
void make_work_list_resume() {
  WorkItem items[MAX_WORK] = {};
  items[0] = {0, 39, 4, 11, 6, 0, 1, 3};
  items[1] = {0, 39, 0, 3, 0, 0x10, 2, 0};
  int16_t count = 2;
  ASSERT_EQ(reserve_resume_block(202, 2), 0);
  append_resume_data({{2, &count}, {sizeof items, items}});
}

// The application extensions after the image, as giflib reads them: identifier and data.
struct AppBlock {
  std::string id;
  std::vector<uint8_t> data;
};
std::vector<AppBlock> giflib_app_blocks(const std::vector<uint8_t>& bytes) {
  struct Reader {
    const std::vector<uint8_t>* bytes;
    size_t pos;
  } reader{&bytes, 0};
  auto read = [](GifFileType* gif, GifByteType* buf, int len) -> int {
    auto* r = static_cast<Reader*>(gif->UserData);
    size_t n = std::min(static_cast<size_t>(len), r->bytes->size() - r->pos);
    std::memcpy(buf, r->bytes->data() + r->pos, n);
    r->pos += n;
    return static_cast<int>(n);
  };
  std::vector<AppBlock> blocks;
  int err = 0;
  GifFileType* gif = DGifOpen(&reader, read, &err);
  if (gif == nullptr) return blocks;
  if (DGifSlurp(gif) == GIF_OK) {
    for (int i = 0; i < gif->ExtensionBlockCount; ++i) {
      const ExtensionBlock& e = gif->ExtensionBlocks[i];
      if (e.Function == APPLICATION_EXT_FUNC_CODE) {
        blocks.push_back({std::string(e.Bytes, e.Bytes + e.ByteCount), {}});
      } else if (e.Function == CONTINUE_EXT_FUNC_CODE && !blocks.empty()) {
        blocks.back().data.insert(blocks.back().data.end(), e.Bytes, e.Bytes + e.ByteCount);
      }
    }
  }
  DGifCloseFile(gif, &err);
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
  bool loaded_3d = false;
  bool drops_ranges = false;  // a 3D image keeps no ranges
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
         d.julibrot_orbit_type = TYPE_MANDEL;
         scan_state.calc_time = 4321;
       },
       {"kaleidon001"}},
      {"distance estimator, log map and limits beyond 16 bits",
       [] {
         ImageDescription& d = image_desc;
         d.fractal_type = TYPE_MANDEL_FP;
         d.dist_est = 40000, d.log_map = -70000, d.log_mode = 2;
         d.scan_mode = 'g', d.stop_pass = 3, d.max_iter = 100000, d.bailout = 3;
       },
       {"kaleidon001"}},
      {"three passes",
       [] { image_desc.scan_mode = '3', image_desc.three_pass = 1; },
       {"kaleidon001"}},
      {"a formula with its name",
       [] {
         image_desc.fractal_type = TYPE_FORMULA;
         image_desc.formula_name = entry("Mandel_Plus_Twenty");
         image_desc.ismand = 0;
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
         make_work_list_resume();
         scan_state.calc_time = 12345;
       },
       {"kaleidon002", "kaleidon001"}},
      {"an older release the image depends on",
       [] {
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
         image_desc.fractal_type = TYPE_POPCORN;
         image_desc.trig_index[0] = FN_COS, image_desc.trig_index[1] = FN_SQR;
       },
       {"kaleidon001"}},
  };
  for (const RoundTrip& c : cases) {
    SCOPED_TRACE(c.name);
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
    expected.compat = c.compat;
    expect_same_description(loaded.desc, expected);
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
  ASSERT_EQ(open_resume_data(), 2);
  int16_t count = 0;
  WorkItem items[MAX_WORK] = {};
  read_resume_data({{2, &count}, {sizeof items, items}});
  close_resume_data();
  ASSERT_EQ(count, 2);
  EXPECT_EQ(items[0].yy_start, 4);
  EXPECT_EQ(items[0].yy_begin, 6);
  EXPECT_EQ(items[0].xx_begin, 3);
  EXPECT_EQ(items[1].sym, 0x10);
  EXPECT_EQ(items[1].pass, 2);
}

TEST_F(InfoBlocksTest, InterruptedSaveWritesNoResumeDataAndNoCalculation) {
  make_work_list_resume();
  test::KeyAtPoll key;
  key.press('x', 3);
  set_key_source(&key);
  MemorySink sink;
  GifStream out(sink);
  EXPECT_EQ(encode_gif(out), 1);
  set_key_source(&keys);
  const std::vector<uint8_t>& gif = sink.bytes();
  // Only the main block follows the (shortened) image data.
  const test::ImageData data = test::image_data(gif);
  ASSERT_TRUE(data.ok);
  ASSERT_EQ(gif.size(), data.end + 521 + 1);
  EXPECT_EQ(std::string(gif.begin() + static_cast<long>(data.end) + 3,
                        gif.begin() + static_cast<long>(data.end) + 14),
            "kaleidon001");
  LoadedImage loaded;
  ASSERT_EQ(decode(gif, loaded), 0);
  EXPECT_FALSE(loaded.located.has_resume);
  EXPECT_EQ(loaded.calc_state, CALC_PARAMS_CHANGED);
  EXPECT_EQ(loaded.located.info.total_extension_length, 521);
}

TEST_F(InfoBlocksTest, PrecisionAndEvolverBlocksComeFromTheirOwners) {
  image_state.bf_math = true;
  info_block_hooks.precision_data = [](std::vector<uint8_t>& out) {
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
  EXPECT_EQ(loaded.calc_state, CALC_RESUMABLE);
  install_loaded_image(loaded);
  EXPECT_TRUE(kept_info_blocks.has_precision);
  EXPECT_EQ(kept_info_blocks.precision, loaded.located.precision);
  EXPECT_TRUE(kept_info_blocks.evolver_resume);
}

TEST_F(InfoBlocksTest, ReleaseWrittenForImagesThatNeedOldBehaviour) {
  struct Case {
    const char* name;
    std::function<void(ImageDescription&)> set;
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
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset_image();
    c.set(image_desc);
    image_desc.image_release = c.image_release;
    FractalInfoBlock info;
    fill_info_block(info);
    EXPECT_EQ(info.release, c.written);
  }
}

TEST_F(InfoBlocksTest, WriterClampsTheOldShortFields) {
  image_desc.max_iter = 70000;
  image_desc.log_map = 40000;
  image_desc.dist_est = 33000;
  image_desc.bailout = 32001;
  FractalInfoBlock info;
  fill_info_block(info);
  EXPECT_EQ(info.iterations_old, 32767);
  EXPECT_EQ(info.iterations, 70000);
  EXPECT_EQ(info.log_map_old, 32767);
  EXPECT_EQ(info.dist_est_old, 32000);
  EXPECT_EQ(info.bailout_old, 0);
  EXPECT_EQ(info.bailout, 32001);
  image_desc.bailout = 3;
  fill_info_block(info);
  EXPECT_EQ(info.bailout_old, 0);
  image_desc.bailout = 4;
  fill_info_block(info);
  EXPECT_EQ(info.bailout_old, 4);
  EXPECT_EQ(info.max_fn, 0);
  EXPECT_EQ(info.version, 13);
  EXPECT_EQ(std::string(info.info_id), "Fractal");
}

}  // namespace
}  // namespace kal
