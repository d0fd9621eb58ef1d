#include "runner/single_instance.h"

#include <QCryptographicHash>
#include <QLocalServer>
#include <QLocalSocket>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "core/platform/paths/app_paths.h"
#include "runner/host_log.h"

namespace quorvane::host {
namespace {
constexpr QByteArrayView kActivateRequest = "activate\n";
constexpr QByteArrayView kActivateAnswer = "ok\n";
}  // namespace

SingleInstance::SingleInstance(QString serverName, std::filesystem::path lockFile, QObject* parent)
    : QObject(parent), serverName_(std::move(serverName)), lockFile_(std::move(lockFile)) {}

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

std::filesystem::path SingleInstance::defaultLockFile() {
  return applicationSupportDirectory() / kSingleInstanceLockFileName;
}

bool SingleInstance::isLockHeld(const std::filesystem::path& lockFile) {
  int fd = -1;
  do {
    fd = ::open(lockFile.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  int locked = -1;
  do {
    locked = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (locked != 0 && errno == EINTR);
  const bool held = locked != 0 && errno == EWOULDBLOCK;
  // Closing drops the probe's own lock at once.
  ::close(fd);
  return held;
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
  // This copy holds no lock yet: a holder is another copy that is alive but did not answer (stopped, or
  // too busy). It keeps its socket, or later copies could never bring it forward again. (Listening with
  // socket options would replace the socket file even while that copy uses it.)
  if (isLockHeld(lockFile_)) {
    qCWarning(hostLog) << "Another copy holds the data folder but did not answer; its socket is left alone.";
    return false;
  }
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
