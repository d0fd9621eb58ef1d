#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace quorvane::desktop {

// What pages inside the shell may ask of it: open the background tasks, or
// open a session. Import dialogs use it to link to the background tasks.
struct DesktopShellNavigation {
  std::function<void()> openBackgroundTasks;
  std::function<void(const QString& sessionId)> openSession;

  // The navigation of the shell around widget, or nullptr outside a shell.
  static const DesktopShellNavigation* maybeOf(const QWidget* widget);
};

}  // namespace quorvane::desktop
