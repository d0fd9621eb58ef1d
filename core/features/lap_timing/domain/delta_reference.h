#pragma once

// What a recorded session's deltas are measured against: the kinds of
// reference, the user's selection, a reference lap carried over from an
// earlier session, and which reference applies at a moment of the session.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/features/lap_timing/domain/lap_delta_reference_lap.h"
#include "core/features/session/domain/session_lap_summary.h"
#include "core/features/session/domain/session_recording_summary.h"
#include "core/features/session/domain/track_layout_catalog.h"

namespace quorvane::lap_timing {

// Stored by name; the remote kinds are never a default.
enum class DeltaReferenceKind {
  sessionBest,
  todayBest,
  allTimeBest,
  optimal,
  friendsTodayBest,
  friendsAllTimeBest,
  friendLap,
  leaderboardLap
};

std::string_view nameOf(DeltaReferenceKind kind);
// Exact, case-sensitive name match.
std::optional<DeltaReferenceKind> deltaReferenceKindFromStorageValue(std::string_view text);
bool isRemote(DeltaReferenceKind kind);
inline bool canBeDefault(DeltaReferenceKind kind) { return !isRemote(kind); }

enum class DeltaReferenceScope { trackDay, allTime };

class DeltaReferenceSelection {
 public:
  explicit DeltaReferenceSelection(DeltaReferenceKind kind = DeltaReferenceKind::sessionBest) : kind_(kind) {}

  DeltaReferenceKind kind() const { return kind_; }
  // {"kind": "<name>"}
  std::string toJson() const;
  // The kind's name followed by seven empty fields.
  std::string cacheKey() const;
  std::string toString() const { return "DeltaReferenceSelection(" + cacheKey() + ")"; }

  bool operator==(const DeltaReferenceSelection& other) const { return cacheKey() == other.cacheKey(); }

 private:
  DeltaReferenceKind kind_;
};

inline const DeltaReferenceSelection kSessionBestDeltaReference{DeltaReferenceKind::sessionBest};

// A reference lap from another session; the profile is attached once loaded.
struct CarriedOverDeltaReference {
  SessionRecordingSummary session;
  SessionLapSummary lap;
  LapDeltaReferenceLap::Ptr profile;

  Micros duration() const { return Micros(lap.duration()); }
  std::string referenceKey() const;
  CarriedOverDeltaReference withProfile(LapDeltaReferenceLap::Ptr p) const {
    CarriedOverDeltaReference copy = *this;
    copy.profile = std::move(p);
    return copy;
  }
};

struct PreparedDeltaReference {
  DeltaReferenceSelection selection;
  std::optional<CarriedOverDeltaReference> carriedOver;
};

struct DeltaReferenceInputs {
  DeltaReferenceSelection selection;
  std::optional<SessionLapSummary> bestLap;  // the best timed lap completed so far
  std::function<LapDeltaReferenceLap::Ptr()> loadBestLapProfile;
  std::optional<CarriedOverDeltaReference> carriedOver;
  SessionRecordingSummary session;
};

struct ResolvedDeltaReference {
  DeltaReferenceSelection selection;  // the kind actually used
  SessionLapSummary lap;
  LapDeltaReferenceLap::Ptr profile;
  SessionRecordingSummary session;  // the session holding the reference lap
};

std::optional<ResolvedDeltaReference> resolveDeltaReference(const DeltaReferenceInputs& inputs);

bool carriedOverReferenceOutranks(Micros carriedOver, std::optional<Micros> inSessionBest);

// The shortest timed lap of at least 1 ms; the first of equal ones.
std::optional<SessionLapSummary> bestTimedLapIn(const std::vector<SessionLapSummary>& laps);

// The fastest lap of the earlier sessions on the same layout (and car, when
// asked). Start times are compared as instants; the track-day scope compares
// local calendar days of those instants.
std::optional<CarriedOverDeltaReference> selectCarriedOverDeltaReference(
    const TrackLayoutCatalog& catalog, const std::string& carId, const std::string& currentSessionId,
    const std::optional<std::string>& layoutId, bool requireSameCar,
    const std::vector<SessionRecordingSummary>& candidates, DeltaReferenceScope scope,
    const DateTime& currentSessionStartInstant, const std::string& trackId);

}  // namespace quorvane::lap_timing
