// Two copies of the application in one process, each with its own data folder, sharing one cloud as the members
// alice and bob: one embedded cloud (QUORVANE_CLOUD_HOME, QUORVANE_CLOUD_MEMBER), or quorvane-server
// (QUORVANE_CLOUD_URL, each member signed in through the server's auth). Alice adds bob by username on her
// community page, bob accepts on his, both list each other as friends, alice's friend laps read bob's session
// while his "Share my data" is on and not after he turns it off, and her feed shows his session and opens it.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include "core/features/cloud/domain/cloud_error.h"
#include "core/features/community/domain/friendship.h"
#include "core/features/session/data/firestore_session_recording_cloud_store.h"
#include "core/platform/time/clock.h"
#include "desktop/app/desktop_app_services.h"
#include "desktop/features/community/community_page.h"
#include "desktop/features/community/desktop_community.h"
#include "desktop/features/community/friends_pane.h"
#include "desktop/platform/cloud_server_choice.h"
#include "desktop/shell/desktop_shell.h"
#include "desktop/shell/desktop_sidebar.h"
#include "tests/support/community_instance.h"
#include "tests/support/main_loop.h"
#include "tests/support/running_desktop_app.h"

namespace quorvane::desktop {
namespace {

using testing::await;
using testing::runLoopUntil;

// One member's copy of the application, started as that member on the shared cloud: the embedded cloud of
// QUORVANE_CLOUD_HOME as QUORVANE_CLOUD_MEMBER, or the server QUORVANE_CLOUD_URL names with the member's sign-in
// in the keyring.
struct MemberApp {
  testing::RunningDesktopApp app;
  std::string uid;

  void start(testing::CommunityCloud& cloud, const std::string& member) {
    std::shared_ptr<SecretStore> keyring;
    if (cloud.isServer()) {
      keyring = cloud.signedInKeyring(member);
    } else {
      qputenv("QUORVANE_CLOUD_MEMBER", QByteArray::fromStdString(member));
    }
    ASSERT_NO_FATAL_FAILURE(app.start({1300, 800}, std::move(keyring)));
    ASSERT_TRUE(app.services().community);
    uid = app.services().authRepository->currentSession()->uid;
  }

  const CommunityRepositories& repositories() const { return app.services().community->repositories; }

  // The community destination, opened from the sidebar, on its People section.
  CommunityPage* openPeople() {
    auto* shell = app.root().shell();
    auto* item = shell->sidebar()->item(DesktopDestination::community);
    QTest::mouseClick(item, Qt::LeftButton, {}, item->rect().center());
    CommunityPage* page = nullptr;
    runLoopUntil([&] {
      page = qobject_cast<CommunityPage*>(shell->page(DesktopDestination::community));
      return page != nullptr && page->isVisible() && page->viewModel() != nullptr && page->viewModel()->profile();
    });
    if (page != nullptr) page->selectSection(CommunitySection::people);
    return page;
  }
};

// The system clock a fixed time ahead, installed for its scope: caches see their time to live pass while timers
// run as they would.
class ClockAheadScope {
 public:
  explicit ClockAheadScope(std::chrono::seconds ahead) {
    struct Ahead final : Clock {
      SystemClock system;
      std::int64_t offsetMicros = 0;
      std::int64_t nowMicros() const override { return system.nowMicros() + offsetMicros; }
      std::unique_ptr<ClockTimer> startTimer(std::chrono::milliseconds delay, std::function<void()> action) override {
        return system.startTimer(delay, std::move(action));
      }
    };
    auto clock = std::make_shared<Ahead>();
    clock->offsetMicros = std::chrono::duration_cast<std::chrono::microseconds>(ahead).count();
    Clock::install(std::move(clock));
  }
  ~ClockAheadScope() { Clock::install(nullptr); }
  ClockAheadScope(const ClockAheadScope&) = delete;
  ClockAheadScope& operator=(const ClockAheadScope&) = delete;
};

// The environment that points the application at the shared cloud, for the test's scope.
class SharedCloudEnvironment {
 public:
  explicit SharedCloudEnvironment(const testing::CommunityCloud& cloud) {
    if (cloud.isServer()) {
      qunsetenv("QUORVANE_CLOUD_HOME");
      qputenv(CloudServerChoice::kServerUrlVariable, cloud.url().toString().toUtf8());
    } else {
      qunsetenv(CloudServerChoice::kServerUrlVariable);
      qputenv("QUORVANE_CLOUD_HOME", QByteArray::fromStdString(cloud.embeddedHome().string()));
    }
  }
  ~SharedCloudEnvironment() {
    for (const char* name : {"QUORVANE_CLOUD_MEMBER", "QUORVANE_CLOUD_HOME", CloudServerChoice::kServerUrlVariable}) {
      qunsetenv(name);
    }
  }
  SharedCloudEnvironment(const SharedCloudEnvironment&) = delete;
  SharedCloudEnvironment& operator=(const SharedCloudEnvironment&) = delete;
};

class CommunityAppTest : public ::testing::TestWithParam<testing::CommunityCloudKind> {
 protected:
  void SetUp() override {
    if (!shared.skipReason().empty()) GTEST_SKIP() << shared.skipReason();
    ASSERT_TRUE(shared.failure().empty()) << shared.failure();
  }

  testing::CommunityCloud shared{GetParam()};
};

TEST_P(CommunityAppTest, TwoMembersBecomeFriendsAndShareTheirSessions) {
  const SharedCloudEnvironment environment(shared);
  MemberApp alice;
  ASSERT_NO_FATAL_FAILURE(alice.start(shared, "alice"));
  MemberApp bob;
  ASSERT_NO_FATAL_FAILURE(bob.start(shared, "bob"));
  ASSERT_NE(alice.uid, bob.uid);
  await(alice.repositories().profiles->saveProfile("Alice", "alice_fast", true, true));
  await(bob.repositories().profiles->saveProfile("Bob", "bob_racer", true, true));

  // Bob's session in his cloud folder, as his library's mirror would have written it.
  SessionRecordingSummary session;
  session.id = "bob-morning";
  session.trackId = "synthetic";
  session.startedAt = DateTime::utc(2026, 8, 1, 9);
  session.stoppedAt = DateTime::utc(2026, 8, 1, 10);
  session.laps = {SessionLapSummary{1, 60'000, 152'000, 92'000}};
  const auto& bobCloud = bob.app.services().cloud;
  session::FirestoreSessionRecordingCloudStore bobSessions(bobCloud.documents, bobCloud.objects);
  await(bobSessions.saveSession(true, session, DateTime::utc(2026, 8, 1, 10), bob.uid, {}));

  // Alice adds bob by his username.
  CommunityPage* alicePage = alice.openPeople();
  ASSERT_NE(alicePage, nullptr);
  auto* aliceFriends = alicePage->findChild<FriendsPane*>(QStringLiteral("community-friends-pane"));
  ASSERT_NE(aliceFriends, nullptr);
  ASSERT_TRUE(runLoopUntil([&] { return aliceFriends->addFriendButton()->isEnabled(); }));
  auto* dialog = aliceFriends->showAddFriendDialog();
  dialog->findChild<QLineEdit*>(QStringLiteral("community-add-friend-username"))->setText(QStringLiteral("@Bob_Racer"));
  dialog->findChild<QAbstractButton*>(QStringLiteral("community-add-friend-confirm"))->click();
  const std::string friendship = community::Friendship::pairIdFor(alice.uid, bob.uid);
  const QString friendshipId = QString::fromStdString(friendship);
  ASSERT_TRUE(runLoopUntil([&] {
    return alicePage->findChild<QWidget*>(QStringLiteral("community-outgoing-") + friendshipId) != nullptr;
  }));

  // Bob accepts on his page.
  CommunityPage* bobPage = bob.openPeople();
  ASSERT_NE(bobPage, nullptr);
  QToolButton* accept = nullptr;
  ASSERT_TRUE(runLoopUntil([&] {
    accept = bobPage->findChild<QToolButton*>(QStringLiteral("community-accept-") + friendshipId);
    return accept != nullptr && accept->isVisible();
  }));
  accept->click();
  const QString aliceRow = QStringLiteral("friend-") + QString::fromStdString(alice.uid);
  const QString bobRow = QStringLiteral("friend-") + QString::fromStdString(bob.uid);
  ASSERT_TRUE(runLoopUntil([&] {
    return bobPage->findChild<QWidget*>(aliceRow) != nullptr && alicePage->findChild<QWidget*>(bobRow) != nullptr;
  }));

  // Bob's page granted his share to his new friend; alice's "Add a lap" sources read his session.
  const auto& sources = alice.app.services().comparisonLapSources;
  ASSERT_TRUE(sources && sources->hasFriends());
  QCheckBox* bobSharing = nullptr;
  ASSERT_TRUE(runLoopUntil([&] {
    bobSharing = bobPage->findChild<QCheckBox*>(QStringLiteral("community-share-data"));
    return bobSharing != nullptr && bobSharing->isChecked() && bobSharing->isEnabled();
  }));
  ASSERT_TRUE(runLoopUntil([&] {
    const auto& confirmed = bobPage->friendsViewModel()->confirmedShares();
    const auto it = confirmed.find(alice.uid);
    return it != confirmed.end() && it->second;
  }));
  // Alice's pages read her sharers before bob shared, and the repository keeps that answer for a minute.
  const ClockAheadScope minuteLater(std::chrono::seconds(61));
  EXPECT_EQ(await(sources->dataShares->loadInboundSharerUids()), std::vector<std::string>{bob.uid});
  const auto shared = await(sources->dataShares->loadSharedSessions(bob.uid));
  ASSERT_EQ(shared.size(), 1u);
  EXPECT_EQ(shared[0].id, "bob-morning");

  // Alice's feed shows bob's session, and she opens it from there.
  alicePage->selectSection(CommunitySection::activity);
  auto* feed = alicePage->feedViewModel();
  ASSERT_NE(feed, nullptr);
  ASSERT_TRUE(runLoopUntil([&] { return feed->events().size() == 1 && feed->canOpenSession(feed->events()[0]); }));
  EXPECT_EQ(feed->events()[0].sessionId, "bob-morning");
  QWidget* feedRow = nullptr;
  ASSERT_TRUE(runLoopUntil([&] {
    feedRow = alicePage->findChild<QWidget*>(QStringLiteral("community-feed-row-") + QString::fromStdString(bob.uid) +
                                             QStringLiteral("__bob-morning"));
    return feedRow != nullptr && feedRow->isVisible();
  }));
  QTest::mouseClick(feedRow, Qt::LeftButton);
  ASSERT_TRUE(runLoopUntil([&] { return alicePage->openFeedSession().has_value(); }));
  EXPECT_EQ(alicePage->openFeedSession()->ownerName, "Bob");
  alicePage->goBack();

  // Bob turns sharing off: his sessions are no longer alice's to read. (His pane rebuilds its rows as snapshots
  // arrive, so the switch is looked up again.)
  bobSharing = bobPage->findChild<QCheckBox*>(QStringLiteral("community-share-data"));
  ASSERT_NE(bobSharing, nullptr);
  bobSharing->click();
  ASSERT_TRUE(runLoopUntil([&] {
    auto* box = bobPage->findChild<QCheckBox*>(QStringLiteral("community-share-data"));
    return box != nullptr && box->isEnabled() && !box->isChecked();
  }));
  EXPECT_THROW(await(sources->dataShares->loadSharedSessions(bob.uid)), cloud::CloudException);
}

INSTANTIATE_TEST_SUITE_P(Clouds, CommunityAppTest,
                         ::testing::Values(testing::CommunityCloudKind::embedded, testing::CommunityCloudKind::server),
                         testing::communityCloudName);

}  // namespace
}  // namespace quorvane::desktop
