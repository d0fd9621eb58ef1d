#pragma once

// What the cameras of a session film of one stretch of the telemetry timeline (a lap, a lap range): the moments
// no camera films, whether one recording films all of it, and, where none does, where each camera stops and the
// next one films on. The lap table, the inspector and the export's check all read a lap's footage through this,
// so they say the same of it.

#include <cstdint>
#include <string>
#include <vector>

namespace quorvane::session_video {

// One stretch of one recording on the telemetry timeline, [startMs, endMs). Stretches of one recording (its
// chapters) share its key; touching and overlapping ones count as one.
struct SessionVideoFilmedStretch {
  std::string recordingKey;
  std::string groupId;
  std::int64_t startMs = 0;
  std::int64_t endMs = 0;
};

// Where one camera stops filming and the next one films on: `from` films up to fromEndMs, `to` from toStartMs
// (before it, where the two overlap; after it, where neither films between them).
struct SessionVideoCameraHandover {
  std::string fromGroupId;
  std::int64_t fromEndMs = 0;
  std::string toGroupId;
  std::int64_t toStartMs = 0;

  bool operator==(const SessionVideoCameraHandover&) const = default;
};

struct SessionVideoWindowFilming {
  struct Span {
    std::int64_t startMs = 0;
    std::int64_t endMs = 0;
    bool operator==(const Span&) const = default;
  };
  // The stretches, in order, that no recording films.
  std::vector<Span> unfilmed;
  std::int64_t filmedMs = 0;  // the window's length less the unfilmed stretches
  // The first recording, in the order given, that films the window with at most the tolerance unfilmed; empty
  // when none does.
  std::string wholeRecordingKey;
  // When no one recording films the window: the cameras from its start on, each one the camera that films
  // furthest from where the one before stops. Empty when one does or nothing is filmed.
  std::vector<SessionVideoCameraHandover> handovers;

  bool oneCameraFilmsAll() const { return !wholeRecordingKey.empty(); }
};

// [startMs, endMs) against the stretches. `toleranceMs`: how much of the window one recording may leave unfilmed
// and still film it whole (0: every instant).
SessionVideoWindowFilming sessionVideoWindowFilming(const std::vector<SessionVideoFilmedStretch>& stretches,
                                                    std::int64_t startMs, std::int64_t endMs,
                                                    std::int64_t toleranceMs = 0);

}  // namespace quorvane::session_video
