/*
 * Wraps laps of different origins in one comparable type. Each static factory moves its summary
 * into shared immutable storage and calls the private constructor, which derives the key text
 * once. Equality goes through the structured identity tuple, while the key text serves lookups,
 * hashing and logs. Separate from that, a recorded lap can be tested against its session's own lap
 * list and length before it is compared, and a recording window can be named by its fields or by
 * an optimal lap's key.
 */
#include "core/features/lap_analysis/domain/comparison_lap.h"

#include <utility>

namespace quorvane::lap_analysis {

std::string_view nameOf(ComparisonLapOrigin origin) {
  switch (origin) {
    case ComparisonLapOrigin::thisSession: return "thisSession";
    case ComparisonLapOrigin::ownSession: return "ownSession";
    case ComparisonLapOrigin::friendSession: return "friendSession";
    case ComparisonLapOrigin::optimalLap: return "optimalLap";
    case ComparisonLapOrigin::optimalLapToday: return "optimalLapToday";
    case ComparisonLapOrigin::videoOptimalToday: return "videoOptimalToday";
  }
  // Reached only by a value outside the enumerators, since each case above returns.
  return "thisSession";
}

bool isOptimalOrigin(ComparisonLapOrigin origin) {
  return origin == ComparisonLapOrigin::optimalLap || origin == ComparisonLapOrigin::optimalLapToday ||
         origin == ComparisonLapOrigin::videoOptimalToday;
}

namespace comparison_lap {

// An optimal key holds the kind and session id but nothing of the lap, so a recalculated optimal
// lap of the same kind and session keeps its key even when its times change.
std::string comparisonLapKeyOf(const SessionRecordingSummary& session, const SessionLapSummary& lap,
                               ComparisonLapOrigin origin, const std::optional<std::string>& ownerUid) {
  switch (origin) {
    case ComparisonLapOrigin::thisSession: return sessionLapKey(lap);
    case ComparisonLapOrigin::optimalLap: return "optimal/" + session.id;
    case ComparisonLapOrigin::optimalLapToday: return "optimal-today/" + session.id;
    case ComparisonLapOrigin::videoOptimalToday: return "video-optimal-today/" + session.id;
    // Both kinds of other recordings share the return below and differ only by the owner: without
    // a uid the prefix is "own", with one it is the uid itself.
    case ComparisonLapOrigin::ownSession:
    case ComparisonLapOrigin::friendSession: break;
  }
  return (ownerUid ? *ownerUid : std::string("own")) + "/" + session.id + "/" + sessionLapKey(lap);
}

bool isBlankText(const std::string& text) {
  return text.find_first_not_of(" \t\r\n") == std::string::npos;
}

// Removes blanks at both ends and keeps those inside. For " Ann " first is 1 and last is 3, so
// three characters are copied. An all-blank text returns early, because last - first + 1 has no
// meaning without a match.
std::string trimmedText(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

}  // namespace comparison_lap

using namespace comparison_lap;

// `session` must not be null, as it is dereferenced for the key. Members initialise in declaration
// order and key_ is declared last, so it has to read the members: the parameters have been moved
// from by then.
ComparisonLap::ComparisonLap(std::shared_ptr<const SessionRecordingSummary> session, SessionLapSummary lap,
                             ComparisonLapOrigin origin, std::optional<std::string> ownerUid,
                             std::optional<std::string> ownerName)
    : session_(std::move(session)),
      lap_(std::move(lap)),
      origin_(origin),
      ownerUid_(std::move(ownerUid)),
      ownerName_(std::move(ownerName)),
      key_(comparisonLapKeyOf(*session_, lap_, origin_, ownerUid_)) {}

ComparisonLap ComparisonLap::thisSession(SessionRecordingSummary session, SessionLapSummary lap) {
  return ComparisonLap(std::make_shared<const SessionRecordingSummary>(std::move(session)), std::move(lap),
                       ComparisonLapOrigin::thisSession, std::nullopt, std::nullopt);
}

ComparisonLap ComparisonLap::ownSession(SessionRecordingSummary session, SessionLapSummary lap) {
  return ComparisonLap(std::make_shared<const SessionRecordingSummary>(std::move(session)), std::move(lap),
                       ComparisonLapOrigin::ownSession, std::nullopt, std::nullopt);
}

ComparisonLap ComparisonLap::friendSession(SessionRecordingSummary session, SessionLapSummary lap,
                                           std::string ownerUid, std::optional<std::string> ownerName) {
  // The name is settled before `ownerUid` is moved in the return, because a missing or blank name
  // copies the uid. "  Ann " is stored as "Ann", and "   " as the uid.
  std::string name = ownerName && !isBlankText(*ownerName) ? trimmedText(*ownerName) : ownerUid;
  return ComparisonLap(std::make_shared<const SessionRecordingSummary>(std::move(session)), std::move(lap),
                       ComparisonLapOrigin::friendSession, std::move(ownerUid), std::move(name));
}

ComparisonLap ComparisonLap::optimal(SessionLapSummary lap, SessionRecordingSummary session, bool today) {
  return ComparisonLap(std::make_shared<const SessionRecordingSummary>(std::move(session)), std::move(lap),
                       today ? ComparisonLapOrigin::optimalLapToday : ComparisonLapOrigin::optimalLap, std::nullopt,
                       std::nullopt);
}

ComparisonLap ComparisonLap::videoOptimalToday(SessionLapSummary lap, SessionRecordingSummary session) {
  return ComparisonLap(std::make_shared<const SessionRecordingSummary>(std::move(session)), std::move(lap),
                       ComparisonLapOrigin::videoOptimalToday, std::nullopt, std::nullopt);
}

std::string ComparisonLap::toString() const { return "ComparisonLap(" + key_ + ")"; }

// The tuple holds views into ownerUid_ and the session id, so it must not outlive this lap. The
// leading number separates the kinds: 0 for this session, 1 for own, 2 for a friend, and 4, 5 and
// 6 for the optimal kinds.
std::tuple<int, std::string_view, std::string_view, std::int64_t, std::int64_t> ComparisonLap::identity() const {
  // The session id is left out, so a lap still equals its earlier self after being rebuilt from a
  // refreshed summary.
  if (origin_ == ComparisonLapOrigin::thisSession) return {0, {}, {}, lap_.number, lap_.startedAtMs};
  // Adding 1 to the enumerator's position (3 to 5) gives 4 to 6. Moving an optimal kind to the
  // front of the enum could make it collide with the 1 or 2 used below.
  if (isOptimalOrigin(origin_)) return {1 + static_cast<int>(origin_), {}, session_->id, 0, 0};
  const std::string_view owner = ownerUid_ ? std::string_view(*ownerUid_) : std::string_view();
  // Own laps have no owner; a friend's uid is never empty, so the two never meet.
  return {ownerUid_ ? 2 : 1, owner, session_->id, lap_.number, lap_.startedAtMs};
}

// Times of the lap are offsets from the start of the recording, which is why the end can be held
// against the recording's length.
bool isComparableRecordedLap(const SessionRecordingSummary& session, const SessionLapSummary& lap) {
  if (lap.durationMs <= 0 || lap.startedAtMs < 0 || lap.endedAtMs <= lap.startedAtMs) return false;
  const std::int64_t recordedMs =
      session.stoppedAt.millisecondsSinceEpoch() - session.startedAt.millisecondsSinceEpoch();
  // The upper bound applies only when the summary gives a positive length. A lap ending exactly at
  // the stop passes: with 600000 ms recorded, an end of 600000 is accepted and 600001 is refused.
  if (recordedMs > 0 && lap.endedAtMs > recordedMs) return false;
  int listed = 0;
  bool found = false;
  // Counts each entry with this number and notes whether one has the same start. Two laps numbered
  // 3 give listed == 2, so the lap is refused even if one of them matches, as its number would be
  // ambiguous.
  for (const auto& candidate : session.laps) {
    if (candidate.number != lap.number) continue;
    ++listed;
    found = found || candidate.startedAtMs == lap.startedAtMs;
  }
  return listed == 1 && found;
}

// The window stays 0 to 0 and the owner empty. The lap key alone separates the optimal kinds of
// one session, and its presence keeps isOfSession from matching.
RecordingKey RecordingKey::ofOptimal(const ComparisonLap& lap) {
  RecordingKey key;
  key.sessionId = lap.session().id;
  key.optimalLapKey = lap.key();
  return key;
}

// An own recording has an empty owner, so its text begins with a colon, as in ":S:0:90000".
std::string RecordingKey::text() const {
  if (optimalLapKey) return *optimalLapKey;
  return ownerUid + ":" + sessionId + ":" + std::to_string(fromMs) + ":" + std::to_string(toMs);
}

}  // namespace quorvane::lap_analysis
