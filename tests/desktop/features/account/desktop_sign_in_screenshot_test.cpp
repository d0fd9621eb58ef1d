// Pictures of the sign-in page when the cloud on this computer could not be opened, and of the workspace it
// opens without a member, for each language it is given. It runs only when QUORVANE_SCREENSHOT_DIR names a folder, under a real display (Xvfb):
//   xvfb-run -a env QT_QPA_PLATFORM=xcb QUORVANE_SCREENSHOT_DIR=/tmp/shots \
//     build/bin/desktop_tests --gtest_filter='DesktopSignInScreenshot*'

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWindow>
#include <string_view>

#include "core/features/account/presentation/desktop_auth_view_model.h"
#include "desktop/features/account/desktop_auth_gate.h"
#include "desktop/shell/desktop_shell.h"
#include "desktop/theme/desktop_theme.h"
#include "l10n/localization_scope.h"
#include "tests/support/localized_window.h"
#include "tests/support/main_loop.h"

namespace quorvane::desktop {
namespace {

TEST(DesktopSignInScreenshot, DamagedCloudOffersTheSessionsWithoutSigningIn) {
  const QString folder = qEnvironmentVariable("QUORVANE_SCREENSHOT_DIR");
  if (folder.isEmpty()) GTEST_SKIP() << "QUORVANE_SCREENSHOT_DIR not set";
  QDir().mkpath(folder);
  desktopTheme().applyTo(*qApp);

  for (const char* language : {"en", "ar"}) {
    const auto window = quorvane::testing::windowIn(language);
    if (std::string_view(language) == "ar") window->setLayoutDirection(Qt::RightToLeft);
    auto* layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    auto unavailable = std::make_shared<account::UnavailableAuthRepository>();
    account::DesktopAuthViewModel model(unavailable, unavailable, nullptr);
    // The workspace as the root view builds it for nobody: no account, no sign-out.
    auto* gate = new DesktopAuthGate(
        &model, nullptr, [] {},
        [&](QWidget* parent) -> QWidget* {
          DesktopShellInputs inputs;
          inputs.localizations = l10n::LocalizationScope::of(window.get())->sharedLocalizations();
          return new DesktopShell(std::move(inputs), parent);
        },
        window.get());
    gate->setCloudOutage(DesktopCloudOutage::damaged);
    layout->addWidget(gate);
    window->resize(1100, 760);
    window->show();
    ASSERT_TRUE(quorvane::testing::runLoopUntil([&] {
      return window->windowHandle() && window->windowHandle()->isExposed() && gate->signInPage() != nullptr &&
             model.stage() == account::DesktopLinkStage::failed;
    }));
    quorvane::testing::runLoopUntil([] { return false; }, std::chrono::milliseconds(250));
    const QString path = folder + QStringLiteral("/sign_in_cloud_damaged_%1.png").arg(QLatin1String(language));
    ASSERT_TRUE(window->grab().save(path)) << path.toStdString();

    gate->signInPage()->findChild<QPushButton*>(QStringLiteral("desktop-sign-in-open-library"))->click();
    ASSERT_NE(gate->shell(), nullptr);
    quorvane::testing::runLoopUntil([] { return false; }, std::chrono::milliseconds(250));
    const QString workspace = folder + QStringLiteral("/workspace_without_member_%1.png").arg(QLatin1String(language));
    ASSERT_TRUE(window->grab().save(workspace)) << workspace.toStdString();
    delete gate;
    model.dispose();
  }
}

}  // namespace
}  // namespace quorvane::desktop
