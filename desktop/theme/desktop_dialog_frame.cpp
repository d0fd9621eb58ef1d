#include "desktop/theme/desktop_dialog_frame.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QPainter>
#include <QPalette>
#include <QPen>

#include "desktop/theme/desktop_theme.h"

namespace quorvane::desktop {
namespace {

constexpr const char* kFramedProperty = "quorvaneDialogFrame";

class DialogFrame : public QObject {
 public:
  bool eventFilter(QObject* watched, QEvent* event) override {
    const auto type = event->type();
    if (type != QEvent::Show && type != QEvent::Paint) return false;
    auto* dialog = qobject_cast<QDialog*>(watched);
    if (dialog == nullptr || !dialog->isWindow()) return false;
    if (type == QEvent::Show) {
      if (!dialog->property(kFramedProperty).toBool()) {
        dialog->setProperty(kFramedProperty, true);
        // The dialog's surface, unless the dialog chose a background of its own.
        const auto& colors = desktopTheme().colors();
        QPalette palette = dialog->palette();
        if (palette.color(QPalette::Window) == colors.surface) {
          palette.setColor(QPalette::Window, colors.containerSurface);
          dialog->setPalette(palette);
        }
        dialog->update();
      }
      return false;
    }
    // Drawn before the dialog's own painting: its background is filled already, and its children keep clear of
    // the edge by their layout's margins.
    if (dialog->property(kFramedProperty).toBool()) {
      QPainter painter(dialog);
      painter.setPen(QPen(desktopTheme().colors().outline, 1));
      painter.setBrush(Qt::NoBrush);
      painter.drawRect(QRectF(dialog->rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    }
    return false;
  }
};

}  // namespace

void installDesktopDialogFrame(QApplication& app) {
  static DialogFrame* frame = nullptr;
  if (frame == nullptr) frame = new DialogFrame;
  app.installEventFilter(frame);
}

bool hasDesktopDialogFrame(const QWidget& dialog) { return dialog.property(kFramedProperty).toBool(); }

}  // namespace quorvane::desktop
