/*
 * Lays out track names, cars, dates and titles inside a widget's rectangle, as a one-row pill, a
 * stacked card or a centred intro title. Sizes begin as fractions of a unit `u`, built from the
 * context's scale basis and a scale for that rectangle. They shrink to fit the width first; the
 * card and the intro then apply one common factor `f` to fit the height. Measuring comes before
 * drawing, and the drawing code advances a running x or y by the same terms it measured, so the
 * two must change together. The painter classes only check for missing text and pick the routine;
 * nothing is kept between calls.
 */
#include "overlay/painters/track_date_painters.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace quorvane::video_overlay {

using overlay_layouts::OverlayTextAlignment;
using overlay_layouts::TrackDateOverlayStyle;
using video_overlay::SessionVideoIntroTitleText;
using video_overlay::SessionVideoTrackDateText;

// Tries each word boundary and keeps the one whose wider half is narrowest. With word widths 30,
// 50 and 40, spaces of 10 and a limit of 100, the text is 140 wide: the first split costs max(30,
// 100) = 100, the second max(90, 40) = 90, so the second wins.
QStringList balancedTitleLines(const QString& text, const std::function<double(const QString&)>& measure,
                               double maxWidth) {
  // Empty text still gives one (empty) line, so callers can count on at least one line. Text that
  // fits is returned untouched, while a split one has its repeated spaces collapsed.
  if (text.isEmpty() || measure(text) <= maxWidth) return {text};
  const QStringList words = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
  if (words.size() < 2) return {text};
  QStringList best;
  double bestCost = 0;
  for (qsizetype split = 1; split < words.size(); ++split) {
    const QString first = words.mid(0, split).join(QLatin1Char(' '));
    const QString second = words.mid(split).join(QLatin1Char(' '));
    const double cost = std::max(measure(first), measure(second));
    // `bestCost` starts at 0, which no real width would beat, so the first candidate is accepted
    // because `best` is still empty.
    if (best.isEmpty() || cost < bestCost) {
      best = {first, second};
      bestCost = cost;
    }
  }
  return best;
}

namespace {

// Keeps a missing text apart from an empty one: only a missing one drops its segment or row from
// the layout.
std::optional<QString> optionalText(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return QString::fromStdString(*text);
}

enum class PillKind { name, label, value };

// One piece of the pill between two dividers. `width` and `draw` have to add up the same parts, or
// the row would no longer be centred. `second` is read only for the name kind.
struct PillSegment {
  QString text;
  std::optional<QString> second;
  PillKind kind;

  double width(const OverlayPaintContext& context, double size, double gap) const {
    switch (kind) {
      case PillKind::name: {
        double w = context.measureTitle(text, size);
        if (second) w += gap + context.measureLabel(*second, size);
        return w;
      }
      case PillKind::label: return context.measureLabel(text, size);
      case PillKind::value: return context.measure(text, size);
    }
    return 0;
  }

  // Returns the width it used, so that the caller can move on to the next segment.
  double draw(const OverlayPaintContext& context, QPointF at, bool outlined, double size, double gap) const {
    OverlayTextOptions options;
    options.middle = true;
    options.outlined = outlined;
    switch (kind) {
      case PillKind::name: {
        double w = context.drawTitle(text, at, size, outlined);
        // The right side reads `w` before the sum is stored, so the second text starts one gap
        // after the end of the title.
        if (second) w += gap + context.drawLabel(*second, {at.x() + w + gap, at.y()}, size, options);
        return w;
      }
      case PillKind::label: return context.drawLabel(text, at, size, options);
      case PillKind::value: return context.drawValue(text, at, size, options);
    }
    return 0;
  }
};

// Builds the segments that have text, shrinks the row to the width if needed, then draws it from a
// centred start. Only the width is fitted here; there is no height factor as in the card.
void drawPill(const OverlayPaintContext& context, const SessionVideoLayoutWidget& widget, const QRectF& rect,
              const SessionVideoTrackDateText& text, const std::optional<QString>& time) {
  const double B = context.scaleBasis();
  const double u = B * context.trackDateScale(rect, TrackDateOverlayStyle::pill);
  const double divider = std::max(1.0, 0.0012 * B);
  const bool outlined = !widget.background.visible;

  std::vector<PillSegment> segments;
  segments.push_back({QString::fromStdString(text.track), optionalText(text.layout), PillKind::name});
  if (text.car) segments.push_back({QString::fromStdString(*text.car), std::nullopt, PillKind::label});
  if (text.date) segments.push_back({QString::fromStdString(*text.date), std::nullopt, PillKind::value});
  if (time) segments.push_back({*time, std::nullopt, PillKind::value});

  auto contentWidth = [&](double size, double gap) {
    // Each divider has one text size of space on both sides. Three segments at size 10 with a
    // divider of 1 add 2 * 21 = 42 to their texts. The name segment is always present, so the
    // unsigned `size() - 1` cannot wrap.
    double w = static_cast<double>(segments.size() - 1) * (2 * size + divider);
    for (const PillSegment& segment : segments) w += segment.width(context, size, gap);
    return w;
  };
  double size = 0.0125 * u;
  double gap = 0.0052 * u;
  const double available = std::max(rect.width() - 2 * 0.0167 * u, 0.0);
  const double content = contentWidth(size, gap);
  // Text size and gap shrink, but the divider keeps its thickness, so the row can end slightly
  // over. If text widths scale with size, content of 200 with two dividers of 1 in a space of 100
  // gives 198 * 0.5 + 2 = 101.
  if (content > available && content > 0) {
    const double f = available / content;
    size *= f;
    gap *= f;
  }

  context.fillRepeatedBackground(rect, widget.background, rect.height() / 2);
  const double cy = rect.center().y();
  // Measured again at the final size; the width from before the shrink would put the row off
  // centre.
  double x = rect.center().x() - contentWidth(size, gap) / 2;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    if (i > 0) {
      // Half the pill's height, centred on it: in a pill 40 high the bar runs from 10 to 30.
      const QRectF bar(x + size, cy - rect.height() / 4, divider, rect.height() / 2);
      if (outlined) {
        // Drawn before the bar and one divider larger on every side, so that a rim stays visible
        // around it when there is no background.
        context.fillRect(bar.adjusted(-divider, -divider, divider, divider), QColor::fromRgba(overlay_colors::kOutline));
      }
      context.fillRect(bar, overlayColor(overlay_colors::kLabel, outlined ? 1.0 : 0.35));
      // Must stay equal to the `2 * size + divider` counted in `contentWidth`.
      x += size + divider + size;
    }
    x += segments[i].draw(context, {x, cy}, outlined, size, gap);
  }
}

// The gap counts only when both texts are there. The card calls this twice: at the base size to
// find the shrink, and at the final size to place the row.
double rowWidth(const OverlayPaintContext& context, const std::optional<QString>& date,
                const std::optional<QString>& time, double size, double gap) {
  double w = 0;
  if (date) w += context.measure(*date, size);
  if (time) w += context.measure(*time, size);
  if (date && time) w += gap;
  return w;
}

// Stacks the title lines, the layout and car rows and a date row. All heights are added up first
// to find `f`, and then each part is drawn with its size and spacing multiplied by it.
void drawCard(const OverlayPaintContext& context, const SessionVideoLayoutWidget& widget, const QRectF& rect,
              const SessionVideoTrackDateText& text, const std::optional<QString>& time) {
  const double B = context.scaleBasis();
  const double u = B * context.trackDateScale(rect, TrackDateOverlayStyle::card);
  const double inset = 0.0125 * u;
  const double inner = std::max(rect.width() - 2 * inset, 0.0);
  const bool outlined = !widget.background.visible;
  const bool panel = widget.background.visible;
  const OverlayTextAlignment alignment = widget.trackDateConfig.alignment;

  double title = 0.0177 * u;
  const QString track = QString::fromStdString(text.track);
  // The break is chosen at the full title size. The lambda reads `title` by reference, so this has
  // to run before `title` is shrunk below.
  const QStringList lines =
      balancedTitleLines(track, [&](const QString& s) { return context.measureTitle(s, title); }, inner);
  double widest = 0;
  for (const QString& line : lines) widest = std::max(widest, context.measureTitle(line, title));
  // One size for all title lines, set by the widest of them.
  title = OverlayPaintContext::shrinkToFit(title, widest, inner);

  struct Row {
    QString text;
    double size;
  };
  std::vector<Row> rows;
  for (const auto& secondary : {text.layout, text.car}) {
    if (!secondary) continue;
    const QString row = QString::fromStdString(*secondary);
    const double base = 0.0104 * u;
    // Each row is fitted on its own, so a long layout name does not make the car's text smaller.
    rows.push_back({row, OverlayPaintContext::shrinkToFit(base, context.measureLabel(row, base), inner)});
  }
  const std::optional<QString> date = optionalText(text.date);
  const bool hasDateRow = date || time;
  const double dateGap = 0.0104 * u;
  // The inset doubles as the base text size of the date row.
  double dateSize = inset;
  if (hasDateRow) {
    dateSize = OverlayPaintContext::shrinkToFit(inset, rowWidth(context, date, time, inset, dateGap), inner);
  }

  const double gap = 0.0031 * u;
  const double rule = 0.0078 * u;
  // A line takes 1.2 times its text size. With `u` = 1000 and nothing shrunk, two title lines take
  // 42.48, one row 3.1 + 12.48 and a date row on a panel 15.6 + 15, in all 88.66.
  double content = static_cast<double>(lines.size()) * 1.2 * title;
  for (const Row& row : rows) content += gap + 1.2 * row.size;
  if (hasDateRow) content += (panel ? 2 * rule : gap) + 1.2 * dateSize;
  const double availableHeight = rect.height() - 2 * 0.0104 * u;
  // For that 88.66 in a rectangle 80 high, 59.2 is available and `f` is about 0.67. A rectangle
  // lower than its margins gives 0 and not a negative size.
  const double f = content > availableHeight && content > 0 ? std::max(availableHeight, 0.0) / content : 1.0;

  context.fillRepeatedBackground(rect, widget.background, 0.07 * std::min(rect.width(), rect.height()));

  // The anchor is the left edge, the middle or the right edge of the text, and has to match the
  // `center` and `right` flags set below.
  double anchorX = rect.left() + inset;
  if (alignment == OverlayTextAlignment::center) anchorX = rect.center().x();
  if (alignment == OverlayTextAlignment::right) anchorX = rect.right() - inset;
  OverlayTextOptions placed;
  placed.center = alignment == OverlayTextAlignment::center;
  placed.right = alignment == OverlayTextAlignment::right;
  placed.middle = true;
  placed.outlined = outlined;

  // `y` is the top of the next line, and each text is placed at the middle of its 1.2-size line.
  // Starting from half the spare height centres the whole stack.
  double y = rect.top() + (rect.height() - content * f) / 2;
  for (const QString& line : lines) {
    const double size = title * f;
    context.drawText(line, {anchorX, y + 1.2 * size / 2}, size, placed, OverlayFont::title(size));
    y += 1.2 * size;
  }
  for (const Row& row : rows) {
    y += gap * f;
    const double size = row.size * f;
    OverlayTextOptions options = placed;
    options.color = QColor::fromRgba(overlay_colors::kLabel);
    context.drawText(row.text, {anchorX, y + 1.2 * size / 2}, size, options, OverlayFont::label(size));
    y += 1.2 * size;
  }
  if (!hasDateRow) return;

  const double size = dateSize * f;
  double centreY = 0;
  // On a panel a line separates the date row, with one `rule` of space above and one below it, as
  // counted in `content`. Without a panel there is only the plain gap.
  if (panel) {
    QPainter& painter = context.painter();
    // Saved and restored so that the border pen does not stay on the painter shared with other
    // drawing.
    painter.save();
    painter.setPen(QPen(QColor::fromRgba(overlay_colors::kPanelBorder), 0.0012 * B));
    painter.drawLine(QPointF(rect.left() + inset, y + rule * f), QPointF(rect.right() - inset, y + rule * f));
    painter.restore();
    centreY = y + 2 * rule * f + 1.2 * size / 2;
  } else {
    centreY = y + gap * f + 1.2 * size / 2;
  }
  OverlayTextOptions value;
  value.middle = true;
  value.outlined = outlined;
  // Only a left-aligned panel with both texts spreads them to opposite edges; in the other cases
  // they stand side by side as one group.
  if (panel && alignment == OverlayTextAlignment::left && date && time) {
    context.drawValue(*date, {rect.left() + inset, centreY}, size, value);
    OverlayTextOptions right = value;
    right.right = true;
    context.drawValue(*time, {rect.right() - inset, centreY}, size, right);
    return;
  }
  const double rowGap = dateGap * f;
  // `value` has no alignment flags, so the group's left edge is worked out here from its width at
  // the final size.
  const double width = rowWidth(context, date, time, size, rowGap);
  double x = rect.left() + inset;
  if (alignment == OverlayTextAlignment::center) x = rect.center().x() - width / 2;
  if (alignment == OverlayTextAlignment::right) x = rect.right() - inset - width;
  // The gap is added only when a time follows, as in `rowWidth`.
  if (date) x += context.drawValue(*date, {x, centreY}, size, value) + (time ? rowGap : 0);
  if (time) context.drawValue(*time, {x, centreY}, size, value);
}

// Works as the card does, but everything is centred and the stack begins with an accent bar.
void drawIntro(const OverlayPaintContext& context, const SessionVideoLayoutWidget& widget, const QRectF& rect,
               const SessionVideoIntroTitleText& text) {
  const double u = context.scaleBasis() * context.introTitleScale(rect);
  const double inner = std::max(rect.width() - 2 * 0.0292 * u, 0.0);
  const bool outlined = !widget.background.visible;

  double title = 0.0417 * u;
  const QString track = QString::fromStdString(text.track);
  // The extra 0.05 has to be the same here, in the widest-line measurement and in the font used
  // for drawing, or the fitted width would not be the drawn one.
  const QStringList lines =
      balancedTitleLines(track, [&](const QString& s) { return context.measureTitle(s, title, 0.05); }, inner);
  double widest = 0;
  for (const QString& line : lines) widest = std::max(widest, context.measureTitle(line, title, 0.05));
  title = OverlayPaintContext::shrinkToFit(title, widest, inner);

  const std::optional<QString> subtitle = optionalText(text.subtitle);
  const std::optional<QString> dateLine = optionalText(text.dateLine);
  double subtitleSize = 0.0135 * u;
  if (subtitle) {
    subtitleSize = OverlayPaintContext::shrinkToFit(subtitleSize, context.measureLabel(*subtitle, subtitleSize), inner);
  }
  double dateSize = 0.0146 * u;
  if (dateLine) dateSize = OverlayPaintContext::shrinkToFit(dateSize, context.measure(*dateLine, dateSize), inner);

  const double bar = std::max(1.0, 0.0021 * u);
  double content = static_cast<double>(lines.size()) * 1.2 * title + (0.0146 * u + bar);
  if (subtitle) content += 1.2 * subtitleSize + 0.0094 * u;
  if (dateLine) content += 1.2 * dateSize + 0.0167 * u;
  const double availableHeight = rect.height() - 2 * 0.0229 * u;
  const double f = content > availableHeight && content > 0 ? std::max(availableHeight, 0.0) / content : 1.0;

  context.fillBackground(rect, widget.background, 0.05 * std::min(rect.width(), rect.height()));

  const double cx = rect.center().x();
  const double y0 = rect.top() + (rect.height() - content * f) / 2;
  const QRectF accent(cx - 0.0375 * u * f / 2, y0, 0.0375 * u * f, bar * f);
  if (outlined) {
    const double grow = bar * f;
    // The rim goes under the bar, so it has to be drawn first.
    context.fillRect(accent.adjusted(-grow, -grow, grow, grow), QColor::fromRgba(overlay_colors::kOutline));
  }
  context.fillRect(accent, QColor::fromRgba(overlay_colors::kAccent));

  // Skips the bar and the space below it, the same sum that `content` began with.
  double y = y0 + (0.0146 * u + bar) * f;
  OverlayTextOptions centred;
  centred.center = true;
  centred.middle = true;
  centred.outlined = outlined;
  for (const QString& line : lines) {
    const double size = title * f;
    context.drawText(line, {cx, y + 1.2 * size / 2}, size, centred, OverlayFont::title(size, 0.05));
    y += 1.2 * size;
  }
  if (subtitle) {
    const double size = subtitleSize * f;
    context.drawLabel(*subtitle, {cx, y + 0.0094 * u * f + 1.2 * size / 2}, size, centred);
    y += 0.0094 * u * f + 1.2 * size;
  }
  if (dateLine) {
    const double size = dateSize * f;
    context.drawValue(*dateLine, {cx, y + 0.0167 * u * f + 1.2 * size / 2}, size, centred);
  }
}

}  // namespace

// The time is looked up for each frame, so it can appear, change or vanish during playback while
// the other texts stay. Any style other than the pill is drawn as a card.
void TrackDateOverlayPainter::drawValues(const OverlayPaintContext& context, const SessionVideoLayoutWidget& widget,
                                         const video_overlay::SessionVideoOverlayFrame& frame,
                                         const SessionVideoTrackDateText* text) const {
  if (!text) return;
  const QRectF rect = context.rectOf(widget);
  const std::optional<QString> time = optionalText(text->timeAt(frame.telemetryMs));
  if (widget.trackDateConfig.style == TrackDateOverlayStyle::pill) {
    drawPill(context, widget, rect, *text, time);
  } else {
    drawCard(context, widget, rect, *text, time);
  }
}

void IntroTitleOverlayPainter::drawValues(const OverlayPaintContext& context, const SessionVideoLayoutWidget& widget,
                                          const SessionVideoIntroTitleText* text, double opacity) const {
  if (!text) return;
  const QRectF rect = context.rectOf(widget);
  // The callback draws with the context it is given and not the outer one; otherwise the intro
  // would miss the layer that carries the opacity.
  context.drawWithOpacity(
      rect, [&](const OverlayPaintContext& layer) { drawIntro(layer, widget, rect, *text); }, opacity);
}

}  // namespace quorvane::video_overlay
