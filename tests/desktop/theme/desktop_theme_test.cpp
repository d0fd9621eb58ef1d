#include "desktop/theme/desktop_theme.h"

#include <gtest/gtest.h>

#include <QHBoxLayout>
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

}  // namespace
}  // namespace quorvane::desktop
