#include "engine/vars/VariableManager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace qov::engine {
namespace {

using namespace std::chrono_literals;

struct ExpandCase {
  std::string text;
  std::string expected;
};

class ExpandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    store.SetVariable("A", "x");
    store.SetVariable("C", "$A$-$A$");
    store.SetVariable("E", "");
    store.SetVariable("Q", "say \"hi\"");
  }
  TVariableManager store{false, true};
};

TEST_F(ExpandTest, ReplacesDefinedReferencesAndLeavesTheRest) {
  const ExpandCase cases[] = {
      {"", ""},
      {"plain text", "plain text"},
      {"$", "$"},
      {"$$", "$$"},
      {"100$", "100$"},
      {"$A$", "x"},
      {"$E$", ""},
      {"$a$", "x"},
      {"[$A$$A$]", "[xx]"},
      {"$B$", "$B$"},
      {"$B$A$", "$Bx"},  // the closing "$" of the undefined reference opens the next one
      {"$$A$", "$x"},
      {"$A$B$", "xB$"},
      {"a$$b", "a$$b"},
      {"cost $5", "cost $5"},
      {"$A", "$A"},
      {"$C$", "x-x"},  // references inside values are replaced in turn
      {"<$E$>", "<>"},
      {"$Q$", "say \"hi\""},
      // Long texts take the library's search: references past its first stretch still count.
      {std::string(70, '.') + "$A$", std::string(70, '.') + "x"},
      {"$A$" + std::string(70, '.') + "$C$$B$", "x" + std::string(70, '.') + "x-x$B$"},
  };
  for (const auto& c : cases) EXPECT_EQ(store.Expand(c.text), c.expected) << c.text;
}

TEST_F(ExpandTest, QuotedPutsEachValueBetweenQuotes) {
  const ExpandCase cases[] = {
      {"$A$", "\"x\""},
      {"$B$", "$B$"},
      {"$E$", "\"\""},
      {"$A$ = 1", "\"x\" = 1"},
      {"$C$", "\"\"x\"-\"x\"\""},
      {"$E$ = \"\"", "\"\" = \"\""},
      {"$B$ = \"1\"", "$B$ = \"1\""},
      {"$Q$", "\"say \"hi\"\""},  // quotes inside values are not escaped
      {"no references", "no references"},
  };
  for (const auto& c : cases) EXPECT_EQ(store.ExpandQuoted(c.text), c.expected) << c.text;
}

TEST_F(ExpandTest, ExpandedValueIsTheValueExpandedAndEmptyWhenUndefined) {
  store.SetVariable("SELF", "$SELF$x");
  store.SetVariable("ONE", "$A$");
  const ExpandCase cases[] = {
      {"A", "x"},   {"a", "x"},
      {"C", "x-x"}, {"ONE", "x"},  // a value that is one reference
      {"E", ""},    {"B", ""},
      {"", ""},     {"SELF", "$SELF$xx"},  // the reference in the value is replaced once, then left
      {"$A$", ""},                         // a name, not a reference
  };
  for (const auto& c : cases) {
    EXPECT_EQ(store.ExpandedValue(c.text), c.expected) << c.text;
    EXPECT_EQ(store.ExpandedValue(c.text), store.Expand(store.GetValue(c.text))) << c.text;
  }
}

TEST_F(ExpandTest, SelfReferringValuesStopWithTheReferenceAsWritten) {
  store.SetVariable("SELF", "$SELF$x");
  store.SetVariable("LOOP", "$loop$!");
  store.SetVariable("PING", "$PONG$");
  store.SetVariable("PONG", "$PING$");
  store.SetVariable("P1", "$P2$/a");
  store.SetVariable("P2", "$P3$/b");
  store.SetVariable("P3", "$P1$/c");
  const ExpandCase cases[] = {
      {"$SELF$", "$SELF$x"},          {"[$SELF$] $A$ $SELF$", "[$SELF$x] x $SELF$x"},
      {"$LOOP$", "$loop$!"},          {"$PING$", "$PING$"},
      {"$PONG$", "$PONG$"},           {"$P1$", "$P1$/c/b/a"},
      {"$P2$ $C$", "$P2$/a/c/b x-x"},
  };
  for (const auto& c : cases) EXPECT_EQ(store.Expand(c.text), c.expected) << c.text;
  EXPECT_EQ(store.ExpandQuoted("$SELF$ = 1"), "\"$SELF$x\" = 1");
}

// "D1" and "FQ" hash alike: only the same name is a cycle, not the same hash.
TEST_F(ExpandTest, ANameOfTheSameHashIsNoCycle) {
  ASSERT_EQ(HashText("D1"), HashText("FQ"));
  store.SetVariable("D1", "$FQ$");
  store.SetVariable("FQ", "v");
  EXPECT_EQ(store.Expand("$D1$"), "v");
  EXPECT_EQ(store.Expand("[$D1$]"), "[v]");
}

TEST_F(ExpandTest, FanOutIsBoundedPerReference) {
  // F(k) holds two references to F(k-1): F10 is 1024 letters, F20 would need a million
  // replacements.
  store.SetVariable("F0", "y");
  for (int k = 1; k <= 20; ++k) {
    const std::string previous = "$F" + std::to_string(k - 1) + "$";
    store.SetVariable("F" + std::to_string(k), previous + previous);
  }
  EXPECT_EQ(store.Expand("$F10$"), std::string(1024, 'y'));

  const std::string bounded = store.Expand("$F20$ $A$");
  EXPECT_LT(bounded.size(), std::size_t{1} << 20);
  EXPECT_NE(bounded.find("$F"), std::string::npos);
  // The bound is per reference of the text: the next one is still replaced.
  EXPECT_EQ(bounded.substr(bounded.size() - 2), " x");
}

TEST(VariableManager, NamesIgnoreCaseAndKeepTheFirstSpelling) {
  TVariableManager store(false, true);
  store.SetVariable("TargetDir", "a");
  store.SetValue("TARGETDIR", "b");
  store.SetVariable("targetdir", "c");
  EXPECT_TRUE(store.Exists("TARGETDIR"));
  EXPECT_EQ(store.GetValue("TargetDIR"), "c");
  std::vector<std::string> list;
  EXPECT_EQ(store.GetPairs(list), 2);
  EXPECT_EQ(list, (std::vector<std::string>{"TargetDir", "c"}));

  TVariableManager exact(true, false);
  exact.SetVariable("a", "1");
  exact.SetValue("A", "2");
  EXPECT_EQ(exact.Expand("$a$$A$"), "12");
  EXPECT_EQ(exact.GetPairs(list), 4);
}

TEST(VariableManager, EmptyAndUnknownNames) {
  TVariableManager store(false, true);
  store.SetVariable("", "x");
  store.SetValue("", "y");
  EXPECT_FALSE(store.Exists(""));
  EXPECT_EQ(store.GetValue(""), "");
  EXPECT_EQ(store.GetValue("NEVERSET"), "");
  EXPECT_FALSE(store.Exists("NEVERSET"));

  std::vector<std::string> list = {"left", "over"};
  EXPECT_EQ(store.GetPairs(list), 0);
  EXPECT_TRUE(list.empty());
}

TEST(VariableManager, GetPairsListsNameThenValueAndClearEmpties) {
  TVariableManager store(false, true);
  store.SetVariable("ONE", "1");
  store.SetVariable("TWO", "");
  std::vector<std::string> list;
  ASSERT_EQ(store.GetPairs(list), 4);
  for (std::size_t i = 0; i < list.size(); i += 2) {
    EXPECT_EQ(store.GetValue(list[i]), list[i + 1]) << list[i];
  }

  store.Clear();
  EXPECT_FALSE(store.Exists("ONE"));
  EXPECT_EQ(store.GetPairs(list), 0);
  store.SetValue("THREE", "3");
  EXPECT_EQ(store.GetValue("three"), "3");
}

TEST(VariableManager, WatchedGenerationMovesWithWritesToWatchedNamesOnly) {
  TVariableManager store(false, true);
  store.SetVariable("ABORT", "FALSE");
  store.Watch({"Title", "ABORT", "LANGUAGE", "title"});
  struct Write {
    const char* name;
    bool replace;  // Replace instead of SetVariable
    bool moves;
  };
  const Write writes[] = {
      {"TITLE", false, true},  // case ignored as the store ignores it
      {"Counter", false, false}, {"abort", true, true},
      {"TITLEX", false, false},   // only starts like a watched name
      {"LANGUAGE", true, false},  // watched but undefined: the replace changes nothing
      {"Counter", true, false},  {"", false, false},
  };
  for (const auto& w : writes) {
    const std::uint64_t before = store.WatchedGeneration();
    if (w.replace) {
      store.Replace(w.name, "v");
    } else {
      store.SetVariable(w.name, "v");
    }
    EXPECT_EQ(store.WatchedGeneration() != before, w.moves) << w.name;
  }
  EXPECT_FALSE(store.Exists("LANGUAGE"));
  EXPECT_EQ(store.GetValue("ABORT"), "v");

  const std::uint64_t beforeClear = store.WatchedGeneration();
  store.Clear();
  EXPECT_NE(store.WatchedGeneration(), beforeClear);
}

TEST(VariableManager, CopyPlainValueCopiesOnlyAValueThatIsItsOwnExpansion) {
  struct Case {
    const char* from;
    const char* to;
    bool copied;
    const char* after;  // the target's value afterwards
  };
  const Case cases[] = {
      {"N", "T", true, "123456"},
      {"n", "t", true, "123456"},  // case ignored as the store ignores it
      {"SHORT", "T", true, "7"},   // another length than the target's
      {"T", "T", true, "old"},     // onto itself
      {"EMPTY", "T", true, ""},
      {"REF", "T", false, "old"},  // holds a reference: expanded on the long road
      {"HEX", "T", false, "old"},  // a "$" that is no reference is not its own expansion either
      {"UNDEFINED", "T", false, "old"},
      {"N", "UNDEFINED", false, ""},
      {"", "T", false, "old"},
      {"N", "", false, ""},
  };
  for (const Case& c : cases) {
    TVariableManager store(false, true);
    store.SetVariable("N", "123456");
    store.SetVariable("SHORT", "7");
    store.SetVariable("EMPTY", "");
    store.SetVariable("REF", "$N$");
    store.SetVariable("HEX", "$FF");
    store.SetVariable("T", "old");
    const std::string_view from = c.from;
    const std::string_view to = c.to;
    EXPECT_EQ(store.CopyPlainValue(from, store.HashOf(from), to, store.HashOf(to)), c.copied)
        << c.from << " -> " << c.to;
    EXPECT_EQ(store.GetValue(to), c.after) << c.from << " -> " << c.to;
    EXPECT_EQ(store.Exists("UNDEFINED"), false);
    EXPECT_EQ(store.GetValue("N"), "123456");
  }

  // A copy into a watched name is a write like any other.
  TVariableManager store(false, true);
  store.SetVariable("N", "1");
  store.SetVariable("TITLE", "x");
  store.Watch({"TITLE"});
  const std::uint64_t before = store.WatchedGeneration();
  EXPECT_TRUE(store.CopyPlainValue("N", store.HashOf("N"), "TITLE", store.HashOf("TITLE")));
  EXPECT_NE(store.WatchedGeneration(), before);
}

TEST(VariableManager, ReadStoredValueHandsTheValueOverAsStored) {
  TVariableManager store(false, true);
  store.SetVariable("REF", "$N$");
  store.SetVariable("N", "5");
  const auto read = [](std::string_view value) { return value; };
  const auto readStored = [](std::string_view value, const TValueShape&) { return value; };
  EXPECT_EQ(store.ReadStoredValue("REF", store.HashOf("REF"), readStored), std::string_view("$N$"));
  EXPECT_EQ(store.ReadPlainValue("REF", store.HashOf("REF"), read), std::nullopt);
  EXPECT_EQ(store.ReadStoredValue("n", store.HashOf("n"), readStored), std::string_view("5"));
  EXPECT_EQ(store.ReadStoredValue("NONE", store.HashOf("NONE"), readStored), std::nullopt);
}

TEST(VariableManager, GlobalStoreIsCaseInsensitive) {
  ASSERT_NE(GlobalVariableManager, nullptr);
  GlobalVariableManager->SetVariable("QOV_TEST_GLOBAL", "1");
  EXPECT_EQ(GlobalVariableManager->GetValue("qov_test_global"), "1");
  GlobalVariableManager->Clear();
  EXPECT_FALSE(GlobalVariableManager->Exists("QOV_TEST_GLOBAL"));
}

TEST(VariableManagerThreads, ReentrantLockIsFreeOnlyAfterTheLastUnlock) {
  TReentrantLock lock;
  lock.lock();
  lock.lock();
  lock.unlock();
  std::promise<void> taken;
  std::thread other([&] {
    lock.lock();
    taken.set_value();
    lock.unlock();
  });
  auto otherTook = taken.get_future();
  EXPECT_EQ(otherTook.wait_for(100ms), std::future_status::timeout);
  lock.unlock();
  EXPECT_EQ(otherTook.wait_for(5s), std::future_status::ready);
  other.join();
}

TEST(VariableManagerThreads, LockBracketsAReadModifyWriteAcrossThreads) {
  TVariableManager store(false, true);
  store.SetValue("COUNTER", "0");
  constexpr int kThreads = 4;
  constexpr int kRounds = 2000;
  std::vector<std::thread> workers;
  for (int t = 0; t < kThreads; ++t) {
    workers.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        store.Lock(true);  // the operations below take the lock again
        const int value = std::stoi(store.GetValue("COUNTER"));
        store.SetValue("COUNTER", std::to_string(value + 1));
        store.Unlock(true);
      }
    });
  }
  for (auto& w : workers) w.join();
  EXPECT_EQ(store.GetValue("COUNTER"), std::to_string(kThreads * kRounds));
}

TEST(VariableManagerThreads, WritersAndReadersShareTheStore) {
  TVariableManager store(false, true);
  store.SetVariable("ROOT", "C:\\App");
  constexpr int kWriters = 4;
  constexpr int kKeys = 500;
  std::atomic<bool> done{false};
  std::atomic<int> badReads{0};
  std::thread reader([&] {
    while (!done) {
      if (store.Expand("$ROOT$\\bin") != "C:\\App\\bin") ++badReads;
      store.GetValue("W0_" + std::to_string(kKeys - 1));
    }
  });
  std::vector<std::thread> writers;
  for (int t = 0; t < kWriters; ++t) {
    writers.emplace_back([&, t] {
      for (int i = 0; i < kKeys; ++i) {
        store.SetVariable("W" + std::to_string(t) + "_" + std::to_string(i), std::to_string(i));
      }
    });
  }
  for (auto& w : writers) w.join();
  done = true;
  reader.join();

  EXPECT_EQ(badReads, 0);
  std::vector<std::string> list;
  EXPECT_EQ(store.GetPairs(list), 2 * (kWriters * kKeys + 1));
  for (int t = 0; t < kWriters; ++t) {
    EXPECT_EQ(store.GetValue("w" + std::to_string(t) + "_" + std::to_string(kKeys - 1)),
              std::to_string(kKeys - 1));
  }
}

TEST(VariableManagerThreads, ReadersWaitForAWriterOnlyWithLockedReads) {
  for (const bool lockReads : {false, true}) {
    TVariableManager store(false, lockReads);
    store.SetValue("V", "1");
    std::promise<void> locked;
    std::promise<void> release;
    std::thread holder([&] {
      store.Lock(true);
      locked.set_value();
      release.get_future().wait();
      store.Unlock(true);
    });
    locked.get_future().wait();
    auto read = std::async(std::launch::async, [&] { return store.GetValue("V"); });
    if (lockReads) {
      EXPECT_EQ(read.wait_for(100ms), std::future_status::timeout);
    } else {
      EXPECT_EQ(read.wait_for(5s), std::future_status::ready);
    }
    release.set_value();
    holder.join();
    EXPECT_EQ(read.get(), "1");
  }
}

}  // namespace
}  // namespace qov::engine
