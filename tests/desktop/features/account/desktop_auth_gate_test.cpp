/*
 * Puts the sign-in gate in a real, shown window and checks which of its screens is current: the
 * checking page, the sign-in page or the shell. A helper class owns the window and a view model,
 * while the fixture supplies the fake auth repository, the scripted link backend and a virtual
 * clock that the view model is driven with. A test prepares the scripts first, because the page
 * asks for a code by itself, then runs the event loop until the model reaches a stage and reads
 * labels by object name. Timed steps, such as the poll for an approval, are triggered by advancing
 * the clock.
 */
#include "desktop/features/account/desktop_auth_gate.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "desktop/features/account/desktop_link_qr_code.h"
#include "desktop/features/account/desktop_sign_in_page.h"
#include "desktop/features/diagnostics/error_report_consent_dialog.h"
#include "core/platform/preferences/preferences_store.h"
#include "l10n/app_localizations_lookup.h"
#include "l10n/localization_scope.h"
#include "tests/support/fake_sign_in.h"
#include "tests/support/localized_window.h"
#include "tests/support/main_loop.h"
#include "tests/support/virtual_clock.h"

namespace quorvane::desktop {
namespace {

using account::DesktopAuthStatus;
using account::DesktopAuthViewModel;
using account::DesktopLinkStage;
using testing::FakeAuthRepository;
using testing::ScriptedLinkBackend;

// A window in a language holding one gate over a view model of its own; the
// shell the gate builds is a plain widget the test can find.
class GateWindow {
 public:
  // The tests pass one fake as both repository and authenticator. A null link client or a null
  // consent is allowed, and both cases are tested below.
  GateWindow(std::shared_ptr<account::AuthRepository> repository,
             std::shared_ptr<account::CustomTokenAuthenticator> authenticator,
             std::shared_ptr<account::DesktopLinkClient> link, std::shared_ptr<ErrorReportConsent> consent = nullptr,
             const char* language = "en")
      : window_(testing::windowIn(language)),
        model_(std::make_unique<DesktopAuthViewModel>(std::move(repository), std::move(authenticator), std::move(link))) {
    // Child widgets take over the layout direction of their parent, so setting it on the window
    // reaches the whole page except where a widget sets its own.
    if (std::string_view(language) == "ar") window_->setLayoutDirection(Qt::RightToLeft);
    auto* layout = new QVBoxLayout(window_.get());
    // Both callbacks capture this, so the object has to stay at its address. It can be neither
    // copied nor moved, which is why openSignedOut() hands it out in a unique_ptr.
    gate_ = new DesktopAuthGate(
        model_.get(), std::move(consent), [this] { ++updateChecks; },
        [this](QWidget* parent) {
          // Counts builds, so a test can tell a shell that was kept from one that was built again.
          ++shellsBuilt;
          auto* shell = new QWidget(parent);
          shell->setObjectName(QStringLiteral("test-shell"));
          return shell;
        },
        window_.get());
    layout->addWidget(gate_);
    window_->resize(1000, 800);
    window_->show();
  }
  // The gate holds a raw pointer to the model, so it is deleted first. Left to the window it would
  // go too late, since members are destroyed in reverse order and model_ goes before window_.
  // Deleting a child takes it out of its parent, so the window does not delete it again.
  ~GateWindow() {
    delete gate_;
    model_->dispose();
  }

  DesktopAuthGate& gate() { return *gate_; }
  DesktopAuthViewModel& model() { return *model_; }
  QWidget& window() { return *window_; }
  // Null while the gate shows the checking page or the shell; the lookups below have to allow for
  // that.
  DesktopSignInPage* page() { return gate_->signInPage(); }
  // Looks inside the sign-in page only, by object name and type. The default type matches any
  // widget, so shows() works for labels and buttons alike; null means no page or no such child.
  template <typename T = QWidget>
  T* find(const char* key) {
    return page() == nullptr ? nullptr : page()->findChild<T*>(QString::fromLatin1(key));
  }
  // An empty string stands for a missing page, a missing label or a hidden one.
  // isVisibleTo(page()) asks whether the label would be seen if the page were, so the state of the
  // window around it does not matter.
  QString text(const char* key) {
    auto* label = find<QLabel>(key);
    return label == nullptr || !label->isVisibleTo(page()) ? QString() : label->text();
  }
  bool shows(const char* key) {
    auto* widget = find(key);
    return widget != nullptr && widget->isVisibleTo(page());
  }

  int updateChecks = 0;
  int shellsBuilt = 0;

 private:
  // Declared before the model because the constructor fills them in this order.
  std::unique_ptr<QWidget> window_;
  std::unique_ptr<DesktopAuthViewModel> model_;
  // Owned by the window as its child, but deleted by hand in the destructor.
  DesktopAuthGate* gate_ = nullptr;
};

// Shared set-up for the tests here. The fakes are plain members, so a test may replace auth or
// backend before it opens a window; a window that is already open keeps the ones it was given.
class DesktopAuthGateTest : public ::testing::Test {
 protected:
  // Runs before the test body, so each view model a test builds already finds the virtual clock in
  // place.
  void SetUp() override { Clock::install(clock); }
  // The windows of the test body are gone by now. Draining first lets work they left in the event
  // queue finish under the virtual clock before it is taken away.
  void TearDown() override {
    testing::drainEvents();
    Clock::install(nullptr);
  }

  // Reads auth and backend at the moment of the call, so replacements must be in place beforehand.
  // The fake publishes only after the window exists, when the model is there to hear it.
  std::unique_ptr<GateWindow> openSignedOut(std::shared_ptr<ErrorReportConsent> consent = nullptr,
                                            const char* language = "en") {
    auto window = std::make_unique<GateWindow>(auth, auth, testing::linkClientOver(backend), std::move(consent), language);
    auth->publish();
    return window;
  }
  // Returns false when the loop gives up before the condition holds, so callers wrap it in
  // ASSERT_TRUE.
  bool settle(const std::function<bool()>& done) { return testing::runLoopUntil(done); }

  std::shared_ptr<testing::VirtualClock> clock = std::make_shared<testing::VirtualClock>();
  std::shared_ptr<FakeAuthRepository> auth = std::make_shared<FakeAuthRepository>();
  std::shared_ptr<ScriptedLinkBackend> backend = std::make_shared<ScriptedLinkBackend>();
};

// The repository starts out with a member, so the gate must have its shell by the end of
// construction, with no turn of the event loop.
TEST_F(DesktopAuthGateTest, ARestoredMemberGoesStraightToTheShellAndNoLinkStarts) {
  auth = std::make_shared<FakeAuthRepository>(testing::linkedMember());
  GateWindow window(auth, auth, testing::linkClientOver(backend));
  EXPECT_EQ(window.gate().currentWidget(), window.gate().shell());
  ASSERT_NE(window.gate().shell(), nullptr);
  EXPECT_EQ(window.gate().shell()->objectName(), "test-shell");
  // Queued work gets its chance to run first; otherwise a page or a link start that was merely
  // late would go unnoticed.
  testing::drainEvents();
  EXPECT_EQ(window.page(), nullptr);
  EXPECT_EQ(window.gate().checkingPage(), nullptr);
  EXPECT_EQ(backend->starts, 0);
  EXPECT_EQ(window.shellsBuilt, 1);
}

// Uses a repository that has no backend and passes no link client at all.
TEST_F(DesktopAuthGateTest, WithoutABackendItChecksThenSaysSigningInIsUnavailableAndOffersNoNewCode) {
  auto unavailable = std::make_shared<account::UnavailableAuthRepository>();
  GateWindow window(unavailable, unavailable, nullptr);
  // The one "no session" arrives on the next turn; until then the gate only checks.
  ASSERT_NE(window.gate().checkingPage(), nullptr);
  EXPECT_EQ(window.gate().currentWidget(), window.gate().checkingPage());
  EXPECT_EQ(window.page(), nullptr);
  ASSERT_TRUE(settle([&] { return window.model().stage() == DesktopLinkStage::failed; }));
  EXPECT_EQ(window.gate().currentWidget(), window.page());
  EXPECT_EQ(window.gate().checkingPage(), nullptr);
  EXPECT_EQ(window.text("desktop-sign-in-failure-text"), "Signing in is not available in this build.");
  EXPECT_FALSE(window.shows("desktop-sign-in-retry"));
  EXPECT_FALSE(window.shows("desktop-sign-in-new-code"));
  // No cloud outage was set on this gate, so the way into the workspace stays hidden. The next
  // test sets one and expects the button.
  EXPECT_FALSE(window.shows("desktop-sign-in-open-library"));
  // The update check is still offered.
  window.find<QPushButton>("desktop-sign-in-check-for-updates")->click();
  EXPECT_EQ(window.updateChecks, 1);
}

// Without its cloud nobody can sign in on this computer: the page names the cause, a damaged cloud as such,
// and opens the workspace without a member so the sessions here stay usable.
TEST_F(DesktopAuthGateTest, WithoutItsCloudThePageNamesTheCauseAndOpensTheWorkspaceWithoutAMember) {
  struct Case {
    DesktopCloudOutage outage;
    const char* text;
  };
  const Case cases[] = {
      {DesktopCloudOutage::damaged,
       "The cloud data on this computer is damaged, so signing in is not available. Your sessions on this computer "
       "can still be opened."},
      {DesktopCloudOutage::unusable, "Signing in is not available in this build."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto unavailable = std::make_shared<account::UnavailableAuthRepository>();
    GateWindow window(unavailable, unavailable, nullptr);
    // Set before the loop has turned, while the gate is still on its checking page, so the page
    // that follows is expected to show the matching text.
    window.gate().setCloudOutage(c.outage);
    ASSERT_TRUE(settle([&] { return window.model().stage() == DesktopLinkStage::failed; }));
    EXPECT_EQ(window.text("desktop-sign-in-failure-text"), c.text);
    EXPECT_FALSE(window.shows("desktop-sign-in-retry"));
    ASSERT_TRUE(window.shows("desktop-sign-in-open-library"));
    // An outage alone does not open the workspace; it takes the click on the next line.
    EXPECT_FALSE(window.gate().showsWorkspaceWithoutMember());
    window.find<QPushButton>("desktop-sign-in-open-library")->click();
    ASSERT_NE(window.gate().shell(), nullptr);
    EXPECT_EQ(window.gate().currentWidget(), window.gate().shell());
    EXPECT_TRUE(window.gate().showsWorkspaceWithoutMember());
    // Opening the workspace this way leaves the model signed out. Whether the shell is on screen
    // can therefore not be told from the model's status; showsWorkspaceWithoutMember() tells the
    // two cases apart.
    EXPECT_EQ(window.model().status(), DesktopAuthStatus::signedOut);
    EXPECT_EQ(window.shellsBuilt, 1);
    // The page that was replaced may outlive the click itself, so it is looked for only after the
    // queue has run.
    testing::drainEvents();
    EXPECT_EQ(window.page(), nullptr);
  }
}

TEST_F(DesktopAuthGateTest, EachFailureHasItsTextAndOnlyTheUserAsksForANewCode) {
  struct Case {
    const char* status;
    const char* text;
  };
  const Case cases[] = {
      {"NOT_FOUND", "That code is no longer valid. Get a new one and try again."},
      {"UNAVAILABLE", "Could not reach Quorvane. Check your connection, then get a new code."},
      {"RESOURCE_EXHAUSTED", "Too many code requests from this device. Wait a few minutes, then try again."},
      {"INTERNAL", "Sign-in could not be completed. Get a new code and try again."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    // A new backend for each case brings the start count back to zero and drops the old script.
    backend = std::make_shared<ScriptedLinkBackend>();
    // Only the first start is scripted. The retry further down falls through to the backend's own
    // answer, which the page shows as ABCD 2345.
    backend->startScript.push_back(ScriptedLinkBackend::refusal(c.status));
    auto window = openSignedOut();
    ASSERT_TRUE(settle([&] { return window->model().stage() == DesktopLinkStage::failed; }));
    EXPECT_EQ(window->text("desktop-sign-in-failure-text"), c.text);
    // Time passes and the page waits for the user.
    clock->advance(std::chrono::minutes(10));
    testing::drainEvents();
    // Still one start after ten virtual minutes: a failure must not lead to a request the user did
    // not make.
    EXPECT_EQ(backend->starts, 1);
    auto* retry = window->find<QPushButton>("desktop-sign-in-retry");
    ASSERT_NE(retry, nullptr);
    EXPECT_EQ(retry->text(), "Get a new code");
    retry->click();
    ASSERT_TRUE(settle([&] { return window->model().stage() == DesktopLinkStage::waiting; }));
    EXPECT_EQ(backend->starts, 2);
    EXPECT_EQ(window->find<QLabel>("desktop-sign-in-code")->text(), "ABCD 2345");
  }
}

TEST_F(DesktopAuthGateTest, TheBodyFollowsTheLinkFromGettingACodeToTheShell) {
  // The copy stored in the answer and this one share their state, so completing startHeld later
  // releases the backend's held reply.
  Completer<> startHeld;
  auto answer = ScriptedLinkBackend::code("WXYZ6789");
  answer.gate = startHeld;
  backend->startScript.push_back(answer);
  // Queued from the beginning but used only by a poll, and none is due until the clock moves.
  backend->pollScript.push_back(ScriptedLinkBackend::approval());
  // Holds the sign-in itself, so the signing-in stage lasts long enough to be looked at.
  auth->signInGate = Completer<>();
  auto window = openSignedOut();

  // The page asks for its code by itself once it is on screen, and only once.
  ASSERT_TRUE(settle([&] { return window->model().stage() == DesktopLinkStage::starting; }));
  EXPECT_EQ(window->text("desktop-sign-in-progress-label"), "Getting a code…");
  EXPECT_TRUE(window->shows("desktop-sign-in-title"));
  EXPECT_EQ(window->text("desktop-sign-in-title"), "Sign in from your phone");

  startHeld.complete();
  ASSERT_TRUE(settle([&] { return window->model().stage() == DesktopLinkStage::waiting; }));
  auto* code = window->find<QLabel>("desktop-sign-in-code");
  ASSERT_NE(code, nullptr);
  // Eight characters are shown as two groups of four: WXYZ6789 becomes WXYZ 6789.
  EXPECT_EQ(code->text(), "WXYZ 6789");
  EXPECT_TRUE(code->textInteractionFlags() & Qt::TextSelectableByMouse);
  EXPECT_EQ(window->text("desktop-sign-in-code-label"), "Your code");
  EXPECT_EQ(window->text("desktop-sign-in-waiting"), "Waiting for approval on your phone…");
  EXPECT_EQ(window->text("desktop-sign-in-expiry"), "This code expires in a few minutes.");
  auto* qr = window->find<DesktopLinkQrCode>("desktop-sign-in-qr");
  ASSERT_NE(qr, nullptr);
  EXPECT_EQ(qr->size(), QSize(DesktopSignInPage::kQrSide, DesktopSignInPage::kQrSide));
  EXPECT_EQ(backend->starts, 1);

  // Two virtual seconds make the first poll due. It finds the approval, and the model goes on to
  // signing in, where the auth gate above stops it.
  clock->advance(std::chrono::milliseconds(2'000));
  ASSERT_TRUE(settle([&] { return window->model().stage() == DesktopLinkStage::signingIn; }));
  EXPECT_EQ(window->text("desktop-sign-in-progress-label"), "Signing you in…");

  auth->signInGate->complete();
  ASSERT_TRUE(settle([&] { return window->gate().shell() != nullptr; }));
  // Comparing the whole list also proves that the token was used once.
  EXPECT_EQ(auth->tokens, std::vector<std::string>{"custom-token"});
  EXPECT_EQ(window->gate().currentWidget(), window->gate().shell());
  EXPECT_EQ(window->page(), nullptr);
}

TEST_F(DesktopAuthGateTest, ASignOutReplacesTheShellWithAFreshPageThatAsksForANewCode) {
  auth = std::make_shared<FakeAuthRepository>(testing::linkedMember());
  GateWindow window(auth, auth, testing::linkClientOver(backend));
  ASSERT_NE(window.gate().shell(), nullptr);
  // Has to be scripted before the sign-out, because the fresh page asks for its code without a
  // click.
  backend->startScript.push_back(ScriptedLinkBackend::code("NEWC0DE2"));
  testing::await(window.model().signOut());
  ASSERT_TRUE(settle([&] { return window.model().stage() == DesktopLinkStage::waiting; }));
  EXPECT_EQ(window.gate().shell(), nullptr);
  EXPECT_EQ(window.gate().currentWidget(), window.page());
  EXPECT_EQ(window.find<QLabel>("desktop-sign-in-code")->text(), "NEWC 0DE2");
  // The one start belongs to the fresh page; the time spent in the shell added none.
  EXPECT_EQ(backend->starts, 1);
}

TEST_F(DesktopAuthGateTest, TheConsentSwitchIsThereOnlyWithAConsent) {
  {
    // The braces destroy this first window before the second opens over the same fakes.
    auto window = openSignedOut();
    ASSERT_TRUE(settle([&] { return window->page() != nullptr; }));
    EXPECT_EQ(window->page()->findChild<ErrorReportConsentToggle*>(), nullptr);
  }
  auto preferences = std::make_shared<InMemoryPreferencesStore>();
  auto consent = std::make_shared<ErrorReportConsent>(preferences);
  auto window = openSignedOut(consent);
  ASSERT_TRUE(settle([&] { return window->page() != nullptr; }));
  auto* toggle = window->page()->findChild<ErrorReportConsentToggle*>();
  ASSERT_NE(toggle, nullptr);
  EXPECT_FALSE(toggle->toggle()->isChecked());
  toggle->toggle()->click();
  // The click is given time to take effect, since the test does not require the grant to be stored
  // by the time click() returns.
  ASSERT_TRUE(settle([&] { return consent->isGranted(); }));
}

// The compact layout needs a window that is both short and wide. 900x600 is; 1000x800 is too tall
// and 700x600 too narrow.
TEST_F(DesktopAuthGateTest, AShortWideWindowPutsASmallerCodeBesideItsDetails) {
  struct Case {
    QSize window;
    bool compact;
    int qrSide;
  };
  const Case cases[] = {
      {{1000, 800}, false, DesktopSignInPage::kQrSide},
      {{900, 600}, true, DesktopSignInPage::kCompactQrSide},
      {{700, 600}, false, DesktopSignInPage::kQrSide},  // short but narrow: stacked
  };
  auto window = openSignedOut();
  ASSERT_TRUE(settle([&] { return window->model().stage() == DesktopLinkStage::waiting; }));
  // One window goes through all the sizes, so the last case also checks the way back from compact
  // to stacked.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.window.width());
    window->window().resize(c.window);
    testing::drainEvents();
    EXPECT_EQ(window->page()->isCompact(), c.compact);
    auto* qr = window->find<DesktopLinkQrCode>("desktop-sign-in-qr");
    ASSERT_NE(qr, nullptr);
    EXPECT_EQ(qr->width(), c.qrSide);
    // Both boxes are mapped to the page because the two widgets need not share a parent, and only
    // rectangles in the same coordinates can be compared.
    const QRect qrBox(qr->mapTo(window->page(), QPoint()), qr->size());
    auto* code = window->find<QLabel>("desktop-sign-in-code");
    const QRect codeBox(code->mapTo(window->page(), QPoint()), code->size());
    // Beside: the code starts level with the QR code's top half; stacked: below it.
    EXPECT_EQ(codeBox.top() < qrBox.bottom(), c.compact);
  }
}

TEST_F(DesktopAuthGateTest, TheSignInPageReadsRightToLeftInArabic) {
  auto window = openSignedOut(nullptr, "ar");
  ASSERT_TRUE(settle([&] { return window->model().stage() == DesktopLinkStage::waiting; }));
  EXPECT_EQ(window->text("desktop-sign-in-title"), QString::fromUtf8("سجّل الدخول من هاتفك"));
  EXPECT_EQ(window->page()->layoutDirection(), Qt::RightToLeft);
  // The code itself stays left to right.
  EXPECT_EQ(window->find<QLabel>("desktop-sign-in-code")->layoutDirection(), Qt::LeftToRight);
}

TEST_F(DesktopAuthGateTest, GivenAnotherViewModelItFollowsOnlyTheNewOne) {
  auto member = std::make_shared<FakeAuthRepository>(testing::linkedMember());
  GateWindow window(member, member, testing::linkClientOver(backend));
  QWidget* shell = window.gate().shell();
  ASSERT_NE(shell, nullptr);
  auto other = std::make_shared<FakeAuthRepository>(testing::linkedMember("member-2"));
  // Lives on the stack and is declared after the window, so it is destroyed first. The gate is
  // therefore pointed back at the first model before the test ends.
  DesktopAuthViewModel next(other, other, nullptr);
  window.gate().setViewModel(&next);
  // Moving between two signed-in models keeps the very same shell widget, even though the member
  // differs.
  EXPECT_EQ(window.gate().shell(), shell);
  // The old model's sign-out changes nothing now; the new one's does.
  testing::await(window.model().signOut());
  testing::drainEvents();
  EXPECT_EQ(window.gate().currentWidget(), shell);
  testing::await(next.signOut());
  ASSERT_TRUE(settle([&] { return window.page() != nullptr; }));
  EXPECT_EQ(window.gate().currentWidget(), window.page());
  // Back to the first model, signed out too: a page of its own asks it for a code.
  window.gate().setViewModel(&window.model());
  // The second model has no link client, so this start can only come from the first.
  ASSERT_TRUE(settle([&] { return backend->starts == 1; }));
  EXPECT_EQ(window.gate().currentWidget(), window.page());
  next.dispose();
}

TEST_F(DesktopAuthGateTest, ALanguageChangeRewritesThePageAndKeepsTheCode) {
  auto consent = std::make_shared<ErrorReportConsent>(std::make_shared<InMemoryPreferencesStore>());
  auto window = openSignedOut(consent);
  ASSERT_TRUE(settle([&] { return window->model().stage() == DesktopLinkStage::waiting; }));
  std::shared_ptr<const l10n::AppLocalizations> german =
      l10n::lookupAppLocalizations(l10n::LocaleTag::language("de"));
  // No turn of the loop follows before the checks, so the page must rewrite its texts within this
  // call.
  l10n::LocalizationScope::of(&window->window())->setLocalizations(german);
  EXPECT_EQ(window->text("desktop-sign-in-title").toStdString(), german->desktopLinkTitle());
  EXPECT_EQ(window->text("desktop-sign-in-waiting").toStdString(), german->desktopLinkWaiting());
  EXPECT_EQ(window->find<QLabel>("desktop-sign-in-code")->text(), "ABCD 2345");
  EXPECT_EQ(window->find<QPushButton>("desktop-sign-in-check-for-updates")->text().toStdString(),
            german->desktopCheckForUpdates());
  auto* toggle = window->page()->findChild<ErrorReportConsentToggle*>();
  ASSERT_NE(toggle, nullptr);
  EXPECT_EQ(toggle->toggle()->accessibleName().toStdString(), german->errorReportConsentShare());
  // The switch is rewritten in place; building a second one would leave two on the page.
  EXPECT_EQ(window->page()->findChildren<ErrorReportConsentToggle*>().size(), 1);
  // A new language must not request a new code, as the user may be entering the shown one on the
  // phone.
  EXPECT_EQ(backend->starts, 1);
}

}  // namespace
}  // namespace quorvane::desktop
