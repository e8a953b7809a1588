#pragma once
// The interpreter's small shared services for script variables and the text conventions of
// their values. Every variable service goes through GlobalVariableManager and may be called from
// any thread.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/vars/expression.h"
#include "engine/vars/hash_table.h"

namespace qov::engine {

// The one origin label that may overwrite a variable preset on the command line in silent mode.
inline constexpr std::string_view kOriginInjectOverrideCommandLine = "Inject Override Command Line";
// What ResolveVariableReference gives for an undefined variable.
inline constexpr std::string_view kUndefinedReference = "$TAVONX$";
inline constexpr std::string_view kNewLineToken = "$NEWLINE$";
inline constexpr std::string_view kTrueText = "TRUE";
inline constexpr std::string_view kFalseText = "FALSE";
// Origin labels of a command are its name followed by this.
inline constexpr std::string_view kActionOriginSuffix = " Action";

// True for "TRUE" in any letter case and for exactly "-1".
inline bool IsTrueText(std::string_view text) {
  if (text.size() == 2) return text[0] == '-' && text[1] == '1';
  if (text.size() != 4) return false;
  // Folding bit 0x20 maps only "t", "r", "u", "e" (and nothing else) onto the capitals.
  return (text[0] | 0x20) == 't' && (text[1] | 0x20) == 'r' && (text[2] | 0x20) == 'u' &&
         (text[3] | 0x20) == 'e';
}

inline std::string_view BoolToText(bool value) { return value ? kTrueText : kFalseText; }

// The value, '' when the variable is not defined.
std::string GetScriptVariable(std::string_view name);

// Writes a variable; origin names the writer. An empty name does nothing; a value that is the
// variable's own reference ("$NAME$", case ignored) stores ''. A new variable is always created;
// an existing one goes through SetScriptVariableChecked.
void SetScriptVariable(std::string_view name, std::string_view value, std::string_view origin);

// In silent mode a variable preset on the command line keeps its value against every origin but
// kOriginInjectOverrideCommandLine (the name is then upper-cased first).
void SetScriptVariableChecked(std::string_view name, std::string_view value,
                              std::string_view origin);

// Creates the variable empty under its upper-cased name when it is not defined yet.
void CreateResultVariable(std::string_view name, std::string_view origin);
// CreateResultVariable, then SetScriptVariableChecked: a command's result. A variable that exists
// takes the value in one store operation (see ReplaceResultVariable).
void SetResultVariable(std::string_view name, std::string_view value, std::string_view origin);
// That one operation: the value of a variable that exists is replaced (its own reference stores
// ''). False, and nothing changed, when it does not exist, and in silent mode for a name that is
// not ASCII or that the command line preset.
bool ReplaceResultVariable(std::string_view name, std::string_view value);

// A variable a statement stores its result in, with what each store would work out again: the
// name's hash in the store and whether it is ASCII.
struct TResultName {
  TResultName() = default;
  explicit TResultName(std::string_view name);
  std::string_view Name;
  std::uint32_t Hash = 0;
  bool Ascii = true;
};
bool ReplaceResultVariable(const TResultName& name, std::string_view value);
// The same for a value whose shape in the store the caller knows, which must be ShapeOf(value).
bool ReplaceResultVariable(const TResultName& name, std::string_view value,
                           const TValueShape& shape);
// ReplaceResultVariable(name, value of the variable `from`) when that value is its own expansion
// (holds no "$"): one store operation, no copy of the value. False, and nothing changed, when
// ReplaceResultVariable would refuse, `from` is undefined or its value holds a "$".
bool CopyIntoResultVariable(const TResultName& name, std::string_view from, std::uint32_t fromHash);
void SetResultVariable(const TResultName& name, std::string_view value, std::string_view origin);

// Whether a name is preset on the command line (a name position of CommandLineAssignments, case
// ignored).
bool IsCommandLinePreset(std::string_view name);

// A reference "$NAME$" or a bare name: the defined variable's expanded value, else
// kUndefinedReference (ResolveVariableOrEmpty: '').
std::string ResolveVariableReference(std::string_view text);
std::string ResolveVariableOrEmpty(std::string_view text);

std::string ExpandVariables(std::string_view text);
std::string ExpandVariablesQuoted(std::string_view text);

// "$NEWLINE$" (any case) -> CR LF, and CR LF -> "$NEWLINE$"; one pass, left to right.
std::string DecodeNewLines(std::string_view text);
std::string EncodeNewLines(std::string_view text);

// The comma text of a list of lines: items joined by ","; an item with a space, a control
// character, a "," or a double quote is quoted with inner quotes doubled; one empty item is "".
std::string FormatCommaText(const std::vector<std::string>& items);
// Reads a comma text back; blanks around items are skipped, an unquoted item ends at "," or a
// blank, a "," at the very end adds an empty item.
std::vector<std::string> ParseCommaText(std::string_view text);

// The whole store as comma text (name, value, name, value, ...), and back: LoadVariables empties
// the store, then sets each pair; an odd last item is ignored.
std::string SaveVariables();
void LoadVariables(std::string_view commaText);
void ClearVariables();

// The "Evaluate Expression" statement: creates the result variable empty (upper-cased name) when
// it is not defined, then stores "TRUE", "FALSE" or "ERROR" for the expression with its
// references replaced by quoted values. commandName gives the origin label.
void RunEvaluateExpression(std::string_view expression, std::string_view resultName,
                           std::string_view commandName);

}  // namespace qov::engine
