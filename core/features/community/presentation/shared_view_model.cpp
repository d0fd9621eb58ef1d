/*
 * Lists the people who share data with the member and fetches one person's shared sessions on
 * request. load() gets the sharers' ids, reads their profiles side by side and replaces the whole
 * list at the end, signalling changed() at start and finish unless disposed. Its failures end up
 * in a flag, whereas loadSharedSessions() keeps no state and throws to its caller.
 */
#include "core/features/community/presentation/shared_view_model.h"

#include "core/platform/async/settled.h"
#include "core/platform/database/error_text.h"
#include "core/platform/logging/app_log.h"
#include "core/platform/observability/performance_monitor.h"

namespace quorvane::community {
namespace {

const AppLogger& sharedLog() { return AppLog::of("community_shared"); }

}  // namespace

std::string SharedFriend::shownName() const {
  if (profile && !profile->displayName.empty()) return profile->displayName;
  return uid;
}

// Prefers handleDisplay and falls back to handle: an empty handleDisplay with handle ana gives
// @ana. With both empty there is no line, rather than a bare @.
std::optional<std::string> SharedFriend::handleLine() const {
  if (!profile) return std::nullopt;
  const std::string& handle = profile->handleDisplay.empty() ? profile->handle : profile->handleDisplay;
  if (handle.empty()) return std::nullopt;
  return "@" + handle;
}

SharedViewModel::SharedViewModel(std::shared_ptr<session::DataShareRepository> shares,
                                 std::shared_ptr<FirestoreCommunityProfileRepository> profiles, QObject* parent)
    : SharedViewModel(std::move(shares),
                      [profiles](std::string uid) { return profiles->loadProfile(std::move(uid)); }, parent) {}

SharedViewModel::SharedViewModel(std::shared_ptr<session::DataShareRepository> shares, ProfileLoader loadProfile,
                                 QObject* parent)
    : QObject(parent), shares_(std::move(shares)), loadProfile_(std::move(loadProfile)) {}

SharedViewModel::~SharedViewModel() {
  *alive_ = false;
  dispose();
}

void SharedViewModel::dispose() { disposed_ = true; }

void SharedViewModel::notify() {
  if (!disposed_) emit changed();
}

QCoro::Task<void> SharedViewModel::load() {
  auto alive = alive_;
  auto shares = shares_;
  // Copied into the coroutine frame because it is called after a wait, when the member may already
  // be destroyed.
  auto loadProfile = loadProfile_;
  loading_ = true;
  failed_ = false;
  notify();
  // Every task is made before it is awaited: a temporary inside an awaited expression is not safe with this
  // compiler.
  auto uidsLoad = shares->loadInboundSharerUids();
  auto uids = co_await settle(std::move(uidsLoad));
  if (!*alive) co_return;
  // friends_ is not touched on this path, so an earlier list stays available beside the failure
  // flag.
  if (uids.failed()) {
    failed_ = true;
    sharedLog().warning("Loading inbound sharers failed: " + db::errorMessage(uids.error));
  } else {
    const auto ids = std::move(uids).get();
    // Every profile read starts before the first is awaited.
    std::vector<QCoro::Task<Settled<std::optional<CommunityProfile>>>> reads;
    reads.reserve(ids.size());
    for (const auto& id : ids) {
      auto read = loadProfile(id);
      reads.push_back(settle(std::move(read)));
    }
    std::vector<SharedFriend> list;
    list.reserve(ids.size());
    for (std::size_t i = 0; i < ids.size(); ++i) {
      // Awaiting by index keeps the list in the order of ids, whichever read finishes first.
      auto read = co_await std::move(reads[i]);
      std::optional<CommunityProfile> profile;
      // A failed profile read does not fail the list: the friend stays without a profile, and
      // shownName() then gives the uid.
      if (!read.failed()) profile = std::move(read).get();
      list.push_back({ids[i], std::move(profile)});
    }
    // One check after the loop is enough, as the loop touches nothing but locals.
    if (!*alive) co_return;
    friends_ = std::move(list);
  }
  loading_ = false;
  notify();
}

// Uses no members once shares_ is copied, so it needs no alive_ check after the wait.
QCoro::Task<std::vector<SessionRecordingSummary>> SharedViewModel::loadSharedSessions(std::string friendUid) {
  auto shares = shares_;
  auto sessionsLoad = PerformanceMonitor::trace("community_shared_sessions_load", [shares, friendUid] {
    return shares->loadSharedSessions(friendUid);
  });
  auto loaded = co_await settle(std::move(sessionsLoad));
  if (loaded.failed()) {
    sharedLog().warning("Loading shared sessions failed: " + db::errorMessage(loaded.error));
    // Settling first allows the failure to be logged; rethrowing then lets the caller tell it from
    // an empty result.
    std::rethrow_exception(loaded.error);
  }
  std::vector<SessionRecordingSummary> sessions = std::move(loaded).get();
  co_return sessions;
}

}  // namespace quorvane::community
