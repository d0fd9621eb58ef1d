#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/features/session_video/domain/session_video_clip_sync_status.h"
#include "core/features/session_video/domain/video_media_format.h"
#include "core/platform/time/date_time.h"

namespace quorvane::session_video {

struct SessionVideoSegmentUpdate;

// One video file linked to a session: one file of one camera recording, placed on the session timeline. A
// camera writes a long recording as several chapter files; they share one group id, which names the
// recording, and differ in their 1-based chapter index. Segments are values: every change is a copy.
struct SessionVideoSegment {
  std::string localPath{};  // absolute; empty when the clip has no local file
  std::string sourceId{};   // camera source id ("gopro", "phoneRear", …)
  std::string groupId{};
  std::int64_t chapterIndex = 0;
  std::optional<std::string> sourceFileName{};  // the file's name on the camera or card
  // Where the file lies on the session timeline, ms from the session start; a stored segment starts
  // before it ends.
  std::int64_t sessionStartMs = 0;
  std::int64_t sessionEndMs = 0;

  std::optional<std::string> sourceFolder{};  // the folder on the camera or card
  // The camera clock's times of the first frame and of the end of the file.
  std::optional<DateTime> captureStartedAt{};
  std::optional<DateTime> captureEndedAt{};
  std::optional<std::int64_t> durationMs{};  // media duration
  std::optional<std::int64_t> fileSizeBytes{};

  // The chosen synchronisation offset (none: not synchronised) and how it was found ("chirp", "goproGps",
  // "rpm", "captureWindow", "manual", "phoneClock", "soundMatch"); the last automatic offset, kept so that
  // it can be restored after a manual change; the session's video alignment the offset was taken from.
  std::optional<std::int64_t> syncOffsetMs{};
  std::optional<std::string> syncSource{};
  std::optional<std::int64_t> autoSyncOffsetMs{};
  std::optional<std::string> autoSyncSource{};
  std::optional<std::string> summaryAlignmentId{};

  // Framing: quarter turns (0..3), zoom (used through effectiveZoomScale), pan (0 is centred), mirror.
  std::int64_t rotationQuarterTurns = 0;
  double zoomScale = 1.0;
  double panX = 0.0;
  double panY = 0.0;
  bool mirrorImage = false;
  // The clip's camera box: its aspect's wire name ("free", "landscape", "portrait"; empty for none) and
  // its place, which counts only when all four are known.
  std::string boxAspect{};
  std::optional<double> boxX{};
  std::optional<double> boxY{};
  std::optional<double> boxWidth{};
  std::optional<double> boxHeight{};

  std::optional<VideoMediaFormat> format{};  // none until probed

  // A lighter copy of the file: its path, its size, the source's size when it was made, where it starts
  // within the source and how long it lasts.
  std::optional<std::string> proxyPath{};
  std::optional<std::int64_t> proxySizeBytes{};
  std::optional<std::int64_t> proxySourceSizeBytes{};
  std::int64_t proxyOffsetMs = 0;
  std::optional<std::int64_t> proxyDurationMs{};

  // Carried unchanged through reads, copies and writes; nothing here computes it.
  std::optional<std::string> footageStart{};

  // Set on reading a file that ends before the footage its index lists (a copy cut short after it came in):
  // `durationMs` and `sessionEndMs` then count what the file holds, and these keep what the index lists (its
  // length, and how much later its placement ended) for the next write. Never stored themselves.
  std::optional<std::int64_t> listedDurationMs{};
  std::int64_t cutAwayMs = 0;
  bool isCutShort() const { return listedDurationMs.has_value(); }

  // A copy with the given fields replaced. A field left empty keeps its value; of the optional fields only
  // the sync offset, the alignment id and footageStart can be cleared, each by its flag. The source
  // fields, the capture end, the file size, the box, the proxy and footageStart itself cannot be set.
  SessionVideoSegment copyWith(const SessionVideoSegmentUpdate& update) const;

  // The zoom clamped to 1..8.
  double effectiveZoomScale() const;
  // Zoomed or panned (a value that is not a number counts as framing).
  bool hasFraming() const;
  // max(0, end − start).
  std::chrono::milliseconds sessionDuration() const;
  // Width ÷ height of the known display size (height ÷ width for an odd number of quarter turns); none
  // without a size.
  std::optional<double> frameAspect() const;
  // The offset was measured ("chirp", "goproGps", "rpm") or estimated from the capture window.
  bool syncSourceIsAutomatic() const;
  // The automatic source to go back to: autoSyncSource, else an automatic syncSource.
  std::optional<std::string> restorableAutoSyncSource() const;
  SessionVideoClipSyncStatus clipSyncStatus() const;

  bool operator==(const SessionVideoSegment&) const = default;
};

// Named replacements for SessionVideoSegment::copyWith.
struct SessionVideoSegmentUpdate {
  std::optional<std::string> localPath{};
  std::optional<std::string> groupId{};
  std::optional<std::int64_t> chapterIndex{};
  std::optional<std::int64_t> sessionStartMs{};
  std::optional<std::int64_t> sessionEndMs{};
  std::optional<DateTime> captureStartedAt{};
  std::optional<std::int64_t> durationMs{};
  std::optional<std::int64_t> syncOffsetMs{};
  std::optional<std::string> syncSource{};
  std::optional<std::int64_t> autoSyncOffsetMs{};
  std::optional<std::string> autoSyncSource{};
  std::optional<std::string> summaryAlignmentId{};
  std::optional<std::int64_t> rotationQuarterTurns{};
  std::optional<double> zoomScale{};
  std::optional<double> panX{};
  std::optional<double> panY{};
  std::optional<bool> mirrorImage{};
  std::optional<VideoMediaFormat> format{};
  bool clearSyncOffset = false;          // the offset becomes none, whatever syncOffsetMs says
  bool clearSummaryAlignmentId = false;  // the same for the alignment id
  bool clearFootageStart = false;
};

// The segments ordered by the place of their group id in the clip order (a group listed twice by its
// later place); groups missing from it come after all others, and equals keep their given order. Unchanged when the clip order is
// empty or there are fewer than two segments.
std::vector<SessionVideoSegment> sessionVideoSegmentsInArrivalOrder(const std::vector<std::string>& clipOrder,
                                                                   std::vector<SessionVideoSegment> segments);

}  // namespace quorvane::session_video
