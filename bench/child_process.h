#pragma once
// Whole programs run as children, the way a user runs and times them.

#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace qov::bench {

// Runs argv[0] (looked up in PATH when it has no slash) with its arguments and waits for it; with
// a prefix, QOV_PREFIX names it and Qt draws offscreen. "" when it ended with 0, else what went
// wrong.
inline std::string RunChild(std::vector<std::string> argv,
                            const std::filesystem::path& prefix = {}) {
  std::vector<std::string> environment;
  if (!prefix.empty()) {
    environment = {"QOV_PREFIX=" + prefix.string(), "QT_QPA_PLATFORM=offscreen"};
  }
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    if (prefix.empty() ||
        (!text.starts_with("QOV_PREFIX=") && !text.starts_with("QT_QPA_PLATFORM="))) {
      environment.push_back(text);
    }
  }
  std::vector<char*> envp;
  for (std::string& text : environment) envp.push_back(text.data());
  envp.push_back(nullptr);
  std::vector<char*> args;
  for (std::string& arg : argv) args.push_back(arg.data());
  args.push_back(nullptr);
  pid_t child = 0;
  if (posix_spawnp(&child, args[0], nullptr, nullptr, args.data(), envp.data()) != 0) {
    return "cannot start " + argv[0];
  }
  int status = 0;
  waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return argv[0] + " ended with status " + std::to_string(status);
  }
  return "";
}

}  // namespace qov::bench
