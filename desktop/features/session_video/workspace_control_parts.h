#pragma once

// Small view parts the session video workspace's controls share.

#include <QLabel>
#include <QString>

#include "desktop/theme/desktop_theme.h"

namespace quorvane::desktop {

inline const DesktopColors& workspaceColors() { return desktopTheme().colors(); }

// A label in a type role and colour, wrapping; with a lookup key when one is given.
inline QLabel* workspaceLabel(const QString& text, DesktopTextRole role, const QColor& color, const QString& key = {},
                              int weight = -1) {
  auto* label = new QLabel(text);
  label->setFont(desktopTheme().font(role, weight));
  label->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(color)));
  label->setWordWrap(true);
  if (!key.isEmpty()) label->setObjectName(key);
  return label;
}

}  // namespace quorvane::desktop
