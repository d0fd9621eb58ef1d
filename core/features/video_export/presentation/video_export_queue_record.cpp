/*
 * Reduces an export request to a descriptor and carries the descriptor, wrapped in a queue record,
 * to JSON and back. On the way out sessions shrink to their ids and most unset values are left
 * out. On the way in the small readers at the top set the policy: a missing or null member takes a
 * default, while a wrongly typed text, number, list or label map throws
 * VideoExportRecordTypeError. Flags and several choices are compared by value instead and fall
 * back without throwing. The constant key tables serve writer and reader alike, so their spellings
 * stay in step.
 */
#include "core/features/video_export/presentation/video_export_queue_record.h"

#include <array>

#include "core/features/video_export/presentation/day_optimal_timeline.h"
#include "core/features/video_export/presentation/video_export_request_builder.h"
#include "core/platform/json/json_text.h"

namespace quorvane::video_export {

namespace {

using session_video::SessionVideoExportTarget;
using session_video::SessionVideoExportTargetType;

// The one static object lets asMap return a reference on both of its paths; a reference to a local
// empty object would dangle.
const Json& emptyObject() {
  static const Json empty = Json::object();
  return empty;
}

// Nested objects: anything else reads as an empty object, so every field inside takes its default.
const Json& asMap(const Json& value) { return value.is_object() ? value : emptyObject(); }

// Folds a missing member and an explicit null into one null pointer, so the readers below need a
// single test for both. Use the pointer only while `object` lives.
const Json* present(const Json& object, std::string_view key) {
  const Json* value = jsonMember(object, key);
  return value == nullptr || value->is_null() ? nullptr : value;
}

std::optional<std::string> optionalText(const Json& object, std::string_view key) {
  const Json* value = present(object, key);
  if (value == nullptr) return std::nullopt;
  // Throwing keeps a damaged value apart from one that was left out. No reader here catches it, so
  // one wrongly typed text ends the reading of the whole record.
  if (!value->is_string()) throw VideoExportRecordTypeError(std::string(key), "a string");
  return value->get<std::string>();
}

// The fallback replaces only a missing or null member; a stored empty text stays empty. With the
// fallback "Out lap", an object without the key gives "Out lap", while one holding "" gives "".
std::string textAt(const Json& object, std::string_view key, std::string_view fallback = "") {
  return optionalText(object, key).value_or(std::string(fallback));
}

std::optional<std::int64_t> optionalInteger(const Json& object, std::string_view key) {
  const Json* value = present(object, key);
  if (value == nullptr) return std::nullopt;
  // The type test comes first, so a boolean or a text is not handed to the conversion. A number
  // for which the conversion gives nothing ends in the same exception as a wrong type.
  const std::optional<std::int64_t> number = value->is_number() ? jsonTruncatedNumber(*value) : std::nullopt;
  if (!number) throw VideoExportRecordTypeError(std::string(key), "a number");
  return number;
}

// A missing or null member and a stored 0 look the same to the caller; fields where that matters
// are read with optionalInteger. A wrong type still throws.
std::int64_t integer(const Json& object, std::string_view key) { return optionalInteger(object, key).value_or(0); }

// Just the JSON value true counts. Missing, null, false and the text "true" all read as false, and
// a wrong type does not throw here.
bool isTrue(const Json& object, std::string_view key) { return jsonMemberOrNull(object, key) == Json(true); }

// The object elements of an array; other elements are skipped.
std::vector<const Json*> objectElements(const Json& object, std::string_view key) {
  // Holds pointers into the array inside `object`, not copies, so the JSON must stay alive and
  // unchanged while the list is in use.
  std::vector<const Json*> elements;
  const Json* value = present(object, key);
  if (value == nullptr) return elements;
  if (!value->is_array()) throw VideoExportRecordTypeError(std::string(key), "a list");
  for (const Json& element : *value) {
    // The list itself must have the right type, its elements need not: an array of an object, a 5,
    // a null and another object gives two pointers, in their original order.
    if (element.is_object()) elements.push_back(&element);
  }
  return elements;
}

OrderedMap<std::string> labelMap(const Json& object, std::string_view key) {
  OrderedMap<std::string> labels;
  const Json* value = present(object, key);
  if (value == nullptr) return labels;
  if (!value->is_object()) throw VideoExportRecordTypeError(std::string(key), "an object of labels");
  for (const auto& [name, label] : value->items()) {
    // Labels that are not texts are dropped one by one, although a whole value of the wrong type
    // throws above. From {"a":"x","b":3} the map keeps "a" alone.
    if (label.is_string()) labels.set(name, label.get<std::string>());
  }
  return labels;
}

Json labelMapJson(const OrderedMap<std::string>& labels) {
  Json json = Json::object();
  for (const auto& [name, label] : labels) json[name] = label;
  return json;
}

// ---- target

Json targetToJson(const SessionVideoExportTarget& target) {
  Json json = Json::object();
  // targetFromJson matches "optimalLap" and "lap" letter by letter. Another spelling from nameOf
  // would send the target into its last branch and lose the lap or segment fields.
  json["type"] = std::string(nameOf(target.type));
  // An unset lap field is omitted rather than written as null. For a lap target the reader then
  // fills in 0, so an unset value does not come back unset.
  if (target.lapNumber) json["lapNumber"] = *target.lapNumber;
  if (target.lapStartedAtMs) json["lapStartedAtMs"] = *target.lapStartedAtMs;
  if (target.lapEndedAtMs) json["lapEndedAtMs"] = *target.lapEndedAtMs;
  if (target.lapDurationMs) json["lapDurationMs"] = *target.lapDurationMs;
  if (target.isStitched()) {
    Json segments = Json::array();
    for (const auto& segment : target.segments) segments.push_back(segment.toJson());
    json["segments"] = std::move(segments);
    json["leadInMs"] = target.leadInMs;
    json["trailOutMs"] = target.trailOutMs;
  }
  if (target.lapRange) json["lapRange"] = target.lapRange->toJson();
  // Written only when it differs from the reader's default: without the key, targetFromJson turns
  // the setting on. A whole video that includes these laps therefore stores nothing.
  if (target.type == SessionVideoExportTargetType::wholeVideo && !target.includeInAndOutLaps) {
    json["includeInAndOutLaps"] = false;
  }
  if (target.startWithIntroTitle) json["startWithIntroTitle"] = *target.startWithIntroTitle;
  return json;
}

// Reads the fields of one type only; members belonging to the other types are ignored. A wrongly
// typed "type" throws, while a missing one reads as an empty text and takes the last branch.
SessionVideoExportTarget targetFromJson(const Json& json) {
  SessionVideoExportTarget target;
  const std::string type = textAt(json, "type");
  if (type == "optimalLap") {
    target.type = SessionVideoExportTargetType::optimalLap;
    for (const Json* element : objectElements(json, "segments")) {
      // The lap number stays unset when the segment has none, while missing telemetry bounds
      // become 0.
      target.segments.push_back({.telemetryStartMs = integer(*element, "telemetryStartMs"),
                                 .telemetryEndMs = integer(*element, "telemetryEndMs"),
                                 .lapNumber = optionalInteger(*element, "lapNumber")});
    }
    target.leadInMs = integer(json, "leadInMs");
    target.trailOutMs = integer(json, "trailOutMs");
  } else if (type == "lap") {
    target.type = SessionVideoExportTargetType::lap;
    target.lapNumber = integer(json, "lapNumber");
    target.lapStartedAtMs = integer(json, "lapStartedAtMs");
    target.lapEndedAtMs = integer(json, "lapEndedAtMs");
    target.lapDurationMs = integer(json, "lapDurationMs");
  } else {
    // Reached for any type text other than the two above. `target.type` is not assigned, so it
    // keeps the value a new target starts with.
    target.lapRange = session_video::SessionVideoExportLapRange::fromJson(asMap(jsonMemberOrNull(json, "lapRange")));
    // A lap range forces the setting on, whatever the file says. Without a range only a stored
    // false turns it off: a missing key compares unequal to false and gives true.
    target.includeInAndOutLaps = target.lapRange || jsonMemberOrNull(json, "includeInAndOutLaps") != Json(false);
  }
  // Assigned only from a real boolean, so "not chosen" survives the round trip as an unset value.
  // Anything else is ignored without an exception.
  if (const Json& intro = jsonMemberOrNull(json, "startWithIntroTitle"); intro.is_boolean()) {
    target.startWithIntroTitle = intro.get<bool>();
  }
  return target;
}

// ---- labels

struct LabelKey {
  const char* key;
  std::string video_overlay::SessionVideoOverlayLabels::*text;  // null for the keys that are not plain texts
  const char* fallback;
};

// The size must match the number of rows: a larger one would add rows with a null key, which both
// loops below would use as a text. The fallbacks matter for reading only. Rows with a null member
// pointer hold the place of keys that need their own conversion.
constexpr std::array<LabelKey, 34> kLabelKeys{{
    {"speed", &video_overlay::SessionVideoOverlayLabels::speed, ""},
    {"revs", &video_overlay::SessionVideoOverlayLabels::revs, ""},
    {"gear", &video_overlay::SessionVideoOverlayLabels::gear, ""},
    {"heartRate", &video_overlay::SessionVideoOverlayLabels::heartRate, ""},
    {"heartRateShort", &video_overlay::SessionVideoOverlayLabels::heartRateShort, ""},
    {"peakHeartRate", &video_overlay::SessionVideoOverlayLabels::peakHeartRate, ""},
    {"pedal", &video_overlay::SessionVideoOverlayLabels::pedal, ""},
    {"throttle", &video_overlay::SessionVideoOverlayLabels::throttle, ""},
    {"throttleEstimated", &video_overlay::SessionVideoOverlayLabels::throttleEstimated, ""},
    {"brake", &video_overlay::SessionVideoOverlayLabels::brake, ""},
    {"brakeEstimated", &video_overlay::SessionVideoOverlayLabels::brakeEstimated, ""},
    {"gForce", &video_overlay::SessionVideoOverlayLabels::gForce, ""},
    {"lap", &video_overlay::SessionVideoOverlayLabels::lap, ""},
    {"outLap", &video_overlay::SessionVideoOverlayLabels::outLap, "Out lap"},
    {"inLap", &video_overlay::SessionVideoOverlayLabels::inLap, "In lap"},
    {"clockFaultLap", &video_overlay::SessionVideoOverlayLabels::clockFaultLap, "Not timed (clock)"},
    {"optimalLapShort", &video_overlay::SessionVideoOverlayLabels::optimalLapShort, "Opt"},
    {"lapTime", &video_overlay::SessionVideoOverlayLabels::lapTime, ""},
    {"delta", &video_overlay::SessionVideoOverlayLabels::delta, ""},
    {"deltaByReferenceKind", nullptr, ""},
    {"sessionBest", &video_overlay::SessionVideoOverlayLabels::sessionBest, ""},
    {"allTimeBest", &video_overlay::SessionVideoOverlayLabels::allTimeBest, ""},
    {"telemetry", &video_overlay::SessionVideoOverlayLabels::telemetry, ""},
    {"lapTimeLog", &video_overlay::SessionVideoOverlayLabels::lapTimeLog, ""},
    {"minSpeed", &video_overlay::SessionVideoOverlayLabels::minSpeed, ""},
    {"sectorVsSessionBest", &video_overlay::SessionVideoOverlayLabels::sectorVsSessionBest, ""},
    {"sectorVsAllTimeBest", &video_overlay::SessionVideoOverlayLabels::sectorVsAllTimeBest, ""},
    {"sectorVsOptimal", &video_overlay::SessionVideoOverlayLabels::sectorVsOptimal, ""},
    {"sectorLabelPattern", &video_overlay::SessionVideoOverlayLabels::sectorLabelPattern, "S{section}"},
    {"recordedChannelLabels", nullptr, ""},
    {"textDirection", nullptr, ""},
    {"dateLocaleName", &video_overlay::SessionVideoOverlayLabels::dateLocaleName, "en_US"},
    {"alwaysUse24HourFormat", nullptr, ""},
    {"corner", &video_overlay::SessionVideoOverlayLabels::corner, "CORNER"},
}};

Json labelsToJson(const video_overlay::SessionVideoOverlayLabels& labels) {
  Json json = Json::object();
  for (const LabelKey& entry : kLabelKeys) {
    const std::string_view key = entry.key;
    // Plain texts are copied through the member pointer, so adding one takes just a new table row.
    // Each row without a pointer needs its own branch below.
    if (entry.text != nullptr) {
      json[entry.key] = labels.*entry.text;
    } else if (key == "deltaByReferenceKind") {
      json[entry.key] = labelMapJson(labels.deltaByReferenceKind);
    } else if (key == "recordedChannelLabels") {
      json[entry.key] = labelMapJson(labels.recordedChannelLabels);
    } else if (key == "textDirection") {
      json[entry.key] = labels.textDirection == video_overlay::OverlayTextDirection::rightToLeft ? "rtl" : "ltr";
    } else {
      // Takes every remaining row without a member pointer, which today is "alwaysUse24HourFormat"
      // alone. A new special key without its own branch would be written with this flag's value.
      json[entry.key] = labels.alwaysUse24HourFormat;
    }
  }
  return json;
}

video_overlay::SessionVideoOverlayLabels labelsFromJson(const Json& json) {
  video_overlay::SessionVideoOverlayLabels labels;
  for (const LabelKey& entry : kLabelKeys) {
    // Rows without a member pointer are skipped here and read by name after the loop, so a new
    // special key has to be added there as well as in labelsToJson.
    if (entry.text != nullptr) labels.*entry.text = textAt(json, entry.key, entry.fallback);
  }
  labels.deltaByReferenceKind = labelMap(json, "deltaByReferenceKind");
  labels.recordedChannelLabels = labelMap(json, "recordedChannelLabels");
  // "rtl" is the one text that selects right to left. Missing, misspelled or wrongly typed values
  // all give left to right without an exception.
  labels.textDirection = jsonMemberOrNull(json, "textDirection") == Json("rtl") ? video_overlay::OverlayTextDirection::rightToLeft
                                                                                 : video_overlay::OverlayTextDirection::leftToRight;
  labels.alwaysUse24HourFormat = isTrue(json, "alwaysUse24HourFormat");
  return labels;
}

// ---- texts, assignments, metadata

constexpr std::array<std::pair<const char*, std::string session_video::SessionVideoExportJobText::*>, 10> kTextKeys{{
    {"title", &session_video::SessionVideoExportJobText::title},
    {"subtitle", &session_video::SessionVideoExportJobText::subtitle},
    {"queuedSubtitle", &session_video::SessionVideoExportJobText::queuedSubtitle},
    {"renderingSubtitle", &session_video::SessionVideoExportJobText::renderingSubtitle},
    {"savingToPhotosSubtitle", &session_video::SessionVideoExportJobText::savingToPhotosSubtitle},
    {"completedSubtitle", &session_video::SessionVideoExportJobText::completedSubtitle},
    {"failedSubtitle", &session_video::SessionVideoExportJobText::failedSubtitle},
    {"cancelledSubtitle", &session_video::SessionVideoExportJobText::cancelledSubtitle},
    {"cancelActionLabel", &session_video::SessionVideoExportJobText::cancelActionLabel},
    {"pausedSubtitle", &session_video::SessionVideoExportJobText::pausedSubtitle},
}};

Json textToJson(const session_video::SessionVideoExportJobText& jobText) {
  Json json = Json::object();
  // Writes all ten texts, empty ones included, so the stored object has the same keys for every
  // job.
  for (const auto& [key, member] : kTextKeys) json[key] = jobText.*member;
  return json;
}

session_video::SessionVideoExportJobText textFromJson(const Json& json) {
  session_video::SessionVideoExportJobText jobText;
  // A key the stored object lacks reads as an empty text, so a text added to the table later does
  // not make older records unreadable.
  for (const auto& [key, member] : kTextKeys) jobText.*member = textAt(json, key);
  return jobText;
}

Json assignmentsToJson(const session_video::SessionVideoExportSourceAssignments& assignments) {
  Json json = Json::object();
  json["backgroundSourceId"] = assignments.backgroundSourceId;
  // Stored only when set; assignmentsFromJson reads the missing key as false.
  if (assignments.cameraSourcesAreClipChoices) json["cameraSourcesAreClipChoices"] = true;
  Json sources = Json::array();
  for (const auto& source : assignments.cameraSources) {
    Json element = Json::object();
    element["widgetIndex"] = source.widgetIndex;
    // A camera widget without a source keeps its element, with the index alone. The reader turns
    // the missing id back into an unset one, which differs from a stored empty id.
    if (source.sourceId) element["sourceId"] = *source.sourceId;
    sources.push_back(std::move(element));
  }
  json["cameraSources"] = std::move(sources);
  return json;
}

session_video::SessionVideoExportSourceAssignments assignmentsFromJson(const Json& json) {
  session_video::SessionVideoExportSourceAssignments assignments;
  assignments.backgroundSourceId = textAt(json, "backgroundSourceId");
  assignments.cameraSourcesAreClipChoices = isTrue(json, "cameraSourcesAreClipChoices");
  // Camera sources keep their stored order. An element without "widgetIndex" is not dropped but
  // gets index 0.
  for (const Json* element : objectElements(json, "cameraSources")) {
    assignments.cameraSources.push_back(
        {.widgetIndex = integer(*element, "widgetIndex"), .sourceId = optionalText(*element, "sourceId")});
  }
  return assignments;
}

session_video::SessionVideoExportJobMetadata metadataFromJson(const Json& json) {
  // The metadata type is parsed from a platform channel map, so the JSON is converted to a channel
  // value first. `map` points into `value`, which therefore has to stay a named local until the
  // parse is done.
  const channels::ChannelValue value = channelValueOfJson(json);
  const channels::ChannelMap* map = value.asMap();
  // When the value holds no map, an empty one is parsed instead, so the null pointer is not
  // dereferenced.
  return session_video::SessionVideoExportJobMetadata::fromPlatformMap(map ? *map : channels::ChannelMap{});
}

}  // namespace

Json videoExportJobMetadataToJson(const session_video::SessionVideoExportJobMetadata& metadata) {
  Json json = Json::object();
  json["sessionId"] = metadata.sessionId;
  json["sessionTrackName"] = metadata.sessionTrackName;
  // An unset start time, like the unset lap number below, is written as an explicit null, so these
  // keys are present in every record. The assignment key further down is left out when unset.
  json["sessionStartedAtMillis"] =
      metadata.sessionStartedAt ? Json(metadata.sessionStartedAt->millisecondsSinceEpoch()) : Json(nullptr);
  json["targetType"] = std::string(nameOf(metadata.targetType));
  json["lapNumber"] = jsonOrNull(metadata.lapNumber);
  if (metadata.sourceAssignmentKey) json["sourceAssignmentKey"] = *metadata.sourceAssignmentKey;
  return json;
}

// ---- day-optimal data

Json DayOptimalExportDescriptorSegment::toJson() const {
  Json json = Json::object();
  json["sessionKey"] = sessionKey;
  json["sessionId"] = sessionId;
  json["lapNumber"] = lapNumber;
  json["telemetryStartMs"] = telemetryStartMs;
  json["telemetryEndMs"] = telemetryEndMs;
  json["outputStartMs"] = outputStartMs;
  json["firstSectionIndex"] = firstSectionIndex;
  json["lastSectionIndex"] = lastSectionIndex;
  return json;
}

// Missing members give empty texts and zeros, so a segment with gaps still loads; only a wrongly
// typed member throws. Nothing checks that a start lies before its end.
DayOptimalExportDescriptorSegment DayOptimalExportDescriptorSegment::fromJson(const Json& json) {
  return {.sessionKey = textAt(json, "sessionKey"),
          .sessionId = textAt(json, "sessionId"),
          .lapNumber = integer(json, "lapNumber"),
          .telemetryStartMs = integer(json, "telemetryStartMs"),
          .telemetryEndMs = integer(json, "telemetryEndMs"),
          .outputStartMs = integer(json, "outputStartMs"),
          .firstSectionIndex = integer(json, "firstSectionIndex"),
          .lastSectionIndex = integer(json, "lastSectionIndex")};
}

Json DayOptimalExportDescriptorData::toJson() const {
  Json json = Json::object();
  json["lapTimeMs"] = lapTimeMs;
  Json list = Json::array();
  for (const auto& segment : segments) list.push_back(segment.toJson());
  json["segments"] = std::move(list);
  // The three day-best values are independent: each is written only if set and read back as unset
  // if missing, so 0 is not mistaken for "no day best".
  if (dayBestLapSessionKey) json["dayBestLapSessionKey"] = *dayBestLapSessionKey;
  if (dayBestLapNumber) json["dayBestLapNumber"] = *dayBestLapNumber;
  if (dayBestLapDurationMs) json["dayBestLapDurationMs"] = *dayBestLapDurationMs;
  return json;
}

DayOptimalExportDescriptorData DayOptimalExportDescriptorData::fromJson(const Json& json) {
  DayOptimalExportDescriptorData data;
  data.lapTimeMs = integer(json, "lapTimeMs");
  for (const Json* element : objectElements(json, "segments")) {
    // Elements that are not objects have already been skipped, so the list can be shorter than the
    // stored array, while the order of the rest is kept.
    data.segments.push_back(DayOptimalExportDescriptorSegment::fromJson(*element));
  }
  data.dayBestLapSessionKey = optionalText(json, "dayBestLapSessionKey");
  data.dayBestLapNumber = optionalInteger(json, "dayBestLapNumber");
  data.dayBestLapDurationMs = optionalInteger(json, "dayBestLapDurationMs");
  return data;
}

// ---- descriptor

VideoExportRequestDescriptor VideoExportRequestDescriptor::of(const VideoExportPrepareRequest& request) {
  // Copies what has to survive a restart and keeps just the id of the session. Designated
  // initializers must follow the declaration order of the struct, so a new field goes in at its
  // declared place.
  VideoExportRequestDescriptor descriptor{.sessionId = request.session.id,
                                          .audioSnapshots = request.audioSnapshots,
                                          .target = request.target,
                                          .labels = request.labels,
                                          .text = request.text,
                                          .sourceAssignments = request.sourceAssignments,
                                          .metadata = request.metadata,
                                          .layoutPayload = request.layoutPayload,
                                          .allTimeBestLapDurationMs = request.allTimeBestLapDurationMs,
                                          .sectorTimingSnapshot = request.sectorTimingSnapshot,
                                          .hasMapOverlay = request.hasMapOverlay,
                                          .destination = request.destination,
                                          .dayOptimal = std::nullopt};
  // The plan and its session objects are flattened to plain numbers, keys and ids; without
  // day-optimal data the field stays unset.
  if (request.dayOptimal) {
    const DayOptimalVideoExportRequestData& day = *request.dayOptimal;
    DayOptimalExportDescriptorData data{.lapTimeMs = day.plan.lapDurationMs(),
                                        .segments = {},
                                        .dayBestLapSessionKey = day.dayBestLapSessionKey,
                                        .dayBestLapNumber = day.dayBestLapNumber,
                                        .dayBestLapDurationMs = day.dayBestLapDurationMs};
    for (const auto& segment : day.plan.segments()) {
      // A segment without a session key is looked up, and stored, under the empty key.
      const std::string key = segment.sessionKey.value_or("");
      const auto contributor = day.sessions.find(key);
      // A key that is not among the contributing sessions does not drop the segment: it is stored
      // with an empty session id, so the segment count still matches the plan.
      data.segments.push_back({.sessionKey = key,
                               .sessionId = contributor == day.sessions.end() ? "" : contributor->second.summary.id,
                               .lapNumber = segment.lap,
                               .telemetryStartMs = segment.telemetryStartMs,
                               .telemetryEndMs = segment.telemetryEndMs,
                               .outputStartMs = segment.outputOffsetMs,
                               .firstSectionIndex = segment.firstSectionIndex,
                               .lastSectionIndex = segment.lastSectionIndex});
    }
    descriptor.dayOptimal = std::move(data);
  }
  return descriptor;
}

Json VideoExportRequestDescriptor::toJson() const {
  Json json = Json::object();
  // Left out when empty or not an object. The reader gives an empty object for the missing key, so
  // an empty set of snapshots comes back as it was.
  if (audioSnapshots.is_object() && !audioSnapshots.empty()) json["audioSnapshots"] = audioSnapshots;
  json["sessionId"] = sessionId;
  json["target"] = targetToJson(target);
  json["labels"] = labelsToJson(labels);
  json["text"] = textToJson(text);
  json["sourceAssignments"] = assignmentsToJson(sourceAssignments);
  json["metadata"] = videoExportJobMetadataToJson(metadata);
  // Anything but an object is stored as null, and fromJson turns that null into an empty object.
  // The key itself is always present.
  json["layoutPayload"] = layoutPayload.is_object() ? layoutPayload : Json(nullptr);
  if (allTimeBestLapDurationMs) json["allTimeBestLapDurationMs"] = *allTimeBestLapDurationMs;
  if (sectorTimingSnapshot) json["sectorTimingSnapshot"] = sectorTimingSnapshot->toJson();
  json["hasMapOverlay"] = hasMapOverlay;
  json["destination"] = std::string(nameOf(destination));
  if (dayOptimal) json["dayOptimal"] = dayOptimal->toJson();
  return json;
}

// Builds the descriptor even from an empty object: every nested part goes through asMap or a
// reader with a default, so missing parts give default values. A wrongly typed text or number
// inside a part still throws.
VideoExportRequestDescriptor VideoExportRequestDescriptor::fromJson(const Json& json) {
  VideoExportRequestDescriptor descriptor;
  descriptor.sessionId = textAt(json, "sessionId");
  descriptor.audioSnapshots = asMap(jsonMemberOrNull(json, "audioSnapshots"));
  descriptor.target = targetFromJson(asMap(jsonMemberOrNull(json, "target")));
  descriptor.labels = labelsFromJson(asMap(jsonMemberOrNull(json, "labels")));
  descriptor.text = textFromJson(asMap(jsonMemberOrNull(json, "text")));
  descriptor.sourceAssignments = assignmentsFromJson(asMap(jsonMemberOrNull(json, "sourceAssignments")));
  descriptor.metadata = metadataFromJson(asMap(jsonMemberOrNull(json, "metadata")));
  descriptor.layoutPayload = asMap(jsonMemberOrNull(json, "layoutPayload"));
  descriptor.allTimeBestLapDurationMs = optionalInteger(json, "allTimeBestLapDurationMs");
  // Passed on as found, without asMap, so this parser receives the null when the key is missing.
  descriptor.sectorTimingSnapshot =
      session_video::SessionVideoSectorTimingSnapshot::fromJson(jsonMemberOrNull(json, "sectorTimingSnapshot"));
  descriptor.hasMapOverlay = isTrue(json, "hasMapOverlay");
  // Only "photos" goes to the videos folder; any other spelling is a plain file export.
  descriptor.destination = jsonMemberOrNull(json, "destination") == Json("photos")
                               ? session_video::SessionVideoExportDestination::photos
                               : session_video::SessionVideoExportDestination::file;
  // Only an object creates day-optimal data. An empty object does so too, with a lap time of 0 and
  // no segments, whereas null or any other type leaves the field unset.
  if (const Json& day = jsonMemberOrNull(json, "dayOptimal"); day.is_object()) {
    descriptor.dayOptimal = DayOptimalExportDescriptorData::fromJson(day);
  }
  return descriptor;
}

// ---- record

std::string_view nameOf(VideoExportQueuePersistedPhase phase) {
  // Without a default label, compilers can warn when a phase is added and not handled. `queued`
  // breaks out to the return below, which also answers for a value outside the enum.
  switch (phase) {
    case VideoExportQueuePersistedPhase::generatingMap:
      return "generatingMap";
    case VideoExportQueuePersistedPhase::encoding:
      return "encoding";
    case VideoExportQueuePersistedPhase::queued:
      break;
  }
  return "queued";
}

// Builds the whole JSON tree, descriptor included. videoExportQueueRecordText writes the same
// members by hand, so a change to either has to be made in both.
Json VideoExportQueueRecord::toJson() const {
  Json json = Json::object();
  json["entryId"] = entryId;
  json["phase"] = std::string(nameOf(phase));
  if (nativeJobId) json["nativeJobId"] = *nativeJobId;
  json["descriptor"] = descriptor.toJson();
  return json;
}

// Saves encoding the descriptor again when just the phase or the job id has changed. For id "e1",
// phase queued, no job and descriptor text {} the result is
// {"entryId":"e1","phase":"queued","descriptor":{}}.
std::string videoExportQueueRecordText(std::string_view entryId, VideoExportQueuePersistedPhase phase,
                                       const std::optional<std::string>& nativeJobId, std::string_view descriptorText) {
  // The keys and their order are toJson's.
  std::string text;
  // The reserve saves reallocations and limits nothing. Keys, punctuation, the quotes of the entry
  // id and the longest phase take 67 of the 96 characters, which leaves 29 for a quoted job id;
  // longer ids or escapes just make the string grow.
  text.reserve(descriptorText.size() + entryId.size() + 96);
  text += "{\"entryId\":";
  appendJsonString(entryId, text);
  text += ",\"phase\":";
  appendJsonString(nameOf(phase), text);
  if (nativeJobId) {
    text += ",\"nativeJobId\":";
    appendJsonString(*nativeJobId, text);
  }
  text += ",\"descriptor\":";
  // Inserted as it is, without quoting or a check, so it must already be one complete JSON value.
  // Anything else would spoil the whole record text.
  text += descriptorText;
  text += '}';
  return text;
}

// A missing entry id gives an empty text, not an exception, so a caller that needs a usable id has
// to test for it.
VideoExportQueueRecord VideoExportQueueRecord::fromJson(const Json& json) {
  VideoExportQueueRecord record;
  record.entryId = textAt(json, "entryId");
  const Json& phase = jsonMemberOrNull(json, "phase");
  // Compared as JSON values, so an unknown or wrongly typed phase does not throw; the record then
  // keeps the phase it was constructed with.
  if (phase == Json("generatingMap")) {
    record.phase = VideoExportQueuePersistedPhase::generatingMap;
  } else if (phase == Json("encoding")) {
    record.phase = VideoExportQueuePersistedPhase::encoding;
  }
  // Read whatever the phase is: an encoding record may come without a job id, and the two are not
  // checked against each other.
  record.nativeJobId = optionalText(json, "nativeJobId");
  record.descriptor = VideoExportRequestDescriptor::fromJson(asMap(jsonMemberOrNull(json, "descriptor")));
  return record;
}

}  // namespace quorvane::video_export
