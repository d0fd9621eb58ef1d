// The application's menu against the real host window and channels.
#include <gtest/gtest.h>

#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QVBoxLayout>

#include "core/platform/channels/channel_hub.h"
#include "desktop/app/desktop_menu_bar.h"
#include "desktop/shell/desktop_shell.h"
#include "l10n/app_localizations_lookup.h"
#include "l10n/localization_scope.h"
#include "runner/main_window.h"
#include "runner/menus/host_application_menu.h"
#include "tests/support/main_loop.h"
#include "tests/support/recording_messenger.h"
#include "tests/support/scoped_app_logging.h"
#include "tests/support/temp_home.h"

namespace quorvane::desktop {
namespace {

using quorvane::host::MainWindow;

std::shared_ptr<const l10n::AppLocalizations> catalogue(const char* locale) {
  return l10n::lookupAppLocalizations(l10n::LocaleTag::parse(locale));
}

using testing::RecordingMessenger;

// One count per menu action. The callbacks hold these by reference, so they may run only while the
// test's own Counters object is alive.
struct Counters {
  int updates = 0, tasks = 0, settings = 0, signOut = 0;
};

// The callbacks go in by position: updates, tasks, settings, sign-out. All four set stands for the
// signed-in state; the tests leave a place empty to have that entry dropped from the menu.
DesktopMenuBarInputs signedIn(Counters& counters) {
  return {[&] { ++counters.updates; }, [&] { ++counters.tasks; }, [&] { ++counters.settings; },
          [&] { ++counters.signOut; }};
}

class ApplicationMenuTest : public ::testing::Test {
 protected:
  // The window and the catalogue on root_ are in place before the menu bar is made, since the menu
  // bar works with both: it sends to the window's channel and takes its language from root_.
  void SetUp() override {
    window_.setUp();
    scope_ = l10n::LocalizationScope::install(&root_, catalogue("en"));
    menuBar_ = new DesktopMenuBar(recorder_, root_);
  }

  // Flattens the first top-level menu into strings, so that one comparison covers order, grouping,
  // texts and keys. A separator becomes "-", and an entry with a key gets it in brackets, as in
  // "Settings… [Ctrl+,]".
  QStringList applicationMenu() {
    QStringList titles;
    for (QAction* action : window_.menuBar()->actions().at(0)->menu()->actions()) {
      if (action->isSeparator()) {
        titles << QStringLiteral("-");
      } else {
        // toString() without an argument gives Qt's portable spelling, so the expected strings do
        // not depend on how the platform writes its keys.
        titles << action->text() +
                      (action->shortcut().isEmpty() ? QString() : " [" + action->shortcut().toString() + "]");
      }
    }
    return titles;
  }

  // The id sent over the channel is the QAction's object name. The entry is looked up at each call
  // because a rebuild may replace the actions; the result is null when the menu has no such entry.
  QAction* entry(const char* id) {
    return window_.menuBar()->actions().at(0)->menu()->findChild<QAction*>(QString::fromLatin1(id));
  }

  quorvane::testing::TempHome home_;
  // Declared before the window and the recorder, which take its two ends, so the hub is built
  // before them and destroyed after them.
  channels::ChannelHub hub_;
  MainWindow window_{hub_.hostEnd()};
  // Sits between the menu bar and the application's end of the hub: calls are noted here and still
  // reach the real window.
  RecordingMessenger recorder_{hub_.appEnd()};
  QWidget root_;
  l10n::LocalizationScope* scope_ = nullptr;
  DesktopMenuBar* menuBar_ = nullptr;
};

TEST_F(ApplicationMenuTest, EntriesFollowTheSignInState) {
  Counters counters;
  menuBar_->setInputs({[&] { ++counters.updates; }, {}, {}, {}});
  // The menu bar sends its request only once the event loop runs, so each change needs a drain
  // before the host's menu is read.
  quorvane::testing::drainEvents();
  EXPECT_EQ(applicationMenu(),
            (QStringList{"About Quorvane", "-", "Check for updates", "-", "Quit Quorvane [Ctrl+Q]"}));

  menuBar_->setInputs(signedIn(counters));
  quorvane::testing::drainEvents();
  EXPECT_EQ(applicationMenu(),
            (QStringList{"About Quorvane", "-", "Check for updates", "-", "Background Tasks [Ctrl+Shift+B]",
                         "Settings… [Ctrl+,]", "-", "Sign out", "-", "Quit Quorvane [Ctrl+Q]"}));

  // Signing out takes groups 3 and 4 away again.
  menuBar_->setInputs({[&] { ++counters.updates; }, {}, {}, {}});
  quorvane::testing::drainEvents();
  // Five again: About, separator, updates, separator, Quit.
  EXPECT_EQ(applicationMenu().size(), 5);
}

TEST_F(ApplicationMenuTest, EachEntryRunsItsActionOnce) {
  Counters counters;
  menuBar_->setInputs(signedIn(counters));
  quorvane::testing::drainEvents();
  for (const char* id : {"checkForUpdates", "backgroundTasks", "settings", "signOut"}) {
    ASSERT_NE(entry(id), nullptr) << id;
    // Triggers the host's action, not the callback: the selection has to travel back over the
    // channel, which is why the counts are read after the drain below.
    entry(id)->trigger();
  }
  quorvane::testing::drainEvents();
  EXPECT_EQ(counters.updates, 1);
  EXPECT_EQ(counters.tasks, 1);
  EXPECT_EQ(counters.settings, 1);
  EXPECT_EQ(counters.signOut, 1);

  // An id the menu never sent is ignored.
  channels::MethodChannel host(hub_.hostEnd(), DesktopMenuBar::kChannelName);
  EXPECT_TRUE(
      quorvane::testing::await(host.call("menuItemSelected", channels::ChannelMap{{"id", "format"}})).isSuccess());
  // Still one run for each of the four entries; the unknown id was answered with success but ran
  // nothing.
  EXPECT_EQ(counters.updates + counters.tasks + counters.settings + counters.signOut, 4);
}

TEST_F(ApplicationMenuTest, ALanguageChangeRebuildsTheEntriesAndTellsTheHostOnceAfterTheFrame) {
  Counters counters;
  menuBar_->setInputs(signedIn(counters));
  quorvane::testing::drainEvents();
  // Drops the calls made by the first set-up, so that what follows counts the language change
  // alone.
  recorder_.calls.clear();

  scope_->setLocalizations(catalogue("fr"));
  EXPECT_TRUE(recorder_.appliedLocales().empty()) << "the host hears of it only after the frame";
  quorvane::testing::drainEvents();
  EXPECT_EQ(recorder_.appliedLocales(), (std::vector<std::string>{"fr"}));
  EXPECT_EQ(applicationMenu().at(0), "À propos de Quorvane");
  // Position 5 follows About, separator, updates, separator and Background Tasks.
  EXPECT_EQ(applicationMenu().at(5), "Réglages… [Ctrl+,]");
  // The second top-level menu is not built from the entries sent here; its title shows that the
  // host applied the locale too.
  EXPECT_EQ(window_.menuBar()->actions().at(1)->text(), "Édition");

  // The same locale and state send nothing.
  recorder_.calls.clear();
  // These are new callback objects, yet nothing is sent: replacing a callback does not count as a
  // change while the same entries are present.
  menuBar_->setInputs(signedIn(counters));
  menuBar_->refresh();
  quorvane::testing::drainEvents();
  EXPECT_TRUE(recorder_.calls.empty());

  // Several changes before the frame give one request with the latest language.
  scope_->setLocalizations(catalogue("de"));
  scope_->setLocalizations(catalogue("ja"));
  quorvane::testing::drainEvents();
  EXPECT_EQ(recorder_.appliedLocales(), (std::vector<std::string>{"ja"}));
}

// In Arabic every shortcut column reads as Qt's native text held left to right, whichever of the entries and
// the language reaches the host first; back in English the menus show Qt's own column again.
TEST_F(ApplicationMenuTest, ShortcutsReadLeftToRightInArabicMenus) {
  Counters counters;
  menuBar_->setInputs(signedIn(counters));
  quorvane::testing::drainEvents();
  // Takes the part of each text after the tab, which Qt draws as the shortcut column. An entry
  // with a key but no tab gives an empty string rather than being skipped, so the list has one
  // item per shortcut.
  const auto shortcutColumns = [this] {
    QStringList columns;
    for (QAction* top : window_.menuBar()->actions()) {
      if (!top->menu()) continue;
      for (QAction* action : top->menu()->actions()) {
        if (action->isSeparator() || action->shortcut().isEmpty()) continue;
        const QString text = action->text();
        columns << (text.contains(QLatin1Char('\t')) ? text.section(QLatin1Char('\t'), 1) : QString());
      }
    }
    return columns;
  };
  // U+2066 and U+2069 open and close a left-to-right isolate. Without them the comma of "Ctrl+,"
  // would take the direction of the Arabic line and be drawn on the other side of "Ctrl".
  const auto heldNative = [this](const char* id) {
    return QChar(0x2066) + entry(id)->shortcut().toString(QKeySequence::NativeText) + QChar(0x2069);
  };

  scope_->setLocalizations(catalogue("ar"));
  quorvane::testing::drainEvents();
  ASSERT_EQ(window_.menuBar()->layoutDirection(), Qt::RightToLeft);
  EXPECT_EQ(entry("settings")->text().section(QLatin1Char('\t'), 1), heldNative("settings"));
  EXPECT_EQ(entry("backgroundTasks")->text().section(QLatin1Char('\t'), 1), heldNative("backgroundTasks"));
  // Pins the helper's result to a literal, so the comparisons above do not rest on the helper
  // alone.
  EXPECT_EQ(heldNative("settings"), QStringLiteral("\u2066Ctrl+,\u2069"));
  const QStringList arabic = shortcutColumns();
  // Settings, Background Tasks and Quit have keys at the least; this keeps the loop below from
  // passing on an empty list.
  ASSERT_GE(arabic.size(), 3);
  for (const QString& column : arabic) {
    EXPECT_TRUE(column.startsWith(QChar(0x2066)) && column.endsWith(QChar(0x2069))) << column.toStdString();
  }

  // Signing out and in again while in Arabic rebuilds the entries in a right-to-left menu.
  menuBar_->setInputs({[] {}, {}, {}, {}});
  // Lets the signed-out menu reach the host first. Without this drain the two changes would merge
  // into one and the entries would not be rebuilt.
  quorvane::testing::drainEvents();
  menuBar_->setInputs(signedIn(counters));
  quorvane::testing::drainEvents();
  EXPECT_EQ(entry("settings")->text().section(QLatin1Char('\t'), 1), heldNative("settings"));

  scope_->setLocalizations(catalogue("en"));
  quorvane::testing::drainEvents();
  for (const QString& column : shortcutColumns()) EXPECT_TRUE(column.isEmpty()) << column.toStdString();
  EXPECT_EQ(applicationMenu().at(5), "Settings… [Ctrl+,]");
  EXPECT_EQ(window_.menuBar()->actions().at(1)->text(), "Edit");
}

TEST_F(ApplicationMenuTest, ADeprecatedCodeIsSentInItsCurrentForm) {
  scope_->setLocalizations(catalogue("in_ID"));
  menuBar_->setInputs({[] {}, {}, {}, {}});
  quorvane::testing::drainEvents();
  // Both parts change: the old language code "in" becomes "id", and the region is left off.
  EXPECT_EQ(recorder_.appliedLocales(), (std::vector<std::string>{"id"}));
}

TEST(ApplicationMenuHostError, IsLoggedAndChangesNothing) {
  quorvane::testing::ScopedAppLogging logging;
  quorvane::testing::TempHome home;
  channels::ChannelHub hub;
  MainWindow window(hub.hostEnd());
  // Points the host at a folder that this test does not create, so the request for French finds no
  // tables and fails.
  window.setMenuResourceRoot(QString::fromStdString((home.path() / "no-tables").string()));
  window.setUp();
  QWidget root;
  l10n::LocalizationScope::install(&root, catalogue("fr"));
  DesktopMenuBar menu(hub.appEnd(), root);
  menu.setInputs({[] {}, {}, {}, {}});
  quorvane::testing::drainEvents();
  // The host keeps its English title, as the locale was not applied.
  EXPECT_EQ(window.menuBar()->actions().at(1)->text(), "Edit");
  bool warned = false;
  for (const auto& e : logging.log().visibleEntriesSnapshot()) {
    if (e.scope == "desktop.menu" && e.message == "Could not apply the selected locale to the native Linux menus.") {
      warned = true;
      EXPECT_EQ(*e.fields, (LogFields{{"locale", "fr"}, {"error", "localization_resource_unavailable"}}));
    }
  }
  EXPECT_TRUE(warned);
}

TEST(ApplicationMenuRequest, MalformedEntriesAreRefusedAndTheMenuStays) {
  quorvane::testing::TempHome home;
  channels::ChannelHub hub;
  MainWindow window(hub.hostEnd());
  window.setUp();
  channels::MethodChannel app(hub.appEnd(), DesktopMenuBar::kChannelName);
  const auto entries = [](channels::ChannelList list) { return channels::ChannelMap{{"entries", std::move(list)}}; };
  const channels::ChannelMap good{{"id", "a"}, {"text", "A"}, {"shortcut", "Ctrl+,"}, {"group", 2}};
  ASSERT_TRUE(quorvane::testing::await(app.call("setApplicationMenu", entries({good}))).isSuccess());
  const int count = window.menuBar()->actions().at(0)->menu()->actions().size();
  // In order: no entry list, no id, no text, the same id twice, an unknown key, a shortcut of two
  // key presses, and an entry that is not a map.
  const channels::ChannelValue bad[] = {
      channels::ChannelMap{},
      entries({channels::ChannelMap{{"text", "A"}}}),
      entries({channels::ChannelMap{{"id", "a"}}}),
      entries({good, good}),
      entries({channels::ChannelMap{{"id", "a"}, {"text", "A"}, {"shortcut", "Ctrl+Nonsense"}}}),
      entries({channels::ChannelMap{{"id", "a"}, {"text", "A"}, {"shortcut", "Ctrl+A, Ctrl+B"}}}),
      entries({"a"}),
  };
  for (const auto& arguments : bad) {
    EXPECT_EQ(quorvane::testing::await(app.call("setApplicationMenu", arguments)).code, "invalid_menu");
    // A list is refused as a whole: with the doubled id the first entry is valid by itself, but
    // the menu keeps its size.
    EXPECT_EQ(window.menuBar()->actions().at(0)->menu()->actions().size(), count);
  }
  EXPECT_TRUE(quorvane::testing::await(app.call("other")).isNotImplemented());
}

// The shell binds Ctrl+, and Ctrl+Shift+B; the menu shows them, and a key press runs exactly one binding.
TEST(ApplicationMenuShortcuts, EachKeyOpensItsDestinationOnce) {
  quorvane::testing::TempHome home;
  channels::ChannelHub hub;
  MainWindow window(hub.hostEnd());
  window.setUp();
  DesktopCurrentRoute route([](const std::string&) {});
  DesktopShellInputs inputs;
  inputs.currentRoute = &route;
  auto* shell = new DesktopShell(std::move(inputs), window.appView());
  window.appView()->layout()->addWidget(shell);
  Counters counters;
  l10n::LocalizationScope::install(shell, catalogue("en"));
  DesktopMenuBar menu(hub.appEnd(), *shell);
  menu.setInputs(signedIn(counters));
  window.show();
  window.activateWindow();
  // Qt delivers shortcuts only in the active window, so the key presses must wait for this.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  quorvane::testing::drainEvents();

  QTest::keyClick(&window, Qt::Key_Comma, Qt::ControlModifier);
  quorvane::testing::drainEvents();
  EXPECT_EQ(shell->currentDestination(), DesktopDestination::settings);
  QTest::keyClick(&window, Qt::Key_B, Qt::ControlModifier | Qt::ShiftModifier);
  quorvane::testing::drainEvents();
  EXPECT_EQ(shell->currentDestination(), DesktopDestination::tasks);
  // The menu's entries did not run a second time.
  EXPECT_EQ(counters.settings + counters.tasks, 0);
}

}  // namespace
}  // namespace quorvane::desktop
