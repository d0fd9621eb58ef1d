/*
 * Runs the extractor against a host played by the test on the other end of an in-memory channel
 * hub. A test sets the next reply, the extractor sends its call, and the handler records that call
 * and returns the reply. What is checked is the window made from the reply, the arguments the host
 * received and the log records that explain an empty result.
 */
#include "core/features/video_sync/data/method_channel_video_audio_extractor.h"

#include <gtest/gtest.h>

#include <cstring>

#include "core/platform/channels/channel_hub.h"
#include "tests/support/main_loop.h"
#include "tests/support/scoped_app_logging.h"

namespace quorvane::video_sync {
namespace {

using channels::ChannelBytes;
using channels::ChannelMap;
using channels::ChannelValue;
using channels::MethodReply;
using quorvane::testing::await;

// The floats are copied in the machine's own byte order, so they match the little-endian reply key
// on a little-endian machine.
ChannelBytes floatBytes(std::initializer_list<float> values) {
  ChannelBytes bytes(values.size() * 4);
  std::memcpy(bytes.data(), std::data(values), bytes.size());
  return bytes;
}

// The host end answers every call with the reply the test sets and keeps the calls it saw.
class VideoAudioChannelExtractorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Verbosity is raised before any call is made, so that no record the tests count is dropped
    // for its level.
    await(logging_.log().setVerbosity(DiagnosticLogVerbosity::Trace));
    host_.setMethodCallHandler([this](const channels::MethodCall& call, channels::MethodResult result) {
      calls_.push_back(call);
      result.send(answer_);
    });
  }

  std::optional<VideoAudioWindow> extractAnswered(MethodReply answer) {
    // The reply has to be in place before the call goes out, because the handler sends whatever
    // answer_ holds at that moment. It stays set for later calls until replaced.
    answer_ = std::move(answer);
    return await(extractor_.extract({}, "/home/driver/footage/GX010042.MP4", 2'000, 1'000, 8'000));
  }
  std::vector<DiagnosticLogEntry> records(std::string_view message) { return logging_.recordsOf("audio_slate", message); }

  quorvane::testing::ScopedAppLogging logging_;
  // The hub is declared ahead of the channel and the extractor because both are built from its
  // ends. Members are destroyed in reverse order, so the hub also outlives them.
  channels::ChannelHub hub_;
  channels::MethodChannel host_{hub_.hostEnd(), "quorvane/video_audio"};
  MethodChannelVideoAudioExtractor extractor_{hub_.appEnd()};
  MethodReply answer_ = MethodReply::success({});
  std::vector<channels::MethodCall> calls_;
};

TEST_F(VideoAudioChannelExtractorTest, RepliesBecomeWindowsOrNothing) {
  struct Case {
    const char* name;
    ChannelValue reply;
    std::optional<std::vector<float>> samples;  // none: no window
    std::int64_t rate = 0;
    std::int64_t startMs = 0;
  };
  // A start reported by the host replaces the requested 2,000, as with 1,990 in the first case.
  // Real numbers lose their fraction: 8,000.9 becomes 8,000 and 2,000.7 becomes 2,000. Six bytes
  // are one and a half floats, so that reply is refused whole instead of being cut to one sample.
  const Case cases[] = {
      {"float samples", ChannelMap{{"samples", std::vector<float>{0.5f, -0.5f}}, {"sampleRate", 8'000}, {"startMs", 1'990}},
       std::vector<float>{0.5f, -0.5f}, 8'000, 1'990},
      {"little-endian bytes, real-number rate and start",
       ChannelMap{{"samplesF32LE", floatBytes({0.25f, 1.0f, -1.0f})}, {"sampleRate", 8'000.9}, {"startMs", 2'000.7}},
       std::vector<float>{0.25f, 1.0f, -1.0f}, 8'000, 2'000},
      {"no start: the requested one", ChannelMap{{"samples", std::vector<float>{0.1f}}, {"sampleRate", 8'000}},
       std::vector<float>{0.1f}, 8'000, 2'000},
      {"bytes not whole floats", ChannelMap{{"samplesF32LE", ChannelBytes(6, 0)}, {"sampleRate", 8'000}}, std::nullopt},
      {"no samples", ChannelMap{{"samples", std::vector<float>{}}, {"sampleRate", 8'000}}, std::nullopt},
      {"samples of another type", ChannelMap{{"samples", std::vector<double>{0.5}}, {"sampleRate", 8'000}}, std::nullopt},
      {"rate 0", ChannelMap{{"samples", std::vector<float>{0.5f}}, {"sampleRate", 0}}, std::nullopt},
      {"no rate", ChannelMap{{"samples", std::vector<float>{0.5f}}}, std::nullopt},
      {"not a map", ChannelValue(std::string("samples")), std::nullopt},
  };
  for (const auto& c : cases) {
    // Every case is a successful reply, so a missing window here comes from the reply's content
    // and not from a channel error.
    const auto window = extractAnswered(MethodReply::success(c.reply));
    ASSERT_EQ(window.has_value(), c.samples.has_value()) << c.name;
    if (!window) continue;
    EXPECT_EQ(window->samples, *c.samples) << c.name;
    EXPECT_EQ(window->sampleRate, c.rate) << c.name;
    EXPECT_EQ(window->startMs, c.startMs) << c.name;
  }
  // Six of the nine cases give no window, and each of them must leave one record.
  EXPECT_EQ(records("Audio window extraction returned no usable samples").size(), 6u);

  ASSERT_FALSE(calls_.empty());
  EXPECT_EQ(calls_[0].method, "extractAudioWindow");
  std::vector<std::string> keys;
  for (const auto& [key, value] : calls_[0].arguments.asMap()->entries()) keys.push_back(key);
  // The comparison covers the order of the keys as well as their names, so an added, renamed or
  // moved argument fails here.
  EXPECT_EQ(keys, (std::vector<std::string>{"path", "startMs", "durationMs", "targetSampleRate"}));
  EXPECT_EQ(calls_[0].arguments.asMap()->find("targetSampleRate")->as<std::int64_t>(), 8'000);
}

TEST_F(VideoAudioChannelExtractorTest, NullErrorsAndAMissingHostAnswerNothing) {
  EXPECT_FALSE(extractAnswered(MethodReply::success({})).has_value());
  EXPECT_TRUE(records("Audio window extraction returned no usable samples").empty());  // null is quiet

  EXPECT_FALSE(extractAnswered(MethodReply::error("video-audio-failed", "no audio stream")).has_value());
  const auto failed = records("Audio window extraction failed");
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0].level, DiagnosticLogLevel::Warning);
  EXPECT_EQ(*failed[0].fields->find("code")->asString(), "video-audio-failed");
  EXPECT_EQ(*failed[0].fields->find("message")->asString(), "no audio stream");
  // The user's folders stay out of the log.
  EXPECT_EQ(failed[0].fields->find("path")->asString()->find("driver"), std::string::npos);

  // Without a handler nobody answers on the host's side. The extractor must turn that into an
  // empty result under its own message, apart from the failure logged above.
  host_.setMethodCallHandler({});
  EXPECT_FALSE(await(extractor_.extract({}, "/v/a.MP4", 0, 1'000, 16'000)).has_value());
  EXPECT_EQ(records("Audio window extraction channel unavailable").size(), 1u);
}

}  // namespace
}  // namespace quorvane::video_sync
