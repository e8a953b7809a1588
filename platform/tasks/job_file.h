#pragma once
// One scheduled task as the Task Scheduler 1.0 keeps it: a ".job" file, little-endian, made of
// a fixed-length header (68 bytes) and a variable-length part (the running instance count, five
// counted UTF-16 texts, user data, reserved data, the triggers of 48 bytes each). The optional
// job signature at the end is neither written nor read.

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace qov::platform {

// TASK_TRIGGER, field for field.
struct TaskTrigger {
  std::uint16_t size = 48;
  std::uint16_t reserved1 = 0;
  std::uint16_t beginYear = 0, beginMonth = 0, beginDay = 0;
  std::uint16_t endYear = 0, endMonth = 0, endDay = 0;
  std::uint16_t startHour = 0, startMinute = 0;
  std::uint32_t minutesDuration = 0;
  std::uint32_t minutesInterval = 0;
  std::uint32_t flags = 0;
  std::uint32_t triggerType = 0;            // TASK_TRIGGER_TYPE
  std::array<std::uint16_t, 3> typeData{};  // the type union: daily interval; weekly interval, days
  std::uint16_t padding = 0;
  std::uint16_t reserved2 = 0;
  std::uint16_t randomMinutesInterval = 0;

  bool operator==(const TaskTrigger&) const = default;
};

inline constexpr std::size_t kTaskTriggerSize = 48;

// Trigger types, task flags and statuses the stand-in and its callers use.
inline constexpr std::uint32_t kTaskTimeTriggerOnce = 0;
inline constexpr std::uint32_t kTaskTimeTriggerDaily = 1;
inline constexpr std::uint32_t kTaskTimeTriggerWeekly = 2;
inline constexpr std::uint32_t kTaskEventTriggerAtSystemStart = 6;
inline constexpr std::uint32_t kTaskEventTriggerAtLogon = 7;
inline constexpr std::uint32_t kSchedStatusTaskHasNotRun = 0x00041303;

struct SystemTime {
  std::uint16_t year = 0, month = 0, dayOfWeek = 0, day = 0;
  std::uint16_t hour = 0, minute = 0, second = 0, milliseconds = 0;
  bool operator==(const SystemTime&) const = default;
};

struct JobFile {
  std::uint16_t productVersion = 0x0601;  // written by Windows 7
  std::uint16_t fileVersion = 1;
  std::array<std::uint8_t, 16> uuid{};
  std::uint16_t errorRetryCount = 0;
  std::uint16_t errorRetryInterval = 0;
  std::uint16_t idleDeadline = 60;
  std::uint16_t idleWait = 10;
  std::uint32_t priority = 0x20;         // NORMAL_PRIORITY_CLASS
  std::uint32_t maxRunTime = 259200000;  // 72 hours, in milliseconds
  std::uint32_t exitCode = 0;
  std::uint32_t status = kSchedStatusTaskHasNotRun;
  std::uint32_t flags = 0;
  SystemTime runDate;  // zero: never ran
  std::uint16_t runningInstanceCount = 0;
  std::string applicationName;  // the texts are UTF-8 here, UTF-16LE in the file
  std::string parameters;
  std::string workingDirectory;
  std::string author;
  std::string comment;
  std::string userData;
  std::string reservedData;
  std::vector<TaskTrigger> triggers;

  bool operator==(const JobFile&) const = default;
};

class JobFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

std::string EncodeJobFile(const JobFile& job);
// Throws JobFileError saying what is wrong with a damaged or truncated file.
JobFile DecodeJobFile(std::string_view bytes);

}  // namespace qov::platform
