#pragma once

#include <QColor>

namespace quorvane::desktop {

// The colours that carry meaning on the session screens.
inline const QColor kAllTimeBestAccent(0xC0, 0x84, 0xFC);
inline const QColor kSessionBestAccent(0x6E, 0xE7, 0xB7);
inline const QColor kOffTargetAccent(0xFD, 0xE0, 0x47);
inline const QColor kOutlierAmber(0xF5, 0xA6, 0x23);

}  // namespace quorvane::desktop
