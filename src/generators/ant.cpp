// The ant automaton: up to 256 ants walk over the image, each turning by the colour it stands
// on, recolouring that pixel and stepping on.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/image_calc.h"
#include "core/keyboard.h"
#include "core/pixel_worker.h"
#include "generators/dynamics.h"
#include "generators/library_random.h"
#include "platform/clock.h"
#include "platform/key_codes.h"
#include "types/fractal_types.h"
#include "types/type_access.h"
#include "video/display.h"

namespace kal {

namespace {

// Walks a set of ants over an image whose pixels are their shared memory: the colour under an ant
// decides its turn, and the colour it writes back steers whichever ant comes there later. draw_ant
// turns the image parameters into a rule, a seed, an ant count and a rule type, gathers them in a
// Walk and hands it to one of two walkers. Both work in rounds of 100 sweeps, look at the keyboard
// before each round and move the ants from last to first within a sweep. One random generator
// serves all draws, so their order is part of what a seed reproduces.
constexpr int MAX_ANTS = 256;
constexpr int SWEEPS_PER_ROUND = 100;
constexpr int MARKER_COLOUR = 15;
constexpr int RULE_BITS = 16;

// The order is clockwise, so adding 1 to a direction turns right and subtracting 1 turns left;
// both walkers rely on this.
enum Direction { DOWN = 0, LEFT = 1, UP = 2, RIGHT = 3 };

struct Ant {
  int x = 0, y = 0, direction = 0;
};

// The position after one step in each direction: a column and a row table per direction,
// wrapping from the last to the first and back.
struct MoveTables {
  std::vector<int> col[4], row[4];
  // Each table starts as the identity, so a vertical move keeps its column and a horizontal one
  // its row. With a width of 640, col[RIGHT][639] is 0 and col[LEFT][0] is 639.
  MoveTables(int width, int height) {
    for (int d = 0; d < 4; ++d) {
      col[d].resize(static_cast<size_t>(width));
      row[d].resize(static_cast<size_t>(height));
      for (int x = 0; x < width; ++x) col[d][static_cast<size_t>(x)] = x;
      for (int y = 0; y < height; ++y) row[d][static_cast<size_t>(y)] = y;
    }
    for (int y = 0; y < height; ++y) {
      row[DOWN][static_cast<size_t>(y)] = y + 1 < height ? y + 1 : 0;
      row[UP][static_cast<size_t>(y)] = y > 0 ? y - 1 : height - 1;
    }
    for (int x = 0; x < width; ++x) {
      col[RIGHT][static_cast<size_t>(x)] = x + 1 < width ? x + 1 : 0;
      col[LEFT][static_cast<size_t>(x)] = x > 0 ? x - 1 : width - 1;
    }
  }
};

// draw_ant fills this by a brace list, so the order of the fields must match that list. The
// generator is a reference: the walkers continue the sequence draw_ant began.
struct Walk {
  const ImageCalc& ic;
  ScanState& ss;
  DisplayDriver& screen;
  MoveTables moves;
  LibraryRandom& random;
  std::vector<Ant> ants;
  bool wrap;
  int delay;
  bool single_step;

  int width() const { return ic.state.x_dots; }
  int height() const { return ic.state.y_dots; }

  void plot(const Ant& a, int colour) { ss.plot_pixel(ic, ss, a.x, a.y, colour); }
  // Shows the ant in the marker colour for the length of the delay. The caller must have read the
  // pixel before and must plot it afterwards, or the marker stays in the image.
  void pause(const Ant& a) {
    if (delay <= 0 || single_step) return;
    plot(a, MARKER_COLOUR);
    sleep_ms(delay);
  }

  // Turns the ant and steps; false when the step would leave an image without wrapping.
  bool turn_and_move(Ant& a, int turn) {
    // The second remainder handles a negative sum: DOWN (0) with turn -1 gives -1, then 3, which
    // is RIGHT.
    a.direction = ((a.direction + turn) % 4 + 4) % 4;
    if (!wrap) {
      const bool leaves = (a.direction == DOWN && a.y == height() - 1) ||
                          (a.direction == LEFT && a.x == 0) || (a.direction == UP && a.y == 0) ||
                          (a.direction == RIGHT && a.x == width() - 1);
      // The ant keeps its position but already has its new direction. Both walkers end the whole
      // run here, not just this ant.
      if (leaves) return false;
    }
    a.x = moves.col[a.direction][static_cast<size_t>(a.x)];
    a.y = moves.row[a.direction][static_cast<size_t>(a.y)];
    return true;
  }

  void place_randomly(Ant& a) {
    // The shift by 15 scales a draw from 0 to 32767 down to 0 up to width - 1: with a width of
    // 640, a draw of 16384 gives column 320.
    a.x = (random.next() * width()) >> 15;
    a.y = (random.next() * height()) >> 15;
    a.direction = (random.next() * 4) >> 15;
  }

  void show_delay() {
    char text[32];
    std::snprintf(text, sizeof text, "Delay %4d", delay);
    std::string m = text;
    // Pads to 15 characters, so the message keeps one length for delays of up to nine digits.
    m.resize(std::max<size_t>(m.size(), 15), ' ');
    screen.show_message(m);
  }

  // Up, Down, Left, Right and their Ctrl forms change the delay until another key.
  void adjust_delay(int key) {
    for (;;) {
      switch (key) {
        case KEY_UP:
        case KEY_RIGHT:
          delay += 10;
          break;
        case KEY_DOWN:
        case KEY_LEFT:
          delay -= 10;
          break;
        case KEY_CTRL_RIGHT:
        case KEY_CTRL_UP:
          delay += 100;
          break;
        case KEY_CTRL_LEFT:
        case KEY_CTRL_DOWN:
          delay -= 100;
          break;
        default:
          screen.show_message("");
          return;
      }
      // A delay of 5 lowered by 10 stops at 0, which turns the pause off.
      if (delay < 0) delay = 0;
      show_delay();
      key = wait_for_key();
    }
  }

  static bool is_delay_key(int key) {
    return key == KEY_UP || key == KEY_DOWN || key == KEY_LEFT || key == KEY_RIGHT ||
           key == KEY_CTRL_UP || key == KEY_CTRL_DOWN || key == KEY_CTRL_LEFT ||
           key == KEY_CTRL_RIGHT;
  }

  // Once per round: space toggles single steps, the arrows adjust the delay, any other key
  // ends the run and is left for the main loop. False when the run ends.
  bool handle_keys() {
    int key = 0;
    if (single_step) {
      key = wait_for_key();
      if (key == 0) return false;
    } else {
      // Without single steps the walk does not wait: it goes on at once unless poll_stop reports
      // something.
      if (!poll_stop(ss)) return true;
      key = key_waiting();
      // The key has only been looked at so far, so returning here leaves it in place; take_key
      // removes just the keys handled below.
      if (key != KEY_SPACE && !is_delay_key(key)) return false;
      take_key();
    }
    if (key == KEY_SPACE) {
      single_step = !single_step;
    } else if (is_delay_key(key)) {
      adjust_delay(key);
    } else {
      // Single stepping has already taken the key, so it is put back and the stop flag raised by
      // hand.
      push_key_back(key);
      ss.stop.set();
      return false;
    }
    // A handled key must not end the scan, so the stop flag is cleared before the walk goes on.
    ss.stop.clear();
    return true;
  }
};

// Type 1: a turn and the next colour for every colour.
void walk_by_rule_string(Walk& w, const std::vector<int>& rule, int32_t steps) {
  // The rule repeats over the 256 colours: with 110, colours 0 and 1 turn right, colour 2 left,
  // colour 3 right again. Without a rule, each colour draws its turn before the ants are placed.
  int turn[256];
  for (int k = 0; k < 256; ++k) {
    if (!rule.empty())
      turn[k] = rule[static_cast<size_t>(k) % rule.size()] != 0 ? 1 : -1;
    else
      turn[k] = ((w.random.next() * 2) >> 15) != 0 ? 1 : -1;
  }
  for (Ant& a : w.ants) {
    if (rule.empty()) {
      w.place_randomly(a);
    } else {
      a = Ant{w.width() / 2, w.height() / 2, LEFT};
    }
  }
  // Whole rounds only: 250 steps give 2 rounds or 200 sweeps, and fewer than 100 give none.
  for (int32_t round = 0; round < steps / 100; ++round) {
    if (!w.handle_keys()) return;
    for (int sweep = 0; sweep < SWEEPS_PER_ROUND; ++sweep)
      for (size_t i = w.ants.size(); i-- > 0;) {
        Ant& a = w.ants[i];
        const int c = w.screen.read_pixel(a.x, a.y) & 255;
        w.pause(a);
        // The colour after 255 is 0 again.
        w.plot(a, (c + 1) & 255);
        if (!w.turn_and_move(a, turn[c])) return;
      }
  }
}

// Type 2: each ant a 16-bit rule word whose tested bit moves on every sweep; the word of the
// ant whose number is the colour decides the turn.
void walk_by_rule_words(Walk& w, const std::vector<int>& rule, int32_t steps) {
  // Word 0 stays 0, so an ant on colour 0 turns right and leaves its own number; ant i owns word i
  // + 1 and plots colour i + 1.
  uint16_t words[MAX_ANTS + 1] = {};
  uint16_t given = 0;
  // The first 16 digits form a binary number: 110 becomes 6. The mask starts at bit 0, so the last
  // digit is tested first.
  for (size_t k = 0; k < rule.size() && k < static_cast<size_t>(RULE_BITS); ++k)
    given = static_cast<uint16_t>(given * 2 + rule[k]);
  for (size_t i = 0; i < w.ants.size(); ++i) {
    Ant& a = w.ants[i];
    if (!rule.empty()) {
      words[i + 1] = given;
      a = Ant{w.width() / 2, w.height() / 2, DOWN};
    } else {
      const int r1 = w.random.next(), r2 = w.random.next(), r3 = w.random.next();
      // A draw has 15 bits; the second draw decides whether it moves up by one, and the third
      // supplies the lowest bit.
      words[i + 1] = static_cast<uint16_t>((r1 << ((r2 * 2) >> 15)) | ((r3 * 2) >> 15));
      w.place_randomly(a);
    }
  }
  uint16_t mask = 1;
  for (int32_t round = 0; round < steps / 100; ++round) {
    if (!w.handle_keys()) return;
    for (int sweep = 0; sweep < SWEEPS_PER_ROUND; ++sweep) {
      for (size_t i = w.ants.size(); i-- > 0;) {
        Ant& a = w.ants[i];
        const int c = w.screen.read_pixel(a.x, a.y) & 255;
        w.plot(a, MARKER_COLOUR);
        if (w.delay > 0 && !w.single_step) sleep_ms(w.delay);
        const bool set = c <= MAX_ANTS && (words[c] & mask) != 0;
        w.plot(a, set ? 0 : static_cast<int>(i + 1));
        if (!w.turn_and_move(a, set ? -1 : 1)) return;
      }
      // Rotates the tested bit: after bit 15 it returns to bit 0, so a rule word repeats every 16
      // sweeps.
      mask = static_cast<uint16_t>((mask << 1) | (mask >> 15));
    }
  }
}

int draw_ant(const ImageCalc& ic, PixelWorker& wk) {
  ScanState& ss = wk.scan;
  ImageDescription& d = ic.desc;
  if (ic.state.x_dots <= 0 || ic.state.y_dots <= 0) return 0;

  std::vector<int> rule;
  char text[64];
  std::snprintf(text, sizeof text, "%.17g", d.params[0]);
  // A one-character value such as 0 means no rule and leaves the walkers to random ones. Otherwise
  // every character other than 1 counts as 0.
  if (std::strlen(text) > 1)
    for (const char* p = text; *p != '\0'; ++p) rule.push_back(*p == '1' ? 1 : 0);

  const double seed = d.params[5];
  // Takes back the increase made after the previous image: if that used 7 and left 8, a seed
  // parameter of 1 draws with 7 again.
  if (!d.rseed_given && seed == 1) d.rseed = static_cast<int16_t>(d.rseed - 1);
  if (seed != 0 && seed != 1) d.rseed = saturate_to_int16(seed);
  LibraryRandom random(d.rseed);
  if (!d.rseed_given) d.rseed = static_cast<int16_t>(d.rseed + 1);

  int count = saturate_to_int32(d.params[2]);
  // Gives 2 to 255 ants. The drawn number is not stored in the parameters, while the limit below
  // is.
  if (count < 1) count = 2 + ((random.next() * 254) >> 15);
  if (count > MAX_ANTS) {
    count = MAX_ANTS;
    d.params[2] = MAX_ANTS;
  }
  int type = saturate_to_int32(d.params[3]);
  if (type != 1 && type != 2) type = 1 + ((random.next() * 2) >> 15);

  const int32_t steps = saturate_to_int32(std::fabs(d.params[1]));
  int delay = std::abs(int{run_settings.orbit_delay});
  // An orbit delay of 1 or -1 selects single steps and is not used as a time.
  const bool single_step = delay == 1;
  if (single_step) delay = 0;
  Walk w{ic,
         ss,
         *ss.screen,
         MoveTables(ic.state.x_dots, ic.state.y_dots),
         random,
         std::vector<Ant>(static_cast<size_t>(count)),
         d.params[4] != 0,
         delay,
         single_step};
  if (type == 1)
    walk_by_rule_string(w, rule, steps);
  else
    walk_by_rule_words(w, rule, steps);
  return 0;
}

// Nothing needs preparing, as draw_ant reads its parameters itself; 1 lets the image go on.
int ant_setup(ImageCalc&) {
  return 1;
}

}  // namespace

void install_ant_hooks(TypeTable& table) {
  FractalTypeSpec& row = table.row(TYPE_ANT);
  row.per_image_setup = ant_setup;
  row.pixel_routine = draw_ant;
}

}  // namespace kal
