/*
 * Finds the picture nearest to a telemetry time and serves it from a small cache of decoded files.
 * A request searches the sorted frames, looks the path up under the lock, decodes without the lock
 * on a miss and then stores the result. The frame list does not change after construction, so it
 * is searched unlocked, while the cache, its order queue and the counters are shared between
 * threads.
 */
#include "exportkit/painter/track_video_chase_images.h"

#include <QImageReader>
#include <QString>

#include <algorithm>
#include <chrono>

namespace quorvane::exportkit {

TrackVideoChaseImages::TrackVideoChaseImages(std::vector<TrackVideoMapboxChaseFrame> frames)
    : frames_(std::move(frames)) {}

std::optional<std::size_t> TrackVideoChaseImages::nearestFrameIndex(std::int64_t telemetryMs) const {
  if (frames_.empty()) return std::nullopt;
  // This finds the first frame at or after the time, and the nearest is either that one or the one
  // before. With frames at 0, 100 and 200, time 140 compares 60 with 40 and gives index 1; time
  // 150 is a tie and also gives 1.
  const auto at = std::lower_bound(frames_.begin(), frames_.end(), telemetryMs,
                                   [](const TrackVideoMapboxChaseFrame& f, std::int64_t t) { return f.telemetryMs < t; });
  const std::size_t i = at == frames_.end() ? frames_.size() - 1 : static_cast<std::size_t>(at - frames_.begin());
  if (i == 0) return 0;
  // Distances as unsigned differences of the ordered pair, so no time overflows.
  const auto distance = [&](std::int64_t a, std::int64_t b) {
    return a > b ? static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b)
                 : static_cast<std::uint64_t>(b) - static_cast<std::uint64_t>(a);
  };
  const std::uint64_t later = distance(frames_[i].telemetryMs, telemetryMs);
  const std::uint64_t earlier = distance(telemetryMs, frames_[i - 1].telemetryMs);
  return later < earlier ? i : i - 1;
}

std::optional<TrackVideoChaseImageEntry> TrackVideoChaseImages::entry(std::int64_t telemetryMs) {
  const auto started = std::chrono::steady_clock::now();
  auto found = lookUp(telemetryMs);
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - started);
  const std::lock_guard guard(lock_);
  // The time covers decoding and waiting for the lock as well as the search.
  lookupNanos_ += static_cast<std::uint64_t>(std::max<std::int64_t>(nanos.count(), 0));
  return found;
}

std::optional<TrackVideoChaseImageEntry> TrackVideoChaseImages::lookUp(std::int64_t telemetryMs) {
  const auto index = nearestFrameIndex(telemetryMs);
  if (!index) return std::nullopt;
  const std::string& path = frames_[*index].imagePath;
  {
    const std::lock_guard guard(lock_);
    if (const auto cached = cache_.find(path); cached != cache_.end()) {
      // A path stored without a picture is a known failure, answered without touching the file
      // again.
      if (!cached->second) return std::nullopt;
      return TrackVideoChaseImageEntry{path, *cached->second};
    }
  }
  // Two threads that miss the same path together both decode it and both count; insert keeps the
  // first result, and each returns its own picture.
  auto image = decode(path);
  {
    const std::lock_guard guard(lock_);
    ++inlineDecodeCount_;
  }
  insert(image, path);
  if (!image) return std::nullopt;
  return TrackVideoChaseImageEntry{path, std::move(*image)};
}

void TrackVideoChaseImages::insert(std::optional<QImage> image, const std::string& path) {
  const std::lock_guard guard(lock_);
  // The map and the queue must hold the same paths. Queuing a path twice would let its first turn
  // evict it while a stale entry stayed behind.
  if (cache_.count(path)) return;
  if (order_.size() >= kCacheLimit) {
    cache_.erase(order_.front());
    order_.pop_front();
  }
  cache_.emplace(path, std::move(image));
  order_.push_back(path);
}

std::optional<QImage> TrackVideoChaseImages::decode(const std::string& path) {
  QImageReader reader(QString::fromStdString(path));
  // Applies the orientation stored with the picture.
  reader.setAutoTransform(true);
  QImage image;
  if (!reader.read(&image) || image.isNull()) return std::nullopt;
  // Drawn many times: a picture in neither of the formats the overlay's bitmaps draw fast is converted once.
  if (image.format() != QImage::Format_RGB32 && image.format() != QImage::Format_ARGB32_Premultiplied) {
    image.convertTo(QImage::Format_ARGB32_Premultiplied);
  }
  return image;
}

std::uint64_t TrackVideoChaseImages::inlineDecodeCount() const {
  const std::lock_guard guard(lock_);
  return inlineDecodeCount_;
}

std::uint64_t TrackVideoChaseImages::lookupNanos() const {
  const std::lock_guard guard(lock_);
  return lookupNanos_;
}

TrackVideoChaseImages::Counters TrackVideoChaseImages::takeCounters() {
  const std::lock_guard guard(lock_);
  const Counters taken{inlineDecodeCount_, lookupNanos_};
  inlineDecodeCount_ = 0;
  lookupNanos_ = 0;
  return taken;
}

std::vector<std::string> TrackVideoChaseImages::cachedPaths() const {
  const std::lock_guard guard(lock_);
  return {order_.begin(), order_.end()};
}

}  // namespace quorvane::exportkit
