#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

#include "core/features/agent_access/presentation/agent_access.h"
#include "core/features/media_import/data/media_import_defaults_repository.h"
#include "core/features/settings/domain/app_language_preference.h"
#include "core/platform/diagnostics/diagnostic_log.h"
#include "desktop/features/settings/desktop_settings_sections.h"
#include "desktop/features/settings/diagnostic_log_clipboard.h"
#include "desktop/shell/desktop_workspace_controller.h"
#include "l10n/app_localizations.h"

class QScrollArea;

namespace quorvane::l10n {
class LocalizationScope;
}

namespace quorvane::desktop {

class DesktopLanguagePreferenceControl;
class DesktopWorkspaceTrail;

// What the shell hands the settings page. Each optional service hides the section that needs it.
struct DesktopSettingsPageInputs {
  std::shared_ptr<SettingsUpdateTrackSource> updater;  // with the track store; absent: no Updates group
  DesktopUpdateTrackStore* updateTrackStore = nullptr;
  // The language the application uses now.
  settings::AppLanguagePreference languagePreference = settings::AppLanguagePreference::system;
  // Stores and applies a language; fails when it was not stored.
  std::function<QCoro::Task<void>(settings::AppLanguagePreference)> setLanguagePreference;
  // Absent without a video export service: no Video Export group.
  std::shared_ptr<VideoExportCodecStore> videoExportCodecStore;
  HevcSupportQuery hevcSupportQuery;
  media_import::MediaImportDefaultsRepository* mediaImportDefaults = nullptr;
  // Absent where the library cannot serve agent reads: no AI agents group.
  std::shared_ptr<agent_access::AgentAccess> agentAccess;
  std::shared_ptr<ErrorReportConsent> errorReportConsent;  // absent: the Diagnostics group has the log row only
  DiagnosticLog* diagnosticLog = nullptr;                  // the application's one log; absent: its instance()
  DesktopShowMessage snackBarHost;
  SettingsAppVersion::Resolver resolveVersion = [] { return DesktopAppVersion::resolve(); };
  DesktopClipboardWriter clipboard = writeSystemClipboard;
};

// The shell's Settings destination: the settings root, and the diagnostic log and import defaults surfaces
// that take its place. Each surface publishes its breadcrumb: "Settings" (a link back on a sub-surface),
// then the sub-surface's title.
class DesktopSettingsPage : public QWidget {
  Q_OBJECT

 public:
  enum class Surface { root, diagnosticLog, importDefaults };

  explicit DesktopSettingsPage(DesktopSettingsPageInputs inputs, QWidget* parent = nullptr);
  ~DesktopSettingsPage() override;

  Surface surface() const { return surface_; }
  const DesktopBreadcrumb& breadcrumb() const { return breadcrumb_; }
  QWidget* surfaceView() const { return view_; }
  settings::AppLanguagePreference shownLanguage() const { return languagePreference_; }
  bool savingLanguage() const { return saving_; }
  bool languageSaveFailed() const { return saveFailed_; }
  DesktopLanguagePreferenceControl* languageControl() const { return languageControl_; }

  void open(Surface surface);
  void returnToRoot() { open(Surface::root); }
  QCoro::Task<void> setLanguagePreference(settings::AppLanguagePreference preference);

 protected:
  void changeEvent(QEvent* event) override;

 private:
  QWidget* buildRoot();
  void languageSettled(settings::AppLanguagePreference preference, bool succeeded);
  void showLanguageState();

  DesktopSettingsPageInputs inputs_;
  Surface surface_ = Surface::root;
  settings::AppLanguagePreference languagePreference_;
  bool saving_ = false;
  bool saveFailed_ = false;
  DesktopBreadcrumb breadcrumb_;
  DesktopWorkspaceTrail* trail_ = nullptr;
  QWidget* view_ = nullptr;
  DesktopLanguagePreferenceControl* languageControl_ = nullptr;
  QPointer<l10n::LocalizationScope> followedScope_;
  const l10n::AppLocalizations* builtWith_ = nullptr;
};

}  // namespace quorvane::desktop
