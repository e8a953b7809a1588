#pragma once
// The taskbar button's progress on a Linux desktop: the launcher-entry D-Bus interface
// (com.canonical.Unity.LauncherEntry), which KDE Plasma's task manager, Ubuntu's dock and other
// docks read, takes a progress fraction, whether it is shown and an urgent flag. The setup
// sends the page's progress and its error state through it; where no session bus answers,
// nothing is sent and nothing changes.

#include <QDBusConnection>
#include <QString>
#include <QVariantMap>
#include <cstdint>
#include <optional>

#include "engine/ui/ui_port.h"

namespace qov::wizard {

// What the dock shows for a taskbar state: the progress bar (with the fraction done) in the
// normal, paused and error states, none without progress or while busy with no measure; the
// error state also asks for attention (urgent).
struct TLauncherEntry {
  double Progress = 0;
  bool ProgressVisible = false;
  bool Urgent = false;
  bool operator==(const TLauncherEntry&) const = default;
};
TLauncherEntry LauncherEntryFor(engine::TTaskbarState state, double fraction);

// The properties of the interface's Update signal.
QVariantMap LauncherEntryProperties(const TLauncherEntry& entry);

// Sends the Update signal for the program's desktop entry whenever what the dock shows changes.
class TLauncherEntrySender {
 public:
  // The connection to send on (the session bus in the program); appUri names the program's
  // desktop entry ("application://qovstub.desktop").
  TLauncherEntrySender(QDBusConnection connection, QString appUri);
  // A state with its numbers; a total of 0 or below keeps the fraction last given (a pause or
  // an error changes only the state). Whether a signal went out.
  bool Update(engine::TTaskbarState state, std::int64_t completed, std::int64_t total);

 private:
  QDBusConnection connection_;
  QString appUri_;
  double fraction_ = 0;
  std::optional<TLauncherEntry> sent_;
};

// The desktop entry URI of this program: its desktop file name, else its application name
// followed by ".desktop".
QString ProgramLauncherUri();

}  // namespace qov::wizard
