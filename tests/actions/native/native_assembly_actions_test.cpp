// "Install Assembly" into the assembly cache and into a folder: the cached file in the cache's
// folder layout with the product as its reference, taken out again by a rollback after a later
// fault or by the uninstall, while another product's reference keeps it.

#include "actions/native/native_assembly_actions.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "actions/native/LibFusion.h"
#include "actions/native/native_engine.h"
#include "engine/script/mscriptexec.h"
#include "engine/script/script_globals.h"
#include "engine/vars/VariableManager.h"
#include "platform/assembly/assembly_cache.h"
#include "platform/prefix/prefix.h"
#include "platform/registry/registry.h"
#include "tests/actions/native/native_fixture.h"

namespace qov::actions {
namespace {

using testing::ReadFile;
using testing::WriteFile;

constexpr const char* kGroup = "0000A551";
constexpr const char* kName =
    "Shop.Core, Version=2.1.0.0, Culture=neutral, PublicKeyToken=B77A5C561934E089";
constexpr const char* kCached =
    "C:\\Windows\\assembly\\GAC_MSIL\\Shop.Core\\2.1.0.0__b77a5c561934e089\\Shop.Core.dll";
constexpr const char* kOtherProduct = "{99999999-0000-0000-0000-000000000000}";

class AssemblyActions : public NativeFixture {
 protected:
  AssemblyActions() {
    engine::DataFolder = "C:\\Data\\";
    engine::NativeFileTable = engine::THashedStringList(
        {kGroup, "NEWHEADER", "OFFLINE\\0000A551\\00000001\\Shop.Core.dll", kName});
    WriteFile(Host("C:\\Data\\OFFLINE\\0000A551\\00000001\\Shop.Core.dll"), "assembly");
    engine::GlobalVariableManager->SetValue("NATIVE_OVERWRITE", "ALWAYS");
    // A machine with the framework has the cache's root folders before any install.
    std::filesystem::create_directories(Host("C:\\Windows\\assembly\\GAC_MSIL"));
  }
  ~AssemblyActions() override {
    engine::NativeFileTable.Clear();
    engine::DataFolder.clear();
  }
  void ExpectBackTo(const testing::MachineSnapshot& before, const std::string& phase) {
    EXPECT_EQ(RunPhase(phase), 1);
    const testing::MachineSnapshot after = Snapshot();
    EXPECT_EQ(before, after) << testing::DescribeDifference(before, after);
  }
};

TEST_F(AssemblyActions, WithoutAFrameworkNothingGoesIntoTheCacheAndNothingIsRecorded) {
  for (const std::uint32_t view : {platform::kKeyWow64_64Key, platform::kKeyWow64_32Key}) {
    platform::MachineRegistry().DeleteTree(platform::RegRoot::LocalMachine,
                                           "SOFTWARE\\Microsoft\\.NETFramework", view);
  }
  ClearFrameworkFolders();
  const testing::MachineSnapshot before = Snapshot();
  EXPECT_EQ(RunAction("Install Assembly", {kGroup, "C:\\Program Files\\Shop", "TRUE"}), 1);
  ClearFrameworkFolders();
  EXPECT_FALSE(platform::AssemblyInstalled(kName));
  const testing::MachineSnapshot after = Snapshot();
  EXPECT_EQ(before, after) << testing::DescribeDifference(before, after);
  ExpectBackTo(before, "ROLLBACK");
}

// A removal that fails after it took the assembly (on a value recorded before it) puts the file
// and the product's reference back; the next removal takes both.
TEST_F(AssemblyActions, AFailedRemovalPutsTheAssemblyBack) {
  const testing::MachineSnapshot before = Snapshot();
  ASSERT_EQ(RunAction("Write Registry", {"FALSE", "1", "Software\\Shop", "V", "1", "STRING"}), 1);
  ASSERT_EQ(RunAction("Install Assembly", {kGroup, "C:\\Program Files\\Shop", "TRUE"}), 1);
  FlushNativeUndo();
  const testing::MachineSnapshot installed = Snapshot();

  engine::GlobalVariableManager->SetValue("NATIVE_ERROR", "ABORT");
  {
    const ScopedFaults faults("HKCU\\Software\\Shop=access_denied");
    // The value cannot be read, so it cannot be kept to be put back: the removal fails there.
    EXPECT_EQ(RunPhase("UNINSTALL"), -1);
  }
  EXPECT_EQ(ReadFile(Host(kCached)), "assembly");
  EXPECT_EQ(platform::AssemblyReferences(kName), (std::vector<std::string>{engine::ProductCode}));
  const testing::MachineSnapshot after = Snapshot();
  EXPECT_EQ(installed, after) << testing::DescribeDifference(installed, after);

  engine::GlobalVariableManager->SetValue("NATIVE_ERROR", "");
  engine::GlobalVariableManager->SetValue("TAVO_IsCancelled", "FALSE");
  ExpectBackTo(before, "UNINSTALL");
  EXPECT_FALSE(platform::AssemblyInstalled(kName));
}

TEST_F(AssemblyActions, IntoTheCacheThenRolledBackAfterAFault) {
  const testing::MachineSnapshot before = Snapshot();
  EXPECT_EQ(RunAction("Install Assembly", {kGroup, "C:\\Program Files\\Shop", "TRUE"}), 1);
  EXPECT_EQ(ReadFile(Host(kCached)), "assembly");
  EXPECT_EQ(platform::AssemblyReferences(kName), (std::vector<std::string>{engine::ProductCode}));
  EXPECT_FALSE(std::filesystem::exists(Host("C:\\Program Files\\Shop")));

  {
    const ScopedFaults faults("C:\\Locked=access_denied");
    EXPECT_EQ(RunAction("Install Files", {kGroup, "C:\\Locked", "FALSE", "FALSE", "FALSE", "TRUE",
                                          "FALSE", "FALSE", "FALSE", "FALSE"}),
              0);
  }
  ExpectBackTo(before, "ROLLBACK");
  EXPECT_TRUE(platform::AssemblyReferences(kName).empty());
}

TEST_F(AssemblyActions, UninstallKeepsAnAssemblyAnotherProductStillHolds) {
  WriteFile(Host("C:\\other.dll"), "assembly");
  ASSERT_EQ(platform::InstallAssembly("C:\\other.dll", kName, kOtherProduct, false),
            platform::kErrorSuccess);
  const testing::MachineSnapshot before = Snapshot();
  EXPECT_EQ(RunAction("Install Assembly", {kGroup, "", "TRUE"}), 1);
  FlushNativeUndo();
  ExpectBackTo(before, "UNINSTALL");
  EXPECT_EQ(platform::AssemblyReferences(kName), (std::vector<std::string>{kOtherProduct}));
}

TEST_F(AssemblyActions, IntoAFolderIsAPlainCopyUndoneByTheRollback) {
  const testing::MachineSnapshot before = Snapshot();
  EXPECT_EQ(RunAction("Install Assembly", {kGroup, "C:\\Program Files\\Shop", "FALSE"}), 1);
  EXPECT_EQ(ReadFile(Host("C:\\Program Files\\Shop\\Shop.Core.dll")), "assembly");
  EXPECT_FALSE(platform::AssemblyInstalled(kName));
  ExpectBackTo(before, "ROLLBACK");
}

TEST(AssemblyDisplayName, OnlyPlainStrongNamesBecomeCacheFolders) {
  struct Case {
    const char* text;
    bool accepted;
  } cases[] = {
      {kName, true},
      {"Shop, Version=1.0.0.0, Culture=de, PublicKeyToken=00aa, processorArchitecture=x86", true},
      {"Shop, Version=1.0.0.0, PublicKeyToken=null", false},          // not strong-named
      {"..\\..\\evil, Version=1.0.0.0, PublicKeyToken=00aa", false},  // leaves the cache
      {"Shop, Version=../1, PublicKeyToken=00aa", false},
      {"Shop, Version=1.0.0.0, PublicKeyToken=00aa, processorArchitecture=ARM", false},
      {"Shop, Version", false},
  };
  for (const Case& c : cases) {
    platform::AssemblyIdentity identity;
    EXPECT_EQ(platform::ParseAssemblyDisplayName(c.text, identity), c.accepted) << c.text;
  }
  platform::AssemblyIdentity identity;
  ASSERT_TRUE(platform::ParseAssemblyDisplayName(
      "Shop, Version=1.0.0.0, Culture=de, PublicKeyToken=00AA, processorArchitecture=x86",
      identity));
  EXPECT_EQ(platform::AssemblyCachePath(identity),
            "C:\\Windows\\assembly\\GAC_32\\Shop\\1.0.0.0_de_00aa\\Shop.dll");
}

}  // namespace
}  // namespace qov::actions
