#pragma once

// The rotation row: the corner rotation bars of the analysed lap against the base lap, with its title,
// axis labels and the two colours (which the map's dial and arrows use too). Built from plain values.

#include <QColor>
#include <QString>
#include <optional>
#include <utility>
#include <vector>

#include "desktop/features/lap_analysis/rows/lap_corner_rotation_bars.h"

namespace quorvane::l10n {
class AppLocalizations;
}

namespace quorvane::desktop {

// {the base lap's colour, the lap's colour}: their identity colours, else the theme's secondary and
// primary.
std::pair<QColor, QColor> lapRotationColors(const std::optional<QColor>& lapColor, const std::optional<QColor>& baseColor);

struct LapRotationRowInputs {
  std::vector<LapCornerRotationFacts> rotations;
  std::optional<QString> baseName;     // none: no base lap
  std::optional<QColor> lapColor;      // identity colours of the analysed and the base lap
  std::optional<QColor> baseColor;
  double windowStart = 0;
  double windowEnd = 1;
};

struct LapRotationRowModel {
  QString title;
  QString topLabel;      // "Turned more"
  QString bottomLabel;   // "Turned less"
  double height = 0;
  double plotTop = 0;
  QColor moreColor;
  QColor lessColor;
  std::vector<LapCornerRotationBar> bars;   // in the chart window
};

// The row, or none without rotations or without a base lap.
std::optional<LapRotationRowModel> lapRotationRow(const LapRotationRowInputs& inputs, const l10n::AppLocalizations& texts,
                                                  double textScale = 1.0);

// The debug line of a clicked rotation bar, under "desktop.lap_analysis".
void logLapRotationBarClicked(double apexDeltaDegrees);

// The height the chart stack keeps for the sector strip: the strip's with sectors, else 0.
inline double lapSectorStripHeaderHeight(bool hasSectors) { return hasSectors ? 22.0 : 0.0; }

}  // namespace quorvane::desktop
