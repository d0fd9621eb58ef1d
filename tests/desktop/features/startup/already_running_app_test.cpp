#include "desktop/features/startup/already_running_app.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>

namespace quorvane::desktop {
namespace {

using settings::AppLanguagePreference;

QString textOf(const QWidget& page, const char* name) {
  const auto* label = page.findChild<QLabel*>(QString::fromLatin1(name));
  return label != nullptr ? label->text() : QString();
}

TEST(AlreadyRunningApp, SpeaksTheStoredLanguageWhateverTheSystemSays) {
  const struct {
    AppLanguagePreference preference;
    const char* title;
    const char* button;
    Qt::LayoutDirection direction;
  } cases[] = {
      {AppLanguagePreference::german, "Quorvane läuft bereits", "Schließen", Qt::LeftToRight},
      {AppLanguagePreference::english, "Quorvane is already running", "Close", Qt::LeftToRight},
      {AppLanguagePreference::arabic, "Quorvane قيد التشغيل بالفعل", nullptr, Qt::RightToLeft},
  };
  for (const auto& c : cases) {
    AlreadyRunningApp page(c.preference, [] {});
    EXPECT_EQ(textOf(page, "desktop-already-running-title"), QString::fromUtf8(c.title));
    if (c.button != nullptr) {
      EXPECT_EQ(page.closeButton()->text(), QString::fromUtf8(c.button));
    }
    EXPECT_EQ(page.layoutDirection(), c.direction);
  }
  AlreadyRunningApp english(AppLanguagePreference::english, [] {});
  EXPECT_EQ(textOf(english, "desktop-already-running-body"),
            QStringLiteral("Another copy of Quorvane is open on this computer. Only one copy can use your session data "
                           "at a time, so switch to that window instead."));
}

TEST(AlreadyRunningApp, TheButtonEndsTheProcessAndHasTheKeyboard) {
  int quits = 0;
  QWidget window;
  window.resize(900, 600);
  auto* page = new AlreadyRunningApp(
      AppLanguagePreference::english, [&] { ++quits; }, &window);
  page->resize(window.size());
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

  EXPECT_EQ(page->focusWidget(), page->closeButton());
  EXPECT_LE(page->findChild<QWidget*>(QStringLiteral("desktop-already-running-page"))->width(), 420);
  QTest::mouseClick(page->closeButton(), Qt::LeftButton);
  EXPECT_EQ(quits, 1);
}

}  // namespace
}  // namespace quorvane::desktop
