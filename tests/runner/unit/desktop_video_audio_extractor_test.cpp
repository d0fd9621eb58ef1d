/*
 * Exercises the video audio channel from the app's end of a hub: probing, decoding and encoding
 * session audio, and extracting windows of samples from a video. Early tests check arguments,
 * codes and sample counts on short clips, while one sends a three-hour recording through the app's
 * decoder and envelope builder. The last two look at scheduling by blocking the extraction queue
 * with a semaphore: extractions keep their order, decodes pass them, and destroying the extractor
 * drops what still waits. Answers arrive through the main loop, so a test has to await or run it
 * before looking at them.
 */
#include "runner/channels/desktop_video_audio_extractor.h"

#include <gtest/gtest.h>

#include <QSemaphore>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "core/features/session_audio/data/method_channel_session_audio_decoder.h"
#include "core/features/video_sync/data/recording_loudness_envelope.h"
#include "core/platform/channels/channel_hub.h"
#include "tests/support/main_loop.h"
#include "tests/support/media_clips.h"

namespace quorvane::host {
namespace {

using channels::ChannelHub;
using channels::ChannelList;
using channels::ChannelMap;
using channels::ChannelValue;
using channels::MethodChannel;
using channels::MethodReply;
using quorvane::testing::await;

class VideoAudioChannelTest : public quorvane::testing::MediaClipsTest {
 protected:
  MethodReply call(const std::string& method, ChannelValue arguments = {}) {
    return await(app.call(method, std::move(arguments)));
  }
  static std::string path(const std::filesystem::path& p) { return p.string(); }

  // Has to stay ahead of the extractor and the app channel, which are built from its two ends and
  // must be destroyed before it.
  ChannelHub hub;
  DesktopVideoAudioExtractor extractor{hub.hostEnd()};
  MethodChannel app{hub.appEnd(), "quorvane/video_audio"};
};

TEST_F(VideoAudioChannelTest, SessionAudioArgumentErrorsAnswerTheirCodes) {
  const std::string tone = path(clips().stereoToneM4a());
  struct Case {
    const char* name;
    const char* method;
    ChannelValue arguments;
    const char* code;
  };
  // A path that is not text, or arguments that are no map, answer audio-invalid. Once the path is
  // readable, other missing or mistyped arguments answer audio-decode-failed, the same code as a
  // file that cannot be read. The double start shows that 0.0 is not taken for the integer 0.
  const Case cases[] = {
      {"path not text", "probeSessionAudio", ChannelMap{{"path", 42}}, "audio-invalid"},
      {"no arguments", "probeSessionAudio", {}, "audio-invalid"},
      {"arguments a list", "decodeSessionAudio", ChannelList{tone}, "audio-invalid"},
      {"encode without outputPath", "encodeSessionAudio", ChannelMap{{"path", tone}}, "audio-decode-failed"},
      {"decode without sampleRate", "decodeSessionAudio",
       ChannelMap{{"path", tone}, {"streamIndex", 0}, {"startUs", 0}, {"durationUs", 1'000}}, "audio-decode-failed"},
      {"decode with a double start", "decodeSessionAudio",
       ChannelMap{{"path", tone}, {"streamIndex", 0}, {"startUs", 0.0}, {"durationUs", 1'000}, {"sampleRate", 48'000}},
       "audio-decode-failed"},
      {"decode of 20 s", "decodeSessionAudio",
       ChannelMap{{"path", tone}, {"streamIndex", 0}, {"startUs", 0}, {"durationUs", 20'000'000}, {"sampleRate", 48'000}},
       "audio-decode-failed"},
      {"probe of a missing file", "probeSessionAudio", ChannelMap{{"path", "/no/such/file.m4a"}},
       "audio-decode-failed"},
  };
  // The code is all the app gets: message and details stay empty for each of these failures.
  for (const auto& c : cases) {
    const MethodReply reply = call(c.method, c.arguments);
    ASSERT_TRUE(reply.isError()) << c.name;
    EXPECT_EQ(reply.code, c.code) << c.name;
    EXPECT_FALSE(reply.message.has_value()) << c.name;
    EXPECT_TRUE(reply.details.isNull()) << c.name;
  }
}

TEST_F(VideoAudioChannelTest, ProbeAndDecodeAnswerTracksAndFloatData) {
  const MethodReply probe = call("probeSessionAudio", ChannelMap{{"path", path(clips().stereoToneM4a())}});
  ASSERT_TRUE(probe.isSuccess());
  const auto& tracks = *probe.value.asList();
  ASSERT_EQ(tracks.size(), 1u);
  const auto& track = *tracks[0].asMap();
  std::vector<std::string> keys;
  for (const auto& [key, value] : track.entries()) keys.push_back(key);
  // Compared as a list, so the order of the keys counts as well as their names.
  EXPECT_EQ(keys, (std::vector<std::string>{"index", "durationUs", "channels", "sampleRate"}));
  EXPECT_EQ(track.find("sampleRate")->as<std::int64_t>(), 48'000);

  const MethodReply decode = call("decodeSessionAudio", ChannelMap{{"path", path(clips().stereoToneM4a())},
                                                                   {"streamIndex", 0},
                                                                   {"startUs", 0},
                                                                   {"durationUs", 1'000'000},
                                                                   {"sampleRate", 44'100}});
  ASSERT_TRUE(decode.isSuccess());
  ASSERT_TRUE(decode.value.is<std::vector<float>>());
  // One second at 44,100 Hz, 2 channels and 4 bytes a sample: 44,100 x 2 x 4 = 352,800 bytes. The
  // track itself runs at 48,000 Hz, so this also shows that the requested rate is applied.
  EXPECT_EQ(decode.value.as<std::vector<float>>().size() * sizeof(float), 352'800u);

  const auto output = clips().folder() / "channel_mix.m4a";
  const MethodReply encode =
      call("encodeSessionAudio", ChannelMap{{"path", path(clips().toneWav44k())}, {"outputPath", path(output)}});
  ASSERT_TRUE(encode.isSuccess());
  // The result of an encode is the file at outputPath; the reply carries no value.
  EXPECT_TRUE(encode.value.isNull());
  EXPECT_TRUE(std::filesystem::exists(output));
}

// A three-hour 8 kHz AAC recording, near silent but for 30 min of loud noise from 4,321 s on, read by the
// envelope build through the app's decoder and this host in 10 s pieces: every piece lands where it was asked
// for, so the loud section starts and ends in the right bins, far into the file.
TEST_F(VideoAudioChannelTest, ALongCompressedRecordingsEnvelopeFindsItsLoudSectionInPlace) {
  // The volume filter has to work out its expression for each frame, since by default it does so
  // once, at the start, where the time is of no use. The factor 0.001 lowers the noise by 60 dB
  // outside the loud section.
  const std::string day = path(clips().make(
      "day.m4a", {"-f", "lavfi", "-i", "anoisesrc=c=white:a=0.3:r=8000:d=10800", "-af",
                  "volume=volume='if(between(t,4321,6121),1,0.001)':eval=frame", "-c:a", "aac", "-aac_coder", "fast",
                  "-b:a", "16k", "-ac", "1"}));
  // Uses the app's own decoder class on the same hub, so its requests reach the fixture's
  // extractor.
  session_audio::MethodChannelSessionAudioDecoder decoder(hub.appEnd());
  const auto streams = await(decoder.probe(day));
  ASSERT_EQ(streams.size(), 1u);
  // In microseconds, with 0.1 s of room.
  EXPECT_NEAR(double(streams[0].durationUs), 10'800e6, 0.1e6);
  bool heardAny = false;
  const auto envelope = await(video_sync::buildRecordingLoudnessEnvelope(decoder, streams[0].durationUs, {}, {}, day,
                                                                      streams[0].index, &heardAny));
  ASSERT_TRUE(envelope);
  EXPECT_TRUE(heardAny);
  // 10,800 s in at least 108,000 bins, which makes a bin 100 ms long.
  ASSERT_GE(envelope->levelsDb.size(), 108'000u);
  const auto& levels = envelope->levelsDb;
  // Starts past the end so that std::min can lower it. Should no bin be loud, it stays there and
  // lastLoud stays 0, and both edge checks fail.
  std::size_t firstLoud = levels.size();
  std::size_t lastLoud = 0;
  for (std::size_t bin = 0; bin < levels.size(); ++bin) {
    // The threshold lies between the quiet level, below -60 dB, and the loud one, above -25 dB.
    if (levels[bin] > -40.0f) {
      firstLoud = std::min(firstLoud, bin);
      lastLoud = bin;
    }
  }
  // The section's edges within 200 ms, allowing for the encoder's delay; quiet and loud clearly apart.
  EXPECT_NEAR(double(firstLoud), 43'210.0, 2.0);
  EXPECT_NEAR(double(lastLoud), 61'209.0, 2.0);
  // These bins lie at 2,000 s, 5,000 s and 10,000 s: before, inside and after the loud section.
  EXPECT_LT(levels[20'000], -60.0f);
  EXPECT_GT(levels[50'000], -25.0f);
  EXPECT_LT(levels[100'000], -60.0f);
}

TEST_F(VideoAudioChannelTest, ExtractArgumentsAreCheckedAtOnce) {
  const std::string video = path(clips().videoWithAudio());
  // The video exists and has sound, so the arguments alone are the reason for refusal: zero
  // duration, no rate, a rate of zero, a fractional start, no path, and a length that would come
  // to about 1.5 million million samples for one channel.
  const ChannelMap refused[] = {
      {{"path", video}, {"startMs", 0}, {"durationMs", 0}, {"targetSampleRate", 16'000}},
      {{"path", video}, {"startMs", 0}, {"durationMs", 1'000}},
      {{"path", video}, {"startMs", 0}, {"durationMs", 1'000}, {"targetSampleRate", 0}},
      {{"path", video}, {"startMs", 0.5}, {"durationMs", 1'000}, {"targetSampleRate", 16'000}},
      {{"startMs", 0}, {"durationMs", 1'000}, {"targetSampleRate", 16'000}},
      // An absurd reservation: a year of audio at 48 kHz.
      {{"path", video}, {"startMs", 0}, {"durationMs", std::int64_t{31'536'000'000}}, {"targetSampleRate", 48'000}},
  };
  for (const auto& arguments : refused) {
    const MethodReply reply = call("extractAudioWindow", arguments);
    ASSERT_TRUE(reply.isError());
    EXPECT_EQ(reply.code, "video-audio-args-invalid");
    // One fixed message serves all these cases, so it does not tell which argument was wrong.
    EXPECT_EQ(reply.message, std::string(DesktopVideoAudioExtractor::kArgsInvalidMessage));
  }
}

TEST_F(VideoAudioChannelTest, ExtractAnswersAWindowOrNull) {
  const MethodReply early = call("extractAudioWindow", ChannelMap{{"path", path(clips().videoWithAudio())},
                                                                  {"startMs", -500},
                                                                  {"durationMs", 500},
                                                                  {"targetSampleRate", 8'000}});
  ASSERT_TRUE(early.isSuccess());
  const auto& window = *early.value.asMap();
  // A start before the file is moved to 0 and the length is kept, so the window covers 0 to 500 ms
  // instead of being empty. The reply states the start actually used, which the caller needs to
  // place the samples.
  EXPECT_EQ(window.find("startMs")->as<std::int64_t>(), 0);
  EXPECT_EQ(window.find("sampleRate")->as<std::int64_t>(), 8'000);
  // 0.5 s at 8,000 Hz is 4,000 samples, with 2 either way allowed.
  EXPECT_NEAR(double(window.find("samples")->as<std::vector<float>>().size()), 4'000.0, 2.0);

  // A video without sound and a missing file are not errors here: both succeed with null, whereas
  // the session audio probe answers a missing file with a code.
  for (const auto& nothing : {clips().videoWithoutAudio(), clips().folder() / "missing.mp4"}) {
    const MethodReply reply = call("extractAudioWindow", ChannelMap{{"path", path(nothing)},
                                                                    {"startMs", 0},
                                                                    {"durationMs", 500},
                                                                    {"targetSampleRate", 8'000}});
    ASSERT_TRUE(reply.isSuccess()) << nothing;
    EXPECT_TRUE(reply.value.isNull()) << nothing;
  }
}

TEST_F(VideoAudioChannelTest, MethodNamesMatchExactly) {
  // Two names differ from real methods only in case, and the third belongs to the poster frame
  // channel.
  for (const char* method : {"ProbeSessionAudio", "extractaudiowindow", "posterFrame"}) {
    EXPECT_TRUE(call(method, ChannelMap{{"path", "x"}}).isNotImplemented()) << method;
  }
}

// Extractions run one at a time in the order asked; a session-audio decode does not wait behind them.
TEST_F(VideoAudioChannelTest, ExtractionsRunInOrderWhileADecodePassesThem) {
  QSemaphore release;
  // Occupies the extraction worker until the semaphore is released, so the extractions asked for
  // below can only queue. The semaphore is held by reference and must outlive this task.
  extractor.extractionQueue().start([&release] { release.acquire(); });

  std::vector<std::string> answered;
  const auto extract = [&](const char* name, std::int64_t startMs) {
    app.invokeMethod("extractAudioWindow",
                     ChannelMap{{"path", path(clips().videoWithAudio())},
                                {"startMs", startMs},
                                {"durationMs", 200},
                                {"targetSampleRate", 8'000}},
                     [&answered, name](MethodReply reply) {
                       EXPECT_TRUE(reply.isSuccess());
                       answered.push_back(name);
                     });
  };
  // The earlier request has the later start time, so running them by position in the video would
  // show up as a wrong order.
  extract("first", 100);
  extract("second", 0);
  // Asked last, yet it must be answered first, because it does not go through the blocked queue.
  app.invokeMethod("decodeSessionAudio",
                   ChannelMap{{"path", path(clips().stereoToneM4a())},
                              {"streamIndex", 0},
                              {"startUs", 0},
                              {"durationUs", 100'000},
                              {"sampleRate", 8'000}},
                   [&answered](MethodReply reply) {
                     EXPECT_TRUE(reply.isSuccess());
                     answered.push_back("decode");
                   });
  // Waits for whichever answer comes first; with the queue still blocked, that can only be the
  // decode.
  ASSERT_TRUE(quorvane::testing::runLoopUntil([&] { return !answered.empty(); }));
  EXPECT_EQ(answered, std::vector<std::string>{"decode"});

  release.release();
  // Both extractions run after the blocking task, so three answers also mean that task has
  // finished with the local semaphore.
  ASSERT_TRUE(quorvane::testing::runLoopUntil([&] { return answered.size() == 3; }));
  EXPECT_EQ(answered, (std::vector<std::string>{"decode", "first", "second"}));
}

// The window going at quit takes the extractor with it: an extraction under way is not waited for, and the
// ones queued behind it are dropped and answered then instead of being decoded.
TEST_F(VideoAudioChannelTest, GoingNeitherWaitsForWorkUnderWayNorStartsWhatWaits) {
  // A hub and extractor apart from the fixture's, because this test destroys the extractor halfway
  // through while the app's end lives on to receive the answers.
  ChannelHub own;
  auto going = std::make_unique<DesktopVideoAudioExtractor>(own.hostEnd());
  MethodChannel ownApp{own.appEnd(), "quorvane/video_audio"};
  // The one extraction worker held as a long decode would hold it; released only should the extractor's end
  // still wait for it after this long.
  auto release = std::make_shared<QSemaphore>();
  going->extractionQueue().start([release] { release->acquire(); });
  std::atomic<bool> gone{false};
  std::atomic<bool> hadToRelease{false};
  std::thread watchdog([release, &gone, &hadToRelease] {
    // Gives the destructor about 30 s, 300 rounds of 100 ms, before freeing the worker so that the
    // test fails rather than hangs.
    for (int i = 0; i < 300 && !gone; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (!gone) {
      hadToRelease = true;
      release->release();
    }
  });
  // Declared before the requests and kept at this size, as each callback holds a reference to it
  // and writes to its own slot.
  std::vector<std::optional<MethodReply>> answers(3);
  for (std::size_t i = 0; i < answers.size(); ++i) {
    ownApp.invokeMethod("extractAudioWindow",
                        ChannelMap{{"path", path(clips().videoWithAudio())},
                                   {"startMs", 0},
                                   {"durationMs", 200},
                                   {"targetSampleRate", 8'000}},
                        [&answers, i](MethodReply reply) { answers[i] = std::move(reply); });
  }
  quorvane::testing::drainEvents();  // the asks reach the extractor and queue behind the held worker
  going.reset();
  gone = true;
  // The thread refers to the two local flags, so it must have ended before they go, and the value
  // read next is then final.
  watchdog.join();
  EXPECT_FALSE(hadToRelease) << "the extractor's end waited for the work under way";
  // Delivers the answers given while the extractor was being destroyed; before this they may still
  // be waiting in the main loop.
  quorvane::testing::drainEvents();
  for (std::size_t i = 0; i < answers.size(); ++i) {
    ASSERT_TRUE(answers[i].has_value()) << i;
    // Any reply but a success will do: the point is that each request is answered and none is
    // decoded.
    EXPECT_FALSE(answers[i]->isSuccess()) << "extraction " << i << " ran after the extractor went";
  }
  // Lets the blocked task return now that the checks no longer need it held.
  release->release();
}

}  // namespace
}  // namespace quorvane::host
