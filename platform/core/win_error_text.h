#pragma once
// The system's message text for a Win32 error number, as FormatMessage gives it (English).

#include <string>

#include "platform/core/win_error.h"

namespace qov::platform {

// "Access is denied." for kErrorAccessDenied; an unknown number gives "Error <n>.".
std::string SystemErrorMessage(WinError error);

}  // namespace qov::platform
