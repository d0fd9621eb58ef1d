#pragma once

#include <QPointer>
#include <QStackedWidget>
#include <functional>
#include <memory>

#include "core/features/account/presentation/desktop_auth_view_model.h"
#include "desktop/features/account/desktop_sign_in_page.h"

namespace quorvane::desktop {

class ErrorReportConsent;

// What the window shows by the sign-in status: a short checking page, the
// sign-in page, or the workspace for a signed-in member. Each switch to the
// sign-in page builds a new one (so a new code is asked for, as after a
// sign-out); the workspace is built when a member arrives and dropped when
// they leave.
class DesktopAuthGate : public QStackedWidget {
  Q_OBJECT

 public:
  using ShellBuilder = std::function<QWidget*(QWidget* parent)>;

  // `consent` may be null (the sign-in page then has no consent switch).
  DesktopAuthGate(account::DesktopAuthViewModel* model, std::shared_ptr<ErrorReportConsent> consent,
                  std::function<void()> checkForUpdates, ShellBuilder buildShell, QWidget* parent = nullptr);

  // Follows another view model from now on.
  void setViewModel(account::DesktopAuthViewModel* model);

  // Signing in cannot work on this computer: the sign-in page names the cause and offers the workspace
  // without a member, where the session library on this computer stays usable.
  void setCloudOutage(DesktopCloudOutage outage);
  // The workspace is shown without a member (the user chose it on the sign-in page).
  bool showsWorkspaceWithoutMember() const { return withoutMember_; }

  // What is shown now; each is null while another is shown.
  QWidget* checkingPage() const { return checking_; }
  DesktopSignInPage* signInPage() const { return signIn_; }
  QWidget* shell() const { return shell_; }

 signals:
  // The shown page changed (after it was put in place).
  void pageChanged();

 private:
  void follow();
  void dropAllBut(QWidget* keep);
  void offerOutage();

  QPointer<account::DesktopAuthViewModel> model_;
  std::shared_ptr<ErrorReportConsent> consent_;
  std::function<void()> checkForUpdates_;
  ShellBuilder buildShell_;
  QMetaObject::Connection listening_;
  QPointer<QWidget> checking_;
  QPointer<DesktopSignInPage> signIn_;
  QPointer<DesktopSignInPage> staleSignIn_;  // shown until the new model's page replaces it
  QPointer<QWidget> shell_;
  DesktopCloudOutage outage_ = DesktopCloudOutage::none;
  bool withoutMember_ = false;
};

}  // namespace quorvane::desktop
