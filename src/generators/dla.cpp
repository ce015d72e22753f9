// Diffusion-limited aggregation: particles released one at a time wander by unit steps and
// freeze where they first touch the cluster, grown from a central seed, onto the bottom row,
// or inward from the walls of a square cavity. The cluster is the image itself.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "core/image_calc.h"
#include "core/keyboard.h"
#include "core/messages.h"
#include "core/pixel_worker.h"
#include "generators/generators_private.h"
#include "video/display.h"

namespace kal {

namespace {

// Grows a cluster from randomly walking particles until its release bounds meet the image edge or,
// in a cavity, until it comes near the centre. The setup advances the random seed; the drawing
// then builds one object that draws the starting pixels or restores saved bounds, and loops over
// release, walk and freeze. A non-zero pixel counts as cluster, so the screen itself is the shared
// state and a resume needs just the release bounds. These widen, rise or shrink as particles
// freeze, which keeps new particles starting close to the cluster.
constexpr int RESUME_VERSION = 1;
constexpr size_t RESUME_SIZE = 20;

enum Mode { CENTRAL = 0, FALLING = 1, CAVITY = 2 };

class Aggregation {
 public:
  Aggregation(const ImageCalc& ic, ScanState& ss) : ic_(ic), ss_(ss), screen_(*ss.screen) {
    const ImageDescription& d = ic.desc;
    x_dots_ = ic.state.x_dots, y_dots_ = ic.state.y_dots;
    // Random colours are taken modulo colours_ - 1, so two is the least that avoids a division by
    // zero.
    colours_ = std::max(ic.state.num_colors, 2);
    border_ = saturate_to_int16(d.params[0]);
    if (border_ <= 0) border_ = 10;
    // A border wider than the image only makes the first particle wander for ages.
    border_ = static_cast<int16_t>(std::min<int>(border_, std::max(x_dots_, y_dots_)));
    const int16_t mode = saturate_to_int16(d.params[1]);
    mode_ = mode >= 0 && mode <= 2 ? static_cast<Mode>(mode) : CENTRAL;
    colour_rate_ = saturate_to_int16(d.params[2]);
    colour_count_ = colour_rate_;
  }

  int draw() {
    // Undoes the increment made by the setup: an ungiven seed of 7 becomes 8 there, and the
    // picture is still drawn from 7.
    random_.seed(drawing_seed(ic_));
    const int cx = x_dots_ / 2, cy = y_dots_ / 2;
    if (mode_ == CENTRAL || mode_ == FALLING) {
      x_high_ = clamp16(cx + border_), x_low_ = clamp16(cx - border_);
      y_high_ = clamp16(cy + border_),
      y_low_ = clamp16(mode_ == FALLING ? y_dots_ - border_ : cy - border_);
    } else {
      // Halved in release(), so it acts as a diameter: 320 x 200 with a border of 10 gives 190, a
      // start 95 pixels from the centre.
      release_radius_ = static_cast<float>(std::min(x_dots_, y_dots_) - border_);
    }
    // A valid resume skips the seed, since the cluster is still in the image. The sizes and order
    // read here must match those written by save_and_stop().
    if (ss_.resuming && open_resume_data(ss_) == RESUME_VERSION) {
      if (mode_ == CAVITY)
        read_resume_data(ss_, {{2, &x_high_}, {2, &x_low_}, {2, &y_high_}, {4, &release_radius_}});
      else
        read_resume_data(ss_, {{2, &x_high_}, {2, &x_low_}, {2, &y_high_}, {2, &y_low_}});
      close_resume_data(ss_);
      // A value that is not finite could not be converted to a pixel coordinate in release().
      if (!std::isfinite(release_radius_)) release_radius_ = 0;
    } else {
      draw_seed(cx, cy);
    }
    for (;;) {
      int x = 0, y = 0;
      release(x, y);
      // Negative is a key press, 0 a contact to freeze, and 1 a lost particle, which is dropped by
      // going round the loop again.
      const int walked = walk(x, y, cx, cy);
      if (walked < 0) return save_and_stop();
      if (walked == 0 && freeze(x, y, cx, cy)) return 0;
    }
  }

 private:
  // The bounds are kept in 16 bits because the resume block stores two bytes for each.
  static int16_t clamp16(int v) { return static_cast<int16_t>(std::clamp(v, -32768, 32767)); }

  void set(int x, int y, int colour) { screen_.write_pixel(x, y, colour); }

  void draw_seed(int cx, int cy) {
    switch (mode_) {
      case CENTRAL:
        set(cx, cy, 1);
        break;
      case FALLING:
        for (int x = 0; x < x_dots_; ++x) set(x, y_dots_ - 1, 1);
        break;
      case CAVITY:
        // In a wide image the square spans the full height and is centred across: 320 x 200 puts
        // the side walls at columns 60 and 260.
        if (y_dots_ < x_dots_) {
          for (int k = 0; k < y_dots_; ++k) {
            set(cx - cy, k, 1), set(cx + cy, k, 1);
            set(cx - cy + k, 0, 1), set(cx - cy + k, y_dots_ - 1, 1);
          }
        } else {
          for (int k = 0; k < x_dots_; ++k) {
            set(0, cy - cx + k, 1), set(x_dots_ - 1, cy - cx + k, 1);
            set(k, cy - cx, 1), set(k, cy + cx, 1);
          }
        }
        break;
    }
  }

  double angle() { return random_.draw() * 2 * std::numbers::pi / 32767; }

  void release(int& x, int& y) {
    switch (mode_) {
      case CENTRAL: {
        const double t = angle();
        // The difference of the bounds is a diameter and x_dots_ twice the centre, so one shift
        // halves both. With bounds 150 and 170 in 320 columns, angle 0 gives (20 + 320) >> 1 =
        // 170, just on the bound.
        x = static_cast<int>((x_high_ - x_low_) * std::cos(t) + x_dots_) >> 1;
        y = static_cast<int>((y_high_ - y_low_) * std::sin(t) + y_dots_) >> 1;
        break;
      }
      case FALLING: {
        y = y_low_;
        // The columns lie in a strip around the middle: bounds 150 and 170 in 320 columns give 150
        // to 169. The minimum of 1 protects the modulo.
        const int span = std::max(x_high_ - x_low_, 1);
        x = random_.draw() % span + (x_low_ - x_high_ + x_dots_) / 2;
        break;
      }
      case CAVITY: {
        const double t = angle();
        x = static_cast<int>(release_radius_ * std::cos(t) + x_dots_) >> 1;
        y = static_cast<int>(release_radius_ * std::sin(t) + y_dots_) >> 1;
        break;
      }
    }
  }

  // Looks at the eight neighbours but not at the particle's own pixel, so a dot shown for the
  // moving particle is not taken for cluster.
  bool touches(int x, int y) const {
    static constexpr int dx[8] = {1, 1, 1, 0, 0, -1, -1, -1};
    static constexpr int dy[8] = {1, 0, -1, 1, -1, 1, 0, -1};
    for (int i = 0; i < 8; ++i)
      if (screen_.read_pixel(x + dx[i], y + dy[i]) != 0) return true;
    return false;
  }

  // Walks the particle until it touches the cluster (0); -1 when a key stopped it, 1 when it
  // was lost far outside the image.
  int walk(int& x, int& y, int cx, int cy) {
    const int reach = x_dots_ + y_dots_ + 2 * border_;
    long steps = 0;
    for (;;) {
      if (touches(x, y)) return 0;
      const bool show = ss_.orbit_display;
      // The old dot is erased before the move, so a particle that is stopped or given up below
      // leaves no mark behind.
      if (show) set(x, y, 0);
      switch (mode_) {
        case CENTRAL:
          // Stepping inward first means the random step can at most return to the bound, never
          // cross it.
          if (x == x_high_)
            --x;
          else if (x == x_low_)
            ++x;
          if (y == y_high_)
            --y;
          else if (y == y_low_)
            ++y;
          break;
        case FALLING:
          if (x >= x_dots_ - 1)
            --x;
          else if (x <= 1)
            ++x;
          // Pushes the particle back below the release row. No lower limit is needed, as the
          // seeded bottom row catches it.
          if (y < y_low_) ++y;
          break;
        case CAVITY:
          break;
      }
      x += random_.draw() % 3 - 1;
      y += random_.draw() % 3 - 1;
      // Polling for a key and testing the distance on one step in 128 keeps the walk itself cheap.
      if ((++steps & 127) == 0) {
        if (poll_stop(ss_)) return -1;
        // Only a cavity particle released outside its walls can wander off; one that has
        // gone this far is given up and another released.
        if (std::abs(x - cx) > reach || std::abs(y - cy) > reach) return 1;
      }
      if (ss_.orbit_display) set(x, y, random_.draw() % (colours_ - 1) + 1);
    }
  }

  // Freezes the particle; true when the image is complete.
  bool freeze(int x, int y, int cx, int cy) {
    int colour;
    if (colour_rate_ != 0) {
      colour = cluster_colour_;
    } else {
      colour = random_.draw() % (colours_ - 1) + 1;
    }
    set(x, y, colour);
    // With a rate of 3, particles one to three get colour 1 and the next three colour 2. After the
    // last colour the count returns to 1, because 0 is background and would not stop later
    // particles.
    if (colour_rate_ != 0 && --colour_count_ == 0) {
      cluster_colour_ = (cluster_colour_ + 1) % colours_;
      if (cluster_colour_ == 0) cluster_colour_ = 1;
      colour_count_ = colour_rate_;
    }
    switch (mode_) {
      case CENTRAL:
        // Contact extends the cluster by at most one pixel, so widening the box by one keeps the
        // border's distance. With centre 160 and border 10, a particle at 161 gives 171 > 170, and
        // the box becomes 149 to 171.
        if (x + border_ > x_high_ || x - border_ < x_low_ || y - border_ < y_low_ ||
            y + border_ > y_high_) {
          x_low_ = clamp16(x_low_ - 1), y_low_ = clamp16(y_low_ - 1);
          x_high_ = clamp16(x_high_ + 1), y_high_ = clamp16(y_high_ + 1);
        }
        return y_low_ <= 0 || x_low_ <= 0;
      case FALLING:
        // The release row rises by one when a particle freezes fewer than border_ rows below it.
        if (y - border_ < y_low_) y_low_ = clamp16(y_low_ - 1);
        return y_low_ <= 0;
      case CAVITY: {
        const double d2 = double(x - cx) * (x - cx) + double(y - cy) * (y - cy);
        if (d2 <= double(border_) * border_) return true;
        // Shrinks the release circle to stay inside the growth: a particle frozen 50 from the
        // centre with border 10 brings the value to 60, a start at distance 30. The floor ends the
        // loop if the difference is negative, where subtracting makes the square larger.
        while (release_radius_ > -1e6f &&
               double(release_radius_ - border_) * (release_radius_ - border_) > d2)
          release_radius_ -= 1;
        return false;
      }
    }
    return true;
  }

  int save_and_stop() {
    // The bounds are written only if the block could be reserved; the drawing reports an
    // interruption either way.
    if (reserve_resume_block(ss_, RESUME_SIZE, RESUME_VERSION) == 0) {
      if (mode_ == CAVITY)
        append_resume_data(ss_,
                           {{2, &x_high_}, {2, &x_low_}, {2, &y_high_}, {4, &release_radius_}});
      else
        append_resume_data(ss_, {{2, &x_high_}, {2, &x_low_}, {2, &y_high_}, {2, &y_low_}});
    }
    return 1;
  }

  const ImageCalc& ic_;
  ScanState& ss_;
  DisplayDriver& screen_;
  RandomGenerator random_;
  int x_dots_ = 0, y_dots_ = 0, colours_ = 256;
  int16_t border_ = 10;
  Mode mode_ = CENTRAL;
  int16_t colour_rate_ = 0, colour_count_ = 0;
  int cluster_colour_ = 1;
  int16_t x_high_ = 0, x_low_ = 0, y_high_ = 0, y_low_ = 0;
  float release_radius_ = 0;
};

}  // namespace

int diffusion_setup(ImageCalc& ic) {
  if (is_disk_video_active())
    stop_message(0,
                 "This type may be slow using a real-disk based 'video' mode, but may not \nbe "
                 "too bad if you have enough expanded or extended memory. Press <Esc> to \nabort "
                 "if it appears that your disk drive is working too hard.");
  // Gives the next picture a different seed unless the user fixed one; the cast wraps 32767 to
  // -32768.
  if (!ic.desc.rseed_given) ic.desc.rseed = static_cast<int16_t>(ic.desc.rseed + 1);
  return 1;
}

int draw_diffusion_image(const ImageCalc& ic, PixelWorker& wk) {
  Aggregation a(ic, wk.scan);
  return a.draw();
}

}  // namespace kal
