#include "platform/sqlite/new_database.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/core/process_tag.h"
#include "tests/support/temp_prefix.h"

namespace qov::platform {
namespace {

using qov::testing::ReadFile;
using qov::testing::TempDir;
using qov::testing::WriteFile;

std::vector<std::string> NamesIn(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

// The first column of the first row `sql` gives in `file`.
std::string FirstText(const std::filesystem::path& file, const char* sql) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* stmt = nullptr;
  std::string text;
  if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK &&
      sqlite3_step(stmt) == SQLITE_ROW) {
    text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return text;
}

void WriteGreeting(sqlite3* db) {
  if (sqlite3_exec(db, "CREATE TABLE t(a TEXT); INSERT INTO t VALUES ('hello');", nullptr, nullptr,
                   nullptr) != SQLITE_OK) {
    throw std::runtime_error(sqlite3_errmsg(db));
  }
}

TEST(CreateDatabaseWhole, MakesTheFileWithWhatWasBuiltInWalModeAndNothingBeside) {
  TempDir dir;
  const auto file = dir.Path() / "store.db";
  EXPECT_TRUE(CreateDatabaseWhole(file, WriteGreeting));
  EXPECT_EQ(NamesIn(dir.Path()), std::vector<std::string>{"store.db"});
  EXPECT_EQ(FirstText(file, "SELECT a FROM t"), "hello");
  EXPECT_EQ(FirstText(file, "PRAGMA journal_mode"), "wal");
}

TEST(CreateDatabaseWhole, LeavesAFileThatIsThereAsItIs) {
  TempDir dir;
  const auto file = dir.Path() / "store.db";
  WriteFile(file, "not a database");
  bool built = false;
  EXPECT_FALSE(CreateDatabaseWhole(file, [&](sqlite3* db) {
    built = true;
    WriteGreeting(db);
  }));
  EXPECT_FALSE(built);
  EXPECT_EQ(ReadFile(file), "not a database");
  EXPECT_EQ(NamesIn(dir.Path()), std::vector<std::string>{"store.db"});
}

// Whatever the build throws, std::exception or not (a store's own error type), stays inside.
TEST(CreateDatabaseWhole, ABuildThatFailsLeavesNoFileAtAll) {
  struct OwnError {
    int code;
  };
  const std::function<void(sqlite3*)> builds[] = {
      [](sqlite3* db) {
        WriteGreeting(db);
        throw std::runtime_error("half built");
      },
      [](sqlite3* db) {
        WriteGreeting(db);
        throw OwnError{SQLITE_FULL};
      },
  };
  for (const auto& build : builds) {
    TempDir dir;
    const auto file = dir.Path() / "store.db";
    bool made = true;
    EXPECT_NO_THROW(made = CreateDatabaseWhole(file, build));
    EXPECT_FALSE(made);
    EXPECT_TRUE(NamesIn(dir.Path()).empty());
  }
}

TEST(CreateDatabaseWhole, ClearsWhatAKilledMakerLeftAlsoWhenTheFileIsThere) {
  TempDir dir;
  const auto file = dir.Path() / "store.db";
  // This process's pid with another start time names a process that has ended.
  const std::string own = OwnProcessTag();
  const std::string dash = own.substr(0, own.find('-') + 1);
  const std::string dead =
      ".store.db." + dash + std::to_string(std::stoull(own.substr(dash.size())) + 1) + ".7.tmp";
  const std::string live = ".store.db." + OwnProcessTag() + ".8.tmp";
  WriteFile(dir.Path() / dead, "half made");
  WriteFile(dir.Path() / live, "being made");
  WriteFile(file, "made by another");
  EXPECT_FALSE(CreateDatabaseWhole(file, WriteGreeting));
  auto names = NamesIn(dir.Path());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{live, "store.db"}));
}

TEST(CreateDatabaseWhole, AFolderThatIsNotThereMakesNothing) {
  TempDir dir;
  EXPECT_FALSE(CreateDatabaseWhole(dir.Path() / "missing" / "store.db", WriteGreeting));
  EXPECT_TRUE(NamesIn(dir.Path()).empty());
}

}  // namespace
}  // namespace qov::platform
