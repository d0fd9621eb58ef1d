#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/features/session_video/domain/session_video_export_job_metadata.h"
#include "core/platform/channels/channel_value.h"
#include "core/platform/time/date_time.h"

namespace quorvane::session_video {

enum class SessionVideoExportJobState { queued, running, paused, completed, failed, cancelled };

// Queued, running and paused jobs still need their session's files.
constexpr bool isActive(SessionVideoExportJobState state) {
  return state == SessionVideoExportJobState::queued || state == SessionVideoExportJobState::running ||
         state == SessionVideoExportJobState::paused;
}

// Completed, failed and cancelled jobs have ended for good.
constexpr bool isTerminal(SessionVideoExportJobState state) {
  return state == SessionVideoExportJobState::completed || state == SessionVideoExportJobState::failed ||
         state == SessionVideoExportJobState::cancelled;
}

// "queued", "running", "paused", "completed", "failed", "cancelled".
std::string_view nameOf(SessionVideoExportJobState state);

// `generatingOverlay` is the application's own phase while it builds the overlay frames; the host never
// reports it.
enum class SessionVideoExportProgressPhase { preparing, generatingOverlay, rendering, concatenating, savingToPhotos, paused };

// How far a render is. Read from the host's map without failing on odd numbers: the fraction is
// clamped to 0..1, a negative remaining time is none, a concurrency below 1 is 1.
struct SessionVideoExportProgress {
  SessionVideoExportProgressPhase phase = SessionVideoExportProgressPhase::preparing;
  std::optional<double> fraction;
  std::optional<std::int64_t> completedFrames;
  std::optional<std::int64_t> totalFrames;
  std::optional<std::int64_t> chunkIndex;
  std::optional<std::int64_t> chunkCount;
  std::optional<std::int64_t> estimatedRemainingSeconds;
  std::int64_t concurrentChunks = 1;

  static SessionVideoExportProgress fromPlatformMap(const channels::ChannelMap& map);

  bool operator==(const SessionVideoExportProgress&) const = default;
};

// The finished file of a job.
struct SessionVideoExport {
  std::string path;
  std::string fileName;
  std::int64_t concurrentChunks = 1;  // how many chunks the host rendered at once

  // "mimeType" must be text and "fileSizeBytes" a number when present; neither is kept.
  static SessionVideoExport fromPlatformMap(const channels::ChannelMap& map);

  bool operator==(const SessionVideoExport&) const = default;
};

// An export job as the export queue or the host reports it.
struct SessionVideoExportJobSnapshot {
  std::string jobId;
  SessionVideoExportDestination destination = SessionVideoExportDestination::file;
  SessionVideoExportJobState state = SessionVideoExportJobState::queued;
  bool backgroundCapable = false;
  bool requiresForeground = false;
  std::optional<SessionVideoExportProgress> progress;
  std::optional<SessionVideoExport> exportFile;
  std::optional<std::string> errorCode;
  std::optional<std::string> errorMessage;
  std::optional<std::string> errorDetail;
  // The file name of the clip a failed render was reading, when the host knows it.
  std::optional<std::string> errorClip;
  // Why that clip could not be read ("damaged", "unreadable", "range-missing"), when reading it failed.
  std::optional<std::string> errorClipProblem;
  // The host's change counter of the job: a snapshot below one already seen is stale.
  std::optional<std::int64_t> updateSequence;
  // None for a job the application cannot identify (not one of its own, or its record was lost).
  std::optional<SessionVideoExportJobMetadata> metadata;
  std::optional<DateTime> createdAt;  // UTC
  std::optional<DateTime> startedAt;
  std::optional<DateTime> finishedAt;

  // Tolerant of the host: absent keys give defaults, unknown names the default value ("Photos" is a
  // file, "canceled" is queued), a finish time falls back to "terminalStateRecordedAtMillis". A value of
  // a clearly wrong kind, here or in a nested map, throws ExportPlatformMapTypeError.
  static SessionVideoExportJobSnapshot fromPlatformMap(const channels::ChannelMap& map);

  bool operator==(const SessionVideoExportJobSnapshot&) const = default;
};

// What the host's export engine can do.
struct SessionVideoExportCapabilities {
  bool supportsHevcExport = false;
  // Frames may carry their lap log only where it changes.
  bool supportsLapLogChangePoints = false;
  bool supportsFastH264Export = false;
  // Where the host wants the render spec staged as a file; none: sent inline.
  std::optional<std::string> renderSpecDirectory;

  static SessionVideoExportCapabilities fromPlatformMap(const channels::ChannelMap& map);

  bool operator==(const SessionVideoExportCapabilities&) const = default;
};

// True when some job is active and every active job is paused.
bool isExportingPaused(const std::vector<SessionVideoExportJobSnapshot>& jobs);

// The error's text names the host's full-disk code "video-export-storage-full".
bool isSessionVideoExportStorageFull(const std::exception& error);
bool isSessionVideoExportStorageFull(std::string_view errorText);

enum class SessionVideoExportFailureReason { lapVideoUnavailable, sourceVideoMissing, exportFailed, storageFull };

// Why a target cannot be exported; export planning throws it and the queue records a failed entry.
// `what()` is the reason's sentence.
class SessionVideoExportFailure : public std::runtime_error {
 public:
  explicit SessionVideoExportFailure(SessionVideoExportFailureReason reason);

  SessionVideoExportFailureReason reason() const { return reason_; }
  static const char* textOf(SessionVideoExportFailureReason reason);

 private:
  SessionVideoExportFailureReason reason_;
};

}  // namespace quorvane::session_video
