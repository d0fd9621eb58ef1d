// Random bytes as the export channel's request: decoded by the channel codec (which may refuse them), the
// value read as a whole request and, placed under every key the request reader knows, inside a sound one.
// Readers may refuse the request with their own failure; a crash, undefined behaviour or a model that
// breaks its own promises is a finding.
#include <QLoggingCategory>
#include <cstddef>
#include <cstdint>

#include "core/platform/channels/standard_codec.h"
#include "exportkit/models/track_video_export_failure.h"
#include "exportkit/models/track_video_export_request.h"

using namespace quorvane;
using namespace quorvane::channels;
using namespace quorvane::exportkit;

namespace {

void check(const TrackVideoExportRequest& request) {
  if (request.clipStartMs < 0 || !request.frames || !request.framesByVideoMs) __builtin_trap();
  if (request.frames->size() != request.framesByVideoMs->size()) __builtin_trap();
  for (const auto& frame : *request.frames) {
    if (!frame.lapLog || !frame.lapBests || !frame.sectorComparisons) __builtin_trap();
  }
  if (request.layout) {
    for (const auto& widget : request.layout->widgets) {
      if (widget.bounds && (widget.bounds->width <= 0 || widget.bounds->x + widget.bounds->width > 1.0 + 1e-12)) __builtin_trap();
      if (widget.cameraConfig.rotationQuarterTurns < 0 || widget.cameraConfig.rotationQuarterTurns > 3) __builtin_trap();
    }
    (void)request.layout->visibleWidgetsInZOrder();
    (void)request.layout->visibleIntroTitleDurationMs();
  }
  if (request.trackText && request.trackText->trackDate && request.trackText->trackDate->clock) {
    const auto& clock = *request.trackText->trackDate->clock;
    for (std::int64_t ms : {INT64_MIN, std::int64_t{-1}, std::int64_t{0}, INT64_MAX}) {
      if (!clock.label(ms)) __builtin_trap();
    }
  }
  (void)request.response(0, false);
}

void read(const ChannelMap& arguments) {
  try {
    check(TrackVideoExportRequest::parse(arguments));
  } catch (const TrackVideoExportFailure&) {
  }
}

}  // namespace

// The request's diagnostic lines would flood the fuzzer's output.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  QLoggingCategory::setFilterRules(QStringLiteral("quorvane.host.export.debug=false"));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ChannelValue value;
  try {
    value = codec::decodeValue(ChannelBytes(data, data + size));
  } catch (const ChannelCodecException&) {
    return 0;
  }
  if (const ChannelMap* map = value.asMap()) read(*map);
  const ChannelMap sound{{"sourceVideoPath", "/v/a.mp4"}, {"outputPath", "/e/j/out.mp4"}, {"outputFileName", "out.mp4"},
                         {"clipStartMs", 0}};
  for (const char* key : {"frames", "route", "outline", "heartRatePreRoll", "inputPreRoll", "layout", "trackText",
                          "videoSources", "primaryVideoSources", "joinTransitions", "mapboxChaseFrames", "clipStartMs"}) {
    ChannelMap arguments = sound;
    arguments.set(key, value);
    read(arguments);
  }
  // The value as one frame, so every frame key meets it.
  ChannelMap frame{{"videoMs", 0}, {"telemetryMs", 0}};
  for (const char* key : {"sectorComparisons", "sectorComparisonUpdate", "sectorProgress", "lapLog", "channelValues"}) {
    frame.set(key, value);
  }
  ChannelMap arguments = sound;
  arguments.set("frames", ChannelList{frame, frame});
  read(arguments);
  return 0;
}
