/*
 * Runs sync detection for the selected clip group, keeps one outcome per method and tracks the
 * working offset beside the last automatic one. configureSelection() sets the target and its
 * methods; run() then calls the injected detect function, whose reports and final breakdown fill
 * `outcomes_`, and applyMethod() passes a chosen outcome to the injected apply function.
 * `running_` and `applying_` keep these two from overlapping. Each of them, a change of target and
 * disposal raise `generation_`, so an answer that arrives late is recognised and dropped.
 * Listeners hear of changes through `changed` until disposal.
 */
#include "core/features/video_sync/presentation/session_video_auto_sync_controller.h"

#include <QPointer>
#include <algorithm>

#include "core/features/video_sync/presentation/video_sync_log.h"
#include "core/platform/async/settled.h"
#include "core/platform/database/error_text.h"
#include "core/platform/logging/app_log.h"

namespace quorvane::video_sync {

namespace {

struct RunMessages {
  const char* start;
  const char* single;
  const char* applied;
  const char* noResult;
  const char* failure;
};

// The texts are static, so the returned reference stays valid across the waits of a run.
const RunMessages& messagesFor(VideoAutoSyncMode mode) {
  static const RunMessages automatic{
      "Automatic video auto-sync started", "Automatic video auto-sync method run on its own",
      "Automatic video auto-sync applied a result", "Automatic video auto-sync found no applicable result",
      "Automatic video auto-sync controller failed"};
  static const RunMessages onDemand{
      "On-demand video auto-sync started", "On-demand video auto-sync method run on its own",
      "On-demand video auto-sync applied a result", "On-demand video auto-sync found no applicable result",
      "On-demand video auto-sync controller failed"};
  return mode == VideoAutoSyncMode::automatic ? automatic : onDemand;
}

// Automatic work logs at debug level, work the user asked for at info level.
void logRun(VideoAutoSyncMode mode, const char* message, LogFields fields) {
  if (mode == VideoAutoSyncMode::automatic) {
    syncLog().debug(message, std::move(fields));
  } else {
    syncLog().info(message, std::move(fields));
  }
}

}  // namespace

const char* sessionVideoAutoSyncRunResultName(SessionVideoAutoSyncRunResult result) {
  switch (result) {
    case SessionVideoAutoSyncRunResult::applied: return "applied";
    case SessionVideoAutoSyncRunResult::found: return "found";
    case SessionVideoAutoSyncRunResult::confirmed: return "confirmed";
    case SessionVideoAutoSyncRunResult::notFound: return "notFound";
    case SessionVideoAutoSyncRunResult::failed: return "failed";
    case SessionVideoAutoSyncRunResult::superseded: return "superseded";
    case SessionVideoAutoSyncRunResult::unavailable: return "unavailable";
  }
  return "failed";
}

// Only a capture window result depends on its method still being available. With the methods
// {chirp}, the source "captureWindow" gives false, while "loudness", "manual" and an absent source
// give true.
bool sessionVideoAutoSyncResultOffered(const std::optional<std::string>& source,
                                       const std::set<VideoAutoSyncMethod>& methods) {
  if (source && *source == videoAutoSyncMethodName(VideoAutoSyncMethod::captureWindow)) {
    return methods.contains(VideoAutoSyncMethod::captureWindow);
  }
  return true;
}

SessionVideoAutoSyncController::SessionVideoAutoSyncController(DetectFunction detect, ApplyFunction apply,
                                                               QObject* parent)
    : QObject(parent), detect_(std::move(detect)), apply_(std::move(apply)) {}

void SessionVideoAutoSyncController::notify() {
  if (!disposed_) emit changed();
}

// Returns a copy, so callers can keep it while `outcomes_` is changed, as run() does with the
// previous outcome.
std::optional<VideoAutoSyncMethodOutcome> SessionVideoAutoSyncController::outcomeOf(VideoAutoSyncMethod method) const {
  const auto it = std::find_if(outcomes_.begin(), outcomes_.end(), [&](const auto& o) { return o.method == method; });
  if (it == outcomes_.end()) return std::nullopt;
  return *it;
}

// Keeps at most one outcome per method. A replacement stays in its place and a new method goes to
// the end, so the list follows arrival, not the fixed method order.
void SessionVideoAutoSyncController::putOutcome(VideoAutoSyncMethodOutcome outcome) {
  const auto it =
      std::find_if(outcomes_.begin(), outcomes_.end(), [&](const auto& o) { return o.method == outcome.method; });
  if (it == outcomes_.end()) {
    outcomes_.push_back(std::move(outcome));
  } else {
    *it = std::move(outcome);
  }
}

void SessionVideoAutoSyncController::removeOutcome(VideoAutoSyncMethod method) {
  std::erase_if(outcomes_, [&](const auto& o) { return o.method == method; });
}

// The generation matters even when the target matches: going from clip A to B and back to A raises
// it twice, so a run begun on the first A stays out of date.
bool SessionVideoAutoSyncController::isCurrent(std::int64_t generation,
                                               const std::optional<std::string>& targetId) const {
  return !disposed_ && generation_ == generation && targetId_ == targetId;
}

void SessionVideoAutoSyncController::configureSelection(Selection selection) {
  if (disposed_) return;
  // A new target drops all that belonged to the old one. The same target keeps its outcomes and
  // any run under way, and only the values below are refreshed.
  if (selection.targetId != targetId_) {
    ++generation_;
    outcomes_.clear();
    analysing_.clear();
    lastBreakdown_.reset();
    // Reset here because a run or application that finds itself out of date returns without
    // touching these flags. Left set, they would block the new target.
    running_ = false;
    applying_ = false;
  }
  targetId_ = std::move(selection.targetId);
  workingOffsetMs_ = selection.workingOffsetMs;
  workingSource_ = selection.workingSource;
  // Keeps the source as the selection gave it. `workingSource_` moves on with later edits and
  // runs, while this one changes only here.
  savedSource_ = std::move(selection.workingSource);
  autoOffsetMs_ = selection.autoOffsetMs;
  autoSource_ = std::move(selection.autoSource);
  available_ = std::move(selection.availableMethods);
  unavailableReasons_ = std::move(selection.unavailableReasons);
  // Comes after the assignments, since it reads the methods, reasons and offsets just set.
  seedMethodLog();
  notify();
}

// Brings the outcomes into line with the selection without discarding real results: a method that
// ran keeps its outcome even if it is no longer available.
void SessionVideoAutoSyncController::seedMethodLog() {
  for (const auto method : kVideoAutoSyncMethods) {
    const auto existing = outcomeOf(method);
    if (!available_.contains(method)) {
      // A reason learnt since (the clip's GPS probe answered after the first look) replaces what the line said;
      // a look that knows none leaves the line as it is.
      auto now = unavailableOutcome(method);
      if (!existing || (!existing->ran && now.unavailableReason && existing->unavailableReason != now.unavailableReason)) {
        putOutcome(std::move(now));
      }
    } else if (existing && !existing->ran) {
      // The method has become available, so its line saying it could not run no longer holds.
      removeOutcome(method);
    }
  }
  // An automatic offset known from the selection is shown as if its method had run, unless a real
  // outcome exists. No confidence is kept with it, so the kind of method decides. An offset of
  // 1500 from "rpm" gets high confidence, and counts as applied if the working offset is 1500 but
  // not if it is 1600.
  const auto known = videoAutoSyncMethodForSource(autoSource_);
  if (!known || !autoOffsetMs_) return;
  const auto existing = outcomeOf(*known);
  if (existing && existing->ran) return;
  putOutcome({.method = *known,
              .ran = true,
              .found = true,
              .applied = workingOffsetMs_ == *autoOffsetMs_,
              .offsetMs = *autoOffsetMs_,
              .confidence = isEstimateAutoSyncMethod(*known) ? VideoAutoSyncConfidence::medium
                                                             : VideoAutoSyncConfidence::high});
}

VideoAutoSyncMethodOutcome SessionVideoAutoSyncController::unavailableOutcome(VideoAutoSyncMethod method) const {
  auto outcome = VideoAutoSyncMethodOutcome::unavailable(method);
  if (const auto reason = unavailableReasons_.find(method); reason != unavailableReasons_.end()) {
    outcome.unavailableReason = reason->second;
  }
  return outcome;
}

// Leaves at most one outcome applied, and none when no method is given, as happens when the source
// text names no method.
void SessionVideoAutoSyncController::markApplied(std::optional<VideoAutoSyncMethod> method) {
  for (auto& outcome : outcomes_) outcome.applied = method && outcome.method == *method ? outcome.found : false;
}

// A method run on its own puts nothing into effect, so `applied` is worked out from the working
// state. Both offset and source must agree: with 1200 from "rpm" in effect, a chirp that also
// finds 1200 is not marked applied.
VideoAutoSyncMethodOutcome SessionVideoAutoSyncController::asSingleMethodOutcome(
    VideoAutoSyncMethodOutcome outcome) const {
  outcome.applied = outcome.found && outcome.offsetMs == workingOffsetMs_ &&
                    videoAutoSyncMethodForSource(workingSource_) == outcome.method;
  return outcome;
}

// `phoneClock` as the only available method is not enough, since it cannot be run.
bool SessionVideoAutoSyncController::canRun() const {
  return targetId_ && std::any_of(available_.begin(), available_.end(), isRunnableAutoSyncMethod);
}

QCoro::Task<SessionVideoAutoSyncRunResult> SessionVideoAutoSyncController::run(
    std::optional<VideoAutoSyncMethod> only, VideoAutoSyncMode mode, std::optional<std::int64_t> importRun) {
  using Result = SessionVideoAutoSyncRunResult;
  if (disposed_ || !targetId_ || !canRun() || (only && (!available_.contains(*only) || !isRunnableAutoSyncMethod(*only)))) {
    co_return Result::unavailable;
  }
  // A second call is refused, not queued, and the work under way carries on.
  if (running_ || applying_) co_return Result::superseded;

  const std::int64_t generation = ++generation_;
  // A copy, because `targetId_` may change while the detection is awaited.
  const auto target = targetId_;
  // A single-method run replaces only its own line and remembers the old one in case it fails. A
  // full run starts from an empty list.
  std::optional<VideoAutoSyncMethodOutcome> previous;
  if (only) {
    previous = outcomeOf(*only);
    removeOutcome(*only);
  } else {
    outcomes_.clear();
    lastBreakdown_.reset();
  }
  analysing_.clear();
  running_ = true;
  notify();

  const auto& messages = messagesFor(mode);
  LogFields startFields{{"groupId", *target},
                        {"methodCount", only ? std::size_t{1} : available_.size()}};
  if (only) startFields.set("only", videoAutoSyncMethodName(*only));
  logRun(mode, messages.start, std::move(startFields));

  QPointer<SessionVideoAutoSyncController> self(this);
  // Tests the pointer first: the controller may be gone after the wait, and then no member may be
  // read.
  const auto current = [&] { return self && isCurrent(generation, target); };
  // A report without an outcome says the method has started, one with an outcome says it has
  // ended. It holds a QPointer, so a detector may call it after the controller is destroyed.
  ReportFunction report = [self, generation, target, only](VideoAutoSyncMethod method,
                                                           std::optional<VideoAutoSyncMethodOutcome> outcome) {
    if (!self || !self->isCurrent(generation, target)) return;
    if (!outcome) {
      self->analysing_.insert(method);
      self->removeOutcome(method);
    } else {
      self->analysing_.erase(method);
      self->putOutcome(only ? self->asSingleMethodOutcome(*outcome) : *outcome);
    }
    self->notify();
  };
  const auto restorePrevious = [&] {
    // Puts the old line back only if the run reported nothing newer for the method.
    if (only && previous && !outcomeOf(*only)) putOutcome(*previous);
  };

  auto detecting = settleAction([&] { return detect_(*target, report, mode, only, importRun); });
  auto detected = co_await std::move(detecting);
  // Leaves the flags alone: whatever made this run out of date has dealt with them, and they may
  // already belong to a newer run.
  if (!current()) co_return Result::superseded;

  // Handling the breakdown may fail too; it then ends the run as a failed detection does.
  auto handled = settleNow([&]() -> Result {
    if (detected.failed()) std::rethrow_exception(detected.error);
    const auto& breakdown = *detected.value;
    if (!breakdown) {
      // Must precede the seeding, which could otherwise fill the method's line from the known
      // automatic offset and so keep the previous outcome from returning. Seeding then brings back
      // the lines of unavailable methods that a full run cleared.
      restorePrevious();
      seedMethodLog();
      return Result::failed;
    }
    // The breakdown has the last word over outcomes reported along the way.
    for (const auto& outcome : breakdown->outcomes) putOutcome(only ? asSingleMethodOutcome(outcome) : outcome);
    if (!only) lastBreakdown_ = *breakdown;
    // Gives unavailable methods that the breakdown did not list a line with their reason, if one
    // is known.
    for (const auto method : kVideoAutoSyncMethods) {
      if (!available_.contains(method) && !outcomeOf(method)) putOutcome(unavailableOutcome(method));
    }
    if (only) {
      const auto outcome = outcomeOf(*only);
      // With 1200 from "rpm" in effect, an rpm run that finds 1200 is `confirmed` and one that
      // finds 1350 is `found`. Returning here keeps a single-method run from changing the working
      // offset.
      const Result result = !outcome || !outcome->found ? Result::notFound
                            : outcome->applied          ? Result::confirmed
                                                        : Result::found;
      logRun(mode, messages.single,
             {{"groupId", *target}, {"only", videoAutoSyncMethodName(*only)},
              {"result", sessionVideoAutoSyncRunResultName(result)}});
      return result;
    }
    // The breakdown already names the result in effect, so `apply_` is not called; the automatic
    // and working values only follow it.
    if (breakdown->applied) {
      const auto& applied = *breakdown->applied;
      autoOffsetMs_ = applied.offsetMs;
      workingOffsetMs_ = applied.offsetMs;
      autoSource_ = applied.source;
      workingSource_ = applied.source;
      markApplied(videoAutoSyncMethodForSource(applied.source));
      logRun(mode, messages.applied,
             {{"groupId", *target}, {"source", applied.source}, {"offsetMs", applied.offsetMs}});
      return Result::applied;
    }
    logRun(mode, messages.noResult, {{"groupId", *target}});
    return Result::notFound;
  });
  Result result = Result::failed;
  if (handled.failed()) {
    restorePrevious();
    syncLog().warning(messages.failure, {{"groupId", *target}, {"type", db::errorTypeName(handled.error)}});
  } else {
    result = *handled.value;
  }
  // Clears methods that were reported as started but never as ended, which would otherwise still
  // look busy.
  analysing_.clear();
  running_ = false;
  notify();
  co_return result;
}

// Accepts any found outcome with an offset, including `phoneClock`, which run() refuses. It
// returns true only if `apply_` agreed and the target is still the same.
QCoro::Task<bool> SessionVideoAutoSyncController::applyMethod(VideoAutoSyncMethodOutcome outcome) {
  if (disposed_ || !targetId_ || !outcome.found || !outcome.offsetMs || running_ || applying_) co_return false;
  const std::int64_t generation = ++generation_;
  const auto target = targetId_;
  const std::int64_t offsetMs = *outcome.offsetMs;
  const std::string source = videoAutoSyncMethodName(outcome.method);
  applying_ = true;
  notify();

  QPointer<SessionVideoAutoSyncController> self(this);
  auto applying = settleAction([&] { return apply_(*target, offsetMs, source); });
  auto applied = co_await std::move(applying);
  if (!self || !isCurrent(generation, target)) co_return false;
  if (applied.failed()) {
    syncLog().warning("Detected video sync method could not be applied",
                      {{"groupId", *target}, {"method", source}, {"type", db::errorTypeName(applied.error)}});
    applying_ = false;
    notify();
    co_return false;
  }
  // A refusal by `apply_` leaves offsets and sources as they were, like a failure, but is not
  // logged.
  if (!*applied.value) {
    applying_ = false;
    notify();
    co_return false;
  }
  // A phone clock offset becomes the working one without replacing the automatic one, so
  // restoreAutoOffset() still returns to the earlier result.
  if (outcome.method != VideoAutoSyncMethod::phoneClock) {
    autoOffsetMs_ = offsetMs;
    autoSource_ = source;
  }
  workingOffsetMs_ = offsetMs;
  workingSource_ = source;
  markApplied(outcome.method);
  syncLog().info("Detected video sync method selected",
                 {{"groupId", *target}, {"method", source}, {"offsetMs", offsetMs}});
  applying_ = false;
  notify();
  co_return true;
}

// Changes only the working values held here and does not call `apply_`; the caller gets the offset
// back, or none if no automatic offset is known.
std::optional<std::int64_t> SessionVideoAutoSyncController::restoreAutoOffset() {
  if (disposed_ || !autoOffsetMs_) return std::nullopt;
  workingOffsetMs_ = *autoOffsetMs_;
  workingSource_ = autoSource_;
  notify();
  return autoOffsetMs_;
}

void SessionVideoAutoSyncController::updateWorkingOffset(std::int64_t offsetMs) {
  if (disposed_ || !targetId_) return;
  workingOffsetMs_ = offsetMs;
  // Returning to the automatic offset restores its source. With 1500 from "rpm", moving to 1480
  // gives "manual" and moving back to 1500 gives "rpm" again.
  if (autoOffsetMs_ && offsetMs == *autoOffsetMs_ && autoSource_) {
    workingSource_ = autoSource_;
  } else {
    workingSource_ = "manual";
  }
  notify();
}

// Finds a measured offset worth pointing out when the selection came without a source and nothing
// is applied. Estimates are passed over, as is an offset equal to the working one. Among several,
// the first in `outcomes_` wins.
std::optional<VideoAutoSyncMethodOutcome> SessionVideoAutoSyncController::unappliedFind() const {
  if (running_ || applying_ || savedSource_) return std::nullopt;
  if (std::any_of(outcomes_.begin(), outcomes_.end(), [](const auto& o) { return o.applied; })) return std::nullopt;
  for (const auto& outcome : outcomes_) {
    if (!isEstimateAutoSyncMethod(outcome.method) && outcome.found && outcome.offsetMs &&
        *outcome.offsetMs != workingOffsetMs_) {
      return outcome;
    }
  }
  return std::nullopt;
}

void SessionVideoAutoSyncController::dispose() {
  if (disposed_) return;
  disposed_ = true;
  // Puts pending runs and applications out of date, so their answers change nothing.
  ++generation_;
}

}  // namespace quorvane::video_sync
