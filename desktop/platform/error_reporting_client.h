#pragma once

#include <Qt>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/platform/preferences/preferences_store.h"
#include "desktop/platform/error_report_event.h"

namespace quorvane::desktop {
class ErrorReportOutbox;
}
class QObject;
namespace quorvane::desktop {

// What the before-send hook learns of a capture besides its event.
struct ErrorReportHint {
  std::exception_ptr error;
};

using ErrorReportBeforeSend = std::function<std::optional<ErrorReportEvent>(ErrorReportEvent, const ErrorReportHint&)>;

// The client's options; configureDesktopSentry fills them for the application.
struct ErrorReportingOptions {
  std::string endpoint;  // the reporting service; empty keeps reports in the embedded object storage
  std::string environment = "production";
  double tracesSampleRate = 0.0;
  bool lifecycleBreadcrumbs = false;
  std::size_t maxBreadcrumbs = 100;
  ErrorReportBeforeSend beforeSend;
};

class ErrorReportingClient;

// One running transaction; finish() writes it (when consent allows) once.
class ErrorReportTransaction {
 public:
  ErrorReportTransaction(ErrorReportingClient& client, std::string name, std::string operation, std::int64_t startUs);
  void setData(std::string key, LogValue value);
  bool isFinished() const { return finished_; }
  // The event id, or zeros when it was dropped.
  std::string finish();

 private:
  ErrorReportingClient& client_;
  ErrorReportTransactionData data_;
  bool finished_ = false;
};

// The application's error-reporting client: a scope of tags and the user,
// the last breadcrumbs, and captures of exceptions, messages, transactions
// and bug-report feedback. A capture becomes an event that is scrubbed of
// personal data, passed through the before-send hook and written to the
// outbox, which delivers it. Nothing but feedback (the user's own act) is
// written unless the send test says yes; a dropped capture answers the zero
// id. Failures never reach the caller. Main loop only.
class ErrorReportingClient {
 public:
  using SendTest = std::function<bool()>;
  using Random = std::function<double()>;  // uniform in [0, 1)

  ErrorReportingClient(ErrorReportingOptions options, std::shared_ptr<ErrorReportOutbox> outbox, SendTest mayLeave,
                       Random random = {});
  ~ErrorReportingClient();

  const ErrorReportingOptions& options() const { return options_; }
  const std::shared_ptr<ErrorReportOutbox>& outbox() const { return outbox_; }
  void setSendTest(SendTest mayLeave) { mayLeave_ = std::move(mayLeave); }

  // Tag values are cut to 200 characters.
  void setTag(const std::string& key, std::string value);
  void setUser(std::optional<std::string> id);
  const ErrorReportTags& tags() const { return tags_; }
  const std::optional<std::string>& user() const { return user_; }

  void addBreadcrumb(ErrorReportBreadcrumb breadcrumb);
  const std::deque<ErrorReportBreadcrumb>& breadcrumbs() const { return breadcrumbs_; }

  std::string captureException(std::exception_ptr error, std::string stackTrace, ErrorReportEventScope scope = {});
  std::string captureMessage(std::string message, ErrorReportEventScope scope = {});
  // Null when the sample rate leaves this one out.
  std::unique_ptr<ErrorReportTransaction> startTransaction(std::string name, std::string operation);
  // A bug report's feedback, written whatever the consent: sending it is the user's act.
  // `userId` names the sender for this event only.
  std::string captureFeedback(ErrorReportFeedback feedback, ErrorReportTags tags = {},
                              std::optional<std::string> userId = std::nullopt);

  // Deletes every error report that waits (the user declined); bug-report feedback stays.
  void discardPending();

 private:
  friend class ErrorReportTransaction;

  ErrorReportEvent newEvent(ErrorReportLevel level, const ErrorReportEventScope& scope);
  std::string submit(ErrorReportEvent event, const ErrorReportHint& hint, bool userAct);

  ErrorReportingOptions options_;
  std::shared_ptr<ErrorReportOutbox> outbox_;
  SendTest mayLeave_;
  Random random_;
  ErrorReportTags tags_;
  std::optional<std::string> user_;
  std::deque<ErrorReportBreadcrumb> breadcrumbs_;
  std::unique_ptr<QObject> lifecycleListener_;  // the lifecycle breadcrumbs' connection
};

// The name of a lifecycle state: active, inactive, hidden or suspended.
std::string_view applicationStateName(Qt::ApplicationState state);

// The random id of this installation under which delivered reports are kept
// (preference "desktopDiagnostics.installationId", made on first use). It names
// no person or machine; a store that cannot keep it gives a new one each run.
std::string errorReportInstallationId(PreferencesStore& preferences);

// 32 lower-case hexadecimal digits from the system's secure random source.
std::string newErrorReportId();

}  // namespace quorvane::desktop
