#pragma once
// Shell links (".lnk" shortcuts) as the binary file Windows keeps: the 76-byte header, a link
// info block with the target's local path (ANSI and UTF-16), the Unicode string data
// (description, working folder, arguments, icon location) and the extra data, where a property
// store holds the two AppUserModel properties of the taskbar (the ID, and "exclude from the
// new-install highlight"). Links written here open in Windows' own shell; links Windows wrote
// read back with the fields below (an ID list without a link info leaves the target empty).
//
// Reading never trusts a size field: every block is checked against the bytes that are there,
// and a damaged file gives ShellLinkError naming what is wrong and where.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/core/win_error.h"

namespace qov::platform {

// Show commands a link may carry (the values of ShowWindow).
inline constexpr std::uint32_t kSwShowNormal = 1;
inline constexpr std::uint32_t kSwShowMaximized = 3;
inline constexpr std::uint32_t kSwShowMinNoActive = 7;

// Hot-key modifier bits (the high byte of `hotKey`); the low byte is the virtual-key code.
inline constexpr std::uint16_t kHotKeyShift = 0x0100;
inline constexpr std::uint16_t kHotKeyControl = 0x0200;
inline constexpr std::uint16_t kHotKeyAlt = 0x0400;

struct ShellLink {
  std::string target;         // Windows path of the target ("C:\App\app.exe")
  std::string arguments;      // command-line arguments
  std::string workingFolder;  // Windows path
  std::string description;
  std::string iconLocation;  // Windows path of the icon file
  std::int32_t iconIndex = 0;
  std::uint32_t showCommand = kSwShowNormal;
  std::uint16_t hotKey = 0;
  std::string appUserModelId;          // System.AppUserModel.ID; empty: not stored
  bool excludeFromNewInstall = false;  // System.AppUserModel.ExcludeFromShowInNewInstall

  bool operator==(const ShellLink&) const = default;
};

class ShellLinkError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The bytes of a ".lnk" file for the link. Texts are UTF-8; the target's ANSI path is written in
// Windows-1252 (characters it cannot hold become "?", the UTF-16 copy keeps them).
std::string EncodeShellLink(const ShellLink& link);

// The link a ".lnk" file holds. Throws ShellLinkError for bytes that are not a shell link or
// whose blocks run past the end or contradict each other.
ShellLink DecodeShellLink(std::string_view bytes);

// Saves a link to a Windows path (the whole file replaced at once, never half written). The
// folder must exist (kErrorPathNotFound otherwise); QOV_FAULTS rules on the path apply.
WinError SaveShellLink(std::string_view windowsPath, const ShellLink& link);

// Loads a link from a Windows path: kErrorFileNotFound / kErrorPathNotFound when it is missing,
// kErrorBadFormat when the file is not a valid link (`error`, when given, says why).
WinError LoadShellLink(std::string_view windowsPath, ShellLink& link, std::string* error = nullptr);

// Set one AppUserModel property of an existing link, keeping every other field. Errors as
// LoadShellLink and SaveShellLink.
WinError SetShortcutAppUserModelId(std::string_view windowsPath, std::string_view appId);
WinError ExcludeShortcutFromNewInstall(std::string_view windowsPath);

}  // namespace qov::platform
