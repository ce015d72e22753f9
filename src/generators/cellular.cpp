// One-dimensional totalistic cellular automata: each image row is a generation of a line of
// cells as wide as the image; a cell's next state is looked up from the sum of the states in
// its neighbourhood.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/image_calc.h"
#include "core/messages.h"
#include "core/pixel_worker.h"
#include "core/settings.h"
#include "generators/dynamics.h"
#include "generators/library_random.h"
#include "types/fractal_types.h"
#include "types/type_access.h"
#include "video/display.h"

namespace kal {

namespace {

// Turns the image parameters into a rule table and a first line of cells, then steps the line once
// per image row and writes each generation to the screen. The set-up and the plotter parse the
// parameters with the same function, which reports a bad value as a message in its result. Start
// line, rule digits and edge cells come from one random generator, so the order of the draws
// shapes the picture. A stopped drawing saves just a row number, because the cells are read back
// from the screen.
constexpr int INIT_CELLS = 16;
constexpr int RESUME_VERSION = 1;
constexpr int ALLOWED_TYPES[] = {21, 22, 23, 24, 25, 26, 27, 31, 32, 33, 41, 42, 51, 61};
constexpr uint8_t PALETTE_COLOURS[6][3] = {{0, 0, 0},    {42, 0, 0},   {10, 35, 10},
                                           {13, 12, 29}, {60, 58, 18}, {42, 21, 0}};

bool initial_string_in_use(const ImageDescription& d) {
  return d.params[0] != 0 && d.params[0] != -1;
}

// Text of the form "... 0's through  's" with the highest state written into the blank.
std::string through_message(const char* text, int highest) {
  std::string m = text;
  // The blank is the third character from the end, and one character is enough because the highest
  // state is at most 5.
  m[m.size() - 3] = static_cast<char>('0' + highest);
  return m;
}

// Holds references to the rule and the generator, so both must outlive it. The two lines must have
// equal length.
struct Generations {
  const CellularRule& rule;
  bool zero_edges;
  LibraryRandom& random;
  std::vector<uint8_t> current, next;

  int edge_state() { return zero_edges ? 0 : random.next() % rule.states; }

  // The next generation from the current one, which it then replaces.
  void step() {
    const int r = rule.radius;
    const int last = static_cast<int>(current.size()) - 1;
    for (int i = 0; i < r && i <= last; ++i)
      next[static_cast<size_t>(i)] = static_cast<uint8_t>(edge_state());
    // The right border is r + 1 cells wide against r on the left: with last = 9 and r = 2, cells
    // 0-1 and 7-9 are edges and 2-6 follow the rule. The clamps keep a very narrow line in range.
    for (int i = std::max(last - r, 0); i <= last; ++i)
      next[static_cast<size_t>(i)] = static_cast<uint8_t>(edge_state());
    if (r <= last - r - 1) {
      int sum = 0;
      for (int i = 0; i <= 2 * r; ++i) sum += current[static_cast<size_t>(i)];
      for (int i = r;; ++i) {
        next[static_cast<size_t>(i)] = rule.next_state[static_cast<size_t>(sum)];
        if (i + 1 > last - r - 1) break;
        // Slides the window instead of summing it anew: with r = 1, moving from cell 1 to cell 2
        // adds cell 3 and drops cell 0. The sum indexes the table, so every cell must be below the
        // number of states.
        sum += current[static_cast<size_t>(i + 1 + r)] - current[static_cast<size_t>(i - r)];
      }
    }
    // The old line becomes scratch space, and the next step overwrites all of it.
    current.swap(next);
  }
};

void set_palette(DisplayDriver& screen) {
  if (palette_settings.source == PALETTE_MAP) return;
  Palette p = screen.palette();
  for (int i = 0; i < 6; ++i)
    for (int c = 0; c < 3; ++c) p[static_cast<size_t>(3 * i + c)] = PALETTE_COLOURS[i][c];
  screen.load_palette(p);
}

void save_row(ScanState& ss, int row) {
  // When no resume block can be reserved, nothing is saved.
  if (reserve_resume_block(ss, 10, RESUME_VERSION) != 0) return;
  const int16_t r = static_cast<int16_t>(row);
  append_resume_data(ss, {{2, &r}});
}

// The image row a resumed drawing was stopped after, or -1 when there is none.
int resume_row(ScanState& ss, int y_dots) {
  if (open_resume_data(ss) != RESUME_VERSION) return -1;
  int16_t row = 0;
  read_resume_data(ss, {{2, &row}});
  close_resume_data(ss);
  return row >= 0 && row < y_dots ? row : -1;
}

// The rule of random digits that a rule of 0 asks for.
double random_rule(LibraryRandom& random, int states, int length) {
  // The digits form one decimal number of at most 16 digits, none above 5, which a double holds
  // exactly.
  double value = random.next() % states;
  for (int i = 1; i < length; ++i) value = value * 10 + random.next() % states;
  return value;
}

int draw_cellular(const ImageCalc& ic, PixelWorker& wk) {
  ScanState& ss = wk.scan;
  ImageDescription& d = ic.desc;
  const ImageState& s = ic.state;
  if (!ss.resuming) ss.ca_continue = false;
  DisplayDriver& screen = *ss.screen;
  set_palette(screen);

  CellularRule rule = read_cellular_rule(d.params);
  if (!rule.error.empty()) {
    stop_message(0, rule.error);
    return -1;
  }
  const bool string_given = initial_string_in_use(d);
  // A start string of -1 repeats the previous seed: a run with seed 7 leaves 8, which is stepped
  // back to 7 here and then forward to 8 again.
  if (!d.rseed_given && d.params[0] == -1) d.rseed = static_cast<int16_t>(d.rseed - 1);
  LibraryRandom random(d.rseed);
  if (!d.rseed_given) d.rseed = static_cast<int16_t>(d.rseed + 1);
  if (rule.random_rule) {
    // The drawn digits go into the parameter and are parsed like a typed rule, which fills the
    // table. If they are all zero, the table stays all zeros.
    d.params[1] = random_rule(random, rule.states, rule.rule_length);
    rule = read_cellular_rule(d.params);
  }

  // A given seed overrides the start string: both the first line and the edges are then random.
  const bool zero_edges = !d.rseed_given && string_given;
  const int width = std::max<int>(s.x_dots, 1), last = width - 1;
  Generations gen{rule, zero_edges, random, std::vector<uint8_t>(static_cast<size_t>(width), 0),
                  std::vector<uint8_t>(static_cast<size_t>(width), 0)};
  const int32_t start_row = saturate_to_int32(d.params[3]);
  // A drawing stopped while thinking has no usable row on screen, so it starts over from a new
  // first line.
  const int resumed =
      ss.resuming && !ss.ca_continue && !ss.ca_thinking ? resume_row(ss, s.y_dots) : -1;
  int row = 0;
  // A row read back from the image may hold colours that are no states of this rule.
  auto read_generation = [&](int image_row) {
    screen.read_row(image_row, 0, last, gen.current.data());
    // Without the remainder, a foreign colour could push the neighbourhood sum past the end of the
    // rule table.
    for (uint8_t& cell : gen.current) cell = static_cast<uint8_t>(cell % rule.states);
  };
  if (resumed >= 0) {
    read_generation(resumed);
    row = resumed + 1;
  } else if (ss.resuming && ss.ca_continue && !ss.ca_thinking) {
    // The bottom row of the finished screen is the parent of the new top row. The start row
    // advances by the image height, for example from 0 to 200.
    read_generation(s.y_dots - 1);
    d.params[3] += s.y_dots;
  } else {
    if (zero_edges) {
      // Centres the 16 start cells: a width of 320 gives first = 151. On a narrower image, cells
      // falling outside are dropped.
      const int first = (last - INIT_CELLS) / 2;
      for (int i = 0; i < INIT_CELLS; ++i)
        if (first + i >= 0 && first + i < width)
          gen.current[static_cast<size_t>(first + i)] = rule.init_cells[i];
    } else {
      for (uint8_t& cell : gen.current) cell = static_cast<uint8_t>(random.next() % rule.states);
    }
    ss.ca_thinking = start_row != 0;
    screen.write_row(0, 0, last, gen.current.data());
    row = 1;
  }

  if (ss.ca_thinking) {
    screen.show_message("Cellular thinking (higher start row takes longer)");
    for (int32_t g = 0; g < start_row; ++g) {
      gen.step();
      if (poll_stop(ss)) {
        save_row(ss, 0);
        return -1;
      }
    }
    screen.show_message("");
    row = 0;
    // Cleared only after the last thinking step, so that a later stop resumes from its saved row.
    ss.ca_thinking = false;
  }

  for (;;) {
    for (; row < s.y_dots; ++row) {
      gen.step();
      screen.write_row(row, 0, last, gen.current.data());
      // Polling after the write means the saved row is already on screen, and the resumed drawing
      // goes on with the row below.
      if (poll_stop(ss)) {
        save_row(ss, row);
        return -1;
      }
    }
    if (!ss.ca_continue) return 1;
    // The automaton scrolls on, screen after screen, until a key stops it.
    d.params[3] += s.y_dots;
    row = 0;
  }
}

// The parameters are checked before anything is drawn: a rule the automaton cannot run is
// refused with its message.
int cellular_setup(ImageCalc& ic) {
  const CellularRule rule = read_cellular_rule(ic.desc.params);
  if (rule.error.empty()) return 1;
  stop_message(0, rule.error);
  return 0;
}

}  // namespace

// Stops at the first bad parameter with the error text set, so callers must test it before using
// the rule.
CellularRule read_cellular_rule(const double (&params)[NUM_PARAMS]) {
  CellularRule rule;
  const int32_t type = saturate_to_int32(params[2]);
  if (std::find(std::begin(ALLOWED_TYPES), std::end(ALLOWED_TYPES), type) ==
      std::end(ALLOWED_TYPES)) {
    rule.error = "Type must be 21, 31, 41, 51, 61, 22, 32, 42, 23, 33, 24, 25, 26, 27";
    return rule;
  }
  rule.states = type / 10;
  rule.radius = type % 10;
  // One entry for each possible sum, zero included: type 42 has 4 states and radius 2, so sums run
  // to 3 * 5 = 15 and the length is 16.
  rule.rule_length = (rule.states - 1) * (2 * rule.radius + 1) + 1;
  const int highest = rule.states - 1;
  char text[64];

  if (params[0] != 0 && params[0] != -1) {
    std::snprintf(text, sizeof text, "%.16g", params[0]);
    const int length = static_cast<int>(std::strlen(text));
    if (length > INIT_CELLS) {
      rule.error = "String can be a maximum of 16 digits";
      return rule;
    }
    for (int i = 0; i < length; ++i) {
      // A sign, decimal point or exponent letter also falls outside the digit range and is refused
      // here.
      const int digit = text[i] - '0';
      if (digit < 0 || digit > highest) {
        rule.error = through_message("Make string of 0's through  's", highest);
        return rule;
      }
      // Centres a short string among zeros: 110 fills cells 6 to 8.
      rule.init_cells[(INIT_CELLS - length) / 2 + i] = static_cast<uint8_t>(digit);
    }
  }

  rule.next_state.assign(static_cast<size_t>(rule.rule_length), 0);
  if (params[1] == 0) {
    rule.random_rule = true;
    return rule;
  }
  std::snprintf(text, sizeof text, "%.*g", rule.rule_length, params[1]);
  const int length = static_cast<int>(std::strlen(text));
  if (length > rule.rule_length) {
    std::string m = "Rule must be    digits long";
    // A length below 10 leaves the tens place blank.
    if (rule.rule_length >= 10) m[13] = static_cast<char>('0' + rule.rule_length / 10);
    m[14] = static_cast<char>('0' + rule.rule_length % 10);
    rule.error = m;
    return rule;
  }
  for (int i = 0; i < length; ++i) {
    // Reads from the right, so the last digit is the state for sum 0: rule 10 maps sum 1 to state
    // 1, and every other sum to 0.
    const int digit = text[length - 1 - i] - '0';
    if (digit < 0 || digit > highest) {
      rule.error = through_message("Make Rule with 0's through  's", highest);
      return rule;
    }
    rule.next_state[static_cast<size_t>(i)] = static_cast<uint8_t>(digit);
  }
  return rule;
}

void install_cellular_hooks(TypeTable& table) {
  // The plotter is not registered as threaded, since each row is computed from the one before it.
  FractalTypeSpec& row = table.row(TYPE_CELLULAR);
  row.per_image_setup = cellular_setup;
  row.pixel_routine = draw_cellular;
}

}  // namespace kal
