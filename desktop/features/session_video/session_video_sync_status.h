#pragma once

// The sync status of the clip group being aligned, as the sync tab and the header chip show it, and how the
// chip presents it (colour, label, compact form at large text sizes).

#include <QColor>
#include <QString>
#include <cstdint>
#include <optional>
#include <string>

#include "core/features/session_video/domain/session_video_clip_sync_status.h"

namespace quorvane::l10n {
class AppLocalizations;
}
namespace quorvane::session_video {
struct SessionVideoSegment;
}

namespace quorvane::desktop {

enum class SessionVideoSyncStatus { native, autoChirp, autoGps, autoRpm, estimated, manual, unverified, unsynced };
const char* sessionVideoSyncStatusName(SessionVideoSyncStatus status);

// What the status is decided from; `storedStatus` is the selected segment's own, none without a selection.
struct SessionVideoSyncStatusInputs {
  std::optional<session_video::SessionVideoClipSyncStatus> storedStatus;
  std::int64_t offsetMs = 0;
  std::optional<std::int64_t> autoOffsetMs;
  std::optional<std::string> autoSource;
  std::optional<std::string> workingSource;
  bool unsaved = false;
};

// In order: no selection → unsynced; the automatic offset in use → its method (chirp, goproGps, rpm), else
// manual when the user's working source is manual, else estimated; unsaved → manual; else the stored status
// (a stored unsynced clip counts as unverified once its offset is not 0).
SessionVideoSyncStatus sessionVideoSyncStatusFor(const SessionVideoSyncStatusInputs& inputs);

class SessionVideoViewModel;

// The one status every view shows for a clip group (the card in the clip strip, the sync bar, the header chip
// and the inspectors), so that they never disagree. The stored status is the view model's, which knows what
// the group's last save left (a manual alignment, say). The group selected for sync follows the rule above
// with its working offset; any other group is shown at its saved offset. A measured offset that is still the
// one in use counts as found automatically by its method, wherever it was found.
SessionVideoSyncStatus sessionVideoSyncStatusOf(const SessionVideoViewModel& model,
                                                const session_video::SessionVideoSegment& clip);

QString sessionVideoSyncStatusLabel(SessionVideoSyncStatus status, const l10n::AppLocalizations& texts);
QColor sessionVideoSyncStatusColor(SessionVideoSyncStatus status);

// The header chip: amber with "Unsaved alignment" while unsaved, muted with "Sync in progress" while an
// automatic run goes (and nothing is unsaved), else the status's colour and label. Compact (a dot or spinner
// with the label in its tooltip) when the text scale makes 14 points 21 or more.
struct SessionVideoSyncChipLook {
  QColor color;
  QString label;
  QString tooltip;
  bool inProgress = false;
  bool compact = false;
};
inline const QColor kUnsavedAlignmentAmber{245, 166, 35};
SessionVideoSyncChipLook sessionVideoSyncChipLook(SessionVideoSyncStatus status, bool unsaved, bool running,
                                                  double textScale, const l10n::AppLocalizations& texts);
// While the status is not known yet (the telemetry or the clips still being read): muted, "Loading", the spinner.
SessionVideoSyncChipLook sessionVideoSyncChipPendingLook(double textScale, const l10n::AppLocalizations& texts);

}  // namespace quorvane::desktop
