#pragma once

namespace quorvane::cloud {

// Every answer of a cloud server (quorvane-server) names the protocol it speaks in this header, so that the
// application tells our server from another program at the same address, and a newer server from one it knows.
inline constexpr const char* kCloudServerProtocolHeader = "x-quorvane-cloud-protocol";
inline constexpr int kCloudServerProtocol = 1;
// The application id the server's callables know the desktop application by.
inline constexpr const char* kCloudServerDesktopAppId = "1:quorvane:desktop:server";

}  // namespace quorvane::cloud
