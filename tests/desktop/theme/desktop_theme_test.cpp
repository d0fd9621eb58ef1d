#include "desktop/theme/desktop_theme.h"
#include "desktop/theme/desktop_dialog_frame.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <QImage>
#include <QToolButton>
#include <QWidget>

#include "tests/support/main_loop.h"

namespace quorvane::desktop {
namespace {

// The colour at the middle of a button's left edge, clear of its icon and text.
QColor edgeColourOf(QToolButton* button) {
  const QImage image = button->grab().toImage();
  return image.pixelColor(2, image.height() / 2);
}

TEST(DesktopThemeStyleSheet, ACheckedToolButtonLooksDifferentFromAnUncheckedOne) {
  QWidget window;
  window.setStyleSheet(desktopTheme().styleSheet());
  auto* row = new QHBoxLayout(&window);
  auto* on = new QToolButton(&window);
  auto* off = new QToolButton(&window);
  for (auto* button : {on, off}) {
    button->setText(QStringLiteral("Track days"));
    button->setCheckable(true);
    button->setAutoRaise(true);
    button->setMinimumSize(120, 30);
    row->addWidget(button);
  }
  on->setChecked(true);
  window.show();
  testing::drainEvents();
  EXPECT_NE(edgeColourOf(on), edgeColourOf(off)) << "the selected segment of a view selector must show";
  on->setChecked(false);
  testing::drainEvents();
  EXPECT_EQ(edgeColourOf(on), edgeColourOf(off));
}

// A dialog shown as a window carries a line in the outline colour along its whole edge, above its background;
// a dialog placed inside another widget is no window and keeps its look.
TEST(DesktopDialogFrame, ADialogWindowIsOutlinedAlongItsEdge) {
  desktopTheme().applyTo(*qApp);
  desktopTheme().applyTo(*qApp);  // a second install frames nothing twice
  const QColor outline = desktopTheme().colors().outline;
  QDialog dialog;
  auto* column = new QVBoxLayout(&dialog);
  column->setContentsMargins(0, 0, 0, 0);
  // A child that reaches the dialog's edge, painting its own background there.
  auto* body = new QLabel(QStringLiteral("Export the day's data"));
  body->setAutoFillBackground(true);
  column->addWidget(body);
  dialog.resize(320, 180);
  dialog.show();
  ASSERT_TRUE(testing::runLoopUntil([&] { return hasDesktopDialogFrame(dialog); }));
  const QImage image = dialog.grab().toImage();
  ASSERT_EQ(image.size(), QSize(320, 180) * image.devicePixelRatio());
  const int w = image.width(), h = image.height();
  for (const QPoint at : {QPoint(0, h / 2), QPoint(w - 1, h / 2), QPoint(w / 2, 0), QPoint(w / 2, h - 1), QPoint(0, 0),
                          QPoint(w - 1, h - 1)}) {
    EXPECT_EQ(image.pixelColor(at).rgb(), outline.rgb()) << at.x() << "," << at.y();
  }
  EXPECT_NE(image.pixelColor(w / 2, h - 4).rgb(), outline.rgb()) << "only the edge";
  // A child added to the shown dialog stays beneath the edge too.
  auto* later = new QLabel(QStringLiteral("Later"), &dialog);
  later->setAutoFillBackground(true);
  later->setGeometry(0, 0, 100, 40);
  later->show();
  const QImage again = dialog.grab().toImage();
  EXPECT_EQ(again.pixelColor(0, 20).rgb(), outline.rgb());
  EXPECT_EQ(again.pixelColor(50, 0).rgb(), outline.rgb());

  QWidget host;
  auto* inner = new QDialog(&host);
  inner->setWindowFlags(Qt::Widget);  // a dialog is a window unless told otherwise
  host.resize(200, 100);
  inner->setGeometry(0, 0, 200, 100);
  host.show();
  inner->show();
  testing::drainEvents();
  EXPECT_FALSE(hasDesktopDialogFrame(*inner));
  EXPECT_NE(inner->grab().toImage().pixelColor(0, 50).rgb(), outline.rgb());
}

}  // namespace
}  // namespace quorvane::desktop
