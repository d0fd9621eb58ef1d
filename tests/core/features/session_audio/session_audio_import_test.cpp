/*
 * Drives SessionAudioRepository over real files in a temporary folder, with a fake decoder
 * supplying the stream list and a worker pool behind the fingerprints. A test writes or generates
 * a source file, tells the decoder which streams it has, and then imports, relinks or removes
 * through a repository from open(). The decoder has to be told first, because a file with no
 * streams fails as unsupported. Results are checked twice: in what the repository reports and in
 * what lies in the audio folder, where audio.json holds the stored bindings next to the copies.
 * Repositories opened in one test share folder, decoder and fingerprints.
 */
#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>
#include <fstream>

#include "core/features/session_audio/data/session_audio_repository.h"
#include "core/features/session_audio/domain/session_audio_exception.h"
#include "core/platform/async/worker_pool.h"
#include "core/platform/json/json_text.h"
#include "tests/support/fake_session_audio_decoder.h"
#include "tests/support/main_loop.h"
#include "tests/support/session_audio_failure.h"
#include "tests/support/media_clips.h"

namespace quorvane::session_audio {
namespace {

namespace fs = std::filesystem;
using testing::await;

// Asks the system's sha256sum tool, so the expected digest is computed independently of the
// repository's own hashing. The tool prints 64 hex digits followed by the file name, and left(64)
// keeps the digits. If the tool can't be started the result is an empty string.
std::string sha256sumOf(const fs::path& file) {
  QProcess process;
  process.start("sha256sum", {QString::fromStdString(file.string())});
  process.waitForFinished(-1);
  return process.readAllStandardOutput().left(64).toStdString();
}

// Directory iteration has no defined order, so the names are sorted before comparison. The
// error_code overload turns a missing folder into an empty list instead of an exception, so an
// empty result can mean either an empty or an absent folder.
std::vector<std::string> namesIn(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Creates missing parent folders and replaces an existing file. Two files with the same count and
// different fill have equal length but different content, which the relink test relies on.
void writeBytes(const fs::path& file, std::size_t count, char fill = 'x') {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << std::string(count, fill);
}

class SessionAudioImportTest : public testing::MediaClipsTest {
 protected:
  // Each call builds a new repository over the same folder, so a test can check what survives in
  // the files rather than in one object's memory. The owner is reported as current throughout, and
  // inUse stays an empty function unless a test passes one.
  std::unique_ptr<SessionAudioRepository> open(std::function<QCoro::Task<std::optional<bool>>(std::string)> inUse = {}) {
    return std::make_unique<SessionAudioRepository>(SessionAudioRepositoryOptions{
        .directory = directory,
        .owner = "local",
        .session = "s1",
        .decoder = decoder,
        .isOwnerCurrent = [] { return true; },
        .currentRecordingPath = {},
        .resolveAvailablePath = {},
        .files = nullptr,
        .isCopyInUse = std::move(inUse),
        .fingerprints = fingerprints});
  }

  // The clip is a real WAV, so its bytes can be hashed, but the stream list comes from the fake
  // decoder and has to be registered under the exact path string that is imported.
  fs::path stereoWav() {
    const fs::path wav = clips().make("tone.wav", {"-f", "lavfi", "-i", "sine=frequency=440:duration=1:sample_rate=48000",
                                                   "-ac", "2", "-c:a", "pcm_s16le"});
    decoder->giveStreams(wav.string(), {{.index = 0, .durationUs = 1'000'000, .channels = 2}});
    return wav;
  }

  // Members are initialised from top to bottom: root reads dir, directory reads root, and
  // fingerprints takes pool, so the order must be kept. Destruction runs in reverse, which drops
  // the fixture's hold on fingerprints before the pool goes and removes the temporary folder last.
  QTemporaryDir dir;
  fs::path root = dir.path().toStdString();
  fs::path directory = sessionAudioDirectory(root, "k", "local");
  std::shared_ptr<testing::FakeSessionAudioDecoder> decoder = std::make_shared<testing::FakeSessionAudioDecoder>();
  WorkerPool pool{"test-hashing", 2};
  SessionAudioFingerprints::Ptr fingerprints = std::make_shared<SessionAudioFingerprints>(pool);
};

TEST_F(SessionAudioImportTest, ImportingTheSameWavTwiceKeepsOneCopyNamedByItsSha256) {
  const fs::path wav = stereoWav();
  const std::string digest = sha256sumOf(wav);
  ASSERT_EQ(digest.size(), 64u);
  EXPECT_EQ(directory.parent_path().filename(), "audio");
  auto repository = open();
  std::vector<double> progress;
  const auto first = await(repository->importFile(wav, true, {}, "mic", {.onProgress = [&](double f) { progress.push_back(f); }}));
  // A second repository does this import, so the match with the first can't come from state held
  // inside the first repository object.
  const auto second = await(open()->importFile(wav, true, {}, "mic"));
  ASSERT_EQ(first.size(), 1u);
  // The id is the digest, a dash and the stream index, here 0.
  EXPECT_EQ(first[0].id, digest + "-0");
  EXPECT_EQ(first[0].fingerprint, digest);
  EXPECT_FALSE(first[0].enabled);
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0].id, first[0].id);
  // An exact list also proves that no temporary file was left beside the copy.
  EXPECT_EQ(namesIn(directory), (std::vector<std::string>{digest + ".wav", "audio.json"}));
  EXPECT_EQ(sha256sumOf(directory / (digest + ".wav")), digest);
  EXPECT_EQ(repository->pathFor(first[0].id), (directory / (digest + ".wav")).string());
  EXPECT_TRUE(repository->owns(first[0].id));
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), 1.0);
  // The last step is left out of the check because the closing report of 1.0 may follow its
  // predecessor by less than 0.01: after 0.995 the gap would be 0.005. With one or two reports the
  // loop compares nothing.
  for (std::size_t i = 1; i + 1 < progress.size(); ++i) EXPECT_GE(progress[i] - progress[i - 1], 0.01);
}

TEST_F(SessionAudioImportTest, LinkingKeepsTheFileWhereItLiesAndAKnownFingerprintSkipsHashing) {
  const fs::path wav = stereoWav();
  auto repository = open();
  const auto linked = await(repository->importFile(wav, false, {}, "mic"));
  ASSERT_EQ(linked.size(), 1u);
  EXPECT_EQ(linked[0].fingerprint, sha256sumOf(wav));
  EXPECT_EQ(repository->pathFor(linked[0].id), wav.string());
  EXPECT_FALSE(repository->owns(linked[0].id));
  // The made-up value "feed" turns up in the id unchanged. Had the file been hashed, the id would
  // begin with its real digest instead.
  const auto known = await(repository->importFile(wav, false, {}, "mic", {.knownFingerprint = "feed"}));
  EXPECT_EQ(known[0].id, "feed-0");
  // Neither link put a copy in the folder; only the stored list is there.
  EXPECT_EQ(namesIn(directory), std::vector<std::string>{"audio.json"});
}

TEST_F(SessionAudioImportTest, ARemovedTrackComesBackUnderANewIdAndTheOldIdStaysRemoved) {
  const fs::path wav = stereoWav();
  auto repository = open();
  const std::string id = await(repository->importFile(wav, false, {}, "mic"))[0].id;
  await(repository->remove(id));
  const auto again = await(repository->importFile(wav, false, {}, "mic"));
  EXPECT_TRUE(again[0].id.starts_with(id + "-"));
  // Being longer than the old id plus the dash means that something really follows the dash.
  EXPECT_GT(again[0].id.size(), id.size() + 1);
  EXPECT_TRUE(repository->wasRemoved(id));
}

TEST_F(SessionAudioImportTest, CopyingNeedsAShortExtensionWhichIsStoredInLowerCase) {
  struct Case {
    const char* name;
    bool copyAccepted;
  };
  // "wav" is short enough to copy, the six characters of "wave6x" are too many, and "take" has no
  // extension at all.
  for (const Case& c : {Case{"TAKE.WAV", true}, Case{"take.wave6x", false}, Case{"take", false}}) {
    const fs::path file = root / "in" / c.name;
    writeBytes(file, 100);
    // With a valid stream registered for each file, the extension is the only ground left for a
    // refusal.
    decoder->giveStreams(file.string(), {{.index = 0, .durationUs = 5, .channels = 1}});
    auto repository = open();
    if (c.copyAccepted) {
      const auto tracks = await(repository->importFile(file, true, {}, "x"));
      EXPECT_TRUE(repository->pathFor(tracks[0].id)->ends_with(".wav")) << c.name;
    } else {
      EXPECT_EQ(testing::sessionAudioFailureOf([&] { await(repository->importFile(file, true, {}, "x")); }), SessionAudioFailure::invalidFile)
          << c.name;
      // The same file that can't be copied can still be linked, since a link leaves it under its
      // own name.
      EXPECT_NO_THROW(await(repository->importFile(file, false, {}, "x"))) << c.name;
    }
  }
}

TEST_F(SessionAudioImportTest, AFileWithoutAudioIsUnsupportedAndAMissingOneIsMissing) {
  const fs::path silent = root / "in" / "silent.wav";
  // The file exists, but the decoder was given no streams for it, so the refusal is about content
  // and not about the path.
  writeBytes(silent, 10);
  EXPECT_EQ(testing::sessionAudioFailureOf([&] { await(open()->importFile(silent, true, {}, "x")); }), SessionAudioFailure::unsupported);
  const fs::path gone = root / "in" / "gone.wav";
  // The decoder does know streams for this path, so the failure has to come from the file being
  // absent. Linking and copying must report it alike.
  decoder->giveStreams(gone.string(), {{.index = 0, .durationUs = 5, .channels = 2}});
  EXPECT_EQ(testing::sessionAudioFailureOf([&] { await(open()->importFile(gone, false, {}, "x")); }), SessionAudioFailure::missingFile);
  EXPECT_EQ(testing::sessionAudioFailureOf([&] { await(open()->importFile(gone, true, {}, "x")); }), SessionAudioFailure::missingFile);
  // Failed imports leave no audio.json behind either.
  EXPECT_EQ(namesIn(directory), std::vector<std::string>{});
}

TEST_F(SessionAudioImportTest, CancellingWhileHashingACopyLeavesNoPartialFile) {
  const fs::path big = root / "in" / "big.wav";
  // 48 MiB is large enough for work to remain when the first progress report sets the cancel flag.
  // A tiny file could be finished before the flag is looked at again.
  writeBytes(big, 48u << 20);
  decoder->giveStreams(big.string(), {{.index = 0, .durationUs = 5, .channels = 2}});
  bool cancel = false;
  auto repository = open();
  EXPECT_EQ(testing::sessionAudioFailureOf([&] {
              await(repository->importFile(big, true, [&] { return cancel; }, "x",
                                           {.onProgress = [&](double) { cancel = true; }}));
            }),
            SessionAudioFailure::cancelled);
  // The worker stops at its next chunk and removes what it wrote.
  EXPECT_TRUE(testing::runLoopUntil([&] {
    // The cancelled failure can reach the caller before the worker has cleaned up, so the folder
    // is polled while the main loop runs. Partial copies are recognised by their ".importing-"
    // prefix.
    for (const auto& name : namesIn(directory)) {
      if (name.starts_with(".importing-")) return false;
    }
    return true;
  }));
  EXPECT_EQ(namesIn(directory), std::vector<std::string>{});
}

TEST_F(SessionAudioImportTest, VideoChaptersAreIdentifiedByGroupAndSizeAndTheirCopyNameStaysOneComponent) {
  const fs::path clip = root / "in" / "GX010001.MP4";
  writeBytes(clip, 1000);
  decoder->giveStreams(clip.string(), {{.index = 1, .durationUs = 7, .channels = 2}});
  auto repository = open();
  const auto linked = await(repository->importFile(
      clip, false, {}, "cam", {.kind = SessionAudioKind::video, .videoChapterIndex = 2, .videoGroupId = "g"}));
  // The parts are group g, chapter 2 and stream 1. The fingerprint on the next line is just the
  // length in bytes, so no content is hashed for a video.
  EXPECT_EQ(linked[0].id, "video-g-2-1");
  EXPECT_EQ(linked[0].fingerprint, "size:1000");
  EXPECT_EQ(linked[0].videoGroupId, "g");
  // With copy an existing copy named by the identity is bound as it is, without hashing.
  writeBytes(directory / "video-__x-0.mp4", 3);
  // The planted file has 3 bytes and the clip 1000, so binding it shows that the lengths aren't
  // compared. The name is built from group and chapter without the stream index: "video-../x-0"
  // becomes "video-__x-0", and ".MP4" becomes ".mp4".
  const auto copied = await(repository->importFile(
      clip, true, {}, "cam", {.kind = SessionAudioKind::video, .videoGroupId = "../x"}));
  EXPECT_EQ(repository->pathFor(copied[0].id), (directory / "video-__x-0.mp4").string());
  // Each slash and each ".." turns into one underscore, so "a/../b" gives three of them. A name of
  // nothing but ".." still yields a usable file name.
  EXPECT_EQ(sessionAudioCopyName("video-a/../b-0", "mp4"), "video-a___b-0.mp4");
  EXPECT_EQ(sessionAudioCopyName("..", "wav"), "_.wav");
}

TEST_F(SessionAudioImportTest, RelinkChecksTheFingerprintAndEndsWithAnOwnedCopy) {
  const fs::path wav = stereoWav();
  auto repository = open();
  const auto track = await(repository->importFile(wav, false, {}, "mic"))[0];
  const fs::path other = root / "moved" / "other.wav";
  writeBytes(other, 50);
  // These 50 filler bytes hash to something other than the track's digest, so the relink is
  // refused.
  EXPECT_EQ(testing::sessionAudioFailureOf([&] { await(repository->relink(track.id, other)); }), SessionAudioFailure::differentFile);
  const fs::path moved = root / "moved" / "Mic.WAV";
  fs::copy_file(wav, moved);
  await(repository->relink(track.id, moved));
  // The track began as a link, yet after relinking it points at a copy in the audio folder, named
  // by fingerprint with the extension in lower case. The file the user picked is copied, not
  // moved, so it must still exist.
  EXPECT_EQ(repository->pathFor(track.id), (directory / (track.fingerprint + ".wav")).string());
  EXPECT_TRUE(repository->owns(track.id));
  EXPECT_TRUE(fs::exists(moved));

  // A video track's size fingerprint accepts any file of that length.
  const fs::path clip = root / "in" / "clip.mp4";
  writeBytes(clip, 1000);
  decoder->giveStreams(clip.string(), {{.index = 0, .durationUs = 7, .channels = 2}});
  const auto video = await(repository->importFile(clip, false, {}, "cam",
                                                  {.kind = SessionAudioKind::video, .videoGroupId = "g"}))[0];
  const fs::path sameLength = root / "moved" / "renamed.mp4";
  // Filling with 'y' makes the content differ from the clip's 'x' bytes, leaving only the length
  // of 1000 to match.
  writeBytes(sameLength, 1000, 'y');
  await(repository->relink(video.id, sameLength));
  EXPECT_TRUE(repository->pathFor(video.id)->ends_with("/size:1000.mp4"));
}

TEST_F(SessionAudioImportTest, ReleasingACopyDeletesOnlyAnUnusedOwnedFileInsideTheAudioFolder) {
  const fs::path wav = stereoWav();
  bool inUse = true;
  // The answer is read from the local variable on each call, so the test can release the copy
  // later without reopening the repository.
  auto repository = open([&](std::string) -> QCoro::Task<std::optional<bool>> { co_return inUse; });
  const auto track = await(repository->importFile(wav, true, {}, "mic"))[0];
  const fs::path copy = *repository->pathFor(track.id);
  EXPECT_EQ(testing::sessionAudioFailureOf([&] { await(repository->removeLocalCopy(track.id)); }), SessionAudioFailure::inUse);
  EXPECT_TRUE(fs::exists(copy));
  inUse = false;
  await(repository->removeLocalCopy(track.id));
  EXPECT_FALSE(fs::exists(copy));
  // Once the copy is deleted the track has no path at all; it doesn't fall back to the source
  // file, although that still exists.
  EXPECT_EQ(repository->pathFor(track.id), std::nullopt);
  EXPECT_TRUE(fs::exists(wav));

  // An owned binding that leads out of the folder (through a link) is refused and the file kept.
  const fs::path outside = root / "user" / "keep.wav";
  writeBytes(outside, 10);
  fs::create_symlink(outside, directory / "keep.wav");
  std::ifstream stored(directory / "audio.json");
  // The whole text is read before the file is opened for writing below, since opening it for
  // output empties it.
  Json file = *parseJsonText(std::string(std::istreambuf_iterator<char>(stored), {}));
  // The binding claims ownership, which alone would permit deletion. Its path shares the file name
  // keep.wav with the link planted in the audio folder.
  file["bindings"][track.id] = Json{{"path", "/elsewhere/keep.wav"}, {"owned", true}};
  std::ofstream(directory / "audio.json") << jsonCompactText(file);
  // The edit was made behind the first repository's back, so a new one has to load it from disk.
  auto reopened = open();
  await(reopened->load());
  EXPECT_EQ(testing::sessionAudioFailureOf([&] { await(reopened->removeLocalCopy(track.id)); }), SessionAudioFailure::invalidFile);
  EXPECT_TRUE(fs::exists(outside));
}

}  // namespace
}  // namespace quorvane::session_audio
