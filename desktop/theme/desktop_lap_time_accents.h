#pragma once

#include <QColor>

namespace quorvane::desktop {

// The colours that carry meaning wherever lap times are listed or charted: the all-time best of a track
// layout, a day's or a session's own best, a sector off its target and a lap left out as an outlier.
inline const QColor kAllTimeBestAccent{0xC0, 0x84, 0xFC};
inline const QColor kDayBestAccent{0x6E, 0xE7, 0xB7};
inline const QColor kSessionBestAccent = kDayBestAccent;
inline const QColor kOffTargetAccent{0xFD, 0xE0, 0x47};
inline const QColor kOutlierAmber{0xF5, 0xA6, 0x23};

}  // namespace quorvane::desktop
