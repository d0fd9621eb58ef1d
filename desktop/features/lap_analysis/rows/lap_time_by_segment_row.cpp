#include "desktop/features/lap_analysis/rows/lap_time_by_segment_row.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <map>

#include "core/platform/logging/app_log.h"
#include "desktop/features/lap_analysis/rows/lap_row_text.h"
#include "desktop/theme/desktop_theme.h"
#include "l10n/app_localizations.h"
#include "l10n/localization_scope.h"

namespace quorvane::desktop {
namespace lap_time_by_segment_row {
namespace {

constexpr double kRowPlotHeight = 132;
constexpr double kTitleLine = 14;
constexpr double kTitleGap = 8;
constexpr double kToggleTextSize = 9.5;
constexpr int kTogglePadX = 6;
constexpr int kTogglePadY = 2;
constexpr double kToggleRadius = 6;

std::optional<double> projectIntoWindow(std::optional<double> fraction, double start, double end) {
  if (!fraction || !(end - start > 0)) return std::nullopt;
  return (*fraction - start) / (end - start);
}

// The bars laps: the filled lap first, then the others in drawing order, never the base lap, and only
// laps that have a display delta.
std::vector<LapSegmentRowLap> barsLaps(const LapTimeBySegmentInputs& inputs) {
  std::vector<std::string> keys;
  keys.reserve(inputs.deltaLaps.size());
  for (const auto& lap : inputs.deltaLaps) keys.push_back(lap.key);
  const auto filled = lapFilledDeltaIndex(keys, inputs.subjectKey, inputs.baseKey);
  if (!filled) return {};
  std::vector<std::size_t> order{*filled};
  for (std::size_t i = 0; i < inputs.deltaLaps.size(); ++i) {
    if (std::find(order.begin(), order.end(), i) == order.end() &&
        std::none_of(order.begin(), order.end(), [&](std::size_t k) { return keys[k] == keys[i]; })) {
      order.push_back(i);
    }
  }
  std::vector<LapSegmentRowLap> laps;
  for (const std::size_t i : order) {
    const auto& lap = inputs.deltaLaps[i];
    if (inputs.baseKey && lap.key == *inputs.baseKey) continue;
    if (!lap.delta) continue;
    laps.push_back(lap);
  }
  return laps;
}

template <typename T>
std::optional<QString> entryAt(const std::vector<std::optional<T>>& list, std::size_t index) {
  if (index >= list.size() || !list[index] || list[index]->isEmpty()) return std::nullopt;
  return *list[index];
}

}  // namespace
}  // namespace lap_time_by_segment_row

using namespace lap_time_by_segment_row;

const char* lapSegmentCutKindName(LapSegmentCutKind kind) {
  return kind == LapSegmentCutKind::corners ? "corners" : "sectors";
}

std::optional<std::size_t> lapFilledDeltaIndex(const std::vector<std::string>& keys, const std::string& subjectKey,
                                               const std::optional<std::string>& baseKey) {
  if (keys.empty()) return std::nullopt;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (keys[i] == subjectKey) return i;
  }
  if (!baseKey) return 0;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (keys[i] != *baseKey) return i;
  }
  return 0;
}

std::optional<LapSegmentCut> lapSectorCut(const std::vector<LapSectorStripBand>& sectors,
                                          const l10n::AppLocalizations& texts) {
  if (sectors.empty()) return std::nullopt;
  LapSegmentCut cut;
  cut.fractions.push_back(sectors.front().startFraction);
  for (const auto& band : sectors) {
    cut.fractions.push_back(band.endFraction);
    cut.labels.push_back(lapRowText(texts.desktopSessionSectorShort(band.number)));
  }
  return cut;
}

std::optional<LapSegmentCut> lapCornerCut(const std::vector<LapSegmentRowLap>& laps, const l10n::AppLocalizations& texts) {
  for (std::size_t i = 0; i < laps.size(); ++i) {
    const auto& lap = laps[i];
    auto boundaries = lap_timing::cornerSegmentBoundariesMs(lap.apexMs, lap.endMs, lap.startMs);
    if (boundaries.size() < 2) continue;
    LapSegmentCut cut;
    cut.anchor = i;
    for (const std::int64_t t : boundaries) cut.fractions.push_back(lap.fractionAt ? lap.fractionAt(t) : std::nullopt);
    for (std::size_t j = 0; j + 1 < boundaries.size(); ++j) {
      const QString name =
          entryAt(lap.stretchNames, j).value_or(lapRowText(texts.analysisTimeLostCorner(static_cast<std::int64_t>(j) + 1)));
      const auto straight = entryAt(lap.straightNames, j);
      cut.labels.push_back(straight ? lapRowText(texts.analysisTimeLostThenStraight(name.toStdString(), straight->toStdString()))
                                    : name);
      cut.shortLabels.push_back(
          entryAt(lap.turnLabels, j).value_or(QStringLiteral("T") + QString::number(static_cast<qulonglong>(j) + 1)));
    }
    cut.boundariesMs = std::move(boundaries);
    return cut;
  }
  return std::nullopt;
}

std::optional<std::vector<std::int64_t>> lapCutBoundaries(const std::vector<LapSegmentRowLap>& laps, std::size_t index,
                                                          const LapSegmentCut& cut) {
  if (cut.anchor && *cut.anchor == index) return cut.boundariesMs;
  const auto& lap = laps[index];
  if (!lap.timeAtFraction || cut.fractions.size() < 2) return std::nullopt;
  std::vector<std::int64_t> boundaries{lap.startMs};
  for (std::size_t i = 1; i + 1 < cut.fractions.size(); ++i) {
    if (!cut.fractions[i]) return std::nullopt;
    const auto t = lap.timeAtFraction(std::clamp(*cut.fractions[i], 0.0, 1.0));
    if (!t) return std::nullopt;
    boundaries.push_back(*t);
  }
  boundaries.push_back(lap.endMs);
  return boundaries;
}

std::optional<LapTimeBySegmentRowModel> lapTimeBySegmentRow(const LapTimeBySegmentInputs& inputs,
                                                            const l10n::AppLocalizations& texts, const QFont& labelFont,
                                                            double textScale) {
  const auto laps = barsLaps(inputs);
  if (laps.empty()) return std::nullopt;

  const auto cornerCut = lapCornerCut(laps, texts);
  auto sectorCut = lapSectorCut(inputs.sectors, texts);
  std::vector<std::optional<std::vector<std::int64_t>>> sectorBoundaries;
  if (sectorCut) {
    bool any = false;
    for (std::size_t i = 0; i < laps.size(); ++i) {
      sectorBoundaries.push_back(lapCutBoundaries(laps, i, *sectorCut));
      any = any || sectorBoundaries.back().has_value();
    }
    if (!any) sectorCut.reset();
  }

  const bool cornersAvailable = cornerCut.has_value();
  const bool sectorsAvailable = sectorCut.has_value();
  LapSegmentCutKind kind = inputs.requested;
  if (kind == LapSegmentCutKind::corners && !cornersAvailable) kind = LapSegmentCutKind::sectors;
  if (kind == LapSegmentCutKind::sectors && !sectorsAvailable) kind = LapSegmentCutKind::corners;
  const LapSegmentCut* cut = kind == LapSegmentCutKind::corners ? (cornerCut ? &*cornerCut : nullptr)
                                                                 : (sectorCut ? &*sectorCut : nullptr);
  if (cut == nullptr) return std::nullopt;

  std::vector<std::optional<std::vector<std::int64_t>>> boundaries;
  if (kind == LapSegmentCutKind::sectors) {
    boundaries = std::move(sectorBoundaries);
  } else {
    for (std::size_t i = 0; i < laps.size(); ++i) boundaries.push_back(lapCutBoundaries(laps, i, *cut));
  }

  const bool single = laps.size() == 1;
  if (single && !boundaries.front()) return std::nullopt;

  // Each lap's deltas by segment index.
  std::vector<std::map<std::int64_t, lap_timing::LapSegmentDelta>> deltas(laps.size());
  for (std::size_t i = 0; i < laps.size(); ++i) {
    if (!boundaries[i]) continue;
    const auto& untimed = laps[i].untimedMs;
    const auto& cuts = *boundaries[i];
    for (const auto& d : lap_timing::lapDeltaBySegment(*laps[i].delta, cuts)) {
      const auto at = static_cast<std::size_t>(d.segmentIndex);
      if (untimed && at + 1 < cuts.size() && cuts[at] < untimed->second && untimed->first < cuts[at + 1]) continue;
      deltas[i][d.segmentIndex] = d;
    }
  }

  LapTimeBySegmentRowModel model;
  for (const auto& lap : laps) model.lapNames.push_back(lap.name);
  const double start = inputs.windowStart;
  const double end = inputs.windowEnd;
  for (std::size_t j = 0; j + 1 < cut->fractions.size(); ++j) {
    const auto& from = cut->fractions[j];
    const auto& to = cut->fractions[j + 1];
    if (!from || !to) continue;
    const auto s = projectIntoWindow(from, start, end);
    const auto e = projectIntoWindow(to, start, end);
    if (!s || !e) continue;
    LapDeltaSegmentGroup group;
    group.label = j < cut->labels.size() ? cut->labels[j] : QString();
    if (j < cut->shortLabels.size()) group.shortLabel = cut->shortLabels[j];
    group.start = *s;
    group.end = *e;
    bool anyValue = false;
    std::optional<std::size_t> first;
    for (std::size_t i = 0; i < laps.size(); ++i) {
      const auto found = deltas[i].find(static_cast<std::int64_t>(j));
      std::optional<double> seconds;
      if (found != deltas[i].end()) {
        seconds = found->second.deltaSeconds;
        anyValue = true;
        if (!first) first = i;
      }
      group.values.push_back({laps[i].name, laps[i].color, seconds});
    }
    if (!anyValue) continue;
    // The seek target is where the first lap's delta turned inside the segment.
    const auto& turn = deltas[*first].at(static_cast<std::int64_t>(j));
    const auto& lap = laps[*first];
    group.focus = projectIntoWindow(lap.fractionAt ? lap.fractionAt(turn.turnMs) : std::nullopt, start, end);
    model.groups.push_back(std::move(group));
  }

  model.single = single;
  if (single) {
    for (const auto& group : model.groups) {
      model.bars.push_back({group.label, group.start, group.end, group.values.front().seconds.value_or(0), group.focus});
    }
  }
  const double d = kTitleLine * textScale + kTitleGap;
  model.title = inputs.baseKey && inputs.baseName
                    ? lapRowText(texts.analysisTimeGainedLostVersus(inputs.baseName->toStdString()))
                    : lapRowText(texts.analysisTimeGainedLostTitle());
  model.topLabel = lapRowText(texts.analysisTimeGainedLostSlower());
  model.bottomLabel = lapRowText(texts.analysisTimeGainedLostFaster());
  model.height = kRowPlotHeight + d;
  model.plotTop = d;
  model.labelBands = lapDeltaSegmentPlotBands(labelFont, model.height, d);
  model.cut = kind;
  model.cornersEnabled = cornersAvailable;
  model.sectorsEnabled = sectorsAvailable;
  return model;
}

LapRowReadout lapSegmentReadout(const LapDeltaSegmentGroup& group) {
  LapRowReadout readout;
  readout.title = group.label;
  for (const auto& value : group.values) {
    const bool known = value.seconds && std::isfinite(*value.seconds);
    readout.entries.push_back({value.color, known ? formatLapDeltaSegmentSeconds(*value.seconds) : QStringLiteral("--")});
    readout.labels.push_back(value.label);
  }
  return readout;
}

void logLapSegmentRecut(LapSegmentCutKind kind, std::size_t laps, std::size_t bars) {
  AppLog::of("lap_analysis")
      .debug("Delta segment chart recut", {{"by", std::string(lapSegmentCutKindName(kind))},
                                           {"laps", static_cast<std::int64_t>(laps)},
                                           {"bars", static_cast<std::int64_t>(bars)}});
}

// ---- LapDeltaSegmentToggle

LapDeltaSegmentToggle::LapDeltaSegmentToggle(QWidget* parent) : QWidget(parent) {
  setMouseTracking(true);
  setAttribute(Qt::WA_TranslucentBackground);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void LapDeltaSegmentToggle::setState(LapSegmentCutKind selected, bool cornersEnabled, bool sectorsEnabled) {
  if (selected == selected_ && cornersEnabled == cornersEnabled_ && sectorsEnabled == sectorsEnabled_) return;
  selected_ = selected;
  cornersEnabled_ = cornersEnabled;
  sectorsEnabled_ = sectorsEnabled;
  updateGeometry();
  update();
}

bool LapDeltaSegmentToggle::isEnabledOption(LapSegmentCutKind kind) const {
  return kind == LapSegmentCutKind::corners ? cornersEnabled_ : sectorsEnabled_;
}

QString LapDeltaSegmentToggle::textOf(LapSegmentCutKind kind) const {
  const auto* texts = l10n::appLocalizationsOf(this);
  if (texts == nullptr) return kind == LapSegmentCutKind::corners ? QStringLiteral("Corners") : QStringLiteral("Sectors");
  return lapRowText(kind == LapSegmentCutKind::corners ? texts->analysisCorners() : texts->analysisSectors());
}

QFont LapDeltaSegmentToggle::fontOf(LapSegmentCutKind kind) const {
  return desktopTheme().fontOfSize(kToggleTextSize, kind == selected_ ? 700 : 400);
}

QRect LapDeltaSegmentToggle::optionRect(LapSegmentCutKind kind) const {
  const auto widthOf = [&](LapSegmentCutKind k) {
    return static_cast<int>(std::ceil(QFontMetricsF(fontOf(k)).horizontalAdvance(textOf(k)))) + 2 * kTogglePadX;
  };
  const int h = static_cast<int>(std::ceil(QFontMetricsF(fontOf(kind)).height())) + 2 * kTogglePadY;
  const int cornersWidth = widthOf(LapSegmentCutKind::corners);
  if (kind == LapSegmentCutKind::corners) return QRect(0, 0, cornersWidth, h);
  return QRect(cornersWidth, 0, widthOf(LapSegmentCutKind::sectors), h);
}

QSize LapDeltaSegmentToggle::sizeHint() const {
  return optionRect(LapSegmentCutKind::corners).united(optionRect(LapSegmentCutKind::sectors)).size();
}

std::optional<LapSegmentCutKind> LapDeltaSegmentToggle::optionAt(QPoint point) const {
  for (const auto kind : {LapSegmentCutKind::corners, LapSegmentCutKind::sectors}) {
    if (optionRect(kind).contains(point)) return kind;
  }
  return std::nullopt;
}

void LapDeltaSegmentToggle::paintEvent(QPaintEvent*) {
  const auto& c = desktopTheme().colors();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing, true);
  for (const auto kind : {LapSegmentCutKind::corners, LapSegmentCutKind::sectors}) {
    const QRect rect = optionRect(kind);
    const bool enabled = isEnabledOption(kind);
    if (enabled && kind != selected_ && hovered_ == kind) {
      QColor highlight = c.text;
      highlight.setAlphaF(0.08f);
      QPainterPath path;
      path.addRoundedRect(QRectF(rect), kToggleRadius, kToggleRadius);
      painter.fillPath(path, highlight);
    }
    QColor color = c.mutedText;
    if (!enabled) color.setAlphaF(0.38f);
    else if (kind == selected_) color = c.primary;
    painter.setPen(color);
    painter.setFont(fontOf(kind));
    painter.drawText(rect, Qt::AlignCenter | Qt::TextSingleLine, textOf(kind));
  }
}

void LapDeltaSegmentToggle::mouseMoveEvent(QMouseEvent* event) {
  const auto over = optionAt(event->position().toPoint());
  if (over != hovered_) {
    hovered_ = over;
    setCursor(over && isEnabledOption(*over) && *over != selected_ ? Qt::PointingHandCursor : Qt::ArrowCursor);
    update();
  }
}

void LapDeltaSegmentToggle::leaveEvent(QEvent* event) {
  hovered_.reset();
  update();
  QWidget::leaveEvent(event);
}

void LapDeltaSegmentToggle::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  const auto kind = optionAt(event->position().toPoint());
  if (!kind || !isEnabledOption(*kind) || *kind == selected_) return;
  emit cutChosen(*kind);
}

void LapDeltaSegmentToggle::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::LanguageChange || event->type() == QEvent::FontChange) {
    updateGeometry();
    update();
  }
}

// ---- LapTimeBySegmentChart

LapTimeBySegmentChart::LapTimeBySegmentChart(QWidget* parent)
    : QWidget(parent), single_(new LapDeltaSegmentBars(this)), groups_(new LapDeltaSegmentGroupBars(this)) {
  setLayoutDirection(Qt::LeftToRight);
  groups_->setObjectName(QStringLiteral("lap-analysis-segment-groups"));
  groups_->hide();
  connect(single_, &LapDeltaSegmentBars::barClicked, this, [this](int index) {
    const auto& bar = model_.bars[static_cast<std::size_t>(index)];
    emit seekRequested(lapSegmentSeekFraction(bar.focus, bar.start));
  });
  connect(groups_, &LapDeltaSegmentGroupBars::groupClicked, this, [this](int index) {
    const auto& group = model_.groups[static_cast<std::size_t>(index)];
    emit seekRequested(lapSegmentSeekFraction(group.focus, group.start));
  });
}

void LapTimeBySegmentChart::setModel(const LapTimeBySegmentRowModel& model) {
  model_ = model;
  auto style = LapDeltaSegmentStyle::fromTheme();
  style.plotTop = model_.plotTop;
  single_->setStyle(style);
  groups_->setStyle(style);
  if (model_.single) {
    single_->setBars(model_.bars);
    groups_->setGroups({});
  } else {
    groups_->setGroups(model_.groups);
    single_->setBars({});
  }
  single_->setVisible(model_.single);
  groups_->setVisible(!model_.single);
}

void LapTimeBySegmentChart::setCursorFraction(std::optional<double> windowFraction) {
  single_->setCursorFraction(windowFraction);
  groups_->setCursorFraction(windowFraction);
}

void LapTimeBySegmentChart::setReadoutBuilder(LapDeltaSegmentGroupBars::ReadoutBuilder builder) {
  groups_->setReadoutBuilder(std::move(builder));
}

void LapTimeBySegmentChart::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  single_->setGeometry(rect());
  groups_->setGeometry(rect());
}

}  // namespace quorvane::desktop
