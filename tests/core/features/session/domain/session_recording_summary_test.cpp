/*
 * Checks the values a session summary derives from its stored fields: best laps, instants,
 * telemetry streams, cloud flags, layout names and storage keys. Several of these have a fallback,
 * so the tests often set a field, look at the result, then change one more field on the same
 * object to see which source wins. The order of the steps within such a test therefore matters.
 * Note trimming, cloud scope keys and the copy functions of both the session and the stream
 * summary are covered too.
 */
#include "core/features/session/domain/session_recording_summary.h"

#include <gtest/gtest.h>

#include <map>

#include "core/features/session/domain/session_notes.h"
#include "tests/support/fake_track_layout_catalog.h"
#include "tests/support/scoped_time_zone.h"

namespace quorvane {
namespace {

using testing::kTestTimeZones;
using testing::ScopedTimeZone;

// An absent list of missed sectors and an empty one are different inputs, so the default is no
// list at all and tests pass an empty vector where they want that case.
SessionLapSummary lap(std::int64_t number, std::int64_t durationMs, SessionLapType type = SessionLapType::timed,
                      bool isBest = false, std::optional<std::vector<std::int64_t>> missed = std::nullopt) {
  return {number, 0, durationMs, durationMs, type, isBest, std::move(missed)};
}

SessionRecordingSummary summaryWithLaps(std::vector<SessionLapSummary> laps) {
  SessionRecordingSummary s;
  s.id = "s1";
  s.laps = std::move(laps);
  return s;
}

using FakeCatalog = testing::FakeTrackLayoutCatalog;

// The two figures follow different rules: the flag decides the first, the time the second. Here
// lap 2 is flagged at 78000 ms although lap 3 ran 76000 ms, so they disagree.
TEST(SessionRecordingSummaryTest, BestLapsFollowTheFlagAndTheSectorRules) {
  const auto s = summaryWithLaps({lap(1, 80'000), lap(2, 78'000, SessionLapType::timed, true), lap(3, 76'000)});
  EXPECT_EQ(s.bestLapMs(), 78'000);
  EXPECT_EQ(s.bestEligibleLapMs(), 76'000);

  // Out and in laps do not count, however short, and neither does a timed lap of 0 ms. With
  // nothing left the result is empty, not zero.
  const auto ignored = summaryWithLaps({lap(0, 50'000, SessionLapType::out), lap(1, 0),
                                        lap(2, 40'000, SessionLapType::inLap)});
  EXPECT_FALSE(ignored.bestLapMs().has_value());
  EXPECT_FALSE(ignored.bestEligibleLapMs().has_value());

  // With no flag set the fastest lap is the best, even with a missed sector. Eligibility is
  // stricter: lap 1 drops out and the slower 75000 ms lap is used, its empty list meaning that
  // nothing was missed.
  const auto missed = summaryWithLaps({lap(1, 70'000, SessionLapType::timed, false, std::vector<std::int64_t>{2}),
                                       lap(2, 75'000, SessionLapType::timed, false, std::vector<std::int64_t>{})});
  EXPECT_EQ(missed.bestLapMs(), 70'000);
  EXPECT_EQ(missed.bestEligibleLapMs(), 75'000);

  // An import source bars the session from the leaderboard but leaves its own best eligible lap as
  // it was.
  auto imported = summaryWithLaps({lap(1, 70'000)});
  EXPECT_EQ(imported.leaderboardEligibleLapMs(), 70'000);
  imported.importSource = "aim";
  EXPECT_FALSE(imported.leaderboardEligibleLapMs().has_value());
  EXPECT_EQ(imported.bestEligibleLapMs(), 70'000);
}

TEST(SessionRecordingSummaryTest, LapDurationAndMissedSectors) {
  // Negative stored durations are clamped to zero.
  EXPECT_EQ(lap(1, -5).duration().count(), 0);
  EXPECT_FALSE(lap(1, 1, SessionLapType::timed, false, std::vector<std::int64_t>{}).hasMissedSectors());
  // The entry is sector 0, so the test must be whether the list holds anything, not whether a
  // value in it is non-zero.
  EXPECT_TRUE(lap(1, 1, SessionLapType::timed, false, std::vector<std::int64_t>{0}).hasMissedSectors());
}

TEST(SessionRecordingSummaryTest, WallClockTimesBecomeInstantsWhateverTheMachineZone) {
  // The same assertions run under several machine zones, because a conversion that quietly used
  // the local zone would pass wherever that zone happened to match the recorded offset.
  for (const char* tz : kTestTimeZones) {
    SCOPED_TRACE(tz);
    ScopedTimeZone zone(tz);
    SessionRecordingSummary s;
    s.startedAt = DateTime::local(2024, 6, 1, 10);
    s.stoppedAt = DateTime::local(2024, 6, 1, 10, 30, 0, 0, 7);
    // The offset is local time minus UTC, so a reading of 10:00 at +120 minutes is 08:00 UTC. The
    // trailing 7 in the stop time checks that the finest unit survives the shift.
    s.recordedUtcOffsetMinutes = 120;
    EXPECT_EQ(s.startedAtUtc(), DateTime::utc(2024, 6, 1, 8));
    EXPECT_EQ(s.stoppedAtUtc(), DateTime::utc(2024, 6, 1, 8, 30, 0, 0, 7));
    // A value already in UTC must come through unshifted; taking the offset off again would give
    // 07:00.
    EXPECT_EQ(s.instantOf(DateTime::utc(2024, 6, 1, 9)), DateTime::utc(2024, 6, 1, 9));
    EXPECT_EQ(sessionClockReadingAt(s.startedAtUtc().millisecondsSinceEpoch(), 120), DateTime::local(2024, 6, 1, 10));

    // With no recorded offset the machine's zone is the fallback. The expected instant then
    // differs from zone to zone, so it is computed here instead of written out.
    s.recordedUtcOffsetMinutes.reset();
    EXPECT_EQ(s.startedAtUtc(), DateTime::local(2024, 6, 1, 10).toUtc());
    EXPECT_EQ(sessionClockReadingAt(s.startedAtUtc().millisecondsSinceEpoch(), std::nullopt),
              DateTime::local(2024, 6, 1, 10));
  }
}

TEST(SessionRecordingSummaryTest, CaptureWindowConvertsEveryStampAndFindsCameraErrors) {
  SessionRecordingSummary s;
  // At -300 minutes the shift goes the other way: 10:00 becomes 15:00 UTC. Stamps inside the other
  // cameras' windows are converted as well, stamps that were not set stay empty, and the clock
  // error is a duration and stays 40.
  s.recordedUtcOffsetMinutes = -300;
  s.videoCaptureWindow.startCommandAt = DateTime::local(2024, 6, 1, 10);
  s.videoCaptureWindow.cameraClockErrorMs = 40;
  VideoCaptureWindow other;
  other.stopAcknowledgedAt = DateTime::local(2024, 6, 1, 11);
  other.cameraClockErrorMs = 55;
  s.videoCaptureWindow.otherCameras = {{"cam-b", other}};
  // The main window names no camera. Its error of 40 ms is credited to "cam-a", the camera listed
  // on the session, while "cam-b" is found by its own id.
  s.cameras = {{"Front", "cam-a", std::nullopt}};

  const VideoCaptureWindow utc = s.videoCaptureWindowUtc();
  EXPECT_EQ(utc.startCommandAt, DateTime::utc(2024, 6, 1, 15));
  EXPECT_FALSE(utc.stopCommandAt.has_value());
  EXPECT_EQ(utc.cameraClockErrorMs, 40);
  ASSERT_EQ(utc.otherCameras.size(), 1u);
  EXPECT_EQ(utc.otherCameras[0].remoteId, "cam-b");
  EXPECT_EQ(utc.otherCameras[0].window.stopAcknowledgedAt, DateTime::utc(2024, 6, 1, 16));

  EXPECT_EQ(s.cameraClockErrorMsFor("cam-a"), 40);
  EXPECT_EQ(s.cameraClockErrorMsFor("cam-b"), 55);
  EXPECT_FALSE(s.cameraClockErrorMsFor("cam-c").has_value());
  // Two cameras have an error, so there is no sole one. Once the main window's is cleared, the 55
  // ms of the other camera is unambiguous.
  EXPECT_FALSE(s.videoCaptureWindow.soleCameraClockErrorMs().has_value());
  s.videoCaptureWindow.cameraClockErrorMs.reset();
  EXPECT_EQ(s.videoCaptureWindow.soleCameraClockErrorMs(), 55);
}

TEST(SessionRecordingSummaryTest, NormalisedStreamsComeFromTheOlderFieldsOnlyWithoutStreams) {
  SessionRecordingSummary s;
  s.gpsDeviceStatusDataPath = "sessions/s1/status.csv";
  s.gpsDeviceStatusSampleCount = 4;
  auto streams = s.normalizedTelemetryStreams();
  ASSERT_EQ(streams.size(), 1u);
  EXPECT_EQ(streams[0].streamId, "gps_device_status");
  EXPECT_EQ(streams[0].deviceType, "gps");
  EXPECT_EQ(streams[0].sampleCount, 4);
  EXPECT_EQ(streams[0].contentType, "text/csv");

  s.obdDataPath = "sessions/s1/obd.csv";
  s.gpsDataPath = "sessions/s1/gps.csv";
  streams = s.normalizedTelemetryStreams();
  ASSERT_EQ(streams.size(), 3u);
  EXPECT_EQ(streams[0].streamId, "obd");
  EXPECT_EQ(streams[1].streamId, "gps");

  // The three older paths are still set, yet the list below shrinks from three entries to one:
  // stored streams replace the derived ones and are not merged with them.
  SessionTelemetryStreamSummary obd;
  obd.streamId = "obd";
  obd.gearSource = SessionGearSource::synthetic;
  obd.captureClock = SessionCaptureClock::device;
  s.telemetryStreams = {obd};
  ASSERT_EQ(s.normalizedTelemetryStreams().size(), 1u);
  EXPECT_EQ(s.obdGearSource(), SessionGearSource::synthetic);
  EXPECT_EQ(s.obdCaptureClock(), SessionCaptureClock::device);
  // The stream exists but has no storage path, so asking for one filters it out.
  EXPECT_FALSE(s.streamById("obd", /*requireStoragePath=*/true).has_value());
  EXPECT_TRUE(s.isSyntheticGearCalibrating());
  // Synthetic gears count as calibrating until the profile fits the gear count; one forward gear
  // and one entry for gear 1 are enough.
  s.forwardGearCount = 1;
  s.syntheticGearProfile = SyntheticGearProfile({{1, 100.0}}, {}, {});
  EXPECT_FALSE(s.isSyntheticGearCalibrating());
}

TEST(SessionRecordingSummaryTest, CloudTelemetryFlags) {
  SessionRecordingSummary s;
  SessionTelemetryStreamSummary stored;
  stored.streamId = "gps";
  stored.storagePath = "users/u/gps.csv.gz";
  s.telemetryStreams = {stored};
  // The pending mark alone is not enough: the session must also be in the saved state before it
  // counts as having telemetry to fetch.
  s.cloudTelemetryPendingDownload = true;
  EXPECT_FALSE(s.hasUndownloadedCloudTelemetry());  // not saved
  s.firebaseSaveState = SessionFirebaseSaveState::saved;
  EXPECT_TRUE(s.hasUndownloadedCloudTelemetry());
  EXPECT_TRUE(s.inferredLegacyCloudTelemetryPendingDownload());
  SessionTelemetryStreamSummary localOnly;
  localOnly.streamId = "obd";
  localOnly.localPath = "sessions/s1/obd.csv";
  s.telemetryStreams.push_back(localOnly);
  EXPECT_FALSE(s.inferredLegacyCloudTelemetryPendingDownload());
  // The local stream is removed again so that the saved-at time is the sole reason for the next
  // result. The inference needs both: no stream kept locally and no saved-at time.
  s.telemetryStreams.pop_back();
  s.firebaseSavedAt = DateTime::utc(2024, 1, 1);
  EXPECT_FALSE(s.inferredLegacyCloudTelemetryPendingDownload());
}

TEST(SessionRecordingSummaryTest, LayoutNamesAndMatching) {
  // The placeholder name is recognised after trimming and whatever its case, and is hidden like a
  // blank one.
  EXPECT_FALSE(visibleLayoutName(std::string("  Default LAYOUT ")).has_value());
  EXPECT_EQ(visibleLayoutName(std::string("  GP ")), "GP");
  EXPECT_FALSE(visibleLayoutName(std::string("   ")).has_value());

  FakeCatalog catalog;
  catalog.byTrack["spa"] = {"spa", "Spa", "gp", std::string("Grand Prix")};
  catalog.exact[{"spa", "gp"}] = catalog.byTrack["spa"];
  // This track has the same layout id and name as spa, so a match that compared layouts but not
  // tracks would wrongly succeed below.
  catalog.exact[{"zolder", "gp"}] = {"zolder", "Zolder", "gp", std::string("Grand Prix")};

  SessionRecordingSummary s;
  s.trackId = "spa";
  EXPECT_TRUE(s.isSameTrackLayout(catalog, "spa", std::nullopt));
  EXPECT_TRUE(s.isSameTrackLayout(catalog, "spa", std::string("gp")));  // resolves to the catalogue layout
  EXPECT_FALSE(s.isSameTrackLayout(catalog, "spa", std::string("club")));
  EXPECT_FALSE(s.isSameTrackLayout(catalog, "zolder", std::string("gp")));
  // Matching resolves the absent layout id through the catalogue, but display does not: a name is
  // shown once the session has a layout id, and its own trimmed layout name then takes precedence.
  EXPECT_FALSE(s.displayLayoutName(catalog).has_value());
  s.layoutId = "gp";
  EXPECT_EQ(s.displayLayoutName(catalog), "Grand Prix");
  s.layoutName = " Club ";
  EXPECT_EQ(s.displayLayoutName(catalog), "Club");
}

TEST(SessionRecordingSummaryTest, NotesAreTrimmedAndCutAtTwoThousandCodePoints) {
  EXPECT_FALSE(normalizeSessionNotes(std::nullopt).has_value());
  EXPECT_FALSE(normalizeSessionNotes(std::string("   \n ")).has_value());
  EXPECT_EQ(normalizeSessionNotes(std::string("\t late apex \u00A0")), "late apex");
  std::string longNotes;
  for (int i = 0; i < 1'999; ++i) longNotes += "é";
  // The text has 2500 code points. Cutting at 2000 leaves 1999 letters and this space, which must
  // then be trimmed, so trimming is needed after the cut as well as before. Counting bytes would
  // cut far earlier, as each "é" takes two in UTF-8.
  longNotes += " ";
  for (int i = 0; i < 500; ++i) longNotes += "x";
  std::string expected;
  for (int i = 0; i < 1'999; ++i) expected += "é";
  EXPECT_EQ(normalizeSessionNotes(longNotes), expected);
  const std::string exact(2'000, 'a');
  EXPECT_EQ(normalizeSessionNotes(exact), exact);
}

TEST(SessionRecordingSummaryTest, CloudRefreshScopeKey) {
  const SessionRecordingCloudRefreshScope scope{sessionRecordingCloudDateKey(DateTime::local(2024, 6, 1, 23, 59)),
                                                "Spa Francorchamps", std::nullopt};
  // The name is percent-encoded, which keeps a separator inside it from splitting the key, and an
  // absent last part is written as an asterisk. Month and day are zero-padded here.
  EXPECT_EQ(scope.key(), "2024-06-01|Spa%20Francorchamps|*");
  EXPECT_EQ(sessionRecordingCloudDateKey(DateTime::utc(2024, 12, 9)), "2024-12-09");
}

TEST(SessionRecordingSummaryTest, CopyWithReplacesKeepsAndClears) {
  SessionRecordingSummary s;
  s.id = "s1";
  s.layoutName = "GP";
  s.lapCount = 5;
  s.errorMessage = "old";
  s.firebaseSavedAt = DateTime::utc(2024, 1, 1);
  s.cameraName = "Front";
  s = accountHiddenSessionFrom(s);
  EXPECT_TRUE(isAccountHiddenSession(s));

  // An empty optional means "keep", so lapCount stays 5; emptying a field takes the explicit
  // cleared value. The account-hidden mark is not carried over to the copy.
  const auto copy = s.copyWith({.carName = "Miata", .lapCount = std::nullopt, .layoutName = cleared<std::string>()});
  EXPECT_EQ(copy.carName, "Miata");
  EXPECT_FALSE(copy.layoutName.has_value());
  EXPECT_EQ(copy.lapCount, 5);
  EXPECT_EQ(copy.errorMessage, "old");
  EXPECT_EQ(copy.cameraName, "Front");
  EXPECT_FALSE(isAccountHiddenSession(copy));

  // When a clear flag and a new value are given together, the clear flag wins.
  const auto cleared = s.copyWith({.clearFirebaseSavedAt = true, .errorMessage = std::string("new"),
                                   .firebaseSavedAt = DateTime::utc(2024, 2, 2)});
  EXPECT_FALSE(cleared.firebaseSavedAt.has_value());
  EXPECT_EQ(cleared.errorMessage, "new");

  const auto visible = accountVisibleSessions({s, copy, s});
  ASSERT_EQ(visible.size(), 1u);
  EXPECT_EQ(visible[0].carName, "Miata");
  EXPECT_EQ(copy.storageKey(), "s1");
  // A local key takes precedence over the session id, which serves as the storage key when there
  // is none.
  EXPECT_EQ(copy.copyWith({.localKey = "local"}).storageKey(), "local");
}

TEST(SessionTelemetryStreamSummaryTest, CopyWithAndCsvDescriptions) {
  const auto heartRate = SessionTelemetryStreamSummary::heartRateCsv(120, "sessions/s1/heart_rate.csv", 1, 600);
  EXPECT_EQ(heartRate.streamId, "heart_rate");
  EXPECT_EQ(heartRate.deviceType, "heart_rate");
  EXPECT_EQ(heartRate.contentType, "text/csv");
  EXPECT_EQ(heartRate.sampleCount, 600);
  const auto canBus = SessionTelemetryStreamSummary::canBusCsv(std::nullopt, std::nullopt, 50, std::nullopt);
  // The stream id and the device type are spelled differently, so one cannot be used in place of
  // the other.
  EXPECT_EQ(canBus.streamId, "can_bus");
  EXPECT_EQ(canBus.deviceType, "canbus");

  // The clear flag beats the new path here too, while the fields not named, such as the file size,
  // keep their values.
  const auto moved = heartRate.copyWith({.clearLocalPath = true, .localPath = std::string("elsewhere"),
                                         .storagePath = std::string("cloud/hr.csv.gz")});
  EXPECT_FALSE(moved.localPath.has_value());
  EXPECT_EQ(moved.storagePath, "cloud/hr.csv.gz");
  EXPECT_EQ(moved.fileSizeBytes, 120);
  EXPECT_EQ(heartRate.copyWith({.encoding = std::string("gzip")}).localPath, "sessions/s1/heart_rate.csv");
}

}  // namespace
}  // namespace quorvane
