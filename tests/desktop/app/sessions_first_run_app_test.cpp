// The real application on an empty data folder: the sessions library's first screen, its labelled commands
// and the message that tells a new driver how to bring sessions in, in English and Arabic. With
// QUORVANE_SCREENSHOT_DIR set (under Xvfb, QT_QPA_PLATFORM=xcb) it also saves pictures of the page:
//   xvfb-run -a -s "-screen 0 1600x1000x24" env QT_QPA_PLATFORM=xcb QUORVANE_SCREENSHOT_DIR=/tmp/shots \
//     build/bin/desktop_tests --gtest_filter='SessionsFirstRunApp*'

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

#include "desktop/app/quorvane_desktop_app.h"
#include "desktop/features/session_library/sessions_page.h"
#include "desktop/shell/desktop_shell.h"
#include "tests/support/main_loop.h"
#include "tests/support/running_desktop_app.h"

namespace quorvane::desktop {
namespace {

using quorvane::testing::runLoopUntil;

// Every shown command of the library is as wide as its label, icon and padding ask, and lies inside
// the page; the empty library's message wraps into lines no wider than itself, inside the page.
void expectTheFirstScreenFits(QWidget& window, const std::string& where) {
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  quorvane::testing::drainEvents();
  auto* page = window.findChild<SessionsPage*>();
  ASSERT_NE(page, nullptr) << where;
  const QRect pageBox(page->mapTo(&window, QPoint(0, 0)), page->size());
  int shown = 0;
  for (const char* key : {"sessions-import", "sessions-export"}) {
    for (auto* command : page->findChildren<QPushButton*>(QString::fromLatin1(key))) {
      if (!command->isVisible()) continue;
      ++shown;
      // A narrow bar shows the commands as icons that tell their label in a tooltip.
      const int needed = command->fontMetrics().horizontalAdvance(command->text()) + command->iconSize().width();
      EXPECT_GE(command->width(), command->sizeHint().width()) << where << " " << key;
      EXPECT_GT(command->width(), needed) << where << " " << key;
      EXPECT_TRUE(pageBox.contains(QRect(command->mapTo(&window, QPoint(0, 0)), command->size())))
          << where << " " << key;
    }
  }
  EXPECT_EQ(shown, 2) << where;
  auto* message = page->findChild<QLabel*>(QStringLiteral("sessions-message"));
  ASSERT_NE(message, nullptr) << where;
  ASSERT_TRUE(message->isVisible()) << where;
  const QRect messageBox(message->mapTo(&window, QPoint(0, 0)), message->size());
  EXPECT_TRUE(pageBox.contains(messageBox)) << where;
  const QRect lines = message->fontMetrics().boundingRect(QRect(0, 0, message->width(), 100000),
                                                         Qt::AlignHCenter | Qt::TextWordWrap, message->text());
  EXPECT_LE(lines.width(), message->width()) << where;
  EXPECT_LE(lines.height(), message->height()) << where;
}

TEST(SessionsFirstRunApp, TheEmptyLibraryFitsItsPageInEnglishAndArabic) {
  quorvane::testing::RunningDesktopApp app;
  ASSERT_NO_FATAL_FAILURE(app.start(QSize(1440, 900)));
  QWidget& window = app.view();
  auto* message = window.findChild<QLabel*>(QStringLiteral("sessions-message"));
  ASSERT_NE(message, nullptr);
  ASSERT_TRUE(runLoopUntil([&] { return message->isVisible() && !message->text().isEmpty(); }));

  const QString folder = qEnvironmentVariable("QUORVANE_SCREENSHOT_DIR");
  if (!folder.isEmpty()) QDir().mkpath(folder);
  const auto shoot = [&](const QString& name) {
    if (folder.isEmpty()) return;
    runLoopUntil([] { return false; }, std::chrono::milliseconds(500));
    QPixmap shot = window.screen()->grabWindow(window.winId());
    if (shot.isNull()) shot = window.grab();
    ASSERT_TRUE(shot.save(folder + QStringLiteral("/%1.png").arg(name)));
  };

  ASSERT_NO_FATAL_FAILURE(expectTheFirstScreenFits(window, "1440 wide"));
  shoot(QStringLiteral("sessions_first_run_en"));
  // Narrower windows choose other arrangements of the bar; each still fits.
  for (const int width : {1300, 1180, 1000}) {
    window.resize(width, 900);
    ASSERT_TRUE(runLoopUntil([&] { return window.width() == width; }));
    ASSERT_NO_FATAL_FAILURE(expectTheFirstScreenFits(window, std::to_string(width) + " wide"));
  }
  window.resize(1440, 900);
  ASSERT_TRUE(runLoopUntil([&] { return window.width() == 1440; }));

  quorvane::testing::await(app.root().setLanguagePreference(settings::AppLanguagePreference::arabic));
  ASSERT_TRUE(runLoopUntil([&] {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    auto* shown = window.findChild<QLabel*>(QStringLiteral("sessions-message"));
    return shown != nullptr && shown->isVisible() && shown->isRightToLeft();
  }));
  ASSERT_NO_FATAL_FAILURE(expectTheFirstScreenFits(window, "Arabic"));
  shoot(QStringLiteral("sessions_first_run_ar"));
}

}  // namespace
}  // namespace quorvane::desktop
