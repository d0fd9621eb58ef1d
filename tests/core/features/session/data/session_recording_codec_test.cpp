/*
 * Checks how SessionRecordingCodec turns a session summary into JSON and back. Builders make one
 * summary with few fields set and one with most of them set, and two short helpers wrap the codec.
 * The first tests compare exact texts and key order; later ones cover fields that stay local,
 * older fields, and a table of edits to the complete JSON. Decoding refuses a session when a
 * required key is absent or of the wrong kind; elsewhere it falls back to a default, drops the
 * item or leaves the field unset.
 */
#include "core/features/session/data/session_recording_codec.h"

#include <gtest/gtest.h>

#include <functional>

#include "core/platform/json/json_text.h"
#include "tests/support/scoped_time_zone.h"

namespace quorvane::session {
namespace {

using testing::kTestTimeZones;
using testing::ScopedTimeZone;

// The start is a wall-clock time, 10:00, with a recorded offset of 120 minutes. The instant is
// therefore 08:00 UTC, 1717228800000 ms, whatever zone the machine is in.
SessionRecordingSummary minimalSummary() {
  SessionRecordingSummary s;
  s.id = "s1";
  s.carId = "";
  s.carName = "GT86";
  s.trackId = "spa";
  s.trackName = "Spa";
  s.startedAt = DateTime::local(2024, 6, 1, 10);
  s.stoppedAt = DateTime::local(2024, 6, 1, 10, 30);
  s.recordedUtcOffsetMinutes = 120;
  return s;
}

SessionTelemetryStreamSummary gpsStream() {
  SessionTelemetryStreamSummary stream;
  stream.streamId = "gps";
  stream.deviceType = "gps";
  stream.format = "csv";
  stream.schemaVersion = 1;
  stream.localPath = "sessions/s1/gps.csv";
  stream.storagePath = "users/u/sessions/s1/telemetry/gps.csv.gz";
  stream.contentType = "text/csv";
  stream.encoding = "gzip";
  stream.sampleCount = 36'000;
  stream.fileSizeBytes = 4'200'000;
  stream.storageSizeBytes = 900'000;
  stream.nominalSampleRateHz = 20;
  stream.gearSource = SessionGearSource::none;
  stream.captureClock = SessionCaptureClock::device;
  // In order: source, lead over UTC in ms, uncertainty in ms, sample count, seconds from UTC to
  // GPS time, and platform, as the expected JSON names them. The last argument, false, adds no key
  // to that JSON.
  stream.gpsTimeCalibration =
      GpsTimeCalibration{GpsTimeCalibrationSource::phoneGnss, -35, 12, 48, 18, std::string("ios"), false};
  stream.checksumSha256 = "ab12";
  // One millisecond and 500 microseconds, so the written time needs six decimals: .001500Z. The Z
  // marks a UTC time; local times are written without it.
  stream.uploadedAt = DateTime::utc(2024, 6, 1, 12, 0, 0, 1, 500);
  return stream;
}

SessionRecordingSummary completeSummary() {
  SessionRecordingSummary s = minimalSummary();
  s.carId = "car-7";
  s.layoutId = "gp";
  s.layoutName = "Grand Prix";
  s.weatherCondition = "dry";
  s.carMaxRpm = 7'400;
  s.forwardGearCount = 6;
  s.vehicleType = VehicleType::kart;
  // The three maps are keyed by gear: rpm per km/h, sample counts and session counts. They cover
  // gears 1 to 3, so lowering the gear count to 1 in a later case shows the profile being cut to
  // fit.
  s.syntheticGearProfile = SyntheticGearProfile({{1, 120.5}, {2, 80.25}, {3, 60.0}},
                                                {{1, 1'600}, {2, 40}, {3, 7}}, {{1, 3}, {2, 1}, {3, 1}});
  // Speed bin 1 is given before bin 0, so the exact text below shows that the bins are written in
  // this order and not sorted.
  s.coastProfile = CoastProfile({{1, {{3, 200}, {4, 100}}}, {0, {{0, 260}}}});
  // The extra 250 microseconds survive in startedAt but not in startedAtEpochMs, which counts
  // whole milliseconds.
  s.startedAt = DateTime::local(2024, 6, 1, 10, 0, 0, 0, 250);
  s.phase = SessionRecordingPhase::failed;
  s.telemetrySampleCount = 12'345;
  s.videoCaptureWindow.startCommandAt = DateTime::local(2024, 6, 1, 9, 59, 58, 100);
  s.videoCaptureWindow.startAcknowledgedAt = DateTime::local(2024, 6, 1, 9, 59, 58, 350, 20);
  s.videoCaptureWindow.stopCommandAt = DateTime::local(2024, 6, 1, 10, 30, 1);
  s.videoCaptureWindow.stopAcknowledgedAt = DateTime::local(2024, 6, 1, 10, 30, 2);
  s.videoCaptureWindow.cameraClockErrorMs = 40;
  VideoCaptureWindow other;
  other.startCommandAt = DateTime::local(2024, 6, 1, 9, 59, 59);
  other.stopAcknowledgedAt = DateTime::local(2024, 6, 1, 10, 30, 3);
  other.cameraClockErrorMs = -55;
  // The primary camera's times stay in the outer window, and this list holds the windows of the
  // others. This one lacks two of its four times, which are written as null.
  s.videoCaptureWindow.otherCameras = {{"cam-b", other}};
  s.audioSlates = {{"chirp", DateTime::utc(2024, 6, 1, 8, 0, 1, 250)},
                   {"clap", DateTime::utc(2024, 6, 1, 8, 29, 0)}};
  s.lapCount = 4;
  // Lap 2 is shorter than lap 1, yet lap 1 carries the best flag. Missed sectors take three forms
  // that must stay apart: no list, an empty list and a list with an entry.
  s.laps = {{0, 0, 95'000, 95'000, SessionLapType::out, false, std::nullopt},
            {1, 95'000, 173'000, 78'000, SessionLapType::timed, true, std::vector<std::int64_t>{1}},
            {2, 173'000, 249'000, 76'000, SessionLapType::timed, false, std::vector<std::int64_t>{}},
            {3, 249'000, 350'000, 101'000, SessionLapType::inLap, false, std::nullopt}};
  s.cameraName = "Front";
  s.cameraRemoteId = "cam-a";
  s.cameraDeviceType = "gopro";
  s.cameras = {{"Front", "cam-a", std::string("gopro")}, {"", "cam-b", std::string("dji_osmo_action")}};
  s.gpsName = "RaceBox Mini";
  s.gpsRemoteId = "DUAL|AA";
  s.gpsMountYawDegrees = 12.5;
  s.gpsMountAxisSignFactor = -1;
  s.gpsImuLongitudinalDistrusted = true;
  s.obdName = "OBDLink";
  s.obdRemoteId = "obd-1";
  s.canBusName = "CANable";
  s.canBusRemoteId = "can-1";
  s.heartRateName = "Polar H10";
  s.heartRateRemoteId = "hr-1";
  s.obdDataPath = "sessions/s1/obd.csv";
  s.obdFileSizeBytes = 1'000;
  s.obdNominalSampleRateHz = 10;
  s.gpsDataPath = "sessions/s1/gps.csv";
  s.gpsFileSizeBytes = 4'200'000;
  s.gpsNominalSampleRateHz = 20;
  s.gpsSampleRateResolved = true;
  s.gpsDeviceStatusDataPath = "sessions/s1/gps_device_status.csv";
  s.gpsDeviceStatusFileSizeBytes = 300;
  s.gpsDeviceStatusSampleCount = 12;
  SessionTelemetryStreamSummary obd;
  obd.streamId = "obd";
  obd.deviceType = "obd";
  obd.format = "csv";
  obd.schemaVersion = 4;
  obd.gearSource = SessionGearSource::synthetic;
  obd.captureClock = SessionCaptureClock::host;
  s.telemetryStreams = {gpsStream(), obd};
  s.videoTelemetryOffsetMs = -1'500;
  s.videoAlignmentId = "align-1";
  s.videoAlignmentFootageId = "footage-1";
  s.dataQualityIssues = {"gps_sparse"};
  s.firebaseSaveState = SessionFirebaseSaveState::saved;
  s.firebaseSavedAt = DateTime::utc(2024, 6, 1, 12, 5);
  s.errorMessage = "Adapter dropped out.";
  s.importSource = "racechrono";
  s.importFingerprint = "fp-1";
  return s;
}

// Gives the keys in the order Json iterates over them, so a comparison also fails when the keys
// are right but their order changed.
std::vector<std::string> keysOf(const Json& object) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : object.items()) keys.push_back(key);
  return keys;
}

Json encoded(const SessionRecordingSummary& s) { return SessionRecordingCodec::encodeSession(s); }

// None means that the codec refused the whole session, not that a single field was dropped.
std::optional<SessionRecordingSummary> decoded(const Json& json) {
  return SessionRecordingCodec::decodeSession(json);
}

TEST(SessionRecordingCodecTest, MinimalSummaryWritesEveryAlwaysKeyInOrderWithNulls) {
  const std::string expected =
      R"({"id":"s1","carId":"","carName":"GT86","trackId":"spa","trackName":"Spa","layoutId":null,)"
      R"("layoutName":null,"bestLapMs":null,"bestEligibleLapMs":null,"weatherCondition":"",)"
      R"("carMaxRpm":8000,"forwardGearCount":6,)"
      R"("syntheticGearProfile":{"schemaVersion":2,"rpmPerKphByGear":{},"sampleCountsByGear":{},)"
      R"("sessionCountsByGear":{}},"coastProfile":{"schemaVersion":2,"decelBucketCountsBySpeedBin":{}},)"
      R"("startedAt":"2024-06-01T10:00:00.000","startedAtEpochMs":1717228800000,)"
      R"("stoppedAt":"2024-06-01T10:30:00.000","phase":"complete","telemetrySampleCount":0,)"
      R"("videoCaptureWindow":{"startCommandAt":null,"startAcknowledgedAt":null,"stopCommandAt":null,)"
      R"("stopAcknowledgedAt":null},"lapCount":null,"laps":[],"cameraName":null,"cameraRemoteId":null,)"
      R"("gpsName":null,"gpsRemoteId":null,"gpsMountYawDegrees":null,"gpsMountAxisSignFactor":null,)"
      R"("gpsImuLongitudinalDistrusted":null,"obdName":null,"obdRemoteId":null,"heartRateName":null,)"
      R"("heartRateRemoteId":null,"obdDataPath":null,"obdFileSizeBytes":null,"obdNominalSampleRateHz":null,)"
      R"("gpsDataPath":null,"gpsFileSizeBytes":null,"gpsNominalSampleRateHz":null,)"
      R"("gpsDeviceStatusDataPath":null,"gpsDeviceStatusFileSizeBytes":null,)"
      R"("gpsDeviceStatusSampleCount":null,"telemetryStreams":[],"videoTelemetryOffsetMs":0,)"
      R"("dataQualityIssues":[],"firebaseSaveState":"notSaved","firebaseSavedAt":null,"errorMessage":null})";
  // Comparing the whole text pins names, order and defaults at once. It also pins which unset
  // fields are written as null, such as obdName, and which are left out, such as canBusName,
  // cameras and vehicleType.
  EXPECT_EQ(jsonCompactText(encoded(minimalSummary())), expected);
}

TEST(SessionRecordingCodecTest, CompleteSummaryRoundTripsWithTheKeyOrderOfEveryObject) {
  const SessionRecordingSummary s = completeSummary();
  const Json json = encoded(s);

  EXPECT_EQ(keysOf(json),
            (std::vector<std::string>{
                "id", "carId", "carName", "trackId", "trackName", "layoutId", "layoutName", "bestLapMs",
                "bestEligibleLapMs", "weatherCondition", "carMaxRpm", "forwardGearCount", "vehicleType",
                "syntheticGearProfile", "coastProfile", "startedAt", "startedAtEpochMs", "stoppedAt", "phase",
                "telemetrySampleCount", "videoCaptureWindow", "lapCount", "laps", "cameraName",
                "cameraRemoteId", "cameraDeviceType", "cameras", "gpsName", "gpsRemoteId",
                "gpsMountYawDegrees", "gpsMountAxisSignFactor", "gpsImuLongitudinalDistrusted", "obdName",
                "obdRemoteId", "canBusName", "canBusRemoteId", "heartRateName", "heartRateRemoteId",
                "obdDataPath", "obdFileSizeBytes", "obdNominalSampleRateHz", "gpsDataPath",
                "gpsFileSizeBytes", "gpsNominalSampleRateHz", "gpsSampleRateResolved",
                "gpsDeviceStatusDataPath", "gpsDeviceStatusFileSizeBytes", "gpsDeviceStatusSampleCount",
                "telemetryStreams", "videoTelemetryOffsetMs", "videoAlignmentId", "videoAlignmentFootageId",
                "audioSlates", "dataQualityIssues", "firebaseSaveState", "firebaseSavedAt", "errorMessage",
                "importSource", "importFingerprint"}));
  EXPECT_EQ(jsonCompactText(json["laps"][1]),
            R"({"number":1,"startedAtMs":95000,"endedAtMs":173000,"durationMs":78000,"type":"timed",)"
            R"("isBest":true,"missedSectorIndexes":[1]})");
  EXPECT_EQ(jsonCompactText(json["telemetryStreams"][0]),
            R"({"streamId":"gps","deviceType":"gps","format":"csv","schemaVersion":1,)"
            R"("localPath":"sessions/s1/gps.csv","storagePath":"users/u/sessions/s1/telemetry/gps.csv.gz",)"
            R"("contentType":"text/csv","encoding":"gzip","sampleCount":36000,"fileSizeBytes":4200000,)"
            R"("storageSizeBytes":900000,"nominalSampleRateHz":20,"gearSource":"none","captureClock":"device",)"
            R"("gpsTimeCalibration":{"source":"phoneGnss","startedAtAheadOfUtcMs":-35,"uncertaintyMs":12,)"
            R"("sampleCount":48,"gpsMinusUtcSeconds":18,"platform":"ios"},"checksumSha256":"ab12",)"
            R"("uploadedAt":"2024-06-01T12:00:00.001500Z"})");
  // Fractions take three digits, or six when there are microseconds: 350 ms and 20 microseconds
  // give .350020. An entry for another camera puts its remoteId in front of the same four times.
  EXPECT_EQ(jsonCompactText(json["videoCaptureWindow"]),
            R"({"startCommandAt":"2024-06-01T09:59:58.100","startAcknowledgedAt":"2024-06-01T09:59:58.350020",)"
            R"("stopCommandAt":"2024-06-01T10:30:01.000","stopAcknowledgedAt":"2024-06-01T10:30:02.000",)"
            R"("cameraClockErrorMs":40,"otherCameras":[{"remoteId":"cam-b",)"
            R"("startCommandAt":"2024-06-01T09:59:59.000","startAcknowledgedAt":null,"stopCommandAt":null,)"
            R"("stopAcknowledgedAt":"2024-06-01T10:30:03.000","cameraClockErrorMs":-55}]})");
  EXPECT_EQ(jsonCompactText(json["cameras"]),
            R"([{"name":"Front","remoteId":"cam-a","deviceType":"gopro"},)"
            R"({"name":"","remoteId":"cam-b","deviceType":"dji_osmo_action"}])");
  // Slates are written as whole milliseconds since the epoch, not as date text: 08:00:01.250 UTC
  // gives 1717228801250.
  EXPECT_EQ(jsonCompactText(json["audioSlates"]),
            R"([{"kind":"chirp","emittedAtEpochMs":1717228801250},{"kind":"clap","emittedAtEpochMs":1717230540000}])");
  EXPECT_EQ(jsonCompactText(json["syntheticGearProfile"]),
            R"({"schemaVersion":2,"rpmPerKphByGear":{"1":120.5,"2":80.25,"3":60.0},)"
            R"("sampleCountsByGear":{"1":1600,"2":40,"3":7},"sessionCountsByGear":{"1":3,"2":1,"3":1}})");
  EXPECT_EQ(jsonCompactText(json["coastProfile"]),
            R"({"schemaVersion":2,"decelBucketCountsBySpeedBin":{"1":{"3":200,"4":100},"0":{"0":260}}})");
  // The best lap is the flagged lap 1 at 78000 ms, not the shorter lap 2 at 76000.
  EXPECT_EQ(json["bestLapMs"], 78'000);
  EXPECT_TRUE(json["bestEligibleLapMs"].is_null());  // imported sessions never count
  EXPECT_EQ(json["vehicleType"], "kart");
  EXPECT_EQ(json["startedAt"], "2024-06-01T10:00:00.000250");
  EXPECT_EQ(json["startedAtEpochMs"], DateTime::utc(2024, 6, 1, 8).millisecondsSinceEpoch());

  const auto back = decoded(json);
  ASSERT_TRUE(back.has_value());
  // Encoding the decoded summary again covers the fields that are not compared one by one below: a
  // written value lost while decoding would change this text.
  EXPECT_EQ(jsonCompactText(encoded(*back)), jsonCompactText(json));
  // The JSON has no key for the offset. Decoding derives it as the wall-clock start minus the
  // epoch: 10:00 less 08:00 UTC is 120 minutes.
  EXPECT_EQ(back->recordedUtcOffsetMinutes, 120);
  EXPECT_EQ(back->startedAt, s.startedAt);
  EXPECT_EQ(back->videoCaptureWindow, s.videoCaptureWindow);
  EXPECT_EQ(back->audioSlates, s.audioSlates);
  EXPECT_EQ(back->laps, s.laps);
  EXPECT_EQ(back->cameras, s.cameras);
  EXPECT_EQ(back->telemetryStreams, s.telemetryStreams);
  EXPECT_EQ(back->syntheticGearProfile, s.syntheticGearProfile);
  EXPECT_EQ(back->coastProfile, s.coastProfile);
  EXPECT_EQ(back->firebaseSavedAt, s.firebaseSavedAt);
  EXPECT_EQ(back->gpsMountYawDegrees, 12.5);
  EXPECT_EQ(back->gpsImuLongitudinalDistrusted, true);
  EXPECT_EQ(back->importFingerprint, "fp-1");
}

// A lap the logger's clock left untimed travels as an out lap with its reason, which a reader of this build takes
// back as the same kind and one that knows no such kind keeps untimed; an out lap without the reason stays one.
TEST(SessionRecordingCodecTest, ALapLeftUntimedByTheClockTravelsAsAnOutLapWithItsReason) {
  // The duration is not the span: 1373000 - 95000 is 1278000 ms, while the lap says 78000. Both
  // must come through unchanged, so neither may be computed from the other.
  const SessionLapSummary untimed{0, 95'000, 1'373'000, 78'000, SessionLapType::clockFault, false, std::nullopt};
  const Json json = SessionRecordingCodec::encodeLap(untimed);
  EXPECT_EQ(jsonCompactText(json),
            R"({"number":0,"startedAtMs":95000,"endedAtMs":1373000,"durationMs":78000,"type":"out",)"
            R"("untimedReason":"clock","isBest":false,"missedSectorIndexes":null})");
  EXPECT_EQ(SessionRecordingCodec::decodeLap(json), untimed);

  struct Case {
    const char* name;
    const char* type;
    std::optional<std::string> reason;
    SessionLapType read;
  };
  // The reason changes the kind just for a lap of type out with the reason clock. With another
  // reason, none, or another type, the type text decides alone.
  for (const auto& c : std::vector<Case>{{"an out lap", "out", std::nullopt, SessionLapType::out},
                                         {"another reason", "out", "pit", SessionLapType::out},
                                         {"a timed lap never takes the reason", "timed", "clock", SessionLapType::timed},
                                         {"the kind by its own name", "clockFault", std::nullopt, SessionLapType::clockFault}}) {
    // The copied lap already has the reason clock, so a case without a reason must erase the key.
    Json lap = json;
    lap["type"] = c.type;
    if (c.reason) lap["untimedReason"] = *c.reason;
    else lap.erase("untimedReason");
    const auto back = SessionRecordingCodec::decodeLap(lap);
    ASSERT_TRUE(back) << c.name;
    EXPECT_EQ(back->type, c.read) << c.name;
  }
}

TEST(SessionRecordingCodecTest, LocalOnlyFieldsNeverTravel) {
  SessionRecordingSummary s = completeSummary();
  s.localKey = "local-1";
  s.notes = "Brake later into turn 1";
  s.notesPendingPublish = true;
  s.cloudTelemetryPendingDownload = true;
  s.videoAlignmentPendingPublish = true;
  const Json json = encoded(s);
  // The JSON itself has to be looked at: a field that was written but ignored on reading would
  // still pass the checks on the decoded summary.
  for (const char* key : {"localKey", "notes", "notesPendingPublish", "cloudTelemetryPendingDownload",
                          "videoAlignmentPendingPublish"}) {
    EXPECT_FALSE(json.contains(key)) << key;
  }
  const auto back = decoded(json);
  ASSERT_TRUE(back.has_value());
  EXPECT_FALSE(back->localKey.has_value());
  EXPECT_FALSE(back->notes.has_value());
  EXPECT_FALSE(back->notesPendingPublish);
  EXPECT_FALSE(back->cloudTelemetryPendingDownload);
  EXPECT_FALSE(back->videoAlignmentPendingPublish);
}

TEST(SessionRecordingCodecTest, OneCameraTravelsInThePrimaryFieldsAlone) {
  SessionRecordingSummary s = minimalSummary();
  s.cameraName = "Front";
  s.cameraRemoteId = "cam-a";
  s.cameras = {{"Front", "cam-a", std::nullopt}};
  const Json json = encoded(s);
  // A single camera fits in cameraName and cameraRemoteId, so no array is written. Its unset
  // device type leaves that key out as well.
  EXPECT_FALSE(json.contains("cameras"));
  EXPECT_FALSE(json.contains("cameraDeviceType"));
  const auto back = decoded(json);
  ASSERT_TRUE(back.has_value());
  // The list is rebuilt from the primary fields, so code that reads cameras finds the camera even
  // when the JSON had no such array.
  EXPECT_EQ(back->cameras, s.cameras);
}

TEST(SessionRecordingCodecTest, OlderPathFieldsGainStreamObjects) {
  SessionRecordingSummary s = minimalSummary();
  s.gpsDataPath = "sessions/s1/gps.csv";
  s.gpsFileSizeBytes = 10;
  s.gpsNominalSampleRateHz = 25;
  const Json json = encoded(s);
  // The summary has no stream, so the encoder builds one from the GPS path, size and rate. The old
  // keys are written beside it, and after decoding both forms are filled.
  ASSERT_EQ(json["telemetryStreams"].size(), 1u);
  EXPECT_EQ(json["telemetryStreams"][0]["streamId"], "gps");
  EXPECT_EQ(json["gpsDataPath"], "sessions/s1/gps.csv");
  const auto back = decoded(json);
  ASSERT_TRUE(back.has_value());
  ASSERT_EQ(back->telemetryStreams.size(), 1u);
  EXPECT_EQ(back->telemetryStreams[0].nominalSampleRateHz, 25);
  EXPECT_EQ(back->gpsDataPath, "sessions/s1/gps.csv");
}

// Each case changes the encoded complete summary and checks what decoding makes of it.
struct LenientCase {
  // The change edits a copy of the encoded session in place. The check gets the optional itself,
  // so it can also demand a refusal; an ASSERT inside it leaves just that check, and the next case
  // still runs.
  const char* name;
  std::function<void(Json&)> change;
  std::function<void(const std::optional<SessionRecordingSummary>&)> check;
};

TEST(SessionRecordingCodecTest, DecodingIsLenientExceptForTheIdentityKeys) {
  const auto rejected = [](const std::optional<SessionRecordingSummary>& s) { EXPECT_FALSE(s.has_value()); };
  // The delta is in milliseconds and is captured by value, since the returned function runs after
  // this call has ended. Moving the epoch later makes the derived offset smaller, because the
  // offset is wall clock minus epoch.
  const auto minutesOffset = [](std::int64_t deltaMs) {
    return [deltaMs](Json& j) { j["startedAtEpochMs"] = j["startedAtEpochMs"].get<std::int64_t>() + deltaMs; };
  };
  std::vector<LenientCase> cases;
  // One key is removed at a time, so each is shown to be required by itself. Others, such as laps
  // and forwardGearCount, may be absent, as cases below show.
  for (const char* key : {"id", "carId", "carName", "trackId", "trackName", "weatherCondition", "startedAt",
                          "stoppedAt", "phase", "telemetrySampleCount"}) {
    cases.push_back({key, [key](Json& j) { j.erase(key); }, rejected});
  }
  cases.push_back({"id as number", [](Json& j) { j["id"] = 5; }, rejected});
  cases.push_back({"startedAt unparsable", [](Json& j) { j["startedAt"] = "yesterday"; }, rejected});
  cases.push_back({"stoppedAt null", [](Json& j) { j["stoppedAt"] = nullptr; }, rejected});
  cases.push_back({"phase as number", [](Json& j) { j["phase"] = 1; }, rejected});
  // 12.0 is whole in value but a real in JSON, and the count takes integers alone. Since the key
  // is required, the wrong kind refuses the session.
  cases.push_back({"sample count as real", [](Json& j) { j["telemetrySampleCount"] = 12.0; }, rejected});
  // The id is checked for presence and kind, not for content.
  cases.push_back({"empty id", [](Json& j) { j["id"] = ""; },
                   [](const auto& s) { ASSERT_TRUE(s); EXPECT_EQ(s->id, ""); }});
  // A bad lap costs that lap, not the session. The rest keep their own numbers, 0, 2 and 3, so a
  // lap's number is not its index in laps.
  cases.push_back({"lap with fractional duration",
                   [](Json& j) { j["laps"][1]["durationMs"] = 75000.5; },
                   [](const auto& s) {
                     ASSERT_TRUE(s);
                     ASSERT_EQ(s->laps.size(), 3u);
                     EXPECT_EQ(s->laps[0].number, 0);
                     EXPECT_EQ(s->laps[1].number, 2);
                     EXPECT_EQ(s->laps[2].number, 3);
                   }});
  // Four laps plus one text, less the text and the lap without endedAtMs, leaves three.
  cases.push_back({"lap items that are not laps",
                   [](Json& j) {
                     j["laps"].push_back("lap");
                     j["laps"][0].erase("endedAtMs");
                   },
                   [](const auto& s) { ASSERT_TRUE(s); EXPECT_EQ(s->laps.size(), 3u); }});
  // An unknown type is read as timed. In the sector list, the text and the real 2.0 are dropped,
  // and the integers 1 and 3 stay.
  cases.push_back({"unknown lap type and missing isBest",
                   [](Json& j) {
                     j["laps"][0]["type"] = "warmup";
                     j["laps"][1].erase("isBest");
                     j["laps"][2]["missedSectorIndexes"] = Json::array({1, "x", 2.0, 3});
                   },
                   [](const auto& s) {
                     ASSERT_TRUE(s);
                     EXPECT_EQ(s->laps[0].type, SessionLapType::timed);
                     EXPECT_FALSE(s->laps[1].isBest);
                     EXPECT_EQ(s->laps[2].missedSectorIndexes, (std::vector<std::int64_t>{1, 3}));
                   }});
  cases.push_back({"missing or malformed laps",
                   [](Json& j) { j.erase("laps"); },
                   [](const auto& s) { ASSERT_TRUE(s); EXPECT_TRUE(s->laps.empty()); }});
  // A field with a default falls back to it, and an optional one becomes none. An unknown
  // calibration source drops the whole calibration, not just its source.
  cases.push_back({"unknown enum names",
                   [](Json& j) {
                     j["phase"] = "paused";
                     j["firebaseSaveState"] = "archived";
                     j["vehicleType"] = "truck";
                     j["telemetryStreams"][0]["gearSource"] = "turbo";
                     j["telemetryStreams"][0]["captureClock"] = "gps";
                     j["telemetryStreams"][0]["gpsTimeCalibration"]["source"] = "gps";
                   },
                   [](const auto& s) {
                     ASSERT_TRUE(s);
                     EXPECT_EQ(s->phase, SessionRecordingPhase::complete);
                     EXPECT_EQ(s->firebaseSaveState, SessionFirebaseSaveState::notSaved);
                     EXPECT_EQ(s->vehicleType, VehicleType::car);
                     EXPECT_FALSE(s->telemetryStreams[0].gearSource.has_value());
                     EXPECT_FALSE(s->telemetryStreams[0].captureClock.has_value());
                     EXPECT_FALSE(s->telemetryStreams[0].gpsTimeCalibration.has_value());
                   }});
  cases.push_back({"enum values of the wrong kind",
                   [](Json& j) {
                     j["firebaseSaveState"] = 1;
                     j["vehicleType"] = true;
                   },
                   [](const auto& s) {
                     ASSERT_TRUE(s);
                     EXPECT_EQ(s->firebaseSaveState, SessionFirebaseSaveState::notSaved);
                     EXPECT_EQ(s->vehicleType, VehicleType::car);
                   }});
  // 7500.0 is a real, so the default 8000 is used rather than 7500. A gear count of 0 is raised to
  // 1 and the gear profile is cut to match: of gears 1 to 3, just gear 1 is left.
  cases.push_back({"carMaxRpm 7500.0 and gear count 0",
                   [](Json& j) {
                     j["carMaxRpm"] = 7500.0;
                     j["forwardGearCount"] = 0;
                   },
                   [](const auto& s) {
                     ASSERT_TRUE(s);
                     EXPECT_EQ(s->carMaxRpm, 8000);
                     EXPECT_EQ(s->forwardGearCount, 1);
                     EXPECT_TRUE(s->syntheticGearProfile.rpmPerKphFor(1).has_value());
                     EXPECT_EQ(s->syntheticGearProfile.learnedGearCount(), 1);
                   }});
  // The count is held within 1 to 10, so 14 becomes 10 and not the default. The default 6 is for
  // an absent count, as the next case shows.
  cases.push_back({"gear count 14", [](Json& j) { j["forwardGearCount"] = 14; },
                   [](const auto& s) { ASSERT_TRUE(s); EXPECT_EQ(s->forwardGearCount, 10); }});
  cases.push_back({"gear count missing", [](Json& j) { j.erase("forwardGearCount"); },
                   [](const auto& s) { ASSERT_TRUE(s); EXPECT_EQ(s->forwardGearCount, 6); }});
  cases.push_back({"empty optional texts",
                   [](Json& j) {
                     j["layoutId"] = "";
                     j["cameraDeviceType"] = 3;
                     j["errorMessage"] = "";
                   },
                   [](const auto& s) {
                     ASSERT_TRUE(s);
                     EXPECT_FALSE(s->layoutId.has_value());
                     EXPECT_FALSE(s->cameraDeviceType.has_value());
                     EXPECT_FALSE(s->errorMessage.has_value());
                   }});
  // The trailing Z makes the start a UTC time. It then holds no wall-clock reading to compare with
  // the epoch, so no offset is derived.
  cases.push_back({"startedAt in UTC",
                   [](Json& j) { j["startedAt"] = "2024-06-01T10:00:00.000Z"; },
                   [](const auto& s) {
                     ASSERT_TRUE(s);
                     EXPECT_TRUE(s->startedAt.isUtc());
                     EXPECT_FALSE(s->recordedUtcOffsetMinutes.has_value());
                   }});
  // The epoch moves 90 s later, which leaves 120 - 1.5 = 118.5 minutes. That is not a whole number
  // of minutes, so no offset is taken.
  cases.push_back({"offset of 90 s", minutesOffset(90'000),
                   [](const auto& s) { ASSERT_TRUE(s); EXPECT_FALSE(s->recordedUtcOffsetMinutes.has_value()); }});
  // Moving the epoch 13 hours earlier turns an offset of 2 hours into 15, which is refused. The
  // next case moves it 12 hours and gets 14 hours, 840 minutes, which is still accepted.
  cases.push_back({"offset of 15 h", minutesOffset(-13 * 3'600'000),
                   [](const auto& s) { ASSERT_TRUE(s); EXPECT_FALSE(s->recordedUtcOffsetMinutes.has_value()); }});
  cases.push_back({"offset of 14 h", minutesOffset(-12 * 3'600'000),
                   [](const auto& s) { ASSERT_TRUE(s); EXPECT_EQ(s->recordedUtcOffsetMinutes, 840); }});
  // The value equals the right epoch, but as a real it is not accepted. The session still decodes,
  // just without an offset.
  cases.push_back({"epoch as real", [](Json& j) { j["startedAtEpochMs"] = 1717228800000.0; },
                   [](const auto& s) { ASSERT_TRUE(s); EXPECT_FALSE(s->recordedUtcOffsetMinutes.has_value()); }});
  cases.push_back({"data quality items",
                   [](Json& j) { j["dataQualityIssues"] = Json::array({"gps_sparse", "", 3, "obd_gaps"}); },
                   [](const auto& s) {
                     ASSERT_TRUE(s);
                     EXPECT_EQ(s->dataQualityIssues, (std::vector<std::string>{"gps_sparse", "obd_gaps"}));
                   }});
  // The primary camera comes first with the name and type of the primary fields, so Front takes
  // the place of the entry called Old with the same id, cam-a. Entries lacking an id or a name are
  // dropped, which leaves cam-a, cam-b and cam-d.
  cases.push_back({"primary camera not first",
                   [](Json& j) {
                     j["cameras"] = Json::array({Json{{"name", "Rear"}, {"remoteId", "cam-b"}},
                                                 Json{{"name", "Old"}, {"remoteId", "cam-a"}},
                                                 Json{{"name", "No id"}}, Json{{"remoteId", "cam-c"}},
                                                 Json{{"name", "Side"}, {"remoteId", "cam-d"}}});
                   },
                   [](const auto& s) {
                     ASSERT_TRUE(s);
                     ASSERT_EQ(s->cameras.size(), 3u);
                     EXPECT_EQ(s->cameras[0], (SessionCameraRef{"Front", "cam-a", std::string("gopro")}));
                     EXPECT_EQ(s->cameras[1].remoteId, "cam-b");
                     EXPECT_EQ(s->cameras[2].remoteId, "cam-d");
                   }});
  // -40.5 rounds away from zero to -41, and an unreadable time becomes none. The two added
  // entries, one with a blank id and one that is not an object, are dropped, so the camera from
  // the complete summary remains.
  cases.push_back({"capture window odd values",
                   [](Json& j) {
                     j["videoCaptureWindow"]["cameraClockErrorMs"] = -40.5;
                     j["videoCaptureWindow"]["startCommandAt"] = "soon";
                     j["videoCaptureWindow"]["otherCameras"].push_back(Json{{"remoteId", ""}});
                     j["videoCaptureWindow"]["otherCameras"].push_back(7);
                   },
                   [](const auto& s) {
                     ASSERT_TRUE(s);
                     EXPECT_EQ(s->videoCaptureWindow.cameraClockErrorMs, -41);
                     EXPECT_FALSE(s->videoCaptureWindow.startCommandAt.has_value());
                     EXPECT_EQ(s->videoCaptureWindow.otherCameras.size(), 1u);
                   }});
  cases.push_back({"capture window not an object", [](Json& j) { j["videoCaptureWindow"] = Json::array(); },
                   [](const auto& s) { ASSERT_TRUE(s); EXPECT_EQ(s->videoCaptureWindow, VideoCaptureWindow{}); }});
  // Three slates are added and none is kept: one has a blank kind, one a fractional time, and 9 x
  // 10^15 ms lies past the date limit of 8.64 x 10^15.
  cases.push_back({"unreadable slates",
                   [](Json& j) {
                     j["audioSlates"].push_back(Json{{"kind", ""}, {"emittedAtEpochMs", 1}});
                     j["audioSlates"].push_back(Json{{"kind", "chirp"}, {"emittedAtEpochMs", 1.5}});
                     j["audioSlates"].push_back(Json{{"kind", "chirp"}, {"emittedAtEpochMs", 9'000'000'000'000'000}});
                   },
                   [](const auto& s) { ASSERT_TRUE(s); EXPECT_EQ(s->audioSlates.size(), 2u); }});
  // An absent required key loses that stream alone; the GPS stream beside it stays.
  cases.push_back({"stream without a required key",
                   [](Json& j) { j["telemetryStreams"][1].erase("schemaVersion"); },
                   [](const auto& s) { ASSERT_TRUE(s); EXPECT_EQ(s->telemetryStreams.size(), 1u); }});
  // A gear profile with schema version 1 is ignored whole. The coast profile's older form is still
  // read: the entry with 2.0 and the counts 0 and 5 gives bin 2 a sample count of 5.
  cases.push_back({"gear profile of another version, legacy coast profile",
                   [](Json& j) {
                     j["syntheticGearProfile"]["schemaVersion"] = 1;
                     j["coastProfile"] = Json{{"decelBucketCounts", Json::array({Json{{"b", 2.0}, {"n", {0, 5}}}})}};
                   },
                   [](const auto& s) {
                     ASSERT_TRUE(s);
                     EXPECT_TRUE(s->syntheticGearProfile.isEmpty());
                     EXPECT_EQ(s->coastProfile.sampleCountForBin(2), 5);
                   }});

  const Json base = encoded(completeSummary());
  for (const LenientCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh copy for each case keeps the changes from adding up, since several cases edit the
    // same keys.
    Json json = base;
    c.change(json);
    c.check(decoded(json));
  }
  // JSON that is not an object is refused by an empty result, not by an exception.
  EXPECT_FALSE(decoded(Json::array()).has_value());
  EXPECT_FALSE(decoded(Json("session")).has_value());
}

TEST(SessionRecordingCodecTest, RecoversTheUtcOffsetWhateverTheMachineZone) {
  for (const char* tz : kTestTimeZones) {
    SCOPED_TRACE(tz);
    ScopedTimeZone zone(tz);
    // Made inside the loop, after the zone is set, so that its local times are built under the
    // zone being tested.
    const SessionRecordingSummary withOffset = minimalSummary();
    const Json json = encoded(withOffset);
    EXPECT_EQ(json["startedAt"], "2024-06-01T10:00:00.000");
    EXPECT_EQ(json["startedAtEpochMs"], DateTime::utc(2024, 6, 1, 8).millisecondsSinceEpoch());
    const auto back = decoded(json);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->recordedUtcOffsetMinutes, 120);
    EXPECT_EQ(back->startedAt, DateTime::local(2024, 6, 1, 10));
    // The recorded offset places the start, 10:00 less 120 minutes, so the instant is 08:00 UTC in
    // each of the test zones.
    EXPECT_EQ(back->startedAtUtc(), DateTime::utc(2024, 6, 1, 8));

    // Without a recorded offset the machine's zone places the start, and decoding reads that
    // zone's offset back.
    SessionRecordingSummary withoutOffset = minimalSummary();
    withoutOffset.recordedUtcOffsetMinutes.reset();
    const Json local = encoded(withoutOffset);
    const DateTime instant = DateTime::local(2024, 6, 1, 10).toUtc();
    EXPECT_EQ(local["startedAtEpochMs"], instant.millisecondsSinceEpoch());
    const auto localBack = decoded(local);
    ASSERT_TRUE(localBack.has_value());
    ASSERT_TRUE(localBack->recordedUtcOffsetMinutes.has_value());
    // 10:00 read as UTC, minus the true instant, is the zone's offset on that date. In a zone at
    // +120 minutes the instant is 08:00 and the difference 7200000000 microseconds, which is 120 x
    // 60000000.
    EXPECT_EQ(DateTime::utc(2024, 6, 1, 10).microsecondsSince(instant),
              std::int64_t{*localBack->recordedUtcOffsetMinutes} * 60'000'000);
  }
}

TEST(SessionRecordingCodecTest, JsonIntCases) {
  // Halves round away from zero on both sides. Whole-number text is read too, but text with a
  // fraction and booleans are not. Fields such as carMaxRpm are stricter and do not take even
  // 7500.0.
  EXPECT_EQ(jsonInt(Json(2.5)), 3);
  EXPECT_EQ(jsonInt(Json(-2.5)), -3);
  EXPECT_EQ(jsonInt(Json("42")), 42);
  EXPECT_FALSE(jsonInt(Json("4.2")).has_value());
  EXPECT_FALSE(jsonInt(Json(true)).has_value());
}

}  // namespace
}  // namespace quorvane::session
