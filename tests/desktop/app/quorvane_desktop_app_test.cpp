/*
 * Runs the root view inside a shown QWidget window over test doubles: a virtual clock, a scripted
 * link backend, a recording messenger and a fake sign-in repository. The fixture prepares one set
 * of services, open() builds a new window and root view from them, and each test acts on that view
 * and reads the outcome from it or from fields that outlive the window. Much of the root view's
 * reaction arrives through the event loop, so tests wait for a state with settle() or drain
 * pending events before they compare. Destroying the window ends the root view's life, and several
 * tests check what it gives back at that point.
 */
#include "desktop/app/quorvane_desktop_app.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDialog>
#include <QLabel>
#include <QVBoxLayout>
#include <algorithm>
#include <stdexcept>

#include "core/features/account/presentation/desktop_auth_view_model.h"
#include "core/platform/channels/channel_hub.h"
#include "core/platform/channels/standard_codec.h"
#include "core/platform/observability/app_observability.h"
#include "desktop/app/desktop_app_services.h"
#include "desktop/app/desktop_menu_bar.h"
#include "desktop/app/desktop_modal_route_observer.h"
#include "desktop/app/desktop_root_task_centre.h"
#include "desktop/features/account/desktop_auth_gate.h"
#include "desktop/features/diagnostics/error_report_consent_dialog.h"
#include "desktop/features/settings/desktop_settings_page.h"
#include "desktop/shell/desktop_shell.h"
#include "desktop/shell/desktop_shell_frame.h"
#include "desktop/shell/desktop_sidebar.h"
#include "desktop/widgets/desktop_snack_bar_host.h"
#include "l10n/app_localizations_lookup.h"
#include "l10n/localization_scope.h"
#include "tests/support/fake_sign_in.h"
#include "tests/support/main_loop.h"
#include "tests/support/recording_messenger.h"
#include "tests/support/virtual_clock.h"

namespace quorvane::desktop {
namespace {

using account::DesktopAuthStatus;
using settings::AppLanguagePreference;
using testing::FakeAuthRepository;
using testing::ScriptedLinkBackend;

using testing::RecordingMessenger;

// A task centre that counts what the root view asks of it.
class CountingTaskCentre final : public DesktopRootTaskCentre {
 public:
  // Both callbacks are kept so that a test can call them the way a notifier would; the sign-out
  // test calls notifierTexts while the window is still there.
  void attachNotifier(std::function<const l10n::AppLocalizations*()> texts, std::function<void()> open) override {
    ++attached;
    notifierTexts = std::move(texts);
    openTaskList = std::move(open);
  }
  void detachNotifier() override { ++detached; }
  void clearForSignOut() override { ++clears; }
  // The reason is recorded before the answer is given, so the length of `reasons` tells whether
  // the exit gate came to the centre at all.
  QCoro::Task<bool> confirmQuit(QWidget&, DesktopExitReason reason) override {
    reasons.push_back(reason);
    co_return answer;
  }

  std::function<const l10n::AppLocalizations*()> notifierTexts;
  std::function<void()> openTaskList;
  std::vector<DesktopExitReason> reasons;
  int attached = 0, detached = 0, clears = 0;
  // False by default, so an exit that is allowed while this centre is attached shows that the
  // centre was not the one to decide.
  bool answer = false;
};

class QuorvaneDesktopAppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Clock::install(clock);
    AppObservability::resetForTesting();
    services.exitGuard = std::make_unique<DesktopExitGuard>(hub.appEnd());
    // Throws before it records anything: a refused save leaves `saved` as it was, and the
    // exception reaches whoever awaits the language change.
    services.saveLanguagePreference = [this](AppLanguagePreference preference) {
      if (refuseSaves) throw std::runtime_error("The platform preference store refused the write.");
      saved.push_back(preference);
    };
    services.desktopLinkClient = testing::linkClientOver(backend);
  }
  void TearDown() override {
    // The window goes first, while the virtual clock is still installed, and the drain then runs
    // what its destruction left in the queue. Left to the member destructors, the root view would
    // be torn down after the clock had been taken away.
    window.reset();
    testing::drainEvents();
    Clock::install(nullptr);
    AppObservability::resetForTesting();
  }

  // The root view in a shown window, over `auth` (a member or none), in the given language.
  QuorvaneDesktopApp& open(std::shared_ptr<FakeAuthRepository> repository, DesktopRootTaskCentre* centre = nullptr,
                           AppLanguagePreference language = AppLanguagePreference::english) {
    // One object fills both the repository and the token authenticator role, so the tests have a
    // single place to publish from. The services must be complete here, since the root view is
    // constructed from them a few lines below.
    auth = std::move(repository);
    services.authRepository = auth;
    services.customTokenAuthenticator = auth;
    services.languagePreference = language;
    // Assigning a new window destroys an earlier one together with its root view, so a reference
    // returned by a previous open() must not be used after this.
    window = std::make_unique<QWidget>();
    // A layout constructed with a widget as its parent installs itself there, which is why
    // window->layout() is not null below and nothing has to delete it.
    new QVBoxLayout(window.get());
    root = new QuorvaneDesktopApp(services, &messenger, window.get(), centre);
    window->layout()->addWidget(root);
    window->resize(1200, 800);
    window->show();
    return *root;
  }
  // A route without a label reads as an empty string, so a wait on a named route simply goes on
  // instead of throwing.
  std::string route() const { return root->currentRoute().label().value_or(""); }
  bool settle(const std::function<bool()>& done) { return testing::runLoopUntil(done); }

  std::shared_ptr<testing::VirtualClock> clock = std::make_shared<testing::VirtualClock>();
  // Declared ahead of `messenger`, whose initialiser calls hub.appEnd(), and ahead of `services`,
  // whose exit guard is made over the same end. Members are destroyed in reverse order, so the hub
  // outlives both.
  channels::ChannelHub hub;
  RecordingMessenger messenger{hub.appEnd()};
  std::shared_ptr<ScriptedLinkBackend> backend = std::make_shared<ScriptedLinkBackend>();
  std::shared_ptr<FakeAuthRepository> auth;
  DesktopAppServices services;
  std::vector<AppLanguagePreference> saved;
  bool refuseSaves = false;
  CountingTaskCentre centre;  // outlives the window, as a run's centre outlives its root view
  std::unique_ptr<QWidget> window;
  // Owned by `window` through its layout: valid only from open() until the window is reset.
  QuorvaneDesktopApp* root = nullptr;
};

// With no member and nothing published yet, the gate has to stay on its checking page;
// auth->publish() is what moves it on to signed out.
TEST_F(QuorvaneDesktopAppTest, AColdSignedOutStartChecksThenAsksForACodeAndClearsNothing) {
  auto& app = open(std::make_shared<FakeAuthRepository>(), &centre);
  EXPECT_EQ(app.gate()->currentWidget(), app.gate()->checkingPage());
  ASSERT_TRUE(settle([&] { return route() == "auth.checking"; }));
  auth->publish();
  ASSERT_TRUE(settle([&] { return app.gate()->signInPage() != nullptr && backend->starts == 1; }));
  ASSERT_TRUE(settle([&] { return route() == "auth.signedOut"; }));
  // Going from checking to signed out is not a sign-out, so the task centre must keep what it
  // holds.
  EXPECT_EQ(centre.clears, 0);
  EXPECT_EQ(app.shell(), nullptr);
  // Signed out, the application menu offers the update check alone besides the host's own entries.
  ASSERT_NE(app.menuBar(), nullptr);
  ASSERT_EQ(app.menuBar()->entries().size(), 1u);
  EXPECT_EQ(app.menuBar()->entries()[0].text, "Check for updates");
}

TEST_F(QuorvaneDesktopAppTest, ARestoredMemberGetsTheShellAndSigningOutClearsTheTaskCentreOnce) {
  auto& app = open(std::make_shared<FakeAuthRepository>(testing::linkedMember()), &centre);
  // A member handed to the repository at construction brings the shell up within open(), with no
  // publish() and no turn of the event loop.
  ASSERT_NE(app.shell(), nullptr);
  // The queue is drained before the zero is checked, so a link start that was merely posted would
  // be caught. It also makes the later wait for one start count the new sign-in page alone.
  testing::drainEvents();
  EXPECT_EQ(backend->starts, 0);
  EXPECT_EQ(route(), "sessions");
  EXPECT_EQ(app.menuBar()->entries().size(), 4u);

  testing::await(app.auth().signOut());
  ASSERT_TRUE(settle([&] { return app.gate()->signInPage() != nullptr && backend->starts == 1; }));
  EXPECT_EQ(app.shell(), nullptr);
  EXPECT_EQ(centre.clears, 1);
  EXPECT_EQ(route(), "auth.signedOut");
  EXPECT_EQ(app.menuBar()->entries().size(), 1u);
  // The notifier was attached for the window's life and opens the task list through the shell.
  EXPECT_EQ(centre.attached, 1);
  ASSERT_NE(centre.notifierTexts(), nullptr);
  // The centre is a fixture field and survives this, so its detach count can still be read once
  // the root view is gone.
  window.reset();
  EXPECT_EQ(centre.detached, 1);
}

TEST_F(QuorvaneDesktopAppTest, ADialogOverTheWindowIsTheOverlayUntilItCloses) {
  struct Case {
    const char* objectName;
    std::string label;
  };
  const Case cases[] = {
      {"exportDialog", "exportDialog"},
      {"bug-report", "QDialog"},  // not an identifier: the class name stands in
      {"", "QDialog"},
  };
  auto& app = open(std::make_shared<FakeAuthRepository>(testing::linkedMember()));
  // Each dialog leaves the route in two ways, hidden and then destroyed while shown. For the first
  // case the route goes from "sessions" to "sessions > exportDialog" and back, twice over.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.objectName);
    auto* dialog = new QDialog(&app);
    dialog->setObjectName(QString::fromLatin1(c.objectName));
    dialog->show();
    ASSERT_TRUE(settle([&] { return route() == "sessions > " + c.label; })) << route();
    dialog->hide();
    ASSERT_TRUE(settle([&] { return route() == "sessions"; })) << route();
    // One destroyed while shown leaves too.
    dialog->show();
    // The exact label was checked on the first showing, so here it is enough that some overlay is
    // reported before the dialog is deleted.
    ASSERT_TRUE(settle([&] { return route() != "sessions"; }));
    delete dialog;
    ASSERT_TRUE(settle([&] { return route() == "sessions"; })) << route();
  }
  // The label function takes other widgets than dialogs too; here it is given the root view
  // itself.
  EXPECT_EQ(DesktopModalRouteObserver::routeLabel(app), "rootView");
}

TEST_F(QuorvaneDesktopAppTest, ALanguageSwitchAppliesToTheShellAndTheMenusAtOnce) {
  auto& app = open(std::make_shared<FakeAuthRepository>(testing::linkedMember()));
  ASSERT_NE(app.shell(), nullptr);
  // A member starts on the sessions page, so moving to another destination first lets the later
  // check tell a kept shell state from one that fell back to the start.
  testing::await(app.shell()->selectDestination(DesktopDestination::layouts));
  testing::drainEvents();
  const int sidebarWidth = app.shell()->frame()->sidebarBoxWidth();
  const double storedSidebarWidth = app.shell()->sidebarWidth();
  // Drops what opening the window sent, so that appliedLocales() below lists the language switches
  // alone.
  messenger.calls.clear();

  // The language in effect saves nothing.
  testing::await(app.setLanguagePreference(AppLanguagePreference::english));
  EXPECT_TRUE(saved.empty());

  testing::await(app.setLanguagePreference(AppLanguagePreference::german));
  const auto german = l10n::lookupAppLocalizations(l10n::LocaleTag::language("de"));
  EXPECT_EQ(saved, std::vector<AppLanguagePreference>{AppLanguagePreference::german});
  ASSERT_NE(app.shell(), nullptr);
  const auto* settingsItem = app.shell()->sidebar()->item(DesktopDestination::settings);
  EXPECT_EQ(settingsItem->label().toStdString(), german->navSettings());
  EXPECT_EQ(app.shell()->currentDestination(), DesktopDestination::layouts);
  testing::drainEvents();
  // The width the driver gave the sidebar is kept; the box widens only as far as the new language's labels ask.
  EXPECT_EQ(app.shell()->sidebarWidth(), storedSidebarWidth);
  // If the box was 240 wide and the German labels need 260, it becomes 260; if they need 230, it
  // stays at 240.
  EXPECT_EQ(app.shell()->frame()->sidebarBoxWidth(),
            std::max(sidebarWidth, app.shell()->sidebar()->minimumSizeHint().width()));
  EXPECT_EQ(app.layoutDirection(), Qt::LeftToRight);
  // Waits for the first locale call and then drains the queue, so a second, repeated call would
  // show up as an extra entry in the list.
  ASSERT_TRUE(settle([&] { return !messenger.appliedLocales().empty(); }));
  testing::drainEvents();
  EXPECT_EQ(messenger.appliedLocales(), std::vector<std::string>{"de"});

  // Qt's own texts (the file panels') follow too.
  const auto lookIn = [] { return QCoreApplication::translate("QFileDialog", "Look in:"); };
  // translate() looks the text up at each call and returns the source text when no installed
  // translator has it, so any difference proves that a Qt translation is in effect.
  EXPECT_NE(lookIn(), QStringLiteral("Look in:"));

  testing::await(app.setLanguagePreference(AppLanguagePreference::arabic));
  EXPECT_EQ(app.layoutDirection(), Qt::RightToLeft);
  EXPECT_EQ(app.shell()->layoutDirection(), Qt::RightToLeft);
  // Looks for either of two common Arabic letters, alef and lam, instead of a full phrase, so the
  // check does not depend on how Qt words its translation.
  EXPECT_TRUE(lookIn().contains(QChar(0x0627)) || lookIn().contains(QChar(0x0644))) << lookIn().toStdString();

  refuseSaves = true;
  try {
    testing::await(app.setLanguagePreference(AppLanguagePreference::french));
    ADD_FAILURE() << "the refused save was not reported";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "The platform preference store refused the write.");
  }
  // The save is refused before the switch takes effect: both the stored preference and the texts
  // looked up from the widget stay Arabic.
  EXPECT_EQ(app.languagePreference(), AppLanguagePreference::arabic);
  EXPECT_EQ(l10n::l10n(&app).localeName(), "ar");
  // Without the window Qt speaks its own English again.
  window.reset();
  // Translators are installed on the application, not on a window. One left behind would change
  // Qt's texts for the tests that follow in the same process.
  EXPECT_EQ(lookIn(), QStringLiteral("Look in:"));
}

TEST_F(QuorvaneDesktopAppTest, WithoutAFeedTheUpdateCheckSaysSoAlsoOnTheSignInPage) {
  auto& app = open(std::make_shared<FakeAuthRepository>());
  auth->publish();
  ASSERT_TRUE(settle([&] { return app.gate()->signInPage() != nullptr; }));
  app.checkForUpdates();
  // The label may not exist before the first message, hence the null test ahead of isVisible().
  ASSERT_TRUE(settle([&] { return app.messages().label() != nullptr && app.messages().label()->isVisible(); }));
  EXPECT_EQ(app.messages().label()->text(), "This build gets its updates from your system’s package manager.");
}

TEST_F(QuorvaneDesktopAppTest, TheConsentIsAskedAfterTheFirstFrameOnlyWhileUnasked) {
  struct Case {
    ErrorReportConsentAnswer answer;
    bool asked;
  };
  for (const auto& c : {Case{ErrorReportConsentAnswer::unasked, true}, Case{ErrorReportConsentAnswer::declined, false}}) {
    SCOPED_TRACE(c.asked);
    // Each round gets its own consent object over a new in-memory store, set before open(), so
    // nothing answered in the first round can carry over into the second.
    services.errorReportConsent =
        std::make_shared<ErrorReportConsent>(std::make_shared<InMemoryPreferencesStore>(), c.answer);
    open(std::make_shared<FakeAuthRepository>(testing::linkedMember()));
    // Asked over the window that hosts the root view, not over the view alone. A prompt that must not come
    // is given a few seconds to show itself; one that must is waited for as long as it takes.
    const bool shown = testing::runLoopUntil(
        [&] {
          auto* dialog = window->findChild<ErrorReportConsentDialog*>();
          return dialog != nullptr && dialog->isVisible();
        },
        c.asked ? std::chrono::milliseconds(std::chrono::minutes(1)) : std::chrono::milliseconds(3000));
    EXPECT_EQ(shown, c.asked);
    if (shown) {
      auto* dialog = window->findChild<ErrorReportConsentDialog*>();
      EXPECT_EQ(dialog->parentWidget(), window.get());
      EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    }
    // The prompt is closed before its parent window is destroyed, and the drain after that lets
    // the round finish before the next window opens.
    if (auto* dialog = window->findChild<ErrorReportConsentDialog*>()) dialog->reject();
    window.reset();
    testing::drainEvents();
  }
}

TEST_F(QuorvaneDesktopAppTest, TheQuitGateAsksTheTaskCentreOnlyWhileTheWindowIsThere) {
  // The guard belongs to the services and outlives both windows. The root view puts its gate there
  // when it is built and takes it away when it is destroyed, which the empty gate after each reset
  // shows.
  auto* guard = services.exitGuard.get();
  {
    // Without a centre nothing can be cut off.
    open(std::make_shared<FakeAuthRepository>(testing::linkedMember()));
    ASSERT_TRUE(guard->gate());
    EXPECT_TRUE(testing::await(guard->gate()(DesktopExitReason::quit)));
    window.reset();
    EXPECT_FALSE(guard->gate());
  }
  auto& app = open(std::make_shared<FakeAuthRepository>(testing::linkedMember()), &centre);
  // The centre's default answer of false comes back through the gate, and the reason arrives
  // unchanged.
  EXPECT_FALSE(testing::await(guard->gate()(DesktopExitReason::update)));
  EXPECT_EQ(centre.reasons, std::vector<DesktopExitReason>{DesktopExitReason::update});
  // A window not on screen has nothing to ask over.
  window->hide();
  // True although the centre would answer false, and the count of reasons stays at one: a hidden
  // window is let go without asking.
  EXPECT_TRUE(testing::await(app.confirmExit(DesktopExitReason::quit)));
  EXPECT_EQ(centre.reasons.size(), 1u);
  window.reset();
  EXPECT_FALSE(guard->gate());
}

// Saves pictures of the shell before and after a live switch to Arabic, and of the sign-in page in both
// languages. It runs only when QUORVANE_SCREENSHOT_DIR names a folder, under a real display (Xvfb):
//   xvfb-run -a env QT_QPA_PLATFORM=xcb QUORVANE_SCREENSHOT_DIR=/tmp/shots \
//     build/bin/desktop_tests --gtest_filter='QuorvaneDesktopAppTest.Screenshots*'
TEST_F(QuorvaneDesktopAppTest, ScreenshotsBeforeAndAfterALiveSwitchToArabic) {
  const QString folder = qEnvironmentVariable("QUORVANE_SCREENSHOT_DIR");
  if (folder.isEmpty()) GTEST_SKIP() << "QUORVANE_SCREENSHOT_DIR not set";
  // The predicate never holds, so the loop runs for the full 400 ms and gives layout and painting
  // time to finish. A failed assertion inside the lambda returns from the lambda only, so the
  // remaining pictures are still attempted.
  const auto save = [&](const QString& name) {
    testing::runLoopUntil([] { return false; }, std::chrono::milliseconds(400));
    ASSERT_TRUE(window->grab().save(folder + QLatin1Char('/') + name));
  };
  auto& app = open(std::make_shared<FakeAuthRepository>(testing::linkedMember()));
  window->resize(1440, 900);
  save(QStringLiteral("root-shell-en.png"));
  testing::await(app.setLanguagePreference(AppLanguagePreference::arabic));
  save(QStringLiteral("root-shell-ar-live.png"));
  testing::await(app.auth().signOut());
  ASSERT_TRUE(settle([&] { return app.gate()->signInPage() != nullptr && backend->starts == 1; }));
  save(QStringLiteral("root-sign-in-ar-live.png"));
}

// The settings page is the member's Settings destination; a language chosen there is stored and put in
// effect live: the same shell and page, now in the new language.
TEST_F(QuorvaneDesktopAppTest, TheSettingsPageStoresAChosenLanguageAndSwitchesTheWindowLive) {
  auto& app = open(std::make_shared<FakeAuthRepository>(testing::linkedMember()));
  auth->publish();
  ASSERT_TRUE(settle([&] { return app.shell() != nullptr; }));
  testing::await(app.shell()->selectDestination(DesktopDestination::settings));
  auto* page = qobject_cast<DesktopSettingsPage*>(app.shell()->page(DesktopDestination::settings));
  ASSERT_NE(page, nullptr);
  EXPECT_NE(page->findChild<QWidget*>(QStringLiteral("desktop-settings-group-display")), nullptr);

  // A QPointer turns null when its object is destroyed, so a shell that was rebuilt would fail the
  // comparison below even if it landed at the same address.
  QPointer<DesktopShell> before(app.shell());
  testing::await(page->setLanguagePreference(AppLanguagePreference::german));
  EXPECT_EQ(saved, std::vector<AppLanguagePreference>{AppLanguagePreference::german});
  EXPECT_EQ(app.shell(), before.data());
  EXPECT_EQ(page->shownLanguage(), AppLanguagePreference::german);
  EXPECT_EQ(page->breadcrumb()->at(0).label, QStringLiteral("Einstellungen"));
  EXPECT_EQ(app.shell()->texts().navSettings(), QStringLiteral("Einstellungen"));

  // A refused save keeps the language in effect and says so on the page.
  refuseSaves = true;
  // Unlike the root view's own setLanguagePreference, which throws to its caller, the page absorbs
  // the refusal and shows it through languageSaveFailed(), so this await returns normally.
  testing::await(page->setLanguagePreference(AppLanguagePreference::french));
  EXPECT_TRUE(page->languageSaveFailed());
  EXPECT_EQ(app.languagePreference(), AppLanguagePreference::german);
}

}  // namespace
}  // namespace quorvane::desktop
