#pragma once

// Small pieces the export dialogs share.

#include <QLabel>
#include <QString>

#include "desktop/theme/desktop_theme.h"

namespace quorvane::desktop {

// A wrapping plain-text label in the theme's `role`, named `key` when given.
inline QLabel* exportTextLabel(const QString& text, DesktopTextRole role, const QString& key = {}) {
  auto* label = new QLabel(text);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setFont(desktopTheme().font(role));
  if (!key.isEmpty()) label->setObjectName(key);
  return label;
}

}  // namespace quorvane::desktop
