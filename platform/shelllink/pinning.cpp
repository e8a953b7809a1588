#include "platform/shelllink/pinning.h"

#include <filesystem>

#include "platform/files/file_io.h"
#include "platform/files/path_mapper.h"
#include "platform/prefix/prefix.h"
#include "platform/profile/machine_layout.h"
#include "platform/profile/os_profile.h"
#include "platform/shelllink/shell_link.h"
#include "platform/text/text.h"

namespace qov::platform {
namespace {

// "C:\App\Tool.lnk" -> "Tool": the name after the last "\" or "/", without its last extension.
std::string BaseName(std::string_view path) {
  const auto slash = path.find_last_of("\\/");
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (const auto dot = name.rfind('.'); dot != std::string_view::npos && dot > 0) {
    name = name.substr(0, dot);
  }
  return std::string(name);
}

bool IsLinkFile(std::string_view path) {
  return path.size() >= 4 && AsciiEqualsIgnoringCase(path.substr(path.size() - 4), ".lnk");
}

}  // namespace

std::string UserPinnedFolder(PinPlace place) {
  Registry& registry = MachineRegistry();
  const OsProfile profile = CurrentOsProfile(registry, Prefix::Current().UserName());
  const auto appData = ShellFolderPath(registry, kCsidlAppData, profile.RunsUnderWow64());
  if (!appData || appData->empty()) return {};
  return *appData + "\\Microsoft\\Internet Explorer\\Quick Launch\\User Pinned\\" +
         (place == PinPlace::Taskbar ? "TaskBar" : "StartMenu");
}

std::string PinnedLinkPath(PinPlace place, std::string_view file) {
  const std::string folder = UserPinnedFolder(place);
  if (folder.empty()) return {};
  return folder + "\\" + BaseName(file) + ".lnk";
}

WinError PinToPlace(PinPlace place, std::string_view file) {
  std::filesystem::path host;
  if (const WinError e = ToHostPath(file, host); e != kErrorSuccess) return e;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(host, ec)) return kErrorFileNotFound;
  const std::string link = PinnedLinkPath(place, file);
  if (link.empty()) return kErrorPathNotFound;
  if (const WinError e = CreateDirectories(UserPinnedFolder(place)); e != kErrorSuccess) return e;
  if (IsLinkFile(file)) return CopyFile(file, link, false);
  ShellLink pinned;
  std::string normalized;
  if (const WinError e = NormalizeWindowsPath(file, normalized); e != kErrorSuccess) return e;
  pinned.target = normalized;
  return SaveShellLink(link, pinned);
}

WinError UnpinFromPlace(PinPlace place, std::string_view file) {
  const std::string link = PinnedLinkPath(place, file);
  if (link.empty()) return kErrorFileNotFound;
  return DeleteFile(link);
}

bool IsPinnedTo(PinPlace place, std::string_view file) {
  const std::string link = PinnedLinkPath(place, file);
  std::filesystem::path host;
  if (link.empty() || ToHostPath(link, host) != kErrorSuccess) return false;
  std::error_code ec;
  return std::filesystem::is_regular_file(host, ec);
}

}  // namespace qov::platform
