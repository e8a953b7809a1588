#pragma once
// A small component over the machine's task scheduler (platform/tasks): TTaskScheduler with its
// task items and triggers, used by the script commands "Schedule Task" and "Delete Scheduled
// Task". One instance lives on the hidden host form as its component TaskScheduler; it is
// inactive between commands and each command opens and releases it.
//
// A task item holds the task it stands for once activated (the loaded or newly made task); its
// changes reach the machine only through Save, as an ITask's do through IPersistFile.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/tasks/job_file.h"

namespace qov::actions {

// koUtils: comparisons in the user's locale (CompareStringW), result minus 2: <0, 0, >0.
int WideCompareText(std::string_view a, std::string_view b);  // ignores case
int WideCompareStr(std::string_view a, std::string_view b);   // respects case
// "name" -> "name.job" unless its extension is ".job" already (case ignored).
std::string AddJobExtension(std::string_view name);
std::string RemoveJobExtension(std::string_view name);

class ESchedulerError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
class ETaskError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
class ETriggerError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
// A call on the scheduler that failed with a system error code.
class ETaskSystemError : public std::runtime_error {
 public:
  ETaskSystemError(std::int32_t code, const std::string& message)
      : std::runtime_error(message), Code(code) {}
  std::int32_t Code;
};

// Task flags: a set of bit indexes 0..11 (bit i of the set = index i), each standing for one
// TASK_FLAG value.
using TTaskFlags = std::uint16_t;
inline constexpr std::array<std::uint32_t, 12> kTaskFlagValues = {
    0x1,     // 0 TASK_FLAG_INTERACTIVE
    0x2,     // 1 TASK_FLAG_DELETE_WHEN_DONE
    0x4,     // 2 TASK_FLAG_DISABLED
    0x200,   // 3 TASK_FLAG_HIDDEN
    0x2000,  // 4 TASK_FLAG_RUN_ONLY_IF_LOGGED_ON
    0x10,    // 5 TASK_FLAG_START_ONLY_IF_IDLE
    0x1000,  // 6 TASK_FLAG_SYSTEM_REQUIRED
    0x20,    // 7 TASK_FLAG_KILL_ON_IDLE_END
    0x800,   // 8 TASK_FLAG_RESTART_ON_IDLE_RESUME
    0x40,    // 9 TASK_FLAG_DONT_START_IF_ON_BATTERIES
    0x80,    // 10 TASK_FLAG_KILL_IF_GOING_ON_BATTERIES
    0x400,   // 11 TASK_FLAG_RUN_IF_CONNECTED_TO_INTERNET
};
constexpr TTaskFlags TaskFlag(int index) { return static_cast<TTaskFlags>(1u << index); }
std::uint32_t TaskFlagsToValue(TTaskFlags flags);
TTaskFlags TaskFlagsFromValue(std::uint32_t value);

enum class TTaskDuplicate { tdError, tdActivateFirst };

class TTaskScheduler;
class TTaskItem;
class TTriggers;

class TTrigger {
 public:
  TTrigger(TTriggers& owner, std::size_t index) : owner_(owner), index_(index) {}

  void SetTriggerType(std::uint32_t type) { Record.triggerType = type; }
  void SetBeginDate(std::uint16_t year, std::uint16_t month, std::uint16_t day);
  void SetStartTime(std::uint16_t hour, std::uint16_t minute);
  void SetTypeData(const std::array<std::uint16_t, 3>& data) { Record.typeData = data; }
  // Writes the record into the task's trigger (ITaskTrigger.SetTrigger).
  void Apply();

  // The TASK_TRIGGER record, zero-filled (with its size) when the item is made.
  platform::TaskTrigger Record;

 private:
  friend class TTriggers;
  TTriggers& owner_;
  std::size_t index_;  // the task's trigger this item stands for
};

class TTriggers {
 public:
  explicit TTriggers(TTaskItem& owner) : owner_(owner) {}
  // Reads every trigger of the task.
  void LoadTriggers();
  // A new trigger of the task; its record is the zero-filled one, not the task's default.
  TTrigger& Add();
  // Deletes every trigger of the task, last first, then the items.
  void Clear();
  // ETriggerError "Trigger index out of bounds (%d)".
  TTrigger& GetItem(int index);
  int Count() const { return static_cast<int>(items_.size()); }
  void ApplyAll();

 private:
  friend class TTrigger;
  TTaskItem& owner_;
  std::vector<std::unique_ptr<TTrigger>> items_;
};

class TTaskItem {
 public:
  TTaskItem(TTaskScheduler& owner, std::string name) : owner_(owner), name_(std::move(name)) {}

  void Activate();
  bool Activated() const { return task_.has_value(); }
  TTaskFlags GetFlags() const;
  void SetFlags(TTaskFlags flags);
  void SetApplicationName(std::string_view text);
  void SetParameters(std::string_view text);
  void SetWorkingDirectory(std::string_view text);
  // An empty password is passed as none. Kept with the task at Save.
  void SetAccountInformation(std::string_view user, std::string_view password);
  void Save();
  TTriggers& GetTriggers();
  std::string GetName() const { return RemoveJobExtension(name_); }
  const std::string& StoredName() const { return name_; }

  // The task as it will be saved (for readers that report it).
  const platform::JobFile& Task() const;

 private:
  friend class TTaskScheduler;
  friend class TTriggers;
  friend class TTrigger;
  platform::JobFile& RequireTask();
  void RequireActivated() const;

  TTaskScheduler& owner_;
  std::string name_;
  std::optional<platform::JobFile> task_;
  std::optional<std::pair<std::string, std::string>> account_;
  std::unique_ptr<TTriggers> triggers_ = std::make_unique<TTriggers>(*this);
};

class TTaskScheduler {
 public:
  using TOnBeforeTaskAddedEvent = std::function<void(TTaskItem& task, bool& canAdd)>;

  TTaskScheduler() = default;
  TTaskScheduler(const TTaskScheduler&) = delete;
  TTaskScheduler& operator=(const TTaskScheduler&) = delete;

  bool AutoRefresh = false;
  TTaskDuplicate Duplicate = TTaskDuplicate::tdError;
  TOnBeforeTaskAddedEvent OnBeforeTaskAdded;

  bool Active() const { return active_; }
  void SetActive(bool active);

  // ESchedulerError "Task Scheduler service is not running." when the service is unavailable.
  void OpenScheduler();
  void ReleaseScheduler();
  static bool StartSchedulerService();
  void SetTargetComputer(std::string_view name);
  std::string GetTargetComputer() const;
  void Refresh();
  void AddExistingTask(std::string_view name);
  // Binary search of the sorted list (case respected); index is the match or the insertion point.
  bool FindTask(std::string_view name, std::size_t& index) const;
  // The listed or stored task; null when the scheduler has none.
  TTaskItem* ActivateTask(std::string_view name);
  TTaskItem& NewTask(std::string_view name);
  void DeleteTask(std::string_view name);

  std::size_t Count() const { return items_.size(); }
  TTaskItem& Item(std::size_t index) { return *items_.at(index); }

 private:
  friend class TTaskItem;
  void RequireActive() const;

  bool active_ = false;
  std::string target_;  // "" = this computer
  std::vector<std::unique_ptr<TTaskItem>> items_;
};

// The host form's component: the commands reach the one scheduler through it.
TTaskScheduler& TaskScheduler();

}  // namespace qov::actions
