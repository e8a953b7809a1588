#include "platform/tasks/task_folder.h"

#include <algorithm>
#include <filesystem>

#include "platform/accounts/accounts.h"
#include "platform/core/crypto.h"
#include "platform/files/file_io.h"
#include "platform/files/path_mapper.h"
#include "platform/prefix/prefix.h"
#include "platform/registry/registry.h"
#include "platform/store/secret_hash.h"
#include "platform/store/small_store.h"
#include "platform/text/text.h"

namespace qov::platform {
namespace {

constexpr std::string_view kCredentialStore = "taskcreds.db";
constexpr std::string_view kCredentialSchema = R"sql(
CREATE TABLE IF NOT EXISTS task_accounts(
  task TEXT PRIMARY KEY,     -- the ".job" name, case folded
  account TEXT NOT NULL,
  secret TEXT NOT NULL       -- salted hash, never the password
);
)sql";
constexpr std::string_view kScheduleServiceKey = "System\\CurrentControlSet\\Services\\Schedule";
constexpr std::uint32_t kServiceDisabled = 4;
constexpr std::string_view kJobExtension = ".job";

std::string TaskPath(std::string_view name) {
  return std::string(kTasksFolder) + "\\" + std::string(name);
}

// A task name is one file name of the folder.
bool IsValidTaskName(std::string_view name) {
  return !name.empty() && name.find_first_of("\\/:*?\"<>|") == std::string_view::npos &&
         name != "." && name != "..";
}

}  // namespace

bool IsSchedulerServiceAvailable() {
  RegValue start;
  if (MachineRegistry().QueryValue(RegRoot::LocalMachine, kScheduleServiceKey, "Start", start,
                                   kKeyWow64_64Key) != kErrorSuccess) {
    return true;
  }
  return !(start.type == kRegDword && start.AsDword() == kServiceDisabled);
}

WinError CheckTaskTargetComputer(std::string_view computer) {
  return IsThisComputer(computer) ? kErrorSuccess : kErrorBadNetPath;
}

WinError EnumerateTasks(std::vector<std::string>& names) {
  names.clear();
  std::filesystem::path folder;
  if (const WinError error = ToHostPath(kTasksFolder, folder); error != kErrorSuccess) return error;
  std::error_code ec;
  if (!std::filesystem::is_directory(folder, ec)) return kErrorSuccess;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    if (entry.is_regular_file(ec) && name.size() > kJobExtension.size() &&
        AsciiEqualsIgnoringCase(name.substr(name.size() - kJobExtension.size()), kJobExtension)) {
      names.push_back(name);
    }
  }
  std::sort(names.begin(), names.end());
  return kErrorSuccess;
}

WinError LoadTask(std::string_view name, JobFile& job) {
  if (!IsValidTaskName(name)) return kErrorInvalidName;
  std::string bytes;
  if (const WinError error = ReadWholeFile(TaskPath(name), bytes); error != kErrorSuccess) {
    return error;
  }
  try {
    job = DecodeJobFile(bytes);
  } catch (const JobFileError&) {
    return kErrorBadFormat;
  }
  return kErrorSuccess;
}

WinError SaveTask(std::string_view name, const JobFile& job) {
  if (!IsValidTaskName(name)) return kErrorInvalidName;
  std::string bytes;
  try {
    bytes = EncodeJobFile(job);
  } catch (const JobFileError&) {
    return kErrorInvalidParameter;
  }
  if (const WinError error = CreateDirectories(kTasksFolder); error != kErrorSuccess) {
    return error;
  }
  // Written aside and renamed over the old file, so a failed write never leaves half a task.
  const std::string temporary = TaskPath(name) + ".new";
  if (const WinError error = WriteWholeFile(temporary, bytes); error != kErrorSuccess) {
    DeleteFile(temporary);
    return error;
  }
  const WinError error = MoveFile(temporary, TaskPath(name), true, false);
  if (error != kErrorSuccess) DeleteFile(temporary);
  return error;
}

WinError DeleteTask(std::string_view name) {
  if (!IsValidTaskName(name)) return kErrorInvalidName;
  if (const WinError error = DeleteFile(TaskPath(name)); error != kErrorSuccess) return error;
  SmallStore store(kCredentialStore, kCredentialSchema);
  store.Prepare("DELETE FROM task_accounts WHERE task = ?1").Bind(1, LatinUpper(name)).Step();
  return kErrorSuccess;
}

WinError SetTaskAccount(std::string_view name, std::string_view account,
                        std::string_view password) {
  if (!IsValidTaskName(name)) return kErrorInvalidName;
  SmallStore store(kCredentialStore, kCredentialSchema);
  if (account.empty()) {
    store.Prepare("DELETE FROM task_accounts WHERE task = ?1").Bind(1, LatinUpper(name)).Step();
    return kErrorSuccess;
  }
  store.Prepare("INSERT OR REPLACE INTO task_accounts(task, account, secret) VALUES (?1, ?2, ?3)")
      .Bind(1, LatinUpper(name))
      .Bind(2, account)
      .Bind(3, HashSecret(password))
      .Step();
  return kErrorSuccess;
}

std::string GetTaskAccount(std::string_view name) {
  SmallStore store(kCredentialStore, kCredentialSchema);
  auto query = store.Prepare("SELECT account FROM task_accounts WHERE task = ?1");
  query.Bind(1, LatinUpper(name));
  return query.Step() ? query.Text(0) : std::string();
}

bool CheckTaskPassword(std::string_view name, std::string_view password) {
  SmallStore store(kCredentialStore, kCredentialSchema);
  auto query = store.Prepare("SELECT secret FROM task_accounts WHERE task = ?1");
  query.Bind(1, LatinUpper(name));
  return query.Step() && VerifySecret(password, query.Text(0));
}

std::array<std::uint8_t, 16> NewTaskUuid() {
  std::array<std::uint8_t, 16> uuid{};
  RandomBytes(uuid.data(), uuid.size());
  uuid[7] =
      static_cast<std::uint8_t>((uuid[7] & 0x0F) | 0x40);  // version 4, as the field is laid out
  uuid[8] = static_cast<std::uint8_t>((uuid[8] & 0x3F) | 0x80);
  return uuid;
}

}  // namespace qov::platform
