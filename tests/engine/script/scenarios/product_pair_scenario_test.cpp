// Two products in one prefix, on both roads: B installed, then each step of A's life as one row,
// with a fault or a kill at each step. The two share a counted file, a value and an INI key that
// each writes its own name into, a PATH element and a folder. After every row B is exactly as it
// was and A wholly installed or wholly absent as its exit code says; B's removal then leaves
// nothing of B that A does not still have, and A's removal leaves the prefix as before both.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/msi/msi_service.h"
#include "tests/engine/script/scenarios/product_life.h"

namespace qov::engine::life {
namespace {

using platform::RegRoot;
using qov::testing::MachineSnapshot;

constexpr const char* kSharedDlls = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\SharedDlls";
constexpr const char* kSharedFile = "C:\\Program Files\\Common Files\\Shared\\common.dll";
constexpr const char* kSharedBin = "C:\\Shared\\bin";
constexpr int kFailed = qov::testing::kRolledBackInstallExit;
constexpr int kAnotherRun = 1618 & 0xFF;

// What both products install: the group's file shared, the vendor's value and INI key holding
// the product's own name, a PATH element and the folder it names.
std::vector<std::string> Shares(const std::string& owner) {
  return {
      GroupStatement("Install Files",
                     {"common.dll", "FALSE|", "C:\\Program Files\\Common Files\\Shared", "FALSE",
                      "FALSE", "FALSE", "FALSE", "FALSE", "FALSE", "TRUE", "FALSE", "FALSE"},
                     kCommonGroup),
      Statement("Write Registry",
                {"0", "2", "Software\\SharedVendor", "Owner", owner, "TRUE", "FALSE"}),
      Statement("Edit INI File", {"C:\\Windows", "shared.ini", "0", "Common", "Owner", owner}),
      Statement("Set Environment",
                {"PATH", std::string(";") + kSharedBin, "0", "1", "TRUE", "TRUE"}),
      Statement("Create Folder", {kSharedBin}),
  };
}

// The product with what both share, its value and key holding `owner`.
Product Sharing(Product product, const std::string& owner) {
  product.more = Shares(owner);
  product.common = true;
  return product;
}

const Product kA = Sharing(kDemo, "ProdA");
// A's next revision.
const Product kA2 = [] {
  Product next = kA;
  next.revision = "{1B2C3D4E-0000-4000-8000-000000000003}";
  return next;
}();
const Product kB =
    Sharing({"{1B2C3D4E-0000-4000-8000-0000000000C1}", "{1B2C3D4E-0000-4000-8000-0000000000C2}",
             "Other Test", "C:\\Program Files\\Other", "Software\\Other"},
            "ProdB");

// What a row does to A.
enum class Step {
  Install,    // A's setup, run beside B
  Modify,     // A's entry's Modify command: a repair from its cache
  Repair,     // the same after A's file and the shared one were deleted
  SecondRun,  // A's setup run again while A is installed
  AtOnce,     // A's setup run while A's Modify command runs (stalled by `faults`)
  Upgrade,    // A's next revision
  Uninstall,  // A's entry's Uninstall command
};
// How the step ends: as it runs, with the fault rules, killed where they stall it, or failing at
// A's file, which cannot be deleted, linked or replaced (immutable) through the step and the run
// after it.
enum class How { Runs, Fault, Kill, Undeletable };

struct PairRow {
  const char* name;
  Step step;
  How how = How::Runs;
  // Fault rules; "{cache}" stands for the engine cache folder of the revision the step runs.
  std::string faults = {};
  bool ownRoadOnly = false;
};

void PrintTo(const PairRow& row, std::ostream* out) { *out << row.name; }

const std::string kEntry = std::string("HKLM\\") + kUninstallKey + kDemo.name;
const std::string kCount = std::string("HKLM\\") + kSharedDlls;

const PairRow kPairRows[] = {
    {"InstallBesideTheOther", Step::Install},
    // A's install taken back whole, after or while it counts its use of the shared file.
    {"InstallWithTheRecordNotWritten", Step::Install, How::Fault,
     "{cache}\\instance.dat=access_denied"},
    {"InstallWithTheSharedCountNotWritten", Step::Install, How::Fault, kCount + "=access_denied"},
    {"InstallKilledWhileItCountsTheSharedFile", Step::Install, How::Kill, kCount + "=slow:60000"},
    {"InstallKilledWhileItListsTheProduct", Step::Install, How::Kill, kEntry + "=slow:60000"},
    {"ModifyBesideTheOther", Step::Modify},
    {"ModifyPutsBackItsFileAndTheSharedOne", Step::Repair},
    {"ModifyWithTheEntryNotWritten", Step::Modify, How::Fault, kEntry + "=access_denied"},
    {"ModifyKilledWhileItRepairsTheSharedFile", Step::Modify, How::Kill,
     std::string(kSharedFile) + "=slow:60000"},
    {"ModifyKilledWhileItWritesTheSharedValue", Step::Modify, How::Kill,
     "HKLM\\Software\\SharedVendor=slow:60000"},
    {"SecondRunOfTheSetup", Step::SecondRun},
    {"SecondRunWhileTheModifyRuns", Step::AtOnce, How::Runs,
     "HKLM\\Software\\SharedVendor=slow:3000"},
    {"UpgradeBesideTheOther", Step::Upgrade},
    {"UpgradeWithTheRecordNotWritten", Step::Upgrade, How::Fault,
     "{cache}\\instance.dat=access_denied"},
    {"UpgradeWithTheCacheKeyNotWritten", Step::Upgrade, How::Fault,
     "HKLM\\Software\\Kelvorn\\Sorvanta\\Ident.Cache\\" + kDemo.code + "=access_denied"},
    {"UpgradeKilledWhileItCachesTheSetup", Step::Upgrade, How::Kill,
     "{cache}\\setup.res=slow:60000"},
    // No fault rule stages it: the file can be read and copied, but not linked.
    {"UpgradeFailingAtAFileThatCannotBeDeleted", Step::Upgrade, How::Undeletable},
    {"UninstallBesideTheOther", Step::Uninstall, How::Runs},
    {"UninstallOfAFileThatCannotBeDeleted", Step::Uninstall, How::Fault,
     "C:\\Program Files\\Demo\\app.txt=access_denied"},
    // A removal is one whole: stopped after it took back what A shares, or at a share it cannot
    // read or change, it puts all of it back; killed, the next run does (the own engine's: the
    // package road's removal is the installer's).
    {"UninstallStoppedAfterTheSharesWent", Step::Uninstall, How::Fault,
     "HKCU\\Software\\Demo=access_denied"},
    {"UninstallWithTheSharedCountDenied", Step::Uninstall, How::Fault, kCount + "=access_denied"},
    {"UninstallWithTheSharedValueInUse", Step::Uninstall, How::Fault,
     "HKLM\\Software\\SharedVendor=in_use"},
    {"UninstallKilledAfterTheSharesWent", Step::Uninstall, How::Kill,
     "HKCU\\Software\\Demo=slow:60000", true},
};

// The host file made immutable while the object lives: it can be read, but not deleted, renamed,
// linked or written.
class ImmutableFile {
 public:
  explicit ImmutableFile(fs::path file) : file_(std::move(file)) { set_ = Flag(true); }
  ~ImmutableFile() {
    if (set_) Flag(false);
  }
  ImmutableFile(const ImmutableFile&) = delete;
  ImmutableFile& operator=(const ImmutableFile&) = delete;
  // False where the file system or the user's rights do not allow it.
  bool IsSet() const { return set_; }

 private:
  bool Flag(bool on) const {
    const int fd = ::open(file_.c_str(), O_RDONLY | O_NONBLOCK);
    if (fd < 0) return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
      flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
      done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return done;
  }

  fs::path file_;
  bool set_ = false;
};

class ProductPair : public LifeScenario,
                    public ::testing::WithParamInterface<std::tuple<Road, PairRow>> {
 protected:
  Road TheRoad() const { return std::get<0>(GetParam()); }
  const PairRow& Row() const { return std::get<1>(GetParam()); }

  // Installed whole: run, listed, its file there.
  void Install(const fs::path& setup, const Product& product) {
    const RunResult run = RunForResult(setup);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(Result(), "COMPLETE|\r\n");
    EXPECT_TRUE(EntryValue("UninstallString", product).has_value());
    EXPECT_EQ(ReadFile(DriveHost(product.folder + "\\app.txt")), "v1");
  }
  void Remove(const Product& product) {
    const RunResult run = Uninstall("", product);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(Result(), "COMPLETE|\r\n");
  }

  // The machine after a run and a run after it; on the package road without the folders a failed
  // or killed run was started from, which stay in the product's source list. A repair adds to
  // A's logs and rewrites its cached lists, and the installer caches a package under a new name
  // at each install: those are compared by name, or by their number.
  MachineSnapshot Settled() {
    Warm();
    MachineSnapshot now = Machine();
    qov::testing::EraseAddedSourceFolders(now);
    const std::string cacheA = "ProgramData/" + kA.revision + "/";
    int packages = 0;
    std::map<std::string, std::string> files;
    for (auto& [key, value] : now.Files) {
      if (key.starts_with("Windows/Installer/") && key.ends_with(".msi")) {
        files["Windows/Installer/package " + std::to_string(++packages)] = "";
      } else if (key.starts_with(cacheA) &&
                 (key.ends_with(".log") || key.ends_with(".dat") || key.ends_with(".par"))) {
        files[key] = key.ends_with("instance.dat") ? value : "";
      } else {
        files[key] = value;
      }
    }
    now.Files = std::move(files);
    for (auto& [key, value] : now.Registry) {
      if (key.ends_with("\\:LocalPackage")) value.clear();
    }
    return now;
  }

  static std::optional<std::string> Text(RegRoot root, const std::string& key,
                                         const std::string& name, std::uint32_t view) {
    return platform::MachineRegistry().QueryText(root, key, name, view);
  }
  // Where the package road's vendor value lands depends on the view the installer picks.
  static std::optional<std::string> Owner() {
    for (const std::uint32_t view : {platform::kKeyWow64_32Key, platform::kKeyWow64_64Key}) {
      if (auto text = Text(RegRoot::LocalMachine, "Software\\SharedVendor", "Owner", view)) {
        return text;
      }
    }
    return std::nullopt;
  }
  static std::string Path() {
    return Text(RegRoot::LocalMachine,
                "SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment", "Path",
                platform::kKeyWow64_64Key)
        .value_or("");
  }

  // The entries of the snapshot that name B: its folder, key, entry, cache and installer record.
  static std::vector<std::string> OfB(const MachineSnapshot& snapshot) {
    const std::vector<std::string> marks = {
        "Program Files/Other",           "Software\\Other", kB.name, kB.code, kB.revision,
        platform::msi::PackGuid(kB.code)};
    std::vector<std::string> found;
    for (const auto* part : {&snapshot.Files, &snapshot.Registry}) {
      for (const auto& [key, value] : *part) {
        for (const std::string& mark : marks) {
          if (key.find(mark) != std::string::npos) {
            found.push_back(key);
            break;
          }
        }
      }
    }
    return found;
  }

  // What both share, with its count of users and the value and key of the one that wrote last.
  void ExpectShares(const char* owner, std::uint32_t users) {
    EXPECT_EQ(ReadFile(DriveHost(kSharedFile)), "common");
    EXPECT_EQ(qov::testing::SharedDllCount(kSharedFile), users);
    EXPECT_EQ(Owner(), owner);
    EXPECT_NE(ReadFile(Drive("Windows/shared.ini")).find(std::string("Owner=") + owner),
              std::string::npos)
        << ReadFile(Drive("Windows/shared.ini"));
    EXPECT_NE(Path().find(kSharedBin), std::string::npos) << Path();
    EXPECT_TRUE(fs::is_directory(DriveHost(kSharedBin)));
  }
};

TEST_P(ProductPair, EachStepOfOneLeavesTheOtherAsItWas) {
  const PairRow& row = Row();
  const Road road = TheRoad();
  if (row.ownRoadOnly && road == Road::Package) GTEST_SKIP() << "own road only";
  // The machine has its SharedDlls key, as Windows does.
  platform::MachineRegistry().CreateKey(RegRoot::LocalMachine, kSharedDlls,
                                        platform::kKeyWow64_32Key);
  Warm();
  const MachineSnapshot before = Machine();
  Install(BuildProduct(road, kB), kB);
  const MachineSnapshot bOnly = Settled();
  const fs::path setupA = BuildProduct(road, kA);
  const bool wasListed = row.step != Step::Install;
  std::optional<MachineSnapshot> both;
  if (wasListed) {
    Install(setupA, kA);
    both = Settled();
    ExpectShares("ProdA", 2);
  }

  const Product& runs = row.step == Step::Upgrade ? kA2 : kA;
  const std::string faults = runs.Expand(row.faults);
  const auto kill = [&](const fs::path& program, const std::vector<std::string>& args) {
    ASSERT_TRUE(qov::testing::KillSetupWhenStalled(program, faults, args))
        << "the run never stalled at " << faults;
    // A removal stalls after it took A's file: what A shares went before it.
    if (row.step == Step::Uninstall) {
      ASSERT_FALSE(fs::exists(Drive("Program Files/Demo/app.txt"))) << "the removal kept the file";
    }
  };

  std::optional<ImmutableFile> undeletable;
  if (row.how == How::Undeletable) {
    undeletable.emplace(Drive("Program Files/Demo/app.txt"));
    if (!undeletable->IsSet()) {
      GTEST_SKIP() << "the file system or the user's rights allow no immutable file here";
    }
  }

  RunResult run;
  switch (row.step) {
    case Step::Install:
    case Step::SecondRun:
    case Step::Upgrade: {
      const fs::path setup = row.step == Step::Upgrade ? BuildProduct(road, kA2) : setupA;
      if (row.how == How::Kill) {
        kill(setup, {});
      } else {
        run = RunForResult(setup, {}, faults);
      }
      break;
    }
    case Step::Repair:
      fs::remove(Drive("Program Files/Demo/app.txt"));
      fs::remove(DriveHost(kSharedFile));
      [[fallthrough]];
    case Step::Modify:
      if (row.how == How::Kill) {
        kill(DriveHost(EntryValue("ModifyPath").value_or("")), {});
      } else {
        run = Modify(row.faults);
      }
      break;
    case Step::AtOnce: {
      // The second starts once the first is in its changes, through which it holds the lock of
      // its road (the installer's is taken at each start too), held at the vendor value.
      const fs::path holding = road == Road::Own
                                   ? prefix_.Root() / ("native-run." + kA.code + ".lock")
                                   : Drive("Config.Msi/InProgress.rbs");
      const int first =
          qov::testing::StartSetupUntil(DriveHost(EntryValue("ModifyPath").value_or("")), faults,
                                        [&] { return fs::exists(holding); });
      ASSERT_GT(first, 0) << "the Modify never began its changes";
      // Refused; on the package road, a setup that meets the installer busy may also wait for it
      // and run after.
      const RunResult second = RunForResult(setupA);
      if (road == Road::Own || second.exitCode != 0) {
        EXPECT_EQ(second.exitCode, kAnotherRun) << second.output;
      }
      run.exitCode = qov::testing::WaitForSetup(first);
      break;
    }
    case Step::Uninstall:
      if (row.how == How::Kill) {
        const auto [program, args] = EntryCommand(EntryValue("UninstallString").value_or(""));
        kill(program, args);
      } else {
        run = Uninstall(row.faults);
      }
      break;
  }

  if (HasFatalFailure()) return;

  // A is as the exit code says: a step that ran did what it does, a failed one nothing; a killed
  // one is finished or taken back by the next run (Settled's).
  if (row.how != How::Kill) {
    EXPECT_EQ(run.exitCode, row.how == How::Runs ? 0 : kFailed) << run.output;
  }
  // Still undeletable at the next run, which finds nothing of the failed step to finish.
  const MachineSnapshot now = Settled();
  undeletable.reset();
  const bool listed = EntryValue("UninstallString").has_value();
  if (row.how == How::Runs) {
    EXPECT_EQ(listed, row.step != Step::Uninstall);
  } else if (row.how == How::Fault || row.how == How::Undeletable ||
             (row.step != Step::Install && row.step != Step::Uninstall)) {
    EXPECT_EQ(listed, wasListed);
  }
  // B is as it was, and what it shares holds what its users wrote.
  if (!listed) {
    EXPECT_EQ(bOnly, now) << qov::testing::DescribeDifference(bOnly, now);
  } else if (both && !EntryValue("ModifyPath").value_or("").starts_with(kA2.Cache())) {
    EXPECT_EQ(*both, now) << qov::testing::DescribeDifference(*both, now);
  } else {
    EXPECT_EQ(ReadFile(Drive("Program Files/Demo/app.txt")), "v1");
    for (const std::string& key : OfB(bOnly)) {
      const auto& part = bOnly.Files.count(key) ? now.Files : now.Registry;
      const auto& was = bOnly.Files.count(key) ? bOnly.Files : bOnly.Registry;
      EXPECT_TRUE(part.count(key) && part.at(key) == was.at(key)) << "B's changed: " << key;
    }
    EXPECT_EQ(OfB(now), OfB(bOnly));
  }
  ExpectShares(listed ? "ProdA" : "ProdB", listed ? 2 : 1);

  // B's removal takes what is B's alone; what A still has stays, as A wrote it.
  Remove(kB);
  const MachineSnapshot aOnly = Settled();
  EXPECT_EQ(OfB(aOnly), std::vector<std::string>{});
  if (listed) {
    ExpectShares("ProdA", 1);
    Remove(kA);
  }
  Warm();
  ExpectUnchanged(before);
}

std::string PairRowName(const ::testing::TestParamInfo<std::tuple<Road, PairRow>>& info) {
  const bool own = std::get<0>(info.param) == Road::Own;
  const PairRow& row = std::get<1>(info.param);
  return std::string(own ? "Own_" : "Package_") + row.name;
}

INSTANTIATE_TEST_SUITE_P(BothRoads, ProductPair,
                         ::testing::Combine(::testing::Values(Road::Own, Road::Package),
                                            ::testing::ValuesIn(kPairRows)),
                         PairRowName);

}  // namespace
}  // namespace qov::engine::life
