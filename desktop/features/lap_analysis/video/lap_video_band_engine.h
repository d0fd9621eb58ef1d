#pragma once

// The engine behind the lap video band: one side per shown lap (at most six), each playing its lap's
// footage on the lap playback clock at the same place on the track as the analysed lap. It resolves the
// footage of the page's session and of the other sessions compared laps come from, follows the clock as a
// listener, starts the tiles together behind a short clock hold, trims small drifts by rate and re-lands a
// tile that drifted too far, reopens a player that stops answering once and then gives the tile up, keeps
// exactly one tile heard, and prepares the next file ahead of a cut or a chapter join. The band's view
// shows the sides; the engine has no widgets. Main loop only.

#include <QObject>
#include <QPointer>
#include <QCoro/QCoroTask>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/features/lap_analysis/presentation/lap_video_targets.h"
#include "core/features/playback/presentation/session_playback_controller.h"
#include "core/features/session_audio/presentation/session_clip_sound.h"
#include "core/platform/async/completer.h"
#include "desktop/features/lap_analysis/video/lap_video_side.h"
#include "desktop/features/video/desktop_camera_tile_demands.h"
#include "desktop/features/video/session_video_clip_resolver.h"

namespace quorvane::session_audio {
class SessionAudioRuntime;
}

namespace quorvane::desktop {

// What the page gives the band; it hands a new set at every change.
struct LapVideoBandInputs {
  SessionRecordingSummary session;
  SessionLapSummary analyzedLap;
  // The drawn laps that can have footage, the analysed lap first; only the first six are shown.
  std::vector<lap_analysis::LapVideoEntry> entries;
  playback::SessionPlaybackController* clock = nullptr;
  std::shared_ptr<SessionVideoClipResolver> clipResolver;
  // For a time of the analysed lap, the telemetry time of the entry's lap at the same place on the track.
  std::function<std::optional<std::int64_t>(const lap_analysis::LapVideoEntry&, std::int64_t)> alignTelemetryMs;
  // The page session's composition; none without a video view model for it.
  std::optional<lap_analysis::LapVideoComposition> composition;
  // Raised by the sessions page after footage was imported.
  std::int64_t footageRevision = 0;
  std::function<void(const std::vector<SessionVideoClip>&)> onClipsResolved;
  std::function<void(const SessionRecordingSummary&, const std::vector<SessionVideoClip>&)> onSessionClipsResolved;
};

// The band's players, sounds and time source; the desktop's by default, scripted in tests.
struct LapVideoBandServices {
  LapVideoPlayerFactory playerFactory;
  LapVideoSameFile sameFile;
  playback::SessionVideoPlayerFactory companionPlayerFactory;
  std::shared_ptr<session_audio::SessionAudioRuntime> audioRuntime;
  std::function<QCoro::Task<session_audio::SessionClipSound>(session_audio::SessionAudioRuntime*, SessionRecordingSummary,
                                                       lap_analysis::LapVideoClip)>
      readClipSound;
  std::function<std::int64_t(const SessionRecordingSummary&)> phoneClockLagMs;
  std::shared_ptr<Clock> clock;
  // The files of camera tiles: their identities and frame sizes; the files on disk when none.
  SessionVideoIdentityResolver identityResolver;
  std::shared_ptr<DesktopCameraTileFrames> tileFrames;

  // libmpv stage and companion players, files told apart by path, size and modification time, clip sounds
  // from the session audio settings and the remembered phone clock lags.
  static LapVideoBandServices desktop(std::shared_ptr<session_audio::SessionAudioRuntime> audioRuntime);
};

// A clip as the band places it.
lap_analysis::LapVideoClip lapVideoClipOf(const SessionVideoClip& clip);

class LapVideoBandEngine final : public QObject {
  Q_OBJECT

 public:
  using SidePtr = std::shared_ptr<LapVideoSide>;
  static constexpr std::size_t kMaxTiles = 6;
  static constexpr std::chrono::milliseconds kPollInterval{10};
  static constexpr std::chrono::milliseconds kStartDeadline{600};
  static constexpr std::int64_t kPrewarmHorizonMs = 5000;
  static constexpr std::int64_t kRelandDriftMs = 600;
  static constexpr std::int64_t kResyncCooldownMs = 3000;

  // Off stage (`onStage` false) it resolves footage but opens no player until it is put on stage.
  LapVideoBandEngine(LapVideoBandInputs inputs, LapVideoBandServices services, bool onStage = true,
                     QObject* parent = nullptr);
  ~LapVideoBandEngine() override;

  // The page's new inputs.
  void update(LapVideoBandInputs inputs);
  // Whether the band is on screen; off screen every side pauses and the run ends.
  void setOnStage(bool onStage);
  // The user chose the tile to listen to.
  void listenTo(const std::string& entryId);
  // The tile's retry: the failed clip is tried again.
  void retry(const std::string& entryId);

  const LapVideoBandInputs& inputs() const { return in_; }
  std::vector<lap_analysis::LapVideoEntry> shown() const;
  SidePtr side(const std::string& entryId) const;
  bool loading() const { return loading_; }
  bool loadFailed() const { return loadFailed_; }
  const std::vector<SessionVideoClip>& clips() const { return sourceClips_; }
  // Footage was ever linked to the page's session, played here or not.
  bool hasLinkedFootage() const { return hasLinkedFootage_; }
  const std::set<std::string>& unalignedIds() const { return unalignedIds_; }
  std::optional<std::string> audibleEntryId() const;
  const std::optional<lap_analysis::LapVideoSyncRunStats>& runStats() const { return runStats_; }
  bool starting() const { return barrier_ != nullptr; }
  bool onStage() const { return tickerEnabled_; }
  // Some shown lap has footage in a session other than the page's (an optimal lap's cuts, another session).
  bool hasOtherSessionFootage() const;
  // The side of the entry has a stage, no clip yet, and the entry's composition still loads.
  bool awaitingComposition(const std::string& entryId) const;
  // Some clip of the page's session overlaps the lap (shifted by the session's phone clock lag).
  bool lapHasAnyFootage(const SessionLapSummary& lap) const;
  // The composition of the entry's session (the page's for its own laps and optimal laps).
  std::optional<lap_analysis::LapVideoComposition> compositionFor(const std::string& entryId) const;
  // The telemetry time the side's current clip shows at a file position; none without a clip.
  std::optional<std::int64_t> telemetryMsForFrame(const std::string& entryId, std::int64_t filePositionMs) const;
  // How a clip of the entry is drawn: the composition's transform of its recording for laps, the clip's own
  // (mirrored against the layout's main camera) for optimal laps; the stage's framing for laps, and for an
  // optimal lap of the session only when every cut shows the stage's recording.
  using Picture = lap_analysis::LapVideoPicture;
  Picture pictureOf(const std::string& entryId, const std::optional<lap_analysis::LapVideoClip>& clip) const;

 signals:
  // The band's view should be rebuilt.
  void changed();

 private:
  struct Source {
    lap_analysis::LapVideoClips clips;
    SessionRecordingSummary session;
  };
  struct Plan {
    lap_analysis::LapVideoClip clip;
    std::int64_t positionMs = 0;
  };
  struct StartBarrier;

  // ---- footage
  QCoro::Task<void> loadClips();
  QCoro::Task<void> refreshClips();
  QCoro::Task<void> loadSessionClips(SessionRecordingSummary session);
  // Takes the page session's resolved clips and follows the cursor with them.
  void adoptClips(SessionVideoResolution resolution, const char* message, bool force);
  const lap_analysis::LapVideoClips& clipsOf(const lap_analysis::LapVideoEntry& entry) const;
  std::optional<lap_analysis::LapVideoComposition> compositionOf(const lap_analysis::LapVideoEntry& entry) const;
  std::optional<Source> footageSource(const lap_analysis::LapVideoEntry& entry,
                                      const std::optional<std::string>& sessionKey);
  void syncTileDemands();
  QCoro::Task<void> requestTileDemands(SidePtr side, std::int64_t generation, CameraTileDemandRequest request);
  void syncSides();
  std::shared_ptr<LapTileStage> makeStage(const std::string& role);

  // ---- targets and pace
  std::int64_t cursorMs() const;
  std::int64_t liveCursorMs() const;
  std::string analyzedId() const;
  bool isPrimary(const SidePtr& side) const;
  std::optional<lap_analysis::LapVideoEntry> entryForSide(const SidePtr& side) const;
  std::int64_t lagOf(const SessionRecordingSummary& session) const;
  lap_analysis::LapVideoAlign alignFor(const lap_analysis::LapVideoEntry& entry) const;
  std::optional<std::int64_t> targetFor(const SidePtr& side, std::optional<std::int64_t> cursorPositionMs = {});
  std::optional<Plan> plan(const SidePtr& side, std::optional<std::int64_t> cursorPositionMs = {});
  bool awaitingComposition(const SidePtr& side, const lap_analysis::LapVideoEntry& entry) const;
  std::optional<double> paceDemandFor(const SidePtr& side) const;
  QCoro::Task<void> applyPace(SidePtr side);

  // ---- synchronisation
  void syncToCursor(bool force = false);
  bool running() const;
  QCoro::Task<void> syncSide(SidePtr side, bool playingChanged, bool seeked, bool freshPlayer = false);
  QCoro::Task<void> rendezvous(SidePtr side, std::int64_t driftMs);
  bool recoverUnresponsive(const SidePtr& side, const lap_analysis::LapVideoClip& clip, std::int64_t driftMs);
  bool inResyncCooldown(const SidePtr& side) const;
  void endRun();

  // ---- the synchronised start
  QCoro::Task<void> startTogether();
  void cancelBarrier();
  QCoro::Task<void> park(SidePtr side);
  std::vector<SidePtr> unsettledSides();

  // ---- sound
  void applyAudibility();
  QCoro::Task<void> applyClipSound(SidePtr side);
  void readClipSoundAhead(const SessionRecordingSummary& session, const lap_analysis::LapVideoClip& clip);
  static std::string clipSoundKey(const SessionRecordingSummary& session, const lap_analysis::LapVideoClip& clip);

  // ---- prewarming
  void prewarmNextCut(const SidePtr& side, const lap_analysis::LapVideoEntry& entry, std::int64_t targetMs);
  void prewarmNextChapter(const SidePtr& side, const lap_analysis::LapVideoEntry& entry, std::int64_t targetMs);

  void rebuild();
  void launch(QCoro::Task<void> task, const char* what);
  void disposeAllSides();
  std::vector<SidePtr> sideSnapshot() const;

  LapVideoBandInputs in_;
  LapVideoBandServices services_;
  QMetaObject::Connection clockListener_;
  std::vector<SessionVideoClip> sourceClips_;
  lap_analysis::LapVideoClips clips_;
  bool loading_ = true;
  bool loadFailed_ = false;
  bool hasLinkedFootage_ = false;
  std::map<std::string, lap_analysis::LapVideoClips> otherClips_;
  std::map<std::string, std::vector<SessionVideoClip>> otherSourceClips_;
  std::set<std::string> resolvingSessions_;
  std::map<std::string, SidePtr> sides_;
  bool lastPlaying_ = false;
  int lastSeekCount_ = -1;
  std::int64_t runGeneration_ = 0;
  std::shared_ptr<StartBarrier> barrier_;
  std::optional<lap_analysis::LapVideoSyncRunStats> runStats_;
  bool tickerEnabled_ = true;
  std::optional<std::string> listenId_;
  std::int64_t loadGeneration_ = 0;
  std::set<std::string> unalignedIds_;
  std::map<std::string, session_audio::SessionClipSound> clipSounds_;
  std::map<std::string, std::int64_t> clipSoundReads_;
  std::int64_t clipSoundReadSerial_ = 0;
  bool disposed_ = false;
};

}  // namespace quorvane::desktop
