// The IIS commands as a user sees them: setups built with the setup builder and run silent on a
// machine whose IIS version was set with qovreg, on both roads (IIS 6: the metabase; IIS 7: the
// libraries the setup writes out, over applicationHost.config), their answers written out with
// "Write to Text File".

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/prefix/prefix.h"
#include "platform/process/launcher.h"
#include "platform/registry/registry.h"
#include "platform/text/text.h"
#include "tests/support/machine_snapshot.h"
#include "tests/support/setup_scenario.h"

namespace qov::engine {
namespace {

namespace fs = std::filesystem;
using qov::testing::BuildFile;
using qov::testing::ReadFile;
using qov::testing::ReplaceFirst;
using qov::testing::RunProgram;
using qov::testing::RunResult;
using qov::testing::ScriptWith;
using qov::testing::SplitCrLf;
using qov::testing::Statement;
using qov::testing::Write;

class IisScenario : public qov::testing::SetupScenario,
                    public ::testing::WithParamInterface<unsigned> {
 protected:
  void SetUp() override {
    platform::Prefix::Current().EnsureLayout();
    InstallIisVersion(GetParam());
  }

  // As an administrator would: the version with qovreg; IIS 7's command-line tool in the
  // program map.
  void InstallIisVersion(unsigned major) {
    for (const char* view : {"/reg:64", "/reg:32"}) {
      for (auto [name, value] : {std::pair{"MajorVersion", major}, std::pair{"MinorVersion", 0u}}) {
        const RunResult added =
            RunProgram(BuildFile("tools/qovreg/qovreg"),
                       {"add", "HKLM\\SOFTWARE\\Microsoft\\InetStp", "/v", name, "/t", "REG_DWORD",
                        "/d", std::to_string(value), "/f", view});
        ASSERT_EQ(added.exitCode, 0) << added.output;
      }
    }
    const RunResult query =
        RunProgram(BuildFile("tools/qovreg/qovreg"),
                   {"query", "HKLM\\SOFTWARE\\Microsoft\\InetStp", "/v", "MajorVersion"});
    ASSERT_NE(query.output.find("0x" + std::to_string(major)), std::string::npos) << query.output;
    if (major >= 7) {
      fs::create_directories(Drive("Windows/System32/inetsrv"));
      ASSERT_EQ(platform::MapProgram("C:\\Windows\\System32\\inetsrv\\appcmd.exe",
                                     BuildFile("tools/appcmd/appcmd")),
                platform::kErrorSuccess);
    }
  }

  bool Iis7() const { return GetParam() >= 7; }

  // The store the road keeps its state in.
  std::string Store() const {
    return ReadFile(Iis7() ? Drive("Windows/System32/inetsrv/config/applicationHost.config")
                           : Drive("Windows/System32/inetsrv/MetaBase.xml"));
  }

  // A product of the native engine: its install runs `statements`, its removal takes them back;
  // with `other` it is a second product, of its own codes.
  void RunProduct(const std::vector<std::string>& statements, bool other, bool install) {
    std::vector<std::string> all = {Statement("Set Variable", {"NATIVE_ENGINE", "TRUE"})};
    if (install) all.insert(all.end(), statements.begin(), statements.end());
    all.push_back(Statement(
        "Apply Changes", {"", "RESULT", install ? "TRUE" : "FALSE", install ? "FALSE" : "TRUE"}));
    std::string script = ScriptWith(all);
    if (other) {
      for (const auto& [from, to] : {std::pair{"{1B2C3D4E-0000-4000-8000-000000000001}",
                                               "{1B2C3D4E-0000-4000-8000-0000000000B1}"},
                                     std::pair{"{1B2C3D4E-0000-4000-8000-000000000002}",
                                               "{1B2C3D4E-0000-4000-8000-0000000000B2}"}}) {
        if (!ReplaceFirst(script, from, to)) return;
      }
    }
    std::vector<std::string> args = {"60", BuildNext(script).string(), "/s",
                                     "/l=" + Log().string()};
    if (!install) args.insert(args.end(), {"REMOVE=TRUE", "MODIFY=FALSE"});
    const RunResult run = RunProgram("/usr/bin/timeout", args);
    EXPECT_EQ(run.exitCode, 0) << run.output;
  }

  // A product on the package road, of `revision` (the script's own when empty): its install runs
  // `statements` and writes HKCU\Software\Demo through the package; its removal (the entry's
  // command) takes it all back.
  fs::path PackageProduct(const std::vector<std::string>& statements,
                          const std::string& revision = "") {
    std::vector<std::string> all = {
        Statement("Set Variable", {"NATIVE_ERROR", "ABORT"}),
        Statement("If", {"REMOVE", "0", "TRUE"}),
        Statement("Apply Changes", {"", "RESULT", "FALSE", "TRUE"}),
        Statement("Else"),
    };
    all.insert(all.end(), statements.begin(), statements.end());
    all.push_back(Statement("Write Registry",
                            {"0", "1", "Software\\Demo", "Version", "1.0", "TRUE", "FALSE"}));
    all.push_back(Statement("Apply Changes", {"", "RESULT", "TRUE", "FALSE"}));
    all.push_back(Statement("End"));
    std::string script = ScriptWith(all);
    if (!revision.empty() && !ReplaceFirst(script, kRevision, revision)) return {};
    qov::testing::SetupFiles package;
    package.package = true;
    return BuildNext(script, package);
  }

  static std::optional<std::string> EntryValue(const std::string& name) {
    return platform::MachineRegistry().QueryText(
        platform::RegRoot::LocalMachine,
        "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Startup Test", name,
        platform::kKeyWow64_32Key);
  }

  // The product's removal, as its Uninstall entry starts it.
  RunResult RemoveThroughEntry(const std::string& faults = "") {
    const std::optional<std::string> command = EntryValue("UninstallString");
    EXPECT_TRUE(command.has_value()) << "the product is not listed";
    if (!command) return {};
    const auto [program, args] = EntryCommand(*command);
    return RunSilent(program, args, faults);
  }

  // The engine cache folder of a revision, as Windows names it.
  static std::string Cache(const std::string& revision) { return "C:\\ProgramData\\" + revision; }

  // The four files of the product's undo log in a revision's cache (suffix -> bytes); none there
  // when it has none.
  std::map<std::string, std::string> UndoLog(const std::string& revision) const {
    std::map<std::string, std::string> log;
    for (const char* suffix : {".native.elements.log", ".native.data.log", ".native.weight.log",
                               ".native.bitness.log"}) {
      const fs::path file = DriveHost(Cache(revision) + "\\" + kProduct + suffix);
      if (fs::exists(file)) log[suffix] = ReadFile(file);
    }
    return log;
  }

  // Whether the store holds the folder `name` of the site Shop.
  bool StoreHasFolder(const std::string& name) const {
    return Store().find(Iis7() ? "path=\"/" + name + "\"" : "/LM/W3SVC/3/Root/" + name + "\"") !=
           std::string::npos;
  }

  // The whole machine, but for the folders a killed or failed run of a package was started from,
  // which its source list keeps.
  qov::testing::MachineSnapshot Machine() const {
    qov::testing::MachineSnapshot snapshot =
        qov::testing::TakeWholeMachineSnapshot(prefix_.Root(), {"out.txt"});
    qov::testing::EraseAddedSourceFolders(snapshot);
    return snapshot;
  }

  // A run of the product that changes nothing: the next run after a killed one, which recovers
  // what that one left.
  void RunNextSetup() {
    if (next_.empty()) next_ = BuildNext(ScriptWith({Statement("Set Variable", {"X", "1"})}));
    const RunResult run = RunSilent(next_);
    EXPECT_EQ(run.exitCode, 0) << run.output;
  }

  static constexpr const char* kProduct = "{1B2C3D4E-0000-4000-8000-000000000001}";
  static constexpr const char* kRevision = "{1B2C3D4E-0000-4000-8000-000000000002}";

  std::vector<std::string> Output(const std::vector<std::string>& statements) {
    fs::remove(Drive("out.txt"));
    const fs::path setup = BuildNext(ScriptWith(statements));
    const RunResult run =
        RunProgram("/usr/bin/timeout", {"60", setup.string(), "/s", "/l=" + Log().string()});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    return SplitCrLf(platform::AnsiToUtf8(ReadFile(Drive("out.txt"))));
  }

 private:
  fs::path next_;
};

// The virtual folder `name` of the site Shop.
std::string ShopFolder(const std::string& name) {
  return Statement("Create Virtual Folder",
                   {name, "C:\\Shop\\" + name, "FALSE", "TRUE", "FALSE", "FALSE", "TRUE", "FALSE",
                    "0", "1", "TRUE", "index.htm", "", "TRUE", "FALSE", "FALSE", "", "3"});
}

const std::vector<std::string> kCreateShop = {
    Statement("Create IIS Site", {"Shop", "3", "", "shop.example", "8080", "", "120", "TRUE",
                                  "TRUE", "FALSE", "FALSE", "TRUE", "FALSE", "10", "1"}),
    Statement("Create Virtual Folder", {"docs", "C:\\Shop\\docs", "FALSE", "TRUE", "FALSE", "FALSE",
                                        "TRUE", "FALSE", "2|ShopPool", "1|0", "TRUE", "index.htm",
                                        "", "TRUE", "FALSE", "FALSE", ".log=text/plain", "3"}),
};

TEST_P(IisScenario, EveryCommand_CreatesQueriesControlsAndDeletes) {
  std::vector<std::string> statements = kCreateShop;
  for (const std::string& statement : std::vector<std::string>{
           Statement("Set IIS Property", {"FALSE", "", "3", "docs", "Owner", "Shop Ltd"}),
           Statement("Get IIS Property", {"FALSE", "", "3", "docs", "Owner", "$VAL$"}),
           Write("value=$VAL$"),
           Statement("Get IIS Property", {"TRUE", "", "3|TRUE", "", "MaxConnections", "MAXC"}),
           Write("max=$MAXC$"),
           Statement("Get IIS Property", {"TRUE", "", "x", "", "ServerComment", "BAD"}),
           Write("bad=$BAD$"),
           Statement("Get IIS Site List", {"$LIST$"}),
           Write("list=$LIST$"),
           Statement("Get IIS Site Index", {"Shop", "IDX"}),
           Statement("Get IIS Site Index", {"shop", "NONE"}),
           Write("index=$IDX$,$NONE$"),
           Statement("IIS Anonymous User", {"Anon"}),
           Write("anon=$Anon$"),
           Statement("Get System Settings", {"SETTING59", "59"}),
           Write("setting59=$SETTING59$"),
           Statement("Control IIS Site", {"3", "1"}),
       }) {
    statements.push_back(statement);
  }
  const std::vector<std::string> out = Output(statements);
  ASSERT_GE(out.size(), 7u);
  EXPECT_EQ(out[0], "value=Shop Ltd");
  EXPECT_EQ(out[1], Iis7() ? "max=4294967295" : "max=-1");
  EXPECT_EQ(out[2], "bad=!ERROR!");
  EXPECT_EQ(out[3], "list=Default Web Site");
  EXPECT_EQ(out[4], "Shop");
  EXPECT_EQ(out[5], "index=3,0");
  EXPECT_EQ(out[6].rfind("anon=IUSR", 0), 0u) << out[6];
  ASSERT_GE(out.size(), 8u);
  EXPECT_EQ(out[7], "setting59=" + out[6].substr(5)) << "setting 59 is the anonymous user";

  const std::string store = Store();
  if (Iis7()) {
    EXPECT_NE(store.find("<site name=\"Shop\" id=\"3\" serverAutoStart=\"false\">"),
              std::string::npos)
        << store;
    EXPECT_NE(store.find("<application path=\"/docs\" applicationPool=\"ShopPool\">"),
              std::string::npos);
    EXPECT_NE(store.find("<add name=\"ShopPool\" autoStart=\"true\" />"), std::string::npos);
    EXPECT_NE(store.find("<location path=\"Shop/docs\">"), std::string::npos);
    EXPECT_NE(store.find("<add key=\"Owner\" value=\"Shop Ltd\" />"), std::string::npos);
  } else {
    EXPECT_NE(store.find("Location=\"/LM/W3SVC/3\" ServerComment=\"Shop\""), std::string::npos)
        << store;
    EXPECT_NE(store.find("ServerState=\"4\""), std::string::npos);
    EXPECT_NE(store.find("Location=\"/LM/W3SVC/3/Root/docs\" Path=\"C:\\Shop\\docs\""),
              std::string::npos);
    EXPECT_NE(store.find("Owner=\"Shop Ltd\""), std::string::npos);
  }

  const std::vector<std::string> after = Output({
      Statement("Delete Virtual Folder", {"3", "docs"}),
      Statement("Delete IIS Site", {"3"}),
      Statement("Delete IIS Site", {"not a number"}),
      Statement("Get IIS Site List", {"LIST"}),
      Write("list=$LIST$"),
  });
  EXPECT_EQ(after, (std::vector<std::string>{"list=Default Web Site"}));
  // The site and its folder are gone; its pool stays, as IIS keeps it.
  EXPECT_EQ(Store().find(Iis7() ? "<site name=\"Shop\"" : "ServerComment=\"Shop\""),
            std::string::npos)
      << Store();
  EXPECT_EQ(Store().find(Iis7() ? "path=\"/docs\"" : "/Root/docs"), std::string::npos);
  EXPECT_NE(Store().find("ShopPool"), std::string::npos);
}

TEST_P(IisScenario, AnonymousPassword_ReachesNoVariableAndNoFileInTheClear) {
  const std::vector<std::string> out = Output({
      Statement("Set IIS Property", {"TRUE", "", "1|TRUE", "", "AnonymousUserPass", "Pa55-word"}),
      Statement("Get IIS Property", {"TRUE", "", "1|TRUE", "", "AnonymousUserPass", "PASS"}),
      Write("pass=$PASS$"),
  });
  EXPECT_EQ(out, (std::vector<std::string>{Iis7() ? "pass=" : "pass=!ERROR!"}));
  EXPECT_EQ(Store().find("Pa55-word"), std::string::npos);
  EXPECT_NE(Store().find("[hash:sha256:"), std::string::npos);
  EXPECT_FALSE(TraceHas("Pa55-word"));
}

TEST_P(IisScenario, ApplicationSettingNamedPassword_IsStoredAsGivenAndReadBack) {
  // The application's own setting: only the anonymous user's password is kept hashed.
  const std::vector<std::string> out = Output({
      Statement("Set IIS Property", {"FALSE", "", "1", "", "Password", "app-Secret 1"}),
      Statement("Get IIS Property", {"FALSE", "", "1", "", "Password", "PW"}),
      Write("pw=$PW$"),
  });
  EXPECT_EQ(out, (std::vector<std::string>{"pw=app-Secret 1"}));
  EXPECT_EQ(Store().find("[hash:"), std::string::npos) << Store();
}

TEST_P(IisScenario, DamagedStore_IsReportedInTheTraceLogAndLeftUnchanged) {
  const fs::path file = Iis7() ? Drive("Windows/System32/inetsrv/config/applicationHost.config")
                               : Drive("Windows/System32/inetsrv/MetaBase.xml");
  const std::string damaged = "<configuration><system.applicationHost><sites><site name=";
  qov::testing::WriteFile(file, damaged);
  const std::vector<std::string> out = Output({
      kCreateShop[0],
      Statement("Get IIS Site List", {"LIST"}),
      Write("list=$LIST$"),
  });
  EXPECT_EQ(out, (std::vector<std::string>{"list="}));
  EXPECT_EQ(ReadFile(file), damaged);
  EXPECT_TRUE(TraceHas("is damaged")) << ReadFile(Log());
}

TEST_P(IisScenario, CreateVirtualFolder_RegistersTheAspNetVersionItNames) {
  // A stand-in of the ASP.NET tool that writes down how it was called.
  const fs::path tool = dir_.Path() / "aspnet_regiis";
  const fs::path called = dir_.Path() / "called.txt";
  qov::testing::WriteFile(tool, "#!/bin/sh\necho \"$PWD|$*\" >> '" + called.string() + "'\n");
  fs::permissions(tool, fs::perms::owner_all);
  const std::string framework = "C:\\Windows\\Microsoft.NET\\Framework\\v2.0.50727";
  fs::create_directories(Drive("Windows/Microsoft.NET/Framework/v2.0.50727"));
  ASSERT_EQ(platform::MapProgram(framework + "\\aspnet_regiis.exe", tool), platform::kErrorSuccess);

  auto folder = [](const std::string& name, const std::string& permissions) {
    return Statement("Create Virtual Folder",
                     {name, "C:\\Web\\" + name, "FALSE", "TRUE", "FALSE", "FALSE", "TRUE", "FALSE",
                      "0", permissions, "FALSE", "", "", "TRUE", "FALSE", "FALSE", "", "1"});
  };
  Output({folder("api", "1|2"), folder("plain", "2")});
  // Only the folder that names a version is registered, in the framework's folder.
  const std::vector<std::string> calls = SplitCrLf(ReadFile(called));
  ASSERT_EQ(calls.size(), 1u) << ReadFile(called);
  EXPECT_NE(calls[0].find("v2.0.50727|-s w3svc/1/Root/api"), std::string::npos) << calls[0];
  const std::string store = Store();
  if (Iis7()) {
    EXPECT_NE(store.find("accessPolicy=\"Read, Script\""), std::string::npos) << store;
    EXPECT_NE(store.find("accessPolicy=\"Read, Script, Execute\""), std::string::npos);
  } else {
    EXPECT_NE(store.find("AccessScript=\"TRUE\" AccessExecute=\"FALSE\""), std::string::npos)
        << store;
    EXPECT_NE(store.find("AccessScript=\"TRUE\" AccessExecute=\"TRUE\""), std::string::npos);
  }
}

// With the native engine the site is made by an install action: a failure later in the setup
// rolls it back, a setup that ends well keeps it and its uninstall takes it away. Either way the
// machine is as before: IIS 7 keeps the settings of the site and its folders apart from the site,
// and they go too, so that a later site of that name inherits nothing.
TEST_P(IisScenario, CreateIisSite_NativeSetup_ARollbackOrTheUninstallLeavesTheMachineAsBefore) {
  struct Case {
    const char* why;
    std::string faults;
    bool kept;
  };
  const Case cases[] = {
      {"a later statement fails", "HKCU\\Software\\Demo=access_denied", false},
      {"the setup ends well", "", true},
  };
  // A store as IIS leaves it, with a setting of another site that must stay.
  Output({Statement("Set IIS Property", {"TRUE", "", "1", "", "Owner", "Default Ltd"})});
  const auto snapshot = [&] { return qov::testing::TakeMachineSnapshot(prefix_.Root()); };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const qov::testing::MachineSnapshot before = snapshot();
    const fs::path setup = BuildNext(ScriptWith({
        Statement("Set Variable", {"NATIVE_ENGINE", "TRUE"}),
        Statement("Set Variable", {"NATIVE_ERROR", "ABORT"}),
        kCreateShop[0],
        Statement("Set IIS Property", {"TRUE", "", "3", "", "Owner", "Shop Ltd"}),
        Statement("Create Virtual Folder", {"docs", "C:\\Shop\\docs", "FALSE", "TRUE", "FALSE",
                                            "FALSE", "TRUE", "FALSE", "0", "1", "TRUE", "index.htm",
                                            "", "TRUE", "FALSE", "FALSE", ".log=text/plain", "3"}),
        Statement("Set IIS Property", {"FALSE", "", "3", "docs", "Owner", "Docs Ltd"}),
        Statement("Write Registry",
                  {"0", "1", "Software\\Demo", "Version", "1.0", "TRUE", "FALSE"}),
        Statement("Apply Changes", {"", "RESULT", "TRUE", "FALSE"}),
        Statement("Get IIS Site List", {"LIST"}),
        Write("list=$LIST$"),
    }));
    fs::remove(Drive("out.txt"));
    const RunResult run =
        RunProgram("/usr/bin/timeout", {"60", setup.string(), "/s", "/l=" + Log().string()},
                   {{"QOV_FAULTS", c.faults}});
    EXPECT_EQ(run.exitCode, c.kept ? 0 : qov::testing::kRolledBackInstallExit) << run.output;
    const std::string site = Iis7() ? "<site name=\"Shop\" id=\"3\"" : "ServerComment=\"Shop\"";
    EXPECT_EQ(Store().find(site) != std::string::npos, c.kept) << Store();
    EXPECT_EQ(TraceHas("<NATIVE ROLLBACK>"), !c.kept);
    if (c.kept) {
      EXPECT_EQ(SplitCrLf(platform::AnsiToUtf8(ReadFile(Drive("out.txt")))),
                (std::vector<std::string>{"list=Default Web Site", "Shop"}));
      fs::remove(Drive("out.txt"));
      const fs::path uninstall = BuildNext(ScriptWith({
          Statement("Set Variable", {"NATIVE_ENGINE", "TRUE"}),
          Statement("Apply Changes", {"", "RESULT", "FALSE", "TRUE"}),
      }));
      const RunResult removed = RunProgram(
          "/usr/bin/timeout",
          {"60", uninstall.string(), "/s", "/l=" + Log().string(), "REMOVE=TRUE", "MODIFY=FALSE"});
      EXPECT_EQ(removed.exitCode, 0) << removed.output;
    }
    fs::remove(Drive("out.txt"));
    const qov::testing::MachineSnapshot after = snapshot();
    EXPECT_EQ(before, after) << qov::testing::DescribeDifference(before, after);
  }
  // A new site of the same name starts without the old one's settings.
  const std::vector<std::string> out = Output({
      kCreateShop[0],
      Statement("Get IIS Property", {"TRUE", "", "3", "", "Owner", "OWNER"}),
      Statement("Get IIS Property", {"TRUE", "", "1", "", "Owner", "OTHER"}),
      Write("owner=$OWNER$ other=$OTHER$"),
  });
  // (The IIS 7 library reads a setting that is nowhere as empty text, the metabase fails.)
  EXPECT_EQ(out, (std::vector<std::string>{Iis7() ? "owner= other=Default Ltd"
                                                  : "owner=!ERROR! other=Default Ltd"}));
}

// On the package road the IIS statements have no table of the installer's: the own engine takes
// them back with the package, a failed install's and the package's removal alike.
TEST_P(IisScenario, SiteFolderAndProperty_PackageSetup_AFailureOrTheRemovalLeavesTheStoreAsBefore) {
  struct Case {
    const char* why;
    std::string faults;
    bool kept;
  };
  const Case cases[] = {
      {"the installer's phase fails", "HKCU\\Software\\Demo=access_denied", false},
      {"the setup ends well", "", true},
  };
  Output({Statement("Set IIS Property", {"TRUE", "", "1", "", "Owner", "Default Ltd"})});
  const fs::path setup = PackageProduct({
      kCreateShop[0],
      ShopFolder("Afolder"),
      Statement("Set IIS Property", {"TRUE", "", "3", "", "Owner", "Shop Ltd"}),
      Statement("Set IIS Property", {"TRUE", "", "1", "", "Owner", "Shop Ltd"}),
  });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const qov::testing::MachineSnapshot before = qov::testing::TakeMachineSnapshot(prefix_.Root());
    const RunResult run = RunSilent(setup, {}, c.faults);
    EXPECT_EQ(run.exitCode, c.kept ? 0 : qov::testing::kRolledBackInstallExit) << run.output;
    EXPECT_EQ(StoreHasFolder("Afolder"), c.kept) << Store();
    if (c.kept) {
      const RunResult removed = RemoveThroughEntry();
      EXPECT_EQ(removed.exitCode, 0) << removed.output;
    }
    const qov::testing::MachineSnapshot after = qov::testing::TakeMachineSnapshot(prefix_.Root());
    EXPECT_EQ(before, after) << qov::testing::DescribeDifference(before, after);
  }
}

// A package removal that fails in the installer's phase, after it took back the IIS changes, puts
// them back whole: the product stays listed with them, and its next removal takes them away.
TEST_P(IisScenario, SiteFolderAndProperty_FailedPackageRemoval_PutsThemBack) {
  Output({Statement("Set IIS Property", {"TRUE", "", "1", "", "Owner", "Default Ltd"})});
  const qov::testing::MachineSnapshot before = Machine();
  const RunResult run = RunSilent(PackageProduct({
      kCreateShop[0],
      ShopFolder("Afolder"),
      Statement("Set IIS Property", {"TRUE", "", "1", "", "Owner", "Shop Ltd"}),
  }));
  ASSERT_EQ(run.exitCode, 0) << run.output;
  const std::string installed = Store();

  const RunResult failed = RemoveThroughEntry("HKCU\\Software\\Demo=access_denied");
  EXPECT_NE(failed.exitCode, 0) << failed.output;
  EXPECT_EQ(Store(), installed);
  EXPECT_TRUE(EntryValue("UninstallString").has_value());

  const RunResult removed = RemoveThroughEntry();
  EXPECT_EQ(removed.exitCode, 0) << removed.output;
  const qov::testing::MachineSnapshot after = Machine();
  EXPECT_EQ(before, after) << qov::testing::DescribeDifference(before, after);
}

// Where a run is killed: a slow rule holds a step, and once the run stalls there (and `reached`
// holds, when given) it is killed.
struct KillPoint {
  std::string faults;
  std::function<bool()> reached;
};

// A package setup killed at each step after its IIS statements: the next run leaves the product
// listed with what they changed, or neither (the listing is the install's last step), and the
// removal then leaves the machine as before.
TEST_P(IisScenario, SiteFolderAndProperty_PackageSetupKilled_StayOrGoWithTheProduct) {
  const std::string cache = Cache(kRevision);
  const fs::path record = DriveHost(cache + "\\instance.dat");
  const fs::path journal = DriveHost(cache + "\\" + kProduct + ".native.journal");
  const fs::path log = DriveHost(cache + "\\" + kProduct + ".native.elements.log");
  struct Case {
    const char* why;
    KillPoint kill;
    bool listed;
  };
  const Case cases[] = {
      {"in the installer's phase", {"HKCU\\Software\\Demo=slow:60000", {}}, false},
      {"while it caches the setup", {cache + "\\setup.res=slow:60000", {}}, false},
      {"while it lists the product",
       {"HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Startup Test=slow:1000",
        [&] { return fs::exists(record); }},
       false},
      {"once it listed the product and committed the IIS undo, while it clears its mark",
       {"HKLM\\Software\\Kelvorn\\Sorvanta\\Ident.Pending\\" + std::string(kProduct) + "=slow:1000",
        [&] { return fs::exists(log) && !fs::exists(journal); }},
       true},
  };
  Output({Statement("Set IIS Property", {"TRUE", "", "1", "", "Owner", "Default Ltd"})});
  const fs::path setup = PackageProduct({
      kCreateShop[0],
      ShopFolder("Afolder"),
      Statement("Set IIS Property", {"TRUE", "", "1", "", "Owner", "Shop Ltd"}),
  });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const qov::testing::MachineSnapshot before = Machine();
    ASSERT_TRUE(qov::testing::KillSetupAtStall(setup, c.kill.faults, [&](std::size_t stalls) {
      return stalls > 0 && (!c.kill.reached || c.kill.reached());
    })) << "the run never stalled there";
    RunNextSetup();
    const bool listed = EntryValue("UninstallString").has_value();
    EXPECT_EQ(listed, c.listed);
    EXPECT_EQ(StoreHasFolder("Afolder"), listed) << Store();
    if (listed) {
      const RunResult removed = RemoveThroughEntry();
      EXPECT_EQ(removed.exitCode, 0) << removed.output;
    }
    const qov::testing::MachineSnapshot after = Machine();
    EXPECT_EQ(before, after) << qov::testing::DescribeDifference(before, after);
  }
}

// A new revision on the package road takes over what the revision it replaces made in IIS: the
// upgrade keeps that beside its own changes, and the new revision's removal takes back both. An
// upgrade that fails, or is killed before it lists the new revision, leaves the earlier one with
// its undo log as they were; one killed after it stands whole.
TEST_P(IisScenario, SiteFolderAndProperty_PackageUpgrade_KeepsThemAndItsRemovalTakesThemBack) {
  const std::string revision2 = "{1B2C3D4E-0000-4000-8000-0000000000A2}";
  const std::string cache1 = Cache(kRevision);
  const std::string cache2 = Cache(revision2);
  struct Case {
    const char* why;
    std::string faults;  // with no kill: the rules the upgrade runs with
    std::optional<KillPoint> kill;
    bool upgraded;
  };
  const Case cases[] = {
      {"its record cannot be written", cache2 + "\\instance.dat=access_denied", {}, false},
      // ... after it took over the earlier revision's undo log.
      {"its listing cannot be written",
       "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Startup "
       "Test=access_denied",
       {},
       false},
      {"killed while it lists the new revision",
       {},
       // Its record is written, and the earlier revision's undo log taken over.
       KillPoint{"HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Startup "
                 "Test=slow:1000",
                 [&] {
                   return fs::exists(DriveHost(cache2 + "\\instance.dat")) &&
                          !UndoLog(revision2).empty();
                 }},
       false},
      {"killed once it listed the new revision, while it removes the earlier cache",
       {},
       KillPoint{cache1 + "\\setup.res=slow:60000",
                 [&] { return EntryValue("ModifyPath").value_or("").starts_with(cache2); }},
       true},
      {"it ends well", {}, {}, true},
  };
  Output({Statement("Set IIS Property", {"TRUE", "", "1", "", "Owner", "Default Ltd"})});
  const fs::path first = PackageProduct({
      kCreateShop[0],
      ShopFolder("Afolder"),
      Statement("Set IIS Property", {"TRUE", "", "3", "", "Owner", "Shop Ltd"}),
  });
  const fs::path second = PackageProduct(
      {ShopFolder("Bfolder"), Statement("Set IIS Property", {"TRUE", "", "1", "", "Owner", "Two"})},
      revision2);
  const qov::testing::MachineSnapshot before = Machine();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    if (!EntryValue("UninstallString").has_value()) {
      const RunResult run = RunSilent(first);
      ASSERT_EQ(run.exitCode, 0) << run.output;
    }
    const std::string installed = Store();
    const std::map<std::string, std::string> log = UndoLog(kRevision);
    ASSERT_EQ(log.size(), 4u);
    if (c.kill) {
      ASSERT_TRUE(qov::testing::KillSetupAtStall(second, c.kill->faults, [&](std::size_t stalls) {
        return stalls > 0 && c.kill->reached();
      })) << "the upgrade never stalled there";
      RunNextSetup();
    } else {
      const RunResult run = RunSilent(second, {}, c.faults);
      EXPECT_EQ(run.exitCode, c.upgraded ? 0 : qov::testing::kRolledBackInstallExit) << run.output;
    }
    EXPECT_EQ(EntryValue("ModifyPath").value_or("").starts_with(cache2), c.upgraded);
    if (!c.upgraded) {
      EXPECT_EQ(Store(), installed);
      EXPECT_EQ(UndoLog(kRevision), log);
      EXPECT_FALSE(fs::exists(DriveHost(cache2)));
      continue;
    }
    EXPECT_TRUE(StoreHasFolder("Afolder")) << Store();
    EXPECT_TRUE(StoreHasFolder("Bfolder")) << Store();
    EXPECT_FALSE(fs::exists(DriveHost(cache1)));
    const RunResult removed = RemoveThroughEntry();
    EXPECT_EQ(removed.exitCode, 0) << removed.output;
    const qov::testing::MachineSnapshot after = Machine();
    EXPECT_EQ(before, after) << qov::testing::DescribeDifference(before, after);
  }
}

// What a native setup changes in sites that were there before, and the pool it adds, goes back
// with a rollback or its uninstall: the configuration file is byte for byte what it was.
TEST_P(IisScenario, ChangesToExistingSites_NativeSetup_ARollbackOrTheUninstallRestoresTheStore) {
  struct Case {
    const char* why;
    std::vector<std::string> changes;
  };
  const Case cases[] = {
      {"a folder with a new pool on an existing site",
       {Statement("Create Virtual Folder",
                  {"docs", "C:\\Shop\\docs", "FALSE", "TRUE", "FALSE", "FALSE", "TRUE", "FALSE",
                   "2|ShopPool", "1|0", "TRUE", "index.htm", "", "TRUE", "FALSE", "FALSE",
                   ".log=text/plain", "1"})}},
      {"properties of an existing site and of its folder",
       {Statement("Set IIS Property", {"TRUE", "", "1", "", "Owner", "Shop Ltd"}),
        Statement("Set IIS Property", {"TRUE", "", "1|TRUE", "", "MaxConnections", "10"}),
        Statement("Set IIS Property", {"FALSE", "", "5", "old", "Owner", "Docs Ltd"})}},
      {"a site made over an existing id",
       {Statement("Create IIS Site", {"Old", "5", "", "new.example", "9090", "9443", "30", "FALSE",
                                      "FALSE", "TRUE", "TRUE", "FALSE", "FALSE", "7", "2"})}},
      {"a site made over an existing id under another name",
       {Statement("Create IIS Site", {"Renamed", "5", "", "new.example", "9090", "", "30", "FALSE",
                                      "TRUE", "FALSE", "FALSE", "TRUE", "FALSE", "0", "1"}),
        Statement("Set IIS Property", {"TRUE", "", "5", "", "Owner", "Renamed Ltd"})}},
  };
  // A store as an administrator left it: a setting of the default site, a second site with a
  // folder and settings of its own.
  Output({Statement("Set IIS Property", {"TRUE", "", "1", "", "Owner", "Default Ltd"}),
          Statement("Create IIS Site", {"Old", "5", "", "old.example", "8081", "", "120", "TRUE",
                                        "TRUE", "FALSE", "FALSE", "TRUE", "FALSE", "10", "1"}),
          Statement("Create Virtual Folder",
                    {"old", "C:\\Old", "FALSE", "TRUE", "FALSE", "FALSE", "TRUE", "FALSE", "0", "1",
                     "TRUE", "index.htm", "", "TRUE", "FALSE", "FALSE", "", "5"}),
          Statement("Set IIS Property", {"FALSE", "", "5", "old", "Owner", "Old Ltd"})});
  for (const Case& c : cases) {
    for (const bool kept : {false, true}) {
      SCOPED_TRACE(std::string(c.why) + (kept ? ", uninstalled" : ", rolled back"));
      const std::string store = Store();
      const qov::testing::MachineSnapshot before =
          qov::testing::TakeMachineSnapshot(prefix_.Root());
      std::vector<std::string> statements = {Statement("Set Variable", {"NATIVE_ENGINE", "TRUE"}),
                                             Statement("Set Variable", {"NATIVE_ERROR", "ABORT"})};
      statements.insert(statements.end(), c.changes.begin(), c.changes.end());
      statements.push_back(Statement(
          "Write Registry", {"0", "1", "Software\\Demo", "Version", "1.0", "TRUE", "FALSE"}));
      statements.push_back(Statement("Apply Changes", {"", "RESULT", "TRUE", "FALSE"}));
      const fs::path setup = BuildNext(ScriptWith(statements));
      const RunResult run =
          RunProgram("/usr/bin/timeout", {"60", setup.string(), "/s", "/l=" + Log().string()},
                     {{"QOV_FAULTS", kept ? "" : "HKCU\\Software\\Demo=access_denied"}});
      EXPECT_EQ(run.exitCode, kept ? 0 : qov::testing::kRolledBackInstallExit) << run.output;
      // The change was made: the store the run left (or leaves installed) is not the old one.
      if (kept) {
        EXPECT_NE(Store(), store);
        const fs::path uninstall = BuildNext(ScriptWith({
            Statement("Set Variable", {"NATIVE_ENGINE", "TRUE"}),
            Statement("Apply Changes", {"", "RESULT", "FALSE", "TRUE"}),
        }));
        const RunResult removed =
            RunProgram("/usr/bin/timeout", {"60", uninstall.string(), "/s", "/l=" + Log().string(),
                                            "REMOVE=TRUE", "MODIFY=FALSE"});
        EXPECT_EQ(removed.exitCode, 0) << removed.output;
      } else {
        EXPECT_TRUE(TraceHas("<NATIVE ROLLBACK>"));
      }
      EXPECT_EQ(Store(), store);
      const qov::testing::MachineSnapshot after = qov::testing::TakeMachineSnapshot(prefix_.Root());
      EXPECT_EQ(before, after) << qov::testing::DescribeDifference(before, after);
    }
  }
}

// The uninstall puts back only what the install changed: a setting made since on another folder
// of the same site, or a folder added since to it, stays.
TEST_P(IisScenario, ChangesToAnExistingSite_NativeUninstall_LeavesALaterSettingOfTheSite) {
  struct Case {
    const char* why;
    std::vector<std::string> install;
    std::string later;
    std::string kept;  // what the store still holds after the uninstall
  };
  const Case cases[] = {
      {"a property and a folder with a pool; later a property of another folder",
       {Statement("Set IIS Property", {"TRUE", "", "5", "", "Owner", "Shop Ltd"}),
        Statement("Create Virtual Folder", {"docs", "C:\\Shop\\docs", "FALSE", "TRUE", "FALSE",
                                            "FALSE", "TRUE", "FALSE", "2|ShopPool", "1|0", "TRUE",
                                            "index.htm", "", "TRUE", "FALSE", "FALSE", "", "5"})},
       Statement("Set IIS Property", {"FALSE", "", "5", "old", "Owner", "Later Ltd"}),
       "Later Ltd"},
      {"a property; later a folder",
       {Statement("Set IIS Property", {"TRUE", "", "5", "", "Owner", "Shop Ltd"})},
       Statement("Create Virtual Folder",
                 {"later", "C:\\Later", "FALSE", "TRUE", "FALSE", "FALSE", "TRUE", "FALSE", "0",
                  "1", "TRUE", "index.htm", "", "TRUE", "FALSE", "FALSE", "", "5"}),
       "C:\\Later"},
      {"a folder of its own application with a pool; later a folder of the site's",
       {Statement("Create Virtual Folder", {"docs", "C:\\Shop\\docs", "FALSE", "TRUE", "FALSE",
                                            "FALSE", "TRUE", "FALSE", "2|ShopPool", "1|0", "TRUE",
                                            "index.htm", "", "TRUE", "FALSE", "FALSE", "", "5"})},
       Statement("Create Virtual Folder",
                 {"later2", "C:\\Later2", "FALSE", "TRUE", "FALSE", "FALSE", "TRUE", "FALSE", "0",
                  "1", "TRUE", "index.htm", "", "TRUE", "FALSE", "FALSE", "", "5"}),
       "C:\\Later2"},
  };
  Output({Statement("Create IIS Site", {"Old", "5", "", "old.example", "8081", "", "120", "TRUE",
                                        "TRUE", "FALSE", "FALSE", "TRUE", "FALSE", "10", "1"}),
          Statement("Create Virtual Folder",
                    {"old", "C:\\Old", "FALSE", "TRUE", "FALSE", "FALSE", "TRUE", "FALSE", "0", "1",
                     "TRUE", "index.htm", "", "TRUE", "FALSE", "FALSE", "", "5"}),
          Statement("Set IIS Property", {"TRUE", "", "5", "", "Owner", "Old Ltd"}),
          Statement("Set IIS Property", {"FALSE", "", "5", "old", "Owner", "Old Ltd"})});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    std::vector<std::string> statements = {Statement("Set Variable", {"NATIVE_ENGINE", "TRUE"})};
    statements.insert(statements.end(), c.install.begin(), c.install.end());
    statements.push_back(Statement("Apply Changes", {"", "RESULT", "TRUE", "FALSE"}));
    const fs::path setup = BuildNext(ScriptWith(statements));
    const RunResult run =
        RunProgram("/usr/bin/timeout", {"60", setup.string(), "/s", "/l=" + Log().string()});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    Output({c.later});
    const fs::path uninstall = BuildNext(ScriptWith({
        Statement("Set Variable", {"NATIVE_ENGINE", "TRUE"}),
        Statement("Apply Changes", {"", "RESULT", "FALSE", "TRUE"}),
    }));
    const RunResult removed = RunProgram(
        "/usr/bin/timeout",
        {"60", uninstall.string(), "/s", "/l=" + Log().string(), "REMOVE=TRUE", "MODIFY=FALSE"});
    ASSERT_EQ(removed.exitCode, 0) << removed.output;
    const std::vector<std::string> out = Output({
        Statement("Get IIS Property", {"TRUE", "", "5", "", "Owner", "SITE"}),
        Write("site=$SITE$"),
    });
    EXPECT_EQ(out, (std::vector<std::string>{"site=Old Ltd"}));
    EXPECT_NE(Store().find(c.kept), std::string::npos) << Store();
    EXPECT_EQ(Store().find("ShopPool"), std::string::npos) << Store();
    EXPECT_EQ(Store().find("docs"), std::string::npos) << Store();
  }
}

// A run killed after its IIS changes is taken back by the next run of the product.
TEST_P(IisScenario, ChangesToAnExistingSite_KilledNativeSetup_AreTakenBackByTheNextRun) {
  Output({Statement("Set IIS Property", {"TRUE", "", "1", "", "Owner", "Default Ltd"})});
  const std::string store = Store();
  const fs::path setup = BuildNext(ScriptWith({
      Statement("Set Variable", {"NATIVE_ENGINE", "TRUE"}),
      Statement("Set IIS Property", {"TRUE", "", "1", "", "Owner", "Shop Ltd"}),
      Statement("Create Virtual Folder",
                {"docs", "C:\\Shop\\docs", "FALSE", "TRUE", "FALSE", "FALSE", "TRUE", "FALSE",
                 "2|ShopPool", "1|0", "TRUE", "index.htm", "", "TRUE", "FALSE", "FALSE", "", "1"}),
      Statement("Write Registry", {"0", "1", "Software\\Demo", "Version", "1.0", "TRUE", "FALSE"}),
      Statement("Apply Changes", {"", "RESULT", "TRUE", "FALSE"}),
  }));
  ASSERT_TRUE(qov::testing::KillSetupWhen(setup, "HKCU\\Software\\Demo=slow:20000", [&] {
    return Store().find("ShopPool") != std::string::npos;
  }));
  ASSERT_NE(Store(), store);
  Output({Statement("Set Variable", {"NATIVE_ENGINE", "TRUE"})});
  EXPECT_EQ(Store(), store);
}

// With DELAYUNTIL_APPLYCHANGES the install actions wait for "Apply Changes", but the IIS
// commands act at once: the statements after "Create IIS Site" see the site, and a site deleted
// before "Apply Changes" stays deleted.
TEST_P(IisScenario, CreateIisSite_NativeSetupWithDelayedChanges_ActsAtOnce) {
  const std::vector<std::string> out = Output({
      Statement("Set Variable", {"NATIVE_ENGINE", "TRUE"}),
      Statement("Set Variable", {"DELAYUNTIL_APPLYCHANGES", "TRUE"}),
      kCreateShop[0],
      Statement("Get IIS Site Index", {"Shop", "IDX"}),
      Write("index=$IDX$"),
      Statement("Delete IIS Site", {"3"}),
      Statement("Apply Changes", {"", "RESULT", "TRUE", "FALSE"}),
      Statement("Get IIS Site List", {"LIST"}),
      Write("$RESULT$ list=$LIST$"),
  });
  EXPECT_EQ(out, (std::vector<std::string>{"index=3", "COMPLETE list=Default Web Site"}));
}

// Two products each add a folder to the one site: a removal takes away its own folder only, and
// never brings back the other's; the last one out leaves the store as before. In both orders.
TEST_P(IisScenario, TwoProductsFoldersOnOneSite_EachRemovalTakesItsOwnOnly) {
  const auto folder = [](const std::string& name) {
    return std::vector<std::string>{
        Statement("Create Virtual Folder",
                  {name, "C:\\Web\\" + name, "FALSE", "TRUE", "FALSE", "FALSE", "TRUE", "FALSE",
                   "0", "1", "TRUE", "index.htm", "", "TRUE", "FALSE", "FALSE", "", "1"})};
  };
  // The machine's store, written by its administrator before any product.
  Output({Statement("Set IIS Property", {"TRUE", "", "1", "", "Owner", "Admin"})});
  ASSERT_FALSE(Store().empty());
  for (const bool firstOutFirst : {true, false}) {
    SCOPED_TRACE(firstOutFirst ? "A goes first" : "B goes first");
    const std::string store = Store();
    RunProduct(folder("afolder"), false, true);
    RunProduct(folder("bfolder"), true, true);
    RunProduct({}, !firstOutFirst, false);
    const std::string kept = firstOutFirst ? "C:\\Web\\bfolder" : "C:\\Web\\afolder";
    const std::string gone = firstOutFirst ? "C:\\Web\\afolder" : "C:\\Web\\bfolder";
    EXPECT_NE(Store().find(kept), std::string::npos) << Store();
    EXPECT_EQ(Store().find(gone), std::string::npos) << Store();
    RunProduct({}, firstOutFirst, false);
    EXPECT_EQ(Store(), store);
  }
}

// Two products set a property of one site (and each one of its own there): a removal takes back
// only what still holds its own product's value, and never brings back a removed product's; the
// last one out leaves the machine as before. In both orders, on a site whose property the
// administrator had set and on one where it was not set, for a plain property and for an
// extended one (on IIS 7 an attribute of the site's own element).
TEST_P(IisScenario, TwoProductsPropertyOfOneSite_EachRemovalTakesBackOnlyItsOwnValue) {
  struct Flavour {
    const char* why;
    std::string suffix;  // of the site's id: "|TRUE" for an extended property
    std::string shared, ownA, ownB;
    std::string valueA, valueB;
  };
  const Flavour flavours[] = {
      {"plain", "", "Owner", "OnlyA", "OnlyB", "ProdA", "ProdB"},
      {"extended", "|TRUE", "MaxConnections", "MaxBandwidth", "LogPluginClsid", "11", "22"},
  };
  Output({Statement("Set IIS Property", {"TRUE", "", "1", "", "Owner", "Admin"}),
          Statement("Create IIS Site", {"Old", "5", "", "old.example", "8081", "", "120", "TRUE",
                                        "TRUE", "FALSE", "FALSE", "TRUE", "FALSE", "10", "1"})});
  for (const Flavour& f : flavours) {
    for (const std::string site : {"1", "5"}) {
      const std::string siteId = site + f.suffix;
      const auto property = [&](const std::string& name) {
        return Output(
            {Statement("Get IIS Property", {"TRUE", "", siteId, "", name, "V"}), Write("$V$")});
      };
      const auto product = [&](bool b) {
        return std::vector<std::string>{
            Statement("Set IIS Property",
                      {"TRUE", "", siteId, "", f.shared, b ? f.valueB : f.valueA}),
            Statement("Set IIS Property", {"TRUE", "", siteId, "", b ? f.ownB : f.ownA, "33"}),
        };
      };
      for (const bool firstOutFirst : {true, false}) {
        SCOPED_TRACE(std::string(f.why) + ", site " + site +
                     (firstOutFirst ? ", A goes first" : ", B goes first"));
        const qov::testing::MachineSnapshot before =
            qov::testing::TakeMachineSnapshot(prefix_.Root());
        RunProduct(product(false), false, true);
        RunProduct(product(true), true, true);
        EXPECT_EQ(property(f.shared), (std::vector<std::string>{f.valueB}));
        RunProduct({}, !firstOutFirst, false);
        // The value of the product that stays, whichever wrote last, and its own property.
        EXPECT_EQ(property(f.shared),
                  (std::vector<std::string>{firstOutFirst ? f.valueB : f.valueA}));
        EXPECT_EQ(property(firstOutFirst ? f.ownB : f.ownA), (std::vector<std::string>{"33"}));
        EXPECT_NE(property(firstOutFirst ? f.ownA : f.ownB), (std::vector<std::string>{"33"}));
        RunProduct({}, firstOutFirst, false);
        fs::remove(Drive("out.txt"));
        const qov::testing::MachineSnapshot after =
            qov::testing::TakeMachineSnapshot(prefix_.Root());
        EXPECT_EQ(before, after) << qov::testing::DescribeDifference(before, after);
      }
    }
  }
}

// One product sets a property kept on the site itself, the other adds a folder to that site:
// removing the first keeps the other's folder, in both orders of the installs.
TEST_P(IisScenario, ASitePropertyOfOneProduct_ItsRemovalKeepsTheOtherProductsFolder) {
  const std::vector<std::string> property = {
      Statement("Set IIS Property", {"TRUE", "", "1|TRUE", "", "MaxConnections", "10"})};
  const std::vector<std::string> folder = {
      Statement("Create Virtual Folder",
                {"bfolder", "C:\\Web\\bfolder", "FALSE", "TRUE", "FALSE", "FALSE", "TRUE", "FALSE",
                 "0", "1", "TRUE", "index.htm", "", "TRUE", "FALSE", "FALSE", "", "1"})};
  Output({Statement("Set IIS Property", {"TRUE", "", "1", "", "Owner", "Admin"})});
  for (const bool propertyFirst : {true, false}) {
    SCOPED_TRACE(propertyFirst ? "the property first" : "the folder first");
    const std::string store = Store();
    // A sets the property, B adds the folder; A goes first.
    RunProduct(propertyFirst ? property : folder, !propertyFirst, true);
    RunProduct(propertyFirst ? folder : property, propertyFirst, true);
    RunProduct({}, false, false);
    EXPECT_NE(Store().find("C:\\Web\\bfolder"), std::string::npos) << Store();
    RunProduct({}, true, false);
    EXPECT_EQ(Store(), store);
  }
}

// A machine with no configuration file yet: the install that made it leaves it to the other
// product that writes into it, and the last one out takes it away with the folders made for it.
TEST_P(IisScenario, AStoreTheInstallMade_GoesWithTheLastProduct) {
  const fs::path file = Iis7() ? Drive("Windows/System32/inetsrv/config/applicationHost.config")
                               : Drive("Windows/System32/inetsrv/MetaBase.xml");
  const auto changes = [](const std::string& product) {
    return std::vector<std::string>{
        Statement("Set IIS Property", {"TRUE", "", "1", "", "Owner", "Prod" + product}),
        Statement("Create Virtual Folder",
                  {product, "C:\\Web\\" + product, "FALSE", "TRUE", "FALSE", "FALSE", "TRUE",
                   "FALSE", "0", "1", "TRUE", "index.htm", "", "TRUE", "FALSE", "FALSE", "", "1"})};
  };
  struct Case {
    const char* why;
    bool second;
    bool firstOutFirst;
  };
  // What any first run leaves on a machine.
  Output({Statement("Set Variable", {"X", "1"})});
  for (const Case& c : {Case{"one product", false, true}, Case{"two, A goes first", true, true},
                        Case{"two, B goes first", true, false}}) {
    SCOPED_TRACE(c.why);
    ASSERT_FALSE(fs::exists(file));
    const qov::testing::MachineSnapshot before = qov::testing::TakeMachineSnapshot(prefix_.Root());
    RunProduct(changes("a"), false, true);
    ASSERT_TRUE(fs::exists(file));
    if (c.second) {
      RunProduct(changes("b"), true, true);
      RunProduct({}, !c.firstOutFirst, false);
      EXPECT_TRUE(fs::exists(file));
      EXPECT_NE(Store().find(c.firstOutFirst ? "C:\\Web\\b" : "C:\\Web\\a"), std::string::npos)
          << Store();
    }
    RunProduct({}, c.second && c.firstOutFirst, false);
    const qov::testing::MachineSnapshot after = qov::testing::TakeMachineSnapshot(prefix_.Root());
    EXPECT_EQ(before, after) << qov::testing::DescribeDifference(before, after);
  }
}

INSTANTIATE_TEST_SUITE_P(Roads, IisScenario, ::testing::Values(6u, 7u),
                         [](const ::testing::TestParamInfo<unsigned>& info) {
                           return "Iis" + std::to_string(info.param);
                         });

}  // namespace
}  // namespace qov::engine
