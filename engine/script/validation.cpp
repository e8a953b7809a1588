/*
 * Checks a compiled statement list before it runs and explains a refusal afterwards. CompileScript
 * builds a Validator, which first defines the predefined variables, then caches each statement's
 * command row, block role and disabled flag, and runs six passes in a fixed order (structure,
 * balance, labels, remembered variables, commands, wizard loops); the first pass that fails sets
 * the returned index and message. CommandPass also fills the global StatementPackageStates.
 * OpenBlocksBefore and ExplainRefusal rebuild the open blocks at the refused statement and turn
 * the short resource message into a sentence about that statement.
 */
#include "engine/script/validation.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "engine/script/command_spec.h"
#include "engine/script/compiled_script.h"
#include "engine/script/control_flow.h"
#include "engine/script/predefined_variables.h"
#include "engine/script/runtime_services.h"
#include "engine/script/script_run.h"
#include "engine/script/script_services.h"
#include "engine/vars/expression.h"
#include "platform/text/text.h"

namespace qov::engine {

// Cleared by each Run and sized by CommandPass, so it matches only the most recently validated
// script.
TPackageStates StatementPackageStates;

// Maps each byte state to its text, so a comparison with a vector of strings sees "SKIP", "FALSE"
// or "TRUE" per statement.
std::vector<std::string> TPackageStates::Texts() const {
  std::vector<std::string> texts;
  texts.reserve(states_.size());
  for (const TPackageState state : states_) {
    texts.emplace_back(state == TPackageState::Skip    ? "SKIP"
                       : state == TPackageState::False ? kFalseText
                                                       : kTrueText);
  }
  return texts;
}

namespace {

// The key a variable or label name is known by: its Latin upper case. Most names are ASCII,
// whose upper case needs no decoding.
std::string UpperKey(std::string_view name) {
  // Any byte of 0x80 or above sends the whole name through the Latin upper-casing; otherwise only
  // a to z change.
  if (!platform::IsAscii(name)) return platform::LatinUpper(name);
  std::string key(name);
  for (char& c : key) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return key;
}

// Calls use(key) with name's UpperKey: a short ASCII name (most are) is folded on the stack, in
// the one loop that finds it is ASCII.
template <typename Use>
auto WithUpperKey(std::string_view name, Use&& use) {
  // Names longer than 64 bytes always build a string through UpperKey; only the first name.size()
  // bytes of the stack buffer are ever read.
  constexpr std::size_t kShort = 64;
  if (name.size() <= kShort) {
    char key[kShort];
    unsigned char bytes = 0;
    for (std::size_t i = 0; i < name.size(); ++i) {
      const char c = name[i];
      // ORing every byte together leaves the top bit set if any byte is non-ASCII, so one test
      // after the loop settles it; a non-ASCII name of 64 bytes or fewer then falls through to
      // UpperKey as well.
      bytes |= static_cast<unsigned char>(c);
      key[i] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    }
    if (bytes < 0x80) return use(std::string_view(key, name.size()));
  }
  return use(std::string_view(UpperKey(name)));
}

// Looked up by a view of the key, without a string made for each look-up. FNV-1a: the keys are
// short names, hashed once a statement.
struct TKeyHash {
  using is_transparent = void;
  // FNV-1a over the bytes of the view; with is_transparent and std::equal_to<> the set in defined_
  // can be searched with a string_view and no temporary string.
  std::size_t operator()(std::string_view key) const {
    std::uint64_t hash = 14695981039346656037ull;
    for (const char c : key) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    return static_cast<std::size_t>(hash);
  }
};

// What the block and wizard loop checks need of a statement's command.
enum class TBlockRole : unsigned char {
  None,
  If,
  WizardLoop,
  End,
  While,
  Wend,
  Repeat,
  Until,
  Break,
  Continue,
  Label,
  DisplayDialog,
  Comment,
  Ignore,
};

// A linear search over the 13 block-relevant commands; any other command, including an unknown
// one, is None.
TBlockRole BlockRoleOf(std::string_view command) {
  static constexpr std::pair<std::string_view, TBlockRole> kRoles[] = {
      {kCmdIf, TBlockRole::If},
      {kCmdWizardLoop, TBlockRole::WizardLoop},
      {kCmdEnd, TBlockRole::End},
      {kCmdWhile, TBlockRole::While},
      {kCmdWend, TBlockRole::Wend},
      {kCmdRepeat, TBlockRole::Repeat},
      {kCmdUntil, TBlockRole::Until},
      {kCmdBreak, TBlockRole::Break},
      {kCmdContinue, TBlockRole::Continue},
      {kCmdLabel, TBlockRole::Label},
      {kCmdDisplayDialog, TBlockRole::DisplayDialog},
      {kCmdComment, TBlockRole::Comment},
      {kCmdIgnore, TBlockRole::Ignore},
  };
  for (const auto& [name, role] : kRoles) {
    if (command == name) return role;
  }
  return TBlockRole::None;
}

class Validator final : private TCheckContext {
 public:
  explicit Validator(const TStatementList& statements) : statements_(statements) {}

  int Run(std::string& message) {
    // Cleared here so that a run refused before CommandPass leaves no states from a previous
    // script.
    StatementPackageStates.clear();
    for (const TPredefinedVariable& variable : kPredefinedVariables) {
      Define(variable.Name);
      for (const std::string_view alias : variable.Aliases) Define(alias);
    }
    // Set before the passes so a valid script returns this text; a failing pass replaces it with
    // its own message.
    message = kMsgScriptCompiled;
    ReadStatements();
    // The order matters: labels are all collected before CommandPass so a jump can name a later
    // label, and RememberedPass defines persisted variables before any read is checked.
    for (const auto pass :
         {&Validator::StructurePass, &Validator::BalancePass, &Validator::LabelPass,
          &Validator::RememberedPass, &Validator::CommandPass, &Validator::WizardLoopPass}) {
      if (!(this->*pass)()) {
        message = message_;
        return result_;
      }
    }
    return kScriptValid;
  }

 private:
  std::size_t Count() const { return static_cast<std::size_t>(statements_.Count()); }
  bool Disabled(std::size_t i) const { return disabled_[i]; }
  TBlockRole Role(std::size_t i) const { return roles_[i]; }
  std::string_view Parameter(std::size_t i, int n) const {
    return statements_.GetCommandParameter(static_cast<int>(i), n);
  }

  // Records the statement's 0-based index as the result; returns false so a pass can end with
  // return Fail(...).
  bool Fail(std::size_t index, std::string message) {
    result_ = static_cast<int>(index);
    message_ = std::move(message);
    return false;
  }

  // The row's Check asks these.
  const TStatementView& Statement() const override { return current_; }
  // Empty names are ignored; the look-up before emplace avoids building a string for a name
  // already defined.
  void Define(std::string_view name) override {
    if (name.empty()) return;
    WithUpperKey(name, [this](std::string_view key) {
      if (defined_.find(key) == defined_.end()) defined_.emplace(key);
    });
  }
  bool IsDefined(std::string_view name) const override {
    return WithUpperKey(
        name, [this](std::string_view key) { return defined_.find(key) != defined_.end(); });
  }
  bool HasLabel(std::string_view name) const override {
    // A linear search over labels_, which LabelPass filled before CommandPass asks.
    return std::find(labels_.begin(), labels_.end(), UpperKey(name)) != labels_.end();
  }

  // Pops the depth saved when the block opened; false when there is none (a closing statement
  // before any opener of its kind) or it differs from the current one.
  static bool PopMatches(std::vector<int>& stack, int current) {
    // Example: an End whose If was opened with whileDepth 0, reached while whileDepth is 1 (a
    // While opened inside the If is still open), pops 0, compares it with 1 and gives false.
    if (stack.empty()) return false;
    const int saved = stack.back();
    stack.pop_back();
    return saved == current;
  }

  bool StructurePass() {
    int depth = 0;
    int conditionalDepth = 0;
    int whileDepth = 0;
    int repeatDepth = 0;
    // Each stack saves, per opened block, the depth of the other two loop kinds at that moment;
    // the matching closer must find those depths unchanged, so a block cannot close while one
    // opened inside it is still open.
    std::vector<int> ifWhile, ifRepeat, whileIf, whileRepeat, repeatIf, repeatWhile;
    bool wizard = false;
    for (std::size_t i = 0; i < Count(); ++i) {
      if (Disabled(i)) continue;
      const TBlockRole role = Role(i);
      if (role == TBlockRole::If) {
        ++ifOpened_;
        ++depth;
        // Only the latest If or Wizard Loop sets this flag; an End while it is true skips the
        // loop-scope checks and leaves conditionalDepth alone.
        wizard = false;
        ++conditionalDepth;
        ifWhile.push_back(whileDepth);
        ifRepeat.push_back(repeatDepth);
      } else if (role == TBlockRole::WizardLoop) {
        ++ifOpened_;
        ++depth;
        wizard = true;
      } else if (role == TBlockRole::End) {
        ++ifClosed_;
        --depth;
        if (wizard) continue;
        --conditionalDepth;
        const bool whileOk = PopMatches(ifWhile, whileDepth);
        const bool repeatOk = PopMatches(ifRepeat, repeatDepth);
        if (!whileOk || !repeatOk) return Fail(i, std::string(kMsgIfOutsideLoopScope));
      } else if (role == TBlockRole::While) {
        ++whileOpened_;
        ++depth;
        ++whileDepth;
        whileIf.push_back(conditionalDepth);
        whileRepeat.push_back(repeatDepth);
      } else if (role == TBlockRole::Wend) {
        ++whileClosed_;
        --depth;
        --whileDepth;
        const bool ifOk = PopMatches(whileIf, conditionalDepth);
        const bool repeatOk = PopMatches(whileRepeat, repeatDepth);
        if (!ifOk || !repeatOk) return Fail(i, std::string(kMsgWhileOutsideScope));
      } else if (role == TBlockRole::Repeat) {
        ++repeatOpened_;
        ++depth;
        ++repeatDepth;
        repeatIf.push_back(conditionalDepth);
        repeatWhile.push_back(whileDepth);
      } else if (role == TBlockRole::Until) {
        ++repeatClosed_;
        --depth;
        --repeatDepth;
        const bool ifOk = PopMatches(repeatIf, conditionalDepth);
        const bool whileOk = PopMatches(repeatWhile, whileDepth);
        if (!ifOk || !whileOk) return Fail(i, std::string(kMsgRepeatOutsideScope));
      } else if (role == TBlockRole::Break || role == TBlockRole::Continue) {
        // Compares running totals of opened and closed loops: Break or Continue fails only when
        // every While and Repeat seen so far has been closed.
        if (repeatOpened_ == repeatClosed_ && whileOpened_ == whileClosed_) {
          return Fail(i, std::string(statements_.Command(static_cast<int>(i))) +
                             std::string(kMsgNotAllowedOutsideLoop));
        }
      } else if (role == TBlockRole::Label && depth != 0) {
        return Fail(i, std::string(kMsgLabelNested));
      }
    }
    return true;
  }

  bool BalancePass() {
    const auto check = [this](int opened, int closed, std::string_view fewer,
                              std::string_view more) {
      if (opened == closed) return true;
      // No single statement is blamed here; the first kind that does not balance (If before While
      // before Repeat) chooses the message, fewer closers giving the "Insufficient" text.
      result_ = kUnbalancedBlocks;
      message_ = closed < opened ? fewer : more;
      return false;
    };
    return check(ifOpened_, ifClosed_, kMsgInsufficientEnd, kMsgTooManyEnd) &&
           check(whileOpened_, whileClosed_, kMsgInsufficientWend, kMsgTooManyWend) &&
           check(repeatOpened_, repeatClosed_, kMsgInsufficientUntil, kMsgTooManyUntil);
  }

  bool LabelPass() {
    // Disabled statements are not skipped here. Names compare by UpperKey, so "Start" and "START"
    // count as the same label.
    for (std::size_t i = 0; i < Count(); ++i) {
      if (Role(i) != TBlockRole::Label) continue;
      const std::string name(Parameter(i, 1));
      const std::string upper = UpperKey(name);
      if (std::find(labels_.begin(), labels_.end(), upper) != labels_.end()) {
        return Fail(i, std::string(kMsgLabelRedefined) + name);
      }
      labels_.push_back(upper);
    }
    return true;
  }

  // Per statement, what the passes ask of it: whether it is disabled, its command's row and its
  // role in blocks.
  void ReadStatements() {
    const TCommandTable& table = InstalledCommands();
    rows_.resize(Count());
    roles_.resize(Count());
    disabled_.resize(Count());
    // A script runs the same few commands over and over: a statement of the command before it
    // takes its row and role without a search.
    std::string_view lastCommand;
    const TCommandSpec* lastRow = nullptr;
    TBlockRole lastRole = TBlockRole::None;
    // The row may be null for a command the table does not know; that null is cached and reused
    // like a found row.
    for (std::size_t i = 0; i < Count(); ++i) {
      const std::string_view command = statements_.Command(static_cast<int>(i));
      if (i == 0 || command != lastCommand) {
        lastCommand = command;
        lastRow = table.Find(command);
        lastRole = BlockRoleOf(command);
      }
      rows_[i] = lastRow;
      roles_[i] = lastRole;
      disabled_[i] = statements_.IsDisabled(static_cast<int>(i));
    }
  }

  // Variables remembered with the component selections count as defined from the start.
  bool RememberedPass() {
    // Walks every statement with a known row, disabled ones included; parameter positions are
    // 1-based, matching GetCommandParameter.
    for (std::size_t i = 0; i < Count(); ++i) {
      const TCommandSpec* row = rows_[i];
      if (row == nullptr) continue;
      int n = 1;
      for (const TParamSpec& param : row->Params) {
        // Only a marker whose split reports Persist defines its name here; the others are defined,
        // if at all, when CommandPass reaches their statement.
        if ((param.Options & kParamPersistMarker) != 0) {
          const TPersistTarget target = SplitPersistMarker(Parameter(i, n));
          if (target.Persist) Define(target.Name);
        }
        ++n;
      }
    }
    return true;
  }

  // The rules of the parameter kinds, in parameter order.
  bool CheckParameters(std::size_t i, const TCommandSpec& row) {
    int n = 0;
    for (const TParamSpec& param : row.Params) {
      ++n;
      // Parameters flagged kParamChecked are left out of these kind rules; n is still advanced so
      // later positions stay right.
      if ((param.Options & kParamChecked) != 0) continue;
      const std::string_view text = Parameter(i, n);
      std::string_view name = text;
      if ((param.Options & kParamPersistMarker) != 0) name = SplitPersistMarker(text).Name;
      switch (param.Kind) {
        case kParamDefines:
          // Uses the base class's Fail, not Validator::Fail; CommandPass then takes the recorded
          // text through Failure() and blames statement i.
          if (name.empty()) return TCheckContext::Fail(std::string(kMsgVariableRequired));
          Define(name);
          break;
        case kParamOptionalResult:
          Define(name);
          break;
        case kParamReads:
          // Because CommandPass goes in statement order, a variable read before any earlier
          // statement defines it fails, unless it is predefined or remembered.
          if (!IsDefined(name)) {
            return TCheckContext::Fail(std::string(kMsgVariableNotDefined) + std::string(text));
          }
          break;
        default:
          break;
      }
    }
    return true;
  }

  bool CheckStatement(std::size_t i, const TCommandSpec& row) {
    if (!CheckParameters(i, row)) return false;
    if (row.Check == nullptr) return true;
    // Set just before the row's own Check, which reads the statement through Statement().
    current_ = statements_.View(static_cast<int>(i));
    return row.Check(*this);
  }

  // Refused at a statement, the states end with that statement's.
  bool CommandPass() {
    // Statements that are disabled, have no row or install nothing stay Skip; installing ones
    // become False.
    StatementPackageStates.resize(Count(), TPackageState::Skip);
    for (std::size_t i = 0; i < Count(); ++i) {
      if (Disabled(i)) continue;
      const TCommandSpec* row = rows_[i];
      if (row == nullptr) continue;
      if (row->Has(kCommandInstalls)) StatementPackageStates[i] = TPackageState::False;
      if (!CheckStatement(i, *row)) {
        // Cuts the states after the refused statement, so their count is i + 1; for a refusal at
        // index 3 of 10, four states remain.
        StatementPackageStates.resize(i + 1, TPackageState::Skip);
        return Fail(i, Failure());
      }
    }
    return true;
  }

  bool WizardLoopPass() {
    bool inside = false;
    for (std::size_t i = 0; i < Count(); ++i) {
      if (Disabled(i)) continue;
      const TBlockRole role = Role(i);
      if (!inside) {
        // Only disabled statements are skipped; inside a Wizard Loop the first End ends it, and
        // any role other than DisplayDialog, Comment or Ignore (including None for ordinary
        // commands) is refused.
        inside = role == TBlockRole::WizardLoop;
      } else if (role == TBlockRole::End) {
        inside = false;
      } else if (role != TBlockRole::DisplayDialog && role != TBlockRole::Comment &&
                 role != TBlockRole::Ignore) {
        return Fail(i, std::string(kMsgWizardLoopContent));
      }
    }
    return true;
  }

  const TStatementList& statements_;
  TStatementView current_;

  int ifOpened_ = 0, ifClosed_ = 0;
  int whileOpened_ = 0, whileClosed_ = 0;
  int repeatOpened_ = 0, repeatClosed_ = 0;
  std::unordered_set<std::string, TKeyHash, std::equal_to<>> defined_;
  std::vector<std::string> labels_;
  // Per statement.
  std::vector<const TCommandSpec*> rows_;  // its command's row or none
  std::vector<TBlockRole> roles_;
  // char, not bool, so each entry is a real byte rather than a bit of a packed vector.
  std::vector<char> disabled_;
  int result_ = kScriptValid;
  std::string message_;
};

}  // namespace

int CompileScript(const THashedStringList& commands, const THashedStringList& headers,
                  const THashedStringList& flags, std::string& message,
                  const TParameterPools& pools) {
  // Builds a statement list over the three lists and the pools, then validates it like the other
  // overload.
  const TStatementList statements(commands, headers, flags, pools);
  return CompileScript(statements, message);
}

int CompileScript(const TStatementList& statements, std::string& message) {
  return Validator(statements).Run(message);
}

std::vector<TOpenBlock> OpenBlocksBefore(const TStatementList& statements, int end) {
  std::vector<TOpenBlock> open;
  // Removes the innermost open block of the given kinds; a closer with nothing of its kind open
  // changes nothing. std::next(it).base() is the forward iterator to the element it points at.
  const auto close = [&](std::initializer_list<std::string_view> kinds) {
    for (auto it = open.rbegin(); it != open.rend(); ++it) {
      if (std::find(kinds.begin(), kinds.end(), it->Command) != kinds.end()) {
        open.erase(std::next(it).base());
        return;
      }
    }
  };
  for (int i = 0; i < end; ++i) {
    if (statements.IsDisabled(i)) continue;
    const std::string_view command = statements.Command(i);
    if (command == kCmdIf || command == kCmdWizardLoop || command == kCmdWhile ||
        command == kCmdRepeat) {
      open.push_back({command, i});
    } else if (command == kCmdEnd) {
      close({kCmdIf, kCmdWizardLoop});
    } else if (command == kCmdWend) {
      close({kCmdWhile});
    } else if (command == kCmdUntil) {
      close({kCmdRepeat});
    }
  }
  return open;
}

namespace {

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

// A closing statement that closes nothing, or a block opened outside the loop or If it lies in.
std::string ExplainClosing(const TStatementList& statements, int failed,
                           std::initializer_list<std::string_view> closes, std::string_view name,
                           std::string_view message) {
  // own is the innermost open block the failed closer could close, inner the innermost block of
  // any kind. Example: If at 2, While at 3, End at 5: own is the If of 2, inner the While of 3.
  const std::vector<TOpenBlock> open = OpenBlocksBefore(statements, failed);
  const auto own = std::find_if(open.rbegin(), open.rend(), [&](const TOpenBlock& block) {
    return std::find(closes.begin(), closes.end(), block.Command) != closes.end();
  });
  const std::string self = Quoted(statements.Command(failed));
  if (own == open.rend()) {
    return "this " + self + " closes no " + std::string(name) + ": none is open before it (" +
           std::string(message) + ")";
  }
  const TOpenBlock& inner = open.back();
  return "this " + self + " would close the " + Quoted(own->Command) + " of statement " +
         std::to_string(own->Index) + ", but the " + Quoted(inner.Command) + " of statement " +
         std::to_string(inner.Index) + " opened inside it is still open: close that first (" +
         std::string(message) + ")";
}

// Which parameter should name the variable the command stores in.
std::string ExplainVariableRequired(const TStatementList& statements, int failed,
                                    std::string_view message) {
  const TCommandSpec* row = InstalledCommands().Find(statements.Command(failed));
  if (row == nullptr) return std::string(message);
  std::vector<std::string> empty;
  int n = 0;
  for (const TParamSpec& param : row->Params) {
    ++n;
    if (param.Kind != kParamDefines && param.Kind != kParamOptionalResult) continue;
    const std::string_view text = statements.GetCommandParameter(failed, n);
    // A parameter whose name, once its persist marker is split off, is not empty names a variable
    // and is skipped.
    if (!SplitPersistMarker(text).Name.empty()) continue;
    const std::string named =
        "parameter " + std::to_string(n) + " (" + std::string(param.Name) + ")";
    // The first empty parameter that must define a variable ends the explanation at once; empty
    // optional results are only gathered.
    if (param.Kind == kParamDefines) {
      return named + " of " + Quoted(row->Name) +
             " is empty, but it names the variable the command stores in (" + std::string(message) +
             ")";
    }
    empty.push_back(named);
  }
  if (empty.empty()) return std::string(message);
  std::string list;
  for (std::size_t i = 0; i < empty.size(); ++i) {
    // Joins one name as it is, two with " and ", three as "a, b and c".
    list += (i == 0 ? "" : i + 1 == empty.size() ? " and " : ", ") + empty[i];
  }
  return list + " of " + Quoted(row->Name) +
         " are empty: at least one must name a variable to store in (" + std::string(message) + ")";
}

}  // namespace

std::string ExplainRefusal(const TStatementList& statements, int failed, std::string_view message) {
  // Also catches kScriptValid (-1) and kUnbalancedBlocks, which name no statement, returning the
  // message unchanged.
  if (failed < 0 || failed >= statements.Count()) return std::string(message);
  if (message == kMsgIfOutsideLoopScope) {
    return ExplainClosing(statements, failed, {kCmdIf, kCmdWizardLoop}, "If or Wizard Loop",
                          message);
  }
  if (message == kMsgWhileOutsideScope) {
    return ExplainClosing(statements, failed, {kCmdWhile}, "While", message);
  }
  if (message == kMsgRepeatOutsideScope) {
    return ExplainClosing(statements, failed, {kCmdRepeat}, "Repeat", message);
  }
  if (message == kMsgVariableRequired) {
    return ExplainVariableRequired(statements, failed, message);
  }
  if (message == kMsgExpressionSyntax) {
    // The resource text sends the author to a help topic that this system does not have.
    return "Syntax error in expression: parameter 1 of " + Quoted(statements.Command(failed)) +
           ", " + Quoted(statements.GetCommandParameter(failed, 1)) +
           ", is no condition the run can read: texts in double quotes or $NAME$ compared with "
           "=, <>, <, <=, > or >=, joined with and or or in lower case, grouped with parentheses "
           "(docs/commands.md)";
  }
  // Every other message has nothing more to add and comes back as it is.
  return std::string(message);
}

}  // namespace qov::engine
