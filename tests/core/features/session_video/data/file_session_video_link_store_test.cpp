/*
 * Runs the session video link store against real files in a temporary folder and checks both what
 * it returns and what it leaves on disk. The fixture builds the store around a shared operation
 * gate, a shared clean-up guard and an exchangeable metadata probe, so a test can hold a lease
 * through the store while it changes the gate or guard behind it. The usual path is to put files
 * in the session folder, open a mutation lease, save segments with its token, release the lease
 * and read the JSON link file. A save depends on a token that is still current, and several tests
 * break that on purpose to see which files go and which stay.
 */
#include "core/features/session_video/data/file_session_video_link_store.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <filesystem>
#include <map>
#include <mutex>

#include "core/features/session_video/data/mp4_video_metadata_probe.h"
#include "core/platform/storage/session_folder.h"
#include "tests/support/media_clips.h"
#include "tests/support/main_loop.h"
#include "tests/support/scoped_app_logging.h"
#include "tests/support/test_files.h"

namespace quorvane::session_video {
namespace {

namespace fs = std::filesystem;
using testing::await;
using testing::readFileText;
using testing::writeFileText;

const std::string kScope = "session_video_link_store";

// Answers with a duration per file name; a name it does not know makes it throw.
class ScriptedProbe final : public VideoMetadataProbe {
 public:
  explicit ScriptedProbe(std::map<std::string, std::int64_t> durations) : durations_(std::move(durations)) {}
  VideoFileMetadata probe(const std::string& path) const override {
    // Looks up the bare file name, so a test can script a clip without knowing the folder it lies
    // in.
    const auto found = durations_.find(fs::path(path).filename().string());
    if (found == durations_.end()) throw VideoProbeFailed("unreadable");
    VideoFileMetadata metadata;
    // The script gives milliseconds and the metadata holds microseconds: 59'000 becomes
    // 59'000'000.
    metadata.durationUs = found->second * 1000;
    metadata.media.displayWidth = 1920;
    metadata.media.displayHeight = 1080;
    return metadata;
  }

 private:
  std::map<std::string, std::int64_t> durations_;
};

// Gives each test its own data root, one session with the storage key "k", and a store that shares
// gate_ and guard_ with the test.
class FileSessionVideoLinkStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    // The data root is a subfolder, so that outside() can be its sibling: beyond the root the
    // store works in, yet removed with the same temporary folder.
    root_ = fs::path(dir_.path().toStdString()) / "data";
    fs::create_directories(root_);
    session_.id = "session-1";
    session_.localKey = "k";
    session_.startedAt = DateTime::utc(2024, 5, 1, 10);
    session_.stoppedAt = DateTime::utc(2024, 5, 1, 11);
    // An empty script makes the probe throw for any clip. Tests that never call useProbe therefore
    // save their clips unmeasured, and their placeholder contents do not matter.
    useProbe(std::make_shared<ScriptedProbe>(std::map<std::string, std::int64_t>{}));
  }

  // Builds a new store over the same gate, guard and root, so only the probe differs. Call it
  // before the save whose clips are to be measured.
  void useProbe(std::shared_ptr<const VideoMetadataProbe> probe) {
    store_ = std::make_unique<FileSessionVideoLinkStore>(guard_, std::move(probe), gate_, root_);
  }

  fs::path sessionFolder() const { return root_ / "sessions" / "k"; }
  fs::path linkFile() const { return sessionFolder() / "video_links.json"; }
  fs::path outside() const { return fs::path(dir_.path().toStdString()) / "outside"; }

  // Creates a placeholder file in the session's video folder and returns its path as text, ready
  // to be a segment's localPath.
  std::string managedFile(const std::string& relative) const {
    const fs::path path = sessionFolder() / "video" / relative;
    writeFileText(path, "video");
    return path.string();
  }

  // The default source "gopro" matters: the placement test shows that a clip from it keeps its
  // planned start where a "phoneRear" clip with the same gap is moved.
  static SessionVideoSegment segment(std::string path, std::string group, std::int64_t startMs, std::int64_t endMs,
                                     std::string source = "gopro") {
    return SessionVideoSegment{.localPath = std::move(path), .sourceId = std::move(source),
                               .groupId = std::move(group), .chapterIndex = 1, .sessionStartMs = startMs,
                               .sessionEndMs = endMs};
  }

  // A save under a fresh lease, released afterwards.
  void saveUnderLease(const std::vector<SessionVideoSegment>& segments) {
    // The token comes from the lease, so the lease has to be open until the save has finished. Use
    // this helper for saves expected to succeed, since an exception leaves it before the release.
    const auto lease = await(store_->beginMutationLease("k"));
    await(store_->saveSegmentsWithToken(session_, segments, lease.token));
    await(store_->releaseMutationLease(lease));
  }

  // Parses the file itself instead of asking the store, because loadSegments can answer from a
  // folder scan and would hide what was really written.
  Json storedSegments() const { return Json::parse(readFileText(linkFile()))["segments"]; }

  // Declared first and so destroyed last: the store and everything else that may refer to the
  // folder are gone before it is removed.
  QTemporaryDir dir_;
  fs::path root_;
  SessionRecordingSummary session_;
  std::shared_ptr<SessionVideoOperationGate> gate_ = std::make_shared<SessionVideoOperationGate>();
  std::shared_ptr<session_media::SessionVideoCleanupExportGuard> guard_ =
      std::make_shared<session_media::SessionVideoCleanupExportGuard>();
  std::unique_ptr<FileSessionVideoLinkStore> store_;
};

// An empty list in the link file does not mean that the session has no video. The load falls back
// to looking in the session folder.
TEST_F(FileSessionVideoLinkStoreTest, AnEmptySaveWritesNoSegmentsSoALoadScansTheSessionFolder) {
  saveUnderLease({});
  EXPECT_TRUE(storedSegments().empty());
  // Written after the save and directly in the session folder, so the clip can only come from the
  // scan and not from the saved list.
  writeFileText(sessionFolder() / "GOPR0001.MP4", "video");

  const auto segments = await(store_->loadSegments(session_));
  ASSERT_EQ(segments.size(), 1u);
  EXPECT_EQ(segments[0].sourceFileName, "GOPR0001.MP4");
}

// A save with no token is refused even though nothing is pending. The whole text of the link file
// is compared, so a rewrite with an empty list would be noticed.
TEST_F(FileSessionVideoLinkStoreTest, ASaveWithoutACurrentTokenIsRefusedAndTheLinkFileStays) {
  testing::ScopedAppLogging logging;
  saveUnderLease({segment(managedFile("a/one.mp4"), "one", 0, 1'000)});
  const std::string before = readFileText(linkFile());

  EXPECT_THROW(await(store_->saveSegmentsWithToken(session_, {}, std::nullopt)), SessionVideoDeletionPending);
  EXPECT_EQ(logging.recordsOf(kScope, "Stale video sidecar write rejected after deletion.").size(), 1u);
  EXPECT_EQ(readFileText(linkFile()), before);
  // No deletion happened, so nothing was stale: the linked copy is still there.
  EXPECT_TRUE(fs::exists(sessionFolder() / "video/a/one.mp4"));
}

// A refused save also cleans up: the copies just made for it would otherwise stay behind with no
// link naming them. Only what really lies in the managed folder may go.
TEST_F(FileSessionVideoLinkStoreTest, ASaveDuringAReservationDeletesTheGivenManagedCopiesOnly) {
  testing::ScopedAppLogging logging;
  // Opened before the reservation, so the save below brings a properly issued token and is refused
  // for the pending clean-up.
  const auto lease = await(store_->beginMutationLease("k"));
  const std::string copy = managedFile("imported/new.mp4");
  // The partial file beside a copy belongs to it and has to disappear with it, although no segment
  // names it.
  writeFileText(copy + ".part", "partial");
  const fs::path foreign = outside() / "card.mp4";
  writeFileText(foreign, "card");
  // A link inside the managed folder pointing outside it goes as the link.
  fs::create_symlink(foreign, sessionFolder() / "video/imported/linked.mp4");

  // A reservation is granted while a mutation lease is open. This differs from tryAcquireCleanup,
  // which gets nothing until the lease is released.
  ASSERT_TRUE(guard_->reserveCleanup("k", "op-1", 1));
  // The last path starts inside the video folder but resolves to the link file:
  // video/imported/../../video_links.json is video_links.json in the session folder. A check of
  // the path's beginning alone would delete it.
  const std::vector<SessionVideoSegment> segments = {
      segment(copy, "new", 0, 1'000), segment(foreign.string(), "card", 0, 1'000),
      segment((sessionFolder() / "video/imported/linked.mp4").string(), "linked", 0, 1'000),
      segment((sessionFolder() / "video/imported/../../video_links.json").string(), "escape", 0, 1'000)};
  writeFileText(linkFile(), R"({"segments": []})");
  EXPECT_THROW(await(store_->saveSegmentsWithToken(session_, segments, lease.token)), SessionVideoDeletionPending);

  EXPECT_FALSE(fs::exists(copy));
  EXPECT_FALSE(fs::exists(copy + ".part"));
  // symlink_status looks at the link itself. A plain exists follows it, and would also report
  // false for a link left behind whose target had been deleted.
  EXPECT_FALSE(fs::exists(fs::symlink_status(sessionFolder() / "video/imported/linked.mp4")));
  EXPECT_EQ(readFileText(foreign), "card");
  EXPECT_EQ(readFileText(linkFile()), R"({"segments": []})");
  EXPECT_EQ(logging.recordsOf(kScope, "Video sidecar write rejected while deletion is pending.").size(), 1u);
}

// Covers two ways of being out of date: a token issued before the deletion, and a list read before
// it but saved with a newer token.
TEST_F(FileSessionVideoLinkStoreTest, AStaleListIsRefusedAfterADeletionAndItsStaleCopiesGo) {
  const std::string old = managedFile("a/old.mp4");
  saveUnderLease({segment(old, "old", 0, 1'000)});
  const auto lease = await(store_->beginMutationLease("k"));
  const auto read = await(store_->loadSegmentsWithToken(session_, lease.token));
  ASSERT_EQ(read.size(), 1u);

  // Invalidates the tokens as work run by the gate, as a deletion would. The lambda holds its own
  // shared pointer, so the gate outlives the pending work.
  await(gate_->run([gate = gate_] { gate->invalidateMutationTokens("k"); }));
  EXPECT_THROW(await(store_->loadSegmentsWithToken(session_, lease.token)), SessionVideoDeletionPending);

  // Even with a fresh token, a list naming a file from before the deletion is refused.
  const auto fresh = gate_->issueMutationToken("k");
  EXPECT_THROW(await(store_->saveSegmentsWithToken(session_, read, fresh)), SessionVideoDeletionPending);
  EXPECT_FALSE(fs::exists(old));
  await(store_->releaseMutationLease(lease));
}

// Each clip is planned from 10'000 to 70'000, a span of 60'000 ms. A probed length of 59'000
// leaves a gap of 1'000, so the start moves to 11'000 and the end stays. Gaps of 100 (close.mp4)
// and 20'000 (far.mp4) move nothing, and gopro.mp4 has the 1'000 gap but not a phone source.
TEST_F(FileSessionVideoLinkStoreTest, PhoneClipsArePlacedAtTheirFirstFrameWhenTheGapIsPlausible) {
  testing::ScopedAppLogging logging;
  useProbe(std::make_shared<ScriptedProbe>(std::map<std::string, std::int64_t>{
      {"short.mp4", 59'000}, {"close.mp4", 59'900}, {"far.mp4", 40'000}, {"gopro.mp4", 59'000}}));
  // Uses the file name as the group id too, which lets the stored objects be looked up by name
  // below.
  auto phone = [&](const std::string& name, std::string source = "phoneRear") {
    auto clip = segment(managedFile("p/" + name), name, 10'000, 70'000, std::move(source));
    clip.captureStartedAt = DateTime::utc(2024, 5, 1, 10);
    clip.footageStart = "f";
    return clip;
  };
  // The script has no entry for unreadable.mp4, so its probe throws. The other clips must still be
  // measured and saved in the same call.
  saveUnderLease({phone("short.mp4"), phone("close.mp4"), phone("far.mp4"), phone("gopro.mp4", "gopro"),
                  phone("unreadable.mp4")});

  std::map<std::string, Json> stored;
  for (const auto& object : storedSegments()) stored[object["groupId"].get<std::string>()] = object;
  EXPECT_EQ(stored["short.mp4"]["sessionStartMs"], 11'000);
  EXPECT_EQ(stored["short.mp4"]["sessionEndMs"], 70'000);
  EXPECT_EQ(stored["short.mp4"]["durationMs"], 59'000);
  // The capture time moves by the same second as the session start, from 10:00:00 to 10:00:01, so
  // the two stay in step. The footageStart value is dropped from the moved clip.
  EXPECT_EQ(stored["short.mp4"]["captureStartedAt"], "2024-05-01T10:00:01.000Z");
  EXPECT_FALSE(stored["short.mp4"].contains("footageStart"));
  for (const char* kept : {"close.mp4", "far.mp4", "gopro.mp4"}) {
    EXPECT_EQ(stored[kept]["sessionStartMs"], 10'000) << kept;
    // The format is recorded for measured clips whether or not they were moved.
    EXPECT_EQ(stored[kept]["format"], Json::parse(R"({"displayWidth": 1920, "displayHeight": 1080})")) << kept;
  }
  // The clip whose probe threw is saved as it was, without a format.
  EXPECT_EQ(stored["unreadable.mp4"]["sessionStartMs"], 10'000);
  EXPECT_FALSE(stored["unreadable.mp4"].contains("format"));
  EXPECT_EQ(logging.recordsOf(kScope, "Could not read clip media format; linking it unmeasured").size(), 1u);
  const auto placed = logging.recordsOf(kScope, "Placed newly linked phone-camera clips at their first frame");
  ASSERT_EQ(placed.size(), 1u);
}

// Checks the real probe on generated clips first, then the same probe behind the store, where its
// display size has to reach the link file.
TEST_F(FileSessionVideoLinkStoreTest, TheMp4ProbeReadsGeneratedClips) {
  const fs::path folder = fs::path(dir_.path().toStdString()) / "clips";
  testing::makeGeneratedVideoClip(folder / "sound.mp4");
  testing::makeGeneratedVideoClip(folder / "silent.mp4", {.withAudio = false});
  testing::makeGeneratedVideoClip(folder / "turned.mp4", {.rotate90 = true});
  writeFileText(folder / "garbage.mp4", "not a video at all");
  const Mp4VideoMetadataProbe probe;

  struct Case {
    const char* name;
    std::int64_t width;
    std::int64_t height;
  };
  // The turned clip has the same picture as the others with a quarter turn, so its display size
  // swaps from 160 by 90 to 90 by 160.
  for (const auto& c : {Case{"sound.mp4", 160, 90}, Case{"silent.mp4", 160, 90}, Case{"turned.mp4", 90, 160}}) {
    const auto metadata = probe.probe((folder / c.name).string());
    EXPECT_EQ(metadata.format(), (VideoMediaFormat{.displayWidth = c.width, .displayHeight = c.height})) << c.name;
    ASSERT_TRUE(metadata.durationMs()) << c.name;
    // The clips are about two seconds long. The tolerance of 100 ms leaves room for the encoder
    // ending on a slightly different time.
    EXPECT_NEAR(static_cast<double>(*metadata.durationMs()), 2'000.0, 100.0) << c.name;
    EXPECT_EQ(metadata.sizeBytes, static_cast<std::int64_t>(fs::file_size(folder / c.name))) << c.name;
  }
  // What is not an MP4 gives no facts rather than a failure.
  const auto garbage = probe.probe((folder / "garbage.mp4").string());
  EXPECT_FALSE(garbage.format());
  EXPECT_FALSE(garbage.durationUs);
  // The text "not a video at all" is 18 bytes long. The size is still reported when the content
  // gives neither format nor duration.
  EXPECT_EQ(garbage.sizeBytes, 18);
  // A path with no file behind it does not throw either; the result just lacks a size.
  EXPECT_FALSE(probe.probe((folder / "missing.mp4").string()).sizeBytes);

  // Through the store: the rotated clip is linked with its display size.
  useProbe(std::make_shared<Mp4VideoMetadataProbe>());
  const fs::path linked = sessionFolder() / "video/cam/turned.mp4";
  fs::create_directories(linked.parent_path());
  fs::copy_file(folder / "turned.mp4", linked);
  saveUnderLease({segment(linked.string(), "turned", 0, 2'000)});
  EXPECT_EQ(storedSegments()[0]["format"], Json::parse(R"({"displayWidth": 90, "displayHeight": 160})"));
}

// Checks how names are planned before a copy is made: cleaned of unsuitable characters, kept
// inside the video folder, and distinct from names that are reserved or planned under another open
// lease.
TEST_F(FileSessionVideoLinkStoreTest, DestinationsAreSanitisedAndUniqueAcrossLeasesAndCase) {
  const auto first = await(store_->beginMutationLease("k"));
  // Two leases on one session may be open together, which is why their planned names have to be
  // kept apart.
  const auto second = await(store_->beginMutationLease("k"));
  const fs::path video = sessionFolder() / "video";

  const auto destination = store_->destinationFor(first, "GX010203.MP4", "GoPro 1", "k");
  EXPECT_EQ(destination.targetFile, video / "GoPro_1/GX010203.MP4");
  EXPECT_EQ(destination.partFile, video / "GoPro_1/GX010203.MP4.part");
  // An empty folder name and an empty file name each become "video", so the target always has both
  // parts.
  EXPECT_EQ(store_->destinationFor(first, "", "", "k").targetFile, video / "video/video");
  // The dots are replaced, so ".." cannot climb out of the video folder.
  EXPECT_EQ(store_->destinationFor(first, "..", "..", "k").targetFile, video / "__/__");
  // Planning a destination only computes paths; no folder has been made so far.
  EXPECT_FALSE(fs::exists(video));

  std::set<std::string> reserved = {store_->managedPathIdentity((video / "imported/clip.mp4").string()),
                                    store_->managedPathIdentity((video / "imported/clip-2.mp4").string())};
  EXPECT_EQ(store_->uniqueDestinationFor(first, "clip.mp4", "imported", "k", reserved).second, "clip-3.mp4");
  // Identities ignore case, and the clip-3 just handed out counts as taken. CLIP.MP4 therefore
  // passes over the plain name, 2 and 3 and gets 4, keeping its own spelling.
  EXPECT_EQ(store_->uniqueDestinationFor(first, "CLIP.MP4", "imported", "k", reserved).second, "CLIP-4.MP4");
  std::set<std::string> bare = {store_->managedPathIdentity((video / "imported/clip").string())};
  // Without an extension the number goes at the end of the name.
  EXPECT_EQ(store_->uniqueDestinationFor(first, "clip", "imported", "k", bare).second, "clip-2");

  // The first lease's plan counts as taken for the second.
  std::set<std::string> none;
  const auto planned = store_->uniqueDestinationFor(first, "lap.mp4", "imported", "k", none);
  // A separate empty set for the second lease: the clash can then only come from the store's own
  // record of the first lease's plan.
  std::set<std::string> alsoNone;
  EXPECT_EQ(store_->uniqueDestinationFor(second, "lap.mp4", "imported", "k", alsoNone).second, "lap-2.mp4");
  // Giving up the plan frees the name at once, while the lease that made it is still open.
  store_->abandonDestinations({planned.first});
  std::set<std::string> afterAbandon;
  EXPECT_EQ(store_->uniqueDestinationFor(second, "lap.mp4", "imported", "k", afterAbandon).second, "lap.mp4");

  await(store_->releaseMutationLease(first));
  // A released lease cannot plan any more, even though another lease on the same session is still
  // open.
  EXPECT_THROW(store_->destinationFor(first, "late.mp4", "imported", "k"), SessionVideoDeletionPending);
  await(store_->releaseMutationLease(second));
}

// For clip.mp4 only clip-2.mp4 and CLIP-7.MP4 go. The plain name stays, clip-5 is linked, clip-3
// is planned, clip-2.mov has another extension, clip-x has no number and clip-9 is a symbolic
// link.
TEST_F(FileSessionVideoLinkStoreTest, UnreferencedNameVariantsGoUnlessLinkedOrPlanned) {
  const std::string linked = managedFile("imported/clip-5.mp4");
  for (const char* name : {"clip.mp4", "clip-2.mp4", "CLIP-7.MP4", "clip-2.mov", "clip-x.mp4", "clip-3.mp4"}) {
    managedFile(std::string("imported/") + name);
  }
  fs::create_symlink(outside() / "target.mp4", sessionFolder() / "video/imported/clip-9.mp4");
  saveUnderLease({segment(linked, "linked", 0, 1'000)});
  const auto lease = await(store_->beginMutationLease("k"));
  // The plan protects clip-3.mp4 as long as this lease is open, so the lease is released only
  // after the removal.
  store_->destinationFor(lease, "clip-3.mp4", "imported", "k");

  const int removed = await(store_->removeUnreferencedNameVariants({{"clip.mp4", "imported"}}, "k"));
  EXPECT_EQ(removed, 2);
  const fs::path folder = sessionFolder() / "video/imported";
  EXPECT_FALSE(fs::exists(folder / "clip-2.mp4"));
  EXPECT_FALSE(fs::exists(folder / "CLIP-7.MP4"));
  for (const char* kept : {"clip.mp4", "clip-5.mp4", "clip-3.mp4", "clip-2.mov", "clip-x.mp4"}) {
    EXPECT_TRUE(fs::exists(folder / kept)) << kept;
  }
  EXPECT_TRUE(fs::is_symlink(folder / "clip-9.mp4"));
  await(store_->releaseMutationLease(lease));

  // A link file that cannot be read names unknown files: nothing goes.
  managedFile("imported/clip-11.mp4");
  writeFileText(linkFile(), "{broken");
  EXPECT_EQ(await(store_->removeUnreferencedNameVariants({{"clip.mp4", "imported"}}, "k")), 0);
  EXPECT_TRUE(fs::exists(folder / "clip-11.mp4"));
}

// Whether a path is managed is judged after resolving its dots. video/../a.txt is a text file in
// the session folder, and video/../../other/video/a.mp4 belongs to another session, so both are
// refused.
TEST_F(FileSessionVideoLinkStoreTest, ManagedPathsAreTheVideoFolderAndOlderLayoutVideos) {
  const fs::path folder = sessionFolder();
  struct Case {
    fs::path path;
    bool managed;
  };
  const Case cases[] = {{folder / "video/x/a.mp4", true},  {folder / "video", true},
                        {folder / "a.mp4", true},          {folder / "a.txt", false},
                        {root_ / "sessions/other/a.mp4", false}, {folder / "video/../a.txt", false},
                        {folder / "video/../../other/video/a.mp4", false}};
  for (const auto& c : cases) EXPECT_EQ(store_->isManagedVideoPath("k", c.path.string()), c.managed) << c.path;
  const std::string identity = store_->managedPathIdentity((folder / "video/x/a.mp4").string());
  // Case and "." components do not change the identity, so differently written paths to one copy
  // compare equal.
  EXPECT_EQ(store_->managedPathIdentity((folder / "video/X/./A.MP4").string()), identity);

  const std::vector<SessionVideoSegment> segments = {segment((folder / "video/x/A.mp4").string(), "a", 0, 1),
                                                     segment("/card/b.mp4", "b", 0, 1),
                                                     segment((folder / "video/x/a.MP4").string(), "c", 0, 1)};
  // The first and third segment are one file in two spellings and yield one identity; the clip on
  // the card is not managed and yields none.
  EXPECT_EQ(store_->managedPathIdentities("k", segments), (std::vector<std::string>{identity}));
}

// Removes the video folder, older clips in the session folder, the link file and its temporary
// file. The composition file and the recorded rows have to survive.
TEST_F(FileSessionVideoLinkStoreTest, DeletingVideoStorageRemovesTheSessionsVideoAndNothingElse) {
  const std::string copy = managedFile("cam/a.mp4");
  saveUnderLease({segment(copy, "a", 0, 1'000)});
  writeFileText(sessionFolder() / "GOPR0001.MP4", "older layout");
  writeFileText(sessionFolder() / "video_links.json.tmp", "half");
  writeFileText(sessionFolder() / "video_composition.json", "{}");
  writeFileText(sessionFolder() / "gps.csv", "rows");
  writeFileText(outside() / "kept/a.mp4", "outside");
  // A linked folder inside the video folder: the deletion may remove the link but must not follow
  // it into the target.
  fs::create_symlink(outside() / "kept", sessionFolder() / "video/linked");
  // Shows that the gate knows the path beforehand, so its absence after the deletion proves that
  // the entry was cleared.
  ASSERT_TRUE(gate_->pathEntry(copy));

  await(store_->deleteVideo(session_));
  EXPECT_FALSE(fs::exists(sessionFolder() / "video"));
  EXPECT_FALSE(fs::exists(sessionFolder() / "GOPR0001.MP4"));
  EXPECT_FALSE(fs::exists(linkFile()));
  EXPECT_FALSE(fs::exists(sessionFolder() / "video_links.json.tmp"));
  EXPECT_TRUE(fs::exists(sessionFolder() / "video_composition.json"));
  EXPECT_TRUE(fs::exists(sessionFolder() / "gps.csv"));
  EXPECT_EQ(readFileText(outside() / "kept/a.mp4"), "outside");
  EXPECT_FALSE(gate_->pathEntry(copy));

  // A session without any video: nothing to remove, the gate is still told.
  gate_->recordLinkRead("empty", {"/somewhere/x.mp4"});
  await(store_->deleteSessionVideoStorage("empty"));
  EXPECT_FALSE(gate_->pathEntry("/somewhere/x.mp4"));
}

// The session's own folder is the link here. Deleting by path would empty a folder outside the
// data root, so the request is refused before any file goes.
TEST_F(FileSessionVideoLinkStoreTest, ALinkedSessionFolderLeadingOutOfTheDataRootIsNeverEmptied) {
  writeFileText(outside() / "victim/video/a.mp4", "outside");
  writeFileText(outside() / "victim/b.mp4", "outside");
  fs::create_directories(root_ / "sessions");
  fs::create_symlink(outside() / "victim", root_ / "sessions/linked");

  EXPECT_THROW(await(store_->deleteSessionVideoStorage("linked")), UnsafeSessionFolder);
  EXPECT_TRUE(fs::exists(outside() / "victim/video/a.mp4"));
  EXPECT_TRUE(fs::exists(outside() / "victim/b.mp4"));
}

// The key becomes a folder name under sessions, so an empty key, dots, separators of either kind
// and control characters are refused before the disk is touched.
TEST_F(FileSessionVideoLinkStoreTest, KeysThatNameNoSessionFolderAreRefused) {
  for (const std::string key : std::vector<std::string>{"", ".", "..", "/", "a/b", "a\\b", "a\x01"}) {
    EXPECT_THROW(await(store_->beginMutationLease(key)), InvalidSessionStorageKey) << key;
    EXPECT_THROW(await(store_->deleteSessionVideoStorage(key)), InvalidSessionStorageKey) << key;
    EXPECT_THROW(await(store_->removeUnreferencedNameVariants({{"a.mp4", "f"}}, key)), InvalidSessionStorageKey)
        << key;
    // The path query answers false for such a key instead of throwing.
    EXPECT_FALSE(store_->isManagedVideoPath(key, (root_ / "sessions/a.mp4").string())) << key;
    SessionRecordingSummary session = session_;
    session.localKey = key;
    EXPECT_THROW(await(store_->loadSegments(session)), InvalidSessionStorageKey) << key;
  }
  EXPECT_FALSE(fs::exists(root_ / "sessions"));
}

TEST_F(FileSessionVideoLinkStoreTest, ALeaseIsRefusedWhileCleanUpHoldsTheSessionAndLeavesNothingOpen) {
  // Taken straight from the guard, the way a clean-up would hold the session while an import tries
  // to start.
  auto cleanup = guard_->tryAcquireCleanup("k");
  ASSERT_TRUE(cleanup);
  EXPECT_THROW(await(store_->beginMutationLease("k")), SessionVideoDeletionPending);
  cleanup->release();

  // No guard lease leaked (clean-up can start again) and the gate opened none (the next number is the first).
  auto again = guard_->tryAcquireCleanup("k");
  ASSERT_TRUE(again);
  again->release();
  const auto lease = await(store_->beginMutationLease("k"));
  EXPECT_EQ(lease.leaseId, 0);
  // While the lease is open clean-up waits; its release lets clean-up in.
  EXPECT_FALSE(guard_->tryAcquireCleanup("k"));
  await(store_->releaseMutationLease(lease));
  EXPECT_TRUE(guard_->tryAcquireCleanup("k"));
}

// Link-file paths may have been changed by another writer: only regular files that really lie in the session's
// managed storage are deleted, whatever the text says.
TEST_F(FileSessionVideoLinkStoreTest, OnlyRegularManagedCopiesAreDeletedWhereverTheirNamesPoint) {
  const std::string copy = managedFile("cam/GX010001.MP4");
  const std::string olderCopy = (sessionFolder() / "OLD.MP4").string();
  writeFileText(olderCopy, "video");
  writeFileText(outside() / "keep.mp4", "video");
  fs::create_directories(sessionFolder() / "video" / "cam");
  fs::create_symlink(outside() / "keep.mp4", sessionFolder() / "video" / "cam" / "link.mp4");
  // A path through this link looks managed from its text, but the file it reaches lies outside the
  // session.
  fs::create_directory_symlink(outside(), sessionFolder() / "video" / "away");
  // A folder with a clip's name: the extension alone must not be enough to have it deleted.
  fs::create_directories(sessionFolder() / "video" / "folder.mp4");

  // A refused path has to throw. For the others, deleted is the expected return value: true if a
  // file was removed, false if it was already gone.
  struct Case {
    std::string path;
    bool refused;
    bool deleted;
  };
  // The order matters, because the first two rows name the same copy and the second relies on the
  // first having deleted it.
  const std::vector<Case> cases = {
      {copy, false, true},
      {copy, false, false},  // gone already: nothing to delete, no failure
      {olderCopy, false, true},
      {(sessionFolder() / "video" / ".." / ".." / ".." / "outside" / "keep.mp4").string(), true, false},
      {(sessionFolder() / "video" / "cam" / "link.mp4").string(), true, false},
      {(sessionFolder() / "video" / "away" / "keep.mp4").string(), true, false},
      {(sessionFolder() / "video" / "folder.mp4").string(), true, false},
      {(outside() / "keep.mp4").string(), true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    if (c.refused) {
      EXPECT_THROW(store_->deleteManagedVideoFile("k", c.path), ManagedVideoPathRefused);
    } else {
      EXPECT_EQ(store_->deleteManagedVideoFile("k", c.path), c.deleted);
    }
  }
  EXPECT_FALSE(fs::exists(copy));
  EXPECT_FALSE(fs::exists(olderCopy));
  EXPECT_TRUE(fs::exists(outside() / "keep.mp4"));
  EXPECT_TRUE(fs::is_symlink(sessionFolder() / "video" / "cam" / "link.mp4"));
}

}  // namespace
}  // namespace quorvane::session_video
