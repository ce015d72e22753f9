// The formula language: finding and checking formula entries, compiling them into operation
// lists for a stack machine, and running them per pixel in three arithmetics.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/complex.h"
#include "core/formula_program.h"
#include "core/soft_float.h"

namespace kal {

struct ImageCalc;
struct FormulaTypeHooks;
struct PixelWorker;

// ---- Entries, tokens and the syntax check ----

// Token classes (token_type) and the ids of parentheses and flow words.
enum FormulaTokenType : int16_t {
  TK_ERROR = 0,
  TK_PAREN = 1,
  TK_PARAM_VAR = 2,
  TK_USER_VAR = 3,
  TK_RESERVED_VAR = 4,
  TK_REAL = 5,
  TK_COMPLEX = 6,
  TK_FUNC = 7,
  TK_USER_FUNC = 8,
  TK_FLOW = 9,
  TK_OPER = 10,
  TK_END = 11,
};
inline constexpr int16_t OPEN_PARENS = 1;
inline constexpr int16_t CLOSING_PAREN_ID = -1;

// Error kinds of TK_ERROR tokens.
enum FormulaTokenError : int16_t {
  TE_EOF = 1,
  TE_BAD_CHAR = 2,
  TE_NAME_POINT = 3,
  TE_TOO_LONG = 4,
  TE_FUNC_NO_PAREN = 5,
  TE_JUMP_NO_PAREN = 6,
  TE_JUMP_FOLLOWED = 7,
  TE_UNKNOWN_FUNC = 8,
  TE_UNDOUBLED = 9,
  TE_BAD_NUMBER = 10,
};

inline constexpr int TOKEN_STR_SIZE = 80;

struct FormulaToken {
  char token_str[TOKEN_STR_SIZE] = {};  // lower case, NUL-terminated
  int16_t token_type = TK_ERROR;
  int16_t token_id = 0;
  ComplexD token_value{};
  size_t position = 0;  // offset of the token's first character in the bytes read
};

// Reads the token that starts at or after `pos` of `bytes` (positions are offsets into the
// whole file text); `pos` is left after the token.
void next_formula_token(std::string_view bytes, size_t& pos, FormulaToken& token);

// Numbers of the formula language's messages: shown to the user, so the numbering is fixed.
enum ParseError : int16_t {
  PE_SHOULD_BE_ARGUMENT = 0,
  PE_SHOULD_BE_OPERATOR = 1,
  PE_NO_OPEN_PAREN = 2,
  PE_NEED_MORE_PARENS = 3,
  PE_UNDEFINED_OPER = 4,
  PE_UNDEFINED_FUNC = 5,
  PE_TABLE_OVERFLOW = 6,
  PE_SYMMETRY_PAREN = 7,
  PE_NO_BRACE = 8,
  PE_UNEXPECTED_EOF = 9,
  PE_BAD_SYMMETRY = 10,
  PE_TOO_LARGE = 11,
  PE_NO_MEMORY = 12,
  PE_CANNOT_OPEN = 13,
  PE_PRECEDE_JUMP = 14,
  PE_JUMP_FOLLOWED = 15,
  PE_JUMP_ARGUMENT = 16,
  PE_ENDIF_AFTER_ELSE = 17,
  PE_ENDIF_WITHOUT_IF = 18,
  PE_MISPLACED_ELSE = 19,
  PE_IF_IN_INIT = 20,
  PE_IF_WITHOUT_ENDIF = 21,
  PE_JUMP_PARSING = 22,
  PE_TOO_MANY_JUMPS = 23,
  PE_NAME_TOO_LONG = 24,
  PE_ONLY_VARIABLES = 25,
  PE_ILLEGAL_NAME = 26,
  PE_BAD_CONSTANT = 27,
  PE_BAD_CHARACTER = 28,
  PE_NESTING_TOO_DEEP = 29,
  PE_UNMATCHED_MODULUS = 30,
  PE_FUNCTION_NAME = 31,
  PE_NEGATIVE_EXPONENT = 32,
  PE_TOO_LONG = 33,
  PE_ONE_COLON = 34,
  PE_INVALID_CODE = 35,
};

// The message of parse error n; numbers above 35 (and below 0) give "Invalid ParseErrs code".
const char* parse_error_text(int n);

// A message for the user from the scanner or the compiler. The caller shows it with the
// message service, in the order given: flags STOPMSG_FIXED_FONT when fixed_font, else 0.
struct FormulaDiagnostic {
  std::string text;
  bool fixed_font = false;
};
using FormulaDiagnostics = std::vector<FormulaDiagnostic>;

// Where formula entries are looked for, in this order.
struct FormulaSearch {
  std::string formula_file;          // as named; ".frm" is added when it has no extension
  std::string parameter_file;        // the current parameter file: its "frm:" entries
  std::string data_directory;        // a file of the formula file's name there
  std::string collection_directory;  // the collection's file for the entry (empty: none)
};

// Where an entry stands: the whole file text and the offset of the first character of the
// entry's name.
struct FormulaEntryText {
  std::string bytes;
  size_t entry_start = 0;
  std::string path;  // the file it came from
};

// Offset of the entry `name` (compared without regard to case; "frm:" + name also matches)
// among the entries of a formula or parameter file, or -1.
long find_formula_entry(std::string_view bytes, std::string_view name);

struct FormulaLookup {
  bool found = false;
  FormulaEntryText entry;
  FormulaDiagnostics diagnostics;  // "Could not open file where formula located" when not found
};
// Reads the files of `search` in turn and finds the entry in the first that has it.
FormulaLookup locate_formula_entry(const FormulaSearch& search, std::string_view name);

// Whether an unknown symmetry keyword in an entry's header is reported (it reads as NOSYM).
enum class BadSymmetry : bool { IGNORED, REPORTED };

struct PreparedFormula {
  bool ok = false;
  std::string text;      // the canonical formula text
  int16_t symmetry = 0;  // the declared symmetry, once the header has been read
  FormulaDiagnostics diagnostics;
};
// Header check, syntax check and assembly of the canonical formula text of the entry at
// `entry_start`.
PreparedFormula prepare_formula(std::string_view bytes, size_t entry_start, BadSymmetry bad);

// What an entry uses.
struct FormulaUsage {
  bool p1_used = false, p2_used = false, p3_used = false, uses_ismand = false;
  int16_t highest_fn = 0;  // 0 to 4
  bool parsed = false;     // an entry has been scanned or compiled
  int16_t symmetry = 0;    // the declared symmetry (formula_symmetry)
};
// The answer for the current image's formula, stored by whoever compiles or loads it; the
// formula language itself only clears it (formula_calc_reset) and reads it
// (formula_function_count).
extern FormulaUsage formula_usage;
// Forgets what the last parsed formula used (a new calculation of the program's image).
void clear_formula_usage();

struct FormulaUsageScan {
  bool ok = false;  // the body tokenised cleanly; else all flags are clear
  FormulaUsage usage;
  FormulaDiagnostics diagnostics;
};
// The usage flags of the entry `entry_name` found through `search`.
FormulaUsageScan formula_param_usage(const FormulaSearch& search, std::string_view entry_name);
// The same on an entry already in memory.
FormulaUsageScan formula_param_usage_text(std::string_view bytes, size_t entry_start);

// How a compiled formula's iteration part runs: as a step list (FAST), as one without the
// combined steps (UNFUSED), or as the operation list itself (PLAIN), the reference the others
// match bit for bit.
enum class FormulaCode : uint8_t { FAST, UNFUSED, PLAIN };

// Settings of the formula language that come from outside the image description. The
// language reads none of them itself: the formula types' set-up does.
struct FormulaSettings {
  bool fpu_present = true;           // false selects the software floating point for *formula
  std::string collection_directory;  // the formula collection directory (empty: none)
  int16_t min_stack = 1700;          // "minstack": stack reserve the formula parser keeps
  FormulaCode code = FormulaCode::FAST;
};
extern FormulaSettings formula_settings;

// ---- Compiler and execution ----

struct CompiledFormula;

// What compiling or loading a formula gives: the program when it compiled, what it uses,
// whether it asks for floating point (a fixed-point formula naming scrnpix, scrnmax or
// maxit), and its messages. Nothing is shown and no key is queued: that is the caller's.
struct FormulaResult {
  bool ok = false;
  std::unique_ptr<CompiledFormula> program;  // set when ok
  FormulaUsage usage;                        // its symmetry once the header has been read
  bool needs_float = false;
  FormulaDiagnostics diagnostics;

  FormulaResult();
  FormulaResult(FormulaResult&&) noexcept;
  FormulaResult& operator=(FormulaResult&&) noexcept;
  ~FormulaResult();
};

// Compiles canonical formula text in `mode` for an image: a sizing pass, then the final one.
// fn1 to fn4 become the functions bound in the image's slots; some operations follow the
// image's release.
FormulaResult compile_formula(std::string_view text, MathMode mode, const ImageCalc& image);
// Checks and compiles the entry at `entry_start` of `bytes`.
FormulaResult load_formula_text(std::string_view bytes, size_t entry_start, MathMode mode,
                                const ImageCalc& image, BadSymmetry bad);
// Locates the entry `entry_name` through `search`, checks and compiles it. An empty name
// fails without a message.
FormulaResult load_formula(const FormulaSearch& search, std::string_view entry_name, MathMode mode,
                           const ImageCalc& image, BadSymmetry bad);

// Makes the result's program the image's compiled formula `out` (a new generation, so every
// thread attaches afresh); a failed result leaves no formula ready.
void store_compiled_formula(CompiledFormula& out, FormulaResult& result);

// Gives a compiled formula the step list of `code` for images whose fixed-point multiply rounds
// as `rounding` says (or none for PLAIN, and none when the formula's stack is not the same at
// every visit of an operation); true when it has one.
bool set_formula_code(CompiledFormula& formula, FormulaCode code, MultiplyRounding rounding);

struct FormulaRun;

// Called by the driver before every set-up (clears what the formula uses and the thread's
// stack), and when a calculation ends (drops the compiled formula).
void formula_calc_reset(CompiledFormula& formula, FormulaRun& run);
void formula_release(CompiledFormula& formula);

// True when a compiled formula is ready to run.
bool formula_ready(const CompiledFormula& formula);
MathMode formula_math_mode(const CompiledFormula& formula);

// A thread's value of a formula variable (reserved or user, any case), converted to doubles;
// false when the formula has no such name.
bool formula_variable(const CompiledFormula& formula, const FormulaRun& run, std::string_view name,
                      ComplexD& value);
// A thread's top of the value stack after its last run, as doubles.
ComplexD formula_stack_top(const CompiledFormula& formula, const FormulaRun& run);

// The compiled operation list as text, one name per operation joined by ", ": "load z",
// "store z", "multiply", "jump_if_false", "sin" and so on.
std::string formula_listing();

// Sizes of the compiled formula, for tests and the status screen.
struct FormulaCounts {
  int ops = 0, loads = 0, stores = 0, values = 0, jumps = 0, max_depth = 0;
  int steps = -1;  // length of the step list, or -1 when the operation list runs
};
FormulaCounts formula_counts(const CompiledFormula& formula);

// The per-pixel initialisation and the orbit step of the formula types (their per-image set-ups
// are with the other type set-ups, which show the messages of a result and store it).
int formula_pixel_init(const ImageCalc& ic, PixelWorker& wk);
int formula_orbit(const ImageCalc& ic, PixelWorker& wk);
// The orbit step's own loop (OrbitRunFn): the step list's, else formula_orbit again and again.
int formula_orbit_run(const ImageCalc& ic, PixelWorker& wk, int32_t end);
// Number of selectable functions the parsed formula uses, or -1 when no formula is parsed.
int formula_function_count();

// The formula types' per-image set-ups, in floating point and in fixed point: the entry of the
// image's formula file compiled for the context, then what use_formula does.
int formula_image_setup(ImageCalc& ic);
int formula_image_setup_fixed(ImageCalc& ic);
// What a formula type's set-up does with a compiled (or failed) formula: shows its messages,
// stores it as the formula of the context with its usage and its orbit hooks (or hooks that
// stop every orbit), and asks for floating point when it wants it. 0 when the formula is ready,
// else 1.
int use_formula(ImageCalc& ic, FormulaResult&& result);
// The formula types' hooks, for the program to install in the type table's access.
FormulaTypeHooks formula_type_hooks();

}  // namespace kal
