#include "engine/vars/hash_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <sstream>
#include <system_error>
#include <utility>
#include <vector>

#include "tests/support/temp_prefix.h"

namespace qov::engine {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Pairs in enumeration order.
Pairs Enumerate(const TStringHashTable& table) {
  Pairs pairs;
  auto enumerator = table.GetEnumerator();
  while (enumerator->MoveNext()) {
    const auto pair = enumerator->GetCurrent();
    pairs.emplace_back(pair.Key, pair.Value);
  }
  return pairs;
}

Pairs Sorted(Pairs pairs) {
  std::sort(pairs.begin(), pairs.end());
  return pairs;
}

std::string Saved(const TStringHashTable& table) {
  std::ostringstream out;
  table.SaveToStream(out);
  return out.str();
}

void Load(TStringHashTable& table, const std::string& bytes) {
  std::istringstream in(bytes);
  table.LoadFromStream(in);
}

std::string Bytes(std::initializer_list<int> bytes) {
  std::string text;
  for (const int b : bytes) text.push_back(static_cast<char>(b));
  return text;
}

TEST(HashKeys, HashesRotateAndFoldOnlyAsciiLetters) {
  struct Case {
    std::string key;
    std::uint32_t sensitive;
    std::uint32_t insensitive;
  };
  const Case cases[] = {
      {"", 0, 0},
      {"A", 0x41, 0x61},
      {"Z", 0x5A, 0x7A},
      {"AB", 0x862, 0xC42},
      {std::string(7, '\xFF'), 0x318C6321, 0x318C6321},  // the first byte wraps around
      {"TARGETDIR", 0x0A7B4F6E, 0x486BEA46},
      {"TargetDir", 0x486B4A46, 0x486BEA46},
      {"@[", HashString("@["), HashString("@[")},  // neighbours of A and Z are not folded
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HashString(c.key), c.sensitive) << c.key;
    EXPECT_EQ(HashText(c.key), c.insensitive) << c.key;
  }
  EXPECT_NE(HashText("@["), HashText("`{"));
  EXPECT_NE(HashText("\xC3\x89"), HashText("\xC3\xA9"));  // É and é
}

TEST(HashKeys, ComparisonsFoldLatinLettersOnlyWhenInsensitive) {
  struct Case {
    std::string a;
    std::string b;
    bool sensitive;
    bool insensitive;
  };
  const Case cases[] = {
      {"Path", "Path", true, true},
      {"Path", "PATH", false, true},
      {"Path", "Paths", false, false},
      {"\xC3\x89t\xC3\xA9", "\xC3\xA9T\xC3\x89", false, true},  // Été / éTÉ
      {"\xC5\xBD", "\xC5\xBE", false, true},                    // Ž / ž
      {"\xC3\x97", "\xC3\xB7", false, false},                   // × and ÷ are not a pair
      {std::string("a\0b", 3), std::string("a\0B", 3), false, true},
      {std::string("a\0b", 3), "a", false, false},
      {"\xFF", "\xDF", false, false},                     // invalid UTF-8 bytes compare as they are
      {"TAVO_x\xC3\x89", "tavo_X\xC3\xA9", false, true},  // ASCII, then Latin-1
      {"[Z]", "{z}", false, false},                       // neighbours of the letters do not fold
      {"Pat", "PATH", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CompareStrInvariant(c.a, c.b), c.sensitive) << c.a << " / " << c.b;
    EXPECT_EQ(CompareTextInvariant(c.a, c.b), c.insensitive) << c.a << " / " << c.b;
  }
}

TEST(StringHashTable, LoadFactorBoundsAreInclusive) {
  for (const double ok : {0.1, 2.0, 7.0}) {
    EXPECT_NO_THROW(TStringHashTable(false, 0, ok)) << ok;
  }
  for (const double bad : {0.09, 7.01, -1.0, std::numeric_limits<double>::quiet_NaN()}) {
    try {
      TStringHashTable table(false, 0, bad);
      ADD_FAILURE() << "accepted " << bad;
    } catch (const EArgumentOutOfRangeException& e) {
      EXPECT_STREQ(e.what(), "Argument out of range");
    }
  }
}

TEST(StringHashTable, GrowsFrom32AndDoublesWhenCountReachesThreshold) {
  TStringHashTable table(false, 0, 2.0);
  EXPECT_FALSE(table.HasBuckets());
  EXPECT_EQ(table.BucketCount(), 0u);
  EXPECT_EQ(table.Count(), 0);

  table.Put("k0", "v");
  EXPECT_EQ(table.BucketCount(), 32u);
  EXPECT_EQ(table.Threshold(), 64u);
  for (int i = 1; i < 64; ++i) table.Put("k" + std::to_string(i), "v");
  EXPECT_EQ(table.Count(), 64);
  EXPECT_EQ(table.BucketCount(), 32u);

  // At the threshold even a replacement grows the table first.
  table.Put("K0", "replaced");
  EXPECT_EQ(table.Count(), 64);
  EXPECT_EQ(table.BucketCount(), 64u);
  EXPECT_EQ(table.Threshold(), 128u);

  for (int i = 64; i < 128; ++i) table.Put("k" + std::to_string(i), "v");
  EXPECT_EQ(table.BucketCount(), 64u);
  table.Put("k128", "v");  // the 129th entry
  EXPECT_EQ(table.BucketCount(), 128u);
  EXPECT_EQ(table.Threshold(), 256u);
  for (int i = 0; i < 129; ++i) {
    std::string value;
    ASSERT_TRUE(table.TryGetValue("k" + std::to_string(i), value)) << i;
    EXPECT_EQ(value, i == 0 ? "replaced" : "v");
  }
}

TEST(StringHashTable, ThresholdRoundsHalfToEven) {
  struct Case {
    std::uint32_t capacity;
    double loadFactor;
    std::uint32_t threshold;
  };
  const Case cases[] = {
      {5, 0.5, 2},  // 2.5
      {7, 0.5, 4},  // 3.5
      {10, 1.5, 15}, {3, 0.1, 0}, {0, 7.0, 0},
  };
  for (const auto& c : cases) {
    TStringHashTable table(true, c.capacity, c.loadFactor);
    EXPECT_EQ(table.BucketCount(), c.capacity);
    EXPECT_EQ(table.HasBuckets(), c.capacity > 0);
    EXPECT_EQ(table.Threshold(), c.threshold) << c.capacity << " x " << c.loadFactor;
  }
}

TEST(StringHashTable, SmallThresholdKeepsGrowingUntilTheEntryFits) {
  TStringHashTable table(true, 1, 0.1);  // threshold 0: every insertion grows first
  table.Put("a", "1");
  table.Put("b", "2");
  EXPECT_EQ(table.Count(), 2);
  EXPECT_EQ(table.BucketCount(), 4u);
  EXPECT_EQ(Sorted(Enumerate(table)), (Pairs{{"a", "1"}, {"b", "2"}}));
}

TEST(StringHashTable, KeysFollowTheTablesCaseRule) {
  TStringHashTable insensitive(false, 0, 2.0);
  insensitive.Put("Path", "1");
  insensitive.Put("PATH", "2");
  insensitive.Put("\xC3\xA9", "lower");  // é
  insensitive.Put("\xC3\x89", "upper");  // É: another hash, so another key
  EXPECT_EQ(insensitive.Count(), 3);
  EXPECT_EQ(Sorted(Enumerate(insensitive)),
            (Pairs{{"Path", "2"}, {"\xC3\x89", "upper"}, {"\xC3\xA9", "lower"}}));
  EXPECT_TRUE(insensitive.ContainsKey("path"));

  TStringHashTable sensitive(true, 0, 2.0);
  sensitive.Put("Path", "1");
  sensitive.Put("PATH", "2");
  EXPECT_EQ(sensitive.Count(), 2);
  EXPECT_FALSE(sensitive.ContainsKey("path"));
}

TEST(StringHashTable, ReplaceChangesOnlyKeysAlreadyThere) {
  TStringHashTable table(false, 0, 2.0);
  table.Put("Path", "1");
  EXPECT_TRUE(table.Replace("PATH", "2"));
  EXPECT_FALSE(table.Replace("Other", "3"));
  EXPECT_FALSE(table.Replace("", "4"));
  EXPECT_EQ(Enumerate(table), (Pairs{{"Path", "2"}}));

  // As Put, a replacement at the threshold grows the table first; a refused one does not.
  TStringHashTable full(true, 2, 1.0);
  full.Put("A", "1");
  full.Put("E", "2");
  EXPECT_FALSE(full.Replace("Z", "3"));
  EXPECT_EQ(full.BucketCount(), 2u);
  EXPECT_TRUE(full.Replace("A", "4"));
  EXPECT_EQ(full.BucketCount(), 4u);
  EXPECT_EQ(Enumerate(full), (Pairs{{"A", "4"}, {"E", "2"}}));
}

// A new value of the stored one's length is written over it in place; the others are assigned.
TEST(StringHashTable, ReplacedAndPutValuesAreTheNewOnesWhateverTheirLength) {
  const std::string longValue(40, 'a');
  const std::string otherLong(40, 'b');
  const struct {
    std::string before, after;
  } cases[] = {
      {"41", "42"},
      {"9", "10"},
      {"10", "9"},
      {"", "x"},
      {"x", ""},
      {"", ""},
      {longValue, otherLong},
      {longValue, "short"},
      {"short", otherLong},
  };
  for (const auto& c : cases) {
    for (const bool put : {false, true}) {
      SCOPED_TRACE("'" + c.before + "' -> '" + c.after + "'" + (put ? " by Put" : " by Replace"));
      TStringHashTable table(false, 0, 2.0);
      table.Put("I", c.before);
      table.Put("J", c.before);
      if (put) {
        table.Put("i", c.after);
      } else {
        EXPECT_TRUE(table.Replace("i", c.after));
      }
      EXPECT_EQ(Sorted(Enumerate(table)), (Pairs{{"I", c.after}, {"J", c.before}}));
    }
  }
}

TEST(ValueShape, ReadsPlainDigitsAsTheirNumberAndLooksForADollarInAnythingElse) {
  const struct {
    std::string value;
    std::uint8_t digits;
    std::int64_t number;
    bool holdsDollar;
  } cases[] = {
      {"0", 1, 0, false},
      {"007", 3, 7, false},  // leading zeros read as the parsers read them
      {"123456789012345678", 18, 123456789012345678, false},
      // One digit more could leave the 64-bit range: a reader parses it itself.
      {"1234567890123456789", 0, 0, false},
      {"", 0, 0, false},
      {"-5", 0, 0, false},  // a sign, a space or hex is for the full parser
      {" 5", 0, 0, false},
      {"5 ", 0, 0, false},
      {"$FF", 0, 0, true},
      {"12$", 0, 0, true},
      {"$N$", 0, 0, true},
      {std::string(40, '1') + "$", 0, 0, true},  // too long for a number, searched whole
      {std::string("1\0$", 3), 0, 0, true},      // an embedded NUL ends no search
  };
  for (const auto& c : cases) {
    const TValueShape shape = ShapeOf(c.value);
    EXPECT_EQ(shape.Digits, c.digits) << c.value;
    if (c.digits != 0) EXPECT_EQ(shape.Number, c.number) << c.value;
    EXPECT_EQ(shape.HoldsDollar, c.holdsDollar) << c.value;
  }
}

// Every way a value is written leaves the shape of the new value, never the old one's: readers
// trust it instead of the text.
TEST(StringHashTable, ShapeFollowsEveryWriteOfTheValue) {
  const struct {
    const char* before;
    const char* after;
  } cases[] = {
      {"41", "42"},   // in place, a number again
      {"41", "4$"},   // in place, a number no more
      {"4$", "41"},   // in place, a number again after none
      {"9", "10"},    // assigned
      {"10", "$N$"},  // assigned, a reference
      {"$N$", ""},    // assigned, empty
      {"", "7"},
  };
  for (const auto& c : cases) {
    for (const int way : {0, 1, 2}) {
      SCOPED_TRACE(std::string(c.before) + " -> " + c.after + " way " + std::to_string(way));
      TStringHashTable table(false, 0, 2.0);
      table.Put("I", c.before);
      table.Put("J", c.after);
      if (way == 0) {
        table.Put("i", c.after);
      } else if (way == 1) {
        EXPECT_TRUE(table.Replace("i", c.after));
      } else {
        const THashNode* from = table.InternalFindNode("J", table.HashOf("J"));
        ASSERT_NE(from, nullptr);
        EXPECT_TRUE(table.InternalReplace("i", from->Value, from->Shape, table.HashOf("i")));
      }
      const THashNode* node = table.InternalFindNode("I", table.HashOf("I"));
      ASSERT_NE(node, nullptr);
      EXPECT_EQ(node->Value, c.after);
      const TValueShape expected = ShapeOf(c.after);
      EXPECT_EQ(node->Shape.Digits, expected.Digits);
      EXPECT_EQ(node->Shape.Number, expected.Number);
      EXPECT_EQ(node->Shape.HoldsDollar, expected.HoldsDollar);
    }
  }
}

TEST(StringHashTable, EmptyKeyIsNeverStoredButEmptyValueIs) {
  TStringHashTable table(false, 0, 2.0);
  table.Put("", "lost");
  EXPECT_EQ(table.Count(), 0);
  EXPECT_FALSE(table.HasBuckets());

  std::string value = "stale";
  EXPECT_FALSE(table.TryGetValue("", value));
  EXPECT_EQ(value, "");
  EXPECT_FALSE(table.ContainsKey(""));

  table.Put("E", "");
  value = "stale";
  EXPECT_TRUE(table.TryGetValue("e", value));
  EXPECT_EQ(value, "");
  value = "stale";
  EXPECT_FALSE(table.TryGetValue("missing", value));
  EXPECT_EQ(value, "");
}

TEST(StringHashTable, EnumeratesBucketsInOrderNewestFirstUntilGrowthReversesChains) {
  // Case-sensitive hashes of one letter are the letter's code: with 2 buckets "A" (0x41) and
  // "E" (0x45) share bucket 1; with 4 buckets they still do, "B" (0x42) goes to bucket 2.
  TStringHashTable table(true, 2, 1.0);
  table.Put("A", "1");
  table.Put("E", "2");
  EXPECT_EQ(Enumerate(table), (Pairs{{"E", "2"}, {"A", "1"}}));

  table.Put("B", "3");  // Count 2 reached the threshold: grows to 4 buckets first
  EXPECT_EQ(table.BucketCount(), 4u);
  EXPECT_EQ(Enumerate(table), (Pairs{{"A", "1"}, {"E", "2"}, {"B", "3"}}));

  table.Put("D", "4");  // 0x44: bucket 0, walked first
  EXPECT_EQ(Enumerate(table), (Pairs{{"D", "4"}, {"A", "1"}, {"E", "2"}, {"B", "3"}}));
}

TEST(StringHashTable, KeysGoToTheBucketOfTheirHashModuloTheCount) {
  // Case-sensitive hashes of one letter are the letter's code; with a load factor of 7, seven
  // keys never make a table grow. Counts that are powers of two and counts that are not.
  const std::string keys = "ABCDEFG";
  for (const std::uint32_t count : {1u, 2u, 3u, 5u, 6u, 8u, 12u, 16u}) {
    TStringHashTable table(true, count, 7.0);
    for (const char key : keys) table.Put(std::string(1, key), "");
    ASSERT_EQ(table.BucketCount(), count);
    // Buckets in order, each newest first.
    std::string expected = keys;
    std::stable_sort(expected.begin(), expected.end(), [&](char a, char b) {
      const auto bucket = [&](char c) { return static_cast<unsigned char>(c) % count; };
      return bucket(a) != bucket(b) ? bucket(a) < bucket(b) : a > b;
    });
    std::string walked;
    for (const auto& pair : Enumerate(table)) walked += pair.first;
    EXPECT_EQ(walked, expected) << count << " buckets";
    for (const char key : keys) EXPECT_TRUE(table.ContainsKey(std::string(1, key))) << key;
  }
}

TEST(StringHashTable, ModifyingWhileAnEnumeratorLivesIsRefused) {
  TStringHashTable table(false, 0, 2.0);
  table.Put("A", "1");
  TStringHashTable other(false, 0, 2.0);
  other.Put("B", "2");
  const std::string saved = Saved(other);

  {
    auto enumerator = table.GetEnumerator();
    EXPECT_TRUE(table.Iterating());
    const std::vector<std::pair<const char*, std::function<void()>>> changes = {
        {"Put new", [&] { table.Put("Z", "9"); }}, {"Put existing", [&] { table.Put("a", "9"); }},
        {"Clear", [&] { table.Clear(); }},         {"LoadFromStream", [&] { Load(table, saved); }},
        {"Assign", [&] { table.Assign(&other); }},
    };
    for (const auto& [name, change] : changes) {
      try {
        change();
        ADD_FAILURE() << name << " was allowed";
      } catch (const ENotSupportedException& e) {
        EXPECT_STREQ(e.what(), "Can not modify a collection while iterating") << name;
      }
      EXPECT_EQ(Enumerate(other), (Pairs{{"B", "2"}}));
    }
    // Reading is still fine.
    std::string value;
    EXPECT_TRUE(table.TryGetValue("a", value));
  }
  EXPECT_FALSE(table.Iterating());
  EXPECT_EQ(Enumerate(table), (Pairs{{"A", "1"}}));
  table.Put("Z", "9");
  EXPECT_EQ(table.Count(), 2);

  // The flag is not counted: ending any enumerator of the table clears it.
  auto first = table.GetEnumerator();
  { auto second = table.GetEnumerator(); }
  EXPECT_FALSE(table.Iterating());
  EXPECT_NO_THROW(table.Put("Y", "8"));
}

TEST(StringHashTable, ClearReturnsToTheInitialCapacity) {
  TStringHashTable empty_start(false, 0, 2.0);
  for (int i = 0; i < 100; ++i) empty_start.Put("k" + std::to_string(i), "v");
  empty_start.Clear();
  EXPECT_EQ(empty_start.Count(), 0);
  EXPECT_FALSE(empty_start.HasBuckets());
  EXPECT_EQ(empty_start.Threshold(), 0u);
  EXPECT_FALSE(empty_start.ContainsKey("k1"));
  empty_start.Put("again", "1");
  EXPECT_EQ(empty_start.BucketCount(), 32u);

  TStringHashTable sized(false, 8, 2.0);
  for (int i = 0; i < 100; ++i) sized.Put("k" + std::to_string(i), "v");
  ASSERT_GT(sized.BucketCount(), 8u);
  sized.Clear();
  EXPECT_EQ(sized.BucketCount(), 8u);
  EXPECT_EQ(sized.Threshold(), 16u);
  EXPECT_TRUE(Enumerate(sized).empty());
}

TEST(StringHashTable, AssignCopiesPairsAndNamesBadSources) {
  TStringHashTable source(true, 0, 2.0);
  source.Put("a", "1");
  source.Put("A", "2");
  TStringHashTable dest(false, 0, 2.0);
  dest.Put("old", "x");
  dest.Assign(&source);
  EXPECT_FALSE(dest.ContainsKey("old"));
  EXPECT_EQ(dest.Count(), 1);  // dest folds case: the later pair wins
  EXPECT_EQ(source.Count(), 2);
  EXPECT_FALSE(source.Iterating());

  // Assigning a table to itself keeps its pairs.
  source.Assign(&source);
  EXPECT_EQ(Sorted(Enumerate(source)), (Pairs{{"A", "2"}, {"a", "1"}}));

  struct Case {
    std::function<void()> assign;
    const char* message;
  };
  TCustomStringHashTable plain(false, 0, 2.0);
  const Case cases[] = {
      {[&] { dest.Assign(nullptr); }, "Cannot assign a nil to a TStringHashTable"},
      {[&] { plain.Assign(&source); },
       "Cannot assign a TStringHashTable to a TCustomStringHashTable"},
      {[&] { dest.Assign(&plain); },
       "Cannot assign a TCustomStringHashTable to a TStringHashTable"},
  };
  for (const auto& c : cases) {
    try {
      c.assign();
      ADD_FAILURE() << c.message;
    } catch (const EConvertError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

TEST(StringHashTableStream, SavesLengthPrefixedRecordsInEnumerationOrder) {
  TStringHashTable one(false, 0, 2.0);
  one.Put("A", "");
  EXPECT_EQ(Saved(one), Bytes({1, 0, 0, 0, 'A', 0, 0, 0, 0}));

  TStringHashTable two(true, 4, 2.0);
  two.Put("A", "xy");  // bucket 1
  two.Put("D", "z");   // bucket 0
  EXPECT_EQ(Saved(two),
            Bytes({1, 0, 0, 0, 'D', 1, 0, 0, 0, 'z', 1, 0, 0, 0, 'A', 2, 0, 0, 0, 'x', 'y'}));

  TStringHashTable empty(false, 0, 2.0);
  EXPECT_EQ(Saved(empty), "");
}

TEST(StringHashTableStream, LoadReplacesTheContentAndRoundTrips) {
  TStringHashTable source(false, 0, 2.0);
  source.Put("TARGETDIR", "C:\\Program Files\\App");
  source.Put("EMPTY", "");
  source.Put(std::string("BIN\0ARY", 7), std::string("\xFF\0\x01", 3));
  source.Put(std::string(300, 'L'), std::string(70000, 'v'));
  for (int i = 0; i < 200; ++i) source.Put("V" + std::to_string(i), std::to_string(i * i));

  TStringHashTable copy(false, 0, 2.0);
  copy.Put("STALE", "gone");
  Load(copy, Saved(source));
  EXPECT_EQ(Sorted(Enumerate(copy)), Sorted(Enumerate(source)));
  EXPECT_FALSE(copy.ContainsKey("STALE"));

  // Loading nothing empties the table.
  Load(copy, "");
  EXPECT_EQ(copy.Count(), 0);
}

TEST(StringHashTableStream, LoadDropsEmptyKeysAndLetLaterDuplicatesWin) {
  TStringHashTable table(false, 0, 2.0);
  Load(table, Bytes({0, 0, 0, 0, 1,   0, 0, 0, 'x',          // empty key
                     1, 0, 0, 0, 'k', 1, 0, 0, 0,   '1',     // k = 1
                     1, 0, 0, 0, 'K', 1, 0, 0, 0,   '2'}));  // K = 2 replaces it
  EXPECT_EQ(Enumerate(table), (Pairs{{"k", "2"}}));
}

TEST(StringHashTableStream, LoadStartsAtTheStreamPosition) {
  TStringHashTable table(false, 0, 2.0);
  std::istringstream in("HEAD" + Bytes({1, 0, 0, 0, 'k', 1, 0, 0, 0, 'v'}));
  in.seekg(4);
  table.LoadFromStream(in);
  EXPECT_EQ(Enumerate(table), (Pairs{{"k", "v"}}));
}

TEST(StringHashTableStream, DamagedInputRaisesAndLeavesTheTableAsItWas) {
  struct Case {
    const char* what;
    std::string bytes;
  };
  const std::string good = Bytes({1, 0, 0, 0, 'a', 1, 0, 0, 0, '1'});
  const Case cases[] = {
      {"cut in the key length", good + Bytes({1, 0})},
      {"cut in the key", good + Bytes({5, 0, 0, 0, 'a', 'b'})},
      {"no value length", good + Bytes({1, 0, 0, 0, 'b'})},
      {"cut in the value length", good + Bytes({1, 0, 0, 0, 'b', 3})},
      {"cut in the value", good + Bytes({1, 0, 0, 0, 'b', 3, 0, 0, 0, 'x'})},
      {"negative key length", Bytes({0xFF, 0xFF, 0xFF, 0xFF}) + good},
      {"negative value length", Bytes({1, 0, 0, 0, 'b', 0, 0, 0, 0x80})},
      {"huge key length", Bytes({0xFF, 0xFF, 0xFF, 0x7F, 'a'})},
  };
  for (const auto& c : cases) {
    TStringHashTable table(false, 0, 2.0);
    table.Put("KEEP", "me");
    try {
      Load(table, c.bytes);
      ADD_FAILURE() << c.what << ": accepted";
    } catch (const EReadError& e) {
      EXPECT_NE(std::string(e.what()).find("Stream read error"), std::string::npos) << c.what;
    }
    EXPECT_EQ(Enumerate(table), (Pairs{{"KEEP", "me"}})) << c.what;
  }
}

TEST(StringHashTableStream, FilesRoundTripAndReportWhatCannotBeOpened) {
  testing::TempDir dir;
  const auto path = dir.Path() / "table.bin";
  TStringHashTable source(false, 0, 2.0);
  source.Put("A", "1");
  source.Put("B", "");
  source.SaveToFile(path);
  EXPECT_EQ(testing::ReadFile(path), Saved(source));

  TStringHashTable copy(false, 0, 2.0);
  copy.LoadFromFile(path);
  EXPECT_EQ(Sorted(Enumerate(copy)), (Pairs{{"A", "1"}, {"B", ""}}));

  // Saving truncates what was there.
  TStringHashTable small(false, 0, 2.0);
  small.Put("C", "3");
  small.SaveToFile(path);
  EXPECT_EQ(testing::ReadFile(path), Saved(small));

  EXPECT_THROW(copy.LoadFromFile(dir.Path() / "missing.bin"), std::system_error);
  EXPECT_EQ(copy.Count(), 2);
  EXPECT_THROW(source.SaveToFile(dir.Path() / "no" / "such" / "folder.bin"), std::system_error);
}

}  // namespace
}  // namespace qov::engine
