#pragma once

// The texts the export dialogs share: why an export cannot start, and a unit with its time.

#include <QString>

#include <optional>
#include <string>
#include <string_view>

#include "core/features/session/domain/session_lap_summary.h"
#include "desktop/features/export/desktop_video_export_preflight.h"
#include "l10n/app_localizations.h"

namespace quorvane::desktop {

struct DesktopBlockerContext {
  std::optional<DesktopOptimalExportScope> optimalScope;
  bool lapSelected = false;
  bool lapRangeSelected = false;
  bool timedLapsOnly = false;
};

// The note for a blocker; the conditions of each blocker are tried in order.
std::string desktopVideoExportBlockerText(const l10n::AppLocalizations& texts, DesktopVideoExportBlocker blocker,
                                          const std::optional<LinkedFootageUnavailability>& missingSource,
                                          DesktopBlockerContext context = {});

// A message text for a widget.
inline QString exportText(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// "<unit> · <time>", the time as a lap time.
std::string desktopUnitWithTime(std::string_view unit, std::int64_t durationMs);

// A lap as the lap table names it: "Out lap" and "In lap" by their kind, a timed lap "Lap <n>".
std::string desktopExportLapName(const l10n::AppLocalizations& texts, const SessionLapSummary& lap);

}  // namespace quorvane::desktop
