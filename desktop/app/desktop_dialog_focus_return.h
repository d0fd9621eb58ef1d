#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

namespace quorvane::desktop {

// Gives the keyboard back to the window that opened a dialog once the dialog closes. Without a window manager
// (or with one that does not do it) nothing is active after the dialog is gone, and the main window's
// shortcuts (Ctrl+Q) would wait for a click into it.
class DesktopDialogFocusReturn : public QObject {
  Q_OBJECT

 public:
  // Watches the windows whose parent chain reaches `mainWindow`; lives as its child.
  explicit DesktopDialogFocusReturn(QWidget& mainWindow);
  ~DesktopDialogFocusReturn() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool opensOverMainWindow(const QWidget& widget) const;
  void giveBack(QPointer<QWidget> opener, const QWidget* closed);

  QPointer<QWidget> mainWindow_;
};

}  // namespace quorvane::desktop
