/*
 * Builds the friends section: a directory of requests and accepted friends, a detail view for the
 * selected friend, and the dialogs that add, remove or show a friend code. The view model holds
 * the data; its changed signal, a selection and a crossing of the width threshold all lead to
 * rebuild(), which makes the content again from the current state instead of patching widgets.
 * Clicks go back to the view model by friendship id or uid, and results arrive through the next
 * rebuild or a message. Wide layouts put the detail beside the directory, narrow ones put it under
 * the selected row. Because a rebuild can run inside a click on a control it replaces, handlers
 * keep copies of ids and old content is deleted later.
 */
#include "desktop/features/community/friends_pane.h"

#include <algorithm>

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "desktop/features/community/community_click_target.h"
#include "desktop/features/community/community_icons.h"
#include "desktop/features/community/community_widgets.h"
#include "desktop/features/settings/desktop_setting_rows.h"
#include "desktop/shell/desktop_workspace_trail.h"
#include "desktop/theme/desktop_icons.h"
#include "desktop/theme/desktop_theme.h"
#include "desktop/widgets/desktop_busy_indicator.h"
#include "desktop/widgets/desktop_elided_label.h"
#include "l10n/localization_scope.h"

namespace quorvane::desktop {
namespace {

using community::Friend;
using community::FriendsViewModel;

// A separator in the outline colour. QFrame draws a plain HLine or VLine in its foreground colour,
// so the style sets color and not background.
QFrame* rule(QFrame::Shape shape, QWidget* parent) {
  auto* line = new QFrame(parent);
  line->setFrameShape(shape);
  line->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(desktopTheme().colors().outline)));
  return line;
}

QLabel* sectionTitle(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(QStringLiteral("community-friends-section-title"));
  label->setFont(desktopTheme().font(DesktopTextRole::labelLarge, 600));
  label->setStyleSheet(QStringLiteral("color: %1; padding: 8px 12px 4px 12px;").arg(cssColor(desktopTheme().colors().mutedText)));
  return label;
}

// The button has no text, so the tooltip doubles as its accessible name; without it a screen
// reader would have nothing to read. The object name of a request button includes the friendship
// id, which keeps the buttons of several rows apart.
QToolButton* iconButton(CommunityIcon icon, const QColor& color, const QString& tooltip, const QString& name,
                        QWidget* parent) {
  auto* button = new QToolButton(parent);
  button->setObjectName(name);
  button->setIcon(communityIcon(icon, color, 20));
  button->setIconSize(QSize(20, 20));
  button->setToolTip(tooltip);
  button->setAccessibleName(tooltip);
  button->setAutoRaise(true);
  return button;
}

// Avatar, name and a subtitle, side by side; the caller adds what stands at the end.
QHBoxLayout* personRow(QWidget* row, const Friend& f, const std::optional<QString>& subtitle) {
  const QString label = communityFriendLabel(f);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(12, 6, 12, 6);
  layout->setSpacing(10);
  auto* avatar = new CommunityAvatar(label, 32, row);
  // A friend may come without a profile; the avatar then has just the label to work with.
  if (f.profile) avatar->setPhotoUrl(f.profile->photoUrl);
  layout->addWidget(avatar);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(0);
  auto* name = communityPlainLabel(label, row);
  name->setFont(desktopTheme().font(DesktopTextRole::bodyMedium, 600));
  texts->addWidget(name);
  if (subtitle) {
    auto* second = communityPlainLabel(*subtitle, row);
    second->setFont(desktopTheme().font(DesktopTextRole::bodySmall));
    second->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(desktopTheme().colors().mutedText)));
    texts->addWidget(second);
  }
  // The texts take the spare width, so whatever the caller adds next (busy indicator, buttons,
  // clock or chevron) is pushed to the end of the row.
  layout->addLayout(texts, 1);
  return layout;
}

}  // namespace

// Expects a code that is already encoded: showFriendCodeDialog() encodes the uid before it makes
// this view. The side is fixed at kSide, which that dialog also uses to size the text below the
// card.
FriendQrView::FriendQrView(std::string friendCode, QWidget* parent) : DesktopQrCard(std::move(friendCode), kSide, parent) {
  setObjectName(QStringLiteral("community-friend-qr"));
}

// Creates the parts that outlive a rebuild (trail, two error bars, add-friend bar) around
// content_, the one part that rebuild() swaps.
FriendsPane::FriendsPane(Inputs inputs, QWidget* parent) : QWidget(parent), inputs_(std::move(inputs)) {
  setObjectName(QStringLiteral("community-friends-pane"));
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  auto* body = new QWidget;
  body_ = new QVBoxLayout(body);
  body_->setContentsMargins(0, 0, 0, 0);
  body_->setSpacing(0);
  // The trail starts with no segments and no actions, and takes the body as its content.
  // publishTrail() fills it in once the pane is active.
  trail_ = new DesktopWorkspaceTrail(makeBreadcrumb({}), {}, body, this);
  root->addWidget(trail_);

  const auto catalogue = l10n::appLocalizationsOrSystem(parent != nullptr ? static_cast<QObject*>(parent) : this);
  const auto& t = *catalogue;
  // Makes one hidden-or-shown error bar and adds it to the body at once, so the order of the calls
  // is the order on screen. The captures by reference are fine because the lambda runs just inside
  // the constructor; the retry slot, which lives on, captures this alone.
  const auto inlineStatus = [&](std::string_view message, const char* name) {
    auto* bar = new QFrame(body);
    bar->setObjectName(QString::fromLatin1(name));
    // The selector names this bar by its object name, so the tinted background does not spread to
    // the icon, text and button inside it.
    bar->setStyleSheet(QStringLiteral("QFrame#%1 { background: %2; }")
                           .arg(QString::fromLatin1(name), cssColor(desktopTheme().colors().error, 0.2)));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(12, 6, 12, 6);
    auto* icon = new QLabel(bar);
    icon->setPixmap(desktopIcon(DesktopIconName::error, false, desktopTheme().colors().error, 18).pixmap(18, 18));
    row->addWidget(icon);
    auto* text = new QLabel(communityText(message), bar);
    text->setWordWrap(true);
    row->addWidget(text, 1);
    auto* retry = new QPushButton(communityText(t.communityRetry()), bar);
    retry->setObjectName(QString::fromLatin1(name) + QStringLiteral("-retry"));
    retry->setProperty("variant", QStringLiteral("text"));
    // Both bars call the same retry(), so the view model gets no hint about which of the two loads
    // the member was looking at.
    connect(retry, &QPushButton::clicked, this, [this] { auto retrying = inputs_.viewModel->retry(); });
    row->addWidget(new CommunityClickTarget(retry));
    body_->addWidget(bar);
    return bar;
  };
  friendsStatus_ = inlineStatus(t.communityFriendsLoadError(), "community-friends-load-error");
  sharesStatus_ = inlineStatus(t.communityFriendSharesLoadError(), "community-friend-shares-load-error");

  // An empty placeholder: rebuild() replaces content_ in the layout, so there must be something to
  // replace on its first run. The stretch of 1 gives it the height the bars do not need and keeps
  // the add-friend bar at the bottom.
  content_ = new QWidget(body);
  body_->addWidget(content_, 1);

  auto* bar = new QFrame(body);
  bar->setObjectName(QStringLiteral("community-add-friend-bar"));
  bar->setStyleSheet(QStringLiteral("QFrame#community-add-friend-bar { background: %1; border-top: 1px solid %2; }")
                         .arg(cssColor(desktopTheme().colors().containerSurface), cssColor(desktopTheme().colors().outline)));
  auto* barRow = new QHBoxLayout(bar);
  barRow->setContentsMargins(12, 8, 12, 8);
  barRow->addStretch(1);
  addFriend_ = new QPushButton(communityText(t.communityAddFriendButton()), bar);
  addFriend_->setObjectName(QStringLiteral("community-add-friend"));
  addFriend_->setIcon(communityIcon(CommunityIcon::personAdd, desktopTheme().colors().primary, 18));
  connect(addFriend_, &QPushButton::clicked, this, [this] { showAddFriendDialog(); });
  barRow->addWidget(new CommunityClickTarget(addFriend_));
  body_->addWidget(bar);

  connect(inputs_.viewModel, &FriendsViewModel::changed, this, &FriendsPane::rebuild);
  // Must stay last: rebuild() uses the trail, both error bars, the add-friend button and content_,
  // all of which have to exist by now.
  rebuild();
}

// Activating publishes the trail at once. Deactivating publishes nothing, since publishTrail()
// does nothing while active_ is false, so the last trail stays in place.
void FriendsPane::setActive(bool active) {
  if (active == active_) return;
  active_ = active;
  publishTrail();
}

// Segments set while the pane is inactive are kept and appear when setActive(true) publishes them.
void FriendsPane::setSegments(DesktopBreadcrumb segments) {
  inputs_.segments = std::move(segments);
  publishTrail();
}

// The labels are looked up on every call, so each publish uses the current catalogue.
std::vector<DesktopWorkspaceAction> FriendsPane::actions() {
  const auto catalogue = l10n::appLocalizationsOrSystem(this);
  DesktopWorkspaceAction code;
  code.id = QStringLiteral("community-show-friend-code");
  code.label = communityText(catalogue->communityMyQrTitle());
  code.icon = DesktopIconName::share;
  // With no uid there is nothing to encode: the action is still returned, but without a handler.
  // The handler holds a QPointer because the action is given away and could be kept longer than
  // the pane.
  if (!inputs_.myUid.isEmpty()) {
    QPointer<FriendsPane> self(this);
    code.onPressed = [self] {
      if (self) self->showFriendCodeDialog();
    };
  }
  return {code};
}

void FriendsPane::publishTrail() {
  if (active_) trail_->setTrail(inputs_.segments, actions());
}

// The friend to show in the detail, as a copy. With friends A, B, C and selectedUid_ B it returns
// B; if B is then removed, or nothing was chosen yet, it falls back to A, the first in the list.
// selectedUid_ is left as it was, so B is selected again if it comes back. Empty when there are no
// accepted friends.
std::optional<Friend> FriendsPane::selectedFriend() const {
  const auto accepted = inputs_.viewModel->acceptedFriends();
  if (accepted.empty()) return std::nullopt;
  if (selectedUid_) {
    for (const auto& f : accepted) {
      if (f.friendship.otherMember(f.myUid) == *selectedUid_) return f;
    }
  }
  return accepted.front();
}

// The rebuild also restores the checked state: clicking the row that is already selected unchecks
// that button, and its replacement is made checked again.
void FriendsPane::select(const std::string& uid) {
  selectedUid_ = uid;
  rebuild();
}

void FriendsPane::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The threshold grows with the text scale: at a scale of 1.5 the pane needs one and a half times
  // kWideWidth to count as wide. Rebuilding just when the answer changes keeps a drag of the
  // window edge from remaking the content at each step.
  const bool wide = event->size().width() >= kWideWidth * communityTextScale();
  if (wide != wide_) {
    wide_ = wide;
    rebuild();
  }
}

// A failure is shown once per occurrence, after the frame, and only while the view model still reports it.
void FriendsPane::announceFailure() {
  const auto failure = inputs_.viewModel->mutationFailure();
  if (!failure) {
    // Forgetting the last failure once none is reported lets the same failure be announced again
    // later. While it is still reported, further rebuilds stop at the comparison below and do not
    // queue a second message.
    lastAnnounced_.reset();
    return;
  }
  if (failure == lastAnnounced_) return;
  lastAnnounced_ = failure;
  QPointer<FriendsPane> self(this);
  // The message waits for the event loop because this runs inside rebuild(), possibly within a
  // view model signal. By then the failure may have been cleared or replaced, so it is compared
  // again. It is cleared even when no showMessage was given.
  QTimer::singleShot(0, this, [self, failure] {
    if (!self || self->inputs_.viewModel->mutationFailure() != failure) return;
    const auto catalogue = l10n::appLocalizationsOrSystem(self);
    if (self->inputs_.showMessage) self->inputs_.showMessage(communityText(catalogue->communityFriendMutationError()));
    self->inputs_.viewModel->clearMutationFailure();
  });
}

// Brings the lasting bars up to date, builds the new content completely, then swaps it in. Scroll
// positions and focus inside the old content are not carried over.
void FriendsPane::rebuild() {
  auto& vm = *inputs_.viewModel;
  announceFailure();
  const bool loading = vm.isLoading();
  // While loading, both error bars are hidden and adding is disabled, so a retry does not show an
  // old error next to the busy indicator.
  friendsStatus_->setVisible(!loading && vm.friendsLoadFailed());
  sharesStatus_->setVisible(!loading && vm.sharesLoadFailed());
  addFriend_->setEnabled(!loading && !vm.isSending());

  auto* next = new QWidget;
  next->setObjectName(QStringLiteral("community-friends-content"));
  auto* layout = new QHBoxLayout(next);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  if (loading) {
    auto* busy = new DesktopBusyIndicator(DesktopBusyIndicator::kDefaultSide, next);
    busy->setObjectName(QStringLiteral("community-friends-loading"));
    layout->addWidget(busy, 1, Qt::AlignCenter);
  } else if (wide_) {
    // False leaves the detail out of the directory, as it gets its own column here; the narrow
    // branch passes true to have it placed under the selected row.
    auto* directory = buildDirectory(false);
    directory->setFixedWidth(kDirectoryWidth);
    layout->addWidget(directory);
    layout->addWidget(rule(QFrame::VLine, next));
    if (const auto f = selectedFriend()) {
      layout->addWidget(buildDetail(*f, false), 1);
    } else {
      // With no friend to show, the stretch takes up the rest of the width and the fixed-width
      // directory stays at its edge.
      layout->addStretch(1);
    }
  } else {
    layout->addWidget(buildDirectory(true), 1);
  }
  // replaceWidget() returns the layout item of the old widget and gives its ownership to the
  // caller: the delete frees that item, not content_, which is still needed below.
  delete body_->replaceWidget(content_, next);
  // The old content may hold the control whose signal is running: it leaves the tree now and goes later.
  content_->hide();
  content_->setParent(nullptr);
  content_->deleteLater();
  content_ = next;
  body_->setStretchFactor(content_, 1);
  publishTrail();
}

// Returns a scroll area without a parent; the layout that rebuild() adds it to takes ownership.
// Requests come first, incoming before outgoing, and their section is left out when there are
// none.
QWidget* FriendsPane::buildDirectory(bool compactDetail) {
  auto& vm = *inputs_.viewModel;
  const auto catalogue = l10n::appLocalizationsOrSystem(this);
  const auto& t = *catalogue;
  auto* scroll = new QScrollArea;
  scroll->setObjectName(QStringLiteral("community-friends-directory"));
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* list = new QWidget;
  auto* column = new QVBoxLayout(list);
  column->setContentsMargins(0, 4, 0, 4);
  column->setSpacing(0);
  scroll->setWidget(list);

  const auto incoming = vm.incomingRequests();
  const auto outgoing = vm.outgoingRequests();
  if (!incoming.empty() || !outgoing.empty()) {
    column->addWidget(sectionTitle(communityText(t.communityRequestsSection()), list));
    for (const auto& f : incoming) {
      auto* row = new QWidget(list);
      row->setObjectName(QStringLiteral("community-request-") + QString::fromStdString(f.friendship.id));
      auto* layout = personRow(row, f, communityText(t.communityFriendIncomingRequest()));
      // While an answer is under way the indicator stands in for both buttons, so the member
      // cannot accept and decline the same request.
      if (vm.isFriendshipPending(f.friendship.id)) {
        layout->addWidget(new DesktopBusyIndicator(16, row));
      } else {
        const QString id = QString::fromStdString(f.friendship.id);
        auto* accept = iconButton(CommunityIcon::checkCircle, desktopTheme().colors().primary,
                                  communityText(t.communityAcceptRequest()), QStringLiteral("community-accept-") + id, row);
        auto* decline = iconButton(CommunityIcon::cancel, desktopTheme().colors().mutedText,
                                   communityText(t.communityDeclineRequest()), QStringLiteral("community-decline-") + id, row);
        connect(accept, &QToolButton::clicked, this, [this, id = f.friendship.id] { auto a = inputs_.viewModel->accept(id); });
        // Declining is the same remove() call that ends a friendship, but without the confirmation
        // askToRemove() shows. The id is copied into the slot because f refers into a list that is
        // gone once this method returns.
        connect(decline, &QToolButton::clicked, this, [this, id = f.friendship.id] { auto r = inputs_.viewModel->remove(id); });
        layout->addWidget(new CommunityClickTarget(accept));
        layout->addWidget(new CommunityClickTarget(decline));
      }
      column->addWidget(row);
    }
    for (const auto& f : outgoing) {
      auto* row = new QWidget(list);
      row->setObjectName(QStringLiteral("community-outgoing-") + QString::fromStdString(f.friendship.id));
      auto* layout = personRow(row, f, communityText(t.communityFriendOutgoingRequest()));
      auto* clock = new QLabel(row);
      clock->setPixmap(communityIcon(CommunityIcon::schedule, desktopTheme().colors().mutedText, 18).pixmap(18, 18));
      layout->addWidget(clock);
      column->addWidget(row);
    }
    column->addSpacing(12);
  }

  column->addWidget(sectionTitle(communityText(t.communityFriendsTab()), list));
  const auto accepted = vm.acceptedFriends();
  const auto selected = selectedFriend();
  if (accepted.empty()) {
    // An empty list after a failed load does not mean there are no friends, so the text is held
    // back and the error bar speaks instead.
    if (!vm.friendsLoadFailed()) {
      auto* empty = new QLabel(communityText(t.communityFriendsEmpty()), list);
      empty->setObjectName(QStringLiteral("community-friends-empty"));
      empty->setWordWrap(true);
      empty->setStyleSheet(QStringLiteral("color: %1; padding: 4px 12px;").arg(cssColor(desktopTheme().colors().mutedText)));
      column->addWidget(empty);
    }
  }
  for (const auto& f : accepted) {
    const std::string uid = f.friendship.otherMember(f.myUid);
    // Compared with the result of selectedFriend() and not with selectedUid_, so the first friend
    // is marked when the fallback applies and the mark agrees with the detail shown.
    const bool isSelected = selected && selected->friendship.id == f.friendship.id;
    auto* row = new QPushButton(list);
    row->setObjectName(QStringLiteral("friend-") + QString::fromStdString(uid));
    row->setFlat(true);
    row->setCheckable(true);
    row->setChecked(isSelected);
    row->setMinimumHeight(48);
    auto* layout = personRow(row, f, communityFriendHandle(f));
    auto* chevron = new QLabel(row);
    // Read from the pane, because the new list is not yet in its widget tree and could not inherit
    // the direction from it.
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    chevron->setPixmap(
        desktopIcon(DesktopIconName::chevronRight, false, desktopTheme().colors().mutedText, 18, rtl).pixmap(18, 18));
    layout->addWidget(chevron);
    // A button's own size hint knows only its text: the row keeps the height of what it holds (in the style
    // sheet too, whose button height would win at polish).
    const int height = std::max(48, layout->sizeHint().height());
    // The avatar needs 32 plus margins of 6 and 6, that is 44, so a row stays at 48 until its text
    // lines together are taller than 36; with 44 of text it becomes 56.
    row->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    row->setFixedHeight(height);
    row->setStyleSheet(QStringLiteral("QPushButton { border: none; border-radius: 6px; text-align: left; padding: 0px;"
                                      " min-height: %1px; max-height: %1px; }"
                                      "QPushButton:checked { background: %2; }")
                           .arg(height)
                           .arg(cssColor(desktopTheme().colors().primary, 0.12)));
    connect(row, &QPushButton::clicked, this, [this, uid] { select(uid); });
    column->addWidget(new CommunityClickTarget(row));
    // The detail goes straight after its row, so in the narrow layout it opens in place and
    // scrolls with the list.
    if (compactDetail && isSelected) column->addWidget(buildDetail(f, true));
  }
  column->addStretch(1);
  return scroll;
}

// Used by both layouts: compact indents the content under its row and drops the closing stretch,
// since the directory has its own. The widget has no parent until the caller adds it to a layout.
QWidget* FriendsPane::buildDetail(const Friend& f, bool compact) {
  auto& vm = *inputs_.viewModel;
  const auto catalogue = l10n::appLocalizationsOrSystem(this);
  const auto& t = *catalogue;
  const std::string uid = f.friendship.otherMember(f.myUid);
  auto* detail = new QWidget;
  detail->setObjectName(QStringLiteral("community-friend-detail"));
  detail->setProperty("compact", compact);
  auto* column = new QVBoxLayout(detail);
  column->setContentsMargins(compact ? 24 : 16, compact ? 4 : 16, 16, compact ? 8 : 16);
  column->setSpacing(8);

  auto* header = new QHBoxLayout;
  header->setSpacing(12);
  const QString label = communityFriendLabel(f);
  auto* avatar = new CommunityAvatar(label, 44, detail);
  if (f.profile) avatar->setPhotoUrl(f.profile->photoUrl);
  header->addWidget(avatar);
  auto* names = new QVBoxLayout;
  names->setSpacing(0);
  auto* name = new DesktopElidedLabel(label, detail);
  name->setObjectName(QStringLiteral("community-friend-detail-name"));
  name->setFont(desktopTheme().font(DesktopTextRole::titleLarge, 600));
  names->addWidget(name);
  if (const auto handle = communityFriendHandle(f)) {
    auto* second = communityPlainLabel(*handle, detail);
    second->setObjectName(QStringLiteral("community-friend-detail-handle"));
    second->setFont(desktopTheme().font(DesktopTextRole::bodySmall));
    second->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(desktopTheme().colors().mutedText)));
    names->addWidget(second);
  }
  header->addLayout(names, 1);
  // Pending states are read once here; the controls change when the view model signals and
  // rebuild() makes a new detail.
  const bool friendshipPending = vm.isFriendshipPending(f.friendship.id);
  if (friendshipPending) header->addWidget(new DesktopBusyIndicator(16, detail));
  auto* remove = iconButton(CommunityIcon::personRemove, desktopTheme().colors().mutedText,
                            communityText(t.communityRemoveFriend()), QStringLiteral("community-remove-friend"), detail);
  remove->setEnabled(!friendshipPending);
  connect(remove, &QToolButton::clicked, this, [this, id = f.friendship.id] { askToRemove(id); });
  header->addWidget(new CommunityClickTarget(remove, !friendshipPending));
  column->addLayout(header);
  column->addWidget(rule(QFrame::HLine, detail));

  // Until the shares have loaded without failure the checkbox may not show the real state, so it
  // is locked; otherwise a click could send a change based on a wrong starting point.
  const bool canChange = vm.sharesLoaded() && !vm.sharesLoadFailed();
  const bool sharingPending = vm.isSharingPending(uid);
  auto* sharing = new QCheckBox(detail);
  sharing->setObjectName(QStringLiteral("community-share-data"));
  // Set before toggled is connected: the other way round, building the detail of a friend who is
  // already shared with would itself call setSharing().
  sharing->setChecked(vm.isSharingWith(uid));
  sharing->setEnabled(canChange && !sharingPending);
  connect(sharing, &QCheckBox::toggled, this, [this, uid](bool on) { auto s = inputs_.viewModel->setSharing(uid, on); });
  auto* control = new QWidget(detail);
  auto* controlRow = new QHBoxLayout(control);
  controlRow->setContentsMargins(0, 0, 0, 0);
  if (sharingPending) controlRow->addWidget(new DesktopBusyIndicator(16, control));
  controlRow->addWidget(sharing);
  column->addWidget(new CommunityClickTarget(
      new DesktopSettingRow(communityText(t.communityShareDataLabel()), communityText(t.communityShareDataDescription()),
                            control, {}, detail),
      canChange && !sharingPending));
  if (!compact) column->addStretch(1);
  return detail;
}

// Returns at once with the dialog open; the answer comes through finished. The dialog belongs to
// the pane, not to the detail, so a rebuild behind it does not close it.
QDialog* FriendsPane::askToRemove(const std::string& friendshipId) {
  const auto catalogue = l10n::appLocalizationsOrSystem(this);
  const auto& t = *catalogue;
  auto* dialog = new QDialog(this);
  dialog->setObjectName(QStringLiteral("community-remove-friend-dialog"));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowTitle(communityText(t.communityRemoveFriendConfirm()));
  auto* column = new QVBoxLayout(dialog);
  auto* heading = new QLabel(communityText(t.communityRemoveFriendConfirm()), dialog);
  heading->setFont(desktopTheme().font(DesktopTextRole::titleMedium, 600));
  column->addWidget(heading);
  auto* buttons = new QDialogButtonBox(dialog);
  auto* dismiss = buttons->addButton(communityText(t.close()), QDialogButtonBox::RejectRole);
  dismiss->setObjectName(QStringLiteral("community-dialog-dismiss"));
  auto* confirm = buttons->addButton(communityText(t.communityRemove()), QDialogButtonBox::AcceptRole);
  confirm->setObjectName(QStringLiteral("community-remove-confirm"));
  confirm->setProperty("variant", QStringLiteral("filled"));
  connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  column->addWidget(buttons);
  QPointer<FriendsPane> self(this);
  // The id is captured as a copy, since the caller's string lives in a button that a rebuild may
  // delete while the dialog is open. Closing the dialog in another way than by the confirm button
  // gives Rejected and removes nothing.
  connect(dialog, &QDialog::finished, this, [self, friendshipId](int result) {
    if (self && result == QDialog::Accepted) auto removing = self->inputs_.viewModel->remove(friendshipId);
  });
  dialog->open();
  return dialog;
}

QDialog* FriendsPane::showAddFriendDialog() {
  const auto catalogue = l10n::appLocalizationsOrSystem(this);
  const auto& t = *catalogue;
  auto* dialog = new QDialog(this);
  dialog->setObjectName(QStringLiteral("community-add-friend-dialog"));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowTitle(communityText(t.communityAddFriendTitle()));
  auto* column = new QVBoxLayout(dialog);
  column->setSpacing(12);
  auto* heading = new QLabel(communityText(t.communityAddFriendTitle()), dialog);
  heading->setFont(desktopTheme().font(DesktopTextRole::titleMedium, 600));
  column->addWidget(heading);
  auto* fieldRow = new QHBoxLayout;
  fieldRow->addWidget(new QLabel(QStringLiteral("@"), dialog));
  auto* field = new QLineEdit(dialog);
  field->setObjectName(QStringLiteral("community-add-friend-username"));
  field->setPlaceholderText(communityText(t.communityAddFriendUsernameHint()));
  field->setInputMethodHints(Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText);
  field->setFixedWidth(320);
  fieldRow->addWidget(field);
  column->addLayout(fieldRow);
  auto* buttons = new QDialogButtonBox(dialog);
  auto* dismiss = buttons->addButton(communityText(t.close()), QDialogButtonBox::RejectRole);
  dismiss->setObjectName(QStringLiteral("community-dialog-dismiss"));
  auto* add = buttons->addButton(communityText(t.communityAddFriendButton()), QDialogButtonBox::AcceptRole);
  add->setObjectName(QStringLiteral("community-add-friend-confirm"));
  add->setProperty("variant", QStringLiteral("filled"));
  connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  // Return in the field ends in the same accepted result as the add button, so both go through the
  // one handler below.
  connect(field, &QLineEdit::returnPressed, dialog, &QDialog::accept);
  column->addWidget(buttons);
  QPointer<FriendsPane> self(this);
  // The field can still be read here: WA_DeleteOnClose deletes the dialog later, from the event
  // loop. Input of blanks alone is dropped without a message; other input is passed on untrimmed.
  connect(dialog, &QDialog::finished, this, [self, field](int result) {
    if (!self || result != QDialog::Accepted) return;
    const QString typed = field->text();
    if (typed.trimmed().isEmpty()) return;
    auto adding = self->addByHandle(typed);
  });
  dialog->open();
  field->setFocus();
  return dialog;
}

// Takes the text by value so that the coroutine owns a copy, as the dialog it came from is gone by
// the time the request ends.
QCoro::Task<void> FriendsPane::addByHandle(QString typed) {
  QPointer<FriendsPane> self(this);
  auto* vm = inputs_.viewModel;
  auto adding = vm->addByHandle(typed.toStdString());
  const auto outcome = co_await std::move(adding);
  // The pane may have been destroyed during the wait. This check must come before any use of a
  // member, including inputs_ and the catalogue lookup.
  if (!self) co_return;
  const auto catalogue = l10n::appLocalizationsOrSystem(this);
  QString text;
  switch (outcome) {
    case community::AddFriendOutcome::sent: text = communityText(catalogue->communityFriendRequestSent()); break;
    case community::AddFriendOutcome::notFound: text = communityText(catalogue->communityFriendNotFound()); break;
    // Both outcomes give the same general error text; just a handle that was not found gets its
    // own.
    case community::AddFriendOutcome::self:
    case community::AddFriendOutcome::error: text = communityText(catalogue->communityFriendRequestError()); break;
  }
  if (inputs_.showMessage) inputs_.showMessage(text);
}

QDialog* FriendsPane::showFriendCodeDialog() {
  const auto catalogue = l10n::appLocalizationsOrSystem(this);
  const auto& t = *catalogue;
  auto* dialog = new QDialog(this);
  dialog->setObjectName(QStringLiteral("community-friend-code-dialog"));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowTitle(communityText(t.communityMyQrTitle()));
  auto* column = new QVBoxLayout(dialog);
  column->setSpacing(12);
  // Keeps the dialog from being made smaller than its contents, so the code cannot be cut off.
  column->setSizeConstraint(QLayout::SetMinimumSize);
  auto* heading = new QLabel(communityText(t.communityMyQrTitle()), dialog);
  heading->setFont(desktopTheme().font(DesktopTextRole::titleMedium, 600));
  column->addWidget(heading);
  column->addWidget(new FriendQrView(community::FriendCode::encode(inputs_.myUid.toStdString()), dialog), 0,
                    Qt::AlignHCenter);
  auto* description = new QLabel(communityText(t.communityMyQrDescription()), dialog);
  description->setFont(desktopTheme().font(DesktopTextRole::bodySmall));
  description->setAlignment(Qt::AlignCenter);
  description->setWordWrap(true);
  // As wide as the card above: the side of the code plus the padding on both sides. The height of
  // wrapped text depends on font, wrapping and width, so the minimum height is worked out after
  // all three are set.
  description->setFixedWidth(FriendQrView::kSide + 2 * DesktopQrCard::kPadding);
  description->setMinimumHeight(description->heightForWidth(description->width()));
  column->addWidget(description, 0, Qt::AlignHCenter);
  auto* buttons = new QDialogButtonBox(dialog);
  auto* dismiss = buttons->addButton(communityText(t.close()), QDialogButtonBox::RejectRole);
  dismiss->setObjectName(QStringLiteral("community-dialog-dismiss"));
  connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  column->addWidget(buttons);
  dialog->open();
  return dialog;
}

}  // namespace quorvane::desktop
