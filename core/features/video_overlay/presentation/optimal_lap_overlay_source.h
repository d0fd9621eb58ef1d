#pragma once

// What an optimal lap's video tile draws its overlay from: the frame source of each session whose footage
// the lap's plan cuts, the layout adapted for a day's lap, and the optimal lap's own elapsed time at a time
// of one of its source sessions. Frame sources are built on first request and kept per session key until
// other labels or another sector timing snapshot (other objects, whatever their content) are handed in.
// Main loop only.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/features/lap_timing/domain/day_optimal_lap_analysis.h"
#include "core/features/overlay_layouts/domain/session_video_layout_document.h"
#include "core/features/session_video/domain/optimal_lap_video_plan.h"
#include "core/features/video_overlay/domain/session_video_overlay_labels.h"
#include "core/features/video_overlay/presentation/session_video_overlay_frame_source.h"
#include "core/features/video_overlay/presentation/spliced_overlay_frames.h"

namespace quorvane::video_overlay {

class OptimalLapOverlaySource {
 public:
  using Labels = std::shared_ptr<const SessionVideoOverlayLabels>;
  using Snapshot = std::shared_ptr<const session_video::SessionVideoSectorTimingSnapshot>;
  using FrameSource = std::shared_ptr<SessionVideoOverlayFrameSource>;

  // The optimal lap of one session.
  static std::shared_ptr<OptimalLapOverlaySource> session(playback::SessionPlaybackData::Ptr playback,
                                                          session_video::OptimalLapVideoPlan plan,
                                                          SessionRecordingSummary session);
  // The day's optimal lap or its Video Optimal lap, cut from the sessions by key.
  static std::shared_ptr<OptimalLapOverlaySource> day(std::string anchorKey, lap_timing::DayOptimalLapAnalysis dayAnalysis,
                                                      session_video::OptimalLapVideoPlan plan,
                                                      DayOptimalContributors sessions);

  const session_video::OptimalLapVideoPlan& plan() const { return plan_; }
  const std::string& anchorKey() const { return anchorKey_; }
  const DayOptimalContributors& sessions() const { return sessions_; }
  const std::optional<lap_timing::DayOptimalLapAnalysis>& dayAnalysis() const { return dayAnalysis_; }

  // The frame source of a source session's footage (none: the analysed session); none for a session the
  // plan does not draw on.
  FrameSource frameSourceFor(const std::optional<std::string>& sessionKey, const Labels& labels,
                             const std::vector<std::string>& overlayChannelIds, const Snapshot& snapshot);
  // The layout as given for one session's lap; for a day's lap without the items that fit one session only.
  overlay_layouts::SessionVideoLayoutDocumentPtr layoutFor(overlay_layouts::SessionVideoLayoutDocumentPtr layout) const;
  // The optimal lap's elapsed time at `sourceMs` of a session: inside one of its sections, that section's place
  // in the lap plus the time into it (the first such section); else the nearer edge of its nearest section
  // (the earlier one on a tie); 0 when the session gives no section.
  std::int64_t lapElapsedMsFor(const std::optional<std::string>& sessionKey, std::int64_t sourceMs) const;

 private:
  OptimalLapOverlaySource() = default;
  const std::optional<SessionVideoSharedGeometry>& sharedGeometry();
  const std::optional<lap_timing::PreparedDeltaReference>& dayDeltaReference();

  session_video::OptimalLapVideoPlan plan_;
  std::string anchorKey_;
  DayOptimalContributors sessions_;
  std::optional<lap_timing::DayOptimalLapAnalysis> dayAnalysis_;
  std::map<std::string, FrameSource> frameSources_;
  Labels frameSourceLabels_;
  Snapshot frameSourceSnapshot_;
  bool labelsRemembered_ = false;
  std::optional<std::optional<SessionVideoSharedGeometry>> sharedGeometry_;
  std::optional<std::optional<lap_timing::PreparedDeltaReference>> dayDeltaReference_;
};

}  // namespace quorvane::video_overlay
