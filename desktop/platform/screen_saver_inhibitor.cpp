/*
 * Holds one inhibition of the screen saver through D-Bus calls that are awaited, not blocked on.
 * The cookie is the whole state: enable() stores it, disable() gives it back, and its absence
 * means there is nothing to release. A missing bus or service ends enable() normally without a
 * cookie, whereas other error replies are thrown to the caller.
 */
#include "desktop/platform/screen_saver_inhibitor.h"

#include <QCoro/QCoroDBusPendingCall>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <stdexcept>

#include "core/platform/logging/app_log.h"

namespace quorvane::desktop {

namespace {

const QString kScreenSaverService = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kScreenSaverPath = QStringLiteral("/org/freedesktop/ScreenSaver");
constexpr int kScreenSaverCallTimeoutMs = 5000;

QDBusMessage screenSaverCall(const QString& method) {
  return QDBusMessage::createMethodCall(kScreenSaverService, kScreenSaverPath, kScreenSaverService, method);
}

// These errors mean that nobody offers the call on this desktop. Others, such as a timeout, are
// not matched and so become exceptions in enable().
bool isMissingService(const QDBusMessage& reply) {
  const QString name = reply.errorName();
  return name == QDBusError::errorString(QDBusError::ServiceUnknown) ||
         name == QDBusError::errorString(QDBusError::UnknownObject) ||
         name == QDBusError::errorString(QDBusError::UnknownInterface) ||
         name == QDBusError::errorString(QDBusError::UnknownMethod);
}

}  // namespace

void ScreenSaverInhibitor::noteUnavailable(const QString& why) {
  if (unavailableLogged_) return;
  unavailableLogged_ = true;
  AppLog::of("screen_wake_lock")
      .info("No screen saver to inhibit; the screen may sleep while the wake lock is held.",
            {{"reason", why.toStdString()}});
}

QCoro::Task<void> ScreenSaverInhibitor::enable() {
  // A second Inhibit would overwrite the stored cookie, and the first inhibition could no longer
  // be released.
  if (cookie_) co_return;
  if (!bus_.isConnected()) {
    noteUnavailable(QStringLiteral("no session bus"));
    co_return;
  }
  QDBusMessage call = screenSaverCall(QStringLiteral("Inhibit"));
  call << QStringLiteral("Quorvane") << QStringLiteral("Playing session video");
  const QDBusMessage reply = co_await bus_.asyncCall(call, kScreenSaverCallTimeoutMs);
  if (reply.type() == QDBusMessage::ErrorMessage) {
    if (isMissingService(reply)) {
      noteUnavailable(QStringLiteral("no screen saver service"));
      co_return;
    }
    throw std::runtime_error((reply.errorName() + QStringLiteral(": ") + reply.errorMessage()).toStdString());
  }
  const QList<QVariant> arguments = reply.arguments();
  // Checked before the value is read, because an unconvertible argument would yield 0 and pass for
  // a real cookie.
  if (arguments.isEmpty() || !arguments.front().canConvert<quint32>()) {
    throw std::runtime_error("The screen saver answered Inhibit without a cookie.");
  }
  cookie_ = arguments.front().value<quint32>();
}

QCoro::Task<void> ScreenSaverInhibitor::disable() {
  if (!cookie_) co_return;
  // The cookie is cleared before the call is awaited, so a repeated disable() sends nothing and a
  // later enable() asks for a new one, even if this UnInhibit fails.
  const quint32 cookie = *std::exchange(cookie_, std::nullopt);
  QDBusMessage call = screenSaverCall(QStringLiteral("UnInhibit"));
  call << cookie;
  const QDBusMessage reply = co_await bus_.asyncCall(call, kScreenSaverCallTimeoutMs);
  if (reply.type() == QDBusMessage::ErrorMessage) {
    throw std::runtime_error((reply.errorName() + QStringLiteral(": ") + reply.errorMessage()).toStdString());
  }
}

}  // namespace quorvane::desktop
