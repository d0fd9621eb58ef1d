#include "desktop/main/app_entry.h"

#include <QLayout>
#include <QWidget>

#include "core/platform/channels/binary_messenger.h"
#include "desktop/features/video/desktop_exit_guard.h"

namespace {

// Keeps the application's long-lived objects for as long as the view lives.
class ApplicationRoot : public QWidget {
 public:
  ApplicationRoot(quorvane::channels::BinaryMessenger& messenger, QWidget* parent)
      : QWidget(parent), exitGuard_(messenger) {
    setObjectName(QStringLiteral("rootView"));
  }

 private:
  quorvane::desktop::DesktopExitGuard exitGuard_;
};

}  // namespace

bool quorvane_app_start(void* messenger, void* appView) {
  if (messenger == nullptr || appView == nullptr) return false;
  auto* view = static_cast<QWidget*>(appView);
  auto* root = new ApplicationRoot(*static_cast<quorvane::channels::BinaryMessenger*>(messenger), view);
  if (view->layout() != nullptr) view->layout()->addWidget(root);
  return true;
}
