#include "core/features/session_import/domain/import_lap_preview.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "core/features/gps/domain/geodesy.h"
#include "core/features/lap_timing/domain/gps_row_reader.h"
#include "core/features/lap_timing/domain/lap_timing_processor.h"
#include "core/features/session/domain/session_recording_gaps.h"
#include "core/features/session_import/domain/apply_import_channel_mapping.h"
#include "core/features/session_import/domain/imported_session_rows.h"

namespace quorvane::session_import {
namespace import_lap_preview {
namespace {

struct Span {
  std::int64_t startMs = 0;
  std::int64_t endMs = 0;
  std::int64_t durationMs() const { return endMs - startMs; }
};

struct TimedRow {
  std::int64_t startMs = 0;
  ImportLapComparisonRow row;
};

// A step between two neighbouring rows that holds a fault of the clock, and the time of it nobody drove: where
// the path runs on across it about as far as one row's travel but the time does not (a clock set ahead), what
// the step's time exceeds that travel at the car's speed by; none where the path runs on as far as the time says
// (a hole left by damaged rows, driven through at its own time) or nothing tells the travel.
struct FaultStep {
  Span span;
  std::int64_t undrivenMs = 0;
};

// The car's speed across the step before row `i`, in metres a second: the two rows' own, else the travel of the
// step before it; none without positions and times to tell it.
std::optional<double> speedAcross(const lap_timing::GpsRowReader& rows, std::size_t i) {
  const auto before = rows.speedKph(i - 1);
  const auto after = rows.speedKph(i);
  if (before && after) return (*before + *after) / 2 / 3.6;
  if (i < 2) return std::nullopt;
  const auto lat0 = rows.latitude(i - 2), lon0 = rows.longitude(i - 2);
  const auto lat1 = rows.latitude(i - 1), lon1 = rows.longitude(i - 1);
  const std::int64_t ms = rows.elapsedMs(i - 1) - rows.elapsedMs(i - 2);
  if (!lat0 || !lon0 || !lat1 || !lon1 || ms <= 0) return std::nullopt;
  return gps::haversineMetres(*lat0, *lon0, *lat1, *lon1) / (static_cast<double>(ms) / 1000);
}

// The median step between neighbouring rows moving on in time; 0 without one.
std::int64_t usualRowStepMs(const lap_timing::GpsRowReader& rows) {
  std::vector<std::int64_t> steps;
  steps.reserve(rows.size());
  for (std::size_t i = 1; i < rows.size(); ++i) {
    if (const std::int64_t step = rows.elapsedMs(i) - rows.elapsedMs(i - 1); step > 0) steps.push_back(step);
  }
  if (steps.empty()) return 0;
  const auto middle = steps.begin() + static_cast<std::ptrdiff_t>(steps.size() / 2);
  std::nth_element(steps.begin(), middle, steps.end());
  return *middle;
}

// Within a second, a step's time is its travel's; a travel of more than three usual steps is a stretch driven.
constexpr std::int64_t kUndrivenToleranceMs = 1000;
constexpr std::int64_t kNeighbourSteps = 3;
constexpr double kMovingMetresPerSecond = 1.0;

std::vector<FaultStep> faultStepsOf(const samples::GpsSampleListPtr& rows, std::span<const std::int64_t> untimedAtMs) {
  std::vector<FaultStep> steps;
  if (!rows || rows->size() < 2) return steps;
  const lap_timing::GpsRowReader reader(*rows);
  std::vector<std::int64_t> faults(untimedAtMs.begin(), untimedAtMs.end());
  std::sort(faults.begin(), faults.end());
  std::optional<std::int64_t> usualStepMs;
  for (std::size_t i = 1; i < reader.size(); ++i) {
    FaultStep step{{reader.elapsedMs(i - 1), reader.elapsedMs(i)}};
    if (step.span.endMs <= step.span.startMs) continue;
    // The first fault after the step's start, when it lies within the step.
    const auto next = std::upper_bound(faults.begin(), faults.end(), step.span.startMs);
    if (next == faults.end() || *next > step.span.endMs) continue;
    if (!usualStepMs) usualStepMs = usualRowStepMs(reader);
    const auto lat0 = reader.latitude(i - 1), lon0 = reader.longitude(i - 1);
    const auto lat1 = reader.latitude(i), lon1 = reader.longitude(i);
    const auto speed = speedAcross(reader, i);
    if (lat0 && lon0 && lat1 && lon1 && speed && *speed >= kMovingMetresPerSecond) {
      const std::int64_t travelMs = std::llround(gps::haversineMetres(*lat0, *lon0, *lat1, *lon1) / *speed * 1000);
      const std::int64_t undrivenMs = step.span.durationMs() - travelMs;
      if (travelMs <= kNeighbourSteps * *usualStepMs && undrivenMs > kUndrivenToleranceMs) step.undrivenMs = undrivenMs;
    }
    steps.push_back(step);
  }
  return steps;
}

// The time within the lap's span its fault steps hold that nobody drove; a step the lap holds only a part of
// counts in proportion.
std::int64_t undrivenTimeWithinMs(const SessionLapSummary& lap, const std::vector<FaultStep>& steps) {
  double within = 0;
  for (const FaultStep& step : steps) {
    const std::int64_t overlap = std::min(step.span.endMs, lap.endedAtMs) - std::max(step.span.startMs, lap.startedAtMs);
    if (step.undrivenMs <= 0 || overlap <= 0) continue;
    within += static_cast<double>(step.undrivenMs) * static_cast<double>(overlap) /
              static_cast<double>(step.span.durationMs());
  }
  return std::llround(within);
}

}  // namespace
}  // namespace import_lap_preview

ImportLapPreviewInput ImportLapPreviewInput::fromSession(const ParsedImportSession& session,
                                                         const TrackStartFinishLine& line) {
  ImportLapPreviewInput input;
  input.startFinishLine = line;
  input.gps = importedGpsTable(session);
  input.durationMs = session.durationMs();
  input.lapBoundariesMs = session.lapBoundaries;
  input.untimedClockStepsMs = session.untimedClockStepsMs;
  return input;
}

ImportLapPreviewInput ImportLapPreviewInput::fromMappedSession(const ParsedImportSession& session,
                                                               const ImportChannelMapping& mapping,
                                                               const TrackStartFinishLine& line) {
  const std::optional<MappedImportTimeline> timeline = mappedImportTimeline(session, mapping);
  if (!timeline) return fromSession(applyImportChannelMapping(session, mapping), line);
  ImportLapPreviewInput input;
  input.startFinishLine = line;
  if (timeline->keptRows) {
    input.gps = importedGpsTable(session.samples, std::span<const std::uint32_t>(*timeline->keptRows));
  } else {
    input.gps = importedGpsTable(session);
  }
  input.durationMs = timeline->durationMs;
  input.lapBoundariesMs = session.lapBoundaries;
  input.untimedClockStepsMs = session.untimedClockStepsMs;
  return input;
}

int ImportLapComparison::matchedLapCount() const {
  return static_cast<int>(std::count_if(rows.begin(), rows.end(), [](const auto& row) { return row.isMatched(); }));
}

bool ImportLapComparison::allLapsMatched() const {
  const int matched = matchedLapCount();
  return matched == sourceLapCount && matched == recomputedLapCount;
}

std::optional<std::int64_t> ImportLapComparison::largestDeltaMs() const {
  std::optional<std::int64_t> largest;
  for (const auto& row : rows) {
    if (row.deltaMs && (!largest || std::llabs(*row.deltaMs) > std::llabs(*largest))) largest = row.deltaMs;
  }
  return largest;
}

int ImportLapPreview::timedLapCount() const {
  return static_cast<int>(
      std::count_if(laps.begin(), laps.end(), [](const auto& lap) { return lap.type == SessionLapType::timed; }));
}

ImportLapPreview runImportLapPreview(const ImportLapPreviewInput& input) {
  using namespace import_lap_preview;
  samples::GpsSampleListPtr rows;
  if (input.gps) rows = input.gps->rows();
  ImportLapPreview preview;
  preview.laps = lap_timing::recomputeRecordedLaps(rows, input.startFinishLine,
                                                   std::chrono::milliseconds(input.durationMs));
  leaveOutLapsAcrossClockSteps(preview.laps, input.untimedClockStepsMs, rows);
  preview.gps = input.gps;
  preview.comparison = compareImportedLaps(preview.laps, input.lapBoundariesMs);
  return preview;
}

void leaveOutLapsAcrossClockSteps(std::vector<SessionLapSummary>& laps, std::span<const std::int64_t> untimedAtMs,
                                  const samples::GpsSampleListPtr& rows) {
  using namespace import_lap_preview;
  if (untimedAtMs.empty()) return;
  const std::vector<FaultStep> steps = faultStepsOf(rows, untimedAtMs);
  bool changed = false;
  for (std::size_t i = 0; i < laps.size(); ++i) {
    auto& lap = laps[i];
    const bool holdsAFault = std::any_of(untimedAtMs.begin(), untimedAtMs.end(),
                                         [&](std::int64_t at) { return lap.startedAtMs < at && at <= lap.endedAtMs; });
    // A timed lap across a fault; and a lap after the first that timing left untimed for the gap the fault left
    // in the rows (a clock set ahead), which is no trip out of the pits.
    bool fault = holdsAFault && (lap.type == SessionLapType::timed || (lap.type == SessionLapType::out && i > 0));
    if (!fault && (lap.type == SessionLapType::inLap || lap.type == SessionLapType::out)) {
      // The laps timing breaks off at a gap of an hour or more: the one ending at the row before the gap, the
      // one starting at the row after it.
      fault = std::any_of(steps.begin(), steps.end(), [&](const FaultStep& step) {
        const Span& gap = step.span;
        return gap.durationMs() >= session::kRecordingGapMs &&
               (lap.type == SessionLapType::inLap ? lap.endedAtMs == gap.startMs : lap.startedAtMs == gap.endMs);
      });
    }
    if (!fault) continue;
    lap.type = SessionLapType::clockFault;
    lap.number = 0;
    lap.isBest = false;
    lap.durationMs = std::max<std::int64_t>(0, lap.durationMs - undrivenTimeWithinMs(lap, steps));
    changed = true;
  }
  // An out lap closed short of the shortest lap the timer closes after a standing start was closed on a flying
  // start. A fault at or before the first row is one of the start itself (a first row left out where the car
  // stood): the rows do not tell how the car left it, so the lap after that out lap is timed on no proven start.
  const std::optional<std::int64_t> firstRowMs =
      rows && !rows->empty() ? std::optional(lap_timing::GpsRowReader(*rows).elapsedMs(0)) : std::nullopt;
  const auto atTheStart = [&](std::int64_t at) { return firstRowMs && at <= *firstRowMs; };
  const std::int64_t shortestLapMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(lap_timing::kMinimumLapTime).count();
  if (laps.size() > 1 && laps[0].type == SessionLapType::out && laps[0].durationMs < shortestLapMs &&
      laps[1].type == SessionLapType::timed && std::any_of(untimedAtMs.begin(), untimedAtMs.end(), atTheStart)) {
    laps[1].type = SessionLapType::clockFault;
    laps[1].number = 0;
    laps[1].isBest = false;
    changed = true;
  }
  if (!changed) return;
  std::int64_t number = 0;
  SessionLapSummary* best = nullptr;
  for (auto& lap : laps) {
    lap.isBest = false;
    if (lap.type != SessionLapType::timed) continue;
    lap.number = ++number;
    if (best == nullptr || lap.durationMs < best->durationMs) best = &lap;
  }
  if (best != nullptr) best->isBest = true;
}

std::optional<ImportLapComparison> compareImportedLaps(const std::vector<SessionLapSummary>& laps,
                                                       std::vector<std::int64_t> lapBoundariesMs) {
  using namespace import_lap_preview;
  std::sort(lapBoundariesMs.begin(), lapBoundariesMs.end());
  std::vector<Span> fileLaps;
  for (std::size_t i = 1; i < lapBoundariesMs.size(); ++i) {
    const Span span{lapBoundariesMs[i - 1], lapBoundariesMs[i]};
    // A file may hold any numbers; a gap too wide for 64 bits is no lap either.
    std::int64_t gap = 0;
    if (__builtin_sub_overflow(span.endMs, span.startMs, &gap)) continue;
    if (gap > 0 && gap >= kImportMinimumSourceLapMs) fileLaps.push_back(span);
  }
  if (fileLaps.empty()) return std::nullopt;

  std::vector<const SessionLapSummary*> timed;
  for (const auto& lap : laps) {
    if (lap.type == SessionLapType::timed && lap.startedAtMs < lap.endedAtMs) timed.push_back(&lap);
  }
  std::stable_sort(timed.begin(), timed.end(),
                   [](const auto* a, const auto* b) { return a->startedAtMs < b->startedAtMs; });

  std::vector<bool> paired(timed.size(), false);
  std::vector<TimedRow> rows;
  for (const auto& fileLap : fileLaps) {
    std::optional<std::size_t> chosen;
    __int128 chosenOverlap = 0;
    for (std::size_t i = 0; i < timed.size(); ++i) {
      if (paired[i]) continue;
      const auto& lap = *timed[i];
      // Wide enough for laps at opposite ends of the 64-bit range.
      const __int128 overlap = static_cast<__int128>(std::min(fileLap.endMs, lap.endedAtMs)) -
                               std::max(fileLap.startMs, lap.startedAtMs);
      if (2 * overlap < std::min(fileLap.durationMs(), lap.durationMs)) continue;
      if (!chosen || overlap > chosenOverlap) {
        chosen = i;
        chosenOverlap = overlap;
      }
    }
    TimedRow row{fileLap.startMs, {fileLap.durationMs(), std::nullopt, std::nullopt, std::nullopt}};
    if (chosen) {
      paired[*chosen] = true;
      const auto duration = timed[*chosen]->durationMs;
      row.row.lap = timed[*chosen]->number;
      row.row.durationMs = duration;
      row.row.deltaMs = duration - fileLap.durationMs();
    }
    rows.push_back(row);
  }
  for (std::size_t i = 0; i < timed.size(); ++i) {
    if (paired[i]) continue;
    rows.push_back({timed[i]->startedAtMs,
                    {std::nullopt, timed[i]->number, timed[i]->durationMs, std::nullopt}});
  }
  std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.startMs < b.startMs; });

  ImportLapComparison comparison;
  comparison.rows.reserve(rows.size());
  for (const auto& row : rows) comparison.rows.push_back(row.row);
  comparison.sourceLapCount = static_cast<int>(fileLaps.size());
  comparison.recomputedLapCount = static_cast<int>(timed.size());
  return comparison;
}

}  // namespace quorvane::session_import
