/*
 * Draws a card that compares how far two laps have turned in a corner: a ring with two car shapes,
 * a signed figure, a verdict and, when both readings exist, the slip angles. Free functions turn
 * the values into texts and a painting, and rebuild() applies both along with fonts, colours and
 * positions, then fixes the card's size. New values, a new scale and a change of parent or
 * direction all lead to rebuild(), which works the whole card out again. An owner that fits the
 * card to a space reads its size after setValues() and then calls setScale().
 */
#include "desktop/features/lap_analysis/map/lap_corner_rotation_dial.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <algorithm>
#include <cmath>

#include "desktop/theme/desktop_icons.h"
#include "desktop/theme/desktop_theme.h"
#include "l10n/localization_scope.h"

namespace quorvane::desktop {
namespace lap_corner_rotation_dial {
namespace {

constexpr double kLevelBelowDegrees = 2;
constexpr double kWideCornerDegrees = 120;
constexpr int kCompactDrawing = 56;
constexpr int kCloseSize = 20;

// Angles run clockwise from the top. The minus sign on y is there because widget coordinates grow
// downwards, so 0 gives the point above the centre and 90 the one to its right.
QPointF onCircle(QPointF centre, double radius, double degrees) {
  const double a = degrees * M_PI / 180;
  return {centre.x() + radius * std::sin(a), centre.y() - radius * std::cos(a)};
}

void paintCar(QPainter& p, QPointF centre, double size, double turnDegrees, const QColor& colour,
              const QColor& surface, bool filled) {
  const double width = 0.44 * size;
  p.save();
  p.translate(centre);
  p.rotate(turnDegrees);
  const QRectF body(-width / 2, -size / 2, width, size);
  if (filled) {
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawRoundedRect(body, 0.35 * width, 0.35 * width);
    p.setBrush(surface);
    p.drawRoundedRect(QRectF(-0.36 * width, -0.22 * size, 0.72 * width, 0.24 * size), 0.12 * width, 0.12 * width);
  } else {
    p.setPen(QPen(colour, std::max(0.09 * width, 1.5)));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(body, 0.35 * width, 0.35 * width);
  }
  p.restore();
}

// Draws the direction of travel as a short line from the car's nose outwards. The slip is taken
// off the heading against the turn: a heading of 40 with a slip of 5 and sign 1 gives 35, and -40
// with sign -1 gives -35. Nothing is drawn without a reading or below half a degree, where the
// line would all but lie on the car's axis.
void paintTravel(QPainter& p, QPointF centre, std::optional<double> slip, double size, double heading, double sign,
                 const QColor& colour) {
  if (!slip || std::abs(*slip) < 0.5) return;
  const double direction = heading - sign * *slip;
  p.setPen(QPen(colour, std::max(0.045 * size, 1.2), Qt::SolidLine, Qt::RoundCap));
  p.drawLine(onCircle(centre, 0.5 * size, direction), onCircle(centre, 0.95 * size, direction));
}

QFont tabularFont(DesktopTextRole role, int weight, double scale) {
  const auto style = desktopTheme().style(role);
  return desktopTheme().fontOfSize(style.size * scale, weight, QStringLiteral("JetBrainsMono"));
}

QFont scaledFont(DesktopTextRole role, double scale) {
  const auto style = desktopTheme().style(role);
  return desktopTheme().fontOfSize(style.size * scale, style.weight);
}

// A QFont carries either a point size or a pixel size and reports -1 for the other, so the one in
// use is scaled. Both stop at 1 because Qt rejects sizes of zero or less.
QFont shrunkFont(QFont font, double factor) {
  if (font.pointSizeF() > 0) font.setPointSizeF(std::max(font.pointSizeF() * factor, 1.0));
  else if (font.pixelSize() > 0) font.setPixelSize(std::max(1, static_cast<int>(std::floor(font.pixelSize() * factor))));
  return font;
}

// The font made smaller until the text fits the width.
QFont fittedFont(QFont font, const QString& text, double width) {
  const double natural = QFontMetricsF(font).horizontalAdvance(text);
  return natural > width && width > 0 ? shrunkFont(font, width / natural) : font;
}

}  // namespace
}  // namespace lap_corner_rotation_dial

using namespace lap_corner_rotation_dial;

QString lapRotationDegreesText(double degrees) {
  // Rounding comes first so that 0.4 and -0.4 both give a plain 0° without a sign, while -3.6
  // gives -4°.
  const long n = std::lround(degrees);
  if (n == 0) return QStringLiteral("0°");
  return (n > 0 ? QStringLiteral("+") : QStringLiteral("-")) + QString::number(std::labs(n)) + QStringLiteral("°");
}

LapCornerRotationDialTexts lapCornerRotationDialTexts(const LapCornerRotationDialValues& v, bool compact,
                                                      const l10n::AppLocalizations& texts) {
  LapCornerRotationDialTexts out;
  out.title = (compact ? v.shortName : v.name) + QStringLiteral(" · ") +
              QString::number(std::lround(v.totalRotationDegrees)) + QStringLiteral("°");
  // Once the corner is over, the difference is taken at the apex from percentages of the whole
  // corner: 60 against 50 percent of a 90 degree corner is 9 degrees, shown as +9°. Before that it
  // is the live difference of the two rotations.
  out.difference = v.phase == LapRotationDialPhase::exited
                       ? (v.apexPercent - v.referenceApexPercent) / 100 * v.totalRotationDegrees
                       : v.rotationDegrees - v.referenceRotationDegrees;
  // The unrounded difference decides, so 1.9 counts as level and 2.0 does not.
  out.level = std::abs(out.difference) < kLevelBelowDegrees;
  // The phase is asked before the size of the difference, so a level result still reads as
  // approaching or at the apex in those phases.
  if (v.phase == LapRotationDialPhase::approaching) {
    out.verdict = QString::fromUtf8(texts.analysisRotationDialApproaching());
  } else if (v.phase == LapRotationDialPhase::exited) {
    out.verdict = QString::fromUtf8(texts.analysisRotationDialAtApex());
  } else if (out.level) {
    out.verdict = QString::fromUtf8(texts.analysisRotationDialLevel());
  } else if (out.difference > 0) {
    out.verdict = QString::fromUtf8(texts.analysisRotationTurnedMore());
  } else {
    out.verdict = QString::fromUtf8(texts.analysisRotationTurnedLess());
  }
  out.figure = v.phase == LapRotationDialPhase::approaching ? QStringLiteral("–") : lapRotationDegreesText(out.difference);
  // Both slips or neither are filled in, and rebuild() relies on that: it checks one and reads the
  // other. The sign is dropped for display but kept in the painting.
  if (v.slipDegrees && v.referenceSlipDegrees) {
    out.lapSlip = QString::number(std::abs(*v.slipDegrees), 'f', 1) + QStringLiteral("°");
    out.referenceSlip = QString::number(std::abs(*v.referenceSlipDegrees), 'f', 1) + QStringLiteral("°");
  }
  return out;
}

LapCornerRotationDialPainting lapCornerRotationDialPainting(const LapCornerRotationDialValues& v,
                                                            const QColor& moreColor, const QColor& lessColor) {
  const auto& c = desktopTheme().colors();
  // The values match the struct's fields by position, so a field added or moved there must be
  // followed here. The reference is left out of the drawing while the corner is still ahead.
  return {v.totalRotationDegrees,  v.turnsPositive, v.rotationDegrees, v.referenceRotationDegrees,
          v.slipDegrees,           v.referenceSlipDegrees, v.phase != LapRotationDialPhase::approaching,
          moreColor,               lessColor,       c.outline,         c.surface};
}

// A corner under 120 degrees fills only part of the circle, so the centre moves away from that
// part to leave room for a larger radius. In a 100 by 100 area a 90 degree clockwise corner is
// centred at (38, 62), and with the radius of 40 its arc runs from (38, 22) to (78, 62). Wider
// corners stay in the middle.
QPointF lapRotationDialCentre(QSizeF size, double totalRotationDegrees, bool turnsPositive) {
  const double a = std::min(size.width(), size.height());
  const QPointF middle(size.width() / 2, size.height() / 2);
  if (totalRotationDegrees >= kWideCornerDegrees) return middle;
  const double sign = turnsPositive ? 1 : -1;
  return middle + QPointF(-sign * 0.12 * a, 0.12 * a);
}

void paintLapCornerRotationDial(QPainter& p, QSizeF size, const LapCornerRotationDialPainting& d) {
  const double a = std::min(size.width(), size.height());
  if (a <= 0) return;
  const double sign = d.turnsPositive ? 1 : -1;
  const bool wide = d.totalRotationDegrees >= kWideCornerDegrees;
  const QPointF centre = lapRotationDialCentre(size, d.totalRotationDegrees, d.turnsPositive);
  const double r = (wide ? 0.36 : 0.4) * a;
  const double stroke = std::max(0.035 * a, 2.0);
  const QRectF circle(centre.x() - r, centre.y() - r, 2 * r, 2 * r);
  p.save();
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setBrush(Qt::NoBrush);
  // Qt's arcs start at three o'clock and run anticlockwise; the dial's start at the top and run clockwise.
  const auto arc = [&](double sweep, const QColor& colour) {
    p.setPen(QPen(colour, stroke, Qt::SolidLine, Qt::RoundCap));
    // Qt counts in sixteenths of a degree: the start is 1440, the top, and a clockwise sweep of 90
    // becomes -1440.
    p.drawArc(circle, 90 * 16, static_cast<int>(std::lround(-sweep * 16)));
  };
  arc(sign * d.totalRotationDegrees, d.trackColor);
  // Near zero the round caps alone would leave a dot at the top, so no arc is drawn.
  if (d.rotationDegrees > 0.3) arc(sign * d.rotationDegrees, d.lapColor);
  const double car = 0.78 * r;
  // The reference goes down first, a tick across the ring and a hollow car, so the filled car of
  // the analysed lap stays on top when both nearly coincide.
  if (d.showReference) {
    const double rho = sign * d.referenceRotationDegrees;
    p.setPen(QPen(d.referenceColor, std::max(0.6 * stroke, 1.5), Qt::SolidLine, Qt::RoundCap));
    p.drawLine(onCircle(centre, r - 1.6 * stroke, rho), onCircle(centre, r + 1.6 * stroke, rho));
    paintCar(p, centre, car, rho, d.referenceColor, d.surfaceColor, false);
    paintTravel(p, centre, d.referenceSlipDegrees, car, rho, sign, d.referenceColor);
  }
  const double theta = sign * d.rotationDegrees;
  paintCar(p, centre, car, theta, d.lapColor, d.surfaceColor, true);
  paintTravel(p, centre, d.slipDegrees, car, theta, sign, d.lapColor);
  p.restore();
}

class LapCornerRotationDial::Drawing : public QWidget {
 public:
  explicit Drawing(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }
  void setPainting(const LapCornerRotationDialPainting& painting) {
    // Every rebuild hands over a painting, even when only the texts or the direction changed, so
    // an equal one must not cost a repaint.
    if (painting == painting_) return;
    painting_ = painting;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    paintLapCornerRotationDial(painter, QSizeF(size()), painting_);
  }

 private:
  LapCornerRotationDialPainting painting_;
};

LapCornerRotationDial::LapCornerRotationDial(QWidget* parent) : QFrame(parent) {
  // The style sheet in rebuild() selects the card by this name; change both together or the
  // background and border are lost.
  setObjectName(QStringLiteral("desktop-lap-rotation-dial"));
  drawing_ = new Drawing(this);
  for (QLabel** label : {&title_, &figure_, &verdict_, &slipCaption_, &lapSlip_, &referenceSlip_}) {
    *label = new QLabel(this);
    (*label)->setTextFormat(Qt::PlainText);
    (*label)->setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  close_ = new QToolButton(this);
  close_->setObjectName(QStringLiteral("lap-corner-rotation-dial-close"));
  close_->setFixedSize(kCloseSize, kCloseSize);
  close_->setIconSize(QSize(14, 14));
  close_->setAutoRaise(true);
  close_->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 0; background: transparent; }"));
  const QColor muted = desktopTheme().colors().mutedText;
  close_->setIcon(desktopPaintedIcon(14, [muted](QPainter& p) {
    p.setPen(QPen(muted, 1.6, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(3.5, 3.5), QPointF(10.5, 10.5));
    p.drawLine(QPointF(10.5, 3.5), QPointF(3.5, 10.5));
  }));
  connect(close_, &QToolButton::clicked, this, &LapCornerRotationDial::closeRequested);
}

void LapCornerRotationDial::setValues(const LapCornerRotationDialValues& values, const QColor& moreColor,
                                      const QColor& lessColor, int width, bool compact) {
  values_ = values;
  moreColor_ = moreColor;
  lessColor_ = lessColor;
  cardWidth_ = width;
  compact_ = compact;
  rebuild();
}

void LapCornerRotationDial::setScale(double scale) {
  scale = std::clamp(scale, 0.1, 1.0);
  if (scale == scale_) return;
  scale_ = scale;
  rebuild();
}

void LapCornerRotationDial::changeEvent(QEvent* event) {
  QFrame::changeEvent(event);
  if (event->type() == QEvent::ParentChange || event->type() == QEvent::LayoutDirectionChange) rebuild();
}

void LapCornerRotationDial::rebuild() {
  const auto catalogue = l10n::appLocalizationsOrSystem(this);
  const auto& c = desktopTheme().colors();
  texts_ = lapCornerRotationDialTexts(values_, compact_, *catalogue);
  painting_ = lapCornerRotationDialPainting(values_, moreColor_, lessColor_);
  drawing_->setPainting(painting_);
  const bool approaching = values_.phase == LapRotationDialPhase::approaching;
  // Muted covers both the dash of the approach and a level result; otherwise a positive difference
  // takes the analysed lap's colour and a negative one the reference's.
  figureColor_ = approaching || texts_.level ? c.mutedText : texts_.difference > 0 ? moreColor_ : lessColor_;

  const double s = scale_;
  const auto px = [s](double value) { return static_cast<int>(std::lround(value * s)); };
  const int padding = px(compact_ ? 4 : 8);
  const int radius = px(compact_ ? 8 : 12);
  const int closeSize = px(kCloseSize);
  const int compactDrawing = px(kCompactDrawing);
  setStyleSheet(QStringLiteral("QFrame#desktop-lap-rotation-dial { background: %1; border: 1px solid %2;"
                               " border-radius: %3px; }")
                    .arg(cssColor(c.surface, 0.92), cssColor(c.outline))
                    .arg(radius));
  // The fonts are set from the theme on each pass, before their labels are measured, since the
  // line heights and elision below read them from the labels. This also undoes any shrinking from
  // the pass before.
  const QFont small = scaledFont(DesktopTextRole::labelSmall, s);
  const QString mutedStyle = QStringLiteral("color: %1; background: transparent;").arg(cssColor(c.mutedText));
  title_->setFont(small);
  title_->setStyleSheet(mutedStyle);
  verdict_->setFont(small);
  verdict_->setStyleSheet(mutedStyle);
  slipCaption_->setFont(small);
  slipCaption_->setStyleSheet(mutedStyle);
  slipCaption_->setText(QString::fromUtf8(catalogue->analysisSlipAngle()));
  figure_->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(cssColor(figureColor_)));
  const QFont slipFont = tabularFont(compact_ ? DesktopTextRole::labelSmall : DesktopTextRole::labelMedium, 600, s);
  lapSlip_->setFont(slipFont);
  referenceSlip_->setFont(slipFont);
  lapSlip_->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(cssColor(moreColor_)));
  referenceSlip_->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(cssColor(lessColor_)));
  const bool slips = texts_.lapSlip.has_value();
  lapSlip_->setText(texts_.lapSlip.value_or(QString()));
  referenceSlip_->setText(texts_.referenceSlip.value_or(QString()));
  for (auto* label : {slipCaption_, lapSlip_, referenceSlip_}) label->setVisible(slips);

  const bool rtl = layoutDirection() == Qt::RightToLeft;
  const int w = px(cardWidth_);
  // Geometry is worked out left to right and mirrored for right-to-left languages.
  const auto place = [w, rtl](QWidget* widget, int x, int y, int width, int height) {
    // In a 152 wide card, a 56 wide drawing at x = 4 lands at 152 - 4 - 56 = 92 when mirrored.
    widget->setGeometry(rtl ? w - x - width : x, y, width, height);
  };
  const auto lineHeight = [](QLabel* label) { return static_cast<int>(std::ceil(QFontMetricsF(label->font()).height())); };
  const auto elided = [](QLabel* label, const QString& text, int width) {
    label->setText(QFontMetricsF(label->font()).elidedText(text, Qt::ElideRight, width));
  };

  int columnX = padding;
  int columnWidth = w - 2 * padding;
  int y = padding;
  if (compact_) {
    place(drawing_, padding, padding, compactDrawing, compactDrawing);
    // At full scale and a width of 152 the text column starts at 4 + 56 + 4 = 64 and is 84 wide,
    // of which the title gives 20 to the close button.
    columnX = padding + compactDrawing + px(4);
    columnWidth = w - columnX - padding;
    elided(title_, texts_.title, columnWidth - closeSize);
    title_->setAlignment(Qt::AlignLeading | Qt::AlignVCenter);
    place(title_, columnX, y, columnWidth - closeSize, lineHeight(title_));
  } else {
    // The button's width is left free on both sides, though it stands on one, so that the title
    // stays centred on the card.
    elided(title_, texts_.title, columnWidth - 2 * closeSize);
    title_->setAlignment(Qt::AlignCenter);
    place(title_, padding + closeSize, y, columnWidth - 2 * closeSize, lineHeight(title_));
  }
  y += lineHeight(title_);
  if (!compact_) {
    y += px(4);
    place(drawing_, padding, y, columnWidth, columnWidth);
    y += columnWidth;
  }
  const Qt::Alignment blockAlign = compact_ ? (Qt::AlignLeading | Qt::AlignVCenter) : Qt::AlignCenter;
  // The figure shrinks instead of being cut, since a shortened number would read as a different
  // value.
  figure_->setFont(fittedFont(tabularFont(compact_ ? DesktopTextRole::titleMedium : DesktopTextRole::titleLarge, 700, s),
                              texts_.figure, columnWidth));
  figure_->setText(texts_.figure);
  figure_->setAlignment(blockAlign);
  place(figure_, columnX, y, columnWidth, lineHeight(figure_));
  y += lineHeight(figure_);
  elided(verdict_, texts_.verdict, columnWidth);
  verdict_->setAlignment(blockAlign);
  place(verdict_, columnX, y, columnWidth, lineHeight(verdict_));
  y += lineHeight(verdict_);
  if (slips) {
    const int slipHeight = std::max(lineHeight(lapSlip_), lineHeight(slipCaption_));
    const auto widthOf = [](QLabel* label) {
      return static_cast<int>(std::ceil(QFontMetricsF(label->font()).horizontalAdvance(label->text()))) + 1;
    };
    if (compact_) {
      // One row of caption and both figures, made smaller as a whole when the column is too narrow.
      slipCaption_->setText(QString::fromUtf8(catalogue->analysisSlipAngle()));
      const auto rowWidth = [&] { return widthOf(slipCaption_) + px(4) + widthOf(lapSlip_) + px(8) + widthOf(referenceSlip_); };
      // Text does not shrink quite in proportion to its size, so a few rounds may be needed.
      for (int round = 0; round < 4 && rowWidth() > columnWidth; ++round) {
        // The gaps keep their size while the text shrinks, so the aim is 3 percent below the
        // target: a row of 100 for a column of 84 gives 0.97 * 84 / 100, about 0.81. After four
        // rounds the row is placed as it is.
        const double shrink = 0.97 * columnWidth / rowWidth();
        for (QLabel* label : {slipCaption_, lapSlip_, referenceSlip_}) label->setFont(shrunkFont(label->font(), shrink));
      }
      int x = columnX;
      place(slipCaption_, x, y, widthOf(slipCaption_), slipHeight);
      x += widthOf(slipCaption_) + px(4);
      place(lapSlip_, x, y, widthOf(lapSlip_), slipHeight);
      x += widthOf(lapSlip_) + px(8);
      place(referenceSlip_, x, y, widthOf(referenceSlip_), slipHeight);
    } else {
      y += px(8);
      elided(slipCaption_, QString::fromUtf8(catalogue->analysisSlipAngle()), columnWidth);
      slipCaption_->setAlignment(Qt::AlignCenter);
      place(slipCaption_, columnX, y, columnWidth, lineHeight(slipCaption_));
      y += lineHeight(slipCaption_);
      const int rowWidth = widthOf(lapSlip_) + px(12) + widthOf(referenceSlip_);
      const int x = columnX + std::max((columnWidth - rowWidth) / 2, 0);
      place(lapSlip_, x, y, widthOf(lapSlip_), slipHeight);
      place(referenceSlip_, x + widthOf(lapSlip_) + px(12), y, widthOf(referenceSlip_), slipHeight);
    }
    y += slipHeight;
  }
  // In the compact form the text may be shorter than the drawing beside it, so the drawing sets
  // the least height: 4 + 56 + 4 = 64 at full scale.
  const int height = std::max(y, compact_ ? padding + compactDrawing : 0) + padding;
  place(close_, w - px(2) - closeSize, px(2), closeSize, closeSize);
  // The size fixed by the last pass still bounds the geometry set above, so it is renewed at the
  // current scale.
  close_->setFixedSize(closeSize, closeSize);
  close_->setIconSize(QSize(px(14), px(14)));
  close_->setToolTip(QString::fromUtf8(catalogue->close()));
  // This takes effect at once, so a caller can read the size right after setValues().
  setFixedSize(w, height);

  QStringList spoken{texts_.title, texts_.verdict};
  // While approaching, the figure is only a dash and is not worth reading out.
  if (!approaching) spoken << texts_.figure;
  if (slips) {
    spoken << QString::fromUtf8(catalogue->analysisSlipAngle()) + QStringLiteral(" ") + *texts_.lapSlip + QStringLiteral(", ") +
                  *texts_.referenceSlip;
  }
  setAccessibleName(spoken.join(QStringLiteral(". ")));
}

}  // namespace quorvane::desktop
