/*
 * Imports audio files into a session without a user present and checks what the session's store
 * holds afterwards. The fixture writes small text files under a temporary root and tells a fake
 * decoder which of them carry an audio stream, so no real sound is needed. A helper bundles paths,
 * runtime and session into one import request; the tests adjust it, await the import and read the
 * result back through the same runtime.
 */
#include "core/features/session_audio/presentation/session_audio_match_importer.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "core/features/session_audio/domain/session_audio_exception.h"
#include "core/platform/async/worker_pool.h"
#include "tests/support/fake_session_audio_decoder.h"
#include "tests/support/main_loop.h"

namespace quorvane::session_audio {
namespace {

namespace fs = std::filesystem;
using session_audio::SessionAudioException;
using session_audio::SessionAudioFailure;
using session_audio::SessionAudioKind;
using testing::await;

class SessionAudioMatchImporterTest : public ::testing::Test {
 protected:
  SessionAudioMatchImporterTest() {
    session.id = "s1";
    session.startedAt = DateTime::utc(2026, 5, 2, 10, 0);
    session.stoppedAt = DateTime::utc(2026, 5, 2, 10, 30);
  }

  // With no duration the file exists on disk but the decoder is given no stream for it, which is
  // how a test makes a file without sound.
  std::string file(const std::string& name, std::optional<std::int64_t> durationUs) {
    const fs::path path = root / "card" / name;
    fs::create_directories(path.parent_path());
    std::ofstream(path) << name;
    if (durationUs) decoder->giveStreams(path.string(), {{.index = 0, .durationUs = *durationUs, .channels = 2}});
    return path.string();
  }

  UnattendedAudioImport job(std::vector<std::string> paths) {
    return {.compositions = std::make_shared<session_video::FileSessionVideoCompositionStore>(root),
            .copy = false,
            .loadSegments = [](SessionRecordingSummary) -> QCoro::Task<std::vector<session_video::SessionVideoSegment>> {
              // Thrown inside a coroutine, so the failure reaches the importer when it awaits the
              // task.
              throw std::runtime_error("no video links");
              // Never reached, but a co_return in the body is what makes the lambda a coroutine;
              // without it the throw would leave the call itself.
              co_return std::vector<session_video::SessionVideoSegment>{};
            },
            .paths = std::move(paths),
            .runtime = runtime,
            .session = session};
  }

  QTemporaryDir dir;
  // Members are initialised in this order: the root reads the directory's path, and the runtime
  // below needs pool, decoder and root. Destruction runs the other way, so the runtime goes before
  // the pool and the directory last.
  fs::path root = dir.path().toStdString();
  WorkerPool pool{"test-hashing", 1};
  std::shared_ptr<testing::FakeSessionAudioDecoder> decoder = std::make_shared<testing::FakeSessionAudioDecoder>();
  std::shared_ptr<session_audio::SessionAudioRuntime> runtime = std::make_shared<session_audio::SessionAudioRuntime>(
      [] { return std::optional<std::string>(); }, decoder, root,
      std::make_shared<session_audio::SessionAudioFingerprints>(pool));
  SessionRecordingSummary session;
};

TEST_F(SessionAudioMatchImporterTest, AHostWithoutSessionAudioRefusesBeforeStaging) {
  FolderSessionAudioMatchImporter importer(nullptr, nullptr, nullptr, [] { return nullptr; }, nullptr);
  try {
    await(importer.importAudioMatch(true, {}, {}, {}, session));
    FAIL() << "imported without a runtime";
  } catch (const SessionAudioException& error) {
    EXPECT_EQ(error.failure(), SessionAudioFailure::unavailable);
  }
}

TEST_F(SessionAudioMatchImporterTest, FilesWithoutSoundFailTheImportButTheImportedTrackStays) {
  // A 20-minute file placed between two soundless ones below, so the import must both carry on
  // after a failure and keep its track when a later file fails.
  const std::string kept = file("kept.m4a", 20 * 60'000'000LL);
  const std::string silentA = file("notes-a.m4a", std::nullopt);
  const std::string silentB = file("notes-b.m4a", std::nullopt);
  try {
    // Unreadable video links: the recordings are imported from the audio alone.
    await(importSessionAudioFilesUnattended(job({silentA, kept, silentB})));
    FAIL() << "an incomplete import succeeded";
  } catch (const SessionAudioException& error) {
    EXPECT_EQ(error.failure(), SessionAudioFailure::unsupported);
  }
  // Read back after the exception, to show that the failure did not undo the finished track.
  const auto tracks = await(loadRuntimeSessionAudio(runtime, session));
  ASSERT_EQ(tracks.size(), 1u);
  EXPECT_EQ(tracks[0].label, "kept.m4a");
  EXPECT_EQ(tracks[0].kind, SessionAudioKind::recording);
  EXPECT_TRUE(fs::exists(silentA));  // used in place: nothing is moved or deleted
}

// A batch that mixes a staged copy with the user's own file moves only the staged copy into the session's
// store; the user's file is copied and stays where it was.
TEST_F(SessionAudioMatchImporterTest, OnlyStagedCopiesAreMovedInACopyingBatch) {
  const std::string own = file("own.m4a", 20 * 60'000'000LL);
  const fs::path stagedPath = root / "staging" / "staged.m4a";
  fs::create_directories(stagedPath.parent_path());
  std::ofstream(stagedPath) << "staged";
  decoder->giveStreams(stagedPath.string(), {{.index = 0, .durationUs = 20 * 60'000'000LL, .channels = 2}});
  // Both paths go into one batch, but only the staged one is named as a move source below.
  UnattendedAudioImport import = job({stagedPath.string(), own});
  import.copy = true;
  import.moveSources = {stagedPath.string()};
  const auto added = await(importSessionAudioFilesUnattended(std::move(import)));
  ASSERT_EQ(added.size(), 2u);
  EXPECT_FALSE(fs::exists(stagedPath));
  EXPECT_TRUE(fs::exists(own));
  auto repository = runtime->repository(session);
  // The fresh repository is loaded before it is asked for bindings.
  await(repository->load());
  for (const auto& track : added) {
    SCOPED_TRACE(track.label);
    const auto bound = repository->pathFor(track.id);
    ASSERT_TRUE(bound);
    EXPECT_TRUE(fs::exists(*bound));
    // Neither track may stay bound to its source path, whether that file was moved or copied.
    EXPECT_NE(*bound, own);
    EXPECT_NE(*bound, stagedPath.string());
  }
}

TEST_F(SessionAudioMatchImporterTest, StartsInsideTheSessionPlaceTheRecordingsByTheirEstimate) {
  const std::string recording = file("mic.m4a", 40 * 60'000'000LL);
  UnattendedAudioImport import = job({recording});
  import.startedAt = {{recording, session.startedAtUtc().plusMilliseconds(-5 * 60'000)}};
  const auto added = await(importSessionAudioFilesUnattended(std::move(import)));
  ASSERT_EQ(added.size(), 1u);
  EXPECT_EQ(added[0].syncSource, "recordingClock");
  // The recording began 5 minutes before the session, so the session's start lies 300'000'000 µs
  // into the file; the offset is positive for a recording that starts early.
  EXPECT_EQ(added[0].mapping.offsetUs, 5 * 60'000'000LL);
  // A missing runtime reads as a session without tracks, not as a failure.
  EXPECT_TRUE(await(loadRuntimeSessionAudio(nullptr, session)).empty());
}

}  // namespace
}  // namespace quorvane::session_audio
