// Formula files: the entry search, the header check, the tokeniser, the syntax check with its
// error report, the canonical formula text and the scan for the parameters a formula uses.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <vector>

#include "core/image_description.h"
#include "formula/formula.h"
#include "formula/formula_private.h"
#include "platform/files.h"

namespace kal {

// Shared result of a parameter scan: formula_function_count reads it and clear_formula_usage
// resets its findings.
FormulaUsage formula_usage;
FormulaSettings formula_settings;

namespace {

// The error number is the index into this table, so the order must follow the PE_ codes. The
// assertion below checks the count, not the order.
constexpr const char* PARSE_ERRORS[] = {
    "Should be an Argument",
    "Should be an Operator",
    "')' needs a matching '('",
    "Need more ')'",
    "Undefined Operator",
    "Undefined Function",
    "Table overflow",
    "Didn't find matching ')' in symmetry declaration",
    "No '{' found on first line",
    "Unexpected EOF!",
    "Symmetry below is invalid, will use NOSYM",
    "Formula is too large",
    "Insufficient memory to run fractal type 'formula'",
    "Could not open file where formula located",
    "No characters may precede jump instruction",
    "No characters may follow this jump instruction",
    "Jump instruction missing required (boolean argument)",
    "Next jump after \"else\" must be \"endif\"",
    "\"endif\" has no matching \"if\"",
    "Misplaced \"else\" or \"elseif()\"",
    "\"if()\" in initialization has no matching \"endif\"",
    "\"if()\" has no matching \"endif\"",
    "Error in parsing jump statements",
    "Formula has too many jump commands",
    "Formula name has too many characters",
    "Only variables are allowed to left of assignment",
    "Illegal variable name",
    "Invalid constant expression",
    "This character not supported by parser",
    "Nesting of parentheses exceeds maximum depth",
    "Unmatched modulus operator \"|\" in this expression",
    "Can't use function name as variable",
    "Negative exponent must be enclosed in parens",
    "Variable or constant exceeds 32 character limit",
    "Only one \":\" permitted in a formula",
    "Invalid ParseErrs code",
};
static_assert(std::size(PARSE_ERRORS) == PE_INVALID_CODE + 1);

struct SymmetryName {
  const char* keyword;
  int16_t value;
};
// The keywords are compared exactly, after the header check has put the declaration in upper case
// and removed its blanks. A _NOPARM form carries the negated value of its plain form.
constexpr SymmetryName SYMMETRY_NAMES[] = {
    {"NOSYM", 0},        {"XAXIS_NOPARM", -1},  {"XAXIS", 1},  {"YAXIS_NOPARM", -2},
    {"YAXIS", 2},        {"XYAXIS_NOPARM", -3}, {"XYAXIS", 3}, {"ORIGIN_NOPARM", -4},
    {"ORIGIN", 4},       {"PI_SYM_NOPARM", -5}, {"PI_SYM", 5}, {"XAXIS_NOIMAG", -6},
    {"XAXIS_NOREAL", 6}, {"NOPLOT", 99},
};
static_assert(std::size(SYMMETRY_NAMES) == 14);

// The place in this list becomes the token_id of an operator token, so the order must agree with
// the OP_ constants.
constexpr const char* OPERATORS[] = {",",  "!=", "=", "==", "<", "<=", ">", ">=", "|",
                                     "||", "&&", ":", "+",  "-", "*",  "/", "^"};
static_assert(std::size(OPERATORS) == 17);

// Flow tokens get the index plus one as their id: "if" is 1 and "endif" is 4.
constexpr const char* FLOW_WORDS[] = {"if", "elseif", "else", "endif"};
static_assert(std::size(FLOW_WORDS) == 4);

// The syntax-check error recorded for each tokeniser error kind 2 to 10.
constexpr int16_t TOKEN_ERROR_CODES[] = {PE_BAD_CHARACTER,  PE_ILLEGAL_NAME,   PE_TOO_LONG,
                                         PE_FUNCTION_NAME,  PE_JUMP_ARGUMENT,  PE_JUMP_FOLLOWED,
                                         PE_UNDEFINED_FUNC, PE_UNDEFINED_OPER, PE_BAD_CONSTANT};
static_assert(std::size(TOKEN_ERROR_CODES) == TE_BAD_NUMBER - TE_BAD_CHAR + 1);

constexpr int END_OF_FILE = -1;
// By DOS convention this byte marks the end of a text file, so is_end treats it like the real end.
constexpr int CTRL_Z = 26;
constexpr int MAX_NAME_CHARS = 18;
constexpr int MAX_TOKEN_CHARS = 32;
constexpr int MAX_SYMMETRY_CHARS = 19;
constexpr int MAX_PAREN_DEPTH = 32;
constexpr int MAX_ERRORS = 3;
constexpr int REPORT_WIDTH = 74;

bool is_end(int c) {
  return c == END_OF_FILE || c == CTRL_Z;
}
bool is_digit(int c) {
  return c >= '0' && c <= '9';
}
bool is_lower_alpha(int c) {
  return c >= 'a' && c <= 'z';
}
// Works on int and changes A to Z only, so the END_OF_FILE value passes through unchanged.
int lower(int c) {
  return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;
}

// Messages for the caller to show: as plain boxes, or in the fixed font (the error report).
void plain_message(FormulaDiagnostics& d, std::string text) {
  d.push_back({std::move(text), false});
}
void fixed_font_message(FormulaDiagnostics& d, std::string text) {
  d.push_back({std::move(text), true});
}

// The position does not move at the end, so further reads keep giving END_OF_FILE. Going through
// unsigned char keeps a byte of 0xFF from looking like that marker.
int raw_get(std::string_view b, size_t& pos) {
  if (pos >= b.size()) return END_OF_FILE;
  return static_cast<unsigned char>(b[pos++]);
}

bool debugging_formulas() {
  return run_settings.debug_flag == 96;
}

void trace(const char* file, const std::string& text) {
  if (debugging_formulas()) append_text(file, text);
}

template <typename... Args>
std::string format(const char* fmt, Args... args) {
  // Texts of 256 characters or more are cut to fit, so this is meant for short pieces; longer
  // messages are joined from several calls.
  char buffer[256];
  std::snprintf(buffer, sizeof buffer, fmt, args...);
  return buffer;
}

// The next significant character: blanks, comments and continued line ends are skipped, and
// letters come in lower case. `at` is left at the offset of the character returned.
int next_formula_char(std::string_view b, size_t& pos, size_t& at) {
  bool continued = false;
  for (;;) {
    at = pos;
    int c = raw_get(b, pos);
    if (c == ' ' || c == '\t' || c == '\r') continue;
    if (c == ';') {
      // The comment is consumed up to its line end, and that '\n' then falls through to the test
      // below, so a commented line still ends its statement unless a backslash came before the
      // comment.
      do {
        at = pos;
        c = raw_get(b, pos);
      } while (c != '\n' && !is_end(c));
      if (is_end(c)) return c;
    }
    if (c == '\\') {
      // The backslash itself is dropped and only remembered, so that the next line end within this
      // call is swallowed too.
      continued = true;
      continue;
    }
    if (c == '\n') {
      if (!continued) return c;
      continued = false;
      continue;
    }
    return lower(c);
  }
}

int next_formula_char(std::string_view b, size_t& pos) {
  size_t at = 0;
  return next_formula_char(b, pos, at);
}

// The position is taken by value, so the caller's own position stays where it was.
int peek_formula_char(std::string_view b, size_t pos) {
  return next_formula_char(b, pos);
}

size_t text_length(const FormulaToken& t) {
  return std::strlen(t.token_str);
}

void set_text(FormulaToken& t, const char* text) {
  std::snprintf(t.token_str, sizeof t.token_str, "%s", text);
}

void append_char(FormulaToken& t, int c) {
  const size_t n = text_length(t);
  // One byte stays reserved for the terminator. Characters that no longer fit are dropped
  // silently, which is why read_name counts its length separately.
  if (n + 1 >= sizeof t.token_str) return;
  t.token_str[n] = static_cast<char>(c);
  t.token_str[n + 1] = '\0';
}

void set_error(FormulaToken& t, int16_t kind) {
  t.token_type = TK_ERROR;
  t.token_id = kind;
}

// The rest of a number whose first character is already in the token; raw bytes, so a blank
// ends it.
void read_constant(std::string_view b, size_t& pos, FormulaToken& t) {
  bool got_point = t.token_str[0] == '.';
  bool got_exponent = false;
  bool need_digit = false;
  for (;;) {
    const size_t before = pos;
    const int c = lower(raw_get(b, pos));
    // An entry has to end with a closing brace, so input that stops inside a number is already an
    // unexpected end, even if the number is complete.
    if (is_end(c)) {
      set_error(t, TE_EOF);
      return;
    }
    const size_t n = text_length(t);
    // The two characters before the current one decide whether an 'e' may start an exponent: "1e5"
    // and "1.e5" pass, ".e5" does not.
    const int prev = n > 0 ? t.token_str[n - 1] : 0;
    const int prev2 = n > 1 ? t.token_str[n - 2] : 0;
    // Set after an exponent mark: "1e5" and "1e-5" go on, while "1e)" ends here with the offending
    // character included for the report.
    if (need_digit && !is_digit(c)) {
      append_char(t, c);
      set_error(t, TE_BAD_NUMBER);
      return;
    }
    if (is_digit(c)) {
      append_char(t, c);
      need_digit = false;
    } else if (c == '.') {
      append_char(t, c);
      // A second point, or a point inside the exponent, makes the number invalid.
      if (got_point || got_exponent) {
        set_error(t, TE_BAD_NUMBER);
        return;
      }
      got_point = true;
    } else if (c == 'e' && !got_exponent && (is_digit(prev) || (prev == '.' && is_digit(prev2)))) {
      append_char(t, c);
      got_exponent = true;
      need_digit = true;
      // One sign directly after the 'e' belongs to the number. Anything else is put back and
      // judged by the next pass, which demands a digit.
      const size_t at_sign = pos;
      const int s = raw_get(b, pos);
      if (s == '+' || s == '-') {
        append_char(t, s);
      } else {
        pos = at_sign;
      }
    } else if (is_lower_alpha(c) || c == '_') {
      // A letter touching a number is an error rather than a new token, so "2x" is refused and not
      // read as 2 followed by x.
      append_char(t, c);
      set_error(t, TE_BAD_NUMBER);
      return;
    } else {
      // The character that ended the number belongs to the next token, so it is given back.
      pos = before;
      break;
    }
    if (text_length(t) > MAX_TOKEN_CHARS) {
      set_error(t, TE_TOO_LONG);
      return;
    }
  }
  // A lone point reaches this place without an error but holds no digit.
  if (need_digit || std::strcmp(t.token_str, ".") == 0) {
    set_error(t, TE_BAD_NUMBER);
    return;
  }
  t.token_type = TK_REAL;
  t.token_id = 0;
  t.token_value = {std::strtod(t.token_str, nullptr), 0};
}

// After '(': a complex constant "(x,y)" with optional minus signs, or nothing (the position is
// put back to just after the parenthesis).
bool read_complex_constant(std::string_view b, size_t& pos, FormulaToken& t) {
  // Kept so that a failed attempt can be undone. For "(x+1)" the first character is neither digit
  // nor point, the position returns to here, and the caller emits an ordinary parenthesis.
  const size_t start = pos;
  std::string text = "(";
  double parts[2] = {0, 0};
  // The first pass reads the real part and demands ',', the second reads the imaginary part and
  // demands ')'. For "(1,-2)" the parts become 1 and -2 and the token text is "(1,-2)".
  for (int i = 0; i < 2; ++i) {
    int c = next_formula_char(b, pos);
    bool negative = false;
    if (c == '-') {
      trace("frmconst.txt", "First char is a minus\n");
      negative = true;
      c = next_formula_char(b, pos);
    }
    if (!(is_digit(c) || c == '.')) {
      trace("frmconst.txt", "First char not a . or NUM\n");
      pos = start;
      return false;
    }
    // read_constant expects the first character to be in the token already and knows no leading
    // sign, so the minus is kept aside and applied to the text and the value afterwards.
    FormulaToken part;
    part.token_str[0] = static_cast<char>(c);
    trace("frmconst.txt", format("Set temp_tok.token_str[0] to %c\n", c));
    trace("frmconst.txt", format("Calling frmgetconstant unless done is 1; done is %d\n", 0));
    read_constant(b, pos, part);
    if (part.token_type != TK_REAL) {
      pos = start;
      return false;
    }
    const int after = peek_formula_char(b, pos);
    trace("frmconst.txt",
          format("frmgetconstant returned 1; next token is %c\n", is_end(after) ? ' ' : after));
    if (negative) text += '-';
    text += part.token_str;
    parts[i] = negative ? -part.token_value.x : part.token_value.x;
    const int expected = i == 0 ? ',' : ')';
    if (next_formula_char(b, pos) != expected) {
      pos = start;
      return false;
    }
    text += static_cast<char>(expected);
  }
  set_text(t, text.c_str());
  t.token_value = {parts[0], parts[1]};
  // A zero imaginary part makes the constant real: "(3,0)" becomes TK_REAL, though its text keeps
  // the parentheses.
  t.token_type = parts[1] != 0 ? TK_COMPLEX : TK_REAL;
  t.token_id = 0;
  trace("frmconst.txt", format("Exiting with type set to %d\n", t.token_type));
  return true;
}

int find_name(const char* const* names, int count, const char* text) {
  for (int i = 0; i < count; ++i)
    if (std::strcmp(names[i], text) == 0) return i;
  return -1;
}

// Reads the rest of a name whose first character is already in the token, then classifies it by
// the tables and by the character that follows it.
void read_name(std::string_view b, size_t& pos, FormulaToken& t) {
  size_t length = 1;
  bool followed_by_point = false;
  for (;;) {
    const size_t before = pos;
    const int c = lower(raw_get(b, pos));
    if (is_lower_alpha(c) || is_digit(c) || c == '_') {
      ++length;
      append_char(t, c);
      continue;
    }
    if (c == '.') {
      // A point cannot be part of a name. It is taken into the text so the error report shows it,
      // and the token becomes an error below.
      append_char(t, c);
      followed_by_point = true;
    } else {
      pos = before;
    }
    break;
  }
  if (length > MAX_TOKEN_CHARS) return set_error(t, TE_TOO_LONG);
  if (followed_by_point) return set_error(t, TE_NAME_POINT);

  // The peek skips blanks and comments, so "sin (x)" is recognised as a function call just like
  // "sin(x)".
  const int next = peek_formula_char(b, pos);
  const int function = find_name(FUNCTION_NAMES, FORMULA_FUNCTION_COUNT, t.token_str);
  const int flow = find_name(FLOW_WORDS, 4, t.token_str);
  const bool jump_with_condition = flow == 0 || flow == 1;
  if (next == '(') {
    if (function >= 0) {
      // The four selectable functions get a type of their own, by which formula_param_usage_text
      // finds them.
      t.token_type = function >= FN_NAME_FN1 && function <= FN_NAME_FN4 ? TK_USER_FUNC : TK_FUNC;
      t.token_id = static_cast<int16_t>(function);
    } else if (jump_with_condition) {
      t.token_type = TK_FLOW;
      t.token_id = static_cast<int16_t>(flow + 1);
    } else if (flow >= 0) {
      // "else" and "endif" take no condition, so a parenthesis after them is an error.
      set_error(t, TE_JUMP_FOLLOWED);
    } else {
      set_error(t, TE_UNKNOWN_FUNC);
    }
    return;
  }
  // Without a parenthesis the name would be a variable, and function names are not allowed as
  // variables.
  if (function >= 0) return set_error(t, TE_FUNC_NO_PAREN);
  if (jump_with_condition) return set_error(t, TE_JUMP_NO_PAREN);
  if (flow >= 0) {
    // "else" and "endif" must stand alone in their statement, so a separator has to follow.
    if (next == ',' || next == '\n' || next == ':') {
      t.token_type = TK_FLOW;
      t.token_id = static_cast<int16_t>(flow + 1);
    } else {
      set_error(t, TE_JUMP_FOLLOWED);
    }
    return;
  }
  const int reserved = find_name(RESERVED_NAMES, RESERVED_COUNT, t.token_str);
  // User variables share id 0, which a reserved name can have as well; token_type tells them
  // apart.
  t.token_id = static_cast<int16_t>(reserved < 0 ? 0 : reserved);
  if (reserved == RV_P1 || reserved == RV_P2 || reserved == RV_P3 || reserved == RV_ISMAND) {
    t.token_type = TK_PARAM_VAR;
  } else if (reserved >= 0) {
    t.token_type = TK_RESERVED_VAR;
  } else {
    t.token_type = TK_USER_VAR;
  }
}

// The text comes by value on purpose: callers pass the token's own buffer, and set_text must not
// print that buffer onto itself.
void set_operator(FormulaToken& t, std::string text) {
  set_text(t, text.c_str());
  t.token_type = TK_OPER;
  t.token_id = static_cast<int16_t>(find_name(OPERATORS, 17, t.token_str));
}

bool is_separator_char(int c) {
  return c == '\n' || c == ',' || c == ':';
}

bool is_separator(const FormulaToken& t) {
  return t.token_type == TK_OPER && (t.token_id == OP_COMMA || t.token_id == OP_COLON);
}

}  // namespace

const char* parse_error_text(int n) {
  // Numbers outside the table fall back to its last entry, so there is a text for any argument.
  if (n < 0 || n > PE_INVALID_CODE) n = PE_INVALID_CODE;
  return PARSE_ERRORS[n];
}

// Reads one token from pos and leaves pos behind it. Failures are reported as TK_ERROR tokens with
// their kind in token_id, and position holds the offset of the first significant character, which
// the error report uses to find the token again.
void next_formula_token(std::string_view b, size_t& pos, FormulaToken& t) {
  t = FormulaToken{};
  size_t at = 0;
  const int c = next_formula_char(b, pos, at);
  t.position = at;
  if (is_end(c)) return set_error(t, TE_EOF);
  t.token_str[0] = static_cast<char>(c);
  if (is_digit(c) || c == '.') return read_constant(b, pos, t);
  if (is_lower_alpha(c) || c == '_') return read_name(b, pos, t);
  switch (c) {
    case '(':
      // The constant is tried first, as "(1,2)" would otherwise break up into a parenthesis, two
      // numbers and a separator.
      if (read_complex_constant(b, pos, t)) return;
      trace("frmconst.txt", "Exiting with ID set to OPEN_PARENS\n");
      t.token_type = TK_PAREN;
      t.token_id = OPEN_PARENS;
      return;
    case ')':
      t.token_type = TK_PAREN;
      t.token_id = CLOSING_PAREN_ID;
      return;
    case '<':
    case '>':
    case '=': {
      // The second character is read with blanks skipped, so "< =" also forms "<=". If there is no
      // '=', the position goes back and the single character stands.
      const size_t before = pos;
      if (next_formula_char(b, pos) == '=') {
        const char pair[3] = {static_cast<char>(c), '=', '\0'};
        return set_operator(t, pair);
      }
      pos = before;
      return set_operator(t, t.token_str);
    }
    case '!':
    case '&': {
      // Neither '!' nor '&' means anything alone, so without its partner the token is an error,
      // with the position just behind the first character.
      const size_t before = pos;
      const int second = next_formula_char(b, pos);
      if (c == '!' && second == '=') return set_operator(t, "!=");
      if (c == '&' && second == '&') return set_operator(t, "&&");
      pos = before;
      return set_error(t, TE_UNDOUBLED);
    }
    case '|': {
      // Blanks are skipped here too, so two bars separated by blanks are read as "||" and not as
      // two modulus bars.
      const size_t before = pos;
      if (next_formula_char(b, pos) == '|') return set_operator(t, "||");
      pos = before;
      return set_operator(t, "|");
    }
    case '*':
    case '+':
    case '-':
    case '/':
    case '^':
      return set_operator(t, t.token_str);
    case '\n':
    case ',':
    case ':': {
      // A run of line ends, commas and colons collapses into one separator, a colon if it contains
      // one. Thus "\n , \n" gives "," and "\n : \n" gives ":", and blank lines make no empty
      // statements.
      bool colon = c == ':';
      for (;;) {
        const size_t before = pos;
        const int d = next_formula_char(b, pos);
        if (is_separator_char(d)) {
          colon = colon || d == ':';
          continue;
        }
        // Separators before the closing brace vanish into the end token, so the last statement
        // needs no special treatment.
        if (d == '}') {
          set_text(t, "}");
          t.token_type = TK_END;
          return;
        }
        pos = before;
        break;
      }
      return set_operator(t, colon ? ":" : ",");
    }
    case '}':
      t.token_type = TK_END;
      return;
    default:
      return set_error(t, TE_BAD_CHAR);
  }
}

// ---- Entry search ----

long find_formula_entry(std::string_view b, std::string_view name) {
  // Only lowers the case; the shortening to length is done by the callers.
  auto cut = [](std::string_view s) {
    std::string out;
    for (char ch : s) out += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return out;
  };
  // Names are compared by their first 18 characters without regard to case.
  const std::string wanted = cut(name.substr(0, MAX_NAME_CHARS));
  size_t pos = 0;
  auto at_end = [&](int c) { return is_end(c); };
  // Returns the character that ended the comment, so the caller can tell a line end from the end
  // of the file.
  auto skip_comment = [&]() {
    int c;
    do c = raw_get(b, pos);
    while (c != '\n' && !at_end(c));
    return c;
  };
  // Each pass tries one candidate name. It either returns a match, gives up with -1 at the end of
  // the text, or goes on behind the entry just read.
  for (;;) {
    // Blanks, line ends and comments before a candidate name.
    int c = raw_get(b, pos);
    if (at_end(c)) return -1;
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
    if (c == ';') {
      if (at_end(skip_comment())) return -1;
      continue;
    }
    const size_t name_start = pos - 1;
    std::string candidate;
    while (!(c == ' ' || c == '\t' || c == '(' || c == ';' || c == '{' || c == '\r' || c == '\n' ||
             at_end(c))) {
      // The cap of 40 leaves ample room for the longest prefix of 5 characters and the 18 that are
      // compared.
      if (candidate.size() < 40) candidate += static_cast<char>(c);
      c = raw_get(b, pos);
    }
    if (at_end(c)) return -1;
    // A word whose line ends before a '{' is not an entry header, so the search starts afresh on
    // the next line.
    if (c == '\r' || c == '\n') continue;
    if (c == ';') {
      if (at_end(skip_comment())) return -1;
      // The comment has consumed the line end. Setting c to 0, which is neither a brace nor a line
      // end, keeps the candidate alive while the brace is looked for on the following line.
      c = 0;
    }
    // The opening brace on the same line (comments may intervene).
    bool dropped = false;
    while (c != '{') {
      c = raw_get(b, pos);
      if (at_end(c)) return -1;
      if (c == ';') {
        if (at_end(skip_comment())) return -1;
        c = 0;
      } else if (c == '\r' || c == '\n') {
        dropped = true;
        break;
      }
    }
    if (dropped) continue;
    // The body, up to the first closing brace.
    size_t last_line_end = std::string_view::npos;
    bool complete = false;
    while (!complete) {
      c = raw_get(b, pos);
      if (at_end(c)) return -1;
      if (c == ';') {
        const int e = skip_comment();
        if (at_end(e)) return -1;
        last_line_end = pos - 1;
      } else if (c == '\r' || c == '\n') {
        // Remembered in case a '{' turns up before the body is closed.
        last_line_end = pos - 1;
      } else if (c == '{') {
        // A '{' inside a body means the entry was not closed. The search returns to the last line
        // end, so the line with this brace is read again as a possible header; if the body has no
        // line end yet, the rest of the line is skipped.
        if (last_line_end != std::string_view::npos) {
          pos = last_line_end;
        } else {
          while (c != '\n' && !at_end(c)) c = raw_get(b, pos);
        }
        break;
      } else if (c == '}') {
        complete = true;
      }
    }
    // An unclosed entry cannot match, even when its name is the wanted one.
    if (!complete) continue;
    std::string lowered = cut(candidate);
    size_t prefix = 0;
    if (lowered.starts_with("frm:") || lowered.starts_with("ifs:") || lowered.starts_with("par:"))
      prefix = 4;
    else if (lowered.starts_with("lsys:"))
      prefix = 5;
    // The prefix does not count towards the 18 characters.
    lowered = lowered.substr(0, prefix + MAX_NAME_CHARS);
    // The bare name or "frm:" plus the name matches; an entry "ifs:tree" is not found under
    // "tree". The offset returned skips the prefix, so for "frm:Mandel" it points at the 'M' and
    // the header check sees the plain name.
    if (lowered == wanted || lowered == "frm:" + wanted)
      return static_cast<long>(name_start + prefix);
  }
}

namespace {

bool has_extension(const std::string& file) {
  const size_t slash = file.rfind('/');
  const size_t dot = file.rfind('.');
  // A point counts only behind the last slash, so "dir.d/file" has no extension.
  return dot != std::string::npos && (slash == std::string::npos || dot > slash);
}

std::string base_name(const std::string& file) {
  const size_t slash = file.rfind('/');
  return slash == std::string::npos ? file : file.substr(slash + 1);
}

// The file of the collection directory that would hold this entry.
std::string collection_file(std::string_view name) {
  std::string part = "chr";
  // "Mandel" leads to "_m.frm", "3x" to "_num.frm", and an empty name or one starting with another
  // character to "_chr.frm".
  const int first = name.empty() ? 0 : lower(static_cast<unsigned char>(name[0]));
  if (is_lower_alpha(first)) {
    part = std::string(1, static_cast<char>(first));
    std::string lowered;
    for (char ch : name.substr(0, 5)) lowered += static_cast<char>(lower(ch));
    // Names starting with "carr" have files of their own, divided by the fifth character if it is
    // a digit: "Carr2821" leads to "_rc2.frm", "carrie" to "_rc.frm".
    if (lowered.starts_with("carr")) {
      part = "rc";
      if (lowered.size() == 5 && is_digit(lowered[4])) part += lowered[4];
    }
  } else if (is_digit(first)) {
    part = "num";
  }
  return "_" + part + ".frm";
}

bool try_file(const std::string& path, std::string_view name, FormulaEntryText& out) {
  std::vector<uint8_t> bytes;
  if (path.empty() || !read_file(path, bytes)) return false;
  std::string text(bytes.begin(), bytes.end());
  const long at = find_formula_entry(text, name);
  // The output is written only after a match, so a failed attempt leaves it as it was and the next
  // file can be tried.
  if (at < 0) return false;
  out.bytes = std::move(text);
  out.entry_start = static_cast<size_t>(at);
  out.path = path;
  return true;
}

bool find_entry(const FormulaSearch& search, std::string_view name, FormulaEntryText& out) {
  if (name.empty()) return false;
  // The name ends at its first NUL if it contains one; otherwise the whole string is used.
  std::string file = search.formula_file.substr(0, search.formula_file.find('\0'));
  if (!file.empty() && !has_extension(file)) file += ".frm";
  // The order decides which file wins when several hold the entry: the formula file as named, the
  // parameter file, the same base name in the data directory, then the collection.
  if (try_file(file, name, out)) return true;
  // Entries written as "frm:name" inside the current parameter file (parmfile=).
  if (try_file(search.parameter_file, name, out)) return true;
  const std::string in_data = join_path(search.data_directory, base_name(file));
  // Skipped when the path is the one already searched.
  if (in_data != file && try_file(in_data, name, out)) return true;
  const std::string& collection = search.collection_directory;
  return !collection.empty() && try_file(join_path(collection, collection_file(name)), name, out);
}

}  // namespace

FormulaLookup locate_formula_entry(const FormulaSearch& search, std::string_view name) {
  FormulaLookup lookup;
  lookup.found = find_entry(search, name, lookup.entry);
  if (!lookup.found) {
    lookup.entry = FormulaEntryText{};
    plain_message(lookup.diagnostics, parse_error_text(PE_CANNOT_OPEN));
  }
  return lookup;
}

// ---- Header, syntax check, text ----

namespace {

struct Header {
  // Offset of the first byte behind the '{'.
  size_t body_start = 0;
  int16_t symmetry = 0;
  std::string name;
  std::string keyword;
};

// Returns the failure code as well, so a check can report and leave in one statement.
int header_failure(FormulaDiagnostics& d, int error) {
  plain_message(d, parse_error_text(error));
  return -1;
}

int check_entry_header(std::string_view b, size_t entry_start, bool report_bad_symmetry, Header& h,
                       FormulaDiagnostics& d) {
  size_t pos = entry_start;
  int c = 0;
  for (;;) {
    c = raw_get(b, pos);
    if (is_end(c)) return header_failure(d, PE_UNEXPECTED_EOF);
    if (c == '\r' || c == '\n') return header_failure(d, PE_NO_BRACE);
    if (c == ' ' || c == '\t' || c == '(' || c == '{') break;
    h.name += static_cast<char>(c);
  }
  // find_formula_entry compares 18 characters, so a longer name can be found and is refused here
  // instead. The message shows at most 25 characters of it.
  if (h.name.size() > MAX_NAME_CHARS) {
    fixed_font_message(
        d, std::string(parse_error_text(PE_NAME_TOO_LONG)) + ":\n   " + h.name.substr(0, 25));
    return -1;
  }
  bool declared = false;
  // Text between the name and the brace is passed over, except for the first parenthesised part,
  // which is the symmetry declaration.
  while (c != '{') {
    if (c == '(' && !declared) {
      declared = true;
      for (;;) {
        c = raw_get(b, pos);
        if (is_end(c)) return header_failure(d, PE_UNEXPECTED_EOF);
        if (c == '\r' || c == '\n') return header_failure(d, PE_NO_BRACE);
        // A brace before the ')' means the declaration was not closed.
        if (c == '{') return header_failure(d, PE_SYMMETRY_PAREN);
        if (c == ')') break;
        // Blanks inside the declaration are dropped, so "( x axis )" is read as XAXIS.
        if (c == ' ' || c == '\t') continue;
        if (h.keyword.size() < MAX_SYMMETRY_CHARS) h.keyword += static_cast<char>(std::toupper(c));
      }
    }
    c = raw_get(b, pos);
    if (is_end(c)) return header_failure(d, PE_UNEXPECTED_EOF);
    if (c == '\r' || c == '\n') return header_failure(d, PE_NO_BRACE);
  }
  h.body_start = pos;
  h.symmetry = 0;
  // An unknown keyword, an empty one included, does not fail the formula: the symmetry stays 0,
  // and a message appears only if the caller asked for it.
  if (declared) {
    bool known = false;
    for (const SymmetryName& s : SYMMETRY_NAMES) {
      if (h.keyword == s.keyword) {
        h.symmetry = s.value;
        known = true;
      }
    }
    if (!known && report_bad_symmetry)
      fixed_font_message(d, std::string(parse_error_text(PE_BAD_SYMMETRY)) + ":\n   " + h.keyword);
  }
  return 0;
}

// Both positions are offsets into the file's bytes, so the report can tokenise the statement again
// instead of storing its tokens.
struct ErrorRecord {
  size_t statement_start = 0;
  size_t error_position = 0;
  int16_t error_number = 0;
};

void report_syntax_errors(std::string_view b, size_t entry_start,
                          const std::vector<ErrorRecord>& errors, FormulaDiagnostics& d) {
  std::string msg = "\n";
  for (const ErrorRecord& e : errors) {
    // Guards the iterator arithmetic below against a start outside the text.
    if (e.statement_start < entry_start || e.statement_start > b.size()) {
      msg += "Unexpected EOF or end-of-formula in error function.\n";
      continue;
    }
    const long line = 1 + std::count(b.begin() + static_cast<long>(entry_start),
                                     b.begin() + static_cast<long>(e.statement_start), '\n');
    msg += format("Error(%d) at line %ld:  %s\n  ", e.error_number, line,
                  parse_error_text(e.error_number));
    std::vector<FormulaToken> tokens;
    size_t pos = e.statement_start;
    for (;;) {
      FormulaToken t;
      next_formula_token(b, pos, t);
      tokens.push_back(t);
      // The end-of-input token also ends the loop, as pos would not advance any further.
      if (is_separator(t) || t.token_type == TK_END ||
          (t.token_type == TK_ERROR && t.token_id == TE_EOF))
        break;
    }
    size_t error_index = tokens.size();
    for (size_t i = 0; i < tokens.size(); ++i)
      if (tokens[i].position == e.error_position) error_index = i;
    // No token begins at the recorded offset, so there is nothing to underline.
    if (error_index == tokens.size()) {
      msg += "Unexpected EOF or end-of-formula in error function.\n";
      continue;
    }
    // The last token is the terminator and is normally left out. It is shown when it is the error
    // itself, as with a second colon, or when it is the only token.
    size_t shown = tokens.size() - 1;
    if (e.error_number == PE_ONE_COLON || tokens.size() == 1) shown = tokens.size();
    // The statement is printed without blanks, so the column is the sum of the token lengths
    // before the error.
    size_t column = 0;
    for (size_t i = 0; i < error_index; ++i) column += text_length(tokens[i]);
    const size_t length =
        e.error_number == PE_TOO_LONG ? MAX_TOKEN_CHARS + 1 : text_length(tokens[error_index]);
    size_t first = 0;
    // Leading tokens are dropped until the marked one fits the line. With tokens of 40, 30 and 10
    // characters and the error in the third, column 70 + 10 exceeds 74; dropping the first gives
    // column 30.
    while (column + length > REPORT_WIDTH && first < error_index) {
      column -= text_length(tokens[first]);
      ++first;
    }
    std::string statement;
    for (size_t i = first; i < shown && statement.size() <= REPORT_WIDTH; ++i)
      statement += tokens[i].token_str;
    if (statement.size() > REPORT_WIDTH) statement.resize(REPORT_WIDTH);
    msg += statement + "\n";
    // The two extra blanks match the indent that the message puts in front of the statement.
    std::string carets(column + 2, ' ');
    for (size_t i = 0; i < length && column + i < REPORT_WIDTH; ++i) carets += '^';
    msg += carets + "\n";
  }
  fixed_font_message(d, msg);
}

// The syntax check of the body; 0 when it is sound. `chars` receives the sum of the token
// lengths.
int prescan(std::string_view b, size_t entry_start, size_t body_start, long& chars,
            FormulaDiagnostics& d) {
  // True where an operand must come next, false where an operator or a closing parenthesis must.
  bool expecting_argument = true;
  // True until the statement has its first token, flow words aside; it separates an empty
  // statement from one that breaks off.
  bool new_statement = true;
  // True while the statement consists of variables and '=', so "a=b=2" is accepted and "a+b=2" is
  // not.
  bool assignment_allowed = true;
  int depth = 0;
  // Two small stacks of bits with the innermost level in bit 0: whether a modulus bar is open at
  // this parenthesis level, and whether this "if" has had its "else".
  uint32_t modulus_bits = 0;
  uint32_t else_bits = 0;
  int open_ifs = 0;
  bool colon_seen = false;
  int jumps = 0;
  size_t statement_start = body_start;
  chars = 0;
  std::vector<ErrorRecord> errors;
  auto record = [&](int16_t number, const FormulaToken& t) {
    // The first error of a statement is kept and the rest are dropped, since later ones are often
    // consequences of it.
    if (!errors.empty() && errors.back().statement_start == statement_start) return;
    errors.push_back({statement_start, t.position, number});
  };
  size_t pos = body_start;
  bool done = false;
  while (!done && errors.size() < MAX_ERRORS) {
    FormulaToken t;
    next_formula_token(b, pos, t);
    chars += static_cast<long>(text_length(t));
    switch (t.token_type) {
      case TK_ERROR:
        // Without an end to the entry there is no point in going on, so this fails at once and
        // drops errors recorded so far.
        if (t.token_id == TE_EOF) {
          plain_message(d, parse_error_text(PE_UNEXPECTED_EOF));
          return -1;
        }
        record(TOKEN_ERROR_CODES[t.token_id - TE_BAD_CHAR], t);
        break;
      case TK_PAREN:
        assignment_allowed = false;
        new_statement = false;
        if (t.token_id == CLOSING_PAREN_ID) {
          if (depth == 0) {
            record(PE_NO_OPEN_PAREN, t);
          } else {
            --depth;
          }
          // A bar opened inside the parentheses must be closed inside them: "(|z)" is an error,
          // "(|z|)" is not.
          if (modulus_bits & 1u) {
            record(PE_UNMATCHED_MODULUS, t);
          } else {
            modulus_bits >>= 1;
          }
          if (expecting_argument) record(PE_SHOULD_BE_ARGUMENT, t);
        } else {
          ++depth;
          if (depth > MAX_PAREN_DEPTH) {
            record(PE_NESTING_TOO_DEEP, t);
          } else if (!expecting_argument) {
            record(PE_SHOULD_BE_OPERATOR, t);
          }
          // The new level starts with no bar open, and the state of the outer one is kept in the
          // higher bits.
          modulus_bits <<= 1;
        }
        break;
      case TK_PARAM_VAR:
      case TK_USER_VAR:
      case TK_RESERVED_VAR:
      case TK_REAL:
      case TK_COMPLEX:
        new_statement = false;
        if (!expecting_argument) record(PE_SHOULD_BE_OPERATOR, t);
        expecting_argument = false;
        // Variables leave the flag alone, but a constant cannot stand to the left of '='.
        if (t.token_type == TK_REAL || t.token_type == TK_COMPLEX) assignment_allowed = false;
        break;
      case TK_FUNC:
      case TK_USER_FUNC:
        assignment_allowed = false;
        new_statement = false;
        // An argument is still expected after the function name, which is what lets its opening
        // parenthesis through.
        if (!expecting_argument) record(PE_SHOULD_BE_OPERATOR, t);
        break;
      case TK_FLOW:
        assignment_allowed = false;
        // "elseif" counts as two jumps towards the limit checked at the end.
        jumps += t.token_id == FLOW_ELSEIF ? 2 : 1;
        if (!new_statement) {
          record(PE_PRECEDE_JUMP, t);
          break;
        }
        switch (t.token_id) {
          case FLOW_IF:
            // A new "if" starts with its "else" bit clear.
            else_bits <<= 1;
            ++open_ifs;
            break;
          case FLOW_ELSEIF:
          case FLOW_ELSE:
            // After an "else" the same "if" accepts nothing but "endif".
            if (else_bits & 1u) {
              record(PE_ENDIF_AFTER_ELSE, t);
            } else if (open_ifs == 0) {
              record(PE_MISPLACED_ELSE, t);
            }
            if (t.token_id == FLOW_ELSE) else_bits |= 1u;
            break;
          default:
            // Returns to the enclosing "if" along with its "else" bit.
            else_bits >>= 1;
            if (--open_ifs < 0) {
              record(PE_ENDIF_WITHOUT_IF, t);
              // Put back to 0, so that one surplus "endif" does not upset the count for what
              // follows.
              open_ifs = 0;
            }
            break;
        }
        break;
      case TK_OPER:
        if (t.token_id != OP_COMMA && t.token_id != OP_COLON && t.token_id != OP_ASSIGN)
          assignment_allowed = false;
        switch (t.token_id) {
          case OP_COMMA:
          case OP_COLON:
            // The depth and bar state are cleared after reporting, so an error in one statement
            // does not spill into the next.
            if (depth != 0) {
              record(PE_NEED_MORE_PARENS, t);
              depth = 0;
            }
            if (modulus_bits != 0) {
              record(PE_UNMATCHED_MODULUS, t);
              modulus_bits = 0;
            }
            if (expecting_argument && !new_statement) record(PE_SHOULD_BE_ARGUMENT, t);
            if (t.token_id == OP_COLON) {
              // An "if" must be closed in the part where it began; it cannot reach across the
              // colon.
              if (open_ifs != 0) {
                record(PE_IF_IN_INIT, t);
                open_ifs = 0;
              }
              if (colon_seen) record(PE_ONE_COLON, t);
              colon_seen = true;
            }
            expecting_argument = new_statement = assignment_allowed = true;
            // Points behind the separator, which identifies the next statement for the error
            // filter and for the report.
            statement_start = pos;
            break;
          case OP_ASSIGN:
            // A statement cannot start with "=": there is no variable to assign to.
            if (!assignment_allowed || expecting_argument) record(PE_ONLY_VARIABLES, t);
            expecting_argument = true;
            new_statement = false;
            break;
          case OP_MODULUS:
            new_statement = false;
            // A clear bit makes this an opening bar, which needs a place for an operand; a set bit
            // makes it a closing bar, which needs a finished operand. In "|z|" the second bar
            // leaves expecting_argument false, so an operator must follow.
            if ((modulus_bits & 1u) == 0) {
              if (!expecting_argument) record(PE_SHOULD_BE_OPERATOR, t);
            } else if (expecting_argument) {
              record(PE_SHOULD_BE_ARGUMENT, t);
            }
            modulus_bits ^= 1u;
            break;
          case OP_MINUS:
            // A minus may be a sign or a subtraction, so it is accepted in either place and just
            // demands an operand after it.
            new_statement = false;
            expecting_argument = true;
            break;
          case OP_POWER: {
            new_statement = false;
            if (expecting_argument) record(PE_SHOULD_BE_ARGUMENT, t);
            FormulaToken next;
            // The look-ahead works on a copy of the position, so the next token is still read
            // normally. "z^-2" is refused, "z^(-2)" passes.
            size_t peek = pos;
            next_formula_token(b, peek, next);
            if (next.token_str[0] == '-') record(PE_NEGATIVE_EXPONENT, t);
            expecting_argument = true;
            break;
          }
          default:
            new_statement = false;
            if (expecting_argument) record(PE_SHOULD_BE_ARGUMENT, t);
            expecting_argument = true;
            break;
        }
        break;
      case TK_END:
        // The last statement has no separator of its own, so the checks made at a separator are
        // repeated here.
        if (depth != 0) record(PE_NEED_MORE_PARENS, t);
        if (modulus_bits != 0) record(PE_UNMATCHED_MODULUS, t);
        if (open_ifs != 0) record(PE_IF_WITHOUT_ENDIF, t);
        if (expecting_argument && !new_statement) record(PE_SHOULD_BE_ARGUMENT, t);
        if (jumps >= MAX_JUMPS) record(PE_TOO_MANY_JUMPS, t);
        done = true;
        break;
    }
  }
  if (errors.empty()) return 0;
  report_syntax_errors(b, entry_start, errors, d);
  return -1;
}

}  // namespace

// The result counts as usable only with ok set, which happens after all checks. The symmetry is
// filled in earlier and can be present in a failed result.
PreparedFormula prepare_formula(std::string_view b, size_t entry_start, BadSymmetry bad) {
  PreparedFormula out;
  FormulaDiagnostics& d = out.diagnostics;
  Header h;
  if (entry_start > b.size()) {
    header_failure(d, PE_UNEXPECTED_EOF);
    return out;
  }
  if (check_entry_header(b, entry_start, bad == BadSymmetry::REPORTED, h, d) != 0) return out;
  out.symmetry = h.symmetry;
  long chars = 0;
  if (prescan(b, entry_start, h.body_start, chars, d) != 0) return out;
  // The sum covers all tokens of the body, including separators and the closing brace, so it is at
  // least the length of the text built below.
  if (chars > MAX_FORMULA_TEXT) {
    plain_message(d, parse_error_text(PE_TOO_LARGE));
    return out;
  }
  // The body is read a second time, now that it is known to be sound. The line end after the brace
  // yields a comma token, which is skipped so that the text starts with a statement.
  size_t pos = h.body_start;
  FormulaToken t;
  do next_formula_token(b, pos, t);
  while (t.token_type == TK_OPER && t.token_id == OP_COMMA);
  if (t.token_type == TK_END) {
    fixed_font_message(d, "Formula has no executable instructions\n");
    return out;
  }
  std::string text;
  while (t.token_type != TK_END) {
    if (t.token_type == TK_ERROR) {
      fixed_font_message(d, "Unexpected token error in PrepareFormula\n");
      return out;
    }
    // Joining the token texts gives the canonical form: lower case, no blanks or comments, single
    // separators. A body with the lines "z = Pixel ; start", ":" and "z = z*z" becomes
    // "z=pixel:z=z*z".
    text += t.token_str;
    next_formula_token(b, pos, t);
  }
  if (debugging_formulas()) {
    std::string dump = h.name + "\n";
    if (h.symmetry != 0) dump += h.keyword + "\n";
    dump += "   " + text + "\n";
    append_text("debugfrm.txt", dump);
  }
  out.text = std::move(text);
  out.ok = true;
  return out;
}

// The parsed flag is left alone, so after a successful scan formula_function_count answers 0 and
// not -1.
void clear_formula_usage() {
  formula_usage.p1_used = formula_usage.p2_used = formula_usage.p3_used = false;
  formula_usage.uses_ismand = false;
  formula_usage.highest_fn = 0;
}

FormulaUsageScan formula_param_usage_text(std::string_view b, size_t entry_start) {
  FormulaUsageScan scan;
  FormulaUsage& u = scan.usage;
  // The header is not checked here: everything up to the first '{' is passed over.
  size_t pos = entry_start;
  for (;;) {
    const int c = raw_get(b, pos);
    if (is_end(c)) {
      plain_message(scan.diagnostics, parse_error_text(PE_UNEXPECTED_EOF));
      return scan;
    }
    if (c == '{') break;
  }
  std::string log;
  if (debugging_formulas()) {
    size_t name_end = entry_start;
    while (name_end < b.size() && !std::strchr(" \t({\r\n", b[name_end])) ++name_end;
    log = std::string(b.substr(entry_start, name_end - entry_start)) + "\n";
  }
  FormulaToken t;
  do {
    next_formula_token(b, pos, t);
    if (debugging_formulas()) {
      log += std::string(t.token_str) + "\n" + format("token_type is %d\n", t.token_type) +
             format("token_id is %d\n", t.token_id);
      if (t.token_type == TK_REAL || t.token_type == TK_COMPLEX)
        log += format("Real value is %f\n", t.token_value.x) +
               format("Imag value is %f\n", t.token_value.y);
      log += "\n";
    }
    if (t.token_type == TK_PARAM_VAR) {
      if (t.token_id == RV_P1) u.p1_used = true;
      if (t.token_id == RV_P2) u.p2_used = true;
      if (t.token_id == RV_P3) u.p3_used = true;
      if (t.token_id == RV_ISMAND) u.uses_ismand = true;
    } else if (t.token_type == TK_USER_FUNC) {
      // The subtraction turns the function's table index into its number, so a token_id of 12
      // counts as 2. The highest number seen is kept, not how many are used.
      u.highest_fn = std::max<int16_t>(u.highest_fn, static_cast<int16_t>(t.token_id - 10));
    }
  } while (t.token_type != TK_END && t.token_type != TK_ERROR);
  if (!log.empty()) append_text("frmtokens.txt", log);
  // A token error voids the partial findings, and the result comes back without ok and without a
  // message.
  if (t.token_type != TK_END) {
    u = FormulaUsage{};
    return scan;
  }
  u.parsed = true;
  scan.ok = true;
  return scan;
}

FormulaUsageScan formula_param_usage(const FormulaSearch& search, std::string_view entry_name) {
  // No name means there is nothing to look for, so the default result is returned without a
  // message.
  if (entry_name.empty()) return {};
  FormulaLookup lookup = locate_formula_entry(search, entry_name);
  if (!lookup.found)
    return {.ok = false, .usage = {}, .diagnostics = std::move(lookup.diagnostics)};
  return formula_param_usage_text(lookup.entry.bytes, lookup.entry.entry_start);
}

}  // namespace kal
