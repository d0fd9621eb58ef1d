#include "core/features/session_import/domain/import_lap_preview.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "core/features/lap_timing/domain/lap_timing_processor.h"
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
  leaveOutLapsAcrossClockSteps(preview.laps, input.untimedClockStepsMs);
  preview.gps = input.gps;
  preview.comparison = compareImportedLaps(preview.laps, input.lapBoundariesMs);
  return preview;
}

void leaveOutLapsAcrossClockSteps(std::vector<SessionLapSummary>& laps, std::span<const std::int64_t> untimedAtMs) {
  bool changed = false;
  for (auto& lap : laps) {
    if (lap.type != SessionLapType::timed) continue;
    const bool acrossAStep = std::any_of(untimedAtMs.begin(), untimedAtMs.end(), [&](std::int64_t at) {
      return lap.startedAtMs < at && at <= lap.endedAtMs;
    });
    if (!acrossAStep) continue;
    lap.type = SessionLapType::out;
    lap.number = 0;
    lap.isBest = false;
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
