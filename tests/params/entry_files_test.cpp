// Entry files: the scan that finds a name followed by a body in braces, with comments, odd
// spacing, missing braces and prefixes; the entry list and its limit; the entry search.
#include <cstring>

#include "params_fixture.h"

namespace kal::test {
namespace {

EntryFile from_text(const std::string& s) {
  EntryFile f;
  f.bytes.assign(s.begin(), s.end());
  return f;
}

std::vector<std::string> names_of(const std::string& s) {
  EntryFile f = from_text(s);
  std::vector<EntryListItem> list;
  const int n = list_entries(f, &list, {});
  EXPECT_EQ(n, static_cast<int>(list.size()));
  std::vector<std::string> names;
  for (const EntryListItem& e : list) names.push_back(text(e.name));
  return names;
}

// Where the scan leaves the file after finding the entry, or -1 when it is not found.
long found_at(const std::string& s, std::string_view name) {
  EntryFile f = from_text(s);
  if (list_entries(f, nullptr, name) != -1) return -1;
  return static_cast<long>(f.position);
}

using Strings = std::vector<std::string>;

TEST(ListEntries, NamesWithCommentsAndOddSpacing) {
  const std::string file =
      "; a comment { with braces }\n"
      "first {maxiter=10}\n"
      "\t  second   (type=mandel)  {  ; a comment } that is not the end\n"
      "  maxiter=20 }\n"
      "third{}\r\n"
      "fourth ; a comment ends the name's line\n"
      "{ body }\n"
      "comment { a comment entry is not listed }\n"
      "frm:formula { prefixed entries are not listed }\n"
      "par:param {} lsys:tree {} ifs:fern {}\n"
      "fifth {\n}\n";
  EXPECT_EQ(names_of(file), (Strings{"first", "second", "third", "fourth", "fifth"}));
  // Offsets point at the names' first characters.
  EntryFile f = from_text(file);
  std::vector<EntryListItem> list;
  list_entries(f, &list, {});
  ASSERT_EQ(list.size(), 5u);
  for (const EntryListItem& e : list)
    EXPECT_EQ(file.substr(static_cast<size_t>(e.offset), std::strlen(e.name.data())), text(e.name));
}

TEST(ListEntries, BraceOnTheNextLine) {
  // Not found: the name's line ends before the brace.
  EXPECT_EQ(names_of("name\n{ body }\n"), Strings{});
  EXPECT_EQ(names_of("name extra\n{ body }\n"), Strings{});
  // A comment that ends the name's line lets the brace stand on the next line, but only when
  // lines end with a line feed alone.
  EXPECT_EQ(names_of("name ;note\n{ body }\n"), Strings{"name"});
  EXPECT_EQ(names_of("name ;note\r\n{ body }\r\n"), Strings{});
}

TEST(ListEntries, AnEntryWithoutItsClosingBrace) {
  // The next entry's header line is still found.
  EXPECT_EQ(names_of("broken {\n  maxiter=5\nnext {\n  maxiter=6\n}\n"), Strings{"next"});
  EXPECT_EQ(names_of("broken {\n  maxiter=5\nnext (x) { maxiter=6 }\n"), Strings{"next"});
  // With the second brace on the broken entry's own line, the scan goes on at the next line.
  EXPECT_EQ(names_of("broken { a { b\nnext { c }\n"), Strings{"next"});
  // At the end of the file an open body ends the scan.
  EXPECT_EQ(names_of("good {}\nbroken {\n maxiter=5\n"), Strings{"good"});
  EXPECT_EQ(found_at("good {}\nbroken {\n maxiter=5\n", "broken"), -1);
}

TEST(ListEntries, EndOfFileMarkEndsTheScan) {
  EXPECT_EQ(names_of(std::string("a {}\x1a b {}\n")), Strings{"a"});
  EXPECT_EQ(names_of(std::string("a {}\n\0\nb {}\n", 11)), (Strings{"a", "b"}));  // NUL is no end
}

TEST(ListEntries, NamesCompareIgnoringCaseOnEighteenCharacters) {
  const std::string file = "one {}\nMixedCase {}\nabcdefghijklmnopqrstuvwxyz {}\n";
  EXPECT_EQ(found_at(file, "mixedcase"), static_cast<long>(file.find("MixedCase")));
  EXPECT_EQ(found_at(file, "MIXEDCASE"), static_cast<long>(file.find("MixedCase")));
  EXPECT_EQ(found_at(file, "abcdefghijklmnopqr"), static_cast<long>(file.find("abcdef")));
  EXPECT_EQ(found_at(file, "abcdefghijklmnopq"), -1);
  EXPECT_EQ(found_at(file, "mixed"), -1);
  EXPECT_EQ(names_of(file)[2], "abcdefghijklmnopqr");
}

TEST(ListEntries, PrefixedNamesAreFoundWithTheirPrefix) {
  const std::string file = "FRM:Spiral {z=0}\nlsys:Tree {}\nifs:fern {}\n";
  // Positioned after the prefix; the prefix counts in the comparison.
  EXPECT_EQ(found_at(file, "frm:spiral"), static_cast<long>(file.find("Spiral")));
  EXPECT_EQ(found_at(file, "lsys:tree"), static_cast<long>(file.find("Tree")));
  EXPECT_EQ(found_at(file, "spiral"), -1);
  EXPECT_EQ(found_at(file, "ifs:fern"), static_cast<long>(file.find("fern")));
}

TEST(ListEntries, AtMost2000Entries) {
  std::vector<std::string> captured;
  MessageHandler old = set_message_handler(capture_message);
  messages.clear();
  std::string file;
  for (int i = 0; i < 2005; ++i) file += "e" + std::to_string(i) + " {}\n";
  EntryFile f = from_text(file);
  std::vector<EntryListItem> list;
  EXPECT_EQ(list_entries(f, &list, {}), 2000);
  EXPECT_EQ(list.size(), 2000u);
  EXPECT_EQ(text(list.back().name), "e1999");
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], "Too many entries in file, first 2000 used");
  set_message_handler(old);
}

TEST(ListEntries, BinaryBytesNeverCrash) {
  std::string bytes;
  uint32_t x = 12345;
  for (int i = 0; i < 20000; ++i) {
    x = x * 1103515245 + 12345;
    bytes += static_cast<char>(x >> 24);
  }
  EntryFile f = from_text(bytes);
  std::vector<EntryListItem> list;
  const int n = list_entries(f, &list, {});
  EXPECT_GE(n, 0);
  EXPECT_EQ(found_at(bytes, "nosuchentry"), -1);
}

using EntrySearch = ParamsTest;

TEST_F(EntrySearch, FindsTheEntryInTheNamedFile) {
  write("sets.par", "alpha { maxiter=1 }\nbeta { maxiter=2 }\ngamma { maxiter=3 }\n");
  FileName name = ImageDescription::file_name("sets.par");
  EntryFile f;
  ASSERT_EQ(find_entry_file(settings, name, "Beta", &f, ENTRY_PARAMETER), 0);
  EXPECT_EQ(text(name), "sets.par");
  EXPECT_EQ(f.position, std::string("alpha { maxiter=1 }\n").size());
  EXPECT_TRUE(messages.empty());
}

TEST_F(EntrySearch, AFormulaMayStandInTheParameterFile) {
  write("kaleidon.par", "view { type=formula }\nfrm:Ripple {\n z=pixel: z=z*z }\n");
  FileName formula_file = ImageDescription::file_name("kaleidon.frm");
  EntryFile f;
  ASSERT_EQ(find_entry_file(settings, formula_file, "ripple", &f, ENTRY_FORMULA), 0);
  EXPECT_EQ(text(formula_file), "kaleidon.par");
  EXPECT_EQ(std::string(f.bytes.begin() + static_cast<long>(f.position),
                        f.bytes.begin() + static_cast<long>(f.position) + 6),
            "Ripple");
}

TEST_F(EntrySearch, OtherFilesOfTheKindAreSearched) {
  write("a.par", "one {}\n");
  write("b.par", "two { maxiter=7 }\n");
  write("c.txt", "three {}\n");
  FileName name = ImageDescription::file_name("missing.par");
  ASSERT_EQ(find_entry_file(settings, name, "two", nullptr, ENTRY_PARAMETER), 0);
  EXPECT_EQ(text(name), "b.par");
  EXPECT_EQ(find_entry_file(settings, name, "three", nullptr, ENTRY_PARAMETER), -1);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], "'three' file entry item not found");
}

TEST_F(EntrySearch, TheSearchMessageIsShownPerFile) {
  write("zz.par", "target {}\n");
  ParamServices s;
  s.show_temp_message = [](std::string_view t) { messages.emplace_back(t); };
  s.clear_temp_message = [] { messages.emplace_back("(cleared)"); };
  settings.services = s;
  FileName name = ImageDescription::file_name("missing.par");
  ASSERT_EQ(find_entry_file(settings, name, "target", nullptr, ENTRY_PARAMETER), 0);
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0], "Searching        zz.par for target      ");
  EXPECT_EQ(messages[1], "(cleared)");
}

TEST_F(EntrySearch, CurrentDirectoryWhenCurdirIsOn) {
  write("sub/x.par", "other {}\n");
  write("x.par", "wanted {}\n");
  settings.run.cur_dir = 1;
  FileName name = ImageDescription::file_name("sub/x.par");
  ASSERT_EQ(find_entry_file(settings, name, "wanted", nullptr, ENTRY_PARAMETER), 0);
  EXPECT_EQ(text(name), "./x.par");  // right after the named file, before the other steps
}

// Last, the file's name in the data directory: the shipped entries are found from any directory.
TEST_F(EntrySearch, TheDataDirectoryIsSearchedLast) {
  write("data/shipped.par", "first {}\nshipped { maxiter=9 }\n");
  const char* old = std::getenv("KALEIDIR");
  const std::string saved = old != nullptr ? old : "";
  setenv("KALEIDIR", "data", 1);
  FileName name = ImageDescription::file_name("shipped.par");
  EntryFile f;
  const int found = find_entry_file(settings, name, "shipped", &f, ENTRY_PARAMETER);
  if (old != nullptr)
    setenv("KALEIDIR", saved.c_str(), 1);
  else
    unsetenv("KALEIDIR");
  ASSERT_EQ(found, 0);
  EXPECT_EQ(text(name), "data/shipped.par");
  EXPECT_EQ(f.position, std::string("first {}\n").size());
}

TEST_F(EntrySearch, TheFormulaCollectionIsSearchedLast) {
  write("coll/_m.frm", "mandelish { z=0 }\n");
  write("coll/_rc5.frm", "carr5xyz { z=0 }\n");
  write("coll/_rc.frm", "carrot { z=0 }\n");
  write("coll/_num.frm", "3dee { z=0 }\n");
  write("coll/_chr.frm", "@odd { z=0 }\n");
  settings.files.orgfrm_dir = ImageDescription::file_name("coll/");
  const char* names[] = {"mandelish", "carr5xyz", "carrot", "3dee", "@odd"};
  const char* files[] = {"coll/_m.frm", "coll/_rc5.frm", "coll/_rc.frm", "coll/_num.frm",
                         "coll/_chr.frm"};
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(names[i]);
    FileName name = ImageDescription::file_name("kaleidon.frm");
    ASSERT_EQ(find_entry_file(settings, name, names[i], nullptr, ENTRY_FORMULA), 0);
    EXPECT_EQ(text(name), files[i]);
  }
  // Only formulas use the collection.
  FileName name = ImageDescription::file_name("kaleidon.l");
  EXPECT_EQ(find_entry_file(settings, name, "mandelish", nullptr, ENTRY_LSYSTEM), -1);
}

}  // namespace
}  // namespace kal::test
