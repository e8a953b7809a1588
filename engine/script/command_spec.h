#pragma once
// The script commands: one row per command, in one table. The row is the only place a command's
// name is typed; the run loop dispatches by it, the validator applies its parameter kinds and its
// check, the fuzzer picks commands from the rows, and the command reference is generated from
// them. The run knows only the table it is handed (UseCommands); the families live above it, in
// commands/, and the program's main hands their table in.
//
// A family of commands lives in one file (commands/commands_text.cpp, ...): its handlers, the
// state it keeps between statements (a type of its own, reached through context.State<T>()), and
// its rows, handed out by one function that BuiltInCommands (commands/builtin_commands.cpp)
// lists:
//
//   void DoGetFileVersion(TCommandContext& context) {
//     const TFileVersion version = GetFileVersionNumbers(context.ExpandedPath(1));
//     context.StoreResult(context.Param(2), VersionText(version));
//   }
//
//   const TCommandSpec kTextFileCommands[] = {
//       {.Name = "Get File Version",
//        .Params = {{"file", kParamPath}, {"result", kParamDefines, kParamDollarForm}},
//        .Run = DoGetFileVersion,
//        .Traits = kCommandFsRedirectionOff},
//   };
//   std::span<const TCommandSpec> TextFileCommands() { return kTextFileCommands; }
//
// Parameters are numbered from 1 in the order of Params. A row without a Run is recognised, named
// once in the trace log and skipped. Only rows with kCommandControlFlow reach the run
// (context.Flow()) to move the program counter or end it. A name in two rows stops the program at
// start-up with a message naming it.

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/script/runtime_services.h"
#include "engine/script/statement_view.h"

namespace qov::engine {

class TScriptRun;
class TVariableManager;

// What a parameter holds. The validator applies the variable kinds; the others say what the
// handler does with the text (for the fuzzer and the command reference).
enum TParamKind : std::uint8_t {
  kParamText,            // a text; the handler expands the variables in it
  kParamPath,            // a path
  kParamFlag,            // "TRUE" or anything else (false)
  kParamNumber,          // a script integer or a code
  kParamDefines,         // names a variable the command sets: required, defined from here on
  kParamOptionalResult,  // names a variable the command sets when given
  kParamReads,           // names a variable the command reads and writes: must be defined
  kParamLabel,           // a label's name
};

// Options of a parameter.
enum TParamOption : unsigned {
  kParamDefault = 0,
  // The handler also takes "$NAME$" as the variable NAME. Validation still judges the text as
  // written: "$NAME$" defines (or must find defined) the name "$NAME$".
  kParamDollarForm = 1,
  // The name may end in the persist marker and a flag (see SplitPersistMarker).
  kParamPersistMarker = 2,
  // The row's Check judges this parameter; the validator applies no rule of its kind.
  kParamChecked = 4,
  // A flag or coded number whose variables the handler expands before reading it; any other is
  // read as written, so "$NAME$" there is never TRUE nor any code.
  kParamExpanded = 8,
};

// A value a coded number parameter takes, and what it means.
struct TParamValue {
  std::string_view Value;
  std::string_view Means;
};

struct TParamSpec {
  std::string_view Name = {};  // what it is, for the command reference
  TParamKind Kind = kParamText;
  unsigned Options = kParamDefault;
  // The values of a coded number, each as the handler compares it: the command reference lists
  // them and the setup builder refuses any other. Empty: any number the kind allows.
  std::span<const TParamValue> Values = {};
};

enum TCommandTraits : unsigned {
  kCommandDefault = 0,
  // Touches neither the registry nor the file system: the run loop need not look the engine
  // cache folder up again after it.
  kCommandKeepsEngineCache = 1,
  // Moves the program counter or ends the run: its handler may use TCommandContext::Flow.
  kCommandControlFlow = 2,
  // Describes a change to the machine: its package state starts "FALSE", and on the native road
  // it becomes an action that may be queued until "Apply Changes".
  kCommandInstalls = 4,
  // Installs files of the setup's own file groups: it has a file-group id on the native road too.
  kCommandInstallsFileGroup = 8,
  // Runs with file-system redirection off for a 64-bit target, so that a path in the system
  // folder means the 64-bit one.
  kCommandFsRedirectionOff = 16,
  // Touches only the variable store and the run's own state, never waits for another thread and
  // shows nothing: the run loop keeps the store's lock over a series of such statements, so that
  // their look-ups take it without an atomic operation. See TCommandSpec::BeyondStore.
  kCommandStoreOnly = 32,
  // Carries out the changes the installation statements described (the installer's or the own
  // engine's install, removal or patch).
  kCommandApplies = 64,
};

class TCommandContext;
class TCheckContext;

using TCommandRun = void (*)(TCommandContext& context);
// False (after context.Fail) when the statement is refused.
using TCommandCheck = bool (*)(TCheckContext& context);
using TStatementTest = bool (*)(const TStatementView& statement);

struct TCommandSpec {
  std::string_view Name;
  std::initializer_list<TParamSpec> Params = {};
  TCommandRun Run = nullptr;  // none: recognised, traced once, skipped
  unsigned Traits = kCommandDefault;
  TCommandCheck Check = nullptr;  // the rules the parameter kinds cannot say
  // For a kCommandStoreOnly row: true for a statement of it that does more (none when null).
  TStatementTest BeyondStore = nullptr;

  bool Has(TCommandTraits trait) const { return (Traits & trait) != 0; }
  // Parameter n (1-based); null beyond the row's list.
  const TParamSpec* Param(int n) const {
    return n >= 1 && static_cast<std::size_t>(n) <= Params.size() ? Params.begin() + (n - 1)
                                                                  : nullptr;
  }
};

// A name in two rows (the message names it).
class ECommandTableError : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

class TCommandTable {
 public:
  // Throws ECommandTableError when a name is in two rows.
  explicit TCommandTable(std::span<const std::span<const TCommandSpec>> families);
  // Exact (case-sensitive) name; null when no command has it.
  const TCommandSpec* Find(std::string_view name) const;
  // Every row, in name order.
  const std::vector<const TCommandSpec*>& Rows() const { return sorted_; }

 private:
  std::unordered_map<std::string_view, const TCommandSpec*> byName_;
  std::vector<const TCommandSpec*> sorted_;
};

// The table of the families; a name in two rows ends the process with the message on stderr:
// the program is broken, not the script.
TCommandTable BuildCommandTableOrStop(std::span<const std::span<const TCommandSpec>> families);

// The road of a statement that a plug-in library serves instead of a row.
using TPluginRoad = void (*)(TScriptRun& run, const TStatementView& statement);

// What the run serves statements with. The program hands it in once, before any script is read
// or checked; the table must outlive every run.
struct TCommandSet {
  const TCommandTable* Table = nullptr;
  TPluginRoad Plugin = nullptr;
};
void UseCommands(const TCommandSet& commands);
// The table handed in; an empty one (every command unknown) before UseCommands.
const TCommandTable& InstalledCommands();
// The plug-in road handed in; null before UseCommands.
TPluginRoad InstalledPluginRoad();

// Runs the row's handler with what its traits ask for around it; the row must have a Run.
// Inline: it runs for every statement, and most rows ask for nothing around their handler.
void RunCommandWithoutFsRedirection(const TCommandSpec& row, TCommandContext& context);
inline void RunCommand(const TCommandSpec& row, TCommandContext& context) {
  if (row.Has(kCommandFsRedirectionOff)) {
    RunCommandWithoutFsRedirection(row, context);
  } else {
    row.Run(context);
  }
}

// Per-run state of the command families, each family's kept in its own file as a type of its own.
class TFamilyStates {
 public:
  template <class T>
  T& Get() {
    std::shared_ptr<void>& slot = states_[std::type_index(typeid(T))];
    if (!slot) slot = std::make_shared<T>();
    return *static_cast<T*>(slot.get());
  }
  void Clear() { states_.clear(); }

 private:
  std::unordered_map<std::type_index, std::shared_ptr<void>> states_;
};

// A parameter's text read once for its expansions: a text without "$" is its own expansion, and
// one that is a single reference "$NAME$" is looked up without hashing the name again. It reads
// no value: every expansion sees the variables as they are then.
class TParamTemplate {
 public:
  TParamTemplate() = default;
  explicit TParamTemplate(std::string_view text);

  std::string_view Text() const { return text_; }
  // The text holds no "$": its expansion is the text.
  bool Literal() const { return kind_ == kLiteral; }
  // The text is the one reference "$Name()$"; Hash() is the store's hash of the name.
  bool Reference() const { return kind_ == kReference; }
  std::string_view Name() const { return name_; }
  std::uint32_t Hash() const { return hash_; }
  // ExpandVariables(Text()).
  std::string Expanded() const;

 private:
  enum TKind : std::uint8_t { kLiteral, kReference, kMixed };
  std::string_view text_;
  std::string_view name_;  // kReference: the text between the "$"
  std::uint32_t hash_ = 0;
  TKind kind_ = kLiteral;
};

// What a handler derived from its statement's parameters (see TCommandContext::Prepared).
struct TPreparedSlot {
  const std::type_info* Type = nullptr;
  std::shared_ptr<const void> Data;
};

// What a handler may touch: its statement, the variable store, the result it stores and its
// family's state. Only control-flow rows reach the run itself (Flow).
class TCommandContext {
 public:
  // `prepared` is where the run keeps what the handler derives from this statement (Prepared).
  // Inline: one is made for every statement run. The statement's view is referred to, not
  // copied: it must outlive the context, as the run's table of statements does.
  TCommandContext(TScriptRun& run, const TCommandSpec& spec, const TStatementView& statement,
                  TPreparedSlot& prepared)
      : run_(run), spec_(spec), statement_(statement), prepared_(&prepared) {}
  TCommandContext(TScriptRun& run, const TCommandSpec& spec, TStatementView&& statement,
                  TPreparedSlot& prepared) = delete;

  // What the handler works out from its statement's parameters alone, T(Statement()), made when
  // the statement first runs and kept for the run: a run's parameters never change. Nothing that
  // depends on a variable's value or on the language in force may go into it.
  template <class T>
  const T& Prepared() const {
    if (prepared_->Type == nullptr || *prepared_->Type != typeid(T)) {
      prepared_->Data = std::make_shared<const T>(statement_);
      prepared_->Type = &typeid(T);
    }
    return *static_cast<const T*>(prepared_->Data.get());
  }

  const TStatementView& Statement() const { return statement_; }
  std::string_view Command() const { return statement_.Command; }
  std::string_view Header() const { return statement_.Header; }

  // Parameter n as compiled; '' beyond the statement's own parameters.
  std::string_view Param(int n) const { return statement_.Param(n); }
  bool Flag(int n) const { return IsTrueText(Param(n)); }
  // With the variables expanded; and then as a path ("\\" collapsed, see NormalizePath).
  std::string Expanded(int n) const;
  std::string Normalized(int n) const;
  std::string ExpandedPath(int n) const;
  // Translated as the statement's textNo-th text when a language is in force, then expanded.
  std::string Localized(int n, int textNo) const;

  // The origin label of the command's writes: its name and " Action".
  const std::string& Origin() const;
  // The variable named as written (created empty when missing), then set.
  void StoreResult(std::string_view name, std::string_view value) const;

  TVariableManager& Variables() const;
  template <class T>
  T& State() const {
    return FamilyStates().Get<T>();
  }

  // The run, for control flow only; throws std::logic_error for any other row.
  TScriptRun& Flow() const {
    if (!spec_.Has(kCommandControlFlow)) RefuseFlow();
    return run_;
  }

 private:
  [[noreturn]] void RefuseFlow() const;
  TFamilyStates& FamilyStates() const;
  TScriptRun& run_;
  const TCommandSpec& spec_;
  const TStatementView& statement_;
  TPreparedSlot* prepared_;
};

// What a row's Check may ask of the validator.
class TCheckContext {
 public:
  virtual ~TCheckContext() = default;
  virtual const TStatementView& Statement() const = 0;
  std::string_view Param(int n) const { return Statement().Param(n); }
  virtual void Define(std::string_view name) = 0;
  virtual bool IsDefined(std::string_view name) const = 0;
  virtual bool HasLabel(std::string_view name) const = 0;
  // "$NAME$" is sound when NAME is defined; any other text is a literal (sound when literals
  // count) or, where they do not, the bare name of a variable.
  bool IsDefinedReference(std::string_view text, bool literalCounts) const;
  // Parameter n must not be empty ("Variable required"); the variable it names is defined.
  bool RequireAndDefine(int n);
  // Records why the statement is refused; returns false.
  bool Fail(std::string message) {
    failure_ = std::move(message);
    return false;
  }
  const std::string& Failure() const { return failure_; }

 private:
  std::string failure_;
};

}  // namespace qov::engine
