/*
 * Keeps a stack of pages and shows the one that fits the view model's status: a busy page while
 * checking, the sign-in page, or the workspace. The model's signal, a change of model and the
 * user's choice to go on without a member all end in follow(), which builds the page if it is
 * missing, brings it forward, frees the others and then announces the change.
 */
#include "desktop/features/account/desktop_auth_gate.h"

#include <QVBoxLayout>

#include "desktop/features/account/desktop_sign_in_page.h"
#include "desktop/widgets/desktop_busy_indicator.h"

namespace quorvane::desktop {

using account::DesktopAuthStatus;

DesktopAuthGate::DesktopAuthGate(account::DesktopAuthViewModel* model, std::shared_ptr<ErrorReportConsent> consent,
                                 std::function<void()> checkForUpdates, ShellBuilder buildShell, QWidget* parent)
    : QStackedWidget(parent),
      consent_(std::move(consent)),
      checkForUpdates_(std::move(checkForUpdates)),
      buildShell_(std::move(buildShell)) {
  setObjectName(QStringLiteral("desktop-auth-gate"));
  setViewModel(model);
}

void DesktopAuthGate::setViewModel(account::DesktopAuthViewModel* model) {
  // The same model returns early only while the connection holds, so a first call with a null
  // model still reaches follow() and gets the checking page.
  if (model_ == model && listening_) return;
  QObject::disconnect(listening_);
  // A sign-in page drives the model it was made for; the new model gets a page of its own.
  if (model_ && model_ != model && signIn_) {
    DesktopSignInPage* old = signIn_;
    signIn_ = nullptr;
    if (currentWidget() != old) {
      removeWidget(old);
      old->hide();
      old->deleteLater();
    } else {
      // Removing the current page here would make the stack jump to another or go empty, so
      // follow() frees it after the switch.
      staleSignIn_ = old;
    }
  }
  model_ = model;
  if (model_) listening_ = connect(model_, &account::DesktopAuthViewModel::changed, this, &DesktopAuthGate::follow);
  follow();
}

void DesktopAuthGate::setCloudOutage(DesktopCloudOutage outage) {
  // Kept as well as passed on: a sign-in page built later gets it in follow().
  outage_ = outage;
  offerOutage();
}

void DesktopAuthGate::offerOutage() {
  if (!signIn_ || outage_ == DesktopCloudOutage::none) return;
  signIn_->setCloudOutage(outage_, [this] {
    withoutMember_ = true;
    follow();
  });
}

void DesktopAuthGate::follow() {
  const DesktopAuthStatus status = model_ ? model_->status() : DesktopAuthStatus::checking;
  QWidget* shown = nullptr;
  switch (status) {
    case DesktopAuthStatus::checking:
      if (!checking_) {
        auto* page = new QWidget(this);
        page->setObjectName(QStringLiteral("desktop-auth-checking"));
        auto* layout = new QVBoxLayout(page);
        layout->addWidget(new DesktopBusyIndicator(DesktopBusyIndicator::kDefaultSide, page), 0, Qt::AlignCenter);
        checking_ = page;
        addWidget(page);
      }
      shown = checking_;
      break;
    case DesktopAuthStatus::signedOut:
      if (!withoutMember_) {
        if (!signIn_) {
          signIn_ = new DesktopSignInPage(*model_, consent_, checkForUpdates_, this);
          offerOutage();
          addWidget(signIn_);
        }
        shown = signIn_;
        break;
      }
      [[fallthrough]];
    case DesktopAuthStatus::signedIn:
      if (!shell_) {
        shell_ = buildShell_ ? buildShell_(this) : new QWidget(this);
        addWidget(shell_);
      }
      shown = shell_;
      break;
  }
  // The first page added to an empty stack becomes current by itself, so it ends here and
  // pageChanged is not emitted for it.
  if (currentWidget() == shown) return;
  setCurrentWidget(shown);
  dropAllBut(shown);
  if (staleSignIn_) {
    removeWidget(staleSignIn_);
    staleSignIn_->hide();
    staleSignIn_->deleteLater();
    staleSignIn_ = nullptr;
  }
  emit pageChanged();
}

// A page that is no longer shown goes: the next sign-in page asks for a fresh
// code, and the workspace of a member who left keeps nothing of theirs.
void DesktopAuthGate::dropAllBut(QWidget* keep) {
  for (QPointer<QWidget>* page : {&checking_, &shell_}) {
    if (*page && *page != keep) {
      removeWidget(*page);
      (*page)->hide();
      (*page)->deleteLater();
      *page = nullptr;
    }
  }
  if (signIn_ && signIn_ != keep) {
    removeWidget(signIn_);
    signIn_->hide();
    signIn_->deleteLater();
    // deleteLater() leaves the page alive, and the pointer set, until the event loop runs. Cleared
    // by hand, signInPage() is null at once and the next follow() builds a fresh page.
    signIn_ = nullptr;
  }
}

}  // namespace quorvane::desktop
