#include "tools/qovbuild/package_writer.h"

#include <gtest/gtest.h>

#include "platform/files/path_mapper.h"
#include "platform/msi/msi_database.h"
#include "platform/msi/msi_service.h"
#include "platform/prefix/prefix.h"
#include "platform/registry/registry.h"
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
  options.Stub = options.QovLib = fs::read_symlink("/proc/self/exe");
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

}  // namespace
}  // namespace qov::tools
