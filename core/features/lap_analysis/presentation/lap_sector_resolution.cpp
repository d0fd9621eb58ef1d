/*
 * Works out a session's sectors in one pass, each step feeding the next: coaching traces from the
 * recording, a corner model from the traces, split lines, and last the subject lap's bands. A step
 * without its input leaves its part of the result empty, and the later steps cope with that.
 */
#include "core/features/lap_analysis/presentation/lap_sector_resolution.h"

#include "core/features/corners/domain/coaching_lap_trace_builder.h"
#include "core/features/corners/domain/corner_reference_fit.h"
#include "core/features/corners/domain/session_corner_analysis.h"
#include "core/features/lap_timing/domain/lap_delta_reference_lap.h"
#include "core/features/lap_timing/domain/sector_split_lines.h"
#include "core/features/lap_timing/domain/sector_split_timing.h"

namespace quorvane::lap_analysis {

LapSectorResolution resolveLapSectors(LapSectorResolutionInputs inputs) {
  // The playback pointer must be set, as it is dereferenced unchecked. Because the inputs are
  // taken by value, this reference and the track's corner reference below stay valid for the whole
  // call.
  const auto& playback = *inputs.playback;
  const auto& gps = playback.gpsSamples();
  LapSectorResolution work;
  corners::CoachingLapTraceBuildOptions options;
  options.vehicleType = playback.vehicleType();
  auto traces = std::make_shared<const corners::RecordedCoachingLapTraces>(corners::RecordedCoachingLapTraceBuilder{}.build(
      playback.coastProfile(), gps, inputs.laps, playback.obdSamples(), options));
  const TrackCornerReference* reference = inputs.catalogTrack ? inputs.catalogTrack->cornerReference.get() : nullptr;
  const auto referenceModel = corners::cornerReferenceModelFor(reference, *traces, playback.vehicleType());
  auto analysis =
      corners::SessionCornerAnalyzer(playback.vehicleType()).analyze(gps && gps->size() > 0, referenceModel, *traces);
  work.cornerModel = analysis.model;
  if (inputs.curatedLines && !inputs.curatedLines->empty()) {
    work.lines = *inputs.curatedLines;
  } else if (work.cornerModel) {
    // With neither curated lines nor a corner model the lines stay empty, and so do the bands.
    work.lines = lap_timing::estimateSectorSplitLinesForSession(gps, inputs.laps, *work.cornerModel, *traces);
  }
  // Moved only here, after the last use of the traces above; moving them earlier would leave a
  // null pointer to dereference.
  work.traces = std::move(traces);
  if (inputs.subjectLap && !work.lines.empty()) {
    const auto profile = lap_timing::LapDeltaReferenceLap::fromGpsSamples(*inputs.subjectLap, gps);
    const auto total = profile ? profile->totalDistanceMetres() : std::nullopt;
    if (total) {
      // The lap's own rows: a lap the clock left untimed has number 0, as the out lap has, so its number would
      // find that lap's crossings instead.
      const auto fixes = lap_timing::lapTimingFixes(gps, *inputs.subjectLap);
      // The boundaries are distances along the subject lap, so bands need that lap's total length
      // and are left out when it has none.
      work.bands = lapSectorBands(*total, lap_timing::sectorBoundaryDistances(fixes, work.lines), work.lines.size());
    }
  }
  return work;
}

}  // namespace quorvane::lap_analysis
