#pragma once

// The fastest-laps table and its inspector: thin views over the entries of
// domain/fastest_lap_entries.h, rebuilt by the sessions page from its inputs.

#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "desktop/features/session_library/domain/fastest_lap_entries.h"
#include "desktop/widgets/desktop_data_grid.h"

namespace quorvane::desktop {

struct FastestLapsTableInputs {
  std::vector<FastestLapEntry> entries;
  SessionTrackRecordGrouping grouping = SessionTrackRecordGrouping::track;
  FastestLapSort sort{FastestLapColumn::time, true};
  std::function<void(FastestLapColumn)> onSort;
  std::optional<std::string> selectedKey;
  std::function<void(const SessionTrackRecord&)> onSelect;
  std::function<void(const SessionTrackRecord&)> onOpen;
  std::function<std::int64_t()> nowMs;
};

// The five-column table of fastest laps on the data grid "fastest-lap".
class FastestLapsTable : public QWidget {
  Q_OBJECT

 public:
  static constexpr double kCompactWidth = 520;

  explicit FastestLapsTable(QWidget* parent = nullptr);

  void setInputs(FastestLapsTableInputs inputs);
  DesktopDataGrid* grid() const { return grid_; }

  static int columnFlex(FastestLapColumn column, bool compact) { return fastestLapColumnFlex(column, compact); }

 private:
  DesktopDataGrid* grid_;
};

struct FastestLapInspectorInputs {
  std::optional<SessionTrackRecord> record;
  bool stacked = false;
  std::function<void()> onOpen;  // none: no Open session button
};

// The selected record: venue, car, its lap time against the all-time best, the
// date, lap number and weather.
class FastestLapInspector : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kStackedCellWidth = 240;

  explicit FastestLapInspector(const FastestLapInspectorInputs& inputs, QWidget* parent);
};

}  // namespace quorvane::desktop
