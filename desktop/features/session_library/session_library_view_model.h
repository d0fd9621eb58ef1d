#pragma once

#include <QObject>
#include <QCoro/QCoroTask>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/features/session/domain/session_recording_summary.h"
#include "core/platform/time/clock.h"
#include "desktop/features/session_library/zizad_ariva_session_library.h"

namespace quorvane::desktop {

// Why the library could not be shown: the sessions page picks its detail text by it.
enum class SessionLibraryErrorKind { offline, permissionDenied, unknown };
SessionLibraryErrorKind sessionLibraryErrorKindOf(const std::exception_ptr& error);
std::string toText(SessionLibraryErrorKind kind);

// The state behind the sessions page: the library's current list, whether a load or a cloud refresh runs,
// and what went wrong. It reloads quietly, 50 ms after the last of a burst of library changes (the timer
// comes from the installed clock). Main loop only; `changed` carries no payload.
class SessionLibraryViewModel final : public QObject {
  Q_OBJECT

 public:
  static constexpr std::chrono::milliseconds kChangeDebounce{50};

  explicit SessionLibraryViewModel(std::shared_ptr<ZizadArivaSessionLibrary> library, QObject* parent = nullptr);
  ~SessionLibraryViewModel() override;

  const std::vector<SessionRecordingSummary>& sessions() const { return sessions_; }
  bool isLoading() const { return isLoading_; }
  const std::optional<std::string>& errorMessage() const { return errorMessage_; }
  std::optional<SessionLibraryErrorKind> errorKind() const { return errorKind_; }
  bool isRefreshingFromCloud() const { return isRefreshingFromCloud_; }
  bool isEmpty() const { return !isLoading_ && !errorMessage_ && sessions_.empty(); }

  // Never fails; a failure shows as the error.
  QCoro::Task<void> load();
  // Whether the cloud was reached; false at once while another refresh runs.
  QCoro::Task<bool> refreshFromCloud();
  void dispose();

 signals:
  void changed();

 private:
  void onLibraryChanged();
  QCoro::Task<void> quietReload();
  void notify();
  void setError(const std::exception_ptr& error);

  std::shared_ptr<ZizadArivaSessionLibrary> library_;
  QMetaObject::Connection subscription_;
  std::unique_ptr<ClockTimer> debounce_;
  std::vector<SessionRecordingSummary> sessions_;
  bool isLoading_ = false;
  std::optional<std::string> errorMessage_;
  std::optional<SessionLibraryErrorKind> errorKind_;
  bool isRefreshingFromCloud_ = false;
  bool reloadPending_ = false;
  bool quietReloadRunning_ = false;
  bool disposed_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace quorvane::desktop
