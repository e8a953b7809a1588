#include "engine/script/runtime_paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <string>

#include "engine/messages/engine_messages.h"
#include "engine/script/engine_globals.h"
#include "engine/script/script_globals.h"
#include "engine/ui/scripted_ui.h"
#include "engine/vars/VariableManager.h"
#include "engine/vars/hash_table.h"
#include "platform/prefix/prefix.h"
#include "platform/registry/registry.h"
#include "tests/support/temp_prefix.h"

namespace qov::engine {
namespace {

class RuntimePaths : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetEngineGlobals();
    ResetScriptGlobals();
    ResetEngineMessages();
    GlobalVariableManager->Clear();
  }
  void TearDown() override {
    ResetEngineGlobals();
    ResetScriptGlobals();
    GlobalVariableManager->Clear();
  }
};

TEST_F(RuntimePaths, NormalizePathCollapsesDoubleBackslashesOnce) {
  GlobalVariableManager->SetVariable("TARGETDIR", "C:\\Program Files\\");
  const struct {
    const char* text;
    const char* normalized;
  } cases[] = {
      {"C:\\\\Program Files\\\\App", "C:\\Program Files\\App"},
      {"\\\\server\\share", "\\\\server\\share"},
      {"\\\\\\\\server", "\\\\\\server"},
      {"$TARGETDIR$\\App", "C:\\Program Files\\App"},  // expanded first
      {"C:\\\\\\App", "C:\\\\App"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(NormalizePath(c.text), c.normalized) << c.text;
}

TEST_F(RuntimePaths, FormatByteSizeTable) {
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  const struct {
    std::int64_t value;
    const char* text;
  } cases[] = {
      {0, "0 bytes"},
      {999, "999 bytes"},
      {1000, "1,000 bytes"},
      {1048575, "1,048,575 bytes"},
      {1048576, "1,024 KB"},
      {1073741823, "1,048,575 KB"},
      {1073741824, "1,024 MB"},
      {5368709120, "5,120 MB"},
      {-1, "-1 bytes"},
      {-2000000, "-2,000,000 bytes"},
      {kMax, "8,796,093,022,207 MB"},
      {kMin, "-9,223,372,036,854,775,808 bytes"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatByteSize(c.value), c.text) << c.value;
}

TEST_F(RuntimePaths, TakeVersionPartWalksTheParts) {
  std::string version = "5.1.2600";
  EXPECT_EQ(TakeVersionPart(version), 5);
  EXPECT_EQ(TakeVersionPart(version), 1);
  EXPECT_EQ(version, "2600");
  EXPECT_EQ(TakeVersionPart(version), 2600);
  EXPECT_EQ(version, "");
  EXPECT_EQ(TakeVersionPart(version), 0);

  std::string lastNotANumber = "1.beta";
  EXPECT_EQ(TakeVersionPart(lastNotANumber), 1);
  EXPECT_EQ(TakeVersionPart(lastNotANumber), 0);
  EXPECT_EQ(lastNotANumber, "");
}

TEST_F(RuntimePaths, TakeVersionPartRaisesOnANonNumericPart) {
  for (const char* text : {"5x.1", ".1", "+-1.0", "99999999999.1"}) {
    std::string version = text;
    const std::string part = version.substr(0, version.find('.'));
    try {
      TakeVersionPart(version);
      ADD_FAILURE() << text << " did not raise";
    } catch (const EConvertError& error) {
      EXPECT_EQ(std::string(error.what()), "'" + part + "' is not a valid integer value");
      EXPECT_EQ(version, text);  // nothing taken
    }
  }
}

TEST_F(RuntimePaths, ComponentSizesAndTheSpaceTexts) {
  ComponentSizes = THashedStringList{"Core", "1048576", "Docs", "2048", "Extra", "4096", "Last"};
  ComponentNames = {"Core", "Docs", "Extra", "Gone"};
  ComponentStates = {"TRUE", "-1", "FALSE", "TRUE"};
  ComponentDescriptions = {"The core", "Manuals"};
  DeletedComponents = {"gone"};
  ComponentSizes.Add("Gone");
  ComponentSizes.Add("999");

  EXPECT_EQ(GetComponentSize("core"), 1048576);
  EXPECT_EQ(GetComponentSize("Missing"), 0);
  // A size line may match too; the line after it is a name, no number.
  EXPECT_THROW(GetComponentSize("1048576"), EConvertError);
  EXPECT_EQ(GetComponentSizeText("Core"), "1,024 KB");
  EXPECT_EQ(GetComponentDescription("DOCS"), "Manuals");
  EXPECT_EQ(GetComponentDescription("Extra"), "");  // no description line
  EXPECT_EQ(GetComponentDescription("Missing"), "");

  // Core and Docs are selected; Gone is deleted; Extra is not selected.
  EXPECT_EQ(GetSelectedComponentsSize(), 1048576 + 2048);
  InstalledComponentsSize = 2048;
  EXPECT_EQ(GetSelectedComponentsSize(), 1048576);
  EXPECT_EQ(GetRequiredSpaceText(), "1,024 KB");
  // A feature of the installed copy taken off frees space: none is required, though the sum
  // says less than none.
  InstalledComponentsSize = 1048576 + 2048 + 50;
  EXPECT_EQ(GetSelectedComponentsSize(), -50);
  EXPECT_EQ(GetRequiredSpaceText(), "0 bytes");
  InstalledComponentsSize = 2048;

  // Without TARGETDIR there is no free space to measure.
  EXPECT_EQ(GetTargetFreeSpace(), -1);
  EXPECT_EQ(GetFreeSpaceText(), "-1 bytes");
  EXPECT_EQ(GetRemainingSpace(), -1 - 1048576);
  EXPECT_EQ(GetRemainingSpaceText(), "-1,048,577 bytes");
}

TEST_F(RuntimePaths, ComponentSizeOfTheLastLineIsZero) {
  ComponentSizes = THashedStringList{"A", "10", "Last"};
  EXPECT_EQ(GetComponentSize("Last"), 0);
}

TEST_F(RuntimePaths, TargetFreeSpaceMeasuresTheTargetDrive) {
  testing::ScopedPrefix prefix;
  GlobalVariableManager->SetVariable("TARGETDIR", "C:\\Program Files\\");
  EXPECT_GT(GetTargetFreeSpace(), 0);
}

TEST_F(RuntimePaths, FilesAndDialogNames) {
  testing::ScopedPrefix prefix;
  platform::Prefix::Current().EnsureLayout();
  const std::filesystem::path folder = prefix.Root() / "drive_c" / "Data";
  testing::WriteFile(folder / "setup.bin", std::string(1234, 'x'));
  EXPECT_TRUE(FileExistsAnsi("C:\\Data\\setup.bin"));
  EXPECT_TRUE(FileExistsAnsi("c:\\data\\SETUP.BIN"));
  EXPECT_FALSE(FileExistsAnsi("C:\\Data"));  // a folder is no file
  EXPECT_FALSE(FileExistsAnsi("C:\\Data\\none.bin"));
  EXPECT_EQ(GetFileSize64("C:\\Data\\setup.bin"), 1234);
  EXPECT_EQ(GetFileSize64("C:\\Data\\*.bin"), 1234);
  EXPECT_EQ(GetFileSize64("C:\\Data\\*.txt"), 0);

  SupportFolder = "C:\\Temp\\qov1\\";
  EXPECT_EQ(GetDialogFileName("Welcome"), "C:\\Temp\\qov1\\Welcome.dfm");
}

TEST_F(RuntimePaths, AskForSetupSourcesTakesTheFirstFolderHoldingTheMarker) {
  testing::ScopedPrefix prefix;
  platform::Prefix::Current().EnsureLayout();
  const std::filesystem::path drive = prefix.Root() / "drive_c";
  testing::WriteFile(drive / "Media" / "data" / "{MARK}", "");
  testing::WriteFile(drive / "Flat" / "{MARK}", "");
  std::filesystem::create_directories(drive / "Empty");
  const struct {
    const char* why;
    std::vector<std::optional<std::string>> answers;
    std::optional<std::string> found;
    std::size_t asked;
  } cases[] = {
      {"the marker beside the folder", {"C:\\Flat"}, "C:\\Flat\\", 1},
      {"the marker in its data folder", {"C:\\Media\\"}, "C:\\Media\\data\\", 1},
      {"asked again until a folder holds it", {"C:\\Empty", "C:\\Flat"}, "C:\\Flat\\", 2},
      {"the user cancels", {"C:\\Empty", std::nullopt}, std::nullopt, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    auto ui = std::make_shared<ScriptedUi>();
    ScopedUi scoped(ui);
    for (const auto& answer : c.answers) ui->AnswerBrowseForFolder(answer);
    EXPECT_EQ(AskForSetupSources("{MARK}", 0), c.found);
    const std::vector<UiCall> browsed = ui->CallsNamed("BrowseForFolder");
    ASSERT_EQ(browsed.size(), c.asked);
    EXPECT_EQ(browsed[0].Args[0],
              "Please locate your original setup sources to continue operation");
    // The taskbar shows the pause while the browser is open and its normal state afterwards.
    EXPECT_EQ(ui->CallsNamed("SetTaskbarProgress").size(), 2 * c.asked);
  }

  // A silent run asks nothing.
  auto ui = std::make_shared<ScriptedUi>();
  ScopedUi scoped(ui);
  ui->AnswerBrowseForFolder("C:\\Flat");
  SilentMode = true;
  EXPECT_EQ(AskForSetupSources("{MARK}", 0), std::nullopt);
  EXPECT_TRUE(ui->CallsNamed("BrowseForFolder").empty());
}

TEST_F(RuntimePaths, ImageEndOfAProgramWithNothingAppendedIsItsSize) {
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
  EXPECT_EQ(GetImageEnd(self.string()), std::filesystem::file_size(self));
  EXPECT_EQ(GetImageEnd("/nonexistent/program"), 0u);
}

class EngineCacheRoot : public RuntimePaths {
 protected:
  void SetUp() override {
    RuntimePaths::SetUp();
    platform::Prefix::Current().EnsureLayout();
    ProductCode = "{PRODUCT}";
    RevisionCode = "{REV-1}";
  }

  void SetCacheKey(platform::RegRoot root, const std::string& folder) {
    ASSERT_EQ(platform::MachineRegistry().CreateKeyAndSetValue(
                  root, std::string(kEngineCacheKey) + ProductCode, "",
                  platform::RegValue::String(folder)),
              platform::kErrorSuccess);
  }
  void MakeFolder(const std::string& relative) {
    std::filesystem::create_directories(prefix_.Root() / "drive_c" / relative);
  }
  std::string LocalAppData() const {
    return "C:\\Users\\" + platform::Prefix::Current().UserName() + "\\AppData\\Local\\";
  }

  testing::ScopedPrefix prefix_;
};

TEST_F(EngineCacheRoot, OverrideCacheIsTakenAsItStands) {
  GlobalVariableManager->SetVariable("OVERRIDECACHE", "D:\\Cache");
  EXPECT_EQ(GetEngineCacheRoot(false), "D:\\Cache");
}

TEST_F(EngineCacheRoot, RegisteredFolderOfThisRevisionGivesItsParent) {
  MakeFolder("Cache/{REV-1}");
  SetCacheKey(platform::RegRoot::LocalMachine, "C:\\Cache\\{REV-1}\\");
  EXPECT_EQ(GetEngineCacheRoot(false), "C:\\Cache\\");
}

TEST_F(EngineCacheRoot, MissingMachineFolderFallsBackToTheUsersKey) {
  MakeFolder("UserCache/{REV-1}");
  SetCacheKey(platform::RegRoot::LocalMachine, "C:\\Gone\\{REV-1}");
  SetCacheKey(platform::RegRoot::CurrentUser, "C:\\UserCache\\{REV-1}");
  EXPECT_EQ(GetEngineCacheRoot(false), "C:\\UserCache\\");
}

TEST_F(EngineCacheRoot, FolderOfAnotherRevisionGivesTheShellFolder) {
  MakeFolder("Cache/{rev-1}");
  SetCacheKey(platform::RegRoot::LocalMachine, "C:\\Cache\\{rev-1}");  // case counts
  EXPECT_EQ(GetEngineCacheRoot(false), LocalAppData());
  EXPECT_EQ(GetEngineCacheRoot(true), "C:\\ProgramData\\");
}

TEST_F(EngineCacheRoot, CommonCacheUnlessTheUserCacheHoldsTheComponentFile) {
  EXPECT_TRUE(UseCommonEngineCache("C:\\Temp\\qov1\\product.msi"));
  testing::WriteFile(prefix_.Root() / "drive_c" / "Users" / platform::Prefix::Current().UserName() /
                         "AppData" / "Local" / "{REV-1}" / "product.dat",
                     "");
  EXPECT_FALSE(UseCommonEngineCache("C:\\Temp\\qov1\\product.msi"));

  // In maintenance from the cache the installed folder's name counts.
  MediaMode = 3;
  InstalledCacheFolderName = "{REV-0}";
  EXPECT_TRUE(UseCommonEngineCache("C:\\Temp\\qov1\\product.msi"));
}

TEST_F(EngineCacheRoot, DefaultProgramRootForAnAdministrator) {
  EXPECT_TRUE(IsNtAdministrator());
  EXPECT_EQ(GetDefaultProgramRoot(), "C:\\Program Files (x86)\\");
}

}  // namespace
}  // namespace qov::engine
