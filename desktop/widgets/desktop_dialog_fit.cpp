#include "desktop/widgets/desktop_dialog_fit.h"

#include <QDialog>
#include <QEvent>
#include <QGuiApplication>
#include <QLayout>
#include <QScreen>
#include <QPointer>
#include <QScrollBar>
#include <QTimer>
#include <QWindow>

#include <algorithm>

namespace quorvane::desktop {

namespace {

// The widget's preferred height at `width`: its height for that width when it has one, else its hint's.
int preferredHeight(const QWidget& widget, int width) {
  if (const auto* layout = widget.layout(); layout && layout->hasHeightForWidth()) {
    return layout->totalHeightForWidth(width);
  }
  if (widget.hasHeightForWidth()) return widget.heightForWidth(width);
  return widget.sizeHint().height();
}

}  // namespace

QRect desktopDialogScreenArea(const QWidget& widget) {
  QScreen* screen = widget.screen();
  if (widget.parentWidget() && widget.parentWidget()->screen()) screen = widget.parentWidget()->screen();
  if (screen == nullptr) screen = QGuiApplication::primaryScreen();
  return screen ? screen->availableGeometry() : QRect(0, 0, 1280, 800);
}

QRect desktopDialogPlacement(QSize size, const QRect& over, const QRect& area) {
  QRect frame(QPoint(0, 0), size);
  frame.moveCenter(over.isValid() ? over.center() : area.center());
  // Right and bottom first, so that a frame larger than the area keeps its top-left corner on it.
  if (frame.right() > area.right()) frame.moveRight(area.right());
  if (frame.bottom() > area.bottom()) frame.moveBottom(area.bottom());
  if (frame.left() < area.left()) frame.moveLeft(area.left());
  if (frame.top() < area.top()) frame.moveTop(area.top());
  return frame;
}

namespace {

constexpr const char* kKeepsHeight = "desktopDialogKeepsHeight";

// The window frame's share of the dialog's outer size; none before the window system has framed it.
QMargins frameMarginsOf(const QDialog& dialog) {
  if (const QWindow* window = dialog.windowHandle(); window && dialog.isVisible()) return window->frameMargins();
  return {};
}

// Moves the dialog's frame wholly onto its screen's free area; `over` centres one that is not shown yet.
void place(QDialog& dialog, const QRect& over) {
  const QMargins frame = frameMarginsOf(dialog);
  const QSize outer = dialog.size().grownBy(frame);
  dialog.move(desktopDialogPlacement(outer, over, desktopDialogScreenArea(dialog)).topLeft());
}

void fitNow(QDialog& dialog, bool keepPlace);

// Once shown (and framed), a dialog is fitted and centred over its parent's window the first time, as its
// content and fonts stand then (what it measured before it was shown may be another height), and moved again
// whenever its frame reaches off the screen.
class DialogKeeper final : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show) {
      QPointer<QDialog> dialog(qobject_cast<QDialog*>(watched));
      const bool first = !shown_;
      shown_ = true;
      QTimer::singleShot(0, this, [dialog, first] {
        if (!dialog || !dialog->isVisible()) return;
        if (first) {
          fitNow(*dialog, false);
        } else if (!desktopDialogScreenArea(*dialog).contains(dialog->frameGeometry())) {
          place(*dialog, dialog->frameGeometry());
        }
      });
    }
    return false;
  }

 private:
  bool shown_ = false;
};

}  // namespace

namespace {

void fitNow(QDialog& dialog, bool keepPlace) {
  const QRect area = desktopDialogScreenArea(dialog);
  const QMargins frame = frameMarginsOf(dialog);
  const bool fixedWidth = dialog.minimumWidth() == dialog.maximumWidth();
  int width = fixedWidth ? dialog.minimumWidth() : std::max(dialog.width(), dialog.sizeHint().width());
  width = std::min(width, area.width() - frame.left() - frame.right());
  // The children learn their width first: wrapped texts and fitting scroll views ask for their height at it.
  dialog.resize(width, dialog.height());
  // Texts and rows changed deep inside, which the layouts above them hear of only on a later turn of the event
  // loop: every view's cached size is dropped now. Fitting scroll views learn so of their content too.
  for (auto* child : dialog.findChildren<QWidget*>()) {
    if (!child->isWindow()) child->updateGeometry();
  }
  for (auto* scroll : dialog.findChildren<DesktopFittingScrollArea*>()) scroll->updateGeometry();
  if (auto* layout = dialog.layout()) {
    layout->invalidate();
    layout->activate();
  }
  int wanted = preferredHeight(dialog, width);
  if (dialog.isVisible() && dialog.property(kKeepsHeight).toBool()) wanted = std::max(wanted, dialog.height());
  const int height = std::clamp(wanted, dialog.minimumHeight(), area.height() - frame.top() - frame.bottom());
  dialog.resize(width, height);
  QRect over;
  if (keepPlace && dialog.isVisible()) {
    over = dialog.frameGeometry();
  } else if (const QWidget* parent = dialog.parentWidget()) {
    over = parent->window()->frameGeometry();
  }
  place(dialog, over);
}

}  // namespace

void keepDesktopDialogHeight(QDialog& dialog) { dialog.setProperty(kKeepsHeight, true); }

void fitDesktopDialog(QDialog& dialog) {
  fitNow(dialog, true);
  // Views added to a dialog on screen show only on the next turn of the event loop (until then they take no
  // room), and the layouts under them settle then: the dialog is fitted once more after that.
  static constexpr const char* kRefit = "desktopDialogRefitPending";
  if (dialog.isVisible() && !dialog.property(kRefit).toBool()) {
    dialog.setProperty(kRefit, true);
    QTimer::singleShot(0, &dialog, [target = QPointer<QDialog>(&dialog)] {
      if (!target) return;
      target->setProperty(kRefit, false);
      if (target->isVisible()) fitNow(*target, true);
    });
  }
  static constexpr const char* kKept = "desktopDialogKeptOnScreen";
  if (!dialog.property(kKept).toBool()) {
    dialog.setProperty(kKept, true);
    dialog.installEventFilter(new DialogKeeper(&dialog));
  }
}

DesktopFittingScrollArea::DesktopFittingScrollArea(QWidget* parent) : QScrollArea(parent) {
  setFrameShape(QFrame::NoFrame);
  setWidgetResizable(true);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

int DesktopFittingScrollArea::contentHeightAtFullWidth() const {
  const QWidget* content = widget();
  if (!content) return 0;
  int width = this->width() - 2 * frameWidth();
  if (width <= 0) width = content->sizeHint().width();
  return preferredHeight(*content, width);
}

QSize DesktopFittingScrollArea::sizeHint() const {
  const QSize base = QScrollArea::sizeHint();
  if (!widget()) return base;
  return {base.width(), contentHeightAtFullWidth() + 2 * frameWidth()};
}

void DesktopFittingScrollArea::showBarOnlyWhenItScrolls() {
  // Qt's own "as needed" measures the content at the width of its size hint, which is narrower than the view
  // and so taller: the bar would show with nothing to scroll. The content is measured at the view's width here.
  const bool scrolls = widget() && contentHeightAtFullWidth() > height() - 2 * frameWidth();
  const auto policy = scrolls ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff;
  if (verticalScrollBarPolicy() != policy) setVerticalScrollBarPolicy(policy);
}

void DesktopFittingScrollArea::resizeEvent(QResizeEvent* event) {
  QScrollArea::resizeEvent(event);
  showBarOnlyWhenItScrolls();
}

bool DesktopFittingScrollArea::event(QEvent* event) {
  const bool handled = QScrollArea::event(event);
  if (event->type() == QEvent::LayoutRequest) showBarOnlyWhenItScrolls();
  return handled;
}

bool DesktopFittingScrollArea::eventFilter(QObject* watched, QEvent* event) {
  const bool handled = QScrollArea::eventFilter(watched, event);
  if (watched == widget() && event->type() == QEvent::LayoutRequest) showBarOnlyWhenItScrolls();
  return handled;
}

QSize DesktopFittingScrollArea::minimumSizeHint() const { return {QScrollArea::minimumSizeHint().width(), 0}; }

}  // namespace quorvane::desktop
