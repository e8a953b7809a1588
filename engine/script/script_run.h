#pragma once
// The state of one run of the interpreter and the table its statements are dispatched from.
//
// A command family lives in a file of its own (commands_controlflow.cpp, commands_textfile.cpp,
// ...) and adds its handlers with one Register...Commands(TCommandTable&) call; the run loop looks
// a statement's command up by exact name and knows nothing of the families.

#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/script/hashed_string_list.h"
#include "engine/script/mscriptexec.h"
#include "engine/script/script_globals.h"

namespace qov::engine {

// An error of the script's own making (a missing label, a loop without its end): it ends the run
// through the catch-all like every other error of a statement.
class EScriptRunError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Command names the run loop itself needs.
inline constexpr std::string_view kCmdIf = "If";
inline constexpr std::string_view kCmdElseIf = "Else If";
inline constexpr std::string_view kCmdElse = "Else";
inline constexpr std::string_view kCmdEnd = "End";
inline constexpr std::string_view kCmdWhile = "While";
inline constexpr std::string_view kCmdWend = "Wend";
inline constexpr std::string_view kCmdRepeat = "Repeat";
inline constexpr std::string_view kCmdUntil = "Until";
inline constexpr std::string_view kCmdBreak = "Break";
inline constexpr std::string_view kCmdContinue = "Continue";
inline constexpr std::string_view kCmdWizardLoop = "Wizard Loop";
inline constexpr std::string_view kCmdLabel = "Label";
inline constexpr std::string_view kCmdGoToLabel = "GoTo Label";
inline constexpr std::string_view kCmdComment = "Comment";
inline constexpr std::string_view kCmdIgnore = "Ignore";
inline constexpr std::string_view kCmdDisplayDialog = "Display Dialog";
inline constexpr std::string_view kCmdTerminateInstall = "Terminate Install";
inline constexpr std::string_view kCmdTerminateWithExitCode = "Terminate with Exit Code";

class TScriptRun;

// The statement being run.
struct TStatement {
  int Index = 0;  // 0-based
  std::string_view Command;
  std::string_view Header;
};

using TCommandHandler = void (*)(TScriptRun& run, const TStatement& statement);

// What the run loop may skip after a command ran.
enum TCommandTraits : unsigned {
  kCommandDefault = 0,
  // Touches neither the registry nor the file system's engine cache: the loop need not look the
  // engine cache folder up again after it.
  kCommandKeepsEngineCache = 1,
};

struct TCommandEntry {
  TCommandHandler Handler = nullptr;
  unsigned Traits = kCommandDefault;
};

class TCommandTable {
 public:
  // A later registration of the same name replaces the earlier one, so a family that lands
  // replaces the placeholder of its commands.
  void Register(std::string_view name, TCommandHandler handler, unsigned traits = kCommandDefault);
  // Exact (case-sensitive) name; null when no command has it.
  const TCommandEntry* Find(std::string_view name) const;

 private:
  std::unordered_map<std::string, TCommandEntry> entries_;
};

// The table of every built-in command, built once.
const TCommandTable& BuiltInCommands();

// The families.
void RegisterPendingCommands(TCommandTable& table);
void RegisterControlFlowCommands(TCommandTable& table);
void RegisterVariableCommands(TCommandTable& table);
void RegisterTextFileCommands(TCommandTable& table);
void RegisterComponentCommands(TCommandTable& table);
void RegisterTextCommands(TCommandTable& table);

// One run of ExecuteScript.
class TScriptRun {
 public:
  TScriptRun(const THashedStringList& commands, const THashedStringList& headers,
             const THashedStringList& flags, std::string msiFile, TStatementHook statementHook,
             const TParameterPools& pools, const THashedStringList& statementMedia);
  ~TScriptRun();
  TScriptRun(const TScriptRun&) = delete;
  TScriptRun& operator=(const TScriptRun&) = delete;

  const THashedStringList& Commands;
  const THashedStringList& Headers;
  const THashedStringList& Flags;
  const std::string MsiFile;
  const TStatementHook StatementHook;
  const TParameterPools& Pools;
  const THashedStringList& StatementMedia;

  int Count() const { return static_cast<int>(Commands.Count()); }
  // Statement numbers are 1-based; statement n is line n - 1 of the lists.
  const std::string& CommandOf(int number) const { return Commands[number - 1]; }
  bool IsDisabled(int number) const { return disabled_[number - 1]; }
  // Throws EScriptRunError when a scan leaves the statement list.
  void CheckNumber(int number) const;

  // Parameter n of the statement (0-based index), as compiled.
  const std::string& Parameter(int index, int n);

  // Program counter: the number of the current statement; 0 before the first.
  int Pc = 0;
  // Set by the statements that end the run normally ("Terminate Install", ...).
  bool EndRequested = false;

  // Conditional blocks and wizard navigation.
  bool SkipToNextBranch = false;
  bool SkipToEnd = false;
  bool EndPending = false;
  // The skip stopped on an "Else If": it is evaluated, not taken as the end of a branch.
  bool ElseIfBySkip = false;
  int OpenBranches = 0;
  bool WizardActive = false;
  bool WizardLeaving = false;
  int WizardDirection = 0;
  void ClearBlockState();

  // "While" or "Repeat" per loop in progress.
  std::vector<std::string_view> LoopStack;
  // Upper-cased label name, 0-based statement index, ... (first match wins).
  std::vector<std::string> LabelList;

  // The one text file "Read from Text File" keeps open between statements: its path ('' when
  // none is open), its text and the read position.
  std::string OpenTextPath;
  std::string OpenText;
  std::size_t OpenTextPosition = 0;
  void CloseTextFile();

  // The package property lines (name, value, ...) and the web-media values of the run.
  std::vector<std::string> PackagePropertyList;
  std::vector<std::string> AcquiredMediaList;

  // The engine cache folder must be looked up again before the next statement.
  bool EngineCacheStale = true;
  std::string LastAllUsers;
  std::string LastTitle;

  // Matching statements found by earlier scans, per scan kind and start.
  std::vector<int>& ScanCache(int kind);
  // Pump the window side every so many statements scanned.
  void CountScannedStatement();

  // The last progress handed to the visible dialog.
  std::string LastProgressText;
  long long LastProgress = 0;

  std::chrono::steady_clock::time_point LastPump;

  // Commands of later issues already named in the trace log.
  std::vector<std::string> PendingReported;

 private:
  std::vector<bool> disabled_;
  // Per statement: the pool and the line of its header key, found once.
  struct HeaderPlace {
    const THashedStringList* Pool = nullptr;
    int Line = -1;
    std::size_t End =
        0;  // where the statement's block ends: the next header key, or the pool's end
    bool Known = false;
  };
  void LocateHeader(int index, HeaderPlace& place);
  const std::vector<int>& HeaderLinesOf(const THashedStringList* pool);
  std::vector<HeaderPlace> headerPlaces_;
  // Per pool, the sorted lines that hold a statement's header key.
  std::vector<std::pair<const THashedStringList*, std::vector<int>>> headerLines_;
  std::vector<std::vector<int>> scanCaches_;
  int scannedSincePump_ = 0;
};

// Parameter texts of the current statement, the three ways commands read them.
std::string ExpandedParameter(TScriptRun& run, const TStatement& statement, int n);
std::string NormalizedParameter(TScriptRun& run, const TStatement& statement, int n);

// The origin label of a command: its name and " Action".
std::string ActionOrigin(const TStatement& statement);

// Creates the variable empty under its upper-cased name when it is not defined yet.
void CreateResultVariable(std::string_view name, std::string_view origin);

}  // namespace qov::engine
