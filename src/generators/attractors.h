// The orbit plotters and the attractor types: the set-ups that fill the orbit constants, the
// steps of every attractor map in floating and fixed point, the plotters that draw a whole
// image from one orbit (or one orbit per grid point), the inverse-Julia plotter with its point
// list, and the mapping from the plane to the screen.
//
// Every orbit is one sequence of points, so each plotter runs on the one worker the driver
// hands it; the point list, the orbit-save file and the 3-D view are its own locals.
#pragma once
#include <cstdint>

#include "memory/byte_store.h"

namespace kal {

struct ImageCalc;
struct PixelWorker;
struct ImageDescription;
struct TypeTable;

// Puts the set-ups, steps and plotters of the attractor rows into the table.
void install_attractor_hooks(TypeTable& table);

// column = a x + b y + e, row = c x + d y + f: the inverse of the image's corner mapping.
struct ScreenMapping {
  double a = 0, b = 0, e = 0, c = 0, d = 0, f = 0;
};
// Fills the mapping from the corners of the description for an image of x_dots by y_dots:
// 0, or -1 when the corners enclose no area (the mapping is left all zeros).
int make_screen_mapping(const ImageDescription& desc, int x_dots, int y_dots,
                        ScreenMapping& mapping);

// The text file of orbit points that `orbitsave` asks for.
inline constexpr const char* ORBIT_SAVE_FILE = "orbits.raw";

namespace attractor {

// Set-ups: the floating-point and fixed-point rows, and the grid types. Return 1.
int orbit_setup(ImageCalc& ic);
int orbit_setup_fixed(ImageCalc& ic);
int dynamic_setup(ImageCalc& ic);

// Pixel routines that draw the whole image: 0 when the orbit ended by itself, -1 when stopped
// (plot_dynamic returns -1 in both cases).
int plot_orbit_2d(const ImageCalc& ic, PixelWorker& wk);
int plot_orbit_2d_fixed(const ImageCalc& ic, PixelWorker& wk);
int plot_orbit_3d(const ImageCalc& ic, PixelWorker& wk);
int plot_orbit_3d_fixed(const ImageCalc& ic, PixelWorker& wk);
int plot_dynamic(const ImageCalc& ic, PixelWorker& wk);
int plot_inverse_julia(const ImageCalc& ic, PixelWorker& wk);

// The maps, on the worker's orbit point (wk.attractor): 0 go on, 1 the orbit ends.
int lorenz_step(const ImageCalc& ic, PixelWorker& wk);
int lorenz_step_fixed(const ImageCalc& ic, PixelWorker& wk);
int rossler_step(const ImageCalc& ic, PixelWorker& wk);
int rossler_step_fixed(const ImageCalc& ic, PixelWorker& wk);
int henon_step(const ImageCalc& ic, PixelWorker& wk);
int henon_step_fixed(const ImageCalc& ic, PixelWorker& wk);
int pickover_step(const ImageCalc& ic, PixelWorker& wk);
int gingerbread_step(const ImageCalc& ic, PixelWorker& wk);
int kamtorus_step(const ImageCalc& ic, PixelWorker& wk);
int kamtorus_step_fixed(const ImageCalc& ic, PixelWorker& wk);
int hopalong_step(const ImageCalc& ic, PixelWorker& wk);
int chip_step(const ImageCalc& ic, PixelWorker& wk);
int quadruptwo_step(const ImageCalc& ic, PixelWorker& wk);
int threeply_step(const ImageCalc& ic, PixelWorker& wk);
int martin_step(const ImageCalc& ic, PixelWorker& wk);
int lorenz3d1_step(const ImageCalc& ic, PixelWorker& wk);
int lorenz3d3_step(const ImageCalc& ic, PixelWorker& wk);
int lorenz3d4_step(const ImageCalc& ic, PixelWorker& wk);
int icons_step(const ImageCalc& ic, PixelWorker& wk);
int latoocarfian_step(const ImageCalc& ic, PixelWorker& wk);
int mandelcloud_step(const ImageCalc& ic, PixelWorker& wk);
int dynamic_step(const ImageCalc& ic, PixelWorker& wk);
// The inverse-Julia step works on the plotter's point list: 1 go on, -1 nothing left to do.
class PointList;
int inverse_julia_step(const ImageCalc& ic, PixelWorker& wk, PointList& list);

// The inverse-Julia plotter's circular list of pending points: 8-byte entries (x then y as
// 32-bit words: floats in floating point, fixed-point values in fixed point) held in a byte
// store.
class PointList {
 public:
  struct Entry {
    uint32_t x = 0, y = 0;
  };
  // 1 started (halving the size while room lacks and it stays above 1024), 0 refused: sizes
  // of 1024 or less, or no room at all.
  int list_init(int32_t size, size_t memory_limit = ByteStore::DEFAULT_LIMIT);
  void list_free();
  bool list_empty() const { return front_ == back_; }
  bool list_full() const { return (front_ + 1) % size_ == back_; }
  bool list_almost_full() const { return (front_ + 2) % size_ == back_; }
  // 1 pushed, 0 full (the point is dropped). Enqueueing is the same operation.
  int list_push(Entry e);
  Entry list_pop();      // the newest entry; (0, 0) when empty
  Entry list_dequeue();  // the oldest entry; (0, 0) when empty
  int32_t size() const { return size_; }
  int32_t count() const { return count_; }
  int32_t peak() const { return peak_; }

 private:
  Entry read(int32_t k) const;
  ByteStore store_{0};
  int32_t size_ = 1, front_ = 0, back_ = 0, count_ = 0, peak_ = 0;
};

}  // namespace attractor
}  // namespace kal
