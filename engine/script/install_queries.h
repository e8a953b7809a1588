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

// A package property that holds a secret: the data of a registry or INI value whose name says it
// is one. Its value is masked in every log and never kept in the cache's property file. One that
// a removal needs (`neededForRemoval`: an item of an INI list, taken out by its text) goes into
// the package as any other; the others go to the installer on its command line only, never into
// the package, whose copy the installer keeps for the product's life.
void QueueSecretPackageProperty(std::string_view name, std::string_view value,
                                bool neededForRemoval);
bool IsSecretPackageProperty(std::string_view name);
// A run's package property list (name, value, name, value, ...) without the secret properties
// that the cache's property file must not keep, each name once with its last value.
std::vector<std::string> KeptPackageProperties(const std::vector<std::string>& list);
// The secret properties kept out of the package, as installer command-line assignments (each
// with a space before it); cleared with ClearSecretPackageProperties.
std::string SecretPackagePropertyAssignments();
void ClearSecretPackageProperties();

// Whether the four undo-log files of a base path exist; with create and none of them there, all
// four are created empty and the result says whether that worked.
bool NativeLogExists(std::string_view base, bool create);
// Deletes the four undo-log files of a base path (missing ones are no error).
void DeleteNativeLogFiles(std::string_view base);

// The names of the four undo-log files of a base path, without their folder.
std::vector<std::string> NativeLogFileNames(std::string_view base);

}  // namespace qov::engine
