// Pictures of the community page: without a backend, the profile set-up, the profile section, the friends
// surface with a selected friend, and the add-friend and friend-code dialogs, each at 899 and 900 pixels wide
// (the menu and the index). It runs only when QUORVANE_SCREENSHOT_DIR names a folder, one language per process
// (QUORVANE_SCREENSHOT_LANGUAGES, "en" by default):
//   xvfb-run -a -s "-screen 0 1600x1000x24" env QT_QPA_PLATFORM=xcb QUORVANE_SCREENSHOT_DIR=/tmp/shots \
//     QUORVANE_SCREENSHOT_LANGUAGES=ar build/bin/desktop_tests --gtest_filter='CommunityPageScreenshot*'

#include <gtest/gtest.h>

#include <QLineEdit>

#include "desktop/features/community/community_profile_pane.h"
#include "desktop/features/community/friends_pane.h"
#include "tests/desktop/features/community/community_page_fixture.h"

namespace quorvane::desktop {
namespace {

using community_testing::PageWindow;
using community_testing::servicesOf;
using quorvane::testing::await;
using quorvane::testing::runLoopUntil;

class CommunityPageScreenshot : public community_testing::CommunityScreenshotTest {
 protected:
  void SetUp() override {
    CommunityScreenshotTest::SetUp();
    if (IsSkipped()) return;
    await(alice.friends->sendRequest("bob"));
    await(bob.friends->sendRequest("alice"));
    await(alice.friends->sendRequest("carol"));
    cloudOperator.write("friendships/alice__dana", {{"members", cloud::CloudList{"alice", "dana"}},
                                                    {"requestedBy", "dana"}, {"status", "pending"}});
  }
};

TEST_F(CommunityPageScreenshot, EveryStateAtBothWidths) {
  for (const int width : {899, 900}) {
    const QString at = QString::number(width);
    {
      PageWindow w(nullptr, {width, 640}, texts);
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
      save(set.window, QStringLiteral("set-up-") + at);
    }
    PageWindow w(servicesOf(alice), {width, 720}, texts);
    ASSERT_TRUE(runLoopUntil([&] { return w.showsSections(); }));
    w.page->selectSection(CommunitySection::profile);
    save(w.window, QStringLiteral("edit-") + at);
    w.page->selectSection(CommunitySection::people);
    ASSERT_TRUE(runLoopUntil([&] { return w.find<QWidget>(QStringLiteral("friend-bob")) != nullptr; }));
    save(w.window, QStringLiteral("friends-") + at);
    auto* pane = w.find<FriendsPane>(QStringLiteral("community-friends-pane"));
    if (width == 900) {
      auto* add = pane->showAddFriendDialog();
      add->findChild<QLineEdit*>(QStringLiteral("community-add-friend-username"))->setText(QStringLiteral("bob_racer"));
      save(*add, QStringLiteral("add-friend"));
      add->reject();
      auto* code = pane->showFriendCodeDialog();
      save(*code, QStringLiteral("friend-code"));
      code->reject();
      settle();
    }
  }
}

}  // namespace
}  // namespace quorvane::desktop
