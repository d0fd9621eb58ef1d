/*
 * Asks the settings portal over the session bus on first use and keeps the answer for the rest of
 * the process; a value set by hand takes its place.
 */
#include "desktop/theme/desktop_motion.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDBusVariant>
#include <optional>

namespace quorvane::desktop {
namespace {

std::optional<bool> gReducedMotion;

// The portal wraps the value in one or two variants depending on its version.
bool readReducedMotion() {
  auto bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return false;
  QDBusInterface settings(QStringLiteral("org.freedesktop.portal.Desktop"),
                          QStringLiteral("/org/freedesktop/portal/desktop"),
                          QStringLiteral("org.freedesktop.portal.Settings"), bus);
  if (!settings.isValid()) return false;
  // The call below blocks, so this limits how long a silent portal can hold it to 250 ms.
  settings.setTimeout(250);
  const QDBusReply<QDBusVariant> reply = settings.call(
      QStringLiteral("Read"), QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("enable-animations"));
  if (!reply.isValid()) return false;
  QVariant value = reply.value().variant();
  while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>()) {
    value = value.value<QDBusVariant>().variant();
  }
  // The setting says whether animations are enabled, so the answer is its inverse; a value that is
  // not a bool counts as no wish for less motion.
  return value.typeId() == QMetaType::Bool && !value.toBool();
}

}  // namespace

bool desktopPrefersReducedMotion() {
  if (!gReducedMotion) gReducedMotion = readReducedMotion();
  return *gReducedMotion;
}

void setDesktopPrefersReducedMotion(bool reduced) { gReducedMotion = reduced; }

}  // namespace quorvane::desktop
