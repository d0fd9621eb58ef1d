#pragma once

// The track-days table and the day inspector of the sessions library: thin
// views over the rows of domain/session_day_rows.h. They keep no state; the
// sessions page hands them new inputs when anything changes.

#include <QColor>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "desktop/features/session_library/domain/session_day_rows.h"
#include "desktop/theme/desktop_lap_time_accents.h"
#include "desktop/widgets/desktop_data_grid.h"

class QPushButton;

namespace quorvane::desktop {

// Text for widgets from the UTF-8 strings of the domain.
inline QString sessionLibraryText(std::string_view s) {
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// The parts both library inspectors share: their fields one per line or in a
// wrapping row of 240-pixel cells, the prompt shown without a selection and the
// compact Open button of the title.
QWidget* sessionInspectorFields(const std::vector<QWidget*>& fields, bool stacked, QWidget* parent);
QWidget* sessionInspectorPrompt(const QString& text, QWidget* parent);
QPushButton* sessionInspectorOpenButton(const QString& text, const QString& key, std::function<void()> onOpen);

struct SessionDayTableInputs {
  std::vector<SessionTableEntry> entries;
  SessionTableSort sort;
  std::function<void(SessionTableColumn)> onSort;
  std::optional<std::string> selectedKey;
  std::function<void(const SessionDayRow&)> onSelect;
  std::function<void(const SessionDayRow&)> onOpen;
  std::function<std::vector<DesktopGridMenuEntry>(const SessionDayRow&)> rowMenu;
  std::function<std::int64_t()> nowMs;  // the double-click clock; steady time when empty
};

// The five-column table of track days on the data grid "session-day".
class SessionDayTable : public QWidget {
  Q_OBJECT

 public:
  static constexpr double kCompactWidth = 520;

  explicit SessionDayTable(QWidget* parent = nullptr);

  // Texts come from the localisation scope above the table.
  void setInputs(SessionDayTableInputs inputs);
  DesktopDataGrid* grid() const { return grid_; }

  static int columnFlex(SessionTableColumn column, bool compact) { return sessionDayColumnFlex(column, compact); }

 private:
  DesktopDataGrid* grid_;
};

struct SessionDayFactFieldsInputs {
  DaySessionSummary summary;
  std::optional<std::int64_t> bestLapMs;
  bool dayOwnsAllTimeBestLap = false;
  bool stacked = false;
};

// Sessions, total laps, time on track, best lap and cars of a day: one per line,
// or stacked in a wrapping row of 240-pixel cells.
class SessionDayFactFields : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kStackedCellWidth = 240;

  explicit SessionDayFactFields(const SessionDayFactFieldsInputs& inputs, QWidget* parent);
};

struct SessionDayInspectorInputs {
  std::optional<SessionDayRow> row;
  bool stacked = false;
  std::function<void()> onOpen;  // none: no Open button
};

// The selected track day: venue and date, an Open button and the day facts.
class SessionDayInspector : public QWidget {
  Q_OBJECT

 public:
  explicit SessionDayInspector(const SessionDayInspectorInputs& inputs, QWidget* parent);
};

}  // namespace quorvane::desktop
