#include "wizard/startup/command_line.h"

#include <initializer_list>

#include "platform/text/text.h"

namespace qov::wizard {
namespace {

bool IsSwitch(std::string_view param, std::string_view word) {
  if (param.empty() || (param[0] != '/' && param[0] != '-')) return false;
  return platform::AsciiEqualsIgnoringCase(param.substr(1), word);
}

// The text less its first `count` characters (not bytes: a letter outside ASCII is one character,
// as it is in the ANSI text the switch rules were made for).
std::string DropCharacters(std::string_view text, std::size_t count) {
  std::size_t pos = 0;
  for (std::size_t dropped = 0; dropped < count && pos < text.size(); ++dropped) {
    ++pos;
    while (pos < text.size() && (static_cast<unsigned char>(text[pos]) & 0xC0) == 0x80) ++pos;
  }
  return std::string(text.substr(pos));
}

// The first parameter whose lower-cased text holds one of the markers, less three characters.
std::string FindPathSwitch(const std::vector<std::string>& params,
                           std::initializer_list<std::string_view> markers) {
  for (const std::string& param : params) {
    const std::string lower = platform::LatinLower(param);
    for (std::string_view marker : markers) {
      if (lower.find(marker) != std::string::npos) return DropCharacters(lower, 3);
    }
  }
  return {};
}

constexpr std::string_view kPathSwitches[] = {"/g=", "/m=", "/l=", "-l=", "/p=", "-p="};

bool IsKnownSwitch(std::string_view param) {
  for (std::string_view word : {"s", "qn", "update", "updatesetup"}) {
    if (IsSwitch(param, word)) return true;
  }
  const std::string lower = platform::LatinLower(param);
  for (std::string_view marker : kPathSwitches) {
    if (lower.find(marker) != std::string::npos) return true;
  }
  return AsksForHelp({std::string(param)});
}

}  // namespace

TCommandLine ParseCommandLine(const std::vector<std::string>& params) {
  TCommandLine result;
  for (const std::string& param : params) {
    if (IsSwitch(param, "s") || IsSwitch(param, "qn")) result.SilentMode = true;
    if (IsSwitch(param, "update") || IsSwitch(param, "updatesetup")) result.Update = true;
  }
  result.GpoPackagePath = FindPathSwitch(params, {"/g="});
  result.SfxPackagePath = FindPathSwitch(params, {"/m="});
  result.LogFileName = FindPathSwitch(params, {"/l=", "-l="});
  result.SourceFolderSwitch = FindPathSwitch(params, {"/p=", "-p="});
  for (const std::string& param : params) {
    if (!param.empty() && (param[0] == '/' || param[0] == '-') && !IsKnownSwitch(param)) {
      result.UnknownSwitches.push_back(param);
    }
    if (param.empty() || param[0] == '/' || param[0] == '-') continue;
    const std::size_t equals = param.find('=');
    if (equals == std::string::npos) continue;
    result.CommandLineAssignments.push_back(platform::LatinUpper(param.substr(0, equals)));
    result.CommandLineAssignments.push_back(param.substr(equals + 1));
  }
  return result;
}

std::string UnknownSwitchWarning(std::string_view parameter) {
  return "unknown switch " + std::string(parameter) +
         " ignored: the switches are /s (or /qn) for a silent run, /l=LOG, /p=FOLDER, /g=PATH, "
         "/m=PATH, /update and NAME=VALUE; --help lists them";
}

bool AsksForHelp(const std::vector<std::string>& params) {
  for (const std::string& param : params) {
    if (IsSwitch(param, "?") || IsSwitch(param, "h") || IsSwitch(param, "help") ||
        platform::AsciiEqualsIgnoringCase(param, "--help")) {
      return true;
    }
  }
  return false;
}

std::string SetupProgramUsage(std::string_view programName) {
  return "usage: " + std::string(programName) +
         " [/s | /qn] [/l=LOG] [/p=FOLDER] [/g=PATH] [/m=PATH] [/update | /updatesetup]"
         " [NAME=VALUE]...\n"
         "Runs the setup: shows its pages and installs, or removes what it installed.\n"
         "  /s, /qn           silent: no page is shown, every page answers Next\n"
         "  /l=LOG            write the trace log (UTF-16LE) to LOG\n"
         "  /p=FOLDER         the folder holding the setup's sources, for a maintenance run\n"
         "  /g=PATH           the package the setup was deployed from (GPOPATH, SETUPPATH)\n"
         "  /m=PATH           the self-extracting package it came from (SFXPATH, SFXFILE)\n"
         "  /update, /updatesetup  no start-up windows\n"
         "  NAME=VALUE        sets the script variable NAME before the script runs\n"
         "  /?, -h, --help    print this and end; nothing is installed\n"
         "Switches start with / or -, case ignored. The exit code is the setup's; the shell sees\n"
         "its low 8 bits (314, a script refused at start, as 58), the trace log the whole.\n";
}

std::string StripProgramPath(std::string_view commandLine) {
  if (!commandLine.empty() && commandLine[0] == '"') {
    commandLine.remove_prefix(1);
    const std::size_t quote = commandLine.find('"');
    if (quote == std::string_view::npos) return {};
    commandLine.remove_prefix(quote + 1);
    if (!commandLine.empty()) commandLine.remove_prefix(1);
    return std::string(commandLine);
  }
  const std::size_t blank = commandLine.find(' ');
  if (blank == std::string_view::npos) return {};
  return std::string(commandLine.substr(blank + 1));
}

std::string JoinCommandLine(const std::vector<std::string>& args) {
  std::string line;
  for (const std::string& arg : args) {
    if (!line.empty()) line += ' ';
    if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) {
      line += arg;
      continue;
    }
    line += '"';
    std::size_t backslashes = 0;
    for (const char c : arg) {
      if (c == '\\') {
        ++backslashes;
        continue;
      }
      // Backslashes before a quote are doubled, and the quote itself escaped.
      line.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
      backslashes = 0;
      line += c;
    }
    line.append(backslashes * 2, '\\');  // so they do not escape the closing quote
    line += '"';
  }
  return line;
}

}  // namespace qov::wizard
