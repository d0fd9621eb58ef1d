/*
 * Keeps one process-wide atomic flag that starts off and is only ever switched on here, and judges
 * a host by its text alone, without a name lookup.
 */
#include "core/platform/http/loopback_hosts.h"

#include <QHostAddress>
#include <atomic>

namespace quorvane {

namespace {
std::atomic<bool> loopbackOnlyProcess{false};
}  // namespace

void refuseNonLoopbackHostsInThisProcess() { loopbackOnlyProcess = true; }

bool nonLoopbackHostsRefused() { return loopbackOnlyProcess; }

bool isLoopbackHost(const QString& host) {
  if (host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0) return true;
  const QHostAddress address(host);
  return !address.isNull() && address.isLoopback();
}

}  // namespace quorvane
