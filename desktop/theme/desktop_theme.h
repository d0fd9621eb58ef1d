#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QApplication;
class QWidget;

namespace quorvane::desktop {

// The colour roles that every desktop view draws with.
struct DesktopColors {
  QColor primary{0x2D, 0xD4, 0xBF};
  QColor surface{0x0A, 0x0D, 0x10};
  QColor containerSurface{0x14, 0x1A, 0x20};
  QColor text{0xE8, 0xED, 0xF2};
  QColor mutedText{0x9A, 0xA7, 0xB2};
  QColor outline{0x23, 0x2C, 0x34};
  QColor error{0xE5, 0x48, 0x4D};
  QColor tertiary{0xF5, 0xA6, 0x23};
  QColor onPrimary{0x00, 0x37, 0x31};
  QColor secondaryContainer{0x1F, 0x33, 0x33};
  QColor navigationRail{0x11, 0x16, 0x1B};
};

// One entry of the type scale; sizes in logical pixels, line height as a factor.
struct DesktopTextStyle {
  double size = 14.5;
  int weight = 400;
  double lineHeight = 0;     // 0: the font's own
  double letterSpacing = 0;  // logical pixels
};

enum class DesktopTextRole {
  displayLarge, displayMedium, displaySmall,
  headlineLarge, headlineMedium, headlineSmall,
  titleLarge, titleMedium, titleSmall,
  bodyLarge, bodyMedium, bodySmall,
  labelLarge, labelMedium, labelSmall,
};

// The application's one theme: dark, dense, teal accent, desktop-sized controls.
class DesktopTheme {
 public:
  static const DesktopTheme& instance();

  const DesktopColors& colors() const { return colors_; }
  DesktopTextStyle style(DesktopTextRole role) const;
  // The body text size that text-scale rules divide by.
  double bodySize() const { return style(DesktopTextRole::bodyMedium).size; }

  // A font for a role, scaled by the system text scale; weight overrides the role's.
  QFont font(DesktopTextRole role, int weight = -1) const;
  QFont fontOfSize(double pixelSize, int weight = 400, const QString& family = {}) const;

  // The system text scaler (1 unless the user enlarged text); the shell's
  // measurements divide by it.
  static double systemTextScale();
  static void setSystemTextScale(double scale);
  // The text scale of the shell's rules: the scaled body size over the body size.
  double textScale() const;

  // Palette, default font and style sheet for the whole application.
  void applyTo(QApplication& app) const;
  QString styleSheet() const;

 private:
  DesktopColors colors_;
};

inline const DesktopTheme& desktopTheme() { return DesktopTheme::instance(); }

// An rgba() colour for style sheets.
QString cssColor(const QColor& c, double opacity = 1.0);

// The style sheet of a dialog's outlined button: transparent with a rounded outline; muted while disabled.
QString desktopOutlinedButtonStyle();
// The application's text fields (line and plain text edits under the widget it is set on): the container
// surface with a 1-pixel outline border, rounded 6, the primary colour's border while focused, muted text when
// disabled.
QString desktopTextFieldStyle();

}  // namespace quorvane::desktop
