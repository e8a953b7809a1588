#pragma once
// Small operations on the machine that the system commands, the run set-up and the install
// actions share: processes, version and platform tests, service state, GUID texts, file-name
// legality, statement-source references and the registration of COM servers. None keeps state;
// none raises (failures are False, -1, 0 or '').
//
// Left out on this machine: the taskbar overlay and progress state (no window system behind the
// engine; the host form owns them).

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace qov::engine {

// Makes a folder (a Windows path) the current folder for a scope and puts the old one back;
// errors either way are ignored, and an empty folder changes nothing.
class TCurrentFolderScope {
 public:
  explicit TCurrentFolderScope(std::string_view folder);
  ~TCurrentFolderScope();
  TCurrentFolderScope(const TCurrentFolderScope&) = delete;
  TCurrentFolderScope& operator=(const TCurrentFolderScope&) = delete;

 private:
  std::filesystem::path saved_;
};

// Processes: the executable's file name compared ignoring ASCII case; a path never matches.
bool IsProcessRunning(std::string_view exeName);
std::uint32_t FindProcessId(std::string_view exeName);  // 0 when none
// Ends the process; False for this process, another user's (unless root) or a missing one.
// Waits up to 3141 ms for the end.
bool TerminateProcessRemote(std::uint32_t processId, std::uint32_t exitCode);
// Privileges follow the elevation of the emulated machine's profile.
bool EnablePrivilege(std::string_view name, bool enable);

// The keyboard, as the window side sees it; all False where there is no display.
bool IsCtrlDown();
bool IsShiftDown();
bool IsAltDown();
bool IsCapsLockOn();
// Ctrl, Alt and Shift all held.
bool IsCtrlAltShiftDown();

// Versions and platform, from the emulated machine's profile.
bool IsServerOS();
bool IsWow64();
std::string GetProcessorArchitecture();  // "X86" or "AMD64"
std::string GetSystemWow64Folder();      // '' on a 32-bit machine; no trailing "\"
bool IsCompositionEnabled();             // no desktop composition here: False

// The service's state number (1 stopped ... 7 paused), -1 when the machine, the service or the
// query fails.
std::int32_t GetServiceState(std::string_view machine, std::string_view serviceName);

// Head := the text before the first separator, Tail := the text after it; without one
// Head := Text and Tail := ''.
void SplitAtSeparator(std::string_view text, std::string& head, std::string& tail,
                      std::string_view separator);
std::string NewGuidString();  // "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper case
std::string NewGuidUpperCase();
// The installer's packed form: {12345678-9ABC-DEF0-1234-56789ABCDEF0} ->
// 87654321CBA90FED21436587A9CBED0F (letters keep their case).
std::string GuidToPackedGuid(std::string_view guid);
// The file-name part (after the last "\" or ":") holds none of / * ? " < > |.
bool IsLegalFileName(std::string_view name);
// "C:\src\main.prj*41" -> "main" and 41; without "*" '' and 0.
std::string GetSourceFileName(std::string_view sourceRef);
std::int32_t GetSourceLineNumber(std::string_view sourceRef);

// Registers (or unregisters) a COM server by its extension: ".TLB" a type library, ".EXE" a
// server started with /regserver (or /unregserver), anything else a library's
// DllRegisterServer (DllUnregisterServer). The current folder is the file's meanwhile.
bool RegisterLibraryFile(std::string_view fileName, bool doRegister);
// Registers (or unregisters) a type library file in the registry view of RegistryViewFlag under
// its path as given, with the folder of the help file it names; False for a missing file, one
// that is no type library, or (unregistering) one that is not registered.
bool RegisterTypeLibrary(std::string_view fileName, bool doRegister);
// Starts the server without waiting; False when it cannot start.
bool RegisterExeServer(std::string_view fileName, bool doRegister);
bool RegisterDllServer(std::string_view fileName, bool doRegister);

// Whether a variable's name says it holds a secret (platform::IsSecretName).
bool IsSecretName(std::string_view name);

// The restart commands' resume entry: its name, the 8 characters after the product code's
// opening brace; and its command, the outer package (or this program) quoted when it holds a
// blank, then the command line. NAME=VALUE presets of secrets (by the name, or a value with
// credentials: platform::IsSecretValue) are left out of it, since the entry lies readable in the
// registry until the next start; `leftOut` (when given) receives their names.
std::string ResumeEntryName(std::string_view productCode);
std::string ResumeCommand(std::string_view sfxPackagePath, std::string_view commandLineText,
                          std::vector<std::string>* leftOut = nullptr);

// A Windows image ("MZ", "PE\0\0") whose machine is not i386; a missing, short or malformed
// file gives False.
bool IsNonX86Executable(std::string_view fileName);
bool IsNonX86Image(std::string_view bytes);

}  // namespace qov::engine
