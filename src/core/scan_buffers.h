// The working buffers of the scans: rows being filled or guessed, the guessing scan's block
// maps. They belong to one calculation (its scan record), never to the program.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

namespace kal {

// The widest and tallest image the scans keep coordinate tables for (the work list holds 16-bit
// columns and rows); larger images compute their coordinates per pixel and are scanned in one
// pass. The row buffers are sized for the image by the driver.
inline constexpr int MAX_ROW_PIXELS = 32767;

inline constexpr int GUESS_MAP_ROWS = 7;
inline constexpr int GUESS_MAP_COLS = 202;

// The state of the guessing scan of one region: the busy-block map of the first pass (array 1)
// and the one the later passes read (array 0), and the two half-block rows of the block row
// drawn.
struct GuessState {
  int max_block = 4;
  int half_block = 2;
  bool guess_plot = false;
  bool below_edge = false;
  bool right_edge = false;
  uint16_t block_map[2][GUESS_MAP_ROWS][GUESS_MAP_COLS] = {};
  std::array<std::vector<uint8_t>, 2> row_buffer;
  // The rows a block row may change, as they were before it: an interrupted block row is put
  // back as it was, so that doing it again gives what doing it once gives.
  std::vector<uint8_t> saved_rows;
  // The image and region the maps belong to, so that a region interrupted and resumed in the
  // same run keeps them and ends exactly as an uninterrupted one. Without them (another region
  // ran in between, or the image came from a file) every block counts as busy.
  uint32_t map_serial = 0;
  int map_region[4] = {-1, -1, -1, -1};
  bool map_valid[2] = {false, false};
};

struct ScanBuffers {
  // Gives every row buffer room for a row of `width` pixels.
  void size_rows(int width) {
    const size_t n = static_cast<size_t>(width > 0 ? width : 1);
    for (auto& row : guess.row_buffer) row.resize(n);
    fill_row.resize(n);
    block_row.resize(n);
  }

  GuessState guess;
  // Tesseral: whether the plot operation must draw boxes pixel by pixel, and the box row.
  bool tesseral_guess_plot = false;
  std::vector<uint8_t> fill_row;
  // Diffusion: the row of a block drawn in the early rounds.
  std::vector<uint8_t> block_row;
};

}  // namespace kal
