#include "desktop/features/import/desktop_footage_import_coordinator.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTemporaryDir>
#include <filesystem>

#include "core/features/session_video/data/folder_media_import_service.h"
#include "core/features/session_video/data/manual_video_import_service.h"
#include "core/features/session_video/data/video_import_storage_guard.h"
#include "core/features/session_video/domain/gopro_header_clock.h"
#include "core/features/session_video/domain/usb_volume.h"
#include "core/platform/storage/random_access_file.h"
#include "desktop/features/import/desktop_folder_volume_storage.h"
#include "tests/support/main_loop.h"
#include "tests/support/scoped_app_logging.h"
#include "tests/support/scripted_folder_access.h"
#include "tests/support/test_files.h"

namespace quorvane::desktop {
namespace {

using Coordinator = DesktopFootageImportCoordinator;
using session_video::UsbVolumeDisconnectedException;
using testing::await;

SessionRecordingSummary session(const std::string& id) {
  SessionRecordingSummary summary;
  summary.id = id;
  return summary;
}

// A job that runs until the test finishes it, noting whether it saw a cancel request.
struct HeldJob {
  // Completing this resumes the suspended job, and the value given becomes the job's result.
  Completer<Coordinator::JobResult> finish;
  bool started = false;
  bool sawCancel = false;
  // The lambda is a coroutine that reads its captured pointer again after the await. Both the
  // callable and this struct must therefore outlive a started job, which is why tests let started
  // jobs end before leaving scope.
  Coordinator::JobWork work() {
    return [this](Coordinator::Job& job) -> QCoro::Task<Coordinator::JobResult> {
      started = true;
      auto finishing = finish.future().wait();
      const auto result = co_await std::move(finishing);
      // Read only after resuming, so a cancel requested at any point while the job was held is
      // noted. A job that never started leaves it false.
      sawCancel = job.cancelRequested();
      co_return result;
    };
  }
};

class DesktopFootageImportCoordinatorTest : public ::testing::Test {
 protected:
  Coordinator::Collaborators collaborators() {
    Coordinator::Collaborators c;
    c.goPro = &camera_;
    c.detectGoPro = [this]() -> QCoro::Task<bool> {
      // Counted before the wait, so a probe still without an answer already shows in the total.
      ++probes_;
      auto answering = probeAnswer_.future().wait();
      co_return co_await std::move(answering);
    };
    // A constant clock makes task ids predictable: the first job becomes
    // import-1700000000000000-1.
    c.nowMicros = [] { return std::int64_t{1'700'000'000'000'000}; };
    return c;
  }
  std::vector<DesktopImportOutcome> outcomes_;
  testing::ScopedAppLogging logging_;
  // Only the addresses of these two integers matter. They serve as transport identities, and the
  // same address must go to enqueue and beginScan for the two to be matched.
  int camera_ = 0;
  int folder_ = 0;
  int probes_ = 0;
  Completer<bool> probeAnswer_;
  // Must stay below the members above: collaborators() runs during this initialisation and hands
  // out their addresses. Destruction goes in reverse, so the coordinator is gone before the
  // outcomes and probe state its callbacks use.
  Coordinator coordinator_{collaborators()};
  void SetUp() override {
    QObject::connect(&coordinator_, &Coordinator::outcome,
                     [this](const DesktopImportOutcome& outcome) { outcomes_.push_back(outcome); });
  }
};

TEST_F(DesktopFootageImportCoordinatorTest, JobsRunOneAtATimeInQueueOrder) {
  HeldJob first, second;
  auto firstDone = coordinator_.enqueue(DesktopImportActivityKind::session, DesktopImportSource::folder, &folder_,
                                        {session("a")}, first.work());
  auto secondDone = coordinator_.enqueue(DesktopImportActivityKind::session, DesktopImportSource::goProUsb, &camera_,
                                         {session("b")}, second.work());
  ASSERT_TRUE(testing::runLoopUntil([&] { return first.started; }));
  // Gives the second job a chance to start wrongly; without this the negative check below could
  // pass merely because the loop had not run.
  testing::drainEvents();
  EXPECT_FALSE(second.started) << "a job of another transport still waits behind the running one";
  EXPECT_EQ(coordinator_.queuePositionFor("a"), std::nullopt);
  // The running job has no position, and the first job waiting behind it is number 1.
  EXPECT_EQ(coordinator_.queuePositionFor("b"), 1);
  EXPECT_TRUE(coordinator_.isCopyingFor("a"));
  EXPECT_FALSE(coordinator_.isCopyingFor("b"));
  // A camera job that is merely queued makes the camera busy; it counts as in use only once that
  // job runs, as checked after the first job ends.
  EXPECT_TRUE(coordinator_.cameraBusy());
  EXPECT_FALSE(coordinator_.cameraInUse());
  const auto ids = coordinator_.activities();
  ASSERT_EQ(ids.size(), 2u);
  EXPECT_EQ(ids[0].taskId, "import-1700000000000000-1");
  EXPECT_FALSE(ids[0].queued);
  EXPECT_TRUE(ids[1].queued);

  // The second value is the imported count, which reaches the outcome as 1. A completed kind
  // resolves the enqueue future to true, a failed one to false.
  first.finish.complete({0, 1, DesktopImportOutcomeKind::completed});
  EXPECT_TRUE(await(firstDone.wait()));
  ASSERT_TRUE(testing::runLoopUntil([&] { return second.started; }));
  EXPECT_TRUE(coordinator_.cameraInUse());
  second.finish.complete({1, 0, DesktopImportOutcomeKind::failed});
  EXPECT_FALSE(await(secondDone.wait()));
  ASSERT_EQ(outcomes_.size(), 2u);
  EXPECT_EQ(outcomes_[0].imported, 1);
  EXPECT_EQ(outcomes_[1].kind, DesktopImportOutcomeKind::failed);
  EXPECT_TRUE(coordinator_.activities().empty());
}

TEST_F(DesktopFootageImportCoordinatorTest, CancellingQueuedAndRunningJobs) {
  HeldJob picked, sessionJob, queued;
  coordinator_.enqueue(DesktopImportActivityKind::pickedFiles, DesktopImportSource::folder, nullptr, {session("a")},
                       picked.work());
  auto sessionDone = coordinator_.enqueue(DesktopImportActivityKind::session, DesktopImportSource::folder, &folder_,
                                          {session("b")}, sessionJob.work());
  auto queuedDone = coordinator_.enqueue(DesktopImportActivityKind::session, DesktopImportSource::folder, &folder_,
                                         {session("c")}, queued.work());
  ASSERT_TRUE(testing::runLoopUntil([&] { return picked.started; }));
  // A snapshot in queue order: 0 is the picked files, 1 session b, 2 session c. Its task ids stay
  // usable below after the live queue has shrunk.
  const auto all = coordinator_.activities();

  // Picked files cannot be stopped once they run.
  EXPECT_FALSE(coordinator_.canCancel());
  coordinator_.cancelActivity(all[0].taskId);
  EXPECT_FALSE(coordinator_.cancelRequested());

  // A queued job goes at once, with a cancelled outcome.
  coordinator_.cancelActivity(all[2].taskId);
  // Resolves while the picked files are still running, so removing a queued job does not wait for
  // the one ahead of it.
  EXPECT_FALSE(await(queuedDone.wait()));
  ASSERT_EQ(outcomes_.size(), 1u);
  EXPECT_EQ(outcomes_[0].kind, DesktopImportOutcomeKind::cancelled);
  EXPECT_EQ(outcomes_[0].activity.sessionIds, std::vector<std::string>{"c"});

  picked.finish.complete({0, 1, DesktopImportOutcomeKind::completed});
  ASSERT_TRUE(testing::runLoopUntil([&] { return sessionJob.started; }));
  EXPECT_TRUE(coordinator_.canCancel());
  coordinator_.cancelActivity(all[1].taskId);
  // Cancelling a running job only raises a request. The job stays in the queue until its own work
  // returns, here with a cancelled result.
  EXPECT_TRUE(coordinator_.cancelRequested());
  sessionJob.finish.complete({0, 0, DesktopImportOutcomeKind::cancelled});
  EXPECT_FALSE(await(sessionDone.wait()));
  EXPECT_TRUE(sessionJob.sawCancel);
  EXPECT_FALSE(queued.started);
}

TEST_F(DesktopFootageImportCoordinatorTest, FailingJobKeepsItsErrorAndTheQueueGoesOn) {
  auto failing = coordinator_.enqueue(
      DesktopImportActivityKind::session, DesktopImportSource::folder, &folder_, {session("a")},
      [](Coordinator::Job&) -> QCoro::Task<Coordinator::JobResult> {
        throw UsbVolumeDisconnectedException("card pulled");
        // Never reached, but the co_return makes this lambda a coroutine. The exception is then
        // stored in the task and surfaces when it is awaited, instead of escaping from the plain
        // call.
        co_return Coordinator::JobResult{};
      });
  HeldJob next;
  auto nextDone = coordinator_.enqueue(DesktopImportActivityKind::session, DesktopImportSource::folder, &folder_,
                                       {session("b")}, next.work());
  EXPECT_FALSE(await(failing.wait()));
  EXPECT_EQ(coordinator_.errorFor("a"), DesktopImportError::folderUnavailable);
  ASSERT_TRUE(testing::runLoopUntil([&] { return next.started; }));
  // A default result counts as success, so the future below gives true.
  next.finish.complete({});
  EXPECT_TRUE(await(nextDone.wait()));
  EXPECT_EQ(outcomes_.at(0).error, DesktopImportError::folderUnavailable);

  // The session's next job clears its error.
  HeldJob again;
  coordinator_.enqueue(DesktopImportActivityKind::session, DesktopImportSource::folder, &folder_, {session("a")},
                       again.work());
  // Checked before the loop runs again, so the error is cleared by queueing the job, not by its
  // success.
  EXPECT_EQ(coordinator_.errorFor("a"), std::nullopt);
  again.finish.complete({});
  // The queue must empty before this scope ends, because the job's work still points at the local
  // held job.
  ASSERT_TRUE(testing::runLoopUntil([&] { return coordinator_.activities().empty(); }));
}

TEST_F(DesktopFootageImportCoordinatorTest, JobWaitsForAScanOfItsTransportOnly) {
  coordinator_.beginScan(&camera_);
  HeldJob folderJob, cameraJob;
  coordinator_.enqueue(DesktopImportActivityKind::session, DesktopImportSource::folder, &folder_, {session("a")},
                       folderJob.work());
  ASSERT_TRUE(testing::runLoopUntil([&] { return folderJob.started; }));
  folderJob.finish.complete({});
  coordinator_.enqueue(DesktopImportActivityKind::session, DesktopImportSource::goProUsb, &camera_, {session("b")},
                       cameraJob.work());
  testing::drainEvents();
  EXPECT_FALSE(cameraJob.started);
  // The wait is logged once, however many loop passes the job spends blocked.
  EXPECT_EQ(logging_.recordsOf("desktop.import", "Queued import waiting for its transport.").size(), 1u);
  coordinator_.endScan(&camera_);
  ASSERT_TRUE(testing::runLoopUntil([&] { return cameraJob.started; }));

  // The camera is not probed while it is in use.
  EXPECT_FALSE(await(coordinator_.isGoProAttached()));
  // The answer was false without calling the detector, so false here does not prove that the
  // camera is absent.
  EXPECT_EQ(probes_, 0);
  cameraJob.finish.complete({});
  ASSERT_TRUE(testing::runLoopUntil([&] { return coordinator_.activities().empty(); }));
  // Both calls are made before the answer arrives and share one probe, hence a count of 1 for two
  // true results.
  auto one = coordinator_.isGoProAttached();
  auto two = coordinator_.isGoProAttached();
  probeAnswer_.complete(true);
  EXPECT_TRUE(await(std::move(one)));
  EXPECT_TRUE(await(std::move(two)));
  EXPECT_EQ(probes_, 1);
}

TEST_F(DesktopFootageImportCoordinatorTest, DropWaitingLeavesTheRunningJob) {
  HeldJob running, waiting;
  coordinator_.enqueue(DesktopImportActivityKind::session, DesktopImportSource::folder, &folder_, {session("a")},
                       running.work());
  ASSERT_TRUE(testing::runLoopUntil([&] { return running.started; }));
  coordinator_.dropWaiting();
  // With only a running job there is nothing to drop, and nothing is logged.
  EXPECT_TRUE(logging_.recordsOf("desktop.import", "Queued imports dropped.").empty());
  auto dropped = coordinator_.enqueue(DesktopImportActivityKind::day, DesktopImportSource::folder, &folder_,
                                      {session("b"), session("c")}, waiting.work());
  coordinator_.dropWaiting();
  EXPECT_FALSE(await(dropped.wait()));
  EXPECT_EQ(coordinator_.activities().size(), 1u);
  // Dropping resolves the future to false but emits no outcome, unlike cancelling a queued job,
  // which reports a cancelled one.
  EXPECT_TRUE(outcomes_.empty());
  running.finish.complete({});
  ASSERT_TRUE(testing::runLoopUntil([&] { return coordinator_.activities().empty(); }));
  EXPECT_FALSE(waiting.started);
}

// Builds nested causes from the inside out: 3 layers around a quota error give three disconnect
// exceptions with the quota error innermost. Zero layers returns the error unchanged.
std::exception_ptr wrappedIn(int layers, std::exception_ptr inner) {
  for (int i = 0; i < layers; ++i) inner = std::make_exception_ptr(UsbVolumeDisconnectedException(inner));
  return inner;
}

TEST(DesktopImportFailureTest, FailuresMapToImportErrors) {
  testing::ScopedAppLogging logging;
  // ENOSPC and EDQUOT both mean there is no room to write, so both map to a full disk; EIO keeps
  // the wrapper's meaning.
  const auto full = std::make_exception_ptr(FileSystemException(ENOSPC, "write", "/x"));
  const auto quota = std::make_exception_ptr(FileSystemException(EDQUOT, "write", "/x"));
  const auto other = std::make_exception_ptr(FileSystemException(EIO, "read", "/x"));
  struct Case {
    std::string name;
    std::exception_ptr error;
    DesktopImportSource source;
    // Empty means the failure is not shown as an error, as when the user closes the folder picker.
    std::optional<DesktopImportError> expected;
  };
  // The wrapper rows fix the search depth: a cause under three layers is found, under four the
  // outer disconnect decides. The camera-not-found exception appears twice because its meaning
  // depends on the source.
  const std::vector<Case> cases{
      {"disk full inside one wrapper", wrappedIn(1, full), DesktopImportSource::folder, DesktopImportError::diskFull},
      {"quota inside three", wrappedIn(3, quota), DesktopImportSource::folder, DesktopImportError::diskFull},
      {"disk full inside four is out of sight", wrappedIn(4, full), DesktopImportSource::folder,
       DesktopImportError::folderUnavailable},
      {"an I/O error", wrappedIn(1, other), DesktopImportSource::folder, DesktopImportError::folderUnavailable},
      {"camera gone", std::make_exception_ptr(session_video::UsbCameraDisconnectedException("gone")),
       DesktopImportSource::goProUsb, DesktopImportError::cameraDisconnected},
      {"no space by the guard",
       std::make_exception_ptr(session_video::InsufficientVideoImportStorageException(100, 10)),
       DesktopImportSource::goProUsb, DesktopImportError::diskFull},
      {"no camera", std::make_exception_ptr(session_video::UsbCameraNotFoundException()),
       DesktopImportSource::goProUsb, DesktopImportError::cameraNotFound},
      {"folder picker cancelled", std::make_exception_ptr(session_video::UsbCameraNotFoundException()),
       DesktopImportSource::folder, std::nullopt},
      {"unreadable picks", std::make_exception_ptr(session_video::ManualVideoImportException("none")),
       DesktopImportSource::folder, DesktopImportError::pickedFileUnavailable},
      {"a pick cut short",
       std::make_exception_ptr(session_video::ManualVideoImportCutShortException("cut.mp4", 4'900, 20'000)),
       DesktopImportSource::folder, DesktopImportError::pickedFileCutShort},
      {"linked footage missing", std::make_exception_ptr(session_video::FolderLinkedVideoNotFoundException()),
       DesktopImportSource::folder, DesktopImportError::linkedFootageNotFound},
      {"anything else", std::make_exception_ptr(std::logic_error("bug")), DesktopImportSource::folder,
       DesktopImportError::unexpected},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(classifyImportFailure(c.error, "import_job_failed", c.source), c.expected) << c.name;
  }
}

// A device is never a copy's destination: the copy onto /dev/full is refused before a byte is written, reported
// as a failed copy (never as success), and the device is left alone.
TEST(DesktopImportFailureTest, CopyOntoADeviceIsRefusedAndLeavesIt) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  testing::ScopedAppLogging logging;
  QTemporaryDir dir;
  const auto source = std::filesystem::path(dir.path().toStdString()) / "clip.MP4";
  testing::writeFileText(source, std::string(1 << 16, 'v'));
  DesktopFolderVolumeStorage storage(std::make_shared<InMemoryPreferencesStore>(),
                                     std::make_shared<testing::ScriptedFolderAccess>());
  std::int64_t progressed = 0;
  try {
    // The cancel check always answers false, so the failure cannot be taken for a cancellation.
    await(storage.copyLocalFile(source.string(), "/dev/full", [] { return false; },
                                [&](const session_video::UsbCopyProgress& p) { progressed = p.bytesCopied; }));
    // FAIL returns from the test instead of throwing, so the handler below sees only exceptions
    // from the copy.
    FAIL() << "the copy succeeded";
  } catch (...) {
    EXPECT_EQ(classifyImportFailure(std::current_exception(), "import_job_failed", DesktopImportSource::folder),
              DesktopImportError::folderUnavailable);
  }
  EXPECT_EQ(progressed, 0);
  // Catches a failed copy that tidies up by deleting its destination.
  EXPECT_TRUE(std::filesystem::exists("/dev/full"));
}

}  // namespace
}  // namespace quorvane::desktop
