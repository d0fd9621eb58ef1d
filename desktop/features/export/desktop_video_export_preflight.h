#pragma once

// Whether the footage an export needs is on this computer and covers what was chosen, checked while the
// export dialog is open and again right before queueing.

#include <QCoro/QCoroTask>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/features/playback/presentation/session_playback_data.h"
#include "core/features/session/domain/session_recording_summary.h"
#include "core/features/session_video/domain/session_video_export_job.h"
#include "core/features/session_video/domain/session_video_export_job_snapshot.h"
#include "core/features/video_export/data/export_clip_resolution.h"
#include "core/features/video_export/presentation/day_optimal_video_export.h"
#include "desktop/features/video/linked_footage.h"

namespace quorvane::desktop {

enum class DesktopVideoExportBlocker { noLinkedFootage, sourceFileMissing, targetNotCovered, optimalLapUnavailable };

std::string nameOf(DesktopVideoExportBlocker blocker);

enum class DesktopOptimalExportScope { sessionOptimal, dayOptimal };

std::string nameOf(DesktopOptimalExportScope scope);

struct DesktopVideoExportPreflightResult {
  std::optional<DesktopVideoExportBlocker> blocker;  // none: the export may go
  std::optional<session_video::SessionVideoExportFailureReason> reason;
  std::vector<session_video::SessionVideoSegment> missingSegments;  // only for sourceFileMissing
  // A lap or lap range no camera films whole: the stretches of its window no camera films (telemetry ms).
  std::vector<video_export::TelemetrySpan> unfilmed;
  // A lap or lap range the cameras film together but no one of them whole: where each stops and the next films on
  // (telemetry ms).
  std::vector<session_video::SessionVideoCameraHandover> handovers;
  // The clip group the export shows because the Background does not film the choice; none when it does.
  std::optional<std::string> standInClipGroupId;
  // The session's clips, on this computer or not (to name the stand-in as Manage does).
  std::vector<session_video::SessionVideoSegment> segments;
  // A target the export may go with: the playback data it was judged by, holding only the clips on this computer
  // (another camera's missing clip left out), which the export draws from.
  playback::SessionPlaybackData::Ptr footage;

  // A timed-laps-only whole video whose timed laps were not filmed.
  bool timedLapsUnfilmed(const session_video::SessionVideoExportTarget& target) const;
};

class DesktopVideoExportPreflight {
 public:
  using LoadSegments =
      std::function<QCoro::Task<std::vector<session_video::SessionVideoSegment>>(SessionRecordingSummary)>;
  // Answers whether a file exists; the desktop one asks on a worker and counts a time-out as missing.
  using FileExists = std::function<QCoro::Task<bool>(std::string path)>;
  using ExplainFootage = std::function<QCoro::Task<std::map<std::string, LinkedFootageUnavailability>>(
      std::vector<session_video::SessionVideoSegment>)>;

  DesktopVideoExportPreflight(LoadSegments loadSegments, FileExists fileExists, ExplainFootage explainFootage);

  // The Background's key (the layout's mainCameraSourceId) for the session's clips; empty without one.
  using MainCameraOf = std::function<std::string(const std::vector<session_video::SessionVideoSegment>&)>;

  // The segments come from `playbackData` when it has some, else from the link store. A clip that is not on this
  // computer blocks the export when it is the Background's (`mainCameraSourceId`), when nothing else is, or when
  // the rest does not cover the target; another camera's is left out. Link-store and timeline failures other than
  // a refusal of the target reach the caller.
  QCoro::Task<DesktopVideoExportPreflightResult> check(SessionRecordingSummary session,
                                                       session_video::SessionVideoExportTarget target,
                                                       std::optional<std::string> mainCameraSourceId = std::nullopt,
                                                       playback::SessionPlaybackData::Ptr playbackData = nullptr);
  // The same with the Background worked out from the clips the check reads.
  QCoro::Task<DesktopVideoExportPreflightResult> check(SessionRecordingSummary session,
                                                       session_video::SessionVideoExportTarget target,
                                                       MainCameraOf mainCameraOf);
  // A day-optimal cut from several sessions: the preparation's issue, the cuts and the files they use.
  QCoro::Task<DesktopVideoExportPreflightResult> checkDayOptimal(
      SessionRecordingSummary session, video_export::DayOptimalVideoExportPreparation preparation,
      std::optional<overlay_layouts::SessionVideoLayoutDocument> layoutDocument = std::nullopt);
  // The one explanation of a sourceFileMissing result; none for other results and on any failure.
  QCoro::Task<std::optional<LinkedFootageUnavailability>> explainMissingSources(DesktopVideoExportPreflightResult result);

 private:
  QCoro::Task<DesktopVideoExportPreflightResult> run(SessionRecordingSummary session,
                                                     session_video::SessionVideoExportTarget target,
                                                     std::optional<std::string> mainCameraSourceId,
                                                     MainCameraOf mainCameraOf,
                                                     playback::SessionPlaybackData::Ptr playbackData);

  LoadSegments loadSegments_;
  FileExists fileExists_;
  ExplainFootage explainFootage_;
};

}  // namespace quorvane::desktop
