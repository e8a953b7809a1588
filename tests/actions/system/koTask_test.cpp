#include "actions/system/koTask.h"

#include <gtest/gtest.h>

#include "platform/tasks/task_folder.h"
#include "tests/support/temp_prefix.h"

namespace qov::actions {
namespace {

using qov::testing::ScopedPrefix;

void SaveStoredTask(const std::string& name, const std::string& program) {
  platform::JobFile job;
  job.applicationName = program;
  ASSERT_EQ(platform::SaveTask(name, job), platform::kErrorSuccess);
}

template <class E>
std::string MessageOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const E& error) {
    return error.what();
  }
  return "(nothing raised)";
}

TEST(JobExtension, IsAddedOnceAndRemovedWhenPresent) {
  struct Case {
    const char* name;
    const char* added;
    const char* removed;
  } cases[] = {
      {"Backup", "Backup.job", "Backup"},
      {"Backup.job", "Backup.job", "Backup"},
      {"Backup.JOB", "Backup.JOB", "Backup"},  // capitals are not extended again
      {"Backup.jobs", "Backup.jobs.job", "Backup.jobs"},
      {"", ".job", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AddJobExtension(c.name), c.added) << c.name;
    EXPECT_EQ(RemoveJobExtension(c.name), c.removed) << c.name;
  }
}

TEST(TaskFlags, MapIndexesToTheirValuesBothWays) {
  EXPECT_EQ(TaskFlagsToValue(TaskFlag(0) | TaskFlag(4) | TaskFlag(11)), 0x1u | 0x2000u | 0x400u);
  EXPECT_EQ(TaskFlagsFromValue(0x40 | 0x80), TaskFlag(9) | TaskFlag(10));
  for (int i = 0; i < 12; ++i)
    EXPECT_EQ(TaskFlagsFromValue(TaskFlagsToValue(TaskFlag(i))), TaskFlag(i));
}

TEST(TTaskScheduler, RequiresTheActiveStateAndARunningService) {
  ScopedPrefix prefix;
  TTaskScheduler scheduler;
  EXPECT_EQ(scheduler.GetTargetComputer(), "");
  EXPECT_EQ(MessageOf<ESchedulerError>([&] { scheduler.SetTargetComputer(""); }),
            "Task Scheduler service is not running.");
  scheduler.OpenScheduler();
  EXPECT_TRUE(scheduler.Active());
  EXPECT_EQ(scheduler.GetTargetComputer().substr(0, 2), "\\\\");
  EXPECT_THROW(scheduler.SetTargetComputer("\\\\ELSEWHERE"), ETaskSystemError);
  scheduler.ReleaseScheduler();
  EXPECT_FALSE(scheduler.Active());
}

TEST(TTaskScheduler, NewTaskOnAnExistingNameFollowsDuplicate) {
  ScopedPrefix prefix;
  SaveStoredTask("Nightly.job", "C:\\a.exe");
  TTaskScheduler scheduler;
  scheduler.OpenScheduler();
  EXPECT_EQ(MessageOf<ETaskError>([&] { scheduler.NewTask("Nightly"); }),
            "Task with the name \"Nightly\" already exists.");
  scheduler.Duplicate = TTaskDuplicate::tdActivateFirst;
  TTaskItem& item = scheduler.NewTask("Nightly");
  EXPECT_TRUE(item.Activated());
  EXPECT_EQ(item.Task().applicationName, "C:\\a.exe");
  EXPECT_EQ(&scheduler.NewTask("Nightly.job"), &item);
}

TEST(TTaskScheduler, NewTaskStartsWithTheBatteryFlagsAndIsWrittenOnlyBySave) {
  ScopedPrefix prefix;
  TTaskScheduler scheduler;
  scheduler.OpenScheduler();
  TTaskItem& item = scheduler.NewTask("Fresh");
  EXPECT_EQ(item.GetFlags(), TaskFlag(9) | TaskFlag(10));
  EXPECT_EQ(item.GetName(), "Fresh");
  platform::JobFile job;
  EXPECT_NE(platform::LoadTask("Fresh.job", job), platform::kErrorSuccess);
  item.SetApplicationName("C:\\fresh.exe");
  item.SetAccountInformation("svc", "Secr3t");
  item.Save();
  ASSERT_EQ(platform::LoadTask("Fresh.job", job), platform::kErrorSuccess);
  EXPECT_EQ(job.applicationName, "C:\\fresh.exe");
  EXPECT_EQ(job.flags, 0x40u | 0x80u);
  EXPECT_EQ(platform::GetTaskAccount("Fresh.job"), "svc");
  EXPECT_TRUE(platform::CheckTaskPassword("Fresh.job", "Secr3t"));
}

TEST(TTaskScheduler, ActivateTaskInsertsAStoredTaskInSortedPlace) {
  ScopedPrefix prefix;
  SaveStoredTask("Alpha.job", "a");
  SaveStoredTask("Gamma.job", "g");
  TTaskScheduler scheduler;
  scheduler.OpenScheduler();
  scheduler.Refresh();
  ASSERT_EQ(scheduler.Count(), 2u);
  SaveStoredTask("Beta.job", "b");  // stored after the list was read
  TTaskItem* beta = scheduler.ActivateTask("Beta");
  ASSERT_NE(beta, nullptr);
  EXPECT_FALSE(beta->Activated()) << "found, but its interface is not held yet";
  EXPECT_EQ(scheduler.Item(1).StoredName(), "Beta.job");
  EXPECT_EQ(MessageOf<ETaskError>([&] { beta->GetFlags(); }), "Task \"Beta\" is not activated.");
  beta->Activate();
  EXPECT_EQ(beta->Task().applicationName, "b");
  EXPECT_EQ(scheduler.ActivateTask("Missing"), nullptr);
}

TEST(TTaskScheduler, OnBeforeTaskAddedCanRefuseTasks) {
  ScopedPrefix prefix;
  SaveStoredTask("Keep.job", "k");
  SaveStoredTask("Skip.job", "s");
  TTaskScheduler scheduler;
  scheduler.OnBeforeTaskAdded = [](TTaskItem& task, bool& canAdd) {
    canAdd = task.GetName() != "Skip";
  };
  scheduler.OpenScheduler();
  scheduler.Refresh();
  ASSERT_EQ(scheduler.Count(), 1u);
  EXPECT_EQ(scheduler.Item(0).GetName(), "Keep");
}

TEST(TTriggers, ReplaceTheTasksTriggersAndCheckTheirIndex) {
  ScopedPrefix prefix;
  platform::JobFile job;
  job.triggers.resize(2);
  job.triggers[0].triggerType = platform::kTaskTimeTriggerDaily;
  ASSERT_EQ(platform::SaveTask("T.job", job), platform::kErrorSuccess);
  TTaskScheduler scheduler;
  scheduler.OpenScheduler();
  TTaskItem* item = scheduler.ActivateTask("T");
  ASSERT_NE(item, nullptr);
  item->Activate();
  TTriggers& triggers = item->GetTriggers();
  EXPECT_EQ(triggers.Count(), 2);
  EXPECT_EQ(triggers.GetItem(0).Record.triggerType, platform::kTaskTimeTriggerDaily);
  EXPECT_EQ(MessageOf<ETriggerError>([&] { triggers.GetItem(2); }),
            "Trigger index out of bounds (2)");
  triggers.Clear();
  TTrigger& trigger = triggers.Add();
  EXPECT_EQ(trigger.Record, platform::TaskTrigger{});
  trigger.SetTriggerType(platform::kTaskTimeTriggerWeekly);
  trigger.SetStartTime(9, 15);
  trigger.SetBeginDate(2024, 2, 29);
  trigger.SetTypeData({1, 0x2, 0});
  trigger.Apply();
  triggers.ApplyAll();
  item->Save();
  ASSERT_EQ(platform::LoadTask("T.job", job), platform::kErrorSuccess);
  ASSERT_EQ(job.triggers.size(), 1u);
  EXPECT_EQ(job.triggers[0].triggerType, platform::kTaskTimeTriggerWeekly);
  EXPECT_EQ(job.triggers[0].startHour, 9);
  EXPECT_EQ(job.triggers[0].beginDay, 29);
  EXPECT_EQ(job.triggers[0].typeData[1], 0x2);
}

TEST(TTaskScheduler, DeleteTaskRemovesTheFileAndRaisesForAMissingOne) {
  ScopedPrefix prefix;
  SaveStoredTask("Old.job", "o");
  TTaskScheduler scheduler;
  scheduler.OpenScheduler();
  scheduler.Refresh();
  scheduler.DeleteTask("Old");
  EXPECT_EQ(scheduler.Count(), 0u);
  platform::JobFile job;
  EXPECT_EQ(platform::LoadTask("Old.job", job), platform::kErrorFileNotFound);
  EXPECT_THROW(scheduler.DeleteTask("Old"), ETaskSystemError);
}

}  // namespace
}  // namespace qov::actions
