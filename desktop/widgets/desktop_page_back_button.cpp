/*
 * Shows a themed back arrow that runs the given callback on a click and is drawn again whenever
 * the layout direction changes.
 */
#include "desktop/widgets/desktop_page_back_button.h"

#include <QEvent>

#include "desktop/theme/desktop_icons.h"
#include "desktop/theme/desktop_theme.h"

namespace quorvane::desktop {

DesktopPageBackButton::DesktopPageBackButton(std::function<void()> onPressed, const QString& tooltip,
                                             QWidget* parent)
    : QToolButton(parent) {
  setObjectName(QStringLiteral("desktop-page-back"));
  setAutoRaise(true);
  setCursor(Qt::PointingHandCursor);
  setToolTip(tooltip);
  // The button shows only an icon, so screen readers need the tooltip text as its name.
  setAccessibleName(tooltip);
  setIconSize(QSize(20, 20));
  setMinimumSize(30, 30);
  setIcon(desktopIcon(DesktopIconName::arrowBack, false, desktopTheme().colors().text, 20,
                      layoutDirection() == Qt::RightToLeft));
  // An empty std::function throws when called, so it is not connected.
  if (onPressed) connect(this, &QToolButton::clicked, this, [f = std::move(onPressed)] { f(); });
}

void DesktopPageBackButton::changeEvent(QEvent* event) {
  QToolButton::changeEvent(event);
  if (event->type() == QEvent::LayoutDirectionChange) {
    // The mirroring is fixed in the icon when it is made, so a new direction needs a new icon.
    setIcon(desktopIcon(DesktopIconName::arrowBack, false, desktopTheme().colors().text, 20,
                        layoutDirection() == Qt::RightToLeft));
  }
}

}  // namespace quorvane::desktop
