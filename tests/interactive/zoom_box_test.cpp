// The zoom box: its corners against hand-worked and geometric cases, zooming in and out, the
// size and movement rules, the pan's work list and pixel shift, and the outline.
#include <gtest/gtest.h>

#include <cmath>

#include "core/input.h"
#include "core/keyboard.h"
#include "engine/calc.h"
#include "interactive/explore.h"
#include "interactive/zoom_box.h"
#include "platform/key_codes.h"
#include "video/display.h"

namespace kal {
namespace {

// The image of x -2..2, y -1.5..1.5: its world aspect is the screen's 0.75.
constexpr Corners PLANE{-2, 2, -1.5, 1.5, -2, -1.5};

ZoomBox box_of(double x, double y, double w, double d, double skew = 0, int rotation = 0) {
  ZoomBox b;
  b.x = x, b.y = y, b.width = w, b.depth = d, b.skew = skew, b.rotation = rotation;
  b.displayed = PLANE;
  return b;
}

void expect_corners(const Corners& got, const Corners& want, double tol = 1e-12) {
  EXPECT_NEAR(got.xmin, want.xmin, tol);
  EXPECT_NEAR(got.xmax, want.xmax, tol);
  EXPECT_NEAR(got.ymin, want.ymin, tol);
  EXPECT_NEAR(got.ymax, want.ymax, tol);
  EXPECT_NEAR(got.x3rd, want.x3rd, tol);
  EXPECT_NEAR(got.y3rd, want.y3rd, tol);
}

// A point (x, y) turned by `degrees` counter-clockwise about the origin.
void turn(double x, double y, double degrees, double& ox, double& oy) {
  const double t = degrees * 3.14159265358979323846 / 180;
  ox = x * std::cos(t) - y * std::sin(t);
  oy = x * std::sin(t) + y * std::cos(t);
}

Corners turned_plane(double degrees) {
  Corners c;
  turn(-2, 1.5, degrees, c.xmin, c.ymax);   // top-left
  turn(2, -1.5, degrees, c.xmax, c.ymin);   // bottom-right
  turn(-2, -1.5, degrees, c.x3rd, c.y3rd);  // bottom-left
  return c;
}

TEST(ZoomBoxCorners, HandWorkedBoxes) {
  struct Case {
    const char* what;
    ZoomBox box;
    Corners want;
  };
  const Case cases[] = {
      {"centred half-size box", box_of(0.25, 0.25, 0.5, 0.5), {-1, 1, -0.75, 0.75, -1, -0.75}},
      {"half-size box in the top-right quarter", box_of(0.5, 0, 0.5, 0.5), {0, 2, 0, 1.5, 0, 0}},
      {"quarter box at the bottom-left",
       box_of(0, 0.75, 0.25, 0.25),
       {-2, -1, -1.5, -0.75, -2, -1.5}},
      // Skew 0.1: the top edge moves right and the bottom edge left by 0.1 of the width (0.4).
      {"skewed full box", box_of(0, 0, 1, 1, 0.1), {-1.6, 1.6, -1.5, 1.5, -2.4, -1.5}},
      // 36 steps of 2.5 degrees: the frame turned a quarter counter-clockwise about the centre.
      {"box turned 90 degrees", box_of(0, 0, 1, 1, 0, 36), turned_plane(90)},
      {"box turned 30 degrees", box_of(0, 0, 1, 1, 0, 12), turned_plane(30)},
      {"box turned -45 degrees", box_of(0, 0, 1, 1, 0, -18), turned_plane(-45)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    expect_corners(box_corners(c.box, 0.75f), c.want);
  }
}

TEST(ZoomBoxCorners, ZoomingInThenOutReturnsTheFirstCorners) {
  const ZoomBox boxes[] = {box_of(0.25, 0.25, 0.5, 0.5), box_of(0.6, 0.1, 0.3, 0.3),
                           box_of(0.1, 0.2, 0.5, 0.4, 0.2, 5),
                           box_of(0.2, 0.3, 0.6, 0.6, -0.3, -7)};
  for (const ZoomBox& b : boxes) {
    SCOPED_TRACE(testing::Message() << "box at " << b.x << "," << b.y << " size " << b.width);
    const Corners in = box_corners(b, 0.75f);
    ZoomBox again = b;
    again.displayed = in;
    const Corners out = zoom_out_corners(box_corners(again, 0.75f), in);
    expect_corners(out, PLANE, 1e-9);
  }
}

TEST(ZoomBoxCorners, ZoomOutOfAHalfSizeBoxDoublesTheExtentAroundIt) {
  const ZoomBox b = box_of(0.25, 0.25, 0.5, 0.5);
  const Corners out = zoom_out_corners(box_corners(b, 0.75f), PLANE);
  expect_corners(out, {-4, 4, -3, 3, -4, -3});
}

TEST(ZoomBoxCorners, NoBoxWritesTheDisplayedCornersBack) {
  ZoomBox b = box_of(0.25, 0.25, 0.5, 0.5);
  BoxImage img{320, 240, 0.75f, 1};
  ImageDescription d;
  update_zoom_box(b, img, d, nullptr);
  expect_corners(corners_of(d), {-1, 1, -0.75, 0.75, -1, -0.75});
  b.width = 0;
  update_zoom_box(b, img, d, nullptr);
  expect_corners(corners_of(d), PLANE);
}

TEST(ZoomBoxSize, SizeAndMovementRules) {
  const BoxImage img{321, 201, 0.75f, 0};
  // PageUp at the smallest size does not shrink the box further.
  ZoomBox small = box_of(0.4, 0.4, BOX_MIN_SIZE, BOX_MIN_SIZE);
  resize_zoom_box(small, img, -1);
  EXPECT_DOUBLE_EQ(small.width, BOX_MIN_SIZE);
  EXPECT_DOUBLE_EQ(small.depth, BOX_MIN_SIZE);
  // One step changes the width by 3.6 % of the screen and keeps the centre.
  ZoomBox half = box_of(0.25, 0.25, 0.5, 0.5);
  resize_zoom_box(half, img, -1);
  EXPECT_NEAR(half.width, 0.464, 1e-12);
  EXPECT_NEAR(half.depth, 0.464, 1e-12);
  EXPECT_NEAR(half.x + half.width / 2, 0.5, 1e-12);
  // The centre stays on the image however far the box is moved.
  ZoomBox moved = box_of(0.25, 0.25, 0.5, 0.5);
  move_zoom_box(moved, img, 5, -5);
  EXPECT_DOUBLE_EQ(moved.x, 1 - 0.25);
  EXPECT_DOUBLE_EQ(moved.y, -0.25);
  // Stretching by pixels converts them by the image's extent.
  ZoomBox tall = box_of(0.25, 0.25, 0.5, 0.5);
  stretch_zoom_box(tall, img, 0, 20);
  EXPECT_NEAR(tall.depth, 0.5 + 20.0 / 200, 1e-12);
}

TEST(ZoomBoxSize, AFullSizeBoxMovedThreePixelsOnAnEightPixelGridMovesEight) {
  const BoxImage img{321, 201, 0.75f, 8};
  ZoomBox b = box_of(0, 0, 1, 1);
  move_zoom_box(b, img, 3.0 / 320, 0);
  EXPECT_DOUBLE_EQ(b.x, 8.0 / 320);
  move_zoom_box(b, img, -3.0 / 320, 0);
  EXPECT_DOUBLE_EQ(b.x, 0.0);
}

TEST(ZoomBoxPan, AlignmentFollowsTheScanAndTheImageState) {
  const ZoomBox full = box_of(0, 0, 1, 1);
  struct Case {
    const char* what;
    CalcState state;
    char scan;
    int pass;
    int want;
  };
  const Case cases[] = {
      {"completed", CALC_COMPLETED, 'g', 9, 1},
      {"no image", CALC_NO_IMAGE, '1', 9, 0},
      {"interrupted one pass", CALC_RESUMABLE, '1', 0, 1},
      {"interrupted tesseral", CALC_RESUMABLE, 't', 0, 0},
      {"interrupted two pass", CALC_RESUMABLE, '2', 0, 2},
      {"interrupted guessing in its first pass", CALC_RESUMABLE, 'g', 0, 8},
      {"interrupted guessing in its second pass", CALC_RESUMABLE, 'g', 1, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PanFacts f;
    f.calc_state = c.state;
    f.pannable_routine = true;
    f.scan_mode = c.scan;
    f.guess_block = 8;
    f.lowest_pending_pass = c.pass;
    EXPECT_EQ(pan_alignment(full, f), c.want);
  }
  PanFacts done;
  done.calc_state = CALC_COMPLETED;
  done.pannable_routine = true;
  EXPECT_EQ(pan_alignment(box_of(0, 0, 0.5, 0.5), done), 0);
  EXPECT_EQ(pan_alignment(box_of(0, 0, 1, 1, 0, 1), done), 0);
  done.pannable_routine = false;
  EXPECT_EQ(pan_alignment(full, done), 0);
}

// The area the work list covers, each pixel once.
long covered(const std::vector<WorkItem>& list, int w, int h, std::vector<int>& count) {
  count.assign(static_cast<size_t>(w * h), 0);
  long total = 0;
  for (const WorkItem& i : list)
    for (int y = i.yy_start; y <= i.yy_stop; ++y)
      for (int x = i.xx_start; x <= i.xx_stop; ++x) {
        ++count[static_cast<size_t>(y * w + x)];
        ++total;
      }
  return total;
}

TEST(ZoomBoxPan, TheWorkListHoldsOnlyTheExposedStrips) {
  struct Case {
    int column, row;
  };
  const int w = 40, h = 30;
  for (Case c : {Case{8, 0}, Case{-8, 0}, Case{0, 6}, Case{0, -6}, Case{8, -6}, Case{-4, 10}}) {
    SCOPED_TRACE(testing::Message() << "pan " << c.column << "," << c.row);
    std::vector<WorkItem> list;
    ASSERT_TRUE(pan_work_list(list, w, h, c.column, c.row));
    std::vector<int> count;
    covered(list, w, h, count);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const int sx = x + c.column, sy = y + c.row;
        const bool exposed = sx < 0 || sx >= w || sy < 0 || sy >= h;
        EXPECT_EQ(count[static_cast<size_t>(y * w + x)], exposed ? 1 : 0) << x << "," << y;
      }
  }
}

TEST(ZoomBoxPan, AnInterruptedRegionMovesWithTheImageAndIsClipped) {
  std::vector<WorkItem> list = {WorkItem{0, 39, 10, 29, 12, 0, 0, 0}};
  ASSERT_TRUE(pan_work_list(list, 40, 30, 0, 16));
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].yy_start, 0);
  EXPECT_EQ(list[0].yy_stop, 13);
  EXPECT_EQ(list[0].yy_begin, 0);  // where it resumed lies above the image now
  EXPECT_EQ(list[1].yy_start, 14);
  EXPECT_EQ(list[1].yy_stop, 29);
}

TEST(ZoomBoxPan, ShiftingTheScreenMovesPixelsAndFillsWithZero) {
  DisplayDriver screen;
  VideoModeEntry mode{};
  mode.width = 6, mode.height = 4, mode.colors = 256;
  ASSERT_TRUE(screen.set_mode(mode));
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) screen.write_pixel(x, y, 1 + x + 10 * y);
  for (int column : {2, -3})
    for (int row : {1, -2}) {
      SCOPED_TRACE(testing::Message() << "shift " << column << "," << row);
      DisplayDriver s = screen;
      shift_screen(s, 6, 4, column, row);
      for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) {
          const int sx = x + column, sy = y + row;
          const int want = (sx < 0 || sx >= 6 || sy < 0 || sy >= 4) ? 0 : 1 + sx + 10 * sy;
          EXPECT_EQ(s.read_pixel(x, y), want) << x << "," << y;
        }
    }
}

TEST(ZoomBoxOutline, DrawingCoversAndErasingRestoresTheImage) {
  DisplayDriver screen;
  VideoModeEntry mode{};
  mode.width = 64, mode.height = 48, mode.colors = 256;
  ASSERT_TRUE(screen.set_mode(mode));
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) screen.write_pixel(x, y, (x * 7 + y * 3) % 200);
  const std::vector<uint8_t> before = screen.frame();
  const BoxImage img{64, 48, 0.75f, 0};
  for (ZoomBox b : {box_of(0.25, 0.25, 0.5, 0.5), box_of(0.1, 0.1, 0.6, 0.5, 0.2, 9),
                    box_of(-0.2, 0.6, 0.6, 0.6)}) {
    b.colour = 255;
    draw_zoom_box(b, img, screen);
    ASSERT_FALSE(b.points.empty());
    for (const BoxPoint& p : b.points) EXPECT_EQ(screen.read_pixel(p.x, p.y), 255);
    // The four corners of a box inside the image are on its outline.
    draw_zoom_box(b, img, screen);  // drawing again first erases the old outline
    erase_zoom_box(b, screen);
    EXPECT_TRUE(screen.frame() == before);
  }
}

TEST(ZoomBoxKeys, PageUpMakesABoxAndPageDownOnAFullBoxRemovesIt) {
  ScriptedInput none;
  set_key_source(&none);
  const BoxImage img{321, 201, 0.75f, 1};
  BoxKeyContext ctx;
  ctx.new_box_colour = 7;
  ZoomBox b;
  EXPECT_EQ(zoom_box_key(b, img, ctx, KEY_PAGE_DOWN), BoxKeyResult::Handled);
  EXPECT_FALSE(b.active());
  EXPECT_EQ(zoom_box_key(b, img, ctx, KEY_PAGE_UP), BoxKeyResult::Handled);
  EXPECT_EQ(b.width, 1);
  EXPECT_EQ(b.colour, 7);
  EXPECT_EQ(zoom_box_key(b, img, ctx, KEY_PAGE_UP), BoxKeyResult::Handled);
  EXPECT_NEAR(b.width, 1 - 0.036, 1e-12);
  EXPECT_EQ(zoom_box_key(b, img, ctx, KEY_PAGE_DOWN), BoxKeyResult::Handled);
  EXPECT_NEAR(b.width, 1, 1e-12);
  EXPECT_EQ(zoom_box_key(b, img, ctx, KEY_PAGE_DOWN), BoxKeyResult::Handled);
  EXPECT_FALSE(b.active());
  // Zooming is refused for this image: no box.
  ctx.zoom_allowed = false;
  zoom_box_key(b, img, ctx, KEY_PAGE_UP);
  EXPECT_FALSE(b.active());
  set_key_source(nullptr);
}

TEST(ZoomBoxKeys, WaitingPressesAreCountedAndMovementsAddedUp) {
  ScriptedInput keys;
  for (int k :
       {KEY_PAGE_UP, KEY_PAGE_UP, KEY_RIGHT, KEY_CTRL_RIGHT, KEY_DOWN, KEY_CTRL_END, KEY_CTRL_END})
    keys.push_key(k);
  set_key_source(&keys);
  const BoxImage img{321, 201, 0.75f, 0};
  BoxKeyContext ctx;
  ZoomBox b;
  create_zoom_box(b, 15);
  zoom_box_key(b, img, ctx, KEY_PAGE_UP);  // three presses in all
  EXPECT_NEAR(b.width, 1 - 3 * 0.036, 1e-12);
  EXPECT_EQ(take_key(), KEY_RIGHT);
  const double x = b.x, y = b.y;
  zoom_box_key(b, img, ctx, KEY_RIGHT);  // Right + Ctrl-Right + Down
  EXPECT_NEAR(b.x - x, 6.0 / 320, 1e-12);
  EXPECT_NEAR(b.y - y, 1.0 / 200, 1e-12);
  zoom_box_key(b, img, ctx, KEY_CTRL_END);  // and the two waiting
  EXPECT_NEAR(b.skew, 0.06, 1e-12);
  ctx.rotate_allowed = false;
  zoom_box_key(b, img, ctx, KEY_CTRL_KEYPAD_MINUS);
  EXPECT_EQ(b.rotation, 0);
  set_key_source(nullptr);
}

TEST(MouseGestures, DragClickWheelAndRightDragBecomeTheirKeys) {
  MouseGestures m;
  auto button = [&](int x, int y, int buttons) {
    InputEvent e{InputEvent::Kind::MouseButton};
    e.x = x, e.y = y, e.buttons = buttons;
    return m.event(e);
  };
  auto move = [&](int x, int y, int buttons) {
    InputEvent e{InputEvent::Kind::MouseMove};
    e.x = x, e.y = y, e.buttons = buttons;
    return m.event(e);
  };
  // A click: press and release in place.
  EXPECT_EQ(button(10, 10, 1), 0);
  EXPECT_EQ(button(11, 10, 0), MOUSE_CLICK_KEY);
  // A drag: every move past the threshold redraws the box; the release ends it.
  EXPECT_EQ(button(10, 10, 1), 0);
  EXPECT_EQ(move(11, 11, 1), 0);
  EXPECT_EQ(move(40, 30, 1), MOUSE_BOX_KEY);
  EXPECT_EQ(button(40, 30, 0), MOUSE_BOX_KEY);
  EXPECT_EQ(m.start_x(), 10);
  EXPECT_EQ(m.x(), 40);
  // A plain move makes no key (it must not interrupt a calculation).
  EXPECT_EQ(move(50, 50, 0), 0);
  // The wheel.
  InputEvent wheel{InputEvent::Kind::Wheel};
  wheel.x = 5, wheel.y = 6, wheel.dy = 2;
  EXPECT_EQ(m.event(wheel), MOUSE_WHEEL_KEY);
  EXPECT_EQ(m.take_wheel(), 2);
  // A right drag moves the box by the pointer's movement.
  EXPECT_EQ(button(20, 20, 2), 0);
  EXPECT_EQ(move(26, 21, 2), MOUSE_MOVE_BOX_KEY);
  EXPECT_EQ(move(28, 24, 2), MOUSE_MOVE_BOX_KEY);
  int dx = 0, dy = 0;
  m.take_move(dx, dy);
  EXPECT_EQ(dx, 8);
  EXPECT_EQ(dy, 4);
  EXPECT_EQ(button(28, 24, 0), 0);
  // A right click.
  EXPECT_EQ(button(20, 20, 2), 0);
  EXPECT_EQ(button(20, 20, 0), MOUSE_RIGHT_CLICK_KEY);
}

TEST(MouseGestures, BoxesFromADragAndAroundThePointer) {
  const BoxImage img{321, 201, 0.75f, 0};
  ZoomBox b;
  create_zoom_box(b, 15);
  // Dragged up and left: anchored at the first corner, as wide as the larger extent.
  box_from_drag(b, img, 200, 150, 120, 130);
  EXPECT_NEAR(b.width, 80.0 / 320, 1e-12);
  EXPECT_NEAR(b.depth, 80.0 / 320, 1e-12);
  EXPECT_NEAR(b.x, 200.0 / 320 - 0.25, 1e-12);
  EXPECT_NEAR(b.y, 150.0 / 200 - 0.25, 1e-12);
  // Around the pointer: the pointer's point of the plane stays where it is on the screen.
  box_around_point(b, img, 80, 150, 0.8);
  b.displayed = PLANE;
  const Corners in = box_corners(b, 0.75f);
  Fraction at{80.0 / 320, 150.0 / 200};
  double before_x, before_y, after_x, after_y;
  world_point(PLANE, at, before_x, before_y);
  world_point(in, at, after_x, after_y);
  EXPECT_NEAR(after_x, before_x, 1e-12);
  EXPECT_NEAR(after_y, before_y, 1e-12);
  const Corners out = zoom_out_corners(in, PLANE);
  world_point(out, at, after_x, after_y);
  EXPECT_NEAR(after_x, before_x, 1e-12);
  EXPECT_NEAR(after_y, before_y, 1e-12);
}

TEST(ZoomBoxCorners, CropToAspectShrinksSymmetrically) {
  Corners c = PLANE;
  crop_to_aspect(c, 0.75, 1.5);  // taller aspect: the image becomes narrower
  expect_corners(c, {-1, 1, -1.5, 1.5, -1, -1.5});
  c = PLANE;
  crop_to_aspect(c, 0.75, 0.375);  // wider aspect: the image becomes shorter
  expect_corners(c, {-2, 2, -0.75, 0.75, -2, -0.75});
}

}  // namespace
}  // namespace kal

namespace kal {
namespace {

bool keep_old_image() {
  return false;
}
bool calculate_new_image() {
  return true;
}

struct PanFixture {
  DisplayDriver screen;
  ScanState ss;
  ImageDescription d;
  ZoomBox box;
  BoxImage img{40, 30, 0.75f, 1};
  PanFacts facts;

  explicit PanFixture(int interrupted_regions) {
    VideoModeEntry mode{};
    mode.width = 40, mode.height = 30, mode.colors = 256;
    screen.set_mode(mode);
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < 40; ++x) screen.write_pixel(x, y, 1 + (x + 40 * y) % 250);
    box.displayed = PLANE;
    create_zoom_box(box, 255);
    facts.pannable_routine = true;
    facts.scan_mode = '1';
    facts.calc_state = CALC_COMPLETED;
    if (interrupted_regions > 0) {
      // Regions of two rows each at the bottom of the image.
      std::vector<WorkItem> list;
      for (int i = 0; i < interrupted_regions; ++i) {
        const int16_t top = static_cast<int16_t>(29 - 2 * i - 1);
        list.push_back(WorkItem{0, 39, top, static_cast<int16_t>(top + 1), top, 0, 0, 0});
      }
      EXPECT_TRUE(store_resume_work_list(ss, list.data(), static_cast<int>(list.size())));
      facts.calc_state = CALC_RESUMABLE;
    } else {
      ss.calc_state = CALC_COMPLETED;
    }
    // Moved 8 pixels right and 6 down.
    move_zoom_box(box, img, 8.0 / 39, 0);
    move_zoom_box(box, img, 0, 6.0 / 29);
    set_corners(d, box_corners(box, img.final_aspect));
    draw_zoom_box(box, img, screen);
  }
};

TEST(ZoomBoxPan, EnterPansAndKeepsThePixelsItCan) {
  PanFixture f(0);
  const std::vector<uint8_t> before = [&] {
    DisplayDriver plain = f.screen;
    ZoomBox copy = f.box;
    erase_zoom_box(copy, plain);
    return plain.frame();
  }();
  ASSERT_EQ(zoom_in_or_pan(f.box, f.img, f.facts, false, f.d, f.ss, f.screen, keep_old_image),
            ZoomOutcome::Panned);
  EXPECT_EQ(f.ss.calc_state, CALC_RESUMABLE);
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 32; ++x)
      ASSERT_EQ(f.screen.read_pixel(x, y), before[static_cast<size_t>((y + 6) * 40 + x + 8)]);
  WorkItem list[MAX_WORK];
  int count = 0;
  ASSERT_TRUE(resume_work_list(f.ss, list, count));
  std::vector<WorkItem> strips(list, list + count);
  std::vector<int> cover;
  EXPECT_EQ(covered(strips, 40, 30, cover), 40 * 30 - 32 * 24);
}

TEST(ZoomBoxPan, AFullWorkListAsksAndCancelKeepsTheOldImage) {
  // Eleven regions moved down stay eleven, with two strips they would be thirteen.
  {
    PanFixture f(11);
    EXPECT_EQ(zoom_in_or_pan(f.box, f.img, f.facts, false, f.d, f.ss, f.screen, keep_old_image),
              ZoomOutcome::Cancelled);
    EXPECT_FALSE(f.box.active());
    expect_corners(corners_of(f.d), PLANE);
    EXPECT_EQ(f.ss.calc_state, CALC_RESUMABLE);
    // The old image resumes from its own work list.
    WorkItem list[MAX_WORK];
    int count = 0;
    ASSERT_TRUE(resume_work_list(f.ss, list, count));
    EXPECT_EQ(count, 11);
    EXPECT_EQ(list[0].yy_start, 28);
    // The outline is gone, the pixels under it restored; nothing moved.
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < 40; ++x) ASSERT_EQ(f.screen.read_pixel(x, y), 1 + (x + 40 * y) % 250);
  }
  {
    PanFixture f(11);
    EXPECT_EQ(
        zoom_in_or_pan(f.box, f.img, f.facts, false, f.d, f.ss, f.screen, calculate_new_image),
        ZoomOutcome::Recalculate);
    EXPECT_EQ(f.ss.calc_state, CALC_PARAMS_CHANGED);
  }
}

}  // namespace
}  // namespace kal
