// A machine is a folder that can be moved: a prefix copied (cp -a) with products of both roads
// installed and a killed install pending, its original out of reach, recovers, repairs and removes
// everything in the copy alone, and the original is never touched.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/assembly/assembly_cache.h"
#include "platform/process/launcher.h"
#include "platform/tasks/task_folder.h"
#include "tests/engine/script/scenarios/product_life.h"

namespace qov::engine::life {
namespace {

const Product kOwn = {"{1B2C3D4E-0000-4000-8000-000000000011}",
                      "{1B2C3D4E-0000-4000-8000-000000000012}", "Own Road Test",
                      "C:\\Program Files\\OwnDemo", "Software\\OwnDemo"};
const Product kKilled = {"{1B2C3D4E-0000-4000-8000-000000000021}",
                         "{1B2C3D4E-0000-4000-8000-000000000022}", "Killed Test",
                         "C:\\Program Files\\Killed", "Software\\Killed"};

class MovedPrefix : public LifeScenario {
 protected:
  ~MovedPrefix() override {
    std::error_code ignored;
    if (fs::exists(away_)) fs::rename(away_, prefix_.Root(), ignored);
    setenv("QOV_PREFIX", prefix_.Root().c_str(), 1);
    platform::Prefix::Reset();
  }

  // Copies the machine, puts the original out of reach of its paths (as if deleted, but kept to
  // be compared) and makes the copy the machine of this process and of the runs it starts.
  void MoveMachine() {
    ASSERT_EQ(
        std::system(
            ("cp -a '" + prefix_.Root().string() + "/.' '" + copy_.Path().string() + "'").c_str()),
        0);
    platform::Prefix::Reset();
    fs::rename(prefix_.Root(), away_);
    setenv("QOV_PREFIX", copy_.Path().c_str(), 1);
  }

  // A Windows path of drive C: of the copy.
  fs::path InCopy(const std::string& windows) const {
    std::string relative = windows.substr(3);
    for (char& c : relative) c = c == '\\' ? '/' : c;
    return copy_.Path() / "drive_c" / relative;
  }
  std::string CopyResult() const { return ReadFile(InCopy("C:\\result.txt")); }

  // The product's entry command in the copy, run there: its result.
  RunResult RunEntry(const Product& product, const std::string& value,
                     const std::vector<std::string>& more = {}) {
    const std::string command = EntryValue(value, product).value_or("");
    const std::size_t close = command.find('"', 1);
    const std::string program = command.starts_with('"') && close != std::string::npos
                                    ? command.substr(1, close - 1)
                                    : command;
    EXPECT_TRUE(program.starts_with("C:\\")) << command;
    std::vector<std::string> args = more;
    if (close != std::string::npos) {
      std::istringstream rest(command.substr(close + 1));
      for (std::string arg; rest >> arg;) args.push_back(arg);
    }
    fs::remove(InCopy("C:\\result.txt"));
    return RunSilent(InCopy(program), args);
  }

  // Installs the products, then kills kKilled's install at its file: an install left pending.
  void InstallAndLeaveOnePending(const std::vector<std::pair<Road, Product>>& products) {
    for (const auto& [road, product] : products) {
      const RunResult run = RunForResult(BuildProduct(road, product));
      ASSERT_EQ(run.exitCode, 0) << product.name << ": " << run.output;
    }
    ASSERT_TRUE(qov::testing::KillSetupWhenStalled(BuildProduct(Road::Package, kKilled),
                                                   "C:\\Program Files\\Killed\\app.txt=slow:60000"))
        << "the install never stalled at its file";
  }

  // The copy is as `before` the installs, the original as it was left (`original`).
  void ExpectCopyAndOriginal(const qov::testing::MachineSnapshot& before,
                             const qov::testing::MachineSnapshot& original) const {
    const qov::testing::MachineSnapshot copied =
        qov::testing::TakeWholeMachineSnapshot(copy_.Path(), {"result.txt"});
    EXPECT_EQ(before, copied) << qov::testing::DescribeDifference(before, copied);
    const qov::testing::MachineSnapshot kept =
        qov::testing::TakeWholeMachineSnapshot(away_, {"result.txt"});
    EXPECT_EQ(original, kept) << qov::testing::DescribeDifference(original, kept);
  }

  qov::testing::TempDir copy_;
  const fs::path away_ = prefix_.Root().string() + ".away";
};

TEST_F(MovedPrefix, ACopyRecoversRepairsAndRemovesInItselfAlone) {
  Warm();
  const qov::testing::MachineSnapshot before = Machine();
  ASSERT_NO_FATAL_FAILURE(InstallAndLeaveOnePending({{Road::Package, kDemo}, {Road::Own, kOwn}}));
  ASSERT_TRUE(fs::exists(Drive("Config.Msi/InProgress.rbs"))) << "no install is pending";
  const qov::testing::MachineSnapshot original = Machine();

  MoveMachine();
  // The next run takes back the killed install; the entries repair and remove their products.
  for (const Product& product : {kDemo, kOwn}) {
    SCOPED_TRACE(product.name);
    RunResult run = RunEntry(product, "ModifyPath");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(CopyResult(), "COMPLETE|\r\n");
    EXPECT_EQ(ReadFile(InCopy(product.folder + "\\app.txt")), "v1");
    run = RunEntry(product, "UninstallString");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(CopyResult(), "COMPLETE|\r\n");
  }
  RunSilent(BuildNext(qov::testing::ScriptWith({Statement("Set Variable", {"X", "1"})})));
  ExpectCopyAndOriginal(before, original);
}

// The files of the machine whose bytes name `text`, but unixODBC's ini files, which keep host paths
// of drivers because unixODBC loads a driver by its host path.
std::vector<std::string> FilesNaming(const fs::path& root, const std::string& text) {
  std::vector<std::string> found;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
    const std::string name = entry.path().filename().string();
    if (!entry.is_regular_file() || name == "odbcinst.ini" || name == "odbc.ini") continue;
    if (ReadFile(entry.path()).find(text) != std::string::npos) {
      found.push_back(entry.path().lexically_relative(root).string());
    }
  }
  return found;
}

const char* const kTaskName = "ObjectsSync";

// A service, an assembly of the global cache (common.dll), and on the own road a scheduled task and
// an IIS site with a virtual folder, each named after the product.
Product WithObjects(Road road, Product product) {
  const std::string tag = road == Road::Own ? "Own" : "Package";
  product.common = true;
  product.assembly =
      "Objects." + tag + ", Version=1.0.0.0, Culture=neutral, PublicKeyToken=00112233445566ff";
  product.more = {
      GroupStatement("Install Service",
                     {"app.txt", "$TARGETDIR$\\svc", "FALSE|", tag + "Svc", tag + " Service",
                      "Runs the product", "0", "FALSE", "", "", "1", "1", "", "", "-run"},
                     kGroup),
      GroupStatement("Install Assembly", {"common.dll", "TRUE", "$TARGETDIR$"}, kCommonGroup),
  };
  if (road == Road::Own) {
    product.more.insert(
        product.more.end(),
        {Statement("Schedule Task",
                   {kTaskName, "", "TRUE", "FALSE", "FALSE", "", "", "FALSE", "FALSE",
                    "$TARGETDIR$\\app.txt", "$TARGETDIR$", "/quiet", "", ""}),
         Statement("Create IIS Site", {"Shop", "3", "", "shop.example", "8080", "", "120", "TRUE",
                                       "TRUE", "FALSE", "FALSE", "TRUE", "FALSE", "10", "1"}),
         Statement("Create Virtual Folder",
                   {"docs", "$TARGETDIR$\\docs", "FALSE", "TRUE", "FALSE", "FALSE", "TRUE", "FALSE",
                    "2|ShopPool", "1|0", "TRUE", "index.htm", "", "TRUE", "FALSE", "FALSE",
                    ".log=text/plain", "3"})});
  }
  return product;
}

const Product kOwnObjects = WithObjects(
    Road::Own, {"{1B2C3D4E-0000-4000-8000-000000000031}", "{1B2C3D4E-0000-4000-8000-000000000032}",
                "Own Objects Test", "C:\\Program Files\\OwnObjects", "Software\\OwnObjects"});
const Product kPackageObjects =
    WithObjects(Road::Package, {"{1B2C3D4E-0000-4000-8000-000000000041}",
                                "{1B2C3D4E-0000-4000-8000-000000000042}", "Package Objects Test",
                                "C:\\Program Files\\PackageObjects", "Software\\PackageObjects"});

// IIS 7 as an administrator installs it: its version and its command-line tool.
void InstallIis7() {
  for (const std::uint32_t view : {platform::kKeyWow64_64Key, platform::kKeyWow64_32Key}) {
    for (const auto& [name, value] :
         {std::pair{"MajorVersion", 7u}, std::pair{"MinorVersion", 0u}}) {
      ASSERT_EQ(platform::MachineRegistry().CreateKeyAndSetValue(
                    platform::RegRoot::LocalMachine, "SOFTWARE\\Microsoft\\InetStp", name,
                    platform::RegValue::Dword(value), view),
                platform::kErrorSuccess);
    }
  }
  const fs::path inetsrv = platform::Prefix::Current().Root() / "drive_c/Windows/System32/inetsrv";
  fs::create_directories(inetsrv);
  ASSERT_EQ(platform::MapProgram("C:\\Windows\\System32\\inetsrv\\appcmd.exe",
                                 qov::testing::BuildFile("tools/appcmd/appcmd")),
            platform::kErrorSuccess);
}

TEST_F(MovedPrefix, TheProductsServicesTasksSitesAndAssembliesLiveInTheCopy) {
  platform::Prefix::Current().EnsureLayout();
  InstallIis7();
  fs::create_directories(Drive("Windows/Tasks"));  // as Windows has it
  Warm();
  const qov::testing::MachineSnapshot before = Machine();
  ASSERT_NO_FATAL_FAILURE(
      InstallAndLeaveOnePending({{Road::Own, kOwnObjects}, {Road::Package, kPackageObjects}}));
  EXPECT_EQ(FilesNaming(prefix_.Root(), prefix_.Root().filename().string()),
            std::vector<std::string>{})
      << "stores that name the machine's host folder";
  const qov::testing::MachineSnapshot original = Machine();

  MoveMachine();
  for (const Product& product : {kOwnObjects, kPackageObjects}) {
    SCOPED_TRACE(product.name);
    const RunResult run = RunEntry(product, "ModifyPath");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(CopyResult(), "COMPLETE|\r\n");
    platform::AssemblyIdentity assembly;
    ASSERT_TRUE(platform::ParseAssemblyDisplayName(product.assembly, assembly));
    EXPECT_EQ(ReadFile(InCopy(platform::AssemblyCachePath(assembly))), "common");
  }
  EXPECT_EQ(platform::MachineRegistry().QueryText(platform::RegRoot::LocalMachine,
                                                  "System\\CurrentControlSet\\Services\\OwnSvc",
                                                  "ImagePath", platform::kKeyWow64_64Key),
            "\"C:\\Program Files\\OwnObjects\\svc\\app.txt\" -run");
  EXPECT_EQ(ReadFile(InCopy("C:\\Program Files\\OwnObjects\\svc\\app.txt")), "v1");
  platform::JobFile task;
  ASSERT_EQ(platform::LoadTask(std::string(kTaskName) + ".job", task), platform::kErrorSuccess);
  EXPECT_EQ(task.applicationName, "C:\\Program Files\\OwnObjects\\app.txt");
  const std::string sites =
      ReadFile(InCopy("C:\\Windows\\System32\\inetsrv\\config\\applicationHost.config"));
  EXPECT_NE(sites.find("C:\\Program Files\\OwnObjects\\docs"), std::string::npos) << sites;

  for (const Product& product : {kOwnObjects, kPackageObjects}) {
    SCOPED_TRACE(product.name);
    EXPECT_EQ(RunEntry(product, "UninstallString").exitCode, 0);
    EXPECT_EQ(CopyResult(), "COMPLETE|\r\n");
  }
  RunSilent(BuildNext(qov::testing::ScriptWith({Statement("Delete Scheduled Task", {kTaskName})})));
  ExpectCopyAndOriginal(before, original);
}

}  // namespace
}  // namespace qov::engine::life
