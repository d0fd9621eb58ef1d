#include "core/platform/async/main_thread.h"

#include <QCoreApplication>
#include <QThread>

namespace quorvane {

bool isMainThread() {
  const QCoreApplication* app = QCoreApplication::instance();
  return app == nullptr || app->thread() == QThread::currentThread();
}

}  // namespace quorvane
