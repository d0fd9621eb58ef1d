#pragma once

// What late key handlers ask before they act on a key nothing focused wanted: whether the user is
// typing, whether a command modifier is held, and whether their view is where the user can see it.

#include <Qt>

class QWidget;

namespace quorvane::desktop {

class DesktopLateKeys {
 public:
  // True when the focused widget is an editable text field or lies inside one; false without focus.
  static bool focusIsEditingText();
  // Meta, Control or Alt; Shift too when `shift` is true.
  static bool commandModifierHeld(Qt::KeyboardModifiers modifiers, bool shift = true);
  // Shown (no hidden ancestor, so not on a hidden page of a stack), and not under a modal window
  // other than the one it lies in.
  static bool isOnScreen(const QWidget* widget);
};

}  // namespace quorvane::desktop
