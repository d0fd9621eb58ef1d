#pragma once

#include <QWidget>
#include <memory>

#include "desktop/platform/app_lifecycle_report.h"

#include <QCoro/QCoroTask>
#include <QPointer>

#include "core/features/settings/domain/app_language_preference.h"
#include "core/platform/channels/binary_messenger.h"
#include "l10n/app_localizations.h"
#include "desktop/features/session_library/desktop_sessions_navigator.h"
#include "desktop/shell/desktop_current_route.h"

namespace quorvane::desktop {

class DesktopMenuBar;
class DesktopShell;
class ErrorReportConsent;
}  // namespace quorvane::desktop
namespace quorvane::bug_report {
class BugReportPackageBuilder;
}  // namespace quorvane::bug_report
namespace quorvane::desktop {
struct DesktopAppServices;
struct DesktopSettingsPageInputs;
struct SessionsPageInputs;

// The root view that start-up hands its services to: the theme, the
// catalogue of the stored language, the application menu and the navigation
// shell. Until the sign-in gate exists, it shows the shell directly and the
// menu offers the signed-in entries. While it lives it keeps the lifecycle
// report tag current; after its first frame it asks for the error report
// consent when no answer was stored.
class DesktopShellRoot : public QWidget {
  Q_OBJECT

 public:
  // Without a messenger (a view outside the host) there is no application menu.
  DesktopShellRoot(const DesktopAppServices& services, channels::BinaryMessenger* messenger,
                   QWidget* parent = nullptr);
  ~DesktopShellRoot() override;

  DesktopShell* shell() const { return shell_; }
  DesktopMenuBar* menuBar() const { return menuBar_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void buildShell(std::shared_ptr<const l10n::AppLocalizations> catalogue);
  DesktopSettingsPageInputs settingsPageInputs(DesktopShell& shell);
  SessionsPageInputs sessionsPageInputs(DesktopShell& shell);
  // Stores the language, then builds the window again in it; fails when it was not stored.
  static QCoro::Task<void> changeLanguage(QPointer<DesktopShellRoot> root, settings::AppLanguagePreference preference);

  const DesktopAppServices* services_;
  settings::AppLanguagePreference languagePreference_ = settings::AppLanguagePreference::system;
  DesktopCurrentRoute currentRoute_;
  // How other screens ask the sessions page to open a session; outlives the shells built on it.
  DesktopSessionsNavigator sessionsNavigator_;
  AppLifecycleReport lifecycleReport_;
  std::shared_ptr<ErrorReportConsent> errorReportConsent_;
  bool askedAfterFirstFrame_ = false;
  // Made on the first report, over the diagnostic log.
  std::shared_ptr<bug_report::BugReportPackageBuilder> bugReportBuilder_;
  DesktopShell* shell_ = nullptr;
  DesktopMenuBar* menuBar_ = nullptr;
};

}  // namespace quorvane::desktop
