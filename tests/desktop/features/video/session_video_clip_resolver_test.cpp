#include "desktop/features/video/session_video_clip_resolver.h"

#include <gtest/gtest.h>

#include <functional>

#include <QTemporaryDir>
#include <filesystem>
#include <stdexcept>

#include "tests/support/fixed_video_probe.h"
#include "tests/support/main_loop.h"
#include "tests/support/scoped_app_logging.h"
#include "tests/support/test_files.h"

namespace quorvane::desktop {
namespace {

namespace fs = std::filesystem;
using session_video::SessionVideoSegment;
using testing::await;
using testing::writeFileText;
using Reason = LinkedFootageUnavailableReason;

// A footage search over one granted folder: a query gets the one file there of its name and size.
QCoro::Task<LinkedFootageRelocation> searchFolder(fs::path granted, std::vector<LinkedFootageQuery> queries,
                                                  std::set<std::string> excluded) {
  LinkedFootageRelocation out;
  for (const auto& query : queries) {
    if (!query.fileName || !query.sizeBytes) continue;
    const fs::path candidate = granted / *query.fileName;
    std::error_code error;
    if (!fs::is_regular_file(candidate, error) || fs::file_size(candidate) != std::uint64_t(*query.sizeBytes)) continue;
    out.matchedPaths.insert(query.path);
    if (!excluded.contains(candidate.string())) out.relinks[query.path] = candidate.string();
  }
  co_return out;
}

class SessionVideoClipResolverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    root_ = fs::path(dir_.path().toStdString()) / "support";
    granted_ = fs::path(dir_.path().toStdString()) / "granted";
    fs::create_directories(root_);
    fs::create_directories(granted_);
    session_.id = "session-1";
    session_.localKey = "k";
    store_ = std::make_shared<session_video::FileSessionVideoLinkStore>(
        std::make_shared<session_media::SessionVideoCleanupExportGuard>(),
        std::make_shared<testing::FixedVideoProbe>(), std::make_shared<session_video::SessionVideoOperationGate>(),
        root_);
    collaborators_ = LinkStoreSessionVideoClipResolver::localCollaborators(store_, root_);
    collaborators_.relocate = [this](std::vector<LinkedFootageQuery> queries, std::set<std::string> excluded) {
      return searchFolder(granted_, std::move(queries), std::move(excluded));
    };
  }

  std::string file(const fs::path& path, const std::string& text = "video") {
    writeFileText(path, text);
    return path.string();
  }
  fs::path outside(const std::string& relative) const { return fs::path(dir_.path().toStdString()) / relative; }
  fs::path managed(const std::string& name) const { return root_ / "sessions" / "k" / "video" / name; }

  static SessionVideoSegment segment(std::string path, std::string group, std::int64_t chapter, std::int64_t startMs,
                                     std::optional<std::string> name = std::nullopt,
                                     std::optional<std::int64_t> size = std::nullopt) {
    return SessionVideoSegment{.localPath = std::move(path), .sourceId = "gopro", .groupId = std::move(group),
                               .chapterIndex = chapter, .sourceFileName = std::move(name),
                               .sessionStartMs = startMs, .sessionEndMs = startMs + 10'000, .fileSizeBytes = size};
  }

  void save(const std::vector<SessionVideoSegment>& segments) {
    const auto lease = await(store_->beginMutationLease("k"));
    await(store_->saveSegmentsWithToken(session_, segments, lease.token));
    await(store_->releaseMutationLease(lease));
  }

  SessionVideoResolution resolve() {
    LinkStoreSessionVideoClipResolver resolver(collaborators_);
    return await(resolver.resolveFor(session_));
  }

  QTemporaryDir dir_;
  fs::path root_;
  fs::path granted_;
  SessionRecordingSummary session_;
  std::shared_ptr<session_video::FileSessionVideoLinkStore> store_;
  LinkStoreSessionVideoClipResolver::Collaborators collaborators_;
  testing::ScopedAppLogging logging_;
};

TEST_F(SessionVideoClipResolverTest, PlayableClipsComeInTimelineOrderWithChapterOffsetsAndEveryKindCounted) {
  auto copyB2 = segment(file(managed("b2.mp4")), "B", 2, 40'000);
  copyB2.syncOffsetMs = 500;
  copyB2.rotationQuarterTurns = 7;
  auto copyB1 = segment(file(managed("b1.mp4")), "B", 1, 30'000);
  copyB1.syncOffsetMs = 500;
  const auto goneCopy = segment(managed("lost.mp4").string(), "C", 1, 50'000);
  // Played from the support folder: the manifest stores it relative to it.
  file(root_ / "footage" / "rel.mp4");
  const auto relative = segment("footage/rel.mp4", "", 1, 20'000);
  const auto onDrive = segment("/media/driver/NOPE-DRIVE-7731/DCIM/GX1.MP4", "D", 1, 60'000);
  const auto deleted = segment(outside("cards/deleted.mp4").string(), "E", 1, 70'000);
  save({copyB2, onDrive, copyB1, goneCopy, relative, deleted});

  const auto r = resolve();
  EXPECT_EQ(r.segmentCount, 6);
  EXPECT_EQ(r.managedCount, 3);
  EXPECT_EQ(r.externalCount, 3);
  EXPECT_EQ(r.missingManagedCount, 1);
  ASSERT_EQ(r.clips.size(), 3u);
  EXPECT_EQ(r.clips[0].file, root_ / "footage" / "rel.mp4");
  EXPECT_EQ(r.clips[1].chapterIndex, 1);
  EXPECT_EQ(r.clips[2].chapterIndex, 2);
  EXPECT_EQ(r.clips[2].rotationQuarterTurns, 3);
  for (const auto& clip : r.clips) EXPECT_EQ(clip.sessionFootageStartMs, 20'000);
  // A recording's offset placed on each chapter: chapter 2 starts 10 s into the recording.
  EXPECT_EQ(r.clips[1].anchorStartMs, 30'000);
  EXPECT_EQ(r.clips[2].anchorStartMs, 30'000);
  EXPECT_EQ(r.clips[1].alignedOffsetMs, 500);
  EXPECT_EQ(r.clips[2].alignedOffsetMs, 500 - 10'000);

  EXPECT_EQ(r.unavailablePaths, (std::set<std::string>{onDrive.localPath, deleted.localPath}));
  EXPECT_EQ(r.unavailableReasons.at(onDrive.localPath), Reason::volumeMissing);
  EXPECT_EQ(r.unavailableVolumes.at(onDrive.localPath), "NOPE-DRIVE-7731");
  EXPECT_EQ(r.unavailableReasons.at(deleted.localPath), Reason::fileMissing);
  EXPECT_EQ(r.confirmedGone, (std::set<std::string>{deleted.localPath}));
  // One drive still unplugged: the footage is not known to be gone, and the drive speaks for both only
  // after the file that is gone.
  EXPECT_FALSE(r.linkedFootageGone());
  EXPECT_EQ(r.externalUnavailableReason(), Reason::fileMissing);
  EXPECT_EQ(r.unavailabilityOf({onDrive.localPath}),
            (LinkedFootageUnavailability{Reason::volumeMissing, "NOPE-DRIVE-7731"}));

  const auto lines = logging_.recordsOf("desktop.video.clips", "Resolved session video clips.");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(*lines[0].fields->find("missingOnThisMachine"), LogValue(3));
  EXPECT_EQ(*lines[0].fields->find("volumeMissing"), LogValue(1));
}

TEST_F(SessionVideoClipResolverTest, AMovedFileIsFoundInAGrantedFolderUnlessItWouldSplitItsRecording) {
  // Recording M lost its only chapter; the same file now lies in the granted folder.
  const std::string movedText = "moved clip bytes";
  const auto moved = segment("/media/driver/NOPE-DRIVE-7731/M.MP4", "M", 1, 0, "M.MP4", movedText.size());
  file(granted_ / "M.MP4", movedText);
  // Recording S plays its first chapter from cards/; its second turns up in the granted folder.
  const auto s1 = segment(file(outside("cards/S1.MP4")), "S", 1, 10'000, "S1.MP4", 5);
  const auto s2 = segment(outside("cards/S2.MP4").string(), "S", 2, 20'000, "S2.MP4", 3);
  file(granted_ / "S2.MP4", "abc");
  save({moved, s1, s2});

  const auto r = resolve();
  EXPECT_EQ(r.foundElsewhere, (std::map<std::string, std::string>{{moved.localPath, (granted_ / "M.MP4").string()}}));
  // Seen elsewhere, so not merely an unplugged drive.
  EXPECT_EQ(r.unavailableReasons.at(moved.localPath), Reason::fileMissing);
  EXPECT_FALSE(r.unavailableVolumes.contains(moved.localPath));
  EXPECT_EQ(r.unavailableReasons.at(s2.localPath), Reason::fileMissing);
  const auto lines = logging_.recordsOf("desktop.video.clips", "Resolved session video clips.");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(*lines[0].fields->find("splitChapters"), LogValue(1));
  EXPECT_EQ(*lines[0].fields->find("foundElsewhere"), LogValue(1));
}

TEST_F(SessionVideoClipResolverTest, UnreadableLinksAFailedSearchAndAnEmptyManifest) {
  // Empty: nothing classified or searched.
  bool searched = false;
  collaborators_.relocate = [&searched](std::vector<LinkedFootageQuery>, std::set<std::string>)
      -> QCoro::Task<LinkedFootageRelocation> {
    searched = true;
    throw std::runtime_error("index unreadable");
  };
  save({});
  auto r = resolve();
  EXPECT_TRUE(r.clips.empty());
  EXPECT_EQ(r.segmentCount, 0);
  EXPECT_FALSE(searched);

  // A link that exists but cannot be opened is unavailable and explained as permission denied; the failing
  // search is only recorded.
  const std::string locked = file(outside("cards/locked.mp4"));
  // The file system says no to reading it (whoever runs the tests).
  const auto opens = [locked](std::string path) -> QCoro::Task<bool> { co_return path != locked; };
  collaborators_.opensForRead = opens;
  collaborators_.resolve = [opens](std::string path) -> QCoro::Task<std::optional<std::string>> {
    if (co_await opens(path)) co_return path;
    co_return std::nullopt;
  };
  save({segment(locked, "L", 1, 0)});
  r = resolve();
  EXPECT_TRUE(searched);
  EXPECT_TRUE(r.clips.empty());
  EXPECT_EQ(r.unavailableReasons.at(locked), Reason::permissionDenied);
  EXPECT_TRUE(r.allLinksUnavailable());
  EXPECT_FALSE(r.linkedFootageGone());
}

TEST_F(SessionVideoClipResolverTest, ExplainingForTheExportPreflightAcceptsEveryFindAndTouchesNoDiskForNone) {
  bool classified = false;
  collaborators_.classify = [&classified](const std::vector<std::string>& paths) {
    classified = true;
    return LinkedFootageFiles::classify(paths);
  };
  LinkStoreSessionVideoClipResolver resolver(collaborators_);
  EXPECT_TRUE(await(resolver.explainUnavailableFootage({})).empty());
  EXPECT_FALSE(classified);

  file(granted_ / "A.MP4", "abcd");
  const auto onDrive = segment("/media/driver/NOPE-DRIVE-7731/A.MP4", "A", 1, 0, "A.MP4", 4);
  const auto other = segment("/media/driver/NOPE-DRIVE-7731/B.MP4", "B", 1, 0, "B.MP4", 4);
  const auto reasons = await(resolver.explainUnavailableFootage({onDrive, other}));
  EXPECT_EQ(reasons.at(onDrive.localPath), (LinkedFootageUnavailability{Reason::fileMissing, std::nullopt}));
  EXPECT_EQ(reasons.at(other.localPath), (LinkedFootageUnavailability{Reason::volumeMissing, "NOPE-DRIVE-7731"}));
}

// What a footage panel opening the session shows at once: the resolver's last resolution of it, only while the
// summary places the clips as it did then; a session never resolved has none.
TEST_F(SessionVideoClipResolverTest, TheLastResolutionOfASessionIsKeptWhileItsAlignmentStays) {
  save({segment(file(managed("a1.mp4")), "A", 1, 10'000)});
  LinkStoreSessionVideoClipResolver resolver(collaborators_);
  EXPECT_FALSE(resolver.lastResolutionOf(session_)) << "before any resolution";
  const auto resolved = await(resolver.resolveFor(session_));
  ASSERT_EQ(resolved.clips.size(), 1u);
  const auto kept = resolver.lastResolutionOf(session_);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->clips, resolved.clips);
  EXPECT_EQ(kept->segmentCount, 1);

  struct Case {
    const char* name;
    std::function<void(SessionRecordingSummary&)> change;
    bool keptStill;
  };
  const std::vector<Case> cases{
      {"notes edited", [](SessionRecordingSummary& s) { s.notes = "dry"; }, true},
      {"another telemetry offset", [](SessionRecordingSummary& s) { s.videoTelemetryOffsetMs = 1'500; }, false},
      {"another alignment", [](SessionRecordingSummary& s) { s.videoAlignmentId = "manual-2"; }, false},
      {"another alignment's footage", [](SessionRecordingSummary& s) { s.videoAlignmentFootageId = "B"; }, false},
      {"another session", [](SessionRecordingSummary& s) { s.id = "session-2"; }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto changed = session_;
    c.change(changed);
    EXPECT_EQ(resolver.lastResolutionOf(changed).has_value(), c.keptStill);
  }
}

TEST(LinkedFootageUnavailabilityTest, TheLeadingReason) {
  using U = LinkedFootageUnavailability;
  const U driveA{Reason::volumeMissing, "A"};
  const U driveB{Reason::volumeMissing, "B"};
  const U gone{Reason::fileMissing, std::nullopt};
  const U denied{Reason::permissionDenied, std::nullopt};
  EXPECT_EQ(U::leading({}), std::nullopt);
  EXPECT_EQ(U::leading({driveA, gone, denied}), denied);
  EXPECT_EQ(U::leading({driveA, gone}), gone);
  EXPECT_EQ(U::leading({driveA, driveA}), driveA);
  EXPECT_EQ(U::leading({driveA, driveB}), (U{Reason::volumeMissing, std::nullopt}));
}

}  // namespace
}  // namespace quorvane::desktop
