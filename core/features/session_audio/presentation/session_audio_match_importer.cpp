/*
 * Adds audio files to a session with no user at the screen, by driving a temporary
 * SessionAudioController through one import. For a folder match, the files are staged first, then
 * handed over as a job with their start times and sample loaders, and the staged copies are
 * deleted once the job ends, whether it succeeded or failed. Within the job the order matters: the
 * controller is initialized, the clips are read, the background clip is chosen, and only then are
 * the files imported. Failures travel as exceptions, held back until the cleanup has run.
 */
#include "core/features/session_audio/presentation/session_audio_match_importer.h"

#include <exception>
#include <filesystem>
#include <set>
#include <typeinfo>

#include "core/features/overlay_layouts/data/video_layout_json_codec.h"
#include "core/features/session/data/obd_time_corrector.h"
#include "core/features/session_audio/domain/session_audio_exception.h"
#include "core/features/session_video/domain/session_video_composition.h"
#include "core/platform/async/settled.h"
#include "core/platform/logging/app_log.h"

namespace quorvane::session_audio {

using session_audio::SessionAudioException;
using session_audio::SessionAudioFailure;
using session_audio::SessionAudioKind;
using session_audio::SessionAudioTrack;

namespace {

const AppLogger& importLog() {
  static const AppLogger& logger = AppLog::of("session_audio_import");
  return logger;
}

// Without a layout override, or when it does not decode, the list is empty and the background is
// resolved without camera slots.
std::vector<session_video::SessionVideoCameraSlot> cameraSlotListOf(const session_video::SessionVideoComposition& composition) {
  std::vector<session_video::SessionVideoCameraSlot> cameraSlots;
  if (!composition.layoutOverride) return cameraSlots;
  const auto document = overlay_layouts::decodeVideoLayoutDocument(*composition.layoutOverride);
  if (!document) return cameraSlots;
  for (std::size_t i = 0; i < document->widgets.size(); ++i) {
    const auto& widget = document->widgets[i];
    if (widget.type == overlay_layouts::OverlayWidgetType::camera && widget.visible) {
      // The second value is the widget's index in the whole document, not among the cameras: with
      // a gauge at 0, a hidden camera at 1 and a visible camera at 2, the one slot returned
      // carries 2.
      cameraSlots.push_back({widget.cameraConfig.sourceId, std::int64_t(i)});
    }
  }
  return cameraSlots;
}

// Rethrowing is the only way to look inside an exception_ptr. The typeid of the caught reference
// gives the thrown class rather than std::exception; its text depends on the compiler, so it suits
// logs but not comparisons.
std::string errorTypeOf(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& thrown) {
    return typeid(thrown).name();
  } catch (...) {
    return "unknown";
  }
}

}  // namespace

// Gives the group id of the clip that the composition resolves as background, or none when there
// are no segments or nothing resolves.
QCoro::Task<std::optional<std::string>> sessionAudioBackgroundGroup(
    SessionRecordingSummary session, std::vector<session_video::SessionVideoSegment> segments,
    std::shared_ptr<session_video::SessionVideoCompositionStore> compositions) {
  if (segments.empty()) co_return std::nullopt;
  session_video::SessionVideoComposition composition;
  // settle turns a failed load into a value, so a broken composition is only logged and the
  // resolver goes on with a default one.
  Settled<session_video::SessionVideoComposition> loaded = co_await settle(compositions->load(session));
  if (loaded.failed()) {
    importLog().debug("No composition to name the background clip; seeding from the first.",
                      {{"error", errorTypeOf(loaded.error)}});
  } else {
    composition = std::move(*loaded.value);
  }
  const auto background =
      session_video::resolveCompositionBackgroundSegment(composition, segments, cameraSlotListOf(composition));
  if (!background) co_return std::nullopt;
  co_return background->groupId;
}

QCoro::Task<std::vector<SessionAudioTrack>> importSessionAudioFilesUnattended(UnattendedAudioImport job) {
  // Shared with the loader below because the controller is built before the clips are read. The
  // loader gives an empty list until the vector is filled, and the real clips from then on.
  auto segments = std::make_shared<std::vector<session_video::SessionVideoSegment>>();
  SessionAudioControllerInputs inputs = runtimeSessionAudioInputs(*job.runtime, job.session);
  inputs.loadGpsSamples = job.loadGpsSamples;
  inputs.loadObdSamples = job.loadObdSamples;
  inputs.loadSegments = [segments]() -> QCoro::Task<std::vector<session_video::SessionVideoSegment>> {
    co_return *segments;
  };
  // Replaces the runtime's own search only when the job brings one; an empty function would
  // otherwise switch off the chirp and engine-sound tiers.
  if (job.tierSearch) inputs.tierSearch = job.tierSearch;
  SessionAudioController controller(std::move(inputs));
  std::vector<SessionAudioTrack> result;
  std::exception_ptr error;
  // The exception is kept instead of leaving at once, so that dispose() runs on both the good and
  // the failed path.
  try {
    co_await controller.initialize();
    Settled<std::vector<session_video::SessionVideoSegment>> loaded = co_await settle(job.loadSegments(job.session));
    if (loaded.failed()) {
      importLog().warning("Could not read the session video before adding audio; the mix starts from the audio alone.",
                          {{"error", errorTypeOf(loaded.error)}});
    } else {
      *segments = std::move(*loaded.value);
    }
    // Taken after initialize() and before the import, so the difference is what this job added:
    // with tracks a and b before and a, b and c after, only c is returned, provided it is a
    // recording.
    std::set<std::string> before;
    for (const SessionAudioTrack& track : controller.tracks()) before.insert(track.id);
    const auto background = co_await sessionAudioBackgroundGroup(job.session, *segments, job.compositions);
    auto pending20 = controller.importAudioFiles(
        job.paths, background, job.copy, *segments, job.moveSources, job.startedAt);
    const std::vector<std::string> failed = co_await std::move(pending20);
    for (const SessionAudioTrack& track : controller.tracks()) {
      if (!before.contains(track.id) && track.kind == SessionAudioKind::recording) result.push_back(track);
    }
    std::int64_t aligned = 0;
    std::int64_t linked = 0;
    for (const SessionAudioTrack& track : result) {
      aligned += track.syncSource ? 1 : 0;
      linked += track.chainId ? 1 : 0;
    }
    importLog().info("Audio imported into a session unattended.", {{"sessionId", job.session.id},
                                                                   {"files", std::int64_t(job.paths.size())},
                                                                   {"tracks", std::int64_t(result.size())},
                                                                   {"aligned", aligned},
                                                                   {"linked", linked},
                                                                   {"copy", job.copy},
                                                                   {"telemetry", true}});
    // One refused file fails the whole job: with three paths and one failure the caller gets an
    // exception and no track list, although nothing here takes back the tracks already added.
    if (!failed.empty()) {
      // The placement that follows an import starts actions of its own, which clear `failure`.
      const auto reason = controller.failure() ? controller.failure() : controller.importRefusal();
      importLog().warning("Audio import incomplete.",
                          {{"sessionId", job.session.id},
                           {"files", std::int64_t(job.paths.size())},
                           {"failed", std::int64_t(failed.size())},
                           {"reason", reason ? LogValue(std::string(sessionAudioFailureName(*reason))) : LogValue()}});
      throw SessionAudioException(reason.value_or(SessionAudioFailure::unsupported));
    }
  } catch (...) {
    error = std::current_exception();
  }
  controller.dispose();
  if (error) std::rethrow_exception(error);
  co_return result;
}

// A null runtime means no tracks. The shared pointer is taken by value, so the runtime stays alive
// while load() is suspended.
QCoro::Task<std::vector<SessionAudioTrack>> loadRuntimeSessionAudio(
    std::shared_ptr<session_audio::SessionAudioRuntime> runtime, SessionRecordingSummary session) {
  if (!runtime) co_return std::vector<SessionAudioTrack>{};
  auto repository = runtime->repository(session);
  co_await repository->load();
  co_return repository->tracks();
}

FolderSessionAudioMatchImporter::FolderSessionAudioMatchImporter(
    std::shared_ptr<session_video::SessionVideoCompositionStore> compositions,
    std::shared_ptr<session_video::FolderMediaImportService> folderImport,
    std::shared_ptr<session_video::SessionVideoLinkStore> links, RuntimeSource runtime,
    std::shared_ptr<session::SessionStreamSource> playbackData, RecordingTierSearch tierSearch)
    : compositions_(std::move(compositions)),
      folderImport_(std::move(folderImport)),
      links_(std::move(links)),
      runtime_(std::move(runtime)),
      playbackData_(std::move(playbackData)),
      tierSearch_(std::move(tierSearch)) {}

// Throws `unavailable` before staging anything when there is no runtime. The runtime source is
// called anew for every import, so its answer may change between calls.
QCoro::Task<void> FolderSessionAudioMatchImporter::importAudioMatch(
    bool useInPlace, session_video::VideoImportCancellation isCancelled, session_video::AudioImportMatch match,
    session_video::VideoImportProgressCallback onProgress, SessionRecordingSummary session) {
  const auto runtime = runtime_ ? runtime_() : nullptr;
  if (!runtime) {
    importLog().warning("Folder audio skipped: this host keeps no session audio.");
    throw SessionAudioException(SessionAudioFailure::unavailable);
  }
  const std::vector<session_video::StagedAudioFile> staged =
      co_await folderImport_->stageAudioMatch(std::move(match), isCancelled, onProgress);
  // Staging has finished and alignment has no file count to show, hence the zeros and the missing
  // total.
  if (onProgress) {
    onProgress({.stage = session_video::VideoImportStage::syncing,
                .fileIndex = 0,
                .fileCount = 0,
                .bytesTransferred = 0,
                .totalBytes = std::nullopt,
                .transport = session_video::VideoImportTransport::usb});
  }
  UnattendedAudioImport job{.compositions = compositions_,
                            .copy = !useInPlace,
                            .loadSegments =
                                [links = links_](SessionRecordingSummary summary) { return links->loadSegments(summary); },
                            .runtime = runtime,
                            .session = session,
                            .tierSearch = tierSearch_};
  // The loaders capture this local copy instead of `this`, so they hold the stream source
  // themselves. A null source yields null lists, not an error.
  auto data = playbackData_;
  job.loadGpsSamples = [data, session]() -> QCoro::Task<samples::GpsSampleListPtr> {
    if (!data) co_return samples::GpsSampleListPtr{};
    samples::GpsSampleListPtr rows = co_await data->loadGpsSamples(session);
    co_return rows;
  };
  job.loadObdSamples = [data, session]() -> QCoro::Task<samples::TelemetrySampleListPtr> {
    if (!data) co_return samples::TelemetrySampleListPtr{};
    auto rows = co_await data->loadObdSamples(session);
    // Missing rows skip the processing step; rows that exist are corrected before the controller
    // sees them.
    if (!rows) co_return samples::TelemetrySampleListPtr{};
    auto processing = session::processRecordedObdSamplesInSlices(std::move(rows), session, std::string("audio_import"));
    samples::TelemetrySampleListPtr processed = co_await std::move(processing);
    co_return processed;
  };
  // For one staged copy and one file used in place, both paths are imported but only the first
  // enters moveSources. A file without a known start gets no startedAt entry.
  for (const session_video::StagedAudioFile& file : staged) {
    // Only a staged copy may be moved; a file used in place is never renamed, whatever else the match staged.
    if (file.isStagedCopy) job.moveSources.insert(file.path);
    job.paths.push_back(file.path);
    if (file.recordingStartedAt) job.startedAt.emplace(file.path, *file.recordingStartedAt);
  }
  std::exception_ptr error;
  try {
    co_await importSessionAudioFilesUnattended(std::move(job));
  } catch (...) {
    error = std::current_exception();
  }
  // Only staged copies go; a source used in place is the user's own file.
  for (const session_video::StagedAudioFile& file : staged) {
    if (!file.isStagedCopy) continue;
    // The import may already have moved the copy away. With an error_code, neither a missing file
    // nor a failed delete throws, so the remaining copies are still handled and the import's own
    // error is not replaced.
    std::error_code ignored;
    std::filesystem::remove(file.path, ignored);
  }
  if (error) std::rethrow_exception(error);
}

}  // namespace quorvane::session_audio
