#include "runner/single_instance.h"

#include <QCryptographicHash>
#include <QLocalServer>
#include <QLocalSocket>
#include <unistd.h>

#include <cstdlib>

#include "runner/host_log.h"

namespace quorvane::host {
namespace {
constexpr QByteArrayView kActivateRequest = "activate\n";
constexpr QByteArrayView kActivateAnswer = "ok\n";
}  // namespace

SingleInstance::SingleInstance(QString serverName, QObject* parent)
    : QObject(parent), serverName_(std::move(serverName)) {}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::defaultServerName() {
  QString name = QStringLiteral("%1-%2").arg(QString::fromLatin1(kApplicationId)).arg(getuid());
  // Copies working on different data folders are different libraries: each may run.
  const char* home = std::getenv("QUORVANE_HOME");
  if (home != nullptr && *home != '\0') {
    name += QLatin1Char('-') +
            QString::fromLatin1(QCryptographicHash::hash(home, QCryptographicHash::Sha256).toHex().left(16));
  }
  return name;
}

bool SingleInstance::activateExistingInstance(int timeoutMs) {
  QLocalSocket socket;
  socket.connectToServer(serverName_);
  if (!socket.waitForConnected(timeoutMs)) return false;
  socket.write(kActivateRequest.data(), kActivateRequest.size());
  if (!socket.waitForBytesWritten(timeoutMs)) return false;
  // The answer confirms a live copy rather than a socket left by a crashed one.
  while (socket.bytesAvailable() < kActivateAnswer.size()) {
    if (!socket.waitForReadyRead(timeoutMs)) return false;
  }
  return socket.readAll().startsWith(kActivateAnswer);
}

bool SingleInstance::listen(std::function<void()> onActivate) {
  onActivate_ = std::move(onActivate);
  server_ = new QLocalServer(this);
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  if (!server_->listen(serverName_)) {
    // A copy that crashed leaves its socket file behind.
    QLocalServer::removeServer(serverName_);
    if (!server_->listen(serverName_)) {
      qCWarning(hostLog) << "Single-instance server could not listen:" << server_->errorString();
      return false;
    }
  }
  connect(server_, &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
      connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
      connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
        if (!socket->canReadLine()) return;
        const QByteArray line = socket->readLine(64);
        if (line == kActivateRequest.toByteArray()) {
          socket->write(kActivateAnswer.data(), kActivateAnswer.size());
          socket->flush();
          if (onActivate_) onActivate_();
        }
        socket->disconnectFromServer();
      });
    }
  });
  return true;
}

}  // namespace quorvane::host
