#pragma once

// One tile of the lap video band as the synchronisation engine drives it: the main player on which the
// tile's footage plays, at most one standby player on which the next file is prepared before a cut or a
// chapter join (or on which the previous file stays parked), and the tile's drift state, learned seek lead
// and rate. A player plays one file; another file means another player. The side owns both players; the
// tile's stage (none for the optimal lap) borrows the main one. Main loop only.

#include <QCoro/QCoroTask>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/features/lap_analysis/presentation/lap_video_targets.h"
#include "core/features/playback/presentation/session_video_player_adapter.h"
#include "core/features/session/domain/session_recording_summary.h"
#include "core/platform/async/completer.h"
#include "core/platform/time/clock.h"
#include "core/platform/values/value_notifier.h"
#include "desktop/features/lap_analysis/video/lap_tile_stage.h"

namespace quorvane::desktop {

// A player for one clip's file; it opens the file when initialised.
using LapVideoPlayerFactory =
    std::function<playback::SessionVideoPlayerAdapterPtr(const lap_analysis::LapVideoClip& clip)>;
// Whether two clips are one file on disk (path, size and modification time on the desktop).
using LapVideoSameFile = std::function<bool(const lap_analysis::LapVideoClip&, const lap_analysis::LapVideoClip&)>;

class LapVideoSide final : public std::enable_shared_from_this<LapVideoSide> {
 public:
  using PlayerPtr = playback::SessionVideoPlayerAdapterPtr;
  static constexpr std::int64_t kInitialSeekLeadMs = 300;

  LapVideoSide(std::string role, std::shared_ptr<LapTileStage> stage, LapVideoPlayerFactory createPlayer,
               LapVideoSameFile sameFile, std::shared_ptr<Clock> clock);
  ~LapVideoSide();
  LapVideoSide(const LapVideoSide&) = delete;
  LapVideoSide& operator=(const LapVideoSide&) = delete;

  // Opens the clip on the main player (reusing it for the same file unless a fresh one is asked for);
  // whether the clip is now open there. `onNewPlayer` runs when another player was made.
  QCoro::Task<bool> open(lap_analysis::LapVideoClip clip, bool freshPlayer, std::function<void()> onNewPlayer);
  // Prepares the standby player paused at `positionMs` of the clip.
  QCoro::Task<void> prewarm(lap_analysis::LapVideoClip clip, SessionRecordingSummary session, std::int64_t positionMs,
                            std::function<void()> onNewPlayer);
  // Swaps the prepared standby player in; false (changing nothing) unless it holds exactly this clip.
  bool takeStandby(const lap_analysis::LapVideoClip& clip, LapTileStage::TelemetryAt telemetryAt);
  QCoro::Task<void> play();
  QCoro::Task<void> pause();
  QCoro::Task<void> seek(std::int64_t positionMs);
  // Changes under 0.005 are not sent.
  QCoro::Task<void> setRate(double rate);
  // Completes after `delay`, or at once when another wait starts or the wait is cancelled.
  QCoro::Task<void> wait(std::chrono::milliseconds delay);
  void cancelWait();
  void learnSeekLead(std::int64_t landedMs);
  void retry() { failedClip.reset(); }
  // Not seeking (no answer pending) and within `toleranceMs` of the position.
  bool isSettledAt(std::int64_t positionMs, std::int64_t toleranceMs = 50) const;
  void disposePlayback();

  // ---- the engine's per-tile state
  const std::string role;
  const std::shared_ptr<LapTileStage> stage;
  bool muted = true;
  PlayerPtr player;
  std::optional<lap_analysis::LapVideoClip> clip;
  std::optional<SessionRecordingSummary> summary;
  std::optional<lap_analysis::LapVideoClip> failedClip;
  bool opening = false;
  bool resyncPending = false;
  bool covered = true;
  double trim = 0.0;
  bool landing = false;
  std::optional<std::int64_t> lastResyncMs;
  int unresponsiveStrikes = 0;
  std::optional<std::string> reopenedPath;
  PlayerPtr abandonedPlayer;
  std::int64_t seekLeadMs = kInitialSeekLeadMs;
  std::int64_t openGeneration = 0;
  bool disposed = false;
  PlayerPtr standbyPlayer;
  std::optional<lap_analysis::LapVideoClip> standbyClip;
  std::optional<SessionRecordingSummary> standbySummary;
  std::optional<std::int64_t> standbyPositionMs;
  bool prewarming = false;
  std::int64_t prewarmGeneration = 0;
  std::optional<double> appliedRate;
  ValueNotifier<std::optional<double>> rate{std::nullopt};
  std::optional<std::string> demandKey;
  std::int64_t demandGeneration = 0;

 private:
  PlayerPtr makePlayer(const lap_analysis::LapVideoClip& clip);
  void park(PlayerPtr player);
  void retire(PlayerPtr player);
  bool sameFile(const std::optional<lap_analysis::LapVideoClip>& a, const lap_analysis::LapVideoClip& b) const;

  LapVideoPlayerFactory createPlayer_;
  LapVideoSameFile sameFile_;
  std::shared_ptr<Clock> clock_;
  std::unique_ptr<ClockTimer> waitTimer_;
  std::optional<Completer<void>> waitCompleter_;
  int pendingSeeks_ = 0;
};

}  // namespace quorvane::desktop
