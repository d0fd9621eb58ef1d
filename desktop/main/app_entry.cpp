#include "desktop/main/app_entry.h"

#include <QApplication>
#include <QCoreApplication>
#include <QLayout>
#include <QVBoxLayout>
#include <QWidget>
#include <memory>

#include "core/features/settings/domain/app_language_preference.h"
#include "core/platform/channels/binary_messenger.h"
#include "core/platform/preferences/json_file_preferences_store.h"
#include "desktop/features/video/desktop_exit_guard.h"
#include "desktop/shell/desktop_current_route.h"
#include "desktop/shell/desktop_shell.h"
#include "desktop/shell/desktop_shell_layout_store.h"
#include "desktop/theme/desktop_theme.h"
#include "l10n/app_locale.h"
#include "l10n/app_localizations_lookup.h"
#include "l10n/localization_scope.h"

namespace {

using namespace quorvane;

// Keeps the application's long-lived objects for as long as the view lives.
// Until the start-up sequence and the sign-in gate exist, the root shows the
// navigation shell directly.
class ApplicationRoot : public QWidget {
 public:
  ApplicationRoot(channels::BinaryMessenger& messenger, QWidget* parent)
      : QWidget(parent),
        exitGuard_(messenger),
        preferences_(JsonFilePreferencesStore::openDefault()),
        layoutStore_(*preferences_),
        currentRoute_([](const std::string&) {}) {
    setObjectName(QStringLiteral("rootView"));
    desktop::desktopTheme().applyTo(*qApp);

    const auto preference = settings::appLanguagePreferenceFromStorageValue(
        preferences_->getString("settings.languagePreference").value_or("system"));
    std::shared_ptr<const l10n::AppLocalizations> catalogue =
        l10n::lookupAppLocalizations(l10n::resolveAppLocale(preference, l10n::systemPreferredLocales()));
    setLayoutDirection(catalogue->isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
    l10n::LocalizationScope::install(this, catalogue);

    desktop::DesktopShellInputs inputs;
    inputs.localizations = catalogue;
    inputs.currentRoute = &currentRoute_;
    inputs.layoutStore = &layoutStore_;
    inputs.resolveVersion = [](std::function<void(QString, QString)> answer) {
      answer(QCoreApplication::applicationVersion().isEmpty() ? QStringLiteral(QUORVANE_VERSION)
                                                               : QCoreApplication::applicationVersion(),
             QStringLiteral("dev"));
    };
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new desktop::DesktopShell(std::move(inputs), this));
  }

 private:
  desktop::DesktopExitGuard exitGuard_;
  std::shared_ptr<JsonFilePreferencesStore> preferences_;
  desktop::DesktopShellLayoutStore layoutStore_;
  desktop::DesktopCurrentRoute currentRoute_;
};

}  // namespace

bool quorvane_app_start(void* messenger, void* appView) {
  if (messenger == nullptr || appView == nullptr) return false;
  auto* view = static_cast<QWidget*>(appView);
  auto* root = new ApplicationRoot(*static_cast<quorvane::channels::BinaryMessenger*>(messenger), view);
  if (view->layout() != nullptr) view->layout()->addWidget(root);
  return true;
}
