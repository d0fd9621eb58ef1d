/*
 * Keeps measurements in a list ordered by use, with a map from path to list position for quick
 * finding. Both change together under one mutex, and list iterators stay valid while other entries
 * come and go.
 */
#include "core/features/session/data/gps_speed_lag_cache.h"

namespace quorvane::session {

GpsFileStatus GpsFileStatus::of(const std::filesystem::path& file) {
  return {std::filesystem::file_size(file), std::filesystem::last_write_time(file)};
}

GpsSpeedLagCache& GpsSpeedLagCache::shared() {
  // A function-local static is initialised once, even when several threads make the first call.
  static GpsSpeedLagCache cache;
  return cache;
}

std::optional<gps::GpsSpeedLagMeasurement> GpsSpeedLagCache::lookup(const std::filesystem::path& file,
                                                                    const GpsFileStatus& status) {
  std::lock_guard lock(mutex_);
  const auto it = byPath_.find(file.string());
  if (it == byPath_.end()) return std::nullopt;
  // The entry is taken out before its status is compared, so a stale one is already gone and a
  // match goes back in at the newest end.
  Entry entry = std::move(*it->second);
  order_.erase(it->second);
  byPath_.erase(it);
  if (!(entry.status == status)) return std::nullopt;
  auto measurement = entry.measurement;
  order_.push_back(std::move(entry));
  byPath_[order_.back().path] = std::prev(order_.end());
  return measurement;
}

void GpsSpeedLagCache::remember(const std::filesystem::path& file, const GpsFileStatus& status,
                                gps::GpsSpeedLagMeasurement measurement) {
  std::lock_guard lock(mutex_);
  const std::string key = file.string();
  if (const auto it = byPath_.find(key); it != byPath_.end()) {
    order_.erase(it->second);
    byPath_.erase(it);
  }
  order_.push_back(Entry{key, std::move(measurement), status});
  byPath_[key] = std::prev(order_.end());
  if (order_.size() > kCapacity) {
    // The map entry goes first, because its key is read from the list node that pop_front
    // destroys.
    byPath_.erase(order_.front().path);
    order_.pop_front();
  }
}

bool GpsSpeedLagCache::contains(const std::filesystem::path& file) const {
  std::lock_guard lock(mutex_);
  return byPath_.contains(file.string());
}

std::size_t GpsSpeedLagCache::size() const {
  std::lock_guard lock(mutex_);
  return order_.size();
}

void GpsSpeedLagCache::clear() {
  std::lock_guard lock(mutex_);
  order_.clear();
  byPath_.clear();
}

}  // namespace quorvane::session
