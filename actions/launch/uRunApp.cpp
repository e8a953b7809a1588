/*
 * Starts host processes for the launch actions. ShellExecuteAndWait turns a file into a command
 * line: a program is used as it is, and a document goes through the command of its registered
 * verb. RunProgram, RunAsUser and RunNonElevated choose the account and the environment. Every
 * path ends in Launch, which starts the child and waits through WaitAndReport. Launch then takes
 * the after-end file steps at once, or hands them to a watcher when the child outlives the call.
 * Results are exit codes, kStillActive, or the negative failure code that each caller passes in.
 */
#include "actions/launch/uRunApp.h"

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <cstdlib>

#include "platform/accounts/accounts.h"
#include "platform/files/path_mapper.h"
#include "platform/prefix/prefix.h"
#include "platform/registry/registry.h"
#include "platform/text/text.h"
#include "platform/process/command_line.h"
#include "platform/process/launcher.h"

namespace qov::actions {
namespace {

// Without wait, one zero-length poll gives the exit code if the child has already ended, else
// kStillActive. With wait, it polls once a second and asks abandoned between polls, so a true
// answer returns kStillActive within about a second and leaves the child running.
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
                    const TLaunchAbandoned& abandoned, std::int32_t failure,
                    std::span<const platform::FileStep> afterEnd = {}) {
  platform::ChildProcess child;
  platform::ProcessOptions handing = options;
  // Only a waited child gets the descriptors of DescriptorsForWaitedChildren; options is copied so
  // the caller's value stays as given.
  if (wait) handing.handedDescriptors = platform::DescriptorsForWaitedChildren();
  if (platform::StartProcess(commandLine, folder, handing, child) != platform::kErrorSuccess) {
    // A program that never started counts as ended for the file steps, so they are taken before
    // the failure code is returned.
    platform::TakeFileSteps(afterEnd);
    return failure;
  }
  const std::int32_t code = WaitAndReport(child, wait, abandoned);
  if (!afterEnd.empty()) {
    // A program that still runs keeps its files until it ends; without a watcher they stay.
    if (child.Reaped()) {
      platform::TakeFileSteps(afterEnd);
    } else {
      platform::TakeFileStepsWhenEnded(child.Pid(), afterEnd);
    }
  }
  return code;
}

std::optional<unsigned> ParseUid(const char* text) {
  if (!text || !*text) return std::nullopt;
  char* end = nullptr;
  const unsigned long value = std::strtoul(text, &end, 10);
  // Anything after the digits rejects the whole text: "1000" gives 1000, while "1000x" and "" give
  // nothing.
  if (*end != '\0' || value == 0) return std::nullopt;  // uid 0 is root itself: nobody else
  return static_cast<unsigned>(value);
}

// The command of a verb key ("<type>\Shell\<verb>"); nothing when it has none.
std::optional<std::string> VerbCommand(const platform::Registry& registry, const std::string& verb) {
  std::optional<std::string> command =
      registry.QueryText(platform::RegRoot::ClassesRoot, verb + "\\Command", "");
  // A verb key whose command has an empty default value counts as having none, so the lookup moves
  // on to the next verb.
  if (command && command->empty()) return std::nullopt;
  return command;
}

// Puts the quoted document where the command asks for it ("%1", "%L"), drops "%*".
std::string FillDocument(std::string_view command, std::string_view document) {
  std::string quoted = platform::QuoteArgument(document);
  std::string line;
  bool placed = false;
  for (std::size_t i = 0; i < command.size(); ++i) {
    // A '%' that is not special, or that is the last character, is copied; the following character
    // is copied by the next iteration, so "%2" stays "%2".
    if (command[i] != '%' || i + 1 >= command.size()) {
      line += command[i];
      continue;
    }
    const char next = command[i + 1];
    if (next == '1' || next == 'L' || next == 'l') {
      // A command that quotes "%1" itself keeps its quotes around the bare path.
      const bool inQuotes = i > 0 && command[i - 1] == '"';
      line += inQuotes ? std::string(document) : quoted;
      placed = true;
      ++i;
    } else if (next == '*') {
      ++i;
    } else {
      line += command[i];
    }
  }
  // E.g. viewer.exe with no placeholder becomes viewer.exe, a space and the quoted document.
  if (!placed) line += " " + quoted;
  return line;
}

}  // namespace

std::optional<std::string> DocumentCommandLine(std::string_view document) {
  const std::size_t slash = document.find_last_of("\\/");
  // The extension comes from the last path component only, so a dot in a folder name is ignored:
  // "C:\my.dir\readme" has no extension and "C:\a\b.TXT" looks up ".TXT". A trailing dot, as in
  // "a.", gives nothing.
  const std::string_view name = document.substr(slash == std::string_view::npos ? 0 : slash + 1);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot + 1 == name.size()) return std::nullopt;
  const platform::Registry& registry = platform::MachineRegistry();
  const std::optional<std::string> type =
      registry.QueryText(platform::RegRoot::ClassesRoot, name.substr(dot), "");
  if (!type || type->empty()) return std::nullopt;
  const std::string shell = *type + "\\Shell";
  // Verb order: "open" first, then the verb named by the Shell key's default value, then each
  // subkey in EnumKeys order until one has a command.
  std::optional<std::string> command = VerbCommand(registry, shell + "\\open");
  if (!command) {
    const std::optional<std::string> verb =
        registry.QueryText(platform::RegRoot::ClassesRoot, shell, "");
    if (verb && !verb->empty()) command = VerbCommand(registry, shell + "\\" + *verb);
  }
  if (!command) {
    std::vector<std::string> verbs;
    registry.EnumKeys(platform::RegRoot::ClassesRoot, shell, verbs);
    for (const std::string& verb : verbs) {
      if ((command = VerbCommand(registry, shell + "\\" + verb))) break;
    }
  }
  if (!command) return std::nullopt;
  return FillDocument(*command, document);
}

std::optional<std::vector<std::string>> EnvironmentFromText(std::string_view text) {
  // An empty text gives nullopt, not an empty list; a text of only line breaks gives an engaged
  // empty list.
  if (text.empty()) return std::nullopt;
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    // A CR before LF is dropped so CR LF and a lone LF give the same lines; e.g. "A=1\r\n\r\nB=2"
    // gives {"A=1", "B=2"}.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty()) lines.emplace_back(line);
    start = end + 1;
  }
  return lines;
}

std::int32_t ShellExecuteAndWait(std::string_view file, std::string_view parameters,
                                 std::string_view folder, bool /*visible*/, bool wait,
                                 const TLaunchAbandoned& abandoned,
                                 std::span<const platform::FileStep> afterEnd) {
  // The file is quoted and the parameters are appended unchanged; this line stays when the file is
  // no program and no registered verb opens it.
  std::string commandLine = platform::QuoteArgument(file);
  if (!parameters.empty()) commandLine += " " + std::string(parameters);
  // A file that is no program is a document: it opens with the program of its type.
  std::filesystem::path program;
  const platform::WinError resolved = platform::ResolveProgram(file, program);
  if (resolved == platform::kErrorBadExeFormat) {
    if (std::optional<std::string> opened = DocumentCommandLine(file)) commandLine = *opened;
  }
  // A program of the program map stands in for one the prefix need not hold: when its Windows
  // folder is not there, it runs in the current folder.
  std::string_view startFolder = folder;
  std::filesystem::path hostFolder;
  std::error_code error;
  // The folder is dropped only for a resolved program whose folder cannot be mapped to the host or
  // is not a directory there; any other file keeps the folder as given.
  if (resolved == platform::kErrorSuccess && !folder.empty() &&
      (platform::ToHostPath(folder, hostFolder) != platform::kErrorSuccess ||
       !std::filesystem::is_directory(hostFolder, error))) {
    startFolder = {};
  }
  return Launch(commandLine, startFolder, {}, wait, abandoned, kLaunchShellFailed, afterEnd);
}

std::int32_t RunProgram(std::string_view domain, std::string_view user, std::string_view password,
                        std::string_view commandLine, std::string_view environmentText, bool wait,
                        int showMode, const TLaunchAbandoned& abandoned) {
  // With a user, the domain and password go on to RunAsUser; otherwise they are unused.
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
  // The root check comes before the password check, so a non-root caller gets kLaunchShellFailed
  // even with a wrong password.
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
  // SUDO_UID wins when both are set; each must be a non-zero decimal uid.
  if (auto uid = ParseUid(std::getenv("SUDO_UID"))) return uid;
  return ParseUid(std::getenv("PKEXEC_UID"));
}

std::int32_t RunNonElevated(std::string_view commandLine, std::string_view environmentText,
                            bool wait, int showMode, const TLaunchAbandoned& abandoned) {
  const std::optional<unsigned> invoker = InvokingUserId();
  // When the process is not root, or no invoking user is found, the program runs with this
  // process's own account.
  if (!invoker)
    return RunProgram("", "", "", commandLine, environmentText, wait, showMode, abandoned);
  platform::ProcessOptions options;
  options.environment = EnvironmentFromText(environmentText);
  options.identity = platform::LookUpHostIdentity(static_cast<uid_t>(*invoker));
  if (!options.identity) return kLaunchShellProcess;
  return Launch(commandLine, "", options, wait, abandoned, kLaunchCreateFailed);
}

}  // namespace qov::actions
