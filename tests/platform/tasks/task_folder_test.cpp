#include "platform/tasks/task_folder.h"

#include <gtest/gtest.h>

#include "platform/prefix/prefix.h"
#include "platform/profile/os_profile.h"
#include "platform/registry/registry.h"
#include "tests/support/temp_prefix.h"

namespace qov::platform {
namespace {

using qov::testing::ReadFile;
using qov::testing::ScopedPrefix;

TEST(TaskFolder, SavesLoadsListsAndDeletesJobFiles) {
  ScopedPrefix prefix;
  JobFile job;
  job.applicationName = "C:\\Acme\\sync.exe";
  job.uuid = NewTaskUuid();
  ASSERT_EQ(SaveTask("Acme Sync.job", job), kErrorSuccess);
  EXPECT_TRUE(std::filesystem::exists(prefix.Root() / "drive_c/Windows/Tasks/Acme Sync.job"));
  JobFile loaded;
  ASSERT_EQ(LoadTask("acme sync.JOB", loaded), kErrorSuccess);  // names ignore case
  EXPECT_EQ(loaded, job);
  std::vector<std::string> names;
  ASSERT_EQ(EnumerateTasks(names), kErrorSuccess);
  EXPECT_EQ(names, std::vector<std::string>{"Acme Sync.job"});
  job.parameters = "/again";
  ASSERT_EQ(SaveTask("Acme Sync.job", job), kErrorSuccess);
  ASSERT_EQ(LoadTask("Acme Sync.job", loaded), kErrorSuccess);
  EXPECT_EQ(loaded.parameters, "/again");
  ASSERT_EQ(EnumerateTasks(names), kErrorSuccess);
  EXPECT_EQ(names.size(), 1u) << "no temporary file is left beside the task";
  ASSERT_EQ(DeleteTask("Acme Sync.job"), kErrorSuccess);
  EXPECT_EQ(LoadTask("Acme Sync.job", loaded), kErrorFileNotFound);
  EXPECT_EQ(DeleteTask("Acme Sync.job"), kErrorFileNotFound);
}

TEST(TaskFolder, RefusesNamesOutsideTheFolderAndReportsDamagedFiles) {
  ScopedPrefix prefix;
  JobFile job;
  EXPECT_EQ(SaveTask("..\\evil.job", job), kErrorInvalidName);
  EXPECT_EQ(SaveTask("", job), kErrorInvalidName);
  qov::testing::WriteFile(prefix.Root() / "drive_c/Windows/Tasks/broken.job", "garbage");
  EXPECT_EQ(LoadTask("broken.job", job), kErrorBadFormat);
}

TEST(TaskFolder, KeepsTheTaskAccountWithAHashedPassword) {
  ScopedPrefix prefix;
  ASSERT_EQ(SaveTask("Backup.job", JobFile{}), kErrorSuccess);
  ASSERT_EQ(SetTaskAccount("Backup.job", "svc-backup", "Hunter2!pw"), kErrorSuccess);
  EXPECT_EQ(GetTaskAccount("BACKUP.JOB"), "svc-backup");
  EXPECT_TRUE(CheckTaskPassword("Backup.job", "Hunter2!pw"));
  EXPECT_FALSE(CheckTaskPassword("Backup.job", "hunter2!pw"));
  for (const char* file : {"taskcreds.db", "taskcreds.db-wal"}) {
    EXPECT_EQ(ReadFile(prefix.Root() / file).find("Hunter2"), std::string::npos) << file;
  }
  EXPECT_EQ(ReadFile(prefix.Root() / "drive_c/Windows/Tasks/Backup.job").find("Hunter2"),
            std::string::npos);
  ASSERT_EQ(DeleteTask("Backup.job"), kErrorSuccess);
  EXPECT_EQ(GetTaskAccount("Backup.job"), "");
}

TEST(TaskScheduler, IsUnavailableOnlyWhenItsServiceIsDisabled) {
  ScopedPrefix prefix;
  EXPECT_TRUE(IsSchedulerServiceAvailable());
  ASSERT_EQ(MachineRegistry().CreateKeyAndSetValue(RegRoot::LocalMachine,
                                                   "System\\CurrentControlSet\\Services\\Schedule",
                                                   "Start", RegValue::Dword(4), kKeyWow64_64Key),
            kErrorSuccess);
  EXPECT_FALSE(IsSchedulerServiceAvailable());
}

TEST(TaskScheduler, TargetsOnlyThisComputer) {
  ScopedPrefix prefix;
  const std::string computer = CurrentOsProfile(MachineRegistry(), "user").computerName;
  EXPECT_EQ(CheckTaskTargetComputer(""), kErrorSuccess);
  EXPECT_EQ(CheckTaskTargetComputer(computer), kErrorSuccess);
  EXPECT_EQ(CheckTaskTargetComputer("\\\\" + computer), kErrorSuccess);
  EXPECT_EQ(CheckTaskTargetComputer("\\\\ELSEWHERE"), kErrorBadNetPath);
}

}  // namespace
}  // namespace qov::platform
