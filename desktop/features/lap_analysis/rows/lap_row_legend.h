#pragma once

// What a row's readout shows: a swatch colour and a value per lap, with an optional title and labels.
// The page draws it with the chart stack's legend.

#include <QColor>
#include <QString>
#include <vector>

namespace quorvane::desktop {

struct LapRowLegendEntry {
  QColor color;
  QString value;

  bool operator==(const LapRowLegendEntry&) const = default;
};

struct LapRowReadout {
  QString title;
  std::vector<LapRowLegendEntry> entries;
  std::vector<QString> labels;   // one per entry

  bool operator==(const LapRowReadout&) const = default;
};

}  // namespace quorvane::desktop
