/*
 * Shows one settings surface at a time under a breadcrumb trail and saves the chosen display
 * language. open() replaces the current view, and buildRoot() assembles the root list from
 * whichever inputs are present. The page, not the control, holds the language, the saving flag and
 * the failure flag, so they survive a rebuild of the view. A choice runs from the control to
 * setLanguagePreference, through a coroutine that performs and logs the change, to
 * languageSettled, and showLanguageState pushes the result back. Callbacks that may outlive the
 * page hold it through a QPointer.
 */
#include "desktop/features/settings/desktop_settings_page.h"

#include <QEvent>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

#include "core/platform/async/settled.h"
#include "core/platform/database/error_text.h"
#include "core/platform/logging/app_log.h"
#include "desktop/features/settings/desktop_agent_access_section.h"
#include "desktop/features/settings/desktop_diagnostic_log_section.h"
#include "desktop/features/settings/desktop_language_preference_control.h"
#include "desktop/features/settings/desktop_setting_rows.h"
#include "desktop/shell/desktop_workspace_trail.h"
#include "l10n/localization_scope.h"

namespace quorvane::desktop {
namespace {

using settings::AppLanguagePreference;

constexpr double kLanguageControlWidth = 360;
constexpr double kLanguageLabelTopPadding = 8;

// Parameters are taken by value because they must live in the coroutine's frame: references could
// dangle once it suspends. The page may be destroyed during the wait, which the QPointer reveals.
QCoro::Task<void> runLanguageChange(QPointer<DesktopSettingsPage> page,
                                    std::function<QCoro::Task<void>(AppLanguagePreference)> change,
                                    AppLanguagePreference from, AppLanguagePreference to,
                                    std::function<void(bool)> settled) {
  Settled<void> outcome;
  if (change) {
    auto changing = settleAction([change, to] { return change(to); });
    outcome = co_await std::move(changing);
  } else {
    // Without a change function the call takes the ordinary failure path, so it is logged and the
    // page leaves its saving state.
    outcome.error = std::make_exception_ptr(std::logic_error("This view cannot change the language."));
  }
  if (outcome.failed()) {
    AppLog::of("settings").warning("Could not save the desktop display language.",
                                   {{"language", std::string(settings::storageValue(to))},
                                    {"errorType", db::errorTypeName(outcome.error)}});
  } else {
    AppLog::of("settings").info("Desktop display language changed.",
                                {{"from", std::string(settings::storageValue(from))},
                                 {"to", std::string(settings::storageValue(to))}});
  }
  // The outcome is logged even when the page is gone; just the update of the page is skipped.
  if (page) settled(!outcome.failed());
}

}  // namespace

DesktopSettingsPage::DesktopSettingsPage(DesktopSettingsPageInputs inputs, QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)), languagePreference_(inputs_.languagePreference) {
  setObjectName(QStringLiteral("desktop-settings-page"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  // The slot for the current view. open() finds it again as the first item of the trail's layout,
  // so the trail must exist before open() runs.
  auto* holder = new QWidget();
  auto* holderLayout = new QVBoxLayout(holder);
  holderLayout->setContentsMargins(0, 0, 0, 0);
  trail_ = new DesktopWorkspaceTrail(nullptr, {}, holder, this);
  layout->addWidget(trail_);
  open(Surface::root);
}

DesktopSettingsPage::~DesktopSettingsPage() = default;

void DesktopSettingsPage::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // The shell often builds a page before placing it: once it stands under the window's catalogue, the
  // surface is built again in that language, and again whenever the window switches language live.
  if (event->type() != QEvent::ParentChange) return;
  // Moving to another scope drops the old connection first, so the page follows one window at a
  // time. Staying under the same scope adds no second connection.
  if (auto* scope = l10n::LocalizationScope::of(this); scope != nullptr && scope != followedScope_) {
    if (followedScope_ != nullptr) disconnect(followedScope_, nullptr, this, nullptr);
    followedScope_ = scope;
    connect(scope, &l10n::LocalizationScope::localizationsChanged, this, [this] {
      // Comparing with the catalogue used for the last build avoids replacing the view, and losing
      // its scroll position, when nothing changed.
      if (l10n::appLocalizationsOf(this) != builtWith_) open(surface_);
    });
  }
  if (l10n::appLocalizationsOf(this) != nullptr && l10n::appLocalizationsOf(this) != builtWith_) open(surface_);
}

void DesktopSettingsPage::open(Surface surface) {
  surface_ = surface;
  const auto catalogue = l10n::appLocalizationsOrSystem(this);
  // This can be null while the texts come from the system fallback. A catalogue found later then
  // differs from it and causes a rebuild.
  builtWith_ = l10n::appLocalizationsOf(this);
  const auto& t = *catalogue;
  QWidget* holder = trail_->layout()->itemAt(0)->widget();
  if (view_ != nullptr) {
    view_->hide();
    // open() can be called from a row or back button inside this very view, whose handler is still
    // running. Hiding it and deleting it later lets that handler return first.
    view_->deleteLater();
    view_ = nullptr;
  }
  // The control belongs to the old root view. Clearing the pointer makes showLanguageState do
  // nothing if a save ends while another surface is open.
  languageControl_ = nullptr;
  QPointer<DesktopSettingsPage> self(this);
  auto back = [self] {
    if (self) self->returnToRoot();
  };
  std::vector<DesktopBreadcrumbSegment> segments;
  const QString settingsLabel = settingsText(t.navSettings());
  switch (surface) {
    case Surface::root:
      // The last segment has no action, since it names the surface already shown.
      segments.push_back({settingsLabel, nullptr});
      view_ = buildRoot();
      break;
    case Surface::diagnosticLog:
      segments.push_back({settingsLabel, back});
      segments.push_back({settingsText(t.diagnosticLog()), nullptr});
      view_ = new DiagnosticLogSection(inputs_.diagnosticLog != nullptr ? *inputs_.diagnosticLog : DiagnosticLog::instance(),
                                       back, inputs_.snackBarHost, inputs_.clipboard, holder);
      break;
    case Surface::importDefaults:
      segments.push_back({settingsLabel, back});
      segments.push_back({settingsText(t.settingsImportDefaults()), nullptr});
      // The pointer must not be null here. The root list offers this surface just when the input
      // is set.
      view_ = new ImportDefaultsSurface(*inputs_.mediaImportDefaults, back, holder);
      break;
  }
  holder->layout()->addWidget(view_);
  breadcrumb_ = makeBreadcrumb(std::move(segments));
  trail_->setTrail(breadcrumb_, {});
}

QWidget* DesktopSettingsPage::buildRoot() {
  QWidget* holder = trail_->layout()->itemAt(0)->widget();
  const auto catalogue = l10n::appLocalizationsOrSystem(this);
  const auto& t = *catalogue;
  auto* root = new QWidget(holder);
  root->setObjectName(QStringLiteral("desktop-settings-root"));
  auto* column = new QVBoxLayout(root);
  column->setContentsMargins(24, 16, 24, 0);
  column->setSpacing(8);
  column->addWidget(new SettingsTitle(settingsText(t.navSettings()), root));
  auto* scroll = new QScrollArea(root);
  scroll->setObjectName(QStringLiteral("desktop-settings-list"));
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* list = new QWidget(scroll);
  auto* entries = new QVBoxLayout(list);
  entries->setContentsMargins(0, 8, 0, 24);
  entries->setSpacing(16);
  QPointer<DesktopSettingsPage> self(this);

  // Display: the language.
  languageControl_ = new DesktopLanguagePreferenceControl(
      languagePreference_, saving_,
      [self](AppLanguagePreference preference) {
        if (self) self->setLanguagePreference(preference);
      },
      std::nullopt, list);
  auto* languageRow = new DesktopSettingRow(settingsText(t.language()), QString(), languageControl_,
                                            {kLanguageControlWidth, kLanguageLabelTopPadding, false}, list);
  languageRow->setObjectName(QStringLiteral("desktop-settings-language-row"));
  // The group gets the same control width as its row, so that its title can move down by 8 px, as
  // much as the label's top padding, while the control stands beside the label.
  auto* display = new SettingsGroup(settingsText(t.display()), {languageRow}, false, kLanguageControlWidth, list);
  display->setObjectName(QStringLiteral("desktop-settings-group-display"));
  entries->addWidget(display);
  // Brings back the error text of an earlier failed save, which the constructor call above leaves
  // out.
  showLanguageState();

  // Every group below the language has a divider above it and no control width.
  auto addGroup = [&](std::string_view title, std::vector<QWidget*> children, const char* name) {
    auto* group = new SettingsGroup(settingsText(title), std::move(children), true, std::nullopt, list);
    group->setObjectName(QString::fromLatin1(name));
    entries->addWidget(group);
  };
  auto navigationRow = [&](std::string_view title, std::string_view description, Surface surface, const char* name) {
    auto* row = new DesktopSettingNavigationRow(settingsText(title), settingsText(description),
                                                [self, surface] {
                                                  if (self) self->open(surface);
                                                },
                                                list);
    row->setObjectName(QString::fromLatin1(name));
    return row;
  };

  if (inputs_.videoExportCodecStore) {
    addGroup(t.videoExport(), {new VideoExportCodecSection(inputs_.videoExportCodecStore, inputs_.hevcSupportQuery, list)},
             "desktop-settings-group-video-export");
  }
  if (inputs_.mediaImportDefaults != nullptr) {
    addGroup(t.settingsMediaImport(),
             {navigationRow(t.settingsImportDefaults(), t.settingsImportDefaultsDescription(), Surface::importDefaults,
                            "desktop-settings-import-defaults-row")},
             "desktop-settings-group-media-import");
  }
  if (inputs_.updater) {
    addGroup(t.settingsSectionUpdates(),
             {new UpdateTrackSection(inputs_.updater, inputs_.updateTrackStore, inputs_.snackBarHost, list)},
             "desktop-settings-group-updates");
  }
  if (inputs_.agentAccess) {
    addGroup(t.agentAccessSection(),
             {new DesktopAgentAccessSection(inputs_.agentAccess, inputs_.snackBarHost, inputs_.clipboard, list)},
             "desktop-settings-group-agent-access");
  }
  // The consent row is optional but the log row is not, so this group has at least one row.
  std::vector<QWidget*> diagnostics;
  if (inputs_.errorReportConsent) diagnostics.push_back(new ErrorReportConsentRow(inputs_.errorReportConsent, list));
  diagnostics.push_back(navigationRow(t.diagnosticLog(), t.diagnosticLogDescription(), Surface::diagnosticLog,
                                      "desktop-settings-diagnostic-log-row"));
  addGroup(t.settingsSectionDiagnostics(), std::move(diagnostics), "desktop-settings-group-diagnostics");

  entries->addWidget(new SettingsAppVersion(inputs_.resolveVersion, list));
  // Takes up spare height at the end, which keeps the groups together at the top of a tall window.
  entries->addStretch(1);
  scroll->setWidget(list);
  // The list gets the remaining height, and the title stays in place while the list scrolls.
  column->addWidget(scroll, 1);
  return root;
}

QCoro::Task<void> DesktopSettingsPage::setLanguagePreference(AppLanguagePreference preference) {
  // A second choice during a save, or the language already in use, yields a task that is already
  // finished. This function is not itself a coroutine, so the state changes below are made before
  // it returns.
  if (saving_ || preference == languagePreference_) return []() -> QCoro::Task<void> { co_return; }();
  saving_ = true;
  saveFailed_ = false;
  // Disables the control before the change starts.
  showLanguageState();
  QPointer<DesktopSettingsPage> self(this);
  // A QCoro task starts at once and runs on when its Task object is dropped, as the control's
  // handler does. The old language is copied in here for the log.
  return runLanguageChange(self, inputs_.setLanguagePreference, languagePreference_, preference,
                           [self, preference](bool succeeded) {
                             if (self) self->languageSettled(preference, succeeded);
                           });
}

void DesktopSettingsPage::languageSettled(AppLanguagePreference preference, bool succeeded) {
  // The language moves just on success. If a change from German to English fails, the control goes
  // back to German and shows the error.
  if (succeeded) languagePreference_ = preference;
  saveFailed_ = !succeeded;
  saving_ = false;
  showLanguageState();
}

void DesktopSettingsPage::showLanguageState() {
  if (languageControl_ == nullptr) return;
  std::optional<QString> error;
  // The text is looked up at each call, so a rebuild after a language switch shows the error in
  // the new language. The flag stays set until the next attempt begins.
  if (saveFailed_) error = settingsText(l10n::appLocalizationsOrSystem(this)->languagePreferenceSaveFailed());
  languageControl_->setInputs(languagePreference_, saving_, error);
}

}  // namespace quorvane::desktop
