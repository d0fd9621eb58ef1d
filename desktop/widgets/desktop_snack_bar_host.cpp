#include "desktop/widgets/desktop_snack_bar_host.h"

#include <QLabel>
#include <QRect>
#include <algorithm>
#include <QTimer>
#include <QWidget>

#include "desktop/theme/desktop_theme.h"

namespace quorvane::desktop {

DesktopSnackBarHost::DesktopSnackBarHost(QWidget& over) : QObject(&over), over_(over) {}

void DesktopSnackBarHost::showMessage(const QString& text) {
  if (label_ == nullptr) {
    const auto& c = desktopTheme().colors();
    label_ = new QLabel(&over_);
    label_->setObjectName(QStringLiteral("desktop-snack-bar"));
    label_->setStyleSheet(QStringLiteral("background: %1; color: %2; border: 1px solid %3; border-radius: 8px; "
                                         "padding: 10px 16px;")
                              .arg(cssColor(c.containerSurface), cssColor(c.text), cssColor(c.outline)));
  }
  label_->setText(text);
  // It stands over the part of the widget in sight: a widget taller than the view scrolling it (a page with
  // many rows) would otherwise put the note below the fold.
  QRect shownPart = over_.rect();
  for (const QWidget* ancestor = over_.parentWidget(); ancestor; ancestor = ancestor->parentWidget()) {
    shownPart &= QRect(over_.mapFrom(ancestor, QPoint(0, 0)), ancestor->size());
    if (ancestor->isWindow()) break;
  }
  if (shownPart.isEmpty()) shownPart = over_.rect();
  // A note longer than the view wraps inside it, 24 px from each side, instead of running past its edges.
  const int room = std::max(160, shownPart.width() - 48);
  label_->setMinimumSize(0, 0);
  label_->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  label_->setWordWrap(false);
  label_->adjustSize();
  if (label_->width() > room) {
    label_->setWordWrap(true);
    label_->setFixedSize(room, label_->heightForWidth(room));
  }
  label_->move(shownPart.left() + (shownPart.width() - label_->width()) / 2,
               shownPart.bottom() + 1 - label_->height() - 48);
  label_->show();
  label_->raise();
  // Only the latest note's timer hides it, so a replaced note does not cut the new one short.
  const int shown = ++shown_;
  QTimer::singleShot(kShownMillis, this, [this, shown] {
    if (label_ && shown == shown_) label_->hide();
  });
}

}  // namespace quorvane::desktop
