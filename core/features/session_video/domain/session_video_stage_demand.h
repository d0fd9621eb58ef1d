#pragma once

// What a screen wants the footage stage to show (a demand) and what the stage shows (snapshots). The stage
// coordinator reconciles the newest demand into one player and publishes these values.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "core/features/session_video/domain/session_video_mapping_plan.h"

namespace quorvane::session_video {

// Move the playhead to a telemetry time.
struct SeekToTelemetry {
  StageDuration telemetry{0};
  bool operator==(const SeekToTelemetry&) const = default;
};
// Keep the player where it is.
struct PreserveCurrentPosition {
  bool operator==(const PreserveCurrentPosition&) const = default;
};
using SessionVideoPositionIntent = std::variant<PreserveCurrentPosition, SeekToTelemetry>;

enum class SessionVideoStageRole { view };

struct SessionVideoStageDemand {
  SessionVideoStageRole role = SessionVideoStageRole::view;
  SessionVideoSourcePlan source{};
  SessionVideoPositionIntent positionIntent{PreserveCurrentPosition{}};
  bool playWhenReady = false;
  bool monitoringMuted = false;

  // The same demand with another intent, and another play state when one is given.
  SessionVideoStageDemand copyWith(SessionVideoPositionIntent intent,
                                   std::optional<bool> playWhenReadyOverride = std::nullopt) const {
    auto copy = *this;
    copy.positionIntent = intent;
    if (playWhenReadyOverride) copy.playWhenReady = *playWhenReadyOverride;
    return copy;
  }
};

enum class SessionVideoStagePhase { idle, waitingForMedia, initializing, ready, releasing, error, closing, disposed };
enum class SessionVideoFailureCategory { mediaReservation, initialization, mapping, command, disposal };
enum class SessionVideoActivationResult { ready, superseded, error, closed };

const char* sessionVideoStagePhaseName(SessionVideoStagePhase phase);
const char* sessionVideoFailureCategoryName(SessionVideoFailureCategory category);
const char* sessionVideoActivationResultName(SessionVideoActivationResult result);

// The video surface of one player; the stage only passes it through to the screen that draws it.
class SessionVideoRenderSurface {
 public:
  virtual ~SessionVideoRenderSurface() = default;
};

struct SessionVideoStageSnapshot {
  SessionVideoStagePhase phase = SessionVideoStagePhase::idle;
  std::int64_t demandGeneration = 0;
  std::int64_t playerEpoch = 0;
  std::optional<SessionVideoStageRole> role{};
  std::optional<std::string> sourceKey{};
  bool isPlaying = false;  // always false outside ready
  std::shared_ptr<SessionVideoRenderSurface> renderSurface{};  // only in ready
  std::optional<SessionVideoFailureCategory> failureCategory{};  // only in error

  bool operator==(const SessionVideoStageSnapshot&) const = default;
};

struct SessionVideoPlayheadSnapshot {
  StageDuration telemetry{0};
  StageDuration filePosition{0};   // inside the played file (for a composition, the composed file)
  StageDuration fileDuration{0};   // zero while the player reports none
  std::optional<SessionVideoMappingEntryKey> entryKey{};  // the chapter being played

  bool operator==(const SessionVideoPlayheadSnapshot&) const = default;
};

// What a suspension hands back: the demand to resume with, at the position the player had.
struct SessionVideoSuspensionToken {
  SessionVideoStageDemand demand{};
};

}  // namespace quorvane::session_video
