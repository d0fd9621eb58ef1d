/*
 * Builds the community area: a page that picks between unavailable, loading, failed, set-up and
 * section views, and a People pane that switches between friends and shared sessions. showEvent()
 * builds the widgets and starts a coroutine that prepares the account and makes the main view
 * model; its `changed` signal, like a section choice, then leads to rebuild(), which brings the
 * widgets in line with the page's fields. Widgets are disposable: a language switch replaces them
 * while view models, visited sections and the open session stay in the page.
 */
#include "desktop/features/community/community_page.h"

#include <QButtonGroup>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QResizeEvent>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "core/platform/async/settled.h"
#include "core/platform/database/error_text.h"
#include "core/platform/logging/app_log.h"
#include "desktop/features/community/community_click_target.h"
#include "desktop/features/community/community_icons.h"
#include "desktop/features/community/community_profile_pane.h"
#include "desktop/features/community/community_widgets.h"
#include "desktop/features/community/friends_pane.h"
#include "desktop/features/community/shared_pane.h"
#include "desktop/features/session_library/desktop_sessions_navigator.h"
#include "l10n/labels/session_history_format.h"
#include "desktop/features/community/leaderboards_pane.h"
#include "desktop/shell/desktop_workspace_trail.h"
#include "desktop/theme/desktop_icons.h"
#include "desktop/theme/desktop_theme.h"
#include "desktop/widgets/desktop_busy_indicator.h"
#include "desktop/widgets/desktop_page_back_button.h"
#include "l10n/localization_scope.h"

namespace quorvane::desktop {
namespace {

const AppLogger& pageLog() { return AppLog::of("desktop.community"); }

// The number serves as the index into tiles_ and slots_ and as the page number in sectionStack_.
// The stack is filled in the order of kCommunitySections, so that order has to match the enum's
// values.
int indexOf(CommunitySection section) { return static_cast<int>(section); }

QIcon sectionIcon(CommunitySection section, int size) {
  const QColor color = desktopTheme().colors().text;
  switch (section) {
    case CommunitySection::leaderboards: return desktopIcon(DesktopIconName::leaderboard, false, color, size);
    case CommunitySection::activity: return communityIcon(CommunityIcon::feed, color, size);
    case CommunitySection::people: return communityIcon(CommunityIcon::group, color, size);
    case CommunitySection::profile: return communityIcon(CommunityIcon::accountCircle, color, size);
  }
  return {};
}

QWidget* centredBusy(QWidget* parent) {
  auto* holder = new QWidget(parent);
  auto* layout = new QVBoxLayout(holder);
  layout->addWidget(new DesktopBusyIndicator(DesktopBusyIndicator::kDefaultSide, holder), 0, Qt::AlignCenter);
  return holder;
}

// A section whose content comes later: its title, as the shell's placeholder pages show theirs.
QWidget* laterSection(const QString& title, const QString& name) {
  // Made without a parent; it gets one when buildSection() puts it into the slot's layout.
  auto* holder = new QWidget;
  holder->setObjectName(name);
  auto* layout = new QVBoxLayout(holder);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* heading = new QLabel(title, holder);
  heading->setFont(desktopTheme().font(DesktopTextRole::headlineSmall, 700));
  layout->addWidget(heading);
  layout->addStretch(1);
  return holder;
}

QPushButton* sectionTile(const QString& label, const QIcon& icon, const QString& name, QWidget* parent) {
  auto* tile = new QPushButton(label, parent);
  tile->setObjectName(name);
  // A click on a checkable button flips its state, so clicking the tile of the current section
  // unchecks it. rebuild() sets the tiles from current_ afterwards, which puts the mark back.
  tile->setCheckable(true);
  tile->setFlat(true);
  tile->setIcon(icon);
  tile->setIconSize(QSize(20, 20));
  tile->setMinimumHeight(36);
  tile->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding: 6px 10px; border: none; border-radius: 6px; }"
                                     "QPushButton:checked { color: %1; background: %2; }")
                          .arg(cssColor(desktopTheme().colors().primary), cssColor(desktopTheme().colors().primary, 0.12)));
  return tile;
}

}  // namespace

// These names become part of the widgets' object names and are reported through onPlaceChanged, so
// changing one changes both.
std::string_view communitySectionName(CommunitySection section) {
  switch (section) {
    case CommunitySection::leaderboards: return "leaderboards";
    case CommunitySection::activity: return "activity";
    case CommunitySection::people: return "people";
    case CommunitySection::profile: return "profile";
  }
  return "leaderboards";
}

// --- People

PeoplePane::PeoplePane(Inputs inputs, QWidget* parent) : QWidget(parent), inputs_(std::move(inputs)) {
  setObjectName(QStringLiteral("community-people-pane"));
  const auto catalogue = l10n::appLocalizationsOrSystem(parent != nullptr ? static_cast<QObject*>(parent) : this);
  const auto& t = *catalogue;
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  auto* picker = new QWidget(this);
  picker->setObjectName(QStringLiteral("community-people-surface-picker"));
  auto* pickerRow = new QHBoxLayout(picker);
  pickerRow->setContentsMargins(0, 0, 0, 0);
  pickerRow->setSpacing(0);
  // A button group is exclusive by default: checking one choice unchecks the other.
  auto* group = new QButtonGroup(picker);
  const auto choice = [&](std::string_view label, CommunityIcon icon, const char* name) {
    auto* button = new QPushButton(communityText(label), picker);
    button->setObjectName(QString::fromLatin1(name));
    button->setCheckable(true);
    button->setIcon(communityIcon(icon, desktopTheme().colors().text, 18));
    button->setStyleSheet(QStringLiteral("QPushButton { padding: 6px 12px; border: 1px solid %1; }"
                                         "QPushButton:checked { background: %2; color: %3; }")
                              .arg(cssColor(desktopTheme().colors().outline), cssColor(desktopTheme().colors().primary, 0.18),
                                   cssColor(desktopTheme().colors().primary)));
    group->addButton(button);
    pickerRow->addWidget(new CommunityClickTarget(button));
    return button;
  };
  friendsChoice_ = choice(t.communityFriendsTab(), CommunityIcon::group, "community-people-surface-friends");
  sharedChoice_ = choice(t.communitySharedTab(), CommunityIcon::folderShared, "community-people-surface-shared");
  pickerRow->addStretch(1);
  column->addWidget(picker);
  column->addSpacing(12);

  surfaces_ = new QStackedWidget(this);
  auto* friendsSurface = new QWidget(this);
  auto* friendsColumn = new QVBoxLayout(friendsSurface);
  friendsColumn->setContentsMargins(0, 0, 0, 0);
  // The callback is tested at the click because the pane may be given none.
  auto* back = new DesktopPageBackButton([this] {
    if (inputs_.back) inputs_.back();
  }, communityText(t.back()), friendsSurface);
  back->setObjectName(QStringLiteral("community-people-back"));
  friendsColumn->addWidget(new CommunityClickTarget(back), 0, Qt::AlignLeading);
  friendsPane_ = new FriendsPane({inputs_.friends, inputs_.myUid, nullptr, inputs_.showMessage}, friendsSurface);
  friendsColumn->addWidget(friendsPane_, 1);
  surfaces_->addWidget(friendsSurface);

  // The shared pane is made when its surface is first shown (its trail publishes as soon as it stands in the
  // page).
  sharedSurface_ = new QWidget(this);
  auto* sharedColumn = new QVBoxLayout(sharedSurface_);
  sharedColumn->setContentsMargins(0, 0, 0, 0);
  surfaces_->addWidget(sharedSurface_);
  column->addWidget(surfaces_, 1);

  connect(friendsChoice_, &QPushButton::clicked, this, [this] { showSurface(Surface::friends); });
  connect(sharedChoice_, &QPushButton::clicked, this, [this] { showSurface(Surface::shared); });
  refresh();
}

// On the friends surface the last segment, People, is where the user already is and has no action.
// On the shared surface it leads back to the friends. The first segment leaves the section through
// inputs_.back.
DesktopBreadcrumb PeoplePane::segments() {
  const auto catalogue = l10n::appLocalizationsOrSystem(this);
  std::vector<DesktopBreadcrumbSegment> list;
  list.push_back({communityText(catalogue->navCommunity()), inputs_.back});
  DesktopBreadcrumbSegment people{communityText(catalogue->communityPeopleTab()), {}};
  if (surface_ == Surface::shared) {
    // The breadcrumb is handed on to other widgets, so its callback checks that this pane still
    // exists before using it.
    QPointer<PeoplePane> self(this);
    people.onTap = [self] {
      if (self) self->showSurface(Surface::friends);
    };
  }
  list.push_back(std::move(people));
  return makeBreadcrumb(std::move(list));
}

void PeoplePane::setCurrent(bool current) {
  // The page's rebuild() calls this again and again with the same value; without the early return
  // each call would activate the pane and report the place anew.
  if (current == current_) return;
  current_ = current;
  refresh();
}

void PeoplePane::showSurface(Surface surface) {
  surface_ = surface;
  refresh();
}

void PeoplePane::refresh() {
  // The checked button of an exclusive group ignores setChecked(false). Going from friends to
  // shared, this line therefore changes nothing and the next one moves the mark; going back, this
  // line does it.
  friendsChoice_->setChecked(surface_ == Surface::friends);
  sharedChoice_->setChecked(surface_ == Surface::shared);
  surfaces_->setCurrentIndex(surface_ == Surface::friends ? 0 : 1);
  // The friends pane is switched off first in every case, so that below it receives its new
  // segments before it becomes active again.
  friendsPane_->setActive(false);
  if (sharedPane_ != nullptr && !(current_ && surface_ == Surface::shared)) sharedPane_->setActive(false, {});
  // A pane that is not the current section stops here, having switched its inner panes off, and
  // neither reports a place nor creates the shared pane.
  if (!current_) return;
  if (surface_ == Surface::friends) {
    friendsPane_->setSegments(segments());
    friendsPane_->setActive(true);
    if (inputs_.onPlaceChanged) inputs_.onPlaceChanged("people");
  } else {
    // Created at the first visit and kept from then on, so later switches only turn it on and off.
    // It gets onPlaceChanged itself, which is why this branch reports no place.
    if (sharedPane_ == nullptr) {
      SharedPane::Inputs pane;
      pane.viewModel = inputs_.shared;
      pane.access = inputs_.access;
      pane.onPlaceChanged = inputs_.onPlaceChanged;
      pane.showMessage = inputs_.showMessage;
      sharedPane_ = new SharedPane(std::move(pane), sharedSurface_);
      sharedSurface_->layout()->addWidget(sharedPane_);
    }
    sharedPane_->setActive(true, *segments());
  }
}

// --- the page

CommunityPage::CommunityPage(Inputs inputs, QWidget* parent) : QWidget(parent), inputs_(std::move(inputs)) {
  // Just the empty layout is made here; trail_ stays null until buildContent(), and other methods
  // use that as the sign that there are no widgets yet.
  setObjectName(QStringLiteral("desktop-page-community"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
}

// The shell often makes a page before placing it: the content is built once the page stands under the
// window's catalogue, and again whenever the window switches language. The view models stay.
void CommunityPage::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() != QEvent::ParentChange) return;
  if (auto* scope = l10n::LocalizationScope::of(this); scope != nullptr && scope != followedScope_) {
    // Moving to a window with another scope must end the old connection, or a language switch in
    // the former window would still rebuild this page.
    if (followedScope_ != nullptr) disconnect(followedScope_, nullptr, this, nullptr);
    followedScope_ = scope;
    connect(scope, &l10n::LocalizationScope::localizationsChanged, this, [this] {
      // Before the first show there is nothing to replace, and showEvent() will build with the
      // catalogue in force by then.
      if (trail_ != nullptr) buildContent();
    });
  }
  // A move under the same catalogue keeps the widgets. With a different one the texts would be
  // stale, since they are read once while building.
  if (trail_ != nullptr && l10n::appLocalizationsOf(this) != builtWith_) buildContent();
}

void CommunityPage::buildContent() {
  // Remembered so that changeEvent() can tell whether a new parent brings another catalogue.
  builtWith_ = l10n::appLocalizationsOf(this);
  if (trail_ != nullptr) {
    layout()->removeWidget(trail_);
    delete trail_;
  }
  // The panes went with the old trail. Left as they were, these pointers would make showSetUp()
  // and rebuild() treat deleted panes as still in place.
  setUpPane_ = nullptr;
  profilePane_ = nullptr;
  feedPane_ = nullptr;
  slots_ = {};
  tiles_ = {};
  const auto catalogue = l10n::appLocalizationsOrSystem(this);
  const auto& t = *catalogue;
  states_ = new QStackedWidget;
  // The trail starts empty; publishTrail() or the People section fills it once a section is on
  // show.
  trail_ = new DesktopWorkspaceTrail(makeBreadcrumb({}), {}, states_, this);
  layout()->addWidget(trail_);

  unavailable_ = communityMessageView(std::nullopt, communityText(t.desktopCommunityUnavailable()), std::nullopt, {});
  unavailable_->setObjectName(QStringLiteral("community-unavailable"));
  states_->addWidget(unavailable_);
  loading_ = centredBusy(nullptr);
  loading_->setObjectName(QStringLiteral("community-loading"));
  states_->addWidget(loading_);
  QPointer<CommunityPage> self(this);
  failed_ = communityMessageView(communityText(t.communityProfileLoadFailedTitle()),
                                 communityText(t.communityProfileLoadFailedBody()),
                                 communityText(t.communityProfileLoadFailedRetry()), [self] {
                                   // A QCoro task starts when called and runs on after its task
                                   // object is gone, so the local merely receives the return
                                   // value. The same holds for the other tasks started and not
                                   // awaited in this page.
                                   if (self && self->viewModel_) auto retrying = self->viewModel_->retryProfileLoad();
                                 });
  failed_->setObjectName(QStringLiteral("community-profile-load-failed"));
  states_->addWidget(failed_);
  setUpHost_ = new QWidget;
  setUpHost_->setObjectName(QStringLiteral("community-set-up"));
  auto* setUpLayout = new QVBoxLayout(setUpHost_);
  setUpLayout->setContentsMargins(24, 24, 24, 24);
  states_->addWidget(setUpHost_);
  sections_ = new QWidget;
  sections_->setObjectName(QStringLiteral("community-sections"));
  states_->addWidget(sections_);
  buildSections();
  // Runs last because it needs all the widgets above. It also restores the section that was
  // current before a language switch, from current_ and visited_; what a pane kept to itself, such
  // as the chosen People surface, is not carried over.
  rebuild();
}

// Tells a start() that is still waiting that the page is gone.
CommunityPage::~CommunityPage() {
  *alive_ = false;
  // The pane of the section goes before the view model it draws from.
  delete trail_;
  // Besides avoiding a second delete, the null makes rebuild() and the feed's handler return at
  // once if a view model signals a change while it is being disposed.
  trail_ = nullptr;
  // Each view model is disposed before its memory is released, and the main one goes last, after
  // those that were created with its user id.
  if (leaderboards_) leaderboards_->dispose();
  leaderboards_.reset();
  if (friends_) friends_->dispose();
  friends_.reset();
  if (feed_) feed_->dispose();
  feed_.reset();
  if (shared_) shared_->dispose();
  shared_.reset();
  if (viewModel_) viewModel_->dispose();
}

void CommunityPage::buildSections() {
  const auto catalogue = l10n::appLocalizationsOrSystem(this);
  auto* row = new QHBoxLayout(sections_);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);

  index_ = new QWidget(sections_);
  index_->setObjectName(QStringLiteral("community-section-index"));
  auto* tiles = new QVBoxLayout(index_);
  tiles->setContentsMargins(8, 24, 8, 24);
  tiles->setSpacing(4);
  for (const auto section : kCommunitySections) {
    const QString name = QStringLiteral("community-section-") + QString::fromLatin1(communitySectionName(section));
    auto* tile = sectionTile(sectionLabel(section), sectionIcon(section, 20), name, index_);
    connect(tile, &QPushButton::clicked, this, [this, section] { selectSection(section); });
    tiles_[indexOf(section)] = tile;
    if (section == CommunitySection::profile) {
      // The stretch takes the free height, which pushes the line and the profile tile to the
      // bottom of the index.
      tiles->addStretch(1);
      auto* line = new QFrame(index_);
      line->setFrameShape(QFrame::HLine);
      tiles->addWidget(line);
    }
    tiles->addWidget(new CommunityClickTarget(tile));
  }
  row->addWidget(index_);
  auto* divider = new QFrame(sections_);
  divider->setFrameShape(QFrame::VLine);
  divider->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(desktopTheme().colors().outline)));
  indexDivider_ = divider;
  row->addWidget(divider);

  detail_ = new QWidget(sections_);
  auto* column = new QVBoxLayout(detail_);
  column->setSpacing(0);
  menuButton_ = new QPushButton(detail_);
  menuButton_->setObjectName(QStringLiteral("community-section-menu"));
  menuButton_->setProperty("variant", QStringLiteral("outlined"));
  menu_ = new QMenu(menuButton_);
  menu_->setObjectName(QStringLiteral("community-section-menu-list"));
  menu_->setCursor(Qt::PointingHandCursor);
  for (const auto section : kCommunitySections) {
    if (section == CommunitySection::profile) menu_->addSeparator();
    auto* action = menu_->addAction(sectionIcon(section, 20), sectionLabel(section));
    // The action carries the same object name as the section's tile, so a lookup by name has to
    // ask for the type as well.
    action->setObjectName(QStringLiteral("community-section-") + QString::fromLatin1(communitySectionName(section)));
    connect(action, &QAction::triggered, this, [this, section] { selectSection(section); });
  }
  connect(menuButton_, &QPushButton::clicked, this, [this] {
    if (menu_->isVisible()) {
      menu_->close();
      return;
    }
    // popup() returns at once, unlike exec(), and the choice arrives through the actions' signals.
    // The point given is the button's lower left corner in screen coordinates.
    menu_->popup(menuButton_->mapToGlobal(QPoint(0, menuButton_->height())));
  });
  column->addWidget(new CommunityClickTarget(menuButton_), 0, Qt::AlignLeading);
  // applyLayout() addresses this gap as item 1 of the column. Anything inserted before it would
  // move it and leave that code without a spacer.
  column->addSpacing(12);

  backRow_ = new QWidget(detail_);
  backRow_->setFixedHeight(48);
  auto* backLayout = new QHBoxLayout(backRow_);
  backLayout->setContentsMargins(0, 0, 0, 0);
  auto* back = new DesktopPageBackButton([this] { goBack(); }, communityText(catalogue->back()), backRow_);
  back->setObjectName(QStringLiteral("community-back"));
  backLayout->addWidget(new CommunityClickTarget(back));
  backLayout->addStretch(1);
  column->addWidget(backRow_);

  sectionStack_ = new QStackedWidget(detail_);
  // The slots start empty and are filled by buildSection() at the first visit, so a section costs
  // nothing until it is opened.
  for (const auto section : kCommunitySections) {
    auto* slot = new QWidget;
    auto* slotLayout = new QVBoxLayout(slot);
    slotLayout->setContentsMargins(0, 0, 0, 0);
    slots_[indexOf(section)] = slot;
    sectionStack_->addWidget(slot);
  }
  column->addWidget(sectionStack_, 1);
  row->addWidget(detail_, 1);
  // Sets the wide or narrow form for the present width, without waiting for the next resize.
  applyLayout();
}

QString CommunityPage::sectionLabel(CommunitySection section) const {
  const auto catalogue = l10n::appLocalizationsOrSystem(this);
  switch (section) {
    case CommunitySection::leaderboards: return communityText(catalogue->communityLeaderboardsTab());
    case CommunitySection::activity: return communityText(catalogue->communityActivityTab());
    case CommunitySection::people: return communityText(catalogue->communityPeopleTab());
    case CommunitySection::profile: return communityText(catalogue->communityProfileTitle());
  }
  return {};
}

// Gives null when the content has not been built or the section has not been visited, so callers
// must check the result.
QWidget* CommunityPage::sectionWidget(CommunitySection section) const {
  auto* slot = slots_[indexOf(section)];
  if (slot == nullptr || slot->layout()->count() == 0) return nullptr;
  return slot->layout()->itemAt(0)->widget();
}

void CommunityPage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (trail_ == nullptr) buildContent();
  if (!started_) {
    started_ = true;
    auto starting = start();
    // The first show ends here, because start() does its own invalidating once the account is
    // ready.
    return;
  }
  // Shown again after another destination: the account's units may have changed meanwhile.
  if (seenOnce_ && inputs_.community && inputs_.community->invalidate) inputs_.community->invalidate();
  if (seenOnce_ && leaderboards_) auto reloading = leaderboards_->reloadSpeedUnit();
}

QCoro::Task<void> CommunityPage::start() {
  if (!inputs_.community) co_return;
  // The page can be destroyed during the wait. The flag is shared, so this copy can still be read
  // afterwards and says whether members may be touched at all.
  auto alive = alive_;
  auto community = inputs_.community;
  auto preparing = community->prepare();
  co_await std::move(preparing);
  if (!*alive || !isVisible()) {
    // A page hidden by the time the preparation ends makes no view model. Clearing the flag lets
    // the next show begin again.
    if (*alive) started_ = false;
    co_return;
  }
  seenOnce_ = true;
  if (community->invalidate) community->invalidate();
  viewModel_ = std::make_unique<community::CommunityViewModel>(community->repositories.auth,
                                                                community->repositories.profiles);
  connect(viewModel_.get(), &community::CommunityViewModel::changed, this, &CommunityPage::rebuild);
  // The view model may already have changed before the connection was made, so its present state
  // is read once directly.
  rebuild();
}

void CommunityPage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Before buildContent() the index, the menu and the detail column do not exist.
  if (trail_ != nullptr) applyLayout();
}

// Wide: the index beside the section; narrow: the menu above it.
void CommunityPage::applyLayout() {
  const double scale = communityTextScale();
  // The limit grows with the text size: at a scale of 1.5 the page must be half as wide again
  // before the index appears beside the section.
  const bool wide = width() >= kIndexLayoutWidth * scale;
  wide_ = wide;
  index_->setVisible(wide);
  index_->setFixedWidth(static_cast<int>(kIndexWidth * scale));
  indexDivider_->setVisible(wide);
  // The button sits in a CommunityClickTarget, its parent since it was added to the layout. Hiding
  // that wrapper takes the whole entry out of the column.
  menuButton_->parentWidget()->setVisible(!wide);
  // Unlike a hidden widget, a spacer keeps its room, so it is set to zero by hand. The layout
  // notices the new size only after the invalidate() below.
  static_cast<QBoxLayout*>(detail_->layout())->itemAt(1)->spacerItem()->changeSize(0, wide ? 0 : 12);
  detail_->layout()->setContentsMargins(wide ? QMargins(24, 24, 24, 24) : QMargins(16, 16, 16, 16));
  detail_->layout()->invalidate();
}

// Runs after each change of the view model and each choice of the user, so it has to be harmless
// when repeated: what exists is kept, and just the missing parts are built.
void CommunityPage::rebuild() {
  if (trail_ == nullptr) return;
  if (!inputs_.community) {
    states_->setCurrentWidget(unavailable_);
    return;
  }
  // There is no view model until start() has prepared the account. This test and the next also ask
  // for a missing profile, so a reload or a failure with a profile at hand leaves the sections on
  // screen.
  if (!viewModel_ || (viewModel_->isLoading() && !viewModel_->profile())) {
    states_->setCurrentWidget(loading_);
    return;
  }
  if (viewModel_->loadFailed() && !viewModel_->profile()) {
    states_->setCurrentWidget(failed_);
    return;
  }
  if (!viewModel_->profile()) {
    showSetUp();
    return;
  }
  // The profile has arrived, so set-up is over. The pane may be the very one whose onSaved
  // callback led here, so it is detached now and deleted later from the event loop.
  if (setUpPane_ != nullptr) {
    setUpHost_->layout()->removeWidget(setUpPane_);
    setUpPane_->hide();
    setUpPane_->setParent(nullptr);
    setUpPane_->deleteLater();
    setUpPane_ = nullptr;
  }
  states_->setCurrentWidget(sections_);
  // Sections already built return at once. After a language switch the slots are empty, and this
  // fills all the visited ones again.
  for (const auto section : visited_) buildSection(section);
  // The edit pane is made afresh when the handle changes, and keeps its switches otherwise.
  if (profilePane_ != nullptr) {
    if (viewModel_->profile()->handle != profilePaneHandle_) {
      // The pane has to leave the layout before buildSection() is called, because that returns
      // early for a slot that still holds something.
      slots_[indexOf(CommunitySection::profile)]->layout()->removeWidget(profilePane_);
      profilePane_->hide();
      profilePane_->setParent(nullptr);
      profilePane_->deleteLater();
      profilePane_ = nullptr;
      buildSection(CommunitySection::profile);
    } else {
      profilePane_->setProfile(*viewModel_->profile());
    }
  }
  sectionStack_->setCurrentIndex(indexOf(current_));
  // Also repairs the state that the click itself has toggled.
  for (const auto section : kCommunitySections) tiles_[indexOf(section)]->setChecked(section == current_);
  menuButton_->setText(sectionLabel(current_));
  menuButton_->setIcon(sectionIcon(current_, 18));
  // The People pane brings its own back button, and the leaderboards are the root with nowhere to
  // go back to.
  backRow_->setVisible(current_ == CommunitySection::activity || current_ == CommunitySection::profile);
  if (auto* people = qobject_cast<PeoplePane*>(sectionWidget(CommunitySection::people))) {
    people->setCurrent(current_ == CommunitySection::people);
  }
  if (feedPane_ != nullptr) feedPane_->setActive(current_ == CommunitySection::activity);
  // The People pane and its inner panes report their own place and trail; doing it here as well
  // would overwrite theirs.
  if (current_ != CommunitySection::people) {
    std::string place(communitySectionName(current_));
    if (current_ == CommunitySection::activity && openFeedSession_) {
      // The places are "activity" for the list, "activity.session" for an open session and
      // "activity.lapAnalysis" once a lap is chosen in it.
      place = openFeedSession_->lap ? "activity.lapAnalysis" : "activity.session";
    }
    if (inputs_.onPlaceChanged) inputs_.onPlaceChanged(place);
    publishTrail();
  }
}

// Builds the breadcrumb from the page's state alone. The longest form is community, activity,
// owner, start time, lap; on the leaderboards only the first segment remains, without an action.
void CommunityPage::publishTrail() {
  const auto catalogue = l10n::appLocalizationsOrSystem(this);
  std::vector<DesktopBreadcrumbSegment> segments;
  DesktopBreadcrumbSegment root{communityText(catalogue->navCommunity()), {}};
  if (current_ != CommunitySection::leaderboards) {
    QPointer<CommunityPage> self(this);
    root.onTap = [self] {
      if (self) self->returnToRoot();
    };
  }
  segments.push_back(std::move(root));
  QPointer<CommunityPage> self(this);
  // Shared by the activity and the owner segment: both lead from a session back to the list.
  const auto closeSession = [self] {
    if (self) self->openFeedSession(std::nullopt);
  };
  const bool sessionShown = current_ == CommunitySection::activity && openFeedSession_.has_value();
  if (current_ != CommunitySection::leaderboards) {
    segments.push_back({sectionLabel(current_), sessionShown ? std::function<void()>(closeSession) : nullptr});
  }
  std::vector<DesktopWorkspaceAction> actions;
  if (sessionShown) {
    segments.push_back({QString::fromStdString(openFeedSession_->ownerName), closeSession});
    DesktopBreadcrumbSegment time{
        QString::fromStdString(l10n::formatSessionHistoryTime(openFeedSession_->session.startedAt)), {}};
    // The start time can be clicked just while a lap is open, when it leads back to the whole
    // session. Otherwise it is the last segment and stands for the present place.
    if (openFeedSession_->lap) time.onTap = [self] {
      if (self) self->selectFeedLap(std::nullopt);
    };
    segments.push_back(std::move(time));
    if (openFeedSession_->lap) {
      segments.push_back({QString::fromStdString(sessionLapTrailLabel(*catalogue, *openFeedSession_->lap)), {}});
    }
  } else if (current_ == CommunitySection::activity && feed_) {
    DesktopWorkspaceAction refresh;
    refresh.id = QStringLiteral("community-refresh-activity");
    refresh.label = communityText(catalogue->refresh());
    refresh.icon = DesktopIconName::sync;
    // Without onPressed the action has nothing to run, so no second refresh starts while one is
    // loading. The feed's `changed` handler publishes the trail again when that ends.
    if (!feed_->loading() && !feed_->loadingMore()) refresh.onPressed = [self] {
      if (self && self->feed_) auto refreshing = self->feed_->refresh();
    };
    actions.push_back(std::move(refresh));
  }
  trail_->setTrail(makeBreadcrumb(std::move(segments)), std::move(actions));
}

void CommunityPage::showSetUp() {
  states_->setCurrentWidget(setUpHost_);
  // rebuild() comes here at every change while there is no profile; keeping the pane keeps what
  // the user has entered in it.
  if (setUpPane_ != nullptr) return;
  CommunityProfilePane::Inputs pane;
  pane.profiles = inputs_.community->repositories.profiles;
  QPointer<CommunityPage> self(this);
  pane.onSaved = [self](community::CommunityProfile) {
    // Saving does not close the pane directly. The refreshed profile makes the view model signal a
    // change, and rebuild() then replaces the set-up.
    if (self && self->viewModel_) auto refreshing = self->viewModel_->refreshProfile();
  };
  pane.signOut = [self]() -> QCoro::Task<void> {
    // The caller expects a task in any case, so a page that is gone answers with one that has
    // already finished.
    if (!self) return []() -> QCoro::Task<void> { co_return; }();
    return self->signOutFromSetUp();
  };
  pane.showMessage = inputs_.showMessage;
  setUpPane_ = new CommunityProfilePane(std::move(pane), setUpHost_);
  setUpHost_->layout()->addWidget(setUpPane_);
}

QCoro::Task<void> CommunityPage::signOutFromSetUp() {
  pageLog().info("Abandoning community setup by signing out.");
  auto auth = inputs_.community->repositories.auth;
  // settle() hands an error back as a value. Nothing after the wait uses the page's members, so
  // the page may be gone when signing out ends.
  auto outcome = co_await settle(auth->signOut());
  if (outcome.failed()) pageLog().warning("Signing out from the community set-up failed.",
                                          {{"error", db::errorTypeName(outcome.error)}});
}

community::FriendsViewModel& CommunityPage::ensureFriendsViewModel() {
  // Made by whichever of the leaderboards and People is opened first, then shared by both. It
  // reads the user's id, so viewModel_ must exist; the call from rebuild() comes after that has
  // been checked.
  if (!friends_) {
    const auto& repositories = inputs_.community->repositories;
    friends_ = std::make_unique<community::FriendsViewModel>(repositories.dataShares, repositories.friends,
                                                             viewModel_->myUid().value_or(""), repositories.profiles);
  }
  return *friends_;
}

community::SharedViewModel& CommunityPage::ensureSharedViewModel() {
  if (!shared_) {
    const auto& repositories = inputs_.community->repositories;
    shared_ = std::make_unique<community::SharedViewModel>(repositories.dataShares, repositories.profiles);
    // Loading starts with the view model's creation, which is when the People section is built,
    // even if its shared surface has not been opened.
    auto loading = shared_->load();
  }
  return *shared_;
}

SharedSessionAccess CommunityPage::sessionAccess() const {
  SharedSessionAccess access;
  // Needs inputs_.community to be set, which rebuild() has checked before any section is built.
  access.dataShares = inputs_.community->repositories.dataShares;
  access.units = inputs_.community->unitPreferences;
  access.comparisonLapSources = inputs_.comparisonLapSources;
  access.layoutStore = inputs_.layoutStore;
  return access;
}

void CommunityPage::openFeedSession(std::optional<OpenSharedSession> session) {
  // The field is set first because rebuild() derives the place and the trail from it. An empty
  // value closes the session, and a pane built later receives the field in buildSection().
  openFeedSession_ = std::move(session);
  if (feedPane_ != nullptr) feedPane_->setOpenSession(openFeedSession_);
  rebuild();
}

void CommunityPage::selectFeedLap(std::optional<SessionLapSummary> lap) {
  // A lap means something only within an open session, so a late call after closing is ignored. An
  // empty lap goes back to the session as a whole.
  if (!openFeedSession_) return;
  openFeedSession(openFeedSession_->withLap(std::move(lap)));
}

void CommunityPage::goBack() {
  // One step at a time: from an open lap the first press returns to the session, the second to the
  // list and the third to the root. From the profile one press is enough.
  if (current_ == CommunitySection::activity && openFeedSession_) {
    if (openFeedSession_->lap) {
      selectFeedLap(std::nullopt);
    } else {
      openFeedSession(std::nullopt);
    }
    return;
  }
  returnToRoot();
}

// The leaderboards' add-friend action works through the friends view model.
QWidget* CommunityPage::buildLeaderboards(QWidget* slot) {
  // Fetched before the test below, so the friends view model exists from here on even if there are
  // no leaderboards to show.
  auto& friends = ensureFriendsViewModel();
  const auto& repositories = inputs_.community->repositories;
  if (!repositories.leaderboards) return laterSection(sectionLabel(CommunitySection::leaderboards),
                                                      QStringLiteral("community-leaderboards-section"));
  // Kept when the widgets are rebuilt, so a language switch makes a new pane over the same view
  // model and does not initialize it again.
  if (!leaderboards_) {
    community::LeaderboardViewModel::Inputs inputs;
    inputs.leaderboards = repositories.leaderboards;
    inputs.friends = repositories.friends;
    inputs.units = inputs_.community->unitPreferences;
    inputs.uid = viewModel_->myUid().value_or("");
    leaderboards_ = std::make_unique<community::LeaderboardViewModel>(std::move(inputs));
    auto initializing = leaderboards_->initialize();
  }
  return new LeaderboardsPane({leaderboards_.get(), &friends, inputs_.showMessage}, slot);
}

void CommunityPage::buildSection(CommunitySection section) {
  auto* slot = slots_[indexOf(section)];
  // A filled slot is left alone, which is what allows rebuild() to call this for all visited
  // sections every time.
  if (slot->layout()->count() > 0) return;
  QWidget* content = nullptr;
  switch (section) {
    case CommunitySection::leaderboards:
      content = buildLeaderboards(slot);
      break;
    case CommunitySection::activity: {
      const auto& repositories = inputs_.community->repositories;
      if (!feed_) {
        feed_ = std::make_unique<community::FeedViewModel>(repositories.feed, repositories.dataShares,
                                                           repositories.friends);
        // Connected once, with the view model's creation; outside this branch each new pane would
        // add another connection. A change needs only the trail renewed, since its refresh action
        // depends on whether the feed is loading.
        connect(feed_.get(), &community::FeedViewModel::changed, this, [this] {
          if (trail_ != nullptr && current_ == CommunitySection::activity) publishTrail();
        });
      }
      FeedPane::Inputs pane;
      pane.viewModel = feed_.get();
      QPointer<CommunityPage> self(this);
      pane.onOpenSession = [self](OpenSharedSession session) {
        if (self) self->openFeedSession(std::move(session));
      };
      pane.onSelectLap = [self](std::optional<SessionLapSummary> lap) {
        if (self) self->selectFeedLap(std::move(lap));
      };
      pane.access = sessionAccess();
      pane.showMessage = inputs_.showMessage;
      feedPane_ = new FeedPane(std::move(pane), slot);
      // A pane made after a language switch starts blank, so it is told here whether it is on show
      // and which session was open.
      feedPane_->setActive(current_ == CommunitySection::activity);
      feedPane_->setOpenSession(openFeedSession_);
      content = feedPane_;
      break;
    }
    case CommunitySection::people: {
      PeoplePane::Inputs people;
      // The pane gets plain pointers. Both view models belong to the page and outlive it, because
      // the destructor deletes the widgets first.
      people.friends = &ensureFriendsViewModel();
      people.shared = &ensureSharedViewModel();
      people.access = sessionAccess();
      people.myUid = QString::fromStdString(viewModel_->myUid().value_or(""));
      QPointer<CommunityPage> self(this);
      people.back = [self] {
        if (self) self->returnToRoot();
      };
      people.onPlaceChanged = inputs_.onPlaceChanged;
      people.showMessage = inputs_.showMessage;
      content = new PeoplePane(std::move(people), slot);
      break;
    }
    case CommunitySection::profile: {
      CommunityProfilePane::Inputs pane;
      pane.profiles = inputs_.community->repositories.profiles;
      pane.profile = viewModel_->profile();
      QPointer<CommunityPage> self(this);
      pane.onSaved = [self](community::CommunityProfile) {
        if (self && self->viewModel_) auto refreshing = self->viewModel_->refreshProfile();
      };
      pane.showMessage = inputs_.showMessage;
      profilePane_ = new CommunityProfilePane(std::move(pane), slot);
      // rebuild() compares this with the current handle to decide between updating the pane and
      // replacing it.
      profilePaneHandle_ = viewModel_->profile() ? viewModel_->profile()->handle : std::string();
      content = profilePane_;
      break;
    }
  }
  slot->layout()->addWidget(content);
}

void CommunityPage::selectSection(CommunitySection section) {
  // Choosing Activity again while one of its sessions is open returns to the list. Choosing
  // another section keeps the session, so it is still open on coming back.
  if (section == CommunitySection::activity && current_ == CommunitySection::activity && openFeedSession_) {
    // Cleared directly instead of through openFeedSession(), which would run a rebuild of its own
    // before the one below.
    openFeedSession_.reset();
    if (feedPane_ != nullptr) feedPane_->setOpenSession(std::nullopt);
  }
  current_ = section;
  // Has to come before rebuild(), which builds visited sections only; otherwise the new section
  // would show an empty slot.
  visited_.insert(section);
  rebuild();
}

}  // namespace quorvane::desktop
