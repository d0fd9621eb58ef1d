/*
 * Drives the community page the way a member would, through widgets found by object name, over
 * services whose store the tests can also read directly. Most tests open a PageWindow on one
 * member's services, run the event loop until the widget or state they need appears, act, and then
 * check widgets, announced messages, reported places and stored documents. Pages load
 * asynchronously and panes can be rebuilt, so widgets are often looked up again after a wait
 * instead of being kept. Whether the member has a saved profile decides if the window opens on the
 * sections or on the profile set-up. The tests at the end check the friends pane and the small
 * widgets without a page.
 */
#include "desktop/features/community/community_page.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>

#include "core/features/cloud/domain/cloud_error.h"
#include "desktop/features/community/community_click_target.h"
#include "desktop/features/community/community_profile_pane.h"
#include "desktop/features/community/community_widgets.h"
#include "desktop/features/community/friends_pane.h"
#include "desktop/theme/desktop_theme.h"
#include "tests/desktop/features/community/community_page_fixture.h"
#include "tests/support/process_waits.h"

namespace quorvane::desktop {
namespace {

using community_testing::PageWindow;
using community_testing::servicesOf;
using quorvane::testing::await;
using quorvane::testing::runLoopUntil;

// Compared in full with what the page announces, so a change of wording there has to be made here
// too.
const QString kFriendMutationError = QStringLiteral("Could not update this friend. The previous state was restored.");

// Alice and bob start with a saved profile and carol with none. A window on alice's services
// therefore reaches the sections, while one on carol's stays at the set-up pane until she saves.
class CommunityPageTest : public community::testing::ThreeMembersTest {
 protected:
  // Later tests lean on these handles: "bob_racer" is the taken username carol runs into, and
  // "alice_fast" is the one alice enters when she tries to add herself.
  void SetUp() override {
    await(alice.profiles->saveProfile("Alice", "alice_fast", true, true));
    await(bob.profiles->saveProfile("Bob", "bob_racer", true, true));
  }

  // Two requests that cross make a friendship: the second one answers the first and does not open
  // another. Both are awaited, so a window built afterwards finds the friendship already in the
  // store.
  void befriend(community::testing::CommunityMember& from, community::testing::CommunityMember& to) {
    await(from.friends->sendRequest(to.uid));
    await(to.friends->sendRequest(from.uid));
  }

  // A missing share gives nullopt, which differs from a stored share that is switched off. A wait
  // on "== false" therefore cannot be met by a document that does not exist. A stored share must
  // have a boolean "active" field.
  std::optional<bool> shareActive(const std::string& id) {
    const auto stored = cloudOperator.read("dataShares/" + id);
    if (!stored.exists) return std::nullopt;
    return *stored.data.find("active")->asBool();
  }

  // False for a widget that does not exist yet as well as for a hidden one, so it can serve as a
  // wait condition before the pane is built. Visibility in Qt also requires the ancestors to be
  // shown.
  static bool shown(const PageWindow& w, const QString& name) {
    auto* widget = w.find<QWidget>(name);
    return widget != nullptr && widget->isVisible();
  }
};

TEST(CommunityPageWithoutBackendTest, SaysOnlyThatCommunityIsNotAvailable) {
  PageWindow w(nullptr);
  quorvane::testing::drainEvents();
  auto* unavailable = w.find<QWidget>(QStringLiteral("community-unavailable"));
  ASSERT_NE(unavailable, nullptr);
  auto* body = unavailable->findChild<QLabel*>(QStringLiteral("community-message-body"));
  ASSERT_NE(body, nullptr);
  EXPECT_TRUE(body->isVisible());
  EXPECT_EQ(body->text(), QStringLiteral("Community is not available in this build."));
  // The loading widget must exist and be hidden, as it is dereferenced here; the profile pane, by
  // contrast, must not have been created at all.
  EXPECT_FALSE(w.find<QWidget>(QStringLiteral("community-loading"))->isVisible());
  EXPECT_EQ(w.find<CommunityProfilePane>(QStringLiteral("community-profile-pane")), nullptr);
  EXPECT_FALSE(w.showsSections());
}

// The profile's text fields stand out from the page: each has the outline colour along its edge around the
// field's own surface.
TEST_F(CommunityPageTest, TheProfileFieldsShowTheirBorder) {
  PageWindow w(servicesOf(carol));
  ASSERT_TRUE(runLoopUntil([&] { return shown(w, QStringLiteral("community-profile-pane")); }));
  auto* pane = w.find<CommunityProfilePane>(QStringLiteral("community-profile-pane"));
  const auto& colours = desktopTheme().colors();
  // One column, half way across, is sampled in three rows: the first and the last for the outline
  // and the middle one for the surface. Positions come from the image because grab() works in
  // device pixels, which can differ from the widget's own size. Comparing rgb() leaves alpha out.
  for (QLineEdit* field : {pane->displayNameField(), pane->usernameField()}) {
    SCOPED_TRACE(field->objectName().toStdString());
    const QImage image = field->grab().toImage();
    ASSERT_GT(image.width(), 20);
    EXPECT_EQ(image.pixelColor(image.width() / 2, 0).rgb(), colours.outline.rgb());
    EXPECT_EQ(image.pixelColor(image.width() / 2, image.height() - 1).rgb(), colours.outline.rgb());
    EXPECT_EQ(image.pixelColor(image.width() / 2, image.height() / 2).rgb(), colours.containerSurface.rgb())
        << "the field's own surface inside the border";
  }
}

// A member without a profile sets one up: the username is judged as typed (text that cannot be a handle
// without a read), Save waits for a name and a free handle, and a saved profile opens the sections.
TEST_F(CommunityPageTest, SettingUpAProfileOpensTheSections) {
  PageWindow w(servicesOf(carol));
  ASSERT_TRUE(runLoopUntil([&] { return shown(w, QStringLiteral("community-profile-pane")); }));
  // While the profile is being set up the page reports no place; "leaderboards" is reported once
  // the sections open.
  EXPECT_TRUE(w.places.empty());
  auto* pane = w.find<CommunityProfilePane>(QStringLiteral("community-profile-pane"));
  // Both switches start on. The activity one is turned off before saving, so the stored value can
  // be told from the default.
  EXPECT_TRUE(pane->leaderboardSwitch()->isChecked());
  EXPECT_TRUE(pane->activityFeedSwitch()->isChecked());
  EXPECT_FALSE(pane->saveButton()->isEnabled());
  auto* usernameError = w.find<QLabel>(QStringLiteral("community-profile-username-error"));
  auto* mark = w.find<QLabel>(QStringLiteral("community-profile-username-mark"));

  const QString rule = QStringLiteral("Use 3–20 letters, numbers or underscores");
  struct Case {
    QString typed;
    bool error;
  };
  // "a/b_c" and "two words" hold characters the rule excludes, 21 letters are one too many, "ab"
  // is one too few, and "@" has nothing left after its prefix. Blank text is the odd one out: it
  // shows no error and no mark, yet Save stays disabled.
  for (const auto& c : {Case{QStringLiteral("a/b_c"), true}, Case{QStringLiteral("two words"), true},
                        Case{QString(21, QLatin1Char('a')), true}, Case{QStringLiteral("@"), true},
                        Case{QStringLiteral("ab"), true}, Case{QStringLiteral("  "), false}}) {
    SCOPED_TRACE(c.typed.toStdString());
    // Taken before typing and compared once the queue has run, so a lookup sent for such text in
    // that time would show as a difference.
    const int reads = carol.reads();
    pane->usernameField()->setText(c.typed);
    quorvane::testing::drainEvents();
    EXPECT_EQ(usernameError->isVisible(), c.error);
    if (c.error) {
      EXPECT_EQ(usernameError->text(), rule);
    }
    EXPECT_EQ(mark->isVisible(), c.error);
    EXPECT_EQ(carol.reads(), reads);
    EXPECT_FALSE(pane->saveButton()->isEnabled());
  }

  // The name's error shows only once the field was edited, and goes with the first non-blank text.
  auto* nameError = w.find<QLabel>(QStringLiteral("community-profile-display-name-error"));
  EXPECT_FALSE(nameError->isVisible());
  // The "x" makes this a field that was edited and held real text. The three spaces that follow
  // count as blank although the text is not empty.
  pane->displayNameField()->setText(QStringLiteral("x"));
  pane->displayNameField()->setText(QStringLiteral("   "));
  EXPECT_TRUE(nameError->isVisible());

  // Neither letter case nor the leading @ makes a handle different, so "@BOB_racer" collides with
  // bob's "bob_racer". The text fits the rule, so the answer has to come from the store, hence the
  // wait.
  pane->usernameField()->setText(QStringLiteral("@BOB_racer"));
  ASSERT_TRUE(runLoopUntil([&] { return usernameError->isVisible(); }));
  EXPECT_EQ(usernameError->text(), QStringLiteral("That username is taken"));
  pane->usernameField()->setText(QStringLiteral("@Carol_C"));
  ASSERT_TRUE(runLoopUntil([&] { return shown(w, QStringLiteral("community-profile-username-available")); }));
  EXPECT_FALSE(pane->saveButton()->isEnabled()) << "the name is still blank";
  pane->displayNameField()->setText(QStringLiteral("Carol"));
  EXPECT_FALSE(nameError->isVisible());
  // Fatal because click() does nothing on a disabled button, and the test would then only time out
  // further down.
  ASSERT_TRUE(pane->saveButton()->isEnabled());
  pane->activityFeedSwitch()->setChecked(false);
  pane->saveButton()->click();

  ASSERT_TRUE(runLoopUntil([&] { return w.showsSections(); }));
  // Comparing the whole list also proves that nothing else was announced on the way.
  EXPECT_EQ(w.messages, std::vector<QString>{QStringLiteral("Profile saved")});
  EXPECT_EQ(w.page->currentSection(), CommunitySection::leaderboards);
  EXPECT_EQ(w.places.back(), "leaderboards");
  // The typed "@Carol_C" is stored in lower case without the @, and the switch that was turned off
  // is stored as false, not left out.
  const auto stored = cloudOperator.read("profiles/carol").data;
  EXPECT_EQ(*stored.find("handle")->asString(), "carol_c");
  EXPECT_EQ(*stored.find("activityFeedOptIn")->asBool(), false);
}

// The set-up pane's sign-out button opens a dialog first. Cancelling keeps both the session and
// the typed name; the session ends only through the dialog's own sign-out button.
TEST_F(CommunityPageTest, SigningOutOfTheSetUpAsksFirst) {
  PageWindow w(servicesOf(carol));
  ASSERT_TRUE(runLoopUntil([&] { return shown(w, QStringLiteral("community-profile-pane")); }));
  auto* pane = w.find<CommunityProfilePane>(QStringLiteral("community-profile-pane"));
  pane->displayNameField()->setText(QStringLiteral("Carol"));

  pane->signOutButton()->click();
  auto* dialog = w.dialog(QStringLiteral("community-abandon-dialog"));
  ASSERT_NE(dialog, nullptr);
  dialog->findChild<QAbstractButton*>(QStringLiteral("community-abandon-cancel"))->click();
  // Lets queued work run before the check, so that a sign-out started by the cancel button would
  // be counted.
  quorvane::testing::drainEvents();
  EXPECT_EQ(carol.auth->signOuts, 0);
  EXPECT_EQ(pane->displayNameField()->text(), QStringLiteral("Carol"));

  pane->signOutButton()->click();
  // The second click asks again, so the dialog is looked up anew; the pointer from the first round
  // may no longer be valid.
  dialog = w.dialog(QStringLiteral("community-abandon-dialog"));
  ASSERT_NE(dialog, nullptr);
  dialog->findChild<QAbstractButton*>(QStringLiteral("community-abandon-sign-out"))->click();
  ASSERT_TRUE(runLoopUntil([&] { return carol.auth->signOuts == 1; }));
  EXPECT_FALSE(w.page->viewModel()->isSignedIn());
  // Signing out does not by itself take the set-up pane off the page.
  EXPECT_TRUE(shown(w, QStringLiteral("community-profile-pane")));
}

// The index from 900 × text scale, the menu below; the index is 188 × text scale wide.
TEST_F(CommunityPageTest, IndexOrMenuByWidthAndTextScale) {
  PageWindow w(servicesOf(alice), {899, 700});
  ASSERT_TRUE(runLoopUntil([&] { return w.showsSections(); }));
  struct Case {
    double scale;
    int width;
    bool index;
  };
  // The cases sit one pixel either side of the limit. At scale 1.5 the limit is 900 × 1.5 = 1350,
  // so 1349 still gives the menu and 1350 the index, which is then 188 × 1.5 = 282 wide.
  for (const auto& c : {Case{1, 899, false}, Case{1, 900, true}, Case{1.5, 1349, false}, Case{1.5, 1350, true}}) {
    SCOPED_TRACE(c.width);
    DesktopTheme::setSystemTextScale(c.scale);
    w.window.resize(c.width, 700);
    quorvane::testing::drainEvents();
    // Confirms that the page fills the window; with a margin around it the limit would be tested
    // at some other width.
    EXPECT_EQ(w.page->width(), c.width);
    EXPECT_EQ(w.page->usesIndex(), c.index);
    EXPECT_EQ(shown(w, QStringLiteral("community-section-index")), c.index);
    EXPECT_EQ(shown(w, QStringLiteral("community-section-menu")), !c.index);
    if (c.index) {
      EXPECT_EQ(w.find<QWidget>(QStringLiteral("community-section-index"))->width(), static_cast<int>(188 * c.scale));
    }
  }
  // The text scale is set on the theme class and not on this window, so it would carry over into
  // tests that run later in the same process.
  DesktopTheme::setSystemTextScale(1);
}

TEST_F(CommunityPageTest, SectionsPlacesAndTrail) {
  // At 700 the page is below the 900 limit, which puts the sections in the menu.
  PageWindow w(servicesOf(alice), {700, 700});
  ASSERT_TRUE(runLoopUntil([&] { return w.showsSections(); }));
  ASSERT_TRUE(runLoopUntil([&] { return w.trail() == std::vector<QString>{QStringLiteral("Community")}; }));
  EXPECT_FALSE(w.controller.segments()[0].onTap) << "the root is where the page stands";
  EXPECT_FALSE(shown(w, QStringLiteral("community-back")));

  // The compact menu lists the four sections by their value names.
  std::vector<QString> entries;
  for (auto* action : w.page->sectionMenu()->actions()) {
    if (!action->isSeparator()) entries.push_back(action->objectName());
  }
  EXPECT_EQ(entries, (std::vector<QString>{"community-section-leaderboards", "community-section-activity",
                                           "community-section-people", "community-section-profile"}));
  for (auto* action : w.page->sectionMenu()->actions()) {
    if (action->objectName() == QStringLiteral("community-section-profile")) action->trigger();
  }
  EXPECT_EQ(w.page->currentSection(), CommunitySection::profile);
  EXPECT_EQ(w.places.back(), "profile");
  EXPECT_TRUE(shown(w, QStringLiteral("community-back")));
  // The trail is waited for, not read straight after the section changes, because it may be
  // published on a later turn of the event loop.
  ASSERT_TRUE(runLoopUntil([&] {
    return w.trail() == std::vector<QString>{QStringLiteral("Community"), QStringLiteral("Your profile")};
  }));
  auto* edit = w.find<CommunityProfilePane>(QStringLiteral("community-profile-pane"));
  ASSERT_NE(edit, nullptr);
  // Editing uses the same pane class as the set-up. Here the username is shown but locked, and
  // Save is available at once because the stored profile already fills the fields.
  EXPECT_FALSE(edit->isSetUp());
  EXPECT_FALSE(edit->usernameField()->isEnabled());
  EXPECT_EQ(edit->usernameField()->text(), QStringLiteral("alice_fast"));
  EXPECT_TRUE(edit->saveButton()->isEnabled());

  // Save with nothing changed writes nothing and says so.
  const int commits = alice.cloud->callCount(cloud::kDocumentStoreClient, "commit");
  edit->saveButton()->click();
  // Waiting for the message comes before the second count. Compared right after the click, the
  // counts would match even if a commit was still on its way.
  ASSERT_TRUE(runLoopUntil([&] { return !w.messages.empty(); }));
  EXPECT_EQ(w.messages.back(), QStringLiteral("Profile saved"));
  EXPECT_EQ(alice.cloud->callCount(cloud::kDocumentStoreClient, "commit"), commits);

  // The root segment goes back, and so does the back button.
  w.controller.segments()[0].onTap();
  EXPECT_EQ(w.page->currentSection(), CommunitySection::leaderboards);
  w.page->selectSection(CommunitySection::activity);
  EXPECT_EQ(w.places.back(), "activity");
  w.find<QAbstractButton>(QStringLiteral("community-back"))->click();
  EXPECT_EQ(w.page->currentSection(), CommunitySection::leaderboards);

  // People reports its own place, from its friends surface, and publishes its own trail.
  w.page->selectSection(CommunitySection::people);
  EXPECT_EQ(w.places.back(), "people");
  // Both conditions have to hold at the same moment: the trail, and the action for the friend code
  // that comes with the friends surface.
  ASSERT_TRUE(runLoopUntil([&] {
    return w.trail() == std::vector<QString>{QStringLiteral("Community"), QStringLiteral("People")} &&
           w.action(QStringLiteral("community-show-friend-code")) != nullptr;
  }));
}

// Friends, requests and the selected friend's detail, with every action going through the view model.
TEST_F(CommunityPageTest, TheFriendsPane) {
  befriend(alice, bob);
  // Carol's request goes unanswered and stays pending. The document id joins the two uids in
  // alphabetical order, so it is alice__carol although carol sent it.
  await(carol.friends->sendRequest("alice"));
  PageWindow w(servicesOf(alice), {1300, 800});
  ASSERT_TRUE(runLoopUntil([&] { return w.showsSections(); }));
  w.page->selectSection(CommunitySection::people);
  ASSERT_TRUE(runLoopUntil([&] {
    return w.find<QWidget>(QStringLiteral("friend-bob")) != nullptr &&
           w.find<QWidget>(QStringLiteral("community-request-alice__carol")) != nullptr;
  }));
  auto* pane = w.find<FriendsPane>(QStringLiteral("community-friends-pane"));
  // The 1300 wide page gives 188 to the index, which leaves at most 1112 for the pane, well above
  // its limit of 760.
  EXPECT_TRUE(pane->isWide());
  // Nothing has been clicked yet: bob's detail is selected by the pane itself.
  EXPECT_EQ(pane->selectedFriend()->friendship.id, "alice__bob");
  EXPECT_EQ(w.find<QLabel>(QStringLiteral("community-friend-detail-handle"))->text(), QStringLiteral("@bob_racer"));

  // The default grant switched sharing on; turning it off reaches the store.
  ASSERT_TRUE(runLoopUntil([&] {
    auto* share = w.find<QCheckBox>(QStringLiteral("community-share-data"));
    return share != nullptr && share->isChecked() && share->isEnabled();
  }));
  w.find<QCheckBox>(QStringLiteral("community-share-data"))->click();
  ASSERT_TRUE(runLoopUntil([&] { return shareActive("alice__bob") == false; }));

  // A refused change is announced once and the switch returns to what the store holds.
  alice.cloud->failNext(cloud::kDocumentStoreClient, "transaction", cloud::cloud_code::permissionDenied);
  // Lets the earlier switch-off settle first. With the box unchecked and enabled, the next click
  // asks to turn sharing on, and that is the change the prepared failure refuses.
  ASSERT_TRUE(runLoopUntil([&] {
    auto* share = w.find<QCheckBox>(QStringLiteral("community-share-data"));
    return share != nullptr && share->isEnabled() && !share->isChecked();
  }));
  w.find<QCheckBox>(QStringLiteral("community-share-data"))->click();
  ASSERT_TRUE(runLoopUntil([&] { return !w.messages.empty(); }));
  // Gives a second announcement the chance to arrive; the comparison of the whole list would then
  // fail.
  quorvane::testing::drainEvents();
  EXPECT_EQ(w.messages, std::vector<QString>{kFriendMutationError});
  ASSERT_TRUE(runLoopUntil([&] {
    auto* share = w.find<QCheckBox>(QStringLiteral("community-share-data"));
    return share != nullptr && share->isEnabled();
  }));
  EXPECT_FALSE(w.find<QCheckBox>(QStringLiteral("community-share-data"))->isChecked());
  // Once announced, the failure is no longer held by the view model.
  EXPECT_EQ(w.page->friendsViewModel()->mutationFailure(), std::nullopt);

  // Removing a friend asks first; dismissing changes nothing. Declining a request does not ask.
  w.find<QToolButton>(QStringLiteral("community-remove-friend"))->click();
  auto* confirm = w.dialog(QStringLiteral("community-remove-friend-dialog"));
  ASSERT_NE(confirm, nullptr);
  confirm->findChild<QAbstractButton*>(QStringLiteral("community-dialog-dismiss"))->click();
  w.find<QToolButton>(QStringLiteral("community-decline-alice__carol"))->click();
  ASSERT_TRUE(runLoopUntil([&] { return w.find<QWidget>(QStringLiteral("community-request-alice__carol")) == nullptr; }));
  // Pending requests and friendships share one collection. Declining removed alice__carol, while
  // the dismissed dialog left alice__bob in place.
  EXPECT_EQ(cloudOperator.ids("friendships"), std::vector<std::string>{"alice__bob"});
  EXPECT_EQ(w.find<QLabel>(QStringLiteral("community-friends-section-title"))->text(), QStringLiteral("Friends"))
      << "no requests: no Requests title";

  // Adding by username reports the outcome.
  struct Case {
    QString typed;
    QString message;
  };
  // The first name matches no profile. The second is alice's own handle, so the lookup finds a
  // user and it is the sending that fails, with a different message.
  for (const auto& c : {Case{QStringLiteral("nobody_here"), QStringLiteral("No user found with that username")},
                        Case{QStringLiteral("@Alice_Fast"), QStringLiteral("Could not send the request. Please try again.")}}) {
    // Without this, the message of the round before would satisfy the wait below at once.
    w.messages.clear();
    pane->addFriendButton()->click();
    auto* dialog = w.dialog(QStringLiteral("community-add-friend-dialog"));
    ASSERT_NE(dialog, nullptr);
    dialog->findChild<QLineEdit*>(QStringLiteral("community-add-friend-username"))->setText(c.typed);
    dialog->findChild<QAbstractButton*>(QStringLiteral("community-add-friend-confirm"))->click();
    ASSERT_TRUE(runLoopUntil([&] { return !w.messages.empty(); }));
    EXPECT_EQ(w.messages.back(), c.message);
    // Lets the answered dialog finish closing, so that the next round looks up its own dialog and
    // not this one.
    quorvane::testing::drainEvents();
  }

  w.find<QToolButton>(QStringLiteral("community-remove-friend"))->click();
  confirm = w.dialog(QStringLiteral("community-remove-friend-dialog"));
  confirm->findChild<QAbstractButton*>(QStringLiteral("community-remove-confirm"))->click();
  ASSERT_TRUE(runLoopUntil([&] { return w.find<QWidget>(QStringLiteral("friend-bob")) == nullptr; }));
  // Removing a friend deletes the document; it is not kept with another status.
  EXPECT_TRUE(cloudOperator.ids("friendships").empty());
  ASSERT_TRUE(runLoopUntil([&] { return w.find<QLabel>(QStringLiteral("community-friends-empty")) != nullptr; }));
}

// The friend code's QR code, read back by zbar from the dialog's drawing.
TEST_F(CommunityPageTest, TheFriendCodeDialogShowsAReadableCode) {
  PageWindow w(servicesOf(alice));
  ASSERT_TRUE(runLoopUntil([&] { return w.showsSections(); }));
  w.page->selectSection(CommunitySection::people);
  // An action can be listed with nothing to run, so the wait asks for its handler as well as for
  // the action.
  ASSERT_TRUE(runLoopUntil([&] {
    const auto* code = w.action(QStringLiteral("community-show-friend-code"));
    return code != nullptr && code->onPressed;
  }));
  EXPECT_EQ(w.action(QStringLiteral("community-show-friend-code"))->label, QStringLiteral("Your friend code"));
  w.action(QStringLiteral("community-show-friend-code"))->onPressed();
  auto* dialog = w.dialog(QStringLiteral("community-friend-code-dialog"));
  ASSERT_NE(dialog, nullptr);
  auto* view = dialog->findChild<FriendQrView*>(QStringLiteral("community-friend-qr"));
  ASSERT_NE(view, nullptr);
  // The code carries alice's uid, not the username she can be searched by.
  EXPECT_EQ(view->text(), "quorvane://friend?uid=alice");

  // Removes its directory when it goes out of scope, so it has to live until zbarimg has read the
  // image.
  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("friend-code.png"));
  const QImage card = view->grab().toImage();
  // Leaves 32 white pixels on each side of the card (64 = 2 × 32). A QR code needs a light quiet
  // zone around it, and the grabbed image ends at the edge of the view.
  QImage page(card.width() + 64, card.height() + 64, QImage::Format_RGB32);
  page.fill(Qt::white);
  // The painter is a temporary that ends with this statement, so the drawing is complete before
  // the page is saved.
  QPainter(&page).drawImage(32, 32, card);
  ASSERT_TRUE(page.save(file));
  QProcess zbar;
  // With --raw the tool prints just the decoded text, and -q suppresses its status output. It must
  // be on the PATH: if it cannot start, the wait below fails.
  zbar.start(QStringLiteral("zbarimg"), {QStringLiteral("--raw"), QStringLiteral("-q"), file});
  ASSERT_TRUE(zbar.waitForFinished(quorvane::testing::kProcessWaitMs));
  EXPECT_EQ(zbar.readAllStandardOutput().trimmed().toStdString(), "quorvane://friend?uid=alice");
}

// The pane alone: wide from 760 × text scale, and no friend code without a member id.
TEST_F(CommunityPageTest, FriendsPaneLayoutAndAMissingMemberId) {
  befriend(alice, bob);
  // Declared before the pane, which is given its address: locals are destroyed in reverse order,
  // so the pane goes first.
  community::FriendsViewModel vm(alice.shares, alice.friends, "alice", alice.profiles);
  ASSERT_TRUE(runLoopUntil([&] { return !vm.isLoading(); }));
  // The empty string is the member id that the friend code would be made from.
  FriendsPane pane({&vm, QString(), nullptr, {}});
  pane.show();
  for (const auto& [width, wide] : {std::pair{759, false}, std::pair{760, true}}) {
    pane.resize(width, 500);
    quorvane::testing::drainEvents();
    EXPECT_EQ(pane.isWide(), wide) << width;
    auto* detail = pane.findChild<QWidget*>(QStringLiteral("community-friend-detail"));
    ASSERT_NE(detail, nullptr);
    // A property that was never set also reads as false here, so it is the 759 case that proves
    // "compact" is really set.
    EXPECT_EQ(detail->property("compact").toBool(), !wide);
  }
  // The action is still listed, but without a handler there is nothing to press.
  EXPECT_FALSE(pane.actions().at(0).onPressed);
}

TEST(CommunityWidgetsTest, AvatarInitials) {
  struct Case {
    QString label;
    QString initial;
  };
  // The initial is the first whole character as a reader sees it, not the first code unit. An "e"
  // with a combining accent stays together, and so does a flag made of two code points. Upper case
  // may be longer than the source: "ß" becomes "SS". Leading spaces are skipped, and a blank label
  // gives "?".
  for (const auto& c : {Case{QString(), QStringLiteral("?")}, Case{QStringLiteral("   "), QStringLiteral("?")},
                        Case{QStringLiteral("  bob"), QStringLiteral("B")},
                        Case{QStringLiteral("alice__bob"), QStringLiteral("A")},
                        Case{QString::fromUtf8("e\u0301lan"), QString::fromUtf8("E\u0301")},
                        Case{QString::fromUtf8("\U0001F1F3\U0001F1F1 team"), QString::fromUtf8("\U0001F1F3\U0001F1F1")},
                        Case{QString::fromUtf8("ßig"), QString::fromUtf8("SS")}}) {
    EXPECT_EQ(communityInitial(c.label), c.initial) << c.label.toStdString();
  }
}

TEST(CommunityWidgetsTest, ANameInLatinLettersStartsWhereTheWindowsTextStartsAndFollowsALanguageSwitch) {
  QWidget row;
  row.setLayoutDirection(Qt::RightToLeft);
  auto* name = communityPlainLabel(QStringLiteral("Bob Okafor"), &row);
  // AlignAbsolute stops Qt from mirroring left and right by itself, so the label has to change its
  // alignment when the direction changes. The direction set on the row reaches the label because
  // it has none of its own.
  const auto horizontal = [&] { return name->alignment() & (Qt::AlignHorizontal_Mask | Qt::AlignAbsolute); };
  EXPECT_EQ(horizontal(), Qt::AlignRight | Qt::AlignAbsolute);
  row.setLayoutDirection(Qt::LeftToRight);
  EXPECT_EQ(horizontal(), Qt::AlignLeft | Qt::AlignAbsolute);
  // As plain text, a name that contains markup is shown exactly as written.
  EXPECT_EQ(name->textFormat(), Qt::PlainText);
}

TEST(CommunityWidgetsTest, AClickTargetShowsTheHandOnlyWhileEnabledAndKeepsItsChildAsItIs) {
  auto* row = new QWidget;
  auto* label = new QLabel(QStringLiteral("Bob"), row);
  // Selectable text would make the label handle the mouse itself. The target switches that off, as
  // the checks below show.
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  row->setFixedSize(120, 40);
  CommunityClickTarget target(row);
  EXPECT_EQ(target.cursor().shape(), Qt::PointingHandCursor);
  EXPECT_EQ(label->cursor().shape(), Qt::PointingHandCursor);
  EXPECT_EQ(label->textInteractionFlags(), Qt::NoTextInteraction);
  target.adjustSize();
  // The target takes exactly the size of its child, with no margins added.
  EXPECT_EQ(target.size(), QSize(120, 40));
  target.setTargetEnabled(false);
  EXPECT_EQ(target.cursor().shape(), Qt::ArrowCursor);
  EXPECT_EQ(label->cursor().shape(), Qt::ArrowCursor);
  EXPECT_TRUE(row->isEnabled()) << "a disabled target keeps its child's look";
}

}  // namespace
}  // namespace quorvane::desktop
