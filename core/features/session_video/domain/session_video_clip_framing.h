#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/features/session_video/domain/session_video_segment.h"

namespace quorvane::session_video {

// Zoom and pan of a clip group; the zoom is applied clamped to 1..8, the pans as given.
struct SessionVideoClipFraming {
  double panX = 0.0;
  double panY = 0.0;
  double zoomScale = 1.0;
  bool operator==(const SessionVideoClipFraming&) const = default;
};

// A clip group is framed as one unit, but the framing is stored on each chapter. Each function gives the
// new value and the whole segment list (same length and order; other groups untouched, the group's chapters
// changed in that field only), or none when no segment belongs to the group. The group's first chapter is
// its first segment in list order.

// Every chapter takes the negation of the first chapter's mirror flag.
std::optional<std::pair<bool, std::vector<SessionVideoSegment>>> toggleSessionVideoClipMirror(
    const std::string& groupId, const std::vector<SessionVideoSegment>& segments);
// Every chapter takes the first chapter's quarter turns plus one, reduced into 0..3.
std::optional<std::pair<std::int64_t, std::vector<SessionVideoSegment>>> rotateSessionVideoClip(
    const std::string& groupId, const std::vector<SessionVideoSegment>& segments);
// Every chapter takes the pans and the clamped zoom; the value is the framing as applied.
std::optional<std::pair<SessionVideoClipFraming, std::vector<SessionVideoSegment>>> frameSessionVideoClip(
    const SessionVideoClipFraming& framing, const std::string& groupId,
    const std::vector<SessionVideoSegment>& segments);

// The group's framing as its first chapter holds it, the zoom clamped to 1..8; none without a chapter.
std::optional<SessionVideoClipFraming> sessionVideoClipFramingOf(const std::string& groupId,
                                                                 const std::vector<SessionVideoSegment>& segments);

// The framing as one log value: "zoom 1.50 pan 0.250,-0.125".
std::string describeSessionVideoClipFraming(const SessionVideoClipFraming& framing);

}  // namespace quorvane::session_video
