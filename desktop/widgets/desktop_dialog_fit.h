#pragma once

// Dialogs sized to what they show and kept on their screen. A dialog whose content changes after it opened
// (a plan that arrives, a list that unfolds) calls fitDesktopDialog after each change: it takes the height its
// layout asks for at its width, never more than the free area of its screen, and stays where all of it can be
// seen (centred over its parent's window when it opens). A body that scrolls asks, through
// DesktopFittingScrollArea, for the height of what it holds, so the dialog grows to it before it scrolls.

#include <QRect>
#include <QScrollArea>

class QDialog;
class QWidget;

namespace quorvane::desktop {

// The free area of the screen the widget (or its parent) is on; 1280×800 at the origin when there is none.
QRect desktopDialogScreenArea(const QWidget& widget);

// Where a frame of `size` goes: centred on `over` (when valid) else on the area, then moved so that all of it
// lies in the area (its top-left corner first when it is larger).
QRect desktopDialogPlacement(QSize size, const QRect& over, const QRect& area);

// Resizes the dialog to its content at its current (or fixed) width, within its screen's free area, and
// places it there: a shown dialog keeps its place as far as the screen allows, one not shown yet opens
// centred over its parent's window.
void fitDesktopDialog(QDialog& dialog);
// From now on a fit of the shown dialog grows it to its content but does not shrink it: a shorter content
// then repaints inside the same frame, where a smaller frame would leave for a moment what stood under the
// old one on the screen (the old content's lower part) until the window beneath repaints.
void keepDesktopDialogHeight(QDialog& dialog);

// A vertical scroll view whose preferred height is that of its content at its width, so that the dialog
// around it grows to show all of it and scrolls only what does not fit on the screen. Its bar shows only
// while there is something to scroll.
class DesktopFittingScrollArea : public QScrollArea {
  Q_OBJECT

 public:
  explicit DesktopFittingScrollArea(QWidget* parent = nullptr);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  int contentHeightAtFullWidth() const;
  void showBarOnlyWhenItScrolls();
};

}  // namespace quorvane::desktop
