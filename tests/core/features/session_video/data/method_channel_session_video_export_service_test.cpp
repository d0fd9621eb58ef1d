/*
 * Runs the export service against a scripted host at the other end of a channel hub, covering both
 * the calls the service sends and its handling of snapshots and progress the host pushes. The host
 * looks up its answer when a call arrives, so a test must script a method before triggering it; a
 * held answer waits until the test releases it. The fixture collects each published job list, and
 * a virtual clock makes the generated job ids predictable. Exports and staged requests are written
 * below a temporary home, so the tests can inspect real files and folders.
 */
#include "core/features/session_video/data/method_channel_session_video_export_service.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "core/features/session_video/data/video_export_render_spec_file.h"
#include "core/platform/channels/channel_hub.h"
#include "core/platform/channels/method_channel_error.h"
#include "tests/support/main_loop.h"
#include "tests/support/open_entries.h"
#include "tests/support/scoped_app_logging.h"
#include "tests/support/scoped_umask.h"
#include "tests/support/temp_home.h"
#include "tests/support/virtual_clock.h"

namespace quorvane::session_video {
namespace {

using channels::ChannelList;
using channels::ChannelMap;
using channels::ChannelValue;
using channels::MethodChannelError;
using testing::await;
using State = SessionVideoExportJobState;

// The host's end as a script: each method answers what the test put under its name (a value, an error
// code, or "not implemented" when nothing is scripted), and every call is recorded with the order in which
// it arrived.
class ScriptedHost {
 public:
  // When errorCode is set it wins and value is ignored; otherwise value is the successful result,
  // and a default ChannelValue stands for null.
  struct Answer {
    ChannelValue value;
    std::optional<std::string> errorCode;
    bool held = false;  // answered only when the test releases it

    // Returns a held copy, so it can be chained onto ok() or refused() where the answer is
    // scripted.
    Answer later() const {
      Answer copy = *this;
      copy.held = true;
      return copy;
    }
  };
  static Answer ok(ChannelValue value) { return Answer{std::move(value), std::nullopt, false}; }
  static Answer refused(std::string code) { return Answer{{}, std::move(code), false}; }

  // The handler captures this, so the object has to stay where it was constructed.
  explicit ScriptedHost(channels::BinaryMessenger& hostEnd) : channel(hostEnd, "quorvane/video_export") {
    channel.setMethodCallHandler([this](const channels::MethodCall& call, channels::MethodResult result) {
      // Recorded before the lookup, so calls that end as "not implemented" are counted as well.
      calls.push_back(call);
      const auto found = answers.find(call.method);
      if (found == answers.end()) {
        result.notImplemented();
        return;
      }
      const Answer answer = found->second;
      if (answer.held) {
        // Keeps its own copy of the answer, so a test may script the method anew before releasing.
        // Until then the caller's task stays pending.
        heldResults.push_back({answer, result});
        return;
      }
      reply(answer, result);
    });
  }

  static void reply(const Answer& answer, channels::MethodResult& result) {
    if (answer.errorCode) {
      result.error(*answer.errorCode, std::string("host refused"));
    } else {
      result.success(answer.value);
    }
  }
  // Answers in the order of arrival and then empties the list, so no result is answered twice.
  void releaseHeld() {
    for (auto& [answer, result] : heldResults) reply(answer, result);
    heldResults.clear();
  }
  // The recorded calls are not cleared during a test, so this counts from the fixture's
  // construction on.
  std::size_t count(std::string_view method) const {
    return std::count_if(calls.begin(), calls.end(), [&](const auto& call) { return call.method == method; });
  }
  // Sends a message of the host to the application and lets it arrive.
  void push(const char* method, ChannelMap arguments) {
    // The host's reply to its own message is not looked at; draining the event loop is what lets
    // the service handle the message before the test goes on.
    channel.invokeMethod(method, std::move(arguments));
    testing::drainEvents();
  }

  channels::MethodChannel channel;
  std::map<std::string, Answer> answers;
  std::vector<channels::MethodCall> calls;
  std::vector<std::pair<Answer, channels::MethodResult>> heldResults;
};

// The sequence decides whether the service takes a snapshot as news, so tests choose it
// deliberately.
ChannelMap snapshotMap(const std::string& jobId, const char* state, std::int64_t sequence) {
  return ChannelMap{{"jobId", jobId}, {"destination", "file"}, {"state", state}, {"updateSequence", sequence}};
}

// The frame list is empty but not null.
SessionVideoExportJobRequest request(std::string outputFileName = "lap 3.mp4") {
  SessionVideoExportJobRequest job;
  job.spec.sourceVideoPath = "/footage/GX010042.MP4";
  job.spec.outputFileName = std::move(outputFileName);
  job.spec.frames = std::make_shared<const std::vector<video_overlay::SessionVideoOverlayFrame>>();
  job.metadata.sessionId = "session-1";
  return job;
}

class MethodChannelSessionVideoExportServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The service already exists at this point. That is early enough, because the job ids that the
    // tests compare are made at enqueue time.
    Clock::install(clock);
    QObject::connect(&service, &SessionVideoExportService::jobsPublished, &service,
            [this](const std::vector<SessionVideoExportJobSnapshot>& jobs) { published.push_back(jobs); });
  }
  // Takes the fixture's clock out again before the fixture is destroyed, so that it does not carry
  // over into the next test.
  void TearDown() override { Clock::install(nullptr); }

  // The callback keeps the raw pointer for as long as the service keeps the callback, so the
  // vector has to live until the job has ended or the test is over. With null the reports are
  // dropped.
  SessionVideoExportJobSnapshot enqueue(std::vector<SessionVideoExportProgress>* progress = nullptr) {
    return await(service.enqueueVideoExportJob(request(), [progress](const SessionVideoExportProgress& p) {
      if (progress) progress->push_back(p);
    }));
  }
  // A job the service follows, as the host last described it.
  void follow(const std::string& jobId, const char* state, std::int64_t sequence) {
    // The service files the job under the id in the host's answer, not the one it generated, which
    // lets tests use short names such as "job". Enqueuing can publish as well, so tests that count
    // publications clear the list afterwards.
    host.answers["enqueueVideoExportJob"] = ScriptedHost::ok(snapshotMap(jobId, state, sequence));
    enqueue();
  }
  // An empty result means the service does not know the job, which is different from a job in an
  // ended state.
  std::optional<State> stateOf(const std::string& jobId) const {
    for (const auto& job : service.currentJobs()) {
      if (job.jobId == jobId) return job.state;
    }
    return std::nullopt;
  }

  testing::ScopedAppLogging logging;
  testing::TempHome home;
  std::shared_ptr<testing::VirtualClock> clock = std::make_shared<testing::VirtualClock>(1'765'000'000'123'456);
  // Members are built in this order and destroyed in reverse: the hub must exist before the host
  // and the service take its two ends, and home before the service takes its export path.
  channels::ChannelHub hub;
  ScriptedHost host{hub.hostEnd()};
  MethodChannelSessionVideoExportService service{hub.appEnd(), home.path() / "exports"};
  std::vector<std::vector<SessionVideoExportJobSnapshot>> published;
};

TEST_F(MethodChannelSessionVideoExportServiceTest, EnqueueNamesJobsAndReportsPreparingFirst) {
  host.answers["videoExportCapabilities"] = ScriptedHost::ok(ChannelMap{{"supportsHevcExport", true}});
  host.answers["enqueueVideoExportJob"] = ScriptedHost::ok(snapshotMap("video-export-1765000000123456-0", "queued", 1));
  std::vector<SessionVideoExportProgress> progress;
  const std::size_t callsBefore = host.calls.size();
  auto first = service.enqueueVideoExportJob(request(), [&](const SessionVideoExportProgress& p) {
    progress.push_back(p);
    // The synthetic progress arrives before the host has heard of the job.
    if (progress.size() == 1) EXPECT_EQ(host.count("enqueueVideoExportJob"), 0u);
  });
  const auto snapshot = await(std::move(first));
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.front().phase, SessionVideoExportProgressPhase::preparing);
  EXPECT_EQ(progress.front().concurrentChunks, 1);
  EXPECT_FALSE(progress.front().fraction);
  EXPECT_GT(host.calls.size(), callsBefore);
  EXPECT_EQ(snapshot.state, State::queued);
  // The virtual clock has not moved, so only the counter at the end of the id, 0 and then 1, keeps
  // the two jobs apart.
  enqueue();

  std::vector<std::string> ids;
  for (const auto& call : host.calls) {
    if (call.method == "enqueueVideoExportJob") ids.push_back(*channels::argumentsMap(call).find("jobId")->asString());
  }
  EXPECT_EQ(ids, (std::vector<std::string>{"video-export-1765000000123456-0", "video-export-1765000000123456-1"}))
      << "two enqueues in one microsecond";
  // Index 0 is the capabilities query, which goes out before the first job; index 1 is that job's
  // enqueue call.
  const auto& arguments = channels::argumentsMap(host.calls[1]);
  EXPECT_EQ(*arguments.find("operationId"), ChannelValue(ids[0]));
  EXPECT_EQ(*arguments.find("destination"), ChannelValue("file"));
  const auto output = home.path() / "exports" / ids[0] / "lap 3.mp4";
  EXPECT_EQ(*arguments.find("outputPath"), ChannelValue(output.string()));
  EXPECT_TRUE(std::filesystem::is_directory(output.parent_path()));
  EXPECT_EQ(host.count("videoExportCapabilities"), 1u) << "capabilities are asked once per service";
}

// Only the last path component of a name is used. ".." and the empty name have no usable one and
// become "export.mp4", while characters with a meaning in URLs pass unchanged.
TEST_F(MethodChannelSessionVideoExportServiceTest, OutputNamesStayInsideTheJobFolder) {
  const auto jobFolder = home.path() / "exports" / "job-1";
  const std::pair<std::string, std::string> cases[] = {
      {"../x.mp4", "x.mp4"}, {"/etc/passwd", "passwd"}, {"a/b/c.mp4", "c.mp4"}, {"..", "export.mp4"},
      {"", "export.mp4"},    {"#1 ?%.mp4", "#1 ?%.mp4"}};
  for (const auto& [name, expected] : cases) {
    EXPECT_EQ(service.outputFileForJob("job-1", name), jobFolder / expected) << name;
  }
  std::filesystem::create_directories(jobFolder);
  { std::ofstream(jobFolder / "old.mp4") << "earlier render"; }
  // Asking for the path also clears it: a file already there under the same name is deleted, so
  // calling this for a finished export would remove its video.
  EXPECT_FALSE(std::filesystem::exists(service.outputFileForJob("job-1", "old.mp4"))) << "an older file is removed";
  // Ids are treated more strictly than names: instead of being cut down to something usable, a bad
  // one throws.
  for (const char* id : {"", "..", "a/b"}) EXPECT_THROW(service.outputFileForJob(id, "x.mp4"), std::invalid_argument) << id;
}

// What the application makes in the data folder for a video export, under the usual umask that would leave it
// readable to every user: the job's folder under the exports and the request staged for the host.
TEST_F(MethodChannelSessionVideoExportServiceTest, AJobsFolderAndItsStagedRequestAreTheOwnersAlone) {
  const testing::ScopedUmask loose;
  // Sets the home folder itself to owner-only, so its own mode plays no part in the check at the
  // end.
  std::filesystem::permissions(home.path(), std::filesystem::perms(0700));
  const auto output = service.outputFileForJob("job-1", "lap.mp4");
  EXPECT_TRUE(std::filesystem::is_directory(output.parent_path()));
  const auto staged =
      await(stageVideoExportRenderSpec(home.path() / "exports" / "requests", "job-1", ChannelMap{{"x", std::int64_t{1}}}));
  EXPECT_TRUE(std::filesystem::is_regular_file(staged));
  // Comparing with an empty list makes a failure print the entries that are open, which a plain
  // emptiness check would not.
  EXPECT_EQ(testing::entriesOpenToOthers(home.path()), std::vector<std::string>{});
}

// A job's folder under the exports goes once the job has ended and nothing is left in it; one that still holds
// the video, or the job's while it runs, stays.
TEST_F(MethodChannelSessionVideoExportServiceTest, AnEndedJobLeavesNoEmptyFolderUnderTheExports) {
  const auto exports = home.path() / "exports";
  for (const char* state : {"completed", "failed", "cancelled"}) {
    SCOPED_TRACE(state);
    const std::string emptied = std::string("emptied-") + state;
    const std::string kept = std::string("kept-") + state;
    // Called for its side effect of creating the folder; the path is not needed, and the folder
    // stays empty.
    service.outputFileForJob(emptied, "lap.mp4");
    { std::ofstream(service.outputFileForJob(kept, "lap.mp4")) << "video"; }
    follow(emptied, "running", 1);
    EXPECT_TRUE(std::filesystem::is_directory(exports / emptied)) << "the folder of a running job stays";
    host.push("videoExportJobSnapshot", snapshotMap(emptied, state, 2));
    // This job was never enqueued here. An end state for a job the service hears of for the first
    // time must leave a folder with a video alone too.
    host.push("videoExportJobSnapshot", snapshotMap(kept, state, 2));
    EXPECT_FALSE(std::filesystem::exists(exports / emptied));
    EXPECT_TRUE(std::filesystem::exists(exports / kept / "lap.mp4"));
  }
  EXPECT_TRUE(std::filesystem::is_directory(exports));
}

TEST_F(MethodChannelSessionVideoExportServiceTest, StaleAndLateSnapshotsAreDropped) {
  follow("job", "running", 5);
  // Drops what following the job may have published, so the counts below cover only the pushed
  // snapshots.
  published.clear();
  host.push("videoExportJobSnapshot", snapshotMap("job", "paused", 4));
  EXPECT_EQ(stateOf("job"), State::running) << "sequence 4 after 5";
  EXPECT_TRUE(published.empty());
  host.push("videoExportJobSnapshot", snapshotMap("job", "paused", 5));
  EXPECT_EQ(stateOf("job"), State::paused) << "an equal sequence is news";
  host.push("videoExportJobSnapshot", snapshotMap("job", "completed", 6));
  // A higher sequence does not help: once a job has ended, a live state can't bring it back.
  host.push("videoExportJobSnapshot", snapshotMap("job", "running", 7));
  EXPECT_EQ(stateOf("job"), State::completed) << "a live state after the end";
  // One end state may still replace another when its sequence is newer.
  host.push("videoExportJobSnapshot", snapshotMap("job", "failed", 8));
  EXPECT_EQ(stateOf("job"), State::failed);
  // Of the five snapshots pushed so far, paused at 5, completed and failed were taken; paused at 4
  // and running at 7 published nothing.
  ASSERT_EQ(published.size(), 3u);
  // A new snapshot replaces the job's old entry, so the list still holds one job.
  EXPECT_EQ(published.back().size(), 1u);

  // Messages of the wrong shape change nothing and are still answered.
  host.push("videoExportJobSnapshot", ChannelMap{{"jobId", "job"}, {"updateSequence", "nine"}});
  host.push("videoExportSomethingElse", snapshotMap("job", "running", 99));
  EXPECT_EQ(stateOf("job"), State::failed);
}

TEST_F(MethodChannelSessionVideoExportServiceTest, ProgressGoesToTheJobsCallbackUntilItEnds) {
  // The host names the job by the id the service gave it.
  const std::string job = "video-export-1765000000123456-0";
  host.answers["enqueueVideoExportJob"] = ScriptedHost::ok(snapshotMap(job, "queued", 1));
  std::vector<SessionVideoExportProgress> progress;
  enqueue(&progress);
  // Discards the synthetic preparing report that comes with the enqueue.
  progress.clear();
  auto running = snapshotMap(job, "running", 2);
  running.set("progress", ChannelMap{{"phase", "rendering"}, {"fraction", 0.5}});
  host.push("videoExportJobSnapshot", running);
  // Progress messages can name the job as operationId, as here, or as jobId, as in the next one;
  // both reach the same callback.
  host.push("videoExportProgress", ChannelMap{{"operationId", job}, {"phase", "concatenating"}});
  host.push("videoExportProgress", ChannelMap{{"jobId", job}, {"phase", "rendering"}, {"fraction", 0.75}});
  // Belongs to another job, so this callback must not see it.
  host.push("videoExportProgress", ChannelMap{{"operationId", "other"}, {"phase", "rendering"}});
  auto done = snapshotMap(job, "completed", 3);
  done.set("progress", ChannelMap{{"phase", "rendering"}, {"fraction", 1.0}});
  host.push("videoExportJobSnapshot", done);
  host.push("videoExportProgress", ChannelMap{{"operationId", job}, {"phase", "rendering"}});
  // Six messages carried progress. The one for the other job and the one after completion are
  // dropped, which leaves four.
  ASSERT_EQ(progress.size(), 4u);
  EXPECT_EQ(progress[0].fraction, 0.5);
  EXPECT_EQ(progress[1].phase, SessionVideoExportProgressPhase::concatenating);
  EXPECT_EQ(progress[2].fraction, 0.75);
  EXPECT_EQ(progress[3].fraction, 1.0) << "the last progress rides in the final snapshot; the callback then goes";
}

TEST_F(MethodChannelSessionVideoExportServiceTest, CancelShowsCancelledAtOnceAndRestoresWhenTheHostFails) {
  follow("job", "running", 5);
  published.clear();
  // Held back so that the state shown before the host's answer can be observed.
  host.answers["cancelVideoExportJob"] = ScriptedHost::refused("video-export-failed").later();
  auto cancelling = service.cancelVideoExportJob("job");
  // The event loop has not run since the call, so the service must publish before its task first
  // waits.
  ASSERT_EQ(published.size(), 1u) << "published before the host answers";
  EXPECT_EQ(published[0][0].state, State::cancelled);
  // The optimistic snapshot takes the known sequence plus one, 5 + 1 = 6, so a host message still
  // numbered 5 counts as stale against it.
  EXPECT_EQ(published[0][0].updateSequence, 6);
  EXPECT_TRUE(published[0][0].finishedAt);
  // Releasing earlier would find nothing to answer and leave the cancel waiting, so the call has
  // to arrive first.
  testing::runLoopUntil([&] { return !host.heldResults.empty(); });
  host.releaseHeld();
  try {
    await(std::move(cancelling));
    ADD_FAILURE() << "the host's refusal reaches the caller";
  } catch (const MethodChannelError& error) {
    EXPECT_EQ(error.code(), "video-export-failed");
  }
  ASSERT_EQ(published.size(), 2u);
  EXPECT_EQ(published[1][0].state, State::running);
  // Going back from 6 to 5 would be refused as stale for a pushed snapshot; undoing the optimistic
  // cancel has to get past that rule.
  EXPECT_EQ(published[1][0].updateSequence, 5);

  // A cancel the host confirms is stored even though it is not newer than the optimistic one.
  host.answers["cancelVideoExportJob"] = ScriptedHost::ok(snapshotMap("job", "cancelled", 6));
  const auto cancelled = await(service.cancelVideoExportJob("job"));
  ASSERT_TRUE(cancelled);
  EXPECT_EQ(cancelled->state, State::cancelled);
}

TEST_F(MethodChannelSessionVideoExportServiceTest, NullAndMissingHandlersAnswerQuietly) {
  // An unknown job: the call goes out and nothing is published before the answer.
  host.answers["cancelVideoExportJob"] = ScriptedHost::ok({}).later();
  auto cancelling = service.cancelVideoExportJob("stranger");
  testing::runLoopUntil([&] { return !host.heldResults.empty(); });
  EXPECT_TRUE(published.empty());
  host.releaseHeld();
  EXPECT_FALSE(await(std::move(cancelling)));

  // A null answer to an enqueue still gives the caller a queued snapshot. Its id is empty, and it
  // is neither stored nor published.
  host.answers["enqueueVideoExportJob"] = ScriptedHost::ok(ChannelValue());
  const auto anonymous = enqueue();
  EXPECT_EQ(anonymous.jobId, "");
  EXPECT_EQ(anonymous.state, State::queued);
  EXPECT_TRUE(service.currentJobs().empty());
  EXPECT_TRUE(published.empty());

  // No handler on the host for these methods.
  EXPECT_FALSE(await(service.pauseVideoExportJob("job")));
  EXPECT_FALSE(await(service.resumeVideoExportJob("job")));
  EXPECT_FALSE(await(service.openSavedExport(std::string("lap.mp4"))));
  // Unlike pause, resume and open, listing and clearing pass a missing handler on as an error.
  EXPECT_THROW(await(service.listVideoExportJobs()), MethodChannelError);
  EXPECT_THROW(await(service.clearVideoExportJob("job")), MethodChannelError);
  host.answers["pauseVideoExportJob"] = ScriptedHost::ok(ChannelValue());
  EXPECT_FALSE(await(service.pauseVideoExportJob("job")));
  // Only a missing handler or a null answer is quiet for pause; an error code from the host is
  // thrown.
  host.answers["pauseVideoExportJob"] = ScriptedHost::refused("invalid-arguments");
  EXPECT_THROW(await(service.pauseVideoExportJob("job")), MethodChannelError);
}

TEST_F(MethodChannelSessionVideoExportServiceTest, UnavailableCapabilitiesAreNotAskedAgain) {
  host.answers["videoExportCapabilities"] = ScriptedHost::refused("boom");
  host.answers["enqueueVideoExportJob"] = ScriptedHost::ok(snapshotMap("job", "queued", 1));
  enqueue();
  enqueue();
  // The refused query is remembered too, so the second enqueue goes straight to the host, and
  // neither enqueue fails because of it.
  EXPECT_EQ(host.count("videoExportCapabilities"), 1u);
  EXPECT_EQ(host.count("enqueueVideoExportJob"), 2u);
  EXPECT_THROW(await(service.videoExportCapabilities()), MethodChannelError) << "asked directly, the error shows";
  // A direct query goes to the host again, so the new script takes effect; null is read as default
  // capabilities.
  host.answers["videoExportCapabilities"] = ScriptedHost::ok(ChannelValue());
  EXPECT_EQ(await(service.videoExportCapabilities()), SessionVideoExportCapabilities{});
}

TEST_F(MethodChannelSessionVideoExportServiceTest, StagedRenderSpecsTravelAsAPathAndGoWhenTheHostFails) {
  const auto specs = home.path() / "render_specs";
  // A directory in the capabilities makes the service write the request to a file there and send
  // its path in place of the full arguments.
  host.answers["videoExportCapabilities"] = ScriptedHost::ok(ChannelMap{{"renderSpecDirectory", specs.string()}});
  host.answers["enqueueVideoExportJob"] = ScriptedHost::refused("video-export-failed");
  std::vector<SessionVideoExportProgress> progress;
  EXPECT_THROW(enqueue(&progress), MethodChannelError);
  // A reference into the recorded calls, valid only until another call is recorded. The push below
  // travels the other way and adds none.
  const auto& call = host.calls.back();
  const auto& arguments = channels::argumentsMap(call);
  // Exactly these three entries in this order, so neither the output path nor the spec itself is
  // sent alongside the file.
  ASSERT_EQ(arguments.size(), 3u);
  EXPECT_EQ(arguments.entries()[0].first, "jobId");
  EXPECT_EQ(arguments.entries()[1].first, "destination");
  EXPECT_EQ(arguments.entries()[2].first, "renderSpecPath");
  const std::filesystem::path staged = *arguments.find("renderSpecPath")->asString();
  EXPECT_EQ(staged.parent_path(), specs);
  EXPECT_FALSE(std::filesystem::exists(staged)) << "the staged spec is deleted again";

  // The failed job left no progress callback behind.
  host.push("videoExportProgress", ChannelMap{{"operationId", *arguments.find("jobId")->asString()}});
  // The single report is the preparing one from before the host was asked; the pushed message adds
  // nothing.
  EXPECT_EQ(progress.size(), 1u);
}

TEST_F(MethodChannelSessionVideoExportServiceTest, ListingStoresWithoutPublishingAndClearForgets) {
  // The list holds a plain string between two job maps. It is skipped without failing the others,
  // so three entries give two jobs.
  host.answers["listVideoExportJobs"] = ScriptedHost::ok(
      ChannelList{snapshotMap("a", "running", 1), ChannelValue("skipped"), snapshotMap("b", "completed", 2)});
  const auto jobs = await(service.listVideoExportJobs());
  ASSERT_EQ(jobs.size(), 2u);
  EXPECT_TRUE(published.empty());
  EXPECT_EQ(stateOf("b"), State::completed);

  host.answers["clearVideoExportJob"] = ScriptedHost::ok(ChannelValue());
  await(service.clearVideoExportJob("b"));
  EXPECT_FALSE(stateOf("b"));
  ASSERT_EQ(published.size(), 1u);
  // Clearing publishes the remaining list, which holds only "a".
  EXPECT_EQ(published[0].size(), 1u);

  // Pausing all touches only queued and running jobs, one after another.
  host.answers["listVideoExportJobs"] = ScriptedHost::ok(ChannelList{
      snapshotMap("a", "running", 1), snapshotMap("q", "queued", 1), snapshotMap("p", "paused", 1),
      snapshotMap("d", "failed", 1)});
  // Pausing answers null, which counts as false for a single job; the run over all jobs must carry
  // on to the next one regardless.
  host.answers["pauseVideoExportJob"] = ScriptedHost::ok(ChannelValue());
  await(pauseAllVideoExports(service));
  std::vector<std::string> paused;
  for (const auto& c : host.calls) {
    if (c.method == "pauseVideoExportJob") paused.push_back(*channels::argumentsMap(c).find("jobId")->asString());
  }
  // "q" is known only from the newly scripted list, so the jobs come from a fresh listing. "p" is
  // already paused and "d" has ended, so neither gets a call.
  EXPECT_EQ(paused, (std::vector<std::string>{"a", "q"}));
}

TEST_F(MethodChannelSessionVideoExportServiceTest, OpenSavedExportSendsTheNameAndThePath) {
  host.answers["openSavedExport"] = ScriptedHost::ok(true);
  EXPECT_TRUE(await(service.openSavedExport(std::string("lap.mp4"), std::string("/exports/j/lap.mp4"))));
  const auto& arguments = channels::argumentsMap(host.calls.back());
  EXPECT_EQ(*arguments.find("fileName"), ChannelValue("lap.mp4"));
  EXPECT_EQ(*arguments.find("path"), ChannelValue("/exports/j/lap.mp4"));
  host.answers["openSavedExport"] = ScriptedHost::ok(ChannelValue());
  EXPECT_FALSE(await(service.openSavedExport(std::nullopt)));
  // Without a path the key is left out of the arguments entirely, not sent as null.
  EXPECT_FALSE(channels::argumentsMap(host.calls.back()).contains("path"));
  // Here even an error code from the host becomes false, whereas pausing would throw it.
  host.answers["openSavedExport"] = ScriptedHost::refused("unsupported-platform");
  EXPECT_FALSE(await(service.openSavedExport(std::nullopt)));
}

}  // namespace
}  // namespace quorvane::session_video
