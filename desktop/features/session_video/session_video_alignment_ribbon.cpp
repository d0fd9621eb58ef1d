/*
 * Draws the alignment ribbon and turns mouse, pinch, arrow key, dialog and accessibility input
 * into callbacks to its owner. The ribbon widget holds the inputs and the gesture state; its
 * canvas asks it for one bundle of paint inputs and redraws its picture only when that bundle, the
 * size or the pixel ratio differs from the last one drawn. Pointer events go the other way, from
 * the canvas through gestureStart, gestureUpdate and gestureEnd to the gesture state. The stored
 * offset changes only when the owner calls setInputs, not when a step or an entered value is
 * reported. Painting keeps static font and picture caches, so it belongs on the GUI thread.
 */
#include "desktop/features/session_video/session_video_alignment_ribbon.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QAccessibleWidget>
#include <QDialog>
#include <QFontMetricsF>
#include <QGestureEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPinchGesture>
#include <QPushButton>
#include <QTextLayout>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

#include "desktop/features/session_video/sync_control_icons.h"
#include "desktop/features/video/video_panel_text.h"
#include "desktop/theme/desktop_theme.h"
#include "l10n/app_localizations.h"
#include "l10n/localization_scope.h"

namespace quorvane::desktop {

namespace {

using Band = SessionVideoAlignmentBand;

const QColor kSlateAmber{0xFF, 0xA0, 0x00};  // amber 700

// The strips have fixed pixel heights, so their text cannot follow the theme scale without limit:
// a theme scale of 2.0 gives 1.5 here, and 0.8 gives 1.0.
double ribbonTextScale() { return std::clamp(desktopTheme().textScale(), 1.0, 1.5); }

QFont stripLabelFont(double scale) {
  QFont font = desktopTheme().font(DesktopTextRole::labelSmall, 700);
  // Keeps the theme's family first; the others are tried in order when it is not installed or
  // lacks a glyph.
  font.setFamilies({font.family(), QStringLiteral("Arial"), QStringLiteral("Helvetica Neue"), QStringLiteral("Noto Sans"),
                    QStringLiteral("sans-serif")});
  // Scale 1.25 gives 10 px and 1.5 gives 12 px. The lower bound of 1 is there because Qt does not
  // accept a pixel size of zero or less.
  font.setPixelSize(std::max(1, static_cast<int>(std::lround(8 * scale))));
  font.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
  return font;
}

// Lines through the columns that have a value; a column without one breaks the line. A line `width` pixels thick
// is drawn as two one-pixel antialiased polylines (width − 1) apart: the raster engine draws one-pixel lines on
// its fast path, where stroking a wide pen through hundreds of short segments costs milliseconds.
void strokeColumns(QPainter& p, const std::vector<double>& xs, const std::function<std::optional<double>(double)>& valueAt,
                   double top, double height, const QColor& color, double width) {
  QPen pen(color, 1);
  // Cosmetic keeps the line one device pixel thick whatever the painter's scale, which the
  // two-polyline trick relies on.
  pen.setCosmetic(true);
  p.setPen(pen);
  // Half the distance between the two polylines: width 1.8 gives 0.4, so they run 0.4 above and
  // below the true values. A width of 1 or less gives 0 and a single polyline.
  const double spread = std::max(0.0, width - 1) / 2;
  QPolygonF run;
  run.reserve(static_cast<qsizetype>(xs.size()));
  const auto flush = [&] {
    // A column with no neighbour that has a value makes a run of one point, which has no line to
    // draw and is dropped.
    if (run.size() >= 2) {
      p.drawPolyline(run.translated(0, -spread));
      if (spread > 0) p.drawPolyline(run.translated(0, spread));
    }
    run.clear();
  };
  for (const double x : xs) {
    const auto v = valueAt(x);
    if (!v) {
      flush();
      continue;
    }
    // A value of 1 lies at `top` and 0 at `top + height`, because y grows downwards.
    run.append(QPointF(x, top + (1 - *v) * height));
  }
  // The last run has no gap after it to trigger the flush, so it is drawn here.
  flush();
}

// Sync tone marks: 2 px lines as pixel spans, each with a dot of radius 2.5 stamped from one small picture made
// at the device's pixel ratio.
void slateMarks(QPainter& p, const std::vector<double>& xs, int top, int bottom, double dotY) {
  if (xs.empty()) return;
  // Kept between calls and remade only when the device's ratio changes, as when the window moves
  // to another screen.
  static QImage dot;
  const qreal ratio = p.device() ? p.device()->devicePixelRatioF() : 1.0;
  if (dot.isNull() || dot.devicePixelRatio() != ratio) {
    // The picture is 6 logical pixels square, which holds the 5 pixel dot with half a pixel to
    // spare on each side for antialiasing. At ratio 1.5 it is 9 device pixels.
    const int side = static_cast<int>(std::ceil(6 * ratio));
    dot = QImage(QSize(side, side), QImage::Format_ARGB32_Premultiplied);
    dot.setDevicePixelRatio(ratio);
    dot.fill(Qt::transparent);
    QPainter painter(&dot);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(kSlateAmber);
    painter.drawEllipse(QPointF(3, 3), 2.5, 2.5);
  }
  for (const double x : xs) {
    // Rounding to whole pixels keeps the line sharp. For x = 50.3 the line covers pixels 49 and
    // 50, and the dot's picture starts at 47, so that its centre at 3 falls on 50, the middle of
    // the line.
    const int left = static_cast<int>(std::lround(x)) - 1;
    p.fillRect(QRect(left, top, 2, bottom - top), kSlateAmber);
    p.drawImage(QPoint(left - 2, static_cast<int>(std::lround(dotY)) - 3), dot);
  }
}

// The ruler's and the strips' fonts, made once per text scale.
struct RibbonFonts {
  // The scale the fonts below were made for. The metrics are optional because QFontMetricsF has no
  // default constructor; while they are empty nothing has been made yet.
  double scale = 0;
  QFont tick;
  QFont label;
  std::optional<QFontMetricsF> tickMetrics;
  std::optional<QFontMetricsF> labelMetrics;
};

// Returns a reference to the one static set, so a later call with another scale changes what an
// earlier caller holds. The painter asks twice in one pass, but with the same scale.
const RibbonFonts& ribbonFonts(double scale) {
  static RibbonFonts fonts;
  if (fonts.scale != scale || !fonts.tickMetrics) {
    fonts.scale = scale;
    fonts.tick = desktopTheme().fontOfSize(8 * scale);
    fonts.tick.setPixelSize(std::max(1, static_cast<int>(std::lround(8 * scale))));
    fonts.label = stripLabelFont(scale);
    fonts.tickMetrics.emplace(fonts.tick);
    fonts.labelMetrics.emplace(fonts.label);
  }
  return fonts;
}

}  // namespace

// The strips' fills and outlines; the dragged band's strip is tinted and outlined in the primary colour.
void paintAlignmentStrips(QPainter& p, double width, std::optional<Band> dragged) {
  const auto& colors = desktopTheme().colors();
  const QColor fill = colors.surface;
  const QColor outlineVariant = colors.outline;
  // The strips end at 42, 106 and 170, with gaps of 6 pixels between them. The canvas's bandAt
  // splits the bands in the middle of those gaps, at 45 and 109, so the two must be changed
  // together.
  const struct {
    Band band;
    double top;
    double height;
  } strips[] = {{Band::both, 0, 42}, {Band::video, 48, 58}, {Band::telemetry, 112, 58}};
  for (const auto& strip : strips) {
    // The half-pixel inset puts the middle of a one-pixel outline on a pixel's centre, so that it
    // covers one pixel row instead of blurring over two.
    const QRectF box(0.5, strip.top + 0.5, width - 1, strip.height - 1);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(box, 8, 8);
    // `dragged` is optional: when it is empty it equals no band, and no strip is tinted. The tint
    // goes over the plain fill and under the outline.
    if (dragged == strip.band) {
      QColor tint = colors.primary;
      tint.setAlphaF(0.07);
      p.setBrush(tint);
      p.drawRoundedRect(box, 8, 8);
      p.setPen(QPen(colors.primary, 1.5));
    } else {
      p.setPen(QPen(outlineVariant, 1));
    }
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(box, 8, 8);
  }

}

// Paints back to front: strips, ruler and laps, footage sound and pitch, telemetry traces, labels,
// then the playhead over all of them. The y positions are fixed numbers within the strips of
// paintAlignmentStrips; only x depends on the width, the zoom and the times.
void paintAlignmentRibbon(QPainter& p, const AlignmentRibbonPaintInputs& in) {
  const auto columns = alignmentColumns(in.width);
  const double scale = in.textScale;
  const auto& colors = desktopTheme().colors();
  p.setRenderHint(QPainter::Antialiasing);
  const double width = in.width;
  // The one mapping between pixels and times for this pass. Ticks, laps and telemetry slates go
  // from a time to a pixel, while sound, pitch and traces go from a column's pixel to a time.
  const AlignmentAxis axis{.width = width, .telemetryMs = in.telemetryMs, .offsetMs = in.offsetMs,
                           .rebaseMs = in.rebaseMs, .msPerPx = in.msPerPx};
  const double cx = axis.centre();
  const QColor outlineVariant = colors.outline;
  const QColor onSurfaceVariant = colors.mutedText;
  // The three strips change only with the width, the dragged band and the ratio: kept as one image.
  struct StripsPicture {
    QImage image;
    double width = -1;
    std::optional<Band> dragged;
    qreal ratio = 0;
  };
  static StripsPicture strips;
  const qreal ratio = p.device() ? p.device()->devicePixelRatioF() : 1.0;
  // On the first call the stored width of -1 matches no real width, so the picture is made then.
  if (strips.width != width || strips.dragged != in.draggedBand || strips.ratio != ratio) {
    strips.image = QImage(QSize(static_cast<int>(std::ceil(width * ratio)), static_cast<int>(kAlignmentRibbonHeight * ratio)),
                          QImage::Format_ARGB32_Premultiplied);
    strips.image.setDevicePixelRatio(ratio);
    strips.image.fill(Qt::transparent);
    QPainter sp(&strips.image);
    sp.setRenderHint(QPainter::Antialiasing);
    paintAlignmentStrips(sp, width, in.draggedBand);
    strips.width = width;
    strips.dragged = in.draggedBand;
    strips.ratio = ratio;
  }
  // The picture carries its device pixel ratio, so drawing it at the origin covers the same
  // logical area as painting the strips directly.
  p.drawImage(QPointF(0, 0), strips.image);

  // Ruler and laps.
  const auto& fonts = ribbonFonts(scale);
  const QFontMetricsF& tickMetrics = *fonts.tickMetrics;
  p.setFont(fonts.tick);
  for (const auto t : alignmentTicks(axis)) {
    const double x = axis.pixelOf(static_cast<double>(t));
    p.setPen(QPen(outlineVariant, 1));
    p.drawLine(QPointF(x, 30), QPointF(x, 34));
    const QString label = QString::fromStdString(alignmentTickLabel(t));
    const double w = tickMetrics.horizontalAdvance(label);
    // Centres the label on its tick but keeps it inside the ribbon: a 30 pixel label for a tick at
    // x = 5 starts at 0, not at -10. The inner max keeps the upper bound from falling below the
    // lower one when the label is wider than the ribbon, which std::clamp does not allow.
    const double left = std::clamp(x - w / 2, 0.0, std::max(0.0, width - w));
    p.setPen(onSurfaceVariant);
    p.drawText(QPointF(left, 18 + tickMetrics.ascent() / 2), label);
  }
  if (in.laps) {
    p.setPen(QPen(colors.primary, 2));
    for (const auto lap : *in.laps) {
      const double x = axis.pixelOf(static_cast<double>(lap));
      if (x >= 0 && x <= width) p.drawLine(QPointF(x, 17), QPointF(x, 38));
    }
  }

  // Footage sound, pitch and the footage's slate marks.
  const bool clipUsable = alignmentClipEnvelopeUsable(in.clip, in.msPerPx);
  // Either source is enough for drawing bars; with neither, a flat faint line at the same height
  // marks the place of the sound.
  const bool recordingUsable = in.recording && !in.recording->levels.empty();
  QColor faded = onSurfaceVariant;
  if (clipUsable || recordingUsable) {
    faded.setAlphaF(0.3);
    // The bars as pixel-aligned spans two pixels wide, their alpha scaled to the ink of a 1.6 px bar: span
    // fills cost a fraction of antialiased shapes.
    faded.setAlphaF(0.3 * 1.6 / 2);
    // With antialiasing off the bars fill whole pixels. It is turned on again after the loop for
    // the curves and lines that follow.
    p.setRenderHint(QPainter::Antialiasing, false);
    for (const double x : columns) {
      // The sampler gets both envelopes and the zoom and chooses for each column. A column without
      // a value leaves a gap, so missing sound looks different from silence.
      const auto v = sampleAlignmentAudio(in.clip, in.recording, in.msPerPx, axis.fileTimeAt(x));
      if (!v) continue;
      // Half the bar's height around y = 83: a level of 0.5 gives 9, so the bar runs from 74 to
      // 92. The minimum of 1 leaves a two-pixel mark for silence.
      const int half = std::max(1, static_cast<int>(std::lround(17 * *v)));
      p.fillRect(QRect(static_cast<int>(x) - 1, 83 - half, 2, 2 * half), faded);
    }
    p.setRenderHint(QPainter::Antialiasing, true);
  } else {
    faded.setAlphaF(0.25);
    p.setPen(QPen(faded, 1));
    p.drawLine(QPointF(4, 83), QPointF(width - 4, 83));
  }
  // The pitch line covers y 66 to 100, the same range as the tallest bars, and is drawn over them.
  if (clipUsable && in.clip->hasPitch()) {
    strokeColumns(p, columns, [&](double x) { return sampleAlignmentPitch(*in.clip, axis.fileTimeAt(x)); }, 66, 34,
                  colors.tertiary, 1.8);
  }
  // The footage's slate marks are placed through the automatic offset, so without one there is no
  // place for them and they are left out.
  if (in.autoOffsetMs && in.slates) {
    std::vector<double> xs;
    // When the shown offset equals the automatic one the two cancel, and x becomes (s -
    // telemetryMs) / msPerPx + cx. With an automatic offset of 500 ms, a shown offset of 300 and
    // 10 ms per pixel, the marks stand 20 pixels to the right of that place, which is how far
    // there is still to drag.
    for (const auto s : *in.slates) {
      const double x =
          static_cast<double>(*in.autoOffsetMs + s - in.offsetMs - in.telemetryMs) / in.msPerPx + cx;
      if (x >= 0 && x <= width) xs.push_back(x);
    }
    slateMarks(p, xs, 65, 101, 101);
  }

  // Telemetry traces and slates.
  if (in.speed) {
    // Speed and revs share the area from y 129 to 165, but each is scaled by its own maximum, so
    // their heights cannot be compared with each other.
    strokeColumns(p, columns, [&](double x) { return sampleAlignmentTrace(*in.speed, in.speedMax, axis.telemetryAt(x)); },
                  129, 36, colors.primary, 1.8);
  }
  const bool withRevs = in.revs && !in.revs->empty();
  if (withRevs) {
    strokeColumns(p, columns, [&](double x) { return sampleAlignmentTrace(*in.revs, in.revsMax, axis.telemetryAt(x)); },
                  129, 36, colors.tertiary, 1.4);
  }
  if (in.slates) {
    std::vector<double> xs;
    for (const auto s : *in.slates) {
      const double x = axis.pixelOf(static_cast<double>(s));
      if (x >= 0 && x <= width) xs.push_back(x);
    }
    // These dots sit at the top of the lines and the footage's dots at the bottom of theirs, so
    // the two rows face each other across the gap between the strips.
    slateMarks(p, xs, 129, 165, 129);
  }

  // Strip labels, and the revs label at the right.
  const QFont& labelFont = ribbonFonts(scale).label;
  const QFontMetricsF& labelMetrics = *ribbonFonts(scale).labelMetrics;
  p.setFont(labelFont);
  p.setPen(onSurfaceVariant);
  const auto label = [&](const QString& text, double top) {
    // Measured after the change to upper case, since capitals are wider; eliding the original text
    // could let the label run past its 190 pixels.
    const QString shown = labelMetrics.elidedText(text.toUpper(), Qt::ElideRight, 190);
    p.drawText(QPointF(6, top + 4 + labelMetrics.ascent()), shown);
  };
  label(in.bothLabel, 0);
  label(in.videoLabel, 48);
  label(in.telemetryLabel, 112);
  p.setPen(colors.tertiary);
  const auto rightLabel = [&](double y) {
    const QString shown = labelMetrics.elidedText(in.revsLabel.toUpper(), Qt::ElideRight, width / 3);
    // Text is drawn from its left edge, so the width of the elided text is subtracted to end it 6
    // pixels from the right edge.
    p.drawText(QPointF(width - 6 - labelMetrics.horizontalAdvance(shown), y + labelMetrics.ascent()), shown);
  };
  if (in.clip && in.clip->hasPitch()) rightLabel(52);
  if (in.revs && !in.revs->empty()) rightLabel(116);

  // The playhead.
  p.setPen(QPen(colors.primary, 1.5));
  p.drawLine(QPointF(cx, 0), QPointF(cx, kAlignmentRibbonHeight));
  p.setPen(Qt::NoPen);
  p.setBrush(colors.primary);
  p.drawPolygon(QPolygonF({QPointF(cx - 4, 0), QPointF(cx + 4, 0), QPointF(cx, 5)}));
  p.setBrush(Qt::NoBrush);
}

// ---- The canvas: paints (only when its inputs changed) and turns pointer and pinch events into gestures.

class SessionVideoAlignmentRibbonCanvas final : public QWidget {
 public:
  // The height is fixed because the painter works with fixed y positions. Touch events must be
  // accepted for Qt to recognise a pinch on this widget.
  explicit SessionVideoAlignmentRibbonCanvas(SessionVideoAlignmentRibbon* ribbon) : QWidget(ribbon), ribbon_(ribbon) {
    setObjectName(QStringLiteral("sync-ribbon-canvas"));
    setFixedHeight(kAlignmentRibbonHeight);
    setMinimumWidth(120);
    setAttribute(Qt::WA_AcceptTouchEvents);
    grabGesture(Qt::PinchGesture);
  }

  // Asks for a paint when what it would paint changed.
  void refresh() {
    // Compares against what the picture was last made from, so callers may call this freely after
    // any change without causing needless paints.
    if (!cached_ || ribbon_->paintInputs() != *cached_) update();
  }
  std::int64_t paints() const { return paints_; }

  // Takes y in the canvas's own coordinates. A point in a gap goes to the nearer strip, and one
  // above or below the canvas goes to the first or last band, so a band always results.
  static Band bandAt(double y) {
    if (y < 45) return Band::both;
    if (y < 109) return Band::video;
    return Band::telemetry;
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const auto in = ribbon_->paintInputs();
    const qreal ratio = devicePixelRatioF();
    // The inputs are read again here, since they may have changed after the update was asked for.
    // When only the window system needs the pixels again, the stored picture is copied and nothing
    // is recomputed.
    if (!cached_ || *cached_ != in || picture_.devicePixelRatio() != ratio || picture_.size() != size() * ratio) {
      picture_ = QPixmap(size() * ratio);
      picture_.setDevicePixelRatio(ratio);
      picture_.fill(Qt::transparent);
      QPainter painter(&picture_);
      paintAlignmentRibbon(painter, in);
      cached_ = in;
      // Counts pictures made, not paint events; paintCount on the ribbon reports it.
      ++paints_;
    }
    QPainter(this).drawPixmap(0, 0, picture_);
  }

  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() != Qt::LeftButton || !ribbon_->inputs().enabled) return QWidget::mousePressEvent(event);
    ribbon_->setFocus(Qt::MouseFocusReason);
    // The band is chosen from the local y and stays with the gesture, while the horizontal
    // position is global. Every event handler here passes a global x, so the start and the later
    // updates of a gesture can be compared.
    ribbon_->gestureStart(bandAt(event->position().y()), event->globalPosition().x());
    event->accept();
  }
  void mouseMoveEvent(QMouseEvent* event) override {
    // Without a drag under way a move is ignored, for example when the press came while the ribbon
    // was disabled or when the drag was ended by disabling it.
    if (!(event->buttons() & Qt::LeftButton) || !ribbon_->gestures().dragging()) return;
    ribbon_->gestureUpdate(1, event->globalPosition().x(), 1);
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() != Qt::LeftButton || !ribbon_->gestures().dragging()) return;
    ribbon_->gestureEnd();
  }

  // Handles two kinds of pinch: native trackpad gestures, which report small increments, and Qt's
  // recognised touch pinch, which reports a total. Both end up in gestureUpdate with two pointers
  // and the scale since the gesture began.
  bool event(QEvent* event) override {
    if (event->type() == QEvent::NativeGesture) {
      auto* gesture = static_cast<QNativeGestureEvent*>(event);
      if (!ribbon_->inputs().enabled) return true;
      const double x = gesture->globalPosition().x();
      switch (gesture->gestureType()) {
        // Only the scale is reset here. The drag starts with the first zoom event, so that a
        // native gesture of another type, such as a rotation, does not start one.
        case Qt::BeginNativeGesture:
          pinchScale_ = 1;
          break;
        case Qt::ZoomNativeGesture:
          if (!ribbon_->gestures().dragging()) {
            pinchScale_ = 1;
            ribbon_->gestureStart(bandAt(gesture->position().y()), x);
          }
          // Each event carries only its own change, so the factors are multiplied: two events of
          // 0.1 give 1.1 and then 1.21.
          pinchScale_ *= 1 + gesture->value();
          ribbon_->gestureUpdate(2, x, pinchScale_);
          break;
        case Qt::EndNativeGesture:
          if (ribbon_->gestures().dragging()) ribbon_->gestureEnd();
          break;
        default:
          break;
      }
      return true;
    }
    if (event->type() == QEvent::Gesture) {
      auto* gestures = static_cast<QGestureEvent*>(event);
      if (auto* pinch = static_cast<QPinchGesture*>(gestures->gesture(Qt::PinchGesture))) {
        gestures->accept(pinch);
        if (!ribbon_->inputs().enabled) return true;
        const double x = pinch->centerPoint().x();
        if (pinch->state() == Qt::GestureStarted && !ribbon_->gestures().dragging()) {
          // The pinch centre is a global position, so it is mapped to the canvas before the band
          // is looked up, while x is passed on as it is.
          ribbon_->gestureStart(bandAt(mapFromGlobal(pinch->centerPoint()).y()), x);
        }
        if (pinch->state() == Qt::GestureUpdated || pinch->state() == Qt::GestureStarted) {
          ribbon_->gestureUpdate(2, x, pinch->totalScaleFactor());
        }
        // A cancelled pinch ends the drag in the same way as a finished one, so that no drag stays
        // open.
        if ((pinch->state() == Qt::GestureFinished || pinch->state() == Qt::GestureCanceled) &&
            ribbon_->gestures().dragging()) {
          ribbon_->gestureEnd();
        }
      }
      return true;
    }
    return QWidget::event(event);
  }

 private:
  SessionVideoAlignmentRibbon* ribbon_;
  // The inputs picture_ was made from; empty until the first paint.
  std::optional<AlignmentRibbonPaintInputs> cached_;
  QPixmap picture_;
  std::int64_t paints_ = 0;
  // The scale built up since the native pinch began; 1 means unchanged.
  double pinchScale_ = 1;
};

// ---- Accessibility: a slider whose value is the printed offset and whose actions step one frame.

namespace {

// Reads everything from the ribbon when asked and keeps no state of its own, so it cannot fall out
// of step with the inputs.
class AlignmentRibbonAccessible final : public QAccessibleWidget, public QAccessibleValueInterface {
 public:
  explicit AlignmentRibbonAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::Slider) {}

  SessionVideoAlignmentRibbon* ribbon() const { return static_cast<SessionVideoAlignmentRibbon*>(widget()); }

  void* interface_cast(QAccessible::InterfaceType type) override {
    // The cast matters: with two base classes, the value interface lies at another address than
    // the object itself, and the caller turns the void pointer straight back into that interface.
    if (type == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
  }
  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Name) {
      return videoPanelText(l10n::appLocalizationsOrSystem(widget())->videoSyncRibbonSemanticLabel());
    }
    if (t == QAccessible::Value) return QString::fromStdString(formatAlignmentOffset(ribbon()->inputs().offsetMs));
    return QAccessibleWidget::text(t);
  }
  QAccessible::State state() const override {
    auto s = QAccessibleWidget::state();
    s.disabled = !ribbon()->inputs().enabled;
    return s;
  }
  QStringList actionNames() const override {
    // A disabled ribbon offers no actions. If one is still requested, stepFrame ignores it.
    if (!ribbon()->inputs().enabled) return {};
    return {increaseAction(), decreaseAction()};
  }
  void doAction(const QString& name) override {
    if (name == increaseAction()) ribbon()->stepFrame(1);
    else if (name == decreaseAction()) ribbon()->stepFrame(-1);
  }
  QVariant currentValue() const override { return QVariant::fromValue<qlonglong>(ribbon()->inputs().offsetMs); }
  // Setting a value directly is ignored; the offset changes only through the two step actions.
  void setCurrentValue(const QVariant&) override {}
  // An offset has no fixed limits here, so the range reported is one frame step to each side of
  // the current value and moves with it.
  QVariant maximumValue() const override {
    return QVariant::fromValue<qlonglong>(ribbon()->inputs().offsetMs + kAlignmentFrameStepMs);
  }
  QVariant minimumValue() const override {
    return QVariant::fromValue<qlonglong>(ribbon()->inputs().offsetMs - kAlignmentFrameStepMs);
  }
  QVariant minimumStepSize() const override { return QVariant::fromValue<qlonglong>(kAlignmentFrameStepMs); }
};

// Qt passes the class name from the meta-object, namespace included. If the class is renamed or
// moved without changing this string, the ribbon silently gets Qt's default interface. Null means
// that this factory does not handle the object, and Qt goes on to others.
QAccessibleInterface* alignmentRibbonAccessibleFactory(const QString& className, QObject* object) {
  if (className == QLatin1String("quorvane::desktop::SessionVideoAlignmentRibbon") && object && object->isWidgetType()) {
    return new AlignmentRibbonAccessible(static_cast<QWidget*>(object));
  }
  return nullptr;
}

// Returns a button without a parent; the layout it is added to gives it one. The 32 pixel width is
// counted again in layoutHeader. The button shows only an icon, so the tooltip text also serves as
// its accessible name.
QToolButton* ribbonHeaderButton(const char* key, SyncControlIcon icon, const QString& tooltip) {
  auto* button = new QToolButton;
  button->setObjectName(QString::fromLatin1(key));
  button->setFixedSize(32, 32);
  button->setIconSize(QSize(18, 18));
  button->setIcon(syncControlIcon(icon, desktopTheme().colors().mutedText, 18));
  button->setAutoRaise(true);
  button->setToolTip(tooltip);
  button->setAccessibleName(tooltip);
  return button;
}

}  // namespace

// Builds the header, the canvas and the readout, and only then connects the playhead. The order
// matters: watchPlayhead calls onPlayhead at once, which refreshes the canvas, and refreshHeader
// needs the labels and buttons to exist.
SessionVideoAlignmentRibbon::SessionVideoAlignmentRibbon(SessionVideoAlignmentRibbonInputs inputs, QWidget* parent)
    : QFrame(parent), in_(std::move(inputs)) {
  // The factory is global to the process, so a static initialiser installs it once however many
  // ribbons are made.
  static const bool installed = [] {
    QAccessible::installFactory(alignmentRibbonAccessibleFactory);
    return true;
  }();
  (void)installed;
  setObjectName(QStringLiteral("sync-alignment-ribbon-focus"));
  setAttribute(Qt::WA_StyledBackground);
  const auto texts = l10n::appLocalizationsOrSystem(this);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(8, 6, 8, 8);
  column->setSpacing(6);

  header_ = new QWidget;
  header_->setObjectName(QStringLiteral("sync-ribbon-header"));
  title_ = new QLabel;
  title_->setObjectName(QStringLiteral("sync-ribbon-title"));
  QFont titleFont = desktopTheme().font(DesktopTextRole::labelSmall);
  titleFont.setLetterSpacing(QFont::AbsoluteSpacing, 1.1);
  title_->setFont(titleFont);
  title_->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(desktopTheme().colors().mutedText)));
  hint_ = new QLabel;
  hint_->setObjectName(QStringLiteral("sync-ribbon-hint"));
  hint_->setFont(desktopTheme().font(DesktopTextRole::labelSmall));
  hint_->setWordWrap(true);
  hint_->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(desktopTheme().colors().outline.lighter(260))));
  // The title, the hint and this row have no parent yet; layoutHeader puts them into the header,
  // in one row or two.
  actions_ = new QWidget;
  auto* actionRow = new QHBoxLayout(actions_);
  actionRow->setContentsMargins(0, 0, 0, 0);
  actionRow->setSpacing(0);
  enterOffset_ = ribbonHeaderButton("sync-ribbon-enter-offset", SyncControlIcon::pencil,
                                    videoPanelText(texts->videoSyncEnterOffset()));
  zoomOut_ = ribbonHeaderButton("sync-ribbon-zoom-out", SyncControlIcon::zoomOut, videoPanelText(texts->zoomOut()));
  zoomIn_ = ribbonHeaderButton("sync-ribbon-zoom-in", SyncControlIcon::zoomIn, videoPanelText(texts->zoomIn()));
  actionRow->addWidget(enterOffset_);
  actionRow->addWidget(zoomOut_);
  actionRow->addWidget(zoomIn_);
  connect(enterOffset_, &QToolButton::clicked, this, [this] { openOffsetDialog(); });
  // A change of zoom also refreshes the header, because reaching either end of the zoom range must
  // disable the matching button.
  connect(zoomOut_, &QToolButton::clicked, this, [this] {
    gestures_.setZoom(alignmentZoomOut(gestures_.zoom(), in_.maxMsPerPx), in_.maxMsPerPx);
    refreshHeader();
    canvas_->refresh();
  });
  connect(zoomIn_, &QToolButton::clicked, this, [this] {
    gestures_.setZoom(alignmentZoomIn(gestures_.zoom(), in_.maxMsPerPx), in_.maxMsPerPx);
    refreshHeader();
    canvas_->refresh();
  });
  column->addWidget(header_);

  canvas_ = new SessionVideoAlignmentRibbonCanvas(this);
  column->addWidget(canvas_);
  // The readout lies over the canvas, so it lets mouse events through; otherwise a press or move
  // on it would not reach the drag beneath.
  pill_ = new QLabel(canvas_);
  pill_->setObjectName(QStringLiteral("sync-ribbon-pill"));
  pill_->setAttribute(Qt::WA_TransparentForMouseEvents);
  // Tabular figures: the monospaced family keeps the readout from jittering while it changes.
  const QFont pillFont = desktopTheme().fontOfSize(desktopTheme().style(DesktopTextRole::labelMedium).size, 800,
                                                   QStringLiteral("JetBrainsMono"));
  pill_->setFont(pillFont);
  pill_->setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; border-radius: 11px; padding: 3px 10px; }")
                           .arg(cssColor(desktopTheme().colors().surface), cssColor(desktopTheme().colors().text, 0.9)));
  pill_->hide();

  watchPlayhead(in_.playhead);
  gestures_.applyMaximum(in_.maxMsPerPx);
  applyEnabled();
  refreshHeader();
}

// Detaches the listener, so that a notifier which outlives the ribbon does not keep a callback for
// it.
SessionVideoAlignmentRibbon::~SessionVideoAlignmentRibbon() { watchPlayhead(nullptr); }

// The new inputs are stored first because all the steps after that read them. Disabling ends a
// drag before the readout is refreshed, so the readout disappears in the same call, and that end
// is reported through the new callbacks.
void SessionVideoAlignmentRibbon::setInputs(SessionVideoAlignmentRibbonInputs inputs) {
  in_ = std::move(inputs);
  gestures_.applyMaximum(in_.maxMsPerPx);
  watchPlayhead(in_.playhead);
  applyEnabled();
  refreshHeader();
  refreshPill();
  canvas_->refresh();
}

void SessionVideoAlignmentRibbon::setZoom(double msPerPx) {
  gestures_.setZoom(msPerPx, in_.maxMsPerPx);
  refreshHeader();
  canvas_->refresh();
}

// Moves the listener from the old notifier to the new one; null only detaches. Given the same
// notifier it does nothing, so setInputs can call it each time.
void SessionVideoAlignmentRibbon::watchPlayhead(ValueNotifier<session_video::SessionVideoPlayheadSnapshot>* playhead) {
  if (watched_ == playhead) return;
  if (watched_ && !watched_->isDisposed()) watched_->removeListener(listener_);
  watched_ = playhead;
  // Forgetting the bucket makes the onPlayhead call below refresh, even when the new playhead
  // falls in the same bucket as the old one.
  lastPlayheadBucket_.reset();
  if (!watched_) return;
  QPointer<SessionVideoAlignmentRibbon> self(this);
  listener_ = watched_->addListener([self] {
    if (self) self->onPlayhead();
  });
  onPlayhead();
}

// The notification serves only as a signal; the time itself comes from playheadMs. Times are
// grouped by 33 ms: 1000 and 1022 both give bucket 30 and cause one refresh, and 1023 gives 31.
void SessionVideoAlignmentRibbon::onPlayhead() {
  const bool bothDrag = gestures_.dragging() && gestures_.activeBand() == Band::both;
  // While both bands are dragged the bucket stays 0, so playhead notifications cause at most one
  // refresh; the repaints come from gestureUpdate instead.
  const std::int64_t bucket = bothDrag ? 0 : playheadMs() / 33;
  if (lastPlayheadBucket_ == bucket) return;
  lastPlayheadBucket_ = bucket;
  canvas_->refresh();
}

std::int64_t SessionVideoAlignmentRibbon::playheadMs() const {
  // An owner that gives no position function gets a ribbon standing at 0.
  return in_.telemetryPlayheadMs ? in_.telemetryPlayheadMs() : 0;
}

std::int64_t SessionVideoAlignmentRibbon::paintCount() const { return canvas_->paints(); }

AlignmentRibbonGestures::Inputs SessionVideoAlignmentRibbon::gestureInputs() const {
  return {.offsetMs = in_.offsetMs, .telemetryPlayheadMs = playheadMs(), .autoOffsetMs = in_.autoOffsetMs,
          .maxMsPerPx = in_.maxMsPerPx};
}

// Gathers all that the painter needs into one comparable value; the canvas compares it with the
// last one to decide whether to paint. Anything that affects the picture must therefore be in it,
// or a change would not show. The data pointers are borrowed from in_.
AlignmentRibbonPaintInputs SessionVideoAlignmentRibbon::paintInputs() const {
  const auto texts = l10n::appLocalizationsOrSystem(this);
  AlignmentRibbonPaintInputs in;
  in.width = canvas_ ? canvas_->width() : width();
  // Between playhead notifications the ribbon draws the 33 ms bucket it last took, so that playback repaints
  // at most once per bucket.
  in.telemetryMs = gestures_.shownTelemetryMs(playheadMs());
  // During a drag the gesture state may replace the stored offset with its trial value, so the
  // picture follows the pointer before anything is committed.
  in.offsetMs = gestures_.shownOffsetMs(in_.offsetMs);
  in.rebaseMs = in_.sourceRebaseMs;
  in.msPerPx = gestures_.zoom();
  if (gestures_.dragging()) in.draggedBand = gestures_.activeBand();
  in.speed = in_.speedPoints.get();
  in.speedMax = in_.speedMax;
  in.revs = in_.revsPoints.get();
  in.revsMax = in_.revsMax;
  in.slates = in_.slateTimesMs.get();
  in.laps = in_.lapStartsMs.get();
  in.clip = in_.clipEnvelope.get();
  in.recording = in_.recordingEnvelope.get();
  in.autoOffsetMs = in_.autoOffsetMs;
  in.bothLabel = videoPanelText(texts->videoSyncStripBoth());
  in.videoLabel = videoPanelText(texts->videoLabel()) + QStringLiteral(" \u00B7 ") +
                  videoPanelText(texts->videoSyncRibbonAudioLabel());
  in.telemetryLabel = videoPanelText(texts->videoOverlayInputTelemetry()) + QStringLiteral(" \u00B7 ") +
                      videoPanelText(texts->speed());
  in.revsLabel = videoPanelText(texts->revs());
  in.textScale = ribbonTextScale();
  in.rightToLeft = layoutDirection() == Qt::RightToLeft;
  return in;
}

// Brings focus and gestures in line with the enabled flag. A drag under way is ended here because
// the canvas drops pinch events while disabled, including the one that would end the gesture.
void SessionVideoAlignmentRibbon::applyEnabled() {
  setFocusPolicy(in_.enabled ? Qt::StrongFocus : Qt::NoFocus);
  if (!in_.enabled && hasFocus()) clearFocus();
  if (!in_.enabled && gestures_.dragging()) gestures_.end(in_.callbacks);
}

void SessionVideoAlignmentRibbon::refreshHeader() {
  const auto texts = l10n::appLocalizationsOrSystem(this);
  title_->setText(videoPanelText(texts->videoSyncAlignmentLabel()).toUpper());
  hint_->setText(videoPanelText(texts->videoSyncRibbonHintButtons()));
  enterOffset_->setEnabled(in_.enabled);
  zoomOut_->setEnabled(in_.enabled && canAlignmentZoomOut(gestures_.zoom(), in_.maxMsPerPx));
  zoomIn_->setEnabled(in_.enabled && canAlignmentZoomIn(gestures_.zoom()));
  // Without focus the border is transparent rather than absent, so its 2 pixels stay reserved and
  // the content does not shift when focus comes and goes.
  const QString border = focused_ ? cssColor(desktopTheme().colors().primary) : QStringLiteral("transparent");
  setStyleSheet(QStringLiteral("#sync-alignment-ribbon-focus { border: 2px solid %1; border-radius: 10px; }").arg(border));
  layoutHeader();
}

// Puts the title, hint and buttons in one row if the hint fits there in two lines, and otherwise
// sets the hint in a row below. It is called on every header refresh and resize, so it returns
// early when nothing that affects the choice has changed.
void SessionVideoAlignmentRibbon::layoutHeader() {
  // The 16 is the left and right margin of 8 set on the column in the constructor.
  const int available = std::max(0, width() - contentsMargins().left() - contentsMargins().right() - 16);
  HeaderFitKey key{available, title_->text(), hint_->text(), desktopTheme().textScale(),
                   layoutDirection() == Qt::RightToLeft};
  if (key == headerKey_ && header_->layout()) return;
  headerKey_ = key;
  // Actions: three compact 32 px buttons.
  const double actionsWidth = 3 * 32;
  const QFontMetricsF titleMetrics(title_->font());
  // The width left for the hint after the title, its gap of 12, the buttons and their gap of 8.
  // With 500 available and a title of 120, that is 500 - 120 - 12 - 104 = 264. Below 96 the hint
  // gets its own row.
  const double left = available - titleMetrics.horizontalAdvance(title_->text()) - 12 - (actionsWidth + 8);
  bool oneRow = desktopTheme().textScale() <= 1.3 && left >= 96;
  if (oneRow) {
    // The hint laid out at that width takes no more than two lines.
    QTextLayout layout(hint_->text(), hint_->font());
    layout.beginLayout();
    int lines = 0;
    while (true) {
      auto line = layout.createLine();
      if (!line.isValid()) break;
      line.setLineWidth(left);
      ++lines;
    }
    layout.endLayout();
    oneRow = lines <= 2;
  }
  oneRow_ = oneRow;
  // A widget can have only one layout, so the old one must be gone before the new one is made.
  // Deleting the items does not delete the widgets they refer to; those are used again below.
  if (auto* old = header_->layout()) {
    while (auto* item = old->takeAt(0)) delete item;
    delete old;
  }
  // Gives the three widgets their parent on the first pass; on later passes they already have it.
  for (auto* w : {static_cast<QWidget*>(title_), static_cast<QWidget*>(hint_), actions_}) w->setParent(header_);
  if (oneRow) {
    auto* row = new QHBoxLayout(header_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(title_);
    row->addSpacing(12);
    hint_->setAlignment(Qt::AlignTrailing | Qt::AlignVCenter);
    // Two lines at most in one row, matching the fit test above; the layout with two rows allows
    // three.
    hint_->setMaximumHeight(static_cast<int>(std::ceil(QFontMetricsF(hint_->font()).lineSpacing() * 2)));
    row->addWidget(hint_, 1);
    row->addSpacing(8);
    row->addWidget(actions_);
  } else {
    auto* rows = new QVBoxLayout(header_);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(4);
    auto* top = new QHBoxLayout;
    top->addWidget(title_, 1);
    top->addWidget(actions_);
    rows->addLayout(top);
    hint_->setAlignment(Qt::AlignLeading | Qt::AlignTop);
    hint_->setMaximumHeight(static_cast<int>(std::ceil(QFontMetricsF(hint_->font()).lineSpacing() * 3)));
    rows->addWidget(hint_);
  }
  // Qt hides a widget when it is given a new parent, so they are shown explicitly.
  title_->show();
  hint_->show();
  actions_->show();
}

// The drag value is read only after the check for a drag, since outside one there may be none to
// dereference.
void SessionVideoAlignmentRibbon::refreshPill() {
  if (!gestures_.dragging()) {
    pill_->hide();
    return;
  }
  pill_->setText(QString::fromStdString(
      alignmentDragReadout(gestures_.activeBand(), *gestures_.dragValue(), gestures_.dragStartValue())));
  // Sized to the new text first, because the centring below uses the width.
  pill_->adjustSize();
  pill_->move((canvas_->width() - pill_->width()) / 2, 4);
  pill_->show();
  pill_->raise();
}

// The inputs are sampled at this moment, so the gesture starts from the offset and playhead shown
// now. Mouse and pinch both come through here.
void SessionVideoAlignmentRibbon::gestureStart(Band band, double focalX) {
  if (!in_.enabled) return;
  gestures_.start(band, focalX, gestureInputs(), in_.callbacks);
  refreshPill();
  canvas_->refresh();
}

void SessionVideoAlignmentRibbon::gestureUpdate(int pointers, double focalX, double pinchScale) {
  if (!in_.enabled || !gestures_.dragging()) return;
  // False means that the event changed nothing, so the readout and the canvas are left alone.
  if (gestures_.update(pointers, focalX, pinchScale, gestureInputs(), in_.callbacks)) {
    // Only a gesture with two pointers can alter the zoom by pinching, and the zoom decides which
    // header buttons are enabled.
    if (pointers >= 2) refreshHeader();
    refreshPill();
    canvas_->refresh();
  }
}

// Does not check the enabled flag, unlike start and update, so a drag can still be closed after
// the ribbon was disabled. The canvas calls it only while a drag is under way.
void SessionVideoAlignmentRibbon::gestureEnd() {
  gestures_.end(in_.callbacks);
  refreshPill();
  canvas_->refresh();
}

// Steps from the stored offset by one frame, with direction 1 or -1. The accessibility actions use
// it; the arrow keys choose their own step size.
void SessionVideoAlignmentRibbon::stepFrame(int direction) {
  if (!in_.enabled) return;
  AlignmentRibbonGestures::keyStep(in_.offsetMs, direction * kAlignmentFrameStepMs, in_.callbacks);
}

void SessionVideoAlignmentRibbon::keyPressEvent(QKeyEvent* event) {
  const int key = event->key();
  if (!in_.enabled || (key != Qt::Key_Left && key != Qt::Key_Right)) return QFrame::keyPressEvent(event);
  // Accepted before the repeat check, so that a held arrow key does not move on to a parent
  // widget. Each press makes one step, however long the key is held.
  event->accept();
  if (event->isAutoRepeat()) return;
  const auto mods = event->modifiers();
  // Control and Meta count as the same modifier, since Qt swaps the two on macOS.
  const std::int64_t step = alignmentKeyStepMs(mods.testAnyFlags(Qt::ControlModifier | Qt::MetaModifier),
                                               mods.testFlag(Qt::AltModifier), mods.testFlag(Qt::ShiftModifier));
  AlignmentRibbonGestures::keyStep(in_.offsetMs, key == Qt::Key_Left ? -step : step, in_.callbacks);
}

void SessionVideoAlignmentRibbon::focusInEvent(QFocusEvent* event) {
  QFrame::focusInEvent(event);
  focused_ = true;
  refreshHeader();
}

void SessionVideoAlignmentRibbon::focusOutEvent(QFocusEvent* event) {
  QFrame::focusOutEvent(event);
  focused_ = false;
  refreshHeader();
}

void SessionVideoAlignmentRibbon::resizeEvent(QResizeEvent* event) {
  QFrame::resizeEvent(event);
  layoutHeader();
  refreshPill();
  canvas_->refresh();
}

// The header's key holds no font, so after a font change the same texts and width would look
// unchanged. Clearing the key forces the fit to be measured again.
void SessionVideoAlignmentRibbon::changeEvent(QEvent* event) {
  QFrame::changeEvent(event);
  if (event->type() == QEvent::LayoutDirectionChange || event->type() == QEvent::FontChange) {
    headerKey_ = {};
    layoutHeader();
  }
}

// Opens without blocking: open() returns at once and the rest happens in the signal handlers. The
// ribbon can therefore be disabled or destroyed while the dialog is up, which is why the submit
// step checks both again.
void SessionVideoAlignmentRibbon::openOffsetDialog() {
  if (!in_.enabled || offsetDialog_) return;
  const auto texts = l10n::appLocalizationsOrSystem(this);
  auto* dialog = new QDialog(this);
  dialog->setObjectName(QStringLiteral("sync-ribbon-offset-dialog"));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowTitle(videoPanelText(texts->videoSyncEnterOffset()));
  auto* column = new QVBoxLayout(dialog);
  auto* title = new QLabel(videoPanelText(texts->videoSyncEnterOffset()));
  title->setFont(desktopTheme().font(DesktopTextRole::titleSmall, 600));
  column->addWidget(title);
  auto* fieldLabel = new QLabel(videoPanelText(texts->videoSyncOffsetFieldLabel()));
  column->addWidget(fieldLabel);
  auto* field = new QLineEdit(QString::fromStdString(formatAlignmentOffset(in_.offsetMs)));
  field->setObjectName(QStringLiteral("sync-ribbon-offset-field"));
  field->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
  fieldLabel->setBuddy(field);
  column->addWidget(field);
  auto* hint = new QLabel(videoPanelText(texts->videoSyncOffsetFieldHint()));
  hint->setFont(desktopTheme().font(DesktopTextRole::bodySmall));
  hint->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(desktopTheme().colors().mutedText)));
  column->addWidget(hint);
  auto* error = new QLabel(videoPanelText(texts->videoSyncOffsetInvalid()));
  error->setObjectName(QStringLiteral("sync-ribbon-offset-error"));
  error->setFont(desktopTheme().font(DesktopTextRole::bodySmall));
  error->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(desktopTheme().colors().error)));
  error->hide();
  column->addWidget(error);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  auto* cancel = new QPushButton(videoPanelText(texts->cancel()));
  cancel->setObjectName(QStringLiteral("sync-ribbon-offset-cancel"));
  // In a QDialog, Enter in a text field also clicks an auto-default button. Since returnPressed
  // already submits, leaving this on would cancel or submit a second time.
  cancel->setAutoDefault(false);
  auto* save = new QPushButton(videoPanelText(texts->save()));
  save->setObjectName(QStringLiteral("sync-ribbon-offset-apply"));
  save->setAutoDefault(false);
  buttons->addWidget(cancel);
  buttons->addWidget(save);
  column->addLayout(buttons);
  QPointer<SessionVideoAlignmentRibbon> self(this);
  const auto submit = [self, dialog, field, error] {
    const auto value = parseAlignmentOffsetMs(field->text().toStdString());
    // Text that cannot be parsed keeps the dialog open with the error showing, and no callback is
    // made.
    if (!value) {
      error->show();
      return;
    }
    // The parsed value is already held locally, so closing the dialog, which also schedules its
    // deletion, does not affect it.
    dialog->close();
    if (!self || !self->in_.enabled) return;
    // The band is reported before the offset, so the owner knows that the commit belongs to the
    // video band. The value is passed on as typed, without any snapping here.
    if (self->in_.callbacks.onBandSelected) self->in_.callbacks.onBandSelected(Band::video);
    if (self->in_.callbacks.onOffsetCommitted) self->in_.callbacks.onOffsetCommitted(*value);
  };
  // textEdited fires only for the user's own changes, so the error goes away as soon as they start
  // to correct the value.
  connect(field, &QLineEdit::textEdited, error, [error] { error->hide(); });
  connect(field, &QLineEdit::returnPressed, dialog, submit);
  connect(save, &QPushButton::clicked, dialog, submit);
  connect(cancel, &QPushButton::clicked, dialog, &QDialog::close);
  offsetDialog_ = dialog;
  dialog->open();
  field->setFocus();
  // With the whole value selected, typing replaces the current offset at once.
  field->selectAll();
}

}  // namespace quorvane::desktop
