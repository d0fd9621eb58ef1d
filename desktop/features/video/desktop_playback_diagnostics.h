#pragma once

// Per player, playback cut into runs (from play until pause, another clip or disposal), each logged with the
// frames libmpv dropped and delayed during it, and once per clip how libmpv decodes it. Reads go through the
// player's bounded property read; the log work runs on a serial queue whose failures are swallowed, so the
// recorder never fails its player. Main loop only.

#include <QCoro/QCoroTask>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/platform/time/clock.h"
#include "desktop/features/video/mpv_player.h"

namespace quorvane::desktop {

// libmpv's "frame-drop-count", "decoder-frame-drop-count" and "vo-delayed-frame-count"; all absent when unread.
struct DesktopFrameCounters {
  std::optional<std::int64_t> droppedFrames;
  std::optional<std::int64_t> decoderDroppedFrames;
  std::optional<std::int64_t> delayedFrames;
  bool operator==(const DesktopFrameCounters&) const = default;
};

// One counter over a run's samples (start, one before each seek, end): absent with fewer than two or any
// absent; else the first interval counts the growth (or the second value itself when the counter went back,
// libmpv having reset it), and every later sample, taken after a seek, counts whole.
std::optional<std::int64_t> desktopFrameCounterTotal(const std::vector<std::optional<std::int64_t>>& samples);

class DesktopPlaybackDiagnostics {
 public:
  using PropertyReader = std::function<QCoro::Task<std::optional<std::string>>(std::string name)>;
  static constexpr std::chrono::milliseconds kSeekSampleLimit{100};
  static constexpr std::chrono::milliseconds kCloseLimit{2000};

  DesktopPlaybackDiagnostics(PropertyReader reader, DesktopPlaybackRole role, std::shared_ptr<Clock> clock = nullptr);
  ~DesktopPlaybackDiagnostics();
  DesktopPlaybackDiagnostics(const DesktopPlaybackDiagnostics&) = delete;
  DesktopPlaybackDiagnostics& operator=(const DesktopPlaybackDiagnostics&) = delete;

  void clipOpened(std::string tag);
  void playingChanged(bool playing);
  // Samples the counters before a seek; waits for them at most 100 ms.
  QCoro::Task<void> beforeSeek();
  // Logs the running run ("close"), waits for the log work at most 2 s, then runs the player's disposal.
  QCoro::Task<void> closeBefore(std::function<QCoro::Task<void>()> dispose);

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace quorvane::desktop
