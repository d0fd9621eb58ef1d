#include "desktop/app/desktop_shell_root.h"

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include "core/features/account/presentation/desktop_auth_view_model.h"
#include "desktop/app/desktop_app_services.h"
#include "desktop/app/desktop_menu_bar.h"
#include "desktop/features/account/desktop_auth_gate.h"
#include "desktop/features/diagnostics/error_report_consent_dialog.h"
#include "desktop/shell/desktop_shell.h"
#include "desktop/theme/desktop_theme.h"
#include "desktop/widgets/desktop_snack_bar_host.h"
#include "l10n/app_locale.h"
#include "l10n/app_localizations_lookup.h"
#include "l10n/localization_scope.h"

namespace quorvane::desktop {
namespace {

QString signInRootText(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

}  // namespace

DesktopShellRoot::DesktopShellRoot(const DesktopAppServices& services, channels::BinaryMessenger* messenger,
                                   QWidget* parent)
    : QWidget(parent),
      currentRoute_([](const std::string&) {}),
      errorReportConsent_(services.errorReportConsent),
      updater_(services.updater.get()),
      layoutStore_(services.shellLayoutStore.get()),
      appVersion_(services.appVersion) {
  setObjectName(QStringLiteral("rootView"));
  if (qApp != nullptr) desktopTheme().applyTo(*qApp);

  std::shared_ptr<const l10n::AppLocalizations> catalogue =
      l10n::lookupAppLocalizations(l10n::resolveAppLocale(services.languagePreference, l10n::systemPreferredLocales()));
  setLayoutDirection(catalogue->isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
  l10n::LocalizationScope::install(this, catalogue);

  auth_ = std::make_unique<account::DesktopAuthViewModel>(services.authRepository, services.customTokenAuthenticator,
                                                          services.desktopLinkClient);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  messages_ = new DesktopSnackBarHost(*this);
  gate_ = new DesktopAuthGate(
      auth_.get(), services.errorReportConsent, [this] { checkForUpdates(); },
      [this](QWidget* parent) -> QWidget* { return buildShell(parent); }, this);
  layout->addWidget(gate_);

  if (messenger != nullptr) menuBar_ = new DesktopMenuBar(*messenger, *this);
  connect(auth_.get(), &account::DesktopAuthViewModel::changed, this, &DesktopShellRoot::updateMenu);
  updateMenu();
}

DesktopShellRoot::~DesktopShellRoot() {
  // The gate's pages hold the view model; they go before it does.
  delete gate_;
  auth_->dispose();
}

DesktopShell* DesktopShellRoot::shell() const { return qobject_cast<DesktopShell*>(gate_->shell()); }

// Built each time a member arrives.
DesktopShell* DesktopShellRoot::buildShell(QWidget* parent) {
  DesktopShellInputs inputs;
  inputs.localizations = l10n::LocalizationScope::of(this)->sharedLocalizations();
  inputs.currentRoute = &currentRoute_;
  inputs.layoutStore = layoutStore_;
  inputs.resolveVersion = [version = appVersion_](std::function<void(QString, QString)> answer) {
    answer(QString::fromStdString(version.version), QString::fromStdString(version.buildId));
  };
  if (const auto& session = auth_->session()) {
    DesktopAccount account;
    if (session->email) account.email = QString::fromStdString(*session->email);
    if (session->displayName) account.displayName = QString::fromStdString(*session->displayName);
    inputs.account = account;
  }
  inputs.signOut = [auth = auth_.get()] { auto signingOut = auth->signOut(); };
  inputs.messages = messages_;
  if (updater_ != nullptr) {
    inputs.updater = updater_;
    inputs.checkForUpdates = [this] { checkForUpdates(); };
  }
  return new DesktopShell(std::move(inputs), parent);
}

// The user's check shows its own answer; one the updater could not hand over gets the note that this build
// cannot check, wherever the window is.
void DesktopShellRoot::checkForUpdates() {
  [](DesktopUpdater* updater, QPointer<DesktopShellRoot> root) -> QCoro::Task<void> {
    if (updater != nullptr && co_await updater->checkNow(false)) co_return;
    if (!root) co_return;
    root->messages_->showMessage(signInRootText(l10n::l10n(root).desktopUpdatesUnavailable()));
  }(updater_, QPointer<DesktopShellRoot>(this));
}

// Settings, background tasks and sign-out are a member's; signed out the menu offers the update check alone.
void DesktopShellRoot::updateMenu() {
  if (menuBar_ == nullptr) return;
  DesktopMenuBarInputs menu;
  menu.checkForUpdates = [this] { checkForUpdates(); };
  if (auth_->status() == account::DesktopAuthStatus::signedIn) {
    menu.openBackgroundTasks = [this] {
      if (DesktopShell* current = shell()) current->openBackgroundTasks();
    };
    menu.openSettings = [this] {
      if (DesktopShell* current = shell()) current->selectDestination(DesktopDestination::settings);
    };
    menu.signOut = [auth = auth_.get()] { auto signingOut = auth->signOut(); };
  }
  menuBar_->setInputs(std::move(menu));
}

// The prompt waits for the first frame, so the window is on screen behind it.
void DesktopShellRoot::paintEvent(QPaintEvent* event) {
  QWidget::paintEvent(event);
  if (std::exchange(askedAfterFirstFrame_, true)) return;
  if (!errorReportConsent_ || errorReportConsent_->answer() != ErrorReportConsentAnswer::unasked) return;
  QTimer::singleShot(0, this, [this] {
    auto asking = askForErrorReportConsent(QPointer<QWidget>(this), errorReportConsent_);
  });
}

}  // namespace quorvane::desktop
