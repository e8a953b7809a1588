#include "tests/support/setup_scenario.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <sstream>
#include <thread>

#include "platform/prefix/prefix.h"
#include "platform/registry/registry.h"
#include "platform/text/text.h"
#include "tools/qovbuild/setup_builder.h"

extern char** environ;

namespace qov::testing {

namespace fs = std::filesystem;

fs::path BuildFile(const std::string& relative) { return fs::path(QOV_BUILD_DIR) / relative; }
fs::path StubPath() { return BuildFile("wizard/startup/qovstub"); }
fs::path QovLibPath() { return BuildFile("actions/media/qovlib/qov.lib"); }

fs::path BuildSetup(const fs::path& dir, const std::string& script, const SetupFiles& files,
                    const std::string& name) {
  const fs::path scriptFile = dir / "src" / "setup.qovs";
  const fs::path resources = dir / "src" / "res";
  WriteFile(scriptFile, script);
  fs::create_directories(resources);
  for (const auto& [relative, content] : files.resources) {
    WriteFile(resources / relative, content);
  }
  std::vector<std::string> args = {
      "--stub",      (files.stub.empty() ? StubPath() : files.stub).string(),
      "--qovlib",    QovLibPath().string(),
      "--resources", resources.string(),
      "--out",       (dir / "dist" / name).string()};
  if (!files.language.empty()) {
    const fs::path language = dir / "src" / "language.txt";
    WriteFile(language, files.language);
    args.push_back("--language");
    args.push_back(language.string());
  }
  for (const auto& [relative, content] : files.data) {
    WriteFile(dir / "dist" / "data" / relative, content);
  }
  if (files.package) args.push_back("--package");
  args.push_back(scriptFile.string());
  if (files.unchecked) {
    try {
      qov::tools::BuildSetup(
          {.Script = scriptFile,
           .Stub = StubPath(),
           .QovLib = QovLibPath(),
           .Resources = resources,
           .Language = files.language.empty() ? fs::path() : dir / "src" / "language.txt",
           .Output = dir / "dist" / name,
           .Checks = qov::tools::TScriptChecks::FormatOnly});
    } catch (const std::exception& e) {
      ADD_FAILURE() << "the setup builder failed: " << e.what();
      return {};
    }
    return dir / "dist" / name;
  }
  const RunResult built = RunProgram(BuildFile("tools/qovbuild/qovbuild"), args);
  if (built.exitCode != 0) {
    ADD_FAILURE() << "qovbuild failed: " << built.output;
    return {};
  }
  return dir / "dist" / name;
}

namespace {

// The process's environment with `env` laid over it, as "NAME=value" texts.
std::vector<std::string> EnvironmentWith(const std::map<std::string, std::string>& env,
                                         const std::vector<std::string>& unset = {}) {
  std::map<std::string, std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    const std::size_t equals = text.find('=');
    if (equals != std::string::npos) environment[text.substr(0, equals)] = text.substr(equals + 1);
  }
  for (const auto& [key, value] : env) environment[key] = value;
  // The tests click no pages: a run that shows them needs a platform the caller chose, also
  // where ctest is started without one.
  environment.try_emplace("QT_QPA_PLATFORM", "offscreen");
  for (const std::string& key : unset) environment.erase(key);
  std::vector<std::string> texts;
  for (const auto& [key, value] : environment) texts.push_back(key + "=" + value);
  return texts;
}

std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

RunResult RunProgram(const fs::path& program, const std::vector<std::string>& args,
                     const std::map<std::string, std::string>& env,
                     const std::vector<std::string>& unset) {
  RunResult result;
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return result;
  std::vector<std::string> argStrings = {program.string()};
  argStrings.insert(argStrings.end(), args.begin(), args.end());
  const std::vector<char*> argv = Pointers(argStrings);
  std::vector<std::string> envStrings = EnvironmentWith(env, unset);
  const std::vector<char*> envp = Pointers(envStrings);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
  posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  pid_t pid = 0;
  const int spawned =
      posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(pipeFds[1]);
  if (spawned == 0) {
    char buffer[4096];
    ssize_t n;
    while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0) result.output.append(buffer, n);
  }
  close(pipeFds[0]);
  if (spawned != 0) return result;
  int status = 0;
  waitpid(pid, &status, 0);
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

bool KillSetupWhenReached(const fs::path& setup, const std::string& faults,
                          const fs::path& reached) {
  return KillSetupWhen(setup, faults, [&] { return fs::exists(reached); });
}

namespace {

// A silent run of `setup` with `faults` as QOV_FAULTS (and `stalled` as QOV_FAULTS_STALLED when
// given): its pid, or -1 when it could not start.
pid_t SpawnSilentSetup(const fs::path& setup, const std::string& faults,
                       const std::vector<std::string>& args, const fs::path& stalled = {}) {
  std::vector<std::string> argStrings = {setup.string(), "/s"};
  argStrings.insert(argStrings.end(), args.begin(), args.end());
  const std::vector<char*> argv = Pointers(argStrings);
  std::map<std::string, std::string> env = {{"QOV_FAULTS", faults}};
  if (!stalled.empty()) env["QOV_FAULTS_STALLED"] = stalled.string();
  std::vector<std::string> envStrings = EnvironmentWith(env);
  const std::vector<char*> envp = Pointers(envStrings);
  pid_t pid = 0;
  if (posix_spawn(&pid, setup.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0) {
    return -1;
  }
  return pid;
}

// Polls `reached` every 10 ms for up to 30 s.
bool AwaitReached(const std::function<bool()>& reached) {
  for (int i = 0; i < 3000; ++i) {
    if (reached()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

void KillAndReap(pid_t pid) {
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
}

}  // namespace

bool KillSetupWhen(const fs::path& setup, const std::string& faults,
                   const std::function<bool()>& reached, const std::vector<std::string>& args) {
  const pid_t pid = SpawnSilentSetup(setup, faults, args);
  if (pid < 0) return false;
  const bool found = AwaitReached(reached);
  // Time for the steps before the stalled one to finish writing.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  KillAndReap(pid);
  return found;
}

bool KillSetupWhenStalled(const fs::path& setup, const std::string& faults,
                          const std::vector<std::string>& args) {
  static int runs = 0;
  const fs::path marker = fs::temp_directory_path() / ("qov-stalled-" + std::to_string(getpid()) +
                                                       "-" + std::to_string(++runs));
  std::error_code ec;
  fs::remove(marker, ec);
  const pid_t pid = SpawnSilentSetup(setup, faults, args, marker);
  if (pid < 0) return false;
  bool ended = false;
  const auto stalledOrEnded = [&] {
    if (fs::exists(marker)) return true;
    int status = 0;
    ended = waitpid(pid, &status, WNOHANG) == pid;
    return ended;
  };
  const bool stalled = AwaitReached(stalledOrEnded) && !ended;
  if (!ended) KillAndReap(pid);
  fs::remove(marker, ec);
  return stalled;
}

bool KillSetupAtStall(const fs::path& setup, const std::string& faults,
                      const std::function<bool(std::size_t stalls)>& at,
                      const std::vector<std::string>& args) {
  static int runs = 0;
  const fs::path marker = fs::temp_directory_path() /
                          ("qov-stalls-" + std::to_string(getpid()) + "-" + std::to_string(++runs));
  std::error_code ec;
  fs::remove(marker, ec);
  const pid_t pid = SpawnSilentSetup(setup, faults, args, marker);
  if (pid < 0) return false;
  bool killed = false;
  for (int i = 0; i < 12000; ++i) {
    const std::string stalls = ReadFile(marker);
    if (at(static_cast<std::size_t>(std::count(stalls.begin(), stalls.end(), '\n')))) {
      KillAndReap(pid);
      killed = true;
      break;
    }
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (!killed && waitpid(pid, nullptr, WNOHANG) == 0) KillAndReap(pid);
  fs::remove(marker, ec);
  return killed;
}

int StartSetupUntil(const fs::path& setup, const std::string& faults,
                    const std::function<bool()>& reached, const std::vector<std::string>& args) {
  const pid_t pid = SpawnSilentSetup(setup, faults, args);
  if (pid < 0) return -1;
  if (AwaitReached(reached)) return pid;
  KillAndReap(pid);
  return -1;
}

int WaitForSetup(int pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Statement(const std::string& command, const std::vector<std::string>& params,
                      bool disabled) {
  std::string text = "command = " + command;
  if (disabled) text += "\ndisabled = true";
  for (const std::string& param : params) text += "\nparam = " + param;
  return text;
}

std::string GroupStatement(const std::string& command, const std::vector<std::string>& params,
                           const std::string& group) {
  std::string text = "command = " + command + "\ngroup = " + group;
  for (const std::string& param : params) text += "\nparam = " + param;
  return text;
}

std::string Write(const std::string& line) {
  return Statement("Write to Text File", {"C:\\out.txt", line, "FALSE"});
}

bool ReplaceFirst(std::string& text, std::string_view from, std::string_view to) {
  const std::size_t at = text.find(from);
  if (at == std::string::npos) {
    ADD_FAILURE() << "no \"" << from << "\" in:\n" << text;
    return false;
  }
  text.replace(at, from.size(), to);
  return true;
}

std::string ScriptWith(const std::vector<std::string>& statements) {
  std::string script =
      "[product]\n"
      "code = {1B2C3D4E-0000-4000-8000-000000000001}\n"
      "name = Startup Test\n"
      "revision = {1B2C3D4E-0000-4000-8000-000000000002}\n";
  for (const std::string& statement : statements) script += "\n[statement]\n" + statement + "\n";
  return script;
}

std::optional<std::uint32_t> SharedDllCount(const std::string& file) {
  platform::RegValue value;
  if (platform::MachineRegistry().QueryValue(
          platform::RegRoot::LocalMachine,
          "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\SharedDlls", file, value,
          platform::kKeyWow64_32Key) != platform::kErrorSuccess) {
    return std::nullopt;
  }
  return value.AsDword();
}

std::vector<std::string> SplitCrLf(const std::string& text, bool* lastEnded) {
  if (lastEnded != nullptr) *lastEnded = true;
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find("\r\n", start);
    if (end == std::string::npos) {
      if (lastEnded != nullptr) *lastEnded = false;
      end = text.size();
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

std::vector<std::string> ReadTraceLog(const fs::path& file) {
  const std::string bytes = ReadFile(file);
  std::string text;
  try {
    text = platform::Utf16LeToUtf8(bytes);
  } catch (const std::exception& e) {
    ADD_FAILURE() << "the trace log is no UTF-16LE: " << e.what();
    return {};
  }
  bool lastEnded = true;
  std::vector<std::string> lines = SplitCrLf(text, &lastEnded);
  if (!lastEnded) ADD_FAILURE() << "the trace log's last line has no CR LF";
  return lines;
}

bool AnyLineHas(const std::vector<std::string>& lines, const std::string& part) {
  return std::any_of(lines.begin(), lines.end(),
                     [&](const std::string& line) { return line.find(part) != std::string::npos; });
}

SetupScenario::SetupScenario(const fs::path& logRelative) : log_(dir_.Path() / logRelative) {
  fs::create_directories(log_.parent_path());
}

fs::path SetupScenario::Drive(const std::string& relative) const {
  return prefix_.Root() / "drive_c" / relative;
}

fs::path SetupScenario::DriveHost(const std::string& windows) const {
  std::string relative = windows.size() > 3 ? windows.substr(3) : std::string();
  std::replace(relative.begin(), relative.end(), '\\', '/');
  return Drive(relative);
}

std::pair<fs::path, std::vector<std::string>> SetupScenario::EntryCommand(
    const std::string& command) const {
  const std::size_t close = command.find('"', 1);
  EXPECT_TRUE(command.starts_with("\"C:\\") && close != std::string::npos) << command;
  if (!command.starts_with("\"C:\\") || close == std::string::npos) return {};
  std::vector<std::string> args;
  std::istringstream rest(command.substr(close + 1));
  for (std::string arg; rest >> arg;) args.push_back(arg);
  return {DriveHost(command.substr(1, close - 1)), args};
}

fs::path SetupScenario::BuildNext(const std::string& script, const SetupFiles& files) {
  const fs::path setup =
      BuildSetup(dir_.Path() / ("build" + std::to_string(++builds_)), script, files);
  EXPECT_FALSE(setup.empty());
  return setup;
}

bool SetupScenario::TraceHas(const std::string& part) const {
  return AnyLineHas(ReadTraceLog(log_), part);
}

RunResult SetupScenario::RunForResult(const fs::path& setup, const std::vector<std::string>& args,
                                      const std::string& faults) {
  fs::remove(Drive("result.txt"));
  return RunSilent(setup, args, faults);
}

std::string SetupScenario::Result() const { return ReadFile(Drive("result.txt")); }

RunResult SetupScenario::BuildAndRun(const std::vector<std::string>& statements,
                                     const std::string& extra, const std::vector<std::string>& args,
                                     bool unchecked) {
  return RunSilent(BuildNext(ScriptWith(statements) + extra, {.unchecked = unchecked}), args);
}

RunResult SetupScenario::RunSilent(const fs::path& setup, const std::vector<std::string>& args,
                                   const std::string& faults) const {
  std::vector<std::string> command = {"60", setup.string(), "/s", "/l=" + Log().string()};
  command.insert(command.end(), args.begin(), args.end());
  std::map<std::string, std::string> env;
  if (!faults.empty()) env["QOV_FAULTS"] = faults;
  return RunProgram("/usr/bin/timeout", command, env);
}

std::vector<std::string> SetupScenario::Output(const std::vector<std::string>& statements,
                                               bool unchecked) {
  fs::remove(Drive("out.txt"));
  const RunResult run = BuildAndRun(statements, "", {}, unchecked);
  EXPECT_EQ(run.exitCode, 0) << run.output;
  return SplitCrLf(platform::AnsiToUtf8(ReadFile(Drive("out.txt"))));
}

}  // namespace qov::testing
