/*
 * Checks how an export's audio is laid out, rendered and kept. A request carries the captured
 * audio snapshot and a spec carries the clip, its windows and its picture sources; layOut turns
 * both into intervals with their sound sources, and prepare renders a mix into the exports folder
 * and puts its path in the returned spec. The tests also cover reuse of a finished mix, the
 * sweeping of old and unfinished ones, and the failures that must leave nothing behind. A fake
 * decoder stands behind the runtime, so stream lists are set by the tests and encodings can be
 * counted.
 */
#include "core/features/session_audio/data/session_audio_export_preparer.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <chrono>
#include <fstream>

#include "core/features/session_audio/domain/session_audio_exception.h"
#include "core/platform/async/worker_pool.h"
#include "tests/support/fake_session_audio_decoder.h"
#include "tests/support/killed_child_process.h"
#include "tests/support/main_loop.h"
#include "tests/support/session_audio_failure.h"

namespace quorvane::session_audio {
namespace {

namespace fs = std::filesystem;
using video_overlay::SessionVideoAudioWindow;
using testing::await;

// Backdates a file so that the sweep's age limit can be tested without waiting. The system time is
// converted first because the file clock may count from another epoch.
void setAge(const fs::path& file, std::chrono::hours age) {
  const auto now = fs::file_time_type::clock::from_sys(std::chrono::system_clock::now());
  fs::last_write_time(file, now - age);
}

class SessionAudioExportPreparerTest : public ::testing::Test {
 protected:
  // The file must exist with exactly these bytes before a request is prepared, because prepare
  // compares its digest with the track's fingerprint.
  SessionAudioExportPreparerTest() {
    session.id = "id-k";
    session.localKey = "k";
    mic = root / "user" / "mic.wav";
    fs::create_directories(mic.parent_path());
    std::ofstream(mic) << "aaa";
  }

  // The captured audio of session "k": one enabled track on the user's file.
  SessionAudioExportRequest request(std::string fingerprint = kMicDigest) {
    // The default fingerprint matches the file on disk; a test passes another one to simulate a
    // file that has changed since the capture. The track lasts 60 s from session time 0, longer
    // than the clips rendered with it here.
    const SessionAudioTrack track{.id = "t", .label = "mic", .fingerprint = std::move(fingerprint), .durationUs = 60'000'000, .enabled = true};
    const Json snapshot{{"version", 1},
                        {"owner", "local"},
                        {"document", {{"tracks", {{"t", track.toJson()}}}}},
                        {"bindings", {{"t", {{"path", mic.string()}, {"owned", false}}}}}};
    // The 250 is the session's phone-clock lag in milliseconds. It is taken off a window's start,
    // so a window at 10'000 ms reads the audio from 9'750 ms on.
    return SessionAudioExportRequest{.session = {session, 250}, .audioSnapshots = Json{{"k", snapshot}}, .dayOptimal = std::nullopt};
  }

  session_video::SessionVideoExportSpec spec(std::vector<SessionVideoAudioWindow> windows, std::int64_t clipEndMs) {
    session_video::SessionVideoExportSpec made;
    made.sourceVideoPath = "/video/clip.mp4";
    made.clipStartMs = 0;
    made.clipEndMs = clipEndMs;
    made.audioWindows = std::move(windows);
    return made;
  }

  // The owner given here has to be the one in the snapshot, or the tests would look in a folder
  // that prepare does not write to.
  fs::path exportsFolder() { return runtime.mixDirectoryFor(session, "local") / "exports"; }

  // SHA-256 of the three bytes the constructor writes; if that text changes, this value has to
  // change with it.
  static constexpr const char* kMicDigest = "9834876dcfb05cb167a5c24953eba58c4ac89b1adf57f28f2f9d09af107ee8f0";
  // The order of these members matters: root is read from dir, the runtime is built from the
  // decoder, root and the pool, and the preparer from the runtime. Members are destroyed in
  // reverse, so the preparer goes first and the temporary folder last.
  QTemporaryDir dir;
  fs::path root = dir.path().toStdString();
  fs::path mic;
  SessionRecordingSummary session;
  std::shared_ptr<testing::FakeSessionAudioDecoder> decoder = std::make_shared<testing::FakeSessionAudioDecoder>();
  WorkerPool pool{"test-hashing", 2};
  SessionAudioRuntime runtime{{}, decoder, root, std::make_shared<SessionAudioFingerprints>(pool)};
  SessionAudioExportPreparer preparer{runtime};
};

TEST_F(SessionAudioExportPreparerTest, WithoutCapturedAudioTheSpecComesBackUntouched) {
  SessionAudioExportRequest none = request();
  none.audioSnapshots = Json::object();
  const auto prepared = await(preparer.prepare(spec({}, 1000), none, {}));
  EXPECT_EQ(prepared.audioMixPath, std::nullopt);
  EXPECT_FALSE(fs::exists(root / "sessions"));
  // With captured audio but no window to say which part of it belongs to the clip, the export is
  // refused instead of rendered silent.
  EXPECT_EQ(testing::sessionAudioFailureOf([&] { await(preparer.prepare(spec({}, 1000), request(), {})); }), SessionAudioFailure::unsupported);
}

TEST_F(SessionAudioExportPreparerTest, ASingleWindowSpansTheWholeClipAndWindowsThatFallShortAreRefused) {
  // A window is a session key, a start and a length in milliseconds. This one is 10 s long on a 12
  // s clip, and being alone it is stretched to the clip's length. The empty list under "k" stands
  // for a captured mix with no track to play, which differs from having no entry at all.
  const auto one = await(SessionAudioExportPreparer::layOut(spec({{"k", 10'000, 10'000}}, 12'000), request(),
                                                            {{"k", {}}}, decoder));
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].durationUs, 12'000'000);
  EXPECT_EQ(one[0].startUs, (10'000 - 250) * 1000);  // the phone-clock lag moves the telemetry start
  // Two windows are not stretched: 4'000 + 5'000 ms leave the last second of a 10'000 ms clip
  // without a window.
  EXPECT_EQ(testing::sessionAudioFailureOf([&] {
              await(SessionAudioExportPreparer::layOut(spec({{"k", 0, 4'000}, {"k", 4'000, 5'000}}, 10'000), request(),
                                                       {{"k", {}}}, decoder));
            }),
            SessionAudioFailure::invalidFile);
}

TEST_F(SessionAudioExportPreparerTest, ASessionWithoutCapturedAudioUsesTheCamerasSoundOrSilence) {
  // The decoder is told of a stream in clip.mp4 but of none in mute.mp4, which is what makes the
  // last interval silent.
  decoder->giveStreams("/video/clip.mp4", {{.index = 1, .durationUs = 90'000'000, .channels = 2}});
  auto made = spec({{"other", 3'000, 4'000}, {"other", 9'000, 2'000}}, 6'000);
  made.primaryVideoSources = {{.path = "/video/clip.mp4", .timelineStartMs = 0, .timelineEndMs = 5'000,
                               .sourceStartMs = 20'000, .sourceEndMs = 25'000},
                              {.path = "/video/mute.mp4", .timelineStartMs = 5'000, .timelineEndMs = 6'000,
                               .sourceStartMs = 0, .sourceEndMs = 1'000}};
  // No session has an entry in the sources, so the picture's files supply the sound. The windows
  // split the output at 4 s and the picture sources split it at 5 s, which gives three intervals:
  // 0 to 4 s, 4 to 5 s and 5 to 6 s. The 250 ms lag belongs to session "k", so the starts of
  // "other" stay as given.
  const auto intervals = await(SessionAudioExportPreparer::layOut(made, request(), {}, decoder));
  ASSERT_EQ(intervals.size(), 3u);
  EXPECT_EQ(intervals[0].startUs, 3'000'000);
  EXPECT_EQ(intervals[0].durationUs, 4'000'000);
  ASSERT_EQ(intervals[0].sources.size(), 1u);
  EXPECT_EQ(intervals[0].sources[0].track.streamIndex, 1);
  // The file position at the interval's start is the source's own position for the overlap start.
  EXPECT_EQ(intervals[0].startUs + intervals[0].sources[0].track.mapping.offsetUs, 20'000'000);
  EXPECT_EQ(intervals[1].startUs, 9'000'000);
  EXPECT_EQ(intervals[1].durationUs, 1'000'000);
  // The second interval begins 4 s into the output, and the clip's file is then at 20 + 4 = 24 s.
  // With a start of 9 s the offset has to be 15 s, whereas the first interval needs 17 s: the same
  // file gets a different offset in each window.
  EXPECT_EQ(intervals[1].startUs + intervals[1].sources[0].track.mapping.offsetUs, 24'000'000);
  EXPECT_TRUE(intervals[2].sources.empty());
  EXPECT_EQ(intervals[2].durationUs, 1'000'000);
}

// A lap the Background ("B", on /video/b.mp4) films only from 8 s on: before that the picture comes from camera
// "A" (/video/a.mp4). The mix heard is the Background's own sound, switched on, from 5 s of the time line on;
// camera A's own sound the driver may have switched off.
class PictureSoundLayOut : public SessionAudioExportPreparerTest {
 protected:
  // Builds the request and, when the Background is switched on, also fills the fixture's
  // `sources`, which the tests hand to layOut. A switched-off track stays in the snapshot but gets
  // no source. The call does not clear an earlier entry, so a loop has to reset `sources` before
  // calling it again.
  SessionAudioExportRequest mixOfTheBackground(bool backgroundSwitchedOn, bool aSwitchedOff = false) {
    const auto track = SessionAudioTrack::checked({.id = "video-B-1-0", .label = "b.mp4", .fingerprint = "size:1",
                                                   .durationUs = 15'000'000, .kind = SessionAudioKind::video,
                                                   .enabled = backgroundSwitchedOn,
                                                   .mapping = AudioTimeMapping{.offsetUs = -5'000'000},
                                                   .videoGroupId = "B", .videoChapterIndex = 1});
    auto made = request();
    made.audioSnapshots["k"]["document"]["tracks"] = Json{{track.id, track.toJson()}};
    if (aSwitchedOff) made.audioSnapshots["k"]["document"]["clipSoundOff"] = Json::array({"A"});
    // The last map ties a picture file to its clip group. That is how a group listed under
    // clipSoundOff is matched to the file whose picture is shown.
    made.background = SessionAudioExportBackground{
        .groupIds = {"B"}, .files = {"/video/b.mp4"}, .otherClipGroupOfFile = {{"/video/a.mp4", "A"}}};
    if (backgroundSwitchedOn) sources["k"] = {{track, "/video/b.mp4"}};
    return made;
  }

  // Besides building the spec this registers the streams of both files with the decoder. A test
  // that wants camera A without sound therefore has to override the streams after calling it.
  session_video::SessionVideoExportSpec lap() {
    auto made = spec({{"k", 0, 12'000}}, 12'000);
    made.sourceVideoPath = "/video/a.mp4";
    made.primaryVideoSources = {{.path = "/video/a.mp4", .timelineStartMs = 0, .timelineEndMs = 8'000,
                                 .sourceStartMs = 30'000, .sourceEndMs = 38'000},
                                {.path = "/video/b.mp4", .timelineStartMs = 8'000, .timelineEndMs = 12'000,
                                 .sourceStartMs = 3'000, .sourceEndMs = 7'000}};
    decoder->giveStreams("/video/a.mp4", {{.index = 1, .durationUs = 90'000'000, .channels = 2}});
    decoder->giveStreams("/video/b.mp4", {{.index = 1, .durationUs = 15'000'000, .channels = 1}});
    return made;
  }

  std::map<std::string, std::vector<ResolvedAudioSource>> sources{{"k", {}}};
};

TEST_F(PictureSoundLayOut, AnotherCamerasPictureIsHeardWithItsOwnSoundWhereTheBackgroundsIsNot) {
  // Made in a statement of its own because it fills `sources`: C++ does not fix the order in which
  // arguments are evaluated, so a nested call could hand over the map before it is filled.
  const auto mix = mixOfTheBackground(true);
  const auto intervals = await(SessionAudioExportPreparer::layOut(lap(), mix, sources, decoder));
  // The phone-clock lag of 250 ms places the time line's 5 s at 5.25 s of the output.
  ASSERT_EQ(intervals.size(), 2u);
  // The window starts at 0, less the lag of 250 ms. The Background's track begins at 5 s, so the
  // first interval lasts 5 s + 250 ms. That track is listed here too, although it has nothing to
  // play yet; camera A's sound is added beside it.
  EXPECT_EQ(intervals[0].startUs, -250'000);
  EXPECT_EQ(intervals[0].durationUs, 5'250'000);
  ASSERT_EQ(intervals[0].sources.size(), 2u);
  EXPECT_EQ(intervals[0].sources[0].track.id, "video-B-1-0");
  const auto& own = intervals[0].sources[1];
  EXPECT_EQ(own.path, "/video/a.mp4");
  EXPECT_EQ(own.track.streamIndex, 1);
  EXPECT_TRUE(own.track.enabled);
  // Camera A plays from where its picture is at the output's start.
  EXPECT_EQ(intervals[0].startUs + own.track.mapping.offsetUs, 30'000'000);
  // From 5.25 s the Background's sound is heard: under A's picture and under its own, nothing is added.
  EXPECT_EQ(intervals[1].startUs, 5'000'000);
  // What remains of the 12 s after 5.25 s. The picture changes from A to B at 8 s, but the sound
  // does not, so no third interval is cut there.
  EXPECT_EQ(intervals[1].durationUs, 6'750'000);
  ASSERT_EQ(intervals[1].sources.size(), 1u);
  EXPECT_EQ(intervals[1].sources[0].track.id, "video-B-1-0");
}

TEST_F(PictureSoundLayOut, TheMixStaysAsTheDriverMadeItWhereNothingCallsForThePicturesSound) {
  struct Case {
    const char* what;
    bool backgroundSwitchedOn;
    bool withBackground;
    bool pictureHasSound;
    bool aSwitchedOff = false;
  };
  // Each case takes away one condition for adding the picture's sound: a Background that is
  // switched on, a known Background, a stream in A's file, and A's sound not being switched off.
  for (const Case& c : {Case{"the Background's sound switched off", false, true, true},
                        Case{"no Background known", true, false, true},
                        Case{"the other camera recorded no sound", true, true, false},
                        Case{"the other camera's own sound switched off by the driver", true, true, true, true}}) {
    SCOPED_TRACE(c.what);
    sources = {{"k", {}}};
    auto made = lap();
    // Replaces the stream list that lap() has just registered; placed before that call it would be
    // overwritten.
    if (!c.pictureHasSound) decoder->giveStreams("/video/a.mp4", {});
    auto mix = mixOfTheBackground(c.backgroundSwitchedOn, c.aSwitchedOff);
    if (!c.withBackground) mix.background.reset();
    const auto intervals = await(SessionAudioExportPreparer::layOut(made, mix, sources, decoder));
    std::int64_t total = 0;
    for (const auto& interval : intervals) {
      total += interval.durationUs;
      // The intervals carry exactly the resolved tracks: none when the Background is switched off,
      // one in the other cases. A silent mix is thus kept silent and still has to fill all 12 s.
      EXPECT_EQ(interval.sources.size(), sources["k"].size());
      for (const auto& source : interval.sources) EXPECT_NE(source.path, "/video/a.mp4");
    }
    EXPECT_EQ(total, 12'000'000);
  }
}

// What the export dialog says is heard under camera A's picture follows the mix the export lays out: A's own sound
// where the mix plays it, else the Background's clip sound where it is heard and nothing of A.
TEST_F(PictureSoundLayOut, WhatIsHeardUnderAnotherCamerasPictureIsWhatTheMixLaysOut) {
  struct Case {
    const char* what;
    bool backgroundSwitchedOn;
    bool pictureHasSound;
    bool ownSound;
    // Stretches in output milliseconds, lag included. The list is empty when A's own sound plays,
    // even though the Background is heard later in that mix.
    std::vector<std::pair<std::int64_t, std::int64_t>> backgroundHeardMs;
    bool aSwitchedOff = false;
  };
  for (const Case& c : {Case{"the other camera's sound fills where the Background's is not", true, true, true, {}},
                        Case{"the other camera recorded no sound", true, false, false, {{5'250, 12'000}}},
                        Case{"the Background's sound switched off", false, true, false, {}},
                        Case{"the other camera's own sound switched off by the driver", true, true, false,
                             {{5'250, 12'000}}, true},
                        Case{"both switched off", false, true, false, {}, true}}) {
    SCOPED_TRACE(c.what);
    sources = {{"k", {}}};
    auto made = lap();
    if (!c.pictureHasSound) decoder->giveStreams("/video/a.mp4", {});
    const auto mix = mixOfTheBackground(c.backgroundSwitchedOn, c.aSwitchedOff);
    // The laid-out intervals are the reference: if a source from A's file turns up in one of them,
    // the dialog's answer must say so too.
    const auto intervals = await(SessionAudioExportPreparer::layOut(made, mix, sources, decoder));
    bool pictureHeard = false;
    for (const auto& interval : intervals) {
      for (const auto& source : interval.sources) pictureHeard = pictureHeard || source.path == "/video/a.mp4";
    }
    // The Background's track starts at 5'000 ms and the lag moves it to 5'250 ms. It would run on
    // to 20'250 ms, but the range asked for ends at 12'000 ms, so the answer stops there.
    const auto said = SessionAudioExportPreparer::standInSoundOf(mix.audioSnapshots.at("k"), *mix.background, "A",
                                                                 c.pictureHasSound, 250, 0, 12'000);
    EXPECT_EQ(pictureHeard, c.ownSound);
    EXPECT_EQ(said.ownSound, c.ownSound);
    EXPECT_EQ(said.backgroundHeardMs, c.backgroundHeardMs);
  }
  // Camera A's own clip sound switched on in the mix is its own sound, whatever else; an automatic mix plays the
  // picture's own sound when it has one.
  auto mix = mixOfTheBackground(false);
  const auto own = SessionAudioTrack::checked({.id = "video-A-1-0", .label = "a.mp4", .fingerprint = "size:2",
                                               .durationUs = 90'000'000, .kind = SessionAudioKind::video,
                                               .enabled = true, .videoGroupId = "A", .videoChapterIndex = 1});
  // An enabled track of group "A" in the snapshot decides the answer by itself: the next call says
  // that the picture has no sound and still gets ownSound.
  mix.audioSnapshots["k"]["document"]["tracks"][own.id] = own.toJson();
  EXPECT_TRUE(SessionAudioExportPreparer::standInSoundOf(mix.audioSnapshots.at("k"), *mix.background, "A", false, 250, 0,
                                                         12'000)
                  .ownSound);
  EXPECT_TRUE(SessionAudioExportPreparer::standInSoundOf(std::nullopt, *mix.background, "A", true, 250, 0, 12'000).ownSound);
  EXPECT_FALSE(SessionAudioExportPreparer::standInSoundOf(std::nullopt, *mix.background, "A", false, 250, 0, 12'000).ownSound);
}

// The user's recording alone is heard: the picture's own sound fills the mix, so another picture is another mix.
TEST_F(PictureSoundLayOut, TheMixOfAnotherPictureIsRenderedAfresh) {
  auto made = lap();
  auto mix = request();
  mix.background = SessionAudioExportBackground{.groupIds = {"B"}, .files = {"/video/b.mp4"}};
  const auto withA = await(preparer.prepare(made, mix, {}));
  // Only the picture's file differs between the two calls. A mix name made from the session's
  // tracks and windows alone would be the same for both, and the second export would be given A's
  // sound.
  made.primaryVideoSources.front().path = "/video/c.mp4";
  const auto withC = await(preparer.prepare(made, mix, {}));
  ASSERT_TRUE(withA.audioMixPath && withC.audioMixPath);
  EXPECT_NE(*withA.audioMixPath, *withC.audioMixPath);
}

TEST_F(SessionAudioExportPreparerTest, TheSameExportIsRenderedOnceAndItsMixReused) {
  const auto made = spec({{"k", 0, 2'000}}, 2'000);
  const auto first = await(preparer.prepare(made, request(), {}));
  ASSERT_TRUE(first.audioMixPath);
  EXPECT_EQ(fs::path(*first.audioMixPath).parent_path(), exportsFolder());
  EXPECT_EQ(fs::path(*first.audioMixPath).extension(), ".m4a");
  // 64 characters is the length of a SHA-256 in hex. The name depends on what is rendered, so an
  // equal export finds the earlier file and a longer clip gets another one.
  EXPECT_EQ(fs::path(*first.audioMixPath).stem().string().size(), 64u);
  // Seven hours is old enough to be swept, as the next test shows, so the file survives the sweep
  // below only if the second prepare refreshes its time.
  setAge(*first.audioMixPath, std::chrono::hours(7));
  const auto second = await(preparer.prepare(made, request(), {}));
  EXPECT_EQ(second.audioMixPath, first.audioMixPath);
  // One encoding for two calls shows that the second took the finished file; equal paths alone
  // would also result from rendering it again over the first.
  EXPECT_EQ(decoder->encoded.size(), 1u);
  // Reusing it made it new again; no WAV or partial file stays behind.
  SessionAudioExportPreparer::collectStaleMixes(exportsFolder(), {}, {});
  EXPECT_TRUE(fs::exists(*first.audioMixPath));
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(exportsFolder())) names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{fs::path(*first.audioMixPath).filename().string()});
  const auto longer = await(preparer.prepare(spec({{"k", 0, 3'000}}, 3'000), request(), {}));
  EXPECT_NE(longer.audioMixPath, first.audioMixPath);
}

TEST_F(SessionAudioExportPreparerTest, OldMixesAreSweptUnlessAPendingJobStillNamesThem) {
  fs::create_directories(exportsFolder());
  const auto mix = [&](const char* name, int hours) {
    const fs::path file = exportsFolder() / name;
    std::ofstream(file) << "m";
    setAge(file, std::chrono::hours(hours));
    return file;
  };
  // The ages lie on both sides of the limit: 7 hours is swept and 5 hours is kept. The pending mix
  // is older than both and stays because a job names it, and the old WAV stays because this sweep
  // leaves that type alone.
  const fs::path old = mix("old.m4a", 7);
  const fs::path recent = mix("recent.m4a", 5);
  const fs::path pending = mix("pending.m4a", 9);
  const fs::path wav = mix("old.wav", 9);
  // The mixes in use are handed over as path strings, so they have to be written the way the sweep
  // spells the files it finds. An empty set would mean that no job needs a mix, which is not the
  // same as the nullopt below.
  runtime.setExportMixesInUse([pending]() -> QCoro::Task<std::optional<std::set<std::string>>> {
    co_return std::set<std::string>{pending.string()};
  });
  await(preparer.prepare(spec({{"k", 0, 1'000}}, 1'000), request(), {}));
  EXPECT_FALSE(fs::exists(old));
  EXPECT_TRUE(fs::exists(recent));
  EXPECT_TRUE(fs::exists(pending));
  EXPECT_TRUE(fs::exists(wav));
  // When the pending jobs cannot be known, nothing is swept.
  const fs::path another = mix("another.m4a", 8);
  runtime.setExportMixesInUse([]() -> QCoro::Task<std::optional<std::set<std::string>>> { co_return std::nullopt; });
  // The clip is 500 ms longer than in the first call, so this is a new mix and not a reuse of the
  // one already rendered.
  await(preparer.prepare(spec({{"k", 0, 1'500}}, 1'500), request(), {}));
  EXPECT_TRUE(fs::exists(another));
}

TEST_F(SessionAudioExportPreparerTest, AFileThatChangedOrWentAwayOrAnotherOwnersAudioFailsBeforeAnythingIsWritten) {
  const auto made = spec({{"k", 0, 1'000}}, 1'000);
  // The file is there but its digest is not the one in the track, which is reported differently
  // from a file that is gone.
  EXPECT_EQ(testing::sessionAudioFailureOf([&] { await(preparer.prepare(made, request(std::string(64, '0')), {})); }),
            SessionAudioFailure::differentFile);
  SessionAudioExportRequest foreign = request();
  foreign.audioSnapshots["k"]["owner"] = "uid-2";
  EXPECT_EQ(testing::sessionAudioFailureOf([&] { await(preparer.prepare(made, foreign, {})); }), SessionAudioFailure::unavailable);
  // Removed last, because the two checks above need the file in place to fail for their own
  // reasons.
  fs::remove(mic);
  EXPECT_EQ(testing::sessionAudioFailureOf([&] { await(preparer.prepare(made, request(), {})); }), SessionAudioFailure::missingFile);
  // The three failures come before the folder is even created, so a refused export leaves no empty
  // folder either.
  EXPECT_FALSE(fs::exists(exportsFolder()));
}

TEST_F(SessionAudioExportPreparerTest, ACancelledExportKeepsNoMix) {
  // The callback asks whether to stop and says yes at the first question.
  EXPECT_EQ(testing::sessionAudioFailureOf([&] { await(preparer.prepare(spec({{"k", 0, 1'000}}, 1'000), request(), [] { return true; })); }),
            SessionAudioFailure::cancelled);
  EXPECT_TRUE(!fs::exists(exportsFolder()) || fs::is_empty(exportsFolder()));
}

// The render of a four-minute mix of session "k" below the folder the parent names, telling the parent of
// each chunk; only ever run as the child of the killed-render test.
TEST(KilledMixRenderChildTest, RendersTheMixItIsGiven) {
  // An ordinary test run lacks this variable and skips the render. The parent sets it to a folder
  // of its own for each run, which keeps the runs apart.
  const QByteArray given = qgetenv("QUORVANE_MIX_CHILD_ROOT");
  if (given.isEmpty()) GTEST_SKIP() << "runs only as the child of the killed render test";
  const fs::path root = given.toStdString();
  const fs::path mic = root / "user" / "mic.wav";
  fs::create_directories(mic.parent_path());
  std::ofstream(mic) << "aaa";
  // The session, snapshot and services are built by hand because the fixture would make its own
  // temporary folder, while the files have to land where the parent looks for them after the kill.
  SessionRecordingSummary session;
  session.id = "id-k";
  session.localKey = "k";
  const SessionAudioTrack track{.id = "t", .label = "mic", .fingerprint = "9834876dcfb05cb167a5c24953eba58c4ac89b1adf57f28f2f9d09af107ee8f0",
                                .durationUs = 240'000'000, .enabled = true};
  const Json snapshot{{"version", 1},
                      {"owner", "local"},
                      {"document", {{"tracks", {{"t", track.toJson()}}}}},
                      {"bindings", {{"t", {{"path", mic.string()}, {"owned", false}}}}}};
  const SessionAudioExportRequest request{.session = {session, 0}, .audioSnapshots = Json{{"k", snapshot}}, .dayOptimal = std::nullopt};
  session_video::SessionVideoExportSpec spec;
  spec.sourceVideoPath = "/video/clip.mp4";
  spec.clipStartMs = 0;
  // 240'000 ms matches the track's 240'000'000 µs and the window's length, so there is sound to
  // render over the whole clip and many points at which to be killed.
  spec.clipEndMs = 240'000;
  spec.audioWindows = {{"k", 0, 240'000}};
  WorkerPool pool{"test-hashing", 2};
  SessionAudioRuntime runtime{{}, std::make_shared<testing::FakeSessionAudioDecoder>(), root,
                              std::make_shared<SessionAudioFingerprints>(pool)};
  SessionAudioExportPreparer preparer{runtime};
  testing::tellParent("started");
  // The cancel callback doubles as the progress signal: it tells the parent that the render has
  // moved on and returns false so that it continues.
  await(preparer.prepare(spec, request, [] {
    testing::tellParent("progress");
    return false;
  }));
  testing::tellParent("done");
}

// A render killed (SIGKILL) at any point leaves at most its unfinished files, and the start-up sweep takes them
// all: afterwards the mix folder holds finished mixes only.
TEST_F(SessionAudioExportPreparerTest, ARenderKilledAnywhereLeavesNothingTheStartUpSweepDoesNotTake) {
  int killed = 0;
  for (int run = 0; run < 9; ++run) {
    SCOPED_TRACE(run);
    const fs::path home = root / ("run-" + std::to_string(run));
    // The two numbers vary from (0, 0) over (4, 1) and (8, 2) to (32, 2), so that the kills fall
    // at different points of the render. A run that was not killed is not counted, but its folder
    // is still checked.
    if (testing::runChildAndKill("KilledMixRenderChildTest.RendersTheMixItIsGiven",
                                 {{"QUORVANE_MIX_CHILD_ROOT", QString::fromStdString(home.string())}}, run * 4, run % 3)) {
      ++killed;
    }
    SessionAudioExportPreparer::sweepUnfinishedMixes(home);
    std::vector<std::string> left;
    // A child killed early may not have created the folder yet, and then there is nothing to
    // check.
    if (!fs::exists(home / "sessions")) continue;
    for (const auto& entry : fs::recursive_directory_iterator(home / "sessions")) {
      if (entry.is_regular_file()) left.push_back(entry.path().filename().string());
    }
    for (const auto& name : left) {
      // A partial file ends in .m4a as well, so the second test is needed to tell it from a
      // finished mix. A leftover WAV fails the first test.
      EXPECT_TRUE(name.ends_with(".m4a") && !name.ends_with(".partial.m4a")) << name;
    }
    fs::remove_all(home);
  }
  // Without this the test would also pass if no child was ever killed and nothing had been proved.
  EXPECT_GT(killed, 0);
}

}  // namespace
}  // namespace quorvane::session_audio
