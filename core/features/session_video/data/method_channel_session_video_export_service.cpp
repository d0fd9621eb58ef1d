/*
 * Hands video export jobs to the host over a method channel and mirrors their state for the
 * application. Host replies and unasked host messages that carry a snapshot both end in
 * storeJobSnapshot, which decides whether the snapshot is news, tells the failure reporter, passes
 * progress on, cleans up after finished jobs and publishes the list. Enqueueing first prepares the
 * output folder, the host's capabilities and the progress callback, then sends the request inline
 * or as a file the host reads. Cancelling is the exception to that path: it changes the held
 * snapshot before the host answers and puts the old one back if the call fails.
 */
#include "core/features/session_video/data/method_channel_session_video_export_service.h"

#include <algorithm>
#include <stdexcept>
#include <system_error>
#include <typeinfo>

#include "core/features/session_video/data/video_export_render_spec_file.h"
#include "core/features/session_video/domain/export_platform_map_reader.h"
#include "core/platform/channels/method_channel_error.h"
#include "core/platform/logging/app_log.h"
#include "core/platform/observability/performance_monitor.h"
#include "core/platform/paths/private_storage.h"
#include "core/platform/time/clock.h"

namespace quorvane::session_video {
namespace {

using channels::ChannelList;
using channels::ChannelMap;
using channels::ChannelValue;
using channels::MethodChannelError;

const AppLogger& log() { return AppLog::of("video_export"); }

// A snapshot the service already holds better news of: an older update sequence, or a live state after
// the job had ended. Equal sequences are not stale.
bool isStale(const SessionVideoExportJobSnapshot* current, const SessionVideoExportJobSnapshot& incoming) {
  if (current == nullptr) return false;
  // With sequence 8 held, an incoming 7 is stale and an incoming 8 is not. When either side has no
  // sequence, only the state test below decides.
  if (current->updateSequence && incoming.updateSequence && *incoming.updateSequence < *current->updateSequence) {
    return true;
  }
  // This holds even for a higher sequence: after a finished state at 8, a running snapshot at 9 is
  // still refused, so a finished job cannot come back to life without the force option.
  return isTerminal(current->state) && !isTerminal(incoming.state);
}

// Reads a reply that should hold one snapshot. Null is parsed like an empty map, while any other
// non-map value throws, so callers for whom null has its own meaning must test for it first.
SessionVideoExportJobSnapshot snapshotOf(const ChannelValue& value) {
  if (value.isNull()) return SessionVideoExportJobSnapshot::fromPlatformMap({});
  const ChannelMap* map = value.asMap();
  if (map == nullptr) throw ExportPlatformMapTypeError("snapshot", "a map");
  return SessionVideoExportJobSnapshot::fromPlatformMap(*map);
}

TraceAttributes jobAttributes(const SessionVideoExportJobRequest& request) {
  return {{"destination", std::string(nameOf(request.destination))},
          {"target", std::string(nameOf(request.metadata.targetType))},
          {"has_layout", "true"},
          {"has_extra_sources", request.spec.videoSources.empty() ? "false" : "true"},
          {"has_heart_rate_preroll", request.spec.heartRatePreRoll.empty() ? "false" : "true"}};
}

// Sizes of the request for the enqueue trace. A spec without a frame list counts as 0 frames.
TraceMetrics jobMetrics(const SessionVideoExportJobRequest& request) {
  const auto& spec = request.spec;
  TraceMetrics metrics = {{"frame_count", spec.frames ? std::int64_t(spec.frames->size()) : 0},
                          {"route_point_count", std::int64_t(spec.route.size())},
                          {"outline_point_count", std::int64_t(spec.outline.size())},
                          {"video_source_count", std::int64_t(spec.videoSources.size())},
                          {"heart_rate_preroll_count", std::int64_t(spec.heartRatePreRoll.size())},
                          {"input_preroll_count", std::int64_t(spec.inputPreRoll.size())}};
  // The duration is left out when the clip has no end or ends before it starts, so no negative
  // value is recorded. A start of 2000 and an end of 5000 give 3000, and equal ends give 0.
  if (spec.clipEndMs && *spec.clipEndMs >= spec.clipStartMs) {
    metrics.emplace_back("clip_duration_ms", *spec.clipEndMs - spec.clipStartMs);
  }
  return metrics;
}

// Deletes the spec file of an enqueue that failed; no path means nothing was staged. The
// error_code overload matters because this runs inside a catch block: a throwing remove would
// replace the exception about to be rethrown.
void discardStagedRenderSpec(const std::optional<std::filesystem::path>& file) {
  if (!file) return;
  std::error_code error;
  std::filesystem::remove(*file, error);
  if (error) log().debug("staged render spec could not be deleted", {{"error", "filesystem_error"}});
}

ChannelMap jobArguments(const std::string& jobId) { return ChannelMap{{"jobId", jobId}}; }

std::string errorText(const std::exception& error) { return error.what(); }

}  // namespace

// Pauses the jobs one after another, each awaited before the next. The list is the loop's own
// copy, so snapshots stored during a pause do not disturb the iteration.
QCoro::Task<void> pauseAllVideoExports(SessionVideoExportService& service) {
  const auto jobs = co_await service.listVideoExportJobs();
  for (const auto& job : jobs) {
    if (job.state != SessionVideoExportJobState::queued && job.state != SessionVideoExportJobState::running) continue;
    co_await service.pauseVideoExportJob(job.jobId);
  }
}

// Construction only stores the folder and opens the channel object. The handler for host calls is
// installed later, by the first listing, watch or progress registration.
MethodChannelSessionVideoExportService::MethodChannelSessionVideoExportService(channels::BinaryMessenger& messenger,
                                                                               std::filesystem::path exportsDirectory,
                                                                               QObject* parent)
    : SessionVideoExportService(parent), exportsDirectory_(std::move(exportsDirectory)), channel_(messenger, kChannelName) {}

std::vector<SessionVideoExportJobSnapshot> MethodChannelSessionVideoExportService::currentJobs() const {
  std::vector<SessionVideoExportJobSnapshot> jobs;
  jobs.reserve(current_.size());
  for (const auto& [id, snapshot] : current_) jobs.push_back(snapshot);
  return jobs;
}

// The pointer leads into the current_ vector, so a later insert or erase can invalidate it. Copy
// the snapshot before changing the vector or awaiting anything, as the callers here do.
const SessionVideoExportJobSnapshot* MethodChannelSessionVideoExportService::current(const std::string& jobId) const {
  for (const auto& [id, snapshot] : current_) {
    if (id == jobId) return &snapshot;
  }
  return nullptr;
}

QCoro::Task<ChannelValue> MethodChannelSessionVideoExportService::invoke(const char* method, ChannelValue arguments) {
  co_return channels::replyValueOrThrow(co_await channel_.call(method, std::move(arguments)));
}

// The lambda owns the arguments because this function is no coroutine and returns before the call
// has finished. The two names stay plain pointers, so they must outlive the call; callers pass
// string literals.
QCoro::Task<ChannelValue> MethodChannelSessionVideoExportService::traced(const char* trace, const char* method,
                                                                        ChannelValue arguments) {
  return PerformanceMonitor::trace(trace, [this, method, arguments = std::move(arguments)] { return invoke(method, arguments); });
}

// Slots connected directly run inside this emit and may call back into the service, so callers
// finish changing their state before publishing.
void MethodChannelSessionVideoExportService::publish() { emit jobsPublished(currentJobs()); }

std::filesystem::path MethodChannelSessionVideoExportService::outputFileForJob(const std::string& jobId,
                                                                               const std::string& outputFileName) const {
  if (!isRenderSpecFileComponent(jobId)) throw std::invalid_argument("Video export job id is not a plain name.");
  // Keeps only what follows the last separator: "a/b/clip.mp4" becomes "clip.mp4", while "a/"
  // leaves an empty name.
  std::string name = std::filesystem::path(outputFileName).filename().string();
  // Null characters go before the test below, since removing them could otherwise turn an accepted
  // name into "..".
  name.erase(std::remove(name.begin(), name.end(), '\0'), name.end());
  if (name.empty() || name == "." || name == "..") name = "export.mp4";
  const auto directory = exportsDirectory_ / jobId;
  createPrivateFolders(directory);
  const auto file = directory / name;
  // Removing a file that does not exist is no error here, but a file that cannot be removed throws
  // and stops the enqueue.
  std::filesystem::remove(file);
  return file;
}

void MethodChannelSessionVideoExportService::removeEmptyJobFolder(const std::string& jobId) const {
  // The folder was made for this job alone: once the job is over and its video has gone elsewhere (or never
  // came), nothing of it is left to keep.
  if (!isRenderSpecFileComponent(jobId)) return;
  const auto folder = exportsDirectory_ / jobId;
  std::error_code error;
  // symlink_status looks at the entry itself, so a link in the folder's place is not followed and
  // is left alone. A missing folder fails the same test, and a folder that still holds a video
  // fails the emptiness test. Errors are not thrown, as this also runs while another exception is
  // being handled.
  if (std::filesystem::is_directory(std::filesystem::symlink_status(folder, error)) &&
      std::filesystem::is_empty(folder, error) && !error) {
    std::filesystem::remove(folder, error);
  }
}

QCoro::Task<std::filesystem::path> MethodChannelSessionVideoExportService::prepareOutputFile(std::string jobId,
                                                                                           std::string outputFileName) {
  co_return outputFileForJob(jobId, outputFileName);
}

// Several entry points call this, and the flag makes the later calls do nothing. It has to run
// before the host is asked for anything whose updates matter, or early messages would find no
// handler.
void MethodChannelSessionVideoExportService::ensureHostCallHandler() {
  if (hostCallHandlerInstalled_) return;
  hostCallHandlerInstalled_ = true;
  channel_.setMethodCallHandler(
      [this](const channels::MethodCall& call, channels::MethodResult result) { handleHostCall(call, std::move(result)); });
}

// Takes the messages the host sends unasked. Each one is answered with success, even when it has
// no argument map, names an unknown method or cannot be parsed; a parse failure is only logged.
void MethodChannelSessionVideoExportService::handleHostCall(const channels::MethodCall& call,
                                                            channels::MethodResult result) {
  const ChannelMap* arguments = call.arguments.asMap();
  if (arguments == nullptr) {
    result.success();
    return;
  }
  try {
    if (call.method == "videoExportJobSnapshot") {
      storeJobSnapshot(SessionVideoExportJobSnapshot::fromPlatformMap(*arguments), {});
    } else if (call.method == "videoExportProgress") {
      const auto progress = SessionVideoExportProgress::fromPlatformMap(*arguments);
      // The operation id is tried first and the job id second. The loop stops after the first id
      // with a registered callback, so one message never reports progress twice.
      for (const char* key : {"operationId", "jobId"}) {
        const auto id = export_map::string(*arguments, key);
        if (!id) continue;
        const auto found = std::find_if(progressCallbacks_.begin(), progressCallbacks_.end(),
                                        [&](const auto& entry) { return entry.first == *id; });
        if (found == progressCallbacks_.end()) continue;
        // The callback is copied because it may unregister itself while running, which would
        // destroy the stored one in the middle of its call.
        const auto callback = found->second;
        callback(progress);
        break;
      }
    } else if (call.method == "videoExportDiagnostic") {
      const auto message = export_map::string(*arguments, "message");
      if (message && message->find_first_not_of(" \t\r\n") != std::string::npos) {
        const auto level = export_map::string(*arguments, "level").value_or("");
        if (level == "trace") {
          log().trace(*message);
        } else if (level == "warning") {
          log().warning(*message);
        } else {
          // A missing or unknown level is logged as debug.
          log().debug(*message);
        }
      }
    }
  } catch (const std::exception& error) {
    log().warning("host message could not be read", {{"method", call.method}, {"error", errorText(error)}});
  }
  result.success();
}

// Any callback already held under the id is replaced, so there is at most one per id. The new one
// is called at once with a preparing phase, which gives the caller something to show before the
// host has reported.
void MethodChannelSessionVideoExportService::registerProgressCallback(const std::string& operationId,
                                                                      ProgressCallback callback) {
  ensureHostCallHandler();
  unregisterProgressCallback(operationId);
  progressCallbacks_.emplace_back(operationId, callback);
  SessionVideoExportProgress preparing;
  preparing.phase = SessionVideoExportProgressPhase::preparing;
  preparing.concurrentChunks = 1;
  if (callback) callback(preparing);
}

void MethodChannelSessionVideoExportService::unregisterProgressCallback(const std::string& operationId) {
  std::erase_if(progressCallbacks_, [&](const auto& entry) { return entry.first == operationId; });
}

// Returns what the service holds afterwards, which need not be what came in: a stale snapshot
// yields the newer held one. A snapshot without a job id is handed back unstored, since there is
// no key to keep it under.
SessionVideoExportJobSnapshot MethodChannelSessionVideoExportService::storeJobSnapshot(
    SessionVideoExportJobSnapshot snapshot, StoreOptions options) {
  if (snapshot.jobId.empty()) return snapshot;
  const std::string jobId = snapshot.jobId;
  std::optional<SessionVideoExportJobSnapshot> previous;
  // Copied, because the held entry is overwritten below while the reporter still needs the earlier
  // state.
  if (const auto* held = current(jobId)) previous = *held;
  if (!options.force && isStale(previous ? &*previous : nullptr, snapshot)) {
    log().debug("stale snapshot ignored for job " + jobId + " (state " + std::string(nameOf(snapshot.state)) + ")");
    return *previous;
  }
  const auto held = std::find_if(current_.begin(), current_.end(), [&](const auto& entry) { return entry.first == jobId; });
  if (held == current_.end()) {
    current_.emplace_back(jobId, snapshot);
  } else {
    held->second = snapshot;
  }
  // After an optimistic cancel the held snapshot already says cancelled. The reporter is given the
  // state from before the cancel instead, so it sees the real change, for example running to
  // cancelled, and not cancelled to cancelled.
  if (isTerminal(snapshot.state)) {
    const auto saved = savedBeforeCancel_.find(jobId);
    if (saved != savedBeforeCancel_.end()) {
      previous = saved->second;
      savedBeforeCancel_.erase(saved);
    }
  }
  reporter_.observe(snapshot, previous ? &*previous : nullptr);
  // Progress goes out before the clean-up below, so the snapshot that ends a job can still deliver
  // its last progress.
  if (options.forwardProgress && snapshot.progress) {
    const auto found = std::find_if(progressCallbacks_.begin(), progressCallbacks_.end(),
                                    [&](const auto& entry) { return entry.first == jobId; });
    if (found != progressCallbacks_.end() && found->second) {
      const auto callback = found->second;
      callback(*snapshot.progress);
    }
  }
  if (isTerminal(snapshot.state)) {
    unregisterProgressCallback(jobId);
    removeEmptyJobFolder(jobId);
  }
  if (options.publish) publish();
  return snapshot;
}

// Marks a job cancelled before the host has answered. An unknown job gives none, and a finished
// one is returned unchanged without publishing. The reporter is not told here; it hears of the job
// when a real snapshot is stored.
std::optional<SessionVideoExportJobSnapshot> MethodChannelSessionVideoExportService::optimisticallyCancel(
    const std::string& jobId) {
  const auto held = std::find_if(current_.begin(), current_.end(), [&](const auto& entry) { return entry.first == jobId; });
  if (held == current_.end()) return std::nullopt;
  if (isTerminal(held->second.state)) return held->second;
  savedBeforeCancel_[jobId] = held->second;
  SessionVideoExportJobSnapshot cancelled = held->second;
  cancelled.state = SessionVideoExportJobState::cancelled;
  // One step past the held sequence, so late updates from before the cancel count as stale. A held
  // 7 becomes 8, and a missing sequence becomes 1.
  cancelled.updateSequence = held->second.updateSequence.value_or(0) + 1;
  cancelled.finishedAt = DateTime::fromEpochMicroseconds(Clock::current().nowMicros(), true);
  held->second = cancelled;
  unregisterProgressCallback(jobId);
  publish();
  log().debug("optimistic cancel emitted for job " + jobId);
  return cancelled;
}

// Undoes an optimistic cancel. The saved copy is dropped even when there was no earlier snapshot;
// in that case nothing was changed and nothing is published.
void MethodChannelSessionVideoExportService::restoreJobSnapshot(
    const std::string& jobId, const std::optional<SessionVideoExportJobSnapshot>& before) {
  savedBeforeCancel_.erase(jobId);
  if (!before) return;
  const auto held = std::find_if(current_.begin(), current_.end(), [&](const auto& entry) { return entry.first == jobId; });
  if (held == current_.end()) {
    current_.emplace_back(jobId, *before);
  } else {
    held->second = *before;
  }
  publish();
}

QCoro::Task<void> MethodChannelSessionVideoExportService::ensurePhotosPermission() {
  ChannelValue reply;
  try {
    reply = co_await traced("video_export_photos_authorize", "authorizePhotos");
  } catch (const MethodChannelError& error) {
    // A host without a photo library has no permission to ask for: it copies the finished video into the
    // user's videos folder and reports a folder it cannot write to itself.
    if (error.code() != "unsupported-platform") throw;
  }
  // Only an explicit false is a refusal. A null reply, which is also what the tolerated error
  // above leaves behind, lets the export go on.
  if (const bool* granted = reply.getIf<bool>(); granted != nullptr && !*granted) {
    throw MethodChannelError("photos-permission", "Photos permission is required to save video exports.");
  }
}

// The outer optional tells whether this run knows the job, the inner one whether that job had a
// mix.
std::optional<std::optional<std::string>> MethodChannelSessionVideoExportService::audioMixPathOf(
    const std::string& jobId) const {
  const auto found = audioMixPaths_.find(jobId);
  if (found == audioMixPaths_.end()) return std::nullopt;
  return found->second;
}

QCoro::Task<SessionVideoExportJobSnapshot> MethodChannelSessionVideoExportService::enqueueVideoExportJob(
    SessionVideoExportJobRequest request, ProgressCallback onProgress) {
  // Permission comes first, so a refusal ends the call before an id, a folder or a callback
  // exists.
  if (request.destination == SessionVideoExportDestination::photos) co_await ensurePhotosPermission();
  // The counter keeps ids apart when two jobs are enqueued within the same microsecond.
  const std::string jobId =
      "video-export-" + std::to_string(Clock::current().nowMicros()) + "-" + std::to_string(nextSequence_++);
  reporter_.noteEnqueued(jobId, VideoExportJobReportContext::fromRequest(request));
  audioMixPaths_[jobId] = request.spec.audioMixPath;
  const TraceAttributes attributes = jobAttributes(request);
  const std::filesystem::path outputFile = co_await PerformanceMonitor::trace(
      "video_export_output_prepare", [this, &jobId, &request] { return prepareOutputFile(jobId, request.spec.outputFileName); },
      attributes);
  const std::optional<SessionVideoExportCapabilities> capabilities = co_await hostCapabilities();
  // Registered before the request is sent, because the host may report progress before its reply
  // arrives.
  registerProgressCallback(jobId, std::move(onProgress));

  // Declared outside the try block so that the catch below can delete a file that was staged
  // before the send failed.
  std::optional<std::filesystem::path> staged;
  try {
    const ChannelValue answer = co_await PerformanceMonitor::trace(
        "video_export_job_enqueue",
        [this, &request, &capabilities, &outputFile, &jobId, &staged] {
          return sendEnqueue(request, capabilities, outputFile, jobId, staged);
        },
        attributes, jobMetrics(request));
    // The normal stale test applies here: if the host has already sent a newer snapshot for this
    // job, that one is kept and returned instead of the reply.
    co_return storeJobSnapshot(snapshotOf(answer), {});
  } catch (...) {
    unregisterProgressCallback(jobId);
    reporter_.forget(jobId);
    discardStagedRenderSpec(staged);
    removeEmptyJobFolder(jobId);
    throw;
  }
}

// The reference parameters belong to the enqueueing coroutine, which stays suspended until this
// one ends. The path is written through staged as soon as the file exists, so the caller can
// discard it if the call then fails.
QCoro::Task<ChannelValue> MethodChannelSessionVideoExportService::sendEnqueue(
    const SessionVideoExportJobRequest& request, const std::optional<SessionVideoExportCapabilities>& capabilities,
    const std::filesystem::path& outputFile, const std::string& jobId, std::optional<std::filesystem::path>& staged) {
  // Without known capabilities the change-point form of the lap log is not used.
  ChannelMap full =
      request.toPlatformMap(capabilities && capabilities->supportsLapLogChangePoints, outputFile.string(), jobId, jobId);
  if (!capabilities || !capabilities->renderSpecDirectory) co_return co_await invoke("enqueueVideoExportJob", std::move(full));
  // Copied now because the full map is moved into the staging call on the next line. The short
  // message repeats the destination beside the job id and the file path.
  const ChannelValue destination = *full.find("destination");
  staged = co_await stageVideoExportRenderSpec(*capabilities->renderSpecDirectory, jobId, std::move(full));
  ChannelMap stagedForm = jobArguments(jobId);
  stagedForm.set("destination", destination);
  stagedForm.set("renderSpecPath", staged->string());
  co_return co_await invoke("enqueueVideoExportJob", std::move(stagedForm));
}

// Delivers the current list once and then each published change, until the returned connection is
// disconnected.
QMetaObject::Connection MethodChannelSessionVideoExportService::watchVideoExportJobs(
    JobsCallback onJobs, std::function<void(std::exception_ptr)> onError) {
  ensureHostCallHandler();
  // Connected before the listing starts, so changes published while the host is answering are not
  // missed.
  auto connection = connect(this, &SessionVideoExportService::jobsPublished, this, onJobs);
  // The coroutine takes parameters and captures nothing: parameters are copied into its frame,
  // whereas captures would die with the lambda when this function returns, while the listing may
  // still be waiting.
  auto listing = [](MethodChannelSessionVideoExportService* self, QMetaObject::Connection alive, JobsCallback onJobs,
                    std::function<void(std::exception_ptr)> onError) -> QCoro::Task<void> {
    std::vector<SessionVideoExportJobSnapshot> jobs;
    try {
      jobs = co_await self->listVideoExportJobs();
    } catch (...) {
      // The connection tests false once disconnected, so a watcher that has left gets neither the
      // list nor the error.
      if (alive && onError) onError(std::current_exception());
      co_return;
    }
    if (alive) onJobs(jobs);
  }(this, connection, onJobs, std::move(onError));
  return connection;
}

// Returns the jobs in the host's order, each as held after storing, so an entry may be newer than
// the host's answer. Held jobs that the host does not list stay held but are not returned.
QCoro::Task<std::vector<SessionVideoExportJobSnapshot>> MethodChannelSessionVideoExportService::listVideoExportJobs() {
  ensureHostCallHandler();
  const ChannelValue answer = co_await traced("video_export_jobs_list", "listVideoExportJobs");
  std::vector<SessionVideoExportJobSnapshot> jobs;
  if (answer.isNull()) co_return jobs;
  const ChannelList* list = answer.asList();
  if (list == nullptr) throw ExportPlatformMapTypeError("listVideoExportJobs", "a list");
  for (const ChannelValue& element : *list) {
    const ChannelMap* map = element.asMap();
    // One entry that is not a map is skipped, so it does not cost the caller the rest of the list.
    if (map == nullptr) continue;
    // Nothing is published per entry: the caller receives the whole list at once, and
    // watchVideoExportJobs passes it to its watcher directly.
    jobs.push_back(storeJobSnapshot(SessionVideoExportJobSnapshot::fromPlatformMap(*map),
                                    {.publish = false, .forwardProgress = false}));
  }
  co_return jobs;
}

// Gives none when the host does not implement the method or answers null; other channel errors
// reach the caller.
QCoro::Task<std::optional<SessionVideoExportJobSnapshot>> MethodChannelSessionVideoExportService::pauseOrResume(
    const char* method, const char* trace, std::string jobId) {
  ChannelValue answer;
  try {
    answer = co_await traced(trace, method, jobArguments(jobId));
  } catch (const MethodChannelError& error) {
    if (!error.isNotImplemented()) throw;
    co_return std::nullopt;
  }
  if (answer.isNull()) co_return std::nullopt;
  // Forced, so the host's direct answer replaces the held snapshot whatever its sequence or state.
  co_return storeJobSnapshot(snapshotOf(answer), {.force = true});
}

QCoro::Task<std::optional<SessionVideoExportJobSnapshot>> MethodChannelSessionVideoExportService::pauseVideoExportJob(
    std::string jobId) {
  log().info("pause requested for job " + jobId);
  co_return co_await pauseOrResume("pauseVideoExportJob", "video_export_job_pause", std::move(jobId));
}

QCoro::Task<std::optional<SessionVideoExportJobSnapshot>> MethodChannelSessionVideoExportService::resumeVideoExportJob(
    std::string jobId) {
  log().info("resume requested for job " + jobId);
  co_return co_await pauseOrResume("resumeVideoExportJob", "video_export_job_resume", std::move(jobId));
}

QCoro::Task<std::optional<SessionVideoExportJobSnapshot>> MethodChannelSessionVideoExportService::cancelVideoExportJob(
    std::string jobId) {
  log().info("cancel requested for job " + jobId);
  std::optional<SessionVideoExportJobSnapshot> before;
  // Must be copied before the optimistic cancel, which overwrites the held snapshot that a failed
  // call has to restore.
  if (const auto* held = current(jobId)) before = *held;
  const auto optimistic = optimisticallyCancel(jobId);
  ChannelValue answer;
  std::exception_ptr failure;
  try {
    answer = co_await traced("video_export_job_cancel", "cancelVideoExportJob", jobArguments(jobId));
  } catch (const std::exception& error) {
    log().warning("native cancel failed for job " + jobId + ": " + errorText(error));
    failure = std::current_exception();
  }
  if (failure) {
    restoreJobSnapshot(jobId, before);
    std::rethrow_exception(failure);
  }
  if (answer.isNull()) {
    log().warning("native cancel returned no snapshot for job " + jobId);
    co_return optimistic;
  }
  // Forced, because the optimistic snapshot would otherwise win. If it holds cancelled at 8 and
  // the host answers that the job is still running at 7, both stale tests would reject the true
  // state.
  const auto stored = storeJobSnapshot(snapshotOf(answer), {.force = true});
  log().info("native cancel result for job " + jobId + ": " + std::string(nameOf(stored.state)));
  co_return stored;
}

QCoro::Task<void> MethodChannelSessionVideoExportService::clearVideoExportJob(std::string jobId) {
  // The host goes first: if it throws, the held snapshot and the reporter's record stay as they
  // were.
  co_await traced("video_export_job_clear", "clearVideoExportJob", jobArguments(jobId));
  std::erase_if(current_, [&](const auto& entry) { return entry.first == jobId; });
  savedBeforeCancel_.erase(jobId);
  reporter_.forget(jobId);
  publish();
}

// Asks the host on every call and lets errors through; a null answer gives default capabilities.
// Enqueueing uses hostCapabilities instead, which remembers the result.
QCoro::Task<SessionVideoExportCapabilities> MethodChannelSessionVideoExportService::videoExportCapabilities() {
  const ChannelValue answer = co_await traced("video_export_capabilities", "videoExportCapabilities");
  if (answer.isNull()) co_return SessionVideoExportCapabilities{};
  const ChannelMap* map = answer.asMap();
  if (map == nullptr) throw ExportPlatformMapTypeError("videoExportCapabilities", "a map");
  co_return SessionVideoExportCapabilities::fromPlatformMap(*map);
}

QCoro::Task<std::optional<SessionVideoExportCapabilities>> MethodChannelSessionVideoExportService::hostCapabilities() {
  if (!capabilities_) {
    Completer<std::optional<SessionVideoExportCapabilities>> completer;
    // Set before the host is asked, so enqueues that overlap wait on the same future and only one
    // question is sent. The result is kept for the life of the service, including none after a
    // failure.
    capabilities_ = completer.future();
    auto asking = [](MethodChannelSessionVideoExportService* self,
                     Completer<std::optional<SessionVideoExportCapabilities>> completer) -> QCoro::Task<void> {
      std::optional<SessionVideoExportCapabilities> answer;
      try {
        answer = co_await self->videoExportCapabilities();
      } catch (const std::exception& error) {
        log().debug("capabilities unavailable; sending the lap log on every frame and the render spec inline",
                    {{"error", typeid(error).name()}});
      }
      // Reached after a failure too, with no answer, so that waiting enqueues go on with the
      // inline form.
      completer.complete(std::move(answer));
    }(this, completer);
  }
  co_return co_await capabilities_->wait();
}

QCoro::Task<bool> MethodChannelSessionVideoExportService::openSavedExport(std::optional<std::string> fileName,
                                                                          std::optional<std::string> path) {
  log().info("open photo library requested", {{"hasFileName", fileName && !fileName->empty()}});
  ChannelMap arguments;
  // The file name is sent even when absent, as null, while an absent or empty path is left out of
  // the map.
  arguments.set("fileName", fileName ? ChannelValue(*fileName) : ChannelValue());
  if (path && !path->empty()) arguments.set("path", *path);
  ChannelValue answer;
  try {
    answer = co_await traced("video_export_open_library", "openSavedExport", std::move(arguments));
  } catch (const MethodChannelError& error) {
    if (error.isNotImplemented()) {
      log().debug("openSavedExport unavailable on this host");
    } else {
      log().warning("openSavedExport failed", {{"code", error.code()}});
    }
    co_return false;
  }
  // Only a true of boolean type counts as opened; null or another type gives false.
  const bool* shown = answer.getIf<bool>();
  const bool opened = shown != nullptr && *shown;
  if (!opened) log().warning("photo library could not be opened");
  co_return opened;
}

}  // namespace quorvane::session_video
