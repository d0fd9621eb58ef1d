/*
 * Drives one encode from request to result map. runExportSession sets up the session and blocks in
 * exportTo, while a monitor thread samples status and progress, reports to the caller and feeds
 * the cancel gate. That gate is shared with the cancellation handler and passes on a single
 * cancel. An error is held until the monitor has stopped, then sorted in a fixed order: cancelled,
 * interrupted, storage full, salvaged file, plain failure. The first match decides what the caller
 * hears and whether the output file is removed.
 */
#include "exportkit/render/track_video_export_run.h"

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <system_error>
#include <thread>

#include "exportkit/models/track_video_export_diagnostics.h"
#include "exportkit/render/track_video_export_presets.h"

namespace quorvane::exportkit {
namespace {

// Also roughly the longest that a cancel visible only through isCancelled goes unnoticed during
// the encode.
constexpr auto kMonitorInterval = std::chrono::milliseconds(200);
// Renders larger than this a side are refused before an encoder is asked.
constexpr int kMaxRenderSide = 8192;

std::string fixed3(double value) {
  char text[48];
  std::snprintf(text, sizeof text, "%.3f", value);
  return text;
}

std::string msOrQuestion(MediaTime time) { return time.isNumeric() ? std::to_string(time.roundedMs()) : "?"; }

void removeQuietly(const std::filesystem::path& path) {
  // The error_code overload keeps a missing or locked file from throwing and replacing the failure
  // about to be reported.
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
}

// Samples the session every 200 ms on its own thread until stopped.
class StateMonitor {
 public:
  explicit StateMonitor(std::function<bool()> sample) : thread_([this, sample = std::move(sample)] { run(sample); }) {}
  ~StateMonitor() { stop(); }
  void stop() {
    {
      std::lock_guard guard(lock_);
      stopped_ = true;
    }
    wake_.notify_all();
    // joinable() lets the destructor call stop() again after an explicit stop. After the join no
    // sample is running.
    if (thread_.joinable()) thread_.join();
  }

 private:
  void run(const std::function<bool()>& sample) {
    std::unique_lock guard(lock_);
    while (!stopped_) {
      // Sampled unlocked, so stop() can set stopped_ while a sample is in progress. The first
      // sample is taken at once, before any wait.
      guard.unlock();
      const bool more = sample();
      guard.lock();
      if (!more) return;
      // The predicate also covers a stop that came while the sample ran, whose notify found nobody
      // waiting.
      wake_.wait_for(guard, kMonitorInterval, [this] { return stopped_; });
    }
  }

  std::mutex lock_;
  std::condition_variable wake_;
  bool stopped_ = false;
  // Must stay the last member: members are initialized in declaration order, and the thread uses
  // the other three as soon as it starts.
  std::thread thread_;
};

}  // namespace

void TrackVideoCompositorProgress::frameComposed(MediaTime compositionTime) {
  // Guards both fields together, so summary() never pairs a time with the count of another frame.
  std::lock_guard guard(lock_);
  lastComposed_ = compositionTime;
  ++composedFrames_;
}

std::string TrackVideoCompositorProgress::summary() const {
  std::lock_guard guard(lock_);
  const std::string last = lastComposed_ ? millisecondsText(*lastComposed_) + "ms" : "none";
  return "lastComposed=" + last + " composedFrames=" + std::to_string(composedFrames_);
}

std::int64_t TrackVideoCompositorProgress::composedFrames() const {
  std::lock_guard guard(lock_);
  return composedFrames_;
}

void ExportSessionCancelGate::requestCancel() {
  bool send = false;
  {
    std::lock_guard guard(lock_);
    // True only for the first request made while exporting. An earlier request sends nothing here
    // but sets cancelRequested_, which markExporting() picks up.
    send = exporting_ && !cancelRequested_;
    cancelRequested_ = true;
  }
  if (send && cancelSession_) cancelSession_();
}

void ExportSessionCancelGate::markExporting() {
  bool send = false;
  {
    std::lock_guard guard(lock_);
    // Later calls return here, so the monitor may call this on each sample without sending a held
    // cancel twice.
    if (exporting_) return;
    exporting_ = true;
    send = cancelRequested_;
  }
  if (send && cancelSession_) cancelSession_();
}

bool ExportSessionCancelGate::cancelRequested() const {
  std::lock_guard guard(lock_);
  return cancelRequested_;
}

bool ExportSessionCancelGate::exporting() const {
  std::lock_guard guard(lock_);
  return exporting_;
}

std::string exportFailureContext(const MediaComposition& composition, const std::string& preset, bool fastStart,
                                 std::optional<double> lastFraction, const std::filesystem::path& output) {
  std::string text = "preset=" + exportPresetLabel(preset) + " fastStart=" + (fastStart ? "true" : "false") + " ";
  text += "progress=" + (lastFraction ? fixed3(*lastFraction) : std::string("none")) + " ";
  text += "duration=" + msOrQuestion(composition.duration()) + "ms ";
  text += "tracks=";
  bool firstTrack = true;
  for (const CompositionTrack& track : composition.tracks()) {
    if (!firstTrack) text += " ";
    firstTrack = false;
    text += std::string(mediaTypeIdentifier(track.mediaType)) + "#" + std::to_string(track.trackId) + "[";
    bool firstSegment = true;
    for (const CompositionSegment& segment : track.segments) {
      if (!firstSegment) text += ",";
      firstSegment = false;
      // The dash marks an empty segment, not a negative time: -10000+500 is a 500 ms gap that
      // starts at 10000 ms.
      text += (segment.isEmpty() ? "-" : "") + msOrQuestion(segment.target.start) + "+" + msOrQuestion(segment.target.duration);
    }
    text += "]";
  }
  std::error_code error;
  const auto size = std::filesystem::file_size(output, error);
  text += " output=" + (error ? std::string("none") : std::to_string(size) + "B");
  return text;
}

std::optional<channels::ChannelMap> salvagedResponse(const TrackVideoExportRequest& request, MediaTime renderDuration,
                                                     MediaTime frameDuration) {
  const std::filesystem::path output(request.outputPath);
  std::error_code error;
  if (!std::filesystem::exists(output, error)) return std::nullopt;
  const auto size = std::filesystem::file_size(output);  // a failure is thrown
  if (size == 0) return std::nullopt;
  const MediaAssetPtr asset = MediaAsset::load(output);  // a failure is thrown
  const double seconds = asset->duration().seconds();
  if (!std::isfinite(seconds) || seconds <= 0) return std::nullopt;
  if (asset->tracksOf(MediaType::video).empty()) return std::nullopt;
  // A file cut short is no result: it must hold the render, less at most two frames.
  const MediaTime twoFrames{frameDuration.value * 2, frameDuration.timescale};
  // At 30 frames a second two frames are about 67 ms, so a 10 s render needs a file of at least
  // about 9.933 s. If either time is not numeric the length is not checked.
  if (renderDuration.isNumeric() && frameDuration.isNumeric() && asset->duration() < renderDuration - twoFrames) {
    return std::nullopt;
  }
  return request.response(static_cast<std::int64_t>(size), false);
}

channels::ChannelMap runExportSession(const ExportRunInputs& in) {
  const TrackVideoExportRequest& request = *in.request;
  const std::filesystem::path output(request.outputPath);
  const VideoComposition& video = in.videoComposition;
  if (video.renderWidth < 1 || video.renderHeight < 1 || video.renderWidth > kMaxRenderSide ||
      video.renderHeight > kMaxRenderSide) {
    throw TrackVideoExportFailure::videoCompositionFailed();
  }
  const std::string preset = in.presetOverride ? *in.presetOverride : compatiblePreset(*in.composition, request.preferHevc);
  std::unique_ptr<MediaExportSession> session = MediaExportSession::create(in.composition, preset);
  if (!session) throw TrackVideoExportFailure::exportSessionFailed();
  session->setVideoComposition(in.videoComposition);
  session->setShouldOptimizeForNetworkUse(in.optimizeForNetworkUse);
  session->setFaults(in.faults);
  session->setDecoderHandOver(in.decoderHandOver);
  const MediaTime renderDuration = in.composition->duration();

  if (in.logDiagnostics) {
    std::string timings;
    double total = 0;
    for (const auto& [name, ms] : in.stageTimingsMs) {
      char part[128];
      std::snprintf(part, sizeof part, "%s=%.0fms", name.c_str(), ms);
      timings += (timings.empty() ? "" : " ") + std::string(part);
      // Adds the unrounded times, so the total may differ from the printed parts: two stages of
      // 1.4 ms print as 1ms each but total=3ms.
      total += ms;
    }
    char tail[64];
    std::snprintf(tail, sizeof tail, " total=%.0fms", total);
    TrackVideoExportDiagnostics::log("[TrackExportPerf][setup] " + timings + tail + " preset=" + exportPresetLabel(preset) +
                                         " clipStartMs=" + std::to_string(request.clipStartMs) +
                                         " durationMs=" + std::to_string(renderDuration.truncatedMs()),
                                     "debug");
  }

  MediaExportSession* const running = session.get();
  // The gate uses a plain pointer to the session and the handler keeps the gate alive, so the
  // handler has to be cleared before the session is destroyed.
  auto gate = std::make_shared<ExportSessionCancelGate>([running] { running->cancelExport(); });
  const CancellationFlagPtr& flag = in.cancellationFlag;
  if (flag) flag->setCancellationHandler([gate] { gate->requestCancel(); });
  const auto clearHandler = [&] {
    if (flag) flag->setCancellationHandler(nullptr);
  };
  const auto cancelSeen = [&] { return (in.isCancelled && in.isCancelled()) || (flag && flag->isCancelled()); };

  const std::int64_t totalFrames = estimatedFrameCount(renderDuration, in.videoComposition.frameDuration);
  const auto started = std::chrono::steady_clock::now();
  reportProgress(in.arguments, "rendering", 0.0, 0, totalFrames, std::nullopt, in.progress);
  // Catches a cancel that came before or during the setup, so the encoder is not started for it.
  if (gate->cancelRequested() || cancelSeen()) {
    clearHandler();
    throw TrackVideoExportFailure::cancelled();
  }

  ExportProgressMark mark;
  std::exception_ptr exportError;
  {
    // Scoped so that its destructor joins the thread before the outcome is handled: no sample
    // touches the session or reports progress after that.
    StateMonitor monitor([&] {
      const ExportSessionStatus status = running->status();
      // Comes before the cancel check so that a held cancel can go out. A cancel seen while
      // pending is kept and sampling goes on; the next sample that finds the session past pending
      // sends it, and sampling stops.
      if (status != ExportSessionStatus::pending) gate->markExporting();
      if (cancelSeen()) {
        gate->requestCancel();
        return !gate->exporting();
      }
      if (status == ExportSessionStatus::exporting) {
        const double fraction = running->progress();
        mark.store(fraction);
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        // With 300 frames in total, a fraction of 0.25 is reported as frame 75.
        reportProgress(in.arguments, "rendering", fraction, std::llround(static_cast<double>(totalFrames) * fraction),
                       totalFrames, estimatedRemainingSeconds(elapsed, 0.0, fraction), in.progress);
      }
      return true;
    });
    if (in.logDiagnostics) TrackVideoExportDiagnostics::log("[TrackExportPerf][setup] handing off to the encoder", "debug");
    try {
      session->exportTo(output);
    } catch (...) {
      exportError = std::current_exception();
    }
  }
  clearHandler();

  if (!exportError) {
    // A cancel that came too late to stop the encode still wins over the finished file.
    if (cancelSeen()) throw TrackVideoExportFailure::cancelled();
    reportProgress(in.arguments, "rendering", 1.0, totalFrames, totalFrames, std::nullopt, in.progress);
    const auto size = std::filesystem::file_size(output);  // a failure is thrown
    return request.response(static_cast<std::int64_t>(size), false);
  }

  // Tested first because a cancelled session can end exportTo with an error, which would otherwise
  // be logged as a failure and might even be salvaged.
  if (cancelSeen()) {
    removeQuietly(output);  // a file stopped mid-way has no index and is no video
    throw TrackVideoExportFailure::cancelled();
  }
  TrackVideoExportDiagnostics::log("[Quorvane VideoExport] FFmpeg reported an error: " +
                                       errorIdentity(exportError),
                                   "debug");
  const PlatformError platform = platformErrorOf(exportError);
  // Decided before the salvage, so an interrupted export is reported as such whatever the file
  // holds.
  if (isOperationInterrupted(exportError)) {
    throw TrackVideoExportFailure::fromPlatformError(TrackVideoExportFailure::kInterrupted, platform);
  }
  // Built before the removals below, since the text includes the size of the output file.
  std::string context = "[Quorvane VideoExport] Failed export context: " +
                        exportFailureContext(*in.composition, preset, in.optimizeForNetworkUse, mark.fraction(), output);
  context += " compositor[" + (in.compositorProgress ? in.compositorProgress->summary() : std::string("none")) + "]";
  context += std::string(" frameTiming=") + (in.frameTimingFromBackground ? "background" : "grid");
  const auto rangeEnd = [&](bool end) {
    if (!in.sourceRange) return std::string("?");
    const MediaTime time = end ? in.sourceRange->end() : in.sourceRange->start;
    return time.isNumeric() ? fixed3(time.seconds() * 1000.0) : std::string("?");
  };
  context += " sourceRange=[" + rangeEnd(false) + "," + rangeEnd(true) + ")ms";
  if (in.chunkTrackDescription) context += " tracks[" + *in.chunkTrackDescription + "]";
  TrackVideoExportDiagnostics::log(context, "debug");

  // Goes before the salvage, so a full disk is reported even when the partial file could be
  // opened. The error is tested both as thrown and in its platform form.
  if (isTrackVideoExportStorageFull(exportError) || DeviceStorageError::isOutOfSpace(platform)) {
    removeQuietly(output);
    throw TrackVideoExportFailure::fromPlatformError(TrackVideoExportFailure::kStorageFull, platform);
  }
  std::optional<channels::ChannelMap> salvaged;
  try {
    salvaged = salvagedResponse(request, renderDuration, in.videoComposition.frameDuration);
  } catch (...) {
    // A file that cannot be read counts as nothing to salvage, so the export's own error stays the
    // one thrown.
    salvaged.reset();
  }
  if (salvaged) {
    // The host's log only: the application hears of the export as a success.
    qCInfo(exportKitLog).noquote() << QString::fromStdString("[Quorvane VideoExport] Export reported an error (" +
                                                             platform.description + "); finalizing salvaged output.");
    return *salvaged;
  }
  removeQuietly(output);
  const auto failure = TrackVideoExportFailure::fromPlatformError(TrackVideoExportFailure::kFailed, platform);
  // A source the session could not read is named, with why.
  if (const auto read = sourceReadFailureOf(exportError)) {
    throw failure.namingClip(read->path.filename().string(), nameOf(read->problem));
  }
  throw failure;
}

}  // namespace quorvane::exportkit
