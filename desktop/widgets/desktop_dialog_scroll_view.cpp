/*
 * Puts a given child into a padded body widget inside a frameless scroll area, all within the
 * constructor.
 */
#include "desktop/widgets/desktop_dialog_scroll_view.h"

#include <QVBoxLayout>

#include "desktop/theme/desktop_scroll_behavior.h"

namespace quorvane::desktop {

DesktopDialogScrollView::DesktopDialogScrollView(QWidget* child, int horizontalPadding, QWidget* parent)
    : QScrollArea(parent) {
  setFrameShape(QFrame::NoFrame);
  setWidgetResizable(true);
  DesktopScrollBehavior::applyVertical(this);
  auto* body = new QWidget(this);
  auto* layout = new QVBoxLayout(body);
  layout->setContentsMargins(horizontalPadding, 0, horizontalPadding, 0);
  // The layout reparents the child to the body, which the scroll area then owns.
  layout->addWidget(child);
  setWidget(body);
}

}  // namespace quorvane::desktop
