/*
 * Turns comma and period presses into calls of two callbacks and counts them per physical key
 * until its release. Events arrive through the widget's own key overrides or through the handler
 * it registers with the DesktopSpacePlayPause found for it; both routes end in handleKeyEvent,
 * whose result decides whether the event is used up. The registration is looked up again whenever
 * the widget is shown or reparented.
 */
#include "desktop/features/session_video/desktop_sync_nudge_keys.h"

#include <QKeyEvent>
#include <QVBoxLayout>

#include "core/platform/logging/app_log.h"
#include "desktop/features/session_video/session_video_alignment.h"
#include "desktop/features/video/desktop_space_play_pause.h"
#include "desktop/widgets/desktop_late_keys.h"

namespace quorvane::desktop {

DesktopSyncNudgeKeys::DesktopSyncNudgeKeys(QWidget* child, std::function<void()> onEarlier,
                                           std::function<void()> onLater, QWidget* parent)
    : QWidget(parent), child_(child), onEarlier_(std::move(onEarlier)), onLater_(std::move(onLater)) {
  setObjectName(QStringLiteral("desktop-sync-nudge-keys"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  if (child_) layout->addWidget(child_);
}

// The wrapper forgets a handler whose owner is gone; it may itself be half destroyed by now.
DesktopSyncNudgeKeys::~DesktopSyncNudgeKeys() = default;

bool DesktopSyncNudgeKeys::event(QEvent* event) {
  if (event->type() == QEvent::Show || event->type() == QEvent::ParentChange) joinWindowKeys();
  return QWidget::event(event);
}

void DesktopSyncNudgeKeys::joinWindowKeys() {
  auto* scope = DesktopSpacePlayPause::of(this);
  // Registering only on a change keeps one handler per scope, however often the widget is shown.
  if (scope == scope_) return;
  if (scope_) scope_->removeLateKeyHandler(this);
  scope_ = scope;
  if (scope_) scope_->addLateKeyHandler(this, [this](const QKeyEvent& e) { return handleKeyEvent(e); });
}

void DesktopSyncNudgeKeys::keyPressEvent(QKeyEvent* event) {
  if (handleKeyEvent(*event)) {
    event->accept();
  } else {
    QWidget::keyPressEvent(event);
  }
}

void DesktopSyncNudgeKeys::keyReleaseEvent(QKeyEvent* event) {
  if (handleKeyEvent(*event)) {
    event->accept();
  } else {
    QWidget::keyReleaseEvent(event);
  }
}

std::optional<bool> DesktopSyncNudgeKeys::directionOf(const QKeyEvent& event) {
  const QString text = event.text();
  // Text wins over the key code, so Shift+comma on a US keyboard, which carries "<", gives no
  // direction.
  if (!text.isEmpty()) {
    if (text == QStringLiteral(",")) return true;
    if (text == QStringLiteral(".")) return false;
    return std::nullopt;
  }
  if (DesktopLateKeys::commandModifierHeld(event.modifiers())) return std::nullopt;
  if (event.key() == Qt::Key_Comma) return true;
  if (event.key() == Qt::Key_Period) return false;
  return std::nullopt;
}

bool DesktopSyncNudgeKeys::handleKeyEvent(const QKeyEvent& event) {
  // Press and release are paired by scan code, since a release can carry other text once Shift is
  // let go.
  const quint32 key = event.nativeScanCode();
  if (event.type() == QEvent::KeyRelease) {
    // Repeats of a held key also come as releases; only the real key-up ends the nudges.
    if (event.isAutoRepeat()) return held_.contains(key);
    // Only keys whose press nudged are in the map. The enabled state is not asked here, so a
    // key-up after disabling still ends and logs its run.
    const auto found = held_.find(key);
    if (found == held_.end()) return false;
    const HeldNudge nudge = found->second;
    held_.erase(found);
    desktopVideoSyncLog().debug("Sync nudged from the keyboard.",
               {{"direction", nudge.earlier ? "earlier" : "later"}, {"frames", nudge.frames}});
    return true;
  }
  if (event.type() != QEvent::KeyPress) return false;
  if (!enabled_ || !DesktopLateKeys::isOnScreen(this)) return false;
  // Shift is not counted here because some layouts, such as French AZERTY, need it to type a
  // period.
  if (DesktopLateKeys::commandModifierHeld(event.modifiers(), false) || DesktopLateKeys::focusIsEditingText()) {
    return false;
  }
  const auto direction = directionOf(event);
  if (!direction) return false;
  if (*direction) {
    if (onEarlier_) onEarlier_();
  } else {
    if (onLater_) onLater_();
  }
  // A new entry starts at zero frames, so one press and three repeats log 4.
  auto& entry = held_[key];
  entry.earlier = *direction;
  entry.frames += 1;
  return true;
}

}  // namespace quorvane::desktop
