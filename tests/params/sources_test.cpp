// The start-up sources in their order (defaults, "kltools.ini", the command line, command
// files and parameter entries), the start-up problems, and bad input of every kind.
#include "params_fixture.h"

namespace kal::test {
namespace {

using Sources = ParamsTest;

// The expected messages are built as this prefix, the argument as it was read and, for arguments
// met at start-up, the help text that follows.
const std::string OOPS = "Oops. I couldn't understand the argument:\n  ";
// Expected at the end only at start-up, also for an argument inside a command file. The message
// for an entry loaded once the program runs stops right after the argument.
const std::string HELP =
    "\n\n(see the Startup Help screens or documentation for a complete\n argument list with "
    "descriptions)";

// A section counts when the whole name in brackets matches without regard to case, and text after
// the closing bracket is ignored. The file therefore switches reading off at "[other]", on at
// "[Kaleidon]", off at "[kaleidonx]" and on again at "[KALEIDON]".
TEST_F(Sources, ToolsIniSectionsAndTheCommandLineOverride) {
  write("kltools.ini",
        "maxiter=111 inside=5   ; before any header: used\n"
        "[other]\n"
        "maxiter=222 outside=3\n"
        "[Kaleidon]\n"
        "\tbailout=33 ; a comment\n"
        "[kaleidonx]\n"
        "fillcolor=9\n"
        "[KALEIDON] trailing text\n"
        "periodicity=4\n");
  ASSERT_EQ(run({"maxiter=500"}), 0);
  EXPECT_EQ(settings.desc.max_iter, 500);  // the command line comes after the ini file
  EXPECT_EQ(settings.desc.inside, 5);
  EXPECT_EQ(settings.desc.outside, -1);  // [other] is skipped
  EXPECT_EQ(settings.desc.bailout, 33);
  EXPECT_EQ(settings.desc.fill_color, -1);  // [kaleidonx] is another section
  EXPECT_EQ(settings.desc.periodicity, 4);
  EXPECT_TRUE(messages.empty());

  // Without arguments the ini file's 111 shows through, so it had been read before and was only
  // overridden. It also shows that 500 does not survive into the next run.
  ASSERT_EQ(run({}), 0);
  EXPECT_EQ(settings.desc.max_iter, 111);
}

TEST_F(Sources, ToolsIniAlongPath) {
  write("bin/kltools.ini", "maxiter=777\n");
  // The first directory on this PATH has no ini file written to it, so the search must go on to
  // the second one.
  setenv("PATH", ((dir_ / "empty-path").string() + ":" + (dir_ / "bin").string()).c_str(), 1);
  ASSERT_EQ(run({}), 0);
  EXPECT_EQ(settings.desc.max_iter, 777);
  // One in the current directory comes first.
  write("kltools.ini", "maxiter=888\n");
  ASSERT_EQ(run({}), 0);
  EXPECT_EQ(settings.desc.max_iter, 888);
}

TEST_F(Sources, ProblemsInTheIniNameTheIniFile) {
  write("kltools.ini", "formulafile=nodir/f.frm\n");
  // A directory that cannot be found does not fail the run: the result stays 0 and the problem is
  // put on the list.
  ASSERT_EQ(run({}), 0);
  ASSERT_EQ(settings.state.problems.size(), 1u);
  EXPECT_EQ(settings.state.problems[0],
            "Can't find formulafile=nodir/f.frm, please check kltools.ini");
  // Non-zero for as long as listed problems wait to be shown. The wait below shows them in one
  // message and sets it back to 0, so a second wait shows nothing.
  EXPECT_EQ(settings.state.pending_wait, 2);
  EXPECT_TRUE(messages.empty());  // listed, shown when the main program waits
  message_answer = -1;            // Escape
  // The answer to the message comes back as the result, so the caller learns of the abort from the
  // -1.
  EXPECT_EQ(wait_after_start_problems(settings, 0), -1);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0],
            "Kaleidon found the following problems when parsing commands: \n"
            "Can't find formulafile=nodir/f.frm, please check kltools.ini\n\n"
            "Press Escape to abort, any other key to continue");
  EXPECT_EQ(settings.state.pending_wait, 0);
  EXPECT_EQ(wait_after_start_problems(settings, 0), 0);  // nothing pending any more
}

TEST_F(Sources, ProblemsAfterStartupAreShownAtOnceAndNotInBatch) {
  ASSERT_EQ(run({}), 0);
  // Once the first pass is over, a problem is no longer collected in the list but goes out as a
  // message straight away.
  EXPECT_FALSE(settings.state.first_pass);
  // The mode passed here chooses the source named at the end of the message: "PAR file" for an
  // entry, where the other tests expect "kltools.ini" or "command line".
  parse_argument(settings, "lfile=nodir/x.l", PARSE_ENTRY);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], "Can't find lfile=nodir/x.l, please check PAR file");
  messages.clear();
  settings.run.batch = 1;
  parse_argument(settings, "lfile=nodir/x.l", PARSE_ENTRY);
  EXPECT_TRUE(messages.empty());
  // A key answers the wait; any key but Escape goes on.
  wait_after_start_problems(settings, 1);
  EXPECT_EQ(wait_after_start_problems(settings, 0), 0);
}

TEST_F(Sources, CommandFileWithCommentsContinuationsAndOddSpacing) {
  // A backslash at the end of a line joins the next line to it without that line's leading blanks,
  // so the two pieces form the single token "corners=-1/1/-0.75/0.75". Tabs, empty lines and the
  // carriage return only separate tokens.
  write("cmds.txt",
        "; a command file\n"
        "  maxiter=400\t\tinside=maxiter ; comment\r\n"
        "corners=-1/1/\\\n"
        "        -0.75/0.75\n"
        "\n\n   type=julia\n");
  ASSERT_EQ(run({"@cmds.txt", "outside=real"}), 0);
  EXPECT_EQ(settings.desc.max_iter, 400);
  // The word "maxiter" as a value is stored as -1, not as the 400 set just before it. In the same
  // way "real" for outside= becomes -2 below.
  EXPECT_EQ(settings.desc.inside, -1);
  EXPECT_EQ(settings.desc.ymin, -0.75);  // continued on the next line, inside one token
  EXPECT_EQ(settings.desc.ymax, 0.75);
  EXPECT_EQ(settings.desc.xmin, -1);  // type= keeps the given corners
  EXPECT_EQ(settings.desc.fractal_type, 1);
  EXPECT_EQ(settings.desc.outside, -2);
  EXPECT_TRUE(messages.empty());
}

// The entries differ in layout on purpose: one on a single line, one with a long name, a remark in
// parentheses and comments in several places, and one with no blank before its brace.
const char* const SEVERAL_ENTRIES =
    "; three entries and a comment\n"
    "First {  maxiter=101 }\n"
    "\n"
    "second_entry_with_a_long_name   (type=julia)   {   ; Comment one\n"
    "      ;   comment two   \n"
    "  maxiter=102\n"
    "  type=julia ; comment three\n"
    "  ; comment four\n"
    "  ; comment five is not kept\n"
    "}\n"
    "third{maxiter=103}\n";

TEST_F(Sources, AtFileSlashEntryReadsTheRightEntry) {
  write("set.par", SEVERAL_ENTRIES);
  // Entry names are matched without regard to case, so "THIRD" finds "third". The value 103 also
  // shows that the two entries before it were passed over.
  ASSERT_EQ(run({"@set.par/THIRD"}), 0);
  EXPECT_EQ(settings.desc.max_iter, 103);
  ASSERT_EQ(run({"@set.par/first"}), 0);
  EXPECT_EQ(settings.desc.max_iter, 101);
  EXPECT_EQ(text(settings.files.parameter_file), "set.par");
  // The stored name is "first", although the file spells it "First".
  EXPECT_EQ(text(settings.files.entry_name), "first");
  EXPECT_TRUE(messages.empty());

  // Compared on 18 characters: a longer name given on the command line matches too.
  ASSERT_EQ(run({"@set.par/second_entry_with_a_long_name"}), 0);
  EXPECT_EQ(settings.desc.max_iter, 102);
  EXPECT_EQ(settings.desc.fractal_type, 1);
  EXPECT_STREQ(settings.state.entry_comments[0].data(), "Comment one");
  // Blanks before the text of a comment are dropped, but those after it are kept up to the end of
  // the line.
  EXPECT_STREQ(settings.state.entry_comments[1].data(), "comment two   ");
  EXPECT_STREQ(settings.state.entry_comments[2].data(), "comment three");
  EXPECT_STREQ(settings.state.entry_comments[3].data(), "comment four");
  // The 18 characters compared are "second_entry_with_", so this name of 19 characters still finds
  // the entry although it breaks off early and is in capitals.
  ASSERT_EQ(run({"@set.par/SECOND_ENTRY_WITH_A"}), 0);
  EXPECT_EQ(settings.desc.max_iter, 102);
  EXPECT_TRUE(messages.empty());
}

TEST_F(Sources, AtEntryInAFileInADirectory) {
  write("Sets/My Set.par", SEVERAL_ENTRIES);
  // The argument is divided at its last slash: "Sets/My Set.par" is the file and "third" the
  // entry. The blank in the file name does not end it.
  ASSERT_EQ(run({"@Sets/My Set.par/third"}), 0);
  EXPECT_EQ(settings.desc.max_iter, 103);
  EXPECT_EQ(text(settings.files.parameter_file), "Sets/My Set.par");
  // The .par extension of the stored name is kept for a name given without one.
  ASSERT_EQ(run({"@Sets/My Set/first"}), 0);
  EXPECT_EQ(settings.desc.max_iter, 101);
}

TEST_F(Sources, AnEntryLoadedByTheProgram) {
  write("set.par", "bad { maxiter=201 batch=yes maxiter=202 }\ngood { maxiter=203 }\n");
  ASSERT_EQ(run({}), 0);
  FileName name = ImageDescription::file_name("set.par");
  EntryFile f;
  // The search must come first: it fills in f, which load_parameter_entry then uses to find the
  // text of the entry.
  ASSERT_EQ(find_entry_file(settings, name, "bad", &f, ENTRY_PARAMETER), 0);
  // What was read before the stop stays in force, so the result still asks for a new calculation:
  // maxiter went to 201.
  EXPECT_EQ(load_parameter_entry(settings, f), CHANGE_RECALC);
  EXPECT_EQ(settings.desc.max_iter, 201);  // reading stopped at the start-up-only keyword
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], OOPS + "batch=yes");
  EXPECT_EQ(settings.run.batch, 0);
}

TEST_F(Sources, SemicolonEndsTheCommandLine) {
  ASSERT_EQ(run({"maxiter=300", ";", "maxiter=301"}), 0);
  EXPECT_EQ(settings.desc.max_iter, 300);
  // A semicolon ends the line even when text is attached to it. If "nonsense" were still read, it
  // would leave a message.
  ASSERT_EQ(run({"maxiter=300", ";comment", "nonsense"}), 0);
  EXPECT_TRUE(messages.empty());
}

TEST_F(Sources, ABareGifNameIsTheImageToLoad) {
  write("Leaf.gif", "GIF89a\x10\x00");
  write("notgif", "PK\x03\x04 zip");
  // The name is given without its extension. ".gif" is added to find the file, and the completed
  // name is what both fields hold.
  ASSERT_EQ(run({"Leaf"}), 0);
  EXPECT_EQ(settings.files.image_given, 1);
  EXPECT_EQ(text(settings.files.image_to_load), "Leaf.gif");
  EXPECT_EQ(text(settings.browser.browse_name), "Leaf.gif");
  EXPECT_TRUE(messages.empty());
  // Not a GIF: read as a keyword.
  ASSERT_EQ(first_run({"notgif"}), 0);
  // This check needs first_run: after an earlier run the flag would be 0 even for a real GIF, as
  // the restart test shows.
  EXPECT_EQ(settings.files.image_given, 0);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], OOPS + "notgif" + HELP);
}

TEST_F(Sources, ARestartForgetsTheVideoModeAndTheImage) {
  write("pic.gif", "GIF87a");
  ASSERT_EQ(run({"pic.gif", "video=F3"}), 0);
  EXPECT_EQ(settings.files.image_given, 1);
  // 1061 is the key code of F3, the same one that the SDL key table expects.
  EXPECT_EQ(settings.run.initial_mode_key, 1061);
  // The same arguments once more count as a restart: they are accepted without error, yet neither
  // the image nor the video mode is taken up again.
  ASSERT_EQ(run({"pic.gif", "video=F3"}), 0);
  EXPECT_EQ(settings.files.image_given, 0);
  EXPECT_EQ(settings.run.initial_mode_key, 0);
}

TEST_F(Sources, SearchDefaultsAndPalettePrecedenceAtTheEnd) {
  write("pic.gif", "GIF87a");
  // The directory has to exist, or formulafile= would be a start-up problem. The file a.frm itself
  // is not needed.
  std::filesystem::create_directory(dir_ / "frm");
  ASSERT_EQ(run({"formulafile=frm/a.frm", "parmfile=p.par", "colors=000zzz", "pic.gif"}), 0);
  // Files named by arguments become the search defaults of their kind. No L-system file is named
  // here, so that one keeps its built-in default.
  EXPECT_EQ(text(settings.files.search_default[ENTRY_FORMULA]), "frm/a.frm");
  EXPECT_EQ(text(settings.files.search_default[ENTRY_PARAMETER]), "p.par");
  EXPECT_EQ(text(settings.files.search_default[ENTRY_LSYSTEM]), "kaleidon.l");
  EXPECT_EQ(settings.palette.params_palette_wins, 1);
}

TEST_F(Sources, BatchModeEndsOnABadArgument) {
  // The -1 only tells the caller to stop. What to do next stands in state.end, here an exit with
  // status 1.
  EXPECT_EQ(run({"batch=yes", "maxiter=x", "maxiter=900"}), -1);
  EXPECT_EQ(settings.run.batch, 4);
  EXPECT_EQ(settings.state.end.action, EndAction::EXIT);
  EXPECT_EQ(settings.state.end.exit_status, 1);
  EXPECT_NE(settings.desc.max_iter, 900);  // nothing after it was read
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], OOPS + "maxiter=x" + HELP);
}

// Batch mode is read from the whole command line first: what goes wrong before "batch=yes"
// ends a batch run too, and a file that cannot be found is no longer only a problem listed.
TEST_F(Sources, BatchModeIsDecidedBeforeAnyArgumentIsReported) {
  // In each line the bad argument stands before "batch=yes". Without batch mode the last two would
  // only be listed as problems, and the run would return 0.
  const std::vector<std::vector<std::string>> lines = {{"maxiter=x", "batch=yes"},
                                                       {"savename=nodir/x", "batch=yes"},
                                                       {"@nodir/x.par/entry", "batch=yes"}};
  for (const auto& line : lines) {
    messages.clear();
    EXPECT_EQ(first_run(line), -1) << line[0];
    EXPECT_EQ(settings.state.end.exit_status, 1) << line[0];
    EXPECT_EQ(settings.run.batch, 4) << line[0];
    ASSERT_EQ(messages.size(), 1u) << line[0];
    // An "@file/entry" argument is reported as a parmfile= setting without its entry, so
    // "@nodir/x.par/entry" appears as "parmfile=nodir/x.par".
    const std::string named = line[0][0] == '@' ? "parmfile=nodir/x.par" : line[0];
    EXPECT_NE(messages[0].find(named), std::string::npos) << messages[0];
    EXPECT_TRUE(settings.state.problems.empty());
  }
}

TEST_F(Sources, MakedocEndsTheParsing) {
  // The result is -1, just as for a bad argument in batch mode. Only the action in state.end tells
  // the two apart.
  EXPECT_EQ(run({"makedoc=Guide.txt", "maxiter=900"}), -1);
  EXPECT_EQ(settings.state.end.action, EndAction::MAKEDOC);
  EXPECT_EQ(text(settings.state.end.file), "Guide.txt");
  EXPECT_NE(settings.desc.max_iter, 900);
}

// Bad input never crashes; each gives its message and the command line goes on.
TEST_F(Sources, AnUnterminatedEntry) {
  // The first entry is complete and the second lacks its closing brace. An entry counts as found
  // only with that brace, so nothing of "open" is applied, not even its maxiter.
  write("open.par", "ok { maxiter=55 }\nopen {\n  maxiter=66\n");
  ASSERT_EQ(run({"@open.par/open", "inside=3"}), 0);
  // The search for the entry reports first, then the parser reports the whole argument. Reading
  // goes on after both, which is why inside=3 is still set.
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0], "'open' file entry item not found");
  EXPECT_EQ(messages[1], OOPS + "@open.par/open" + HELP);
  EXPECT_NE(settings.desc.max_iter, 66);
  EXPECT_EQ(settings.desc.inside, 3);
}

TEST_F(Sources, MissingFiles) {
  ASSERT_EQ(run({"@nofile.par/entry"}), 0);
  // With an entry name there are two messages, from the search and from the parser. The plain
  // command file below gives only the second kind.
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0], "'entry' file entry item not found");
  EXPECT_EQ(messages[1], OOPS + "@nofile.par/entry" + HELP);
  messages.clear();
  ASSERT_EQ(first_run({"@nofile.txt"}), 0);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], OOPS + "@nofile.txt" + HELP);
  messages.clear();
  // A directory that does not exist is a start-up problem.
  ASSERT_EQ(first_run({"@nodir/x.par/entry"}), 0);
  EXPECT_TRUE(messages.empty());
  ASSERT_EQ(settings.state.problems.size(), 1u);
  EXPECT_EQ(settings.state.problems[0],
            "Can't find parmfile=nodir/x.par, please check command line");
}

TEST_F(Sources, AnOverlongToken) {
  // Continuation lines build a token longer than the token buffer: reported, reading stops.
  std::string file = "maxiter=44 comment=";
  // 120 rows of 100 characters, each ending in a backslash, join into one token of more than 12000
  // characters.
  for (int i = 0; i < 120; ++i) file += std::string(100, 'x') + "\\\n";
  file += "x maxiter=45\n";
  write("long.txt", file);
  ASSERT_EQ(run({"@long.txt", "inside=2"}), 0);
  // The token before the long one is applied and the one after it is not. Only the file is given
  // up: inside=2 on the command line still counts.
  EXPECT_EQ(settings.desc.max_iter, 44);
  EXPECT_EQ(settings.desc.inside, 2);
  ASSERT_EQ(messages.size(), 1u);
  // A long argument is cut to 70 characters in the message: the 8 of "comment=" and 62 more.
  EXPECT_EQ(messages[0], OOPS + "comment=" + std::string(62, 'x') + HELP);
  messages.clear();
  // On the command line itself.
  ASSERT_EQ(first_run({"maxiter=" + std::string(20000, '9')}), 0);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], OOPS + "maxiter=" + std::string(62, '9') + HELP);
}

TEST_F(Sources, ABinaryFileGivenAsAParameterFile) {
  std::string bytes;
  uint32_t x = 99;
  for (int i = 0; i < 50000; ++i) {
    // The unsigned product wraps at 32 bits, and the fixed start value gives the same bytes in
    // every run, so the message counts below are stable. The top byte is taken because the low
    // bits of such a generator repeat after a short period.
    x = x * 1664525 + 1013904223;
    bytes += static_cast<char>(x >> 24);
  }
  write("noise.bin", bytes);
  ASSERT_EQ(run({"@noise.bin", "inside=4"}), 0);
  EXPECT_EQ(settings.desc.inside, 4);
  // Reading stops at the first token that makes no sense, so the noise gives one message and not
  // hundreds.
  ASSERT_EQ(messages.size(), 1u);
  // Only the start is compared, since the rest of the message is noise from the file.
  EXPECT_EQ(messages[0].rfind(OOPS, 0), 0u);
  messages.clear();
  ASSERT_EQ(run({"@noise.bin/entry"}), 0);
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0], "'entry' file entry item not found");
  messages.clear();
  // And as the tools ini file.
  write("kltools.ini", bytes);
  ASSERT_EQ(run({"inside=6"}), 0);
  EXPECT_EQ(settings.desc.inside, 6);
  EXPECT_EQ(messages.size(), 1u);
}

TEST_F(Sources, OurOwnParameterEntriesReadWithoutError) {
  std::filesystem::copy_file(std::string(KALEIDON_SHIPPED_DATA) + "/kaleidon.par",
                             dir_ / "kaleidon.par");
  const std::string shipped = "kaleidon.par";
  EntryFile f;
  ASSERT_TRUE(open_entry_file(shipped, f));
  std::vector<EntryListItem> list;
  // The count is tied to the shipped file: adding or removing an entry there means changing it
  // here.
  ASSERT_EQ(list_entries(f, &list, {}), 5);
  for (const EntryListItem& e : list) {
    SCOPED_TRACE(text(e.name));
    // Each entry is run by itself, and the trace above names the one that fails.
    ASSERT_EQ(run({"@" + shipped + "/" + text(e.name)}), 0);
    EXPECT_TRUE(messages.empty()) << (messages.empty() ? "" : messages.front());
  }
  ASSERT_EQ(run({"@" + shipped + "/banded"}), 0);
  EXPECT_EQ(settings.desc.ranges, (std::vector<int16_t>{1, -1, 3, 20, 40, 100, 500}));
  EXPECT_EQ(settings.desc.scan_mode, 'b');
  ASSERT_EQ(run({"@" + shipped + "/seahorse_valley"}), 0);
  EXPECT_EQ(settings.desc.max_iter, 1000);
  // Compared with a tolerance because subtracting the two corners leaves a rounding error.
  EXPECT_NEAR(settings.desc.ymax - settings.desc.ymin, 2.0 / 150, 1e-12);
  EXPECT_STREQ(settings.state.entry_comments[0].data(),
               "Spirals in the valley between the two main bulbs");
}

// Each record holds its own values, reader state and start-up problems: parsing into one
// leaves another, and the program's own record, as they were.
TEST_F(Sources, TwoRecordsParseIndependently) {
  Settings one, two;
  const char* argv_one[] = {"kaleidon", "maxiter=500", "formulafile=nodir/f.frm"};
  const char* argv_two[] = {"kaleidon", "maxiter=1000", "sound=off"};
  // The count of 3 includes the program name in argv[0], which is not read as an argument.
  ASSERT_EQ(parse_command_files(one, 3, argv_one), 0);
  ASSERT_EQ(parse_command_files(two, 3, argv_two), 0);
  // The first record is used again after the second has been parsed, so state shared between the
  // two would show up here.
  EXPECT_EQ(parse_argument(one, "inside=5", PARSE_COMMAND_LINE), CHANGE_RECALC);

  EXPECT_EQ(one.desc.max_iter, 500);
  EXPECT_EQ(two.desc.max_iter, 1000);
  EXPECT_EQ(one.desc.inside, 5);
  EXPECT_EQ(two.desc.inside, 1);
  // "sound=off" clears only the lowest bit of the default: 9 is binary 1001 and 8 is 1000.
  EXPECT_EQ(one.sound.flags, 9);
  EXPECT_EQ(two.sound.flags, 8);
  ASSERT_EQ(one.state.problems.size(), 1u);
  EXPECT_EQ(one.state.problems[0], "Can't find formulafile=nodir/f.frm, please check command line");
  EXPECT_TRUE(two.state.problems.empty());
  // The second record has no problem to show, so no message appears until the first record is
  // asked.
  EXPECT_EQ(wait_after_start_problems(two, 0), 0);
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(wait_after_start_problems(one, 0), 0);
  EXPECT_EQ(messages.size(), 1u);

  EXPECT_EQ(settings.desc.max_iter, 150);  // the fixture's record, started with no arguments
  EXPECT_EQ(program_settings().desc.max_iter, 150);
  EXPECT_TRUE(program_settings().state.problems.empty());
}

}  // namespace
}  // namespace kal::test
