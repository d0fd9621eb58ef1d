#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>

#include "core/features/community/presentation/friends_view_model.h"
#include "desktop/shell/desktop_workspace_controller.h"
#include "desktop/widgets/desktop_qr_card.h"

class QDialog;
class QPushButton;
class QVBoxLayout;

namespace quorvane::desktop {

class DesktopWorkspaceTrail;

// The member's friend code as a QR code on its white card.
class FriendQrView : public DesktopQrCard {
  Q_OBJECT

 public:
  static constexpr int kSide = 240;
  explicit FriendQrView(std::string friendCode, QWidget* parent = nullptr);
};

// The friends surface of the community's People section: requests, friends and the selected friend's detail
// (remove, "Share my data"), the Add Friend bar, and while it is the visible surface the workspace action
// that shows the member's friend code. Draws everything from the friends view model and calls only its
// operations; keeps just the selected friend and the last failure it announced.
class FriendsPane : public QWidget {
  Q_OBJECT

 public:
  static constexpr double kWideWidth = 760;
  static constexpr int kDirectoryWidth = 300;

  struct Inputs {
    community::FriendsViewModel* viewModel = nullptr;
    QString myUid;
    DesktopBreadcrumb segments;
    std::function<void(const QString&)> showMessage;
  };

  explicit FriendsPane(Inputs inputs, QWidget* parent = nullptr);

  // Whether the pane is the visible surface: only then it publishes its trail.
  void setActive(bool active);
  void setSegments(DesktopBreadcrumb segments);
  bool isWide() const { return wide_; }
  const std::optional<std::string>& selectedUid() const { return selectedUid_; }
  // The friend the detail shows: the selected one while accepted, else the first accepted friend.
  std::optional<community::Friend> selectedFriend() const;
  void select(const std::string& uid);

  QPushButton* addFriendButton() const { return addFriend_; }
  QDialog* showAddFriendDialog();
  QDialog* showFriendCodeDialog();
  QDialog* askToRemove(const std::string& friendshipId);
  // The workspace actions as published while active.
  std::vector<DesktopWorkspaceAction> actions();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void rebuild();
  void publishTrail();
  void announceFailure();
  QWidget* buildDirectory(bool compactDetail);
  QWidget* buildDetail(const community::Friend& f, bool compact);
  QCoro::Task<void> addByHandle(QString typed);

  Inputs inputs_;
  bool active_ = false;
  bool wide_ = false;
  std::optional<std::string> selectedUid_;
  std::optional<community::FriendsMutationFailure> lastAnnounced_;
  DesktopWorkspaceTrail* trail_ = nullptr;
  QVBoxLayout* body_ = nullptr;
  QWidget* friendsStatus_ = nullptr;
  QWidget* sharesStatus_ = nullptr;
  QWidget* content_ = nullptr;
  QPushButton* addFriend_ = nullptr;
};

}  // namespace quorvane::desktop
