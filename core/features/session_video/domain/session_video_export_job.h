#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/features/session/domain/session_lap_summary.h"
#include "core/features/session_video/domain/session_video_export_job_metadata.h"
#include "core/features/session_video/domain/session_video_export_spec.h"
#include "core/platform/channels/channel_value.h"
#include "core/platform/json/json_value.h"

namespace quorvane::session_video {

// One stitched piece of an optimal-lap export, on the telemetry time line of the session that supplies it.
struct SessionVideoExportSegment {
  std::int64_t telemetryStartMs = 0;
  std::int64_t telemetryEndMs = 0;
  std::optional<std::int64_t> lapNumber;

  // {"telemetryStartMs", "telemetryEndMs"} and "lapNumber" when known.
  Json toJson() const;
  // Missing times read 0 and fractions are truncated; a value that is not a number throws VideoJsonTypeError.
  static SessionVideoExportSegment fromJson(const Json& json);

  bool operator==(const SessionVideoExportSegment&) const = default;
};

// The span of a session's timed laps that end after they start: earliest start, latest end. None
// without such a lap.
std::optional<std::pair<std::int64_t, std::int64_t>> timedLapsExportWindow(const std::vector<SessionLapSummary>& laps);

// What an export renders. Four shapes: the whole session (perhaps trimmed to its timed laps), a range of
// laps, one lap, or an optimal lap stitched from segments; the fields of the other shapes stay unset.
struct SessionVideoExportTarget {
  std::optional<SessionVideoExportLapRange> lapRange;
  SessionVideoExportTargetType type = SessionVideoExportTargetType::wholeVideo;
  std::optional<std::int64_t> lapNumber;
  std::optional<std::int64_t> lapStartedAtMs;
  std::optional<std::int64_t> lapEndedAtMs;
  std::optional<std::int64_t> lapDurationMs;
  std::vector<SessionVideoExportSegment> segments;
  std::int64_t leadInMs = 0;
  std::int64_t trailOutMs = 0;
  // False only for a whole-session export of the timed laps alone.
  bool includeInAndOutLaps = true;
  // An explicit choice to open with the intro title; none leaves it to the layout.
  std::optional<bool> startWithIntroTitle;

  // The whole session; a session without a timed lap of positive length always exports whole.
  static SessionVideoExportTarget wholeSession(bool includeInAndOutLaps, const std::vector<SessionLapSummary>& laps,
                                               std::optional<bool> startWithIntroTitle = std::nullopt);

  // A copy in the same shape with only the intro choice replaced.
  SessionVideoExportTarget withStartWithIntroTitle(std::optional<bool> value) const;
  bool isStitched() const { return !segments.empty(); }

  bool operator==(const SessionVideoExportTarget&) const = default;
};

// A camera widget (by its index in the layout's widget list) and the source it shows; none: switched off.
struct SessionVideoExportCameraSourceAssignment {
  std::int64_t widgetIndex = 0;
  std::optional<std::string> sourceId;

  // "<widget index>:<source id>", "off" for no source.
  std::string assignmentKeyPart() const;

  bool operator==(const SessionVideoExportCameraSourceAssignment&) const = default;
};

// The camera sources chosen for an export.
struct SessionVideoExportSourceAssignments {
  std::string backgroundSourceId;  // drawn full-frame behind the overlay; empty for none
  std::vector<SessionVideoExportCameraSourceAssignment> cameraSources;
  bool cameraSourcesAreClipChoices = false;  // chosen per clip rather than per camera widget

  // "bg:<background>|<tag>:<parts by widget index, comma-separated>", the tag "clips" for clip choices
  // with at least one assignment, else "cam". The last piece of the job's scope key.
  std::string assignmentKey() const;
  std::size_t assignedCameraSourceCount() const;
  // The first assignment's source for the widget (none: switched off), or the default when none names it.
  std::optional<std::string> sourceIdForCameraWidget(const std::optional<std::string>& defaultSourceId,
                                                     std::int64_t widgetIndex) const;
  bool hasSourceForCameraWidget(std::int64_t widgetIndex) const;

  bool operator==(const SessionVideoExportSourceAssignments&) const = default;
};

// The localised texts the host shows for a job while it works.
struct SessionVideoExportJobText {
  std::string title;
  std::string subtitle;
  std::string queuedSubtitle;
  std::string renderingSubtitle;
  std::string savingToPhotosSubtitle;
  std::string completedSubtitle;
  std::string failedSubtitle;
  std::string cancelledSubtitle;
  std::string cancelActionLabel;
  std::string pausedSubtitle;

  // The ten texts under their field names.
  channels::ChannelMap toPlatformMap() const;

  bool operator==(const SessionVideoExportJobText&) const = default;
};

// One job for the host: what to render, where it goes, the texts shown meanwhile and the identification
// that comes back in every snapshot.
struct SessionVideoExportJobRequest {
  SessionVideoExportSpec spec;
  SessionVideoExportDestination destination = SessionVideoExportDestination::file;
  SessionVideoExportJobText text;
  SessionVideoExportJobMetadata metadata;

  // The whole "enqueueVideoExportJob" map: the render spec's wire map, then "operationId", "jobId",
  // "destination", "text" and "metadata".
  channels::ChannelMap toPlatformMap(bool supportsLapLogChangePoints, const std::string& outputPath,
                                     const std::string& operationId, const std::string& jobId) const;
};

}  // namespace quorvane::session_video
