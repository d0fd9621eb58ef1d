#include "desktop/main/app_entry.h"

#include <chrono>

#include "core/platform/async/worker_pool.h"

#include <QWidget>

#include "core/platform/channels/binary_messenger.h"
#include "desktop/app/desktop_startup.h"

bool quorvane_app_start(void* messenger, void* appView) {
  if (messenger == nullptr || appView == nullptr) return false;
  quorvane::desktop::startDesktopApp(*static_cast<quorvane::channels::BinaryMessenger*>(messenger),
                                     *static_cast<QWidget*>(appView));
  return true;
}

bool quorvane_app_refused_to_start() { return quorvane::desktop::desktopAppRefusedToStart(); }

void quorvane_terminate_document_store() { quorvane::desktop::terminateDesktopApp(); }

bool quorvane_app_finish_work(int limitMs) { return quorvane::WorkerPool::finishAll(std::chrono::milliseconds(limitMs)); }
