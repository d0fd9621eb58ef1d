/*
 * Builds the pane where a member browses friends who share sessions, then one friend's sessions,
 * one session and one lap. Three optional values (friend, session, lap) hold the position. The
 * methods that open or leave a level change them and call render(), which picks a layout from the
 * width and rebuilds the widgets. Sessions load in a coroutine whose result is dropped if the pane
 * is gone or a newer load or a return to the sharers has overtaken it. A deeper level counts on
 * the ones above it being set, so each change clears what lies below.
 */
#include "desktop/features/community/shared_pane.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QVBoxLayout>
#include <functional>
#include <optional>

#include "core/features/session/domain/lap_time_format.h"
#include "core/platform/async/settled.h"
#include "desktop/features/community/community_click_target.h"
#include "desktop/features/community/community_widgets.h"
#include "desktop/features/session_library/desktop_sessions_navigator.h"
#include "desktop/shell/desktop_workspace_trail.h"
#include "desktop/theme/desktop_icons.h"
#include "desktop/theme/desktop_theme.h"
#include "desktop/widgets/desktop_busy_indicator.h"
#include "l10n/labels/session_history_format.h"
#include "l10n/localization_scope.h"

namespace quorvane::desktop {
namespace {

// The holder is wider than the line it centres, so kDividerWidth sets the whole gap between two
// columns and the callers need no spacing of their own.
QWidget* verticalDivider(QWidget* parent) {
  auto* holder = new QWidget(parent);
  holder->setFixedWidth(SharedPane::kDividerWidth);
  auto* row = new QHBoxLayout(holder);
  row->setContentsMargins(0, 0, 0, 0);
  auto* line = new QFrame(holder);
  line->setFrameShape(QFrame::VLine);
  line->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(desktopTheme().colors().outline)));
  row->addWidget(line, 0, Qt::AlignHCenter);
  return holder;
}

// The stretch below the indicator takes the spare height, which keeps the indicator at the top of
// the column, centred across it.
QWidget* busy(QWidget* parent) {
  auto* holder = new QWidget(parent);
  auto* column = new QVBoxLayout(holder);
  column->addWidget(new DesktopBusyIndicator(DesktopBusyIndicator::kDefaultSide, holder), 0, Qt::AlignCenter);
  column->addStretch(1);
  return holder;
}

// A row of a list: a clickable frame with the content the caller lays out, highlighted when selected.
QPushButton* listRow(const QString& name, bool selected, QWidget* parent) {
  auto* row = new QPushButton(parent);
  row->setObjectName(name);
  row->setFlat(true);
  row->setCheckable(true);
  // A click toggles a checkable button by itself, but opening a row renders the pane again, so the
  // highlight that lasts comes from the pane's state and not from the click.
  row->setChecked(selected);
  // A button sizes itself to one line of text; the row holds two.
  row->setFixedHeight(52);
  // The theme's button height would win over a fixed height set here.
  row->setStyleSheet(QStringLiteral("QPushButton { text-align: left; border: none; border-radius: 6px; padding: 0;"
                                    " min-height: 52px; max-height: 52px; }"
                                    "QPushButton:checked { background: %1; }")
                         .arg(cssColor(desktopTheme().colors().primary, 0.12)));
  return row;
}

// The scroll area takes ownership of `list`. Being resizable, it stretches the list to the
// viewport's width, so rows fill the column. The list must already have its layout when it is
// passed in.
QWidget* scrolling(QWidget* list, QWidget* parent) {
  auto* scroll = new QScrollArea(parent);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidget(list);
  return scroll;
}

// A scrolled list of clickable rows, at the foot of a pane's column.
class RowList {
 public:
  // list_ is made without a parent, and RowList does not delete it: it gains an owner only in
  // addTo(), so each RowList that is built has to end there. list_ is also declared before rows_,
  // because the layout is constructed on it.
  RowList() : list_(new QWidget), rows_(new QVBoxLayout(list_)) {
    rows_->setContentsMargins(0, 0, 0, 0);
    rows_->setSpacing(2);
  }

  // Adds a row: `fill` lays out its content, whose labels let clicks through to the row, which runs `open` (for
  // as long as `context` lives).
  void add(const QString& name, bool selected, int sideMargin,
           const std::function<void(QPushButton* row, QHBoxLayout* content)>& fill, QObject* context,
           std::function<void()> open) {
    auto* row = listRow(name, selected, list_);
    auto* content = new QHBoxLayout(row);
    // With 6 above and below, a row of 52 leaves 40 for the two lines of text.
    content->setContentsMargins(sideMargin, 6, sideMargin, 6);
    // `fill` runs here, inside the call, and is not stored, so callers may capture their locals by
    // reference. `open` is kept for later clicks and must own what it captures.
    fill(row, content);
    // This has to follow `fill`: it reaches only labels that exist by now and have the row as an
    // ancestor, which is why the callers create them with `row` as parent.
    for (auto* label : row->findChildren<QLabel*>()) label->setAttribute(Qt::WA_TransparentForMouseEvents);
    QObject::connect(row, &QPushButton::clicked, context, std::move(open));
    rows_->addWidget(new CommunityClickTarget(row));
  }

  // Puts the list, its rows at the top, into `column`.
  void addTo(QVBoxLayout* column, QWidget* holder) {
    rows_->addStretch(1);
    column->addWidget(scrolling(list_, holder), 1);
  }

 private:
  QWidget* list_;
  QVBoxLayout* rows_;
};

// Lays out a row's first line over its muted second (none when absent), taking the row's free width; gives the
// second line's label.
QLabel* addTwoLines(QHBoxLayout* content, const QString& first, const std::optional<QString>& second, QWidget* row) {
  // Null is returned when there is no second line, so a caller that uses the result directly must
  // pass one. An empty string still counts as present and gives an empty label.
  auto* lines = new QVBoxLayout;
  lines->setSpacing(0);
  lines->addWidget(communityPlainLabel(first, row));
  QLabel* secondLine = nullptr;
  if (second) {
    secondLine = communityPlainLabel(*second, row);
    secondLine->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(desktopTheme().colors().mutedText)));
    lines->addWidget(secondLine);
  }
  content->addLayout(lines, 1);
  return secondLine;
}

}  // namespace

SharedPane::SharedPane(Inputs inputs, QWidget* parent) : QWidget(parent), inputs_(std::move(inputs)) {
  setObjectName(QStringLiteral("community-shared-pane"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  // body_ and its layout come before the trail, which receives body_ as its content, and before
  // the first render(), which adds to that layout.
  body_ = new QWidget;
  auto* bodyLayout = new QVBoxLayout(body_);
  bodyLayout->setContentsMargins(0, 0, 0, 0);
  trail_ = new DesktopWorkspaceTrail(makeBreadcrumb({}), {}, body_, this);
  column->addWidget(trail_);
  if (inputs_.viewModel != nullptr) connect(inputs_.viewModel, &community::SharedViewModel::changed, this, [this] {
    render();
  });
  render();
}

// A load still waiting holds its own share of this flag, so it can see that the pane is gone
// without touching the pane.
SharedPane::~SharedPane() { *alive_ = false; }

// Leaving drops the parent segments, whose callbacks belong to the surroundings. The render() that
// follows also removes the back button built from them, and while inactive the pane publishes
// neither trail nor place.
void SharedPane::setActive(bool active, std::vector<DesktopBreadcrumbSegment> parentSegments) {
  active_ = active;
  parentSegments_ = active ? std::move(parentSegments) : std::vector<DesktopBreadcrumbSegment>{};
  render();
}

// Checked from the deepest level up, since an open lap implies an open session and friend: with
// all three set the answer is the lap's place.
std::string SharedPane::place() const {
  if (lap_) return "people.shared.lapAnalysis";
  if (session_) return "people.shared.session";
  if (friend_) return "people.shared.friend";
  return "people.shared";
}

// Clears everything that belonged to the previous friend before drawing, so the first render()
// shows the busy indicator and not the old sessions. The new view key makes sessionDetail() build
// a fresh session view, even when the same friend is opened again.
void SharedPane::openFriend(const community::SharedFriend& shared) {
  friend_ = shared;
  session_.reset();
  lap_.reset();
  sessions_.reset();
  sessionsFailed_ = false;
  ++sessionViewKey_;
  render();
  // A QCoro task starts at once and runs on after its handle goes out of scope, so nothing has to
  // wait for it here.
  auto loading = loadSessions();
}

QCoro::Task<void> SharedPane::loadSessions() {
  if (!friend_ || inputs_.viewModel == nullptr) co_return;
  auto alive = alive_;
  // Numbers the loads so that only the latest may write. If friend A's load is 1 and friend B's is
  // 2, A's late answer finds 1 against 2 and is dropped, instead of listing A's sessions under B's
  // name.
  const int generation = ++loadGeneration_;
  // Made before it is awaited: no temporary inside the awaited expression.
  auto loading = inputs_.viewModel->loadSharedSessions(friend_->uid);
  auto loaded = co_await settle(std::move(loading));
  // The order matters: loadGeneration_ is a member, so it may be read only once `alive` has shown
  // that the pane still exists.
  if (!*alive || generation != loadGeneration_) co_return;
  if (loaded.failed()) {
    sessions_.reset();
    sessionsFailed_ = true;
  } else {
    sessions_ = std::move(loaded).get();
    sessionsFailed_ = false;
  }
  render();
}

// Given nothing, this returns to the friend's list of sessions. The lap is cleared either way,
// because it belonged to the session being left. A friend must be open before a session is passed,
// as sessionDetail() reads both.
void SharedPane::openSession(std::optional<SessionRecordingSummary> session) {
  session_ = std::move(session);
  lap_.reset();
  render();
}

void SharedPane::openLap(std::optional<SessionLapSummary> lap) {
  // Keeps the rule that a lap is never open without its session. Passing nothing closes the lap
  // and returns to the session.
  if (!session_) return;
  lap_ = std::move(lap);
  render();
}

void SharedPane::backToSharers() {
  friend_.reset();
  session_.reset();
  lap_.reset();
  sessions_.reset();
  sessionsFailed_ = false;
  // Makes a load still in flight out of date, so its answer cannot fill sessions_ after the friend
  // has been closed.
  ++loadGeneration_;
  render();
}

// An open lap takes the whole pane at any width. Three columns need both the width and an open
// session: a pane wider than kThreeColumnWidth with only a friend open still gets two, sharers and
// sessions. Narrower, with a session open, the two columns are sharers and the session.
SharedPane::Layout SharedPane::layoutFor(int width) const {
  if (lap_) return Layout::lap;
  if (width < kTwoColumnWidth) return Layout::oneColumn;
  if (session_ && width >= kThreeColumnWidth) return Layout::threeColumns;
  return Layout::twoColumns;
}

void SharedPane::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Renders only when the width crosses into another layout. Rebuilding on each step of a drag
  // would throw away the lists' scroll positions every time.
  if (layoutFor(event->size().width()) != layout_) render();
}

QWidget* SharedPane::backButton(std::function<void()> action, const QString& name) {
  const auto catalogue = l10n::appLocalizationsOrSystem(this);
  auto* button = new QPushButton(communityText(catalogue->back()));
  button->setObjectName(name);
  button->setFlat(true);
  button->setIcon(desktopIcon(DesktopIconName::arrowBack, false, desktopTheme().colors().text, 18,
                              layoutDirection() == Qt::RightToLeft));
  connect(button, &QPushButton::clicked, this, std::move(action));
  return new CommunityClickTarget(button);
}

// Everything the pane shows is made again from its state; the shared-session view alone is kept, so that the
// session page keeps its state across layouts and laps.
void SharedPane::render() {
  layout_ = layoutFor(width());
  // The kept view is moved out to the pane first, because deleting the old content deletes its
  // children and would take the view with it.
  if (sessionView_ != nullptr) {
    sessionView_->hide();
    sessionView_->setParent(this);
  }
  if (content_ != nullptr) {
    content_->hide();
    // Deletion is deferred because render() often runs inside a click on a button in this very
    // content, and that button and its callback must outlive the call.
    content_->deleteLater();
  }
  auto* content = new QWidget(body_);
  content_ = content;
  auto* row = new QHBoxLayout(content);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  const auto catalogue = l10n::appLocalizationsOrSystem(this);
  // Covers the cases where the session replaces the list of sessions: alone in one column or with
  // a lap open, beside the sharers in two. In three columns the session goes to the branch at the
  // end, next to both lists.
  if (layout_ == Layout::lap || (layout_ != Layout::threeColumns && session_)) {
    if (layout_ == Layout::oneColumn || layout_ == Layout::lap) {
      row->addWidget(sessionDetail(), 1);
    } else {
      auto* left = new QWidget(content);
      left->setFixedWidth(kSharersWidth);
      auto* leftColumn = new QVBoxLayout(left);
      leftColumn->setContentsMargins(0, 0, 0, 0);
      leftColumn->addWidget(sharersList(true), 1);
      row->addWidget(left);
      row->addWidget(verticalDivider(content));
      row->addWidget(sessionDetail(), 1);
    }
  } else if (layout_ == Layout::oneColumn) {
    row->addWidget(friend_ ? friendSessions(true, false) : sharersList(false), 1);
  } else {
    auto* left = new QWidget(content);
    left->setFixedWidth(kSharersWidth);
    auto* leftColumn = new QVBoxLayout(left);
    leftColumn->setContentsMargins(0, 0, 0, 0);
    leftColumn->addWidget(sharersList(true), 1);
    row->addWidget(left);
    row->addWidget(verticalDivider(content));
    if (!friend_) {
      row->addWidget(communityMessageView(std::nullopt, communityText(catalogue->communitySharedViewButton()),
                                          std::nullopt, {}, content),
                     1);
    } else if (!session_) {
      row->addWidget(friendSessions(true, true), 1);
    } else {
      auto* middle = friendSessions(false, true);
      middle->setFixedWidth(kSessionsWidth);
      row->addWidget(middle);
      row->addWidget(verticalDivider(content));
      row->addWidget(sessionDetail(), 1);
    }
  }
  body_->layout()->addWidget(content);
  // With no session open the view has not been placed and waits as a hidden child of the pane,
  // ready for the next session of the same friend.
  if (sessionView_ != nullptr && sessionView_->parentWidget() == this) sessionView_->hide();
  if (active_) {
    publishTrail();
    if (inputs_.onPlaceChanged) inputs_.onPlaceChanged(place());
  }
}

// A segment can be tapped only when something deeper is open, so the last one never leads to
// itself. With a session open and no lap, the shared tab and the friend's name can be tapped and
// the session's time cannot; opening a lap makes the time tappable too.
void SharedPane::publishTrail() {
  const auto catalogue = l10n::appLocalizationsOrSystem(this);
  std::vector<DesktopBreadcrumbSegment> segments = parentSegments_;
  QPointer<SharedPane> self(this);
  DesktopBreadcrumbSegment shared{communityText(catalogue->communitySharedTab()), {}};
  if (friend_) shared.onTap = [self] {
    if (self) self->backToSharers();
  };
  segments.push_back(std::move(shared));
  if (friend_) {
    DesktopBreadcrumbSegment name{QString::fromStdString(friend_->shownName()), {}};
    if (session_) name.onTap = [self] {
      if (self) self->openSession(std::nullopt);
    };
    segments.push_back(std::move(name));
  }
  if (session_) {
    DesktopBreadcrumbSegment time{QString::fromStdString(l10n::formatSessionHistoryTime(session_->startedAt)), {}};
    if (lap_) time.onTap = [self] {
      if (self) self->openLap(std::nullopt);
    };
    segments.push_back(std::move(time));
  }
  if (lap_) segments.push_back({QString::fromStdString(sessionLapTrailLabel(*catalogue, *lap_)), {}});
  trail_->setTrail(makeBreadcrumb(std::move(segments)), {});
}

// `selectable` is set where the list stays beside other columns, and highlights the open friend.
// The states are tried in order: loading, failed, empty, then rows. The view model's change signal
// renders the pane again, which moves the list from one to the next.
QWidget* SharedPane::sharersList(bool selectable) {
  const auto catalogue = l10n::appLocalizationsOrSystem(this);
  auto* holder = new QWidget;
  auto* column = new QVBoxLayout(holder);
  column->setContentsMargins(0, 0, 0, 0);
  if (!friend_ || selectable) {
    // Back to the friends: the last parent segment that leads somewhere.
    std::function<void()> back;
    for (auto it = parentSegments_.rbegin(); it != parentSegments_.rend(); ++it) {
      if (it->onTap) {
        back = it->onTap;
        break;
      }
    }
    // Offered only while no friend is open; after that, the way back is the friend's own back
    // button or the trail.
    if (back && !friend_) column->addWidget(backButton(back, QStringLiteral("community-shared-back")), 0, Qt::AlignLeading);
  }
  auto* model = inputs_.viewModel;
  if (model == nullptr || model->loading()) {
    column->addWidget(busy(holder), 1);
    return holder;
  }
  if (model->failed()) {
    column->addWidget(communityMessageView(std::nullopt, communityText(catalogue->communitySharedLoadError()),
                                           communityText(catalogue->communityRetry()), [model] {
                                             auto loading = model->load();
                                           }, holder),
                      1);
    return holder;
  }
  if (model->friends().empty()) {
    column->addWidget(communityMessageView(std::nullopt, communityText(catalogue->communitySharedEmpty()),
                                           std::nullopt, {}, holder),
                      1);
    return holder;
  }
  RowList list;
  QPointer<SharedPane> self(this);
  for (const auto& shared : model->friends()) {
    const bool selected = selectable && friend_ && friend_->uid == shared.uid;
    const auto fill = [&](QPushButton* row, QHBoxLayout* content) {
      const QString name = QString::fromStdString(shared.shownName());
      content->addWidget(new CommunityAvatar(name, 34, row));
      const auto handle = shared.handleLine();
      addTwoLines(content, name, handle ? std::optional(QString::fromStdString(*handle)) : std::nullopt, row);
      auto* chevron = new QLabel(row);
      chevron->setPixmap(desktopIcon(DesktopIconName::chevronRight, false, desktopTheme().colors().mutedText, 18,
                                     layoutDirection() == Qt::RightToLeft)
                             .pixmap(18, 18));
      content->addWidget(chevron);
    };
    list.add(QStringLiteral("shared-friend-") + QString::fromStdString(shared.uid), selected, 8, fill, this,
             [self, shared] {
               if (self) self->openFriend(shared);
             });
  }
  list.addTo(column, holder);
  return holder;
}

// Needs an open friend. `withBack` is false in the three-column layout, where the sharers and the
// session stand on either side of this list.
QWidget* SharedPane::friendSessions(bool withBack, bool selectable) {
  const auto catalogue = l10n::appLocalizationsOrSystem(this);
  auto* holder = new QWidget;
  holder->setObjectName(QStringLiteral("community-shared-friend-sessions"));
  auto* column = new QVBoxLayout(holder);
  column->setContentsMargins(0, 0, 0, 0);
  auto* header = new QHBoxLayout;
  if (withBack) header->addWidget(backButton([this] { backToSharers(); }, QStringLiteral("community-shared-friend-back")));
  auto* title = communityPlainLabel(QString::fromStdString(friend_->shownName()), holder);
  title->setFont(desktopTheme().font(DesktopTextRole::titleMedium, 600));
  header->addWidget(title, 1);
  column->addLayout(header);
  // Failure is tested before the missing list, because a failed load also leaves sessions_ unset;
  // the other way round, an error would show as endless loading.
  if (sessionsFailed_) {
    column->addWidget(communityMessageView(std::nullopt, communityText(catalogue->communitySharedLoadError()),
                                           communityText(catalogue->communityRetry()), [this] {
                                             auto loading = loadSessions();
                                           }, holder),
                      1);
    return holder;
  }
  if (!sessions_) {
    column->addWidget(busy(holder), 1);
    return holder;
  }
  if (sessions_->empty()) {
    column->addWidget(communityMessageView(std::nullopt, communityText(catalogue->desktopSessionsEmpty()),
                                           std::nullopt, {}, holder),
                      1);
    return holder;
  }
  RowList list;
  QPointer<SharedPane> self(this);
  const QFont mono = desktopTheme().fontOfSize(12, 400, QStringLiteral("JetBrainsMono"));
  for (const auto& session : *sessions_) {
    const bool selected = selectable && session_ && session_->id == session.id;
    const auto fill = [&](QPushButton* row, QHBoxLayout* content) {
      addTwoLines(content, QString::fromStdString(session.trackName), QString::fromStdString(session.carName), row)
          ->setFont(mono);
      // A session without a best lap gets no time label at all, and its two lines take the whole
      // width.
      if (const auto best = session.bestLapMs()) {
        auto* time = new QLabel(QString::fromStdString(formatLapDurationMs(*best)), row);
        time->setObjectName(QStringLiteral("shared-session-best"));
        time->setFont(mono);
        content->addWidget(time);
      }
    };
    list.add(QStringLiteral("shared-session-") + QString::fromStdString(session.id), selected, 10, fill, this,
             [self, session] {
               if (self) self->openSession(session);
             });
  }
  list.addTo(column, holder);
  return holder;
}

// Needs an open friend and session. Going back climbs one level at a time: from a lap to its
// session, then from the session to the list.
QWidget* SharedPane::sessionDetail() {
  auto* holder = new QWidget;
  holder->setObjectName(QStringLiteral("community-shared-session-detail"));
  auto* column = new QVBoxLayout(holder);
  column->setContentsMargins(0, 0, 0, 0);
  column->addWidget(backButton(
                        [this] {
                          if (lap_) {
                            openLap(std::nullopt);
                          } else {
                            openSession(std::nullopt);
                          }
                        },
                        QStringLiteral("community-shared-session-back")),
                    0, Qt::AlignLeading);
  // The view is made anew only when the key has moved on, that is, after a friend was opened. For
  // another session or lap of that friend the existing view is told what to show and keeps its
  // state.
  if (sessionView_ == nullptr || sessionViewMadeFor_ != sessionViewKey_) {
    if (sessionView_ != nullptr) sessionView_->deleteLater();
    SharedSessionView::Inputs in;
    in.ownerUid = friend_->uid;
    in.session = *session_;
    in.lap = lap_;
    QPointer<SharedPane> self(this);
    // Choosing a lap inside the view comes back through the pane, which changes the layout and
    // then hands the lap to the same view by showSession().
    in.onSelectLap = [self](std::optional<SessionLapSummary> lap) {
      if (self) self->openLap(std::move(lap));
    };
    in.access = inputs_.access;
    in.showMessage = inputs_.showMessage;
    sessionView_ = new SharedSessionView(std::move(in));
    sessionViewMadeFor_ = sessionViewKey_;
  } else {
    sessionView_->showSession(*session_, lap_);
  }
  column->addWidget(sessionView_, 1);
  // The hide() in render() outlasts the move to a new parent, so the view has to be shown
  // explicitly. This must follow addWidget(): a newly made view has no parent before that and
  // would open as a window of its own.
  sessionView_->QWidget::show();
  return holder;
}

}  // namespace quorvane::desktop
