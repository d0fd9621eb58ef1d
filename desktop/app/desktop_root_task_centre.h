#pragma once

#include <QCoro/QCoroTask>
#include <functional>

#include "desktop/features/video/desktop_exit_guard.h"

class QWidget;

namespace quorvane::l10n {
class AppLocalizations;
}

namespace quorvane::desktop {

// What the root view asks of the background task centre, when the run has
// one: its system notifications, its clearing at sign-out and the question
// before quitting while work runs. A run without a centre has nothing that
// could be cut off.
class DesktopRootTaskCentre {
 public:
  virtual ~DesktopRootTaskCentre() = default;

  // Starts the task notifications; `texts` gives the window's catalogue (null while it has none).
  virtual void attachNotifier(std::function<const l10n::AppLocalizations*()> texts,
                              std::function<void()> openTaskList) = 0;
  virtual void detachNotifier() = 0;
  // Forgets the member's finished and failed tasks when they sign out.
  virtual void clearForSignOut() = 0;
  // True when quitting may go ahead (asking over `context` while work runs).
  virtual QCoro::Task<bool> confirmQuit(QWidget& context, DesktopExitReason reason) = 0;
};

}  // namespace quorvane::desktop
