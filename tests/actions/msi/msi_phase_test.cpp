#include "actions/msi/msi_phase.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "actions/msi/msi_handoff.h"
#include "engine/script/engine_globals.h"
#include "engine/script/install_queries.h"
#include "engine/script/mscriptexec.h"
#include "engine/script/runtime_services.h"
#include "engine/script/script_globals.h"
#include "engine/vars/VariableManager.h"
#include "platform/files/path_mapper.h"
#include "platform/msi/msi_cabinet.h"
#include "platform/msi/msi_database.h"
#include "platform/msi/msi_schema.h"
#include "platform/msi/msi_service.h"
#include "platform/prefix/prefix.h"
#include "platform/restart/restart.h"
#include "tests/support/machine_snapshot.h"
#include "tests/support/temp_prefix.h"

namespace qov::actions {
namespace {

namespace fs = std::filesystem;
namespace msi = platform::msi;
using msi::MsiDatabase;

constexpr const char* kProduct = "{6F1C2A3B-0000-4000-8000-0000000000B1}";
constexpr const char* kPackage = "C:\\Setup\\support\\setup.msi";

fs::path Host(const std::string& windowsPath) {
  fs::path host;
  platform::ToHostPath(windowsPath, host);
  return host;
}

class ScopedFaults {
 public:
  explicit ScopedFaults(const std::string& rules) { setenv("QOV_FAULTS", rules.c_str(), 1); }
  ~ScopedFaults() { unsetenv("QOV_FAULTS"); }
};

class MsiPhaseTest : public ::testing::Test {
 protected:
  MsiPhaseTest() {
    platform::Prefix::Current().EnsureLayout();
    engine::GlobalVariableManager->Clear();
    engine::SilentMode = true;
    engine::ProductCode = kProduct;
    engine::RevisionCode = "{6F1C2A3B-0000-4000-8000-0000000000B2}";
    engine::TargetPlatform = "Win32";
    engine::DataFolder = "C:\\Setup\\data\\";
    engine::SetScriptVariable("ALLUSERS", "TRUE", "test");
    engine::SetScriptVariable("SILENT", "TRUE", "test");
    WritePackage();
    before_ = qov::testing::TakeMachineSnapshot(prefix_.Root());
  }
  ~MsiPhaseTest() override {
    engine::GlobalVariableManager->Clear();
    engine::SilentMode = false;
    engine::ProductCode.clear();
    engine::RevisionCode.clear();
    engine::TargetPlatform.clear();
    engine::DataFolder.clear();
  }

  // A product of one file in the target folder, switched on by A00000001 and P00000001_1.
  void WritePackage() {
    fs::create_directories(Host("C:\\Setup\\support"));
    fs::create_directories(Host("C:\\Setup\\data"));
    MsiDatabase db;
    ASSERT_EQ(MsiDatabase::Open(Host(kPackage), MsiDatabase::Mode::Create, db),
              platform::kErrorSuccess);
    db.Transaction([&] {
      db.SetSummary(msi::kPidTemplate, "Intel;1033");
      db.SetSummary(msi::kPidRevisionNumber, engine::RevisionCode);
      db.SetProperty("ProductCode", kProduct);
      db.SetProperty("ProductName", "Phase Demo");
      db.Put("Directory", {"TARGETDIR", "", "SourceDir"});
      db.Put("Directory", {"P00000001_1", "TARGETDIR", "."});
      db.Put("Feature", {"Complete", "", "", "", "1", "1", "TARGETDIR", "0"});
      db.Put("Component", {"C1", "{6F1C2A3B-0000-4000-8000-0000000000C1}", "P00000001_1", "0",
                           "A00000001=\"TRUE\"", "F1"});
      db.Put("FeatureComponents", {"Complete", "C1"});
      db.Put("File", {"F1", "C1", "app.txt", "11", "", "", "0", "1"});
      db.Put("Media", {"1", "1", "", "setup.zip", "", ""});
    });
    msi::CabinetWriter cabinet;
    cabinet.Create(Host("C:\\Setup\\data\\setup.zip"));
    cabinet.Add("F1", "application");
    cabinet.Close();
  }

  int Run(bool install, std::string& errorText) {
    engine::QueuePackageProperty("A00000001", "TRUE");
    engine::QueuePackageProperty("P00000001_1", "C:\\App");
    return RunMsiPhase(false, kPackage, "", engine::SaveVariables(), "", "", kProduct, install,
                       false, errorText, "C:\\App");
  }

  qov::testing::ScopedPrefix prefix_;
  qov::testing::MachineSnapshot before_;
};

TEST_F(MsiPhaseTest, InstallThenRemovalGiveCompleteAndLeaveNoHandOffFile) {
  std::string error;
  ASSERT_EQ(Run(true, error), 1) << error;
  EXPECT_EQ(qov::testing::ReadFile(Host("C:\\App\\app.txt")), "application");
  EXPECT_EQ(msi::MsiQueryProductState(kProduct), msi::kInstallStateDefault);
  EXPECT_EQ(engine::GetScriptVariable("TAVO_thFinished"), "TRUE");
  EXPECT_FALSE(fs::exists(Host(HandOffPath(MsiPhaseState()))));
  EXPECT_TRUE(PackageCodeMatches(kProduct, engine::RevisionCode));
  EXPECT_FALSE(PackageCodeMatches(kProduct, "{00000000-0000-0000-0000-000000000000}"));

  ASSERT_EQ(Run(false, error), 1) << error;
  EXPECT_FALSE(fs::exists(Host("C:\\App\\app.txt")));
  EXPECT_EQ(msi::MsiQueryProductState(kProduct), msi::kInstallStateUnknown);
}

TEST_F(MsiPhaseTest, InstallerErrorGivesMinusOneWithItsText) {
  ScopedFaults faults("C:\\App\\app.txt=access_denied");
  std::string error;
  EXPECT_EQ(Run(true, error), -1);
  EXPECT_EQ(error, "Fatal error during installation");
  EXPECT_FALSE(fs::exists(Host("C:\\App")));
}

TEST_F(MsiPhaseTest, FileInUseGivesTheRestartStatus) {
  fs::create_directories(Host("C:\\App"));
  qov::testing::WriteFile(Host("C:\\App\\app.txt"), "running");
  ScopedFaults faults("C:\\App\\app.txt=in_use");
  std::string error;
  EXPECT_EQ(Run(true, error), 2);
  EXPECT_FALSE(platform::PendingRenames().empty());
}

TEST_F(MsiPhaseTest, CancelDuringTheInstallerRollsBackAndGivesZero) {
  // The user cancels once the installer has made the target folder; the slow file lands the
  // cancel while the installer still copies.
  ScopedFaults faults("C:\\App=slow:500");
  std::thread cancel([] {
    for (int i = 0; i < 2000 && !fs::exists(Host("C:\\App")); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    engine::SetScriptVariable("TAVO_thCancelled", "TRUE", "test");
  });
  std::string error;
  const int status = Run(true, error);
  cancel.join();
  EXPECT_EQ(status, 0);
  EXPECT_EQ(msi::MsiQueryProductState(kProduct), msi::kInstallStateUnknown);
  EXPECT_FALSE(fs::exists(Host("C:\\App\\app.txt")));
}

TEST(MsiPhaseResult, ACancelCountsOnlyWhenTheInstallerFailed) {
  EXPECT_EQ(MsiPhaseResult(false, false, false), 1);
  EXPECT_EQ(MsiPhaseResult(false, false, true), 2);
  EXPECT_EQ(MsiPhaseResult(false, true, false), -1);
  EXPECT_EQ(MsiPhaseResult(true, true, false), 0);
  EXPECT_EQ(MsiPhaseResult(true, false, false), 1);  // too late to stop the installer
}

class PackageEditTest : public ::testing::Test {
 protected:
  PackageEditTest() {
    fs::create_directories(Host("C:\\Pkg"));
    MsiDatabase db;
    MsiDatabase::Open(Host("C:\\Pkg\\p.msi"), MsiDatabase::Mode::Create, db);
    db.SetSummary(msi::kPidTemplate, "Intel;1033,1046");
    db.SetProperty("Existing", "old");
    db.Put("Component", {"Plain", "{X}", "TARGETDIR", "0", "", ""});
    db.Put("Component", {"Marked", "{Y}", "TARGETDIR", "512", "", ""});
    db.Put("Shortcut", {"S1", "P0000000A_1", "Demo~1|Demo", "C", "", "", "d", "", "", "", "", ""});
  }
  MsiDatabase Open() {
    MsiDatabase db;
    MsiDatabase::Open(Host("C:\\Pkg\\p.msi"), MsiDatabase::Mode::ReadOnly, db);
    return db;
  }
  qov::testing::ScopedPrefix prefix_;
};

TEST_F(PackageEditTest, QueuedPropertiesAreAddedOrSetAndTheQueueEmptied) {
  engine::QueuePackageProperty("Existing", "it's new");
  engine::QueuePackageProperty("Added", "line one\r\nline two");
  WritePackageProperties("C:\\Pkg\\p.msi");
  EXPECT_TRUE(engine::QueuedPackagePropertyNames.empty());
  MsiDatabase db = Open();
  EXPECT_EQ(db.Property("Existing"), "it's new");
  EXPECT_EQ(db.Property("Added"), "line one\r\nline two");
}

TEST_F(PackageEditTest, PlatformMakesUnmarkedComponents64Bit) {
  SetPackagePlatform("C:\\Pkg\\p.msi", "x64");
  MsiDatabase db = Open();
  EXPECT_EQ(db.Summary(msi::kPidTemplate), "x64;1033,1046");
  EXPECT_EQ(db.RowsWhere("Component", "Component", "Plain").at(0).at(3), "256");
  EXPECT_EQ(db.RowsWhere("Component", "Component", "Marked").at(0).at(3), "0");
}

// A phase's edits in one commit: a patch's phase leaves the property queue for the patch road,
// and each edit is saved.
TEST_F(PackageEditTest, APhaseMakesAllThreeEditsAndAPatchLeavesTheQueue) {
  for (const bool isPatch : {true, false}) {
    SCOPED_TRACE(isPatch ? "patch" : "package");
    engine::QueuePackageProperty("Added", "value");
    bool stepped = false;
    PreparePackageForPhase("C:\\Pkg\\p.msi", isPatch, "x64", [&] { stepped = true; });
    EXPECT_TRUE(stepped);
    EXPECT_EQ(engine::QueuedPackagePropertyNames.empty(), !isPatch);
    MsiDatabase db = Open();
    EXPECT_EQ(db.Property("Added").has_value(), !isPatch);
    EXPECT_EQ(db.Summary(msi::kPidTemplate), "x64;1033,1046");
    EXPECT_EQ(db.RowsWhere("Component", "Component", "Plain").at(0).at(3), "256");
    EXPECT_EQ(db.Summary(msi::kPidWordCount), "8");
  }
}

TEST_F(PackageEditTest, TranslatedShortcutTextsAreStoredAsTheyAre) {
  UpdatePackageShortcuts("C:\\Pkg\\p.msi",
                         {"P0000000A_1", "D'mo~1|D'mo App", "l'aide", "incomplete"});
  SetPackageWordCount("C:\\Pkg\\p.msi");
  MsiDatabase db = Open();
  const auto row = db.Rows("Shortcut").at(0);
  EXPECT_EQ(row[2], "D'mo~1|D'mo App");
  EXPECT_EQ(row[6], "l'aide");
  EXPECT_EQ(db.Summary(msi::kPidWordCount), "8");
}

}  // namespace
}  // namespace qov::actions
