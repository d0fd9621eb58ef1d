#pragma once

class QAbstractScrollArea;
class QWidget;

namespace quorvane::desktop {

// The scroll behaviour of desktop pages: a vertical scrollable keeps its
// content clear of a 13-pixel gutter at its end edge, where the 9-pixel bar
// runs; a horizontal scrollable shows no bar at all.
struct DesktopScrollBehavior {
  static constexpr int kGutter = 13;

  static void applyVertical(QAbstractScrollArea* area);
  static void applyHorizontal(QAbstractScrollArea* area);
};

// Puts a list back under the standard scroll behaviour, without the gutter:
// for lists that keep the room for their bar themselves (the data grid ends
// its rows where the bar begins). The bar is the same 9-pixel bar, shown only
// when there is something to scroll; applyVertical leaves such a list alone.
struct ReservesItsOwnScrollGutter {
  static constexpr int kBarThickness = 9;

  static void apply(QAbstractScrollArea* area);
  static bool isReserving(const QAbstractScrollArea* area);
};

// A compact region: list rows at least 34 high with 4 of vertical padding.
// Widgets inside read isDense() to pick their compact measures.
struct DenseRegion {
  static constexpr int kMinimumTileHeight = 34;
  static constexpr int kMinimumVerticalPadding = 4;

  static void mark(QWidget* region);
  static bool isDense(const QWidget* widget);
};

}  // namespace quorvane::desktop
