/*
 * Checks a view model of background export jobs against a scripted queue whose stream and answers
 * the tests release themselves. The model gets that queue and a virtual clock; loading takes in
 * the queue's job list, and its actions reach the queue as coroutines that stay suspended until
 * the test settles the matching completer. That gap lets a test look at what is shown while an
 * action is in flight. The fixture ties queue, clock, captured log and model together and counts
 * change signals. The usual order is publish, load, act, answer, then await.
 */
#include "core/features/background_tasks/presentation/background_tasks_view_model.h"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>

#include "core/platform/async/completer.h"
#include "core/platform/time/date_time.h"
#include "tests/support/log_fields.h"
#include "tests/support/main_loop.h"
#include "tests/support/scoped_app_logging.h"
#include "tests/support/virtual_clock.h"

namespace quorvane::background_tasks {
namespace {

using Job = session_video::SessionVideoExportJobSnapshot;
using Jobs = std::vector<Job>;
using State = session_video::SessionVideoExportJobState;

// Job actions whose stream the test publishes and whose answers it gives when it wants.
class ScriptedJobActions final : public video_export::VideoExportJobActions {
 public:
  Broadcast<Jobs> stream;
  Jobs current;
  bool currentFails = false;
  std::vector<std::string> calls;
  // Keyed by job id. An entry is made when cancel is called for that id, so a test starts the
  // cancel first and settles the entry afterwards.
  std::map<std::string, Completer<std::optional<Job>>> cancels;
  // Settled at most once per script object, like resumeAnswer; cases in a loop get unsettled ones
  // because SetUp makes a new script.
  Completer<void> pauseAnswer;
  Completer<void> resumeAnswer;

  Broadcast<Jobs>::Subscription watchJobs(std::function<void(const Jobs&)> listener) override {
    return stream.listen(std::move(listener));
  }
  Jobs currentJobs() const override {
    if (currentFails) throw std::runtime_error("display jobs unavailable");
    return current;
  }
  QCoro::Task<std::optional<Job>> cancel(std::string displayJobId) override {
    calls.push_back("cancel:" + displayJobId);
    cancels[displayJobId] = Completer<std::optional<Job>>();
    // The wait is taken from the entry before the coroutine suspends, so it does not go back to
    // the map once it is waiting.
    auto answered = cancels[displayJobId].future().wait();
    co_return co_await std::move(answered);
  }
  QCoro::Task<void> pauseAll() override {
    calls.emplace_back("pauseAll");
    auto answered = pauseAnswer.future().wait();
    co_await std::move(answered);
  }
  QCoro::Task<void> resumeAll() override {
    calls.emplace_back("resumeAll");
    auto answered = resumeAnswer.future().wait();
    co_await std::move(answered);
  }
};

// Progress, sequence number and creation time are fixed, so two jobs built from the same id and
// state compare equal. The tests rely on this when they compare whole jobs.
Job job(std::string id, State state) {
  Job j;
  j.jobId = std::move(id);
  j.state = state;
  j.progress.emplace();
  j.progress->phase = session_video::SessionVideoExportProgressPhase::rendering;
  j.progress->fraction = 0.4;
  j.updateSequence = 7;
  j.createdAt = DateTime::utc(2026, 12, 17, 9, 0);
  return j;
}

// Changes the state alone and leaves finishedAt as it was. Comparing with its result therefore
// also shows that no time stamp was left behind on the job.
Job ended(Job j, State state) {
  j.state = state;
  return j;
}

// Keeps the list's order and writes a job as "a:running", so one comparison covers ids, states and
// order.
std::vector<std::string> idsAndStates(const Jobs& jobs) {
  std::vector<std::string> shown;
  for (const Job& j : jobs) shown.push_back(j.jobId + ":" + std::string(session_video::nameOf(j.state)));
  return shown;
}

class BackgroundTasksViewModelTest : public ::testing::Test {
 protected:
  // Cases in a loop call this again for a fresh model, queue and log.
  void SetUp() override {
    // The old model goes first, while the queue, clock and log it worked with are still in place.
    model.reset();
    logging.emplace();
    notified = 0;
    actions = std::make_shared<ScriptedJobActions>();
    clock = std::make_shared<testing::VirtualClock>();
    model = std::make_unique<BackgroundTasksViewModel>(actions, clock);
    QObject::connect(model.get(), &BackgroundTasksViewModel::changed, [this] { ++notified; });
  }

  // The stream and the queue's current list are given the same jobs, so the starting list is the
  // same whichever of the two the model reads last.
  void loadWith(const Jobs& jobs) {
    actions->stream.publish(jobs);
    actions->current = jobs;
    model->load();
  }

  // The time a cancel made now stamps on its job.
  DateTime now() const { return DateTime::fromEpochMicroseconds(clock->nowMicros(), true); }

  std::optional<testing::ScopedAppLogging> logging;
  std::shared_ptr<ScriptedJobActions> actions;
  std::shared_ptr<testing::VirtualClock> clock;
  // Declared after the log, the queue and the clock: members are destroyed in reverse order, so
  // the model goes before them.
  std::unique_ptr<BackgroundTasksViewModel> model;
  int notified = 0;
};

TEST_F(BackgroundTasksViewModelTest, LoadFollowsTheStreamOnceAndKeepsTheLastListWhenTheQueueCannotBuildOne) {
  actions->stream.publish({job("a", State::running)});
  // Differs from the published list by job b, so the check below can tell which of the two sources
  // had the last word.
  actions->current = {job("a", State::running), job("b", State::queued)};
  model->load();
  EXPECT_EQ(idsAndStates(model->jobs()), (std::vector<std::string>{"a:running", "b:queued"}))
      << "the queue's current list follows the stream's first one";
  model->load();
  // A second load reads the queue again but adds no second listener, which would make the model
  // handle a published list twice.
  EXPECT_EQ(actions->stream.listenerCount(), 1u);

  // A published list replaces the shown one whole: a disappears because it is not in it. Of the
  // two jobs left, only the paused one counts as active.
  actions->stream.publish({job("b", State::completed), job("c", State::paused)});
  EXPECT_EQ(idsAndStates(model->jobs()), (std::vector<std::string>{"b:completed", "c:paused"}));
  EXPECT_EQ(idsAndStates(model->activeJobs()), std::vector<std::string>{"c:paused"});

  actions->currentFails = true;
  // Taken just before the load, since earlier loads and updates have already raised the count. The
  // check asks for more signals, not for an exact number.
  const int before = notified;
  model->load();
  EXPECT_EQ(idsAndStates(model->jobs()), (std::vector<std::string>{"b:completed", "c:paused"}));
  EXPECT_GT(notified, before) << "a failed build still tells the page to look";
}

// Cancelling a running job shows it cancelled at once, stamped with the clock's time and otherwise unchanged,
// busy until the queue answers; a second cancel meanwhile does nothing.
TEST_F(BackgroundTasksViewModelTest, ACancelShowsTheJobCancelledAtOnceAndBusyUntilTheQueueAnswers) {
  const Job running = job("a", State::running);
  loadWith({running, job("b", State::queued)});
  // Moves the clock off the time the job was loaded at, so a stamp taken at loading would not pass
  // for the time of the cancel.
  clock->advance(std::chrono::seconds(90));
  // Not awaited here: the call runs until it waits for the queue's answer and then returns, which
  // leaves the in-between state open to the checks below.
  auto cancelling = model->cancelJob("a");

  Job expected = running;
  expected.state = State::cancelled;
  expected.finishedAt = now();
  // Compares the whole job, so a cancel that also touched progress or the sequence number would
  // show up.
  EXPECT_EQ(model->jobs()[0], expected);
  EXPECT_TRUE(model->isJobBusy("a"));
  EXPECT_FALSE(model->isJobBusy("b"));
  EXPECT_EQ(idsAndStates(model->activeJobs()), std::vector<std::string>{"b:queued"});

  // Can be awaited although the queue has answered nothing, because a cancel of a busy job ends
  // without asking the queue.
  auto again = model->cancelJob("a");
  testing::await(std::move(again));
  EXPECT_EQ(actions->calls, std::vector<std::string>{"cancel:a"});
  const auto requested = logging->recordsOf("video_export", "cancel requested");
  // An assertion that stops the test, as the next line reads the first record and must not run on
  // an empty list.
  ASSERT_EQ(requested.size(), 1u);
  EXPECT_EQ(testing::logFieldOf(requested[0], "jobId"), LogValue("a"));

  actions->cancels["a"].complete(std::nullopt);
  testing::await(std::move(cancelling));
  EXPECT_FALSE(model->isJobBusy("a"));
  EXPECT_EQ(model->jobs()[0], expected) << "without a snapshot in the answer the job stays cancelled";
  EXPECT_TRUE(logging->recordsOf("video_export", "cancel failed").empty());
}

// While a cancel is in flight the stream's word on the job is shown cancelled unless the queue says it ended.
TEST_F(BackgroundTasksViewModelTest, UpdatesDuringACancelKeepTheJobCancelledUnlessTheyReportAnEnd) {
  // A state that means the job goes on, such as running, is masked by cancelled; a state that
  // means it ended, such as completed, is shown as reported.
  const struct {
    State reported;
    State shown;
  } cases[] = {
      {State::running, State::cancelled}, {State::paused, State::cancelled}, {State::queued, State::cancelled},
      {State::completed, State::completed}, {State::failed, State::failed},  {State::cancelled, State::cancelled},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(session_video::nameOf(c.reported)));
    SetUp();
    loadWith({job("a", State::running)});
    auto cancelling = model->cancelJob("a");
    Job update = job("a", c.reported);
    // One above the 7 that job() sets, so the check can tell the update from the job loaded before
    // it.
    update.updateSequence = 8;
    actions->stream.publish({update});
    ASSERT_EQ(model->jobs().size(), 1u);
    EXPECT_EQ(model->jobs()[0].state, c.shown);
    EXPECT_EQ(model->jobs()[0].updateSequence, 8) << "the rest of the update shows";
    // Holds for the ended states too: the mark waits for the queue's answer to the cancel, not for
    // a state in the stream.
    EXPECT_TRUE(model->isJobBusy("a"));
    // Settles the cancel so that its coroutine ends before the next SetUp destroys the model.
    actions->cancels["a"].complete(std::nullopt);
    testing::await(std::move(cancelling));
  }
}

// A refused cancel shows the job as the queue last reported it: as before the cancel when nothing came
// meanwhile, never a state the queue has since reported it left.
TEST_F(BackgroundTasksViewModelTest, AFailedCancelShowsTheJobAsTheQueueLastReportedItAndClearsTheMark) {
  const struct {
    const char* name;
    // Empty means that nothing is published between the cancel and its refusal.
    std::optional<State> meanwhile;
    State shown;
  } cases[] = {
      {"nothing meanwhile", std::nullopt, State::running},
      {"paused meanwhile", State::paused, State::paused},
      {"completed meanwhile", State::completed, State::completed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    const Job running = job("a", State::running);
    loadWith({running, job("b", State::queued)});
    auto cancelling = model->cancelJob("a");
    // The list must name b as well, because a published list replaces the one shown and the test
    // still looks at b afterwards.
    if (c.meanwhile) actions->stream.publish({ended(running, *c.meanwhile), job("b", State::queued)});
    actions->cancels["a"].fail(std::make_exception_ptr(std::runtime_error("host refused")));
    testing::await(std::move(cancelling));

    // With nothing published the job goes from running to cancelled and back to running, and the
    // stamp set by the cancel is gone again. With paused published meanwhile it ends as paused,
    // not as running.
    EXPECT_EQ(model->jobs()[0], ended(running, c.shown));
    EXPECT_EQ(model->jobs()[1], job("b", State::queued));
    EXPECT_FALSE(model->isJobBusy("a"));
    const auto failed = logging->recordsOf("video_export", "cancel failed");
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(testing::logFieldOf(failed[0], "jobId"), LogValue("a"));
    // The logged text is the exception's type without its namespace, then its message.
    EXPECT_EQ(testing::logFieldOf(failed[0], "error"), LogValue("runtime_error: host refused"));
  }
}

// Covers an id missing from the list and a job that is listed but has already ended. Neither has
// anything to show as cancelled, yet the queue is still asked.
TEST_F(BackgroundTasksViewModelTest, ACancelOfAJobNotShownStillAsksTheQueueAndChangesNothingOnScreen) {
  for (const bool refused : {false, true}) {
    SCOPED_TRACE(refused ? "refused" : "accepted");
    SetUp();
    const Jobs shown = {job("a", State::running), job("done", State::completed)};
    loadWith(shown);
    auto missing = model->cancelJob("gone");
    // Started while the first cancel is unanswered, and it reaches the queue all the same: the
    // busy mark belongs to one job, not to the whole list.
    auto terminal = model->cancelJob("done");
    EXPECT_EQ(model->jobs(), shown);
    EXPECT_EQ(actions->calls, (std::vector<std::string>{"cancel:gone", "cancel:done"}));
    for (const char* id : {"gone", "done"}) {
      if (refused) {
        actions->cancels[id].fail(std::make_exception_ptr(std::runtime_error("no such job")));
      } else {
        actions->cancels[id].complete(std::nullopt);
      }
    }
    testing::await(std::move(missing));
    testing::await(std::move(terminal));
    // A refusal must leave the list alone too, as there is no earlier state to put back.
    EXPECT_EQ(model->jobs(), shown);
    EXPECT_FALSE(model->isJobBusy("gone"));
  }
}

TEST_F(BackgroundTasksViewModelTest, ExportingIsPausedOnlyWhenEveryActiveJobIsPaused) {
  const struct {
    const char* name;
    // Ended jobs are left out before the question is asked. With no active job left the answer is
    // false, although "all of none" could be read as true.
    Jobs jobs;
    bool paused;
  } cases[] = {
      {"no job", {}, false},
      {"only ended jobs", {job("a", State::completed), job("b", State::cancelled)}, false},
      {"one queued, one paused", {job("a", State::queued), job("b", State::paused)}, false},
      {"paused beside an ended job", {job("a", State::paused), job("b", State::failed)}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    loadWith(c.jobs);
    EXPECT_EQ(model->isExportingPaused(), c.paused);
  }
  // A job being cancelled no longer counts as active.
  SetUp();
  // While b runs, exporting is not paused. The cancel takes b out of the active jobs at once,
  // which leaves only the paused a and turns the answer to true.
  loadWith({job("a", State::paused), job("b", State::running)});
  auto cancelling = model->cancelJob("b");
  EXPECT_TRUE(model->isExportingPaused());
  actions->cancels["b"].complete(std::nullopt);
  testing::await(std::move(cancelling));
}

// Pause-all and resume-all share one busy mark: while one runs, another of either kind does nothing and logs
// nothing; the mark clears whether the queue succeeds or fails.
TEST_F(BackgroundTasksViewModelTest, OnePauseOrResumeAtATimeWithTheMarkClearedEitherWay) {
  const struct {
    bool pause;
    bool fails;
  } cases[] = {{true, false}, {true, true}, {false, false}, {false, true}};
  for (const auto& c : cases) {
    const std::string action = c.pause ? "pause" : "resume";
    SCOPED_TRACE(action + (c.fails ? " failing" : ""));
    SetUp();
    loadWith({job("a", State::running)});
    auto first = c.pause ? model->pauseAllExports() : model->resumeAllExports();
    EXPECT_TRUE(model->isPauseResumeBusy());
    // Tries both kinds while the first action waits, so the shared mark is seen to hold back the
    // same action as well as the opposite one.
    auto second = model->pauseAllExports();
    auto third = model->resumeAllExports();
    testing::await(std::move(second));
    testing::await(std::move(third));
    // One call such as "pauseAll" stands for the first action; the two later ones left no trace at
    // the queue.
    EXPECT_EQ(actions->calls, std::vector<std::string>{action + "All"});
    const auto requested = logging->recordsOf("video_export", "all exports action requested");
    ASSERT_EQ(requested.size(), 1u);
    EXPECT_EQ(testing::logFieldOf(requested[0], "action"), LogValue(action));

    Completer<void>& answer = c.pause ? actions->pauseAnswer : actions->resumeAnswer;
    if (c.fails) {
      answer.fail(std::make_exception_ptr(std::runtime_error("queue disposed")));
    } else {
      answer.complete();
    }
    testing::await(std::move(first));
    EXPECT_FALSE(model->isPauseResumeBusy());
    const auto failed = logging->recordsOf("video_export", "all exports action failed");
    ASSERT_EQ(failed.size(), c.fails ? 1u : 0u);
    if (c.fails) {
      EXPECT_EQ(testing::logFieldOf(failed[0], "action"), LogValue(action));
      EXPECT_EQ(testing::logFieldOf(failed[0], "error"), LogValue("runtime_error: queue disposed"));
    }
  }
}

TEST_F(BackgroundTasksViewModelTest, AfterDisposeLateUpdatesAndAnswersNotifyNobody) {
  loadWith({job("a", State::running)});
  auto cancelling = model->cancelJob("a");
  auto pausing = model->pauseAllExports();
  model->dispose();
  // Counted after dispose, so a signal sent by dispose itself would not disturb the comparison at
  // the end.
  const int before = notified;

  actions->stream.publish({job("a", State::completed)});
  EXPECT_EQ(actions->stream.listenerCount(), 0u);
  actions->cancels["a"].complete(std::nullopt);
  actions->pauseAnswer.complete();
  testing::await(std::move(cancelling));
  testing::await(std::move(pausing));
  // Loading after dispose must stay silent as well, which the count below includes.
  model->load();
  EXPECT_EQ(notified, before);

  // An action still running when the model is destroyed ends without touching it.
  SetUp();
  loadWith({job("a", State::running)});
  auto orphaned = model->cancelJob("a");
  // The cancel is still suspended here, so its coroutine resumes after the model is gone. It must
  // notice that and skip even the log record a refusal normally leaves.
  model.reset();
  actions->cancels["a"].fail(std::make_exception_ptr(std::runtime_error("late")));
  testing::await(std::move(orphaned));
  EXPECT_TRUE(logging->recordsOf("video_export", "cancel failed").empty());
}

}  // namespace
}  // namespace quorvane::background_tasks
