#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/features/bug_report/data/bug_report_package_builder.h"
#include "core/features/bug_report/data/bug_report_repository.h"
#include "core/platform/time/clock.h"

namespace quorvane::bug_report {

// One report's send, for the bug-report dialog: builds the bundle, uploads
// it, forwards a copy to the error-reporting service, and when the intake
// refuses a device whose attestation just failed, sends the copy without the
// bundle. Failures end in `error`, never escape. Owned through a shared
// pointer: a send keeps the model alive until it ends, and once disposed it
// notifies nobody.
class BugReportViewModel : public QObject, public std::enable_shared_from_this<BugReportViewModel> {
  Q_OBJECT

 public:
  // Makes a report id from the UTC time in milliseconds.
  using ReportIdGenerator = std::function<std::string(std::int64_t)>;

  static constexpr std::chrono::milliseconds kWithoutBundleLimit{20'000};

  struct Dependencies {
    std::shared_ptr<BugReportRepository> repository;
    std::shared_ptr<BugReportPackageBuilder> packageBuilder;
    std::shared_ptr<BugReportFeedbackSink> feedbackSink;
    std::shared_ptr<Clock> clock;         // null: the installed clock
    ReportIdGenerator reportIdGenerator;  // empty: generateBugReportId
  };

  static std::shared_ptr<BugReportViewModel> create(Dependencies dependencies);

  bool isSubmitting() const { return isSubmitting_; }
  const std::optional<std::string>& submittedReportId() const { return submittedReportId_; }
  bool sentWithoutBundle() const { return sentWithoutBundle_; }
  const std::optional<BugReportSubmissionError>& error() const { return error_; }
  bool isSignedIn() const { return repository()->currentUser().has_value(); }
  std::optional<std::string> contactEmail() const;

  // True when the report went out, with or without its bundle; false when
  // the send failed or another one was running.
  QCoro::Task<bool> submit(std::string summary, std::string description, std::string stepsToReproduce,
                           bool contactAllowed, std::optional<std::string> contactEmail);
  void dispose();

 signals:
  void changed();

 private:
  explicit BugReportViewModel(Dependencies dependencies);
  const std::shared_ptr<BugReportRepository>& repository() const { return deps_.repository; }
  void notify();
  static QCoro::Task<bool> run(std::shared_ptr<BugReportViewModel> self, BugReportUser user, BugReportDraft draft,
                               std::string reportId, DateTime createdAt);
  static QCoro::Task<bool> sendWithoutBundle(std::shared_ptr<BugReportViewModel> self, BugReportSubmission submission,
                                             std::exception_ptr refusal);
  static QCoro::Task<void> forwardFeedback(std::shared_ptr<BugReportViewModel> self, BugReportSubmission submission,
                                           BugReportUploadResult result);

  Dependencies deps_;
  bool isSubmitting_ = false;
  std::optional<std::string> submittedReportId_;
  bool sentWithoutBundle_ = false;
  std::optional<BugReportSubmissionError> error_;
  bool disposed_ = false;
};

// "bug_<ms>_" and four hexadecimal digits from the system's secure random source.
std::string generateBugReportId(std::int64_t utcMillis);

}  // namespace quorvane::bug_report
