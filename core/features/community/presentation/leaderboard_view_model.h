#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/features/cloud/data/cloud_document_store.h"
#include "core/features/community/data/firestore_friends_repository.h"
#include "core/features/community/data/firestore_leaderboard_repository.h"
#include "core/features/community/domain/leaderboard_entry.h"
#include "core/features/settings/data/unit_preferences.h"
#include "core/features/tracks/data/runtime_track_catalog.h"

namespace quorvane::community {

enum class LeaderboardScope { global, friends };

std::string_view leaderboardScopeName(LeaderboardScope scope);

// The state behind the leaderboards section: the chosen circuit layout and scope, the loaded board, the
// layouts the member has entries on, and the member's one request to have entries built from older sessions
// (the board is reloaded once the backend reports it done). Made by the community page with the member's id
// (empty when signed out); `changed` fires after each change and never after `dispose`. Board loads overlap
// freely: only the newest publishes. Main loop; nothing throws. Logs in scope "community_leaderboard".
class LeaderboardViewModel : public QObject {
  Q_OBJECT

 public:
  using CatalogLoader = std::function<QCoro::Task<std::vector<TestTrackPtr>>()>;

  struct Inputs {
    std::shared_ptr<FirestoreLeaderboardRepository> leaderboards;
    std::shared_ptr<FirestoreFriendsRepository> friends;
    std::shared_ptr<settings::UnitPreferences> units;  // may be null
    std::string uid;
    // The process's catalogue and its loader unless given.
    std::shared_ptr<RuntimeTrackCatalog> catalog;
    CatalogLoader loadCatalog;
  };

  explicit LeaderboardViewModel(Inputs inputs, QObject* parent = nullptr);
  ~LeaderboardViewModel() override;

  const std::string& uid() const { return inputs_.uid; }
  LeaderboardScope scope() const { return scope_; }
  const TestTrackPtr& selectedTrack() const { return selected_; }
  const std::vector<LeaderboardEntry>& entries() const { return entries_; }
  const std::set<std::string>& myTrackKeys() const { return myTrackKeys_; }
  bool isLoading() const { return loading_; }
  bool loadFailed() const { return loadFailed_; }
  bool backfillRequested() const { return backfillRequested_; }
  bool isWatchingBackfill() const { return backfillWatch_ != nullptr; }
  SpeedUnit speedUnit() const { return speedUnit_; }
  bool isDisposed() const { return disposed_; }

  bool canUseFriendsScope() const { return !inputs_.uid.empty(); }
  // A track is selected and names a layout.
  bool canQuery() const;
  // Catalogue layouts with a layout id, custom tracks left out, in catalogue order; then the layouts of the
  // member's own entries that the catalogue does not hold, named as the entries stored them.
  std::vector<TestTrackPtr> selectableTracks() const;

  // The first loads together, then the backfill request (not awaited), then the board when a track is chosen.
  QCoro::Task<void> initialize();
  // The board of the selected track in the current scope; also the retry.
  QCoro::Task<void> load();
  QCoro::Task<void> setScope(LeaderboardScope scope);
  QCoro::Task<void> selectTrack(TestTrackPtr track);
  // Fills the runtime catalogue from the loader when it holds nothing.
  QCoro::Task<void> ensureTrackCatalog();
  // The page calls this whenever it is shown again.
  QCoro::Task<void> reloadSpeedUnit();
  void dispose();

 signals:
  void changed();

 private:
  QCoro::Task<void> loadMyEntries();
  // The board of the layout: the global one, or that of the member and their accepted friends.
  static QCoro::Task<std::vector<LeaderboardEntry>> loadForScope(std::shared_ptr<FirestoreLeaderboardRepository> leaderboards,
                                                                 std::shared_ptr<FirestoreFriendsRepository> friends,
                                                                 std::string uid, bool friendsScope, std::string trackId,
                                                                 std::string layoutId);
  void resolveSelectedTrack();
  QCoro::Task<void> requestBackfill();
  void backfillSettled();
  void notify();

  Inputs inputs_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  TestTrackPtr selected_;
  LeaderboardScope scope_ = LeaderboardScope::global;
  std::vector<LeaderboardEntry> entries_;
  SpeedUnit speedUnit_ = SpeedUnit::mph;
  int speedUnitGeneration_ = 0;
  int loadGeneration_ = 0;
  std::set<std::string> myTrackKeys_;
  std::vector<LeaderboardEntry> myEntries_;
  bool loading_ = false;
  bool loadFailed_ = false;
  bool disposed_ = false;
  bool backfillRequested_ = false;
  bool backfillSettling_ = false;
  cloud::CloudListener backfillWatch_;
};

}  // namespace quorvane::community
