/*
 * Wraps platform services for script commands: process lookup and termination, facts about the
 * emulated Windows profile, keyboard state from the current UI, service state, GUID text forms,
 * "path*line" source references, COM registration, resume command lines and a PE machine check.
 * The profile queries read the profile anew through Profile() and turn an exception into a fixed
 * fallback instead of passing it on. RegisterLibraryFile picks how to register by extension. While
 * it runs, TCurrentFolderScope holds the current folder at the library's folder and restores the
 * previous one when it goes out of scope.
 */
#include "engine/script/system_helpers.h"

#include <unistd.h>

#include <charconv>
#include <exception>
#include <filesystem>
#include <optional>
#include <vector>

#include "engine/services/file_utils.h"
#include "engine/services/utility.h"
#include "engine/ui/ui_port.h"
#include "platform/com/activation.h"
#include "platform/com/type_library.h"
#include "platform/core/guid.h"
#include "platform/files/file_io.h"
#include "platform/files/path_mapper.h"
#include "platform/prefix/prefix.h"
#include "platform/process/command_line.h"
#include "platform/process/launcher.h"
#include "platform/process/process_table.h"
#include "platform/profile/os_profile.h"
#include "platform/registry/registry.h"
#include "platform/services/services.h"
#include "platform/text/text.h"

namespace qov::engine {
namespace {

// Built on every call from the machine registry and the prefix's user name. Nothing is cached, so
// each query sees the registry as it is now.
platform::OsProfile Profile() {
  return platform::CurrentOsProfile(platform::MachineRegistry(),
                                    platform::Prefix::Current().UserName());
}

// The last separator or dot decides, so a dot in a folder name is not taken: "C:\a.b\lib" gives
// '', and "x.TLB" gives ".TLB" with the dot included.
std::string_view Extension(std::string_view path) {
  const auto cut = path.find_last_of("\\/.");
  return cut == std::string_view::npos || path[cut] != '.' ? std::string_view() : path.substr(cut);
}

// The folder part of a Windows path, '' when it has none.
std::string FolderOf(std::string_view path) {
  // The trailing backslash is kept: "C:\x\y.dll" gives "C:\x\".
  const auto cut = path.find_last_of('\\');
  return cut == std::string_view::npos ? std::string() : std::string(path.substr(0, cut + 1));
}

std::uint32_t ReadU32(std::string_view bytes, std::size_t at) {
  std::uint32_t v = 0;
  // The bytes are read little-endian, so the byte at `at` + 3 ends up highest. The caller must
  // ensure four bytes exist from `at`.
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<std::uint8_t>(bytes[at + i]);
  return v;
}

}  // namespace

bool IsProcessRunning(std::string_view exeName) { return platform::IsProcessRunning(exeName); }

std::uint32_t FindProcessId(std::string_view exeName) {
  return static_cast<std::uint32_t>(platform::FindProcessId(exeName));
}

bool TerminateProcessRemote(std::uint32_t processId, std::uint32_t /*exitCode*/) {
  // A killed process has no say in its exit code here; the callers only ask whether it ended.
  return platform::TerminateProcessById(static_cast<pid_t>(processId));
}

bool EnablePrivilege(std::string_view /*name*/, bool /*enable*/) {
  try {
    // The result is only whether the current profile runs elevated; the privilege name and the
    // enable request do not change it.
    return Profile().elevated;
  } catch (const std::exception&) {
    return false;
  }
}

bool IsServerOS() {
  try {
    return Profile().IsServer();
  } catch (const std::exception&) {
    return false;
  }
}

bool IsCtrlDown() { return CurrentUi().KeyboardState().Ctrl; }
bool IsShiftDown() { return CurrentUi().KeyboardState().Shift; }
bool IsAltDown() { return CurrentUi().KeyboardState().Alt; }
bool IsCapsLockOn() { return CurrentUi().KeyboardState().CapsLock; }
bool IsCtrlAltShiftDown() { return IsCtrlDown() && IsAltDown() && IsShiftDown(); }

bool IsWow64() {
  try {
    return Profile().RunsUnderWow64();
  } catch (const std::exception&) {
    return false;
  }
}

std::string GetProcessorArchitecture() {
  try {
    // A profile that cannot be read counts as 32-bit, both here and in the SysWOW64 folder below,
    // which is then ''.
    return Profile().is64Bit ? "AMD64" : "X86";
  } catch (const std::exception&) {
    return "X86";
  }
}

std::string GetSystemWow64Folder() {
  try {
    return Profile().is64Bit ? "C:\\Windows\\SysWOW64" : "";
  } catch (const std::exception&) {
    return {};
  }
}

// Always false.
bool IsCompositionEnabled() { return false; }

std::int32_t GetServiceState(std::string_view machine, std::string_view serviceName) {
  try {
    std::uint32_t state = 0;
    // A failing query and an exception both give -1.
    if (platform::QueryServiceState(machine, serviceName, state) != platform::kErrorSuccess) {
      return -1;
    }
    return static_cast<std::int32_t>(state);
  } catch (const std::exception&) {
    return -1;
  }
}

void SplitAtSeparator(std::string_view text, std::string& head, std::string& tail,
                      std::string_view separator) {
  head = text;
  tail.clear();
  // With no separator or no match, head is the whole text and tail is ''. Otherwise the split is
  // at the first match, so "a=b=c" with "=" gives "a" and "b=c".
  if (separator.empty()) return;
  const auto at = text.find(separator);
  if (at == std::string_view::npos) return;
  tail = text.substr(at + separator.size());
  head = text.substr(0, at);
}

std::string NewGuidString() { return platform::NewGuidText(); }

std::string NewGuidUpperCase() { return platform::AsciiUpper(NewGuidString()); }

std::string GuidToPackedGuid(std::string_view guid) {
  if (guid.size() < 2) return {};
  // The first and last characters (the braces) are dropped, and a dash is appended so the last
  // group is cut like the others.
  std::string rest(guid.substr(1, guid.size() - 2));
  rest += '-';
  auto cut = [&rest]() {
    const auto dash = rest.find('-');
    std::string group = rest.substr(0, dash);
    rest.erase(0, dash == std::string::npos ? rest.size() : dash + 1);
    return group;
  };
  std::string packed;
  // The first three groups are reversed character by character, and the next two are swapped in
  // pairs. "{12345678-ABCD-EF01-2345-6789ABCDEF01}" packs to "87654321DCBA10FE3254" followed by
  // "7698BADCFE10". Groups beyond the fifth are ignored, and a missing group adds nothing.
  for (int i = 0; i < 3; ++i) {
    const std::string group = cut();
    packed.append(group.rbegin(), group.rend());
  }
  for (int i = 0; i < 2; ++i) {
    const std::string group = cut();
    for (std::size_t j = 0; j + 1 < group.size(); j += 2) {
      packed += group[j + 1];
      packed += group[j];
    }
    // An odd-length group keeps its last character at the end.
    if (group.size() % 2 == 1) packed += group.back();
  }
  return packed;
}

bool IsLegalFileName(std::string_view name) {
  // Only the part after the last "\" or ":" is checked, so "C:\a\b?.txt" is not legal, while a "/"
  // before the last "\" is never looked at.
  const auto cut = name.find_last_of("\\:");
  const std::string_view file = cut == std::string_view::npos ? name : name.substr(cut + 1);
  return file.find_first_of("/*?\"<>|") == std::string_view::npos;
}

std::string GetSourceFileName(std::string_view sourceRef) {
  const auto star = sourceRef.find('*');
  // Uses the same "path*number" form as GetStatementSource, returning '' when there is no "*".
  if (star == std::string_view::npos) return {};
  std::string_view path = sourceRef.substr(0, star);
  const auto slash = path.find_last_of("\\/:");
  if (slash != std::string_view::npos) path.remove_prefix(slash + 1);
  const auto dot = path.rfind('.');
  return std::string(dot == std::string_view::npos ? path : path.substr(0, dot));
}

std::int32_t GetSourceLineNumber(std::string_view sourceRef) {
  const auto star = sourceRef.find('*');
  if (star == std::string_view::npos) return 0;
  const std::string_view rest = sourceRef.substr(star + 1);
  std::int32_t line = 0;
  const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), line);
  // The whole text after "*" must be an int, so "12x" or an empty rest gives 0.
  return error == std::errc() && end == rest.data() + rest.size() ? line : 0;
}

bool RegisterLibraryFile(std::string_view fileName, bool doRegister) {
  try {
    // The current folder stays moved for the whole registration and is put back when folder goes
    // out of scope, on return or on exception. catch (...) turns every failure into false.
    TCurrentFolderScope folder(FolderOf(fileName));
    const std::string_view ext = Extension(fileName);
    if (platform::AsciiEqualsIgnoringCase(ext, ".TLB")) {
      return RegisterTypeLibrary(fileName, doRegister);
    }
    if (platform::AsciiEqualsIgnoringCase(ext, ".EXE"))
      return RegisterExeServer(fileName, doRegister);
    // Any extension other than .TLB or .EXE (in any case), or none at all, is registered as a DLL
    // server.
    return RegisterDllServer(fileName, doRegister);
  } catch (...) {
    return false;
  }
}

bool RegisterTypeLibrary(std::string_view fileName, bool doRegister) {
  std::string bytes;
  if (platform::ReadWholeFile(fileName, bytes) != platform::kErrorSuccess) return false;
  const std::optional<platform::TypeLibraryInfo> library = platform::ReadTypeLibrary(bytes);
  if (!library) return false;
  platform::Registry& registry = platform::MachineRegistry();
  // The registry view comes from the shared RegistryViewFlag at the time of the call.
  const std::uint32_t view = RegistryViewFlag.load();
  if (!doRegister) {
    return platform::UnregisterTypeLibrary(registry, *library, view) == platform::kErrorSuccess;
  }
  // The help folder is the folder part of the help file the library names.
  return platform::RegisterTypeLibrary(registry, *library, fileName, FolderOf(library->helpFile),
                                       view) == platform::kErrorSuccess;
}

bool RegisterExeServer(std::string_view fileName, bool doRegister) {
  platform::ChildProcess child;
  // The path is quoted so blanks in it stay part of it. True means only that the process started;
  // its own result is not awaited.
  const std::string commandLine =
      "\"" + std::string(fileName) + "\"" + (doRegister ? " /regserver" : " /unregserver");
  return platform::StartProcess(commandLine, "", child) == platform::kErrorSuccess;
}

bool RegisterDllServer(std::string_view fileName, bool doRegister) {
  try {
    // The library is loaded through its host path, and any exception from loading or registering
    // gives false.
    const auto& library = platform::ComLibrary::Load(platform::ComLibraryHostPath(fileName));
    if (doRegister) {
      library.Register();
    } else {
      library.Unregister();
    }
    return true;
  } catch (...) {
    return false;
  }
}

bool IsSecretName(std::string_view name) { return platform::IsSecretName(name); }

std::string ResumeEntryName(std::string_view productCode) {
  // Takes characters two to nine, so "{12345678-..." gives "12345678". A shorter code gives what
  // is there, and one of fewer than two characters gives ''.
  return productCode.size() > 1 ? std::string(productCode.substr(1, 8)) : std::string();
}

std::string ResumeCommand(std::string_view sfxPackagePath, std::string_view commandLineText,
                          std::vector<std::string>* leftOut) {
  std::string program(sfxPackagePath);
  // An empty package path falls back to argument 0 of the running program.
  if (program.empty()) ParamStrSafe(0, program);
  std::string command =
      program.find_first_of(" \t") != std::string::npos ? "\"" + program + "\"" : program;
  if (commandLineText.empty()) return command;
  // The program name goes first so that the arguments split by the rules for arguments.
  std::vector<std::string> args = platform::SplitCommandLine("x " + std::string(commandLineText));
  args.erase(args.begin());
  std::string kept;
  bool dropped = false;
  for (const auto& arg : args) {
    const auto equals = arg.find('=');
    // A preset is NAME=VALUE with a non-empty name that does not start with "/" or "-". Presets
    // whose value counts as secret are dropped, and their names are reported through leftOut when
    // it is given. "/S KEY=abc", with KEY=abc secret, gives "<program> /S" and leftOut {"KEY"}.
    const bool preset = equals != std::string::npos && equals > 0 && arg[0] != '/' && arg[0] != '-';
    if (preset && platform::IsSecretValue(std::string_view(arg).substr(0, equals),
                                          std::string_view(arg).substr(equals + 1))) {
      dropped = true;
      if (leftOut) leftOut->push_back(arg.substr(0, equals));
      continue;
    }
    if (!kept.empty()) kept += ' ';
    kept += platform::QuoteArgument(arg);
  }
  // When nothing was dropped, the caller's text is kept as written rather than the requoted
  // arguments.
  const std::string tail = dropped ? kept : std::string(commandLineText);
  return tail.empty() ? command : command + " " + tail;
}

bool IsNonX86Image(std::string_view bytes) {
  constexpr std::uint16_t kMachineI386 = 0x14C;
  // The image needs at least 64 bytes starting with "MZ"; the PE header's offset is the 32-bit
  // value at byte 60.
  if (bytes.size() < 64 || bytes[0] != 'M' || bytes[1] != 'Z') return false;
  const std::uint32_t peOffset = ReadU32(bytes, 60);
  // The offset must leave at least 248 bytes in the file before the header is read.
  if (peOffset == 0 || peOffset > bytes.size() || bytes.size() - peOffset < 248) return false;
  if (bytes.substr(peOffset, 4) != std::string_view("PE\0\0", 4)) return false;
  // The machine field is the little-endian 16-bit value right after "PE\0\0". A file that is not a
  // PE image gives false, just as an x86 one does.
  const auto machine =
      static_cast<std::uint16_t>(static_cast<std::uint8_t>(bytes[peOffset + 4]) |
                                 static_cast<std::uint8_t>(bytes[peOffset + 5]) << 8);
  return machine != kMachineI386;
}

bool IsNonX86Executable(std::string_view fileName) {
  std::string bytes;
  // An unreadable file also gives false.
  if (platform::ReadWholeFile(fileName, bytes) != platform::kErrorSuccess) return false;
  return IsNonX86Image(bytes);
}

TCurrentFolderScope::TCurrentFolderScope(std::string_view folder) {
  std::filesystem::path host;
  // Nothing changes for an empty folder or one without a host path; saved_ then stays empty and
  // the destructor does nothing.
  if (folder.empty() || platform::ToHostPath(folder, host) != platform::kErrorSuccess) return;
  std::error_code ec;
  saved_ = std::filesystem::current_path(ec);
  if (ec) return;
  std::filesystem::current_path(host, ec);
  // saved_ is kept only when the change succeeded, so the destructor restores only a folder this
  // scope left.
  if (ec) saved_.clear();
}

TCurrentFolderScope::~TCurrentFolderScope() {
  std::error_code ec;
  // Errors while restoring the folder are held in ec and not reported.
  if (!saved_.empty()) std::filesystem::current_path(saved_, ec);
}

}  // namespace qov::engine
