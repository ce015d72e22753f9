// L-systems: the entry reader, the command lists compiled from the rules, the recursive walk
// through the rules to the order asked for, and the two turtles that size and draw it: one in
// fixed point and, when that overflows or floating point is asked for, one in doubles.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numbers>

#include "core/image_calc.h"
#include "core/messages.h"
#include "core/pixel_worker.h"
#include "generators/generators_private.h"
#include "video/display.h"

namespace kal {

namespace {

// Rules past this number are reported and not stored.
constexpr int MAX_RULES = 25;
// Messages past this number are dropped silently, but parsing still fails because the list is not
// empty.
constexpr int MAX_ERRORS = 6;
// The angle is the number of equal directions in a full turn. MAX_ANGLE also sizes the fixed
// turtle's sine and cosine tables, so the range check in parse_lsystem is what keeps their indexes
// in bounds.
constexpr int MIN_ANGLE = 3, MAX_ANGLE = 50;
// Symbols that may not be given a rule. The letters f, g, d and m are absent, so they can be
// rewritten and still act as drawing commands once the order is used up.
constexpr const char* RESERVED = "+-/\\@|!c<>][";
// The walk recurses once per order and per bracket: this many levels stand for the stack the
// drawing may use.
constexpr int MAX_NESTING = 4000;
// A drawing that would execute more commands than this is refused before it starts drawing:
// without a key to stop it (batch runs), a high order would otherwise run for hours.
constexpr int64_t MAX_COMMANDS = int64_t{1} << 26;
// Marks an axis along which the drawing has no extent. Being huge, it loses to the other axis when
// the smaller scale is chosen.
constexpr double BIG_SCALE = 1e37;

// ---------------------------------------------------------------------------------------------
// Reading an entry

std::string lower_text(std::string_view s) {
  std::string out(s);
  // The cast to unsigned char is needed because std::tolower is undefined for negative values,
  // which bytes above 127 have where char is signed.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The format must take an int and then a string, in that order. A long word is cut to fit the
// buffer.
void add_error(std::vector<std::string>& errors, const char* format, int line,
               const std::string& word) {
  if (static_cast<int>(errors.size()) >= MAX_ERRORS) return;
  char text[400];
  std::snprintf(text, sizeof text, format, line, word.c_str());
  errors.emplace_back(text);
}

}  // namespace

// Reads on after an error so that several can be reported at once. The result is true only when no
// message was collected; on false, out may be partly filled.
bool parse_lsystem(std::string_view body, LsysDefinition& out, std::vector<std::string>& errors) {
  out = LsysDefinition{};
  errors.clear();
  bool have_axiom = false;
  int line_number = 0;
  size_t pos = 0;
  // The test is <= so that an empty body still gets one pass. The loop then leaves through the
  // checks for end == body.size().
  while (pos <= body.size()) {
    size_t end = body.find('\n', pos);
    if (end == std::string_view::npos) end = body.size();
    std::string line = lower_text(body.substr(pos, end - pos));
    pos = end + 1;
    ++line_number;
    // A semicolon starts a comment that runs to the end of the line. Lines left blank by this
    // still count in the line numbers.
    if (const size_t semi = line.find(';'); semi != std::string::npos) line.resize(semi);
    size_t i = 0;
    while (i < line.size() && blank(line[i])) ++i;
    if (i == line.size()) {
      if (end == body.size()) break;
      continue;
    }
    // The first word ends at a blank or '='; the words after it at blanks.
    size_t start = i;
    while (i < line.size() && !blank(line[i]) && line[i] != '=') ++i;
    // "f=ff", "f = ff" and "f ff" all give the first word "f" and the second "ff".
    const std::string first = line.substr(start, i - start);
    while (i < line.size() && (blank(line[i]) || line[i] == '=')) ++i;
    start = i;
    while (i < line.size() && !blank(line[i])) ++i;
    const std::string second = line.substr(start, i - start);
    while (i < line.size() && blank(line[i])) ++i;
    const std::string rest = line.substr(i);
    bool accepted = false;
    if (first == "axiom") {
      out.axiom = second;
      have_axiom = true;
      accepted = true;
    } else if (first == "angle") {
      const long n = std::strtol(second.c_str(), nullptr, 10);
      // Both clamp limits lie outside 3 to 50, so clamping cannot make an illegal angle legal.
      // Text that is not a number reads as 0 and fails the same check.
      out.angle = static_cast<int>(std::clamp<long>(n, -1, 1000));
      accepted = true;
    } else if (first == "}") {
      // The closing brace ends the entry, and lines after it are not read.
      break;
    } else if (first.size() == 1 && std::strchr(RESERVED, first[0]) != nullptr) {
      add_error(errors, "Syntax error line %d: Redefined reserved symbol %s\n", line_number, first);
    } else if (first.size() == 1) {
      if (static_cast<int>(out.rules.size()) >= MAX_RULES)
        add_error(errors, "Syntax error line %d: more than 25 rules at %s\n", line_number, first);
      else
        out.rules.push_back(first + second);
      // Set even when the rule was over the limit, so extra text on that line is reported too. A
      // stored rule is its symbol followed directly by its replacement, which may be empty; such a
      // symbol simply vanishes when expanded.
      accepted = true;
    } else {
      add_error(errors, "Syntax error line %d: %s\n", line_number, first);
    }
    if (accepted && !rest.empty()) {
      size_t w = 0;
      while (w < rest.size() && !blank(rest[w])) ++w;
      add_error(errors, "Extra text after command line %d: %s\n", line_number, rest.substr(0, w));
    }
    if (end == body.size()) break;
  }
  auto add_text = [&errors](const char* text) {
    if (static_cast<int>(errors.size()) < MAX_ERRORS) errors.emplace_back(text);
  };
  if (!have_axiom) add_text("Error:  no axiom\n");
  if (out.angle < MIN_ANGLE || out.angle > MAX_ANGLE)
    add_text("Error:  illegal or missing angle\n");
  return errors.empty();
}

namespace {

// Finds and reads the image's entry; the messages are collected for the caller.
bool load_lsystem(const ImageDescription& d, LsysDefinition& def, std::string& message) {
  // strnlen bounds the length by the array, so a name that fills it without a terminating zero is
  // still read correctly.
  const std::string name(d.lsys_name.data(), strnlen(d.lsys_name.data(), d.lsys_name.size()));
  GeneratorEntry entry;
  if (!find_generator_entry(std::string_view(d.lsys_file.data(), d.lsys_file.size()), name,
                            ENTRY_LSYSTEM, entry)) {
    message = entry_not_found_text(name);
    return false;
  }
  std::vector<std::string> errors;
  if (parse_lsystem(std::string_view(entry.text).substr(entry.body_start), def, errors))
    return true;
  // The messages carry their own line ends, so joining them gives one text with a message per
  // line.
  message.clear();
  for (const std::string& e : errors) message += e;
  return false;
}

// ---------------------------------------------------------------------------------------------
// Command lists

enum class Act : uint8_t {
  // A symbol without an action of its own; it matters only through its rules.
  NONE,
  DRAW,         // f
  MOVE,         // g
  DRAW_REAL,    // d
  MOVE_REAL,    // m
  PLUS,         // +
  MINUS,        // -
  TURN_ABOUT,   // |
  REVERSE,      // !
  SLASH,        // /
  BACKSLASH,    // '\'
  SCALE,        // @
  COLOUR,       // c
  COLOUR_UP,    // <
  COLOUR_DOWN,  // >
  OPEN,         // [
  CLOSE,        // ]
};

// One command is made per symbol, with any number that follows folded into it. The character is
// kept because the walk looks up rules by it, even for symbols that also draw.
struct Command {
  Act act = Act::NONE;
  char ch = 0;
  // The unit depends on the action: a binary angle for the slashes, 19 fraction bits for '@', a
  // plain number for the colour commands.
  int32_t arg = 0;  // the fixed-point turtle's argument
  double farg = 0;  // the floating turtle's
};

// The number after a command: prefixes 'i' (reciprocal) and 'q' (square root), then digits
// and points.
double read_number(const std::string& s, size_t& i) {
  // Each prefix is accepted once, in either order. "iq2" gives 1 / sqrt(2), about 0.7071, and i is
  // left just after the number.
  bool reciprocal = false, root = false;
  while (i < s.size() && ((s[i] == 'i' && !reciprocal) || (s[i] == 'q' && !root))) {
    if (s[i] == 'i')
      reciprocal = true;
    else
      root = true;
    ++i;
  }
  const size_t start = i;
  while (i < s.size() && ((s[i] >= '0' && s[i] <= '9') || s[i] == '.')) ++i;
  double v = std::strtod(s.substr(start, i - start).c_str(), nullptr);
  // A missing or zero number gives 0 whatever its prefixes, which also keeps the reciprocal below
  // from dividing by zero.
  if (!(v > 0)) return 0;
  if (root) v = std::sqrt(v);
  if (reciprocal) v = 1 / v;
  return v;
}

// Digits are taken as a number only after a command that reads one; elsewhere each digit is a
// symbol of its own and may have a rule. Likewise an 'i' or 'q' straight after such a command is
// read as a prefix, not as a symbol.
std::vector<Command> compile(const std::string& s) {
  std::vector<Command> list;
  list.reserve(10);
  size_t i = 0;
  while (i < s.size()) {
    Command c;
    c.ch = s[i++];
    switch (c.ch) {
      case 'f':
        c.act = Act::DRAW;
        break;
      case 'g':
        c.act = Act::MOVE;
        break;
      case 'd':
        c.act = Act::DRAW_REAL;
        break;
      case 'm':
        c.act = Act::MOVE_REAL;
        break;
      case '+':
        c.act = Act::PLUS;
        break;
      case '-':
        c.act = Act::MINUS;
        break;
      case '|':
        c.act = Act::TURN_ABOUT;
        break;
      case '!':
        c.act = Act::REVERSE;
        break;
      case '[':
        c.act = Act::OPEN;
        break;
      case ']':
        c.act = Act::CLOSE;
        break;
      case '/':
      case '\\': {
        c.act = c.ch == '/' ? Act::SLASH : Act::BACKSLASH;
        // For 90 degrees the product is 1073741850, about a quarter of 2^32. A full turn of 360
        // wraps to 104, which is almost zero.
        const double v = read_number(s, i);
        // Degrees as a binary angle: 2^32/360 rounded, the product truncated to 32 bits.
        c.arg = static_cast<int32_t>(
            static_cast<uint32_t>(static_cast<uint64_t>(saturate_to_int64(v * 11930465.0))));
        c.farg = v * std::numbers::pi / 180.0;
        break;
      }
      case '@': {
        c.act = Act::SCALE;
        const double v = read_number(s, i);
        // 524288 is 2^19, so "@0.5" gives 262144. With no number the factor is 0 and later steps
        // have no length.
        c.arg = saturate_to_int32(v * 524288.0);
        c.farg = v;
        break;
      }
      case 'c':
      case '<':
      case '>': {
        c.act = c.ch == 'c' ? Act::COLOUR : c.ch == '<' ? Act::COLOUR_UP : Act::COLOUR_DOWN;
        const double v = read_number(s, i);
        c.arg = saturate_to_int32(v);
        c.farg = v;
        break;
      }
      default:
        break;
    }
    list.push_back(c);
  }
  return list;
}

struct Compiled {
  std::vector<std::vector<Command>> lists;  // the axiom, then each rule's replacement
  std::vector<int> by_symbol[256];          // the rules of each symbol, in file order
};

// List 0 is the axiom, so rule r is stored at index r + 1. Each rule must hold at least its
// symbol, since substr(1) throws on an empty string.
Compiled compile_all(const LsysDefinition& def) {
  Compiled c;
  c.lists.push_back(compile(def.axiom));
  for (size_t r = 0; r < def.rules.size(); ++r) {
    const std::string& rule = def.rules[r];
    c.lists.push_back(compile(rule.substr(1)));
    c.by_symbol[static_cast<unsigned char>(rule[0])].push_back(static_cast<int>(r) + 1);
  }
  return c;
}

// ---------------------------------------------------------------------------------------------
// The turtles

enum class Pass { SIZING, DRAWING };

// The limits start at zero, so the turtle's starting point at the origin is included even if no
// step returns to it.
struct Extents {
  double x_min = 0, x_max = 0, y_min = 0, y_max = 0;
  void add(double x, double y) {
    x_min = std::min(x_min, x), x_max = std::max(x_max, x);
    y_min = std::min(y_min, y), y_max = std::max(y_max, y);
  }
};

// What a drawing pass draws on: the image, its plot operation and its colours.
struct Canvas {
  // Both pointers may be null in a sizing pass, which then runs without messages or stop checks. A
  // drawing pass needs both.
  const ImageCalc* ic = nullptr;
  ScanState* ss = nullptr;
  int colours = 256;
};

// With at least two colours the result is 1 to colours - 1, skipping colour 0. With 16 colours,
// one step up from 15 gives 16 % 16 = 0 and so 1; one step down from 1 gives 0 and so 15.
int colour_step(int colour, int64_t step, int colours, bool up) {
  step %= colours;
  int64_t v = up ? (colour + step) % colours : ((colour - step) % colours + colours) % colours;
  if (v == 0) v = up ? 1 : colours - 1;
  return static_cast<int>(v);
}

// Fixed point: position and size with 19 fraction bits, directions with 29.
struct FixedTurtle {
  // All that a bracket saves and restores. Anything kept outside this struct survives a closing
  // bracket.
  struct State {
    int angle_index = 0;
    bool reverse = false;
    // A full turn is 2^32, so unsigned wraparound keeps the angle within one turn.
    uint32_t real_angle = 0;
    int32_t x = 0, y = 0, size = 0;
    int colour = 0;
  };
  State st;
  int n = 0;
  // The cosines already include the aspect ratio; the sines do not.
  int32_t sine[MAX_ANGLE] = {}, cosine[MAX_ANGLE] = {};
  int32_t x_aspect = 0;
  // Set by the arithmetic helpers and not cleared by start, so an overflow at any stage stays
  // visible until it is checked.
  bool overflow = false;

  void init(int directions, double aspect) {
    n = directions;
    x_aspect = fixed(aspect, 19);
    for (int i = 0; i < n; ++i) {
      const double a = 2 * std::numbers::pi * i / n;
      sine[i] = fixed(std::sin(a), 29);
      cosine[i] = fixed(std::cos(a) * aspect, 29);
    }
  }
  // With 19 fraction bits the magnitude must stay below about 4096, with 29 below about 4. The
  // negated comparison also catches NaN.
  int32_t fixed(double v, int bits) {
    const double scaled = v * std::ldexp(1.0, bits);
    if (!(std::fabs(scaled) < 2147483647.0)) overflow = true;
    return saturate_to_int32(scaled);
  }
  // The product is formed in 64 bits, so only the shifted result can fail to fit. Negative results
  // round down.
  int32_t mul(int32_t a, int32_t b, int bits) {
    const int64_t p = (static_cast<int64_t>(a) * b) >> bits;
    if (p != static_cast<int32_t>(p)) overflow = true;
    return static_cast<int32_t>(p);
  }
  int32_t add(int32_t a, int32_t b) {
    const int64_t s = static_cast<int64_t>(a) + b;
    if (s != static_cast<int32_t>(s)) overflow = true;
    return static_cast<int32_t>(s);
  }
  void start(double x, double y, double size, int colour) {
    // Resetting the state clears the direction, the reversal and the real angle left by the sizing
    // pass; the drawing would otherwise start turned.
    st = State{};
    st.x = fixed(x, 19), st.y = fixed(y, 19), st.size = fixed(size, 19);
    st.colour = colour;
  }
  double px() const { return st.x / 524288.0; }
  double py() const { return st.y / 524288.0; }
  void step(bool real) {
    if (!real) {
      st.x = add(st.x, mul(st.size, cosine[st.angle_index], 29));
      st.y = add(st.y, mul(st.size, sine[st.angle_index], 29));
      return;
    }
    // Converts the binary angle to radians: 2^30 becomes pi / 2. These directions come from no
    // table, so the aspect ratio is applied to x separately below.
    const double a = st.real_angle * (2 * std::numbers::pi / 4294967296.0);
    const int32_t c = fixed(std::cos(a), 29), s = fixed(std::sin(a), 29);
    st.x = add(st.x, mul(mul(st.size, c, 29), x_aspect, 19));
    st.y = add(st.y, mul(st.size, s, 29));
  }
  void turn_real(const Command& c, bool positive) {
    const uint32_t a = static_cast<uint32_t>(c.arg);
    // A reversal swaps the two slashes, just as it swaps plus and minus in act.
    st.real_angle = (positive != st.reverse) ? st.real_angle + a : st.real_angle - a;
  }
  void scale(const Command& c) { st.size = mul(st.size, c.arg, 19); }
  int64_t int_arg(const Command& c) const { return c.arg; }
  // Pixels are the positions shifted right by 19 bits.
  double pixel_x() const { return static_cast<double>(st.x >> 19); }
  double pixel_y() const { return static_cast<double>(st.y >> 19); }
};

// Walker and size_and_draw are templates over the turtle, so this type must offer the same members
// as FixedTurtle, including State and overflow.
struct FloatTurtle {
  struct State {
    int angle_index = 0;
    bool reverse = false;
    double real_angle = 0;
    double x = 0, y = 0, size = 0;
    int colour = 0;
  };
  State st;
  int n = 0;
  double aspect = 1;
  bool overflow = false;  // never: the floating turtle is the fallback

  void init(int directions, double x_aspect) {
    n = directions;
    aspect = x_aspect;
  }
  void start(double x, double y, double size, int colour) {
    st = State{};
    st.x = x, st.y = y, st.size = size;
    st.colour = colour;
  }
  double px() const { return st.x; }
  double py() const { return st.y; }
  void step(bool real) {
    // Multiplying by the double first keeps the division by n from being an integer division.
    const double a = real ? st.real_angle : 2 * std::numbers::pi * st.angle_index / n;
    st.x += st.size * std::cos(a) * aspect;
    st.y += st.size * std::sin(a);
  }
  void turn_real(const Command& c, bool positive) {
    st.real_angle += (positive != st.reverse) ? c.farg : -c.farg;
  }
  void scale(const Command& c) { st.size *= c.farg; }
  int64_t int_arg(const Command& c) const { return saturate_to_int64(c.farg); }
  // Whole pixels, with room for the rounding of the directions: a step straight up must stay
  // in its column.
  double pixel_x() const { return std::floor(st.x + 1e-6); }
  double pixel_y() const { return std::floor(st.y + 1e-6); }
};

// OVERFLOW leads to a second attempt with the floating turtle; the other values are final.
enum class WalkEnd { DONE, STOPPED, TOO_DEEP, TOO_LONG, OVERFLOW };

template <class Turtle>
class Walker {
 public:
  // The compiled lists and the turtle are held by reference and must outlive the walker.
  Walker(const Compiled& c, Turtle& t, Pass pass, Canvas canvas)
      : c_(c), t_(t), pass_(pass), canvas_(canvas) {}

  // Good for one call: the counters, the extents and the end reason are not reset.
  WalkEnd run(int order) {
    walk(c_.lists[0], 0, order);
    if (thinking_shown_) canvas_.ss->screen->show_message("");
    return end_;
  }
  Extents extents;
  int64_t drawn = 0, moved = 0, commands = 0;

 private:
  static constexpr size_t FAILED = static_cast<size_t>(-1);

  void fail(WalkEnd why) {
    // The first reason is kept while the recursion unwinds.
    if (end_ == WalkEnd::DONE) end_ = why;
  }

  // Returns the index of the ']' it stopped at, the list's size if it reached the end, or FAILED.
  // For the axiom "f" with the rule "f=ff" at order 2, the calls process 1, 2 and 4 commands, and
  // only the last 4 draw.
  size_t walk(const std::vector<Command>& list, size_t i, int depth) {
    while (i < list.size()) {
      if (end_ != WalkEnd::DONE) return FAILED;
      // The flag is tested before the next command, so an overflowing step ends the walk at the
      // command that follows it.
      if (t_.overflow) {
        fail(WalkEnd::OVERFLOW);
        return FAILED;
      }
      const Command& cmd = list[i];
      // Ends the innermost list or bracket being walked. A ']' with no '[' therefore skips the
      // rest of its list.
      if (cmd.act == Act::CLOSE) return i;
      // Polling and the length limit are looked at once in 256 commands to keep the loop cheap.
      // Replaced symbols count as commands too.
      if ((++commands & 255) == 0) {
        if (pass_ == Pass::SIZING && canvas_.ss != nullptr && !thinking_shown_) {
          canvas_.ss->screen->show_message("L-System thinking (higher orders take longer)");
          canvas_.ss->screen->present();
          thinking_shown_ = true;
        }
        if (canvas_.ss != nullptr && poll_stop(*canvas_.ss)) {
          fail(WalkEnd::STOPPED);
          return FAILED;
        }
        if (commands > MAX_COMMANDS) {
          fail(WalkEnd::TOO_LONG);
          return FAILED;
        }
      }
      const std::vector<int>& rules = c_.by_symbol[static_cast<unsigned char>(cmd.ch)];
      // A symbol with rules is replaced, not executed, while any order is left. At depth 0 it
      // falls through to its own action.
      if (depth > 0 && !rules.empty()) {
        // Rule expansions and open brackets share this count because both recurse. Failure paths
        // do not lower it, since the whole walk is abandoned.
        if (++nesting_ > MAX_NESTING) {
          fail(WalkEnd::TOO_DEEP);
          return FAILED;
        }
        // Several rules for one symbol run one after another in file order, as though their
        // replacements were joined.
        for (int r : rules)
          if (walk(c_.lists[static_cast<size_t>(r)], 0, depth - 1) == FAILED) return FAILED;
        --nesting_;
      } else if (cmd.act == Act::OPEN) {
        if (++nesting_ > MAX_NESTING) {
          fail(WalkEnd::TOO_DEEP);
          return FAILED;
        }
        const typename Turtle::State saved = t_.st;
        // The bracket's contents lie in the same list and belong to the same order, so the depth
        // is unchanged.
        const size_t close = walk(list, i + 1, depth);
        if (close == FAILED) return FAILED;
        --nesting_;
        t_.st = saved;
        // Resumes at the ']', which the increment below steps over. If the bracket was not closed,
        // i is the list's size and the loop ends.
        i = close;
      } else {
        act(cmd);
      }
      ++i;
    }
    return list.size();
  }

  void move(bool real, bool draws) {
    // The start pixel must be taken before the step moves the turtle.
    const double x0 = t_.pixel_x(), y0 = t_.pixel_y();
    t_.step(real);
    if (draws)
      ++drawn;
    else
      ++moved;
    if (pass_ == Pass::SIZING) {
      // Moves that draw nothing widen the extents as well, so they affect the scale and the
      // centring.
      extents.add(t_.px(), t_.py());
      return;
    }
    // After an overflow the new position is meaningless, so no line is drawn to it.
    if (draws && !t_.overflow)
      draw_line(*canvas_.ic, *canvas_.ss, x0, y0, t_.pixel_x(), t_.pixel_y(), t_.st.colour);
  }

  void act(const Command& cmd) {
    auto& st = t_.st;
    const int n = t_.n;
    switch (cmd.act) {
      case Act::DRAW:
        move(false, true);
        break;
      case Act::MOVE:
        move(false, false);
        break;
      case Act::DRAW_REAL:
        move(true, true);
        break;
      case Act::MOVE_REAL:
        move(true, false);
        break;
      case Act::PLUS:
      case Act::MINUS: {
        // Plus lowers the index and minus raises it, unless reversed. Adding n - 1 instead of
        // subtracting 1 keeps the remainder from going negative: with n = 4, plus takes 0 to 3.
        const bool down = (cmd.act == Act::PLUS) != st.reverse;
        st.angle_index = down ? (st.angle_index + n - 1) % n : (st.angle_index + 1) % n;
        break;
      }
      case Act::TURN_ABOUT:
        // For an odd n the half turn is rounded down: with 5 directions it moves 2.
        st.angle_index = (st.angle_index + n / 2) % n;
        break;
      case Act::REVERSE:
        st.reverse = !st.reverse;
        break;
      case Act::SLASH:
        t_.turn_real(cmd, true);
        break;
      case Act::BACKSLASH:
        t_.turn_real(cmd, false);
        break;
      case Act::SCALE:
        t_.scale(cmd);
        break;
      case Act::COLOUR:
        // Unlike the stepping commands, this one can select colour 0.
        st.colour = static_cast<int>(t_.int_arg(cmd) % canvas_.colours);
        break;
      case Act::COLOUR_UP:
        st.colour = colour_step(st.colour, t_.int_arg(cmd), canvas_.colours, true);
        break;
      case Act::COLOUR_DOWN:
        st.colour = colour_step(st.colour, t_.int_arg(cmd), canvas_.colours, false);
        break;
      // Brackets are handled in walk because they need the list position.
      case Act::NONE:
      case Act::OPEN:
      case Act::CLOSE:
        break;
    }
  }

  const Compiled& c_;
  Turtle& t_;
  Pass pass_;
  Canvas canvas_;
  int nesting_ = 0;
  bool thinking_shown_ = false;  // the sizing pass's message is on the screen
  WalkEnd end_ = WalkEnd::DONE;
};

// Sizes and draws with one turtle; OVERFLOW asks for the floating turtle.
template <class Turtle>
WalkEnd size_and_draw(const Compiled& compiled, int directions, int order, Canvas canvas) {
  const ImageState& s = canvas.ic->state;
  // An image of 640 by 480 gives 1; 320 by 200 gives 1.2, which stretches horizontal steps to suit
  // a 4:3 screen.
  const double aspect = static_cast<double>(s.x_dots) / s.y_dots * 0.75;
  Turtle turtle;
  turtle.init(directions, aspect);
  if (turtle.overflow) return WalkEnd::OVERFLOW;
  // The sizing pass starts at the origin with a step length of 1, so its extents are in step
  // lengths.
  turtle.start(0, 0, 1, 0);
  Walker<Turtle> sizing(compiled, turtle, Pass::SIZING, canvas);
  // Any early end of the sizing pass returns here, before a line is drawn.
  if (WalkEnd e = sizing.run(order); e != WalkEnd::DONE) return e;

  // Fill the image, less 5 pixels left and right and 3 top and bottom, centred.
  const Extents& e = sizing.extents;
  // With 640 dots and extents from 0 to 10 the scale is 630 / 10 = 63.
  const double x_scale = e.x_max > e.x_min ? (s.x_dots - 10) / (e.x_max - e.x_min) : BIG_SCALE;
  const double y_scale = e.y_max > e.y_min ? (s.y_dots - 6) / (e.y_max - e.y_min) : BIG_SCALE;
  // The smaller scale makes the drawing fit both ways without distorting it.
  const double scale = std::min(x_scale, y_scale);
  // In the same example the start is (640 - 10 * 63) / 2 = 5, so the drawing spans 5 to 635. An
  // axis without extent starts at the middle.
  const double x0 =
      x_scale == BIG_SCALE ? s.x_dots / 2 : (s.x_dots - (e.x_min + e.x_max) * scale) / 2;
  const double y0 =
      y_scale == BIG_SCALE ? s.y_dots / 2 : (s.y_dots - (e.y_min + e.y_max) * scale) / 2;
  const int colour = canvas.colours < 15 ? canvas.colours - 1 : 15;
  turtle.start(x0, y0, scale, colour);
  // This also catches an overflow on the very last command of the sizing pass, which no later
  // command was there to notice.
  if (turtle.overflow) return WalkEnd::OVERFLOW;
  Walker<Turtle> drawing(compiled, turtle, Pass::DRAWING, canvas);
  return drawing.run(order);
}

// Zero, negative and NaN orders give 0, which runs the axiom unexpanded. The upper limit keeps the
// conversion to int in range, and fractions are cut off.
int order_of(const ImageDescription& d) {
  const double p = d.params[0];
  if (!(p > 0)) return 0;
  return static_cast<int>(std::min(p, 100000.0));
}

}  // namespace

// Runs only the sizing pass, with an aspect ratio of 1 and an empty canvas. It cannot be
// interrupted, but the nesting and command limits still apply and clear complete.
LsysTrace trace_lsystem(const LsysDefinition& def, int order) {
  const Compiled compiled = compile_all(def);
  FloatTurtle turtle;
  turtle.init(def.angle, 1.0);
  turtle.start(0, 0, 1, 0);
  Walker<FloatTurtle> walker(compiled, turtle, Pass::SIZING, Canvas{});
  LsysTrace t;
  t.complete = walker.run(order) == WalkEnd::DONE;
  t.drawn = walker.drawn, t.moved = walker.moved;
  t.x = turtle.st.x, t.y = turtle.st.y;
  t.x_min = walker.extents.x_min, t.x_max = walker.extents.x_max;
  t.y_min = walker.extents.y_min, t.y_max = walker.extents.y_max;
  return t;
}

// Checks that the entry can be read and shows its errors, returning 1 if it can. The definition is
// then discarded, and draw_lsystem_image loads it again.
int lsystem_setup(ImageCalc& ic) {
  LsysDefinition def;
  std::string message;
  if (!load_lsystem(ic.desc, def, message)) {
    stop_message(0, message);
    return 0;
  }
  return 1;
}

int draw_lsystem_image(const ImageCalc& ic, PixelWorker& wk) {
  LsysDefinition def;
  std::string message;
  // Returns -1 without showing the message.
  if (!load_lsystem(ic.desc, def, message)) return -1;
  const Compiled compiled = compile_all(def);
  // At least two colours are needed, as the colour commands divide by this number and step within
  // 1 to colours - 1.
  Canvas canvas{&ic, &wk.scan, std::max(ic.state.num_colors, 2)};
  const int order = order_of(ic.desc);
  // Starting from OVERFLOW sends the floating-point case straight to the second attempt.
  WalkEnd end = WalkEnd::OVERFLOW;
  if (!ic.state.use_float) end = size_and_draw<FixedTurtle>(compiled, def.angle, order, canvas);
  // The floating turtle repeats both passes from the beginning, as the fixed-point extents cannot
  // be relied on after an overflow.
  if (end == WalkEnd::OVERFLOW)
    end = size_and_draw<FloatTurtle>(compiled, def.angle, order, canvas);
  // A drawing cut short by its limits is not complete: the calculation ends as interrupted.
  if (end == WalkEnd::TOO_DEEP) stop_message(0, "insufficient memory, try a lower order");
  if (end == WalkEnd::TOO_LONG)
    stop_message(0, "L-system too large to draw at this order, try a lower order");
  if (end == WalkEnd::TOO_DEEP || end == WalkEnd::TOO_LONG) wk.scan.stop.set();
  // The result is 0 even when the drawing was stopped; only a failed load gives -1.
  return 0;
}

}  // namespace kal
