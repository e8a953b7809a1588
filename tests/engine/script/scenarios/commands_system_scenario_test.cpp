// The registry, environment, process, service and restart commands seen as a user sees them:
// setups built with the setup builder, run silent in a prefix seeded for each case, their answers
// written out with "Write to Text File".

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/files/path_mapper.h"
#include "platform/prefix/prefix.h"
#include "platform/process/launcher.h"
#include "platform/profile/os_profile.h"
#include "platform/registry/registry.h"
#include "platform/restart/restart.h"
#include "platform/restore/system_restore.h"
#include "platform/services/services.h"
#include "platform/text/text.h"
#include "tests/support/setup_scenario.h"
#include "tests/support/type_library_file.h"

namespace qov::engine {
namespace {

namespace fs = std::filesystem;
using platform::RegRoot;
using platform::RegValue;
using qov::testing::RunProgram;
using qov::testing::RunResult;
using qov::testing::ScriptWith;
using qov::testing::SplitCrLf;
using qov::testing::Statement;
using qov::testing::Write;

// Registry key the cases seed under RegRoot::CurrentUser; the scripts reach the same values with
// root number "1", as the first test's answers show.
constexpr const char* kAcme = "Software\\Acme";
// The product code of ScriptWith's setups, and its resume entry's name.
constexpr const char* kResumeName = "1B2C3D4E";

// Fixture shared by every case: a freshly laid-out prefix, one registry accessor, and two helpers,
// one that builds a setup the builder would reject and one that seeds a value.
class SystemScenario : public qov::testing::SetupScenario {
 protected:
  // Lays out the current prefix before each case, so the drive and registry the seeds and checks
  // touch exist.
  void SetUp() override { platform::Prefix::Current().EnsureLayout(); }

  // Every seed, query and profile change in the cases goes through this one accessor.
  platform::Registry& Registry() { return platform::MachineRegistry(); }

  // The builder refuses a root outside its values: what the run does with one is built unchecked.
  RunResult RunUnchecked(const std::vector<std::string>& statements) {
    // With unchecked set, BuildNext builds statements whose arguments the builder would otherwise
    // refuse. The cases use it to reach the run's own handling of a bad root.
    qov::testing::SetupFiles files;
    files.unchecked = true;
    const std::filesystem::path setup = BuildNext(ScriptWith(statements), files);
    // The setup is run under /usr/bin/timeout with a limit of 60 seconds, so a run that hangs is
    // killed and the case does not stall. The result is handed back as is: callers check the exit
    // code and output themselves.
    return RunProgram("/usr/bin/timeout", {"60", setup.string(), "/s", "/l=" + Log().string()});
  }

  // Writes through the 64-bit view. Because ASSERT_EQ sits in a void helper, a failed write ends
  // only this helper, not the calling test.
  void Seed(RegRoot root, const std::string& key, const std::string& name, const RegValue& value) {
    ASSERT_EQ(Registry().CreateKeyAndSetValue(root, key, name, value, platform::kKeyWow64_64Key),
              platform::kErrorSuccess);
  }
};

// Each case reads a value into R and checks it into C, written as "R|C". The answers show that a
// read gives the value or an empty text, while a check gives the value or an error word.
TEST_F(SystemScenario, ReadAndCheckRegistry_EveryValueTypeAndFailure) {
  // The value written under the empty name is the key's default value. The last case reads it with
  // name "".
  Seed(RegRoot::CurrentUser, kAcme, "Text", RegValue::String("hello"));
  Seed(RegRoot::CurrentUser, kAcme, "Expand",
       RegValue::String("%TEMP%\\x", platform::kRegExpandSz));
  // A DWORD is shown as a signed 32-bit number: 0xFFFFFFFF comes out as "-1".
  Seed(RegRoot::CurrentUser, kAcme, "Dword", RegValue::Dword(0xFFFFFFFFu));
  // Binary data is written as uppercase hex, two digits per byte: the three bytes 01, AB, FF give
  // "01ABFF".
  Seed(RegRoot::CurrentUser, kAcme, "Bin", RegValue::Binary("\x01\xAB\xFF"));
  Seed(RegRoot::CurrentUser, kAcme, "Multi", RegValue::MultiString({"a", "b", "c"}));
  // A QWORD is not a type these commands show: the read gives "" and the check gives UNKNOWN$TYPE.
  Seed(RegRoot::CurrentUser, kAcme, "Qword", RegValue::Qword(5));
  Seed(RegRoot::CurrentUser, kAcme, "Word", RegValue::String("NO$KEY"));
  Seed(RegRoot::CurrentUser, kAcme, "", RegValue::String("default"));
  // Each row holds the expected answer of Read Registry and of Check Registry for one key and
  // value name.
  const struct {
    const char* key;
    const char* name;
    const char* read;
    const char* check;
  } cases[] = {
      {kAcme, "Text", "hello", "hello"},
      {kAcme, "Expand", "%TEMP%\\x", "%TEMP%\\x"},  // not expanded
      {kAcme, "Dword", "-1", "-1"},
      {kAcme, "Bin", "01ABFF", "01ABFF"},
      {kAcme, "Multi", "a$NEWLINE$b$NEWLINE$c", "a$NEWLINE$b$NEWLINE$c"},
      {kAcme, "Qword", "", "UNKNOWN$TYPE"},
      {kAcme, "Word", "", "NO$KEY"},  // a text that is an error word reads as empty
      {kAcme, "", "default", "default"},
      {kAcme, "Missing", "", "NO$VALUE"},
      {"Software\\NoSuchKey", "Text", "", "NO$KEY"},
  };
  std::vector<std::string> statements;
  // Three statements per row, so each row adds exactly one "$R$|$C$" line to out.txt. For the
  // multi-string row, that one line holds line breaks of its own.
  for (const auto& c : cases) {
    statements.push_back(Statement("Read Registry", {"R", "1", c.key, c.name}));
    statements.push_back(Statement("Check Registry", {"C", "1", c.key, c.name}));
    statements.push_back(Write("$R$|$C$"));
  }
  // "Write to Text File" turns each "$NEWLINE$" into a line break.
  std::string expected;
  // Every expected line ends in CRLF, the form in which out.txt is split.
  for (const auto& c : cases) expected += std::string(c.read) + "|" + c.check + "\r\n";
  // Each pass replaces one 9-character "$NEWLINE$". The Multi row
  // "a$NEWLINE$b$NEWLINE$c|a$NEWLINE$b$NEWLINE$c" becomes the five lines "a", "b", "c|a", "b",
  // "c".
  for (std::size_t at; (at = expected.find("$NEWLINE$")) != std::string::npos;) {
    expected.replace(at, 9, "\r\n");
  }
  // Both sides are split the same way, so the comparison is made line by line.
  EXPECT_EQ(Output(statements), SplitCrLf(expected));
}

// A root that is not a number is only reachable through RunUnchecked. The run must end with a
// nonzero code and the trace must name the root.
TEST_F(SystemScenario, ReadRegistry_RootThatIsNoNumberStopsTheRunWithAClearError) {
  const RunResult run =
      RunUnchecked({Statement("Read Registry", {"R", "HKLM", kAcme, "x"}), Write("not reached")});
  EXPECT_NE(run.exitCode, 0);
  EXPECT_TRUE(TraceHas("Registry root \"HKLM\" is not a number")) << run.output;
  // The run stops at the Read, so the Write after it never creates out.txt.
  EXPECT_FALSE(fs::exists(Drive("out.txt")));
}

// Deletes a single value, a whole tree, a value under root 7, and tries a non-numeric root.
// Afterwards each result is checked straight in the registry.
TEST_F(SystemScenario, DeleteRegistry_ValuesKeysAndTheDefaultRoot) {
  Seed(RegRoot::CurrentUser, kAcme, "Gone", RegValue::String("x"));
  Seed(RegRoot::CurrentUser, kAcme, "Kept", RegValue::String("y"));
  Seed(RegRoot::CurrentUser, "Software\\Tree\\Sub\\Deeper", "v", RegValue::String("z"));
  Seed(RegRoot::CurrentUser, "Software\\Other", "v", RegValue::String("z"));
  // TARGETPLATFORM is set to Win32 between the deletes. The later deletes must still reach the
  // keys that were seeded through the 64-bit view.
  RunUnchecked(
      {Statement("Delete Registry", {"1", kAcme, "Gone", "FALSE"}),
       Statement("Set Variable", {"TARGETPLATFORM", "Win32"}),
       Statement("Delete Registry", {"1", "Software\\Tree", "", "TRUE"}),
       Statement("Delete Registry", {"7", "Software\\Other", "v", "FALSE"}),  // HKCU
       Statement("Delete Registry", {"x", kAcme, "Kept", "FALSE"})});         // no number: nothing
  // The tree was seeded with two subkey levels below it. Its key being gone shows that the TRUE
  // flag removed the whole subtree.
  RegValue value;
  EXPECT_EQ(Registry().QueryValue(RegRoot::CurrentUser, kAcme, "Gone", value),
            platform::kErrorFileNotFound);
  // "Kept" survives because its delete named root "x", which is no number and so deletes nothing.
  EXPECT_EQ(Registry().QueryValue(RegRoot::CurrentUser, kAcme, "Kept", value),
            platform::kErrorSuccess);
  EXPECT_EQ(Registry().OpenKey(RegRoot::CurrentUser, "Software\\Tree"),
            platform::kErrorFileNotFound);
  EXPECT_EQ(Registry().QueryValue(RegRoot::CurrentUser, "Software\\Other", "v", value),
            platform::kErrorFileNotFound);
}

// With W and TRUE the command gives the version word; with S and FALSE it gives the service pack
// number. The default profile answers "SEVEN|1".
TEST_F(SystemScenario, GetOsOrSpLevel_VersionWordAndServicePack) {
  EXPECT_EQ(Output({Statement("Get OS or SP Level", {"W", "TRUE"}),
                    Statement("Get OS or SP Level", {"S", "FALSE"}), Write("$W$|$S$")}),
            std::vector<std::string>{"SEVEN|1"});
  // Starting from the current profile, only the minor version, the product type and the service
  // pack text are changed. The same two statements then answer "2008|2": the number is taken from
  // "Service Pack 2".
  platform::OsProfile server = platform::CurrentOsProfile(Registry());
  server.minorVersion = 0;
  server.productType = platform::ProductType::Server;
  server.servicePack = "Service Pack 2";
  platform::SetOsProfile(Registry(), server);
  EXPECT_EQ(Output({Statement("Get OS or SP Level", {"W", "TRUE"}),
                    Statement("Get OS or SP Level", {"S", "FALSE"}), Write("$W$|$S$")}),
            std::vector<std::string>{"2008|2"});
}

// Two values are seeded in the user's Environment key. One of them has a name that marks it as a
// secret.
TEST_F(SystemScenario, GetEnvironment_OneVariableOrTheBlockWithoutSecrets) {
  Seed(RegRoot::CurrentUser, "Environment", "ACME_HOME", RegValue::String("C:\\Acme"));
  Seed(RegRoot::CurrentUser, "Environment", "DB_PASSWORD", RegValue::String("hunter2"));
  const auto lines = Output({Statement("Get Environment", {"ACME_HOME", "$ONE$"}),
                             Statement("Get Environment", {"NOT_DEFINED", "TWO"}),
                             Statement("Get Environment", {"db_password", "NAMED"}),
                             Statement("Get Environment", {"", "ALL"}),
                             Write("$ONE$|$TWO$|$NAMED$"), Write("$ALL$")});
  ASSERT_GE(lines.size(), 2u);
  // An undefined name comes back as itself between percent signs. The lowercase "db_password"
  // still finds DB_PASSWORD, and when named explicitly the secret is given.
  EXPECT_EQ(lines[0], "C:\\Acme|%NOT_DEFINED%|hunter2");  // named, a secret is given
  // The block is checked in the raw file text, since the file's lines are not all needed.
  const std::string all = qov::testing::ReadFile(Drive("out.txt"));
  EXPECT_NE(all.find("ACME_HOME=C:\\Acme"), std::string::npos);
  EXPECT_NE(all.find("windir=C:\\Windows"), std::string::npos);
  EXPECT_EQ(all.find("hunter2", all.find("\r\n")), std::string::npos);  // not in the block
}

// The same script is run under two profiles: a 32-bit process on a 64-bit machine, and a native
// 64-bit process.
TEST_F(SystemScenario, GetEnvironment_AsThe32Or64BitProgramItRunsAs) {
  const std::vector<std::string> script = {
      Statement("Get Environment", {"ProgramFiles", "PF"}),
      Statement("Get Environment", {"CommonProgramFiles", "CF"}),
      Statement("Get Environment", {"PROCESSOR_ARCHITECTURE", "PA"}),
      Statement("Get Environment", {"PROCESSOR_ARCHITEW6432", "PW"}),
      Statement("Get Environment", {"ProgramW6432", "P64"}),
      Statement("Get Environment", {"", "ALL"}),
      Write("$PF$|$CF$|$PA$|$PW$|$P64$"),
      Write("$ALL$")};
  struct Case {
    bool is64Bit, wow64Process;
    std::string expected;
  } const cases[] = {
      {true, true,
       "C:\\Program Files (x86)|C:\\Program Files (x86)\\Common Files|x86|AMD64|"
       "C:\\Program Files"},
      {true, false,
       "C:\\Program Files|C:\\Program Files\\Common Files|AMD64|%PROCESSOR_ARCHITEW6432%|"
       "C:\\Program Files"},
  };
  // Each pass rewrites the profile before running, so neither case depends on what the other left
  // behind.
  for (const Case& c : cases) {
    platform::OsProfile profile = platform::CurrentOsProfile(Registry());
    profile.is64Bit = c.is64Bit;
    profile.wow64Process = c.wow64Process;
    platform::SetOsProfile(Registry(), profile);
    const auto lines = Output(script);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], c.expected);
    // The whole block says the same.
    const std::string all = qov::testing::ReadFile(Drive("out.txt"));
    // The text before the first '|' is the expected ProgramFiles value. For the WOW64 case it is
    // "C:\Program Files (x86)".
    const std::string pf = c.expected.substr(0, c.expected.find('|'));
    // The CRLFs on both sides make this match the whole block line and not a prefix of another
    // variable.
    EXPECT_NE(all.find("\r\nProgramFiles=" + pf + "\r\n"), std::string::npos) << all;
    EXPECT_EQ(all.find("PROCESSOR_ARCHITEW6432=") != std::string::npos, c.wow64Process) << all;
  }
}

// The variables every process of the machine has, agreeing with what the system settings say of
// it, also after the machine is renamed.
TEST_F(SystemScenario, GetEnvironment_TheMachinesNameAndProcessors) {
  // After the profile's computer name is set to BUILD-07, both setting 61 and the environment must
  // show the new name.
  platform::OsProfile profile = platform::CurrentOsProfile(Registry());
  profile.computerName = "BUILD-07";
  platform::SetOsProfile(Registry(), profile);
  std::vector<std::string> script = {Statement("Get System Settings", {"S61", "61"})};
  std::string line = "$S61$";
  // Each name becomes both the variable looked up and the script variable it is stored in,
  // appended to the line as "|$NAME$".
  for (const char* name : {"COMPUTERNAME", "LOGONSERVER", "NUMBER_OF_PROCESSORS",
                           "PROCESSOR_IDENTIFIER", "PROCESSOR_LEVEL", "PROCESSOR_REVISION"}) {
    script.push_back(Statement("Get Environment", {name, name}));
    line += std::string("|$") + name + "$";
  }
  script.push_back(Write(line));
  // LOGONSERVER is the computer name behind two backslashes. NUMBER_OF_PROCESSORS follows the
  // host's thread count, raised to 1 because std::thread::hardware_concurrency may return 0.
  EXPECT_EQ(Output(script), std::vector<std::string>{
                                "BUILD-07|BUILD-07|\\\\BUILD-07|" +
                                std::to_string(std::max(1u, std::thread::hardware_concurrency())) +
                                "|Intel64 Family 6 Model 58 Stepping 9, GenuineIntel|6|3a09"});
}

// A copy of /bin/sleep, started under an .exe name, stands in as a Windows process that the script
// can find and end.
TEST_F(SystemScenario, CheckAndTerminateProcess_ARunningChild) {
  // The process table is the host's: a name of this process's own keeps parallel tests apart.
  const std::string pid = std::to_string(::getpid());
  const std::string name = "Worker" + pid + ".exe";
  const fs::path worker = Drive("App/" + name);
  fs::create_directories(worker.parent_path());
  fs::copy_file("/bin/sleep", worker);
  platform::ChildProcess child;
  // The argument 60 keeps the child alive long enough for the whole script to see it running.
  ASSERT_EQ(platform::StartProcess("C:\\App\\" + name + " 60", "", child), platform::kErrorSuccess);
  // A finds the name despite different case. B is the path and gives FALSE. C terminates a name
  // that is not running and still gives TRUE. D ends the worker, so E finds it gone. The last
  // Terminate stores into an empty variable name.
  const auto lines = Output({
      Statement("Check Process", {"WORKER" + pid + ".EXE", "A"}),
      Statement("Check Process", {"C:\\App\\" + name, "B"}),  // a path never matches
      Statement("Terminate Process", {"missing.exe", "C"}),
      Statement("Terminate Process", {"worker" + pid + ".exe", "D"}),
      Statement("Check Process", {"worker" + pid + ".exe", "E"}),
      Statement("Terminate Process", {"missing.exe", ""}),
      Write("$A$|$B$|$C$|$D$|$E$"),
  });
  EXPECT_EQ(lines, std::vector<std::string>{"TRUE|FALSE|TRUE|TRUE|FALSE"});
  int code = 0;
  // The wait ends well before the child's 60 seconds only because D ended it.
  EXPECT_TRUE(child.Wait(std::chrono::milliseconds(5000), code));
}

// State numbers 1 to 7 map in order onto the words STOPPED through PAUSED in the expected line.
TEST_F(SystemScenario, CheckService_EachStateAndTheMissingOnes) {
  const struct {
    const char* name;
    std::uint32_t state;
  } services[] = {{"SvcStopped", 1},  {"SvcStarting", 2}, {"SvcStopping", 3}, {"SvcRunning", 4},
                  {"SvcContinue", 5}, {"SvcPausing", 6},  {"SvcPaused", 7}};
  std::vector<std::string> statements;
  std::string line;
  for (const auto& s : services) {
    platform::ServiceConfig config;
    config.name = s.name;
    // Each service is created and then forced into its state before the script is built, so all of
    // them exist when the run starts.
    ASSERT_EQ(platform::CreateService(config), platform::kErrorSuccess);
    ASSERT_EQ(platform::SetServiceState(s.name, s.state), platform::kErrorSuccess);
    statements.push_back(Statement("Check Service", {s.name, "", std::string("V") + s.name}));
    // Each piece ends with '|', so the line is ready for the two missing cases to be appended.
    line += std::string("$V") + s.name + "$|";
  }
  statements.push_back(Statement("Check Service", {"NoSuchService", "", "MISSING"}));
  // A machine name other than the local one gives NOTINSTALLED, even for a service that exists
  // here.
  statements.push_back(Statement("Check Service", {"SvcRunning", "\\\\ELSEWHERE", "REMOTE"}));
  statements.push_back(Write(line + "$MISSING$|$REMOTE$"));
  EXPECT_EQ(Output(statements),
            std::vector<std::string>{"STOPPED|STARTING|STOPPING|RUNNING|CONTINUE_PENDING|"
                                     "PAUSE_PENDING|PAUSED|NOTINSTALLED|NOTINSTALLED"});
}

TEST_F(SystemScenario, RegisterLibrary_RegistersAComServerAndFailsForAMissingOne) {
  // The built shared library is passed by its Windows-form path, the way a script would name a
  // DLL.
  const std::string library = platform::ToWindowsPath(
      qov::testing::BuildFile("settings/configuration/libConfiguration.so"));
  EXPECT_EQ(
      Output({Statement("Register Library", {library, "TRUE", "A"}),
              Statement("Register Library", {"C:\\missing.dll", "TRUE", "B"}), Write("$A$|$B$")}),
      std::vector<std::string>{"TRUE|FALSE"});
  // A successful registration leaves the server's ProgID with a CLSID subkey under
  // HKEY_CLASSES_ROOT.
  EXPECT_EQ(Registry().OpenKey(RegRoot::ClassesRoot, "Configuration.AppSettings\\CLSID"),
            platform::kErrorSuccess);
}

// A pipe given for a library, a type library or a program is refused at once: FALSE.
TEST_F(SystemScenario, RegisterLibrary_APipeIsRefusedNotWaitedFor) {
  // Each name is made a named pipe. Opening one for reading would block until a writer appears, so
  // the run only finishes if the command refuses it first.
  for (const char* name : {"lib.dll", "types.tlb"})
    ASSERT_EQ(::mkfifo(Drive(name).c_str(), 0644), 0) << name;
  EXPECT_EQ(
      Output({Statement("Register Library", {"C:\\lib.dll", "TRUE", "A"}),
              Statement("Register Library", {"C:\\types.tlb", "TRUE", "B"}), Write("$A$|$B$")}),
      std::vector<std::string>{"FALSE|FALSE"});
}

// A type library (its extension in any case) is registered under HKEY_CLASSES_ROOT\TypeLib as
// Windows keeps it, and unregistered again; a file that is no type library, or one that is not
// registered, gives FALSE.
TEST_F(SystemScenario, RegisterLibrary_RegistersATypeLibraryAndUnregistersIt) {
  // Version 3.11 gives the key "3.b": the minor version is written in hex, and 11 is b.
  qov::testing::TypeLibraryFile file;
  file.majorVersion = 3;
  file.minorVersion = 11;
  file.helpString = "Shop Types";
  file.helpFile = "C:\\Shop\\Help\\shop.chm";
  qov::testing::WriteFile(Drive("Shop/shop.tlb"), qov::testing::WriteTypeLibraryFile(file));
  qov::testing::WriteFile(Drive("Shop/other.TLB"), "not a type library");
  // Root number "0" in the Read and Check statements below reaches these TypeLib keys.
  const std::string key = "TypeLib\\" + file.guid + "\\3.b";
  // R is the key's default value, the help string. P is the path under 0\win32. H is the directory
  // of the help file with a trailing backslash. Unregistering once gives TRUE and removes the key,
  // shown by NO$KEY. Unregistering a second time gives FALSE.
  EXPECT_EQ(Output({
                Statement("Register Library", {"C:\\Shop\\shop.tlb", "TRUE", "A"}),
                Statement("Read Registry", {"R", "0", key, ""}),
                Statement("Read Registry", {"P", "0", key + "\\0\\win32", ""}),
                Statement("Read Registry", {"H", "0", key + "\\HELPDIR", ""}),
                Write("$A$|$R$|$P$|$H$"),
                Statement("Register Library", {"C:\\Shop\\other.TLB", "TRUE", "B"}),
                Statement("Register Library", {"C:\\Shop\\shop.tlb", "FALSE", "C"}),
                Statement("Check Registry", {"K", "0", key, ""}),
                Statement("Register Library", {"C:\\Shop\\shop.tlb", "FALSE", "D"}),
                Write("$B$|$C$|$K$|$D$"),
            }),
            (std::vector<std::string>{"TRUE|Shop Types|C:\\Shop\\shop.tlb|C:\\Shop\\Help\\",
                                      "FALSE|TRUE|NO$KEY|FALSE"}));
  // The version GUID's key must be gone in the 32-bit view as well, not only the version key.
  EXPECT_EQ(
      Registry().OpenKey(RegRoot::ClassesRoot, "TypeLib\\" + file.guid, platform::kKeyWow64_32Key),
      platform::kErrorFileNotFound);
}

// The statement ends the run, so "after" is never written. Exactly one restart request is
// recorded, and its text begins with "2 ".
TEST_F(SystemScenario, RebootComputer_RecordsTheRequestAndEndsTheRun) {
  const auto lines = Output({Write("before"), Statement("Reboot Computer"), Write("after")});
  EXPECT_EQ(lines, std::vector<std::string>{"before"});
  const auto requests = platform::RestartRequests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_TRUE(requests[0].starts_with("2 ")) << requests[0];
}

// With ALLUSERS FALSE, the resume entry goes under the user's Run key, named after the product
// code, and holds the silent switch.
TEST_F(SystemScenario, RebootAndLogin_WritesTheRunEntryForTheUser) {
  BuildAndRun({Statement("Set Variable", {"ALLUSERS", "FALSE"}), Statement("Reboot and Login")});
  const auto entry = Registry().QueryText(RegRoot::CurrentUser, platform::kRunKey, kResumeName);
  ASSERT_TRUE(entry.has_value());
  EXPECT_NE(entry->find("/s"), std::string::npos) << *entry;
  EXPECT_TRUE(platform::RestartRequested());
}

// A pending delete is queued first. The test then checks that qovboot carries it out before it
// starts the RunOnce entry.
TEST_F(SystemScenario, RebootAndResume_QovbootRunsTheSetupAgainAfterThePendingFiles) {
  qov::testing::WriteFile(Drive("old.dll"), "old");
  // An empty target makes this a delete at restart, not a rename.
  ASSERT_EQ(platform::MoveFileAtRestart("C:\\old.dll", ""), platform::kErrorSuccess);
  // Two variables are passed to the run. NAME must be carried into the resume entry, while
  // DB_PASSWORD is recognised as a secret and left out.
  const RunResult first =
      BuildAndRun({Write("ran $NAME$"), Statement("Reboot and Resume"), Write("not reached")}, "",
                  {"NAME=x", "DB_PASSWORD=hunter2"});
  EXPECT_EQ(first.exitCode, 0) << first.output;
  EXPECT_TRUE(fs::exists(Drive("old.dll")));  // the pending delete waits for the start
  // ALLUSERS is TRUE for an administrator: the machine's RunOnce key, as the 32-bit program sees
  // it.
  const auto entry = Registry().QueryText(RegRoot::LocalMachine, platform::kRunOnceKey, kResumeName,
                                          platform::kKeyWow64_32Key);
  ASSERT_TRUE(entry.has_value());
  EXPECT_NE(entry->find("NAME=x"), std::string::npos) << *entry;
  EXPECT_EQ(entry->find("hunter2"), std::string::npos) << *entry;  // no secret kept in clear
  EXPECT_TRUE(TraceHas("Left out of the resume entry, as secrets: DB_PASSWORD"));

  // qovboot stands in for the next start: it runs the pending file operations and then the RunOnce
  // entry.
  const RunResult boot = RunProgram(qov::testing::BuildFile("tools/qovboot/qovboot"), {});
  EXPECT_EQ(boot.exitCode, 0) << boot.output;
  EXPECT_FALSE(fs::exists(Drive("old.dll")));
  // The delete's line must come before the RunOnce line in qovboot's output.
  EXPECT_LT(boot.output.find("delete C:\\old.dll"), boot.output.find("RunOnce")) << boot.output;
  // "ran x" twice: once from the first run and once from the resumed run, which got NAME back from
  // the entry. The file is read as ANSI and converted first.
  EXPECT_EQ(SplitCrLf(platform::AnsiToUtf8(qov::testing::ReadFile(Drive("out.txt")))),
            (std::vector<std::string>{"ran x", "ran x"}));
  // The resumed run asked for a restart again and wrote its entry anew.
  EXPECT_TRUE(platform::RestartRequested());
}

// QOV_FAULTS makes the write to the user's RunOnce key fail with access denied. It is cleared
// right after the run so later cases are not affected.
TEST_F(SystemScenario, RebootAndResume_AnEntryThatCannotBeWrittenFailsTheRunOnStderr) {
  ASSERT_EQ(
      ::setenv("QOV_FAULTS",
               "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce=access_denied", 1),
      0);
  const RunResult run =
      BuildAndRun({Statement("Set Variable", {"ALLUSERS", "FALSE"}), Write("before"),
                   Statement("Reboot and Resume"), Write("not reached")});
  ::unsetenv("QOV_FAULTS");
  // An exit status keeps only 8 bits: 1603 is 0x643, so the process ends with 0x43, which is 67.
  EXPECT_EQ(run.exitCode, 1603 & 0xFF) << run.output;  // the low 8 bits of 1603
  // One line, which gives the exit code its reason.
  EXPECT_EQ(run.output,
            "qovstub: exit code 1603: The setup cannot continue after a restart: its resume entry "
            "could not be written. No restart was requested and the setup did not finish.\n");
  EXPECT_TRUE(TraceHas("the setup did not finish"));
  EXPECT_FALSE(platform::RestartRequested());
  // Only the line written before the failed statement reaches the file.
  EXPECT_EQ(qov::testing::ReadFile(Drive("out.txt")), "before\r\n");
}

// In order, the answers are for numbers 0, 9, 10, 25, 60, 61, 63, 65, 75, 82 and 83. Each piece
// ends with '|', so the expected line ends with one too.
TEST_F(SystemScenario, GetSystemSettings_AnswersFromTheMachine) {
  const platform::OsProfile os = platform::CurrentOsProfile(Registry());
  std::vector<std::string> statements;
  std::string line;
  // Without a window side the screen is 1024 x 768.
  for (const char* number : {"0", "9", "10", "25", "60", "61", "63", "65", "75", "82", "83"}) {
    statements.push_back(Statement("Get System Settings", {std::string("S") + number, number}));
    line += std::string("$S") + number + "$|";
  }
  statements.push_back(Write(line));
  EXPECT_EQ(Output(statements),
            std::vector<std::string>{"TRUE|TRUE|FALSE|TRUE|" + os.userName + "|" + os.computerName +
                                     "|ADMIN|TRUE|AMD64|1024|768|"});
  // The builder refuses it; the run, given it all the same, fails.
  const RunResult bad =
      BuildAndRun({Statement("Get System Settings", {"S", "many"})}, "", {}, true);
  EXPECT_NE(bad.exitCode, 0);
}

// Checks the answers that come from the default Windows 7 SP1 machine, and the layout of its
// shdocvw.dll.
TEST_F(SystemScenario, TheWindows7Sp1Machine_HasItsOwnerInternetExplorerAndTaskScheduler) {
  const platform::OsProfile os = platform::CurrentOsProfile(Registry());
  std::vector<std::string> statements;
  std::string line;
  // Owner, organisation; shdocvw.dll newer than every number of 37 to 52; the registry's IE 8
  // passes 72 (7.0) and 78 (8.0.6001), not 85 (9.0).
  for (const char* number : {"35", "36", "37", "52", "72", "78", "85"}) {
    // The answers follow the numbers in order: the owner, an empty organisation, TRUE for 37, 52,
    // 72 and 78, and FALSE for 85.
    statements.push_back(Statement("Get System Settings", {std::string("S") + number, number}));
    line += std::string("$S") + number + "$|";
  }
  statements.push_back(Statement("Check Service", {"Schedule", "", "SCHED"}));
  // Root "2" here reaches the machine's Internet Explorer key, whose Version gives 8.0.7601.17514.
  statements.push_back(
      Statement("Read Registry", {"IE", "2", "SOFTWARE\\Microsoft\\Internet Explorer", "Version"}));
  statements.push_back(
      Statement("Get File Version", {"C:\\Windows\\System32\\shdocvw.dll", "SHDOCVW"}));
  statements.push_back(Write(line + "$SCHED$|$IE$|$SHDOCVW$"));
  EXPECT_EQ(
      Output(statements),
      std::vector<std::string>{os.userName + "||TRUE|TRUE|TRUE|TRUE|FALSE|RUNNING|8.0.7601.17514|"
                                             "6.1.7601.17514"});
  // A VS_VERSIONINFO as the resource reader walks it: its length, the value's length (the fixed
  // file information), the key in UTF-16, the value 32-bit aligned after it.
  const std::string dll = qov::testing::ReadFile(Drive("Windows/System32/shdocvw.dll"));
  // The whole file is 92 bytes, and the structure's own length field must say the same.
  ASSERT_EQ(dll.size(), 92u);
  // Reads a little-endian 16-bit number starting at the given byte.
  auto u16 = [&](std::size_t at) {
    return static_cast<unsigned char>(dll[at]) | static_cast<unsigned char>(dll[at + 1]) << 8;
  };
  EXPECT_EQ(u16(0), 92);
  EXPECT_EQ(u16(2), 52);
  // The key is 16 UTF-16 units: 15 letters and a terminating zero, which is why the expected
  // string is built with length 16.
  EXPECT_EQ(platform::Utf16LeToUtf8(dll.substr(6, 32)), std::string("VS_VERSION_INFO", 16));
  // The value starts at 40, which is the key's end at 6 + 32 = 38 rounded up to a multiple of 4.
  // Its 52 bytes then end exactly at 92.
  EXPECT_EQ(dll.substr(40, 4), std::string("\xBD\x04\xEF\xFE", 4));
  // The 32-bit program's own copy too.
  EXPECT_EQ(qov::testing::ReadFile(Drive("Windows/SysWOW64/shdocvw.dll")), dll);
}

// Setting 33 gives the LCID in decimal and setting 34 gives the language's name in its own
// language. For example, 0x0409 is 1033, 0x041D is 1053 and 0x0403 is 1027.
TEST_F(SystemScenario, GetSystemSettings_NamesTheMachinesLanguageInThatLanguage) {
  const struct {
    std::uint32_t lcid;
    std::string expected;
  } cases[] = {{0x0409, "1033|English (United States)"},
               {0x041D, "1053|Svenska (Sverige)"},
               {0x0403, "1027|Catal\xC3\xA0 (Espanya)"}};
  for (const auto& c : cases) {
    // The profile's LCID is replaced before each run, so each case starts from the same machine
    // apart from its language.
    platform::OsProfile profile = platform::CurrentOsProfile(Registry());
    profile.lcid = c.lcid;
    platform::SetOsProfile(Registry(), profile);
    EXPECT_EQ(Output({Statement("Get System Settings", {"ID", "33"}),
                      Statement("Get System Settings", {"NAME", "34"}), Write("$ID$|$NAME$")}),
              std::vector<std::string>{c.expected});
  }
}

TEST_F(SystemScenario, GetSystemSettings_AMalformedIeVersionFailsOnlyTheSettingsThatReadIt) {
  // The bad version is written in both views, so neither the 32-bit nor the 64-bit path can find a
  // readable one.
  for (const auto view : {platform::kKeyWow64_32Key, platform::kKeyWow64_64Key}) {
    ASSERT_EQ(Registry().CreateKeyAndSetValue(RegRoot::LocalMachine,
                                              "Software\\Microsoft\\Internet Explorer", "Version",
                                              RegValue::String("nine.0"), view),
              platform::kErrorSuccess);
  }
  // Settings 0 and 79 still answer TRUE in spite of the bad version.
  EXPECT_EQ(Output({Statement("Get System Settings", {"A", "0"}),
                    Statement("Get System Settings", {"B", "79"}), Write("$A$|$B$")}),
            std::vector<std::string>{"TRUE|TRUE"});
  // Setting 72 depends on the version, so the run that asks for it fails.
  const RunResult run = BuildAndRun({Statement("Get System Settings", {"S", "72"})});
  EXPECT_NE(run.exitCode, 0) << run.output;
}

// Each folder comes back with a trailing backslash. Number 10 gives an empty answer, which shows
// as the empty last field.
TEST_F(SystemScenario, GetFolderLocation_ShellFoldersAndComputedOnes) {
  const auto lines = Output({
      Statement("Get Folder Location", {"DOCS", "2", "FALSE"}),
      Statement("Get Folder Location", {"PUBDOCS", "2", "TRUE"}),
      Statement("Get Folder Location", {"PF", "20", "FALSE"}),
      Statement("Get Folder Location", {"WIN", "25", "FALSE"}),
      Statement("Get Folder Location", {"QL", "26", "FALSE"}),
      Statement("Get Folder Location", {"CD", "10", "FALSE"}),
      Write("$DOCS$|$PUBDOCS$|$PF$|$WIN$|$QL$|$CD$"),
  });
  const platform::OsProfile os = platform::CurrentOsProfile(Registry());
  // The user's folders are built from the profile's user name under C:\Users.
  const std::string home = "C:\\Users\\" + os.userName;
  // The 32-bit program of a "Win32" run gets the 32-bit program files.
  EXPECT_EQ(lines, std::vector<std::string>{home +
                                            "\\Documents\\|C:\\Users\\Public\\Documents\\|"
                                            "C:\\Program Files (x86)\\|C:\\Windows\\|" +
                                            home +
                                            "\\AppData\\Roaming\\Microsoft\\Internet "
                                            "Explorer\\Quick Launch\\|"});
}

// A begin stores the new point's sequence number in the named variable; an end takes a number and
// a remove flag. The second point is ended with TRUE and removed. The end given "no number"
// changes nothing.
TEST_F(SystemScenario, SystemRestore_BeginsEndsAndRemovesAPoint) {
  const auto lines = Output({
      Statement("System Restore", {"TRUE", "", "SEQ", "Acme $TITLE$", "2"}),
      Statement("System Restore", {"FALSE", "", "", "", "", "$SEQ$", "FALSE"}),
      Statement("System Restore", {"TRUE", "", "SEQ2", "Second", "0"}),
      Statement("System Restore", {"FALSE", "", "", "", "", "$SEQ2$", "TRUE"}),
      Statement("System Restore", {"FALSE", "", "", "", "", "no number", "TRUE"}),
      Write("$SEQ$|$SEQ2$"),
  });
  ASSERT_EQ(lines.size(), 1u);
  const auto points = platform::ListRestorePoints();
  ASSERT_EQ(points.size(), 1u);  // the second was removed
  // The two begins get consecutive numbers: SEQ2 is SEQ + 1.
  EXPECT_EQ(lines[0], std::to_string(points[0].sequenceNumber) + "|" +
                          std::to_string(points[0].sequenceNumber + 1));
  // "$TITLE$" is expanded in the description before it is stored.
  EXPECT_EQ(points[0].description, "Acme Startup Test");
  EXPECT_EQ(points[0].restorePointType, platform::kRestoreTypeApplicationUninstall);
  // Ending a point closes it.
  EXPECT_FALSE(points[0].open);
}

TEST_F(SystemScenario, SystemRestore_CutsALongDescriptionBetweenCharacters) {
  // 70 two-byte characters make 140 bytes.
  std::string accented;
  for (int i = 0; i < 70; ++i) accented += "\xC3\xA9";
  Output({Statement("System Restore", {"TRUE", "", "SEQ", accented, "0"}), Write("$SEQ$")});
  const auto points = platform::ListRestorePoints();
  ASSERT_EQ(points.size(), 1u);
  // Cutting at 64 characters keeps 128 bytes and never splits a two-byte character.
  EXPECT_EQ(points[0].description, accented.substr(0, 128));  // 64 characters
}

// With DisableSR set to 1, a begin stores the word DISABLED in its variable instead of a sequence
// number.
TEST_F(SystemScenario, SystemRestore_SwitchedOffGivesTheStatusWord) {
  Seed(RegRoot::LocalMachine, "Software\\Microsoft\\Windows NT\\CurrentVersion\\SystemRestore",
       "DisableSR", RegValue::Dword(1));
  EXPECT_EQ(Output({Statement("System Restore", {"TRUE", "", "SEQ", "x", "0"}), Write("$SEQ$")}),
            std::vector<std::string>{"DISABLED"});
}

}  // namespace
}  // namespace qov::engine
