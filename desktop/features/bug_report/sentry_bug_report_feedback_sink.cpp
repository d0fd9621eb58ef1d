/*
 * Copies a report's triage fields into tags, passes its message, contact email and user id to the
 * error-reporting client, and turns the event id that comes back into the success flag.
 */
#include "desktop/features/bug_report/sentry_bug_report_feedback_sink.h"

#include "core/platform/logging/app_log.h"
#include "desktop/platform/error_reporting_client.h"

namespace quorvane::desktop {

SentryBugReportFeedbackSink::SentryBugReportFeedbackSink(std::shared_ptr<ErrorReportingClient> client)
    : client_(std::move(client)) {}

QCoro::Task<bool> SentryBugReportFeedbackSink::send(bug_report::BugReportFeedback feedback) {
  ErrorReportTags tags;
  for (auto& [key, value] : feedback.triageAttributes()) tags.set(key, std::move(value));
  tags.set("app", "desktop");
  const std::string eventId = client_->captureFeedback(
      ErrorReportFeedback{feedback.triageMessage(), feedback.contactEmail, {}}, std::move(tags), feedback.userId);
  const auto& log = AppLog::of("bug_report");
  // The client reports a drop through this reserved id, so without the comparison a dropped report
  // would count as sent.
  if (eventId == kDroppedEventId) {
    log.warning("Bug report was not accepted by Sentry.", {{"report_id", feedback.reportId}});
    co_return false;
  }
  log.info("Forwarded bug report to Sentry.", {{"report_id", feedback.reportId}});
  co_return true;
}

}  // namespace quorvane::desktop
