// Two own-road products in one prefix, with time between a killed step of one and that product's
// next run: X's removal or upgrade killed, then Y installed, then X's next run. Y's run clears
// what X's killed step left before it changes anything, and X's put-back brings back X's own part
// (its PATH element, its key in the INI file both write) into what is there by then; everything Y
// wrote stays. A killed step of a product removed since is not put back at all. Removing both then
// leaves the prefix as before.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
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

// What X's killed step was: its removal, or its upgrade, which X's entry (as an earlier build
// had it, not knowing the upgrade's journal) then removed.
enum class Killed { Removal, Upgrade, UpgradeThenRemoved };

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
    // While it takes X's earlier revision away, the values last.
    {"UpgradeKilledThenXRemoved", Killed::UpgradeThenRemoved, "HKCU\\Software\\X=slow:60000"},
};

// X and Y in one prefix, and what their runs leave.
class PutBackScenario : public LifeScenario {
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
  // The journal X's killed step left in the cache folder of the revision it ran.
  fs::path Journal(const Product& runs) const {
    return Cache(runs) / (kX.code + ".native.journal");
  }
  // X removed by its entry, with what the upgrade's run left in its cache folder back after it,
  // as a removal that does not know that journal leaves it.
  void RemoveKeepingTheUpgradesCache() {
    const fs::path kept = Drive("kept-upgrade-cache");
    fs::copy(Cache(kX2), kept, fs::copy_options::recursive);
    Remove(kX);
    fs::copy(kept, Cache(kX2), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    fs::remove_all(kept);
  }
};

class ProductPutBack : public PutBackScenario, public ::testing::WithParamInterface<PutBackRow> {};

TEST_P(ProductPutBack, AKilledStepOfOneThenTheOthersInstallThenTheFirstsNextRun) {
  const PutBackRow& row = GetParam();
  Warm();
  const MachineSnapshot before = Machine();
  Install(BuildProduct(Road::Own, kX), kX);
  if (HasFatalFailure()) return;

  const Product& runs = row.killed == Killed::Removal ? kX : kX2;
  if (row.killed != Killed::Removal) {
    ASSERT_TRUE(
        qov::testing::KillSetupWhenStalled(BuildProduct(Road::Own, kX2), runs.Expand(row.faults)))
        << "the upgrade never stalled";
  } else {
    const auto [program, args] = EntryCommand(EntryValue("UninstallString", kX).value_or(""));
    ASSERT_TRUE(qov::testing::KillSetupWhenStalled(program, runs.Expand(row.faults), args))
        << "the removal never stalled";
    ASSERT_EQ(Elements(kX.folder), 0) << Path();
  }

  if (row.killed == Killed::UpgradeThenRemoved) {
    RemoveKeepingTheUpgradesCache();
    ASSERT_TRUE(fs::exists(Journal(runs)));
  }

  Install(BuildProduct(Road::Own, kY), kY);
  if (HasFatalFailure()) return;
  ASSERT_EQ(Elements(kY.folder), 1) << Path();
  // Y's run cleared X's killed step: X as it was before it, or, removed since, absent.
  EXPECT_FALSE(fs::exists(Journal(runs)));
  const int xElements = row.killed == Killed::UpgradeThenRemoved ? 0 : 1;
  EXPECT_EQ(Elements(kX.folder), xElements) << Path();
  EXPECT_EQ(Ini().find("X=1") != std::string::npos, xElements == 1) << Ini();

  // X's next run: the killed step again.
  if (row.killed != Killed::Removal) {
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

  if (row.killed != Killed::Removal) Remove(kX2);
  Remove(kY);
  Warm();
  ExpectUnchanged(before);
}

INSTANTIATE_TEST_SUITE_P(OwnRoad, ProductPutBack, ::testing::ValuesIn(kPutBackRows),
                         [](const ::testing::TestParamInfo<PutBackRow>& info) {
                           return std::string(info.param.name);
                         });

// X's install killed at its first change, before it wrote anything: what it left (its run lock)
// goes with the next run of another product, and no folder of X's was made.
TEST_F(PutBackScenario, AnInstallKilledBeforeItsFirstChangeLeavesNothingOnceAnotherRan) {
  Warm();
  const MachineSnapshot before = Machine();
  ASSERT_TRUE(qov::testing::KillSetupWhenStalled(BuildProduct(Road::Own, kX),
                                                 "HKCU\\Software\\X=slow:60000"))
      << "the install never stalled";
  ASSERT_FALSE(fs::exists(Journal(kX))) << "killed after its first change";
  EXPECT_TRUE(fs::exists(prefix_.Root() / ("native-run." + kX.code + ".lock")));

  Install(BuildProduct(Road::Own, kY), kY);
  if (HasFatalFailure()) return;
  EXPECT_FALSE(fs::exists(prefix_.Root() / ("native-run." + kX.code + ".lock")));
  EXPECT_FALSE(fs::exists(Cache(kX)));
  Remove(kY);
  Warm();
  ExpectUnchanged(before);
}

// A value X wrote, or a variable X replaced whole, taken back by X's killed removal; another
// program writes it meanwhile; the next run of any setup puts back the rest of X, and what the
// other program wrote stays.
struct RewrittenRow {
  const char* name;
  std::string statement;  // X's, which writes the value
  std::string key;        // under HKLM
  std::string valueName;
  std::optional<std::string> before;  // before X; none: not there
};

void PrintTo(const RewrittenRow& row, std::ostream* out) { *out << row.name; }

constexpr const char* kEnvironmentKey =
    "SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";

const RewrittenRow kRewrittenRows[] = {
    {"AValueXWrote",
     Statement("Write Registry",
               {"0", "2", "Software\\SharedVendor", "Owner", "X", "TRUE", "FALSE"}),
     "Software\\SharedVendor", "Owner", std::nullopt},
    {"AVariableXReplacedWhole",
     Statement("Set Environment", {"SHAREDHOME", "C:\\X", "0", "2", "TRUE", "TRUE"}),
     kEnvironmentKey, "SHAREDHOME", "C:\\Before"},
};

class ValueRewrittenMeanwhile : public PutBackScenario,
                                public ::testing::WithParamInterface<RewrittenRow> {
 protected:
  const RewrittenRow& Row() const { return GetParam(); }
  // The view the value is in: the own engine's writes under Software land in the 32-bit one.
  std::uint32_t View() const {
    return Row().key.starts_with("Software") ? platform::kKeyWow64_32Key
                                             : platform::kKeyWow64_64Key;
  }
  std::optional<std::string> Value() const {
    return platform::MachineRegistry().QueryText(RegRoot::LocalMachine, Row().key, Row().valueName,
                                                 View());
  }
  // As another program does it.
  void Write(const std::optional<std::string>& text) {
    platform::Registry& registry = platform::MachineRegistry();
    if (text) {
      ASSERT_EQ(registry.CreateKeyAndSetValue(RegRoot::LocalMachine, Row().key, Row().valueName,
                                              platform::RegValue::String(*text), View()),
                platform::kErrorSuccess);
    } else {
      ASSERT_EQ(registry.DeleteValue(RegRoot::LocalMachine, Row().key, Row().valueName, View()),
                platform::kErrorSuccess);
    }
  }
};

TEST_P(ValueRewrittenMeanwhile, StaysAsTheOtherWroteItWhenXsKilledRemovalIsPutBack) {
  Warm();
  if (Row().before) Write(Row().before);
  if (HasFatalFailure()) return;
  const MachineSnapshot before = Machine();
  Product x = kX;
  x.more.push_back(Row().statement);
  Install(BuildProduct(Road::Own, x), x);
  if (HasFatalFailure()) return;
  ASSERT_NE(Value(), Row().before);

  const auto [program, args] = EntryCommand(EntryValue("UninstallString", kX).value_or(""));
  ASSERT_TRUE(qov::testing::KillSetupWhenStalled(program, "HKCU\\Software\\X=slow:60000", args))
      << "the removal never stalled";
  ASSERT_EQ(Value(), Row().before) << "the removal took the value back before it was killed";
  Write("Other");
  if (HasFatalFailure()) return;

  // Any setup's run: X is whole again, but for the value the other program wrote.
  Warm();
  EXPECT_FALSE(fs::exists(Journal(kX)));
  EXPECT_EQ(Elements(kX.folder), 1) << Path();
  EXPECT_NE(Ini().find("X=1"), std::string::npos) << Ini();
  EXPECT_EQ(Value(), "Other");

  // The other program takes its change back; X's removal then leaves the prefix as before.
  Write(Row().before);
  if (HasFatalFailure()) return;
  Remove(x);
  Warm();
  ExpectUnchanged(before);
}

INSTANTIATE_TEST_SUITE_P(OwnRoad, ValueRewrittenMeanwhile, ::testing::ValuesIn(kRewrittenRows),
                         [](const ::testing::TestParamInfo<RewrittenRow>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace qov::engine::life
