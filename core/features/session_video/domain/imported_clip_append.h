#pragma once

// Footage reaches a session in batches, and a camera splits one recording into chapter files, so a later
// batch may hold the next chapters of a recording the session already links. These rules decide which
// imported segments continue a linked recording (renumbered, laid end to end after it and calibrated like
// it) and which stay clip groups of their own, and under which id.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/features/session_video/domain/session_video_segment.h"
#include "core/platform/time/date_time.h"

namespace quorvane::session_video {

struct LinkedRecordingContinuation {
  std::vector<SessionVideoSegment> continuations{};  // new segments joining linked recordings
  std::vector<SessionVideoSegment> remaining{};      // imported segments of the groups that joined nothing

  bool operator==(const LinkedRecordingContinuation&) const = default;
};

// Splits the imported segments into continuations of linked recordings and the rest. An imported group
// continues a linked group whose files all are chapters of one camera recording when its first chapter
// follows the recording's last directly and began no more than 120 s outside the recording's capture;
// when several recordings fit, a recording first filed under the group's id and folder wins, else the
// group stays separate.
LinkedRecordingContinuation continueLinkedRecordings(const std::vector<SessionVideoSegment>& linked,
                                                     const std::vector<SessionVideoSegment>& imported);

// The session's segments once the imported ones are added: the linked ones, the continuations, then the
// other imported groups under ids not yet in use (id, id-2, id-3, …), numbered on from the linked count.
std::vector<SessionVideoSegment> appendImportedVideoClips(const std::vector<SessionVideoSegment>& linked,
                                                          const std::vector<SessionVideoSegment>& imported);

// The group id for a downloaded recording planned as `plannedGroupId`: the one linked group of its family
// (the id itself, or id-N with N > 1) that it continues in time, preferring groups within 5 s; else the
// first id of the family not in use.
std::string groupIdBesideLinkedClips(const std::set<std::int64_t>& chapterIndexes,
                                     const std::optional<DateTime>& captureEndedAt, const std::string& plannedGroupId,
                                     const std::vector<SessionVideoSegment>& linked,
                                     const std::optional<DateTime>& captureStartedAt);

}  // namespace quorvane::session_video
