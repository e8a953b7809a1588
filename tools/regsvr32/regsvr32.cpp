// regsvr32 [/u] [/s] LIBRARY: calls the library's DllRegisterServer, or DllUnregisterServer with
// /u. Switches start with "/" or "-", case ignored; /s keeps every message back. Exit codes as the
// system's tool gives them: 0 success, 1 bad command line, 3 the library does not load, 4 it lacks
// the entry point, 5 the entry point failed.

#include <cstdio>
#include <exception>
#include <string>
#include <string_view>

#include "platform/com/activation.h"
#include "platform/com/com_abi.h"
#include "platform/com/com_error.h"
#include "platform/text/text.h"
#include "tools/help_switch.h"

namespace {

using qov::platform::ComError;
using qov::platform::ComLibrary;

constexpr int kExitBadArguments = 1;
constexpr int kExitLoadFailed = 3;
constexpr int kExitNoEntryPoint = 4;
constexpr int kExitCallFailed = 5;

constexpr const char* kUsage = "Usage: regsvr32 [/u] [/s] dllname\n";

struct Options {
  bool unregister = false;
  bool silent = false;
  std::string library;
};

// False after naming the faulty argument on stderr.
bool ParseArguments(int argc, char** argv, Options& options) {
  // Switches may come before or after the library name.
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    // Only two-character arguments are switches; a longer argument that starts with "/" is taken
    // as the library name, while a longer one that starts with "-" is refused below.
    if (arg.size() == 2 && (arg[0] == '/' || arg[0] == '-')) {
      char letter = qov::platform::AsciiLower(arg[1]);
      if (letter == 'u') {
        options.unregister = true;
        continue;
      }
      if (letter == 's') {
        options.silent = true;
        continue;
      }
      std::fprintf(stderr, "regsvr32: unknown switch %s\n", argv[i]);
      return false;
    }
    if (arg.size() > 1 && arg[0] == '-') {
      std::fprintf(stderr, "regsvr32: unknown switch %s\n", argv[i]);
      return false;
    }
    // A second name is an error rather than replacing the first.
    if (!options.library.empty()) {
      std::fprintf(stderr, "regsvr32: a second library %s (one is registered at a time)\n",
                   argv[i]);
      return false;
    }
    options.library = arg;
  }
  if (options.library.empty())
    std::fputs("regsvr32: no library given (see regsvr32 --help)\n", stderr);
  return !options.library.empty();
}

// The cast to unsigned prints a negative code as eight hex digits: -1 gives "0xffffffff". With
// "0x" and the terminator, that is 11 characters, which fits in 16.
std::string HexCode(std::int32_t hr) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "0x%08x", static_cast<unsigned>(hr));
  return buffer;
}

}  // namespace

int main(int argc, char** argv) {
  // Help is given only when the help switch is the sole argument; anywhere else it is parsed as a
  // switch.
  if (argc == 2 && qov::tools::IsHelpSwitch(argv[1])) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  Options options;
  if (!ParseArguments(argc, argv, options)) return kExitBadArguments;
  // With /s, success and error messages alike are dropped; only the exit code tells the outcome.
  auto report = [&](FILE* stream, const std::string& message) {
    if (!options.silent) std::fprintf(stream, "%s\n", message.c_str());
  };
  const char* entryPoint = options.unregister ? QOV_COM_EXPORT_UNREGISTER : QOV_COM_EXPORT_REGISTER;
  const std::string& name = options.library;

  // Load returns a reference. A pointer keeps it usable after the try block. A ComError
  // contributes its Detail to the message, and any other std::exception contributes its what();
  // both exit with 3.
  const ComLibrary* library = nullptr;
  try {
    library = &ComLibrary::Load(qov::platform::ComLibraryHostPath(name));
  } catch (const ComError& e) {
    report(stderr, "The module \"" + name + "\" failed to load.\n\n" + e.Detail());
    return kExitLoadFailed;
  } catch (const std::exception& e) {
    report(stderr, "The module \"" + name + "\" failed to load.\n\n" + e.what());
    return kExitLoadFailed;
  }
  // The export is looked up before the call, so a missing entry point exits with 4 and not 5.
  if (!library->Symbol(entryPoint)) {
    report(stderr, "The module \"" + name + "\" was loaded but the entry-point " + entryPoint +
                       " was not found.");
    return kExitNoEntryPoint;
  }
  // Only a ComError from the call is caught here; it exits with 5, and its code and description
  // are shown.
  try {
    if (options.unregister) {
      library->Unregister();
    } else {
      library->Register();
    }
  } catch (const ComError& e) {
    report(stderr, "The module \"" + name + "\" was loaded but the call to " + entryPoint +
                       " failed with error code " + HexCode(e.HResultCode()) + ".\n\n" +
                       e.Description());
    return kExitCallFailed;
  }
  // Success goes to stdout, failures to stderr.
  report(stdout, std::string(entryPoint) + " in " + name + " succeeded.");
  return 0;
}
