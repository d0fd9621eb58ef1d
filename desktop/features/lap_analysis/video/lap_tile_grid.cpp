/*
 * Plain arithmetic sizes the tiles, and a small state machine reorders them while one is dragged.
 * layoutLapTiles asks lapTileBestGrid for the widest tiles that fit, decides whether the prompt
 * gets room, and returns a LapTileGrid that maps slots to boxes and points to slots. LapTileDrag
 * works on id lists alone: start copies the arranged order, over and left change that copy, and
 * end reports the outcome and clears it.
 */
#include "desktop/features/lap_analysis/video/lap_tile_grid.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quorvane::desktop {

double lapTileChromeFor(double textScale) { return textScale * 12.0 * 1.3 + 4.0 + 9.0; }

double lapTilePromptWidthFor(double textScale) { return std::min(textScale * 112.0, 200.0); }

// Takes, for each column count, the smaller of the tile width the row allows and the one the
// height allows. With 4 tiles, width 1000, band height 600 and chrome 28.6, one column gives about
// 205, two give 475, three 328 and four 244, so two columns win. Without tiles, or when the chrome
// fills the band, the result stays one column of width 0.
LapTileColumns lapTileBestGrid(int count, double width, double bandHeight, double chrome) {
  LapTileColumns best;
  for (int c = 1; c <= count; ++c) {
    const int rows = (count + c - 1) / c;
    const double byRow = (width - (c - 1) * kLapTileGap) / c;
    const double byHeight = ((bandHeight - (rows - 1) * kLapTileGap) / rows - chrome) * 16.0 / 9.0;
    // std::min would hand back a NaN byRow, so NaN is caught first and the height decides; a NaN
    // byHeight fails the comparison below and is skipped.
    const double candidate = std::isnan(byRow) || std::isnan(byHeight) ? byHeight : std::min(byRow, byHeight);
    if (candidate > best.tileWidth) best = {c, candidate};
  }
  return best;
}

double LapTileGrid::rowLeft(int row) const {
  const int k = std::min(columns, count - row * columns);
  return (width - (k * tileWidth + (k - 1) * kLapTileGap)) / 2.0;
}

int LapTileGrid::indexAt(const QPointF& point) const {
  if (count <= 0 || columns <= 0) return -1;
  // Adding half a gap moves the border between rows to the middle of the gap: with a tile height
  // of 100, 103 below top is row 0 and 104 is row 1.
  const int row = std::clamp(static_cast<int>(std::floor((point.y() - top + kLapTileGap / 2) / (tileHeight + kLapTileGap))),
                             0, rows() - 1);
  const int k = std::min(columns, count - columns * row);
  const int column = std::clamp(
      static_cast<int>(std::floor((point.x() - rowLeft(row) + kLapTileGap / 2) / (tileWidth + kLapTileGap))), 0, k - 1);
  return columns * row + column;
}

QRectF LapTileGrid::slotRect(int index) const {
  if (columns <= 0) return {};
  const int row = index / columns;
  const int column = index % columns;
  return {rowLeft(row) + column * (tileWidth + kLapTileGap), top + row * (tileHeight + kLapTileGap), tileWidth,
          tileHeight};
}

LapTileLayout layoutLapTiles(int count, std::optional<double> width, double bandHeight, double textScale,
                             bool hasPrompt) {
  LapTileLayout out;
  const double chrome = lapTileChromeFor(textScale);
  const double w = width.value_or(std::numeric_limits<double>::infinity());
  auto chosen = lapTileBestGrid(count, w, bandHeight, chrome);
  const double side = lapTilePromptWidthFor(textScale);
  if (count == 1 && hasPrompt) {
    // The tile stays centred in the full width, so the prompt's space is taken off on both sides,
    // 248 at a text scale of 1.
    const auto single = lapTileBestGrid(1, w - 2 * (kLapTilePromptGap + side), bandHeight, chrome);
    const auto pair = lapTileBestGrid(2, w, bandHeight, chrome);
    if (single.tileWidth > 0 && single.tileWidth >= pair.tileWidth - 0.5) {
      chosen = single;
      out.promptShown = true;
      out.promptWidth = side;
    }
  }
  const int c = chosen.columns;
  const double tileWidth = chosen.tileWidth;
  const int rows = count > 0 ? (count + c - 1) / c : 0;
  const double tileHeight = tileWidth * 9.0 / 16.0 + chrome;
  const double content = rows * tileHeight + std::max(0, rows - 1) * kLapTileGap;
  out.height = std::min(bandHeight, content);
  double gridWidth = w;
  // rowLeft centres rows in the grid width and needs it finite, so an unbounded layout gets the
  // width of its own content.
  if (!width || !std::isfinite(*width)) {
    gridWidth = c * tileWidth + (c - 1) * kLapTileGap + (out.promptShown ? 2 * (kLapTilePromptGap + side) : 0.0);
  }
  out.grid = LapTileGrid{count, c, tileWidth, tileHeight, gridWidth, 0};
  return out;
}

std::vector<std::string> arrangeLapTileIds(const std::vector<std::string>& shownIds,
                                           const std::vector<std::string>& tileOrder) {
  std::vector<std::string> out;
  out.reserve(shownIds.size());
  const auto taken = [&out](const std::string& id) { return std::find(out.begin(), out.end(), id) != out.end(); };
  for (const auto& id : tileOrder) {
    if (std::find(shownIds.begin(), shownIds.end(), id) != shownIds.end() && !taken(id)) out.push_back(id);
  }
  for (const auto& id : shownIds) {
    if (!taken(id)) out.push_back(id);
  }
  return out;
}

void LapTileDrag::start(const std::string& id, const std::vector<std::string>& arrangedIds) {
  draggingId_ = id;
  order_ = arrangedIds;
  settling_ = false;
}

bool LapTileDrag::over(int slot) {
  if (!draggingId_ || !order_ || order_->empty()) return false;
  const auto at = std::find(order_->begin(), order_->end(), *draggingId_);
  if (at == order_->end()) return false;
  const int from = static_cast<int>(at - order_->begin());
  const int to = std::min(slot, static_cast<int>(order_->size()) - 1);
  if (to < 0 || from == to) return false;
  auto next = *order_;
  next.erase(next.begin() + from);
  // The index counts in the list without the dragged id, so that id lands on the slot itself:
  // dragging a in a, b, c, d over slot 2 gives b, c, a, d.
  next.insert(next.begin() + to, *draggingId_);
  order_ = std::move(next);
  return true;
}

bool LapTileDrag::left(const std::vector<std::string>& arrangedIds) {
  if (!draggingId_) return false;
  const bool changed = order_ != arrangedIds;
  order_ = arrangedIds;
  return changed;
}

std::optional<LapTileDrag::Ended> LapTileDrag::end(bool accepted, const std::vector<std::string>& arrangedIds) {
  if (!draggingId_) return std::nullopt;
  Ended ended;
  ended.accepted = accepted;
  ended.order = order_.value_or(arrangedIds);
  ended.changed = order_ && *order_ != arrangedIds;
  const auto indexIn = [this](const std::vector<std::string>& ids) {
    const auto at = std::find(ids.begin(), ids.end(), *draggingId_);
    return at == ids.end() ? -1 : static_cast<int>(at - ids.begin());
  };
  // Both lookups read draggingId_, so they come before the resets.
  ended.from = indexIn(arrangedIds);
  ended.to = indexIn(ended.order);
  draggingId_.reset();
  order_.reset();
  settling_ = ended.changed && !accepted;
  return ended;
}

bool LapTileDrag::moveSettled() {
  if (!settling_) return false;
  settling_ = false;
  return true;
}

std::vector<std::string> LapTileDrag::slotOrder(const std::vector<std::string>& arrangedIds) const {
  if (!draggingId_ || !order_) return arrangedIds;
  std::vector<std::string> out;
  for (const auto& id : *order_) {
    // Ids that lost their tile since the drag began drop out here, and ids that gained one are
    // appended below.
    if (std::find(arrangedIds.begin(), arrangedIds.end(), id) != arrangedIds.end()) out.push_back(id);
  }
  for (const auto& id : arrangedIds) {
    if (std::find(out.begin(), out.end(), id) == out.end()) out.push_back(id);
  }
  return out;
}

}  // namespace quorvane::desktop
