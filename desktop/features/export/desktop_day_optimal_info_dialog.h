#pragma once

// What the Day Optimal Lap is, and for its filmed version (the Day Video Optimal lap) which sector passes are
// not on video and what that costs. Opened from the optimal-lap rows of the video export dialog and from the
// day export's scope section.

#include <optional>
#include <string>
#include <vector>

#include "core/features/video_export/presentation/day_optimal_video_export.h"
#include "l10n/app_localizations.h"

class QDialog;
class QWidget;

namespace quorvane::desktop {

// The dialog's texts. Without a composite, or with one that substituted nothing, the general explanation
// only; else the partly-filmed sentence, one line per substitution and the day optimal time.
struct DayOptimalInfoTexts {
  std::string title;
  std::string explanation;
  std::vector<std::string> notOnVideo;   // "S3 · Lap 5 · 14:32"
  std::optional<std::string> dayOptimalTime;  // "The Day Optimal lap is 1:23.45. …"
};

DayOptimalInfoTexts dayOptimalInfoTexts(const l10n::AppLocalizations& t,
                                        const std::optional<video_export::DayOptimalVideoComposite>& composite);

// Shown window-modal over `context`; it deletes itself when closed.
QDialog* showDayOptimalInfoDialog(QWidget* context, const std::optional<video_export::DayOptimalVideoComposite>& composite);

}  // namespace quorvane::desktop
