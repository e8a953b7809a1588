#pragma once
// Builds small setups with qovbuild from this build's qovstub and qov.lib, runs programs, and
// reads what a run leaves: the shared part of the scenario tests.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/support/temp_prefix.h"

namespace qov::testing {

std::filesystem::path BuildFile(const std::string& relative);  // QOV_BUILD_DIR / relative
std::filesystem::path StubPath();                              // qovstub
std::filesystem::path QovLibPath();                            // qov.lib

struct SetupFiles {
  std::map<std::string, std::string> resources{};  // relative path -> content
  std::string language{};                          // appended to qov.lib when not empty
  // Builds the script as it stands, without the checks qovbuild makes (command names, the
  // engine's validation): for tests of what the engine does with a script it refuses.
  bool unchecked = false;
  std::filesystem::path stub{};  // the program to build on; empty: qovstub
  // Built with --package: the installer package beside the program, from these files of the
  // data folder beside it (relative path -> content, written before the build).
  bool package = false;
  std::map<std::string, std::string> data{};
};

// Writes script and resources under dir and builds dir/dist/<name>; returns the program's path.
// Fails the test (and returns "") when qovbuild fails.
std::filesystem::path BuildSetup(const std::filesystem::path& dir, const std::string& script,
                                 const SetupFiles& files = {}, const std::string& name = "setup");

struct RunResult {
  int exitCode = -1;   // the low 8 bits, as the shell sees them; -1 when killed
  std::string output;  // stdout and stderr
};

// What the shell sees of a run that ended with an install that failed and was taken back (1603).
inline constexpr int kRolledBackInstallExit = 1603 & 0xFF;

// Runs the program with the arguments (no shell) in the current environment plus `env`, less the
// variables named in `unset`.
RunResult RunProgram(const std::filesystem::path& program, const std::vector<std::string>& args,
                     const std::map<std::string, std::string>& env = {},
                     const std::vector<std::string>& unset = {});

// Starts the setup silent with the QOV_FAULTS rules given (one of them stalls a step), waits until
// `reached` exists (at most 30 s) and a little more, then kills it with SIGKILL. False when
// `reached` never came.
bool KillSetupWhenReached(const std::filesystem::path& setup, const std::string& faults,
                          const std::filesystem::path& reached);
// The same with the point given by a test that becomes true, for a run that removes things;
// `args` follow "/s" (an Uninstall entry's arguments, say).
bool KillSetupWhen(const std::filesystem::path& setup, const std::string& faults,
                   const std::function<bool()>& reached, const std::vector<std::string>& args = {});

// Starts the setup silent with the QOV_FAULTS rules given (a slow rule holds each access of its
// object) and the extra arguments, and kills it with SIGKILL at once while it waits at the first
// stall for which `at`, given the number of stalls so far, holds (at most 60 s). False when the run
// ended first.
bool KillSetupAtStall(const std::filesystem::path& setup, const std::string& faults,
                      const std::function<bool(std::size_t stalls)>& at,
                      const std::vector<std::string>& args = {});

// Starts the setup silent with the QOV_FAULTS rules given and the extra arguments, and kills it
// with SIGKILL once a slow rule holds it (at most 30 s). False when none did: it ended, or was
// killed wherever it was.
bool KillSetupWhenStalled(const std::filesystem::path& setup, const std::string& faults,
                          const std::vector<std::string>& args = {});

// Starts the setup silent with the QOV_FAULTS rules given (one of them slows a step) and the
// extra arguments, and returns its process id once `reached` is true (at most 30 s), leaving it
// to run on; -1 when it could not start or never reached the point (it is then killed).
int StartSetupUntil(const std::filesystem::path& setup, const std::string& faults,
                    const std::function<bool()>& reached,
                    const std::vector<std::string>& args = {});
// Waits for a setup StartSetupUntil started: its exit code (low 8 bits), -1 when killed.
int WaitForSetup(int pid);

// The text of one "[statement]" block: the command, "disabled = true" when asked, the parameters.
std::string Statement(const std::string& command, const std::vector<std::string>& params = {},
                      bool disabled = false);
// The same for a statement of a file group: the "group = " line comes before the parameters.
std::string GroupStatement(const std::string& command, const std::vector<std::string>& params,
                           const std::string& group);
// A "Write to Text File" statement that appends the line to C:\out.txt.
std::string Write(const std::string& line);

// Replaces the first `from` in the text with `to`; fails the test, naming `from`, and leaves the
// text as it was when it has none.
bool ReplaceFirst(std::string& text, std::string_view from, std::string_view to);

// A minimal readable script: a product and the given statements (each "[statement]" block text).
std::string ScriptWith(const std::vector<std::string>& statements);

// The lines of a CR LF text; the last one may lack its CR LF. `lastEnded` (when given) tells
// whether it had one (true for an empty text).
std::vector<std::string> SplitCrLf(const std::string& text, bool* lastEnded = nullptr);

// The trace log's lines (UTF-16LE, CR LF) as UTF-8; fails the test when the encoding is not so.
std::vector<std::string> ReadTraceLog(const std::filesystem::path& file);

// Whether some line holds `part`.
bool AnyLineHas(const std::vector<std::string>& lines, const std::string& part);

// The SharedDlls count of a file, as the machine's registry holds it; none when it has no value.
std::optional<std::uint32_t> SharedDllCount(const std::string& file);

// A scenario test: a fresh prefix, a temporary folder, and the trace log's place in it.
class SetupScenario : public ::testing::Test {
 protected:
  // `logRelative` is the trace log's place under the temporary folder; its folder is made.
  explicit SetupScenario(const std::filesystem::path& logRelative = "trace.log");

  // A file on the prefix's drive C:.
  std::filesystem::path Drive(const std::string& relative) const;
  // A Windows path of drive C: ("C:\...") on the host.
  std::filesystem::path DriveHost(const std::string& windows) const;
  // An Uninstall entry's command ("\"C:\...\setup\" A=B ..."), as the system starts it: the
  // program on the host and its arguments; fails the test, with no program, when it is not so.
  std::pair<std::filesystem::path, std::vector<std::string>> EntryCommand(
      const std::string& command) const;
  const std::filesystem::path& Log() const { return log_; }
  // Builds the script in a new folder of its own (build1, build2, ...) under the temporary
  // folder; a failed build fails the test.
  std::filesystem::path BuildNext(const std::string& script, const SetupFiles& files = {});
  bool TraceHas(const std::string& part) const;
  // Builds the script (with `extra` text after the statements) and runs it silent with the trace
  // log and the extra arguments, ended after a generous limit (a hang is a fault too).
  // `unchecked`: built without the builder's checks, for what the run does with a script the
  // builder refuses (a coded number outside its values, say).
  // Runs a built setup silent with the trace log and the arguments, with `faults` as QOV_FAULTS
  // when given, ended after a generous limit (a hang is a fault too).
  RunResult RunSilent(const std::filesystem::path& setup, const std::vector<std::string>& args = {},
                      const std::string& faults = "") const;
  // RunSilent after removing C:\result.txt, where a scenario's script writes its outcome: Result()
  // then tells this run's.
  RunResult RunForResult(const std::filesystem::path& setup,
                         const std::vector<std::string>& args = {}, const std::string& faults = "");
  // What the script wrote to C:\result.txt.
  std::string Result() const;
  RunResult BuildAndRun(const std::vector<std::string>& statements, const std::string& extra = "",
                        const std::vector<std::string>& args = {}, bool unchecked = false);
  // Runs the statements (the run must end with 0) and returns the lines they wrote to
  // C:\out.txt, which is ANSI.
  std::vector<std::string> Output(const std::vector<std::string>& statements,
                                  bool unchecked = false);

  ScopedPrefix prefix_;
  TempDir dir_;

 private:
  std::filesystem::path log_;
  int builds_ = 0;
};

}  // namespace qov::testing
