/*
 * Takes a bug report through the backend's intake in three steps: stage it, store the bundle at
 * the path the intake names, then ask for completion. Staging doubles as the status query, since
 * sending the same request again tells whether the report is still "staging" or already
 * "uploaded". When the completion call fails in a way that leaves its effect unknown, a recovery
 * loop probes that status and may repeat the completion. A shared context carries the report id,
 * the staged path, the object generation and the original request from the upload into the
 * recovery. Failures are mostly captured with settle and examined afterwards, so that they can be
 * logged and sorted before being rethrown.
 */
#include "core/features/bug_report/data/firebase_bug_report_repository.h"

#include <algorithm>
#include <array>

#include "core/features/cloud/data/cloud_failure_classification.h"
#include "core/platform/async/completer.h"
#include "core/platform/async/settled.h"
#include "core/platform/async/time_limit.h"
#include "core/platform/database/error_text.h"
#include "core/platform/logging/app_log.h"

namespace quorvane::bug_report {

using nlohmann::json;
using nlohmann::ordered_json;
using std::chrono::milliseconds;

namespace {

constexpr const char* kInvalidStaging = "Invalid bug report staging response.";
constexpr const char* kInvalidMetadata = "Invalid bug report upload metadata.";
// Pauses between recovery probes. After the sixth, the 30 seconds repeat for as long as the window
// lasts.
constexpr std::array<milliseconds, 6> kBackoff{milliseconds(1'000),  milliseconds(2'000),  milliseconds(4'000),
                                               milliseconds(8'000),  milliseconds(15'000), milliseconds(30'000)};


// An exception_ptr can only be inspected by rethrowing it. Subclasses of the callable's exception
// match too; other errors have no code.
std::optional<std::string> callableCode(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const cloud::CallableFunctionsException& e) {
    return e.code();
  } catch (...) {
    return std::nullopt;
  }
}

// A failure after which the intake may have done its work all the same.
bool isAmbiguousUploadFailure(const std::exception_ptr& error) {
  // Any code outside this list counts as a definite answer: "permission-denied", for example, ends
  // the recovery, while "unavailable" lets it go on.
  static constexpr std::array<std::string_view, 5> kCodes{"deadline-exceeded", "unavailable", "internal", "unknown",
                                                          "aborted"};
  // A callable's error is judged by its code alone. Of the other errors only an exceeded time
  // limit is ambiguous, so an answer that fails decoding counts as definite.
  if (const auto code = callableCode(error)) return std::find(kCodes.begin(), kCodes.end(), *code) != kCodes.end();
  try {
    std::rethrow_exception(error);
  } catch (const TimeLimitExceeded&) {
    return true;
  } catch (...) {
    return false;
  }
}

// How logs name a failure: the callable's code, else the error's type.
std::string uploadFailureCategory(const std::exception_ptr& error) {
  return callableCode(error).value_or(db::errorTypeName(error));
}

// The clock is taken by value so that the coroutine itself keeps it alive while suspended. The
// timer handle likewise stays in the coroutine's frame until the wait is over.
QCoro::Task<void> waitOnClock(std::shared_ptr<Clock> clock, milliseconds delay) {
  Completer<void> done;
  auto timer = clock->startTimer(delay, [done]() mutable { done.complete(); });
  auto waiting = done.future().wait();
  co_await std::move(waiting);
}

}  // namespace

// Every line of one upload names the report and whether its sender is anonymous.
struct FirebaseBugReportRepository::Context {
  std::string reportId;
  bool anonymous = true;
  std::string storagePath;
  // Empty when the storage reported no generation; the completion request then leaves it out.
  std::optional<std::string> generation;
  // Kept whole because every recovery probe sends this same request again.
  ordered_json stageRequest;

  LogFields fields(LogFields extra = {}) const {
    LogFields all{{"reportId", reportId}, {"anonymous", anonymous}};
    for (const auto& [key, value] : extra) all.set(key, value);
    return all;
  }
  const AppLogger& log() const { return AppLog::of("bug_report"); }
};

// An absent result, a foreign report id, an empty path or an unknown status is refused as a
// staging error, and so is metadata that is missing or not an object. The metadata message is for
// an object that is empty or holds a value other than a string, such as {"a": 1}.
BugReportStageResponse decodeBugReportStageResponse(const std::optional<json>& result, const std::string& reportId) {
  if (!result || !result->is_object()) throw BugReportFormatError(kInvalidStaging);
  const json& answer = *result;
  const auto id = answer.find("reportId");
  const auto path = answer.find("storagePath");
  const auto metadata = answer.find("uploadMetadata");
  const auto status = answer.find("status");
  // The type test must come before get_ref, which throws the JSON library's own error on a value
  // that is not a string. Comparing the id keeps an answer about another report from being used.
  const bool idMatches = id != answer.end() && id->is_string() && id->get_ref<const std::string&>() == reportId;
  const bool pathValid = path != answer.end() && path->is_string() && !path->get_ref<const std::string&>().empty();
  const bool statusValid = status != answer.end() && status->is_string() &&
                           (*status == "staging" || *status == "uploaded");
  if (!idMatches || !pathValid || !statusValid || metadata == answer.end() || !metadata->is_object()) {
    throw BugReportFormatError(kInvalidStaging);
  }
  BugReportStageResponse response;
  for (const auto& [key, value] : metadata->items()) {
    if (!value.is_string()) throw BugReportFormatError(kInvalidMetadata);
    response.uploadMetadata.emplace(key, value.get<std::string>());
  }
  // This holds for an "uploaded" answer as well, although its metadata is not used afterwards.
  if (response.uploadMetadata.empty()) throw BugReportFormatError(kInvalidMetadata);
  response.storagePath = path->get<std::string>();
  response.alreadyUploaded = *status == "uploaded";
  return response;
}

// Every key is sent every time: steps may be an empty string, and the contact address is null
// unless the user agreed and has one. The consent rule is the same as in the bundle's report, so
// the two agree.
ordered_json bugReportStageRequest(const BugReportSubmission& submission) {
  const auto& draft = submission.draft;
  const auto& package = submission.package;
  const bool contactAllowed = draft.contactAllowed && submission.user.email.has_value();
  ordered_json data;
  data["reportId"] = submission.reportId;
  data["summary"] = draft.summary;
  data["description"] = draft.description;
  data["stepsToReproduce"] = draft.stepsToReproduce;
  data["contactAllowed"] = contactAllowed;
  data["contactEmail"] = contactAllowed ? ordered_json(*submission.user.email) : ordered_json(nullptr);
  data["appName"] = package.appInfo.appName;
  data["appVersion"] = package.appInfo.version;
  data["appBuildNumber"] = package.appInfo.buildNumber;
  data["packageName"] = package.appInfo.packageName;
  data["platform"] = package.platform;
  data["platformVersion"] = package.platformVersion;
  data["locale"] = package.locale;
  data["diagnosticEntryCount"] = package.diagnosticEntryCount;
  data["bundleSizeBytes"] = package.sizeBytes();
  data["bundleChecksumSha256"] = package.bundleChecksumSha256;
  return data;
}

FirebaseBugReportBundleStorage::FirebaseBugReportBundleStorage(std::shared_ptr<cloud::CloudObjectStorage> objects)
    : objects_(std::move(objects)) {}

QCoro::Task<BugReportStoredBundle> FirebaseBugReportBundleStorage::upload(std::vector<std::uint8_t> bytes,
                                                                          std::string contentType,
                                                                          std::map<std::string, std::string> metadata,
                                                                          std::string path) {
  auto putting = objects_->put(std::move(path), std::move(bytes), std::move(contentType), std::move(metadata));
  const cloud::CloudObjectMetadata stored = co_await std::move(putting);
  BugReportStoredBundle bundle;
  // Zero or less means no generation is known, and the field stays empty rather than becoming "0".
  if (stored.generation > 0) bundle.generation = std::to_string(stored.generation);
  co_return bundle;
}

FirebaseBugReportRepository::FirebaseBugReportRepository(Dependencies dependencies)
    : deps_(std::move(dependencies)), clock_(deps_.clock ? deps_.clock : Clock::currentShared()) {
  // The default delay captures the shared clock and not `this`, so it measures on the same clock
  // as the recovery window and does not depend on the repository's address.
  if (!deps_.recoveryDelay) {
    deps_.recoveryDelay = [clock = clock_](milliseconds delay) { return waitOnClock(clock, delay); };
  }
}

std::shared_ptr<FirebaseBugReportRepository> FirebaseBugReportRepository::create(
    std::shared_ptr<account::FirebaseAuthRepository> auth, std::shared_ptr<cloud::HttpsCallableFunctions> callables,
    std::shared_ptr<cloud::CloudObjectStorage> objects) {
  Dependencies dependencies;
  // One object fills both roles: it tells who is signed in and provides the anonymous session.
  dependencies.auth = auth;
  dependencies.sessions = auth;
  dependencies.callables = std::move(callables);
  dependencies.bundleStorage = std::make_shared<FirebaseBugReportBundleStorage>(std::move(objects));
  return std::make_shared<FirebaseBugReportRepository>(std::move(dependencies));
}

std::optional<BugReportUser> FirebaseBugReportRepository::currentUser() const {
  if (!deps_.auth) return std::nullopt;
  const auto session = deps_.auth->currentSession();
  if (!session || !session->hasUsableSession()) return std::nullopt;
  return BugReportUser{session->uid, session->email};
}

// The first staging call. Only "unauthenticated" is turned into the refusal type, by which callers
// can tell that case apart; other failures pass through unchanged.
QCoro::Task<BugReportStageResponse> FirebaseBugReportRepository::stage(ordered_json request) const {
  const std::string reportId = request["reportId"].get<std::string>();
  auto calling = settle(deps_.callables->call("stageBugReport", json(request)));
  auto outcome = co_await std::move(calling);
  if (outcome.failed()) {
    try {
      // On a failed outcome get() rethrows the stored error, so the decoding below is reached only
      // with a real answer.
      std::move(outcome).get();
    } catch (const cloud::CallableFunctionsException& e) {
      if (e.code() == "unauthenticated") throw BugReportIntakeRefusedException(e);
      throw;
    }
  }
  co_return decodeBugReportStageResponse(std::move(outcome).get(), reportId);
}

// Same callable as staging, but under a time limit on the repository's clock, and with errors left
// as they are because the recovery sorts them itself. Running out of time surfaces as
// TimeLimitExceeded, which counts as ambiguous.
QCoro::Task<BugReportStageResponse> FirebaseBugReportRepository::probe(ordered_json request, milliseconds limit) const {
  const std::string reportId = request["reportId"].get<std::string>();
  auto calling = withinTimeLimit(deps_.callables->call("stageBugReport", json(request)), limit, clock_);
  const std::optional<json> result = co_await std::move(calling);
  co_return decodeBugReportStageResponse(result, reportId);
}

QCoro::Task<void> FirebaseBugReportRepository::complete(std::string reportId,
                                                        std::optional<std::string> generation) const {
  json data{{"reportId", std::move(reportId)}};
  // The key is left out altogether, not sent as null, when no generation is known.
  if (generation) data["generation"] = *generation;
  auto calling = deps_.callables->call("completeBugReport", std::move(data), kCompletionBudget);
  co_await std::move(calling);
}

QCoro::Task<BugReportUploadResult> FirebaseBugReportRepository::uploadReport(BugReportSubmission submission) {
  auto context = std::make_shared<Context>();
  context->reportId = submission.reportId;
  context->anonymous = !submission.user.userId.has_value();
  // Built while the submission is still whole; the bundle's bytes are moved out of it further
  // down.
  context->stageRequest = bugReportStageRequest(submission);
  const auto& log = context->log();

  if (deps_.sessions) {
    // The outcome is dropped on purpose: if no session could be made, staging still runs and its
    // answer decides.
    auto ensuring = settle(deps_.sessions->ensureAnonymousSession());
    co_await std::move(ensuring);
  }
  log.info("Requesting secure bug report staging.", context->fields({{"sizeBytes", submission.package.sizeBytes()}}));

  auto staging = stage(context->stageRequest);
  const BugReportStageResponse staged = co_await std::move(staging);
  // Happens when a report with this id was completed before. The bundle is neither stored nor
  // completed a second time.
  if (staged.alreadyUploaded) {
    log.info("Bug report was already completed by secure intake.", context->fields());
    co_return BugReportUploadResult{staged.storagePath};
  }
  context->storagePath = staged.storagePath;

  auto uploading = settle(deps_.bundleStorage->upload(std::move(submission.package.bytes), kContentType,
                                                      staged.uploadMetadata, staged.storagePath));
  auto uploaded = co_await std::move(uploading);
  if (uploaded.failed()) {
    const auto error = uploaded.error;
    log.error("Bug report bundle upload failed after secure staging.",
              context->fields({{"errorType", db::errorTypeName(error)},
                               {"code", cloud::remoteFailureCode(error).value_or("none")}}));
    // No recovery here: completion has not been requested yet, so there is no lost answer to look
    // for.
    std::rethrow_exception(error);
  }
  context->generation = std::move(uploaded).get().generation;
  if (!context->generation) {
    log.debug("Storage upload omitted its generation; secure intake will discover it.", context->fields());
  }

  // Taken before the call so that its duration counts against the recovery window. If the call
  // fails after 40 seconds, 110 of the 150 remain; if it used up all 150, recovery starts with its
  // one final probe.
  const std::int64_t started = nowMs();
  auto completing = settle(complete(context->reportId, context->generation));
  auto completion = co_await std::move(completing);
  if (!completion.failed()) {
    log.info("Uploaded bug report through secure intake.", context->fields());
    co_return BugReportUploadResult{context->storagePath};
  }
  const auto firstError = completion.error;
  const std::string completionCategory = uploadFailureCategory(firstError);
  if (!isAmbiguousUploadFailure(firstError)) {
    log.error("Bug report completion was rejected without recovery.",
              context->fields({{"completionCategory", completionCategory}}));
    std::rethrow_exception(firstError);
  }
  log.warning("Bug report completion response failed; checking intake state.",
              context->fields({{"completionCategory", completionCategory}}));
  auto recovering = recover(context, firstError, kCompletionBudget - milliseconds(nowMs() - started));
  co_return co_await std::move(recovering);
}

// Finds out what became of a completion whose answer was lost. It returns once a probe reports
// "uploaded" or a repeated completion succeeds; otherwise it throws. `remaining` may be zero or
// negative on entry.
QCoro::Task<BugReportUploadResult> FirebaseBugReportRepository::recover(std::shared_ptr<Context> context,
                                                                        std::exception_ptr firstError,
                                                                        milliseconds remaining) const {
  const auto& log = context->log();
  const std::string completionCategory = uploadFailureCategory(firstError);
  // Grants one more probe after the window has run out. It is cleared when that probe starts and
  // granted again by each repeated completion.
  bool finalProbeAllowed = true;
  bool retried = false;
  // Set by an ambiguous retry: the second repeat, the takeover, is held back until the new window
  // has run out.
  bool waitingForTakeover = false;
  bool tookOver = false;
  // Set after an ambiguous takeover. No repeats are left, so the rest of the window is slept
  // through in one go before the last probe.
  bool waitOutWindow = false;
  std::int64_t probeAttempts = 0;
  std::size_t backoffIndex = 0;
  std::string lastProbeCategory = "not_started";

  // Ends because at most two completion calls can reopen the window, and in between each pass
  // shortens it or spends the final probe.
  while (remaining.count() > 0 || finalProbeAllowed) {
    const bool finalCycle = remaining.count() <= 0;
    if (finalCycle) finalProbeAllowed = false;

    ++probeAttempts;
    const std::int64_t probeStarted = nowMs();
    // With no time left, `remaining` would be a useless limit, so the final probe gets its own 15
    // seconds.
    auto probing = settle(probe(context->stageRequest, finalCycle ? kFinalProbeLimit : remaining));
    auto probed = co_await std::move(probing);
    std::optional<BugReportStageResponse> answer;
    if (!probed.failed()) {
      answer = std::move(probed).get();
    } else if (isAmbiguousUploadFailure(probed.error)) {
      lastProbeCategory = uploadFailureCategory(probed.error);
    } else {
      log.error("Bug report completion probe was authoritatively rejected.",
                context->fields({{"completionCategory", completionCategory},
                                 {"probeCategory", uploadFailureCategory(probed.error)},
                                 {"probeAttempts", probeAttempts}}));
      // A definite rejection of the probe says nothing about the completion, so the caller
      // receives the completion's own error; the probe's is only logged.
      std::rethrow_exception(firstError);
    }
    // May go below zero, which the checks below treat like zero.
    remaining -= milliseconds(nowMs() - probeStarted);

    if (answer && answer->alreadyUploaded) {
      log.info("Confirmed bug report completion after response failure.",
               context->fields({{"probeAttempts", probeAttempts}}));
      co_return BugReportUploadResult{answer->storagePath};
    }

    bool madeCompletionCall = false;
    if (answer) {
      // The first "staging" answer leads to the retry at once, without a pause. A later one leads
      // to the takeover only on a final probe, after the retry was ambiguous. Example: probe says
      // "staging", retry times out, probes go on with pauses until the window is over, the final
      // probe still says "staging", takeover.
      const bool isRetry = !retried;
      const bool isTakeover = !isRetry && finalCycle && waitingForTakeover && !tookOver;
      if (isRetry || isTakeover) {
        madeCompletionCall = true;
        if (isTakeover) {
          tookOver = true;
          waitingForTakeover = false;
        }
        const std::int64_t callStarted = nowMs();
        auto completing = settle(complete(context->reportId, context->generation));
        auto completion = co_await std::move(completing);
        if (!completion.failed()) {
          log.info("Completed bug report through bounded completion recovery.",
                   context->fields({{"probeAttempts", probeAttempts}, {"takeover", isTakeover}}));
          co_return BugReportUploadResult{context->storagePath};
        }
        const auto error = completion.error;
        const std::string retryCategory = uploadFailureCategory(error);
        lastProbeCategory = std::string("completion_") + (isTakeover ? "takeover" : "retry") + "_" + retryCategory;
        // Unlike a rejected probe, a rejected repeat is a verdict on the completion itself, so its
        // own error is thrown instead of the first one.
        if (!isAmbiguousUploadFailure(error)) {
          log.error("Bug report completion recovery was authoritatively rejected.",
                    context->fields({{"completionCategory", completionCategory},
                                     {"retryCategory", retryCategory},
                                     {"probeAttempts", probeAttempts},
                                     {"takeover", isTakeover}}));
          std::rethrow_exception(error);
        }
        if (isTakeover) {
          waitOutWindow = true;
          log.debug("Bug report completion recovery remained ambiguous.",
                    context->fields({{"retryCategory", retryCategory},
                                     {"probeAttempts", probeAttempts},
                                     {"takeover", isTakeover}}));
        } else {
          waitingForTakeover = true;
          log.debug("Bug report completion retry was ambiguous; waiting for takeover.",
                    context->fields({{"probeAttempts", probeAttempts}, {"leaseBlocked", callableCode(error) == "aborted"}}));
        }
        // Every completion call opens a fresh window.
        remaining = kCompletionBudget - milliseconds(nowMs() - callStarted);
        // If this pass was a final one, the flag has just been cleared. Without setting it again,
        // a repeat that used up its whole window would end the loop with no check of its effect.
        finalProbeAllowed = true;
        retried = true;
      } else {
        lastProbeCategory = "staging";
      }
    }

    if (finalCycle && !madeCompletionCall) break;
    // Nothing left to wait for: go straight to the loop's condition, which allows the final probe
    // if it is still due.
    if (remaining.count() <= 0) continue;

    // The pauses run 1, 2, 4, 8, 15, 30, 30 seconds and so on, and a new window carries on where
    // the last one stopped. The cut to `remaining` makes the final probe follow directly: with 20
    // seconds left, a pause of 30 becomes 20.
    const milliseconds delay = waitOutWindow ? remaining : kBackoff[std::min(backoffIndex, kBackoff.size() - 1)];
    const milliseconds planned = std::min(delay, remaining);
    const std::int64_t waitStarted = nowMs();
    auto waiting = settle(deps_.recoveryDelay(planned));
    auto waited = co_await std::move(waiting);
    if (waited.failed()) {
      log.error("Bug report completion recovery delay failed.",
                context->fields({{"delayErrorType", db::errorTypeName(waited.error)}}));
      // A failed delay is logged, but the caller still gets the completion error that started the
      // recovery.
      std::rethrow_exception(firstError);
    }
    // Takes off at least the planned time, so the window shrinks even when a replaced delay
    // returns at once. A planned 4 seconds costs 4 if the clock did not move and 4.2 if it moved
    // that far.
    remaining -= std::max(milliseconds(nowMs() - waitStarted), planned);
    if (!waitOutWindow) ++backoffIndex;
  }

  // Reached when the last probe failed ambiguously or still said "staging" with no repeat left.
  // The report may yet be completed by the backend, so the log says unconfirmed, and the first
  // error goes to the caller.
  log.error("Bug report completion remained unconfirmed after recovery window.",
            context->fields({{"completionCategory", completionCategory},
                             {"lastProbeCategory", lastProbeCategory},
                             {"probeAttempts", probeAttempts}}));
  std::rethrow_exception(firstError);
}

}  // namespace quorvane::bug_report
