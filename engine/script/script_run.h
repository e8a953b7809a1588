#pragma once
// The state of one run of the interpreter. Command handlers never see it whole: they get a
// TCommandContext (command_spec.h); only control flow reaches the program counter.

#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/script/command_spec.h"
#include "engine/script/hashed_string_list.h"
#include "engine/script/mscriptexec.h"
#include "engine/script/runtime_services.h"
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

// One run of ExecuteScript.
class TScriptRun {
 public:
  TScriptRun(const THashedStringList& commands, const THashedStringList& headers,
             const THashedStringList& flags, std::string msiFile, TStatementHook statementHook,
             const TParameterPools& pools, const THashedStringList& statementMedia);
  // Going on from `statements`, read over these same lists.
  TScriptRun(const THashedStringList& commands, const THashedStringList& headers,
             const THashedStringList& flags, std::string msiFile, TStatementHook statementHook,
             const TParameterPools& pools, const THashedStringList& statementMedia,
             TStatementList statements);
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

  // The statements over the lists above, and the state the command families keep in this run.
  const TStatementList Statements;
  TFamilyStates FamilyStates;

  int Count() const { return Statements.Count(); }
  // Statement numbers are 1-based; statement n is line n - 1 of the lists.
  std::string_view CommandOf(int number) const { return Statements.Command(number - 1); }
  bool IsDisabled(int number) const { return Statements.IsDisabled(number - 1); }
  // Throws EScriptRunError when a scan leaves the statement list.
  void CheckNumber(int number) const;

  // Parameter n of the statement (0-based index), as compiled.
  std::string_view Parameter(int index, int n) const {
    return Statements.GetCommandParameter(index, n);
  }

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

  // The package property lines (name, value, ...) and the web-media values of the run.
  std::vector<std::string> PackagePropertyList;
  std::vector<std::string> AcquiredMediaList;
  // Triples for the package's rows in the language chosen: (folder key "P" + group id + "_1",
  // shortcut name as "short~1|long", description) and (file type as written, its name, its
  // description).
  std::vector<std::string> ShortcutTranslations;
  std::vector<std::string> ProgIdTranslations;

  // The engine cache folder must be looked up again before the next statement.
  bool EngineCacheStale = true;
  std::string LastAllUsers;
  std::string LastTitle;

  // The origin label of statement `index` (0-based): its command and " Action", made once.
  const std::string& OriginOf(int index);

  // Matching statements found by earlier scans, per scan kind and start.
  // Inline: a loop's end or a false condition looks its jump up here on every pass.
  std::vector<int>& ScanCache(int kind) {
    std::vector<int>& cache = scanCaches_.at(static_cast<std::size_t>(kind));
    if (cache.empty()) [[unlikely]] {
      cache.assign(Commands.Count() + 2, -1);
    }
    return cache;
  }
  // Pump the window side every so many statements scanned.
  void CountScannedStatement();

  // The last progress handed to the visible dialog.
  std::string LastProgressText;
  long long LastProgress = 0;

  std::chrono::steady_clock::time_point LastPump;

 private:
  std::vector<std::vector<int>> scanCaches_;
  std::vector<std::string> origins_;
  int scannedSincePump_ = 0;
};

}  // namespace qov::engine
