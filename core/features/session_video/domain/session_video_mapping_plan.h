#pragma once

// The two time axes of footage playback: telemetry time (a duration from the session's time origin) and a
// position inside one file. A mapping plan says which file, and where in it, shows a telemetry time, and
// which telemetry time a frame of a file shows. The timeline plan lays one camera's chapter files on the
// telemetry timeline as their links and sync offsets place them; the composition plan presents the same
// files laid end to end as one stage file, so that a player can play a chaptered recording as one
// sequence. Everything here is an immutable value.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/features/session_video/domain/session_video_file_identity.h"
#include "core/features/session_video/domain/session_video_segment.h"

namespace quorvane::session_video {

using StageDuration = std::chrono::microseconds;

// Whole milliseconds of a duration, truncated toward zero.
constexpr std::int64_t wholeMs(StageDuration duration) { return duration.count() / 1000; }
constexpr StageDuration msDuration(std::int64_t ms) { return StageDuration(ms * 1000); }

// One file of a timeline plan.
struct SessionVideoTimelineEntry {
  SessionVideoSegment segment{};
  SessionVideoFileIdentity identity{};
  // The clip's own offset; none for a clip that follows the session's reference offset.
  std::optional<std::int64_t> syncOffsetMs{};
  // The session start of the clip's anchor chapter, used with syncOffsetMs.
  std::int64_t anchorStartMs = 0;

  SessionVideoMappingEntryKey key() const { return {segment.groupId, segment.chapterIndex}; }
};

class SessionVideoStageComposition;

class SessionVideoMappingPlan {
 public:
  virtual ~SessionVideoMappingPlan() = default;

  // The file and position that show a telemetry time. A plan without entries throws std::logic_error.
  virtual SessionVideoFileTarget resolve(StageDuration telemetry) const = 0;
  // The telemetry time a file position shows; std::logic_error for a file outside the plan.
  virtual StageDuration telemetryFor(const SessionVideoFilePosition& position) const = 0;
  virtual bool covers(StageDuration telemetry) const = 0;
  // The time itself when covered, the start of the next covered stretch in a gap, none after the last.
  virtual std::optional<StageDuration> firstCoveredAfter(StageDuration telemetry) const = 0;
  // Where playback continues once the given file has played to its end; none after the last file.
  virtual std::optional<StageDuration> nextChapterTelemetryAfter(const SessionVideoFilePosition& position) const = 0;
  // The stage file this plan presents; null for a plan over plain files.
  virtual const SessionVideoStageComposition* composition() const { return nullptr; }
};

using SessionVideoMappingPlanPtr = std::shared_ptr<const SessionVideoMappingPlan>;

// One video source of the stage or of a camera tile: a key for snapshots and logs, and its mapping.
struct SessionVideoSourcePlan {
  std::string sourceKey{};
  SessionVideoMappingPlanPtr mappingPlan{};
};

class SessionVideoTimelineMappingPlan final : public SessionVideoMappingPlan {
 public:
  // `phoneClockLagMs` is added to every telemetry time computed; the reference start and offset place the
  // entries without an offset of their own.
  SessionVideoTimelineMappingPlan(std::vector<SessionVideoTimelineEntry> entries, std::int64_t phoneClockLagMs,
                                  std::int64_t referenceStartMs, std::int64_t referenceOffsetMs);

  const std::vector<SessionVideoTimelineEntry>& entries() const { return entries_; }
  std::int64_t phoneClockLagMs() const { return phoneClockLagMs_; }
  std::int64_t referenceStartMs() const { return referenceStartMs_; }
  std::int64_t referenceOffsetMs() const { return referenceOffsetMs_; }

  SessionVideoFileTarget resolve(StageDuration telemetry) const override;
  StageDuration telemetryFor(const SessionVideoFilePosition& position) const override;
  bool covers(StageDuration telemetry) const override;
  std::optional<StageDuration> firstCoveredAfter(StageDuration telemetry) const override;
  std::optional<StageDuration> nextChapterTelemetryAfter(const SessionVideoFilePosition& position) const override;

  // Exact inverses of each other; neither clamps.
  std::int64_t telemetryMsOf(const SessionVideoTimelineEntry& entry, std::int64_t fileMs) const;
  std::int64_t fileMsOf(const SessionVideoTimelineEntry& entry, std::int64_t telemetryMs) const;

 private:
  // The half-open telemetry interval an entry's file covers.
  struct MappedRange {
    std::size_t entry = 0;
    std::int64_t startMs = 0;
    std::int64_t endMs = 0;
  };
  std::int64_t entryOffsetMs(const SessionVideoTimelineEntry& entry) const;
  const MappedRange& servingRange(std::int64_t telemetryMs) const;
  std::optional<std::size_t> rangeOfIdentity(const SessionVideoFileIdentity& identity) const;

  std::vector<SessionVideoTimelineEntry> entries_;
  std::int64_t phoneClockLagMs_;
  std::int64_t referenceStartMs_;
  std::int64_t referenceOffsetMs_;
  std::vector<MappedRange> ranges_;
};

// One file on a composition.
struct SessionVideoCompositionWindow {
  SessionVideoFileIdentity identity{};
  std::int64_t fileStartMs = 0;  // where the window begins inside its file
  std::int64_t lengthMs = 0;
  std::int64_t stageOffsetMs = 0;  // where it begins on the composition

  bool operator==(const SessionVideoCompositionWindow&) const = default;
};

// A camera tile composited into a composition; no composition built here carries one.
struct SessionVideoCompositionTile {
  bool isProxy = false;

  bool operator==(const SessionVideoCompositionTile&) const = default;
};

// Several files laid end to end as one stage file.
class SessionVideoStageComposition {
 public:
  // Throws std::invalid_argument for an empty window list.
  SessionVideoStageComposition(std::string stageKey, std::vector<SessionVideoCompositionWindow> windows,
                               std::vector<SessionVideoCompositionTile> tiles = {});

  const std::string& stageKey() const { return stageKey_; }
  const std::vector<SessionVideoCompositionWindow>& windows() const { return windows_; }
  const std::vector<SessionVideoCompositionTile>& tiles() const { return tiles_; }
  // "quorvane-composition:<hex of the hash>", the summed window sizes, modified 0. Equal compositions give
  // equal identities within one run; nothing stores it.
  const SessionVideoFileIdentity& identity() const;
  std::int64_t durationMs() const;
  std::size_t hash() const;

  bool operator==(const SessionVideoStageComposition& other) const;

 private:
  std::string stageKey_;
  std::vector<SessionVideoCompositionWindow> windows_;
  std::vector<SessionVideoCompositionTile> tiles_;
  mutable std::optional<SessionVideoFileIdentity> identity_;
};

using SessionVideoStageCompositionPtr = std::shared_ptr<const SessionVideoStageComposition>;

// Where each file of a timeline plan lies on the telemetry timeline, sorted by start; files of no length
// are left out. None for any other plan.
std::optional<std::vector<SessionVideoFileSpan>> sessionVideoFileSpansFor(const SessionVideoMappingPlan& plan);

// The composition of a source's files, one window per span; none when the source has no spans.
std::optional<SessionVideoStageComposition> buildSessionVideoStageComposition(const SessionVideoSourcePlan& source);

class SessionVideoCompositionMappingPlan final : public SessionVideoMappingPlan {
 public:
  // Throws std::invalid_argument when the composition was not built from this timeline.
  SessionVideoCompositionMappingPlan(SessionVideoStageCompositionPtr composition,
                                     std::shared_ptr<const SessionVideoTimelineMappingPlan> timeline);

  const SessionVideoTimelineMappingPlan& timeline() const { return *timeline_; }
  const std::vector<SessionVideoFileSpan>& spans() const { return spans_; }
  const SessionVideoStageComposition* composition() const override { return composition_.get(); }
  const SessionVideoStageCompositionPtr& sharedComposition() const { return composition_; }

  // Never points outside a file: a gap shows the last millisecond before it, a time before the first span
  // the first frame, a time after the last span the last millisecond.
  SessionVideoFileTarget resolve(StageDuration telemetry) const override;
  StageDuration telemetryFor(const SessionVideoFilePosition& position) const override;
  bool covers(StageDuration telemetry) const override { return timeline_->covers(telemetry); }
  std::optional<StageDuration> firstCoveredAfter(StageDuration telemetry) const override {
    return timeline_->firstCoveredAfter(telemetry);
  }
  // The composition is one file: it has no next chapter.
  std::optional<StageDuration> nextChapterTelemetryAfter(const SessionVideoFilePosition& position) const override;
  SessionVideoMappingEntryKey entryKeyAt(StageDuration compositionPosition) const;

 private:
  std::size_t chapterAt(std::int64_t ms) const;

  SessionVideoStageCompositionPtr composition_;
  std::shared_ptr<const SessionVideoTimelineMappingPlan> timeline_;
  std::vector<SessionVideoFileSpan> spans_;
};

}  // namespace quorvane::session_video
