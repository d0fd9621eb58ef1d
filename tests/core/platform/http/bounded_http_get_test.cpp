/*
 * Sends bounded GETs to a loopback server and checks either the answer's status, body and tag or
 * the kind and text of the failure. One helper waits for the answer and lets exceptions through;
 * the other, built on it, turns an expected failure into a value that can be compared. Many URLs
 * carry a query while the expected messages name just the path, so a query that leaked into an
 * error text would fail the comparison.
 */
#include "core/platform/http/bounded_http_get.h"

#include <gtest/gtest.h>

#include <QHostAddress>
#include <QTcpServer>
#include <stdexcept>

#include "tests/support/loopback_http_server.h"
#include "tests/support/main_loop.h"

namespace quorvane {
namespace {

using namespace std::chrono_literals;
using testing::LoopbackHttpServer;
using Response = LoopbackHttpServer::Response;

// The real bounds: a test that expects an answer waits as long as the application would, so a loaded
// machine that is slow to move 10 MiB across loopback never turns the answer into a timeout.
BoundedHttpGetLimits realLimits() { return {}; }

// Short waits for the servers that stall on purpose, so the stall shows within a test; a slow machine only
// makes them time out sooner. The size bound stays the real one.
BoundedHttpGetLimits shortLimits() {
  BoundedHttpGetLimits limits;
  limits.connect = 2000ms;
  limits.head = 300ms;
  limits.chunkGap = 300ms;
  return limits;
}

// An exception raised in the coroutine comes out of await here, which both getFailure and the
// EXPECT_THROW below rely on.
BoundedHttpGetResponse get(const QString& url, HttpHeaders headers = {}, BoundedHttpGetLimits limits = realLimits()) {
  return testing::await(boundedHttpGet(QUrl(url), std::move(headers), limits));
}

// Exceptions of another type pass through uncaught, and an answer where a failure was expected
// raises logic_error, so neither can be mistaken for the failure under test.
BoundedHttpGetException getFailure(const QString& url, BoundedHttpGetLimits limits = realLimits()) {
  try {
    get(url, {}, limits);
  } catch (const BoundedHttpGetException& failure) {
    return failure;
  }
  throw std::logic_error("the GET did not fail");
}

TEST(BoundedHttpGetTest, NotModifiedGivesStatusAndTagWithoutBodyAndSendsOneClosingRequest) {
  LoopbackHttpServer server;
  server.set("/catalog.json", Response{.status = 304, .headers = {{"ETag", "\"v41\""}}});

  const BoundedHttpGetResponse answer = get(server.url("/catalog.json"), {{"if-none-match", "\"v40\""}});

  EXPECT_EQ(answer.statusCode, 304);
  EXPECT_TRUE(answer.bodyBytes.isEmpty());
  EXPECT_EQ(answer.etag, "\"v41\"");
  ASSERT_EQ(server.heads().size(), 1u);
  // Header names may be written in either case, so the head is lowered before it is searched; the
  // tag looked for is already in lower case.
  const QByteArray head = server.heads()[0].toLower();
  EXPECT_TRUE(head.contains("if-none-match: \"v40\"")) << head.toStdString();
  EXPECT_TRUE(head.contains("connection: close")) << head.toStdString();
}

TEST(BoundedHttpGetTest, BodyUpToTheBoundIsAcceptedAndOneByteMoreFailsNamingOnlyThePath) {
  LoopbackHttpServer server;
  // The bound is inclusive: 10,485,760 bytes are accepted and 10,485,761 are not.
  const QByteArray exact(kBoundedHttpGetMaxBodyBytes, 'a');
  server.set("/exact.json", Response{.body = exact, .headers = {{"ETag", "\"e\""}}});
  server.set("/over.json", Response{.body = exact + "b"});

  const BoundedHttpGetResponse answer = get(server.url("/exact.json?token=secret"));
  EXPECT_EQ(answer.statusCode, 200);
  EXPECT_EQ(answer.bodyBytes.size(), kBoundedHttpGetMaxBodyBytes);
  EXPECT_EQ(answer.etag, "\"e\"");

  const BoundedHttpGetException failure = getFailure(server.url("/over.json?token=secret"));
  EXPECT_EQ(failure.failure(), BoundedHttpGetFailure::tooLarge);
  EXPECT_EQ(failure.message(), "/over.json is larger than 10485760 bytes.");
  EXPECT_STREQ(failure.what(), "BoundedHttpGetException(tooLarge: /over.json is larger than 10485760 bytes.)");
}

// A compressed answer is bounded by what it inflates to, not by what crossed the wire.
TEST(BoundedHttpGetTest, InflatedBytesCountAgainstTheBound) {
  LoopbackHttpServer server;
  const QByteArray small = "{\"tracks\":[]}";
  const QByteArray bomb(kBoundedHttpGetMaxBodyBytes + 1, '0');
  // qCompress gives a zlib stream behind a four-byte length, which is what "deflate" carries.
  server.set("/small.json", Response{.body = qCompress(small).mid(4), .headers = {{"Content-Encoding", "deflate"}}});
  server.set("/bomb.json", Response{.body = qCompress(bomb, 9).mid(4), .headers = {{"Content-Encoding", "deflate"}}});
  // Guards the premise of the test. The compressed body is less than a hundredth of the bound, so
  // the tooLarge below can come only from counting inflated bytes.
  ASSERT_LT(qCompress(bomb, 9).size(), 100'000);

  EXPECT_EQ(get(server.url("/small.json")).bodyBytes, small);
  EXPECT_EQ(getFailure(server.url("/bomb.json")).failure(), BoundedHttpGetFailure::tooLarge);
}

TEST(BoundedHttpGetTest, SlowOrSilentServersEndWithinTheBounds) {
  struct Case {
    const char* name;
    Response response;
    // Empty when an answer is expected, in which case status is compared; when it is set, status
    // is not looked at.
    std::optional<BoundedHttpGetFailure> failure;
    int status;
  };
  const QByteArray longPage(10'000, 'x');
  const std::vector<Case> cases = {
      {"no head at all", Response{.hang = true}, BoundedHttpGetFailure::timeout, 0},
      {"head, then nothing", Response{.body = "{}", .stallAfterHead = true}, BoundedHttpGetFailure::timeout, 0},
      // Read to its end this page would take half an hour; the error answers without it.
      {"trickled error page", Response{.status = 503, .body = longPage, .headers = {{"ETag", "\"x\""}}, .trickleEvery = 200ms}, std::nullopt, 503},
      {"error page in one piece", Response{.status = 404, .body = longPage}, std::nullopt, 404},
      {"body in small pieces within the gap", Response{.body = "{\"a\":1}", .trickleEvery = 20ms}, std::nullopt, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackHttpServer server;
    server.set("/slow.json", c.response);
    if (c.failure) {
      const BoundedHttpGetException failure = getFailure(server.url("/slow.json?key=1"), shortLimits());
      EXPECT_EQ(failure.failure(), *c.failure);
      EXPECT_EQ(failure.message(), "Timed out fetching /slow.json.");
    } else {
      const BoundedHttpGetResponse answer = get(server.url("/slow.json"));
      EXPECT_EQ(answer.statusCode, c.status);
      // Only a 200 hands its body back. For the 503 and the 404 the page of 10,000 bytes is
      // dropped and the body is empty.
      EXPECT_EQ(answer.bodyBytes, c.status == 200 ? c.response.body : QByteArray());
    }
  }
}

TEST(BoundedHttpGetTest, TransportFaultsAreNetworkFailuresNamingTheErrorType) {
  QTcpServer closed;
  ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
  const quint16 port = closed.serverPort();
  // Listening and then closing leaves a port that was free a moment ago and has no listener, so
  // the connection is refused at once and no timeout is involved.
  closed.close();
  const BoundedHttpGetException refused =
      getFailure(QStringLiteral("http://127.0.0.1:%1/catalog.json?sig=abc").arg(port));
  EXPECT_EQ(refused.failure(), BoundedHttpGetFailure::network);
  EXPECT_EQ(refused.message(), "Could not fetch /catalog.json: ConnectionRefusedError.");

  LoopbackHttpServer server;
  // The server delivers this answer in full; the fault is in its content. It is still classed as a
  // network failure, with a message of its own.
  server.set("/broken.json", Response{.body = "definitely not gzip", .headers = {{"Content-Encoding", "gzip"}}});
  const BoundedHttpGetException broken = getFailure(server.url("/broken.json?sig=abc"));
  EXPECT_EQ(broken.failure(), BoundedHttpGetFailure::network);
  EXPECT_EQ(broken.message(), "The body of /broken.json would not inflate.");
}

TEST(BoundedHttpGetTest, UnsafeRequestsAreRefusedBeforeAnythingIsSent) {
  LoopbackHttpServer server;
  server.set("/catalog.json", Response{.body = "{}"});
  // The first two entries put a line break into a header's value or name, which would end that
  // line early and let the rest pass as another header. The other two are refused for their URL.
  const std::vector<std::pair<QString, HttpHeaders>> refused = {
      {server.url("/catalog.json"), {{"if-none-match", "\"a\"\r\nX-Injected: 1"}}},
      {server.url("/catalog.json"), {{"x-name\n", "v"}}},
      {QStringLiteral("https://example.com/catalog.json"), {}},
      {QStringLiteral("file:///etc/passwd"), {}},
  };
  for (const auto& [url, headers] : refused) {
    SCOPED_TRACE(url.toStdString());
    EXPECT_THROW(get(url, headers), std::invalid_argument);
  }
  // A request already on its way gets the chance to arrive first; without this the empty list
  // might only mean that the check came too early.
  testing::drainEvents();
  EXPECT_TRUE(server.requests().empty());
}

}  // namespace
}  // namespace quorvane
