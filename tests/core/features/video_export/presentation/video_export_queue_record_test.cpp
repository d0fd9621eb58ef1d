/*
 * Pins down the stored JSON form of an export queue entry, from the record's own keys to the
 * nested descriptor. Fixtures are written to text, parsed again and compared with the original, so
 * a key has to be both written and read to pass. Further tests cover the text spliced together
 * from a ready-made descriptor, the defaults that stand in for missing keys, and the line between
 * odd values that are tolerated and wrong types that throw. The last test starts one step earlier
 * and derives a descriptor from a prepare request holding a day-optimal plan.
 */
#include "core/features/video_export/presentation/video_export_queue_record.h"

#include <gtest/gtest.h>

#include "core/features/video_export/presentation/video_export_request_builder.h"
#include "core/platform/json/json_text.h"

namespace quorvane::video_export {
namespace {

using session_video::SessionVideoExportDestination;
using session_video::SessionVideoExportTargetType;

// Returns the keys in iteration order, and callers compare them as vectors, so order counts. The
// expected lists are not alphabetical, so they match only while Json keeps keys in the order they
// were written.
std::vector<std::string> keysOf(const Json& object) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : object.items()) keys.push_back(key);
  return keys;
}

// Every field set to a value other than its default.
VideoExportRequestDescriptor fullDescriptor() {
  // A missing key reads as the field's default, so a field left at its default here would survive
  // the round trip even if it were never written. Give a new descriptor field a distinct value
  // here.
  VideoExportRequestDescriptor d;
  d.sessionId = "s1";
  d.audioSnapshots = Json::parse(R"({"s1":{"version":1,"owner":"me"}})");
  d.target.type = SessionVideoExportTargetType::optimalLap;
  // The second segment has no lapNumber, so the round trip covers a segment with a lap and one
  // without.
  d.target.segments = {{.telemetryStartMs = 1000, .telemetryEndMs = 2000, .lapNumber = 3},
                       {.telemetryStartMs = 5000, .telemetryEndMs = 6000}};
  d.target.leadInMs = 4000;
  d.target.trailOutMs = 3000;
  d.target.startWithIntroTitle = false;
  d.labels.speed = "SPEED";
  d.labels.outLap = "OUT";
  d.labels.clockFaultLap = "CLOCK";
  d.labels.corner = "TURN";
  d.labels.deltaByReferenceKind.set("sessionBest", "vs best");
  d.labels.recordedChannelLabels.set("coolantTemperature", "Coolant");
  d.labels.textDirection = video_overlay::OverlayTextDirection::rightToLeft;
  d.labels.dateLocaleName = "de_DE";
  d.labels.alwaysUse24HourFormat = true;
  d.text.title = "Lap 3";
  d.text.failedSubtitle = "Failed";
  d.text.pausedSubtitle = "Paused";
  d.sourceAssignments.backgroundSourceId = "cam-a";
  d.sourceAssignments.cameraSourcesAreClipChoices = true;
  // The second camera has a widgetIndex but no sourceId, which has to come back in the same state.
  d.sourceAssignments.cameraSources = {{.widgetIndex = 2, .sourceId = "cam-b"}, {.widgetIndex = 4}};
  d.metadata.sessionId = "s1";
  d.metadata.sessionTrackName = "Ring";
  d.metadata.sessionStartedAt = DateTime::fromEpochMilliseconds(1'700'000'000'000, true);
  d.metadata.targetType = SessionVideoExportTargetType::optimalLap;
  d.metadata.lapNumber = 3;
  d.metadata.sourceAssignmentKey = "bg:cam-a|cam:";
  d.layoutPayload = Json::parse(R"({"widgets":[{"type":"speed"}]})");
  d.allTimeBestLapDurationMs = 91'234;
  // The result is an optional, so a malformed literal could leave it empty. With sectorCount 2,
  // each list of times holds two entries.
  d.sectorTimingSnapshot = session_video::SessionVideoSectorTimingSnapshot::fromJson(
      Json::parse(R"({"sectorCount":2,"laps":{"3":[30000000,31000000]},"sessionBest":[30000000,31000000],
                      "optimal":[30000000,31000000],"allTimeHistoryComplete":false})"));
  d.hasMapOverlay = true;
  d.destination = SessionVideoExportDestination::photos;
  d.dayOptimal = DayOptimalExportDescriptorData{
      .lapTimeMs = 90'500,
      .segments = {{.sessionKey = "k1", .sessionId = "s1", .lapNumber = 3, .telemetryStartMs = 10, .telemetryEndMs = 20,
                    .outputStartMs = 0, .firstSectionIndex = 0, .lastSectionIndex = 1}},
      .dayBestLapSessionKey = "k2",
      .dayBestLapNumber = 5,
      .dayBestLapDurationMs = 91'000};
  return d;
}

TEST(VideoExportQueueRecordTest, EveryFieldSurvivesTheRoundTripInTheFilesKeyOrder) {
  const VideoExportQueueRecord record{.entryId = "export-1-1",
                                      .phase = VideoExportQueuePersistedPhase::encoding,
                                      .nativeJobId = "video-export-9-1",
                                      .descriptor = fullDescriptor()};
  // Two empty snapshots would compare equal, so the equality check alone would not notice that the
  // fixture's snapshot had failed to load.
  ASSERT_TRUE(record.descriptor.sectorTimingSnapshot.has_value());
  // Going through dumped text rather than the in-memory value also tests escaping, number
  // formatting and key order.
  const Json json = Json::parse(record.toJson().dump());
  EXPECT_EQ(VideoExportQueueRecord::fromJson(json), record);
  EXPECT_EQ(keysOf(json), (std::vector<std::string>{"entryId", "phase", "nativeJobId", "descriptor"}));
  EXPECT_EQ(keysOf(json["descriptor"]),
            (std::vector<std::string>{"audioSnapshots", "sessionId", "target", "labels", "text", "sourceAssignments",
                                      "metadata", "layoutPayload", "allTimeBestLapDurationMs", "sectorTimingSnapshot",
                                      "hasMapOverlay", "destination", "dayOptimal"}));
  // The fixture assigns only nine label fields, yet 34 keys are written, so labels still holding
  // their default are written too. A label key added or removed changes this count.
  EXPECT_EQ(json["descriptor"]["labels"].size(), 34u);
  EXPECT_EQ(json["descriptor"]["labels"]["textDirection"], "rtl");
  // This target writes no lap number, lap bounds or lap range key. Those shapes are covered by the
  // smaller descriptors that follow.
  EXPECT_EQ(keysOf(json["descriptor"]["target"]),
            (std::vector<std::string>{"type", "segments", "leadInMs", "trailOutMs", "startWithIntroTitle"}));

  // The other target shapes.
  // (A layout payload reads back as an object: these carry an empty one.)
  VideoExportRequestDescriptor lap;
  lap.layoutPayload = Json::object();
  lap.target = {.type = SessionVideoExportTargetType::lap,
                .lapNumber = 2,
                .lapStartedAtMs = 100,
                .lapEndedAtMs = 900,
                .lapDurationMs = 800};
  VideoExportRequestDescriptor range;
  range.layoutPayload = Json::object();
  // The arguments are first lap, last lap, start and end in milliseconds. The type keeps its
  // default, whole video, so lapRange alone sets this target apart.
  range.target.lapRange = session_video::SessionVideoExportLapRange::of(2, 4, 100, 900);
  VideoExportRequestDescriptor timedOnly;
  timedOnly.layoutPayload = Json::object();
  // This flag defaults to true, so the false has to be written out: if its key were dropped, it
  // would read back as true.
  timedOnly.target.includeInAndOutLaps = false;
  for (const auto& d : {lap, range, timedOnly}) {
    EXPECT_EQ(VideoExportRequestDescriptor::fromJson(Json::parse(d.toJson().dump())), d);
  }
  // Optional keys are left out when they hold nothing.
  const Json bare = VideoExportQueueRecord{.entryId = "a"}.toJson();
  EXPECT_FALSE(bare.contains("nativeJobId"));
  EXPECT_FALSE(bare["descriptor"].contains("audioSnapshots"));
  // Unlike the optional keys, the layout is written even when unset, as null. Null reads back as
  // an empty object, so a descriptor with an unset layout does not equal its own round trip.
  EXPECT_TRUE(bare["descriptor"]["layoutPayload"].is_null());
  EXPECT_FALSE(bare["descriptor"].contains("dayOptimal"));
}

// The queue writes each save from descriptor texts made once per entry: the file must be the text the whole
// record's JSON gives, or a relaunch would read other records than the ones saved.
TEST(VideoExportQueueRecordTest, ARecordWrittenAroundItsDescriptorTextIsTheWholeRecordsText) {
  VideoExportRequestDescriptor plain;
  plain.sessionId = "s2";
  plain.layoutPayload = Json::object();  // a missing layout reads back as an empty one
  // The rows vary what the splicing has to handle: a job id that is present, absent or an empty
  // string, and an entry id with quotes, a backslash, a newline, a control character and a
  // two-byte UTF-8 character, which must be escaped just as the JSON writer does it.
  const VideoExportQueueRecord cases[] = {
      {.entryId = "export-1-1", .phase = VideoExportQueuePersistedPhase::encoding, .nativeJobId = "video-export-9-1",
       .descriptor = fullDescriptor()},
      {.entryId = "export-1-2", .phase = VideoExportQueuePersistedPhase::generatingMap, .descriptor = plain},
      {.entryId = "a \"quoted\" \\ id\n\x01 \xd9\xa3", .nativeJobId = "", .descriptor = plain},
      {.descriptor = plain},
  };
  for (const auto& record : cases) {
    SCOPED_TRACE(record.entryId);
    // The descriptor goes in as finished JSON text, so it has to be embedded as it is. Quoting it
    // again would turn the object into a string.
    const std::string text = videoExportQueueRecordText(record.entryId, record.phase, record.nativeJobId,
                                                        jsonCompactText(record.descriptor.toJson()));
    EXPECT_EQ(text, jsonCompactText(record.toJson()));
    // Text equality does not prove that the record can be read. This also requires an empty
    // nativeJobId to come back as an empty string and not as an absent one.
    EXPECT_EQ(VideoExportQueueRecord::fromJson(Json::parse(text)), record);
  }
}

TEST(VideoExportQueueRecordTest, AbsentKeysReadAsDefaults) {
  // Besides the missing keys, this covers a phase name the reader does not know: "running" is read
  // as queued instead of being rejected.
  const VideoExportQueueRecord record = VideoExportQueueRecord::fromJson(Json::parse(R"({"phase":"running"})"));
  EXPECT_EQ(record.entryId, "");
  EXPECT_EQ(record.phase, VideoExportQueuePersistedPhase::queued);
  EXPECT_EQ(record.nativeJobId, std::nullopt);
  const VideoExportRequestDescriptor& d = record.descriptor;
  EXPECT_EQ(d.sessionId, "");
  EXPECT_EQ(d.target.type, SessionVideoExportTargetType::wholeVideo);
  EXPECT_TRUE(d.target.includeInAndOutLaps);
  // Fallbacks differ from label to label: some have English text, while speed falls back to an
  // empty string. Changing one alters how stored records without that key are read.
  EXPECT_EQ(d.labels.outLap, "Out lap");
  EXPECT_EQ(d.labels.inLap, "In lap");
  EXPECT_EQ(d.labels.clockFaultLap, "Not timed (clock)");
  EXPECT_EQ(d.labels.optimalLapShort, "Opt");
  EXPECT_EQ(d.labels.sectorLabelPattern, "S{section}");
  EXPECT_EQ(d.labels.dateLocaleName, "en_US");
  EXPECT_EQ(d.labels.corner, "CORNER");
  EXPECT_EQ(d.labels.speed, "");
  EXPECT_EQ(d.text.title, "");
  EXPECT_EQ(d.layoutPayload, Json::object()) << "a null or missing layout reads as an empty map";
  EXPECT_EQ(d.destination, SessionVideoExportDestination::file);
  EXPECT_FALSE(d.hasMapOverlay);
  EXPECT_FALSE(d.dayOptimal.has_value());
}

TEST(VideoExportQueueRecordTest, ReadsOddValuesLenientlyAndRejectsWrongTypes) {
  struct Case {
    const char* name;
    const char* descriptor;
    std::function<void(const VideoExportRequestDescriptor&)> check;  // null: the record is rejected
  };
  const Case cases[] = {
      {"fractional widget index", R"({"sourceAssignments":{"cameraSources":[{"widgetIndex":2.9},"cam"]}})",
       [](const auto& d) {
         // The index 2.9 is cut down to 2, not rounded to 3, and the bare string "cam" is dropped
         // because it is not an object, which leaves one camera. A failed ASSERT leaves only this
         // lambda, which is enough to protect the indexing below.
         ASSERT_EQ(d.sourceAssignments.cameraSources.size(), 1u);
         EXPECT_EQ(d.sourceAssignments.cameraSources[0].widgetIndex, 2);
       }},
      {"photos", R"({"destination":"photos"})",
       [](const auto& d) { EXPECT_EQ(d.destination, SessionVideoExportDestination::photos); }},
      {"unknown destination", R"({"destination":"Photos"})",
       [](const auto& d) { EXPECT_EQ(d.destination, SessionVideoExportDestination::file); }},
      {"range of one lap", R"({"target":{"lapRange":{"firstLapNumber":3,"lastLapNumber":3,"startedAtMs":1,"endedAtMs":9}}})",
       [](const auto& d) {
         // Laps 3 to 3 do not form a range, so the range is dropped and the target falls back to
         // the whole video without an error.
         EXPECT_EQ(d.target.type, SessionVideoExportTargetType::wholeVideo);
         EXPECT_FALSE(d.target.lapRange.has_value());
       }},
      {"non-object nested values", R"({"target":3,"labels":[],"text":"x","layoutPayload":null})",
       [](const auto& d) {
         // A number or list where a nested object belongs counts as missing, so its defaults
         // apply. The rejected cases below show that this leniency does not reach the values
         // inside those objects.
         EXPECT_EQ(d.labels.corner, "CORNER");
         EXPECT_EQ(d.layoutPayload, Json::object());
       }},
      {"label maps keep text entries", R"({"labels":{"deltaByReferenceKind":{"a":"A","b":2}}})",
       [](const auto& d) { EXPECT_EQ(d.labels.deltaByReferenceKind.size(), 1u); }},
      {"flags only for true", R"({"hasMapOverlay":"true","target":{"includeInAndOutLaps":0}})",
       [](const auto& d) {
         // Neither flag is converted from another type: the string "true" does not set
         // hasMapOverlay, and 0 does not clear includeInAndOutLaps, so both keep their defaults.
         EXPECT_FALSE(d.hasMapOverlay);
         EXPECT_TRUE(d.target.includeInAndOutLaps);
       }},
      {"text in a number", R"({"allTimeBestLapDurationMs":"91234"})", nullptr},
      {"object in a list", R"({"target":{"type":"optimalLap","segments":{}}})", nullptr},
      {"number in a text", R"({"sessionId":7})", nullptr},
      {"list in a label map", R"({"labels":{"recordedChannelLabels":[]}})", nullptr},
      {"text in a day-optimal integer", R"({"dayOptimal":{"lapTimeMs":"1"}})", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The entryId is valid, so an exception in a rejected case comes from the descriptor.
    const Json record = {{"entryId", "a"}, {"descriptor", Json::parse(c.descriptor)}};
    if (c.check) {
      c.check(VideoExportQueueRecord::fromJson(record).descriptor);
    } else {
      EXPECT_THROW(VideoExportQueueRecord::fromJson(record), VideoExportRecordTypeError);
    }
  }
  // The record's own fields are as strict as the descriptor's: a number in entryId throws.
  EXPECT_THROW(VideoExportQueueRecord::fromJson(Json::parse(R"({"entryId":5})")), VideoExportRecordTypeError);
}

TEST(VideoExportQueueRecordTest, ADayOptimalRequestIsDescribedByItsCutList) {
  VideoExportPrepareRequest request;
  request.session.id = "anchor";
  DayOptimalVideoExportRequestData day;
  // The cuts join without a gap: the first lasts 900 - 100 = 800 ms, so the second starts at
  // output offset 800, and its 700 - 300 = 400 ms bring the total to 1200 ms, the lap time
  // expected below.
  day.plan = session_video::OptimalLapVideoPlan::fromSegments(
      {{.lap = 4, .sessionKey = "k1", .telemetryStartMs = 100, .telemetryEndMs = 900, .outputOffsetMs = 0,
        .firstSectionIndex = 0, .lastSectionIndex = 1},
       {.lap = 7, .sessionKey = "unknown", .telemetryStartMs = 300, .telemetryEndMs = 700, .outputOffsetMs = 800,
        .firstSectionIndex = 2, .lastSectionIndex = 2}},
      std::chrono::milliseconds(1200));
  // Only k1 gets a session, which leaves the second cut's key without a match. That cut must stay
  // in the list with an empty sessionId, since dropping it would leave a hole in the output
  // timeline.
  day.sessions["k1"].summary.id = "s1";
  day.dayBestLapNumber = 9;
  request.dayOptimal = day;
  const auto descriptor = VideoExportRequestDescriptor::of(request);
  ASSERT_TRUE(descriptor.dayOptimal.has_value());
  EXPECT_EQ(descriptor.dayOptimal->lapTimeMs, 1200);
  ASSERT_EQ(descriptor.dayOptimal->segments.size(), 2u);
  EXPECT_EQ(descriptor.dayOptimal->segments[0].sessionId, "s1");
  EXPECT_EQ(descriptor.dayOptimal->segments[1].sessionId, "") << "a key without contributor names no session";
  EXPECT_EQ(descriptor.dayOptimal->segments[1].outputStartMs, 800);
  EXPECT_EQ(descriptor.dayOptimal->dayBestLapNumber, 9);
  EXPECT_EQ(keysOf(descriptor.dayOptimal->segments[0].toJson()),
            (std::vector<std::string>{"sessionKey", "sessionId", "lapNumber", "telemetryStartMs", "telemetryEndMs",
                                      "outputStartMs", "firstSectionIndex", "lastSectionIndex"}));
}

}  // namespace
}  // namespace quorvane::video_export
