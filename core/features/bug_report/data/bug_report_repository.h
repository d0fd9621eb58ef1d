#pragma once

#include <QCoro/QCoroTask>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/features/bug_report/domain/bug_report.h"
#include "core/features/cloud/data/https_callable_functions.h"

namespace quorvane::bug_report {

// The backend's intake refused to stage a report ("unauthenticated"): the
// caller may still send the report without its bundle.
class BugReportIntakeRefusedException : public cloud::CallableFunctionsException {
 public:
  explicit BugReportIntakeRefusedException(const cloud::CallableFunctionsException& refusal)
      : cloud::CallableFunctionsException(refusal.code(), refusal.message(), refusal.details()) {}
};

// An intake answer that is not one this client understands.
class BugReportFormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Where reports go: the upload of one submission, and who sends.
class BugReportRepository {
 public:
  virtual ~BugReportRepository() = default;
  // Fails with the intake's, the storage's or the completion's error.
  virtual QCoro::Task<BugReportUploadResult> uploadReport(BugReportSubmission submission) = 0;
  // The signed-in user with a usable account; none for guests and signed-out users.
  virtual std::optional<BugReportUser> currentUser() const = 0;
};

// Object storage for the bundle.
class BugReportBundleStorage {
 public:
  virtual ~BugReportBundleStorage() = default;
  virtual QCoro::Task<BugReportStoredBundle> upload(std::vector<std::uint8_t> bytes, std::string contentType,
                                                    std::map<std::string, std::string> metadata,
                                                    std::string path) = 0;
};

// The error-reporting service's copy of a report.
class BugReportFeedbackSink {
 public:
  virtual ~BugReportFeedbackSink() = default;
  // True when the service accepted it.
  virtual QCoro::Task<bool> send(BugReportFeedback feedback) = 0;
};

}  // namespace quorvane::bug_report
