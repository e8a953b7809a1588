// "Does File/Folder Exist", "Get File Version", "Check File Version", "Check Disk Space",
// "Delete Files Recursive", "Get INI File Settings", "Read from Text File" and
// "Write to Text File". None of them reports a failure: a missing or unreadable file gives
// "FALSE", "0", 0.0.0.0, an empty value or an end flag, and the script goes on.

#include <filesystem>
#include <string>
#include <vector>

#include "engine/script/file_version.h"
#include "engine/script/runtime_paths.h"
#include "engine/script/runtime_services.h"
#include "engine/script/script_run.h"
#include "engine/script/script_services.h"
#include "engine/services/file_utils.h"
#include "platform/files/attributes.h"
#include "platform/files/file_io.h"
#include "platform/files/path_mapper.h"
#include "platform/files/wildcard.h"
#include "platform/ini/profile_string.h"
#include "platform/text/text.h"

namespace qov::engine {
namespace {

constexpr std::string_view kReadAllPrefix = "#READALL\\";
// GetPrivateProfileStringA's buffer in "Get INI File Settings".
constexpr std::size_t kIniBufferSize = 26000;

std::string ExpandedNormalized(TScriptRun& run, const TStatement& statement, int n) {
  return NormalizePath(ExpandVariables(run.Parameter(statement.Index, n)));
}

// The result variable named by the raw parameter, created when missing; then the value stored.
void StoreResult(std::string_view name, std::string_view value, const TStatement& statement) {
  const std::string origin = ActionOrigin(statement);
  CreateResultVariable(name, origin);
  SetScriptVariableChecked(name, value, origin);
}

// StripDollarSigns of the parameter, or the parameter itself when that gives nothing.
std::string ResultName(std::string_view parameter) {
  std::string name = StripDollarSigns(parameter);
  return name.empty() ? std::string(parameter) : name;
}

std::string VersionText(const TFileVersion& v) {
  return std::to_string(v[0]) + "." + std::to_string(v[1]) + "." + std::to_string(v[2]) + "." +
         std::to_string(v[3]);
}

void DoFileOrFolderExists(TScriptRun& run, const TStatement& statement) {
  const std::string path = ExpandedNormalized(run, statement, 2);
  const bool wantFile = IsTrueText(run.Parameter(statement.Index, 3));
  std::uint32_t attributes = 0;
  bool found =
      !path.empty() && platform::GetFileAttributes(path, attributes) == platform::kErrorSuccess;
  if (found) {
    const bool folder = (attributes & platform::kFileAttributeDirectory) != 0;
    found = wantFile ? !folder : folder;
  }
  StoreResult(run.Parameter(statement.Index, 1), BoolToText(found), statement);
}

void DoGetFileVersion(TScriptRun& run, const TStatement& statement) {
  const TFileVersion version = GetFileVersionNumbers(ExpandedNormalized(run, statement, 1));
  SetScriptVariable(platform::LatinUpper(ResultName(run.Parameter(statement.Index, 2))),
                    VersionText(version), ActionOrigin(statement));
}

void DoCheckFileVersion(TScriptRun& run, const TStatement& statement) {
  const TFileVersion a = GetFileVersionNumbers(ExpandedNormalized(run, statement, 2));
  TFileVersion b{};
  if (IsTrueText(run.Parameter(statement.Index, 3))) {
    b = GetFileVersionNumbers(ExpandedNormalized(run, statement, 4));
  } else {
    std::string text = ExpandedParameter(run, statement, 5);
    for (std::uint32_t& part : b) part = static_cast<std::uint32_t>(TakeVersionPart(text));
  }
  StoreResult(run.Parameter(statement.Index, 1), BoolToText(IsFileVersionGreater(a, b)), statement);
}

void DoCheckDiskSpace(TScriptRun& run, const TStatement& statement) {
  const std::string path = NormalizedParameter(run, statement, 2);
  const bool wantFree = IsTrueText(run.Parameter(statement.Index, 3));
  std::uint64_t freeBytes = 0;
  std::uint64_t totalBytes = 0;
  std::string result = "0";
  if (!path.empty() &&
      platform::GetDiskFreeSpace(path, freeBytes, &totalBytes) == platform::kErrorSuccess) {
    result = std::to_string(wantFree ? freeBytes : totalBytes);
  }
  const std::string name = platform::LatinUpper(ResultName(run.Parameter(statement.Index, 1)));
  StoreResult(name, result, statement);
}

// Every sub-folder's entries and then the sub-folder itself, then the folder's matching files.
void ListForDeletion(const std::string& folder, std::string_view mask,
                     std::vector<std::string>& list) {
  std::vector<platform::DirEntry> entries;
  platform::FindFiles(folder + "*", entries);
  for (const platform::DirEntry& entry : entries) {
    if (!entry.IsDirectory()) continue;
    const std::string sub = folder + entry.name;
    ListForDeletion(sub + "\\", mask, list);
    list.push_back(sub);
  }
  entries.clear();
  platform::FindFiles(folder + std::string(mask), entries);
  for (const platform::DirEntry& entry : entries) {
    if (!entry.IsDirectory()) list.push_back(folder + entry.name);
  }
}

void DoDeleteFilesRecursive(TScriptRun& run, const TStatement& statement) {
  const std::string pathWithMask = NormalizedParameter(run, statement, 1);
  const std::size_t slash = pathWithMask.find_last_of('\\');
  if (slash == std::string::npos) return;
  const std::string folder = pathWithMask.substr(0, slash + 1);
  const std::string mask = pathWithMask.substr(slash + 1);
  std::vector<std::string> list;
  ListForDeletion(folder, mask, list);
  for (;;) {
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
      platform::SetFileAttributes(*it, platform::kFileAttributeNormal);
      platform::DeleteFile(*it);
    }
    for (auto it = list.rbegin(); it != list.rend(); ++it) platform::RemoveDirectory(*it);
    std::vector<std::string> again;
    ListForDeletion(folder, mask, again);
    // A pass that removes nothing more ends the work.
    if (again.size() == list.size()) break;
    list = std::move(again);
  }
}

void DoGetIniFileSettings(TScriptRun& run, const TStatement& statement) {
  const std::string file = NormalizedParameter(run, statement, 2);
  const std::string section = NormalizedParameter(run, statement, 3);
  const std::string key = NormalizedParameter(run, statement, 4);
  std::string value;
  std::filesystem::path host;
  if (!section.empty() && !key.empty() &&
      platform::ToHostPath(file, host) == platform::kErrorSuccess) {
    try {
      value = platform::GetPrivateProfileString(section, key, "", host, kIniBufferSize);
    } catch (const std::exception&) {
      value.clear();
    }
  }
  StoreResult(run.Parameter(statement.Index, 1), value, statement);
}

// The next line of the open text (without its line break: CR LF, LF or CR).
std::string TakeLine(TScriptRun& run) {
  return platform::AnsiToUtf8(NextLine(run.OpenText, run.OpenTextPosition));
}

void DoReadFromTextFile(TScriptRun& run, const TStatement& statement) {
  std::string path = ExpandedNormalized(run, statement, 1);
  bool readAll = false;
  if (path.compare(0, kReadAllPrefix.size(), kReadAllPrefix) == 0) {
    path.erase(0, kReadAllPrefix.size());
    readAll = true;
  }
  const std::string& lineVariable = run.Parameter(statement.Index, 2);
  const std::string& endVariable = run.Parameter(statement.Index, 3);
  const std::string origin = ActionOrigin(statement);
  CreateResultVariable(lineVariable, origin);
  CreateResultVariable(endVariable, origin);

  if (run.OpenTextPath.empty() || !platform::AsciiEqualsIgnoringCase(path, run.OpenTextPath)) {
    run.CloseTextFile();
    if (path.empty() || platform::ReadWholeFile(path, run.OpenText) != platform::kErrorSuccess) {
      run.CloseTextFile();
      if (!endVariable.empty()) SetScriptVariableChecked(endVariable, kTrueText, origin);
      return;
    }
    run.OpenTextPath = path;
  }

  if (run.OpenTextPosition < run.OpenText.size()) {
    std::string value;
    if (readAll) {
      value = TakeLine(run);
      while (run.OpenTextPosition < run.OpenText.size()) {
        value.append(kNewLineToken);
        value.append(TakeLine(run));
      }
    } else {
      value = TakeLine(run);
    }
    SetScriptVariableChecked(lineVariable, value, origin);
  }
  const bool atEnd = run.OpenTextPosition >= run.OpenText.size();
  if (atEnd) run.CloseTextFile();
  if (!endVariable.empty()) SetScriptVariableChecked(endVariable, BoolToText(atEnd), origin);
}

void DoWriteToTextFile(TScriptRun& run, const TStatement& statement) {
  const std::string path = ExpandedNormalized(run, statement, 1);
  const std::string text = ExpandedParameter(run, statement, 2);
  const bool atStart = IsTrueText(ExpandedParameter(run, statement, 3));
  if (!run.OpenTextPath.empty() && platform::AsciiEqualsIgnoringCase(path, run.OpenTextPath)) {
    run.CloseTextFile();
  }
  if (path.empty()) return;

  std::vector<std::string> lines;
  std::string bytes;
  if (platform::ReadWholeFile(path, bytes) == platform::kErrorSuccess) {
    for (std::size_t at = 0; at < bytes.size();) lines.emplace_back(NextLine(bytes, at));
  }
  const std::string line = platform::Utf8ToAnsi(text);
  if (atStart) {
    lines.insert(lines.begin(), line);
  } else {
    lines.push_back(line);
  }
  std::string out;
  for (const std::string& each : lines) {
    out.append(each);
    out.append("\r\n");
  }
  platform::SetFileAttributes(path, platform::kFileAttributeNormal);
  platform::WriteWholeFile(path, out);
}

}  // namespace

void RegisterTextFileCommands(TCommandTable& table) {
  table.Register("Does File/Folder Exist", DoFileOrFolderExists);
  table.Register("Get File Version", DoGetFileVersion);
  table.Register("Check File Version", DoCheckFileVersion);
  table.Register("Check Disk Space", DoCheckDiskSpace);
  table.Register("Delete Files Recursive", DoDeleteFilesRecursive);
  table.Register("Get INI File Settings", DoGetIniFileSettings);
  table.Register("Read from Text File", DoReadFromTextFile);
  table.Register("Write to Text File", DoWriteToTextFile);
}

}  // namespace qov::engine
