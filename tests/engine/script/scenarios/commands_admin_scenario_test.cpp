// The machine administration, task and instance commands seen as a user sees them: setups built
// with the setup builder, run silent in a fresh prefix, observed through the stores of the
// emulated machine (accounts, access lists and shares, task files, the registry) and through
// "Write to Text File". A second run sees what the first left.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/accounts/accounts.h"
#include "platform/gameux/game_explorer.h"
#include "platform/prefix/prefix.h"
#include "platform/profile/os_profile.h"
#include "platform/registry/registry.h"
#include "platform/security/security.h"
#include "platform/tasks/task_folder.h"
#include "platform/text/text.h"
#include "tests/support/setup_scenario.h"

namespace qov::engine {
namespace {

namespace fs = std::filesystem;
using platform::RegRoot;
using platform::SecurityObjectKind;
using qov::testing::ReadFile;
using qov::testing::RunResult;
using qov::testing::SplitCrLf;
using qov::testing::Statement;
using qov::testing::Write;

constexpr const char* kMediaStartMenu =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Media Center\\Extensibility\\Categories\\"
    "Start Menu\\{0A1B2C3D-0000-4000-8000-00000000ABCD}";
constexpr const char* kMediaApplications =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Media Center\\Extensibility\\Applications\\"
    "{0A1B2C3D-0000-4000-8000-00000000ABCD}";
constexpr const char* kMediaAppId = "{0A1B2C3D-0000-4000-8000-00000000ABCD}";

bool IsMember(const std::string& group, const std::string& account) {
  const auto members = platform::LocalGroupMembers(group);
  return std::find(members.begin(), members.end(), account) != members.end();
}

std::string ComputerName() {
  return platform::CurrentOsProfile(platform::MachineRegistry(), "user").computerName;
}

class AdminScenario : public qov::testing::SetupScenario {
 protected:
  void SetUp() override { platform::Prefix::Current().EnsureLayout(); }

  void Run(const std::vector<std::string>& statements, const std::vector<std::string>& args = {},
           bool unchecked = false) {
    const RunResult run = BuildAndRun(statements, "", args, unchecked);
    ASSERT_EQ(run.exitCode, 0) << run.output;
  }

  // The lines written to C:\out.txt by a run with command-line arguments.
  std::vector<std::string> OutputWith(const std::vector<std::string>& statements,
                                      const std::vector<std::string>& args) {
    fs::remove(Drive("out.txt"));
    Run(statements, args);
    return SplitCrLf(platform::AnsiToUtf8(ReadFile(Drive("out.txt"))));
  }

  // Every file of the prefix, for a search of secrets.
  bool PrefixHolds(const std::string& text) const {
    for (const auto& entry : fs::recursive_directory_iterator(prefix_.Root())) {
      if (entry.is_regular_file() && ReadFile(entry.path()).find(text) != std::string::npos) {
        return true;
      }
    }
    return false;
  }
};

std::string CreateUser(const std::string& name, const std::string& password,
                       const std::string& groups, const std::string& disabled = "FALSE") {
  return Statement("Create User", {name, "Full " + name, "test account", password, "TRUE", "-1",
                                   disabled, "", groups});
}

TEST_F(AdminScenario, UsersAndGroups_CreateJoinAndDeleteAcrossRuns) {
  // A German machine: the built-in groups carry German names.
  ASSERT_EQ(platform::NetLocalGroupSetName("", "Administrators", "Administratoren"), 0);
  Run({Statement("Create Group", {"Site Editors", "edit the site", ""}),
       CreateUser("anna", "An4-S3cret", "Administrators,\"Site Editors\",Remote Desktop Users"),
       Statement("Create Group", {"Old Group", "", ""})});
  const auto anna = platform::FindUser("anna");
  ASSERT_TRUE(anna);
  EXPECT_EQ(anna->fullName, "Full anna");
  EXPECT_EQ(anna->flags, 0x1u | 0x40u | 0x10000u);
  EXPECT_TRUE(platform::CheckUserPassword("anna", "An4-S3cret"));
  EXPECT_FALSE(PrefixHolds("An4-S3cret"));
  EXPECT_TRUE(IsMember("Administratoren", "anna"));
  EXPECT_TRUE(IsMember("Site Editors", "anna"));
  EXPECT_TRUE(IsMember("Remote Desktop Users", "anna"));
  EXPECT_EQ(platform::FindLocalGroup("Site Editors")->comment, "edit the site");

  // The second run finds anna: she joins the newly listed group and nothing else changes.
  Run({CreateUser("anna", "other", "Backup Operators", "TRUE"),
       Statement("Delete Group", {"Old Group", ""}), CreateUser("bob", "b", ""),
       Statement("Delete User", {"bob", ""})});
  EXPECT_TRUE(IsMember("Backup Operators", "anna"));
  EXPECT_TRUE(IsMember("Site Editors", "anna"));
  EXPECT_TRUE(platform::CheckUserPassword("anna", "An4-S3cret"));
  EXPECT_EQ(platform::FindUser("anna")->flags & 0x2u, 0u) << "not disabled by the failed creation";
  EXPECT_FALSE(platform::FindLocalGroup("Old Group"));
  EXPECT_FALSE(platform::FindUser("bob"));
}

// Names the system refuses make no account, and so join no group; the run goes on.
TEST_F(AdminScenario, CreateUser_RefusesNamesTheSystemRefuses) {
  const auto before = platform::LocalGroupMembers("Users");
  Run({CreateUser("bad/name", "pw", "Users"), CreateUser("abcdefghijklmnopqrstuvwxyz01", "pw", ""),
       CreateUser("a[1]", "pw", ""), Write("went on")});
  for (const char* name : {"bad/name", "abcdefghijklmnopqrstuvwxyz01", "a[1]"}) {
    EXPECT_FALSE(platform::FindUser(name)) << name;
  }
  EXPECT_EQ(platform::LocalGroupMembers("Users"), before);
  EXPECT_EQ(SplitCrLf(ReadFile(Drive("out.txt"))), std::vector<std::string>{"went on"});
}

TEST_F(AdminScenario, MediaCenter_WritesTheEntryInTheTargetViewAndDeletesIt) {
  Run({Statement("Create Media Center",
                 {"C:\\Program Files\\Acme\\acme.exe", "", "", kMediaAppId, "Acme Player"})});
  platform::Registry& registry = platform::MachineRegistry();
  // A 32-bit target: the 32-bit view.
  const std::uint32_t view32 = platform::kKeyWow64_32Key;
  EXPECT_EQ(registry.QueryText(RegRoot::LocalMachine, kMediaStartMenu, "Run", view32),
            "C:\\Program Files\\Acme\\acme.exe");
  EXPECT_EQ(registry.QueryText(RegRoot::LocalMachine, kMediaStartMenu, "AppId", view32),
            kMediaAppId);
  EXPECT_EQ(registry.QueryText(RegRoot::LocalMachine, kMediaApplications, "Title", view32),
            "Acme Player");
  platform::RegValue value;
  EXPECT_EQ(registry.QueryValue(RegRoot::LocalMachine, kMediaStartMenu, "Context", value, view32),
            platform::kErrorFileNotFound);
  EXPECT_EQ(registry.QueryValue(RegRoot::LocalMachine, kMediaStartMenu, "ImageUrl", value, view32),
            platform::kErrorFileNotFound);
  ASSERT_EQ(registry.QueryValue(RegRoot::LocalMachine, kMediaStartMenu, "TimeStamp", value, view32),
            0);
  EXPECT_EQ(value.AsDword(), 141509460u);
  EXPECT_NE(registry.OpenKey(RegRoot::LocalMachine, kMediaStartMenu, platform::kKeyWow64_64Key), 0);

  // An x64 target writes the 64-bit view; the second run also deletes the 32-bit entry.
  Run({Statement("Set 64 Bit Mode", {"FALSE", "FALSE", "TRUE"}),
       Statement("Create Media Center",
                 {"C:\\Acme\\acme.exe", "tv", "C:\\Acme\\logo.png", kMediaAppId, "Acme"}),
       Statement("Set 64 Bit Mode", {"TRUE", "FALSE", "FALSE"}),
       Statement("Delete Media Center", {kMediaAppId}),
       Statement("Delete Media Center", {"{never-created}"})});
  const std::uint32_t view64 = platform::kKeyWow64_64Key;
  EXPECT_EQ(registry.QueryText(RegRoot::LocalMachine, kMediaStartMenu, "Context", view64), "tv");
  EXPECT_EQ(registry.QueryText(RegRoot::LocalMachine, kMediaStartMenu, "ImageUrl", view64),
            "C:\\Acme\\logo.png");
  EXPECT_NE(registry.OpenKey(RegRoot::LocalMachine, kMediaStartMenu, view32), 0);
  EXPECT_NE(registry.OpenKey(RegRoot::LocalMachine, kMediaApplications, view32), 0);
}

TEST_F(AdminScenario, SetSixtyFourBitMode_ComparesItsFlagsExactly) {
  // The builder refuses the lower-case flag: built unchecked for what the run does with it.
  Run({Statement("Set 64 Bit Mode", {"FALSE", "FALSE", "true"}),
       Statement("Create Media Center", {"C:\\a.exe", "", "", kMediaAppId, "A"})},
      {}, true);
  // "true" in lower case changes nothing: the 32-bit view is still the target.
  EXPECT_EQ(platform::MachineRegistry().OpenKey(RegRoot::LocalMachine, kMediaStartMenu,
                                                platform::kKeyWow64_32Key),
            0);
}

TEST_F(AdminScenario, GamesExplorer_RegistersByScopeAndUnregisters) {
  qov::testing::WriteFile(Drive("Games/Acme/acme.exe"), "MZ");
  qov::testing::WriteFile(Drive("Games/Beta/beta.exe"), "MZ");
  Run({Statement("Create Games Explorer", {"C:\\Games\\Acme\\acme.exe", "C:\\Games\\Acme"}),
       Statement("Set Variable", {"ALLUSERS", "FALSE"}),
       Statement("Create Games Explorer", {"C:\\Games\\Beta\\beta.exe", "C:\\Games\\Beta"})});
  auto games = platform::ListGames();
  ASSERT_EQ(games.size(), 2u);
  EXPECT_EQ(games[0].gdfBinaryPath, "C:\\Games\\Acme\\acme.exe");
  EXPECT_EQ(games[0].scope, platform::kGisAllUsers) << "ALLUSERS is TRUE for an administrator";
  EXPECT_EQ(games[1].gdfBinaryPath, "C:\\Games\\Beta\\beta.exe");
  EXPECT_EQ(games[1].scope, platform::kGisCurrentUser);
  Run({Statement("Delete Games Explorer", {"C:\\Games\\Acme\\acme.exe"})});
  games = platform::ListGames();
  ASSERT_EQ(games.size(), 1u);
  EXPECT_EQ(games[0].gdfBinaryPath, "C:\\Games\\Beta\\beta.exe");
}

TEST_F(AdminScenario, Shares_CreateOnThisComputerAndDeleteInALaterRun) {
  fs::create_directories(Drive("Data/Public"));
  Run({Statement("Create Share", {"C:\\Data|\\\\" + ComputerName(), "Data", "all the data"}),
       Statement("Create Share", {"C:\\Data\\Public", "Public", ""}),
       Statement("Create Share", {"C:\\Data|\\\\ELSEWHERE", "Remote", ""})});
  platform::ShareInfo share;
  ASSERT_EQ(platform::NetShareGetInfo("", "Data", share), 0);
  EXPECT_EQ(share.path, "C:\\Data");
  EXPECT_EQ(share.remark, "all the data");
  EXPECT_EQ(share.permissions, 255u);
  ASSERT_EQ(platform::NetShareGetInfo("", "Public", share), 0);
  EXPECT_EQ(platform::NetShareGetInfo("", "Remote", share), platform::kNerrNetNameNotFound);
  Run({Statement("Delete Share", {"public"})});
  EXPECT_EQ(platform::NetShareGetInfo("", "Public", share), platform::kNerrNetNameNotFound);
  EXPECT_EQ(platform::NetShareGetInfo("", "Data", share), 0);
}

// "Set Access Control" parameters: object, four grantees, account, read, full, grant mode, two
// resets, five kinds.
std::string SetAccess(const std::string& object, const std::string& grantees,
                      const std::string& account, const std::string& readFull,
                      const std::string& modes, const std::string& kinds) {
  std::vector<std::string> params = {object};
  for (char c : grantees) params.push_back(c == '1' ? "TRUE" : "FALSE");
  params.push_back(account);
  for (char c : readFull + modes + kinds) params.push_back(c == '1' ? "TRUE" : "FALSE");
  return Statement("Set Access Control", params);
}

TEST_F(AdminScenario, SetAccessControl_GrantsAndResetsListsOfEachKind) {
  fs::create_directories(Drive("App/Data"));
  platform::Registry& registry = platform::MachineRegistry();
  ASSERT_EQ(registry.CreateKey(RegRoot::LocalMachine, "Software\\Acme"), 0);
  ASSERT_EQ(
      registry.CreateKey(RegRoot::LocalMachine, "System\\CurrentControlSet\\Services\\AcmeSvc",
                         platform::kKeyWow64_64Key),
      0);
  ASSERT_EQ(platform::NetShareAdd("", {"AppShare", "C:\\App", "", -1, 255}), 0);
  platform::NewUser svc;
  svc.name = "svc";
  ASSERT_EQ(platform::NetUserAdd("", svc), 0);
  std::string svcSid;
  ASSERT_EQ(platform::LookupAccountName("", "svc", svcSid), 0);
  Run({SetAccess("C:\\App\\Data", "1000", "", "11", "100", "10000"),
       SetAccess("HKLM\\Software\\Acme", "0001", "svc", "10", "100", "00100"),
       SetAccess("AcmeSvc", "0000", "", "00", "011", "00010"),
       SetAccess("AppShare", "0000", "", "00", "001", "01000"),
       SetAccess("Office", "1000", "", "01", "100", "00001")});
  platform::AccessList list;
  bool inherited = true;
  ASSERT_EQ(platform::GetAccessList(SecurityObjectKind::File, "C:\\App\\Data", list, inherited), 0);
  EXPECT_FALSE(inherited);
  EXPECT_EQ(list.back(), (platform::AccessEntry{"S-1-1-0", platform::kFileAllAccess, 0x3}))
      << "full replaces read, inherited by files and folders";
  EXPECT_EQ(
      std::count_if(list.begin(), list.end(), [](const auto& e) { return e.sid == "S-1-1-0"; }), 1);
  ASSERT_EQ(platform::GetAccessList(SecurityObjectKind::RegistryKey,
                                    "HKEY_LOCAL_MACHINE\\Software\\Acme", list, inherited),
            0);
  EXPECT_EQ(list.back(),
            (platform::AccessEntry{
                svcSid, platform::kFileGenericRead | platform::kFileGenericExecute, 0x3}));
  ASSERT_EQ(platform::GetAccessList(SecurityObjectKind::Service, "AcmeSvc", list, inherited), 0);
  EXPECT_TRUE(list.empty()) << "both resets: only the empty-list one runs";
  EXPECT_FALSE(inherited);
  ASSERT_EQ(platform::GetAccessList(SecurityObjectKind::Share, "AppShare", list, inherited), 0);
  EXPECT_TRUE(inherited) << "a removed list is the inherited one, never open to everyone";
  ASSERT_EQ(platform::GetAccessList(SecurityObjectKind::Printer, "Office", list, inherited), 0);
  ASSERT_GE(list.size(), 2u);
  EXPECT_EQ(list[list.size() - 2].mask, 0xF000Cu);
  EXPECT_EQ(list.back().mask, 0xF0010u);

  // A later run removes the file's list: it inherits again.
  Run({SetAccess("C:\\App\\Data", "0000", "", "00", "001", "10000")});
  ASSERT_EQ(platform::GetAccessList(SecurityObjectKind::File, "C:\\App\\Data", list, inherited), 0);
  EXPECT_TRUE(inherited);
  EXPECT_EQ(list, platform::InheritedAccessList());
}

TEST_F(AdminScenario, SetAccessControl_AMissingObjectOrAccountIsTracedAndTheRunGoesOn) {
  fs::create_directories(Drive("App"));
  const RunResult run = BuildAndRun({
      SetAccess("C:\\Missing", "1000", "", "10", "100", "10000"),
      SetAccess("C:\\App", "0001", "nobody-here", "10", "100", "10000"),
      Write("after"),
  });
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(qov::testing::ReadFile(Drive("out.txt")), "after\r\n");
  EXPECT_TRUE(TraceHas("Set Access Control: ")) << run.output;
  EXPECT_TRUE(TraceHas("nobody-here"));
}

// "Schedule Task" parameters 1 to 14.
std::string ScheduleTask(const std::string& name, const std::string& systemStart,
                         const std::string& logon, const std::string& scheduled,
                         const std::string& day, const std::string& time,
                         const std::string& internet, const std::string& flags,
                         const std::string& account = "", const std::string& password = "") {
  return Statement("Schedule Task", {name, "", systemStart, logon, scheduled, day, time, internet,
                                     flags, "C:\\Program Files\\Acme\\sync.exe",
                                     "C:\\Program Files\\Acme", "/quiet", account, password});
}

platform::JobFile LoadJob(const std::string& name) {
  platform::JobFile job;
  EXPECT_EQ(platform::LoadTask(name, job), 0) << name;
  return job;
}

TEST_F(AdminScenario, ScheduleTask_WritesAJobFileAndASecondRunReplacesItsTriggerAndFlags) {
  Run({ScheduleTask("Acme Sync", "FALSE", "FALSE", "TRUE", "every Tuesday and Friday", "2:30 PM",
                    "TRUE", "TRUE|FALSE", "svc-sync", "Sync-Pa55")});
  platform::JobFile job = LoadJob("Acme Sync.job");
  EXPECT_EQ(job.applicationName, "C:\\Program Files\\Acme\\sync.exe");
  EXPECT_EQ(job.workingDirectory, "C:\\Program Files\\Acme");
  EXPECT_EQ(job.parameters, "/quiet");
  EXPECT_EQ(job.flags, 0x1u | 0x400u);
  ASSERT_EQ(job.triggers.size(), 1u);
  EXPECT_EQ(job.triggers[0].triggerType, platform::kTaskTimeTriggerWeekly);
  EXPECT_EQ(job.triggers[0].typeData[0], 1);
  EXPECT_EQ(job.triggers[0].typeData[1], 0x4) << "Tuesday: the first day in the fixed order";
  EXPECT_EQ(job.triggers[0].startHour, 14);
  EXPECT_EQ(job.triggers[0].startMinute, 30);
  EXPECT_NE(job.triggers[0].beginYear, 0);
  EXPECT_EQ(platform::GetTaskAccount("Acme Sync.job"), "svc-sync");
  EXPECT_TRUE(platform::CheckTaskPassword("Acme Sync.job", "Sync-Pa55"));
  EXPECT_FALSE(PrefixHolds("Sync-Pa55"));

  Run({ScheduleTask("Acme Sync", "TRUE", "TRUE", "TRUE", "monday", "09:00", "FALSE", "TRUE")});
  job = LoadJob("Acme Sync.job");
  EXPECT_EQ(job.flags, 0x2000u | 0x1u) << "flags replaced, not merged";
  ASSERT_EQ(job.triggers.size(), 1u);
  EXPECT_EQ(job.triggers[0].triggerType, platform::kTaskEventTriggerAtSystemStart);
  EXPECT_EQ(job.triggers[0].typeData[1], 0x2) << "the weekly data are still written";
  std::vector<std::string> names;
  ASSERT_EQ(platform::EnumerateTasks(names), 0);
  EXPECT_EQ(names, std::vector<std::string>{"Acme Sync.job"});
}

TEST_F(AdminScenario, ScheduleTask_DailyLogonAndNoTrigger) {
  Run({ScheduleTask("Daily", "FALSE", "FALSE", "TRUE", "every day", "23:05", "FALSE",
                    "FALSE|FALSE"),
       ScheduleTask("Logon", "FALSE", "TRUE", "FALSE", "", "", "FALSE", "FALSE"),
       ScheduleTask("Plain", "FALSE", "FALSE", "FALSE", "", "", "FALSE", "FALSE|TRUE"),
       ScheduleTask("Bar", "FALSE", "FALSE", "FALSE", "", "", "FALSE", "TRUE|")});
  platform::JobFile daily = LoadJob("Daily.job");
  EXPECT_EQ(daily.triggers.at(0).triggerType, platform::kTaskTimeTriggerDaily);
  EXPECT_EQ(daily.triggers.at(0).startHour, 23);
  EXPECT_EQ(daily.flags, 0u);
  EXPECT_EQ(LoadJob("Logon.job").triggers.at(0).triggerType, platform::kTaskEventTriggerAtLogon);
  const platform::JobFile plain = LoadJob("Plain.job");
  EXPECT_EQ(plain.triggers.at(0).triggerType, platform::kTaskTimeTriggerOnce);
  EXPECT_EQ(plain.triggers.at(0).startHour, 0);
  EXPECT_EQ(plain.flags, 0x2000u);
  EXPECT_EQ(LoadJob("Bar.job").flags, 0x2001u) << "nothing after the bar keeps the default";
  // Its texts (name, parameters, folder, author, comment) each have a count of at least 1: an
  // empty one is the NUL alone, as the Task Scheduler writes it.
  const std::string bytes = ReadFile(Drive("Windows/Tasks/Bar.job"));
  std::size_t at = 0x46;
  bool sawEmpty = false;
  for (int text = 0; text < 5 && at + 1 < bytes.size(); ++text) {
    const unsigned count =
        static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1]) << 8;
    EXPECT_GE(count, 1u) << text;
    sawEmpty = sawEmpty || count == 1;
    at += 2 + 2 * count;
  }
  EXPECT_TRUE(sawEmpty);
}

TEST_F(AdminScenario, ScheduleTask_AnInvalidStartTimeLeavesTheTaskAsItWas) {
  Run({ScheduleTask("Kept", "FALSE", "FALSE", "TRUE", "friday", "10:15", "FALSE", "FALSE"),
       ScheduleTask("Kept", "FALSE", "FALSE", "TRUE", "monday", "25:99", "FALSE", "TRUE"),
       ScheduleTask("Never", "FALSE", "FALSE", "TRUE", "monday", "noon", "FALSE", "FALSE"),
       ScheduleTask("Later", "FALSE", "FALSE", "TRUE", "monday", "noon", "FALSE", "FALSE"),
       ScheduleTask("Later", "FALSE", "FALSE", "TRUE", "monday", "12:00 PM", "FALSE", "FALSE"),
       Write("went on")});
  const platform::JobFile kept = LoadJob("Kept.job");
  EXPECT_EQ(kept.triggers.at(0).typeData[1], 0x20);
  EXPECT_EQ(kept.triggers.at(0).startHour, 10);
  platform::JobFile never;
  EXPECT_NE(platform::LoadTask("Never.job", never), 0);
  EXPECT_TRUE(TraceHas("\"noon\" is not a valid start time"));
  // A task refused once in a run can still be scheduled by a later statement.
  EXPECT_EQ(LoadJob("Later.job").triggers.at(0).startHour, 12);
  EXPECT_EQ(SplitCrLf(ReadFile(Drive("out.txt"))), std::vector<std::string>{"went on"});
}

TEST_F(AdminScenario, DeleteScheduledTask_RemovesTheTaskAndIgnoresAMissingOne) {
  Run({ScheduleTask("Gone", "TRUE", "FALSE", "FALSE", "", "", "FALSE", "FALSE", "svc", "pw")});
  platform::JobFile job;
  ASSERT_EQ(platform::LoadTask("Gone.job", job), 0);
  Run({Statement("Delete Scheduled Task", {"Gone", ""}),
       Statement("Delete Scheduled Task", {"Gone.JOB", ""}), Write("went on")});
  EXPECT_NE(platform::LoadTask("Gone.job", job), 0);
  EXPECT_EQ(platform::GetTaskAccount("Gone.job"), "");
  EXPECT_EQ(SplitCrLf(ReadFile(Drive("out.txt"))), std::vector<std::string>{"went on"});
}

TEST_F(AdminScenario, TaskCommands_DoNothingForAnotherComputerOrADisabledScheduler) {
  Run({Statement("Schedule Task", {"Remote", "\\\\ELSEWHERE", "TRUE", "FALSE", "FALSE", "", "",
                                   "FALSE", "FALSE", "C:\\a.exe", "", "", "", ""})});
  platform::JobFile job;
  EXPECT_NE(platform::LoadTask("Remote.job", job), 0);
  ASSERT_EQ(platform::MachineRegistry().CreateKeyAndSetValue(
                RegRoot::LocalMachine, "System\\CurrentControlSet\\Services\\Schedule", "Start",
                platform::RegValue::Dword(4), platform::kKeyWow64_64Key),
            0);
  Run({ScheduleTask("Local", "TRUE", "FALSE", "FALSE", "", "", "FALSE", "FALSE")});
  EXPECT_NE(platform::LoadTask("Local.job", job), 0);
}

TEST_F(AdminScenario, IsMsiSetupInstalled_AnswersFalseForProductsNotInstalled) {
  EXPECT_EQ(Output({Statement("Is MSI Setup Installed", {"", "Empty"}),
                    Statement("Is MSI Setup Installed",
                              {"{00000000-1111-2222-3333-444444444444}", "other"}),
                    Write("$EMPTY$|$OTHER$")}),
            std::vector<std::string>{"FALSE|FALSE"});
}

TEST_F(AdminScenario, TransformInstance_MakesNewCodesEachTimeOnlyForANewInstance) {
  const std::vector<std::string> statements = {
      Write("$PRODUCTCODE$|$REVISIONCODE$"), Statement("Transform Instance"),
      Write("$PRODUCTCODE$|$REVISIONCODE$"), Statement("Transform Instance"),
      Write("$PRODUCTCODE$|$REVISIONCODE$")};
  const auto unchanged = Output(statements);
  ASSERT_EQ(unchanged.size(), 3u);
  EXPECT_EQ(unchanged[0], unchanged[1]);
  EXPECT_EQ(unchanged[1], unchanged[2]);
  const auto changed = OutputWith(statements, {"NEWINSTANCE=TRUE"});
  ASSERT_EQ(changed.size(), 3u);
  EXPECT_NE(changed[0], changed[1]);
  EXPECT_NE(changed[1], changed[2]);
  const auto bar = changed[1].find('|');
  ASSERT_NE(bar, std::string::npos);
  EXPECT_EQ(changed[1].size(), 2 * 38 + 1);
  EXPECT_NE(changed[1].substr(0, bar), changed[1].substr(bar + 1));
  EXPECT_EQ(changed[1], platform::AsciiUpper(changed[1]));
}

}  // namespace
}  // namespace qov::engine
