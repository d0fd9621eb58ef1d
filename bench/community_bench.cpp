// Community reads on the embedded cloud:
// - BM_FeedQueryOverTenThousandEvents: one feed query (30 friends, newest 20) over 10,000 events of 500
//   members, read through the store's field index (goal: under 20 ms);
// - BM_MergeThirtyChunksOfTwenty: the merge of 30 chunks of 20 decoded events into one page (under 1 ms);
// - BM_GlobalBoardOverHundredThousandEntries: the global board of one layout among 100,000 entries of 200
//   layouts, half of them public (under 50 ms);
// and a friend's shared one-hour session read through the shared-session playback source: 36,000 GPS rows
// (10 Hz) and 72,000 OBD rows (20 Hz) downloaded from the embedded cloud, checked as text and decoded on a
// worker, with one computation over the whole session (goal: under 1.5 s on 2 cores; the counter
// `maxStallMs`, the longest gap between two ticks of a 5 ms main-loop timer, stays under 16 ms).
// The friends view model taking one update of 200 friendships with their profiles and shares, and the
// pane's three lists read from it (goal: under 2 ms).
// BM_SortTwoThousandFeedRows: the activity feed's 2,000 rows sorted by one column (by driver, track, best lap
// and date; goal: under 5 ms each).
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <functional>
#include <utility>

#include "bench/support/run_to_end.h"
#include "core/features/cloud/data/embedded_cloud.h"
#include "core/features/cloud/data/embedded_document_store.h"
#include "core/features/cloud/data/embedded_object_storage.h"
#include "core/features/cloud/domain/community_access_rules.h"
#include "core/features/community/data/firestore_activity_feed_repository.h"
#include "core/features/community/data/firestore_data_share_repository.h"
#include "core/features/community/data/firestore_leaderboard_repository.h"
#include "core/features/community/domain/activity_feed_merge.h"
#include "core/features/community/data/firestore_community_profile_repository.h"
#include "core/features/community/data/firestore_friends_repository.h"
#include "core/features/community/presentation/friends_view_model.h"
#include "core/features/session/data/session_stream_store.h"
#include "core/features/session/data/firestore_session_recording_cloud_store.h"
#include "core/platform/compression/gzip_bytes.h"
#include "desktop/features/community/feed_columns.h"

using namespace quorvane;

namespace {

using quorvane::bench::runToEnd;

constexpr int kGpsRows = 36'000;
constexpr int kObdRows = 72'000;
constexpr std::int64_t kStartUs = 1'710'331'200'000'000;

QCoreApplication& application() {
  static int argc = 1;
  static char name[] = "community_bench";
  static char* argv[] = {name, nullptr};
  static QCoreApplication app(argc, argv);
  return app;
}

std::string gpsCsv() {
  std::string text =
      "elapsedMs,timestampUs,latitude,longitude,altitudeM,speedKph,headingDeg,horizontalAccuracyM,accelX,accelY,"
      "accelZ\n";
  char line[160];
  for (int i = 0; i < kGpsRows; ++i) {
    const std::int64_t ms = i * 100;
    std::snprintf(line, sizeof line, "%lld,%lld,%.7f,%.7f,12.5,%.2f,%.1f,0.8,0.01,-0.02,0.98\n",
                  static_cast<long long>(ms), static_cast<long long>(kStartUs + ms * 1000), 52.1 + i * 1e-6,
                  4.3 + i * 1e-6, 80.0 + (i % 400) * 0.1, (i % 3600) * 0.1);
    text += line;
  }
  return text;
}

std::string obdCsv() {
  std::string text =
      "elapsedMs,timestampUs,speedKph,rpm,throttlePct,brakePct,coolantC,batteryV,engineLoadPct,intakeAirC,"
      "ambientAirC,oilTempC,fuelLevelPct,fuelRateLph,mapKpa,mafGps,timingAdvanceDeg\n";
  char line[200];
  for (int i = 0; i < kObdRows; ++i) {
    const std::int64_t ms = i * 50;
    std::snprintf(line, sizeof line, "%lld,%lld,%d,%d,%d,0,90,13.8,45,25,20,95,60,6.5,101,22.5,12\n",
                  static_cast<long long>(ms), static_cast<long long>(kStartUs + ms * 1000), 80 + i % 60,
                  3000 + i % 3000, i % 100);
    text += line;
  }
  return text;
}

// Alice's session in the cloud, shared with bob; bob's playback source over it.
struct SharedHour {
  QTemporaryDir dir;
  std::shared_ptr<community::FirestoreDataShareRepository> aliceShares;
  std::shared_ptr<community::FirestoreDataShareRepository> bobShares;
  SessionRecordingSummary session;
  std::vector<std::shared_ptr<cloud::EmbeddedCloud>> clouds;

  std::shared_ptr<session::FirestoreSessionRecordingCloudStore> member(const std::string& uid,
                                                                      std::shared_ptr<account::AuthRepository> auth,
                                                                      std::shared_ptr<community::FirestoreDataShareRepository>& shares) {
    auto cloud = cloud::EmbeddedCloud::open(std::filesystem::path(dir.path().toStdString()) / "cloud");
    cloud->setSignedInUid(uid);
    cloud->setAccessRule(&cloud::communityAccessAllowed);
    clouds.push_back(cloud);
    auto documents = std::make_shared<cloud::EmbeddedDocumentStore>(cloud);
    auto objects = std::make_shared<cloud::EmbeddedObjectStorage>(cloud);
    auto sessions = std::make_shared<session::FirestoreSessionRecordingCloudStore>(documents, objects);
    shares = std::make_shared<community::FirestoreDataShareRepository>(documents, std::move(auth), sessions);
    return sessions;
  }
};

class SignedIn final : public account::AuthRepository {
 public:
  explicit SignedIn(std::string uid) : uid_(std::move(uid)) {}
  std::optional<account::AuthSession> currentSession() const override { return account::AuthSession{uid_}; }
  QCoro::Task<void> signOut() override { co_return; }

 private:
  std::string uid_;
};

class SignedOut final : public account::AuthRepository {
 public:
  std::optional<account::AuthSession> currentSession() const override { return std::nullopt; }
  QCoro::Task<void> signOut() override { co_return; }
};

SharedHour& sharedHour() {
  static SharedHour* hour = [] {
    auto* made = new SharedHour;
    auto alice = made->member("alice", std::make_shared<SignedIn>("alice"), made->aliceShares);
    made->member("bob", std::make_shared<SignedIn>("bob"), made->bobShares);
    SessionRecordingSummary session;
    session.id = "hour";
    session.trackId = "track";
    session.startedAt = DateTime::utc(2026, 7, 1, 9);
    session.stoppedAt = DateTime::utc(2026, 7, 1, 10);
    for (const auto& [streamId, text] : {std::pair<std::string, std::string>{"gps", gpsCsv()}, {"obd", obdCsv()}}) {
      session::SessionTelemetryUpload upload;
      upload.stream.streamId = streamId;
      upload.stream.deviceType = streamId;
      upload.stream.format = "csv";
      upload.fileSizeBytes = static_cast<std::int64_t>(text.size());
      upload.checksumSha256 = QCryptographicHash::hash(QByteArray::fromStdString(text), QCryptographicHash::Sha256)
                                  .toHex()
                                  .toStdString();
      upload.bytes = gzipBytes(text);
      session.telemetryStreams.push_back(
          runToEnd(alice->saveTelemetryStream("hour", std::move(upload), DateTime::utc(2026, 7, 1, 10), "alice")));
    }
    made->session = runToEnd(alice->saveSession(true, session, DateTime::utc(2026, 7, 1, 10), "alice", {})).session;
    runToEnd(made->aliceShares->setSharing(true, "bob"));
    return made;
  }();
  return *hour;
}

void BM_DecodeASharedHour(benchmark::State& state) {
  application();
  auto& hour = sharedHour();
  const auto source = hour.bobShares->playbackDataSourceFor("alice");
  std::int64_t longestGapMs = 0;
  std::size_t rows = 0;
  for (auto _ : state) {
    QElapsedTimer sinceTick;
    sinceTick.start();
    QTimer ticker;
    ticker.setInterval(5);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
      longestGapMs = std::max<std::int64_t>(longestGapMs, sinceTick.restart());
    });
    ticker.start();
    rows = runToEnd(source->computeOver<std::size_t>(hour.session, [](const session::LoadedSession& loaded) {
      return loaded.gpsRows->size() + loaded.obdSamples->size();
    }));
    ticker.stop();
  }
  if (rows != static_cast<std::size_t>(kGpsRows + kObdRows)) state.SkipWithError("the session did not decode whole");
  state.counters["rows"] = static_cast<double>(rows);
  state.counters["maxStallMs"] = static_cast<double>(longestGapMs);
}
BENCHMARK(BM_DecodeASharedHour)->Unit(benchmark::kMillisecond)->UseRealTime();

// A cloud folder filled through the backend's own access, read by a member under the community rule.
struct FilledCloud {
  QTemporaryDir dir;
  std::shared_ptr<cloud::EmbeddedCloud> backendCloud;
  std::shared_ptr<cloud::EmbeddedDocumentStore> backend;
  std::shared_ptr<cloud::EmbeddedCloud> memberCloud;
  std::shared_ptr<cloud::EmbeddedDocumentStore> member;

  FilledCloud() {
    const auto folder = std::filesystem::path(dir.path().toStdString()) / "cloud";
    backendCloud = cloud::EmbeddedCloud::open(folder);
    backend = std::make_shared<cloud::EmbeddedDocumentStore>(backendCloud, cloud::EmbeddedDocumentStore::Access::backend);
    memberCloud = cloud::EmbeddedCloud::open(folder);
    memberCloud->setSignedInUid("reader");
    memberCloud->setAccessRule(&cloud::communityAccessAllowed);
    member = std::make_shared<cloud::EmbeddedDocumentStore>(memberCloud);
  }

  void fill(int count, const std::function<std::pair<std::string, cloud::CloudMap>(int)>& document) {
    std::vector<cloud::CloudWrite> batch;
    for (int i = 0; i < count; ++i) {
      auto [path, data] = document(i);
      batch.push_back(cloud::CloudWrite::setDocument(std::move(path), std::move(data)));
      if (batch.size() == 2'000 || i + 1 == count) runToEnd(backend->commit(std::exchange(batch, {})));
    }
  }
};

void BM_FeedQueryOverTenThousandEvents(benchmark::State& state) {
  application();
  static FilledCloud* events = [] {
    auto* made = new FilledCloud;
    made->fill(10'000, [](int i) {
      const std::string author = "m" + std::to_string(i % 500);
      const std::string session = "s" + std::to_string(i);
      return std::make_pair("activityEvents/" + author + "__" + session,
                            cloud::CloudMap{{"authorUid", author},
                                            {"displayName", "Driver " + author},
                                            {"sessionId", session},
                                            {"trackId", "track"},
                                            {"lapCount", 12},
                                            {"occurredAt", cloud::CloudTimestamp{kStartUs + i * 60'000'000LL}}});
    });
    return made;
  }();
  community::FirestoreActivityFeedRepository feed(events->member);
  std::vector<std::string> friends;
  for (int i = 0; i < 30; ++i) friends.push_back("m" + std::to_string(i * 7));
  std::size_t shown = 0;
  for (auto _ : state) shown = runToEnd(feed.loadFeed(friends, 20)).events.size();
  if (shown != 20) state.SkipWithError("the page is not full");
}
BENCHMARK(BM_FeedQueryOverTenThousandEvents)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MergeThirtyChunksOfTwenty(benchmark::State& state) {
  std::vector<std::vector<community::FeedChunkDocument>> chunks(30);
  for (int c = 0; c < 30; ++c) {
    for (int i = 0; i < 20; ++i) {
      community::ActivityEvent event;
      event.authorUid = "m" + std::to_string(c);
      event.sessionId = "s" + std::to_string(i);
      event.occurredAt = DateTime::fromEpochMicroseconds(kStartUs + ((i * 31 + c * 17) % 400) * 60'000'000LL, true);
      chunks[c].push_back({event.id(), event});
    }
  }
  std::size_t placed = 0;
  for (auto _ : state) {
    const auto merge = community::mergeFeedChunks(chunks, 20);
    placed = merge.page.size();
    benchmark::DoNotOptimize(merge);
  }
  if (placed != 20) state.SkipWithError("the page is not full");
}
BENCHMARK(BM_MergeThirtyChunksOfTwenty)->Unit(benchmark::kMicrosecond);

void BM_GlobalBoardOverHundredThousandEntries(benchmark::State& state) {
  application();
  static FilledCloud* entries = [] {
    auto* made = new FilledCloud;
    made->fill(100'000, [](int i) {
      const std::string uid = "m" + std::to_string(i / 200);
      const std::string layout = "layout" + std::to_string(i % 200);
      return std::make_pair("leaderboardEntries/" + uid + "__" + layout,
                            cloud::CloudMap{{"uid", uid},
                                            {"displayName", "Driver " + uid},
                                            {"trackId", "track" + std::to_string(i % 20)},
                                            {"layoutId", layout},
                                            {"bestLapMs", std::int64_t{60'000 + (i * 7919) % 40'000}},
                                            {"sessionId", "s" + std::to_string(i)},
                                            {"isPublic", i % 2 == 0}});
    });
    return made;
  }();
  community::FirestoreLeaderboardRepository boards(entries->member);
  std::size_t rows = 0;
  for (auto _ : state) {
    boards.invalidateCachedBoards();
    rows = runToEnd(boards.loadGlobalLeaderboard("track4", "layout4")).size();
  }
  if (rows != 50) state.SkipWithError("the board is not full");
}
BENCHMARK(BM_GlobalBoardOverHundredThousandEntries)->Unit(benchmark::kMillisecond)->UseRealTime();
// 200 friendships of alice's (every fourth a request either way), each friend with a profile and a share, so
// that the update writes nothing.
void BM_FriendsViewModelUpdate(benchmark::State& state) {
  application();
  constexpr int kFriendships = 200;
  std::vector<community::Friend> friends;
  std::map<std::string, bool> shares;
  for (int i = 0; i < kFriendships; ++i) {
    const std::string uid = "friend" + std::to_string(1000 + i);
    community::Friend f;
    f.myUid = "alice";
    f.friendship.id = community::Friendship::pairIdFor("alice", uid);
    f.friendship.members = {"alice", uid};
    f.friendship.requestedBy = i % 8 == 3 ? uid : "alice";
    f.friendship.status = i % 4 == 3 ? community::FriendStatus::pending : community::FriendStatus::accepted;
    f.profile = community::CommunityProfile{uid, "Driver " + std::to_string(i), uid, uid, std::nullopt, std::nullopt,
                                            true, true, std::nullopt, std::nullopt};
    friends.push_back(std::move(f));
    shares[uid] = i % 2 == 0;
  }
  // Signed out, the watches deliver nothing before the loop turns, and the updates come from here.
  QTemporaryDir dir;
  auto cloud = cloud::EmbeddedCloud::open(std::filesystem::path(dir.path().toStdString()) / "cloud");
  auto documents = std::make_shared<cloud::EmbeddedDocumentStore>(cloud);
  auto auth = std::make_shared<SignedOut>();
  auto profiles = std::make_shared<community::FirestoreCommunityProfileRepository>(documents, auth);
  community::FriendsViewModel vm(
      std::make_shared<community::FirestoreDataShareRepository>(
          documents, auth,
          std::make_shared<session::FirestoreSessionRecordingCloudStore>(
              documents, std::make_shared<cloud::EmbeddedObjectStorage>(cloud))),
      std::make_shared<community::FirestoreFriendsRepository>(documents, auth, profiles), "alice", profiles);
  vm.applySharesSnapshot(shares);
  std::size_t shown = 0;
  for (auto _ : state) {
    vm.applyFriendsSnapshot(friends);
    shown = vm.acceptedFriends().size() + vm.incomingRequests().size() + vm.outgoingRequests().size();
    benchmark::DoNotOptimize(shown);
  }
  if (shown != static_cast<std::size_t>(kFriendships) || !vm.defaultGrants().empty()) {
    state.SkipWithError("the update did not show every friendship, or it granted a share");
  }
}
BENCHMARK(BM_FriendsViewModelUpdate)->Unit(benchmark::kMicrosecond);

void BM_SortTwoThousandFeedRows(benchmark::State& state) {
  const auto column = static_cast<desktop::FeedColumn>(state.range(0));
  const char* names[] = {"Émile", "anna", "Björn", "zoë", "Ángel", "mark", "Ólafur", "kai"};
  const char* tracks[] = {"Zandvoort", "spa-francorchamps", "Assen", "Brands Hatch", "Nürburgring", "monza"};
  std::vector<community::ActivityEvent> events;
  for (int i = 0; i < 2'000; ++i) {
    community::ActivityEvent e;
    e.authorUid = "u" + std::to_string(i % 150);
    e.sessionId = "s" + std::to_string(i);
    e.displayName = std::string(names[(i * 7) % 8]) + " " + std::to_string(i % 97);
    e.trackId = "t";
    e.trackName = tracks[(i * 5) % 6];
    if (i % 3) e.layoutName = i % 2 ? "GP" : "National";
    e.lapCount = (i * 13) % 31;
    if (i % 7) e.bestLapMs = 80'000 + (i * 7'919) % 40'000;
    e.gpsNominalSampleRateHz = i % 4;
    e.occurredAt = DateTime::fromEpochMilliseconds(1'780'000'000'000 - i * 60'000LL, true);
    events.push_back(std::move(e));
  }
  const desktop::FeedSort sort{column, true};
  for (auto _ : state) {
    auto sorted = desktop::sortFeedEvents(events, sort);
    benchmark::DoNotOptimize(sorted.data());
  }
}
BENCHMARK(BM_SortTwoThousandFeedRows)
    ->Arg(static_cast<int>(desktop::FeedColumn::driver))
    ->Arg(static_cast<int>(desktop::FeedColumn::track))
    ->Arg(static_cast<int>(desktop::FeedColumn::bestLap))
    ->Arg(static_cast<int>(desktop::FeedColumn::date))
    ->Unit(benchmark::kMillisecond);

}  // namespace
