/*
 * Builds a titled workbench with an empty body and an empty inspector, and keeps the heading label
 * so that a new title replaces its text without rebuilding the page.
 */
#include "desktop/shell/desktop_placeholder_page.h"

#include <QLabel>
#include <QVBoxLayout>

#include "desktop/shell/desktop_workbench.h"
#include "desktop/theme/desktop_theme.h"

namespace quorvane::desktop {

DesktopPlaceholderPage::DesktopPlaceholderPage(const QString& key, const QString& title,
                                               DesktopShellLayoutStore* layoutStore, QWidget* parent)
    : QWidget(parent) {
  setObjectName(key);
  auto* heading = new QLabel(title);
  heading_ = heading;
  // The key names both widgets: desktop-page-tasks gives a heading named desktop-page-tasks-title.
  heading->setObjectName(key + QStringLiteral("-title"));
  // Font and colour are read from the theme once, here; setTitle changes the text alone.
  heading->setFont(desktopTheme().font(DesktopTextRole::headlineSmall, 700));
  heading->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(desktopTheme().colors().text)));

  DesktopWorkbench::Parts parts;
  parts.header = heading;
  parts.body = new QWidget;
  parts.inspector = new QWidget;
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->addWidget(new DesktopWorkbench(parts, layoutStore, this));
}

void DesktopPlaceholderPage::setTitle(const QString& title) { heading_->setText(title); }

}  // namespace quorvane::desktop
