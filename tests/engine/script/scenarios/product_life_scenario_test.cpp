// A product's whole life on both roads, through setups built with the setup builder and run
// silent: installed, started again from its engine cache by its Uninstall entry's Modify and
// Uninstall commands, with a fault, a full disk or a kill at the steps after the install, the
// repair or the removal. After each step the product is wholly installed, listed and removable
// by its own entry, or wholly absent with the machine (ProgramData and the profiles included) as
// it was before.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/engine/script/scenarios/product_life.h"
#include "tests/support/small_disk.h"

namespace qov::engine::life {
namespace {

using platform::RegRoot;
using qov::testing::SmallDisk;
using qov::testing::WriteFile;

constexpr const char* kEntryKey =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Startup Test";
constexpr int kFailed = qov::testing::kRolledBackInstallExit;
constexpr int kRuntimeError = 11;
constexpr int kCancelled = 1602 & 0xFF;

// What a row does to the product.
enum class Kind {
  Modify,             // its entry's Modify command: a repair from the cache
  RepairMissingFile,  // the same after a file of the product was deleted
  RepairNoSources,    // a repair from the cache (REPAIR=TRUE) after a file and the setup's
                      // folder were deleted
  InstallFault,       // the install with a fault rule from the start
  InstallFullDisk,    // the install with ProgramData on a small file system of its own
  ModifyFault,        // the Modify command with a fault rule
  InstallKill,        // the install killed where `faults` stalls it
  ModifyKill,         // the Modify command killed where `faults` stalls it
  UninstallKill,      // the entry's removal killed while it clears the cache
  FailedRemoval,      // the entry's removal with an installed file that cannot be deleted, or
                      // with what `faults` denies (all before it put back)
  RemovalKill,        // the entry's removal killed in its replay, where `faults` stalls it
  RemovalKillPlaced,  // the same, with a file of the user's placed where the product's went
  MissingUndoLog,     // the entry's removal with the product's undo log deleted
  DamagedUndoLog,     // the same with each line of its data file a relative file name
  UnreadableRecord,   // the entry's removal with the cached product record unreadable
  NoProductName,      // a setup whose product lacks a code, revision or name (`faults` says which)
  UnusableLock,       // the install with a folder or a dangling link (`faults` says which) where
                      // its road's run lock lies
  AbortSet,           // the install with ABORT set TRUE by the script after its file and before
                      // "Apply Changes"
};

struct LifeRow {
  const char* name;
  Kind kind;
  // Fault rules; "{cache}" stands for the product's engine cache folder.
  std::string faults = {};
};

void PrintTo(const LifeRow& row, std::ostream* out) { *out << row.name; }

const LifeRow kRows[] = {
    {"ModifyRepairsFromTheCacheAndKeepsItWhole", Kind::Modify},
    {"ModifyPutsBackADeletedFile", Kind::RepairMissingFile},
    {"RepairWithoutItsSources", Kind::RepairNoSources},
    // Each step of the install's tail failed: the install is taken back whole.
    {"InstallWithTheProgramNotCached", Kind::InstallFault, "{cache}\\setup=access_denied"},
    {"InstallWithTheResourcesNotCached", Kind::InstallFault, "{cache}\\setup.res=access_denied"},
    {"InstallWithTheLibraryNotCached", Kind::InstallFault, "{cache}\\qov.lib=in_use"},
    {"InstallWithTheSelectionsNotCached", Kind::InstallFault, "{cache}\\setup.dat=access_denied"},
    {"InstallWithThePropertiesNotCached", Kind::InstallFault, "{cache}\\setup.par=access_denied"},
    {"InstallWithThePinsNotCached", Kind::InstallFault, "{cache}\\setup.lnk=in_use"},
    {"InstallWithTheRecordNotWritten", Kind::InstallFault, "{cache}\\instance.dat=access_denied"},
    {"InstallWithTheCacheFolderFull", Kind::InstallFault, "{cache}=disk_full:0"},
    {"InstallWithTheEntryNotWritten", Kind::InstallFault,
     std::string("HKLM\\") + kEntryKey + "=access_denied"},
    {"InstallWithTheCacheKeyNotWritten", Kind::InstallFault,
     "HKLM\\Software\\Kelvorn\\Sorvanta\\Ident.Cache\\" + kDemo.code + "=access_denied"},
    {"InstallOntoAFullDisk", Kind::InstallFullDisk},
    // The same steps of a repair: the product stays as it was, with a working entry.
    {"ModifyWithTheEntryNotWritten", Kind::ModifyFault,
     std::string("HKLM\\") + kEntryKey + "=access_denied"},
    {"ModifyWithTheCacheFolderFull", Kind::ModifyFault, "{cache}=disk_full:0"},
    // An install killed in its tail: after the next run the product is whole or absent.
    {"InstallKilledWhileItCachesTheSetup", Kind::InstallKill, "{cache}\\setup.res=slow:60000"},
    {"InstallKilledWhileItWritesTheRecord", Kind::InstallKill, "{cache}\\instance.dat=slow:60000"},
    {"InstallKilledWhileItListsTheProduct", Kind::InstallKill,
     std::string("HKLM\\") + kEntryKey + "=slow:60000"},
    // A repair killed anywhere leaves the product installed and removable.
    {"ModifyKilledWhileItRepairsTheFile", Kind::ModifyKill,
     "C:\\Program Files\\Demo\\app.txt=slow:60000"},
    {"ModifyKilledWhileItWritesTheRecord", Kind::ModifyKill, "{cache}\\instance.dat=slow:60000"},
    // Past the installer's registration, which writes a command of its own into the entry.
    {"ModifyKilledAfterTheInstallerRegistered", Kind::ModifyKill, "{cache}\\setup.lan=slow:60000"},
    {"UninstallKilledWhileItClearsTheCache", Kind::UninstallKill},
    {"UninstallOfAFileThatCannotBeDeleted", Kind::FailedRemoval},
    // A removal that meets an item it cannot read or delete leaves the product as it was.
    {"UninstallStoppedAtTheValueAfterTheFileWent", Kind::FailedRemoval,
     "HKCU\\Software\\Demo=access_denied"},
    {"UninstallWithItsKeyInUse", Kind::FailedRemoval, "HKCU\\Software\\Demo=in_use"},
    // The own engine's removal is one whole: killed or without its record, it leaves the product
    // as it was (the package road's rows are the installer's).
    {"UninstallKilledAfterTheFileWent", Kind::RemovalKill, "HKCU\\Software\\Demo=slow:60000"},
    {"UninstallKilledAndAFilePlacedWhereItsFileWas", Kind::RemovalKillPlaced,
     "HKCU\\Software\\Demo=slow:60000"},
    {"UninstallWithoutItsUndoLog", Kind::MissingUndoLog},
    {"UninstallWithADamagedUndoLog", Kind::DamagedUndoLog},
    {"UninstallWithAnUnreadableRecord", Kind::UnreadableRecord},
    {"SetupWithoutProductCode", Kind::NoProductName, "code"},
    {"SetupWithoutRevision", Kind::NoProductName, "revision"},
    {"SetupWithoutProductName", Kind::NoProductName, "name"},
    {"InstallWithAFolderForItsLock", Kind::UnusableLock, "folder"},
    {"InstallWithADanglingLinkForItsLock", Kind::UnusableLock, "link"},
    {"InstallCancelledByTheScript", Kind::AbortSet},
};

class ProductLife : public LifeScenario,
                    public ::testing::WithParamInterface<std::tuple<Road, LifeRow>> {
 protected:
  Road TheRoad() const { return std::get<0>(GetParam()); }
  const LifeRow& Row() const { return std::get<1>(GetParam()); }

  // The product, or one built from a script whose "[product]" block is `product`.
  fs::path BuildProduct(const std::string& product = "") {
    return LifeScenario::BuildProduct(TheRoad(), kDemo, product);
  }

  // Another vendor's data and another product's entry, which no step may touch.
  void PlaceNeighbours() {
    WriteFile(Drive("ProgramData/Other Vendor/settings.ini"), "[kept]\r\n");
    ASSERT_EQ(
        platform::MachineRegistry().CreateKeyAndSetValue(
            RegRoot::LocalMachine,
            "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Other Product", "DisplayName",
            platform::RegValue::String("Other Product"), platform::kKeyWow64_32Key),
        platform::kErrorSuccess);
  }

  // Installed whole: listed, its cache holds the setup, its file and value are there.
  RunResult Install(const fs::path& setup) {
    const RunResult run = RunForResult(setup);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(Result(), "COMPLETE|\r\n");
    EXPECT_EQ(ReadFile(Drive("Program Files/Demo/app.txt")), "v1");
    EXPECT_TRUE(EntryValue("UninstallString").has_value());
    return run;
  }
  // The entry removes the product whole: the machine is as `before`.
  void ExpectTheEntryRemovesAll(const qov::testing::MachineSnapshot& before) {
    const RunResult run = Uninstall();
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(Result(), "COMPLETE|\r\n");
    Warm();
    const qov::testing::MachineSnapshot after = Machine();
    EXPECT_EQ(before, after) << qov::testing::DescribeDifference(before, after);
  }
  void ExpectUnchanged(const qov::testing::MachineSnapshot& before) {
    const qov::testing::MachineSnapshot after = Machine();
    EXPECT_EQ(before, after) << qov::testing::DescribeDifference(before, after);
  }
  // The setup's files in the cache (its program, archive, library and record, or with `lists`
  // its selections and package properties), each as its size and a hash of its bytes; "missing"
  // for one that is not there.
  std::map<std::string, std::string> CachedSetup(bool lists = false) const {
    std::map<std::string, std::string> files;
    const std::vector<std::string> names =
        lists ? std::vector<std::string>{"setup.dat", "setup.par"}
              : std::vector<std::string>{"setup", "setup.res", "qov.lib", "instance.dat"};
    for (const std::string& name : names) {
      const fs::path file = Cache() / name;
      const std::string bytes = ReadFile(file);
      files[name] = fs::exists(file) ? std::to_string(bytes.size()) + ":" +
                                           std::to_string(std::hash<std::string>{}(bytes))
                                     : "missing";
    }
    return files;
  }
};

TEST_P(ProductLife, EveryStepLeavesTheProductWholeOrAbsent) {
  const LifeRow& row = Row();
  PlaceNeighbours();
  Warm();
  const qov::testing::MachineSnapshot before = Machine();

  switch (row.kind) {
    case Kind::Modify:
    case Kind::RepairMissingFile: {
      Install(BuildProduct());
      const std::map<std::string, std::string> cached = CachedSetup();
      if (row.kind == Kind::RepairMissingFile) fs::remove(Drive("Program Files/Demo/app.txt"));
      const RunResult run = Modify();
      EXPECT_EQ(run.exitCode, 0) << run.output;
      EXPECT_EQ(Result(), "COMPLETE|\r\n");
      EXPECT_EQ(ReadFile(Drive("Program Files/Demo/app.txt")), "v1");
      // The repair keeps the secret the install wrote, which its copy does not know.
      EXPECT_EQ(
          platform::MachineRegistry().QueryText(RegRoot::CurrentUser, "Software\\Demo", "Senha"),
          "S3NHA-1");
      EXPECT_EQ(
          platform::MachineRegistry().QueryText(RegRoot::CurrentUser, "Software\\Demo", "Zugang"),
          "K3NNWORT-1");
      EXPECT_EQ(ReadFile(Cache() / "setup").find("S3NHA-1"), std::string::npos);
      EXPECT_EQ(ReadFile(Cache() / "setup").find("K3NNWORT-1"), std::string::npos);
      // The program, its archive, library and record are the ones the install cached.
      EXPECT_EQ(CachedSetup(), cached);
      // Each repair keeps one package property list: it does not grow.
      const std::map<std::string, std::string> lists = CachedSetup(true);
      EXPECT_EQ(Modify().exitCode, 0);
      EXPECT_EQ(CachedSetup(true), lists);
      ExpectTheEntryRemovesAll(before);
      break;
    }
    case Kind::RepairNoSources: {
      const fs::path setup = BuildProduct();
      Install(setup);
      fs::remove_all(setup.parent_path());
      fs::remove(Drive("Program Files/Demo/app.txt"));
      const std::string program = EntryValue("ModifyPath").value_or("");
      ASSERT_TRUE(program.starts_with("C:\\")) << program;
      const RunResult run = RunForResult(DriveHost(program), {"REPAIR=TRUE"});
      EXPECT_EQ(run.exitCode, kFailed) << run.output;
      EXPECT_NE(run.output.find("the setup's sources were not found"), std::string::npos)
          << run.output;
      EXPECT_FALSE(fs::exists(Drive("Program Files/Demo/app.txt")));
      ExpectTheEntryRemovesAll(before);
      break;
    }
    case Kind::InstallFault: {
      const RunResult run = RunForResult(BuildProduct(), {}, kDemo.Expand(row.faults));
      EXPECT_EQ(run.exitCode, kFailed) << run.output;
      EXPECT_TRUE(Result().starts_with("ERROR|")) << Result();
      EXPECT_NE(run.output.find("exit code 1603"), std::string::npos) << run.output;
      ExpectUnchanged(before);
      break;
    }
    case Kind::InstallFullDisk: {
      // The setup program (megabytes) cannot be cached; the rest fits.
      const SmallDisk disk(Drive("ProgramData"), "512k");
      if (!disk.Mounted()) GTEST_SKIP() << "no file system can be mounted here";
      Warm();  // the skeleton's folders of ProgramData, on the new file system
      const qov::testing::MachineSnapshot empty = Machine();
      const RunResult run = RunForResult(BuildProduct());
      EXPECT_EQ(run.exitCode, kFailed) << run.output;
      EXPECT_TRUE(Result().starts_with("ERROR|")) << Result();
      ExpectUnchanged(empty);
      break;
    }
    case Kind::ModifyFault: {
      // The product was installed before the run and stays so, listed, its cache whole. (Not the
      // same bytes: the package road's repair rewrote the installer's own entry, and the own
      // engine's rollback puts the cached lists back with other file modes.)
      Install(BuildProduct());
      const std::map<std::string, std::string> cached = CachedSetup();
      const std::map<std::string, std::string> lists = CachedSetup(true);
      const RunResult run = Modify(row.faults);
      EXPECT_EQ(run.exitCode, kFailed) << run.output;
      EXPECT_TRUE(Result().starts_with("ERROR|")) << Result();
      EXPECT_EQ(CachedSetup(), cached);
      EXPECT_EQ(CachedSetup(true), lists) << "the selections and properties the run started from";
      EXPECT_EQ(ReadFile(Drive("Program Files/Demo/app.txt")), "v1");
      ExpectTheEntryRemovesAll(before);
      break;
    }
    case Kind::InstallKill: {
      ASSERT_TRUE(qov::testing::KillSetupWhenStalled(BuildProduct(), kDemo.Expand(row.faults)))
          << "the install never stalled at " << row.faults;
      Warm();
      if (EntryValue("UninstallString").has_value()) {
        EXPECT_EQ(ReadFile(Drive("Program Files/Demo/app.txt")), "v1");
        ExpectTheEntryRemovesAll(before);
      } else {
        ExpectUnchanged(before);
      }
      break;
    }
    case Kind::ModifyKill: {
      Install(BuildProduct());
      // The product code's entry, which the installer's registration rewrites on its road.
      const auto codeCommand = [] {
        return platform::MachineRegistry().QueryText(RegRoot::LocalMachine,
                                                     kUninstallKey + kDemo.code, "UninstallString",
                                                     platform::kKeyWow64_32Key);
      };
      const std::optional<std::string> command = codeCommand();
      const std::string program = EntryValue("ModifyPath").value_or("");
      ASSERT_TRUE(program.starts_with("C:\\")) << program;
      ASSERT_TRUE(qov::testing::KillSetupWhenStalled(DriveHost(program), kDemo.Expand(row.faults)))
          << "the Modify never stalled at " << row.faults;
      Warm();
      EXPECT_EQ(codeCommand(), command);
      EXPECT_EQ(ReadFile(Drive("Program Files/Demo/app.txt")), "v1");
      ExpectTheEntryRemovesAll(before);
      break;
    }
    case Kind::UninstallKill: {
      Install(BuildProduct());
      // Cleared last (the cache is cleared in name order): the removal stalls there.
      WriteFile(Cache() / "setup.zzz", "");
      const fs::path program = EntryCommand(EntryValue("UninstallString").value_or("")).first;
      ASSERT_FALSE(program.empty());
      ASSERT_TRUE(qov::testing::KillSetupWhenStalled(
          program, kDemo.Expand("{cache}\\setup.zzz=slow:60000"), {"REMOVE=TRUE", "MODIFY=FALSE"}))
          << "the removal never stalled at the cache";
      ASSERT_FALSE(fs::exists(Cache() / "setup.res")) << "the removal never cleared the cache";
      if (EntryValue("UninstallString").has_value()) {
        // Still listed: its entry works.
        const RunResult run = Uninstall();
        EXPECT_EQ(run.exitCode, 0) << run.output;
        EXPECT_EQ(Result(), "COMPLETE|\r\n");
      }
      // Otherwise gone: the next run of any setup finishes what the killed one began.
      Warm();
      ExpectUnchanged(before);
      break;
    }
    case Kind::FailedRemoval: {
      Install(BuildProduct());
      Warm();
      const qov::testing::MachineSnapshot installed = Machine();
      const RunResult run = Uninstall(
          row.faults.empty() ? "C:\\Program Files\\Demo\\app.txt=access_denied" : row.faults);
      EXPECT_EQ(run.exitCode, kFailed) << run.output;
      EXPECT_FALSE(Result().starts_with("COMPLETE|")) << Result();
      EXPECT_NE(run.output.find("exit code 1603: the removal did not finish"), std::string::npos)
          << run.output;
      EXPECT_EQ(ReadFile(Drive("Program Files/Demo/app.txt")), "v1");
      // The own engine takes back what it removed; the installer only adds the folders it
      // was started from to the product's source list.
      if (TheRoad() == Road::Own) {
        Warm();
        ExpectUnchanged(installed);
      }
      ExpectTheEntryRemovesAll(before);
      break;
    }
    case Kind::RemovalKill:
    case Kind::RemovalKillPlaced: {
      if (TheRoad() == Road::Package) GTEST_SKIP() << "own road only";
      Install(BuildProduct());
      Warm();
      qov::testing::MachineSnapshot installed = Machine();
      const std::string command = EntryValue("UninstallString").value_or("");
      const std::size_t close = command.find('"', 1);
      ASSERT_NE(close, std::string::npos) << command;
      ASSERT_TRUE(qov::testing::KillSetupWhenStalled(DriveHost(command.substr(1, close - 1)),
                                                     kDemo.Expand(row.faults),
                                                     {"REMOVE=TRUE", "MODIFY=FALSE"}))
          << "the removal never stalled at " << row.faults;
      ASSERT_FALSE(fs::exists(Drive("Program Files/Demo/app.txt"))) << "the removal kept the file";
      const std::string file = "Program Files/Demo/app.txt";
      if (row.kind == Kind::RemovalKillPlaced) WriteFile(Drive(file), "the user's");
      // The next run of any setup puts the product back as it was, but for a file the user
      // placed meanwhile, which stays.
      Warm();
      if (row.kind == Kind::RemovalKillPlaced) {
        const std::string placed = Machine().Files[file];
        EXPECT_TRUE(placed.ends_with(" the user's")) << placed;
        installed.Files[file] = placed;
      }
      ExpectUnchanged(installed);
      ExpectTheEntryRemovesAll(before);
      break;
    }
    case Kind::MissingUndoLog: {
      if (TheRoad() == Road::Package) GTEST_SKIP() << "own road only";
      Install(BuildProduct());
      const fs::path log = Cache() / (kDemo.code + ".native.data.log");
      const std::string bytes = ReadFile(log);
      ASSERT_TRUE(fs::remove(log));
      Warm();
      const qov::testing::MachineSnapshot broken = Machine();
      const RunResult run = Uninstall();
      EXPECT_EQ(run.exitCode, kFailed) << run.output;
      EXPECT_NE(run.output.find("undo log"), std::string::npos) << run.output;
      Warm();
      ExpectUnchanged(broken);
      WriteFile(log, bytes);
      ExpectTheEntryRemovesAll(before);
      break;
    }
    case Kind::DamagedUndoLog: {
      if (TheRoad() == Road::Package) GTEST_SKIP() << "own road only";
      Install(BuildProduct());
      const fs::path log = Cache() / (kDemo.code + ".native.data.log");
      const std::string bytes = ReadFile(log);
      const std::vector<std::string> lines = qov::testing::SplitCrLf(bytes);
      ASSERT_FALSE(lines.empty());
      // The format mark's line stays: its entries are what is damaged.
      std::string damaged = lines[0] + "\r\n";
      for (std::size_t n = 1; n < lines.size(); ++n) damaged += "precious.txt\r\n";
      WriteFile(log, damaged);
      // The removal starts in a folder of the user's, which holds a file of that name.
      const fs::path started = dir_.Path() / "started";
      WriteFile(started / "precious.txt", "the user's");
      Warm();
      const qov::testing::MachineSnapshot broken = Machine();
      const fs::path saved = fs::current_path();
      fs::current_path(started);
      const RunResult run = Uninstall();
      fs::current_path(saved);
      EXPECT_EQ(run.exitCode, kFailed) << run.output;
      EXPECT_NE(run.output.find("Damaged undo log"), std::string::npos) << run.output;
      EXPECT_EQ(ReadFile(started / "precious.txt"), "the user's");
      Warm();
      ExpectUnchanged(broken);
      WriteFile(log, bytes);
      ExpectTheEntryRemovesAll(before);
      break;
    }
    case Kind::UnreadableRecord: {
      Install(BuildProduct());
      Warm();
      const qov::testing::MachineSnapshot installed = Machine();
      const RunResult run = Uninstall("{cache}\\instance.dat=access_denied");
      EXPECT_EQ(run.exitCode, kRuntimeError) << run.output;
      EXPECT_NE(run.output.find("instance.dat cannot be read"), std::string::npos) << run.output;
      ExpectUnchanged(installed);
      ExpectTheEntryRemovesAll(before);
      break;
    }
    case Kind::UnusableLock: {
      const bool own = TheRoad() == Road::Own;
      const fs::path lock =
          prefix_.Root() / (own ? "native-run." + kDemo.code + ".lock" : "installer.lock");
      if (row.faults == "folder") {
        fs::create_directory(lock);
      } else {
        fs::create_symlink(dir_.Path() / "gone", lock);
      }
      const qov::testing::MachineSnapshot placed = Machine();
      // Neither run unlocked nor waited for as another installation: the run ends at once.
      const RunResult run = RunForResult(BuildProduct());
      EXPECT_EQ(run.exitCode, own ? kRuntimeError : kFailed) << run.output;
      EXPECT_NE(
          run.output.find(own ? "cannot be taken" : "Installer Service could not be accessed"),
          std::string::npos)
          << run.output;
      EXPECT_FALSE(EntryValue("UninstallString").has_value());
      ExpectUnchanged(placed);
      break;
    }
    case Kind::AbortSet: {
      Product aborting = kDemo;
      aborting.more = {Statement("Set Variable", {"ABORT", "TRUE"})};
      const RunResult run = RunForResult(LifeScenario::BuildProduct(TheRoad(), aborting));
      EXPECT_EQ(run.exitCode, kCancelled) << run.output;
      EXPECT_NE(run.output.find("exit code 1602"), std::string::npos) << run.output;
      ExpectUnchanged(before);
      break;
    }
    case Kind::NoProductName: {
      const std::map<std::string, std::string> product = {
          {"code", "[product]\nname = Startup Test\nrevision = " + kDemo.revision},
          {"revision", "[product]\ncode = " + kDemo.code + "\nname = Startup Test"},
          {"name", "[product]\ncode = " + kDemo.code + "\nrevision = " + kDemo.revision},
      };
      const RunResult run = RunForResult(BuildProduct(product.at(row.faults)));
      EXPECT_EQ(run.exitCode, kRuntimeError) << run.output;
      EXPECT_NE(run.output.find("\"Apply Changes\" needs the product's"), std::string::npos)
          << run.output;
      ExpectUnchanged(before);
      break;
    }
  }
}

// The registry's disk (the prefix) fills once the own engine's removal took the product's file;
// drive C, where the removal keeps what it took, is another disk with room. The removal fails at
// the next registry change, and its put-back cannot write the registry either: the run says so
// and keeps what it could not put back, and the next run, once there is room, puts it back.
class OwnRoadFullDisk : public LifeScenario {
 protected:
  void SetUp() override {
    if (!registryDisk_.Mounted() || !drive_.Mounted()) {
      GTEST_SKIP() << "no file system can be mounted here";
    }
    platform::Prefix::Reset();  // the registry on the new disk
    Warm();
  }

  SmallDisk registryDisk_{prefix_.Root(), "8m"};
  SmallDisk drive_{Drive(""), "64m"};
};

TEST_F(OwnRoadFullDisk, ARemovalWhosePutBackCannotFinishIsFinishedByTheNextRun) {
  const qov::testing::MachineSnapshot before = Machine();
  const RunResult installed = RunForResult(BuildProduct(Road::Own));
  ASSERT_EQ(installed.exitCode, 0) << installed.output;
  Warm();
  const qov::testing::MachineSnapshot whole = Machine();
  const auto [program, args] = EntryCommand(EntryValue("UninstallString").value_or(""));
  ASSERT_FALSE(program.empty());
  // The product's values, undone after the file, are slowed: the disk fills in between.
  auto removal = std::async(std::launch::async, [&, program = program, args = args] {
    return RunForResult(program, args, "HKCU\\Software\\Demo=slow:400");
  });
  bool filled = false;
  for (int i = 0; i < 3000 && !filled; ++i) {
    if (!fs::exists(Drive("Program Files/Demo/app.txt"))) {
      filled = registryDisk_.Fill();
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  const RunResult run = removal.get();
  ASSERT_TRUE(filled) << "the removal never took the file";
  EXPECT_EQ(run.exitCode, kFailed) << run.output;
  EXPECT_NE(run.output.find("could not be put back yet"), std::string::npos) << run.output;
  registryDisk_.Free();
  EXPECT_NE(whole, Machine()) << "the put-back finished: the disk had room";
  Warm();
  ExpectUnchanged(whole);
  const RunResult removed = Uninstall();
  EXPECT_EQ(removed.exitCode, 0) << removed.output;
  Warm();
  ExpectUnchanged(before);
}

std::string RowName(const ::testing::TestParamInfo<std::tuple<Road, LifeRow>>& info) {
  return std::string(std::get<0>(info.param) == Road::Own ? "Own_" : "Package_") +
         std::get<1>(info.param).name;
}

INSTANTIATE_TEST_SUITE_P(BothRoads, ProductLife,
                         ::testing::Combine(::testing::Values(Road::Own, Road::Package),
                                            ::testing::ValuesIn(kRows)),
                         RowName);

}  // namespace
}  // namespace qov::engine::life
