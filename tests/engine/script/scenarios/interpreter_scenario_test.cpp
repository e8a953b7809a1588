// Setups built with the setup builder and run silent by the setup program, each in a fresh
// prefix: the exit code, the trace log and the files the script leaves are what a user sees.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/files/file_io.h"
#include "platform/files/temp_folder.h"
#include "tests/support/setup_scenario.h"
#include "tests/support/temp_prefix.h"

namespace qov::engine {
namespace {

namespace fs = std::filesystem;
using qov::testing::BuildSetup;
using qov::testing::ReadTraceLog;
using qov::testing::RunProgram;
using qov::testing::RunResult;
using qov::testing::ScriptWith;
using qov::testing::Statement;

constexpr const char* kRevision = "{1B2C3D4E-0000-4000-8000-000000000002}";

class InterpreterScenario : public qov::testing::SetupScenario {
 protected:
  // Builds the setup and runs it with /s, the trace log and the extra arguments.
  RunResult BuildAndRun(const std::vector<std::string>& statements,
                        std::vector<std::string> args = {}, bool silent = true) {
    const fs::path setup = BuildNext(ScriptWith(statements));
    if (silent) args.insert(args.begin(), "/s");
    args.push_back("/l=" + Log().string());
    return RunProgram(setup, args);
  }
};

TEST_F(InterpreterScenario, LoopsAndBranchesWriteTheirLinesAndEndWithTheScriptsCode) {
  const RunResult run = BuildAndRun({
      Statement("Set Variable", {"I", "0"}),
      Statement("While", {"I", "2", "4", "TRUE"}),  // while not I > 4
      Statement("Mathematics", {"$I$", "1", "0", "I"}),
      Statement("If", {"I", "0", "2", "FALSE"}),
      Statement("Continue"),
      Statement("Else If", {"I", "0", "4", "FALSE"}),
      Statement("Write to Text File", {"C:\\out.txt", "four", "FALSE"}),
      Statement("Else"),
      Statement("Write to Text File", {"C:\\out.txt", "line $I$", "FALSE"}),
      Statement("End"),
      Statement("Wend"),
      Statement("Read from Text File", {"C:\\out.txt", "FIRST", "EOF"}),
      Statement("Write to Text File", {"C:\\out.txt", "first was $FIRST$, end $EOF$", "TRUE"}),
      Statement("Terminate with Exit Code", {"7"}),
      Statement("Write to Text File", {"C:\\out.txt", "never", "FALSE"}),
  });
  EXPECT_EQ(run.exitCode, 7) << run.output;
  EXPECT_EQ(qov::testing::ReadFile(Drive("out.txt")),
            "first was line 1, end FALSE\r\nline 1\r\nline 3\r\nfour\r\nline 5\r\n");
  const std::vector<std::string> trace = ReadTraceLog(Log());
  ASSERT_FALSE(trace.empty());
  EXPECT_EQ(trace.back(), "  < ExitCode 7 >");
  EXPECT_TRUE(TraceHas("    </ExitScript>"));
}

TEST_F(InterpreterScenario, ExitCodeThatIsNoNumberGivesZero) {
  const RunResult run = BuildAndRun({Statement("Terminate with Exit Code", {"abc"})});
  EXPECT_EQ(run.exitCode, 0) << run.output;
}

TEST_F(InterpreterScenario, BadScriptsEndWithTheirErrorAndAFailureCode) {
  const struct {
    const char* name;
    std::vector<std::string> statements;
    const char* error;
  } cases[] = {
      // A missing label or an unbalanced block is refused before the run (exit code 314).
      {"a part number that is no number",
       {Statement("Set Variable", {"V", "C:\\x"}), Statement("Extract Path", {"V", "x"})},
       "'x' is not a valid integer value"},
      {"a version that is no number",
       {Statement("Set Variable", {"V", "x.1"}), Statement("If", {"V", "6", "1.0", "FALSE"}),
        Statement("End")},
       "'x' is not a valid integer value"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> statements = c.statements;
    statements.push_back(Statement("Write to Text File", {"C:\\after.txt", "ran on", "FALSE"}));
    // The builder refuses a part that is no number: what the run does with one is built
    // unchecked.
    const RunResult run = SetupScenario::BuildAndRun(statements, "", {}, true);
    EXPECT_EQ(run.exitCode, 11) << run.output;
    EXPECT_TRUE(TraceHas(c.error));
    EXPECT_TRUE(TraceHas("Runtime error in setup script: Source File: setup Line Number: "));
    EXPECT_TRUE(TraceHas("  < ExitCode 11 >"));
    EXPECT_FALSE(fs::exists(Drive("after.txt")));
    // The run's support folder is gone: nothing of it is left behind.
    EXPECT_FALSE(fs::exists(platform::UserTempFolderHost() / "qov1"));
  }
}

// Nobody sees a window of a silent run: why it failed is one line on stderr and in the trace log,
// and a trace log asked for in a folder that does not exist yet still gets written.
TEST_F(InterpreterScenario, SilentFailureSaysWhyOnStderrAndTheLogFolderIsMade) {
  const struct {
    const char* name;
    std::vector<std::string> statements;
    bool unchecked;
    int exitCode;
    const char* line;  // the start of the one line on stderr; "" for none
  } cases[] = {
      {"success", {Statement("Set Variable", {"V", "1"})}, false, 0, ""},
      {"a runtime error",
       {Statement("Set Variable", {"V", "C:\\x"}), Statement("Extract Path", {"V", "x"})},
       true,
       11,
       "qovstub: exit code 11: Runtime error in setup script: Source File: setup Line Number: "},
      {"a refused script",
       {Statement("GoTo Label", {"nowhere"})},
       true,
       314 & 0xFF,
       "qovstub: exit code 314: the script was refused: statement 0 (\"GoTo Label\" at setup "
       "line "},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path log = dir_.Path() / ("logs" + std::to_string(++n)) / "deep" / "trace.log";
    const fs::path setup = BuildNext(ScriptWith(c.statements), {.unchecked = c.unchecked});
    const RunResult run = RunProgram(setup, {"/s", "/l=" + log.string()});
    EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
    ASSERT_TRUE(fs::exists(log));
    const std::string line = c.line;
    if (line.empty()) {
      EXPECT_EQ(run.output, "");
      continue;
    }
    EXPECT_EQ(run.output.rfind(line, 0), 0u) << run.output;
    EXPECT_EQ(run.output.find('\n'), run.output.size() - 1) << run.output;
    const std::vector<std::string> trace = ReadTraceLog(log);
    ASSERT_GE(trace.size(), 2u);
    EXPECT_EQ(trace[trace.size() - 2], "  < " + run.output.substr(0, run.output.size() - 1) + " >");
  }
}

TEST_F(InterpreterScenario, LogFolderThatCannotBeMadeIsNamedOnStderr) {
  qov::testing::WriteFile(dir_.Path() / "file", "a file, not a folder");
  const fs::path setup = BuildNext(ScriptWith({Statement("Set Variable", {"V", "1"})}));
  const RunResult run =
      RunProgram(setup, {"/s", "/l=" + (dir_.Path() / "file" / "t.log").string()});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_NE(run.output.find("qovstub: cannot create the folder of the trace log"),
            std::string::npos)
      << run.output;
}

// A trace log that cannot be written is named on stderr with why, however it fails.
TEST_F(InterpreterScenario, LogThatCannotBeWrittenIsNamedOnStderr) {
  fs::create_directories(dir_.Path() / "folder.log");
  const fs::path setup = BuildNext(ScriptWith({Statement("Set Variable", {"V", "1"})}));
  const struct {
    const char* why;
    std::string log;
  } cases[] = {
      {"a folder", (dir_.Path() / "folder.log").string()},
      {"a name too long", (dir_.Path() / (std::string(300, 'n') + ".log")).string()},
      {"a file that cannot be written", "/proc/sys/kernel/osrelease"},  // read-only, even for root
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const RunResult run = RunProgram(setup, {"/s", "/l=" + c.log});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_NE(run.output.find("qovstub: cannot write the trace log"), std::string::npos)
        << run.output;
  }
}

// A trace log named where a pipe or a device is would hold the run at a line (a pipe nobody
// reads) or lose every line: it is named on stderr and never opened, and the run goes on.
TEST_F(InterpreterScenario, LogThatIsAPipeOrADeviceIsRefusedAndTheRunGoesOn) {
  const fs::path fifo = dir_.Path() / "trace.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path setup = BuildNext(ScriptWith({Statement("Set Variable", {"V", "1"})}));
  for (const std::string& log : {fifo.string(), std::string("/dev/zero")}) {
    SCOPED_TRACE(log);
    const RunResult run = RunProgram(setup, {"/s", "/l=" + log});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_NE(run.output.find("is not a regular file: no trace is written"), std::string::npos)
        << run.output;
  }
}

TEST_F(InterpreterScenario, ExpressionBrokenByAValueStoresError) {
  // Sound as written (the validation accepts it); the quote in the value breaks it.
  const RunResult run = BuildAndRun({
      Statement("Set Variable", {"Q", "a\""}),
      Statement("Evaluate Expression", {"$Q$ = \"a\"", "R"}),
      Statement("Write to Text File", {"C:\\r.txt", "$R$", "FALSE"}),
  });
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(qov::testing::ReadFile(Drive("r.txt")), "ERROR\r\n");
}

TEST_F(InterpreterScenario, CommandLinePresetsAreProtectedOnlyInSilentMode) {
  const std::vector<std::string> statements = {
      Statement("Set Variable", {"MYDIR", "C:\\from script"}),
      Statement("Write to Text File", {"C:\\preset.txt", "$MYDIR$", "FALSE"}),
  };
  RunResult run = BuildAndRun(statements, {"mydir=C:\\from command line"});
  EXPECT_EQ(run.exitCode, 0) << run.output;
  run = BuildAndRun(statements, {"MYDIR=C:\\second"}, false);
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(qov::testing::ReadFile(Drive("preset.txt")),
            "C:\\from command line\r\nC:\\from script\r\n");
}

// A variable that only the command line sets is read by setting it from itself first (the
// builder then takes it as defined); it is empty when the command line did not give it.
// docs/variables.md shows this.
TEST_F(InterpreterScenario, AVariableOnlyTheCommandLineGivesIsReadThroughItself) {
  const std::vector<std::string> statements = {
      Statement("Set Variable", {"PORT", "$PORT$"}),
      Statement("If", {"PORT", "0", ""}),
      Statement("Set Variable", {"PORT", "8080"}),
      Statement("End"),
      Statement("Write to Text File", {"C:\\port.txt", "$PORT$", "FALSE"}),
  };
  RunResult run = BuildAndRun(statements, {"port=9090"});
  EXPECT_EQ(run.exitCode, 0) << run.output;
  run = BuildAndRun(statements);
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(qov::testing::ReadFile(Drive("port.txt")), "9090\r\n8080\r\n");
}

TEST_F(InterpreterScenario, SingleInstanceLockKeepsASecondCopyFromRunning) {
  const std::vector<std::string> statements = {
      Statement("Write to Text File", {"C:\\ran.txt", "ran", "FALSE"})};
  const std::string withLock = ScriptWith(statements) + "\n[constants]\nSINGLEINSTANCE = TRUE\n";
  const fs::path setup = BuildSetup(dir_.Path() / "locked", withLock);
  ASSERT_FALSE(setup.empty());
  const fs::path lock = platform::UserTempFolderHost() / (std::string(kRevision) + ".qov");
  RunResult run;
  {
    platform::ExclusiveFileLock other;  // a live run holds it
    ASSERT_EQ(other.AcquireHost(lock), platform::kErrorSuccess);
    run = RunProgram(setup, {"/s"});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_FALSE(fs::exists(Drive("ran.txt")));
    EXPECT_TRUE(fs::exists(lock));  // another run's lock is not ours to remove
  }

  // Its holder is gone (killed, say): the file alone shuts nobody out.
  ASSERT_TRUE(fs::exists(lock));
  run = RunProgram(setup, {"/s"});
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(qov::testing::ReadFile(Drive("ran.txt")), "ran\r\n");
  EXPECT_FALSE(fs::exists(lock));
}

TEST_F(InterpreterScenario, RememberedVariablesReachTheEngineCacheAtTheEnd) {
  const fs::path cache = Drive("Cache") / kRevision;
  fs::create_directories(cache);
  qov::testing::WriteFile(cache / "setup.dat",
                          "$\r\n$\r\n$\r\n$\r\n$\r\n$\r\nT\r\nA\r\nS\r\nD\r\n");
  const RunResult run =
      BuildAndRun({Statement("Define Component", {"Core", "TRUE", "The core"}),
                   Statement("Set Variable", {"KEEP$TAVO$TAVO$TRUE", "kept value"}),
                   Statement("Save Feature Selections", {"C:\\saved.dat"})},
                  {"OVERRIDECACHE=C:\\Cache"});
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(qov::testing::ReadFile(cache / "setup.dat"),
            "$\r\n$\r\n$\r\n$\r\n$\r\n$\r\nT\r\nA\r\nS\r\nD\r\nKEEP\r\nkept value\r\nTAVO64WOW\r\n"
            "Win32\r\nOVERRIDECACHE\r\nC:\\Cache\\\r\nNATIVE_ENGINE\r\nFALSE\r\n");
  const std::string saved = qov::testing::ReadFile(Drive("saved.dat"));
  EXPECT_EQ(saved.substr(0, saved.find("$\r\n")), "TAVO-PREDEF-COMPONENT\r\nCore\r\n");
  EXPECT_NE(saved.find("KEEP\r\nkept value\r\n"), std::string::npos);
}

}  // namespace
}  // namespace qov::engine
