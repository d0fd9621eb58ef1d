/*
 * Builds the settings groups for the installed version, the beta update track, H.265 export, media
 * import defaults and error-report consent. The sections with controls keep state apart from the
 * controls, and a rebuild step copies it over with signals blocked, so showing a value is not
 * mistaken for the user changing it. Track and codec changes run in free coroutines that hold
 * their own copies of what they need and see the section only through a QPointer, so the work can
 * finish after the page has closed. Import defaults and consent live in a model and a shared
 * object, whose change signals trigger the redraw.
 */
#include "desktop/features/settings/desktop_settings_sections.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include "core/features/media_import/presentation/media_import_defaults_settings_model.h"
#include "core/platform/async/settled.h"
#include "core/platform/database/error_text.h"
#include "core/platform/logging/app_log.h"
#include "desktop/features/diagnostics/error_report_consent_dialog.h"
#include "desktop/features/settings/desktop_setting_rows.h"
#include "desktop/theme/desktop_theme.h"
#include "desktop/widgets/desktop_page_back_button.h"
#include "l10n/localization_scope.h"

namespace quorvane::desktop {
namespace {

using media_import::MediaImportDefaults;

// The reference is looked up on the first call and kept, so nothing asks for the logger during
// static initialisation.
const AppLogger& settingsSectionsLog() {
  static const AppLogger& log = AppLog::of("settings");
  return log;
}

// Takes a pointer to a catalogue getter, so a row can name its text without holding the catalogue.
// The catalogue stays in a local until the returned view has been passed to settingsText.
QString sectionText(const QObject* context, std::string_view (l10n::AppLocalizations::*text)() const) {
  const auto catalogue = l10n::appLocalizationsOrSystem(context);
  return settingsText(((*catalogue).*text)());
}

// The blocker is what keeps rebuilds from looping: setChecked emits toggled whenever the state
// differs, and the sections connect toggled to the method that starts a save.
void setSwitch(QCheckBox* box, bool on, bool enabled) {
  const QSignalBlocker blocker(box);
  box->setChecked(on);
  box->setEnabled(enabled);
}

// Parameters are taken by value because they must live in the coroutine frame across each
// co_await. The store is a raw pointer that is used after the first suspension, so its owner has
// to keep it alive until the change has finished.
QCoro::Task<void> runSetBeta(QPointer<UpdateTrackSection> view, std::shared_ptr<SettingsUpdateTrackSource> updater,
                             DesktopUpdateTrackStore* store, DesktopShowMessage snackBarHost, QString failedText,
                             QString restartText, bool beta) {
  const DesktopUpdateTrack chosen = beta ? DesktopUpdateTrack::beta : DesktopUpdateTrack::stable;
  // Where the updater stood before: a track that cannot be stored puts it back here, which is the only
  // track the user is known to have had.
  const DesktopUpdateTrack before = updater->track();
  // Errors come back inside the outcome instead of being thrown here, so control always reaches
  // the end, where the section leaves its busy state.
  auto switching = settleAction([updater, chosen] { return updater->setTrack(chosen); });
  auto outcome = co_await std::move(switching);
  std::optional<UpdateTrackChange> result;
  std::exception_ptr failure = outcome.error;
  // After a failure result stays empty. An empty optional never equals applied, so the store is
  // not written for a track the updater did not take.
  if (!outcome.failed()) result = *outcome.value;
  if (result == UpdateTrackChange::applied) {
    // The updater switches first and the choice is stored second. A missing store counts as a
    // write that returned false, so the change ends as refused.
    const auto stored = settleNow([&] { return store != nullptr && store->write(chosen); });
    if (stored.failed()) {
      failure = stored.error;
    } else if (!*stored.value) {
      result = UpdateTrackChange::refused;
      // Example: before is stable, chosen is beta and write returns false. The updater now reports
      // beta, so it is set back to stable and the user sees failedText. If the chosen track was
      // already the current one, there is nothing to undo.
      if (updater->track() != before) {
        auto restoring = settleAction([updater, before] { return updater->setTrack(before); });
        const auto restored = co_await std::move(restoring);
        if (restored.failed()) failure = restored.error;
      }
    }
  }
  QString message;
  if (failure) {
    AppLog::of("updater").error("Update track change failed unexpectedly.",
                                {{"attempted", std::string(nameOf(chosen))}, {"error", db::errorMessage(failure)}});
    message = failedText;
  } else {
    // Only applied asks for a restart. Any other result gives the same message as a failure, but
    // without an error in the log.
    message = result == UpdateTrackChange::applied ? restartText : failedText;
  }
  // When the section is gone the switch needs no update and the message is dropped too. The steps
  // above do not touch the section, so they have run either way.
  if (!view) co_return;
  // Clearing busy reads the track from the updater again, so the switch shows where the updater
  // ended up and not what was clicked.
  view->setBusy(false);
  if (!message.isEmpty() && snackBarHost) snackBarHost(message);
}

}  // namespace

// The switch comes back unconnected, so a caller can connect toggled and then set the first state
// through a signal-blocking rebuild.
QCheckBox* makeSettingsSwitch(const QString& objectName, QWidget* parent) {
  auto* box = new QCheckBox(parent);
  box->setObjectName(objectName);
  box->setCursor(Qt::PointingHandCursor);
  return box;
}

// --- app version

SettingsAppVersion::SettingsAppVersion(Resolver resolve, QWidget* parent) : QWidget(parent), resolve_(std::move(resolve)) {
  // The group starts hidden and is shown only once a version has been read, so a failed read
  // leaves no empty frame. The zero timer puts the read off until the event loop runs, and with
  // this as its context it does not fire after the widget is destroyed.
  setObjectName(QStringLiteral("desktop-settings-app-version-group"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  hide();
  QTimer::singleShot(0, this, [this] { load(); });
}

// Meant to run once: each successful run adds another group to the layout.
void SettingsAppVersion::load() {
  const auto outcome = settleNow([&] { return resolve_(); });
  if (outcome.failed()) {
    settingsSectionsLog().warning("Could not read the installed app version.",
                                  {{"errorType", db::errorTypeName(outcome.error)}});
    return;
  }
  version_ = *outcome.value;
  const auto catalogue = l10n::appLocalizationsOrSystem(this);
  auto* line = new QLabel(settingsText(catalogue->appVersionLabel(version_->version, version_->buildId)));
  line->setObjectName(QStringLiteral("desktop-settings-app-version"));
  line->setTextInteractionFlags(Qt::TextSelectableByMouse);
  line->setFont(desktopTheme().font(DesktopTextRole::bodySmall));
  line->setStyleSheet(QStringLiteral("color: %1; padding: 10px 0;").arg(cssColor(desktopTheme().colors().mutedText)));
  layout()->addWidget(new SettingsGroup(QString(), {line}, true, std::nullopt, this));
  show();
}

// --- update track

UpdateTrackSection::UpdateTrackSection(std::shared_ptr<SettingsUpdateTrackSource> updater,
                                       DesktopUpdateTrackStore* store, DesktopShowMessage snackBarHost,
                                       QWidget* parent)
    : QWidget(parent),
      updater_(std::move(updater)),
      store_(store),
      snackBarHost_(std::move(snackBarHost)),
      track_(updater_->track()) {
  // The track was already read from the updater in the initialiser list, so the updater must not
  // be null. The store may be null, but then no track change can succeed.
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  switch_ = makeSettingsSwitch(QStringLiteral("desktop-settings-update-track-switch"));
  auto* row = new DesktopSettingRow(sectionText(this, &l10n::AppLocalizations::updateTrackBetaTitle),
                                    sectionText(this, &l10n::AppLocalizations::updateTrackBetaDescription), switch_,
                                    {}, this);
  row->setObjectName(QStringLiteral("desktop-settings-update-track-row"));
  column->addWidget(row);
  connect(switch_, &QCheckBox::toggled, this, [this](bool on) { setBeta(on); });
  rebuild();
}

void UpdateTrackSection::rebuild() { setSwitch(switch_, track_ == DesktopUpdateTrack::beta, !busy_); }

// Leaving the busy state takes the track from the updater, which is the source of truth. Entering
// it keeps the old track_, so the rebuild here shows the position from before the click.
void UpdateTrackSection::setBusy(bool busy) {
  busy_ = busy;
  if (!busy) track_ = updater_->track();
  rebuild();
}

QCoro::Task<void> UpdateTrackSection::setBeta(bool beta) {
  // A change is already running, so this one is ignored. The rebuild puts back a switch that may
  // have moved, and the caller gets a task that is already complete.
  if (busy_) {
    rebuild();
    return []() -> QCoro::Task<void> { co_return; }();
  }
  setBusy(true);
  // Must follow setBusy, whose rebuild has just shown the old track. This puts the switch on the
  // requested position, disabled, while the change runs.
  setSwitch(switch_, beta, false);
  // The texts are looked up now, while the section surely exists, because the coroutine may
  // outlive it.
  return runSetBeta(QPointer<UpdateTrackSection>(this), updater_, store_, snackBarHost_,
                    sectionText(this, &l10n::AppLocalizations::updateTrackChangeFailed),
                    sectionText(this, &l10n::AppLocalizations::updateTrackRestartRequired), beta);
}

// --- H.265 export

namespace {

// Reads the preference first, then the encoder support, and hands both over in one call so that
// the row never shows half of the answer. A preference that cannot be read counts as off.
QCoro::Task<void> runLoadCodec(QPointer<VideoExportCodecSection> view, std::shared_ptr<VideoExportCodecStore> store,
                               HevcSupportQuery query, std::function<void(bool, std::optional<bool>)> apply) {
  auto loading = settleAction([store] { return store->loadPreferHevc(); });
  const auto loaded = co_await std::move(loading);
  bool preferHevc = false;
  if (loaded.failed()) {
    settingsSectionsLog().warning("Could not read the export codec preference.",
                                  {{"errorType", db::errorTypeName(loaded.error)}});
  } else {
    preferHevc = *loaded.value;
  }
  // Three states: true, false, and empty for not known. It stays empty when there is no query or
  // the query fails, and an unknown answer does not lock the switch.
  std::optional<bool> supported;
  if (query) {
    auto asking = settleAction(query);
    const auto answer = co_await std::move(asking);
    if (answer.failed()) {
      settingsSectionsLog().warning("Could not ask the export engine for H.265 support.",
                                    {{"errorType", db::errorTypeName(answer.error)}});
    } else {
      supported = *answer.value;
    }
  }
  // Comparing with false matches only a definite no, since an empty optional is not equal to
  // false. The stored preference is left as it is.
  if (supported == false && preferHevc) {
    settingsSectionsLog().info("H.265 is preferred but this computer has no H.265 encoder right now; exports use H.264.");
  }
  if (view) apply(preferHevc, supported);
}

// Receives supported only for the log entry. The save does not depend on the section, but finish
// is called only while the section exists.
QCoro::Task<void> runSaveCodec(QPointer<VideoExportCodecSection> view, std::shared_ptr<VideoExportCodecStore> store,
                               bool preferHevc, std::optional<bool> supported, std::function<void(bool)> finish) {
  auto saving = settleAction([store, preferHevc] { return store->savePreferHevc(preferHevc); });
  const auto saved = co_await std::move(saving);
  if (saved.failed()) {
    settingsSectionsLog().warning("Could not save the export codec preference.",
                                  {{"preferHevc", preferHevc}, {"errorType", db::errorTypeName(saved.error)}});
  } else {
    LogFields fields{{"preferHevc", preferHevc}};
    if (supported) fields.set("supported", *supported);
    settingsSectionsLog().info("Export codec preference changed.", std::move(fields));
  }
  if (view) finish(!saved.failed());
}

}  // namespace

VideoExportCodecSection::VideoExportCodecSection(std::shared_ptr<VideoExportCodecStore> store, HevcSupportQuery query,
                                                 QWidget* parent)
    : QWidget(parent), store_(std::move(store)), query_(std::move(query)) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  switch_ = makeSettingsSwitch(QStringLiteral("desktop-settings-video-export-hevc-switch"));
  row_ = new DesktopSettingRow(sectionText(this, &l10n::AppLocalizations::videoExportHevc), QString(), switch_, {}, this);
  row_->setObjectName(QStringLiteral("desktop-settings-video-export-hevc-row"));
  column->addWidget(row_);
  connect(switch_, &QCheckBox::toggled, this, [this](bool on) { setPreferHevc(on); });
  rebuild();
  // Loading waits for the event loop, so the constructor returns first. Until the load supplies a
  // preference, the switch is off and disabled.
  QPointer<VideoExportCodecSection> self(this);
  QTimer::singleShot(0, this, [self] {
    if (self) self->load();
  });
}

QCoro::Task<void> VideoExportCodecSection::load() {
  QPointer<VideoExportCodecSection> self(this);
  return runLoadCodec(self, store_, query_, [self](bool preferHevc, std::optional<bool> supported) {
    if (!self) return;
    self->preferHevc_ = preferHevc;
    self->supported_ = supported;
    self->loading_ = false;
    self->rebuild();
  });
}

// Example: a preference of true with supported false shows the switch off and disabled with the
// unsupported text, while preferHevc_ stays true. With supported empty, the same preference shows
// it on and usable once loading is over.
void VideoExportCodecSection::rebuild() {
  const bool unsupported = supported_ == false;
  row_->setDescription(unsupported ? sectionText(this, &l10n::AppLocalizations::videoExportHevcUnsupported)
                                   : sectionText(this, &l10n::AppLocalizations::videoExportHevcDescription));
  const bool enabled = preferHevc_.has_value() && !loading_ && !saving_ && !unsupported;
  setSwitch(switch_, !unsupported && preferHevc_.value_or(false), enabled);
}

QCoro::Task<void> VideoExportCodecSection::setPreferHevc(bool preferHevc) {
  // Without a loaded preference there is no earlier value to fall back to, and a second save
  // during the first would lose track of it. In both cases the switch returns to the known state.
  if (saving_ || !preferHevc_) {
    rebuild();
    return []() -> QCoro::Task<void> { co_return; }();
  }
  // Kept before preferHevc_ is overwritten. The new value shows at once, and a failed save
  // restores this one: from false to true and a failure, the switch goes back to off.
  const bool previous = *preferHevc_;
  saving_ = true;
  preferHevc_ = preferHevc;
  rebuild();
  QPointer<VideoExportCodecSection> self(this);
  return runSaveCodec(self, store_, preferHevc, supported_, [self, previous](bool saved) {
    if (!self) return;
    if (!saved) self->preferHevc_ = previous;
    self->saving_ = false;
    self->rebuild();
  });
}

// --- media import defaults

namespace {

QPushButton* makeChip(const QString& text, const QString& objectName, QWidget* parent) {
  auto* chip = new QPushButton(text, parent);
  chip->setObjectName(objectName);
  chip->setCheckable(true);
  chip->setCursor(Qt::PointingHandCursor);
  const auto& c = desktopTheme().colors();
  chip->setStyleSheet(QStringLiteral("QPushButton { border: 1px solid %1; border-radius: 8px; padding: 4px 12px; "
                                     "background: transparent; color: %2; }"
                                     "QPushButton:checked { background: %3; border-color: %4; }")
                          .arg(cssColor(c.outline), cssColor(c.text), cssColor(c.secondaryContainer),
                               cssColor(c.primary)));
  return chip;
}

}  // namespace

MediaImportDefaultsSection::MediaImportDefaultsSection(media_import::MediaImportDefaultsRepository& repository,
                                                       QWidget* parent)
    : QWidget(parent), model_(new media_import::MediaImportDefaultsSettingsModel(repository, this)) {
  // The text lookup starts from the parent when there is one, and from this widget otherwise.
  const auto catalogue = l10n::appLocalizationsOrSystem(parent != nullptr ? static_cast<QObject*>(parent) : this);
  const auto& t = *catalogue;
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(16);
  auto* description = new QLabel(settingsText(t.settingsImportDefaultsDescription()), this);
  description->setObjectName(QStringLiteral("desktop-settings-import-defaults-description"));
  description->setWordWrap(true);
  description->setMaximumWidth(640);
  description->setFont(desktopTheme().font(DesktopTextRole::bodySmall));
  description->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(desktopTheme().colors().mutedText)));
  column->addWidget(description);

  blend_ = makeSettingsSwitch(QStringLiteral("desktop-settings-import-blend-switch"));
  auto* blendRow = new DesktopSettingRow(settingsText(t.sessionAudioBlendChannels()), QString(), blend_, {});
  blendRow->setObjectName(QStringLiteral("desktop-settings-import-blend-row"));

  auto* chips = new QWidget();
  auto* chipRow = new QHBoxLayout(chips);
  chipRow->setContentsMargins(0, 0, 0, 0);
  // The two chips are independent checkable buttons, not an exclusive pair: left, right, both or
  // neither can be on.
  rumbleLeft_ = makeChip(settingsText(t.sessionAudioChannelLeft()), QStringLiteral("desktop-settings-import-rumble-left"),
                         chips);
  rumbleRight_ = makeChip(settingsText(t.sessionAudioChannelRight()),
                          QStringLiteral("desktop-settings-import-rumble-right"), chips);
  chipRow->addWidget(rumbleLeft_);
  chipRow->addWidget(rumbleRight_);
  auto* rumbleRow = new DesktopSettingRow(settingsText(t.sessionAudioReduceRumble()),
                                          settingsText(t.sessionAudioReduceRumbleHint()), chips, {});
  rumbleRow->setObjectName(QStringLiteral("desktop-settings-import-rumble-row"));

  autoBalance_ = makeSettingsSwitch(QStringLiteral("desktop-settings-import-auto-balance-switch"));
  auto* balanceRow = new DesktopSettingRow(settingsText(t.sessionAudioAutoBalance()),
                                           settingsText(t.settingsImportDefaultsAutoBalanceHint()), autoBalance_, {});
  balanceRow->setObjectName(QStringLiteral("desktop-settings-import-auto-balance-row"));

  recordingRumble_ = makeSettingsSwitch(QStringLiteral("desktop-settings-import-recording-rumble-switch"));
  auto* recordingRow = new DesktopSettingRow(settingsText(t.sessionAudioReduceRumble()),
                                             settingsText(t.settingsImportDefaultsRecordingsHint()), recordingRumble_, {});
  recordingRow->setObjectName(QStringLiteral("desktop-settings-import-recording-rumble-row"));

  column->addWidget(new SettingsGroup(settingsText(t.settingsImportDefaultsClipSound()),
                                      {blendRow, rumbleRow, balanceRow}, true, std::nullopt, this));
  column->addWidget(
      new SettingsGroup(settingsText(t.settingsImportDefaultsRecordings()), {recordingRow}, true, std::nullopt, this));

  // Each control replaces only its own field of the current value.
  auto bind = [this](auto* control, auto signal, bool MediaImportDefaults::* field) {
    connect(control, signal, this, [this, field](bool on) {
      // The copy is taken when the control toggles, not when it is bound, so earlier changes to
      // other fields are kept. Turning on the left chip while blend is on saves both as true.
      MediaImportDefaults next = model_->value();
      next.*field = on;
      save(next);
    });
  };
  bind(blend_, &QCheckBox::toggled, &MediaImportDefaults::clipSoundBlend);
  bind(rumbleLeft_, &QPushButton::toggled, &MediaImportDefaults::clipSoundRumbleCutLeft);
  bind(rumbleRight_, &QPushButton::toggled, &MediaImportDefaults::clipSoundRumbleCutRight);
  bind(autoBalance_, &QCheckBox::toggled, &MediaImportDefaults::clipSoundAutoBalance);
  bind(recordingRumble_, &QCheckBox::toggled, &MediaImportDefaults::recordingRumbleCut);
  connect(model_, &media_import::MediaImportDefaultsSettingsModel::valueChanged, this, [this] { rebuild(); });
  rebuild();
}

// The model is a child of this widget and is deleted only in the base destructor. Disposing of it
// here happens while the section's own members still exist.
MediaImportDefaultsSection::~MediaImportDefaultsSection() { model_->dispose(); }

// Signals are blocked for each control because toggled leads to save; otherwise showing a changed
// model value would send it back to the model as a new edit.
void MediaImportDefaultsSection::rebuild() {
  const MediaImportDefaults& value = model_->value();
  auto show = [](QAbstractButton* control, bool on) {
    const QSignalBlocker blocker(control);
    control->setChecked(on);
  };
  show(blend_, value.clipSoundBlend);
  show(rumbleLeft_, value.clipSoundRumbleCutLeft);
  show(rumbleRight_, value.clipSoundRumbleCutRight);
  show(autoBalance_, value.clipSoundAutoBalance);
  show(recordingRumble_, value.recordingRumbleCut);
}

// The update function ignores the value it is given and returns the whole set, so callers must
// build defaults from the model's current value.
void MediaImportDefaultsSection::save(const MediaImportDefaults& defaults) {
  model_->update([defaults](const MediaImportDefaults&) { return defaults; });
}

ImportDefaultsSurface::ImportDefaultsSurface(media_import::MediaImportDefaultsRepository& repository,
                                             std::function<void()> back, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("desktop-settings-import-defaults-surface"));
  setFocusPolicy(Qt::ClickFocus);
  const auto catalogue = l10n::appLocalizationsOrSystem(parent != nullptr ? static_cast<QObject*>(parent) : this);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(24, 16, 24, 0);
  auto* header = new QHBoxLayout();
  header->addWidget(new DesktopPageBackButton(std::move(back), settingsText(catalogue->back()), this));
  header->addWidget(new SettingsTitle(settingsText(catalogue->settingsImportDefaults()), this), 1);
  column->addLayout(header);
  auto* scroll = new QScrollArea(this);
  scroll->setObjectName(QStringLiteral("desktop-settings-import-defaults-list"));
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* inner = new QWidget();
  auto* innerColumn = new QVBoxLayout(inner);
  innerColumn->setContentsMargins(0, 8, 0, 24);
  // The surface is passed as parent because the section looks up its text while being built, when
  // inner is not yet attached to the surface. Adding it to the layout then moves it under inner.
  innerColumn->addWidget(new MediaImportDefaultsSection(repository, this));
  innerColumn->addStretch(1);
  scroll->setWidget(inner);
  column->addWidget(scroll, 1);
  // Focus is requested from the event loop, after the constructor has returned and the caller has
  // had a chance to place and show the surface.
  QTimer::singleShot(0, this, [this] { setFocus(Qt::OtherFocusReason); });
}

// --- error-report consent

ErrorReportConsentRow::ErrorReportConsentRow(std::shared_ptr<ErrorReportConsent> consent, QWidget* parent)
    : QWidget(parent), consent_(std::move(consent)) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  switch_ = makeSettingsSwitch(QStringLiteral("desktop-settings-error-reports-switch"));
  auto* row = new DesktopSettingRow(sectionText(this, &l10n::AppLocalizations::errorReportConsentShare),
                                    sectionText(this, &l10n::AppLocalizations::errorReportConsentBody), switch_, {},
                                    this);
  row->setObjectName(QStringLiteral("desktop-settings-error-reports-row"));
  column->addWidget(row);
  saveFailed_ = new ErrorReportConsentSaveFailedText(this);
  column->addWidget(saveFailed_);
  // The handler keeps no state of its own. The consent object holds the answer, and its changed
  // signal brings the row up to date, also when the answer was changed elsewhere.
  connect(switch_, &QCheckBox::toggled, this, [this](bool on) {
    consent_->setGranted(on, ErrorReportConsentSource::settings);
  });
  connect(consent_.get(), &ErrorReportConsent::changed, this, [this] { rebuild(); });
  rebuild();
}

void ErrorReportConsentRow::rebuild() {
  // Any answer other than granted shows as off. The switch is always enabled, so the user can try
  // again after a failed save.
  setSwitch(switch_, consent_->answer() == ErrorReportConsentAnswer::granted, true);
  saveFailed_->setVisible(consent_->saveFailed());
}

}  // namespace quorvane::desktop
