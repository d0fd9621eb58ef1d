#pragma once

// The geometry of the lap video band's tiles, worked out without widgets: how many columns give the
// largest 16:9 tiles in the band's box, where each centred row starts, which slot lies under a point, and
// the reordering a drag makes. The band's view places its tiles and runs the drag by these.

#include <QPointF>
#include <QRectF>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace quorvane::desktop {

inline constexpr double kLapTileGap = 8;
inline constexpr double kLapTilePromptGap = 12;
// How long a tile slides to its new slot during a drag and after a drag that was dropped outside.
inline constexpr std::chrono::milliseconds kLapTileSettleDuration{180};

// The height a tile's header and frame add to its 16:9 picture: the scaled 12 pt title line (× 1.3), the
// header gap of 4 and the frame's 9. At a text scale of 1 that is 28.6.
double lapTileChromeFor(double textScale);
// The width of the compare-lap prompt beside a single tile: 112 scaled, at most 200.
double lapTilePromptWidthFor(double textScale);

struct LapTileColumns {
  int columns = 1;
  double tileWidth = 0;

  bool operator==(const LapTileColumns&) const = default;
};

// The column count (1..count) whose tiles are widest in a box of `width` × `bandHeight`; on a tie the fewer
// columns. A width that is not a number counts as unbounded.
LapTileColumns lapTileBestGrid(int count, double width, double bandHeight, double chrome);

// The grid of the last layout.
struct LapTileGrid {
  int count = 0;
  int columns = 1;
  double tileWidth = 0;
  double tileHeight = 0;  // header and frame included
  double width = 0;
  double top = 0;

  int rows() const { return columns > 0 ? (count + columns - 1) / columns : 0; }
  // The left edge of the first tile of `row`; every row is centred, a shorter last row too.
  double rowLeft(int row) const;
  // The slot under a point of the grid, each tile owning half of the gap around it; points beyond the grid
  // take the nearest slot of the nearest row. −1 without tiles.
  int indexAt(const QPointF& point) const;
  // The box of the slot at `index` (the tile alone, without the prompt).
  QRectF slotRect(int index) const;

  bool operator==(const LapTileGrid&) const = default;
};

struct LapTileLayout {
  LapTileGrid grid;
  bool promptShown = false;
  double promptWidth = 0;
  double height = 0;  // the band's height: the content's, at most the band height
};

// Lays `count` tiles out in `width` (none: unbounded) and `bandHeight`. With `hasPrompt` and one tile, the
// prompt stands beside the tile when the tile, with room for the prompt on both sides, is at least as wide
// (within half a unit) as each of two tiles would be.
LapTileLayout layoutLapTiles(int count, std::optional<double> width, double bandHeight, double textScale,
                             bool hasPrompt);

// The shown ids in the remembered order: the ids `tileOrder` names that are shown, then the other shown
// ids in their own order.
std::vector<std::string> arrangeLapTileIds(const std::vector<std::string>& shownIds,
                                           const std::vector<std::string>& tileOrder);

// The drag of one tile over the grid: idle, dragging (an id and a pending order), or settling (the tiles
// slide back after a drag that changed the order and was dropped outside).
class LapTileDrag {
 public:
  struct Ended {
    std::vector<std::string> order;
    bool changed = false;
    bool accepted = false;
    int from = -1;  // the dragged id's index in the arranged order
    int to = -1;    // its index in the new order
  };

  bool dragging() const { return draggingId_.has_value(); }
  bool settling() const { return settling_; }
  const std::optional<std::string>& draggingId() const { return draggingId_; }
  const std::optional<std::vector<std::string>>& order() const { return order_; }

  void start(const std::string& id, const std::vector<std::string>& arrangedIds);
  // The pointer is over slot `slot`; true when the pending order changed.
  bool over(int slot);
  // The pointer left the band: the pending order goes back to the arranged one; true when it changed.
  bool left(const std::vector<std::string>& arrangedIds);
  // The drag ended; none when none was under way.
  std::optional<Ended> end(bool accepted, const std::vector<std::string>& arrangedIds);
  // A slide finished; true when settling ended.
  bool moveSettled();

  // The order of the slots: during a drag the pending order's ids that have a tile, then the other tiles
  // in arranged order; otherwise the arranged order.
  std::vector<std::string> slotOrder(const std::vector<std::string>& arrangedIds) const;

 private:
  std::optional<std::string> draggingId_;
  std::optional<std::vector<std::string>> order_;
  bool settling_ = false;
};

}  // namespace quorvane::desktop
