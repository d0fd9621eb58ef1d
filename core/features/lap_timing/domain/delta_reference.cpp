/*
 * Picks the lap that a session's deltas are measured against, either the session's own best lap or
 * one carried over from an earlier session. Selecting a carried-over lap comes first and yields no
 * profile; resolving comes later and accepts that lap only once a profile is attached. Where a
 * carried-over lap is unusable, resolving falls back to the session's best lap, and it gives
 * nothing when that has no usable profile either.
 */
#include "core/features/lap_timing/domain/delta_reference.h"

#include <array>

namespace quorvane::lap_timing {

namespace {

// Entries must stand in the order of the enum, because its values index this array and a found
// index is cast back to a kind. Changing a name makes values stored under the old one unreadable.
constexpr std::array<std::string_view, 8> kDeltaReferenceKindNames{
    "sessionBest", "todayBest", "allTimeBest", "optimal", "friendsTodayBest", "friendsAllTimeBest", "friendLap",
    "leaderboardLap"};

bool hasUsableProfile(const LapDeltaReferenceLap::Ptr& profile) { return profile && profile->points().size() >= 2; }

// Returns nothing for a lap under 1 ms or a profile that is missing or has fewer than two points,
// so callers need only one test.
std::optional<CarriedOverDeltaReference> usableCarriedOver(const std::optional<CarriedOverDeltaReference>& carried) {
  if (!carried || carried->lap.durationMs < 1 || !hasUsableProfile(carried->profile)) return std::nullopt;
  return carried;
}

// The lap and loader are checked before the loader runs, so no profile is loaded without a best
// lap. The result names sessionBest whatever was selected, which is how a selection of optimal or
// a fallback shows the kind really used.
std::optional<ResolvedDeltaReference> inSessionReference(const DeltaReferenceInputs& inputs) {
  if (!inputs.bestLap || inputs.bestLap->durationMs <= 0 || !inputs.loadBestLapProfile) return std::nullopt;
  auto profile = inputs.loadBestLapProfile();
  if (!hasUsableProfile(profile)) return std::nullopt;
  return ResolvedDeltaReference{kSessionBestDeltaReference, *inputs.bestLap, std::move(profile), inputs.session};
}

ResolvedDeltaReference fromCarriedOver(const DeltaReferenceSelection& selection, const CarriedOverDeltaReference& c) {
  return ResolvedDeltaReference{selection, c.lap, c.profile, c.session};
}

}  // namespace

std::string_view nameOf(DeltaReferenceKind kind) { return kDeltaReferenceKindNames[static_cast<std::size_t>(kind)]; }

std::optional<DeltaReferenceKind> deltaReferenceKindFromStorageValue(std::string_view text) {
  for (std::size_t i = 0; i < kDeltaReferenceKindNames.size(); ++i) {
    if (kDeltaReferenceKindNames[i] == text) return static_cast<DeltaReferenceKind>(i);
  }
  return std::nullopt;
}

bool isRemote(DeltaReferenceKind kind) {
  return kind == DeltaReferenceKind::friendsTodayBest || kind == DeltaReferenceKind::friendsAllTimeBest ||
         kind == DeltaReferenceKind::friendLap || kind == DeltaReferenceKind::leaderboardLap;
}

std::string DeltaReferenceSelection::toJson() const { return "{\"kind\":\"" + std::string(nameOf(kind_)) + "\"}"; }

std::string DeltaReferenceSelection::cacheKey() const { return std::string(nameOf(kind_)) + ":::::::"; }

// The start and end times are part of the key, so a lap whose bounds change gets a new key even
// under the same number.
std::string CarriedOverDeltaReference::referenceKey() const {
  return ":" + session.id + ":" + std::to_string(lap.number) + ":" + std::to_string(lap.startedAtMs) + ":" +
         std::to_string(lap.endedAtMs);
}

bool carriedOverReferenceOutranks(Micros carriedOver, std::optional<Micros> inSessionBest) {
  // A tie stays with the current session: 91.2 s carried over beats 91.5 s, but 91.5 s against
  // 91.5 s does not.
  return !inSessionBest || carriedOver < *inSessionBest;
}

std::optional<ResolvedDeltaReference> resolveDeltaReference(const DeltaReferenceInputs& inputs) {
  switch (inputs.selection.kind()) {
    case DeltaReferenceKind::sessionBest:
    case DeltaReferenceKind::optimal:
      return inSessionReference(inputs);
    case DeltaReferenceKind::todayBest:
    case DeltaReferenceKind::allTimeBest: {
      const auto carried = usableCarriedOver(inputs.carriedOver);
      const std::optional<Micros> best =
          inputs.bestLap ? std::optional<Micros>(Micros(inputs.bestLap->duration())) : std::nullopt;
      if (carried && carriedOverReferenceOutranks(carried->duration(), best)) {
        return fromCarriedOver(inputs.selection, *carried);
      }
      return inSessionReference(inputs);
    }
    // The friend and leaderboard kinds skip the speed comparison: a usable carried-over lap is
    // taken even when the driver has already beaten it.
    default: {
      if (const auto carried = usableCarriedOver(inputs.carriedOver)) return fromCarriedOver(inputs.selection, *carried);
      return inSessionReference(inputs);
    }
  }
}

std::optional<SessionLapSummary> bestTimedLapIn(const std::vector<SessionLapSummary>& laps) {
  std::optional<SessionLapSummary> best;
  for (const auto& lap : laps) {
    if (lap.type != SessionLapType::timed || lap.durationMs < 1) continue;
    if (!best || lap.durationMs < best->durationMs) best = lap;
  }
  return best;
}

std::optional<CarriedOverDeltaReference> selectCarriedOverDeltaReference(
    const TrackLayoutCatalog& catalog, const std::string& carId, const std::string& currentSessionId,
    const std::optional<std::string>& layoutId, bool requireSameCar,
    const std::vector<SessionRecordingSummary>& candidates, DeltaReferenceScope scope,
    const DateTime& currentSessionStartInstant, const std::string& trackId) {
  const DateTime currentLocal = currentSessionStartInstant.toLocal();
  std::optional<CarriedOverDeltaReference> held;
  for (const auto& candidate : candidates) {
    if (candidate.id == currentSessionId) continue;
    if (!candidate.isSameTrackLayout(catalog, trackId, layoutId)) continue;
    if (requireSameCar && candidate.carId != carId) continue;
    const DateTime started = candidate.startedAtUtc();
    // Only sessions that began strictly earlier count, so one starting at the same instant is left
    // out.
    if (!started.isBefore(currentSessionStartInstant)) continue;
    if (scope == DeltaReferenceScope::trackDay) {
      // Dates are compared, not elapsed time: sessions at 23:50 and 00:10 local time fall on
      // different days.
      const DateTime local = started.toLocal();
      if (local.year() != currentLocal.year() || local.month() != currentLocal.month() ||
          local.day() != currentLocal.day()) {
        continue;
      }
    }
    const auto best = bestTimedLapIn(candidate.laps);
    if (!best) continue;
    // The strict comparison keeps the first of equal laps: of 92.0, 90.5 and 90.5 s, the second
    // candidate is held. Its profile is null until the caller attaches one through withProfile.
    if (!held || best->duration() < held->lap.duration()) held = CarriedOverDeltaReference{candidate, *best, nullptr};
  }
  return held;
}

}  // namespace quorvane::lap_timing
