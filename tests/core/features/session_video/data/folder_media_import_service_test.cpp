/*
 * Drives the folder media import from scanning a card to copying, linking in place, copying linked
 * footage later, reconnecting moved clips and staging audio. A test writes small files into a card
 * folder, lets a service scan it with loadMatches, then passes one of the matches to the operation
 * under test. The service works with a real link store and a real MP4 probe, while free space,
 * folder picks and write failures are scripted. Services made in one test share the storage, the
 * preferences and the link store, so a new service sees what an earlier one remembered or saved.
 * Failures are checked twice, by the exception and by the files and links that remain.
 */
#include "core/features/session_video/data/folder_media_import_service.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cerrno>
#include <filesystem>
#include <map>

#include "core/features/session_video/data/folder_volume_storage.h"
#include "core/features/session_video/data/mp4_video_metadata_probe.h"
#include "core/platform/database/state_error.h"
#include "tests/support/main_loop.h"
#include "tests/support/media_clips.h"
#include "tests/support/mp4_boxes.h"
#include "tests/support/open_entries.h"
#include "tests/support/scoped_app_logging.h"
#include "tests/support/scoped_umask.h"
#include "tests/support/test_files.h"

namespace quorvane::session_video {
namespace {

namespace fs = std::filesystem;
using testing::await;
using namespace testing::mp4;

// Reports whatever amount the test last set, so space can shrink between the scan and the copy. An
// empty value stands for a reading that is not available.
class ScriptedFreeSpace final : public PhoneStorageUsageProvider {
 public:
  QCoro::Task<std::optional<PhoneStorageUsage>> loadPhoneStorageUsage() override {
    if (!free) co_return std::nullopt;
    co_return PhoneStorageUsage{*free};
  }
  // 2 to the power of 40 bytes by default, far more than the small test clips need.
  std::optional<std::int64_t> free = std::int64_t{1} << 40;
};

// The folder storage over a temporary folder, which fails its `failOnChunk`-th chunk write with errno 28 (as
// a full disk would), and can pretend its files are not readable in place.
class TempFolderStorage final : public FolderVolumeStorage {
 public:
  TempFolderStorage(std::shared_ptr<PreferencesStore> preferences, std::optional<std::string> pick)
      : FolderVolumeStorage(std::move(preferences), [this]() -> QCoro::Task<std::optional<std::string>> {
          ++prompts;
          co_return nextPick;
        }) {
    nextPick = std::move(pick);
  }

  std::optional<std::string> localPathForEntry(const UsbDocumentEntry& entry) const override {
    // Without a local path the service has to copy the file through the storage, which the audio
    // staging test relies on.
    if (!readableInPlace) return std::nullopt;
    return FolderVolumeStorage::localPathForEntry(entry);
  }

  std::optional<std::string> nextPick;
  int prompts = 0;
  // Counts from 1 over all files of the storage, not per file. Zero never matches and leaves the
  // failure switched off.
  int failOnChunk = 0;
  bool readableInPlace = true;

 protected:
  std::size_t appendChunk(PosixFile& out, const PosixFile& source, std::uint64_t offset, std::size_t count) override {
    // Throws before the base class writes, so the failing chunk adds nothing to the partial file.
    if (++chunks_ == failOnChunk) throw FileSystemException(ENOSPC, "write", out.path().string());
    return FolderVolumeStorage::appendChunk(out, source, offset, count);
  }

 private:
  int chunks_ = 0;
};

// Holds a card folder beside the data root, a 20-minute session with the key "k", and the shared
// objects from which each service is put together.
class FolderMediaImportServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::path(dir_.path().toStdString()) / "data";
    card_ = fs::path(dir_.path().toStdString()) / "card";
    fs::create_directories(root_);
    fs::create_directories(card_);
    session_.id = "session-1";
    session_.localKey = "k";
    session_.startedAt = DateTime::utc(2024, 5, 1, 10);
    session_.stoppedAt = DateTime::utc(2024, 5, 1, 10, 20);
    // Uses the real store and probe, so that an import is checked down to the link file and the
    // copies on disk.
    links_ = std::make_shared<FileSessionVideoLinkStore>(guard_, std::make_shared<Mp4VideoMetadataProbe>(), gate_, root_);
    storage_ = std::make_shared<TempFolderStorage>(preferences_, card_.string());
  }

  // A small MP4 on the card whose movie header was created `offsetS` after the session start and lasts
  // `seconds`.
  fs::path clipOnCard(const std::string& relative, std::int64_t offsetS, std::uint64_t seconds,
                      std::size_t padding = 0) {
    const fs::path file = card_ / relative;
    const std::int64_t created = session_.startedAt.millisecondsSinceEpoch() / 1000 + offsetS;
    testing::writeFileText(file, box("ftyp", "isom") + box("mdat", std::string(padding, 'x')) +
                                     box("moov", mvhd(mp4Seconds(created), 1000, seconds * 1000) +
                                                     trak(tkhd(1920, 1080))));
    // A camera leaves the file modified when the recording ended.
    setModifiedAt(file, created + static_cast<std::int64_t>(seconds));
    return file;
  }

  static void setModifiedAt(const fs::path& file, std::int64_t unixSeconds) {
    // File times have their own clock in the standard library, so the Unix seconds are converted
    // before they are set.
    const auto at = std::chrono::file_clock::from_sys(std::chrono::sys_seconds(std::chrono::seconds(unixSeconds)));
    fs::last_write_time(file, at);
  }

  // Each call makes a new service with no scan of its own. What carries over to it lies in the
  // shared storage, preferences and link store.
  FolderMediaImportService service() {
    return FolderMediaImportService(std::make_shared<Mp4VideoMetadataProbe>(), storage_, links_,
                                    std::make_shared<VideoImportStorageGuard>(freeSpace_));
  }

  fs::path managed(const std::string& folder) const { return root_ / "sessions" / "k" / "video" / folder; }

  // Goes through loadSegments, which can fall back to scanning the session folder if the link file
  // lists nothing. An empty result therefore also says that the scan found no clip.
  std::vector<SessionVideoSegment> saved() { return await(links_->loadSegments(session_)); }

  QTemporaryDir dir_;
  fs::path root_;
  fs::path card_;
  SessionRecordingSummary session_;
  std::shared_ptr<SessionVideoOperationGate> gate_ = std::make_shared<SessionVideoOperationGate>();
  std::shared_ptr<session_media::SessionVideoCleanupExportGuard> guard_ =
      std::make_shared<session_media::SessionVideoCleanupExportGuard>();
  std::shared_ptr<FileSessionVideoLinkStore> links_;
  std::shared_ptr<InMemoryPreferencesStore> preferences_ = std::make_shared<InMemoryPreferencesStore>();
  std::shared_ptr<TempFolderStorage> storage_;
  std::shared_ptr<ScriptedFreeSpace> freeSpace_ = std::make_shared<ScriptedFreeSpace>();
};

// The scan offers one clip and one sound file. The "._" companion, the clip in .Trashes and the
// video outside DCIM are left out, while the sound file is accepted from the top of the card.
TEST_F(FolderMediaImportServiceTest, ACardIsListedProbedAndRankedAgainstTheSession) {
  testing::ScopedAppLogging logging;
  clipOnCard("DCIM/100GOPRO/GX010001.MP4", 300, 600);  // 10 minutes inside the 20-minute session
  testing::writeFileText(card_ / "DCIM/100GOPRO/._GX010001.MP4", "resource fork");
  testing::writeFileText(card_ / "rec.wav", "RIFF");
  testing::writeFileText(card_ / "loose.mp4", "not on the card's DCIM");
  testing::writeFileText(card_ / "DCIM/.Trashes/GX010009.MP4", "deleted");

  auto importer = service();
  const auto matches = await(importer.loadMatches({}, session_));
  const auto& media = importer.media();
  ASSERT_EQ(media.size(), 2u);
  EXPECT_EQ(media[0].key(), "100GOPRO/GX010001.MP4");
  EXPECT_EQ(media[0].durationMs, 600'000);
  // The sound file lies at the top of the card, yet its key carries DCIM as the folder.
  EXPECT_EQ(media[1].key(), "DCIM/rec.wav");
  EXPECT_EQ(storage_->prompts, 1);
  // The picked folder is kept in the preferences; that entry is what spares the next service the
  // prompt.
  EXPECT_EQ(preferences_->getString(FolderVolumeStorage::kFolderPreferenceKey), card_.string());
  const auto hidden = logging.recordsOf("folder_video_import", "Skipped hidden and system files in the folder scan.");
  ASSERT_EQ(hidden.size(), 1u);
  EXPECT_EQ(*hidden[0].fields->find("hiddenFiles"), LogValue(std::int64_t{1}));

  ASSERT_EQ(matches.size(), 1u);
  EXPECT_EQ(matches[0].overlapMs, 600'000);
  // Confidence and score are computed as floating-point values, so they are compared with a tiny
  // tolerance instead of exactly.
  EXPECT_NEAR(matches[0].confidence, 0.65, 1e-9);
  EXPECT_NEAR(matches[0].score, 0.66, 1e-9);
  EXPECT_EQ(importer.localPathFor(media[0]), (card_ / "DCIM/100GOPRO/GX010001.MP4").string());

  // A fresh service finds the remembered folder without asking.
  auto again = service();
  await(again.loadMatches({}, session_));
  EXPECT_EQ(storage_->prompts, 1);
}

// Copies and downloads are modified long after they were filmed: their movie header, not their modification
// time, says when. Every MP4 and MOV is probed whatever its modification time; a clip in another container is
// probed only when its listing facts make it plausible.
// A card's clip copied only in part (its movie box first, 40 % of its bytes): the scan names it with what it
// holds and what its index lists, and no listing or match offers it; the whole clip beside it is offered.
TEST_F(FolderMediaImportServiceTest, AClipCutShortOnTheCardIsLeftOutOfTheListingAndNamed) {
  testing::ScopedAppLogging logging;
  clipOnCard("DCIM/100GOPRO/GX010001.MP4", 300, 600);
  testing::MediaClips clips;
  // A generated ten-second clip dated one minute after the session start, so it would match if it
  // were whole. The faststart flag puts the index ahead of the pictures, and the index therefore
  // survives when the end of the file is cut off.
  const auto whole = clips.make(
      "whole.mp4", {"-f", "lavfi", "-i", "testsrc2=size=160x90:rate=10", "-t", "10", "-c:v", "libx264", "-preset",
                    "ultrafast", "-pix_fmt", "yuv420p", "-movflags", "+faststart", "-metadata",
                    QStringLiteral("creation_time=") +
                        QString::fromStdString(session_.startedAt.plusMilliseconds(60'000).toIso8601String())});
  const fs::path cut = card_ / "DCIM/100GOPRO/GX010002.MP4";
  fs::copy_file(whole, cut);
  // Keeps the first 40 % of the bytes. The index still lists ten seconds, but only part of the
  // pictures is there.
  fs::resize_file(cut, fs::file_size(whole) * 4 / 10);

  auto importer = service();
  const auto matches = await(importer.loadMatches({}, session_));
  ASSERT_EQ(importer.media().size(), 1u);
  EXPECT_EQ(importer.media().front().name, "GX010001.MP4");
  ASSERT_EQ(importer.cutShortClips().size(), 1u);
  const auto& named = importer.cutShortClips().front();
  EXPECT_EQ(named.file.name, "GX010002.MP4");
  // Bytes are not spread evenly over time, so what is left is only roughly 40 % of ten seconds.
  // The bounds of 1.5 and 6 seconds allow for that.
  EXPECT_GT(named.presentMs, 1'500);
  EXPECT_LT(named.presentMs, 6'000);
  EXPECT_NEAR(static_cast<double>(named.listedMs), 10'000, 200);
  // A clip could be missing from the listing and still be placed in a match, so the segments are
  // searched as well.
  for (const auto& match : matches) {
    for (const auto& segment : match.segments) EXPECT_NE(segment.file.name, "GX010002.MP4");
  }
  EXPECT_EQ(logging.recordsOf("folder_video_import", "A listed clip is cut short; the scan leaves it out.").size(), 1u);

  // A new scan of the card once the clip was copied again whole names nothing.
  fs::copy_file(whole, cut, fs::copy_options::overwrite_existing);
  // A new service scans again; the complete file now under the same name is listed, and no clip is
  // named as cut short.
  auto again = service();
  await(again.loadMatches({}, session_));
  EXPECT_TRUE(again.cutShortClips().empty());
  EXPECT_EQ(again.media().size(), 2u);
}

TEST_F(FolderMediaImportServiceTest, ClipsCopiedLaterAreProbedAndRankedByTheirMovieHeader) {
  testing::ScopedAppLogging logging;
  // Seven days of 86'400 seconds after the session start, far outside the 20-minute session. A
  // ranking by modification time would miss both clips.
  const std::int64_t weekLater = session_.startedAt.millisecondsSinceEpoch() / 1000 + 7 * 86'400;
  // Replaces the modification time that clipOnCard set, and leaves the creation time in the movie
  // header as it was.
  setModifiedAt(clipOnCard("DCIM/100MEDIA/COPY0001.MP4", 10, 2), weekLater);
  setModifiedAt(clipOnCard("DCIM/100MEDIA/COPY0002.MOV", 120, 60), weekLater + 1);
  const fs::path other = card_ / "DCIM/100MEDIA/OTHER.MKV";
  testing::writeFileText(other, "matroska");
  setModifiedAt(other, weekLater + 2);

  auto importer = service();
  const auto matches = await(importer.loadMatches({}, session_));
  const auto& media = importer.media();
  ASSERT_EQ(media.size(), 3u);
  // Looked up by name, so the test does not depend on the order of the listing.
  std::map<std::string, ImportMediaFile> byName;
  for (const auto& file : media) byName.emplace(file.name, file);
  EXPECT_EQ(byName.at("COPY0001.MP4").durationMs, 2'000);
  ASSERT_TRUE(byName.at("COPY0001.MP4").createdAt);
  EXPECT_EQ(byName.at("COPY0001.MP4").createdAt->millisecondsSinceEpoch(),
            session_.startedAt.millisecondsSinceEpoch() + 10'000);
  EXPECT_EQ(byName.at("COPY0002.MOV").durationMs, 60'000);
  // The MKV is changed a week later too, so its listing facts do not make it plausible and it
  // stays without a duration.
  EXPECT_FALSE(byName.at("OTHER.MKV").durationMs);
  const auto enriched = logging.recordsOf("folder_video_import", "Enriched clip media from the card.");
  ASSERT_EQ(enriched.size(), 1u);
  EXPECT_EQ(*enriched[0].fields->find("probed"), LogValue(std::int64_t{2}));
  EXPECT_EQ(*enriched[0].fields->find("creationTimes"), LogValue(std::int64_t{2}));

  // Ranked by their own clocks: both lie inside the session, the longer first, each placed where it began.
  ASSERT_EQ(matches.size(), 3u);
  // The MOV overlaps the session for 60 seconds and the MP4 for 2, so the MOV comes first although
  // it began later.
  EXPECT_EQ(matches[0].segments.front().file.name, "COPY0002.MOV");
  EXPECT_EQ(matches[0].segments.front().placedFromSessionMs, 120'000);
  EXPECT_EQ(matches[1].segments.front().file.name, "COPY0001.MP4");
  EXPECT_EQ(matches[1].segments.front().placedFromSessionMs, 10'000);
  // Start plus the header's duration: 10'000 + 2'000 = 12'000.
  EXPECT_EQ(matches[1].segments.front().sessionEndMs, 12'000);
  EXPECT_EQ(matches[1].overlapMs, 2'000);
  EXPECT_EQ(matches[2].segments.front().file.name, "OTHER.MKV");
  EXPECT_LT(matches[2].confidence, 0.5);
}

// Separates a folder just chosen from one remembered from before. Only the remembered one leads to
// another prompt when nothing is found in it, so the user is not asked in a loop.
TEST_F(FolderMediaImportServiceTest, AnEmptyRememberedFolderIsReplacedOnceAndAnEmptyNewOneIsNot) {
  const fs::path empty = fs::path(dir_.path().toStdString()) / "empty";
  fs::create_directories(empty);
  // Just granted and empty: no second prompt.
  storage_->nextPick = empty.string();
  auto first = service();
  EXPECT_TRUE(await(first.loadMatches({}, session_)).empty());
  EXPECT_EQ(storage_->prompts, 1);
  // Remembered and empty: asked once more; the card chosen then is listed.
  clipOnCard("DCIM/100GOPRO/GX010001.MP4", 300, 600);
  storage_->nextPick = card_.string();
  auto second = service();
  EXPECT_EQ(await(second.loadMatches({}, session_)).size(), 1u);
  EXPECT_EQ(storage_->prompts, 2);
  // A cancelled re-pick leaves the service without a volume.
  preferences_->setString(FolderVolumeStorage::kFolderPreferenceKey, empty.string());
  storage_->nextPick.reset();
  auto third = service();
  EXPECT_THROW(await(third.loadMatches({}, session_)), UsbCameraNotFoundException);
  EXPECT_FALSE(third.volume());
}

// Two clips of 600 seconds at 0 and 600 cover the session and form one match. Files are saved one
// by one, so cancelling in the second leaves the first copied and linked.
TEST_F(FolderMediaImportServiceTest, CancellingDuringTheSecondFileKeepsTheFirstAndReleasesTheLease) {
  clipOnCard("DCIM/100GOPRO/GX010001.MP4", 0, 600);
  clipOnCard("DCIM/100GOPRO/GX020001.MP4", 600, 600);
  auto importer = service();
  const auto matches = await(importer.loadMatches({}, session_));
  ASSERT_EQ(matches.size(), 1u);
  ASSERT_EQ(matches[0].segments.size(), 2u);

  bool cancelled = false;
  std::vector<VideoImportProgress> reports;
  const auto onProgress = [&](const VideoImportProgress& progress) {
    reports.push_back(progress);
    // The flag is set from inside the progress report, so the cancellation falls into the running
    // copy of the second file and not between two files.
    if (progress.stage == VideoImportStage::downloading && progress.fileIndex == 2) cancelled = true;
  };
  try {
    await(importer.downloadMatch(session_, matches[0], false, [&] { return cancelled; }, onProgress));
    // Without this line an import that ignores the cancellation would pass the test without an
    // exception.
    FAIL() << "the import went on after it was cancelled";
  } catch (const db::StateError& error) {
    EXPECT_EQ(error.message(), "Video import cancelled.");
  }
  const auto kept = saved();
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].localPath, (managed("100GOPRO") / "GX010001.MP4").string());
  EXPECT_EQ(kept[0].sourceId, "imported");
  EXPECT_EQ(kept[0].durationMs, 600'000);
  // Neither a partial file nor a finished one may remain of the cancelled clip.
  EXPECT_FALSE(fs::exists(managed("100GOPRO") / "GX020001.MP4.part"));
  EXPECT_FALSE(fs::exists(managed("100GOPRO") / "GX020001.MP4"));
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports[0].stage, VideoImportStage::downloading);
  EXPECT_EQ(reports[0].fileCount, 2);

  // The lease was released: appending again copies under new names beside the kept copy.
  const auto result = await(importer.downloadMatch(session_, matches[0], true, {}, {}));
  ASSERT_EQ(result.segments.size(), 3u);
  // The first name is taken by the kept copy, so this one gets "-2". The second clip left nothing
  // behind, so its plain name is free again.
  EXPECT_EQ(result.segments[1].localPath, (managed("100GOPRO") / "GX010001-2.MP4").string());
  EXPECT_EQ(result.segments[2].localPath, (managed("100GOPRO") / "GX020001.MP4").string());
  EXPECT_EQ(saved().size(), 3u);
}

// Shows that running out of space halfway is reported like a refusal beforehand, with figures for
// the file that still has to be copied and with the finished copy kept.
TEST_F(FolderMediaImportServiceTest, ADiskThatFillsUpStopsTheCopyWithTheShortfallOfWhatIsLeft) {
  testing::ScopedAppLogging logging;
  clipOnCard("DCIM/100GOPRO/GX010001.MP4", 0, 600, 1000);
  // The padding differs from the first clip's, so the required size below can only be that of the
  // second file.
  const fs::path second = clipOnCard("DCIM/100GOPRO/GX020001.MP4", 600, 600, 3000);
  auto importer = service();
  const auto matches = await(importer.loadMatches({}, session_));
  // Still enough for the check before copying, so the copy begins and the failure comes from the
  // write. The same amount is then reported as available.
  freeSpace_->free = std::int64_t{1} << 32;
  storage_->failOnChunk = 2;  // the second file's first chunk (the first file fits in one)
  try {
    await(importer.downloadMatch(session_, matches.at(0), false, {}, {}));
    FAIL() << "a full disk was reported as success";
  } catch (const InsufficientVideoImportStorageException& error) {
    // The second file is counted whole, plus the fixed reserve. The first is already copied and no
    // longer counts.
    EXPECT_EQ(error.requiredFreeBytes(),
              static_cast<std::int64_t>(fs::file_size(second)) + VideoImportStorageGuard::kReserveBytes);
    EXPECT_EQ(error.availableBytes(), std::int64_t{1} << 32);
  }
  EXPECT_EQ(saved().size(), 1u);  // the first file stays
  EXPECT_FALSE(fs::exists(managed("100GOPRO") / "GX020001.MP4.part"));
  const auto warned = logging.recordsOf("folder_video_import", "Folder video copy stopped: not enough free space.");
  ASSERT_EQ(warned.size(), 1u);
  // Tells a copy that broke off from one refused before it began.
  EXPECT_EQ(*warned[0].fields->find("preflight"), LogValue(false));
  EXPECT_EQ(*warned[0].fields->find("route"), LogValue("card"));

  // Too little room before anything is copied: refused up front, nothing changes.
  freeSpace_->free = 1000;
  EXPECT_THROW(await(importer.downloadMatch(session_, matches.at(0), false, {}, {})),
               InsufficientVideoImportStorageException);
  // The match was given without appending, which would replace the list on success. The earlier
  // link has to survive the refusal.
  EXPECT_EQ(saved().size(), 1u);
  EXPECT_EQ(logging.recordsOf("folder_video_import", "Folder video copy stopped: not enough free space.").size(), 2u);
}

// An interrupted import can leave a partial file in the session's video folder. The next import
// removes it before copying and logs how many bytes that freed.
TEST_F(FolderMediaImportServiceTest, AnImportFirstReclaimsThePartialCopiesAnInterruptedOneLeft) {
  testing::ScopedAppLogging logging;
  clipOnCard("DCIM/100GOPRO/GX010001.MP4", 0, 600);
  auto importer = service();
  const auto matches = await(importer.loadMatches({}, session_));
  // Five bytes under the very name this import uses for its own partial file. The finished copy
  // still gets the plain name without a number.
  testing::writeFileText(managed("100GOPRO") / "GX010001.MP4.part", "12345");
  await(importer.downloadMatch(session_, matches.at(0), false, {}, {}));
  const auto reclaimed = logging.recordsOf("folder_video_import", "Reclaimed partial copies an interrupted import left.");
  ASSERT_EQ(reclaimed.size(), 1u);
  EXPECT_EQ(*reclaimed[0].fields->find("bytes"), LogValue(std::int64_t{5}));
  EXPECT_TRUE(fs::exists(managed("100GOPRO") / "GX010001.MP4"));
}

// Linking copies nothing; the saved segments point at the files on the card. All files must
// therefore be readable there, and one that is missing stops the whole link.
TEST_F(FolderMediaImportServiceTest, LinkingInPlaceNeedsEveryFileReadableWhereItLies) {
  const fs::path first = clipOnCard("DCIM/100GOPRO/GX010001.MP4", 0, 600);
  const fs::path second = clipOnCard("DCIM/100GOPRO/GX020001.MP4", 600, 600);
  auto importer = service();
  const auto matches = await(importer.loadMatches({}, session_));
  const auto linked = await(importer.linkMatchInPlace(session_, matches.at(0), false, [] { return false; }, {}));
  ASSERT_EQ(linked.segments.size(), 2u);
  EXPECT_EQ(linked.segments[0].localPath, first.string());
  // The second clip begins 600 seconds into the session and keeps that place when it is linked.
  EXPECT_EQ(linked.segments[1].sessionStartMs, 600'000);

  // Removed after the scan, so the match still names a file that is no longer there.
  fs::remove(second);
  try {
    await(importer.linkMatchInPlace(session_, matches.at(0), true, [] { return false; }, {}));
    FAIL() << "a missing file was linked";
  } catch (const UsbVolumeUnavailableException& error) {
    EXPECT_NE(std::string(error.what()).find("folder entry is not a directly-readable desktop file"),
              std::string::npos);
  }
  // The list saved by the first link stands.
  EXPECT_EQ(await(links_->loadManifestSegments(session_)).size(), 2u);
}

// A card file named like a clip that turns out to be a playlist is neither copied in nor linked where it lies:
// the import stops at it and keeps what came before.
TEST_F(FolderMediaImportServiceTest, APlaylistNamedLikeAClipIsNeitherCopiedNorLinked) {
  clipOnCard("DCIM/100GOPRO/GX010001.MP4", 0, 600);
  const fs::path second = clipOnCard("DCIM/100GOPRO/GX020001.MP4", 600, 600);
  auto importer = service();
  const auto matches = await(importer.loadMatches({}, session_));
  ASSERT_EQ(matches.at(0).segments.size(), 2u);
  // Swapped after the scan, when the clip was already matched by its real header. The content has
  // to be checked again when the file is used.
  testing::writeFileText(second, "#EXTM3U\nhttp://127.0.0.1:9/lap.mp4\n");

  EXPECT_THROW(await(importer.linkMatchInPlace(session_, matches.at(0), false, [] { return false; }, {})),
               VideoProbeFailed);
  EXPECT_TRUE(await(links_->loadManifestSegments(session_)).empty());

  EXPECT_THROW(await(importer.downloadMatch(session_, matches.at(0), false, {}, {})), VideoProbeFailed);
  const auto kept = saved();
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].localPath, (managed("100GOPRO") / "GX010001.MP4").string());
  EXPECT_FALSE(fs::exists(managed("100GOPRO") / "GX020001.MP4"));
  EXPECT_FALSE(fs::exists(managed("100GOPRO") / "GX020001.MP4.part"));
}

// Both files share folder name, file name, size and time, so the key 100GOPRO/GX010001.MP4 does
// not tell which one is meant. The import refuses instead of picking one, and nothing is linked.
TEST_F(FolderMediaImportServiceTest, AClipThatTwoEntriesShareIsRefusedAsAmbiguousAfterARelist) {
  testing::ScopedAppLogging logging;
  clipOnCard("DCIM/100GOPRO/GX010001.MP4", 0, 600);
  clipOnCard("DCIM/B/100GOPRO/GX010001.MP4", 0, 600);
  auto importer = service();
  const auto matches = await(importer.loadMatches({}, session_));
  ASSERT_FALSE(matches.empty());
  EXPECT_THROW(await(importer.downloadMatch(session_, matches[0], false, {}, {})), UsbCameraDisconnectedException);
  const auto warned = logging.recordsOf("folder_video_import", "Folder clip not found on the volume after relisting.");
  ASSERT_EQ(warned.size(), 1u);
  // The count shows why the clip was not found: there were two entries that fit, not none.
  EXPECT_EQ(*warned[0].fields->find("matchingEntries"), LogValue(std::int64_t{2}));
  EXPECT_TRUE(saved().empty());
}

TEST_F(FolderMediaImportServiceTest, AudioIsUsedInPlaceOrStagedAndACancelledStagingLeavesNothing) {
  testing::writeFileText(card_ / "A/rec1.wav", std::string(3000, 'a'));
  testing::writeFileText(card_ / "A/rec2.wav", std::string(2000, 'b'));
  auto importer = service();
  await(importer.loadMatches({}, session_));
  AudioImportMatch match;
  // The match is written by hand. Path, name and size agree with the files above, so the service
  // can find them on the volume.
  match.files = {{.path = "A/rec1.wav", .name = "rec1.wav", .sizeBytes = 3000},
                 {.path = "A/rec2.wav", .name = "rec2.wav", .sizeBytes = 2000}};

  auto inPlace = await(importer.stageAudioMatch(match, {}, {}));
  ASSERT_EQ(inPlace.size(), 2u);
  // The flag tells a caller whether the path is a temporary copy or the user's own file on the
  // card, which must not be cleaned up.
  EXPECT_FALSE(inPlace[0].isStagedCopy);
  EXPECT_EQ(inPlace[0].path, (card_ / "A/rec1.wav").string());

  // From here on the storage denies local paths, so the same match has to be copied to the staging
  // folder.
  storage_->readableInPlace = false;
  const fs::path staging = fs::path(dir_.path().toStdString()) / "staging";
  fs::create_directories(staging);
  importer.setStagingFolderFactory([staging] { return staging; });
  std::vector<VideoImportProgress> reports;
  auto copies = await(importer.stageAudioMatch(match, {}, [&](const auto& p) { reports.push_back(p); }));
  ASSERT_EQ(copies.size(), 2u);
  EXPECT_TRUE(copies[1].isStagedCopy);
  EXPECT_EQ(testing::readFileText(copies[1].path), std::string(2000, 'b'));
  ASSERT_FALSE(reports.empty());
  // Progress counts over all files of the match: 3000 + 2000 = 5000 bytes.
  EXPECT_EQ(reports.back().bytesTransferred, 5000);
  EXPECT_EQ(reports.back().totalBytes, 5000);
  // Empties the staging folder, so that the cancelled run below starts clean and its own tidying
  // decides whether the folder remains.
  fs::remove(copies[0].path);
  fs::remove(copies[1].path);

  bool cancel = false;
  EXPECT_THROW(await(importer.stageAudioMatch(match, [&] { return cancel; },
                                              [&](const VideoImportProgress& p) { cancel = p.fileIndex == 1; })),
               db::StateError);
  EXPECT_FALSE(fs::exists(staging / "rec1.wav"));
  EXPECT_FALSE(fs::exists(staging));  // an emptied staging folder goes too

  const fs::path made = makeAudioStagingFolder();
  EXPECT_TRUE(made.filename().string().starts_with("quorvane-audio-import-"));
  // Readable, writable and searchable for the owner and closed to everyone else, since recorded
  // sound is copied there.
  EXPECT_EQ(fs::status(made).permissions() & fs::perms::all, fs::perms::owner_all);
  fs::remove(made);
}

// One session whose links cannot be read must not end the batch for the others, whereas a
// cancellation ends it between two sessions.
TEST_F(FolderMediaImportServiceTest, ADayBatchCountsAnUnreadableLinkListAsUnlinkedAndStopsWhenCancelled) {
  testing::ScopedAppLogging logging;
  clipOnCard("DCIM/100GOPRO/GX010001.MP4", 300, 600);
  auto later = session_;
  later.id = "session-2";
  later.localKey = "k2";
  // An hour after the first session begins, when the clip that starts at 300 seconds and lasts 600
  // has long ended.
  later.startedAt = session_.startedAt.plusMilliseconds(3'600'000);
  later.stoppedAt = later.startedAt.plusMilliseconds(600'000);
  auto broken = later;
  broken.id = "session-3";
  broken.localKey = "../outside";  // names no session folder: its link list cannot be read

  auto importer = service();
  const auto sets = await(importer.loadBatchMatches({}, {}, {session_, broken}));
  ASSERT_EQ(sets.size(), 2u);
  EXPECT_EQ(sets[0].matches.at(0).overlapMs, 600'000);
  EXPECT_FALSE(sets[1].hasLinkedVideo);
  EXPECT_EQ(logging.recordsOf("folder_video_import", "Could not read existing video link for session session-3; "
                                                     "treating as unlinked.")
                .size(),
            1u);

  // Cancelled once the first of three sessions was matched.
  const auto best = [&] { return logging.recordsOf("folder_video_import", "Best folder-import candidate.").size(); };
  // The batch above has already written such entries, so the condition compares with this number
  // and not with zero.
  const std::size_t before = best();
  EXPECT_THROW(await(importer.loadBatchMatches([&] { return best() > before; }, {}, {session_, later, later})),
               db::StateError);
  // Exactly one more entry: the second and third session were not matched after the cancellation.
  EXPECT_EQ(best(), before + 1);
}

// ---- Externally linked footage --------------------------------------------------------------------------

// Links files where they lie, as a use-in-place import leaves them.
void linkExternally(FileSessionVideoLinkStore& links, const SessionRecordingSummary& session,
                    const std::vector<std::tuple<std::string, std::string, fs::path, std::string>>& clips) {
  std::vector<SessionVideoSegment> segments;
  for (const auto& [folder, name, path, group] : clips) {
    VideoImportSegment planned;
    planned.file = ImportMediaFile{.folder = folder, .name = name, .durationMs = 1000};
    planned.groupId = group;
    planned.sessionEndMs = 1000;
    std::error_code error;
    // A missing file gets the size 0 instead of an exception, which allows links to footage that
    // is not there.
    const auto size = fs::exists(path, error) ? static_cast<std::int64_t>(fs::file_size(path)) : 0;
    segments.push_back(planned.toLinkedSegment(size, path.string()));
  }
  // The store accepts the save only with the token of an open lease, just as in a real import.
  const auto lease = await(links.beginMutationLease(session.storageKey()));
  await(links.saveSegmentsWithToken(session, segments, lease.token));
  await(links.releaseMutationLease(lease));
}

// Two clips with the same folder and file name must end as two managed copies, and the clip of the
// group that was not asked for keeps its link to the card.
TEST_F(FolderMediaImportServiceTest, OfflineCopiesTakeManagedNamesOfTheirOwnAndOnlyTheGroupsAsked) {
  testing::ScopedAppLogging logging;
  const fs::path a = card_ / "one/100GOPRO/GX010001.MP4";
  const fs::path b = card_ / "two/100GOPRO/GX010001.MP4";
  const fs::path c = card_ / "three/GX010003.MP4";
  // The contents differ, so the checks below can tell which clip ended under which name.
  const std::string firstClip = box("ftyp", "isom") + box("mdat", "first clip");
  const std::string secondClip = box("ftyp", "isom") + box("mdat", "second clip!");
  testing::writeFileText(a, firstClip);
  testing::writeFileText(b, secondClip);
  testing::writeFileText(c, box("ftyp", "isom") + box("mdat", "other group"));
  linkExternally(*links_, session_, {{"100GOPRO", "GX010001.MP4", a, "g1"}, {"100GOPRO", "GX010001.MP4", b, "g1"},
                                     {"misc", "GX010003.MP4", c, "g2"}});
  // A copy an earlier attempt promoted but never linked waits at the first name.
  testing::writeFileText(managed("100GOPRO") / "GX010001.MP4", "orphan");

  auto importer = service();
  std::vector<VideoImportProgress> progress;
  const auto result = await(importer.makeExternalVideoAvailableOffline(
      session_, std::set<std::string>{"g1"}, [] { return false; },
      [&](const VideoImportProgress& p) { progress.push_back(p); }, {}));
  ASSERT_EQ(result.segments.size(), 3u);
  // The orphan's name is used again and its content replaced, so the first clip needs no number.
  // The second finds the name taken and gets "-2".
  EXPECT_EQ(fs::path(result.segments[0].localPath), managed("100GOPRO") / "GX010001.MP4");
  EXPECT_EQ(fs::path(result.segments[1].localPath), managed("100GOPRO") / "GX010001-2.MP4");
  EXPECT_EQ(fs::path(result.segments[2].localPath), c);
  EXPECT_EQ(testing::readFileText(result.segments[0].localPath), firstClip);
  EXPECT_EQ(testing::readFileText(result.segments[1].localPath), secondClip);
  EXPECT_EQ(saved().size(), 3u);
  EXPECT_FALSE(fs::exists(managed("100GOPRO") / "GX010001.MP4.part"));
  const auto done = logging.recordsOf("folder_video_import", "External footage copied into managed storage.");
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(*done[0].fields->find("renamedDestinations"), LogValue(std::int64_t{1}));
  EXPECT_EQ(*done[0].fields->find("recoveredOrphans"), LogValue(std::int64_t{1}));
  // Only the two copied clips count; neither the orphan nor the clip of the other group is
  // included.
  EXPECT_EQ(*done[0].fields->find("bytes"), LogValue(static_cast<std::int64_t>(firstClip.size() + secondClip.size())));
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back().stage, VideoImportStage::complete);

  // The group's clips are managed now: asking again copies nothing.
  const auto again = await(importer.makeExternalVideoAvailableOffline(
      session_, std::set<std::string>{"g1"}, [] { return false; }, [](const VideoImportProgress&) {}, {}));
  ASSERT_EQ(again.segments.size(), 3u);
  EXPECT_EQ(again.segments[1].localPath, result.segments[1].localPath);
  // Still one entry in the log, so the second request ended without another copy.
  EXPECT_EQ(logging.recordsOf("folder_video_import", "External footage copied into managed storage.").size(), 1u);
}

// Footage on a card is readable to everyone (0644 in 0755 folders), and so is what the usual umask makes. Its
// copies in the data folder and the folders made for them are the owner's alone, whether a card is imported or
// footage linked where it lay is copied in later.
TEST_F(FolderMediaImportServiceTest, CopiedFootageAndTheFoldersMadeForItAreTheOwnersAlone) {
  // Has to live until the end of the test, because the umask applies when the service creates its
  // files and folders.
  const testing::ScopedUmask loose;
  clipOnCard("DCIM/100GOPRO/GX010001.MP4", 0, 600);
  const fs::path linked = card_ / "two/100GOPRO/GX010002.MP4";
  testing::writeFileText(linked, box("ftyp", "isom") + box("mdat", "linked clip"));
  // Sets the modes of the card directly, so they do not depend on how the helpers created the
  // files.
  for (const auto& entry : fs::recursive_directory_iterator(card_)) {
    fs::permissions(entry.path(), fs::perms(entry.is_directory() ? 0755 : 0644));
  }
  // The root was made in SetUp under whatever umask the test run had. It is closed here, so the
  // check at the end reports only what the service made.
  fs::permissions(root_, fs::perms(0700));

  auto importer = service();
  const auto matches = await(importer.loadMatches({}, session_));
  ASSERT_EQ(matches.size(), 1u);
  const auto imported = await(importer.downloadMatch(session_, matches[0], false, {}, {}));
  ASSERT_EQ(imported.segments.size(), 1u);
  EXPECT_EQ(fs::path(imported.segments[0].localPath), managed("100GOPRO") / "GX010001.MP4");

  // A second session in the same data root, so one check at the end covers both the direct import
  // and the later copy.
  SessionRecordingSummary other = session_;
  other.id = "session-2";
  other.localKey = "k2";
  linkExternally(*links_, other, {{"100GOPRO", "GX010002.MP4", linked, "g1"}});
  const auto offline = await(importer.makeExternalVideoAvailableOffline(
      other, std::set<std::string>{"g1"}, [] { return false; }, [](const VideoImportProgress&) {}, {}));
  ASSERT_EQ(offline.segments.size(), 1u);
  EXPECT_EQ(fs::path(offline.segments[0].localPath), root_ / "sessions" / "k2" / "video" / "100GOPRO" / "GX010002.MP4");

  EXPECT_EQ(testing::entriesOpenToOthers(root_), std::vector<std::string>{});
  EXPECT_EQ(fs::status(linked).permissions(), fs::perms(0644)) << "the card is left as it was";
}

// A linked "clip" that is a playlist is not copied in as footage: the offline copy stops, keeps no copy and
// leaves the links as they were.
TEST_F(FolderMediaImportServiceTest, AnOfflineCopyOfAPlaylistNamedLikeAClipIsRefused) {
  const fs::path a = card_ / "100GOPRO/GX010001.MP4";
  testing::writeFileText(a, "#EXTM3U\nhttp://127.0.0.1:9/lap.mp4\n");
  linkExternally(*links_, session_, {{"100GOPRO", "GX010001.MP4", a, "g1"}});
  auto importer = service();
  EXPECT_THROW(await(importer.makeExternalVideoAvailableOffline(session_, std::nullopt, [] { return false; },
                                                                [](const VideoImportProgress&) {}, {})),
               VideoProbeFailed);
  EXPECT_EQ(fs::path(saved().at(0).localPath), a);
  // The service may have made the folder before it refused, so either no folder or an empty one is
  // accepted.
  EXPECT_TRUE(!fs::exists(managed("100GOPRO")) || fs::is_empty(managed("100GOPRO")));
}

// The second clip's path was never created. The first could be copied, but availability is
// required of the whole request, so not even the managed folder appears.
TEST_F(FolderMediaImportServiceTest, AnUnavailableSourceCopiesNothingAndChangesNoLink) {
  const fs::path a = card_ / "100GOPRO/GX010001.MP4";
  testing::writeFileText(a, "clip");
  linkExternally(*links_, session_, {{"100GOPRO", "GX010001.MP4", a, "g1"},
                                     {"100GOPRO", "GX010002.MP4", card_ / "gone.MP4", "g1"}});
  auto importer = service();
  EXPECT_THROW(await(importer.makeExternalVideoAvailableOffline(session_, std::nullopt, [] { return false; },
                                                                [](const VideoImportProgress&) {}, {})),
               UsbVolumeUnavailableException);
  const auto links = saved();
  EXPECT_EQ(fs::path(links[0].localPath), a);
  EXPECT_FALSE(fs::exists(managed("100GOPRO")));
}

// The linked paths are gone after the card is rearranged. The first clip is found in a folder of
// the same name, the second only by its name and size in a differently named one.
TEST_F(FolderMediaImportServiceTest, MovedClipsAreFoundAgainByNameFolderAndSize) {
  testing::ScopedAppLogging logging;
  // The clips as linked, before the card was reorganised.
  const fs::path oldA = card_ / "old/100GOPRO/GX010001.MP4";
  const fs::path oldB = card_ / "old/100GOPRO/GX010002.MP4";
  testing::writeFileText(oldA, "clip a");
  testing::writeFileText(oldB, "clip bb");
  linkExternally(*links_, session_, {{"100GOPRO", "GX010001.MP4", oldA, "g1"}, {"100GOPRO", "GX010002.MP4", oldB, "g1"}});
  // The links still name these paths; the files reappear below with the same contents, and so with
  // the same sizes.
  fs::remove_all(card_ / "old");
  testing::writeFileText(card_ / "DCIM/100GOPRO/GX010001.MP4", "clip a");
  testing::writeFileText(card_ / "DCIM/101GOPRO/GX010002.MP4", "clip bb");  // another folder: not its own

  auto importer = service();
  await(importer.loadMatches({}, session_));  // the user grants the card
  // The caller names the broken links by their old paths, and the result holds the segments in
  // their former order with new paths.
  const auto result = await(importer.relinkExternalVideo(session_, {oldA.string(), oldB.string()}));
  EXPECT_EQ(fs::path(result.segments[0].localPath), card_ / "DCIM/100GOPRO/GX010001.MP4");
  EXPECT_EQ(fs::path(result.segments[1].localPath), card_ / "DCIM/101GOPRO/GX010002.MP4");  // by its size alone
  const auto done = logging.recordsOf("folder_video_import", "Reconnected external session footage.");
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(*done[0].fields->find("segments"), LogValue(std::int64_t{2}));

  // Asking for no path at all, like asking for one that no link has, is reported as not found
  // instead of passing as an empty success.
  EXPECT_THROW(await(importer.relinkExternalVideo(session_, {})), FolderLinkedVideoNotFoundException);
  EXPECT_THROW(await(importer.relinkExternalVideo(session_, {"/nowhere/GX019999.MP4"})),
               FolderLinkedVideoNotFoundException);
}

}  // namespace
}  // namespace quorvane::session_video
