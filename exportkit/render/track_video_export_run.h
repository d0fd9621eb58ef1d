#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/platform/channels/channel_value.h"
#include "exportkit/jobs/track_video_export_stop_signals.h"
#include "exportkit/media/media_export_session.h"
#include "exportkit/models/track_video_export_request.h"
#include "exportkit/render/track_video_export_progress.h"

// One export session run: preset, cancel bridge, progress, and the outcome as a result map or a coded failure.
namespace quorvane::exportkit {

// How far the frame compositor of one render has got; written by the compositor, read for diagnostics.
class TrackVideoCompositorProgress {
 public:
  void frameComposed(MediaTime compositionTime);
  // "lastComposed=<ms>ms composedFrames=<n>", "none" before the first frame.
  std::string summary() const;
  std::int64_t composedFrames() const;

 private:
  mutable std::mutex lock_;
  std::optional<MediaTime> lastComposed_;
  std::int64_t composedFrames_ = 0;
};

// Cancels an export session at most once, and never before it left its pending state: a cancel asked for
// earlier is held until the session is seen exporting. `cancelSession` runs outside the lock.
class ExportSessionCancelGate {
 public:
  explicit ExportSessionCancelGate(std::function<void()> cancelSession) : cancelSession_(std::move(cancelSession)) {}
  void requestCancel();
  void markExporting();
  bool cancelRequested() const;
  bool exporting() const;

 private:
  mutable std::mutex lock_;
  std::function<void()> cancelSession_;
  bool cancelRequested_ = false;
  bool exporting_ = false;
};

// "preset=… fastStart=… progress=… duration=…ms tracks=vide#1[0+10000,-10000+500] … output=<bytes>B"; never
// fails.
std::string exportFailureContext(const MediaComposition& composition, const std::string& preset, bool fastStart,
                                 std::optional<double> lastFraction, const std::filesystem::path& output);

// The result map for a file an export left behind though it reported an error: only a file with a video
// track that lasts at least `renderDuration` less two frames counts. Throws when the file's attributes
// cannot be read or it cannot be opened.
std::optional<channels::ChannelMap> salvagedResponse(const TrackVideoExportRequest& request, MediaTime renderDuration,
                                                     MediaTime frameDuration);

// What one run encodes and how it is watched.
struct ExportRunInputs {
  const TrackVideoExportRequest* request = nullptr;
  channels::ChannelMap arguments;  // the request map, for the operation id of progress payloads
  std::shared_ptr<const MediaComposition> composition;
  VideoComposition videoComposition;
  std::optional<std::string> presetOverride;
  bool optimizeForNetworkUse = true;
  bool frameTimingFromBackground = false;
  bool logDiagnostics = false;
  ExportProgressCallback progress;
  std::function<bool()> isCancelled;
  CancellationFlagPtr cancellationFlag;
  std::shared_ptr<TrackVideoCompositorProgress> compositorProgress;
  std::optional<MediaTimeRange> sourceRange;        // for the failure context
  std::optional<std::string> chunkTrackDescription;  // for the failure context
  std::vector<std::pair<std::string, double>> stageTimingsMs;
  ExportSessionFaults faults;
  std::shared_ptr<VideoDecoderHandOver> decoderHandOver;  // the job's, when it renders in chunks
};

// Encodes the composition to the request's outputPath and answers the result map. Throws
// TrackVideoExportFailure: "Could not configure video export session.", "video-export-cancelled",
// "video-export-interrupted", "video-export-storage-full" (the file is removed), or "video-export-failed"
// with the session's error when no usable file is left (the file is removed).
channels::ChannelMap runExportSession(const ExportRunInputs& inputs);

}  // namespace quorvane::exportkit
