/*
 * Builds the widgets of the manage tab from one set of inputs, as a table when there is room and
 * as a list when there is not. A resize decides the form and rebuild() then replaces the whole
 * content: notices, header, a row per clip and a row per recording. Table row, list row and
 * actions sheet read a clip through the same ClipFacts, so they agree on its state. Click handlers
 * carry copies of the clip and the callbacks and report a wish to the owner; they do not change
 * the inputs. The object names are built from group and track ids, which lets a control be found
 * in either form.
 */
#include "desktop/features/session_video/session_video_manage_panel.h"

#include <QComboBox>
#include <QCloseEvent>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "desktop/features/session_video/session_video_manage_icons.h"
#include "desktop/features/session_video/workspace_control_parts.h"
#include "desktop/features/video/video_panel_text.h"
#include "desktop/theme/desktop_icons.h"
#include "desktop/theme/desktop_theme.h"
#include "desktop/widgets/desktop_elided_label.h"
#include "desktop/widgets/desktop_layout_clearing.h"
#include "desktop/widgets/desktop_wrap_layout.h"
#include "l10n/app_localizations.h"
#include "l10n/labels/domain_labels.h"
#include "l10n/localization_scope.h"

namespace quorvane::desktop {

using session_audio::SessionAudioTrack;
using session_video::SessionVideoClipSyncStatus;
using session_video::SessionVideoSegment;

namespace {

// These widths are added up once more in sessionVideoManageTableMinWidth(). If one changes here
// alone, the table is chosen at widths where its columns do not fit, or refused where they would.
constexpr int kTrackMin = 152;
constexpr int kAudioColumn = 56;
constexpr int kSyncColumn = 130;
constexpr int kStorageColumn = 120;
constexpr int kRoleColumn = 180;

QLabel* styledLabel(const QString& text, DesktopTextRole role, const QColor& color) {
  auto* label = workspaceLabel(text, role, color);
  // One line is the default for labels in rows; the notices that need several lines turn wrapping
  // on again.
  label->setWordWrap(false);
  return label;
}

// Returned without a parent, like the other small builders here: the layout it is added to hands
// it to the owning widget.
QFrame* divider() {
  auto* line = new QFrame;
  line->setFixedHeight(1);
  line->setStyleSheet(QStringLiteral("background: %1;").arg(cssColor(workspaceColors().outline)));
  return line;
}

QHBoxLayout* rowLayout(QWidget* owner, int spacing = 0) {
  auto* row = new QHBoxLayout(owner);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(spacing);
  return row;
}

// A cell of exact width, so that header and rows line up without sharing a grid. Without content
// it is an empty placeholder that keeps the later columns in place.
QWidget* fixedCell(int width, QWidget* content = nullptr, Qt::Alignment align = Qt::AlignLeading | Qt::AlignVCenter) {
  auto* cell = new QWidget;
  cell->setFixedWidth(width);
  auto* row = rowLayout(cell);
  if (content) row->addWidget(content, 0, align);
  // The stretch takes the free width and holds the content at the leading edge. Trailing content
  // must not get it, or it would be pushed away from its edge.
  if (!(align & Qt::AlignTrailing)) row->addStretch(1);
  return cell;
}

// The default colour is evaluated at each call, so a button built after a theme change takes the
// new text colour.
QToolButton* iconButton(const QString& key, ManageGlyph glyph, bool filled, const QString& tooltip, int box,
                        int iconSize, bool enabled, const QColor& color = workspaceColors().text) {
  auto* button = new QToolButton;
  button->setObjectName(key);
  button->setAutoRaise(true);
  button->setFixedSize(box, box);
  button->setIconSize(QSize(iconSize, iconSize));
  button->setIcon(manageIcon(glyph, filled, color, iconSize));
  button->setToolTip(tooltip);
  // The button shows no text, so the tooltip is also the name that assistive tools announce.
  button->setAccessibleName(tooltip);
  button->setEnabled(enabled);
  return button;
}

// A glyph and a one-line label in one colour.
QWidget* statusView(ManageGlyph glyph, const QColor& color, const QString& text, const QString& key = {}) {
  auto* view = new QWidget;
  if (!key.isEmpty()) view->setObjectName(key);
  auto* row = rowLayout(view, 4);
  auto* icon = new QLabel;
  icon->setPixmap(manageIcon(glyph, false, color, 16).pixmap(16, 16));
  row->addWidget(icon);
  // The label takes the remaining width and shortens its text, so a long translation does not
  // widen a fixed column.
  auto* label = new DesktopElidedLabel(text);
  label->setFont(desktopTheme().font(DesktopTextRole::labelSmall));
  label->setColor(color);
  row->addWidget(label, 1);
  return view;
}

}  // namespace

QWidget* sessionVideoClipSyncStatusView(SessionVideoClipSyncStatus status, const l10n::AppLocalizations& t) {
  switch (status) {
    case SessionVideoClipSyncStatus::autoMeasured:
      return statusView(ManageGlyph::sparkle, workspaceColors().primary, videoPanelText(t.videoClipAutoSynced()));
    case SessionVideoClipSyncStatus::manual:
      return statusView(ManageGlyph::tune, workspaceColors().mutedText, videoPanelText(t.videoSyncStatusManual()));
    case SessionVideoClipSyncStatus::estimated:
      return statusView(ManageGlyph::clock, workspaceColors().tertiary, videoPanelText(t.videoSyncStatusEstimated()));
    case SessionVideoClipSyncStatus::nativelyAligned:
      return statusView(ManageGlyph::checkCircle, workspaceColors().primary, videoPanelText(t.videoSyncStatusInSync()));
    case SessionVideoClipSyncStatus::unsynced:
      return statusView(ManageGlyph::brokenLink, workspaceColors().error, videoPanelText(t.videoSyncStatusUnsynced()));
  }
  // Reached only with a value outside the enum. Callers add the result to a layout without testing
  // it, so it must not be null.
  return new QWidget;
}

QWidget* sessionVideoSyncStatusView(SessionVideoSyncStatus status, const l10n::AppLocalizations& t) {
  using S = SessionVideoSyncStatus;
  // The conditions are tried in turn, and a state that none of them names ends at the broken link.
  // Chirp, GPS and rpm matches share the sparkle because all three were measured automatically.
  const ManageGlyph glyph = status == S::native                                                ? ManageGlyph::checkCircle
                            : status == S::autoChirp || status == S::autoGps || status == S::autoRpm ? ManageGlyph::sparkle
                            : status == S::estimated || status == S::unverified                ? ManageGlyph::clock
                            : status == S::manual                                              ? ManageGlyph::tune
                                                                                               : ManageGlyph::brokenLink;
  return statusView(glyph, sessionVideoSyncStatusColor(status), sessionVideoSyncStatusLabel(status, t));
}

namespace {

QWidget* originView(SessionVideoClipOrigin origin, const l10n::AppLocalizations& t) {
  const QString key = QStringLiteral("session-video-clip-origin");
  switch (origin) {
    // A managed clip gets the glyph without text. Neither row builder comes here for one: the
    // table writes a plain label and the list leaves the origin out.
    case SessionVideoClipOrigin::managed: return statusView(ManageGlyph::folder, workspaceColors().mutedText, {}, key);
    case SessionVideoClipOrigin::linked:
      return statusView(ManageGlyph::link, workspaceColors().mutedText, videoPanelText(t.desktopVideoLinkedLabel()), key);
    case SessionVideoClipOrigin::linkedUnavailable:
      return statusView(ManageGlyph::usbOff, workspaceColors().tertiary, videoPanelText(t.desktopVideoDriveDisconnected()), key);
    case SessionVideoClipOrigin::linkedMissing:
      return statusView(ManageGlyph::searchOff, workspaceColors().tertiary, videoPanelText(t.desktopVideoFootageNotFoundLabel()), key);
    case SessionVideoClipOrigin::linkedRefused:
      return statusView(ManageGlyph::lock, workspaceColors().tertiary, videoPanelText(t.desktopVideoFootageCantOpenLabel()), key);
  }
  return new QWidget;
}

// Times and their ranges read left to right inside right-to-left text.

// A mute toggle: a speaker while heard (shown selected), crossed out while not.
QToolButton* audibleToggle(const std::string& id, bool audible, bool enabled, int box, int iconSize,
                           const l10n::AppLocalizations& t, std::function<void(bool)> onChange) {
  auto* button = iconButton(QString::fromStdString("session-track-audible-" + id),
                            audible ? ManageGlyph::speaker : ManageGlyph::speakerOff, false,
                            videoPanelText(audible ? t.sessionTrackMute() : t.sessionTrackUnmute()), box, iconSize, enabled,
                            audible ? workspaceColors().primary : workspaceColors().mutedText);
  // Checkable, so the heard state also shows as pressed and is exposed to assistive tools.
  button->setCheckable(true);
  button->setChecked(audible);
  // The handler sends the opposite of the state the button was built with, not the button's own
  // check state. The glyph and tooltip change when the row is rebuilt from new inputs.
  QObject::connect(button, &QToolButton::clicked, button, [onChange = std::move(onChange), audible] {
    if (onChange) onChange(!audible);
  });
  return button;
}

// A clip row: tappable, announced as a button, highlighted while its clip group is selected.
class ManageClipRow final : public QFrame {
 public:
  ManageClipRow(bool selected, bool tappable, std::function<void()> onTap)
      : selected_(selected), tappable_(tappable), onTap_(std::move(onTap)) {
    setAccessibleDescription(QStringLiteral("button"));
    // A row that cannot be tapped also leaves the tab order and keeps the normal cursor.
    setFocusPolicy(tappable ? Qt::StrongFocus : Qt::NoFocus);
    if (tappable) setCursor(Qt::PointingHandCursor);
    setProperty("selected", selected);
  }
  bool isSelected() const { return selected_; }

 protected:
  void paintEvent(QPaintEvent* event) override {
    // The highlight is painted first, so that the frame and the child widgets lie on top of it.
    if (selected_) {
      QPainter p(this);
      p.fillRect(rect(), workspaceColors().secondaryContainer);
    }
    QFrame::paintEvent(event);
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    // Acts on release and only inside the row, so dragging off before letting go cancels the tap.
    // Buttons in the row take their own clicks, which therefore do not select the clip.
    if (tappable_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onTap_) {
      // If the tap leads to rebuild(), this row is removed with deleteLater(), so it still exists
      // for the base call below.
      onTap_();
    }
    QFrame::mouseReleaseEvent(event);
  }

 private:
  bool selected_;
  bool tappable_;
  std::function<void()> onTap_;
};

// The sheet of a list row's less used actions, over the window with a scrim.
class ManageMoreActionsSheet final : public QWidget {
 public:
  explicit ManageMoreActionsSheet(QWidget* window) : QWidget(window) {
    setObjectName(QStringLiteral("session-video-manage-more-sheet"));
    setGeometry(window->rect());
    // The sheet is a plain child of the window and no layout sizes it. Watching the window's
    // resize events is what keeps it covering the whole area; Qt drops the filter when the sheet
    // is destroyed.
    window->installEventFilter(this);
    card_ = new QWidget(this);
    card_->setObjectName(QStringLiteral("session-video-manage-more-sheet-card"));
    // The card paints nothing itself: paintEvent() of the sheet draws its rounded surface beneath
    // it, together with the scrim.
    card_->setAutoFillBackground(false);
    column_ = new QVBoxLayout(card_);
    column_->setContentsMargins(16, 10, 16, 16);
    column_->setSpacing(2);
    auto* handle = new QFrame;
    handle->setFixedSize(32, 4);
    handle->setStyleSheet(QStringLiteral("background: %1; border-radius: 2px;").arg(cssColor(workspaceColors().mutedText)));
    column_->addWidget(handle, 0, Qt::AlignHCenter);
    column_->addSpacing(8);
  }
  QVBoxLayout* column() const { return column_; }
  // To be called after the items have been added, because the card's height is measured from its
  // content. raise() puts the sheet above the window's other children.
  void present() {
    placeCard();
    show();
    raise();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), QColor(0, 0, 0, 128));
    QPainterPath card;
    const QRectF r = card_->geometry();
    // The shape reaches 16 px below the card, which itself ends at the window's bottom edge. The
    // lower rounded corners fall outside and only the upper ones are seen.
    card.addRoundedRect(r.adjusted(0, 0, 0, 16), 16, 16);
    p.fillPath(card, workspaceColors().containerSurface);
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    // A click on the scrim dismisses the sheet. Clicks on the card's free areas also arrive here,
    // since the card does not take them, and are ignored.
    if (!card_->geometry().contains(event->position().toPoint())) close();
  }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
      setGeometry(parentWidget()->rect());
      placeCard();
    }
    // The resize is only observed, not consumed, so the window still handles it.
    return QWidget::eventFilter(watched, event);
  }
  void closeEvent(QCloseEvent* event) override {
    QWidget::closeEvent(event);
    // Closing merely hides a widget, so the sheet has to delete itself. Deferring it matters
    // because the item handlers close the sheet from within a click on one of its own buttons.
    deleteLater();
  }

 private:
  void placeCard() {
    // In an 800 px window the card is 560 wide and starts at x = 120; in a 400 px window it takes
    // the full width. The width is fixed before adjustSize(), which then settles the height.
    const int width = std::min(560, this->width());
    card_->setFixedWidth(width);
    card_->adjustSize();
    card_->move((this->width() - width) / 2, height() - card_->height());
  }
  QWidget* card_;
  QVBoxLayout* column_;
};

QPushButton* sheetItem(ManageGlyph glyph, bool filled, const QString& title, const QString& key, const QColor& color,
                       bool enabled, const QString& subtitle = {}, bool checked = false) {
  QString text = title;
  // A push button has a single text, so the subtitle becomes a second line of it, and the minimum
  // height grows from 48 to 60 to make room.
  if (!subtitle.isEmpty()) text += QStringLiteral("\n") + subtitle;
  auto* item = new QPushButton(manageIcon(glyph, filled, color, 24), text);
  item->setObjectName(key);
  item->setFlat(true);
  item->setIconSize(QSize(24, 24));
  item->setMinimumHeight(subtitle.isEmpty() ? 48 : 60);
  item->setEnabled(enabled);
  // Only an item that starts checked is checkable. The others stay plain buttons and cannot be
  // left looking selected by a click.
  item->setCheckable(checked);
  item->setChecked(checked);
  item->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding: 0 8px; color: %1; border: none; }"
                                     "QPushButton:checked { background: %2; border-radius: 8px; }")
                          .arg(cssColor(color), cssColor(workspaceColors().secondaryContainer)));
  return item;
}

}  // namespace

SessionVideoManagePanel::SessionVideoManagePanel(SessionVideoManagePanelInputs inputs, QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)) {
  setObjectName(QStringLiteral("session-video-manage-panel"));
  clips_ = sessionVideoLogicalClips(inputs_.clipOrder, inputs_.segments);
  layout_ = new QVBoxLayout(this);
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(0);
  // A first guess from the width before layout. No rows are built here; that waits for
  // resizeEvent(), which knows the real width.
  form_ = sessionVideoManageLayoutFor(width(), desktopTheme().textScale(), inputs_.audio.has_value(), hasClipSound());
}

// The minimum width is dropped because the table's fixed columns would otherwise stop the panel
// from getting narrower than the table, and the switch to the list could never happen.
QSize SessionVideoManagePanel::minimumSizeHint() const { return {0, QWidget::minimumSizeHint().height()}; }

void SessionVideoManagePanel::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const auto form =
      sessionVideoManageLayoutFor(event->size().width(), desktopTheme().textScale(), inputs_.audio.has_value(), hasClipSound());
  // The first resize builds the content. After that, resizes that keep the form leave the rows
  // alone, which saves recreating every widget while a window edge is dragged.
  if (built_ && form == form_) return;
  form_ = form;
  rebuild();
}

void SessionVideoManagePanel::rebuild() {
  built_ = true;
  // The previous rows leave the tree at once (lookups see only the new ones) and go after the event.
  while (auto* item = layout_->takeAt(0)) {
    // Spacings are items without a widget and have nothing to take down but the item itself.
    if (auto* w = item->widget()) {
      w->hide();
      w->setParent(nullptr);
      w->deleteLater();
    }
    // takeAt() passes the item to the caller. Deleting it does not delete the widget it held,
    // which is why the widget is released separately above.
    delete item;
  }
  const auto texts = l10n::appLocalizationsOrSystem(this);
  // The list has no column header, so it gets a heading with a line under it instead.
  if (form_ == SessionVideoManageLayout::list) {
    layout_->addWidget(styledLabel(videoPanelText(texts->sessionTracksHeading()), DesktopTextRole::titleSmall, workspaceColors().text));
    layout_->addSpacing(4);
    layout_->addWidget(divider());
  }
  // Placed before the test for rows, so a suggestion or an error is shown even in a session that
  // has neither clips nor recordings.
  if (auto* notices = buildAudioNotices()) layout_->addWidget(notices);
  const std::size_t audioRows = inputs_.audio ? inputs_.audio->tracks.size() : 0;
  const std::size_t rows = clips_.size() + audioRows;
  // Both kinds of rows count. A session with recordings but no clips is not empty and shows its
  // audio rows.
  if (rows == 0) {
    auto* empty = new QLabel;
    empty->setObjectName(QStringLiteral("session-video-manage-empty"));
    empty->setPixmap(manageIcon(ManageGlyph::videoLibrary, false, workspaceColors().mutedText, 32).pixmap(32, 32));
    // The picture carries no text, so the heading serves as its accessible name.
    empty->setAccessibleName(videoPanelText(texts->sessionTracksHeading()));
    empty->setAlignment(Qt::AlignCenter);
    empty->setMinimumHeight(32);
    layout_->addWidget(empty);
    return;
  }
  if (form_ == SessionVideoManageLayout::table) {
    layout_->addWidget(buildHeader());
    layout_->addWidget(divider());
  }
  // The flag is shared by the two loops, so a line also separates the last clip from the first
  // recording. Two clips and one recording get two lines, and none at the outer ends.
  bool first = true;
  for (const auto& clip : clips_) {
    if (!first) layout_->addWidget(divider());
    first = false;
    layout_->addWidget(buildClipRow(clip));
  }
  if (inputs_.audio) {
    for (const auto& track : inputs_.audio->tracks) {
      if (!first) layout_->addWidget(divider());
      first = false;
      layout_->addWidget(buildAudioRow(track));
    }
  }
  // Rebuilt as the panel takes its width, the rows show in the picture that shows the panel.
  showLaidOutNow(layout_);
}

// Stacks what concerns the session's audio as a whole: suggestions, running work, the last failure
// and the silent stretches. Returns null when there is nothing to say, and rebuild() then adds
// nothing.
QWidget* SessionVideoManagePanel::buildAudioNotices() {
  if (!inputs_.audio) return nullptr;
  const auto& audio = *inputs_.audio;
  const auto texts = l10n::appLocalizationsOrSystem(this);
  const auto& t = *texts;
  auto* box = new QWidget;
  box->setObjectName(QStringLiteral("session-video-manage-audio-notices"));
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 8, 0, 8);
  column->setSpacing(8);
  // Adding or dismissing waits while the audio controller is busy, even when the other controls
  // are enabled.
  const bool actionsEnabled = inputs_.controlsEnabled && !audio.busy;
  for (const auto& suggestion : audio.suggestions) {
    auto* card = new QFrame;
    card->setObjectName(QString::fromStdString("session-audio-suggestion-" + suggestion.id));
    // The selector names this one card. QLabel derives from QFrame, so a bare QFrame rule would
    // also give the labels inside a background and rounded corners.
    card->setStyleSheet(QStringLiteral("QFrame#%1 { background: %2; border-radius: 12px; }")
                            .arg(card->objectName(), cssColor(workspaceColors().containerSurface)));
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(12);
    auto* icon = new QLabel;
    icon->setPixmap(manageIcon(ManageGlyph::soundWave, false, workspaceColors().primary, 24).pixmap(24, 24));
    row->addWidget(icon, 0, Qt::AlignTop);
    auto* text = new QVBoxLayout;
    text->setSpacing(4);
    text->addWidget(styledLabel(videoPanelText(t.sessionAudioSuggestionTitle()), DesktopTextRole::titleSmall, workspaceColors().text));
    auto* body = styledLabel(videoPanelText(t.sessionAudioSuggestionBody(suggestion.label)), DesktopTextRole::bodySmall,
                             workspaceColors().mutedText);
    body->setWordWrap(true);
    text->addWidget(body);
    auto* buttons = new QHBoxLayout;
    auto* add = new QPushButton(videoPanelText(t.sessionAudioSuggestionAdd()));
    add->setObjectName(QStringLiteral("session-audio-suggestion-add"));
    add->setEnabled(actionsEnabled);
    auto* dismiss = new QPushButton(videoPanelText(t.sessionAudioSuggestionDismiss()));
    dismiss->setObjectName(QStringLiteral("session-audio-suggestion-dismiss"));
    dismiss->setFlat(true);
    dismiss->setEnabled(actionsEnabled);
    const auto onAdd = audio.onAddSuggestion;
    const auto onDismiss = audio.onDismissSuggestion;
    // The callback and the suggestion are copied, so the click does not reach into inputs_. With
    // the card as context, the connection ends when the card is destroyed.
    connect(add, &QPushButton::clicked, card, [onAdd, suggestion] {
      if (onAdd) onAdd(suggestion);
    });
    connect(dismiss, &QPushButton::clicked, card, [onDismiss, suggestion] {
      if (onDismiss) onDismiss(suggestion);
    });
    buttons->addWidget(add);
    buttons->addWidget(dismiss);
    buttons->addStretch(1);
    text->addLayout(buttons);
    row->addLayout(text, 1);
    column->addWidget(card);
  }
  // While a single recording is being synced, its own row says so (see buildAudioRow()), and a
  // general progress bar would tell it twice.
  if (audio.activity && !audio.syncingTrackId) {
    auto* activity = new QWidget;
    activity->setObjectName(QStringLiteral("session-video-manage-audio-activity"));
    auto* lines = new QVBoxLayout(activity);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(4);
    lines->addWidget(styledLabel(videoPanelText(*audio.activity == session_audio::SessionAudioActivity::importing
                                           ? t.sessionAudioImporting()
                                           : t.sessionAudioPreparing()),
                                 DesktopTextRole::bodySmall, workspaceColors().text));
    auto* barRow = new QHBoxLayout;
    auto* bar = new QProgressBar;
    bar->setObjectName(QStringLiteral("session-video-manage-audio-progress"));
    bar->setTextVisible(false);
    bar->setFixedHeight(4);
    barRow->addWidget(bar, 1);
    // Progress above 0 gives a measured bar in thousandths with a rounded percentage: 0.256 sets
    // the bar to 256 and shows "26%". Values above 1 are held at 1.
    if (audio.progress > 0) {
      const double value = std::clamp(audio.progress, 0.0, 1.0);
      bar->setRange(0, 1000);
      bar->setValue(static_cast<int>(std::lround(value * 1000)));
      auto* percent = styledLabel(QString::number(std::lround(value * 100)) + QStringLiteral("%"),
                                  DesktopTextRole::labelSmall, workspaceColors().mutedText);
      percent->setObjectName(QStringLiteral("session-video-manage-audio-percent"));
      barRow->addWidget(percent);
    } else {
      // An empty range makes Qt show a moving busy bar, used while no progress has been reported.
      bar->setRange(0, 0);
    }
    lines->addLayout(barRow);
    column->addWidget(activity);
  }
  // A file that turned out to be a different one has its own message; other failures share the
  // general text.
  if (audio.failure) {
    auto* error = styledLabel(videoPanelText(*audio.failure == session_audio::SessionAudioFailure::differentFile
                                        ? t.sessionAudioDifferentFile()
                                        : t.sessionAudioError()),
                              DesktopTextRole::bodySmall, workspaceColors().error);
    error->setObjectName(QStringLiteral("session-video-manage-audio-error"));
    error->setWordWrap(true);
    column->addWidget(error);
  }
  if (audio.coverage && !audio.coverage->gaps.empty()) {
    auto* notice = new QWidget;
    notice->setObjectName(QStringLiteral("session-video-manage-audio-coverage"));
    auto* row = rowLayout(notice, 8);
    auto* icon = new QLabel;
    icon->setPixmap(manageIcon(ManageGlyph::speakerOff, false, workspaceColors().tertiary, 18).pixmap(18, 18));
    row->addWidget(icon, 0, Qt::AlignTop);
    // In a right-to-left language the ranges are isolated one by one, so the start and end of a
    // range keep their order inside the sentence.
    auto* text = styledLabel(videoPanelText(t.sessionAudioCoverageSilent(
                                 sessionAudioSilentRangesText(audio.coverage->gaps, t.isRightToLeft()))),
                             DesktopTextRole::bodySmall, workspaceColors().text);
    text->setWordWrap(true);
    row->addWidget(text, 1);
    column->addWidget(notice);
  }
  // An empty box would still take 16 px for its margins. It has no parent and was never shown, so
  // it can be deleted at once.
  if (column->count() == 0) {
    delete box;
    return nullptr;
  }
  return box;
}

// Repeats the cells of buildTableClipRow() in the same order, with the same widths and side
// margins. The first column stretches in both, so a width or margin changed in one place shifts
// the titles against the rows.
QWidget* SessionVideoManagePanel::buildHeader() {
  const auto texts = l10n::appLocalizationsOrSystem(this);
  const auto& t = *texts;
  auto* header = new QWidget;
  header->setObjectName(QStringLiteral("session-video-manage-header"));
  auto* row = rowLayout(header);
  row->setContentsMargins(8, 6, 8, 6);
  auto cell = [](const std::string& text) {
    // Titles are shortened rather than wrapped, since a translation can be longer than its fixed
    // column.
    auto* label = new DesktopElidedLabel(videoPanelText(text).toUpper());
    auto font = desktopTheme().font(DesktopTextRole::labelSmall, QFont::Bold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
    label->setFont(font);
    label->setColor(workspaceColors().mutedText);
    return label;
  };
  row->addWidget(cell(std::string(t.sessionTrackColumn())), 1);
  // The audio column exists only together with the audio snapshot; the rows follow the same
  // condition.
  if (inputs_.audio) row->addWidget(fixedCell(kAudioColumn, cell(std::string(t.sessionAudioTitle()))));
  row->addWidget(fixedCell(kSyncColumn, cell(std::string(t.videoSyncButton()))));
  row->addWidget(fixedCell(kStorageColumn, cell(std::string(t.desktopVideoStorageColumn()))));
  row->addWidget(fixedCell(kRoleColumn, cell(std::string(t.videoClipAssignmentLabel()))));
  // The actions column has no title, but its width must be reserved to keep the columns before it
  // in place.
  row->addWidget(fixedCell(static_cast<int>(sessionVideoManageActionsWidth(actionCount()))));
  return header;
}

QWidget* SessionVideoManagePanel::buildClipRow(const SessionVideoSegment& clip) {
  return form_ == SessionVideoManageLayout::table ? buildTableClipRow(clip) : buildListClipRow(clip);
}

namespace {

// What a row shows about a clip, gathered once by clipFactsOf(). The defaults describe a clip for
// which the owner supplied no callbacks: managed and with no role assigned.
struct ClipFacts {
  QString label;
  std::optional<QString> detail;
  SessionVideoClipAssignment assignment;
  SessionVideoClipOrigin origin = SessionVideoClipOrigin::managed;
  SessionVideoClipSyncStatus sync = SessionVideoClipSyncStatus::unsynced;
  // Takes the place of `sync` in both row forms when it is set.
  std::optional<SessionVideoSyncStatus> shown;
  int degrees = 0;
  bool mirrored = false;
};

QComboBox* assignmentPicker(const SessionVideoSegment& clip, const ClipFacts& facts,
                            const SessionVideoManagePanelInputs& inputs, const l10n::AppLocalizations& t, bool compact) {
  auto* picker = new QComboBox;
  picker->setObjectName(QString::fromStdString("session-video-manage-assignment-" + clip.groupId));
  const auto choices = sessionVideoAssignmentChoices(t, facts.assignment, inputs.cameraSlots);
  // The stored role may name a camera slot that is gone. Comparing the normalized value selects
  // "None" then, instead of matching no entry.
  const auto current = sessionVideoNormalizedAssignment(facts.assignment, inputs.cameraSlots);
  // Items are added in the order of `choices`, so an item's index is also the index of its value.
  // The handler below relies on that.
  for (const auto& choice : choices) picker->addItem(QString::fromStdString(choice.label));
  for (std::size_t i = 0; i < choices.size(); ++i) {
    if (choices[i].value == current) picker->setCurrentIndex(static_cast<int>(i));
  }
  // The box can be too narrow for its text, so the tooltip repeats the role.
  picker->setToolTip(QString::fromStdString(sessionVideoAssignmentLabel(t, facts.assignment, inputs.cameraSlots)));
  picker->setEnabled(inputs.controlsEnabled);
  picker->setMinimumHeight(compact ? 40 : 48);
  picker->setFont(desktopTheme().font(DesktopTextRole::labelMedium));
  picker->setStyleSheet(QStringLiteral("QComboBox { border: 1px solid %1; border-radius: 8px; padding: 0 8px; "
                                       "background: transparent; color: %2; }"
                                       "QComboBox::drop-down { border: none; width: %3px; }")
                            .arg(cssColor(workspaceColors().outline), cssColor(workspaceColors().text))
                            .arg(compact ? 18 : 20));
  // In a list row the picker sizes to its entries; the caller caps that with
  // sessionVideoManageListPickerWidth().
  if (compact) picker->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  const auto onAssign = inputs.onAssign;
  // activated() is sent for a user's choice and not for setCurrentIndex(), so building the picker
  // does not report an assignment. The list is captured by value, which ties the index to the
  // entries that were shown.
  QObject::connect(picker, &QComboBox::activated, picker, [onAssign, clip, choices](int index) {
    if (onAssign && index >= 0 && index < static_cast<int>(choices.size())) onAssign(clip, choices[index].value);
  });
  return picker;
}

}  // namespace

// Asks the owner's optional callbacks about one clip and keeps the defaults for those that are not
// set. The name is formed among the logical clips, one per group, while the detail line looks at
// all segments.
static ClipFacts clipFactsOf(const SessionVideoSegment& clip, const std::vector<SessionVideoSegment>& clips,
                             const SessionVideoManagePanelInputs& inputs, const l10n::AppLocalizations& t) {
  ClipFacts facts;
  facts.label = videoPanelText(l10n::sessionVideoClipName(t, clips, clip.groupId, inputs.clipOrder));
  if (const auto detail = l10n::sessionVideoClipDetail(t, clip, inputs.segments)) facts.detail = videoPanelText(*detail);
  if (inputs.assignmentFor) facts.assignment = inputs.assignmentFor(clip);
  if (inputs.originFor) facts.origin = inputs.originFor(clip);
  // Without a callback the segment's own sync status is used.
  facts.sync = inputs.syncStatusFor ? inputs.syncStatusFor(clip) : clip.clipSyncStatus();
  if (inputs.shownSyncStatusFor) facts.shown = inputs.shownSyncStatusFor(clip);
  facts.degrees = sessionVideoRotationDegrees(clip.rotationQuarterTurns);
  facts.mirrored = clip.mirrorImage;
  return facts;
}

namespace {

// The row of a clip: tappable while the controls are, highlighted while its clip group is selected.
QFrame* clipRowFrame(const SessionVideoSegment& clip, const SessionVideoManagePanelInputs& inputs) {
  const auto onSelect = inputs.onSelect;
  // The click handler keeps its own copy of the segment, because the row can outlive the list it
  // was built from until deferred deletion runs.
  auto* row = new ManageClipRow(inputs.selectedGroupId == clip.groupId, inputs.controlsEnabled, [onSelect, clip] {
    if (onSelect) onSelect(clip);
  });
  row->setObjectName(QString::fromStdString("session-video-manage-clip-" + clip.groupId));
  return row;
}

// The clip's name and, when there is one, the line under it.
void addClipNames(QVBoxLayout* names, const ClipFacts& facts, int weight, int maxLines) {
  auto* name = new DesktopElidedLabel(facts.label);
  name->setObjectName(QStringLiteral("session-video-manage-clip-name"));
  name->setFont(desktopTheme().font(DesktopTextRole::bodyMedium, weight));
  // The table passes one line at weight 600, the list two lines at weight 700, since the list has
  // more height than width to spare.
  name->setMaxLines(maxLines);
  names->addWidget(name);
  if (facts.detail) {
    auto* detail = new DesktopElidedLabel(*facts.detail);
    detail->setFont(desktopTheme().font(DesktopTextRole::bodySmall));
    detail->setColor(workspaceColors().mutedText);
    names->addWidget(detail);
  }
}

enum class ClipAction { rotate, mirror, copy, remove };

// One clip action as an icon button of `box` px with an `icon` px glyph.
QToolButton* clipActionButton(ClipAction action, const SessionVideoSegment& clip, const ClipFacts& facts,
                              const SessionVideoManagePanelInputs& inputs, const l10n::AppLocalizations& t, int box,
                              int icon) {
  const QString group = QString::fromStdString(clip.groupId);
  const auto& colors = workspaceColors();
  QToolButton* button = nullptr;
  // Filled by the chosen case and copied into the click handler. If the owner set no callback, the
  // button is shown but a click does nothing.
  std::function<void(const SessionVideoSegment&)> act;
  switch (action) {
    case ClipAction::rotate:
      button = iconButton(QStringLiteral("session-video-manage-rotate-") + group, ManageGlyph::rotate, facts.degrees != 0,
                          facts.degrees ? videoPanelText(t.videoClipRotatedBadge(facts.degrees))
                                        : videoPanelText(t.videoLayoutCameraRotate()),
                          box, icon, inputs.controlsEnabled, facts.degrees ? colors.primary : colors.text);
      button->setCheckable(true);
      button->setChecked(facts.degrees != 0);
      act = inputs.onRotate;
      break;
    case ClipAction::mirror:
      button = iconButton(QStringLiteral("session-video-manage-mirror-") + group, ManageGlyph::flip, facts.mirrored,
                          videoPanelText(t.videoClipMirror()), box, icon, inputs.controlsEnabled,
                          facts.mirrored ? colors.primary : colors.text);
      button->setCheckable(true);
      button->setChecked(facts.mirrored);
      act = inputs.onMirror;
      break;
    // Offered by the callers only for clips that are not managed, since a managed one has nothing
    // to copy.
    case ClipAction::copy:
      button = iconButton(QStringLiteral("session-video-manage-copy-") + group, ManageGlyph::download, false,
                          videoPanelText(t.desktopVideoCopyToQuorvane()), box, icon, inputs.controlsEnabled);
      act = inputs.onCopyIntoLibrary;
      break;
    case ClipAction::remove:
      button = iconButton(QStringLiteral("session-video-manage-delete-") + group, ManageGlyph::deleteBin, false,
                          videoPanelText(t.deleteVideo()), box, icon, inputs.controlsEnabled);
      act = inputs.onDelete;
      break;
  }
  QObject::connect(button, &QToolButton::clicked, button, [act, clip] {
    if (act) act(clip);
  });
  return button;
}

}  // namespace

QWidget* SessionVideoManagePanel::buildTableClipRow(const SessionVideoSegment& clip) {
  const auto texts = l10n::appLocalizationsOrSystem(this);
  const auto& t = *texts;
  const auto facts = clipFactsOf(clip, clips_, inputs_, t);
  const bool enabled = inputs_.controlsEnabled;
  auto* row = clipRowFrame(clip, inputs_);
  auto* line = rowLayout(row);
  line->setContentsMargins(8, 6, 8, 6);
  auto* identity = new QWidget;
  // Together with the row's 8 px margins on both sides this comes to kTrackMin, the 152 counted
  // for the track column in the table's minimum width.
  identity->setMinimumWidth(kTrackMin - 16);
  auto* names = new QVBoxLayout(identity);
  names->setContentsMargins(0, 0, 8, 0);
  names->setSpacing(2);
  addClipNames(names, facts, 600, 1);
  line->addWidget(identity, 1);
  if (inputs_.audio) {
    // A copy of the snapshot goes into the handler, so the click still has valid data if inputs_
    // is replaced before the row is gone.
    const auto audio = *inputs_.audio;
    auto* toggle = audibleToggle("clip-" + clip.groupId, audio.isAudible(clip), enabled && !audio.busy, 32, 18, t,
                                 [audio, clip](bool on) {
                                   if (audio.onSetClipAudible) audio.onSetClipAudible(clip, on);
                                 });
    line->addWidget(fixedCell(kAudioColumn, toggle));
  }
  line->addWidget(fixedCell(kSyncColumn, (facts.shown ? sessionVideoSyncStatusView(*facts.shown, t) : sessionVideoClipSyncStatusView(facts.sync, t))));
  QWidget* storage = facts.origin == SessionVideoClipOrigin::managed
                         ? static_cast<QWidget*>(styledLabel(videoPanelText(t.desktopVideoStorageManaged()),
                                                             DesktopTextRole::labelSmall, workspaceColors().mutedText))
                         : originView(facts.origin, t);
  // Leaves 8 px free before the next column, so a long label does not touch the role picker.
  storage->setMaximumWidth(kStorageColumn - 8);
  line->addWidget(fixedCell(kStorageColumn, storage));
  auto* role = new QWidget;
  role->setFixedWidth(kRoleColumn);
  auto* roleRow = rowLayout(role);
  roleRow->setContentsMargins(0, 0, 8, 0);
  roleRow->addWidget(assignmentPicker(clip, facts, inputs_, t, false), 1);
  line->addWidget(role);
  auto* actions = new QWidget;
  // The same call as in the header, so that both reserve the same width whatever the number of
  // actions.
  actions->setFixedWidth(static_cast<int>(sessionVideoManageActionsWidth(actionCount())));
  auto* buttons = rowLayout(actions, 4);
  // The stretch comes first and pushes the buttons to the trailing edge, so delete ends at the
  // same place in rows with different numbers of buttons.
  buttons->addStretch(1);
  const QString group = QString::fromStdString(clip.groupId);
  // This condition has to cover both that the audio is present and that onOpenClipSound is set:
  // the code below dereferences the first and calls the second untested.
  if (hasClipSound()) {
    const auto audio = *inputs_.audio;
    auto* sound = iconButton(QStringLiteral("session-video-manage-sound-") + group, ManageGlyph::tune, false,
                             videoPanelText(t.sessionVideoClipSoundSettings()), 32, 18, enabled && !audio.busy);
    connect(sound, &QToolButton::clicked, sound, [audio, clip] { audio.onOpenClipSound(clip); });
    buttons->addWidget(sound);
  }
  buttons->addWidget(clipActionButton(ClipAction::rotate, clip, facts, inputs_, t, 32, 18));
  buttons->addWidget(clipActionButton(ClipAction::mirror, clip, facts, inputs_, t, 32, 18));
  // With this one a row holds up to five buttons, 180 px with their spacing, inside the 188 px
  // that the column has with clip sound.
  if (facts.origin != SessionVideoClipOrigin::managed) {
    buttons->addWidget(clipActionButton(ClipAction::copy, clip, facts, inputs_, t, 32, 18));
  }
  buttons->addWidget(clipActionButton(ClipAction::remove, clip, facts, inputs_, t, 32, 18));
  line->addWidget(actions);
  return row;
}

QWidget* SessionVideoManagePanel::buildListClipRow(const SessionVideoSegment& clip) {
  const auto texts = l10n::appLocalizationsOrSystem(this);
  const auto& t = *texts;
  const auto facts = clipFactsOf(clip, clips_, inputs_, t);
  const bool enabled = inputs_.controlsEnabled;
  auto* row = clipRowFrame(clip, inputs_);
  auto* line = rowLayout(row);
  line->setContentsMargins(0, 8, 8, 8);
  // Identity: camera glyph, name, detail, sync and origin.
  auto* lead = new QLabel;
  // The same width as the lead of an audio row in list form, so the names of clips and recordings
  // start at the same place.
  lead->setFixedWidth(48);
  lead->setAlignment(Qt::AlignCenter);
  lead->setPixmap(manageIcon(ManageGlyph::videoCamera, false, workspaceColors().mutedText, 20).pixmap(20, 20));
  line->addWidget(lead, 0, Qt::AlignTop);
  line->addSpacing(8);
  auto* identity = new QWidget;
  auto* names = new QVBoxLayout(identity);
  names->setContentsMargins(0, 0, 0, 0);
  names->setSpacing(2);
  addClipNames(names, facts, 700, 2);
  // A small gap separates the names from the states below them.
  names->addSpacing(4);
  // The sync state and the origin wrap onto a second line where they do not fit side by side.
  auto* states = new QWidget;
  auto* wrap = new DesktopWrapLayout(12, 2, states);
  wrap->setContentsMargins(0, 0, 0, 0);
  wrap->addWidget((facts.shown ? sessionVideoSyncStatusView(*facts.shown, t) : sessionVideoClipSyncStatusView(facts.sync, t)));
  // The list mentions the origin only when it is out of the ordinary; a managed clip shows its
  // sync state alone.
  if (facts.origin != SessionVideoClipOrigin::managed) wrap->addWidget(originView(facts.origin, t));
  names->addWidget(states);
  line->addWidget(identity, 1);
  line->addSpacing(8);
  if (inputs_.audio) {
    const auto audio = *inputs_.audio;
    line->addWidget(audibleToggle("clip-" + clip.groupId, audio.isAudible(clip), enabled && !audio.busy, 40, 20, t,
                                  [audio, clip](bool on) {
                                    if (audio.onSetClipAudible) audio.onSetClipAudible(clip, on);
                                  }));
  }
  // The panel's width is used because the new row has not been laid out and has no useful width of
  // its own yet.
  const double rowWidth = width();
  auto* picker = assignmentPicker(clip, facts, inputs_, t, true);
  picker->setMaximumWidth(static_cast<int>(sessionVideoManageListPickerWidth(rowWidth)));
  line->addWidget(picker);
  const QString group = QString::fromStdString(clip.groupId);
  // Decided from the same panel width as the picker's cap above, so the sum in
  // sessionVideoManageListActionsInline() matches what is placed here.
  const bool inlineActions = sessionVideoManageListActionsInline(rowWidth, inputs_.audio.has_value(), hasClipSound());
  if (inlineActions) {
    line->addWidget(clipActionButton(ClipAction::rotate, clip, facts, inputs_, t, 40, 20));
    line->addWidget(clipActionButton(ClipAction::mirror, clip, facts, inputs_, t, 40, 20));
    line->addWidget(clipActionButton(ClipAction::remove, clip, facts, inputs_, t, 40, 20));
  }
  // The more-actions button: whenever the actions are not inline, with the clip sound, and wherever copying
  // linked footage is offered, so the copy is reachable at every width.
  const bool needsMore =
      !inlineActions || hasClipSound() || facts.origin != SessionVideoClipOrigin::managed;
  // A managed clip without clip sound in a wide row has everything inline and gets no such button.
  if (needsMore) {
    auto* more = new QToolButton;
    more->setObjectName(QStringLiteral("session-video-manage-more-") + group);
    more->setAutoRaise(true);
    more->setFixedSize(40, 40);
    more->setIconSize(QSize(20, 20));
    more->setIcon(manageIcon(ManageGlyph::moreVertical, false, workspaceColors().text, 20));
    more->setToolTip(videoPanelText(t.sessionTrackMoreActions()));
    more->setAccessibleName(more->toolTip());
    more->setEnabled(enabled);
    connect(more, &QToolButton::clicked, this, [this, clip] { openMoreActions(clip); });
    // With the actions hidden in the sheet, nothing in the row would show that the clip is turned
    // or mirrored, so a badge does. Inline buttons show it themselves.
    if (!inlineActions && (facts.degrees != 0 || facts.mirrored)) {
      // A child of the button without a place in a layout, so it overlaps the button's corner and
      // goes away with it.
      auto* badge = new QWidget(more);
      badge->setObjectName(QStringLiteral("session-video-manage-more-badge-") + group);
      auto* badgeRow = rowLayout(badge, 2);
      badge->setStyleSheet(QStringLiteral("background: %1; border-radius: 6px;").arg(cssColor(workspaceColors().error)));
      if (facts.degrees != 0) {
        auto* degrees = new QLabel(QString::number(facts.degrees));
        degrees->setFont(desktopTheme().fontOfSize(9, 700));
        degrees->setStyleSheet(QStringLiteral("color: white; padding: 0 2px;"));
        badgeRow->addWidget(degrees);
      }
      if (facts.mirrored) {
        auto* flip = new QLabel;
        flip->setPixmap(manageIcon(ManageGlyph::flip, true, Qt::white, 10).pixmap(10, 10));
        badgeRow->addWidget(flip);
      }
      // The width depends on which parts were added, so it has to be settled before the badge can
      // be moved against the right edge of the 40 px button.
      badge->adjustSize();
      badge->move(40 - badge->width(), 0);
    }
    line->addWidget(more);
  }
  return row;
}

void SessionVideoManagePanel::openMoreActions(const SessionVideoSegment& clip) {
  auto* host = window();
  if (!host) return;
  const auto texts = l10n::appLocalizationsOrSystem(this);
  const auto& t = *texts;
  // The facts are gathered again at the click, so role, origin and sync come from the owner's
  // callbacks at that moment and not from when the row was built.
  const auto facts = clipFactsOf(clip, clips_, inputs_, t);
  auto* sheet = new ManageMoreActionsSheet(host);
  auto* column = sheet->column();
  auto* title = new DesktopElidedLabel(facts.label);
  title->setFont(desktopTheme().font(DesktopTextRole::titleSmall));
  column->addWidget(title);
  column->addSpacing(8);
  const QString group = QString::fromStdString(clip.groupId);
  // The items' handlers use this guarded pointer, so they do not touch a sheet that is already
  // gone.
  QPointer<ManageMoreActionsSheet> alive(sheet);
  auto add = [&](QPushButton* item, std::function<void()> act) {
    // The sheet closes before the action runs, so that whatever the action opens is not left
    // beneath the scrim. Deletion is deferred, which keeps the handler and its `act` alive until
    // it returns.
    connect(item, &QPushButton::clicked, sheet, [alive, act = std::move(act)] {
      if (alive) alive->close();
      if (act) act();
    });
    column->addWidget(item);
  };
  // The same precondition as in the table row: the snapshot and its onOpenClipSound are used
  // without a further test.
  if (hasClipSound()) {
    const auto audio = *inputs_.audio;
    add(sheetItem(ManageGlyph::tune, false, videoPanelText(t.sessionVideoClipSoundSettings()),
                  QStringLiteral("session-video-manage-sound-") + group, workspaceColors().text, !audio.busy),
        [audio, clip] { audio.onOpenClipSound(clip); });
  }
  // The sheet belongs to the window and not to the panel, so it can outlive the panel. Its actions
  // therefore hold copies of the callback and the clip, never `this`.
  const auto onRotate = inputs_.onRotate;
  add(sheetItem(ManageGlyph::rotate, false, videoPanelText(t.videoLayoutCameraRotate()),
                QStringLiteral("session-video-manage-rotate-") + group, workspaceColors().text, true,
                facts.degrees ? videoPanelText(t.videoClipRotatedBadge(facts.degrees)) : QString()),
      [onRotate, clip] {
        if (onRotate) onRotate(clip);
      });
  const auto onMirror = inputs_.onMirror;
  // The mirrored state shows three times over: filled glyph, check mark in the text and the
  // checked background.
  add(sheetItem(ManageGlyph::flip, facts.mirrored, videoPanelText(t.videoClipMirror()) + (facts.mirrored ? QStringLiteral("  \u2713") : QString()),
                QStringLiteral("session-video-manage-mirror-") + group, workspaceColors().text, true, {}, facts.mirrored),
      [onMirror, clip] {
        if (onMirror) onMirror(clip);
      });
  if (facts.origin != SessionVideoClipOrigin::managed) {
    const auto onCopy = inputs_.onCopyIntoLibrary;
    add(sheetItem(ManageGlyph::download, false, videoPanelText(t.desktopVideoCopyToQuorvane()),
                  QStringLiteral("session-video-manage-copy-") + group, workspaceColors().text, true),
        [onCopy, clip] {
          if (onCopy) onCopy(clip);
        });
  }
  const auto onDelete = inputs_.onDelete;
  // Deleting stands last and in the error colour, apart from the actions that can be undone by
  // repeating them.
  add(sheetItem(ManageGlyph::deleteBin, false, videoPanelText(t.deleteVideo()), QStringLiteral("session-video-manage-delete-") + group,
                workspaceColors().error, true),
      [onDelete, clip] {
        if (onDelete) onDelete(clip);
      });
  sheet->present();
}

QWidget* SessionVideoManagePanel::buildAudioRow(const SessionAudioTrack& track) {
  const auto texts = l10n::appLocalizationsOrSystem(this);
  const auto& t = *texts;
  // Called from rebuild() only while the audio snapshot is present, so the dereference needs no
  // test here.
  const auto audio = *inputs_.audio;
  const bool table = form_ == SessionVideoManageLayout::table;
  const bool unavailable = audio.unavailableTrackIds.contains(track.id);
  // An empty optional never equals an id, so no row counts as syncing while nothing is being
  // synced.
  const bool syncing = audio.syncingTrackId == track.id;
  const bool locked = !inputs_.controlsEnabled || audio.busy;
  const auto status = sessionAudioTrackSyncStatus(track.syncSource);
  // Two levels with different meanings. The outer one is empty when the recording covers the whole
  // video or no coverage is known; the inner one is empty when the recording covers none of it,
  // and otherwise holds the covered range.
  std::optional<std::optional<session_audio::SessionAudioCoverageRange>> partial;
  // at() throws for a missing key, so this relies on coversWholeVideo() being false just for
  // tracks that have an entry in the partial map.
  if (audio.coverage && !audio.coverage->coversWholeVideo(track.id)) partial = audio.coverage->partial.at(track.id);

  auto* row = new QWidget;
  row->setObjectName(QString::fromStdString("session-track-audio-" + track.id));
  auto* line = rowLayout(row);
  // The list drops the leading margin because its 48 px lead already contains the inset; the table
  // uses 8 px and a 24 px lead.
  line->setContentsMargins(table ? 8 : 0, 6, 8, 6);
  auto* lead = new QLabel;
  const int glyph = table ? 16 : 20;
  lead->setFixedWidth(table ? 24 : 48);
  lead->setAlignment(Qt::AlignCenter);
  lead->setPixmap(manageIcon(ManageGlyph::soundWave, false, workspaceColors().mutedText, glyph).pixmap(glyph, glyph));
  line->addWidget(lead, 0, Qt::AlignTop);
  line->addSpacing(8);
  auto* identity = new QWidget;
  auto* names = new QVBoxLayout(identity);
  names->setContentsMargins(0, 0, 8, 0);
  names->setSpacing(2);
  auto* name = new DesktopElidedLabel(QString::fromStdString(track.label));
  name->setObjectName(QStringLiteral("session-track-name"));
  name->setFont(desktopTheme().font(DesktopTextRole::bodyMedium, 600));
  names->addWidget(name);
  // One status line at most, with running work before a missing file and that before the sync
  // state. The table leaves the last one out here because it has a column for it.
  if (syncing) {
    auto* text = styledLabel(videoPanelText(t.sessionAudioSyncing()), DesktopTextRole::labelSmall, workspaceColors().mutedText);
    text->setObjectName(QStringLiteral("session-track-status"));
    names->addWidget(text);
  } else if (unavailable) {
    auto* text = styledLabel(videoPanelText(t.sessionAudioMissing()), DesktopTextRole::labelSmall, workspaceColors().error);
    text->setObjectName(QStringLiteral("session-track-status"));
    names->addWidget(text);
  } else if (!table) {
    names->addWidget(sessionVideoClipSyncStatusView(status, t));
  }
  // For an unavailable file the missing notice stands alone; a range for audio that cannot be
  // heard would mislead. No coverage at all is shown in the error colour, a partial range in the
  // muted one.
  if (partial && !unavailable) {
    auto* coverage = *partial ? styledLabel(videoPanelText(t.sessionAudioCoverageRange(
                                                sessionAudioRangeText(**partial, t.isRightToLeft()))),
                                            DesktopTextRole::labelSmall, workspaceColors().mutedText)
                              : styledLabel(videoPanelText(t.sessionAudioCoverageNone()), DesktopTextRole::labelSmall, workspaceColors().error);
    coverage->setObjectName(QString::fromStdString("session-track-coverage-" + track.id));
    names->addWidget(coverage);
  }
  line->addWidget(identity, 1);
  const int box = table ? 32 : 48;
  const int icon = table ? 18 : 24;
  // A recording without its file cannot be switched on or off, but its settings and delete buttons
  // stay usable, so the entry can still be removed.
  auto* toggle = audibleToggle(track.id, track.enabled, !locked && !unavailable, box, icon, t, [audio, track](bool on) {
    if (audio.onSetTrackEnabled) audio.onSetTrackEnabled(track, on);
  });
  auto* settings = iconButton(QString::fromStdString("session-track-settings-" + track.id), ManageGlyph::tune, false,
                              videoPanelText(t.sessionAudioTrackSettings()), box, icon, !locked);
  connect(settings, &QToolButton::clicked, settings, [audio, track] {
    if (audio.onOpenTrackSettings) audio.onOpenTrackSettings(track);
  });
  auto* remove = iconButton(QString::fromStdString("session-track-delete-" + track.id), ManageGlyph::deleteBin, false,
                            videoPanelText(t.sessionAudioRemove()), box, icon, !locked);
  connect(remove, &QToolButton::clicked, remove, [audio, track] {
    if (audio.onRemoveTrack) audio.onRemoveTrack(track);
  });
  if (table) {
    line->addWidget(fixedCell(kAudioColumn, toggle));
    line->addWidget(fixedCell(kSyncColumn, sessionVideoClipSyncStatusView(status, t)));
    // A recording has no storage or role to show. The two empty cells keep its actions under those
    // of the clips.
    line->addWidget(fixedCell(kStorageColumn));
    line->addWidget(fixedCell(kRoleColumn));
    auto* actions = new QWidget;
    actions->setFixedWidth(static_cast<int>(sessionVideoManageActionsWidth(actionCount())));
    auto* buttons = rowLayout(actions, 4);
    // The stretch lines the two buttons up with the trailing edge, so delete stands below the
    // delete buttons of the clip rows.
    buttons->addStretch(1);
    buttons->addWidget(settings);
    buttons->addWidget(remove);
    line->addWidget(actions);
  } else {
    line->addWidget(toggle);
    line->addWidget(settings);
    line->addWidget(remove);
  }
  return row;
}

}  // namespace quorvane::desktop
