#pragma once

// The model behind a session's audio in the video workspace: external recordings and the clips' own sound
// tracks. Every user action on audio is one action on a serial queue; the model publishes what is going on
// (busy, activity, progress, failure, the track being aligned, unreachable files, library suggestions) and
// emits `changed` on every change. Preview playback has a queue of its own. Main loop only; log scope
// "session_audio".

#include <QObject>
#include <QCoro/QCoroTask>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/features/media_import/domain/media_import_defaults.h"
#include "core/features/samples/domain/gps_table_rows.h"
#include "core/features/samples/domain/obd_sample_table.h"
#include "core/features/video_sync/data/video_audio_extractor.h"
#include "core/features/video_sync/data/clip_sound_match_detector.h"
#include "core/features/video_sync/data/recording_loudness_envelope.h"
#include "core/features/video_sync/data/recording_session_locator.h"
#include "core/features/session/domain/session_recording_summary.h"
#include "core/features/video_sync/domain/video_auto_sync_outcome.h"
#include "core/features/playback/presentation/session_video_player_adapter.h"
#include "core/features/session_audio/data/session_audio_recording_library.h"
#include "core/features/session_audio/data/session_audio_repository.h"
#include "core/features/session_audio/domain/recording_library_entry.h"
#include "core/features/session_audio/domain/session_audio_exception.h"
#include "core/features/session_audio/domain/session_audio_track.h"
#include "core/features/session_audio/domain/video_audio_window.h"
#include "core/features/session_video/domain/session_video_alignment.h"
#include "core/features/session_video/domain/session_video_segment.h"
#include "core/platform/async/keyed_single_flight.h"
#include "core/platform/async/seek_coalescer.h"
#include "core/platform/async/serial_queue.h"
#include "core/platform/values/value_notifier.h"
#include "core/platform/time/date_time.h"

namespace quorvane::session_audio {
class SessionAudioRuntime;
}

namespace quorvane::session_audio {

// What the audio panel names while the controller is busy.
enum class SessionAudioActivity { importing, preparing };

// The change-notifying model the workspace's audio panels read.
class SessionAudioPanelModel : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

 signals:
  void changed();
};

// One search of the chirp and engine-sound tiers around one anchor of a recording (the media sync resolver).
struct RecordingTierSearchRequest {
  session_audio::SessionAudioTrack track;
  std::string path;
  DateTime anchor;                 // the UTC instant the recording is assumed to start at (approximate)
  std::int64_t clipDurationMs = 0;
  video_sync::VideoAutoSyncMode mode = video_sync::VideoAutoSyncMode::automatic;
  std::set<video_sync::VideoAutoSyncMethod> skipped;
  SessionRecordingSummary session;
  // Zero forbids the detector's whole-file scan; none leaves it to the detector.
  std::optional<std::int64_t> unanchoredScanBudget;
  std::optional<std::int64_t> rpmWholeClipScanBudget;
  std::shared_ptr<video_sync::VideoAudioExtractor> extractor;  // reads the recording's stream
  std::function<QCoro::Task<samples::TelemetrySampleListPtr>()> loadObdSamples;  // null: none
};
using RecordingTierReport = std::function<void(video_sync::VideoAutoSyncMethod, std::optional<video_sync::VideoAutoSyncMethodOutcome>)>;
using RecordingTierSearch =
    std::function<QCoro::Task<video_sync::VideoAutoSyncBreakdown>(RecordingTierSearchRequest request, RecordingTierReport report)>;

// The chirp and engine-sound tiers of the media sync resolver over the recording itself: each search builds a
// resolver whose slate detector (and so its engine-sound detector) hears the request's extractor, with the
// start-up detector's settings and no session GPS. The OBD samples are read through the request's loader.
RecordingTierSearch resolverRecordingTierSearch();

struct SessionAudioControllerInputs {
  video_sync::RecordingEnvelopeStore* envelopes = nullptr;
  std::function<media_import::MediaImportDefaults()> importDefaults;  // may be absent
  std::shared_ptr<session_audio::SessionAudioRecordingLibrary> library;
  std::function<QCoro::Task<samples::GpsSampleListPtr>()> loadGpsSamples;  // null: none
  std::function<QCoro::Task<samples::TelemetrySampleListPtr>()> loadObdSamples;  // null: none
  std::function<QCoro::Task<std::vector<session_video::SessionVideoSegment>>()> loadSegments;
  playback::SessionVideoPlayerFactory previewPlayerFactory;
  std::shared_ptr<session_audio::SessionAudioRepository> repository;
  session_audio::SessionAudioDecoder::Ptr decoder;  // the repository's audio decoder
  std::function<SessionRecordingSummary()> session;
  std::function<std::optional<session_video::SessionVideoAlignment>()> videoAlignment;  // optional
  // The chirp and rpm tiers (`resolverRecordingTierSearch` in the application); absent: they report nothing and
  // place nothing.
  RecordingTierSearch tierSearch;
};

// The inputs the session audio runtime supplies for a session: its envelope store, import defaults, library,
// repository and decoder, the resolver's tier search, and the given preview players. The caller adds the
// session and its sample loaders.
SessionAudioControllerInputs runtimeSessionAudioInputs(session_audio::SessionAudioRuntime& runtime,
                                                       const SessionRecordingSummary& session,
                                                       playback::SessionVideoPlayerFactory previewPlayerFactory = {});

class SessionAudioController : public SessionAudioPanelModel {
  Q_OBJECT

 public:
  // Without an import defaults provider: no blend, no rumble cuts, auto balance on.
  static media_import::MediaImportDefaults builtInImportDefaults();
  static constexpr std::int64_t kLongRecordingMarginUs = 120'000'000;

  explicit SessionAudioController(SessionAudioControllerInputs inputs, QObject* parent = nullptr);
  ~SessionAudioController() override;

  // ---- state
  std::vector<session_audio::SessionAudioTrack> tracks() const;
  SessionRecordingSummary session() const { return inputs_.session(); }
  // The session's audio repository (whether the mix is explicit, the files tracks are bound to).
  const std::shared_ptr<session_audio::SessionAudioRepository>& repository() const { return inputs_.repository; }
  const std::vector<session_audio::RecordingSuggestion>& suggestions() const { return suggestions_; }
  const std::set<std::string>& unavailableTrackIds() const { return unavailableTrackIds_; }
  bool busy() const { return busy_; }
  int pendingActions() const { return pendingActions_; }
  std::optional<SessionAudioActivity> activity() const { return activity_; }
  double progress() const { return progress_; }
  std::optional<session_audio::SessionAudioFailure> failure() const { return failure_; }
  const std::optional<std::string>& aligningTrackId() const { return aligningTrackId_; }
  // Why the last import refused its last refused file (kept when later actions clear `failure`).
  std::optional<session_audio::SessionAudioFailure> importRefusal() const { return importRefusal_; }
  bool disposed() const { return disposed_; }
  bool stopRequested() const { return stopRequested_; }
  const std::map<std::string, std::vector<double>>& waveforms() const { return waveforms_; }

  // ---- actions (each one queued action; true when it ran to its end without a failure)
  using Action = std::function<QCoro::Task<void>()>;
  QCoro::Task<bool> run(Action action, std::optional<SessionAudioActivity> activity = std::nullopt);
  void fail(const std::exception& error);
  QCoro::Task<bool> initialize();
  QCoro::Task<void> refreshAvailability();
  QCoro::Task<bool> update(session_audio::SessionAudioTrack track);
  QCoro::Task<bool> setEnabled(session_audio::SessionAudioTrack track, bool enabled);
  QCoro::Task<bool> remove(std::string trackId);
  QCoro::Task<bool> relink(std::string trackId, std::string path);
  // Asks long work to stop; the next action clears it.
  void requestStop() { stopRequested_ = true; }
  void dispose();
  // Disposes the controller and deletes it once the actions it is running have finished: how an owner lets go
  // of a controller that may be busy.
  static void retire(std::unique_ptr<SessionAudioController> controller);

  // ---- recordings
  QCoro::Task<std::vector<std::string>> importAudioFiles(std::vector<std::string> paths,
                                                         std::optional<std::string> backgroundGroupId, bool copy,
                                                         std::vector<session_video::SessionVideoSegment> segments,
                                                         std::set<std::string> moveSources = {},
                                                         std::map<std::string, DateTime> startedAt = {});
  // With `copy`, the files in `moveSources` are moved into the session's store instead of copied; every other
  // file stays where it is.
  QCoro::Task<std::vector<std::string>> importFiles(std::vector<std::string> paths, bool copy,
                                                    std::set<std::string> moveSources,
                                                    std::map<std::string, DateTime> startedAt);
  QCoro::Task<void> alignImported(std::vector<std::string> trackIds, std::map<std::string, std::int64_t> estimates);
  QCoro::Task<void> refreshSuggestions();
  void dismissSuggestion(session_audio::RecordingSuggestion suggestion);
  QCoro::Task<void> addSuggestedRecording(session_audio::RecordingSuggestion suggestion,
                                          std::optional<std::string> backgroundGroupId,
                                          std::vector<session_video::SessionVideoSegment> segments);

  // ---- automatic sync of one track (the audio auto-sync dialog)
  std::vector<video_sync::VideoAutoSyncMethod> availableAutoSyncMethods(const session_audio::SessionAudioTrack& track) const;
  QCoro::Task<std::optional<video_sync::VideoAutoSyncBreakdown>> detectAutoSync(session_audio::SessionAudioTrack track,
                                                                    video_sync::VideoAutoSyncMode mode, RecordingTierReport onMethod,
                                                                    std::optional<video_sync::VideoAutoSyncMethod> method);
  QCoro::Task<bool> applyAutoSync(session_audio::SessionAudioTrack track, std::int64_t offsetMs, std::string source);

  // ---- clip sound
  QCoro::Task<void> addVideoSources(std::vector<session_video::SessionVideoSegment> segments,
                                    std::optional<std::string> backgroundGroupId);
  QCoro::Task<std::optional<session_audio::SessionAudioTrack>> clipSoundTrack(
      std::vector<session_video::SessionVideoSegment> segments, std::optional<std::string> backgroundGroupId,
      std::string groupId);
  QCoro::Task<void> setClipEnabled(std::vector<session_video::SessionVideoSegment> segments,
                                   std::optional<std::string> backgroundGroupId, bool enabled, std::string groupId);
  QCoro::Task<bool> removeClipAudio(std::string groupId);

  // ---- levels
  QCoro::Task<bool> updateLevels(session_audio::SessionAudioTrack track);
  // False when the measurement found no balance, or the action failed or was stopped.
  QCoro::Task<bool> autoBalanceChannels(session_audio::SessionAudioTrack track);

  // ---- preview and waveform
  QCoro::Task<void> startPreview(session_audio::SessionAudioTrack track);
  QCoro::Task<void> togglePreview(session_audio::SessionAudioTrack track);
  QCoro::Task<void> stopPreview();
  QCoro::Task<void> seekPreview(session_audio::SessionAudioTrack track, session_video::StageDuration position);
  session_video::StageDuration previewDuration() const;
  session_video::StageDuration previewPosition() const;
  bool previewPlaying() const;
  const std::optional<std::string>& previewTrackId() const { return previewTrackId_; }
  const ValueNotifier<std::int64_t>& previewTick() const { return *previewTick_; }
  ValueNotifier<std::int64_t>& previewTick() { return *previewTick_; }
  QCoro::Task<bool> loadWaveform(session_audio::SessionAudioTrack track);

  // ---- long recordings
  QCoro::Task<std::optional<video_sync::RecordingLoudnessEnvelope>> recordingEnvelope(session_audio::SessionAudioTrack track,
                                                                          std::optional<std::string> path,
                                                                          bool reportProgress);
  void reportProgress(double value, bool force = false);

  // ---- rules, public for the workspace and the tests
  bool isLongRecording(const session_audio::SessionAudioTrack& track) const;
  static bool mayPlaceByEstimate(const session_audio::SessionAudioTrack& track);
  std::optional<std::int64_t> clockOffsetMs(const session_audio::SessionAudioTrack& track) const;
  // Up to 240 points in 0..1 of an envelope's levels: −60 dB and below 0, 0 dB and above 1.
  static std::vector<double> overviewPoints(const video_sync::RecordingLoudnessEnvelope& envelope);
  // The key of a recording's envelope and library entry: fingerprint "-" stream index.
  static std::string envelopeKey(const session_audio::SessionAudioTrack& track);

  // Moves the other members of a track's recording chain so they keep their distance to it.
  QCoro::Task<void> alignChainWith(std::string trackId);
  // `lengthMs` of a file's stream from `startMs` as mono 8 kHz samples, read in 10 s pieces (silence before
  // the file's start); none when stopped or when the decoder fails.
  QCoro::Task<std::optional<std::vector<float>>> readClipSound(std::string path, std::int64_t streamIndex,
                                                               std::int64_t startMs, std::int64_t lengthMs);

 private:
  struct FileStart {
    std::optional<DateTime> start;
    bool timecoded = false;
  };
  struct Balance {
    double leftGainDb = 0;
    double rightGainDb = 0;
  };

  void notify();
  bool stopped() const { return disposed_ || stopRequested_; }
  media_import::MediaImportDefaults importDefaults() const;
  std::int64_t sessionLengthMs() const;
  std::optional<session_audio::SessionAudioTrack> storedTrack(const std::string& id) const;
  QCoro::Task<void> onRepositoryChanged();
  QCoro::Task<bool> runShared(std::shared_ptr<Action> action, std::optional<SessionAudioActivity> activity);
  QCoro::Task<void> runWrapped(std::shared_ptr<Action> action, std::optional<SessionAudioActivity> activity,
                               std::shared_ptr<bool> succeeded);
  QCoro::Task<void> noteLibrary(std::string trackId);
  QCoro::Task<void> removeNow(std::string trackId);
  QCoro::Task<void> relinkNow(std::string trackId, std::string path);
  QCoro::Task<void> updateNow(session_audio::SessionAudioTrack track);

  // import and placement
  QCoro::Task<void> importNow(std::vector<std::string> paths, bool copy, std::set<std::string> moveSources,
                              std::map<std::string, DateTime> startedAt, bool rumbleCut,
                              std::shared_ptr<std::vector<std::string>> notImported,
                              std::shared_ptr<std::vector<std::string>> importedIds,
                              std::shared_ptr<std::map<std::string, std::int64_t>> estimates);
  FileStart fileStart(const std::string& path, const session_audio::SessionAudioTrack& track) const;
  QCoro::Task<std::map<std::string, std::int64_t>> linkRecordingChunks(
      std::vector<std::pair<std::string, std::vector<std::string>>> idsByPath, std::map<std::string, DateTime> startedAt,
      std::set<std::string> existingIds);
  QCoro::Task<bool> queueAutoSync(std::string trackId, std::optional<std::int64_t> estimateMs,
                                  std::set<video_sync::VideoAutoSyncMethod> excluded);
  QCoro::Task<void> autoSyncNow(std::string trackId, std::optional<std::int64_t> estimateMs,
                                std::set<video_sync::VideoAutoSyncMethod> excluded);
  QCoro::Task<void> matchSoundAgain(std::vector<std::string> trackIds);
  QCoro::Task<void> addSuggestedNow(session_audio::RecordingSuggestion suggestion, bool rumbleCut,
                                    std::shared_ptr<std::vector<std::string>> added);

  // the cascade
  QCoro::Task<video_sync::VideoAutoSyncBreakdown> alignmentCascade(session_audio::SessionAudioTrack track, std::string path,
                                                       video_sync::VideoAutoSyncMode mode, std::set<video_sync::VideoAutoSyncMethod> skipped,
                                                       RecordingTierReport onMethod,
                                                       std::optional<std::int64_t> placementOffsetMs);
  QCoro::Task<session_audio::SessionAudioTrack> withRecordingClock(session_audio::SessionAudioTrack track,
                                                                   std::string path);
  DateTime anchorAtOffset(std::int64_t offsetMs) const;
  QCoro::Task<std::optional<video_sync::RecordingLocatorResult>> locate(session_audio::SessionAudioTrack track, std::string path);
  QCoro::Task<video_sync::VideoAutoSyncMethodOutcome> soundMatch(session_audio::SessionAudioTrack track, std::string path,
                                                     std::vector<std::int64_t> offsets, bool searchWholeFile);
  QCoro::Task<std::vector<video_sync::ClipSoundReference>> videoSoundMatchReferences();
  bool isSoundMatchClip(const std::vector<session_video::SessionVideoSegment>& group) const;
  QCoro::Task<std::optional<video_sync::RecordingLoudnessEnvelope>> buildEnvelope(session_audio::SessionAudioTrack track,
                                                                      std::optional<std::string> path,
                                                                      bool reportProgress);

  // clip sound
  QCoro::Task<void> addVideoSourcesNow(std::vector<session_video::SessionVideoSegment> segments,
                                       std::optional<std::string> backgroundGroupId,
                                       std::shared_ptr<std::vector<session_audio::SessionAudioTrack>> toBalance);
  QCoro::Task<void> inheritClipSound(std::string groupId, std::set<std::string> existingIds);
  QCoro::Task<bool> groupNeedsMaterializing(std::string groupId);
  QCoro::Task<void> removeClipAudioNow(std::string groupId);

  // levels
  std::vector<session_audio::SessionAudioTrack> levelSiblings(const session_audio::SessionAudioTrack& track) const;
  QCoro::Task<std::optional<Balance>> measureBalance(std::vector<session_audio::SessionAudioTrack> siblings,
                                                     std::function<bool()> isCancelled,
                                                     std::function<void(double)> onProgress);
  QCoro::Task<void> autoBalanceInBackground(session_audio::SessionAudioTrack track);

  // preview
  QCoro::Task<void> togglePreviewNow(session_audio::SessionAudioTrack track);
  QCoro::Task<void> stopPreviewNow();
  QCoro::Task<void> applyPreviewSound();
  void tick();
  QCoro::Task<void> waveformNow(session_audio::SessionAudioTrack track);

  SessionAudioControllerInputs inputs_;
  std::vector<session_audio::RecordingSuggestion> suggestions_;
  std::set<std::string> unavailableTrackIds_;
  bool busy_ = false;
  int pendingActions_ = 0;
  std::optional<SessionAudioActivity> activity_;
  double progress_ = 0;
  std::optional<session_audio::SessionAudioFailure> failure_;
  std::optional<std::string> aligningTrackId_;
  std::optional<session_audio::SessionAudioFailure> importRefusal_;
  bool disposed_ = false;
  bool stopRequested_ = false;
  SerialQueue actionQueue_;
  SerialQueue previewQueue_;
  KeyedSingleFlight<std::string, std::optional<video_sync::RecordingLoudnessEnvelope>> envelopeCache_;
  std::map<std::string, std::vector<double>> waveforms_;

  playback::SessionVideoPlayerAdapterPtr previewPlayer_;
  std::optional<playback::SessionVideoPlayerAdapter::ListenerId> previewListener_;
  std::optional<std::string> previewTrackId_;
  std::int64_t previewDurationUs_ = 1;
  std::optional<session_video::StageDuration> previewSeekTarget_;
  std::int64_t previewGeneration_ = 0;
  std::unique_ptr<ValueNotifier<std::int64_t>> previewTick_;
  std::unique_ptr<SeekCoalescer> previewSeeks_;
  QMetaObject::Connection changes_;
};

const char* sessionAudioActivityName(SessionAudioActivity activity);

}  // namespace quorvane::session_audio
