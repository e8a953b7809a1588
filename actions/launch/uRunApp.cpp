#include "actions/launch/uRunApp.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>

#include "platform/accounts/accounts.h"
#include "platform/process/command_line.h"
#include "platform/process/launcher.h"

namespace qov::actions {
namespace {

std::int32_t WaitAndReport(platform::ChildProcess& child, bool wait,
                           const TLaunchAbandoned& abandoned) {
  int code = 0;
  if (!wait) return child.Wait(std::chrono::milliseconds(0), code) ? code : kStillActive;
  for (;;) {
    if (child.Wait(std::chrono::milliseconds(1000), code)) return code;
    if (abandoned && abandoned()) return kStillActive;
  }
}

std::int32_t Launch(std::string_view commandLine, std::string_view folder,
                    const platform::ProcessOptions& options, bool wait,
                    const TLaunchAbandoned& abandoned, std::int32_t failure) {
  platform::ChildProcess child;
  if (platform::StartProcess(commandLine, folder, options, child) != platform::kErrorSuccess)
    return failure;
  return WaitAndReport(child, wait, abandoned);
}

std::optional<unsigned> ParseUid(const char* text) {
  if (!text || !*text) return std::nullopt;
  char* end = nullptr;
  const unsigned long value = std::strtoul(text, &end, 10);
  if (*end != '\0' || value == 0) return std::nullopt;  // uid 0 is root itself: nobody else
  return static_cast<unsigned>(value);
}

}  // namespace

std::optional<std::vector<std::string>> EnvironmentFromText(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty()) lines.emplace_back(line);
    start = end + 1;
  }
  return lines;
}

std::int32_t ShellExecuteAndWait(std::string_view file, std::string_view parameters,
                                 std::string_view folder, bool /*visible*/, bool wait,
                                 const TLaunchAbandoned& abandoned) {
  std::string commandLine = platform::QuoteArgument(file);
  if (!parameters.empty()) commandLine += " " + std::string(parameters);
  return Launch(commandLine, folder, {}, wait, abandoned, kLaunchShellFailed);
}

std::int32_t RunProgram(std::string_view domain, std::string_view user, std::string_view password,
                        std::string_view commandLine, std::string_view environmentText, bool wait,
                        int showMode, const TLaunchAbandoned& abandoned) {
  if (!user.empty())
    return RunAsUser(domain, user, password, commandLine, environmentText, wait, showMode,
                     abandoned);
  platform::ProcessOptions options;
  options.environment = EnvironmentFromText(environmentText);
  return Launch(commandLine, "", options, wait, abandoned, kLaunchCreateFailed);
}

std::int32_t RunAsUser(std::string_view /*domain*/, std::string_view user,
                       std::string_view password, std::string_view commandLine,
                       std::string_view environmentText, bool wait, int /*showMode*/,
                       const TLaunchAbandoned& abandoned) {
  if (::geteuid() != 0) return kLaunchShellFailed;
  if (!platform::CheckUserPassword(user, password)) return kLaunchCreateFailed;
  platform::ProcessOptions options;
  options.environment = EnvironmentFromText(environmentText);
  options.identity = platform::LookUpHostIdentity(user);
  if (!options.identity) return kLaunchCreateFailed;
  return Launch(commandLine, "", options, wait, abandoned, kLaunchCreateFailed);
}

std::optional<unsigned> InvokingUserId() {
  if (::geteuid() != 0) return std::nullopt;
  if (auto uid = ParseUid(std::getenv("SUDO_UID"))) return uid;
  return ParseUid(std::getenv("PKEXEC_UID"));
}

std::int32_t RunNonElevated(std::string_view commandLine, std::string_view environmentText,
                            bool wait, int showMode, const TLaunchAbandoned& abandoned) {
  const std::optional<unsigned> invoker = InvokingUserId();
  if (!invoker)
    return RunProgram("", "", "", commandLine, environmentText, wait, showMode, abandoned);
  platform::ProcessOptions options;
  options.environment = EnvironmentFromText(environmentText);
  options.identity = platform::LookUpHostIdentity(static_cast<uid_t>(*invoker));
  if (!options.identity) return kLaunchShellProcess;
  return Launch(commandLine, "", options, wait, abandoned, kLaunchCreateFailed);
}

}  // namespace qov::actions
