/*
 * Tests the runtime that hands out repositories, the recording library, envelopes and playback
 * status for whichever account is current. The fixture's account variable is read through a
 * callback, so setting it switches the owner in the middle of a test; while it is unset, the owner
 * is "local". Audio files hold filler bytes, and their streams come from a fake decoder that knows
 * them by path. The longer tests import a file through a repository, note it in the library and
 * then follow the copy through export holds, sharing or capture. These flows meet in the bindings
 * of audio.json, which say where a track's file is and whether the session owns it.
 */
#include "core/features/session_audio/data/session_audio_runtime.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <fstream>

#include "core/features/session_audio/domain/session_audio_coverage.h"
#include "core/features/session_audio/domain/session_audio_exception.h"
#include "core/features/video_sync/data/recording_loudness_envelope.h"
#include "core/platform/async/worker_pool.h"
#include "core/platform/json/json_text.h"
#include "tests/support/fake_session_audio_decoder.h"
#include "tests/support/main_loop.h"
#include "tests/support/session_audio_failure.h"

namespace quorvane::session_audio {
namespace {

namespace fs = std::filesystem;
using testing::await;

SessionRecordingSummary sessionWithKey(std::string key) {
  SessionRecordingSummary summary;
  // The id is built before the key is moved away on the next line. Folders are named by the local
  // key, while the stored document names the session by its id: for "k" these are sessions/k and
  // "id-k".
  summary.id = "id-" + key;
  summary.localKey = std::move(key);
  return summary;
}

std::string readText(const fs::path& file) {
  std::ifstream in(file);
  return {std::istreambuf_iterator<char>(in), {}};
}

class SessionAudioRuntimeTest : public ::testing::Test {
 protected:
  SessionAudioRuntimeTest() {
    source = root / "in" / "mic.wav";
    fs::create_directories(source.parent_path());
    // The file must exist to be imported, but its content is not audio. What the decoder reports
    // for this path comes from giveStreams: one stereo stream of one second.
    std::ofstream(source) << std::string(300, 'm');
    decoder->giveStreams(source.string(), {{.index = 0, .durationUs = 1'000'000, .channels = 2}});
  }

  // An owned copy of the microphone file imported into the session, noted in the library.
  SessionAudioTrack importCopy(const SessionRecordingSummary& summary) {
    auto repository = runtime.repository(summary);
    const SessionAudioTrack track = await(repository->importFile(source, true, {}, "mic"))[0];
    // Importing alone ties the track to the session; noting it in the library is what lets the
    // sharing test find it among the entries.
    await(runtime.library()->noteTrack(true, *repository->pathFor(track.id), summary, track));
    return track;
  }

  // Declaration order matters here: the runtime is built from root, decoder and pool, so it comes
  // last and is destroyed first, before the pool its fingerprints work on.
  QTemporaryDir dir;
  fs::path root = dir.path().toStdString();
  fs::path source;
  std::optional<std::string> account;
  std::shared_ptr<testing::FakeSessionAudioDecoder> decoder = std::make_shared<testing::FakeSessionAudioDecoder>();
  WorkerPool pool{"test-hashing", 2};
  SessionAudioRuntime runtime{[this] { return account; }, decoder, root,
                              std::make_shared<SessionAudioFingerprints>(pool)};
};

TEST_F(SessionAudioRuntimeTest, EachOwnerHasItsOwnFoldersAndRepositories) {
  const auto summary = sessionWithKey("k");
  EXPECT_EQ(runtime.directoryFor(summary, "local"),
            root / "sessions/k/audio/25bf8e1a2393f1108d37029b3df5593236c755742ec93465bbafa9b290bddcf6");
  const auto local = runtime.repository(summary);
  // Asking again under the same owner gives the same repository, so its callers share one state.
  EXPECT_EQ(runtime.repository(summary), local);
  EXPECT_EQ(local->directory(), runtime.directoryFor(summary, "local"));
  account = "uid-1";
  const auto signedIn = runtime.repository(summary);
  // The session is the same but the owner is not, so a second repository with its own folder is
  // made.
  EXPECT_NE(signedIn, local);
  EXPECT_EQ(signedIn->directory(), runtime.directoryFor(summary, "uid-1"));
  EXPECT_NE(runtime.library(), nullptr);
  EXPECT_EQ(runtime.library()->file(), root / "audio_library" / sessionAudioOwnerDigest("uid-1") / "library.json");
  // The former owner's repository refuses its work.
  EXPECT_EQ(testing::sessionAudioFailureOf([&] { await(local->load()); }), SessionAudioFailure::unavailable);
}

TEST_F(SessionAudioRuntimeTest, TheRootLosesTrailingSlashesAndForeignPathsAreReRooted) {
  SessionAudioRuntime slashed{{}, decoder, root.string() + "///"};
  EXPECT_EQ(slashed.storageRoot(), root.string());
  // A root that is nothing but a slash must stay "/"; stripping it as well would leave no path.
  EXPECT_EQ(SessionAudioRuntime({}, decoder, "/").storageRoot(), "/");
  // Envelopes are cached beside the sessions, one store for the runtime's life.
  EXPECT_EQ(slashed.envelopes().directory(), root / "audio_envelopes");
  EXPECT_EQ(&slashed.envelopes(), &slashed.envelopes());
  // Paths are recognised by their sessions or audio_library part and moved under this root.
  // Neither file exists here, so no lookup on disk is involved. A path with neither part, such as
  // /music/f.wav, has no answer.
  EXPECT_EQ(runtime.currentRecordingPath("/other/home/sessions/k/audio/d/f.wav"),
            root.string() + "/sessions/k/audio/d/f.wav");
  EXPECT_EQ(runtime.currentRecordingPath("/other/audio_library/d/recordings/f.wav"),
            root.string() + "/audio_library/d/recordings/f.wav");
  EXPECT_EQ(runtime.currentRecordingPath("/music/f.wav"), std::nullopt);
}

TEST_F(SessionAudioRuntimeTest, OnlyTheOwnersStoreAndSessionAudioFoldersAreManaged) {
  const std::string digest = sessionAudioOwnerDigest("local");
  EXPECT_TRUE(runtime.isManagedRecordingPath((root / "audio_library" / digest / "recordings/f.wav").string(), "local"));
  EXPECT_TRUE(runtime.isManagedRecordingPath((root / "sessions/k/audio" / digest / "f.wav").string(), "local"));
  // The first path is in the owner's store but outside recordings, and the second belongs to
  // another owner's digest. The third begins with the owner's own folder, yet its four ".." steps
  // climb through audio, k and sessions to the root, so comparing the beginning of the text would
  // wrongly accept it.
  for (const fs::path path : {root / "audio_library" / digest / "library.json",
                              root / "sessions/k/audio" / sessionAudioOwnerDigest("uid") / "f.wav",
                              root / "sessions/k/audio" / digest / "../../../../etc/passwd", fs::path("/music/f.wav")}) {
    EXPECT_FALSE(runtime.isManagedRecordingPath(path.string(), "local")) << path;
  }
}

TEST_F(SessionAudioRuntimeTest, ACopyNamedByAPendingExportIsHeldEvenUnderAnotherRoot) {
  const std::string digest = sessionAudioOwnerDigest("local");
  const Json snapshot{{"bindings",
                       {{"t1", {{"path", "/old/root/sessions/k/audio/" + digest + "/abc.wav"}, {"owned", true}}},
                        {"t2", {{"path", "/music/user.wav"}, {"owned", false}}}}}};
  // The owned copy is recognised under the new root because session key, digest and file name
  // agree. The user's own file counts only at its exact path, not by a shared ending, and session
  // "j" is not session "k".
  EXPECT_TRUE(exportAudioSnapshotsHold({snapshot}, root.string() + "/sessions/k/audio/" + digest + "/abc.wav"));
  EXPECT_TRUE(exportAudioSnapshotsHold({snapshot}, "/music/user.wav"));
  EXPECT_FALSE(exportAudioSnapshotsHold({snapshot}, "/elsewhere/music/user.wav"));
  EXPECT_FALSE(exportAudioSnapshotsHold({snapshot}, root.string() + "/sessions/j/audio/" + digest + "/abc.wav"));
  EXPECT_FALSE(exportAudioSnapshotsHold({Json::object()}, "/music/user.wav"));

  const auto summary = sessionWithKey("k");
  const SessionAudioTrack track = importCopy(summary);
  const std::string copy = *runtime.repository(summary)->pathFor(track.id);
  // With no export source registered there is no answer at all, which is different from false.
  EXPECT_EQ(await(runtime.isHeldByExport(copy)), std::nullopt);
  // Names the imported copy by its real file name but under a foreign root, as a snapshot taken
  // before a move of the storage folder would.
  const Json pending{{"bindings", {{track.id, {{"path", "/x/sessions/k/audio/" + digest + "/" + fs::path(copy).filename().string()}, {"owned", true}}}}}};
  // An empty list means that nothing is pending, so the copy is free.
  runtime.protectExports([]() -> QCoro::Task<std::optional<std::vector<Json>>> { co_return std::vector<Json>{}; });
  EXPECT_EQ(await(runtime.isHeldByExport(copy)), false);
  // Here the source cannot say what is pending, and the copy counts as held, because deleting a
  // file that an export still needs could not be undone.
  runtime.protectExports([]() -> QCoro::Task<std::optional<std::vector<Json>>> { co_return std::nullopt; });
  EXPECT_EQ(await(runtime.isHeldByExport(copy)), true);
  runtime.protectExports([pending]() -> QCoro::Task<std::optional<std::vector<Json>>> {
    co_return std::vector<Json>{pending};
  });
  EXPECT_EQ(await(runtime.isHeldByExport(copy)), true);
  // Removal asks the same question first and refuses, so the file is still there afterwards.
  EXPECT_EQ(testing::sessionAudioFailureOf([&] { await(runtime.repository(summary)->removeLocalCopy(track.id)); }),
            SessionAudioFailure::inUse);
  EXPECT_TRUE(fs::exists(copy));
}

TEST_F(SessionAudioRuntimeTest, SharingMovesTheCopyOnlyAfterItsBindingsFollowed) {
  const auto summary = sessionWithKey("a");
  const SessionAudioTrack track = importCopy(summary);
  auto repository = runtime.repository(summary);
  const std::string copy = *repository->pathFor(track.id);
  // The store names a copy by its fingerprint and extension, not by its label.
  const fs::path target = root / "audio_library" / sessionAudioOwnerDigest("local") / "recordings" /
                          (track.fingerprint + ".wav");
  // Saving the rebound document fails: the copy goes back and the bindings still find it.
  fs::create_directories(repository->directory() / "audio.json.partial");
  const auto entry = await(runtime.library()->entries())[0];
  // The failed save does not surface as an exception: share() answers with an entry that is not in
  // the store. File and binding have to agree afterwards, so both are checked.
  const auto kept = await(runtime.library()->share(entry));
  EXPECT_FALSE(kept.inStore);
  EXPECT_TRUE(fs::exists(copy));
  EXPECT_FALSE(fs::exists(target));
  EXPECT_EQ(repository->pathFor(track.id), copy);

  fs::remove(repository->directory() / "audio.json.partial");
  // The entry from the failed attempt can be used again, since nothing it describes has changed.
  const auto moved = await(runtime.library()->share(entry));
  EXPECT_TRUE(moved.inStore);
  EXPECT_EQ(moved.path, target.string());
  EXPECT_FALSE(fs::exists(copy));
  EXPECT_TRUE(fs::exists(target));
  EXPECT_EQ(repository->pathFor(track.id), target.string());
  // Once the file lives in the store, the session refers to it without owning it, so the binding
  // changes its path and its owned flag together.
  EXPECT_FALSE(repository->owns(track.id));
}

TEST_F(SessionAudioRuntimeTest, CaptureTakesOnlyAnExplicitDocumentOfThisOwnerWithRepairedBindings) {
  const auto summary = sessionWithKey("k");
  const session_video::SessionVideoAlignment alignment;
  // No audio.json exists yet, and that is an ordinary empty answer, not a failure.
  EXPECT_EQ(runtime.capture(summary, alignment, {}), std::nullopt);
  const fs::path directory = runtime.directoryFor(summary, "local");
  fs::create_directories(directory);
  SessionAudioTrack track{.id = "t", .label = "mic", .fingerprint = "f", .durationUs = 5, .enabled = true};
  Json document{{"version", 1}, {"tracks", {{"t", track.toJson()}}}, {"deleted", Json::array()}};
  // The session field holds the summary's id, "id-k", not the local key. The explicit mark is left
  // out at first, which makes the next capture answer nothing.
  Json file{{"document", document},
            {"bindings", {{"t", {{"path", "/old/sessions/k/audio/x/f.wav"}, {"owned", true}}}}},
            {"version", 1},
            {"owner", "local"},
            {"session", "id-k"}};
  std::ofstream(directory / "audio.json") << jsonCompactText(file);
  EXPECT_EQ(runtime.capture(summary, alignment, {}), std::nullopt);  // never edited

  file["explicit"] = true;
  // The file is put where the old path leads under the current root, in folder "x" and not in the
  // owner's digest folder. The captured binding has to point there.
  fs::create_directories(root / "sessions/k/audio/x");
  std::ofstream(root / "sessions/k/audio/x/f.wav") << "w";
  std::ofstream(directory / "audio.json") << jsonCompactText(file);
  const std::optional<Json> captured = runtime.capture(summary, alignment, {});
  ASSERT_TRUE(captured);
  EXPECT_EQ((*captured)["version"], 1);
  EXPECT_EQ((*captured)["owner"], "local");
  EXPECT_EQ((*captured)["bindings"]["t"]["path"], (root / "sessions/k/audio/x/f.wav").string());
  EXPECT_EQ((*captured)["bindings"]["t"]["owned"], true);
  EXPECT_EQ(SessionAudioTrack::fromJson((*captured)["document"]["tracks"]["t"]), track);

  account = "uid-1";
  fs::create_directories(runtime.directoryFor(summary, "uid-1"));
  // The document still names "local" as its owner but lies in the folder of "uid-1". Capture
  // throws here instead of answering nothing, so a foreign document is not mistaken for an
  // unedited one.
  std::ofstream(runtime.directoryFor(summary, "uid-1") / "audio.json") << jsonCompactText(file);
  EXPECT_EQ(testing::sessionAudioFailureOf([&] { runtime.capture(summary, alignment, {}); }),
            SessionAudioFailure::version);
}

TEST_F(SessionAudioRuntimeTest, RefreshingVideoMappingsMovesOnlyTheVideoTracksOfTheFootage) {
  const auto summary = sessionWithKey("k");
  const fs::path clip = root / "in" / "GX010001.MP4";
  std::ofstream(clip) << std::string(1000, 'v');
  decoder->giveStreams(clip.string(), {{.index = 0, .durationUs = 60'000'000, .channels = 2}});
  auto repository = runtime.repository(summary);
  // Group "g" and chapter 1 are the same as in the segment below, which ties this track to the
  // footage; the microphone track has no such link.
  const SessionAudioTrack video = await(repository->importFile(
      clip, false, {}, "cam", {.kind = SessionAudioKind::video, .videoChapterIndex = 1, .videoGroupId = "g"}))[0];
  const SessionAudioTrack mic = await(repository->importFile(source, false, {}, "mic"))[0];
  // The chapter covers 4 s to 64 s of the session, 60 s in all, the same length as the stream the
  // decoder reports for the clip.
  const std::vector<session_video::SessionVideoSegment> segments{{.localPath = clip.string(),
                                                                  .sourceId = "gopro",
                                                                  .groupId = "g",
                                                                  .chapterIndex = 1,
                                                                  .sessionStartMs = 4'000,
                                                                  .sessionEndMs = 64'000,
                                                                  .durationMs = 60'000}};
  const session_video::SessionVideoAlignment alignment;
  await(runtime.refreshVideoMappings(summary, segments, alignment));
  const std::vector<SessionAudioTrack> tracks = repository->tracks();
  ASSERT_EQ(tracks.size(), 2u);
  // The expected track is worked out from the one imported before the refresh, so any other field
  // that changed would show up.
  EXPECT_EQ(tracks[0], mapEmbeddedSessionAudio(video, clip.string(), segments, alignment));
  // Guards the comparison above, which would also hold if neither side had moved the mapping.
  EXPECT_NE(tracks[0].mapping, video.mapping);
  EXPECT_EQ(tracks[1], mic);
}

TEST_F(SessionAudioRuntimeTest, OnlyTheLastPublisherCanRetireAStatus) {
  const auto summary = sessionWithKey("k");
  SessionAudioPlaybackStatusValue& status = runtime.playbackStatus(summary);
  EXPECT_EQ(&runtime.playbackStatus(summary), &status);
  EXPECT_EQ(status.status(), SessionAudioPlaybackStatus::legacy);
  // The addresses of these two variables identify the publishers; their values are not used.
  int older = 0;
  int newer = 0;
  runtime.publishPlaybackStatus(status, &older, SessionAudioPlaybackStatus::preparing);
  runtime.publishPlaybackStatus(status, &newer, SessionAudioPlaybackStatus::ready);
  // The newer publisher has taken over, so the older one's late retirement must not clear "ready".
  // Retiring the newer one returns the status to legacy, its starting value.
  runtime.retirePlaybackStatus(status, &older);
  EXPECT_EQ(status.status(), SessionAudioPlaybackStatus::ready);
  runtime.retirePlaybackStatus(status, &newer);
  EXPECT_EQ(status.status(), SessionAudioPlaybackStatus::legacy);
  account = "uid-1";
  // Status is kept per owner as well as per session, so the new account does not see the former
  // one's.
  EXPECT_NE(&runtime.playbackStatus(summary), &status);
}

}  // namespace
}  // namespace quorvane::session_audio
