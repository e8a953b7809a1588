#pragma once
// Runs small scripts in this process: statements are added one by one, the compiled script is
// installed and ExecuteScript runs it in a fresh prefix, silent, with a scripted UI port.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/script/compiled_script.h"
#include "engine/script/mscriptexec.h"
#include "engine/script/native_road.h"
#include "engine/ui/scripted_ui.h"
#include "tests/support/temp_prefix.h"

namespace qov::engine::testing {

// What a validation failure does in a test: it cannot end the test process.
struct TerminatedProcess {
  int exitCode;
};

// Installs a native engine that records the phases it is asked to run ("ROLLBACK", ...), and
// puts the previous engine back at the end of the scope.
class ScopedNativePhases {
 public:
  ScopedNativePhases();
  ~ScopedNativePhases();
  ScopedNativePhases(const ScopedNativePhases&) = delete;
  ScopedNativePhases& operator=(const ScopedNativePhases&) = delete;

  std::vector<std::string> Phases;

 private:
  TNativeEngine previous_;
};

class InterpreterTest : public ::testing::Test {
 protected:
  InterpreterTest();
  ~InterpreterTest() override;

  // Starts a new script of the same product.
  void NewScript();
  // Adds a statement; its source line is `line` (0-based) of "C:\src\setup.qovs".
  void Add(std::string command, std::vector<std::string> parameters = {}, bool disabled = false,
           int line = -1);
  // Adds a statement whose media are in the media folder (ending in "\").
  void AddWithMedia(std::string media, std::string command, std::vector<std::string> parameters);
  // Installs the script and runs it; the trace log is read afterwards with TraceLines.
  void Run();
  std::string Var(const std::string& name) const;
  std::vector<std::string> TraceLines() const;
  bool TraceHas(const std::string& part) const;

  qov::testing::ScopedPrefix prefix_;
  qov::testing::TempDir dir_;
  std::shared_ptr<ScriptedUi> ui_ = std::make_shared<ScriptedUi>();
  TCompiledScript script_;
  // Called before each statement (the run's statement hook); none by default.
  TStatementHook hook_;

 private:
  void AddStatementOf(std::string command, std::vector<std::string> parameters, bool disabled,
                      int line, std::string media);

  ScopedUi scopedUi_{ui_};
  int statements_ = 0;
};

}  // namespace qov::engine::testing
