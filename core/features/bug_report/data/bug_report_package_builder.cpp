/*
 * Gathers what a bug report consists of and packs it into a zip held in memory, with a checksum
 * over the finished bytes. The coroutine awaits the app information first, then reads the host
 * values and the log entries, and hands all of it by value to a worker. There the log text is made
 * before the report text, because the report states how many entries the log part kept. Log
 * entries are redacted one at a time, before their size counts against the byte budget. Both texts
 * end in a line feed, even when there is nothing to log.
 */
#include "core/features/bug_report/data/bug_report_package_builder.h"

#include <QCryptographicHash>
#include <QLocale>
#include <QSysInfo>

#include "core/platform/async/worker_pool.h"
#include "core/platform/diagnostics/diagnostic_log.h"
#include "core/platform/json/json_value.h"
#include "core/platform/logging/absolute_path_redaction.h"
#include "core/platform/logging/secret_token_redaction.h"
#include "core/platform/storage/in_memory_zip.h"

namespace quorvane::bug_report {
namespace {

// Adds the line feed only when it is missing, so "a" and "a\n" both give "a\n", and an empty text
// becomes a single "\n".
std::string withFinalLineFeed(std::string text) {
  if (text.empty() || text.back() != '\n') text += '\n';
  return text;
}

// The bundle leaves the computer: file paths (which carry the login name) go from every text of the entry
// before it is written, as they do from error reports, and credentials from the line.
std::string bundleLineOf(const DiagnosticLogEntry& entry) {
  const auto withoutPaths = [](std::string_view text) { return redactAbsolutePaths(text); };
  DiagnosticLogEntry redacted = entry;
  // The redaction works on a copy, so the caller's entry keeps its full paths.
  redacted.message = withoutPaths(entry.message);
  if (entry.fields) redacted.fields = mapLogTexts(*entry.fields, withoutPaths);
  return redactSecretTokens(redacted.toJsonLine());
}

std::string bundleChecksumOf(const std::vector<std::uint8_t>& bytes) {
  // The view borrows the vector's memory without copying it; the hash is finished before this
  // statement ends. SHA-256 gives 32 bytes, hence 64 lower-case hex digits.
  const QByteArray digest =
      QCryptographicHash::hash(QByteArrayView(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<qsizetype>(bytes.size())),
                               QCryptographicHash::Sha256);
  return digest.toHex().toStdString();
}

}  // namespace

BugReportRuntime BugReportRuntime::ofHost() {
  return BugReportRuntime{QSysInfo::productVersion().toStdString(), QLocale::system().name().toStdString()};
}

BugReportPackageBuilder::BugReportPackageBuilder(EntrySource entries, AppInfoLoader appInfo, RuntimeSource runtime)
    : entries_(std::move(entries)), appInfo_(std::move(appInfo)), runtime_(std::move(runtime)) {}

// The lambda holds the log by reference, so the log must outlive the builder. Each build takes a
// new snapshot through it.
BugReportPackageBuilder::BugReportPackageBuilder(DiagnosticLog& log, AppInfoLoader appInfo, RuntimeSource runtime)
    : BugReportPackageBuilder([&log] { return log.visibleEntriesSnapshot(); }, std::move(appInfo),
                              std::move(runtime)) {}

QCoro::Task<BugReportPackage> BugReportPackageBuilder::build(DateTime createdAt, BugReportDraft draft,
                                                             std::string reportId, BugReportUser user) {
  // The builder's members are read again after this wait, so the builder must stay alive until the
  // load is over.
  auto loading = appInfo_();
  BugReportAppInfo appInfo = co_await std::move(loading);
  BugReportBundleInputs inputs;
  inputs.createdAt = createdAt;
  inputs.draft = std::move(draft);
  inputs.reportId = std::move(reportId);
  inputs.user = std::move(user);
  inputs.appInfo = std::move(appInfo);
  inputs.runtime = runtime_();
  // Read after the app information has arrived, so entries logged during that wait can still be
  // part of the bundle.
  inputs.entries = entries_();
  // A full log takes a few hundred milliseconds to write and deflate: off the main loop, on copies.
  auto packing = WorkerPool::shared().runOrInline(&packBugReport, std::move(inputs));
  co_return co_await std::move(packing);
}

BugReportPackage packBugReport(BugReportBundleInputs inputs) {
  std::int64_t included = 0;
  // Must come before the report text: `included` is filled here and ends up as the report's
  // "entryCount".
  std::string logText = bugReportLogText(inputs.entries, BugReportPackageBuilder::kMaxLogBytes, included);
  std::vector<InMemoryZipMember> members;
  members.push_back({BugReportPackageBuilder::kReportEntry,
                     bugReportJsonText(inputs.createdAt, inputs.draft, inputs.reportId, inputs.user, inputs.appInfo,
                                       inputs.runtime, included)});
  members.push_back({BugReportPackageBuilder::kLogEntry, std::move(logText)});

  // The app information is moved into the package only now, after the report text has been written
  // from it.
  BugReportPackage package;
  package.bytes = buildZipInMemory(members);
  package.bundleChecksumSha256 = bundleChecksumOf(package.bytes);
  package.appInfo = std::move(inputs.appInfo);
  package.platform = BugReportPackageBuilder::kPlatform;
  package.platformVersion = inputs.runtime.platformVersion;
  package.locale = inputs.runtime.locale;
  package.diagnosticEntryCount = included;
  return package;
}

std::string bugReportJsonText(const DateTime& createdAt, const BugReportDraft& draft, const std::string& reportId,
                              const BugReportUser& user, const BugReportAppInfo& appInfo,
                              const BugReportRuntime& runtime, std::int64_t entryCount) {
  using nlohmann::ordered_json;
  // Consent alone is not enough: with contactAllowed true but no email, the report says false and
  // has no "email" key.
  const bool contactAllowed = draft.contactAllowed && user.email.has_value();
  ordered_json report;
  report["schemaVersion"] = 1;
  report["reportId"] = reportId;
  report["createdAt"] = createdAt.toUtc().toIso8601String();
  report["summary"] = draft.summary;
  report["description"] = draft.description;
  // An empty value leaves the key out here, whereas the staging request sends it even when empty.
  if (!draft.stepsToReproduce.empty()) report["stepsToReproduce"] = draft.stepsToReproduce;
  ordered_json reporter;
  reporter["userId"] = user.userId ? ordered_json(*user.userId) : ordered_json(nullptr);
  reporter["contactAllowed"] = contactAllowed;
  if (contactAllowed) reporter["email"] = *user.email;
  report["user"] = std::move(reporter);
  report["app"] = ordered_json{{"appName", appInfo.appName},
                               {"packageName", appInfo.packageName},
                               {"version", appInfo.version},
                               {"buildNumber", appInfo.buildNumber}};
  report["runtime"] = ordered_json{{"platform", BugReportPackageBuilder::kPlatform},
                                   {"platformVersion", runtime.platformVersion},
                                   {"locale", runtime.locale}};
  report["diagnostics"] = ordered_json{{"retentionHours", BugReportPackageBuilder::kRetentionHours},
                                       {"entryCount", entryCount},
                                       {"attachmentCount", 0}};
  // Invalid UTF-8 in a user's text would make dump throw under the default handler; `replace` puts
  // U+FFFD in its place. The `false` keeps non-ASCII characters as they are instead of escaping
  // them.
  return withFinalLineFeed(report.dump(2, ' ', false, nlohmann::json::error_handler_t::replace));
}

std::string bugReportLogText(const std::vector<DiagnosticLogEntry>& entries, std::size_t maxBytes,
                             std::int64_t& included) {
  // Newest first until the budget is spent, then put back in the log's order.
  std::vector<std::string> lines;
  std::size_t bytes = 0;
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    std::string line = bundleLineOf(*it);
    // The extra byte is the line's line feed. Stopping at the first line that does not fit keeps
    // an unbroken run of the newest entries; a shorter, older one is not pulled in past a gap.
    // With a limit of 10, two lines of 4 bytes fit exactly (5 + 5) and a third ends the loop.
    if (bytes + line.size() + 1 > maxBytes) break;
    bytes += line.size() + 1;
    lines.push_back(std::move(line));
  }
  included = static_cast<std::int64_t>(lines.size());
  std::string text;
  // `bytes` already counts one line feed a line: the separators between lines plus the final one.
  // "a" and "b" count as 4 and give "a\nb\n".
  text.reserve(bytes);
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
    if (!text.empty()) text += '\n';
    text += *it;
  }
  return withFinalLineFeed(std::move(text));
}

}  // namespace quorvane::bug_report
