/*
 * Drives PersistentTrackVideoExportJobManager through whole job lives: enqueue, render, pause,
 * resume, cancel, fail, complete, clear, expire and restore. The fixture gives it a fake renderer
 * that holds a job until released, an in-memory job list, a clock moved by hand and a temporary
 * folder. Tests run the main loop until a snapshot or a held render shows the state they need,
 * then compare snapshots, log lines, stored text and files. A restart is stop(), a change to the
 * stored list, then start() over the same shared parts. The last test checks folder delivery
 * without a manager.
 */
#include "exportkit/jobs/persistent_track_video_export_job_manager.h"
#include "exportkit/painter/platform_host.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <atomic>
#include <cerrno>
#include <fstream>
#include <system_error>

#include "core/platform/json/json_text.h"
#include "exportkit/models/track_video_export_failure.h"
#include "tests/support/captured_export_log.h"
#include "tests/support/fake_chunked_renderer.h"
#include "tests/support/main_loop.h"
#include "tests/support/open_entries.h"
#include "tests/support/scoped_umask.h"

namespace quorvane::exportkit {
namespace {

namespace fs = std::filesystem;
using channels::ChannelMap;
using channels::ChannelValue;
using testing::await;
using testing::FakeChunkedRenderer;
using testing::runLoopUntil;

// The clock's first reading. Nothing moves it but a test's own fetch_add, so time stamps can be
// compared for equality and the retention limit crossed by a single millisecond.
constexpr std::int64_t kStart = 1'700'000'000'000;

// The job list in memory, as the settings file would keep it.
class MemoryJobList final : public TrackVideoExportJobListStore {
 public:
  // No value means the key is absent from the settings, which differs from a stored empty list;
  // tests look here to see which of the two the manager left.
  std::optional<std::string> text;
  int flushes = 0;

  std::optional<std::string> read() override { return text; }
  void write(const std::string& value) override { text = value; }
  void remove() override { text.reset(); }
  void flush() override { ++flushes; }
};

// Gives an empty string for a missing key and for a value that is not text alike, so a test that
// has to tell absence apart also asks contains().
std::string textAt(const ChannelMap& map, std::string_view key) {
  const ChannelValue* value = map.find(key);
  return value != nullptr && value->asString() != nullptr ? *value->asString() : std::string();
}

// Makes missing parent folders and replaces the contents of an existing file. The stream is a
// temporary, closed before the function returns, so the file is complete for whatever looks at it
// next.
void touch(const fs::path& file, const std::string& contents = "data") {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << contents;
}

// Each test begins with a configured manager on an empty list. A test that needs stored jobs calls
// stop(), fills the list and the folders, and calls start() again, because the restore is done by
// the time start() returns.
class JobManagerTest : public ::testing::Test {
 protected:
  void SetUp() override { start(); }
  void TearDown() override { stop(); }

  fs::path root() const { return fs::path(dir_.path().toStdString()); }
  fs::path outputIn(const std::string& folder) const { return root() / folder / "out.mp4"; }
  fs::path photos() const { return root() / "Videos" / "Quorvane"; }

  // The renderer, clock and list are shared pointers kept by the fixture, so a second start()
  // meets what the first manager left: its stored jobs and the renderer's record of started ones.
  // A list passed in replaces list_ for that manager only. snapshots_ and lines_ are not cleared,
  // so they run on across a restart.
  void start(std::shared_ptr<TrackVideoExportJobListStore> list = nullptr) {
    PersistentTrackVideoExportJobManager::Options options;
    options.renderer = renderer_;
    options.jobList = list ? list : list_;
    options.requestFolder = root() / "TrackVideoExportJobs";
    options.photosFolder = photos();
    // Copies the shared pointer instead of capturing this, so the clock lives as long as the
    // function that reads it.
    options.nowMs = [now = now_] { return now->load(); };
    manager_ = std::make_unique<PersistentTrackVideoExportJobManager>(std::move(options));
    await(manager_->configure([this](ChannelMap snapshot) { snapshots_.push_back(std::move(snapshot)); },
                              [this](ChannelMap line) { lines_.push_back(textAt(line, "message")); }));
  }
  // Ends the manager as quitting does: a render under way is stopped, the stored jobs stay as they are.
  void stop() { manager_.reset(); }

  // The id and the output folder are given separately: a folder clash needs two ids on one folder,
  // and the clean-up after a cancel depends on whether the folder is named after the job.
  ChannelMap request(const std::string& id, const std::string& folder, const std::string& destination = "file") {
    return ChannelMap{{"jobId", id},
                      {"destination", destination},
                      {"operationId", "op-" + id},
                      {"outputPath", outputIn(folder).string()},
                      {"metadata", ChannelMap{{"title", "Lap " + id}}}};
  }

  // The job's latest snapshot sent so far (by update counter); empty when none came.
  ChannelMap latest(const std::string& id) const {
    ChannelMap found;
    // Starts below 0 because a job's first snapshot carries updateSequence 0. Comparing counters
    // rather than taking the last arrival keeps the answer right even if snapshots come out of
    // order.
    std::int64_t sequence = -1;
    for (const auto& snapshot : snapshots_) {
      const auto* seq = snapshot.find("updateSequence");
      if (textAt(snapshot, "jobId") == id && seq->as<std::int64_t>() > sequence) {
        sequence = seq->as<std::int64_t>();
        found = snapshot;
      }
    }
    return found;
  }
  // Looks at the newest snapshot only, so a state the job has already left is not found. It suits
  // states in which a job comes to rest, such as paused, failed or completed.
  bool waitForState(const std::string& id, const std::string& state) {
    return runLoopUntil([&] { return textAt(latest(id), "state") == state; });
  }
  // A job that has not been released stays held once this is true, so the test can act on it while
  // it is known to be rendering.
  bool waitForRender(const std::string& id) {
    return runLoopUntil([&] { return renderer_->isHolding(id); });
  }
  bool sawLine(const std::string& line) const { return std::find(lines_.begin(), lines_.end(), line) != lines_.end(); }

  // Keyed by id, so the order of the list is lost; listedIds() keeps it. Both ask the manager
  // afresh, whereas latest() shows what was last sent out.
  std::map<std::string, ChannelMap> listed() {
    std::map<std::string, ChannelMap> byId;
    for (const auto& value : await(manager_->list())) byId[textAt(*value.asMap(), "jobId")] = *value.asMap();
    return byId;
  }
  std::vector<std::string> listedIds() {
    std::vector<std::string> ids;
    for (const auto& value : await(manager_->list())) ids.push_back(textAt(*value.asMap(), "jobId"));
    return ids;
  }
  // Turns the outcome into one string, code and message for a refusal or "accepted" otherwise, so
  // that both fit in one table. Other exception types pass through and fail the test.
  std::string failureOf(ChannelMap arguments) {
    try {
      await(manager_->enqueue(std::move(arguments)));
    } catch (const TrackVideoExportFailure& failure) {
      return failure.code() + ": " + failure.message();
    }
    return "accepted";
  }

  // Members are destroyed in reverse order, which would end snapshots_ and lines_ before manager_,
  // whose callbacks write to them. TearDown() therefore resets the manager first, while the
  // vectors and this folder still exist.
  QTemporaryDir dir_;
  std::shared_ptr<std::atomic<std::int64_t>> now_ = std::make_shared<std::atomic<std::int64_t>>(kStart);
  std::shared_ptr<FakeChunkedRenderer> renderer_ = std::make_shared<FakeChunkedRenderer>();
  std::shared_ptr<MemoryJobList> list_ = std::make_shared<MemoryJobList>();
  std::unique_ptr<PersistentTrackVideoExportJobManager> manager_;
  std::vector<ChannelMap> snapshots_;
  std::vector<std::string> lines_;
};

TEST_F(JobManagerTest, TheCapabilityLineNamesTheRunningSystem) {
  // The line arrived during SetUp(), when start() configured the manager; no call in this test
  // asks for it.
  const auto line = std::find_if(lines_.begin(), lines_.end(), [](const std::string& text) {
    return text.starts_with("Background export capability: backgroundCapable=");
  });
  ASSERT_NE(line, lines_.end());
  EXPECT_TRUE(line->ends_with(" (" + hostSystemLogFields() + ").")) << *line;
}

TEST_F(JobManagerTest, ItsLinesGoToTheEmitterOnlyAndToTheHostsLogWithoutOne) {
  const auto capabilityLines = [] {
    const auto taken = testing::CapturedExportLog::taken();
    return std::count_if(taken.begin(), taken.end(), [](const std::string& text) {
      return text.find("Background export capability: ") != std::string::npos;
    });
  };
  {
    const testing::CapturedExportLog log;
    // start() has already put lines in lines_, so the wait below is for growth beyond this count,
    // not for a non-empty list.
    const auto before = lines_.size();
    await(manager_->configure([](ChannelMap) {}, [this](ChannelMap line) { lines_.push_back(textAt(line, "message")); }));
    EXPECT_TRUE(runLoopUntil([&] { return lines_.size() > before; })) << "the emitter hears the line";
    EXPECT_EQ(capabilityLines(), 0) << "and the host's log does not";
  }
  {
    const testing::CapturedExportLog log;
    await(manager_->configure([](ChannelMap) {}, {}));
    EXPECT_EQ(capabilityLines(), 1) << "without an emitter the host's log is where it goes";
  }
  // A host detaching at quit hears nothing, and its log (so its terminal) gets no line either.
  const testing::CapturedExportLog log;
  await(manager_->configure({}, {}));
  EXPECT_EQ(capabilityLines(), 0) << "a detach announces nothing";
}

TEST_F(JobManagerTest, EnqueueRefusesAMissingOrOverlongJobIdAndAMissingDestination) {
  struct Case {
    ChannelMap arguments;
    std::string expected;
  };
  // 200 characters is the longest id accepted. One more j gets the same answer as a missing id,
  // and so does the number 7, which is not converted to text.
  const std::string longest(200, 'j');
  const std::vector<Case> cases{
      {ChannelMap{{"destination", "file"}}, "video-export-failed: jobId is required."},
      {ChannelMap{{"jobId", ""}, {"destination", "file"}}, "video-export-failed: jobId is required."},
      {ChannelMap{{"jobId", 7}, {"destination", "file"}}, "video-export-failed: jobId is required."},
      {ChannelMap{{"jobId", longest + "j"}, {"destination", "file"}}, "video-export-failed: jobId is required."},
      {ChannelMap{{"jobId", "a"}}, "video-export-failed: destination is required."},
      {ChannelMap{{"jobId", longest}, {"destination", "file"}, {"outputPath", outputIn("long").string()}}, "accepted"},
  };
  for (const auto& c : cases) EXPECT_EQ(failureOf(c.arguments), c.expected);
  // Just the accepted job is listed: a refused enqueue leaves nothing in the queue.
  EXPECT_EQ(listedIds(), std::vector<std::string>{longest});
}

TEST_F(JobManagerTest, ResumingAQueuedJobPausesTheRunningOneAsPromotedAndRunsNext) {
  const auto first = await(manager_->enqueue(request("A", "a")));
  EXPECT_EQ(textAt(first, "state"), "queued");
  EXPECT_EQ(*first.find("progress"), ChannelValue(ChannelMap{{"phase", "preparing"}}));
  await(manager_->enqueue(request("B", "b")));
  ASSERT_TRUE(waitForRender("A"));
  EXPECT_EQ(textAt(latest("B"), "state"), "queued");

  // resume() answers with B still queued, since A has to stop first. By then the list already has
  // B ahead of A, and the renderer takes B up next.
  const auto resumed = await(manager_->resume("B"));
  ASSERT_TRUE(resumed);
  EXPECT_EQ(textAt(*resumed, "state"), "queued");
  EXPECT_EQ(listedIds(), (std::vector<std::string>{"B", "A"}));
  ASSERT_TRUE(waitForRender("B"));
  EXPECT_EQ(textAt(latest("A"), "state"), "paused");
  EXPECT_TRUE(sawLine("Job A paused (reason=promoted, completedChunks=0/?)."));
  ASSERT_TRUE(list_->text);
  // The search text spans three neighbouring keys, so it pins their order in the stored JSON as
  // well as A's state.
  EXPECT_NE(list_->text->find(R"("jobId":"A","destination":"file","state":"paused")"), std::string::npos);
  EXPECT_NE(list_->text->find(R"("pauseReason":"promoted")"), std::string::npos);

  renderer_->release("B");
  ASSERT_TRUE(waitForState("B", "completed"));
  // A promoted job waits to be resumed; the queue does not pick it up again.
  ASSERT_TRUE(runLoopUntil([&] { return !await(manager_->isDraining()); }));
  EXPECT_EQ(renderer_->started(), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(textAt(listed()["A"], "state"), "paused");
}

TEST_F(JobManagerTest, AUserPauseOfTheRunningJobStopsTheQueueUntilSomethingResumesIt) {
  await(manager_->enqueue(request("A", "a")));
  await(manager_->enqueue(request("B", "b")));
  ASSERT_TRUE(waitForRender("A"));
  manager_->requestPause("A");
  const auto paused = await(manager_->pause("A", "user"));
  EXPECT_EQ(textAt(*paused, "state"), "paused");
  // The drain ends with B still queued. After a promotion the queue goes on with the resumed job,
  // but a user's pause of the running job holds back what waits behind it.
  ASSERT_TRUE(runLoopUntil([&] { return !await(manager_->isDraining()); }));
  EXPECT_EQ(renderer_->started(), std::vector<std::string>{"A"});
  EXPECT_EQ(textAt(latest("B"), "state"), "queued");
  // A second pause keeps the first reason; a resume runs the job again.
  await(manager_->pause("A", "system"));
  EXPECT_NE(list_->text->find(R"("pauseReason":"user")"), std::string::npos);
  // Released beforehand so that neither job stops at the fake renderer; resuming A sets the queue
  // going again, and it then carries on to B.
  renderer_->releaseAll();
  await(manager_->resume("A"));
  ASSERT_TRUE(waitForState("A", "completed"));
  ASSERT_TRUE(waitForState("B", "completed"));
}

TEST_F(JobManagerTest, CancelAndPauseTogetherEndCancelledAndRemoveOnlyTheRenderFiles) {
  // The cancellation must win whichever call comes second. Each pass has its own id and folder, as
  // a pass leaves its folder standing with notes.txt and other.mp4 in it.
  for (const bool pauseFirst : {true, false}) {
    SCOPED_TRACE(pauseFirst ? "pause first" : "cancel first");
    const std::string id = pauseFirst ? "P" : "C";
    const fs::path output = outputIn(id);
    await(manager_->enqueue(request(id, id)));
    ASSERT_TRUE(waitForRender(id));
    const fs::path chunks = output.parent_path() / "chunks";
    // The first three names are the render's own and must go; notes.txt is foreign to it, so it
    // stays and keeps the chunks folder in place.
    for (const char* name : {"chunk-000.mp4", "chunk-001.partial.mp4", "preset", "notes.txt"}) touch(chunks / name);
    touch(output);
    touch(fs::path(output.string() + ".concat.tmp.mp4"));
    touch(output.parent_path() / "other.mp4");

    manager_->requestPause(id);
    manager_->requestCancellation(id);
    if (pauseFirst) {
      await(manager_->pause(id, "user"));
      await(manager_->cancel(id));
    } else {
      await(manager_->cancel(id));
      await(manager_->pause(id, "user"));
    }
    ASSERT_TRUE(runLoopUntil([&] { return !await(manager_->isDraining()); }));
    EXPECT_EQ(textAt(listed()[id], "state"), "cancelled");
    EXPECT_EQ(textAt(latest(id), "state"), "cancelled");
    // A cancellation is an ending without an error: the job gets a finish time but no error code.
    EXPECT_FALSE(listed()[id].contains("errorCode"));
    EXPECT_TRUE(listed()[id].contains("finishedAtMillis"));
    // Adds up booleans, so 0 means that none of these files is left.
    EXPECT_EQ(fs::exists(chunks / "chunk-000.mp4") + fs::exists(chunks / "chunk-001.partial.mp4") +
                  fs::exists(chunks / "preset") + fs::exists(output) +
                  fs::exists(output.string() + ".concat.tmp.mp4"),
              0);
    EXPECT_TRUE(fs::exists(chunks / "notes.txt"));
    EXPECT_TRUE(fs::exists(output.parent_path() / "other.mp4"));
  }
}

TEST_F(JobManagerTest, ACancelledJobLeavesNoEmptyFolderAndKeepsAFolderNotNamedAfterIt) {
  struct Case {
    std::string id, folder;
    bool folderStays;
  };
  // Both folders are empty once the render's files are gone. The folder own, named like its job,
  // is removed; Videos, used by the job shared, stays even with nothing in it.
  for (const Case& c : {Case{"own", "own", false}, Case{"shared", "Videos", true}}) {
    SCOPED_TRACE(c.id);
    const fs::path output = outputIn(c.folder);
    await(manager_->enqueue(request(c.id, c.folder)));
    ASSERT_TRUE(waitForRender(c.id));
    touch(output.parent_path() / "chunks" / "chunk-000.mp4");
    touch(output);
    await(manager_->cancel(c.id));
    ASSERT_TRUE(runLoopUntil([&] { return !await(manager_->isDraining()); }));
    EXPECT_FALSE(fs::exists(output));
    EXPECT_EQ(fs::exists(output.parent_path()), c.folderStays);
  }
}

TEST_F(JobManagerTest, RenderErrorsFailTheJobWithTheirCodeAndAFullDiskRemovesItsFiles) {
  struct Case {
    std::string id;
    std::function<void()> thrower;
    // No value means the snapshot must lack errorCode altogether, not carry an empty one.
    std::optional<std::string> code;
    std::string message;
    bool filesRemoved;
    std::string clip = {};     // the clip the failure names, which the job's snapshots carry
    std::string problem = {};  // why that clip could not be read, carried likewise
  };
  // Only the full-disk error removes files; after the others the output and chunks stay on disk.
  // The coded case is thrown with a full path but expects just GX010001.MP4 in the message and in
  // errorClip, so the folder is dropped from both.
  const std::vector<Case> cases{
      {"generic", [] { throw std::runtime_error("decoder went away"); }, std::nullopt, "decoder went away", false},
      {"full", [] { throw std::system_error(ENOSPC, std::generic_category(), "write chunk"); },
       "video-export-storage-full", std::system_error(ENOSPC, std::generic_category(), "write chunk").what(), true},
      {"coded", [] { throw TrackVideoExportFailure::sourceMissing("/media/card/GX010001.MP4"); },
       "video-export-source-missing", TrackVideoExportFailure::sourceMissing("GX010001.MP4").message(), false,
       "GX010001.MP4", "missing"},
      {"clip", [] { throw TrackVideoExportFailure::compositorFrameFailed().namingClip("GX020001.MP4"); },
       "video-export-failed", TrackVideoExportFailure::compositorFrameFailed().message(), false, "GX020001.MP4"},
      {"unread clip",
       [] {
         throw TrackVideoExportFailure::fromPlatformError(TrackVideoExportFailure::kFailed,
                                                          {PlatformError::kMediaDomain, -1, "cut short", nullptr})
             .namingClip("GX030001.MP4", "damaged");
       },
       "video-export-failed", "cut short", false, "GX030001.MP4", "damaged"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    const fs::path output = outputIn(c.id);
    // Put in place before the enqueue, since the scripted render throws without a hold and leaves
    // no moment to add files while it runs.
    touch(output.parent_path() / "chunks" / "chunk-000.mp4");
    touch(output);
    // Calls the case's thrower from inside the render, where a real error would arise. The return
    // only satisfies the declared result type and is not reached.
    renderer_->script(c.id, [thrower = c.thrower](const ChannelMap&, const TrackVideoChunkedRenderCallbacks&) -> ChannelMap {
      thrower();
      return {};
    });
    renderer_->release(c.id);
    await(manager_->enqueue(request(c.id, c.id)));
    ASSERT_TRUE(waitForState(c.id, "failed"));
    const ChannelMap failed = latest(c.id);
    EXPECT_EQ(failed.contains("errorCode"), c.code.has_value());
    EXPECT_EQ(textAt(failed, "errorCode"), c.code.value_or(""));
    EXPECT_EQ(textAt(failed, "errorMessage"), c.message);
    EXPECT_FALSE(textAt(failed, "errorDetail").empty());
    EXPECT_EQ(failed.contains("errorClip"), !c.clip.empty());
    EXPECT_EQ(textAt(failed, "errorClip"), c.clip);
    EXPECT_EQ(failed.contains("errorClipProblem"), !c.problem.empty());
    EXPECT_EQ(textAt(failed, "errorClipProblem"), c.problem);
    EXPECT_EQ(fs::exists(output), !c.filesRemoved);
    EXPECT_EQ(fs::exists(output.parent_path() / "chunks"), !c.filesRemoved);
    // Nothing but the render was in the job's folder: it goes with the render's files.
    EXPECT_EQ(fs::exists(output.parent_path()), !c.filesRemoved);
    EXPECT_TRUE(sawLine("Job " + c.id + " failed: " + textAt(failed, "errorDetail")));
  }
  EXPECT_TRUE(sawLine("Job full ran out of storage; removed its partial files."));
}

TEST_F(JobManagerTest, ProgressAndFinishedChunksReachTheJobWhileItRuns) {
  // Reports one finished chunk of 4 and one progress step, then returns the export. The completed
  // job must show a fraction of 1.0, not the 0.35625 last reported.
  renderer_->script("A", [](const ChannelMap&, const TrackVideoChunkedRenderCallbacks& callbacks) {
    callbacks.onChunkFinalized(1, 4);
    callbacks.progress(ChannelMap{{"operationId", "op-A"}, {"phase", "rendering"}, {"fraction", 0.35625}});
    return ChannelMap{{"path", "/x/out.mp4"}, {"fileName", "out.mp4"}};
  });
  renderer_->release("A");
  await(manager_->enqueue(request("A", "a")));
  ASSERT_TRUE(waitForState("A", "completed"));
  // latest() gives the completed snapshot by now, so the one from the middle of the run is
  // searched for in everything received. A snapshot's progress can hold a phase without a
  // fraction, as a newly queued job's does, hence the null check.
  const auto progressed = std::find_if(snapshots_.begin(), snapshots_.end(), [](const ChannelMap& s) {
    const auto* progress = s.find("progress");
    return progress->asMap()->find("fraction") != nullptr && *progress->asMap()->find("fraction") == ChannelValue(0.35625);
  });
  ASSERT_NE(progressed, snapshots_.end());
  const ChannelMap done = latest("A");
  EXPECT_EQ(*done.find("progress"), ChannelValue(ChannelMap{{"phase", "rendering"}, {"fraction", 1.0}}));
  EXPECT_EQ(textAt(*done.find("export")->asMap(), "path"), "/x/out.mp4");
  EXPECT_EQ(*done.find("finishedAtMillis"), ChannelValue(kStart));
  EXPECT_EQ(*done.find("metadata"), ChannelValue(ChannelMap{{"title", "Lap A"}}));
  EXPECT_EQ(*done.find("backgroundCapable"), ChannelValue(false));
  EXPECT_EQ(*done.find("requiresForeground"), ChannelValue(true));
  // Snapshots count up by one per change: queued 0, running 1, progress 2, completed 3.
  EXPECT_EQ(*done.find("updateSequence"), ChannelValue(std::int64_t{3}));
  // This is where the chunk report shows: it is stored with the job, yet adds no step of its own
  // to the update counter checked above.
  EXPECT_NE(list_->text->find(R"("completedChunkCount":1,"createdAtMillis")"), std::string::npos);
  EXPECT_NE(list_->text->find(R"("chunkCount":4)"), std::string::npos);
}

TEST_F(JobManagerTest, AnOutputFolderInUseByAnUnfinishedJobIsRefusedAndAnUnfinishedIdAnswersItsJob) {
  await(manager_->enqueue(request("A", "shared")));
  ASSERT_TRUE(waitForRender("A"));
  EXPECT_EQ(failureOf(request("B", "shared")),
            "video-export-failed: Another unfinished video export writes into the folder of this export.");
  // The application's retry of an enqueue gets the job that is already there.
  const auto again = await(manager_->enqueue(request("A", "elsewhere")));
  // A newly made job would answer queued; running shows that the job already under way answered,
  // even though the second request names another folder.
  EXPECT_EQ(textAt(again, "state"), "running");
  EXPECT_EQ(listedIds(), std::vector<std::string>{"A"});

  renderer_->release("A");
  ASSERT_TRUE(waitForState("A", "completed"));
  // Only an unfinished job holds its folder: the request refused above passes once A is completed.
  EXPECT_EQ(failureOf(request("B", "shared")), "accepted");
}

TEST_F(JobManagerTest, ACancelledQueuedJobEndsWithoutRendering) {
  await(manager_->enqueue(request("A", "a")));
  await(manager_->enqueue(request("B", "b")));
  ASSERT_TRUE(waitForRender("A"));
  // Only the request reaches the manager (no cancel follows): B still ends when its turn comes.
  EXPECT_TRUE(manager_->requestCancellation("B"));
  renderer_->release("A");
  ASSERT_TRUE(waitForState("B", "cancelled"));
  EXPECT_EQ(renderer_->started(), std::vector<std::string>{"A"});
  // The answer is false now that B has ended, as there is nothing left to cancel.
  EXPECT_FALSE(manager_->requestCancellation("B"));
}

TEST_F(JobManagerTest, APauseRequestedBeforeAQueuedJobsTurnPausesItWithoutRendering) {
  await(manager_->enqueue(request("A", "a")));
  await(manager_->enqueue(request("B", "b")));
  ASSERT_TRUE(waitForRender("A"));
  // B is still queued, so the request is kept until its turn comes after A. No reason is given
  // here, and the log line below shows that it counts as the user's.
  manager_->requestPause("B");
  renderer_->release("A");
  ASSERT_TRUE(waitForState("B", "paused"));
  EXPECT_TRUE(sawLine("Job B paused (reason=user, completedChunks=0/?)."));
  EXPECT_EQ(renderer_->started(), std::vector<std::string>{"A"});
  EXPECT_EQ(*latest("B").find("progress"), ChannelValue(ChannelMap{{"phase", "paused"}}));
}

TEST_F(JobManagerTest, ClearLeavesARunningJobAndKeepsAFinishedJobsOutput) {
  await(manager_->enqueue(request("A", "a")));
  ASSERT_TRUE(waitForRender("A"));
  // Clearing a running job changes nothing. The same call after completion removes the job, its
  // request file and its chunks, while out.mp4 stays.
  await(manager_->clear("A"));
  EXPECT_EQ(listedIds(), std::vector<std::string>{"A"});
  const fs::path output = outputIn("a");
  touch(output);
  touch(output.parent_path() / "chunks" / "chunk-000.mp4");
  renderer_->release("A");
  ASSERT_TRUE(waitForState("A", "completed"));
  await(manager_->clear("A"));
  EXPECT_TRUE(listedIds().empty());
  EXPECT_TRUE(fs::exists(output));
  EXPECT_FALSE(fs::exists(output.parent_path() / "chunks"));
  EXPECT_FALSE(fs::exists(root() / "TrackVideoExportJobs" / "A.json"));
  // No job left: the key goes rather than an empty list.
  EXPECT_FALSE(list_->text);
}

TEST_F(JobManagerTest, LastCompletedOutputPathSkipsFilesThatAreGone) {
  renderer_->releaseAll();
  for (const char* id : {"old", "new", "newest"}) {
    touch(outputIn(id));
    await(manager_->enqueue(request(id, id)));
    ASSERT_TRUE(waitForState(id, "completed"));
    // Puts the completion times a second apart, so that "newest", "new" and "old" have a definite
    // order.
    now_->fetch_add(1000);
  }
  fs::remove(outputIn("newest"));
  EXPECT_EQ(await(manager_->lastCompletedOutputPath(std::nullopt)), outputIn("new").string());
  fs::remove(outputIn("new"));
  EXPECT_EQ(await(manager_->lastCompletedOutputPath(std::nullopt)), outputIn("old").string());
  // A file name narrows the search: the output of "old" still exists, but it is called out.mp4 and
  // does not match.
  EXPECT_EQ(await(manager_->lastCompletedOutputPath("other.mp4")), std::nullopt);
}

TEST_F(JobManagerTest, FinishedJobsLeaveTheHistorySevenDaysAfterTheyEnded) {
  renderer_->releaseAll();
  await(manager_->enqueue(request("A", "a")));
  ASSERT_TRUE(waitForState("A", "completed"));
  // The limit is inclusive: exactly kJobHistoryRetentionMs after its end the job is still listed,
  // and one millisecond later it is not. Nothing but list() is called once the clock has moved, so
  // the answer itself must leave out what has expired.
  now_->fetch_add(kJobHistoryRetentionMs);
  EXPECT_EQ(listedIds(), std::vector<std::string>{"A"});
  now_->fetch_add(1);
  EXPECT_TRUE(listedIds().empty());
  EXPECT_TRUE(sawLine("Pruned 1 expired terminal job from history."));
  EXPECT_FALSE(list_->text);
}

// ---- Restore

Json storedJob(const std::string& id, const std::string& state) {
  // A stored entry with the fields the restore tests share. It has no arguments and no end stamp;
  // callers add those or leave them out on purpose. The counter of 4 lets a test see the restore
  // count on to 5.
  return Json{{"jobId", id}, {"destination", "file"}, {"state", state}, {"updateSequence", 4},
              {"completedChunkCount", 0}, {"createdAtMillis", kStart - 1000}};
}

TEST_F(JobManagerTest, ARunningJobWithFinishedChunksRestoresPausedAtItsNextChunk) {
  stop();
  const fs::path output = outputIn("r");
  // Five chunk files lie on disk while the stored count below says 3. The restore goes by the
  // files: chunkIndex and completedChunkCount both become 5.
  for (int i = 0; i < 5; ++i) touch(output.parent_path() / "chunks" / ("chunk-00" + std::to_string(i) + ".mp4"));
  Json job = storedJob("R", "running");
  job["chunkCount"] = 12;
  job["completedChunkCount"] = 3;
  job["errorMessage"] = "stale";
  job["progress"] = Json{{"phase", "rendering"}, {"fraction", 0.3}, {"concurrentChunks", 2}};
  job["arguments"] = Json{{"jobId", "R"}, {"outputPath", output.string()}};
  list_->text = jsonCompactText(Json::array({job}));
  start();

  const ChannelMap restored = listed()["R"];
  EXPECT_EQ(textAt(restored, "state"), "paused");
  // 5.0 / 12.0 * 0.95 is about 0.396: the finished share of the chunks, scaled so that all 12
  // would give 0.95 and not 1. The whole map is compared, so the stored fraction of 0.3 and
  // concurrentChunks must be gone.
  EXPECT_EQ(*restored.find("progress"), ChannelValue(ChannelMap{{"phase", "paused"},
                                                                {"fraction", 5.0 / 12.0 * 0.95},
                                                                {"chunkIndex", std::int64_t{5}},
                                                                {"chunkCount", std::int64_t{12}}}));
  EXPECT_EQ(*restored.find("updateSequence"), ChannelValue(std::int64_t{5}));
  EXPECT_FALSE(restored.contains("errorMessage"));
  EXPECT_TRUE(sawLine("Job history restored: persisted=1, restored=1, expired=0, invalid=0, interrupted=1, "
                      "timestampBackfilled=0, savedOutputsReclaimed=0."));
  EXPECT_NE(list_->text->find(R"("pauseReason":"interrupted","chunkCount":12)"), std::string::npos);
  EXPECT_NE(list_->text->find(R"("completedChunkCount":5)"), std::string::npos);
}

TEST_F(JobManagerTest, AtStartTheJobsAQuitInterruptedCarryOnInTheirOrderAndAUsersPauseHolds) {
  stop();
  std::vector<Json> jobs;
  // A user-paused job stands between two running ones, each with two chunks on disk, so the test
  // sees both the order kept and the job passed over.
  for (const std::string id : {"first", "held", "second"}) {
    const fs::path output = outputIn(id);
    for (int i = 0; i < 2; ++i) touch(output.parent_path() / "chunks" / ("chunk-00" + std::to_string(i) + ".mp4"));
    Json job = storedJob(id, id == "held" ? "paused" : "running");
    if (id == "held") job["pauseReason"] = "user";
    job["chunkCount"] = 6;
    job["arguments"] = Json{{"jobId", id}, {"outputPath", output.string()}};
    jobs.push_back(job);
  }
  list_->text = jsonCompactText(Json(jobs));
  start();
  ASSERT_EQ(textAt(listed()["first"], "state"), "paused") << "the restore itself leaves them paused";

  // Counts the jobs put back in the queue: first and second, which the restore paused. The job
  // held keeps its stored reason, user, and is not touched.
  EXPECT_EQ(await(manager_->resumeInterruptedJobs()), 2);
  ASSERT_TRUE(waitForRender("first"));
  EXPECT_EQ(textAt(listed()["second"], "state"), "queued");
  EXPECT_EQ(textAt(listed()["held"], "state"), "paused");
  // Chunks 0 and 1 exist, so the next index is 2.
  EXPECT_TRUE(sawLine("Job first resumed from chunk 2."));
  renderer_->release("first");
  ASSERT_TRUE(waitForState("first", "completed"));
  ASSERT_TRUE(waitForRender("second"));
  EXPECT_EQ(renderer_->started(), (std::vector<std::string>{"first", "second"}));
  renderer_->release("second");
  ASSERT_TRUE(waitForState("second", "completed"));
  EXPECT_EQ(textAt(listed()["held"], "state"), "paused") << "a pause the user asked for waits for the user";
  // first and second are completed by now, so no interrupted job is left to resume.
  EXPECT_EQ(await(manager_->resumeInterruptedJobs()), 0);
}

TEST_F(JobManagerTest, ARestoreKeepsRetainedJobsDropsExpiredAndInvalidOnesAndBackfillsStamps) {
  stop();
  // Eight entries go in. "old" is expired and "nodest" invalid, which leaves six; the two entries
  // called "dup" become one, so five are restored.
  std::vector<Json> jobs;
  jobs.push_back(storedJob("keep", "completed"));
  // Exactly at the retention limit and so still kept; "old", one millisecond further back, is
  // dropped.
  jobs.back()["terminalStateRecordedAtMillis"] = kStart - kJobHistoryRetentionMs;
  // A "photos" job whose copy was made: its staged file beside the output is reclaimed.
  jobs.push_back(storedJob("photo", "completed"));
  jobs.back()["destination"] = "photos";
  jobs.back()["terminalStateRecordedAtMillis"] = kStart;
  jobs.back()["export"] = Json{{"path", (photos() / "out.mp4").string()}, {"savedToPhotos", true}};
  jobs.back()["arguments"] = Json{{"outputPath", outputIn("ph").string()}};
  touch(outputIn("ph"));
  touch(outputIn("ph").parent_path() / "chunks" / "chunk-000.mp4");
  jobs.push_back(storedJob("old", "completed"));
  jobs.back()["terminalStateRecordedAtMillis"] = kStart - kJobHistoryRetentionMs - 1;
  jobs.push_back(storedJob("dup", "failed"));
  jobs.back()["terminalStateRecordedAtMillis"] = kStart;
  jobs.push_back(Json{{"jobId", "nodest"}, {"state", "completed"}});
  jobs.push_back(storedJob("nullstamp", "cancelled"));
  // With a null end stamp and no creation time, both are filled in from the clock, which stands at
  // kStart.
  jobs.back()["terminalStateRecordedAtMillis"] = nullptr;
  jobs.back().erase("createdAtMillis");
  jobs.push_back(storedJob("dup", "cancelled"));
  // The stamp is text here, yet it is taken as one: the log line counts a single backfilled stamp,
  // and that is the null above.
  jobs.back()["terminalStateRecordedAtMillis"] = "1700000000000";
  jobs.push_back(storedJob("queued", "queued"));
  // A queued job with no chunk on disk restores as failed with video-export-interrupted, where the
  // running jobs with finished chunks in the tests above come back paused.
  jobs.back()["arguments"] = Json{{"outputPath", outputIn("q").string()}};
  list_->text = jsonCompactText(Json(jobs));
  // A request file left by the expired job, which the restore has to delete along with the entry.
  touch(root() / "TrackVideoExportJobs" / "old.json", "{}");
  start();

  EXPECT_TRUE(sawLine("Job history restored: persisted=8, restored=5, expired=1, invalid=1, interrupted=1, "
                      "timestampBackfilled=1, savedOutputsReclaimed=1."));
  // "dup" keeps the place of its first entry, ahead of "nullstamp", but takes the state of its
  // second, cancelled.
  EXPECT_EQ(listedIds(), (std::vector<std::string>{"keep", "photo", "dup", "nullstamp", "queued"}));
  EXPECT_FALSE(fs::exists(outputIn("ph")));
  EXPECT_FALSE(fs::exists(outputIn("ph").parent_path() / "chunks"));
  auto byId = listed();
  EXPECT_EQ(textAt(byId["dup"], "state"), "cancelled");
  EXPECT_EQ(*byId["nullstamp"].find("finishedAtMillis"), ChannelValue(kStart));
  EXPECT_EQ(*byId["nullstamp"].find("createdAtMillis"), ChannelValue(kStart));
  EXPECT_EQ(textAt(byId["queued"], "state"), "failed");
  EXPECT_EQ(textAt(byId["queued"], "errorCode"), "video-export-interrupted");
  EXPECT_FALSE(byId["queued"].contains("errorMessage"));
  EXPECT_EQ(*byId["queued"].find("progress"), ChannelValue(ChannelMap{{"phase", "preparing"}}));
  EXPECT_FALSE(fs::exists(root() / "TrackVideoExportJobs" / "old.json"));

  // "keep" ended exactly seven days ago and is still shown; a millisecond later it goes.
  now_->fetch_add(1);
  EXPECT_EQ(listedIds(), (std::vector<std::string>{"photo", "dup", "nullstamp", "queued"}));
}

TEST_F(JobManagerTest, AStoredListThatIsNotAllObjectsRestoresNothingAndStaysStored) {
  // An array with an entry that is not an object, an object in place of the array, and broken
  // JSON. One bad entry spoils the whole list, so the well-formed job beside the 3 is not restored
  // either.
  for (const std::string stored : {R"([{"jobId":"a","destination":"file"},3])", R"({"jobId":"a"})", "[{"}) {
    SCOPED_TRACE(stored);
    stop();
    // Without this, the line found below could be left over from the pass before.
    lines_.clear();
    list_->text = stored;
    start();
    EXPECT_TRUE(listedIds().empty());
    EXPECT_TRUE(sawLine("Job history restore skipped: stored payload could not be parsed."));
    // The text must stay as it was: writing the empty list back would lose what was stored.
    EXPECT_EQ(list_->text, stored);
  }
}

TEST_F(JobManagerTest, QuittingLeavesARunningJobRunningAndTheRestorePausesItWithItsRequest) {
  stop();
  const fs::path ini = root() / "host_defaults.ini";
  // A settings file on disk this time, so the job passes through storage between the two managers
  // and not through memory.
  start(std::make_shared<SettingsTrackVideoExportJobListStore>(ini));
  await(manager_->enqueue(request("K", "k")));
  ASSERT_TRUE(waitForRender("K"));
  // Gives the restore a finished chunk to carry on from, so K comes back paused.
  touch(outputIn("k").parent_path() / "chunks" / "chunk-000.mp4");
  manager_.reset();

  const auto stored = SettingsTrackVideoExportJobListStore(ini).read();
  ASSERT_TRUE(stored);
  // rfind with position 0 can match only at the start, which makes this a prefix test. The state
  // still reads running, as ending the manager does not rewrite it.
  EXPECT_EQ(stored->rfind(R"([{"jobId":"K","destination":"file","state":"running",)", 0), 0u) << *stored;
  // The request's own fields are kept out of the list and lie in K.json, from which the second
  // manager gets the metadata checked below.
  EXPECT_EQ(stored->find("outputPath"), std::string::npos);
  ASSERT_TRUE(fs::exists(root() / "TrackVideoExportJobs" / "K.json"));

  start(std::make_shared<SettingsTrackVideoExportJobListStore>(ini));
  const ChannelMap restored = listed()["K"];
  EXPECT_EQ(textAt(restored, "state"), "paused");
  // The request came back from its file.
  EXPECT_EQ(*restored.find("metadata"), ChannelValue(ChannelMap{{"title", "Lap K"}}));
  EXPECT_TRUE(fs::exists(outputIn("k").parent_path() / "chunks" / "chunk-000.mp4"));
  renderer_->release("K");
  await(manager_->resume("K"));
  ASSERT_TRUE(waitForState("K", "completed"));
  // K appears twice because both managers were given the same renderer_, which recorded the render
  // cut short and the one that finished.
  EXPECT_EQ(renderer_->started(), (std::vector<std::string>{"K", "K"}));
}

// What the host keeps of its export jobs in the data folder (the job list in its settings file, each job's
// request in its own file) is the owner's alone, under the usual umask that would leave it readable to all.
TEST_F(JobManagerTest, TheStoredJobListAndRequestsAreTheOwnersAlone) {
  stop();
  // In force before the store and the manager create anything here, since a umask acts at the
  // moment a file or folder is created.
  const testing::ScopedUmask loose;
  fs::permissions(root(), fs::perms(0700));
  // The host folder does not exist yet, so its permissions, too, are decided while the job list is
  // stored.
  const fs::path ini = root() / "host" / "host_defaults.ini";
  start(std::make_shared<SettingsTrackVideoExportJobListStore>(ini));
  await(manager_->enqueue(request("K", "k")));
  ASSERT_TRUE(waitForRender("K"));
  manager_.reset();
  ASSERT_TRUE(fs::exists(ini));
  ASSERT_TRUE(fs::exists(root() / "TrackVideoExportJobs" / "K.json"));
  EXPECT_EQ(testing::entriesOpenToOthers(root()), std::vector<std::string>{});
}

// ---- The "photos" destination: a copy in the videos folder

TEST_F(JobManagerTest, APhotosJobIsCopiedUnderAUniqueNameAndItsStagedFileRemoved) {
  // Takes the name out.mp4 in the videos folder, so the new copy has to be called "out 2.mp4".
  touch(photos() / "out.mp4", "older export");
  const fs::path staged = outputIn("p");
  touch(staged, "rendered");
  touch(staged.parent_path() / "chunks" / "chunk-000.mp4");
  renderer_->release("P");
  await(manager_->enqueue(request("P", "p", "photos")));
  ASSERT_TRUE(waitForState("P", "completed"));

  const ChannelMap exported = *latest("P").find("export")->asMap();
  EXPECT_EQ(textAt(exported, "path"), (photos() / "out 2.mp4").string());
  EXPECT_EQ(textAt(exported, "fileName"), "out 2.mp4");
  EXPECT_EQ(*exported.find("savedToPhotos"), ChannelValue(true));
  // The staged text "rendered" is 8 bytes long.
  EXPECT_EQ(*exported.find("fileSizeBytes"), ChannelValue(std::int64_t{8}));
  EXPECT_FALSE(fs::exists(staged));
  EXPECT_FALSE(fs::exists(staged.parent_path() / "chunks"));
  std::ifstream copy(photos() / "out 2.mp4");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(copy), {}), "rendered");
  EXPECT_TRUE(sawLine("Job P saved to Photos; removed its staged file."));
  // savingToPhotos is a passing phase, so it is looked for among all snapshots received; latest()
  // already shows the completed job.
  EXPECT_TRUE(std::any_of(snapshots_.begin(), snapshots_.end(), [](const ChannelMap& s) {
    return *s.find("progress") == ChannelValue(ChannelMap{{"phase", "savingToPhotos"}, {"fraction", 1.0}});
  }));
  // The answer is the path of the copy, not the staged outputPath, whose file is gone.
  EXPECT_EQ(await(manager_->lastCompletedOutputPath(std::nullopt)), (photos() / "out 2.mp4").string());
}

TEST(TrackVideoExportFolderDelivery, ChecksItsArgumentsBeforeTheFolderAndRefusesAFolderItCannotWrite) {
  QTemporaryDir dir;
  const fs::path root(dir.path().toStdString());
  touch(root / "staged.mp4");
  touch(root / "not-a-folder");
  // A regular file stands where the parent folder would be, so the folder cannot be created
  // whatever rights the test runs with.
  const TrackVideoExportFolderDelivery unwritable(root / "not-a-folder" / "Quorvane");
  struct Case {
    ChannelMap result;
    std::string expected;
  };
  // The first three cases meet the same unwritable folder and still get argument errors, so the
  // arguments are checked before the folder. Only the complete request gets as far as the folder
  // and fails with photos-permission.
  const std::vector<Case> cases{
      {ChannelMap{{"path", (root / "staged.mp4").string()}}, "video-save-failed: fileName is required."},
      {ChannelMap{{"path", ""}, {"fileName", "a.mp4"}}, "video-save-failed: path is required."},
      {ChannelMap{{"fileName", "a.mp4"}}, "video-save-failed: path is required."},
      {ChannelMap{{"path", (root / "staged.mp4").string()}, {"fileName", "a.mp4"}},
       "photos-permission: Photos permission is required to save video exports."},
  };
  for (const auto& c : cases) {
    try {
      unwritable.deliver(c.result);
      ADD_FAILURE() << c.expected;
    } catch (const TrackVideoExportFailure& failure) {
      EXPECT_EQ(failure.code() + ": " + failure.message(), c.expected);
    }
  }
  // A copy that fails (the staged file is gone) passes its error on and leaves no file behind.
  const TrackVideoExportFolderDelivery videos(root / "Videos");
  EXPECT_THROW(videos.deliver(ChannelMap{{"path", (root / "gone.mp4").string()}, {"fileName", "../gone.mp4"}}),
               std::exception);
  // is_empty throws for a path that does not exist, so this also needs deliver() to have made the
  // folder before the copy failed.
  EXPECT_TRUE(fs::is_empty(root / "Videos"));
}

}  // namespace
}  // namespace quorvane::exportkit
