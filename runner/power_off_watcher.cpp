/*
 * Subscribes to logind's shutdown signal once, at construction, and passes its start on as
 * willPowerOff.
 */
#include "runner/power_off_watcher.h"

#include <QDBusConnection>

#include "runner/host_log.h"

namespace quorvane::host {

PowerOffWatcher::PowerOffWatcher(QObject* parent) : QObject(parent) {
  QDBusConnection bus = QDBusConnection::systemBus();
  if (!bus.isConnected()) {
    qCInfo(hostLog) << "No system bus; power-off notices are not watched.";
    return;
  }
  // The slot is matched by its signature text, so a renamed slot or changed argument must be
  // changed here too.
  watching_ = bus.connect(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                          QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForShutdown"),
                          this, SLOT(onPrepareForShutdown(bool)));
  if (!watching_) qCInfo(hostLog) << "logind is not reachable; power-off notices are not watched.";
}

void PowerOffWatcher::onPrepareForShutdown(bool starting) {
  // The signal also comes with false, when a shutdown is over or cancelled.
  if (starting) emit willPowerOff();
}

}  // namespace quorvane::host
