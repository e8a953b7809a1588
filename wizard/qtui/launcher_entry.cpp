#include "wizard/qtui/launcher_entry.h"

#include <QDBusMessage>
#include <QGuiApplication>
#include <algorithm>

namespace qov::wizard {

namespace {

constexpr const char* kInterface = "com.canonical.Unity.LauncherEntry";
constexpr const char* kObjectPath = "/com/canonical/unity/launcherentry/";

}  // namespace

TLauncherEntry LauncherEntryFor(engine::TTaskbarState state, double fraction) {
  TLauncherEntry entry;
  entry.Progress = std::clamp(fraction, 0.0, 1.0);
  switch (state) {
    case engine::TTaskbarState::Normal:
    case engine::TTaskbarState::Paused:
      entry.ProgressVisible = true;
      break;
    case engine::TTaskbarState::Error:
      entry.ProgressVisible = true;
      entry.Urgent = true;
      break;
    case engine::TTaskbarState::NoProgress:
    case engine::TTaskbarState::Indeterminate:
      break;
  }
  return entry;
}

QVariantMap LauncherEntryProperties(const TLauncherEntry& entry) {
  return {{"progress", entry.Progress},
          {"progress-visible", entry.ProgressVisible},
          {"urgent", entry.Urgent}};
}

TLauncherEntrySender::TLauncherEntrySender(QDBusConnection connection, QString appUri)
    : connection_(std::move(connection)), appUri_(std::move(appUri)) {}

bool TLauncherEntrySender::Update(engine::TTaskbarState state, std::int64_t completed,
                                  std::int64_t total) {
  if (total > 0) fraction_ = static_cast<double>(completed) / static_cast<double>(total);
  const TLauncherEntry entry = LauncherEntryFor(state, fraction_);
  if (sent_ == entry || !connection_.isConnected()) return false;
  QDBusMessage signal = QDBusMessage::createSignal(
      kObjectPath + QString::number(qHash(appUri_)), kInterface, "Update");
  signal << appUri_ << LauncherEntryProperties(entry);
  if (!connection_.send(signal)) return false;
  sent_ = entry;
  return true;
}

QString ProgramLauncherUri() {
  QString desktop = QGuiApplication::desktopFileName();
  if (desktop.isEmpty()) desktop = QCoreApplication::applicationName();
  if (!desktop.endsWith(".desktop")) desktop += ".desktop";
  return "application://" + desktop;
}

}  // namespace qov::wizard
