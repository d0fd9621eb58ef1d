// The real window under an X server without a window manager (xvfb-run alone): once a dialog over it closes,
// the window that opened it has the keyboard again, so its shortcuts (Ctrl+Q) work without a click into it.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWindow>

#include "desktop/app/quorvane_desktop_app.h"
#include "tests/support/main_loop.h"
#include "tests/support/running_desktop_app.h"

namespace quorvane::desktop {
namespace {

using quorvane::testing::runLoopUntil;

// Gives `window` the keyboard as a driver's click would. Without a window manager the X server refuses focus to
// a window not yet mapped, which a loaded machine maps late: the request is made again until it holds.
bool activated(QWidget& window) {
  return runLoopUntil([&] {
    if (QApplication::activeWindow() == &window) return true;
    if (window.windowHandle() != nullptr && window.windowHandle()->isExposed()) window.activateWindow();
    return false;
  });
}

TEST(DesktopDialogFocusApp, AClosedDialogGivesTheKeyboardBackToTheWindowThatOpenedIt) {
  if (QGuiApplication::platformName() != QStringLiteral("xcb")) GTEST_SKIP() << "needs an X display";
  testing::RunningDesktopApp app;
  ASSERT_NO_FATAL_FAILURE(app.start({1200, 800}));
  ASSERT_TRUE(activated(app.view()));

  // A dialog over the window, and one opened from that dialog: each close hands the keyboard to its opener.
  QPointer<QDialog> dialog = new QDialog(&app.root());
  dialog->setWindowModality(Qt::WindowModal);
  new QPushButton(QStringLiteral("OK"), dialog);
  dialog->open();
  ASSERT_TRUE(activated(*dialog));
  QPointer<QDialog> inner = new QDialog(dialog);
  inner->setWindowModality(Qt::WindowModal);
  inner->open();
  ASSERT_TRUE(activated(*inner));

  inner->reject();
  EXPECT_TRUE(runLoopUntil([&] { return QApplication::activeWindow() == dialog; }));
  dialog->reject();
  EXPECT_TRUE(runLoopUntil([&] { return QApplication::activeWindow() == &app.view(); }));
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  delete dialog;
}

}  // namespace
}  // namespace quorvane::desktop
