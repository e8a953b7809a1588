#include "actions/system/koTask.h"

#include <algorithm>

#include "platform/prefix/prefix.h"
#include "platform/profile/os_profile.h"
#include "platform/registry/registry.h"
#include "platform/tasks/task_folder.h"
#include "platform/text/text.h"

namespace qov::actions {
namespace {

constexpr std::string_view kJobExtension = ".job";
constexpr const char* kServiceNotRunning = "Task Scheduler service is not running.";

int Sign(int value) { return value < 0 ? -1 : value > 0 ? 1 : 0; }

std::string Format(std::string_view pattern, std::string_view value) {
  std::string out(pattern);
  const size_t at = out.find("%s");
  if (at != std::string::npos) out.replace(at, 2, value);
  return out;
}

void ThrowIfFailed(platform::WinError error, std::string_view what) {
  if (error != platform::kErrorSuccess) {
    throw ETaskSystemError(
        error, std::string(what) + " failed with system error " + std::to_string(error));
  }
}

}  // namespace

int WideCompareText(std::string_view a, std::string_view b) {
  return Sign(platform::CompareTextIgnoringCase(a, b));
}

int WideCompareStr(std::string_view a, std::string_view b) {
  // Case is the last thing a linguistic comparison looks at: texts that differ in letters order
  // as WideCompareText does, so a list sorted by one is searched with the other.
  if (const int folded = WideCompareText(a, b); folded != 0) return folded;
  return Sign(a.compare(b));
}

std::string AddJobExtension(std::string_view name) {
  if (name.size() >= kJobExtension.size() &&
      platform::AsciiEqualsIgnoringCase(name.substr(name.size() - kJobExtension.size()),
                                        kJobExtension)) {
    return std::string(name);
  }
  return std::string(name) + std::string(kJobExtension);
}

std::string RemoveJobExtension(std::string_view name) {
  if (name.size() >= kJobExtension.size() &&
      platform::AsciiEqualsIgnoringCase(name.substr(name.size() - kJobExtension.size()),
                                        kJobExtension)) {
    return std::string(name.substr(0, name.size() - kJobExtension.size()));
  }
  return std::string(name);
}

std::uint32_t TaskFlagsToValue(TTaskFlags flags) {
  std::uint32_t value = 0;
  for (size_t i = 0; i < kTaskFlagValues.size(); ++i) {
    if (flags & TaskFlag(static_cast<int>(i))) value |= kTaskFlagValues[i];
  }
  return value;
}

TTaskFlags TaskFlagsFromValue(std::uint32_t value) {
  TTaskFlags flags = 0;
  for (size_t i = 0; i < kTaskFlagValues.size(); ++i) {
    if (value & kTaskFlagValues[i]) flags |= TaskFlag(static_cast<int>(i));
  }
  return flags;
}

// TTrigger

void TTrigger::SetBeginDate(std::uint16_t year, std::uint16_t month, std::uint16_t day) {
  Record.beginYear = year;
  Record.beginMonth = month;
  Record.beginDay = day;
}

void TTrigger::SetStartTime(std::uint16_t hour, std::uint16_t minute) {
  Record.startHour = hour;
  Record.startMinute = minute;
}

void TTrigger::Apply() {
  auto& triggers = owner_.owner_.RequireTask().triggers;
  if (index_ >= triggers.size()) {
    throw ETaskSystemError(platform::kErrorInvalidParameter, "the trigger no longer exists");
  }
  platform::TaskTrigger record = Record;
  record.size = static_cast<std::uint16_t>(platform::kTaskTriggerSize);
  triggers[index_] = record;
}

// TTriggers

void TTriggers::LoadTriggers() {
  items_.clear();
  const auto& triggers = owner_.RequireTask().triggers;
  for (size_t i = 0; i < triggers.size(); ++i) {
    auto item = std::make_unique<TTrigger>(*this, i);
    item->Record = triggers[i];
    items_.push_back(std::move(item));
  }
}

TTrigger& TTriggers::Add() {
  auto& triggers = owner_.RequireTask().triggers;
  triggers.push_back(platform::TaskTrigger{});
  items_.push_back(std::make_unique<TTrigger>(*this, triggers.size() - 1));
  return *items_.back();
}

void TTriggers::Clear() {
  auto& triggers = owner_.RequireTask().triggers;
  while (!triggers.empty()) triggers.pop_back();
  items_.clear();
}

TTrigger& TTriggers::GetItem(int index) {
  if (index < 0 || index >= Count()) {
    throw ETriggerError("Trigger index out of bounds (" + std::to_string(index) + ")");
  }
  return *items_[static_cast<size_t>(index)];
}

void TTriggers::ApplyAll() {
  for (auto& item : items_) item->Apply();
}

// TTaskItem

void TTaskItem::RequireActivated() const {
  if (!task_) throw ETaskError(Format("Task \"%s\" is not activated.", GetName()));
}

platform::JobFile& TTaskItem::RequireTask() {
  RequireActivated();
  return *task_;
}

const platform::JobFile& TTaskItem::Task() const {
  RequireActivated();
  return *task_;
}

void TTaskItem::Activate() {
  owner_.RequireActive();
  platform::JobFile job;
  if (platform::LoadTask(name_, job) != platform::kErrorSuccess) {
    throw ESchedulerError(Format("Could not activate \"%s\" task.", GetName()));
  }
  task_ = std::move(job);
  account_.reset();
  triggers_->LoadTriggers();
}

TTaskFlags TTaskItem::GetFlags() const {
  RequireActivated();
  return TaskFlagsFromValue(task_->flags);
}

void TTaskItem::SetFlags(TTaskFlags flags) { RequireTask().flags = TaskFlagsToValue(flags); }

void TTaskItem::SetApplicationName(std::string_view text) { RequireTask().applicationName = text; }

void TTaskItem::SetParameters(std::string_view text) { RequireTask().parameters = text; }

void TTaskItem::SetWorkingDirectory(std::string_view text) {
  RequireTask().workingDirectory = text;
}

void TTaskItem::SetAccountInformation(std::string_view user, std::string_view password) {
  RequireActivated();
  account_ = std::make_pair(std::string(user), std::string(password));
}

void TTaskItem::Save() {
  const platform::JobFile& job = RequireTask();
  ThrowIfFailed(platform::SaveTask(name_, job), "saving the task");
  if (account_) {
    ThrowIfFailed(platform::SetTaskAccount(name_, account_->first, account_->second),
                  "setting the task's account");
    // The password is not kept in memory longer than needed.
    std::fill(account_->second.begin(), account_->second.end(), '\0');
    account_.reset();
  }
}

TTriggers& TTaskItem::GetTriggers() {
  RequireActivated();
  return *triggers_;
}

// TTaskScheduler

void TTaskScheduler::SetActive(bool active) {
  if (active) {
    OpenScheduler();
  } else {
    ReleaseScheduler();
  }
}

void TTaskScheduler::RequireActive() const {
  if (!active_) throw ESchedulerError(kServiceNotRunning);
}

void TTaskScheduler::OpenScheduler() {
  ReleaseScheduler();
  if (!StartSchedulerService()) throw ESchedulerError(kServiceNotRunning);
  active_ = true;
  target_.clear();
}

void TTaskScheduler::ReleaseScheduler() {
  active_ = false;
  target_.clear();
}

bool TTaskScheduler::StartSchedulerService() { return platform::IsSchedulerServiceAvailable(); }

void TTaskScheduler::SetTargetComputer(std::string_view name) {
  RequireActive();
  ThrowIfFailed(platform::CheckTaskTargetComputer(name), "setting the target computer");
  target_ = name;
}

std::string TTaskScheduler::GetTargetComputer() const {
  if (!active_) return {};
  // The local computer is named as the scheduler names it: in UNC form.
  if (target_.empty())
    return "\\\\" + platform::CurrentOsProfile(platform::MachineRegistry(),
                                               platform::Prefix::Current().UserName())
                        .computerName;
  return target_;
}

void TTaskScheduler::Refresh() {
  items_.clear();
  RequireActive();
  std::vector<std::string> names;
  ThrowIfFailed(platform::EnumerateTasks(names), "listing the tasks");
  for (const auto& name : names) AddExistingTask(name);
  std::stable_sort(items_.begin(), items_.end(), [](const auto& a, const auto& b) {
    return WideCompareText(a->StoredName(), b->StoredName()) < 0;
  });
}

void TTaskScheduler::AddExistingTask(std::string_view name) {
  platform::JobFile job;
  if (platform::LoadTask(name, job) != platform::kErrorSuccess) return;
  auto item = std::make_unique<TTaskItem>(*this, std::string(name));
  bool canAdd = true;
  if (OnBeforeTaskAdded) OnBeforeTaskAdded(*item, canAdd);
  if (canAdd) items_.push_back(std::move(item));
}

bool TTaskScheduler::FindTask(std::string_view name, std::size_t& index) const {
  std::size_t low = 0, high = items_.size();
  while (low < high) {
    const std::size_t middle = (low + high) / 2;
    const int order = WideCompareStr(items_[middle]->StoredName(), name);
    if (order == 0) {
      index = middle;
      return true;
    }
    if (order < 0) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  index = low;
  return false;
}

TTaskItem* TTaskScheduler::ActivateTask(std::string_view name) {
  if (AutoRefresh) Refresh();
  const std::string stored = AddJobExtension(name);
  std::size_t index = 0;
  if (FindTask(stored, index)) return items_[index].get();
  RequireActive();
  platform::JobFile job;
  if (platform::LoadTask(stored, job) != platform::kErrorSuccess) return nullptr;
  auto item = std::make_unique<TTaskItem>(*this, stored);
  TTaskItem* found = item.get();
  items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(index), std::move(item));
  return found;
}

TTaskItem& TTaskScheduler::NewTask(std::string_view name) {
  if (AutoRefresh) Refresh();
  RequireActive();
  const std::string stored = AddJobExtension(name);
  const std::string exists = Format("Task with the name \"%s\" already exists.", name);
  std::size_t index = 0;
  if (FindTask(stored, index)) {
    if (Duplicate == TTaskDuplicate::tdActivateFirst) return *items_[index];
    throw ETaskError(exists);
  }
  platform::JobFile job;
  if (platform::LoadTask(stored, job) == platform::kErrorSuccess) {
    if (Duplicate != TTaskDuplicate::tdActivateFirst) throw ETaskError(exists);
    auto item = std::make_unique<TTaskItem>(*this, stored);
    item->task_ = std::move(job);
    item->triggers_->LoadTriggers();
    TTaskItem& inserted = *item;
    items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(index), std::move(item));
    return inserted;
  }
  auto item = std::make_unique<TTaskItem>(*this, stored);
  platform::JobFile fresh;
  fresh.uuid = platform::NewTaskUuid();
  item->task_ = std::move(fresh);
  item->SetFlags(TaskFlag(9) | TaskFlag(10));
  TTaskItem& inserted = *item;
  items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(index), std::move(item));
  return inserted;
}

void TTaskScheduler::DeleteTask(std::string_view name) {
  const std::string stored = AddJobExtension(name);
  std::size_t index = 0;
  if (FindTask(stored, index)) items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(index));
  RequireActive();
  ThrowIfFailed(platform::DeleteTask(stored), "deleting the task");
}

TTaskScheduler& TaskScheduler() {
  static TTaskScheduler component;
  return component;
}

}  // namespace qov::actions
