#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/features/community/data/firestore_activity_feed_repository.h"
#include "core/features/community/data/firestore_data_share_repository.h"
#include "core/features/community/data/firestore_friends_repository.h"
#include "core/features/community/domain/activity_event.h"
#include "core/features/session/domain/session_recording_summary.h"

namespace quorvane::community {

// How a load of every remaining feed page ended.
enum class FeedPaginationDrainResult { complete, busy, stalled, pageLimitReached, failed, superseded };
std::string_view feedPaginationDrainResultName(FeedPaginationDrainResult result);

// What the feed reads: the accepted friends, a page of their events, who shares sessions with the member and
// one shared session. `over` reads them from the community repositories; tests give their own.
struct FeedSources {
  std::function<QCoro::Task<std::vector<std::string>>()> acceptedFriendUids;
  std::function<QCoro::Task<ActivityFeedPage>(std::vector<std::string>, std::size_t, ActivityFeedPageTokenPtr)> loadFeed;
  std::function<QCoro::Task<std::vector<std::string>>()> loadInboundSharerUids;
  std::function<QCoro::Task<std::optional<SessionRecordingSummary>>(std::string ownerUid, std::string sessionId)>
      loadSharedSession;

  static FeedSources over(std::shared_ptr<FirestoreActivityFeedRepository> feed,
                          std::shared_ptr<FirestoreDataShareRepository> shares,
                          std::shared_ptr<FirestoreFriendsRepository> friends);
};

// The state behind the Activity section: the events of the member's accepted friends, newest first, a page at
// a time; every remaining page at once for a sort that needs the whole feed (at most 100 pages per call); the
// ids of friends who share sessions with the member, and such a friend's session for a feed row. A refresh
// starts a new generation and whatever an older one still delivers is dropped. An event is listed once
// whichever page repeats it. `changed` fires after every change and never after `dispose`. Main loop only;
// nothing throws to the caller.
class FeedViewModel : public QObject {
  Q_OBJECT

 public:
  static constexpr std::size_t kDefaultPageSize = 20;
  static constexpr int kMaxDrainPages = 100;

  FeedViewModel(std::shared_ptr<FirestoreActivityFeedRepository> feed,
                std::shared_ptr<FirestoreDataShareRepository> shares,
                std::shared_ptr<FirestoreFriendsRepository> friends, QObject* parent = nullptr);
  explicit FeedViewModel(FeedSources sources, QObject* parent = nullptr);
  ~FeedViewModel() override;

  std::size_t pageSize() const { return pageSize_; }
  void setPageSize(std::size_t size) { pageSize_ = size == 0 ? 1 : size; }

  const std::vector<ActivityEvent>& events() const { return events_; }
  const std::vector<std::string>& friendUids() const { return friendUids_; }
  const std::set<std::string>& sharerUids() const { return sharerUids_; }
  int requestGeneration() const { return requestGeneration_; }
  bool loading() const { return loading_; }
  bool loadingMore() const { return loadingMore_; }
  bool hasError() const { return hasError_; }
  bool hasMore() const { return hasMore_; }
  bool paginationStalled() const { return paginationStalled_; }
  bool isDisposed() const { return disposed_; }

  // Reloads the friends, the first page and the sharer ids; nothing while a refresh runs.
  QCoro::Task<void> refresh();
  // Appends the next page (events already listed are left out); nothing while anything loads, once paging
  // stalled or without more pages.
  QCoro::Task<void> loadMore();
  // Loads every remaining page, at most 100 in this call.
  QCoro::Task<FeedPaginationDrainResult> loadAllRemaining();
  // The event's author shares sessions with the member.
  bool canOpenSession(const ActivityEvent& event) const { return sharerUids_.contains(event.authorUid); }
  // The event's session; none when it cannot be opened, is gone or failed to load.
  QCoro::Task<std::optional<SessionRecordingSummary>> loadSharedSession(ActivityEvent event);
  void dispose();

 signals:
  void changed();

 private:
  QCoro::Task<void> refreshSharers(int generation);
  bool current(int generation) const { return !disposed_ && generation == requestGeneration_; }
  // Appends the page's events not listed yet; whether any were.
  bool appendNew(const std::vector<ActivityEvent>& page);
  void notify();

  FeedSources sources_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::size_t pageSize_ = kDefaultPageSize;
  std::vector<ActivityEvent> events_;
  std::set<std::string> eventIds_;
  std::vector<std::string> friendUids_;
  std::set<std::string> sharerUids_;
  ActivityFeedPageTokenPtr nextPageToken_;
  int requestGeneration_ = 0;
  bool loading_ = false;
  bool loadingMore_ = false;
  bool hasError_ = false;
  bool hasMore_ = false;
  bool paginationStalled_ = false;
  bool disposed_ = false;
};

}  // namespace quorvane::community
