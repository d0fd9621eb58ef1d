/*
 * Prepares chase-map images for a video export and attaches them to the export spec. It thins the
 * overlay frames to a list of times, works out the size of the map widget from the source video's
 * geometry, and hands both to the prerenderer with a folder claimed from the store. The spec comes
 * back unchanged when there is nothing to draw or when rendering fails, so the export can go on
 * without the map. Cancellation is the exception: it leaves as a thrown
 * MapboxChaseFramePrerenderCancelled.
 */
#include "core/features/session_video/data/mapbox_chase_pre_pass.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/features/overlay_layouts/domain/overlay_widget_geometry.h"
#include "core/platform/async/settled.h"
#include "core/platform/async/worker_pool.h"
#include "core/platform/database/error_text.h"
#include "core/platform/logging/app_log.h"

namespace quorvane::session_video {
namespace mapbox_chase_pre_pass {
namespace {

constexpr double kLongestReferenceSide = 1920;
// At most one image is requested for a run of frames within the same 100 ms of telemetry.
constexpr std::int64_t kBucketMs = 100;
constexpr std::int64_t kLongestSpanMs = 24LL * 60 * 60 * 1000;

const AppLogger& prePassLog() { return AppLog::of("video_export"); }

// An empty callback means that the run cannot be cancelled.
void throwIfCancelled(const std::function<bool()>& isCancelled) {
  if (isCancelled && isCancelled()) throw MapboxChaseFramePrerenderCancelled();
}

// The result points into the layout's own widget list, so it is valid only while that layout lives
// and its list is unchanged. Null when no chase map is visible.
const overlay_layouts::SessionVideoLayoutWidget* firstVisibleChaseMap(
    const overlay_layouts::SessionVideoLayoutDocument& layout) {
  for (const auto index : overlay_layouts::visibleWidgetIndexesInZOrder(layout)) {
    if (layout.widgets[index].type == overlay_layouts::OverlayWidgetType::mapboxChaseMap) return &layout.widgets[index];
  }
  return nullptr;
}

std::string twoDecimals(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", value);
  return text;
}

}  // namespace
}  // namespace mapbox_chase_pre_pass

using namespace mapbox_chase_pre_pass;

// Keeps the first frame time of each run of equal buckets: 0, 40, 90, 100, 130, 210 gives 0, 100,
// 210. Only the previous bucket is remembered, so times that jump back to an earlier bucket are
// listed again.
std::vector<std::int64_t> chaseFrameTimestamps(const std::vector<video_overlay::SessionVideoOverlayFrame>& frames) {
  std::vector<std::int64_t> times;
  std::optional<std::int64_t> previousBucket;
  for (const auto& frame : frames) {
    const std::int64_t bucket = frame.telemetryMs / kBucketMs;  // truncates toward zero
    if (!previousBucket || bucket != *previousBucket) times.push_back(frame.telemetryMs);
    previousBucket = bucket;
  }
  return times;
}

// Shrinks so that the longer side is at most 1920 and never enlarges: 3840 by 2160 becomes 1920 by
// 1080, while 1280 by 720 stays. Each side is at least 2, so a very thin picture does not round
// down to nothing.
ReferenceFrameSize chaseReferenceFrameFromDisplaySize(std::int64_t width, std::int64_t height) {
  double w = static_cast<double>(width);
  double h = static_cast<double>(height);
  const double longest = std::max(w, h);
  if (longest > kLongestReferenceSide) {
    w *= kLongestReferenceSide / longest;
    h *= kLongestReferenceSide / longest;
  }
  return {std::max(2, static_cast<int>(std::round(w))), std::max(2, static_cast<int>(std::round(h)))};
}

MapboxChasePrePass::MapboxChasePrePass(std::shared_ptr<ChaseFramePrerenderer> prerenderer,
                                       std::shared_ptr<ChaseFrameStore> store,
                                       std::shared_ptr<const VideoMetadataProbe> probe)
    : prerenderer_(prerenderer ? std::move(prerenderer) : std::make_shared<NoChaseFramePrerenderer>()),
      store_(std::move(store)),
      probe_(std::move(probe)) {}

QCoro::Task<ReferenceFrameSize> MapboxChasePrePass::referenceFrameForSource(
    std::string sourceVideoPath, overlay_layouts::VideoOverlayLayoutOrientation orientation) {
  const ReferenceFrameSize fallback = orientation == overlay_layouts::VideoOverlayLayoutOrientation::portrait
                                          ? ReferenceFrameSize{1080, 1920}
                                          : ReferenceFrameSize{1920, 1080};
  if (!probe_) co_return fallback;
  // Probing reads a file, so it runs on the shared pool, with the probe and path passed as
  // arguments instead of through this object. A failure comes back as a value and only costs the
  // exact geometry.
  auto probed = co_await settle(WorkerPool::shared().run(
      [](std::shared_ptr<const VideoMetadataProbe> probe, std::string path) { return probe->probe(path); }, probe_,
      std::move(sourceVideoPath)));
  if (probed.failed()) {
    prePassLog().warning("Chase pre-pass source geometry probe failed; using layout fallback",
                        {{"error", db::errorTypeAndMessage(probed.error)}});
    co_return fallback;
  }
  const auto& media = probed.value->media;
  // Both sides must be known and positive; one alone gives no aspect ratio, so the layout's
  // fallback is used.
  if (media.displayWidth.value_or(0) > 0 && media.displayHeight.value_or(0) > 0) {
    co_return chaseReferenceFrameFromDisplaySize(*media.displayWidth, *media.displayHeight);
  }
  co_return fallback;
}

// The input is taken by value and lives in the coroutine's frame, which keeps the widget pointer
// and the frame list usable across the awaits below.
QCoro::Task<SessionVideoExportSpec> MapboxChasePrePass::run(MapboxChasePrePassInput input) {
  const auto* widget = firstVisibleChaseMap(input.layout);
  if (!widget) co_return input.spec;
  const auto& frames = input.spec.frameList();
  if (frames.empty()) co_return input.spec;
  auto frameTimes = chaseFrameTimestamps(frames);
  if (frameTimes.empty()) co_return input.spec;
  throwIfCancelled(input.isCancelled);

  const auto reference = co_await referenceFrameForSource(input.spec.sourceVideoPath, input.layout.orientation);
  // Asked again because the probe may have taken a while. These early checks stand outside the
  // settled block, so a cancellation here goes straight to the caller.
  throwIfCancelled(input.isCancelled);

  const double W = reference.width;
  const double H = reference.height;
  const auto rect = overlay_layouts::resolveWidgetRect(*widget, W, H);
  // Written as a negated comparison so that a NaN side is turned away as well as one under a
  // pixel.
  if (!(rect.width >= 1) || !(rect.height >= 1)) co_return input.spec;
  const double labelScale = overlay_layouts::mapboxChaseCornerLabelScale(rect, W, H);
  prePassLog().debug("chase pre-pass label geometry resolved",
                    {{"frame", std::to_string(reference.width) + "x" + std::to_string(reference.height)},
                     {"mapPx", twoDecimals(rect.width) + "x" + twoDecimals(rect.height)},
                     {"labelScale", twoDecimals(labelScale)}});

  // Errors thrown inside, including the missing store and the overlong span, become a value
  // handled below. The lambda captures by reference, which holds because it is awaited right here.
  auto rendered = co_await settleAction([&]() -> QCoro::Task<MapboxChaseFramePrerenderResult> {
    if (!store_) throw std::logic_error("No chase frame store.");
    // One bogus telemetry time must not ask for millions of images.
    const auto [first, last] = std::minmax_element(frameTimes.begin(), frameTimes.end());
    if (*last - *first > kLongestSpanMs) throw std::length_error("The chase map's telemetry span exceeds 24 hours.");
    auto folder = co_await store_->claim(input.sessionId);
    ChaseFramePrerenderRequest request;
    request.direction = input.direction;
    // The markers are fetched only now, once a render is certain to be requested; without a
    // callback the list is empty.
    request.cornerMarkers = input.cornerMarkers ? input.cornerMarkers() : std::vector<corners::CornerSpeedMarker>{};
    request.frameTimesMs = std::move(frameTimes);
    request.isCancelled = input.isCancelled;
    request.caption = input.caption;
    request.labelScale = labelScale;
    request.onProgress = input.onProgress;
    request.sessionFolder = std::move(folder);
    request.route = input.route;
    request.mapSize = {rect.width, rect.height};
    request.speedUnit = input.speedUnit;
    request.vehicleType = input.vehicleType;
    co_return co_await prerenderer_->render(std::move(request));
  });
  if (rendered.failed()) {
    // Rethrown to tell a cancellation from a real failure: a cancelled export must stop, while any
    // other error falls through to the log and the unchanged spec.
    try {
      std::rethrow_exception(rendered.error);
    } catch (const MapboxChaseFramePrerenderCancelled&) {
      throw;
    } catch (...) {
    }
    prePassLog().error("Mapbox chase-map pre-pass failed; exporting without it", {{"error", db::errorTypeAndMessage(rendered.error)}});
    co_return input.spec;
  }
  auto chaseFrames = std::move(rendered.value->frames);
  if (chaseFrames.empty()) co_return input.spec;
  // Puts the images in telemetry order whatever order the prerenderer returned; images with equal
  // times keep their relative order.
  std::stable_sort(chaseFrames.begin(), chaseFrames.end(),
                   [](const auto& a, const auto& b) { return a.telemetryMs < b.telemetryMs; });
  co_return input.spec.copyWith({.mapboxChaseFrames = std::move(chaseFrames)});
}

}  // namespace quorvane::session_video
