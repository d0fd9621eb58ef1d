#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "core/features/community/presentation/community_view_model.h"
#include "core/features/community/presentation/feed_view_model.h"
#include "core/features/community/presentation/friends_view_model.h"
#include "core/features/community/presentation/shared_view_model.h"
#include "desktop/features/community/feed_pane.h"
#include "desktop/features/community/shared_session_view.h"
#include "core/features/community/presentation/leaderboard_view_model.h"
#include "desktop/features/community/desktop_community.h"
#include "desktop/shell/desktop_workspace_controller.h"
#include "l10n/localization_scope.h"

class QMenu;
class QPushButton;
class QStackedWidget;

namespace quorvane::desktop {

class CommunityProfilePane;
class SharedPane;
class DesktopWorkspaceTrail;
class FriendsPane;

// The community page's sections, in the order of the index, the menu and the section stack.
enum class CommunitySection { leaderboards, activity, people, profile };
inline constexpr std::array<CommunitySection, 4> kCommunitySections = {
    CommunitySection::leaderboards, CommunitySection::activity, CommunitySection::people, CommunitySection::profile};
std::string_view communitySectionName(CommunitySection section);

// The People section: the friends surface (with a back button) and the shared surface, chosen by a
// two-choice control; both are kept alive. Publishes its breadcrumb through the visible surface and reports
// the place "people" while the friends surface shows.
class PeoplePane : public QWidget {
  Q_OBJECT

 public:
  enum class Surface { friends, shared };

  struct Inputs {
    community::FriendsViewModel* friends = nullptr;
    community::SharedViewModel* shared = nullptr;
    SharedSessionAccess access;
    QString myUid;
    std::function<void()> back;
    std::function<void(const std::string&)> onPlaceChanged;
    std::function<void(const QString&)> showMessage;
  };

  explicit PeoplePane(Inputs inputs, QWidget* parent = nullptr);

  void setCurrent(bool current);
  void showSurface(Surface surface);
  Surface surface() const { return surface_; }
  FriendsPane* friendsPane() const { return friendsPane_; }
  SharedPane* sharedPane() const { return sharedPane_; }

 private:
  void refresh();
  DesktopBreadcrumb segments();

  Inputs inputs_;
  bool current_ = false;
  Surface surface_ = Surface::friends;
  QPushButton* friendsChoice_ = nullptr;
  QPushButton* sharedChoice_ = nullptr;
  QStackedWidget* surfaces_ = nullptr;
  FriendsPane* friendsPane_ = nullptr;
  QWidget* sharedSurface_ = nullptr;
  SharedPane* sharedPane_ = nullptr;
};

// The shell's Community destination. Without the community services it says that community is not available;
// otherwise it follows the signed-in member: the profile set-up when there is no profile, else the four
// sections with an index (wide) or a menu (narrow), each built on its first visit and kept alive. Makes the
// section view models on first use and disposes of them when it goes away, the page's own last.
class CommunityPage : public QWidget {
  Q_OBJECT

 public:
  static constexpr double kIndexLayoutWidth = 900;
  static constexpr double kIndexWidth = 188;

  struct Inputs {
    std::shared_ptr<DesktopCommunity> community;  // null without a backend
    std::function<void(const std::string&)> onPlaceChanged;
    std::function<void(const QString&)> showMessage;
    // Handed on to a friend's session in the lap analysis and the session page.
    std::optional<AddComparisonLapSources> comparisonLapSources;
    DesktopShellLayoutStore* layoutStore = nullptr;
  };

  explicit CommunityPage(Inputs inputs, QWidget* parent = nullptr);
  ~CommunityPage() override;

  CommunitySection currentSection() const { return current_; }
  bool usesIndex() const { return wide_; }
  void selectSection(CommunitySection section);
  void returnToRoot() { selectSection(CommunitySection::leaderboards); }

  community::CommunityViewModel* viewModel() const { return viewModel_.get(); }
  community::FriendsViewModel* friendsViewModel() const { return friends_.get(); }
  community::FeedViewModel* feedViewModel() const { return feed_.get(); }
  community::SharedViewModel* sharedViewModel() const { return shared_.get(); }
  const std::optional<OpenSharedSession>& openFeedSession() const { return openFeedSession_; }
  // The feed's open session: opened, given a lap (none closes the lap) or closed.
  void openFeedSession(std::optional<OpenSharedSession> session);
  void selectFeedLap(std::optional<SessionLapSummary> lap);
  // The page's back button: the open lap, else the open session, else back to the root.
  void goBack();
  community::LeaderboardViewModel* leaderboardViewModel() const { return leaderboards_.get(); }
  QWidget* sectionWidget(CommunitySection section) const;
  QMenu* sectionMenu() const { return menu_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void buildContent();
  QCoro::Task<void> start();
  void rebuild();
  void showSetUp();
  void buildSections();
  void buildSection(CommunitySection section);
  void applyLayout();
  void publishTrail();
  QString sectionLabel(CommunitySection section) const;
  community::FriendsViewModel& ensureFriendsViewModel();
  community::SharedViewModel& ensureSharedViewModel();
  SharedSessionAccess sessionAccess() const;
  QWidget* buildLeaderboards(QWidget* slot);
  QCoro::Task<void> signOutFromSetUp();

  Inputs inputs_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  bool started_ = false;
  bool seenOnce_ = false;
  bool wide_ = false;
  std::unique_ptr<community::CommunityViewModel> viewModel_;
  std::unique_ptr<community::FriendsViewModel> friends_;
  std::unique_ptr<community::FeedViewModel> feed_;
  std::unique_ptr<community::SharedViewModel> shared_;
  std::optional<OpenSharedSession> openFeedSession_;
  FeedPane* feedPane_ = nullptr;
  std::unique_ptr<community::LeaderboardViewModel> leaderboards_;
  CommunitySection current_ = CommunitySection::leaderboards;
  std::set<CommunitySection> visited_{CommunitySection::leaderboards};

  QPointer<l10n::LocalizationScope> followedScope_;
  const l10n::AppLocalizations* builtWith_ = nullptr;
  DesktopWorkspaceTrail* trail_ = nullptr;
  QStackedWidget* states_ = nullptr;
  QWidget* unavailable_ = nullptr;
  QWidget* loading_ = nullptr;
  QWidget* failed_ = nullptr;
  QWidget* setUpHost_ = nullptr;
  CommunityProfilePane* setUpPane_ = nullptr;
  QWidget* sections_ = nullptr;
  QWidget* index_ = nullptr;
  QWidget* indexDivider_ = nullptr;
  QWidget* detail_ = nullptr;
  QPushButton* menuButton_ = nullptr;
  QMenu* menu_ = nullptr;
  QWidget* backRow_ = nullptr;
  QStackedWidget* sectionStack_ = nullptr;
  std::array<QWidget*, 4> slots_{};
  std::array<QPushButton*, 4> tiles_{};
  CommunityProfilePane* profilePane_ = nullptr;
  std::string profilePaneHandle_;
};

}  // namespace quorvane::desktop
