/*
 * Answers HTTP requests on the loopback interface, taking the last path part as the callable's
 * name. Each request is counted, then gets a 401, a scripted answer or the embedded callables'
 * answer. The script is copied on arrival, so replacing it later leaves a delayed answer
 * unchanged.
 */
#include "tests/support/fake_callables_server.h"

#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QHttpServerResponse>
#include <QTimer>

namespace quorvane::testing {

namespace {
QHttpServerResponder::StatusCode statusOf(int status) { return static_cast<QHttpServerResponder::StatusCode>(status); }
}  // namespace

FakeCallablesServer::FakeCallablesServer(std::shared_ptr<cloud::EmbeddedCallables> callables)
    : callables_(std::move(callables)) {
  server_.route("/<arg>", [this](const QString& name, const QHttpServerRequest& request, QHttpServerResponder&& responder) {
    const std::string callable = name.toStdString();
    // Counted before the script is looked at, so refused and delayed requests count too.
    ++requests_[callable];
    const auto scripted = scripts_.find(callable);
    const Script script = scripted == scripts_.end() ? Script{} : scripted->second;

    int status = 0;
    std::string body;
    // Content type, location and delay apply even when the embedded callables supply the answer.
    std::string contentType = script.contentType;
    // Checked before the scripted status: a script with status 500 and this flag gives 401 until
    // the header arrives.
    if (script.requireAppCheck && request.value("X-Firebase-AppCheck").isEmpty()) {
      status = 401;
      body = R"({"error":{"status":"UNAUTHENTICATED","message":"App Check token missing."}})";
    } else if (script.status) {
      status = *script.status;
      body = script.body;
    } else {
      HttpPostRequest forwarded;
      forwarded.url = std::string(cloud::EmbeddedCallables::kBaseUrl) + callable;
      for (const auto& [key, value] : request.headers()) forwarded.headers.emplace_back(key.toStdString(), value.toStdString());
      forwarded.body = request.body().toStdString();
      const auto answer = callables_->answer(forwarded);
      status = answer.status;
      body = answer.body;
    }
    // The responder can only be moved, so a shared pointer keeps the lambda copyable; write
    // consumes it, so send must run once.
    auto held = std::make_shared<QHttpServerResponder>(std::move(responder));
    const auto send = [held, status, body, contentType, location = script.location] {
      QHttpServerResponse response(QByteArray::fromStdString(contentType), QByteArray::fromStdString(body),
                                   statusOf(status));
      if (!location.empty()) response.setHeader("Location", QByteArray::fromStdString(location));
      response.write(std::move(*held));
    };
    if (script.delay.count() > 0) {
      // With the server as context, a pending answer is dropped once the server is destroyed.
      QTimer::singleShot(script.delay, &server_, send);
    } else {
      send();
    }
  });
  // Port 0 lets the system pick a free port.
  port_ = server_.listen(QHostAddress::LocalHost, 0);
}

std::string FakeCallablesServer::baseUrl() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

int FakeCallablesServer::requestsFor(const std::string& callable) const {
  const auto it = requests_.find(callable);
  return it == requests_.end() ? 0 : it->second;
}

}  // namespace quorvane::testing
