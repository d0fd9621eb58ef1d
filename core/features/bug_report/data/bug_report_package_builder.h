#pragma once

#include <QCoro/QCoroTask>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "core/features/bug_report/domain/bug_report.h"
#include "core/platform/diagnostics/diagnostic_log_entry.h"
#include "core/platform/time/date_time.h"

namespace quorvane {
class DiagnosticLog;
}

namespace quorvane::bug_report {

// The host a report describes.
struct BugReportRuntime {
  std::string platformVersion;
  std::string locale;

  // The operating system's version text and the system locale's name ("en_GB").
  static BugReportRuntime ofHost();
};

// Builds the bundle of one report in memory: "report.json" (the report,
// indented by two spaces) then "diagnostic_log.ndjson" (the log entries the
// current verbosity shows, one compact JSON object a line), both deflated.
// The shell makes one builder on first use, over the process's diagnostic log.
class BugReportPackageBuilder {
 public:
  static constexpr const char* kPlatform = "linux";
  static constexpr const char* kReportEntry = "report.json";
  static constexpr const char* kLogEntry = "diagnostic_log.ndjson";
  static constexpr int kRetentionHours = 24;
  // The log's own limits (a day, 50,000 entries) allow more than the intake
  // takes, so the log part keeps the newest entries within this many bytes.
  static constexpr std::size_t kMaxLogBytes = 32 * 1024 * 1024;

  using AppInfoLoader = std::function<QCoro::Task<BugReportAppInfo>()>;
  using EntrySource = std::function<std::vector<DiagnosticLogEntry>()>;
  using RuntimeSource = std::function<BugReportRuntime()>;

  BugReportPackageBuilder(EntrySource entries, AppInfoLoader appInfo, RuntimeSource runtime = &BugReportRuntime::ofHost);
  // Over the log's snapshot of visible entries.
  BugReportPackageBuilder(DiagnosticLog& log, AppInfoLoader appInfo, RuntimeSource runtime = &BugReportRuntime::ofHost);

  // Takes the app information, the log's entries and the host's values here, then packs them on a worker.
  // Fails with InMemoryZipError when the archive cannot be built.
  QCoro::Task<BugReportPackage> build(DateTime createdAt, BugReportDraft draft, std::string reportId,
                                      BugReportUser user);

 private:
  EntrySource entries_;
  AppInfoLoader appInfo_;
  RuntimeSource runtime_;
};

// Everything one bundle is made of, copied for the worker that packs it.
struct BugReportBundleInputs {
  DateTime createdAt;
  BugReportDraft draft;
  std::string reportId;
  BugReportUser user;
  BugReportAppInfo appInfo;
  BugReportRuntime runtime;
  std::vector<DiagnosticLogEntry> entries;
};

// The bundle of the inputs, in memory; runs on any thread. Throws InMemoryZipError.
BugReportPackage packBugReport(BugReportBundleInputs inputs);

// The report object of "report.json", as text with its final line feed.
std::string bugReportJsonText(const DateTime& createdAt, const BugReportDraft& draft, const std::string& reportId,
                              const BugReportUser& user, const BugReportAppInfo& appInfo,
                              const BugReportRuntime& runtime, std::int64_t entryCount);

// The lines of "diagnostic_log.ndjson": the newest entries whose lines fit in
// `maxBytes`, oldest first, with credentials replaced; a single line feed
// when there are none. `included` tells how many entries it holds.
std::string bugReportLogText(const std::vector<DiagnosticLogEntry>& entries, std::size_t maxBytes,
                             std::int64_t& included);

}  // namespace quorvane::bug_report
