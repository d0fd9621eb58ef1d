/*
 * Builds the horizontal strip of clip and audio cards and turns clicks, keys and wheel turns into
 * callbacks or scrolling. The inputs held in in_ are the single source: setInputs replaces them
 * and rebuild makes a new row of cards, so a card is not updated in place when its selection or
 * status changes. Selecting only calls back, and the new outline appears once the owner hands in
 * inputs that name the new selection. The keyboard position and the pending first scroll are kept
 * outside the row, so they outlive a rebuild.
 */
#include "desktop/features/session_video/session_video_clip_selector.h"

#include <QCoreApplication>
#include <QFrame>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cstdlib>

#include "desktop/features/session_video/session_video_sync_controls.h"
#include "desktop/features/session_video/sync_control_icons.h"
#include "desktop/features/video/video_panel_text.h"
#include "desktop/theme/desktop_theme.h"
#include "desktop/widgets/desktop_elided_label.h"
#include "l10n/app_localizations.h"
#include "l10n/labels/domain_labels.h"
#include "l10n/localization_scope.h"

namespace quorvane::desktop {

using session_video::SessionVideoClipSyncStatus;
using session_video::SessionVideoSegment;

// A text scale of 1 or less gives 72, 1.5 gives 94, and 2 or more stays at 116.
double sessionVideoClipCardRowHeight(double textScale) { return 72 + 44 * std::clamp(textScale - 1, 0.0, 1.0); }

namespace {

// One card: a clickable rounded frame; the outline tells the selected one.
class ClipSelectorCard final : public QFrame {
 public:
  // Selection is fixed at construction: the border is worked into the style sheet here, so showing
  // another state takes a new card.
  ClipSelectorCard(const QString& key, bool selected, std::function<void()> onClick)
      : onClick_(std::move(onClick)) {
    setObjectName(key);
    setFixedWidth(kClipCardWidth);
    setFocusPolicy(Qt::NoFocus);
    setCursor(onClick_ ? Qt::PointingHandCursor : Qt::ArrowCursor);
    setAttribute(Qt::WA_StyledBackground);
    const auto& colors = desktopTheme().colors();
    // Group ids may hold characters a selector cannot name: the card is styled through a property.
    setProperty("syncCard", true);
    // The property must be set before the sheet is applied, as a sheet is not matched again when a
    // dynamic property changes later. Selecting on it also keeps the border off the icon panel,
    // whose QLabel is a QFrame too.
    setStyleSheet(QStringLiteral("QFrame[syncCard=\"true\"] { background: %1; border: %2px solid %3; border-radius: 10px; }")
                      .arg(cssColor(colors.containerSurface), selected ? QStringLiteral("2") : QStringLiteral("1"),
                           cssColor(selected ? colors.primary : colors.outline)));
    setProperty("selected", selected);
  }

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override {
    // The click counts on release and only inside the card, so a press that slides off the card
    // before release selects nothing.
    if (event->button() == Qt::LeftButton && onClick_ && rect().contains(event->position().toPoint())) onClick_();
  }

 private:
  std::function<void()> onClick_;
};

QWidget* cardText(const QString& text, const QFont& font, const QColor& color, const QString& key = {}) {
  auto* label = new DesktopElidedLabel(text);
  label->setFont(font);
  label->setColor(color);
  label->setProperty("textColor", color);
  if (!key.isEmpty()) label->setObjectName(key);
  return label;
}

// Lays out the icon panel and the text area, and returns the text area. Its layout must stay a
// QVBoxLayout, because clipCard and audioCard cast it to that type and append their lines.
QWidget* cardBody(ClipSelectorCard* card, SyncControlIcon icon) {
  auto* row = new QHBoxLayout(card);
  row->setContentsMargins(0, 0, 8, 0);
  row->setSpacing(8);
  auto* panel = new QLabel;
  panel->setFixedWidth(48);
  panel->setAlignment(Qt::AlignCenter);
  panel->setPixmap(syncControlIcon(icon, desktopTheme().colors().mutedText, 22).pixmap(22, 22));
  panel->setStyleSheet(QStringLiteral("background: %1; border: none; border-top-left-radius: 9px; "
                                      "border-bottom-left-radius: 9px;")
                           .arg(cssColor(desktopTheme().colors().secondaryContainer)));
  row->addWidget(panel);
  auto* texts = new QWidget;
  texts->setStyleSheet(QStringLiteral("background: transparent; border: none;"));
  auto* column = new QVBoxLayout(texts);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  // The leading half of the vertical centring: the callers end the column with a second stretch,
  // and the lines settle between the two.
  column->addStretch(1);
  row->addWidget(texts, 1);
  return texts;
}

}  // namespace

SessionVideoClipSelector::SessionVideoClipSelector(SessionVideoClipSelectorInputs inputs, QWidget* parent)
    : QWidget(parent), in_(std::move(inputs)) {
  setObjectName(QStringLiteral("sync-clip-selector-focus"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  scroll_ = new QScrollArea;
  scroll_->setObjectName(QStringLiteral("sync-clip-list"));
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setFocusPolicy(Qt::NoFocus);
  // The row keeps the fixed size that rebuild computes. A resizable widget would be fitted to the
  // viewport instead.
  scroll_->setWidgetResizable(false);
  scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // The clips stand in the page's reading order: from the right in right-to-left text, like every other row.
  auto* bar = scroll_->horizontalScrollBar();
  bar->setObjectName(QStringLiteral("sync-clip-scrollbar"));
  bar->setStyleSheet(QStringLiteral("QScrollBar:horizontal { height: 8px; background: %1; border-radius: 4px; margin-top: 4px; }"
                                    "QScrollBar::handle:horizontal { background: %2; border-radius: 4px; min-width: 24px; }"
                                    "QScrollBar::add-line, QScrollBar::sub-line { width: 0; }")
                         .arg(cssColor(desktopTheme().colors().outline), cssColor(desktopTheme().colors().mutedText)));
  column->addWidget(scroll_);
  scroll_->viewport()->installEventFilter(this);
  // Connected before the first rebuild, so that no range change is missed while the strip gets its
  // size.
  connect(bar, &QScrollBar::rangeChanged, this, [this] { applyPendingScroll(); });
  // A scroll of the driver's own ends the wait for the first one.
  connect(bar, &QScrollBar::actionTriggered, this, [this] { pendingScroll_.reset(); });
  // Set before rebuild, though rebuild does not read it: the first arrow key then steps from the
  // selected clip, not from the first.
  keyboardIndex_ = selectedIndex();
  rebuild();
}

void SessionVideoClipSelector::setInputs(SessionVideoClipSelectorInputs inputs) {
  const auto groupsOf = [](const std::vector<SessionVideoSegment>& clips) {
    std::vector<std::string> groups;
    for (const auto& c : clips) groups.push_back(c.groupId);
    return groups;
  };
  // Compared before in_ is overwritten. Only another list of groups or another selected clip moves
  // the keyboard position; a mere change of status or labels leaves the driver where the arrows
  // had gone.
  const bool reset = groupsOf(inputs.clips) != groupsOf(in_.clips) || inputs.selectedClipGroupId != in_.selectedClipGroupId;
  in_ = std::move(inputs);
  if (reset) keyboardIndex_ = selectedIndex();
  rebuild();
}

int SessionVideoClipSelector::selectedIndex() const {
  for (std::size_t i = 0; i < in_.clips.size(); ++i) {
    if (in_.clips[i].groupId == in_.selectedClipGroupId) return static_cast<int>(i);
  }
  // Without a selected clip, or with one that is not in the list, the first index stands in. It is
  // also returned for an empty list, so callers must not index clips with it unchecked.
  return 0;
}

int SessionVideoClipSelector::scrollOffset() const { return scroll_->horizontalScrollBar()->value(); }

void SessionVideoClipSelector::rebuild() {
  setFocusPolicy(in_.enabled ? Qt::StrongFocus : Qt::NoFocus);
  const int rowHeight = static_cast<int>(std::lround(sessionVideoClipCardRowHeight(desktopTheme().textScale())));
  // Read before the row is replaced, since the new row brings its own range and position.
  const int keep = scroll_->horizontalScrollBar()->value();
  auto* row = new QWidget;
  row->setObjectName(QStringLiteral("sync-clip-row"));
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(8, 0, 8, 0);
  line->setSpacing(kClipCardStride - kClipCardWidth);
  for (const auto& clip : in_.clips) line->addWidget(clipCard(clip));
  for (const auto& track : in_.audioTracks) line->addWidget(audioCard(track));
  const int count = static_cast<int>(in_.clips.size() + in_.audioTracks.size());
  // The 8 px margins on both sides plus the cards, less the gap after the last one: three cards
  // give 16 + 3 × 158 − 8 = 482. With no cards the inner term would be −8, so it is held at 0 and
  // the row is 16 wide.
  row->setFixedSize(16 + std::max(0, count * kClipCardStride - (kClipCardStride - kClipCardWidth)), rowHeight);
  for (auto* card : row->findChildren<ClipSelectorCard*>()) {
    card->setFixedHeight(rowHeight);
    card->setLayoutDirection(layoutDirection());
  }
  // The scroll area deletes the previous row with its cards here, so no pointer to a card may be
  // kept across a rebuild.
  scroll_->setWidget(row);
  row_ = row;
  scroll_->setFixedHeight(rowHeight + 12);
  setFixedHeight(rowHeight + 12);
  if (!scrolledToSelection_) {
    // First use: start at the selected card, and come back to it as the strip learns its width (before that
    // the bar has no range and would hold the strip at its start), until the driver scrolls.
    scrolledToSelection_ = true;
    // Card n starts at 8 + n × 158, so scrolling to n × 158 leaves the row's 8 px margin showing
    // before it: the third card gives 316.
    pendingScroll_ = selectedCardIndex() * kClipCardStride;
    applyPendingScroll();
  } else {
    // The bar clamps the value, so a row that became shorter ends at its new maximum.
    scroll_->horizontalScrollBar()->setValue(keep);
  }
}

// The target stays set after it is applied, because the bar clamps it to the range of the moment.
// A target of 316 gives 0 while the maximum is 0, 200 when it grows to 200, and 316 once it passes
// that.
void SessionVideoClipSelector::applyPendingScroll() {
  if (!pendingScroll_) return;
  scroll_->horizontalScrollBar()->setValue(*pendingScroll_);
}

// Audio cards follow the clips in the row, so their index is offset by the number of clips: with
// three clips, the second track is card 4. A track id that is not found falls back to the selected
// clip.
int SessionVideoClipSelector::selectedCardIndex() const {
  if (in_.selectedAudioTrackId) {
    for (std::size_t i = 0; i < in_.audioTracks.size(); ++i) {
      if (in_.audioTracks[i].id == *in_.selectedAudioTrackId) return static_cast<int>(in_.clips.size() + i);
    }
  }
  return selectedIndex();
}

QWidget* SessionVideoClipSelector::clipCard(const SessionVideoSegment& clip) {
  const auto texts = l10n::appLocalizationsOrSystem(this);
  const bool selected = in_.selectedClipGroupId == clip.groupId;
  const QString key = QString::fromStdString("sync-clip-card-" + clip.groupId);
  // The clip is captured by value and does not depend on in_.clips, while enabled and the callback
  // are read from in_ at the moment of the click.
  auto select = [this, clip] {
    if (in_.enabled && in_.selectClip) in_.selectClip(clip);
  };
  auto* card = new ClipSelectorCard(key, selected, select);
  auto* body = cardBody(card, SyncControlIcon::videoCamera);
  auto* column = static_cast<QVBoxLayout*>(body->layout());
  const QString name = QString::fromStdString(l10n::sessionVideoClipName(*texts, in_.clips, clip.groupId, in_.clipOrder));
  column->addWidget(cardText(name, desktopTheme().font(DesktopTextRole::labelMedium, selected ? 700 : 600),
                             desktopTheme().colors().text));
  // A card is narrow: it names the clip's files, which tell two recordings of one camera apart; the camera
  // stays in the tooltip with the rest of the detail.
  const auto detail = l10n::sessionVideoClipDetail(*texts, clip, in_.segments);
  const auto files = l10n::sessionVideoClipFiles(*texts, clip, in_.segments);
  if (detail || !files.empty()) {
    // The detail is dereferenced only when files is empty, and the condition above guarantees that
    // it then has a value.
    auto* line = cardText(QString::fromStdString(files.empty() ? *detail : files),
                          desktopTheme().font(DesktopTextRole::labelSmall), desktopTheme().colors().mutedText,
                          QString::fromStdString("sync-clip-detail-" + clip.groupId));
    if (detail) line->setToolTip(QString::fromStdString(*detail));
    column->addWidget(line);
  }
  column->addSpacing(3);
  // Without a status callback the card reads as unsynced.
  const auto status = in_.statusOf ? in_.statusOf(clip) : SessionVideoSyncStatus::unsynced;
  column->addWidget(cardText(sessionVideoSyncStatusLabel(status, *texts),
                             desktopTheme().font(DesktopTextRole::labelSmall, 700), sessionVideoSyncStatusColor(status),
                             QString::fromStdString("sync-clip-status-" + clip.groupId)));
  column->addStretch(1);
  return card;
}

QWidget* SessionVideoClipSelector::audioCard(const session_audio::SessionAudioTrack& track) {
  const auto texts = l10n::appLocalizationsOrSystem(this);
  const bool selected = in_.selectedAudioTrackId == track.id;
  const bool missing = in_.missingAudioTrackIds.contains(track.id);
  const QString key = QString::fromStdString("sync-audio-card-" + track.id);
  // Whether the file is missing is captured when the card is built, so a recording that turns up
  // again becomes selectable only after new inputs.
  auto select = [this, track, missing] {
    if (in_.enabled && !missing && in_.selectAudio) in_.selectAudio(track);
  };
  auto* card = new ClipSelectorCard(key, selected, select);
  auto* body = cardBody(card, SyncControlIcon::equaliser);
  auto* column = static_cast<QVBoxLayout*>(body->layout());
  column->addWidget(cardText(QString::fromStdString(track.label),
                             desktopTheme().font(DesktopTextRole::labelMedium, selected ? 700 : 600),
                             desktopTheme().colors().text));
  column->addSpacing(3);
  // The recording's state as the sync bar and the inspector say it: one state on every screen.
  const auto state = sessionAudioSyncStatus(track.syncSource);
  // A missing file takes precedence over the sync state, in the text here and in the colour below.
  const QString status = missing ? videoPanelText(texts->sessionAudioMissing()) : sessionVideoSyncStatusLabel(state, *texts);
  column->addWidget(cardText(status, desktopTheme().font(DesktopTextRole::labelSmall, 700),
                             missing ? desktopTheme().colors().error : sessionVideoSyncStatusColor(state),
                             QString::fromStdString("sync-audio-status-" + track.id)));
  column->addStretch(1);
  return card;
}

bool SessionVideoClipSelector::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::Wheel || watched != scroll_->viewport()) return QWidget::eventFilter(watched, event);
  // The strip only runs across: a mouse wheel's turn moves it as its own scroll bar would under the pointer.
  // At either end the turn goes on to the page.
  auto* wheel = static_cast<QWheelEvent*>(event);
  auto* bar = scroll_->horizontalScrollBar();
  const QPoint turn = wheel->angleDelta();
  // Left to the scroll area when everything fits or the turn is not mainly vertical: (0, −120)
  // goes on to the bar, (−120, 30) does not.
  if (bar->maximum() <= bar->minimum() || std::abs(turn.y()) <= std::abs(turn.x())) return false;
  const int before = bar->value();
  QCoreApplication::sendEvent(bar, wheel);
  // An unmoved value means the strip is at its end. The event is ignored and let through, so that
  // a surrounding page can scroll.
  if (bar->value() == before) {
    wheel->ignore();
    return false;
  }
  // The turn is used up; passing it on would let the scroll area handle it a second time.
  return true;
}

void SessionVideoClipSelector::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() != QEvent::LayoutDirectionChange || row_ == nullptr) return;
  for (auto* card : row_->findChildren<ClipSelectorCard*>()) card->setLayoutDirection(layoutDirection());
}

void SessionVideoClipSelector::keyPressEvent(QKeyEvent* event) {
  // The keys run over the clips only, so a strip holding nothing but audio tracks leaves them to
  // the base class.
  if (!in_.enabled || in_.clips.empty()) return QWidget::keyPressEvent(event);
  const int last = static_cast<int>(in_.clips.size()) - 1;
  int index = keyboardIndex_;
  // The cards run in reading order: the right arrow goes to the next one in left-to-right text, to the one
  // before in right-to-left text.
  const int forward = layoutDirection() == Qt::RightToLeft ? -1 : 1;
  switch (event->key()) {
    case Qt::Key_Right: index += forward; break;
    case Qt::Key_Left: index -= forward; break;
    case Qt::Key_Home: index = 0; break;
    case Qt::Key_End: index = last; break;
    default: return QWidget::keyPressEvent(event);
  }
  event->accept();
  // Setting the bar's value from code does not emit actionTriggered, so the wait is ended by hand.
  // Otherwise a later range change would pull the strip back to the card selected at first.
  pendingScroll_.reset();
  // Steps past either end stay on the end card, and its clip is still reported again below.
  keyboardIndex_ = std::clamp(index, 0, last);
  // A copy, because the callback may lead to setInputs, which replaces in_.clips and would leave a
  // reference into it dangling.
  const auto clip = in_.clips[static_cast<std::size_t>(keyboardIndex_)];
  auto* bar = scroll_->horizontalScrollBar();
  bar->setValue(std::clamp(keyboardIndex_ * kClipCardStride, 0, bar->maximum()));
  if (in_.selectClip) in_.selectClip(clip);
}

}  // namespace quorvane::desktop
