#include "platform/msi/msi_service.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "platform/accounts/accounts.h"
#include "platform/ado/odbc_environment.h"
#include "platform/assembly/assembly_cache.h"
#include "platform/msi/msi_internal.h"
#include "platform/msi/msi_rollback.h"
#include "platform/msi/msi_session.h"
#include "platform/odbc/odbc_installer.h"
#include "platform/prefix/prefix.h"
#include "platform/registry/registry.h"
#include "platform/restart/restart.h"
#include "platform/services/services.h"
#include "platform/shelllink/shell_link.h"
#include "platform/text/text.h"
#include "tests/platform/msi/msi_test_package.h"
#include "tests/support/machine_snapshot.h"
#include "tests/support/setup_scenario.h"
#include "tests/support/temp_prefix.h"

namespace qov::platform::msi {
namespace {

using namespace testpkg;

constexpr const char* kInstallDir = "C:\\Program Files (x86)\\Acme\\Acme App\\";
const std::map<std::string, std::string> kFiles = {{"a.txt", "alpha"}, {"b.bin", "bravo bytes"}};

class ScopedFaults {
 public:
  explicit ScopedFaults(const std::string& rules) { setenv("QOV_FAULTS", rules.c_str(), 1); }
  ~ScopedFaults() { unsetenv("QOV_FAULTS"); }
};

class MsiServiceTest : public ::testing::Test {
 protected:
  MsiServiceTest() {
    Prefix::Current().EnsureLayout();
    CurrentUserSid();  // the accounts store is laid out before any snapshot
    package_ = WriteProduct(kFiles);
    before_ = Snapshot();
  }
  ~MsiServiceTest() override {
    Recorder::Uninstall();
    MsiEnableLog(0, "", 0);
  }

  qov::testing::MachineSnapshot Snapshot() const {
    return qov::testing::TakeMachineSnapshot(prefix_.Root());
  }
  void ExpectMachineAsBefore() const {
    const auto after = Snapshot();
    EXPECT_TRUE(after == before_) << qov::testing::DescribeDifference(before_, after);
  }
  std::optional<std::string> Text(RegRoot root, const std::string& key, const std::string& name,
                                  std::uint32_t view = kKeyWow64_32Key) const {
    return MachineRegistry().QueryText(root, key, name, view);
  }

  qov::testing::ScopedPrefix prefix_;
  std::string package_;
  qov::testing::MachineSnapshot before_;
  Recorder recorder_;
};

TEST_F(MsiServiceTest, InstallMakesEveryChangeAndRemovalTakesThemAllBack) {
  recorder_.Install();
  ASSERT_EQ(MsiInstallProduct(package_, "ALLUSERS=1 A00000001=TRUE"), kErrorSuccess);

  const std::string dir = kInstallDir;
  EXPECT_EQ(qov::testing::ReadFile(Host(dir + "a.txt")), "alpha");
  EXPECT_EQ(qov::testing::ReadFile(Host(dir + "b.bin")), "bravo bytes");
  EXPECT_TRUE(std::filesystem::is_directory(Host(dir + "Data")));
  EXPECT_EQ(Text(RegRoot::LocalMachine, "Software\\Acme\\App", "Path"), dir);
  RegValue count;
  ASSERT_EQ(MachineRegistry().QueryValue(RegRoot::LocalMachine, "Software\\Acme\\App", "Count",
                                         count, kKeyWow64_32Key),
            kErrorSuccess);
  EXPECT_EQ(count.type, kRegDword);
  EXPECT_EQ(count.AsDword(), 7u);
  EXPECT_NE(qov::testing::ReadFile(Host(dir + "acme.ini")).find("Home=" + dir), std::string::npos);
  EXPECT_EQ(Text(RegRoot::CurrentUser, "Environment", "ACME_HOME", kKeyWow64_64Key), dir);
  ShellLink link;
  ASSERT_EQ(LoadShellLink("C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Acme App.lnk",
                          link),
            kErrorSuccess);
  EXPECT_EQ(link.target, dir + "a.txt");
  EXPECT_EQ(link.arguments, "/run");
  EXPECT_EQ(link.workingFolder, dir);

  // Registered where a later process finds it.
  EXPECT_EQ(MsiQueryProductState(kProductCode), kInstallStateDefault);
  std::string value;
  ASSERT_EQ(MsiGetProductInfo(kProductCode, "ProductName", value), kErrorSuccess);
  EXPECT_EQ(value, "Acme App");
  ASSERT_EQ(MsiGetProductInfo(kProductCode, "PackageCode", value), kErrorSuccess);
  EXPECT_EQ(value, kPackageCode);
  EXPECT_EQ(UnpackGuid(PackGuid(kProductCode)), kProductCode);
  ASSERT_EQ(MsiGetProductInfo(kProductCode, "LocalPackage", value), kErrorSuccess);
  EXPECT_TRUE(std::filesystem::is_regular_file(Host(value))) << value;
  EXPECT_EQ(MsiGetProductInfo(kProductCode, "NoSuchThing", value), kErrorUnknownProperty);
  EXPECT_EQ(Text(RegRoot::LocalMachine, std::string(detail::kUninstallKey) + "\\" + kProductCode,
                 "DisplayName"),
            "Acme App");

  // The first progress message sets the total; actions are announced by name and description.
  const auto progress = recorder_.Of(kInstallMessageProgress);
  ASSERT_FALSE(progress.empty());
  EXPECT_TRUE(progress.front().starts_with("1: 0 2: ")) << progress.front();
  EXPECT_TRUE(progress.front().ends_with(" 3: 0 4: 1")) << progress.front();
  bool sawInstallFiles = false;
  for (const std::string& text : recorder_.Of(kInstallMessageActionStart)) {
    sawInstallFiles = sawInstallFiles || text.ends_with(": InstallFiles. Copying new files");
  }
  EXPECT_TRUE(sawInstallFiles);

  // Removal in a later call needs nothing but the product code's registration.
  Prefix::Reset();
  EXPECT_EQ(MsiInstallProduct(package_, "REMOVE=ALL"), kErrorSuccess);
  EXPECT_EQ(MsiQueryProductState(kProductCode), kInstallStateUnknown);
  ExpectMachineAsBefore();
}

// Two files (or folders) whose names differ only in case are one on the machine the package is
// made for: the second goes into (or over) the first in the folder the install has just made,
// however the install keeps track of what it made there. Accented letters have case too.
TEST_F(MsiServiceTest, NamesThatDifferInCaseAreOneInANewFolder) {
  // File key (the install's order) -> folder below the new folder, file name.
  const std::map<std::string, std::pair<std::string, std::string>> kFilesIn = {
      {"f1", {"", "A.TXT"}},         {"f2", {"", "a.txt"}},
      {"f3", {"", "b.txt"}},         {"f4", {"", "\xc3\x89.txt"}},  // "É.txt"
      {"f5", {"", "\xc3\xa9.TXT"}},                                 // "é.TXT"
      {"f6", {"Sub", "c.txt"}},      {"f7", {"SUB", "d.txt"}},
      {"f8", {"\xc3\x84", "e.txt"}},  // "Ä"
      {"f9", {"\xc3\xa4", "f.txt"}},  // "ä"
  };
  std::map<std::string, std::string> files;
  for (const auto& [key, place] : kFilesIn) files[key] = key;
  const std::string package = WriteProduct(files, {}, [&](MsiDatabase& db) {
    // Each folder a component of its own in a folder that only the copying of the files makes.
    db.Put("Directory", {"NewDir", "INSTALLDIR", "New"});
    for (const auto& [key, place] : kFilesIn) {
      const std::string folder = place.first.empty() ? "NewDir" : "Dir" + key;
      const std::string component = "C" + key;
      if (!place.first.empty()) db.Put("Directory", {folder, "NewDir", place.first});
      db.Put("Component", {component, "{00000000-0000-0000-0000-0000000001" + key.substr(1) + "0}",
                           folder, "0", "", key});
      db.Put("FeatureComponents", {"Complete", component});
      db.Put("File", {key, component, place.second, "2", "", "", "0", key.substr(1)});
    }
  });
  ASSERT_EQ(MsiInstallProduct(package, "ALLUSERS=1 A00000001=TRUE"), kErrorSuccess);
  // Each name found (in capitals: the spelling kept is not the point; two spellings of one name
  // show twice), with the content of the last file written to it.
  std::multimap<std::string, std::string> found;
  const auto top = Host(kInstallDir + std::string("New"));
  for (const auto& entry : std::filesystem::recursive_directory_iterator(top)) {
    const std::string name = std::filesystem::relative(entry.path(), top).generic_string();
    found.emplace(LatinUpper(name),
                  entry.is_directory() ? "" : qov::testing::ReadFile(entry.path()));
  }
  EXPECT_EQ(found, (std::multimap<std::string, std::string>{{"A.TXT", "f2"},
                                                            {"B.TXT", "f3"},
                                                            {"\xc3\x89.TXT", "f5"},
                                                            {"SUB", ""},
                                                            {"SUB/C.TXT", "f6"},
                                                            {"SUB/D.TXT", "f7"},
                                                            {"\xc3\x84", ""},
                                                            {"\xc3\x84/E.TXT", "f8"},
                                                            {"\xc3\x84/F.TXT", "f9"}}));
}

// Empty folders that stood before the install are the user's: the removal leaves them, also one
// found under another spelling of its parent, while the folders the install made go.
TEST_F(MsiServiceTest, EmptyFoldersThatStoodBeforeTheInstallStayAfterTheRemoval) {
  struct Folder {
    const char* id;
    const char* parent;
    const char* name;
    const char* madeBefore;  // below INSTALLDIR, as the user spelled it; null: not there
  };
  const Folder kFolders[] = {
      {"StoodDir", "INSTALLDIR", "Stood", "Stood"},
      {"OuterDir", "INSTALLDIR", "Outer", nullptr},
      {"InnerDir", "OuterDir", "Inner", "OUTER\\Inner"},
      {"FreshDir", "INSTALLDIR", "Fresh", nullptr},
      {"DeepDir", "FreshDir", "Deep", nullptr},
  };
  const std::string package = WriteProduct(kFiles, {}, [&](MsiDatabase& db) {
    int number = 0;
    for (const Folder& folder : kFolders) {
      db.Put("Directory", {folder.id, folder.parent, folder.name});
      const std::string component = std::string("C") + folder.id;
      db.Put("Component", {component,
                           "{00000000-0000-0000-0000-0000000002" + std::to_string(10 + number++) + "}",
                           folder.id, "0", "", ""});
      db.Put("FeatureComponents", {"Complete", component});
      db.Put("CreateFolder", {folder.id, component});
    }
  });
  for (const Folder& folder : kFolders) {
    if (folder.madeBefore) {
      std::filesystem::create_directories(Host(kInstallDir + std::string(folder.madeBefore)));
    }
  }
  ASSERT_EQ(MsiInstallProduct(package, "ALLUSERS=1"), kErrorSuccess);
  for (const char* made : {"Fresh\\Deep", "Outer\\Inner"}) {
    EXPECT_TRUE(std::filesystem::is_directory(Host(kInstallDir + std::string(made)))) << made;
  }
  ASSERT_EQ(MsiInstallProduct(package, "REMOVE=ALL"), kErrorSuccess);
  for (const Folder& folder : kFolders) {
    if (!folder.madeBefore) continue;
    EXPECT_TRUE(std::filesystem::is_directory(Host(kInstallDir + std::string(folder.madeBefore))))
        << folder.madeBefore;
  }
  EXPECT_FALSE(std::filesystem::exists(Host(kInstallDir + std::string("Fresh"))));
}

// A folder of the product that the user has replaced by a link is no longer the product's: the
// removal leaves the link, and the folder it leads to with what is in it.
TEST_F(MsiServiceTest, RemovalLeavesALinkWhereTheProductsFolderWas) {
  ASSERT_EQ(MsiInstallProduct(package_, "ALLUSERS=1 A00000001=TRUE"), kErrorSuccess);
  const auto data = Host(std::string(kInstallDir) + "Data");
  ASSERT_TRUE(std::filesystem::is_directory(data));
  ASSERT_TRUE(std::filesystem::is_empty(data));
  const auto elsewhere = prefix_.Root() / "drive_c" / "Elsewhere";
  std::filesystem::create_directories(elsewhere / "Empty");
  std::filesystem::remove(data);
  std::filesystem::create_directory_symlink(elsewhere / "Empty", data);
  ASSERT_EQ(MsiInstallProduct(package_, "REMOVE=ALL"), kErrorSuccess);
  EXPECT_EQ(MsiQueryProductState(kProductCode), kInstallStateUnknown);
  EXPECT_TRUE(std::filesystem::is_symlink(data));
  EXPECT_TRUE(std::filesystem::is_directory(elsewhere / "Empty"));
}

// A removal finds a file by its folder's mapping only when its name is on the machine as the File
// table spells it; any other spelling of the name or of its folder is looked up, and the file
// still goes.
TEST_F(MsiServiceTest, RemovalTakesFilesWhoseNamesTheMachineSpellsOtherwise) {
  const std::string dir = std::string(kInstallDir);
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> renames;  // Windows path -> new last part
  };
  const Case cases[] = {
      {"a name in other capitals", {{dir + "a.txt", "A.TXT"}}},
      {"the folder in other capitals", {{dir, "ACME APP"}}},
      {"both", {{dir + "b.bin", "B.Bin"}, {dir, "acme app"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(MsiInstallProduct(package_, "ALLUSERS=1 A00000001=TRUE"), kErrorSuccess);
    for (const auto& [path, name] : c.renames) {
      const auto host = Host(path).lexically_normal();
      const auto from = host.filename().empty() ? host.parent_path() : host;
      std::filesystem::rename(from, from.parent_path() / name);
    }
    Prefix::Reset();
    EXPECT_EQ(MsiInstallProduct(package_, "REMOVE=ALL"), kErrorSuccess);
    EXPECT_EQ(MsiQueryProductState(kProductCode), kInstallStateUnknown);
    ExpectMachineAsBefore();
  }
}

TEST_F(MsiServiceTest, ComponentWhoseConditionFailsIsLeftOut) {
  ASSERT_EQ(MsiInstallProduct(package_, "ALLUSERS=1 A00000001=FALSE"), kErrorSuccess);
  EXPECT_TRUE(std::filesystem::exists(Host(std::string(kInstallDir) + "a.txt")));
  EXPECT_FALSE(std::filesystem::exists(Host(std::string(kInstallDir) + "Data")));
}

TEST(MsiProductQuery, AProductNotThereIsFoundWithoutTheAccountsStore) {
  // A setup's first start asks whether its product is there: a new machine gets no accounts
  // store (and no flushes to disk for making one) for that answer.
  qov::testing::ScopedPrefix prefix;
  Prefix::Current().EnsureLayout();
  EXPECT_EQ(MsiQueryProductState(kProductCode), kInstallStateUnknown);
  std::string value;
  EXPECT_EQ(MsiGetProductInfo(kProductCode, "InstallLocation", value), kErrorUnknownProduct);
  EXPECT_FALSE(std::filesystem::exists(prefix.Root() / "accounts.db"));
}

TEST_F(MsiServiceTest, PerUserInstallLandsInTheUsersRootAndFolders) {
  ASSERT_EQ(MsiInstallProduct(package_, "ALLUSERS=\"\""), kErrorSuccess);
  EXPECT_EQ(Text(RegRoot::CurrentUser, "Software\\Acme\\App", "Path"), kInstallDir);
  EXPECT_FALSE(Text(RegRoot::LocalMachine, "Software\\Acme\\App", "Path").has_value());
  EXPECT_EQ(Text(RegRoot::CurrentUser, std::string(detail::kUninstallKey) + "\\" + kProductCode,
                 "DisplayName"),
            "Acme App");
  EXPECT_FALSE(Text(RegRoot::LocalMachine, std::string(detail::kUninstallKey) + "\\" + kProductCode,
                    "DisplayName")
                   .has_value());
  const std::string menu = "C:\\Users\\" + Prefix::Current().UserName() +
                           "\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\";
  EXPECT_TRUE(std::filesystem::exists(Host(menu + "Acme App.lnk")));
  EXPECT_EQ(MsiQueryProductState(kProductCode), kInstallStateDefault);
  // Its properties are kept under the user's SID.
  std::string version;
  EXPECT_EQ(MsiGetProductInfo(kProductCode, "VersionString", version), kErrorSuccess);
  EXPECT_EQ(version, "1.2.3");
  EXPECT_EQ(MsiInstallProduct(package_, "REMOVE=ALL"), kErrorSuccess);
  ExpectMachineAsBefore();
}

TEST_F(MsiServiceTest, FaultInTheMiddleRollsBackToTheExactPriorState) {
  // Something of the product already there must come back byte for byte.
  qov::testing::WriteFile(Host(std::string(kInstallDir) + "a.txt"), "old alpha");
  ASSERT_EQ(MachineRegistry().CreateKeyAndSetValue(RegRoot::CurrentUser, "Environment", "ACME_HOME",
                                                   RegValue::String("old"), kKeyWow64_64Key),
            kErrorSuccess);
  before_ = Snapshot();
  const struct {
    const char* faults;
    const char* why;
  } kCases[] = {
      {"C:\\Program Files (x86)\\Acme\\Acme App\\b.bin=disk_full:3", "disk full while copying"},
      {"C:\\Program Files (x86)\\Acme\\Acme App\\b.bin=access_denied", "a file refused"},
      {"HKLM\\Software\\Wow6432Node\\Acme=access_denied", "a registry key refused"},
      {"HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Installer\\UserData\\S-1-5-18\\"
       "Components=access_denied",
       "the components' registrations refused"},
      {"C:\\Program Files (x86)\\Acme\\Acme App\\acme.ini=access_denied", "an INI file refused"},
  };
  for (const auto& c : kCases) {
    Recorder recorder;
    recorder.Install();
    {
      ScopedFaults faults(c.faults);
      EXPECT_EQ(MsiInstallProduct(package_, "ALLUSERS=1 A00000001=TRUE"), kErrorInstallFailure)
          << c.why;
    }
    EXPECT_FALSE(recorder.Of(kInstallMessageError).empty()) << c.why;
    EXPECT_EQ(MsiQueryProductState(kProductCode), kInstallStateUnknown) << c.why;
    ExpectMachineAsBefore();
  }
}

TEST_F(MsiServiceTest, RetryAnsweredToAnErrorTriesAgain) {
  static int errors = 0;
  struct Local {
    static int Handle(void*, std::uint32_t type, const char*) {
      if ((type & 0xFF000000u) != kInstallMessageError) return kIdOk;
      // The fault goes away before the second attempt.
      if (++errors == 1) unsetenv("QOV_FAULTS");
      return kIdRetry;
    }
  };
  // A file, and the components' registrations, which are written in groups.
  const char* const kFaults[] = {
      "C:\\Program Files (x86)\\Acme\\Acme App\\b.bin=access_denied",
      "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Installer\\UserData\\S-1-5-18\\"
      "Components=access_denied"};
  for (const char* rule : kFaults) {
    SCOPED_TRACE(rule);
    errors = 0;
    MsiSetExternalUI(Local::Handle, 0xFFFFFFFFu, nullptr);
    ScopedFaults faults(rule);
    EXPECT_EQ(MsiInstallProduct(package_, "ALLUSERS=1"), kErrorSuccess);
    EXPECT_EQ(errors, 1);
    EXPECT_EQ(qov::testing::ReadFile(Host(std::string(kInstallDir) + "b.bin")), "bravo bytes");
    EXPECT_EQ(MsiQueryProductState(kProductCode), kInstallStateDefault);
    // Every component registered: the removal takes each file away again.
    EXPECT_EQ(MsiInstallProduct(package_, "REMOVE=ALL"), kErrorSuccess);
    ExpectMachineAsBefore();
  }
}

TEST_F(MsiServiceTest, CancelRollsBackAndRunsTheBarBackwards) {
  recorder_.cancelAtActionData = 3;
  recorder_.Install();
  EXPECT_EQ(MsiInstallProduct(package_, "ALLUSERS=1 A00000001=TRUE"), kErrorInstallUserExit);
  ExpectMachineAsBefore();
  bool backwards = false;
  for (const std::string& text : recorder_.Of(kInstallMessageProgress)) {
    backwards = backwards || (text.starts_with("1: 0 ") && text.ends_with(" 3: 1 4: 1"));
  }
  EXPECT_TRUE(backwards);
}

TEST_F(MsiServiceTest, SecondInstallWhileOneRunsGets1618) {
  static WinError nested = kErrorSuccess;
  static std::string package;
  package = package_;
  recorder_.onActionData = [](int count) {
    if (count == 1) nested = MsiInstallProduct(package, "ALLUSERS=1");
  };
  recorder_.Install();
  EXPECT_EQ(MsiInstallProduct(package_, "ALLUSERS=1"), kErrorSuccess);
  EXPECT_EQ(nested, kErrorInstallAlreadyRunning);
}

// The lock's file goes with its holder, and a killed holder's with the next run: an idle machine
// keeps none. While one run holds it the second still gets 1618.
TEST_F(MsiServiceTest, TheInstallationLockFileGoesWithItsHolder) {
  const std::filesystem::path lock = prefix_.Root() / "installer.lock";
  static bool heldMeanwhile = false;
  static std::filesystem::path lockFile;
  lockFile = lock;
  recorder_.onActionData = [](int count) {
    if (count == 1) heldMeanwhile = std::filesystem::exists(lockFile);
  };
  recorder_.Install();
  ASSERT_EQ(MsiInstallProduct(package_, "ALLUSERS=1"), kErrorSuccess);
  EXPECT_TRUE(heldMeanwhile);
  EXPECT_FALSE(std::filesystem::exists(lock));
  qov::testing::WriteFile(lock, "");  // what a killed run leaves
  EXPECT_TRUE(RecoverInterruptedInstallation());
  EXPECT_FALSE(std::filesystem::exists(lock));
}

// The install fails at its INI value, and its rollback cannot delete the registry values it wrote
// (their key is held for a while, as on a full disk): the rollback keeps what it could not undo, no
// installation starts over it, and the next call, once the key can be written, finishes it.
TEST_F(MsiServiceTest, ARollbackThatCannotFinishIsKeptAndFinishedByTheNextCall) {
  static Recorder* recorder = nullptr;
  recorder = &recorder_;
  recorder_.onActionData = [](int) {
    static bool failed = false;
    // The INI value's step: the registry values are written by then.
    if (failed || recorder->messages.back().second.find("Section: Main") == std::string::npos) {
      return;
    }
    failed = true;
    setenv("QOV_FAULTS",
           "HKLM\\Software\\Wow6432Node\\Acme=in_use;HKLM\\Software\\Acme=in_use;"
           "C:\\Program Files (x86)\\Acme\\Acme App\\acme.ini=access_denied",
           1);
  };
  recorder_.Install();
  EXPECT_EQ(MsiInstallProduct(package_, "ALLUSERS=1"), kErrorInstallFailure);
  EXPECT_EQ(TakeRollbackLeftByLastCall(), RollbackLeft::ThisCall);
  EXPECT_EQ(TakeRollbackLeftByLastCall(), RollbackLeft::None) << "told once";
  // Another installation does not start while the earlier one is not taken back.
  EXPECT_EQ(MsiInstallProduct(package_, "ALLUSERS=1"), kErrorInstallFailure);
  EXPECT_EQ(TakeRollbackLeftByLastCall(), RollbackLeft::Earlier);
  unsetenv("QOV_FAULTS");
  EXPECT_TRUE(Text(RegRoot::LocalMachine, "Software\\Acme\\App", "Path").has_value())
      << "the values the rollback could not delete";
  // The next call finishes the rollback first.
  EXPECT_EQ(MsiInstallProduct(package_, "REMOVE=ALL"), kErrorUnknownProduct);
  EXPECT_EQ(TakeRollbackLeftByLastCall(), RollbackLeft::None);
  ExpectMachineAsBefore();
}

// Another process's installation runs: it holds the lock, and its script is on disk from its
// start. A call that gets 1618 then (or fails on its own) left no rollback of its own or earlier.
TEST_F(MsiServiceTest, AnotherInstallationsRunningScriptIsNoRollbackLeft) {
  const std::filesystem::path lockFile = prefix_.Root() / "installer.lock";
  const int lock = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
  const std::filesystem::path script = detail::RollbackScriptPath();
  std::filesystem::create_directories(script.parent_path());
  qov::testing::WriteFile(script, "");
  recorder_.Install();
  EXPECT_EQ(MsiInstallProduct(package_, "ALLUSERS=1"), kErrorInstallAlreadyRunning);
  EXPECT_EQ(TakeRollbackLeftByLastCall(), RollbackLeft::None);
  ::close(lock);
}

// A lock file that cannot be opened (a folder or a dangling link in its place) is no other
// installation: the call fails at once with 1601, changing nothing, where 1618 would be waited on.
TEST_F(MsiServiceTest, AnInstallationLockThatCannotBeOpenedFailsAtOnce) {
  const std::filesystem::path lockFile = prefix_.Root() / "installer.lock";
  recorder_.Install();
  for (const bool folder : {true, false}) {
    SCOPED_TRACE(folder ? "a folder" : "a dangling link");
    if (folder) {
      std::filesystem::create_directory(lockFile);
    } else {
      std::filesystem::create_symlink(prefix_.Root() / "gone", lockFile);
    }
    EXPECT_EQ(MsiInstallProduct(package_, "ALLUSERS=1"), kErrorInstallServiceFailure);
    EXPECT_EQ(MsiQueryProductState(kProductCode), kInstallStateUnknown);
    std::filesystem::remove(lockFile);
  }
}

TEST_F(MsiServiceTest, BadCallsGetTheInstallersErrorNumbers) {
  qov::testing::WriteFile(Host("C:\\Source\\junk.msi"), "not a package");
  EXPECT_EQ(MsiInstallProduct("C:\\Source\\junk.msi", ""), kErrorInstallPackageInvalid);
  EXPECT_EQ(MsiInstallProduct(package_, "REMOVE=ALL"), kErrorUnknownProduct);
  std::string value;
  EXPECT_EQ(MsiGetProductInfo(kProductCode, "ProductName", value), kErrorUnknownProduct);
  EXPECT_EQ(MsiApplyPatch(WritePatch({{"a.txt", "new"}}), "", 0, ""), kErrorPatchTargetNotFound);
  EXPECT_EQ(MsiQueryProductState(kProductCode), kInstallStateUnknown);
  // The source of the files missing: nothing installed.
  std::filesystem::remove(Host("C:\\Source\\product.zip"));
  before_ = Snapshot();
  EXPECT_EQ(MsiInstallProduct(package_, "ALLUSERS=1"), kErrorInstallFailure);
  ExpectMachineAsBefore();
}

TEST_F(MsiServiceTest, LogMasksHiddenProperties) {
  ASSERT_EQ(MsiEnableLog(0xFFFF, "C:\\install.log", 0), kErrorSuccess);
  ASSERT_EQ(MsiInstallProduct(package_, "ALLUSERS=1 MsiHiddenProperties=SECRET SECRET=hunter2"),
            kErrorSuccess);
  // The value is written where the package says; only its mentions are masked.
  EXPECT_EQ(Text(RegRoot::LocalMachine, "Software\\Acme\\App", "Secret"), "hunter2");
  const std::string log = qov::testing::ReadFile(Host("C:\\install.log"));
  EXPECT_NE(log.find("InstallFiles"), std::string::npos);
  EXPECT_NE(log.find("Property(S): SECRET = **********"), std::string::npos);
  EXPECT_EQ(log.find("hunter2"), std::string::npos);
  // Nor is it kept in the cached package for a later removal.
  std::string cached;
  ASSERT_EQ(MsiGetProductInfo(kProductCode, "LocalPackage", cached), kErrorSuccess);
  MsiDatabase db;
  ASSERT_EQ(MsiDatabase::Open(Host(cached), MsiDatabase::Mode::ReadOnly, db), kErrorSuccess);
  EXPECT_FALSE(db.Property("SECRET").has_value());
  EXPECT_EQ(db.Property("ALLUSERS"), "1");
}

TEST_F(MsiServiceTest, PatchReplacesFilesOfTheInstalledProduct) {
  ASSERT_EQ(MsiInstallProduct(package_, "ALLUSERS=1"), kErrorSuccess);
  const std::string patch = WritePatch({{"a.txt", "alpha, patched"}});
  EXPECT_EQ(MsiApplyPatch(patch, "", 0, "ADDLOCAL=ALL"), kErrorSuccess);
  EXPECT_EQ(qov::testing::ReadFile(Host(std::string(kInstallDir) + "a.txt")), "alpha, patched");
  EXPECT_EQ(qov::testing::ReadFile(Host(std::string(kInstallDir) + "b.bin")), "bravo bytes");
  EXPECT_EQ(MsiInstallProduct(package_, "REMOVE=ALL"), kErrorSuccess);
  // The patch files' source stays where it was; everything installed is gone.
  EXPECT_FALSE(std::filesystem::exists(Host(kInstallDir)));
}

TEST_F(MsiServiceTest, FileInUseIsReplacedAtTheNextStartAndAsksForARestart) {
  ScopedFaults faults("C:\\Program Files (x86)\\Acme\\Acme App\\a.txt=in_use");
  EXPECT_EQ(MsiInstallProduct(package_, "ALLUSERS=1"), kErrorSuccessRebootRequired);
  bool pending = false;
  for (const PendingRename& rename : PendingRenames()) {
    pending = pending || rename.to == std::string(kInstallDir) + "a.txt";
  }
  EXPECT_TRUE(pending);
}

TEST_F(MsiServiceTest, AdvertiseRegistersTheProductWithoutItsFiles) {
  ASSERT_EQ(MsiInstallProduct(package_, "ALLUSERS=1 ADVERTISE=ALL"), kErrorSuccess);
  EXPECT_EQ(MsiQueryProductState(kProductCode), kInstallStateAdvertised);
  EXPECT_FALSE(std::filesystem::exists(Host(std::string(kInstallDir) + "a.txt")));
  ASSERT_EQ(MsiInstallProduct(package_, "ALLUSERS=1 ADDLOCAL=ALL ADVERTISE=\"\""), kErrorSuccess);
  EXPECT_EQ(MsiQueryProductState(kProductCode), kInstallStateDefault);
  EXPECT_TRUE(std::filesystem::exists(Host(std::string(kInstallDir) + "a.txt")));
}

// ---- services, ODBC, assemblies, file types and local copies ------------------------------

constexpr const char* kOdbcDriverLibrary = "/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so";
constexpr const char* kAssembly =
    "Acme.Core, Version=1.0.0.0, Culture=neutral, PublicKeyToken=0123456789abcdef";
constexpr const char* kServicePassword = "s3rv1ce-pa55";

void RegistrationRows(MsiDatabase& db) {
  db.Put("ServiceInstall", {"Svc1", "[SVCNAME]", "Acme Service", "16", "3", "1", "", "Tcpip[~]Dhcp",
                            ".\\acme", "[SVCPASS]", "-run", "Files", "Keeps Acme going"});
  // Started by the install; stopped and deleted by the removal.
  db.Put("ServiceControl",
         {"Ctl1", "[SVCNAME]", std::to_string(0x1 | 0x20 | 0x80), "", "1", "Files"});
  db.Put("ODBCDriver", {"Drv1", "Files", "Acme Driver", "sqlite3odbc.dll", ""});
  db.Put("ODBCAttribute", {"Drv1", "APILevel", "1"});
  db.Put("ODBCDataSource", {"Dsn1", "Files", "AcmeData", "Acme Driver", "1"});
  db.Put("ODBCSourceAttribute", {"Dsn1", "Database", "[INSTALLDIR]acme.db"});
  // The assembly's file goes into the global cache, not into its folder.
  db.Put("Component",
         {"Asm", "{00000000-0000-0000-0000-000000000005}", "INSTALLDIR", "0", "", "core.dll"});
  db.Put("FeatureComponents", {"Complete", "Asm"});
  db.Put("File", {"core.dll", "Asm", "core.dll", "9", "", "", "0", "1"});
  db.Put("MsiAssembly", {"Asm", "Complete", "core.dll", "", "0"});
  for (const auto& [name, value] :
       std::vector<std::pair<std::string, std::string>>{{"Name", "Acme.Core"},
                                                        {"Version", "1.0.0.0"},
                                                        {"Culture", "neutral"},
                                                        {"PublicKeyToken", "0123456789abcdef"}}) {
    db.Put("MsiAssemblyName", {"Asm", name, value});
  }
  db.Put("ProgId", {"Acme.Document", "", "", "Acme Document", "[INSTALLDIR]a.txt", "1"});
  db.Put("Extension", {"acme", "Settings", "Acme.Document", "", "Complete"});
  db.Put("Verb", {"acme", "open", "1", "", "\"[INSTALLDIR]a.txt\" \"%1\""});
  db.Put("DuplicateFile", {"Dup1", "Files", "a.txt", "copy of a.txt", "DataDir"});
  db.Put("MoveFile", {"Mv1", "Settings", "*.log", "", "SEEDDIR", "MOVEDIR", "1"});
}

class MsiRegistrationTest : public MsiServiceTest {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(kOdbcDriverLibrary)) {
      GTEST_SKIP() << "the SQLite ODBC driver is not installed";
    }
    odbcFolder_ = ado::EnsureOdbcConfiguration();
    qov::testing::WriteFile(Host("C:\\Seed\\day.log"), "seeded log");
    std::map<std::string, std::string> files = kFiles;
    files["core.dll"] = "assembly!";
    files["sqlite3odbc.dll"] = qov::testing::ReadFile(kOdbcDriverLibrary);
    package_ = WriteProduct(
        files, {{"SVCNAME", "AcmeSvc"}, {"SEEDDIR", "C:\\Seed\\"}, {"MOVEDIR", "C:\\Moved\\"}},
        RegistrationRows);
  }

  // The machine, unixODBC's ini files and the assembly cache's references.
  struct State {
    qov::testing::MachineSnapshot Machine;
    std::string Drivers, DataSources;
    std::vector<std::string> References;
    bool operator==(const State&) const = default;
  };
  State Take(const std::vector<std::string>& ignore = {}) const {
    return {qov::testing::TakeMachineSnapshot(prefix_.Root(), ignore),
            qov::testing::ReadFile(odbcFolder_ / "odbcinst.ini"),
            qov::testing::ReadFile(odbcFolder_ / "odbc.ini"), AssemblyReferences(kAssembly)};
  }
  void ExpectBackTo(const State& before, const std::string& why,
                    const std::vector<std::string>& ignore = {}) const {
    const State after = Take(ignore);
    EXPECT_TRUE(before.Machine == after.Machine)
        << why << "\n"
        << qov::testing::DescribeDifference(before.Machine, after.Machine);
    EXPECT_EQ(before.Drivers, after.Drivers) << why;
    EXPECT_EQ(before.DataSources, after.DataSources) << why;
    EXPECT_EQ(before.References, after.References) << why;
  }
  static std::string Install() { return std::string("ALLUSERS=1 SVCPASS=") + kServicePassword; }

  std::filesystem::path odbcFolder_;
};

TEST_F(MsiRegistrationTest, InstallRegistersEachAndRemovalTakesThemBack) {
  // Moved files stay where the install put them, as the installer does; the log stays too.
  const std::vector<std::string> kept = {"Seed", "Moved", "install.log"};
  const State before = Take(kept);
  ASSERT_EQ(MsiEnableLog(0xFFFF, "C:\\install.log", 0), kErrorSuccess);
  ASSERT_EQ(MsiInstallProduct(package_, Install()), kErrorSuccess);
  const std::string dir = kInstallDir;

  ServiceConfig service;
  ASSERT_EQ(QueryServiceConfig("AcmeSvc", service), kErrorSuccess);
  EXPECT_EQ(service.imagePath, "\"" + dir + "a.txt\" -run");
  EXPECT_EQ(service.displayName, "Acme Service");
  EXPECT_EQ(service.description, "Keeps Acme going");
  EXPECT_EQ(service.start, 3u);
  EXPECT_EQ(service.account, ".\\acme");
  EXPECT_EQ(service.dependencies, (std::vector<std::string>{"Tcpip", "Dhcp"}));
  std::uint32_t state = 0;
  ASSERT_EQ(QueryServiceState("", "AcmeSvc", state), kErrorSuccess);
  EXPECT_EQ(state, kServiceRunning);
  // The password reached no log, no registry value and no cached package.
  EXPECT_EQ(qov::testing::ReadFile(Host("C:\\install.log")).find(kServicePassword),
            std::string::npos);
  for (const auto& [key, value] : Snapshot().Registry) {
    EXPECT_EQ(value.find(kServicePassword), std::string::npos) << key;
  }
  std::string cached;
  ASSERT_EQ(MsiGetProductInfo(kProductCode, "LocalPackage", cached), kErrorSuccess);
  EXPECT_EQ(qov::testing::ReadFile(Host(cached)).find(kServicePassword), std::string::npos);

  EXPECT_TRUE(odbc::DriverInstalled("Acme Driver"));
  EXPECT_NE(qov::testing::ReadFile(odbcFolder_ / "odbcinst.ini").find("APILevel=1"),
            std::string::npos);
  EXPECT_TRUE(odbc::DataSourceExists("AcmeData", false));
  EXPECT_NE(qov::testing::ReadFile(odbcFolder_ / "odbc.ini").find("acme.db"), std::string::npos);
  // And where Windows keeps them: the driver in the view of its 32-bit component, the user's
  // data source under HKEY_CURRENT_USER.
  EXPECT_EQ(Text(RegRoot::LocalMachine, "SOFTWARE\\ODBC\\ODBCINST.INI\\Acme Driver", "Driver"),
            dir + "sqlite3odbc.dll");
  EXPECT_EQ(
      Text(RegRoot::LocalMachine, "SOFTWARE\\ODBC\\ODBCINST.INI\\ODBC Drivers", "Acme Driver"),
      "Installed");
  EXPECT_EQ(Text(RegRoot::CurrentUser, "SOFTWARE\\ODBC\\ODBC.INI\\ODBC Data Sources", "AcmeData"),
            "Acme Driver");
  EXPECT_EQ(Text(RegRoot::CurrentUser, "SOFTWARE\\ODBC\\ODBC.INI\\AcmeData", "Database"),
            dir + "acme.db");

  EXPECT_TRUE(AssemblyInstalled(kAssembly));
  EXPECT_EQ(AssemblyReferences(kAssembly), std::vector<std::string>{kProductCode});
  EXPECT_FALSE(std::filesystem::exists(Host(dir + "core.dll")));

  EXPECT_EQ(Text(RegRoot::ClassesRoot, ".acme", ""), "Acme.Document");
  EXPECT_EQ(Text(RegRoot::ClassesRoot, "Acme.Document", ""), "Acme Document");
  EXPECT_EQ(Text(RegRoot::ClassesRoot, "Acme.Document\\DefaultIcon", ""), dir + "a.txt,1");
  EXPECT_EQ(Text(RegRoot::ClassesRoot, "Acme.Document\\shell\\open\\command", ""),
            "\"" + dir + "a.txt\" \"%1\"");

  EXPECT_EQ(qov::testing::ReadFile(Host(dir + "Data\\copy of a.txt")), "alpha");
  EXPECT_EQ(qov::testing::ReadFile(Host("C:\\Moved\\day.log")), "seeded log");
  EXPECT_FALSE(std::filesystem::exists(Host("C:\\Seed\\day.log")));

  Prefix::Reset();
  ASSERT_EQ(MsiInstallProduct(package_, "REMOVE=ALL"), kErrorSuccess);
  EXPECT_EQ(QueryServiceConfig("AcmeSvc", service), kErrorServiceDoesNotExist);
  EXPECT_FALSE(AssemblyInstalled(kAssembly));
  ExpectBackTo(before, "after the removal", kept);
}

TEST_F(MsiRegistrationTest, FailureAfterTheLastOfThemRollsEachBackToWhatWasThere) {
  // A service of that name and an owner of the extension were there before.
  ServiceConfig theirs;
  theirs.name = "AcmeSvc";
  theirs.displayName = "Their Service";
  theirs.imagePath = "C:\\Theirs\\svc.exe";
  ASSERT_EQ(CreateService(theirs), kErrorSuccess);
  ASSERT_EQ(SetServiceState("AcmeSvc", kServiceStopped), kErrorSuccess);
  ASSERT_EQ(
      MachineRegistry().CreateKeyAndSetValue(RegRoot::LocalMachine, "Software\\Classes\\.acme", "",
                                             RegValue::String("Their.Document"), kKeyWow64_32Key),
      kErrorSuccess);
  const State before = Take();
  {
    // Registering the product comes after every action above.
    ScopedFaults faults(
        "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Installer=access_denied");
    EXPECT_EQ(MsiInstallProduct(package_, Install()), kErrorInstallFailure);
  }
  ExpectBackTo(before, "after a failed install");
  ServiceConfig service;
  ASSERT_EQ(QueryServiceConfig("AcmeSvc", service), kErrorSuccess);
  EXPECT_EQ(service.displayName, "Their Service");
  EXPECT_TRUE(std::filesystem::exists(Host("C:\\Seed\\day.log")));
}

TEST_F(MsiRegistrationTest, FailedRemovalPutsEachBack) {
  ASSERT_EQ(MsiInstallProduct(package_, Install()), kErrorSuccess);
  const State installed = Take();
  {
    // The cached package goes last, after every action above.
    ScopedFaults faults("C:\\Windows\\Installer=access_denied");
    EXPECT_EQ(MsiInstallProduct(package_, "REMOVE=ALL"), kErrorInstallFailure);
  }
  ExpectBackTo(installed, "after a failed removal");
  EXPECT_EQ(MsiQueryProductState(kProductCode), kInstallStateDefault);
}

// Run as its own process by the next test: installs and is killed half-way.
TEST(MsiServiceChild, InstallUntilKilled) {
  if (!std::getenv("QOV_MSI_KILL_CHILD")) GTEST_SKIP() << "runs only as the kill test's child";
  Recorder recorder;
  recorder.onActionData = [](int count) {
    if (count == 4) std::raise(SIGKILL);
  };
  recorder.Install();
  MsiInstallProduct("C:\\Source\\product.msi", "ALLUSERS=1 A00000001=TRUE");
  FAIL() << "the install was not killed";
}

TEST_F(MsiServiceTest, KilledInstallIsRolledBackByTheNextCall) {
  const auto result = qov::testing::RunProgram(
      "/proc/self/exe", {"--gtest_filter=MsiServiceChild.InstallUntilKilled"},
      {{"QOV_MSI_KILL_CHILD", "1"}, {"QOV_PREFIX", prefix_.Root().string()}});
  ASSERT_EQ(result.exitCode, -1) << result.output;
  Prefix::Reset();
  EXPECT_FALSE(Snapshot() == before_) << "the child was killed before it changed anything";
  // Any call finds the in-progress mark first.
  EXPECT_EQ(MsiInstallProduct(package_, "REMOVE=ALL"), kErrorUnknownProduct);
  ExpectMachineAsBefore();
  EXPECT_EQ(MsiInstallProduct(package_, "ALLUSERS=1"), kErrorSuccess);
}

// A product of 40 files, each in a folder and a component of its own below a folder that only the
// install makes, as a setup lays out its file groups: the install plans them together.
constexpr int kFolderFiles = 40;
std::string WriteFolderPerFileProduct(int count = kFolderFiles) {
  std::map<std::string, std::string> files;
  for (int i = 0; i < count; ++i) files["f" + std::to_string(100 + i)] = std::to_string(i);
  return WriteProduct(files, {}, [&](MsiDatabase& db) {
    db.Put("Directory", {"NewDir", "INSTALLDIR", "New"});
    int sequence = 0;
    for (const auto& [key, content] : files) {
      db.Put("Directory", {"D" + key, "NewDir", key});
      db.Put("Component", {"C" + key, "{00000000-0000-0000-0000-000000000" + key.substr(1) + "}",
                           "D" + key, "0", "", key});
      db.Put("FeatureComponents", {"Complete", "C" + key});
      db.Put("File", {key, "C" + key, key + ".bin", std::to_string(content.size()), "", "", "0",
                      std::to_string(++sequence)});
    }
  });
}

std::size_t FilesBelow(const std::filesystem::path& folder) {
  std::error_code ec;
  std::size_t count = 0;
  for (std::filesystem::recursive_directory_iterator it(folder, ec), end; !ec && it != end;
       it.increment(ec)) {
    count += it->is_regular_file() ? 1 : 0;
  }
  return count;
}

// Run as its own process by the next test: installs the product of a folder per file and is
// killed half-way through the files planned together. The files may be written on other threads
// than the one that announces them: announced is not yet written.
TEST(MsiServiceChild, InstallFolderPerFileUntilKilled) {
  if (!std::getenv("QOV_MSI_KILL_GROUP_CHILD")) GTEST_SKIP() << "runs only as a kill test's child";
  static Recorder recorder;
  recorder.onActionData = [](int) {
    // The 26th file announced: the 25 before it are on their way, or written.
    if (!recorder.messages.back().second.starts_with("File: f125.bin")) return;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (FilesBelow(Host(kInstallDir + std::string("New"))) < kFolderFiles / 2 &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::raise(SIGKILL);
  };
  recorder.Install();
  MsiInstallProduct("C:\\Source\\product.msi", "ALLUSERS=1 A00000001=TRUE");
  FAIL() << "the install was not killed";
}

// The entries of the files planned together are written before the first of them is made: a run
// killed or cancelled among them leaves entries for files and folders not made yet, and is rolled
// back to the machine as it was all the same.
TEST_F(MsiServiceTest, RunStoppedAmongFilesPlannedTogetherIsRolledBack) {
  const std::string package = WriteFolderPerFileProduct();
  const auto before = Snapshot();
  const auto expectAsBefore = [&](const char* how) {
    const auto after = Snapshot();
    EXPECT_TRUE(after == before) << how << ": " << qov::testing::DescribeDifference(before, after);
  };
  const auto result = qov::testing::RunProgram(
      "/proc/self/exe", {"--gtest_filter=MsiServiceChild.InstallFolderPerFileUntilKilled"},
      {{"QOV_MSI_KILL_GROUP_CHILD", "1"}, {"QOV_PREFIX", prefix_.Root().string()}});
  ASSERT_EQ(result.exitCode, -1) << result.output;
  Prefix::Reset();
  const std::size_t made = FilesBelow(Host(kInstallDir + std::string("New")));
  EXPECT_GE(made, static_cast<std::size_t>(kFolderFiles / 2));
  EXPECT_LT(made, static_cast<std::size_t>(kFolderFiles));
  {
    // Killed among the planned files: the entries of those not made yet are there.
    const auto script = RollbackScript::OpenExisting(detail::RollbackScriptPath());
    ASSERT_NE(script, nullptr);
    EXPECT_GE(script->EntryCount(), 2u * kFolderFiles) << "one entry per folder and per file";
  }
  EXPECT_TRUE(RecoverInterruptedInstallation());
  expectAsBefore("killed");

  // Cancelled at the file in the middle: the run's own rollback.
  recorder_.Install();
  ASSERT_EQ(MsiInstallProduct(package, "ALLUSERS=1 A00000001=TRUE"), kErrorSuccess);
  int middle = 0, files = 0;
  for (const std::string& text : recorder_.Of(kInstallMessageActionData)) {
    ++middle;
    if (text.starts_with("File: ") && ++files == kFolderFiles / 2) break;
  }
  ASSERT_EQ(files, kFolderFiles / 2);
  ASSERT_EQ(MsiInstallProduct(package, "REMOVE=ALL"), kErrorSuccess);
  expectAsBefore("removed");
  Recorder cancelling;
  cancelling.cancelAtActionData = middle;
  cancelling.Install();
  EXPECT_EQ(MsiInstallProduct(package, "ALLUSERS=1 A00000001=TRUE"), kErrorInstallUserExit);
  expectAsBefore("cancelled");
}

// A folder the files need that cannot be made (a file stands in its place) is asked about once,
// and once retried it is made, and so are the folders and files inside it: the folder all the
// files go in, found in the way as the files begin, and a folder of one file far down the list,
// put in the way as the first files are made (150 files: planned and made in several groups).
TEST_F(MsiServiceTest, FolderTheFilesNeedIsAskedAboutOnceAndMadeWhenRetried) {
  constexpr int kFiles = 150;
  const std::string package = WriteFolderPerFileProduct(kFiles);
  const auto before = Snapshot();
  static std::filesystem::path blocker;
  static std::string blockWhen;  // put in the way at the first message holding this
  static bool blocked;
  static std::vector<std::string> errors;
  struct Local {
    static int Handle(void*, std::uint32_t type, const char* message) {
      const std::uint32_t kind = type & 0xFF000000u;
      if (!blocked && std::string_view(message).find(blockWhen) != std::string_view::npos) {
        blocked = true;
        std::ofstream(blocker) << "in the way";
      }
      if (kind != kInstallMessageError) return kIdOk;
      errors.emplace_back(message);
      std::filesystem::remove(blocker);
      return kIdRetry;
    }
  };
  const auto newFolder = Host(kInstallDir + std::string("New"));
  const std::pair<std::filesystem::path, std::string> kCases[] = {
      {newFolder, ": InstallFiles. Copying new files"},
      {newFolder / "f220", "File: f101.bin,"},
  };
  for (const auto& [path, when] : kCases) {
    SCOPED_TRACE(path.string());
    blocker = path;
    blockWhen = when;
    blocked = false;
    errors.clear();
    MsiSetExternalUI(Local::Handle, 0xFFFFFFFFu, nullptr);
    ASSERT_EQ(MsiInstallProduct(package, "ALLUSERS=1 A00000001=TRUE"), kErrorSuccess);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(errors.front().starts_with("Error 1303. ")) << errors.front();
    for (int i = 0; i < kFiles; ++i) {
      const std::string key = "f" + std::to_string(100 + i);
      EXPECT_EQ(qov::testing::ReadFile(newFolder / key / (key + ".bin")), std::to_string(i)) << key;
    }
    ASSERT_EQ(MsiInstallProduct(package, "REMOVE=ALL"), kErrorSuccess);
    const auto after = Snapshot();
    EXPECT_TRUE(after == before) << qov::testing::DescribeDifference(before, after);
  }
}

// Run as its own process by the next test: removes a product of many files and is killed once
// the first group of them has moved aside, while the next group is gathered.
TEST(MsiServiceChild, RemoveUntilKilled) {
  if (!std::getenv("QOV_MSI_KILL_REMOVAL_CHILD"))
    GTEST_SKIP() << "runs only as a kill test's child";
  Recorder recorder;
  recorder.onActionData = [](int) {
    static const std::filesystem::path copies = detail::RollbackScriptPath() + ".files";
    std::error_code ec;
    if (std::distance(std::filesystem::recursive_directory_iterator(copies, ec),
                      std::filesystem::recursive_directory_iterator()) > 256) {
      std::raise(SIGKILL);
    }
  };
  recorder.Install();
  MsiInstallProduct("C:\\Source\\product.msi", "REMOVE=ALL");
  FAIL() << "the removal was not killed";
}

TEST_F(MsiServiceTest, KilledRemovalIsRolledBackByTheNextCall) {
  std::map<std::string, std::string> files;
  for (int i = 0; i < 400; ++i) files["f" + std::to_string(i) + ".txt"] = std::to_string(i);
  const std::string package = WriteProduct(files);
  const auto before = Snapshot();
  ASSERT_EQ(MsiInstallProduct(package, "ALLUSERS=1 A00000001=TRUE"), kErrorSuccess);
  const auto installed = Snapshot();
  const auto result = qov::testing::RunProgram(
      "/proc/self/exe", {"--gtest_filter=MsiServiceChild.RemoveUntilKilled"},
      {{"QOV_MSI_KILL_REMOVAL_CHILD", "1"}, {"QOV_PREFIX", prefix_.Root().string()}});
  ASSERT_EQ(result.exitCode, -1) << result.output;
  Prefix::Reset();
  EXPECT_FALSE(std::filesystem::exists(Host(std::string(kInstallDir) + "f0.txt")))
      << "the child was killed before its first files moved";
  EXPECT_TRUE(RecoverInterruptedInstallation());
  const auto after = Snapshot();
  EXPECT_TRUE(after == installed) << qov::testing::DescribeDifference(installed, after);
  EXPECT_EQ(MsiInstallProduct(package, "REMOVE=ALL"), kErrorSuccess);
  const auto removed = Snapshot();
  EXPECT_TRUE(removed == before) << qov::testing::DescribeDifference(before, removed);
}

}  // namespace
}  // namespace qov::platform::msi
