/*
 * Checks which failed export jobs are reported, how often, and with what tags and text. A reporter
 * is told of enqueued jobs, then compares each job snapshot with the one before it; a failure it
 * accepts reaches the recording backend as an exception once the event loop has been drained, and
 * the tests read it back from there. The clock is virtual, so the moment of launch is known
 * exactly. The last two tests call the plain text functions that shorten a failure detail to a
 * cause and strip private parts from it.
 */
#include "core/features/session_video/data/video_export_failure_report.h"

#include <gtest/gtest.h>

#include "core/platform/observability/app_observability.h"
#include "tests/support/main_loop.h"
#include "tests/support/recording_observability_backend.h"
#include "tests/support/virtual_clock.h"

namespace quorvane::session_video {
namespace {

// Launch time in microseconds, as the virtual clock reports it. A job's finishing time is compared
// with it to the microsecond.
constexpr std::int64_t kLaunchMicros = 1'700'000'000'000'000;

// Leaves progress, metadata and finishing time unset, so a test adds only what it is about.
SessionVideoExportJobSnapshot job(std::string id, SessionVideoExportJobState state,
                                  std::optional<std::string> code = std::nullopt,
                                  std::optional<std::string> detail = std::nullopt) {
  SessionVideoExportJobSnapshot snapshot;
  snapshot.jobId = std::move(id);
  snapshot.state = state;
  snapshot.errorCode = std::move(code);
  snapshot.errorDetail = std::move(detail);
  return snapshot;
}

// Session, lap and sources together make up the scope by which a repeated failure is recognised.
SessionVideoExportJobMetadata lapOf(std::string session, std::int64_t lap, std::string sources) {
  SessionVideoExportJobMetadata metadata;
  metadata.sessionId = std::move(session);
  metadata.targetType = SessionVideoExportTargetType::lap;
  metadata.lapNumber = lap;
  metadata.sourceAssignmentKey = std::move(sources);
  return metadata;
}

// Returns a marker instead of an empty string, so a missing tag cannot be taken for an empty one
// in a failed expectation.
std::string tagOf(const VideoExportFailure& failure, std::string_view key) {
  for (const auto& [name, value] : failure.tags()) {
    if (name == key) return value;
  }
  return "<absent>";
}

class VideoExportFailureReporterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The clock is in place before the test body builds its reporter, which can then take its
    // launch time from it.
    Clock::install(std::make_shared<testing::VirtualClock>(kLaunchMicros));
    AppObservability::setBackend(backend);
  }
  void TearDown() override {
    // Clock and backend are global, so both are put back, or the next test would inherit them.
    AppObservability::resetForTesting();
    Clock::install(nullptr);
  }
  // Drains the event loop first, since reports arrive through it, then rethrows the stored
  // exception to get at its real type. An index with no report makes at() throw, and an exception
  // of another type passes through and fails the test.
  const VideoExportFailure& reported(std::size_t index) {
    testing::drainEvents();
    try {
      std::rethrow_exception(backend->errors.at(index).error);
    } catch (const VideoExportFailure& failure) {
      // A copy that outlives the catch block. The next call on this thread replaces it, so a
      // returned reference is good only until then.
      static thread_local std::optional<VideoExportFailure> kept;
      kept.emplace(failure);
      return *kept;
    }
  }

  std::shared_ptr<testing::RecordingBackend> backend = std::make_shared<testing::RecordingBackend>();
};

TEST_F(VideoExportFailureReporterTest, ReportsEachFailureOnceWithItsTagsInOrder) {
  VideoExportFailureReporter reporter;
  // HEVC preferred and five sources: these come back below as prefer_hevc "true" and video_sources
  // "4+".
  reporter.noteEnqueued("job-1", {true, 5});
  auto running = job("job-1", SessionVideoExportJobState::running);
  auto failed = job("job-1", SessionVideoExportJobState::failed, "video-export-failed",
                    "domain=AVFoundationErrorDomain code=-11847");
  failed.metadata = lapOf("s1", 3, "bg:a|cam:");
  failed.progress = SessionVideoExportProgress{};
  // Chunk 3 of 7 is neither first nor last, hence "middle", and a count of 7 falls in the bucket
  // "5-16".
  failed.progress->chunkIndex = 3;
  failed.progress->chunkCount = 7;

  EXPECT_TRUE(reporter.observe(failed, &running));
  // The previous snapshot had already failed, so this is a repeat of known news and not a change
  // to a failed state.
  EXPECT_FALSE(reporter.observe(failed, &failed)) << "the same failure arriving again";
  testing::drainEvents();
  ASSERT_EQ(backend->errors.size(), 1u);
  EXPECT_EQ(backend->errors[0].reason, "video_export_failed");

  const auto& failure = reported(0);
  EXPECT_EQ(failure.code(), "video-export-failed");
  EXPECT_EQ(failure.cause(), "AVFoundationErrorDomain:-11847");
  EXPECT_EQ(failure.reportFingerprint(),
            (std::vector<std::string>{"video_export_failed", "video-export-failed", "AVFoundationErrorDomain:-11847"}));
  const VideoExportReportTags expected = {
      {"platform", "linux"},         {"destination", "file"},    {"target", "lap"},
      {"chunk_count", "5-16"},       {"failed_chunk", "middle"}, {"prefer_hevc", "true"},
      {"video_sources", "4+"},       {"repeat_failure", "false"}, {"error_code", "video-export-failed"},
      {"error_cause", "AVFoundationErrorDomain:-11847"}};
  EXPECT_EQ(failure.tags(), expected);
  // The message carries the whole detail, while the cause tag and the fingerprint hold only the
  // short form of domain and code.
  EXPECT_EQ(std::string(failure.what()),
            "Video export failed (code=video-export-failed, detail=domain=AVFoundationErrorDomain code=-11847).");
}

TEST_F(VideoExportFailureReporterTest, LeavesOutUserSituationsUnknownJobsAndEarlierLaunches) {
  VideoExportFailureReporter reporter;
  reporter.noteEnqueued("mine", {});
  // The job is known to the reporter, so it is the code alone that keeps these out: a full disk or
  // a missing source is the user's situation.
  for (const char* code : {"video-export-storage-full", "video-export-source-missing",
                           "video-export-source-range-unavailable"}) {
    EXPECT_FALSE(reporter.observe(job("mine", SessionVideoExportJobState::failed, code), nullptr)) << code;
  }
  EXPECT_FALSE(reporter.observe(job("mine", SessionVideoExportJobState::cancelled), nullptr));
  EXPECT_FALSE(reporter.observe(job("listed", SessionVideoExportJobState::failed, "video-export-failed"), nullptr))
      << "a job of another launch, first seen in a listing";

  // Interrupted renders that ended during this launch are reported, under either code.
  for (const char* code : {"video-export-render-interrupted", "video-export-interrupted"}) {
    auto before = job(std::string("old-") + code, SessionVideoExportJobState::failed, code);
    // One microsecond before launch is left out, the launch instant itself counts as during. These
    // jobs were neither enqueued here nor seen running, so the finishing time decides.
    before.finishedAt = DateTime::fromEpochMicroseconds(kLaunchMicros - 1, true);
    EXPECT_FALSE(reporter.observe(before, nullptr)) << code;
    auto during = job(std::string("new-") + code, SessionVideoExportJobState::failed, code);
    during.finishedAt = DateTime::fromEpochMicroseconds(kLaunchMicros, true);
    EXPECT_TRUE(reporter.observe(during, nullptr)) << code;
  }

  // Once forgotten, the job is as unknown as one from a listing, and with no earlier snapshot its
  // failure is not reported.
  reporter.forget("mine");
  EXPECT_FALSE(reporter.observe(job("mine", SessionVideoExportJobState::failed), nullptr));
  testing::drainEvents();
  // The two are the "new-" jobs from the loop, one for each interruption code.
  EXPECT_EQ(backend->errors.size(), 2u);
}

TEST_F(VideoExportFailureReporterTest, NamesMissingCodesDetailsAndContexts) {
  VideoExportFailureReporter reporter;
  auto running = job("j", SessionVideoExportJobState::running);
  // The job was never noted as enqueued; having been seen running is enough to report it. The tags
  // that would come from its context, metadata and progress then read "unknown" and are not left
  // out.
  EXPECT_TRUE(reporter.observe(job("j", SessionVideoExportJobState::failed), &running));
  const auto& failure = reported(0);
  EXPECT_EQ(failure.code(), "unclassified");
  EXPECT_EQ(failure.cause(), "no_detail");
  EXPECT_EQ(std::string(failure.what()), "Video export failed (code=unclassified).");
  for (const char* key : {"target", "chunk_count", "failed_chunk", "prefer_hevc", "video_sources"}) {
    EXPECT_EQ(tagOf(failure, key), "unknown") << key;
  }
}

TEST_F(VideoExportFailureReporterTest, BucketsChunksAndSources) {
  // Pairs sit on both sides of the bucket edges: 4 still belongs to "2-4" and 5 opens "5-16",
  // likewise 16 and 17, 64 and 65.
  const std::pair<std::int64_t, const char*> counts[] = {{1, "1"},      {2, "2-4"},    {4, "2-4"},   {5, "5-16"},
                                                         {16, "5-16"}, {17, "17-64"}, {64, "17-64"}, {65, "65+"}};
  // Each entry is index, count, expected tag. Indexes start at 1, and ones out of range fall to
  // the nearest end: 0 of 5 is "first", 7 of 5 is "last". A single chunk is "only", and a count of
  // 0 gives "unknown".
  const std::tuple<std::int64_t, std::int64_t, const char*> chunks[] = {
      {1, 1, "only"}, {1, 5, "first"}, {0, 5, "first"}, {5, 5, "last"}, {7, 5, "last"}, {3, 5, "middle"}, {2, 0, "unknown"}};
  const std::pair<std::int64_t, const char*> sources[] = {{0, "0"}, {3, "3"}, {4, "4+"}, {9, "4+"}};

  VideoExportFailureReporter reporter;
  auto running = job("j", SessionVideoExportJobState::running);
  std::size_t index = 0;
  const auto observe = [&](std::int64_t chunkIndex, std::int64_t chunkCount, std::int64_t sourceCount) {
    // A new id per call makes each failure a new one, and the index also finds its report, because
    // the backend keeps them in order of arrival.
    const std::string id = "j" + std::to_string(index);
    reporter.noteEnqueued(id, {false, sourceCount});
    auto failed = job(id, SessionVideoExportJobState::failed);
    failed.progress = SessionVideoExportProgress{};
    failed.progress->chunkIndex = chunkIndex;
    failed.progress->chunkCount = chunkCount;
    EXPECT_TRUE(reporter.observe(failed, &running));
    // The lambda returns by value, so the caller gets its own copy and the shared one in
    // reported() may be overwritten.
    return reported(index++);
  };
  for (const auto& [count, bucket] : counts) EXPECT_EQ(tagOf(observe(1, count, 0), "chunk_count"), bucket) << count;
  for (const auto& [i, n, bucket] : chunks) EXPECT_EQ(tagOf(observe(i, n, 0), "failed_chunk"), bucket) << i << "/" << n;
  for (const auto& [count, bucket] : sources) EXPECT_EQ(tagOf(observe(1, 1, count), "video_sources"), bucket) << count;
}

TEST_F(VideoExportFailureReporterTest, MarksASecondFailureOfTheSameScopeAsARepeat) {
  VideoExportFailureReporter reporter;
  auto running = job("a", SessionVideoExportJobState::running);
  const auto fail = [&](std::string id, SessionVideoExportJobMetadata metadata) {
    auto failed = job(std::move(id), SessionVideoExportJobState::failed);
    failed.metadata = std::move(metadata);
    EXPECT_TRUE(reporter.observe(failed, &running));
  };
  // Only "d" matches an earlier failure in all three parts, namely "a". Changing the lap ("b") or
  // the sources ("c") starts a new scope, even though the job ids differ in every case.
  fail("a", lapOf("s1", 3, "bg:a|cam:"));
  fail("b", lapOf("s1", 4, "bg:a|cam:"));
  fail("c", lapOf("s1", 3, "bg:b|cam:"));
  fail("d", lapOf("s1", 3, "bg:a|cam:"));
  EXPECT_EQ(tagOf(reported(0), "repeat_failure"), "false");
  EXPECT_EQ(tagOf(reported(1), "repeat_failure"), "false") << "another lap";
  EXPECT_EQ(tagOf(reported(2), "repeat_failure"), "false") << "other sources";
  EXPECT_EQ(tagOf(reported(3), "repeat_failure"), "true");
}

TEST_F(VideoExportFailureReporterTest, KeepsTheNewestThirtyTwoContexts) {
  VideoExportFailureReporter reporter;
  // The 33rd context pushes out the oldest, job-0, and leaves jobs 1 to 32.
  for (int i = 0; i < 33; ++i) reporter.noteEnqueued("job-" + std::to_string(i), {});
  EXPECT_FALSE(reporter.contextOf("job-0"));
  EXPECT_TRUE(reporter.contextOf("job-1"));
  reporter.noteEnqueued("job-1", {true, 1});  // noted again: the newest now
  // These 31 additions push out 31 contexts, jobs 2 to 32. Job-1 stays only because noting it
  // again moved it to the end; otherwise it would have been the first to go.
  for (int i = 33; i < 64; ++i) reporter.noteEnqueued("job-" + std::to_string(i), {});
  EXPECT_TRUE(reporter.contextOf("job-1"));
  EXPECT_FALSE(reporter.contextOf("job-2"));
}

TEST(VideoExportFailureCause, ClassifiesDomainsEngineDescriptionsAndPlainText) {
  const std::string longText(150, 'x');
  // Nested domains are joined from the outside in, as in "A:1 > B:-2". A domain ending in
  // TrackVideoExportFailure is named by its description instead, which stops at "underlying=" or a
  // closing bracket. Numbers there become "#", so failures at chunk 12 and chunk 30 share one
  // cause. Text with no domain is kept up to 100 characters.
  const std::pair<std::optional<std::string>, std::optional<std::string>> cases[] = {
      {std::nullopt, std::nullopt},
      {"domain=AVFoundationErrorDomain code=-11847", "AVFoundationErrorDomain:-11847"},
      {"failureCode=[x] domain=A code=1 underlying=[domain=B code=-2]", "A:1 > B:-2"},
      {"domain=QuorvaneExportKit.TrackVideoExportFailure code=3 desc=Chunk 12 of 40 failed underlying=[domain="
       "QuorvaneExportKit.TrackVideoExportFailure code=4]",
       "engine: Chunk # of # failed"},
      {"domain=Kit.TrackVideoExportFailure code=1 desc=Writer 2 stalled] trailing", "engine: Writer # stalled"},
      {"domain=Kit.TrackVideoExportFailure code=1", "engine: "},
      {"The encoder gave up", "The encoder gave up"},
      {longText, std::string(100, 'x')},
  };
  for (const auto& [detail, cause] : cases) EXPECT_EQ(videoExportFailureCause(detail), cause) << detail.value_or("null");
}

TEST(SanitizeVideoExportErrorDetail, RedactsAddressesQuotationsAndPaths) {
  const std::string plain501(501, 'a');
  // Input and expected output. Blank text counts as no detail, and 500 characters pass unchanged
  // while 501 are cut and marked with an ellipsis. In the last case 495 letters, a space and the
  // opening quote take 497 places, so the cut leaves "sec" of the name, which must not show.
  const std::pair<std::optional<std::string>, std::optional<std::string>> cases[] = {
      {std::nullopt, std::nullopt},
      {"   \n\t ", std::nullopt},
      {"  two\n\nlines\tjoined  ", "two lines joined"},
      {"could not open \u201Clap 3.mov\u201D", "could not open \u201C\u2026\u201D"},
      {"see https://example.com/a?b=c now", "see <url> now"},
      {"file \"secret name.mp4\" missing", "file \"\u2026\" missing"},
      {"\u201Elow\u201C and \u00ABguillemets\u00BB and \u300Cbracket\u300D", "\u201E\u2026\u201C and \u00AB\u2026\u00BB and \u300C\u2026\u300D"},
      {"unclosed \u201Cquote stays", "unclosed \u201Cquote stays"},
      {"domain=NSCocoaErrorDomain code=4 desc=\"a b\" underlying=[domain=X code=1]",
       "domain=NSCocoaErrorDomain code=4 desc=\"\u2026\" underlying=[domain=X code=1]"},
      {"cannot write /home/driver/Movies/lap.mp4", "cannot write <path>"},
      {plain501, std::string(500, 'a') + "\u2026"},
      {std::string(500, 'a'), std::string(500, 'a')},
      // The detail is cut to its first 500 characters before it is cleaned: an address of 100,000 characters
      // or a wall of letters costs no more than 500 of them, and a quotation the cut left open loses its content.
      {"see https://example.com/" + std::string(100'000, 'q'), "see <url>\u2026"},
      {std::string(10'000, 'w'), std::string(500, 'w') + "\u2026"},
      {std::string(495, 'a') + " \"secret name.mp4\" missing", std::string(495, 'a') + " \"\u2026"},
  };
  for (const auto& [detail, sanitized] : cases) {
    EXPECT_EQ(sanitizeVideoExportErrorDetail(detail), sanitized) << detail.value_or("null");
  }
}

}  // namespace
}  // namespace quorvane::session_video
