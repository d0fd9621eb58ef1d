/*
 * Builds the activity feed in pages: refresh reads the accepted friends and then their first page,
 * while the sharer ids load beside it; loadMore and loadAllRemaining continue from the token the
 * last page left. Paging does not start while anything else loads, but a refresh may interrupt
 * paging. A refresh raises requestGeneration_, and a coroutine that updates the feed checks the
 * alive flag and its generation after an await before it touches members. appendNew keeps events_
 * and eventIds_ in step, so the two have to be cleared together.
 */
#include "core/features/community/presentation/feed_view_model.h"

#include <algorithm>

#include "core/platform/async/settled.h"
#include "core/platform/database/error_text.h"
#include "core/platform/logging/app_log.h"
#include "core/platform/observability/performance_monitor.h"

namespace quorvane::community {
namespace {

const AppLogger& feedLog() { return AppLog::of("community_feed"); }

}  // namespace

std::string_view feedPaginationDrainResultName(FeedPaginationDrainResult result) {
  switch (result) {
    case FeedPaginationDrainResult::complete: return "complete";
    case FeedPaginationDrainResult::busy: return "busy";
    case FeedPaginationDrainResult::stalled: return "stalled";
    case FeedPaginationDrainResult::pageLimitReached: return "pageLimitReached";
    case FeedPaginationDrainResult::failed: return "failed";
    case FeedPaginationDrainResult::superseded: return "superseded";
  }
  // Reached only by a value outside the enum; without a default case the compiler can point out an
  // enumerator the switch lacks.
  return "failed";
}

FeedSources FeedSources::over(std::shared_ptr<FirestoreActivityFeedRepository> feed,
                              std::shared_ptr<FirestoreDataShareRepository> shares,
                              std::shared_ptr<FirestoreFriendsRepository> friends) {
  FeedSources sources;
  // The closures share ownership of their repositories, so a coroutine's copy of the sources keeps
  // them alive through a load.
  sources.acceptedFriendUids = [friends] { return friends->acceptedFriendUids(); };
  sources.loadFeed = [feed](std::vector<std::string> authors, std::size_t size, ActivityFeedPageTokenPtr token) {
    return feed->loadFeed(std::move(authors), size, std::move(token));
  };
  sources.loadInboundSharerUids = [shares] { return shares->loadInboundSharerUids(); };
  sources.loadSharedSession = [shares](std::string ownerUid, std::string sessionId) {
    return shares->loadSharedSession(std::move(ownerUid), std::move(sessionId));
  };
  return sources;
}

FeedViewModel::FeedViewModel(std::shared_ptr<FirestoreActivityFeedRepository> feed,
                             std::shared_ptr<FirestoreDataShareRepository> shares,
                             std::shared_ptr<FirestoreFriendsRepository> friends, QObject* parent)
    : FeedViewModel(FeedSources::over(std::move(feed), std::move(shares), std::move(friends)), parent) {}

FeedViewModel::FeedViewModel(FeedSources sources, QObject* parent) : QObject(parent), sources_(std::move(sources)) {}

// Suspended loads can outlive this object; they keep their own copy of the alive pointer and read
// it before any member.
FeedViewModel::~FeedViewModel() {
  *alive_ = false;
  dispose();
}

void FeedViewModel::dispose() { disposed_ = true; }

void FeedViewModel::notify() {
  if (!disposed_) emit changed();
}

bool FeedViewModel::appendNew(const std::vector<ActivityEvent>& page) {
  bool added = false;
  for (const auto& event : page) {
    // insert reports false for an id already listed, whether from an earlier page or this one.
    // With a and b listed, a page of b, c, c adds one c and the method returns true.
    if (!eventIds_.insert(event.id()).second) continue;
    events_.push_back(event);
    added = true;
  }
  return added;
}

QCoro::Task<void> FeedViewModel::refresh() {
  if (loading_ || disposed_) co_return;
  auto alive = alive_;
  auto sources = sources_;
  // A loadMore or drain still awaiting its page now holds an older number and returns without
  // writing.
  const int generation = ++requestGeneration_;
  // The interrupted paging call leaves this flag alone when it returns, so it has to be lowered
  // here.
  loadingMore_ = false;
  hasError_ = false;
  loading_ = true;
  notify();

  // Every task is made before it is awaited: a temporary inside an awaited expression is not safe with this
  // compiler.
  auto friendsLoad = sources.acceptedFriendUids();
  auto friends = co_await settle(std::move(friendsLoad));
  if (!*alive || !current(generation)) co_return;
  std::exception_ptr failure = friends.error;
  if (!failure) {
    auto uids = std::move(friends).get();
    // With no friends there is nothing to query: the feed is emptied, and this counts as a
    // success, with hasError_ left false.
    if (uids.empty()) {
      friendUids_.clear();
      events_.clear();
      eventIds_.clear();
      sharerUids_.clear();
      nextPageToken_.reset();
      hasMore_ = false;
      paginationStalled_ = false;
      feedLog().debug("Feed refresh: no accepted friends.");
    } else {
      // Not awaited: a QCoro task starts at once and goes on after its handle is destroyed, so the
      // sharer ids may arrive before or after the page. Their failure does not fail the refresh.
      auto sharers = refreshSharers(generation);
      const std::size_t size = pageSize_;
      auto pageLoad = PerformanceMonitor::trace("community_feed_load", [sources, uids, size] {
        return sources.loadFeed(uids, size, nullptr);
      });
      auto page = co_await settle(std::move(pageLoad));
      if (!*alive || !current(generation)) co_return;
      failure = page.error;
      if (!failure) {
        auto loaded = std::move(page).get();
        // Replaced only once the page has arrived, so a refresh that fails at either step keeps
        // the earlier friends, events and token.
        friendUids_ = uids;
        events_.clear();
        eventIds_.clear();
        appendNew(loaded.events);
        nextPageToken_ = loaded.nextPageToken;
        hasMore_ = loaded.hasMore;
        paginationStalled_ = false;
        feedLog().info("Feed refreshed.", {{"friends", static_cast<std::int64_t>(uids.size())},
                                           {"events", static_cast<std::int64_t>(events_.size())},
                                           {"hasMore", hasMore_}});
      }
    }
  }
  if (failure) {
    hasError_ = true;
    feedLog().warning("Feed refresh failed.", {{"errorType", db::errorTypeName(failure)}});
  }
  loading_ = false;
  notify();
}

QCoro::Task<void> FeedViewModel::refreshSharers(int generation) {
  auto alive = alive_;
  auto sources = sources_;
  auto sharersLoad = sources.loadInboundSharerUids();
  auto sharers = co_await settle(std::move(sharersLoad));
  if (!*alive || !current(generation)) co_return;
  // The earlier ids stay in place on a failure, so rows that could be opened still can be.
  if (sharers.failed()) {
    feedLog().warning("Loading feed data-share grants failed.", {{"errorType", db::errorTypeName(sharers.error)}});
    co_return;
  }
  auto uids = std::move(sharers).get();
  sharerUids_ = std::set<std::string>(uids.begin(), uids.end());
  notify();
}

QCoro::Task<void> FeedViewModel::loadMore() {
  if (disposed_ || loadingMore_ || loading_ || paginationStalled_ || !hasMore_ || friendUids_.empty()) co_return;
  auto alive = alive_;
  auto sources = sources_;
  const int generation = requestGeneration_;
  auto token = nextPageToken_;
  loadingMore_ = true;
  notify();
  auto pageLoad = sources.loadFeed(friendUids_, pageSize_, token);
  auto page = co_await settle(std::move(pageLoad));
  if (!*alive || !current(generation)) co_return;
  // A failure leaves the token and hasMore_ as they were, so the next call asks for the same page
  // again.
  if (page.failed()) {
    feedLog().warning("Feed pagination failed.", {{"errorType", db::errorTypeName(page.error)}});
  } else {
    auto loaded = std::move(page).get();
    appendNew(loaded.events);
    nextPageToken_ = loaded.nextPageToken;
    hasMore_ = loaded.hasMore;
    feedLog().debug("Feed page loaded.", {{"added", static_cast<std::int64_t>(loaded.events.size())},
                                          {"total", static_cast<std::int64_t>(events_.size())}});
  }
  loadingMore_ = false;
  notify();
}

QCoro::Task<FeedPaginationDrainResult> FeedViewModel::loadAllRemaining() {
  if (disposed_) co_return FeedPaginationDrainResult::superseded;
  if (loadingMore_ || loading_) co_return FeedPaginationDrainResult::busy;
  // Asked before the check for completeness, because a stalled feed still has hasMore_ set and
  // must not pass for a finished one.
  if (paginationStalled_) co_return FeedPaginationDrainResult::stalled;
  if (!hasMore_ || friendUids_.empty()) co_return FeedPaginationDrainResult::complete;
  auto alive = alive_;
  auto sources = sources_;
  const int generation = requestGeneration_;
  // Tokens are compared by identity; holding them keeps an address from being reused by a later token.
  std::vector<ActivityFeedPageTokenPtr> usedTokens;
  loadingMore_ = true;
  notify();
  feedLog().debug("Feed pagination drain started.",
                  {{"loadedEvents", static_cast<std::int64_t>(events_.size())}, {"maxPages", kMaxDrainPages}});
  int pages = 0;
  const auto figures = [&] {
    return LogFields{{"pagesLoaded", pages}, {"loadedEvents", static_cast<std::int64_t>(events_.size())}};
  };
  FeedPaginationDrainResult result = FeedPaginationDrainResult::complete;
  while (true) {
    // Checked before the page limit, so a feed that ends exactly with page 100 counts as complete.
    // At the default page size of 20, a call that reaches the limit has asked for 2000 events; the
    // token is kept, so another call can go on from there.
    if (!hasMore_) {
      feedLog().debug("Feed pagination drain completed.", figures());
      result = FeedPaginationDrainResult::complete;
      break;
    }
    if (pages >= kMaxDrainPages) {
      feedLog().warning("Feed pagination drain stopped at its page limit.", figures());
      result = FeedPaginationDrainResult::pageLimitReached;
      break;
    }
    const auto token = nextPageToken_;
    const bool reused =
        std::any_of(usedTokens.begin(), usedTokens.end(), [&](const auto& used) { return used.get() == token.get(); });
    // With hasMore_ set, a missing or already used token would make the loop read the same pages
    // again. The stalled flag then blocks both paging calls until a refresh succeeds.
    if (!token || reused) {
      paginationStalled_ = true;
      feedLog().warning("Feed pagination drain stopped because its cursor did not advance.", figures());
      result = FeedPaginationDrainResult::stalled;
      break;
    }
    usedTokens.push_back(token);
    auto pageLoad = sources.loadFeed(friendUids_, pageSize_, token);
    auto page = co_await settle(std::move(pageLoad));
    // loadingMore_ is not lowered here: the newer refresh has already done so, and a later paging
    // call may have raised it for itself.
    if (!*alive || !current(generation)) co_return FeedPaginationDrainResult::superseded;
    if (page.failed()) {
      auto fields = figures();
      fields.set("errorType", db::errorTypeName(page.error));
      feedLog().warning("Feed pagination drain failed.", std::move(fields));
      result = FeedPaginationDrainResult::failed;
      break;
    }
    ++pages;
    auto loaded = std::move(page).get();
    appendNew(loaded.events);
    nextPageToken_ = loaded.nextPageToken;
    hasMore_ = loaded.hasMore;
    // An empty last page is a normal end, which the top of the loop reports as complete. A page
    // holding nothing but repeated events also goes on, since the test looks at what was
    // delivered, not at what was added. Only an empty page that promises more falls through to the
    // stall.
    if (!hasMore_ || !loaded.events.empty()) {
      notify();
      continue;
    }
    paginationStalled_ = true;
    notify();
    feedLog().warning("Feed pagination drain stopped on an empty non-terminal page.", figures());
    result = FeedPaginationDrainResult::stalled;
    break;
  }
  loadingMore_ = false;
  notify();
  co_return result;
}

QCoro::Task<std::optional<SessionRecordingSummary>> FeedViewModel::loadSharedSession(ActivityEvent event) {
  if (!canOpenSession(event)) co_return std::nullopt;
  auto sources = sources_;
  // From here on the coroutine uses only locals, so it needs no alive check, and a refresh that
  // starts meanwhile does not drop the session.
  auto sessionLoad = PerformanceMonitor::trace("community_feed_session_load", [sources, event] {
    return sources.loadSharedSession(event.authorUid, event.sessionId);
  });
  auto loaded = co_await settle(std::move(sessionLoad));
  if (loaded.failed()) {
    feedLog().warning("Loading a feed session failed.", {{"errorType", db::errorTypeName(loaded.error)}});
    co_return std::nullopt;
  }
  std::optional<SessionRecordingSummary> session = std::move(loaded).get();
  feedLog().info("Feed session resolved.", {{"found", session.has_value()}});
  co_return session;
}

}  // namespace quorvane::community
