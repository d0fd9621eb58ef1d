#include "desktop/features/export/desktop_export_texts.h"

#include "core/features/session/domain/lap_time_format.h"
#include "l10n/labels/domain_labels.h"

namespace quorvane::desktop {

std::string desktopVideoExportBlockerText(const l10n::AppLocalizations& t, DesktopVideoExportBlocker blocker,
                                          const std::optional<LinkedFootageUnavailability>& missingSource,
                                          DesktopBlockerContext context) {
  switch (blocker) {
    case DesktopVideoExportBlocker::noLinkedFootage:
      return std::string(t.desktopSessionVideoNotImported());
    case DesktopVideoExportBlocker::sourceFileMissing:
      if (missingSource && missingSource->reason == LinkedFootageUnavailableReason::fileMissing) {
        return std::string(t.desktopVideoFootageNotFound());
      }
      if (missingSource && missingSource->reason == LinkedFootageUnavailableReason::permissionDenied) {
        return std::string(t.desktopVideoFootageAccessNeeded());
      }
      if (missingSource && missingSource->volumeName && !missingSource->volumeName->empty()) {
        return t.desktopVideoNamedDriveDisconnected(*missingSource->volumeName);
      }
      return std::string(t.desktopVideoDriveDisconnected());
    case DesktopVideoExportBlocker::targetNotCovered:
      if (context.optimalScope == DesktopOptimalExportScope::sessionOptimal) {
        return std::string(t.videoOptimalLapVideoUnavailable());
      }
      if (context.optimalScope == DesktopOptimalExportScope::dayOptimal) {
        return std::string(t.dayVideoExportDayOptimalNoFootage());
      }
      if (context.lapSelected) return std::string(t.videoExportLapUnavailable());
      if (context.lapRangeSelected) return std::string(t.videoExportLapRangeUnavailable());
      if (context.timedLapsOnly) return std::string(t.videoExportTimedLapsUnavailable());
      return std::string(t.videoExportSourceMissing());
    case DesktopVideoExportBlocker::optimalLapUnavailable:
      return std::string(t.dayVideoExportDayOptimalUnavailable());
  }
  return std::string(t.videoExportSourceMissing());
}

std::string desktopUnitWithTime(std::string_view unit, std::int64_t durationMs) {
  return std::string(unit) + " · " + formatLapDurationMs(durationMs);
}

std::string desktopExportLapName(const l10n::AppLocalizations& texts, const SessionLapSummary& lap) {
  if (lap.type != SessionLapType::timed) return l10n::sessionLapTypeLabel(texts, lap.type);
  return texts.backgroundTaskLap(lap.number);
}

}  // namespace quorvane::desktop
