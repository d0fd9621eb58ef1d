/*
 * Checks the rules of the track value and how the sync extractor reads sound from a decoder.
 * Tracks are built with checked(), copyWith() or fromJson(), and the tests hold these to the same
 * limits, reported as format errors with a short reason. The extractor tests use a fake decoder
 * that records its requests, so they can check both the samples returned and how the reading was
 * split up.
 */
#include "core/features/session_audio/domain/session_audio_track.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "core/features/session_audio/domain/session_audio_exception.h"
#include "core/features/session_audio/domain/session_audio_sync_extractor.h"
#include "tests/support/fake_session_audio_decoder.h"
#include "tests/support/main_loop.h"

namespace quorvane::session_audio {
namespace {

// A valid track with just the fields given here, used as the starting point that the other tests
// alter.
SessionAudioTrack recording() {
  return SessionAudioTrack::checked({.id = "t1", .label = "mic.wav", .fingerprint = "fp", .durationUs = 5'000'000});
}

// The reason of the format error `body` throws, or "" when it throws nothing.
template <typename Body>
std::string formatErrorOf(Body body) {
  try {
    body();
  } catch (const SessionAudioFormatError& error) {
    // Checked on each caught error, so the message and the reason cannot drift apart in any case
    // that uses this helper.
    EXPECT_EQ(std::string(error.what()), "session-audio-" + error.reason());
    return error.reason();
  }
  return "";
}

TEST(SessionAudioTrackTest, DefaultsSerialiseWithEveryKeyAndAZeroMapping) {
  const Json json = recording().toJson();
  // Fields without a value are written as null instead of being left out, so the count stays 25
  // even for this small track. The order of the keys is fixed too, from id to chainPositionUs.
  ASSERT_EQ(json.size(), 25u);
  EXPECT_EQ(json.begin().key(), "id");
  EXPECT_EQ((--json.end()).key(), "chainPositionUs");
  EXPECT_EQ(json["mapping"], Json({{"offsetUs", 0}}));
  EXPECT_TRUE(json["chainId"].is_null());
  EXPECT_EQ(json["kind"], "recording");
}

TEST(SessionAudioTrackTest, RoundTripKeepsEveryFieldNullsIncluded) {
  // Uses values that are easily lost: gains at both limits, a negative offset, a flag set to false
  // and a chain position of 0, which must not be read back as missing.
  SessionAudioTrack full = SessionAudioTrack::checked({.id = "v", .label = "GX010001.MP4", .fingerprint = "abc",
                                                       .durationUs = 9, .kind = SessionAudioKind::video,
                                                       .streamIndex = 2, .channels = 1, .enabled = true,
                                                       .gainDb = -60, .leftGainDb = 12, .rightGainDb = -3.5,
                                                       .blendChannels = true, .channelLevelsAuto = true,
                                                       .leftRumbleCut = true, .rightRumbleCut = false,
                                                       .mapping = {-2'000'000}, .syncSource = "chirp",
                                                       .autoOffsetUs = 7, .autoSyncSource = "chirp",
                                                       .videoGroupId = "g", .videoChapterIndex = 3,
                                                       .sourceDurationUs = 12, .recordingStartedAtMs = 1'700'000,
                                                       .chainId = "c", .chainPositionUs = 0});
  EXPECT_EQ(SessionAudioTrack::fromJson(full.toJson()), full);
  EXPECT_EQ(SessionAudioTrack::fromJson(recording().toJson()), recording());
}

TEST(SessionAudioTrackTest, MissingLevelsAndFlagsReadAsDefaults) {
  // These six keys may be absent, and the result equals a track that had the default values
  // written out.
  Json json = recording().toJson();
  for (const char* key : {"leftGainDb", "rightGainDb", "blendChannels", "channelLevelsAuto", "leftRumbleCut",
                          "rightRumbleCut"}) {
    json.erase(key);
  }
  EXPECT_EQ(SessionAudioTrack::fromJson(json), recording());
}

TEST(SessionAudioTrackTest, RuleViolationsAndWrongTypesAreFormatErrors) {
  struct Case {
    const char* name;
    const char* key;
    Json value;
    std::string reason;  // "" when accepted
  };
  // Each case replaces one key of a valid track, so the reason can come from that key alone. Gain
  // limits are inclusive: -60 and 12 pass, -60.5 and 12.5 do not. A chain id without a position is
  // refused, as the two belong together. A mapping may state a rate, but it has to be 1; other
  // rates, NaN included, get the reason audio-rate.
  const Case cases[] = {
      {"no channels", "channels", 0, "audio-track"},
      {"three channels", "channels", 3, "audio-track"},
      {"too quiet", "gainDb", -60.5, "audio-track"},
      {"too loud", "gainDb", 12.5, "audio-track"},
      {"quietest", "gainDb", -60, ""},
      {"loudest", "gainDb", 12, ""},
      {"empty id", "id", "", "audio-track"},
      {"lone chain id", "chainId", "c", "audio-track"},
      {"empty source", "sourceDurationUs", 0, "audio-track"},
      {"negative stream", "streamIndex", -1, "audio-track"},
      {"id not text", "id", 5, "audio-track"},
      {"unknown kind", "kind", "camera", "audio-track"},
      {"rate 1", "mapping", Json({{"offsetUs", 5}, {"rate", 1}}), ""},
      {"rate 1.5", "mapping", Json({{"offsetUs", 5}, {"rate", 1.5}}), "audio-rate"},
      {"rate NaN", "mapping", Json({{"rate", std::numeric_limits<double>::quiet_NaN()}}), "audio-rate"},
  };
  for (const Case& c : cases) {
    Json json = recording().toJson();
    json[c.key] = c.value;
    EXPECT_EQ(formatErrorOf([&] { SessionAudioTrack::fromJson(json); }), c.reason) << c.name;
  }
  // copyWith applies the rules again. NaN needs care in a range check, because it is neither below
  // -60 nor above 12.
  EXPECT_EQ(formatErrorOf([] { recording().copyWith({.gainDb = std::nan("")}); }), "audio-track");
}

TEST(SessionAudioTrackTest, CopyWithKeepsWhatIsLeftOut) {
  // Both chain fields are set in one call, since an id without a position would be refused.
  const SessionAudioTrack chained = recording().copyWith({.chainId = "c", .chainPositionUs = 4});
  const SessionAudioTrack copy = chained.copyWith({.enabled = true, .mapping = AudioTimeMapping{3}});
  EXPECT_EQ(copy.chainId, "c");
  EXPECT_EQ(copy.chainPositionUs, 4);
  EXPECT_TRUE(copy.enabled);
  EXPECT_EQ(copy.mapping.offsetUs, 3);
}

TEST(SessionAudioSyncExtractorTest, ReadsOneSecondPiecesFoldedToMono) {
  auto decoder = std::make_shared<testing::FakeSessionAudioDecoder>();
  // One value per channel, left 0.2 and right 0.6, so folding to mono gives their mean, 0.4.
  decoder->play("/a.wav", {0.2f, 0.6f});
  SessionAudioSyncExtractor extractor(decoder, 1);
  // Asks for 2,500 ms from 10 ms on at 8,000 samples a second. That makes pieces of 1 s, 1 s and
  // 0.5 s, starting at 10,000 µs, and 2.5 × 8,000 = 20,000 samples.
  const auto window = testing::await(extractor.extract({}, "/a.wav", 10, 2'500, 8'000));
  ASSERT_TRUE(window.has_value());
  ASSERT_EQ(decoder->requests.size(), 3u);
  std::vector<std::int64_t> starts, durations;
  for (const auto& request : decoder->requests) {
    starts.push_back(request.startUs);
    durations.push_back(request.durationUs);
    EXPECT_EQ(request.streamIndex, 1);
  }
  EXPECT_EQ(starts, (std::vector<std::int64_t>{10'000, 1'010'000, 2'010'000}));
  EXPECT_EQ(durations, (std::vector<std::int64_t>{1'000'000, 1'000'000, 500'000}));
  ASSERT_EQ(window->samples.size(), 20'000u);
  EXPECT_FLOAT_EQ(window->samples.back(), 0.4f);
  EXPECT_EQ(window->startMs, 10);

  // A length of zero is a valid request: it answers an empty window, not a missing one, and the
  // decoder is not asked, so the count stays at 3.
  const auto empty = testing::await(extractor.extract({}, "/a.wav", 0, 0, 8'000));
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->samples.empty());
  EXPECT_EQ(decoder->requests.size(), 3u);
}

TEST(SessionAudioSyncExtractorTest, CancellationAnswersNone) {
  auto decoder = std::make_shared<testing::FakeSessionAudioDecoder>();
  // Reports cancellation as soon as one request has been made. Three seconds would take three
  // pieces, so the extractor has to look between pieces, stop after the first and give no partial
  // window.
  SessionAudioSyncExtractor extractor(decoder, 0, [&] { return decoder->requests.size() == 1; });
  EXPECT_FALSE(testing::await(extractor.extract({}, "/a.wav", 0, 3'000, 8'000)).has_value());
  EXPECT_EQ(decoder->requests.size(), 1u);
}

}  // namespace
}  // namespace quorvane::session_audio
