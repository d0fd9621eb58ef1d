#pragma once

// The charts of the lap analysis page: the sector strip over a stack of rows (the delta of every drawn
// lap against the base lap, then one row per chosen channel), all on one zoom window of the lap axis and
// following the playback clock. It turns the view model's values into the charts' plain inputs; the
// cursor moves without rebuilding a row.

#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/features/lap_timing/domain/lap_delta_reference_lap.h"
#include "desktop/features/lap_analysis/charts/lap_chart_window.h"
#include "desktop/features/lap_analysis/charts/lap_trace_painters.h"
#include "desktop/features/lap_analysis/desktop_lap_analysis_page.h"
#include "desktop/features/lap_analysis/rows/lap_time_by_segment_row.h"

namespace quorvane::lap_analysis {
class DesktopLapAnalysisViewModel;
}
namespace quorvane::playback {
class SessionPlaybackController;
}  // namespace quorvane::playback

namespace quorvane::desktop {

class DesktopShellLayoutStore;
class LapChannelSelection;
class LapChartStack;
class LapDeltaTraceChart;
class LapLineTraceChart;
class LapChartLegend;
class LapSectorStrip;
class LapTimeBySegmentChart;
class LapCornerRotationBars;

class LapAnalysisChartsArea : public QWidget {
  Q_OBJECT

 public:
  LapAnalysisChartsArea(lap_analysis::DesktopLapAnalysisViewModel* viewModel, playback::SessionPlaybackController* clock,
                        DesktopShellLayoutStore* layoutStore, std::function<std::vector<LapAnalysisDrawnLap>()> drawnLaps,
                        QWidget* parent = nullptr);
  ~LapAnalysisChartsArea() override;

  // Builds the rows again from the view model.
  void refresh();
  // The channel picker for the inspector's Channels section, with its "shown of total" count.
  QWidget* makeChannelPicker(QWidget* parent);
  QString channelsCount() const;

  const LapChartWindow& window() const { return window_; }
  void setWindow(LapChartWindow window);
  LapChartStack* stack() const { return stack_; }
  double minimumPinnedHeight() const;
  // Whether the rotation-by-corner graph is on (the map's arrows follow it).
  bool rotationShown() const;

 signals:
  // The zoom window moved (a zoom, a reset, the cursor carrying it along).
  void windowChanged();

 private:
  struct ChannelRowParts;
  void followClock();
  std::optional<double> cursorFraction() const;
  std::optional<std::int64_t> cursorMs() const;
  // Moves the cursor to the point picked at a fraction of the visible width: to the analysed lap's time at
  // that distance, else to that fraction of the playback window.
  void seekToChartFraction(double widthFraction);
  // The pointer resting on a row's chart: its legends read the values at that point until it leaves.
  void hoverAtChartFraction(std::optional<double> widthFraction);
  // A drawn lap's points, on the analysed lap's clock from `subjectStartMs`, placed on the distance axis;
  // none without an axis or a profile (the chart then places them by time).
  LapTraceFractionAt traceFractionAt(const lap_analysis::ComparisonLap& lap, std::int64_t subjectStartMs);
  void updateCursor();
  bool hasLapOutline() const;

  lap_analysis::DesktopLapAnalysisViewModel* viewModel_;
  playback::SessionPlaybackController* clock_;
  DesktopShellLayoutStore* layoutStore_;
  std::function<std::vector<LapAnalysisDrawnLap>()> drawnLaps_;
  std::unique_ptr<LapChannelSelection> selection_;
  LapChartWindow window_;
  LapChartStack* stack_;
  LapSectorStrip* sectors_;
  LapDeltaTraceChart* delta_ = nullptr;
  LapTimeBySegmentChart* segments_ = nullptr;
  LapCornerRotationBars* rotations_ = nullptr;
  LapSegmentCutKind segmentCut_ = LapSegmentCutKind::sectors;
  std::vector<std::unique_ptr<ChannelRowParts>> channelRows_;
  std::vector<std::string> rowKeys_;
  std::optional<std::int64_t> hoverMs_;
  struct TraceMapping {
    lap_timing::LapDeltaReferenceLap::Ptr profile;
    std::int64_t startMs = 0;
    std::optional<double> totalMetres;
    LapTraceFractionAt mapping;
  };
  std::unordered_map<std::string, TraceMapping> traceMappings_;
};

}  // namespace quorvane::desktop
