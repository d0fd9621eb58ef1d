/*
 * Runs the slate sync detector against a fake extractor and checks the clip offset it finds, how
 * sure it is, which stretches of audio it asked for and what it logged. A slate's place in the
 * clip is its session time minus the wall-clock anchor, and the offset is clip position minus
 * session position. The first fixture uses in-memory audio to probe window edges, lone and
 * ambiguous detections, log levels and the scan budget. The second decodes generated files to
 * cover both sample rates and recordings split into chapters. Requests and log records pile up
 * within a test, so later checks look at the newest record or compare counts.
 */
#include "core/features/video_sync/data/slate_sync_detector.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <cstring>
#include <map>
#include <stdexcept>

#include "core/features/video_sync/data/clip_audio_reuse.h"
#include "core/features/video_sync/data/slate_chapter_search.h"
#include "tests/support/ffmpeg_clip_audio.h"
#include "tests/support/main_loop.h"
#include "tests/support/media_clips.h"
#include "tests/support/scoped_app_logging.h"
#include "tests/support/sync_slate_audio.h"
#include "tests/support/virtual_clock.h"

namespace quorvane::video_sync {
namespace {

using quorvane::testing::addSyncSlate;
using quorvane::testing::await;
using quorvane::testing::whiteNoise;

constexpr int kRate = 16'000;
// A fixed instant, so the expected positions do not depend on when the tests run.
const DateTime kSessionStart = DateTime::fromEpochMilliseconds(1'760'000'000'000, true);

// Places a slate by its time since the session began, where a clip position would also need the
// anchor.
SessionAudioSlate slateAt(std::string kind, std::int64_t sessionMs) {
  return {std::move(kind), kSessionStart.plusMilliseconds(sessionMs)};
}

// Clip audio for the searches: in-memory clips at 16 kHz, or generated files decoded once with the ffmpeg command
// line and served stretch by stretch. Counts requests and decodes and notes what each request saw of its context.
class FakeClipExtractor final : public VideoAudioExtractor {
 public:
  struct Request {
    std::string path;
    std::int64_t startMs = 0;
    std::int64_t durationMs = 0;
    bool inReuseScope = false;
  };

  // Samples must be at kRate, because extract cuts held audio by that rate. A path without held
  // audio is taken for a real file and decoded.
  void setAudio(const std::string& path, std::vector<float> samples) { audio_[path] = std::move(samples); }
  void setFailing(const std::string& path) { failing_.push_back(path); }
  // Moves the installed virtual clock on by this much on every request.
  void advanceOnEachRequest(quorvane::testing::VirtualClock* clock, std::chrono::milliseconds by) {
    // Borrowed, not owned: the clock has to live as long as requests are still being made.
    clock_ = clock;
    advance_ = by;
  }

  QCoro::Task<std::optional<VideoAudioWindow>> extract(AsyncContext context, std::string path, std::int64_t startMs,
                                                       std::int64_t durationMs, std::int64_t rate) override {
    const auto scopes = ClipAudioReuse::openScopes(context);
    // Noted before anything can throw, so a refused file still counts as a request although it
    // adds nothing to decodes.
    requests.push_back({path, startMs, durationMs, scopes.contains(path)});
    // The time passes during the request, so a search that checks its budget afterwards sees the
    // decode as slow.
    if (clock_ != nullptr) clock_->advance(advance_);
    if (std::find(failing_.begin(), failing_.end(), path) != failing_.end()) {
      // Thrown inside the coroutine, so it reaches the detector where it awaits the task.
      throw std::runtime_error("decoder refused the file");
    }
    ++decodes;
    std::vector<float> samples;
    if (const auto held = audio_.find(path); held != audio_.end()) {
      // Both ends are clamped to the held audio. For a 60 s clip, a stretch from 60,000 ms starts
      // at sample 960,000, which is the clip's end, and so comes out empty.
      const auto from = std::min<std::int64_t>(startMs * kRate / 1000, static_cast<std::int64_t>(held->second.size()));
      const auto to = std::min<std::int64_t>(from + durationMs * kRate / 1000, static_cast<std::int64_t>(held->second.size()));
      samples.assign(held->second.begin() + from, held->second.begin() + to);
    } else {
      samples = quorvane::testing::decodeMonoStretchOfWholeFile(path, startMs, durationMs, rate);
    }
    // An empty stretch is reported as no audio, not as a window without samples.
    if (samples.empty()) co_return std::nullopt;
    co_return VideoAudioWindow{std::move(samples), rate, startMs};
  }

  std::vector<Request> requests;
  int decodes = 0;

 private:
  std::map<std::string, std::vector<float>> audio_;
  std::vector<std::string> failing_;
  quorvane::testing::VirtualClock* clock_ = nullptr;
  std::chrono::milliseconds advance_{0};
};

class SlateSyncDetectorTest : public ::testing::Test {
 protected:
  // Trace has to be let through, or the detail-mode test could not read back the records written
  // at that level.
  void SetUp() override { await(logging_.log().setVerbosity(DiagnosticLogVerbosity::Trace)); }

  std::vector<DiagnosticLogEntry> records(std::string_view message) { return logging_.recordsOf("audio_slate", message); }
  // A missing or non-text field reads as an empty string, so a comparison fails with a message
  // instead of following a null pointer.
  std::string textField(const DiagnosticLogEntry& entry, std::string_view key) {
    const auto* value = entry.fields->find(key);
    return value != nullptr && value->asString() != nullptr ? *value->asString() : std::string();
  }

  // Blocks until the search is done, so the requests and records of a call are complete when it
  // returns.
  SlateSyncResult detect(SlateSyncRequest request, AsyncContext context = {}) {
    return await(detector_->detect(std::move(context), std::move(request)));
  }

  std::shared_ptr<FakeClipExtractor> extractor_ = std::make_shared<FakeClipExtractor>();
  // Built from extractor_, which therefore has to be declared first. Both share the one fake, so
  // the tests can inspect what the detector asked of it.
  std::shared_ptr<SlateSyncDetector> detector_ = std::make_shared<SlateSyncDetector>(extractor_);
  quorvane::testing::ScopedAppLogging logging_;
};

TEST_F(SlateSyncDetectorTest, AnchoredWindowsReachBeforeAndAfterTheClipByOneTolerance) {
  // A request without slates ends before any extraction: the count of three requests further down
  // includes this call.
  EXPECT_FALSE(detect({.clipPath = "/v/quiet.MP4", .sessionStart = kSessionStart}).found());
  EXPECT_TRUE(records("Slate sync search starting").empty());  // no slates: nothing logged

  extractor_->setAudio("/v/quiet.MP4", whiteNoise(kRate, 60.0, 0.02f));
  const auto anchor = kSessionStart.plusMilliseconds(100'000);
  // With the slate's time taken from the anchor, e is directly the expected position in the clip
  // in milliseconds, negative before its start.
  const auto expectedAt = [&](std::string kind, std::int64_t e) {
    return SessionAudioSlate{std::move(kind), anchor.plusMilliseconds(e)};
  };
  // The five slates sit on both sides of each edge. The tolerance is 20,000 ms and a slate lasts
  // 1,600 ms, so -21,600 is the earliest position still searched and -21,601 is before the clip.
  // At the other end, 60,000 + 20,000 = 80,000 is the last one searched.
  const auto result = detect({.clipPath = "/v/quiet.MP4",
                              .clipDurationMs = 60'000,
                              .wallClockAnchor = anchor,
                              .sessionStart = kSessionStart,
                              .slates = {expectedAt("arm", -21'600), expectedAt("start", -21'601),
                                         expectedAt("stop", 5'000), expectedAt("arm", 80'000),
                                         expectedAt("start", 80'001)}});
  EXPECT_FALSE(result.found());
  ASSERT_EQ(extractor_->requests.size(), 3u);
  // A window is two tolerances plus one slate long: 2 x 20,000 + 1,600 = 41,600 ms. Starts that
  // would fall before the clip are raised to 0, while the slate at 80,000 starts its window at
  // 60,000.
  for (const auto& [request, start] : {std::pair{extractor_->requests[0], 0}, std::pair{extractor_->requests[1], 0},
                                       std::pair{extractor_->requests[2], 60'000}}) {
    EXPECT_EQ(request.startMs, start);
    EXPECT_EQ(request.durationMs, 41'600);
  }
  const auto misses = records("Slate sync found no chirps; falling back to coarse seed");
  ASSERT_EQ(misses.size(), 1u);
  // The misses keep the order of the slates, including the two that were ruled out without a
  // request. The window at 60,000 ms begins at the clip's end, hence no audio rather than no
  // chirp.
  EXPECT_EQ(textField(misses[0], "misses"),
            "arm: no chirp near -21600ms | start: before clip (-21601ms) | stop: no chirp near 5000ms | "
            "arm: no audio extracted at 60000ms | start: after clip (80001ms)");

  // Without a clip length no slate is after the clip; an extraction that throws is a miss, never a failure.
  extractor_->setFailing("/v/broken.MP4");
  // clipDurationMs is left out, so even 900,000 ms is searched, and the extractor's exception ends
  // up as the text of the miss.
  EXPECT_FALSE(detect({.clipPath = "/v/broken.MP4",
                       .wallClockAnchor = anchor,
                       .sessionStart = kSessionStart,
                       .slates = {expectedAt("stop", 900'000)}})
                   .found());
  EXPECT_EQ(textField(records("Slate sync found no chirps; falling back to coarse seed").back(), "misses"),
            "stop: extraction threw (decoder refused the file)");
}

TEST_F(SlateSyncDetectorTest, LoneDetectionsAreTakenWithAnExactAnchorAndCheckedAroundAnApproximateOne) {
  auto audio = whiteNoise(kRate, 60.0, 0.02f);
  addSyncSlate(audio, kRate, 20 * kRate, "start");
  extractor_->setAudio("/v/lone.MP4", audio);
  // The start slate played at session 15 s is heard at 20 s; the stop slate at 25 s was never heard.
  SlateSyncRequest request{.clipPath = "/v/lone.MP4",
                           .clipDurationMs = 60'000,
                           .wallClockAnchor = kSessionStart.plusMilliseconds(-5'000),
                           .sessionStart = kSessionStart,
                           .slates = {slateAt("start", 15'000), slateAt("stop", 25'000)}};
  const auto exact = detect(request);
  // One identified slate is enough with an exact anchor, but it earns medium confidence, not the
  // high one that two agreeing slates get.
  EXPECT_EQ(exact.confidence, SlateSyncConfidence::medium);
  EXPECT_NEAR(static_cast<double>(exact.offsetMs), 5'000, 2);
  EXPECT_EQ(exact.agreementCount, 1);
  ASSERT_EQ(exact.candidates.size(), 1u);
  EXPECT_TRUE(exact.candidates[0].identified);
  EXPECT_FALSE(exact.candidates[0].ambiguous);

  request.anchorIsApproximate = true;
  // Without budget the whole-clip scan cannot step in, so the outcome rests on the two anchored
  // passes.
  request.unanchoredScanBudget = std::chrono::milliseconds(0);
  EXPECT_FALSE(detect(request).found());
  const auto rejected = records("Slate sync rejected a lone detection the slates it implies do not corroborate");
  ASSERT_EQ(rejected.size(), 2u);  // the narrow pass, then the wide retry
  EXPECT_EQ(textField(rejected[0], "window"), "narrow");
  EXPECT_EQ(textField(rejected[1], "window"), "wide");
  // An offset of 5,000 ms puts the stop slate from session 25 s at clip 30,000 ms. Nothing is
  // heard there, so the start slate stands uncorroborated.
  EXPECT_EQ(textField(rejected[1], "missing"), "stop@30000ms");
  EXPECT_EQ(records("Slate sync left the whole-clip scan out (no budget for it)").size(), 1u);

  // Two slates in one window make both ambiguous: a lone ambiguous detection gives nothing.
  auto twice = whiteNoise(kRate, 60.0, 0.02f);
  addSyncSlate(twice, kRate, 20 * kRate, "start");
  addSyncSlate(twice, kRate, 30 * kRate, "start");
  extractor_->setAudio("/v/twice.MP4", twice);
  // The slate is expected at 20 s, so its window runs from 0 to 41.6 s and takes in both copies.
  // Nothing tells which of them was the one played.
  request = {.clipPath = "/v/twice.MP4",
             .clipDurationMs = 60'000,
             .wallClockAnchor = kSessionStart.plusMilliseconds(-5'000),
             .sessionStart = kSessionStart,
             .slates = {slateAt("start", 15'000)}};
  EXPECT_FALSE(detect(request).found());
  EXPECT_EQ(records("Slate sync rejected a lone ambiguous detection; falling back to coarse seed").size(), 1u);
}

TEST_F(SlateSyncDetectorTest, DetailModeWritesTheDetectorsRecordsAtTrace) {
  // No anchor and no budget: the search logs its start and ends without asking for audio, so the
  // path needs no audio behind it.
  const SlateSyncRequest request{.clipPath = "/v/none.MP4", .sessionStart = kSessionStart,
                                 .slates = {slateAt("start", 1'000)}, .unanchoredScanBudget = std::chrono::milliseconds(0)};
  detect(request);
  // Detail mode travels in the context handed to the callback. It has to be passed on to detect,
  // since that is how the records of this one operation move to Trace.
  await(SlateSyncDetector::detailAtTrace<SlateSyncResult>(
      {}, [this, request](AsyncContext context) { return detector_->detect(std::move(context), request); }));
  detect(request);
  const auto starting = records("Slate sync search starting");
  ASSERT_EQ(starting.size(), 3u);
  EXPECT_EQ(starting[0].level, DiagnosticLogLevel::Debug);
  EXPECT_EQ(starting[1].level, DiagnosticLogLevel::Trace);
  EXPECT_EQ(starting[2].level, DiagnosticLogLevel::Debug);  // nothing outside the operation saw the mode
  EXPECT_TRUE(extractor_->requests.empty());                // a zero budget decodes nothing
}

TEST_F(SlateSyncDetectorTest, WholeClipScanEdgesAndABudgetStopDiscardsEverything) {
  extractor_->setAudio("/v/short.MP4", whiteNoise(kRate, 1.0, 0.02f));
  // A clip of 1 s is shorter than a 1.6 s slate, so the scan has to end in the ordinary no-match
  // record.
  EXPECT_FALSE(detect({.clipPath = "/v/short.MP4", .clipDurationMs = 1'000, .sessionStart = kSessionStart,
                       .slates = {slateAt("start", 1'000)}})
                   .found());
  EXPECT_EQ(records("Slate sync found no unique match without a wall-clock anchor").size(), 1u);

  auto clock = std::make_shared<quorvane::testing::VirtualClock>();
  // The clock is shared by the whole process, so the previous one is kept and put back once the
  // search is over.
  const auto previous = Clock::currentShared();
  Clock::install(clock);
  auto audio = whiteNoise(kRate, 300.0, 0.02f);
  addSyncSlate(audio, kRate, 20 * kRate, "start");
  extractor_->setAudio("/v/long.MP4", audio);
  // Each request costs 2,000 ms against a budget of 1,000, so the budget is already overspent when
  // the first tile arrives.
  extractor_->advanceOnEachRequest(clock.get(), std::chrono::milliseconds(2'000));
  const auto result = detect({.clipPath = "/v/long.MP4", .clipDurationMs = 300'000, .sessionStart = kSessionStart,
                              .slates = {slateAt("start", 15'000)},
                              .unanchoredScanBudget = std::chrono::milliseconds(1'000)});
  // Put back ahead of the checks: a failing ASSERT returns at once and would leave the virtual
  // clock installed for later tests.
  Clock::install(previous);
  EXPECT_FALSE(result.found());
  EXPECT_EQ(extractor_->requests.size(), 1u);  // the first tile; no decode ahead once the budget was spent
  const auto discarded = records("Slate sync discarded a partial budget-limited scan");
  ASSERT_EQ(discarded.size(), 1u);
  // The slate at 20 s was heard in the first tile. It is dropped all the same, because the
  // unscanned rest could hold another match.
  EXPECT_EQ(*discarded[0].fields->find("detectedHits")->getIf<std::int64_t>(), 1);
  const auto closing = records("Slate sync found no unique match without a wall-clock anchor");
  // The last record is the one to read, as the short clip above already wrote the same message
  // once.
  EXPECT_EQ(*closing.back().fields->find("scanBudgetExceeded")->getIf<bool>(), true);
}

// 120 s clips made with ffmpeg: slates played at session 15 s (start) and 75 s (stop) heard at 20 s and 80 s.
class SlateSyncClipTest : public quorvane::testing::MediaClipsTest {
 protected:
  // Slates are given in seconds within the clip. White noise is mixed underneath, with normalize=0
  // so that amix adds both inputs at full level instead of scaling them down. An empty slate list
  // gives a clip of noise alone.
  static std::string clip(const std::string& name, int rate, double seconds,
                          const std::vector<std::pair<double, std::string>>& slates) {
    const auto expression = QString::fromStdString(quorvane::testing::aevalsrcSlates(slates, 0.4));
    const auto r = QString::number(rate);
    const auto d = QString::number(seconds);
    return clips()
        .make(name, {"-filter_complex",
                     "aevalsrc='" + expression + "':s=" + r + ":d=" + d + "[s];anoisesrc=c=white:a=0.05:r=" + r +
                         ":d=" + d + "[n];[s][n]amix=inputs=2:normalize=0",
                     "-ac", "1"})
        .string();
  }

  std::shared_ptr<FakeClipExtractor> extractor_ = std::make_shared<FakeClipExtractor>();
  std::shared_ptr<SlateSyncDetector> detector_ = std::make_shared<SlateSyncDetector>(extractor_);
};

TEST_F(SlateSyncClipTest, ExactApproximateAndMissingAnchorsFindTheOffset) {
  quorvane::testing::ScopedAppLogging logging;
  for (const int rate : {16'000, 48'000}) {
    // The rate is part of the name, so each pass gets a file of its own.
    const auto path = clip("slates_" + std::to_string(rate) + ".wav", rate, 120, {{20, "start"}, {80, "stop"}});
    SlateSyncRequest request{.clipPath = path,
                             .clipDurationMs = 120'000,
                             .wallClockAnchor = kSessionStart.plusMilliseconds(-5'000),
                             .sessionStart = kSessionStart,
                             .slates = {slateAt("start", 15'000), slateAt("stop", 75'000)}};
    const auto expectFound = [&](const SlateSyncResult& result, const char* how) {
      EXPECT_EQ(result.confidence, SlateSyncConfidence::high) << how << " " << rate;
      EXPECT_NEAR(static_cast<double>(result.offsetMs), 5'000, 2) << how << " " << rate;
      EXPECT_EQ(result.agreementCount, 2) << how << " " << rate;
    };
    expectFound(await(detector_->detect({}, request)), "exact");

    // The start slate is now expected at 15 + 45 = 60 s but is heard at 20 s, twice the 20 s
    // tolerance away. The narrow pass misses it, and the wide retry must still arrive at the same
    // 5,000 ms.
    request.wallClockAnchor = kSessionStart.plusMilliseconds(-45'000);  // 40 s early
    request.anchorIsApproximate = true;
    // Counted beforehand because the log spans both rates: by the 48 kHz pass it already holds the
    // retry of the first.
    const auto retries = logging.recordsOf("audio_slate", "Slate sync retrying with a wide window (approximate anchor)");
    expectFound(await(detector_->detect({}, request)), "approximate");
    EXPECT_EQ(logging.recordsOf("audio_slate", "Slate sync retrying with a wide window (approximate anchor)").size(),
              retries.size() + 1);

    // With no anchor there is no window to search around, so the offset has to come from scanning
    // the whole clip.
    request.wallClockAnchor.reset();
    expectFound(await(detector_->detect({}, request)), "no anchor");
    request.unanchoredScanBudget = std::chrono::milliseconds(0);
    const auto decodes = extractor_->decodes;
    EXPECT_FALSE(await(detector_->detect({}, request)).found());
    // Compared with the count taken just before, as the earlier searches of this test decoded
    // plenty.
    EXPECT_EQ(extractor_->decodes, decodes);
  }
}

TEST_F(SlateSyncClipTest, ChaptersAreSearchedFirstLastThenBetweenWithTheChapterShift) {
  const auto quiet = [&](const std::string& name) { return clip(name, kRate, 40, {}); };
  // Three 40 s chapters; both slates in the second one (recording 50 s and 70 s).
  const std::vector<SlateSearchChapter> chapters{{quiet("c1.wav"), 40'000},
                                                 {clip("c2.wav", kRate, 40, {{10, "start"}, {30, "stop"}}), 40'000},
                                                 {quiet("c3.wav"), 40'000}};
  // No path or length is set here; the chapters bring their own.
  SlateSyncRequest request{.wallClockAnchor = kSessionStart.plusMilliseconds(-5'000),
                           .sessionStart = kSessionStart,
                           .slates = {slateAt("start", 45'000), slateAt("stop", 65'000)}};
  const auto result = await(detectSlatesAcrossChapters({}, chapters, detector_, request));
  EXPECT_EQ(result.confidence, SlateSyncConfidence::high);
  EXPECT_NEAR(static_cast<double>(result.offsetMs), 5'000, 2);
  ASSERT_EQ(result.candidates.size(), 2u);
  for (const auto& candidate : result.candidates) {
    // Positions are counted from the start of the recording, not of the chapter: 50,000 and 70,000
    // ms rather than 10,000 and 30,000.
    EXPECT_NEAR(static_cast<double>(candidate.positionMs), candidate.slateKind == "start" ? 50'000 : 70'000, 2);
  }
  std::vector<std::string> order;
  for (const auto& r : extractor_->requests) {
    // Several windows are read from one chapter in a row, so neighbouring repeats collapse and the
    // order of the chapters remains.
    if (order.empty() || order.back() != r.path) order.push_back(r.path);
    // Later chapters are read inside their own reuse scope; the first through the caller's context.
    EXPECT_EQ(r.inReuseScope, r.path != chapters[0].path) << r.path;
  }
  // The slates sit in the middle chapter, which is reached last, so the search has to go on past
  // two chapters without a match.
  EXPECT_EQ(order, (std::vector<std::string>{chapters[0].path, chapters[2].path, chapters[1].path}));

  // One slate in the first chapter and one in the last agree across chapters.
  const std::vector<SlateSearchChapter> apart{{clip("d1.wav", kRate, 40, {{20, "start"}}), 40'000},
                                              {quiet("d2.wav"), 40'000},
                                              {clip("d3.wav", kRate, 40, {{20, "stop"}}), 40'000}};
  // The stop slate is 20 s into a chapter that starts at 80 s, so it is heard at 100 s, which is
  // session 95 s plus the same 5 s offset.
  request.slates = {slateAt("start", 15'000), slateAt("stop", 95'000)};
  const auto across = await(detectSlatesAcrossChapters({}, apart, detector_, request));
  EXPECT_EQ(across.confidence, SlateSyncConfidence::high);
  EXPECT_EQ(across.agreementCount, 2);
  EXPECT_NEAR(static_cast<double>(across.offsetMs), 5'000, 2);

  // Without an anchor only the first chapter is searched, by the whole-clip scan under the budget.
  extractor_->requests.clear();
  request.wallClockAnchor.reset();
  request.unanchoredScanBudget = std::chrono::milliseconds(0);
  EXPECT_FALSE(await(detectSlatesAcrossChapters({}, apart, detector_, request)).found());
  EXPECT_TRUE(extractor_->requests.empty());
}

}  // namespace
}  // namespace quorvane::video_sync
