/*
 * Runs the export queue coordinator on a real queue file in a temporary home, with a scripted
 * preparer and hydrator, a fake native service and a virtual clock. A request given to enqueue()
 * passes the preparer, goes to the service and then follows its native job to an end state, while
 * the tests read entries, display jobs, saved records and the log. Anything to be restored must be
 * in place before start(), which creates the coordinator and waits for the restore. Holds stop the
 * work at a chosen point, and settle() lets saves reach the file before it is read.
 */
#include "core/features/video_export/presentation/video_export_queue_coordinator.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iostream>

#include "core/features/session_media/domain/session_video_cleanup_export_guard.h"
#include "core/features/session_video/data/session_storage_export_activity_loader.h"
#include "core/features/session_video/data/video_export_queue_store.h"
#include "core/features/session_video/domain/chase_frame_prerenderer.h"
#include "core/platform/json/json_text.h"
#include "core/platform/paths/app_paths.h"
#include "tests/support/fake_video_export_service.h"
#include "tests/support/main_loop.h"
#include "tests/support/recording_observability.h"
#include "tests/support/temp_home.h"
#include "tests/support/virtual_clock.h"

namespace quorvane::video_export {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using session_video::SessionVideoExportJobSnapshot;
using session_video::SessionVideoExportProgress;
using session_video::SessionVideoExportProgressPhase;
using State = session_video::SessionVideoExportJobState;
using testing::await;
using testing::runLoopUntil;

using Progress = SessionVideoExportProgress;
using Phase = SessionVideoExportProgressPhase;

// Prepares at once, or waits for the test; reports the progress it was given; fails when told.
class ScriptedPreparer final : public VideoExportPreparer {
 public:
  std::vector<std::string> prepared;  // session ids, in order
  std::vector<Progress> reports;
  // Used up by the first preparation that reaches it, so the next one succeeds.
  std::optional<std::string> failNext;
  // Read when a preparation arrives at its gate. Setting it to false frees nobody already waiting;
  // that takes release().
  bool hold = false;
  // Kept after the call so that a test can ask, in the middle of a held preparation, whether the
  // queue has passed a cancel on.
  std::function<bool()> lastIsCancelled;
  ProgressCallback lastOnProgress;

  // Takes the gates out before completing them, so a preparation that starts meanwhile can add its
  // own gate without disturbing the loop.
  void release() {
    auto held = std::exchange(gates_, {});
    for (auto& gate : held) gate.complete();
  }
  bool waiting() const { return !gates_.empty(); }

  // The order fixes what a test can observe: the session id and the reports come first, then any
  // wait, then the failure and cancel checks. A cancel sent during a hold therefore ends the
  // preparation once the gate opens, and a scripted failure wins over a cancel.
  QCoro::Task<session_video::SessionVideoExportSpec> prepare(VideoExportPrepareRequest request,
                                                             std::function<bool()> isCancelled,
                                                             ProgressCallback onProgress) override {
    prepared.push_back(request.session.id);
    lastIsCancelled = isCancelled;
    lastOnProgress = onProgress;
    for (const auto& report : reports) onProgress(report);
    if (hold) {
      Completer<void> gate;
      // The stored copy and the local gate share one completion, which is how release() reaches
      // this wait.
      gates_.push_back(gate);
      auto waiting = gate.future().wait();
      co_await std::move(waiting);
    }
    if (failNext) throw std::runtime_error(*std::exchange(failNext, std::nullopt));
    if (isCancelled()) throw session_video::MapboxChaseFramePrerenderCancelled();
    co_return session_video::SessionVideoExportSpec{};
  }

 private:
  std::vector<Completer<void>> gates_;
};

// Rebuilds a request from the descriptor alone, or refuses.
class ScriptedHydrator final : public VideoExportRequestHydrator {
 public:
  std::vector<std::string> hydrated;
  bool refuse = false;
  QCoro::Task<std::optional<VideoExportPrepareRequest>> hydrate(VideoExportRequestDescriptor descriptor) override {
    hydrated.push_back(descriptor.sessionId);
    if (refuse) co_return std::nullopt;
    VideoExportPrepareRequest request;
    request.session.id = descriptor.sessionId;
    request.metadata = descriptor.metadata;
    request.text = descriptor.text;
    request.destination = descriptor.destination;
    request.hasMapOverlay = descriptor.hasMapOverlay;
    co_return request;
  }
};

// The key distinguishes source assignments of one session; leaving it out gives a request that
// matches an active entry whatever its key. The failed subtitle turns up as the error message when
// a cleanup blocks the export.
VideoExportPrepareRequest requestFor(const std::string& sessionId, std::optional<std::string> key = std::nullopt) {
  VideoExportPrepareRequest request;
  request.session.id = sessionId;
  request.metadata.sessionId = sessionId;
  request.metadata.sourceAssignmentKey = std::move(key);
  request.text.failedSubtitle = "Export failed";
  return request;
}

// Goes through the record type's own toJson(), so the test files follow the stored format. A phase
// other than the two names checked here becomes queued, including a misspelt one.
Json recordJson(const std::string& entryId, const std::string& phase, const std::string& sessionId,
                std::optional<std::string> nativeJobId = std::nullopt, bool mapOverlay = false) {
  VideoExportQueueRecord record;
  record.entryId = entryId;
  record.phase = phase == "encoding"        ? VideoExportQueuePersistedPhase::encoding
                 : phase == "generatingMap" ? VideoExportQueuePersistedPhase::generatingMap
                                            : VideoExportQueuePersistedPhase::queued;
  record.nativeJobId = std::move(nativeJobId);
  record.descriptor.sessionId = sessionId;
  record.descriptor.metadata.sessionId = sessionId;
  record.descriptor.hasMapOverlay = mapOverlay;
  return record.toJson();
}

SessionVideoExportJobSnapshot nativeJob(const std::string& id, State state, const std::string& sessionId) {
  SessionVideoExportJobSnapshot job;
  job.jobId = id;
  job.state = state;
  job.metadata.emplace();
  job.metadata->sessionId = sessionId;
  return job;
}

class VideoExportQueueCoordinatorTest : public ::testing::Test {
 protected:
  fs::path queueFile() const { return applicationSupportDirectory() / "video_export_queue.json"; }
  // The stream is a temporary, so the text is flushed and the file closed before the call returns
  // and start() can read it.
  void writeQueue(const std::string& text) {
    fs::create_directories(queueFile().parent_path());
    std::ofstream(queueFile(), std::ios::binary) << text;
  }
  std::vector<Json> savedRecords() {
    if (!fs::exists(queueFile())) return {};
    return await(store->loadStrict());
  }

  // Hands over the fakes as they stand, so a test that replaces the store does so before this
  // call. Returns after the restore, when entries() already holds the saved records.
  std::shared_ptr<VideoExportQueueCoordinator> start() {
    queue = VideoExportQueueCoordinator::create({.preparer = preparer,
                                                 .hydrator = hydrator,
                                                 .service = service,
                                                 .store = store,
                                                 .cleanupGuard = guard,
                                                 .clock = clock});
    await(queue->whenRestored());
    return queue;
  }
  // Lets the queue's turns run and the file catch up.
  void settle() {
    // The first drain lets pending turns make their changes, so that whenPersisted() has them to
    // wait for; the second runs what follows the write.
    testing::drainEvents();
    await(queue->whenPersisted());
    testing::drainEvents();
  }
  // Returns a copy, so a test calls it again to see a later state. An unknown id throws and
  // thereby fails the test.
  VideoExportQueueEntry entry(const std::string& id) const {
    for (const auto& e : queue->entries()) {
      if (e.entryId == id) return e;
    }
    throw std::runtime_error("no entry " + id);
  }
  VideoExportQueuePhase phaseOf(const std::string& id) { return entry(id).phase; }
  // The 10 s limits the wait on the main loop. The queue's own timeouts run on the virtual clock
  // and pass when a test advances it.
  bool waitPhase(const std::string& id, VideoExportQueuePhase phase) {
    return runLoopUntil([&] { return phaseOf(id) == phase; }, 10s);
  }
  std::string lastNativeId() const { return service->jobs.empty() ? "" : service->jobs.back().jobId; }

  // Declared first, so that the store below takes its folder from the temporary home, and
  // destroyed last, after everything that may still use the files.
  testing::TempHome home;
  testing::RecordingObservability recorded;
  std::shared_ptr<testing::VirtualClock> clock = std::make_shared<testing::VirtualClock>();
  std::shared_ptr<testing::FakeVideoExportService> service = std::make_shared<testing::FakeVideoExportService>();
  std::shared_ptr<ScriptedPreparer> preparer = std::make_shared<ScriptedPreparer>();
  std::shared_ptr<ScriptedHydrator> hydrator = std::make_shared<ScriptedHydrator>();
  std::shared_ptr<session_media::SessionVideoCleanupExportGuard> guard =
      std::make_shared<session_media::SessionVideoCleanupExportGuard>();
  // The folder is fixed when the test starts: work a test leaves behind never reaches a later test's files.
  std::shared_ptr<session_video::FileVideoExportQueueStore> store =
      std::make_shared<session_video::FileVideoExportQueueStore>(
          [folder = applicationSupportDirectory()]() -> QCoro::Task<fs::path> { co_return folder; });
  std::shared_ptr<VideoExportQueueCoordinator> queue;

  // Work a test left waiting must not reach the next test's log.
  void TearDown() override {
    if (HasFailure()) {
      for (const auto& r : recorded.recordsOf("video_export_queue")) {
        std::cerr << "log: " << r.message;
        if (r.payload && r.payload->fields) {
          if (const auto* error = r.payload->fields->find("error")) std::cerr << " / " << error->toText();
        }
        std::cerr << "\n";
      }
    }
    // Work a test leaves waiting ends here, while its folder and log still exist.
    if (queue) queue->dispose();
    // Lifts the hold before the release, so a preparation that arrives later does not stop at a
    // new gate.
    preparer->hold = false;
    preparer->release();
    service->listingFails = true;
    service->releaseListings();
    service->breakStream();
    // One minute is longer than the 5 s and 30 s waits the tests exercise, so those timers run out
    // here.
    clock->advance(1min);
    testing::drainEvents();
    if (queue) await(queue->whenPersisted());
  }
};

TEST_F(VideoExportQueueCoordinatorTest, AnExportRunsThroughPreparationAndTheNativeEncodeToItsEnd) {
  start();
  EXPECT_FALSE(fs::exists(queueFile()));
  preparer->hold = true;
  const std::string id = queue->enqueue(requestFor("s1"));
  ASSERT_TRUE(runLoopUntil([&] { return preparer->waiting(); }));
  EXPECT_EQ(phaseOf(id), VideoExportQueuePhase::generatingMap);
  settle();
  ASSERT_EQ(savedRecords().size(), 1u);
  EXPECT_EQ(savedRecords()[0]["phase"], "generatingMap");

  preparer->release();
  ASSERT_TRUE(waitPhase(id, VideoExportQueuePhase::encoding));
  const std::string job = lastNativeId();
  EXPECT_EQ(entry(id).nativeJobId, job);
  settle();
  // The native job id must be in the file, because after a relaunch it is the link back to the
  // running encode.
  EXPECT_EQ(savedRecords()[0]["nativeJobId"], job);

  // The entry shows under its own id with the native job's state; the native job is not listed twice.
  service->reportProgress(job, {.phase = Phase::rendering, .fraction = 0.5});
  const auto display = queue->displayJobs();
  ASSERT_EQ(display.size(), 1u);
  EXPECT_EQ(display[0].jobId, id);
  EXPECT_EQ(display[0].state, State::running);
  // No map pass was reported for this entry, so the encode's 0.5 is shown unweighted.
  EXPECT_EQ(display[0].progress->fraction, 0.5);

  service->setState(job, State::completed);
  ASSERT_TRUE(waitPhase(id, VideoExportQueuePhase::completed));
  EXPECT_TRUE(entry(id).exportFile.has_value());
  settle();
  EXPECT_FALSE(fs::exists(queueFile())) << "a queue without active entries is no file";
  EXPECT_EQ(service->liveWatchers(), 1u) << "only the queue's own job-list subscription stays";
}

// Only the last state matters: changes that come while a write is in flight are written once, together, and
// the file ends with every one of them.
TEST_F(VideoExportQueueCoordinatorTest, ChangesDuringAWriteAreSavedOnceAsTheLastState) {
  struct Gate {
    int saves = 0;
    std::optional<Completer<void>> held;
  };
  auto gate = std::make_shared<Gate>();
  // The folder callback doubles as a gate: the store asks for its folder when it writes, so
  // counting the calls counts the saves and holding one keeps a write in flight. The store is
  // replaced before start(), which passes it to the queue.
  store = std::make_shared<session_video::FileVideoExportQueueStore>(
      [gate, folder = applicationSupportDirectory()]() -> QCoro::Task<fs::path> {
        ++gate->saves;
        if (gate->held) {
          auto opened = gate->held->future().wait();
          co_await std::move(opened);
        }
        co_return folder;
      });
  start();
  preparer->hold = true;
  const std::string first = queue->enqueue(requestFor("s1"));
  ASSERT_TRUE(runLoopUntil([&] { return preparer->waiting(); }));
  settle();

  // Armed after the first entry is on disk, and with the count back at 0, so the numbers below
  // start with the second entry's write.
  gate->held.emplace();
  gate->saves = 0;
  const std::string second = queue->enqueue(requestFor("s2"));
  ASSERT_TRUE(runLoopUntil([&] { return gate->saves == 1; })) << "the write of the second entry is in flight";
  const std::string third = queue->enqueue(requestFor("s3"));
  await(queue->cancel(second));
  const std::string fourth = queue->enqueue(requestFor("s4"));
  // Completes before the reset, which destroys this side of the gate. With it gone, the follow-up
  // write runs straight through.
  gate->held->complete();
  gate->held.reset();
  settle();

  // Checked before savedRecords(), which reads through the same counted store.
  EXPECT_EQ(gate->saves, 2) << "three changes during the write, one more write";
  std::vector<std::string> saved;
  for (const Json& record : savedRecords()) saved.push_back(record["entryId"].get<std::string>());
  EXPECT_EQ(saved, (std::vector<std::string>{first, third, fourth}));
}

TEST_F(VideoExportQueueCoordinatorTest, TheSameTargetIsNotQueuedTwiceWhileActive) {
  start();
  preparer->hold = true;
  const std::string first = queue->enqueue(requestFor("s1", "bg:a|cam:"));
  EXPECT_EQ(queue->enqueue(requestFor("s1", "bg:a|cam:")), first);
  EXPECT_EQ(queue->enqueue(requestFor("s1")), first) << "a request without key matches whatever the key";
  const std::string other = queue->enqueue(requestFor("s1", "bg:b|cam:"));
  EXPECT_NE(other, first) << "different source assignments are different targets";
  EXPECT_EQ(queue->entries().size(), 2u);
  // One line for the repeated key and one for the request without a key; the different key is
  // queued and logs none.
  EXPECT_EQ(recorded.recordsOf("video_export_queue", "Export already queued; not duplicating").size(), 2u);

  ASSERT_TRUE(runLoopUntil([&] { return preparer->waiting(); }));
  // A held entry still counts as active after cancel(); it reaches its end state when the
  // preparation is released.
  await(queue->cancel(first));
  preparer->release();
  ASSERT_TRUE(waitPhase(first, VideoExportQueuePhase::cancelled));
  const std::string again = queue->enqueue(requestFor("s1", "bg:a|cam:"));
  EXPECT_NE(again, first) << "a terminal entry no longer stands for its target";
  EXPECT_TRUE(again.starts_with("export-"));
}

TEST_F(VideoExportQueueCoordinatorTest, AFailingEntryDoesNotStopTheNext) {
  start();
  preparer->failNext = "render failed: video-export-storage-full";
  preparer->hold = true;
  const std::string failing = queue->enqueue(requestFor("s1"));
  const std::string next = queue->enqueue(requestFor("s2"));
  // Frees the first preparation if it is already at its gate; if it is not, the lifted hold lets
  // it pass.
  preparer->hold = false;
  preparer->release();
  ASSERT_TRUE(waitPhase(failing, VideoExportQueuePhase::failed));
  EXPECT_EQ(entry(failing).errorMessage, "render failed: video-export-storage-full");
  // The code is found inside the message, behind the words "render failed: ".
  EXPECT_EQ(entry(failing).errorCode, "video-export-storage-full");
  ASSERT_TRUE(waitPhase(next, VideoExportQueuePhase::encoding));
  EXPECT_EQ(hydrator->hydrated, std::vector<std::string>{"s2"}) << "the entry queued behind work kept no request";
  service->setState(lastNativeId(), State::failed);
  ASSERT_TRUE(waitPhase(next, VideoExportQueuePhase::failed));
  // Two entries failed, but the first alone had another one behind it to continue with.
  EXPECT_EQ(recorded.recordsOf("video_export_queue", "Export failed; continuing with the rest of the queue").size(), 1u);
}

TEST_F(VideoExportQueueCoordinatorTest, AnEntryThatCannotBeRebuiltFails) {
  // A restored entry has its descriptor but no request, so its first step is the hydrator.
  writeQueue("[" + jsonCompactText(recordJson("e1", "queued", "gone")) + "]");
  hydrator->refuse = true;
  start();
  ASSERT_TRUE(waitPhase("e1", VideoExportQueuePhase::failed));
  EXPECT_EQ(entry("e1").errorMessage, "export could not be rebuilt from persisted state");
  EXPECT_TRUE(preparer->prepared.empty());
}

TEST_F(VideoExportQueueCoordinatorTest, WaitsForANativeJobEndWithACodeInsteadOfHanging) {
  struct Case {
    const char* name;
    bool hideJob;
    std::function<void()> breakIt;
    const char* code;
  };
  // The first job is listed and then loses its stream; the second is accepted but kept out of the
  // list until 30 s have passed.
  const Case cases[] = {
      {"stream error", false, [this] { service->breakStream(); }, "video-export-job-list-failed"},
      {"never seen", true, [this] { clock->advance(30s); }, "video-export-job-not-seen"},
  };
  start();
  int session = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    service->hideAcceptedJobs = c.hideJob;
    const std::string id = queue->enqueue(requestFor("s" + std::to_string(++session)));
    ASSERT_TRUE(waitPhase(id, VideoExportQueuePhase::encoding));
    // Lets the queue set up its wait first; a clock moved before the timer exists would not run it
    // out.
    testing::drainEvents();
    c.breakIt();
    ASSERT_TRUE(waitPhase(id, VideoExportQueuePhase::failed));
    EXPECT_EQ(entry(id).errorCode, c.code);
  }
  // 29 s without a sighting is still a wait.
  service->hideAcceptedJobs = true;
  const std::string id = queue->enqueue(requestFor("s9"));
  ASSERT_TRUE(waitPhase(id, VideoExportQueuePhase::encoding));
  clock->advance(29s);
  testing::drainEvents();
  EXPECT_EQ(phaseOf(id), VideoExportQueuePhase::encoding);
}

TEST_F(VideoExportQueueCoordinatorTest, ANativeJobThatVanishesAfterBeingSeenIsRenderedAgain) {
  start();
  const std::string id = queue->enqueue(requestFor("s1"));
  ASSERT_TRUE(waitPhase(id, VideoExportQueuePhase::encoding));
  const std::string firstJob = lastNativeId();
  // Progress on the entry shows that the job has been seen in the list. Without that sighting its
  // absence would be the never-seen case, which ends in failure and not in a second render.
  ASSERT_TRUE(runLoopUntil([&] { return entry(id).progress.has_value(); }));
  testing::drainEvents();
  service->vanish(firstJob);
  ASSERT_TRUE(runLoopUntil([&] { return service->enqueued.size() == 2; }));
  EXPECT_EQ(preparer->prepared, (std::vector<std::string>{"s1", "s1"}));
  EXPECT_EQ(hydrator->hydrated.size(), 0u) << "the requeued entry keeps its request";
  EXPECT_EQ(recorded.recordsOf("video_export_queue", "Native encode vanished; re-rendering").size(), 1u);
  ASSERT_TRUE(waitPhase(id, VideoExportQueuePhase::encoding));
  EXPECT_NE(entry(id).nativeJobId, firstJob);
}

TEST_F(VideoExportQueueCoordinatorTest, RestoresThePersistedQueueAfterARelaunch) {
  // Two of the four native ids in the file are known to the service; stale-job and lost are not.
  service->jobs = {nativeJob("running", State::running, "s2"), nativeJob("finished", State::completed, "s3")};
  // Keeps the native list back, so that the state taken from the file can be checked before any
  // job state arrives.
  service->holdListings = true;
  // e1 appears twice: the later record, for another session, is dropped, so five records give four
  // entries.
  writeQueue("[" + jsonCompactText(recordJson("e1", "generatingMap", "s1", "stale-job")) + "," +
             jsonCompactText(recordJson("e2", "encoding", "s2", "running", true)) + "," +
             jsonCompactText(recordJson("e3", "encoding", "s3", "finished")) + "," +
             jsonCompactText(recordJson("e4", "encoding", "s4", "lost")) + "," +
             jsonCompactText(recordJson("e1", "queued", "duplicate")) + "]");
  preparer->hold = true;
  start();
  auto entries = queue->entries();
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].phase, VideoExportQueuePhase::generatingMap) << "a record caught preparing is prepared again";
  EXPECT_EQ(entries[0].nativeJobId, std::nullopt) << "only encoding records keep their native job";
  EXPECT_EQ(entries[1].nativeJobId, "running");
  EXPECT_EQ(recorded.recordsOf("video_export_queue", "Restored persisted exports after relaunch").size(), 1u);

  // e1 is prepared again from its descriptor.
  ASSERT_TRUE(runLoopUntil([&] { return preparer->waiting(); }));
  EXPECT_EQ(hydrator->hydrated, std::vector<std::string>{"s1"});
  preparer->release();
  ASSERT_TRUE(waitPhase("e1", VideoExportQueuePhase::encoding));
  service->setState(entry("e1").nativeJobId.value(), State::completed);

  // e2 follows its running encode to the end without a second render.
  service->releaseListings();
  ASSERT_TRUE(runLoopUntil([&] { return queue->displayJobs().size() >= 4; }));
  // hasMapOverlay in e2's descriptor selects the weighting after a relaunch: 0.2 + 0.8 × 0.5 =
  // 0.6.
  service->reportProgress("running", {.phase = Phase::rendering, .fraction = 0.5});
  const auto shown = queue->displayJobs();
  EXPECT_EQ(shown[1].jobId, "e2");
  EXPECT_DOUBLE_EQ(shown[1].progress->fraction.value(), 0.6) << "map-overlay exports weight the encode 0.2 + 0.8x";
  service->setState("running", State::completed);
  ASSERT_TRUE(waitPhase("e2", VideoExportQueuePhase::completed));
  // e3 finished while the application was closed; e4's job is gone and it renders again.
  ASSERT_TRUE(waitPhase("e3", VideoExportQueuePhase::completed));
  // The hold is still on, so e4 stops in preparation and has no new native job when the counts
  // below are taken.
  ASSERT_TRUE(runLoopUntil([&] { return preparer->prepared.size() == 2; }));
  EXPECT_EQ(preparer->prepared.back(), "s4");
  EXPECT_EQ(recorded.recordsOf("video_export_queue", "Restored encode did not survive; re-rendering").size(), 1u);
  EXPECT_EQ(service->enqueued.size(), 1u) << "only e1 was sent again so far";
}

TEST_F(VideoExportQueueCoordinatorTest, ARestoredEncodeIsListedOnceDirectlyWhenNoListArrivesInTime) {
  service->jobs = {nativeJob("running", State::running, "s1")};
  service->holdListings = true;
  writeQueue("[" + jsonCompactText(recordJson("e1", "encoding", "s1", "running")) + "]");
  start();
  testing::drainEvents();
  // Counted after the start-up calls have settled, so a higher number means a new direct listing
  // after the 5 s.
  const int before = service->listCalls;
  clock->advance(5s);
  ASSERT_TRUE(runLoopUntil([&] { return service->listCalls > before; }));
  testing::drainEvents();
  EXPECT_EQ(phaseOf("e1"), VideoExportQueuePhase::encoding);
  EXPECT_TRUE(preparer->prepared.empty()) << "a running encode is not rendered twice";
}

TEST_F(VideoExportQueueCoordinatorTest, AnUnreadableQueueFileIsSetAsideNotOverwritten) {
  struct Case {
    const char* name;
    std::string text;
    bool setAside;
    std::size_t restored;
  };
  // The two answers are independent: a bad element sets the file aside while its readable
  // neighbour is still restored, and a fractional widget index is accepted without either loss.
  const Case cases[] = {
      {"number where a string belongs", R"([{"entryId":"a","descriptor":{"allTimeBestLapDurationMs":"9"}}])", true, 0},
      {"widget index with a fraction", R"([{"entryId":"a","descriptor":{"sourceAssignments":{"cameraSources":[{"widgetIndex":2.9}]}}}])", false, 1},
      {"non-object element", R"([3,{"entryId":"a"}])", true, 1},
      {"root object", R"({"entryId":"a"})", true, 0},
      {"broken JSON", R"([{"entryId":)", true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::create_directories(applicationSupportDirectory());
    // Each case starts from an empty folder, so files set aside by the last one are not counted
    // again.
    for (const auto& file : fs::directory_iterator(applicationSupportDirectory())) fs::remove_all(file.path());
    writeQueue(c.text);
    hydrator->refuse = true;  // restored entries fail at once and leave the file
    start();
    // A refused entry fails but stays in entries(), so it still counts as restored.
    EXPECT_EQ(queue->entries().size(), c.restored);
    int aside = 0;
    for (const auto& file : fs::directory_iterator(applicationSupportDirectory())) {
      if (file.path().filename().string().starts_with("video_export_queue.json.unreadable-")) ++aside;
    }
    EXPECT_EQ(aside, c.setAside ? 1 : 0);
    settle();
    // Ends this queue before the next case deletes its files and start() replaces it.
    queue->dispose();
  }
}

TEST_F(VideoExportQueueCoordinatorTest, ReapsOwnerlessActiveNativeJobsOlderThanADay) {
  const auto createdAgo = [&](std::int64_t seconds) {
    return DateTime::fromEpochMicroseconds(clock->nowMicros() - seconds * 1'000'000, true);
  };
  auto old = nativeJob("old", State::running, "s1");
  // A day is 86'400 s: one second more is reaped, exactly a day is kept.
  old.createdAt = createdAgo(86'401);
  auto day = nativeJob("day", State::running, "s2");
  day.createdAt = createdAgo(86'400);
  // Has a start time but no creation time, so the start time gives its age: 90'000 s is 25 hours.
  auto started = nativeJob("started", State::paused, "s3");
  started.startedAt = createdAgo(90'000);
  // Just as old, but finished and so not active; the owned job is spared because the saved record
  // e5 names it.
  auto done = nativeJob("done", State::completed, "s4");
  done.createdAt = createdAgo(90'000);
  auto owned = nativeJob("owned", State::running, "s5");
  owned.createdAt = createdAgo(90'000);
  service->jobs = {old, day, started, done, owned};
  writeQueue("[" + jsonCompactText(recordJson("e5", "encoding", "s5", "owned")) + "]");
  start();
  // Four calls are expected; the drain after them gives a wrong fifth the chance to appear before
  // the exact comparison.
  ASSERT_TRUE(runLoopUntil([&] { return service->calls.size() >= 4; }));
  testing::drainEvents();
  EXPECT_EQ(service->calls, (std::vector<std::string>{"cancel:old", "clear:old", "cancel:started", "clear:started"}));
  const auto reaped = recorded.recordsOf("video_export_queue", "Reaped a stale ownerless native export");
  ASSERT_EQ(reaped.size(), 2u);
}

TEST_F(VideoExportQueueCoordinatorTest, DisplayJobsMixEntriesAndOwnerlessNativeJobs) {
  service->jobs = {nativeJob("foreign", State::running, "other")};
  start();
  testing::drainEvents();
  preparer->hold = true;
  preparer->reports = {{.phase = Phase::generatingOverlay, .fraction = 0.5}};
  const std::string preparing = queue->enqueue(requestFor("s1"));
  const std::string waiting = queue->enqueue(requestFor("s2"));
  ASSERT_TRUE(runLoopUntil([&] { return preparer->waiting(); }));

  std::vector<VideoExportQueueCoordinator::DisplayJobs> heard;
  auto subscription = queue->watchDisplayJobs([&](const auto& jobs) { heard.push_back(jobs); });
  ASSERT_EQ(heard.size(), 1u) << "a new listener hears the current list at once";
  auto jobs = heard.back();
  ASSERT_EQ(jobs.size(), 3u);
  EXPECT_EQ(jobs[0].jobId, preparing);
  EXPECT_EQ(jobs[0].state, State::running);
  EXPECT_DOUBLE_EQ(jobs[0].progress->fraction.value(), 0.1) << "the pre-pass fills the first fifth";
  EXPECT_FALSE(jobs[0].backgroundCapable);
  EXPECT_TRUE(jobs[0].requiresForeground);
  EXPECT_EQ(jobs[1].jobId, waiting);
  EXPECT_EQ(jobs[1].state, State::queued);
  EXPECT_EQ(jobs[2].jobId, "foreign");

  // Neither entry has a native job yet, so the single service call goes to the foreign one, while
  // the entries are paused within the queue.
  await(queue->pause());
  EXPECT_EQ(heard.back()[0].state, State::paused);
  EXPECT_EQ(heard.back()[1].state, State::paused);
  EXPECT_EQ(service->calls, std::vector<std::string>{"pause:foreign"});

  // Cancelling through the display id of a native-only job cancels that job; the action gives no snapshot.
  VideoExportJobActions actions(queue);
  EXPECT_EQ(await(actions.cancel("foreign")), std::nullopt);
  EXPECT_EQ(service->calls.back(), "cancel:foreign");
}

TEST_F(VideoExportQueueCoordinatorTest, UnifiedProgressWeightsTheMapPassOnlyWhenOneRan) {
  struct Case {
    Phase phase;
    double given;
    double withMap;
    double without;
  };
  // With a map pass: 0.2 × 0.5 = 0.1 for the overlay and 0.2 + 0.8 × 0.5 = 0.6 for the encode. The
  // preparing fraction is passed on as it is.
  const Case cases[] = {
      {Phase::generatingOverlay, 0.5, 0.1, 0.0},
      {Phase::rendering, 0.5, 0.6, 0.5},
      {Phase::preparing, 0.3, 0.3, 0.3},
  };
  start();
  preparer->hold = true;
  // This report marks the entry as having a map pass, which the later weighting depends on.
  preparer->reports = {{.phase = Phase::generatingOverlay, .fraction = 0.2}};
  const std::string mapped = queue->enqueue(requestFor("s1"));
  ASSERT_TRUE(runLoopUntil([&] { return preparer->waiting(); }));
  // Cleared so that the second entry's preparation does not report a map pass of its own.
  preparer->reports = {};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.phase));
    clock->advance(1s);  // each case in a window of its own
    preparer->lastOnProgress({.phase = c.phase, .fraction = c.given});
    EXPECT_DOUBLE_EQ(queue->displayJobs()[0].progress->fraction.value(), c.withMap);
  }
  preparer->release();
  ASSERT_TRUE(waitPhase(mapped, VideoExportQueuePhase::encoding));
  service->setState(lastNativeId(), State::completed);
  ASSERT_TRUE(waitPhase(mapped, VideoExportQueuePhase::completed));

  preparer->hold = true;
  const std::string plain = queue->enqueue(requestFor("s2"));
  ASSERT_TRUE(runLoopUntil([&] { return preparer->waiting(); }));
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.phase));
    clock->advance(1s);
    // A generatingOverlay report puts an entry into the map pass; test the plain weighting with the
    // entry as it stands before such a report.
    if (c.phase == Phase::generatingOverlay) continue;
    preparer->lastOnProgress({.phase = c.phase, .fraction = c.given});
    const auto shown = queue->displayJobs();
    const auto it = std::find_if(shown.begin(), shown.end(), [&](const auto& j) { return j.jobId == plain; });
    EXPECT_DOUBLE_EQ(it->progress->fraction.value(), c.without);
  }
  // Without a pre-pass the overlay step shows nothing (a finished pre-pass does not count as one).
  clock->advance(1s);
  preparer->lastOnProgress({.phase = Phase::generatingOverlay, .fraction = 1.0});
  const auto shown = queue->displayJobs();
  const auto it = std::find_if(shown.begin(), shown.end(), [&](const auto& j) { return j.jobId == plain; });
  EXPECT_DOUBLE_EQ(it->progress->fraction.value(), 0.0);
}

TEST_F(VideoExportQueueCoordinatorTest, ACleanupHoldingTheSessionRefusesTheExportAsAFailedEntry) {
  start();
  // Held to the end of the test; while the lease exists, the session cannot be exported.
  auto lease = guard->tryAcquireCleanup("s1");
  ASSERT_TRUE(lease.has_value());
  const std::string id = queue->enqueue(requestFor("s1"));
  // Checked without running the loop: the refusal happens inside enqueue().
  EXPECT_EQ(phaseOf(id), VideoExportQueuePhase::failed);
  EXPECT_EQ(entry(id).errorMessage, "Export failed");
  settle();
  EXPECT_TRUE(service->enqueued.empty());
  EXPECT_TRUE(preparer->prepared.empty());
  EXPECT_FALSE(fs::exists(queueFile())) << "a failed entry is never persisted";
}

TEST_F(VideoExportQueueCoordinatorTest, CancelPausesAndDisposeFollowTheirPhases) {
  start();
  preparer->hold = true;
  const std::string first = queue->enqueue(requestFor("s1"));
  const std::string second = queue->enqueue(requestFor("s2"));
  // From here the first entry is in preparation and the second still queued, the two phases that
  // cancel() treats differently.
  ASSERT_TRUE(runLoopUntil([&] { return preparer->waiting(); }));
  await(queue->cancel(second));
  EXPECT_EQ(phaseOf(second), VideoExportQueuePhase::cancelled) << "a queued entry is cancelled at once";
  await(queue->cancel(first));
  EXPECT_EQ(phaseOf(first), VideoExportQueuePhase::generatingMap) << "a preparation stops at its next check";
  EXPECT_TRUE(preparer->lastIsCancelled());
  preparer->release();
  ASSERT_TRUE(waitPhase(first, VideoExportQueuePhase::cancelled));
  EXPECT_TRUE(service->enqueued.empty());

  // Removes the cancelled entry; the second, cancelled too, stays until it is cleared itself.
  queue->clear(first);
  EXPECT_EQ(queue->entries().size(), 1u);
  // Nothing is active any more, so pause() leaves no mark that would hold the next export back.
  await(queue->pause());
  EXPECT_FALSE(queue->isPaused()) << "an idle queue is not held";

  queue->dispose();
  // After disposal an empty id stands for a refusal. Together with cancel, pause and resume that
  // makes the four logged lines.
  EXPECT_EQ(queue->enqueue(requestFor("s3")), "");
  await(queue->cancel(second));
  await(queue->pause());
  await(queue->resume());
  EXPECT_EQ(recorded.recordsOf("video_export_queue", "Refused a queue operation after disposal").size(), 4u);
}

TEST_F(VideoExportQueueCoordinatorTest, ResumeStartsOnlyThePausedJobOfTheFirstActiveEntry) {
  // Paused from the outset and owned by no entry, so resume() must leave it alone.
  service->jobs = {nativeJob("foreign", State::paused, "other")};
  start();
  const std::string id = queue->enqueue(requestFor("s1"));
  ASSERT_TRUE(waitPhase(id, VideoExportQueuePhase::encoding));
  const std::string job = lastNativeId();
  await(queue->pause());
  EXPECT_TRUE(queue->isPaused());
  // Drops the calls made up to the pause, so the comparison sees those of resume().
  service->calls.clear();
  await(queue->resume());
  EXPECT_FALSE(queue->isPaused());
  EXPECT_EQ(service->calls, std::vector<std::string>{"resume:" + job});
}

TEST_F(VideoExportQueueCoordinatorTest, TheExportActivityLoaderSeesQueuedSessions) {
  start();
  preparer->hold = true;
  queue->enqueue(requestFor("s1"));
  ASSERT_TRUE(runLoopUntil([&] { return preparer->waiting(); }));
  settle();
  auto loader = videoExportQueueActivity(queue, store, service);
  const auto ids = await(loader->load());
  ASSERT_TRUE(ids.has_value());
  EXPECT_TRUE(ids->contains("s1"));
  // The entry id is a number here. The live queue still knows s1, yet the loader gives no answer
  // instead of one that may be incomplete.
  writeQueue(R"([{"entryId":5}])");
  EXPECT_EQ(await(loader->load()), std::nullopt) << "a malformed queue file makes the answer unknown";
}

}  // namespace
}  // namespace quorvane::video_export
