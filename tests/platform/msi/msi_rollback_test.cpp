#include "platform/msi/msi_rollback.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/temp_prefix.h"

namespace qov::platform::msi {
namespace {

constexpr RegRoot HKLM = RegRoot::LocalMachine;

// The entries of a registry batch's changes wait for the batch's commit: a process killed before
// it loses both, one killed after it finds both on disk, and either way replaying the script
// leaves the registry as it was before the changes.
TEST(RollbackScript, ABatchsRegistryChangesAreUndoneAfterAKillBeforeOrAfterItsCommit) {
  for (const bool committed : {false, true}) {
    SCOPED_TRACE(committed ? "killed after the commit" : "killed before the commit");
    testing::TempDir dir;
    const std::filesystem::path registryFile = dir.Path() / "registry.db";
    const std::filesystem::path scriptFile = dir.Path() / "InProgress.rbs";
    {
      Registry registry(registryFile);
      ASSERT_EQ(registry.CreateKeyAndSetValue(HKLM, "Software\\T", "old", RegValue::Dword(1)),
                kErrorSuccess);
    }
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      Registry registry(registryFile);
      auto script = RollbackScript::Create(scriptFile);
      registry.BeginBatch([&] { return script->WritePending(); });
      {
        RollbackScript::Together together(*script);
        script->KeyWillBeCreated(registry, HKLM, "Software\\T\\New", 0);
        script->ValueWillChange(registry, HKLM, "Software\\T\\New", "v", 0);
        together.WriteWithRegistryBatch();
      }
      registry.CreateKeyAndSetValue(HKLM, "Software\\T\\New", "v", RegValue::Dword(2));
      {
        RollbackScript::Together together(*script);
        script->ValueWillChange(registry, HKLM, "Software\\T", "old", 0);
        together.WriteWithRegistryBatch();
      }
      registry.SetValue(HKLM, "Software\\T", "old", RegValue::Dword(3));
      if (committed) registry.FlushBatch();
      std::raise(SIGKILL);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));

    Registry registry(registryFile);
    RegValue value;
    ASSERT_EQ(registry.QueryValue(HKLM, "Software\\T", "old", value), kErrorSuccess);
    EXPECT_EQ(value.AsDword(), committed ? 3u : 1u) << "the kill came where it was meant to";
    if (auto script = RollbackScript::OpenExisting(scriptFile)) {
      EXPECT_EQ(script->EntryCount(), committed ? 3u : 0u);
      script->Replay(registry);
      script->Discard();
    }
    ASSERT_EQ(registry.QueryValue(HKLM, "Software\\T", "old", value), kErrorSuccess);
    EXPECT_EQ(value.AsDword(), 1u);
    EXPECT_EQ(registry.OpenKey(HKLM, "Software\\T\\New"), kErrorFileNotFound);
  }
}

// The key's entries and the value's old state, read only where the key was there: replaying
// them puts back a value that was overwritten, removes one that was added to a key that was
// there, and removes a new key with the levels it brought.
TEST(RollbackScript, AValueSetInANewOrAnOldKeyIsUndone) {
  struct Case {
    const char* name;
    const char* key;
    const char* value;
  };
  const Case cases[] = {
      {"a value overwritten", "Software\\T", "old"},
      {"a value added to a key that was there", "Software\\T", "added"},
      {"a value in a key two levels new", "Software\\T\\New\\Deeper", "v"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    Registry registry(dir.Path() / "registry.db");
    ASSERT_EQ(registry.CreateKeyAndSetValue(HKLM, "Software\\T", "old", RegValue::Dword(1)),
              kErrorSuccess);
    auto script = RollbackScript::Create(dir.Path() / "InProgress.rbs");
    {
      RollbackScript::Together together(*script);
      script->ValueWillBeSet(registry, HKLM, c.key, c.value, 0);
      together.Write();
    }
    ASSERT_EQ(registry.CreateKeyAndSetValue(HKLM, c.key, c.value, RegValue::Dword(7)),
              kErrorSuccess);
    script->Replay(registry);
    script->Discard();
    std::vector<RegNamedValue> values;
    ASSERT_EQ(registry.EnumValues(HKLM, "Software\\T", values), kErrorSuccess);
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values[0].name, "old");
    EXPECT_EQ(values[0].value.AsDword(), 1u);
    std::vector<std::string> keys;
    ASSERT_EQ(registry.EnumKeys(HKLM, "Software\\T", keys), kErrorSuccess);
    EXPECT_TRUE(keys.empty());
  }
}

// Files moved aside (by path, or by their folder's descriptor and name) are kept flat in the
// copies folder, named by their entry, where the replay of any engine that finds the script looks
// for them, and come back from there. Replaying a script whose copies have all gone leaves the
// files' places as they are.
TEST(RollbackScript, FilesMovedAsideComeBackFromTheFlatCopiesFolder) {
  struct Case {
    const char* name;
    bool byFolder;  // moved by the folder's descriptor and the file's name
    bool deleted;   // the copies deleted (the run had ended)
  };
  const Case cases[] = {
      {"moved by path", false, false},
      {"moved by their folder", true, false},
      {"copies gone", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::ScopedPrefix prefix;
    testing::TempDir dir;
    Registry registry(dir.Path() / "registry.db");
    const std::filesystem::path scriptFile = dir.Path() / "InProgress.rbs";
    const std::filesystem::path copies = scriptFile.string() + ".files";
    auto script = RollbackScript::Create(scriptFile);
    std::vector<std::string> files;
    for (int i = 0; i < 20; ++i) {
      files.push_back((dir.Path() / ("f" + std::to_string(i))).string());
      testing::WriteFile(files.back(), "bytes " + std::to_string(i));
    }
    const int folder = ::open(dir.Path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    for (std::size_t i = 0; i < files.size(); ++i) {
      if (c.byFolder) {
        script->MoveAside(folder, "f" + std::to_string(i), files[i],
                          script->FileWillMoveAside(files[i]));
      } else {
        script->MoveFileAside(files[i]);
      }
    }
    ::close(folder);
    for (const std::string& file : files) ASSERT_FALSE(std::filesystem::exists(file)) << file;
    std::vector<std::filesystem::path> kept;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(copies)) {
      EXPECT_TRUE(entry.is_regular_file()) << entry.path();
      EXPECT_EQ(entry.path().parent_path(), copies) << entry.path();
      kept.push_back(entry.path());
    }
    ASSERT_EQ(kept.size(), files.size());
    if (c.deleted) {
      for (const std::filesystem::path& copy : kept) std::filesystem::remove(copy);
    }
    script->Replay(registry);
    script->Discard();
    for (std::size_t i = 0; i < files.size(); ++i) {
      if (c.deleted) {
        EXPECT_FALSE(std::filesystem::exists(files[i])) << files[i];
      } else {
        EXPECT_EQ(testing::ReadFile(files[i]), "bytes " + std::to_string(i)) << files[i];
      }
    }
    EXPECT_FALSE(std::filesystem::exists(copies));
  }
}

// An undo the registry refuses every time (here a trigger refuses each write of a value) is
// final and leaves the script; one stopped by a held key waits for the next replay, also when
// the restore of a saved tree met a final error first.
TEST(RollbackScript, OnlyAnUndoThatFailsForAWhileWaitsForTheNextReplay) {
  testing::TempDir dir;
  const std::filesystem::path registryFile = dir.Path() / "registry.db";
  Registry registry(registryFile);
  ASSERT_EQ(registry.CreateKeyAndSetValue(HKLM, "Software\\T\\A", "a", RegValue::Dword(1)),
            kErrorSuccess);
  ASSERT_EQ(registry.CreateKeyAndSetValue(HKLM, "Software\\T\\B", "b", RegValue::Dword(2)),
            kErrorSuccess);
  auto script = RollbackScript::Create(dir.Path() / "InProgress.rbs");
  {
    RollbackScript::Together together(*script);
    script->KeyTreeWillChange(registry, HKLM, "Software\\T", 0);
    together.Write();
  }
  ASSERT_EQ(registry.DeleteTree(HKLM, "Software\\T"), kErrorSuccess);

  setenv("QOV_FAULTS", "HKLM\\Software\\T\\A=access_denied;HKLM\\Software\\T\\B=in_use", 1);
  EXPECT_EQ(script->Replay(registry), 1u) << "the held key B waits though A was refused first";
  unsetenv("QOV_FAULTS");
  EXPECT_EQ(script->Replay(registry), 0u);
  RegValue value;
  EXPECT_EQ(registry.QueryValue(HKLM, "Software\\T\\A", "a", value), kErrorSuccess);
  EXPECT_EQ(registry.QueryValue(HKLM, "Software\\T\\B", "b", value), kErrorSuccess);

  {
    RollbackScript::Together together(*script);
    script->ValueWillChange(registry, HKLM, "Software\\T\\A", "a", 0);
    together.Write();
  }
  ASSERT_EQ(registry.SetValue(HKLM, "Software\\T\\A", "a", RegValue::Dword(3)), kErrorSuccess);
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(registryFile.c_str(), &db), SQLITE_OK);
  sqlite3_busy_timeout(db, 5000);
  EXPECT_EQ(sqlite3_exec(db,
                         "CREATE TRIGGER refuse_insert BEFORE INSERT ON reg_values"
                         " BEGIN SELECT RAISE(ABORT, 'refused'); END;"
                         "CREATE TRIGGER refuse_update BEFORE UPDATE ON reg_values"
                         " BEGIN SELECT RAISE(ABORT, 'refused'); END;",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  EXPECT_EQ(script->Replay(registry), 0u) << "a refused write never passes";
  script->Discard();
}

// Runs SQL on a script file, as another engine's writes would have left it.
void RunScriptSql(const std::filesystem::path& scriptFile, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(scriptFile.c_str(), &db), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
}

// A prefix copied (or moved) while a killed install's script is pending: the copy's replay puts
// back the copy, never the original, whose host paths the script of the earlier format named.
// That format's script is still replayed in its own prefix; a newer engine's is left whole.
TEST(RollbackScript, AScriptPendingInACopiedPrefixPutsBackTheCopyAlone) {
  enum class Format { Current, HostPaths, Newer };
  struct Case {
    const char* name;
    Format format;
    bool copied;
    bool copyUndone;  // the copy's files are back as before the install
  };
  const Case cases[] = {
      {"Windows paths, copied", Format::Current, true, true},
      {"host paths, in place", Format::HostPaths, false, true},
      {"host paths of the original, copied", Format::HostPaths, true, false},
      {"a newer engine's, in place", Format::Newer, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::ScopedPrefix original;
    const std::filesystem::path app = original.Root() / "drive_c/App";
    std::filesystem::create_directories(original.Root() / "drive_c");
    const std::filesystem::path script = original.Root() / "drive_c/Config.Msi/InProgress.rbs";
    {
      auto writer = RollbackScript::Create(script);
      writer->FolderWillBeCreated(app);
      writer->FileWillBeCreated(app / "new.txt");
      testing::WriteFile(app / "new.txt", "installed");
    }
    if (c.format == Format::HostPaths) {
      RunScriptSql(script, "UPDATE entries SET path = '" + app.string() +
                               "' || substr(replace(path, '\\', '/'), 7);"
                               "PRAGMA user_version=0");
    } else if (c.format == Format::Newer) {
      RunScriptSql(script, "PRAGMA user_version=99");
    }
    const std::string scriptBytes = testing::ReadFile(script);
    std::optional<testing::ScopedPrefix> copy;
    std::filesystem::path machine = original.Root();
    if (c.copied) {
      copy.emplace();
      machine = copy->Root();
      ASSERT_EQ(
          std::system(
              ("cp -a '" + original.Root().string() + "/.' '" + machine.string() + "'").c_str()),
          0);
    }
    {
      Registry registry(machine / "registry.db");
      auto replay = RollbackScript::OpenExisting(machine / "drive_c/Config.Msi/InProgress.rbs");
      ASSERT_TRUE(replay);
      EXPECT_EQ(replay->WrittenByNewerEngine(), c.format == Format::Newer);
      if (replay->Replay(registry) == 0) replay->Discard();
    }
    EXPECT_EQ(std::filesystem::exists(machine / "drive_c/App"), !c.copyUndone);
    if (c.copied) {
      EXPECT_EQ(testing::ReadFile(app / "new.txt"), "installed") << "the original is untouched";
    }
    if (c.format == Format::Newer) {
      EXPECT_EQ(testing::ReadFile(script), scriptBytes) << "a newer script is left as it was";
    }
  }
}

// Scripts of the formats engines wrote, kept in tests/fixtures/formats as the SQL that makes them:
// a later engine that a product's killed install hands one of them to must still put it back.
TEST(RollbackScript, AScriptOfEveryKeptFormatIsPutBack) {
  for (const char* fixture : {"format1.rollback.sql"}) {
    SCOPED_TRACE(fixture);
    testing::ScopedPrefix prefix;
    const std::filesystem::path script = prefix.Root() / "drive_c/Config.Msi/InProgress.rbs";
    std::filesystem::create_directories(script.parent_path());
    testing::WriteFile(prefix.Root() / "drive_c/App/new.txt", "installed");
    {
      Registry registry(prefix.Root() / "registry.db");
      ASSERT_EQ(registry.CreateKeyAndSetValue(HKLM, "Software\\T", "old", RegValue::String("new")),
                kErrorSuccess);
      ASSERT_EQ(registry.CreateKeyAndSetValue(HKLM, "Software\\T\\New", "v", RegValue::Dword(7)),
                kErrorSuccess);
    }
    RunScriptSql(script, testing::ReadFile(std::string(QOV_SOURCE_DIR) +
                                           "/tests/fixtures/formats/" + fixture));

    Registry registry(prefix.Root() / "registry.db");
    auto replay = RollbackScript::OpenExisting(script);
    ASSERT_TRUE(replay);
    EXPECT_FALSE(replay->WrittenByNewerEngine());
    EXPECT_EQ(replay->EntryCount(), 5u);
    EXPECT_EQ(replay->Replay(registry), 0u);
    replay->Discard();
    EXPECT_FALSE(std::filesystem::exists(prefix.Root() / "drive_c/App"));
    EXPECT_EQ(registry.QueryText(HKLM, "Software\\T", "old"), "before");
    std::vector<std::string> keys;
    ASSERT_EQ(registry.EnumKeys(HKLM, "Software\\T", keys), kErrorSuccess);
    EXPECT_TRUE(keys.empty());
  }
}

}  // namespace
}  // namespace qov::platform::msi
