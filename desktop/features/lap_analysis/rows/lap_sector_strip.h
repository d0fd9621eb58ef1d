#pragma once

// The thin row of sector blocks above the lap charts: each sector of the subject lap that shows in the
// zoom window is a block as wide as its visible part, labelled with its number, the one holding the
// playback cursor highlighted. A click seeks into the sector, a double click zooms onto it, and the
// hovered sector is reported so that the page can mark it elsewhere. The strip lays its weighted cells
// out itself and never mirrors: the lap axis grows to the right in every reading direction.

#include <QColor>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "desktop/widgets/desktop_select_or_open.h"

namespace quorvane::desktop {

// A sector of the subject lap as lap-axis fractions; the number is 1-based.
struct LapSectorStripBand {
  int number = 0;
  double startFraction = 0;
  double endFraction = 0;

  bool operator==(const LapSectorStripBand&) const = default;
};

// One cell of the strip: a sector's block, or a blank filling a gap between sectors.
struct LapSectorStripCell {
  std::int64_t weight = 1;       // share of the width, at 1/10,000 of the lap axis
  std::optional<int> band;       // index into the bands; none for a blank
  bool active = false;           // holds the cursor
  bool shaded = false;           // 1st, 3rd, 5th … visible block
  bool last = false;             // the last visible block: no divider

  bool operator==(const LapSectorStripCell&) const = default;
};

// The weight of a lap-axis length: round(length × 10,000), at least 1 and at most 2³⁰.
std::int64_t lapSectorStripWeight(double length);

// Whether the cursor lies in the band: ends are exclusive, except for a band reaching the finish.
bool lapSectorStripHoldsCursor(const LapSectorStripBand& band, std::optional<double> cursor);

// The cells for the window [windowStart, windowEnd]; empty when no band shows in it.
std::vector<LapSectorStripCell> lapSectorStripCells(const std::vector<LapSectorStripBand>& bands, double windowStart,
                                                    double windowEnd, std::optional<double> cursor);

// The left edges of the cells in a strip `width` wide, plus the right edge of the last: the width is
// shared in proportion to the weights, each edge rounded to a whole pixel.
std::vector<int> lapSectorStripEdges(const std::vector<LapSectorStripCell>& cells, int width);

class LapSectorStrip : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kHeight = 22;

  explicit LapSectorStrip(QWidget* parent = nullptr);

  void setBands(std::vector<LapSectorStripBand> bands);
  const std::vector<LapSectorStripBand>& bands() const { return bands_; }
  void setWindow(double start, double end);
  // The cursor as a lap-axis fraction; none highlights no block.
  void setCursorFraction(std::optional<double> fraction);
  // Put before each block's number ("S") and in the middle of each block's key ("sector").
  void setLabelPrefix(const QString& prefix);
  void setKeyKind(const QString& kind);
  // The clock of the double-click window; tests hand in their own.
  void setClock(std::function<std::int64_t()> nowMs);

  const std::vector<LapSectorStripCell>& cells() const { return cells_; }
  // "lap-analysis-sector-2" for the block of sector 2.
  QString blockKey(const LapSectorStripBand& band) const;
  QString blockLabel(const LapSectorStripBand& band) const;
  // The block's rectangle in the strip, empty when the sector does not show.
  QRect blockRect(int sectorNumber) const;
  int repaintRequests() const { return repaintRequests_; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 signals:
  // A press on a block: the lap-axis fraction 1 % into the sector.
  void seekRequested(double lapFraction);
  // A second press within 300 ms: zoom the charts onto the sector.
  void zoomRequested(int sectorNumber, double startFraction, double endFraction);
  // The sector under the pointer changed; 0 when the pointer left the blocks.
  void hoveredSectorChanged(int sectorNumber);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void relayout();
  std::optional<int> bandIndexAt(double x) const;
  void setHovered(std::optional<int> bandIndex);

  std::vector<LapSectorStripBand> bands_;
  double windowStart_ = 0;
  double windowEnd_ = 1;
  std::optional<double> cursor_;
  QString labelPrefix_ = QStringLiteral("S");
  QString keyKind_ = QStringLiteral("sector");
  std::vector<LapSectorStripCell> cells_;
  std::vector<int> edges_;
  std::optional<int> hovered_;
  std::optional<int> pressed_;
  std::unique_ptr<DesktopSelectOrOpen> gestures_;
  int repaintRequests_ = 0;
};

}  // namespace quorvane::desktop
