#pragma once

#include <QString>

#include <chrono>

#include "core/features/session/domain/lap_time_format.h"
#include "desktop/widgets/bidi_isolate.h"

namespace quorvane::desktop {

// The one text of a signed duration on screen ("+1.25", "-10.00s"): formatSignedSeconds, its sign in front of
// the digits and held there in right-to-left text.
inline QString signedDurationText(std::chrono::microseconds duration, bool rightToLeft, bool withUnit = false) {
  return signedFigureText(QString::fromStdString(formatSignedSeconds(duration, withUnit)), rightToLeft);
}

}  // namespace quorvane::desktop
