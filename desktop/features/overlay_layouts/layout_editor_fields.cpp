/*
 * Provides the inspector's input widgets and the number formatting they share. Typed percentages
 * go from text through parsing, limiting and rounding to a callback when the field loses the
 * focus, while a slider maps whole steps to fractions and reports every step. The widgets hand
 * changes to callbacks and wait for the owner to send back the accepted state, so a switch, a
 * choice or a percentage field does not adopt its own new value. Several controls paint
 * themselves, mirroring their parts for right-to-left layouts, and the inspector button shortens
 * its label to the width it is given.
 */
#include "desktop/features/overlay_layouts/layout_editor_fields.h"

#include <QEvent>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "core/platform/text/latin_digit_locale.h"
#include "desktop/theme/desktop_icons.h"
#include "desktop/theme/desktop_theme.h"
#include "l10n/labels/label_number_format.h"
#include "l10n/localization_scope.h"

namespace quorvane::desktop {

namespace {
// Percentages closer than this count as equal; the smallest step that can be typed, 0.01, is far
// larger.
constexpr double kSameValue = 0.000001;
// The inspector button's border, side padding and the gap between its icon and label.
constexpr int kButtonBorder = 1;
constexpr int kButtonPadding = 4;
constexpr int kButtonIconGap = 4;  // as Qt lays out a push button
}

QLocale layoutNumberLocale(const QObject* context) {
  const auto catalogue = l10n::appLocalizationsOrSystem(context);
  return latinDigitLocale(catalogue->localeName());
}

// Formats with two digits, then cuts what carries no information: 12.5 goes "12.50" to "12.5", and
// 30 goes "30.00", "30.", "30". Zeros before the point survive because the cutting stops at the
// point, so 0 gives "0".
QString formatLayoutPercentValue(const QLocale& locale, double value) {
  QString text = locale.toString(value, 'f', 2);
  const QString point = locale.decimalPoint();
  // Zeros may be cut only behind a decimal point; without this check a text such as "100" would
  // shrink to "1".
  if (!text.contains(point)) return text;
  const QString zero = locale.zeroDigit();
  while (text.endsWith(zero)) text.chop(zero.size());
  if (text.endsWith(point)) text.chop(point.size());
  return text;
}

std::optional<double> committedLayoutPercent(const QLocale& locale, const QString& text, double current) {
  bool ok = false;
  const double read = locale.toDouble(withLatinDigits(text.trimmed()), &ok);
  // "inf" or "nan" read as numbers but are no percentage: the old value stays.
  if (!ok || !std::isfinite(read)) return std::nullopt;
  const double limited = std::clamp(read, 0.0, 100.0);
  // Rounds by formatting and reading back, so the applied value is the very number the field will
  // show: 33.337 becomes 33.34. With a current value of 12.5, typing 12.504 also ends at 12.5 and
  // counts as no change.
  const double rounded = locale.toDouble(formatLayoutPercentValue(locale, limited), &ok);
  if (!ok || std::abs(rounded - current) <= kSameValue) return std::nullopt;
  return rounded;
}

QString formatLayoutSliderPercent(const QLocale& locale, double fraction) {
  return QString::fromStdString(l10n::formatLocalePercent(locale.name().toStdString(), fraction, 1));
}

LayoutPercentField::LayoutPercentField(const QLocale& locale, const QString& shortLabel, const QString& accessibleLabel,
                                       double value, bool enabled, std::function<void(double)> onChange, QWidget* parent)
    : QLineEdit(parent), shortLabel_(shortLabel), value_(value), onChange_(std::move(onChange)), locale_(locale) {
  setAccessibleName(accessibleLabel);
  setToolTip(accessibleLabel);
  setEnabled(enabled);
  setInputMethodHints(Qt::ImhFormattedNumbersOnly);
  // Room on both sides (either may lead) for the short label and the percent sign, in the size they are drawn.
  const QFontMetrics small(desktopTheme().font(DesktopTextRole::labelSmall));
  // The painted texts start 6 pixels from the edge, so these sums leave at least 4 pixels beside
  // the short label and 8 beside the percent sign. Widths of 12 and 10 give 22 and 24, and both
  // sides get 24. Change the inset in paintEvent together with these numbers.
  const int room = std::max({18, 10 + small.horizontalAdvance(shortLabel_), 14 + small.horizontalAdvance(locale_.percent())});
  setTextMargins(room, 0, room, 0);
  setMinimumHeight(30);
  setTextFrom(value_);
  // The confirm key ends the input; leaving the field commits.
  connect(this, &QLineEdit::returnPressed, this, [this] {
    if (hasFocus()) clearFocus();
  });
}

// The stored value is replaced even while the user is typing. It then serves as the value the
// typed text is compared with, and as the one restored if that text is rejected.
void LayoutPercentField::setValue(double value) {
  const bool differs = std::abs(value - value_) > kSameValue;
  value_ = value;
  if (differs && !hasFocus()) setTextFrom(value_);
}

void LayoutPercentField::commitNow() {
  // clearFocus() delivers the focus-out event before it returns, so a change has been reported by
  // the time the caller goes on.
  if (hasFocus()) clearFocus();
}

// Only rewrites the text; reporting to the owner happens in commit() alone.
void LayoutPercentField::setTextFrom(double value) {
  setText(formatLayoutPercentValue(locale_, value));
  setCursorPosition(static_cast<int>(text().size()));
}

void LayoutPercentField::focusInEvent(QFocusEvent* event) {
  QLineEdit::focusInEvent(event);
  // The language may change while the user types. The text is then still read in the locale it was
  // begun in: "12,5" typed with a decimal comma remains 12.5 after a switch to a decimal point.
  focusLocale_ = locale_;
  focusText_ = text();
}

void LayoutPercentField::focusOutEvent(QFocusEvent* event) {
  QLineEdit::focusOutEvent(event);
  // No snapshot means there is no editing session to end.
  if (!focusText_) return;
  const QLocale seen = focusLocale_.value_or(locale_);
  // Untouched text must not be committed, because it may be a rounded view: 33.3333 shows as
  // "33.33", and committing that would report a change nobody made. It is rewritten instead, since
  // the value or the locale may have changed meanwhile.
  const bool untouched = text() == *focusText_;
  focusLocale_.reset();
  // Both snapshots are cleared before commit() calls out, so a focus-out nested inside the
  // callback returns early.
  focusText_.reset();
  if (untouched) {
    setTextFrom(value_);
    return;
  }
  commit(seen);
}

void LayoutPercentField::commit(const QLocale& locale) {
  // Disabling a focused field takes its focus away and leads here; the typed text is then dropped.
  if (!isEnabled()) {
    setTextFrom(value_);
    return;
  }
  const auto applied = committedLayoutPercent(locale, text(), value_);
  if (!applied) {
    setTextFrom(value_);
    return;
  }
  setTextFrom(*applied);
  // `value_` is not updated here; the owner confirms through setValue() or a rebuild. Without
  // that, typing 20 over 12.5 shows "20", but the next focus-out without an edit brings back
  // "12.5".
  if (onChange_) onChange_(*applied);
}

void LayoutPercentField::changeEvent(QEvent* event) {
  QLineEdit::changeEvent(event);
  if (event->type() == QEvent::ParentChange || event->type() == QEvent::LocaleChange) followLocale();
}

void LayoutPercentField::showEvent(QShowEvent* event) {
  QLineEdit::showEvent(event);
  // ParentChange reaches only the widget that is moved itself. When an ancestor is put into the
  // window later, showing the field is what picks up the screen's language.
  followLocale();
}

// A field standing under a screen follows that screen's language; a field without the focus rewrites its text.
void LayoutPercentField::followLocale() {
  // Outside a localized screen the locale given to the constructor stays in force.
  if (l10n::appLocalizationsOf(this) == nullptr) return;
  const QLocale now = layoutNumberLocale(this);
  if (now == locale_) return;
  locale_ = now;
  // A focused field keeps its text; focusOutEvent reads it in the remembered locale and rewrites
  // it in the new one.
  if (!hasFocus()) setTextFrom(value_);
}

void LayoutPercentField::paintEvent(QPaintEvent* event) {
  QLineEdit::paintEvent(event);
  QPainter painter(this);
  const auto& colors = desktopTheme().colors();
  painter.setPen(colors.mutedText);
  painter.setFont(desktopTheme().font(DesktopTextRole::labelSmall));
  const QRect inner = rect().adjusted(6, 0, -6, 0);
  painter.drawText(inner, Qt::AlignVCenter | Qt::AlignLeading, shortLabel_);
  painter.drawText(inner, Qt::AlignVCenter | Qt::AlignTrailing, locale_.percent());
}

LayoutSwitchRow::LayoutSwitchRow(const QString& label, bool value, std::function<void(bool)> onChange,
                                 QWidget* parent)
    : QAbstractButton(parent) {
  setText(label);
  setCheckable(true);
  setChecked(value);
  setAccessibleName(label);
  setCursor(Qt::PointingHandCursor);
  setMinimumHeight(32);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // The row does not flip itself: the inspector rebuilds it from the view model.
  connect(this, &QAbstractButton::clicked, this, [this, onChange = std::move(onChange), value] {
    // A checkable button has already flipped when clicked arrives, so the old state is put back.
    // `value` is fixed at construction: a row built with true reports false on each click until it
    // is replaced.
    setChecked(value);
    if (onChange) onChange(!value);
  });
}

QSize LayoutSwitchRow::sizeHint() const { return {200, 32}; }

void LayoutSwitchRow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const auto& colors = desktopTheme().colors();
  const bool rtl = layoutDirection() == Qt::RightToLeft;
  const QRectF track(rtl ? 0 : width() - 32, (height() - 18) / 2.0, 32, 18);
  painter.setFont(desktopTheme().font(DesktopTextRole::bodyMedium));
  painter.setPen(isEnabled() ? colors.text : colors.mutedText);
  // Leaves 8 pixels between the label and the 32-pixel track on whichever side the track stands.
  const QRect textBox = rect().adjusted(rtl ? 40 : 0, 0, rtl ? 0 : -40, 0);
  painter.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeading,
                   fontMetrics().elidedText(text(), Qt::ElideRight, textBox.width()));
  const bool on = isChecked();
  QColor fill = colors.primary;
  fill.setAlphaF(0.24);
  painter.setPen(QPen(on ? colors.primary : colors.mutedText, 1));
  painter.setBrush(on ? fill : colors.containerSurface);
  painter.drawRoundedRect(track, 9, 9);
  // On means the trailing end, which is the right one only in left-to-right layouts. In a row 200
  // wide the track spans 168 to 200, with the knob at 186 to 198 when on and at 170 to 182 when
  // off.
  const bool knobAtEnd = on != rtl;
  const QRectF knob(knobAtEnd ? track.right() - 14 : track.left() + 2, track.top() + 3, 12, 12);
  painter.setPen(Qt::NoPen);
  painter.setBrush(on ? colors.primary : colors.mutedText);
  painter.drawEllipse(knob);
}

LayoutChoiceRow::LayoutChoiceRow(const QString& label, bool chosen, std::function<void()> onChoose,
                                 QWidget* parent)
    : QAbstractButton(parent) {
  setText(label);
  setCheckable(true);
  setChecked(chosen);
  setAccessibleName(label);
  setCursor(Qt::PointingHandCursor);
  setMinimumHeight(32);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  connect(this, &QAbstractButton::clicked, this, [this, onChoose = std::move(onChoose), chosen] {
    // Undoes the button's own toggle, so clicking the chosen row does not clear its mark; the
    // callback still runs in that case.
    setChecked(chosen);
    if (onChoose) onChoose();
  });
}

QSize LayoutChoiceRow::sizeHint() const { return {200, 32}; }

void LayoutChoiceRow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const auto& colors = desktopTheme().colors();
  const bool rtl = layoutDirection() == Qt::RightToLeft;
  const QRectF ring(rtl ? width() - 17 : 1, (height() - 16) / 2.0 + 0.5, 15, 15);
  if (isChecked()) {
    painter.setPen(QPen(colors.primary, 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(ring);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colors.primary);
    painter.drawEllipse(ring.center(), 3, 3);
  } else {
    painter.setPen(QPen(colors.mutedText, 1.5));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(ring);
  }
  painter.setFont(desktopTheme().font(DesktopTextRole::bodyMedium));
  painter.setPen(colors.text);
  const QRect textBox = rect().adjusted(rtl ? 0 : 26, 0, rtl ? -26 : 0, 0);
  painter.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeading,
                   fontMetrics().elidedText(text(), Qt::ElideRight, textBox.width()));
}

LayoutSliderRow::LayoutSliderRow(const QLocale& locale, const QString& label, double value, double maximum,
                                 Actions actions, QWidget* parent)
    : QWidget(parent), maximum_(maximum > 0 ? maximum : 1.0) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 4, 0, 4);
  column->setSpacing(2);
  auto* line = new QHBoxLayout();
  auto* name = new QLabel(label);
  name->setFont(desktopTheme().font(DesktopTextRole::bodySmall));
  percent_ = new QLabel();
  percent_->setFont(desktopTheme().font(DesktopTextRole::bodySmall));
  line->addWidget(name, 1);
  line->addWidget(percent_);
  column->addLayout(line);
  slider_ = new QSlider(Qt::Horizontal);
  slider_->setRange(0, kSteps);
  slider_->setAccessibleName(label);
  column->addWidget(slider_);
  const double shown = std::clamp(value, 0.0, maximum_);
  // Turns the fraction into one of the slider's steps: 0.125 of a maximum of 0.5 is step 250 of
  // 1000. The connections are made after this, so the starting position is not reported as a
  // change.
  slider_->setValue(static_cast<int>(std::lround(shown / maximum_ * kSteps)));
  percent_->setText(formatLayoutSliderPercent(locale, shown));
  connect(slider_, &QSlider::sliderPressed, this, [start = actions.start] {
    if (start) start();
  });
  // Keyboard and wheel moves change the value without pressing the handle, so `change` can arrive
  // with no `start` before it and no `end` after it.
  connect(slider_, &QSlider::valueChanged, this, [this, locale, change = actions.change](int step) {
    // The product is a double before the division, so no fraction is lost: 0.5 * 250 / 1000 gives
    // 0.125.
    const double next = maximum_ * step / kSteps;
    percent_->setText(formatLayoutSliderPercent(locale, next));
    if (change) change(next);
  });
  connect(slider_, &QSlider::sliderReleased, this, [end = actions.end] {
    if (end) end();
  });
}

bool layoutInspectorStacked(double textScale) { return textScale > kLayoutInspectorStackTextScale; }

LayoutInspectorButton::LayoutInspectorButton(const QString& label, const QIcon& icon, QWidget* parent)
    : QPushButton(label, parent), label_(label) {
  setIcon(icon);
  setIconSize(QSize(kIconSize, kIconSize));
  setToolTip(label);
  setAccessibleName(label);
  // Compact enough that both halves of the 288 column hold their English labels whole.
  const QFont small = desktopTheme().fontOfSize(12);
  setFont(small);
  setMinimumHeight(30);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  const auto& colors = desktopTheme().colors();
  // The size again in the sheet, which would otherwise give the application's button size.
  setStyleSheet(QStringLiteral("QPushButton { background: transparent; border: %1px solid %2; border-radius: 6px; "
                               "padding: 4px %3px; min-width: 0; color: %4; font-size: %6pt; } "
                               "QPushButton:disabled { color: %5; border-color: %5; }")
                    .arg(kButtonBorder)
                    .arg(cssColor(colors.outline))
                    .arg(kButtonPadding)
                    .arg(cssColor(colors.text), cssColor(colors.mutedText))
                    .arg(small.pointSizeF()));
}

// One half of a 288 column, after the pair's gap of 4, is 142 wide: 10 go to borders and padding
// and 18 to the icon and its gap, leaving 114 for the label. Very narrow buttons give 0, not a
// negative width.
int LayoutInspectorButton::labelRoom() const {
  const int iconRoom = icon().isNull() ? 0 : kIconSize + kButtonIconGap;
  return std::max(0, width() - 2 * (kButtonBorder + kButtonPadding) - iconRoom);
}

QSize LayoutInspectorButton::sizeHint() const {
  const int iconRoom = icon().isNull() ? 0 : kIconSize + kButtonIconGap;
  // The width covers just an ellipsis and does not depend on the label, so shortening the text in
  // elide() cannot make the layout ask for another width.
  return {2 * (kButtonBorder + kButtonPadding) + iconRoom + fontMetrics().horizontalAdvance(QChar(0x2026)),
          std::max(30, QPushButton::sizeHint().height())};
}

QSize LayoutInspectorButton::minimumSizeHint() const { return sizeHint(); }

void LayoutInspectorButton::resizeEvent(QResizeEvent* event) {
  QPushButton::resizeEvent(event);
  elide();
}

void LayoutInspectorButton::changeEvent(QEvent* event) {
  QPushButton::changeEvent(event);
  // A new font or style changes the text's width without a resize, so the label is measured again.
  if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) elide();
}

void LayoutInspectorButton::elide() {
  // Cuts from the full label, not from the text on show, so a widened button gets its whole label
  // back.
  const QString shown = fontMetrics().elidedText(label_, Qt::ElideRight, labelRoom());
  if (shown != text()) setText(shown);
}

QWidget* layoutInspectorPair(QWidget* first, QWidget* second, bool stacked) {
  // Has no parent yet: the caller must place it, and it then owns both widgets through its layout.
  auto* pair = new QWidget();
  QBoxLayout* box = stacked ? static_cast<QBoxLayout*>(new QVBoxLayout(pair)) : new QHBoxLayout(pair);
  box->setContentsMargins(0, 0, 0, 0);
  box->setSpacing(4);
  box->addWidget(first, 1);
  box->addWidget(second, 1);
  return pair;
}

namespace {

// The command menu button, painted: the outline, icon and label from the leading edge, the arrow trailing.
class LayoutCommandMenuButton final : public QToolButton {
 public:
  using QToolButton::QToolButton;

  QSize sizeHint() const override { return {120, std::max(30, fontMetrics().height() + 12)}; }
  QSize minimumSizeHint() const override { return {64, sizeHint().height()}; }

 protected:
  void paintEvent(QPaintEvent*) override {
    constexpr int kIcon = 16;
    constexpr int kPadding = 8;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const auto& colors = desktopTheme().colors();
    const QColor ink = isEnabled() ? colors.text : colors.mutedText;
    if (underMouse() || isDown()) {
      QColor hover = colors.text;
      hover.setAlphaF(0.06);
      painter.setBrush(hover);
    } else {
      painter.setBrush(Qt::NoBrush);
    }
    painter.setPen(QPen(isEnabled() ? colors.outline : colors.mutedText, 1));
    // The half-pixel inset puts the one-pixel outline inside the widget, where its edge would
    // otherwise be clipped.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const int middle = height() / 2;
    const QRect leadingIcon(rtl ? width() - kPadding - kIcon : kPadding, middle - kIcon / 2, kIcon, kIcon);
    const QRect arrow(rtl ? kPadding : width() - kPadding - kIcon, middle - kIcon / 2, kIcon, kIcon);
    if (!icon().isNull()) icon().paint(&painter, leadingIcon, Qt::AlignCenter, isEnabled() ? QIcon::Normal : QIcon::Disabled);
    paintDesktopIcon(painter, arrow, DesktopIconName::expandMore, false, ink);
    // For a button 200 wide with an icon, the text runs from 30 to 172, between the icon ending at
    // 24 and the arrow starting at 176. In right-to-left layouts the two insets change sides.
    const int textStart = kPadding + (icon().isNull() ? 0 : kIcon + 6);
    const int textEnd = kPadding + kIcon + 4;
    QRect textBox(rtl ? textEnd : textStart, 0, width() - textStart - textEnd, height());
    painter.setPen(ink);
    painter.drawText(textBox, Qt::AlignVCenter | (rtl ? Qt::AlignRight : Qt::AlignLeft),
                     fontMetrics().elidedText(text(), Qt::ElideRight, textBox.width()));
  }
};

}  // namespace

QAbstractButton* layoutCommandMenuButton(const QString& key, const QString& label, const QIcon& icon, QMenu* menu,
                                         QWidget* parent) {
  auto* button = new LayoutCommandMenuButton(parent);
  button->setObjectName(key);
  button->setText(label);
  button->setIcon(icon);
  button->setToolTip(label);
  button->setAccessibleName(label);
  // setMenu() does not take ownership, so the menu's lifetime stays with the caller.
  button->setMenu(menu);
  button->setPopupMode(QToolButton::InstantPopup);
  // Makes Qt repaint when the pointer enters or leaves, which the hand-painted hover fill depends
  // on.
  button->setAttribute(Qt::WA_Hover);
  button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  button->setMinimumHeight(30);
  return button;
}

}  // namespace quorvane::desktop
