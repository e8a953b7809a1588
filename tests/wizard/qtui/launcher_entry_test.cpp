// The taskbar progress as the launcher-entry interface carries it: what a dock shows for each
// state, and the Update signal as a listener on a private session bus receives it.

#include "wizard/qtui/launcher_entry.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QThread>

#include "tests/wizard/forms/form_fixture.h"

namespace qov::wizard {
namespace {

using engine::TTaskbarState;

TEST(LauncherEntry, EachTaskbarStateAsTheDockShowsIt) {
  const struct {
    TTaskbarState state;
    double fraction;
    TLauncherEntry shown;
  } cases[] = {
      {TTaskbarState::NoProgress, 0.5, {0.5, false, false}},
      {TTaskbarState::Indeterminate, 0.5, {0.5, false, false}},  // no measure to show
      {TTaskbarState::Normal, 0.25, {0.25, true, false}},
      {TTaskbarState::Paused, 0.25, {0.25, true, false}},
      {TTaskbarState::Error, 0.25, {0.25, true, true}},
      {TTaskbarState::Normal, 1.5, {1.0, true, false}},  // never past full
      {TTaskbarState::Normal, -1.0, {0.0, true, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.state));
    EXPECT_EQ(LauncherEntryFor(c.state, c.fraction), c.shown);
  }
  const QVariantMap properties = LauncherEntryProperties({0.75, true, true});
  EXPECT_EQ(properties.value("progress").toDouble(), 0.75);
  EXPECT_TRUE(properties.value("progress-visible").toBool());
  EXPECT_TRUE(properties.value("urgent").toBool());
}

// A session bus of the test's own, with a monitor printing the launcher-entry signals.
class PrivateBus {
 public:
  PrivateBus() {
    daemon_.start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
    if (!daemon_.waitForStarted(5000) || !daemon_.waitForReadyRead(5000)) return;
    address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    monitor_.start("dbus-monitor",
                   {"--address", address_,
                    "type='signal',interface='com.canonical.Unity.LauncherEntry'"});
    if (!monitor_.waitForStarted(5000)) address_.clear();
  }
  ~PrivateBus() {
    monitor_.kill();
    monitor_.waitForFinished(5000);
    daemon_.kill();
    daemon_.waitForFinished(5000);
  }
  const QString& Address() const { return address_; }
  QString Seen() {
    monitor_.waitForReadyRead(100);
    seen_ += QString::fromUtf8(monitor_.readAllStandardOutput());
    return seen_;
  }

 private:
  QProcess daemon_, monitor_;
  QString address_, seen_;
};

TEST(LauncherEntry, UpdateReachesAListenerOnTheSessionBus) {
  testing::TestApplication();
  PrivateBus bus;
  if (bus.Address().isEmpty()) GTEST_SKIP() << "no dbus-daemon or dbus-monitor to run";
  QDBusConnection connection = QDBusConnection::connectToBus(bus.Address(), "qov-launcher-test");
  ASSERT_TRUE(connection.isConnected());
  // The monitor listens once it has registered; until then a signal is lost, so each try
  // sends anew.
  // progress, progress-visible, urgent: the error shows the bar and asks for attention.
  const auto errorShown = [](const QString& seen) {
    const qsizetype error = seen.lastIndexOf("double 0.25");
    return error >= 0 && seen.mid(error).count("boolean true") == 2;
  };
  QString seen;
  const QDeadlineTimer deadline(10000);
  while (!deadline.hasExpired() && !errorShown(seen)) {
    TLauncherEntrySender sender(connection, "application://qov-test.desktop");
    EXPECT_TRUE(sender.Update(TTaskbarState::Normal, 1, 4));
    // An error changes only the state: the fraction stays a quarter.
    EXPECT_TRUE(sender.Update(TTaskbarState::Error, 0, 0));
    EXPECT_FALSE(sender.Update(TTaskbarState::Error, 0, 0));  // nothing new to show
    QCoreApplication::processEvents();
    seen = bus.Seen();
  }
  QDBusConnection::disconnectFromBus("qov-launcher-test");
  EXPECT_TRUE(seen.contains("member=Update")) << seen.toStdString();
  EXPECT_TRUE(seen.contains("string \"application://qov-test.desktop\"")) << seen.toStdString();
  EXPECT_TRUE(seen.contains("double 0.25")) << seen.toStdString();
  EXPECT_TRUE(errorShown(seen)) << seen.toStdString();
}

}  // namespace
}  // namespace qov::wizard
