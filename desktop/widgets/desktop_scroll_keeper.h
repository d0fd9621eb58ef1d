#pragma once

// Keeps a scroll view where the driver left it while its page is laid out again: a rebuilt part is measured
// only on a later turn of the event loop, and meanwhile the view is shorter, its bar's range shrinks and its
// position is cut to the new end. Once the range takes the driver's position again, the position comes back.
// The driver's own scrolls (wheel, keys, the bar) and any position set inside the range are taken as the
// position to keep.

class QAbstractScrollArea;

namespace quorvane::desktop {

void keepScrollPositionThroughRelayouts(QAbstractScrollArea* area);

}  // namespace quorvane::desktop
