#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace quorvane::testing {

// What each connection of a flood sends instead of nothing: a request head as soon as it is connected, then one
// byte of its body every `interval`.
struct FloodTrickle {
  std::string head;
  std::chrono::milliseconds interval{1000};
};

// Connections that never send a byte (or only trickle a body, FloodTrickle), held open to a loopback port from
// several loopback source addresses (127.0.0.2, ...) on a thread of its own: each one the server closes is opened
// again on the next round (every 20 ms), as a client trying to fill a server would. Stops and closes them all
// when destroyed.
class IdleSocketFlood {
 public:
  // `addresses` sources from 127.0.0.2 on, `perAddress` connections from each.
  IdleSocketFlood(std::uint16_t port, int addresses, int perAddress, std::optional<FloodTrickle> trickle = std::nullopt)
      : port_(port), trickle_(std::move(trickle)) {
    for (int a = 0; a < addresses; ++a) {
      const std::string source = "127.0.0." + std::to_string(2 + a);
      for (int i = 0; i < perAddress; ++i) sockets_.push_back(Slot{source, -1});
    }
    // The sources must be bindable here (127.0.0.0/8 is loopback on Linux); a test skips otherwise.
    bindable_ = openOne(sockets_.front());
    if (!bindable_) return;
    thread_ = std::thread([this] { run(); });
  }
  ~IdleSocketFlood() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    for (auto& slot : sockets_) {
      if (slot.fd >= 0) ::close(slot.fd);
    }
  }
  IdleSocketFlood(const IdleSocketFlood&) = delete;
  IdleSocketFlood& operator=(const IdleSocketFlood&) = delete;

  bool bindable() const { return bindable_; }
  // Connections made so far, the first of each slot and every reopening.
  std::int64_t opened() const { return opened_; }
  // Rounds the flood thread has finished.
  std::int64_t rounds() const { return rounds_; }
  std::size_t size() const { return sockets_.size(); }

 private:
  struct Slot {
    std::string source;
    int fd;
    std::chrono::steady_clock::time_point lastSent{};
  };

  bool openOne(Slot& slot) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    timeval limit{2, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    ::inet_pton(AF_INET, slot.source.c_str(), &from.sin_addr);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port_);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&from), sizeof from) != 0 ||
        ::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
      ::close(fd);
      return false;
    }
    slot.fd = fd;
    ++opened_;
    if (trickle_) {
      ::send(fd, trickle_->head.data(), trickle_->head.size(), MSG_NOSIGNAL);
      slot.lastSent = std::chrono::steady_clock::now();
    }
    return true;
  }

  // The next byte of the body of each connection whose interval has passed.
  void trickle() {
    const auto now = std::chrono::steady_clock::now();
    for (auto& slot : sockets_) {
      if (slot.fd < 0 || now - slot.lastSent < trickle_->interval) continue;
      ::send(slot.fd, "x", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
      slot.lastSent = now;
    }
  }

  // Closed, or only half: a server that answers a connection it closes (a refusal) sends no more after it.
  static bool closedByPeer(int fd) {
    pollfd polled{fd, POLLIN | POLLRDHUP, 0};
    if (::poll(&polled, 1, 0) <= 0) return false;
    if ((polled.revents & (POLLRDHUP | POLLHUP)) != 0) return true;
    char byte = 0;
    return ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) <= 0;
  }

  void run() {
    while (!stop_) {
      // Those found closed are opened again after the look at all of them, so a round opens each once.
      for (auto& slot : sockets_) {
        if (slot.fd >= 0 && closedByPeer(slot.fd)) {
          ::close(slot.fd);
          slot.fd = -1;
        }
      }
      for (auto& slot : sockets_) {
        if (stop_) break;
        if (slot.fd < 0) openOne(slot);
      }
      if (trickle_) trickle();
      ++rounds_;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  std::uint16_t port_;
  std::optional<FloodTrickle> trickle_;
  std::vector<Slot> sockets_;
  bool bindable_ = false;
  std::atomic<bool> stop_{false};
  std::atomic<std::int64_t> opened_{0};
  std::atomic<std::int64_t> rounds_{0};
  std::thread thread_;
};

}  // namespace quorvane::testing
