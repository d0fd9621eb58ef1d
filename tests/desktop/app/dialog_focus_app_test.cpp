// The real window under an X server without a window manager (xvfb-run alone): once a dialog over it closes,
// the window that opened it has the keyboard again, so its shortcuts (Ctrl+Q) work without a click into it.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "desktop/app/quorvane_desktop_app.h"
#include "tests/support/main_loop.h"
#include "tests/support/running_desktop_app.h"

namespace quorvane::desktop {
namespace {

using quorvane::testing::runLoopUntil;

TEST(DesktopDialogFocusApp, AClosedDialogGivesTheKeyboardBackToTheWindowThatOpenedIt) {
  if (QGuiApplication::platformName() != QStringLiteral("xcb")) GTEST_SKIP() << "needs an X display";
  testing::RunningDesktopApp app;
  ASSERT_NO_FATAL_FAILURE(app.start({1200, 800}));
  app.view().activateWindow();
  ASSERT_TRUE(runLoopUntil([&] { return QApplication::activeWindow() == &app.view(); }));

  // A dialog over the window, and one opened from that dialog: each close hands the keyboard to its opener.
  QPointer<QDialog> dialog = new QDialog(&app.root());
  dialog->setWindowModality(Qt::WindowModal);
  new QPushButton(QStringLiteral("OK"), dialog);
  dialog->open();
  dialog->activateWindow();
  ASSERT_TRUE(runLoopUntil([&] { return QApplication::activeWindow() == dialog; }));
  QPointer<QDialog> inner = new QDialog(dialog);
  inner->setWindowModality(Qt::WindowModal);
  inner->open();
  inner->activateWindow();
  ASSERT_TRUE(runLoopUntil([&] { return QApplication::activeWindow() == inner; }));

  inner->reject();
  EXPECT_TRUE(runLoopUntil([&] { return QApplication::activeWindow() == dialog; }));
  dialog->reject();
  EXPECT_TRUE(runLoopUntil([&] { return QApplication::activeWindow() == &app.view(); }));
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  delete dialog;
}

}  // namespace
}  // namespace quorvane::desktop
