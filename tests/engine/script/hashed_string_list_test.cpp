#include "engine/script/hashed_string_list.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace qov::engine
