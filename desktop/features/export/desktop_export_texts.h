#pragma once

// The texts the export dialogs share: why an export cannot start, and a unit with its time.

#include <QString>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/features/session/domain/session_lap_summary.h"
#include "core/platform/storage/file_name_limits.h"
#include "desktop/features/export/desktop_video_export_preflight.h"
#include "l10n/app_localizations.h"

namespace quorvane::desktop {

struct DesktopBlockerContext {
  std::optional<DesktopOptimalExportScope> optimalScope;
  bool lapSelected = false;
  bool lapRangeSelected = false;
  bool timedLapsOnly = false;
  // For a lap or lap range: what no camera films, in ms from its start.
  std::vector<video_export::TelemetrySpan> unfilmed;
  // For a lap or lap range filmed only by cameras together: where each stops and the next films on, in ms from its
  // start, and the clips and their order to name the cameras by.
  std::vector<session_video::SessionVideoCameraHandover> handovers;
  std::vector<session_video::SessionVideoSegment> segments;
  std::vector<std::string> clipOrder;
};

// Why the chosen file cannot be used, said before any work is done for it: its name, or its whole path, is longer
// than the file system takes there.
std::string desktopExportNameTooLongText(const l10n::AppLocalizations& texts, const FileNameTooLong& refused);

// The note for a blocker; the conditions of each blocker are tried in order. A lap or lap range the cameras do
// not film whole says which stretches no camera films.
std::string desktopVideoExportBlockerText(const l10n::AppLocalizations& texts, DesktopVideoExportBlocker blocker,
                                          const std::optional<LinkedFootageUnavailability>& missingSource,
                                          DesktopBlockerContext context = {});

// Stretches in ms from a lap's start as "0:31.2–0:41.3", joined by ", ": the start rounded down and the end up
// to a tenth of a second, so even the shortest stretch shows; past four, "…" stands for the rest. In right-to-left
// text each stretch is held left to right, so its start never lands after its end.
std::string desktopUnfilmedStretchesText(const std::vector<video_export::TelemetrySpan>& spans,
                                         bool rightToLeft = false);

// Each handover as a sentence, "Video 2 ends at 0:50.7; Video 1 starts at 0:45.7.", the times in ms from a lap's
// start as "m:ss.t" (an end rounded down, a start up, so neither claims a moment the camera does not film), the
// cameras named as Manage names them; the sentences joined by a space. In right-to-left text each time is held
// left to right.
std::string desktopCameraHandoversText(const l10n::AppLocalizations& texts,
                                       const std::vector<session_video::SessionVideoCameraHandover>& handovers,
                                       const std::vector<session_video::SessionVideoSegment>& segments,
                                       const std::vector<std::string>& clipOrder);

// The note of an export that shows another camera than the Background: that clip named as Manage names it.
std::string desktopVideoExportOtherCameraText(const l10n::AppLocalizations& texts,
                                              const std::vector<session_video::SessionVideoSegment>& segments,
                                              const std::string& groupId, const std::vector<std::string>& clipOrder);
// The same with what is heard there: that clip's own sound, else the Background's over `backgroundHeard` (ms from
// the lap's start when `lapTimes`, else said without times) and no camera sound elsewhere, else no camera sound.
std::string desktopVideoExportOtherCameraText(const l10n::AppLocalizations& texts,
                                              const std::vector<session_video::SessionVideoSegment>& segments,
                                              const std::string& groupId, const std::vector<std::string>& clipOrder,
                                              bool ownSound,
                                              const std::vector<video_export::TelemetrySpan>& backgroundHeard,
                                              bool lapTimes);

// A message text for a widget.
inline QString exportText(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// "<unit> · <time>", the time as a lap time.
std::string desktopUnitWithTime(std::string_view unit, std::int64_t durationMs);

// A lap as the lap table names it: "Out lap" and "In lap" by their kind, a timed lap "Lap <n>".
std::string desktopExportLapName(const l10n::AppLocalizations& texts, const SessionLapSummary& lap);

}  // namespace quorvane::desktop
