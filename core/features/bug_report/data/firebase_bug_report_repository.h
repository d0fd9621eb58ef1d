#pragma once

#include <QCoro/QCoroTask>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/features/account/data/auth_repository.h"
#include "core/features/bug_report/data/bug_report_repository.h"
#include "core/features/cloud/data/cloud_object_storage.h"
#include "core/features/cloud/data/https_callable_functions.h"
#include "core/platform/json/json_value.h"
#include "core/platform/time/clock.h"

namespace quorvane::bug_report {

// What the intake answered to "stageBugReport".
struct BugReportStageResponse {
  std::string storagePath;
  std::map<std::string, std::string> uploadMetadata;
  bool alreadyUploaded = false;
};

// Checks the answer exactly; throws BugReportFormatError with "Invalid bug
// report upload metadata." when only the metadata is wrong, else "Invalid bug
// report staging response.".
BugReportStageResponse decodeBugReportStageResponse(const std::optional<nlohmann::json>& result,
                                                    const std::string& reportId);

// The "stageBugReport" request data of a submission, keys in the intake's order.
nlohmann::ordered_json bugReportStageRequest(const BugReportSubmission& submission);

// The bundle in the cloud's object storage, with its content type and the
// intake's metadata; answers the stored object's generation.
class FirebaseBugReportBundleStorage final : public BugReportBundleStorage {
 public:
  explicit FirebaseBugReportBundleStorage(std::shared_ptr<cloud::CloudObjectStorage> objects);
  QCoro::Task<BugReportStoredBundle> upload(std::vector<std::uint8_t> bytes, std::string contentType,
                                            std::map<std::string, std::string> metadata, std::string path) override;

 private:
  std::shared_ptr<cloud::CloudObjectStorage> objects_;
};

// Sends reports through the backend's intake: stage, upload the bundle to the
// staged path, complete. A completion whose answer is lost (time-out,
// unavailable, ...) is followed by probes of the report's state within a
// bounded window, with at most one retry and one takeover of the completion,
// so a report the intake already took is not reported as failed. All waits
// and limits run on the replaceable clock. Holds no state between reports.
class FirebaseBugReportRepository final : public BugReportRepository {
 public:
  using RecoveryDelay = std::function<QCoro::Task<void>(std::chrono::milliseconds)>;

  static constexpr std::chrono::milliseconds kCompletionBudget{150'000};
  static constexpr std::chrono::milliseconds kFinalProbeLimit{15'000};
  static constexpr const char* kContentType = "application/zip";

  struct Dependencies {
    std::shared_ptr<account::AuthRepository> auth;
    // Makes sure a backend identity exists before staging; none: nothing to ensure.
    std::shared_ptr<account::AnonymousSessionProvisioner> sessions;
    std::shared_ptr<cloud::HttpsCallableFunctions> callables;
    std::shared_ptr<BugReportBundleStorage> bundleStorage;
    RecoveryDelay recoveryDelay;    // empty: a timer on the clock
    std::shared_ptr<Clock> clock;  // null: the installed clock
  };

  explicit FirebaseBugReportRepository(Dependencies dependencies);

  // Over the application's authentication repository, its callables client and the cloud's object storage.
  static std::shared_ptr<FirebaseBugReportRepository> create(std::shared_ptr<account::FirebaseAuthRepository> auth,
                                                             std::shared_ptr<cloud::HttpsCallableFunctions> callables,
                                                             std::shared_ptr<cloud::CloudObjectStorage> objects);

  QCoro::Task<BugReportUploadResult> uploadReport(BugReportSubmission submission) override;
  std::optional<BugReportUser> currentUser() const override;

 private:
  struct Context;
  QCoro::Task<BugReportStageResponse> stage(nlohmann::ordered_json request) const;
  QCoro::Task<BugReportStageResponse> probe(nlohmann::ordered_json request, std::chrono::milliseconds limit) const;
  QCoro::Task<void> complete(std::string reportId, std::optional<std::string> generation) const;
  QCoro::Task<BugReportUploadResult> recover(std::shared_ptr<Context> context, std::exception_ptr firstError,
                                             std::chrono::milliseconds remaining) const;
  std::int64_t nowMs() const { return clock_->nowMs(); }

  Dependencies deps_;
  std::shared_ptr<Clock> clock_;
};

}  // namespace quorvane::bug_report
