#include "core/platform/async/resume_on.h"

#include <QMetaObject>

namespace quorvane {

void resumeOn(QObject* context, std::coroutine_handle<> handle) {
  QMetaObject::invokeMethod(
      context, [handle] { handle.resume(); }, Qt::QueuedConnection);
}

}  // namespace quorvane
