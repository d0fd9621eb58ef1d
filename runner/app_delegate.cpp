/*
 * Carries the host through launch and quit around an application library opened at run time.
 * applicationWillFinishLaunching() has to come first and loadApplication() after it, as only a
 * copy that did not give way may go on to load. Library functions are looked up by name, and all
 * but the start entry may be missing. The library pointer is null until loading begins, so the
 * shutdown and hang callbacks, set up earlier, test it at each call.
 */
#include "runner/app_delegate.h"

#include <QApplication>
#include <QLibrary>
#include <atomic>
#include <cstdlib>

#include "runner/host_log.h"
#include "runner/main_window.h"
#include "runner/modal_hang_guard.h"
#include "runner/single_instance.h"

namespace quorvane::host {
namespace {

// Entry points the host looks up by name in the application library; a missing
// one makes its step do nothing.
constexpr const char* kStartEntry = "quorvane_app_start";
constexpr const char* kTerminateDocumentStoreEntry = "quorvane_terminate_document_store";
constexpr const char* kHangTrackingEntry = "quorvane_set_hang_tracking_paused";
constexpr const char* kRefusedToStartEntry = "quorvane_app_refused_to_start";
constexpr const char* kFinishWorkEntry = "quorvane_app_finish_work";

using StartFn = bool (*)(void* messenger, void* appView);
using TerminateFn = void (*)();
using HangTrackingFn = void (*)(bool paused);
using RefusedToStartFn = bool (*)();
using FinishWorkFn = bool (*)(int limitMs);

// The loaded library's entry that finishes its work; it outlives the delegate, as the library does.
std::atomic<FinishWorkFn> finishWork{nullptr};

}  // namespace

AppDelegate::AppDelegate(MainWindow& window, QObject* parent) : QObject(parent), window_(window) {}

AppDelegate::~AppDelegate() = default;

// The check for another copy comes before the other steps, so a copy that gives way has neither
// the quit handler nor the hang guard set up.
bool AppDelegate::applicationWillFinishLaunching() {
  if (activateExistingInstance()) return false;
  terminateDocumentStoreOnExit();
  ModalAlertHangGuard::install([this](bool paused) {
    if (application_ == nullptr) return;
    if (auto fn = reinterpret_cast<HangTrackingFn>(application_->resolve(kHangTrackingEntry))) fn(paused);
  });
  return true;
}

bool AppDelegate::activateExistingInstance() {
  instance_ = new SingleInstance(SingleInstance::defaultServerName(), SingleInstance::defaultLockFile(), this);
  if (instance_->activateExistingInstance()) {
    qCInfo(hostLog) << "Another copy is running; it was brought forward.";
    return true;
  }
  // The callback holds a QPointer, so it does nothing once the window is gone. show() alone would
  // leave a minimised window minimised, hence showNormal().
  QPointer<MainWindow> window(&window_);
  instance_->listen([window] {
    if (!window) return;
    if (window->isMinimized()) window->showNormal();
    window->show();
    window->raise();
    window->activateWindow();
  });
  return false;
}

void AppDelegate::terminateDocumentStoreOnExit() {
  connect(qApp, &QCoreApplication::aboutToQuit, this, &AppDelegate::terminateDocumentStore);
}

void AppDelegate::terminateDocumentStore() {
  if (application_ == nullptr) return;
  if (auto fn = reinterpret_cast<TerminateFn>(application_->resolve(kTerminateDocumentStoreEntry))) fn();
}

// A missing entry counts as not refused.
bool AppDelegate::applicationRefusedToStart() const {
  if (application_ == nullptr) return false;
  auto fn = reinterpret_cast<RefusedToStartFn>(application_->resolve(kRefusedToStartEntry));
  return fn != nullptr && fn();
}

// Static, and reads the stored function instead of application_, so it works after the delegate is
// gone; destroying a QLibrary does not unload its library.
bool AppDelegate::finishApplicationWork(std::chrono::milliseconds limit) {
  const FinishWorkFn fn = finishWork.load();
  return fn == nullptr || fn(static_cast<int>(limit.count()));
}

QString AppDelegate::applicationLibraryPath() {
  // A non-empty environment variable wins; set but empty, it is treated as unset.
  if (const char* path = std::getenv("QUORVANE_APP_LIBRARY"); path != nullptr && *path != '\0') {
    return QString::fromLocal8Bit(path);
  }
  return QCoreApplication::applicationDirPath() + QStringLiteral("/libquorvane_app.so");
}

bool AppDelegate::loadApplication(void* messenger) {
  application_ = new QLibrary(applicationLibraryPath(), this);
  if (!application_->load()) {
    qCCritical(hostLog) << "The application library could not be loaded:" << application_->errorString();
    return false;
  }
  // Stored before the start entry runs, so work begun by a start that returns false can still be
  // waited for.
  finishWork = reinterpret_cast<FinishWorkFn>(application_->resolve(kFinishWorkEntry));
  auto start = reinterpret_cast<StartFn>(application_->resolve(kStartEntry));
  if (start == nullptr) {
    qCCritical(hostLog) << "The application library has no entry point" << kStartEntry;
    return false;
  }
  return start(messenger, window_.appView());
}

}  // namespace quorvane::host
