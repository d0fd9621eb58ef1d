// The HTTP server's transport over real loopback sockets: kept-alive connections, several I/O threads, bodies
// streamed to and from temporary files, and TLS with a certificate made for the test.

#include "core/platform/http_server/http_server.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "core/platform/async/completer.h"
#include "tests/support/loopback_certificate.h"
#include "tests/support/loopback_socket.h"
#include "tests/support/open_files.h"
#include "tests/support/main_loop.h"
#include "tests/support/raw_http_exchange.h"

namespace quorvane::http_server {
namespace {

using testing::rawHttpRequest;
using testing::RawHttpReply;
using testing::runLoopUntil;

// Binary mode keeps the bytes untranslated, so their digest matches what was sent. A file that
// cannot be opened gives an empty string, the same as an empty file.
std::string fileText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Makes bytes in which a lost, repeated or moved block shows. The product alone repeats every 256
// bytes; adding i >> 10 shifts each further KiB by one. Bytes 0, 1 and 2 are 0, 131 and 6 (262 &
// 255), and byte 1024 is 1 where the plain cycle would give 0 again.
std::string patterned(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + (i >> 10)) & 0xff);
  return bytes;
}

// One client connection: requests written on it one after another, each answer read whole by its length.
class ClientConnection {
 public:
  // The connected lambda captures this, so the object must stay at one address; the factories
  // return a unique_ptr, whose moves leave the object in place. Bytes are gathered whenever the
  // event loop runs, even while a test waits for something else.
  explicit ClientConnection(std::unique_ptr<QTcpSocket> socket) : socket_(std::move(socket)) {
    QObject::connect(socket_.get(), &QTcpSocket::readyRead, [this] { received_ += socket_->readAll(); });
  }

  // Returns an object even when the connection failed. Callers notice through open() or through an
  // exchange that gives status 0.
  static std::unique_ptr<ClientConnection> plain(quint16 port) {
    auto connection = std::make_unique<ClientConnection>(std::make_unique<QTcpSocket>());
    connection->socket_->connectToHost(QHostAddress::LocalHost, port);
    connection->waitConnected();
    return connection;
  }

  QTcpSocket& socket() { return *socket_; }
  bool open() const { return socket_->state() == QAbstractSocket::ConnectedState; }

  void waitConnected() {
    // A refused connection drops back to the unconnected state and would never become open, so
    // either state ends the wait.
    runLoopUntil([&] { return open() || socket_->state() == QAbstractSocket::UnconnectedState; });
  }

  // The next answer; status 0 when the connection closed before one arrived whole.
  RawHttpReply exchange(const QByteArray& request) {
    // An empty request writes nothing, so exchange({}) just waits for the answer to bytes sent
    // earlier through socket().
    socket_->write(request);
    runLoopUntil([&] { return whole() || socket_->state() == QAbstractSocket::UnconnectedState; });
    // The connection may have closed with the last bytes still in the socket's buffer. They are
    // taken in before the length is worked out, so a whole answer followed by a close is still
    // returned.
    received_ += socket_->readAll();
    const auto length = whole();
    if (length == 0) return {};
    auto reply = testing::parseRawHttpReply(received_.left(static_cast<qsizetype>(length)).toStdString());
    // Only this answer's bytes are removed. Whatever follows them belongs to the next answer on
    // the same connection.
    received_.remove(0, static_cast<qsizetype>(length));
    return reply;
  }

  // Nothing in this class closes the socket, so an unconnected state comes from the other end or
  // from a transport error. The result is false if the wait runs out with the connection still up.
  bool closesByItself() {
    return runLoopUntil([&] { return socket_->state() == QAbstractSocket::UnconnectedState; });
  }

 private:
  // The length of the first whole answer received, 0 while there is none.
  std::size_t whole() const {
    const auto headEnd = received_.indexOf("\r\n\r\n");
    if (headEnd < 0) return 0;
    const auto head = testing::parseRawHttpReply(received_.left(headEnd + 4).toStdString());
    const auto* length = head.header("content-length");
    // An answer without Content-Length counts as having no body, so one that is chunked or ends
    // with the connection would be cut off after its head. A length that is not a number makes
    // stoul throw.
    const std::size_t body = length != nullptr ? std::stoul(*length) : 0;
    // With the blank line found at offset 60 and a Content-Length of 5 the answer is 60 + 4 + 5 =
    // 69 bytes long, and 0 is returned until all 69 are here.
    const auto total = static_cast<std::size_t>(headEnd) + 4 + body;
    return static_cast<std::size_t>(received_.size()) >= total ? total : 0;
  }

  std::unique_ptr<QTcpSocket> socket_;
  QByteArray received_;
};

// Repeats method and target as the body, so an answer that reached the wrong connection or came
// out of turn shows in its text. The handler holds no state, so several threads can use it at
// once.
HttpServer::Handler echoTarget() {
  return [](HttpServerRequest request) -> QCoro::Task<HttpServerResponse> {
    co_return HttpServerResponse{200, {{"Content-Type", "text/plain"}}, request.method + " " + request.target, {}};
  };
}

TEST(HttpServerTransportTest, KeptAliveConnectionsCarryRequestsInTurnOnlyWhenBothSidesWantIt) {
  struct Case {
    const char* label;
    bool keepAlive;
    const char* clientHeader;  // besides Host
    bool staysOpen;
  };
  const Case cases[] = {
      {"kept alive", true, nullptr, true},
      {"kept alive, the client closing", true, "Connection: close", false},
      {"one request per connection", false, nullptr, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    HttpServerTransport transport;
    transport.keepAlive = c.keepAlive;
    HttpServer server(echoTarget(), {}, transport);
    // Port 0 lets the system choose a free port, which port() then reports. The port has a value
    // only after a listen that succeeded.
    server.listenOnLoopback(0);
    auto client = ClientConnection::plain(*server.port());
    std::vector<std::string> lines{"Host: 127.0.0.1"};
    if (c.clientHeader != nullptr) lines.emplace_back(c.clientHeader);
    // Three requests on one socket show that it is reused. Where the server closes after the
    // answer, only one can be asked.
    const int rounds = c.staysOpen ? 3 : 1;
    for (int i = 0; i < rounds; ++i) {
      const auto reply = client->exchange(rawHttpRequest("GET", "/r" + std::to_string(i), lines));
      EXPECT_EQ(reply.status, 200);
      EXPECT_EQ(reply.body, "GET /r" + std::to_string(i));
      const auto* connection = reply.header("connection");
      // HTTP/1.1 connections stay open by default, so a kept-alive answer needs no Connection
      // header, while one that ends the connection has to say so.
      if (c.staysOpen) {
        EXPECT_EQ(connection, nullptr);
      } else {
        ASSERT_NE(connection, nullptr);
        EXPECT_EQ(*connection, "close");
      }
    }
    if (c.staysOpen) {
      EXPECT_TRUE(client->open());
    } else {
      EXPECT_TRUE(client->closesByItself());
    }
  }
}

TEST(HttpServerTransportTest, AnswersReachTheirOwnConnectionsWhenSeveralThreadsServe) {
  HttpServerTransport transport;
  transport.ioThreads = 4;
  transport.keepAlive = true;
  HttpServer server(echoTarget(), {}, transport);
  server.listenOnLoopback(0);
  std::vector<std::unique_ptr<ClientConnection>> clients;
  // Twelve connections over four threads, so at least one thread has to serve several of them.
  for (int i = 0; i < 12; ++i) clients.push_back(ClientConnection::plain(*server.port()));
  // Every connection has a request in flight before any answer is read.
  for (std::size_t i = 0; i < clients.size(); ++i) {
    clients[i]->socket().write(rawHttpRequest("GET", "/c" + std::to_string(i) + "/0", {"Host: 127.0.0.1"}));
  }
  for (std::size_t i = 0; i < clients.size(); ++i) {
    SCOPED_TRACE(i);
    // Collects the answer to the request written in the loop above. The second request then goes
    // out on the same socket, to show that the connection still belongs to the same client after
    // its first answer.
    const auto first = clients[i]->exchange({});
    EXPECT_EQ(first.body, "GET /c" + std::to_string(i) + "/0");
    const auto second = clients[i]->exchange(rawHttpRequest("GET", "/c" + std::to_string(i) + "/1", {"Host: 127.0.0.1"}));
    EXPECT_EQ(second.body, "GET /c" + std::to_string(i) + "/1");
  }
}

// Bodies of PUT go to files (limit 64 KiB), others stay in memory (limit 1 KiB); the handler says where each
// body arrived and answers its bytes' digest.
class SpooledBodiesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder_.isValid());
    HttpServerLimits limits;
    // Holds for bodies kept in memory. A body that spoolBody sends to a file is measured against
    // the size returned there instead.
    limits.bodyLimit = 1024;
    HttpServerTransport transport;
    transport.keepAlive = true;
    transport.spoolFolder = folder_.path().toStdString();
    // Decides from the head alone, before the body is read: a size sends the body to a file under
    // that limit, nullopt keeps it in memory under bodyLimit.
    transport.spoolBody = [](const HttpServerRequest& head) -> std::optional<std::uint64_t> {
      if (head.method == "PUT") return 64 * 1024;
      return std::nullopt;
    };
    // A response returned here ends the request at its head, without the handler. With nullopt the
    // request goes on to its body.
    transport.answerHead = [](const HttpServerRequest& head) -> std::optional<HttpServerResponse> {
      if (head.header("x-refuse") == nullptr) return std::nullopt;
      return HttpServerResponse{401, {}, "refused " + head.target, {}};
    };
    server_ = std::make_unique<HttpServer>(
        [this](HttpServerRequest request) -> QCoro::Task<HttpServerResponse> {
          // A request whose body went over its limit still reaches the handler, marked with this
          // flag, and the handler has to answer it. Returning here also keeps it out of
          // filesSeen_.
          if (request.bodyTooLarge) co_return HttpServerResponse{413, {}, {}, {}};
          const bool inFile = request.bodyFile != nullptr;
          const auto bytes = inFile ? fileText(request.bodyFile->path()) : request.body;
          // A body has to arrive in one place only, so a request with both a file and text is
          // answered 500, a status that none of the tests expects.
          if (inFile && !request.body.empty()) co_return HttpServerResponse{500, {}, "both", {}};
          filesSeen_ += inFile ? 1 : 0;
          const auto digest = QCryptographicHash::hash(QByteArray::fromStdString(bytes), QCryptographicHash::Sha256);
          co_return HttpServerResponse{200, {}, std::string(inFile ? "file " : "memory ") + digest.toHex().toStdString(), {}};
        },
        limits, transport);
    server_->listenOnLoopback(0);
  }

  // Nothing listed in the spool folder, and no file of it open here.
  bool folderEmpty() const {
    // Both checks are needed: a file without a name is missing from the listing but still open,
    // and a file left behind after closing is listed but no longer open.
    return QDir(folder_.path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden) &&
           testing::openFilesUnder(folder_.path().toStdString()).empty();
  }

  QTemporaryDir folder_;
  int filesSeen_ = 0;
  // Declared last and so destroyed first, while the folder it spools into and the counter its
  // handler raises still exist.
  std::unique_ptr<HttpServer> server_;
};

TEST_F(SpooledBodiesTest, EachBodyGoesWhereItsHeadSaysUnderThatPlacesLimit) {
  struct Case {
    const char* label;
    const char* method;
    std::size_t size;
    bool chunked;
    int status;
    // Null when the body is refused, since there is then no place or digest to compare.
    const char* place;
  };
  // The last post has 40,000 bytes, which would fit the 65,536 of a file, so its 413 shows that
  // the memory limit of 1,024 was applied. The empty put still gets a file, because the choice
  // rests on the head and not on the size.
  const Case cases[] = {
      {"a put with its length", "PUT", 40'000, false, 200, "file"},
      {"a put in chunks", "PUT", 40'000, true, 200, "file"},
      {"an empty put", "PUT", 0, false, 200, "file"},
      {"a put of exactly the file limit", "PUT", 64 * 1024, false, 200, "file"},
      {"a post under the memory limit", "POST", 1000, false, 200, "memory"},
      {"a post over the memory limit though under the file limit", "POST", 40'000, true, 413, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto client = ClientConnection::plain(*server_->port());
    const auto body = patterned(c.size);
    const auto reply = client->exchange(rawHttpRequest(c.method, "/b", {"Host: 127.0.0.1"}, body, c.chunked));
    EXPECT_EQ(reply.status, c.status);
    if (c.place != nullptr) {
      const auto digest = QCryptographicHash::hash(QByteArray::fromStdString(body), QCryptographicHash::Sha256).toHex();
      EXPECT_EQ(reply.body, std::string(c.place) + " " + digest.toStdString());
    }
  }
  // Every temporary file went with its request.
  EXPECT_TRUE(runLoopUntil([&] { return folderEmpty(); }));
}

TEST_F(SpooledBodiesTest, ABodyBeingSpooledHasNoNameInTheFolderSoAKilledServerLeavesNothing) {
  auto client = ClientConnection::plain(*server_->port());
  const auto body = patterned(40'000);
  const auto request = rawHttpRequest("PUT", "/b", {"Host: 127.0.0.1"}, body);
  // Leaves off the last 30,000 bytes, so the head and the first 10,000 bytes of the body go out.
  // The server has begun the body but cannot finish it, which holds the file open while the folder
  // is looked at.
  const auto firstPart = request.size() - 30'000;
  client->socket().write(request.left(firstPart));
  // The server holds the file the body goes to open...
  ASSERT_TRUE(runLoopUntil([&] { return !testing::openFilesUnder(folder_.path().toStdString()).empty(); }));
  // ...which the folder does not list.
  EXPECT_TRUE(QDir(folder_.path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
      << QDir(folder_.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).join(", ").toStdString();
  // Sends the missing bytes. The digest below matches only if both parts ended up in the file
  // whole and in order.
  const auto reply = client->exchange(request.mid(firstPart));
  EXPECT_EQ(reply.status, 200);
  const auto digest = QCryptographicHash::hash(QByteArray::fromStdString(body), QCryptographicHash::Sha256).toHex();
  EXPECT_EQ(reply.body, "file " + digest.toStdString());
  EXPECT_TRUE(runLoopUntil([&] { return folderEmpty(); }));
}

TEST_F(SpooledBodiesTest, AFileBodyOverItsLimitIsRefusedAndTheConnectionClosed) {
  for (const bool chunked : {false, true}) {
    SCOPED_TRACE(chunked ? "in chunks" : "with its length");
    auto client = ClientConnection::plain(*server_->port());
    // One byte past the limit of 65,536. With a length the head already declares too much; in
    // chunks the excess shows only as the bytes arrive, so the two runs reach the limit in
    // different ways.
    const auto reply = client->exchange(rawHttpRequest("PUT", "/b", {"Host: 127.0.0.1"}, patterned(64 * 1024 + 1), chunked));
    EXPECT_EQ(reply.status, 413);
    // The fixture keeps connections alive, so the close comes from the refusal. Bytes of a body
    // left unread could not be told apart from the start of a next request.
    ASSERT_NE(reply.header("connection"), nullptr);
    EXPECT_EQ(*reply.header("connection"), "close");
    EXPECT_TRUE(client->closesByItself());
  }
  // The handler returns its 413 before the counting line, so zero means that neither body was
  // handed over as an accepted file.
  EXPECT_EQ(filesSeen_, 0);
  EXPECT_TRUE(runLoopUntil([&] { return folderEmpty(); }));
}

TEST_F(SpooledBodiesTest, AHeadRefusedByItselfIsAnsweredBeforeAnyOfItsBodyArrives) {
  struct Case {
    const char* label;
    const char* method;
    std::size_t declared;  // the body's length the head gives; only its first KiB is sent before the answer
    // True only where no body is owed. A connection refused with a body declared is closed, even
    // for the post, whose 1,000 bytes are all sent.
    bool keepsConnection;
  };
  const Case cases[] = {
      {"a put bound for a file", "PUT", 60'000, false},
      {"a put over the file limit", "PUT", 10 * 64 * 1024, false},
      {"a post bound for memory", "POST", 1000, false},
      {"a get without a body", "GET", 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto client = ClientConnection::plain(*server_->port());
    const std::vector<std::string> head{"Host: 127.0.0.1", "X-Refuse: yes", "Content-Length: " + std::to_string(c.declared)};
    auto request = rawHttpRequest(c.method, "/r", head);
    // Sends at most 1,024 bytes. The put that declares 60,000 leaves 58,976 unsent, so a server
    // that waited for the whole body would never answer.
    request += QByteArray::fromStdString(patterned(std::min<std::size_t>(c.declared, 1024)));
    const auto reply = client->exchange(request);
    EXPECT_EQ(reply.status, 401);
    EXPECT_EQ(reply.body, "refused /r");
    // The rest of the body was never sent, yet the answer came, and no file was begun for it.
    EXPECT_TRUE(folderEmpty());
    if (c.keepsConnection) {
      // With no body outstanding, the next bytes on the connection start a new request, which is
      // served as usual.
      EXPECT_EQ(client->exchange(rawHttpRequest("GET", "/next", {"Host: 127.0.0.1"})).status, 200);
    } else {
      ASSERT_NE(reply.header("connection"), nullptr);
      EXPECT_EQ(*reply.header("connection"), "close");
    }
  }
  // The refusal comes from answerHead, so the handler that does the counting never ran for the
  // puts.
  EXPECT_EQ(filesSeen_, 0);
}

TEST(HttpServerTransportTest, AnAnswerFromAFileArrivesWholeAndTheFileGoesAfterIt) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  // 3,145,733 bytes: three MiB and five more, so the answer does not end on a round block
  // boundary.
  const auto bytes = patterned(3 * 1'048'576 + 5);
  HttpServerTransport transport;
  transport.keepAlive = true;
  // The handler refers to folder and bytes by reference. Both are declared before the server and
  // therefore outlive it.
  HttpServer server(
      [&](HttpServerRequest) -> QCoro::Task<HttpServerResponse> {
        auto file = HttpServerBodyFile::create(folder.path().toStdString());
        // The stream is a temporary that is destroyed at the end of this statement, which flushes
        // and closes the file before it is handed to the response.
        std::ofstream(file->path(), std::ios::binary) << bytes;
        // When a file is given, its bytes are the answer and the text beside it must not appear.
        // Moving the file into the response hands over its ownership, so the handler keeps nothing
        // that would hold the file back.
        co_return HttpServerResponse{200, {{"Content-Type", "application/octet-stream"}}, "ignored", std::move(file)};
      },
      {}, transport);
  server.listenOnLoopback(0);
  auto client = ClientConnection::plain(*server.port());
  // The second round uses the same connection, so the first answer must have ended exactly at its
  // length.
  for (int round = 0; round < 2; ++round) {
    const auto reply = client->exchange(rawHttpRequest("GET", "/f", {"Host: 127.0.0.1"}));
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body.size(), bytes.size());
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing two strings of 3 MiB, as
    // EXPECT_EQ would try to do.
    EXPECT_TRUE(reply.body == bytes);
  }
  EXPECT_TRUE(runLoopUntil([&] {
    return QDir(folder.path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot) &&
           testing::openFilesUnder(folder.path().toStdString()).empty();
  }));
}

class HttpServerTlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string failure;
    auto made = testing::makeLoopbackCertificate(folder_.path(), "server", &failure);
    ASSERT_TRUE(made) << failure;
    certificate_ = *made;
  }

  HttpServerTransport tlsTransport(const testing::LoopbackCertificate& certificate) const {
    HttpServerTransport transport;
    transport.keepAlive = true;
    // The transport is given the paths of the two files, not their contents. A file that is
    // missing or does not fit therefore shows up when the server starts listening.
    transport.tls = HttpServerTls{certificate.certificateFile.toStdString(), certificate.keyFile.toStdString()};
    return transport;
  }

  // A TLS client that trusts only the given certificates (none: the system's authorities).
  std::unique_ptr<ClientConnection> tlsClient(quint16 port, const std::string& trustedPem) {
    auto socket = std::make_unique<QSslSocket>();
    auto configuration = QSslConfiguration::defaultConfiguration();
    // Replaces the default list of authorities and does not add to it, so a client given a
    // certificate trusts that one and not the system's.
    if (!trustedPem.empty()) configuration.setCaCertificates(QSslCertificate::fromData(QByteArray::fromStdString(trustedPem)));
    socket->setSslConfiguration(configuration);
    // Ownership moves to the client in the next statement, and the client hands the socket out as
    // a QTcpSocket. This pointer keeps the TLS calls within reach and stays valid as long as the
    // client lives.
    auto* raw = socket.get();
    auto client = std::make_unique<ClientConnection>(std::move(socket));
    raw->connectToHostEncrypted(QStringLiteral("127.0.0.1"), port);
    // The open() test would be too early here: a TLS socket counts as connected once TCP is up,
    // before the handshake is done. A refused handshake ends in the unconnected state.
    runLoopUntil([&] { return raw->isEncrypted() || raw->state() == QAbstractSocket::UnconnectedState; });
    return client;
  }

  QTemporaryDir folder_;
  testing::LoopbackCertificate certificate_;
};

TEST_F(HttpServerTlsTest, ServesClientsThatTrustItsCertificateAndNoPlainText) {
  HttpServer server(echoTarget(), {}, tlsTransport(certificate_));
  server.listenOnLoopback(0);

  auto trusting = tlsClient(*server.port(), certificate_.pem);
  // The cast holds because tlsClient puts a QSslSocket into the connection. A connection made by
  // plain() must not be cast this way.
  ASSERT_TRUE(static_cast<QSslSocket&>(trusting->socket()).isEncrypted());
  for (int i = 0; i < 2; ++i) {
    const auto reply = trusting->exchange(rawHttpRequest("GET", "/t" + std::to_string(i), {"Host: 127.0.0.1"}));
    EXPECT_EQ(reply.body, "GET /t" + std::to_string(i));
  }

  // A client trusting only the system's authorities refuses the handshake.
  auto doubting = tlsClient(*server.port(), {});
  EXPECT_FALSE(static_cast<QSslSocket&>(doubting->socket()).isEncrypted());

  // Plain HTTP to the TLS port gets no answer.
  auto plain = ClientConnection::plain(*server.port());
  // Status 0 is what exchange gives when no whole HTTP answer came.
  EXPECT_EQ(plain->exchange(rawHttpRequest("GET", "/p", {"Host: 127.0.0.1"})).status, 0);
}

TEST_F(HttpServerTlsTest, ACertificateOrKeyThatCannotServeIsRefusedAtListen) {
  std::string failure;
  const auto other = testing::makeLoopbackCertificate(folder_.path(), "other", &failure);
  ASSERT_TRUE(other) << failure;
  const auto missing = folder_.path() + "/missing.pem";
  struct Case {
    const char* label;
    QString certificate;
    QString key;
  };
  // The first two cases fail for want of a file. In the third each file is sound but the two do
  // not belong together, and in the fourth the file can be read but holds a certificate, not a
  // private key.
  const Case cases[] = {
      {"no certificate file", missing, certificate_.keyFile},
      {"no key file", certificate_.certificateFile, missing},
      {"the key of another certificate", certificate_.certificateFile, other->keyFile},
      {"a certificate where the key belongs", certificate_.certificateFile, certificate_.certificateFile},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    HttpServerTransport transport;
    transport.tls = HttpServerTls{c.certificate.toStdString(), c.key.toStdString()};
    HttpServer server(echoTarget(), {}, transport);
    // The constructor accepts the paths; the error appears only at listen, and afterwards the
    // server has no port.
    EXPECT_THROW(server.listenOnLoopback(0), HttpServerTlsError);
    EXPECT_FALSE(server.port());
  }
}

}  // namespace
}  // namespace quorvane::http_server

namespace quorvane::http_server {
namespace {

// A client connection from a chosen loopback address; none when that address cannot be bound here.
std::unique_ptr<ClientConnection> plainFrom(const char* source, quint16 port) {
  auto socket = std::make_unique<QTcpSocket>();
  if (!socket->bind(QHostAddress(QString::fromLatin1(source)), 0)) return nullptr;
  auto connection = std::make_unique<ClientConnection>(std::move(socket));
  connection->socket().connectToHost(QHostAddress::LocalHost, port);
  connection->waitConnected();
  return connection;
}

// Answers at once, or for "/hold" once `release` completes.
HttpServer::Handler holdingHandler(Completer<void>& release, int& held) {
  // Holds references, so release and held must outlive the server; the tests declare them before
  // it. The count rises before the wait, so held == 2 means that two requests are inside the
  // handler. One complete() lets all the held requests finish.
  return [&release, &held](HttpServerRequest request) -> QCoro::Task<HttpServerResponse> {
    if (request.target == "/hold") {
      ++held;
      co_await release.future().wait();
    }
    co_return HttpServerResponse{200, {}, request.target, {}};
  };
}

TEST(HttpServerLimitsTest, OneAddressHoldsNoMoreThanItsOwnShareAndItsNewConnectionReplacesItsOwnOldestWaitingOne) {
  HttpServerLimits limits;
  // Six leaves room to spare, so it is the limit of two per address that acts throughout this
  // test.
  limits.maxConnections = 6;
  limits.maxConnectionsPerAddress = 2;
  Completer<void> release;
  int held = 0;
  HttpServer server(holdingHandler(release, held), limits);
  server.listenOnLoopback(0);
  std::vector<std::unique_ptr<ClientConnection>> waiting;
  for (int i = 0; i < 2; ++i) {
    waiting.push_back(plainFrom("127.0.0.2", *server.port()));
    if (!waiting.back()) GTEST_SKIP() << "127.0.0.2 cannot be bound as a source address here";
    waiting.back()->socket().write("GET /hold HTTP/1.1\r\n");  // a head that has not ended
  }
  // A third from that address takes the place of its oldest; the other stays.
  auto third = plainFrom("127.0.0.2", *server.port());
  ASSERT_TRUE(third);
  EXPECT_TRUE(waiting[0]->closesByItself());
  EXPECT_TRUE(waiting[1]->open());
  // Another address is served all the same, none of the first one's connections closed for it.
  const auto other = testing::rawHttpExchange(*server.port(), rawHttpRequest("GET", "/other", {"Host: 127.0.0.1"}));
  EXPECT_EQ(other.status, 200);
  EXPECT_TRUE(waiting[1]->open() && third->open());
  // With both of its connections busy with requests, one more from the address is answered with the refusal.
  waiting[1]->socket().write("Host: 127.0.0.1\r\n\r\n");  // the head ends
  third->socket().write(rawHttpRequest("GET", "/hold", {"Host: 127.0.0.1"}));
  // Both requests have to be inside the handler before the fourth connection comes. Until then
  // their connections count as waiting for a head, and one of them could be closed to make room.
  ASSERT_TRUE(runLoopUntil([&] { return held == 2; }));
  auto fourth = plainFrom("127.0.0.2", *server.port());
  ASSERT_TRUE(fourth);
  EXPECT_EQ(fourth->exchange(rawHttpRequest("GET", "/more", {"Host: 127.0.0.1"})).status, 503);
  release.complete();
  EXPECT_EQ(waiting[1]->exchange({}).body, "/hold");
  EXPECT_EQ(third->exchange({}).body, "/hold");
}

TEST(HttpServerLimitsTest, AFullServerClosesTheConnectionWaitingLongestForAHeadToServeANewOne) {
  HttpServerLimits limits;
  limits.maxConnections = 4;
  HttpServerTransport transport;
  transport.keepAlive = true;
  Completer<void> release;
  int held = 0;
  HttpServer server(holdingHandler(release, held), limits, transport);
  server.listenOnLoopback(0);
  const auto port = *server.port();
  const auto get = [](const std::string& target) { return rawHttpRequest("GET", target, {"Host: 127.0.0.1"}); };
  // One connection busy with a request, one idle after its answer, then one that sent nothing and one in the
  // middle of its head: the server is full.
  auto busy = ClientConnection::plain(port);
  busy->socket().write(get("/hold"));
  // Makes sure this connection already counts as busy before the server fills up; otherwise it
  // would be the oldest one waiting for a head.
  ASSERT_TRUE(runLoopUntil([&] { return held == 1; }));
  auto idle = ClientConnection::plain(port);
  EXPECT_EQ(idle->exchange(get("/once")).status, 200);
  auto silent = ClientConnection::plain(port);
  auto halfHead = ClientConnection::plain(port);
  halfHead->socket().write("GET / HTTP/1.1\r\n");
  // Each new connection is served, in place of the one waiting longest for a head: first those that never sent
  // a whole head, then those idle between requests; never the busy one.
  struct Step {
    const char* label;
    ClientConnection* closed;
  };
  // Keeps the served connections alive. Dropping one would close it from the client's side and
  // free a place, and the next newcomer would then displace nobody.
  std::vector<std::unique_ptr<ClientConnection>> served;
  const std::vector<Step> steps{{"the silent one", silent.get()}, {"the one amid its head", halfHead.get()}, {"the idle one", idle.get()}};
  for (const auto& step : steps) {
    SCOPED_TRACE(step.label);
    // Each step closes one connection and adds one, so the server is back at its four and the next
    // step has to displace one again.
    served.push_back(ClientConnection::plain(port));
    EXPECT_EQ(served.back()->exchange(get("/new")).status, 200);
    EXPECT_TRUE(step.closed->closesByItself());
  }
  // The first of those served has idled longest since.
  auto fourth = ClientConnection::plain(port);
  EXPECT_EQ(fourth->exchange(get("/new")).status, 200);
  EXPECT_TRUE(served[0]->closesByItself());
  // The server now holds busy, served[1], served[2] and fourth, which is its limit of four.
  EXPECT_TRUE(served[1]->open() && served[2]->open() && busy->open());
  // Every connection busy: a new one is answered with the refusal, and the busy ones are answered.
  served[1]->socket().write(get("/hold"));
  served[2]->socket().write(get("/hold"));
  fourth->socket().write(get("/hold"));
  // One request held from the start and three more. Only when all four are in the handler is
  // nothing left that could be closed for a newcomer.
  ASSERT_TRUE(runLoopUntil([&] { return held == 4; }));
  EXPECT_EQ(testing::rawHttpExchange(port, get("/refused")).status, 503);
  release.complete();
  for (auto* connection : {busy.get(), served[1].get(), served[2].get(), fourth.get()}) {
    EXPECT_EQ(connection->exchange({}).body, "/hold");
  }
}

TEST(HttpServerLimitsTest, AFullServerMakesRoomFromTheAddressHoldingTheMostConnections) {
  HttpServerLimits limits;
  limits.maxConnections = 4;
  HttpServer server(echoTarget(), limits);
  server.listenOnLoopback(0);
  // The oldest waiting connection is 127.0.0.1's; 127.0.0.2 holds three younger ones.
  auto lone = ClientConnection::plain(*server.port());
  std::vector<std::unique_ptr<ClientConnection>> crowd;
  for (int i = 0; i < 3; ++i) {
    crowd.push_back(plainFrom("127.0.0.2", *server.port()));
    if (!crowd.back()) GTEST_SKIP() << "127.0.0.2 cannot be bound as a source address here";
  }
  auto newcomer = plainFrom("127.0.0.3", *server.port());
  ASSERT_TRUE(newcomer);
  EXPECT_EQ(newcomer->exchange(rawHttpRequest("GET", "/new", {"Host: 127.0.0.1"})).status, 200);
  EXPECT_TRUE(crowd[0]->closesByItself());
  EXPECT_TRUE(lone->open() && crowd[1]->open() && crowd[2]->open());
}

TEST(HttpServerLimitsTest, AnIpv6AddressCountsWithTheRestOfItsSlash64) {
  // An IPv4 address is a share of its own, and its IPv6-mapped form falls into that same share, so
  // one client does not get two. Other IPv6 addresses keep their first four groups, 64 bits, with
  // the rest set to zero: 2001:db8:1:2::5 gives 2001:db8:1:2::, and ::1 gives ::.
  const struct {
    const char* address;
    const char* share;
  } cases[] = {
      {"192.0.2.7", "192.0.2.7"},
      {"192.0.2.8", "192.0.2.8"},
      {"::ffff:192.0.2.7", "192.0.2.7"},
      {"2001:db8:1:2::5", "2001:db8:1:2::"},
      {"2001:db8:1:2:ffff:ffff:ffff:ffff", "2001:db8:1:2::"},
      {"2001:db8:1:3::5", "2001:db8:1:3::"},
      {"::1", "::"},
      {"not an address", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(connectionShareOf(c.address), c.share);
  }
}

TEST(HttpServerLimitsTest, ConnectionsThatSendNoHeadOrHoldTheirEndOpenAreClosedLongBeforeTheRequestTime) {
  // The request time is far past what the loop waits for a close: a close seen comes from the shorter limits.
  HttpServerLimits limits;
  limits.requestTimeout = std::chrono::minutes(10);
  limits.headTimeout = std::chrono::milliseconds(300);
  limits.keepAliveTimeout = std::chrono::milliseconds(600);
  for (const bool keepAlive : {false, true}) {
    SCOPED_TRACE(keepAlive ? "kept alive" : "one request per connection");
    HttpServerTransport transport;
    transport.keepAlive = keepAlive;
    HttpServer server(echoTarget(), limits, transport);
    server.listenOnLoopback(0);
    auto silent = ClientConnection::plain(*server.port());
    auto slowHead = ClientConnection::plain(*server.port());
    // The blank line that would end the head is missing, so the server is still waiting for a head
    // although bytes have arrived.
    slowHead->socket().write("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n");
    // Answered, then kept open by the client: idle on a kept-alive connection, or not reading the close.
    auto answered = ClientConnection::plain(*server.port());
    EXPECT_EQ(answered->exchange(rawHttpRequest("GET", "/once", {"Host: 127.0.0.1"})).status, 200);
    // The three limits run side by side. While the loop waits for the first close the other
    // connections move towards theirs, and one that has already closed returns at once.
    EXPECT_TRUE(silent->closesByItself());
    EXPECT_TRUE(slowHead->closesByItself());
    EXPECT_TRUE(answered->closesByItself());
  }
}

TEST(HttpServerLimitsTest, ARoutesOwnSmallerBodyLimitIsRefusedAsTheServersIs) {
  HttpServerTransport transport;
  // Gives one path a limit of its own; nullopt leaves the server's general limit in force. The
  // limit is inclusive: 10 bytes pass and 11 do not.
  transport.bodyLimitOf = [](const HttpServerRequest& head) -> std::optional<std::uint64_t> {
    if (head.path() == "/small") return 10;
    return std::nullopt;
  };
  HttpServer server(
      [](HttpServerRequest request) -> QCoro::Task<HttpServerResponse> {
        // A body over the route's limit reaches the handler with bodyTooLarge set, just as one
        // over the server's limit does. Otherwise the body is sent back, so its size can be
        // checked.
        co_return HttpServerResponse{request.bodyTooLarge ? 413 : 200, {}, request.body, {}};
      },
      {}, transport);
  server.listenOnLoopback(0);
  const struct {
    const char* target;
    std::size_t bytes;
    bool chunked;
    int status;
  } cases[] = {
      {"/small", 10, false, 200}, {"/small", 11, false, 413}, {"/small", 11, true, 413},
      {"/small", 10, true, 200},  {"/large", 5000, false, 200}, {"/large", 5000, true, 200},
  };
  // The limit counts the body's content and not what chunking adds around it: 10 bytes in chunks
  // still pass, although more than that crosses the wire.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.target) + " " + std::to_string(c.bytes) + (c.chunked ? " chunked" : ""));
    const auto reply = testing::rawHttpExchange(
        *server.port(), rawHttpRequest("POST", c.target, {"Host: 127.0.0.1", "Connection: close"}, std::string(c.bytes, 'x'), c.chunked));
    EXPECT_EQ(reply.status, c.status);
    if (c.status == 200) EXPECT_EQ(reply.body.size(), c.bytes);
  }
}

TEST(HttpServerLimitsTest, ANewConnectionNeverDisplacesOneWaitingOfAnAddressHoldingFewer) {
  HttpServerLimits limits;
  // The two busy connections and the one amid its head fill the server exactly, so the next
  // connection has to displace one or be refused.
  limits.maxConnections = 3;
  Completer<void> release;
  int held = 0;
  HttpServer server(holdingHandler(release, held), limits);
  server.listenOnLoopback(0);
  // 127.0.0.2 holds two connections busy with requests; 127.0.0.1 one amid its head.
  std::vector<std::unique_ptr<ClientConnection>> busy;
  for (int i = 0; i < 2; ++i) {
    busy.push_back(plainFrom("127.0.0.2", *server.port()));
    if (!busy.back()) GTEST_SKIP() << "127.0.0.2 cannot be bound as a source address here";
    busy.back()->socket().write(rawHttpRequest("GET", "/hold", {"Host: 127.0.0.1"}));
  }
  // Without this wait the two might still count as waiting, and the newcomer could take the place
  // of one from its own address.
  ASSERT_TRUE(runLoopUntil([&] { return held == 2; }));
  auto halfHead = ClientConnection::plain(*server.port());
  halfHead->socket().write("GET /mine HTTP/1.1\r\n");
  // Another from 127.0.0.2 finds no room of its own address's to take: it is refused.
  auto more = plainFrom("127.0.0.2", *server.port());
  ASSERT_TRUE(more);
  // The only connection waiting for a head is halfHead, but its address holds one and the
  // newcomer's holds two, so it may not be closed for this one.
  EXPECT_EQ(more->exchange(rawHttpRequest("GET", "/more", {"Host: 127.0.0.1"})).status, 503);
  // Ends the head begun earlier. The answer shows that the connection was left whole, not merely
  // open.
  EXPECT_EQ(halfHead->exchange(QByteArray("Host: 127.0.0.1\r\n\r\n")).body, "/mine");
  release.complete();
  for (auto& connection : busy) EXPECT_EQ(connection->exchange({}).body, "/hold");
}

TEST(HttpServerLimitsTest, AFullServerClosesTheSlowestBodyOfTheAddressHoldingTheMostForANewConnection) {
  struct Case {
    const char* label;
    std::chrono::milliseconds grace;
    std::uint64_t minRate;
    std::vector<std::size_t> sentFrom2;  // of each body from 127.0.0.2, of 2000 declared
    int closed;                          // the one of them refused for the newcomer; -1: the newcomer is refused
  };
  // After about 300 ms, bodies with 50, 1 and 10 bytes stand near 167, 3 and 33 bytes a second,
  // all under 1000, so the slowest, index 1, goes. In the other cases the grace still runs, 1500
  // bytes in that time is far above 10, or a rate of 0 makes no body too slow; then the newcomer
  // is refused.
  const Case cases[] = {
      {"slow bodies", std::chrono::milliseconds(100), 1000, {50, 1, 10}, 1},
      {"bodies in their first moments", std::chrono::minutes(10), 1000, {50, 1, 10}, -1},
      {"bodies coming fast enough", std::chrono::milliseconds(100), 10, {1500, 1500, 1500}, -1},
      {"no rate asked for", std::chrono::milliseconds(100), 0, {50, 1, 10}, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    HttpServerLimits limits;
    limits.maxConnections = 4;
    limits.bodyRateGrace = c.grace;
    limits.minBodyRate = c.minRate;
    HttpServer server(echoTarget(), limits);
    server.listenOnLoopback(0);
    // Declares 2,000 bytes, more than any case sends, so every body stays unfinished and its
    // connection occupied.
    const auto head = rawHttpRequest("POST", "/slow", {"Host: 127.0.0.1", "Content-Length: 2000"});
    // Three bodies from 127.0.0.2 and one as slow as the slowest of them from 127.0.0.3, which holds fewer.
    std::vector<std::unique_ptr<ClientConnection>> bodies;
    for (const auto sent : c.sentFrom2) {
      bodies.push_back(plainFrom("127.0.0.2", *server.port()));
      if (!bodies.back()) GTEST_SKIP() << "127.0.0.2 cannot be bound as a source address here";
      bodies.back()->socket().write(head + QByteArray(static_cast<qsizetype>(sent), 'x'));
    }
    auto lone = plainFrom("127.0.0.3", *server.port());
    ASSERT_TRUE(lone);
    lone->socket().write(head + "x");
    // Every body has begun (each counts its declared length in memory), then the grace has passed.
    ASSERT_TRUE(runLoopUntil([&] { return server.bodyBytesInMemory() == 4 * 2000; }));
    // Longer than the grace of 100 ms and far short of the ten minutes, so it decides which cases
    // have left their first moments behind.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    auto newcomer = ClientConnection::plain(*server.port());
    const auto reply = newcomer->exchange(rawHttpRequest("GET", "/new", {"Host: 127.0.0.1"}));
    // The one refused, the newcomer or the slow body, reads the refusal.
    if (c.closed < 0) {
      EXPECT_EQ(reply.status, 503);
    } else {
      EXPECT_EQ(reply.status, 200);
      EXPECT_EQ(bodies[static_cast<std::size_t>(c.closed)]->exchange({}).status, 503);
    }
    for (std::size_t i = 0; i < bodies.size(); ++i) {
      // Exactly one connection may pay for the newcomer; with closed at -1 all three bodies have
      // to stay open.
      if (static_cast<int>(i) != c.closed) EXPECT_TRUE(bodies[i]->open()) << "body " << i;
    }
    EXPECT_TRUE(lone->open());
  }
}

// A connection the server has no room for, or closes to make room for another, is answered with the transport's
// refusal for want of room and lingers as an answered connection does: its client, which sends its whole request
// and only then reads, reads the refusal where it once read a reset or a bare end.
TEST(HttpServerLimitsTest, AConnectionRefusedForWantOfRoomReadsTheRefusalAfterItsWholeRequest) {
  // Decides who is refused. Busy connections cannot be displaced, so the new one gets the refusal;
  // with the other three the oldest holder makes room and is itself the one refused.
  enum class Holding { busy, silent, amidHead, idleAfterAnswer };
  struct Case {
    const char* label;
    Holding holding;      // what the four connections holding 127.0.0.1's share do
    bool serverFull;      // 127.0.0.2 holds four busy ones too: the server's eight
    bool withBody;        // the refused request carries a body of declared length
  };
  const Case cases[] = {
      {"new, its address's connections all busy", Holding::busy, false, false},
      {"new with a body, its address's connections all busy", Holding::busy, false, true},
      {"new, the server's connections all busy", Holding::busy, true, false},
      {"closed for a newer one while it sent nothing", Holding::silent, false, false},
      {"closed for a newer one amid its head", Holding::amidHead, false, true},
      {"closed for a newer one idle after an answer", Holding::idleAfterAnswer, false, false},
  };
  const std::string refusal = R"({"error":{"code":"resource-exhausted"}})";
  // Large enough to be still on its way when the refusal is written. Closing a TCP socket with
  // unread bytes can send a reset, which may discard an answer the client has not read yet.
  const std::string body(300'000, 'b');
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    HttpServerLimits limits;
    // Four connections fill the share of one address, and four from each of two addresses fill the
    // server, so each limit can be met by itself.
    limits.maxConnections = 8;
    limits.maxConnectionsPerAddress = 4;
    HttpServerTransport transport;
    // Needed only for the idle case: without it the connection would be closed after its first
    // answer and could not sit idle.
    transport.keepAlive = c.holding == Holding::idleAfterAnswer;
    // A body and type of its own, so the test can tell that the refused client read this answer
    // and not some other 503.
    transport.memoryRefusal = HttpServerResponse{503, {{"Content-Type", "application/json"}}, refusal, nullptr};
    Completer<void> release;
    int held = 0;
    HttpServer server(holdingHandler(release, held), limits, transport);
    server.listenOnLoopback(0);
    const auto port = *server.port();
    const auto request = [&](const char* target, bool withBody) {
      return withBody ? rawHttpRequest("POST", target, {"Host: 127.0.0.1"}, body) : rawHttpRequest("GET", target, {"Host: 127.0.0.1"});
    };
    std::vector<std::unique_ptr<testing::LoopbackSocket>> holders;
    for (const char* source : c.serverFull ? std::vector{"127.0.0.1", "127.0.0.2"} : std::vector{"127.0.0.1"}) {
      for (int i = 0; i < 4; ++i) {
        holders.push_back(std::make_unique<testing::LoopbackSocket>(port, source));
        if (!holders.back()->connected()) GTEST_SKIP() << source << " cannot be bound as a source address here";
        auto& holder = *holders.back();
        if (c.holding == Holding::busy) holder.send(request("/hold", false).toStdString());
        if (c.holding == Holding::amidHead) holder.send("POST /late HTTP/1.1\r\n");
        if (c.holding == Holding::idleAfterAnswer) {
          holder.send(request("/first", false).toStdString());
          ASSERT_TRUE(runLoopUntil([&] { return holder.readable(0); }));
          // Taking the first answer out now keeps it away from what readToEnd returns later, which
          // has to be the refusal alone.
          EXPECT_EQ(testing::parseRawHttpReply(holder.readAvailable()).status, 200);
        }
      }
    }
    if (c.holding == Holding::busy) ASSERT_TRUE(runLoopUntil([&] { return held == static_cast<int>(holders.size()); }));
    std::unique_ptr<testing::LoopbackSocket> refused;
    if (c.holding == Holding::busy) {
      // No room: the new connection is the one refused.
      refused = std::make_unique<testing::LoopbackSocket>(port, c.serverFull ? "127.0.0.3" : "127.0.0.1");
      ASSERT_TRUE(refused->connected());
      // The whole request has to be accepted for sending before anything is read, as with a client
      // that writes first and reads afterwards.
      EXPECT_EQ(refused->send(request("/refused", c.withBody).toStdString()), static_cast<std::size_t>(request("/refused", c.withBody).size()));
    } else {
      // The newcomer is served in place of the oldest, which then sends its request (or the rest of it).
      auto newcomer = ClientConnection::plain(port);
      EXPECT_EQ(newcomer->exchange(request("/new", false)).status, 200);
      // The front holder connected first and so is the one displaced. It is taken out of the list
      // because the check below expects the remaining holders to be open.
      refused = std::move(holders.front());
      holders.erase(holders.begin());
      // Amid its head, the request line was sent earlier, so only the remaining headers and the
      // body follow. The other two have no head begun and send a complete request.
      const auto rest = c.holding == Holding::amidHead
                            ? "Host: 127.0.0.1\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body
                            : request("/second", c.withBody).toStdString();
      refused->send(rest);
    }
    // Reading to the end returns only once the server has closed, so this also shows that the
    // lingering connection ends.
    const auto reply = testing::parseRawHttpReply(refused->readToEnd());
    EXPECT_EQ(reply.status, 503) << reply.raw.substr(0, 200);
    EXPECT_EQ(reply.body, refusal);
    EXPECT_EQ(reply.header("connection") ? *reply.header("connection") : "", "close");
    // Everything else goes on: the others holding the room are still open, and the busy ones are answered.
    for (auto& holder : holders) EXPECT_FALSE(holder->closedByServer(0));
    // Comes after the check that the holders are open, so they are still occupied when it is made.
    release.complete();
    if (c.holding == Holding::busy) {
      for (auto& holder : holders) {
        ASSERT_TRUE(runLoopUntil([&] { return holder->readable(0); }));
        EXPECT_EQ(testing::parseRawHttpReply(holder->readAvailable()).body, "/hold");
      }
    }
  }
}

// Bodies held by the handler until released, answered with where each arrived and what it held.
class BodyMemoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    HttpServerLimits limits;
    // One body may have 5,000 bytes, one holder 6,000 in memory and the whole server 10,000. A
    // holder therefore reaches its budget with a second large body, and the server reaches its own
    // with the third holder.
    limits.bodyLimit = 5000;
    limits.bodyMemory = 10'000;
    limits.bodyMemoryPerHolder = 6'000;
    limits.maxConnections = 64;
    HttpServerTransport transport;
    // Names whom a body is counted against. With nullopt, for a request without the header, it is
    // counted against the client's address.
    transport.bodyHolderOf = [](const HttpServerRequest& head) -> std::optional<std::string> {
      if (const auto* member = head.header("x-member")) return *member;
      return std::nullopt;
    };
    server_ = std::make_unique<HttpServer>(
        [this](HttpServerRequest request) -> QCoro::Task<HttpServerResponse> {
          ++held_;
          // Holding each request here keeps its body's share of the budgets taken while further
          // requests arrive.
          co_await release_.future().wait();
          const bool inFile = request.bodyFile != nullptr;
          const auto bytes = inFile ? fileText(request.bodyFile->path()) : request.body;
          if (inFile && !request.body.empty()) co_return HttpServerResponse{500, {}, "both", {}};
          const auto digest = QCryptographicHash::hash(QByteArray::fromStdString(bytes), QCryptographicHash::Sha256);
          co_return HttpServerResponse{200, {}, std::string(inFile ? "file " : "memory ") + digest.toHex().toStdString(), {}};
        },
        limits, transport);
    server_->listenOnLoopback(0);
  }

  Completer<void> release_;
  int held_ = 0;
  // Declared last and so destroyed first, while the completer and the counter its handler refers
  // to still exist.
  std::unique_ptr<HttpServer> server_;
};

TEST_F(BodyMemoryTest, BodiesPastTheServersOrTheirHoldersBudgetWaitInFilesAndArriveWhole) {
  struct Case {
    const char* label;
    const char* member;  // null: held for the address
    std::size_t size;
    bool chunked;
    const char* place;
    std::uint64_t inMemoryAfter;  // of the server, with every request before it still held
  };
  // With 4,000 held, a's second body would make 8,000, past the holder's 6,000. With b's the
  // server holds 8,000, so c's 4,000 would make 12,000, past 10,000. The chunked body of 10 bytes
  // has no declared length and is counted as 5,000, which would make 13,000. The address's 2,000
  // reach 10,000 exactly, which is allowed.
  const Case cases[] = {
      {"a's first", "a", 4000, false, "memory", 4000},
      {"a's second, past a's budget", "a", 4000, false, "file", 4000},
      {"b's first", "b", 4000, false, "memory", 8000},
      {"c's first, past the server's budget", "c", 4000, false, "file", 8000},
      {"c's chunked one, counted at its limit", "c", 10, true, "file", 8000},
      {"the address's, up to the server's budget", nullptr, 2000, false, "memory", 10'000},
      {"a get without a body", "c", 0, false, "memory", 10'000},
  };
  std::vector<std::unique_ptr<ClientConnection>> clients;
  std::vector<std::string> bodies;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<std::string> head{"Host: 127.0.0.1"};
    if (c.member != nullptr) head.push_back(std::string("X-Member: ") + c.member);
    bodies.push_back(patterned(c.size));
    clients.push_back(ClientConnection::plain(*server_->port()));
    clients.back()->socket().write(rawHttpRequest(c.size == 0 ? "GET" : "POST", "/b", head, bodies.back(), c.chunked));
    const int before = held_;
    // One request at a time: each has to be inside the handler, and so counted, before the next is
    // sent, or the totals would depend on the order of arrival.
    ASSERT_TRUE(runLoopUntil([&] { return held_ == before + 1; }));
    EXPECT_EQ(server_->bodyBytesInMemory(), c.inMemoryAfter);
  }
  release_.complete();
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].label);
    const auto reply = clients[i]->exchange({});
    EXPECT_EQ(reply.status, 200);
    const auto digest = QCryptographicHash::hash(QByteArray::fromStdString(bodies[i]), QCryptographicHash::Sha256).toHex();
    // The place shows where the budgets sent the body, and the digest shows that it arrived whole
    // whether in memory or through a file.
    EXPECT_EQ(reply.body, std::string(cases[i].place) + " " + digest.toStdString());
  }
  // Each body's count went with its request.
  EXPECT_EQ(server_->bodyBytesInMemory(), 0u);
  // With the memory free again, a body is held in memory once more.
  auto again = ClientConnection::plain(*server_->port());
  const auto body = patterned(4000);
  const auto digest = QCryptographicHash::hash(QByteArray::fromStdString(body), QCryptographicHash::Sha256).toHex();
  // The completer has already completed, so the handler does not hold this request. Holder a was
  // past its budget before, so "memory" shows that its own count was given back as well as the
  // server's.
  EXPECT_EQ(again->exchange(rawHttpRequest("POST", "/b", {"Host: 127.0.0.1", "X-Member: a"}, body)).body,
            "memory " + digest.toStdString());
}

}  // namespace
}  // namespace quorvane::http_server
