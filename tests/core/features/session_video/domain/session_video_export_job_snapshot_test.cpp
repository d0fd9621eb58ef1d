/*
 * Covers the reading of export state that the host platform sends as loosely typed maps. Job
 * snapshots, progress and capabilities each have a fromPlatformMap with its own tolerance: some
 * odd values fall back to a default, numbers are cut or clamped, and other wrong kinds throw
 * ExportPlatformMapTypeError. The later tests look at what is built on top, namely whether a list
 * of jobs counts as paused and how failures are worded and recognised.
 */
#include "core/features/session_video/domain/session_video_export_job_snapshot.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/features/session_video/domain/export_platform_map_reader.h"

namespace quorvane::session_video {
namespace {

using channels::ChannelMap;
using channels::ChannelValue;
using State = SessionVideoExportJobState;
using Phase = SessionVideoExportProgressPhase;

TEST(SessionVideoExportJobSnapshotTest, ReadsHostSnapshotsTolerantly) {
  // A map with just an id must equal a default snapshot with that id, so the defaults of the
  // struct and of the reader have to change together.
  const auto bare = SessionVideoExportJobSnapshot::fromPlatformMap({{"jobId", "j1"}});
  SessionVideoExportJobSnapshot expected;
  expected.jobId = "j1";
  EXPECT_EQ(bare, expected);

  struct Case {
    const char* name;
    ChannelMap map;
    SessionVideoExportDestination destination;
    State state;
    bool backgroundCapable;
  };
  // Enum texts match by exact case and spelling: Photos falls back to file, and canceled with one
  // l falls back to queued, while cancelled is understood. Destination and state never fail the
  // read here, even when the state is a number. backgroundCapable needs a real true; the number 1
  // reads as false.
  const Case cases[] = {
      {"photos", {{"destination", "photos"}, {"state", "running"}}, SessionVideoExportDestination::photos,
       State::running, false},
      {"capital Photos is a file", {{"destination", "Photos"}, {"state", "paused"}}, SessionVideoExportDestination::file,
       State::paused, false},
      {"canceled is queued", {{"state", "canceled"}, {"backgroundCapable", true}}, SessionVideoExportDestination::file,
       State::queued, true},
      {"state of another kind", {{"state", 3}, {"backgroundCapable", 1}}, SessionVideoExportDestination::file,
       State::queued, false},
      {"cancelled", {{"state", "cancelled"}}, SessionVideoExportDestination::file, State::cancelled, false},
  };
  for (const Case& c : cases) {
    const auto snapshot = SessionVideoExportJobSnapshot::fromPlatformMap(c.map);
    EXPECT_EQ(snapshot.destination, c.destination) << c.name;
    EXPECT_EQ(snapshot.state, c.state) << c.name;
    EXPECT_EQ(snapshot.backgroundCapable, c.backgroundCapable) << c.name;
  }

  // Mixes integers and doubles on purpose, because the reader has to accept both kinds for a
  // number.
  const auto finished = SessionVideoExportJobSnapshot::fromPlatformMap(
      {{"state", "completed"},
       {"updateSequence", 7.9},
       {"createdAtMillis", std::int64_t{1'700'000'000'000}},
       {"terminalStateRecordedAtMillis", std::int64_t{1'700'000'060'000}},
       {"export", ChannelMap{{"path", "/x.mp4"}, {"fileName", "x.mp4"}, {"mimeType", "video/mp4"},
                             {"fileSizeBytes", 10}, {"savedToPhotos", false}, {"concurrentChunks", 3.0}}},
       {"metadata", ChannelMap{{"sessionId", "s1"}, {"targetType", "lap"}}},
       {"errorCode", nullptr}});
  // Fractions are cut off, not rounded: 7.9 becomes 7.
  EXPECT_EQ(finished.updateSequence, 7);
  // The finish time is taken from terminalStateRecordedAtMillis, one minute after the creation
  // time in this map.
  EXPECT_EQ(finished.finishedAt, DateTime::fromEpochMilliseconds(1'700'000'060'000, true));
  // The expected value holds path, file name and chunk count, with 3.0 read as 3. The other
  // entries of the nested map may be present without disturbing the read.
  EXPECT_EQ(finished.exportFile, (SessionVideoExport{"/x.mp4", "x.mp4", 3}));
  ASSERT_TRUE(finished.metadata);
  EXPECT_EQ(finished.metadata->targetType, SessionVideoExportTargetType::lap);
  // An explicit null reads the same as a missing entry.
  EXPECT_EQ(finished.errorCode, std::nullopt);

  // A clearly wrong kind, also inside a nested map, fails the whole read.
  const ChannelMap broken[] = {{{"jobId", 5}},
                               {{"errorMessage", ChannelMap{}}},
                               {{"metadata", ChannelMap{{"lapNumber", "4"}}}},
                               {{"export", ChannelMap{{"fileSizeBytes", "10"}}}},
                               {{"progress", ChannelMap{{"totalFrames", "10"}}}}};
  // Numbers given as text are refused here, unlike an unknown state above. The export, metadata
  // and progress rows show that the error of a nested reader reaches the caller and is not
  // swallowed.
  for (const ChannelMap& map : broken) {
    EXPECT_THROW(SessionVideoExportJobSnapshot::fromPlatformMap(map), ExportPlatformMapTypeError);
  }
}

TEST(SessionVideoExportJobSnapshotTest, ProgressNumbersAreBroughtIntoRange) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    ChannelMap map;
    Phase phase;
    std::optional<double> fraction;
    std::optional<std::int64_t> remaining;
    std::int64_t chunks;
  };
  // Fractions are clamped into 0 to 1, so 1.7 gives 1.0 and -2 gives 0.0, but NaN or text gives no
  // fraction at all. A remaining time is never clamped: -3 and infinity are dropped, and 12.9 is
  // cut to 12. Chunks fall back to 1 for 0.5, text or infinity, so the count stays usable as a
  // positive number. A phase text that is not recognised reads as preparing.
  const Case cases[] = {
      {"empty", {}, Phase::preparing, std::nullopt, std::nullopt, 1},
      {"over one", {{"phase", "rendering"}, {"fraction", 1.7}}, Phase::rendering, 1.0, std::nullopt, 1},
      {"below zero", {{"fraction", -2}}, Phase::preparing, 0.0, std::nullopt, 1},
      {"not a number", {{"fraction", nan}, {"estimatedRemainingSeconds", inf}}, Phase::preparing, std::nullopt,
       std::nullopt, 1},
      {"fraction as text", {{"fraction", "0.5"}, {"phase", "generatingOverlay"}}, Phase::preparing, std::nullopt,
       std::nullopt, 1},
      {"negative time", {{"estimatedRemainingSeconds", -3}, {"concurrentChunks", 0.5}}, Phase::preparing,
       std::nullopt, std::nullopt, 1},
      {"fractional time", {{"estimatedRemainingSeconds", 12.9}, {"concurrentChunks", 3.0}}, Phase::preparing,
       std::nullopt, 12, 3},
      {"odd chunks", {{"phase", "paused"}, {"concurrentChunks", "4"}}, Phase::paused, std::nullopt, std::nullopt, 1},
      {"infinite chunks", {{"phase", "savingToPhotos"}, {"concurrentChunks", inf}}, Phase::savingToPhotos,
       std::nullopt, std::nullopt, 1},
  };
  for (const Case& c : cases) {
    const auto progress = SessionVideoExportProgress::fromPlatformMap(c.map);
    EXPECT_EQ(progress.phase, c.phase) << c.name;
    EXPECT_EQ(progress.fraction, c.fraction) << c.name;
    EXPECT_EQ(progress.estimatedRemainingSeconds, c.remaining) << c.name;
    EXPECT_EQ(progress.concurrentChunks, c.chunks) << c.name;
  }
  // Whole-valued doubles such as 100.0 are accepted as counts, while NaN leaves the count empty.
  // It must be caught before the conversion, since turning NaN into an integer is undefined in
  // C++.
  const auto counts = SessionVideoExportProgress::fromPlatformMap(
      {{"completedFrames", 10}, {"totalFrames", 100.0}, {"chunkIndex", 1}, {"chunkCount", nan}});
  EXPECT_EQ(counts.completedFrames, 10);
  EXPECT_EQ(counts.totalFrames, 100);
  EXPECT_EQ(counts.chunkIndex, 1);
  EXPECT_EQ(counts.chunkCount, std::nullopt);
}

// A capability is on only for a boolean true. The text "true" and the number 1 leave it off
// without an error, so a host that answers in another form is treated as lacking the feature.
TEST(SessionVideoExportJobSnapshotTest, CapabilitiesTakeOnlyExactAnswers) {
  EXPECT_EQ(SessionVideoExportCapabilities::fromPlatformMap({}), SessionVideoExportCapabilities{});
  const auto caps = SessionVideoExportCapabilities::fromPlatformMap({{"supportsHevcExport", true},
                                                                      {"supportsLapLogChangePoints", "true"},
                                                                      {"supportsFastH264Export", 1},
                                                                      {"renderSpecDirectory", ""}});
  EXPECT_TRUE(caps.supportsHevcExport);
  EXPECT_FALSE(caps.supportsLapLogChangePoints);
  EXPECT_FALSE(caps.supportsFastH264Export);
  EXPECT_EQ(caps.renderSpecDirectory, std::nullopt);
  EXPECT_EQ(SessionVideoExportCapabilities::fromPlatformMap({{"renderSpecDirectory", "/spool"}}).renderSpecDirectory,
            "/spool");
}

TEST(SessionVideoExportJobSnapshotTest, PausedOnlyWhenEveryActiveJobIsPaused) {
  auto jobs = [](std::vector<State> states) {
    std::vector<SessionVideoExportJobSnapshot> list;
    // Just the state is set; the other fields keep their defaults, because the pause check is
    // tested on states alone.
    for (State s : states) list.push_back(SessionVideoExportJobSnapshot{.state = s});
    return list;
  };
  // Finished jobs are left out of the decision, so paused plus completed counts as paused. A
  // running or queued job is active and turns the answer to false.
  EXPECT_TRUE(isExportingPaused(jobs({State::paused, State::completed})));
  EXPECT_FALSE(isExportingPaused(jobs({State::paused, State::running})));
  EXPECT_FALSE(isExportingPaused(jobs({State::paused, State::queued})));
  // With no active job left there is nothing to pause, so a plain "all active jobs are paused"
  // test, true for an empty set, would give the wrong answer here and for the empty list.
  EXPECT_FALSE(isExportingPaused(jobs({State::completed})));
  EXPECT_FALSE(isExportingPaused(jobs({})));
}

TEST(SessionVideoExportJobSnapshotTest, FailuresSayWhyInTheirOwnWords) {
  using Reason = SessionVideoExportFailureReason;
  const std::pair<Reason, const char*> cases[] = {
      {Reason::lapVideoUnavailable, "This lap is not exportable because the footage does not cover it."},
      {Reason::sourceVideoMissing,
       "The source video for this export could not be found. It may have been deleted or moved."},
      {Reason::exportFailed, "Video export failed."},
      {Reason::storageFull, "There is not enough free space on this device to finish the export."},
  };
  for (const auto& [reason, text] : cases) {
    const SessionVideoExportFailure failure(reason);
    // Compares the characters, not the pointers. The wording is pinned exactly, so a changed text
    // has to be changed here too.
    EXPECT_STREQ(failure.what(), text);
    EXPECT_EQ(failure.reason(), reason);
  }
  // Storage trouble is recognised by the error code inside the exception's message, wherever the
  // host's wrapper text puts it, and not by the exception type.
  EXPECT_TRUE(isSessionVideoExportStorageFull(std::runtime_error("PlatformException(video-export-storage-full, …)")));
  EXPECT_FALSE(isSessionVideoExportStorageFull(std::runtime_error("video-export-failed")));
}

}  // namespace
}  // namespace quorvane::session_video
