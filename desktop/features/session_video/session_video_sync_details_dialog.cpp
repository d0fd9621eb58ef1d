/*
 * Shows the sync status, any notices, and one row per sync method with its last outcome and the
 * actions on it. The constructor builds a fixed frame of a scroll area and an action row;
 * rebuild() empties and refills both whenever the controller signals a change or the notice calls
 * its listener. Buttons only call back through in_, so their effect appears with a later rebuild.
 * Icon and sentence of an outcome both derive from videoAutoSyncFindingOf, which keeps them in
 * agreement. A screen wake lock is held from construction until the dialog is done or destroyed.
 */
#include "desktop/features/session_video/session_video_sync_details_dialog.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

#include "core/features/video_sync/domain/video_auto_sync_finding.h"
#include "core/platform/power/screen_wake_lock.h"
#include "desktop/features/session_video/sync_control_icons.h"
#include "desktop/features/video/video_panel_text.h"
#include "desktop/theme/desktop_theme.h"
#include "desktop/widgets/bidi_isolate.h"
#include "desktop/widgets/desktop_busy_indicator.h"
#include "l10n/app_localizations.h"
#include "l10n/labels/domain_labels.h"
#include "l10n/labels/label_number_format.h"
#include "l10n/labels/video_auto_sync_labels.h"
#include "l10n/localization_scope.h"

namespace quorvane::desktop {

using video_sync::VideoAutoSyncFinding;
using video_sync::VideoAutoSyncMethod;
using video_sync::VideoAutoSyncMethodOutcome;

namespace {

// Keeps all three decimals, unlike the offset in the sync bar: -1234 ms gives "-1.234s" and -50 ms
// gives "-0.050s". The sign is written apart because 50 / 1000 is 0 and would lose it. A missing
// offset reads as "+0.000s", so callers use the text only for findings that have one.
std::string outcomeOffsetText(const VideoAutoSyncMethodOutcome& outcome, bool rightToLeft) {
  const std::int64_t ms = outcome.offsetMs.value_or(0);
  const std::int64_t a = ms < 0 ? -ms : ms;
  char number[48];
  std::snprintf(number, sizeof number, "%s%lld.%03llds", ms < 0 ? "-" : "+", static_cast<long long>(a / 1000),
                static_cast<long long>(a % 1000));
  return signedFigureText(std::string_view(number), rightToLeft);
}

// A method's name as its line holds it: isolated in right-to-left text, so a Latin name ("GoPro GPS") keeps its
// words together and does not turn the line left to right.
std::string methodName(const l10n::AppLocalizations& texts, VideoAutoSyncMethod method) {
  const std::string name = l10n::videoAutoSyncMethodLabel(texts, method);
  return texts.isRightToLeft() ? firstStrongIsolate(name) : name;
}

// A method's line: right to left in right-to-left text even when it opens with the isolated name, so that it
// stands at the right beside its icon like the other lines.
std::string methodLine(const l10n::AppLocalizations& texts, const std::string& line) {
  return texts.isRightToLeft() ? rightToLeftLine(line) : line;
}

// The object name is optional here because method rows set theirs afterwards, from a key made at
// run time.
QLabel* dialogText(const QString& text, const QColor& color, DesktopTextRole role = DesktopTextRole::bodyMedium,
                   const char* key = nullptr) {
  auto* label = new QLabel(text);
  label->setWordWrap(true);
  label->setFont(desktopTheme().font(role));
  label->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(color)));
  if (key) label->setObjectName(QString::fromLatin1(key));
  return label;
}

QLabel* iconLabel(SyncControlIcon icon, const QColor& color, int size) {
  auto* label = new QLabel;
  label->setFixedSize(size, size);
  label->setPixmap(syncControlIcon(icon, color, size).pixmap(size, size));
  return label;
}

}  // namespace

// Reduces a finding to the look of its icon. A clip that moved too little looks like one where
// nothing was detected; only the sentence from syncOutcomeText() tells them apart. The switch has
// no default, so a compiler that checks enum switches can point out a finding added later.
SyncOutcomeLook syncOutcomeLook(const VideoAutoSyncMethodOutcome& outcome) {
  switch (video_sync::videoAutoSyncFindingOf(outcome)) {
    case VideoAutoSyncFinding::unavailable: return SyncOutcomeLook::unavailable;
    case VideoAutoSyncFinding::notDetected:
    case VideoAutoSyncFinding::clipMovedTooLittle: return SyncOutcomeLook::notDetected;
    case VideoAutoSyncFinding::estimated: return SyncOutcomeLook::estimated;
    case VideoAutoSyncFinding::detectedApplied: return SyncOutcomeLook::detectedApplied;
    case VideoAutoSyncFinding::detected: return SyncOutcomeLook::detected;
    case VideoAutoSyncFinding::detectedLowConfidence: return SyncOutcomeLook::detectedLowConfidence;
  }
  // Reached only by a value outside the enumerators, which is then shown as unavailable.
  return SyncOutcomeLook::unavailable;
}

// The sentence is chosen in a lambda so that each case can return directly and the result still
// passes through methodLine() once. An applied and an unapplied detection read the same; their
// icons differ.
std::string syncOutcomeText(const VideoAutoSyncMethodOutcome& outcome, const l10n::AppLocalizations& texts) {
  const std::string name = methodName(texts, outcome.method);
  const std::string offset = outcomeOffsetText(outcome, texts.isRightToLeft());
  const auto line = [&]() -> std::string {
    switch (video_sync::videoAutoSyncFindingOf(outcome)) {
      case VideoAutoSyncFinding::notDetected: return texts.videoSyncMethodNotDetected(name);
      case VideoAutoSyncFinding::clipMovedTooLittle: return texts.videoSyncMethodClipMovedTooLittle(name);
      case VideoAutoSyncFinding::estimated: return texts.videoSyncMethodEstimated(name, offset);
      case VideoAutoSyncFinding::detectedApplied:
      case VideoAutoSyncFinding::detected: return texts.videoSyncMethodDetected(name, offset);
      case VideoAutoSyncFinding::detectedLowConfidence: return texts.videoSyncMethodDetectedLowConfidence(name, offset);
      case VideoAutoSyncFinding::unavailable:
        // An unavailable outcome without a reason is worded as unsupported.
        return l10n::videoAutoSyncUnavailableLabel(
            texts, outcome.unavailableReason.value_or(video_sync::VideoAutoSyncUnavailableReason::unsupported), name);
    }
    return name;
  };
  return methodLine(texts, line());
}

// Builds the frame once, then connects the sources of change, and fills it last, since rebuild()
// needs content_ and actions_ in place.
SessionVideoSyncDetailsDialog::SessionVideoSyncDetailsDialog(SessionVideoSyncDetailsInputs inputs, QWidget* parent)
    : QDialog(parent), in_(std::move(inputs)) {
  setObjectName(QStringLiteral("sync-details-dialog"));
  // The dialog deletes itself when closed, so a pointer to it is not valid after that.
  setAttribute(Qt::WA_DeleteOnClose);
  const auto texts = l10n::appLocalizationsOrSystem(this);
  setWindowTitle(videoPanelText(texts->videoSyncMethodsHeading()));
  auto* column = new QVBoxLayout(this);
  auto* scroll = new QScrollArea;
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  // The 24 px beyond the body's 520 leave room for the vertical scroll bar.
  scroll->setMaximumWidth(520 + 24);
  auto* body = new QWidget;
  body->setMaximumWidth(520);
  content_ = new QVBoxLayout(body);
  content_->setContentsMargins(0, 0, 0, 0);
  content_->setSpacing(0);
  scroll->setWidget(body);
  column->addWidget(scroll, 1);
  actions_ = new QWidget;
  // The layout installs itself on actions_. rebuild() casts it back to QHBoxLayout without a
  // check, so the type has to stay the same in both places.
  new QHBoxLayout(actions_);
  actions_->layout()->setContentsMargins(0, 8, 0, 0);
  column->addWidget(actions_);
  resize(560, 480);

  // Records that one release is owed; releaseWakeLock() clears it.
  holdsWakeLock_ = true;
  auto holding = ScreenWakeLock::hold(this);
  if (in_.controller) connect(in_.controller, &video_sync::SessionVideoAutoSyncController::changed, this, [this] { rebuild(); });
  if (in_.notice) {
    // The listener is a plain function that Qt does not disconnect with the dialog. The guarded
    // pointer makes a late call do nothing, and the destructor removes the listener by the id kept
    // here.
    QPointer<SessionVideoSyncDetailsDialog> self(this);
    noticeListener_ = in_.notice->addListener([self] {
      if (self) self->rebuild();
    });
  }
  rebuild();
}

// Also covers a dialog destroyed without being closed, for example along with its parent; after
// done() the release has no more effect.
SessionVideoSyncDetailsDialog::~SessionVideoSyncDetailsDialog() {
  if (in_.notice) in_.notice->removeListener(noticeListener_);
  releaseWakeLock();
}

// Reached from both done() and the destructor. The flag is cleared before the call, so a hold is
// released once whichever comes first.
void SessionVideoSyncDetailsDialog::releaseWakeLock() {
  if (!holdsWakeLock_) return;
  holdsWakeLock_ = false;
  auto releasing = ScreenWakeLock::release(this);
}

// Accepting, rejecting and closing a visible dialog all end here, so the screen may sleep again as
// soon as the dialog closes, not only when it is deleted.
void SessionVideoSyncDetailsDialog::done(int result) {
  releaseWakeLock();
  QDialog::done(result);
}

// Reads all state afresh and keeps none of the old widgets, so it can be called after any change.
// Whatever the rows show must therefore come from in_ or the controller; a state kept in a row
// widget would be lost here.
void SessionVideoSyncDetailsDialog::rebuild() {
  const auto texts = l10n::appLocalizationsOrSystem(this);
  const auto& colors = desktopTheme().colors();
  // The old content goes at once from the tree (a button may be running its click), and later from memory.
  const auto clear = [](QLayout* layout) {
    // takeAt() hands over the item, so it is deleted here. Spacings and stretches are items
    // without a widget.
    while (auto* item = layout->takeAt(0)) {
      if (auto* w = item->widget()) {
        w->hide();
        w->setParent(nullptr);
        w->deleteLater();
      }
      delete item;
    }
  };
  clear(content_);
  auto* actionsRow = static_cast<QHBoxLayout*>(actions_->layout());
  clear(actionsRow);
  auto* controller = in_.controller.data();
  // Covers applying as well as running: either one disables Restore, Run and the single-method
  // buttons, and leaves out the Apply buttons.
  const bool busy = controller && (controller->isRunning() || controller->isApplying());

  // Status, notice, camera clock warning, GPS notes.
  const auto status = in_.statusOf ? in_.statusOf() : SessionVideoSyncStatus::unsynced;
  content_->addWidget(dialogText(sessionVideoSyncStatusLabel(status, *texts), colors.mutedText,
                                 DesktopTextRole::bodyMedium, "sync-log-status"));
  if (in_.notice && in_.notice->value()) {
    content_->addSpacing(8);
    content_->addWidget(dialogText(QString::fromStdString(*in_.notice->value()), colors.mutedText,
                                   DesktopTextRole::bodyMedium, "sync-log-notice"));
  }
  // Warns in both directions, but only beyond 30 seconds: an error of -30,001 ms is shown, one of
  // exactly 30,000 ms is not. No clock error function, or no value from it, means no warning.
  if (const auto error = in_.clockError ? in_.clockError() : std::nullopt; error && std::llabs(error->offsetMs) > 30'000) {
    // Without a known brand the advice is that for other cameras.
    const auto brand = (in_.cameraBrand ? in_.cameraBrand() : std::nullopt).value_or(session_video::CameraClockBrand::other);
    const auto advice = l10n::cameraClockAdvice(*texts, *error, brand);
    const std::string text = advice.notice.value_or("") + std::string(l10n::cameraClockSentenceSeparator(*texts)) +
                             advice.fixAdvice;
    auto* box = new QFrame;
    box->setObjectName(QStringLiteral("sync-camera-clock-warning"));
    box->setStyleSheet(QStringLiteral("#sync-camera-clock-warning { background: %1; border-radius: 8px; }")
                           .arg(cssColor(colors.tertiary, 0.18)));
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(10, 8, 10, 8);
    row->setSpacing(8);
    row->addWidget(iconLabel(SyncControlIcon::clock, colors.tertiary, 18), 0, Qt::AlignTop);
    row->addWidget(dialogText(QString::fromStdString(text), colors.text), 1);
    content_->addSpacing(12);
    content_->addWidget(box);
  }
  // Shown only when the lag rounds to at least one hundredth of a second, the precision of the
  // text below: 4 ms rounds to 0 and is left out, 5 ms rounds to 1 and is shown. A negative lag is
  // never shown.
  const bool lagShown = std::llround(static_cast<double>(in_.gpsDeliveryLagMs) / 10.0) >= 1;
  if (lagShown) {
    const std::string seconds =
        l10n::formatLocaleDecimal(texts->localeName(), static_cast<double>(in_.gpsDeliveryLagMs) / 1000.0, 2);
    content_->addSpacing(8);
    content_->addWidget(dialogText(QString::fromStdString(texts->videoSyncGpsDeliveryLag(seconds)), colors.mutedText,
                                   DesktopTextRole::bodyMedium, "sync-gps-delivery-lag"));
    // The note on realigning belongs to the lag line, so it appears only below it, and only when
    // the present sync came from the GoPro GPS or was set by hand.
    const auto source = in_.syncSource ? in_.syncSource() : std::nullopt;
    if (source && (*source == "goproGps" || *source == "manual")) {
      content_->addSpacing(4);
      content_->addWidget(dialogText(videoPanelText(texts->videoSyncGpsDeliveryLagRealign()), colors.mutedText,
                                     DesktopTextRole::bodyMedium, "sync-gps-delivery-lag-realign"));
    }
  }
  auto* divider = new QFrame;
  divider->setFrameShape(QFrame::HLine);
  divider->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(colors.outline)));
  content_->addSpacing(12);
  content_->addWidget(divider);
  auto* heading = dialogText(videoPanelText(texts->videoSyncMethodsHeading()), colors.text, DesktopTextRole::labelLarge,
                             "sync-methods-heading");
  // Replaces the font dialogText() set, to give the heading a weight of 700.
  heading->setFont(desktopTheme().font(DesktopTextRole::labelLarge, 700));
  content_->addSpacing(8);
  content_->addWidget(heading);
  content_->addSpacing(4);
  for (const auto method : in_.methods) content_->addWidget(methodRow(method));
  // Takes up the spare height, so a short list stays at the top and its rows are not spread out.
  content_->addStretch(1);

  // Actions: Restore auto, Run auto-sync, Close.
  actionsRow->addStretch(1);
  // Offered only when there is an automatic offset and the working one has left it: with an
  // automatic 1200 ms and a working 1250 ms the button shows, and once both are 1200 it goes.
  if (controller && controller->autoOffsetMs() && controller->workingOffsetMs() != *controller->autoOffsetMs()) {
    auto* restore = new QPushButton(videoPanelText(texts->videoSyncRestoreAuto()));
    restore->setObjectName(QStringLiteral("sync-restore-auto"));
    restore->setFlat(true);
    restore->setEnabled(!busy);
    connect(restore, &QPushButton::clicked, this, [this] {
      if (in_.onRestoreAuto) in_.onRestoreAuto();
    });
    actionsRow->addWidget(restore);
  }
  if (controller && controller->canRun()) {
    // The spinner replaces the label only during a run. While a result is being applied the button
    // keeps its label but is disabled. The minimum width below keeps it from shrinking when the
    // label is empty.
    auto* run = new QPushButton(controller->isRunning() ? QString() : videoPanelText(texts->videoSyncRunAutoSync()));
    run->setObjectName(QStringLiteral("sync-detect-auto"));
    run->setEnabled(!busy);
    run->setMinimumWidth(120);
    if (controller->isRunning()) {
      auto* centre = new QHBoxLayout(run);
      centre->setContentsMargins(0, 0, 0, 0);
      auto* spinner = new DesktopBusyIndicator(16);
      spinner->setObjectName(QStringLiteral("sync-detect-auto-spinner"));
      centre->addWidget(spinner, 0, Qt::AlignCenter);
    }
    // The callback may make the controller signal a change and so rebuild the dialog during this
    // click; clear() allows for that by deleting the button later.
    connect(run, &QPushButton::clicked, this, [this] {
      if (in_.onRunAll) in_.onRunAll();
    });
    actionsRow->addWidget(run);
  }
  auto* close = new QPushButton(videoPanelText(texts->close()));
  close->setObjectName(QStringLiteral("sync-details-close"));
  close->setFlat(true);
  // The explicit this-> is needed: inside the lambda a bare close would name the local button, not
  // the dialog's method.
  connect(close, &QPushButton::clicked, this, [this] { this->close(); });
  actionsRow->addWidget(close);
}

// Builds one row in one of three forms: being analysed, not run yet, or with an outcome. Up to
// three buttons follow, each with its own condition: apply the result, run this method alone, and
// explain why a phone clip's sound was not used.
QWidget* SessionVideoSyncDetailsDialog::methodRow(VideoAutoSyncMethod method) {
  const auto texts = l10n::appLocalizationsOrSystem(this);
  const auto& colors = desktopTheme().colors();
  auto* controller = in_.controller.data();
  const bool busy = controller && (controller->isRunning() || controller->isApplying());
  const std::string key = video_sync::videoAutoSyncMethodName(method);
  // The plain name is for the tooltip; the isolated one is for the sentences in the row.
  const std::string name = l10n::videoAutoSyncMethodLabel(*texts, method);
  const std::string isolatedName = methodName(*texts, method);
  auto* row = new QWidget;
  row->setObjectName(QString::fromStdString("sync-method-row-" + key));
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(0, 2, 0, 2);
  line->setSpacing(8);
  const bool analysing = controller && controller->analysingMethods().contains(method);
  const auto outcome = controller ? controller->outcomeOf(method) : std::nullopt;
  QLabel* text = nullptr;
  // Tested before the outcome, so a method being run again shows its progress and not the earlier
  // result.
  if (analysing) {
    auto* spinner = new DesktopBusyIndicator(14);
    auto* box = new QWidget;
    // The 14 px spinner sits 1 px in from each edge of a 16 px box, the size of the icons in the
    // other rows, so the texts line up and do not jump when analysis starts or ends.
    box->setFixedSize(16, 16);
    spinner->setParent(box);
    spinner->move(1, 1);
    line->addWidget(box);
    text = dialogText(QString::fromStdString(methodLine(*texts, texts->videoSyncMethodAnalysing(isolatedName))),
                      colors.mutedText);
  } else if (!outcome) {
    line->addWidget(iconLabel(SyncControlIcon::emptyCircle, colors.outline.lighter(250), 16));
    text = dialogText(QString::fromStdString(methodLine(*texts, texts->videoSyncMethodNotRun(isolatedName))),
                      colors.mutedText);
  } else {
    struct Look {
      SyncControlIcon icon;
      QColor color;
    };
    const auto look = [&]() -> Look {
      // Unavailable leaves the switch for the return below, which also serves any value outside
      // the enumerators.
      switch (syncOutcomeLook(*outcome)) {
        case SyncOutcomeLook::notDetected: return {SyncControlIcon::crossedCircle, colors.mutedText};
        case SyncOutcomeLook::estimated: return {SyncControlIcon::clock, colors.tertiary};
        case SyncOutcomeLook::detectedApplied: return {SyncControlIcon::checkCircleFilled, colors.primary};
        case SyncOutcomeLook::detected: return {SyncControlIcon::checkCircle, colors.mutedText};
        case SyncOutcomeLook::detectedLowConfidence: return {SyncControlIcon::info, colors.tertiary};
        case SyncOutcomeLook::unavailable: break;
      }
      return {SyncControlIcon::minusCircle, colors.outline.lighter(250)};
    }();
    line->addWidget(iconLabel(look.icon, look.color, 16));
    text = dialogText(QString::fromStdString(syncOutcomeText(*outcome, *texts)), colors.text);
  }
  // Set here once, so the text has the same object name in all three forms.
  text->setObjectName(QString::fromStdString("sync-method-text-" + key));
  line->addWidget(text, 1);
  // Apply needs a found offset and an idle controller. It is left out while this outcome is the
  // applied one and its offset still stands: applied at 1200 ms with a working offset of 1200
  // there is nothing to do, but after a nudge to 1250 the button returns. An outcome not marked as
  // applied keeps its button even if the offsets are equal.
  if (!analysing && !busy && outcome && outcome->found && outcome->offsetMs &&
      !(outcome->applied && controller && controller->workingOffsetMs() == *outcome->offsetMs)) {
    auto* apply = new QPushButton(videoPanelText(texts->videoSyncMethodApply()));
    apply->setObjectName(QString::fromStdString("sync-method-apply-" + key));
    apply->setFlat(true);
    apply->setMinimumHeight(32);
    // The outcome is captured by value: the local one ends with this method, and the click must
    // apply the result the row shows.
    connect(apply, &QPushButton::clicked, this, [this, o = *outcome] {
      if (in_.onApply) in_.onApply(o);
    });
    line->addWidget(apply);
  }
  // A single run needs a target and a method available for it, and the phone clock never gets one.
  // A method whose outcome says it did not run has no button either, while one with no outcome yet
  // does.
  if (method != VideoAutoSyncMethod::phoneClock && controller && controller->targetId() &&
      controller->availableMethods().contains(method) && (!outcome || outcome->ran)) {
    auto* runAlone = new QToolButton;
    runAlone->setObjectName(QString::fromStdString("sync-method-run-" + key));
    runAlone->setAutoRaise(true);
    runAlone->setIcon(syncControlIcon(SyncControlIcon::play, colors.primary, 20));
    runAlone->setIconSize(QSize(20, 20));
    runAlone->setToolTip(QString::fromStdString(texts->videoSyncMethodRunOnly(name)));
    runAlone->setAccessibleName(runAlone->toolTip());
    runAlone->setEnabled(!busy);
    connect(runAlone, &QToolButton::clicked, this, [this, method] {
      if (in_.onRunMethod) in_.onRunMethod(method);
    });
    line->addWidget(runAlone);
  }
  // An outcome without a reason compares unequal, so the button appears for this one reason only.
  if (outcome && outcome->unavailableReason == video_sync::VideoAutoSyncUnavailableReason::phoneClipPlacedAtFirstFrame) {
    auto* why = new QToolButton;
    why->setObjectName(QString::fromStdString("sync-method-why-" + key));
    why->setAutoRaise(true);
    why->setIcon(syncControlIcon(SyncControlIcon::info, colors.mutedText, 20));
    why->setIconSize(QSize(20, 20));
    why->setToolTip(videoPanelText(texts->videoSyncPhoneClipSoundWhyNotUsed()));
    why->setAccessibleName(why->toolTip());
    connect(why, &QToolButton::clicked, this, [this] { showPhoneClipExplanation(); });
    line->addWidget(why);
  }
  return row;
}

// Opens a second dialog as a child of this one. It stays open through a rebuild(), which clears
// only the two layouts, and goes when this dialog is destroyed, if it was not closed before.
void SessionVideoSyncDetailsDialog::showPhoneClipExplanation() {
  const auto texts = l10n::appLocalizationsOrSystem(this);
  auto* dialog = new QDialog(this);
  dialog->setObjectName(QStringLiteral("sync-phone-clip-sound-explanation"));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowTitle(videoPanelText(texts->videoSyncPhoneClipSoundWhyNotUsed()));
  auto* column = new QVBoxLayout(dialog);
  auto* title = new QLabel(videoPanelText(texts->videoSyncPhoneClipSoundWhyNotUsed()));
  title->setFont(desktopTheme().font(DesktopTextRole::titleSmall, 600));
  title->setWordWrap(true);
  column->addWidget(title);
  auto* scroll = new QScrollArea;
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setMaximumWidth(520);
  auto* body = dialogText(videoPanelText(texts->videoSyncPhoneClipSoundWhyNotUsedBody()), desktopTheme().colors().text);
  // Narrower than the scroll area's 520, which leaves 20 px for its scroll bar.
  body->setMaximumWidth(500);
  scroll->setWidget(body);
  column->addWidget(scroll, 1);
  auto* close = new QPushButton(videoPanelText(texts->close()));
  close->setObjectName(QStringLiteral("sync-phone-clip-sound-explanation-close"));
  connect(close, &QPushButton::clicked, dialog, &QDialog::close);
  column->addWidget(close, 0, Qt::AlignTrailing);
  dialog->resize(540, 360);
  // open() returns at once and blocks only the parent window, so controller changes still reach
  // the details behind it.
  dialog->open();
}

// Returns while the dialog is still open. The dialog owns itself and is deleted on closing, so a
// caller that keeps the pointer must watch for that, for instance with a QPointer.
SessionVideoSyncDetailsDialog* showSessionVideoSyncDetailsDialog(QWidget* parent, SessionVideoSyncDetailsInputs inputs) {
  auto* dialog = new SessionVideoSyncDetailsDialog(std::move(inputs), parent);
  dialog->open();
  return dialog;
}

}  // namespace quorvane::desktop
