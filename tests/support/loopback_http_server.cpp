#include "tests/support/loopback_http_server.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <QTimer>
#include <memory>
#include <stdexcept>

namespace quorvane::testing {

LoopbackHttpServer::LoopbackHttpServer() {
  if (!server_.listen(QHostAddress::LocalHost, 0)) throw std::runtime_error("the loopback server cannot listen");
  QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] {
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
      auto* request = new QByteArray();
      QObject::connect(socket, &QTcpSocket::disconnected, socket, [socket, request] {
        delete request;
        socket->deleteLater();
      });
      QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, request] {
        request->append(socket->readAll());
        const qsizetype end = request->indexOf("\r\n\r\n");
        if (end < 0) return;
        const QByteArray requestHead = request->left(end);
        qsizetype length = 0;
        for (const QByteArray& headerLine : requestHead.split('\n')) {
          const qsizetype colon = headerLine.indexOf(':');
          if (colon > 0 && headerLine.left(colon).trimmed().compare("Content-Length", Qt::CaseInsensitive) == 0) {
            length = headerLine.mid(colon + 1).trimmed().toLongLong();
          }
        }
        if (request->size() < end + 4 + length) return;
        const QList<QByteArray> line = request->left(request->indexOf("\r\n")).split(' ');
        const QString path = line.size() > 1 ? QString::fromUtf8(line[1]) : QString();
        heads_.push_back(requestHead);
        bodies_.push_back(request->mid(end + 4, length));
        request->clear();
        requests_.push_back(path);
        // A query string does not choose the answer; the recorded path keeps it.
        auto found = responses_.find(path);
        if (found == responses_.end()) found = responses_.find(path.section(QLatin1Char('?'), 0, 0));
        const Response response = found != responses_.end() ? found->second : Response{.status = 404, .body = "not found"};
        if (response.hang) return;
        QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + " Status\r\n";
        bool hasLength = false;
        for (const auto& [name, value] : response.headers) {
          head += name + ": " + value + "\r\n";
          hasLength = hasLength || name.compare("Content-Length", Qt::CaseInsensitive) == 0;
        }
        if (!hasLength) head += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
        head += "Connection: close\r\n\r\n";
        if (response.stallAfterHead) {
          socket->write(head);
          return;
        }
        if (response.trickleEvery) {
          socket->write(head);
          auto* trickle = new QTimer(socket);
          auto sent = std::make_shared<qsizetype>(0);
          QObject::connect(trickle, &QTimer::timeout, socket, [socket, trickle, sent, body = response.body] {
            if (*sent >= body.size()) {
              trickle->stop();
              socket->disconnectFromHost();
              return;
            }
            socket->write(body.mid((*sent)++, 1));
          });
          trickle->start(*response.trickleEvery);
          return;
        }
        socket->write(head + response.body);
        socket->disconnectFromHost();
      });
    }
  });
}

QString LoopbackHttpServer::url(const QString& path) const {
  return QStringLiteral("http://127.0.0.1:%1%2").arg(server_.serverPort()).arg(path);
}

}  // namespace quorvane::testing
