/*
 * Checks how audio files are identified by the SHA-256 of their bytes, and how that work is saved
 * and reported. A digest is computed on a worker pool and cached under path, size and modification
 * time, so an unchanged file is not read twice. The remaining tests cover the progress fractions,
 * the failures for unreadable input, and the cheaper fingerprint that holds just a file's length.
 */
#include "core/features/session_audio/data/session_audio_fingerprints.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <fstream>

#include "core/features/session_audio/domain/session_audio_exception.h"
#include "core/platform/async/worker_pool.h"
#include "tests/support/main_loop.h"

namespace quorvane::session_audio {
namespace {

namespace fs = std::filesystem;
using testing::await;

class SessionAudioFingerprintsTest : public ::testing::Test {
 protected:
  fs::path file(const std::string& name, std::size_t bytes) {
    const fs::path path = fs::path(dir.path().toStdString()) / name;
    // The stream is a temporary and closes at the end of the statement, so the bytes are on disk
    // before the path is returned. Writing to the same name again replaces the content.
    std::ofstream(path, std::ios::binary) << std::string(bytes, 'a');
    return path;
  }

  QTemporaryDir dir;
  WorkerPool pool{"test-hashing", 2};
  SessionAudioFingerprints fingerprints{pool};
};

TEST_F(SessionAudioFingerprintsTest, TheDigestIsTheSha256OfTheBytesAndAnEmptyFileSendsNoFraction) {
  std::vector<double> progress;
  const auto onProgress = [&](double f) { progress.push_back(f); };
  EXPECT_EQ(await(fingerprints.fingerprint(file("empty.wav", 0), {}, onProgress)),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  // An empty file has no length to divide by, so the one value sent is the final 1.0.
  EXPECT_EQ(progress, std::vector<double>{1.0});
  EXPECT_EQ(await(fingerprints.fingerprint(file("abc.wav", 3), {})),
            "9834876dcfb05cb167a5c24953eba58c4ac89b1adf57f28f2f9d09af107ee8f0");
}

TEST_F(SessionAudioFingerprintsTest, AnUnchangedFileIsAnsweredFromTheCacheAndAChangedOneIsHashedAgain) {
  const fs::path path = file("a.wav", 10);
  const std::string first = await(fingerprints.fingerprint(path));
  // A cached digest wins while size and time still match, even over different bytes.
  const auto stamp = *sessionAudioFileStamp(path);
  // A false digest is stored under the file's real stamp: getting it back proves that the cache
  // answered and the file was not hashed again.
  fingerprints.remember(path.string(), stamp.size, stamp.modifiedUs, "cached");
  EXPECT_EQ(await(fingerprints.fingerprint(path)), "cached");
  // One byte more changes the size, so the entry is stale even if the file system's clock has not
  // moved on since the first write.
  file("a.wav", 11);
  EXPECT_EQ(await(fingerprints.fingerprint(path)).size(), 64u);
  EXPECT_NE(await(fingerprints.fingerprint(path)), first);
}

TEST_F(SessionAudioFingerprintsTest, TheCacheHoldsSixtyFourEntriesAndRememberingAgainMovesOneToTheEnd) {
  for (int i = 0; i < 64; ++i) fingerprints.remember("/p" + std::to_string(i), 1, 1, "d");
  // Storing a known path again must not push anything out at 64 entries. It makes /p1 the oldest,
  // and that is the one /p64 displaces.
  fingerprints.remember("/p0", 1, 1, "d0");  // now the newest
  fingerprints.remember("/p64", 1, 1, "d");
  EXPECT_EQ(fingerprints.cacheSize(), 64u);
  EXPECT_EQ(fingerprints.cached("/p0", 1, 1), "d0");
  EXPECT_EQ(fingerprints.cached("/p1", 1, 1), std::nullopt);
  EXPECT_EQ(fingerprints.cached("/p2", 1, 1), "d");
  EXPECT_EQ(fingerprints.cached("/p2", 2, 1), std::nullopt);
}

TEST_F(SessionAudioFingerprintsTest, ProgressComesInStepsOfAtLeastOnePercent) {
  std::vector<double> progress;
  await(fingerprints.fingerprint(file("big.wav", 24u << 20), {}, [&](double f) { progress.push_back(f); }));
  ASSERT_GE(progress.size(), 3u);
  // The loop stops before the last value because the closing 1.0 may follow the worker's last
  // fraction by less than a percent. The 1e-12 allows for rounding in the subtraction.
  EXPECT_GE(progress.front(), 0.01);
  // The worker's fractions, then 1.0 once more when the digest is in.
  for (std::size_t i = 1; i + 1 < progress.size(); ++i) EXPECT_GE(progress[i] - progress[i - 1], 0.01 - 1e-12);
  EXPECT_EQ(progress.back(), 1.0);
}

TEST_F(SessionAudioFingerprintsTest, FailuresAreSessionAudioExceptionsAndLeaveNoCopy) {
  const fs::path copy = fs::path(dir.path().toStdString()) / "copy.partial";
  try {
    // The last argument asks for a copy of the file beside the digest. Neither the missing file
    // nor the folder passed in its place below may leave one behind.
    await(fingerprints.hashFile((fs::path(dir.path().toStdString()) / "gone.wav").string(), {}, {}, copy.string()));
    ADD_FAILURE();
  } catch (const SessionAudioException& error) {
    EXPECT_EQ(error.failure(), SessionAudioFailure::missingFile);
  }
  try {
    await(fingerprints.hashFile(dir.path().toStdString(), {}, {}, copy.string()));
    ADD_FAILURE();
  } catch (const SessionAudioException& error) {
    EXPECT_EQ(error.failure(), SessionAudioFailure::invalidFile);
  }
  EXPECT_FALSE(fs::exists(copy));
  // Whether a file is missing is read from the error text, so a change in that wording would turn
  // missingFile into another failure.
  EXPECT_TRUE((SessionAudioHashOutcome{std::nullopt, "x: PathNotFound"}.isMissing()));
  EXPECT_FALSE((SessionAudioHashOutcome{std::nullopt, "x: Permission denied"}.isMissing()));
}

TEST_F(SessionAudioFingerprintsTest, ASizeFingerprintOnlyComparesTheLength) {
  const fs::path path = file("clip.mp4", 1000);
  const auto track = [](std::string fingerprint) {
    return SessionAudioTrack{.id = "t", .fingerprint = std::move(fingerprint), .durationUs = 1};
  };
  EXPECT_EQ(SessionAudioFingerprints::sizeFingerprint(1'048'576), "size:1048576");
  EXPECT_TRUE(await(fingerprints.matchesFingerprint(path.string(), track("size:1000"))));
  EXPECT_FALSE(await(fingerprints.matchesFingerprint(path.string(), track("size:999"))));
  // A length that is no number counts as a mismatch and does not throw. The last fingerprint has
  // no "size:" prefix, so it is compared as a digest.
  EXPECT_FALSE(await(fingerprints.matchesFingerprint(path.string(), track("size:abc"))));
  EXPECT_FALSE(await(fingerprints.matchesFingerprint(path.string(), track("0000"))));
}

}  // namespace
}  // namespace quorvane::session_audio
