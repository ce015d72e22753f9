// One token split into keyword, value and items: the counts, the readings of each item, the
// keyword rules, and the lower-casing that parse_argument applies first.
#include "params_fixture.h"

namespace kal::test {
namespace {

struct SplitCase {
  const char* token;
  const char* keyword;
  const char* value;
  int items, numbers, integers;
};

TEST(SplitArgument, CountsItemsNumbersAndIntegers) {
  const SplitCase cases[] = {
      {"params=1/2.5/x", "params", "1/2.5/x", 3, 2, 1},
      {"corners=-2/2/-1.5/1.5", "corners", "-2/2/-1.5/1.5", 4, 4, 2},
      {"name:=value", "name", "value", 1, 0, 0},
      {"batch", "batch", "", 0, 0, 0},
      {"=x=1", "=x", "1", 1, 1, 1},  // the '=' is searched from the second character
      {"a=1e3/+7/-0/.5/5./e5", "a", "1e3/+7/-0/.5/5./e5", 6, 5, 2},
      {"a=0x10/inf/nan/1e999", "a", "0x10/inf/nan/1e999", 4, 0, 0},
      {"a=1//3", "a", "1//3", 3, 2, 2},  // an empty item is text
      {"twentycharacterslong=1", "twentycharacterslong", "1", 1, 1, 1},
  };
  for (const SplitCase& c : cases) {
    SCOPED_TRACE(c.token);
    ParsedArgument a;
    ASSERT_TRUE(split_argument(c.token, a));
    EXPECT_EQ(a.keyword, c.keyword);
    EXPECT_EQ(a.value, c.value);
    EXPECT_EQ(a.item_count, c.items);
    EXPECT_EQ(a.number_count, c.numbers);
    EXPECT_EQ(a.integer_count, c.integers);
  }
}

TEST(SplitArgument, ItemReadingsAndShorthands) {
  ParsedArgument a;
  ASSERT_TRUE(split_argument("x=yes/no/maybe/-12/2.75/70000/-99999", a));
  EXPECT_EQ(a.yes_no[0], 1);
  EXPECT_EQ(a.yes_no[1], 0);
  EXPECT_EQ(a.yes_no[2], -1);
  EXPECT_EQ(a.first_char[2], 'm');
  EXPECT_EQ(a.yes_no_value(), 1);
  EXPECT_EQ(a.first_character(), 'y');
  EXPECT_EQ(a.number(), NOT_A_NUMBER);  // the first item is not an integer
  EXPECT_TRUE(a.is_integer[3]);
  EXPECT_EQ(a.ints[3], -12);
  EXPECT_DOUBLE_EQ(a.floats[3], -12.0);
  EXPECT_FALSE(a.is_integer[4]);
  EXPECT_DOUBLE_EQ(a.floats[4], 2.75);
  // Integers beyond 16 bits keep their 32-bit value and read as the nearest 16-bit one.
  EXPECT_EQ(a.longs[5], 70000);
  EXPECT_EQ(a.ints[5], 32767);
  EXPECT_EQ(a.ints[6], -32768);

  ASSERT_TRUE(split_argument("maxiter=500", a));
  EXPECT_EQ(a.number(), 500);
  ASSERT_TRUE(split_argument("n=99999999999", a));
  EXPECT_EQ(a.longs[0], INT32_MAX);  // read as a 32-bit long saturates
}

TEST(SplitArgument, KeywordLongerThanTwentyIsRefused) {
  ParsedArgument a;
  EXPECT_FALSE(split_argument("twentyonecharacterslo=1", a));
  EXPECT_FALSE(split_argument("averyveryverylongkeyword", a));
}

TEST(SplitArgument, OnlyTheFirstItemsKeepTheirReadings) {
  std::string token = "v=";
  for (int i = 0; i < 70; ++i) token += std::to_string(i) + (i < 69 ? "/" : "");
  ParsedArgument a;
  ASSERT_TRUE(split_argument(token, a));
  EXPECT_EQ(a.item_count, 70);
  EXPECT_EQ(a.integer_count, 70);
  EXPECT_EQ(a.ints[63], 63);
  EXPECT_EQ(a.items[69], "69");
}

TEST(SplitArgument, LongDecimalsCountAsNumbers) {
  // Six corner values of 120 digits each: every one reads as a number and keeps its text.
  std::string digits(120, '3');
  std::string token = "corners=";
  for (int i = 0; i < 6; ++i) token += "-0." + digits + (i < 5 ? "/" : "");
  ParsedArgument a;
  ASSERT_TRUE(split_argument(token, a));
  EXPECT_EQ(a.item_count, 6);
  EXPECT_EQ(a.number_count, 6);
  EXPECT_EQ(a.items[5], "-0." + digits);
  EXPECT_NEAR(a.floats[0], -1.0 / 3, 1e-15);
}

using LowerCase = ParamsTest;

TEST_F(LowerCase, KeywordsAndValuesAreLowerCasedButPalettesAndFilesKeepTheirCase) {
  EXPECT_EQ(parse_argument(settings, "MaxIter=500", PARSE_COMMAND_LINE), CHANGE_RECALC);
  EXPECT_EQ(settings.desc.max_iter, 500);
  EXPECT_EQ(parse_argument(settings, "TYPE=Julia", PARSE_COMMAND_LINE), CHANGE_RECALC);
  EXPECT_EQ(settings.desc.fractal_type, 1);
  // Palette strings: 'A' is 10 and 'a' is 38.
  EXPECT_EQ(parse_argument(settings, "Colors=AAAaaa", PARSE_COMMAND_LINE), CHANGE_NONE);
  EXPECT_EQ(settings.palette.palette[0], 10);
  EXPECT_EQ(settings.palette.palette[3], 38);
  EXPECT_EQ(parse_argument(settings, "comment=Hello/World", PARSE_COMMAND_LINE), CHANGE_NONE);
  EXPECT_STREQ(settings.state.comments[0].data(), "Hello");
  EXPECT_STREQ(settings.state.comments[1].data(), "World");
  EXPECT_EQ(parse_argument(settings, "SaveName=MyImage", PARSE_COMMAND_LINE), CHANGE_NONE);
  EXPECT_EQ(text(settings.run.save_name), "MyImage");
  EXPECT_EQ(parse_argument(settings, "formulafile=My.FRM", PARSE_COMMAND_LINE), CHANGE_RECALC);
  EXPECT_EQ(text(settings.desc.formula_file), "My.FRM");
  EXPECT_TRUE(messages.empty());
}

TEST_F(LowerCase, ColonBeforeEqualsIsDropped) {
  EXPECT_EQ(parse_argument(settings, "maxiter:=321", PARSE_COMMAND_LINE), CHANGE_RECALC);
  EXPECT_EQ(settings.desc.max_iter, 321);
}

}  // namespace
}  // namespace kal::test
