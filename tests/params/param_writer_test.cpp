// The parameter-set writer: entries against hand-written text, line breaking, palette strings
// read back by the reader, comment variables, replacing an entry among others, tile corners.
#include "params/param_writer.h"

#include <cmath>
#include <cstdio>
#include <functional>

#include "params_fixture.h"
#include "types/fractal_types.h"

namespace kal {
namespace {

using test::ParamsTest;

// Checks the text the parameter writer produces, partly against hand-written strings and partly by
// parsing it back into the fixture's settings record and comparing. input() bundles that record
// with an image size and a palette for the writer, while read_back() takes the opposite path,
// undoing the line breaks and handing each token to the parser. The record lives as long as one
// test, so cases that must not affect each other call reset_all() before parsing. The remaining
// tests call helpers directly: palette strings, comment variables, entry replacement and layout,
// tiles, and the conversion between corners and centre.
class Writer : public ParamsTest {
 protected:
  // The result points at the fixture's record instead of copying it, so tokens parsed after this
  // call still show in what is written. The palette is separate from the one in the record.
  ParamWriterInput input() {
    ParamWriterInput in;
    in.settings = &settings;
    in.x_dots = 640;
    in.y_dots = 480;
    // The components climb by 1, 2 and 3 per colour and wrap at 64 to stay in 0..63: colour 22 has
    // 22, 44 and 66 & 63 = 2.
    for (int i = 0; i < 256; ++i)
      for (int k = 0; k < 3; ++k) in.palette[3 * i + k] = static_cast<uint8_t>((i * (k + 1)) & 63);
    return in;
  }
  // Applies the tokens of an entry's keyword text to a fresh record.
  void read_back(const std::string& keywords) {
    // Needed so that a value left from before cannot stand in for one the text fails to carry.
    reset_all();
    std::string joined;
    for (size_t i = 0; i < keywords.size(); ++i) {
      if (keywords[i] == '\\' && i + 1 < keywords.size() && keywords[i + 1] == '\n') {
        // With the loop's own ++i this passes four characters: backslash, line end and two blanks.
        // It relies on an indent of exactly two; otherwise blanks would split the value, or some
        // of its characters would be lost.
        i += 3;  // the line end and the next line's indent
        continue;
      }
      joined += keywords[i];
    }
    std::string token;
    // The added blank flushes the last token. A line end without a backslash separates tokens as a
    // blank does, and the indent after it gives empty tokens, which are skipped.
    for (char c : joined + " ") {
      if (c == ' ' || c == '\n') {
        if (!token.empty()) {
          ASSERT_GE(parse_argument(settings, token, PARSE_COMMAND_LINE), 0) << token;
        }
        token.clear();
      } else {
        token += c;
      }
    }
  }
};

// Values carry the digits that read back as the same double (at least those that tell the
// corners apart); the centre and magnification are written when they give back the corners.
TEST_F(Writer, EntriesHoldOnlyWhatDiffersFromTheDefaults) {
  struct Case {
    const char* tokens;  // applied to a fresh record
    // Decides the colors= part: "n" leaves it out, a name starting with @ is written as it stands,
    // and "y", used in the line-breaking test, writes the palette itself.
    ColourRecord colours;
    const char* expected;
  } cases[] = {
      {"type=mandel",
       {"n", false, 256},
       "  reset=2000 type=mandel center-mag=-0.5/0/0.6666666666666666\n"
       "  params=0/0\n"},
      {"type=julia corners=-2/2/-1.5/1.5",
       {"n", false, 256},
       "  reset=2000 type=julia corners=-2/2/-1.5/1.5\n"
       "  params=0.29999999999999999/0.59999999999999998\n"},
      {"type=julia corners=-0.1234567891/0.1234567891/-1e-5/1e-5",
       {"n", false, 256},
       "  reset=2000 type=julia\n"
       "  corners=-0.1234567891/0.1234567891/-1e-05/1e-05\n"
       "  params=0.29999999999999999/0.59999999999999998\n"},
      {"type=mandel corners=-2/1/-1/1 maxiter=500 inside=bof60 outside=summ periodicity=0 "
       "passes=1 float=yes bailout=8 bailoutest=manr",
       {"n", false, 256},
       "  reset=2000 type=mandel passes=1 corners=-2/1/-1/1 params=0/0 float=y\n"
       "  maxiter=500 bailout=8 bailoutest=manr inside=bof60 outside=summ\n"
       "  periodicity=0\n"},
      {"type=mandel corners=-2/1/-1/1 maxiter=500 perturbation=no",
       {"n", false, 256},
       "  reset=2000 type=mandel corners=-2/1/-1/1 params=0/0 maxiter=500\n"
       "  perturbation=no\n"},
      {"type=fn*fn function=sin/cos corners=-2/2/-2/2",
       {"n", false, 256},
       "  reset=2000 type=fn*fn function=sin/cos corners=-2/2/-2/2\n"},
      {"type=mandel corners=-2/1/-1/1 colors=@kaleidon.map",
       {"@kaleidon.map", false, 256},
       "  reset=2000 type=mandel corners=-2/1/-1/1 params=0/0\n"
       "  colors=@kaleidon.map\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tokens);
    reset_all();
    std::string token;
    for (char ch : std::string(c.tokens) + " ") {
      // Tokens are split at blanks alone, so a value in the table cannot contain one.
      if (ch == ' ') {
        if (!token.empty()) parse_argument(settings, token, PARSE_COMMAND_LINE);
        token.clear();
      } else {
        token += ch;
      }
    }
    ParamWriterInput in = input();
    // Searches downwards for the last parameter of the type that has a name. The result is an
    // index, not a count; if none has a name, highest_param stays as input() left it.
    for (int i = NUM_PARAMS - 1; i >= 0; --i)
      if (!param_name(settings.desc.fractal_type, i).empty()) {
        in.highest_param = i;
        break;
      }
    in.function_count = function_count(settings.desc.fractal_type);
    EXPECT_EQ(write_parameter_text(in, c.colours, DEFAULT_LINE_LENGTH), c.expected);
  }
}

TEST_F(Writer, LinesBreakAtBlanksOrInsideValuesWithABackslash) {
  for (int length : {40, 72, 128}) {
    SCOPED_TRACE(length);
    // There is no reset before writing, so the second and third rounds write the record that the
    // round before read back.
    ParamWriterInput in = input();
    const std::string text = write_parameter_text(in, {"y", false, 256}, length);
    size_t start = 0;
    int lines = 0;
    // Relies on the last line ending in a line end too: find() would otherwise give npos, and npos
    // + 1 is 0, the start of the text again.
    while (start < text.size()) {
      const size_t end = text.find('\n', start);
      const std::string line = text.substr(start, end - start);
      // read_back() skips exactly this indent when it joins a broken value.
      EXPECT_EQ(line.substr(0, 2), "  ");
      EXPECT_LE(static_cast<int>(line.size()), length + 1) << line;  // + the backslash
      start = end + 1;
      ++lines;
    }
    // Holds even at length 128: 256 colours without runs take 768 characters, which is six full
    // lines.
    EXPECT_GT(lines, 3);
    // Read back, the record has the palette written (this one has no runs: it is exact).
    const Palette written = in.palette;
    read_back(text);
    EXPECT_EQ(settings.palette.palette, written);
  }
}

TEST_F(Writer, PaletteStringsReadBackToThePalette) {
  // Runs are written only where the reader's interpolation gives the colours back exactly.
  struct Case {
    const char* name;
    std::function<int(int, int)> colour;  // colour, component -> 0..63
    // 768 is 256 colours at three characters each, so no string may be longer than the plain form.
    // The smaller limits, 40 and 400, can be met only if runs are written.
    size_t longest;                       // characters of the string at most
  } cases[] = {
      {"grey line and flat", [](int i, int) { return i < 64 ? i : 63; }, 40},
      {"grey staircase", [](int i, int) { return i / 4; }, 400},
      {"three ramps",
       [](int i, int k) { return k == 0   ? i / 4
                                 : k == 1 ? 63 - i / 4
                                          : (i / 2) & 63; }, 768},
      {"steps", [](int i, int k) { return ((i / 16) * (k + 3)) & 63; }, 768},
      {"noise", [](int i, int k) { return (i * 37 + k * 11 + (i * i) % 7) & 63; }, 768},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Palette p{};
    for (int i = 0; i < 256; ++i)
      for (int k = 0; k < 3; ++k) p[3 * i + k] = static_cast<uint8_t>(c.colour(i, k));
    const std::string text = palette_text(p, 256);
    EXPECT_LE(text.size(), c.longest);
    reset_all();
    ASSERT_GE(parse_argument(settings, "colors=" + text, PARSE_COMMAND_LINE), 0) << text;
    EXPECT_EQ(settings.palette.palette, p) << text;
  }
  // Debug value 920: every colour written out.
  Palette ramp{};
  // i / 3 is the colour number, so this is the grey staircase from the table again. There it had
  // to fit in 400 characters; here it must take the full 768.
  for (int i = 0; i < 768; ++i) ramp[i] = static_cast<uint8_t>((i / 3) / 4);
  EXPECT_EQ(palette_text(ramp, 256, 920).size(), 768u);
  // A straight line reads back exactly.
  Palette line{};
  for (int i = 0; i < 768; ++i) line[i] = static_cast<uint8_t>(i / 3);
  const std::string text = palette_text(line, 64);
  // The number in brackets counts the colours between the two ends: 1 + 62 + 1 = 64. Ten
  // characters replace 192, with 0 standing for 0 and z for 63.
  EXPECT_EQ(text, "000<62>zzz");
  reset_all();
  ASSERT_GE(parse_argument(settings, "colors=" + text, PARSE_COMMAND_LINE), 0);
  // Compares the 64 colours written and no more; beyond them the values in line exceed 63.
  for (int i = 0; i < 64 * 3; ++i) EXPECT_EQ(settings.palette.palette[i], line[i]) << i;
}

TEST_F(Writer, CommentVariablesExpand) {
  CommentVariables v;
  // Fixed text in the layout of ctime(), from which the expected month, day, time and year are
  // taken, so the result does not depend on the clock.
  v.date_text = "Sun Dec 20 18:06:52 2026";
  // Counted in hundredths of a second: 1 hour, 2 minutes, 3 seconds and 4 hundredths make 372304.
  // The hours are padded to three places, hence the extra blanks in the expected text.
  v.calc_time = 360000 + 2 * 6000 + 3 * 100 + 4;
  v.x_dots = 640;
  v.y_dots = 480;
  v.video_key = "SF5";
  struct Case {
    // An underscore turns into a blank and a pair of dollar signs encloses a variable; a backslash
    // before either keeps the character itself.
    const char* source;
    const char* expected;
  } cases[] = {
      {"Made_on_$date$_at_$time$", "Made on Dec 20, 2026 at 18:06:52"},
      {"$year$/$month$/$day$ $hour$:$min$:$sec$", "2026/Dec/20 18:06:52"},
      {"took $calctime$", "took   1:02:03.04"},
      {"$xdots$x$ydots$ in $vidkey$, release $version$", "640x480 in SF5, release 2000"},
      {"costs \\$5 and a\\_b", "costs $5 and a_b"},
  };
  for (const Case& c : cases) EXPECT_EQ(substitute_variables(c.source, v), c.expected) << c.source;
  std::vector<std::string> unknown;
  // An unknown variable expands to nothing, and its name is collected without the dollar signs.
  EXPECT_EQ(substitute_variables("a$nosuch$b", v, &unknown), "ab");
  ASSERT_EQ(unknown.size(), 1u);
  EXPECT_EQ(unknown[0], "nosuch");
  // A negative time gives a fixed message in place of the digits.
  v.calc_time = -1;
  EXPECT_EQ(substitute_variables("$calctime$", v), "A long time! (> 24.855 days)");
}

TEST_F(Writer, ReplacingAnEntryKeepsTheOthers) {
  const std::string file =
      "; my file\n"
      "first {\n  type=mandel\n  }\n\n"
      "Second (a view) { ; old\n  type=julia\n  }\n\n\n"
      "third {\n  type=newton\n  }\n";
  const std::string entry = "second             {\n  type=lambda\n  }\n\n";
  // The name matches regardless of case, and the "(a view)" after it does not prevent the match.
  // The blank lines behind the old entry go with it, since the new text brings its own.
  const EntryReplacement r = replace_entry(file, "SECOND", entry);
  EXPECT_TRUE(r.replaced);
  EXPECT_EQ(r.text,
            "; my file\nfirst {\n  type=mandel\n  }\n\n" + entry + "third {\n  type=newton\n  }\n");
  // When the name is not found, the file stays whole at the front and the entry goes to the end.
  // The name searched for is the argument, not the one inside the entry text.
  const EntryReplacement added = replace_entry(file, "fourth", entry);
  EXPECT_FALSE(added.replaced);
  EXPECT_EQ(added.text.substr(added.text.size() - entry.size()), entry);
  EXPECT_EQ(added.text.substr(0, file.size()), file);
}

TEST_F(Writer, EntryTextLaysOutTheComments) {
  EntryComment comments[MAX_COMMENTS] = {};
  std::snprintf(comments[0].data(), comments[0].size(), "%s", "first");
  std::snprintf(comments[2].data(), comments[2].size(), "%s", "third");
  // The name is padded to 19 columns and "{ " takes two more, so later comments line up under the
  // first semicolon at 21.
  const std::string lead(21, ' ');
  // Without the flag the empty second comment is dropped and takes no line.
  EXPECT_EQ(entry_text("pic", comments, false, "  type=mandel\n", 0, false),
            "pic                { ; first\n" + lead + "; third\n  type=mandel\n  }\n\n");
  // With comments given by "comment=", the empty ones before the last become ";".
  EXPECT_EQ(
      entry_text("pic", comments, true, "  type=mandel\n", 0, false),
      "pic                { ; first\n" + lead + "; ;\n" + lead + "; third\n  type=mandel\n  }\n\n");
}

TEST_F(Writer, TilesMeetEdgeToEdge) {
  ImageDescription d;
  // With the third corner at xmin and ymin the region is upright, neither rotated nor skewed.
  d.xmin = d.x3rd = -2.5;
  d.xmax = 1.5;
  d.ymin = d.y3rd = -1.5;
  d.ymax = 1.5;
  // Three tiles of 640 dots make 1920 dots with 1919 gaps, so a step is 4 / 1919, about 0.00208.
  // Neighbouring tiles lie one step apart; a distance of 0 would draw the shared column twice.
  const double step = (d.xmax - d.xmin) / (3 * 640 - 1);
  for (int i = 0; i + 1 < 3; ++i) {
    const TileCorners a = tile_corners(d, 3, 2, 640, 480, i, 0);
    const TileCorners b = tile_corners(d, 3, 2, 640, 480, i + 1, 0);
    EXPECT_NEAR(b.xmin - a.xmax, step, 1e-12);
  }
  // Tile 0, 0 holds the top left corner of the whole picture and tile 2, 1 the bottom right one.
  const TileCorners first = tile_corners(d, 3, 2, 640, 480, 0, 0);
  const TileCorners last = tile_corners(d, 3, 2, 640, 480, 2, 1);
  EXPECT_DOUBLE_EQ(first.xmin, d.xmin);
  EXPECT_DOUBLE_EQ(first.ymax, d.ymax);
  EXPECT_NEAR(last.xmax, d.xmax, 1e-12);
  EXPECT_NEAR(last.ymin, d.ymin, 1e-12);
  EXPECT_EQ(tile_char(10), 'a');
  // The limit of 36 tiles per direction gives indices up to 35, so one character is enough for
  // each.
  EXPECT_EQ(tile_char(35), 'z');
  EXPECT_EQ(check_tiling(37, 1, 320, 200), "X and Y components must be 1 to 36");
  EXPECT_EQ(check_tiling(2, 1, 0, 0), "Invalid video mode entry!");
  // 36 * 2048 = 73728 exceeds the limit although both tile counts are allowed. An empty string, as
  // in the next check, means the tiling is accepted.
  EXPECT_EQ(check_tiling(36, 1, 2048, 2048), "Total resolution (X or Y) cannot exceed 65535");
  EXPECT_EQ(check_tiling(3, 2, 320, 200), "");
}

TEST_F(Writer, CentreMagnificationOfTheDefaultRegion) {
  ImageDescription d;
  const CenterMagView v = corners_to_center_mag(d, 0);
  EXPECT_DOUBLE_EQ(static_cast<double>(v.centre_x), -0.5);
  EXPECT_DOUBLE_EQ(static_cast<double>(v.centre_y), 0);
  EXPECT_NEAR(static_cast<double>(v.magnification), 2.0 / 3, 1e-15);
  EXPECT_NEAR(v.x_mag_factor, 1.0, 1e-15);
  // A rotated region converts and back.
  d.xmin = -1;
  d.ymax = 1.2;
  d.xmax = 1.4;
  d.ymin = -0.8;
  // Moving the third corner away from xmin and ymin rotates the region. Its sides (0.4, -2.3) and
  // (2, 0.3) have a dot product of 0.11, so there is a slight skew to preserve as well.
  d.x3rd = -0.6;
  d.y3rd = -1.1;
  ImageDescription back = d;
  center_mag_to_corners(back, corners_to_center_mag(d, 0));
  // The first element spells out std::pair so that the type of the list can be deduced; the others
  // can then be plain braces.
  for (auto [was, now] : {std::pair{d.xmin, back.xmin},
                          {d.xmax, back.xmax},
                          {d.ymin, back.ymin},
                          {d.ymax, back.ymax},
                          {d.x3rd, back.x3rd},
                          {d.y3rd, back.y3rd}})
    EXPECT_NEAR(was, now, 1e-12);
}

}  // namespace
}  // namespace kal
