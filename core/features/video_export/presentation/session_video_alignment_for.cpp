/*
 * Resolves one clip alignment by choosing the offset, the alignment id and the footage id
 * separately, then applying the phone-clock lag to the resolved result.
 */
#include "core/features/video_export/presentation/session_video_alignment_for.h"

#include "core/features/session_video/domain/session_video_footage.h"

namespace quorvane::video_export {

session_video::SessionVideoAlignment alignmentFor(const std::optional<std::string>& backgroundKey,
                                                  const playback::SessionPlaybackData& data,
                                                  const SessionRecordingSummary* summary,
                                                  const SessionVideoAlignmentOverrides& overrides) {
  const auto& segments = data.videoSegments();
  const auto* reference = session_video::sessionVideoSegmentForBackgroundKey(backgroundKey, segments);
  // An override of 0 counts as given and wins over the summary's offset; only an absent one falls
  // back. Since the three values fall back separately, an override of one may be combined with the
  // summary's other two.
  const auto offset = overrides.videoTelemetryOffsetMs.value_or(summary ? summary->videoTelemetryOffsetMs : 0);
  auto alignmentId = overrides.videoAlignmentId;
  if (!alignmentId && summary) alignmentId = summary->videoAlignmentId;
  auto footageId = overrides.videoAlignmentFootageId;
  if (!footageId && summary) footageId = summary->videoAlignmentFootageId;
  return session_video::SessionVideoAlignment::resolve(reference, segments, footageId, alignmentId, offset)
      .withPhoneClockLag(data.phoneClockLagMs());
}

}  // namespace quorvane::video_export
