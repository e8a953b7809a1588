// The .NET tool commands as a user sees them: setups built with the setup builder and run silent
// on a machine whose Framework tools are stand-ins in the program map, each of which writes down
// how it was called (its version, its folder, each argument) and ends with a chosen exit code.

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "platform/prefix/prefix.h"
#include "platform/process/launcher.h"
#include "tests/support/setup_scenario.h"

namespace qov::engine {
namespace {

namespace fs = std::filesystem;
using qov::testing::ReadFile;
using qov::testing::Statement;
using qov::testing::Write;

// The three Framework folders the tests fake; the ngen test with a failing v4 expects its calls in
// the order kV4 then kV11, with kV2 traced as not started between them.
constexpr const char* kV4 = "v4.0.30319";
constexpr const char* kV2 = "v2.0.50727";
constexpr const char* kV11 = "v1.1.4322";
// The blank in this path lets the tests check that it reaches each tool as a single argument;
// SetUp creates the file behind it.
constexpr const char* kAssembly = "C:\\Apps\\My App\\Acme.dll";

class DotNetScenario : public qov::testing::SetupScenario {
 protected:
  // Each test starts with the prefix layout in place and Acme.dll on the drive, so Folder("Apps/My
  // App") can be canonicalised.
  void SetUp() override {
    platform::Prefix::Current().EnsureLayout();
    fs::create_directories(Drive("Apps/My App"));
    qov::testing::WriteFile(Drive("Apps/My App/Acme.dll"), "assembly");
  }

  // The tool of a version: "version|folder|arg|arg..." on a line of calls.txt, then the exit code.
  void FakeTool(const std::string& version, const std::string& tool, int exitCode) {
    // Named after version and tool, such as "v4.0.30319-ngen.exe", so fakes of different versions
    // never overwrite one another.
    const fs::path script = dir_.Path() / (version + "-" + tool);
    // Appends one line per call to calls.txt: the version, the physical working directory from pwd
    // -P, then each argument after a '|'. For example, "install" of kAssembly under v4 writes
    // "v4.0.30319|<folder>|install|C:\Apps\My App\Acme.dll". Quoting "$a" keeps an argument with
    // blanks or quotes whole.
    qov::testing::WriteFile(
        script, "#!/bin/sh\n{ printf '%s|%s' '" + version + "' \"$(pwd -P)\"; for a in \"$@\"; " +
                    "do printf '|%s' \"$a\"; done; echo; } >> '" + Calls().string() + "'\nexit " +
                    std::to_string(exitCode) + "\n");
    // Without the execute bit, the mapped program could not be started and would look like a
    // missing Framework.
    fs::permissions(script, fs::perms::owner_all);
    // Only versions mapped here can start; any other version's tool shows up in the trace as
    // "could not be started".
    ASSERT_EQ(platform::MapProgram(
                  "C:\\Windows\\Microsoft.NET\\Framework\\" + version + "\\" + tool, script),
              platform::kErrorSuccess);
  }

  fs::path Calls() const { return dir_.Path() / "calls.txt"; }
  // Gives an empty vector when no fake ever ran, because calls.txt does not exist yet; otherwise
  // the lines come back in call order.
  std::vector<std::string> CallLines() const {
    std::vector<std::string> lines;
    std::istringstream text(fs::exists(Calls()) ? ReadFile(Calls()) : std::string());
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    return lines;
  }
  // canonical resolves symlinks, so this matches the folder the fake printed with pwd -P; it
  // throws if the folder does not exist.
  std::string Folder(const std::string& relative) const {
    return fs::canonical(Drive(relative)).string();
  }
};

// All three versions succeed, yet only one line is expected, which shows that the first success
// ends the search.
TEST_F(DotNetScenario, GenerateNativeImages_TheNewestToolThatSucceedsEndsTheSearch) {
  for (const char* version : {kV4, kV2, kV11}) FakeTool(version, "ngen.exe", 0);
  Output({
      Statement("Set Variable", {"ASSEMBLY", kAssembly}),
      Statement("Generate Native Images", {"$ASSEMBLY$"}),
  });
  // One argument for the path with its blank, run in the assembly's folder.
  EXPECT_EQ(CallLines(), (std::vector<std::string>{std::string(kV4) + "|" + Folder("Apps/My App") +
                                                   "|install|" + kAssembly}));
}

// The "|FALSE" suffix asks for removal, and the expected lines show v4 receiving "uninstall" while
// v1.1 receives "/delete".
TEST_F(DotNetScenario, GenerateNativeImages_Uninstall_FallsBackToOlderToolsAndTracesEachFailure) {
  FakeTool(kV4, "ngen.exe", 5);  // fails; 2.0 is not there at all; 1.1 succeeds
  FakeTool(kV11, "ngen.exe", 0);
  const std::vector<std::string> out = Output({
      Statement("Generate Native Images", {std::string(kAssembly) + "|FALSE"}),
      Write("went on"),
  });
  // The failed tools only reach the trace; the setup still runs the next statement.
  EXPECT_EQ(out, (std::vector<std::string>{"went on"}));
  const std::string folder = Folder("Apps/My App");
  EXPECT_EQ(CallLines(),
            (std::vector<std::string>{std::string(kV4) + "|" + folder + "|uninstall|" + kAssembly,
                                      std::string(kV11) + "|" + folder + "|/delete|" + kAssembly}));
  EXPECT_TRUE(TraceHas("v4.0.30319\\ngen.exe ended with exit code 5")) << ReadFile(Log());
  EXPECT_TRUE(TraceHas("v2.0.50727\\ngen.exe could not be started")) << ReadFile(Log());
}

// No fake is mapped here, so every version of both tools fails to start.
TEST_F(DotNetScenario, NoFrameworkAtAll_EveryToolIsNamedInTheTraceAndTheSetupGoesOn) {
  const std::vector<std::string> out = Output({
      Statement("Run .NET Installer Class", {kAssembly, "TRUE"}),
      Statement("Register Assembly", {kAssembly}),
      Write("went on"),
  });
  EXPECT_EQ(out, (std::vector<std::string>{"went on"}));
  for (const char* version : {kV4, kV2, kV11}) {
    for (const char* tool : {"installutil.exe", "regasm.exe"}) {
      EXPECT_TRUE(TraceHas(std::string(version) + "\\" + tool + " could not be started"))
          << version << tool;
    }
  }
}

// The expected lines show how the flags map: installer class with "FALSE" adds /u, "TRUE" adds
// nothing, and "|TRUE|TRUE" puts /codebase after /tlb.
TEST_F(DotNetScenario, InstallerClassAndRegisterAssembly_PassTheirFlags) {
  FakeTool(kV4, "installutil.exe", 0);
  FakeTool(kV4, "regasm.exe", 0);
  Output({
      Statement("Run .NET Installer Class", {kAssembly, "FALSE"}),
      Statement("Register Assembly", {kAssembly}),
      Statement("Register Assembly", {std::string(kAssembly) + "|TRUE|TRUE"}),
      Statement("Register Assembly", {std::string(kAssembly) + "|FALSE"}),
      // Quotes in a path cannot split it or add arguments.
      Statement("Run .NET Installer Class", {"C:\\Apps\\My App\\a \" /x \"b.dll", "TRUE"}),
  });
  // Every call is expected under v4 and in the assembly's folder, including the one whose path
  // holds quotes.
  const std::string head = std::string(kV4) + "|" + Folder("Apps/My App") + "|";
  EXPECT_EQ(CallLines(), (std::vector<std::string>{
                             head + "/u|" + kAssembly,
                             head + "/tlb|" + kAssembly + "|/silent",
                             head + "/tlb|/codebase|" + kAssembly + "|/silent",
                             head + "/tlb|/unregister|" + kAssembly + "|/silent",
                             head + "C:\\Apps\\My App\\a \" /x \"b.dll",
                         }));
}

// A display name that matches a folder under GAC_32 is turned into the path of the DLL inside it,
// and the tool is run in that folder.
TEST_F(DotNetScenario, RegisterAssembly_DisplayNameIsLookedUpInTheAssemblyCache) {
  FakeTool(kV4, "regasm.exe", 0);
  const std::string cached = "Windows/assembly/GAC_32/Acme.Data/1.2.0.0__0123456789abcdef";
  fs::create_directories(Drive(cached));
  qov::testing::WriteFile(Drive(cached + "/Acme.Data.dll"), "cached assembly");
  const std::string found =
      "Acme.Data, Version=1.2.0.0, Culture=neutral, PublicKeyToken=0123456789abcdef";
  const std::string missing = "Other, Version=1.0.0.0, Culture=neutral, PublicKeyToken=ff";
  Output({
      Statement("Register Assembly", {found}),
      Statement("Register Assembly", {missing}),
  });
  const std::vector<std::string> calls = CallLines();
  // ASSERT so that calls[1] is never read when fewer than two calls were made.
  ASSERT_EQ(calls.size(), 2u) << ReadFile(Calls());
  EXPECT_EQ(calls[0], std::string(kV4) + "|" + Folder(cached) +
                          "|/tlb|C:\\Windows\\assembly\\GAC_32\\Acme.Data\\1.2.0.0__"
                          "0123456789abcdef\\Acme.Data.dll|/silent");
  // Found nowhere: handed over as written, as one argument.
  EXPECT_TRUE(calls[1].ends_with("|/tlb|" + missing + "|/silent")) << calls[1];
}

}  // namespace
}  // namespace qov::engine
