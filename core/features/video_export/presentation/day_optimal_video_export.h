#pragma once

// A day's optimal lap as a video: which sectors' quickest passes were filmed, the quickest filmed pass in place
// of each one that was not, the contributing sessions loaded, and whether the timeline can cut the plan; then
// the layout a composite can feed and the export request that carries the plan to the queue.

#include <QCoro/QCoroTask>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/features/lap_timing/domain/day_optimal_lap_analysis.h"
#include "core/features/overlay_layouts/domain/session_video_layout_document.h"
#include "core/features/session/data/session_stream_store.h"
#include "core/features/session/domain/session_recording_summary.h"
#include "core/features/session_video/domain/optimal_lap_video_plan.h"
#include "core/features/session_video/domain/session_video_segment.h"
#include "core/features/video_export/presentation/video_export_request_builder.h"
#include "core/platform/async/completer.h"
#include "core/platform/time/date_time.h"

namespace quorvane::video_export {

// Why no video of the day's optimal lap can be made.
enum class DayOptimalVideoExportIssue { analysisUnavailable, planUnavailable, footageUnavailable, sourceVideoMissing };

std::string_view nameOf(DayOptimalVideoExportIssue issue);

// Reads contributors' CAN-bus channels when a layout shows a channel readout. Two requests for one session
// share its pending read; a read that gives no channel is forgotten so that the next request reads again.
class DayOptimalExtraChannelLoader {
 public:
  explicit DayOptimalExtraChannelLoader(std::shared_ptr<session::SessionStreamSource> repository);

  QCoro::Task<session::SessionCanBusChannelData> load(SessionRecordingSummary summary);
  bool holds(const SessionRecordingSummary& summary) const { return loads_.contains(summary.storageKey()); }

 private:
  std::shared_ptr<session::SessionStreamSource> repository_;
  std::map<std::string, SharedFuture<session::SessionCanBusChannelData>> loads_;
};

// What a video of the day's optimal lap shows: its plan, the sectors taken from slower filmed passes and the
// lap time the headline shows (the lap the video really shows when a sector was substituted).
struct DayOptimalVideoComposite {
  session_video::OptimalLapVideoPlan plan;
  std::vector<session_video::DayOptimalVideoSubstitution> substitutions;
  std::int64_t dayOptimalLapDurationMs = 0;
  std::map<std::string, DateTime> sessionStartTimes;

  std::int64_t headlineLapDurationMs() const {
    return substitutions.empty() ? dayOptimalLapDurationMs : plan.lapDurationMs();
  }
  std::optional<std::chrono::microseconds> lostTime() const {
    return session_video::totalDayOptimalLostTime(substitutions);
  }
};

// The outcome of preparing a day's optimal lap video: an issue, or the plan and its loaded sessions.
struct DayOptimalVideoExportPreparation {
  std::shared_ptr<DayOptimalExtraChannelLoader> channelLoader;  // only in a clean preparation
  std::map<std::string, DateTime> sessionStartTimes;
  lap_timing::DayOptimalLapAnalysis analysis;
  std::optional<session_video::OptimalLapVideoPlan> plan;
  std::optional<std::int64_t> dayOptimalLapDurationMs;
  std::vector<session_video::DayOptimalVideoSubstitution> substitutions;
  video_overlay::DayOptimalContributors sessions;
  std::optional<video_overlay::DayOptimalExportSession> dayBestSession;
  std::optional<DayOptimalVideoExportIssue> issue;

  int contributingSessionCount() const;
  std::optional<std::int64_t> optimalLapTimeMs() const;
  std::optional<std::chrono::microseconds> lostToUnfilmedSectors() const;
  std::optional<DayOptimalVideoComposite> composite() const;
  // The composite when at least one sector was substituted.
  std::optional<DayOptimalVideoComposite> videoOptimalComposite() const;
  // The same preparation, with the CAN-bus channels of contributors that lack them when the layout shows a
  // channel readout.
  QCoro::Task<DayOptimalVideoExportPreparation> withOverlayChannelsFor(
      overlay_layouts::SessionVideoLayoutDocument layout) const;
};

// The plan and the summaries of every session the plan resolution knew, by session key.
struct DayOptimalResolvedPlan {
  std::optional<session_video::DayOptimalVideoPlanResult> planned;
  std::map<std::string, SessionRecordingSummary> summariesByKey;
};

class DayOptimalVideoExportPreparer {
 public:
  using SessionsLoader = std::function<QCoro::Task<std::vector<SessionRecordingSummary>>()>;
  using LinksLoader = std::function<QCoro::Task<std::vector<session_video::SessionVideoSegment>>(SessionRecordingSummary)>;
  using ExportSessionLoader = std::function<QCoro::Task<video_overlay::DayOptimalExportSession>(SessionRecordingSummary)>;

  // `loadSessions` lists the library's sessions, `loadLinks` a session's linked footage; `channels` reads
  // CAN-bus channels for layouts with a channel readout.
  DayOptimalVideoExportPreparer(SessionsLoader loadSessions, LinksLoader loadLinks,
                                std::shared_ptr<session::SessionStreamSource> channels = nullptr);

  // The video plan of the analysis: each sector's quickest pass when its footage covers it, else the quickest
  // pass that is verified filmed. A session whose links cannot be read keeps its passes eligible but never
  // gives a substitute.
  QCoro::Task<DayOptimalResolvedPlan> resolvePlan(lap_timing::DayOptimalLapAnalysis analysis,
                                                  SessionRecordingSummary anchor,
                                                  std::vector<SessionRecordingSummary> knownCandidates) const;
  // The plan, the loaded contributors (the anchor's data as given) and the timeline's verdict on cutting it.
  QCoro::Task<DayOptimalVideoExportPreparation> prepare(lap_timing::DayOptimalLapAnalysis analysis,
                                                        SessionRecordingSummary anchor, playback::SessionPlaybackData::Ptr anchorData,
                                                        std::vector<SessionRecordingSummary> knownCandidates,
                                                        ExportSessionLoader loadExportSession) const;

 private:
  SessionsLoader loadSessions_;
  LinksLoader loadLinks_;
  std::shared_ptr<session::SessionStreamSource> channels_;
};

// |duration| in seconds with two decimals and "s": 420 ms → "0.42s", −1,234 ms → "1.23s".
std::string formatDayOptimalLostTime(std::chrono::microseconds duration);

// The layout with its single-session widgets (chase map, sector card) hidden and the main camera unframed;
// the very same document when there is nothing to change.
overlay_layouts::SessionVideoLayoutDocumentPtr dayOptimalLayoutFor(overlay_layouts::SessionVideoLayoutDocumentPtr layout);

// The export request of a clean preparation; none without a plan or with an issue.
QCoro::Task<std::optional<VideoExportPrepareRequest>> buildDayOptimalVideoExportRequest(
    SessionRecordingSummary anchor, playback::SessionPlaybackData::Ptr anchorData,
    overlay_layouts::SessionVideoLayoutDocumentPtr layout, video_overlay::SessionVideoOverlayLabels labels,
    DayOptimalVideoExportPreparation preparation, const VideoExportRequestBuilder& builder,
    session_video::SessionVideoExportJobText text);

}  // namespace quorvane::video_export
