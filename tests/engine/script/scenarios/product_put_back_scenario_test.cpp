// Two own-road products in one prefix, with time between a killed step of one and that product's
// next run: X's removal or upgrade killed, then Y installed, then X's next run. X's put-back
// brings back X's own part (its PATH element, its key in the INI file both write) into what is
// there by then, and everything Y wrote stays; removing both then leaves the prefix as before.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/engine/script/scenarios/product_life.h"

namespace qov::engine::life {
namespace {

using platform::RegRoot;
using qov::testing::MachineSnapshot;

constexpr const char* kSharedIni = "Windows/shared.ini";

// A product whose key in the shared INI file is its own.
Product WithOwnIniKey(Product product, const std::string& iniKey) {
  product.more = {
      Statement("Edit INI File", {"C:\\Windows", "shared.ini", "0", "Common", iniKey, "1"})};
  return product;
}

const Product kX = WithOwnIniKey(
    {"{1B2C3D4E-0000-4000-8000-0000000000D1}", "{1B2C3D4E-0000-4000-8000-0000000000D2}",
     "Put Back X", "C:\\Program Files\\X", "Software\\X"},
    "X");
// X's next revision.
const Product kX2 = [] {
  Product next = kX;
  next.revision = "{1B2C3D4E-0000-4000-8000-0000000000D3}";
  return next;
}();
const Product kY = WithOwnIniKey(
    {"{1B2C3D4E-0000-4000-8000-0000000000E1}", "{1B2C3D4E-0000-4000-8000-0000000000E2}",
     "Put Back Y", "C:\\Program Files\\Y", "Software\\Y"},
    "Y");

// What X's killed step was.
enum class Killed { Removal, Upgrade };

struct PutBackRow {
  const char* name;
  Killed killed;
  // The step stalls here, "{cache}" standing for the engine cache of the revision it runs.
  std::string faults;
};

void PrintTo(const PutBackRow& row, std::ostream* out) { *out << row.name; }

const PutBackRow kPutBackRows[] = {
    // The values are undone last: X's PATH element and INI key went before.
    {"RemovalKilledAfterItsShares", Killed::Removal, "HKCU\\Software\\X=slow:60000"},
    // In its tail, after it took the earlier revision's back and installed its own.
    {"UpgradeKilledInItsTail", Killed::Upgrade, "{cache}\\setup.res=slow:60000"},
};

class ProductPutBack : public LifeScenario, public ::testing::WithParamInterface<PutBackRow> {
 protected:
  void Install(const fs::path& setup, const Product& product) {
    const RunResult run = RunForResult(setup);
    ASSERT_EQ(run.exitCode, 0) << run.output;
    ASSERT_EQ(Result(), "COMPLETE|\r\n");
    ASSERT_TRUE(EntryValue("UninstallString", product).has_value());
  }
  void Remove(const Product& product) {
    const RunResult run = Uninstall("", product);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(Result(), "COMPLETE|\r\n");
    EXPECT_FALSE(EntryValue("UninstallString", product).has_value());
  }
  static std::string Path() {
    return platform::MachineRegistry()
        .QueryText(RegRoot::LocalMachine,
                   "SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment", "Path",
                   platform::kKeyWow64_64Key)
        .value_or("");
  }
  // How often the PATH holds the element.
  static int Elements(const std::string& element) {
    const std::string path = ";" + Path() + ";";
    int count = 0;
    for (std::size_t at = 0; (at = path.find(";" + element + ";", at)) != std::string::npos; ++at) {
      ++count;
    }
    return count;
  }
  std::string Ini() const { return ReadFile(Drive(kSharedIni)); }
};

TEST_P(ProductPutBack, AKilledStepOfOneThenTheOthersInstallThenTheFirstsNextRun) {
  const PutBackRow& row = GetParam();
  Warm();
  const MachineSnapshot before = Machine();
  Install(BuildProduct(Road::Own, kX), kX);
  if (HasFatalFailure()) return;

  const Product& runs = row.killed == Killed::Upgrade ? kX2 : kX;
  if (row.killed == Killed::Upgrade) {
    ASSERT_TRUE(
        qov::testing::KillSetupWhenStalled(BuildProduct(Road::Own, kX2), runs.Expand(row.faults)))
        << "the upgrade never stalled";
  } else {
    const auto [program, args] = EntryCommand(EntryValue("UninstallString", kX).value_or(""));
    ASSERT_TRUE(qov::testing::KillSetupWhenStalled(program, runs.Expand(row.faults), args))
        << "the removal never stalled";
    ASSERT_EQ(Elements(kX.folder), 0) << Path();
  }

  Install(BuildProduct(Road::Own, kY), kY);
  if (HasFatalFailure()) return;
  ASSERT_EQ(Elements(kY.folder), 1) << Path();

  // X's next run: the killed step again.
  if (row.killed == Killed::Upgrade) {
    Install(BuildProduct(Road::Own, kX2), kX2);
    if (HasFatalFailure()) return;
    EXPECT_EQ(Elements(kX.folder), 1) << Path();
    EXPECT_NE(Ini().find("X=1"), std::string::npos) << Ini();
  } else {
    Remove(kX);
    EXPECT_EQ(Elements(kX.folder), 0) << Path();
    EXPECT_EQ(Ini().find("X=1"), std::string::npos) << Ini();
  }
  // What Y wrote meanwhile is there as Y wrote it.
  EXPECT_EQ(Elements(kY.folder), 1) << Path();
  EXPECT_NE(Ini().find("Y=1"), std::string::npos) << Ini();

  if (row.killed == Killed::Upgrade) Remove(kX2);
  Remove(kY);
  Warm();
  ExpectUnchanged(before);
}

INSTANTIATE_TEST_SUITE_P(OwnRoad, ProductPutBack, ::testing::ValuesIn(kPutBackRows),
                         [](const ::testing::TestParamInfo<PutBackRow>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace qov::engine::life
