/*
 * Reads the extra footage of an export from channel values: camera sources with their chapters,
 * the cuts of the main video and the cross-fades between them. Each parse returns nothing when a
 * required key does not read, and fills optional ones with a default or leaves them empty. The
 * list readers differ in what they do with such an element: camera sources and transitions are
 * skipped one by one, while a bad cut ends the whole read with an exception.
 */
#include "exportkit/models/track_video_camera_sources.h"

#include "exportkit/models/track_video_export_failure.h"
#include "exportkit/models/track_video_value_readers.h"

namespace quorvane::exportkit {
namespace {

using channels::ChannelList;
using channels::ChannelMap;
using channels::ChannelValue;

// None when there is neither a rotation nor a boolean mirror flag.
std::optional<TrackVideoCutPicture> cutPicture(const ChannelMap& map, std::string_view rotationKey,
                                               std::string_view mirrorKey) {
  const auto rotation = trackVideoInt(map.find(rotationKey));
  const auto mirror = trackVideoStrictBool(map.find(mirrorKey));
  // One key is enough: a mirror flag alone goes with a rotation of 0, a rotation alone with no
  // mirroring. Absence of both stays distinct from an explicit "not turned, not mirrored".
  if (!rotation && !mirror) return std::nullopt;
  return TrackVideoCutPicture{trackVideoQuarterTurns(rotation.value_or(0)), mirror.value_or(false)};
}

}  // namespace

std::optional<TrackVideoExportSourceChapter> TrackVideoExportSourceChapter::parse(const ChannelMap& map) {
  auto path = trackVideoNonEmptyString(map.find("path"));
  if (!path) return std::nullopt;
  // A missing offset becomes 0, but missing visible bounds stay empty, so that "no bound" is not
  // taken for a bound at 0.
  return TrackVideoExportSourceChapter{std::move(*path), trackVideoInt(map.find("timingOffsetMs")).value_or(0),
                                       trackVideoInt(map.find("visibleStartMs")), trackVideoInt(map.find("visibleEndMs"))};
}

std::optional<TrackVideoExportSource> TrackVideoExportSource::parse(const ChannelMap& map) {
  auto sourceId = trackVideoNonEmptyString(map.find("sourceId"));
  if (!sourceId) return std::nullopt;
  // Required even when chapters are given.
  auto path = trackVideoNonEmptyString(map.find("path"));
  if (!path) return std::nullopt;
  TrackVideoExportSource source{std::move(*sourceId), std::move(*path), trackVideoInt(map.find("timingOffsetMs")).value_or(0),
                                trackVideoInt(map.find("visibleStartMs")), trackVideoInt(map.find("visibleEndMs")), {}};
  for (const ChannelMap* chapter : trackVideoMaps(map.find("chapters"))) {
    // A chapter that does not read is dropped alone and the source stays. If none is left the list
    // is empty, and the source's own path and times count as its one chapter.
    if (auto read = TrackVideoExportSourceChapter::parse(*chapter)) source.chapters.push_back(std::move(*read));
  }
  return source;
}

std::optional<TrackVideoPrimarySource> TrackVideoPrimarySource::parse(const ChannelMap& map) {
  auto path = trackVideoNonEmptyString(map.find("path"));
  const auto timelineStartMs = trackVideoInt(map.find("timelineStartMs"));
  const auto timelineEndMs = trackVideoInt(map.find("timelineEndMs"));
  const auto sourceStartMs = trackVideoInt(map.find("sourceStartMs"));
  const auto sourceEndMs = trackVideoInt(map.find("sourceEndMs"));
  // Tests presence, not value: 0 is a valid time, and an end before its start passes here.
  if (!path || !timelineStartMs || !timelineEndMs || !sourceStartMs || !sourceEndMs) return std::nullopt;
  return TrackVideoPrimarySource{std::move(*path),  *timelineStartMs, *timelineEndMs, *sourceStartMs, *sourceEndMs,
                                 cutPicture(map, "rotationQuarterTurns", "mirrorImage")};
}

std::optional<TrackVideoJoinTransition> TrackVideoJoinTransition::parse(const ChannelMap& map) {
  const auto outputStartMs = trackVideoInt(map.find("outputStartMs"));
  const auto durationMs = trackVideoInt(map.find("durationMs"));
  auto fromPath = trackVideoNonEmptyString(map.find("fromPath"));
  const auto fromSourceStartMs = trackVideoInt(map.find("fromSourceStartMs"));
  // A duration of 0 or less is refused along with missing keys, which keeps outputEndMs from
  // falling before outputStartMs.
  if (!outputStartMs || !durationMs || *durationMs <= 0 || !fromPath || !fromSourceStartMs) return std::nullopt;
  // The turn and mirror keys carry a "from" prefix, as they describe the outgoing picture only.
  return TrackVideoJoinTransition{*outputStartMs, *durationMs, std::move(*fromPath), *fromSourceStartMs,
                                  cutPicture(map, "fromRotationQuarterTurns", "fromMirrorImage")};
}

std::vector<TrackVideoExportSource> readTrackVideoExportSources(const ChannelValue* value) {
  std::vector<TrackVideoExportSource> sources;
  for (const ChannelMap* map : trackVideoMaps(value)) {
    // Skipped elements close up, so an index in the result may differ from the one in the list.
    if (auto source = TrackVideoExportSource::parse(*map)) sources.push_back(std::move(*source));
  }
  return sources;
}

std::vector<TrackVideoPrimarySource> readTrackVideoPrimarySources(const ChannelValue* value) {
  std::vector<TrackVideoPrimarySource> plan;
  // A null pointer and a value that is no list are treated alike: an empty plan, no error.
  const ChannelList* list = value != nullptr ? value->asList() : nullptr;
  if (list == nullptr) return plan;
  plan.reserve(list->size());
  // Walks the list itself instead of using trackVideoMaps, since an element that is no map must
  // also be reported, under its own position: for a cut, a number and a cut, the failure names
  // index 1.
  for (std::size_t index = 0; index < list->size(); ++index) {
    const ChannelMap* map = (*list)[index].asMap();
    auto cut = map != nullptr ? TrackVideoPrimarySource::parse(*map) : std::nullopt;
    if (!cut) throw TrackVideoExportFailure::invalidPrimaryVideoSource(index);
    plan.push_back(std::move(*cut));
  }
  return plan;
}

std::vector<TrackVideoJoinTransition> readTrackVideoJoinTransitions(const ChannelValue* value) {
  std::vector<TrackVideoJoinTransition> transitions;
  // Takes null as the other readers do and gives an empty result; order follows the list, with no
  // sorting by outputStartMs and no check for overlaps.
  for (const ChannelMap* map : trackVideoMaps(value)) {
    if (auto transition = TrackVideoJoinTransition::parse(*map)) transitions.push_back(std::move(*transition));
  }
  return transitions;
}

}  // namespace quorvane::exportkit
