// The formula compiler: canonical formula text to operation, load and store lists, the value
// table and the jump table, with the operators ordered by precedence in one pass.
#include <algorithm>
#include <atomic>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <new>
#include <string>

#include "core/fixed_point.h"
#include "core/image_calc.h"
#include "core/image_description.h"
#include "core/image_state.h"
#include "formula/formula_private.h"

namespace kal {

namespace {

// Limits for the sizing pass, which runs before the real sizes are known. A formula that needs
// more than 2300 pending entries or 920 values, the reserved ones included, fails there with
// TOO_LARGE.
constexpr int FIRST_PASS_OPS = 2300;
constexpr int FIRST_PASS_VALUES = 920;
constexpr int CAPACITY_SLACK = 4;
// Precedences of the empty entries that separate statements. order_by_precedence() stops at an
// entry without an operation before it compares precedences, so these two numbers do not influence
// the order.
constexpr int32_t PREC_STATEMENT = 15;
constexpr int32_t PREC_END = 16;
// Lower than what operators normally reach by nesting, so that the operand following a clear is
// not pulled in front of it.
constexpr int32_t PREC_CLEAR = -30000;
// Equal to the precedence of a load outside parentheses. A condition in parentheses is at least
// one level tighter (a load there has 1 - 15 = -14) and so is emitted before the jump that tests
// it.
constexpr int32_t PREC_FLOW = 1;
// Operators use the base values 1 to 7. A shift of 15 per level makes the loosest operator inside
// a parenthesis (7 - 15 = -8) bind tighter than the tightest one outside it (1). A new base value
// must keep this spread below 15.
constexpr int32_t LEVEL_SHIFT = 15;
// Means that no modulus bar is open: the closing test depth_ - modulus_level_ == 1 then fails at
// every depth below 1000.
constexpr int NO_MODULUS = 999;

// Capacities of the lists: found by the sizing pass, used by the final one.
struct Capacities {
  int ops = FIRST_PASS_OPS;
  int values = FIRST_PASS_VALUES;
  // Both list limits derive from ops. With 2300 operations there is room for 1840 loads and 1150
  // stores; with 14 there is room for 11 loads and, after rounding 14 down to 12, for 6 stores.
  size_t loads() const { return static_cast<size_t>(ops * 8 / 10); }
  size_t stores() const { return static_cast<size_t>((ops & ~3) / 2); }
};

// One operation in the order of the text, before order_by_precedence() sorts it into postfix. A
// lower precedence binds tighter.
struct Pending {
  BoundOp op;  // op.op == nullptr for an empty entry
  int32_t precedence = 0;
  // Marks a leading minus, which load_value() may take back when a number follows directly.
  bool negate = false;
};

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
bool is_token_char(char c) {
  // The cast is needed because std::isalnum is undefined for negative values other than EOF, which
  // a plain char above 127 can give.
  return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_';
}

// Length of the number at `pos`: digits and points, then an optional exponent with sign.
size_t number_length(std::string_view t, size_t pos) {
  size_t n = pos;
  while (n < t.size() && (is_digit(t[n]) || t[n] == '.')) ++n;
  // The exponent counts only when a digit follows it: "1e+5" has length 4, while "2e" has length 1
  // and leaves the letter unread.
  if (n > pos && n < t.size() && (t[n] == 'e' || t[n] == 'E')) {
    size_t m = n + 1;
    if (m < t.size() && (t[m] == '+' || t[m] == '-')) ++m;
    if (m < t.size() && is_digit(t[m])) {
      while (m < t.size() && is_digit(t[m])) ++m;
      n = m;
    }
  }
  return n - pos;
}

double decimal_value(std::string_view t) {
  // strtod needs a terminated string, which a view into the middle of the formula is not, hence
  // the copy.
  return std::strtod(std::string(t).c_str(), nullptr);
}

enum class Failure { NONE, TOO_LARGE, BAD_TEXT, BAD_ASSIGNMENT, STACK, JUMPS, MEMORY };

// Holds the state of a single pass over one text. run() does the work in a fixed order: scan the
// text into pending_, order it into ops_ and kinds_, fill in the jump targets, then check the
// paths. position_only() reads those finished lists, so it is meaningful only after run() has
// returned NONE.
class Compiler {
 public:
  // Text and image are kept as a view and a reference, so both must outlive the compiler.
  Compiler(std::string_view text, MathMode mode, const ImageCalc& image, Capacities cap)
      : text_(text), mode_(mode), image_(image), cap_(cap) {}

  Failure run();
  bool position_only() const;

  std::string_view text_;
  MathMode mode_;
  // Must stay declared before math_, whose initialiser reads it; members are initialised in order
  // of declaration.
  const ImageCalc& image_;  // the image compiled for: its fn1 to fn4 and release
  Capacities cap_;
  std::vector<Pending> pending_;
  // ops_ and kinds_ run in parallel: entry i of each describes the same operation. The checks read
  // the kinds and leave the operations themselves uncalled.
  std::vector<FormulaOp> ops_;
  std::vector<OpKind> kinds_;
  // Rows of the value table, one for each LOAD or STORE operation. Operations carry no operand of
  // their own, so the nth load takes the nth entry, and a jump has to move these positions along
  // with the operation position.
  std::vector<uint16_t> loads_, stores_;
  // Reserved names fill the first RESERVED_COUNT rows; the variables and constants of the text
  // follow in the order they are first met.
  std::vector<ValueEntry> values_;
  std::vector<JumpEntry> jumps_;
  bool has_init_ = false;
  bool uses_jumps_ = false;
  bool rand_seen_ = false;
  // Set when a fixed-point compilation meets scrnpix, scrnmax or maxit; handed to the caller as
  // needs_float.
  bool float_toggle_ = false;
  int max_depth_ = 0;
  int16_t highest_fn_ = 0;
  bool p1_ = false, p2_ = false, p3_ = false, ismand_ = false;
  // Constants are converted in the fixed-point scale of the image compiled for.
  Arith math_{image_.fixed, image_.compat};

 private:
  Failure failure_ = Failure::NONE;
  // True where an operand has to come next. It tells a negation from a subtraction and an empty
  // statement from one that left a value. Parentheses and modulus bars leave it as it is.
  bool expecting_ = true;
  int depth_ = 0;
  // Number of assignments already opened in this statement. Each raises the level like a
  // parenthesis, so everything to the right of '=' is computed before the store.
  int assign_depth_ = 0;
  // Depth at which the innermost open modulus bar stands; the enclosing ones wait in
  // modulus_stack_.
  int modulus_level_ = NO_MODULUS;
  std::vector<int> modulus_stack_;

  int32_t level_precedence(int32_t base) const {
    return base - LEVEL_SHIFT * (depth_ + assign_depth_);
  }
  void fail(Failure f) {
    // The first failure is kept, so a later one that follows from it cannot replace the message.
    if (failure_ == Failure::NONE) failure_ = f;
  }
  void append(BoundOp op, int32_t precedence, bool negate = false) {
    if (pending_.size() >= static_cast<size_t>(cap_.ops)) return fail(Failure::TOO_LARGE);
    pending_.push_back({op, precedence, negate});
  }
  void append_slot(Slot s, int32_t base) {
    append(slot_operation(mode_, s, image_.compat), level_precedence(base));
  }
  void append_empty(int32_t precedence) { append({}, precedence); }
  void record_jump(int16_t kind) {
    if (jumps_.size() >= static_cast<size_t>(MAX_JUMPS)) return fail(Failure::TOO_LARGE);
    jumps_.push_back({kind, 0, 0, 0, 0});
    uses_jumps_ = true;
  }
  // Levels start afresh with each statement, so an unclosed parenthesis or bar does not shift the
  // precedences of the next one.
  void end_statement() {
    expecting_ = true;
    depth_ = 0;
    assign_depth_ = 0;
    modulus_level_ = NO_MODULUS;
    modulus_stack_.clear();
  }
  void reset_values();
  size_t scan_token(size_t n);
  bool flow_keyword(std::string_view token);
  bool function_name(std::string_view token, size_t after);
  size_t load_value(size_t start, size_t length);
  void note_reserved(size_t row);
  void assign();
  void order_by_precedence();
  bool fill_jump_table();
  int fill_if_group(int e, const std::vector<JumpEntry>& rec);
  bool check_runs();
};

void Compiler::reset_values() {
  const ImageDescription& d = image_.desc;
  values_.assign(RESERVED_COUNT, ValueEntry{});
  for (size_t i = 0; i < RESERVED_COUNT; ++i) {
    // Reserved names do not come from the text, so they have no position in it; code that wants
    // the name of such a row must take it from RESERVED_NAMES.
    values_[i].name_start = -1;
    values_[i].name_length = static_cast<int16_t>(std::string_view(RESERVED_NAMES[i]).size());
  }
  auto set = [&](int row, double x, double y) {
    values_[row].value = value_from_doubles(mode_, x, y, math_);
  };
  // Every reserved row starts at zero, and the rows known before the first pixel are then
  // overwritten. The order matters, as this loop would wipe them.
  for (int row = 0; row < RESERVED_COUNT; ++row) set(row, 0, 0);
  set(RV_P1, d.params[0], d.params[1]);
  set(RV_P2, d.params[2], d.params[3]);
  set(RV_P3, d.params[4], d.params[5]);
  set(RV_PI, 4 * std::atan(1.0), 0);
  set(RV_E, std::exp(1.0), 0);
  set(RV_SCRNMAX, image_.state.x_dots, image_.state.y_dots);
  set(RV_MAXIT, static_cast<double>(d.max_iter), 0);
  set(RV_ISMAND, d.ismand ? 1.0 : 0.0, 0);
}

// Called for each reference to a reserved row, even one that assign() later turns into a store, so
// assigning to p1 also counts as using it.
void Compiler::note_reserved(size_t row) {
  switch (row) {
    case RV_P1:
      p1_ = true;
      break;
    case RV_P2:
      p2_ = true;
      break;
    case RV_P3:
      p3_ = true;
      break;
    case RV_ISMAND:
      ismand_ = true;
      break;
    case RV_RAND:
      rand_seen_ = true;
      break;
    case RV_SCRNPIX:
    case RV_SCRNMAX:
    case RV_MAXIT:
      if (mode_ == MATH_FIXED) float_toggle_ = true;
      break;
    default:
      break;
  }
}

// Loads the variable or constant at `start`; returns the length of text it covers.
size_t Compiler::load_value(size_t start, size_t length) {
  std::string_view token = text_.substr(start, length);
  const bool numeric = is_digit(token[0]) || token[0] == '.';
  // A minus directly in front of a number becomes part of the constant.
  const bool fold = numeric && !pending_.empty() && pending_.back().negate && start > 0 &&
                    text_[start - 1] == '-';
  size_t name_start = fold ? start - 1 : start;
  size_t name_length = fold ? length + 1 : length;
  // A complex constant "(x,y)" as the tokeniser wrote it.
  bool complex = false;
  double imaginary = 0;
  // With "(-1,2)" the number starts at position 2 and the minus moves name_start to 1, so the
  // parenthesis is found at 0. The parts give the value -1 and 2 and the name "-1,2". The closing
  // parenthesis is left for run(), which has already counted the opening one.
  if (numeric && name_start > 0 && text_[name_start - 1] == '(') {
    size_t p = start + length;
    if (p < text_.size() && text_[p] == ',') {
      size_t q = p + 1;
      const bool negative = q < text_.size() && text_[q] == '-';
      if (negative) ++q;
      const size_t digits = q < text_.size() ? number_length(text_, q) : 0;
      if (digits > 0 && q + digits < text_.size() && text_[q + digits] == ')') {
        complex = true;
        imaginary = decimal_value(text_.substr(q, digits)) * (negative ? -1 : 1);
        name_length = q + digits - name_start;
      }
    }
  }
  std::string_view name = text_.substr(name_start, name_length);
  size_t row = values_.size();
  // Variables and simple constants share a row when their names match. Constants are compared as
  // text, so "2" and "2.0" get two rows. A complex constant skips the search and gets a new row
  // each time.
  if (!complex) {
    for (size_t i = 0; i < values_.size(); ++i) {
      const ValueEntry& v = values_[i];
      std::string_view existing =
          i < RESERVED_COUNT
              ? std::string_view(RESERVED_NAMES[i])
              : text_.substr(static_cast<size_t>(v.name_start), static_cast<size_t>(v.name_length));
      if (same_name(existing, name)) {
        row = i;
        break;
      }
    }
  }
  if (row < RESERVED_COUNT) note_reserved(row);
  if (row == values_.size()) {
    if (values_.size() >= static_cast<size_t>(cap_.values)) {
      fail(Failure::TOO_LARGE);
      return name_start + name_length - start;
    }
    ValueEntry v;
    // Names are kept as 16-bit offsets into the text; run() refuses a text longer than
    // MAX_FORMULA_TEXT before any offset is made.
    v.name_start = static_cast<int16_t>(name_start);
    v.name_length = static_cast<int16_t>(name_length);
    if (numeric) {
      const double real = decimal_value(text_.substr(start, length)) * (fold ? -1 : 1);
      v.value = value_from_doubles(mode_, real, imaginary, math_);
    }
    values_.push_back(v);
  }
  // The sign is now in the constant, so the pending negation has to go, or the number would be
  // negated twice. As a result "-2^2" squares -2 and gives 4.
  if (fold) pending_.pop_back();
  if (loads_.size() >= cap_.loads()) {
    fail(Failure::TOO_LARGE);
  } else {
    loads_.push_back(static_cast<uint16_t>(row));
  }
  append_slot(Slot::LOAD, 1);
  // The length is counted from `start`, not from the minus, because run() has already passed the
  // sign.
  return name_start + name_length - start;
}

bool Compiler::flow_keyword(std::string_view token) {
  if (same_name(token, "if")) {
    // The condition follows in the text but is emitted first, because its parentheses make it bind
    // tighter than this jump.
    append(slot_operation(mode_, Slot::JUMP_IF_FALSE, image_.compat), PREC_FLOW);
    record_jump(FLOW_IF);
    expecting_ = true;
  } else if (same_name(token, "elseif")) {
    // An elseif takes two rows: one for the jump that ends the preceding branch and one for its
    // own test. fill_jump_table() relies on this pairing and on the jump coming first.
    record_jump(FLOW_ELSEIF);
    record_jump(FLOW_ELSEIF);
    append(slot_operation(mode_, Slot::JUMP, image_.compat), PREC_FLOW);
    // Without this barrier the clear, at -30000, would count as binding tighter than the jump and
    // be emitted before it. A branch that has just finished would then meet the clear ahead of its
    // exit.
    append_empty(PREC_STATEMENT);
    append(slot_operation(mode_, Slot::CLEAR, image_.compat), PREC_CLEAR);
    append(slot_operation(mode_, Slot::JUMP_IF_FALSE, image_.compat), PREC_FLOW);
    expecting_ = true;
  } else if (same_name(token, "else")) {
    record_jump(FLOW_ELSE);
    append(slot_operation(mode_, Slot::JUMP, image_.compat), PREC_FLOW);
  } else if (same_name(token, "endif")) {
    record_jump(FLOW_ENDIF);
    append(slot_operation(mode_, Slot::JUMP_LABEL, image_.compat), PREC_FLOW);
  } else {
    return false;
  }
  return true;
}

bool Compiler::function_name(std::string_view token, size_t after) {
  // Only a name directly followed by '(' is a function. Keywords are tried earlier in
  // scan_token(), so "if(" does not arrive here.
  if (after >= text_.size() || text_[after] != '(') return false;
  int found = -1;
  for (int i = 0; i < FORMULA_FUNCTION_COUNT; ++i)
    if (same_name(token, FUNCTION_NAMES[i])) found = i;
  // Records the highest of fn1 to fn4 that the text mentions: fn1 and fn3 together give 3.
  if (token.size() == 3 && same_name(token.substr(0, 2), "fn") && token[2] >= '1' &&
      token[2] <= '4')
    highest_fn_ = std::max<int16_t>(highest_fn_, static_cast<int16_t>(token[2] - '0'));
  // An unknown name before a parenthesis becomes an operation that does nothing, not an error. The
  // argument stands one level deeper, so in "sin(z)" the load at -14 is emitted before the
  // function at 1.
  append(found >= 0 ? function_operation(mode_, found, image_.functions)
                    : slot_operation(mode_, Slot::NOTHING, image_.compat),
         level_precedence(1));
  expecting_ = true;
  return true;
}

// A name, number or keyword starting at n; returns the position after it.
size_t Compiler::scan_token(size_t n) {
  if (!is_token_char(text_[n])) {
    fail(Failure::BAD_TEXT);
    return n + 1;
  }
  size_t end = n;
  while (end < text_.size() && is_token_char(text_[end])) ++end;
  const bool numeric = is_digit(text_[n]) || text_[n] == '.';
  // A sign is not a token character, so "2.5e-3" first ends after "2.5e" and is extended here. The
  // test for a number keeps "e+1" an addition to the constant e.
  if (numeric && (text_[end - 1] == 'e' || text_[end - 1] == 'E') && end < text_.size() &&
      (text_[end] == '+' || text_[end] == '-')) {
    ++end;
    while (end < text_.size() && is_digit(text_[end])) ++end;
  }
  std::string_view token = text_.substr(n, end - n);
  if (flow_keyword(token)) return end;
  if (function_name(token, end)) return end;
  const size_t covered = load_value(n, end - n);
  expecting_ = false;
  // For a complex constant the covered length reaches past the token, over the comma and the
  // imaginary part, so that run() does not take that comma for the end of a statement.
  return n + std::max(covered, end - n);
}

// The name to the left of '=' has already been appended as a load. That load is turned into a
// store in place, and its row moves from the load list to the store list, which keeps both lists
// in step with the operations.
void Compiler::assign() {
  if (pending_.empty() || pending_.back().op.op == nullptr ||
      pending_.back().op.kind != OpKind::LOAD || loads_.empty())
    return fail(Failure::BAD_ASSIGNMENT);
  if (stores_.size() >= cap_.stores()) return fail(Failure::TOO_LARGE);
  // The store keeps the level of the text before '='. In "z=z+1" it has 5, while the operands to
  // the right have 1 - 15 = -14 and the addition 4 - 15 = -11, which gives load z, load 1, add,
  // store z.
  pending_.back() = {slot_operation(mode_, Slot::STORE, image_.compat), level_precedence(5), false};
  stores_.push_back(loads_.back());
  loads_.pop_back();
  ++assign_depth_;
  expecting_ = true;
}

// Postfix order: an entry is emitted after every following entry that binds tighter.
void Compiler::order_by_precedence() {
  // Entries that have been begun but still wait for their operands, the innermost on top.
  std::vector<size_t> stack;
  size_t cursor = 0;
  while (cursor < pending_.size()) {
    if (pending_[cursor].op.op == nullptr) {
      ++cursor;
      continue;
    }
    stack.push_back(cursor++);
    while (!stack.empty()) {
      const Pending& self = pending_[stack.back()];
      // The comparison is strict, so equal operators run from left to right: a-b-c is (a-b)-c, and
      // 2^3^2 is (2^3)^2 = 64. An empty entry also ends the search, which keeps the operations of
      // one statement out of the next.
      if (cursor < pending_.size() && pending_[cursor].op.op != nullptr &&
          pending_[cursor].precedence < self.precedence) {
        stack.push_back(cursor++);
        continue;
      }
      ops_.push_back(self.op.op);
      kinds_.push_back(self.op.kind);
      stack.pop_back();
    }
  }
}

Failure Compiler::run() {
  if (text_.size() > static_cast<size_t>(MAX_FORMULA_TEXT)) return Failure::TOO_LARGE;
  // Has to come before the scan, as load_value() looks names up in the reserved rows and numbers
  // new rows after them.
  reset_values();
  size_t n = 0;
  while (n < text_.size() && failure_ == Failure::NONE) {
    const char c = text_[n];
    const char next = n + 1 < text_.size() ? text_[n + 1] : '\0';
    switch (c) {
      case ' ':
      case '\t':
      case '\r':
      case '\n':
        ++n;
        break;
      case '(':
        // Parentheses produce no operation; they only change the level that later entries are
        // given.
        ++depth_;
        ++n;
        break;
      case ')':
        --depth_;
        ++n;
        break;
      case ',':
      case ';':
        // An empty statement, as in ",," or after "else", has left no value, so no clear is made
        // for it.
        if (!expecting_) {
          append_empty(PREC_STATEMENT);
          append(slot_operation(mode_, Slot::CLEAR, image_.compat), PREC_CLEAR);
        }
        end_statement();
        ++n;
        break;
      case ':':
        // The empty entry makes the initialisation finish completely before END_INIT, whose low
        // precedence would otherwise carry it ahead of waiting operators.
        append_empty(PREC_STATEMENT);
        append(slot_operation(mode_, Slot::END_INIT, image_.compat), PREC_CLEAR);
        end_statement();
        has_init_ = true;
        ++n;
        break;
      case '=':
        if (next == '=') {
          append_slot(Slot::EQUAL, 6);
          expecting_ = true;
          n += 2;
        } else {
          assign();
          ++n;
        }
        break;
      case '<':
      case '>': {
        const bool or_equal = next == '=';
        const Slot s = c == '<' ? (or_equal ? Slot::LESS_EQUAL : Slot::LESS)
                                : (or_equal ? Slot::GREATER_EQUAL : Slot::GREATER);
        append_slot(s, 6);
        expecting_ = true;
        n += or_equal ? 2 : 1;
        break;
      }
      case '!':
        if (next != '=') {
          // n is not advanced here; the recorded failure is what ends the loop.
          fail(Failure::BAD_TEXT);
          break;
        }
        append_slot(Slot::NOT_EQUAL, 6);
        expecting_ = true;
        n += 2;
        break;
      case '&':
        if (next != '&') {
          fail(Failure::BAD_TEXT);
          break;
        }
        append_slot(Slot::AND, 7);
        expecting_ = true;
        n += 2;
        break;
      case '|':
        if (next == '|') {
          append_slot(Slot::OR, 7);
          expecting_ = true;
          n += 2;
        } else if (depth_ - modulus_level_ == 1) {
          // One level above the open bar, this bar closes it, and the enclosing bar becomes
          // current again.
          --depth_;
          modulus_level_ = modulus_stack_.empty() ? NO_MODULUS : modulus_stack_.back();
          if (!modulus_stack_.empty()) modulus_stack_.pop_back();
          ++n;
        } else {
          // In "|a+(|b|)|" the second bar stands two levels above the first, so it opens a nested
          // modulus. Without the parentheses it would close the first one.
          modulus_stack_.push_back(modulus_level_);
          append_slot(Slot::MODULUS, 2);
          // The operation is appended before the depth rises, so it stays outside its own operand
          // and is emitted after it.
          modulus_level_ = depth_;
          ++depth_;
          ++n;
        }
        break;
      case '+':
        append_slot(Slot::ADD, 4);
        expecting_ = true;
        ++n;
        break;
      case '-':
        if (expecting_) {
          // Negation has the same precedence as '^', so "-z^2" negates z first and then takes the
          // power.
          append(slot_operation(mode_, Slot::NEGATE, image_.compat), level_precedence(2), true);
        } else {
          append_slot(Slot::SUBTRACT, 4);
        }
        expecting_ = true;
        ++n;
        break;
      case '*':
      case '/':
        append_slot(c == '*' ? Slot::MULTIPLY : Slot::DIVIDE, 3);
        expecting_ = true;
        ++n;
        break;
      case '^':
        append_slot(Slot::POWER, 2);
        expecting_ = true;
        ++n;
        break;
      default:
        n = scan_token(n);
        break;
    }
  }
  append_empty(PREC_END);
  if (failure_ != Failure::NONE) return failure_;
  order_by_precedence();
  // The targets are positions in the ordered list, so they can be filled in only after ordering,
  // and check_runs() needs them complete.
  if (uses_jumps_ && !fill_jump_table()) return Failure::JUMPS;
  if (!check_runs()) return failure_ == Failure::NONE ? Failure::STACK : failure_;
  return Failure::NONE;
}

// Rows were recorded in the order of the text. The first loop pairs each with the next operation
// of the kind it expects; the second part walks the rows from the end and links each if with its
// endif. A missing operation or an unbalanced group returns false, which run() reports as JUMPS.
bool Compiler::fill_jump_table() {
  const int rows = static_cast<int>(jumps_.size());
  if (rows == 0) return false;
  // Where each row's operation stands, with the loads and stores before it.
  std::vector<JumpEntry> rec(jumps_.size());
  int row = 0;
  int loads = 0, stores = 0;
  bool second_of_pair = false;
  for (size_t i = 0; i < kinds_.size(); ++i) {
    if (row < rows) {
      const int16_t kind = jumps_[static_cast<size_t>(row)].kind;
      OpKind wanted = OpKind::JUMP_LABEL;
      if (kind == FLOW_IF) wanted = OpKind::JUMP_IF_FALSE;
      if (kind == FLOW_ELSEIF) wanted = second_of_pair ? OpKind::JUMP_IF_FALSE : OpKind::JUMP;
      if (kind == FLOW_ELSE) wanted = OpKind::JUMP;
      if (kinds_[i] == wanted) {
        rec[static_cast<size_t>(row)] = {kind, static_cast<int16_t>(i), static_cast<int16_t>(loads),
                                         static_cast<int16_t>(stores), 0};
        if (kind == FLOW_ELSEIF) second_of_pair = !second_of_pair;
        ++row;
      }
    }
    if (kinds_[i] == OpKind::LOAD) ++loads;
    if (kinds_[i] == OpKind::STORE) ++stores;
  }
  if (row != rows || jumps_.front().kind != FLOW_IF || jumps_.back().kind != FLOW_ENDIF)
    return false;
  // Each call handles one outermost group and returns the row of its if, so the next group to the
  // left ends one row before that. Reaching 0 means that every row belongs to a group.
  int i = rows;
  do {
    i = fill_if_group(i - 1, rec);
    if (i < 0) return false;
  } while (i > 0);
  return true;
}

// Links the group that ends at row e and returns the row of its if, or -1 if there is none.
// Reading backwards, `last` is where a failed test has to go. For if, else, endif in rows 0, 1, 2,
// the else jumps to the operation of row 2 with next 3, and the if to that of row 1 with next 2.
int Compiler::fill_if_group(int e, const std::vector<JumpEntry>& rec) {
  if (e < 0 || jumps_[static_cast<size_t>(e)].kind != FLOW_ENDIF) return -1;
  auto target = [&](int i, int to, int next) {
    JumpEntry& j = jumps_[static_cast<size_t>(i)];
    const JumpEntry& r = rec[static_cast<size_t>(to)];
    j.target_op = r.target_op;
    j.target_load = r.target_load;
    j.target_store = r.target_store;
    j.next = static_cast<int16_t>(next);
  };
  int last = e;
  for (int i = e - 1; i >= 0; --i) {
    switch (jumps_[static_cast<size_t>(i)].kind) {
      case FLOW_IF:
        target(i, last, last + 1);
        return i;
      case FLOW_ELSEIF:
        if (i == 0 || jumps_[static_cast<size_t>(i - 1)].kind != FLOW_ELSEIF) return -1;
        // A failed test goes on to the following alternative, while the jump in the row before it
        // leaves the whole group. An earlier failed test lands on that jump and continues behind
        // it, at the clear before this condition.
        target(i, last, last + 1);
        target(i - 1, e, e + 1);
        last = i - 1;
        --i;
        break;
      case FLOW_ELSE:
        target(i, e, e + 1);
        last = i;
        break;
      default:
        // An endif met on the way closes a nested group. It is linked by itself, and the walk
        // resumes to the left of its if.
        i = fill_if_group(i, rec);
        if (i < 0) return -1;
        break;
    }
  }
  return -1;
}

// Follows every path through the operations: each run must find its operands on the stack,
// meet the jump-table rows in order, and jump forward within the list and within its part
// (initialisation or iteration). Gives the deepest stack position.
bool Compiler::check_runs() {
  struct Entry {
    // The smallest and largest stack depth over all paths that arrive here, and the jump-table row
    // those paths expect next.
    bool reached = false;
    int low = 0, high = 0;
    int jump = 0;
  };
  const int count = static_cast<int>(kinds_.size());
  // The additional entry stands for the end of the list, which the last operation or a jump to it
  // can reach.
  std::vector<Entry> at(static_cast<size_t>(count) + 1);
  std::vector<int> row_of(static_cast<size_t>(count), -1);
  {
    int row = 0;
    for (int i = 0; i < count; ++i) {
      const OpKind k = kinds_[static_cast<size_t>(i)];
      if (k == OpKind::JUMP || k == OpKind::JUMP_IF_FALSE || k == OpKind::JUMP_IF_TRUE ||
          k == OpKind::JUMP_LABEL)
        row_of[static_cast<size_t>(i)] = row++;
    }
    if (row != static_cast<int>(jumps_.size())) return false;
  }
  int end_init = -1;
  for (int i = 0; i < count; ++i)
    if (kinds_[static_cast<size_t>(i)] == OpKind::END_INIT && end_init < 0) end_init = i;
  bool sound = true;
  // Merges another path into operation k. The depths may differ and widen the range, but the next
  // jump row must be the same on every path, since the program has one position in the table.
  auto reach = [&](int k, int low, int high, int jump) {
    Entry& e = at[static_cast<size_t>(k)];
    if (!e.reached) {
      e = {true, low, high, jump};
      return;
    }
    e.low = std::min(e.low, low);
    e.high = std::max(e.high, high);
    if (e.jump != jump) sound = false;
  };
  at[0] = {true, 0, 0, 0};
  max_depth_ = 0;
  // One pass in list order is enough: jumps go forward only, so all paths into an operation are
  // known when its turn comes.
  for (int i = 0; i < count && sound; ++i) {
    const Entry e = at[static_cast<size_t>(i)];
    if (!e.reached) continue;
    int low = e.low, high = e.high;
    const OpKind k = kinds_[static_cast<size_t>(i)];
    switch (k) {
      case OpKind::LOAD:
        ++low;
        ++high;
        break;
      case OpKind::BINARY:
        // Depth 0 still has the bottom entry of the stack, so depth 1 means two entries, enough
        // for a binary operation.
        if (low < 1) return false;
        --low;
        --high;
        break;
      case OpKind::CLEAR:
      case OpKind::END_INIT:
        low = high = 0;
        break;
      default:
        break;
    }
    max_depth_ = std::max(max_depth_, high);
    const bool flow = row_of[static_cast<size_t>(i)] >= 0;
    if (!flow) {
      reach(i + 1, low, high, e.jump);
      continue;
    }
    if (e.jump != row_of[static_cast<size_t>(i)]) return false;
    const JumpEntry& j = jumps_[static_cast<size_t>(e.jump)];
    if (k != OpKind::JUMP) reach(i + 1, low, high, e.jump + 1);
    if (k == OpKind::JUMP_LABEL) continue;
    const int t = j.target_op;
    if (t <= i || t >= count) return false;
    // A jump out of the initialisation would pass over END_INIT and run iteration code too early.
    if (end_init >= 0 && i < end_init && t >= end_init) return false;
    int loads = 0, stores = 0;
    for (int m = 0; m < t; ++m) {
      loads += kinds_[static_cast<size_t>(m)] == OpKind::LOAD;
      stores += kinds_[static_cast<size_t>(m)] == OpKind::STORE;
    }
    // The jump sets the load and store positions from its row. If they did not match the
    // operations skipped, every later load or store would use the wrong value.
    if (j.target_load != loads || j.target_store != stores) return false;
    // A jump resumes behind its target: the target itself, an else jump or an endif label, is
    // passed over.
    reach(t + 1, low, high, j.next);
  }
  return sound;
}

// Whether a pixel's colour depends on its position only, so that any thread may compute any
// pixel: follows every path from the start of a pixel through the initialisation into the
// iteration part (whose later runs start with at least what the first one had written) and
// asks of every value it reads that it be written before on every path, set for each pixel
// (pixel, scrnpix, whitesq) or never written at all. The stack's bottom entry keeps what the
// last clear left there, so it counts as a value too. Random numbers, a second ':' and
// anything the paths cannot follow answer no.
bool Compiler::position_only() const {
  if (rand_seen_) return false;
  const int count = static_cast<int>(kinds_.size());
  if (ops_.size() != kinds_.size()) return false;
  const size_t value_count = values_.size();
  if (value_count < RESERVED_COUNT) return false;
  // Rows that some operation writes. The others keep their value from pixel to pixel and may be
  // read at any time. In "z=pixel:z=z*z+c,c=pixel" c is written but read earlier, so its value
  // would come from a previous run and the answer is no.
  std::vector<bool> may_change(value_count, false);
  for (uint16_t row : stores_) {
    if (row >= value_count) return false;
    may_change[row] = true;
  }
  int end_inits = 0;
  for (int i = 0; i < count; ++i) {
    const OpCode code = identify_operation(mode_, ops_[static_cast<size_t>(i)]).code;
    if (code == OpCode::SRAND) return false;
    // Squaring also writes lastsqr, although no store in the list shows it.
    if (code == OpCode::SQR) may_change[RV_LASTSQR] = true;
    end_inits += kinds_[static_cast<size_t>(i)] == OpKind::END_INIT;
  }
  if (end_inits > 1 || has_init_ != (end_inits == 1)) return false;

  // What every path into an operation has: the values written, whether the bottom entry was,
  // and the range of stack depths.
  struct Paths {
    bool reached = false;
    std::vector<bool> written;
    bool bottom_written = false;
    int low = 0, high = 0;
  };
  std::vector<Paths> at(static_cast<size_t>(count) + 1);
  auto reach = [&](int k, const Paths& p) {
    Paths& e = at[static_cast<size_t>(k)];
    if (!e.reached) {
      e = p;
      return;
    }
    // A value counts as written only if it is written on every path that meets here.
    for (size_t v = 0; v < value_count; ++v) e.written[v] = e.written[v] && p.written[v];
    e.bottom_written = e.bottom_written && p.bottom_written;
    e.low = std::min(e.low, p.low);
    e.high = std::max(e.high, p.high);
  };
  Paths start;
  start.reached = true;
  start.written.assign(value_count, false);
  start.written[RV_PIXEL] = start.written[RV_SCRNPIX] = start.written[RV_WHITESQ] = true;
  at[0] = start;
  auto known = [&](const Paths& p, size_t row) {
    return row < value_count && (p.written[row] || !may_change[row]);
  };
  // The top of the stack is known unless some path reads the bottom entry unwritten.
  auto top_known = [](const Paths& p) { return p.low > 0 || p.bottom_written; };
  // z goes to the orbit when the initialisation ends, before the first iteration.
  if (!has_init_ && !known(start, RV_Z)) return false;

  int load = 0, store = 0, row = 0;
  for (int i = 0; i < count; ++i) {
    const OpKind k = kinds_[static_cast<size_t>(i)];
    const bool flow = k == OpKind::JUMP || k == OpKind::JUMP_IF_FALSE ||
                      k == OpKind::JUMP_IF_TRUE || k == OpKind::JUMP_LABEL;
    // The positions advance even for operations no path reaches, because the lists hold entries
    // for those too.
    const int this_load = load, this_store = store, this_row = row;
    load += k == OpKind::LOAD;
    store += k == OpKind::STORE;
    row += flow;
    Paths p = at[static_cast<size_t>(i)];
    if (!p.reached) continue;
    switch (k) {
      case OpKind::LOAD:
        if (static_cast<size_t>(this_load) >= loads_.size()) return false;
        if (!known(p, loads_[static_cast<size_t>(this_load)])) return false;
        ++p.low;
        ++p.high;
        break;
      case OpKind::STORE:
        if (static_cast<size_t>(this_store) >= stores_.size() || !top_known(p)) return false;
        p.written[stores_[static_cast<size_t>(this_store)]] = true;
        break;
      case OpKind::CLEAR:
        // The top is copied into the bottom entry.
        if (p.low > 0) p.bottom_written = true;
        p.low = p.high = 0;
        break;
      case OpKind::END_INIT:
        if (!known(p, RV_Z)) return false;
        p.low = p.high = 0;
        break;
      case OpKind::UNARY:
        if (p.low < 1 && !p.bottom_written) return false;
        if (identify_operation(mode_, ops_[static_cast<size_t>(i)]).code == OpCode::SQR)
          p.written[RV_LASTSQR] = true;
        break;
      case OpKind::BINARY:
        // The entry below the top is the bottom one on a path at depth 1.
        if (p.low < 1 || (p.low < 2 && !p.bottom_written)) return false;
        --p.low;
        --p.high;
        break;
      case OpKind::READS_BELOW:
        if (p.low < 1 || (p.low < 2 && !p.bottom_written)) return false;
        break;
      case OpKind::JUMP:
      case OpKind::JUMP_IF_FALSE:
      case OpKind::JUMP_IF_TRUE:
      case OpKind::JUMP_LABEL:
        break;
      case OpKind::EMPTY:
        return false;
    }
    if (!flow) {
      reach(i + 1, p);
      continue;
    }
    if (k != OpKind::JUMP_LABEL && k != OpKind::JUMP && !top_known(p)) return false;
    if (k != OpKind::JUMP) reach(i + 1, p);
    if (k == OpKind::JUMP_LABEL) continue;
    if (this_row >= static_cast<int>(jumps_.size())) return false;
    const int t = jumps_[static_cast<size_t>(this_row)].target_op;
    if (t <= i || t >= count) return false;
    reach(t + 1, p);
  }
  // The last statement's value decides the orbit's end; z goes to the orbit again.
  const Paths& end = at[static_cast<size_t>(count)];
  // An empty formula answers no here: its depth is 0 and nothing has written the bottom entry.
  return end.reached && top_known(end) && known(end, RV_Z);
}

// The message of a compilation that failed.
const char* failure_text(Failure f) {
  switch (f) {
    case Failure::NONE:
      break;
    case Failure::TOO_LARGE:
      return parse_error_text(PE_TOO_LARGE);
    case Failure::BAD_TEXT:
      return parse_error_text(PE_BAD_CHARACTER);
    case Failure::BAD_ASSIGNMENT:
      return parse_error_text(PE_ONLY_VARIABLES);
    case Failure::STACK:
      return parse_error_text(PE_SHOULD_BE_ARGUMENT);
    case Failure::JUMPS:
      return parse_error_text(PE_JUMP_PARSING);
    case Failure::MEMORY:
      return parse_error_text(PE_NO_MEMORY);
  }
  return nullptr;
}

// One pass over the text with the given capacities.
Failure compile_pass(std::string_view text, MathMode mode, const ImageCalc& image,
                     Capacities& capacities, FormulaResult* result) {
  try {
    Compiler c(text, mode, image, capacities);
    c.pending_.reserve(static_cast<size_t>(capacities.ops));
    const Failure f = c.run();
    if (f != Failure::NONE) return f;
    if (result == nullptr) {
      capacities.ops = static_cast<int>(c.pending_.size()) + CAPACITY_SLACK;
      capacities.values = static_cast<int>(c.values_.size()) + CAPACITY_SLACK;
      return f;
    }
    auto out = std::make_unique<CompiledFormula>();
    // Must come before the lists are moved out of the compiler, as it reads them.
    out->position_only = c.position_only();
    out->mode = mode;
    // The program owns a copy because the value table names its variables by offsets into this
    // text.
    out->text = std::string(text);
    out->op_list = std::move(c.ops_);
    out->op_kinds = std::move(c.kinds_);
    out->load_list = std::move(c.loads_);
    out->store_list = std::move(c.stores_);
    out->value_table = std::move(c.values_);
    out->jump_table = std::move(c.jumps_);
    out->has_init = c.has_init_;
    out->uses_jumps = c.uses_jumps_;
    out->max_depth = c.max_depth_;
    // The largest number that fits a signed 32-bit fixed-point value in this scale. With a scale
    // of 2^29, for instance, it lies just below 4.
    out->fixed_limit = 2147483647.0 / c.math_.fixed.fixed_one_double;
    if (c.rand_seen_) seed_rand_from_time(out->random);
    out->ready = true;
    result->program = std::move(out);
    result->needs_float = c.float_toggle_;
    FormulaUsage& u = result->usage;
    u.p1_used = c.p1_;
    u.p2_used = c.p2_;
    u.p3_used = c.p3_;
    u.uses_ismand = c.ismand_;
    u.highest_fn = c.highest_fn_;
    u.parsed = true;
    result->ok = true;
    return f;
  } catch (const std::bad_alloc&) {
    return Failure::MEMORY;
  }
}

}  // namespace

FormulaResult::FormulaResult() = default;
FormulaResult::FormulaResult(FormulaResult&&) noexcept = default;
FormulaResult& FormulaResult::operator=(FormulaResult&&) noexcept = default;
FormulaResult::~FormulaResult() = default;

FormulaResult compile_formula(std::string_view text, MathMode mode, const ImageCalc& image) {
  FormulaResult result;
  Capacities capacities;
  Failure f = compile_pass(text, mode, image, capacities, nullptr);
  if (f == Failure::NONE) f = compile_pass(text, mode, image, capacities, &result);
  if (f != Failure::NONE) {
    // Drops whatever the final pass had already filled in, so a failure leaves just its message.
    result = FormulaResult{};
    result.diagnostics.push_back({failure_text(f), false});
  }
  return result;
}

FormulaResult load_formula_text(std::string_view bytes, size_t entry_start, MathMode mode,
                                const ImageCalc& image, BadSymmetry bad) {
  PreparedFormula prepared = prepare_formula(bytes, entry_start, bad);
  FormulaResult result;
  if (prepared.ok) result = compile_formula(prepared.text, mode, image);
  // Set after compiling, because compile_formula() returns a completely new result.
  result.usage.symmetry = prepared.symmetry;
  // Messages of the check come before those of the compiler.
  result.diagnostics.insert(result.diagnostics.begin(),
                            std::make_move_iterator(prepared.diagnostics.begin()),
                            std::make_move_iterator(prepared.diagnostics.end()));
  return result;
}

FormulaResult load_formula(const FormulaSearch& search, std::string_view entry_name, MathMode mode,
                           const ImageCalc& image, BadSymmetry bad) {
  // An empty name gives a default result without searching.
  if (entry_name.empty()) return {};
  FormulaLookup lookup = locate_formula_entry(search, entry_name);
  if (!lookup.found) {
    FormulaResult result;
    result.diagnostics = std::move(lookup.diagnostics);
    return result;
  }
  return load_formula_text(lookup.entry.bytes, lookup.entry.entry_start, mode, image, bad);
}

uint32_t next_formula_generation() {
  // Unique in the program, so that a thread attached to the formula of one context never takes
  // another context's program for the one it knows.
  static std::atomic<uint32_t> last_generation{0};
  // The counter is raised before it is returned, so the first generation is 1 and 0 can stand for
  // no formula until the 32 bits wrap around.
  return ++last_generation;
}

void store_compiled_formula(CompiledFormula& out, FormulaResult& result) {
  if (!result.ok || !result.program) {
    // A failed compilation clears only these flags; the old lists and the generation stay in
    // place.
    out.ready = false;
    out.has_steps = false;
    return;
  }
  out = std::move(*result.program);
  // Has to follow the move, which overwrites the whole of `out` including its generation.
  out.generation = next_formula_generation();
  result.program.reset();
}

namespace {

struct SlotName {
  Slot slot;
  const char* name;
};
constexpr SlotName SLOT_NAMES[] = {
    {Slot::ADD, "add"},
    {Slot::SUBTRACT, "subtract"},
    {Slot::MULTIPLY, "multiply"},
    {Slot::DIVIDE, "divide"},
    {Slot::POWER, "power"},
    {Slot::NEGATE, "negate"},
    {Slot::MODULUS, "modulus"},
    {Slot::LESS, "less"},
    {Slot::GREATER, "greater"},
    {Slot::LESS_EQUAL, "less_equal"},
    {Slot::GREATER_EQUAL, "greater_equal"},
    {Slot::EQUAL, "equal"},
    {Slot::NOT_EQUAL, "not_equal"},
    {Slot::OR, "or"},
    {Slot::AND, "and"},
    {Slot::STORE, "store"},
    {Slot::LOAD, "load"},
    {Slot::CLEAR, "clear"},
    {Slot::END_INIT, "end_init"},
    {Slot::JUMP_IF_FALSE, "jump_if_false"},
    {Slot::JUMP_IF_TRUE, "jump_if_true"},
    {Slot::JUMP, "jump"},
    {Slot::JUMP_LABEL, "jump_label"},
    {Slot::ZERO, "zero"},
    {Slot::ONE, "one"},
    {Slot::NOTHING, "nothing"},
};
// NOTHING must remain the last slot. A slot added before it stops the build until the table has an
// entry more.
static_assert(std::size(SLOT_NAMES) == static_cast<size_t>(Slot::NOTHING) + 1);

std::string value_name(const CompiledFormula& f, uint16_t row) {
  // These rows have -1 as their name position, so they cannot be cut out of the text.
  if (row < RESERVED_COUNT) return RESERVED_NAMES[row];
  const ValueEntry& v = f.value_table[row];
  return f.text.substr(static_cast<size_t>(v.name_start), static_cast<size_t>(v.name_length));
}

}  // namespace

// Turns the current program back into names. Operations are recognised by comparing them with what
// each slot gives in the same mode; loads and stores take their names from the lists, which are
// read in step. What matches neither a slot nor a named function appears as "?".
std::string formula_listing() {
  const CompiledFormula& f = compiled_formula;
  std::string out;
  size_t load = 0, store = 0;
  for (size_t i = 0; i < f.op_list.size(); ++i) {
    if (!out.empty()) out += ", ";
    const OpKind k = f.op_kinds[i];
    if (k == OpKind::LOAD && load < f.load_list.size()) {
      out += "load " + value_name(f, f.load_list[load++]);
      continue;
    }
    if (k == OpKind::STORE && store < f.store_list.size()) {
      out += "store " + value_name(f, f.store_list[store++]);
      continue;
    }
    std::string name = "?";
    for (const SlotName& s : SLOT_NAMES)
      if (slot_operation(f.mode, s.slot, MathCompatibility{}).op == f.op_list[i]) name = s.name;
    // The named functions do not depend on the slots; fn1 to fn4 are not named.
    static const FunctionSlots any_slots = default_function_slots();
    // Runs only while no slot has matched, and stops at the first function found, so the highest
    // index wins if two share an operation.
    for (int n = FORMULA_FUNCTION_COUNT - 1; name == "?" && n >= 0; --n)
      if (n < FN_NAME_FN1 || n > FN_NAME_FN4)
        if (function_operation(f.mode, n, any_slots).op == f.op_list[i]) name = FUNCTION_NAMES[n];
    out += name;
  }
  return out;
}

}  // namespace kal
