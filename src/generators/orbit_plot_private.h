// Pieces the orbit plotters share: the orbit-save file, the plot operation they draw with,
// lines, the point limit and the colour rules.
#pragma once
#include <cstdint>
#include <cstdio>

namespace kal {

struct ImageCalc;
struct ScanState;

namespace attractor {

// "orbits.raw" while a plotter runs: a header line, then one line per point; closed on every
// ending. A file that cannot be created is left out quietly.
class OrbitSaveFile {
 public:
  explicit OrbitSaveFile(bool wanted);
  ~OrbitSaveFile();
  OrbitSaveFile(const OrbitSaveFile&) = delete;
  OrbitSaveFile& operator=(const OrbitSaveFile&) = delete;
  bool is_open() const { return file_ != nullptr; }
  void write(double x, double y, double z);

 private:
  std::FILE* file_ = nullptr;
};

// The plot operation of a plotter: the calculation's own, or the hit counter (the pixel's
// colour plus one, saturating below the colour count; the colour passed is ignored).
struct PlotTarget {
  const ImageCalc& ic;
  ScanState& ss;
  int colors;
  bool hit_counter;
  void plot(int x, int y, int color) const;
};

// Both end points included, walked along the longer axis from its smaller end.
void draw_line(const PlotTarget& target, int x1, int y1, int x2, int y2, int color);

// A screen coordinate from a mapped value, truncated; no number maps far off the image.
int screen_position(double v);
// The orbit has left the image for good.
bool far_off(int col, int row);

// The number of points after which an orbit plotter stops.
int32_t point_limit(const ImageCalc& ic);
// The first colour (inside when it is a colour of the mode, else 1) and the next one.
int start_color(const ImageCalc& ic);
int next_color(int color, int colors);

}  // namespace attractor
}  // namespace kal
