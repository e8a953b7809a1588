#include "platform/store/small_store.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/temp_prefix.h"

namespace qov::platform {
namespace {

constexpr const char* kSchema = "CREATE TABLE IF NOT EXISTS t(a TEXT);";

std::string Rows(SmallStore& store) {
  std::string rows;
  auto query = store.Prepare("SELECT a FROM t ORDER BY rowid");
  while (query.Step()) rows += query.Text(0) + ";";
  return rows;
}

TEST(SmallStore, FillsOnlyTheStoreItMakesAndKeepsWhatIsThere) {
  testing::ScopedPrefix prefix;
  int fills = 0;
  const auto fill = [&](SmallStore& fresh) {
    ++fills;
    fresh.Prepare("INSERT INTO t(a) VALUES ('seeded')").Step();
  };
  {
    SmallStore store("test.db", kSchema, fill);
    EXPECT_EQ(Rows(store), "seeded;");
    store.Transaction([&] { store.Prepare("INSERT INTO t(a) VALUES ('added')").Step(); });
  }
  SmallStore again("test.db", kSchema, fill);
  EXPECT_EQ(fills, 1);
  EXPECT_EQ(Rows(again), "seeded;added;");
}

TEST(SmallStore, AFillThatFailsLeavesAnEmptyStoreAsBefore) {
  testing::ScopedPrefix prefix;
  SmallStore store("test.db", kSchema, [](SmallStore& fresh) {
    fresh.Prepare("INSERT INTO t(a) VALUES ('half')").Step();
    throw StoreError("no rows for you");
  });
  EXPECT_EQ(Rows(store), "");
}

}  // namespace
}  // namespace qov::platform
