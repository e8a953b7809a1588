#pragma once
// Packages for the installer service's tests: a product with a file group, a registry value, a
// shortcut, an INI entry, an environment value and a folder, written with the package writer of
// the stand-in and its cabinet beside it.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/msi/msi_database.h"

namespace qov::platform::msi::testpkg {

inline constexpr const char* kProductCode = "{11111111-2222-3333-4444-555555555555}";
inline constexpr const char* kPackageCode = "{AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE}";

// Writes C:\Source\product.msi and C:\Source\product.zip (host paths under the prefix) with the
// files given (File key -> content, all in INSTALLDIR); returns the package's Windows path.
// `moreRows` adds or replaces rows before the package is closed.
std::string WriteProduct(const std::map<std::string, std::string>& files,
                         const std::vector<std::pair<std::string, std::string>>& properties = {},
                         const std::function<void(MsiDatabase&)>& moreRows = {});

// A patch of the product: replaces the content of the files given; returns its Windows path.
std::string WritePatch(const std::map<std::string, std::string>& files);

// The host path of a Windows path.
std::filesystem::path Host(const std::string& windowsPath);

// Records the messages the service sends; answers IDCANCEL from the n-th action-data message on
// (0: never) and runs `onActionData` (when set) at each one.
struct Recorder {
  std::vector<std::pair<std::uint32_t, std::string>> messages;
  int cancelAtActionData = 0;
  int actionData = 0;
  void (*onActionData)(int count) = nullptr;
  int errorAnswer = 1;  // IDOK, as a silent handler answers

  void Install();  // MsiSetExternalUI with every message kind
  static void Uninstall();
  std::vector<std::string> Of(std::uint32_t kind) const;
};

}  // namespace qov::platform::msi::testpkg
