/*
 * Turns the theme's colours and text roles into what Qt takes: fonts, a palette and style sheets.
 * applyTo installs them on the application, and the free functions give sheets for single kinds of
 * widget. Sizes are kept in logical pixels and pass through the system text scale and the
 * conversion to points when a font or sheet is built, so a scale set later reaches the
 * application's font and sheet only when applyTo runs again.
 */
#include "desktop/theme/desktop_theme.h"

#include "desktop/theme/desktop_dialog_frame.h"

#include <QApplication>
#include <QPalette>
#include <QToolTip>

namespace quorvane::desktop {
namespace {

double gSystemTextScale = 1.0;

// Qt sizes fonts in points; the theme speaks logical pixels (96 per inch).
double pointsFor(double pixels) { return pixels * 72.0 / 96.0; }

}  // namespace

const DesktopTheme& DesktopTheme::instance() {
  static const DesktopTheme theme;
  return theme;
}

DesktopTextStyle DesktopTheme::style(DesktopTextRole role) const {
  // Sizes here are unscaled pixels; fontOfSize applies the text scale.
  switch (role) {
    case DesktopTextRole::displayLarge: return {48, 500, 1.1, 0};
    case DesktopTextRole::displayMedium: return {40, 500, 1.12, 0};
    case DesktopTextRole::displaySmall: return {32, 500, 1.15, 0};
    case DesktopTextRole::headlineLarge: return {28, 500, 0, 0};
    case DesktopTextRole::headlineMedium: return {24, 500, 0, 0};
    case DesktopTextRole::headlineSmall: return {20, 500, 0, 0};
    case DesktopTextRole::titleLarge: return {16, 400, 0, 0};
    case DesktopTextRole::titleMedium: return {14, 400, 0, 0};
    case DesktopTextRole::titleSmall: return {12.5, 400, 0, 0};
    case DesktopTextRole::bodyLarge: return {15, 400, 1.45, 0};
    case DesktopTextRole::bodyMedium: return {14.5, 400, 1.45, 0};
    case DesktopTextRole::bodySmall: return {13, 400, 1.4, 0};
    case DesktopTextRole::labelLarge: return {13.5, 400, 0, 0.45};
    case DesktopTextRole::labelMedium: return {12, 400, 0, 0.8};
    case DesktopTextRole::labelSmall: return {11, 400, 0, 0.9};
  }
  // Reached only for a value that matches no case; gives a value-initialised style.
  return {};
}

QFont DesktopTheme::font(DesktopTextRole role, int weight) const {
  const auto s = style(role);
  QFont f = fontOfSize(s.size, weight >= 0 ? weight : s.weight);
  if (s.letterSpacing != 0) f.setLetterSpacing(QFont::AbsoluteSpacing, s.letterSpacing);
  return f;
}

QFont DesktopTheme::fontOfSize(double pixelSize, int weight, const QString& family) const {
  // Starting from the application font keeps its family and other traits. Size and weight are
  // overwritten, so running applyTo again does not scale an already scaled font.
  QFont f = QApplication::font();
  if (!family.isEmpty()) f.setFamilies({family, f.family()});
  // Scaled first, then converted: 15 pixels at a scale of 1.2 are 18 pixels, or 13.5 points.
  f.setPointSizeF(pointsFor(pixelSize * gSystemTextScale));
  f.setWeight(static_cast<QFont::Weight>(weight));
  return f;
}

double DesktopTheme::systemTextScale() { return gSystemTextScale; }
// Zero, negative and NaN scales fail the test and fall back to 1, so sizes cannot vanish or turn
// negative.
void DesktopTheme::setSystemTextScale(double scale) { gSystemTextScale = scale > 0 ? scale : 1.0; }

double DesktopTheme::textScale() const {
  // The body size cancels out below, so the result is the system scale; the 14 keeps the divisor
  // above zero.
  const double body = bodySize() > 0 ? bodySize() : 14.0;
  return body * gSystemTextScale / body;
}

// Takes only the red, green and blue of the colour; its own alpha is ignored in favour of opacity.
// The alpha is written as an integer from 0 to 255, rounded by adding a half: 0.08 gives 20.9 and
// so 20, 0.12 gives 31.1 and so 31.
QString cssColor(const QColor& c, double opacity) {
  return QStringLiteral("rgba(%1, %2, %3, %4)")
      .arg(c.red())
      .arg(c.green())
      .arg(c.blue())
      .arg(static_cast<int>(opacity * 255.0 + 0.5));
}

QString desktopOutlinedButtonStyle() {
  const auto& colors = desktopTheme().colors();
  // The multi-argument arg fills the places in one pass, and %3 is used twice, so text and border
  // dim together when the button is disabled.
  return QStringLiteral("QPushButton { background: transparent; border: 1px solid %1; border-radius: 6px; "
                        "padding: 6px 14px; color: %2; } QPushButton:disabled { color: %3; border-color: %3; }")
      .arg(cssColor(colors.outline), cssColor(colors.text), cssColor(colors.mutedText));
}

QString desktopTextFieldStyle() {
  const auto& colors = desktopTheme().colors();
  return QStringLiteral("QLineEdit, QPlainTextEdit { background: %1; border: 1px solid %2; border-radius: 6px; "
                        "padding: 4px 6px; } QLineEdit:focus, QPlainTextEdit:focus { border-color: %3; } "
                        "QLineEdit:disabled, QPlainTextEdit:disabled { color: %4; }")
      .arg(cssColor(colors.containerSurface), cssColor(colors.outline), cssColor(colors.primary),
           cssColor(colors.mutedText));
}

void DesktopTheme::applyTo(QApplication& app) const {
  const auto& c = colors_;
  QPalette p;
  p.setColor(QPalette::Window, c.surface);
  p.setColor(QPalette::WindowText, c.text);
  p.setColor(QPalette::Base, c.surface);
  p.setColor(QPalette::AlternateBase, c.containerSurface);
  p.setColor(QPalette::Text, c.text);
  p.setColor(QPalette::PlaceholderText, c.mutedText);
  p.setColor(QPalette::Button, c.containerSurface);
  p.setColor(QPalette::ButtonText, c.text);
  p.setColor(QPalette::Highlight, c.primary);
  p.setColor(QPalette::HighlightedText, c.onPrimary);
  p.setColor(QPalette::ToolTipBase, c.containerSurface);
  p.setColor(QPalette::ToolTipText, c.text);
  p.setColor(QPalette::Link, c.primary);
  p.setColor(QPalette::Mid, c.outline);
  p.setColor(QPalette::Dark, c.outline);
  // The calls above set a colour for every colour group, so these disabled ones have to follow
  // them or they would be overwritten.
  p.setColor(QPalette::Disabled, QPalette::Text, c.mutedText);
  p.setColor(QPalette::Disabled, QPalette::ButtonText, c.mutedText);
  p.setColor(QPalette::Disabled, QPalette::WindowText, c.mutedText);
  app.setPalette(p);
  app.setFont(font(DesktopTextRole::bodyMedium));
  app.setStyleSheet(styleSheet());
  QToolTip::setPalette(p);
  installDesktopDialogFrame(app);
}

QString DesktopTheme::styleSheet() const {
  const auto& c = colors_;
  const QString primary = cssColor(c.primary);
  const QString container = cssColor(c.containerSurface);
  const QString text = cssColor(c.text);
  const QString muted = cssColor(c.mutedText);
  const QString outline = cssColor(c.outline);
  const QString hover = cssColor(c.primary, 0.08);
  const QString pressed = cssColor(c.primary, 0.12);
  // Font sizes in the sheet go through the same scale and conversion as in fontOfSize: 13 pixels
  // at scale 1 become 9.75pt.
  const auto px = [](double v) { return QString::number(pointsFor(v * gSystemTextScale), 'f', 2) + QStringLiteral("pt"); };
  QString css;
  css += QStringLiteral("QToolTip { background: %1; color: %2; border: 1px solid %3; border-radius: 6px; padding: 4px 8px; font-size: %4; }\n")
             .arg(container, text, outline, px(13));
  css += QStringLiteral("QMenu { background: %1; color: %2; border: 1px solid %3; border-radius: 8px; font-size: %4; }\n")
             .arg(container, text, outline, px(14.5));
  css += QStringLiteral("QMenu::item { min-height: 36px; padding: 0 16px; } QMenu::item:selected { background: %1; }\n").arg(hover);
  css += QStringLiteral("QMenu::item:disabled { color: %1; } QMenu::separator { height: 1px; background: %2; }\n").arg(muted, outline);
  // Buttons: one shape for filled, tonal, outlined and text buttons.
  css += QStringLiteral("QPushButton { min-height: 30px; min-width: 56px; padding: 0 12px; border: none; border-radius: 6px; background: transparent; color: %1; font-size: %2; }\n")
             .arg(primary, px(13.5));
  // The plain state rules come before the variant ones. A state and a property weigh the same in a
  // selector, so the later rule wins and a filled or tonal button keeps its own background while
  // hovered or pressed.
  css += QStringLiteral("QPushButton:hover { background: %1; } QPushButton:pressed { background: %2; } QPushButton:disabled { color: %3; }\n")
             .arg(hover, pressed, muted);
  // variant is a dynamic property on the button. Qt matches it when the button is polished, so it
  // has to be set before that, or the style refreshed afterwards. The disabled rule here names
  // both variant and state and so outweighs the plain disabled rule.
  css += QStringLiteral("QPushButton[variant=\"filled\"] { background: %1; color: %2; } QPushButton[variant=\"filled\"]:disabled { background: %3; color: %4; }\n")
             .arg(primary, cssColor(c.onPrimary), outline, muted);
  css += QStringLiteral("QPushButton[variant=\"tonal\"] { background: %1; color: %2; }\n").arg(cssColor(c.secondaryContainer), text);
  css += QStringLiteral("QPushButton[variant=\"outlined\"] { border: 1px solid %1; }\n").arg(outline);
  css += QStringLiteral("QPushButton[destructive=\"true\"] { color: %1; }\n").arg(cssColor(c.error));
  css += QStringLiteral("QToolButton { border: none; border-radius: 6px; padding: 4px; min-width: 22px; min-height: 22px; background: transparent; color: %1; }\n").arg(text);
  // Placed before the checked rule, which has equal weight and so wins over hover and press.
  css += QStringLiteral("QToolButton:hover { background: %1; } QToolButton:pressed { background: %2; }\n").arg(hover, pressed);
  // A checked tool button (a view selector's segment, a shown-or-hidden toggle) keeps a tinted background,
  // hovered or not, so the current choice shows without a check mark.
  css += QStringLiteral("QToolButton:checked { background: %1; }\n").arg(cssColor(c.secondaryContainer));
  // Scroll bars: always visible, 9 thick, radius 4.
  css += QStringLiteral("QScrollBar:vertical { width: 9px; background: transparent; margin: 0; } QScrollBar:horizontal { height: 9px; background: transparent; margin: 0; }\n");
  css += QStringLiteral("QScrollBar::handle { background: %1; border-radius: 4px; min-height: 24px; min-width: 24px; } QScrollBar::handle:hover, QScrollBar::handle:pressed { background: %2; }\n")
             .arg(outline, muted);
  // Zero-sized arrow buttons leave the whole length of the bar to the thumb.
  css += QStringLiteral("QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; } QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }\n");
  css += QStringLiteral("QScrollArea { border: none; background: transparent; }\n");
  css += QStringLiteral("QCheckBox::indicator { width: 14px; height: 14px; border: 1px solid %1; border-radius: 3px; } QCheckBox::indicator:checked { background: %2; }\n")
             .arg(outline, primary);
  // Equal minimum and maximum heights pin the bar to 4 pixels whatever room its layout offers; the
  // part not yet done shows the outline colour.
  css += QStringLiteral("QProgressBar { min-height: 4px; max-height: 4px; border: none; background: %1; } QProgressBar::chunk { background: %2; }\n")
             .arg(outline, primary);
  return css;
}

}  // namespace quorvane::desktop
