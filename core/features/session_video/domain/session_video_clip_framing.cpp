/*
 * Changes how a clip group is mirrored, rotated, zoomed and panned, working on a copy of the
 * segment list. Each change looks up the group's first chapter, settles one new value and has
 * withGroupChanged write it to every chapter of the group. The caller gets that value together
 * with the new list, and its own list stays unchanged.
 */
#include "core/features/session_video/domain/session_video_clip_framing.h"

#include <algorithm>
#include <charconv>

namespace quorvane::session_video {

namespace {

// The pointer leads into the caller's list and is valid only while that list is left alone. The
// functions below keep to this because withGroupChanged works on its own copy.
const SessionVideoSegment* firstChapter(const std::string& groupId, const std::vector<SessionVideoSegment>& segments) {
  const auto found = std::find_if(segments.begin(), segments.end(),
                                  [&](const SessionVideoSegment& segment) { return segment.groupId == groupId; });
  return found == segments.end() ? nullptr : &*found;
}

template <typename Change>
std::vector<SessionVideoSegment> withGroupChanged(const std::string& groupId,
                                                  std::vector<SessionVideoSegment> segments, Change change) {
  for (auto& segment : segments) {
    if (segment.groupId == groupId) change(segment);
  }
  return segments;
}

}  // namespace

std::optional<std::pair<bool, std::vector<SessionVideoSegment>>> toggleSessionVideoClipMirror(
    const std::string& groupId, const std::vector<SessionVideoSegment>& segments) {
  const auto* first = firstChapter(groupId, segments);
  if (first == nullptr) return std::nullopt;
  // Chapters that disagree are levelled, not flipped one by one: flags true, false become false,
  // false.
  const bool mirrored = !first->mirrorImage;
  return std::pair{mirrored, withGroupChanged(groupId, segments, [&](auto& s) { s.mirrorImage = mirrored; })};
}

std::optional<std::pair<std::int64_t, std::vector<SessionVideoSegment>>> rotateSessionVideoClip(
    const std::string& groupId, const std::vector<SessionVideoSegment>& segments) {
  const auto* first = firstChapter(groupId, segments);
  if (first == nullptr) return std::nullopt;
  // The remainder of a negative number is negative in C++, so 4 is added before reducing again: 3
  // turns give 0, and a stored -3 gives 2.
  const std::int64_t turns = ((first->rotationQuarterTurns + 1) % 4 + 4) % 4;
  return std::pair{turns, withGroupChanged(groupId, segments, [&](auto& s) { s.rotationQuarterTurns = turns; })};
}

std::optional<std::pair<SessionVideoClipFraming, std::vector<SessionVideoSegment>>> frameSessionVideoClip(
    const SessionVideoClipFraming& framing, const std::string& groupId,
    const std::vector<SessionVideoSegment>& segments) {
  if (firstChapter(groupId, segments) == nullptr) return std::nullopt;
  // Clamped once, before anything is written, so the returned framing and the chapters agree: a
  // zoom of 12 becomes 8 in both, 0.5 becomes 1.
  const SessionVideoClipFraming applied{
      .panX = framing.panX, .panY = framing.panY, .zoomScale = std::clamp(framing.zoomScale, 1.0, 8.0)};
  return std::pair{applied, withGroupChanged(groupId, segments, [&](auto& s) {
                     s.zoomScale = applied.zoomScale;
                     s.panX = applied.panX;
                     s.panY = applied.panY;
                   })};
}

std::optional<SessionVideoClipFraming> sessionVideoClipFramingOf(const std::string& groupId,
                                                                 const std::vector<SessionVideoSegment>& segments) {
  const auto* first = firstChapter(groupId, segments);
  if (first == nullptr) return std::nullopt;
  // Takes the zoom from effectiveZoomScale(), so it can differ from the zoomScale the chapter
  // stores.
  return SessionVideoClipFraming{first->panX, first->panY, first->effectiveZoomScale()};
}

namespace {
// Fixed decimals, independent of the process locale.
std::string fixed(double value, int decimals) {
  char text[64];
  const auto written = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
  // to_chars writes no terminating zero, so the end of the text has to come from the returned
  // pointer.
  return std::string(text, written.ptr);
}
}  // namespace

std::string describeSessionVideoClipFraming(const SessionVideoClipFraming& framing) {
  return "zoom " + fixed(framing.zoomScale, 2) + " pan " + fixed(framing.panX, 3) + "," + fixed(framing.panY, 3);
}

}  // namespace quorvane::session_video
