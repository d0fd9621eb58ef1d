#include "desktop/features/session_review/session_sync_inspector.h"

#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>
#include <chrono>

#include "core/features/video_sync/data/video_auto_sync_rules.h"
#include "core/features/session/domain/lap_time_format.h"
#include "core/features/video_sync/domain/video_auto_sync_finding.h"
#include "desktop/widgets/signed_duration_text.h"
#include "desktop/features/session_review/session_mode_inspector_rules.h"
#include "desktop/features/session_review/session_mode_inspector_widgets.h"
#include "desktop/features/session_video/session_video_sync_controls.h"
#include "desktop/features/session_video/session_video_sync_status.h"
#include "desktop/theme/desktop_theme.h"
#include "desktop/widgets/desktop_inspector_parts.h"
#include "desktop/widgets/desktop_layout_clearing.h"
#include "l10n/labels/domain_labels.h"
#include "l10n/labels/video_auto_sync_labels.h"
#include "l10n/localization_scope.h"

namespace quorvane::desktop {
namespace session_sync_inspector {
namespace {

const QString kNone = QStringLiteral("—");

QString qs(const std::string& text) { return QString::fromStdString(text); }
QString qs(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

QString signedSeconds(std::chrono::microseconds offset, bool rightToLeft) {
  return signedDurationText(offset, rightToLeft, true);
}

}  // namespace
}  // namespace session_sync_inspector

using namespace session_sync_inspector;

SessionSyncInspector::SessionSyncInspector(SessionSyncInspectorInputs inputs, QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)) {
  setObjectName(QStringLiteral("session-sync-inspector"));
  column_ = new QVBoxLayout(this);
  column_->setContentsMargins(12, 12, 12, 12);
  column_->setSpacing(6);
  if (inputs_.viewModel) {
    connect(inputs_.viewModel, &SessionReviewSource::changed, this, &SessionSyncInspector::scheduleRebuild);
    connect(&inputs_.viewModel->videoAutoSyncController(), &video_sync::SessionVideoAutoSyncController::changed, this,
            &SessionSyncInspector::scheduleRebuild);
  }
  if (inputs_.controller) {
    connect(inputs_.controller, &DesktopSessionVideoSectionController::changed, this,
            &SessionSyncInspector::scheduleRebuild);
  }
  rebuild();
}

void SessionSyncInspector::follow() {
  // The section's audio controller comes with its section, which may attach after this pane was made.
  QObject* audio = inputs_.controller ? inputs_.controller->audioController() : nullptr;
  if (audio == followedAudio_) return;
  if (followedAudio_) disconnect(followedAudio_, nullptr, this, nullptr);
  followedAudio_ = audio;
  if (audio) {
    connect(static_cast<session_audio::SessionAudioController*>(audio), &session_audio::SessionAudioController::changed, this,
            &SessionSyncInspector::scheduleRebuild);
  }
}

void SessionSyncInspector::scheduleRebuild() {
  // Several sources announce one change in turn (a run's progress, the offset it applies): one rebuild.
  if (rebuildPending_) return;
  rebuildPending_ = true;
  QTimer::singleShot(0, this, [this] {
    if (rebuildPending_) rebuild();
  });
}

void SessionSyncInspector::rebuildNow() { rebuild(); }

void SessionSyncInspector::rebuild() {
  rebuildPending_ = false;
  ++builds_;
  follow();
  clearLayoutLater(column_);
  const auto texts = l10n::appLocalizationsOrSystem(this);
  const auto& t = *texts;
  const auto& colours = desktopTheme().colors();
  auto* model = inputs_.viewModel.data();
  auto* controller = inputs_.controller.data();
  if (!model) {
    column_->addStretch(1);
    return;
  }

  // What is aligned: the session audio track the section aligns, else the recording selected for sync.
  const auto track = controller ? controller->alignedAudioTrack() : std::nullopt;
  const auto segment = track ? std::nullopt : model->selectedVideoSegment();
  const auto& segments = *model->videoSegments();
  std::optional<SessionVideoSyncStatus> status = controller ? controller->syncStatus() : std::nullopt;
  // A track's status is its own placement's, not the selected recording's.
  if (track && status) status = sessionAudioSyncStatus(track->syncSource);

  // 1. Title.
  QString name;
  QString subtitle;
  if (track) {
    name = qs(track->label);
  } else if (segment) {
    const auto& order = model->composition() ? model->composition()->clipOrder : std::vector<std::string>{};
    name = qs(l10n::sessionVideoClipName(t, segments, segment->groupId, order));
    if (const auto facts = sessionClipFacts(t, segments, segment->groupId)) subtitle = qs(*facts);
  }
  QString title = qs(t.desktopSessionSyncAligning());
  if (!name.isEmpty()) title += qs(l10n::kLabelPartSeparator) + name;
  QLabel* statusLabel = nullptr;
  if (status) {
    statusLabel = sessionInspectorSmallText(this, sessionVideoSyncStatusLabel(*status, t),
                                            sessionVideoSyncStatusColor(*status), QStringLiteral("session-sync-status"));
    statusLabel->setWordWrap(false);
  }
  auto* titleBlock = new DesktopInspectorTitle(title, subtitle, statusLabel, QStringLiteral("session-sync-title"), this);
  if (titleBlock->subtitleLabel()) titleBlock->subtitleLabel()->setObjectName(QStringLiteral("session-sync-subtitle"));
  column_->addWidget(titleBlock);

  // 2. What each automatic method found (a recording only).
  if (!track) {
    column_->addWidget(new DesktopInspectorSectionHeader(qs(t.detected()), nullptr, this));
    auto& autoSync = model->videoAutoSyncController();
    const auto methods = video_sync::videoAutoSyncMethodsForClip(segment ? segment->sourceId : std::string());
    for (const auto method : methods) {
      SessionSyncMethodState state;
      state.analysing = autoSync.analysingMethods().contains(method);
      state.outcome = autoSync.outcomeOf(method);
      state.available = autoSync.availableMethods().contains(method);
      QColor colour = colours.mutedText;
      switch (sessionSyncMethodTone(state)) {
        case SessionSyncMethodTone::muted: break;
        case SessionSyncMethodTone::found: colour = colours.text; break;
        case SessionSyncMethodTone::applied: colour = colours.primary; break;
      }
      const QString label = qs(l10n::videoAutoSyncMethodLabel(t, method));
      const QString value = qs(sessionSyncMethodValue(t, method, state));
      const QString key = QStringLiteral("session-sync-method-") +
                          QString::fromLatin1(video_sync::videoAutoSyncMethodName(method));
      if (state.outcome && !state.analysing &&
          video_sync::videoAutoSyncFindingOf(*state.outcome) == video_sync::VideoAutoSyncFinding::clipMovedTooLittle) {
        // A sentence, not a figure: it wraps under the method's name instead of being cut beside it.
        column_->addWidget(sessionInspectorField(this, label, QString(), colour, false, QString()));
        column_->addWidget(sessionInspectorSmallText(this, value, colour, key));
      } else {
        column_->addWidget(sessionInspectorField(this, label, value, colour, true, key));
      }
    }
    const bool canAuto = sessionSyncAutoEnabled(autoSync.canRun(), autoSync.isRunning(), autoSync.isApplying(),
                                                model->isSavingVideoSyncOffset());
    auto* autoButton = sessionInspectorButton(this, qs(t.videoSyncAutoButton()), QStringLiteral("session-sync-auto"),
                                              SessionInspectorButtonLook::text, canAuto);
    QPointer<SessionVideoSectionController> target(controller);
    connect(autoButton, &QPushButton::clicked, this, [target] {
      if (target) auto running = target->runAutoSync();
    });
    auto* details = sessionInspectorButton(this, qs(t.videoSyncDetailsTitle()), QStringLiteral("session-sync-details"),
                                           SessionInspectorButtonLook::text, true);
    connect(details, &QPushButton::clicked, this, [target] {
      if (target) target->openSyncDetails();
    });
    column_->addWidget(new DesktopInspectorActions({autoButton, details}, this));
  }

  // 3. The offset.
  const bool unsaved = !track && segment && model->hasUnsavedVideoSyncOffset();
  QLabel* unsavedLabel = nullptr;
  if (unsaved) {
    unsavedLabel = sessionInspectorSmallText(this, qs(t.desktopSessionUnsavedAlignment()), kUnsavedAlignmentAmber,
                                             QStringLiteral("session-sync-unsaved"));
    unsavedLabel->setWordWrap(false);
  }
  column_->addWidget(new DesktopInspectorSectionHeader(qs(t.desktopSessionSyncOffset()), unsavedLabel, this));
  const auto offset = track ? std::chrono::microseconds(track->mapping.offsetUs)
                            : std::chrono::microseconds(model->videoSyncOffset());
  column_->addWidget(sessionInspectorField(this, qs(t.analysisTelemetry()), signedSeconds(offset, t.isRightToLeft()), colours.primary,
                                           true, QStringLiteral("session-sync-offset")));
  if (status) {
    column_->addWidget(sessionInspectorField(this, qs(t.desktopSessionSyncSource()),
                                             sessionVideoSyncStatusLabel(*status, t), std::nullopt, false,
                                             QStringLiteral("session-sync-source")));
  }

  // 4. Jump to.
  column_->addWidget(new DesktopInspectorSectionHeader(qs(t.desktopSessionSyncJumpTo()), nullptr, this));
  const auto entries = sessionSyncJumpList(t, inputs_.session);
  if (entries.empty()) {
    column_->addWidget(sessionInspectorField(this, qs(t.desktopSessionSyncJumpTo()), kNone, colours.mutedText, true,
                                             QStringLiteral("session-sync-jump-none")));
  }
  for (const auto& entry : entries) {
    QPointer<SessionVideoSectionController> target(controller);
    const auto at = entry.atMs;
    column_->addWidget(sessionInspectorClickableField(
        this, qs(entry.label), qs(formatSessionDuration(std::chrono::milliseconds(at))), colours.primary,
        QStringLiteral("session-sync-jump-") + qs(entry.key), [target, at] {
          if (target) target->seekTelemetry(at, true);
        }));
  }

  // 5. Commands.
  column_->addWidget(new DesktopInspectorRule(this));
  std::vector<QWidget*> commands;
  if (!track) {
    const bool editable = model->hasUnsavedVideoSyncOffset() && !model->isSavingVideoSyncOffset();
    QPointer<SessionVideoSectionController> target(controller);
    auto* save = sessionInspectorButton(this, qs(t.save()), QStringLiteral("session-sync-save"),
                                        SessionInspectorButtonLook::filled, editable);
    connect(save, &QPushButton::clicked, this, [target] {
      if (target) auto saving = target->saveSyncOffset();
    });
    auto* discard = sessionInspectorButton(this, qs(t.discard()), QStringLiteral("session-sync-discard"),
                                           SessionInspectorButtonLook::text, editable);
    connect(discard, &QPushButton::clicked, this, [target] {
      if (target) target->discardSyncOffset();
    });
    commands.push_back(save);
    commands.push_back(discard);
  }
  auto* done = sessionInspectorButton(this, qs(t.doneButton()), QStringLiteral("session-sync-done"),
                                      SessionInspectorButtonLook::text, true);
  connect(done, &QPushButton::clicked, this, [this] {
    if (inputs_.onDone) inputs_.onDone();
  });
  commands.push_back(done);
  column_->addWidget(new DesktopInspectorActions(commands, this));
  column_->addStretch(1);
}

}  // namespace quorvane::desktop
