// The agent access server over a seeded session library, for the client test of tests/agent_client: a
// temporary data folder, one signed-in member with two plain sessions and "quarry-gps", a generated drive with
// GPS alone (six timed laps, the fourth through the pits; no accelerometer, no OBD), the seven tools on a free loopback port.
// Prints "port=<port> token=<token>" on one line and serves until its standard input closes.

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTemporaryDir>

#include <unistd.h>

#include <cstdio>
#include <memory>

#include "core/features/agent_access/data/agent_session_tools.h"
#include "core/features/agent_access/data/mcp_http_server.h"
#include "core/features/agent_access/presentation/agent_access.h"
#include "desktop/features/agent_access/agent_session_reader_factory.h"
#include "tests/support/circuit_library_session.h"
#include "tests/support/fake_sign_in.h"

namespace {

using namespace quorvane;

// Seeds a session library inside a Qt event loop and serves it over HTTP until the input ends.
// main owns the loop and the Harness, and starts serve as a coroutine just before entering the
// loop. serve signs in, opens the stores, writes the sessions and only then builds the reader and
// the server. The port line comes last, so its reader finds every session in place.
SessionRecordingSummary seededSession(const char* id, const char* track, int day) {
  SessionRecordingSummary s;
  s.id = id;
  s.trackId = track;
  s.trackName = track;
  s.carName = "GT86";
  s.startedAt = DateTime::utc(2026, 8, day, 10, 0, 0);
  s.stoppedAt = DateTime::utc(2026, 8, day, 10, 30, 0);
  s.recordedUtcOffsetMinutes = 0;
  return s;
}

// Lives in main, beyond the coroutine that fills it. Members are destroyed in reverse order: the
// server before the library, the library before the sign-in.
struct Harness {
  std::shared_ptr<testing::FakeAuthRepository> auth = std::make_shared<testing::FakeAuthRepository>();
  std::shared_ptr<desktop::ZizadArivaSessionLibrary> library;
  std::unique_ptr<agent_access::McpHttpServer> server;
};

QCoro::Task<void> serve(Harness& harness, std::filesystem::path home) {
  harness.auth->signIn("driver-A");
  harness.library = std::make_shared<desktop::ZizadArivaSessionLibrary>(desktop::ZizadArivaSessionLibrary::Config{
      std::move(home), std::make_shared<InMemoryPreferencesStore>(), harness.auth, nullptr, nullptr, nullptr});
  co_await harness.library->openStores();
  auto sink = harness.library->importSink();
  co_await sink->saveImportedSession(seededSession("hillside-1", "Hillside Raceway", 1));
  co_await sink->saveImportedSession(seededSession("lakeside-1", "Lakeside Circuit", 2));
  testing::CircuitSessionOptions gpsOnly;
  // One entry a lap; the fourth, 0.35, is the lap through the pits.
  gpsOnly.paces = {1.0, 1.03, 1.02, 0.35, 1.05, 1.04};
  gpsOnly.withObd = false;
  gpsOnly.trackId = "track-quarry";
  gpsOnly.trackName = "Quarry Park";
  auto writing = testing::writeCircuitLibrarySession(*harness.library, "quarry-gps", DateTime::utc(2026, 8, 3, 10, 0, 0),
                                                     std::move(gpsOnly));
  co_await std::move(writing);
  auto config = desktop::agentSessionReaderConfig(*harness.library, harness.auth);
  // Replaced before the config moves into the reader: the track catalogue it loads is empty.
  config.loadTrackCatalog = []() -> QCoro::Task<std::vector<TestTrackPtr>> { co_return std::vector<TestTrackPtr>{}; };
  auto reader = std::make_shared<agent_access::AgentSessionReader>(std::move(config));
  harness.server = std::make_unique<agent_access::McpHttpServer>(agent_access::newAgentAccessToken(),
                                                                 agent_access::agentSessionTools(reader));
  // Port 0 lets the system pick a free port, so port() is read only after this call.
  harness.server->start(0);
  std::printf("port=%u token=%s\n", static_cast<unsigned>(*harness.server->port()), harness.server->token().c_str());
  // Output to a pipe is buffered in full: unflushed, the line would stay here while the client
  // waits for it.
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QTemporaryDir home;
  if (!home.isValid()) return 1;
  qputenv("QUORVANE_HOME", home.path().toUtf8());
  // Declared after the temporary folder and so destroyed before it: the library is let go while
  // its files still exist.
  Harness harness;
  QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
  QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
    char scratch[256];
    // Input is read only to be thrown away; left unread, it would wake the notifier again and
    // again. 600 waiting bytes go as 256, 256 and 88; then end of input reads 0 and quits.
    if (::read(STDIN_FILENO, scratch, sizeof scratch) <= 0) app.quit();
  });
  // Harness and path are passed as arguments, not captured: the lambda is a temporary, and its
  // captures would be gone when the coroutine resumes.
  [](Harness& h, std::filesystem::path path) -> QCoro::Task<void> {
    try {
      co_await serve(h, std::move(path));
    } catch (const std::exception& error) {
      std::fprintf(stderr, "harness failed: %s\n", error.what());
      QCoreApplication::exit(2);
    }
  }(harness, home.path().toStdString());
  const int status = app.exec();
  // Null when the loop ended before serve had made the server.
  if (harness.server) harness.server->stop();
  return status;
}
