/*
 * Stacks an optional one-pixel rule and a bold, wrapping title in a column, with the caller's
 * padding as its margins and the colours read once from the theme.
 */
#include "desktop/widgets/desktop_section_header.h"

#include <QLabel>
#include <QVBoxLayout>

#include "desktop/theme/desktop_theme.h"

namespace quorvane::desktop {

DesktopSectionHeader::DesktopSectionHeader(const QString& title, bool divider, QMargins padding, QWidget* parent)
    : QWidget(parent) {
  const auto& c = desktopTheme().colors();
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(padding);
  column->setSpacing(0);
  if (divider) {
    auto* line = new QWidget(this);
    line->setObjectName(QStringLiteral("desktop-section-header-divider"));
    line->setFixedHeight(1);
    // A plain QWidget draws nothing by itself; filling its background with the outline colour is
    // what makes the line visible.
    line->setAutoFillBackground(true);
    QPalette p = line->palette();
    p.setColor(QPalette::Window, c.outline);
    line->setPalette(p);
    column->addWidget(line);
    // The layout's own spacing is 0, so this gap appears only together with the rule.
    column->addSpacing(16);
  }
  auto* label = new QLabel(title, this);
  QFont f = desktopTheme().fontOfSize(16, 700);
  f.setLetterSpacing(QFont::AbsoluteSpacing, 0.2);
  label->setFont(f);
  label->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(c.text)));
  // A title longer than its column goes on to a second line rather than losing its end.
  label->setWordWrap(true);
  column->addWidget(label);
}

}  // namespace quorvane::desktop
