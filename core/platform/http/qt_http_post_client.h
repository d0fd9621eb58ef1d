#pragma once

#include <QNetworkAccessManager>
#include <memory>

#include "core/platform/http/http_post_client.h"

namespace quorvane {

// The real HTTP client, over Qt Network. Qt's own transfer timeout limits only
// inactivity, so a timer of ours aborts an exchange that runs past its total
// limit. With `loopbackOnly` (what tests use) a request to any host but
// 127.0.0.1, ::1 or localhost fails before a socket is opened.
class QtHttpPostClient final : public HttpPostClient {
 public:
  explicit QtHttpPostClient(bool loopbackOnly = false);
  ~QtHttpPostClient() override;

  QCoro::Task<HttpPostResponse> post(HttpPostRequest request) override;

 private:
  bool loopbackOnly_;
  std::unique_ptr<QNetworkAccessManager> network_;
};

}  // namespace quorvane
