#pragma once

#include <memory>

#include "core/features/bug_report/data/bug_report_repository.h"

namespace quorvane::desktop {

class ErrorReportingClient;

// Hands a report's copy to the error-reporting client as user feedback,
// tagged with the report's triage fields. The client writes feedback whatever
// the consent answer: sending a report is the user's own act.
class SentryBugReportFeedbackSink final : public bug_report::BugReportFeedbackSink {
 public:
  static constexpr const char* kDroppedEventId = "00000000000000000000000000000000";

  explicit SentryBugReportFeedbackSink(std::shared_ptr<ErrorReportingClient> client);
  // False (and a warning) when the client dropped the event.
  QCoro::Task<bool> send(bug_report::BugReportFeedback feedback) override;

 private:
  std::shared_ptr<ErrorReportingClient> client_;
};

}  // namespace quorvane::desktop
