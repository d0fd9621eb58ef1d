#pragma once

// The persisted form of one queued overlay export: the request descriptor (everything needed to rebuild the
// request after a relaunch, without playback data) and the queue record around it. The queue file
// "video_export_queue.json" is a JSON array of records in queue order.
//
// Reading is lenient about absent keys and strict about wrong types: a nested value that is not an object reads
// as an empty object, but a string, number, array or label map holding another kind of value throws
// VideoExportRecordTypeError, which rejects the record.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/features/session_video/domain/session_video_export_job.h"
#include "core/features/session_video/domain/session_video_export_job_metadata.h"
#include "core/features/session_video/domain/session_video_sector_timing.h"
#include "core/features/video_overlay/domain/session_video_overlay_labels.h"
#include "core/platform/json/json_value.h"

namespace quorvane::video_export {

struct VideoExportPrepareRequest;

// A record value of the wrong JSON kind ("entryId": 5, "segments": {}).
class VideoExportRecordTypeError : public std::runtime_error {
 public:
  VideoExportRecordTypeError(std::string key, std::string_view expected)
      : std::runtime_error("\"" + key + "\" must be " + std::string(expected)), key_(std::move(key)) {}
  const std::string& key() const { return key_; }

 private:
  std::string key_;
};

struct DayOptimalExportDescriptorSegment {
  std::string sessionKey;
  std::string sessionId;
  std::int64_t lapNumber = 0;
  std::int64_t telemetryStartMs = 0;
  std::int64_t telemetryEndMs = 0;
  std::int64_t outputStartMs = 0;
  std::int64_t firstSectionIndex = 0;
  std::int64_t lastSectionIndex = 0;

  Json toJson() const;
  static DayOptimalExportDescriptorSegment fromJson(const Json& json);
  bool operator==(const DayOptimalExportDescriptorSegment&) const = default;
};

struct DayOptimalExportDescriptorData {
  std::int64_t lapTimeMs = 0;
  std::vector<DayOptimalExportDescriptorSegment> segments;
  std::optional<std::string> dayBestLapSessionKey;
  std::optional<std::int64_t> dayBestLapNumber;
  std::optional<std::int64_t> dayBestLapDurationMs;

  Json toJson() const;
  static DayOptimalExportDescriptorData fromJson(const Json& json);
  bool operator==(const DayOptimalExportDescriptorData&) const = default;
};

// What a queued export is, without its playback data, layout document or delta reference.
struct VideoExportRequestDescriptor {
  std::string sessionId;
  Json audioSnapshots = Json::object();
  session_video::SessionVideoExportTarget target;
  video_overlay::SessionVideoOverlayLabels labels;
  session_video::SessionVideoExportJobText text;
  session_video::SessionVideoExportSourceAssignments sourceAssignments;
  session_video::SessionVideoExportJobMetadata metadata;
  Json layoutPayload;  // null when the request had none
  std::optional<std::int64_t> allTimeBestLapDurationMs;
  std::optional<session_video::SessionVideoSectorTimingSnapshot> sectorTimingSnapshot;
  bool hasMapOverlay = false;
  session_video::SessionVideoExportDestination destination = session_video::SessionVideoExportDestination::file;
  std::optional<DayOptimalExportDescriptorData> dayOptimal;

  // Every field copied from the request; a day-optimal request's plan and contributors as segments.
  static VideoExportRequestDescriptor of(const VideoExportPrepareRequest& request);

  Json toJson() const;
  static VideoExportRequestDescriptor fromJson(const Json& json);
  bool operator==(const VideoExportRequestDescriptor&) const = default;
};

enum class VideoExportQueuePersistedPhase { queued, generatingMap, encoding };

std::string_view nameOf(VideoExportQueuePersistedPhase phase);

struct VideoExportQueueRecord {
  std::string entryId;
  VideoExportQueuePersistedPhase phase = VideoExportQueuePersistedPhase::queued;
  std::optional<std::string> nativeJobId;
  VideoExportRequestDescriptor descriptor;

  // "entryId", "phase", "nativeJobId" (only when set), "descriptor".
  Json toJson() const;
  static VideoExportQueueRecord fromJson(const Json& json);
  bool operator==(const VideoExportQueueRecord&) const = default;
};

// The compact JSON text of a record whose descriptor is already text (jsonCompactText of the descriptor's
// JSON): the same text as jsonCompactText(record.toJson()), without building the descriptor's JSON again. A
// descriptor never changes while its entry is queued, so the queue makes its text once per entry and each
// save only writes the entry's id, phase and job id around it.
std::string videoExportQueueRecordText(std::string_view entryId, VideoExportQueuePersistedPhase phase,
                                       const std::optional<std::string>& nativeJobId, std::string_view descriptorText);

// An export job's metadata as JSON: the host's platform map ("sessionId", "sessionTrackName",
// "sessionStartedAtMillis" or null, "targetType", "lapNumber" or null, then "sourceAssignmentKey" when set).
Json videoExportJobMetadataToJson(const session_video::SessionVideoExportJobMetadata& metadata);

}  // namespace quorvane::video_export
