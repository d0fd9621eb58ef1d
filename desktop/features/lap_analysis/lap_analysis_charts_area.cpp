/*
 * Builds the rows of charts for the analysed lap and keeps them in step with the playback clock. A
 * full rebuild in refresh() reads the view model, the drawn laps, the saved channel choice and the
 * window, then hands the rows to the stack. A clock tick normally only moves cursors and legends
 * through updateCursor(), unless a zoomed window has to move along, which rebuilds. Clicks and
 * hovers go the other way, from a fraction of the visible width through the window to a time.
 * Window changes should go through setWindow(), so that stack, sector strip, rows and listeners
 * all agree.
 */
#include "desktop/features/lap_analysis/lap_analysis_charts_area.h"

#include <QVBoxLayout>
#include <algorithm>
#include <chrono>

#include "core/features/lap_analysis/presentation/desktop_lap_analysis_view_model.h"
#include "core/features/playback/presentation/session_playback_controller.h"
#include "desktop/features/lap_analysis/charts/lap_channel_chart_row.h"
#include "desktop/features/lap_analysis/charts/lap_chart_distance.h"
#include "desktop/features/lap_analysis/charts/lap_chart_fonts.h"
#include "desktop/features/lap_analysis/charts/lap_chart_stack.h"
#include "desktop/features/lap_analysis/charts/lap_trace_charts.h"
#include "desktop/features/lap_analysis/lap_channel_descriptor.h"
#include "desktop/features/lap_analysis/lap_channel_picker.h"
#include "desktop/features/lap_analysis/lap_channel_selection.h"
#include "desktop/features/lap_analysis/rows/lap_corner_rotation_bars.h"
#include "desktop/features/lap_analysis/rows/lap_delta_row.h"
#include "desktop/features/lap_analysis/rows/lap_rotation_row.h"
#include "desktop/features/lap_analysis/rows/lap_sector_strip.h"
#include "desktop/shell/desktop_shell_layout_store.h"
#include "desktop/theme/desktop_theme.h"
#include "l10n/app_localizations.h"
#include "l10n/labels/domain_labels.h"
#include "l10n/localization_scope.h"

namespace quorvane::desktop {
namespace lap_analysis_charts_area {

using lap_analysis::ComparisonLap;

// The length is passed on because a string_view need not end in a zero byte.
QString qtext(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// The result points into the list and shares ownership of it, so no samples are copied and the
// whole list stays alive as long as one returned series does. Null comes back for a null list as
// well as for an unknown id.
std::shared_ptr<const TelemetryTraceSeries> seriesWithId(const lap_analysis::LapChartSeriesList& list,
                                                         const std::string& id) {
  if (!list) return nullptr;
  for (const auto& s : *list) {
    if (s.id() == id) return std::shared_ptr<const TelemetryTraceSeries>(list, &s);
  }
  return nullptr;
}

// A lap's place on the lap axis at a time of its own session, and back: through its placed profile over
// the axis's length when there is an axis, else by its own time fraction (and no way back).
struct LapAxisPlacing {
  std::function<std::optional<double>(std::int64_t)> fractionAt;
  // Left empty when the lap is placed by time alone, so test it before calling: an empty
  // std::function throws.
  std::function<std::optional<std::int64_t>(double)> timeAtFraction;
};

LapAxisPlacing lapAxisPlacing(lap_timing::LapDeltaReferenceLap::Ptr profile, std::optional<double> totalMetres,
                              std::int64_t startMs, std::int64_t durationMs) {
  LapAxisPlacing placing;
  if (profile && totalMetres && *totalMetres > 0) {
    const double total = *totalMetres;
    placing.fractionAt = [profile, startMs, total](std::int64_t ms) -> std::optional<double> {
      // The time passed in is on the session's clock and the profile counts from the lap's start.
      // With a start of 60000, an instant of 75000 asks for the distance after 15000 ms; 1200 m on
      // a 4800 m axis then gives 0.25.
      const auto distance = profile->distanceAtElapsed(std::chrono::milliseconds(ms - startMs));
      if (!distance) return std::nullopt;
      // A lap can measure slightly longer than the axis, so the result is held within 0 to 1.
      return std::clamp(*distance / total, 0.0, 1.0);
    };
    placing.timeAtFraction = [profile, startMs, total](double fraction) -> std::optional<std::int64_t> {
      const auto elapsed = profile->elapsedAtDistance(fraction * total);
      if (!elapsed) return std::nullopt;
      // Microseconds become milliseconds by integer division, which drops the rest: 15000900 gives
      // 15000, added to the lap's start to get back to session time.
      return startMs + elapsed->count() / 1000;
    };
    return placing;
  }
  placing.fractionAt = [startMs, durationMs](std::int64_t ms) -> std::optional<double> {
    // A lap of zero or negative length has no time fraction; this also keeps the division below
    // from dividing by zero.
    if (durationMs < 1) return std::nullopt;
    return std::clamp(static_cast<double>(ms - startMs) / static_cast<double>(durationMs), 0.0, 1.0);
  };
  return placing;
}

}  // namespace lap_analysis_charts_area

using namespace lap_analysis_charts_area;

// What the clock moves in one channel row: its chart's cursor and its legend.
struct LapAnalysisChartsArea::ChannelRowParts {
  LapChannelDescriptor channel;
  // The chart and legend are plain pointers into widgets that travel to the stack with their row.
  // refresh() drops these parts before it replaces the rows, so updateCursor() doesn't reach a
  // widget of an old row.
  LapLineTraceChart* chart = nullptr;
  LapChartLegend* legend = nullptr;
  struct Lap {
    ComparisonLap lap;
    QColor colour;
    std::shared_ptr<const TelemetryTraceSeries> series;
  };
  std::vector<Lap> laps;
};

LapAnalysisChartsArea::LapAnalysisChartsArea(lap_analysis::DesktopLapAnalysisViewModel* viewModel,
                                             playback::SessionPlaybackController* clock,
                                             DesktopShellLayoutStore* layoutStore,
                                             std::function<std::vector<LapAnalysisDrawnLap>()> drawnLaps, QWidget* parent)
    : QWidget(parent), viewModel_(viewModel), clock_(clock), layoutStore_(layoutStore), drawnLaps_(std::move(drawnLaps)) {
  setObjectName(QStringLiteral("lap-analysis-charts"));
  // Without a layout store there is no selection, and the rest of the class reads that as "show
  // everything": each comparison row and each channel the lap has.
  if (layoutStore_) selection_ = std::make_unique<LapChannelSelection>(*layoutStore_);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  stack_ = new LapChartStack(this);
  stack_->setScrollRows(true);
  column->addWidget(stack_);
  // The strip starts as a hidden child of this widget. refresh() moves it into the stack the first
  // time there are sectors to show.
  sectors_ = new LapSectorStrip(this);
  sectors_->hide();
  sectors_->setLabelPrefix(QStringLiteral("S"));

  connect(stack_, &LapChartStack::seekRequested, this, [this](double widthFraction) { seekToChartFraction(widthFraction); });
  connect(stack_, &LapChartStack::hoverChanged, this, [this](std::optional<double> widthFraction) {
    hoverAtChartFraction(widthFraction);
  });
  connect(stack_, &LapChartStack::zoomRequested, this,
          [this](double factor, double focus) { setWindow(window_.zoomed(factor, focus)); });
  connect(stack_, &LapChartStack::zoomResetRequested, this, [this] { setWindow({}); });
  connect(stack_, &LapChartStack::reorderRequested, this, [this](int from, int to) {
    // The positions refer to the rows as displayed, which is the order rowKeys_ is kept in. If the
    // move yields no new order, or there is nowhere to save it, the rows stay as they are. The
    // order is written first because refresh() reads it back from the store.
    const auto reordered = lapChartReorderedKeys(rowKeys_, from, to);
    if (!reordered || !layoutStore_) return;
    layoutStore_->writeLapChartOrder(*reordered);
    refresh();
  });
  // The strip reports a fraction of the lap rather than of the visible width, so it goes straight
  // to the clock without passing through the window.
  connect(sectors_, &LapSectorStrip::seekRequested, this, [this](double fraction) {
    if (clock_) clock_->seekFraction(fraction);
  });
  connect(sectors_, &LapSectorStrip::zoomRequested, this,
          [this](int, double start, double end) { setWindow(LapChartWindow{start, end}); });
  if (clock_) connect(clock_, &playback::SessionPlaybackController::changed, this, [this] { followClock(); });
  // Comes last because it uses the stack, the strip and the selection set up above.
  refresh();
}

// Defaulted here, where ChannelRowParts is a complete type: channelRows_ owns its parts through
// unique_ptr, whose deleter needs the full definition.
LapAnalysisChartsArea::~LapAnalysisChartsArea() = default;

// The three comparison rows (delta, time gained and lost, rotation) are built only when this
// holds. The channel rows don't depend on it.
bool LapAnalysisChartsArea::hasLapOutline() const {
  if (!viewModel_ || !viewModel_->hasTelemetry()) return false;
  const auto outline = viewModel_->lapOutline();
  return outline && !outline->empty();
}

double LapAnalysisChartsArea::minimumPinnedHeight() const { return stack_->minimumPinnedHeight(); }

// Tells whether the row is chosen, not whether it is drawn: refresh() also wants a lap outline and
// a row model before it adds one.
bool LapAnalysisChartsArea::rotationShown() const {
  return !selection_ || selection_->comparisonShown(LapChannelSelection::kRotationByCorner);
}

std::optional<std::int64_t> LapAnalysisChartsArea::cursorMs() const {
  if (!clock_) return std::nullopt;
  return std::chrono::duration_cast<std::chrono::milliseconds>(clock_->telemetryElapsed()).count();
}

// The result is a fraction of the whole lap axis, not of the visible window; callers project it
// where a widget needs the latter. It is empty without a view model or an analysed lap.
std::optional<double> LapAnalysisChartsArea::cursorFraction() const {
  if (!viewModel_) return std::nullopt;
  const auto subject = viewModel_->subjectLap();
  if (!subject) return std::nullopt;
  // With a distance axis the cursor stands where the analysed lap had got to on track, as every lap's
  // points do; without one, at its time fraction.
  std::function<std::optional<double>(std::int64_t)> analyzed;
  if (auto axis = viewModel_->distanceAxis()) {
    analyzed = [axis](std::int64_t elapsedMs) { return axis->analyzedFraction(std::chrono::milliseconds(elapsedMs)); };
  }
  return lapChartCursorFraction(cursorMs(), subject->lap().startedAtMs, subject->lap().durationMs, analyzed);
}

// Turns the pointer's place into a session instant for the legends. The conversion mirrors
// seekToChartFraction(), so the values read under the pointer belong to the moment a click would
// go to; change the two together.
void LapAnalysisChartsArea::hoverAtChartFraction(std::optional<double> widthFraction) {
  std::optional<std::int64_t> instant;
  if (widthFraction && clock_ && viewModel_) {
    using std::chrono::duration_cast;
    using std::chrono::milliseconds;
    // The instant a seek there would land on, without moving the clock.
    std::optional<lap_timing::Micros> position;
    if (const auto subject = viewModel_->subjectLap()) {
      const auto axis = viewModel_->distanceAxis();
      position = lapChartSeekElapsed(window_, *widthFraction, viewModel_->distanceProfileFor(*subject),
                                     axis ? std::optional<double>(axis->analyzedTotalDistanceMetres()) : std::nullopt);
    }
    // Without a usable distance profile the lap is read as evenly spread over time. If the axis
    // point is 0.75 and the clock's window lasts 80 s, the position is 60 s; with a window
    // starting at 100 s the hovered instant is 160000 ms.
    if (!position) {
      const double span = static_cast<double>(duration_cast<lap_timing::Micros>(clock_->windowDuration()).count());
      position = lap_timing::Micros(std::llround(span * std::clamp(window_.axisPointAt(*widthFraction), 0.0, 1.0)));
    }
    instant = duration_cast<milliseconds>(clock_->windowStart() + *position).count();
  }
  // Pointer moves within the same millisecond stop here, which spares recomputing the legends of
  // all channel rows. When the pointer leaves, the instant becomes empty and the legends return to
  // the cursor.
  if (instant == hoverMs_) return;
  hoverMs_ = instant;
  updateCursor();
}

// Tries the analysed lap's distance profile first, so that a click lands where the lap was at that
// point on track. Only when that gives no time does it fall back to the plain fraction of the
// clock's window.
void LapAnalysisChartsArea::seekToChartFraction(double widthFraction) {
  if (!clock_) return;
  if (viewModel_) {
    if (const auto subject = viewModel_->subjectLap()) {
      const auto axis = viewModel_->distanceAxis();
      const auto elapsed =
          lapChartSeekElapsed(window_, widthFraction, viewModel_->distanceProfileFor(*subject),
                              axis ? std::optional<double>(axis->analyzedTotalDistanceMetres()) : std::nullopt);
      if (elapsed) {
        clock_->seekTo(*elapsed);
        return;
      }
    }
  }
  clock_->seekFraction(window_.axisPointAt(widthFraction));
}

// Expects a view model, which refresh() has checked before calling. The start passed in is the
// analysed lap's even for other laps, because their traces are drawn on its time.
LapTraceFractionAt LapAnalysisChartsArea::traceFractionAt(const ComparisonLap& lap, std::int64_t subjectStartMs) {
  const auto axis = viewModel_->distanceAxis();
  const auto total = axis ? std::optional<double>(axis->analyzedTotalDistanceMetres()) : std::nullopt;
  auto profile = viewModel_->placedProfileFor(lap);
  // The charts compare mappings by identity to keep their drawn lines: one mapping per lap while its
  // profile, start and the axis stay the same.
  auto& kept = traceMappings_[lap.key()];
  // A first lookup inserts an entry without a mapping, and the last test catches that even if the
  // other fields happen to match. Any new input to the mapping must be kept and compared here too,
  // or charts would go on drawing with a stale one.
  if (kept.profile != profile || kept.startMs != subjectStartMs || kept.totalMetres != total || !kept.mapping) {
    kept = {profile, subjectStartMs, total, lapTraceDistanceMapping(profile, subjectStartMs, total)};
  }
  return kept.mapping;
}

void LapAnalysisChartsArea::setWindow(LapChartWindow window) {
  // Stops a rebuild when nothing changed, for example on resetting a window that is already reset.
  if (window == window_) return;
  window_ = window;
  stack_->setWindow(window_);
  sectors_->setWindow(window_.start, window_.end);
  // The window must be stored before this, since the row builders read window_ rather than the
  // stack. The signal follows last, so listeners find the rows already rebuilt.
  refresh();
  emit windowChanged();
}

void LapAnalysisChartsArea::followClock() {
  // A zoomed window moves along once the cursor reaches its edge.
  if (const auto moved = lapChartWindowFollowing(window_, cursorFraction())) {
    // No updateCursor() is needed on this path: the rebuild ends by placing the cursor in the new
    // rows.
    setWindow(*moved);
    return;
  }
  updateCursor();
}

void LapAnalysisChartsArea::updateCursor() {
  const auto fraction = cursorFraction();
  // The strip has been given the window through setWindow(), so it takes the lap-axis fraction as
  // it is.
  sectors_->setCursorFraction(fraction);
  const auto shown = window_.project(fraction);
  // The trace charts place the cursor through the window themselves; the strips take it placed.
  if (delta_) delta_->setCursorFraction(fraction);
  if (segments_) segments_->setCursorFraction(shown);
  if (rotations_) rotations_->setCursorFraction(shown);
  // The legends read the point under the pointer while it rests on a chart, else the cursor's.
  const auto at = hoverMs_ ? hoverMs_ : cursorMs();
  for (const auto& row : channelRows_) {
    row->chart->setCursorFraction(fraction);
    std::vector<LapLegendLap> laps;
    for (const auto& lap : row->laps) {
      // Laps reach the same point on track at different times, so each one is read at its own
      // instant matching the shared one. It stays empty when there is no instant to align, and the
      // lap is still listed.
      std::optional<std::int64_t> aligned;
      if (at && viewModel_) aligned = viewModel_->alignedInstantFor(lap.lap, *at);
      laps.push_back({lap.colour, lap.series, aligned});
    }
    row->legend->setEntries(lapChannelLegendEntries(row->channel, laps, at));
  }
}

void LapAnalysisChartsArea::refresh() {
  // All pointers into the current rows are dropped before anything else, because setRows() is
  // about to replace the widgets behind them. A row that isn't rebuilt below then simply stays
  // null.
  channelRows_.clear();
  delta_ = nullptr;
  segments_ = nullptr;
  rotations_ = nullptr;
  rowKeys_.clear();
  // Everything further down may dereference the view model and the analysed lap because of this
  // check.
  if (!viewModel_ || !viewModel_->hasTelemetry() || !viewModel_->subjectLap()) {
    stack_->setRows({});
    return;
  }
  const auto texts = l10n::appLocalizationsOrSystem(this);
  const auto& t = *texts;
  const auto& colours = desktopTheme().colors();
  const auto subject = *viewModel_->subjectLap();
  const auto drawn = drawnLaps_ ? drawnLaps_() : std::vector<LapAnalysisDrawnLap>{};
  const std::int64_t lapStart = subject.lap().startedAtMs;
  // Lap-axis fraction: the trace charts project it through their window.
  const auto fraction = cursorFraction();
  std::vector<LapChartRow> rows;

  // The delta of every drawn lap against the base lap, the subject filled.
  const bool deltaShown = !selection_ || selection_->comparisonShown(LapChannelSelection::kDelta);
  if (deltaShown && hasLapOutline()) {
    LapDeltaRowInputs in;
    in.hasLapOutline = true;
    const auto subjectDelta = viewModel_->deltaSeries();
    in.hasDeltaSeries = subjectDelta != nullptr;
    in.subjectKey = subject.key();
    if (const auto base = viewModel_->baseLap()) {
      LapDeltaRowBase b;
      b.key = base->key();
      b.lapNumber = base->lap().number;
      b.sourceLabel = lapAnalysisSourceLabel(*base, t);
      b.optimal = base->isOptimal();
      in.base = b;
    }
    LapDeltaTraceInputs chart;
    chart.zeroLineColor = colours.outline.lighter(150);
    chart.cursorColor = colours.text;
    chart.window = window_;
    chart.cursorFraction = fraction;
    for (const auto& d : drawn) {
      auto series = viewModel_->deltaSeriesForLap(d.lap);
      if (!series) continue;
      // The lookup is stored with the row's inputs and could be called later; the QPointer turns
      // null if the view model is destroyed, and the lookup then gives no instant.
      QPointer<lap_analysis::DesktopLapAnalysisViewModel> vm(viewModel_);
      in.traces.push_back({d.lap.key(), d.colour, series, [vm, lap = d.lap](std::int64_t ms) -> std::optional<std::int64_t> {
                             if (!vm) return std::nullopt;
                             return vm->alignedInstantFor(lap, ms);
                           }});
      // Each trace starts at the analysed lap's start but runs for its own lap's duration. With a
      // start of 600000 and a compared lap of 92500 ms, the trace spans 600000 to 692500.
      LapChartTrace trace{series, d.colour, lapStart, lapStart + d.lap.lap().durationMs, traceFractionAt(d.lap, lapStart),
                          d.lap.isSameAs(subject) ? LapChartTrace::kSubjectStrokeWidth : 1.0};
      if (d.lap.isSameAs(subject)) {
        chart.primary = trace;
      } else {
        chart.others.push_back(trace);
      }
    }
    // The analysed lap may be missing from the drawn laps. Its delta is then added in the theme's
    // primary colour, so the chart still has its filled trace.
    if (subjectDelta && !chart.primary.series) {
      chart.primary = LapChartTrace{subjectDelta, colours.primary, lapStart, lapStart + subject.lap().durationMs,
                                    traceFractionAt(subject, lapStart)};
    }
    if (const auto model = lapDeltaRow(in, t)) {
      LapChartRow row;
      row.title = model->title;
      row.height = model->height;
      row.key = lapChartRowKey(LapChannelSelection::kDelta);
      // A notice takes the chart's place, and delta_ stays null so that cursor updates pass it by.
      if (model->notice) {
        row.chart = makeLapRowNotice(*model->notice, nullptr);
      } else {
        delta_ = new LapDeltaTraceChart;
        delta_->setInputs(chart);
        row.chart = delta_;
        row.topLabel = model->topLabel;
        row.bottomLabel = model->bottomLabel;
      }
      rows.push_back(std::move(row));
    }
  }

  // Time gained and lost per sector (or corner) of every drawn lap against the base lap.
  const bool segmentsShown = !selection_ || selection_->comparisonShown(LapChannelSelection::kTimeGainedLost);
  if (segmentsShown && hasLapOutline()) {
    const auto toQ = [](const std::vector<std::optional<std::string>>& names) {
      std::vector<std::optional<QString>> out;
      // Unnamed entries are kept as empty ones instead of being skipped, so each name stays at the
      // index of its stretch.
      for (const auto& n : names) out.push_back(n ? std::optional<QString>(QString::fromStdString(*n)) : std::nullopt);
      return out;
    };
    const auto nameOf = [&t](const ComparisonLap& lap) {
      // Only an optimal lap goes by its source label; other laps get their usual session label
      // even if they have a source.
      if (auto source = lapAnalysisSourceLabel(lap, t); source && lap.isOptimal()) return *source;
      return qtext(l10n::sessionLapLabel(t, lap.lap()));
    };
    const auto axis = viewModel_->distanceAxis();
    const auto axisMetres = axis ? std::optional<double>(axis->analyzedTotalDistanceMetres()) : std::nullopt;
    LapTimeBySegmentInputs seg;
    for (const auto& d : drawn) {
      const auto& lap = d.lap.lap();
      LapSegmentRowLap row;
      row.key = d.lap.key();
      row.name = nameOf(d.lap);
      row.color = d.colour;
      row.startMs = lap.startedAtMs;
      row.endMs = lap.startedAtMs + lap.durationMs;
      row.delta = viewModel_->displayDeltaTraceForLap(d.lap);
      // The delta's times are the lap's own: it is placed from its own start.
      auto placing = lapAxisPlacing(viewModel_->placedProfileFor(d.lap), axisMetres, lap.startedAtMs, lap.durationMs);
      row.fractionAt = std::move(placing.fractionAt);
      row.timeAtFraction = std::move(placing.timeAtFraction);
      if (const auto apexes = viewModel_->cornerApexElapsedMsFor(d.lap)) row.apexMs = *apexes;
      row.stretchNames = toQ(viewModel_->cornerStretchNamesFor(d.lap));
      if (const auto straights = viewModel_->cornerStretchStraightNamesFor(d.lap)) row.straightNames = toQ(*straights);
      row.turnLabels = toQ(viewModel_->cornerStretchTurnsFor(d.lap));
      if (const auto untimed = viewModel_->drivenClockOf(d.lap).untimedStretch()) {
        row.untimedMs = std::pair{untimed->fromMs, untimed->toMs};
      }
      seg.deltaLaps.push_back(std::move(row));
    }
    seg.subjectKey = subject.key();
    if (const auto base = viewModel_->baseLap()) {
      seg.baseKey = base->key();
      seg.baseName = nameOf(*base);
    }
    for (const auto& band : *viewModel_->sectorBands()) seg.sectors.push_back({band.number, band.startFraction, band.endFraction});
    seg.windowStart = window_.start;
    seg.windowEnd = window_.end;
    // This is the user's wish only. The row model decides which cut is really used, and the toggle
    // below shows the model's answer.
    seg.requested = segmentCut_;
    if (const auto model = lapTimeBySegmentRow(seg, t, lapChartMonoFont(10))) {
      segments_ = new LapTimeBySegmentChart;
      segments_->setModel(*model);
      // This chart draws only the visible window and reports a fraction of it, so the seek has to
      // be converted through the window, unlike the sector strip's.
      connect(segments_, &LapTimeBySegmentChart::seekRequested, this,
              [this](double windowFraction) { seekToChartFraction(windowFraction); });
      auto* toggle = new LapDeltaSegmentToggle;
      toggle->setState(model->cut, model->cornersEnabled, model->sectorsEnabled);
      connect(toggle, &LapDeltaSegmentToggle::cutChosen, this, [this](LapSegmentCutKind kind) {
        segmentCut_ = kind;
        // Rebuilt once the toggle's press has finished: the toggle itself is replaced.
        QMetaObject::invokeMethod(this, [this] { refresh(); }, Qt::QueuedConnection);
      });
      LapChartRow row;
      row.title = model->title;
      row.height = model->height;
      row.chart = segments_;
      row.topLabel = model->topLabel;
      row.bottomLabel = model->bottomLabel;
      row.segmentToggle = toggle;
      row.key = lapChartRowKey(LapChannelSelection::kTimeGainedLost);
      rows.push_back(std::move(row));
    }
  }

  // How far round each corner the analysed lap had turned by the apex against the base lap.
  const bool rotationShown = !selection_ || selection_->comparisonShown(LapChannelSelection::kRotationByCorner);
  if (rotationShown && hasLapOutline()) {
    LapRotationRowInputs in;
    if (const auto measured = viewModel_->cornerRotations()) {
      for (const auto& r : *measured) {
        LapCornerRotationFacts f;
        f.index = static_cast<int>(r.index);
        if (r.name) f.name = QString::fromStdString(*r.name);
        if (r.shortName) f.shortName = QString::fromStdString(*r.shortName);
        f.startFraction = r.startFraction;
        f.endFraction = r.endFraction;
        f.apexFraction = r.apexFraction;
        f.totalRotationDegrees = r.totalRotationDegrees;
        f.apexPercent = r.apexPercent;
        f.referenceApexPercent = r.referenceApexPercent;
        f.halfTurnLeadMetres = r.halfTurnLeadMetres;
        f.apexSlipDegrees = r.apexSlipDegrees;
        f.referenceApexSlipDegrees = r.referenceApexSlipDegrees;
        in.rotations.push_back(std::move(f));
      }
    }
    const auto base = viewModel_->baseLap();
    if (base) in.baseName = qtext(l10n::sessionLapLabel(t, base->lap()));
    // The bars borrow the colours the two laps have in the other charts. A lap that isn't drawn
    // leaves its colour at the default of the inputs.
    for (const auto& d : drawn) {
      if (d.lap.isSameAs(subject)) in.lapColor = d.colour;
      if (d.lap.isSameAs(base)) in.baseColor = d.colour;
    }
    in.windowStart = window_.start;
    in.windowEnd = window_.end;
    if (const auto model = lapRotationRow(in, t)) {
      rotations_ = new LapCornerRotationBars;
      LapCornerRotationStyle style;
      style.moreColor = model->moreColor;
      style.lessColor = model->lessColor;
      style.neutralColor = colours.mutedText;
      style.zeroLineColor = colours.outline.lighter(150);
      style.cursorColor = colours.text;
      style.valueFont = lapChartMonoFont(10);
      style.valueColor = colours.text;
      style.plotTop = model->plotTop;
      rotations_->setStyle(style);
      rotations_->setBars(model->bars);
      // The bars are copied into the handler because the model ends with this block while clicks
      // come later.
      connect(rotations_, &LapCornerRotationBars::barClicked, this, [bars = model->bars](int index) {
        if (index >= 0 && index < static_cast<int>(bars.size())) logLapRotationBarClicked(bars[index].apexDeltaDegrees);
      });
      LapChartRow row;
      row.title = model->title;
      row.height = model->height;
      row.chart = rotations_;
      row.topLabel = model->topLabel;
      row.bottomLabel = model->bottomLabel;
      row.key = lapChartRowKey(LapChannelSelection::kRotationByCorner);
      rows.push_back(std::move(row));
    }
  }

  // One row per chosen channel that the session recorded.
  std::vector<LapChannelDescriptor> channels;
  const auto subjectSeries = viewModel_->seriesForLap(subject);
  for (const auto& s : *viewModel_->plottableChannels()) {
    auto series = seriesWithId(subjectSeries, s.id());
    // A channel known to the session but absent from the analysed lap gets no row, even when
    // another drawn lap has it.
    if (!series) continue;
    channels.push_back(describeLapChannel(series, viewModel_->displayUnits(), viewModel_->drawnGearCalibrating(), t));
  }
  const auto chosen = selection_ ? selection_->selectedChannels(channels) : channels;
  for (const auto& channel : chosen) {
    auto parts = std::make_unique<ChannelRowParts>();
    parts->channel = channel;
    LapLineTraceInputs in;
    in.gridColor = colours.outline;
    in.cursorColor = colours.text;
    in.window = window_;
    in.cursorFraction = fraction;
    for (const auto& d : drawn) {
      auto series = seriesWithId(viewModel_->seriesForLap(d.lap), channel.id);
      // A compared lap lacking the channel is left out of both the chart and the legend, and the
      // row stays.
      if (!series) continue;
      in.traces.push_back(LapChartTrace{series, d.colour, lapStart, lapStart + d.lap.lap().durationMs,
                                        traceFractionAt(d.lap, lapStart),
                                        d.lap.isSameAs(subject) ? LapChartTrace::kSubjectStrokeWidth : 1.0});
      parts->laps.push_back({d.lap, d.colour, series});
    }
    auto made = makeLapChannelChartRow(channel, std::move(in));
    parts->chart = made.chart;
    parts->legend = made.legend;
    rows.push_back(std::move(made.row));
    // Kept in build order, which may differ from the order on screen; updateCursor() visits all of
    // them, so the difference doesn't matter.
    channelRows_.push_back(std::move(parts));
  }

  // The user's order of the rows.
  std::vector<std::string> keys;
  for (const auto& r : rows) keys.push_back(r.key.toStdString());
  // Gives indexes into the rows as built. For rows delta, segments, speed and an order of 2, 0, 1,
  // the screen shows speed, delta, segments, and rowKeys_ is filled in that same sequence so that
  // a later drag from position 0 means speed.
  const auto order = lapChartMemberOrder(keys, layoutStore_ ? layoutStore_->readLapChartOrder() : std::vector<std::string>{});
  std::vector<LapChartRow> ordered;
  for (const auto i : order) {
    ordered.push_back(rows[i]);
    rowKeys_.push_back(keys[i]);
  }

  // The sector strip heads the stack while the lap has sectors.
  std::vector<LapSectorStripBand> bands;
  for (const auto& band : *viewModel_->sectorBands()) bands.push_back({band.number, band.startFraction, band.endFraction});
  sectors_->setBands(bands);
  sectors_->setWindow(window_.start, window_.end);
  // Handed to the stack once: the stack deletes a header it is told to drop.
  if (!bands.empty() && sectors_->parent() != stack_) {
    stack_->setStripsHeader(sectors_, LapSectorStrip::kHeight);
    sectors_->show();
  }
  if (const auto axis = viewModel_->distanceAxis()) stack_->setTotalDistanceMetres(axis->analyzedTotalDistanceMetres());
  stack_->setWindow(window_);
  stack_->setRows(std::move(ordered));
  // Must follow the building of the rows: the legends get their entries here, and the segment and
  // rotation charts their first cursor.
  updateCursor();
}

// Without a view model or selection the picker comes back with no content and no handler.
// Otherwise it lists all plottable channels, including ones the analysed lap has no series for.
QWidget* LapAnalysisChartsArea::makeChannelPicker(QWidget* parent) {
  auto* picker = new LapChannelPicker(parent);
  if (!viewModel_ || !selection_) return picker;
  const auto texts = l10n::appLocalizationsOrSystem(parent);
  std::vector<LapChannelDescriptor> channels;
  for (const auto& s : *viewModel_->plottableChannels()) {
    channels.push_back(describeLapChannel(seriesWithId(viewModel_->plottableChannels(), s.id()),
                                          viewModel_->displayUnits(), viewModel_->drawnGearCalibrating(), *texts));
  }
  // The picker belongs to another parent and can outlive this area, so its callbacks check a
  // guarded pointer instead of holding a bare one.
  QPointer<LapAnalysisChartsArea> self(this);
  auto graphs = selection_->comparisonToggles(*texts, hasLapOutline(), [self] {
    if (self) self->refresh();
  });
  picker->setContent(std::move(graphs), std::move(channels), selection_->visibleChannelIds());
  // Copied when the picker is made, so a choice is stored under the session it was offered for
  // even if the view model has moved to another by then.
  const std::string sessionId = viewModel_->session().id;
  picker->setOnChanged([self, sessionId](std::set<std::string> ids) {
    if (!self || !self->selection_) return;
    // Saved before the rebuild, since refresh() asks the selection which channels to draw.
    self->selection_->setVisibleChannelIds(std::move(ids), sessionId);
    self->refresh();
  });
  return picker;
}

QString LapAnalysisChartsArea::channelsCount() const {
  if (!viewModel_ || !selection_) return {};
  const auto texts = l10n::appLocalizationsOrSystem(this);
  // The toggles are only counted here, so they get an empty callback.
  const auto toggles = selection_->comparisonToggles(*texts, hasLapOutline(), {});
  std::int64_t shown = 0;
  for (const auto& g : toggles) shown += g.shown ? 1 : 0;
  const auto& visible = selection_->visibleChannelIds();
  const auto& plottable = *viewModel_->plottableChannels();
  // Counts by the session's channels, not by the saved ids, so a chosen channel this session lacks
  // doesn't inflate the number. With 2 of 3 comparisons on and 4 of 10 channels visible, the text
  // is made from 6 and 13.
  for (const auto& s : plottable) shown += visible.contains(s.id()) ? 1 : 0;
  const auto total = static_cast<std::int64_t>(toggles.size() + plottable.size());
  return qtext(texts->desktopLapAnalysisChannelsSelected(shown, total));
}

}  // namespace quorvane::desktop
