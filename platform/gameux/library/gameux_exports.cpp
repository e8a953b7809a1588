// The install library's two exports, in the C form callers bind by name. No exception leaves.
#include <cstdint>

#include "platform/gameux/game_explorer.h"

extern "C" __attribute__((visibility("default"))) std::int32_t GameExplorerInstallA(
    const char* gdfBinaryPath, const char* installFolder, std::int32_t scope) {
  try {
    return qov::platform::GameExplorerInstall(gdfBinaryPath ? gdfBinaryPath : "",
                                              installFolder ? installFolder : "", scope);
  } catch (...) {
    return qov::platform::kEFail;
  }
}

extern "C" __attribute__((visibility("default"))) std::int32_t GameExplorerUninstallA(
    const char* gdfBinaryPath) {
  try {
    return qov::platform::GameExplorerUninstall(gdfBinaryPath ? gdfBinaryPath : "");
  } catch (...) {
    return qov::platform::kEFail;
  }
}
