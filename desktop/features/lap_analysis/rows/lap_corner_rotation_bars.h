#pragma once

// For every corner of a lap, how much further round (or less far round) the car had turned by the apex
// than on the base lap: one bar per corner on the chart axis, up in the lap's colour when it turned more,
// down in the base lap's colour when it turned less, a small neutral bar when the two are level within
// 2°, each with its difference in whole degrees. Also the corner names and the one-sentence description
// that the rotation dial and the rotation row share.

#include <QColor>
#include <QFont>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

#include "desktop/features/lap_analysis/rows/lap_row_canvas.h"

namespace quorvane::l10n {
class AppLocalizations;
}

namespace quorvane::desktop {

// What the rows read of one corner's rotation against the base lap (plain values; the page copies them
// from the view model's rotations).
struct LapCornerRotationFacts {
  int index = 0;                        // 0-based corner number
  std::optional<QString> name;
  std::optional<QString> shortName;
  double startFraction = 0;             // lap-axis fractions
  double endFraction = 0;
  double apexFraction = 0;
  double totalRotationDegrees = 0;      // the corner's whole course change
  double apexPercent = 0;               // share of it the lap had completed at the apex
  double referenceApexPercent = 0;      // the same on the base lap
  std::optional<double> halfTurnLeadMetres;   // negative: later than the base lap
  std::optional<double> apexSlipDegrees;
  std::optional<double> referenceApexSlipDegrees;
};

struct LapCornerRotationBar {
  double start = 0;              // chart-window fractions
  double end = 0;
  double apexDeltaDegrees = 0;   // positive: turned further round by the apex
  double apex = 0;
  QString description;

  bool operator==(const LapCornerRotationBar&) const = default;
};

// The corner's name, else "T" and its 1-based number; the short name falls back to that.
QString lapCornerRotationName(const LapCornerRotationFacts& rotation, const l10n::AppLocalizations& texts);
QString lapCornerRotationShortName(const LapCornerRotationFacts& rotation, const l10n::AppLocalizations& texts);
// "T3: 4° further round by the apex, 3° more slide, half-turned 6 m sooner".
QString lapCornerRotationDescription(const LapCornerRotationFacts& rotation, const l10n::AppLocalizations& texts);
// The slide difference at the apex (both slip angles known, at least 2°), else none.
std::optional<QString> lapCornerRotationSlide(const LapCornerRotationFacts& rotation, const l10n::AppLocalizations& texts);
// The half-turn lead in whole metres, none when unknown or it rounds to 0.
std::optional<QString> lapCornerRotationHalfTurn(const LapCornerRotationFacts& rotation,
                                                 const l10n::AppLocalizations& texts);
// The apex difference in degrees.
double lapCornerRotationApexDelta(const LapCornerRotationFacts& rotation);

// One bar per rotation, its fractions mapped from the lap axis into the chart window by `toWindow`.
std::vector<LapCornerRotationBar> lapCornerRotationBarsFor(const std::vector<LapCornerRotationFacts>& rotations,
                                                           const l10n::AppLocalizations& texts,
                                                           const std::function<double(double)>& toWindow);

// Whole degrees, halves away from zero: "+2°", "-2°", "0°".
QString formatLapRotationDegrees(double degrees);
// The largest finite |apexDeltaDegrees|, 0 when none.
double lapCornerRotationExtent(const std::vector<LapCornerRotationBar>& bars);
// The first bar with start ≤ x ≤ end.
std::optional<int> lapCornerRotationBarAt(const std::vector<LapCornerRotationBar>& bars, double x);

struct LapCornerRotationStyle {
  QColor moreColor;
  QColor lessColor;
  QColor neutralColor;
  QColor zeroLineColor;
  QColor cursorColor;
  QFont valueFont;
  QColor valueColor;
  double levelBelowDegrees = 2;
  double plotTop = 0;

  bool operator==(const LapCornerRotationStyle&) const = default;

  // The theme's neutral, zero-line and cursor colours and the 10 px monospaced figures; the lap colours
  // are the caller's.
  static LapCornerRotationStyle fromTheme(const QColor& more, const QColor& less);
};

// Paints the bars, figures and zero line (everything but the cursor), clipped to `size`.
void paintLapCornerRotationBars(QPainter& painter, QSizeF size, const std::vector<LapCornerRotationBar>& bars,
                                const LapCornerRotationStyle& style);

// The view. Emits barClicked with the bar's index.
class LapCornerRotationBars : public LapRowCanvas {
  Q_OBJECT

 public:
  explicit LapCornerRotationBars(QWidget* parent = nullptr);

  void setBars(std::vector<LapCornerRotationBar> bars);
  const std::vector<LapCornerRotationBar>& bars() const { return bars_; }
  void setStyle(const LapCornerRotationStyle& style);
  const LapCornerRotationStyle& style() const { return style_; }

 signals:
  void barClicked(int index);

 protected:
  void paintLayer(QPainter& painter, QSizeF size) const override;
  std::pair<double, double> cursorSpan(QSizeF size) const override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  std::vector<LapCornerRotationBar> bars_;
  LapCornerRotationStyle style_;
};

}  // namespace quorvane::desktop
