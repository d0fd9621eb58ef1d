/*
 * Turns per-corner rotation facts into bars around a zero line, and builds the names and sentences
 * that go with them. lapCornerRotationBarsFor does the arithmetic and wording up front, so the
 * widget holds finished bars and the paint function needs nothing but bars and style. Bar starts
 * and ends are fractions of the width, read by both painting and click lookup, which keeps the two
 * in step. The widget's setters invalidate the layer when the new value differs from the held one.
 */
#include "desktop/features/lap_analysis/rows/lap_corner_rotation_bars.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

#include "desktop/features/lap_analysis/rows/lap_row_text.h"
#include "desktop/theme/desktop_theme.h"
#include "l10n/app_localizations.h"

namespace quorvane::desktop {
namespace lap_corner_rotation_bars {
namespace {

// Threshold for the wording only: the painter takes its own from
// LapCornerRotationStyle::levelBelowDegrees, which also defaults to 2. Change both together, or a
// bar drawn as level may be described as a difference.
constexpr double kLevelDegrees = 2;
constexpr double kMinimumBarHeight = 2;
constexpr double kBarRadius = 2;
constexpr double kFigureMinimumWidth = 14;
constexpr double kMaximumInset = 6;

// Halves away from zero, as std::llround does.
std::int64_t whole(double value) { return static_cast<std::int64_t>(std::llround(value)); }

}  // namespace
}  // namespace lap_corner_rotation_bars

using namespace lap_corner_rotation_bars;

QString lapCornerRotationName(const LapCornerRotationFacts& rotation, const l10n::AppLocalizations& texts) {
  if (rotation.name && !rotation.name->isEmpty()) return *rotation.name;
  // The index is 0-based, so index 2 is worded as corner 3. An empty name counts as no name.
  return lapRowText(texts.analysisTimeLostCorner(rotation.index + 1));
}

QString lapCornerRotationShortName(const LapCornerRotationFacts& rotation, const l10n::AppLocalizations& texts) {
  if (rotation.shortName && !rotation.shortName->isEmpty()) return *rotation.shortName;
  return lapCornerRotationName(rotation, texts);
}

// Both percentages are shares of the same total, so their gap scales straight to degrees: 55
// against 50 in a 90° corner gives 4.5°. Non-finite input passes through, so callers test the
// result.
double lapCornerRotationApexDelta(const LapCornerRotationFacts& rotation) {
  return (rotation.apexPercent - rotation.referenceApexPercent) / 100.0 * rotation.totalRotationDegrees;
}

std::optional<QString> lapCornerRotationSlide(const LapCornerRotationFacts& rotation,
                                              const l10n::AppLocalizations& texts) {
  if (!rotation.apexSlipDegrees || !rotation.referenceApexSlipDegrees) return std::nullopt;
  const double v = *rotation.apexSlipDegrees - *rotation.referenceApexSlipDegrees;
  // The limit applies before rounding: 1.9° gives no text although it would round to 2, while 2.4°
  // is reported as 2.
  if (!std::isfinite(v) || std::abs(v) < kLevelDegrees) return std::nullopt;
  // The magnitude alone goes into the text, because the choice of more or less already carries the
  // sign.
  const std::int64_t k = std::abs(whole(v));
  return lapRowText(v > 0 ? texts.analysisRotationSlideMore(k) : texts.analysisRotationSlideLess(k));
}

std::optional<QString> lapCornerRotationHalfTurn(const LapCornerRotationFacts& rotation,
                                                 const l10n::AppLocalizations& texts) {
  if (!rotation.halfTurnLeadMetres || !std::isfinite(*rotation.halfTurnLeadMetres)) return std::nullopt;
  const std::int64_t m = whole(*rotation.halfTurnLeadMetres);
  // Rounding comes first here, so a lead of 0.4 m is left out, while -5.6 m becomes -6 and reads
  // as 6 m later.
  if (m == 0) return std::nullopt;
  return lapRowText(m > 0 ? texts.analysisRotationHalfSooner(m) : texts.analysisRotationHalfLater(-m));
}

QString lapCornerRotationDescription(const LapCornerRotationFacts& rotation, const l10n::AppLocalizations& texts) {
  const QString name = lapCornerRotationName(rotation, texts);
  const std::string corner = name.toStdString();
  const double x = lapCornerRotationApexDelta(rotation);
  QStringList parts;
  if (std::isfinite(x) && std::abs(x) >= kLevelDegrees) {
    // At 2° or more the rounded value cannot be 0, so its sign alone picks the wording: -3.6
    // becomes -4, worded as 4 less.
    const std::int64_t n = whole(x);
    parts << lapRowText(n >= 1 ? texts.analysisRotationApexMore(corner, n) : texts.analysisRotationApexLess(corner, std::abs(n)));
  } else {
    parts << lapRowText(texts.analysisRotationApexLevel(corner));
  }
  // Slide and half-turn texts follow the apex part, which is the one that names the corner and so
  // has to stay first.
  if (auto slide = lapCornerRotationSlide(rotation, texts)) parts << *slide;
  if (auto half = lapCornerRotationHalfTurn(rotation, texts)) parts << *half;
  return parts.join(QStringLiteral(", "));
}

std::vector<LapCornerRotationBar> lapCornerRotationBarsFor(const std::vector<LapCornerRotationFacts>& rotations,
                                                           const l10n::AppLocalizations& texts,
                                                           const std::function<double(double)>& toWindow) {
  std::vector<LapCornerRotationBar> bars;
  bars.reserve(rotations.size());
  for (const auto& rotation : rotations) {
    // Values are given in the struct's field order. Four of them are doubles, so a swap would
    // still compile. Each rotation yields one bar in the same order, so a clicked bar's index is
    // also its rotation's index.
    bars.push_back({toWindow(rotation.startFraction), toWindow(rotation.endFraction), lapCornerRotationApexDelta(rotation),
                    toWindow(rotation.apexFraction), lapCornerRotationDescription(rotation, texts)});
  }
  return bars;
}

QString formatLapRotationDegrees(double degrees) {
  // The sign is chosen after rounding, so -0.4 shows as 0° without a minus.
  const std::int64_t n = whole(degrees);
  if (n == 0) return QStringLiteral("0°");
  return (n > 0 ? QStringLiteral("+") : QStringLiteral("-")) + QString::number(std::abs(n)) + QStringLiteral("°");
}

double lapCornerRotationExtent(const std::vector<LapCornerRotationBar>& bars) {
  double extent = 0;
  for (const auto& bar : bars) {
    // Skipping non-finite values keeps one bad corner from spoiling the scale of the others.
    if (std::isfinite(bar.apexDeltaDegrees)) extent = std::max(extent, std::abs(bar.apexDeltaDegrees));
  }
  return extent;
}

std::optional<int> lapCornerRotationBarAt(const std::vector<LapCornerRotationBar>& bars, double x) {
  for (std::size_t i = 0; i < bars.size(); ++i) {
    // Both ends are inclusive, so where two corners meet the earlier bar wins.
    if (bars[i].start <= x && x <= bars[i].end) return static_cast<int>(i);
  }
  return std::nullopt;
}

LapCornerRotationStyle LapCornerRotationStyle::fromTheme(const QColor& more, const QColor& less) {
  const auto& theme = desktopTheme();
  const auto& c = theme.colors();
  LapCornerRotationStyle style;
  style.moreColor = more;
  style.lessColor = less;
  style.neutralColor = c.mutedText;
  style.zeroLineColor = c.outline;
  style.cursorColor = c.text;
  style.cursorColor.setAlphaF(0.65f);
  style.valueFont = theme.fontOfSize(10, 400, QStringLiteral("JetBrainsMono"));
  style.valueColor = c.text;
  return style;
}

void paintLapCornerRotationBars(QPainter& painter, QSizeF size, const std::vector<LapCornerRotationBar>& bars,
                                const LapCornerRotationStyle& style) {
  const double W = size.width();
  const double H = size.height();
  if (W <= 0 || H <= 0) return;
  painter.save();
  painter.setClipRect(QRectF(0, 0, W, H));
  painter.setRenderHint(QPainter::Antialiasing, true);
  const QFontMetricsF metrics(style.valueFont);
  const double top = std::clamp(style.plotTop, 0.0, H);
  const double zero = (top + H) / 2;
  const double figureHeight = metrics.height();
  // The longest bar leaves room for its figure and 2 px: with H 132, top 0 and a 13 px font, zero
  // is 66 and d is 51. In a very low row d is 0 and bars fall back to the minimum height.
  const double d = std::max(zero - top - figureHeight - 2, 0.0);
  const double extent = lapCornerRotationExtent(bars);
  painter.setFont(style.valueFont);
  for (const auto& bar : bars) {
    const double x0 = bar.start * W;
    const double x1 = bar.end * W;
    // Finiteness is tested first because comparisons with NaN are false and would let it through.
    // Bars wholly outside the window are skipped; partly visible ones are cut by the clip.
    if (!std::isfinite(x0) || !std::isfinite(x1) || x1 - x0 <= 0 || x1 < 0 || x0 > W) continue;
    const double value = bar.apexDeltaDegrees;
    // A value that is not a number has no height and no figure to show.
    if (!std::isfinite(value)) continue;
    // A gap of 15% on each side, at most 6 px: a 20 px corner loses 3 px a side and keeps 14, just
    // enough for a figure.
    const double inset = std::min((x1 - x0) * 0.15, kMaximumInset);
    const bool small = std::abs(value) < style.levelBelowDegrees;
    const QColor color = small ? style.neutralColor : (value > 0 ? style.moreColor : style.lessColor);
    double t = kMinimumBarHeight;
    // Heights are relative to the largest difference: with extent 8 and d 51, a 4° bar is 25.5 px
    // high. Level bars keep the minimum height, and the extent test prevents dividing by zero.
    if (extent > 0 && !small) t = std::max(std::abs(value) / extent * d, kMinimumBarHeight);
    const bool up = value >= 0;
    const QRectF rect(QPointF(x0 + inset, up ? zero - t : zero), QPointF(x1 - inset, up ? zero : zero + t));
    QPainterPath path;
    path.addRoundedRect(rect, kBarRadius, kBarRadius);
    painter.fillPath(path, color);
    if (rect.width() >= kFigureMinimumWidth) {
      const QString text = formatLapRotationDegrees(value);
      const double textWidth = metrics.horizontalAdvance(text);
      const double y = up ? rect.top() - 1 - figureHeight : rect.bottom() + 1;
      painter.setPen(style.valueColor);
      painter.drawText(QRectF(rect.center().x() - textWidth / 2, y, textWidth, figureHeight),
                       Qt::AlignCenter | Qt::TextSingleLine | Qt::TextForceLeftToRight, text);
    }
  }
  // Drawn last and without antialiasing, so the line stays crisp and covers the rounded corners
  // where bars meet it.
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.fillRect(QRectF(0, zero - 0.5, W, 1), style.zeroLineColor);
  painter.restore();
}

LapCornerRotationBars::LapCornerRotationBars(QWidget* parent)
    : LapRowCanvas(parent), style_(LapCornerRotationStyle::fromTheme(desktopTheme().colors().primary, desktopTheme().colors().mutedText)) {
  setCursorColor(style_.cursorColor);
  setCursor(Qt::PointingHandCursor);
}

void LapCornerRotationBars::setBars(std::vector<LapCornerRotationBar> bars) {
  // The comparison includes descriptions, so a change of language alone still refreshes the
  // accessible name.
  if (bars == bars_) return;
  bars_ = std::move(bars);
  QStringList descriptions;
  for (const auto& bar : bars_) descriptions << bar.description;
  setAccessibleName(descriptions.join(QStringLiteral(". ")));
  invalidateLayer();
}

void LapCornerRotationBars::setStyle(const LapCornerRotationStyle& style) {
  if (style == style_) return;
  style_ = style;
  // The cursor is not part of the painted layer, so its colour has to be handed to the base class
  // separately.
  setCursorColor(style_.cursorColor);
  invalidateLayer();
}

void LapCornerRotationBars::paintLayer(QPainter& painter, QSizeF size) const {
  paintLapCornerRotationBars(painter, size, bars_, style_);
}

std::pair<double, double> LapCornerRotationBars::cursorSpan(QSizeF size) const {
  // Uses the painter's clamp on plotTop, so the cursor line starts where the plot does.
  return {std::clamp(style_.plotTop, 0.0, size.height()), size.height()};
}

void LapCornerRotationBars::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || width() <= 0) return;
  // Only the horizontal position counts, and the full corner width responds, including the inset
  // at each side. A click between corners emits nothing.
  if (const auto index = lapCornerRotationBarAt(bars_, event->position().x() / width())) emit barClicked(*index);
}

}  // namespace quorvane::desktop
