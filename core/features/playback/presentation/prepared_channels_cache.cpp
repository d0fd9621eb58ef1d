#include "core/features/playback/presentation/prepared_channels_cache.h"

#include <bit>

#include "core/features/gps/domain/gps_row_columns.h"
#include "core/features/obd/domain/obd_row_columns.h"

namespace quorvane::playback {
namespace prepared_channels_cache {
namespace {

// FNV-1a over 64-bit words.
class Fingerprint {
 public:
  void add(std::uint64_t word) {
    for (int i = 0; i < 8; ++i) {
      hash_ ^= (word >> (i * 8)) & 0xffu;
      hash_ *= 0x100000001b3ull;
    }
  }
  void add(std::int64_t value) { add(static_cast<std::uint64_t>(value)); }
  void add(const std::optional<double>& value) {
    add(static_cast<std::uint64_t>(value.has_value()));
    if (value) add(std::bit_cast<std::uint64_t>(*value));
  }
  template <typename T>
  void addAll(const std::vector<T>& values) {
    add(static_cast<std::uint64_t>(values.size()));
    for (const auto& value : values) add(value);
  }
  std::uint64_t value() const { return hash_; }

 private:
  std::uint64_t hash_ = 0xcbf29ce484222325ull;
};

}  // namespace
}  // namespace prepared_channels_cache

using prepared_channels_cache::Fingerprint;

PreparedChannelsCache& PreparedChannelsCache::shared() {
  static PreparedChannelsCache cache;
  return cache;
}

std::uint64_t PreparedChannelsCache::fingerprintOf(std::span<const std::int64_t> gpsTimesMs,
                                                   const samples::GpsSampleList& gps,
                                                   const samples::TelemetrySampleList& obd,
                                                   const CoastProfile& coastProfile, VehicleType vehicleType) {
  using samples::GpsDoubleChannel;
  using samples::ObdDoubleChannel;
  Fingerprint f;
  f.add(static_cast<std::uint64_t>(gpsTimesMs.size()));
  for (const auto t : gpsTimesMs) f.add(t);
  const gps::GpsRowColumns gpsColumns(gps);
  f.addAll(gpsColumns.doubles(GpsDoubleChannel::accelerationXMetresPerSecondSquared));
  f.addAll(gpsColumns.doubles(GpsDoubleChannel::speedKph));
  const ObdRowColumns obdColumns(&obd);
  for (const auto channel : {ObdDoubleChannel::acceleratorPedalPositionPercent,
                             ObdDoubleChannel::relativeThrottlePositionPercent,
                             ObdDoubleChannel::throttlePositionPercent, ObdDoubleChannel::engineLoadPercent,
                             ObdDoubleChannel::brakePositionPercent}) {
    f.addAll(obdColumns.doubles(channel));
  }
  const auto& bins = coastProfile.decelBucketCountsBySpeedBin();
  f.add(static_cast<std::uint64_t>(bins.size()));
  for (const auto& [bin, buckets] : bins) {
    f.add(static_cast<std::int64_t>(bin));
    f.add(static_cast<std::uint64_t>(buckets.size()));
    for (const auto& [bucket, count] : buckets) {
      f.add(static_cast<std::int64_t>(bucket));
      f.add(count);
    }
  }
  f.add(static_cast<std::int64_t>(vehicleType));
  return f.value();
}

std::optional<PreparedChannels> PreparedChannelsCache::find(std::uint64_t fingerprint) const {
  std::lock_guard lock(mutex_);
  for (const auto& [key, prepared] : entries_) {
    if (key == fingerprint) return prepared;
  }
  return std::nullopt;
}

void PreparedChannelsCache::keep(std::uint64_t fingerprint, PreparedChannels prepared) {
  std::lock_guard lock(mutex_);
  std::erase_if(entries_, [&](const auto& entry) { return entry.first == fingerprint; });
  entries_.emplace_back(fingerprint, std::move(prepared));
  while (entries_.size() > kCapacity) entries_.pop_front();
}

void PreparedChannelsCache::clear() {
  std::lock_guard lock(mutex_);
  entries_.clear();
}

std::size_t PreparedChannelsCache::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

}  // namespace quorvane::playback
