/*
 * Listens to the application's log records and turns them into breadcrumbs and, for errors, into
 * reports. Each record that passes the level check is reduced to a message template and filtered
 * fields, and handed to the breadcrumb sink. An error then goes to the error sink if reporting is
 * allowed, once per scope and template and up to a cap per run. Both sinks are plain functions,
 * which forClient() binds to the error-reporting client. Exceptions stop here, so that logging
 * does not fail because of forwarding.
 */
#include "desktop/platform/sentry_diagnostic_forwarder.h"

#include <QTimer>

#include "core/platform/logging/app_log.h"
#include "core/platform/logging/message_template.h"

namespace quorvane::desktop {
namespace {

// The first `length` code points of a UTF-8 text, and whether it was longer.
std::string cutCodePoints(const std::string& text, std::size_t length, bool& cut) {
  // UTF-8 continuation bytes have the form 10xxxxxx and are skipped, so the cut falls between
  // characters: "añb" with length 2 is cut at byte 3 and gives "añ".
  std::size_t points = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (points == length) {
      cut = true;
      return text.substr(0, i);
    }
    ++points;
  }
  cut = false;
  return text;
}

ErrorReportLevel reportLevelOf(DiagnosticLogLevel level) {
  switch (level) {
    case DiagnosticLogLevel::Error:
      return ErrorReportLevel::error;
    case DiagnosticLogLevel::Warning:
      return ErrorReportLevel::warning;
    default:
      return ErrorReportLevel::info;
  }
}

}  // namespace

SentryDiagnosticForwarder::SentryDiagnosticForwarder(MayReport mayReport, BreadcrumbSink breadcrumbs,
                                                     LoggedErrorSink loggedErrors)
    : mayReport_(std::move(mayReport)), breadcrumbs_(std::move(breadcrumbs)), loggedErrors_(std::move(loggedErrors)) {}

std::unique_ptr<SentryDiagnosticForwarder> SentryDiagnosticForwarder::forClient(ErrorReportingClient& client,
                                                                              MayReport mayReport) {
  // The sinks hold the client by reference, so it must outlive the forwarder.
  return std::make_unique<SentryDiagnosticForwarder>(
      std::move(mayReport), [&client](ErrorReportBreadcrumb crumb) { client.addBreadcrumb(std::move(crumb)); },
      [&client](const std::string& messageTemplate, const std::string& scope, const std::vector<std::string>& print) {
        ErrorReportEventScope eventScope;
        eventScope.level = ErrorReportLevel::error;
        eventScope.fingerprint = print;
        eventScope.tags.set("log_scope", scope);
        eventScope.tags.set("source", "diagnostic_log");
        client.captureMessage(messageTemplate, std::move(eventScope));
      });
}

// The subscription's callback captures this object and must be gone before it is.
SentryDiagnosticForwarder::~SentryDiagnosticForwarder() { uninstall(); }

void SentryDiagnosticForwarder::install() {
  // Installing again replaces the subscription, so records are not handled twice.
  uninstall();
  subscription_ = LogFacility::current().subscribe("quorvane", [this](const LogRecord& record) { handle(record); });
}

void SentryDiagnosticForwarder::uninstall() {
  if (subscription_) LogFacility::current().unsubscribe(*subscription_);
  subscription_.reset();
}

void SentryDiagnosticForwarder::handle(const LogRecord& record) {
  const DiagnosticLogLevel level = toDiagnosticLevel(record.level);
  // Checked first, so that records ranked 3 or higher cost no template work.
  if (rankOf(level) >= 3) return;
  try {
    const std::optional<LogFields> fields = record.payload ? record.payload->fields : std::nullopt;
    const std::string& message = record.payload ? record.payload->message : record.message;
    const std::string scope = scopeOf(record.loggerName);
    // Copied, not held by reference: safeFields() below calls templateOf() again, which may clear
    // the cache the reference points into.
    const std::string messageTemplate = templateOf(message);
    // A failing breadcrumb sink must not keep an error from being reported below.
    try {
      breadcrumbs_({messageTemplate, "log." + scope, safeFields(fields), record.timeUs, reportLevelOf(level)});
    } catch (...) {
    }
    if (level != DiagnosticLogLevel::Error) return;
    if (fields) {
      // An error with __escalate set to true leaves its breadcrumb but is not reported from here.
      if (const LogValue* escalate = fields->find("__escalate"); escalate != nullptr && *escalate == LogValue(true)) {
        return;
      }
    }
    if (mayReport_ && mayReport_()) reportLoggedError(scope, messageTemplate);
  } catch (...) {
    // A record that cannot be forwarded is simply not forwarded.
  }
}

void SentryDiagnosticForwarder::reportLoggedError(const std::string& scope, const std::string& messageTemplate) {
  std::string key = scope;
  // The NUL keeps the two parts apart: without it, scope "a" with template "bc" and scope "ab"
  // with template "c" would share one key.
  key.push_back('\0');
  key += messageTemplate;
  if (reportedKeys_.contains(key)) return;
  if (reportedKeys_.size() < kCap) {
    // Remembered before sending, so an error whose sink throws is not tried again in this run.
    reportedKeys_.insert(std::move(key));
    try {
      loggedErrors_(messageTemplate, scope, {"diagnostic-log", scope, messageTemplate});
    } catch (...) {
    }
    return;
  }
  // Reached only by a key not seen before once the cap is full; known keys have returned above
  // without a notice.
  if (capNoticeGiven_) return;
  capNoticeGiven_ = true;
  // After the record in hand has been handled, not inside it.
  QTimer::singleShot(0, [] {
    AppLog::of("diagnostics")
        .warning("Logged error reports stopped for this run: the per-run cap was reached.",
                 {{"cap", static_cast<std::int64_t>(kCap)}});
  });
}

const std::string& SentryDiagnosticForwarder::templateOf(const std::string& text) {
  if (auto found = templateCache_.find(text); found != templateCache_.end()) return found->second;
  // The whole cache is dropped when full, which bounds its memory; a reference returned earlier is
  // then no longer valid.
  if (templateCache_.size() >= kTemplateCacheSize) templateCache_.clear();
  return templateCache_.emplace(text, diagnosticMessageTemplate(text)).first->second;
}

std::optional<LogFields> SentryDiagnosticForwarder::safeFields(const std::optional<LogFields>& fields) {
  if (!fields || fields->empty()) return std::nullopt;
  LogFields safe;
  for (const auto& [key, value] : *fields) {
    // Internal keys, starting with "__", and place-like keys are left out altogether, whatever
    // their value.
    if (key.starts_with("__") || isPlaceLikeKey(key)) continue;
    const auto kind = value.kind();
    if (kind == LogValue::Kind::Null || kind == LogValue::Kind::Bool || kind == LogValue::Kind::Int ||
        kind == LogValue::Kind::Double) {
      safe.set(key, value);
      continue;
    }
    const std::string text = value.toText();
    // Tested on the full text, before templating or shortening could hide that it names a file.
    if (namesFile(text)) {
      safe.set(key, "<file>");
      continue;
    }
    bool cut = false;
    // Templated first and shortened afterwards, so the template is built from the whole value; the
    // ellipsis comes on top of the length limit.
    std::string shortened = cutCodePoints(templateOf(text), kFieldTemplateLength, cut);
    if (cut) shortened += "…";
    safe.set(key, std::move(shortened));
  }
  // When every field was filtered out, the answer is the same as for a record without fields.
  if (safe.empty()) return std::nullopt;
  return safe;
}

std::optional<ErrorReportEvent> stripAccountFromLoggedErrors(ErrorReportEvent event, const ErrorReportHint&) {
  const std::string* source = event.tag("source");
  // Matches the "source" tags set by forClient() and by the slow file panel report; events with
  // another source, or none, keep their user id.
  if (source != nullptr && (*source == "diagnostic_log" || *source == "file_panel")) event.userId.reset();
  return event;
}

}  // namespace quorvane::desktop
