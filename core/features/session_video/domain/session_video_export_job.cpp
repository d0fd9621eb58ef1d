/*
 * Puts the parts of an export job into the forms in which they are stored, compared and sent: JSON
 * for segments, a text key for source assignments, and a platform map for the whole request.
 * Targets are built here so that the fields of one shape do not leak into another. The request's
 * map starts from the render spec's map and gains the job's identity, texts and metadata.
 */
#include "core/features/session_video/domain/session_video_export_job.h"

#include <algorithm>
#include <cmath>

#include "core/features/session_video/domain/video_json_type_error.h"

namespace quorvane::session_video {

using channels::ChannelMap;
using channels::ChannelValue;

namespace {

// A stored number as an integer, truncated toward zero; none when absent or beyond 64 bits.
std::optional<std::int64_t> truncatedJsonInteger(const Json& json, std::string_view key) {
  const std::optional<double> number = videoJsonNumber(json, key);
  if (!number) return std::nullopt;
  // Not null here, because a number was just read under the same key.
  const Json* member = jsonMember(json, key);
  // Integers are taken directly, since a double cannot hold all of them above 2^53:
  // 9007199254740993 would come back as 9007199254740992.
  if (member->is_number_integer()) return member->get<std::int64_t>();
  // The upper bound is exclusive because 2^63 itself does not fit, while -2^63 does. The test must
  // precede the cast, which is undefined for a double outside the range.
  if (!std::isfinite(*number) || *number >= 9223372036854775808.0 || *number < -9223372036854775808.0) {
    return std::nullopt;
  }
  return static_cast<std::int64_t>(*number);
}

}  // namespace

Json SessionVideoExportSegment::toJson() const {
  Json json = Json::object();
  json["telemetryStartMs"] = telemetryStartMs;
  json["telemetryEndMs"] = telemetryEndMs;
  if (lapNumber) json["lapNumber"] = *lapNumber;
  return json;
}

SessionVideoExportSegment SessionVideoExportSegment::fromJson(const Json& json) {
  // A time out of range also falls back to 0, whereas such a lap number becomes none.
  return SessionVideoExportSegment{truncatedJsonInteger(json, "telemetryStartMs").value_or(0),
                                   truncatedJsonInteger(json, "telemetryEndMs").value_or(0),
                                   truncatedJsonInteger(json, "lapNumber")};
}

std::optional<std::pair<std::int64_t, std::int64_t>> timedLapsExportWindow(const std::vector<SessionLapSummary>& laps) {
  std::optional<std::pair<std::int64_t, std::int64_t>> window;
  for (const SessionLapSummary& lap : SessionVideoExportLapRange::candidates(laps)) {
    if (!window) {
      // Seeded from the first usable lap rather than from zero, which would drag the start down to
      // 0. Laps 1000-5000 and 4000-9000 give 1000-9000.
      window.emplace(lap.startedAtMs, lap.endedAtMs);
    } else {
      window->first = std::min(window->first, lap.startedAtMs);
      window->second = std::max(window->second, lap.endedAtMs);
    }
  }
  return window;
}

SessionVideoExportTarget SessionVideoExportTarget::wholeSession(bool includeInAndOutLaps,
                                                                const std::vector<SessionLapSummary>& laps,
                                                                std::optional<bool> startWithIntroTitle) {
  SessionVideoExportTarget target;
  // Without a usable timed lap there is no window to trim to, so the caller's false is overridden.
  target.includeInAndOutLaps = includeInAndOutLaps || !timedLapsExportWindow(laps);
  target.startWithIntroTitle = startWithIntroTitle;
  return target;
}

SessionVideoExportTarget SessionVideoExportTarget::withStartWithIntroTitle(std::optional<bool> value) const {
  // Starts from a fresh target and copies just what the shape uses, so stray values in fields of
  // other shapes are dropped.
  SessionVideoExportTarget copy;
  copy.type = type;
  copy.startWithIntroTitle = value;
  switch (type) {
    case SessionVideoExportTargetType::optimalLap:
      copy.segments = segments;
      copy.leadInMs = leadInMs;
      copy.trailOutMs = trailOutMs;
      break;
    case SessionVideoExportTargetType::lap:
      copy.lapNumber = lapNumber;
      copy.lapStartedAtMs = lapStartedAtMs;
      copy.lapEndedAtMs = lapEndedAtMs;
      copy.lapDurationMs = lapDurationMs;
      break;
    case SessionVideoExportTargetType::wholeVideo:
      copy.lapRange = lapRange;
      // False stands for the timed-laps trim, which a lap range replaces, so a range forces the
      // flag to true.
      copy.includeInAndOutLaps = lapRange ? true : includeInAndOutLaps;
      break;
  }
  return copy;
}

std::string SessionVideoExportCameraSourceAssignment::assignmentKeyPart() const {
  return std::to_string(widgetIndex) + ":" + sourceId.value_or("off");
}

std::string SessionVideoExportSourceAssignments::assignmentKey() const {
  auto sorted = cameraSources;
  // Sorting a copy makes the key independent of the order across widgets: "2:b" before "0:off"
  // still ends as "0:off,2:b". The sort is stable so that entries sharing a widget index keep
  // their list order, in which the first one wins on lookup.
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const auto& a, const auto& b) { return a.widgetIndex < b.widgetIndex; });
  std::string key = "bg:" + backgroundSourceId + "|";
  // With no assignments the flag has no effect on the key, so two empty choices compare equal.
  key += cameraSourcesAreClipChoices && !cameraSources.empty() ? "clips" : "cam";
  key += ":";
  for (size_t i = 0; i < sorted.size(); ++i) {
    if (i > 0) key += ",";
    key += sorted[i].assignmentKeyPart();
  }
  return key;
}

std::size_t SessionVideoExportSourceAssignments::assignedCameraSourceCount() const {
  return static_cast<std::size_t>(
      std::count_if(cameraSources.begin(), cameraSources.end(), [](const auto& a) { return a.sourceId.has_value(); }));
}

std::optional<std::string> SessionVideoExportSourceAssignments::sourceIdForCameraWidget(
    const std::optional<std::string>& defaultSourceId, std::int64_t widgetIndex) const {
  for (const auto& assignment : cameraSources) {
    // Returned even when it is none: an explicit "switched off" must beat the default source.
    if (assignment.widgetIndex == widgetIndex) return assignment.sourceId;
  }
  return defaultSourceId;
}

// Asks whether an assignment exists, so it is true for a switched-off widget as well, unlike
// assignedCameraSourceCount, which skips those.
bool SessionVideoExportSourceAssignments::hasSourceForCameraWidget(std::int64_t widgetIndex) const {
  return std::any_of(cameraSources.begin(), cameraSources.end(),
                     [widgetIndex](const auto& a) { return a.widgetIndex == widgetIndex; });
}

ChannelMap SessionVideoExportJobText::toPlatformMap() const {
  return ChannelMap{{"title", title},
                    {"subtitle", subtitle},
                    {"queuedSubtitle", queuedSubtitle},
                    {"renderingSubtitle", renderingSubtitle},
                    {"savingToPhotosSubtitle", savingToPhotosSubtitle},
                    {"completedSubtitle", completedSubtitle},
                    {"failedSubtitle", failedSubtitle},
                    {"cancelledSubtitle", cancelledSubtitle},
                    {"cancelActionLabel", cancelActionLabel},
                    {"pausedSubtitle", pausedSubtitle}};
}

ChannelMap SessionVideoExportJobRequest::toPlatformMap(bool supportsLapLogChangePoints, const std::string& outputPath,
                                                       const std::string& operationId, const std::string& jobId) const {
  ChannelMap map = spec.toPlatformMap(supportsLapLogChangePoints, outputPath);
  map.set("operationId", operationId);
  map.set("jobId", jobId);
  map.set("destination", nameOf(destination));
  // Texts and metadata go in as nested maps, which keeps their keys apart from those of the spec.
  map.set("text", text.toPlatformMap());
  map.set("metadata", metadata.toPlatformMap());
  return map;
}

}  // namespace quorvane::session_video
