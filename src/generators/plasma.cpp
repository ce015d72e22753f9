// Plasma clouds: midpoint displacement from four random corners, recursive or in passes
// that refine the whole image coarse first; a given seed reproduces the image exactly.
#include <algorithm>
#include <cmath>

#include "core/image_calc.h"
#include "core/messages.h"
#include "core/pixel_worker.h"
#include "core/settings.h"
#include "generators/generators_private.h"
#include "video/display.h"

namespace kal {

namespace {

// Draws clouds by midpoint displacement: the corners get random colours, edge midpoints the
// average of their ends plus noise that shrinks with depth, and centres the plain average of the
// four edge points. The screen is also the working store: a pixel that reads 0 counts as not yet
// drawn, so the image has to be blank at the start. Setup settles the seed and parameters, then
// the drawing entry point picks the palette and runs one of the two drawing orders. Random numbers
// are used up in visiting order, so reordering steps changes the picture.
constexpr int STACK_DEPTH = 16;

class Plasma {
 public:
  // Parameter 1 times 8 is the noise strength: 2 gives 16, the same as 0 or less, and from 100 up
  // it stays at 800. The shift grows as colours get fewer (18 for 256, 22 for 16), which keeps the
  // noise in proportion to the colour range.
  Plasma(const ImageCalc& ic, ScanState& ss) : ic_(ic), ss_(ss), screen_(*ss.screen) {
    const ImageState& s = ic.state;
    x_dots_ = s.x_dots, y_dots_ = s.y_dots;
    const double p = ic.desc.params[0];
    grain_ = p <= 0 ? 16 : p >= 100 ? 800 : static_cast<int16_t>(p * 8);
    max_value_ = s.num_colors;
    const int c = s.num_colors;
    grain_shift_ = c > 16 ? 18 : c >= 5 ? 22 : c >= 3 ? 24 : 25;
    outside_ = ic.desc.outside;
  }

  int draw() {
    random_.seed(drawing_seed(ic_));
    const int corners[4][2] = {
        {0, 0}, {x_dots_ - 1, 0}, {x_dots_ - 1, y_dots_ - 1}, {0, y_dots_ - 1}};
    for (const auto& corner : corners) {
      const int r = random_.draw();
      // With 256 colours a draw of 32767 gives 127 * 255 = 32385, shifted by 7 to 253, plus 1 is
      // 254. The added 1 keeps a corner from reading as undrawn.
      const int v = ((r / max_value_) * (max_value_ - 1) >> (grain_shift_ - 11)) + 1;
      put(corner[0], corner[1], v);
    }
    depth_ = 0;
    if (ic_.desc.params[1] == 0) {
      subdivide(0, 0, x_dots_ - 1, y_dots_ - 1);
    } else {
      const int size = std::max(x_dots_ - 1, y_dots_ - 1);
      // A pass relies on the points of the pass before it, so levels run upward from 1. For a size
      // of 639 the last is level 10, as 1024 is the first power of two above it.
      for (int level = 1; level < 31; ++level) {
        if (subdivide_pass(0, 0, x_dots_ - 1, y_dots_ - 1, level)) break;
        if ((1 << level) > size) break;
        if (poll_stop(ss_)) break;
      }
    }
    return poll_stop(ss_) ? 1 : 0;
  }

 private:
  int get(int x, int y) const { return screen_.read_pixel(x, y); }
  // The write operation: the border takes the fixed outside colour when there is one.
  void put(int x, int y, int v) {
    if (outside_ >= 0 && (x == 0 || y == 0 || x == x_dots_ - 1 || y == y_dots_ - 1))
      v = std::max<int>(outside_, 1);
    screen_.write_pixel(x, y, v);
  }

  int displace(int xa, int ya, int x, int y, int xb, int yb) {
    int32_t r = (random_.draw() - 16383) * int32_t{grain_};
    // With 256 colours, grain 16 and level 1 the scale is 160, so an offset of 16384 shifts the
    // colour by 160. The reach halves with each level, and from level 9 the scale is 0, leaving
    // the plain average.
    r = static_cast<int32_t>((int64_t{r} * level_scale_) >> grain_shift_);
    int32_t v = r + ((get(xa, ya) + get(xb, yb) + 1) >> 1);
    if (v >= max_value_) v = max_value_ - 1;
    if (v < 1) v = 1;
    put(x, y, v);
    // On the border this may differ from the stored pixel, since put swaps in the outside colour
    // in its own copy of v.
    return v;
  }

  // Neighbouring cells share edge midpoints. The second cell to arrive reuses the stored colour,
  // which keeps the seams matched and uses no random number.
  int edge(int x, int y, int xa, int ya, int xb, int yb) {
    const int v = get(x, y);
    return v != 0 ? v : displace(xa, ya, x, y, xb, yb);
  }

  void subdivide(int x1, int y1, int x2, int y2) {
    if (stopped_) return;
    // Polled once in 128 calls; the flag then makes the pending calls return at once while the
    // recursion unwinds.
    if ((++calls_ & 127) == 0 && poll_stop(ss_)) {
      stopped_ = true;
      return;
    }
    if (x2 - x1 < 2 && y2 - y1 < 2) return;
    ++depth_;
    // Nested calls overwrite this shared scale, so the four edges must be computed before the
    // first of them.
    level_scale_ = 320 >> std::min(depth_, 31);
    const int x = (x1 + x2) >> 1, y = (y1 + y2) >> 1;
    int sum = edge(x, y1, x1, y1, x2, y1);
    sum += edge(x2, y, x2, y1, x2, y2);
    sum += edge(x, y2, x1, y2, x2, y2);
    sum += edge(x1, y, x1, y1, x1, y2);
    if (get(x, y) == 0) put(x, y, (sum + 2) >> 2);
    subdivide(x1, y1, x, y);
    subdivide(x, y1, x2, y);
    subdivide(x, y, x2, y2);
    subdivide(x1, y, x, y2);
    --depth_;
  }

  // The positions of one halving of [lo, hi] whose intervals lie at `level`, as the end of
  // each interval from the first to the last (lo itself first).
  static void cuts(int lo, int hi, int level, std::vector<int>& out) {
    struct Entry {
      int pos, depth;
    };
    out.clear();
    out.push_back(lo);
    Entry stack[STACK_DEPTH + 2];
    int top = 0;
    stack[top++] = {hi, 0};
    int cur = lo, cur_depth = 0;
    while (top > 0) {
      const Entry next = stack[top - 1];
      // The midpoint lies one level below the deeper of the two ends. Halving 0 to 8 gives 0, 8 at
      // level 1 and 0, 2, 4, 6, 8 at level 3.
      const int depth = std::max(cur_depth, next.depth) + 1;
      if (depth < level && top < STACK_DEPTH + 1) {
        stack[top++] = {(cur + next.pos) >> 1, depth};
        continue;
      }
      --top;
      out.push_back(next.pos);
      cur = next.pos, cur_depth = next.depth;
    }
  }

  bool subdivide_pass(int x1, int y1, int x2, int y2, int level) {
    level_scale_ = 320 >> std::min(level, 31);
    std::vector<int> ys, xs;
    cuts(y1, y2, level, ys);
    cuts(x1, x2, level, xs);
    for (size_t j = 1; j < ys.size(); ++j) {
      if (j % 16 == 0 && poll_stop(ss_)) return true;
      const int ny1 = ys[j - 1], ny = ys[j], y = (ny1 + ny) >> 1;
      for (size_t i = 1; i < xs.size(); ++i) {
        const int nx1 = xs[i - 1], nx = xs[i], x = (nx1 + nx) >> 1;
        int sum = edge(nx, y, nx, ny1, nx, ny);
        sum += edge(x, ny, nx1, ny, nx, ny);
        // An interval shorter than 2 has its midpoint on its lower end, so the centre can be a
        // point that is already drawn.
        if (get(x, y) != 0) continue;
        // Past the first row and column these two are the bottom and right midpoints of cells
        // already visited, so edge just reads them.
        sum += edge(x, ny1, nx1, ny1, nx, ny1);
        sum += edge(nx1, y, nx1, ny1, nx1, ny);
        put(x, y, (sum + 2) >> 2);
      }
    }
    return false;
  }

  const ImageCalc& ic_;
  ScanState& ss_;
  DisplayDriver& screen_;
  RandomGenerator random_;
  int x_dots_ = 0, y_dots_ = 0;
  int16_t grain_ = 16;
  int32_t max_value_ = 256;
  int grain_shift_ = 18;
  int32_t level_scale_ = 320;
  int depth_ = 0;
  int outside_ = -1;
  long calls_ = 0;
  bool stopped_ = false;
};

bool palette_from_map() {
  return palette_settings.source == PALETTE_MAP;
}

}  // namespace

// Entry 0 stays black; 1 to 255 are three runs of 85, blue to green, green to red and red to blue.
// The weights add up to 86 over 85, so each run starts and ends at a full 63.
Palette plasma_palette() {
  Palette p{};
  const int a[3] = {63, 0, 0}, b[3] = {0, 63, 0}, c[3] = {0, 0, 63};
  for (int i = 1; i <= 85; ++i)
    for (int k = 0; k < 3; ++k) {
      p[static_cast<size_t>(3 * i + k)] = static_cast<uint8_t>(((86 - i) * c[k] + i * b[k]) / 85);
      p[static_cast<size_t>(3 * (i + 85) + k)] =
          static_cast<uint8_t>(((86 - i) * b[k] + i * a[k]) / 85);
      p[static_cast<size_t>(3 * (i + 170) + k)] =
          static_cast<uint8_t>(((86 - i) * a[k] + i * c[k]) / 85);
    }
  return p;
}

int plasma_setup(ImageCalc& ic) {
  if (ic.state.num_colors < 4) {
    stop_message(0,
                 "Plasma Clouds can currently only be run in a 4-or-more-color video\nmode (and "
                 "color-cycled only on VGA adapters [or EGA adapters in their\n640x350x16 mode]).");
    return 0;
  }
  ImageDescription& d = ic.desc;
  const double p3 = d.params[2];
  const int16_t seed = saturate_to_int16(p3);
  advance_seed(ic, seed == 1, seed != 0 && seed != 1, seed);
  // The 16-bit form needs the potential store, which this version cannot start: as when the
  // store cannot be had, the drawing is made in 8 bits and parameter 4 is cleared.
  if (saturate_to_int32(d.params[3]) != 0) d.params[3] = 0;
  return 1;
}

// Returns -1 below 4 colours, 1 when stopped and 0 when finished. The built-in palette fills 256
// entries and gives way to one loaded from a map.
int draw_plasma_image(const ImageCalc& ic, PixelWorker& wk) {
  ScanState& ss = wk.scan;
  if (ic.state.num_colors < 4) return -1;
  if (ic.state.num_colors == 256 && !palette_from_map()) ss.screen->load_palette(plasma_palette());
  Plasma plasma(ic, ss);
  return plasma.draw();
}

}  // namespace kal
