#include "engine/script/hashed_string_list.h"

#include <gtest/gtest.h>

#include <string>

namespace qov::engine {
namespace {

TEST(HashedStringList, IndexOfFindsTheFirstLineIgnoringCase) {
  THashedStringList list = {"Alpha", "beta", "ALPHA", "", "Ä"};
  list.Add("Gamma");
  EXPECT_EQ(list.IndexOf("alpha"), 0);
  EXPECT_EQ(list.IndexOf("BETA"), 1);
  EXPECT_EQ(list.IndexOf(""), 3);
  EXPECT_EQ(list.IndexOf("gamma"), 5);
  EXPECT_EQ(list.IndexOf("delta"), -1);
  EXPECT_EQ(list.IndexOf("ä"), -1);  // only A to Z fold
}

TEST(HashedStringList, SetAndClearKeepTheIndexTrue) {
  THashedStringList list = {"one", "two", "one"};
  list.Set(0, "zero");
  EXPECT_EQ(list.IndexOf("one"), 2);
  EXPECT_EQ(list.IndexOf("zero"), 0);
  list.Clear();
  EXPECT_EQ(list.IndexOf("two"), -1);
  list.Add("two");
  EXPECT_EQ(list.IndexOf("two"), 0);
}

// Only "A" to "Z" fold, at every place of a line of any length; the bytes next to them and the
// same letters with the high bit set (as in UTF-8 text) do not.
TEST(HashedStringList, FoldsExactlyTheAsciiLetters) {
  const struct {
    const char* line;
    const char* text;
    bool found;
  } cases[] = {
      {"az", "AZ", true},
      {"Setup.Product-Name_v2", "SETUP.PRODUCT-NAME_V2", true},  // past 8 and 16 bytes
      {"abcdefgh", "abcdefgH", true},
      {"abcdefghi", "abcdefghI", true},
      {"@[", "`{", false},
      {"\xC1\xDA", "\xE1\xFA", false},
      {"abcdefgh\xC1", "ABCDEFGH\xE1", false},
      {"abcdefgh", "abcdefg", false},
      {"abcdefg", "abcdefg ", false},
  };
  for (const auto& c : cases) {
    const THashedStringList list = {"first", c.line};
    EXPECT_EQ(list.IndexOf(c.text), c.found ? 1 : -1) << c.line << " / " << c.text;
    EXPECT_EQ(list.IndexOf(c.line), 1) << c.line;
  }
}

// Lines added one by one, past several growths of the index, are all found; a repeat in another
// case finds the first.
TEST(HashedStringList, AddedLinesAreFoundThroughEveryGrowth) {
  THashedStringList list;
  for (int i = 0; i < 3000; ++i) list.Add("Line" + std::to_string(i % 1000));
  for (int i = 0; i < 1000; ++i) {
    ASSERT_EQ(list.IndexOf("LINE" + std::to_string(i)), i) << i;
  }
  EXPECT_EQ(list.IndexOf("Line1000"), -1);
  EXPECT_EQ(list.IndexOf("Line"), -1);
  EXPECT_EQ(list.IndexOf("Line10 "), -1);
}

}  // namespace
}  // namespace qov::engine
