// gacutil /u NAME[,Version=...][,Culture=...][,PublicKeyToken=...][,processorArchitecture=...]:
// takes the assemblies of that name (every version, culture and key the name leaves open) out of
// the assembly cache of the emulated machine. An assembly that products still count on (their
// install references) stays, and is named with them. The words after /u are one name, joined by
// blanks, as a name with blanks arrives unquoted. Switches start with "/" or "-", case ignored.
// Exit codes: 0 no assembly of that name is left in the cache (also when there was none), 1 one
// stays, 2 a command line it does not understand.

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "platform/assembly/assembly_cache.h"
#include "platform/text/text.h"
#include "tools/help_switch.h"

namespace {

constexpr int kExitKept = 1;
constexpr int kExitBadArguments = 2;

constexpr const char* kUsage =
    "Usage: gacutil /u assemblyName\n"
    "Takes the assemblies of that name out of the assembly cache of the machine in $QOV_PREFIX;\n"
    "one that an installed product still counts on stays. Exit code 0 when none of that name is\n"
    "left, 1 when one stays, 2 for a command line it does not understand.\n";

bool IsUninstallSwitch(std::string_view arg) {
  return arg.size() == 2 && (arg[0] == '/' || arg[0] == '-') &&
         qov::platform::AsciiLower(arg[1]) == 'u';
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && qov::tools::IsHelpSwitch(argv[1])) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc < 3 || !IsUninstallSwitch(argv[1])) {
    std::fputs(kUsage, stderr);
    return kExitBadArguments;
  }
  std::string name = argv[2];
  for (int i = 3; i < argc; ++i) name += std::string(" ") + argv[i];

  std::vector<qov::platform::AssemblyIdentity> found;
  if (!qov::platform::FindCachedAssemblies(name, found)) {
    std::fprintf(stderr, "gacutil: not an assembly name: %s\n", name.c_str());
    return kExitBadArguments;
  }
  if (found.empty()) {
    std::printf("No assembly in the cache is named %s\n", name.c_str());
    return 0;
  }
  int kept = 0;
  for (const auto& identity : found) {
    const std::string displayName = qov::platform::AssemblyDisplayName(identity);
    // Only the install that nobody recorded is taken back; the products' references stay.
    const auto error = qov::platform::UninstallAssembly(displayName, "");
    if (!qov::platform::AssemblyInstalled(displayName)) {
      std::printf("Removed: %s\n", displayName.c_str());
      continue;
    }
    ++kept;
    if (error != qov::platform::kErrorSuccess) {
      std::printf("Not removed: %s (error %d)\n", displayName.c_str(), static_cast<int>(error));
      continue;
    }
    std::printf("Kept: %s, which these installs still count on:\n", displayName.c_str());
    for (const std::string& reference : qov::platform::AssemblyReferences(displayName)) {
      std::printf("  %s\n", reference.c_str());
    }
  }
  return kept == 0 ? 0 : kExitKept;
}
