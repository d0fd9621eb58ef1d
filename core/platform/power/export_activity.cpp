/*
 * Hands out a token whose lifetime is the sleep inhibitor's lifetime. An installed starter makes
 * the token if there is one, otherwise logind is asked over the system bus. A null token is a
 * normal result, and the export goes on without it.
 */
#include "core/platform/power/export_activity.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <mutex>

#include "core/platform/logging/app_log.h"

namespace quorvane {
namespace {

// logind keeps the inhibitor while any copy of its descriptor is open; this holds the one copy.
class LogindInhibitor final : public ExportActivityToken {
 public:
  explicit LogindInhibitor(QDBusUnixFileDescriptor descriptor) : descriptor_(std::move(descriptor)) {}

 private:
  // Never read: its destruction closes the descriptor, which is what ends the inhibitor.
  QDBusUnixFileDescriptor descriptor_;
};

ExportActivity logindActivity() {
  const AppLogger& log = AppLog::of("export_activity");
  QDBusConnection bus = QDBusConnection::systemBus();
  if (!bus.isConnected()) {
    log.debug("No system bus: the export runs without keeping the machine awake.");
    return nullptr;
  }
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
      QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
  call << QStringLiteral("idle:sleep") << QStringLiteral("Quorvane") << QStringLiteral("Quorvane video export")
       << QStringLiteral("block");
  // Blocks the calling thread for up to 5000 ms; an error or a timeout comes back as a message
  // that is not a ReplyMessage.
  const QDBusMessage reply = bus.call(call, QDBus::Block, 5000);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
    log.debug("logind did not take the export's sleep inhibitor: the export runs without keeping the machine awake.");
    return nullptr;
  }
  QDBusUnixFileDescriptor descriptor = qvariant_cast<QDBusUnixFileDescriptor>(reply.arguments().constFirst());
  if (!descriptor.isValid()) return nullptr;
  return std::make_unique<LogindInhibitor>(std::move(descriptor));
}

std::mutex& starterLock() {
  static std::mutex lock;
  return lock;
}
std::function<ExportActivity()>& starter() {
  static std::function<ExportActivity()> current;
  return current;
}

}  // namespace

ExportActivity beginExportActivity() {
  std::function<ExportActivity()> begin;
  {
    // Only the copy is made under the lock. Running the starter there would make other threads
    // wait for it, and one that called setExportActivityStarter would deadlock.
    std::lock_guard guard(starterLock());
    begin = starter();
  }
  return begin ? begin() : logindActivity();
}

void endExportActivity(ExportActivity activity) { activity.reset(); }

void setExportActivityStarter(std::function<ExportActivity()> newStarter) {
  std::lock_guard guard(starterLock());
  // Affects later begins only; tokens already handed out keep their own way of ending.
  starter() = std::move(newStarter);
}

}  // namespace quorvane
