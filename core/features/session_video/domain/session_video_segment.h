#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quorvane::session_video {

// One video file linked to a session. A camera writes a long recording as several chapter files;
// they share one group id, which names the clip.
struct SessionVideoSegment {
  std::string localPath;
  std::string sourceId;  // camera source id ("gopro", "phoneRear", …)
  std::string groupId;
  std::int64_t chapterIndex = 0;
  std::optional<std::string> sourceFileName;
  // Where the file lies on the session timeline, ms from the session start; a stored segment starts
  // before it ends.
  std::int64_t sessionStartMs = 0;
  std::int64_t sessionEndMs = 0;

  bool operator==(const SessionVideoSegment&) const = default;
};

// The segments ordered by the place of their group id in the clip order; groups missing from it
// come after all others, and equals keep their given order. Unchanged when the clip order is
// empty or there are fewer than two segments.
std::vector<SessionVideoSegment> sessionVideoSegmentsInArrivalOrder(const std::vector<std::string>& clipOrder,
                                                                   std::vector<SessionVideoSegment> segments);

}  // namespace quorvane::session_video
