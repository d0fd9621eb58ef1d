/*
 * Covers the code that feeds the alignment view and the controls around it: gathering trace
 * samples, loading and caching sound windows, retrying a recording overview, choosing a sync
 * status, filtering picked files and nudging by key. The loaders get extractors scripted by the
 * test, which note each request, so the tests check how often a file is read as well as what comes
 * out. Log records are captured by an observer that is created before the code under test runs.
 * The retry test also installs a virtual clock, which it must remove at the end.
 */
#include "desktop/features/session_video/session_video_alignment.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include <bit>
#include <cmath>

#include "core/features/video_sync/data/recording_loudness_envelope.h"
#include "desktop/features/session_video/desktop_session_video_section.h"
#include "desktop/features/session_video/desktop_sync_nudge_keys.h"
#include "desktop/features/session_video/session_video_sync_status.h"
#include "desktop/features/video/desktop_space_play_pause.h"
#include "l10n/app_localizations_lookup.h"
#include "tests/support/main_loop.h"
#include "tests/support/recording_observability.h"
#include "tests/support/sample_tables.h"
#include "tests/support/virtual_clock.h"

namespace quorvane::desktop {
namespace {

using session_audio::VideoAudioWindow;
using testing::await;

// Returns a copy of a log field, or nothing when the record has no payload, no fields or no such
// key. A missing field thus fails the comparison in the test and never dereferences null.
std::optional<LogValue> fieldOf(const LogRecord& record, std::string_view key) {
  if (!record.payload || !record.payload->fields) return std::nullopt;
  if (const auto* value = record.payload->fields->find(key)) return *value;
  return std::nullopt;
}

// ---- Traces

TEST(AlignmentTracesTest, PeaksFallInTwoHundredMillisecondBinsRoundedTowardZero) {
  // A point stands at the centre of its bin: 199 belongs to the bin at 100, and 200 to the one at
  // 300. Division rounds toward zero, so -150 shares the bin at 100 with 150, where the 7 beats
  // the 2, while -450 and -420 fall into the one at -300. The samples may come unsorted; the
  // points come out in time order.
  const struct {
    std::vector<SessionVideoAlignmentPoint> samples;
    std::vector<SessionVideoAlignmentPoint> points;
  } cases[] = {
      {{{199, 3}, {200, 5}}, {{100, 3}, {300, 5}}},
      {{{-150, 2}, {150, 7}}, {{100, 7}}},
      {{{450, 1}, {10, 4}, {420, 9}, {190, 2}}, {{100, 4}, {500, 9}}},
      {{}, {}},
      // A value that is not a number hides no bin's peak, and a bin of nothing else is left out.
      {{{10, std::nan("")}, {20, 4}, {250, std::nan("")}, {260, 2}, {420, std::nan("")}}, {{100, 4}, {300, 2}}},
      {{{-450, 6}, {-420, 8}, {-10, 1}, {0, 3}, {700, 5}, {610, 9}}, {{-300, 8}, {100, 3}, {700, 9}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(peakBinTelemetry(c.samples), c.points);
  }
  // The maximum never drops below 1, so a trace of tiny values is not stretched to full height and
  // an empty one still has a usable divisor.
  EXPECT_EQ(maximumAlignmentValue({{100, 0.2}, {300, 0.9}}), 1.0);
  EXPECT_EQ(maximumAlignmentValue({{100, 0.2}, {300, 212.5}}), 212.5);
  EXPECT_EQ(maximumAlignmentValue({}), 1.0);
}

// The traces' samples come from the loaded tables' columns, the very points a read of the rows one by one gives.
TEST(AlignmentTracesTest, SamplesReadFromATablesColumnsAreThoseOfItsRowsOneByOne) {
  using samples::GpsSampleFields;
  using samples::TelemetrySampleFields;
  // A speed that is not given stays absent and is not stored as zero. The fixed latitude gives the
  // row some content even then.
  const auto gpsRow = [](std::int64_t elapsedMs, std::optional<double> speed) {
    GpsSampleFields f;
    f.elapsedMs = elapsedMs;
    f.speedKph = speed;
    f.latitude = 51.5;
    return f;
  };
  const auto obdRow = [](std::int64_t elapsedMs, std::optional<std::int64_t> rpm) {
    TelemetrySampleFields f;
    f.elapsedMs = elapsedMs;
    f.rpm = rpm;
    f.engineLoadPercent = 40;
    return f;
  };
  const struct {
    const char* name;
    std::vector<GpsSampleFields> gps;
    std::vector<TelemetrySampleFields> obd;
  } cases[] = {
      {"no rows", {}, {}},
      {"one row each", {gpsRow(40, 88.5)}, {obdRow(-30, 6200)}},
      {"no speed or engine speed column", {gpsRow(0, std::nullopt), gpsRow(40, std::nullopt)},
       {obdRow(0, std::nullopt), obdRow(100, std::nullopt)}},
      {"gaps, a value that is not a number, times out of order",
       {gpsRow(0, 10), gpsRow(40, std::nullopt), gpsRow(80, std::nan("")), gpsRow(60, 12.25), gpsRow(400, 0)},
       {obdRow(0, 900), obdRow(100, std::nullopt), obdRow(50, 7100), obdRow(250, 0)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto gps = testing::gpsTableOf(c.gps);
    const auto obd = testing::obdTableOf(c.obd);
    // The expected points are built the slow way, row by row and in table order. Rows without a
    // value are skipped, but zeros and values that are not a number are kept, since filtering
    // those is left to the binning step.
    std::vector<SessionVideoAlignmentPoint> speeds;
    for (const auto& row : *gps) {
      if (const auto speed = row.speedKph()) speeds.push_back({row.elapsedMs(), *speed});
    }
    std::vector<SessionVideoAlignmentPoint> revs;
    for (const auto& row : *obd) {
      if (const auto rpm = row.rpm()) revs.push_back({row.elapsedMs(), static_cast<double>(*rpm)});
    }
    const auto fromColumns = gpsSpeedAlignmentSamples(gps.get());
    // The sizes have to agree before the loop below may index both lists.
    ASSERT_EQ(fromColumns.size(), speeds.size());
    for (std::size_t i = 0; i < speeds.size(); ++i) {
      EXPECT_EQ(fromColumns[i].timeMs, speeds[i].timeMs);
      // Bit for bit, a value that is not a number included.
      EXPECT_EQ(std::bit_cast<std::uint64_t>(fromColumns[i].value), std::bit_cast<std::uint64_t>(speeds[i].value));
    }
    // Engine speeds come from integers, so plain equality is enough here, unlike for the speeds
    // above.
    EXPECT_EQ(obdRevsAlignmentSamples(obd.get()), revs);
  }
  // A table that is not there is treated as having no samples.
  EXPECT_TRUE(gpsSpeedAlignmentSamples(nullptr).empty());
  EXPECT_TRUE(obdRevsAlignmentSamples(nullptr).empty());
}

TEST(AlignmentTracesTest, WindowsStartAMinuteBeforeTheCentreAndCoverOnlyAwayFromTheirEnds) {
  // The start is the centre less 60,000 ms, but not below zero: 60,001 gives 1, and 5,000 would
  // still give 0.
  EXPECT_EQ(alignmentWindowStartMs(0), 0);
  EXPECT_EQ(alignmentWindowStartMs(60'000), 0);
  EXPECT_EQ(alignmentWindowStartMs(60'001), 1);
  EXPECT_EQ(alignmentWindowStartMs(200'000), 140'000);

  // 4,800 levels of 25 ms make 120,000 ms, so the window runs from 100,000 to 220,000. It covers a
  // time only if that lies at least 10 s from both ends, which gives 110,000 to 210,000 with both
  // limits included.
  SessionVideoAlignmentAudioEnvelope full{.id = "a", .startMs = 100'000, .stepMs = 25,
                                          .levels = std::vector<float>(4'800, 0.5f), .requestedEndMs = 220'000};
  SessionVideoAlignmentAudioEnvelope shortFile = full;
  // 800 levels end at 120,000, well before the requested 220,000. That gap tells that the file
  // itself has ended, so loading again would bring nothing more and later times count as covered.
  shortFile.levels.resize(800);  // the file ends 20 s into the window
  const struct {
    const SessionVideoAlignmentAudioEnvelope* envelope;
    std::int64_t at;
    bool covers;
  } cases[] = {
      {&full, 109'999, false}, {&full, 110'000, true}, {&full, 210'000, true}, {&full, 210'001, false},
      {&shortFile, 150'000, true},  // past its data, but the data reaches the file's end
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.envelope->covers(c.at), c.covers) << c.at;
  }

  video_sync::RecordingLoudnessEnvelope loudness{.binMs = 100, .levelsDb = {-100.0f, -30.0f, 6.0f}};
  const auto overview = SessionVideoAlignmentAudioEnvelope::fromRecordingLoudness(loudness, "track");
  EXPECT_EQ(overview.levels, (std::vector<float>{0.0f, 0.5f, 1.0f}));
  EXPECT_EQ(overview.stepMs, 100);
  // An overview was not requested as a window, so it carries no requested end.
  EXPECT_FALSE(overview.requestedEndMs);
}

// ---- Sound windows

VideoAudioWindow toneWindow(std::int64_t startMs) {
  // Four seconds of a steady sine at half amplitude: clearly audible to the analysis, and long
  // enough for a known number of levels.
  VideoAudioWindow window{.sampleRate = kAlignmentSampleRate, .startMs = startMs};
  window.samples.resize(static_cast<std::size_t>(kAlignmentSampleRate) * 4);
  for (std::size_t i = 0; i < window.samples.size(); ++i) {
    window.samples[i] = 0.5f * static_cast<float>(std::sin(2 * M_PI * 220.0 * static_cast<double>(i) / 8000.0));
  }
  return window;
}

// Stands in for the decoder and notes the window start of each request. The returned function
// points back to this object, so it has to outlive the envelopes that hold the function. Changing
// `silent` between requests affects the next one.
struct ScriptedExtractor {
  std::vector<std::int64_t> asked;
  bool silent = false;
  AlignmentWindowExtractor function() {
    return [this](std::string, std::int64_t startMs, std::int64_t, std::int64_t)
               -> QCoro::Task<std::optional<VideoAudioWindow>> {
      asked.push_back(startMs);
      if (silent) co_return std::nullopt;
      co_return toneWindow(startMs);
    };
  }
};

// Source, path and chapter are fixed, so requests differ only in their centre and flags, and
// repeated requests concern the same clip.
SessionVideoAlignmentEnvelopes::Request requestAt(std::int64_t centreMs, bool dragging = false, bool force = false) {
  return {.sourceId = "A#1", .path = "/v/A.mp4", .centreMs = centreMs, .dragging = dragging, .force = force,
          .chapter = 1};
}

TEST(AlignmentEnvelopesTest, AnAnalysedWindowIsKeptAndTheSameWindowIsNotAskedForAgain) {
  testing::RecordingObservability observed;
  ScriptedExtractor extractor;
  SessionVideoAlignmentEnvelopes envelopes(extractor.function());
  await(envelopes.ensure(requestAt(5'000)));
  ASSERT_TRUE(envelopes.envelope());
  // The envelope is identified by the file path alone, while the key checked further down also
  // holds the source and the window start.
  EXPECT_EQ(envelopes.envelope()->id, "/v/A.mp4");
  EXPECT_EQ(envelopes.envelope()->stepMs, 25);
  EXPECT_EQ(envelopes.envelope()->levels.size(), 160u);  // 4 s of sound at one level per 25 ms
  EXPECT_GT(envelopes.envelope()->levels.front(), 0.1f);
  // The last part is the window start. Centres 5,000 and 6,000 both give 0 and therefore the same
  // key, which is why the second request is dropped.
  EXPECT_EQ(envelopes.alignmentEnvelopeKey(), "A#1#/v/A.mp4#0");
  // In the first 10 s the window does not cover the centre, yet it was asked for already.
  await(envelopes.ensure(requestAt(6'000)));
  EXPECT_EQ(extractor.asked, (std::vector<std::int64_t>{0}));
  EXPECT_EQ(observed.recordsOf("desktop.video.sync", "Alignment ribbon audio analyzed.").size(), 1u);
}

TEST(AlignmentEnvelopesTest, ASilentFileAtRestIsRememberedUntilAForcedRequestAndADragMarksOnlyItsWindow) {
  testing::RecordingObservability observed;
  ScriptedExtractor extractor;
  extractor.silent = true;
  SessionVideoAlignmentEnvelopes envelopes(extractor.function());
  await(envelopes.ensure(requestAt(100'000)));
  // The key has no window part: silence found at rest marks the whole clip. A request for 300,000
  // is refused by this mark even though its window is a different one.
  EXPECT_EQ(envelopes.silentClipKey(), "A#1#/v/A.mp4");
  EXPECT_FALSE(envelopes.alignmentEnvelopeKey());
  // Anywhere else in the file: nothing is asked for while at rest.
  await(envelopes.ensure(requestAt(300'000)));
  EXPECT_EQ(extractor.asked.size(), 1u);
  const auto silentLogs = observed.recordsOf("desktop.video.sync", "Alignment ribbon audio window is silent.");
  ASSERT_EQ(silentLogs.size(), 1u);
  EXPECT_EQ(fieldOf(silentLogs[0], "scope"), LogValue("clip"));

  // The start of a drag forces a request; a silent window during the drag marks only that window.
  await(envelopes.ensure(requestAt(300'000, true, true)));
  // The forced request goes through despite the clip mark and lifts it. The window for 300,000
  // starts at 300,000 - 60,000 = 240,000, and that start is what the new mark ends with.
  EXPECT_EQ(extractor.asked.size(), 2u);
  EXPECT_FALSE(envelopes.silentClipKey());
  EXPECT_EQ(envelopes.silentWindowKey(), "A#1#/v/A.mp4#240000");
  // Dragging on inside the marked window asks for nothing, so a silent stretch is not decoded
  // again with each movement. The centre 400,000 leads to a window starting at 340,000, which is
  // not marked.
  await(envelopes.ensure(requestAt(300'000, true)));
  EXPECT_EQ(extractor.asked.size(), 2u);
  await(envelopes.ensure(requestAt(400'000, true)));
  EXPECT_EQ(extractor.asked.size(), 3u);

  // At rest again: the drag's forced request lifted the file mark, so the file is tried once more and marked.
  await(envelopes.ensure(requestAt(100'000)));
  EXPECT_EQ(extractor.asked.size(), 4u);
  EXPECT_EQ(envelopes.silentClipKey(), "A#1#/v/A.mp4");
  // Choosing another clip lifts the file mark too.
  extractor.silent = false;
  envelopes.clear();
  await(envelopes.ensure(requestAt(100'000)));
  EXPECT_EQ(extractor.asked.size(), 5u);
  // Getting an envelope for the very window that was silent before shows that clear() left no mark
  // behind.
  EXPECT_TRUE(envelopes.envelope());
}

TEST(AlignmentEnvelopesTest, AFailingExtractionIsLoggedAndTreatedAsSilent) {
  testing::RecordingObservability observed;
  SessionVideoAlignmentEnvelopes envelopes(
      [](std::string, std::int64_t, std::int64_t, std::int64_t) -> QCoro::Task<std::optional<VideoAudioWindow>> {
        throw std::runtime_error("decoder gone");
        // Never reached, but it makes the lambda a coroutine. The exception is therefore kept in
        // the task and surfaces when that is awaited, not out of the call itself.
        co_return std::nullopt;
      });
  await(envelopes.ensure(requestAt(100'000)));
  // The loading state has to end on a failure as well, or later requests would be held up by a
  // load that is no longer running.
  EXPECT_FALSE(envelopes.loading());
  EXPECT_EQ(envelopes.silentClipKey(), "A#1#/v/A.mp4");
  EXPECT_EQ(observed.recordsOf("desktop.video.sync", "Alignment ribbon audio analysis failed; it can be retried.").size(),
            1u);
}

// ---- The recording overview

TEST(RecordingOverviewTest, AFailedOrEmptyLoadIsTriedAgainOnlyThirtySecondsLaterOnTheInstalledClock) {
  testing::RecordingObservability observed;
  auto clock = std::make_shared<testing::VirtualClock>();
  // Installed before the overview exists, so its retry times are taken from the virtual clock and
  // no real waiting is needed.
  Clock::install(clock);
  // Describes one scripted load. `fail` makes it throw, a missing envelope is an empty answer, and
  // otherwise the envelope is delivered.
  struct Answer {
    bool fail = false;
    std::optional<video_sync::RecordingLoudnessEnvelope> envelope;
  };
  std::vector<Answer> answers{{.fail = true}, {}, {.envelope = video_sync::RecordingLoudnessEnvelope{100, {-60, -30, 0}}}};
  std::vector<std::string> asked;
  std::vector<bool> loadingWhileAsked;
  // The loader has to reach the object it is passed to, so it goes through this pointer, which is
  // set before the first request.
  SessionVideoRecordingOverview* overview = nullptr;
  SessionVideoRecordingOverview owned(
      [&](std::string trackId) -> QCoro::Task<std::optional<video_sync::RecordingLoudnessEnvelope>> {
        asked.push_back(trackId);
        loadingWhileAsked.push_back(overview->loading());
        // A request made while a load runs is dropped.
        auto dropped = overview->ensure("other");
        // Answers are picked by the number of requests so far. If the nested request for "other"
        // were not dropped, it would show up in `asked` and shift the answers that follow.
        const Answer answer = answers.at(asked.size() - 1);
        if (answer.fail) throw std::runtime_error("decoder gone");
        co_return answer.envelope;
      });
  overview = &owned;
  int retries = 0;
  QObject::connect(overview, &SessionVideoRecordingOverview::retryDue, [&] { ++retries; });

  await(overview->ensure("t1"));
  EXPECT_EQ(asked, std::vector<std::string>{"t1"});
  EXPECT_FALSE(overview->loading());
  EXPECT_FALSE(overview->has("t1"));
  // The 30 s count from the failed load. At 29 s a request is still ignored; one second later the
  // retry falls due.
  EXPECT_EQ(overview->retryAtMs(), clock->nowMs() + 30'000);
  const auto failed = observed.recordsOf("desktop.video.sync", "Alignment ribbon recording overview failed; it will be retried.");
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0].level, LogLevel::Warning);
  EXPECT_TRUE(fieldOf(failed[0], "type"));

  // Within the 30 s the same recording is not asked for again.
  clock->advance(std::chrono::seconds(29));
  await(overview->ensure("t1"));
  EXPECT_EQ(asked.size(), 1u);
  EXPECT_EQ(retries, 0);
  clock->advance(std::chrono::seconds(1));
  // The signal only announces that a retry is due and loads nothing itself. The number of requests
  // grows when the owner calls ensure again.
  EXPECT_EQ(retries, 1) << "the owner is told to try again";
  await(overview->ensure("t1"));
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_FALSE(overview->has("t1")) << "an empty answer waits another 30 s";
  await(overview->ensure("t1"));
  EXPECT_EQ(asked.size(), 2u);

  clock->advance(std::chrono::seconds(30));
  // The empty answer started a new wait of its own, so the signal comes a second time.
  EXPECT_EQ(retries, 2);
  await(overview->ensure("t1"));
  ASSERT_EQ(asked.size(), 3u);
  ASSERT_TRUE(overview->has("t1"));
  // A successful load clears the retry time, so no further signal follows.
  EXPECT_FALSE(overview->retryAtMs());
  EXPECT_EQ(overview->overview()->levels, (std::vector<float>{0.0f, 0.5f, 1.0f}));
  EXPECT_EQ(loadingWhileAsked, (std::vector<bool>{true, true, true}));
  const auto ready = observed.recordsOf("desktop.video.sync", "Alignment ribbon recording overview ready.");
  // A "ready" record is written after all three loads, the failed one included. The bin count
  // tells them apart: 0 for the first and 3 for the last.
  ASSERT_EQ(ready.size(), 3u);
  EXPECT_EQ(fieldOf(ready[0], "bins"), LogValue(std::int64_t{0}));
  EXPECT_EQ(fieldOf(ready[2], "bins"), LogValue(std::int64_t{3}));
  // Loaded: nothing more is asked for it, and nothing after 30 s either.
  clock->advance(std::chrono::seconds(60));
  await(overview->ensure("t1"));
  EXPECT_EQ(asked.size(), 3u);
  EXPECT_EQ(retries, 2);
  // The clock is global state. Without this reset, later tests in the same process would keep
  // running on the virtual one.
  Clock::install(nullptr);
}

// ---- Sync status and the header chip

TEST(SyncStatusTest, TheAutomaticOffsetInUseThenUnsavedWorkThenTheStoredStatusDecide) {
  using Stored = session_video::SessionVideoClipSyncStatus;
  using S = SessionVideoSyncStatus;
  // The first rule that applies wins. An offset equal to the automatic one takes the status of its
  // source even with unsaved changes, unless the working source is "manual". Otherwise unsaved
  // work counts as manual, and only then does the stored status decide. In the last case 533
  // differs from 500, so the stored `estimated` stands. A stored `unsynced` becomes `unverified`
  // once there is an offset, such as 40.
  const struct {
    SessionVideoSyncStatusInputs in;
    S status;
  } cases[] = {
      {{.storedStatus = std::nullopt}, S::unsynced},
      {{.storedStatus = Stored::unsynced, .offsetMs = 0}, S::unsynced},
      {{.storedStatus = Stored::unsynced, .offsetMs = 40}, S::unverified},
      {{.storedStatus = Stored::nativelyAligned}, S::native},
      {{.storedStatus = Stored::estimated}, S::estimated},
      {{.storedStatus = Stored::manual}, S::manual},
      {{.storedStatus = Stored::autoMeasured}, S::unverified},
      {{.storedStatus = Stored::autoMeasured, .unsaved = true}, S::manual},
      {{.storedStatus = Stored::manual, .offsetMs = 500, .autoOffsetMs = 500, .autoSource = "rpm", .unsaved = true},
       S::autoRpm},
      {{.storedStatus = Stored::manual, .offsetMs = 500, .autoOffsetMs = 500, .autoSource = "chirp"}, S::autoChirp},
      {{.storedStatus = Stored::manual, .offsetMs = 500, .autoOffsetMs = 500, .autoSource = "goproGps"}, S::autoGps},
      {{.storedStatus = Stored::unsynced, .offsetMs = 500, .autoOffsetMs = 500, .autoSource = "captureWindow"},
       S::estimated},
      {{.storedStatus = Stored::unsynced, .offsetMs = 500, .autoOffsetMs = 500, .autoSource = "captureWindow",
        .workingSource = "manual"},
       S::manual},
      {{.storedStatus = Stored::estimated, .offsetMs = 533, .autoOffsetMs = 500, .autoSource = "rpm"}, S::estimated},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sessionVideoSyncStatusFor(c.in), c.status) << sessionVideoSyncStatusName(c.status);
  }
}

TEST(SyncStatusTest, TheChipTellsUnsavedWorkBeforeARunAndTurnsCompactAtLargeText) {
  const auto texts = l10n::lookupAppLocalizations(l10n::LocaleTag::language("en"));
  // Both flags are set here, and the unsaved work wins: the chip shows its label and no progress,
  // even though a run is going on.
  const auto unsaved = sessionVideoSyncChipLook(SessionVideoSyncStatus::manual, true, true, 1.0, *texts);
  EXPECT_EQ(unsaved.color, QColor(245, 166, 35));
  EXPECT_EQ(unsaved.label, QStringLiteral("Unsaved alignment"));
  EXPECT_FALSE(unsaved.inProgress);
  const auto running = sessionVideoSyncChipLook(SessionVideoSyncStatus::unsynced, false, true, 1.0, *texts);
  EXPECT_TRUE(running.inProgress);
  EXPECT_EQ(running.label, QStringLiteral("Sync in progress"));
  EXPECT_EQ(running.tooltip, QStringLiteral("Sync"));
  const auto rest = sessionVideoSyncChipLook(SessionVideoSyncStatus::autoRpm, false, false, 1.0, *texts);
  EXPECT_EQ(rest.label, QStringLiteral("Auto (revs)"));
  EXPECT_FALSE(rest.compact);
  // 1.49 and 1.5 enclose the switch to the compact form, with 1.5 already compact. The tooltip
  // then names the status as well as the action.
  EXPECT_FALSE(sessionVideoSyncChipLook(SessionVideoSyncStatus::manual, false, false, 1.49, *texts).compact);
  const auto large = sessionVideoSyncChipLook(SessionVideoSyncStatus::manual, false, false, 1.5, *texts);
  EXPECT_TRUE(large.compact);
  EXPECT_EQ(large.tooltip, QStringLiteral("Manual · Sync"));
}

// ---- Picked media

TEST(PickedMediaTest, OnlyLocalFilesOfTheOfferedKindsAreKept) {
  // A file needs a local path and a known extension. Case does not matter, as GX010001.MP4 shows;
  // the web address is dropped despite ending in mp4, and a file without an extension is dropped
  // too. The picked order is kept.
  const std::vector<QUrl> picked = {
      QUrl::fromLocalFile("/cards/GX010001.MP4"), QUrl::fromLocalFile("/cards/onboard.wav"),
      QUrl::fromLocalFile("/cards/notes.txt"),    QUrl("https://example.invalid/clip.mp4"),
      QUrl::fromLocalFile("/cards/phone.mov"),    QUrl::fromLocalFile("/cards/no-extension"),
  };
  EXPECT_EQ(pickedSessionMediaPaths(picked, true),
            (std::vector<std::string>{"/cards/GX010001.MP4", "/cards/onboard.wav", "/cards/phone.mov"}));
  // Without an audio controller the panel offers only video, and picked audio never gets through.
  EXPECT_EQ(pickedSessionMediaPaths(picked, false),
            (std::vector<std::string>{"/cards/GX010001.MP4", "/cards/phone.mov"}));
  EXPECT_EQ(sessionMediaPickerExtensions(false), (std::vector<std::string>{"mp4", "mov", "m4v"}));
}

// ---- Nudge keys

QKeyEvent keyEvent(QEvent::Type type, int key, const QString& text, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
                   bool autoRepeat = false, quint32 scanCode = 59) {
  // The scan code has a default, so a press and a release built without one describe the same
  // physical key.
  return QKeyEvent(type, key, modifiers, scanCode, 0, 0, text, autoRepeat);
}

class SyncNudgeKeysTest : public ::testing::Test {
 protected:
  // Puts a text field, a plain button and the nudge keys into one window, so a test can choose by
  // focus whether the user is typing.
  void SetUp() override {
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    field_ = new QLineEdit;
    button_ = new QPushButton(QStringLiteral("Other"));
    column->addWidget(field_);
    column->addWidget(button_);
    // The first action belongs to the comma and adds 33 ms, the second to the period and takes 33
    // ms away.
    keys_ = new DesktopSyncNudgeKeys(new QWidget, [this] { offsetMs_ += 33; }, [this] { offsetMs_ -= 33; });
    column->addWidget(keys_);
    window_ = std::make_unique<DesktopSpacePlayPause>(content);
    window_->resize(300, 200);
    window_->show();
    // Lets the window's show events run before a test moves the focus.
    QApplication::processEvents();
  }

  // Declared first, so it is listening before the widgets are created and is destroyed after them.
  testing::RecordingObservability observed_;
  std::unique_ptr<DesktopSpacePlayPause> window_;
  QLineEdit* field_ = nullptr;
  QPushButton* button_ = nullptr;
  DesktopSyncNudgeKeys* keys_ = nullptr;
  int offsetMs_ = 0;
};

TEST_F(SyncNudgeKeysTest, AHeldCommaNudgesOnEveryRepeatAndLogsOnceAtKeyUp) {
  button_->setFocus();
  // Through the real path: the focused button leaves the key, the window's wrapper hands it on.
  auto press = keyEvent(QEvent::KeyPress, Qt::Key_Comma, ",");
  QApplication::sendEvent(button_, &press);
  // A held key arrives as pairs of release and press, both flagged as auto-repeat. Such a release
  // must not end the hold, or each repeat would write a log record of its own.
  for (int i = 0; i < 4; ++i) {
    auto repeatUp = keyEvent(QEvent::KeyRelease, Qt::Key_Comma, ",", Qt::NoModifier, true);
    QApplication::sendEvent(button_, &repeatUp);
    auto repeat = keyEvent(QEvent::KeyPress, Qt::Key_Comma, ",", Qt::NoModifier, true);
    QApplication::sendEvent(button_, &repeat);
  }
  // One press and four repeats make five nudges of 33 ms.
  EXPECT_EQ(offsetMs_, 165);
  EXPECT_TRUE(observed_.recordsOf("desktop.video.sync", "Sync nudged from the keyboard.").empty());
  auto up = keyEvent(QEvent::KeyRelease, Qt::Key_Comma, ",");
  QApplication::sendEvent(button_, &up);
  const auto logs = observed_.recordsOf("desktop.video.sync", "Sync nudged from the keyboard.");
  ASSERT_EQ(logs.size(), 1u);
  // The nudges are summed up over the whole hold and written when the real release comes, so a
  // long hold leaves one record with a count of five.
  EXPECT_EQ(fieldOf(logs[0], "frames"), LogValue(std::int64_t{5}));
  EXPECT_EQ(fieldOf(logs[0], "direction"), LogValue("earlier"));
  // The release has to remove the entry for the key, or the next press would be counted as part of
  // this hold.
  EXPECT_TRUE(keys_->heldNudges().empty());
}

TEST_F(SyncNudgeKeysTest, CommandKeysTextFieldsOtherCharactersAndADisabledViewLeaveTheOffset) {
  const struct {
    int key;
    QString text;
    Qt::KeyboardModifiers modifiers;
    bool typing;
    int change;
  } cases[] = {
      {Qt::Key_Comma, ",", Qt::ControlModifier, false, 0},
      {Qt::Key_Period, ".", Qt::AltModifier, false, 0},
      {Qt::Key_Comma, ",", Qt::MetaModifier, false, 0},
      {Qt::Key_Comma, ",", Qt::ShiftModifier, false, 33},  // the character counts, Shift does not
      {Qt::Key_Period, ".", Qt::NoModifier, false, -33},
      {Qt::Key_Comma, "", Qt::NoModifier, false, 33},        // no character: the logical key
      {Qt::Key_Comma, "", Qt::ShiftModifier, false, 0},      // … but not with any modifier
      {Qt::Key_Comma, "<", Qt::NoModifier, false, 0},        // only the character is looked at
      {Qt::Key_Comma, ",", Qt::NoModifier, true, 0},         // typing in a text field
  };
  for (const auto& c : cases) {
    offsetMs_ = 0;
    if (c.typing) {
      field_->setFocus();
    } else {
      button_->setFocus();
    }
    auto press = keyEvent(QEvent::KeyPress, c.key, c.text, c.modifiers);
    // Handed straight to the nudge keys, so only their own rules are tested and not the way the
    // window forwards events. Typing is recognised by where the focus is.
    keys_->handleKeyEvent(press);
    auto release = keyEvent(QEvent::KeyRelease, c.key, c.text, c.modifiers);
    // The release ends the hold, so the next case does not start with a key still down. It must
    // not change the offset itself.
    keys_->handleKeyEvent(release);
    EXPECT_EQ(offsetMs_, c.change) << c.text.toStdString() << " " << c.modifiers.toInt();
  }

  // A key that went down while disabled has no entry: its key-up is passed on without a record.
  offsetMs_ = 0;
  // The cases above have already written records, so the check at the end compares with this count
  // and not with zero.
  const auto before = observed_.recordsOf("desktop.video.sync", "Sync nudged from the keyboard.").size();
  keys_->setEnabled(false);
  auto press = keyEvent(QEvent::KeyPress, Qt::Key_Comma, ",");
  EXPECT_FALSE(keys_->handleKeyEvent(press));
  // Enabled again before the release, so it is the missing press, and not the disabled state, that
  // makes the release go unhandled. False tells the caller that the event was not used.
  keys_->setEnabled(true);
  auto release = keyEvent(QEvent::KeyRelease, Qt::Key_Comma, ",");
  EXPECT_FALSE(keys_->handleKeyEvent(release));
  EXPECT_EQ(offsetMs_, 0);
  EXPECT_EQ(observed_.recordsOf("desktop.video.sync", "Sync nudged from the keyboard.").size(), before);
}

}  // namespace
}  // namespace quorvane::desktop
