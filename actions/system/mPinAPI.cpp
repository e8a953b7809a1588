#include "actions/system/mPinAPI.h"

#include <algorithm>
#include <array>
#include <filesystem>

#include "actions/system/uQOVSysInfo.h"
#include "engine/services/file_utils.h"
#include "engine/services/utility.h"
#include "platform/files/file_io.h"
#include "platform/files/path_mapper.h"
#include "platform/prefix/prefix.h"
#include "platform/profile/machine_layout.h"
#include "platform/profile/os_profile.h"
#include "platform/registry/registry.h"
#include "platform/shelllink/pinning.h"
#include "platform/shelllink/shell_link.h"
#include "platform/text/text.h"

namespace qov::actions {
namespace {

constexpr std::string_view kImmersiveShortcuts =
    "Microsoft\\Windows\\Immersive Application Shortcuts\\";
constexpr std::string_view kStartScreenFolderKey =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\FolderDescriptions\\"
    "{A3918781-E5F2-4890-B3D9-A7E54332328C}";
constexpr std::string_view kShellFoldersKey =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders\\";

// The shell's string-table texts of its pin verbs (identifiers 5386/5387 taskbar, 5381/5382
// Start menu), as the emulated machine's shell carries them.
constexpr std::string_view kPinToTaskbar = "Pin to Tas&kbar";
constexpr std::string_view kUnpinFromTaskbar = "Unpin from Tas&kbar";
constexpr std::string_view kPinToStartMenu = "Pin to Start Men&u";
constexpr std::string_view kUnpinFromStartMenu = "Unpin from Start Men&u";

TShellVerbSource& VerbSource() {
  static TShellVerbSource source;
  return source;
}

bool FileExists(std::string_view path) {
  std::filesystem::path host;
  std::error_code ec;
  return !path.empty() && platform::ToHostPath(path, host) == platform::kErrorSuccess &&
         std::filesystem::is_regular_file(host, ec);
}

// The machine's shell: the verbs of an existing file, pin or unpin by the pinned state.
std::vector<TShellVerb> MachineVerbs(const std::string& file) {
  if (!FileExists(file)) return {};
  std::vector<TShellVerb> verbs;
  verbs.push_back({"&Open", [] {}});
  const auto pinVerb = [&](platform::PinPlace place, std::string_view pinText,
                           std::string_view unpinText) {
    if (platform::IsPinnedTo(place, file)) {
      verbs.push_back({std::string(unpinText), [place, file] {
                         if (platform::UnpinFromPlace(place, file) != platform::kErrorSuccess) {
                           throw std::runtime_error("the shell could not unpin " + file);
                         }
                       }});
    } else {
      verbs.push_back({std::string(pinText), [place, file] {
                         if (platform::PinToPlace(place, file) != platform::kErrorSuccess) {
                           throw std::runtime_error("the shell could not pin " + file);
                         }
                       }});
    }
  };
  pinVerb(platform::PinPlace::Taskbar, kPinToTaskbar, kUnpinFromTaskbar);
  pinVerb(platform::PinPlace::StartMenu, kPinToStartMenu, kUnpinFromStartMenu);
  verbs.push_back({"Cu&t", [] {}});
  verbs.push_back({"&Copy", [] {}});
  verbs.push_back({"&Delete", [] {}});
  verbs.push_back({"P&roperties", [] {}});
  return verbs;
}

std::vector<TShellVerb> Verbs(const std::string& file) {
  return VerbSource() ? VerbSource()(file) : MachineVerbs(file);
}

std::string WithoutAmpersands(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c != '&') out += c;
  }
  return out;
}

std::string FileNameOf(std::string_view path) {
  const size_t slash = path.find_last_of("\\:");
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

struct TVersionGates {
  bool StartMenu;    // above 5.0
  bool Taskbar;      // from 6.1
  bool StartScreen;  // from 6.2
};

TVersionGates Gates() {
  const platform::OsProfile profile = platform::CurrentOsProfile(
      platform::MachineRegistry(), platform::Prefix::Current().UserName());
  const auto atLeast = [&](std::uint32_t major, std::uint32_t minor) {
    return profile.majorVersion > major ||
           (profile.majorVersion == major && profile.minorVersion >= minor);
  };
  return {atLeast(5, 1), atLeast(6, 1), atLeast(6, 2)};
}

void RenamePinnedLink(const std::string& folder, std::string_view from, std::string_view to) {
  platform::MoveFile(folder + engine::ExtractFileBaseName(from) + ".lnk",
                     folder + engine::ExtractFileBaseName(to) + ".lnk");
}

}  // namespace

std::string GetQuickLaunchFolder() {
  try {
    const auto appData = platform::MachineRegistry().QueryText(platform::RegRoot::CurrentUser,
                                                               kShellFoldersKey, "AppData");
    if (!appData) return {};
    return *appData + "\\Microsoft\\Internet Explorer\\Quick Launch\\";
  } catch (const std::exception&) {
    return {};
  }
}

std::vector<std::string> GetPinVerbTexts(bool pin, bool taskbar) {
  std::vector<std::string> texts;
  const platform::OsProfile profile = platform::CurrentOsProfile(
      platform::MachineRegistry(), platform::Prefix::Current().UserName());
  // Before Windows Vista there is no taskbar pinning.
  if (taskbar && profile.majorVersion < 6) return texts;
  texts.emplace_back(taskbar ? (pin ? kPinToTaskbar : kUnpinFromTaskbar)
                             : (pin ? kPinToStartMenu : kUnpinFromStartMenu));
  std::sort(texts.begin(), texts.end());
  texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
  return texts;
}

bool IsPinVerb(std::string_view verbName, bool pin, bool taskbar) {
  if (verbName.empty()) return false;
  const std::vector<std::string> texts = GetPinVerbTexts(pin, taskbar);
  for (const auto& text : texts) {
    if (platform::EqualsTextIgnoringCase(verbName, text)) return true;
  }
  const std::string bare = WithoutAmpersands(verbName);
  for (const auto& text : texts) {
    if (platform::EqualsTextIgnoringCase(bare, WithoutAmpersands(text))) return true;
  }
  return false;
}

std::string GetStartScreenShortcutFolder() {
  try {
    const std::string local = GetSpecialFolder(platform::kCsidlLocalAppData);
    const std::string folder = local + std::string(kImmersiveShortcuts);
    if (!local.empty() && engine::DirectoryExistsAnsi(folder)) return folder;
    const auto relative = platform::MachineRegistry().QueryText(
        platform::RegRoot::LocalMachine, kStartScreenFolderKey, "RelativePath",
        engine::RegistryViewFlag.load());
    if (!relative || relative->empty()) return {};
    return local + *relative + "\\";
  } catch (const std::exception&) {
    return {};
  }
}

void PinShortcut(std::string_view shortcutFile, std::string_view targetFile, bool taskbar,
                 bool startMenu, bool startScreen, bool pin, const TPinProgress& progress,
                 std::string& result) {
  result = "FILE";
  const bool targetExists = FileExists(targetFile);
  if (!FileExists(shortcutFile) && !targetExists) return;
  result.clear();
  try {
    const TVersionGates gates = Gates();
    bool taskbarDone = !taskbar || !gates.Taskbar;
    bool startMenuDone = !startMenu || !gates.StartMenu;
    const bool startScreenDone = !startScreen || !gates.StartScreen;

    if (!startScreenDone) {
      const std::string folder = GetStartScreenShortcutFolder();
      if (!folder.empty()) {
        const std::string sub = folder + engine::ExtractFileBaseName(shortcutFile) + "\\";
        const std::string copy = sub + FileNameOf(shortcutFile);
        if (pin) {
          platform::CreateDirectories(sub);
          platform::CopyFile(shortcutFile, copy, false);
        } else {
          platform::DeleteFile(copy);
          platform::RemoveDirectory(engine::RemoveTrailingBackslash(sub));
        }
      }
    }
    if (taskbarDone && startMenuDone) return;

    const std::string file(shortcutFile);
    std::vector<TShellVerb> verbs;
    try {
      verbs = Verbs(file);
    } catch (const std::exception&) {
      verbs.clear();
    }
    const int count = static_cast<int>(verbs.size());
    bool useTarget = count == 0 && !targetFile.empty() && targetExists;
    for (int i = 1; i <= count && !(taskbarDone && startMenuDone); ++i) {
      const std::string& name = verbs[static_cast<size_t>(i - 1)].Name;
      if (progress) progress(name, i, 0, count);
      if (!startMenuDone && !name.empty() && startMenu && IsPinVerb(name, pin, false)) {
        verbs[static_cast<size_t>(i - 1)].DoIt();
        startMenuDone = true;
      }
      if (!taskbarDone && !name.empty() && IsPinVerb(name, pin, true) && taskbar) {
        verbs[static_cast<size_t>(i - 1)].DoIt();
        taskbarDone = true;
      }
      if (i == count && !(taskbarDone && startMenuDone) && !targetFile.empty() && targetExists) {
        useTarget = true;
      }
    }

    if (useTarget) {
      const bool wantTaskbar = taskbar && !taskbarDone;
      const bool wantStartMenu = startMenu && !startMenuDone;
      const std::string quickLaunch = GetQuickLaunchFolder();
      const std::string taskbarFolder = quickLaunch + "User Pinned\\TaskBar\\";
      const std::string startMenuFolder = quickLaunch + "User Pinned\\StartMenu\\";
      if (!pin) {
        if (wantTaskbar) RenamePinnedLink(taskbarFolder, shortcutFile, targetFile);
        if (wantStartMenu) RenamePinnedLink(startMenuFolder, shortcutFile, targetFile);
      }
      PinShortcut(targetFile, "", wantTaskbar, wantStartMenu, false, pin, progress, result);
      if (pin) {
        // The links are named after the shortcut, as the user sees it, not after its target.
        if (wantTaskbar) RenamePinnedLink(taskbarFolder, targetFile, shortcutFile);
        if (wantStartMenu) RenamePinnedLink(startMenuFolder, targetFile, shortcutFile);
      }
    }
  } catch (const std::exception&) {
    result = "EXCEPT";
  }
}

void SetShortcutAppUserModelId(std::string_view shortcutFile, std::string_view appId) {
  if (!FileExists(shortcutFile)) return;
  platform::SetShortcutAppUserModelId(shortcutFile, appId);
}

void ExcludeShortcutFromNewInstall(std::string_view shortcutFile) {
  if (!FileExists(shortcutFile)) return;
  platform::ExcludeShortcutFromNewInstall(shortcutFile);
}

void SetShellVerbSource(TShellVerbSource source) { VerbSource() = std::move(source); }

}  // namespace qov::actions
