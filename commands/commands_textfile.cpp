// "Does File/Folder Exist", "Get File Version", "Check File Version", "Check Disk Space",
// "Delete Files Recursive", "Get INI File Settings", "Read from Text File" and
// "Write to Text File". None of them reports a failure: a missing or unreadable file gives
// "FALSE", "0", 0.0.0.0, an empty value or an end flag, and the script goes on. Each runs with
// file-system redirection off for a 64-bit target.

#include <filesystem>
#include <string>
#include <vector>

#include "commands/builtin_commands.h"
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

// A path that begins with exactly this text, in these capitals, makes "Read from Text File" return
// every remaining line at once. The prefix is cut off before the path is compared or opened.
constexpr std::string_view kReadAllPrefix = "#READALL\\";
// GetPrivateProfileStringA's buffer in "Get INI File Settings".
constexpr std::size_t kIniBufferSize = 26000;

// The one text file "Read from Text File" keeps open between statements: its path ('' when none
// is open), its text and the read position.
struct TOpenTextFile {
  std::string Path;
  std::string Text;
  // Position is a byte offset into Text, moved forward by NextLine. Text holds the whole file as
  // read, before any conversion.
  std::size_t Position = 0;
  // All three fields are cleared together, so an empty Path always means nothing is open and the
  // next read starts at byte 0.
  void Close() {
    Text.clear();
    Position = 0;
    Path.clear();
  }
};

std::string VersionText(const TFileVersion& v) {
  return std::to_string(v[0]) + "." + std::to_string(v[1]) + "." + std::to_string(v[2]) + "." +
         std::to_string(v[3]);
}

void DoFileOrFolderExists(TCommandContext& context) {
  const std::string path = context.ExpandedPath(2);
  const bool wantFile = context.Flag(3);
  std::uint32_t attributes = 0;
  // An empty path is never passed to the platform, so it counts as not found.
  bool found =
      !path.empty() && platform::GetFileAttributes(path, attributes) == platform::kErrorSuccess;
  if (found) {
    const bool folder = (attributes & platform::kFileAttributeDirectory) != 0;
    // The attribute read must succeed and the kind must match the flag. For example, "a file" set
    // and a folder at the path gives FALSE.
    found = wantFile ? !folder : folder;
  }
  context.StoreResult(context.Param(1), BoolToText(found));
}

void DoGetFileVersion(TCommandContext& context) {
  const TFileVersion version = GetFileVersionNumbers(context.ExpandedPath(1));
  // The variable's name is upper-cased and set directly, not through StoreResult.
  SetScriptVariable(platform::LatinUpper(VariableNameOf(context.Param(2))), VersionText(version),
                    context.Origin());
}

void DoCheckFileVersion(TCommandContext& context) {
  const TFileVersion a = GetFileVersionNumbers(context.ExpandedPath(2));
  TFileVersion b{};
  if (context.Flag(3)) {
    b = GetFileVersionNumbers(context.ExpandedPath(4));
  } else {
    std::string text = context.Expanded(5);
    // TakeVersionPart is called once per part on the same text, so the four parts of b fill in
    // order from that text.
    for (std::uint32_t& part : b) part = static_cast<std::uint32_t>(TakeVersionPart(text));
  }
  context.StoreResult(context.Param(1), BoolToText(IsFileVersionGreater(a, b)));
}

void DoCheckDiskSpace(TCommandContext& context) {
  const std::string path = context.Normalized(2);
  const bool wantFree = context.Flag(3);
  std::uint64_t freeBytes = 0;
  std::uint64_t totalBytes = 0;
  // "0" stays when the path is empty or the query fails.
  std::string result = "0";
  if (!path.empty() &&
      platform::GetDiskFreeSpace(path, freeBytes, &totalBytes) == platform::kErrorSuccess) {
    result = std::to_string(wantFree ? freeBytes : totalBytes);
  }
  const std::string name = platform::LatinUpper(VariableNameOf(context.Param(1)));
  context.StoreResult(name, result);
}

// Every sub-folder's entries and then the sub-folder itself, then the folder's matching files.
void ListForDeletion(const std::string& folder, std::string_view mask,
                     std::vector<std::string>& list) {
  // Sub-folders are found with "*", so every one is listed whatever the mask. The mask only picks
  // the files.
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

void DoDeleteFilesRecursive(TCommandContext& context) {
  const std::string pathWithMask = context.Normalized(1);
  const std::size_t slash = pathWithMask.find_last_of('\\');
  // Without a "\" there is no folder part, and nothing is deleted.
  if (slash == std::string::npos) return;
  const std::string folder = pathWithMask.substr(0, slash + 1);
  // For example, "C:\Temp\*.log" gives the folder "C:\Temp\" and the mask "*.log".
  const std::string mask = pathWithMask.substr(slash + 1);
  std::vector<std::string> list;
  ListForDeletion(folder, mask, list);
  for (;;) {
    // The list is walked from its end, so the top folder's matching files go first.
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
      // The attributes are reset so that a read-only file can be deleted.
      platform::SetFileAttributes(*it, platform::kFileAttributeNormal);
      platform::DeleteFile(*it);
    }
    // RemoveDirectory runs on every entry, so a folder is removed only once it is empty. In
    // reverse order an outer folder comes before its own sub-folders, so nested folders need
    // further passes.
    for (auto it = list.rbegin(); it != list.rend(); ++it) platform::RemoveDirectory(*it);
    std::vector<std::string> again;
    // A folder still holding files the mask does not match stays, so the listing can stop
    // shrinking. The size check below then ends the loop.
    ListForDeletion(folder, mask, again);
    // A pass that removes nothing more ends the work.
    if (again.size() == list.size()) break;
    list = std::move(again);
  }
}

void DoGetIniFileSettings(TCommandContext& context) {
  const std::string file = context.Normalized(2);
  const std::string section = context.Normalized(3);
  const std::string key = context.Normalized(4);
  std::string value;
  std::filesystem::path host;
  // Without a section, a key and a host path for the file, the result stays empty.
  if (!section.empty() && !key.empty() &&
      platform::ToHostPath(file, host) == platform::kErrorSuccess) {
    try {
      value = platform::GetPrivateProfileString(section, key, "", host, kIniBufferSize);
    } catch (const std::exception&) {
      value.clear();
    }
  }
  context.StoreResult(context.Param(1), value);
}

// The next line of the open text (without its line break: CR LF, LF or CR).
std::string TakeLine(TOpenTextFile& file) {
  // NextLine advances Position past the line break. The file's ANSI bytes become UTF-8.
  return platform::AnsiToUtf8(NextLine(file.Text, file.Position));
}

void DoReadFromTextFile(TCommandContext& context) {
  // This state lives across statements and is shared with "Write to Text File".
  TOpenTextFile& file = context.State<TOpenTextFile>();
  std::string path = context.ExpandedPath(1);
  bool readAll = false;
  if (path.compare(0, kReadAllPrefix.size(), kReadAllPrefix) == 0) {
    path.erase(0, kReadAllPrefix.size());
    readAll = true;
  }
  const std::string_view lineVariable = context.Param(2);
  const std::string_view endVariable = context.Param(3);
  const std::string& origin = context.Origin();
  // Both result variables are created first, so they exist even when the file cannot be read.
  CreateResultVariable(lineVariable, origin);
  CreateResultVariable(endVariable, origin);

  // Another path, compared by ASCII without case, closes the current file and reads the new one
  // whole. The same path goes on from Position.
  if (file.Path.empty() || !platform::AsciiEqualsIgnoringCase(path, file.Path)) {
    file.Close();
    if (path.empty() || platform::ReadWholeFile(path, file.Text) != platform::kErrorSuccess) {
      file.Close();
      // An unreadable file sets only the end flag to TRUE; the line variable keeps its value.
      if (!endVariable.empty()) SetScriptVariableChecked(endVariable, kTrueText, origin);
      return;
    }
    file.Path = path;
  }

  // An empty file sets no line; it is at its end at once.
  if (file.Position < file.Text.size()) {
    std::string value;
    if (readAll) {
      value = TakeLine(file);
      while (file.Position < file.Text.size()) {
        value.append(kNewLineToken);
        // Remaining lines are joined with kNewLineToken between them, none after the last.
        value.append(TakeLine(file));
      }
    } else {
      value = TakeLine(file);
    }
    SetScriptVariableChecked(lineVariable, value, origin);
  }
  const bool atEnd = file.Position >= file.Text.size();
  // Closing at the end makes the next read of the same path start over. For example, "a\r\nb"
  // gives "a" (end FALSE), then "b" (end TRUE), then "a" again.
  if (atEnd) file.Close();
  if (!endVariable.empty()) SetScriptVariableChecked(endVariable, BoolToText(atEnd), origin);
}

void DoWriteToTextFile(TCommandContext& context) {
  TOpenTextFile& file = context.State<TOpenTextFile>();
  const std::string path = context.ExpandedPath(1);
  const std::string text = context.Expanded(2);
  const bool atStart = IsTrueText(context.Expanded(3));
  // Writing to the file being read closes it, so the next read reloads the new text from the
  // start.
  if (!file.Path.empty() && platform::AsciiEqualsIgnoringCase(path, file.Path)) {
    file.Close();
  }
  if (path.empty()) return;

  std::vector<std::string> lines;
  std::string bytes;
  if (platform::ReadWholeFile(path, bytes) == platform::kErrorSuccess) {
    // A missing or unreadable file starts with no lines and is written anew.
    for (std::size_t at = 0; at < bytes.size();) lines.emplace_back(NextLine(bytes, at));
  }
  const std::string line = platform::Utf8ToAnsi(text);
  if (atStart) {
    lines.insert(lines.begin(), line);
  } else {
    lines.push_back(line);
  }
  std::string out;
  // Every line, the last too, is written with CR LF, whatever breaks the file had before.
  for (const std::string& each : lines) {
    out.append(each);
    out.append("\r\n");
  }
  // The attributes are reset so that a read-only file can be overwritten. Write failures are
  // ignored.
  platform::SetFileAttributes(path, platform::kFileAttributeNormal);
  platform::WriteWholeFile(path, out);
}

// A path in the system folder means the 64-bit one for a 64-bit target.
constexpr unsigned kRedirectionOff = kCommandFsRedirectionOff;

// Each entry turns redirection off; the parameter order here is the order the handlers read by
// number.
const TCommandSpec kTextFileCommands[] = {
    {.Name = "Does File/Folder Exist",
     .Params = {{"result", kParamDefines}, {"path", kParamPath}, {"a file", kParamFlag}},
     .Run = DoFileOrFolderExists,
     .Traits = kRedirectionOff},
    {.Name = "Get File Version",
     .Params = {{"file", kParamPath}, {"result", kParamDefines}},
     .Run = DoGetFileVersion,
     .Traits = kRedirectionOff},
    {.Name = "Check File Version",
     .Params = {{"result", kParamDefines},
                {"file", kParamPath},
                {"compare with a file", kParamFlag},
                {"other file", kParamPath},
                {"version"}},
     .Run = DoCheckFileVersion,
     .Traits = kRedirectionOff},
    {.Name = "Check Disk Space",
     .Params = {{"result", kParamDefines}, {"path", kParamPath}, {"free space", kParamFlag}},
     .Run = DoCheckDiskSpace,
     .Traits = kRedirectionOff},
    {.Name = "Delete Files Recursive",
     .Params = {{"folder and mask", kParamPath}},
     .Run = DoDeleteFilesRecursive,
     .Traits = kRedirectionOff},
    {.Name = "Get INI File Settings",
     .Params = {{"result", kParamDefines}, {"file", kParamPath}, {"section"}, {"key"}},
     .Run = DoGetIniFileSettings,
     .Traits = kRedirectionOff},
    {.Name = "Read from Text File",
     .Params = {{"file", kParamPath}, {"line", kParamDefines}, {"at end", kParamOptionalResult}},
     .Run = DoReadFromTextFile,
     .Traits = kRedirectionOff},
    {.Name = "Write to Text File",
     .Params = {{"file", kParamPath}, {"text"}, {"at the start", kParamFlag, kParamExpanded}},
     .Run = DoWriteToTextFile,
     .Traits = kRedirectionOff},
};

}  // namespace

// The table goes out as a span over the static array, valid for the whole run.
std::span<const TCommandSpec> TextFileCommands() { return kTextFileCommands; }

}  // namespace qov::engine
