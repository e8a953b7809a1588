#pragma once
// Builds small setups with qovbuild from this build's qovstub and qov.lib, and runs programs.

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace qov::wizard::testing {

std::filesystem::path BuildFile(const std::string& relative);  // QOV_BUILD_DIR / relative
std::filesystem::path StubPath();                              // qovstub
std::filesystem::path QovLibPath();                            // qov.lib

struct SetupFiles {
  std::map<std::string, std::string> resources;  // relative path -> content
  std::string language;                          // appended to qov.lib when not empty
};

// Writes script and resources under dir and builds dir/dist/<name>; returns the program's path.
// Fails the test (and returns "") when qovbuild fails.
std::filesystem::path BuildSetup(const std::filesystem::path& dir, const std::string& script,
                                 const SetupFiles& files = {}, const std::string& name = "setup");

struct RunResult {
  int exitCode = -1;   // the low 8 bits, as the shell sees them; -1 when killed
  std::string output;  // stdout and stderr
};

// Runs the program with the arguments (no shell) in the current environment plus `env`.
RunResult RunProgram(const std::filesystem::path& program, const std::vector<std::string>& args,
                     const std::map<std::string, std::string>& env = {});

// A minimal readable script: a product and the given statements (each "[statement]" block text).
std::string ScriptWith(const std::vector<std::string>& statements);

// The trace log's lines (UTF-16LE, CR LF) as UTF-8; fails the test when the encoding is not so.
std::vector<std::string> ReadTraceLog(const std::filesystem::path& file);

}  // namespace qov::wizard::testing
