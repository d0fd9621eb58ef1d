/*
 * Builds the inspector column for the recording selected in the review model: its title, file
 * details, framing, sync state and commands. Nothing is updated in place; a change from the model
 * or the controller schedules a rebuild that clears the column and fills it again from their
 * current state. Clicks go the other way, to the controller or to the align callback, with copies
 * of the ids and segments they need, because the locals of a rebuild are gone by then. Either
 * source may be absent, and the column then shows less.
 */
#include "desktop/features/session_review/session_manage_inspector.h"

#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <chrono>
#include <functional>

#include "core/features/session/domain/lap_time_format.h"
#include "core/features/session_export/presentation/session_bulk_export_controller.h"
#include "desktop/features/session_review/session_mode_inspector_rules.h"
#include "desktop/features/session_review/session_mode_inspector_widgets.h"
#include "desktop/features/session_video/session_video_manage_model.h"
#include "desktop/features/session_video/session_video_sync_status.h"
#include "desktop/theme/desktop_icons.h"
#include "desktop/theme/desktop_theme.h"
#include "desktop/widgets/bidi_isolate.h"
#include "desktop/widgets/desktop_inspector_parts.h"
#include "desktop/widgets/desktop_layout_clearing.h"
#include "l10n/labels/domain_labels.h"
#include "l10n/localization_scope.h"

namespace quorvane::desktop {
namespace session_manage_inspector {
namespace {

using session_video::SessionVideoSegment;

const QString kNone = QStringLiteral("—");

QString qs(const std::string& text) { return QString::fromStdString(text); }
// A view need not end in a null character, so its length is passed along.
QString qs(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// A magnifier with a minus or a plus in it.
QIcon zoomGlyph(bool in, const QColor& colour) {
  // The lens is centred on (7.5, 7.5) with radius 5, which is why both bars run through 7.5. The
  // handle starts at 11.2, just outside the rim, which the diagonal crosses at about 11.04.
  return desktopPaintedIcon(18, [in, colour](QPainter& p) {
    p.setPen(QPen(colour, 1.6, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(2.5, 2.5, 10, 10));
    p.drawLine(QPointF(11.2, 11.2), QPointF(15.5, 15.5));
    p.drawLine(QPointF(5, 7.5), QPointF(10, 7.5));
    if (in) p.drawLine(QPointF(7.5, 5), QPointF(7.5, 10));
  });
}

// The glyph's colour is picked once, from the enabled state at creation. Enabling the button later
// would leave it muted, so a changed state needs a new button, which a rebuild makes. The tooltip
// doubles as the accessible name because the button has no text.
QToolButton* zoomButton(QWidget* parent, bool in, const QString& tooltip, bool enabled) {
  const auto& colours = desktopTheme().colors();
  auto* button = new QToolButton(parent);
  button->setObjectName(in ? QStringLiteral("session-manage-zoom-in") : QStringLiteral("session-manage-zoom-out"));
  button->setToolTip(tooltip);
  button->setAccessibleName(tooltip);
  button->setAutoRaise(true);
  button->setIcon(zoomGlyph(in, enabled ? colours.text : colours.mutedText));
  button->setIconSize(QSize(18, 18));
  button->setFixedSize(30, 30);
  button->setEnabled(enabled);
  return button;
}

// A figure with its unit ("1920×1080", "57 MB", "1.25×") reads left to right inside a right-to-left line too:
// left to itself the line would show a landscape size as a portrait one and put the unit first.
std::function<QString(const QString&)> figureText(const l10n::AppLocalizations& texts) {
  // Captures just the direction, by value, so the returned function does not depend on the texts
  // staying alive.
  return [rtl = texts.isRightToLeft()](const QString& text) { return rtl ? leftToRightIsolate(text) : text; };
}

}  // namespace
}  // namespace session_manage_inspector

using namespace session_manage_inspector;

SessionManageInspector::SessionManageInspector(SessionManageInspectorInputs inputs, QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)) {
  setObjectName(QStringLiteral("session-manage-inspector"));
  // The layout belongs to the widget and stays for its whole life; a rebuild replaces just what is
  // in it.
  column_ = new QVBoxLayout(this);
  column_->setContentsMargins(12, 12, 12, 12);
  column_->setSpacing(6);
  if (inputs_.viewModel) {
    connect(inputs_.viewModel, &SessionReviewSource::changed, this, &SessionManageInspector::scheduleRebuild);
  }
  if (inputs_.controller) {
    connect(inputs_.controller, &DesktopSessionVideoSectionController::changed, this,
            &SessionManageInspector::scheduleRebuild);
  }
  // The first build runs at once, so the column has content before any change is announced.
  rebuild();
}

// Gathers a burst of changes into one rebuild: the first sets the flag and starts the timer, the
// others return early. The rebuild waits for the event loop, so a change announced from inside a
// button's click handler does not tear down the column while that handler is still running.
void SessionManageInspector::scheduleRebuild() {
  if (rebuildPending_) return;
  rebuildPending_ = true;
  QTimer::singleShot(0, this, [this] {
    // The flag is tested again because rebuildNow may have run in the meantime and cleared it; the
    // timer then has nothing left to do. With this widget as its context, the timer does not fire
    // once the widget is destroyed.
    if (rebuildPending_) rebuild();
  });
}

// Skips the wait for a caller that needs the column current on return, and turns a rebuild already
// scheduled into a no-op.
void SessionManageInspector::rebuildNow() { rebuild(); }

void SessionManageInspector::rebuild() {
  // Cleared before the work, not after it: a change announced while the column is being built can
  // then schedule another rebuild instead of being lost.
  rebuildPending_ = false;
  ++builds_;
  clearLayoutLater(column_);
  const auto texts = l10n::appLocalizationsOrSystem(this);
  const auto& t = *texts;
  const auto& colours = desktopTheme().colors();
  auto* model = inputs_.viewModel.data();
  auto* controller = inputs_.controller.data();
  const auto figure = figureText(t);

  // The selected recording: its segments in the model's order, the first standing for it.
  const auto groupId = model ? model->selectedVideoGroupId() : std::nullopt;
  std::vector<SessionVideoSegment> group;
  if (model && groupId) {
    for (const auto& segment : *model->videoSegments()) {
      if (segment.groupId == *groupId) group.push_back(segment);
    }
  }
  // Covers three cases: no model, no selection, and a selected id that no longer has segments.
  // Past this point the group has at least one segment, so the model and groupId are known to be
  // set and are used without further checks. The controller may still be null.
  if (group.empty()) {
    column_->addWidget(sessionInspectorSmallText(this, qs(t.desktopSessionManageSelectRecording()), colours.mutedText,
                                                 QStringLiteral("session-manage-select")));
    column_->addStretch(1);
    return;
  }
  const auto& first = group.front();
  const auto& segments = *model->videoSegments();

  // 1. Derived values; lengths and sizes a file does not report count as nothing.
  std::int64_t totalMs = 0;
  std::int64_t totalBytes = 0;
  for (const auto& segment : group) {
    if (segment.durationMs && *segment.durationMs > 0) totalMs += *segment.durationMs;
    if (segment.fileSizeBytes && *segment.fileSizeBytes > 0) totalBytes += *segment.fileSizeBytes;
  }
  const auto origin = controller ? controller->clipOriginFor(first) : std::nullopt;
  std::optional<std::string> volumeName;
  // Without a controller the origin is empty and compares unequal, so the controller is safe to
  // use inside this branch. The volume name stays empty for every other origin.
  if (origin == SessionVideoClipOrigin::linkedUnavailable) {
    if (const auto unavailable = controller->clipUnavailabilityFor(first)) volumeName = unavailable->volumeName;
  }
  const auto placement = controller ? controller->assignmentFor(first) : std::nullopt;
  const auto status = sessionVideoSyncStatusOf(*model, first);
  const QString statusText = sessionVideoSyncStatusLabel(status, t);
  const QColor statusColour = sessionVideoSyncStatusColor(status);

  // 2. Title.
  const auto& order = model->composition() ? model->composition()->clipOrder : std::vector<std::string>{};
  QStringList subtitle;
  // An empty detail is skipped as well as an absent one, since it would leave a blank line in the
  // joined subtitle.
  if (const auto detail = l10n::sessionVideoClipDetail(t, first, group); detail && !detail->empty()) {
    subtitle << qs(*detail);
  }
  // Named as the role, so that "None" never reads as if it were in the file's name beside it.
  if (placement) {
    subtitle << qs(t.desktopSessionManageRole(sessionVideoAssignmentLabel(t, *placement, model->cameraSlotWidgetIndexes())));
  }
  auto* statusLabel = sessionInspectorSmallText(this, statusText, statusColour, QStringLiteral("session-manage-status"));
  statusLabel->setWordWrap(false);
  // The name is worked out from all the session's segments and the clip order, not from this group
  // alone, so the call takes the full list.
  auto* title = new DesktopInspectorTitle(qs(l10n::sessionVideoClipName(t, segments, *groupId, order)),
                                          subtitle.join(QLatin1Char('\n')), statusLabel,
                                          QStringLiteral("session-manage-title"), this);
  // The title may come without a subtitle label, so it is tested before being named.
  if (title->subtitleLabel()) title->subtitleLabel()->setObjectName(QStringLiteral("session-manage-subtitle"));
  column_->addWidget(title);

  // 3. The files.
  column_->addWidget(new DesktopInspectorSectionHeader(qs(t.desktopSessionManageFile()), nullptr, this));
  // The duration row is always present and shows a dash when no segment reports a length; the
  // format, size and storage rows are left out when their value is unknown. For segments of 60000
  // ms and 30000 ms it shows the length of 90000 ms.
  column_->addWidget(sessionInspectorField(this, qs(t.analysisDuration()),
                                           totalMs >= 1 ? qs(formatSessionDuration(std::chrono::milliseconds(totalMs)))
                                                        : kNone,
                                           std::nullopt, true, QStringLiteral("session-manage-duration")));
  // The picture size comes from the first segment alone, while duration and size are sums over the
  // group. Both sides are required, so half a size never appears.
  if (first.format && first.format->displayWidth && first.format->displayHeight) {
    column_->addWidget(sessionInspectorField(
        this, qs(t.desktopSessionManageFormat()),
        figure(QStringLiteral("%1×%2").arg(*first.format->displayWidth).arg(*first.format->displayHeight)),
        std::nullopt, true, QStringLiteral("session-manage-format")));
  }
  if (totalBytes > 0) {
    column_->addWidget(sessionInspectorField(this, qs(t.desktopSessionManageSize()),
                                             figure(qs(session_export::formatStorageBytes(totalBytes, std::string(t.localeName())))),
                                             std::nullopt, true, QStringLiteral("session-manage-size")));
  }
  // The origin is that of the first segment. The error colour is passed just when the label
  // reports an error; otherwise the field gets no colour of its own.
  if (origin) {
    const auto storage = desktopClipStorageLabel(t, *origin, volumeName);
    column_->addWidget(sessionInspectorField(this, qs(t.desktopVideoStorageColumn()), qs(storage.text),
                                             storage.error ? std::optional<QColor>(colours.error) : std::nullopt, false,
                                             QStringLiteral("session-manage-storage")));
  }

  // 4. Framing, for a recording that fills a camera tile or the background.
  if (controller && controller->clipTakesFraming(*groupId)) addFramingSection(*groupId);

  // 5. Sync.
  auto* syncStatus = sessionInspectorSmallText(this, statusText, statusColour, QStringLiteral("session-manage-sync-status"));
  // Repeats the text and colour of the title's status. Both labels use the values computed once
  // above, so they cannot disagree within one build.
  syncStatus->setWordWrap(false);
  column_->addWidget(new DesktopInspectorSectionHeader(qs(t.videoSyncButton()), syncStatus, this));

  // 6. Commands.
  std::vector<QWidget*> commands;
  auto* align = sessionInspectorButton(this, qs(t.desktopSessionAlignInSync()), QStringLiteral("session-manage-align"),
                                       SessionInspectorButtonLook::tonal);
  // Aligning goes through the owner's callback, not the controller, so the button is there even
  // without a controller. With no callback set, a click does nothing.
  connect(align, &QPushButton::clicked, this, [this, id = *groupId] {
    if (inputs_.onAlignClip) inputs_.onAlignClip(id);
  });
  commands.push_back(align);
  // The buttons can outlast the controller. The guarded pointer turns null when it is destroyed,
  // and a later click then does nothing.
  QPointer<SessionVideoSectionController> target(controller);
  // Offered for a linked file that can be reached; linkedUnavailable is a separate origin and gets
  // no copy button.
  if (origin == SessionVideoClipOrigin::linked) {
    auto* copy = sessionInspectorButton(this, qs(t.desktopVideoCopyToQuorvane()), QStringLiteral("session-manage-copy"),
                                        SessionInspectorButtonLook::text);
    // Although first is a reference into the local group, capturing it by value copies the
    // segment. A capture by reference would dangle as soon as this method returns.
    connect(copy, &QPushButton::clicked, this, [target, first] {
      if (target) auto copying = target->copyClipIntoLibrary(first);
    });
    commands.push_back(copy);
  }
  auto* remove = sessionInspectorButton(this, qs(t.sessionAudioRemove()), QStringLiteral("session-manage-remove"),
                                        SessionInspectorButtonLook::text);
  connect(remove, &QPushButton::clicked, this, [target, first] {
    if (target) auto deleting = target->deleteClip(first);
  });
  commands.push_back(remove);
  column_->addWidget(new DesktopInspectorActions(commands, this));
  column_->addStretch(1);
}

// Needs both the model and the controller, and checks neither. The caller ensures this by testing
// the controller and by returning early when the selection has no segments.
void SessionManageInspector::addFramingSection(const std::string& groupId) {
  const auto texts = l10n::appLocalizationsOrSystem(this);
  const auto& t = *texts;
  const auto& colours = desktopTheme().colors();
  auto* model = inputs_.viewModel.data();
  auto* controller = inputs_.controller.data();
  const auto figure = figureText(t);
  const auto framing = model->videoClipFraming(groupId);
  const bool fillsTile = controller->clipFillsCameraTile(groupId);
  // The hint depends on whether the tile has been measured, whether the clip fills a camera tile
  // and the current zoom, so a change in one of them shows up only with the next rebuild.
  const auto hint = sessionFramingHint(controller->clipTileIsMeasured(groupId), fillsTile, framing.zoomScale);

  column_->addWidget(new DesktopInspectorSectionHeader(qs(t.desktopSessionManageFraming()), nullptr, this));
  column_->addWidget(sessionInspectorField(this, qs(t.desktopSessionManageZoom()),
                                           figure(qs(sessionClipZoomText(std::string(t.localeName()), framing.zoomScale))),
                                           std::nullopt, true, QStringLiteral("session-manage-zoom")));
  // Any hint other than zoomFirst and drag falls through to the text for no picture, including a
  // value added to the enum later.
  const auto hintText = hint == SessionFramingHint::zoomFirst ? t.desktopSessionManageFramingZoomFirst()
                        : hint == SessionFramingHint::drag    ? t.desktopSessionManageFramingHint()
                                                              : t.desktopSessionManageFramingNoPicture();
  column_->addWidget(sessionInspectorSmallText(this, qs(hintText), colours.mutedText,
                                               QStringLiteral("session-manage-framing-hint")));

  // Decides from the current framing which of the three buttons are enabled. They stay in the row
  // when disabled, so the row keeps its shape as the zoom changes.
  const auto commands = sessionFramingCommands(framing);
  QPointer<SessionVideoSectionController> target(controller);
  auto* out = zoomButton(this, false, qs(t.videoClipZoomOut()), commands.zoomOut);
  // The handler passes a factor and the group id, not the zoom shown when the button was built, so
  // it carries no outdated scale. The id is copied because the parameter is a reference that ends
  // with this call.
  connect(out, &QToolButton::clicked, this, [target, groupId] {
    if (target) auto zooming = target->zoomClip(groupId, kSessionClipZoomOutFactor);
  });
  auto* in = zoomButton(this, true, qs(t.videoClipZoomIn()), commands.zoomIn);
  connect(in, &QToolButton::clicked, this, [target, groupId] {
    if (target) auto zooming = target->zoomClip(groupId, kSessionClipZoomInFactor);
  });
  auto* reset = sessionInspectorButton(this, qs(t.resetAction()), QStringLiteral("session-manage-framing-reset"),
                                       SessionInspectorButtonLook::text, commands.reset);
  connect(reset, &QPushButton::clicked, this, [target, groupId] {
    if (target) auto resetting = target->resetClipFraming(groupId);
  });
  column_->addWidget(new DesktopInspectorActions({out, in, reset}, this));
}

}  // namespace quorvane::desktop
