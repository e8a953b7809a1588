#include "engine/script/validation.h"

#include <algorithm>
#include <array>
#include <string>
#include <unordered_set>

#include "engine/script/compiled_script.h"
#include "engine/script/control_flow.h"
#include "engine/script/runtime_services.h"
#include "engine/script/script_run.h"
#include "engine/script/script_services.h"
#include "engine/vars/expression.h"
#include "platform/text/text.h"

namespace qov::engine {

std::vector<std::string> StatementPackageStates;

namespace {

constexpr std::string_view kPersistMarker = "$TAVO$TAVO$";
constexpr std::string_view kOpDefinedText = "5";
const std::string kNoHeader;

// Variables the run set-up defines before the first statement. The set-up spells three of them
// with underscores (TAVO_COMPRESS_INSTALLER_CACHE, ...) where older scripts use the short forms;
// both spellings are accepted so that neither is refused as undefined.
constexpr std::array kPredefinedNames = {
    "TAVO_TIMEOUT",
    "GPOPATH",
    "SETUPPATH",
    "NATIVE_ENGINE",
    "NATIVE_OVERWRITE_OLDER",
    "DELAYUNTIL_APPLYCHANGES",
    "NATIVE_ROLLBACK",
    "NATIVE_ERROR",
    "NATIVE_OVERWRITE",
    "NATIVE_PROGRESS",
    "NATIVE_OLDLOG",
    "NATIVE_LOGGING",
    "TAVO_COMPRESSCACHE",
    "TAVO_COMPRESS_INSTALLER_CACHE",
    "TAVO_DISABLEROLLBACK",
    "TAVO_DISABLE_ROLLBACK",
    "TAVO_DISABLEVISTARESTARTMANAGER",
    "TAVO_DISABLE_VISTA_RESTART_MANAGER",
    "IISHOST",
    "OVERRIDECACHE",
    "TAVOLOGO",
    "TIME",
    "DATE",
    "NEWINSTANCE",
    "SELECTED",
    "WINDOWHANDLE",
    "EXEDIR",
    "EXEFILE",
    "UNINSTALLLINK",
    "ENGINECACHE",
    "COPYWEBLOCK",
    "ABORT",
    "SILENT",
    "LOGGED",
    "CMDLINE",
    "REBOOTNOW",
    "SFXPATH",
    "SFXFILE",
    "LASTERROR",
    "PROGRESSMODE",
    "CUSTOM_TASKBAR_PROGRESS_ENABLED",
    "CUSTOM_TASKBAR_PROGRESS_PERCENT",
    "CUSTOM_TASKBAR_PROGRESS_MAX",
    "PROGRESSTEXT",
    "PROGRESS",
    "LICENSE",
    "USERNAME",
    "USERCOMPANY",
    "REBOOTCOMPUTER",
    "RUNAPP",
    "WIZARD",
    "VERSION",
    "TARGETDIR",
    "STARTMENU",
    "ADVERTISE",
    "ALLUSERS",
    "COMPLETE",
    "MINIMUM",
    "PERSONALIZED",
    "GLASS",
    "MODIFY",
    "REPAIR",
    "REMOVE",
    "DATADIR",
    "PRODUCTCODE",
    "REVISIONCODE",
    "ROOTDIR",
    "MAINTENANCE",
    "NEWLINE",
    "NEEDSUPGRADE",
    "RECOMMENDEDUPGRADE",
    "TITLE",
    "COMPANY",
    "TEMPDIR",
    "SUPPORTDIR",
    "MSIFILE",
    "LANGUAGE",
    "ABORTONERROR",
    "ABORTEDONERROR",
    "SAVEDATA",
};

// Commands whose parameter 1 names a variable they define (and require).
constexpr std::array kDefineP1 = {
    "Get Folder Location",   "Get INI File Settings", "Get XML File Settings",
    "Check File Version",    "Get System Settings",   "Get OS or SP Level",
    "Read Registry",         "Check Registry",        "Does File/Folder Exist",
    "Localization Variable", "Get Temporary File",    "Get IIS Property",
    "Get IIS Site List",     "Check Disk Space",      "IIS Anonymous User",
};
constexpr std::array kDefineP2 = {
    "Get File Version", "Get Environment",     "Get IIS Site Index",  "Is MSI Setup Installed",
    "Check Process",    "Get Component State", "Get Component Space",
};
// Commands with an optional result variable, and its parameter.
struct OptionalResult {
  std::string_view command;
  int parameter;
};
constexpr std::array kOptionalResults = {
    OptionalResult{"Extract 7Zip Archive", 3}, OptionalResult{"Run Light Mode Setup", 2},
    OptionalResult{"Terminate Process", 2},    OptionalResult{"Apply Changes", 2},
    OptionalResult{"Run Program", 4},          OptionalResult{"Run Program As", 8},
    OptionalResult{"MessageBox", 5},           OptionalResult{"Register Library", 3},
    OptionalResult{"Apply Patch", 1},
};
// Commands that read and write the variable named by parameter 1.
constexpr std::array kReadsP1 = {"Convert Path", "Convert Case", "Extract Path", "Replace String"};
// Statements that install something: their package state starts "FALSE".
constexpr std::array kInstallingCommands = {
    "Copy/Move Local Files", "Create Folder",        "Create Shortcut", "Advertised Shortcut",
    "Edit INI File",         "Install Assembly",     "Set Environment", "Install Service",
    "Install ODBC Driver",   "Create ODBC DSN",      "Control Service", "Write Registry",
    "Create File Type",      "Advertised File Type", "Delete Files",    "Install Files",
};
constexpr std::array kConditionCommands = {"If", "Else If", "While", "Until"};

template <std::size_t N>
bool OneOf(std::string_view command, const std::array<const char*, N>& names) {
  return std::any_of(names.begin(), names.end(), [&](const char* name) { return command == name; });
}

// The name a command stores under when its parameter is a reference: "$X$" gives X.
std::string TargetName(std::string_view text) {
  std::string name = StripDollarSigns(text);
  return name.empty() ? std::string(text) : name;
}

class Validator {
 public:
  Validator(const THashedStringList& commands, const THashedStringList& headers,
            const THashedStringList& flags, const TParameterPools& pools)
      : commands_(commands), headers_(headers), flags_(flags), pools_(pools) {}

  int Run(std::string& message) {
    StatementPackageStates.clear();
    for (const char* name : kPredefinedNames) Define(name);
    message = kMsgScriptCompiled;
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
  std::size_t Count() const { return commands_.Count(); }
  bool Disabled(std::size_t i) const { return i < flags_.Count() && flags_[i] == kDisabledFlag; }
  // Parameter n of statement i, or '' when the statement's block ends before it: a statement
  // written with fewer parameters than its command has must not lend the next statement's.
  std::string Parameter(std::size_t i, int n) const {
    const std::string& header = i < headers_.Count() ? headers_[i] : kNoHeader;
    for (int k = 1; k <= n; ++k) {
      const std::string line = GetCommandParameter(pools_, header, k);
      if (!line.empty() && headers_.IndexOf(line) >= 0) return {};
      if (k == n) return line;
    }
    return GetCommandParameter(pools_, header, n);
  }

  bool Fail(std::size_t index, std::string message) {
    result_ = static_cast<int>(index);
    message_ = std::move(message);
    return false;
  }

  void Define(std::string_view name) {
    if (!name.empty()) defined_.insert(platform::LatinUpper(name));
  }
  bool IsDefined(std::string_view name) const {
    return defined_.count(platform::LatinUpper(name)) != 0;
  }

  // A reference "$NAME$" is sound when NAME is defined; any other text is a literal (sound when
  // literals count) or, where they do not, the bare name of a variable.
  bool IsDefinedReference(std::string_view text, bool literalCounts) const {
    const std::string name = StripDollarSigns(text);
    if (!name.empty()) return IsDefined(name);
    return literalCounts || IsDefined(text);
  }

  // Pops the depth saved when the block opened; false when there is none (a closing statement
  // before any opener of its kind) or it differs from the current one.
  static bool PopMatches(std::vector<int>& stack, int current) {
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
    std::vector<int> ifWhile, ifRepeat, whileIf, whileRepeat, repeatIf, repeatWhile;
    bool wizard = false;
    for (std::size_t i = 0; i < Count(); ++i) {
      if (Disabled(i)) continue;
      const std::string_view command = commands_[i];
      if (command == kCmdIf) {
        ++ifOpened_;
        ++depth;
        wizard = false;
        ++conditionalDepth;
        ifWhile.push_back(whileDepth);
        ifRepeat.push_back(repeatDepth);
      } else if (command == kCmdWizardLoop) {
        ++ifOpened_;
        ++depth;
        wizard = true;
      } else if (command == kCmdEnd) {
        ++ifClosed_;
        --depth;
        if (wizard) continue;
        --conditionalDepth;
        const bool whileOk = PopMatches(ifWhile, whileDepth);
        const bool repeatOk = PopMatches(ifRepeat, repeatDepth);
        if (!whileOk || !repeatOk) return Fail(i, std::string(kMsgIfOutsideLoopScope));
      } else if (command == kCmdWhile) {
        ++whileOpened_;
        ++depth;
        ++whileDepth;
        whileIf.push_back(conditionalDepth);
        whileRepeat.push_back(repeatDepth);
      } else if (command == kCmdWend) {
        ++whileClosed_;
        --depth;
        --whileDepth;
        const bool ifOk = PopMatches(whileIf, conditionalDepth);
        const bool repeatOk = PopMatches(whileRepeat, repeatDepth);
        if (!ifOk || !repeatOk) return Fail(i, std::string(kMsgWhileOutsideScope));
      } else if (command == kCmdRepeat) {
        ++repeatOpened_;
        ++depth;
        ++repeatDepth;
        repeatIf.push_back(conditionalDepth);
        repeatWhile.push_back(whileDepth);
      } else if (command == kCmdUntil) {
        ++repeatClosed_;
        --depth;
        --repeatDepth;
        const bool ifOk = PopMatches(repeatIf, conditionalDepth);
        const bool whileOk = PopMatches(repeatWhile, whileDepth);
        if (!ifOk || !whileOk) return Fail(i, std::string(kMsgRepeatOutsideScope));
      } else if (command == kCmdBreak || command == kCmdContinue) {
        if (repeatOpened_ == repeatClosed_ && whileOpened_ == whileClosed_) {
          return Fail(i, std::string(command) + std::string(kMsgNotAllowedOutsideLoop));
        }
      } else if (command == kCmdLabel && depth != 0) {
        return Fail(i, std::string(kMsgLabelNested));
      }
    }
    return true;
  }

  bool BalancePass() {
    const auto check = [this](int opened, int closed, std::string_view fewer,
                              std::string_view more) {
      if (opened == closed) return true;
      result_ = kUnbalancedBlocks;
      message_ = closed < opened ? fewer : more;
      return false;
    };
    return check(ifOpened_, ifClosed_, kMsgInsufficientEnd, kMsgTooManyEnd) &&
           check(whileOpened_, whileClosed_, kMsgInsufficientWend, kMsgTooManyWend) &&
           check(repeatOpened_, repeatClosed_, kMsgInsufficientUntil, kMsgTooManyUntil);
  }

  bool LabelPass() {
    for (std::size_t i = 0; i < Count(); ++i) {
      if (commands_[i] != kCmdLabel) continue;
      const std::string name = Parameter(i, 1);
      const std::string upper = platform::LatinUpper(name);
      if (std::find(labels_.begin(), labels_.end(), upper) != labels_.end()) {
        return Fail(i, std::string(kMsgLabelRedefined) + name);
      }
      labels_.push_back(upper);
    }
    return true;
  }

  bool RememberedPass() {
    for (std::size_t i = 0; i < Count(); ++i) {
      if (commands_[i] != "Set Variable") continue;
      const std::string target = Parameter(i, 1);
      const std::size_t marker = target.find(kPersistMarker);
      if (marker == std::string::npos) continue;
      if (std::string_view(target).substr(marker + kPersistMarker.size()) == kTrueText) {
        Define(TargetName(std::string_view(target).substr(0, marker)));
      }
    }
    return true;
  }

  // Parameter n must not be empty; defines the variable it names.
  bool RequireAndDefine(std::size_t i, int n, bool stripDollars = false) {
    const std::string name = Parameter(i, n);
    if (name.empty()) return Fail(i, std::string(kMsgVariableRequired));
    Define(stripDollars ? TargetName(name) : name);
    return true;
  }

  bool CheckStatement(std::size_t i) {
    const std::string_view command = commands_[i];
    if (command == "Web Media Block") {
      const std::string name = Parameter(i, 1);
      if (!name.empty() && Parameter(i, 2).empty()) return Fail(i, std::string(kMsgWebMediaUrl));
      if (name.find_first_of("\\/:*?\"<>|") != std::string::npos) {
        return Fail(i, std::string(kMsgWebMediaName));
      }
      return true;
    }
    if (OneOf(command, kDefineP1)) {
      const bool strip = command == "Get Temporary File" || command == "Localization Variable";
      return RequireAndDefine(i, 1, strip);
    }
    if (command == "Set Variable") {
      std::string target = Parameter(i, 1);
      const std::size_t marker = target.find(kPersistMarker);
      if (marker != std::string::npos) target.erase(marker);
      if (target.empty()) return Fail(i, std::string(kMsgVariableRequired));
      Define(TargetName(target));
      return true;
    }
    if (OneOf(command, kDefineP2)) return RequireAndDefine(i, 2);
    if (command == "Check Service") return RequireAndDefine(i, 3);
    if (command == "Find All Files") return RequireAndDefine(i, 4);
    if (command == "Mathematics") {
      const std::string code = Parameter(i, 3);
      if (code == "13" || code == "14") {
        Define(Parameter(i, 4));
        return true;
      }
      return RequireAndDefine(i, 4);
    }
    if (command == "Read from Text File") {
      if (!RequireAndDefine(i, 2)) return false;
      Define(Parameter(i, 3));
      return true;
    }
    if (command == "Parse String") {
      const std::string first = Parameter(i, 3);
      const std::string second = Parameter(i, 4);
      if (first.empty() && second.empty()) return Fail(i, std::string(kMsgVariableRequired));
      Define(first);
      Define(second);
      return true;
    }
    if (command == "Evaluate Expression") {
      if (!RequireAndDefine(i, 2)) return false;
      if (!IsValidExpression(Parameter(i, 1))) return Fail(i, std::string(kMsgExpressionSyntax));
      return true;
    }
    for (const OptionalResult& optional : kOptionalResults) {
      if (command == optional.command) {
        Define(Parameter(i, optional.parameter));
        return true;
      }
    }
    if (OneOf(command, kReadsP1)) {
      const std::string name = Parameter(i, 1);
      const bool defined = IsDefined(command == "Replace String" ? TargetName(name) : name);
      if (!defined) return Fail(i, std::string(kMsgVariableNotDefined) + name);
      return true;
    }
    if (command == kCmdGoToLabel) {
      const std::string name = Parameter(i, 1);
      if (std::find(labels_.begin(), labels_.end(), platform::LatinUpper(name)) == labels_.end()) {
        return Fail(i, std::string(kMsgLabelUndefined) + name);
      }
      return true;
    }
    if (OneOf(command, kConditionCommands)) {
      const std::string variable = Parameter(i, 1);
      if (variable.empty()) return Fail(i, std::string(kMsgVariableRequired));
      if (Parameter(i, 2) == kOpDefinedText) return true;
      const std::string value = Parameter(i, 3);
      if (!IsDefinedReference(value, true)) {
        return Fail(i, std::string(kMsgVariableNotDefined) + value);
      }
      if (!IsDefinedReference(variable, false)) {
        return Fail(i, std::string(kMsgVariableNotDefined) + variable);
      }
      return true;
    }
    if (command == kCmdDisplayDialog) {
      if (Parameter(i, 1).empty()) return Fail(i, std::string(kMsgDialogName));
      Define(Parameter(i, 2));
      const std::string condition = Parameter(i, 4);
      if (!condition.empty() && !IsDefinedReference(condition, false)) {
        return Fail(i, std::string(kMsgVariableNotDefined) + condition);
      }
      return true;
    }
    if (command == "System Restore") {
      return !IsTrueText(Parameter(i, 1)) || RequireAndDefine(i, 3);
    }
    if (command == "Delete Files") {
      if (!IsTrueText(Parameter(i, 3)) && !IsTrueText(Parameter(i, 4))) {
        return Fail(i, std::string(kMsgDeleteMode));
      }
      return true;
    }
    if (command == "Install Files") {
      if (Parameter(i, 3).empty()) return Fail(i, std::string(kMsgInstallTarget));
      return true;
    }
    return true;
  }

  bool CommandPass() {
    for (std::size_t i = 0; i < Count(); ++i) {
      StatementPackageStates.emplace_back("SKIP");
      if (Disabled(i)) continue;
      if (OneOf(commands_[i], kInstallingCommands)) StatementPackageStates.back() = kFalseText;
      if (!CheckStatement(i)) return false;
    }
    return true;
  }

  bool WizardLoopPass() {
    bool inside = false;
    for (std::size_t i = 0; i < Count(); ++i) {
      if (Disabled(i)) continue;
      const std::string_view command = commands_[i];
      if (!inside) {
        inside = command == kCmdWizardLoop;
      } else if (command == kCmdEnd) {
        inside = false;
      } else if (command != kCmdDisplayDialog && command != kCmdComment && command != kCmdIgnore) {
        return Fail(i, std::string(kMsgWizardLoopContent));
      }
    }
    return true;
  }

  const THashedStringList& commands_;
  const THashedStringList& headers_;
  const THashedStringList& flags_;
  const TParameterPools& pools_;

  int ifOpened_ = 0, ifClosed_ = 0;
  int whileOpened_ = 0, whileClosed_ = 0;
  int repeatOpened_ = 0, repeatClosed_ = 0;
  std::unordered_set<std::string> defined_;
  std::vector<std::string> labels_;
  int result_ = kScriptValid;
  std::string message_;
};

}  // namespace

int CompileScript(const THashedStringList& commands, const THashedStringList& headers,
                  const THashedStringList& flags, std::string& message,
                  const TParameterPools& pools) {
  return Validator(commands, headers, flags, pools).Run(message);
}

}  // namespace qov::engine
