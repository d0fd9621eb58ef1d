#pragma once

// Before an imported recording is written, its laps are timed at the chosen track's start/finish line
// the way this system times them, and set beside the laps the logger wrote into the file.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/features/samples/domain/gps_sample_table.h"
#include "core/features/session/domain/session_lap_summary.h"
#include "core/features/session_import/domain/import_channel_mapping.h"
#include "core/features/session_import/domain/parsed_import_session.h"
#include "core/features/tracks/domain/track_start_finish_line.h"

namespace quorvane::session_import {

// What a preview job is given: the session's GPS table (importedGpsTable: one row per usable fix in sample
// order), and the line.
struct ImportLapPreviewInput {
  TrackStartFinishLine startFinishLine;
  samples::GpsSampleTable::Ptr gps;  // none reads as no fix
  std::int64_t durationMs = 0;
  std::vector<std::int64_t> lapBoundariesMs;  // as the parser gave them
  std::vector<std::int64_t> untimedClockStepsMs;  // the session's

  // `session` after the channel mapping.
  static ImportLapPreviewInput fromSession(const ParsedImportSession& session, const TrackStartFinishLine& line);
  // What `fromSession` gives for the session once `mapping` is applied, read from the session's own columns
  // (a mapping changes no position), not from a mapped copy of them.
  static ImportLapPreviewInput fromMappedSession(const ParsedImportSession& session,
                                                 const ImportChannelMapping& mapping,
                                                 const TrackStartFinishLine& line);
};

struct ImportLapComparisonRow {
  std::optional<std::int64_t> sourceDurationMs;  // none for a recomputed lap no file lap matched
  std::optional<std::int64_t> lap;               // the recomputed lap's number; none for an unmatched file lap
  std::optional<std::int64_t> durationMs;        // the recomputed lap's duration
  std::optional<std::int64_t> deltaMs;           // durationMs − sourceDurationMs when both are there

  bool isMatched() const { return deltaMs.has_value(); }
  bool operator==(const ImportLapComparisonRow&) const = default;
};

struct ImportLapComparison {
  std::vector<ImportLapComparisonRow> rows;  // in time order
  int sourceLapCount = 0;                    // file laps of at least the minimum length
  int recomputedLapCount = 0;                // timed recomputed laps that took part

  int matchedLapCount() const;
  bool allLapsMatched() const;
  // The delta of largest size, the first among equals; none when no row has one.
  std::optional<std::int64_t> largestDeltaMs() const;
};

struct ImportLapPreview {
  std::vector<SessionLapSummary> laps;
  std::optional<ImportLapComparison> comparison;
  // The table the laps were timed on; the import writes it rather than converting the session again.
  samples::GpsSampleTable::Ptr gps;

  int timedLapCount() const;
};

// File laps shorter than this are no laps (a logger's split at the pit lane, a stray button press).
inline constexpr std::int64_t kImportMinimumSourceLapMs = 20000;

// The worker's body: times the GPS rows at the line (leaving out the laps across a clock step, below) and
// compares the file's laps.
ImportLapPreview runImportLapPreview(const ImportLapPreviewInput& input);

// Makes every timed lap whose span holds one of `untimedAtMs` (a fault of the file's clock the rows after it
// could not be timed across, ParsedImportSession::untimedClockStepsMs) a clockFault lap: it stays, but its time
// is not to be trusted, so it is no timed lap, best lap or part of the optimal lap; so is an out lap after the
// first that holds one (timing leaves a lap across the gap of a clock set ahead untimed), and so are the in lap
// and out lap a clock jumped ahead by an hour or more breaks off on either side of its gap. The timed laps are numbered
// again and the best is the fastest of them. With `rows`, the GPS rows the laps were timed on, a clockFault
// lap's duration is the time it was driven: a step between two rows that holds a fault, across which the path
// runs on about one row's travel but the time more than a second further (a clock set ahead), counts as that
// travel took at the car's speed, so the gap is left out.
void leaveOutLapsAcrossClockSteps(std::vector<SessionLapSummary>& laps, std::span<const std::int64_t> untimedAtMs,
                                  const samples::GpsSampleListPtr& rows = nullptr);

// Pairs each file lap with the unpaired timed lap that shares most of it (at least half of the shorter
// of the two); none when the boundaries give no file lap.
std::optional<ImportLapComparison> compareImportedLaps(const std::vector<SessionLapSummary>& laps,
                                                       std::vector<std::int64_t> lapBoundariesMs);

}  // namespace quorvane::session_import
