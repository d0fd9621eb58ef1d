#pragma once

#include <QNetworkAccessManager>
#include <memory>
#include <string>

#include "core/platform/http/http_post_client.h"

namespace quorvane {

// The real HTTP client, over Qt Network. Qt's own transfer timeout limits only
// inactivity, so a timer of ours aborts an exchange that runs past its total
// limit. With `loopbackOnly` a request to any host but 127.0.0.1, ::1 or
// localhost fails before a socket is opened; test programs turn that on for
// every client of the process.
class QtHttpPostClient final : public HttpPostClient {
 public:
  explicit QtHttpPostClient(bool loopbackOnly = false);

  // From now on every client of this process refuses non-loopback hosts.
  static void refuseNonLoopbackHostsInThisProcess();
  ~QtHttpPostClient() override;

  QCoro::Task<HttpPostResponse> post(HttpPostRequest request) override;

  // An https host is then trusted only with these certificates (PEM: a private server's own certificate or
  // authority) instead of the system's authorities; certificate errors still fail the request.
  void trustOnly(std::string certificatesPem) { trustedPem_ = std::move(certificatesPem); }

 private:
  bool loopbackOnly_;
  std::string trustedPem_;
  std::unique_ptr<QNetworkAccessManager> network_;
};

}  // namespace quorvane
