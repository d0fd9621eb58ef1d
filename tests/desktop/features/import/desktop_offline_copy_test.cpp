/*
 * Drives the import coordinator through its job queue to see how requests for offline copies
 * merge, are refused or wait, and what a search for moved footage does to them. A job of another
 * session holds the queue while requests pile up. The copy collaborator then records the groups it
 * was handed and waits on a completer, so more requests can be made while a copy is running. The
 * tests release these holds in order, first the blocking job and then the copy. The search is held
 * in progress by a mutation lease on the session's links instead.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <filesystem>

#include "core/features/session_media/domain/session_video_cleanup_export_guard.h"
#include "core/features/session_video/data/file_session_video_link_store.h"
#include "core/features/session_video/data/folder_media_import_service.h"
#include "core/features/session_video/data/mp4_video_metadata_probe.h"
#include "core/features/session_video/data/session_video_operation_gate.h"
#include "core/features/session_video/data/video_import_storage_guard.h"
#include "desktop/features/import/desktop_folder_volume_storage.h"
#include "desktop/features/import/desktop_footage_import_coordinator.h"
#include "tests/support/footage_folders.h"
#include "tests/support/main_loop.h"
#include "tests/support/scoped_app_logging.h"
#include "tests/support/scripted_folder_access.h"

namespace quorvane::desktop {
namespace {

namespace fs = std::filesystem;
using Coordinator = DesktopFootageImportCoordinator;
using Groups = std::optional<std::set<std::string>>;
using testing::await;

class DesktopOfflineCopyTest : public ::testing::Test {
 protected:
  DesktopOfflineCopyTest() {
    session_.id = "session-1";
    session_.localKey = "k";
    fs::create_directories(root_);
    fs::create_directories(card_);
    // The folder pick answers with this card until a test resets it. No clip is put into it here,
    // so a search of it finds nothing to link.
    access_->pickedPath = card_.string();
    Coordinator::Collaborators c;
    c.volumeStorage = storage_;
    c.folderServiceFactory = [this] { return folders_.folderService(); };
    c.copyOffline = [this](auto, SessionRecordingSummary, Groups groups, auto, auto) -> QCoro::Task<void> {
      // Recorded before the wait, so a test sees that the copy has started while it is still
      // unfinished.
      copied_.push_back(groups);
      // All copies wait on the same completer. Once it is completed, a copy that starts later
      // passes straight through, so one complete() ends both copies of the first test.
      auto finishing = finishCopy_.future().wait();
      co_await std::move(finishing);
    };
    coordinator_ = std::make_unique<Coordinator>(std::move(c));
  }

  // A job of another session that holds the queue until the test lets it end.
  void blockQueue() {
    SessionRecordingSummary other;
    other.id = "other";
    coordinator_->enqueue(DesktopImportActivityKind::session, DesktopImportSource::folder, nullptr, {other},
                          [this](Coordinator::Job&) -> QCoro::Task<Coordinator::JobResult> {
                            auto waiting = unblock_.future().wait();
                            co_await std::move(waiting);
                            co_return Coordinator::JobResult{};
                          });
  }
  // Gives a callback that notes its name when run, so steps_ shows which requests had their
  // callback run and in what order.
  std::function<QCoro::Task<void>()> step(const std::string& name) {
    return [this, name]() -> QCoro::Task<void> {
      steps_.push_back(name);
      co_return;
    };
  }

  testing::ScopedAppLogging logging_;
  // Must stay ahead of root_, card_, access_, storage_ and links_: their initializers read it, and
  // members are initialized in the order they are declared.
  testing::FootageFolders folders_;
  fs::path root_ = folders_.root;
  fs::path card_ = folders_.place("card");
  SessionRecordingSummary session_;
  std::shared_ptr<testing::ScriptedFolderAccess> access_ = folders_.access;
  std::shared_ptr<DesktopFolderVolumeStorage> storage_ = folders_.storage;
  std::shared_ptr<session_video::FileSessionVideoLinkStore> links_ = folders_.links;
  std::unique_ptr<Coordinator> coordinator_;
  Completer<void> unblock_;
  Completer<void> finishCopy_;
  std::vector<Groups> copied_;
  std::vector<std::string> steps_;
};

TEST_F(DesktopOfflineCopyTest, RequestsFoldIntoTheWaitingCopy) {
  blockQueue();
  // {A} queues a copy and {B} widens it to {A, B}. The second {A} then adds nothing new, and an
  // empty set asks for nothing at all.
  const auto first = coordinator_->makeAvailableOffline(session_, std::set<std::string>{"A"}, step("first"));
  const auto second = coordinator_->makeAvailableOffline(session_, std::set<std::string>{"B"}, step("second"));
  const auto covered = coordinator_->makeAvailableOffline(session_, std::set<std::string>{"A"}, step("covered"));
  const auto empty = coordinator_->makeAvailableOffline(session_, std::set<std::string>{}, step("empty"));
  EXPECT_EQ(first.kind, DesktopOfflineCopyKind::queued);
  EXPECT_EQ(second.kind, DesktopOfflineCopyKind::joined);
  EXPECT_EQ(covered.kind, DesktopOfflineCopyKind::alreadyQueued);
  EXPECT_EQ(empty.kind, DesktopOfflineCopyKind::nothingToCopy);
  // A refused request still carries a future, already completed with false, so a caller can wait
  // on the result without checking the kind first.
  for (const auto* refused : {&covered, &empty}) {
    ASSERT_TRUE(refused->done && refused->done->isReady());
    EXPECT_FALSE(await(refused->done->wait()));
  }
  // The blocking job and one copy: four requests added a single entry to the queue.
  EXPECT_EQ(coordinator_->activities().size(), 2u);

  unblock_.complete();
  ASSERT_TRUE(testing::runLoopUntil([&] { return !copied_.empty(); }));
  EXPECT_EQ(copied_[0], (Groups{{"A", "B"}}));
  // The callbacks of both merged requests have run while the copy is still held; those of the
  // refused requests have not.
  EXPECT_EQ(steps_, (std::vector<std::string>{"first", "second"}));

  // The running copy covers {A} but not everything: a request for all groups queues a copy of its own.
  EXPECT_EQ(coordinator_->makeAvailableOffline(session_, std::set<std::string>{"A"}, {}).kind,
            DesktopOfflineCopyKind::alreadyQueued);
  const auto all = coordinator_->makeAvailableOffline(session_, std::nullopt, {});
  EXPECT_EQ(all.kind, DesktopOfflineCopyKind::queued);
  finishCopy_.complete();
  EXPECT_TRUE(await(first.done->wait()));
  EXPECT_TRUE(await(second.done->wait()));
  EXPECT_TRUE(await(all.done->wait()));
  // Groups{} is an optional without a value, meaning no limit to certain groups. It is not the
  // empty set, which was refused above as nothing to copy.
  EXPECT_EQ(copied_.back(), Groups{});
}

// While a session's footage is being located in a folder, offline copies of it are refused; a folder holding
// none of the files leaves the session with that error.
TEST_F(DesktopOfflineCopyTest, LocatingRefusesCopiesAndReportsFootageNotFound) {
  // Holding the session's lease keeps the search in progress during the checks below. It is given
  // back before the search's result is awaited.
  const auto lease = await(links_->beginMutationLease(session_.storageKey()));
  auto locating = coordinator_->locateExternalVideo(session_, "Find your clips", {"/gone/GX010001.MP4"});
  ASSERT_TRUE(testing::runLoopUntil([&] { return coordinator_->isBusyFor(session_.id); }));
  EXPECT_EQ(storage_->folderPrompt, "Find your clips");
  const auto refused = coordinator_->makeAvailableOffline(session_, std::nullopt, {});
  EXPECT_EQ(refused.kind, DesktopOfflineCopyKind::busy);
  await(links_->releaseMutationLease(lease));
  EXPECT_FALSE(await(std::move(locating)));
  // The error outlives the job: it can still be read after the session has stopped being busy.
  EXPECT_EQ(coordinator_->errorFor(session_.id), DesktopImportError::linkedFootageNotFound);
  EXPECT_FALSE(coordinator_->isBusyFor(session_.id));

  // A cancelled folder panel searches nothing.
  access_->pickedPath.reset();
  EXPECT_FALSE(await(coordinator_->locateExternalVideo(session_, "Find", {"/gone/GX010001.MP4"})));
}

}  // namespace
}  // namespace quorvane::desktop
