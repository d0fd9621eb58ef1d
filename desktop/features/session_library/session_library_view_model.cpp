/*
 * Keeps the session list, its busy flags and its last error for a page to show, and reads them
 * anew from the library. load() is the visible path: it raises isLoading_ and clears the error
 * first. quietReload() is the background path, entered from the debounce timer, after a cloud
 * refresh and as the follow-up to a request that came during a read. Both share reloadPending_, so
 * requests made meanwhile collapse into one further quiet reload. After each wait the coroutines
 * test a weak pointer to alive_ before they touch a member, because the object may be gone by
 * then.
 */
#include "desktop/features/session_library/session_library_view_model.h"

#include "core/features/cloud/data/cloud_failure_classification.h"
#include "core/platform/async/settled.h"
#include "core/platform/logging/app_log.h"
#include "core/platform/logging/stack_trace.h"
#include "core/platform/observability/app_observability.h"
#include "desktop/features/session_library/session_store_closed_for_quit.h"

namespace quorvane::desktop {
namespace session_library_view_model {
namespace {

const AppLogger& libraryLog() { return AppLog::of("desktop.sessions"); }

std::string textOf(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& failure) {
    return failure.what();
  } catch (...) {
    return "Unknown error";
  }
}

void reportNonFatal(const std::exception_ptr& error, const char* reason) {
  AppObservability::recordNonFatal(error, StackTrace{"SessionLibraryViewModel"}, reason, "desktop.sessions");
}

}  // namespace
}  // namespace session_library_view_model

using namespace session_library_view_model;

// The transient test comes first, so an error that passes it is offline whatever its code says.
// Otherwise the two listed codes give permissionDenied, and an error with another code or none
// gives unknown.
SessionLibraryErrorKind sessionLibraryErrorKindOf(const std::exception_ptr& error) {
  if (cloud::isExpectedTransientCloudFailure(error)) return SessionLibraryErrorKind::offline;
  const auto code = cloud::cloudFailureCode(error);
  if (code == "document_store/permission-denied" || code == "object_storage/unauthorized") {
    return SessionLibraryErrorKind::permissionDenied;
  }
  return SessionLibraryErrorKind::unknown;
}

std::string toText(SessionLibraryErrorKind kind) {
  switch (kind) {
    case SessionLibraryErrorKind::offline:
      return "SessionLibraryErrorKind.offline";
    case SessionLibraryErrorKind::permissionDenied:
      return "SessionLibraryErrorKind.permissionDenied";
    case SessionLibraryErrorKind::unknown:
      break;
  }
  return "SessionLibraryErrorKind.unknown";
}

SessionLibraryViewModel::SessionLibraryViewModel(std::shared_ptr<ZizadArivaSessionLibrary> library, QObject* parent)
    : QObject(parent), library_(std::move(library)) {
  subscription_ = connect(library_.get(), &ZizadArivaSessionLibrary::changes, this, [this] { onLibraryChanged(); });
}

SessionLibraryViewModel::~SessionLibraryViewModel() { dispose(); }

void SessionLibraryViewModel::notify() {
  if (!disposed_) emit changed();
}

void SessionLibraryViewModel::setError(const std::exception_ptr& error) {
  errorMessage_ = textOf(error);
  errorKind_ = sessionLibraryErrorKindOf(error);
}

void SessionLibraryViewModel::onLibraryChanged() {
  if (disposed_) return;
  // A new change restarts the wait: changes at 0, 30 and 60 ms give one reload at 110 ms.
  if (debounce_) debounce_->cancel();
  std::weak_ptr<bool> alive = alive_;
  debounce_ = Clock::current().startTimer(kChangeDebounce, [this, alive] {
    if (alive.expired()) return;
    debounce_.reset();
    quietReload();
  });
}

QCoro::Task<void> SessionLibraryViewModel::load() {
  // A call during a running load starts no second read. It returns at once, so its caller goes on
  // before the newer list is there.
  if (isLoading_) {
    reloadPending_ = true;
    co_return;
  }
  std::weak_ptr<bool> alive = alive_;
  isLoading_ = true;
  errorMessage_.reset();
  errorKind_.reset();
  notify();
  // The frame keeps the library: a page may go (and its owner release the library) while a read runs.
  const auto library = library_;
  auto loading = co_await settle(library->loadSessions());
  if (alive.expired()) co_return;
  if (!loading.failed()) {
    sessions_ = std::move(loading).get();
    libraryLog().info("Session library loaded.", {{"count", static_cast<std::int64_t>(sessions_.size())}});
  } else if (isSessionStoreClosedForQuit(loading.error)) {
    libraryLog().debug("Session library load cut off by quit.");
  } else {
    // The old list stays in sessions_, so a list and an error can stand side by side.
    setError(loading.error);
    reportNonFatal(loading.error, "session_library_load_failed");
  }
  isLoading_ = false;
  notify();
  // Tested after isLoading_ has dropped; before that, quietReload() would only set reloadPending_
  // again.
  if (reloadPending_ && !disposed_) {
    reloadPending_ = false;
    quietReload();
  }
}

QCoro::Task<void> SessionLibraryViewModel::quietReload() {
  if (disposed_) co_return;
  if (isLoading_ || quietReloadRunning_) {
    reloadPending_ = true;
    co_return;
  }
  std::weak_ptr<bool> alive = alive_;
  quietReloadRunning_ = true;
  // The frame keeps the library: a page may go (and its owner release the library) while a read runs.
  const auto library = library_;
  auto loading = co_await settle(library->loadSessions());
  if (alive.expired()) co_return;
  if (disposed_) {
    quietReloadRunning_ = false;
    co_return;
  }
  if (!loading.failed()) {
    sessions_ = std::move(loading).get();
    errorMessage_.reset();
    errorKind_.reset();
    libraryLog().debug("Session library cache refresh applied.", {{"count", static_cast<std::int64_t>(sessions_.size())}});
    notify();
  } else if (isSessionStoreClosedForQuit(loading.error)) {
    libraryLog().debug("Session library refresh cut off by quit.");
  } else {
    // A list already on screen stays, without an error.
    if (sessions_.empty()) {
      setError(loading.error);
      notify();
    }
    reportNonFatal(loading.error, "session_library_cache_refresh_failed");
  }
  quietReloadRunning_ = false;
  if (reloadPending_ && !isLoading_ && !disposed_) {
    reloadPending_ = false;
    quietReload();
  }
}

QCoro::Task<bool> SessionLibraryViewModel::refreshFromCloud() {
  if (isRefreshingFromCloud_ || disposed_) co_return false;
  std::weak_ptr<bool> alive = alive_;
  isRefreshingFromCloud_ = true;
  notify();
  const auto library = library_;
  const bool reached = co_await library->refreshFromCloud();
  if (alive.expired()) co_return reached;
  libraryLog().info("Session library refresh finished.", {{"reached", reached}});
  // If another read is running, this returns at once and leaves the reload to the one that follows
  // it.
  if (!disposed_) co_await quietReload();
  if (alive.expired()) co_return reached;
  isRefreshingFromCloud_ = false;
  notify();
  co_return reached;
}

// Can be called repeatedly: the page's destructor and this class's destructor both do. Once
// disposed_ is set, notify() stays silent and quietReload() drops what it has read.
void SessionLibraryViewModel::dispose() {
  if (disposed_) return;
  disposed_ = true;
  if (debounce_) debounce_->cancel();
  debounce_.reset();
  disconnect(subscription_);
}

}  // namespace quorvane::desktop
