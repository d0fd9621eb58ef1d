#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "core/features/community/presentation/community_profile_view_model.h"

class QCheckBox;
class QDialog;
class QLabel;
class QLineEdit;
class QPushButton;

namespace quorvane::desktop {

class DesktopBusyIndicator;

// Where a member sets up the community profile (no profile given: set-up mode) or later changes the two
// opt-ins (edit mode, where name and username are locked). Checks the username while it is typed and saves
// through the profile repository; in set-up mode an optional Sign out asks first and then calls back.
class CommunityProfilePane : public QWidget {
  Q_OBJECT

 public:
  struct Inputs {
    std::shared_ptr<community::FirestoreCommunityProfileRepository> profiles;
    std::optional<community::CommunityProfile> profile;
    std::function<void(community::CommunityProfile)> onSaved;
    std::function<QCoro::Task<void>()> signOut;  // set-up mode only
    std::function<void(const QString&)> showMessage;
  };

  explicit CommunityProfilePane(Inputs inputs, QWidget* parent = nullptr);
  ~CommunityProfilePane() override;

  bool isSetUp() const { return !inputs_.profile; }
  // Later comparisons of the switches use the new profile's values; the switches keep the member's choice.
  void setProfile(community::CommunityProfile profile);
  community::CommunityProfileViewModel& viewModel() { return *viewModel_; }

  QLineEdit* displayNameField() const { return displayName_; }
  QLineEdit* usernameField() const { return username_; }
  QCheckBox* leaderboardSwitch() const { return leaderboard_; }
  QCheckBox* activityFeedSwitch() const { return activityFeed_; }
  QPushButton* saveButton() const { return save_; }
  QPushButton* signOutButton() const { return signOutButton_; }
  // Opens the abandon dialog (what Sign out does).
  QDialog* askToAbandon();

 private:
  void refresh();
  QCoro::Task<void> saveSetUp();
  QCoro::Task<void> saveEdits();

  Inputs inputs_;
  std::unique_ptr<community::CommunityProfileViewModel> viewModel_;
  bool displayNameTouched_ = false;
  QLineEdit* displayName_ = nullptr;
  QLabel* displayNameError_ = nullptr;
  QLineEdit* username_ = nullptr;
  QLabel* usernameError_ = nullptr;
  QLabel* usernameMark_ = nullptr;
  DesktopBusyIndicator* usernameChecking_ = nullptr;
  QLabel* usernameAvailable_ = nullptr;
  QCheckBox* leaderboard_ = nullptr;
  QCheckBox* activityFeed_ = nullptr;
  QPushButton* save_ = nullptr;
  DesktopBusyIndicator* saving_ = nullptr;
  QPushButton* signOutButton_ = nullptr;
};

}  // namespace quorvane::desktop
