/*
 * Checks the extractor that answers repeated audio requests for one clip from a store that lives
 * as long as an open scope. A fake host stands behind it and notes what it is asked, so each test
 * can compare the requests that got through with the store's counters and the samples returned.
 * Requests made in a scope run inside a coroutine body, and what they saw is handed out and
 * checked after the scope has closed. The last test covers the low-pass filter and decimation by
 * which 16 kHz audio becomes lower rates.
 */
#include "core/features/video_sync/data/reusing_video_audio_extractor.h"

#include <gtest/gtest.h>

#include <QCoro/QCoroTimer>
#include <cmath>
#include <numbers>
#include <numeric>
#include <stdexcept>

#include "core/features/video_sync/data/clip_audio_reuse.h"
#include "tests/support/main_loop.h"
#include "tests/support/scoped_app_logging.h"

namespace quorvane::video_sync {
namespace {

using quorvane::testing::await;

constexpr const char* kClip = "/media/card/GX010042.MP4";

// The clip's audio at 16 kHz: sample i is i ÷ 16,000 (its own time in seconds), so any window shows where it
// came from. Requests are answered at the asked rate from that ramp; each one is noted.
class FakeHostExtractor final : public VideoAudioExtractor {
 public:
  struct Request {
    std::int64_t startMs = 0;
    std::int64_t durationMs = 0;
    std::int64_t rate = 0;
    bool operator==(const Request&) const = default;
  };

  explicit FakeHostExtractor(std::int64_t audioMs) : audioMs_(audioMs) {}

  // Notes the request before it waits or throws, so a failing or pending decode is counted as
  // well. A negative start shortens the window instead of shifting it: -500 ms for 1,000 ms gives
  // samples 0 to 7,999 at 16 kHz. A window wholly past the audio's end gives nullopt.
  QCoro::Task<std::optional<VideoAudioWindow>> extract(AsyncContext, std::string path, std::int64_t startMs,
                                                       std::int64_t durationMs, std::int64_t rate) override {
    EXPECT_EQ(path, kClip);
    requests.push_back({startMs, durationMs, rate});
    if (answerLater) co_await QCoro::sleepFor(std::chrono::milliseconds(1));
    if (failing) throw std::runtime_error("decoder gone");
    const std::int64_t replyRate = replyRate_ ? *replyRate_ : rate;
    const std::int64_t first = std::max<std::int64_t>(startMs, 0) * replyRate / 1000;
    const std::int64_t last = std::min(startMs + durationMs, audioMs_) * replyRate / 1000;
    if (first >= last) co_return std::nullopt;
    std::vector<float> samples;
    for (std::int64_t i = first; i < last; ++i) samples.push_back(static_cast<float>(double(i) / replyRate));
    co_return VideoAudioWindow{std::move(samples), replyRate, first * 1000 / replyRate};
  }

  // From here on the host answers at this rate whatever rate is asked for, and the window carries
  // it as its sample rate.
  void replyAt(std::int64_t rate) { replyRate_ = rate; }
  std::vector<Request> requests;
  // Makes extract() suspend before it answers, so that a second request can start while the first
  // is still under way.
  bool answerLater = false;
  bool failing = false;

 private:
  std::int64_t audioMs_;
  std::optional<std::int64_t> replyRate_;
};

// The leading :: is needed: inside quorvane, plain testing finds quorvane::testing and not
// GoogleTest's namespace.
class ReusingVideoAudioExtractorTest : public ::testing::Test {
 protected:
  void SetUp() override { await(logging_.log().setVerbosity(DiagnosticLogVerbosity::Trace)); }

  // Runs body inside an open scope for the clip and hands back what it returned.
  template <typename T>
  T inScope(std::function<QCoro::Task<T>(AsyncContext)> body) {
    return await(ClipAudioReuse::run<T>({}, kClip, std::move(body)));
  }

  // Looks the clip up among the scopes open in this context, so it belongs inside an inScope()
  // body and needs the context given to that body.
  static ClipAudioStoreCounters countersIn(const AsyncContext& context) {
    return ClipAudioReuse::openScopes(context).at(kClip)->store()->counters();
  }

  std::shared_ptr<FakeHostExtractor> host_ = std::make_shared<FakeHostExtractor>(60'000);
  // Built from host_, which must therefore stay declared above it.
  ReusingVideoAudioExtractor reusing_{host_};
  quorvane::testing::ScopedAppLogging logging_;
};

TEST_F(ReusingVideoAudioExtractorTest, OtherRatesAndRequestsOutsideAScopeGoToTheHostUnchanged) {
  // Outside every scope.
  const auto outside = await(reusing_.extract({}, kClip, 1'000, 500, 16'000));
  ASSERT_TRUE(outside.has_value());
  EXPECT_EQ(host_->requests, (std::vector<FakeHostExtractor::Request>{{1'000, 500, 16'000}}));

  // Inside a scope: rates that do not divide 16 kHz into whole kHz pass through, the others are served.
  host_->requests.clear();
  const auto counters = inScope<ClipAudioStoreCounters>([&](AsyncContext context) -> QCoro::Task<ClipAudioStoreCounters> {
    for (const std::int64_t rate : {11'025, 44'100, 3'000}) {
      const auto window = co_await reusing_.extract(context, kClip, 2'000, 1'000, rate);
      EXPECT_EQ(window->sampleRate, rate);
    }
    co_return countersIn(context);
  });
  EXPECT_EQ(host_->requests, (std::vector<FakeHostExtractor::Request>{
                                 {2'000, 1'000, 11'025}, {2'000, 1'000, 44'100}, {2'000, 1'000, 3'000}}));
  EXPECT_EQ(counters.requests, 3);
  // A pass-through is counted apart from a decode: all three requests reached the host, yet the
  // store decoded nothing for itself.
  EXPECT_EQ(counters.passThroughs, 3);
  EXPECT_EQ(counters.decodes, 0);
}

TEST_F(ReusingVideoAudioExtractorTest, OneDecodeServesBothRatesAndOverlapsDecodeOnlyWhatIsNew) {
  struct Seen {
    std::optional<VideoAudioWindow> at16k, at8k, overlapping;
    ClipAudioStoreCounters afterFirst, afterAll;
  };
  const auto seen = inScope<Seen>([&](AsyncContext context) -> QCoro::Task<Seen> {
    Seen s;
    // Wants 1,000 to 3,000 ms and leaves 950 to 3,050 ms held, which covers the whole 8 kHz
    // request that follows.
    s.at16k = co_await reusing_.extract(context, kClip, 1'000, 2'000, 16'000);
    s.afterFirst = countersIn(context);
    s.at8k = co_await reusing_.extract(context, kClip, 1'500, 1'000, 8'000);
    s.overlapping = co_await reusing_.extract(context, kClip, 2'000, 2'000, 16'000);
    s.afterAll = countersIn(context);
    co_return s;
  });
  // The first request decodes its stretch with 50 ms on each side; the 8 kHz one inside it decodes nothing;
  // the overlapping one decodes from 50 ms before the held end (3,050 ms) to 50 ms after its own.
  EXPECT_EQ(host_->requests, (std::vector<FakeHostExtractor::Request>{{950, 2'100, 16'000}, {3'000, 1'050, 16'000}}));
  ASSERT_TRUE(seen.at16k && seen.at8k && seen.overlapping);
  EXPECT_EQ(seen.at16k->startMs, 1'000);
  ASSERT_EQ(seen.at16k->samples.size(), 32'000u);
  // Sample 16,000 of the ramp has the value 1.0, so the front value proves that the 50 ms lead-in
  // was cut off again.
  EXPECT_FLOAT_EQ(seen.at16k->samples.front(), 1.0f);
  EXPECT_EQ(seen.at8k->sampleRate, 8'000);
  EXPECT_EQ(seen.at8k->startMs, 1'500);
  ASSERT_EQ(seen.at8k->samples.size(), 8'000u);
  // The decimated ramp: sample k lies near 1.5 s + k ÷ 8,000.
  EXPECT_NEAR(seen.at8k->samples[4'000], 2.0, 1e-3);
  ASSERT_EQ(seen.overlapping->samples.size(), 32'000u);
  EXPECT_FLOAT_EQ(seen.overlapping->samples.front(), 2.0f);
  EXPECT_NEAR(seen.overlapping->samples.back(), 4.0, 1e-3);
  // Held: 950 ms to 3,050 ms, then only the new 3,050 ms to 4,050 ms.
  EXPECT_EQ(seen.afterFirst.heldSamples, 2'100 * 16);
  EXPECT_EQ(seen.afterAll.heldSamples, 3'100 * 16);
  EXPECT_EQ(seen.afterAll.decodes, 2);
  EXPECT_EQ(seen.afterAll.passThroughs, 0);
  // Served audio is counted in 16 kHz samples whatever the rate of the answer: the 8 kHz window
  // returned 8,000 samples but adds 16,000.
  EXPECT_EQ(seen.afterAll.servedSamples, (2'000 + 1'000 + 2'000) * 16);
}

TEST_F(ReusingVideoAudioExtractorTest, NegativeStartsAndTheAudioEndShapeTheWindows) {
  struct Seen {
    std::optional<VideoAudioWindow> negative, straddling, beyond;
    ClipAudioStoreCounters counters;
  };
  const auto seen = inScope<Seen>([&](AsyncContext context) -> QCoro::Task<Seen> {
    Seen s;
    s.negative = co_await reusing_.extract(context, kClip, -500, 1'000, 16'000);
    // Has to come before the request at 60,500 ms: its reply stops short at 60,000 ms, which is
    // how the store learns where the audio ends.
    s.straddling = co_await reusing_.extract(context, kClip, 59'000, 2'000, 16'000);
    s.beyond = co_await reusing_.extract(context, kClip, 60'500, 1'000, 8'000);
    s.counters = countersIn(context);
    co_return s;
  });
  ASSERT_TRUE(seen.negative.has_value());
  // The window starts at 0 and keeps its end at 500 ms, so half of the requested second is left.
  EXPECT_EQ(seen.negative->startMs, 0);
  EXPECT_EQ(seen.negative->samples.size(), 500u * 16);
  ASSERT_TRUE(seen.straddling.has_value());
  EXPECT_EQ(seen.straddling->samples.size(), 1'000u * 16);  // cut at the 60 s end of the clip's audio
  EXPECT_FALSE(seen.beyond.has_value());
  EXPECT_EQ(seen.counters.audioEndSamples, 60'000 * 16);
  EXPECT_EQ(seen.counters.decodes, 2);  // the request past the end decoded nothing
  EXPECT_EQ(seen.counters.passThroughs, 0);
}

TEST_F(ReusingVideoAudioExtractorTest, AnotherRateFromTheHostSendsTheRestOfTheScopeThrough) {
  // The store's own decode, 0 to 1,050 ms with the margin cut at zero, comes back at 48 kHz and
  // cannot be kept. The caller's request is then repeated as it was asked, and the one at 5,000 ms
  // goes straight through although 8 kHz would normally be served.
  host_->replyAt(48'000);
  const auto counters = inScope<ClipAudioStoreCounters>([&](AsyncContext context) -> QCoro::Task<ClipAudioStoreCounters> {
    const auto first = co_await reusing_.extract(context, kClip, 0, 1'000, 16'000);
    EXPECT_EQ(first->sampleRate, 48'000);  // the host's own answer to the same request
    co_await reusing_.extract(context, kClip, 5'000, 1'000, 8'000);
    co_return countersIn(context);
  });
  EXPECT_EQ(host_->requests, (std::vector<FakeHostExtractor::Request>{
                                 {0, 1'050, 16'000}, {0, 1'000, 16'000}, {5'000, 1'000, 8'000}}));
  EXPECT_EQ(counters.decodes, 1);
  EXPECT_EQ(counters.passThroughs, 2);
  EXPECT_EQ(counters.heldSamples, 0);
}

TEST_F(ReusingVideoAudioExtractorTest, AFullStoreLogsOnceAndStillServesWhatItHolds) {
  // With 2,050 ms held, the next window would add 2,100 ms including its margins, and 4,150 ms is
  // over the limit of 3 s. What is already held must stay usable, so the last request, 500 to
  // 1,500 ms, is answered without the host.
  ReusingVideoAudioExtractor small(host_, std::chrono::seconds(3));
  const auto counters = inScope<ClipAudioStoreCounters>([&](AsyncContext context) -> QCoro::Task<ClipAudioStoreCounters> {
    co_await small.extract(context, kClip, 0, 2'000, 16'000);   // holds 2,050 ms
    co_await small.extract(context, kClip, 10'000, 2'000, 16'000);  // would pass 3 s: through
    co_await small.extract(context, kClip, 20'000, 2'000, 16'000);  // through, no second record
    const auto held = co_await small.extract(context, kClip, 500, 1'000, 8'000);
    EXPECT_TRUE(held.has_value());
    co_return countersIn(context);
  });
  EXPECT_EQ(counters.decodes, 1);
  EXPECT_EQ(counters.passThroughs, 2);
  // One decode and two pass-throughs; a fourth request here would mean that the held audio was not
  // used.
  EXPECT_EQ(host_->requests.size(), 3u);
  const auto full = logging_.recordsOf("audio_slate", "Clip audio reuse is full; decoding further windows on their own");
  ASSERT_EQ(full.size(), 1u);
  EXPECT_EQ(*full[0].fields->find("heldAudioMs")->getIf<std::int64_t>(), 2'050);
  // The record names the clip by its file name, without the folder.
  EXPECT_EQ(*full[0].fields->find("clip")->asString(), "GX010042.MP4");
}

TEST_F(ReusingVideoAudioExtractorTest, RequestsDecodingTogetherKeepOneCopyAndTheScopeEndReleasesIt) {
  host_->answerLater = true;
  std::shared_ptr<ClipAudioStore> store;
  const auto counters = inScope<ClipAudioStoreCounters>([&](AsyncContext context) -> QCoro::Task<ClipAudioStoreCounters> {
    // A QCoro task starts running when it is called, so both requests are waiting for the host
    // before either is awaited. Neither finds the other's audio in the store, hence two decodes.
    auto a = reusing_.extract(context, kClip, 1'000, 1'000, 16'000);
    auto b = reusing_.extract(context, kClip, 1'000, 1'000, 8'000);
    const auto first = co_await std::move(a);
    const auto second = co_await std::move(b);
    EXPECT_EQ(first->samples.size(), 16'000u);
    EXPECT_EQ(second->samples.size(), 8'000u);
    // Keeping the store alive past its scope lets the test see that the scope's end empties it,
    // not merely that it drops its pointer.
    store = ClipAudioReuse::openScopes(context).at(kClip)->store();
    co_return countersIn(context);
  });
  EXPECT_EQ(counters.decodes, 2);
  // Both decodes cover 950 to 2,050 ms; the second must add nothing, or 2,200 ms would be held.
  EXPECT_EQ(counters.heldSamples, 1'100 * 16);
  // The scope's end logged the store's counters and released its audio.
  const auto summary = logging_.recordsOf("audio_slate", "Clip audio reused across the auto-sync run");
  ASSERT_EQ(summary.size(), 1u);
  EXPECT_EQ(*summary[0].fields->find("requests")->getIf<std::int64_t>(), 2);
  EXPECT_EQ(store->counters().heldSamples, 0);
}

TEST_F(ReusingVideoAudioExtractorTest, AFailedDecodeReachesTheCallerWithItsTimeCounted) {
  host_->failing = true;
  // The exception has to travel through the extractor, the scope and inScope() unchanged. The
  // scope still writes its summary on the way out.
  EXPECT_THROW(inScope<int>([&](AsyncContext context) -> QCoro::Task<int> {
                 co_await reusing_.extract(context, kClip, 0, 1'000, 16'000);
                 co_return 0;
               }),
               std::runtime_error);
  const auto summary = logging_.recordsOf("audio_slate", "Clip audio reused across the auto-sync run");
  ASSERT_EQ(summary.size(), 1u);
  EXPECT_EQ(*summary[0].fields->find("decodes")->getIf<std::int64_t>(), 1);
  // A decode that throws is not tried again as a pass-through.
  EXPECT_EQ(*summary[0].fields->find("passThroughs")->getIf<std::int64_t>(), 0);
}

TEST(DecimateAudioTest, LengthsTapsAndPassband) {
  // Output length rounds down: five samples at factor 2 make two, and the odd one gives no output.
  // Factors 1 and 0 return the input as it is.
  EXPECT_EQ(decimateAudio(2, {1, 2, 3, 4, 5}).size(), 2u);
  EXPECT_EQ(decimateAudio(1, {1, 2, 3}), (std::vector<float>{1, 2, 3}));
  EXPECT_EQ(decimateAudio(0, {1, 2, 3}), (std::vector<float>{1, 2, 3}));

  const auto taps = decimationTaps(2);
  // The filter has 16 × factor + 1 taps, an odd number with one in the middle. Taps summing to 1
  // keep a constant level, and their symmetry keeps the sound from shifting in time.
  ASSERT_EQ(taps.size(), 33u);
  EXPECT_NEAR(std::accumulate(taps.begin(), taps.end(), 0.0), 1.0, 1e-12);
  for (std::size_t i = 0; i < taps.size(); ++i) EXPECT_NEAR(taps[i], taps[taps.size() - 1 - i], 1e-15);
  EXPECT_EQ(decimationTaps(16).size(), 257u);

  // 16 kHz to 8 kHz: 1 kHz passes, 6 kHz (above the new Nyquist) is stopped; a constant stays itself.
  const auto rms = [](int factor, double hz) {
    std::vector<float> tone(32'000);
    for (std::size_t i = 0; i < tone.size(); ++i) tone[i] = float(std::sin(2 * std::numbers::pi * hz * double(i) / 16'000));
    const auto out = decimateAudio(factor, tone);
    double sum = 0;
    // Leaves out 100 outputs at each end, where the filter reaches past the tone. Even factor 16
    // turns 32,000 samples into 2,000, so 1,800 remain to average.
    for (std::size_t i = 100; i + 100 < out.size(); ++i) sum += double(out[i]) * out[i];
    return std::sqrt(sum / double(out.size() - 200));
  };
  EXPECT_NEAR(rms(2, 1'000), std::sqrt(0.5), 0.01);
  // Without the filter 6 kHz would fold down to 2 kHz at the new rate and show up at full
  // strength.
  EXPECT_LT(rms(2, 6'000), 0.001);
  EXPECT_LT(rms(16, 800), 0.001);  // above 500 Hz, the Nyquist of 1 kHz
  // Checks the outputs at both ends too, so the filter must not fade out where part of it has no
  // input.
  for (const float v : decimateAudio(4, std::vector<float>(400, 0.25f))) EXPECT_NEAR(v, 0.25f, 1e-6);
}

}  // namespace
}  // namespace quorvane::video_sync
