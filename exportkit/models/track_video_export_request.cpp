/*
 * Turns the argument map of an export call into a typed request, and a finished export into the
 * reply map. Both parse overloads run the same template and differ only in how frames are read:
 * one leaves the map as it is, the other may empty its frames value on the way. Required keys are
 * checked before the frames, so a request lacking one fails before the long list is read. The
 * summary for the diagnostics is written last, once nothing more can be refused.
 */
#include "exportkit/models/track_video_export_request.h"

#include <algorithm>
#include <filesystem>

#include "exportkit/models/track_video_export_diagnostics.h"
#include "exportkit/models/track_video_export_failure.h"
#include "exportkit/models/track_video_value_readers.h"

namespace quorvane::exportkit {
namespace {

using channels::ChannelMap;
using channels::ChannelValue;

// Put before each line by logDrawnParts, so the lines of this parser can be found together in a
// log.
constexpr const char* kLinePrefix = "[Quorvane VideoExport] ";

std::string requiredString(const ChannelMap& arguments, std::string_view key) {
  // The reader returns nothing when it finds no usable text, and that becomes the exception naming
  // the key; callers get a plain string and need no check.
  auto text = trackVideoNonEmptyString(arguments.find(key));
  if (!text) throw TrackVideoExportFailure::requiredKey(key);
  return std::move(*text);
}

std::int64_t requiredInt(const ChannelMap& arguments, std::string_view key) {
  // Zero and negative numbers pass, since only the absence of a readable number is an error;
  // limits are up to the caller.
  const auto number = trackVideoInt(arguments.find(key));
  if (!number) throw TrackVideoExportFailure::requiredKey(key);
  return *number;
}

// Clean-ups later delete files beside the output, so only an absolute ".mp4" path without ".." steps is
// taken as one.
bool isUsableOutputPath(const std::string& text) {
  // A std::string can hold a zero byte, but C file functions stop at it. Text such as "/out/a", a
  // zero byte, then ".mp4" would pass the ending test below and yet name the file "/out/a".
  if (text.find('\0') != std::string::npos) return false;
  const std::filesystem::path path(text);
  if (!path.is_absolute()) return false;
  for (const auto& part : path) {
    // Whole components are compared, so "/out/../a.mp4" is refused while "/out/a..b.mp4" is
    // accepted.
    if (part == "..") return false;
  }
  const std::string name = path.filename().string();
  // Requires at least one character before the extension: "a.mp4" has 5 and passes, ".mp4" has 4
  // and does not. The comparison is case-sensitive, so "a.MP4" is refused too.
  return name.size() > 4 && name.ends_with(".mp4");
}

const char* yesNo(bool value) { return value ? "true" : "false"; }

// Relies on a fully read request, because it dereferences the frames without a check. It changes
// nothing; the flag only tells a layout that was sent but could not be read from one that was not
// sent.
void logDrawnParts(const TrackVideoExportRequest& request, bool layoutKeyPresent) {
  auto debug = [](const std::string& line) { TrackVideoExportDiagnostics::log(kLinePrefix + line, "debug"); };
  std::vector<TrackVideoOverlayWidget> visible;
  if (!request.layout) {
    debug(layoutKeyPresent ? "Overlay layout payload invalid; no overlay will be drawn."
                           : "Overlay layout: none (no overlay drawn).");
  } else {
    // Stays empty without a layout, which makes the widget tests below come out false without
    // testing for the layout again.
    visible = request.layout->visibleWidgetsInZOrder();
    debug("Overlay layout applied: id=" + request.layout->id + " widgets=" +
          std::to_string(request.layout->widgets.size()) + " visible=" + std::to_string(visible.size()));
  }
  auto anyVisible = [&visible](TrackVideoOverlayWidgetType type) {
    return std::any_of(visible.begin(), visible.end(), [type](const auto& widget) { return widget.type == type; });
  };

  const bool dateShown = anyVisible(TrackVideoOverlayWidgetType::trackDate);
  const auto introMs = request.layout ? request.layout->visibleIntroTitleDurationMs() : std::nullopt;
  // The line appears only when a date widget or an intro title would show, so requests without
  // either add no noise to the log.
  if (dateShown || introMs) {
    // Points into the request's optional text and is null when either level is absent; it is used
    // only while the request is alive.
    const TrackVideoTrackDateText* dateText =
        request.trackText && request.trackText->trackDate ? &*request.trackText->trackDate : nullptr;
    const bool introText = request.trackText && request.trackText->introTitle;
    const std::size_t clockSeconds = dateText != nullptr && dateText->clock ? dateText->clock->labels.size() : 0;
    debug(std::string("Track widgets: trackDate=") + yesNo(dateShown) + " trackDateText=" + yesNo(dateText != nullptr) +
          " clockSeconds=" + std::to_string(clockSeconds) + " introMs=" + std::to_string(introMs.value_or(0)) +
          " introText=" + yesNo(introText));
    // A widget without its text is logged, not refused, so the export goes on.
    if ((dateShown && dateText == nullptr) || (introMs && !introText)) {
      debug("Track widgets: text missing for a visible widget; it draws nothing");
    }
  }

  if (anyVisible(TrackVideoOverlayWidgetType::currentCorner)) {
    // The count walks all frames, so it is done only when a corner widget will use the result.
    const auto inCorner = std::count_if(request.frames->begin(), request.frames->end(),
                                        [](const TrackVideoOverlayFrame& frame) { return frame.corner.has_value(); });
    debug("Corner widgets: currentCorner=true framesInCorner=" + std::to_string(inCorner));
  }

  if (!request.videoSources.empty()) {
    std::string ids;
    for (const auto& source : request.videoSources) {
      if (!ids.empty()) ids += ',';
      ids += source.sourceId;
      // Chapter counts show from two upwards: sources "a" with one chapter and "b" with three give
      // "a,b(chapters=3)".
      if (source.chapters.size() >= 2) ids += "(chapters=" + std::to_string(source.chapters.size()) + ")";
    }
    debug("Video sources: count=" + std::to_string(request.videoSources.size()) + " ids=" + ids);
  }
  if (!request.primaryVideoSources.empty()) {
    debug("Primary chapter plan: count=" + std::to_string(request.primaryVideoSources.size()));
  }
}

// The request of the arguments, its frames read by `readFrames` at their place among the keys.
template <typename ReadFrames>
TrackVideoExportRequest parseRequest(const ChannelMap& arguments, ReadFrames readFrames) {
  TrackVideoExportRequest request;
  request.sourceVideoPath = requiredString(arguments, "sourceVideoPath");
  request.audioMixPath = trackVideoString(arguments.find("audioMixPath"));
  request.outputPath = requiredString(arguments, "outputPath");
  // An unusable path is reported with the same message as an absent one, so the caller sees
  // "outputPath is required." in both cases.
  if (!isUsableOutputPath(request.outputPath)) throw TrackVideoExportFailure::requiredKey("outputPath");
  request.outputFileName = requiredString(arguments, "outputFileName");
  // A start before the video is pulled up to its beginning: -250 becomes 0. The end is kept as
  // sent and not compared with the start here.
  request.clipStartMs = std::max<std::int64_t>(0, requiredInt(arguments, "clipStartMs"));
  request.clipEndMs = trackVideoInt(arguments.find("clipEndMs"));
  request.operationId = trackVideoString(arguments.find("operationId"));
  request.frames = readFrames();
  request.route = readTrackVideoRoutePoints(arguments.find("route"));
  request.outline = readTrackVideoOutlinePoints(arguments.find("outline"));
  request.heartRatePreRoll = readTrackVideoHeartRatePreRoll(arguments.find("heartRatePreRoll"));
  request.inputPreRoll = readTrackVideoInputPreRoll(arguments.find("inputPreRoll"));
  // The pointer is kept because the parsed layout alone cannot tell an absent key from an
  // unreadable value; the log line needs the difference.
  const ChannelValue* layout = arguments.find("layout");
  request.layout = TrackVideoOverlayLayout::parse(layout);
  request.inputTelemetryLabel = trackVideoString(arguments.find("inputTelemetryLabel"));
  request.heartRateLabel = trackVideoString(arguments.find("heartRateLabel"));
  request.peakHeartRateLabel = trackVideoString(arguments.find("peakHeartRateLabel"));
  request.lapTimeLogLabel = trackVideoString(arguments.find("lapTimeLogLabel"));
  request.revLightsMaxRpm = trackVideoDouble(arguments.find("revLightsMaxRpm"));
  request.trackText = TrackVideoTrackText::parse(arguments.find("trackText"));
  request.videoSources = readTrackVideoExportSources(arguments.find("videoSources"));
  request.primaryVideoSources = readTrackVideoPrimarySources(arguments.find("primaryVideoSources"));
  request.joinTransitions = readTrackVideoJoinTransitions(arguments.find("joinTransitions"));
  request.mapboxChaseFrames = readTrackVideoMapboxChaseFrames(arguments.find("mapboxChaseFrames"));
  // Both start equal, so the offset of the whole export is 0. A copy that moves only
  // overlayStartMs, say to 15000 with the origin at 5000, gets an offset of 10000.
  request.clipOriginMs = request.clipStartMs;
  request.overlayStartMs = request.clipStartMs;
  request.preferHevc = trackVideoStrictBool(arguments.find("preferHevc")).value_or(false);
  // Has to follow the reading of the frames, whose list it shares when that is already in time
  // order.
  request.framesByVideoMs = sortedByVideoMs(request.frames);
  logDrawnParts(request, layout != nullptr);
  return request;
}

}  // namespace

TrackVideoExportRequest TrackVideoExportRequest::parse(const ChannelMap& arguments) {
  return parseRequest(arguments, [&] { return readTrackVideoOverlayFrames(arguments.find("frames")); });
}

TrackVideoExportRequest TrackVideoExportRequest::parse(ChannelMap&& arguments) {
  // The lambda runs only after the required keys have been accepted. If a later key such as
  // primaryVideoSources then throws, the caller's map may already have lost its frames.
  return parseRequest(arguments, [&] {
    // The map is the caller's to hand over, so its frames value may be emptied.
    auto* frames = const_cast<ChannelValue*>(arguments.find("frames"));
    return frames != nullptr ? readTrackVideoOverlayFrames(std::move(*frames)) : readTrackVideoOverlayFrames(nullptr);
  });
}

std::vector<const ChannelMap*> TrackVideoExportRequest::maps(const ChannelValue* value) { return trackVideoMaps(value); }

ChannelMap TrackVideoExportRequest::response(std::int64_t fileSizeBytes, bool savedToPhotos) const {
  ChannelMap map;
  // Matches the five entries appended below, so the map need not grow while it is filled.
  map.reserve(5);
  map.appendNew("path", outputPath);
  map.appendNew("fileName", outputFileName);
  map.appendNew("mimeType", kMimeType);
  map.appendNew("fileSizeBytes", fileSizeBytes);
  map.appendNew("savedToPhotos", savedToPhotos);
  return map;
}

}  // namespace quorvane::exportkit
