#pragma once

#include <QColor>

namespace quorvane::desktop {

// The accents of lap times wherever they are listed or charted: the all-time best of a track layout, and a
// day's own best.
inline const QColor kAllTimeBestAccent{0xC0, 0x84, 0xFC};
inline const QColor kDayBestAccent{0x6E, 0xE7, 0xB7};

}  // namespace quorvane::desktop
