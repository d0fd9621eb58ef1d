/*
 * Lets the space bar pause or start the playable views on screen, and offers other keys to
 * registered handlers. Keys reach handleKey() in two ways: as events passed up from the focused
 * widget, or through an event filter on the window when nothing has focus. Targets find their
 * wrapper by walking up the parents, join it, and change over when their view is moved. Wrapper
 * and targets refer to each other through QPointer, so either may go first.
 */
#include "desktop/features/video/desktop_space_play_pause.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QVBoxLayout>
#include <algorithm>

#include "core/platform/logging/app_log.h"
#include "desktop/widgets/desktop_late_keys.h"

namespace quorvane::desktop {

DesktopSpacePlayPause::DesktopSpacePlayPause(QWidget* content, QWidget* parent) : QWidget(parent), content_(content) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  if (content_ != nullptr) layout->addWidget(content_);
}

DesktopSpacePlayPause::~DesktopSpacePlayPause() {
  if (watchedWindow_) watchedWindow_->removeEventFilter(this);
  // The views under the wrapper go after this body has run; their targets must not reach back.
  for (const auto& target : targets_) {
    if (target) target->scope_ = nullptr;
  }
  targets_.clear();
}

std::vector<DesktopSpacePlayPauseTarget*> DesktopSpacePlayPause::targets() const {
  std::vector<DesktopSpacePlayPauseTarget*> live;
  for (const auto& target : targets_) {
    if (target) live.push_back(target.data());
  }
  return live;
}

DesktopSpacePlayPause* DesktopSpacePlayPause::of(const QWidget* widget) {
  // Starts at the parent, so a wrapper passed in finds the one around it, not itself.
  for (QWidget* at = widget != nullptr ? widget->parentWidget() : nullptr; at != nullptr; at = at->parentWidget()) {
    if (auto* scope = qobject_cast<DesktopSpacePlayPause*>(at)) return scope;
  }
  return nullptr;
}

void DesktopSpacePlayPause::join(DesktopSpacePlayPauseTarget* target) {
  // Leaving first keeps a target from being listed twice; one that joins again goes to the end of
  // the order.
  leave(target);
  targets_.emplace_back(target);
}

void DesktopSpacePlayPause::leave(DesktopSpacePlayPauseTarget* target) {
  // Sweeps out entries of destroyed targets as well. A target leaving from its own destructor
  // still compares equal, because QPointer is cleared only later, in the QObject destructor.
  std::erase_if(targets_, [target](const QPointer<DesktopSpacePlayPauseTarget>& t) { return !t || t == target; });
}

bool DesktopSpacePlayPause::event(QEvent* event) {
  // When an ancestor moves to another window, this widget gets no ParentChange of its own; the
  // Show that follows covers that case.
  if (event->type() == QEvent::Show || event->type() == QEvent::ParentChange) watchWindow();
  return QWidget::event(event);
}

// With no focused widget the window itself receives the keys; they never pass through the wrapper.
void DesktopSpacePlayPause::watchWindow() {
  QWidget* top = window();
  if (top == watchedWindow_) return;
  if (watchedWindow_) watchedWindow_->removeEventFilter(this);
  // A wrapper that is itself the window gets these keys in its own key handlers; a filter on
  // itself would offer each unused key twice.
  watchedWindow_ = top == this ? nullptr : top;
  if (watchedWindow_) watchedWindow_->installEventFilter(this);
}

bool DesktopSpacePlayPause::eventFilter(QObject* watched, QEvent* event) {
  const bool key = event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease;
  // With a focused widget, a key the wrapper ignored climbs on to the window, and without the
  // focus test it would be handled a second time here.
  if (key && watched == watchedWindow_ && QApplication::focusWidget() == nullptr) {
    if (handleKey(static_cast<const QKeyEvent&>(*event))) {
      event->accept();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void DesktopSpacePlayPause::keyPressEvent(QKeyEvent* event) {
  if (handleKey(*event)) {
    event->accept();
  } else {
    QWidget::keyPressEvent(event);
  }
}

void DesktopSpacePlayPause::keyReleaseEvent(QKeyEvent* event) {
  if (handleKey(*event)) {
    event->accept();
  } else {
    QWidget::keyReleaseEvent(event);
  }
}

void DesktopSpacePlayPause::addLateKeyHandler(QObject* owner, std::function<bool(const QKeyEvent&)> handler) {
  // Each owner has one handler: registering again replaces the earlier one and moves it to the
  // end.
  removeLateKeyHandler(owner);
  lateKeyHandlers_.push_back({owner, std::move(handler)});
}

void DesktopSpacePlayPause::removeLateKeyHandler(const QObject* owner) {
  std::erase_if(lateKeyHandlers_, [owner](const LateKeyHandler& h) { return !h.owner || h.owner == owner; });
}

bool DesktopSpacePlayPause::handleKey(const QKeyEvent& event) {
  if (event.key() != Qt::Key_Space) {
    // A copy: a handler may make others join or leave.
    const auto handlers = lateKeyHandlers_;
    for (const auto& handler : handlers) {
      // The owner is checked at each turn, since an earlier handler may have destroyed it; the
      // copied QPointer is cleared too.
      if (handler.owner && handler.handle(event)) return true;
    }
    return false;
  }
  // Repeats of a held key come as presses and releases marked auto-repeat: they, and the final
  // release, belong to the press that started them.
  if (event.type() != QEvent::KeyPress || event.isAutoRepeat()) {
    const bool handled = spaceDownHandled_;
    if (event.type() == QEvent::KeyRelease && !event.isAutoRepeat()) spaceDownHandled_ = false;
    return handled;
  }
  // Cleared before the early returns, so a refused press can't inherit the answer of an earlier
  // one whose release never came here.
  spaceDownHandled_ = false;
  if (DesktopLateKeys::commandModifierHeld(event.modifiers()) || DesktopLateKeys::focusIsEditingText()) return false;

  std::vector<QPointer<DesktopSpacePlayPauseTarget>> collected;
  for (const auto& target : targets_) {
    if (target && target->enabled() && target->isOnScreen()) collected.push_back(target);
  }
  if (collected.empty()) return false;
  // One decision for the whole group: with one view playing and one paused, both get pause(), so a
  // mixed group never swaps states.
  const bool anyPlaying =
      std::any_of(collected.begin(), collected.end(), [](const auto& target) { return target->isPlaying(); });
  // The walk is over the list collected above: targets that join or leave meanwhile do not disturb it.
  for (const auto& target : collected) {
    // A callback run earlier in this walk may have destroyed this target.
    if (!target) continue;
    if (anyPlaying) {
      target->pause();
    } else {
      target->play();
    }
  }
  spaceDownHandled_ = true;
  AppLog::of("desktop.video.space_play_pause")
      .info("Space toggled playback", LogFields{{"action", anyPlaying ? "pause" : "play"},
                                                {"targets", static_cast<std::int64_t>(collected.size())}});
  return true;
}

// Being the view's child, the target is deleted with it. The filter must be on the view itself to
// see it shown or reparented.
DesktopSpacePlayPauseTarget::DesktopSpacePlayPauseTarget(QWidget& view, Callbacks callbacks, bool enabled)
    : QObject(&view), view_(&view), callbacks_(std::move(callbacks)), enabled_(enabled) {
  view.installEventFilter(this);
  attach();
}

DesktopSpacePlayPauseTarget::~DesktopSpacePlayPauseTarget() {
  if (scope_) scope_->leave(this);
}

bool DesktopSpacePlayPauseTarget::isOnScreen() const { return DesktopLateKeys::isOnScreen(view_); }

void DesktopSpacePlayPauseTarget::play() const {
  if (callbacks_.onPlay) callbacks_.onPlay();
}

void DesktopSpacePlayPauseTarget::pause() const {
  if (callbacks_.onPause) callbacks_.onPause();
}

bool DesktopSpacePlayPauseTarget::eventFilter(QObject* watched, QEvent* event) {
  // A view placed under another wrapper is shown there again: either way it finds its wrapper anew.
  if (watched == view_ && (event->type() == QEvent::ParentChange || event->type() == QEvent::Show)) attach();
  return QObject::eventFilter(watched, event);
}

void DesktopSpacePlayPauseTarget::attach() {
  DesktopSpacePlayPause* scope = DesktopSpacePlayPause::of(view_);
  // Show can come repeatedly under the same wrapper; returning here keeps the target's place in
  // the order, which a new join would move to the end.
  if (scope == scope_) return;
  if (scope_) scope_->leave(this);
  scope_ = scope;
  if (scope_) scope_->join(this);
}

}  // namespace quorvane::desktop
