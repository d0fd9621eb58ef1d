#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/platform/logging/log_facility.h"
#include "desktop/platform/error_reporting_client.h"

namespace quorvane::desktop {

// Passes a privacy-safe digest of the application's log records to the
// error-reporting client: every info, warning and error record becomes a
// breadcrumb; an error record that no exception report covers becomes a
// report of its own while the may-report test (the user's consent) says yes.
// Messages and text fields travel as their templates, place-like fields and
// "__" keys never travel, and each scope and template is reported once a run,
// 20 at most.
class SentryDiagnosticForwarder {
 public:
  static constexpr std::size_t kCap = 20;
  static constexpr std::size_t kTemplateCacheSize = 1024;
  static constexpr std::size_t kFieldTemplateLength = 120;

  using MayReport = std::function<bool()>;
  using BreadcrumbSink = std::function<void(ErrorReportBreadcrumb)>;
  // template, scope, fingerprint
  using LoggedErrorSink =
      std::function<void(const std::string&, const std::string&, const std::vector<std::string>&)>;

  SentryDiagnosticForwarder(MayReport mayReport, BreadcrumbSink breadcrumbs, LoggedErrorSink loggedErrors);
  // The sinks of the application's client.
  static std::unique_ptr<SentryDiagnosticForwarder> forClient(ErrorReportingClient& client, MayReport mayReport);
  ~SentryDiagnosticForwarder();
  SentryDiagnosticForwarder(const SentryDiagnosticForwarder&) = delete;
  SentryDiagnosticForwarder& operator=(const SentryDiagnosticForwarder&) = delete;

  // Listens to the records of the "quorvane" loggers, replacing an earlier
  // subscription; the keys reported so far are kept.
  void install();
  void uninstall();
  void handle(const LogRecord& record);

 private:
  const std::string& templateOf(const std::string& text);
  std::optional<LogFields> safeFields(const std::optional<LogFields>& fields);
  void reportLoggedError(const std::string& scope, const std::string& messageTemplate);

  MayReport mayReport_;
  BreadcrumbSink breadcrumbs_;
  LoggedErrorSink loggedErrors_;
  std::unordered_set<std::string> reportedKeys_;
  std::unordered_map<std::string, std::string> templateCache_;
  std::optional<LogFacility::SubscriptionId> subscription_;
  bool capNoticeGiven_ = false;
};

// The client's before-send hook: reports made from logged errors and the slow
// file-panel report (tag source "diagnostic_log" or "file_panel") lose their
// user. Nothing is dropped here.
std::optional<ErrorReportEvent> stripAccountFromLoggedErrors(ErrorReportEvent event, const ErrorReportHint& hint);

}  // namespace quorvane::desktop
