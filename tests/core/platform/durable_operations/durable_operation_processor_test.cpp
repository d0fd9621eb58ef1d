/*
 * Runs the processor against an outbox on disk, with a handler whose behaviour is chosen by the
 * "outcome" text in each operation's payload. A test enqueues rows, calls processPending for a
 * batch or processNow for one id, and then compares the returned result with the row left in the
 * outbox, the log records and the errors sent to the observability backend. The clock is virtual,
 * so back-off is crossed by advancing it. Row revisions tie the steps together: a change made at
 * an outdated revision does not take effect, and the run is counted as superseded.
 */
#include "core/platform/durable_operations/durable_operation_processor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/platform/async/completer.h"
#include "core/platform/observability/app_observability.h"
#include "tests/support/durable_outbox_on_disk.h"
#include "tests/support/main_loop.h"
#include "tests/support/recording_observability_backend.h"
#include "tests/support/scoped_app_logging.h"

namespace quorvane::durable {
namespace {

using namespace std::chrono_literals;
using testing::await;
using Report = DurableOperationProcessReport;
using Immediate = DurableOperationImmediateResult;

constexpr std::int64_t kHourMs = 3'600'000;

}  // namespace

// GoogleTest finds this through argument-dependent lookup, which does not look inside an unnamed
// namespace. That is why the unnamed namespace is closed before it and reopened after it.
void PrintTo(const DurableOperationProcessReport& report, std::ostream* out) {
  *out << "{completed " << report.completed << ", deferred " << report.deferred << ", failed " << report.failed
       << ", deadLettered " << report.deadLettered << ", superseded " << report.superseded << "}";
}

namespace {

// The class name itself is stored as the row's error code and logged as errorType, so renaming the
// class changes what the tests must expect.
class LinkDownError : public std::runtime_error {
 public:
  LinkDownError() : std::runtime_error("the link is down") {}
};

// A handler whose answer the operation's payload chooses ("outcome"), counting its calls.
struct ScriptedHandler {
  int calls = 0;
  Completer<void> gate;  // "gate" waits here
  std::vector<std::string> phasesSeen;

  DurableOperationProcessor::Handler handler() {
    // Keeps a raw pointer to this script, which must therefore outlive the processor. The lambda
    // is not a coroutine; the static function it calls holds the pointer and the context in its
    // own frame across suspensions.
    return [this](std::shared_ptr<DurableOperationContext> context) { return answer(this, std::move(context)); };
  }

  static QCoro::Task<DurableOperationDisposition> answer(ScriptedHandler* self,
                                                         std::shared_ptr<DurableOperationContext> context) {
    // Counted before the outcome is looked at, so runs that throw or wait at the gate are
    // included.
    ++self->calls;
    self->phasesSeen.push_back(context->operation.phase);
    // A payload without "outcome" completes, and so does a text that matches none of the branches
    // below.
    const std::string outcome = context->operation.payload.value("outcome", "complete");
    if (outcome == "defer") co_return DurableOperationDisposition::deferred;
    if (outcome == "fail") throw LinkDownError();
    // The false argument comes back as the dead row's requiresResolution, whereas running out of
    // attempts sets it to true.
    if (outcome == "permanent") throw DurableOperationPermanentFailure("cloud_refused", false);
    if (outcome == "wait") throw DurableOperationDeferred("owner_not_active");
    if (outcome == "gate") co_await self->gate.future().wait();
    // Carries on to completed after the checkpoint, so the removal has to use the revision the
    // checkpoint produced.
    if (outcome == "checkpoint") co_await context->checkpoint("local_pending");
    if (outcome == "moved") {
      // Something else changes the row while the handler runs.
      auto& op = context->operation;
      const std::int64_t now = context->clock->nowMs();
      // Deferring at the revision the handler was started with gives the row a newer one. The
      // completion returned below then no longer matches the row, and the run is superseded.
      auto moving = context->outbox->defer(op.id, op.revision, now + kHourMs, now, "elsewhere");
      co_await std::move(moving);
    }
    if (outcome == "moved-then-checkpoint") {
      auto& op = context->operation;
      const std::int64_t now = context->clock->nowMs();
      auto moving = context->outbox->defer(op.id, op.revision, now + kHourMs, now, "elsewhere");
      co_await std::move(moving);
      // The context still holds the old revision, so this checkpoint is lost and the run stops
      // here instead of reaching the return.
      co_await context->checkpoint("local_pending");
    }
    co_return DurableOperationDisposition::completed;
  }
};

class DurableOperationProcessorTest : public ::testing::Test {
 protected:
  void SetUp() override { AppObservability::setBackend(reports); }
  // The backend is global, so it is taken out again to keep later tests from reporting into this
  // fixture's recorder.
  void TearDown() override { AppObservability::setBackend(nullptr); }

  std::shared_ptr<DurableOperationProcessor> processor(DurableOperationProcessor::PostRemovalHook hook = {}) {
    // Only "session.delete" has a handler; a row of another kind exercises the path for a missing
    // one.
    return DurableOperationProcessor::create(std::move(hook), {{"session.delete", script.handler()}}, disk.outbox,
                                             disk.clock);
  }

  // A negative createdAt stands for the current virtual time. The second argument is built from
  // the id, so operations with different ids do not share it.
  DurableOperation enqueue(const std::string& id, const std::string& outcome, std::int64_t createdAt = -1) {
    return await(disk.outbox->enqueue("session.delete", "key-" + id, id, "remote_pending", Json{{"outcome", outcome}},
                                      1, createdAt < 0 ? disk.nowMs() : createdAt));
  }

  std::vector<DiagnosticLogEntry> records(const std::string& message) {
    return logging.recordsOf("durable_operations", message);
  }

  static LogValue field(const DiagnosticLogEntry& entry, const std::string& key) {
    const auto* value = entry.fields ? entry.fields->find(key) : nullptr;
    return value ? *value : LogValue();
  }

  testing::ScopedAppLogging logging;
  testing::DurableOutboxOnDisk disk;
  std::shared_ptr<testing::RecordingBackend> reports = std::make_shared<testing::RecordingBackend>();
  ScriptedHandler script;
};

TEST_F(DurableOperationProcessorTest, APlainErrorBacksOffDoublingAndTheEighthFailureDeadLetters) {
  auto runner = processor();
  enqueue("op-1", "fail");
  // The delay is 30 s · 2^(attempt − 1): the seventh failure waits 30 · 64 = 1920 s.
  const std::vector<std::int64_t> delaysSeconds{30, 60, 120, 240, 480, 960, 1920};
  for (std::size_t i = 0; i < delaysSeconds.size(); ++i) {
    EXPECT_EQ(await(runner->processPending()), Report{.failed = 1}) << "attempt " << i + 1;
    const auto row = *disk.row("op-1");
    EXPECT_EQ(row.attemptCount, static_cast<std::int64_t>(i + 1));
    // Measured from the attempt that failed, not from when the operation was enqueued.
    EXPECT_EQ(*row.nextAttemptAtMs - *row.lastAttemptAtMs, delaysSeconds[i] * 1000);
    EXPECT_EQ(row.lastErrorCode, "LinkDownError");
    // Not a moment early.
    disk.clock->advance(std::chrono::milliseconds(delaysSeconds[i] * 1000 - 1));
    EXPECT_EQ(await(runner->processPending()), Report{});
    // Lands exactly on the due time, where the next turn of the loop, or the final call after it,
    // finds the operation ready.
    disk.clock->advance(1ms);
  }
  // The eighth failure is counted as dead-lettered and not also as failed.
  EXPECT_EQ(await(runner->processPending()), Report{.deadLettered = 1});
  EXPECT_EQ(script.calls, 8);
  const auto row = *disk.row("op-1");
  EXPECT_EQ(row.deadLetteredAtMs, disk.nowMs());
  EXPECT_TRUE(row.requiresResolution);
  EXPECT_EQ(row.lastErrorCode, "LinkDownError");
  EXPECT_FALSE(row.nextAttemptAtMs);

  const auto failures = records("Durable operation failed and remains queued.");
  // Seven, not eight: the last failure is logged as a dead letter instead.
  ASSERT_EQ(failures.size(), 7u);
  EXPECT_EQ(failures.back().level, DiagnosticLogLevel::Error);
  EXPECT_EQ(field(failures.back(), "attempt"), LogValue(7));
  EXPECT_EQ(field(failures.back(), "retryDelaySeconds"), LogValue(1920));
  EXPECT_EQ(field(failures.back(), "errorType"), LogValue("LinkDownError"));
  EXPECT_EQ(field(failures.back(), "phase"), LogValue("remote_pending"));
  const auto deadLetters = records("Durable operation moved to terminal dead letter.");
  ASSERT_EQ(deadLetters.size(), 1u);
  EXPECT_EQ(field(deadLetters[0], "attempt"), LogValue(8));
  EXPECT_EQ(field(deadLetters[0], "requiresResolution"), LogValue(true));
  testing::drainEvents();
  // Only the dead letter reaches the backend; the seven failures that were retried stay in the
  // log.
  ASSERT_EQ(reports->errors.size(), 1u);
  EXPECT_EQ(reports->errors[0].reason, "durable_operation_dead_lettered");
}

TEST_F(DurableOperationProcessorTest, RetryDelaysDoubleFromThirtySecondsAndStopAtAnHour) {
  struct Case {
    std::int64_t attempt;
    std::int64_t seconds;
  };
  // Attempts below 1 count as the first. Attempt 8 would give 30 · 128 = 3840 s and is cut to
  // 3600. Attempt 1000 shows that the doubling cannot overflow on the way to the cap.
  for (const auto& c : {Case{-3, 30}, Case{0, 30}, Case{1, 30}, Case{2, 60}, Case{7, 1920}, Case{8, 3600},
                        Case{17, 3600}, Case{1000, 3600}}) {
    EXPECT_EQ(DurableOperationProcessor::retryDelay(c.attempt), std::chrono::seconds(c.seconds)) << c.attempt;
  }
}

TEST_F(DurableOperationProcessorTest, EachAnswerOfTheHandlerLeadsToItsRowState) {
  struct Case {
    const char* outcome;
    Report report;
    std::optional<std::string> disposition;  // of the row left behind; none when it is gone or dead
    std::optional<std::string> errorCode;
    // Putting an operation off does not use up an attempt; a plain failure and a permanent one do.
    std::int64_t attempts;
    bool deadLettered;
  };
  const std::vector<Case> cases{
      {"complete", Report{.completed = 1}, std::nullopt, std::nullopt, 0, false},
      {"defer", Report{.deferred = 1}, "deferred", "handler_deferred", 0, false},
      {"wait", Report{.deferred = 1}, "deferred", "owner_not_active", 0, false},
      {"fail", Report{.failed = 1}, "failure", "LinkDownError", 1, false},
      {"permanent", Report{.deadLettered = 1}, std::nullopt, "cloud_refused", 1, true},
      {"moved", Report{.superseded = 1}, "deferred", "elsewhere", 0, false},
      {"moved-then-checkpoint", Report{.superseded = 1}, "deferred", "elsewhere", 0, false},
  };
  auto runner = processor();
  // The cases share one outbox and the clock stands still, so rows from earlier cases are still
  // waiting or dead and each batch picks up just the new operation.
  for (const auto& c : cases) {
    const auto id = std::string("op-") + c.outcome;
    enqueue(id, c.outcome);
    const std::int64_t now = disk.nowMs();
    EXPECT_EQ(await(runner->processPending()), c.report) << c.outcome;
    const auto row = disk.row(id);
    if (c.report.completed == 1) {
      EXPECT_FALSE(row) << c.outcome;
      continue;
    }
    ASSERT_TRUE(row) << c.outcome;
    EXPECT_EQ(row->schedulingDisposition, c.disposition) << c.outcome;
    EXPECT_EQ(row->lastErrorCode, c.errorCode) << c.outcome;
    EXPECT_EQ(row->attemptCount, c.attempts) << c.outcome;
    EXPECT_EQ(row->deadLetteredAtMs.has_value(), c.deadLettered) << c.outcome;
    if (c.deadLettered) EXPECT_FALSE(row->requiresResolution) << "the handler chose";
    // A handler that defers is put off for an hour. The moved rows are left out because the
    // handler wrote their time itself.
    if (c.disposition == "deferred" && c.report.deferred == 1) EXPECT_EQ(row->nextAttemptAtMs, now + kHourMs);
    // Whatever is left waits, so the next batch leaves it alone.
    EXPECT_EQ(await(runner->processPending()), Report{}) << c.outcome;
  }
  // Both moved cases are superseded, but only the one that tried a checkpoint leaves this record.
  EXPECT_EQ(records("Stale durable operation execution stopped.").size(), 1u) << "the lost checkpoint";
  EXPECT_EQ(records("Durable operation completed.").size(), 1u);
}

TEST_F(DurableOperationProcessorTest, UnreadablePayloadsAndUnknownKindsNeverReachAHandler) {
  auto runner = processor();
  auto notAnObject = testing::DurableOutboxOnDisk::liveRow("op-list", "k-1", 1000);
  // Valid JSON of the wrong shape, while "{oops" below does not parse at all. Each gets its own
  // error code, and both are dead-lettered on the first try.
  notAnObject.payloadJson = "[1,2]";
  disk.put(notAnObject);
  auto notJson = testing::DurableOutboxOnDisk::liveRow("op-text", "k-2", 2000);
  notJson.payloadJson = "{oops";
  disk.put(notJson);
  disk.put(testing::DurableOutboxOnDisk::liveRow("op-other", "k-3", 3000, "session.video.offset.reconcile"));

  // A kind without a handler is not even in the batch.
  EXPECT_EQ(await(runner->processPending()), Report{.deadLettered = 2});
  EXPECT_EQ(script.calls, 0);
  for (const auto& [id, code] :
       {std::pair{"op-list", "durable_payload_not_object"}, std::pair{"op-text", "durable_payload_decode_failed"}}) {
    const auto row = *disk.row(id);
    EXPECT_TRUE(row.deadLetteredAtMs) << id;
    EXPECT_TRUE(row.requiresResolution) << id;
    EXPECT_EQ(row.lastErrorCode, code) << id;
  }

  // Asking for the operation by id does reach a kind without a handler. It is deferred, not
  // dead-lettered, so the row survives.
  EXPECT_EQ(await(runner->processNow("op-other")), Immediate::deferred);
  const auto row = *disk.row("op-other");
  EXPECT_EQ(row.lastErrorCode, "handler_unavailable");
  EXPECT_EQ(row.schedulingDisposition, "deferred");
  const auto warnings = records("Durable operation deferred: no handler is registered.");
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].level, DiagnosticLogLevel::Warning);
  EXPECT_EQ(field(warnings[0], "kind"), LogValue("session.video.offset.reconcile"));
  EXPECT_EQ(field(warnings[0], "operationId"), LogValue("op-other"));
}

TEST_F(DurableOperationProcessorTest, ProcessNowRecordsAFailureBeforeRaisingItAndHonoursBackOff) {
  auto runner = processor();
  enqueue("op-fail", "fail");
  // The exception reaches the caller, yet the row already holds the failure, as the next two
  // checks show.
  EXPECT_THROW(await(runner->processNow("op-fail")), LinkDownError);
  EXPECT_EQ(disk.row("op-fail")->attemptCount, 1);
  EXPECT_EQ(disk.row("op-fail")->schedulingDisposition, "failure");
  EXPECT_EQ(await(runner->processNow("op-fail")), Immediate::backingOff);
  EXPECT_EQ(script.calls, 1) << "backing off: not run";

  // A deferred operation runs at once, though its time is an hour away.
  const auto deferred = enqueue("op-later", "complete");
  // This deferral and the failure above both set a future time, but processNow respects only the
  // one that came from a failure.
  ASSERT_TRUE(await(disk.outbox->defer("op-later", deferred.revision, disk.nowMs() + kHourMs, disk.nowMs(), "r")));
  EXPECT_EQ(await(runner->processNow("op-later")), Immediate::completed);
  EXPECT_FALSE(disk.row("op-later"));

  // A permanent failure is recorded as a dead letter, then raised; after that the operation never runs.
  enqueue("op-refused", "permanent");
  EXPECT_THROW(await(runner->processNow("op-refused")), DurableOperationPermanentFailure);
  EXPECT_TRUE(disk.row("op-refused")->deadLetteredAtMs);
  // Taken as a baseline, so the check below shows that the dead letter added no call.
  const int calls = script.calls;
  EXPECT_EQ(await(runner->processNow("op-refused")), Immediate::deadLettered);
  EXPECT_EQ(script.calls, calls);

  EXPECT_EQ(await(runner->processNow("op-missing")), Immediate::notFound);
}

TEST_F(DurableOperationProcessorTest, AnOperationRunsOnlyOnceAtATime) {
  auto runner = processor();
  enqueue("op-1", "gate");
  auto batch = runner->processPending();
  // The handler must be inside the gate before the second request, otherwise there would be no
  // running operation to collide with.
  ASSERT_TRUE(testing::runLoopUntil([&] { return script.calls == 1; }));
  EXPECT_EQ(await(runner->processNow("op-1")), Immediate::alreadyRunning);
  script.gate.complete();
  // Being turned away did not disturb the first run, which completes normally once the gate opens.
  EXPECT_EQ(await(std::move(batch)), Report{.completed = 1});
  EXPECT_EQ(script.calls, 1);
}

TEST_F(DurableOperationProcessorTest, ACheckpointThenCompletionRemovesAtTheNewRevision) {
  std::vector<DurableOperation> removed;
  auto runner = processor([&removed](DurableOperation operation) -> QCoro::Task<void> {
    removed.push_back(std::move(operation));
    co_return;
  });
  enqueue("op-1", "checkpoint");
  EXPECT_EQ(await(runner->processNow("op-1")), Immediate::completed);
  EXPECT_FALSE(disk.row("op-1"));
  ASSERT_EQ(removed.size(), 1u);
  EXPECT_EQ(removed[0].phase, "local_pending");
  // The row starts at revision 0 and the checkpoint raises it to 1. The hook receives the
  // operation as it stood at removal, with the phase the checkpoint wrote.
  EXPECT_EQ(removed[0].revision, 1);
}

TEST_F(DurableOperationProcessorTest, AFailingPostRemovalHookIsReportedAndTheOperationStillCompletes) {
  auto runner = processor([](DurableOperation) -> QCoro::Task<void> {
    throw std::runtime_error("reservation store unavailable");
    // Never reached, but it makes the lambda a coroutine: the exception is kept in the task and
    // surfaces when that is awaited, not at the call.
    co_return;
  });
  enqueue("op-1", "complete");
  // The row is gone before the hook runs, so the hook's failure cannot undo the completion; it is
  // logged and reported instead.
  EXPECT_EQ(await(runner->processPending()), Report{.completed = 1});
  EXPECT_FALSE(disk.row("op-1"));
  ASSERT_EQ(records("Durable operation post-removal hook failed.").size(), 1u);
  testing::drainEvents();
  ASSERT_EQ(reports->errors.size(), 1u);
  EXPECT_EQ(reports->errors[0].reason, "durable_operation_removal_hook_failed");
}

TEST_F(DurableOperationProcessorTest, ABatchRunsTheFiftyOldestAndCountsEachOutcome) {
  auto runner = processor();
  const std::vector<std::string> outcomes{"complete", "defer", "fail", "permanent", "wait"};
  for (int i = 0; i < 60; ++i) {
    // The creation times 1000 to 1059 rise with the ids, so op-100 is the oldest and op-159 the
    // newest.
    enqueue("op-" + std::to_string(100 + i), outcomes[static_cast<std::size_t>(i) % outcomes.size()], 1000 + i);
  }
  // The fifty oldest hold ten of each outcome. "defer" and "wait" both count as deferred, which
  // makes 20.
  EXPECT_EQ(await(runner->processPending()),
            (Report{.completed = 10, .deferred = 20, .failed = 10, .deadLettered = 10, .superseded = 0}));
  EXPECT_EQ(script.calls, 50);
  // The ten newest were never touched, so they keep the revision they were enqueued with.
  for (int i = 150; i < 160; ++i) EXPECT_EQ(disk.row("op-" + std::to_string(i))->revision, 0) << i;
}

TEST_F(DurableOperationProcessorTest, IncludingDeferredRunsPutOffWorkButNotWorkBackingOff) {
  auto runner = processor();
  const auto now = disk.nowMs();
  const auto putOff = enqueue("op-deferred", "complete");
  ASSERT_TRUE(await(disk.outbox->defer("op-deferred", putOff.revision, now + kHourMs, now, "owner_not_active")));
  const auto failing = enqueue("op-failing", "complete");
  // The payload says "complete", so running this row by mistake would show up as a second
  // completion in the report.
  ASSERT_TRUE(await(disk.outbox->recordFailure("op-failing", failing.revision, now, "E", now + 30'000)));

  EXPECT_EQ(await(runner->processPending()), Report{});
  // The flag goes by why a row waits, not for how long: the one put off for an hour runs, while
  // the one due in 30 s after a failure does not.
  EXPECT_EQ(await(runner->processPending(true)), Report{.completed = 1});
  EXPECT_FALSE(disk.row("op-deferred"));
  EXPECT_TRUE(disk.row("op-failing"));
}

}  // namespace
}  // namespace quorvane::durable
