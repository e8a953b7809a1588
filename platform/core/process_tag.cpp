#include "platform/core/process_tag.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <fstream>
#include <optional>
#include <sstream>

namespace qov::platform {
namespace {

// Field 22 of /proc/<pid>/stat, after the command name in parentheses (which may hold blanks).
std::optional<unsigned long long> StartTime(long pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  if (!in || !std::getline(in, stat)) return {};
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos) return {};
  std::istringstream fields(stat.substr(close + 1));
  std::string field;
  for (int index = 3; index <= 22; ++index) {
    if (!(fields >> field)) return {};
  }
  unsigned long long ticks = 0;
  const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), ticks);
  if (error != std::errc() || end != field.data() + field.size()) return {};
  return ticks;
}

template <typename T>
bool ParseNumber(std::string_view text, T& value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return !text.empty() && error == std::errc() && end == text.data() + text.size();
}

}  // namespace

std::string OwnProcessTag() {
  const long pid = static_cast<long>(::getpid());
  return std::to_string(pid) + "-" + std::to_string(StartTime(pid).value_or(0));
}

bool IsTaggedProcessAlive(std::string_view tag) {
  const std::size_t dash = tag.find('-');
  long pid = 0;
  unsigned long long start = 0;
  if (dash == std::string_view::npos || !ParseNumber(tag.substr(0, dash), pid) ||
      !ParseNumber(tag.substr(dash + 1), start) || pid <= 0) {
    return true;
  }
  if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) return false;
  const std::optional<unsigned long long> running = StartTime(pid);
  // Unreadable (another user's process, with /proc hidden): it runs, it may be the one.
  return !running || *running == start;
}

}  // namespace qov::platform
