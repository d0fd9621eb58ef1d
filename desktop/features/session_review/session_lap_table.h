#pragma once

// The lap table of the session page: one painted widget, a header over fixed-height rows, sortable by its
// headers, selected by click or arrows, a lap opened by a double press or Enter. It owns no lap data: it
// redraws whatever its review model announces.

#include <QColor>
#include <QFont>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "desktop/features/session_review/session_lap_table_layout.h"
#include "desktop/features/session_review/session_review_model.h"
#include "desktop/widgets/desktop_select_or_open.h"

class QLabel;
class QScrollBar;

namespace quorvane::l10n {
class AppLocalizations;
}

namespace quorvane::desktop {

enum class SessionLapAccent { normal, muted, allTimeBest, sessionBest, offTarget };

// What one row shows, cell by cell.
struct SessionLapRowCells {
  QString lapLabel;
  bool outlier = false;
  bool missedSectors = false;
  QString time;
  SessionLapAccent timeAccent = SessionLapAccent::muted;
  bool bestStar = false;
  QString gap;
  SessionLapAccent gapAccent = SessionLapAccent::muted;
  std::vector<QString> sectors;
  std::vector<SessionLapAccent> sectorAccents;
  QString topSpeed;
  SessionLapAccent baseAccent = SessionLapAccent::muted;
  std::optional<session::SessionLapFootageCoverage> footage;
};

// A lap the cameras film together but no one of them whole: "No one camera films the whole lap." and where each
// camera stops and the next films on, from the lap's start, the cameras named as Manage names them.
std::string sessionLapFootageNoSingleCameraText(const l10n::AppLocalizations& texts,
                                                const session::SessionReviewLapRow& row, const SessionReviewModel& model);

SessionLapRowCells describeSessionLapRow(const session::SessionReviewLapRow& row, const SessionReviewModel& model,
                                         const SessionLapColumns& columns, const l10n::AppLocalizations& texts);

QColor sessionLapAccentColour(SessionLapAccent accent, bool allTimeBestSession);

// The font of a column title: the theme's, without its letter spacing and then smaller (down to seven tenths)
// when the title is wider than its column ("Top · km/h" in a longer language); what still overflows is cut.
QFont sessionLapHeaderFont(const QString& title, double width);

class SessionLapTable : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kHeaderHeight = 32;
  static constexpr int kRowHeight = 34;

  SessionLapTable(SessionReviewModel* model, std::function<void(const SessionLapSummary&)> openLap, bool scrollable,
                  QWidget* parent = nullptr);

  const SessionLapSort& sort() const { return sort_; }
  SessionLapColumns columns() const;
  std::vector<session::SessionReviewLapRow> sortedRows() const;
  // Clicks a header as the pointer would.
  void clickHeader(SessionLapColumn column);
  // The tooltip at a point of the table: the outlier's, a skipped sector's or the footage marker's over its
  // cell, else the table's hint (none without an open-lap action).
  QString toolTipAt(QPointF position) const;
  // Without rows the table shows only "This session recorded no completed laps.", without a header.
  bool showsNoLaps() const;

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool event(QEvent* event) override;

 private:
  struct Cell {
    double x;
    double width;
  };
  struct Layout {
    Cell lap, remarks, time, gap, topSpeed, footage;
    std::vector<Cell> sectors;
  };
  Layout layoutFor(const SessionLapColumns& columns) const;
  QRectF mirrored(QRectF rect) const;
  double gutter() const { return scrollable_ ? SessionLapColumns::kScrollGutter : 0; }
  // The rows there is room for (whole ones when the table scrolls) and the height they are drawn in.
  int shownRowCount() const;
  int rowsHeight() const;
  int rowAt(QPointF position) const;
  void selectRow(const session::SessionReviewLapRow& row);
  void refresh();

  QPointer<SessionReviewModel> model_;
  std::function<void(const SessionLapSummary&)> openLap_;
  bool scrollable_;
  SessionLapSort sort_{SessionLapColumn::lap, true};
  DesktopSelectOrOpen selectOrOpen_;
  int pressedRow_ = -1;
  QScrollBar* scroll_ = nullptr;
  QLabel* empty_ = nullptr;
};

}  // namespace quorvane::desktop
