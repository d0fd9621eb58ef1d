#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace quorvane::testing {

// A blocking TCP connection to a loopback port from a chosen loopback address, every wait bounded (a send or a
// read gives up after `waitSeconds`).
class LoopbackSocket {
 public:
  // False from `connected()` when the source address cannot be bound or the server refused.
  LoopbackSocket(std::uint16_t port, const char* source = "127.0.0.1", int waitSeconds = 60)
      : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    if (fd_ < 0) return;
    timeval limit{waitSeconds, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    ::inet_pton(AF_INET, source, &from.sin_addr);
    if (::bind(fd_, reinterpret_cast<const sockaddr*>(&from), sizeof from) != 0) {
      close();
      return;
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) close();
  }
  ~LoopbackSocket() { close(); }
  LoopbackSocket(const LoopbackSocket&) = delete;
  LoopbackSocket& operator=(const LoopbackSocket&) = delete;

  bool connected() const { return fd_ >= 0; }

  // Sends until all is sent or the server stops taking it; answers how much went.
  std::size_t send(std::string_view data) {
    std::size_t sent = 0;
    while (fd_ >= 0 && sent < data.size()) {
      const auto n = ::send(fd_, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
    }
    return sent;
  }

  // Everything the server sends until it closes (or the wait runs out).
  std::string readToEnd() {
    std::string received;
    char buffer[16 * 1024];
    while (fd_ >= 0) {
      const auto n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      received.append(buffer, static_cast<std::size_t>(n));
    }
    return received;
  }

  // What the server has sent and this has not read yet, without waiting for more.
  std::string readAvailable() {
    std::string received;
    char buffer[16 * 1024];
    while (fd_ >= 0) {
      const auto n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n <= 0) break;
      received.append(buffer, static_cast<std::size_t>(n));
    }
    return received;
  }

  // Sends no more: the server reads the end of the request.
  void finishSending() {
    if (fd_ >= 0) ::shutdown(fd_, SHUT_WR);
  }

  // Whether the server sent something, waiting at most `waitMs` for it.
  bool readable(int waitMs) {
    pollfd polled{fd_, POLLIN, 0};
    return fd_ >= 0 && ::poll(&polled, 1, waitMs) > 0;
  }

  // Whether the server closed its end, waiting at most `waitMs` for it.
  bool closedByServer(int waitMs) {
    if (fd_ < 0) return true;
    pollfd polled{fd_, POLLIN, 0};
    if (::poll(&polled, 1, waitMs) <= 0) return false;
    char byte = 0;
    return ::recv(fd_, &byte, 1, MSG_PEEK | MSG_DONTWAIT) <= 0;
  }

 private:
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int fd_;
};

}  // namespace quorvane::testing
