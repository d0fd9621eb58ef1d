/*
 * Drives the slate detection job entries through the channel messages they take and return, using
 * synthetic audio whose slate positions are known to the sample. Sweeps are mixed into seeded
 * noise, wrapped in a message with the fields the entries share, and each test then adds the kind,
 * chunk or limit fields that its entry reads. Replies are unpacked as nested maps and lists, and
 * checked for field types as well as values. The last test spoils one part of a message at a time
 * and expects the job to fail with SlateJobMessageError.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "core/features/video_sync/data/slate_detection_jobs.h"

namespace quorvane::video_sync {
namespace {

using channels::ChannelList;
using channels::ChannelMap;

// A 600 ms Hann-windowed linear sweep, 2–5 kHz, as the slates play it.
void addChirp(std::vector<float>& audio, int64_t start, bool rising) {
  const int rate = 16'000;
  const int64_t n = 9'600;
  const double f0 = rising ? 2'000 : 5'000;
  const double f1 = rising ? 5'000 : 2'000;
  // Measured to the last sample, not to n, so the sweep reaches f1 exactly at i = n - 1.
  const double seconds = static_cast<double>(n - 1) / rate;
  for (int64_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / rate;
    const double hann = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(i) / (n - 1));
    // The phase is the integral of the rising or falling frequency, hence the halved t * t term.
    // Samples are added, so chirps and noise can overlap, and the caller must leave 9,600 samples
    // after start.
    audio[start + i] +=
        static_cast<float>(0.5 * hann * std::sin(2 * std::numbers::pi * (f0 * t + (f1 - f0) / seconds * t * t / 2)));
  }
}

std::vector<float> noise(size_t n) {
  // A fixed seed makes each run hear the same noise, so the thresholds below can't pass or fail by
  // chance.
  std::mt19937 generator(5);
  std::normal_distribution<float> distribution(0.0f, 0.03f);
  std::vector<float> audio(n);
  for (auto& sample : audio) sample = distribution(generator);
  return audio;
}

ChannelMap baseMessage(std::vector<float> audio) {
  ChannelMap message;
  message.set("audio", std::move(audio));
  // The rate has to be stored as a 64-bit integer: the same number as a double is refused, as the
  // wrongRate case below shows.
  message.set("sampleRate", std::int64_t{16'000});
  message.set("minPslr", 8.0);
  return message;
}

// The reference points into the value passed in. A reply whose map is used over several statements
// therefore has to sit in a named variable, while a temporary lasts just to the end of its own
// expression.
const ChannelMap& mapOf(const ChannelValue& value) { return *value.asMap(); }

TEST(SlateDetectionJobsTest, SingleKindEntryReportsConflictsAndRawCandidates) {
  auto audio = noise(16'000 * 5);
  addChirp(audio, 32'000, false);  // a start slate: down, then up
  addChirp(audio, 48'000, true);
  auto message = baseMessage(audio);
  message.set("slateKind", "start");
  const auto reply = detectSlateEntry(message);
  EXPECT_EQ(*mapOf(reply).find("rawCandidatesFound"), ChannelValue(true));
  const auto& detections = *mapOf(reply).find("detections")->asList();
  ASSERT_EQ(detections.size(), 1u);
  const auto& slate = mapOf(detections[0]);
  // 32,000 samples at 16 kHz are 2,000,000 µs, and 62.5 µs is one sample, so the offset may be off
  // by one sample at most.
  EXPECT_NEAR(slate.find("offsetMicros")->as<double>(), 2'000'000, 62.5);
  EXPECT_GE(slate.find("pslr")->as<double>(), 8.0);
  EXPECT_EQ(*slate.find("identifiedSlateKind"), ChannelValue("start"));
  EXPECT_EQ(*slate.find("identityConflict"), ChannelValue(false));

  // A lone chirp: candidates were heard, no slate.
  auto lone = noise(16'000 * 4);
  addChirp(lone, 20'000, true);
  auto loneMessage = baseMessage(lone);
  loneMessage.set("slateKind", "arm");
  const auto loneReply = detectSlateEntry(loneMessage);
  EXPECT_EQ(*mapOf(loneReply).find("rawCandidatesFound"), ChannelValue(true));
  EXPECT_TRUE(mapOf(loneReply).find("detections")->asList()->empty());

  // 100 silent samples are far shorter than one 9,600-sample chirp. The entry still answers with a
  // normal reply rather than failing.
  auto silentMessage = baseMessage(std::vector<float>(100, 0.0f));
  silentMessage.set("slateKind", "arm");
  EXPECT_EQ(*mapOf(detectSlateEntry(silentMessage)).find("rawCandidatesFound"), ChannelValue(false));
}

TEST(SlateDetectionJobsTest, ChunkedEntryGivesOnePayloadPerChunkFromItsOwnStart) {
  auto audio = noise(16'000 * 12);
  addChirp(audio, 40'000, true);  // arm slate at 2.5 s
  addChirp(audio, 56'000, false);
  addChirp(audio, 120'000, false);  // stop slate at 7.5 s
  addChirp(audio, 136'000, false);
  auto message = baseMessage(audio);
  message.set("slateKinds", ChannelList{"arm", "stop"});
  // Each chunk starts with its first sample and its length. The second covers samples 100,000 to
  // 180,000, and the third runs from 160,000 to the end at 192,000, after the last chirp stopped
  // at 145,600, so it holds noise alone.
  message.set("chunks", ChannelList{ChannelList{std::int64_t{0}, std::int64_t{80'000}, std::int64_t{4}},
                                    ChannelList{std::int64_t{100'000}, std::int64_t{80'000}, std::int64_t{4}},
                                    ChannelList{std::int64_t{160'000}, std::int64_t{32'000}, std::int64_t{4}}});
  const auto payloads = detectAllSlatesInChunksEntry(message);
  const auto& list = *payloads.asList();
  ASSERT_EQ(list.size(), 3u);
  const struct {
    double offsetMicros;
    // Offsets count from the chunk's start: the stop slate at sample 120,000 lies 20,000 samples
    // into the second chunk, which is 1.25 s rather than 7.5 s.
    const char* kind;
  } expected[] = {{2'500'000, "arm"}, {1'250'000, "stop"}};
  for (size_t i = 0; i < 2; ++i) {
    const auto& detections = *mapOf(list[i]).find("detections")->asList();
    ASSERT_EQ(detections.size(), 1u) << i;
    EXPECT_NEAR(mapOf(detections[0]).find("offsetMicros")->as<double>(), expected[i].offsetMicros, 62.5);
    EXPECT_EQ(*mapOf(detections[0]).find("identifiedSlateKind"), ChannelValue(expected[i].kind));
    // Unlike the single-kind entry, which reports a false conflict, this one leaves the field out
    // altogether.
    EXPECT_FALSE(mapOf(detections[0]).contains("identityConflict"));
  }
  EXPECT_TRUE(mapOf(list[2]).find("detections")->asList()->empty());
  // A chunk without detections still carries its counters, as 64-bit integers.
  EXPECT_TRUE(mapOf(list[2]).find("directionalChirpCandidates")->is<std::int64_t>());

  // The all-kinds entry over the whole audio finds both, earliest first.
  auto whole = baseMessage(audio);
  whole.set("slateKinds", ChannelList{"arm", "stop"});
  whole.set("maxResults", std::int64_t{8});
  const auto reply = detectAllSlatesEntry(whole);
  const auto& both = *mapOf(reply).find("detections")->asList();
  ASSERT_EQ(both.size(), 2u);
  EXPECT_NEAR(mapOf(both[1]).find("offsetMicros")->as<double>(), 7'500'000, 62.5);
}

TEST(SlateDetectionJobsTest, MessagesOfOtherTypesFailTheJob) {
  auto wrongAudio = baseMessage({});
  // Doubles instead of floats: the element type of the audio counts, not just that it is a list of
  // numbers.
  wrongAudio.set("audio", std::vector<double>{0.0});
  wrongAudio.set("slateKind", "arm");
  auto wrongRate = baseMessage(std::vector<float>(10));
  wrongRate.set("sampleRate", 16'000.0);
  wrongRate.set("slateKind", "arm");
  auto missingKind = baseMessage(std::vector<float>(10));
  EXPECT_THROW(detectSlateEntry(wrongAudio), SlateJobMessageError);
  EXPECT_THROW(detectSlateEntry(wrongRate), SlateJobMessageError);
  EXPECT_THROW(detectSlateEntry(missingKind), SlateJobMessageError);
  EXPECT_THROW(detectSlateEntry(ChannelValue("audio")), SlateJobMessageError);

  auto badKinds = baseMessage(std::vector<float>(10));
  // maxResults is filled in so that the number standing in the list of kinds is what fails the
  // message.
  badKinds.set("maxResults", std::int64_t{4});
  badKinds.set("slateKinds", ChannelList{std::int64_t{1}});
  EXPECT_THROW(detectAllSlatesEntry(badKinds), SlateJobMessageError);

  auto badChunk = baseMessage(std::vector<float>(10));
  badChunk.set("slateKinds", ChannelList{});
  // Two numbers where a chunk needs three. The empty kind list is not the cause, since the same
  // message passes below once its chunk is complete.
  badChunk.set("chunks", ChannelList{ChannelList{std::int64_t{0}, std::int64_t{10}}});
  EXPECT_THROW(detectAllSlatesInChunksEntry(badChunk), SlateJobMessageError);
  // A chunk reaching past the audio is cut to it rather than read out of bounds.
  badChunk.set("chunks", ChannelList{ChannelList{std::int64_t{5}, std::int64_t{1'000'000}, std::int64_t{2}}});
  EXPECT_EQ(detectAllSlatesInChunksEntry(badChunk).asList()->size(), 1u);
}

}  // namespace
}  // namespace quorvane::video_sync
