// Diffusion: the pixels of the region are computed in a scattered order, tile by tile, so
// that the whole region shows at once and sharpens evenly; early pixels may be drawn as blocks.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/image_calc.h"
#include "core/image_description.h"
#include "core/image_state.h"
#include "core/pixel_worker.h"
#include "engine/calc.h"
#include "engine/scans.h"
#include "types/escape_time.h"
#include "video/display.h"

namespace kal {

namespace {

// The digit tables: the even bits of a byte give the column digit, and the odd bits added to it
// (mod 16) the row digit, so consecutive counter values jump across the tile.
struct DigitTables {
  std::array<uint8_t, 256> x{}, y{};
  constexpr DigitTables() {
    for (int b = 0; b < 256; ++b) {
      auto bit = [b](int k) { return (b >> k) & 1; };
      int even = bit(0) << 3 | bit(2) << 2 | bit(4) << 1 | bit(6);
      int odd = bit(1) << 3 | bit(3) << 2 | bit(5) << 1 | bit(7);
      x[static_cast<size_t>(b)] = static_cast<uint8_t>(even);
      y[static_cast<size_t>(b)] = static_cast<uint8_t>((even + odd) % 16);
    }
  }
};
constexpr DigitTables DIGITS;

struct Offset {
  int u, v;
};

Offset offset_of(uint32_t n, int shift) {
  const size_t b0 = n & 255, b1 = (n >> 8) & 255, b2 = (n >> 16) & 255;
  int u = ((DIGITS.x[b0] * 16 + DIGITS.x[b1]) * 16 + DIGITS.x[b2]) >> shift;
  int v = ((DIGITS.y[b0] * 16 + DIGITS.y[b1]) * 16 + DIGITS.y[b2]) >> shift;
  return {u, v};
}

// Every pixel starts its periodicity check afresh: its colour depends on its position only.
void start_pixel(PixelWorker& wk, int x, int y) {
  wk.pixel.col = x;
  wk.pixel.row = y;
  wk.pixel.periodicity_reset = true;
}

// Computes the pixel at (x, y) (or draws the colour computed ahead for it) and, in the early
// rounds, draws it as a block of side `side`.
bool diffuse_pixel(const ImageCalc& ic, PixelWorker& wk, int x, int y, int side) {
  ScanState& ss = wk.scan;
  ++wk.pixels_computed;
  int color = take_ahead(ss, x, y);
  if (color >= 0) {
    ss.plot_pixel(ic, ss, x, y, color);
  } else {
    start_pixel(wk, x, y);
    color = ic.hooks.pixel_routine(ic, wk);
    if (color == -1) return false;
  }
  if (side > 1) {
    const int last_col = std::min(x + side - 1, ss.ix_stop);
    const int last_row = std::min(y + side - 1, ss.iy_stop);
    std::fill(ss.buffers.block_row.begin(), ss.buffers.block_row.begin() + (last_col - x + 1),
              static_cast<uint8_t>(color));
    for (int r = y; r <= last_row; ++r)
      write_row_sym(ic, ss, r, x, last_col, ss.buffers.block_row.data());
  }
  return true;
}

// The tiles of a region and the order of its rounds.
struct Tiling {
  int bits, s, nx, ny, x_rem, y_rem, shift;
  uint32_t limit;
};

// Visits the pixels of round n in the scan's order until `visit` returns false; false then.
template <typename Visit>
bool for_round(const ScanState& ss, const Tiling& t, uint32_t n, Visit visit) {
  const Offset o = offset_of(n, t.shift);
  for (int i = 0; i < t.nx; ++i) {
    const int x = ss.ix_start + i * t.s + o.u;
    for (int j = 0; j < t.ny; ++j)
      if (!visit(x, ss.iy_start + j * t.s + o.v)) return false;
    if (o.v < t.y_rem && !visit(x, ss.iy_start + t.ny * t.s + o.v)) return false;
  }
  if (o.u < t.x_rem) {
    const int x = ss.ix_start + t.nx * t.s + o.u;
    for (int j = 0; j < t.ny; ++j)
      if (!visit(x, ss.iy_start + j * t.s + o.v)) return false;
    if (o.v < t.y_rem && !visit(x, ss.iy_start + t.ny * t.s + o.v)) return false;
  }
  return true;
}

// Rounds computed ahead at a time on several threads, as a share of all rounds: the image
// sharpens in this many steps.
constexpr uint32_t AHEAD_STEPS = 32;
// Each step of rounds is cut into this many pieces of work, whatever the number of threads.
constexpr uint32_t PIECES_PER_STEP = 64;

}  // namespace

int diffusion_scan(const ImageCalc& ic, PixelWorker& wk) {
  ScanState& ss = wk.scan;
  ss.scan_kind = SCAN_DIFFUSION;
  const int w = ss.ix_stop - ss.ix_start + 1, h = ss.iy_stop - ss.iy_start + 1;
  const int bits = 2 * static_cast<int>(std::min(std::log(h), std::log(w)) / std::log(2.0));
  const uint32_t limit = uint32_t{1} << bits;
  const int s = 1 << (bits / 2);
  const int nx = w / s, ny = h / s;
  const int x_rem = w - nx * s, y_rem = h - ny * s;
  const int shift = 12 - bits / 2;

  uint32_t counter = 0;
  if (!(ss.yy_begin == ss.iy_start && ss.work_pass == 0))
    counter = static_cast<uint32_t>(static_cast<uint16_t>(ss.yy_begin)) << 16 |
              static_cast<uint16_t>(ss.work_pass);

  const Tiling tiling{bits, s, nx, ny, x_rem, y_rem, shift, limit};
  // The rounds are computed ahead on the helper threads; without them, for the fast routine's
  // lanes, on the calling thread alone.
  ThreadPool* pool = scan_pool(ic, ss);
  std::optional<ThreadPool> calling_thread_only;
  if (pool == nullptr && lanes_in_use(ic)) pool = &calling_thread_only.emplace(1);
  std::optional<AheadCells> cells;
  if (pool != nullptr) cells.emplace(ss);
  const uint32_t step = std::max<uint32_t>(limit / AHEAD_STEPS, 1);
  // The job computing the rounds first..first + rounds - 1 in `pieces` pieces.
  auto rounds_job = [&ic, &ss, tiling](uint32_t first, uint32_t rounds, int pieces) -> PieceJob {
    return [&ic, &ss, tiling, first, rounds, pieces](int piece, PixelWorker& w) {
      const uint32_t from = first + rounds * static_cast<uint32_t>(piece) / pieces;
      const uint32_t to = first + rounds * static_cast<uint32_t>(piece + 1) / pieces;
      std::vector<int> cols, rows;
      for (uint32_t k = from; k < to; ++k)
        for_round(ss, tiling, k, [&](int x, int y) {
          cols.push_back(x), rows.push_back(y);
          return true;
        });
      return compute_ahead_points(ic, w, start_pixel, cols.data(), rows.data(),
                                  static_cast<int>(cols.size()));
    };
  };
  // The step of rounds being computed ahead: from ahead_from to ahead_to.
  std::optional<PieceRun> ahead;
  uint32_t ahead_from = counter, ahead_to = counter;
  int ahead_pieces = 0;
  auto start_step = [&](uint32_t first) {
    ahead_from = first;
    ahead_to = std::min(limit, first + step);
    const uint32_t rounds = ahead_to - first;
    ahead_pieces = static_cast<int>(std::min(rounds, PIECES_PER_STEP));
    ahead.emplace(*pool, wk, ahead_pieces, rounds_job(first, rounds, ahead_pieces), plot_nothing);
  };
  if (pool != nullptr && counter < limit) start_step(counter);

  for (uint32_t n = counter; n < limit; ++n) {
    if (pool != nullptr && n == ahead_from) {
      // The step is drawn once its rounds are computed, while the helpers compute the next one.
      bool stopped = false;
      for (int i = 0; i < ahead_pieces && !stopped; ++i) stopped = poll_stop(ss) || !ahead->wait(i);
      if (stopped) {
        add_work_item(ss, ss.xx_start, ss.xx_stop, ss.xx_start, ss.yy_start, ss.yy_stop,
                      static_cast<int16_t>(n >> 16), static_cast<int16_t>(n & 0xFFFF), ss.work_sym);
        return -1;
      }
      ahead->finish(false);
      const uint32_t drawn_to = ahead_to;
      if (drawn_to < limit) start_step(drawn_to);
      ahead_from = drawn_to;
    }
    int side = 1;
    if (ic.desc.fill_color != 0 && n < limit / 2) {
      int level = static_cast<int>(std::floor(std::log2(n + 0.5)));
      side = 1 << std::max((bits - level - 1) / 2, 0);
    }
    const bool done =
        for_round(ss, tiling, n, [&](int x, int y) { return diffuse_pixel(ic, wk, x, y, side); });
    if (!done) {
      // The interrupted round is done again on resume.
      add_work_item(ss, ss.xx_start, ss.xx_stop, ss.xx_start, ss.yy_start, ss.yy_stop,
                    static_cast<int16_t>(n >> 16), static_cast<int16_t>(n & 0xFFFF), ss.work_sym);
      return -1;
    }
  }
  return 0;
}

}  // namespace kal
