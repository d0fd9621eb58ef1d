/*
 * Carries one bug report from the dialog's input to its outcome: build the package, upload it,
 * then forward a copy to the feedback sink, or try the copy alone when the intake refuses the
 * upload. submit checks and prepares the input synchronously, then hands over to run, a static
 * coroutine that holds its own shared pointer to the model. isSubmitting_ is the gate that admits
 * one submission at a time. The outcome fields are written before notify, so that listeners
 * reading them on changed() see the new state.
 */
#include "core/features/bug_report/presentation/bug_report_view_model.h"

#include <QRandomGenerator>

#include "core/features/cloud/data/cloud_failure_classification.h"
#include "core/platform/async/settled.h"
#include "core/platform/async/time_limit.h"
#include "core/platform/database/error_text.h"
#include "core/platform/logging/app_log.h"
#include "core/platform/observability/app_observability.h"
#include "core/platform/observability/performance_monitor.h"

namespace quorvane::bug_report {
namespace {

const AppLogger& bugReportViewLog() { return AppLog::of("bug_report"); }

// An exception_ptr reveals its type only by being rethrown and caught. The pointer must not be
// null, which holds in run because both failing paths set it first.
bool isIntakeRefusal(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const BugReportIntakeRefusedException&) {
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace

std::string generateBugReportId(std::int64_t utcMillis) {
  auto* random = QRandomGenerator::system();
  std::array<int, 4> digits{};
  // bounded(16) yields 0 to 15, the range formatBugReportId expects. Four digits allow 65,536
  // different suffixes within the same millisecond.
  for (auto& digit : digits) digit = static_cast<int>(random->bounded(16));
  return formatBugReportId(utcMillis, digits);
}

std::shared_ptr<BugReportViewModel> BugReportViewModel::create(Dependencies dependencies) {
  // The constructor is private, which rules out std::make_shared. The object has to be owned by a
  // shared pointer because submit calls shared_from_this.
  return std::shared_ptr<BugReportViewModel>(new BugReportViewModel(std::move(dependencies)));
}

BugReportViewModel::BugReportViewModel(Dependencies dependencies) : deps_(std::move(dependencies)) {
  // The clock and the id generator get defaults here, so submit can use them without a check. The
  // other three dependencies have no fallback and are dereferenced as they are.
  if (!deps_.clock) deps_.clock = Clock::currentShared();
  if (!deps_.reportIdGenerator) deps_.reportIdGenerator = &generateBugReportId;
}

std::optional<std::string> BugReportViewModel::contactEmail() const {
  // An empty result means either that nobody is signed in or that the account has no address.
  if (auto user = repository()->currentUser()) return user->email;
  return std::nullopt;
}

// This only silences notifications; a send already under way runs on and still updates the fields.
void BugReportViewModel::dispose() { disposed_ = true; }

void BugReportViewModel::notify() {
  if (!disposed_) emit changed();
}

QCoro::Task<bool> BugReportViewModel::submit(std::string summary, std::string description,
                                             std::string stepsToReproduce, bool contactAllowed,
                                             std::optional<std::string> contactEmail) {
  // A second call during a send returns at once and changes nothing. There is no suspension
  // between this check and setting isSubmitting_, so two calls on the same thread cannot both get
  // through.
  if (isSubmitting_) co_return false;
  BugReportUser user;
  if (auto current = repository()->currentUser()) {
    user = *current;
  } else {
    // The typed address matters only when nobody is signed in, and a blank one counts as none.
    const std::string typed = contactEmail ? trimmedText(*contactEmail) : std::string();
    if (!typed.empty()) user.email = typed;
  }
  // One clock reading serves both the report id and the creation time, so the two agree.
  const std::int64_t nowMs = deps_.clock->nowMs();
  std::string reportId = deps_.reportIdGenerator(nowMs);
  // Consent counts only together with an address: a ticked box with a blank field gives
  // contactAllowed false.
  BugReportDraft draft =
      BugReportDraft::make(summary, description, stepsToReproduce, contactAllowed && user.email.has_value());

  isSubmitting_ = true;
  error_.reset();
  notify();
  // The shared pointer keeps the model alive while run is suspended. Nothing after the await below
  // touches a member, so this coroutine does not depend on the object at that point.
  auto running = run(shared_from_this(), std::move(user), std::move(draft), std::move(reportId),
                     DateTime::fromEpochMilliseconds(nowMs, true));
  co_return co_await std::move(running);
}

QCoro::Task<bool> BugReportViewModel::run(std::shared_ptr<BugReportViewModel> self, BugReportUser user,
                                          BugReportDraft draft, std::string reportId, DateTime createdAt) {
  // The trace attributes carry yes/no values only, not the user id or the address.
  const TraceAttributes attributes{{"anonymous", user.userId ? "false" : "true"},
                                   {"contact_email", draft.contactAllowed ? "true" : "false"}};
  std::optional<BugReportSubmission> submission;
  std::exception_ptr failure;

  auto builder = self->deps_.packageBuilder;
  // The lambda captures copies because the draft, id and user are needed again for the submission
  // once the build is done.
  auto building = settle(PerformanceMonitor::trace(
      "bug_report_package_build",
      [builder, createdAt, draft, reportId, user] { return builder->build(createdAt, draft, reportId, user); },
      attributes));
  auto built = co_await std::move(building);
  if (built.failed()) {
    failure = built.error;
  } else {
    // `submission` is filled only after a successful build, so its being empty later marks a build
    // failure. The upload gets its own copy, leaving this one for the feedback or the fallback.
    submission = BugReportSubmission{reportId, user, draft, std::move(built).get()};
    auto repository = self->deps_.repository;
    const TraceMetrics metrics{{"package_size_bytes", submission->package.sizeBytes()}};
    auto uploading = settle(PerformanceMonitor::trace(
        "bug_report_upload", [repository, sent = *submission] { return repository->uploadReport(sent); }, attributes,
        metrics));
    auto uploaded = co_await std::move(uploading);
    if (!uploaded.failed()) {
      const BugReportUploadResult result = std::move(uploaded).get();
      // Success is published before the feedback is forwarded, so listeners need not wait for it.
      // The task itself completes only after forwarding, and a forwarding failure does not change
      // its true result.
      self->submittedReportId_ = reportId;
      bugReportViewLog().info("Bug report submitted reportId=" + reportId + ".");
      self->isSubmitting_ = false;
      self->notify();
      auto forwarding = forwardFeedback(self, *submission, result);
      co_await std::move(forwarding);
      self->notify();
      co_return true;
    }
    failure = uploaded.error;
  }

  // Only a refused upload qualifies for the fallback; a failed build has no submission to send. If
  // the fallback does not succeed either, the original refusal is what gets recorded below.
  if (submission && isIntakeRefusal(failure)) {
    auto sending = sendWithoutBundle(self, *submission, failure);
    const bool sent = co_await std::move(sending);
    if (sent) {
      self->isSubmitting_ = false;
      self->notify();
      co_return true;
    }
  }
  self->error_ = BugReportSubmissionError::failed;
  // A failure without a remote code is recorded as "none".
  const std::string code = cloud::remoteFailureCode(failure).value_or("none");
  auto recording = AppObservability::recordNonFatal(failure, StackTrace{"BugReportViewModel.submit"},
                                                    "bug_report_submit_failed", "bug_report",
                                                    "bug_report_submit_failed " + code, LogFields{{"error_code", code}});
  co_await std::move(recording);
  // The gate opens, and listeners hear of the error, only after the failure has been recorded.
  self->isSubmitting_ = false;
  self->notify();
  co_return false;
}

// The submission is taken by value so that the coroutine owns it across its suspensions. Each
// false return leaves the model's fields unchanged, and run then reports the send as failed.
QCoro::Task<bool> BugReportViewModel::sendWithoutBundle(std::shared_ptr<BugReportViewModel> self,
                                                        BugReportSubmission submission, std::exception_ptr refusal) {
  auto refreshing = AppObservability::refreshAppCheckStatus();
  // The refresh is awaited before the status is queried. Without a recent failure there is no
  // fallback.
  co_await std::move(refreshing);
  if (!AppObservability::appCheckRecentlyFailed()) co_return false;

  const auto& log = bugReportViewLog();
  // isSubmitting_ is still set during this send, so it is given a limit of 20,000 ms, or 20
  // seconds, measured with the model's own clock.
  auto sending = settle(withinTimeLimit(self->deps_.feedbackSink->send(BugReportFeedback::withoutBundle(submission)),
                                        kWithoutBundleLimit, self->deps_.clock));
  auto sent = co_await std::move(sending);
  if (sent.failed()) {
    log.warning("Bug report could not be sent without its bundle.",
                {{"report_id", submission.reportId}, {"error", db::errorTypeName(sent.error)}});
    co_return false;
  }
  // The sink can fail in two ways, with an error (handled above) or by answering false, and both
  // end the fallback.
  if (!std::move(sent).get()) {
    log.warning("Bug report without its bundle was not accepted.", {{"report_id", submission.reportId}});
    co_return false;
  }
  // These are set only once the sink has accepted the copy; run sends the notification after this
  // returns.
  self->submittedReportId_ = submission.reportId;
  self->sentWithoutBundle_ = true;
  LogFields parameters{{"report_id", submission.reportId}};
  for (const auto& [key, value] : AppObservability::appCheckReportParameters()) parameters.set(key, value);
  // The refusal is still recorded, but as an expected failure, because the report did go out.
  auto recording = AppObservability::recordExpectedFailure(refusal, "bug_report_sent_without_bundle", "bug_report",
                                                           std::move(parameters));
  co_await std::move(recording);
  co_return true;
}

QCoro::Task<void> BugReportViewModel::forwardFeedback(std::shared_ptr<BugReportViewModel> self,
                                                      BugReportSubmission submission, BugReportUploadResult result) {
  auto sending = settle(self->deps_.feedbackSink->send(BugReportFeedback::forSubmission(submission, result)));
  auto sent = co_await std::move(sending);
  // Errors are logged and recorded but not passed back: by now the upload has succeeded, and run
  // returns true either way.
  if (!sent.failed()) co_return;
  bugReportViewLog().warning("Bug report feedback forwarding failed.",
                             {{"report_id", submission.reportId}, {"error", db::errorTypeName(sent.error)}});
  auto recording = AppObservability::recordNonFatal(sent.error, StackTrace{"BugReportViewModel.forwardFeedback"},
                                                    "bug_report_feedback_forward_failed", "bug_report");
  co_await std::move(recording);
}

}  // namespace quorvane::bug_report
