// Runs the annotated formula files of tests/data/formula: every line is a formula body (or a
// whole entry) with the value, overflow or error message it must give, in each arithmetic.
//
// Line format:  <arithmetics> | <body> => <expectation> [~tolerance]
//   arithmetics: "all" or any of "float", "soft", "fixed"; "entry" makes the body a whole entry
//   body: "\n", "\r", "\t", "\"" and "\xHH" are escapes, "$repeat[N,text]" is text N times;
//   otherwise it is wrapped as
//         "test {\n<body>\n}" so that its first statement stands on line 2
//   expectation: a value "x" or "(x,y)" (the top of the stack after the initialisation and
//         one iteration), "name = value; ..." (variables), "overflow", "stop", "continue",
//         "ok", error "text" (compiling fails and the message is shown; "\n" for line ends)
//         or message "text" (compiling succeeds and the message is shown)
//   tolerance: "~T" for every arithmetic, "~fixed:T" for fixed point only
#include <fstream>
#include <sstream>
#include <vector>

#include "core/image_calc.h"
#include "core/pixel_worker.h"
#include "formula_fixture.h"

namespace kal::test {
namespace {

struct Case {
  std::string file;
  int line = 0;
  std::vector<MathMode> modes;
  bool whole_entry = false;
  std::string body;
  std::string expectation;
  double tolerance = -1;
  double fixed_tolerance = -1;
};

std::string trim(const std::string& s) {
  const size_t a = s.find_first_not_of(" \t");
  if (a == std::string::npos) return {};
  const size_t b = s.find_last_not_of(" \t");
  return s.substr(a, b - a + 1);
}

std::string unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == 'n') {
      out += '\n';
      ++i;
    } else if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == 't') {
      out += '\t';
      ++i;
    } else if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == '"') {
      out += '"';
      ++i;
    } else if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == 'r') {
      out += '\r';
      ++i;
    } else if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] == 'x') {
      out += static_cast<char>(std::stoi(s.substr(i + 2, 2), nullptr, 16));
      i += 3;
    } else {
      out += s[i];
    }
  }
  return out;
}

std::string expand_repeats(std::string s) {
  for (size_t at; (at = s.find("$repeat[")) != std::string::npos;) {
    const size_t comma = s.find(',', at);
    const size_t end = s.find(']', comma);
    const int n = std::stoi(s.substr(at + 8, comma - at - 8));
    const std::string unit = s.substr(comma + 1, end - comma - 1);
    std::string repeated;
    for (int i = 0; i < n; ++i) repeated += unit;
    s = s.substr(0, at) + repeated + s.substr(end + 1);
  }
  return s;
}

std::vector<Case> read_cases(const std::string& name) {
  std::vector<Case> cases;
  std::ifstream in(std::string(KALEIDON_TEST_DATA) + "/formula/" + name);
  EXPECT_TRUE(in.good()) << name;
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    if (trim(line).empty() || trim(line)[0] == '#') continue;
    const size_t bar = line.find('|');
    const size_t arrow = line.rfind("=>");
    if (bar == std::string::npos || arrow == std::string::npos || arrow < bar) {
      ADD_FAILURE() << name << ":" << number << ": malformed case";
      continue;
    }
    Case c;
    c.file = name;
    c.line = number;
    std::istringstream words(line.substr(0, bar));
    for (std::string w; words >> w;) {
      if (w == "all") c.modes.assign(std::begin(ALL_MODES), std::end(ALL_MODES));
      if (w == "float") c.modes.push_back(MATH_FLOAT);
      if (w == "soft") c.modes.push_back(MATH_SOFTFLOAT);
      if (w == "fixed") c.modes.push_back(MATH_FIXED);
      if (w == "entry") c.whole_entry = true;
    }
    if (c.modes.empty()) c.modes.assign(std::begin(ALL_MODES), std::end(ALL_MODES));
    c.body = unescape(expand_repeats(trim(line.substr(bar + 1, arrow - bar - 1))));
    std::string expectation = expand_repeats(trim(line.substr(arrow + 2)));
    const size_t tilde = expectation.rfind('~');
    if (tilde != std::string::npos && expectation.find('"') == std::string::npos) {
      const std::string t = expectation.substr(tilde + 1);
      if (t.rfind("fixed:", 0) == 0) {
        c.fixed_tolerance = std::stod(t.substr(6));
      } else {
        c.tolerance = std::stod(t);
      }
      expectation = trim(expectation.substr(0, tilde));
    }
    c.expectation = expectation;
    cases.push_back(c);
  }
  return cases;
}

ComplexD parse_value(const std::string& text) {
  const std::string t = trim(text);
  if (!t.empty() && t[0] == '(') {
    const size_t comma = t.find(',');
    return {std::stod(t.substr(1, comma - 1)), std::stod(t.substr(comma + 1))};
  }
  return {std::stod(t), 0};
}

double default_tolerance(MathMode m) {
  return m == MATH_FLOAT ? 1e-12 : m == MATH_SOFTFLOAT ? 1e-8 : 2e-6;
}

bool close_to(double got, double want, double tol) {
  if (std::isnan(want)) return std::isnan(got);
  return std::fabs(got - want) <= tol * std::max(1.0, std::fabs(want));
}

class AnnotatedFormulas : public FormulaTest, public ::testing::WithParamInterface<const char*> {
 protected:
  void check(const Case& c, MathMode mode) {
    const std::string where = c.file + ":" + std::to_string(c.line) + " [" + mode_name(mode) +
                              "] " + c.body.substr(0, 60);
    message_log.clear();
    const std::string entry = c.whole_entry ? c.body : "test {\n" + c.body + "\n}\n";
    const int failed = compile_entry(entry, mode);
    const std::string& e = c.expectation;
    const bool error = e.rfind("error", 0) == 0;
    if (error || e.rfind("message", 0) == 0) {
      const size_t q1 = e.find('"');
      const size_t q2 = e.rfind('"');
      const std::string text = unescape(e.substr(q1 + 1, q2 - q1 - 1));
      EXPECT_EQ(failed != 0, error) << where << ": " << message_log;
      EXPECT_NE(message_log.find(text), std::string::npos)
          << where << "\n expected message: " << text << "\n shown: " << message_log;
      return;
    }
    ASSERT_EQ(failed, 0) << where << ": " << message_log;
    if (e == "ok") return;
    const int stop = run_once();
    if (e == "overflow") {
      // Fixed point ends the orbit itself; every arithmetic ends it at the next iteration.
      EXPECT_NE(thread_worker().math.overflow, 0) << where;
      if (mode == MATH_FIXED) {
        EXPECT_EQ(stop, 1) << where;
      }
      EXPECT_EQ(formula_orbit(program_calc(), thread_worker()), 1) << where;
      return;
    }
    EXPECT_EQ(thread_worker().math.overflow, 0) << where << ": overflow";
    if (e == "stop" || e == "continue") {
      EXPECT_EQ(stop, e == "stop" ? 1 : 0) << where;
      return;
    }
    double tol = c.tolerance > 0 ? c.tolerance : default_tolerance(mode);
    if (mode == MATH_FIXED && c.fixed_tolerance > 0) tol = c.fixed_tolerance;
    if (e.find('=') != std::string::npos && e.find("==") == std::string::npos) {
      std::istringstream checks(e);
      for (std::string check; std::getline(checks, check, ';');) {
        const size_t eq = check.find('=');
        const std::string name = trim(check.substr(0, eq));
        const ComplexD want = parse_value(check.substr(eq + 1));
        const ComplexD got = variable(name.c_str());
        EXPECT_TRUE(close_to(got.x, want.x, tol) && close_to(got.y, want.y, tol))
            << where << ": " << name << " = (" << got.x << "," << got.y << "), want (" << want.x
            << "," << want.y << ")";
      }
      return;
    }
    const ComplexD want = parse_value(e);
    const ComplexD got = stack_top();
    EXPECT_TRUE(close_to(got.x, want.x, tol) && close_to(got.y, want.y, tol))
        << where << ": got (" << got.x << "," << got.y << "), want (" << want.x << "," << want.y
        << ")";
  }
};

TEST_P(AnnotatedFormulas, EveryCaseInEveryArithmetic) {
  const std::vector<Case> cases = read_cases(GetParam());
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases)
    for (MathMode m : c.modes) check(c, m);
}

INSTANTIATE_TEST_SUITE_P(Files, AnnotatedFormulas,
                         ::testing::Values("precedence.txt", "comparisons.txt", "flow.txt",
                                           "functions.txt", "variables.txt", "syntax_errors.txt",
                                           "entries.txt", "overflow.txt"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           std::string n = info.param;
                           return n.substr(0, n.find('.'));
                         });

}  // namespace
}  // namespace kal::test
