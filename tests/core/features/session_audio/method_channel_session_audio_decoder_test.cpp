/*
 * Checks the session audio decoder from the application's side of a method channel, with the test
 * playing the host. A test puts a reply in `answer`, calls the decoder, then looks at the value or
 * exception that came back and, where the request matters, at the calls the host recorded. The hub
 * joins the two ends: a request goes from the decoder to the handler, and the reply returns the
 * same way while `await` waits. The last test needs no channel and hands raw bytes straight to the
 * float reader.
 */
#include "core/features/session_audio/data/method_channel_session_audio_decoder.h"

#include <gtest/gtest.h>

#include <cstring>

#include "core/features/session_audio/domain/session_audio_exception.h"
#include "core/platform/channels/channel_hub.h"
#include "core/platform/channels/method_channel_error.h"
#include "tests/support/main_loop.h"

namespace quorvane::session_audio {
namespace {

using channels::ChannelBytes;
using channels::ChannelList;
using channels::ChannelMap;
using channels::ChannelValue;
using channels::MethodReply;
using quorvane::testing::await;

// The host end answers every call with the reply the test sets, and keeps the calls it saw.
class SessionAudioDecoderChannelTest : public ::testing::Test {
 protected:
  SessionAudioDecoderChannelTest() {
    // The handler keeps the call before it replies, and reads `answer` only when a call arrives,
    // so a test can change the reply between calls without registering again.
    host.setMethodCallHandler([this](const channels::MethodCall& call, channels::MethodResult result) {
      calls.push_back(call);
      result.send(answer);
    });
  }

  // 250 µs at 8 kHz: a window of two stereo frames.
  AudioPcmWindow decodeAnswered(ChannelValue value, std::int64_t durationUs = 250) {
    // The reply has to be in place before the call goes out. At 8,000 Hz the default 250 µs is 2
    // frames, so 4 floats are the most an answer may hold.
    answer = MethodReply::success(std::move(value));
    return await(
        decoder.decode({.path = "/a.m4a", .streamIndex = 1, .startUs = 5, .durationUs = durationUs, .sampleRate = 8'000}));
  }

  // Declared before `host` and `decoder`, which are built from its two ends, and so destroyed
  // after them.
  channels::ChannelHub hub;
  channels::MethodChannel host{hub.hostEnd(), "quorvane/video_audio"};
  MethodChannelSessionAudioDecoder decoder{hub.appEnd()};
  MethodReply answer = MethodReply::success({});
  std::vector<channels::MethodCall> calls;
};

ChannelBytes floatBytes(std::initializer_list<float> values) {
  ChannelBytes bytes(values.size() * 4);
  std::memcpy(bytes.data(), std::data(values), bytes.size());
  return bytes;
}

TEST_F(SessionAudioDecoderChannelTest, DecodeSendsTheRequestAndKeepsItsStartAndRate) {
  const AudioPcmWindow window = decodeAnswered(std::vector<float>{0.5f, -0.5f});
  EXPECT_EQ(window.samples, (std::vector<float>{0.5f, -0.5f}));
  EXPECT_EQ(window.startUs, 5);
  EXPECT_EQ(window.sampleRate, 8'000);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].method, "decodeSessionAudio");
  std::vector<std::string> keys;
  // The keys are gathered in the order of the entries, so the comparison fixes their order as well
  // as their names.
  for (const auto& [key, value] : calls[0].arguments.asMap()->entries()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"path", "streamIndex", "startUs", "durationUs", "sampleRate"}));
}

TEST_F(SessionAudioDecoderChannelTest, DecodeAnswersOfTheWrongShapeAreInvalidFiles) {
  EXPECT_EQ(decodeAnswered(floatBytes({1, 2, 3, 4})).samples, (std::vector<float>{1, 2, 3, 4}));  // 16 bytes
  // Twelve bytes or three floats are below the window's four, so what is refused there is the half
  // stereo frame and not the length. The others are null, a list, and doubles in place of 32-bit
  // floats.
  for (ChannelValue wrong : {ChannelValue(floatBytes({1, 2, 3})), ChannelValue(), ChannelValue(ChannelList{1.0}),
                             ChannelValue(std::vector<double>{1, 2}), ChannelValue(std::vector<float>{1, 2, 3})}) {
    try {
      decodeAnswered(wrong);
      ADD_FAILURE() << "accepted an answer of kind " << int(wrong.kind());
    } catch (const SessionAudioException& error) {
      EXPECT_EQ(error.failure(), SessionAudioFailure::invalidFile);
      EXPECT_STREQ(error.what(), "session-audio-invalidFile");
    }
  }
}

// The host fills a window of ceil(duration × rate) frames; an answer holding more than that is refused, in
// either form, while a shorter one (the end of the file) is kept.
TEST_F(SessionAudioDecoderChannelTest, AnswersLongerThanTheAskedWindowAreInvalidFiles) {
  struct Case {
    const char* name;
    std::int64_t durationUs;
    std::size_t frames;
    bool accepted;
  };
  // The limit is duration × 8,000 / 1,000,000, rounded up: 126 µs is 1.008 frames and allows 2,
  // while 125 µs is exactly 1 and refuses 2. A full second allows 8,000, so 3 frames pass.
  const Case cases[] = {
      {"exactly the window", 250, 2, true},
      {"a partial last frame rounds up", 126, 2, true},
      {"shorter, at the end of the file", 1'000'000, 3, true},
      {"one frame over", 250, 3, false},
      {"one frame over a rounded-up window", 125, 2, false},
      {"a whole second for a tiny window", 250, 8'000, false},
  };
  for (const Case& c : cases) {
    std::vector<float> samples(2 * c.frames, 0.25f);
    ChannelBytes bytes(samples.size() * 4);
    std::memcpy(bytes.data(), samples.data(), bytes.size());
    for (ChannelValue value : {ChannelValue(samples), ChannelValue(bytes)}) {
      // Read before the move below, after which `value` may no longer tell its kind.
      const bool asBytes = value.is<ChannelBytes>();
      try {
        const AudioPcmWindow window = decodeAnswered(std::move(value), c.durationUs);
        EXPECT_TRUE(c.accepted) << c.name << (asBytes ? " (bytes)" : " (floats)");
        EXPECT_EQ(window.samples, samples) << c.name;
      } catch (const SessionAudioException& error) {
        EXPECT_FALSE(c.accepted) << c.name << (asBytes ? " (bytes)" : " (floats)");
        EXPECT_EQ(error.failure(), SessionAudioFailure::invalidFile) << c.name;
      }
    }
  }
}

TEST_F(SessionAudioDecoderChannelTest, HostErrorsKeepTheirCodes) {
  struct Case {
    MethodReply reply;
    std::string code;
  };
  const Case cases[] = {
      {MethodReply::error("audio-invalid"), "audio-invalid"},
      {MethodReply::error("audio-decode-failed"), "audio-decode-failed"},
      {MethodReply::error("video-audio-unavailable", "Video audio extractor is unavailable."), "video-audio-unavailable"},
      {MethodReply::notImplemented(), channels::MethodChannelError::kNotImplemented},
  };
  for (const auto& c : cases) {
    answer = c.reply;
    // Another exception type would escape this try and fail the test, so the host's code has to
    // arrive as a MethodChannelError.
    try {
      await(decoder.probe("/a.m4a"));
      ADD_FAILURE() << c.code;
    } catch (const channels::MethodChannelError& error) {
      EXPECT_EQ(error.code(), c.code);
      EXPECT_EQ(error.message(), c.reply.message);
    }
  }
}

TEST_F(SessionAudioDecoderChannelTest, ProbeReadsNumbersAndRefusesIncompleteEntries) {
  // Whole and fractional numbers are both taken; a duration of 1,500.9 µs loses its fraction and
  // gives 1,500.
  answer = MethodReply::success(ChannelList{
      ChannelMap{{"index", 1}, {"durationUs", 2'000'000}, {"channels", 2}, {"sampleRate", 48'000}},
      ChannelMap{{"index", 3.0}, {"durationUs", 1'500.9}, {"channels", 1}, {"sampleRate", 44'100.0}},
  });
  EXPECT_EQ(await(decoder.probe("/a.m4a")),
            (std::vector<AudioStreamInfo>{{1, 2'000'000, 2}, {3, 1'500, 1}}));

  answer = MethodReply::success(ChannelList{});
  EXPECT_TRUE(await(decoder.probe("/a.m4a")).empty());

  // A null answer is a failure of its own, unlike the empty list above, which gives an empty
  // result.
  answer = MethodReply::success({});
  try {
    await(decoder.probe("/a.m4a"));
    ADD_FAILURE() << "a null probe answer was accepted";
  } catch (const SessionAudioException& error) {
    EXPECT_EQ(error.failure(), SessionAudioFailure::unsupported);
  }

  // In turn: no sample rate, an index sent as text, and a list where a map belongs. These raise
  // std::invalid_argument, not a SessionAudioException.
  for (ChannelValue entry : {ChannelValue(ChannelMap{{"index", 0}, {"durationUs", 1}, {"channels", 2}}),
                             ChannelValue(ChannelMap{{"index", "0"}, {"durationUs", 1}, {"channels", 2}, {"sampleRate", 1}}),
                             ChannelValue(ChannelList{1})}) {
    answer = MethodReply::success(ChannelList{entry});
    EXPECT_THROW(await(decoder.probe("/a.m4a")), std::invalid_argument);
  }
}

TEST_F(SessionAudioDecoderChannelTest, EncodeSendsTheWavAndTheOutput) {
  // The output comes first in the call, the WAV second; `answer` is still the fixture's null
  // reply, which encoding accepts.
  await(decoder.encodeMix("/out/mix.m4a", "/tmp/mix.wav"));
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].method, "encodeSessionAudio");
  const auto& arguments = *calls[0].arguments.asMap();
  EXPECT_EQ(*arguments.find("path")->asString(), "/tmp/mix.wav");
  EXPECT_EQ(*arguments.find("outputPath")->asString(), "/out/mix.m4a");
}

TEST(DecodeLittleEndianFloat32, ReadsAnyAlignmentAndIgnoresAPartialFloat) {
  // 1.0f is 00 00 80 3F little-endian; placed at byte offsets 2 and 8 of a larger buffer.
  std::vector<std::uint8_t> buffer(16, 0);
  const std::uint8_t one[4] = {0x00, 0x00, 0x80, 0x3F};
  std::memcpy(buffer.data() + 2, one, 4);
  std::memcpy(buffer.data() + 8, one, 4);
  EXPECT_EQ(decodeLittleEndianFloat32(std::span(buffer).subspan(2, 4)), std::vector<float>{1.0f});
  // Seven bytes hold one float and three bytes over, which are dropped.
  EXPECT_EQ(decodeLittleEndianFloat32(std::span(buffer).subspan(8, 7)), std::vector<float>{1.0f});
  EXPECT_TRUE(decodeLittleEndianFloat32({}).empty());
}

}  // namespace
}  // namespace quorvane::session_audio
