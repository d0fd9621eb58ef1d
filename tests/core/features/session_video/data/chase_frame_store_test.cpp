/*
 * Checks where chase frames live while exports need them. claim() returns a session's folder under
 * the support root, first pruning sessions nobody needs from both roots and moving cached frames
 * back in; releaseIdle() moves idle sessions out to the temporary root. Which sessions are needed
 * comes from the host's job list and from the provider of active ids. When the job list gives no
 * clear answer, nothing is pruned or moved. The host, both roots and the backup exclusion are
 * passed in as callbacks, which the fixture controls.
 */
#include "core/features/session_video/data/chase_frame_store.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <fstream>

#include "core/platform/storage/session_folder.h"
#include "tests/support/main_loop.h"
#include "tests/support/scoped_app_logging.h"

namespace quorvane::session_video {
namespace {

namespace fs = std::filesystem;
using testing::await;

// Without a session id the metadata stays unset, which stands for a job that does not say whose
// frames it uses.
SessionVideoExportJobSnapshot hostJob(SessionVideoExportJobState state, std::optional<std::string> sessionId,
                                  std::optional<std::string> errorCode = std::nullopt) {
  SessionVideoExportJobSnapshot snapshot;
  snapshot.jobId = "job-" + sessionId.value_or("anonymous");
  snapshot.state = state;
  snapshot.errorCode = std::move(errorCode);
  if (sessionId) {
    snapshot.metadata.emplace();
    snapshot.metadata->sessionId = *sessionId;
  }
  return snapshot;
}

class ChaseFrameStoreTest : public ::testing::Test {
 protected:
  fs::path base() const { return fs::path(temp_.path().toStdString()); }
  fs::path support() const { return base() / "support" / kChaseFrameStoreFolderName; }
  fs::path temporary() const { return base() / "cache" / kChaseFrameStoreFolderName; }

  // The callbacks read the fixture's jobs and flags at the time of each call, so a test can change
  // them after the store is made. With sameRoot both callbacks answer the support base, and the
  // two roots become one folder.
  ChaseFrameStore store(bool sameRoot = false) {
    const fs::path supportBase = base() / "support";
    const fs::path temporaryBase = sameRoot ? supportBase : base() / "cache";
    ChaseFrameStore made(
        [this]() -> QCoro::Task<std::vector<SessionVideoExportJobSnapshot>> {
          if (listingFails) throw std::runtime_error("host gone");
          co_return std::vector<SessionVideoExportJobSnapshot>(jobs);  // a copy: the list is asked again
        },
        [temporaryBase]() -> QCoro::Task<fs::path> { co_return temporaryBase; },
        [supportBase]() -> QCoro::Task<fs::path> { co_return supportBase; },
        [this](fs::path folder) -> QCoro::Task<void> {
          // Recorded before the possible throw, so failed attempts show up in the list as well.
          excludedFolders.push_back(folder);
          if (exclusionFails) throw std::runtime_error("no backup attribute");
          co_return;
        });
    return made;
  }

  // A session folder with one sequence holding one frame.
  static void addFrames(const fs::path& root, const std::string& session) {
    fs::create_directories(root / session / "0123456789abcdef");
    std::ofstream(root / session / "0123456789abcdef" / "frame_0.png") << "png";
  }

  QTemporaryDir temp_;
  testing::ScopedAppLogging logging_;
  std::vector<SessionVideoExportJobSnapshot> jobs;
  bool listingFails = false;
  bool exclusionFails = false;
  std::vector<fs::path> excludedFolders;
};

TEST_F(ChaseFrameStoreTest, ClaimPrunesUnneededSessionsAndKeepsHeldActiveAndClaimedOnes) {
  for (const char* session : {"claimed", "running", "interrupted", "failed", "queued", "stale"}) {
    addFrames(support(), session);
  }
  addFrames(temporary(), "cached-stale");
  std::ofstream(support() / "note.txt") << "a file directly under the root stays";
  // A failed job still holds its frames when its code says it was interrupted, but not when
  // storage ran out. The completed job names no session, yet does no harm: being finished, it
  // leaves no doubt about which frames are in use.
  jobs = {hostJob(SessionVideoExportJobState::running, "running"),
          hostJob(SessionVideoExportJobState::failed, "interrupted", "video-export-interrupted"),
          hostJob(SessionVideoExportJobState::failed, "failed", "video-export-storage-full"),
          hostJob(SessionVideoExportJobState::completed, std::nullopt)};
  auto chase = store();
  // No host job mentions "queued", so this provider alone keeps it.
  chase.setActiveSessionIdsProvider([] { return std::set<std::string>{"queued"}; });

  EXPECT_EQ(await(chase.claim("claimed")), support() / "claimed");

  for (const char* kept : {"claimed", "running", "interrupted", "queued"}) EXPECT_TRUE(fs::exists(support() / kept));
  for (const char* pruned : {"failed", "stale"}) EXPECT_FALSE(fs::exists(support() / pruned)) << pruned;
  EXPECT_FALSE(fs::exists(temporary() / "cached-stale"));
  EXPECT_TRUE(fs::exists(support() / "note.txt"));
  // Three folders go but only two records appear, one for each root that lost something.
  EXPECT_EQ(logging_.recordsOf("video_export", "Pruned stale chase-frame cache dir(s).").size(), 2u);
}

TEST_F(ChaseFrameStoreTest, LinkedFoldersSurvivePruneAndReleaseWithTheirTargets) {
  // The link target lies outside both roots. Following a link while deleting or moving would
  // destroy frames that do not belong to the store, so the links themselves must stay too.
  const fs::path outside = base() / "outside";
  addFrames(outside, "precious");
  fs::create_directories(support());
  fs::create_directories(temporary());
  fs::create_directory_symlink(outside / "precious", support() / "linked");
  fs::create_directory_symlink(outside / "precious", temporary() / "linked-too");
  // An ordinary unneeded folder beside the links shows that pruning did run.
  addFrames(support(), "idle");
  auto chase = store();

  await(chase.claim("other"));
  await(chase.releaseIdle());

  EXPECT_TRUE(fs::is_symlink(support() / "linked"));
  EXPECT_TRUE(fs::is_symlink(temporary() / "linked-too"));
  EXPECT_TRUE(fs::exists(outside / "precious" / "0123456789abcdef" / "frame_0.png"));
  EXPECT_FALSE(fs::exists(support() / "idle"));
}

TEST_F(ChaseFrameStoreTest, ReleaseMovesIdleSessionsOutAndAClaimMovesThemBack) {
  addFrames(support(), "done");
  addFrames(support(), "running");
  jobs = {hostJob(SessionVideoExportJobState::running, "running")};
  auto chase = store();

  // Idle frames are moved, not deleted, and keep their path below the session folder, so a later
  // claim can reuse them without rendering.
  await(chase.releaseIdle());
  EXPECT_FALSE(fs::exists(support() / "done"));
  EXPECT_TRUE(fs::exists(temporary() / "done" / "0123456789abcdef" / "frame_0.png"));
  EXPECT_TRUE(fs::exists(support() / "running"));
  EXPECT_EQ(logging_.recordsOf("video_export", "Released chase frames no export needs").size(), 1u);

  jobs.clear();
  EXPECT_EQ(await(chase.claim("done")), support() / "done");
  EXPECT_TRUE(fs::exists(support() / "done" / "0123456789abcdef" / "frame_0.png"));
  EXPECT_FALSE(fs::exists(temporary() / "done"));
  EXPECT_EQ(logging_.recordsOf("video_export", "Moved cached chase frames in for an export").size(), 1u);
}

TEST_F(ChaseFrameStoreTest, CachedFramesStayOutWhenTheSessionHasFramesInUseOrIsHeld) {
  addFrames(temporary(), "both");
  // Even an empty sequence folder counts as frames in use. The cached sequence is then left out
  // instead of being merged into the session.
  fs::create_directories(support() / "both" / "in-use");
  addFrames(temporary(), "held");
  // A paused job counts as holding its session. Its cached frames are neither pruned by the claim
  // of "both" nor moved by the claim of "held" itself.
  jobs = {hostJob(SessionVideoExportJobState::paused, "held")};
  auto chase = store();

  await(chase.claim("both"));
  EXPECT_TRUE(fs::exists(support() / "both" / "in-use"));
  EXPECT_FALSE(fs::exists(support() / "both" / "0123456789abcdef"));

  await(chase.claim("held"));
  EXPECT_FALSE(fs::exists(support() / "held"));
  EXPECT_TRUE(fs::exists(temporary() / "held"));
}

TEST_F(ChaseFrameStoreTest, AnUnknownHostAnswerBlocksAllPruningAndReleasing) {
  addFrames(support(), "a");
  addFrames(temporary(), "b");
  // Two ways to have no clear answer: the listing throws, or a running job names no session and
  // might be using any of them. claim() still returns the folder in both rounds, so an export is
  // not stopped by it.
  for (const bool failing : {true, false}) {
    listingFails = failing;
    jobs = {hostJob(SessionVideoExportJobState::running, std::nullopt)};  // may run, names no session
    auto chase = store();
    EXPECT_EQ(await(chase.claim("b")), support() / "b");
    await(chase.releaseIdle());
    EXPECT_TRUE(fs::exists(support() / "a"));
    EXPECT_TRUE(fs::exists(temporary() / "b")) << "nothing moves in without an answer";
  }
  EXPECT_EQ(logging_.recordsOf("video_export", "Chase-frame cache prune failed").size(), 2u);
}

TEST_F(ChaseFrameStoreTest, OneSharedRootIsPrunedButNothingIsCreatedOrMoved) {
  addFrames(support(), "stale");
  // With a single root, source and target of a move would be the same folder. claim() then only
  // prunes and returns the path, without creating it or excluding it from backup, and
  // releaseIdle() leaves idle sessions alone.
  auto chase = store(/*sameRoot=*/true);
  EXPECT_EQ(await(chase.claim("new")), support() / "new");
  EXPECT_FALSE(fs::exists(support() / "stale"));
  EXPECT_FALSE(fs::exists(support() / "new"));
  EXPECT_TRUE(excludedFolders.empty());
  addFrames(support(), "idle");
  await(chase.releaseIdle());
  EXPECT_TRUE(fs::exists(support() / "idle"));
}

TEST_F(ChaseFrameStoreTest, BackupExclusionIsRetriedUntilItSucceedsOnce) {
  auto chase = store();
  exclusionFails = true;
  await(chase.claim("a"));
  exclusionFails = false;
  await(chase.claim("a"));
  await(chase.claim("a"));
  // Three claims make two attempts: the first fails, the second succeeds, the third has nothing
  // left to do. The excluded folder is the support root, not the folder of the claimed session.
  EXPECT_EQ(excludedFolders, (std::vector<fs::path>{support(), support()}));
  EXPECT_EQ(logging_.recordsOf("video_export", "Chase frames could not be excluded from backup").size(), 1u);
}

TEST_F(ChaseFrameStoreTest, ASessionIdThatIsNotOneFolderNameIsRefused) {
  addFrames(support(), "kept");
  auto chase = store();
  // Joined to the root, such ids would name the root itself, its parent, or a nested or outside
  // folder. The surviving "kept" shows that the refusal comes before any pruning, which would have
  // removed it.
  for (const std::string id : {"", ".", "..", "a/b", "../kept", "a\\b"}) {
    EXPECT_THROW(await(chase.claim(id)), InvalidSessionStorageKey) << id;
  }
  EXPECT_TRUE(fs::exists(support() / "kept"));
}

TEST(ChaseCacheFolder, IsMadePrivateAndALinkIsRefused) {
  QTemporaryDir temp;
  const fs::path base = fs::path(temp.path().toStdString());
  const fs::path cache = ensurePrivateCacheFolder(base / "cache" / "quorvane");
  // Only the owner's read, write and search bits may be set; the mask leaves out special bits such
  // as setgid.
  EXPECT_EQ(fs::status(cache).permissions() & fs::perms::all, fs::perms::owner_all);
  // The link leads to an ordinary folder, so it is refused for being a link and not for its
  // target.
  fs::create_directory_symlink(base / "cache", base / "linked");
  EXPECT_THROW(ensurePrivateCacheFolder(base / "linked"), fs::filesystem_error);
}

}  // namespace
}  // namespace quorvane::session_video
