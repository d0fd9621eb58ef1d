// The settings page's AI agents group over a real agent access service (in-memory preferences, a scripted
// secret store, a loopback server on a free port): what it shows in each state, what it copies, and that the
// access key never reaches the screen.

#include "desktop/features/settings/desktop_agent_access_section.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

#include <map>

#include "core/features/media_import/data/local_media_import_defaults_repository.h"
#include "desktop/features/settings/desktop_settings_page.h"
#include "desktop/shell/desktop_shell.h"
#include "desktop/theme/desktop_motion.h"
#include "desktop/theme/desktop_theme.h"
#include "l10n/app_localizations_lookup.h"
#include "l10n/localization_scope.h"
#include "tests/desktop/features/settings/settings_fakes.h"
#include "tests/support/main_loop.h"
#include "tests/support/scoped_app_logging.h"

namespace quorvane::desktop {
namespace {

using agent_access::AgentAccess;
using namespace settings_testing;
using quorvane::testing::await;
using quorvane::testing::runLoopUntil;

// Holds the secrets in a map, and its coroutines finish without ever suspending. Turning
// persistent off changes only what isPersistent() reports; entries are still kept and read back
// while the object lives.
class KeptSecrets final : public SecretStore {
 public:
  QCoro::Task<std::optional<std::string>> read(std::string name) override {
    const auto found = entries.find(name);
    // The second arm is spelled out as an optional because nullopt and a plain string share no
    // common type. A missing name gives nullopt, which stays distinct from a stored empty value.
    co_return found == entries.end() ? std::nullopt : std::optional<std::string>(found->second);
  }
  QCoro::Task<void> write(std::string name, std::string value) override {
    entries[name] = std::move(value);
    co_return;
  }
  QCoro::Task<void> remove(std::string name) override {
    entries.erase(name);
    co_return;
  }
  bool isPersistent() const override { return persistent; }
  std::map<std::string, std::string> entries;
  bool persistent = true;  // false: a store that forgets at quit, as without a secret service
};

// Each call makes a new secret store, so loading again over the same preferences keeps the saved
// settings but starts without a stored key. The server gets an empty tool list, as these tests
// look only at the section and the connection details.
std::shared_ptr<AgentAccess> loadAccess(std::shared_ptr<PreferencesStore> preferences, bool keptSecrets = true) {
  // Set before the load, so the service finds it there. Port 0 lets the system pick a free port,
  // and the real number is known only once the server listens.
  preferences->setInt(AgentAccess::kPortKey, 0);
  auto secrets = std::make_shared<KeptSecrets>();
  secrets->persistent = keptSecrets;
  auto loading = AgentAccess::load(std::move(preferences), std::move(secrets), [](std::string token) {
    return std::make_unique<agent_access::McpHttpServer>(std::move(token), std::vector<agent_access::McpTool>{});
  });
  return std::shared_ptr<AgentAccess>(await(std::move(loading)));
}

// Every text the section shows: labels, buttons and tooltips.
std::vector<QString> shownTexts(const QWidget& root) {
  // The search is recursive and includes hidden widgets, so a text in a hidden row is collected
  // too.
  std::vector<QString> texts;
  for (const auto* label : root.findChildren<QLabel*>()) texts.push_back(label->text());
  for (const auto* button : root.findChildren<QAbstractButton*>()) {
    texts.push_back(button->text());
    texts.push_back(button->toolTip());
  }
  return texts;
}

// Blank lines are kept as empty entries, so an index matches the line's place in the text:
// "a\n\nb" gives three entries with "b" at index 2.
std::vector<std::string> linesOf(const QString& text) {
  std::vector<std::string> lines;
  for (const auto& line : text.split(QLatin1Char('\n'))) lines.push_back(line.toStdString());
  return lines;
}

class DesktopAgentAccessSectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    access_ = loadAccess(preferences_);
    // Stands in for the system clipboard. It throws before recording, so a failed copy leaves
    // copied_ as it was, and it reads the flag at each call, so a test can flip it after the
    // section is built.
    section_ = std::make_unique<DesktopAgentAccessSection>(access_, snackBars_.host(), [this](const QString& text) {
      if (clipboardFails_) throw std::runtime_error("clipboard taken");
      copied_.push_back(text);
    });
  }

  // Needs the switch to be off, since checking a checked box sends no signal. Waiting for running
  // and not busy together lets the callers check a settled state. The assertion inside ends this
  // helper, not the test that called it.
  void switchOn() {
    section_->enableSwitch()->setChecked(true);
    ASSERT_TRUE(runLoopUntil([&] { return access_->running() && !access_->busy(); }));
  }

  // First member, so it is set up before the service is loaded and goes away after everything
  // else.
  testing::ScopedAppLogging logging_;
  // Shared with the service, so setting refuse on it during a test changes how later saves end.
  std::shared_ptr<RefusingPreferences> preferences_ = std::make_shared<RefusingPreferences>();
  std::shared_ptr<AgentAccess> access_;
  SnackBars snackBars_;
  std::vector<QString> copied_;
  bool clipboardFails_ = false;
  // Last member, so it is destroyed first, while the service, the snack bars and the list its
  // clipboard callback writes to still exist.
  std::unique_ptr<DesktopAgentAccessSection> section_;
};

TEST_F(DesktopAgentAccessSectionTest, OffShowsTheSwitchAloneAndOnShowsTheConnectRows) {
  // The section is never put on screen here, so isVisible() would be false for everything. The
  // checks below use isHidden(), which tells whether a child was itself hidden.
  EXPECT_FALSE(section_->enableSwitch()->isChecked());
  EXPECT_TRUE(section_->failureLine()->isHidden());
  EXPECT_TRUE(section_->connectRows()->isHidden());
  switchOn();
  EXPECT_TRUE(section_->enableSwitch()->isChecked());
  EXPECT_TRUE(section_->enableSwitch()->isEnabled());
  EXPECT_FALSE(section_->connectRows()->isHidden());
  EXPECT_TRUE(section_->failureLine()->isHidden());
  section_->enableSwitch()->setChecked(false);
  ASSERT_TRUE(runLoopUntil([&] { return !access_->running() && !access_->busy(); }));
  EXPECT_TRUE(section_->connectRows()->isHidden());
  // Read from the preferences and not from the service, to prove that the choice was stored.
  EXPECT_EQ(preferences_->getBool(AgentAccess::kEnabledKey), false);
}

TEST_F(DesktopAgentAccessSectionTest, TheCopiedTextsCarryTheAddressAndKeyThatTheScreenNeverShows) {
  switchOn();
  const std::string address = access_->address();
  // Built from the port the server really got, which has a value only while it listens. That is
  // why the switch goes on first.
  EXPECT_EQ(address, "http://127.0.0.1:" + std::to_string(*access_->listeningPort()) + "/mcp");
  section_->copyPromptButton()->click();
  section_->copyAddressButton()->click();
  // Both copies are awaited together. The prompt was clicked first, so it is entry 0 and the
  // address is entry 1.
  ASSERT_TRUE(runLoopUntil([&] { return copied_.size() == 2; }));
  const auto prompt = linesOf(copied_[0]);
  // Fatal on purpose: the indexes 3, 5 and 10 below are valid only if the size is right. Blank
  // lines count towards the 17, so a line added to the prompt shifts these numbers.
  ASSERT_EQ(prompt.size(), 17u);
  EXPECT_EQ(prompt[3], "URL: " + address);
  EXPECT_EQ(prompt[5], "Header: Authorization: Bearer " + access_->token());
  EXPECT_EQ(prompt[10], access_->claudeCodeCommand());
  EXPECT_TRUE(copied_[0].endsWith(QStringLiteral("committed or shared.")));
  EXPECT_EQ(copied_[1].toStdString(), address + "\nAuthorization: Bearer " + access_->token());
  // Compares the whole list, so an extra message or another order fails as well.
  EXPECT_EQ(snackBars_.shown, (std::vector<QString>{QStringLiteral("Prompt copied. Paste it into your agent."),
                                                    QStringLiteral("Copied")}));
  // Runs after both copies, so texts that changed because of a click are covered too.
  for (const auto& text : shownTexts(*section_)) {
    EXPECT_FALSE(text.contains(QString::fromStdString(access_->token()))) << text.toStdString();
  }
}

TEST_F(DesktopAgentAccessSectionTest, AReplacedKeyGoesIntoTheNextCopy) {
  switchOn();
  const std::string old = access_->token();
  section_->replaceKeyButton()->click();
  // The message marks the end of the replacement; the new key is compared only after it has
  // appeared.
  ASSERT_TRUE(runLoopUntil([&] { return !snackBars_.shown.empty(); }));
  EXPECT_EQ(snackBars_.shown.back(), QStringLiteral("Access key replaced"));
  EXPECT_NE(access_->token(), old);
  section_->copyAddressButton()->click();
  ASSERT_TRUE(runLoopUntil([&] { return copied_.size() == 1; }));
  // The copied address text ends with the key, so checking its end is enough to tell the new key
  // from the old one.
  EXPECT_TRUE(copied_[0].endsWith(QString::fromStdString(access_->token())));
}

TEST_F(DesktopAgentAccessSectionTest, FailuresShowTheirLineOrSnackBar) {
  // Set after SetUp has loaded the service, so the load is unaffected and the save made by
  // switching on is refused. The server must still start, as switchOn() waits for it to run.
  preferences_->refuse = true;
  switchOn();
  EXPECT_FALSE(section_->failureLine()->isHidden());
  EXPECT_EQ(section_->failureLine()->text(),
            QStringLiteral("This could not be saved, so it only lasts until you quit Quorvane."));
  clipboardFails_ = true;
  section_->copyPromptButton()->click();
  ASSERT_TRUE(runLoopUntil([&] { return !snackBars_.shown.empty(); }));
  // The apostrophe is the curly one; a straight one would not match.
  EXPECT_EQ(snackBars_.shown.back(), QStringLiteral("Couldn’t copy that."));
  // The failure is logged by its length only.
  for (const auto& entry : logging_.log().visibleEntriesSnapshot()) {
    EXPECT_EQ(entry.toJsonLine().find(access_->token()), std::string::npos);
  }
}

TEST_F(DesktopAgentAccessSectionTest, AKeyThatLastsTheRunIsNoFailureWhileTheSwitchIsOff) {
  // Replaces the service from SetUp with one whose secret store reports that it does not persist.
  // The section has to be rebuilt as well, because the old one shows the old service.
  access_ = loadAccess(preferences_, false);
  section_ = std::make_unique<DesktopAgentAccessSection>(access_, snackBars_.host(), [](const QString&) {});
  // Makes the next check meaningful: the service already reports a failed save, so the hidden line
  // is the section's own choice while the switch is off.
  ASSERT_TRUE(access_->saveFailed());
  EXPECT_TRUE(section_->failureLine()->isHidden());
  switchOn();
  EXPECT_FALSE(section_->failureLine()->isHidden());
  EXPECT_EQ(section_->failureLine()->text(),
            QStringLiteral("This could not be saved, so it only lasts until you quit Quorvane."));
  section_->enableSwitch()->setChecked(false);
  ASSERT_TRUE(runLoopUntil([&] { return !access_->running() && !access_->busy(); }));
  EXPECT_TRUE(section_->failureLine()->isHidden());
  // A switch turned off that was not saved would be on again next time: that is still said.
  switchOn();
  // Refused only after switching on was saved, so the stored value stays on while the user has
  // asked for off. The switch is off as in the check above, yet this time the line must show.
  preferences_->refuse = true;
  section_->enableSwitch()->setChecked(false);
  ASSERT_TRUE(runLoopUntil([&] { return !access_->running() && !access_->busy(); }));
  EXPECT_FALSE(section_->failureLine()->isHidden());
}

// Pictures of the settings root with the AI agents group off, on, with its save failure and off with a key no
// secret service keeps, for each
// language; only when QUORVANE_SCREENSHOT_DIR names a folder, under a real display (see the settings
// screenshot test for the command).
TEST(DesktopAgentAccessScreenshot, OffOnAndFailed) {
  const QString folder = qEnvironmentVariable("QUORVANE_SCREENSHOT_DIR");
  if (folder.isEmpty()) GTEST_SKIP() << "QUORVANE_SCREENSHOT_DIR not set";
  QDir().mkpath(folder);
  desktopTheme().applyTo(*qApp);
  // Set before the widgets are built, so that the pictures are less likely to catch a transition
  // halfway.
  setDesktopPrefersReducedMotion(true);
  testing::ScopedAppLogging logging;
  const QString only = qEnvironmentVariable("QUORVANE_SCREENSHOT_LANGUAGES");
  for (const char* language : {"en", "ar"}) {
    // With the variable unset both languages run; "ar" leaves only Arabic. Whole codes are
    // compared, and a code outside this list adds no picture.
    if (!only.isEmpty() && !only.split(QLatin1Char(',')).contains(QLatin1String(language))) continue;
    for (const char* state : {"off", "on", "failed", "off_unsaved_key"}) {
      std::shared_ptr<const l10n::AppLocalizations> texts =
          l10n::lookupAppLocalizations(l10n::LocaleTag::language(language));
      // Preferences, service and window are made anew for each picture, so a refused save in one
      // state cannot leak into the next.
      auto preferences = std::make_shared<RefusingPreferences>();
      media_import::LocalMediaImportDefaultsRepository importDefaults(preferences);
      // off_unsaved_key: no secret service keeps the key, and agent access is off.
      auto access = loadAccess(preferences, std::string_view(state) != "off_unsaved_key");
      // Comes after the load and before switching on, so the failure shown is that of saving the
      // switch.
      if (std::string_view(state) == "failed") preferences->refuse = true;
      // The prefix covers both "off" and "off_unsaved_key"; "on" and "failed" switch the access
      // on. The views compare characters, where plain char pointers would compare addresses.
      if (!std::string_view(state).starts_with("off")) await(access->setEnabled(true));

      QWidget window;
      l10n::LocalizationScope::install(&window, texts);
      window.setLayoutDirection(texts->isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
      DesktopShellInputs inputs;
      inputs.localizations = texts;
      DesktopSettingsPage* page = nullptr;
      // Builds a page for the settings destination only and keeps a pointer to it for the check
      // below. The import defaults and the log are passed by address, and both are declared before
      // the window so that they outlive the page.
      inputs.pageFactory = [&](DesktopDestination destination, DesktopShell&) -> QWidget* {
        if (destination != DesktopDestination::settings) return nullptr;
        DesktopSettingsPageInputs in;
        in.languagePreference = std::string_view(language) == "ar" ? settings::AppLanguagePreference::arabic
                                                                    : settings::AppLanguagePreference::english;
        in.setLanguagePreference = [](settings::AppLanguagePreference) -> QCoro::Task<void> { co_return; };
        in.mediaImportDefaults = &importDefaults;
        in.agentAccess = access;
        in.diagnosticLog = &logging.log();
        page = new DesktopSettingsPage(std::move(in));
        return page;
      };
      auto* layout = new QVBoxLayout(&window);
      layout->setContentsMargins(0, 0, 0, 0);
      auto* shell = new DesktopShell(std::move(inputs), &window);
      layout->addWidget(shell);
      window.resize(1280, 860);
      window.show();
      // The window handle is null until the native window exists, so it is tested before it is
      // used. Grabbing from the screen needs a window that is really exposed.
      ASSERT_TRUE(runLoopUntil([&] { return window.windowHandle() && window.windowHandle()->isExposed(); }));
      await(shell->selectDestination(DesktopDestination::settings));
      ASSERT_NE(page, nullptr);
      // The condition is never true, so this runs the loop for the full 300 ms and lets pending
      // layout and painting finish. Its result is ignored because running out of time is the
      // expected end.
      runLoopUntil([] { return false; }, std::chrono::milliseconds(300));
      // Reads the pixels from the screen. Where the platform gives back nothing, the window is
      // rendered into a pixmap instead.
      QPixmap shot = window.screen()->grabWindow(window.winId());
      if (shot.isNull()) shot = window.grab();
      // The state comes first, then the language, as in
      // settings_agent_access_off_unsaved_key_ar.png.
      const QString path = folder + QStringLiteral("/settings_agent_access_%1_%2.png")
                                        .arg(QLatin1String(state), QLatin1String(language));
      ASSERT_TRUE(shot.save(path)) << path.toStdString();
    }
  }
}

}  // namespace
}  // namespace quorvane::desktop
