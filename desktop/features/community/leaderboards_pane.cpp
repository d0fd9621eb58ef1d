/*
 * Draws the community leaderboards: a track field and a scope switch above a body that shows a
 * hint, a busy indicator, an error, an empty message or the ranked table. The view model holds the
 * track, the scope and the entries; its changed signal leads to rebuild, which updates the header
 * and replaces the whole body. Clicks on the track, the scope or a driver's name start coroutines
 * that may outlast the pane, so those check that it still exists before touching it. Sorting stays
 * in the pane and only redraws the entries already loaded.
 */
#include "desktop/features/community/leaderboards_pane.h"

#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "core/features/session/domain/lap_time_format.h"
#include "desktop/features/community/community_click_target.h"
#include "desktop/features/community/community_icons.h"
#include "desktop/features/community/community_widgets.h"
#include "desktop/theme/desktop_icons.h"
#include "desktop/theme/desktop_theme.h"
#include "desktop/widgets/desktop_busy_indicator.h"
#include "desktop/widgets/desktop_data_grid.h"
#include "l10n/labels/domain_labels.h"
#include "l10n/localization_scope.h"

namespace quorvane::desktop {
namespace {

using community::FriendRelationship;
using community::GpsQualityTier;
using community::LeaderboardScope;

QString fromUtf8(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// The few drawings only this section uses, in the line style of the community icons.
enum class BoardIcon { route, globe, satellite, gpsOff, search, check, dropDown };

QIcon boardIcon(BoardIcon name, const QColor& color, int size) {
  // Every shape is given in fractions of the side, so one drawing serves all sizes. The pen is a
  // twelfth of the side but never under 1.2: a size of 24 gives 2, while 14 would give about 1.17
  // and is raised to 1.2.
  return desktopPaintedIcon(size, [name, color, size](QPainter& p) {
    const double s = size;
    const double stroke = std::max(1.2, s / 12.0);
    p.setPen(QPen(color, stroke, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    const auto at = [s](double x, double y) { return QPointF(x * s, y * s); };
    switch (name) {
      case BoardIcon::route: {
        QPainterPath path(at(0.25, 0.85));
        path.cubicTo(at(0.1, 0.5), at(0.9, 0.6), at(0.72, 0.18));
        p.drawPath(path);
        p.drawEllipse(at(0.25, 0.85), s * 0.08, s * 0.08);
        p.drawEllipse(at(0.72, 0.18), s * 0.08, s * 0.08);
        break;
      }
      case BoardIcon::globe:
        p.drawEllipse(at(0.5, 0.5), s * 0.4, s * 0.4);
        p.drawEllipse(at(0.5, 0.5), s * 0.17, s * 0.4);
        p.drawLine(at(0.1, 0.5), at(0.9, 0.5));
        break;
      case BoardIcon::satellite:
        p.drawRect(QRectF(at(0.38, 0.38), QSizeF(s * 0.24, s * 0.24)));
        p.drawLine(at(0.38, 0.38), at(0.18, 0.18));
        p.drawLine(at(0.62, 0.62), at(0.82, 0.82));
        p.drawRect(QRectF(at(0.06, 0.06), QSizeF(s * 0.2, s * 0.2)));
        p.drawRect(QRectF(at(0.74, 0.74), QSizeF(s * 0.2, s * 0.2)));
        break;
      case BoardIcon::gpsOff:
        p.drawEllipse(at(0.5, 0.5), s * 0.28, s * 0.28);
        for (const auto& [a, b] : {std::pair{at(0.5, 0.05), at(0.5, 0.22)}, std::pair{at(0.5, 0.78), at(0.5, 0.95)},
                                   std::pair{at(0.05, 0.5), at(0.22, 0.5)}, std::pair{at(0.78, 0.5), at(0.95, 0.5)}}) {
          p.drawLine(a, b);
        }
        p.drawLine(at(0.12, 0.12), at(0.88, 0.88));
        break;
      case BoardIcon::search:
        p.drawEllipse(at(0.42, 0.42), s * 0.26, s * 0.26);
        p.drawLine(at(0.62, 0.62), at(0.9, 0.9));
        break;
      case BoardIcon::check:
        p.drawPolyline(QPolygonF({at(0.18, 0.52), at(0.4, 0.74), at(0.84, 0.28)}));
        break;
      case BoardIcon::dropDown:
        // Only this shape is filled; the others rely on the empty brush set before the switch.
        p.setBrush(color);
        p.drawPolygon(QPolygonF({at(0.28, 0.4), at(0.72, 0.4), at(0.5, 0.64)}));
        break;
    }
  });
}

QString muted() { return QStringLiteral("color: %1;").arg(cssColor(desktopTheme().colors().mutedText)); }

// Centred muted text at most 420 wide.
QWidget* centred(const QString& text, const QString& name) {
  auto* view = communityMessageView(std::nullopt, text, std::nullopt, {});
  view->setObjectName(name);
  return view;
}

// A GPS badge by the entry's tier: a satellite for a high rate, a crossed mark and "Low-rate GPS" for a basic
// one, nothing when the rate is unknown.
QWidget* gpsBadge(GpsQualityTier tier, const l10n::AppLocalizations& t, QWidget* parent) {
  // Null means no badge, so the caller has to test the result before adding it to a layout.
  if (tier == GpsQualityTier::unknown) return nullptr;
  const bool high = tier == GpsQualityTier::high;
  auto* badge = new QWidget(parent);
  badge->setObjectName(high ? QStringLiteral("leaderboard-gps-high") : QStringLiteral("leaderboard-gps-basic"));
  auto* row = new QHBoxLayout(badge);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(4);
  const QColor color = desktopTheme().colors().mutedText;
  auto* icon = new QLabel(badge);
  icon->setPixmap(boardIcon(high ? BoardIcon::satellite : BoardIcon::gpsOff, color, 14).pixmap(14, 14));
  row->addWidget(icon);
  if (!high) {
    auto* text = new QLabel(communityText(t.communityLeaderboardGpsBasicBadge()), badge);
    text->setFont(desktopTheme().font(DesktopTextRole::labelSmall));
    text->setStyleSheet(muted());
    row->addWidget(text);
  }
  // The satellite stands without any text, so the tooltip also serves as the accessible name. Both
  // texts quote the pane's threshold constant, which keeps the number the same in each.
  const QString tip = high ? communityText(t.communityLeaderboardGpsHighTooltip(LeaderboardsPane::kGpsRateThresholdHz))
                           : communityText(t.communityLeaderboardGpsBasicTooltip(LeaderboardsPane::kGpsRateThresholdHz));
  badge->setToolTip(tip);
  badge->setAccessibleName(tip);
  return badge;
}

// Another driver's name, underlined: a click opens (or closes) the menu that befriends them. The item follows
// the friends view model while the menu stands.
class DriverName : public QLabel {
 public:
  DriverName(const community::LeaderboardEntry& entry, community::FriendsViewModel* friends, LeaderboardsPane* pane,
             QWidget* parent)
      : QLabel(parent), uid_(entry.uid), name_(fromUtf8(entry.displayName)), friends_(friends), pane_(pane) {
    // The name is written by a member. Without plain text QLabel would guess the format and could
    // render markup typed into it.
    setTextFormat(Qt::PlainText);
    setText(name_);
    setObjectName(QStringLiteral("leaderboard-driver-") + fromUtf8(entry.uid));
    QFont font = desktopTheme().font(DesktopTextRole::bodyMedium);
    font.setUnderline(true);
    setFont(font);
    const auto catalogue = l10n::appLocalizationsOrSystem(parent);
    setToolTip(communityText(catalogue->leaderboardDriverOptionsTooltip()));
    menu_ = new QMenu(this);
    menu_->setObjectName(QStringLiteral("leaderboard-driver-menu"));
    menu_->setCursor(Qt::PointingHandCursor);
    action_ = menu_->addAction(QString());
    // The returned task is dropped at once; a QCoro task starts when called and runs on without
    // its handle. The pane is tested because it is held weakly.
    connect(action_, &QAction::triggered, this, [this] {
      if (pane_) auto befriending = pane_->befriend(uid_, name_);
    });
    // The friends view model is used without a null check here and in refreshItem, so this label
    // may only be built when there is one. With the label as context, the connection ends when a
    // rebuild deletes it.
    connect(friends_, &community::FriendsViewModel::changed, this, [this] { refreshItem(); });
    refreshItem();
  }

  QMenu* menu() const { return menu_; }

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override {
    // Other buttons keep the usual label behaviour; only a left click works the menu.
    if (event->button() != Qt::LeftButton) return QLabel::mouseReleaseEvent(event);
    if (menu_->isVisible()) {
      menu_->close();
      return;
    }
    // Brings the item up to date before it is seen, then opens the menu at the label's lower left
    // corner.
    refreshItem();
    menu_->popup(mapToGlobal(QPoint(0, height())));
  }

 private:
  // Derives the single menu item from the relationship. Only the two states that can send
  // something, none and requestReceived, may enable it, and not while another send is running; the
  // rest merely state how things are. For unavailable the item stays empty and disabled, which
  // matters when the relationship changes after the row was built.
  void refreshItem() {
    const auto catalogue = l10n::appLocalizationsOrSystem(this);
    const auto& t = *catalogue;
    const auto relationship = friends_->relationshipWith(uid_);
    QString text;
    bool enabled = false;
    QIcon icon;
    switch (relationship) {
      case FriendRelationship::none:
        text = communityText(t.leaderboardActionAddFriend());
        icon = communityIcon(CommunityIcon::personAdd, desktopTheme().colors().text, 18);
        enabled = !friends_->isSending();
        break;
      case FriendRelationship::requestReceived:
        text = communityText(t.leaderboardActionAcceptFriend());
        enabled = !friends_->isSending();
        break;
      case FriendRelationship::requestSent: text = communityText(t.communityFriendRequestSent()); break;
      case FriendRelationship::friends: text = communityText(t.leaderboardActionAlreadyFriends()); break;
      case FriendRelationship::unavailable: break;
    }
    action_->setText(text);
    action_->setIcon(icon);
    action_->setEnabled(enabled);
    // The object name follows the state, so a lookup by name tells an item that acts from one that
    // only informs.
    action_->setObjectName(relationship == FriendRelationship::none || relationship == FriendRelationship::requestReceived
                               ? QStringLiteral("leaderboard-add-friend")
                               : QStringLiteral("leaderboard-friend-state"));
  }

  std::string uid_;
  QString name_;
  community::FriendsViewModel* friends_;
  // Clears itself when the pane is deleted, unlike the plain pointer above, whose view model has
  // to outlive this label.
  QPointer<LeaderboardsPane> pane_;
  QMenu* menu_ = nullptr;
  QAction* action_ = nullptr;
};

QFrame* divider(QWidget* parent) {
  auto* line = new QFrame(parent);
  line->setFrameShape(QFrame::HLine);
  line->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(desktopTheme().colors().outline)));
  return line;
}

// Columns share the row by flex alone, whatever their content asks for.
void flexCell(QHBoxLayout* row, QWidget* cell, int flex) {
  // Ignored takes the cell's size hint out of the calculation and the zero minimum lets it shrink
  // below its text. With flexes 5, 3 and 2, a remaining 500 pixels split into 250, 150 and 100 in
  // the header and in each row alike, so the columns line up even with a very long name.
  cell->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  cell->setMinimumWidth(0);
  row->addWidget(cell, flex);
}

}  // namespace

// --- the track picker

LeaderboardTrackPicker::LeaderboardTrackPicker(std::vector<TestTrackPtr> tracks, std::set<std::string> myTrackKeys,
                                               std::optional<std::string> selectionId, QWidget* parent)
    : QDialog(parent),
      tracks_(std::move(tracks)),
      myTrackKeys_(std::move(myTrackKeys)),
      selectionId_(std::move(selectionId)) {
  setObjectName(QStringLiteral("leaderboard-track-picker"));
  // A dialog is a window of its own and does not take its parent's direction by itself.
  if (parent != nullptr) setLayoutDirection(parent->layoutDirection());
  const auto catalogue = l10n::appLocalizationsOrSystem(parent != nullptr ? static_cast<QObject*>(parent) : this);
  const auto& t = *catalogue;
  setWindowTitle(communityText(t.selectTrack()));
  setFixedSize(kSide, kSide);
  auto* column = new QVBoxLayout(this);
  auto* title = new QLabel(communityText(t.selectTrack()), this);
  title->setFont(desktopTheme().font(DesktopTextRole::titleLarge, 600));
  column->addWidget(title);
  search_ = new QLineEdit(this);
  search_->setObjectName(QStringLiteral("leaderboard-track-picker-search"));
  search_->setPlaceholderText(communityText(t.searchTracks()));
  search_->setAccessibleName(communityText(t.searchTracks()));
  search_->addAction(boardIcon(BoardIcon::search, desktopTheme().colors().mutedText, 18), QLineEdit::LeadingPosition);
  column->addWidget(search_);
  column->addSpacing(12);
  list_ = new QListWidget(this);
  list_->setObjectName(QStringLiteral("leaderboard-track-picker-list"));
  list_->setFrameShape(QFrame::NoFrame);
  list_->viewport()->setCursor(Qt::PointingHandCursor);
  column->addWidget(list_, 1);
  auto* buttons = new QDialogButtonBox(this);
  auto* cancel = buttons->addButton(communityText(t.cancel()), QDialogButtonBox::RejectRole);
  cancel->setObjectName(QStringLiteral("leaderboard-track-picker-cancel"));
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  column->addWidget(buttons);
  // Each keystroke builds the list anew from the full set of tracks, so deleting text brings back
  // the tracks it had filtered out.
  connect(search_, &QLineEdit::textChanged, this, [this] { refill(); });
  // The clicked item is turned into its index because the list items hold no track; choose looks
  // it up in rows_.
  connect(list_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) { choose(list_->row(item)); });
  // Fills the list for the empty query. It reads the search field and writes to the list, so both
  // must exist by now.
  refill();
  search_->setFocus();
}

// Computes the rows and mirrors them into the list widget, one item for each row, headers and
// dividers included. Item i must always stand for rows_[i], since choose relies on that index;
// skipping or adding an item in the loop would make a click pick the wrong track.
void LeaderboardTrackPicker::refill() {
  const auto catalogue = l10n::appLocalizationsOrSystem(this);
  rows_ = leaderboardPickerRows(tracks_, myTrackKeys_, search_->text());
  list_->clear();
  // Names in Latin letters start where the window's text starts, as everywhere in the community screens.
  const bool rightToLeft = layoutDirection() == Qt::RightToLeft;
  // Qt swaps left and right by itself in a right-to-left layout. AlignAbsolute turns that off, so
  // the side chosen here is the side used.
  const Qt::Alignment start = Qt::AlignAbsolute | (rightToLeft ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter;
  for (const auto& row : rows_) {
    // Constructing the item with the list as parent already appends it, so there is no separate
    // add.
    auto* item = new QListWidgetItem(list_);
    item->setTextAlignment(start);
    switch (row.kind) {
      case LeaderboardPickerRow::Kind::header: {
        // Without flags the header can be neither selected nor activated; it is a caption within
        // the list.
        item->setFlags(Qt::NoItemFlags);
        item->setText(communityText(catalogue->communityLeaderboardYourTracksHeader()).toUpper());
        QFont font = desktopTheme().font(DesktopTextRole::labelSmall, 600);
        // Spacing would pull a joined script such as Arabic apart.
        if (!rightToLeft) font.setLetterSpacing(QFont::AbsoluteSpacing, 1.1);
        item->setFont(font);
        item->setForeground(desktopTheme().colors().mutedText);
        break;
      }
      case LeaderboardPickerRow::Kind::divider: {
        item->setFlags(Qt::NoItemFlags);
        // The item has no text to give it a height, so the 9 pixels make room for the line widget
        // laid over it.
        item->setSizeHint(QSize(0, 9));
        auto* line = divider(list_);
        list_->setItemWidget(item, line);
        break;
      }
      case LeaderboardPickerRow::Kind::track: {
        item->setText(fromUtf8(row.track->displayName()));
        // Compares selection ids rather than pointers, so the current track is still marked when
        // the list holds another object for it. Without a current selection no row is marked.
        const bool selected = selectionId_ && row.track->selectionId() == *selectionId_;
        if (selected) {
          item->setIcon(boardIcon(BoardIcon::check, desktopTheme().colors().primary, 18));
          item->setForeground(desktopTheme().colors().primary);
        }
        item->setData(Qt::UserRole, selected);
        break;
      }
    }
  }
}

void LeaderboardTrackPicker::choose(int row) {
  // Ignores an index outside the list and rows that are not tracks. When the member has layouts of
  // their own, row 0 is the header, so choose(0) leaves the dialog open.
  if (row < 0 || row >= static_cast<int>(rows_.size()) || rows_[row].kind != LeaderboardPickerRow::Kind::track) return;
  // Must be set before accept, which emits accepted: the handler connected in pickTrack reads
  // chosen() at that moment and does nothing if it is null.
  chosen_ = rows_[row].track;
  accept();
}

// --- the pane

LeaderboardsPane::LeaderboardsPane(Inputs inputs, QWidget* parent) : QWidget(parent), inputs_(std::move(inputs)) {
  setObjectName(QStringLiteral("community-leaderboards-pane"));
  const auto catalogue = l10n::appLocalizationsOrSystem(parent != nullptr ? static_cast<QObject*>(parent) : this);
  const auto& t = *catalogue;
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  auto* header = new QHBoxLayout;
  header->setSpacing(16);
  trackField_ = new QPushButton(this);
  trackField_->setObjectName(QStringLiteral("leaderboard-track-selector"));
  trackField_->setAccessibleName(communityText(t.communityTrackLabel()));
  trackField_->setMaximumWidth(kTrackFieldMaxWidth);
  trackField_->setFixedHeight(56);
  trackField_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  trackField_->setStyleSheet(QStringLiteral("QPushButton#leaderboard-track-selector { border: 1px solid %1; border-radius: 6px; "
                                            "background: %2; }")
                                 .arg(cssColor(desktopTheme().colors().outline), cssColor(desktopTheme().colors().containerSurface)));
  auto* fieldRow = new QHBoxLayout(trackField_);
  fieldRow->setContentsMargins(12, 6, 8, 6);
  fieldRow->setSpacing(10);
  auto* routeIcon = new QLabel(trackField_);
  routeIcon->setPixmap(boardIcon(BoardIcon::route, desktopTheme().colors().mutedText, 20).pixmap(20, 20));
  fieldRow->addWidget(routeIcon);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(0);
  auto* label = new QLabel(communityText(t.communityTrackLabel()), trackField_);
  label->setFont(desktopTheme().font(DesktopTextRole::labelSmall));
  label->setStyleSheet(muted());
  texts->addWidget(label);
  trackValue_ = new QLabel(trackField_);
  trackValue_->setObjectName(QStringLiteral("leaderboard-track-selector-text"));
  trackValue_->setTextFormat(Qt::PlainText);
  // A long track name must not widen the field, so the label's own width is ignored and it takes
  // what the layout leaves.
  trackValue_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  texts->addWidget(trackValue_);
  fieldRow->addLayout(texts, 1);
  auto* arrow = new QLabel(trackField_);
  arrow->setPixmap(boardIcon(BoardIcon::dropDown, desktopTheme().colors().mutedText, 20).pixmap(20, 20));
  fieldRow->addWidget(arrow);
  // The labels lie on top of the button. Letting mouse events through them makes the whole field
  // react as one button, hovering included.
  for (auto* child : {static_cast<QWidget*>(routeIcon), static_cast<QWidget*>(label), static_cast<QWidget*>(trackValue_),
                      static_cast<QWidget*>(arrow)}) {
    child->setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  // The task handle is dropped on purpose; pickTrack runs on by itself and guards against the pane
  // going away.
  connect(trackField_, &QPushButton::clicked, this, [this] { auto picking = pickTrack(); });
  // The field's two lines need its full height; the wrapper would otherwise take the button's one-line hint.
  auto* fieldTarget = new CommunityClickTarget(trackField_);
  fieldTarget->setFixedHeight(56);
  fieldTarget->setMaximumWidth(kTrackFieldMaxWidth);
  header->addWidget(fieldTarget, 1);

  scopeSwitch_ = new QWidget(this);
  scopeSwitch_->setObjectName(QStringLiteral("leaderboard-scope"));
  auto* scopeRow = new QHBoxLayout(scopeSwitch_);
  scopeRow->setContentsMargins(0, 0, 0, 0);
  scopeRow->setSpacing(0);
  // A button group is exclusive unless told otherwise, so checking one scope unchecks the other.
  auto* group = new QButtonGroup(scopeSwitch_);
  const auto segment = [&](const QString& text, const QIcon& icon, const char* name, LeaderboardScope scope) {
    auto* button = new QPushButton(text, scopeSwitch_);
    button->setObjectName(QString::fromLatin1(name));
    button->setCheckable(true);
    button->setIcon(icon);
    button->setStyleSheet(QStringLiteral("QPushButton { padding: 6px 14px; border: 1px solid %1; }"
                                         "QPushButton:checked { background: %2; color: %3; }")
                              .arg(cssColor(desktopTheme().colors().outline), cssColor(desktopTheme().colors().primary, 0.18),
                                   cssColor(desktopTheme().colors().primary)));
    group->addButton(button);
    // Listens to clicked, not toggled: rebuild calls setChecked on these buttons, which emits
    // toggled but not clicked. With toggled, each redraw that moved the mark would ask the view
    // model to set the scope again.
    connect(button, &QPushButton::clicked, this, [this, scope] {
      auto switching = inputs_.viewModel->setScope(scope);
    });
    scopeRow->addWidget(new CommunityClickTarget(button));
    return button;
  };
  const QColor iconColor = desktopTheme().colors().text;
  globalChoice_ = segment(communityText(t.communityLeaderboardScopeGlobal()), boardIcon(BoardIcon::globe, iconColor, 18),
                          "leaderboard-scope-global", LeaderboardScope::global);
  friendsChoice_ = segment(communityText(t.communityLeaderboardScopeFriends()),
                           communityIcon(CommunityIcon::group, iconColor, 18), "leaderboard-scope-friends",
                           LeaderboardScope::friends);
  header->addWidget(scopeSwitch_, 0, Qt::AlignVCenter);
  header->addStretch(0);
  column->addLayout(header);
  column->addSpacing(20);
  bodyHolder_ = new QVBoxLayout;
  bodyHolder_->setContentsMargins(0, 0, 0, 0);
  column->addLayout(bodyHolder_, 1);

  // The view model must not be null, here or in rebuild, whereas the friends view model may be.
  // The first rebuild comes last because it writes to the track field, the scope switch and the
  // body holder created above.
  connect(inputs_.viewModel, &community::LeaderboardViewModel::changed, this, &LeaderboardsPane::rebuild);
  rebuild();
}

// Tells coroutines still waiting that the pane is gone. They hold their own copy of the flag, so
// they can read it after the members have been destroyed.
LeaderboardsPane::~LeaderboardsPane() { *alive_ = false; }

int LeaderboardsPane::rankWidth(double textScale) {
  // A scale that is not finite, zero or negative counts as 1. The width is 40 times the scale with
  // a floor of 64: scales of 1 and 1.6 both give 64, and 2 gives 80.
  const double scale = std::isfinite(textScale) && textScale > 0 ? textScale : 1;
  return std::max(static_cast<int>(std::lround(40 * scale)), 64);
}

void LeaderboardsPane::changeSort(LeaderboardColumn column) {
  // The sort rule itself decides what a click on this column leads to; the pane stores the result
  // and draws again from the entries at hand, without a new query.
  sort_ = sort_.clicked(column, true);
  rebuild();
}

// Brings everything on screen in line with the view model. It runs on each changed signal and
// after a sort click, and it makes the body from scratch, so no widget inside the body may hold
// state that has to survive.
void LeaderboardsPane::rebuild() {
  const auto catalogue = l10n::appLocalizationsOrSystem(this);
  const auto& vm = *inputs_.viewModel;
  if (const auto& track = vm.selectedTrack()) {
    trackValue_->setText(fromUtf8(track->displayName()));
    trackValue_->setStyleSheet(QString());
  } else {
    trackValue_->setText(communityText(catalogue->communityLeaderboardSelectTrackHint()));
    trackValue_->setStyleSheet(muted());
  }
  // The field may be too narrow for the name, so the tooltip repeats the full text. It has to
  // follow the branch above, which sets that text.
  trackField_->setToolTip(trackValue_->text());
  scopeSwitch_->setVisible(vm.canUseFriendsScope());
  globalChoice_->setChecked(vm.scope() == LeaderboardScope::global);
  friendsChoice_->setChecked(vm.scope() == LeaderboardScope::friends);

  // There is no body yet on the first call, from the constructor.
  if (body_ != nullptr) {
    bodyHolder_->removeWidget(body_);
    body_->hide();
    // Deletion waits for the event loop because a click on a header cell arrives here through
    // changeSort while that cell, a child of this very body, is still handling it. Hiding the old
    // body first keeps it from showing beside the new one until then.
    body_->deleteLater();
  }
  body_ = buildBody();
  bodyHolder_->addWidget(body_);
  // Shown now rather than on the next turn of the loop, so what the pane says is what it shows.
  if (isVisible()) body_->show();
}

QWidget* LeaderboardsPane::buildBody() {
  const auto catalogue = l10n::appLocalizationsOrSystem(this);
  const auto& t = *catalogue;
  const auto& vm = *inputs_.viewModel;
  // Cleared first, so shown_ holds rows only while the table is up; each early return below leaves
  // it empty.
  shown_.clear();
  // The order of the tests decides which state wins: without a valid query nothing else counts,
  // loading hides an earlier failure or earlier entries, and a failure is reported before an empty
  // board, which would otherwise read as "no laps yet".
  if (!vm.canQuery()) return centred(communityText(t.communityLeaderboardSelectTrackHint()), QStringLiteral("leaderboard-hint"));
  if (vm.isLoading()) {
    auto* holder = new QWidget;
    holder->setObjectName(QStringLiteral("leaderboard-loading"));
    auto* layout = new QVBoxLayout(holder);
    layout->addWidget(new DesktopBusyIndicator(DesktopBusyIndicator::kDefaultSide, holder), 0, Qt::AlignCenter);
    return holder;
  }
  if (vm.loadFailed()) {
    // The retry callback is stored in the message view, so it holds the pane weakly and does
    // nothing once the pane is gone.
    QPointer<LeaderboardsPane> self(this);
    auto* failed = communityMessageView(std::nullopt, communityText(t.communityLeaderboardLoadError()),
                                        communityText(t.communityRetry()), [self] {
                                          if (self) auto loading = self->inputs_.viewModel->load();
                                        });
    failed->setObjectName(QStringLiteral("leaderboard-load-error"));
    // The button belongs to the message view and is found by its object name; if there is none by
    // that name, the styling is skipped.
    if (auto* retry = failed->findChild<QPushButton*>(QStringLiteral("community-message-action"))) {
      retry->setProperty("variant", QStringLiteral("outlined"));
    }
    return failed;
  }
  if (vm.entries().empty()) {
    return centred(communityText(vm.scope() == LeaderboardScope::friends ? t.communityLeaderboardEmptyFriends()
                                                                         : t.communityLeaderboardEmptyGlobal()),
                   QStringLiteral("leaderboard-empty"));
  }
  return buildTable();
}

QWidget* LeaderboardsPane::buildTable() {
  const auto catalogue = l10n::appLocalizationsOrSystem(this);
  const auto& t = *catalogue;
  // The sorted rows are kept in the pane and the widgets are built from them, so shown_ matches
  // the table from top to bottom.
  shown_ = sortedLeaderboardRows(inputs_.viewModel->entries(), sort_);

  auto* table = new QWidget;
  table->setObjectName(QStringLiteral("leaderboard-table"));
  auto* column = new QVBoxLayout(table);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto* header = new QWidget(table);
  header->setFixedHeight(kHeaderHeight);
  auto* headerRow = new QHBoxLayout(header);
  headerRow->setContentsMargins(8, 0, 8, 0);
  headerRow->setSpacing(12);
  for (const auto id : kLeaderboardColumns) {
    QString text;
    // A flex of 0 marks the rank column, which gets a fixed width; the others share what is left.
    // buildRow repeats 5, 3 and 2 by hand, as well as the margins of 8 and the spacing of 12, so a
    // change here has to be made there too.
    int flex = 0;
    switch (id) {
      case LeaderboardColumn::rank: text = communityText(t.communityLeaderboardRankColumn()); break;
      case LeaderboardColumn::driver: text = communityText(t.communityDisplayNameLabel()); flex = 5; break;
      case LeaderboardColumn::car: text = communityText(t.carLabel()); flex = 3; break;
      case LeaderboardColumn::time: text = communityText(t.analysisLapTableTime()); flex = 2; break;
    }
    auto* cell = new DesktopGridHeaderCell(text, id == LeaderboardColumn::time, header);
    cell->setObjectName(QStringLiteral("community-leaderboard-header-") + QString::fromLatin1(leaderboardColumnName(id)));
    QPointer<LeaderboardsPane> self(this);
    // A click replaces the body that contains this cell, so the callback captures the pane and the
    // column and nothing of the cell.
    cell->setState(sort_.column == id, sort_.ascending, [self, id] {
      if (self) self->changeSort(id);
    }, QMargins(0, 0, 0, 0));
    if (flex == 0) {
      cell->setFixedWidth(rankWidth(communityTextScale()));
      headerRow->addWidget(cell);
    } else {
      flexCell(headerRow, cell, flex);
    }
  }
  column->addWidget(header);
  column->addWidget(divider(table));

  auto* scroll = new QScrollArea(table);
  scroll->setObjectName(QStringLiteral("leaderboard-rows"));
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  // The cells shrink to the width available, so there is nothing to scroll sideways.
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* rows = new QWidget;
  auto* list = new QVBoxLayout(rows);
  list->setContentsMargins(0, 4, 0, 4);
  list->setSpacing(2);
  for (const auto& ranked : shown_) list->addWidget(buildRow(ranked));
  // Takes up the spare height, so a short board stays at the top instead of spreading its rows.
  list->addStretch(1);
  scroll->setWidget(rows);
  column->addWidget(scroll, 1);
  return table;
}

// Builds one table row. Who the entry belongs to decides the look: the member's own row is tinted
// and carries a badge, a driver who can be befriended gets a clickable name, and anyone else a
// plain one.
QWidget* LeaderboardsPane::buildRow(const RankedLeaderboardEntry& ranked) {
  const auto catalogue = l10n::appLocalizationsOrSystem(this);
  const auto& t = *catalogue;
  const auto& entry = ranked.entry;
  const auto& uid = inputs_.viewModel->uid();
  // The test for an empty uid keeps a missing identity from matching an entry whose uid is empty
  // as well.
  const bool mine = !uid.empty() && uid == entry.uid;

  auto* row = new QFrame;
  row->setObjectName(mine ? QStringLiteral("leaderboard-row-mine") : QStringLiteral("leaderboard-row"));
  row->setProperty("rank", ranked.rank);
  row->setProperty("uid", fromUtf8(entry.uid));
  if (mine) {
    // The selector names this frame, so the tint and the rounded corners do not pass on to the
    // labels inside it.
    row->setStyleSheet(QStringLiteral("QFrame#leaderboard-row-mine { background: %1; border-radius: 6px; }")
                           .arg(cssColor(desktopTheme().colors().primary, 0.12)));
  }
  row->setMinimumHeight(36);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(8, 4, 8, 4);
  layout->setSpacing(12);

  // Shows the place on the board, not the position in the list; sorted by driver, the column may
  // well read 3, 1, 2.
  auto* rank = new QLabel(QString::number(ranked.rank), row);
  rank->setObjectName(QStringLiteral("leaderboard-rank"));
  // Uses the same width function as the header cell, so the rank column stays aligned at any text
  // scale.
  rank->setFixedWidth(rankWidth(communityTextScale()));
  rank->setFont(desktopTheme().fontOfSize(13, 600, QStringLiteral("JetBrainsMono")));
  layout->addWidget(rank);

  auto* driver = new QWidget(row);
  auto* driverRow = new QHBoxLayout(driver);
  driverRow->setContentsMargins(0, 0, 0, 0);
  driverRow->setSpacing(8);
  if (mine) {
    auto* name = communityPlainLabel(fromUtf8(entry.displayName), driver);
    name->setFont(desktopTheme().font(DesktopTextRole::bodyMedium, 700));
    driverRow->addWidget(name);
    auto* you = new QLabel(communityText(t.communityLeaderboardYouBadge()), driver);
    you->setObjectName(QStringLiteral("leaderboard-you"));
    you->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(desktopTheme().colors().primary)));
    you->setFont(desktopTheme().font(DesktopTextRole::labelMedium, 600));
    driverRow->addWidget(you);
  } else if (inputs_.friends == nullptr ||
             inputs_.friends->relationshipWith(entry.uid) == FriendRelationship::unavailable) {
    // Without a friends view model, or with no relationship to offer, a menu would have nothing to
    // do. This branch also ensures that DriverName below gets a view model that is not null.
    driverRow->addWidget(communityPlainLabel(fromUtf8(entry.displayName), driver));
  } else {
    driverRow->addWidget(new CommunityClickTarget(new DriverName(entry, inputs_.friends, this, driver)));
  }
  if (auto* badge = gpsBadge(entry.gpsQualityTier(), t, driver)) driverRow->addWidget(badge);
  // Keeps the name and its badges together at the start of the cell.
  driverRow->addStretch(1);
  flexCell(layout, driver, 5);

  // An entry without a car still gets an empty label; leaving the cell out would hand its share to
  // the other columns and shift the time.
  auto* car = communityPlainLabel(entry.carName ? fromUtf8(*entry.carName) : QString(), row);
  car->setObjectName(QStringLiteral("leaderboard-car"));
  car->setStyleSheet(muted());
  flexCell(layout, car, 3);

  auto* time = new QLabel(fromUtf8(formatLapDurationMs(entry.bestLapMs)), row);
  time->setObjectName(QStringLiteral("leaderboard-time"));
  QFont mono = desktopTheme().fontOfSize(13, 500, QStringLiteral("JetBrainsMono"));
  mono.setStyleHint(QFont::Monospace);
  time->setFont(mono);
  // Trailing rather than right, so the times move to the other side in a right-to-left window.
  time->setAlignment(Qt::AlignTrailing | Qt::AlignVCenter);
  flexCell(layout, time, 2);
  return row;
}

QCoro::Task<void> LeaderboardsPane::pickTrack() {
  // Copied into the coroutine before the first wait, because the pane, and its alive_ member with
  // it, may be destroyed while the catalogue loads.
  auto alive = alive_;
  auto* vm = inputs_.viewModel;
  co_await vm->ensureTrackCatalog();
  // The flag has to be read first, since picker_ is a member of the pane. The second test handles
  // two quick clicks: both calls wait for the catalogue, the first opens the picker, and the
  // second finds it visible and stops.
  if (!*alive || (picker_ && picker_->isVisible())) co_return;
  std::optional<std::string> selection;
  if (vm->selectedTrack()) selection = vm->selectedTrack()->selectionId();
  picker_ = new LeaderboardTrackPicker(vm->selectableTracks(), vm->myTrackKeys(), selection, this);
  // The dialog disposes of itself after closing, so its choice has to be read while accepted is
  // being handled. A cancelled picker never gets that far and leaves the track unchanged.
  picker_->setAttribute(Qt::WA_DeleteOnClose);
  QPointer<LeaderboardsPane> self(this);
  connect(picker_, &QDialog::accepted, this, [self, picker = picker_] {
    if (!self || !picker || !picker->chosen()) return;
    auto selecting = self->inputs_.viewModel->selectTrack(picker->chosen());
  });
  // Opens the dialog and returns at once; this coroutine then ends while the picker is still up,
  // and the choice arrives through the connection above.
  picker_->open();
}

QCoro::Task<void> LeaderboardsPane::befriend(std::string uid, QString displayName) {
  // The uid and the name are taken by value because the label that started this may be deleted by
  // a rebuild while the request is under way; references to its members would then dangle.
  auto alive = alive_;
  auto* friends = inputs_.friends;
  if (friends == nullptr) co_return;
  const auto outcome = co_await friends->befriend(std::move(uid));
  // Only the message depends on the pane still existing and being visible. The request has
  // finished by now, whatever happens here.
  if (!*alive || !isVisible()) co_return;
  const auto catalogue = l10n::appLocalizationsOrSystem(this);
  const auto message = l10n::befriendOutcomeMessage(*catalogue, outcome, displayName.toStdString());
  // An outcome without a message passes silently, and so does any outcome when no showMessage
  // function was supplied.
  if (message && inputs_.showMessage) inputs_.showMessage(fromUtf8(*message));
}

}  // namespace quorvane::desktop
