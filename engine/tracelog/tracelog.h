#pragma once
// The trace log: an optional file (the "/l=" switch, or the script's LOGGED) that records which
// phase of the run was reached, as indented XML-like lines. Each line is stored as UTF-16LE and
// ended by CR LF, with no byte-order mark, no time stamps and no levels. The first line a process
// writes truncates the file; later lines are appended. Failures lose the line silently.
//
// Linux keeps only the low 8 bits of an exit code (314 reaches the shell as 58), so the program
// writes the full value to the trace log with WriteTraceExitCode.

#include <string>
#include <string_view>

namespace qov::engine {

// Element names of the lines the main block and the interpreter write.
inline constexpr std::string_view kTraceSorvanta = "Sorvanta";
inline constexpr std::string_view kTraceSupportDir = "SupportDir";
inline constexpr std::string_view kTraceSetupSplash = "SetupSplash";
inline constexpr std::string_view kTraceStubSize = "StubSize";
inline constexpr std::string_view kTraceStubData = "StubData";
inline constexpr std::string_view kTraceGlobalLists = "GlobalLists";
inline constexpr std::string_view kTraceExtractArchive = "ExtractArchive";
inline constexpr std::string_view kTraceResourcePath = "ResourcePath";
inline constexpr std::string_view kTraceDialogs = "Dialogs";
inline constexpr std::string_view kTraceRunScript = "RunScript";
inline constexpr std::string_view kTraceVariables = "Variables";
inline constexpr std::string_view kTraceCompileScript = "CompileScript";
inline constexpr std::string_view kTraceBootStrap = "BootStrap";
inline constexpr std::string_view kTraceTavo = "tavo";
inline constexpr std::string_view kTraceExitScript = "ExitScript";
inline constexpr std::string_view kTraceFree = "Free";
inline constexpr std::string_view kTraceCachedSupportDir = "CachedSupportDir";
inline constexpr std::string_view kTraceRemovableMediaPrematureEject =
    "RemovableMediaPrematureEject";

// LogFileName: the trace file as the program names it (a Windows path, or a POSIX path read as
// Z:); empty means no trace. Mapped to the host path when set; a relative name is made whole
// from the current folder then (LogFileName gives the whole one), so every writer of the log,
// the installer's among them, reaches the same file.
void SetLogFileName(std::string_view windowsPath);
std::string LogFileName();
// Creates the folder of the trace file when it is missing, and the file when it can be written
// (empty). Empty when the file can be written (or no trace is asked for), else why not, naming
// the file: a folder of that name, a name too long, a file that cannot be written, a pipe, a
// device or a socket (never opened for a line: its reader could hold the run).
std::string PrepareLogFolder();

// Appends Line as one line; nothing when LogFileName is empty. The first call of the process
// that finds a LogFileName creates or truncates that file. Safe to call from any thread: each
// line reaches the file whole, after the lines written before it.
void WriteTraceLog(std::string_view line);
// Whether a trace log is named (lines are written at all).
bool TraceLogOn();

// The lines of the convention, indented two spaces per level: "<Name>", "</Name>", "< detail >".
std::string TraceOpenTag(int level, std::string_view name);
std::string TraceCloseTag(int level, std::string_view name);
std::string TraceDetail(int level, std::string_view text);
void WriteTraceOpen(int level, std::string_view name);
void WriteTraceClose(int level, std::string_view name);
void WriteTraceDetail(int level, std::string_view text);

// "  < ExitCode 314 >": the full exit code, which the shell sees only modulo 256.
void WriteTraceExitCode(int exitCode);

// The text on one line: each run of line breaks becomes one blank.
std::string OneTraceLine(std::string_view text);

enum class TFailureReport {
  SilentOnly,     // a shown run told the user in a window
  AlsoWhenShown,  // nobody was told: the run went on to its end as if it had succeeded
};
// Why the run is failing, in one line; the latest note wins.
void NoteFailureReason(std::string_view reason, TFailureReport report = TFailureReport::SilentOnly);
// Whether any reason was noted.
bool FailureReasonNoted();
// The latest reason noted, or what the code alone says when none was.
std::string NotedFailureReason();
// The end of the run: a silent run that fails (exit code not 0) also writes
// "qovstub: exit code N: reason" to stderr and to the trace log, since nobody saw a window (a
// shown one too when the reason was noted AlsoWhenShown); then the exit code line.
void WriteRunEnd(int exitCode, bool silent);

// Forgets that this process wrote a line, so the next write truncates again (a new run in the
// same process, as tests make).
void ResetTraceLog();

}  // namespace qov::engine
