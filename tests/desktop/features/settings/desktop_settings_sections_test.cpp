#include "desktop/features/settings/desktop_settings_sections.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QPushButton>

#include "core/features/media_import/data/local_media_import_defaults_repository.h"
#include "core/features/media_import/presentation/media_import_defaults_settings_model.h"
#include "desktop/features/diagnostics/error_report_consent_dialog.h"
#include "desktop/features/settings/desktop_setting_rows.h"
#include "tests/desktop/features/settings/settings_fakes.h"
#include "tests/support/localized_window.h"
#include "tests/support/main_loop.h"
#include "tests/support/scoped_app_logging.h"

namespace quorvane::desktop {
namespace {

using namespace settings_testing;
using media_import::MediaImportDefaults;

const QString kChangeFailed = QStringLiteral("Could not change the update track. This build has no beta feed to switch to.");
const QString kRestart = QStringLiteral("Restart Quorvane to start using the track you chose.");

class SettingsSectionsTest : public ::testing::Test {
 protected:
  testing::ScopedAppLogging logging;
  std::unique_ptr<QWidget> window = testing::windowIn("en");
  std::shared_ptr<RefusingPreferences> preferences = std::make_shared<RefusingPreferences>();
  SnackBars snackBars;
};

TEST_F(SettingsSectionsTest, BetaUpdatesOutcomes) {
  struct Case {
    const char* name;
    DesktopUpdateTrack startsOn;
    bool hasBetaFeed;
    bool storeRefuses;
    bool turnOn;
    QString snackBar;
    DesktopUpdateTrack endsOn;
    bool switchOn;
    std::optional<std::string> stored;
  };
  const Case cases[] = {
      {"no beta feed", DesktopUpdateTrack::stable, false, false, true, kChangeFailed, DesktopUpdateTrack::stable, false,
       std::nullopt},
      {"track not stored", DesktopUpdateTrack::stable, true, true, true, kChangeFailed, DesktopUpdateTrack::stable,
       false, std::nullopt},
      {"switched on", DesktopUpdateTrack::stable, true, false, true, kRestart, DesktopUpdateTrack::beta, true, "beta"},
      {"switched off", DesktopUpdateTrack::beta, true, false, false, kRestart, DesktopUpdateTrack::stable, false,
       "stable"},
      // Off while already on stable but not stored: the updater stays where it stood, never on a track nobody chose.
      {"already on the chosen track, not stored", DesktopUpdateTrack::stable, true, true, false, kChangeFailed,
       DesktopUpdateTrack::stable, false, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto updater = std::make_shared<FakeUpdater>();
    updater->current = c.startsOn;
    updater->hasBetaFeed = c.hasBetaFeed;
    auto store = std::make_shared<RefusingPreferences>();
    store->refuse = c.storeRefuses;
    DesktopUpdateTrackStore trackStore(*store);
    snackBars.shown.clear();
    UpdateTrackSection section(updater, &trackStore, snackBars.host(), window.get());
    EXPECT_EQ(section.betaSwitch()->isChecked(), c.startsOn == DesktopUpdateTrack::beta);
    testing::await(section.setBeta(c.turnOn));
    EXPECT_EQ(snackBars.shown, std::vector<QString>{c.snackBar});
    EXPECT_EQ(updater->current, c.endsOn);
    EXPECT_EQ(section.betaSwitch()->isChecked(), c.switchOn);
    EXPECT_TRUE(section.betaSwitch()->isEnabled());
    EXPECT_EQ(store->getString(DesktopUpdateTrackStore::kKey), c.stored);
  }
}

TEST_F(SettingsSectionsTest, AnUnexpectedFailureOfTheSwitchIsLoggedAndReportedAsNotChanged) {
  auto updater = std::make_shared<FakeUpdater>();
  updater->fails = true;
  DesktopUpdateTrackStore trackStore(*preferences);
  UpdateTrackSection section(updater, &trackStore, snackBars.host(), window.get());
  testing::await(section.setBeta(true));
  EXPECT_EQ(snackBars.shown, std::vector<QString>{kChangeFailed});
  EXPECT_FALSE(section.betaSwitch()->isChecked());
  const auto errors = logging.recordsOf("updater", "Update track change failed unexpectedly.");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].formattedFields(), "attempted=beta error=framework gone");
  EXPECT_FALSE(preferences->contains(DesktopUpdateTrackStore::kKey));
}

TEST_F(SettingsSectionsTest, ABetaChangeIsOneAtATime) {
  auto updater = std::make_shared<FakeUpdater>();
  DesktopUpdateTrackStore trackStore(*preferences);
  UpdateTrackSection section(updater, &trackStore, snackBars.host(), window.get());
  section.setBusy(true);
  EXPECT_FALSE(section.betaSwitch()->isEnabled());
  testing::await(section.setBeta(true));
  EXPECT_TRUE(updater->asked.empty());
}

class CodecSectionTest : public SettingsSectionsTest {
 protected:
  VideoExportCodecSection& make(HevcSupportQuery query) {
    section = std::make_unique<VideoExportCodecSection>(store, std::move(query), window.get());
    testing::runLoopUntil([this] { return !section->loading(); });
    return *section;
  }
  std::shared_ptr<FakeCodecStore> store = std::make_shared<FakeCodecStore>();
  std::unique_ptr<VideoExportCodecSection> section;
};

TEST_F(CodecSectionTest, AnUnsupportedEncoderShowsOffAndDisabledAndKeepsTheStoredPreference) {
  store->stored = true;
  make([]() -> QCoro::Task<bool> { co_return false; });
  EXPECT_FALSE(section->hevcSwitch()->isChecked());
  EXPECT_FALSE(section->hevcSwitch()->isEnabled());
  EXPECT_EQ(section->row()->descriptionLabel()->text(), QStringLiteral("This device cannot encode H.265. Exports use H.264."));
  EXPECT_TRUE(store->stored);
  EXPECT_EQ(logging
                .recordsOf("settings",
                           "H.265 is preferred but this computer has no H.265 encoder right now; exports use H.264.")
                .size(),
            1u);
}

TEST_F(CodecSectionTest, UnknownSupportLeavesTheSwitchUsable) {
  store->stored = true;
  make(nullptr);
  EXPECT_TRUE(section->hevcSwitch()->isChecked());
  EXPECT_TRUE(section->hevcSwitch()->isEnabled());
  make([]() -> QCoro::Task<bool> { throw std::runtime_error("engine gone"); });
  EXPECT_TRUE(section->hevcSwitch()->isEnabled());
  EXPECT_EQ(logging.recordsOf("settings", "Could not ask the export engine for H.265 support.").size(), 1u);
}

TEST_F(CodecSectionTest, AFailedSavePutsThePreviousValueBack) {
  make([]() -> QCoro::Task<bool> { co_return true; });
  testing::await(section->setPreferHevc(true));
  EXPECT_TRUE(store->stored);
  EXPECT_TRUE(section->hevcSwitch()->isChecked());
  store->failSaves = true;
  testing::await(section->setPreferHevc(false));
  EXPECT_TRUE(section->hevcSwitch()->isChecked());
  EXPECT_TRUE(section->hevcSwitch()->isEnabled());
  const auto changed = logging.recordsOf("settings", "Export codec preference changed.");
  ASSERT_EQ(changed.size(), 1u);
  EXPECT_EQ(changed[0].formattedFields(), "preferHevc=true supported=true");
}

TEST_F(SettingsSectionsTest, EachImportControlChangesOnlyItsOwnField) {
  media_import::LocalMediaImportDefaultsRepository repository(preferences);
  MediaImportDefaultsSection section(repository, window.get());
  struct Case {
    const char* control;
    MediaImportDefaults expected;
  };
  // Cumulative: each click adds its field to what the ones before set.
  const Case cases[] = {
      {"desktop-settings-import-rumble-left", {.clipSoundRumbleCutLeft = true}},
      {"desktop-settings-import-rumble-right", {.clipSoundRumbleCutLeft = true, .clipSoundRumbleCutRight = true}},
      {"desktop-settings-import-blend-switch",
       {.clipSoundBlend = true, .clipSoundRumbleCutLeft = true, .clipSoundRumbleCutRight = true}},
      {"desktop-settings-import-auto-balance-switch",
       {.clipSoundBlend = true, .clipSoundRumbleCutLeft = true, .clipSoundRumbleCutRight = true,
        .clipSoundAutoBalance = false}},
      {"desktop-settings-import-recording-rumble-switch",
       {.clipSoundBlend = true, .clipSoundRumbleCutLeft = true, .clipSoundRumbleCutRight = true,
        .clipSoundAutoBalance = false, .recordingRumbleCut = true}},
  };
  for (const auto& c : cases) {
    auto* control = section.findChild<QAbstractButton*>(QString::fromLatin1(c.control));
    ASSERT_NE(control, nullptr) << c.control;
    control->click();
    testing::drainEvents();
    EXPECT_EQ(repository.current(), c.expected) << c.control;
    EXPECT_EQ(section.model().value(), c.expected) << c.control;
  }
}

TEST_F(SettingsSectionsTest, TheImportControlsFollowChangesMadeElsewhere) {
  media_import::LocalMediaImportDefaultsRepository repository(preferences);
  MediaImportDefaultsSection section(repository, window.get());
  auto* balance = section.findChild<QCheckBox*>(QStringLiteral("desktop-settings-import-auto-balance-switch"));
  EXPECT_TRUE(balance->isChecked());
  testing::await(repository.save(MediaImportDefaults{.clipSoundAutoBalance = false}));
  EXPECT_FALSE(balance->isChecked());
}

TEST_F(SettingsSectionsTest, AnUnansweredConsentShowsOffAndTurningItOnStoresGranted) {
  auto consent = std::make_shared<ErrorReportConsent>(preferences);
  ErrorReportConsentRow row(consent, window.get());
  EXPECT_FALSE(row.consentSwitch()->isChecked());
  row.consentSwitch()->click();
  testing::drainEvents();
  EXPECT_EQ(consent->answer(), ErrorReportConsentAnswer::granted);
  EXPECT_EQ(preferences->getString(ErrorReportConsent::kPreferenceKey), "granted");
  // The save-failure line appears only when the consent could not store the answer.
  preferences->refuse = true;
  row.consentSwitch()->click();
  testing::drainEvents();
  EXPECT_FALSE(row.consentSwitch()->isChecked());
  EXPECT_TRUE(consent->saveFailed());
  bool failureShown = false;
  for (auto* label : row.findChildren<ErrorReportConsentSaveFailedText*>()) failureShown |= !label->isHidden();
  EXPECT_TRUE(failureShown);
}

}  // namespace
}  // namespace quorvane::desktop
