// The cloud pull of sessions on the embedded cloud, and the in-memory decode of a downloaded stream:
// - a pull planning 1,000 index rows of which 50 changed (50 document reads and local writes); goal 300 ms;
// - a pass with nothing to do over 1,000 sessions (one index read, no document read, one notes read, nothing
//   owed); goal 100 ms (150 ms for the full pass);
// - a pass over 1,000 sessions whose notes changed elsewhere for 100 of them (one notes query, 100 local
//   writes); goal 200 ms;
// - the decode and verification of a 20 MiB stream held in memory as its gzip object; goal 150 ms.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCryptographicHash>
#include <QTemporaryDir>
#include <memory>
#include <string>

#include "bench/support/offscreen_benchmark_main.h"
#include "bench/support/run_to_end.h"
#include "core/features/cloud/data/embedded_cloud.h"
#include "core/features/cloud/data/embedded_document_store.h"
#include "core/features/cloud/data/embedded_object_storage.h"
#include "core/features/session/data/firestore_session_recording_cloud_store.h"
#include "core/features/session/data/telemetry_object_decoding.h"
#include "core/platform/compression/gzip_bytes.h"
#include "core/platform/preferences/preferences_store.h"
#include "desktop/platform/desktop_session_stores.h"
#include "tests/support/fake_sign_in.h"

using namespace quorvane;

namespace {

using quorvane::bench::runToEnd;

constexpr int kSessions = 1000;
constexpr int kChanged = 50;
constexpr const char* kUid = "bench-driver";

SessionRecordingSummary benchSession(int index) {
  SessionRecordingSummary session;
  session.id = "s" + std::to_string(index);
  session.trackId = "track";
  session.carName = "car";
  session.startedAt = DateTime::utc(2026, 8, 1, 10, 0, 0);
  session.stoppedAt = DateTime::utc(2026, 8, 1, 10, 30, 0);
  return session;
}

// One install whose 1,000 sessions all stand in the account's cloud as they do locally.
struct PullFixture {
  QTemporaryDir folder;
  std::shared_ptr<cloud::EmbeddedCloud> cloud;
  std::shared_ptr<cloud::EmbeddedDocumentStore> documents;
  std::shared_ptr<cloud::EmbeddedObjectStorage> objects;
  std::shared_ptr<session::FirestoreSessionRecordingCloudStore> sessionCloud;
  std::shared_ptr<testing::FakeAuthRepository> auth = std::make_shared<testing::FakeAuthRepository>();
  desktop::DesktopSessionStores stores;
  std::vector<std::string> hashes;

  PullFixture() {
    const std::filesystem::path root(folder.path().toStdString());
    cloud = cloud::EmbeddedCloud::open(root / "cloud");
    cloud->setSignedInUid(kUid);
    documents = std::make_shared<cloud::EmbeddedDocumentStore>(cloud);
    objects = std::make_shared<cloud::EmbeddedObjectStorage>(cloud);
    sessionCloud = std::make_shared<session::FirestoreSessionRecordingCloudStore>(documents, objects);
    stores = runToEnd(desktop::DesktopSessionStores::open(root / "home", std::make_shared<InMemoryPreferencesStore>(),
                                                          auth, sessionCloud));
    auth->signIn(kUid);
    const DateTime savedAt = DateTime::utc(2026, 8, 2, 9, 0, 0);
    for (int i = 0; i < kSessions; ++i) {
      const auto saved = runToEnd(sessionCloud->saveSession(false, benchSession(i), savedAt, kUid, {}));
      runToEnd(stores.mirror->saveSessionAuthoringTelemetryPresence(saved.session));
      runToEnd(stores.syncState->rememberSessionOwner(saved.session.id, std::string(kUid), saved.session.id));
      runToEnd(stores.syncState->rememberSessionCloudHash(saved.session.id, saved.session.id, saved.summaryHash, kUid));
      hashes.push_back(saved.summaryHash);
    }
    runToEnd(stores.sessions->refreshSessionsFromCloud());
  }

  // The next pull finds the first 50 sessions changed elsewhere.
  void forgetFifty() {
    for (int i = 0; i < kChanged; ++i) {
      const std::string id = "s" + std::to_string(i);
      runToEnd(stores.syncState->rememberSessionCloudHash(id, id, std::string(64, '0'), kUid));
    }
  }
};

// Made once and left to the end of the process: its stores answer on the application's loop, which is gone
// by the time statics are destroyed.
PullFixture& pullFixture() {
  static PullFixture* fixture = new PullFixture;
  return *fixture;
}

void BM_PullOfAThousandRowsWithFiftyChanged(benchmark::State& state) {
  auto& fixture = pullFixture();
  for (auto _ : state) {
    state.PauseTiming();
    fixture.forgetFifty();
    state.ResumeTiming();
    runToEnd(fixture.stores.sessions->refreshSessionsFromCloud());
  }
}
BENCHMARK(BM_PullOfAThousandRowsWithFiftyChanged)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PassWithNothingToDoOverAThousandSessions(benchmark::State& state) {
  auto& fixture = pullFixture();
  for (auto _ : state) runToEnd(fixture.stores.sessions->refreshSessionsFromCloud());
}
BENCHMARK(BM_PassWithNothingToDoOverAThousandSessions)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_NotesPassOverAThousandSessionsWithAHundredChanged(benchmark::State& state) {
  auto& fixture = pullFixture();
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<cloud::CloudWrite> writes;
    ++round;
    for (int i = 0; i < 100; ++i) {
      const std::string id = "s" + std::to_string(i * 10);
      writes.push_back(cloud::CloudWrite::setDocument(
          "users/" + std::string(kUid) + "/sessionNotes/" + id,
          cloud::CloudMap{{"schemaVersion", 1},
                          {"sessionId", id},
                          {"notes", "Round " + std::to_string(round)},
                          {"updatedAt", cloud::CloudValue::serverTime()}}));
    }
    runToEnd(fixture.documents->commit(std::move(writes)));
    state.ResumeTiming();
    runToEnd(fixture.stores.sessions->refreshSessionsFromCloud());
  }
}
BENCHMARK(BM_NotesPassOverAThousandSessionsWithAHundredChanged)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_InMemoryDecodeOfTwentyMebibytes(benchmark::State& state) {
  std::string text;
  text.reserve(20 << 20);
  for (int row = 0; text.size() < (20u << 20); ++row) {
    text += std::to_string(row) + ",51." + std::to_string(100000 + row % 90000) + ",-1." +
            std::to_string(200000 + row % 70000) + "," + std::to_string(row % 300) + "\n";
  }
  text.resize(20 << 20);
  const auto object = gzipBytes(text);
  const std::string checksum =
      QCryptographicHash::hash(QByteArray::fromStdString(text), QCryptographicHash::Sha256).toHex().toStdString();
  for (auto _ : state) {
    auto decoded = session::decodeTelemetryStorageBytesNow(checksum, 64 << 20, object, {});
    if (!decoded.verified) state.SkipWithError("the stream did not verify");
    benchmark::DoNotOptimize(decoded.bytes.data());
  }
}
BENCHMARK(BM_InMemoryDecodeOfTwentyMebibytes)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return quorvane::bench::runBenchmarksOffscreen(argc, argv);
}
