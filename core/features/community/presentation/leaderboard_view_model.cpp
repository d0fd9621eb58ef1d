/*
 * Loads the leaderboard of one selected circuit layout, either global or limited to the member and
 * their accepted friends, and announces each new state through changed(). initialize() runs the
 * speed unit, catalogue and own-entries loads side by side, then swaps the selection for its
 * catalogue record, starts the backfill request and loads the board. Coroutines that go on using
 * members after a wait copy alive_ first and test it on resuming, because the object may be gone
 * by then. load() and reloadSpeedUnit() number their runs, so a late answer from an older run is
 * dropped. A settled backfill invalidates the cached boards and loads again.
 */
#include "core/features/community/presentation/leaderboard_view_model.h"

#include <QCoro/QCoroTask>
#include <algorithm>

#include "core/features/tracks/data/shared_track_catalog.h"
#include "core/platform/async/settled.h"
#include "core/platform/database/error_text.h"
#include "core/platform/logging/app_log.h"
#include "core/platform/observability/performance_monitor.h"

namespace quorvane::community {
namespace {

const AppLogger& leaderboardLog() { return AppLog::of("community_leaderboard"); }

void warnWithType(const char* message, const std::exception_ptr& error) {
  leaderboardLog().warning(message, {{"errorType", db::errorTypeName(error)}});
}

// An empty layout id counts as no layout, the same as an unset one.
bool hasLayout(const TestTrack& track) { return track.layoutId && !track.layoutId->empty(); }

// Awaits the tasks one after another once all are started, so they run side by side.
QCoro::Task<void> awaitAll(std::vector<QCoro::Task<void>> tasks) {
  for (auto& task : tasks) co_await std::move(task);
}

}  // namespace

std::string_view leaderboardScopeName(LeaderboardScope scope) {
  return scope == LeaderboardScope::friends ? "friends" : "global";
}

LeaderboardViewModel::LeaderboardViewModel(Inputs inputs, QObject* parent) : QObject(parent), inputs_(std::move(inputs)) {
  // Later code dereferences inputs_.catalog without a null check, so the default has to be in
  // place from construction on.
  if (!inputs_.catalog) inputs_.catalog = RuntimeTrackCatalog::shared();
  if (!inputs_.loadCatalog) inputs_.loadCatalog = [] { return loadSharedTrackCatalog(); };
}

// Waiting coroutines hold their own copy of the alive_ pointer, so the flag outlives the object
// and tells them to stop.
LeaderboardViewModel::~LeaderboardViewModel() {
  *alive_ = false;
  dispose();
}

void LeaderboardViewModel::dispose() {
  disposed_ = true;
  backfillWatch_.reset();
}

void LeaderboardViewModel::notify() {
  if (!disposed_) emit changed();
}

bool LeaderboardViewModel::canQuery() const { return selected_ && hasLayout(*selected_); }

std::vector<TestTrackPtr> LeaderboardViewModel::selectableTracks() const {
  std::vector<TestTrackPtr> tracks;
  for (const auto& track : inputs_.catalog->tracks()) {
    if (track && hasLayout(*track) && !track->id.starts_with("custom-")) tracks.push_back(track);
  }
  // A layout the catalogue dropped (or never had) keeps its board: the member reaches it by its stored names.
  std::set<std::string> added;
  for (const auto& entry : myEntries_) {
    if (entry.trackId.empty() || entry.layoutId.empty() || entry.trackId.starts_with("custom-")) continue;
    if (inputs_.catalog->trackRecordForExactLayout(entry.trackId, entry.layoutId)) continue;
    // Several entries can share a trackKey(); the first one adds the track and supplies its names.
    // Two entries for track t1, layout l1, the first without a trackName, give one track named t1.
    if (!added.insert(entry.trackKey()).second) continue;
    auto track = std::make_shared<TestTrack>();
    track->id = entry.trackId;
    track->name = entry.trackName && !entry.trackName->empty() ? *entry.trackName : entry.trackId;
    track->layoutId = entry.layoutId;
    if (entry.layoutName && !entry.layoutName->empty()) track->layoutName = entry.layoutName;
    tracks.push_back(std::move(track));
  }
  return tracks;
}

QCoro::Task<void> LeaderboardViewModel::initialize() {
  auto alive = alive_;
  std::vector<QCoro::Task<void>> first;
  first.push_back(reloadSpeedUnit());
  first.push_back(ensureTrackCatalog());
  first.push_back(loadMyEntries());
  co_await awaitAll(std::move(first));
  if (!*alive || disposed_) co_return;
  // Has to follow the loads above, since it looks the selection up in the catalogue they may just
  // have filled.
  resolveSelectedTrack();
  // Not awaited, so the board does not wait for the backfill round trip. A QCoro task starts when
  // called and keeps running after its Task object is destroyed.
  auto requesting = requestBackfill();
  if (canQuery()) co_await load();
}

QCoro::Task<void> LeaderboardViewModel::reloadSpeedUnit() {
  if (!inputs_.units) co_return;
  auto alive = alive_;
  auto units = inputs_.units;
  // With two overlapping calls numbered 1 and 2, the answer to call 1 finds the counter at 2 and
  // is discarded, whichever arrives last.
  const int generation = ++speedUnitGeneration_;
  auto loaded = co_await settle(units->loadSpeedUnit());
  if (!*alive) co_return;
  // A failed read leaves speedUnit_ untouched: mph at first, later the unit last loaded.
  if (loaded.failed()) {
    warnWithType("Speed unit load failed; defaulting to mph.", loaded.error);
    co_return;
  }
  if (disposed_ || generation != speedUnitGeneration_) co_return;
  speedUnit_ = *loaded.value;
  notify();
}

QCoro::Task<void> LeaderboardViewModel::ensureTrackCatalog() {
  auto alive = alive_;
  auto catalog = inputs_.catalog;
  if (!catalog->tracks().empty()) co_return;
  auto loader = inputs_.loadCatalog;
  auto loaded = co_await settle(loader());
  if (!*alive) co_return;
  if (loaded.failed()) {
    warnWithType("Track catalog load failed.", loaded.error);
    co_return;
  }
  if (disposed_) co_return;
  // Checked again because the catalogue is shared and may have been filled during the wait; in
  // that case its tracks stay and the loaded ones are dropped.
  if (catalog->tracks().empty()) catalog->replaceTracks(std::move(*loaded.value));
  notify();
}

// The member's entries give the layouts offered first in the picker (those with a layout id).
QCoro::Task<void> LeaderboardViewModel::loadMyEntries() {
  if (inputs_.uid.empty()) co_return;
  auto alive = alive_;
  auto repository = inputs_.leaderboards;
  auto entries = co_await settle(repository->loadMyEntries(inputs_.uid));
  if (!*alive) co_return;
  if (entries.failed()) {
    warnWithType("Loading your-tracks set failed.", entries.error);
    co_return;
  }
  if (disposed_) co_return;
  myEntries_ = std::move(*entries.value);
  // Rebuilt from nothing so that keys of entries no longer returned disappear. A failed load
  // returns earlier and keeps the previous entries and keys.
  myTrackKeys_.clear();
  for (const auto& entry : myEntries_) {
    if (!entry.trackId.empty() && !entry.layoutId.empty()) myTrackKeys_.insert(entry.trackKey());
  }
  notify();
}

// A track chosen before the catalogue arrived is replaced by the catalogue's record of the same layout (or
// of the venue, when it named none), so the board and the picker agree on what is selected.
void LeaderboardViewModel::resolveSelectedTrack() {
  if (!selected_) return;
  const auto& seeded = *selected_;
  const auto found = inputs_.catalog->trackRecordForLayout(seeded.id, seeded.layoutId);
  // Without a match the selection stays as it is: a track that names a layout can still load its
  // board, while one without leaves canQuery() false.
  if (!found) {
    if (!hasLayout(seeded)) {
      leaderboardLog().warning("Seeded leaderboard track has no queryable layout and no catalog match; board will open empty",
                               {{"trackId", seeded.id}});
    }
    return;
  }
  if (found->selectionId() == seeded.selectionId()) return;
  leaderboardLog().info("Resolved seeded leaderboard track to its catalog layout",
                        {{"trackId", seeded.id},
                         {"seededLayoutId", seeded.layoutId.value_or("")},
                         {"resolvedLayoutId", found->layoutId.value_or("")}});
  // seeded refers into the object selected_ holds, so this assignment comes after its last use; it
  // may release that object.
  selected_ = found;
}

QCoro::Task<void> LeaderboardViewModel::load() {
  auto alive = alive_;
  // Numbered before the check for a missing track, so deselecting also outdates a load still under
  // way, which could otherwise fill the emptied board.
  const int generation = ++loadGeneration_;
  const TestTrackPtr track = selected_;
  const LeaderboardScope scope = scope_;
  if (!track || !hasLayout(*track)) {
    entries_.clear();
    loading_ = false;
    loadFailed_ = false;
    notify();
    co_return;
  }
  // entries_ is left alone here, so a reload or scope change keeps showing the old board until the
  // answer comes; selectTrack() clears it beforehand.
  loading_ = true;
  loadFailed_ = false;
  notify();

  auto leaderboards = inputs_.leaderboards;
  auto friends = inputs_.friends;
  const std::string uid = inputs_.uid;
  const bool friendsScope = scope == LeaderboardScope::friends && !uid.empty();
  const std::string trackId = track->id;
  const std::string layoutId = *track->layoutId;
  // The body only starts the load, whose frame keeps copies of everything it needs.
  auto traced = PerformanceMonitor::trace("community_leaderboard_load", [=] {
    return loadForScope(leaderboards, friends, uid, friendsScope, trackId, layoutId);
  });
  auto board = co_await settle(std::move(traced));
  // An outdated run leaves loading_ alone too, because the newer run has set it and will clear it.
  if (!*alive || disposed_ || generation != loadGeneration_) co_return;
  if (board.failed()) {
    loadFailed_ = true;
    entries_.clear();
    warnWithType("Leaderboard load failed.", board.error);
  } else {
    entries_ = std::move(*board.value);
  }
  loading_ = false;
  notify();
}

// Static and taking its arguments by value, so the running load depends neither on the view model
// nor on the caller's locals.
QCoro::Task<std::vector<LeaderboardEntry>> LeaderboardViewModel::loadForScope(
    std::shared_ptr<FirestoreLeaderboardRepository> leaderboards, std::shared_ptr<FirestoreFriendsRepository> friends,
    std::string uid, bool friendsScope, std::string trackId, std::string layoutId) {
  if (!friendsScope) co_return co_await leaderboards->loadGlobalLeaderboard(trackId, layoutId);
  std::vector<std::string> members = co_await friends->acceptedFriendUids();
  // Adds the member unless already listed, so their own entries are asked for too: friends a and b
  // give a, b and the member, and no friends give the member alone.
  if (std::find(members.begin(), members.end(), uid) == members.end()) members.push_back(uid);
  co_return co_await leaderboards->loadFriendsLeaderboard(trackId, layoutId, std::move(members));
}

// Choosing the current scope again does nothing, so a retry has to call load(). The friends scope
// is refused while uid is empty, and scope_ keeps its value.
QCoro::Task<void> LeaderboardViewModel::setScope(LeaderboardScope scope) {
  if (scope == scope_) co_return;
  if (scope == LeaderboardScope::friends && !canUseFriendsScope()) co_return;
  scope_ = scope;
  co_await load();
}

QCoro::Task<void> LeaderboardViewModel::selectTrack(TestTrackPtr track) {
  selected_ = std::move(track);
  // Cleared and announced before loading, so the previous layout's board is not shown under the
  // new track. A null track is accepted and ends in an empty board.
  entries_.clear();
  loadFailed_ = false;
  notify();
  co_await load();
}

QCoro::Task<void> LeaderboardViewModel::requestBackfill() {
  if (backfillRequested_ || inputs_.uid.empty()) co_return;
  // Set before the first wait so that a second call returns at once. It stays set after a failure,
  // which means one attempt per view model.
  backfillRequested_ = true;
  auto alive = alive_;
  auto repository = inputs_.leaderboards;
  const std::string uid = inputs_.uid;
  auto attempted = co_await settle(repository->hasAttemptedBackfill(uid));
  if (!*alive) co_return;
  if (attempted.failed()) {
    warnWithType("Leaderboard backfill request failed.", attempted.error);
    co_return;
  }
  if (*attempted.value) co_return;
  auto requested = co_await settle(repository->requestBackfill(uid));
  if (!*alive || disposed_) co_return;
  if (requested.failed()) {
    warnWithType("Leaderboard backfill request failed.", requested.error);
    co_return;
  }
  backfillWatch_.reset();
  std::weak_ptr<bool> weak = alive_;
  cloud::CloudWatchCallbacks<bool> callbacks;
  // A false delivery is ignored and the watch goes on. The first true sets backfillSettling_, so
  // further deliveries before the queued call runs do not schedule a second refresh.
  callbacks.onSnapshot = [this, weak](bool settled) {
    if (weak.expired() || disposed_ || !settled || backfillSettling_) return;
    // The watch ends on the next turn of the loop, not inside its own delivery.
    backfillSettling_ = true;
    // With this as the context object, Qt drops the queued call if the view model is destroyed
    // first.
    QMetaObject::invokeMethod(this, [this] { backfillSettled(); }, Qt::QueuedConnection);
  };
  callbacks.onError = [weak](const cloud::CloudException& error) {
    if (weak.expired()) return;
    warnWithType("Leaderboard backfill watch failed.", std::make_exception_ptr(error));
  };
  backfillWatch_ = repository->watchBackfillSettled(uid, std::move(callbacks));
}

void LeaderboardViewModel::backfillSettled() {
  backfillWatch_.reset();
  if (disposed_) return;
  leaderboardLog().info("Leaderboard backfill settled; refreshing boards.");
  // Must precede load(), which starts running as soon as it is called and would otherwise query
  // with the old cached boards still in place.
  inputs_.leaderboards->invalidateCachedBoards();
  auto keys = loadMyEntries();
  auto board = load();
}

}  // namespace quorvane::community
