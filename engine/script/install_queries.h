#pragma once
// What the run set-up asks of the installed state of a product: the installer service's product
// state and package code, and the native engine's undo log. The installer service is a stand-in
// of its own; until it is installed here (SetInstalledProductQueries), no product counts as
// installed.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace qov::engine {

inline constexpr int kInstallStateUnknown = -1;
inline constexpr int kInstallStateDefault = 5;  // installed
inline constexpr int kInstallStateAdvertised = 1;

struct TInstalledProductQueries {
  // The product's state: kInstallStateDefault when installed.
  std::function<int(std::string_view productCode)> QueryProductState;
  // Whether the installed product's package code equals packageCode (case ignored).
  std::function<bool(std::string_view productCode, std::string_view packageCode)>
      PackageCodeMatches;
};

// Installs the queries (an empty member keeps "not installed"); returns the previous ones.
TInstalledProductQueries SetInstalledProductQueries(TInstalledProductQueries queries);

int QueryProductState(std::string_view productCode);
// The installer service's own answer, whatever the native engine installed.
int InstallerProductState(std::string_view productCode);
bool PackageCodeMatches(std::string_view productCode, std::string_view packageCode);

// Records an installer property to be written into the package before the installer phase: the
// name and the value with CR LF written as "$NEWLINE$".
void QueuePackageProperty(std::string_view name, std::string_view value);
extern std::vector<std::string> QueuedPackagePropertyNames;
extern std::vector<std::string> QueuedPackagePropertyValues;

// Whether the four undo-log files of a base path exist; with create and none of them there, all
// four are created empty and the result says whether that worked.
bool NativeLogExists(std::string_view base, bool create);
// Deletes the four undo-log files of a base path (missing ones are no error).
void DeleteNativeLogFiles(std::string_view base);

// The names of the four undo-log files of a base path, without their folder.
std::vector<std::string> NativeLogFileNames(std::string_view base);

}  // namespace qov::engine
