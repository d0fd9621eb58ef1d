#pragma once

// The extra players of a stage's camera tiles: one companion per wanted camera (clip group), admitted
// through the decoder ledger, opened through a player factory and kept on the frame of the stage
// playhead. Parked companions sit on the exact frame while the stage is paused; playing ones play along
// and are corrected by small speed changes (silent ones) or by seeks aimed a learned lead ahead, because a
// seeking player lands late. One snapshot per wanted key tells the tile layer what to show.
//
// The coordinated stage creates them and hands them to its coordinator, which attaches them to itself and
// closes and disposes them with itself. Main loop only; await close() before dispose() and destroying.

#include <QCoro/QCoroTask>

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/features/playback/presentation/session_audio_playback_host.h"
#include "core/features/playback/presentation/session_video_decoder_ledger.h"
#include "core/features/playback/presentation/session_video_player_adapter.h"
#include "core/platform/async/completer.h"
#include "core/platform/time/clock.h"
#include "core/platform/values/ordered_map.h"

namespace quorvane::playback {

struct SessionVideoCompanionDemand {
  std::string key{};  // the tile's clip group id
  session_video::SessionVideoSourcePlan source{};
  session_video::SessionVideoDecoderRequest request{};
};

enum class SessionVideoCompanionPhase { waiting, declined, opening, ready, failed };
const char* sessionVideoCompanionPhaseName(SessionVideoCompanionPhase phase);

struct SessionVideoCompanionSnapshot {
  SessionVideoCompanionPhase phase = SessionVideoCompanionPhase::waiting;
  bool outsideClip = false;  // the camera has no footage at the playhead; the tile hides its picture
  std::optional<StageDuration> resumesAt{};  // where its footage resumes, when outside
  std::int64_t playerEpoch = 0;              // 0 without a companion
  std::shared_ptr<session_video::SessionVideoRenderSurface> renderSurface{};  // only when ready
  std::optional<session_video::SessionVideoDecoderDecline> decline{};         // only when declined

  bool operator==(const SessionVideoCompanionSnapshot&) const = default;
};

// In wanted order.
using SessionVideoCompanionSnapshots = OrderedMap<SessionVideoCompanionSnapshot>;

class SessionVideoCompanionDecoders {
 public:
  static constexpr std::chrono::milliseconds kDefaultSeekInterval{400};
  static constexpr std::chrono::milliseconds kSummaryDelay{3000};
  static constexpr std::chrono::milliseconds kLandingTimeout{3000};

  SessionVideoCompanionDecoders(SessionVideoDecoderFactsSource decoderFacts, SessionVideoPlayerFactory playerFactory,
                                std::chrono::milliseconds minimumSeekInterval = kDefaultSeekInterval,
                                std::shared_ptr<Clock> clock = nullptr);
  ~SessionVideoCompanionDecoders();
  SessionVideoCompanionDecoders(const SessionVideoCompanionDecoders&) = delete;
  SessionVideoCompanionDecoders& operator=(const SessionVideoCompanionDecoders&) = delete;

  // Follows this stage from now on; the host must outlive the companions' close().
  void attach(SessionAudioPlaybackHost& host);
  // The wanted companions; keys unique, order is priority.
  void setDesired(std::vector<SessionVideoCompanionDemand> demands);
  QCoro::Task<void> setVolume(std::string key, double volume);
  QCoro::Task<void> setChannelMix(std::string key, session_audio::SessionAudioChannelMix mix);
  QCoro::Task<void> silenceAll();
  // The keys with a companion, opening and failed ones included.
  std::set<std::string> openKeys() const;
  std::set<std::string> openSourceKeys() const { return openKeys(); }

  SessionVideoDecoderLedger& ledger() { return ledger_; }
  ValueNotifier<SessionVideoCompanionSnapshots>& snapshots() { return snapshots_; }

  // Retires every companion; what is wanted stays, so the next reconciliation reopens it.
  QCoro::Task<void> releaseAll(std::string reason);
  // Only the first call acts.
  QCoro::Task<void> close();
  // Throws std::logic_error before close.
  void dispose();

 private:
  enum class SettleKind { runningSeek, restingSeek, start };
  struct Settle {
    SettleKind kind = SettleKind::start;
    StageDuration target{0};
    std::int64_t startedAtMicros = 0;
    std::optional<StageDuration> positionAtIssue;
    bool learnable = true;
  };
  struct FollowStats {
    StageDuration runningLead{0};
    StageDuration restingLead{0};
    std::int64_t seeks = 0;
    std::int64_t missedLandings = 0;
    StageDuration slowestLanding{0};
    std::int64_t paceChanges = 0;
    StageDuration played{0};
    std::optional<std::int64_t> playingSinceMicros;
  };
  struct Coverage {
    bool covers = true;
    std::optional<StageDuration> resumesAt;
    bool operator==(const Coverage&) const = default;
  };
  struct Companion {
    SessionVideoCompanionDemand demand;
    std::int64_t playerEpoch = 0;
    SessionVideoPlayerAdapterPtr player;
    std::optional<session_video::SessionVideoFileIdentity> identity;
    std::optional<SessionVideoPlayerAdapter::ListenerId> listener;
    bool opened = false;
    bool failed = false;
    bool retired = false;
    bool outsideClip = false;
    int inFlight = 0;
    std::exception_ptr lastCallError;  // of the last call through use()
    std::optional<Completer<void>> drained;
    std::optional<std::int64_t> lastSeekAtMicros;
    bool playing = false;
    std::optional<Settle> settle;
    double pace = 1.0;
    double paceBase = 1.0;
    bool paceApplied = true;
    std::optional<StageDuration> smoothedDrift;
    bool relock = false;
    FollowStats stats;
  };
  using CompanionPtr = std::shared_ptr<Companion>;

  void handleLifecycle();
  void handlePlayhead();
  void handleCapacityChanged();
  void handleCompanionTick();
  void kick();
  QCoro::Task<void> reconcile();
  QCoro::Task<void> reconcileOnce(std::int64_t g);
  QCoro::Task<void> open(CompanionPtr companion, std::int64_t g);
  // Runs one call into the companion's player; false when there is none or the call failed (logged).
  QCoro::Task<bool> use(CompanionPtr companion, std::function<QCoro::Task<void>(SessionVideoPlayerAdapter&)> call);
  QCoro::Task<bool> retire(CompanionPtr companion);
  QCoro::Task<bool> retireWithSummary(CompanionPtr companion);
  QCoro::Task<void> applyChannelMix(CompanionPtr companion, session_audio::SessionAudioChannelMix mix);

  void follow(bool force = false);
  QCoro::Task<void> followAll();
  QCoro::Task<void> followOne(CompanionPtr companion, std::int64_t now, bool force);
  QCoro::Task<void> followPlaying(CompanionPtr companion, session_video::SessionVideoFileTarget target,
                                  StageDuration drift, std::int64_t now);
  QCoro::Task<void> pace(CompanionPtr companion, StageDuration drift);
  QCoro::Task<void> setPace(CompanionPtr companion, double speed, std::optional<StageDuration> drift = std::nullopt);
  QCoro::Task<bool> seekPlaying(CompanionPtr companion, session_video::SessionVideoFileTarget target, std::int64_t now,
                                SettleKind kind);
  bool settled(Companion& companion, StageDuration drift, std::int64_t now);
  void learn(Companion& companion, SettleKind kind, StageDuration drift);
  QCoro::Task<void> startWithStage(CompanionPtr companion, session_video::SessionVideoFileTarget target,
                                   StageDuration drift, std::int64_t now);
  QCoro::Task<void> start(CompanionPtr companion, std::int64_t now);
  QCoro::Task<void> stop(CompanionPtr companion, std::int64_t now);
  void accountStopped(Companion& companion, std::int64_t now);
  QCoro::Task<void> swapFile(CompanionPtr companion, std::int64_t now);
  QCoro::Task<bool> seekOpening(CompanionPtr companion, session_video::SessionVideoFileTarget target, bool inside);
  void retryFollowWhenAllowed(const Companion& companion, std::int64_t now);
  void restartSummaryTimer();
  void logFollowSummary(Companion& companion, std::int64_t now);

  std::optional<session_video::SessionVideoFileTarget> targetOf(const Companion& companion) const;
  Coverage coverageFor(const SessionVideoCompanionDemand& demand) const;
  Coverage storedCoverage(const std::string& key) const;
  bool refreshCoverage();
  bool planMoved(const session_video::SessionVideoMappingPlanPtr& before,
                 const session_video::SessionVideoMappingPlanPtr& after) const;
  void publishSnapshots();
  CompanionPtr companionOf(const std::string& key) const;
  void removeCompanion(const CompanionPtr& companion);
  double volumeFor(const std::string& key) const;
  double baseRate() const;
  bool baseRateMoved(const Companion& companion) const;
  bool seekAllowed(const Companion& companion, std::int64_t now) const;
  static bool paceable(const Companion& companion, double volume);
  static bool nearFileEnd(const SessionVideoPlayerAdapter& player, StageDuration position);
  static bool atFileEnd(const SessionVideoPlayerAdapter& player);
  std::int64_t nowMicros() const { return clock_->nowMicros(); }

  SessionVideoPlayerFactory playerFactory_;
  std::chrono::milliseconds minimumSeekInterval_;
  std::shared_ptr<Clock> clock_;
  SessionVideoDecoderLedger ledger_;
  std::optional<ValueNotifier<std::int64_t>::ListenerId> ledgerListener_;

  std::map<std::string, SessionVideoCompanionDemand> demands_;
  std::vector<std::string> desiredKeys_;
  std::map<std::string, double> volumes_;
  std::map<std::string, session_audio::SessionAudioChannelMix> channelMixes_;
  std::map<std::string, Coverage> coverage_;
  std::map<std::string, session_video::SessionVideoDecoderDecline> declines_;
  std::vector<CompanionPtr> companions_;  // insertion order
  ValueNotifier<SessionVideoCompanionSnapshots> snapshots_{};

  SessionAudioPlaybackHost* host_ = nullptr;
  std::optional<std::uint64_t> lifecycleListener_;
  std::optional<std::uint64_t> playheadListener_;
  bool stageReady_ = false;
  bool stagePlaying_ = false;
  StageDuration lastTelemetry_{0};
  std::optional<std::int64_t> lastPlayheadAtMicros_;

  std::int64_t generation_ = 0;
  std::int64_t epochCounter_ = 0;
  bool reconciling_ = false;
  bool reconcileRequested_ = false;
  std::optional<Completer<void>> idleWaiter_;
  bool releasing_ = false;
  bool closed_ = false;
  bool disposed_ = false;

  bool following_ = false;
  bool followAgain_ = false;
  bool forcePending_ = false;
  std::unique_ptr<ClockTimer> retryTimer_;
  std::unique_ptr<ClockTimer> summaryTimer_;
};

}  // namespace quorvane::playback
