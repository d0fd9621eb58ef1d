#pragma once

#include <QHttpServer>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "core/features/cloud/data/embedded_callables.h"

namespace quorvane::testing {

// A callables backend on 127.0.0.1 for tests of the HTTP path: POST /<name>
// is answered by the embedded callables unless a script overrides it.
class FakeCallablesServer {
 public:
  struct Script {
    std::optional<int> status;               // answer with this status and `body` instead
    std::string body;                        // used with `status`
    std::string contentType = "application/json";
    std::string location;                    // a Location header, for redirects
    std::chrono::milliseconds delay{0};      // wait this long before answering
    bool requireAppCheck = false;            // 401 until "X-Firebase-AppCheck" is present
  };

  explicit FakeCallablesServer(std::shared_ptr<cloud::EmbeddedCallables> callables);

  // "http://127.0.0.1:<port>/".
  std::string baseUrl() const;
  void script(const std::string& callable, Script script) { scripts_[callable] = std::move(script); }
  int requestsFor(const std::string& callable) const;

 private:
  std::shared_ptr<cloud::EmbeddedCallables> callables_;
  QHttpServer server_;
  quint16 port_ = 0;
  std::map<std::string, Script> scripts_;
  std::map<std::string, int> requests_;
};

}  // namespace quorvane::testing
