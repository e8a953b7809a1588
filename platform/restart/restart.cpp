#include "platform/restart/restart.h"

#include <cstdio>
#include <fstream>
#include <iterator>

#include "platform/core/replace_file.h"
#include "platform/files/file_io.h"
#include "platform/files/path_mapper.h"
#include "platform/prefix/prefix.h"
#include "platform/process/launcher.h"
#include "platform/registry/registry.h"
#include "platform/text/text.h"

namespace qov::platform {
namespace {

constexpr std::string_view kRequestFile = "restart-requested";
constexpr std::string_view kNtPrefix = "\\??\\";

std::filesystem::path RequestFile() { return Prefix::Current().Root() / kRequestFile; }

std::string ReadText(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string_view StripNtPrefix(std::string_view path) {
  if (path.starts_with(kNtPrefix)) path.remove_prefix(kNtPrefix.size());
  return path;
}

WinError RunWithProcess(const std::string& commandLine, int& exitCode) {
  ChildProcess child;
  if (const WinError e = StartProcess(commandLine, "", child); e != kErrorSuccess) return e;
  child.Wait(std::nullopt, exitCode);
  return kErrorSuccess;
}

void PerformPendingRenames(std::vector<StartupStep>& steps) {
  Registry& registry = MachineRegistry();
  RegValue value;
  if (registry.QueryValue(RegRoot::LocalMachine, kSessionManagerKey, kPendingFileRenameOperations,
                          value, kKeyWow64_64Key) != kErrorSuccess) {
    return;
  }
  // Taken off first: an operation that fails is not tried again at every later start.
  registry.DeleteValue(RegRoot::LocalMachine, kSessionManagerKey, kPendingFileRenameOperations,
                       kKeyWow64_64Key);
  for (const auto& op : DecodePendingRenames(value.data)) {
    StartupStep step;
    if (op.to.empty()) {
      step.what = "delete " + op.from;
      std::filesystem::path host;
      step.error = ToHostPath(op.from, host);
      std::error_code ec;
      if (step.error == kErrorSuccess) {
        step.error = std::filesystem::is_directory(host, ec) ? RemoveDirectory(op.from)
                                                             : DeleteFile(op.from);
      }
    } else {
      step.what = "rename " + op.from + " -> " + op.to;
      step.error = MoveFile(op.from, op.to, op.replaceExisting);
    }
    steps.push_back(std::move(step));
  }
}

void RunEntries(std::string_view key, bool once, const StartupCommandRunner& runner,
                std::vector<StartupStep>& steps) {
  Registry& registry = MachineRegistry();
  struct Place {
    RegRoot root;
    std::uint32_t view;
    const char* label;
  };
  // Windows runs the 32-bit programs' entries (Wow6432Node) as well as the machine's own.
  const Place places[] = {{RegRoot::LocalMachine, kKeyWow64_64Key, "HKLM"},
                          {RegRoot::LocalMachine, kKeyWow64_32Key, "HKLM (32-bit)"},
                          {RegRoot::CurrentUser, kKeyWow64_64Key, "HKCU"}};
  for (const auto& place : places) {
    std::vector<RegNamedValue> values;
    if (registry.EnumValues(place.root, key, values, place.view) != kErrorSuccess) continue;
    for (const auto& entry : values) {
      if (entry.value.type != kRegSz && entry.value.type != kRegExpandSz) continue;
      const std::string command = entry.value.AsString();
      StartupStep step;
      step.what =
          std::string(once ? "RunOnce " : "Run ") + place.label + " " + entry.name + ": " + command;
      if (once) registry.DeleteValue(place.root, key, entry.name, place.view);
      step.error = runner(command, step.exitCode);
      steps.push_back(std::move(step));
    }
  }
}

}  // namespace

WinError RequestRestart(std::uint32_t ewxFlags, std::string_view program) {
  char flags[16];
  std::snprintf(flags, sizeof flags, "%x", ewxFlags);
  std::string text = ReadText(RequestFile());
  text += std::string(flags) + " " + std::string(program) + "\n";
  if (const auto error = ReplaceFileContents(RequestFile(), text)) {
    return WinErrorFromErrno(error.value());
  }
  return kErrorSuccess;
}

std::vector<std::string> RestartRequests() {
  std::vector<std::string> lines;
  const std::string text = ReadText(RequestFile());
  std::size_t start = 0;
  while (start < text.size()) {
    auto end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    if (end > start) lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

bool RestartRequested() { return !RestartRequests().empty(); }

std::vector<PendingRename> DecodePendingRenames(std::string_view multiSz) {
  std::vector<std::string> items;
  std::size_t start = 0;
  while (start < multiSz.size()) {
    auto end = multiSz.find('\0', start);
    if (end == std::string_view::npos) end = multiSz.size();
    items.emplace_back(multiSz.substr(start, end - start));
    start = end + 1;
  }
  // The list's closing NUL leaves one empty item behind the last pair (two with a delete).
  std::vector<PendingRename> renames;
  for (std::size_t i = 0; i + 1 < items.size(); i += 2) {
    if (items[i].empty()) break;
    PendingRename op;
    op.from = StripNtPrefix(items[i]);
    std::string_view to = items[i + 1];
    if (to.starts_with('!')) {
      op.replaceExisting = true;
      to.remove_prefix(1);
    }
    op.to = StripNtPrefix(to);
    renames.push_back(std::move(op));
  }
  return renames;
}

std::string EncodePendingRenames(const std::vector<PendingRename>& renames) {
  std::string bytes;
  for (const auto& op : renames) {
    bytes += std::string(kNtPrefix) + op.from;
    bytes += '\0';
    if (!op.to.empty()) bytes += (op.replaceExisting ? "!" : "") + std::string(kNtPrefix) + op.to;
    bytes += '\0';
  }
  bytes += '\0';
  return bytes;
}

WinError MoveFileAtRestart(std::string_view from, std::string_view to, bool replaceExisting) {
  PendingRename op;
  if (const WinError e = NormalizeWindowsPath(from, op.from); e != kErrorSuccess) return e;
  if (!to.empty()) {
    if (const WinError e = NormalizeWindowsPath(to, op.to); e != kErrorSuccess) return e;
  }
  op.replaceExisting = replaceExisting;
  auto renames = PendingRenames();
  renames.push_back(std::move(op));
  RegValue value;
  value.type = kRegMultiSz;
  value.data = EncodePendingRenames(renames);
  return MachineRegistry().CreateKeyAndSetValue(RegRoot::LocalMachine, kSessionManagerKey,
                                                kPendingFileRenameOperations, value,
                                                kKeyWow64_64Key);
}

std::vector<PendingRename> PendingRenames() {
  RegValue value;
  if (MachineRegistry().QueryValue(RegRoot::LocalMachine, kSessionManagerKey,
                                   kPendingFileRenameOperations, value,
                                   kKeyWow64_64Key) != kErrorSuccess) {
    return {};
  }
  return DecodePendingRenames(value.data);
}

WinError CancelMoveFileAtRestart(std::string_view from) {
  std::string source;
  if (const WinError e = NormalizeWindowsPath(from, source); e != kErrorSuccess) return e;
  auto renames = PendingRenames();
  const auto kept = std::erase_if(
      renames, [&](const PendingRename& op) { return AsciiEqualsIgnoringCase(op.from, source); });
  if (kept == 0) return kErrorSuccess;
  if (renames.empty()) {
    return MachineRegistry().DeleteValue(RegRoot::LocalMachine, kSessionManagerKey,
                                         kPendingFileRenameOperations, kKeyWow64_64Key);
  }
  RegValue value;
  value.type = kRegMultiSz;
  value.data = EncodePendingRenames(renames);
  return MachineRegistry().SetValue(RegRoot::LocalMachine, kSessionManagerKey,
                                    kPendingFileRenameOperations, value, kKeyWow64_64Key);
}

std::vector<StartupStep> PerformStartup(const StartupCommandRunner& runner) {
  std::vector<StartupStep> steps;
  std::error_code ec;
  std::filesystem::remove(RequestFile(), ec);  // the machine has restarted
  PerformPendingRenames(steps);
  const StartupCommandRunner run = runner ? runner : StartupCommandRunner(RunWithProcess);
  RunEntries(kRunOnceKey, true, run, steps);
  RunEntries(kRunKey, false, run, steps);
  return steps;
}

}  // namespace qov::platform
