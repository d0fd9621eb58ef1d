/*
 * Turns presses and releases on a row into select, open and secondary actions. Mouse-like pointers
 * select on the press, others on the release. Either then arms a time window, and a primary press
 * inside it makes the next release open the row.
 */
#include "desktop/widgets/desktop_select_or_open.h"

#include <QInputDevice>
#include <QPointerEvent>

namespace quorvane::desktop {

DesktopPointerKind desktopPointerKindOf(const QPointerEvent& event) {
  const auto* device = event.device();
  // An event without a device counts as a mouse, as do device types not listed below.
  if (device == nullptr) return DesktopPointerKind::mouse;
  switch (device->type()) {
    case QInputDevice::DeviceType::TouchScreen:
      return DesktopPointerKind::touch;
    case QInputDevice::DeviceType::TouchPad:
      return DesktopPointerKind::trackpad;
    case QInputDevice::DeviceType::Stylus:
    case QInputDevice::DeviceType::Airbrush:
    case QInputDevice::DeviceType::Puck:
      return DesktopPointerKind::stylus;
    default:
      return DesktopPointerKind::mouse;
  }
}

DesktopSelectOrOpen::DesktopSelectOrOpen(std::function<std::int64_t()> nowMs) : nowMs_(std::move(nowMs)) {}

void DesktopSelectOrOpen::setEnabled(bool enabled) {
  enabled_ = enabled;
  if (!enabled_) cancel();
}

// The window runs out by the clock alone, with no timer; at exactly kArmedMs it is already over.
bool DesktopSelectOrOpen::isArmed() const { return armedAt_ && nowMs_() - *armedAt_ < kArmedMs; }

void DesktopSelectOrOpen::cancel() {
  disarm();
  openOnRelease_ = false;
}

void DesktopSelectOrOpen::press(bool primary, bool secondary, DesktopPointerKind kind) {
  if (!enabled_) return;
  if (!primary && !secondary) return;
  if (secondary && !primary) {
    // Selected first, so that the menu acts on the row it opened on; never half of a double click.
    if (actions_.select) actions_.select();
    cancel();
    if (actions_.secondaryPress) actions_.secondaryPress();
    return;
  }
  if (!isArmed()) {
    // Clears a pending open whose release never arrived, so this press cannot open the row.
    openOnRelease_ = false;
    if (isMouseLike(kind)) {
      if (actions_.select) actions_.select();
      arm();
    }
    return;
  }
  // Disarming here makes a third quick press start a new pair instead of opening again.
  disarm();
  openOnRelease_ = true;
  if (isMouseLike(kind) && actions_.select) actions_.select();
}

void DesktopSelectOrOpen::tapRelease(DesktopPointerKind kind) {
  if (!enabled_) return;
  if (openOnRelease_) {
    openOnRelease_ = false;
    if (actions_.open) actions_.open();
    return;
  }
  if (!isMouseLike(kind)) {
    if (actions_.select) actions_.select();
    arm();
  }
}

}  // namespace quorvane::desktop
