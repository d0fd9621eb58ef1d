#pragma once

#include <QAction>
#include <QString>

#include "desktop/widgets/bidi_isolate.h"

namespace quorvane::host {

// The title an action shows without the shortcut column a previous call put after its tab.
inline QString menuTitleOf(const QAction& action) { return action.text().section(QLatin1Char('\t'), 0, 0); }

// Gives the action its title. In a right-to-left menu the shortcut column after the tab is the key sequence's
// native text held left to right ("Ctrl+,"); Qt's own column would read "+Ctrl," there. A left-to-right menu
// keeps Qt's column.
inline void setMenuTitle(QAction& action, const QString& title, Qt::LayoutDirection direction) {
  const bool ownColumn = direction == Qt::RightToLeft && !action.shortcut().isEmpty();
  action.setText(ownColumn ? title + QLatin1Char('\t') + desktop::shortcutText(action.shortcut()) : title);
}

}  // namespace quorvane::host
