#pragma once

// Where each tile of the lap video band should stand: the laps the band can show (`LapVideoEntry`), where
// a lap's footage lies (its own session, or the sections of an optimal lap's video plan), the clip and file
// position that show a telemetry time, and the rate at which a tile's player keeps pace with the analysed lap
// at the same place on the track. Pure lookups; the band's engine acts on them.
//
// Times: telemetry times are whole ms on a session's telemetry clock; clip spans are whole ms on the
// session's video clock; telemetry = video + the session's phone clock lag.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/features/overlay_layouts/domain/session_video_layout_document.h"
#include "core/features/session/domain/session_lap_summary.h"
#include "core/features/session/domain/session_recording_summary.h"
#include "core/features/session_video/domain/optimal_lap_video_plan.h"

namespace quorvane::lap_analysis {

// One playable chapter file as the band places it.
struct LapVideoClip {
  std::string file;
  std::string groupId;  // one recording; shared by its chapters
  std::int64_t chapterIndex = 0;
  std::int64_t sessionStartMs = 0;  // video clock (telemetry less the phone-clock lag), as synced
  std::int64_t sessionEndMs = 0;    // video clock, exclusive
  std::int64_t fileOffsetMs = 0;    // added to a video-clock time gives the position in the file
  int quarterTurns = 0;
  bool mirror = false;

  bool operator==(const LapVideoClip&) const = default;
};
using LapVideoClips = std::vector<LapVideoClip>;

// A clip's picture settings: pan (fractions of the frame) and zoom, mirror and quarter turns.
struct LapVideoFraming {
  double panX = 0;
  double panY = 0;
  double zoomScale = 1;

  bool operator==(const LapVideoFraming&) const = default;
};
struct LapVideoTransform {
  bool mirror = false;
  int quarterTurns = 0;

  bool operator==(const LapVideoTransform&) const = default;
};
// How a clip's picture is drawn: framed (zoom and pan inside its box), mirrored and turned.
struct LapVideoPicture {
  LapVideoFraming framing;
  LapVideoTransform transform;

  bool operator==(const LapVideoPicture&) const = default;
};

// What the band needs of a session's video composition, read from the session's video set-up: the recording
// shown on stage, whether the set-up is still being worked out, the overlay layout with the recordings its
// camera slots show, the offsets that place those recordings, and how the stage's pictures are framed.
struct LapVideoComposition {
  std::optional<std::string> stageGroupId;
  bool loading = false;
  overlay_layouts::SessionVideoLayoutDocumentPtr layout;
  // The distinct recordings of the layout's camera slots, in slot order.
  std::vector<std::string> slotGroupIds;
  // A recording listed takes this offset (also when absent); others their clips' own.
  std::map<std::string, std::optional<std::int64_t>> cameraTileSyncOffsets;
  std::int64_t referenceSyncOffsetMs = 0;
  std::optional<std::int64_t> referenceStartMs;
  // The stage's framing of its background recording, and each recording's mirror and turns.
  LapVideoFraming framing;
  std::map<std::string, LapVideoTransform> transforms;
  // The layout's main-camera mirror flag.
  bool mirrorImage = false;
  double frameAspectRatio = 16.0 / 9.0;
  bool frameIsMeasured = false;

  bool operator==(const LapVideoComposition&) const = default;
};

// Where the footage for a time of an entry's lap lies: a session (none for the band's own) and a time there.
struct LapVideoFootage {
  std::optional<std::string> sessionKey;
  std::int64_t telemetryMs = 0;

  bool operator==(const LapVideoFootage&) const = default;
};

// A change of lap in an optimal lap's footage: when on the entry's lap, whose footage follows and from where.
struct LapVideoCut {
  std::int64_t atMs = 0;
  std::optional<std::string> sessionKey;
  std::int64_t sourceStartMs = 0;

  bool operator==(const LapVideoCut&) const = default;
};

// The key of a session wherever the band keys data by session: its local key, else its id.
std::string lapVideoSessionKey(const SessionRecordingSummary& session);

// One drawn lap that can have footage.
struct LapVideoEntry {
  SessionLapSummary lap;
  std::uint32_t colorRgb = 0;
  // Laps of other sessions and optimal laps.
  std::optional<std::string> comparisonKey;
  std::optional<std::string> sourceLabel;
  // Optimal laps whose footage was prepared.
  std::shared_ptr<const session_video::OptimalLapVideoPlan> videoPlan;
  std::map<std::string, SessionRecordingSummary> planSessions;
  bool isDayPlan = false;
  // A lap of another own session, with that session's composition.
  std::optional<SessionRecordingSummary> session;
  std::optional<LapVideoComposition> composition;

  // The comparison key, else "<lap>:<start ms>" ("7:523140").
  std::string id() const;
  bool isOptimal() const { return videoPlan != nullptr; }
  LapVideoFootage footageAt(std::int64_t telemetryMs) const;
  bool hasFootageBeyond(const std::string& sessionKey) const;
  // The first cut of the video plan after `telemetryMs`; none without a plan or a later cut.
  std::optional<LapVideoCut> nextCut(std::int64_t telemetryMs) const;
};

// "<lap>:<start ms>" of the analysed lap.
std::string lapVideoEntryIdOf(const SessionLapSummary& lap);

// The first clip in list order whose span holds telemetry − lag; null when none does. Clips with an empty
// span never cover anything.
const LapVideoClip* lapVideoClipCovering(const LapVideoClips& clips, std::int64_t telemetryMs, std::int64_t lagMs);
// With a composition naming a stage recording, that recording's clip when it covers the time; otherwise
// the first covering clip of all.
const LapVideoClip* lapVideoStageClipCovering(const LapVideoClips& clips, std::int64_t telemetryMs,
                                              const std::optional<LapVideoComposition>& composition,
                                              std::int64_t lagMs);
// telemetry + file offset − lag, never below 0.
std::int64_t lapVideoFilePositionMs(const LapVideoClip& clip, std::int64_t lagMs, std::int64_t telemetryMs);
// The telemetry time a file position shows.
std::int64_t lapVideoTelemetryMsForFrame(const LapVideoClip& clip, std::int64_t lagMs, std::int64_t filePositionMs);
std::int64_t lapVideoClipEndTelemetryMs(const LapVideoClip& clip, std::int64_t lagMs);
// Whether some clip overlaps the lap's span moved onto the video clock (start − lag to end − lag); spans that
// only touch do not overlap.
bool lapHasAnyFootage(const LapVideoClips& clips, const SessionLapSummary& lap, std::int64_t lagMs);

// The telemetry time of an entry's lap at the same place on the track as a time of the analysed lap; none
// when the laps have no distance alignment.
using LapVideoAlign = std::function<std::optional<std::int64_t>(std::int64_t analysedTelemetryMs)>;

struct LapVideoTarget {
  std::optional<std::int64_t> telemetryMs;  // none: the tile has nothing to show and pauses
  bool aligned = true;                      // false: held on clock time (the tile wears a badge)
};

// The telemetry time a tile should show with the cursor `cursorMs` into the analysed lap. The analysed
// lap's own tile shows the cursor, unbounded; others the aligned time, kept within their lap (before its
// start shows the start, past its end nothing), or without alignment the same time into their own lap. A
// negative cursor gives nothing.
LapVideoTarget lapVideoTargetFor(const LapVideoEntry& entry, bool primary, std::int64_t analysedStartMs,
                                 std::int64_t cursorMs, const LapVideoAlign& align);

// The rate change that pulls a player back onto its target: 0 within 40 ms, else −drift / 1000 held to
// ±0.06 and rounded to two decimals.
double lapVideoTrimFor(std::int64_t driftMs);
// How many ms of the compared lap pass per ms of the analysed lap around `cursorMs` (telemetry of the
// analysed lap): from the alignment 300 ms either side, else at the cursor and 600 ms before it.
std::optional<double> lapVideoPaceDemand(std::int64_t cursorMs, const LapVideoAlign& align);
// The clock's rate with the trim, times the pace demand held to 0.5..2.0; never below 0.005. None for a
// clock rate that is not a positive finite number (the tile keeps its rate).
std::optional<double> lapVideoRateFor(double clockRate, double trim, std::optional<double> paceDemand);

// The seek lead after a landing that took `landedMs`: 100 + (lead − 100 + landed) / 2, held to 150..1000.
std::int64_t lapVideoLearnedSeekLead(std::int64_t leadMs, std::int64_t landedMs);

// The drift statistics of one playback run of the band.
struct LapVideoSyncRunStats {
  int tiles = 0;
  std::int64_t samples = 0;
  std::int64_t resyncs = 0;
  std::int64_t maxDriftMs = 0;
  std::int64_t driftSumMs = 0;

  void record(std::int64_t driftMs);
  std::int64_t meanDriftMs() const { return samples > 0 ? driftSumMs / samples : 0; }
};

}  // namespace quorvane::lap_analysis
