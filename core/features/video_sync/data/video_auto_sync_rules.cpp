/*
 * Settles what surrounds an automatic sync run: the methods on offer, the start times to search
 * around and the chapter files to include. The free functions work from their arguments alone, and
 * gpsCorrectedAnchors is a coroutine that awaits two callbacks for the clip's GPS facts once its
 * cheaper checks have passed. VideoAutoSyncRunReport holds state: it gathers outcomes in the order
 * reported, and stopAt copies that list into the breakdown. An outcome therefore has to be
 * reported before stopAt is called, or the breakdown lacks it.
 */
#include "core/features/video_sync/data/video_auto_sync_rules.h"

#include <algorithm>

#include "core/features/session_video/domain/camera_source_id.h"
#include "core/platform/database/error_text.h"
#include "core/platform/logging/app_log.h"

namespace quorvane::video_sync {

namespace {

constexpr std::int64_t kGpsAnchorAgreementMs = 20'000;

const AppLogger& autoSyncRulesLog() { return AppLog::of("audio_slate"); }

}  // namespace

std::vector<VideoAutoSyncMethod> videoAutoSyncMethodsForClip(std::string_view cameraSourceId) {
  if (session_video::CameraSourceIds::isPhone(cameraSourceId)) {
    std::vector<VideoAutoSyncMethod> methods;
    for (const auto m : {VideoAutoSyncMethod::chirp, VideoAutoSyncMethod::rpm, VideoAutoSyncMethod::phoneClock}) {
      // The filter decides whether phoneClock is offered: it appears only if
      // isRunnableAutoSyncMethod accepts it.
      if (isRunnableAutoSyncMethod(m)) methods.push_back(m);
    }
    return methods;
  }
  return {VideoAutoSyncMethod::chirp, VideoAutoSyncMethod::goproGps, VideoAutoSyncMethod::rpm,
          VideoAutoSyncMethod::captureWindow};
}

std::set<VideoAutoSyncMethod> videoAutoSyncMethodsSkippedFor(std::optional<VideoAutoSyncMethod> only) {
  std::set<VideoAutoSyncMethod> skipped;
  if (!only) return skipped;
  for (const auto m : kVideoAutoSyncMethods) {
    if (m != *only) skipped.insert(m);
  }
  return skipped;
}

std::set<VideoAutoSyncMethod> videoAutoSyncMethodsSkippedForClip(std::optional<VideoAutoSyncMethod> only, bool isPhoneClip) {
  auto skipped = videoAutoSyncMethodsSkippedFor(only);
  // The phone exclusions win over `only`: a phone clip limited to goproGps has goproGps skipped as
  // well.
  if (isPhoneClip) {
    skipped.insert(VideoAutoSyncMethod::goproGps);
    skipped.insert(VideoAutoSyncMethod::captureWindow);
  }
  return skipped;
}

// A missing anchor counts as loose even when the flag is false. With a loose anchor, one kept
// slate gives false and two give true.
bool canAutoApplyChirp(bool anchorIsApproximate, const std::optional<DateTime>& anchor, std::int64_t persistedSlates) {
  return (!anchorIsApproximate && anchor.has_value()) || persistedSlates >= 2;
}

QCoro::Task<VideoAutoSyncAnchors> gpsCorrectedAnchors(GpsAnchorCorrectionInput input,
                                                      std::function<QCoro::Task<bool>()> clipHasGps,
                                                      ClipGpsStart clipGpsStart) {
  VideoAutoSyncAnchors given{input.anchor, input.anchorIsApproximate, {}};
  if (input.fallbackClipStart) given.fallbacks.push_back(*input.fallbackClipStart);
  // A precise anchor, a corroborated window or a run without an audio tier needs no correction, so
  // these return before the clip is touched.
  if ((input.anchor && !input.anchorIsApproximate) || input.corroborated || !input.audioTierCanRun) co_return given;
  // An unknown duration counts as zero here, and the duration matters only when there is no anchor
  // at all.
  if (!input.anchor && input.clipDurationMs.value_or(0) < 1) co_return given;
  if (!co_await clipHasGps()) co_return given;
  std::optional<DateTime> gpsStart;
  try {
    gpsStart = co_await clipGpsStart();
  } catch (const std::exception&) {
    autoSyncRulesLog().debug("Could not read the clip start from its GPS; searching around the anchor given",
                {{"sessionId", input.sessionId}, {"error", db::errorTypeName(std::current_exception())}});
    // A failed GPS read is not an error of the run; the search goes on with the anchors it was
    // given.
    co_return given;
  }
  if (!gpsStart) co_return given;
  std::optional<std::int64_t> apartMs;
  // Division drops the part below a millisecond, so 20,000,900 µs becomes 20,000 ms and still
  // agrees with the anchor. Without an anchor the distance stays empty and the GPS start is taken
  // directly.
  if (input.anchor) apartMs = std::llabs(gpsStart->microsecondsSince(*input.anchor)) / 1000;
  if (!apartMs || *apartMs > kGpsAnchorAgreementMs) {
    LogFields fields{{"sessionId", input.sessionId}, {"hadAnchor", input.anchor.has_value()}};
    if (apartMs) fields.set("anchorApartMs", *apartMs);
    autoSyncRulesLog().trace("Searching around the clip's GPS start time first", fields);
    VideoAutoSyncAnchors corrected{gpsStart, true, {}};
    if (input.anchor) corrected.fallbacks.push_back(*input.anchor);
    if (input.fallbackClipStart) corrected.fallbacks.push_back(*input.fallbackClipStart);
    co_return corrected;
  }
  autoSyncRulesLog().trace("Clip GPS time agrees with the anchor", {{"sessionId", input.sessionId}, {"anchorApartMs", *apartMs}});
  co_return given;
}

void VideoAutoSyncRunReport::report(const VideoAutoSyncMethodOutcome& outcome) {
  // Stored before the listener is called, so a listener that reads outcomes() already finds this
  // one.
  outcomes_.push_back(outcome);
  if (onOutcome_) onOutcome_(outcome.method, outcome);
}

VideoAutoSyncBreakdown VideoAutoSyncRunReport::stopAt(const VideoAutoSyncAppliedResult& applied) const {
  autoSyncRulesLog().trace("Automatic auto-sync stopped at the first applied method", {{"sessionId", sessionId_}, {"source", applied.source}});
  return {outcomes_, applied};
}

std::vector<SlateSearchChapter> slateSearchChaptersFor(
    const session_video::SessionVideoSegment& clip, const std::string& clipPath,
    const std::function<std::optional<std::string>(const session_video::SessionVideoSegment&)>& resolvePath,
    const std::vector<session_video::SessionVideoSegment>& segments) {
  // These pointers refer into `segments`, so sorting them leaves the caller's list in its own
  // order.
  std::vector<const session_video::SessionVideoSegment*> group;
  for (const auto& s : segments) {
    if (s.groupId == clip.groupId) group.push_back(&s);
  }
  std::stable_sort(group.begin(), group.end(), [](auto a, auto b) { return a->chapterIndex < b->chapterIndex; });
  std::vector<SlateSearchChapter> chapters;
  std::optional<std::int64_t> previous;
  for (const auto* s : group) {
    // Chapters 1, 2, 4 stop after 2. A repeated index stops the walk too, while the first index
    // may be any number.
    if (previous && s->chapterIndex != *previous + 1) break;
    const auto path = resolvePath(*s);
    if (!path) break;
    chapters.push_back({*path, s->durationMs});
    previous = s->chapterIndex;
  }
  // A clip that is not the first of its group fails the path comparison, so it gets no chapters
  // even if the whole group resolves.
  if (chapters.size() < 2 || chapters.front().path != clipPath) return {};
  return chapters;
}

}  // namespace quorvane::video_sync
