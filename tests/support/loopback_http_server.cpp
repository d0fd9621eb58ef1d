/*
 * Answers HTTP requests inside the Qt event loop, with one byte buffer per connection. Incoming
 * bytes gather in that buffer until a request is whole; its head, body and path are then recorded,
 * a response is looked up by path, and the response's settings decide what is written and when the
 * connection ends. Everything runs in socket and timer signals, so a client gets an answer only
 * while the loop of this thread turns.
 */
#include "tests/support/loopback_http_server.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
#include <memory>
#include <stdexcept>

namespace quorvane::testing {

LoopbackHttpServer::LoopbackHttpServer() {
  // Port 0 lets the system pick a free port, which url() then reports.
  if (!server_.listen(QHostAddress::LocalHost, 0)) throw std::runtime_error("the loopback server cannot listen");
  QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] {
    // One signal can stand for several waiting connections, so the queue is emptied each time.
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
      auto* request = new QByteArray();
      QObject::connect(socket, &QTcpSocket::disconnected, socket, [socket, request] {
        delete request;
        socket->deleteLater();
      });
      QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, request] {
        request->append(socket->readAll());
        const qsizetype end = request->indexOf("\r\n\r\n");
        // The head may arrive in pieces; the buffer keeps them until the blank line that ends it
        // is there.
        if (end < 0) return;
        const QByteArray requestHead = request->left(end);
        qsizetype length = 0;
        for (const QByteArray& headerLine : requestHead.split('\n')) {
          const qsizetype colon = headerLine.indexOf(':');
          if (colon > 0 && headerLine.left(colon).trimmed().compare("Content-Length", Qt::CaseInsensitive) == 0) {
            // trimmed() also drops the carriage return that splitting at the newline leaves
            // behind. Without this header the length stays 0.
            length = headerLine.mid(colon + 1).trimmed().toLongLong();
          }
        }
        // The 4 is the blank line's own bytes: with the head ending at 50 and a length of 10,
        // nothing is answered before 64 bytes are in.
        if (request->size() < end + 4 + length) return;
        const QList<QByteArray> line = request->left(request->indexOf("\r\n")).split(' ');
        const QString path = line.size() > 1 ? QString::fromUtf8(line[1]) : QString();
        heads_.push_back(requestHead);
        bodies_.push_back(request->mid(end + 4, length));
        request->clear();
        requests_.push_back(path);
        // Called before the lookup, so a response the observer sets for this path already counts
        // for this request.
        if (observer_) observer_(path);
        // A query string does not choose the answer; the recorded path keeps it.
        auto chosen = responseFor(path);
        if (!chosen) chosen = responseFor(path.section(QLatin1Char('?'), 0, 0));
        Response response = chosen ? *chosen : Response{.status = 404, .body = "not found"};
        if (response.honourRanges) {
          for (const QByteArray& headerLine : requestHead.split('\n')) {
            const qsizetype colon = headerLine.indexOf(':');
            if (colon <= 0 || headerLine.left(colon).trimmed().compare("range", Qt::CaseInsensitive) != 0) continue;
            const QByteArray value = headerLine.mid(colon + 1).trimmed();
            // Only open-ended ranges are honoured; "bytes=0-99" is passed over and gets the whole
            // body with its own status.
            if (!value.startsWith("bytes=") || !value.endsWith('-')) continue;
            // Cuts off the six characters of "bytes=" and the final dash. "bytes=100-" on a 1000
            // byte body gives 100, so the answer is 206 with "bytes 100-999/1000" and 900 bytes.
            const qint64 from = value.mid(6, value.size() - 7).toLongLong();
            const qint64 total = response.body.size();
            // A claimed start changes the Content-Range header alone; the body is still cut at the
            // start the client asked for.
            const qint64 claimed = response.claimedRangeStart.value_or(from);
            response.status = 206;
            response.headers.emplace_back("Content-Range", "bytes " + QByteArray::number(claimed) + "-" +
                                                               QByteArray::number(total - 1) + "/" +
                                                               QByteArray::number(total));
            response.body = response.body.mid(from);
          }
        }
        if (response.generatedBodyBytes) {
          response.headers.emplace_back("Content-Length", QByteArray::number(*response.generatedBodyBytes));
        }
        if (response.declaredLength) {
          response.headers.emplace_back("Content-Length", QByteArray::number(*response.declaredLength));
        }
        if (response.dropAfterBytes) {
          // The full size is announced before the body is cut, so the client sees the connection
          // close early.
          response.headers.emplace_back("Content-Length", QByteArray::number(response.body.size()));
          response.body = response.body.left(*response.dropAfterBytes);
        }
        // The request is already recorded here, so a test can see that it arrived.
        if (response.hang) return;
        QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + " Status\r\n";
        bool hasLength = false;
        for (const auto& [name, value] : response.headers) {
          head += name + ": " + value + "\r\n";
          hasLength = hasLength || name.compare("Content-Length", Qt::CaseInsensitive) == 0;
        }
        if (!hasLength) head += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
        head += "Connection: close\r\n\r\n";
        if (response.generatedBodyBytes) {
          socket->write(head);
          const qint64 total = *response.generatedBodyBytes;
          // Shared because the connected copy of feed and the direct call below must advance the
          // same offset.
          auto sent = std::make_shared<qint64>(0);
          const auto feed = [socket, sent, total] {
            constexpr qint64 kPiece = 1 << 20;
            // Refills only while under 4 MiB wait in the socket, so a huge body is never held in
            // memory whole. A 2.5 MiB body goes out as pieces of 1, 1 and 0.5 MiB.
            while (*sent < total && socket->bytesToWrite() < 4 * kPiece) {
              QByteArray piece(std::min(kPiece, total - *sent), Qt::Uninitialized);
              for (qint64 i = 0; i < piece.size(); ++i) piece[i] = loopbackBodyByte(*sent + i);
              *sent += piece.size();
              socket->write(piece);
            }
            if (*sent >= total && socket->bytesToWrite() == 0) socket->disconnectFromHost();
          };
          QObject::connect(socket, &QTcpSocket::bytesWritten, socket, feed);
          feed();
          return;
        }
        if (response.stallAfterHead) {
          socket->write(head);
          return;
        }
        if (response.trickleEvery) {
          socket->write(head);
          // As a child of the socket, the timer goes when the socket does.
          auto* trickle = new QTimer(socket);
          auto sent = std::make_shared<qsizetype>(0);
          QObject::connect(trickle, &QTimer::timeout, socket, [socket, trickle, sent, body = response.body] {
            // The close takes a tick of its own: a 3 byte body ends on the fourth.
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

std::optional<LoopbackHttpServer::Response> LoopbackHttpServer::responseFor(const QString& path) {
  if (auto sequence = sequences_.find(path); sequence != sequences_.end() && !sequence->second.empty()) {
    Response next = sequence->second.front();
    // The last response stays in place and repeats: a sequence of A and B answers A, B, B and so
    // on.
    if (sequence->second.size() > 1) sequence->second.erase(sequence->second.begin());
    return next;
  }
  if (auto found = responses_.find(path); found != responses_.end()) return found->second;
  return std::nullopt;
}

QString LoopbackHttpServer::url(const QString& path) const {
  return QStringLiteral("http://127.0.0.1:%1%2").arg(server_.serverPort()).arg(path);
}

}  // namespace quorvane::testing
