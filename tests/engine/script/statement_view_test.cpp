#include "engine/script/statement_view.h"

#include <gtest/gtest.h>

#include <string>

namespace qov::engine {
namespace {

TEST(StatementList, ReadsStopAtTheNextStatementsHeader) {
  // The first statement carries one parameter, the second two, the third's header is in no pool;
  // a read past a statement's own block gives '' rather than the next statement's header key or
  // parameters.
  const THashedStringList commands{"Set Variable", "Set Variable", "Comment"};
  const THashedStringList headers{"{H1}", "{H2}", "{H3}"};
  const THashedStringList flags{"", "C", ""};
  const THashedStringList pool{"{H1}", "p1", "{H2}", "q1", "q2"};
  const TParameterPools pools{&pool};
  const TStatementList list(commands, headers, flags, pools);

  struct Case {
    int index;
    int n;
    const char* expected;
  } cases[] = {
      {0, 0, "{H1}"}, {0, 1, "p1"}, {0, 2, ""}, {0, 3, ""},  {1, 1, "q1"}, {1, 2, "q2"},
      {1, 3, ""},     {2, 1, ""},   {3, 1, ""}, {0, -1, ""}, {-1, 1, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(list.GetCommandParameter(c.index, c.n), c.expected) << c.index << "/" << c.n;
    if (c.index >= 0 && c.index < list.Count()) {
      EXPECT_EQ(list.View(c.index).Param(c.n), c.expected) << c.index << "/" << c.n;
    }
  }
  EXPECT_FALSE(list.IsDisabled(0));
  EXPECT_TRUE(list.IsDisabled(1));
  EXPECT_EQ(list.View(1).Header, "{H2}");
}

TEST(StatementList, TheFirstPoolWithTheKeyHoldsTheParameters) {
  const THashedStringList commands{"Set Variable", "Set Variable", "Set Variable"};
  const THashedStringList headers{"{A}", "{b}", "{C}"};
  const THashedStringList flags;
  const THashedStringList first{"{A}", "from first"};
  const THashedStringList second{"{A}", "from second", "{B}", "only second", ""};
  const TParameterPools pools{&first, &second};
  const TStatementList list(commands, headers, flags, pools);
  EXPECT_EQ(list.GetCommandParameter(0, 1), "from first");
  EXPECT_EQ(list.GetCommandParameter(1, 1), "only second");  // the key's case does not matter
  EXPECT_EQ(list.GetCommandParameter(1, 2), "");
  EXPECT_EQ(list.GetCommandParameter(2, 0), "");  // a key in no pool
  EXPECT_FALSE(list.IsDisabled(0));               // no flags at all

  const TParameterPools none;
  EXPECT_EQ(TStatementList(commands, headers, flags, none).GetCommandParameter(0, 1), "");
}

}  // namespace
}  // namespace qov::engine
