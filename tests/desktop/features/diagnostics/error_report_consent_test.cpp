/*
 * Checks how the user's answer about sharing error reports is loaded, stored, logged and asked
 * for. An answer travels from the dialog or the sign-in switch into the consent object, which
 * writes it to a preferences store and logs the outcome; loading a second consent from the same
 * store plays the part of the next launch. A store that fails on demand shows what holds for the
 * current run when the write, or the clearing of an older answer, does not succeed. Prompts are
 * started first and awaited only after the test has answered or closed the dialog.
 */
#include "desktop/features/diagnostics/error_report_consent.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QKeyEvent>
#include <QPushButton>
#include <stdexcept>

#include "desktop/features/diagnostics/error_report_consent_dialog.h"
#include "desktop/theme/desktop_theme.h"
#include "l10n/app_localizations_lookup.h"
#include "l10n/localization_scope.h"
#include "tests/support/localized_window.h"
#include "tests/support/main_loop.h"
#include "tests/support/scoped_app_logging.h"

namespace quorvane::desktop {
namespace {

// A preferences store whose writes and removals fail (by refusal or by throwing) while told to.
class FlakyPreferences final : public InMemoryPreferencesStore {
 public:
  // The two ways a store can fail: refuse returns false, fail throws. The consent has to survive
  // both, and only the thrown one gives it an error type to log.
  enum class Failure { none, refuse, fail };
  Failure writes = Failure::none;
  // Separate from writes, so that a refusal can fail to save while clearing the older answer still
  // works.
  Failure removals = Failure::none;

  // Both failures leave before the base class is reached, so the value stored earlier stays as it
  // was.
  bool setValue(std::string_view key, PreferenceValue value) override {
    if (writes == Failure::fail) throw std::runtime_error("disk full");
    if (writes == Failure::refuse) return false;
    return InMemoryPreferencesStore::setValue(key, std::move(value));
  }
  bool remove(std::string_view key) override {
    if (removals == Failure::fail) throw std::runtime_error("disk full");
    if (removals == Failure::refuse) return false;
    return InMemoryPreferencesStore::remove(key);
  }
};

// The preferences are shared so that several consents can be loaded over one store within a test,
// as successive launches would.
class ErrorReportConsentTest : public ::testing::Test {
 protected:
  // Returns a copy, since the snapshot it comes from ends with the call. An empty log gives
  // nullopt.
  std::optional<DiagnosticLogEntry> lastEntry() {
    const auto entries = logging_.log().visibleEntriesSnapshot();
    if (entries.empty()) return std::nullopt;
    return entries.back();
  }

  testing::ScopedAppLogging logging_;
  std::shared_ptr<FlakyPreferences> preferences_ = std::make_shared<FlakyPreferences>();
};

TEST_F(ErrorReportConsentTest, OnlyTheTwoAnswersLoadAsAnswers) {
  // The match is exact: other capitals, an empty string or a boolean true count as unasked, so a
  // damaged value is never taken for permission.
  const std::vector<std::pair<std::optional<PreferenceValue>, ErrorReportConsentAnswer>> cases = {
      {std::nullopt, ErrorReportConsentAnswer::unasked},
      {PreferenceValue(std::string("granted")), ErrorReportConsentAnswer::granted},
      {PreferenceValue(std::string("declined")), ErrorReportConsentAnswer::declined},
      {PreferenceValue(std::string("")), ErrorReportConsentAnswer::unasked},
      {PreferenceValue(std::string("GRANTED")), ErrorReportConsentAnswer::unasked},
      {PreferenceValue(true), ErrorReportConsentAnswer::unasked},
  };
  for (const auto& [stored, expected] : cases) {
    auto preferences = std::make_shared<InMemoryPreferencesStore>();
    // The nullopt case writes nothing, which keeps a missing key apart from the stored empty
    // string further down the table.
    if (stored) preferences->setValue(ErrorReportConsent::kPreferenceKey, *stored);
    EXPECT_EQ(ErrorReportConsent::load(preferences)->answer(), expected);
  }
}

TEST_F(ErrorReportConsentTest, AStoredAnswerIsLoggedAndSurvivesARestart) {
  auto consent = ErrorReportConsent::load(preferences_);
  int changes = 0;
  QObject::connect(consent.get(), &ErrorReportConsent::changed, [&] { ++changes; });
  EXPECT_TRUE(testing::await(consent->setGranted(true, ErrorReportConsentSource::prompt)));
  EXPECT_EQ(changes, 1);
  const auto entry = lastEntry();
  ASSERT_TRUE(entry.has_value());
  EXPECT_EQ(entry->message, "Error report consent recorded.");
  EXPECT_EQ(entry->scope, "diagnostics");
  // The whole field set is compared, so an added field fails here too. "previous" is the answer
  // held before the call.
  EXPECT_EQ(entry->fields, (LogFields{{"answer", "granted"}, {"previous", "unasked"}, {"source", "prompt"}}));
  EXPECT_EQ(ErrorReportConsent::load(preferences_)->answer(), ErrorReportConsentAnswer::granted);

  // The same answer again stores and logs it but announces no change.
  EXPECT_TRUE(testing::await(consent->setGranted(true, ErrorReportConsentSource::signIn)));
  EXPECT_EQ(changes, 1);
  // The first call logged "prompt", so "signIn" proves that the repeated answer made an entry of
  // its own.
  EXPECT_EQ(lastEntry()->fields->find("source")->toText(), "signIn");
}

// A failed save still changes the answer for this run; what differs is what the store holds
// afterwards. A failed grant leaves the old "declined" in place. A failed refusal tries to remove
// the old "granted", since leaving it would turn reports back on at the next launch.
TEST_F(ErrorReportConsentTest, AnAnswerThatCannotBeSavedHoldsForTheRun) {
  struct Case {
    bool granted;
    FlakyPreferences::Failure writes;
    FlakyPreferences::Failure removals;
    DiagnosticLogLevel level;
    std::string message;
    // Fields that must be present with these values; unlike the exact comparison in the previous
    // test, others may stand beside them.
    LogFields extraFields;
    ErrorReportConsentAnswer nextLaunch;
  };
  using F = FlakyPreferences::Failure;
  // Example: refusing with writes refused and removals working takes "granted" off file, so the
  // next launch finds no answer and asks again. If the removal fails as well, "granted" survives,
  // and the entry is logged as an error instead of a warning.
  const std::vector<Case> cases = {
      {true, F::refuse, F::none, DiagnosticLogLevel::Warning,
       "Could not save the error report consent; it applies to this run only.", {}, ErrorReportConsentAnswer::declined},
      {true, F::fail, F::none, DiagnosticLogLevel::Warning,
       "Could not save the error report consent; it applies to this run only.", {{"errorType", "runtime_error"}},
       ErrorReportConsentAnswer::declined},
      {false, F::refuse, F::none, DiagnosticLogLevel::Warning,
       "Could not save the refusal; the stored answer was cleared, so the next launch asks again.",
       {{"storedAnswerCleared", true}}, ErrorReportConsentAnswer::unasked},
      {false, F::refuse, F::refuse, DiagnosticLogLevel::Error,
       "Could not save or clear the refusal; error reports stay off for this run only.",
       {{"storedAnswerCleared", false}}, ErrorReportConsentAnswer::granted},
      {false, F::fail, F::fail, DiagnosticLogLevel::Error,
       "Could not save or clear the refusal; error reports stay off for this run only.",
       {{"errorType", "runtime_error"}, {"clearErrorType", "runtime_error"}, {"storedAnswerCleared", false}},
       ErrorReportConsentAnswer::granted},
  };
  for (const auto& c : cases) {
    auto preferences = std::make_shared<FlakyPreferences>();
    // An older answer, the opposite of the new one, is on file.
    preferences->setString(ErrorReportConsent::kPreferenceKey, c.granted ? "declined" : "granted");
    // Switched on only now, because the older answer above has to reach the store first.
    preferences->writes = c.writes;
    preferences->removals = c.removals;
    auto consent = ErrorReportConsent::load(preferences);

    // False means that the answer was not saved, not that it was turned down: the next check finds
    // it in force.
    EXPECT_FALSE(testing::await(consent->setGranted(c.granted, ErrorReportConsentSource::settings))) << c.message;
    EXPECT_EQ(consent->isGranted(), c.granted);
    EXPECT_TRUE(consent->saveFailed());
    const auto entry = lastEntry();
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->message, c.message);
    EXPECT_EQ(entry->level, c.level);
    for (const auto& [key, value] : c.extraFields) {
      // Asserted before the value is read, as find returns null for a missing field.
      ASSERT_NE(entry->fields->find(key), nullptr) << key;
      EXPECT_EQ(*entry->fields->find(key), value) << key;
    }
    preferences->writes = F::none;
    preferences->removals = F::none;
    EXPECT_EQ(ErrorReportConsent::load(preferences)->answer(), c.nextLaunch) << c.message;
  }
}

TEST_F(ErrorReportConsentTest, TheDialogAnswersWithItsButtonsAndEscapeLeavesNoAnswer) {
  const auto window = testing::windowIn("en");
  {
    ErrorReportConsentDialog dialog(window.get());
    EXPECT_EQ(dialog.objectName(), "error-report-consent-dialog");
    EXPECT_LE(dialog.maximumWidth(), 440);
    EXPECT_EQ(dialog.findChild<QLabel*>("error-report-consent-title")->text(), "Help improve Quorvane?");
    EXPECT_EQ(dialog.findChild<QLabel*>("error-report-consent-footnote")->text(),
              "You can change this any time in Settings.");
    EXPECT_EQ(dialog.findChild<QPushButton*>("error-report-consent-decline")->text(), QString::fromUtf8("Don't share"));
    EXPECT_EQ(dialog.findChild<QPushButton*>("error-report-consent-share")->text(), "Share error reports");
  }
  for (const auto& [button, answer] : std::vector<std::pair<const char*, bool>>{
           {"error-report-consent-decline", false}, {"error-report-consent-share", true}}) {
    // A new dialog for each button, so that the second answer cannot be left over from the first.
    ErrorReportConsentDialog dialog(window.get());
    dialog.show();
    dialog.findChild<QPushButton*>(button)->click();
    // Declining gives an optional that holds false, which differs from the empty one that Escape
    // leaves.
    EXPECT_EQ(dialog.answer(), std::optional<bool>(answer));
    EXPECT_FALSE(dialog.isVisible());
  }
  ErrorReportConsentDialog dialog(window.get());
  dialog.show();
  // Sent straight to the dialog, so the test does not depend on which window has the keyboard
  // focus.
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(&dialog, &escape);
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(dialog.answer(), std::nullopt);
}

// The consent dialog open over `window`, once it shows.
ErrorReportConsentDialog* openDialog(QWidget* window) {
  // Stays null if no dialog turns up before the loop gives up, hence the assertions in the
  // callers.
  ErrorReportConsentDialog* found = nullptr;
  testing::runLoopUntil([&] {
    found = window->findChild<ErrorReportConsentDialog*>();
    return found != nullptr && found->isVisible();
  });
  return found;
}

TEST_F(ErrorReportConsentTest, AskingStoresAButtonsAnswerAndLeavesAClosedPromptUnasked) {
  const auto window = testing::windowIn("en");
  auto consent = ErrorReportConsent::load(preferences_);

  // Asked from a widget inside the window: the dialog belongs to the window and blocks it alone.
  auto* inner = new QWidget(window.get());
  // Not awaited yet: the request stays open until the dialog is answered or closed, which this
  // test does itself below.
  auto asking = askForErrorReportConsent(inner, consent);
  ErrorReportConsentDialog* dialog = openDialog(window.get());
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(dialog->isModal());
  EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
  EXPECT_EQ(dialog->parentWidget(), window.get());
  EXPECT_TRUE(dialog->isWindow());
  dialog->reject();
  testing::await(std::move(asking));
  EXPECT_EQ(consent->answer(), ErrorReportConsentAnswer::unasked);
  // Closing the prompt is not a refusal. Nothing is written, so the question can be put again, as
  // happens next.
  EXPECT_FALSE(preferences_->contains(ErrorReportConsent::kPreferenceKey));
  EXPECT_EQ(lastEntry()->message, "Error report consent prompt closed without an answer.");
  // Lets pending deletions run, so that the next search of the window's children does not come
  // upon the closed dialog.
  testing::drainEvents();

  auto again = askForErrorReportConsent(window.get(), consent);
  dialog = openDialog(window.get());
  ASSERT_NE(dialog, nullptr);
  dialog->shareButton()->click();
  testing::await(std::move(again));
  EXPECT_EQ(consent->answer(), ErrorReportConsentAnswer::granted);
  EXPECT_EQ(lastEntry()->fields->find("source")->toText(), "prompt");
  testing::drainEvents();

  // An answered consent is not asked again.
  testing::await(askForErrorReportConsent(window.get(), consent));
  // The await above returned with nobody pressing a button, and no dialog was left in the window.
  EXPECT_EQ(window->findChild<ErrorReportConsentDialog*>(), nullptr);
}

// Asked from the root view inside a host window that carries no language: the view's language holds.
TEST_F(ErrorReportConsentTest, ThePromptSpeaksTheLanguageOfTheViewThatAsks) {
  QWidget host;
  auto* view = new QWidget(&host);
  // Only the inner view carries the Arabic scope. The dialog's parent is the host, so the language
  // has to be taken from the widget that asks, not from the parent.
  l10n::LocalizationScope::install(view, l10n::lookupAppLocalizations(l10n::LocaleTag::language("ar")));
  host.show();
  auto consent = ErrorReportConsent::load(preferences_);
  auto asking = askForErrorReportConsent(view, consent);
  ErrorReportConsentDialog* dialog = openDialog(&host);
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->parentWidget(), &host);
  EXPECT_EQ(dialog->layoutDirection(), Qt::RightToLeft);
  const auto title = l10n::lookupAppLocalizations(l10n::LocaleTag::language("ar"))->errorReportConsentTitle();
  EXPECT_EQ(dialog->findChild<QLabel*>("error-report-consent-title")->text(),
            QString::fromUtf8(title.data(), static_cast<qsizetype>(title.size())));
  // Ends the open request while the host, which owns the dialog, is still alive.
  dialog->reject();
  testing::await(std::move(asking));
}

// The switch and the consent are tied both ways: a click stores an answer, and an answer set
// elsewhere moves the switch.
TEST_F(ErrorReportConsentTest, TheSignInSwitchFollowsTheAnswerAndShowsAFailedSave) {
  const auto window = testing::windowIn("en");
  auto consent = ErrorReportConsent::load(preferences_);
  auto* toggle = new ErrorReportConsentToggle(consent, window.get());
  // A child widget counts as visible only once its window is shown; without this the visibility
  // checks below would say nothing.
  window->show();
  QCheckBox* box = toggle->toggle();
  EXPECT_EQ(box->objectName(), "sign-in-error-reports-switch");
  // Unasked shows as off, the same as declined.
  EXPECT_FALSE(box->isChecked());
  EXPECT_FALSE(toggle->saveFailedText()->isVisible());

  preferences_->writes = FlakyPreferences::Failure::refuse;
  box->click();
  // The click hands back nothing to await, so the save and the updates it triggers are given the
  // event loop here.
  testing::drainEvents();
  EXPECT_TRUE(consent->isGranted());
  EXPECT_EQ(lastEntry()->fields->find("source")->toText(), "signIn");
  EXPECT_TRUE(toggle->saveFailedText()->isVisible());
  EXPECT_EQ(toggle->saveFailedText()->objectName(), "error-report-consent-save-failed");
  EXPECT_EQ(toggle->saveFailedText()->text(),
            QStringLiteral("Couldn't save this choice, so it lasts only until you quit Quorvane."));

  // A later successful save hides the line; a change made elsewhere moves the switch.
  preferences_->writes = FlakyPreferences::Failure::none;
  // Goes to the consent directly, past the checkbox, to show that the switch follows it.
  testing::await(consent->setGranted(false, ErrorReportConsentSource::settings));
  EXPECT_FALSE(box->isChecked());
  EXPECT_FALSE(toggle->saveFailedText()->isVisible());
}

TEST_F(ErrorReportConsentTest, TheDialogReadsRightToLeftInArabic) {
  const auto window = testing::windowIn("ar");
  ErrorReportConsentDialog dialog(window.get());
  EXPECT_EQ(dialog.layoutDirection(), Qt::RightToLeft);

  // Screenshots for review: QUORVANE_SCREENSHOT_DIR=<folder> under Xvfb.
  const QString folder = qEnvironmentVariable("QUORVANE_SCREENSHOT_DIR");
  // The check above always runs; the pictures below are made only when a folder is named.
  if (folder.isEmpty()) return;
  desktopTheme().applyTo(*qApp);  // as the root view has it
  for (const char* language : {"en", "ar"}) {
    const auto over = testing::windowIn(language);
    ErrorReportConsentDialog shown(over.get());
    shown.show();
    testing::drainEvents();
    shown.grab().save(QDir(folder).filePath(QStringLiteral("error_report_consent_%1.png").arg(language)));

    auto preferences = std::make_shared<FlakyPreferences>();
    // The refused save is what brings the failure line into the picture of the switch.
    preferences->writes = FlakyPreferences::Failure::refuse;
    auto consent = ErrorReportConsent::load(preferences);
    // The save has already failed when the switch is built, so the line must come from the
    // consent's present state, not from a later change.
    testing::await(consent->setGranted(true, ErrorReportConsentSource::signIn));
    // The switch below sits 16 pixels from each edge: 16 + 328 + 16 = 360 across and 16 + 88 + 16
    // = 120 down.
    over->resize(360, 120);
    auto* toggle = new ErrorReportConsentToggle(consent, over.get());
    toggle->setGeometry(16, 16, 328, 88);
    over->show();
    testing::drainEvents();
    over->grab().save(QDir(folder).filePath(QStringLiteral("error_report_switch_%1.png").arg(language)));
  }
}

}  // namespace
}  // namespace quorvane::desktop
