#pragma once

// A lap on the lap analysis comparison: a lap of the analysed session, of another recording (the
// driver's own or a friend's shared session) or a synthetic optimal lap. Every view keys a lap by its
// `key()` text; identity itself is decided on the structured fields (owner, session, lap number and
// start, or the optimal kind and session), so ids that contain the separators cannot collide.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "core/features/session/domain/session_lap_summary.h"
#include "core/features/session/domain/session_recording_summary.h"

namespace quorvane::lap_analysis {

enum class ComparisonLapOrigin { thisSession, ownSession, friendSession, optimalLap, optimalLapToday, videoOptimalToday };

// "thisSession", "ownSession", …: the origin's name in logs.
std::string_view nameOf(ComparisonLapOrigin origin);
// The three synthetic kinds.
bool isOptimalOrigin(ComparisonLapOrigin origin);

class ComparisonLap {
 public:
  static ComparisonLap thisSession(SessionRecordingSummary session, SessionLapSummary lap);
  static ComparisonLap ownSession(SessionRecordingSummary session, SessionLapSummary lap);
  // `ownerName` is shown as given (plain text); the uid stands in when it is blank.
  static ComparisonLap friendSession(SessionRecordingSummary session, SessionLapSummary lap, std::string ownerUid,
                                     std::optional<std::string> ownerName);
  // This session's optimal lap, or the day's when `today`.
  static ComparisonLap optimal(SessionLapSummary lap, SessionRecordingSummary session, bool today);
  static ComparisonLap videoOptimalToday(SessionLapSummary lap, SessionRecordingSummary session);

  const SessionRecordingSummary& session() const { return *session_; }
  const SessionLapSummary& lap() const { return lap_; }
  ComparisonLapOrigin origin() const { return origin_; }
  const std::optional<std::string>& ownerUid() const { return ownerUid_; }
  const std::optional<std::string>& ownerName() const { return ownerName_; }
  bool isOptimal() const { return isOptimalOrigin(origin_); }

  // "7-523140", "own/S/7-523140", "uid/S/7-523140", "optimal/S", "optimal-today/S", "video-optimal-today/S".
  const std::string& key() const { return key_; }
  // "ComparisonLap(<key>)".
  std::string toString() const;

  // Same lap: same structured identity. False against none.
  bool isSameAs(const std::optional<ComparisonLap>& other) const { return other && *this == *other; }
  bool isSameAs(const ComparisonLap& other) const { return *this == other; }
  bool operator==(const ComparisonLap& other) const { return identity() == other.identity(); }

 private:
  ComparisonLap(std::shared_ptr<const SessionRecordingSummary> session, SessionLapSummary lap,
                ComparisonLapOrigin origin, std::optional<std::string> ownerUid, std::optional<std::string> ownerName);

  // thisSession laps are known by number and start alone; recorded laps of other sessions by owner,
  // session, number and start; optimal laps by kind and session.
  std::tuple<int, std::string_view, std::string_view, std::int64_t, std::int64_t> identity() const;

  std::shared_ptr<const SessionRecordingSummary> session_;
  SessionLapSummary lap_;
  ComparisonLapOrigin origin_;
  std::optional<std::string> ownerUid_;
  std::optional<std::string> ownerName_;
  std::string key_;
};

// Laps of other recordings come from outside (a friend's share among them): only a lap listed once under
// its number, with a positive duration, inside the recording, can be compared.
bool isComparableRecordedLap(const SessionRecordingSummary& session, const SessionLapSummary& lap);

// One loaded recording window of a session, shared by the added laps it covers; an optimal lap's
// recording is its own lap. Compared on its fields; `text()` ("uid:S:from:to", or the optimal lap's key)
// is for logs only.
struct RecordingKey {
  std::string ownerUid;  // empty for the driver's own sessions
  std::string sessionId;
  std::int64_t fromMs = 0;
  std::int64_t toMs = 0;
  std::optional<std::string> optimalLapKey;

  static RecordingKey ofOptimal(const ComparisonLap& lap);
  std::string text() const;
  // Same owner and session (what a window of that session must match).
  bool isOfSession(const std::string& owner, const std::string& session) const {
    return !optimalLapKey && ownerUid == owner && sessionId == session;
  }
  bool covers(std::int64_t startMs, std::int64_t endMs) const { return fromMs <= startMs && toMs >= endMs; }

  auto operator<=>(const RecordingKey&) const = default;
};

}  // namespace quorvane::lap_analysis

template <>
struct std::hash<quorvane::lap_analysis::ComparisonLap> {
  std::size_t operator()(const quorvane::lap_analysis::ComparisonLap& lap) const noexcept {
    return std::hash<std::string>{}(lap.key());
  }
};
