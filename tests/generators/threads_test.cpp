// The generators that run on several threads (lyapunov and the frothy basin through the scans,
// the bifurcation diagrams in pieces of columns, the julibrot in pairs of rows): every thread
// count gives the same image and the same pixel count, and an image interrupted on several
// threads and resumed is the uninterrupted image.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "core/settings.h"
#include "dynamics_fixture.h"

namespace kal::test {
namespace {

class GeneratorThreads : public DynamicsTest {
 protected:
  void TearDown() override {
    run_settings.threads = 0;
    DynamicsTest::TearDown();
  }
};

struct Case {
  const char* what;
  int type;
  char scan_mode;
  double param2;   // the second parameter when nonzero (lyapunov's population seed)
  int orbit_type;  // the julibrot's orbit type, -1 for the others
  int julibrot_mode;
};

// A type's image with its defaults at 120 x 80, with what the case sets.
void prepare(const Case& c) {
  DynamicsTest::fresh_image();
  DynamicsTest::use_screen(120, 80, 256);
  DynamicsTest::select(c.type);
  ImageDescription& d = image_desc;
  d.float_flag = engine_type(c.type).fixed_point == 0;
  d.scan_mode = c.scan_mode;
  if (c.param2 != 0) d.params[1] = c.param2;
  d.rseed = 321;
  if (c.orbit_type >= 0) {
    d.julibrot_orbit_type = static_cast<int16_t>(c.orbit_type);
    d.julibrot_mode = static_cast<int16_t>(c.julibrot_mode);
  }
}

bool has_detail(const std::vector<uint8_t>& frame) {
  std::vector<bool> used(256);
  for (uint8_t v : frame) used[v] = true;
  return std::count(used.begin(), used.end(), true) > 2;
}

const Case CASES[] = {
    {"lyapunov, one pass", TYPE_LYAPUNOV, '1', 0, -1, 0},
    {"lyapunov, random starts, guessing", TYPE_LYAPUNOV, 'g', 1, -1, 0},
    {"lyapunov, two passes", TYPE_LYAPUNOV, '2', 0, -1, 0},
    {"lyapunov, tesseral", TYPE_LYAPUNOV, 't', 0, -1, 0},
    {"lyapunov, three passes", TYPE_LYAPUNOV, '3', 0, -1, 0},
    {"lyapunov, diffusion", TYPE_LYAPUNOV, 'd', 0, -1, 0},
    {"frothy basin, fixed point", TYPE_FROTHYBASIN, '1', 0, -1, 0},
    {"frothy basin, guessing", TYPE_FROTHYBASIN_FP, 'g', 0, -1, 0},
    {"bifurcation", TYPE_BIFURCATION, '1', 0, -1, 0},
    {"bifurcation, floating point", TYPE_BIFURCATION_FP, '1', 0, -1, 0},
    {"biflambda", TYPE_BIFLAMBDA_FP, '1', 0, -1, 0},
    {"bif+sinpi", TYPE_BIF_PLUS_SINPI, '1', 0, -1, 0},
    {"bif=sinpi", TYPE_BIF_EQ_SINPI_FP, '1', 0, -1, 0},
    {"bifstewart", TYPE_BIFSTEWART, '1', 0, -1, 0},
    {"bifmay", TYPE_BIFMAY, '1', 0, -1, 0},
    {"bifmay, floating point", TYPE_BIFMAY_FP, '1', 0, -1, 0},
    {"julibrot, julia", TYPE_JULIBROT, '1', 0, TYPE_JULIA, 0},
    {"julibrot, lambda", TYPE_JULIBROT, '1', 0, TYPE_LAMBDA, 0},
    {"julibrot, julia4", TYPE_JULIBROT, '1', 0, TYPE_JULIA4, 0},
    {"julibrot, red-blue glasses", TYPE_JULIBROT, '1', 0, TYPE_JULIA, 3},
    {"julibrot, floating julia", TYPE_JULIBROT_FP, '1', 0, TYPE_JULIA_FP, 0},
    {"julibrot, lambda, left eye", TYPE_JULIBROT_FP, '1', 0, TYPE_LAMBDA_FP, 1},
    {"julibrot, quatjul", TYPE_JULIBROT_FP, '1', 0, TYPE_QUATJUL, 0},
    {"julibrot, hypercomplexj", TYPE_JULIBROT_FP, '1', 0, TYPE_HYPERCOMPLEXJ, 2},
};

TEST_F(GeneratorThreads, EveryThreadCountGivesTheSameImage) {
  for (const Case& c : CASES) {
    SCOPED_TRACE(c.what);
    prepare(c);
    run_settings.threads = 1;
    const std::vector<uint8_t> one = compute();
    ASSERT_EQ(scan_state.calc_state, CALC_COMPLETED);
    ASSERT_TRUE(messages.empty()) << messages.front();
    EXPECT_TRUE(has_detail(one));
    const int32_t counted = scan_state.pixels_computed;
    for (int threads : {2, 7}) {
      prepare(c);
      run_settings.threads = static_cast<int16_t>(threads);
      EXPECT_TRUE(compute() == one) << threads << " threads";
      EXPECT_EQ(scan_state.calc_state, CALC_COMPLETED) << threads << " threads";
      // Guessing (also the first of three passes) and diffusion compute ahead on the threads
      // the pixels they may then skip; the other scans and the types that draw by themselves
      // count every pixel once.
      if (std::string_view("g3d").find(c.scan_mode) == std::string_view::npos) {
        EXPECT_EQ(scan_state.pixels_computed, counted) << threads << " threads";
      }
    }
  }
}

// Stopped at the n-th poll on seven threads and resumed there: the uninterrupted image.
TEST_F(GeneratorThreads, InterruptedOnSeveralThreadsAndResumedGivesTheUninterruptedImage) {
  const Case cases[] = {
      {"lyapunov, one pass", TYPE_LYAPUNOV, '1', 0, -1, 0},
      {"lyapunov, guessing", TYPE_LYAPUNOV, 'g', 1, -1, 0},
      {"bifurcation", TYPE_BIFURCATION, '1', 0, -1, 0},
      {"bifstewart, floating point", TYPE_BIFSTEWART_FP, '1', 0, -1, 0},
  };
  run_settings.threads = 7;
  for (const Case& c : cases) {
    prepare(c);
    image_desc.max_iter = 3000;  // long enough to be stopped in the middle
    const std::vector<uint8_t> whole = compute();
    ASSERT_EQ(scan_state.calc_state, CALC_COMPLETED) << c.what;
    int interrupted = 0;
    for (long stop_at : {1L, 3L, 8L}) {
      SCOPED_TRACE(std::string(c.what) + ", stopped at poll " + std::to_string(stop_at));
      prepare(c);
      image_desc.max_iter = 3000;
      compute(true, stop_at);
      if (scan_state.calc_state == CALC_COMPLETED) continue;  // finished before that poll
      // A key that comes only after a type's own drawing has finished leaves a complete image
      // that is not resumable.
      if (scan_state.calc_state == CALC_NOT_RESUMABLE && c.type != TYPE_LYAPUNOV) {
        EXPECT_TRUE(display().frame() == whole);
        continue;
      }
      ASSERT_EQ(scan_state.calc_state, CALC_RESUMABLE);
      if (display().frame() != whole) ++interrupted;  // stopped with part of the image left
      EXPECT_TRUE(compute(false) == whole);
      EXPECT_EQ(scan_state.calc_state, CALC_COMPLETED);
    }
    EXPECT_GT(interrupted, 0) << c.what;
  }
}

// The julibrot is not resumable: stopped on seven threads it keeps what it drew, which is part
// of the uninterrupted image (pairs traced ahead of those drawn are never drawn).
TEST_F(GeneratorThreads, AJulibrotStoppedOnSeveralThreadsShowsPartOfItsImage) {
  const Case c{"julibrot", TYPE_JULIBROT_FP, '1', 0, TYPE_JULIA_FP, 0};
  run_settings.threads = 7;
  prepare(c);
  const std::vector<uint8_t> whole = compute();
  ASSERT_EQ(scan_state.calc_state, CALC_COMPLETED);
  int stopped = 0;
  for (long stop_at : {1L, 2L, 4L}) {
    SCOPED_TRACE(stop_at);
    prepare(c);
    const std::vector<uint8_t> part = compute(true, stop_at);
    if (scan_state.calc_state == CALC_COMPLETED) continue;
    EXPECT_EQ(scan_state.calc_state, CALC_NOT_RESUMABLE);
    size_t wrong = 0;
    for (size_t i = 0; i < part.size(); ++i) wrong += part[i] != 0 && part[i] != whole[i];
    EXPECT_EQ(wrong, 0u);
    if (part != whole) ++stopped;
  }
  EXPECT_GT(stopped, 0);
}

}  // namespace
}  // namespace kal::test
