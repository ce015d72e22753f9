// Formula files: tokens, the canonical text, the entry search and location, the parameter
// usage scan, the error report's limits and the diagnostic files.
#include <unistd.h>
#include <cstdlib>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "formula_fixture.h"
#include "platform/environment.h"

namespace kal::test {
namespace {

using ScannerTest = FormulaTest;

// One row feeds text to the scanner and describes the first token it should return.
struct TokenCase {
  const char* text;
  // The spelling in canonical form: lower case and without inner blanks, so "( -1 , -.5 )" becomes
  // "(-1,-.5)".
  const char* token_str;
  int16_t type;
  // The meaning depends on the type: for TK_ERROR the TE_ code, for functions, operators and
  // predefined variables an index, and 0 for numbers and user variables.
  int16_t id;
  double x, y;
};

TEST_F(ScannerTest, TokensHaveTheirClassIdAndValue) {
  // A pair is a constant only when it is complete and numeric; otherwise just "(" is taken and the
  // rest is left for later calls. (1,0) becomes a real number because its imaginary part is zero.
  // Separators merge with what follows: ", :" gives ":" and a comma before the closing brace
  // vanishes. "12" at the very end of the text is an error, as a number needs a character after
  // it, which is why other rows end in a blank.
  const TokenCase cases[] = {
      {"(1, 2)", "(1,2)", TK_COMPLEX, 0, 1, 2},
      {"( -1 , -.5 )", "(-1,-.5)", TK_COMPLEX, 0, -1, -0.5},
      {"(1,0)", "(1,0)", TK_REAL, 0, 1, 0},
      {"(+1,2)", "(", TK_PAREN, OPEN_PARENS, 0, 0},
      {"(a,2)", "(", TK_PAREN, OPEN_PARENS, 0, 0},
      {"(1,2 x", "(", TK_PAREN, OPEN_PARENS, 0, 0},
      {")", ")", TK_PAREN, CLOSING_PAREN_ID, 0, 0},
      {"1e-3 ", "1e-3", TK_REAL, 0, 1e-3, 0},
      {"1.e5 ", "1.e5", TK_REAL, 0, 1e5, 0},
      {"1.2.3", "1.2.", TK_ERROR, TE_BAD_NUMBER, 0, 0},
      {"2x", "2x", TK_ERROR, TE_BAD_NUMBER, 0, 0},
      {"LastSqr", "lastsqr", TK_USER_VAR, 0, 0, 0},
      {"p3", "p3", TK_PARAM_VAR, 8, 0, 0},
      {"ismand", "ismand", TK_PARAM_VAR, 13, 0, 0},
      {"whitesq", "whitesq", TK_RESERVED_VAR, 9, 0, 0},
      {"Foo_1", "foo_1", TK_USER_VAR, 0, 0, 0},
      {"sin (", "sin", TK_FUNC, 0, 0, 0},
      {"fn3(", "fn3", TK_USER_FUNC, 13, 0, 0},
      {"round(", "round", TK_FUNC, 33, 0, 0},
      {"sin z", "sin", TK_ERROR, TE_FUNC_NO_PAREN, 0, 0},
      {"elseif(", "elseif", TK_FLOW, 2, 0, 0},
      {"else,", "else", TK_FLOW, 3, 0, 0},
      {"endif\n", "endif", TK_FLOW, 4, 0, 0},
      {"else(", "else", TK_ERROR, TE_JUMP_FOLLOWED, 0, 0},
      {"if x", "if", TK_ERROR, TE_JUMP_NO_PAREN, 0, 0},
      {"bar(", "bar", TK_ERROR, TE_UNKNOWN_FUNC, 0, 0},
      {"a.b", "a.", TK_ERROR, TE_NAME_POINT, 0, 0},
      {"<=", "<=", TK_OPER, 5, 0, 0},
      {"= =", "==", TK_OPER, 3, 0, 0},
      {"!=", "!=", TK_OPER, 1, 0, 0},
      {"!x", "!", TK_ERROR, TE_UNDOUBLED, 0, 0},
      {"||", "||", TK_OPER, 9, 0, 0},
      {"|", "|", TK_OPER, 8, 0, 0},
      {"^", "^", TK_OPER, 16, 0, 0},
      {"\n,\n x", ",", TK_OPER, 0, 0, 0},
      {", :\n x", ":", TK_OPER, 11, 0, 0},
      {",\n}", "}", TK_END, 0, 0, 0},
      {"#", "#", TK_ERROR, TE_BAD_CHAR, 0, 0},
      {"", "", TK_ERROR, TE_EOF, 0, 0},
      {"\x1a", "", TK_ERROR, TE_EOF, 0, 0},
      {"12", "12", TK_ERROR, TE_EOF, 0, 0},
  };
  for (const TokenCase& c : cases) {
    // A new token for each row, so that values left from the previous one cannot satisfy the
    // checks.
    FormulaToken t;
    size_t pos = 0;
    next_formula_token(c.text, pos, t);
    EXPECT_STREQ(t.token_str, c.token_str) << c.text;
    EXPECT_EQ(t.token_type, c.type) << c.text;
    EXPECT_EQ(t.token_id, c.id) << c.text;
    EXPECT_DOUBLE_EQ(t.token_value.x, c.x) << c.text;
    EXPECT_DOUBLE_EQ(t.token_value.y, c.y) << c.text;
  }
}

TEST_F(ScannerTest, NamesAndNumbersUpTo32CharactersAreOneToken) {
  for (int length : {32, 33}) {
    FormulaToken t;
    size_t pos = 0;
    const std::string name(static_cast<size_t>(length), 'q');
    // The blank ends the token; without it the text would stop right behind the name or number,
    // and for a number that is an end-of-file error.
    next_formula_token(name + " ", pos, t);
    EXPECT_EQ(t.token_type, length == 32 ? TK_USER_VAR : TK_ERROR) << length;
    // The scanner advances pos, so it must go back to 0 before the next text.
    pos = 0;
    // A one followed by zeros, so the length is the only thing that can be wrong: 32 digits are
    // 1e31, and 33 are an error.
    next_formula_token("1" + std::string(static_cast<size_t>(length) - 1, '0') + " ", pos, t);
    EXPECT_EQ(t.token_type, length == 32 ? TK_REAL : TK_ERROR) << length;
  }
}

TEST_F(ScannerTest, CanonicalTextIsTheTokensWithoutBlanks) {
  // Line ends act as commas, and runs of them collapse to one. Separators vanish at the start, at
  // the end and after a colon; a backslash joins two lines, comments are dropped and names become
  // lower case.
  const std::pair<const char*, const char*> cases[] = {
      {"M {\n  z=pixel: z=z*z+pixel, |z|<=4\n}", "z=pixel:z=z*z+pixel,|z|<=4"},
      {"M {\n\n,, z = 1 ; comment\n\n\n LastSqr < 2 ,\n}", "z=1,lastsqr<2"},
      {"M { a = 1 + \\\n 2\n b:\n\n c }", "a=1+2,b:c"},
      {"M { X = (1 , -2) }", "x=(1,-2)"},
  };
  for (const auto& [entry, text] : cases) {
    const PreparedFormula p = prepare_formula(entry, 0, BadSymmetry::IGNORED);
    ASSERT_TRUE(p.ok) << entry << texts(p.diagnostics);
    EXPECT_EQ(p.text, text) << entry;
  }
  PreparedFormula p =
      prepare_formula("M {\n  z=pixel: z=z*z+pixel, |z|<=4\n}", 0, BadSymmetry::IGNORED);
  ASSERT_TRUE(p.ok);
  EXPECT_EQ(p.text, "z=pixel:z=z*z+pixel,|z|<=4");
  // A comment between the backslash and the line end does not stop the lines from being joined.
  p = prepare_formula("M { z = 1 + \\ ; note\n 2 }", 0, BadSymmetry::IGNORED);
  ASSERT_TRUE(p.ok);
  EXPECT_EQ(p.text, "z=1+2");
}

TEST_F(ScannerTest, OnlyTheFirstThreeStatementsWithErrorsAreReported) {
  PreparedFormula p =
      prepare_formula("M {\nz = 1 2\nz = 3 4\nz = 5 6\nz = 7 8\n}", 0, BadSymmetry::IGNORED);
  EXPECT_FALSE(p.ok);
  const std::string log = texts(p.diagnostics);
  for (int line : {2, 3, 4}) {
    EXPECT_NE(log.find("at line " + std::to_string(line)), std::string::npos) << line;
  }
  EXPECT_EQ(log.find("at line 5"), std::string::npos);
  // One statement with two faults: an unexpected "2", then a "+" without an argument. Only the
  // first is reported, so the missing argument, Error(0), stays out of the log.
  p = prepare_formula("M {\nz = 1 2 +\n}", 0, BadSymmetry::IGNORED);
  EXPECT_FALSE(p.ok);
  EXPECT_EQ(texts(p.diagnostics).find("Error(0)"), std::string::npos);
}

TEST_F(ScannerTest, LongStatementsAreShownFromTheErrorWithin74Columns) {
  std::string entry = "M {\nz = ";
  // Thirty times "abc+" is 120 characters, so the statement cannot be shown whole and its
  // beginning has to be cut to reach the error.
  for (int i = 0; i < 30; ++i) entry += "abc+";
  entry += "1 2\n}";
  const PreparedFormula p = prepare_formula(entry, 0, BadSymmetry::IGNORED);
  ASSERT_FALSE(p.ok);
  std::istringstream lines(texts(p.diagnostics));
  std::string line, statement, carets;
  while (std::getline(lines, line)) {
    // The report puts the shown statement on the line after the message and the caret line below
    // that, so both are read in this order.
    if (line.rfind("Error(1)", 0) == 0) {
      std::getline(lines, statement);
      std::getline(lines, carets);
    }
  }
  EXPECT_LE(statement.size(), 76u);
  const size_t caret = carets.find('^');
  // An ASSERT, because the position is used as an index into the statement next.
  ASSERT_NE(caret, std::string::npos);
  // The caret stands under the unexpected "2".
  EXPECT_EQ(statement[caret], '2');
  // The wrong token is one character long, so there is one caret and nothing after it.
  EXPECT_EQ(carets.size(), caret + 1);
}

TEST_F(ScannerTest, EntriesAreFoundByNameIgnoringCaseAndWithTheFrmPrefix) {
  const std::string file =
      "; a comment { with a brace }\n"
      "First { z = 1 }\n"
      "second (XAXIS) { ; } in a comment\n"
      " z = 2 }\n"
      "frm:Third { z = 3 }\n"
      "broken\n"
      "{ z = 4 }\n"
      "Fourth { z = 5 }\n";
  // The offset returned is that of the name itself; for "frm:Third" it lies behind the prefix.
  EXPECT_EQ(find_formula_entry(file, "first"), static_cast<long>(file.find("First")));
  EXPECT_EQ(find_formula_entry(file, "SECOND"), static_cast<long>(file.find("second")));
  EXPECT_EQ(find_formula_entry(file, "third"), static_cast<long>(file.find("Third")));
  EXPECT_EQ(find_formula_entry(file, "fourth"), static_cast<long>(file.find("Fourth")));
  // A name whose brace stands on the next line is no entry, yet the search goes on past it and
  // still finds Fourth.
  EXPECT_EQ(find_formula_entry(file, "broken"), -1);
  EXPECT_EQ(find_formula_entry(file, "missing"), -1);
  // An entry without a closing brace counts as not found.
  EXPECT_EQ(find_formula_entry("Unclosed { z = 1", "unclosed"), -1);
  // The entry found is the one that runs.
  const long at = find_formula_entry(file, "second");
  ASSERT_EQ(use_formula(program_calc(), load_formula_text(file, static_cast<size_t>(at), MATH_FLOAT,
                                                          program_calc(), BadSymmetry::IGNORED)),
            0);
  // The result 2 shows that the brace inside the comment did not close the entry before its body.
  run_once();
  EXPECT_DOUBLE_EQ(stack_top().x, 2);
}

// The current directory and KALEIDIR belong to the whole process, so SetUp saves both before
// changing them and TearDown puts them back.
class LocateTest : public ScannerTest {
 protected:
  void SetUp() override {
    ScannerTest::SetUp();
    // Tests run side by side in separate processes: each gets a directory of its own.
    dir = std::filesystem::path(::testing::TempDir()) /
          ("formula_locate_" + std::to_string(getpid()));
    // A process number can come round again, so files of an earlier run may still be there.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir / "data");
    std::filesystem::create_directories(dir / "collection");
    previous_cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    const char* old = std::getenv("KALEIDIR");
    had_kaleidir = old != nullptr;
    // Copied into a string at once, because the setenv below may invalidate the pointer getenv
    // returned.
    if (had_kaleidir) old_kaleidir = old;
    setenv("KALEIDIR", (dir / "data").c_str(), 1);
  }
  void TearDown() override {
    // Leaves the directory before it is deleted further down.
    std::filesystem::current_path(previous_cwd);
    if (had_kaleidir) {
      setenv("KALEIDIR", old_kaleidir.c_str(), 1);
    } else {
      // A variable that was not set is removed again, since an empty value would not be the same
      // state.
      unsetenv("KALEIDIR");
    }
    std::filesystem::remove_all(dir);
    // Global state that the diagnostic test switches on; left at 96 it would carry over into later
    // tests.
    run_settings.debug_flag = 0;
    ScannerTest::TearDown();
  }
  // The search the formula types make: the file as named, the parameter file, the data
  // directory (KALEIDIR) and the collection.
  FormulaSearch search(const std::string& file) const {
    return {file, parameter_file, data_directory(), collection};
  }
  // The usage scan, its answer stored as the caller stores it; 1 when the body tokenised.
  int usage_of(std::string_view name) const {
    // The file name comes from the image description, which the base SetUp resets to its default;
    // the tests calling this write kaleidon.frm to go with it. The usage is stored even when the
    // scan fails.
    const FormulaUsageScan scan = formula_param_usage(search(image_desc.formula_file.data()), name);
    formula_usage = scan.usage;
    return scan.ok ? 1 : 0;
  }
  std::filesystem::path dir, previous_cwd;
  std::string parameter_file, collection;
  bool had_kaleidir = false;
  std::string old_kaleidir;
};

TEST_F(LocateTest, CurrentDirectoryThenDataDirectoryThenCollection) {
  ASSERT_TRUE(write_test_file("here.frm", "Near { z = 1 }\n"));
  ASSERT_TRUE(write_test_file("data/here.frm", "Far { z = 2 }\n"));
  // The collection file depends on the entry's name: Spiral is looked for under its first letter,
  // a name starting with a digit in _num.frm, and carr4001 in _rc4.frm.
  ASSERT_TRUE(write_test_file("collection/_s.frm", "Spiral { z = 3 }\n"));
  ASSERT_TRUE(write_test_file("collection/_rc4.frm", "carr4001 { z = 4 }\n"));
  ASSERT_TRUE(write_test_file("collection/_num.frm", "9lives { z = 5 }\n"));
  collection = (dir / "collection").string();
  const std::pair<const char*, const char*> found[] = {{"near", "here.frm"},
                                                       {"far", "/data/here.frm"},
                                                       {"spiral", "/collection/_s.frm"},
                                                       {"carr4001", "/collection/_rc4.frm"},
                                                       {"9lives", "/collection/_num.frm"}};
  for (const auto& [name, path] : found) {
    // The name has no extension, so the search has to add ".frm". For "far" it opens here.frm in
    // the current directory, finds no such entry and moves on to the data directory's file.
    const FormulaLookup lookup = locate_formula_entry(search("here"), name);
    ASSERT_TRUE(lookup.found) << name;
    EXPECT_TRUE(lookup.entry.path.ends_with(path)) << name << " in " << lookup.entry.path;
  }
  // A formula entry inside the current parameter file, written with the "frm:" prefix.
  ASSERT_TRUE(write_test_file("sets.par", "view { type=formula }\nfrm:Inside { z = 7 }\n"));
  parameter_file = "sets.par";
  const FormulaLookup in_par = locate_formula_entry(search("here"), "inside");
  ASSERT_TRUE(in_par.found);
  EXPECT_EQ(in_par.entry.path, "sets.par");
  parameter_file.clear();

  // Emptied so that the check below proves the failure comes back as a diagnostic and is not shown
  // as a message.
  message_log.clear();
  const FormulaLookup nowhere = locate_formula_entry(search("here"), "nowhere");
  EXPECT_FALSE(nowhere.found);
  EXPECT_EQ(texts(nowhere.diagnostics), "Could not open file where formula located\n");
  EXPECT_EQ(message_log, "");
  EXPECT_FALSE(locate_formula_entry(search("absent.frm"), "near").found);
}

TEST_F(LocateTest, UsageScanReportsParametersAndFunctions) {
  ASSERT_TRUE(write_test_file("kaleidon.frm",
                              "Uses { z = p1 + fn2(p3): z = fn4(z) * ismand, |z| < 4 }\n"
                              "Plain { z = pixel: z = z*z + pixel, |z| < 4 }\n"
                              "Bad { z = 1 # 2 }\n"));
  ASSERT_EQ(usage_of("uses"), 1);
  EXPECT_TRUE(formula_usage.p1_used);
  EXPECT_FALSE(formula_usage.p2_used);
  EXPECT_TRUE(formula_usage.p3_used);
  EXPECT_TRUE(formula_usage.uses_ismand);
  // The highest number used counts, not how many are used: only fn2 and fn4 appear, yet four
  // functions are reported.
  EXPECT_EQ(formula_usage.highest_fn, 4);
  EXPECT_EQ(formula_function_count(), 4);
  ASSERT_EQ(usage_of("plain"), 1);
  // A new scan replaces the stored usage, so p1 from the previous formula must be gone.
  EXPECT_FALSE(formula_usage.p1_used);
  EXPECT_EQ(formula_usage.highest_fn, 0);
  // "#" belongs to no token, so the scan fails. An empty name fails as well.
  EXPECT_EQ(usage_of("bad"), 0);
  EXPECT_EQ(usage_of(""), 0);
}

TEST_F(LocateTest, DebugValue96WritesTheDiagnosticFiles) {
  run_settings.debug_flag = 96;
  ASSERT_TRUE(write_test_file("kaleidon.frm", "Diag (XAXIS) { z = (1,2): z = z*p1, z }\n"));
  ASSERT_EQ(usage_of("diag"), 1);
  const FormulaLookup lookup = locate_formula_entry(search("kaleidon.frm"), "diag");
  ASSERT_TRUE(lookup.found);
  ASSERT_TRUE(
      prepare_formula(lookup.entry.bytes, lookup.entry.entry_start, BadSymmetry::IGNORED).ok);
  // A file that was not written reads as an empty string, which fails each of the checks below.
  // The names are relative because the files go to the current directory, here the test's own.
  auto read = [](const char* name) {
    std::ifstream in(name);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  };
  const std::string tokens = read("frmtokens.txt");
  EXPECT_TRUE(tokens.starts_with("Diag\n")) << tokens;
  EXPECT_NE(tokens.find("(1,2)\ntoken_type is 6\ntoken_id is 0\nReal value is 1.000000\n"
                        "Imag value is 2.000000\n\n"),
            std::string::npos)
      << tokens;
  EXPECT_NE(read("frmconst.txt").find("Exiting with type set to 6\n"), std::string::npos);
  // The whole file is compared: the entry name, the symmetry without its parentheses, then the
  // canonical text.
  EXPECT_EQ(read("debugfrm.txt"), "Diag\nXAXIS\n   z=(1,2):z=z*p1,z\n");
}

TEST_F(ScannerTest, ErrorNumbersAboveTheTableShowTheInvalidCodeText) {
  EXPECT_STREQ(parse_error_text(0), "Should be an Argument");
  EXPECT_STREQ(parse_error_text(34), "Only one \":\" permitted in a formula");
  // Index 34 is the last real message and 35 the catch-all, so larger numbers must be held at 35
  // instead of reading past the table.
  EXPECT_STREQ(parse_error_text(35), "Invalid ParseErrs code");
  EXPECT_STREQ(parse_error_text(36), "Invalid ParseErrs code");
  EXPECT_STREQ(parse_error_text(1000), "Invalid ParseErrs code");
}

}  // namespace
}  // namespace kal::test
