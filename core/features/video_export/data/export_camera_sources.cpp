/*
 * Turns the camera widgets of a layout into timed video sources for a single-session clip. Each
 * widget's source id is matched to the first footage segment that covers the clip, that segment's
 * later chapters are added, and every chapter gets its position in its own file when the clip
 * starts plus the range in which it shows. The clip must already be resolved, since its telemetry
 * range, main camera and background key decide what is placed and what is left out.
 */
#include "core/features/video_export/data/export_camera_sources.h"

#include <algorithm>
#include <set>

#include "core/features/session_video/domain/session_video_composition.h"
#include "core/platform/logging/app_log.h"

namespace quorvane::video_export {

using overlay_layouts::OverlayWidgetType;
using session_video::SessionVideoExportSource;
using session_video::SessionVideoExportSourceChapter;
using session_video::SessionVideoSegment;
using session_video::sessionVideoRecordingKey;

std::vector<SessionVideoExportSource> cameraSourcesFor(const VideoExportClip& clip,
                                                       const overlay_layouts::SessionVideoLayoutDocument& layout,
                                                       const session_video::SessionVideoAlignment& alignment,
                                                       const ExportFootage& footage) {
  const auto& log = AppLog::of("video_export");
  if (clip.isStitched()) {
    const auto cameraWidgets = std::count_if(layout.widgets.begin(), layout.widgets.end(),
                                             [](const auto& widget) { return widget.type == OverlayWidgetType::camera; });
    if (cameraWidgets > 0) {
      log.info("camera sources omitted: spliced export cannot place a camera tile", {{"cameraWidgets", cameraWidgets}});
    }
    return {};
  }
  const std::int64_t coverageEnd = clip.shownTelemetryEndMs();
  const std::int64_t clipStart = clip.telemetryStartMs;
  std::vector<SessionVideoExportSource> sources;
  std::set<std::string> seen;
  for (const auto& widget : layout.widgets) {
    const auto& id = widget.cameraConfig.sourceId;
    // The insert comes last in the chain, so a hidden widget or one of another type does not use
    // up the id for a visible camera widget after it.
    if (!widget.visible || widget.type != OverlayWidgetType::camera || id.empty() || !seen.insert(id).second) continue;
    if (clip.mainCameraSourceId && id == *clip.mainCameraSourceId) {
      log.info("camera source omitted: sourceId=" + id + " is the full-frame background.");
      continue;
    }
    const auto* covering = coveringSegmentForSource(alignment, footage, id, clipStart, coverageEnd);
    // A widget that names the background by its group id would repeat the full-frame picture in a
    // tile. The recording key is compared as well, because the clip stores its background by that
    // key.
    if (covering && covering->groupId == id && sessionVideoRecordingKey(*covering) == clip.backgroundGroupKey) {
      log.info("camera source omitted: sourceId=" + id + " is the recording drawn full-frame as the background.");
      continue;
    }
    if (!covering) {
      log.warning("camera source omitted: no covering segment", {{"sourceId", id},
                                                                 {"clipTelemetryStartMs", clipStart},
                                                                 {"coverageEndTelemetryMs", coverageEnd},
                                                                 {"referenceOffsetMs", alignment.referenceOffsetMs()}});
      continue;
    }
    const auto key = sessionVideoRecordingKey(*covering);
    std::vector<SessionVideoSegment> later;
    for (const auto& segment : footage.segments) {
      // Earlier chapters are not wanted, as the covering one is where the tile starts. The address
      // test works because covering points into footage.segments.
      if (&segment != covering && sessionVideoRecordingKey(segment) == key &&
          segment.sessionStartMs > covering->sessionStartMs) {
        later.push_back(segment);
      }
    }
    std::stable_sort(later.begin(), later.end(), chapterOrderLess);
    // These pointers refer into later, which must not grow or be sorted again from here on.
    std::vector<const SessionVideoSegment*> chapters{covering};
    for (const auto& segment : later) chapters.push_back(&segment);

    // One offset and one anchor, taken from the covering chapter, serve all its chapters, so they
    // stay in step with each other.
    const std::int64_t offset = alignment.clipOffsetMs(*covering);
    const std::int64_t anchor = alignment.anchorStartMsOf(key, covering->sessionStartMs);
    const auto positionAt = [&](const SessionVideoSegment& chapter, std::int64_t t) {
      return session_video::independentSourceVideoPositionMsForTelemetry(anchor, offset, chapter.sessionStartMs, t);
    };
    std::vector<SessionVideoExportSourceChapter> retained;
    for (std::size_t i = 0; i < chapters.size(); ++i) {
      const auto& chapter = *chapters[i];
      const std::int64_t atStart = positionAt(chapter, clipStart);
      std::optional<std::int64_t> end;
      if (clip.clipEndMs) end = std::max<std::int64_t>(0, positionAt(chapter, clip.telemetryEndMs));
      if (i + 1 < chapters.size()) {
        // The difference of the two files' positions at the same moment is where the next chapter
        // takes over in this one's time: at 5000 here and −55000 in the next, this chapter ends at
        // 60000.
        const std::int64_t byNext = atStart - positionAt(*chapters[i + 1], clipStart);
        // The earlier of clip end and takeover wins. With neither, the end stays empty and the
        // chapter plays on.
        end = end ? std::min(*end, byNext) : byNext;
      }
      const std::int64_t visibleStart = std::max<std::int64_t>(atStart, 0);
      // A chapter whose range is empty, such as one that opens after the clip has ended, is
      // dropped. The first is kept regardless, so retained.front() below has an element.
      if (i == 0 || !end || *end > visibleStart) retained.push_back({chapter.localPath, atStart, visibleStart, end});
    }
    const auto& head = retained.front();
    SessionVideoExportSource source{.sourceId = id,
                                    .path = head.path,
                                    .timingOffsetMs = head.timingOffsetMs,
                                    .visibleStartMs = head.visibleStartMs,
                                    .visibleEndMs = head.visibleEndMs};
    // A lone chapter is fully described by the source's own fields; the list is filled only when
    // there is a change of file to describe.
    if (retained.size() >= 2) source.chapters = retained;
    log.info("camera source resolved: sourceId=" + id + " timingOffsetMs=" + std::to_string(head.timingOffsetMs) +
             " visible=" + std::to_string(head.visibleStartMs) + ".." +
             (head.visibleEndMs ? std::to_string(*head.visibleEndMs) : std::string("open")) +
             " chapters=" + std::to_string(retained.size()) + " alignment=" + alignment.placementOf(*covering) + ".");
    sources.push_back(std::move(source));
  }
  return sources;
}

}  // namespace quorvane::video_export
