/*
 * Gathers the words for a video export: the status texts a job carries and the name of what it
 * renders. The target name is chosen from the job's metadata by a chain of tests in which the
 * first match wins, and a lap range goes through lapRangeLabel for its text direction.
 */
#include "l10n/labels/video_export_labels.h"

namespace quorvane::l10n {

SessionVideoExportJobText buildVideoExportJobText(const AppLocalizations& l10n) {
  // Each text is copied into a string the job owns, so a later change of catalogue does not alter
  // it. Designated initialisers must stay in the order the struct declares its members.
  return {
      .title = std::string(l10n.videoExport()),
      .subtitle = std::string(l10n.videoExportPreparingStatus()),
      .queuedSubtitle = std::string(l10n.videoExportQueued()),
      .renderingSubtitle = std::string(l10n.videoExportRenderingStatus()),
      .savingToPhotosSubtitle = std::string(l10n.videoExportSavingToPhotosStatus()),
      .completedSubtitle = std::string(l10n.videoExportComplete()),
      .failedSubtitle = std::string(l10n.videoExportFailed()),
      .cancelledSubtitle = std::string(l10n.videoExportCancelled()),
      .cancelActionLabel = std::string(l10n.cancelVideoExport()),
      .pausedSubtitle = std::string(l10n.videoExportPaused()),
  };
}

std::string lapRangeLabel(const AppLocalizations& l10n, std::int64_t firstLapNumber, std::int64_t lastLapNumber) {
  std::string text = l10n.backgroundTaskLapRange(firstLapNumber, lastLapNumber);
  if (!l10n.isRightToLeft()) return text;
  const std::string range = std::to_string(firstLapNumber) + "\u2013" + std::to_string(lastLapNumber);
  // The search works only if the catalogue wrote plain digits around an en dash: laps 3 and 7 look
  // for "3–7". Otherwise the text is returned as it came.
  if (const auto at = text.find(range); at != std::string::npos) {
    text.replace(at, range.size(), "\u2066" + range + "\u2069");
  }
  return text;
}

std::string videoExportTargetLabel(const AppLocalizations& l10n,
                                   const std::optional<session_video::SessionVideoExportJobMetadata>& metadata) {
  using session_video::SessionVideoExportTargetType;
  if (!metadata) return std::string(l10n.backgroundTaskWholeVideo());
  std::string target;
  // A lap target without a lap number does not stop here; it falls through to the range, timed
  // laps and whole video tests.
  if (metadata->targetType == SessionVideoExportTargetType::lap && metadata->lapNumber) {
    target = l10n.backgroundTaskLap(*metadata->lapNumber);
  } else if (metadata->targetType == SessionVideoExportTargetType::optimalLap) {
    target = metadata->isDayOptimal() ? l10n.dayVideoExportUnitDayOptimal() : l10n.analysisOptimalLap();
  } else if (const auto range = metadata->lapRange()) {
    target = lapRangeLabel(l10n, range->firstLapNumber, range->lastLapNumber);
  } else if (metadata->isTimedLapsOnly()) {
    target = l10n.backgroundTaskTimedLaps();
  } else {
    target = l10n.backgroundTaskWholeVideo();
  }
  // Wrapping comes last so that it applies to whichever target was chosen above.
  if (metadata->startsWithIntroTitle()) return l10n.backgroundTaskWithIntroTitle(target);
  return target;
}

}  // namespace quorvane::l10n
