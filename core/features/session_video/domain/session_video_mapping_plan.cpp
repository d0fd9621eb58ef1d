#include "core/features/session_video/domain/session_video_mapping_plan.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <stdexcept>

namespace quorvane::session_video {

namespace {

constexpr const char* kOutsidePlan = "The file is outside this mapping plan.";
constexpr const char* kCompletedOutsidePlan = "The completed file is outside this mapping plan.";

// The file's length: its media duration when known, else its place on the session timeline.
std::int64_t mappedLengthMs(const SessionVideoSegment& segment) {
  if (segment.durationMs) return *segment.durationMs;
  return std::max<std::int64_t>(0, segment.sessionEndMs - segment.sessionStartMs);
}

std::size_t combineHash(std::size_t seed, std::size_t value) { return seed * 31 + value; }

}  // namespace

SessionVideoTimelineMappingPlan::SessionVideoTimelineMappingPlan(std::vector<SessionVideoTimelineEntry> entries,
                                                                 std::int64_t phoneClockLagMs,
                                                                 std::int64_t referenceStartMs,
                                                                 std::int64_t referenceOffsetMs)
    : entries_(std::move(entries)),
      phoneClockLagMs_(phoneClockLagMs),
      referenceStartMs_(referenceStartMs),
      referenceOffsetMs_(referenceOffsetMs) {
  ranges_.reserve(entries_.size());
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    const auto start = telemetryMsOf(entries_[i], 0);
    ranges_.push_back({i, start, start + mappedLengthMs(entries_[i].segment)});
  }
}

std::int64_t SessionVideoTimelineMappingPlan::entryOffsetMs(const SessionVideoTimelineEntry& entry) const {
  if (entry.syncOffsetMs) return *entry.syncOffsetMs + entry.anchorStartMs;
  return referenceOffsetMs_ + referenceStartMs_;
}

std::int64_t SessionVideoTimelineMappingPlan::telemetryMsOf(const SessionVideoTimelineEntry& entry,
                                                            std::int64_t fileMs) const {
  return fileMs + entry.segment.sessionStartMs + phoneClockLagMs_ - entryOffsetMs(entry);
}

std::int64_t SessionVideoTimelineMappingPlan::fileMsOf(const SessionVideoTimelineEntry& entry,
                                                       std::int64_t telemetryMs) const {
  return telemetryMs + entryOffsetMs(entry) - phoneClockLagMs_ - entry.segment.sessionStartMs;
}

const SessionVideoTimelineMappingPlan::MappedRange& SessionVideoTimelineMappingPlan::servingRange(
    std::int64_t t) const {
  if (ranges_.empty()) throw std::logic_error("The mapping plan has no files.");
  for (const auto& range : ranges_) {
    if (range.startMs <= t && t < range.endMs) return range;
  }
  const MappedRange* before = nullptr;
  for (const auto& range : ranges_) {
    if (range.startMs <= t) before = &range;
  }
  return before ? *before : ranges_.front();
}

std::optional<std::size_t> SessionVideoTimelineMappingPlan::rangeOfIdentity(
    const SessionVideoFileIdentity& identity) const {
  for (std::size_t i = 0; i < ranges_.size(); ++i) {
    if (entries_[ranges_[i].entry].identity == identity) return i;
  }
  return std::nullopt;
}

SessionVideoFileTarget SessionVideoTimelineMappingPlan::resolve(StageDuration telemetry) const {
  const auto t = wholeMs(telemetry);
  const auto& entry = entries_[servingRange(t).entry];
  return {entry.identity, msDuration(fileMsOf(entry, t)), entry.key()};
}

StageDuration SessionVideoTimelineMappingPlan::telemetryFor(const SessionVideoFilePosition& position) const {
  const auto index = rangeOfIdentity(position.identity);
  if (!index) throw std::logic_error(kOutsidePlan);
  return msDuration(telemetryMsOf(entries_[ranges_[*index].entry], wholeMs(position.position)));
}

bool SessionVideoTimelineMappingPlan::covers(StageDuration telemetry) const {
  const auto t = wholeMs(telemetry);
  return std::any_of(ranges_.begin(), ranges_.end(),
                     [t](const MappedRange& range) { return range.startMs <= t && t < range.endMs; });
}

std::optional<StageDuration> SessionVideoTimelineMappingPlan::firstCoveredAfter(StageDuration telemetry) const {
  const auto t = wholeMs(telemetry);
  std::optional<std::int64_t> best;
  for (const auto& range : ranges_) {
    if (range.endMs <= t) continue;
    const auto candidate = std::max(range.startMs, t);
    if (!best || candidate < *best) best = candidate;
  }
  if (!best) return std::nullopt;
  return msDuration(*best);
}

std::optional<StageDuration> SessionVideoTimelineMappingPlan::nextChapterTelemetryAfter(
    const SessionVideoFilePosition& position) const {
  const auto index = rangeOfIdentity(position.identity);
  if (!index) throw std::logic_error(kCompletedOutsidePlan);
  if (*index + 1 >= ranges_.size()) return std::nullopt;
  return msDuration(ranges_[*index + 1].startMs);
}

SessionVideoStageComposition::SessionVideoStageComposition(std::string stageKey,
                                                           std::vector<SessionVideoCompositionWindow> windows,
                                                           std::vector<SessionVideoCompositionTile> tiles)
    : stageKey_(std::move(stageKey)), windows_(std::move(windows)), tiles_(std::move(tiles)) {
  if (windows_.empty()) throw std::invalid_argument("A composition needs at least one window.");
}

std::size_t SessionVideoStageComposition::hash() const {
  const std::hash<std::int64_t> number;
  std::size_t windowsHash = 17;
  for (const auto& window : windows_) {
    windowsHash = combineHash(windowsHash, std::hash<SessionVideoFileIdentity>()(window.identity));
    windowsHash = combineHash(windowsHash, number(window.fileStartMs));
    windowsHash = combineHash(windowsHash, number(window.lengthMs));
    windowsHash = combineHash(windowsHash, number(window.stageOffsetMs));
  }
  std::size_t tilesHash = 19;
  for (const auto& tile : tiles_) tilesHash = combineHash(tilesHash, tile.isProxy ? 1 : 2);
  return combineHash(combineHash(std::hash<std::string>()(stageKey_), windowsHash), tilesHash);
}

const SessionVideoFileIdentity& SessionVideoStageComposition::identity() const {
  if (!identity_) {
    char hex[2 * sizeof(std::size_t) + 1];
    std::snprintf(hex, sizeof hex, "%zx", hash());
    std::int64_t size = 0;
    for (const auto& window : windows_) size += window.identity.sizeBytes;
    identity_ = SessionVideoFileIdentity{std::string("quorvane-composition:") + hex, size, 0};
  }
  return *identity_;
}

std::int64_t SessionVideoStageComposition::durationMs() const {
  return windows_.back().stageOffsetMs + windows_.back().lengthMs;
}

bool SessionVideoStageComposition::operator==(const SessionVideoStageComposition& other) const {
  return stageKey_ == other.stageKey_ && windows_ == other.windows_ && tiles_ == other.tiles_;
}

std::optional<std::vector<SessionVideoFileSpan>> sessionVideoFileSpansFor(const SessionVideoMappingPlan& plan) {
  const auto* timeline = dynamic_cast<const SessionVideoTimelineMappingPlan*>(&plan);
  if (!timeline) return std::nullopt;
  std::vector<SessionVideoFileSpan> spans;
  for (const auto& entry : timeline->entries()) {
    const auto length = mappedLengthMs(entry.segment);
    if (length <= 0) continue;
    // The first entry of a file decides where the file starts.
    const auto start = wholeMs(timeline->telemetryFor({entry.identity, StageDuration(0)}));
    spans.push_back({entry.identity, start, start + length, entry.key()});
  }
  std::stable_sort(spans.begin(), spans.end(), [](const SessionVideoFileSpan& a, const SessionVideoFileSpan& b) {
    return a.telemetryStartMs < b.telemetryStartMs;
  });
  return spans;
}

std::optional<SessionVideoStageComposition> buildSessionVideoStageComposition(const SessionVideoSourcePlan& source) {
  if (!source.mappingPlan) return std::nullopt;
  const auto spans = sessionVideoFileSpansFor(*source.mappingPlan);
  if (!spans || spans->empty()) return std::nullopt;
  std::vector<SessionVideoCompositionWindow> windows;
  std::int64_t offset = 0;
  for (const auto& span : *spans) {
    const auto length = span.telemetryEndMs - span.telemetryStartMs;
    windows.push_back({span.identity, 0, length, offset});
    offset += length;
  }
  return SessionVideoStageComposition(source.sourceKey, std::move(windows));
}

SessionVideoCompositionMappingPlan::SessionVideoCompositionMappingPlan(
    SessionVideoStageCompositionPtr composition, std::shared_ptr<const SessionVideoTimelineMappingPlan> timeline)
    : composition_(std::move(composition)), timeline_(std::move(timeline)) {
  if (!composition_ || !timeline_) throw std::invalid_argument("The composition was not built from this stage plan.");
  auto spans = sessionVideoFileSpansFor(*timeline_);
  if (spans) spans_ = std::move(*spans);
  if (spans_.size() != composition_->windows().size()) {
    throw std::invalid_argument("The composition was not built from this stage plan.");
  }
}

std::size_t SessionVideoCompositionMappingPlan::chapterAt(std::int64_t ms) const {
  const auto& windows = composition_->windows();
  for (std::size_t i = 0; i < windows.size(); ++i) {
    if (ms < windows[i].stageOffsetMs + windows[i].lengthMs) return i;
  }
  return windows.size() - 1;
}

SessionVideoFileTarget SessionVideoCompositionMappingPlan::resolve(StageDuration telemetry) const {
  const auto t = wholeMs(telemetry);
  std::optional<std::size_t> serving;
  for (std::size_t i = 0; i < spans_.size() && !serving; ++i) {
    if (spans_[i].telemetryStartMs <= t && t < spans_[i].telemetryEndMs) serving = i;
  }
  if (!serving) {
    for (std::size_t i = 0; i < spans_.size(); ++i) {
      if (spans_[i].telemetryStartMs <= t) serving = i;
    }
  }
  const auto i = serving.value_or(0);
  const auto& span = spans_[i];
  const auto last = std::max<std::int64_t>(0, span.telemetryEndMs - span.telemetryStartMs - 1);
  const auto offset = std::clamp<std::int64_t>(t - span.telemetryStartMs, 0, last);
  return {composition_->identity(), msDuration(composition_->windows()[i].stageOffsetMs + offset), span.entryKey};
}

StageDuration SessionVideoCompositionMappingPlan::telemetryFor(const SessionVideoFilePosition& position) const {
  if (!(position.identity == composition_->identity())) throw std::logic_error(kOutsidePlan);
  const auto m = wholeMs(position.position);
  const auto i = chapterAt(m);
  return msDuration(m + spans_[i].telemetryStartMs - composition_->windows()[i].stageOffsetMs);
}

std::optional<StageDuration> SessionVideoCompositionMappingPlan::nextChapterTelemetryAfter(
    const SessionVideoFilePosition& position) const {
  if (position.identity == composition_->identity()) return std::nullopt;
  throw std::logic_error(kCompletedOutsidePlan);
}

SessionVideoMappingEntryKey SessionVideoCompositionMappingPlan::entryKeyAt(StageDuration compositionPosition) const {
  return spans_[chapterAt(wholeMs(compositionPosition))].entryKey;
}

}  // namespace quorvane::session_video
