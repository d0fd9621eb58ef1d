/*
 * Checks the menu translations at three levels: the JSON tables themselves, the choice of start-up
 * language, and the menu bar as it changes when a language arrives over the channel. Preferences
 * and copied tables are written into a temporary home before the window is set up, and the calls
 * then go through the hub as the application would send them. Most checks address menus by
 * position: 0 is the application menu, 1 Edit, 2 View and 3 Window.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <fstream>

#include "core/platform/channels/channel_hub.h"
#include "runner/main_window.h"
#include "runner/menus/desktop_menu_localization_controller.h"
#include "tests/support/main_loop.h"
#include "tests/support/temp_home.h"

namespace quorvane::host {
namespace {

const QStringList kLanguages = {"ar", "de", "en", "es", "fr", "hu", "id", "it", "ja", "nl", "pl", "pt", "th", "zh"};

// A file that can't be opened, or that holds no JSON object, gives an empty object, so a missing
// table shows up as failed key checks rather than a crash.
QJsonObject table(const QString& root, const QString& code) {
  QFile file(root + "/" + code + "/DesktopMenu.json");
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QJsonDocument::fromJson(file.readAll()).object();
}

// A copy of the built-in tables without the languages named in `missing`.
QString copyTables(const std::filesystem::path& dir, const QStringList& missing = {}) {
  // A language in `missing` gets no folder at all. The target must be a fresh directory, because
  // QFile::copy doesn't overwrite an existing file.
  const QString root = QString::fromStdString((dir / "menus").string());
  for (const QString& code : kLanguages) {
    if (missing.contains(code)) continue;
    QDir().mkpath(root + "/" + code);
    QFile::copy(":/desktop_menu/" + code + "/DesktopMenu.json", root + "/" + code + "/DesktopMenu.json");
  }
  return root;
}

QStringList topTitles(QMenuBar& bar) {
  QStringList titles;
  for (QAction* action : bar.actions()) titles << action->text();
  return titles;
}

// The action must carry a menu, since `menu()` is used without a null check. Separators become
// "-", so their positions are compared along with the titles.
QStringList itemTitles(QAction& top) {
  QStringList titles;
  for (QAction* action : top.menu()->actions())
    titles << (action->isSeparator() ? QStringLiteral("-") : action->text());
  return titles;
}

// One call on the localisation channel from the application's end, awaited.
channels::MethodReply callMenus(channels::ChannelHub& hub, channels::ChannelValue arguments,
                                const char* method = "applyLocale") {
  // The hub and the host side registered on it must stay alive until this returns, because the
  // wait for the reply runs inside the call.
  channels::MethodChannel app(hub.appEnd(), "com.quorvane.desktop/native_menu_localization");
  return quorvane::testing::await(app.call(method, std::move(arguments)));
}

channels::ChannelMap code(const char* languageCode) { return {{"languageCode", languageCode}}; }

// The stream is a temporary, closed at the end of the statement, so the content is on disk when
// the caller goes on to read the preferences.
void writePreferences(const quorvane::testing::TempHome& home, const std::string& content) {
  std::ofstream(home.path() / "preferences.json") << content;
}

TEST(DesktopMenuTables, EveryLanguageTitlesEveryKey) {
  const QJsonObject english = table(":/desktop_menu", "en");
  // The start-up titles of the host's menus, the five fixed keys and "Services" are all keys.
  for (const char* key : {"Quorvane", "About APP_NAME", "Hide APP_NAME", "Hide Others", "Show All", "Quit APP_NAME",
                          "Services", "Edit", "Undo", "Redo", "Cut", "Copy", "Paste", "Select All", "View",
                          "Enter Full Screen", "Window", "Minimize", "Zoom"}) {
    EXPECT_TRUE(english.contains(key)) << key;
  }
  for (const QString& code : kLanguages) {
    const QJsonObject titles = table(":/desktop_menu", code);
    // Equal size together with a non-empty title for each English key means both tables have the
    // same keys. A missing key or a value that isn't a string turns into an empty string and fails
    // below.
    EXPECT_EQ(titles.size(), english.size()) << code.toStdString();
    for (const QString& key : english.keys()) {
      EXPECT_FALSE(titles.value(key).toString().isEmpty()) << code.toStdString() << " " << key.toStdString();
    }
  }
}

TEST(DesktopMenuLocalizationController, StartUpLanguage) {
  struct Case {
    const char* name;
    std::optional<std::string> preferences;
    QStringList preferred;
    QString expected;
  };
  // A usable stored code comes before the system list, and English is the last resort. System
  // entries are reduced to their language with either separator: fr-CA gives fr and ja_JP gives
  // ja. A stored code gets no such reduction, so pt-BR is passed over and the system's Japanese is
  // used instead of pt.
  const Case cases[] = {
      {"stored system follows the system", R"({"settings.languagePreference": "system"})", {"fr-CA", "en-US"}, "fr"},
      {"stored language wins", R"({"settings.languagePreference": "de"})", {"fr-CA", "en-US"}, "de"},
      {"no file, unsupported system language", std::nullopt, {"ru-RU"}, "en"},
      {"a code with a region is not stored form", R"({"settings.languagePreference": "pt-BR"})", {"ja_JP"}, "ja"},
      {"unreadable file counts as absent", "{not json", {"nl-NL"}, "nl"},
      {"a number counts as absent", R"({"settings.languagePreference": 3})", {}, "en"},
  };
  for (const auto& c : cases) {
    quorvane::testing::TempHome home;
    if (c.preferences) writePreferences(home, *c.preferences);
    EXPECT_EQ(
        DesktopMenuLocalizationController::resolvedInitialLanguageCode(home.path() / "preferences.json", c.preferred),
        c.expected)
        << c.name;
  }
}

TEST(MainWindowMenus, StartUpTitlesFollowTheStoredLanguage) {
  quorvane::testing::TempHome home;
  writePreferences(home, R"({"settings.languagePreference": "de"})");
  channels::ChannelHub hub;
  MainWindow window(hub.hostEnd());
  window.setUp();
  EXPECT_EQ(topTitles(*window.menuBar()), (QStringList{"Quorvane", "Bearbeiten", "Darstellung", "Fenster"}));
  // The table key is "About APP_NAME", so this also checks that the placeholder is filled with the
  // application's name.
  EXPECT_EQ(itemTitles(*window.menuBar()->actions().at(0)), (QStringList{"Über Quorvane", "-", "Quorvane beenden"}));
}

TEST(MainWindowMenus, ApplyLocaleReplacesTheMenusAfterTheFirst) {
  const QStringList english = {"Quorvane", "Edit", "View", "Window"};
  const QStringList german = {"Quorvane", "Bearbeiten", "Darstellung", "Fenster"};
  struct Case {
    const char* name;
    std::vector<channels::ChannelValue> arguments;  // one call each, in order
    std::string lastError;                          // empty: the last call succeeds
    QStringList titles;
    // Whether the Edit menu is a new object afterwards, which is separate from success. An invalid
    // code is refused before the menus are touched, but a missing table is reported after they
    // have been rebuilt, so the Thai cases fail and still expect true.
    bool replaced;
  };
  const Case cases[] = {
      {"de", {code("de")}, "", german, true},
      {"fr then de",
       {code("fr"), code("de")},
       "",
       german,
       true},
      {"pt-BR must match exactly", {channels::ChannelMap{{"languageCode", "pt-BR"}}}, "invalid_locale", english, false},
      {"empty code", {channels::ChannelMap{{"languageCode", ""}}}, "invalid_locale", english, false},
      {"no arguments", {channels::ChannelValue()}, "invalid_locale", english, false},
      {"a number", {channels::ChannelMap{{"languageCode", 7}}}, "invalid_locale", english, false},
      {"a list", {channels::ChannelList{"de"}}, "invalid_locale", english, false},
      {"missing Thai table",
       {code("th")},
       "localization_resource_unavailable",
       english,
       true},
      {"de then missing Thai starts again from the start-up titles",
       {code("de"), code("th")},
       "localization_resource_unavailable",
       english,
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    quorvane::testing::TempHome home;
    // Fixes the start-up language, so the English titles expected after a failure don't depend on
    // the machine's own language.
    writePreferences(home, R"({"settings.languagePreference": "en"})");
    channels::ChannelHub hub;
    MainWindow window(hub.hostEnd());
    // Thai stays a supported code but has no table here, which is what separates
    // `localization_resource_unavailable` from `invalid_locale`.
    window.setMenuResourceRoot(copyTables(home.path(), {"th"}));
    window.setUp();
    QMenuBar& bar = *window.menuBar();
    QAction* first = bar.actions().at(0);
    // Kept only to compare addresses later. A successful change replaces this menu, so the pointer
    // must not be dereferenced after the calls.
    QMenu* edit = bar.actions().at(1)->menu();
    channels::MethodReply reply;
    // Only the last reply is kept. In the de-then-th case the titles must end up English, not the
    // German left by the first call.
    for (const auto& arguments : c.arguments) reply = callMenus(hub, arguments);
    if (c.lastError.empty()) {
      EXPECT_TRUE(reply.isSuccess());
    } else {
      EXPECT_EQ(reply.code, c.lastError);
    }
    EXPECT_EQ(topTitles(bar), c.titles);
    EXPECT_EQ(bar.actions().at(0), first) << "the application menu is kept";
    EXPECT_EQ(bar.actions().at(1)->menu() != edit, c.replaced);
    // The replaced menus keep their identifiers and behaviour.
    EXPECT_EQ(bar.actions().at(3)->objectName(), "com.quorvane.desktop.menu.window");
    EXPECT_EQ(bar.actions().at(1)->menu()->actions().at(0)->shortcut(), QKeySequence(QKeySequence::Undo));
  }
}

TEST(MainWindowMenus, OtherMethodsAreNotImplementedAndAMissingBarIsUnavailable) {
  quorvane::testing::TempHome home;
  {
    channels::ChannelHub hub;
    MainWindow window(hub.hostEnd());
    window.setUp();
    // The argument is valid, so the refusal comes from the method name alone: names are matched
    // with their case.
    EXPECT_TRUE(callMenus(hub, code("de"), "ApplyLocale").isNotImplemented());
  }
  channels::ChannelHub hub;
  // With no menu bar, even a supported code gets an error reply, and asking for the templates
  // gives an empty list instead of failing.
  DesktopMenuLocalizationController controller(nullptr, {});
  controller.registerWith(hub.hostEnd());
  EXPECT_EQ(callMenus(hub, code("de")).code, "menu_unavailable");
  EXPECT_TRUE(controller.standardMenuTemplates().empty());
}

// The Edit entries act on whichever text widget has the focus, also in menus made after a language change.
TEST(MainWindowMenus, EditEntriesActOnTheFocusedText) {
  quorvane::testing::TempHome home;
  channels::ChannelHub hub;
  MainWindow window(hub.hostEnd());
  window.setUp();
  // The language changes before the Edit menu is looked up, so the actions triggered below belong
  // to the rebuilt menu.
  ASSERT_TRUE(callMenus(hub, code("fr")).isSuccess());
  auto* field = new QLineEdit(QStringLiteral("Spa sector 2"), window.appView());
  window.appView()->layout()->addWidget(field);
  window.show();
  window.activateWindow();
  // A widget receives keyboard focus only while its window is active, so the test waits here
  // before focusing the field.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  field->setFocus();
  // Starts with nothing selected, so the selection checked below must come from the menu entry.
  field->deselect();
  QMenu* edit = window.menuBar()->actions().at(1)->menu();
  // Actions are found by object name, which stays the same in every language. An id that doesn't
  // exist would give a null pointer here.
  const auto run = [&](const char* id) { edit->findChild<QAction*>(QString::fromLatin1(id))->trigger(); };
  run("selectAll");
  EXPECT_EQ(field->selectedText(), "Spa sector 2");
  // Each step depends on the one before: cut removes what selectAll selected, and undo brings back
  // what cut removed.
  run("cut");
  EXPECT_EQ(field->text(), "");
  run("undo");
  EXPECT_EQ(field->text(), "Spa sector 2");
}

// A title that is not a key of the table stays as it is; the application's own entries arrive translated.
TEST(DesktopMenuLocalizationController, TitlesThatAreNotKeysStay) {
  quorvane::testing::TempHome home;
  QMenuBar bar;
  QMenu* first = bar.addMenu("Quorvane");
  first->addAction("Réglages…");
  first->addAction("Copy");
  DesktopMenuLocalizationController controller(&bar, {});
  // Works directly on a bar that no window built. "Copy" is a key and becomes "Copier";
  // "Réglages…" is not, so it passes through unchanged. A code without a table, such as "xx"
  // below, returns false.
  ASSERT_TRUE(controller.localize(&bar, "fr"));
  EXPECT_EQ(itemTitles(*bar.actions().at(0)), (QStringList{"Réglages…", "Copier"}));
  EXPECT_FALSE(controller.localize(&bar, "xx"));
}

}  // namespace
}  // namespace quorvane::host
