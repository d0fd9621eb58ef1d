#pragma once

// Which recordings on a card or folder were filmed during a session, where their chapters lie on the
// session's timeline, and how well each fits. Pure: everything reads its arguments only.

#include <chrono>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/features/session/domain/session_recording_summary.h"
#include "core/features/session_video/domain/dji_clip_name.h"
#include "core/features/session_video/domain/import_media_values.h"
#include "core/features/session_video/domain/video_import_match.h"
#include "core/platform/time/date_time.h"

namespace quorvane::session_video {

// What a DJI clip whose header time was read teaches about its camera's zone.
struct DjiClockAnchor {
  std::string folder;
  DateTime nameTimeUtc;               // the file name's calendar fields read as UTC
  std::chrono::milliseconds offset{};  // how far the camera's clock runs ahead of UTC, whole quarter hours

  bool operator==(const DjiClockAnchor&) const = default;
};

// DJI cameras name their files after their local start time. The clock learns the camera's zone from clips
// whose header time was read, so that clips known only by their names can be placed.
class DjiFileNameClock {
 public:
  DjiFileNameClock() = default;

  // Anchors from the first chapters of dated DJI clips with a header time whose name lies a whole number of
  // quarter hours (within 60 s) from it, −12 h to +14 h; clips without a header time are counted.
  static DjiFileNameClock learn(const std::vector<ImportMediaFile>& files);

  // The start of the clip as an instant: its named time less the offset of the anchor of its folder (any
  // folder when its own has none) whose named time lies nearest; none without anchors.
  std::optional<DateTime> startedAtUtc(const ImportMediaFile& file, const DjiClipName& name) const;

  bool hasOffset() const { return !anchors_.empty(); }
  // The anchors' offsets in whole minutes, each once, in the order first met.
  std::vector<std::int64_t> offsetsMinutes() const;
  const std::vector<DjiClockAnchor>& anchors() const { return anchors_; }
  // Dated DJI clips without a header creation time.
  std::int64_t fileNameOnlyClips() const { return fileNameOnlyClips_; }

 private:
  std::vector<DjiClockAnchor> anchors_;
  std::int64_t fileNameOnlyClips_ = 0;
};

// The keys of the recordings worth probing for their length.
struct CaptureLengthProbePlan {
  bool refused = false;  // too many recordings: nothing is probed
  std::set<std::string> keys;
  std::int64_t recordings = 0;

  bool operator==(const CaptureLengthProbePlan&) const = default;
};

class FolderVideoMatcher {
 public:
  static constexpr std::chrono::seconds partsMargin{300};
  static constexpr std::chrono::seconds earlySlack{600};
  static constexpr std::chrono::seconds lateSlack{300};
  static constexpr std::chrono::seconds endOnlySlack{7'200};
  static constexpr std::chrono::seconds unknownZoneSlack{50'400};
  static constexpr std::chrono::seconds anchorTolerance{900};
  // A plan for more recordings than this is refused whole.
  static constexpr std::int64_t maxLengthProbeRecordings = 40;

  // One match per recording (chapter files grouped by their camera names), best first.
  std::vector<VideoImportMatch> rankMatches(const std::vector<ImportMediaFile>& files,
                                            const SessionRecordingSummary& session) const;

  // The keys of every chapter of every recording that has a chapter whose clock places it near a session.
  std::set<std::string> plausibleSourcePaths(const std::vector<ImportMediaFile>& files,
                                             const std::vector<SessionRecordingSummary>& sessions) const;

  // The recordings, in folders where no clip lies near a session by its clock, whose length is still
  // unknown and could identify them against an acknowledged camera capture.
  CaptureLengthProbePlan captureLengthProbePlan(const std::vector<ImportMediaFile>& files,
                                                const std::vector<SessionRecordingSummary>& sessions,
                                                const std::set<std::string>& probedKeys) const;

  // Whether the file's best clock places it near one of the sessions; false when it has no clock.
  bool isPlausibleForAny(const ImportMediaFile& file, const std::vector<SessionRecordingSummary>& sessions,
                         const DjiFileNameClock& clock) const;
};

// The camera source id of a folder clip: "dji" for a DJI clip name, "phoneRear" or "phoneFront" for a phone
// clip that started with the session, else "imported".
std::string folderMediaSourceIdFor(std::string_view fileName, const DateTime& sessionStart);

}  // namespace quorvane::session_video
