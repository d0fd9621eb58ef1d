// Track positions for the playback cursor: where each lap was at an instant of the subject lap, by elapsed
// time or by position on the track, and the outlines the map draws.

#include "core/features/lap_analysis/presentation/desktop_lap_analysis_view_model.h"

#include <algorithm>
#include <utility>

#include "core/features/gps/domain/gps_fix_playback_timeline.h"
#include "core/features/lap_analysis/domain/lap_track_positions.h"
#include "core/features/lap_analysis/presentation/desktop_lap_analysis_view_model_shared.h"
#include "core/features/samples/domain/gps_sample_rows.h"
#include "core/features/session/data/session_stream_store.h"

namespace quorvane::lap_analysis {

using namespace desktop_lap_analysis_view_model;

// ---- Track positions

std::optional<samples::SessionGpsSample> DesktopLapAnalysisViewModel::gpsAt(std::int64_t instantMs) const {
  // Reads the subject session's playback, interpolated, so the position moves smoothly between
  // fixes.
  if (!playback_) return std::nullopt;
  return playback_->gpsAtInterpolated(std::chrono::duration<double, std::milli>(static_cast<double>(instantMs)));
}

// The fraction is of the lap's distance, not of its time: 0.25 of a 4000 m lap asks for the moment
// at 1000 m. Values outside 0 to 1 are held to the lap's ends.
std::optional<samples::SessionGpsSample> DesktopLapAnalysisViewModel::gpsAtLapFraction(double fraction) {
  const auto subject = subjectLap();
  if (!subject) return std::nullopt;
  const auto profile = profileOf(*subject);
  const auto total = profile ? profile->totalDistanceMetres() : std::nullopt;
  // Written as a negated comparison so that a NaN total is turned away along with zero and
  // negative ones.
  if (!total || !(*total > 0)) return std::nullopt;
  const double clamped = std::clamp(fraction, 0.0, 1.0);
  const auto elapsed = profile->elapsedAtDistance(clamped * *total);
  if (!elapsed) return std::nullopt;
  return gpsAt(subject->lap().startedAtMs + elapsed->count() / 1000);
}

// Compares by time since the start line. With the subject at 70000 after starting at 60000, a lap
// that started at 150000 is read at 160000 from its own playback, which can belong to another
// session.
std::optional<samples::SessionGpsSample> DesktopLapAnalysisViewModel::gpsAtSameElapsedInto(
    const ComparisonLap& lap, std::optional<std::int64_t> subjectInstantMs) {
  const auto subject = subjectLap();
  if (!subjectInstantMs || !subject) return std::nullopt;
  const std::int64_t into = *subjectInstantMs - subject->lap().startedAtMs;
  // Once the subject has been out longer than this lap lasted there is no matching moment, so the
  // lap has no position instead of staying at its finish.
  if (into < 0 || into > lap.lap().durationMs) return std::nullopt;
  const auto playback = playbackOf(lap);
  if (!playback) return std::nullopt;
  return playback->gpsAtInterpolated(
      std::chrono::duration<double, std::milli>(static_cast<double>(lap.lap().startedAtMs + into)));
}

// Returns the lap's fixes in time order, a condition for the binary search in
// nearestIndexByPosition. The empty answer for a missing playback is not cached.
samples::GpsSampleListPtr DesktopLapAnalysisViewModel::lapSamples(const ComparisonLap& lap) {
  const auto playback = playbackOf(lap);
  if (!playback) return session::emptyGpsRows();
  if (const auto found = lapSampleCache_.find(lap.key()); found != lapSampleCache_.end()) return found->second;
  const auto around = samples::gpsRowsAroundSpan(playback->gpsSamples(), lap.lap().startedAtMs, lap.lap().endedAtMs);
  const auto ordered = gps::gpsSamplesInPlaybackOrder(*around);
  auto kept = std::make_shared<samples::StoredSampleList<samples::SessionGpsSample>>();
  for (std::size_t i = 0; i < ordered->size(); ++i) {
    const auto sample = (*ordered)[i];
    // The rows around the span may reach past the lap, so they are trimmed here. Both ends are
    // inclusive.
    if (sample.elapsedMs() >= lap.lap().startedAtMs && sample.elapsedMs() <= lap.lap().endedAtMs) kept->add(sample);
  }
  samples::GpsSampleListPtr result = std::move(kept);
  lapSampleCache_.emplace(lap.key(), result);
  return result;
}

// Needs a non-empty list, since the last index is computed as size() - 1; both callers check this
// first. The time alignment picks the centre handed to the position search, and without an
// alignment that is the middle of the lap.
std::optional<std::size_t> DesktopLapAnalysisViewModel::nearestIndexByPosition(const ComparisonLap& lap,
                                                                               const samples::GpsSampleList& samples,
                                                                               std::int64_t subjectInstantMs,
                                                                               double latitude, double longitude) {
  std::size_t centre = samples.size() / 2;
  const auto subject = subjectLap();
  const auto aligned = alignedInstantFor(lap, subjectInstantMs);
  if (aligned && subject) {
    // Moves the aligned instant from the subject's clock to the lap's: 70500 with a subject start
    // of 60000 is 10500 ms in, so a lap started at 150000 gets 160500. The inner max keeps the
    // upper bound from dropping below 0, which std::clamp doesn't allow.
    const std::int64_t target =
        lap.lap().startedAtMs +
        std::clamp<std::int64_t>(*aligned - subject->lap().startedAtMs, 0, std::max<std::int64_t>(lap.lap().durationMs, 0));
    // Finds the first sample at or after the target; hi is exclusive. If all samples are earlier,
    // the last one is taken.
    std::size_t lo = 0;
    std::size_t hi = samples.size();
    while (lo < hi) {
      const std::size_t mid = lo + (hi - lo) / 2;
      if (samples[mid].elapsedMs() < target) lo = mid + 1;
      else hi = mid;
    }
    centre = lo < samples.size() ? lo : samples.size() - 1;
  }
  return nearestSampleIndexByPosition(samples, centre, latitude, longitude);
}

// For another lap this returns one of its recorded fixes, the one nearest to the subject's
// position. For the subject itself the interpolated fix is returned, but only if the lap has
// samples.
std::optional<samples::SessionGpsSample> DesktopLapAnalysisViewModel::gpsAtTrackPositionOf(
    const ComparisonLap& lap, std::optional<std::int64_t> subjectInstantMs) {
  const auto subject = subjectLap();
  if (!subjectInstantMs || !subject) return std::nullopt;
  const auto fix = gpsAt(*subjectInstantMs);
  if (!fix || !fix->latitude() || !fix->longitude()) return std::nullopt;
  const auto samples = lapSamples(lap);
  if (samples->size() == 0) return std::nullopt;
  if (subject->isSameAs(lap)) return fix;
  const auto index = nearestIndexByPosition(lap, *samples, *subjectInstantMs, *fix->latitude(), *fix->longitude());
  if (!index) return std::nullopt;
  return (*samples)[*index];
}

// Gives the time in the lap's own session at which it was at the subject's position. The GPS match
// is tried first, and the distance profiles serve when there is no usable fix, too few samples or
// no match.
std::optional<std::int64_t> DesktopLapAnalysisViewModel::trackPositionMsFor(const ComparisonLap& lap,
                                                                            std::int64_t subjectInstantMs) {
  const auto subject = subjectLap();
  if (!subject) return std::nullopt;
  if (subject->isSameAs(lap)) return subjectInstantMs;
  const auto fix = gpsAt(subjectInstantMs);
  const auto samples = lapSamples(lap);
  // Two samples are the least that allow interpolating between a fix and its neighbour.
  if (fix && fix->latitude() && fix->longitude() && samples->size() >= 2) {
    const auto index = nearestIndexByPosition(lap, *samples, subjectInstantMs, *fix->latitude(), *fix->longitude());
    if (index) return interpolatedElapsedNear(*samples, *index, *fix->latitude(), *fix->longitude());
  }
  const auto aligned = alignedInstantFor(lap, subjectInstantMs);
  if (!aligned) return std::nullopt;
  // alignedInstantFor answers on the subject's clock, so the start is exchanged: 70500 - 60000 +
  // 150000 = 160500.
  return lap.lap().startedAtMs + (*aligned - subject->lap().startedAtMs);
}

TrackOutline DesktopLapAnalysisViewModel::pathFor(const ComparisonLap& lap) {
  if (const auto found = paths_.find(lap.key()); found != paths_.end()) return found->second;
  const auto samples = lapSamples(lap);
  auto points = std::make_shared<std::vector<TrackOutlinePoint>>();
  for (std::size_t i = 0; i < samples->size(); ++i) {
    const auto sample = (*samples)[i];
    const auto latitude = sample.latitude();
    const auto longitude = sample.longitude();
    // Fixes without a position are dropped, so a point's index in the path need not equal its
    // index in lapSamples.
    if (latitude && longitude) points->push_back({*latitude, *longitude});
  }
  TrackOutline path = std::move(points);
  paths_.emplace(lap.key(), path);
  return path;
}

// Covers the subject lap only and reads the rows of its session directly, not through lapSamples
// as pathFor does.
TrackOutline DesktopLapAnalysisViewModel::lapOutline() {
  const auto subject = subjectLap();
  if (!subject || !playback_) return emptyTrackOutline();
  const std::string key = "outline:" + subject->key();
  if (const auto found = outlines_.find(key); found != outlines_.end()) return found->second;
  auto outline = TrackOutlineBuilder::build(*playback_->gpsSamples(), subject->lap().startedAtMs,
                                            subject->lap().endedAtMs);
  outlines_.emplace(key, outline);
  return outline;
}

}  // namespace quorvane::lap_analysis
