#pragma once

#include <QRect>
#include <QSize>
#include <optional>
#include <vector>

namespace quorvane::host {

inline constexpr QSize kMinimumFrameSize{900, 600};
inline constexpr QSize kDefaultFrameLimit{1440, 900};
inline constexpr const char* kFrameAutosaveName = "QuorvaneMainWindow";

// The first-start size: the visible screen area capped at 1440 × 900, never
// below the minimum. Without a screen the current size stands in for it.
QSize defaultFrameSize(std::optional<QSize> visibleArea, QSize currentSize);

// A frame narrower or lower than the minimum grows to it, keeping its origin.
QRect enforceMinimumSize(QRect frame);

// A frame of the given size centred in the visible area.
QRect centredFrame(QSize size, QRect visibleArea);

// Where a restored frame goes given the screens' geometries and the primary screen's available area. A frame
// the screens show at least half of stays as it is. One they show less of (saved on a monitor unplugged
// since) is centred in the primary's area, keeping its size where it fits and cut to the area where not,
// never below the minimum. Without screens the frame stays.
QRect frameOnScreens(QRect frame, const std::vector<QRect>& screens, QRect primaryArea);

}  // namespace quorvane::host
