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

  qov::testing::TempDir copy_;
  const fs::path away_ = prefix_.Root().string() + ".away";
};

TEST_F(MovedPrefix, ACopyRecoversRepairsAndRemovesInItselfAlone) {
  Warm();
  const qov::testing::MachineSnapshot before = Machine();
  for (const auto& [road, product] :
       {std::pair{Road::Package, kDemo}, std::pair{Road::Own, kOwn}}) {
    const RunResult run = RunForResult(BuildProduct(road, product));
    ASSERT_EQ(run.exitCode, 0) << run.output;
  }
  ASSERT_TRUE(qov::testing::KillSetupWhenStalled(BuildProduct(Road::Package, kKilled),
                                                 "C:\\Program Files\\Killed\\app.txt=slow:60000"))
      << "the install never stalled at its file";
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
  qov::testing::MachineSnapshot copied =
      qov::testing::TakeWholeMachineSnapshot(copy_.Path(), {"result.txt"});
  EXPECT_EQ(before, copied) << qov::testing::DescribeDifference(before, copied);

  const qov::testing::MachineSnapshot kept =
      qov::testing::TakeWholeMachineSnapshot(away_, {"result.txt"});
  EXPECT_EQ(original, kept) << qov::testing::DescribeDifference(original, kept);
}

}  // namespace
}  // namespace qov::engine::life
