// The HTTP server when allocations fail where the test chooses (replaced_allocator.h): on an I/O thread while a
// body is counted against the memory budget, and on the server's Qt thread as a request is handed to its handler.
// Each failed request is answered or closed; the server goes on serving and counts nothing for good. And a server
// whose I/O threads cannot all be made says so and leaves none running.

#include "core/platform/http_server/http_server.h"

#include <gtest/gtest.h>

#include <QMetaObject>
#include <QObject>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>

#include "tests/allocation/replaced_allocator.h"
#include "tests/support/address_space_cap.h"
#include "tests/support/sanitized_build.h"
#include "tests/support/loopback_socket.h"
#include "tests/support/main_loop.h"
#include "tests/support/raw_http_exchange.h"

namespace quorvane::http_server {
namespace {

using quorvane::testing::failAllocationsOnThisThread;
using quorvane::testing::RawHttpReply;
using quorvane::testing::runLoopUntil;

// How long the test waits for any one answer: far past what a loaded machine needs, and what a server stuck for
// good never gives.
constexpr int kAnswerSeconds = 30;

// One request on a blocking connection of its own, read until the server closes it (or the wait runs out).
RawHttpReply exchangeOnThread(std::uint16_t port, const std::string& request) {
  quorvane::testing::LoopbackSocket socket(port, "127.0.0.1", kAnswerSeconds);
  socket.send(request);
  return quorvane::testing::parseRawHttpReply(socket.readToEnd());
}

// The exchange on a thread of its own while this thread's loop serves the handler.
RawHttpReply exchange(std::uint16_t port, const std::string& request) {
  auto answer = std::async(std::launch::async, [port, request] { return exchangeOnThread(port, request); });
  runLoopUntil([&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
               std::chrono::seconds(2 * kAnswerSeconds));
  return answer.get();
}

std::string post(const std::string& body) {
  return quorvane::testing::rawHttpRequest("POST", "/body", {"Host: 127.0.0.1", "Connection: close"}, body).toStdString();
}

// Where the test makes allocations fail: the `nth` allocation after the transport's `call`-th question for a
// body's holder (the first before the body is counted while it comes, the second before its work is), on that I/O
// thread.
// Less than the frame of the server's hand-over to its handler (the request, the handler and the answer it awaits).
constexpr std::size_t kFrameBytes = 256;

struct IoFailure {
  int call;
  int nth;
};

// A server whose bodies are counted for a holder of a long name (so that its key is a heap block of its own), and
// whose work is counted too.
struct FailingServer {
  explicit FailingServer(std::function<void()> onHolderAsked) {
    HttpServerLimits limits;
    limits.bodyMemory = 1'048'576;
    limits.bodyMemoryPerHolder = 1'048'576;
    HttpServerTransport transport;
    transport.bodyHolderOf = [asked = std::move(onHolderAsked)](const HttpServerRequest&) -> std::optional<std::string> {
      std::optional<std::string> holder(std::string(48, 'h'));
      asked();
      return holder;
    };
    transport.bodyWorkBytes = [](const HttpServerRequest&, std::uint64_t bytes) { return 2 * bytes; };
    transport.memoryRefusal = HttpServerResponse{503, {}, "no memory", nullptr};
    server = std::make_unique<HttpServer>(
        [](HttpServerRequest request) -> QCoro::Task<HttpServerResponse> {
          co_return HttpServerResponse{200, {}, "took " + std::to_string(request.body.size()), nullptr};
        },
        limits, std::move(transport));
    server->listenOnLoopback(0);
  }
  // A server stuck for good (a deadlocked I/O thread) cannot be closed: it is left to the program's end.
  ~FailingServer() {
    if (stuck) (void)server.release();
  }
  std::uint16_t port() const { return *server->port(); }

  std::unique_ptr<HttpServer> server;
  bool stuck = false;
};

TEST(HttpServerAllocationFailureTest, AFailedAllocationWhileABodyIsCountedLeavesTheServerServingAndNothingCounted) {
  for (const IoFailure failure : {IoFailure{1, 1}, IoFailure{1, 2}, IoFailure{1, 3}, IoFailure{1, 4}, IoFailure{1, 5},
                                  IoFailure{1, 6}, IoFailure{2, 1}, IoFailure{2, 2}, IoFailure{2, 3}, IoFailure{2, 4},
                                  IoFailure{2, 5}, IoFailure{2, 6}}) {
    SCOPED_TRACE("question " + std::to_string(failure.call) + ", allocation " + std::to_string(failure.nth));
    std::atomic<int> asked{0};
    std::atomic<bool> armed{true};
    FailingServer server([&] {
      if (++asked == failure.call && armed.exchange(false)) failAllocationsOnThisThread(failure.nth);
    });
    const auto failed = exchange(server.port(), post(std::string(1000, 'x')));
    // The failed request is answered or its connection closed; the next one is served as ever.
    const auto next = exchange(server.port(), post(std::string(1000, 'y')));
    EXPECT_EQ(next.status, 200) << "after a failed request answered " << failed.status;
    server.stuck = next.status == 0;
    if (server.stuck) continue;
    EXPECT_TRUE(runLoopUntil([&] { return server.server->bodyBytesInMemory() == 0; }, std::chrono::seconds(kAnswerSeconds)))
        << server.server->bodyBytesInMemory() << " bytes still counted";
  }
}

// A library on an I/O thread's step that tells its own want of memory as another failure (OpenSSL's HMAC of an ID
// token, which allocates with malloc, failed as a std::runtime_error) let it out of the step, where nothing may
// throw, and the process ended ("terminate called without an active exception"). Any failure a step lets out ends
// that connection only: the request is answered as refused for memory or its connection closed, the next served.
TEST(HttpServerAllocationFailureTest, AnyOtherFailureLeavingAnIoThreadsStepEndsOnlyItsConnection) {
  std::atomic<bool> armed{true};
  FailingServer server([&] {
    if (armed.exchange(false)) throw std::runtime_error("HMAC-SHA256 failed");
  });
  const auto failed = exchange(server.port(), post(std::string(1000, 'x')));
  EXPECT_NE(failed.status, 200) << failed.raw;
  const auto next = exchange(server.port(), post(std::string(1000, 'y')));
  EXPECT_EQ(next.status, 200) << "after a failed request answered " << failed.status;
  EXPECT_EQ(next.body, "took 1000");
}

TEST(HttpServerAllocationFailureTest, ARequestWhoseHandlerFindsNoMemoryToStartIsAnsweredAsRefusedForMemory) {
  // The server's Qt thread is this one: its first block of a few hundred bytes after the body's holder was asked for
  // is the frame of the request's hand-over to the handler (the loop meanwhile makes only small ones).
  QObject here;
  std::atomic<bool> armed{true};
  FailingServer server([&] {
    if (armed.exchange(false)) {
      QMetaObject::invokeMethod(&here, [] { failAllocationsOnThisThread(1, 1, kFrameBytes); }, Qt::QueuedConnection);
    }
  });
  const auto refused = exchange(server.port(), post(std::string(1000, 'x')));
  failAllocationsOnThisThread(0);
  EXPECT_EQ(refused.status, 503) << refused.raw;
  EXPECT_EQ(refused.body, "no memory");
  const auto next = exchange(server.port(), post(std::string(1000, 'y')));
  EXPECT_EQ(next.status, 200);
  EXPECT_EQ(next.body, "took 1000");
}

// Listening under an address-space limit that leaves room for one more thread's stack and not for a second: the
// thread that could not be made threw std::system_error out of the listen while the one made before it was still
// joinable, whose destruction ended the process (std::terminate). The listen now throws HttpServerThreadError
// saying how many were made and why, and the threads made are stopped and joined.
TEST(HttpServerAllocationFailureTest, IoThreadsThatCannotAllBeMadeAreToldAndThoseMadeAreJoined) {
  if (quorvane::testing::kUnderAddressSanitizer) GTEST_SKIP() << "an address-space cap cannot hold a sanitised build";
  constexpr int kThreads = 4;
  // A thread's stack is the process's stack limit, or glibc's 32 MiB when that is unlimited.
  rlimit stack{};
  ASSERT_EQ(::getrlimit(RLIMIT_STACK, &stack), 0);
  const std::uint64_t stackBytes = stack.rlim_cur == RLIM_INFINITY ? 32ull << 20 : stack.rlim_cur;
  HttpServerTransport transport;
  transport.ioThreads = kThreads;
  HttpServer server([](HttpServerRequest) -> QCoro::Task<HttpServerResponse> { co_return HttpServerResponse{}; },
                    HttpServerLimits{}, std::move(transport));
  const int outcome = quorvane::testing::exitCodeUnderAddressSpaceCap(stackBytes + stackBytes / 2, [&] {
    try {
      server.listenOnLoopback(0);
    } catch (const HttpServerThreadError& error) {
      return error.made() >= 1 && error.made() < kThreads && error.wanted() == kThreads &&
             error.code() == std::errc::resource_unavailable_try_again && !server.port();
    }
    return false;
  });
  EXPECT_EQ(outcome, 0) << "1: listened or told wrongly; 2: another exception; -1: the process ended";
}

}  // namespace
}  // namespace quorvane::http_server
