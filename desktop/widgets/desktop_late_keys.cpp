/*
 * Answers, from Qt's application-wide focus and modal state and from the modifiers passed in,
 * whether a late key handler should hold back; nothing is stored between calls.
 */
#include "desktop/widgets/desktop_late_keys.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWidget>

namespace quorvane::desktop {

namespace desktop_late_keys {

// The first matching type decides, so a read-only line edit answers false at once. Null matches no
// cast and gives false.
bool isEditableText(const QWidget* widget) {
  if (const auto* line = qobject_cast<const QLineEdit*>(widget)) return !line->isReadOnly();
  if (const auto* text = qobject_cast<const QTextEdit*>(widget)) return !text->isReadOnly();
  if (const auto* plain = qobject_cast<const QPlainTextEdit*>(widget)) return !plain->isReadOnly();
  if (const auto* spin = qobject_cast<const QAbstractSpinBox*>(widget)) return !spin->isReadOnly();
  if (const auto* combo = qobject_cast<const QComboBox*>(widget)) return combo->isEditable();
  return false;
}

}  // namespace desktop_late_keys

bool DesktopLateKeys::focusIsEditingText() {
  for (const QWidget* widget = QApplication::focusWidget(); widget != nullptr; widget = widget->parentWidget()) {
    if (desktop_late_keys::isEditableText(widget)) return true;
    // A dialog's parent can be another window; stopping here keeps the climb inside the focused
    // one.
    if (widget->isWindow()) break;
  }
  return false;
}

bool DesktopLateKeys::commandModifierHeld(Qt::KeyboardModifiers modifiers, bool shift) {
  if (modifiers & (Qt::MetaModifier | Qt::ControlModifier | Qt::AltModifier)) return true;
  return shift && (modifiers & Qt::ShiftModifier);
}

bool DesktopLateKeys::isOnScreen(const QWidget* widget) {
  if (widget == nullptr || !widget->isVisible()) return false;
  const QWidget* modal = QApplication::activeModalWidget();
  // With a dialog modal, a widget in that dialog passes and one in the main window does not.
  return modal == nullptr || modal == widget->window();
}

}  // namespace quorvane::desktop
