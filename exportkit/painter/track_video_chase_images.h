#pragma once

// The chase map's pictures: files the application rendered before the export, one per telemetry time. The
// painter shows the picture nearest in time; each path is decoded once into a small first-in-first-out
// cache that remembers failures too, so a missing or broken file is read once. Shared by the threads that
// draw one painter; every field is guarded by one lock, decoding runs outside it.

#include <QImage>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "exportkit/models/track_video_overlay_series.h"

namespace quorvane::exportkit {

struct TrackVideoChaseImageEntry {
  std::string path;
  QImage image;
};

class TrackVideoChaseImages {
 public:
  static constexpr std::size_t kCacheLimit = 8;

  // `frames` sorted by telemetryMs.
  explicit TrackVideoChaseImages(std::vector<TrackVideoMapboxChaseFrame> frames);

  // The frame nearest in time (the earlier one on a tie); none without frames.
  std::optional<std::size_t> nearestFrameIndex(std::int64_t telemetryMs) const;
  // The nearest frame's picture, decoded on first use; none when there is no frame or its file does not decode.
  // Adds the time taken to lookupNanos().
  std::optional<TrackVideoChaseImageEntry> entry(std::int64_t telemetryMs);
  // Keeps a decoding result (a picture or none) under its path unless the path is there already; the
  // oldest path leaves once the cache holds kCacheLimit.
  void insert(std::optional<QImage> image, const std::string& path);

  // The file's first picture, fully decoded, within Qt's allocation limit; none when it does not read.
  static std::optional<QImage> decode(const std::string& path);

  bool empty() const { return frames_.empty(); }
  const std::vector<TrackVideoMapboxChaseFrame>& frames() const { return frames_; }
  // For the compositor's profile: the counters since the last take.
  std::uint64_t inlineDecodeCount() const;
  std::uint64_t lookupNanos() const;
  struct Counters {
    std::uint64_t inlineDecodes = 0;
    std::uint64_t lookupNanos = 0;
  };
  // Reads both counters and sets them to 0, under one hold of the lock.
  Counters takeCounters();
  // The cached paths, oldest first.
  std::vector<std::string> cachedPaths() const;

 private:
  std::optional<TrackVideoChaseImageEntry> lookUp(std::int64_t telemetryMs);

  std::vector<TrackVideoMapboxChaseFrame> frames_;
  mutable std::mutex lock_;  // chaseImageCacheLock: guards everything below
  std::map<std::string, std::optional<QImage>> cache_;
  std::deque<std::string> order_;
  std::uint64_t inlineDecodeCount_ = 0;
  std::uint64_t lookupNanos_ = 0;
};

}  // namespace quorvane::exportkit
