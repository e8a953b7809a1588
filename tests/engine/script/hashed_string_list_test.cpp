#include "engine/script/hashed_string_list.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "platform/text/text.h"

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

// The position IndexOf must give, found by looking at every line.
int FirstEqual(const THashedStringList& list, std::string_view text) {
  for (std::size_t i = 0; i < list.Count(); ++i) {
    if (platform::AsciiEqualsIgnoringCase(list[i], text)) return static_cast<int>(i);
  }
  return -1;
}

// Lines standing twice in other case, so that a search must find the first of them.
THashedStringList Numbered(int count) {
  std::vector<std::string> lines;
  for (int i = 0; i < count; ++i)
    lines.push_back((i % 2 ? "KEY" : "key") + std::to_string(i % 700));
  return THashedStringList(std::move(lines));
}

void ExpectSameSearches(const THashedStringList& list, const std::string& what) {
  for (const std::string text : {"key0", "KEY699", "key350", "Key1", "key700", "", "key"}) {
    EXPECT_EQ(list.IndexOf(text), FirstEqual(list, text)) << what << ": " << text;
  }
}

// Searching many texts at once finds what one search per text finds, also in a list never
// searched before and in an empty one.
TEST(HashedStringList, IndexOfEachFindsWhatIndexOfFinds) {
  std::vector<std::string> owned;
  for (int i = 0; i < 1500; i += 7) owned.push_back((i % 3 ? "Key" : "KEY") + std::to_string(i));
  owned.push_back("");
  owned.push_back("key");
  const std::vector<std::string_view> texts(owned.begin(), owned.end());
  std::vector<int> found;
  Numbered(1000).IndexOfEach(texts, found);
  ASSERT_EQ(found.size(), texts.size());
  const THashedStringList searched = Numbered(1000);
  for (std::size_t i = 0; i < texts.size(); ++i) {
    EXPECT_EQ(found[i], searched.IndexOf(texts[i])) << texts[i];
    EXPECT_EQ(found[i], FirstEqual(searched, texts[i])) << texts[i];
  }
  THashedStringList().IndexOfEach(texts, found);
  EXPECT_EQ(found, std::vector<int>(texts.size(), -1));
}

// A line equal to an earlier one in another case is no distinct line; lines changed after the
// first search are counted again.
TEST(HashedStringList, DistinctLinesFoldAtoZ) {
  const struct {
    THashedStringList list;
    bool distinct;
  } cases[] = {{{}, true},
               {{"a", "b", ""}, true},
               {{"Key", "kEY"}, false},
               {{"a", "b", "a"}, false},
               {{"\xc3\xa4", "\xc3\x84"}, true}};  // only A to Z fold
  for (const auto& c : cases) {
    EXPECT_EQ(c.list.HasDistinctLines(), c.distinct) << c.list.Count();
  }
  THashedStringList list = Numbered(100);
  EXPECT_TRUE(list.HasDistinctLines());
  list.Add("KEY7");
  EXPECT_FALSE(list.HasDistinctLines());
  list.Set(100, "Key100");
  EXPECT_TRUE(list.HasDistinctLines());
}

// The index is built on the first search: a list copied, moved or changed before or after it is
// searched finds what a list searched from the start finds.
TEST(HashedStringList, CopiesMovesAndChangesFindTheSameBeforeAndAfterTheFirstSearch) {
  for (const bool searchedFirst : {false, true}) {
    const std::string when = searchedFirst ? "after a search" : "before any search";
    THashedStringList list = Numbered(1000);
    if (searchedFirst) {
      EXPECT_EQ(list.IndexOf("KEY1"), 1);
    }

    THashedStringList copy(list);
    ExpectSameSearches(copy, "copy " + when);
    THashedStringList assigned;
    assigned.Add("other");
    EXPECT_EQ(assigned.IndexOf("other"), 0);
    assigned = list;
    ExpectSameSearches(assigned, "assigned " + when);
    EXPECT_EQ(assigned.IndexOf("other"), -1);

    THashedStringList moved(std::move(copy));
    ExpectSameSearches(moved, "moved " + when);
    EXPECT_EQ(copy.Count(), 0u);  // NOLINT(bugprone-use-after-move): a moved list is empty
    EXPECT_EQ(copy.IndexOf("key0"), -1);
    copy.Add("key0");
    EXPECT_EQ(copy.IndexOf("KEY0"), 0);

    THashedStringList moveAssigned;
    moveAssigned = std::move(assigned);
    ExpectSameSearches(moveAssigned, "move-assigned " + when);

    // Changes after the copy touch only the list changed.
    list.Set(0, "changed");
    list.Add("added");
    EXPECT_EQ(list.IndexOf("CHANGED"), 0);
    EXPECT_EQ(list.IndexOf("added"), 1000);
    EXPECT_EQ(list.IndexOf("key0"), 700);  // the next "key0" below the changed line
    EXPECT_EQ(moved.IndexOf("changed"), -1);
    EXPECT_EQ(moved.IndexOf("key0"), 0);
    ExpectSameSearches(list, "changed " + when);
  }
}

// A line read from the list is a view into the list's own text: it stays where it is while other
// lines are added (past many blocks) or replaced and while the list is moved, and a copy reads
// text of its own that outlives the list it was copied from.
TEST(HashedStringList, LinesReadStayValidUntilTheListIsClearedOrEnds) {
  THashedStringList list = {"first", "", "a line longer than any short-string buffer"};
  std::string source = "added";
  list.Add(source);
  source.assign("changed");  // the list keeps its own copy
  const std::vector<std::string_view> read(list.begin(), list.end());
  for (int i = 0; i < 20000; ++i) list.Add("Line" + std::to_string(i));
  list.Set(1, "replaced");
  list.Set(4, list[0]);  // a line of the list itself
  ASSERT_EQ(list.Count(), 20004u);
  const std::vector<std::string_view> expected = {
      "first", "", "a line longer than any short-string buffer", "added"};
  EXPECT_EQ(read, expected);
  EXPECT_EQ(list[0].data(), read[0].data());
  EXPECT_EQ(list[2].data(), read[2].data());
  EXPECT_EQ(list[1], "replaced");
  EXPECT_EQ(list[4], "first");
  EXPECT_EQ(list[20003], "Line19999");

  const std::string_view last = list[20003];
  THashedStringList moved(std::move(list));
  EXPECT_EQ(moved[0].data(), read[0].data());
  EXPECT_EQ(moved[20003].data(), last.data());
  THashedStringList moveAssigned;
  moveAssigned.Add("other");
  moveAssigned = std::move(moved);
  EXPECT_EQ(moveAssigned[2].data(), read[2].data());

  std::optional<THashedStringList> original(std::move(moveAssigned));
  const THashedStringList copy(*original);
  THashedStringList assigned = {"other"};
  assigned = *original;
  EXPECT_NE(copy[0].data(), read[0].data());
  EXPECT_NE(assigned[0].data(), read[0].data());
  original.reset();
  for (int i = 0; i < 100; ++i) THashedStringList({"overwrite", "the freed text"}).Clear();
  for (const THashedStringList* each : {&copy, &std::as_const(assigned)}) {
    EXPECT_EQ(each->Count(), 20004u);
    EXPECT_EQ((*each)[2], "a line longer than any short-string buffer");
    EXPECT_EQ((*each)[4], "first");
    EXPECT_EQ((*each)[20003], "Line19999");
    EXPECT_EQ(each->IndexOf("LINE19999"), 20003);
  }
}

// Lines assigned from within one text read as given, in a copy of the text: the text may go.
TEST(HashedStringList, ALineSetAgainAndAgainKeepsTheRoomItHad) {
  THashedStringList list = {"Component", "0"};
  const long before = static_cast<long>(mallinfo2().uordblks);
  for (int i = 0; i < 100000; ++i) list.Set(1, std::to_string(1000000 + i));
  const long grown = static_cast<long>(mallinfo2().uordblks) - before;
  EXPECT_LT(grown, 64 * 1024);
  EXPECT_EQ(list[1], "1099999");
  list.Set(1, list[1].substr(2));  // its own text, in the room it gives back
  EXPECT_EQ(list[1], "99999");
  EXPECT_EQ(list[0], "Component");
}

TEST(HashedStringList, AnEmptyLinePointsAtText) {
  THashedStringList list = {"", "x"};
  list.Add("");
  list.Set(1, "");
  for (const std::string_view line : list) EXPECT_NE(line.data(), nullptr);
}

TEST(HashedStringList, AssignCopiesTheTextItsLinesLieIn) {
  std::string text = "alpha\r\n\r\nGamma\r\n";
  const std::string_view whole = text;
  THashedStringList list = {"dropped"};
  EXPECT_EQ(list.IndexOf("dropped"), 0);
  const std::vector<std::string_view> lines = {whole.substr(0, 5), whole.substr(7, 0),
                                               whole.substr(9, 5)};
  list.Assign(whole, lines);
  text.assign(text.size(), 'x');
  EXPECT_EQ(list, THashedStringList({"alpha", "", "Gamma"}));
  EXPECT_EQ(list.IndexOf("GAMMA"), 2);
  EXPECT_EQ(list.IndexOf("dropped"), -1);
  list.Add("delta");
  EXPECT_EQ(list.IndexOf("Delta"), 3);
  list.Assign({}, {});
  EXPECT_TRUE(list.Empty());
  EXPECT_EQ(list.IndexOf("alpha"), -1);

  // Text the list itself holds (large enough to be handed back to the system when freed).
  const std::string large(1 << 22, 'x');
  list = THashedStringList{large + "\nlast"};
  const std::string_view own = list[0];
  list.Assign(own, std::vector<std::string_view>{own.substr(0, 3), own.substr(large.size() + 1)});
  EXPECT_EQ(list.Lines(), (std::vector<std::string_view>{"xxx", "last"}));
}

// Threads that search and copy one list that was never searched all find the first equal line.
TEST(HashedStringList, ThreadsSearchingAndCopyingAFreshListFindTheSame) {
  for (int round = 0; round < 20; ++round) {
    const THashedStringList list = Numbered(3000);
    std::vector<int> found(8, -2);
    std::vector<THashedStringList> copies(8);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
      threads.emplace_back([&, t] {
        if (t % 2 == 0) {
          found[t] = list.IndexOf("KEY" + std::to_string(101 + t));
        } else {
          copies[t] = list;
          found[t] = copies[t].IndexOf("key" + std::to_string(101 + t));
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < 8; ++t) {
      ASSERT_EQ(found[t], 101 + t) << "round " << round << ", thread " << t;
      if (t % 2 == 1) {
        ASSERT_EQ(copies[t], list);
      }
    }
    ExpectSameSearches(list, "after the threads");
  }
}

}  // namespace
}  // namespace qov::engine
