// Pictures of the settings page in the shell: the root, the diagnostic log and the import defaults, for each
// language given. It runs only when QUORVANE_SCREENSHOT_DIR names a folder, under a real display (Xvfb):
//   xvfb-run -a -s "-screen 0 1600x1000x24" env QT_QPA_PLATFORM=xcb QUORVANE_SCREENSHOT_DIR=/tmp/shots \
//     build/bin/desktop_tests --gtest_filter='DesktopSettingsScreenshot*'

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

#include "core/features/media_import/data/local_media_import_defaults_repository.h"
#include "desktop/features/settings/desktop_settings_page.h"
#include "exportkit/media/media_export_session.h"
#include "exportkit/painter/platform_host.h"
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

using namespace settings_testing;

void save(QWidget& window, const QString& path) {
  quorvane::testing::runLoopUntil([] { return false; }, std::chrono::milliseconds(300));
  QPixmap shot = window.screen()->grabWindow(window.winId());
  if (shot.isNull()) shot = window.grab();
  ASSERT_TRUE(shot.save(path)) << path.toStdString();
}

TEST(DesktopSettingsScreenshot, RootLogAndImportDefaults) {
  const QString folder = qEnvironmentVariable("QUORVANE_SCREENSHOT_DIR");
  if (folder.isEmpty()) GTEST_SKIP() << "QUORVANE_SCREENSHOT_DIR not set";
  QDir().mkpath(folder);
  desktopTheme().applyTo(*qApp);
  setDesktopPrefersReducedMotion(true);
  testing::ScopedAppLogging logging;
  logging.clock().set(1'765'888'200'000);
  AppLog::of("startup").info("Desktop capabilities resolved.", {{"installedUpdater", true}});
  AppLog::of("updater").warning("Cannot switch update track: this build resolves no feed for it.",
                                {{"track", "beta"}, {"platform", "linux"}});
  AppLog::of("session_import").error("Import failed.", {{"errorType", "FormatException"}, {"chars", 1204}});
  AppLog::of("settings").debug("Export codec preference changed.", {{"preferHevc", true}});
  // What an export writes: the system it runs on and the encoder it uses, in their own names.
  AppLog::of("video_export").debug("[Quorvane VideoExport] Background export capability: backgroundCapable=false (" +
                                   exportkit::hostSystemLogFields() + ").");
  AppLog::of("video_export").debug("[TrackExportPerf][chunks] chunks=4 concurrency=2 preset=" +
                                   exportkit::exportPresetLabel(exportkit::export_presets::kHighestQuality) +
                                   " encoders=2 cpu=unknown");

  // QUORVANE_SCREENSHOT_LANGUAGES picks the languages ("es,fr"; English and Arabic by default).
  const QStringList languages =
      qEnvironmentVariable("QUORVANE_SCREENSHOT_LANGUAGES", QStringLiteral("en,ar")).split(',', Qt::SkipEmptyParts);
  for (const QString& picked : languages) {
    const QByteArray code = picked.toLatin1();
    const char* language = code.constData();
    std::shared_ptr<const l10n::AppLocalizations> texts =
        l10n::lookupAppLocalizations(l10n::LocaleTag::language(language));
    auto preferences = std::make_shared<RefusingPreferences>();
    media_import::LocalMediaImportDefaultsRepository importDefaults(preferences);
    DesktopUpdateTrackStore trackStore(*preferences);
    auto consent = std::make_shared<ErrorReportConsent>(preferences, ErrorReportConsentAnswer::granted);

    QWidget window;
    window.setWindowTitle(QStringLiteral("Quorvane"));
    l10n::LocalizationScope::install(&window, texts);
    window.setLayoutDirection(texts->isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
    DesktopSettingsPage* page = nullptr;
    DesktopShellInputs inputs;
    inputs.localizations = texts;
    inputs.pageFactory = [&](DesktopDestination destination, DesktopShell& shell) -> QWidget* {
      if (destination != DesktopDestination::settings) return nullptr;
      DesktopSettingsPageInputs in;
      in.updater = std::make_shared<FakeUpdater>();
      in.updateTrackStore = &trackStore;
      in.languagePreference = std::string_view(language) == "ar" ? settings::AppLanguagePreference::arabic
                                                                  : settings::AppLanguagePreference::english;
      in.setLanguagePreference = [](settings::AppLanguagePreference) -> QCoro::Task<void> { co_return; };
      in.videoExportCodecStore = std::make_shared<FakeCodecStore>();
      in.hevcSupportQuery = []() -> QCoro::Task<bool> { co_return true; };
      in.mediaImportDefaults = &importDefaults;
      in.errorReportConsent = consent;
      in.diagnosticLog = &logging.log();
      in.snackBarHost = [&shell](const QString& text) { shell.showMessage(text); };
      page = new DesktopSettingsPage(std::move(in));
      return page;
    };
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* shell = new DesktopShell(std::move(inputs), &window);
    layout->addWidget(shell);
    window.resize(1280, 860);
    window.show();
    ASSERT_TRUE(quorvane::testing::runLoopUntil([&] { return window.windowHandle() && window.windowHandle()->isExposed(); }));
    quorvane::testing::await(shell->selectDestination(DesktopDestination::settings));
    ASSERT_NE(page, nullptr);
    save(window, folder + QStringLiteral("/settings_root_%1.png").arg(QLatin1String(language)));
    page->open(DesktopSettingsPage::Surface::diagnosticLog);
    save(window, folder + QStringLiteral("/settings_diagnostic_log_%1.png").arg(QLatin1String(language)));
    page->open(DesktopSettingsPage::Surface::importDefaults);
    save(window, folder + QStringLiteral("/settings_import_defaults_%1.png").arg(QLatin1String(language)));
  }
}

}  // namespace
}  // namespace quorvane::desktop
