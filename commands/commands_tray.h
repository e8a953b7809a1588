#pragma once
// The decisions of "System Tray", "MessageBox" and "MessageBalloon", as plain functions.

#include <cstdint>
#include <string_view>

namespace qov::engine {

// The style of a "MessageBox": the icon number (0 information, 1 question, 2 warning, 3 error)
// plus the button number (0 Abort-Retry-Ignore, 1 OK, 2 OK-Cancel, 3 Retry-Cancel, 4 Yes-No,
// 5 Yes-No-Cancel). An icon number outside 0 to 3 gives no icon, another button number adds
// nothing (OK).
std::uint32_t MessageBoxStyle(int icon, int buttons);

// The word a closed box stores: "OK", "CANCEL", "ABORT", "RETRY", "IGNORE", "YES", "NO". A box
// that could not be shown at all (0, or a number no button gives) stores "CANCEL", as a box
// nobody answered.
std::string_view MessageBoxResultWord(int result);

// How long a "MessageBalloon" stays, in seconds: the decimal number bounded to 10..30; a text
// that is no number counts as 10.
int BalloonSeconds(std::string_view text);

// The balloon's icon for the icon number (0 information, 1 warning, 2 error): the tray icon's
// balloon flags (1, 2, 3) and the self-drawn balloon's info flags (1, 3, 0). Another number
// gives no icon (0 and 2, niifNone).
struct TBalloonIcon {
  std::uint32_t BalloonFlags = 0;
  int InfoFlags = 2;
};
TBalloonIcon BalloonIconOf(int icon);

// Whether the shell shows balloon tips itself: Windows 2000 and later, or Windows Me.
bool IsWindowsMeOr2000OrLater(std::uint32_t majorVersion, std::uint32_t minorVersion);

}  // namespace qov::engine
