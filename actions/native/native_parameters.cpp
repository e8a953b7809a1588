#include "actions/native/native_parameters.h"

#include "actions/native/native_engine.h"
#include "actions/native/native_thread.h"
#include "engine/script/native_road.h"
#include "engine/script/runtime_paths.h"
#include "engine/script/runtime_services.h"
#include "engine/services/file_utils.h"
#include "engine/tracelog/tracelog.h"

namespace qov::actions {
namespace {

using engine::ExpandVariables;
using engine::IsTrueText;
using engine::NormalizePath;

// The part of a "|" pair after its first "|"; '' without one.
std::string AfterBar(const std::string& text) {
  const std::size_t bar = text.find('|');
  return bar == std::string::npos ? std::string() : text.substr(bar + 1);
}

// The part of a "|" pair before its first "|" (all of it without one).
std::string BeforeBar(const std::string& text) { return text.substr(0, text.find('|')); }

// The build writes "$" of an attribute text as "[" and "]", which expansion does not touch.
std::string DollarsOfBrackets(std::string text) {
  for (char& c : text) {
    if (c == '[' || c == ']') c = '$';
  }
  return text;
}

}  // namespace

TNativeItems BuildNativeParameters(const engine::TStatementView& statement,
                                   const TNativeItems& leading) {
  const std::string_view command = statement.Command;
  // The items are texts of their own.
  auto param = [&](int n) { return std::string(statement.Param(n)); };
  auto expanded = [&](int n) { return ExpandVariables(param(n)); };
  auto normalized = [&](int n) { return NormalizePath(param(n)); };
  TNativeItems items;
  if (command == "Write Registry") {
    std::string root = param(2);
    // "4": the machine for all users, else the current user.
    if (root == "4") root = IsTrueText(engine::GetScriptVariable("ALLUSERS")) ? "2" : "1";
    const std::string type =
        IsTrueText(param(6)) ? "STRING" : (IsTrueText(param(7)) ? "INTEGER" : param(7));
    items = {
        param(1) == "10" ? "TRUE" : "FALSE", root, expanded(3), expanded(4), expanded(5), type};
  } else if (command == "Create Folder") {
    items = {normalized(1)};
  } else if (command == "Delete Files") {
    items = {normalized(1), expanded(2)};
  } else if (command == "Edit INI File") {
    // A folder given with its closing "\" (as $TARGETDIR$ is) gets no second one.
    items = {engine::RemoveTrailingBackslash(normalized(1)) + "\\" + expanded(2), expanded(4),
             expanded(5), expanded(6), expanded(3)};
  } else if (command == "Set Environment") {
    items = {expanded(1), expanded(2), param(3), param(4), param(5), param(6)};
  } else if (command == "Install Files") {
    items = leading;
    items.push_back(normalized(3));
    for (const int n : {4, 5, 6, 7, 9, 10, 11, 12}) items.push_back(param(n));
  } else if (command == "Install Service") {
    items = leading;
    // The dependencies go on with "~" between the names.
    if (items.size() > 5) {
      std::string& dependencies = items[5];
      for (std::size_t at = 0; (at = dependencies.find("$NULL$", at)) != std::string::npos;) {
        dependencies.replace(at, 6, "~");
        ++at;
      }
    }
    items.push_back(normalized(2));
    for (const int n : {7, 8, 11, 12}) items.push_back(param(n));
    for (const int n : {13, 14, 15}) items.push_back(expanded(n));
  } else if (command == "Control Service") {
    items = leading;
    items.push_back(normalized(2));
    items.push_back(param(3));
    items.push_back(param(4));
  } else if (command == "Install ODBC Driver") {
    items = leading;
    items.push_back(expanded(1));
    items.push_back(normalized(4));
    items.push_back(ExpandVariables(DollarsOfBrackets(param(6))));
  } else if (command == "Create ODBC DSN") {
    items = {expanded(1), expanded(2), param(3), ExpandVariables(DollarsOfBrackets(param(4)))};
  } else if (command == "Install Assembly") {
    items = leading;
    items.push_back(normalized(3));
    items.push_back(param(2));
  } else if (command == "Create Shortcut") {
    items = leading;
    items.push_back(NormalizePath(BeforeBar(param(7))));
    items.push_back(BeforeBar(param(8)));
    items.push_back(BeforeBar(param(9)));
  } else if (command == "Create File Type") {
    items = leading;
    items.push_back(param(6));
    items.push_back(param(7));
  } else if (command == "Copy/Move Local Files") {
    const std::string recurse = AfterBar(param(6));
    items = {
        normalized(1), expanded(2), normalized(3), param(5), recurse.empty() ? "FALSE" : recurse,
        normalized(4)};
  } else {
    items = leading;
  }
  return items;
}

void InstallNativeEngine() {
  engine::TNativeEngine engine;
  engine.RunStatement = [](const engine::TStatementView& statement, int number,
                           const std::vector<std::string>& leading, bool queue) {
    return RunNativeAction(statement.Command,
                           ItemsToText(BuildNativeParameters(statement, leading)), number, queue);
  };
  engine.RunPhase = [](std::string_view phase) { return RunNativeAction(phase, "", 0, false); };
  engine.RunPins = [](bool pin) { RunNativeAction(pin ? kPassPin : kPassUnpin, "", 0, false); };
  engine.AcquireSources = [] { return AcquireNativeSources(); };
  engine.Result = [] { return NativeResult.load(); };
  engine.ErrorText = [] { return NativeErrorText; };
  engine.RebootRequired = [] { return NativeRebootRequired.load(); };
  engine.JournalProductRecord = [](const engine::TProductRecordChanges& changes) {
    return JournalProductRecord(changes);
  };
  engine.JournalPackageListing = [](const std::string& earlierCache, bool& journaled) {
    return JournalPackageListing(earlierCache, journaled);
  };
  engine.FlushUndo = [] { FlushNativeUndo(); };
  engine.RecoverInterrupted = [] {
    try {
      return RecoverInterruptedNativeInstall();
    } catch (const ENativeRunBusy&) {
      throw;  // the run ends: another one of the product is under way
    } catch (const ENativeRunLockError&) {
      throw;  // ... or none can be kept out
    } catch (const std::exception& error) {
      // A journal that cannot be read stays as it is, for someone to look at.
      engine::WriteTraceLog("      < " + std::string(error.what()) + " >");
      return false;
    }
  };
  engine.EndRun = [] { EndNativeRun(); };
  engine.IsInstallRegistered = [] { return IsNativeInstallRegistered(); };
  engine.LogBase = [] { return GetNativeLogBase(); };
  engine.IsPackageRoadLog = [] { return IsPackageRoadLog(); };
  engine::SetNativeEngine(std::move(engine));
}

}  // namespace qov::actions
