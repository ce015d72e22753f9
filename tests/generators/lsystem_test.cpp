// L-systems: the reader's messages, the moves of the turtle after n rewrites against closed
// forms and against the rewritten string walked by a plain turtle of the test's own, and the
// drawing's fit to the image.
#include <cmath>
#include <fstream>

#include "generators_fixture.h"

namespace kal {
namespace {

using test::GeneratorTest;
using test::shown_messages;

LsysDefinition parsed(const std::string& body) {
  LsysDefinition def;
  std::vector<std::string> errors;
  EXPECT_TRUE(parse_lsystem(body, def, errors)) << (errors.empty() ? "" : errors[0]);
  return def;
}

TEST(LsystemMoves, DrawingMovesAfterNRewritesFollowTheirClosedForms) {
  struct Case {
    const char* what;
    const char* body;
    int order;
    int64_t drawn;
  };
  const Case cases[] = {
      {"Koch curve, order 0", "angle 6\naxiom F\nF=F+F--F+F\n}", 0, 1},
      {"Koch curve, order 1", "angle 6\naxiom F\nF=F+F--F+F\n}", 1, 4},
      {"Koch curve, order 5", "angle 6\naxiom F\nF=F+F--F+F\n}", 5, 1024},
      {"Koch curve, order 8", "angle 6\naxiom F\nF=F+F--F+F\n}", 8, 65536},
      {"snowflake, order 4", "angle 6\naxiom F--F--F\nF=F+F--F+F\n}", 4, 3 * 256},
      {"dragon, order 1", "angle 4\naxiom FX\nX=X+YF+\nY=-FX-Y\n}", 1, 2},
      {"dragon, order 7", "angle 4\naxiom FX\nX=X+YF+\nY=-FX-Y\n}", 7, 128},
      {"dragon, order 12", "angle 4\naxiom FX\nX=X+YF+\nY=-FX-Y\n}", 12, 4096},
      {"Peano, order 3", "angle 4\naxiom F\nF=F+F-F-F-F+F+F+F-F\n}", 3, 729},
      // Two rules for one symbol are both walked, one after the other: F becomes two F.
      {"two rules for F, order 6", "angle 8\naxiom F\nF=+F--\nF=F+\n}", 6, 64},
      // Brackets save and restore without changing the count.
      {"bush, order 3", "angle 16\naxiom F\nF=FF-[-F+F+F]+[+F-F-F]\n}", 3, 8 * 8 * 8},
  };
  for (const Case& c : cases) {
    const LsysTrace t = trace_lsystem(parsed(c.body), c.order);
    EXPECT_TRUE(t.complete) << c.what;
    EXPECT_EQ(t.drawn, c.drawn) << c.what;
    EXPECT_EQ(t.moved, 0) << c.what;
  }
}

// The rewritten string, materialised as the recursion never does, walked by a plain turtle.
struct Walk {
  int64_t drawn = 0, moved = 0;
  double x = 0, y = 0, x_min = 0, x_max = 0, y_min = 0, y_max = 0;
};

Walk rewrite_and_walk(const std::string& axiom, const std::vector<std::string>& rules, int order,
                      int directions) {
  std::string s = axiom;
  for (int n = 0; n < order; ++n) {
    std::string next;
    for (char c : s) {
      bool replaced = false;
      for (const std::string& r : rules)
        if (r[0] == c) next += r.substr(1), replaced = true;
      if (!replaced) next += c;
    }
    s = next;
  }
  struct Pose {
    double x, y;
    int dir;
  };
  Pose p{0, 0, 0};
  std::vector<Pose> stack;
  Walk w;
  for (char c : s) {
    if (c == 'f' || c == 'g') {
      const double a = 2 * M_PI * p.dir / directions;
      p.x += std::cos(a), p.y += std::sin(a);
      (c == 'f' ? w.drawn : w.moved) += 1;
      w.x_min = std::min(w.x_min, p.x), w.x_max = std::max(w.x_max, p.x);
      w.y_min = std::min(w.y_min, p.y), w.y_max = std::max(w.y_max, p.y);
    } else if (c == '+') {
      p.dir = (p.dir + directions - 1) % directions;
    } else if (c == '-') {
      p.dir = (p.dir + 1) % directions;
    } else if (c == '[') {
      stack.push_back(p);
    } else if (c == ']') {
      p = stack.back();
      stack.pop_back();
    }
  }
  w.x = p.x, w.y = p.y;
  return w;
}

TEST(LsystemMoves, SquareCurveEndsAndSpreadsAsTheRewrittenString) {
  // One side of the quadratic Koch island, worked by hand at order 1: F+F-F-FF+F+F-F goes
  // (1,0) (1,-1) (2,-1) (2,0) (2,1) (3,1) (3,0) (4,0).
  const LsysDefinition side = parsed("angle 4\naxiom F\nF=F+F-F-FF+F+F-F\n}");
  const LsysTrace one = trace_lsystem(side, 1);
  EXPECT_NEAR(one.x, 4, 1e-9);
  EXPECT_NEAR(one.y, 0, 1e-9);
  EXPECT_NEAR(one.x_min, 0, 1e-9);
  EXPECT_NEAR(one.x_max, 4, 1e-9);
  EXPECT_NEAR(one.y_min, -1, 1e-9);
  EXPECT_NEAR(one.y_max, 1, 1e-9);

  struct Case {
    const char* body;
    int order;
  };
  const Case cases[] = {
      {"angle 4\naxiom F\nF=F+F-F-FF+F+F-F\n}", 3},
      {"angle 4\naxiom F+F+F+F\nF=F+F-F-FF+F+F-F\n}", 2},
      {"angle 4\naxiom F+F+F+F\nF=FF+F+F+F+FF\n}", 3},
      {"angle 4\naxiom FX\nX=X+YF+\nY=-FX-Y\n}", 9},
      {"angle 8\naxiom F\nF=F[+F]G[-F]F\n}", 4},
  };
  for (const Case& c : cases) {
    const LsysDefinition def = parsed(c.body);
    const LsysTrace t = trace_lsystem(def, c.order);
    const Walk w = rewrite_and_walk(def.axiom, def.rules, c.order, def.angle);
    EXPECT_EQ(t.drawn, w.drawn) << c.body;
    EXPECT_EQ(t.moved, w.moved) << c.body;
    EXPECT_NEAR(t.x, w.x, 1e-6) << c.body;
    EXPECT_NEAR(t.y, w.y, 1e-6) << c.body;
    EXPECT_NEAR(t.x_min, w.x_min, 1e-6) << c.body;
    EXPECT_NEAR(t.x_max, w.x_max, 1e-6) << c.body;
    EXPECT_NEAR(t.y_min, w.y_min, 1e-6) << c.body;
    EXPECT_NEAR(t.y_max, w.y_max, 1e-6) << c.body;
  }
  // The closed island returns to where it started.
  const LsysTrace island = trace_lsystem(parsed("angle 4\naxiom F+F+F+F\nF=FF+F+F+F+FF\n}"), 3);
  EXPECT_NEAR(island.x, 0, 1e-6);
  EXPECT_NEAR(island.y, 0, 1e-6);
}

TEST(LsystemMoves, ScaleAndFreeAngleCommands) {
  struct Case {
    const char* body;
    double x, y;
  };
  const double r2 = std::sqrt(2.0);
  const Case cases[] = {
      {"angle 4\naxiom F@q2F\n}", 1 + r2, 0},
      {"angle 4\naxiom F@i2F\n}", 1.5, 0},
      {"angle 4\naxiom F@iq4F\n}", 1.5, 0},
      {"angle 4\naxiom F@qi4F\n}", 1.5, 0},
      {"angle 4\naxiom F@0F\n}", 1, 0},
      // '/' turns the free angle by degrees, '\' back; '!' swaps their sense.
      {"angle 4\naxiom /90D\n}", 0, 1},
      {"angle 4\naxiom \\90M\n}", 0, -1},
      {"angle 4\naxiom !/90D\n}", 0, -1},
      {"angle 4\naxiom /45D/45D\n}", 1 / r2, 1 + 1 / r2},
      // '|' turns about; '!' swaps '+' and '-'.
      {"angle 4\naxiom F|F\n}", 0, 0},
      {"angle 4\naxiom +F!+F\n}", 1, -1},
  };
  for (const Case& c : cases) {
    const LsysTrace t = trace_lsystem(parsed(c.body), 0);
    EXPECT_NEAR(t.x, c.x, 1e-9) << c.body;
    EXPECT_NEAR(t.y, c.y, 1e-9) << c.body;
  }
}

TEST(LsystemReader, MalformedEntriesGetTheirMessages) {
  struct Case {
    const char* body;
    std::vector<std::string> errors;
  };
  const Case cases[] = {
      {"angle 2\naxiom F\n}", {"Error:  illegal or missing angle\n"}},
      {"angle 51\naxiom F\n}", {"Error:  illegal or missing angle\n"}},
      {"axiom F\n}", {"Error:  illegal or missing angle\n"}},
      {"angle 4\n}", {"Error:  no axiom\n"}},
      {"angle 4\naxiom F\n+ F+F\n}", {"Syntax error line 3: Redefined reserved symbol +\n"}},
      {"angle 4\naxiom F\nc=F\n}", {"Syntax error line 3: Redefined reserved symbol c\n"}},
      {"angle 4\naxiom F\nrule F=FF\n}", {"Syntax error line 3: rule\n"}},
      {"  ; the brace line\nangle 4 6\naxiom F\n}", {"Extra text after command line 2: 6\n"}},
      {"angle 4\naxiom F\nF FF junk more\n}", {"Extra text after command line 3: junk\n"}},
      {"bad1\nbad2\nbad3\nbad4\nbad5\nbad6\nbad7\n}",
       {"Syntax error line 1: bad1\n", "Syntax error line 2: bad2\n", "Syntax error line 3: bad3\n",
        "Syntax error line 4: bad4\n", "Syntax error line 5: bad5\n",
        "Syntax error line 6: bad6\n"}},
  };
  std::string many = "angle 4\naxiom a\n";
  for (char c : std::string("abdeghjknoprstuvwxyz012345")) many += std::string(1, c) + "=f\n";
  LsysDefinition def25;
  std::vector<std::string> errors25;
  EXPECT_FALSE(parse_lsystem(many, def25, errors25));
  // The rule table holds 25 rules: the one after them is refused with the line it stands on.
  EXPECT_EQ(errors25, std::vector<std::string>{"Syntax error line 28: more than 25 rules at 5\n"});
  for (const Case& c : cases) {
    LsysDefinition def;
    std::vector<std::string> errors;
    EXPECT_FALSE(parse_lsystem(c.body, def, errors)) << c.body;
    EXPECT_EQ(errors, c.errors) << c.body;
  }
  // Upper case, comments, '=' or blanks before the replacement, and the brace that ends it.
  LsysDefinition def;
  std::vector<std::string> errors;
  ASSERT_TRUE(parse_lsystem(" ; note\n\n  ANGLE 8 ; eight\nAxiom F+X\nF=F-F\nx  XF\n}\nG=G\n", def,
                            errors));
  EXPECT_EQ(def.angle, 8);
  EXPECT_EQ(def.axiom, "f+x");
  EXPECT_EQ(def.rules, (std::vector<std::string>{"ff-f", "xxf"}));
}

void write_file_text(const std::string& name, const std::string& text) {
  std::ofstream(name) << text;
}

class LsystemDrawing : public GeneratorTest {
 protected:
  void use_entry(const std::string& name) {
    use_type(TYPE_LSYSTEM);
    set_name(image_desc.lsys_file, "test.l");
    set_name(image_desc.lsys_name, name);
  }
};

TEST_F(LsystemDrawing, FillsTheImageWithItsMarginsInEitherTurtle) {
  write_file_text("test.l",
                  "line { ; one step to the right\n angle 4\n axiom F\n}\n"
                  "upright {\n angle 4\n axiom +F\n}\n"
                  "lsys:prefixed {\n angle 4\n axiom F\n}\n");
  struct Case {
    const char* entry;
    bool horizontal;
  };
  for (const Case c : {Case{"line", true}, Case{"upright", false}, Case{"prefixed", true}})
    for (uint8_t use_float : {0, 1}) {
      use_entry(c.entry);
      image_desc.float_flag = use_float;
      image_desc.params[0] = 0;
      const auto frame = draw();
      EXPECT_EQ(scan_state.calc_state, CALC_COMPLETED) << c.entry;
      // A step right fills the width less 5 pixels each side, on the middle row; a step up
      // fills the height less 3 each side, in the middle column, in colour 15.
      for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) {
          const bool on =
              c.horizontal ? (y == 100 && x >= 5 && x <= 315) : (x == 160 && y >= 3 && y <= 197);
          ASSERT_EQ(pixel(frame, x, y), on ? 15 : 0)
              << c.entry << " float " << int{use_float} << " at " << x << "," << y;
        }
    }
}

TEST_F(LsystemDrawing, TheTwoTurtlesDrawTheSameShippedSystems) {
  set_name(image_desc.lsys_file, std::string(KALEIDON_SHIPPED_DATA) + "/kaleidon.l");
  for (const char* entry : {"koch", "dragon", "hilbert", "bush", "levy", "island"}) {
    use_type(TYPE_LSYSTEM);
    set_name(image_desc.lsys_file, std::string(KALEIDON_SHIPPED_DATA) + "/kaleidon.l");
    set_name(image_desc.lsys_name, entry);
    image_desc.params[0] = 3;
    image_desc.float_flag = 0;
    const auto fixed = draw();
    image_desc.float_flag = 1;
    const auto floating = draw();
    // The fixed-point turtle truncates its scale and directions where the floating one does
    // not, so a line may fall one pixel beside the other's: every lit pixel of one has a lit
    // pixel of the other within one pixel.
    auto near_lit = [](const std::vector<uint8_t>& f, int x, int y) {
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          const int nx = x + dx, ny = y + dy;
          if (nx >= 0 && ny >= 0 && nx < 320 && ny < 200 && f[static_cast<size_t>(ny * 320 + nx)])
            return true;
        }
      return false;
    };
    size_t lit = 0, apart = 0;
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 320; ++x) {
        lit += pixel(fixed, x, y) != 0;
        if (pixel(fixed, x, y) != 0 && !near_lit(floating, x, y)) ++apart;
        if (pixel(floating, x, y) != 0 && !near_lit(fixed, x, y)) ++apart;
      }
    EXPECT_GT(lit, 300u) << entry;
    EXPECT_EQ(apart, 0u) << entry;
  }
}

TEST_F(LsystemDrawing, EveryShippedSystemReadsAndDraws) {
  const std::string path = std::string(KALEIDON_SHIPPED_DATA) + "/kaleidon.l";
  std::ifstream in(path);
  std::vector<std::string> names;
  for (std::string line; std::getline(in, line);)
    if (!line.empty() && line[0] != ';' && line[0] != ' ' && line.find('{') != std::string::npos)
      names.push_back(line.substr(0, line.find_first_of(" {")));
  EXPECT_GE(names.size(), 12u);
  for (const std::string& name : names) {
    shown_messages.clear();
    use_type(TYPE_LSYSTEM);
    set_name(image_desc.lsys_file, path);
    set_name(image_desc.lsys_name, name);
    const auto frame = draw();
    EXPECT_EQ(scan_state.calc_state, CALC_COMPLETED) << name;
    EXPECT_TRUE(shown_messages.empty()) << name << ": " << shown_messages[0];
    EXPECT_GT(frame.size() - static_cast<size_t>(std::count(frame.begin(), frame.end(), 0)), 200u)
        << name;
  }
}

TEST_F(LsystemDrawing, MissingOrMalformedEntriesAreRefusedWithTheirMessage) {
  write_file_text("test.l", "bad {\n angle 60\n axiom F\n}\n");
  struct Case {
    const char* entry;
    const char* message;
  };
  for (const Case c : {Case{"bad", "Error:  illegal or missing angle\n"},
                       Case{"nosuch", "'nosuch' file entry item not found"}}) {
    shown_messages.clear();
    use_entry(c.entry);
    const auto frame = draw();
    EXPECT_EQ(scan_state.calc_state, CALC_NOT_RESUMABLE) << c.entry;
    ASSERT_EQ(shown_messages.size(), 1u) << c.entry;
    EXPECT_EQ(shown_messages[0], c.message);
    EXPECT_EQ(std::count(frame.begin(), frame.end(), 0), 320 * 200);
  }
}

TEST_F(LsystemDrawing, OrdersBeyondItsLimitsStopWithAMessage) {
  write_file_text("test.l",
                  "koch {\n angle 6\n axiom F\n F=F+F--F+F\n}\n"
                  "deep {\n angle 4\n axiom X\n X=X\n}\n");
  struct Case {
    const char* entry;
    double order;
    const char* message;
  };
  const Case cases[] = {
      {"koch", 40, "L-system too large to draw at this order, try a lower order"},
      {"koch", 1e300, "insufficient memory, try a lower order"},
      {"deep", 1e9, "insufficient memory, try a lower order"},
  };
  for (const Case& c : cases) {
    shown_messages.clear();
    use_entry(c.entry);
    image_desc.params[0] = c.order;
    draw();
    EXPECT_EQ(scan_state.calc_state, CALC_NOT_RESUMABLE) << c.entry;
    ASSERT_EQ(shown_messages.size(), 1u) << c.entry;
    EXPECT_EQ(shown_messages[0], c.message) << c.entry;
  }
}

}  // namespace
}  // namespace kal

namespace kal {
namespace {

using EntrySearch = test::GeneratorTest;

// Entries of both kinds may stand in the current parameter file under their prefix; the
// search then finds them although the named file does not exist.
TEST_F(EntrySearch, EntriesUnderTheirPrefixInTheParameterFile) {
  std::ofstream("mine.par") << "view { type=lsystem }\n"
                               "lsys:line { ; a step right\n angle 4\n axiom F\n}\n"
                               "ifs:dot {\n 0 0 0 0 1 2 1\n}\n"
                               "line { not this one }\n";
  set_name(param_files.parameter_file, "mine.par");
  use_type(TYPE_LSYSTEM);
  set_name(image_desc.lsys_file, "absent.l");
  set_name(image_desc.lsys_name, "LINE");
  image_desc.params[0] = 0;
  auto frame = draw();
  EXPECT_EQ(scan_state.calc_state, CALC_COMPLETED);
  EXPECT_EQ(pixel(frame, 5, 100), 15);
  EXPECT_EQ(pixel(frame, 315, 100), 15);

  // Every point of this system maps to (1, 2): one pixel, its density raised to the top.
  use_type(TYPE_IFS);
  set_name(image_desc.ifs_file, "absent.ifs");
  set_name(image_desc.ifs_name, "dot");
  frame = draw();
  EXPECT_EQ(scan_state.calc_state, CALC_COMPLETED);
  EXPECT_EQ(std::count(frame.begin(), frame.end(), 255), 1);
  EXPECT_EQ(std::count(frame.begin(), frame.end(), 0), 320 * 200 - 1);
  set_name(param_files.parameter_file, "kaleidon.par");

  // Not in the named file nor the parameter file: every file of the kind's extension in the
  // directory is searched.
  std::ofstream("other.l") << "elsewhere {\n angle 4\n axiom +F\n}\n";
  use_type(TYPE_LSYSTEM);
  set_name(image_desc.lsys_file, "absent.l");
  set_name(image_desc.lsys_name, "elsewhere");
  frame = draw();
  EXPECT_EQ(scan_state.calc_state, CALC_COMPLETED);
  EXPECT_EQ(pixel(frame, 160, 3), 15);
}

}  // namespace
}  // namespace kal
