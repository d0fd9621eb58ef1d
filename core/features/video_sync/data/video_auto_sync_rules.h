#pragma once

// The rules around the automatic sync cascade: which methods a clip offers and a run leaves out, when a chirp
// match may be applied, how a missing or loose anchor is corrected by the clip's own GPS time, and which chapter
// files a split recording's slate search covers.

#include <QCoro/QCoroTask>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/features/video_sync/domain/video_auto_sync_outcome.h"
#include "core/features/session_video/domain/session_video_segment.h"
#include "core/platform/time/date_time.h"
#include "core/features/video_sync/data/slate_search_chapter.h"

namespace quorvane::video_sync {

// What a clip offers, in cascade order: a phone clip its runnable own methods (chirp, rpm), any other clip
// chirp, goproGps, rpm, captureWindow.
std::vector<VideoAutoSyncMethod> videoAutoSyncMethodsForClip(std::string_view cameraSourceId);
// A run limited to `only` leaves out every other method; an unlimited run none.
std::set<VideoAutoSyncMethod> videoAutoSyncMethodsSkippedFor(std::optional<VideoAutoSyncMethod> only);
// The same, plus goproGps and captureWindow for a phone clip.
std::set<VideoAutoSyncMethod> videoAutoSyncMethodsSkippedForClip(std::optional<VideoAutoSyncMethod> only, bool isPhoneClip);

// A chirp match may be applied on its own with a precise anchor, or when the session kept two or more slates.
bool canAutoApplyChirp(bool anchorIsApproximate, const std::optional<DateTime>& anchor, std::int64_t persistedSlates);

struct VideoAutoSyncAnchors {
  std::optional<DateTime> anchor{};
  bool approximate = false;
  std::vector<DateTime> fallbacks{};

  bool operator==(const VideoAutoSyncAnchors&) const = default;
};

// What the anchor correction needs to know of the run.
struct GpsAnchorCorrectionInput {
  std::optional<DateTime> anchor{};
  bool anchorIsApproximate = false;
  bool corroborated = false;  // the run carries a corroborated capture-window tolerance
  bool audioTierCanRun = false;  // the chirp or the RPM tier can run in this run
  std::optional<std::int64_t> clipDurationMs{};
  std::optional<DateTime> fallbackClipStart{};
  std::string sessionId{};
};

// The clip's GPS start: none when it has no GPS track or no locked fix; throws when it cannot be read.
using ClipGpsStart = std::function<QCoro::Task<std::optional<DateTime>>()>;

// The anchors to search around: the clip's GPS start time (approximate, the old anchor first among the
// fallbacks) when the anchor is missing or loose and lies more than 20 s from it; else the anchor as given.
QCoro::Task<VideoAutoSyncAnchors> gpsCorrectedAnchors(GpsAnchorCorrectionInput input, std::function<QCoro::Task<bool>()> clipHasGps,
                                                      ClipGpsStart clipGpsStart);

// The outcomes of one run, reported to a listener as they come.
class VideoAutoSyncRunReport {
 public:
  using OnOutcome = std::function<void(VideoAutoSyncMethod, const VideoAutoSyncMethodOutcome&)>;

  VideoAutoSyncRunReport(std::string sessionId, OnOutcome onOutcome)
      : sessionId_(std::move(sessionId)), onOutcome_(std::move(onOutcome)) {}

  void report(const VideoAutoSyncMethodOutcome& outcome);
  // Ends an automatic run at its first applied result.
  VideoAutoSyncBreakdown stopAt(const VideoAutoSyncAppliedResult& applied) const;
  const std::vector<VideoAutoSyncMethodOutcome>& outcomes() const { return outcomes_; }

 private:
  std::string sessionId_;
  OnOutcome onOutcome_;
  std::vector<VideoAutoSyncMethodOutcome> outcomes_;
};

// The consecutive chapters of the clip's recording from its first chapter, up to a gap in the numbering or a path
// that does not resolve; empty unless there are two or more and the first is the clip itself.
std::vector<SlateSearchChapter> slateSearchChaptersFor(
    const session_video::SessionVideoSegment& clip, const std::string& clipPath,
    const std::function<std::optional<std::string>(const session_video::SessionVideoSegment&)>& resolvePath,
    const std::vector<session_video::SessionVideoSegment>& segments);

}  // namespace quorvane::video_sync
