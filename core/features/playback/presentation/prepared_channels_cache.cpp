/*
 * Hashes the inputs of a channel resolution into one number and keeps a few results under it in a
 * deque, oldest at the front. A caller computes the fingerprint, asks for an entry, and on a miss
 * resolves and hands the result back. The entries are guarded by one mutex, while the fingerprint
 * is computed without it.
 */
#include "core/features/playback/presentation/prepared_channels_cache.h"

#include "core/features/gps/domain/gps_row_columns.h"
#include "core/features/obd/domain/obd_row_columns.h"
#include "core/features/samples/domain/rows_fingerprint.h"

namespace quorvane::playback {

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
  samples::RowsFingerprint f;
  f.addAll(gpsTimesMs);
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
  // The sizes go in before the entries, so one bin with two buckets and two bins with one bucket
  // each feed different sequences.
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

// Hands out a copy made under the lock, which the caller may move from without touching the entry.
// A hit does not make the entry newer: after keeping A, B, C and D, finding A and keeping E still
// drops A.
std::optional<PreparedChannels> PreparedChannelsCache::find(std::uint64_t fingerprint) const {
  std::lock_guard lock(mutex_);
  for (const auto& [key, prepared] : entries_) {
    if (key == fingerprint) return prepared;
  }
  return std::nullopt;
}

void PreparedChannelsCache::keep(std::uint64_t fingerprint, PreparedChannels prepared) {
  std::lock_guard lock(mutex_);
  // Two threads may miss on the same rows and both resolve them; removing the earlier entry first
  // leaves one per fingerprint.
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
