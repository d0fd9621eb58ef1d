/*
 * Runs the audio mix of one session: it imports recordings, takes in the sound of video chapters,
 * places tracks on the session timeline, balances their channels, draws waveforms and plays a
 * preview. The repository holds the tracks, so the code works on copies, reads a track again by
 * its id after a wait and writes changes back with update. Changes to the mix go through run,
 * which queues them on actionQueue_ and turns exceptions into failure_; player work has a queue of
 * its own, previewQueue_. Functions whose names end in Now are the bodies of such queued steps and
 * call helpers directly instead of queueing again. Long steps test the stop and disposal flags
 * after their waits, because either can change while a coroutine is suspended.
 */
#include "core/features/session_audio/presentation/session_audio_controller.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <filesystem>
#include <typeinfo>
#include <utility>

#include "core/features/video_sync/data/wav_file_info.h"
#include "core/features/video_sync/data/recording_chunk_clock.h"
#include "core/features/video_sync/data/clip_sound_match_detector.h"
#include "core/features/video_sync/data/video_auto_sync_resolver.h"
#include "core/features/video_sync/data/video_auto_sync_rules.h"
#include "core/features/session_audio/presentation/session_clip_sound.h"
#include "core/features/session_audio/data/session_audio_log.h"
#include "core/features/session_audio/data/session_audio_runtime.h"
#include "core/features/session_audio/domain/session_audio_coverage.h"
#include "core/features/session_audio/domain/session_audio_filters.h"
#include "core/features/session_audio/domain/session_audio_sync_extractor.h"
#include "core/features/session_video/data/mp4_atom.h"
#include "core/features/session_video/data/mp4_video_metadata_probe.h"
#include "core/features/session_video/data/session_video_file_identity_resolver.h"
#include "core/features/session_video/domain/audio_import_planning.h"
#include "core/features/session_video/domain/capture_window_rules.h"
#include "core/features/session_video/domain/session_video_clip_sync_status.h"
#include "core/features/session_video/domain/session_video_footage.h"
#include "core/features/session_video/domain/session_video_group_sync_provenance.h"
#include "core/platform/async/worker_pool.h"
#include "core/platform/numeric/integer_division.h"

namespace quorvane::session_audio {

namespace fs = std::filesystem;
using session_audio::SessionAudioException;
using session_audio::SessionAudioFailure;
using session_audio::SessionAudioKind;
using session_audio::SessionAudioTrack;
using session_video::SessionVideoSegment;

namespace {

const AppLogger& log() { return session_audio::sessionAudioLog(); }

// typeid on a reference to a polymorphic type gives the type actually thrown, not std::exception.
// The text of name() differs between toolchains, so it suits a log line but not a comparison.
std::string typeName(const std::exception& error) { return typeid(error).name(); }

// Closes a preview player nothing else holds any more: its listener goes at once, then it is paused (a pause
// that fails still closes it) and closed.
QCoro::Task<void> closePreviewPlayer(playback::SessionVideoPlayerAdapterPtr player,
                                     std::optional<playback::SessionVideoPlayerAdapter::ListenerId> listener) {
  // The coroutine frame owns the player, because it was passed by value. A caller may therefore
  // drop the returned task, as the destructor does, and the close still runs to its end.
  if (listener) player->removeListener(*listener);
  try {
    co_await player->pause();
  } catch (const std::exception& error) {
    log().debug("Track preview not paused before it was closed", {{"type", typeName(error)}});
  }
  // Unlike a failed pause, an error thrown here goes to whoever awaits the task.
  co_await player->dispose();
}

bool fileExists(const std::string& path) {
  // With an error code the lookup does not throw: a path that cannot be examined counts as
  // missing. The value of the code itself is not looked at.
  std::error_code error;
  return !path.empty() && fs::exists(path, error);
}

// The window of one sibling that a balance probe reads.
struct ProbeWindow {
  std::size_t sibling = 0;
  std::int64_t startUs = 0;
  std::int64_t lengthUs = 0;
};

// With 32 probes of at most 3 s each, a balance decodes at most 96 s of sound, however long the
// clip is.
constexpr int kBalanceProbes = 32;
constexpr std::int64_t kBalanceWindowUs = 3'000'000;
// The decoder is asked for this rate and the loudness meter is told the same rate, so both uses in
// measureBalance must change together.
constexpr std::int64_t kBalanceRate = 16'000;

}  // namespace

// The choice has two outcomes: whatever is not importing is named "preparing", so a further
// activity would need its own branch here.
const char* sessionAudioActivityName(SessionAudioActivity activity) {
  return activity == SessionAudioActivity::importing ? "importing" : "preparing";
}

// The envelope store is passed as a plain pointer into the runtime, so the runtime must outlive
// the controller. The session summary is copied into the lambda and later changes to the caller's
// object are not seen. The telemetry, GPS, segment and alignment callbacks are not set here; the
// controller tests each one before calling it.
SessionAudioControllerInputs runtimeSessionAudioInputs(session_audio::SessionAudioRuntime& runtime,
                                                       const SessionRecordingSummary& session,
                                                       playback::SessionVideoPlayerFactory previewPlayerFactory) {
  return {.envelopes = &runtime.envelopes(),
          .importDefaults = runtime.mediaImportDefaults(),
          .library = runtime.library(),
          .previewPlayerFactory = std::move(previewPlayerFactory),
          .repository = runtime.repository(session),
          .decoder = runtime.decoder(),
          .session = [session] { return session; },
          .tierSearch = resolverRecordingTierSearch()};
}

RecordingTierSearch resolverRecordingTierSearch() {
  // The lambda has no captures and takes both arguments by value, so everything the coroutine
  // needs lives in its own frame and survives each suspension.
  return [](RecordingTierSearchRequest request, RecordingTierReport report) -> QCoro::Task<video_sync::VideoAutoSyncBreakdown> {
    const video_sync::VideoAutoSyncResolver resolver(std::make_shared<video_sync::SlateSyncDetector>(request.extractor),
                                         std::make_shared<video_sync::GoProGpsSyncDetector>());
    // An absent budget must stay absent and not become 0. The cascade passes 0 to rule out a
    // whole-file scan and leaves the budget out when such a scan may run.
    auto toBudget = [](std::optional<std::int64_t> ms) -> std::optional<std::chrono::milliseconds> {
      if (!ms) return std::nullopt;
      return std::chrono::milliseconds(*ms);
    };
    video_sync::VideoAutoSyncRequest run{
        .anchorIsApproximate = true,
        .clipDurationMs = request.clipDurationMs,
        .clipPath = request.path,
        .anchor = request.anchor,
        .mode = request.mode,
        .onMethod =
            [report = std::move(report)](video_sync::VideoAutoSyncMethod method,
                                         const std::optional<video_sync::VideoAutoSyncMethodOutcome>& outcome) {
              // The callback may be empty, and calling an empty std::function throws, hence the
              // test.
              if (report) report(method, outcome);
            },
        .session = std::move(request.session),
        .skippedMethods = std::move(request.skipped),
        .rpmWholeClipScanBudget = toBudget(request.rpmWholeClipScanBudget),
        .unanchoredScanBudget = toBudget(request.unanchoredScanBudget)};
    // The loader is wrapped only when there is one, so the resolver is not handed a callable that
    // would call an empty function.
    if (request.loadObdSamples) {
      run.loadObdSamples = [load = std::move(request.loadObdSamples)]()
          -> QCoro::Task<std::vector<samples::SessionTelemetrySample>> {
        auto loading = load();
        const samples::TelemetrySampleListPtr list = co_await std::move(loading);
        // A null list from the loader is passed on as an empty list, so the resolver has no null
        // case to deal with.
        if (!list) co_return std::vector<samples::SessionTelemetrySample>{};
        co_return std::vector<samples::SessionTelemetrySample>(list->begin(), list->end());
      };
    }
    // The resolver is a local of this coroutine, so the search is awaited here: the resolver has
    // to stay alive until the search has finished.
    auto resolving = resolver.resolveDetailed(AsyncContext{}, std::move(run));
    co_return co_await std::move(resolving);
  };
}

media_import::MediaImportDefaults SessionAudioController::builtInImportDefaults() { return {}; }

SessionAudioController::SessionAudioController(SessionAudioControllerInputs inputs, QObject* parent)
    : SessionAudioPanelModel(parent),
      inputs_(std::move(inputs)),
      previewTick_(std::make_unique<ValueNotifier<std::int64_t>>(0)) {
  // The connection is kept in changes_ so that dispose() can cut it while the object still exists,
  // as it does between retire() and the final deletion.
  if (inputs_.repository) {
    changes_ = QObject::connect(inputs_.repository.get(), &session_audio::SessionAudioRepository::changed, this,
                                [this] { (void)onRepositoryChanged(); });
  }
}

SessionAudioController::~SessionAudioController() {
  // A retired controller has been disposed already. The guard covers one that is simply destroyed.
  if (!disposed_) dispose();
  // The stop dispose() queued never runs once the queue is gone with the controller: the player closes alone.
  if (previewPlayer_) (void)closePreviewPlayer(std::move(previewPlayer_), std::exchange(previewListener_, std::nullopt));
}

void SessionAudioController::retire(std::unique_ptr<SessionAudioController> controller) {
  if (!controller) return;
  controller->dispose();
  // The queue addresses are collected before std::move empties the pointer. Queued steps hold a
  // bare this, so the controller has to stay alive until both queues have run dry; having been
  // disposed first, the actions still waiting do nothing when their turn comes.
  std::vector<const SerialQueue*> queues{&controller->actionQueue_, &controller->previewQueue_};
  deleteWhenIdle(std::move(controller), std::move(queues));
}

// Once the controller is disposed no signal goes out, so steps that finish late may call this
// without a test of their own.
void SessionAudioController::notify() {
  if (!disposed_) emit changed();
}

media_import::MediaImportDefaults SessionAudioController::importDefaults() const {
  return inputs_.importDefaults ? inputs_.importDefaults() : builtInImportDefaults();
}

// The division drops part of a millisecond: 90,500,700 µs between start and stop gives 90,500 ms.
std::int64_t SessionAudioController::sessionLengthMs() const {
  const SessionRecordingSummary summary = session();
  return (summary.stoppedAtUtc().microsecondsSinceEpoch() - summary.startedAtUtc().microsecondsSinceEpoch()) / 1000;
}

// Each call gives a copy of the list. Loops that wait inside their body keep that copy in a named
// local, so updates made during the wait do not disturb the iteration.
std::vector<SessionAudioTrack> SessionAudioController::tracks() const { return inputs_.repository->tracks(); }

std::optional<SessionAudioTrack> SessionAudioController::storedTrack(const std::string& id) const {
  for (SessionAudioTrack& track : tracks()) {
    // Moving the track out is fine because tracks() returned a copy. An empty result tells the
    // caller that the track is gone, which can happen during any wait.
    if (track.id == id) return std::move(track);
  }
  return std::nullopt;
}

// Availability is brought up to date before the signal, so listeners that redraw on it read the
// new set of unavailable tracks.
QCoro::Task<void> SessionAudioController::onRepositoryChanged() {
  co_await refreshAvailability();
  // The sound is applied through the preview queue so that it cannot cut into a step that is just
  // opening or closing the player. The task is dropped, so the signal below does not wait for it.
  if (previewTrackId_ && !disposed_) (void)previewQueue_.run([this] { return applyPreviewSound(); });
  notify();
}

// ---------------------------------------------------------------- the action queue

QCoro::Task<bool> SessionAudioController::run(Action action, std::optional<SessionAudioActivity> activity) {
  // The action lives on the heap so that no coroutine frame holds it by value.
  return runShared(std::make_shared<Action>(std::move(action)), activity);
}

// Counts the action in before it is queued, so busy_ is already true while it waits its turn. The
// answer is true only when the action ran to its end with no exception escaping, no stop request
// and no disposal.
QCoro::Task<bool> SessionAudioController::runShared(std::shared_ptr<Action> action,
                                                    std::optional<SessionAudioActivity> activity) {
  if (disposed_) co_return false;
  ++pendingActions_;
  busy_ = true;
  // The activity shows at once if no other one is on display. Otherwise it appears when runWrapped
  // starts this action.
  if (activity && !activity_) activity_ = activity;
  notify();
  // The queued step returns nothing, so its result comes back through this shared flag, which
  // stays false if the action is skipped or throws.
  auto succeeded = std::make_shared<bool>(false);
  auto pending16 = actionQueue_.run([this, action, activity, succeeded] { return runWrapped(action, activity, succeeded); });
  co_await std::move(pending16);
  co_return *succeeded;
}

QCoro::Task<void> SessionAudioController::runWrapped(std::shared_ptr<Action> action,
                                                     std::optional<SessionAudioActivity> activity,
                                                     std::shared_ptr<bool> succeeded) {
  // A disposed controller skips the action but still goes through the bookkeeping below, so the
  // count raised in runShared is taken back.
  if (!disposed_) {
    // A stop request belongs to the work that was running when it was made, so each action starts
    // with the flag cleared. The flag set by dispose() survives, because a disposed controller
    // does not get here.
    stopRequested_ = false;
    failure_.reset();
    progress_ = 0;
    activity_ = activity;
    notify();
    try {
      // A coroutine lambda reads its captures from the lambda object, not from its own frame. The
      // shared pointer keeps that object alive across each suspension of the action.
      co_await (*action)();
      *succeeded = !disposed_ && !stopRequested_;
    } catch (const SessionAudioException& error) {
      // This handler comes first so that the specific reason is kept. Any other standard exception
      // is shown as unavailable by the next one.
      failure_ = error.failure();
      log().warning("Audio action stopped", {{"reason", std::string(sessionAudioFailureName(error.failure()))}});
    } catch (const std::exception& error) {
      failure_ = SessionAudioFailure::unavailable;
      log().warning("Audio action stopped", {{"reason", "unavailable"}});
    }
  }
  --pendingActions_;
  // With two actions queued, the first to finish leaves a count of 1 and busy_ stays true; only
  // the last one ends the busy state.
  if (pendingActions_ == 0) {
    busy_ = false;
    activity_.reset();
  }
  aligningTrackId_.reset();
  notify();
}

void SessionAudioController::fail(const std::exception& error) {
  if (disposed_) return;
  // The pointer form of dynamic_cast gives null for any other exception type, which then falls
  // back to unavailable.
  const auto* audio = dynamic_cast<const SessionAudioException*>(&error);
  failure_ = audio ? audio->failure() : SessionAudioFailure::unavailable;
  log().warning("Audio action stopped", {{"reason", std::string(sessionAudioFailureName(*failure_))}});
  notify();
}

void SessionAudioController::reportProgress(double value, bool force) {
  if (disposed_) return;
  value = std::clamp(value, 0.0, 1.0);
  // The step is measured from the last value stored, so small steps add up. From 0.50, the values
  // 0.504 and 0.508 are dropped and 0.512 gets through. With force set, the value is stored
  // however small the step is.
  if (!force && std::abs(value - progress_) < 0.01) return;
  progress_ = value;
  notify();
}

QCoro::Task<bool> SessionAudioController::initialize() {
  return run([this]() -> QCoro::Task<void> {
    // The order matters: availability and suggestions both read the track list, which load() has
    // to fill first.
    co_await inputs_.repository->load();
    co_await refreshAvailability();
    co_await refreshSuggestions();
  });
}

QCoro::Task<void> SessionAudioController::refreshAvailability() {
  // The set is built in a local and moved into place at the end, so a reader that runs during one
  // of the waits sees the previous complete set and not a half-filled one.
  std::set<std::string> unavailable;
  const std::vector<SessionAudioTrack> listed2 = tracks();
  for (const SessionAudioTrack& track : listed2) {
    const std::optional<std::string> path = co_await inputs_.repository->availablePathFor(track.id);
    if (!path || !fileExists(*path)) unavailable.insert(track.id);
  }
  unavailableTrackIds_ = std::move(unavailable);
}

// Keeps the recording library in step with a track that is already saved. It applies to recordings
// with a known path, not to the sound of video clips, and a library error is logged rather than
// thrown so that it cannot fail the action that saved the track.
QCoro::Task<void> SessionAudioController::noteLibrary(std::string trackId) {
  const auto track = storedTrack(trackId);
  const auto path = inputs_.repository->pathFor(trackId);
  if (!track || !path || track->kind != SessionAudioKind::recording || !inputs_.library) co_return;
  try {
    co_await inputs_.library->noteTrack(inputs_.repository->owns(trackId), *path, session(), *track);
  } catch (const std::exception& error) {
    log().debug("Recording library not updated", {{"type", typeName(error)}});
  }
}

QCoro::Task<bool> SessionAudioController::update(SessionAudioTrack track) {
  return run([this, track = std::move(track)] { return updateNow(track); });
}

QCoro::Task<void> SessionAudioController::updateNow(SessionAudioTrack track) {
  // The old version has to be read before the write, since it is what shows whether the placement
  // changed. A new label or level leaves the rest of the chain alone; a new offset or sync source
  // moves it.
  const auto before = storedTrack(track.id);
  co_await inputs_.repository->update(track);
  co_await noteLibrary(track.id);
  if (before && (before->mapping.offsetUs != track.mapping.offsetUs || before->syncSource != track.syncSource)) {
    co_await alignChainWith(track.id);
  }
}

QCoro::Task<bool> SessionAudioController::setEnabled(SessionAudioTrack track, bool enabled) {
  track.enabled = enabled;
  return update(std::move(track));
}

QCoro::Task<bool> SessionAudioController::remove(std::string trackId) {
  return run([this, trackId = std::move(trackId)] { return removeNow(trackId); });
}

QCoro::Task<void> SessionAudioController::removeNow(std::string trackId) {
  // The preview is stopped first, and waited for, so that the player has let go of the file before
  // its local copy is deleted.
  if (previewTrackId_ == trackId) {
    auto pending15 = previewQueue_.run([this] { return stopPreviewNow(); });
    co_await std::move(pending15);
  }
  if (inputs_.repository->owns(trackId)) {
    try {
      co_await inputs_.repository->removeLocalCopy(trackId);
    } catch (const SessionAudioException&) {
      // A refused deletion leaves the file in place and the track is still removed from the
      // session. An exception of another type ends the action here, with the track still listed.
      log().debug("Local audio copy still in use; bytes kept");
    }
  }
  // The library entry is found by fingerprint and stream, so the track is copied before the
  // repository forgets it.
  const auto removed = storedTrack(trackId);
  co_await inputs_.repository->remove(trackId);
  waveforms_.erase(trackId);
  if (removed && removed->kind == SessionAudioKind::recording && inputs_.library) {
    try {
      co_await inputs_.library->noteRemoved(envelopeKey(*removed));
    } catch (const std::exception& error) {
      log().debug("Recording library not updated", {{"type", typeName(error)}});
    }
  }
  co_await refreshAvailability();
}

QCoro::Task<bool> SessionAudioController::relink(std::string trackId, std::string path) {
  return run([this, trackId = std::move(trackId), path = std::move(path)] { return relinkNow(trackId, path); });
}

QCoro::Task<void> SessionAudioController::relinkNow(std::string trackId, std::string path) {
  co_await inputs_.repository->relink(trackId, path);
  // The library is told after the relink, because noteLibrary looks up the path the repository
  // holds at that moment.
  co_await noteLibrary(trackId);
  co_await refreshAvailability();
}

void SessionAudioController::dispose() {
  if (disposed_) return;
  // Set before anything else, so that from here on notify() is silent and actions still waiting in
  // the queue are skipped. A second call returns above, which lets retire() and the destructor
  // both call this function.
  disposed_ = true;
  stopRequested_ = true;
  if (previewSeeks_) previewSeeks_->close();
  (void)previewQueue_.run([this] { return stopPreviewNow(); });
  previewTick_->dispose();
  QObject::disconnect(changes_);
}

// The key names the sound and not the track: two streams of one file with fingerprint abc give
// abc-0 and abc-1, and importing the file again gives the same keys. Envelopes, library removals
// and the suggestion filter share this form, so a change here affects all three.
std::string SessionAudioController::envelopeKey(const SessionAudioTrack& track) {
  return track.fingerprint + "-" + std::to_string(track.streamIndex);
}

// ---------------------------------------------------------------- rules

bool SessionAudioController::isLongRecording(const SessionAudioTrack& track) const {
  // The length is compared in microseconds: a session of 600,000 ms needs a recording longer than
  // 600,000,000 µs plus the margin. The sound of a video clip is not treated as long, whatever its
  // length.
  return track.kind == SessionAudioKind::recording &&
         track.durationUs > sessionLengthMs() * 1000 + kLongRecordingMarginUs;
}

bool SessionAudioController::mayPlaceByEstimate(const SessionAudioTrack& track) {
  // An estimate may fill an empty placement or replace another estimate. A track with any other
  // source, such as one matched by sound, is not moved by a mere clock or loudness result.
  return !track.syncSource || *track.syncSource == "recordingClock" || *track.syncSource == "loudness";
}

std::optional<std::int64_t> SessionAudioController::clockOffsetMs(const SessionAudioTrack& track) const {
  if (!track.recordingStartedAtMs) return std::nullopt;
  const SessionRecordingSummary summary = session();
  const std::int64_t s = summary.startedAtUtc().millisecondsSinceEpoch();
  const std::int64_t e = summary.stoppedAtUtc().millisecondsSinceEpoch();
  const std::int64_t r = *track.recordingStartedAtMs;
  const std::int64_t l = track.durationUs / 1000;
  // The recording counts when its span overlaps the session; spans that only touch at an edge do
  // not. If it started at 10:00 and the session at 10:05, the offset is +300,000 ms, so session
  // time 0 is heard five minutes into the track. A recording started after the session gives a
  // negative offset.
  if (r < e && s < r + l) return s - r;
  return std::nullopt;
}

// ---------------------------------------------------------------- chains

QCoro::Task<void> SessionAudioController::alignChainWith(std::string trackId) {
  const auto track = storedTrack(trackId);
  if (!track || !track->chainId) co_return;
  int moved = 0;
  const std::vector<SessionAudioTrack> listed3 = tracks();
  for (const SessionAudioTrack& other : listed3) {
    if (other.id == track->id || other.chainId != track->chainId) continue;
    // Offset plus chain position is the same sum for each chunk of a chain. With the given track
    // at offset 0 and position 0, a chunk whose position is 600 s gets the offset −600 s, so it is
    // heard from 600 s of session time.
    const std::int64_t offset =
        track->mapping.offsetUs + track->chainPositionUs.value_or(0) - other.chainPositionUs.value_or(0);
    // A chunk moved along with a track that has no sync source keeps the source it had.
    const std::optional<std::string> source = track->syncSource ? track->syncSource : other.syncSource;
    if (offset == other.mapping.offsetUs && other.syncSource == track->syncSource) continue;
    SessionAudioTrack changed = other;
    changed.mapping.offsetUs = offset;
    changed.syncSource = source;
    // This writes to the repository directly. Going through updateNow would start a chain
    // alignment for the moved chunk as well.
    co_await inputs_.repository->update(changed);
    co_await noteLibrary(changed.id);
    ++moved;
  }
  if (moved > 0) {
    log().debug("Linked recording chunks moved with their chunk",
                {{"moved", moved}, {"source", track->syncSource.value_or("")}});
  }
}

// ---------------------------------------------------------------- import

QCoro::Task<std::vector<std::string>> SessionAudioController::importAudioFiles(
    std::vector<std::string> paths, std::optional<std::string> backgroundGroupId, bool copy,
    std::vector<SessionVideoSegment> segments, std::set<std::string> moveSources,
    std::map<std::string, DateTime> startedAt) {
  // While the mix is not explicit yet, the clips' own sound goes in before the recordings, and
  // addVideoSourcesNow switches on the sound of the background clip.
  if (!inputs_.repository->explicitMix()) {
    co_await addVideoSources(std::move(segments), std::move(backgroundGroupId));
    // The paths have not been moved from at this point, so the whole list can be handed back as
    // not imported.
    if (failure_ || stopped()) co_return paths;
  }
  std::vector<std::string> refused = co_await importFiles(std::move(paths), copy, std::move(moveSources), std::move(startedAt));
  co_return refused;
}

QCoro::Task<std::vector<std::string>> SessionAudioController::importFiles(std::vector<std::string> paths, bool copy,
                                                                          std::set<std::string> moveSources,
                                                                          std::map<std::string, DateTime> startedAt) {
  // Read once, so that all files of this import get the same default even if the setting changes
  // while they are being read.
  const bool rumbleCut = importDefaults().recordingRumbleCut;
  importRefusal_.reset();
  // The queued action fills these lists through shared pointers. run() itself only says whether it
  // succeeded, and what was imported before an error still has to reach the code below.
  auto notImported = std::make_shared<std::vector<std::string>>();
  auto importedIds = std::make_shared<std::vector<std::string>>();
  auto estimates = std::make_shared<std::map<std::string, std::int64_t>>();
  auto pending29 = run(
      [=, this] { return importNow(paths, copy, moveSources, startedAt, rumbleCut, notImported, importedIds, estimates); },
      SessionAudioActivity::importing);
  const bool ran = co_await std::move(pending29);
  // Paths the action never reached (it did not start) did not get through either.
  std::vector<std::string> result;
  // If the action did not succeed and left no trace, neither a path, an id nor a failure, it is
  // taken as never started and all paths are returned as not imported.
  const bool started = ran || !notImported->empty() || !importedIds->empty() || failure_.has_value();
  for (const std::string& path : paths) {
    if (!started || std::find(notImported->begin(), notImported->end(), path) != notImported->end()) {
      result.push_back(path);
    }
  }
  // Alignment starts after the import action has ended, because each track is aligned by an action
  // of its own in the same queue.
  co_await alignImported(*importedIds, *estimates);
  co_return result;
}

QCoro::Task<void> SessionAudioController::importNow(std::vector<std::string> paths, bool copy,
                                                    std::set<std::string> moveSources,
                                                    std::map<std::string, DateTime> startedAt, bool rumbleCut,
                                                    std::shared_ptr<std::vector<std::string>> notImported,
                                                    std::shared_ptr<std::vector<std::string>> importedIds,
                                                    std::shared_ptr<std::map<std::string, std::int64_t>> estimates) {
  // The ids known before the import tell new tracks from ones that importFile hands back although
  // they were already listed. Those keep their own rumble cut and are not linked anew.
  std::set<std::string> existing;
  for (const SessionAudioTrack& track : tracks()) existing.insert(track.id);
  std::vector<std::pair<std::string, std::vector<std::string>>> idsByPath;
  const std::size_t n = paths.size();
  for (std::size_t i = 0; i < n; ++i) {
    const std::string& path = paths[i];
    if (stopped()) {
      // The file whose turn it was has not been tried yet, so the refused range starts with it.
      notImported->insert(notImported->end(), paths.begin() + std::ptrdiff_t(i), paths.end());
      break;
    }
    try {
      session_audio::SessionAudioImportOptions options;
      options.moveSource = moveSources.contains(path);
      // The progress inside one file is mapped onto the whole batch: half of the second of four
      // files gives (1 + 0.5) / 4 = 0.375.
      options.onProgress = [this, i, n](double fraction) { reportProgress((double(i) + fraction) / double(n)); };
      auto pending28 = inputs_.repository->importFile(
          path, copy, [this] { return stopped(); }, fs::path(path).filename().string(), options);
      const std::vector<SessionAudioTrack> made = co_await std::move(pending28);
      std::vector<std::string> ids;
      for (const SessionAudioTrack& track : made) {
        ids.push_back(track.id);
        importedIds->push_back(track.id);
      }
      idsByPath.emplace_back(path, ids);
      if (rumbleCut) {
        for (SessionAudioTrack track : made) {
          if (existing.contains(track.id)) continue;
          track.leftRumbleCut = true;
          track.rightRumbleCut = true;
          co_await inputs_.repository->update(track);
        }
      }
    } catch (const SessionAudioException& error) {
      // A file refused for a known reason does not end the batch. Both fields are set because
      // failure_ is cleared as soon as the next queued action starts, such as the alignment after
      // the import, while importRefusal_ lasts until the next import.
      failure_ = error.failure();
      importRefusal_ = error.failure();
      notImported->push_back(path);
    } catch (const std::exception&) {
      // The paths not reached yet did not get through either.
      notImported->insert(notImported->end(), paths.begin() + std::ptrdiff_t(i), paths.end());
      // Passed on so that runWrapped records the failure. Linking and library notes below are then
      // skipped, also for the files imported before this one.
      throw;
    }
    if (!disposed_) {
      // Written without the threshold in reportProgress, so the end of each file shows even in a
      // batch of hundreds.
      progress_ = std::clamp(double(i + 1) / double(n), 0.0, 1.0);
      notify();
    }
  }
  if (rumbleCut && !importedIds->empty()) {
    log().debug("Media import default applied to imported recordings",
                {{"tracks", std::int64_t(importedIds->size())}, {"rumbleCut", true}});
  }
  *estimates = co_await linkRecordingChunks(idsByPath, startedAt, existing);
  // The library is told after the linking step, because that step may still have stored a start
  // time, a chain and an offset on the track.
  for (const std::string& id : *importedIds) co_await noteLibrary(id);
  co_await refreshAvailability();
}

// Finds when a recording began, from the strongest evidence to the weakest: the timing inside the
// file, the creation time of an MP4 container, then the file's modification time. The flag in the
// result is true for the first two and false for the last, which is no more than a guess.
SessionAudioController::FileStart SessionAudioController::fileStart(const std::string& givenPath,
                                                                    const SessionAudioTrack& track) const {
  std::string path = givenPath;
  std::error_code error;
  // The import may have moved the file away from the path the user gave. The path bound to the
  // track is then read instead.
  if (!fs::exists(path, error)) {
    if (const auto bound = inputs_.repository->pathFor(track.id)) path = *bound;
  }
  const video_sync::RecordingFileTiming timing = video_sync::readRecordingFileTiming(path);
  if (timing.startedAt) return {timing.startedAt, true};
  // A recording in an MP4 or QuickTime container (a phone's or camera's sound alone, an M4A) carries its
  // recorder's clock in the movie header, as footage does.
  if (session_video::isMpeg4FamilyFileAt(path)) {
    if (const auto created = session_video::Mp4VideoMetadataProbe().probe(path).creationTime) return {created, true};
  }
  const auto modified = fs::last_write_time(path, error);
  if (error) return {std::nullopt, false};
  const auto system = std::chrono::file_clock::to_sys(modified);
  const std::int64_t micros =
      std::chrono::duration_cast<std::chrono::microseconds>(system.time_since_epoch()).count();
  // A file is last written when recording ends, so its length is taken off. Modified at 10:30 with
  // 20 minutes of sound means a start at 10:10. The whole source stream counts here, since
  // durationUs can be shorter.
  const std::int64_t length = track.sourceDurationUs.value_or(track.durationUs);
  return {DateTime::fromEpochMicroseconds(micros - length, true), false};
}

// Works out when each new recording started, stores the starts that come from the file itself, and
// joins consecutive chunks into chains with shared placement. It returns, per new track, the
// offset in milliseconds that its start suggests, for starts that overlap the session.
QCoro::Task<std::map<std::string, std::int64_t>> SessionAudioController::linkRecordingChunks(
    std::vector<std::pair<std::string, std::vector<std::string>>> idsByPath, std::map<std::string, DateTime> startedAt,
    std::set<std::string> existingIds) {
  std::map<std::string, std::int64_t> estimates;
  if (idsByPath.empty()) co_return estimates;
  const SessionRecordingSummary summary = session();
  const std::int64_t sessionStartUs = summary.startedAtUtc().microsecondsSinceEpoch();
  const std::int64_t sessionStopUs = summary.stoppedAtUtc().microsecondsSinceEpoch();

  // One recording, new or already in the session, with its start if that is known. timecoded marks
  // a start that rests on more than the modification time or the time the caller passed in.
  struct Candidate {
    std::optional<std::int64_t> startUs;
    bool timecoded = false;
    SessionAudioTrack track;
    bool isNew = false;
  };
  std::vector<Candidate> candidates;
  std::set<std::string> newIds;
  for (const auto& [path, ids] : idsByPath) {
    std::optional<SessionAudioTrack> first;
    for (const std::string& id : ids) {
      // The first stored track of a file stands for the whole file. Other tracks made from the
      // same file are taken up as existing recordings further down.
      if ((first = storedTrack(id))) break;
    }
    if (!first || first->kind != SessionAudioKind::recording || existingIds.contains(first->id)) continue;
    newIds.insert(first->id);
    const FileStart start = fileStart(path, *first);
    std::optional<DateTime> chosen = start.start;
    // A start given by the caller replaces the modification-time guess, but not a time the
    // recorder itself wrote into the file.
    if (!start.timecoded) {
      if (const auto given = startedAt.find(path); given != startedAt.end()) chosen = given->second;
    }
    Candidate candidate{.timecoded = start.timecoded, .track = *first, .isNew = true};
    if (chosen) candidate.startUs = chosen->microsecondsSinceEpoch();
    candidates.push_back(std::move(candidate));
  }
  const std::vector<SessionAudioTrack> listed4 = tracks();
  for (const SessionAudioTrack& track : listed4) {
    if (track.kind != SessionAudioKind::recording || newIds.contains(track.id)) continue;
    Candidate candidate{.track = track};
    if (track.recordingStartedAtMs) {
      candidate.startUs = *track.recordingStartedAtMs * 1000;
    } else if (track.syncSource) {
      // This is the offset rule turned round: start = session start − offset. A track at +300 s
      // began 300 s before the session. The sum is done in whole milliseconds, the precision of
      // the stored clock.
      candidate.startUs = (floorDiv(sessionStartUs, 1000) - track.mapping.offsetUs / 1000) * 1000;
    }
    // For a track already in the session, a stored clock or a placement counts as a known start. A
    // track with neither stays in the list without one.
    candidate.timecoded = candidate.startUs.has_value();
    candidates.push_back(std::move(candidate));
  }

  for (const Candidate& candidate : candidates) {
    if (!candidate.isNew || !candidate.startUs) continue;
    const std::int64_t end = *candidate.startUs + candidate.track.durationUs;
    // A start outside the session gives no estimate, so a wrong clock cannot push a track to a
    // place where nothing of it would be heard.
    if (*candidate.startUs < sessionStopUs && end > sessionStartUs) {
      estimates[candidate.track.id] = (sessionStartUs - *candidate.startUs) / 1000;
    }
  }
  for (Candidate& candidate : candidates) {
    // Only a start read from the file is stored on the track. A guess stays in the returned
    // estimates and is not kept as if the recorder had written it.
    if (!candidate.isNew || !candidate.timecoded || !candidate.startUs || candidate.track.recordingStartedAtMs) continue;
    candidate.track.recordingStartedAtMs = floorDiv(*candidate.startUs, 1000);
    co_await inputs_.repository->update(candidate.track);
  }

  // This list has one entry per candidate in the same order, so the indexes in each chain can be
  // used on candidates directly. Leaving an entry out would shift them.
  std::vector<session_video::AudioChunkDescription> chunks;
  for (const Candidate& candidate : candidates) {
    session_video::AudioChunkDescription chunk;
    chunk.durationMs = candidate.track.sourceDurationUs.value_or(candidate.track.durationUs) / 1000;
    if (candidate.startUs) chunk.startedAt = DateTime::fromEpochMicroseconds(*candidate.startUs, true);
    chunk.timecoded = candidate.timecoded;
    chunks.push_back(std::move(chunk));
  }
  int linked = 0;
  for (const std::vector<std::size_t>& chain : session_video::chainRecordingChunks(chunks)) {
    if (chain.size() < 2) continue;
    // Chains made up only of earlier recordings are left as they are; this import changes a chain
    // only if it adds to it.
    if (std::none_of(chain.begin(), chain.end(), [&](std::size_t k) { return candidates[k].isNew; })) continue;
    std::optional<std::string> chainId;
    for (std::size_t k : chain) {
      // An existing chain id is reused, so new chunks join the chain the session already knows. A
      // fresh chain takes the id of its first track.
      if (candidates[k].track.chainId) {
        chainId = candidates[k].track.chainId;
        break;
      }
    }
    if (!chainId) chainId = candidates[chain.front()].track.id;
    std::vector<std::int64_t> positions;
    std::int64_t sum = 0;
    for (std::size_t k : chain) {
      // Each chunk starts where the one before it ends: lengths of 600, 600 and 300 s give
      // positions 0, 600 and 1,200 s. Whole source lengths are used, since a shortened track would
      // pull the later chunks forward.
      positions.push_back(sum);
      sum += candidates[k].track.sourceDurationUs.value_or(candidates[k].track.durationUs);
    }
    std::int64_t base = 0;
    for (std::size_t m = 0; m < chain.size(); ++m) {
      const SessionAudioTrack& track = candidates[chain[m]].track;
      if (track.chainId == chainId && track.chainPositionUs) {
        // The shift keeps stored positions where they were. If a 600 s chunk is added in front of
        // a chain stored at 0 and 600, the sums are 0, 600 and 1,200 and the base is −600, so the
        // new chunk gets −600 and the old ones keep 0 and 600.
        base = *track.chainPositionUs - positions[m];
        break;
      }
    }
    for (std::size_t m = 0; m < chain.size(); ++m) {
      SessionAudioTrack& track = candidates[chain[m]].track;
      track.chainId = chainId;
      track.chainPositionUs = base + positions[m];
    }
    // An earlier chunk that is already placed decides where the new ones go. Without one, each new
    // chunk falls back on its own estimate.
    std::optional<SessionAudioTrack> anchor;
    for (std::size_t k : chain) {
      if (!candidates[k].isNew && candidates[k].track.syncSource) {
        anchor = candidates[k].track;
        break;
      }
    }
    for (std::size_t k : chain) {
      SessionAudioTrack& track = candidates[k].track;
      if (candidates[k].isNew) {
        if (anchor) {
          // The same sum of offset and chain position as in alignChainWith places the new chunk
          // right beside the anchor.
          track.mapping.offsetUs =
              anchor->mapping.offsetUs + anchor->chainPositionUs.value_or(0) - track.chainPositionUs.value_or(0);
          track.syncSource = anchor->syncSource;
        } else if (const auto estimate = estimates.find(track.id); estimate != estimates.end()) {
          // The sync source stays empty on purpose here: alignImported passes over tracks that
          // have one, so setting it would stop the real alignment of this estimate.
          track.mapping.offsetUs = estimate->second * 1000;
        }
      }
      co_await inputs_.repository->update(track);
    }
    ++linked;
  }
  if (linked > 0) {
    log().info("Recording chunks linked", {{"chains", linked}, {"imported", std::int64_t(newIds.size())}});
  }
  co_return estimates;
}

// ---------------------------------------------------------------- placement

QCoro::Task<void> SessionAudioController::alignImported(std::vector<std::string> trackIds,
                                                        std::map<std::string, std::int64_t> estimates) {
  const std::int64_t s = sessionLengthMs();
  // How much of the session a recording covers, in ms. With a session of 600,000, an offset of
  // −120,000 and a length of 300,000, the sound runs from 120,000 to 420,000 and covers 300,000. A
  // track without an estimate gets −1 and so comes after those that have one.
  auto coverage = [&](const std::string& id) -> std::int64_t {
    const auto track = storedTrack(id);
    const auto estimate = estimates.find(id);
    if (!track || estimate == estimates.end()) return -1;
    const std::int64_t a = estimate->second;
    const std::int64_t d = track->durationUs / 1000;
    return std::max<std::int64_t>(0, std::min(s, d - a) - std::max<std::int64_t>(-a, 0));
  };
  std::vector<std::pair<std::int64_t, std::string>> order;
  for (const std::string& id : trackIds) order.emplace_back(coverage(id), id);
  // The recording that covers most goes first, because once placed it can serve as the sound
  // reference for the others. The stable sort keeps the import order among equals.
  std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  for (std::size_t i = 0; i < order.size(); ++i) {
    if (stopped()) co_return;
    const std::string& id = order[i].second;
    const auto track = storedTrack(id);
    // The track is read again on its turn: the alignment of an earlier chunk may have placed it
    // already through the chain.
    if (!track || track->kind != SessionAudioKind::recording || track->syncSource ||
        unavailableTrackIds_.contains(id)) {
      continue;
    }
    std::optional<std::int64_t> estimate;
    if (const auto found = estimates.find(id); found != estimates.end()) estimate = found->second;
    // The result of the action is not used. Whether a placement came out of it is seen from the
    // stored track below.
    co_await queueAutoSync(id, estimate, {});
    const auto placed = storedTrack(id);
    if (!placed || placed->kind != SessionAudioKind::recording || !placed->syncSource ||
        !session_video::SessionVideoSyncSources::isSoundMatchReference(*placed->syncSource)) {
      continue;
    }
    // Tracks still waiting in this loop meet the new reference on their own turn, so only the
    // other recordings are matched again.
    std::set<std::string> later;
    for (std::size_t j = i + 1; j < order.size(); ++j) later.insert(order[j].second);
    std::vector<std::string> again;
    const std::vector<SessionAudioTrack> listed5 = tracks();
    for (const SessionAudioTrack& other : listed5) {
      if (other.id == id || other.kind != SessionAudioKind::recording || later.contains(other.id) ||
          unavailableTrackIds_.contains(other.id) || !mayPlaceByEstimate(other)) {
        continue;
      }
      again.push_back(other.id);
    }
    if (!again.empty()) co_await matchSoundAgain(std::move(again));
  }
}

QCoro::Task<bool> SessionAudioController::queueAutoSync(std::string trackId, std::optional<std::int64_t> estimateMs,
                                                        std::set<video_sync::VideoAutoSyncMethod> excluded) {
  return run([this, trackId = std::move(trackId), estimateMs, excluded = std::move(excluded)] {
    return autoSyncNow(trackId, estimateMs, excluded);
  });
}

QCoro::Task<void> SessionAudioController::autoSyncNow(std::string trackId, std::optional<std::int64_t> estimateMs,
                                                      std::set<video_sync::VideoAutoSyncMethod> excluded) {
  aligningTrackId_ = trackId;
  notify();
  const auto track = storedTrack(trackId);
  if (!track) throw SessionAudioException(SessionAudioFailure::missingFile);
  const std::optional<std::string> path = co_await inputs_.repository->availablePathFor(trackId);
  if (!path) throw SessionAudioException(SessionAudioFailure::missingFile);
  const video_sync::VideoAutoSyncBreakdown breakdown =
      co_await alignmentCascade(*track, *path, video_sync::VideoAutoSyncMode::automatic, excluded, {}, estimateMs);
  // A result that arrives after a stop is thrown away and the track stays where it was.
  if (stopped()) co_return;
  const auto stored = storedTrack(trackId);
  if (!breakdown.applied || !stored) {
    log().debug("No alignment found for an imported recording; left for the ribbon");
    co_return;
  }
  // The update starts from the track as stored now and not from the copy read before the search.
  // The cascade may have saved a recording clock in the meantime, which the older copy would
  // overwrite.
  SessionAudioTrack placed = *stored;
  placed.mapping.offsetUs = breakdown.applied->offsetMs * 1000;
  placed.syncSource = breakdown.applied->source;
  // The automatic result is stored beside the current placement, so it is still known after a
  // later change to the offset.
  placed.autoOffsetUs = placed.mapping.offsetUs;
  placed.autoSyncSource = breakdown.applied->source;
  co_await inputs_.repository->update(placed);
  co_await noteLibrary(trackId);
  co_await alignChainWith(trackId);
  log().info("Audio track aligned",
             {{"source", breakdown.applied->source}, {"asked", false}, {"long", isLongRecording(placed)}});
}

QCoro::Task<void> SessionAudioController::matchSoundAgain(std::vector<std::string> trackIds) {
  log().debug("Matching recordings against a clip placed after them", {{"tracks", std::int64_t(trackIds.size())}});
  // With the other methods skipped, neither a clock nor a loudness estimate can come out of the
  // cascade, so a track for which no match is found keeps its placement.
  std::set<video_sync::VideoAutoSyncMethod> allButMatch;
  for (video_sync::VideoAutoSyncMethod method : video_sync::kVideoAutoSyncMethods) {
    if (method != video_sync::VideoAutoSyncMethod::soundMatch) allButMatch.insert(method);
  }
  for (const std::string& id : trackIds) {
    if (stopped()) co_return;
    const auto track = storedTrack(id);
    // Checked anew for each track, because the waits before it leave time for it to be removed or
    // placed by better evidence.
    if (!track || !mayPlaceByEstimate(*track)) continue;
    co_await queueAutoSync(id, std::nullopt, allButMatch);
  }
}

// ---------------------------------------------------------------- suggestions

QCoro::Task<void> SessionAudioController::refreshSuggestions() {
  if (disposed_ || !inputs_.library) co_return;
  try {
    std::set<std::string> present;
    for (const SessionAudioTrack& track : tracks()) present.insert(envelopeKey(track));
    // The filter holds its own reference to the repository instead of this, so it does not depend
    // on the controller while the library is working.
    auto repository = inputs_.repository;
    auto pending27 = inputs_.library->suggestionsFor(
        session(), [repository, present](const std::string& key) {
          // A true answer marks keys that are already in the mix or that were removed from this
          // session, so that the library does not offer them again.
          return present.contains(key) || repository->wasRemoved(key);
        });
    auto answer = co_await std::move(pending27);
    if (disposed_) co_return;
    suggestions_ = std::move(answer);
    notify();
  } catch (const std::exception& error) {
    log().debug("Recording suggestions unavailable", {{"type", typeName(error)}});
  }
}

void SessionAudioController::dismissSuggestion(session_audio::RecordingSuggestion suggestion) {
  // The suggestion leaves the list at once; saving the dismissal runs on its own and a failure
  // there is only logged.
  std::erase_if(suggestions_, [&](const auto& each) { return each.entry.key() == suggestion.entry.key(); });
  notify();
  if (!inputs_.library) return;
  // The lambda object is a temporary that is gone when this statement ends, while its coroutine
  // may still be waiting. It therefore captures nothing and receives all it needs as arguments,
  // which live in the coroutine frame.
  [](std::shared_ptr<session_audio::SessionAudioRecordingLibrary> library, session_audio::RecordingLibraryEntry entry,
     SessionRecordingSummary summary) -> QCoro::Task<void> {
    try {
      co_await library->dismiss(std::move(entry), std::move(summary));
    } catch (const std::exception& error) {
      log().debug("Recording suggestion not dismissed", {{"type", typeName(error)}});
    }
  }(inputs_.library, suggestion.entry, session());
}

QCoro::Task<void> SessionAudioController::addSuggestedRecording(session_audio::RecordingSuggestion suggestion,
                                                                std::optional<std::string> backgroundGroupId,
                                                                std::vector<SessionVideoSegment> segments) {
  if (!inputs_.repository->explicitMix()) {
    co_await addVideoSources(std::move(segments), std::move(backgroundGroupId));
    if (failure_ || stopped()) co_return;
  }
  const bool rumbleCut = importDefaults().recordingRumbleCut;
  auto added = std::make_shared<std::vector<std::string>>();
  auto pending14 = run([this, suggestion, rumbleCut, added] { return addSuggestedNow(suggestion, rumbleCut, added); },
               SessionAudioActivity::importing);
  co_await std::move(pending14);
  // The shared list also holds tracks added before an error, so these still get their alignment.
  // The offset from the suggestion serves as the estimate.
  for (const std::string& id : *added) {
    if (stopped()) co_return;
    const auto track = storedTrack(id);
    if (track && !track->syncSource) co_await queueAutoSync(id, suggestion.sessionOffsetMs, {});
  }
}

QCoro::Task<void> SessionAudioController::addSuggestedNow(session_audio::RecordingSuggestion suggestion,
                                                          bool rumbleCut,
                                                          std::shared_ptr<std::vector<std::string>> added) {
  std::set<std::string> existing;
  for (const SessionAudioTrack& track : tracks()) existing.insert(track.id);
  session_audio::RecordingLibraryEntry entry = suggestion.entry;
  try {
    // The entry that share returns is used from here on, since its path may differ. If sharing
    // fails, the original entry is still good enough to import from.
    entry = co_await inputs_.library->share(entry);
  } catch (const std::exception& error) {
    log().debug("Shared recording not moved", {{"type", typeName(error)}});
  }
  std::error_code error;
  const bool present = fs::exists(entry.path, error);
  const auto size = present ? fs::file_size(entry.path, error) : 0;
  // The import is given the library's fingerprint, so the size is compared here first. A file that
  // is gone, unreadable or of another length counts as missing, and its suggestion is dropped.
  if (!present || error || std::int64_t(size) != entry.sizeBytes) {
    std::erase_if(suggestions_, [&](const auto& each) { return each.entry.key() == suggestion.entry.key(); });
    throw SessionAudioException(SessionAudioFailure::missingFile);
  }
  session_audio::SessionAudioImportOptions options;
  options.offsetUs = suggestion.sessionOffsetMs * 1000;
  options.knownFingerprint = entry.fingerprint;
  // Called with copy set to false, so the session uses the library's file and makes no copy of its
  // own.
  auto pending13 = inputs_.repository->importFile(entry.path, false, [this] { return stopped(); },
                                                            entry.label, options);
  const auto made = co_await std::move(pending13);
  for (SessionAudioTrack track : made) {
    bool changed = false;
    if (rumbleCut && !existing.contains(track.id)) {
      track.leftRumbleCut = track.rightRumbleCut = true;
      changed = true;
    }
    // The stored start is taken over only for the stream the entry describes, and only if it came
    // from a timecode.
    if (track.streamIndex == entry.streamIndex && entry.startSource == "timecode" && entry.startedAtMs) {
      track.recordingStartedAtMs = entry.startedAtMs;
      changed = true;
    }
    if (changed) co_await inputs_.repository->update(track);
    added->push_back(track.id);
    co_await noteLibrary(track.id);
  }
  std::erase_if(suggestions_, [&](const auto& each) { return each.entry.key() == suggestion.entry.key(); });
  co_await refreshAvailability();
  log().info("Suggested recording added", {{"startSource", entry.startSource.value_or("")}});
}

// ---------------------------------------------------------------- the alignment cascade

std::vector<video_sync::VideoAutoSyncMethod> SessionAudioController::availableAutoSyncMethods(const SessionAudioTrack& track) const {
  std::vector<video_sync::VideoAutoSyncMethod> methods{video_sync::VideoAutoSyncMethod::chirp, video_sync::VideoAutoSyncMethod::rpm,
                                           video_sync::VideoAutoSyncMethod::soundMatch, video_sync::VideoAutoSyncMethod::recordingClock};
  // Loudness compares the recording's level over time with the drive, which needs a recording that
  // reaches well beyond the session, so short ones are not offered it.
  if (isLongRecording(track)) methods.push_back(video_sync::VideoAutoSyncMethod::loudness);
  return methods;
}

DateTime SessionAudioController::anchorAtOffset(std::int64_t offsetMs) const {
  // The moment the track's first sample was recorded if the offset holds: with a session start of
  // 10:05 and an offset of 300,000 ms this is 10:00.
  return DateTime::fromEpochMicroseconds(session().startedAtUtc().microsecondsSinceEpoch() - offsetMs * 1000, true);
}

QCoro::Task<SessionAudioTrack> SessionAudioController::withRecordingClock(SessionAudioTrack track, std::string path) {
  // A start already stored is kept, so the file is read for its clock at most until one has been
  // found.
  if (track.kind != SessionAudioKind::recording || track.recordingStartedAtMs) co_return track;
  if (!session_video::looksLikeWavPath(path)) co_return track;
  const std::optional<video_sync::WavFileInfo> info = video_sync::readWavFileInfo(path);
  if (!info || !info->clock) {
    log().debug("Recording carries no clock of its own");
    co_return track;
  }
  const SessionRecordingSummary summary = session();
  // The clock alone may lack a date, so it is weighed against the track length and the session's
  // start and stop. Without a start that fits, the track goes back unchanged.
  const auto start = recordingStartUtc(*info->clock, track.durationUs, summary.startedAtUtc(), summary.stoppedAtUtc());
  if (!start) {
    log().debug("Recording clock does not fall on this session", {{"source", info->clock->source}});
    co_return track;
  }
  SessionAudioTrack stamped = track;
  stamped.recordingStartedAtMs = start->millisecondsSinceEpoch();
  co_await inputs_.repository->update(stamped);
  co_await noteLibrary(stamped.id);
  log().info("Recording clock read", {{"source", info->clock->source},
                                      {"precise", info->clock->precise},
                                      {"dated", info->clock->hasDate()}});
  // Read again after the writes, with the local copy as the answer if the track was removed
  // meanwhile.
  co_return storedTrack(stamped.id).value_or(stamped);
}

// Tries the methods in order: chirp and engine speed around likely offsets, then sound matching,
// then loudness for long recordings, and last the clock or loudness estimate on its own. The first
// result that qualifies is kept in applied. The placement itself is returned and not saved; only a
// newly read recording clock is written on the way.
QCoro::Task<video_sync::VideoAutoSyncBreakdown> SessionAudioController::alignmentCascade(
    SessionAudioTrack track, std::string path, video_sync::VideoAutoSyncMode mode, std::set<video_sync::VideoAutoSyncMethod> skipped,
    RecordingTierReport onMethod, std::optional<std::int64_t> placementOffsetMs) {
  using M = video_sync::VideoAutoSyncMethod;
  // One outcome per method. A later search may replace an entry, but a find is not replaced by a
  // later miss.
  std::map<M, video_sync::VideoAutoSyncMethodOutcome> table;
  std::optional<video_sync::VideoAutoSyncAppliedResult> applied;
  std::set<M> wholeFileScanned;
  // A report without an outcome tells the listener that the method has started; the outcome
  // follows in a second call.
  auto report = [&](M method, std::optional<video_sync::VideoAutoSyncMethodOutcome> outcome) {
    if (onMethod) onMethod(method, std::move(outcome));
  };
  auto store = [&](const video_sync::VideoAutoSyncMethodOutcome& outcome) {
    table[outcome.method] = outcome;
    report(outcome.method, outcome);
  };
  const bool clockSkipped = skipped.contains(M::recordingClock);

  if (!clockSkipped) report(M::recordingClock, std::nullopt);
  // The clock is read even when its method is skipped, because its offset also serves as a
  // starting point for the other searches.
  track = co_await withRecordingClock(track, path);
  const std::optional<std::int64_t> q = clockOffsetMs(track);
  std::optional<std::int64_t> r;
  if (!clockSkipped) {
    r = q ? q : placementOffsetMs;
    video_sync::VideoAutoSyncMethodOutcome outcome{.method = M::recordingClock};
    if (!r) {
      outcome.unavailableReason = track.recordingStartedAtMs ? video_sync::VideoAutoSyncUnavailableReason::timecodeOutsideSession
                                                             : video_sync::VideoAutoSyncUnavailableReason::noTimecode;
    } else {
      outcome.ran = true;
      outcome.found = true;
      outcome.offsetMs = r;
      // A clock result is stored as found but not applied yet. It is used at the very end, if
      // nothing measured the placement.
      outcome.confidence = video_sync::VideoAutoSyncConfidence::medium;
    }
    store(outcome);
  }

  const bool isLong = isLongRecording(track);
  const std::int64_t storedOffsetMs = track.mapping.offsetUs / 1000;
  const std::optional<std::int64_t> hint = q ? q : placementOffsetMs;
  // Starting points in order of trust. With nothing stored and a hint of 300,000 the list is
  // 300,000 and 0. A stored offset other than 0 goes first and takes the place of 0.
  std::vector<std::int64_t> anchors;
  if (storedOffsetMs != 0) anchors.push_back(storedOffsetMs);
  if (hint) anchors.push_back(*hint);
  if (storedOffsetMs == 0) anchors.push_back(0);

  const bool tiersSkipped = skipped.contains(M::chirp) && skipped.contains(M::rpm);
  // Runs the chirp and engine speed search around one offset. The lambda refers to locals of the
  // cascade, so its task has to be awaited inside the cascade and must not be kept.
  auto searchFrom = [&](std::int64_t offsetMs) -> QCoro::Task<void> {
    if (!inputs_.tierSearch) co_return;
    const bool anyScanned = !wholeFileScanned.empty();
    std::optional<std::int64_t> chirpBudget;
    std::optional<std::int64_t> rpmBudget;
    // A budget of 0 rules out the whole-file scan. It is set for long recordings, where the scan
    // would be costly, and for a method that already scanned the whole file in vain, since another
    // starting point would not change that result.
    if (isLong || wholeFileScanned.contains(M::chirp)) chirpBudget = 0;
    if (isLong || wholeFileScanned.contains(M::rpm)) rpmBudget = 0;
    if (!isLong && anyScanned) {
      std::string names;
      for (M method : wholeFileScanned) names += (names.empty() ? "" : ",") + std::string(videoAutoSyncMethodName(method));
      log().debug("Recording sync searching another place without repeating a whole-file scan", {{"scanned", names}});
    }
    RecordingTierSearchRequest request{
        .track = track,
        .path = path,
        .anchor = anchorAtOffset(offsetMs),
        .clipDurationMs = track.durationUs / 1000,
        .mode = mode,
        .skipped = skipped,
        .session = session(),
        .unanchoredScanBudget = chirpBudget,
        .rpmWholeClipScanBudget = rpmBudget,
        .extractor = std::make_shared<session_audio::SessionAudioSyncExtractor>(
            inputs_.decoder, track.streamIndex, [this] { return stopped(); }),
        .loadObdSamples = inputs_.loadObdSamples};
    auto handler = [&, chirpBudget, rpmBudget](M method, std::optional<video_sync::VideoAutoSyncMethodOutcome> outcome) {
      // Other methods are reported by the cascade itself, so passing them on from here would show
      // them twice or with a wrong result.
      if (method != M::chirp && method != M::rpm) return;
      if (!outcome) {
        report(method, std::nullopt);
        return;
      }
      const bool hadBudget = method == M::chirp ? chirpBudget.has_value() : rpmBudget.has_value();
      // A method that ran without a budget and found nothing has been through the whole file. It
      // is noted so that the next starting point searches only nearby.
      if (outcome->ran && !outcome->found && !hadBudget) wholeFileScanned.insert(method);
      const auto earlier = table.find(method);
      // A miss around a later offset does not wipe out an earlier find; the listener is shown the
      // earlier outcome again.
      if (earlier != table.end() && earlier->second.found && !outcome->found) {
        report(method, earlier->second);
      } else {
        store(*outcome);
      }
    };
    RecordingTierReport report = handler;
    auto searching = inputs_.tierSearch(std::move(request), std::move(report));
    const video_sync::VideoAutoSyncBreakdown found = co_await std::move(searching);
    if (!applied && found.applied) applied = found.applied;
  };

  if (!tiersSkipped) {
    for (std::int64_t anchor : anchors) {
      // The first starting point that yields a placement ends the search, which is why the
      // likeliest offsets come first.
      if (applied || stopped()) break;
      co_await searchFrom(anchor);
    }
  }

  auto matchSoundFrom = [&](std::vector<std::int64_t> offsets, bool searchWholeFile) -> QCoro::Task<void> {
    // In automatic mode one placement is enough. In the other modes the sound match still runs to
    // confirm it, but only around the offset already applied.
    if (skipped.contains(M::soundMatch) || stopped() || (applied && mode == video_sync::VideoAutoSyncMode::automatic)) co_return;
    if (applied) {
      offsets = {applied->offsetMs};
      searchWholeFile = false;
    }
    const auto prior = table.contains(M::soundMatch) ? std::optional(table[M::soundMatch]) : std::nullopt;
    // Repeating is pointless when the method could not run for lack of a reference, or when it is
    // already certain. A medium result or a miss may be tried again around new offsets.
    if (prior && (!prior->ran || prior->confidence == video_sync::VideoAutoSyncConfidence::high)) co_return;
    report(M::soundMatch, std::nullopt);
    const video_sync::VideoAutoSyncMethodOutcome outcome = co_await soundMatch(track, path, offsets, searchWholeFile);
    if (stopped()) co_return;
    if (!prior || !prior->found || outcome.found) {
      store(outcome);
      // Only a high-confidence match places the track. A medium one is shown in the outcomes but
      // moves nothing.
      if (outcome.confidence == video_sync::VideoAutoSyncConfidence::high && outcome.offsetMs && !applied) {
        applied = video_sync::VideoAutoSyncAppliedResult{*outcome.offsetMs, "soundMatch"};
      }
    } else {
      report(M::soundMatch, *prior);
    }
  };

  {
    std::vector<std::int64_t> offsets;
    auto add = [&](std::int64_t value) {
      // Each offset is compared once: a stored 0 or a hint equal to the stored offset would
      // otherwise be searched twice.
      if (std::find(offsets.begin(), offsets.end(), value) == offsets.end()) offsets.push_back(value);
    };
    if (storedOffsetMs != 0) add(storedOffsetMs);
    if (hint) add(*hint);
    add(0);
    co_await matchSoundFrom(offsets, !isLong);
  }

  if (!skipped.contains(M::loudness)) {
    if (!isLong) {
      store({.method = M::loudness, .unavailableReason = video_sync::VideoAutoSyncUnavailableReason::shortRecording});
    } else if (!applied && !stopped()) {
      report(M::loudness, std::nullopt);
      const std::optional<video_sync::RecordingLocatorResult> located = co_await locate(track, path);
      if (!located) {
        store({.method = M::loudness, .unavailableReason = video_sync::VideoAutoSyncUnavailableReason::noSpeedOrRevs});
      } else {
        const bool confident = located->confident();
        // The recording counts as located when there is a candidate and the locator is confident
        // of it. Uncertain candidates are still used below as places to search.
        const bool found = !located->candidates.empty() && confident;
        video_sync::VideoAutoSyncMethodOutcome outcome{.method = M::loudness, .ran = true, .found = found};
        if (found) outcome.offsetMs = located->candidates.front().offsetMs;
        outcome.confidence = confident ? video_sync::VideoAutoSyncConfidence::medium : video_sync::VideoAutoSyncConfidence::none;
        store(outcome);
        std::vector<std::int64_t> offsets;
        // Up to three candidates serve as starting points. A precise method that succeeds near one
        // of them gives a better placement than loudness itself could.
        for (std::size_t i = 0; i < located->candidates.size() && i < 3; ++i) {
          offsets.push_back(located->candidates[i].offsetMs);
        }
        for (std::int64_t offset : offsets) {
          if (tiersSkipped || applied || stopped()) break;
          co_await searchFrom(offset);
        }
        if (!applied) co_await matchSoundFrom(offsets, false);
      }
    }
  }

  if (!applied) {
    // The stored track is looked at again, since it may have been placed while the searches ran.
    // An estimate must not replace a placement that is better founded.
    const auto current = storedTrack(track.id);
    if (current && mayPlaceByEstimate(*current)) {
      // The clock goes before loudness. If the clock method was skipped, r is empty even though
      // its offset was used as a hint.
      if (r) {
        applied = video_sync::VideoAutoSyncAppliedResult{*r, "recordingClock"};
      } else if (const auto loud = table.find(M::loudness);
                 loud != table.end() && loud->second.found && loud->second.offsetMs) {
        applied = video_sync::VideoAutoSyncAppliedResult{*loud->second.offsetMs, "loudness"};
      }
    }
  }

  video_sync::VideoAutoSyncBreakdown breakdown;
  const std::optional<M> appliedMethod =
      applied ? video_sync::videoAutoSyncMethodForSource(applied->source) : std::optional<M>();
  // The outcomes are listed in this fixed order, not in the order the methods ran. A method that
  // was skipped or not reached has no entry.
  for (M method : {M::chirp, M::rpm, M::soundMatch, M::recordingClock, M::loudness}) {
    const auto found = table.find(method);
    if (found == table.end()) continue;
    video_sync::VideoAutoSyncMethodOutcome outcome = found->second;
    outcome.applied = outcome.found && appliedMethod == method;
    breakdown.outcomes.push_back(outcome);
  }
  breakdown.applied = applied;
  co_return breakdown;
}

// Searches for a placement on request and, when no single method was asked for, saves it. It does
// not go through run() for the search, so errors reach the caller as exceptions and not through
// failure_. No value means the file is not available or the result could not be saved.
QCoro::Task<std::optional<video_sync::VideoAutoSyncBreakdown>> SessionAudioController::detectAutoSync(
    SessionAudioTrack track, video_sync::VideoAutoSyncMode mode, RecordingTierReport onMethod,
    std::optional<video_sync::VideoAutoSyncMethod> method) {
  const std::optional<std::string> path = co_await inputs_.repository->availablePathFor(track.id);
  if (!path) co_return std::nullopt;
  // An old stop request is cleared only when no action is pending, because otherwise the flag
  // still belongs to that action.
  if (pendingActions_ == 0) stopRequested_ = false;
  aligningTrackId_ = track.id;
  notify();
  std::optional<video_sync::VideoAutoSyncBreakdown> result;
  try {
    video_sync::VideoAutoSyncBreakdown breakdown =
        co_await alignmentCascade(track, *path, mode, videoAutoSyncMethodsSkippedFor(method), onMethod, std::nullopt);
    result = breakdown;
    // A search with one chosen method is for information: its result is returned but not saved.
    if (!method && breakdown.applied && !stopped()) {
      if (const auto current = storedTrack(track.id)) {
        const bool saved = co_await applyAutoSync(*current, breakdown.applied->offsetMs, breakdown.applied->source);
        log().info("Audio track aligned from the sync log", {{"source", breakdown.applied->source}, {"saved", saved}});
        if (!saved) result.reset();
      }
    }
  } catch (...) {
    aligningTrackId_.reset();
    notify();
    throw;
  }
  aligningTrackId_.reset();
  notify();
  co_return result;
}

QCoro::Task<bool> SessionAudioController::applyAutoSync(SessionAudioTrack track, std::int64_t offsetMs,
                                                        std::string source) {
  track.mapping = session_audio::AudioTimeMapping{.offsetUs = offsetMs * 1000};
  track.syncSource = source;
  // The automatic fields get the same values as the placement, as in autoSyncNow, and saving
  // through update() also moves the linked chunks.
  track.autoOffsetUs = offsetMs * 1000;
  track.autoSyncSource = source;
  const bool saved = co_await update(std::move(track));
  co_return saved;
}

// ---------------------------------------------------------------- long recordings

QCoro::Task<std::optional<video_sync::RecordingLoudnessEnvelope>> SessionAudioController::recordingEnvelope(
    SessionAudioTrack track, std::optional<std::string> path, bool reportProgress) {
  if (track.kind != SessionAudioKind::recording || inputs_.envelopes == nullptr) co_return std::nullopt;
  const std::string key = envelopeKey(track);
  // A stored envelope saves decoding the whole recording again, which is the slow part.
  if (auto stored = inputs_.envelopes->read(key)) co_return stored;
  auto pending26 = envelopeCache_.run(
      key, [this, track, path, reportProgress] { return buildEnvelope(track, path, reportProgress); });
  std::optional<video_sync::RecordingLoudnessEnvelope> envelope = co_await std::move(pending26);
  co_return envelope;
}

QCoro::Task<std::optional<video_sync::RecordingLoudnessEnvelope>> SessionAudioController::buildEnvelope(
    SessionAudioTrack track, std::optional<std::string> path, bool reportProgress) {
  // A caller that already knows the path passes it in; otherwise it is looked up, and a missing
  // file gives no envelope instead of an error.
  if (!path) path = co_await inputs_.repository->availablePathFor(track.id);
  if (!path || disposed_ || !inputs_.decoder) co_return std::nullopt;
  std::function<void(double)> progress;
  if (reportProgress) progress = [this](double value) { this->reportProgress(value); };
  // A build that reports progress gives up on a stop request as well as on disposal. One without
  // progress runs on until the controller is disposed.
  auto pending25 = cachedRecordingLoudnessEnvelope(
      *inputs_.envelopes, envelopeKey(track), *inputs_.decoder, track.durationUs,
      [this, reportProgress] { return disposed_ || (reportProgress && stopRequested_); }, progress, *path,
      track.streamIndex);
  std::optional<video_sync::RecordingLoudnessEnvelope> envelope = co_await std::move(pending25);
  co_return envelope;
}

namespace {

// The two lists run in parallel: values[i] was measured at ms[i] of session time, so both must be
// filled together.
struct ActivitySignal {
  std::string kind;
  std::vector<std::int32_t> ms;
  std::vector<float> values;
};

constexpr std::size_t kLeastActivitySamples = 50;

}  // namespace

// Finds where the session lies inside a long recording by comparing its loudness with engine
// speed, road speed or GPS speed. No value means the session has no usable signal at all; a result
// without candidates means the search gave nothing.
QCoro::Task<std::optional<video_sync::RecordingLocatorResult>> SessionAudioController::locate(SessionAudioTrack track,
                                                                                  std::string path) {
  samples::TelemetrySampleListPtr obd;
  if (inputs_.loadObdSamples) obd = co_await inputs_.loadObdSamples();
  const std::int64_t lengthMs = sessionLengthMs();
  std::vector<ActivitySignal> strong;
  std::vector<ActivitySignal> weak;
  // The order counts: signals are tried in this sequence and the first confident answer wins, so
  // engine speed comes before both road speeds.
  for (const std::string kind : {"rpm", "obdSpeed", "gpsSpeed"}) {
    ActivitySignal signal{.kind = kind};
    if (kind == "rpm" && obd) {
      for (const auto& sample : *obd) {
        // Readings of 0 rpm are left out, while a speed of 0 is kept below, because standing still
        // is part of the driving pattern.
        if (const auto rpm = sample.rpm(); rpm && *rpm > 0) {
          signal.ms.push_back(std::int32_t(sample.elapsedMs()));
          signal.values.push_back(float(*rpm));
        }
      }
    } else if (kind == "obdSpeed" && obd) {
      for (const auto& sample : *obd) {
        if (const auto speed = sample.speedKph()) {
          signal.ms.push_back(std::int32_t(sample.elapsedMs()));
          signal.values.push_back(float(*speed));
        }
      }
    } else if (kind == "gpsSpeed" && inputs_.loadGpsSamples) {
      if (const samples::GpsSampleListPtr gps = co_await inputs_.loadGpsSamples()) {
        for (const auto& sample : *gps) {
          if (const auto speed = sample.speedKph()) {
            // The delivery lag is taken off to get the time the speed belongs to: a fix received
            // at 10,000 ms with a lag of 300 ms counts at 9,700 ms.
            signal.ms.push_back(std::int32_t(sample.elapsedMs() - sample.deliveryLagMs()));
            signal.values.push_back(float(*speed));
          }
        }
      }
    }
    if (signal.ms.size() < kLeastActivitySamples) continue;
    const double coverage = video_sync::activityCoverage(signal.ms, lengthMs);
    // Written as a negation so that a coverage that is not a number also lands among the weak
    // signals.
    if (!(coverage >= 0.6)) {
      log().debug("Long recording signal covers too little of the session",
                  {{"signal", std::string(kind)}, {"coverage", std::round(coverage * 100) / 100}});
      weak.push_back(std::move(signal));
    } else {
      strong.push_back(std::move(signal));
    }
  }
  if (strong.empty() && weak.empty()) {
    log().debug("Long recording not located: the session has no engine or road speed");
    co_return std::nullopt;
  }
  video_sync::RecordingLocatorResult best;
  std::optional<video_sync::RecordingLoudnessEnvelope> envelope;
  auto attempt = [&](const ActivitySignal& signal) -> QCoro::Task<std::optional<video_sync::RecordingLocatorResult>> {
    // Built on first use and then shared by all signals. Without an envelope the attempt has no
    // answer, and tryAll then gives up on its list.
    if (!envelope) envelope = co_await recordingEnvelope(track, path, true);
    if (!envelope || stopped()) co_return std::nullopt;
    // The request holds its own copies of the levels and the signal and is moved to the worker, so
    // the other thread shares no data with this coroutine.
    video_sync::RecordingLocatorRequest request{.levels = envelope->levelsDb,
                                    .binMs = envelope->binMs,
                                    .activityMs = signal.ms,
                                    .activityValues = signal.values,
                                    .sessionDurationMs = lengthMs,
                                    .minOverlap = 0.6,
                                    .maxCandidates = 4};
    const auto started = std::chrono::steady_clock::now();
    // The comparison is pure computation, so it goes to the worker pool and does not hold up the
    // thread that runs the controller.
    auto pending24 = WorkerPool::shared().runOrInline(
        [](video_sync::RecordingLocatorRequest r) { return locateSessionInRecording(r); }, std::move(request));
    video_sync::RecordingLocatorResult result = co_await std::move(pending24);
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
    log().debug("Long recording location attempted", {{"signal", signal.kind},
                                                      {"candidates", std::int64_t(result.candidates.size())},
                                                      {"confident", result.confident()},
                                                      {"elapsedMs", std::int64_t(elapsed)}});
    co_return result;
  };
  auto tryAll = [&](const std::vector<ActivitySignal>& list) -> QCoro::Task<std::optional<video_sync::RecordingLocatorResult>> {
    for (const ActivitySignal& signal : list) {
      const auto answer = co_await attempt(signal);
      if (!answer) co_return std::nullopt;
      if (answer->confident()) co_return answer;
      // The first uncertain answer with candidates is kept in case none is confident. Since best
      // is shared by both lists, an uncertain weak signal cannot replace the candidates of a
      // strong one.
      if (!answer->candidates.empty() && best.candidates.empty()) best = *answer;
    }
    if (!best.candidates.empty()) co_return best;
    co_return std::nullopt;
  };
  std::optional<video_sync::RecordingLocatorResult> result = co_await tryAll(strong);
  // Weak signals are tried only when the strong ones gave no confident answer. Their answer counts
  // if it is confident or if there were no candidates before.
  if (!result || !result->confident()) {
    if (auto fromWeak = co_await tryAll(weak)) result = std::move(fromWeak);
  }
  if (!result) result = best;
  log().info("Long recording located",
             {{"candidates", std::int64_t(result->candidates.size())}, {"confident", result->confident()}});
  co_return result;
}

// ---------------------------------------------------------------- sound match

QCoro::Task<std::optional<std::vector<float>>> SessionAudioController::readClipSound(std::string path,
                                                                                     std::int64_t streamIndex,
                                                                                     std::int64_t startMs,
                                                                                     std::int64_t lengthMs) {
  constexpr std::int64_t kRate = 8000;
  // An empty vector stands for nothing to read, while no value, returned further down, stands for
  // a stop or a failed decode.
  if (lengthMs <= 0 || !inputs_.decoder) co_return std::vector<float>{};
  // At 8,000 samples a second each millisecond takes 8 samples, so 2,000 ms make 16,000. The
  // buffer starts silent, and parts of the range that lie outside the file stay that way.
  std::vector<float> buffer(std::size_t(lengthMs * kRate / 1000), 0.0f);
  // Reading in pieces of 10 s lets a stop request take effect between them and keeps each decoded
  // window small.
  for (std::int64_t k = 0; k < lengthMs; k += 10'000) {
    if (stopped()) co_return std::nullopt;
    std::int64_t pieceStart = startMs + k;
    const std::int64_t pieceEnd = startMs + std::min(lengthMs, k + 10'000);
    // The range may begin before the file does. A piece that lies wholly before it is skipped, and
    // one that straddles the start is cut to begin at 0.
    if (pieceEnd <= 0) continue;
    pieceStart = std::max<std::int64_t>(pieceStart, 0);
    session_audio::AudioPcmWindow window;
    try {
      auto pending12 = inputs_.decoder->decode({.path = path,
                                                 .streamIndex = streamIndex,
                                                 .startUs = pieceStart * 1000,
                                                 .durationUs = (pieceEnd - pieceStart) * 1000,
                                                 .sampleRate = kRate});
      window = co_await std::move(pending12);
    } catch (const std::exception& error) {
      log().debug("Sound match could not read a clip", {{"type", typeName(error)}});
      co_return std::nullopt;
    }
    // The place in the buffer follows from where the decoded window really starts, which need not
    // be where it was asked to. A window at 1,000,000 µs with startMs 500 begins at sample 8,000 −
    // 4,000 = 4,000.
    const double first = (double(window.startUs) * kRate - double(startMs) * 8'000'000.0) / 1'000'000.0;
    std::int64_t index = std::llround(first);
    for (std::size_t f = 0; f + 1 < window.samples.size(); f += 2, ++index) {
      if (index < 0) continue;
      if (index >= std::int64_t(buffer.size())) break;
      // The samples come in left and right pairs, and their mean gives the mono signal. Frames
      // before the buffer are passed over and those behind it end the loop.
      buffer[std::size_t(index)] = 0.5f * (window.samples[f] + window.samples[f + 1]);
    }
  }
  co_return buffer;
}

bool SessionAudioController::isSoundMatchClip(const std::vector<SessionVideoSegment>& group) const {
  if (group.empty()) return false;
  const auto provenance =
      session_video::resolveSessionVideoGroupSyncProvenance(group, session().videoTelemetryOffsetMs);
  // A clip can serve as a reference only if its own placement is known: measured or set by hand.
  // One aligned by its own clock counts when all its segments were recorded by the phone.
  switch (provenance.clipSyncStatusForSource(group.front().sourceId)) {
    case session_video::SessionVideoClipSyncStatus::autoMeasured:
    case session_video::SessionVideoClipSyncStatus::manual:
      return true;
    case session_video::SessionVideoClipSyncStatus::nativelyAligned:
      return std::all_of(group.begin(), group.end(), session_video::isRecordedPhoneClip);
    default:
      return false;
  }
}

QCoro::Task<std::vector<video_sync::ClipSoundReference>> SessionAudioController::videoSoundMatchReferences() {
  std::vector<video_sync::ClipSoundReference> references;
  // Without a segment loader, or if it fails, the list is empty and the sound match goes on with
  // the placed recordings alone.
  if (!inputs_.loadSegments) co_return references;
  std::vector<SessionVideoSegment> segments;
  try {
    segments = co_await inputs_.loadSegments();
  } catch (const std::exception& error) {
    log().debug("Video clips not read for a sound match; matching recordings only", {{"type", typeName(error)}});
    co_return references;
  }
  if (segments.empty()) co_return references;
  const SessionRecordingSummary summary = session();
  std::optional<session_video::SessionVideoAlignment> saved =
      inputs_.videoAlignment ? inputs_.videoAlignment() : std::nullopt;
  // The saved alignment goes first. Without one it is worked out from the session's stored values,
  // with the first segment as the reference.
  const session_video::SessionVideoAlignment alignment =
      saved ? *saved
            : session_video::SessionVideoAlignment::resolve(&segments.front(), segments, summary.videoAlignmentFootageId,
                                                            summary.videoAlignmentId, summary.videoTelemetryOffsetMs);
  // The map sorts by group id, so the order in which groups first appear is kept separately.
  std::vector<std::string> order;
  std::map<std::string, std::vector<SessionVideoSegment>> groups;
  for (const SessionVideoSegment& segment : segments) {
    if (!groups.contains(segment.groupId)) order.push_back(segment.groupId);
    groups[segment.groupId].push_back(segment);
  }
  const std::vector<SessionAudioTrack> all = tracks();
  for (const std::string& groupId : order) {
    const auto& group = groups[groupId];
    if (!isSoundMatchClip(group)) continue;
    for (const SessionVideoSegment& segment : group) {
      if (!fileExists(segment.localPath)) continue;
      std::optional<SessionAudioTrack> audio;
      // Of a chapter's tracks the one with the lowest stream index is taken. An absent chapter
      // index counts as chapter 0.
      for (const SessionAudioTrack& track : all) {
        if (track.kind == SessionAudioKind::video && track.videoGroupId == segment.groupId &&
            track.videoChapterIndex.value_or(0) == segment.chapterIndex &&
            (!audio || track.streamIndex < audio->streamIndex)) {
          audio = track;
        }
      }
      std::int64_t stream = 0;
      std::int64_t lengthUs = 0;
      if (audio) {
        stream = audio->streamIndex;
        lengthUs = audio->sourceDurationUs.value_or(audio->durationUs);
      } else {
        try {
          // A chapter that is not in the mix has no track to tell its stream and length, so the
          // file itself is probed. One without sound, or one that cannot be probed, is left out.
          const auto streams = co_await inputs_.decoder->probe(segment.localPath);
          if (streams.empty()) continue;
          stream = streams.front().index;
          lengthUs = streams.front().durationUs;
        } catch (const std::exception& error) {
          log().debug("Video clip not probed for a sound match", {{"type", typeName(error)}});
          continue;
        }
      }
      const auto placement = session_audio::embeddedSessionAudioPlacement(segment, segments, alignment, lengthUs);
      const std::string file = segment.localPath;
      references.push_back({.reference = audio ? audio->id : std::string("video"),
                            .offsetMs = placement.offsetUs / 1000,
                            .durationMs = placement.durationUs / 1000,
                            .read = [this, file, stream](std::int64_t start, std::int64_t length) {
                              return readClipSound(file, stream, start, length);
                            }});
    }
  }
  co_return references;
}

// Compares the track's sound with each recording and clip whose placement is already known, and
// turns the detector's answer into an outcome. Offsets are the places to look around;
// searchWholeFile lets the detector look beyond them.
QCoro::Task<video_sync::VideoAutoSyncMethodOutcome> SessionAudioController::soundMatch(SessionAudioTrack track, std::string path,
                                                                           std::vector<std::int64_t> offsets,
                                                                           bool searchWholeFile) {
  std::vector<video_sync::ClipSoundReference> references;
  const std::vector<SessionAudioTrack> listed6 = tracks();
  for (const SessionAudioTrack& other : listed6) {
    if (other.kind != SessionAudioKind::recording || other.id == track.id) continue;
    // Chunks of one chain follow one another in time and so have no common sound to compare.
    if (track.chainId && other.chainId == track.chainId) continue;
    if (!other.syncSource || !session_video::SessionVideoSyncSources::isSoundMatchReference(*other.syncSource)) continue;
    if (unavailableTrackIds_.contains(other.id)) continue;
    const auto otherPath = co_await inputs_.repository->availablePathFor(other.id);
    if (!otherPath) continue;
    // Stream and path are copied for the lambda, because other refers to an element of a list that
    // this function owns, while the reader is handed on to the detector.
    const std::int64_t stream = other.streamIndex;
    const std::string file = *otherPath;
    references.push_back({.reference = other.id,
                          .offsetMs = other.mapping.offsetUs / 1000,
                          .durationMs = other.durationUs / 1000,
                          .read = [this, file, stream](std::int64_t start, std::int64_t length) {
                            return readClipSound(file, stream, start, length);
                          }});
  }
  std::vector<video_sync::ClipSoundReference> clips = co_await videoSoundMatchReferences();
  for (video_sync::ClipSoundReference& reference : clips) references.push_back(std::move(reference));
  if (references.empty()) {
    log().debug("Sound match not run: no other clip in the session is placed");
    // ran stays false here, which tells the cascade not to try this method again around other
    // offsets.
    co_return video_sync::VideoAutoSyncMethodOutcome{.method = video_sync::VideoAutoSyncMethod::soundMatch,
                                         .unavailableReason = video_sync::VideoAutoSyncUnavailableReason::noSyncedClip};
  }
  const auto started = std::chrono::steady_clock::now();
  // Counted now, since the list is moved into the detector below and is needed again for the log.
  const std::int64_t referenceCount = std::int64_t(references.size());
  const std::int64_t stream = track.streamIndex;
  auto pending11 = video_sync::ClipSoundMatchDetector{}.match(
      offsets, [this] { return stopped(); }, std::move(references), searchWholeFile, sessionLengthMs(),
      [this, path, stream](std::int64_t start, std::int64_t length) { return readClipSound(path, stream, start, length); },
      track.durationUs / 1000);
  const video_sync::ClipSoundMatchResult result = co_await std::move(pending11);
  const auto elapsed =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
  log().debug("Sound match finished", {{"references", referenceCount},
                                       {"confidence", clipSoundMatchConfidenceName(result.confidence)},
                                       {"agreeing", result.agreeing},
                                       {"compared", result.compared},
                                       {"wholeFile", searchWholeFile},
                                       {"elapsedMs", std::int64_t(elapsed)}});
  video_sync::VideoAutoSyncMethodOutcome outcome{.method = video_sync::VideoAutoSyncMethod::soundMatch, .ran = true};
  outcome.found = result.confidence != video_sync::ClipSoundMatchConfidence::none;
  // The offset is filled in only for a match, so an outcome that was not found carries no number
  // that could be mistaken for a placement.
  if (outcome.found) outcome.offsetMs = result.offsetMs;
  outcome.confidence = result.confidence == video_sync::ClipSoundMatchConfidence::high     ? video_sync::VideoAutoSyncConfidence::high
                       : result.confidence == video_sync::ClipSoundMatchConfidence::medium ? video_sync::VideoAutoSyncConfidence::medium
                                                                               : video_sync::VideoAutoSyncConfidence::none;
  co_return outcome;
}

// ---------------------------------------------------------------- clip sound

QCoro::Task<void> SessionAudioController::addVideoSources(std::vector<SessionVideoSegment> segments,
                                                          std::optional<std::string> backgroundGroupId) {
  auto toBalance = std::make_shared<std::vector<SessionAudioTrack>>();
  auto pending10 = run([this, segments = std::move(segments), backgroundGroupId, toBalance] {
    return addVideoSourcesNow(segments, backgroundGroupId, toBalance);
  }, SessionAudioActivity::preparing);
  co_await std::move(pending10);
  if (importDefaults().clipSoundAutoBalance) {
    // Balancing runs after the action and is not waited for, so the clip is usable at once. The
    // task can be dropped because autoBalanceInBackground catches its standard exceptions itself.
    for (const SessionAudioTrack& track : *toBalance) (void)autoBalanceInBackground(track);
  }
}

QCoro::Task<void> SessionAudioController::addVideoSourcesNow(
    std::vector<SessionVideoSegment> segments, std::optional<std::string> backgroundGroupId,
    std::shared_ptr<std::vector<SessionAudioTrack>> toBalance) {
  if (segments.empty()) co_return;
  // Read once before any track is added, so all chapters are judged by the state the mix had at
  // the start.
  const bool explicitMix = inputs_.repository->explicitMix();
  // These sets also describe the mix before this call. They later separate clips that are new from
  // clips that merely gained a chapter, and new chapters from old ones.
  std::set<std::string> groupsInMix;
  std::set<std::string> existingIds;
  const std::vector<SessionAudioTrack> listed7 = tracks();
  for (const SessionAudioTrack& track : listed7) {
    existingIds.insert(track.id);
    if (track.kind == SessionAudioKind::video && track.videoGroupId) groupsInMix.insert(*track.videoGroupId);
  }
  // The alignment is worked out from the background clip's first segment, or from the very first
  // segment if there is no such clip.
  const SessionVideoSegment* reference = &segments.front();
  for (const SessionVideoSegment& segment : segments) {
    if (backgroundGroupId && segment.groupId == *backgroundGroupId) {
      reference = &segment;
      break;
    }
  }
  const SessionRecordingSummary summary = session();
  const auto alignment = session_video::SessionVideoAlignment::resolve(
      reference, segments, summary.videoAlignmentFootageId, summary.videoAlignmentId, summary.videoTelemetryOffsetMs);
  std::map<std::string, std::int64_t> earliestStart;
  for (const SessionVideoSegment& segment : segments) {
    // A segment without a group is filed under its path, so that several ungrouped clips do not
    // share one earliest start.
    const std::string key = segment.groupId.empty() ? segment.localPath : segment.groupId;
    const auto found = earliestStart.find(key);
    if (found == earliestStart.end() || segment.sessionStartMs < found->second) earliestStart[key] = segment.sessionStartMs;
  }
  for (const SessionVideoSegment& segment : segments) {
    if (stopped()) co_return;
    std::vector<SessionAudioTrack> existing;
    const std::vector<SessionAudioTrack> listed8 = tracks();
    for (const SessionAudioTrack& track : listed8) {
      if (track.kind == SessionAudioKind::video && track.videoGroupId == segment.groupId &&
          track.videoChapterIndex.value_or(0) == segment.chapterIndex) {
        existing.push_back(track);
      }
    }
    if (existing.empty()) {
      const SessionVideoSegment* firstOfGroup = &segment;
      for (const SessionVideoSegment& other : segments) {
        if (other.groupId == segment.groupId) {
          firstOfGroup = &other;
          break;
        }
      }
      const std::string key = segment.groupId.empty() ? segment.localPath : segment.groupId;
      const std::int64_t c = alignment.clipOffsetMs(*firstOfGroup);
      const std::int64_t g = earliestStart.contains(key) ? earliestStart[key] : segment.sessionStartMs;
      session_audio::SessionAudioImportOptions options;
      options.kind = SessionAudioKind::video;
      options.videoGroupId = segment.groupId;
      options.videoChapterIndex = segment.chapterIndex;
      // A later chapter starts later and so gets a smaller offset: with c and g at 0, a chapter at
      // 600,000 ms gets −600,000,000 µs. This is the offset for the import;
      // mapEmbeddedSessionAudio sets placement and length right afterwards.
      options.offsetUs = (c + g - segment.sessionStartMs) * 1000;
      std::vector<SessionAudioTrack> made;
      try {
        auto pending23 = inputs_.repository->importFile(
            segment.localPath, false, [this] { return stopped(); },
            segment.sourceFileName.value_or(fs::path(segment.localPath).filename().string()), options);
        made = co_await std::move(pending23);
      } catch (const SessionAudioException& error) {
        // A chapter whose sound is not supported, for instance a silent one, is passed over. Any
        // other failure ends the action.
        if (error.failure() != SessionAudioFailure::unsupported) throw;
        continue;
      }
      for (const SessionAudioTrack& track : made) {
        auto pending22 = inputs_.repository->update(
            session_audio::mapEmbeddedSessionAudio(track, segment.localPath, segments, alignment));
        co_await std::move(pending22);
      }
      // In a mix that is not explicit yet, the first sound track of each background chapter is
      // switched on. It is read again because the copy in made predates the placement just
      // written.
      if (!explicitMix && segment.groupId == reference->groupId && !made.empty()) {
        if (auto first = storedTrack(made.front().id)) {
          first->enabled = true;
          co_await inputs_.repository->update(*first);
        }
      }
    } else {
      for (const SessionAudioTrack& track : existing) {
        // The chapter's file may have moved since the track was made, so the binding is brought up
        // to date before the placement is worked out.
        if (inputs_.repository->pathFor(track.id) != segment.localPath) {
          co_await inputs_.repository->bindEmbeddedTrack(track.id, segment.localPath);
        }
        const SessionAudioTrack placed =
            session_audio::mapEmbeddedSessionAudio(track, segment.localPath, segments, alignment);
        // Written only if placement or length really changed, which spares needless saves and
        // change signals each time the clips are opened.
        if (placed.mapping.offsetUs != track.mapping.offsetUs || placed.durationUs != track.durationUs) {
          co_await inputs_.repository->update(placed);
        }
      }
    }
  }
  const media_import::MediaImportDefaults defaults = importDefaults();
  std::vector<std::string> groups;
  for (const SessionVideoSegment& segment : segments) {
    if (std::find(groups.begin(), groups.end(), segment.groupId) == groups.end()) groups.push_back(segment.groupId);
  }
  for (const std::string& group : groups) {
    // A clip already in the mix passes its settings on to its new chapters. The import defaults
    // below are for clips that are new to it, so they cannot undo what the user chose.
    if (groupsInMix.contains(group)) {
      co_await inheritClipSound(group, existingIds);
      continue;
    }
    std::vector<SessionAudioTrack> own;
    const std::vector<SessionAudioTrack> listed9 = tracks();
    for (const SessionAudioTrack& track : listed9) {
      if (track.kind == SessionAudioKind::video && track.videoGroupId == group) own.push_back(track);
    }
    std::stable_sort(own.begin(), own.end(), [](const SessionAudioTrack& a, const SessionAudioTrack& b) {
      return std::pair(a.videoChapterIndex.value_or(0), a.streamIndex) <
             std::pair(b.videoChapterIndex.value_or(0), b.streamIndex);
    });
    // Balancing left against right needs two channels. One track per clip is enough for the list,
    // since levelSiblings finds the other chapters again.
    if (own.empty() || own.front().channels != 2) continue;
    toBalance->push_back(own.front());
    if (defaults.clipSoundBlend || defaults.clipSoundRumbleCutLeft || defaults.clipSoundRumbleCutRight) {
      for (SessionAudioTrack track : own) {
        if (track.channels != 2) continue;
        track.blendChannels = defaults.clipSoundBlend;
        track.leftRumbleCut = defaults.clipSoundRumbleCutLeft;
        track.rightRumbleCut = defaults.clipSoundRumbleCutRight;
        co_await inputs_.repository->update(track);
      }
      log().debug("Media import defaults applied to a clip's sound",
                  {{"chapters", std::int64_t(own.size())}, {"defaults", defaults.toString()}});
    }
  }
  co_await refreshAvailability();
}

QCoro::Task<void> SessionAudioController::inheritClipSound(std::string groupId, std::set<std::string> existingIds) {
  std::vector<SessionAudioTrack> group;
  const std::vector<SessionAudioTrack> listed10 = tracks();
  for (const SessionAudioTrack& track : listed10) {
    if (track.kind == SessionAudioKind::video && track.videoGroupId == groupId) group.push_back(track);
  }
  int changed = 0;
  for (SessionAudioTrack track : group) {
    if (existingIds.contains(track.id)) continue;
    // The model is an older chapter's track with the same stream and channel count, so the
    // settings of a stereo stream do not end up on a mono one. Whether a track is enabled is not
    // copied.
    const auto model = std::find_if(group.begin(), group.end(), [&](const SessionAudioTrack& other) {
      return existingIds.contains(other.id) && other.streamIndex == track.streamIndex &&
             other.channels == track.channels;
    });
    if (model == group.end()) continue;
    track.gainDb = model->gainDb;
    track.leftGainDb = model->leftGainDb;
    track.rightGainDb = model->rightGainDb;
    track.blendChannels = model->blendChannels;
    track.channelLevelsAuto = model->channelLevelsAuto;
    track.leftRumbleCut = model->leftRumbleCut;
    track.rightRumbleCut = model->rightRumbleCut;
    co_await inputs_.repository->update(track);
    ++changed;
  }
  if (changed > 0) log().debug("Chapters added to a clip took its sound settings", {{"chapters", changed}});
}

// True when the clip has no track at all or when the file of one of its tracks is missing. In both
// cases addVideoSources has to run before its sound can be used.
QCoro::Task<bool> SessionAudioController::groupNeedsMaterializing(std::string groupId) {
  bool any = false;
  const std::vector<SessionAudioTrack> listed11 = tracks();
  for (const SessionAudioTrack& track : listed11) {
    if (track.videoGroupId != groupId) continue;
    any = true;
    const auto path = co_await inputs_.repository->availablePathFor(track.id);
    if (!path || !fileExists(*path)) co_return true;
  }
  co_return !any;
}

QCoro::Task<std::optional<SessionAudioTrack>> SessionAudioController::clipSoundTrack(
    std::vector<SessionVideoSegment> segments, std::optional<std::string> backgroundGroupId, std::string groupId) {
  if (co_await groupNeedsMaterializing(groupId)) {
    co_await addVideoSources(std::move(segments), std::move(backgroundGroupId));
    if (failure_ || stopped()) co_return std::nullopt;
  }
  std::optional<SessionAudioTrack> first;
  const std::vector<SessionAudioTrack> listed12 = tracks();
  for (const SessionAudioTrack& track : listed12) {
    if (track.videoGroupId != groupId) continue;
    // The pair compares the chapter first and the stream second, so chapter 0 with stream 2 comes
    // before chapter 1 with stream 1.
    if (!first || std::pair(track.videoChapterIndex.value_or(0), track.streamIndex) <
                      std::pair(first->videoChapterIndex.value_or(0), first->streamIndex)) {
      first = track;
    }
  }
  co_return first;
}

QCoro::Task<void> SessionAudioController::setClipEnabled(std::vector<SessionVideoSegment> segments,
                                                         std::optional<std::string> backgroundGroupId, bool enabled,
                                                         std::string groupId) {
  if (co_await groupNeedsMaterializing(groupId)) {
    co_await addVideoSources(std::move(segments), std::move(backgroundGroupId));
    if (failure_ || stopped()) co_return;
  }
  std::vector<SessionAudioTrack> group;
  std::map<std::int64_t, std::int64_t> firstStream;  // chapter → smallest stream
  const std::vector<SessionAudioTrack> listed13 = tracks();
  for (const SessionAudioTrack& track : listed13) {
    if (track.videoGroupId != groupId) continue;
    group.push_back(track);
    const std::int64_t chapter = track.videoChapterIndex.value_or(0);
    if (!firstStream.contains(chapter) || track.streamIndex < firstStream[chapter]) firstStream[chapter] = track.streamIndex;
  }
  std::vector<SessionAudioTrack> changed;
  for (SessionAudioTrack track : group) {
    // Switching a clip on enables the lowest stream of each chapter and switches its other streams
    // off: of streams 1 and 2, stream 1 sounds. Switching it off disables them all.
    const bool want = enabled && firstStream[track.videoChapterIndex.value_or(0)] == track.streamIndex;
    if (track.enabled == want) continue;
    track.enabled = want;
    changed.push_back(track);
  }
  // A clip whose tracks are not enabled may only never have been switched on; the export fills the picture of a
  // camera other than the Background with that camera's own sound unless the driver switched it off here.
  const bool marked = !group.empty() && inputs_.repository->clipSoundSwitchedOff().contains(groupId);
  // The mark means switched off, so it needs changing when it equals the wanted state: marked
  // while switching on, or unmarked while switching off. A clip without tracks has no mark to
  // change.
  const bool mark = !group.empty() && marked == enabled;
  if (changed.empty() && !mark) co_return;
  auto pending9 = run([this, changed, mark, enabled, groupId]() -> QCoro::Task<void> {
    for (const SessionAudioTrack& track : changed) {
      if (disposed_) co_return;
      co_await inputs_.repository->update(track);
    }
    if (mark && !disposed_) co_await inputs_.repository->setClipSoundSwitchedOff(groupId, !enabled);
  });
  co_await std::move(pending9);
}

QCoro::Task<bool> SessionAudioController::removeClipAudio(std::string groupId) {
  return run([this, groupId = std::move(groupId)] { return removeClipAudioNow(groupId); });
}

QCoro::Task<void> SessionAudioController::removeClipAudioNow(std::string groupId) {
  const std::vector<SessionAudioTrack> listed14 = tracks();
  for (const SessionAudioTrack& track : listed14) {
    if (disposed_) break;
    if (track.videoGroupId != groupId) continue;
    if (previewTrackId_ == track.id) {
      auto pending8 = previewQueue_.run([this] { return stopPreviewNow(); });
      // Waits for the player to close before the track it is playing is removed.
      co_await std::move(pending8);
    }
    co_await inputs_.repository->remove(track.id);
    waveforms_.erase(track.id);
  }
  // The clip's tracks are gone, so the note that its sound was switched off goes too and does not
  // affect the clip if it is added again.
  if (!disposed_) co_await inputs_.repository->setClipSoundSwitchedOff(groupId, false);
  co_await refreshAvailability();
}

// ---------------------------------------------------------------- levels

std::vector<SessionAudioTrack> SessionAudioController::levelSiblings(const SessionAudioTrack& track) const {
  // The chapters of a clip sound as one, so tracks with the same stream in all its chapters share
  // their levels. A recording, or a clip track without a group, stands alone and is returned in
  // its stored form if it still exists.
  std::vector<SessionAudioTrack> siblings;
  if (track.kind == SessionAudioKind::video && track.videoGroupId) {
    const std::vector<SessionAudioTrack> listed15 = tracks();
    for (const SessionAudioTrack& other : listed15) {
      if (other.kind == SessionAudioKind::video && other.videoGroupId == track.videoGroupId &&
          other.streamIndex == track.streamIndex) {
        siblings.push_back(other);
      }
    }
    std::stable_sort(siblings.begin(), siblings.end(), [](const SessionAudioTrack& a, const SessionAudioTrack& b) {
      return a.videoChapterIndex.value_or(0) < b.videoChapterIndex.value_or(0);
    });
    return siblings;
  }
  return {storedTrack(track.id).value_or(track)};
}

QCoro::Task<std::optional<SessionAudioController::Balance>> SessionAudioController::measureBalance(
    std::vector<SessionAudioTrack> siblings, std::function<bool()> isCancelled, std::function<void(double)> onProgress) {
  std::int64_t total = 0;
  for (const SessionAudioTrack& sibling : siblings) total += sibling.durationUs;
  if (total < 1) co_return std::nullopt;
  // All paths are looked up before any decoding, so a missing chapter fails the balance at once
  // and not halfway through.
  std::vector<std::string> paths;
  for (const SessionAudioTrack& sibling : siblings) {
    const auto path = co_await inputs_.repository->availablePathFor(sibling.id);
    if (!path) throw SessionAudioException(SessionAudioFailure::missingFile);
    paths.push_back(*path);
  }
  session_audio::SessionAudioChannelLoudnessMeter meter;
  for (int j = 0; j < kBalanceProbes; ++j) {
    if (isCancelled()) co_return std::nullopt;
    // The probes sit in the middle of 32 equal parts of the whole clip. With 64 s in total the
    // first is at 1 s, the next at 3 s and the last at 63 s. The loop below turns this into a
    // chapter and a position within it.
    std::int64_t position = total * (2 * j + 1) / (2 * kBalanceProbes);
    std::size_t at = 0;
    while (at + 1 < siblings.size() && position >= siblings[at].durationUs) position -= siblings[at++].durationUs;
    const SessionAudioTrack& sibling = siblings[at];
    const std::int64_t window = std::min(sibling.durationUs, kBalanceWindowUs);
    // The window is centred on the position but kept inside the chapter: a probe at 1 s with a 3 s
    // window would begin at −0.5 s and is moved to 0.
    const std::int64_t start = std::clamp(position - window / 2, std::int64_t(0), sibling.durationUs - window);
    auto pending21 = inputs_.decoder->decode(
        {.path = paths[at], .streamIndex = sibling.streamIndex, .startUs = start, .durationUs = window,
         .sampleRate = kBalanceRate});
    const session_audio::AudioPcmWindow pcm = co_await std::move(pending21);
    meter.addInterleaved(pcm.samples, kBalanceRate);
    if (onProgress) onProgress(double(j + 1) / kBalanceProbes);
  }
  const auto [left, right] = meter.loudness();
  const auto levels = session_audio::sessionAudioBalancedChannelLevels(left, right);
  const auto blocks = std::int64_t(meter.leftBlocks().size());
  // With one channel silent there is nothing to balance against, so no levels come back and the
  // tracks keep theirs.
  if (!levels) {
    log().info("Audio channels not balanced: a channel is silent",
               {{"blocks", blocks}, {"leftSilent", !left.has_value()}, {"rightSilent", !right.has_value()}});
    co_return std::nullopt;
  }
  log().info("Audio channels auto-balanced", {{"chapters", std::int64_t(siblings.size())},
                                              {"blocks", blocks},
                                              {"leftDb", levels->leftGainDb},
                                              {"rightDb", levels->rightGainDb}});
  co_return Balance{levels->leftGainDb, levels->rightGainDb};
}

QCoro::Task<void> SessionAudioController::autoBalanceInBackground(SessionAudioTrack track) {
  try {
    // Measuring happens outside the action queue, so it does not block other work and ends early
    // only on disposal. Saving the levels is queued like any other change.
    auto pending7 = measureBalance(levelSiblings(track), [this] { return disposed_; }, {});
    const auto balance = co_await std::move(pending7);
    if (!balance || disposed_) co_return;
    const Balance measured = *balance;
    auto pending6 = run([this, track, measured]() -> QCoro::Task<void> {
      int saved = 0;
      const std::vector<SessionAudioTrack> listed16 = levelSiblings(track);
      for (SessionAudioTrack sibling : listed16) {
        if (disposed_) break;
        // The user may have set levels while the measurement ran. A chapter that no longer has its
        // neutral levels is left as it is.
        if (sibling.leftGainDb != 0 || sibling.rightGainDb != 0 || sibling.channelLevelsAuto) continue;
        sibling.leftGainDb = measured.leftGainDb;
        sibling.rightGainDb = measured.rightGainDb;
        sibling.channelLevelsAuto = true;
        co_await inputs_.repository->update(sibling);
        ++saved;
      }
      log().debug("Auto balance applied to a clip entering the mix", {{"chapters", saved}});
    });
    co_await std::move(pending6);
  } catch (const SessionAudioException& error) {
    log().debug("Auto balance on entering the mix skipped",
                {{"reason", std::string(sessionAudioFailureName(error.failure()))}});
  } catch (const std::exception& error) {
    log().debug("Auto balance on entering the mix skipped", {{"reason", typeName(error)}});
  }
}

QCoro::Task<bool> SessionAudioController::autoBalanceChannels(SessionAudioTrack track) {
  // The action can succeed without a result, for example when a channel is silent, so a flag of
  // its own records that levels were really saved.
  auto balanced = std::make_shared<bool>(false);
  auto pending5 = run([this, track, balanced]() -> QCoro::Task<void> {
    auto pending4 = measureBalance(levelSiblings(track), [this] { return stopped(); },
                                                 [this](double value) { reportProgress(value); });
    const auto balance = co_await std::move(pending4);
    if (stopped() || !balance) co_return;
    const std::vector<SessionAudioTrack> listed17 = levelSiblings(track);
    for (SessionAudioTrack sibling : listed17) {
      if (disposed_) co_return;
      // The user asked for this balance, so it replaces levels that are already set, unlike the
      // one that runs in the background.
      sibling.leftGainDb = balance->leftGainDb;
      sibling.rightGainDb = balance->rightGainDb;
      sibling.channelLevelsAuto = true;
      co_await inputs_.repository->update(sibling);
    }
    *balanced = true;
  }, SessionAudioActivity::preparing);
  const bool ran = co_await std::move(pending5);
  co_return ran && *balanced;
}

QCoro::Task<bool> SessionAudioController::updateLevels(SessionAudioTrack track) {
  return run([this, track]() -> QCoro::Task<void> {
    const std::vector<SessionAudioTrack> listed18 = levelSiblings(track);
    for (SessionAudioTrack sibling : listed18) {
      if (disposed_) co_return;
      // Only the sound settings are copied. Each chapter keeps its own name, placement and enabled
      // state, and so the caller's track is not saved as a whole.
      sibling.gainDb = track.gainDb;
      sibling.leftGainDb = track.leftGainDb;
      sibling.rightGainDb = track.rightGainDb;
      sibling.blendChannels = track.blendChannels;
      sibling.channelLevelsAuto = track.channelLevelsAuto;
      sibling.leftRumbleCut = track.leftRumbleCut;
      sibling.rightRumbleCut = track.rightRumbleCut;
      co_await inputs_.repository->update(sibling);
    }
  });
}

// ---------------------------------------------------------------- preview

void SessionAudioController::tick() {
  // The number has no meaning of its own; a new value is what makes the listeners read position
  // and state again.
  if (!disposed_) previewTick_->set(previewTick_->value() + 1);
}

QCoro::Task<void> SessionAudioController::startPreview(SessionAudioTrack track) {
  auto pending3 = previewQueue_.run([this, track]() -> QCoro::Task<void> {
    // Unlike togglePreview this does not pause a track that is already playing: it resumes a
    // paused one, leaves a running one alone and opens the preview for any other track.
    if (previewTrackId_ == track.id && previewPlayer_ && !previewPlayer_->isPlaying()) {
      co_await previewPlayer_->play();
      tick();
    } else if (previewTrackId_ == track.id) {
      tick();
    } else {
      co_await togglePreviewNow(track);
    }
  });
  co_await std::move(pending3);
}

QCoro::Task<void> SessionAudioController::togglePreview(SessionAudioTrack track) {
  auto pending2 = previewQueue_.run([this, track] { return togglePreviewNow(track); });
  co_await std::move(pending2);
}

QCoro::Task<void> SessionAudioController::stopPreview() {
  auto pending1 = previewQueue_.run([this] { return stopPreviewNow(); });
  co_await std::move(pending1);
}

QCoro::Task<void> SessionAudioController::togglePreviewNow(SessionAudioTrack track) {
  if (previewTrackId_ == track.id) {
    if (previewPlayer_) {
      if (previewPlayer_->isPlaying()) {
        co_await previewPlayer_->pause();
      } else {
        co_await previewPlayer_->play();
      }
      tick();
    }
    co_return;
  }
  // The old player is closed completely before the new one is made, so two previews are not heard
  // at once.
  co_await stopPreviewNow();
  const auto path = co_await inputs_.repository->availablePathFor(track.id);
  if (!path || disposed_) co_return;
  const auto identity = co_await session_video::resolveSessionVideoFileIdentity(*path);
  if (!identity || disposed_ || !inputs_.previewPlayerFactory) co_return;
  previewPlayer_ = inputs_.previewPlayerFactory(*identity);
  if (!previewPlayer_) co_return;
  // The track id is set before the player is ready, so that the sound settings can be looked up
  // and the track already counts as the one in preview.
  previewTrackId_ = track.id;
  previewDurationUs_ = track.durationUs;
  previewListener_ = previewPlayer_->addListener([this] { tick(); });
  bool failed = false;
  try {
    co_await previewPlayer_->initialize();
    // The controller may have been disposed while the player was opening. The player is then
    // closed here and does not start.
    if (disposed_) {
      co_await stopPreviewNow();
      co_return;
    }
    // Volume and channel mix are set before playback, so the first moments are not heard at a
    // different level.
    co_await applyPreviewSound();
    co_await previewPlayer_->play();
  } catch (const std::exception&) {
    // co_await is not allowed inside a catch block, so the error is only noted here and the
    // cleanup follows below.
    failed = true;
  }
  if (failed) {
    log().warning("Track preview could not start");
    try {
      co_await stopPreviewNow();
    } catch (const std::exception& error) {
      log().debug("Track preview not paused before it was closed", {{"type", typeName(error)}});
    }
    failure_ = SessionAudioFailure::unavailable;
  }
  tick();
}

QCoro::Task<void> SessionAudioController::stopPreviewNow() {
  // The player is taken out of the member before the first wait. Whatever runs while it is closing
  // sees no preview and does not touch it again.
  playback::SessionVideoPlayerAdapterPtr player = std::move(previewPlayer_);
  previewPlayer_.reset();
  previewTrackId_.reset();
  // Seeks already queued carry the old number and are dropped when their turn comes, so they do
  // not move the next player.
  ++previewGeneration_;
  previewSeekTarget_.reset();
  if (!player) co_return;
  co_await closePreviewPlayer(std::move(player), std::exchange(previewListener_, std::nullopt));
  tick();
}

QCoro::Task<void> SessionAudioController::applyPreviewSound() {
  if (!previewPlayer_ || !previewTrackId_ || !previewPlayer_->isInitialized()) co_return;
  const auto track = storedTrack(*previewTrackId_);
  if (!track) co_return;
  const SessionClipSound sound = sessionClipSoundOf(*track);
  // A reference of its own keeps the player alive over both waits, even if the member is cleared
  // meanwhile.
  playback::SessionVideoPlayerAdapterPtr player = previewPlayer_;
  co_await player->setVolume(sound.volume);
  try {
    // A player that refuses the mix goes on playing without it. A volume that cannot be set is not
    // caught here and reaches the caller.
    co_await player->setChannelMix(sound.mix);
  } catch (const std::exception& error) {
    log().debug("Track preview channel mix was refused; playing as recorded", {{"type", typeName(error)}});
  }
}

QCoro::Task<void> SessionAudioController::seekPreview(SessionAudioTrack track, session_video::StageDuration position) {
  if (previewTrackId_ != track.id || disposed_) co_return;
  // The target is shown as the position at once, so the slider does not jump back while the player
  // is still seeking.
  previewSeekTarget_ = position;
  tick();
  if (!previewSeeks_) {
    // Created on the first seek and then kept. The seek itself goes through the preview queue, so
    // it cannot overlap with opening or closing the player.
    previewSeeks_ = std::make_unique<SeekCoalescer>([this](SeekCoalescer::Target target) -> QCoro::Task<void> {
      const std::int64_t generation = previewGeneration_;
      auto pending0 = previewQueue_.run([this, generation, target]() -> QCoro::Task<void> {
        if (generation != previewGeneration_ || !previewPlayer_) co_return;
        try {
          co_await previewPlayer_->seekTo(target);
        } catch (const std::exception& error) {
          log().warning("Track preview seek failed", {{"type", typeName(error)}});
        }
      });
      co_await std::move(pending0);
    });
  }
  std::exception_ptr error;
  try {
    co_await previewSeeks_->seek(position);
  } catch (...) {
    // The error is held back until the target has been cleared and the listeners told, and is
    // thrown again at the end.
    error = std::current_exception();
  }
  // Cleared only if it is still this call's target. A newer seek has set its own, which must stay
  // until that one is done.
  if (previewSeekTarget_ == position) previewSeekTarget_.reset();
  tick();
  if (error) std::rethrow_exception(error);
}

session_video::StageDuration SessionAudioController::previewDuration() const {
  // The player's length is used once it knows one. Before that the length stored on the track
  // fills in.
  if (previewPlayer_ && previewPlayer_->duration() > session_video::StageDuration::zero()) return previewPlayer_->duration();
  return session_video::StageDuration(previewDurationUs_);
}

session_video::StageDuration SessionAudioController::previewPosition() const {
  if (previewSeekTarget_) return *previewSeekTarget_;
  return previewPlayer_ ? previewPlayer_->position() : session_video::StageDuration::zero();
}

bool SessionAudioController::previewPlaying() const { return previewPlayer_ && previewPlayer_->isPlaying(); }

// ---------------------------------------------------------------- waveform

QCoro::Task<bool> SessionAudioController::loadWaveform(SessionAudioTrack track) {
  return run([this, track] { return waveformNow(track); });
}

QCoro::Task<void> SessionAudioController::waveformNow(SessionAudioTrack track) {
  const auto path = co_await inputs_.repository->availablePathFor(track.id);
  if (!path) throw SessionAudioException(SessionAudioFailure::missingFile);
  if (track.kind == SessionAudioKind::recording && session_video::looksLikeWavPath(*path)) {
    // A WAV recording is drawn from its loudness envelope, which covers each part of the file and
    // can be reused for alignment. If there is none, the probes below take over.
    if (const auto envelope = co_await recordingEnvelope(track, path, true)) {
      waveforms_[track.id] = overviewPoints(*envelope);
      co_return;
    }
  }
  constexpr int kProbes = 48;
  std::vector<double> points;
  for (int i = 0; i < kProbes; ++i) {
    if (stopped()) co_return;
    // The probes are spread evenly over the track: with 48 s they start at 0, 1, 2 s and so on.
    // Each reads up to 100 ms, so a peak between two probes does not show.
    const std::int64_t start = i * track.durationUs / kProbes;
    const std::int64_t length = std::clamp<std::int64_t>(track.durationUs - start, 1, 100'000);
    auto pending20 = inputs_.decoder->decode(
        {.path = *path, .streamIndex = track.streamIndex, .startUs = start, .durationUs = length, .sampleRate = 8000});
    const auto pcm = co_await std::move(pending20);
    double peak = 0;
    for (float sample : pcm.samples) {
      // Samples that are not numbers are left out of the peak.
      if (!std::isnan(sample)) peak = std::max(peak, double(std::abs(sample)));
    }
    points.push_back(std::min(peak, 1.0));
    if (!disposed_) {
      progress_ = double(i + 1) / kProbes;
      notify();
    }
  }
  // Stored once complete, so a load that was stopped leaves the earlier waveform in place.
  waveforms_[track.id] = std::move(points);
}

std::vector<double> SessionAudioController::overviewPoints(const video_sync::RecordingLoudnessEnvelope& envelope) {
  const std::size_t n = envelope.levelsDb.size();
  if (n == 0) return {};
  const std::size_t count = std::min<std::size_t>(n, 240);
  std::vector<double> points;
  points.reserve(count);
  for (std::size_t b = 0; b < count; ++b) {
    // The points split the levels without gaps: 600 levels give 240 points, where the first takes
    // levels 0 and 1 and the second takes 2 to 4. With fewer than 240 levels each one gets its own
    // point.
    const std::size_t from = b * n / count;
    const std::size_t to = std::max(from + 1, (b + 1) * n / count);
    double h = -100;
    for (std::size_t i = from; i < to; ++i) h = std::max(h, double(envelope.levelsDb[i]));
    // The loudest level of each part is mapped from −60…0 dB to 0…1: −30 dB gives 0.5, and
    // anything at −60 dB or below gives 0.
    points.push_back(std::clamp((h + 60) / 60, 0.0, 1.0));
  }
  return points;
}

}  // namespace quorvane::session_audio
