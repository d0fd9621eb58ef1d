/*
 * Selects the laps that an analysed lap can be compared with and loads the sessions holding them,
 * from the driver's own library and from members who share theirs. Both loaders put sessions
 * through the same two filters, same track layout and at least one selectable lap, and sort what
 * is left newest first. Friends are read concurrently, one loadSharer task each, and then ordered
 * by their fastest lap. The reference arguments, such as the catalogue and the repositories, must
 * outlive the returned tasks.
 */
#include "core/features/session/presentation/reference_laps.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <typeinfo>

#include "core/platform/logging/app_log.h"
#include "core/platform/observability/performance_monitor.h"

namespace quorvane::session {

namespace reference_laps {
namespace {

const char* const kScope = "desktop.lap_analysis";

void sortNewestFirst(std::vector<SessionRecordingSummary>& sessions) {
  // Stable, so sessions with the same start keep the order they arrived in.
  std::stable_sort(sessions.begin(), sessions.end(), [](const auto& a, const auto& b) {
    return a.startedAt.isAfter(b.startedAt);
  });
}

// Three outcomes: a result, a failure, or neither when the friend was read but shares no usable
// lap. The caller counts only failures towards the error it throws.
struct SharerOutcome {
  std::optional<FriendReferenceSessions> result;
  bool failed = false;
};

// The catch inside turns a std::exception from either read into a failed outcome, so one friend
// can't abort the others; a failing profile read therefore also drops that friend's sessions. uid
// is taken by value because the coroutine's own copy must last across its suspensions.
QCoro::Task<SharerOutcome> loadSharer(std::string uid, const SessionRecordingSummary& analysed,
                                      const std::string& analysedOwnerUid, const SessionLapSummary& analysedLap,
                                      DataShareRepository& shares, CommunityProfileRepository& profiles,
                                      const TrackLayoutCatalog& catalog) {
  try {
    // Both reads start before either is awaited.
    auto profileLoad = profiles.loadProfile(uid);
    auto sessionsLoad = shares.loadSharedSessions(uid);
    auto profile = co_await std::move(profileLoad);
    auto shared = co_await std::move(sessionsLoad);
    std::vector<SessionRecordingSummary> kept;
    for (auto& session : shared) {
      // Ids are compared together with the owner: a session of another member that happens to have
      // the same id isn't dropped here.
      if (uid == analysedOwnerUid && session.id == analysed.id) continue;
      if (!isReferenceCompatibleSession(catalog, session, analysed)) continue;
      if (selectableReferenceLaps(session, analysed, analysedLap).empty()) continue;
      kept.push_back(std::move(session));
    }
    sortNewestFirst(kept);
    auto best = fastestSelectableReferenceLap(kept, analysed, analysedLap);
    if (!best) co_return SharerOutcome{};
    // best holds copies of its lap and session, so moving kept into the result leaves it intact.
    FriendReferenceSessions result{.friendUid = uid,
                                   .profile = std::move(profile),
                                   .sessions = std::move(kept),
                                   .source = shares.playbackDataSourceFor(uid),
                                   .bestLap = best->first,
                                   .bestLapSession = best->second};
    co_return SharerOutcome{std::move(result), false};
  } catch (const std::exception& error) {
    AppLog::of(kScope).warning("Loading a friend's compatible shared sessions failed.",
                               LogFields{{"error", std::string(typeid(error).name())}});
    co_return SharerOutcome{std::nullopt, true};
  }
}

}  // namespace
}  // namespace reference_laps

using namespace reference_laps;

// A name of nothing but whitespace counts as missing. For "  kart 7 " first is 2 and last is 7, so
// six characters are copied.
std::string FriendReferenceSessions::displayName() const {
  if (profile) {
    const auto& name = profile->displayName;
    const auto first = name.find_first_not_of(" \t\r\n\f\v");
    if (first != std::string::npos) {
      const auto last = name.find_last_not_of(" \t\r\n\f\v");
      return name.substr(first, last - first + 1);
    }
  }
  return friendUid;
}

bool isReferenceCompatibleSession(const TrackLayoutCatalog& catalog, const SessionRecordingSummary& candidate,
                                  const SessionRecordingSummary& analysed) {
  return candidate.isSameTrackLayout(catalog, analysed.trackId, analysed.layoutId);
}

std::vector<SessionLapSummary> selectableReferenceLaps(const SessionRecordingSummary& candidate,
                                                       const SessionRecordingSummary& analysed,
                                                       const SessionLapSummary& analysedLap) {
  std::vector<SessionLapSummary> laps;
  for (const auto& lap : candidate.laps) {
    // A lap of 0 ms or less would win every search for the fastest.
    if (lap.type != SessionLapType::timed || lap.durationMs <= 0) continue;
    // The analysed lap is left out only when session, lap number and start all agree, so the
    // session's other laps stay available.
    if (candidate.id == analysed.id && lap.number == analysedLap.number &&
        lap.startedAtMs == analysedLap.startedAtMs) {
      continue;
    }
    laps.push_back(lap);
  }
  return laps;
}

std::optional<SessionLapSummary> fastestReferenceLap(const std::vector<SessionLapSummary>& laps) {
  const auto fastest = std::min_element(laps.begin(), laps.end(), [](const auto& a, const auto& b) {
    return a.durationMs < b.durationMs;
  });
  if (fastest == laps.end()) return std::nullopt;
  return *fastest;
}

std::optional<std::pair<SessionLapSummary, SessionRecordingSummary>> fastestSelectableReferenceLap(
    const std::vector<SessionRecordingSummary>& candidates, const SessionRecordingSummary& analysed,
    const SessionLapSummary& analysedLap) {
  std::optional<std::pair<SessionLapSummary, SessionRecordingSummary>> best;
  for (const auto& candidate : candidates) {
    const auto lap = fastestReferenceLap(selectableReferenceLaps(candidate, analysed, analysedLap));
    // The strict comparison leaves a tie with the earlier candidate; loadSharer passes a list
    // sorted newest first, so there the newer session wins.
    if (lap && (!best || lap->durationMs < best->first.durationMs)) best.emplace(*lap, candidate);
  }
  return best;
}

QCoro::Task<std::vector<SessionRecordingSummary>> loadOwnedReferenceSessions(
    SessionRecordingSummary analysed, bool includeAnalysedSession, SessionLapSummary analysedLap,
    SessionListLoader loadSessions, const TrackLayoutCatalog& catalog) {
  // The lambda is a coroutine that captures by reference, so both the lambda and the parameters
  // must last until its task ends; awaiting the task below in the same frame ensures that.
  auto body = [&]() -> QCoro::Task<std::vector<SessionRecordingSummary>> {
    auto all = co_await loadSessions();
    std::vector<SessionRecordingSummary> kept;
    for (auto& session : all) {
      if (!isReferenceCompatibleSession(catalog, session, analysed)) continue;
      if (selectableReferenceLaps(session, analysed, analysedLap).empty()) continue;
      kept.push_back(std::move(session));
    }
    // Checked before appending so that an analysed session the library already supplied isn't
    // listed twice.
    const bool alreadyKept =
        std::any_of(kept.begin(), kept.end(), [&](const auto& session) { return session.id == analysed.id; });
    if (includeAnalysedSession && !alreadyKept && !selectableReferenceLaps(analysed, analysed, analysedLap).empty()) {
      kept.push_back(analysed);
    }
    sortNewestFirst(kept);
    AppLog::of(kScope).info("Loaded compatible owned reference sessions.",
                            LogFields{{"sessions", static_cast<std::int64_t>(kept.size())},
                                      {"track", analysed.trackId}});
    co_return kept;
  };
  auto traced = PerformanceMonitor::trace("session_analysis_reference_sessions_load", body);
  co_return co_await std::move(traced);
}

QCoro::Task<std::vector<FriendReferenceSessions>> loadFriendReferenceSessions(
    SessionRecordingSummary analysed, DataShareRepository& shares, std::string analysedOwnerUid,
    SessionLapSummary analysedLap, CommunityProfileRepository& profiles, const TrackLayoutCatalog& catalog) {
  auto body = [&]() -> QCoro::Task<std::vector<FriendReferenceSessions>> {
    const auto sharers = co_await shares.loadInboundSharerUids();
    // Every sharer's reads start before the first is awaited.
    std::vector<QCoro::Task<SharerOutcome>> loads;
    loads.reserve(sharers.size());
    for (const auto& uid : sharers) {
      loads.push_back(loadSharer(uid, analysed, analysedOwnerUid, analysedLap, shares, profiles, catalog));
    }
    std::vector<FriendReferenceSessions> results;
    std::int64_t failed = 0;
    // Awaited in sharer order whatever order the reads finish in, so friends with equal best laps
    // stay in sharer order after the stable sort.
    for (auto& load : loads) {
      auto outcome = co_await std::move(load);
      if (outcome.failed) ++failed;
      if (outcome.result) results.push_back(std::move(*outcome.result));
    }
    std::stable_sort(results.begin(), results.end(), [](const auto& a, const auto& b) {
      return a.bestLap.durationMs < b.bestLap.durationMs;
    });
    const auto& log = AppLog::of(kScope);
    // No sharers at all is an empty list, not an error. With three sharers, three failures throw,
    // while two failures and one friend without usable laps return an empty list and leave only
    // the log to tell.
    if (!sharers.empty() && failed == static_cast<std::int64_t>(sharers.size())) {
      log.warning("Every inbound sharer failed to read.", LogFields{{"sharers", failed}});
      throw ReferenceSharersUnreadable("None of the " + std::to_string(failed) + " inbound sharers could be read.");
    }
    log.info("Loaded compatible reference laps from friends.",
             LogFields{{"friends", static_cast<std::int64_t>(results.size())}, {"failed", failed}});
    co_return results;
  };
  auto traced = PerformanceMonitor::trace("session_analysis_reference_friend_laps_load", body);
  co_return co_await std::move(traced);
}

std::string formatSessionHistoryTime(const DateTime& time) {
  char text[8];
  std::snprintf(text, sizeof text, "%02d:%02d", time.hour(), time.minute());
  return text;
}

}  // namespace quorvane::session
