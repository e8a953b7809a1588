#pragma once
// Pinning a shortcut to the taskbar, the Start menu and the Windows 8 Start screen, and stamping
// shortcut files with the AppUserModel properties, for the native engine's pin pass and its twin
// on the installer road. Pinning is done as a user does it: the shell's context-menu verbs of the
// file are walked and the one whose text is the shell's pin (or unpin) text is invoked. The Start
// screen is served without the shell, by a copy in its shortcut folder.
//
// The shell of the emulated machine offers, for an existing file, its usual verbs with the
// English texts of the shell's string table; its pin verbs record the pin as a link in the user's
// pinned folders (platform/shelllink/pinning.h).

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qov::actions {

// Progress(Text, Position, Min, Max): called once per examined verb.
using TPinProgress = std::function<void(const std::string& text, int position, int min, int max)>;

// Result: "FILE" when neither file exists (nothing done), "EXCEPT" when an error escaped the
// work, otherwise empty. TargetFile may be empty.
void PinShortcut(std::string_view shortcutFile, std::string_view targetFile, bool taskbar,
                 bool startMenu, bool startScreen, bool pin, const TPinProgress& progress,
                 std::string& result);

// The Start screen's shortcut folder with a trailing "\", or empty.
std::string GetStartScreenShortcutFolder();

// Write the AppUserModel ID, or the "exclude from new install" flag, into an existing shortcut;
// failures leave the shortcut as it was and are not reported.
void SetShortcutAppUserModelId(std::string_view shortcutFile, std::string_view appId);
void ExcludeShortcutFromNewInstall(std::string_view shortcutFile);

// Whether a verb's display text is the pin (or unpin) text of the taskbar (or the Start menu):
// case ignored, and "&" accelerators ignored on both sides.
bool IsPinVerb(std::string_view verbName, bool pin, bool taskbar);
// The known verb texts, sorted, without duplicates.
std::vector<std::string> GetPinVerbTexts(bool pin, bool taskbar);

// The Quick Launch folder with a trailing "\", or empty.
std::string GetQuickLaunchFolder();

// One verb of a file as the shell lists it.
struct TShellVerb {
  std::string Name;
  std::function<void()> DoIt;
};
// The shell's verbs of a file (none when the file does not exist). Tests replace the shell.
using TShellVerbSource = std::function<std::vector<TShellVerb>(const std::string& file)>;
void SetShellVerbSource(TShellVerbSource source);  // an empty source restores the machine's

}  // namespace qov::actions
