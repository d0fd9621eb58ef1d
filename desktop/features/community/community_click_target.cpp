/*
 * Wraps one widget in a layout without margins and sets the cursor and label behaviour of the
 * whole subtree. The constructor, a change of the enabled state and a newly polished child all
 * lead to applyTo(), which reads the current state.
 */
#include "desktop/features/community/community_click_target.h"

#include <QChildEvent>
#include <QLabel>
#include <QVBoxLayout>

namespace quorvane::desktop {

CommunityClickTarget::CommunityClickTarget(QWidget* child, bool enabled, QWidget* parent)
    : QWidget(parent), child_(child), enabled_(enabled) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(child);
  setSizePolicy(child->sizePolicy());
  applyTo(child);
}

void CommunityClickTarget::setTargetEnabled(bool enabled) {
  if (enabled == enabled_) return;
  enabled_ = enabled;
  applyTo(child_);
}

// The child and every widget under it take the pointer (their own cursors would win over the wrapper's), and
// labels lose mouse selection.
void CommunityClickTarget::applyTo(QWidget* widget) {
  const Qt::CursorShape shape = enabled_ ? Qt::PointingHandCursor : Qt::ArrowCursor;
  setCursor(shape);
  widget->setCursor(shape);
  for (auto* w : widget->findChildren<QWidget*>()) w->setCursor(shape);
  if (auto* label = qobject_cast<QLabel*>(widget)) label->setTextInteractionFlags(Qt::NoTextInteraction);
  for (auto* label : widget->findChildren<QLabel*>()) label->setTextInteractionFlags(Qt::NoTextInteraction);
}

void CommunityClickTarget::childEvent(QChildEvent* event) {
  QWidget::childEvent(event);
  // ChildPolished is used because the child is fully constructed by then; at ChildAdded the casts
  // to QWidget and QLabel could still fail. The event covers direct children, and applyTo()
  // reaches those below them.
  if (event->type() == QEvent::ChildPolished && child_ != nullptr) {
    if (auto* w = qobject_cast<QWidget*>(event->child())) applyTo(w);
  }
}

}  // namespace quorvane::desktop
