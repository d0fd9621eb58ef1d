/*
 * Turns a render spec into the nested channel map sent to the host's export engine.
 * SessionVideoExportSpec::toPlatformMap drives the work: small helpers build the maps for points,
 * primary pieces, joins and extra sources, while platformFrameMaps walks the frames in order and
 * decides which of them carry lap log and sector data. That decision rests partly on the layout,
 * which visibleSectorBenchmarkIndex searches for a sector widget. None of these functions alters
 * the spec, and copyWith hands back a changed copy that still shares the frames.
 */
#include "core/features/session_video/domain/session_video_export_spec.h"

#include <utility>

namespace quorvane::session_video {

using channels::ChannelList;
using channels::ChannelMap;
using channels::ChannelValue;
using video_overlay::SessionVideoLapLogEntry;
using video_overlay::SessionVideoOverlayFrame;
using video_overlay::SessionVideoSectorComparison;

namespace {

template <typename Point>
ChannelList pointMaps(const std::vector<Point>& points) {
  ChannelList list;
  list.reserve(points.size());
  for (const auto& point : points) list.emplace_back(point.toPlatformMap());
  return list;
}

ChannelMap primarySourceMap(const SessionVideoExportPrimarySource& source) {
  ChannelMap map;
  map.appendNew("path", source.path);
  map.appendNew("timelineStartMs", source.timelineStartMs);
  map.appendNew("timelineEndMs", source.timelineEndMs);
  map.appendNew("sourceStartMs", source.sourceStartMs);
  map.appendNew("sourceEndMs", source.sourceEndMs);
  // The two orientation keys appear together or not at all. An orientation that is set to 0 turns
  // and unmirrored still writes both.
  if (source.orientation) {
    map.appendNew("rotationQuarterTurns", source.orientation->rotationQuarterTurns);
    map.appendNew("mirrorImage", source.orientation->mirrorImage);
  }
  return map;
}

ChannelMap joinTransitionMap(const SessionVideoExportJoinTransition& transition) {
  ChannelMap map;
  map.appendNew("outputStartMs", transition.outputStartMs);
  map.appendNew("durationMs", transition.durationMs);
  map.appendNew("fromPath", transition.fromPath);
  map.appendNew("fromSourceStartMs", transition.fromSourceStartMs);
  // The orientation of a join is not optional, so 0 turns and false are written out here, unlike
  // for a primary piece.
  map.appendNew("fromRotationQuarterTurns", transition.fromOrientation.rotationQuarterTurns);
  map.appendNew("fromMirrorImage", transition.fromOrientation.mirrorImage);
  return map;
}

// Serves a source and its chapters alike, since both name these four fields the same; renaming one
// in either struct stops this from compiling. "visibleEndMs" is written even when the end is open.
template <typename Timed>
void appendTiming(ChannelMap& map, const Timed& timed) {
  map.appendNew("path", timed.path);
  map.appendNew("timingOffsetMs", timed.timingOffsetMs);
  map.appendNew("visibleStartMs", timed.visibleStartMs);
  map.appendNew("visibleEndMs", channels::valueOrNull(timed.visibleEndMs));
}

ChannelMap sourceMap(const SessionVideoExportSource& source) {
  ChannelMap map;
  map.appendNew("sourceId", source.sourceId);
  appendTiming(map, source);
  // One chapter is the source itself; only a recording split in files lists them.
  if (source.chapters.size() > 1) {
    ChannelList chapters;
    chapters.reserve(source.chapters.size());
    for (const auto& chapter : source.chapters) {
      ChannelMap chapterMap;
      appendTiming(chapterMap, chapter);
      chapters.emplace_back(std::move(chapterMap));
    }
    map.appendNew("chapters", std::move(chapters));
  }
  return map;
}

// The address test spares the entry-by-entry comparison when both arguments are the same vector.
bool sameLapLog(const std::vector<SessionVideoLapLogEntry>& a, const std::vector<SessionVideoLapLogEntry>& b) {
  return &a == &b || a == b;
}

// One pass over the frames, each compared only with the frame before it (lap log) or with the last
// comparison sent (sector status). Frames whose log did not change share one list value.
ChannelList platformFrameMaps(const std::vector<SessionVideoOverlayFrame>& frames, const ChannelMap& layout,
                              bool supportsLapLogChangePoints) {
  // Looked up once, because the layout is the same for every frame of the render.
  const std::optional<std::int64_t> benchmark = visibleSectorBenchmarkIndex(layout);
  ChannelList maps;
  maps.reserve(frames.size());
  // This pointer and `lastSent` point into `frames`, so the vector must stay unchanged for the
  // whole loop.
  const std::vector<SessionVideoLapLogEntry>* previousLog = nullptr;
  channels::SharedChannelList lapLogWire;
  const SessionVideoSectorComparison* lastSent = nullptr;
  for (const SessionVideoOverlayFrame& frame : frames) {
    video_overlay::SessionVideoOverlayFrameWireOptions options;
    options.includeSectorProgress = benchmark.has_value();
    if (benchmark) {
      const SessionVideoSectorComparison& comparison = frame.sectorComparisons.sessionBestSlot;
      // `lastSent` moves only when an update goes out. Comparisons A, A, B, A therefore send
      // updates on the first, third and fourth frames; the return to A is a change again.
      if (!lastSent || !(comparison == *lastSent)) {
        options.sectorComparisonUpdate = ChannelValue(ChannelList{*benchmark, comparison.toPlatformList()});
        lastSent = &comparison;
      }
    }
    // With logs L1, L1, L2 and change points supported, the first and third frames carry the log.
    // Without that support all three do, and the second reuses the list built for the first.
    const bool logChanged = !previousLog || !sameLapLog(*previousLog, frame.lapLog);
    // Moved on for every frame, including those that send no log, so that the next test is against
    // the direct neighbour.
    previousLog = &frame.lapLog;
    const bool includeLapLog = !supportsLapLogChangePoints || logChanged;
    if (includeLapLog) {
      if (logChanged || !lapLogWire) lapLogWire = video_overlay::lapLogPlatformList(frame.lapLog);
      options.lapLogWire = lapLogWire;
    }
    maps.emplace_back(frame.toPlatformMap(includeLapLog, std::move(options)));
  }
  return maps;
}

}  // namespace

std::optional<std::int64_t> visibleSectorBenchmarkIndex(const ChannelMap& layout) {
  const ChannelValue* widgets = layout.find("widgets");
  const ChannelList* list = widgets ? widgets->asList() : nullptr;
  if (!list) return std::nullopt;
  for (const ChannelValue& entry : *list) {
    const ChannelMap* widget = entry.asMap();
    if (!widget) continue;
    const ChannelValue* type = widget->find("type");
    // Entries that are not maps, or whose type is missing or not text, are passed over rather than
    // treated as errors.
    if (!type || !type->asString() || *type->asString() != "sectorStatus") continue;
    const ChannelValue* visible = widget->find("visible");
    // The first sector widget settles the answer: a hidden one ends the search even if a visible
    // one follows. Only an exact false hides it, so a missing "visible" key counts as shown.
    if (visible && *visible == ChannelValue(false)) return std::nullopt;
    return 0;
  }
  return std::nullopt;
}

const std::vector<SessionVideoOverlayFrame>& SessionVideoExportSpec::frameList() const {
  // A static empty vector gives the returned reference something lasting to refer to when `frames`
  // is null; a local one would dangle.
  static const std::vector<SessionVideoOverlayFrame> kNone;
  return frames ? *frames : kNone;
}

SessionVideoExportSpec SessionVideoExportSpec::copyWith(SessionVideoExportSpecUpdate update) const {
  // Copies the frames pointer only, but the other lists in full.
  SessionVideoExportSpec copy = *this;
  // An unset update keeps the old path, so a path can be replaced but not removed this way. The
  // chase frames differ: an empty list that is set does clear them.
  if (update.audioMixPath) copy.audioMixPath = std::move(update.audioMixPath);
  if (update.mapboxChaseFrames) copy.mapboxChaseFrames = std::move(*update.mapboxChaseFrames);
  if (update.preferHevc) copy.preferHevc = *update.preferHevc;
  return copy;
}

ChannelMap SessionVideoExportSpec::toPlatformMap(bool supportsLapLogChangePoints, const std::string& outputPath) const {
  ChannelMap map;
  // At most 24 keys are written below, so the reserved room covers the fullest map.
  map.reserve(28);
  if (audioMixPath) map.appendNew("audioMixPath", *audioMixPath);
  map.appendNew("sourceVideoPath", sourceVideoPath);
  map.appendNew("outputPath", outputPath);
  map.appendNew("outputFileName", outputFileName);
  map.appendNew("clipStartMs", clipStartMs);
  map.appendNew("clipEndMs", channels::valueOrNull(clipEndMs));
  map.appendNew("telemetryOffsetMs", telemetryOffsetMs);
  map.appendNew("frames", platformFrameMaps(frameList(), layout, supportsLapLogChangePoints));
  map.appendNew("route", pointMaps(route));
  map.appendNew("outline", pointMaps(outline));
  // Drops the key altogether when the list is empty. "frames", "route" and "outline" bypass this
  // helper, so those keys are present even with nothing in them.
  auto appendList = [&map](const char* key, ChannelList list) {
    if (!list.empty()) map.appendNew(key, std::move(list));
  };
  ChannelList primary;
  for (const auto& source : primaryVideoSources) primary.emplace_back(primarySourceMap(source));
  appendList("primaryVideoSources", std::move(primary));
  ChannelList transitions;
  for (const auto& transition : joinTransitions) transitions.emplace_back(joinTransitionMap(transition));
  appendList("joinTransitions", std::move(transitions));
  ChannelList sources;
  for (const auto& source : videoSources) sources.emplace_back(sourceMap(source));
  appendList("videoSources", std::move(sources));
  appendList("heartRatePreRoll", pointMaps(heartRatePreRoll));
  appendList("inputPreRoll", pointMaps(inputPreRoll));
  map.appendNew("layout", layout);
  map.appendNew("inputTelemetryLabel", channels::valueOrNull(inputTelemetryLabel));
  map.appendNew("heartRateLabel", channels::valueOrNull(heartRateLabel));
  map.appendNew("peakHeartRateLabel", channels::valueOrNull(peakHeartRateLabel));
  map.appendNew("lapTimeLogLabel", channels::valueOrNull(lapTimeLogLabel));
  if (trackText) map.appendNew("trackText", trackText->toPlatformMap());
  map.appendNew("revLightsMaxRpm", revLightsMaxRpm);
  appendList("mapboxChaseFrames", pointMaps(mapboxChaseFrames));
  if (preferHevc) map.appendNew("preferHevc", true);
  return map;
}

}  // namespace quorvane::session_video
