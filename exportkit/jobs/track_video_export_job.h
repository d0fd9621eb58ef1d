#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/platform/channels/channel_value.h"
#include "core/platform/json/json_value.h"
#include "exportkit/jobs/track_video_export_stop_signals.h"

namespace quorvane::exportkit {

// Job states and pause reasons as the snapshots and the stored job list spell them.
namespace job_state {
inline constexpr const char* kQueued = "queued";
inline constexpr const char* kRunning = "running";
inline constexpr const char* kPaused = "paused";
inline constexpr const char* kCompleted = "completed";
inline constexpr const char* kFailed = "failed";
inline constexpr const char* kCancelled = "cancelled";
bool isTerminal(std::string_view state);
}  // namespace job_state

namespace pause_reason {
inline constexpr const char* kUser = "user";
inline constexpr const char* kSystem = "system";
inline constexpr const char* kPromoted = "promoted";
inline constexpr const char* kInterrupted = "interrupted";
}  // namespace pause_reason

// How long a finished job stays in the history: 7 days after it ended, that instant included.
inline constexpr std::int64_t kJobHistoryRetentionMs = 604'800'000;

// One export job of the manager. The request travels in `arguments` and is stored in a file of its own,
// never in the job list. Instants are milliseconds since 1970 (UTC).
struct TrackVideoExportJob {
  std::string jobId;
  std::string destination;
  channels::ChannelMap arguments;
  // A fresh flag for every record, also a restored one; never stored.
  CancellationFlagPtr cancellationFlag = std::make_shared<TrackVideoExportCancellationFlag>();
  std::string state = job_state::kQueued;
  std::optional<channels::ChannelMap> progress;
  std::optional<channels::ChannelMap> exportResult;
  std::optional<std::string> errorCode;
  std::optional<std::string> errorMessage;
  std::optional<std::string> errorDetail;
  // The file name of the clip a failed render was reading, when known.
  std::optional<std::string> errorClip;
  // Why that clip could not be read ("damaged", "unreadable", "range-missing"), when reading it failed.
  std::optional<std::string> errorClipProblem;
  bool waitsForContinuedProcessingTask = false;
  std::int64_t createdAtMs = 0;
  std::optional<std::int64_t> startedAtMs;
  std::optional<std::int64_t> terminalStateRecordedAtMs;
  std::int64_t updateSequence = 0;
  std::optional<std::string> pauseReason;
  std::int64_t completedChunkCount = 0;
  std::optional<std::int64_t> chunkCount;

  bool isTerminal() const { return job_state::isTerminal(state); }
  // The request's "outputPath" when it is a non-empty text.
  std::optional<std::filesystem::path> outputPath() const;

  // The job as one entry of the stored list; none when a value in it cannot be written as JSON (a NaN in
  // its progress), so the job stays out of the list while that lasts.
  std::optional<Json> storagePayload() const;
  // Reads a stored entry back: none without a non-empty "jobId" and "destination". `arguments` is the
  // request from the job's file; when it is empty, the entry's own "arguments" object is used. A terminal
  // entry without its end stamp gets `nowMs`; one without a creation stamp takes the end stamp, else `nowMs`.
  static std::optional<TrackVideoExportJob> fromStoragePayload(const Json& payload, std::int64_t nowMs,
                                                               channels::ChannelMap arguments);
};

// The progress of a paused job: its last progress as "paused", without "concurrentChunks"; with a known
// chunk count also the finished chunks as "chunkIndex" and a fraction of at most 0.95.
channels::ChannelMap pausedProgress(const TrackVideoExportJob& job);

// Whether a job in `state` that ended at `terminalStampMs` is still kept at `nowMs`.
bool shouldRetainJobForHistory(std::string_view state, std::optional<std::int64_t> terminalStampMs,
                               std::int64_t nowMs);

// Removes a job's working files beside its output and nothing else: the chunk files ("chunk-NNN.mp4",
// "chunk-NNN.partial.mp4"), the "preset" checkpoint and then the "chunks" folder when that left it empty;
// with `includeOutput` also the output and "<output>.concat.tmp.mp4", and the output's folder when it is named
// after the job ("jobId") and that left it empty. Failed removals are ignored.
void cleanupChunkArtifacts(const channels::ChannelMap& arguments, bool includeOutput);

// The name of a job's request file: the id with every "/" as "_", then ".json".
std::string jobRequestFileName(std::string_view jobId);

}  // namespace quorvane::exportkit
