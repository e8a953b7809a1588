#pragma once
// The check of a compiled script before it runs: blocks that balance, loops closed in their own
// scope, labels defined once and used only when defined, result variables named where a command
// needs one, variables read only after something can define them, sound expressions, and wizard
// loops that hold only dialogs.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "engine/script/hashed_string_list.h"
#include "engine/script/script_globals.h"

namespace qov::engine {

class TStatementList;

// The result of a script that may run.
inline constexpr int kScriptValid = -1;
// The result when the block counts do not balance: no single statement is to blame.
inline constexpr int kUnbalancedBlocks = 2147483644;

inline constexpr std::string_view kMsgScriptCompiled = "Script compiled successfully";
inline constexpr std::string_view kMsgLabelNested =
    "LABEL statements cannot be nested inside loops/conditionals";
inline constexpr std::string_view kMsgInsufficientEnd = "Insufficient END statements";
inline constexpr std::string_view kMsgTooManyEnd = "Too many END statements";
inline constexpr std::string_view kMsgInsufficientWend = "Insufficient WEND statements";
inline constexpr std::string_view kMsgTooManyWend = "Too many WEND statements";
inline constexpr std::string_view kMsgInsufficientUntil = "Insufficient UNTIL statements";
inline constexpr std::string_view kMsgTooManyUntil = "Too many UNTIL statements";
inline constexpr std::string_view kMsgIfOutsideLoopScope =
    "IF conditional closed outside of LOOP scope";
inline constexpr std::string_view kMsgWhileOutsideScope =
    "WHILE loop closed outside of CONDITIONAL or REPEAT loop scope";
inline constexpr std::string_view kMsgRepeatOutsideScope =
    "REPEAT loop closed outside of CONDITIONAL or WHILE loop scope";
inline constexpr std::string_view kMsgNotAllowedOutsideLoop = " not allowed outside of LOOP scope";
inline constexpr std::string_view kMsgLabelRedefined = "LABEL re-defined: ";
inline constexpr std::string_view kMsgLabelUndefined = "LABEL undefined: ";
inline constexpr std::string_view kMsgWebMediaName =
    "Web Media Block name must be a legal file name";
inline constexpr std::string_view kMsgWebMediaUrl =
    "Web Media Block must have at least one download URL";
inline constexpr std::string_view kMsgVariableRequired = "Variable required";
inline constexpr std::string_view kMsgVariableNotDefined = "Variable not defined: ";
inline constexpr std::string_view kMsgDeleteMode = "At least one delete mode must be selected";
inline constexpr std::string_view kMsgInstallTarget =
    "A target folder must be specified for files that are being installed.\r"
    "The value $TARGETDIR$ represents the destination folder chosen by the user.";
inline constexpr std::string_view kMsgExpressionSyntax =
    "Syntax error in expression. Please review the help topic \"Evaluate Expression\" for the "
    "correct syntax.";
inline constexpr std::string_view kMsgDialogName = "Dialog name not specified";
inline constexpr std::string_view kMsgWizardLoopContent =
    "Statements other than DISPLAY DIALOG not allowed inside WIZARD LOOP";

// A statement's package state: "SKIP" for one that installs nothing; "FALSE" for one that
// installs something, until the package road's installation command sets it "TRUE".
enum class TPackageState : unsigned char { Skip, False, True };

// The package states of a script's statements, one byte each: a script has tens of thousands.
class TPackageStates {
 public:
  std::size_t size() const { return states_.size(); }
  TPackageState& operator[](std::size_t index) { return states_[index]; }
  TPackageState operator[](std::size_t index) const { return states_[index]; }
  void clear() { states_.clear(); }
  void resize(std::size_t count, TPackageState state) { states_.resize(count, state); }

  // "SKIP", "FALSE" or "TRUE" per statement, in statement order.
  std::vector<std::string> Texts() const;
  friend bool operator==(const TPackageStates& states, const std::vector<std::string>& texts) {
    return states.Texts() == texts;
  }

 private:
  std::vector<TPackageState> states_;
};

// Per statement, after validation.
extern TPackageStates StatementPackageStates;

// kScriptValid when the script may run, else the 0-based index of the first statement it
// rejects, or kUnbalancedBlocks; `message` says why ("Script compiled successfully" when valid).
// Reads parameters from `pools` by each statement's header key; touches no variable and no file.
int CompileScript(const THashedStringList& commands, const THashedStringList& headers,
                  const THashedStringList& flags, std::string& message,
                  const TParameterPools& pools);
// The same over a statement list, which keeps where it found each statement's parameters for
// the run that reads them next.
int CompileScript(const TStatementList& statements, std::string& message);

// A block a statement opens: an If, a Wizard Loop, a While or a Repeat, by its index.
struct TOpenBlock {
  std::string_view Command;
  int Index;
};
// The blocks still open before statement `end` (disabled statements skipped), innermost last; a
// closing statement closes the innermost open block of its kind (End: an If or a Wizard Loop).
std::vector<TOpenBlock> OpenBlocksBefore(const TStatementList& statements, int end);

// What is wrong with the statement CompileScript refused (`failed`, `message` as it gave them),
// said of that statement: which block an End, Wend or Until fails to close, which parameter
// names no variable, what an expression must look like. The resource text is kept in it (in
// parentheses where it is not the start); a message without more to say comes back as it is.
std::string ExplainRefusal(const TStatementList& statements, int failed, std::string_view message);

}  // namespace qov::engine
