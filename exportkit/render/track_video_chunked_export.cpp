/*
 * Plans an export, hands its ranges to a pass function and, on the chunked path, joins the
 * rendered pieces with the audio. A run object created per call holds the plan, the chunk format
 * and the caller's callbacks, and chooses between one pass straight into the output and the
 * chunked path. There a piece is written under a partial name, synced and renamed, so a finished
 * name marks work a later run can skip. Stops are polled between steps and inside passes, and
 * failures pick up a clip name on their way out. The direct renderer at the end chooses between
 * this path and a plain pass.
 */
#include "exportkit/render/track_video_chunked_export.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "core/platform/async/worker_pool.h"
#include "core/platform/paths/private_storage.h"
#include "core/platform/power/export_activity.h"
#include "exportkit/models/track_video_export_diagnostics.h"
#include "exportkit/models/track_video_export_failure.h"
#include "exportkit/render/track_video_chunk_concatenation.h"
#include "exportkit/render/track_video_chunk_plan.h"
#include "exportkit/render/track_video_concurrent_chunks.h"
#include "exportkit/render/track_video_export_presets.h"
#include "exportkit/render/track_video_export_progress.h"

namespace quorvane::exportkit {
namespace {

namespace fs = std::filesystem;

// Writes a file's bytes to disk, so a rename never publishes a chunk whose data is still in memory.
void syncFile(const fs::path& path) {
  // Read access is enough for `fsync`; close-on-exec keeps the descriptor out of any program
  // started meanwhile.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "open " + path.string());
  const int synced = ::fsync(fd);
  // Saved before `close`, which may overwrite `errno`.
  const int error = errno;
  ::close(fd);
  // `EINVAL` means this kind of file cannot be synced at all, so the chunk is accepted there; any
  // other error stops it from being published.
  if (synced != 0 && error != EINVAL) throw std::system_error(error, std::generic_category(), "fsync " + path.string());
}

// Whether `path` is one of the files the request reads: its clip, its plan's pieces, its cameras and their
// chapters, its dissolves' clips.
bool isSourceOf(const TrackVideoExportRequest& request, const fs::path& path) {
  // Compares the paths as written, without asking the disk: "a//b" equals "a/b", but a symbolic
  // link or "a/./b" does not match its target. An empty source matches nothing, so a field that
  // was left blank cannot claim a failure.
  const auto same = [&](const std::string& source) { return !source.empty() && fs::path(source) == path; };
  if (same(request.sourceVideoPath)) return true;
  for (const TrackVideoPrimarySource& piece : request.primaryVideoSources) {
    if (same(piece.path)) return true;
  }
  for (const TrackVideoExportSource& camera : request.videoSources) {
    if (same(camera.path)) return true;
    for (const TrackVideoExportSourceChapter& chapter : camera.chapters) {
      if (same(chapter.path)) return true;
    }
  }
  for (const TrackVideoJoinTransition& dissolve : request.joinTransitions) {
    if (same(dissolve.fromPath)) return true;
  }
  return false;
}

// A failure names the clip it came from, so the driver is told which clip and why: a source the request reads
// that could not be read is named with what was wrong with it; any other failure of the render names
// `clipPath`, the clip the pass was rendering (none when empty). A stop, a full disk and a failure already
// naming a clip pass on as they are.
[[noreturn]] void rethrowNamingClip(const std::exception_ptr& error, const std::string& clipPath,
                                    const TrackVideoExportRequest& request) {
  // Tested on the raw exception before its type is looked at, so stops and a full disk leave with
  // their original identity.
  if (isOperationInterrupted(error) || isTrackVideoExportStorageFull(error)) std::rethrow_exception(error);
  // A copy outlives the catch block and lets the checks below run outside it; it stays empty when
  // the exception is of another type.
  std::optional<TrackVideoExportFailure> failure;
  try {
    std::rethrow_exception(error);
  } catch (const TrackVideoExportFailure& thrown) {
    failure = thrown;
  } catch (...) {
  }
  if (failure && (!failure->clipName().empty() || failure->code() == TrackVideoExportFailure::kCancelled ||
                  failure->code() == TrackVideoExportFailure::kPaused ||
                  failure->code() == TrackVideoExportFailure::kInterrupted)) {
    std::rethrow_exception(error);
  }
  // The path must belong to the request. A read failure on a file the job wrote itself, such as a
  // chunk during the join, falls through instead of being blamed on one of the driver's clips.
  if (const auto read = sourceReadFailureOf(error); read && isSourceOf(request, read->path)) {
    // Builds a new failure, so a plain platform error also gets the failed code here. Just the
    // file name is given, not its folder.
    throw TrackVideoExportFailure::fromPlatformError(TrackVideoExportFailure::kFailed, platformErrorOf(error))
        .namingClip(read->path.filename().string(), nameOf(read->problem));
  }
  // Only a `TrackVideoExportFailure` can carry a name, so an exception of another type leaves
  // unchanged even when `clipPath` is set.
  if (!failure || clipPath.empty()) std::rethrow_exception(error);
  throw failure->namingClip(fs::path(clipPath).filename().string());
}

// The job flag passes its cancel on to the render now running, and only while it runs.
class ChunkFlagScope {
 public:
  ChunkFlagScope(const CancellationFlagPtr& jobFlag, CancellationFlagPtr chunkFlag) : jobFlag_(jobFlag) {
    // The handler holds the chunk flag by value, which keeps the flag alive for a cancel that
    // arrives from another thread.
    if (jobFlag_) jobFlag_->setCancellationHandler([chunkFlag] { chunkFlag->cancel(); });
  }
  // Clears the handler without checking whose it is, so two scopes on one job flag must follow
  // each other and not overlap.
  ~ChunkFlagScope() {
    if (jobFlag_) jobFlag_->setCancellationHandler(nullptr);
  }
  // A copy's destructor would unhook the job flag while the original's render is still running.
  ChunkFlagScope(const ChunkFlagScope&) = delete;
  ChunkFlagScope& operator=(const ChunkFlagScope&) = delete;

 private:
  CancellationFlagPtr jobFlag_;
};

// One call of renderChunked: the plan and the checks every step shares.
class ChunkedRun {
 public:
  ChunkedRun(const SinglePassFunction& renderPass, const std::function<double()>& now,
             const TrackVideoChunkedRenderCallbacks& callbacks)
      : renderPass_(renderPass), now_(now), callbacks_(callbacks) {}

  // A source that cannot be read, found while planning, choosing the preset or joining, is named as the
  // passes name theirs.
  channels::ChannelMap run(const channels::ChannelMap& arguments, std::int64_t chunkDurationMs) {
    try {
      plan_ = planChunkedExport(arguments, chunkDurationMs, now_());
    } catch (...) {
      const std::exception_ptr error = std::current_exception();
      // Planning failed, so `plan_` holds no request to compare paths with. The arguments are
      // parsed again just for that; if parsing is itself what fails, the first error is thrown as
      // it was.
      TrackVideoExportRequest request;
      try {
        request = TrackVideoExportRequest::parse(arguments);
      } catch (...) {
        std::rethrow_exception(error);
      }
      rethrowNamingClip(error, {}, request);
    }
    // Without an id `operation_` stays empty and `send` drops its payloads.
    if (plan_.request.operationId) operation_.set("operationId", *plan_.request.operationId);
    try {
      // With 10 000 ms chunks and no plan of pieces, a 9 000 ms export has one range and takes the
      // single pass, while 25 000 ms gives three and goes chunked. An audio mix forces the chunked
      // path even for one range, because the mix is handed to the join and not to this pass.
      if (plan_.ranges.size() <= 1 && !plan_.request.audioMixPath) return singlePass();
      return chunked();
    } catch (...) {
      // No clip is passed, because a failing pass has already named its own and such failures go
      // through untouched. What is left to name here is a source that failed while the format was
      // chosen or the chunks were joined.
      rethrowNamingClip(std::current_exception(), {}, plan_.request);
    }
  }

 private:
  bool cancelled() const {
    // The callback and the flag are independent and either may be absent; one of them reporting a
    // cancel is enough.
    if (callbacks_.isCancelled && callbacks_.isCancelled()) return true;
    return callbacks_.cancellationFlag && callbacks_.cancellationFlag->isCancelled();
  }
  bool pauseRequested() const { return callbacks_.isPauseRequested && callbacks_.isPauseRequested(); }
  // Runs between steps and also after a failed pass, so a render that broke off because of a stop
  // reports the stop and not the error it caused.
  void throwIfInterrupted() const {
    if (cancelled()) throw TrackVideoExportFailure::cancelled();
    if (pauseRequested()) throw TrackVideoExportFailure::paused();
  }
  int chunkCount() const { return static_cast<int>(plan_.ranges.size()); }

  CancellationFlagPtr activateChunkFlag() {
    auto flag = std::make_shared<TrackVideoExportCancellationFlag>();
    if (callbacks_.onChunkActivated) callbacks_.onChunkActivated(flag);
    return flag;
  }
  // `done` is a count, not an index: after chunk index 0 of three the callback gets (1, 3).
  void finalized(int done) {
    if (callbacks_.onChunkFinalized) callbacks_.onChunkFinalized(done, chunkCount());
  }
  void send(channels::ChannelMap payload) {
    if (plan_.request.operationId && callbacks_.progress) callbacks_.progress(std::move(payload));
  }
  // `chunkIndex` counts from 1 for the receiver, unlike the indexes used for file names and
  // `ranges`.
  channels::ChannelMap payload(const char* phase, double fraction, int chunkIndex) const {
    channels::ChannelMap out = operation_;
    out.set("phase", std::string(phase));
    out.set("chunkCount", static_cast<std::int64_t>(chunkCount()));
    out.set("fraction", std::clamp(fraction, 0.0, 1.0));
    out.set("chunkIndex", static_cast<std::int64_t>(chunkIndex));
    return out;
  }

  SinglePassOptions passOptions(const CancellationFlagPtr& chunkFlag, ExportProgressCallback progress, bool fastStart,
                                bool frameTiming) const {
    SinglePassOptions options;
    options.progress = std::move(progress);
    // A pause has no flag of its own, so a running pass learns of it through this poll. The lambda
    // keeps `this`, so the options must not be used after the run has ended.
    options.isCancelled = [this, chunkFlag] { return chunkFlag->isCancelled() || cancelled() || pauseRequested(); };
    options.cancellationFlag = chunkFlag;
    options.optimizeForNetworkUse = fastStart;
    options.frameTimingFromBackground = frameTiming;
    options.decoderHandOver = decoderHandOver_;
    return options;
  }

  channels::ChannelMap singlePass() {
    const CancellationFlagPtr chunkFlag = std::make_shared<TrackVideoExportCancellationFlag>();
    ChunkFlagScope scope(callbacks_.cancellationFlag, chunkFlag);
    if (callbacks_.onChunkActivated) callbacks_.onChunkActivated(chunkFlag);
    TrackVideoExportRequest request = plan_.request;
    if (plan_.ranges.size() == 1) {
      // A range has two clocks: the clip is read at source times, while overlays are placed by
      // timeline time. A piece shown at 20 000–26 000 ms and taken from 5 000–11 000 ms of its
      // file gives a clip of 5 000–11 000 and an overlay start of 20 000.
      const PrimaryChunkRange& range = plan_.ranges.front();
      request.sourceVideoPath = range.sourceVideoPath;
      request.clipStartMs = range.sourceStartMs;
      request.clipEndMs = range.sourceEndMs;
      request.backgroundPicture = range.picture;
      request.overlayStartMs = range.timelineStartMs;
    }
    const auto renderOnce = [&](bool fastStart, bool frameTiming) {
      return renderPass_(request, operation_, passOptions(chunkFlag, callbacks_.progress, fastStart, frameTiming));
    };
    // The interruption a failure stands for, asked again after the render stopped.
    const auto rethrowInterruptionOr = [&](const std::exception_ptr& error) {
      throwIfInterrupted();
      rethrowNamingClip(error, request.sourceVideoPath, request);
    };
    channels::ChannelMap result;
    try {
      result = renderOnce(true, true);
    } catch (...) {
      const std::exception_ptr error = std::current_exception();
      // Asked before the retry is considered, so a stopped render is not started again.
      throwIfInterrupted();
      bool retry = false;
      if (!chunkFlag->isCancelled()) {
        try {
          std::rethrow_exception(error);
        } catch (const TrackVideoExportFailure& failure) {
          // Only a general failure with a platform error beneath it earns a second try; other
          // codes and exception types go straight out.
          retry = failure.code() == TrackVideoExportFailure::kFailed && failure.underlying() != nullptr;
        } catch (...) {
        }
      }
      // Does not come back: the lambda either throws the interruption or ends in a `[[noreturn]]`
      // call.
      if (!retry) rethrowInterruptionOr(error);
      const bool dropTiming = chunkRetryPlan(error) == ChunkRetryPlan::withoutFastStartAndFrameTiming;
      TrackVideoExportDiagnostics::log("[Quorvane VideoExport] Single-pass export failed (" + errorIdentity(error) +
                                           "); retrying once without fast start" +
                                           (dropTiming ? " or frame timing." : "."),
                                       "warning");
      try {
        // The retry drops fast start in either case and frame timing only when the retry plan says
        // so, so it runs as (false, true) or (false, false). A second failure is final.
        result = renderOnce(false, !dropTiming);
      } catch (...) {
        rethrowInterruptionOr(std::current_exception());
      }
      TrackVideoExportDiagnostics::log("[Quorvane VideoExport] Single-pass retry succeeded.", "debug");
    }
    // A single pass counts as one finished chunk, so a caller that tracks chunks sees this job
    // complete too.
    finalized(1);
    return result;
  }

  channels::ChannelMap chunked() {
    const TrackVideoExportRequest& request = plan_.request;
    chunksDirectory_ = chunksDirectory(request.outputPath);
    // Made before the format is chosen, since that step is handed the folder as well.
    createPrivateFolders(chunksDirectory_);
    if (!request.primaryVideoSources.empty()) {
      const PrimaryChunkRange& first = plan_.ranges.front();
      // With a plan of pieces the first piece's own file decides the format, at source times;
      // otherwise the export's source and range do. The result applies to the whole job, also to
      // pieces from other files.
      format_ = resolveChunkFormat(MediaAsset::load(first.sourceVideoPath), first.sourceStartMs, first.sourceEndMs,
                                   request.preferHevc, chunksDirectory_);
    } else {
      format_ = resolveChunkFormat(plan_.sourceAsset, plan_.exportStartMs, plan_.exportEndMs, request.preferHevc,
                                   chunksDirectory_);
    }
    const std::optional<int> encoders = videoEncoderCount();
    const std::optional<std::string> cpu = cpuBrandString();
    const int concurrency = chunkConcurrency(encoders, format_.preset, chunkCount());
    TrackVideoExportDiagnostics::log("[TrackExportPerf][chunks] chunks=" + std::to_string(chunkCount()) +
                                         " concurrency=" + std::to_string(concurrency) + " preset=" + exportPresetLabel(format_.preset) +
                                         " encoders=" + (encoders ? std::to_string(*encoders) : "unknown") +
                                         " cpu=" + cpu.value_or("unknown"),
                                     "debug");
    const ChunkRenderFunction renderChunk = [this](int index, const PrimaryChunkRange& range,
                                                   const CancellationFlagPtr& chunkFlag,
                                                   const ExportProgressCallback& chunkProgress) {
      renderAndFinalizeChunk(index, range, chunkFlag, chunkProgress);
    };
    // Below two the chunks run one after another here; otherwise the concurrent runner gets the
    // same render function, so both ways finish a chunk by the same steps.
    if (concurrency < 2) {
      sequentialChunks();
    } else {
      ConcurrentChunkRun group;
      group.ranges = plan_.ranges;
      group.concurrency = concurrency;
      group.chunksDirectory = chunksDirectory_;
      group.operationId = request.operationId;
      group.etaStartedAt = plan_.runStartedAt;
      group.etaStartFraction = plan_.resumeFraction;
      group.progress = callbacks_.progress;
      group.cancellationFlag = callbacks_.cancellationFlag;
      group.throwIfInterrupted = [this] { throwIfInterrupted(); };
      group.onChunkFlagActivated = callbacks_.onChunkActivated;
      group.onChunkFinalized = callbacks_.onChunkFinalized;
      group.renderAndFinalizeChunk = renderChunk;
      group.now = now_;
      // Unhooks the job flag on leaving this block, also when the group throws, so a late cancel
      // cannot reach a handler left from a group that has ended.
      struct ClearJobHandler {
        const CancellationFlagPtr& flag;
        ~ClearJobHandler() {
          if (flag) flag->setCancellationHandler(nullptr);
        }
      } clear{callbacks_.cancellationFlag};
      renderChunksConcurrently(group);
    }

    // The last stop check in this function: the join is given neither a flag nor a callback to
    // poll.
    throwIfInterrupted();
    // Rendering fills the scale up to 0.95 and the join takes the rest.
    channels::ChannelMap joinStart = payload("concatenating", 0.95, chunkCount());
    if (concurrency >= 2) joinStart.set("concurrentChunks", static_cast<std::int64_t>(concurrency));
    send(joinStart);
    ChunkConcatenation join;
    // Index order is playing order, and it matches the order of the spans collected below.
    for (int i = 0; i < chunkCount(); ++i) join.videoChunks.push_back(chunksDirectory_ / finalizedChunkFileName(i));
    join.audioSource = request.sourceVideoPath;
    join.clipStartMs = plan_.exportStartMs;
    join.clipEndMs = plan_.exportEndMs;
    join.output = request.outputPath;
    for (const PrimaryChunkRange& range : plan_.ranges) {
      // Planned lengths on the timeline, not measured from the files: 25 000 ms in 10 000 ms
      // chunks gives 10 000, 10 000 and 5 000.
      join.chunkNominalSpansMs.push_back(range.timelineEndMs - range.timelineStartMs);
    }
    join.primaryVideoSources = request.primaryVideoSources;
    join.mixedAudioPath = request.audioMixPath;
    concatenate(join);

    // Reached only when the join did not throw. After a failed join the chunks stay, and the next
    // run can go on from them.
    discardChunks(chunksDirectory_);
    channels::ChannelMap joinEnd = payload("concatenating", 1.0, chunkCount());
    if (concurrency >= 2) joinEnd.set("concurrentChunks", static_cast<std::int64_t>(concurrency));
    send(joinEnd);
    // This form throws when the output does not exist, so no response is built without a file.
    const auto size = static_cast<std::int64_t>(fs::file_size(request.outputPath));
    channels::ChannelMap result = request.response(size, false);
    if (concurrency >= 2) result.set("concurrentChunks", static_cast<std::int64_t>(concurrency));
    return result;
  }

  void sequentialChunks() {
    const int count = chunkCount();
    ChunkProgressContext context{plan_.request.operationId, count, plan_.runStartedAt, plan_.resumeFraction, 1};
    for (int i = 0; i < count; ++i) {
      throwIfInterrupted();
      std::error_code missing;
      // An error while looking counts as missing, so the chunk is rendered again. Existence is
      // enough as proof of a complete chunk, because the name is given only after rendering and
      // syncing.
      if (fs::exists(chunksDirectory_ / finalizedChunkFileName(i), missing)) {
        finalized(i + 1);
        // Names the next chunk, held at the last one. Of four chunks, skipping index 1 sends 2 / 4
        // × 0.95 = 0.475 and chunk 3; skipping index 3 sends 0.95 and chunk 4.
        send(payload("rendering", static_cast<double>(i + 1) / count * 0.95, std::min(i + 2, count)));
        continue;
      }
      const CancellationFlagPtr chunkFlag = std::make_shared<TrackVideoExportCancellationFlag>();
      ChunkFlagScope scope(callbacks_.cancellationFlag, chunkFlag);
      if (callbacks_.onChunkActivated) callbacks_.onChunkActivated(chunkFlag);
      // Asked a second time because a cancel between the first check and the scope above found no
      // handler to pass it on.
      throwIfInterrupted();
      const ExportProgressCallback chunkProgress = [this, context, i](channels::ChannelMap chunkPayload) {
        // The conversion may yield nothing for a pass payload, in which case nothing is sent.
        if (auto overall = sequentialChunkPayload(context, i, chunkPayload, now_())) send(std::move(*overall));
      };
      renderAndFinalizeChunk(i, plan_.ranges[static_cast<std::size_t>(i)], chunkFlag, chunkProgress);
      finalized(i + 1);
    }
  }

  // Renders one range into the partial file and gives it the finished name as the last step. An
  // exception on the way leaves no finished file from this attempt, so the next run renders the
  // chunk again.
  void renderAndFinalizeChunk(int index, const PrimaryChunkRange& range, const CancellationFlagPtr& chunkFlag,
                              const ExportProgressCallback& chunkProgress) {
    const fs::path finished = chunksDirectory_ / finalizedChunkFileName(index);
    const fs::path partial = chunksDirectory_ / partialChunkFileName(index);
    TrackVideoExportRequest request = plan_.request;
    request.sourceVideoPath = range.sourceVideoPath;
    request.outputPath = partial.string();
    request.outputFileName = partial.filename().string();
    request.clipStartMs = range.sourceStartMs;
    request.clipEndMs = range.sourceEndMs;
    request.backgroundPicture = range.picture;
    request.overlayStartMs = range.timelineStartMs;

    // Read once per chunk; it is already off when an earlier chunk of this run had to be retried.
    const bool fastStart = fastStart_.enabled();
    std::error_code ignored;
    // Removes what a stopped run may have left. A missing file is no error, and other errors are
    // ignored at this point.
    fs::remove(partial, ignored);
    const auto renderOnce = [&](bool fast, bool frameTiming) {
      SinglePassOptions options = passOptions(chunkFlag, chunkProgress, fast, frameTiming);
      // Chunks hold picture only; the sound is added once by the join, so it is not cut at chunk
      // borders.
      options.includeAudio = false;
      // The shared preset and frame duration keep chunks from different files alike, which joining
      // them relies on.
      options.presetOverride = format_.preset;
      options.frameDuration = format_.frameDuration;
      // Diagnostics are requested for the first chunk only, so a long job does not repeat them per
      // chunk.
      options.logDiagnostics = index == 0;
      renderPass_(request, operation_, options);
    };
    const std::string chunkName = "[Quorvane VideoExport] Chunk " + std::to_string(index + 1) + "/" +
                                  std::to_string(chunkCount());
    try {
      renderOnce(fastStart, true);
    } catch (...) {
      const std::exception_ptr error = std::current_exception();
      throwIfInterrupted();
      // A stop of this chunk or a full disk would not be helped by a retry, so the error goes on
      // unchanged.
      if (isOperationInterrupted(error) || chunkFlag->isCancelled() || isTrackVideoExportStorageFull(error)) throw;
      // The switch belongs to the job: if this chunk fails, chunks that start later begin without
      // fast start. Frame timing is dropped for this retry alone, and the next chunk tries it
      // again. The return value only decides the wording of the log.
      const bool wasEnabled = fastStart_.disable();
      const bool dropTiming = chunkRetryPlan(error) == ChunkRetryPlan::withoutFastStartAndFrameTiming;
      const std::string retried = " retry without fast start" + std::string(dropTiming ? " or frame timing" : "");
      TrackVideoExportDiagnostics::log(chunkName + " failed (" + errorIdentity(error) +
                                           "); retrying once without fast start" +
                                           (dropTiming ? " or frame timing" : "") +
                                           (wasEnabled ? ", and rendering the rest of the job without it." : "."),
                                       "warning");
      // The retry must not meet the half-written file of the first attempt.
      fs::remove(partial, ignored);
      try {
        renderOnce(false, !dropTiming);
      } catch (...) {
        const std::exception_ptr again = std::current_exception();
        // A stop during the retry is not logged as a failed retry.
        if (!cancelled() && !pauseRequested() && !chunkFlag->isCancelled() && !isOperationInterrupted(again)) {
          TrackVideoExportDiagnostics::log(chunkName + retried + " failed: " + errorIdentity(again), "warning");
        }
        // Names this range's file, which in a plan of several pieces can differ from the request's
        // main source.
        rethrowNamingClip(again, range.sourceVideoPath, request);
      }
      TrackVideoExportDiagnostics::log(chunkName + retried + " succeeded.", "debug");
    }
    syncFile(partial);
    fs::remove(finished, ignored);
    // Both names lie in the same folder, so this is a plain rename without copying. It throws on
    // failure, and the chunk is then not reported as finished.
    fs::rename(partial, finished);
  }

  // These three are references: the function, the clock and the callbacks must outlive the run,
  // including the lambdas handed to its passes.
  const SinglePassFunction& renderPass_;
  const std::function<double()>& now_;
  const TrackVideoChunkedRenderCallbacks& callbacks_;
  // Default values until planning succeeds; the helpers above that read it count on that.
  TrackVideoExportPlan plan_;
  channels::ChannelMap operation_;  // {operationId} for the payloads of each pass
  fs::path chunksDirectory_;
  ChunkFormat format_;  // every chunk's, decided once for the job
  ChunkFastStartSwitch fastStart_;
  // The decoders one chunk leaves for the next; let go with the run.
  std::shared_ptr<VideoDecoderHandOver> decoderHandOver_ = std::make_shared<VideoDecoderHandOver>();
};

// A non-empty list under "primaryVideoSources": the export has a main video plan.
bool hasPrimaryVideoSources(const channels::ChannelMap& arguments) {
  // A missing key, a value that is not a list and an empty list are treated alike: no plan.
  const channels::ChannelValue* sources = arguments.find("primaryVideoSources");
  const channels::ChannelList* list = sources != nullptr ? sources->asList() : nullptr;
  return list != nullptr && !list->empty();
}

}  // namespace

// An empty `now` is replaced here, because calling an empty `std::function` throws. The monotonic
// default keeps elapsed times right when the system clock is changed.
FfmpegTrackVideoChunkedRenderer::FfmpegTrackVideoChunkedRenderer(SinglePassFunction renderPass,
                                                                 std::function<double()> now)
    : renderPass_(std::move(renderPass)), now_(now ? std::move(now) : std::function<double()>(monotonicSeconds)) {}

// A new run per call, so plan, format and the fast start switch do not carry over from one job to
// the next.
channels::ChannelMap FfmpegTrackVideoChunkedRenderer::renderChunked(const channels::ChannelMap& arguments,
                                                                    std::int64_t chunkDurationMs,
                                                                    const TrackVideoChunkedRenderCallbacks& callbacks) {
  ChunkedRun run(renderPass_, now_, callbacks);
  return run.run(arguments, chunkDurationMs);
}

channels::ChannelMap FfmpegTrackVideoChunkedRenderer::saveToPhotos(const channels::ChannelMap&) {
  throw TrackVideoExportFailure::saveFailed();
}

DirectTrackVideoExportRenderer::DirectTrackVideoExportRenderer(std::shared_ptr<TrackVideoChunkedRenderer> chunked,
                                                               SinglePassFunction renderPass)
    : chunked_(std::move(chunked)), renderPass_(std::move(renderPass)) {}

channels::ChannelMap DirectTrackVideoExportRenderer::renderNow(const channels::ChannelMap& arguments,
                                                               const Progress& progress,
                                                               const std::function<bool()>& isCancelled,
                                                               const CancellationFlagPtr& cancellationFlag) {
  ExportActivity activity = beginExportActivity();
  try {
    channels::ChannelMap result;
    // The key alone decides the route. A plan that yields a single range still ends in one pass,
    // but with the retry and the clip naming of the chunked renderer.
    if (hasPrimaryVideoSources(arguments)) {
      // No pause callback is set, so this route can be cancelled but not paused.
      TrackVideoChunkedRenderCallbacks callbacks;
      callbacks.progress = progress;
      callbacks.isCancelled = isCancelled;
      callbacks.cancellationFlag = cancellationFlag;
      result = chunked_->renderChunked(arguments, kExportChunkDurationMs, callbacks);
    } else {
      const TrackVideoExportRequest request = TrackVideoExportRequest::parse(arguments);
      SinglePassOptions options;
      options.progress = progress;
      options.isCancelled = isCancelled;
      options.cancellationFlag = cancellationFlag;
      // This pass gets the caller's full arguments, while the chunked renderer hands on just the
      // operation id. A failure here is not retried.
      result = renderPass_(request, arguments, options);
    }
    endExportActivity(std::move(activity));
    return result;
  } catch (...) {
    // Releases the activity for any exception type, then lets the error go on unchanged.
    endExportActivity(std::move(activity));
    throw;
  }
}

QCoro::Task<channels::ChannelMap> DirectTrackVideoExportRenderer::render(channels::ChannelMap arguments,
                                                                         Progress progress) {
  // Static, so one pool is made on the first call and shared by the instances of this class.
  static WorkerPool exports("video-export", 2);
  // The job keeps `this`, so the renderer must live until the task is done. It owns its arguments
  // and progress callback, and passes no cancel function or flag on to `renderNow`.
  auto task = exports.run([this, arguments = std::move(arguments), progress = std::move(progress)]() {
    return renderNow(arguments, progress);
  });
  co_return co_await std::move(task);
}

}  // namespace quorvane::exportkit
