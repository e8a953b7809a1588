#pragma once
// What the shell's "Pin to Taskbar" and "Pin to Start Menu" verbs leave behind: a link in the
// user's pinned folders, <Quick Launch>\User Pinned\TaskBar\ and ...\User Pinned\StartMenu\,
// named after the pinned file's base name + ".lnk". The Quick Launch folder is the user's
// AppData shell folder + "\Microsoft\Internet Explorer\Quick Launch", as the registry of the
// prefix gives it. Pinning a ".lnk" file copies it there; pinning any other file writes a new
// link to it. Unpinning deletes that link.

#include <string>
#include <string_view>

#include "platform/core/win_error.h"

namespace qov::platform {

enum class PinPlace { Taskbar, StartMenu };

// The Windows path of the place's pinned folder (no trailing "\"); empty when the user's AppData
// shell folder is not in the registry.
std::string UserPinnedFolder(PinPlace place);

// The Windows path of the link that pins `file` to the place ("" as UserPinnedFolder).
std::string PinnedLinkPath(PinPlace place, std::string_view file);

// kErrorFileNotFound when `file` is missing, kErrorPathNotFound when there is no pinned folder;
// the folder's missing levels are created. Pinning again replaces the link.
WinError PinToPlace(PinPlace place, std::string_view file);
// kErrorFileNotFound when the file is not pinned there.
WinError UnpinFromPlace(PinPlace place, std::string_view file);
bool IsPinnedTo(PinPlace place, std::string_view file);

}  // namespace qov::platform
