// The .NET tool commands: "Generate Native Images", "Run .NET Installer Class" and
// "Register Assembly". They run at once on either installation road: each starts the Framework
// tool of the newest version, hidden, and waits for it; a tool that is missing or fails makes
// the next older version run. The script is not told, but the trace log names every tool that
// failed and how, so a setup whose assembly was never registered does not fail silently.

#include "commands/commands_dotnet.h"

#include <array>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "actions/launch/uRunApp.h"
#include "actions/system/uQOVSysInfo.h"
#include "commands/builtin_commands.h"
#include "engine/script/command_spec.h"
#include "engine/script/runtime_paths.h"
#include "engine/script/runtime_services.h"
#include "engine/script/system_helpers.h"
#include "engine/services/file_utils.h"
#include "engine/tracelog/tracelog.h"
#include "platform/process/command_line.h"
#include "platform/profile/machine_layout.h"

namespace qov::engine {
namespace {

constexpr std::string_view kFrameworkFolder = "Microsoft.NET\\Framework\\";
// Newest first.
constexpr std::array<std::string_view, 3> kFrameworkVersions = {"v4.0.30319", "v2.0.50727",
                                                                "v1.1.4322"};
constexpr std::string_view kVersion11 = "v1.1.4322";

template <class Arguments>
std::vector<TDotNetToolCall> CallsOf(std::string_view tool, Arguments&& arguments) {
  std::vector<TDotNetToolCall> calls;
  for (const std::string_view version : kFrameworkVersions) {
    calls.push_back(
        {std::string(kFrameworkFolder) + std::string(version) + "\\" + std::string(tool),
         arguments(version)});
  }
  return calls;
}

// The value after `key` up to the end of the text, or only up to the next "," when asked;
// nothing when the key is not there.
std::optional<std::string> ValueAfter(std::string_view text, std::string_view key, bool toComma) {
  const std::size_t at = text.find(key);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view value = text.substr(at + key.size());
  if (toComma) value = value.substr(0, value.find(','));
  return std::string(value);
}

// A part of a display name that becomes a folder or file name of the cache.
bool IsPlainPart(std::string_view part) {
  return !part.empty() && part != "." && part != ".." &&
         part.find_first_of("/\\:") == std::string_view::npos;
}

// A flag after a "|": the default when there is none (or it is empty).
bool FlagOr(const std::string& text, bool fallback) {
  return text.empty() ? fallback : IsTrueText(NormalizePath(text));
}

// Runs the calls in order until one ends with 0. The working folder is the assembly's folder.
void RunDotNetTools(std::string_view command, const std::vector<TDotNetToolCall>& calls,
                    const std::string& assembly) {
  const std::string windows = actions::GetSpecialFolder(platform::kCsidlWindows);
  const std::string folder = ExtractFilePath(assembly);
  for (const TDotNetToolCall& call : calls) {
    const std::string tool = windows + call.Tool;
    // Each one quoted as an argument (not as a program name, which is never escaped).
    std::string parameters;
    for (const std::string& argument : call.Arguments) {
      if (!parameters.empty()) parameters += ' ';
      parameters += platform::QuoteArgument(argument);
    }
    const std::int32_t result = actions::ShellExecuteAndWait(tool, parameters, folder, false, true);
    if (result == 0) return;
    WriteTraceDetail(3, "\"" + std::string(command) + "\": " + tool +
                            (result == actions::kLaunchShellFailed
                                 ? std::string(" could not be started")
                                 : " ended with exit code " + std::to_string(result)));
  }
}

void DoGenerateNativeImages(TCommandContext& context) {
  std::string path, flag;
  SplitAtSeparator(context.Param(1), path, flag, "|");
  const std::string assembly = NormalizePath(path);
  RunDotNetTools(context.Command(), NativeImageCalls(assembly, FlagOr(flag, true)), assembly);
}

void DoRunInstallerClass(TCommandContext& context) {
  const std::string assembly = context.ExpandedPath(1);
  RunDotNetTools(context.Command(),
                 InstallerClassCalls(assembly, IsTrueText(context.ExpandedPath(2))), assembly);
}

void DoRegisterAssembly(TCommandContext& context) {
  std::string path, flags, registerFlag, codeBaseFlag;
  SplitAtSeparator(context.Param(1), path, flags, "|");
  SplitAtSeparator(flags, registerFlag, codeBaseFlag, "|");
  std::string assembly = NormalizePath(path);
  // A display name is looked for in the assembly cache; found nowhere, the tool gets it as it is.
  if (ExtractFilePath(assembly).empty()) {
    const std::string windows = actions::GetSpecialFolder(platform::kCsidlWindows);
    for (const std::string& candidate : AssemblyCacheCandidates(assembly)) {
      if (WideFileExists(windows + candidate)) {
        assembly = windows + candidate;
        break;
      }
    }
  }
  RunDotNetTools(
      context.Command(),
      RegisterAssemblyCalls(assembly, FlagOr(registerFlag, true), FlagOr(codeBaseFlag, false)),
      assembly);
}

const TCommandSpec kDotNetCommands[] = {
    {.Name = "Generate Native Images",
     .Params = {{"assembly|install"}},
     .Run = DoGenerateNativeImages,
     .Traits = kCommandFsRedirectionOff},
    {.Name = "Run .NET Installer Class",
     .Params = {{"assembly", kParamPath}, {"install", kParamFlag, kParamExpanded}},
     .Run = DoRunInstallerClass,
     .Traits = kCommandFsRedirectionOff},
    {.Name = "Register Assembly",
     .Params = {{"assembly or display name|register|code base"}},
     .Run = DoRegisterAssembly,
     .Traits = kCommandFsRedirectionOff},
};

}  // namespace

std::vector<TDotNetToolCall> NativeImageCalls(std::string_view assembly, bool install) {
  return CallsOf("ngen.exe", [&](std::string_view version) {
    std::vector<std::string> arguments;
    if (version != kVersion11) {
      arguments.emplace_back(install ? "install" : "uninstall");
    } else if (!install) {
      arguments.emplace_back("/delete");
    }
    arguments.emplace_back(assembly);
    return arguments;
  });
}

std::vector<TDotNetToolCall> InstallerClassCalls(std::string_view assembly, bool install) {
  return CallsOf("installutil.exe", [&](std::string_view) {
    std::vector<std::string> arguments;
    if (!install) arguments.emplace_back("/u");
    arguments.emplace_back(assembly);
    return arguments;
  });
}

std::vector<TDotNetToolCall> RegisterAssemblyCalls(std::string_view assembly, bool registering,
                                                   bool codeBase) {
  return CallsOf("regasm.exe", [&](std::string_view) {
    std::vector<std::string> arguments = {"/tlb"};
    if (!registering) arguments.emplace_back("/unregister");
    if (codeBase) arguments.emplace_back("/codebase");
    arguments.emplace_back(assembly);
    arguments.emplace_back("/silent");
    return arguments;
  });
}

std::vector<std::string> AssemblyCacheCandidates(std::string_view displayName) {
  if (!ExtractFilePath(displayName).empty()) return {};
  const std::string name(displayName.substr(0, displayName.find(',')));
  const std::optional<std::string> version = ValueAfter(displayName, "Version=", true);
  const std::optional<std::string> token = ValueAfter(displayName, "PublicKeyToken=", false);
  if (!version || !token || !IsPlainPart(name) || !IsPlainPart(*version) || !IsPlainPart(*token))
    return {};
  const std::string relative = name + "\\" + *version + "__" + *token + "\\" + name + ".dll";
  std::vector<std::string> candidates;
  for (const char* cache : {"GAC_MSIL", "GAC_32", "GAC_64", "GAC"}) {
    candidates.push_back("assembly\\" + std::string(cache) + "\\" + relative);
  }
  return candidates;
}

std::span<const TCommandSpec> DotNetCommands() { return kDotNetCommands; }

}  // namespace qov::engine
