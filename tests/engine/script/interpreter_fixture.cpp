#include "tests/engine/script/interpreter_fixture.h"

#include <cstdio>

#include "engine/script/component_store.h"
#include "engine/script/engine_globals.h"
#include "engine/script/mscriptexec.h"
#include "engine/script/script_globals.h"
#include "engine/services/file_utils.h"
#include "engine/tracelog/tracelog.h"
#include "engine/vars/VariableManager.h"
#include "platform/files/file_io.h"
#include "platform/files/path_mapper.h"
#include "platform/files/temp_folder.h"
#include "platform/text/text.h"
#include "tests/support/setup_scenario.h"

namespace qov::engine::testing {
namespace {

void ThrowingTerminator(int exitCode) { throw TerminatedProcess{exitCode}; }

void ResetAll() {
  ResetScriptGlobals();
  ResetEngineGlobals();
  HiddenComponents.clear();
  FixedComponents.clear();
  PersistentVariables.clear();
  GlobalVariableManager->Clear();
  ProcessExitCode = 0;
  SelectedLanguage.clear();
  LoadedLanguage.clear();
  DataFolder.clear();
  ProgramDataFolder.clear();
  ResetTraceLog();
  SetLogFileName("");
}

}  // namespace

ScopedNativePhases::ScopedNativePhases() {
  TNativeEngine engine;
  engine.RunPhase = [this](std::string_view phase) {
    Phases.emplace_back(phase);
    return true;
  };
  previous_ = SetNativeEngine(std::move(engine));
}

ScopedNativePhases::~ScopedNativePhases() { SetNativeEngine(std::move(previous_)); }

InterpreterTest::InterpreterTest() {
  ResetAll();
  SetProcessTerminator(ThrowingTerminator);
  NewScript();
  TempFolder = AppendBackslash(platform::UserTempFolder());
  SupportFolder = TempFolder + "qov1\\";
  platform::CreateDirectories(SupportFolder);
  ProgramFolder = "C:\\Setup\\";
  ProgramBaseName = "setup";
  platform::CreateDirectories(ProgramFolder);
  SilentMode = true;
  SetLogFileName(platform::ToWindowsPath(dir_.Path() / "trace.log"));
}

InterpreterTest::~InterpreterTest() {
  SetProcessTerminator(nullptr);
  ResetAll();
}

void InterpreterTest::NewScript() {
  script_ = {};
  script_.ProductCode = "{1B2C3D4E-0000-4000-8000-000000000001}";
  script_.RevisionCode = "{1B2C3D4E-0000-4000-8000-000000000002}";
  script_.ProductName = "Interpreter Test";
  statements_ = 0;
}

void InterpreterTest::Add(std::string command, std::vector<std::string> parameters, bool disabled,
                          int line) {
  AddStatementOf(std::move(command), std::move(parameters), disabled, line, "");
}

void InterpreterTest::AddWithMedia(std::string media, std::string command,
                                   std::vector<std::string> parameters) {
  AddStatementOf(std::move(command), std::move(parameters), false, -1, std::move(media));
}

void InterpreterTest::AddStatementOf(std::string command, std::vector<std::string> parameters,
                                     bool disabled, int line, std::string media) {
  ++statements_;
  char header[64];
  std::snprintf(header, sizeof header, "{00000000-0000-4000-8000-%012d}", statements_);
  TScriptStatement statement;
  statement.Command = std::move(command);
  statement.Header = header;
  statement.Flag = disabled ? "C" : "";
  statement.Media = std::move(media);
  statement.Source = "C:\\src\\setup.qovs*" + std::to_string(line >= 0 ? line : statements_ * 10);
  statement.Parameters = std::move(parameters);
  AddStatement(script_, statement);
}

void InterpreterTest::Run() {
  InstallCompiledScript(script_);
  RunScript(ScriptCommands, ScriptHeaders, ScriptFlags, SupportFolder + "setup.msi", hook_,
            ScriptParameterPools, ScriptStatementMedia);
}

std::string InterpreterTest::Var(const std::string& name) const {
  return GlobalVariableManager->GetValue(name);
}

std::vector<std::string> InterpreterTest::TraceLines() const {
  const std::string text =
      platform::Utf16LeToUtf8(qov::testing::ReadFile(dir_.Path() / "trace.log"));
  return qov::testing::SplitCrLf(text);
}

bool InterpreterTest::TraceHas(const std::string& part) const {
  return qov::testing::AnyLineHas(TraceLines(), part);
}

}  // namespace qov::engine::testing
