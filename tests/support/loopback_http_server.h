#pragma once

#include <QByteArray>
#include <QString>
#include <QTcpServer>
#include <QUrl>
#include <chrono>
#include <optional>
#include <map>
#include <vector>

namespace quorvane::testing {

// A tiny HTTP/1.1 server on 127.0.0.1 for tests of code that fetches over the network. Each path answers
// with what the test set for it (404 otherwise); every request's path is recorded. A response that is set
// to hang never answers, one set to stall after its head sends the head and nothing more, and one with a
// trickle interval sends its body one byte per interval: for timeouts and slow servers.
class LoopbackHttpServer {
 public:
  struct Response {
    int status = 200;
    QByteArray body;
    std::vector<std::pair<QByteArray, QByteArray>> headers;
    bool hang = false;
    bool stallAfterHead = false;
    std::optional<std::chrono::milliseconds> trickleEvery;
  };

  LoopbackHttpServer();

  void set(const QString& path, Response response) { responses_[path] = std::move(response); }
  // "http://127.0.0.1:<port>" followed by the path.
  QString url(const QString& path = {}) const;
  const std::vector<QString>& requests() const { return requests_; }
  // Each request's body (as its Content-Length gives it) and headers, in arrival order.
  const std::vector<QByteArray>& bodies() const { return bodies_; }
  const std::vector<QByteArray>& heads() const { return heads_; }

 private:
  void serve(QTcpSocket* socket);

  QTcpServer server_;
  std::map<QString, Response> responses_;
  std::vector<QString> requests_;
  std::vector<QByteArray> bodies_;
  std::vector<QByteArray> heads_;
};

}  // namespace quorvane::testing
