// Sectors and corners: the split lines (the catalogue's or estimated), resolved on a worker, the subject lap's
// sector bands, and the corner apexes, stretches, names and rotations of each lap.

#include "core/features/lap_analysis/presentation/desktop_lap_analysis_view_model.h"

#include <QPointer>
#include <utility>

#include "core/features/corners/domain/corner_detector.h"
#include "core/features/lap_analysis/presentation/desktop_lap_analysis_view_model_shared.h"
#include "core/features/lap_analysis/presentation/lap_sector_resolution.h"
#include "core/features/lap_timing/domain/sector_split_lines.h"
#include "core/features/samples/domain/gps_sample_rows.h"
#include "core/features/tracks/data/shared_track_catalog.h"
#include "core/features/tracks/domain/find_catalog_track.h"
#include "core/platform/async/settled.h"
#include "core/platform/async/worker_pool.h"
#include "core/platform/logging/stack_trace.h"
#include "core/platform/observability/app_observability.h"

namespace quorvane::lap_analysis {

namespace desktop_lap_analysis_view_model {

// Hands out one shared empty list instead of null, so cursorCornerAt and cornerRotations can
// dereference the apex times without a null check.
LapApexTimes emptyApexTimes() {
  static const LapApexTimes empty = std::make_shared<const std::vector<std::int64_t>>();
  return empty;
}

LapStretchNames emptyStretchNames() {
  static const LapStretchNames empty = std::make_shared<const std::vector<std::optional<std::string>>>();
  return empty;
}

// Karts get their own detector tuning; every other vehicle type falls to the car tuning.
corners::CornerDetector markerDetectorFor(VehicleType vehicleType) {
  return vehicleType == VehicleType::kart ? corners::CornerDetector::kartTuning()
                                          : corners::CornerDetector::carTuning();
}

}  // namespace desktop_lap_analysis_view_model

using namespace desktop_lap_analysis_view_model;

// ---- Sectors and corners

void DesktopLapAnalysisViewModel::startSectorResolution() {
  // The future is stored before the coroutine starts, so whoever waits on sectorsReady_ waits for
  // this run. The completer moves into the coroutine, which completes it ahead of each co_return
  // and at its end. That is why the task handle can be dropped here.
  Completer<void> done;
  sectorsReady_ = done.future();
  auto resolving = resolveSectors(session_, playback_, std::move(done));
  (void)resolving;
}

// Session and playback are taken by value because they must live in the coroutine frame across the
// suspensions. Members may be touched after a co_await only once self has been checked again.
QCoro::Task<void> DesktopLapAnalysisViewModel::resolveSectors(SessionRecordingSummary session,
                                                              playback::SessionPlaybackData::Ptr playback,
                                                              Completer<void> done) {
  const auto& log = lapAnalysisLog();
  QPointer<DesktopLapAnalysisViewModel> self(this);
  // Each run takes a new number, and a run whose number is no longer the current one leaves the
  // lines, bands, model and traces alone. If run 1 is still on the worker when run 2 raises the
  // counter to 2, run 1 finds 1 != 2 and only completes its future.
  const int generation = ++sectorGeneration_;
  // A QCoro task runs at once up to its first suspension, so the old results are gone before
  // startSectorResolution returns and nobody reads the former session's sectors meanwhile.
  sectorLines_.clear();
  sectorBands_ = emptyBands();
  cornerModel_.reset();
  coachingTraces_.reset();
  const auto subject = subjectLap();
  const auto loadCatalog = options_.loadTrackCatalog ? options_.loadTrackCatalog : TrackCatalogLoader(&loadSharedTrackCatalog);
  auto catalogLoad = loadCatalog();
  // settle turns a failed load into a value. A catalogue that can't be loaded doesn't end the run:
  // the inputs just go to the worker without curated lines or a catalogue track.
  auto catalog = co_await settle(std::move(catalogLoad));
  // The model can be destroyed while this waits. Only locals are used on this path, and the future
  // is still completed so that waiters are released.
  if (!self) {
    done.complete();
    co_return;
  }
  LapSectorResolutionInputs inputs;
  inputs.playback = playback;
  inputs.laps = session.laps;
  if (subject) inputs.subjectLap = subject->lap();
  if (!catalog.failed()) {
    const auto& tracks = *catalog.value;
    inputs.curatedLines = lap_timing::curatedSectorSplitLinesFromTracks(tracks, session);
    inputs.catalogTrack = findCatalogTrack(tracks, session.trackId, session.layoutId);
    catalogCorners_ = inputs.catalogTrack ? inputs.catalogTrack->namedCorners : std::vector<TrackNamedCorner>{};
    catalogStraights_ = inputs.catalogTrack ? inputs.catalogTrack->namedStraights : std::vector<TrackNamedStraight>{};
    // These three caches hold texts built from the catalogue's corners and straights, so they must
    // go when those lists change. The apex times don't depend on the catalogue and stay.
    straightNames_.clear();
    rotations_.clear();
    cornerStretches_.clear();
  }
  std::optional<Settled<LapSectorResolution>> work;
  // Without playback there is nothing to resolve: work stays empty, the fields keep the cleared
  // values from above, and the run still logs and completes.
  if (playback) {
    // The inputs are moved to the worker, so the resolution reads its own copy of the laps and
    // lines and never the model's members.
    auto working = WorkerPool::shared().runOrInline(&resolveLapSectors, std::move(inputs));
    work = co_await settle(std::move(working));
    if (!self) {
      done.complete();
      co_return;
    }
  }
  if (generation != sectorGeneration_ || disposed_) {
    done.complete();
    co_return;
  }
  // A failed resolution is recorded as non-fatal and leaves the sectors empty. The model is not
  // checked again after the await below, so nothing but locals may be used from there on.
  if (work && work->failed()) {
    auto recording = AppObservability::recordNonFatal(work->error, StackTrace{"DesktopLapAnalysisViewModel.sectors"},
                                                      "lap_analysis_sectors_failed", kLapAnalysisLogScope, std::nullopt,
                                                      LogFields{{"session", session.id}});
    co_await std::move(recording);
    done.complete();
    co_return;
  }
  if (work) {
    auto& resolved = *work->value;
    sectorLines_ = std::move(resolved.lines);
    sectorBands_ = std::make_shared<const std::vector<LapSectorBand>>(std::move(resolved.bands));
    cornerModel_ = std::move(resolved.cornerModel);
    coachingTraces_ = std::move(resolved.traces);
  }
  std::string source = "none";
  // The first line speaks for the whole set: a line without a source is logged as "curated", and
  // an empty set as "none".
  if (!sectorLines_.empty()) source = sectorLines_.front().source.value_or("curated");
  log.info("Lap analysis sectors resolved.",
           LogFields{{"session", session.id}, {"sectors", sectorBands_->size()}, {"source", source}});
  done.complete();
}

bool DesktopLapAnalysisViewModel::sectorsAreEstimated() const {
  // An absent source compares unequal to the text, so lines without one count as not estimated, as
  // does an empty set.
  return !sectorLines_.empty() && sectorLines_.front().source == "estimated";
}

std::vector<SectorMarkerPosition> DesktopLapAnalysisViewModel::sectorMarkerPositions() const {
  std::vector<SectorMarkerPosition> positions;
  for (const auto& line : sectorLines_) positions.push_back({line.latitude, line.longitude});
  return positions;
}

// Detects the lap's corners once and fills two caches under the same key: the markers in recording
// time and the apex times on the driven clock. The name methods below only read the markers, so
// this must have run for a lap before they can use them.
LapApexTimes DesktopLapAnalysisViewModel::cornerApexElapsedMsFor(const ComparisonLap& lap) {
  const auto playback = playbackOf(lap);
  if (!playback) return emptyApexTimes();
  const std::string key = "corners:" + lap.key();
  if (const auto found = apexTimes_.find(key); found != apexTimes_.end()) return found->second;
  const auto rows = samples::gpsRowsBetween(playback->gpsSamples(), lap.lap().startedAtMs, lap.lap().endedAtMs);
  auto markers = corners::detectCornerSpeedMarkers(*rows, {}, markerDetectorFor(playback->vehicleType()), {}, {});
  // On the lap's time as driven, as its series are drawn.
  const auto clock = drivenClockOf(lap);
  auto times = std::make_shared<std::vector<std::int64_t>>();
  for (const auto& marker : markers) times->push_back(clock.drivenAt(marker.elapsedMs));
  // The markers are moved only after the loop has read them. They keep their recorded times, which
  // the name lookups pair with the lap's recorded start and end.
  cornerMarkers_[key] = std::move(markers);
  LapApexTimes result = std::move(times);
  apexTimes_.emplace(key, result);
  return result;
}

// Being const, this can't start a detection. Until cornerApexElapsedMsFor has run for the lap, the
// names are worked out from an empty marker list.
std::vector<std::optional<std::string>> DesktopLapAnalysisViewModel::cornerStretchNamesFor(
    const ComparisonLap& lap) const {
  const auto found = cornerMarkers_.find("corners:" + lap.key());
  static const std::vector<corners::CornerSpeedMarker> none;
  return corners::cornerStretchNames(lap.lap().startedAtMs, lap.lap().endedAtMs,
                                     found == cornerMarkers_.end() ? none : found->second, catalogCorners_);
}

// Depends on the stored markers in the same way as cornerStretchNamesFor.
std::vector<std::optional<std::string>> DesktopLapAnalysisViewModel::cornerStretchTurnsFor(
    const ComparisonLap& lap) const {
  const auto found = cornerMarkers_.find("corners:" + lap.key());
  static const std::vector<corners::CornerSpeedMarker> none;
  return corners::cornerStretchTurns(lap.lap().startedAtMs, lap.lap().endedAtMs,
                                     found == cornerMarkers_.end() ? none : found->second, catalogCorners_);
}

LapStretchNames DesktopLapAnalysisViewModel::cornerStretchStraightNamesFor(const ComparisonLap& lap) {
  const auto playback = playbackOf(lap);
  const auto markers = cornerMarkers_.find("corners:" + lap.key());
  // This empty answer is deliberately kept out of the cache, so a call made before the markers
  // exist doesn't block the real names later.
  if (!playback || markers == cornerMarkers_.end()) return emptyStretchNames();
  if (const auto found = straightNames_.find(lap.key()); found != straightNames_.end()) return found->second;
  LapStretchNames names = std::make_shared<const std::vector<std::optional<std::string>>>(
      corners::cornerStretchStraightNames(playback->gpsSamples(), lap.lap().startedAtMs, lap.lap().endedAtMs,
                                          markers->second, catalogStraights_));
  straightNames_.emplace(lap.key(), names);
  return names;
}

// Expects the instant on the lap's driven clock, the one the apex times and the boundaries use.
// Without catalogue corners there is nothing to name, so no detection is started.
std::optional<std::string> DesktopLapAnalysisViewModel::cursorCornerAt(const ComparisonLap& lap,
                                                                       std::int64_t instantMs) {
  if (catalogCorners_.empty()) return std::nullopt;
  const auto apexes = cornerApexElapsedMsFor(lap);
  if (apexes->empty()) return std::nullopt;
  const std::string key = "corners:" + lap.key();
  auto found = cornerStretches_.find(key);
  // The labels are built on the first query for a lap. A lap without boundaries is stored as an
  // empty optional, so later cursor moves don't try again.
  if (found == cornerStretches_.end()) {
    std::optional<CornerStretches> stretches;
    const auto driven = drivenClockOf(lap).drivenLap(lap.lap());
    auto boundaries = lap_timing::cornerSegmentBoundariesMs(*apexes, driven.endedAtMs, driven.startedAtMs);
    if (!boundaries.empty()) {
      const auto names = cornerStretchNamesFor(lap);
      const auto turns = cornerStretchTurnsFor(lap);
      CornerStretches built;
      // Two neighbouring boundaries enclose one stretch, so 4 boundaries give 3 labels. A missing
      // label is pushed as an empty entry to keep label i on stretch i.
      for (std::size_t i = 0; i + 1 < boundaries.size(); ++i) {
        const auto name = i < names.size() ? names[i] : std::nullopt;
        const auto turn = i < turns.size() ? turns[i] : std::nullopt;
        // Turn "T1" with name "Hairpin" becomes "T1 · Hairpin". If both texts are equal only one
        // is shown, and if one is missing the other stands alone.
        if (turn && name && *turn != *name) built.labels.push_back(*turn + " · " + *name);
        else if (!turn) built.labels.push_back(name);
        else built.labels.push_back(turn);
      }
      built.boundaries = std::move(boundaries);
      stretches = std::move(built);
    }
    found = cornerStretches_.emplace(key, std::move(stretches)).first;
  }
  if (!found->second) return std::nullopt;
  const auto index = lap_timing::stretchIndexAt(found->second->boundaries, instantMs);
  // The cast makes a negative index very large, so this one comparison rejects indices off either
  // end of the labels.
  if (!index || static_cast<std::size_t>(*index) >= found->second->labels.size()) return std::nullopt;
  return found->second->labels[static_cast<std::size_t>(*index)];
}

// Rotations are cached per ordered pair, subject first. The early null returns are not cached, so
// a pair is tried again once its playback or a reference axis is there.
LapCornerRotations DesktopLapAnalysisViewModel::cornerRotations() {
  const auto subject = subjectLap();
  if (!subject || !baseLap_ || subject->isSameAs(baseLap_)) return nullptr;
  const std::string key = subject->key() + ">" + baseLap_->key();
  if (const auto found = rotations_.find(key); found != rotations_.end()) return found->second;
  const auto subjectPlayback = playbackOf(*subject);
  const auto basePlayback = playbackOf(*baseLap_);
  const auto axis = distanceAxis();
  if (!subjectPlayback || !basePlayback || !axis || !axis->reference()) return nullptr;
  LapCornerRotationInputs inputs;
  // Has to come before the two name calls: it stores the markers from which they read.
  inputs.apexTimesMs = *cornerApexElapsedMsFor(*subject);
  inputs.axis = axis;
  inputs.cornerNames = cornerStretchNamesFor(*subject);
  inputs.turnNames = cornerStretchTurnsFor(*subject);
  inputs.playback = subjectPlayback;
  inputs.lap = subject->lap();
  inputs.referencePlayback = basePlayback;
  inputs.referenceLap = baseLap_->lap();
  auto rotations = measureLapCornerRotations(inputs);
  lapAnalysisLog().debug("Corner rotation measured.",
                         LogFields{{"apexes", inputs.apexTimesMs.size()},
                                   {"corners", lapCornerRotationCount(rotations)}});
  rotations_.emplace(key, rotations);
  return rotations;
}

}  // namespace quorvane::lap_analysis
