#include "desktop/platform/screen_saver_inhibitor.h"

#include <gtest/gtest.h>

#include <QDBusMessage>
#include <QDBusVirtualObject>

#include "tests/support/main_loop.h"
#include "tests/support/scoped_app_logging.h"
#include "tests/support/private_session_bus.h"

namespace quorvane::desktop {
namespace {

using testing::await;
using testing::PrivateSessionBus;

// The freedesktop screen saver as far as inhibiting goes: answers Inhibit with a fresh cookie (or an
// error when told to refuse) and notes every call.
class FakeScreenSaver final : public QDBusVirtualObject {
 public:
  // One line of text per answered Inhibit or UnInhibit, in order of arrival; tests compare the
  // whole list, so an extra call fails them as surely as a missing one.
  QStringList calls;
  bool refuseInhibit = false;

  QString introspect(const QString&) const override { return {}; }
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    // Returning false makes Qt answer the caller with an error for an unhandled message, so the
    // caller is not left waiting.
    if (message.interface() != QLatin1String("org.freedesktop.ScreenSaver")) return false;
    if (message.member() == QLatin1String("Inhibit")) {
      // A refusal takes no cookie: the first Inhibit accepted after it still gets 41.
      if (refuseInhibit) {
        calls << QStringLiteral("Inhibit refused");
        connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.Failed"),
                                                 QStringLiteral("inhibit refused")));
        return true;
      }
      // Counted up before use, so the start value 40 is never handed out and the first cookie is
      // 41.
      ++nextCookie_;
      calls << QStringLiteral("Inhibit %1 -> %2").arg(message.arguments().value(0).toString()).arg(nextCookie_);
      // The quint32 inside the variant sets the D-Bus type of the reply, an unsigned 32-bit
      // integer.
      connection.send(message.createReply(QVariant::fromValue(nextCookie_)));
      return true;
    }
    if (message.member() == QLatin1String("UnInhibit")) {
      calls << QStringLiteral("UnInhibit %1").arg(message.arguments().value(0).toUInt());
      connection.send(message.createReply());
      return true;
    }
    return false;
  }

 private:
  quint32 nextCookie_ = 40;
};

class ScreenSaverInhibitorTest : public ::testing::Test {
 protected:
  testing::ScopedAppLogging logging;
  PrivateSessionBus bus;
  FakeScreenSaver screenSaver;
  int first = 0;
  int second = 0;

  void SetUp() override { ASSERT_TRUE(bus.running()) << "dbus-daemon did not start"; }
  // Releases both addresses even where a test has already done so, then takes the platform away
  // while the bus and the fake screen saver still exist. Without this the next test would start
  // with this one's holders or a platform on a dead bus.
  void TearDown() override {
    await(ScreenWakeLock::release(&first));
    await(ScreenWakeLock::release(&second));
    ScreenWakeLock::setPlatform(nullptr);
  }
  // The object is registered before the service name, so nobody can find the name on the bus while
  // the object is still absent.
  void offerScreenSaver() {
    QDBusConnection service = bus.connect(QStringLiteral("screen-saver-service"));
    ASSERT_TRUE(service.registerVirtualObject(QStringLiteral("/org/freedesktop/ScreenSaver"), &screenSaver));
    ASSERT_TRUE(service.registerService(QStringLiteral("org.freedesktop.ScreenSaver")));
  }
  void useBus(QDBusConnection client) { ScreenWakeLock::setPlatform(std::make_shared<ScreenSaverInhibitor>(client)); }
  std::size_t records(std::string_view message) { return logging.recordsOf("screen_wake_lock", message).size(); }
};

// The first hold sends Inhibit and gets 41, the second sends nothing, and the first release leaves
// the call list as it was. Only the release of the last holder sends UnInhibit 41.
TEST_F(ScreenSaverInhibitorTest, TwoHoldersShareOneInhibitUndoneWithItsCookie) {
  offerScreenSaver();
  useBus(bus.connect(QStringLiteral("wake-lock-client")));
  await(ScreenWakeLock::hold(&first));
  await(ScreenWakeLock::hold(&second));
  await(ScreenWakeLock::release(&first));
  EXPECT_EQ(screenSaver.calls, QStringList{QStringLiteral("Inhibit Quorvane -> 41")});
  await(ScreenWakeLock::release(&second));
  EXPECT_EQ(screenSaver.calls, (QStringList{QStringLiteral("Inhibit Quorvane -> 41"), QStringLiteral("UnInhibit 41")}));

  // One holder held twice is gone after one release.
  await(ScreenWakeLock::hold(&first));
  // Holders are a set of addresses, not a count of holds, so this second hold adds nothing.
  await(ScreenWakeLock::hold(&first));
  await(ScreenWakeLock::release(&first));
  EXPECT_EQ(screenSaver.calls.mid(2), (QStringList{QStringLiteral("Inhibit Quorvane -> 42"), QStringLiteral("UnInhibit 42")}));
}

TEST_F(ScreenSaverInhibitorTest, ARefusedInhibitIsLoggedAndTheNextHoldTriesAgain) {
  offerScreenSaver();
  useBus(bus.connect(QStringLiteral("wake-lock-client")));
  screenSaver.refuseInhibit = true;
  await(ScreenWakeLock::hold(&first));
  // A hold whose Inhibit failed is not kept as a holder, which is why the next hold counts as the
  // first one again and sends a new Inhibit.
  EXPECT_EQ(ScreenWakeLock::holderCount(), 0u);
  EXPECT_EQ(records("Screen wake lock enable failed: org.freedesktop.DBus.Error.Failed: inhibit refused"), 1u);

  screenSaver.refuseInhibit = false;
  await(ScreenWakeLock::hold(&second));
  await(ScreenWakeLock::release(&second));
  EXPECT_EQ(screenSaver.calls, (QStringList{QStringLiteral("Inhibit refused"), QStringLiteral("Inhibit Quorvane -> 41"),
                                            QStringLiteral("UnInhibit 41")}));
}

TEST_F(ScreenSaverInhibitorTest, WithoutABusOrTheServiceTheLockOnlyCountsAndSaysSoOnce) {
  struct Case {
    const char* name;
    bool connected;
  };
  for (const Case c : {Case{"no bus", false}, Case{"no screen saver on the bus", true}}) {
    SCOPED_TRACE(c.name);
    // Log records add up over both cases, so each is measured from its own starting count. Exactly
    // one more record after two rounds of two holds shows the notice belongs to the platform
    // object, not to each hold.
    const std::size_t before = records("No screen saver to inhibit; the screen may sleep while the wake lock is held.");
    useBus(c.connected ? bus.connect(QStringLiteral("lonely-client"))
                       : QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"),
                                                       QStringLiteral("no-bus")));
    for (int round = 0; round < 2; ++round) {
      await(ScreenWakeLock::hold(&first));
      await(ScreenWakeLock::hold(&second));
      EXPECT_EQ(ScreenWakeLock::holderCount(), 2u);
      await(ScreenWakeLock::release(&first));
      await(ScreenWakeLock::release(&second));
    }
    EXPECT_EQ(records("No screen saver to inhibit; the screen may sleep while the wake lock is held."), before + 1);
    EXPECT_EQ(records("Screen wake lock enable failed"), 0u);
  }
  // This connection was opened by hand under a fixed name, which Qt keeps until it is disconnected
  // by that name.
  QDBusConnection::disconnectFromBus(QStringLiteral("no-bus"));
  EXPECT_TRUE(screenSaver.calls.isEmpty());
}

}  // namespace
}  // namespace quorvane::desktop
