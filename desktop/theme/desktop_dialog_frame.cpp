/*
 * Watches the events of the whole application and lays a child widget over a window-level dialog
 * when it is shown. The same filter keeps that widget fitted and on top as the dialog resizes or
 * gains children. It is found again by its object name, so no list of framed dialogs is kept.
 */
#include "desktop/theme/desktop_dialog_frame.h"

#include <QApplication>
#include <QChildEvent>
#include <QDialog>
#include <QEvent>
#include <QPainter>
#include <QPen>
#include <QPointer>

#include "desktop/theme/desktop_theme.h"

namespace quorvane::desktop {
namespace {

constexpr const char* kEdgeName = "desktop-dialog-frame";

// The line along the dialog's edge; it lies above the dialog's children (which may reach the edge) and lets
// every pointer event through.
class DialogEdge : public QWidget {
 public:
  explicit DialogEdge(QWidget* dialog) : QWidget(dialog) {
    setObjectName(QString::fromLatin1(kEdgeName));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    follow();
  }

  void follow() {
    setGeometry(parentWidget()->rect());
    raise();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setPen(QPen(desktopTheme().colors().outline, 1));
    painter.setBrush(Qt::NoBrush);
    // A 1-pixel pen is centred on its path, so the half-pixel inset puts the line fully inside:
    // for a width of 200 it runs from 0.5 to 199.5.
    painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
  }
};

DialogEdge* edgeOf(const QWidget& dialog) {
  // DialogEdge declares no Q_OBJECT, so the name is what singles it out. Only direct children
  // count, so a nested dialog's edge is not taken for this one's.
  return dialog.findChild<DialogEdge*>(QString::fromLatin1(kEdgeName), Qt::FindDirectChildrenOnly);
}

class DialogFrame : public QObject {
 public:
  bool eventFilter(QObject* watched, QEvent* event) override {
    const auto type = event->type();
    if (type != QEvent::Show && type != QEvent::Resize && type != QEvent::ChildAdded) return false;
    auto* dialog = qobject_cast<QDialog*>(watched);
    if (dialog == nullptr || !dialog->isWindow()) return false;
    DialogEdge* edge = edgeOf(*dialog);
    if (type == QEvent::Show && edge == nullptr) {
      edge = new DialogEdge(dialog);
      // A child created under an already visible parent stays hidden until shown.
      edge->show();
      return false;
    }
    if (edge == nullptr) return false;
    // A child added later would lie above the edge.
    if (type == QEvent::ChildAdded && static_cast<QChildEvent*>(event)->child() == edge) return false;
    edge->follow();
    return false;
  }
};

}  // namespace

void installDesktopDialogFrame(QApplication& app) {
  static DialogFrame* frame = nullptr;
  if (frame == nullptr) frame = new DialogFrame;
  // Installing the same filter object again does not make it run twice.
  app.installEventFilter(frame);
}

bool hasDesktopDialogFrame(const QWidget& dialog) { return edgeOf(dialog) != nullptr; }

}  // namespace quorvane::desktop
