#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/features/community/presentation/shared_view_model.h"
#include "desktop/features/community/shared_session_view.h"
#include "desktop/shell/desktop_workspace_controller.h"

class QVBoxLayout;

namespace quorvane::desktop {

class DesktopWorkspaceTrail;

// The Shared surface of the People section: the friends who share with the member → one friend's shared
// sessions → a session in the session page → a lap in the lap analysis, and back. Under 760 wide one column;
// from 760 the sharers beside the rest; from 920 with a session open the friend's sessions beside it too. An
// open lap always fills the pane. Publishes its breadcrumb and reports its place while it is active.
class SharedPane : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kTwoColumnWidth = 760;
  static constexpr int kThreeColumnWidth = 920;
  static constexpr int kSharersWidth = 228;
  static constexpr int kSessionsWidth = 280;
  static constexpr int kDividerWidth = 25;

  struct Inputs {
    community::SharedViewModel* viewModel = nullptr;
    SharedSessionAccess access;
    std::function<void(const std::string&)> onPlaceChanged;
    std::function<void(const QString&)> showMessage;
  };
  enum class Layout { oneColumn, twoColumns, threeColumns, lap };

  explicit SharedPane(Inputs inputs, QWidget* parent = nullptr);
  ~SharedPane() override;

  // Whether the pane is the visible surface, and the trail segments it continues.
  void setActive(bool active, std::vector<DesktopBreadcrumbSegment> parentSegments);

  void openFriend(const community::SharedFriend& shared);
  void openSession(std::optional<SessionRecordingSummary> session);
  void openLap(std::optional<SessionLapSummary> lap);
  void backToSharers();

  Layout currentLayout() const { return layout_; }
  std::string place() const;
  const std::optional<community::SharedFriend>& openedFriend() const { return friend_; }
  const std::optional<std::vector<SessionRecordingSummary>>& sessions() const { return sessions_; }
  SharedSessionView* sessionView() const { return sessionView_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QCoro::Task<void> loadSessions();
  Layout layoutFor(int width) const;
  void render();
  void publishTrail();
  QWidget* sharersList(bool selectable);
  QWidget* friendSessions(bool withBack, bool selectable);
  QWidget* sessionDetail();
  QWidget* backButton(std::function<void()> action, const QString& name);

  Inputs inputs_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  bool active_ = false;
  std::vector<DesktopBreadcrumbSegment> parentSegments_;
  std::optional<community::SharedFriend> friend_;
  std::optional<SessionRecordingSummary> session_;
  std::optional<SessionLapSummary> lap_;
  std::optional<std::vector<SessionRecordingSummary>> sessions_;
  bool sessionsFailed_ = false;
  int loadGeneration_ = 0;
  int sessionViewKey_ = 0;
  Layout layout_ = Layout::oneColumn;
  DesktopWorkspaceTrail* trail_ = nullptr;
  QWidget* body_ = nullptr;
  QPointer<QWidget> content_;
  QPointer<SharedSessionView> sessionView_;
  int sessionViewMadeFor_ = -1;
};

}  // namespace quorvane::desktop
