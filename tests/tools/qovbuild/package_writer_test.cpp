#include "tools/qovbuild/package_writer.h"

#include <gtest/gtest.h>

#include "platform/ado/odbc_environment.h"
#include "platform/assembly/assembly_cache.h"
#include "platform/files/path_mapper.h"
#include "platform/msi/msi_database.h"
#include "platform/msi/msi_service.h"
#include "platform/odbc/odbc_installer.h"
#include "platform/prefix/prefix.h"
#include "platform/registry/registry.h"
#include "platform/services/services.h"
#include "platform/shelllink/shell_link.h"
#include "tests/support/temp_prefix.h"
#include "tools/qovbuild/readable_script.h"
#include "tools/qovbuild/setup_builder.h"

namespace qov::tools {
namespace {

namespace fs = std::filesystem;
using qov::testing::ReadFile;
using qov::testing::WriteFile;

constexpr const char* kScript = R"([product]
code = {6F1C2A3B-0000-4000-8000-0000000000A1}
name = Demo
publisher = Acme
version = 2.1
revision = {6F1C2A3B-0000-4000-8000-0000000000A2}

[filetable]
group = 0000000A
file = app.txt |
file = docs\read[me].txt | docs

[statement]
command = Install Files
group = 0000000A
param = app.txt
param = FALSE|
param = $TARGETDIR$
param = FALSE
param = FALSE
param = FALSE
param = FALSE
param = FALSE
param = FALSE
param = FALSE
param = FALSE
param = FALSE

[statement]
command = Write Registry
group = 0000000B
param = 0
param = 4
param = Software\Demo
param = Home
param = $TARGETDIR$
param = TRUE
param = FALSE

[statement]
command = Write Registry
group = 0000000C
param = 0
param = 2
param = Software\Demo
param = Level
param = 5
param = FALSE
param = TRUE

[statement]
command = Create Folder
group = 0000000D
param = $TARGETDIR$\logs

[statement]
command = Edit INI File
group = 0000000E
param = $TARGETDIR$
param = demo.ini
param = 0
param = Paths
param = Home
param = $TARGETDIR$

[statement]
command = Set Environment
group = 0000000F
param = DEMO_PATH
param = $TARGETDIR$
param = 0
param = 1
param = FALSE
param = FALSE

[statement]
command = Create Shortcut
group = 00000010
param = $TARGETDIR$\app.txt
param = Demo App
param = $STARTMENU$
param = Opens [the] app
param = /x
param = $TARGETDIR$
param = |FALSE
param = 0|
param = 1|
)";

class PackageWriterTest : public ::testing::Test {
 protected:
  fs::path Host(const std::string& windowsPath) {
    fs::path host;
    platform::ToHostPath(windowsPath, host);
    return host;
  }
  void Write(bool patch, const std::map<std::string, std::string>& data) {
    for (const auto& [path, content] : data) WriteFile(Host("C:\\Build\\data\\" + path), content);
    TPackageOptions options;
    options.Package = Host(patch ? "C:\\Build\\setup.msp" : "C:\\Build\\setup.msi");
    options.Cabinet = Host(patch ? "C:\\Build\\setup.patch.zip" : "C:\\Build\\setup.zip");
    options.DataFolder = Host("C:\\Build\\data");
    options.Patch = patch;
    WriteInstallerPackage(CompileReadableScript(kScript, "/src/demo.qovs"), options);
  }

  qov::testing::ScopedPrefix prefix_;
};

// The properties the statements hand over when they run, as the interpreter queues them.
constexpr const char* kRunProperties =
    "ALLUSERS=1 A0000000A=TRUE P0000000A_1=C:\\Demo A0000000B=TRUE P0000000B_3=C:\\Demo "
    "A0000000C=TRUE A0000000D=TRUE P0000000D_1=C:\\Demo\\logs A0000000E=TRUE "
    "P0000000E_1=C:\\Demo P0000000E_2=Paths P0000000E_3=Home P0000000E_4=C:\\Demo "
    "A0000000F=TRUE P0000000F_1=C:\\Demo A00000010=TRUE P00000010_1=C:\\Menu "
    "P00000010_2=C:\\Demo\\app.txt P00000010_3=/x P00000010_4=C:\\Demo";

TEST_F(PackageWriterTest, StatementsBecomeRowsThatInstallTheirChanges) {
  Write(false, {{"app.txt", "application"}, {"docs\\read[me].txt", "read me"}});
  ASSERT_EQ(platform::msi::MsiInstallProduct("C:\\Build\\setup.msi", kRunProperties),
            platform::kErrorSuccess);
  EXPECT_EQ(ReadFile(Host("C:\\Demo\\app.txt")), "application");
  EXPECT_EQ(ReadFile(Host("C:\\Demo\\docs\\read[me].txt")), "read me");
  auto& registry = platform::MachineRegistry();
  EXPECT_EQ(registry.QueryText(platform::RegRoot::LocalMachine, "Software\\Demo", "Home",
                               platform::kKeyWow64_32Key),
            "C:\\Demo");
  platform::RegValue level;
  ASSERT_EQ(registry.QueryValue(platform::RegRoot::LocalMachine, "Software\\Demo", "Level", level,
                                platform::kKeyWow64_32Key),
            platform::kErrorSuccess);
  EXPECT_EQ(level.AsDword(), 5u);
  EXPECT_TRUE(fs::is_directory(Host("C:\\Demo\\logs")));
  EXPECT_NE(ReadFile(Host("C:\\Demo\\demo.ini")).find("Home=C:\\Demo"), std::string::npos);
  platform::ShellLink link;
  ASSERT_EQ(platform::LoadShellLink("C:\\Menu\\Demo App.lnk", link), platform::kErrorSuccess);
  EXPECT_EQ(link.target, "C:\\Demo\\app.txt");
  EXPECT_EQ(link.description, "Opens [the] app");  // brackets of a literal stay as written
}

TEST_F(PackageWriterTest, StatementsThatDidNotRunChangeNothing) {
  Write(false, {{"app.txt", "application"}, {"docs\\read[me].txt", "read me"}});
  ASSERT_EQ(platform::msi::MsiInstallProduct("C:\\Build\\setup.msi",
                                             "ALLUSERS=1 A0000000A=FALSE A0000000B=FALSE "
                                             "A0000000C=FALSE A0000000D=TRUE "
                                             "P0000000D_1=C:\\Only"),
            platform::kErrorSuccess);
  EXPECT_TRUE(fs::is_directory(Host("C:\\Only")));
  EXPECT_FALSE(fs::exists(Host("C:\\Demo")));
  EXPECT_FALSE(platform::MachineRegistry()
                   .QueryText(platform::RegRoot::LocalMachine, "Software\\Demo", "Home",
                              platform::kKeyWow64_32Key)
                   .has_value());
}

TEST_F(PackageWriterTest, PatchReplacesTheGroupFiles) {
  Write(false, {{"app.txt", "application"}, {"docs\\read[me].txt", "read me"}});
  ASSERT_EQ(platform::msi::MsiInstallProduct("C:\\Build\\setup.msi", kRunProperties),
            platform::kErrorSuccess);
  Write(true, {{"app.txt", "application 2"}, {"docs\\read[me].txt", "read me"}});
  platform::msi::MsiDatabase patch;
  ASSERT_EQ(platform::msi::MsiDatabase::Open(Host("C:\\Build\\setup.msp"),
                                             platform::msi::MsiDatabase::Mode::ReadOnly, patch),
            platform::kErrorSuccess);
  EXPECT_EQ(patch.Property("TargetProductCode"), "{6F1C2A3B-0000-4000-8000-0000000000A1}");
  EXPECT_EQ(platform::msi::MsiApplyPatch("C:\\Build\\setup.msp", "", 0, "ADDLOCAL=ALL"),
            platform::kErrorSuccess);
  EXPECT_EQ(ReadFile(Host("C:\\Demo\\app.txt")), "application 2");
}

// A component's id follows what its statement installs: a statement added in front of the others
// (the builder numbering the statements that name no group by their place) changes no other
// component's id; two statements alike get two ids.
TEST_F(PackageWriterTest, ComponentIdsFollowWhatTheStatementsInstallNotTheirPlace) {
  const auto value = [](const std::string& name) {
    return "[statement]\ncommand = Write Registry\nparam = 0\nparam = 1\nparam = Software\\Demo\n"
           "param = " +
           name + "\nparam = x\nparam = TRUE\nparam = FALSE\n\n";
  };
  const std::string product =
      "[product]\ncode = {6F1C2A3B-0000-4000-8000-0000000000A1}\nname = Demo\n"
      "revision = {6F1C2A3B-0000-4000-8000-0000000000A2}\n\n";
  // The component id of each value name's row.
  const auto ids = [&](const std::string& statements) {
    TPackageOptions options;
    options.Package = Host("C:\\Build\\ids.msi");
    options.Cabinet = Host("C:\\Build\\ids.zip");
    options.DataFolder = Host("C:\\Build\\data");
    fs::create_directories(options.Package.parent_path());
    fs::remove(options.Package);
    WriteInstallerPackage(CompileReadableScript(product + statements, "/src/ids.qovs"), options);
    platform::msi::MsiDatabase db;
    EXPECT_EQ(platform::msi::MsiDatabase::Open(options.Package,
                                               platform::msi::MsiDatabase::Mode::ReadOnly, db),
              platform::kErrorSuccess);
    std::map<std::string, std::string> componentIds;
    for (const auto& component : db.Rows("Component")) componentIds[component[0]] = component[1];
    std::multimap<std::string, std::string> byName;
    for (const auto& row : db.Rows("Registry")) byName.emplace(row[3], componentIds[row[5]]);
    return byName;
  };
  const auto first = ids(value("Kept") + value("Twice") + value("Twice"));
  const auto second = ids(value("Added") + value("Kept") + value("Twice") + value("Twice"));
  EXPECT_EQ(first.find("Kept")->second, second.find("Kept")->second);
  const auto [from, to] = first.equal_range("Twice");
  ASSERT_EQ(std::distance(from, to), 2);
  EXPECT_NE(from->second, std::next(from)->second);
}

TEST_F(PackageWriterTest, AMissingGroupFileFailsTheBuild) {
  WriteFile(Host("C:\\Build\\data\\app.txt"), "application");
  TPackageOptions options;
  options.Package = Host("C:\\Build\\setup.msi");
  options.Cabinet = Host("C:\\Build\\setup.zip");
  options.DataFolder = Host("C:\\Build\\data");
  EXPECT_THROW(WriteInstallerPackage(CompileReadableScript(kScript, "/src/demo.qovs"), options),
               ESetupBuildError);
}

TEST_F(PackageWriterTest, TheBuilderWritesPackageAndCabinetBesideTheProgram) {
  qov::testing::TempDir dir;
  WriteFile(dir.Path() / "demo.qovs", kScript);
  WriteFile(dir.Path() / "files" / "app.txt", "application");
  WriteFile(dir.Path() / "files" / "docs" / "read[me].txt", "read me");
  TSetupBuildOptions options;
  options.Script = dir.Path() / "demo.qovs";
  options.Stub = fs::read_symlink("/proc/self/exe");
  options.QovLib = QOVLIB_PATH;
  options.Output = dir.Path() / "dist" / "setup";
  options.Package = true;
  options.DataFolder = dir.Path() / "files";
  BuildSetup(options);
  platform::msi::MsiDatabase db;
  ASSERT_EQ(platform::msi::MsiDatabase::Open(dir.Path() / "dist" / "setup.msi",
                                             platform::msi::MsiDatabase::Mode::ReadOnly, db),
            platform::kErrorSuccess);
  EXPECT_EQ(db.Property("ProductCode"), "{6F1C2A3B-0000-4000-8000-0000000000A1}");
  EXPECT_EQ(db.Rows("Media").at(0).at(3), "setup.zip");
  EXPECT_TRUE(fs::is_regular_file(dir.Path() / "dist" / "data" / "setup.zip"));
  EXPECT_FALSE(fs::exists(dir.Path() / "dist" / "setup.msi.part"));
}

constexpr const char* kRegistrationScript = R"([product]
code = {6F1C2A3B-0000-4000-8000-0000000000B1}
name = Demo Services
revision = {6F1C2A3B-0000-4000-8000-0000000000B2}

[filetable]
group = 00000020
file = svc.exe |
group = 00000022
file = drv.so |
group = 00000027
file = drv2.so | drv2setup.so
file = drv2setup.so |
group = 00000024
file = core.dll | Demo.Core, Version=2.0.0.0, Culture=neutral, PublicKeyToken=00112233445566ff

[statement]
command = Install Service
group = 00000020
param = svc.exe
param = $TARGETDIR$
param = FALSE|
param = DemoSvc
param = Demo Service
param = Runs the demo
param = 0
param = FALSE
param =
param = Tcpip~Dhcp
param = 1
param = 1
param =
param =
param = -x

[statement]
command = Control Service
group = 00000021
param = DemoSvc
param =
param = 0
param = TRUE

[statement]
command = Install ODBC Driver
group = 00000022
param = Demo Driver
param = drv.so
param = FALSE|
param = $TARGETDIR$
param = FALSE
param = APILevel=1$NEWLINE$Home=[P00000022_1]

[statement]
command = Install ODBC Driver
group = 00000027
param = Other Driver
param = drv2.so
param = FALSE|
param = $TARGETDIR$
param = FALSE
param =

[statement]
command = Create ODBC DSN
group = 00000023
param = DemoData
param = Demo Driver
param = FALSE
param = Database=demo.db

[statement]
command = Install Assembly
group = 00000024
param = core.dll
param = TRUE
param = $TARGETDIR$

[statement]
command = Create File Type
group = 00000025
param = Demo.File
param = $TARGETDIR$\svc.exe
param = Demo File
param = $TARGETDIR$\svc.exe
param = 2
param = .demo
param = "open,%1"

[statement]
command = Advertised File Type
group = 00000028
param = Demo.Note
param = C:\Notes\notes.exe
param = Demo [Note]
param =
param =
param =
param = "edit,-e"

[statement]
command = Copy/Move Local Files
group = 00000026
param = C:\Seed
param = *.log
param = $TARGETDIR$\logs
param =
param = TRUE
param = |FALSE
)";

// What those statements hand over at run time.
constexpr const char* kRegistrationProperties =
    "ALLUSERS=1 A00000020=TRUE P00000020_1=C:\\Demo P00000020_2=DemoSvc "
    "P00000020_3=\"Demo Service\" P00000020_5=Tcpip$NULL$Dhcp P00000020_8=-x "
    "P00000020_9=\"Runs the demo\" A00000021=TRUE P00000021_1=DemoSvc A00000022=TRUE "
    "P00000022_1=C:\\Demo A00000023=TRUE A00000024=TRUE P00000024_1=C:\\Demo A00000025=TRUE "
    "P00000025_1=Demo.File P00000025_2=C:\\Demo\\svc.exe P00000025_3=\"Demo File\" "
    "P00000025_4=C:\\Demo\\svc.exe P00000025_5=2 A00000026=TRUE P00000026_1=C:\\Seed "
    "P00000026_2=C:\\Demo\\logs A00000027=TRUE P00000027_1=C:\\Demo A00000028=TRUE";

constexpr const char* kDemoAssembly =
    "Demo.Core, Version=2.0.0.0, Culture=neutral, PublicKeyToken=00112233445566ff";

TEST_F(PackageWriterTest, ServiceOdbcAssemblyFileTypeAndCopyStatementsInstallAndGo) {
  const fs::path odbc = platform::ado::EnsureOdbcConfiguration();
  for (const auto& [path, content] : std::map<std::string, std::string>{{"svc.exe", "service"},
                                                                        {"drv.so", "driver"},
                                                                        {"drv2.so", "driver 2"},
                                                                        {"drv2setup.so", "setup 2"},
                                                                        {"core.dll", "assembly"}}) {
    WriteFile(Host("C:\\Build\\data\\" + path), content);
  }
  WriteFile(Host("C:\\Seed\\day.log"), "log");
  TPackageOptions options;
  options.Package = Host("C:\\Build\\setup.msi");
  options.Cabinet = Host("C:\\Build\\setup.zip");
  options.DataFolder = Host("C:\\Build\\data");
  WriteInstallerPackage(CompileReadableScript(kRegistrationScript, "/src/demo.qovs"), options);
  ASSERT_EQ(platform::msi::MsiInstallProduct("C:\\Build\\setup.msi", kRegistrationProperties),
            platform::kErrorSuccess);

  platform::ServiceConfig service;
  ASSERT_EQ(platform::QueryServiceConfig("DemoSvc", service), platform::kErrorSuccess);
  EXPECT_EQ(service.imagePath, "\"C:\\Demo\\svc.exe\" -x");
  EXPECT_EQ(service.displayName, "Demo Service");
  EXPECT_EQ(service.description, "Runs the demo");
  EXPECT_EQ(service.dependencies, (std::vector<std::string>{"Tcpip", "Dhcp"}));
  EXPECT_EQ(service.start, 3u);
  EXPECT_EQ(service.type, 0x10u);
  std::uint32_t state = 0;
  ASSERT_EQ(platform::QueryServiceState("", "DemoSvc", state), platform::kErrorSuccess);
  EXPECT_EQ(state, platform::kServiceRunning);  // "Control Service" started it

  EXPECT_TRUE(platform::odbc::DriverInstalled("Demo Driver"));
  const std::string drivers = ReadFile(odbc / "odbcinst.ini");
  EXPECT_NE(drivers.find("Home=C:\\Demo"), std::string::npos) << drivers;
  // The setup library is the group file that the driver's pair names.
  EXPECT_NE(drivers.find("Setup=" + Host("C:\\Demo\\drv2setup.so").string()), std::string::npos)
      << drivers;
  EXPECT_TRUE(platform::odbc::DataSourceExists("DemoData", false));
  EXPECT_EQ(ReadFile(Host("C:\\Demo\\drv.so")), "driver");

  EXPECT_TRUE(platform::AssemblyInstalled(kDemoAssembly));
  EXPECT_FALSE(fs::exists(Host("C:\\Demo\\core.dll")));

  auto& registry = platform::MachineRegistry();
  auto classes = [&](const std::string& key) {
    return registry.QueryText(platform::RegRoot::ClassesRoot, key, "", platform::kKeyWow64_32Key);
  };
  EXPECT_EQ(classes(".demo"), "Demo.File");
  EXPECT_EQ(classes("Demo.File"), "Demo File");
  EXPECT_EQ(classes("Demo.File\\DefaultIcon"), "C:\\Demo\\svc.exe,2");
  EXPECT_EQ(classes("Demo.File\\shell\\open\\command"), "\"C:\\Demo\\svc.exe\" %1");
  // The advertised type, without an extension, as written in the script.
  EXPECT_EQ(classes("Demo.Note"), "Demo [Note]");
  EXPECT_EQ(classes("Demo.Note\\Shell\\edit\\Command"), "\"C:\\Notes\\notes.exe\" -e");
  EXPECT_FALSE(classes("Demo.Note\\DefaultIcon").has_value());

  EXPECT_EQ(ReadFile(Host("C:\\Demo\\logs\\day.log")), "log");
  EXPECT_EQ(ReadFile(Host("C:\\Seed\\day.log")), "log");  // copied, not moved

  ASSERT_EQ(platform::msi::MsiInstallProduct("C:\\Build\\setup.msi", "REMOVE=ALL"),
            platform::kErrorSuccess);
  EXPECT_EQ(platform::QueryServiceConfig("DemoSvc", service), platform::kErrorServiceDoesNotExist);
  EXPECT_FALSE(platform::odbc::DriverInstalled("Demo Driver"));
  EXPECT_FALSE(platform::odbc::DataSourceExists("DemoData", false));
  EXPECT_FALSE(platform::AssemblyInstalled(kDemoAssembly));
  EXPECT_FALSE(classes(".demo").has_value());
  EXPECT_FALSE(classes("Demo.File").has_value());
  EXPECT_FALSE(classes("Demo.Note").has_value());
}

}  // namespace
}  // namespace qov::tools
