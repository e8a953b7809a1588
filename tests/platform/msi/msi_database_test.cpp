#include "platform/msi/msi_database.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "platform/msi/msi_cabinet.h"
#include "platform/msi/msi_schema.h"
#include "tests/support/temp_prefix.h"

namespace qov::platform::msi {
namespace {

TEST(MsiDatabase, KeepsRowsAndBindsEveryValue) {
  testing::TempDir dir;
  const auto file = dir.Path() / "p.msi";
  MsiDatabase db;
  ASSERT_EQ(MsiDatabase::Open(file, MsiDatabase::Mode::Create, db), kErrorSuccess);
  // A value that would end a quoted SQL text is kept as it is.
  db.SetProperty("Name", "it's'); DROP TABLE Property; --");
  db.Put("Shortcut", {"S1", "P0001_1", "Help~1|Help", "C1", "[#a]", "", "d", "", "", "", "", ""});
  EXPECT_EQ(db.Update("Shortcut", "Name", "O'Brien", "Directory_", "P0001_1"), 1);
  db.SetSummary(kPidTemplate, "Intel;1033");

  MsiDatabase again;
  ASSERT_EQ(MsiDatabase::Open(file, MsiDatabase::Mode::ReadOnly, again), kErrorSuccess);
  EXPECT_EQ(again.Property("Name"), "it's'); DROP TABLE Property; --");
  EXPECT_EQ(again.Rows("Shortcut").at(0).at(2), "O'Brien");
  EXPECT_EQ(again.Summary(kPidTemplate), "Intel;1033");
  EXPECT_FALSE(again.Property("Missing").has_value());
}

// A transaction inside another: the part that throws is taken back alone, the rest is committed
// with the outer one, and a throw out of the outer one takes back everything.
TEST(MsiDatabase, ATransactionInsideAnotherIsTakenBackAlone) {
  testing::TempDir dir;
  const auto file = dir.Path() / "p.msi";
  MsiDatabase db;
  ASSERT_EQ(MsiDatabase::Open(file, MsiDatabase::Mode::Create, db), kErrorSuccess);
  db.Transaction([&] {
    db.SetProperty("Before", "1");
    EXPECT_THROW(db.Transaction([&] {
      db.SetProperty("Inner", "2");
      throw MsiError("this part fails");
    }),
                 MsiError);
    db.Transaction([&] { db.SetProperty("After", "3"); });
  });
  EXPECT_THROW(db.Transaction([&] {
    db.SetProperty("Lost", "4");
    db.Transaction([&] { db.SetProperty("LostToo", "5"); });
    throw MsiError("the whole fails");
  }),
               MsiError);
  MsiDatabase again;
  ASSERT_EQ(MsiDatabase::Open(file, MsiDatabase::Mode::ReadOnly, again), kErrorSuccess);
  EXPECT_EQ(again.Property("Before"), "1");
  EXPECT_FALSE(again.Property("Inner").has_value());
  EXPECT_EQ(again.Property("After"), "3");
  EXPECT_FALSE(again.Property("Lost").has_value());
  EXPECT_FALSE(again.Property("LostToo").has_value());
}

// A journal kept in memory: no journal file beside the package while a transaction writes, and a
// transaction that throws is still taken back whole.
TEST(MsiDatabase, AJournalInMemoryLeavesNoFileAndStillTakesBackAFailedTransaction) {
  testing::TempDir dir;
  const auto file = dir.Path() / "p.msi";
  {
    MsiDatabase db;
    ASSERT_EQ(MsiDatabase::Open(file, MsiDatabase::Mode::Create, db), kErrorSuccess);
  }
  MsiDatabase db;
  ASSERT_EQ(MsiDatabase::Open(file, MsiDatabase::Mode::Direct, db), kErrorSuccess);
  db.KeepJournalInMemory();
  const auto journal = dir.Path() / "p.msi-journal";
  db.Transaction([&] {
    db.SetProperty("Kept", "1");
    EXPECT_FALSE(std::filesystem::exists(journal));
  });
  EXPECT_THROW(db.Transaction([&] {
    db.SetProperty("Kept", "2");
    db.SetProperty("Lost", "3");
    EXPECT_FALSE(std::filesystem::exists(journal));
    throw MsiError("the edit fails");
  }),
               MsiError);
  MsiDatabase again;
  ASSERT_EQ(MsiDatabase::Open(file, MsiDatabase::Mode::ReadOnly, again), kErrorSuccess);
  EXPECT_EQ(again.Property("Kept"), "1");
  EXPECT_FALSE(again.Property("Lost").has_value());
}

TEST(MsiDatabase, InsertKeepsAnExistingRowAndPutReplacesIt) {
  testing::TempDir dir;
  MsiDatabase db;
  ASSERT_EQ(MsiDatabase::Open(dir.Path() / "p.msi", MsiDatabase::Mode::Create, db), kErrorSuccess);
  EXPECT_TRUE(db.Insert("Property", {"A", "1"}));
  EXPECT_FALSE(db.Insert("Property", {"A", "2"}));
  EXPECT_EQ(db.Property("A"), "1");
  db.Put("Property", {"A", "3"});
  EXPECT_EQ(db.Property("A"), "3");
  EXPECT_EQ(db.Rows("Property").size(), 1u);
}

TEST(MsiDatabase, RefusesNamesOutsideTheSchema) {
  testing::TempDir dir;
  MsiDatabase db;
  ASSERT_EQ(MsiDatabase::Open(dir.Path() / "p.msi", MsiDatabase::Mode::Create, db), kErrorSuccess);
  EXPECT_THROW(db.Rows("sqlite_master"), MsiError);
  EXPECT_THROW(db.Update("Property", "Value\" = 1 --", "x", "Property", "A"), MsiError);
  EXPECT_THROW(db.Put("Property", {"only one value"}), MsiError);
}

TEST(MsiDatabase, OpenTellsAMissingFileFromOneThatIsNoPackage) {
  testing::TempDir dir;
  MsiDatabase db;
  EXPECT_EQ(MsiDatabase::Open(dir.Path() / "none.msi", MsiDatabase::Mode::ReadOnly, db),
            kErrorOpenFailed);
  testing::WriteFile(dir.Path() / "text.msi", "this is not a database at all");
  EXPECT_EQ(MsiDatabase::Open(dir.Path() / "text.msi", MsiDatabase::Mode::ReadOnly, db),
            kErrorInstallPackageInvalid);
  EXPECT_FALSE(db.IsOpen());
}

TEST(Cabinet, GivesBackEveryFileByItsKey) {
  testing::TempDir dir;
  const auto file = dir.Path() / "p.zip";
  {
    CabinetWriter writer;
    writer.Create(file);
    writer.Add("a.txt", "alpha");
    writer.Add("../evil", "names are keys, never paths");
    writer.Add("empty", "");
    writer.Close();
  }
  CabinetReader reader;
  ASSERT_EQ(reader.Open(file), kErrorSuccess);
  std::vector<std::pair<std::string, std::string>> entries;
  std::string name;
  std::int64_t size = 0;
  while (reader.Next(name, size)) {
    std::string bytes;
    for (auto chunk = reader.ReadChunk(); !chunk.empty(); chunk = reader.ReadChunk()) {
      bytes += chunk;
    }
    entries.emplace_back(name, bytes);
  }
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0], (std::pair<std::string, std::string>{"a.txt", "alpha"}));
  EXPECT_EQ(entries[1].first, "../evil");
  EXPECT_EQ(entries[2].second, "");

  testing::WriteFile(dir.Path() / "bad.zip", "PK but not really");
  CabinetReader bad;
  EXPECT_NE(bad.Open(dir.Path() / "bad.zip"), kErrorSuccess);
}

// A cabinet of the entries "a" to "e", each 5000 times its own letter.
void WriteLetters(const std::filesystem::path& file) {
  CabinetWriter writer;
  writer.Create(file);
  for (const char key : std::string("abcde")) {
    writer.Add(std::string(1, key), std::string(5000, key));
  }
  writer.Close();
}

// Bytes that differ from entry to entry and from place to place.
std::string Patterned(int index) {
  std::string bytes(300'000 + index * 1'000, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    bytes[i] = static_cast<char>((i * 7 + static_cast<std::size_t>(index)) % 251);
  }
  return bytes;
}

// A cabinet of the entries "0" to count - 1, patterned, each bigger than 256 KB.
void WritePatterned(const std::filesystem::path& file, int count) {
  CabinetWriter writer;
  writer.Create(file);
  for (int i = 0; i < count; ++i) writer.Add(std::to_string(i), Patterned(i));
  writer.Close();
}

// Read ahead on a thread of its own: the wanted entries whole and in order, with room for less
// than one entry at a time; and an end before the archive's that does not wait for the rest.
TEST(Cabinet, ReadAheadGivesTheWantedEntriesInOrder) {
  testing::TempDir dir;
  const auto file = dir.Path() / "p.zip";
  WriteLetters(file);
  {
    CabinetReader reader;
    ASSERT_EQ(reader.Open(file), kErrorSuccess);
    CabinetReadAhead ahead(reader, {"a", "c", "d", "e"}, 100);
    std::vector<std::string> got;
    std::string name, bytes;
    while (ahead.Next(name, bytes)) {
      EXPECT_EQ(bytes, std::string(5000, name[0]));
      got.push_back(name);
    }
    EXPECT_EQ(got, (std::vector<std::string>{"a", "c", "d", "e"}));
  }
  CabinetReader reader;
  ASSERT_EQ(reader.Open(file), kErrorSuccess);
  CabinetReadAhead ahead(reader, {"a", "b", "c", "d", "e"}, 1);
  std::string name, bytes;
  ASSERT_TRUE(ahead.Next(name, bytes));
  EXPECT_EQ(name, "a");
}

// Entries bigger than the reader's blocks, headers across block ends, and unwanted entries the
// reader jumps over: every byte in its place.
TEST(Cabinet, ReadAheadCrossesBlocksAndSkipsUnwantedEntries) {
  testing::TempDir dir;
  const auto file = dir.Path() / "p.zip";
  WritePatterned(file, 12);
  std::set<std::string> wanted;
  for (int i = 0; i < 12; ++i) {
    if (i % 3 != 1) wanted.insert(std::to_string(i));
  }
  CabinetReader reader;
  ASSERT_EQ(reader.Open(file), kErrorSuccess);
  CabinetReadAhead ahead(reader, wanted, 1 << 20);
  std::vector<std::string> got;
  std::string name, bytes;
  while (ahead.Next(name, bytes)) {
    EXPECT_TRUE(bytes == Patterned(std::stoi(name))) << name;
    got.push_back(name);
  }
  EXPECT_EQ(got, (std::vector<std::string>{"0", "2", "3", "5", "6", "8", "9", "11"}));
}

// A damaged cabinet: the entries before the damage, then its error, whether the damage was
// there before the cabinet was opened or came while it was read; never a crash.
TEST(Cabinet, ReadAheadGivesTheEntriesBeforeTheDamageThenItsError) {
  testing::TempDir dir;
  const auto file = dir.Path() / "p.zip";
  WriteLetters(file);
  const std::string zip = testing::ReadFile(file);
  const std::size_t d = zip.find(std::string(5000, 'd'));
  ASSERT_NE(d, std::string::npos);
  std::string changed = zip;
  changed[d + 10] = 'x';
  struct Case {
    const char* what;
    std::string bytes;
    bool cutAfterOpening;
    std::vector<std::string> entries;
  };
  const Case cases[] = {
      {"one byte of d's data changed: its check fails", changed, false, {"a", "c"}},
      {"cut short in d's data: no directory, read as a stream",
       zip.substr(0, d + 10),
       false,
       {"a", "c"}},
      {"cut short once opened: the directory, read with the first entry, is gone",
       zip.substr(0, d + 10),
       true,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto damaged = dir.Path() / "damaged.zip";
    testing::WriteFile(damaged, c.cutAfterOpening ? zip : c.bytes);
    CabinetReader reader;
    ASSERT_EQ(reader.Open(damaged), kErrorSuccess);
    if (c.cutAfterOpening) std::filesystem::resize_file(damaged, c.bytes.size());
    CabinetReadAhead ahead(reader, {"a", "c", "d", "e"}, 100);
    std::vector<std::string> got;
    std::string name, bytes;
    EXPECT_THROW(
        while (ahead.Next(name, bytes)) {
          EXPECT_EQ(bytes, std::string(5000, name[0]));
          got.push_back(name);
        },
        MsiError);
    EXPECT_EQ(got, c.entries);
  }

  // Cut short far ahead of the reader while it reads (beyond what it reads ahead): what it
  // reads from then on ends early.
  WritePatterned(file, 24);
  const std::size_t cut = testing::ReadFile(file).find(Patterned(20));
  ASSERT_NE(cut, std::string::npos);
  CabinetReader reader;
  ASSERT_EQ(reader.Open(file), kErrorSuccess);
  std::set<std::string> all;
  for (int i = 0; i < 24; ++i) all.insert(std::to_string(i));
  CabinetReadAhead ahead(reader, all, 1);
  std::string name, bytes;
  ASSERT_TRUE(ahead.Next(name, bytes));
  std::filesystem::resize_file(file, cut + 1000);
  int got = 1;
  try {
    while (ahead.Next(name, bytes)) {
      EXPECT_TRUE(bytes == Patterned(got)) << name;
      ++got;
    }
    ADD_FAILURE() << "no error";
  } catch (const MsiError& error) {
    EXPECT_EQ(std::string(error.what()).rfind("damaged cabinet: ", 0), 0u) << error.what();
  }
  EXPECT_EQ(got, 20);
}

// Whether this process holds the file open (a connection that was never closed does).
bool HeldOpen(const std::filesystem::path& file) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    if (std::filesystem::read_symlink(entry.path(), ec) == file) return true;
  }
  return false;
}

// A package whose tables are damaged but whose list of tables reads: its own check refuses it,
// and the connection that found that is closed, not left behind for each damaged package.
TEST(MsiDatabase, ADamagedPackageIsRefusedAndItsConnectionClosed) {
  testing::TempDir dir;
  const auto file = dir.Path() / "damaged.msi";
  {
    MsiDatabase db;
    ASSERT_EQ(MsiDatabase::Open(file, MsiDatabase::Mode::Create, db), kErrorSuccess);
    db.Transaction([&] {
      for (int i = 0; i < 400; ++i) db.SetProperty("P" + std::to_string(i), std::string(100, 'v'));
    });
  }
  const auto size = std::filesystem::file_size(file);
  ASSERT_GT(size, 8192u);
  {
    std::fstream bytes(file, std::ios::in | std::ios::out | std::ios::binary);
    bytes.seekp(static_cast<std::streamoff>(size - 4096));  // the last page of the rows
    const std::string garbage(4096, '\xA5');
    bytes.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
  }
  for (const auto mode : {MsiDatabase::Mode::ReadOnly, MsiDatabase::Mode::Direct}) {
    MsiDatabase db;
    EXPECT_EQ(MsiDatabase::Open(file, mode, db), kErrorInstallPackageInvalid);
    EXPECT_FALSE(db.IsOpen());
    EXPECT_FALSE(HeldOpen(file)) << "mode " << static_cast<int>(mode);
  }
}

}  // namespace
}  // namespace qov::platform::msi
