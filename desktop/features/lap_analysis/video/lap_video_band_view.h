#pragma once

// The lap video band as the page shows it: a state text while the footage loads, when it failed or when
// there is none, else one tile per shown lap with a side, in the grid that gives the largest tiles in the
// band's box, each row centred. The user reorders the tiles by dragging one over the others (our own mouse
// handling: the other tiles slide to their new slots in 180 ms); a drop on the band hands the new order to
// the page, which keeps it and gives it back as `tileOrder`; a drop outside lets the tiles slide back. With
// one tile the page's compare-lap prompt may stand beside it. The view rebuilds on every change of the
// engine; a tile whose content did not change keeps its widget and only moves.

#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/features/lap_analysis/presentation/lap_video_targets.h"
#include "desktop/features/lap_analysis/video/lap_tile_grid.h"
#include "desktop/features/lap_analysis/video/lap_video_tile.h"

class QVariantAnimation;

namespace quorvane::desktop {

class LapVideoBandEngine;
class LapVideoSide;

struct LapVideoBandViewInputs {
  // None: the band's automatic height for its tiles.
  std::optional<double> bandHeight;
  std::vector<std::string> tileOrder;
  std::function<void(const std::vector<std::string>&)> onTileOrderChanged;
  // None: footage cannot be added from the band.
  std::function<void()> onAddFootage;
  // The page's session is the driver's own (not a friend's shared session).
  bool ownSession = true;
  // Makes the compare-lap prompt that may stand beside a single tile; none: no prompt.
  std::function<QWidget*()> besideSingle;
  // The camera tiles over a tile's footage, made from its session's video set-up; none (or a null widget):
  // no camera tiles.
  std::function<QWidget*(const lap_analysis::LapVideoEntry&, const std::shared_ptr<LapVideoSide>&)> cameraTilesFor;
  // A tile's overlay; none (or an empty one): no overlay.
  std::function<LapTileOverlay(const lap_analysis::LapVideoEntry&, const std::shared_ptr<LapVideoSide>&)> overlayFor;
  // Raised whenever what the two above give has changed: the tiles are made again.
  std::int64_t decorationRevision = 0;
};

// The card that follows the pointer during a drag: the lap's dot and title on black, in a frame of its
// colour, at 85 % opacity.
class LapVideoTileDragFeedback final : public QWidget {
  Q_OBJECT

 public:
  LapVideoTileDragFeedback(QString label, QColor color, double width, QWidget* parent = nullptr);
  // Centres the card on `point` (the band's coordinates).
  void follow(const QPoint& point);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString label_;
  QColor color_;
};

// The "Compare a lap" box beside a single tile: a plus over the prompt; a click runs its action.
class LapCompareLapBox final : public QWidget {
  Q_OBJECT

 public:
  explicit LapCompareLapBox(std::function<void()> onTap, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  std::function<void()> onTap_;
  QString text_;
};

class LapVideoBandView final : public QWidget {
  Q_OBJECT

 public:
  LapVideoBandView(LapVideoBandEngine* engine, LapVideoBandViewInputs inputs, QWidget* parent = nullptr);
  ~LapVideoBandView() override;

  void setInputs(LapVideoBandViewInputs inputs);
  const LapVideoBandViewInputs& inputs() const { return in_; }

  // "loading", "failed", "absent", "empty" or "tiles".
  QString state() const { return state_; }
  const LapTileGrid& grid() const { return layout_.grid; }
  // The box of slot `index` in the band: right to left, the slots run from the right (the grid mirrored).
  QRectF slotBox(int index) const;
  bool promptShown() const { return layout_.promptShown; }
  // The ids of the tiles in the remembered order, and as the slots show them now.
  const std::vector<std::string>& arrangedIds() const { return arranged_; }
  std::vector<std::string> slotIds() const { return drag_.slotOrder(arranged_); }
  LapVideoTile* tile(const std::string& id) const;
  QWidget* prompt() const { return prompt_; }
  const LapTileDrag& drag() const { return drag_; }
  // The running slide of a tile; none when it stands still.
  QVariantAnimation* slide(const std::string& id) const;
  // The height the band takes at a width.
  int heightForWidth(int width) const override;
  bool hasHeightForWidth() const override { return true; }
  QSize sizeHint() const override;

  // The drag steps; the mouse handling calls them, in band coordinates.
  void startDrag(const std::string& id);
  void dragOver(const QPoint& point);
  void dragLeft();
  void endDrag(bool accepted);

 protected:
  void changeEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  struct TileSlot {
    QPointer<LapVideoTile> widget;
    QString signature;
    QPointer<QVariantAnimation> slide;
  };

  void rebuild();
  void clearStateView();
  void showStateView(QWidget* view);
  void syncTiles();
  void relayout();
  void placeSlots();
  void moveSettled();
  double bandHeightFor(int count) const;
  void togglePlaybackFrom(const std::string& id);
  void listenTo(const std::string& id);
  void addFootage(const std::optional<std::string>& id);

  LapVideoBandEngine* engine_;
  LapVideoBandViewInputs in_;
  QString state_;
  // Whether the absent band was made for footage that was linked.
  bool absentLinked_ = false;
  QPointer<QWidget> stateView_;
  std::map<std::string, TileSlot> tiles_;
  std::vector<std::string> arranged_;
  LapTileLayout layout_;
  QPointer<QWidget> prompt_;
  LapTileDrag drag_;
  QPointer<LapVideoTileDragFeedback> feedback_;
  bool grabbing_ = false;
};

}  // namespace quorvane::desktop
