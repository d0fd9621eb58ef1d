/*
 * Tests the description of a video file's picture and sound: reading it from JSON, writing it
 * back, comparing two of them and printing one. Every field is optional, and unknown is kept apart
 * from a real value throughout. Reading drops unusable values, writing leaves unknown fields out,
 * and comparing passes over what one side doesn't know.
 */
#include "core/features/session_video/domain/video_media_format.h"

#include <gtest/gtest.h>

#include "core/features/session_video/domain/video_json_type_error.h"

namespace quorvane::session_video {
namespace {

// If no field survives the read there is no format at all, rather than one with every field
// unknown.
TEST(VideoMediaFormatTest, ReadingTakesOnlyUsableValues) {
  struct Case {
    const char* name;
    const char* json;
    std::optional<VideoMediaFormat> expected;
  };
  // One bad value does not spoil the others: a hasAudio given as text is dropped while the channel
  // count beside it stays. Truncation turns 1.9 into 1.
  const Case cases[] = {
      {"not an object", "[1920, 1080]", std::nullopt},
      {"null", "null", std::nullopt},
      {"empty object", "{}", std::nullopt},
      {"only a zero width", R"({"displayWidth": 0})", std::nullopt},
      {"negative sizes and blank codecs", R"({"displayWidth": -5, "videoCodec": "  ", "audioCodec": ""})",
       std::nullopt},
      {"nulls read as absent", R"({"displayWidth": null, "hasAudio": null})", std::nullopt},
      {"fractions are truncated", R"({"displayWidth": 1920.7, "displayHeight": 1.9})",
       VideoMediaFormat{.displayWidth = 1920, .displayHeight = 1}},
      {"codecs trimmed", R"({"videoCodec": " hevc\n", "audioCodec": "aac"})",
       VideoMediaFormat{.videoCodec = "hevc", .audioCodec = "aac"}},
      {"hasAudio only as a boolean", R"({"hasAudio": "true", "audioChannels": 2})",
       VideoMediaFormat{.audioChannels = 2}},
      {"a codec that is not text is absent", R"({"videoCodec": 264, "hasAudio": false})",
       VideoMediaFormat{.hasAudio = false}},
      {"every field",
       R"({"displayWidth": 3840, "displayHeight": 2160, "videoCodec": "h264", "hasAudio": true,
           "audioCodec": "aac", "audioSampleRateHz": 48000, "audioChannels": 2})",
       VideoMediaFormat{3840, 2160, "h264", "aac", true, 48000, 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(VideoMediaFormat::maybeFromJson(Json::parse(c.json)), c.expected);
  }
}

TEST(VideoMediaFormatTest, ANumberKeyHoldingAnotherKindFailsTheRead) {
  // Number fields are stricter than codecs and hasAudio, where a value of the wrong kind is merely
  // dropped. Here it throws, although null still reads as absent.
  for (const char* json : {R"({"displayWidth": "1920"})", R"({"audioChannels": true})",
                           R"({"audioSampleRateHz": [48000]})", R"({"displayHeight": {}})"}) {
    SCOPED_TRACE(json);
    EXPECT_THROW(VideoMediaFormat::maybeFromJson(Json::parse(json)), VideoJsonTypeError);
  }
}

TEST(VideoMediaFormatTest, JsonHoldsTheKnownFieldsInOrderAndReadsBack) {
  // Positional values follow the member order, with both codecs before hasAudio. The JSON puts
  // hasAudio between the codecs, so the two orders must not be mixed up.
  const VideoMediaFormat full{3840, 2160, "h264", "aac", true, 48000, 2};
  EXPECT_EQ(full.toJson().dump(),
            R"({"displayWidth":3840,"displayHeight":2160,"videoCodec":"h264","hasAudio":true,"audioCodec":"aac",)"
            R"("audioSampleRateHz":48000,"audioChannels":2})");
  EXPECT_EQ(VideoMediaFormat::maybeFromJson(full.toJson()), full);
  // A known false is written, so "no sound" survives the round trip and is not mistaken for
  // unknown.
  EXPECT_EQ(VideoMediaFormat{.hasAudio = false}.toJson().dump(), R"({"hasAudio":false})");
}

TEST(VideoMediaFormatTest, MismatchNamesTheFirstDifferenceBothSidesKnow) {
  const VideoMediaFormat size1080{.displayWidth = 1920, .displayHeight = 1080};
  struct Case {
    const char* name;
    VideoMediaFormat a;
    VideoMediaFormat b;
    std::optional<std::string> expected;
  };
  // The size counts as known when either dimension is set, so a lone width of 1280 is compared
  // with 1920x1080 and the missing height prints as null. Other fields need a value on both sides
  // to differ. Codec names are compared exactly, so "hevc" and "HEVC" are a mismatch. Only the
  // first difference is reported: when size and codec both differ, the text names the size.
  const Case cases[] = {
      {"display size", size1080, {.displayWidth = 1920, .displayHeight = 1440}, "displaySize 1920x1080 vs 1920x1440"},
      {"one size unknown", size1080, {}, std::nullopt},
      {"width only on one side", {.displayWidth = 1280}, size1080, "displaySize 1280xnull vs 1920x1080"},
      {"codec case matters", {.videoCodec = "hevc"}, {.videoCodec = "HEVC"}, "videoCodec hevc vs HEVC"},
      {"codec unknown on one side", {.videoCodec = "hevc"}, {}, std::nullopt},
      {"audio presence", {.hasAudio = true}, {.hasAudio = false}, "hasAudio true vs false"},
      {"audio codec", {.audioCodec = "aac"}, {.audioCodec = "pcm_s16le"}, "audioCodec aac vs pcm_s16le"},
      {"sample rate", {.audioSampleRateHz = 48000}, {.audioSampleRateHz = 44100}, "audioSampleRate 48000 vs 44100"},
      {"channels", {.audioChannels = 2}, {.audioChannels = 1}, "audioChannels 2 vs 1"},
      {"size comes before codec",
       {.displayWidth = 1920, .videoCodec = "h264"},
       {.displayWidth = 1280, .videoCodec = "hevc"},
       "displaySize 1920xnull vs 1280xnull"},
      {"the same", {3840, 2160, "h264", "aac", true, 48000, 2}, {3840, 2160, "h264", "aac", true, 48000, 2},
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.a.mismatchAgainst(c.b), c.expected);
  }
}

TEST(VideoMediaFormatTest, TextFormPrintsUnknownValuesAsNull) {
  // The parentheses around the braced value are needed because the macro would otherwise split its
  // arguments at the commas inside the braces.
  EXPECT_EQ((VideoMediaFormat{1920, 1080, "hevc", "aac", true, 48000, 2}).toString(),
            "VideoMediaFormat(1920x1080, hevc, hasAudio=true, aac 48000Hz x2)");
  EXPECT_EQ(VideoMediaFormat{}.toString(), "VideoMediaFormat(nullxnull, null, hasAudio=null, null nullHz xnull)");
}

}  // namespace
}  // namespace quorvane::session_video
