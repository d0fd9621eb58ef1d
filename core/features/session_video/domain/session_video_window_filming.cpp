/*
 * Works out how a set of recordings covers one window of the timeline. The stretches are grouped
 * by recording key and merged into runs, once per recording and once for all together. The joint
 * runs give the gaps and the filmed length, the separate ones tell whether a single recording
 * suffices. Only if none does, a walk from the window's start picks one run after another and
 * notes the changes of recording.
 */
#include "core/features/session_video/domain/session_video_window_filming.h"

#include <algorithm>
#include <optional>

namespace quorvane::session_video {

namespace {

using Span = SessionVideoWindowFilming::Span;

// The spans merged where they touch or overlap, in order, clipped to [from, to).
std::vector<Span> mergedWithin(std::vector<Span> spans, std::int64_t from, std::int64_t to) {
  std::vector<Span> clipped;
  // Clipping also drops spans that are empty, reversed or wholly outside the window.
  for (const auto& span : spans) {
    const std::int64_t start = std::max(span.startMs, from);
    const std::int64_t end = std::min(span.endMs, to);
    if (start < end) clipped.push_back({start, end});
  }
  // The merge compares a span only with the last merged one, which is enough only in start order.
  std::sort(clipped.begin(), clipped.end(), [](const Span& a, const Span& b) { return a.startMs < b.startMs; });
  std::vector<Span> merged;
  for (const auto& span : clipped) {
    if (!merged.empty() && span.startMs <= merged.back().endMs) {
      // The later end wins, since a span may lie inside the one before: 0–100 followed by 20–50
      // stays 0–100.
      merged.back().endMs = std::max(merged.back().endMs, span.endMs);
    } else {
      merged.push_back(span);
    }
  }
  return merged;
}

std::int64_t lengthOf(const std::vector<Span>& spans) {
  std::int64_t length = 0;
  for (const auto& span : spans) length += span.endMs - span.startMs;
  return length;
}

struct Recording {
  std::string key;
  std::string groupId;
  std::vector<Span> runs;  // merged, within the window
};

}  // namespace

SessionVideoWindowFilming sessionVideoWindowFilming(const std::vector<SessionVideoFilmedStretch>& stretches,
                                                    std::int64_t startMs, std::int64_t endMs,
                                                    std::int64_t toleranceMs) {
  SessionVideoWindowFilming out;
  // An empty or reversed window gives the default result: nothing filmed, no gaps, no recording.
  if (endMs <= startMs) return out;
  std::vector<Recording> recordings;
  // Runs parallel to `recordings`: the same index means the same recording.
  std::vector<std::vector<Span>> spansOf;
  std::vector<Span> all;
  for (const auto& stretch : stretches) {
    auto found = std::find_if(recordings.begin(), recordings.end(),
                              [&](const Recording& r) { return r.key == stretch.recordingKey; });
    if (found == recordings.end()) {
      // The group id is taken from the recording's first stretch; later stretches with the same
      // key do not change it.
      recordings.push_back({stretch.recordingKey, stretch.groupId, {}});
      spansOf.emplace_back();
      // The push may have moved the elements, so the iterator is taken anew.
      found = recordings.end() - 1;
    }
    spansOf[static_cast<std::size_t>(found - recordings.begin())].push_back({stretch.startMs, stretch.endMs});
    all.push_back({stretch.startMs, stretch.endMs});
  }
  for (std::size_t i = 0; i < recordings.size(); ++i) recordings[i].runs = mergedWithin(spansOf[i], startMs, endMs);

  const auto filmed = mergedWithin(all, startMs, endMs);
  std::int64_t cursor = startMs;
  for (const auto& span : filmed) {
    if (span.startMs > cursor) out.unfilmed.push_back({cursor, span.startMs});
    cursor = span.endMs;
  }
  if (cursor < endMs) out.unfilmed.push_back({cursor, endMs});
  out.filmedMs = lengthOf(filmed);

  const std::int64_t length = endMs - startMs;
  for (const auto& recording : recordings) {
    // The check for runs matters when the tolerance is as long as the window: a recording that
    // films nothing would pass otherwise.
    if (!recording.runs.empty() && length - lengthOf(recording.runs) <= toleranceMs) {
      out.wholeRecordingKey = recording.key;
      return out;
    }
  }
  if (filmed.empty()) return out;

  // From the window's start: the run that films the moment and reaches furthest, else the one that starts soonest
  // after it; each change of recording is a handover.
  const Recording* current = nullptr;
  Span currentRun;
  cursor = startMs;
  while (cursor < endMs) {
    const Recording* next = nullptr;
    Span nextRun;
    for (const auto& recording : recordings) {
      for (const auto& run : recording.runs) {
        // A chosen run thus ends past the cursor, so each round moves the cursor forward and the
        // loop ends.
        if (run.endMs <= cursor) continue;
        const bool films = run.startMs <= cursor;
        const bool nextFilms = next && nextRun.startMs <= cursor;
        // In a window 0–100 with A filming 0–60 and B 40–100, A is taken first and the cursor goes
        // to 60. B films that moment and reaches 100, which gives the handover from A at 60 to B
        // at 40.
        const bool better = !next || (films && (!nextFilms || run.endMs > nextRun.endMs)) ||
                            (!films && !nextFilms &&
                             (run.startMs < nextRun.startMs || (run.startMs == nextRun.startMs && run.endMs > nextRun.endMs)));
        if (better) {
          next = &recording;
          nextRun = run;
        }
        break;  // the first run past the cursor is the only one of this recording that can film it
      }
    }
    if (!next) break;
    // A recording that resumes after a gap of its own is no handover.
    if (current && next != current) {
      out.handovers.push_back({current->groupId, currentRun.endMs, next->groupId, nextRun.startMs});
    }
    current = next;
    currentRun = nextRun;
    cursor = nextRun.endMs;
  }
  return out;
}

}  // namespace quorvane::session_video
