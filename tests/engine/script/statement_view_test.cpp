#include "engine/script/statement_view.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <optional>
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

// Every read ends a statement's block at the first line below its header key that holds another
// key, whichever statement is read first: also where a parameter equals another statement's header
// key (in another case), a key stands twice in the pool, keys stand out of statement order, or two
// statements share one key (then both read the block of its first line).
TEST(StatementList, ReadsInAnyOrderEndTheirBlocksAtTheNextKey) {
  constexpr int kStatements = 120;
  const auto folded = [](std::string_view line) {
    std::string text(line);
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
  };
  for (const bool sharedKeys : {false, true}) {
    THashedStringList commands, headers, pool;
    for (int i = 0; i < kStatements; ++i) {
      commands.Add("Set Variable");
      const bool shares = sharedKeys && i % 13 == 5;
      headers.Add(shares ? folded(headers[i - 1]) : "{H" + std::to_string(i) + "}");
    }
    for (int i = 0; i < kStatements; ++i) {
      if (i % 7 == 3) continue;  // no parameters
      // Statements 40 to 49 are written last.
      const int at = i < 40 ? i : i < 110 ? i + 10 : i - 70;
      if (at % 7 == 3) continue;
      pool.Add(headers[at]);
      pool.Add("p" + std::to_string(at));
      if (at % 5 == 1) pool.Add(folded(headers[(at + 3) % kStatements]));  // another's key
      if (at % 11 == 2) pool.Add(headers[at / 2]);  // a key again, or a later one's
      pool.Add("q" + std::to_string(at));
    }
    const THashedStringList flags;
    const TParameterPools pools{&pool};
    // Where each statement's block starts and ends, found the long way.
    const auto firstLine = [&](std::string_view key) {
      for (std::size_t at = 0; at < pool.Count(); ++at) {
        if (folded(pool[at]) == folded(key)) return static_cast<int>(at);
      }
      return -1;
    };
    const auto expected = [&](int index, int n) -> std::string {
      const int line = firstLine(headers[index]);
      if (line < 0) return "";
      std::size_t end = pool.Count();
      for (std::size_t j = 0; j < headers.Count(); ++j) {
        const int other = firstLine(headers[j]);
        if (other > line) end = std::min(end, static_cast<std::size_t>(other));
      }
      const std::size_t at = static_cast<std::size_t>(line + n);
      return std::string(at < end ? pool[at] : "");
    };
    const TStatementList forward(commands, headers, flags, pools);
    const TStatementList backward(commands, headers, flags, pools);
    for (int i = 0; i < kStatements; ++i) {
      const int j = kStatements - 1 - i;
      for (int n = 0; n <= 4; ++n) {
        EXPECT_EQ(forward.GetCommandParameter(i, n), expected(i, n)) << sharedKeys << i << "/" << n;
        EXPECT_EQ(backward.GetCommandParameter(j, n), expected(j, n))
            << sharedKeys << j << "/" << n;
      }
    }
  }
}

// Statement lists over the same lists share what they found in the pool. One made after the pool
// or the header keys changed, or over another pool that took the pool's place, reads the lists as
// they are then, while the lists made before still live.
TEST(StatementList, AListMadeAfterAChangeReadsTheListsAsTheyAreThen) {
  const THashedStringList commands{"Set Variable", "Set Variable"};
  THashedStringList headers{"{H1}", "{H2}"};
  const THashedStringList flags;
  std::optional<THashedStringList> pool(THashedStringList{"{H1}", "p1", "{H2}", "q1"});
  const TParameterPools pools{&*pool};
  const TStatementList before(commands, headers, flags, pools);
  ASSERT_EQ(before.GetCommandParameter(0, 1), "p1");
  ASSERT_EQ(before.GetCommandParameter(1, 1), "q1");
  const TStatementList same(commands, headers, flags, pools);
  EXPECT_EQ(same.GetCommandParameter(0, 2), "");
  EXPECT_EQ(same.GetCommandParameter(1, 1), "q1");

  pool->Set(2, "p2");  // the second statement's key is gone: the first one's block runs on
  const TStatementList afterPoolChange(commands, headers, flags, pools);
  EXPECT_EQ(afterPoolChange.GetCommandParameter(0, 2), "p2");
  EXPECT_EQ(afterPoolChange.GetCommandParameter(1, 1), "");

  headers.Set(1, "Q1");  // the last parameter is the second statement's key now
  const TStatementList afterKeyChange(commands, headers, flags, pools);
  EXPECT_EQ(afterKeyChange.GetCommandParameter(0, 3), "");
  EXPECT_EQ(afterKeyChange.GetCommandParameter(1, 0), "q1");

  pool.reset();
  pool.emplace(THashedStringList{"q1", "r1", "{H1}", "s1"});  // in the same place
  const TStatementList otherPool(commands, headers, flags, pools);
  EXPECT_EQ(otherPool.GetCommandParameter(0, 1), "s1");
  EXPECT_EQ(otherPool.GetCommandParameter(1, 1), "r1");
}

}  // namespace
}  // namespace qov::engine
