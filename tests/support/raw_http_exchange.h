#pragma once

// One HTTP exchange written byte for byte over a fresh TCP connection to a loopback server of the test, read
// until the server closes. The main loop runs meanwhile, so a server answering on it can do its work.

#include <QByteArray>
#include <QHostAddress>
#include <QTcpSocket>

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/platform/text/ascii_case.h"
#include "tests/support/main_loop.h"

namespace quorvane::testing {

struct RawHttpReply {
  int status = 0;  // 0: the server closed without an answer
  std::vector<std::pair<std::string, std::string>> headers;  // names in lower case
  std::string body;
  std::string raw;

  const std::string* header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
      if (key == name) return &value;
    }
    return nullptr;
  }
};

inline RawHttpReply parseRawHttpReply(std::string raw) {
  RawHttpReply reply;
  reply.raw = raw;
  const auto headEnd = raw.find("\r\n\r\n");
  if (raw.rfind("HTTP/1.1 ", 0) != 0 || headEnd == std::string::npos) return reply;
  reply.status = std::stoi(raw.substr(9, 3));
  std::size_t line = raw.find("\r\n") + 2;
  while (line < headEnd) {
    const auto end = raw.find("\r\n", line);
    const std::string field = raw.substr(line, end - line);
    const auto colon = field.find(':');
    std::string value = field.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.erase(value.begin());
    reply.headers.emplace_back(asciiLowerCopy(field.substr(0, colon)), value);
    line = end + 2;
  }
  reply.body = raw.substr(headEnd + 4);
  return reply;
}

// A request head with the given header lines ("Name: value"), then the body: with a content length, or in
// chunks of at most 64 KiB when `chunked`.
inline QByteArray rawHttpRequest(std::string_view method, std::string_view target,
                                 const std::vector<std::string>& headerLines, std::string_view body = {},
                                 bool chunked = false) {
  std::string out = std::string(method) + " " + std::string(target) + " HTTP/1.1\r\n";
  for (const auto& line : headerLines) out += line + "\r\n";
  if (chunked) {
    out += "Transfer-Encoding: chunked\r\n\r\n";
    constexpr std::size_t kChunk = 64 * 1024;
    char size[32];
    for (std::size_t at = 0; at < body.size(); at += kChunk) {
      const auto piece = body.substr(at, kChunk);
      std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
      out += size;
      out += piece;
      out += "\r\n";
    }
    out += "0\r\n\r\n";
  } else {
    const bool declared = std::any_of(headerLines.begin(), headerLines.end(),
                                      [](const std::string& line) { return asciiLowerCopy(line).rfind("content-length:", 0) == 0; });
    if (!declared && (!body.empty() || method == "POST")) {
      out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    }
    out += "\r\n";
    out += body;
  }
  return QByteArray(out.data(), static_cast<qsizetype>(out.size()));
}

inline RawHttpReply rawHttpExchange(const QHostAddress& host, quint16 port, const QByteArray& request) {
  QTcpSocket socket;
  QByteArray received;
  QObject::connect(&socket, &QTcpSocket::readyRead, [&] { received += socket.readAll(); });
  socket.connectToHost(host, port);
  runLoopUntil([&] { return socket.state() == QAbstractSocket::ConnectedState || socket.state() == QAbstractSocket::UnconnectedState; });
  if (socket.state() == QAbstractSocket::ConnectedState) {
    socket.write(request);
    runLoopUntil([&] { return socket.state() == QAbstractSocket::UnconnectedState; });
  }
  received += socket.readAll();
  return parseRawHttpReply(received.toStdString());
}

inline RawHttpReply rawHttpExchange(quint16 port, const QByteArray& request) {
  return rawHttpExchange(QHostAddress(QHostAddress::LocalHost), port, request);
}

}  // namespace quorvane::testing
