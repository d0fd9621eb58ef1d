#pragma once

// The "Time gained & lost" row: for every segment of the lap (a sector, or a stretch around one corner)
// the time each compared lap gained or lost against the base lap. One compared lap gives single bars,
// several give clusters. The row is built from plain values that the page copies out of its view model,
// so that it can be built and tested without one.

#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/features/lap_timing/domain/lap_delta_trace.h"
#include "desktop/features/lap_analysis/rows/lap_delta_segment_bars.h"
#include "desktop/features/lap_analysis/rows/lap_row_legend.h"
#include "desktop/features/lap_analysis/rows/lap_sector_strip.h"

namespace quorvane::l10n {
class AppLocalizations;
}

namespace quorvane::desktop {

enum class LapSegmentCutKind { corners, sectors };

// "corners" or "sectors", as the recut log names them.
const char* lapSegmentCutKindName(LapSegmentCutKind kind);

// One drawn lap with a delta series, as the row needs it.
struct LapSegmentRowLap {
  std::string key;                 // the comparison lap's identity
  QString name;                    // its display name in the row
  QColor color;                    // its identity colour
  std::int64_t startMs = 0;        // session clock
  std::int64_t endMs = 0;
  // The lap's display delta trace against the base lap; none: the lap gets no bar.
  lap_timing::LapDeltaTrace::Ptr delta;
  // The lap-axis fraction the lap had reached at a session time (its placed distance profile over the
  // axis length, else its own time fraction); none when it cannot be placed.
  std::function<std::optional<double>(std::int64_t sessionMs)> fractionAt;
  // The session time at which the lap reached a lap-axis fraction, through its placed profile; empty when
  // the lap has no placed profile or there is no distance axis.
  std::function<std::optional<std::int64_t>(double fraction)> timeAtFraction;
  // Its corner apexes in session ms, and per corner stretch its curated name, the name of the straight
  // that follows it and its turn label (each may be missing).
  std::vector<std::int64_t> apexMs;
  std::vector<std::optional<QString>> stretchNames;
  std::vector<std::optional<QString>> straightNames;
  std::vector<std::optional<QString>> turnLabels;
  // The stretch of the lap (on its own times) the logger's clock was set ahead in: what the lap took there is
  // not known, so no segment that holds any of it is compared.
  std::optional<std::pair<std::int64_t, std::int64_t>> untimedMs;
};

// The lap whose delta the charts fill: the analysed lap's own, else (without a base lap) the first, else
// the first that is not the base lap, else the first. None for an empty list.
std::optional<std::size_t> lapFilledDeltaIndex(const std::vector<std::string>& keys, const std::string& subjectKey,
                                               const std::optional<std::string>& baseKey);

// Segment boundaries as lap-axis fractions (n + 1 make n segments), the anchor lap whose corner apexes
// defined them (corner cuts) with its boundary times, and a label per segment.
struct LapSegmentCut {
  std::vector<std::optional<double>> fractions;
  std::optional<std::size_t> anchor;   // index into the bars laps
  std::vector<std::int64_t> boundariesMs;
  std::vector<QString> labels;
  std::vector<QString> shortLabels;    // empty for sector cuts
};

std::optional<LapSegmentCut> lapSectorCut(const std::vector<LapSectorStripBand>& sectors,
                                          const l10n::AppLocalizations& texts);
std::optional<LapSegmentCut> lapCornerCut(const std::vector<LapSegmentRowLap>& laps, const l10n::AppLocalizations& texts);
// A lap's own boundary times for the cut; none when the lap cannot be cut that way.
std::optional<std::vector<std::int64_t>> lapCutBoundaries(const std::vector<LapSegmentRowLap>& laps, std::size_t lap,
                                                          const LapSegmentCut& cut);

struct LapTimeBySegmentInputs {
  std::vector<LapSegmentRowLap> deltaLaps;   // the drawn laps with a delta series, in drawing order
  std::string subjectKey;
  std::optional<std::string> baseKey;
  std::optional<QString> baseName;           // the base lap's display name
  std::vector<LapSectorStripBand> sectors;
  double windowStart = 0;                    // the charts' zoom window on the lap axis
  double windowEnd = 1;
  LapSegmentCutKind requested = LapSegmentCutKind::sectors;
};

struct LapTimeBySegmentRowModel {
  QString title;
  QString topLabel;       // "Slower"
  QString bottomLabel;    // "Faster"
  double height = 0;
  double plotTop = 0;     // room for the row's title
  LapDeltaSegmentPlotBands labelBands;
  LapSegmentCutKind cut = LapSegmentCutKind::sectors;
  bool cornersEnabled = false;
  bool sectorsEnabled = false;
  std::vector<QString> lapNames;             // the bars laps, the filled lap first
  bool single = false;
  std::vector<LapDeltaSegmentBar> bars;      // single
  std::vector<LapDeltaSegmentGroup> groups;  // the segments (clusters when several laps)
};

// The row, or none: no lap with a bar, no cut, or a single lap that cannot be cut.
std::optional<LapTimeBySegmentRowModel> lapTimeBySegmentRow(const LapTimeBySegmentInputs& inputs,
                                                            const l10n::AppLocalizations& texts,
                                                            const QFont& labelFont, double textScale = 1.0);

// Where a click on a segment seeks: its focus, else its start (window fractions).
inline double lapSegmentSeekFraction(const std::optional<double>& focus, double start) { return focus.value_or(start); }

// The readout of a hovered cluster: the segment's name as title, then per lap its colour, its name and
// its figure ("--" without a value).
LapRowReadout lapSegmentReadout(const LapDeltaSegmentGroup& group);

// The debug line of a changed segmentation, under "lap_analysis".
void logLapSegmentRecut(LapSegmentCutKind kind, std::size_t laps, std::size_t bars);

// The Corners / Sectors switch at the row's top right. Only an enabled option that is not selected
// reacts; it emits cutChosen.
class LapDeltaSegmentToggle : public QWidget {
  Q_OBJECT

 public:
  explicit LapDeltaSegmentToggle(QWidget* parent = nullptr);

  void setState(LapSegmentCutKind selected, bool cornersEnabled, bool sectorsEnabled);
  LapSegmentCutKind selected() const { return selected_; }
  bool isEnabledOption(LapSegmentCutKind kind) const;
  // The option's rectangle ("lap-analysis-segments-corners" / "-sectors").
  QRect optionRect(LapSegmentCutKind kind) const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 signals:
  void cutChosen(LapSegmentCutKind kind);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  QString textOf(LapSegmentCutKind kind) const;
  QFont fontOf(LapSegmentCutKind kind) const;
  std::optional<LapSegmentCutKind> optionAt(QPoint point) const;

  LapSegmentCutKind selected_ = LapSegmentCutKind::sectors;
  bool cornersEnabled_ = false;
  bool sectorsEnabled_ = false;
  std::optional<LapSegmentCutKind> hovered_;
};

// The row's chart: single bars or clusters as the model says, with the cursor, seeking a clicked
// segment's focus. The hovered cluster's readout is the caller's widget.
class LapTimeBySegmentChart : public QWidget {
  Q_OBJECT

 public:
  explicit LapTimeBySegmentChart(QWidget* parent = nullptr);

  void setModel(const LapTimeBySegmentRowModel& model);
  void setCursorFraction(std::optional<double> windowFraction);
  void setReadoutBuilder(LapDeltaSegmentGroupBars::ReadoutBuilder builder);

  LapDeltaSegmentBars* singleBars() const { return single_; }
  LapDeltaSegmentGroupBars* groupBars() const { return groups_; }

 signals:
  // A fraction of the visible window.
  void seekRequested(double windowFraction);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  LapDeltaSegmentBars* single_;
  LapDeltaSegmentGroupBars* groups_;
  LapTimeBySegmentRowModel model_;
};

}  // namespace quorvane::desktop
