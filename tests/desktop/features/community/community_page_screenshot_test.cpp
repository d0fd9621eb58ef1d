// Pictures of the community page: without a backend, the profile set-up, the profile section, the friends
// surface with a selected friend, and the add-friend and friend-code dialogs, each at 899 and 900 pixels wide
// (the menu and the index). It runs only when QUORVANE_SCREENSHOT_DIR names a folder, one language per process
// (QUORVANE_SCREENSHOT_LANGUAGES, "en" by default):
//   xvfb-run -a -s "-screen 0 1600x1000x24" env QT_QPA_PLATFORM=xcb QUORVANE_SCREENSHOT_DIR=/tmp/shots \
//     QUORVANE_SCREENSHOT_LANGUAGES=ar build/bin/desktop_tests --gtest_filter='CommunityPageScreenshot*'

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QScreen>

#include "desktop/features/community/community_profile_pane.h"
#include "desktop/features/community/friends_pane.h"
#include "desktop/theme/desktop_motion.h"
#include "desktop/theme/desktop_theme.h"
#include "l10n/app_localizations_lookup.h"
#include "tests/desktop/features/community/community_page_fixture.h"

namespace quorvane::desktop {
namespace {

using community_testing::PageWindow;
using community_testing::servicesOf;
using quorvane::testing::await;
using quorvane::testing::runLoopUntil;

void settle() {
  runLoopUntil([] { return false; }, std::chrono::milliseconds(300));
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  quorvane::testing::drainEvents();
}

QPixmap grabWindow(QWidget& window) {
  QPixmap shot = window.screen() ? window.screen()->grabWindow(window.winId()) : QPixmap();
  return shot.isNull() ? window.grab() : shot;
}

class CommunityPageScreenshot : public community::testing::ThreeMembersTest {
 protected:
  void SetUp() override {
    folder = qEnvironmentVariable("QUORVANE_SCREENSHOT_DIR");
    if (folder.isEmpty()) GTEST_SKIP() << "QUORVANE_SCREENSHOT_DIR not set";
    QDir().mkpath(folder);
    desktopTheme().applyTo(*qApp);
    setDesktopPrefersReducedMotion(true);
    language = qEnvironmentVariable("QUORVANE_SCREENSHOT_LANGUAGES", QStringLiteral("en")).split(',').front();
    texts = l10n::lookupAppLocalizations(l10n::LocaleTag::language(language.toStdString()));
    await(alice.profiles->saveProfile("Alice Martin", "alice_fast", true, true));
    await(bob.profiles->saveProfile("Bob Okafor", "bob_racer", true, true));
    await(alice.friends->sendRequest("bob"));
    await(bob.friends->sendRequest("alice"));
    await(alice.friends->sendRequest("carol"));
    cloudOperator.write("friendships/alice__dana", {{"members", cloud::CloudList{"alice", "dana"}},
                                                    {"requestedBy", "dana"}, {"status", "pending"}});
  }

  void save(QWidget& widget, const QString& name) {
    const QString file = QDir(folder).filePath(QStringLiteral("community-%1-%2.png").arg(name, language));
    EXPECT_TRUE(grabWindow(widget).save(file)) << file.toStdString();
  }

  QString folder;
  QString language;
  std::shared_ptr<const l10n::AppLocalizations> texts;
};

TEST_F(CommunityPageScreenshot, EveryStateAtBothWidths) {
  for (const int width : {899, 900}) {
    const QString at = QString::number(width);
    {
      PageWindow w(nullptr, {width, 640}, texts);
      settle();
      save(w.window, QStringLiteral("unavailable-") + at);
    }
    {
      PageWindow set(servicesOf(carol), {width, 720}, texts);
      ASSERT_TRUE(runLoopUntil([&] {
        return set.find<CommunityProfilePane>(QStringLiteral("community-profile-pane")) != nullptr;
      }));
      auto* pane = set.find<CommunityProfilePane>(QStringLiteral("community-profile-pane"));
      pane->displayNameField()->setText(QStringLiteral("Carol"));
      pane->usernameField()->setText(QStringLiteral("@Carol_C"));
      ASSERT_TRUE(runLoopUntil([&] { return pane->saveButton()->isEnabled(); }));
      settle();
      save(set.window, QStringLiteral("set-up-") + at);
    }
    PageWindow w(servicesOf(alice), {width, 720}, texts);
    ASSERT_TRUE(runLoopUntil([&] { return w.showsSections(); }));
    w.page->selectSection(CommunitySection::profile);
    settle();
    save(w.window, QStringLiteral("edit-") + at);
    w.page->selectSection(CommunitySection::people);
    ASSERT_TRUE(runLoopUntil([&] { return w.find<QWidget>(QStringLiteral("friend-bob")) != nullptr; }));
    settle();
    save(w.window, QStringLiteral("friends-") + at);
    auto* pane = w.find<FriendsPane>(QStringLiteral("community-friends-pane"));
    if (width == 900) {
      auto* add = pane->showAddFriendDialog();
      add->findChild<QLineEdit*>(QStringLiteral("community-add-friend-username"))->setText(QStringLiteral("bob_racer"));
      settle();
      save(*add, QStringLiteral("add-friend"));
      add->reject();
      auto* code = pane->showFriendCodeDialog();
      settle();
      save(*code, QStringLiteral("friend-code"));
      code->reject();
      settle();
    }
  }
}

}  // namespace
}  // namespace quorvane::desktop
