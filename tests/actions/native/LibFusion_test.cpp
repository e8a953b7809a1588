// The .NET Framework's folders as the registry of the machine names them, and the assembly cache
// that answers only when a Framework is there.

#include "actions/native/LibFusion.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/assembly/assembly_cache.h"
#include "platform/prefix/prefix.h"
#include "platform/registry/registry.h"
#include "tests/actions/native/native_fixture.h"

namespace qov::actions {
namespace {

using testing::WriteFile;

constexpr const char* kFrameworkKey = "SOFTWARE\\Microsoft\\.NETFramework";
constexpr const char* kRoot = "C:\\Windows\\Microsoft.NET\\Framework\\";

class Framework : public NativeFixture {
 protected:
  // The machine's Frameworks: exactly these policy versions ("v2.0", ...), in both views.
  Framework() { Install({}); }
  ~Framework() override { ClearFrameworkFolders(); }

  void Install(const std::vector<std::string>& versions) {
    platform::Registry& registry = platform::MachineRegistry();
    for (const std::uint32_t view : {platform::kKeyWow64_64Key, platform::kKeyWow64_32Key}) {
      registry.DeleteTree(platform::RegRoot::LocalMachine, std::string(kFrameworkKey) + "\\Policy",
                          view);
      ASSERT_EQ(
          registry.CreateKeyAndSetValue(platform::RegRoot::LocalMachine, kFrameworkKey,
                                        "InstallRoot", platform::RegValue::String(kRoot), view),
          platform::kErrorSuccess);
      for (const std::string& version : versions) {
        ASSERT_EQ(registry.CreateKey(platform::RegRoot::LocalMachine,
                                     std::string(kFrameworkKey) + "\\Policy\\" + version, view),
                  platform::kErrorSuccess);
      }
    }
    ClearFrameworkFolders();
  }
};

TEST_F(Framework, EachKindFindsItsVersionAndTheNewestTheFirstFromTheTop) {
  struct Case {
    const char* why;
    std::vector<std::string> versions;
    std::string kind0, kind1, kind2, kind3;  // the folder below the root, "" for none
  };
  const Case cases[] = {
      {"only 2.0: the newest is 2.0, 4.0 is not there",
       {"v2.0"},
       "",
       "v2.0.50727",
       "",
       "v2.0.50727"},
      {"all three: the newest is 4.0",
       {"v1.1", "v2.0", "v4.0"},
       "v1.1.4322",
       "v2.0.50727",
       "v4.0.30319",
       "v4.0.30319"},
      {"only 1.1", {"v1.1"}, "v1.1.4322", "", "", "v1.1.4322"},
      {"none", {}, "", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    Install(c.versions);
    const std::string expected[] = {c.kind0, c.kind1, c.kind2, c.kind3};
    for (int kind = kFramework11; kind <= kFrameworkNewest; ++kind) {
      const std::string& folder = expected[kind];
      EXPECT_EQ(GetFrameworkFolder(kind), folder.empty() ? "" : kRoot + folder + "\\") << kind;
    }
  }
}

TEST_F(Framework, AnEmptyAnswerIsAskedAgainAFoundFolderIsKept) {
  EXPECT_EQ(GetFrameworkFolder(kFramework40), "");
  Install({"v4.0"});
  EXPECT_EQ(GetFrameworkFolder(kFramework40), std::string(kRoot) + "v4.0.30319\\");
  // Removed later: the program goes on with what it found.
  platform::MachineRegistry().DeleteTree(platform::RegRoot::LocalMachine,
                                         std::string(kFrameworkKey) + "\\Policy",
                                         platform::kKeyWow64_32Key);
  platform::MachineRegistry().DeleteTree(platform::RegRoot::LocalMachine,
                                         std::string(kFrameworkKey) + "\\Policy",
                                         platform::kKeyWow64_64Key);
  EXPECT_EQ(GetFrameworkFolder(kFramework40), std::string(kRoot) + "v4.0.30319\\");
}

TEST_F(Framework, TheCacheAnswersOnlyWithAFramework) {
  const std::string name = "Shop.Core, Version=1.0.0.0, Culture=neutral, PublicKeyToken=00aa";
  WriteFile(Host("C:\\Data\\Shop.Core.dll"), "assembly");
  for (const bool framework : {false, true}) {
    SCOPED_TRACE(framework ? "with a Framework" : "without one");
    Install(framework ? std::vector<std::string>{"v2.0"} : std::vector<std::string>{});
    const TAssemblyCacheInfo cache;
    EXPECT_EQ(cache.Available(), framework);
    EXPECT_EQ(cache.InstallAssembly("C:\\Data\\Shop.Core.dll", name, "{PRODUCT}", false),
              framework);
    EXPECT_EQ(platform::AssemblyInstalled(name), framework);
    EXPECT_EQ(cache.UninstallAssembly(name, "{PRODUCT}", false), framework);
    EXPECT_FALSE(platform::AssemblyInstalled(name));
  }
}

}  // namespace
}  // namespace qov::actions
