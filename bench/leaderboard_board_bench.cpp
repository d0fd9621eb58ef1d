// The leaderboards section building its board of 50 rows (goal: under 1 ms):
// - BM_RankAndSortFiftyEntries: numbering the board's 50 entries and sorting them by driver name, the
//   costliest column (names are lower-cased once per row);
// - BM_BuildFiftyRowBoard: the pane's table rebuilt for a 50-entry board after a header click: the sort and
//   every row's widgets (rank, name with its friend menu, GPS badge, car, time).
// Widgets need the Qt application, so the program brings its own main.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>
#include <filesystem>

#include "bench/support/run_to_end.h"
#include "bench/support/widget_benchmark_main.h"
#include "core/features/cloud/data/embedded_cloud.h"
#include "core/features/cloud/data/embedded_document_store.h"
#include "core/features/cloud/data/embedded_object_storage.h"
#include "core/features/session/data/firestore_session_recording_cloud_store.h"
#include "core/features/cloud/domain/community_access_rules.h"
#include "core/features/community/data/firestore_community_profile_repository.h"
#include "core/features/community/data/firestore_data_share_repository.h"
#include "core/features/community/data/firestore_friends_repository.h"
#include "core/features/community/data/firestore_leaderboard_repository.h"
#include "desktop/features/community/leaderboard_rows.h"
#include "desktop/features/community/leaderboards_pane.h"

namespace quorvane::desktop {
namespace {

using quorvane::bench::runToEnd;

constexpr int kRows = 50;

// The board is public and read by its fixed reader; the friends repositories see nobody signed in, so the
// friend menus read "Add friend" without any read of their own.
class SignedOut final : public account::AuthRepository {
 public:
  std::optional<account::AuthSession> currentSession() const override { return std::nullopt; }
  QCoro::Task<void> signOut() override { co_return; }
};

cloud::CloudMap entryData(int i) {
  static const char* cars[] = {"Hatchback 1.6", "Roadster", "", "Coupe GT", "Kart"};
  cloud::CloudMap data{{"uid", "m" + std::to_string(i)},
                       {"displayName", (i % 3 == 0 ? "driver " : "Driver ") + std::to_string((i * 37) % 101)},
                       {"trackId", "spa"},
                       {"layoutId", "gp"},
                       {"bestLapMs", std::int64_t{120'000 + i * 137}},
                       {"sessionId", "s" + std::to_string(i)},
                       {"isPublic", true}};
  if (i % 7 != 0) data.set("carName", cars[i % 5]);
  if (i % 4 != 0) data.set("gpsNominalSampleRateHz", std::int64_t{i % 2 == 0 ? 10 : 1});
  return data;
}

void BM_RankAndSortFiftyEntries(benchmark::State& state) {
  std::vector<community::LeaderboardEntry> board;
  for (int i = 0; i < kRows; ++i) board.push_back(*community::FirestoreLeaderboardRepository::decodeEntry(entryData(i)));
  for (auto _ : state) {
    auto rows = sortedLeaderboardRows(board, {LeaderboardColumn::driver, true});
    benchmark::DoNotOptimize(rows.data());
  }
}
BENCHMARK(BM_RankAndSortFiftyEntries)->Unit(benchmark::kMicrosecond);

// A member's cloud holding one board of 50 public entries, and the section over it.
struct BoardFixture {
  QTemporaryDir dir;
  std::shared_ptr<cloud::EmbeddedCloud> cloud;
  std::shared_ptr<cloud::EmbeddedDocumentStore> documents;
  std::unique_ptr<community::FriendsViewModel> friends;
  std::unique_ptr<community::LeaderboardViewModel> board;
  std::unique_ptr<LeaderboardsPane> pane;

  BoardFixture() {
    const auto folder = std::filesystem::path(dir.path().toStdString()) / "cloud";
    auto backendCloud = cloud::EmbeddedCloud::open(folder);
    auto backend = std::make_shared<cloud::EmbeddedDocumentStore>(backendCloud, cloud::EmbeddedDocumentStore::Access::backend);
    std::vector<cloud::CloudWrite> writes;
    for (int i = 0; i < kRows; ++i) {
      writes.push_back(cloud::CloudWrite::setDocument("leaderboardEntries/m" + std::to_string(i), entryData(i)));
    }
    runToEnd(backend->commit(std::move(writes)));
    cloud = cloud::EmbeddedCloud::open(folder);
    cloud->setSignedInUid("reader");
    cloud->setAccessRule(&cloud::communityAccessAllowed);
    documents = std::make_shared<cloud::EmbeddedDocumentStore>(cloud);
    auto auth = std::make_shared<SignedOut>();
    auto profiles = std::make_shared<community::FirestoreCommunityProfileRepository>(documents, auth);
    auto friendships = std::make_shared<community::FirestoreFriendsRepository>(documents, auth, profiles);
    auto shares = std::make_shared<community::FirestoreDataShareRepository>(
        documents, auth,
        std::make_shared<session::FirestoreSessionRecordingCloudStore>(
            documents, std::make_shared<cloud::EmbeddedObjectStorage>(cloud)));
    friends = std::make_unique<community::FriendsViewModel>(shares, friendships, "reader", profiles);
    community::LeaderboardViewModel::Inputs inputs;
    inputs.leaderboards = std::make_shared<community::FirestoreLeaderboardRepository>(documents);
    inputs.friends = friendships;
    inputs.catalog = std::make_shared<RuntimeTrackCatalog>();
    board = std::make_unique<community::LeaderboardViewModel>(std::move(inputs));
    auto spa = std::make_shared<TestTrack>();
    spa->id = "spa";
    spa->name = "Spa";
    spa->layoutId = "gp";
    runToEnd(board->selectTrack(spa));
    pane = std::make_unique<LeaderboardsPane>(LeaderboardsPane::Inputs{board.get(), friends.get(), {}});
    pane->resize(900, 700);
  }
};

void BM_BuildFiftyRowBoard(benchmark::State& state) {
  static BoardFixture* fixture = new BoardFixture;
  if (fixture->board->entries().size() != kRows) {
    state.SkipWithError("the board did not load");
    return;
  }
  for (auto _ : state) {
    fixture->pane->changeSort(LeaderboardColumn::driver);
    state.PauseTiming();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    state.ResumeTiming();
  }
  if (fixture->pane->shownRows().size() != kRows) state.SkipWithError("the table is not full");
}
BENCHMARK(BM_BuildFiftyRowBoard)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quorvane::desktop

int main(int argc, char** argv) { return quorvane::bench::runBenchmarksInWidgetApplication(argc, argv); }
