#include "core/features/session_video/domain/session_video_recording_timeline.h"

#include <algorithm>

namespace quorvane::session_video {

std::int64_t SessionVideoRecordingTimeline::typicalLengthMsOf(const std::vector<SessionVideoRecordingChapter>& chapters) {
  std::int64_t sum = 0;
  std::int64_t count = 0;
  for (const auto& chapter : chapters) {
    if (chapter.duration.count() <= 0) continue;
    sum += wholeMs(chapter.duration);
    ++count;
  }
  return count == 0 ? 0 : sum / count;
}

std::int64_t SessionVideoRecordingTimeline::lengthMsOf(std::size_t index,
                                                       const SessionVideoPlayheadSnapshot& playhead) const {
  const auto& chapter = chapters_[index];
  if (playhead.entryKey && chapter.key == *playhead.entryKey && playhead.fileDuration.count() > 0) {
    return wholeMs(playhead.fileDuration);
  }
  const auto own = wholeMs(chapter.duration);
  return own >= 1 ? own : typicalLengthMs_;
}

std::pair<StageDuration, StageDuration> SessionVideoRecordingTimeline::clockFor(
    const SessionVideoPlayheadSnapshot& playhead) const {
  std::int64_t total = 0;
  std::int64_t before = 0;
  std::optional<std::size_t> playing;
  for (std::size_t i = 0; i < chapters_.size(); ++i) {
    if (!playing && playhead.entryKey && chapters_[i].key == *playhead.entryKey) {
      playing = i;
      before = total;
    }
    total += lengthMsOf(i, playhead);
  }
  if (!playing) return {msDuration(total), StageDuration(0)};
  const auto length = std::max<std::int64_t>(0, lengthMsOf(*playing, playhead));
  const auto inside = std::clamp<std::int64_t>(wholeMs(playhead.filePosition), 0, length);
  return {msDuration(total), msDuration(before + inside)};
}

std::optional<std::pair<SessionVideoMappingEntryKey, StageDuration>> SessionVideoRecordingTimeline::locate(
    StageDuration position, const SessionVideoPlayheadSnapshot& playhead) const {
  if (chapters_.empty()) return std::nullopt;
  const auto t = std::max<std::int64_t>(0, wholeMs(position));
  std::int64_t before = 0;
  for (std::size_t i = 0; i < chapters_.size(); ++i) {
    const auto length = lengthMsOf(i, playhead);
    const bool last = i + 1 == chapters_.size();
    if (t < before + length || last) {
      auto inside = t - before;
      const auto end = std::max<std::int64_t>(0, length);
      if (last && inside >= end) inside = end;
      return std::make_pair(chapters_[i].key, msDuration(std::max<std::int64_t>(0, inside)));
    }
    before += length;
  }
  return std::nullopt;
}

}  // namespace quorvane::session_video
