#include "desktop/shell/desktop_placeholder_page.h"

#include <QLabel>
#include <QVBoxLayout>

#include "desktop/theme/desktop_theme.h"

namespace quorvane::desktop {

DesktopPlaceholderPage::DesktopPlaceholderPage(const QString& key, const QString& title, QWidget* parent)
    : QWidget(parent) {
  setObjectName(key);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(24, 24, 24, 24);
  column->setSpacing(20);
  auto* heading = new QLabel(title, this);
  heading->setObjectName(key + QStringLiteral("-title"));
  heading->setFont(desktopTheme().font(DesktopTextRole::headlineSmall, 700));
  heading->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(desktopTheme().colors().text)));
  column->addWidget(heading);
  column->addStretch(1);
}

}  // namespace quorvane::desktop
