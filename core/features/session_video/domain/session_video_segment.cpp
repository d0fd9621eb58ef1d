#include "core/features/session_video/domain/session_video_segment.h"

#include <algorithm>
#include <limits>
#include <string_view>
#include <unordered_map>

namespace quorvane::session_video {

std::vector<SessionVideoSegment> sessionVideoSegmentsInArrivalOrder(const std::vector<std::string>& clipOrder,
                                                                   std::vector<SessionVideoSegment> segments) {
  if (clipOrder.empty() || segments.size() < 2) return segments;
  std::unordered_map<std::string_view, std::size_t> placeOfGroup;
  for (std::size_t i = 0; i < clipOrder.size(); ++i) placeOfGroup.try_emplace(clipOrder[i], i);
  const auto placeOf = [&](const SessionVideoSegment& segment) {
    const auto found = placeOfGroup.find(segment.groupId);
    return found == placeOfGroup.end() ? std::numeric_limits<std::size_t>::max() : found->second;
  };
  std::stable_sort(segments.begin(), segments.end(),
                   [&](const SessionVideoSegment& a, const SessionVideoSegment& b) { return placeOf(a) < placeOf(b); });
  return segments;
}

}  // namespace quorvane::session_video
