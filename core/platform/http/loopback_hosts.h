#pragma once

#include <QString>

namespace quorvane {

// Test programs turn this on once for the whole process: from then on every HTTP client of the process
// refuses a host other than loopback before a socket is opened, so no test can reach the network.
void refuseNonLoopbackHostsInThisProcess();
bool nonLoopbackHostsRefused();

// 127.0.0.0/8, ::1 or "localhost".
bool isLoopbackHost(const QString& host);

}  // namespace quorvane
